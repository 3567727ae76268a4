/* The engine's log: leveled lines with their source position.
 * AXIS2_LOG_ERROR(env->log, AXIS2_LOG_SI, "fmt", ...) writes one line at error level. */
#ifndef AXUTIL_LOG_H
#define AXUTIL_LOG_H

#include "axutil_allocator.h"

AXIS2_BEGIN_DECLS

typedef enum axutil_log_levels {
    AXIS2_LOG_LEVEL_CRITICAL = 0,
    AXIS2_LOG_LEVEL_ERROR,
    AXIS2_LOG_LEVEL_WARNING,
    AXIS2_LOG_LEVEL_INFO,
    AXIS2_LOG_LEVEL_DEBUG,
    AXIS2_LOG_LEVEL_USER,
    AXIS2_LOG_LEVEL_TRACE
} axutil_log_levels_t;

/* Receives each formatted line (no trailing line feed added). */
typedef void (*axutil_log_sink_fn)(void *ctx, axutil_log_levels_t level, const char *file, int line,
                                   const char *message);

typedef struct axutil_log {
    axutil_log_levels_t level;      /* lines above this level are dropped */
    axutil_log_sink_fn sink;        /* NULL: standard error */
    void *sink_ctx;
} axutil_log_t;

/* A log writing to standard error at `level`. Free with axutil_log_free. */
AXIS2_EXTERN axutil_log_t *axutil_log_create(axutil_allocator_t *allocator, axutil_log_levels_t level);
AXIS2_EXTERN void axutil_log_free(axutil_allocator_t *allocator, axutil_log_t *log);
AXIS2_EXTERN void axutil_log_set_sink(axutil_log_t *log, axutil_log_sink_fn sink, void *ctx);
AXIS2_EXTERN void axutil_log_write(axutil_log_t *log, axutil_log_levels_t level, const char *file, int line,
                                   const char *format, ...) __attribute__((format(printf, 5, 6)));

#define AXIS2_LOG_SI __FILE__, __LINE__
#define AXIS2_LOG_CRITICAL(log, ...) axutil_log_write((log), AXIS2_LOG_LEVEL_CRITICAL, __VA_ARGS__)
#define AXIS2_LOG_ERROR(log, ...) axutil_log_write((log), AXIS2_LOG_LEVEL_ERROR, __VA_ARGS__)
#define AXIS2_LOG_WARNING(log, ...) axutil_log_write((log), AXIS2_LOG_LEVEL_WARNING, __VA_ARGS__)
#define AXIS2_LOG_INFO(log, ...) axutil_log_write((log), AXIS2_LOG_LEVEL_INFO, __VA_ARGS__)
#define AXIS2_LOG_DEBUG(log, ...) axutil_log_write((log), AXIS2_LOG_LEVEL_DEBUG, __VA_ARGS__)
#define AXIS2_LOG_TRACE(log, ...) axutil_log_write((log), AXIS2_LOG_LEVEL_TRACE, __VA_ARGS__)

AXIS2_END_DECLS

#endif
