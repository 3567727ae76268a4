/*
 * Memory, locks and condition variables, printing, panic and process end, and the small helpers
 * the tools share.
 *
 * qor_alloc returns zero-filled memory (null when there is none); qor_realloc keeps the contents
 * and leaves added bytes as they come; qor_free takes null. The mutex is a plain non-recursive
 * lock and the condition variable measures timed waits on the monotonic clock.
 *
 * qor_print, qor_print_no_evt and qor_vprint write to standard output, one call at a time.
 * qor_panic writes its message there and aborts the process; after qor_init_panic(0) the abort
 * leaves no core file (the process is made non-dumpable, which the kernel honours whatever its
 * core pattern), qor_init_panic(1) allows one again. qor_death writes its message, when there is
 * one, and ends the process with exit status 1, so that a refused command line shows in the
 * status.
 *
 * error_function and error_string hold the first error a program records: the routine that met
 * it (none while null) and its text. The libraries define them and never write them; the tools
 * record into them.
 */
#ifndef QOR_CONSOLE_H
#define QOR_CONSOLE_H

#include <pthread.h>
#include <stdarg.h>
#include <sys/types.h>

#include "qor/types.h"

#define QOR_PRINTF(f, a) __attribute__((format(printf, f, a)))
#define QOR_NORETURN __attribute__((noreturn))

typedef struct qor_mutex {
    pthread_mutex_t m;
} qor_mutex_t;

typedef struct qor_cv {
    pthread_cond_t c;
} qor_cv_t;

#define ERROR_STRING_LEN 256

QOR_EXTERN_C_BEGIN
extern const char *error_function;
extern char error_string[ERROR_STRING_LEN];

void *qor_alloc(size_t size);
void *qor_realloc(void *ptr, size_t size);
void qor_free(void *ptr);
void *qor_set_memory(void *dst, int byte, size_t len);

void qor_mutex_init(qor_mutex_t *m);
void qor_mutex_enter(qor_mutex_t *m);
void qor_mutex_exit(qor_mutex_t *m);

void qor_cv_init(qor_cv_t *cv);
void qor_cv_wait(qor_cv_t *cv, qor_mutex_t *m);
/* 0 when woken, ETIMEDOUT when msecs passed first. */
int qor_cv_timedwait(qor_cv_t *cv, qor_mutex_t *m, long msecs);
void qor_cv_signal(qor_cv_t *cv);
void qor_cv_broadcast(qor_cv_t *cv);

int qor_print(const char *fmt, ...) QOR_PRINTF(1, 2);
int qor_print_no_evt(const char *fmt, ...) QOR_PRINTF(1, 2);
int qor_vprint(const char *fmt, va_list ap) QOR_PRINTF(1, 0);

void qor_init_panic(int wantcore);
void qor_panic(const char *fmt, ...) QOR_PRINTF(1, 2) QOR_NORETURN;
/* fmt may be null: no message. */
void qor_death(const char *fmt, ...) QOR_NORETURN;

pid_t qor_getpid(void);
uint64_t qor_my_thread_id(void);
/* Copies at most n - 1 characters, zero-fills the rest of the n bytes; returns dst. */
char *qor_strncpy(char *dst, const char *src, size_t n);
/* Sleeps secs seconds, divided by QOR_INTERVALS; 0. */
int sleep_check(unsigned secs);
QOR_EXTERN_C_END

#endif
