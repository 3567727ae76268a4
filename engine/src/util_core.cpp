// Allocator, error, log and environment.
#include "internal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Supplies memory, error records, logging and the environment that bundles them. The helpers in
// vpengine take an environment, go through its allocator and note a failed allocation in its error
// record. A bit mask in the environment says which parts it must free, so several environments can
// share one allocator and log while each has its own error. The shared parts must therefore
// outlive the environments that borrow them.
void *std_malloc(axutil_allocator_t *, size_t size) { return std::malloc(size ? size : 1); }
// A size of zero becomes one byte, because realloc with zero may free the block and return null,
// which would look like a failure.
void *std_realloc(axutil_allocator_t *, void *ptr, size_t size) { return std::realloc(ptr, size ? size : 1); }
void std_free(axutil_allocator_t *, void *ptr) { std::free(ptr); }

// Separate bits, so they combine in env->owns: axutil_env_create_all ends with 7, a thread
// environment with 2.
enum { OWN_ALLOCATOR = 1, OWN_ERROR = 2, OWN_LOG = 4 };

// Indexed by error number, so the order must follow the AXIS2_ERROR_ codes, with one text for each
// number below AXIS2_ERROR_LAST.
const char *const kErrorTexts[] = {
    "No error",
    "Out of memory",
    "NULL parameter was passed when a non NULL parameter was expected",
    "Invalid parameter",
    "XML could not be parsed",
    "XML nesting too deep",
    "XML document too large",
    "Malformed SOAP message",
    "Operation not found",
    "Service failed",
};

}  // namespace

namespace vpengine {

void set_error(const axutil_env_t *env, int number, const char *message) {
    if (!env || !env->error) return;
    env->error->error_number = number;
    env->error->status_code = AXIS2_FAILURE;
    // The error record takes over the copy, so callers may pass literals or temporary strings.
    if (message) axutil_error_set_error_message(env->error, dup(env, message));
}

// Needs a non-null env, as the allocator is read from it unchecked. Callers get null on failure,
// with the error already recorded if env has a record.
void *alloc(const axutil_env_t *env, size_t size) {
    void *p = AXIS2_MALLOC(env->allocator, size);
    if (!p && env->error) AXIS2_ERROR_SET(env->error, AXIS2_ERROR_NO_MEMORY, AXIS2_FAILURE);
    return p;
}

void *alloc_zero(const axutil_env_t *env, size_t size) {
    void *p = alloc(env, size);
    if (p) std::memset(p, 0, size);
    return p;
}

void release(const axutil_env_t *env, void *ptr) {
    if (ptr) AXIS2_FREE(env->allocator, ptr);
}

// Copies exactly len bytes without looking for a terminator, then adds one: "abcdef" with len 3
// gives "abc" in a block of 4.
char *dup_len(const axutil_env_t *env, const char *s, size_t len) {
    if (!s) return nullptr;
    char *p = static_cast<char *>(alloc(env, len + 1));
    if (!p) return nullptr;
    std::memcpy(p, s, len);
    p[len] = '\0';
    return p;
}

// Null comes back both for null input and for lack of memory, so a caller that accepts null input
// has to tell the two apart itself.
char *dup(const axutil_env_t *env, const char *s) { return s ? dup_len(env, s, std::strlen(s)) : nullptr; }

}  // namespace vpengine

