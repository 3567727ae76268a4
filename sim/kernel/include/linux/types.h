/* The kernel's basic types, for modules built into the user-space kernel harness. */
#ifndef SIMK_LINUX_TYPES_H
#define SIMK_LINUX_TYPES_H

/* The user-space kernel headers' types first: system headers of the harness include them. */
#include_next <linux/types.h>
#include <stddef.h>

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;
typedef signed char s8;
typedef short s16;
typedef int s32;
typedef long long s64;

typedef unsigned int gfp_t;

typedef struct {
	int counter;
} atomic_t;

#endif
