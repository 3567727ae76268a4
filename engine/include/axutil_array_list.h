/* Growable list of pointers. The list never frees its entries: axutil_array_list_free frees
 * the list only; whoever put the entries in frees them. Entries may be NULL. */
#ifndef AXUTIL_ARRAY_LIST_H
#define AXUTIL_ARRAY_LIST_H

#include "axutil_env.h"

AXIS2_BEGIN_DECLS

typedef struct axutil_array_list axutil_array_list_t;

/* capacity <= 0 takes a small default. */
AXIS2_EXTERN axutil_array_list_t *axutil_array_list_create(const axutil_env_t *env, int capacity);
AXIS2_EXTERN void axutil_array_list_free(axutil_array_list_t *list, const axutil_env_t *env);
AXIS2_EXTERN int axutil_array_list_size(axutil_array_list_t *list, const axutil_env_t *env);
AXIS2_EXTERN axis2_bool_t axutil_array_list_is_empty(axutil_array_list_t *list, const axutil_env_t *env);
AXIS2_EXTERN axis2_status_t axutil_array_list_add(axutil_array_list_t *list, const axutil_env_t *env,
                                                  const void *data);
/* Inserts before index (0..size). */
AXIS2_EXTERN axis2_status_t axutil_array_list_add_at(axutil_array_list_t *list, const axutil_env_t *env,
                                                     int index, const void *data);
/* NULL when index is out of range. */
AXIS2_EXTERN void *axutil_array_list_get(axutil_array_list_t *list, const axutil_env_t *env, int index);
/* Replaces the entry at index and returns the old one (NULL when out of range). */
AXIS2_EXTERN void *axutil_array_list_set(axutil_array_list_t *list, const axutil_env_t *env, int index,
                                         void *data);
/* Removes the entry at index and returns it. */
AXIS2_EXTERN void *axutil_array_list_remove(axutil_array_list_t *list, const axutil_env_t *env, int index);

AXIS2_END_DECLS

#endif
