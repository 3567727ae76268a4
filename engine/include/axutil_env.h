/* The environment passed to every engine call: allocator, error and log.
 * The host gives each request its own environment (axutil_init_thread_env): the allocator and
 * log are shared, the error object is the request's own, so a failure set by one request's
 * service code is seen only by that request. */
#ifndef AXUTIL_ENV_H
#define AXUTIL_ENV_H

#include "axutil_allocator.h"
#include "axutil_error.h"
#include "axutil_log.h"

AXIS2_BEGIN_DECLS

typedef struct axutil_env {
    axutil_allocator_t *allocator;
    axutil_error_t *error;
    axutil_log_t *log;
    axis2_bool_t log_enabled;
    /* internal: which members this environment owns */
    int owns;
} axutil_env_t;

/* A complete environment: own allocator, error and a standard-error log at `level`. */
AXIS2_EXTERN axutil_env_t *axutil_env_create_all(axutil_log_levels_t level);
/* An environment over the given pieces (not owned); a new error object is made and owned. */
AXIS2_EXTERN axutil_env_t *axutil_env_create_with_error_log(axutil_allocator_t *allocator, axutil_log_t *log);
/* A request's environment: shares allocator and log with `parent`, owns a fresh error. */
AXIS2_EXTERN axutil_env_t *axutil_init_thread_env(const axutil_env_t *parent);
AXIS2_EXTERN void axutil_free_thread_env(axutil_env_t *env);
/* Frees what the environment owns, then the environment. */
AXIS2_EXTERN void axutil_env_free(axutil_env_t *env);

AXIS2_END_DECLS

#endif
