/* Kernel memory allocation. */
#ifndef SIMK_LINUX_SLAB_H
#define SIMK_LINUX_SLAB_H

#include <linux/types.h>

#define GFP_KERNEL 0xd0u

#ifdef __cplusplus
extern "C" {
#endif

/* NULL when the allocation fails (the harness fails it on request). */
void *__kmalloc(size_t size, gfp_t flags);
void kfree(const void *p);

#ifdef __cplusplus
}
#endif

static inline void *kmalloc(size_t size, gfp_t flags)
{
	return __kmalloc(size, flags);
}

#endif
