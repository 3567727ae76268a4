/* Compiler helpers of the kernel. */
#ifndef SIMK_LINUX_COMPILER_H
#define SIMK_LINUX_COMPILER_H

/* One read or write of x, never merged with another or kept in a register. */
#define ACCESS_ONCE(x) (*(volatile __typeof__(x) *)&(x))

#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)

#endif
