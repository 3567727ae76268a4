/* The processor the caller runs on. */
#ifndef SIMK_LINUX_SMP_H
#define SIMK_LINUX_SMP_H

#ifdef __cplusplus
extern "C" {
#endif

/* Without preemption protection: the caller only names a processor, it does not stay on it. */
int raw_smp_processor_id(void);

#ifdef __cplusplus
}
#endif

#endif
