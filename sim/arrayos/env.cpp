/*
 * Reads the simulator's settings from the environment and provides the path, log line and failure
 * injection helpers. Root, interval divisor and node number are read anew on each call, with a
 * default for a missing or bad value. QOR_SIM_FAIL is read once, when the failure state is first
 * used; arrayos_sim_fail later adds to the same counters, and sim_should_fail counts them down.
 */
#include "env.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>

#include "arrayos_sim.h"

namespace arrayos {

namespace {

// Takes 0 as well. The whole text must be a number from 0 to max: "12x", "-1" or an overflow gives
// the fallback.
long positive(const char *text, long fallback, long max)
{
    if (text == nullptr || *text == '\0')
        return fallback;
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > max)
        return fallback;
    return v;
}

} // namespace

std::string rooted(const std::string &path)
{
    const char *root = std::getenv("QOR_ROOT");
    if (root == nullptr || *root == '\0')
        return path;
    std::string r(root);
    // "/sim//" becomes "/sim", so that "/etc/x" turns into "/sim/etc/x". path has to bring its own
    // leading slash.
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    if (r == "/")
        return path;
    return r + path;
}

long interval_divisor()
{
    // 0 is raised to 1, so the result can be divided by.
    long v = positive(std::getenv("QOR_INTERVALS"), 1, 1000000000L);
    return v == 0 ? 1 : v;
}

int my_node()
{
    return static_cast<int>(positive(std::getenv("QOR_NODE"), 0, MAX_NODES - 1));
}

bool make_parent_dirs(const std::string &path)
{
    // Starts at 1 to skip the root slash. "/a/b/c" makes /a and /a/b; the last part is left to the
    // caller as the file.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string dir = path.substr(0, at);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool append_line(const std::string &path, const std::string &line)
{
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // Only a missing directory is worth a second try; other errors fail at once.
    if (fd < 0 && errno == ENOENT && make_parent_dirs(path))
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ssize_t n;
    do {
        // O_APPEND puts the write at the end of the file. A short write is reported as false and
        // not continued.
        n = write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    close(fd);
    return n == static_cast<ssize_t>(line.size());
}

std::string line_prefix()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tm;
    localtime_r(&tv.tv_sec, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d node %d pid %d ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(tv.tv_usec / 1000),
                  my_node(), static_cast<int>(getpid()));
    return buf;
}

namespace {

const char *const kFailableCalls[] = {"qor_alloc", "qor_realloc", "qor_thdpool_create", "qor_thdpool_dispatch"};

// mtx guards left. armed mirrors whether left has entries and must be updated with it.
struct FailState {
    std::mutex mtx;
    std::map<std::string, unsigned> left; // calls until the failing one
    std::atomic<bool> armed{false};
};

FailState &fail_state()
{
    // The initialiser runs once even with several threads. The object is never deleted, so it
    // stays usable during exit.
    static FailState *s = [] {
        FailState *st = new FailState;
        const char *env = std::getenv("QOR_SIM_FAIL");
        if (env != nullptr) {
            std::string list(env);
            size_t at = 0;
            while (at <= list.size()) {
                size_t comma = list.find(',', at);
                std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                size_t colon = item.find(':');
                if (colon != std::string::npos) {
                    long n = positive(item.c_str() + colon + 1, 0, 1000000000L);
                    std::string call = item.substr(0, colon);
                    // "qor_alloc:3" makes the third call fail. Unknown names and a count of 0 are
                    // skipped without a message.
                    for (const char *known : kFailableCalls) {
                        if (call == known && n > 0)
                            st->left[call] = static_cast<unsigned>(n);
                    }
                }
                if (comma == std::string::npos)
                    break;
                at = comma + 1;
            }
            st->armed = !st->left.empty();
        }
        return st;
    }();
    return *s;
}

} // namespace

bool sim_should_fail(const char *call)
{
    FailState &s = fail_state();
    // With nothing armed, the mutex is not touched.
    if (!s.armed.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(s.mtx);
    auto it = s.left.find(call);
    if (it == s.left.end())
        return false;
    // A count of 1 fails this very call. The entry is then erased, so each arming gives one
    // failure.
    if (--it->second != 0)
        return false;
    s.left.erase(it);
    s.armed = !s.left.empty();
    return true;
}

} // namespace arrayos

int arrayos_sim_fail(const char *call, unsigned n)
{
    if (call == nullptr || n == 0)
        return EINVAL;
    for (const char *known : arrayos::kFailableCalls) {
        if (std::strcmp(call, known) == 0) {
            arrayos::FailState &s = arrayos::fail_state();
            std::lock_guard<std::mutex> lock(s.mtx);
            // Arming a call again replaces the count it had left.
            s.left[call] = n;
            s.armed = true;
            return 0;
        }
    }
    return EINVAL;
}
