// The first error of the process, log lines and assertions.
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "storesweep.h"

// Keeps the first error of the process, prints log lines up to the current level, and wraps the
// allocators so that a null result ends in qor_panic instead of reaching the caller.
// error_function doubles as the mark that an error is recorded, and it is read and written here
// under one mutex.
int exit_code;

namespace {

std::mutex g_error_mtx;

} // namespace

void log_info(int level, const char *fmt, ...)
{
    if (level > loglevel)
        return;
    va_list ap;
    va_start(ap, fmt);
    qor_vprint(fmt, ap);
    va_end(ap);
}

void record_error(const char *function, const char *fmt, ...)
{
    std::lock_guard<std::mutex> g(g_error_mtx);
    // Later errors are dropped, so error_string keeps the text of the first.
    if (error_function != nullptr)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(error_string, sizeof error_string, fmt, ap);
    va_end(ap);
    // Set only after the text is complete. A null name is stored as a non-null pointer, since null
    // here means that no error is recorded.
    error_function = function != nullptr ? function : "";
}

int error_recorded(void)
{
    std::lock_guard<std::mutex> g(g_error_mtx);
    return error_function != nullptr;
}

void storesweep_assert_fail(const char *cond, const char *file, int line)
{
    qor_print("Assertion failed: %s\n", cond);
    qor_panic("Assertion point: file: %s, line: %d\n", file, line);
}

void *ss_alloc(size_t size)
{
    void *p = qor_alloc(size);
    if (p == nullptr)
        qor_panic("storesweep: no memory for %zu bytes", size);
    return p;
}

void *ss_realloc(void *ptr, size_t size)
{
    void *p = qor_realloc(ptr, size);
    if (p == nullptr)
        qor_panic("storesweep: no memory for %zu bytes", size);
    return p;
}

void *ss_ioctl_alloc(uint32_t cmd, size_t size)
{
    void *req = ioctl_alloc(cmd, size);
    if (req == nullptr)
        qor_panic("storesweep: no memory for a request of %zu bytes", size);
    return req;
}

mcall_t *ss_mcall_alloc(uint32_t opcode, size_t size)
{
    mcall_t *call = mcall_alloc(opcode, size);
    if (call == nullptr)
        qor_panic("storesweep: no memory for a call of %zu bytes", size);
    return call;
}
