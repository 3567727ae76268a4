/* printk, its levels and the integer limits of the kernel. */
#ifndef SIMK_LINUX_KERNEL_H
#define SIMK_LINUX_KERNEL_H

#include_next <linux/kernel.h>
#include <linux/compiler.h>
#include <linux/types.h>

#define KERN_ERR "<3>"
#define KERN_WARNING "<4>"
#define KERN_INFO "<6>"

#ifndef INT_MAX
#define INT_MAX ((int)(~0U >> 1))
#define INT_MIN (-INT_MAX - 1)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The harness keeps every line (without its level prefix) for the tests to read. */
int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
