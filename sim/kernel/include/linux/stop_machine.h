/* Running a function while every other processor is held. */
#ifndef SIMK_LINUX_STOP_MACHINE_H
#define SIMK_LINUX_STOP_MACHINE_H

#include <linux/cpumask.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Runs fn(data) on the processors of `cpus` while every other processor spins with interrupts
 * off; fn's result. In the harness every registered caller thread is a processor. */
int stop_machine(int (*fn)(void *), void *data, const struct cpumask *cpus);

#ifdef __cplusplus
}
#endif

#endif
