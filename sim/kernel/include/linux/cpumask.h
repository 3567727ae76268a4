/* Processor masks (up to 64 processors). */
#ifndef SIMK_LINUX_CPUMASK_H
#define SIMK_LINUX_CPUMASK_H

#define NR_CPUS 64

struct cpumask {
	unsigned long bits[1];
};

static inline void cpumask_clear(struct cpumask *mask)
{
	mask->bits[0] = 0;
}

static inline void cpumask_set_cpu(unsigned int cpu, struct cpumask *mask)
{
	mask->bits[0] |= 1UL << (cpu % NR_CPUS);
}

static inline int cpumask_test_cpu(unsigned int cpu, const struct cpumask *mask)
{
	return (mask->bits[0] >> (cpu % NR_CPUS)) & 1;
}

static inline unsigned int cpumask_weight(const struct cpumask *mask)
{
	return (unsigned int)__builtin_popcountl(mask->bits[0]);
}

#endif
