/* Hash table of untyped keys and values. The table never copies or frees keys or values:
 * the caller owns both and must keep keys alive while they are in the table.
 * Iteration order: bucket by bucket (times-33 hash), insertion order within a bucket. */
#ifndef AXUTIL_HASH_H
#define AXUTIL_HASH_H

#include "axutil_env.h"

AXIS2_BEGIN_DECLS

/* Key length meaning "NUL-terminated string". */
#define AXIS2_HASH_KEY_STRING (-1)

typedef struct axutil_hash_t axutil_hash_t;
typedef struct axutil_hash_index_t axutil_hash_index_t;

AXIS2_EXTERN axutil_hash_t *axutil_hash_make(const axutil_env_t *env);
/* Frees the table only (not keys, not values). NULL is accepted. */
AXIS2_EXTERN void axutil_hash_free(axutil_hash_t *ht, const axutil_env_t *env);
/* Sets (replacing the value of an equal key, keeping the first key pointer); val NULL removes. */
AXIS2_EXTERN void axutil_hash_set(axutil_hash_t *ht, const void *key, axis2_ssize_t klen, const void *val);
AXIS2_EXTERN void *axutil_hash_get(axutil_hash_t *ht, const void *key, axis2_ssize_t klen);
AXIS2_EXTERN axis2_bool_t axutil_hash_contains_key(axutil_hash_t *ht, const axutil_env_t *env,
                                                   const axis2_char_t *key);
AXIS2_EXTERN unsigned int axutil_hash_count(axutil_hash_t *ht);
/* Iteration: for (hi = axutil_hash_first(ht, env); hi; hi = axutil_hash_next(env, hi)).
 * The index is the table's own (not thread-safe); setting an existing key during the walk is
 * fine, adding or removing is not. */
AXIS2_EXTERN axutil_hash_index_t *axutil_hash_first(axutil_hash_t *ht, const axutil_env_t *env);
AXIS2_EXTERN axutil_hash_index_t *axutil_hash_next(const axutil_env_t *env, axutil_hash_index_t *hi);
/* Any out pointer may be NULL. */
AXIS2_EXTERN void axutil_hash_this(axutil_hash_index_t *hi, const void **key, axis2_ssize_t *klen, void **val);

AXIS2_END_DECLS

#endif
