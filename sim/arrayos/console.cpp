// Memory, locks, printing, panic and process end (qor/console.h).
#include "qor/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "env.h"

const char *error_function;
char error_string[ERROR_STRING_LEN];

void *qor_alloc(size_t size)
{
    if (arrayos::sim_should_fail("qor_alloc"))
        return nullptr;
    // The block is zero-filled, and size 0 is raised to 1 so that null always means failure.
    return std::calloc(1, size == 0 ? 1 : size);
}

void *qor_realloc(void *ptr, size_t size)
{
    if (arrayos::sim_should_fail("qor_realloc"))
        return nullptr;
    // Bytes gained by growing are not zeroed, unlike those of qor_alloc. On null the old block is
    // still valid and still the caller's.
    return std::realloc(ptr, size == 0 ? 1 : size);
}

void qor_free(void *ptr)
{
    std::free(ptr);
}

void *qor_set_memory(void *dst, int byte, size_t len)
{
    return std::memset(dst, byte, len);
}

void qor_mutex_init(qor_mutex_t *m)
{
    pthread_mutex_init(&m->m, nullptr);
}

void qor_mutex_enter(qor_mutex_t *m)
{
    pthread_mutex_lock(&m->m);
}

void qor_mutex_exit(qor_mutex_t *m)
{
    pthread_mutex_unlock(&m->m);
}

void qor_cv_init(qor_cv_t *cv)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must be the clock that qor_cv_timedwait reads, since its deadline is an absolute time.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&cv->c, &attr);
    pthread_condattr_destroy(&attr);
}

void qor_cv_wait(qor_cv_t *cv, qor_mutex_t *m)
{
    // Can return without a signal, so callers test their condition again in a loop.
    pthread_cond_wait(&cv->c, &m->m);
}

int qor_cv_timedwait(qor_cv_t *cv, qor_mutex_t *m, long msecs)
{
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    if (msecs < 0)
        msecs = 0;
    until.tv_sec += msecs / 1000;
    until.tv_nsec += (msecs % 1000) * 1000000L;
    // Carries into the seconds, as tv_nsec must stay below one second: 1500 ms after 10 s
    // 700000000 ns gives 11 s 1200000000 ns, then 12 s 200000000 ns. Both parts are under a
    // second, so one carry is enough.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    int rc = pthread_cond_timedwait(&cv->c, &m->m, &until);
    // Any result but a timeout becomes 0, so 0 means only that the caller should look at its
    // condition.
    return rc == ETIMEDOUT ? ETIMEDOUT : 0;
}

void qor_cv_signal(qor_cv_t *cv)
{
    pthread_cond_signal(&cv->c);
}

void qor_cv_broadcast(qor_cv_t *cv)
{
    pthread_cond_broadcast(&cv->c);
}

int qor_vprint(const char *fmt, va_list ap)
{
    int n = std::vfprintf(stdout, fmt, ap);
    std::fflush(stdout);
    return n;
}

int qor_print(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = qor_vprint(fmt, ap);
    va_end(ap);
    return n;
}

// The stand-in's event log carries only evt_comp_printf lines, so both prints are alike.
int qor_print_no_evt(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = qor_vprint(fmt, ap);
    va_end(ap);
    return n;
}

namespace {

// The soft core limit before qor_init_panic(0) lowered it, so that qor_init_panic(1) can give it
// back (the hard limit is left alone: lowering it could not be undone).
rlim_t g_core_soft = RLIM_INFINITY;
// True while g_core_soft holds a saved limit that has yet to be given back.
bool g_core_lowered = false;

void write_message(const char *fmt, va_list ap)
{
    char buf[4096];
    // Cuts the message at 4095 characters; the code below ends it with a newline when it has none.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    size_t len = std::strlen(buf);
    std::fputs(buf, stdout);
    if (len == 0 || buf[len - 1] != '\n')
        std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

void qor_init_panic(int wantcore)
{
    struct rlimit rl;
    if (wantcore) {
        if (g_core_lowered && getrlimit(RLIMIT_CORE, &rl) == 0) {
            // setrlimit refuses a soft limit above the hard one, which may have been lowered since
            // the save.
            rl.rlim_cur = g_core_soft <= rl.rlim_max ? g_core_soft : rl.rlim_max;
            setrlimit(RLIMIT_CORE, &rl);
            g_core_lowered = false;
        }
        prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        return;
    }
    if (getrlimit(RLIMIT_CORE, &rl) == 0) {
        // A second call with 0 must not save the limit of 0 that the first one set.
        if (!g_core_lowered)
            g_core_soft = rl.rlim_cur;
        rl.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &rl);
        g_core_lowered = true;
    }
    // A core pattern that pipes to a program ignores the limit; a process that is not dumpable
    // leaves no core in every case.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void qor_panic(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    write_message(fmt, ap);
    va_end(ap);
    // abort need not flush stdio, so the message relies on the flush in write_message.
    std::abort();
}

void qor_death(const char *fmt, ...)
{
    if (fmt != nullptr && *fmt != '\0') {
        va_list ap;
        va_start(ap, fmt);
        write_message(fmt, ap);
        va_end(ap);
    }
    std::fflush(stdout);
    // Unlike abort in qor_panic, exit runs atexit handlers and static destructors.
    std::exit(1);
}

pid_t qor_getpid(void)
{
    return getpid();
}

uint64_t qor_my_thread_id(void)
{
    return static_cast<uint64_t>(syscall(SYS_gettid));
}

char *qor_strncpy(char *dst, const char *src, size_t n)
{
    // Returns before n - 1 below could wrap around.
    if (n == 0)
        return dst;
    // Leaves room for the terminator: with n 8, a 10-character source gives 7 characters and one
    // zero, and "abc" gives 3 and five zeros. A null source counts as empty.
    size_t len = src == nullptr ? 0 : strnlen(src, n - 1);
    if (len > 0)
        std::memcpy(dst, src, len);
    std::memset(dst + len, 0, n - len);
    return dst;
}

int sleep_check(unsigned secs)
{
    // The divisor shortens the wait: 1 second with a divisor of 100 becomes 10000000 ns.
    long long ns = static_cast<long long>(secs) * 1000000000LL / arrayos::interval_divisor();
    struct timespec left = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    // An interrupted nanosleep writes the time left back into left, so the loop sleeps only the
    // remainder.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return 0;
}
