/*
 * Hash tables of the caller's own nodes, and binary search.
 *
 * A node begins with a u_hash_link_t. The table calls the hash function with a node and the
 * number of buckets for the node's bucket (taken modulo the number again), and the compare
 * function with two nodes: 0 when they match. hash_find and hash_rm take a key node holding the
 * fields the two functions read. hash_add refuses a node that matches one already there
 * (EEXIST), so the first value stays. u_hash_free hands each node to the release function (when
 * given) and releases the table.
 *
 * The table takes no lock and keeps no shared count: calls on nodes of different buckets may
 * run at once, calls on one bucket need the caller's lock.
 */
#ifndef QOR_HASH_H
#define QOR_HASH_H

#include "qor/types.h"

typedef struct u_hash_link {
    struct u_hash_link *hl_next;
} u_hash_link_t;

typedef struct u_hash u_hash_t;
typedef unsigned (*u_hash_func_t)(const void *node, unsigned nbuckets);
typedef int (*u_hash_comp_t)(const void *a, const void *b);

QOR_EXTERN_C_BEGIN
/* Null for 0 buckets, missing functions or no memory. */
u_hash_t *u_hash_init(unsigned nbuckets, u_hash_func_t hash, u_hash_comp_t compare);
int hash_add(u_hash_t *table, void *node);
void *hash_find(u_hash_t *table, const void *key);
/* Unlinks and returns the node that matches the key, null when none does. */
void *hash_rm(u_hash_t *table, const void *key);
void u_hash_free(u_hash_t *table, void (*release)(void *node));

/* The index of an element that compare(element, key) answers 0 for, or -1. The elements are
   ordered: compare answers -1 when the key lies below the element and 1 when above. */
int qor_binary_search(const void *key, const void *base, int nelem, size_t size,
                      int (*compare)(const void *elem, const void *key));
QOR_EXTERN_C_END

#endif
