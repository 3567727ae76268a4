/* What a module's source sees of the module loader, with the atomic counters that the 2.6.32
 * module.h brings in (through kref). */
#ifndef SIMK_LINUX_MODULE_H
#define SIMK_LINUX_MODULE_H

#include_next <linux/module.h>
#include <linux/kernel.h>
#include <linux/types.h>

#define MODULE_LICENSE(text) \
	static const char __module_license[] __attribute__((used, section(".modinfo"))) = "license=" text

#ifdef __cplusplus
extern "C" {
#endif

/* Run by the loader; a non-zero result fails the load and the module is dropped again. */
int init_module(void);

#ifdef __cplusplus
}
#endif

static inline int atomic_read(const atomic_t *v)
{
	return __atomic_load_n(&v->counter, __ATOMIC_SEQ_CST);
}

static inline void atomic_set(atomic_t *v, int i)
{
	__atomic_store_n(&v->counter, i, __ATOMIC_SEQ_CST);
}

static inline void atomic_inc(atomic_t *v)
{
	__atomic_add_fetch(&v->counter, 1, __ATOMIC_SEQ_CST);
}

static inline void atomic_dec(atomic_t *v)
{
	__atomic_sub_fetch(&v->counter, 1, __ATOMIC_SEQ_CST);
}

#endif
