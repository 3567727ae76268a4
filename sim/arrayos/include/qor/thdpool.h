/*
 * Thread pools. qor_thdpool_create(min, max, prio, flags, cpu, name, init, arg): the tools call it
 * as (1, size, 2, 0, -1, name, 0, 0); the stand-in starts `max` workers named after the pool at
 * once and takes the other arguments as they come.
 *
 * Order and bounds: jobs run in the order they were dispatched (FIFO) and the queue has no bound.
 * The tools depend on both: their jobs wait for jobs dispatched before them (a table walk for its
 * pages, a volume's walk for its flusher), which is free of deadlock only when earlier jobs are
 * taken first, and no dispatch ever waits for room. So qor_thdpool_dispatch fails only when told
 * to (the stand-in's failure injection, arrayos_sim.h) or for a null pool or function.
 *
 * Jobs may dispatch further jobs. qor_thdpool_pending counts the jobs queued or running; it
 * reaches 0 only after the last job, and those it dispatched, returned. qor_thdpool_destroy
 * waits for every job, then ends the workers and releases the pool; called from one of the
 * pool's own jobs it refuses (EDEADLK).
 */
#ifndef QOR_THDPOOL_H
#define QOR_THDPOOL_H

#include "qor/types.h"

typedef struct qor_thdpool qor_thdpool_t;
typedef void (*qor_thdpool_func_t)(void *arg);

QOR_EXTERN_C_BEGIN
/* Null when max is not 1 to 1024 or the workers cannot be started. */
qor_thdpool_t *qor_thdpool_create(int min, int max, int prio, int flags, int cpu, const char *name, void *init,
                                  void *arg);
/* 0, or EINVAL or EAGAIN. */
int qor_thdpool_dispatch(qor_thdpool_t *pool, qor_thdpool_func_t func, void *arg);
int qor_thdpool_pending(qor_thdpool_t *pool);
/* 0, or EINVAL (null) or EDEADLK. */
int qor_thdpool_destroy(qor_thdpool_t *pool);
QOR_EXTERN_C_END

#endif
