/*
 * The intrusive doubly linked list mo_dlist_t and the locked 32-bit counter atomic_t.
 *
 * A list is a head node; an empty list points to itself both ways. The operations take no lock:
 * callers serialise changes to one list. The counter changes only through locked
 * read-modify-write instructions, so that many threads may count at once.
 */
#ifndef QOR_DLIST_H
#define QOR_DLIST_H

#include "qor/types.h"

typedef struct mo_dlist {
    struct mo_dlist *next;
    struct mo_dlist *prev;
} mo_dlist_t;
QOR_SIZE(mo_dlist_t, 16);
QOR_AT(mo_dlist_t, prev, 8);

static inline void dlist_init(mo_dlist_t *node)
{
    node->next = node;
    node->prev = node;
}

static inline int dlist_empty(const mo_dlist_t *list)
{
    return list->next == list;
}

/* Inserts the element right after the head. */
static inline void dlist_add_front(mo_dlist_t *list, mo_dlist_t *elem)
{
    elem->next = list->next;
    elem->prev = list;
    list->next->prev = elem;
    list->next = elem;
}

/* Inserts the element right before the head, at the tail. */
static inline void dlist_add_back(mo_dlist_t *list, mo_dlist_t *elem)
{
    elem->prev = list->prev;
    elem->next = list;
    list->prev->next = elem;
    list->prev = elem;
}

/* Unlinks the element and makes it an empty list again. */
static inline void dlist_rm(mo_dlist_t *elem)
{
    elem->prev->next = elem->next;
    elem->next->prev = elem->prev;
    dlist_init(elem);
}

/* Unlinks and returns the first element; null for a null or empty list. */
static inline mo_dlist_t *dlist_rm_front(mo_dlist_t *list)
{
    mo_dlist_t *first;
    if (list == NULL || dlist_empty(list))
        return NULL;
    first = list->next;
    dlist_rm(first);
    return first;
}

typedef struct {
    volatile int32_t counter;
} atomic_t;
QOR_SIZE(atomic_t, 4);

static inline int32_t atomic_read(const atomic_t *v)
{
    return __atomic_load_n(&v->counter, __ATOMIC_SEQ_CST);
}

static inline void atomic_set(atomic_t *v, int32_t i)
{
    __atomic_store_n(&v->counter, i, __ATOMIC_SEQ_CST);
}

static inline void atomic_add(int32_t i, atomic_t *v)
{
    __atomic_add_fetch(&v->counter, i, __ATOMIC_SEQ_CST);
}

static inline void atomic_inc(atomic_t *v)
{
    atomic_add(1, v);
}

static inline void atomic_dec(atomic_t *v)
{
    atomic_add(-1, v);
}

/* The counter's value after the addition, from the same locked instruction. */
static inline int32_t atomic_add_return(int32_t i, atomic_t *v)
{
    return __atomic_add_fetch(&v->counter, i, __ATOMIC_SEQ_CST);
}

static inline int32_t atomic_inc_return(atomic_t *v)
{
    return atomic_add_return(1, v);
}

static inline int32_t atomic_dec_return(atomic_t *v)
{
    return atomic_add_return(-1, v);
}

#endif
