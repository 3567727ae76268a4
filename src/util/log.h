// The shared log of the provider side: "/var/log/qor/vasa.log" plus a copy on standard output.
// Past 1 MiB the file becomes "/var/log/qor/vasa.log.1" (the one previous file, replaced each
// time) and a new one is started.
#ifndef VASA_LOG_H
#define VASA_LOG_H

#include <string>

enum {
    LOG_NONE = 0,
    LOG_SEVERE = 1,
    LOG_WARNING = 2,
    LOG_INFO = 3,
    LOG_CONFIG = 4,
    LOG_FINER = 5,
    LOG_FINEST = 6
};

extern "C" {

// Current level (0: off); written by the level watcher, read without a lock.
extern int vp_log_level;
// 1 while "/etc/zizuru/http_tracing" exists.
extern int vp_http_tracing;

void log_debug(int level, const char *filename, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

// The same line without the first-use initialisation.
void log_event(int level, const char *filename, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

// The level watcher thread's routine.
void *loglevel_monitor(void *unused);

// Reads the level file: "0".."6" sets the level; other values leave it; a missing file gives
// `missing_level` (none when negative).
void read_level_file(int missing_level);

}

// One line of `level` from the calling file and line: the provider side's one way to log.
#define VP_LOG(level, ...) log_debug(level, __FILE__, __LINE__, __VA_ARGS__)

// Logs "<function> ENTER ========" at `level` where it is made and "<function> EXIT ========" as it
// goes, both from the line that made it.
class VpTraced {
public:
    VpTraced(int level, const char *file, int line, const char *function)
        : level_(level), file_(file), line_(line), function_(function) {
        log_debug(level_, file_, line_, "%s ENTER ========", function_);
    }
    ~VpTraced() { log_debug(level_, file_, line_, "%s EXIT ========", function_); }
    VpTraced(const VpTraced &) = delete;
    VpTraced &operator=(const VpTraced &) = delete;

private:
    int level_;
    const char *file_;
    int line_;
    const char *function_;
};
#define VP_TRACED(level, function) VpTraced vp_traced(level, __FILE__, __LINE__, function)

// True when a line of `level` would be written: callers test it before costly formatting.
inline bool log_enabled(int level) {
    int current = __atomic_load_n(&vp_log_level, __ATOMIC_RELAXED);
    return current != 0 && level <= current;
}

// Text a client sent, as it may go into a log line: control characters and the backslash written
// as "\xHH", and at most kLogClientTextMax characters in all ("..." at the end when cut), so that
// a request can neither forge log lines nor fill the log.
constexpr size_t kLogClientTextMax = 256;
std::string log_client_text(const std::string &text);

#endif