extern "C" {

axutil_allocator_t *axutil_allocator_init(axutil_allocator_t *allocator) {
    if (!allocator) allocator = static_cast<axutil_allocator_t *>(std::calloc(1, sizeof(axutil_allocator_t)));
    if (!allocator) return nullptr;
    // Overwrites whatever functions the struct held, so custom ones have to be installed after
    // this call.
    allocator->malloc_fn = std_malloc;
    allocator->realloc = std_realloc;
    allocator->free_fn = std_free;
    allocator->user_data = nullptr;
    return allocator;
}

// Uses std::free directly, which suits a struct that axutil_allocator_init allocated itself, not
// one in caller storage.
void axutil_allocator_free(axutil_allocator_t *allocator) { std::free(allocator); }

axutil_error_t *axutil_error_create(axutil_allocator_t *allocator) {
    if (!allocator) return nullptr;
    auto *e = static_cast<axutil_error_t *>(AXIS2_MALLOC(allocator, sizeof(axutil_error_t)));
    if (!e) return nullptr;
    // Remembered because axutil_error_free gets no environment and still has to find the right
    // allocator.
    e->allocator = allocator;
    e->error_number = AXIS2_ERROR_NONE;
    e->status_code = AXIS2_SUCCESS;
    e->message = nullptr;
    return e;
}

void axutil_error_free(axutil_error_t *error) {
    if (!error) return;
    if (error->message) AXIS2_FREE(error->allocator, error->message);
    AXIS2_FREE(error->allocator, error);
}

axis2_status_t axutil_error_set_error_message(axutil_error_t *error, axis2_char_t *message) {
    if (!error) return AXIS2_FAILURE;
    // The record takes ownership of message, which must come from the same allocator. Passing the
    // pointer already held must not free it.
    if (error->message && error->message != message) AXIS2_FREE(error->allocator, error->message);
    error->message = message;
    return AXIS2_SUCCESS;
}

const axis2_char_t *axutil_error_get_message(const axutil_error_t *error) {
    if (!error) return "";
    if (error->message) return error->message;
    // Without a message of its own, the error falls back to the table. The range check keeps a
    // caller's own number from indexing outside it.
    if (error->error_number >= 0 && error->error_number < AXIS2_ERROR_LAST) return kErrorTexts[error->error_number];
    return "Error";
}

axis2_status_t axutil_error_set_error_number(axutil_error_t *error, int error_number) {
    if (!error) return AXIS2_FAILURE;
    error->error_number = error_number;
    return AXIS2_SUCCESS;
}

axis2_status_t axutil_error_set_status_code(axutil_error_t *error, int status_code) {
    if (!error) return AXIS2_FAILURE;
    error->status_code = status_code;
    return AXIS2_SUCCESS;
}

int axutil_error_get_status_code(const axutil_error_t *error) { return error ? error->status_code : AXIS2_FAILURE; }

void axutil_error_reset(axutil_error_t *error) {
    if (!error) return;
    // Setting null frees the stored text, so the next message comes from the table again.
    axutil_error_set_error_message(error, nullptr);
    error->error_number = AXIS2_ERROR_NONE;
    error->status_code = AXIS2_SUCCESS;
}

axutil_log_t *axutil_log_create(axutil_allocator_t *allocator, axutil_log_levels_t level) {
    if (!allocator) return nullptr;
    auto *log = static_cast<axutil_log_t *>(AXIS2_MALLOC(allocator, sizeof(axutil_log_t)));
    if (!log) return nullptr;
    log->level = level;
    // With no sink, messages go to stderr.
    log->sink = nullptr;
    log->sink_ctx = nullptr;
    return log;
}

void axutil_log_free(axutil_allocator_t *allocator, axutil_log_t *log) {
    // The log does not remember its allocator, so the caller must pass the one that created it.
    if (allocator && log) AXIS2_FREE(allocator, log);
}

void axutil_log_set_sink(axutil_log_t *log, axutil_log_sink_fn sink, void *ctx) {
    if (!log) return;
    log->sink = sink;
    log->sink_ctx = ctx;
}

void axutil_log_write(axutil_log_t *log, axutil_log_levels_t level, const char *file, int line,
                      const char *format, ...) {
    // Higher numbers are more detailed: a log set to 2 passes levels 0, 1 and 2 and drops 3.
    if (!log || !format || level > log->level) return;
    char buf[2048];
    va_list ap;
    va_start(ap, format);
    // Longer text is cut to 2047 characters plus the terminator.
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (log->sink) {
        // buf lives on this stack frame, so a sink that wants the text later has to copy it.
        log->sink(log->sink_ctx, level, file ? file : "", line, buf);
        return;
    }
    static const char *const names[] = {"critical", "error", "warning", "info", "debug", "user", "trace"};
    // Shortens the path to its last part: "src/a.cpp" prints as "a.cpp".
    const char *base = file ? std::strrchr(file, '/') : nullptr;
    std::fprintf(stderr, "[%s] %s:%d %s%s", names[level <= AXIS2_LOG_LEVEL_TRACE ? level : 6],
                 base ? base + 1 : (file ? file : ""), line, buf,
                 (buf[0] && buf[std::strlen(buf) - 1] == '\n') ? "" : "\n");
}

axutil_env_t *axutil_env_create_with_error_log(axutil_allocator_t *allocator, axutil_log_t *log) {
    if (!allocator) return nullptr;
    auto *env = static_cast<axutil_env_t *>(AXIS2_MALLOC(allocator, sizeof(axutil_env_t)));
    if (!env) return nullptr;
    env->allocator = allocator;
    env->log = log;
    env->log_enabled = log != nullptr;
    env->error = axutil_error_create(allocator);
    // The log and allocator are only borrowed at this point. The block is not zeroed, so a field
    // added to the struct needs its own assignment here.
    env->owns = OWN_ERROR;
    if (!env->error) {
        AXIS2_FREE(allocator, env);
        return nullptr;
    }
    return env;
}

axutil_env_t *axutil_env_create_all(axutil_log_levels_t level) {
    axutil_allocator_t *allocator = axutil_allocator_init(nullptr);
    if (!allocator) return nullptr;
    axutil_log_t *log = axutil_log_create(allocator, level);
    axutil_env_t *env = log ? axutil_env_create_with_error_log(allocator, log) : nullptr;
    if (!env) {
        // Reached when either the log or the environment failed; a null log is skipped.
        axutil_log_free(allocator, log);
        axutil_allocator_free(allocator);
        return nullptr;
    }
    // Set only once everything exists, so the failure path above can free the parts itself without
    // freeing them twice.
    env->owns |= OWN_ALLOCATOR | OWN_LOG;
    return env;
}

axutil_env_t *axutil_init_thread_env(const axutil_env_t *parent) {
    if (!parent) return nullptr;
    // Shares the parent's allocator and log but gets a fresh error record, so threads don't
    // overwrite each other's errors. The parent must outlive it.
    return axutil_env_create_with_error_log(parent->allocator, parent->log);
}

void axutil_free_thread_env(axutil_env_t *env) { axutil_env_free(env); }

void axutil_env_free(axutil_env_t *env) {
    if (!env) return;
    // Both values are read out first because env is freed before the last use of them. The
    // allocator goes last, as the other frees run through it.
    axutil_allocator_t *allocator = env->allocator;
    int owns = env->owns;
    if (owns & OWN_ERROR) axutil_error_free(env->error);
    if (owns & OWN_LOG) axutil_log_free(allocator, env->log);
    AXIS2_FREE(allocator, env);
    if (owns & OWN_ALLOCATOR) axutil_allocator_free(allocator);
}

}  // extern "C"
