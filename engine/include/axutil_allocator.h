/* The memory allocator every engine object and returned string comes from.
 * Anything the engine hands out as "caller frees" is released with AXIS2_FREE on the same
 * environment's allocator. Tests may install their own functions to inject failures. */
#ifndef AXUTIL_ALLOCATOR_H
#define AXUTIL_ALLOCATOR_H

#include "axutil_utils_defines.h"

AXIS2_BEGIN_DECLS

typedef struct axutil_allocator axutil_allocator_t;

struct axutil_allocator {
    void *(*malloc_fn)(axutil_allocator_t *allocator, size_t size);
    void *(*realloc)(axutil_allocator_t *allocator, void *ptr, size_t size);
    void (*free_fn)(axutil_allocator_t *allocator, void *ptr);
    void *user_data;
};

/* malloc/realloc/free of the C library. */
AXIS2_EXTERN axutil_allocator_t *axutil_allocator_init(axutil_allocator_t *allocator);
AXIS2_EXTERN void axutil_allocator_free(axutil_allocator_t *allocator);

#define AXIS2_MALLOC(allocator, size) ((allocator)->malloc_fn((allocator), (size)))
#define AXIS2_REALLOC(allocator, ptr, size) ((allocator)->realloc((allocator), (ptr), (size)))
#define AXIS2_FREE(allocator, ptr) ((allocator)->free_fn((allocator), (ptr)))

AXIS2_END_DECLS

#endif
