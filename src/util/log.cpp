#include "log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "vasa_paths.h"
#include "vp_format.h"
#include "vasa_timing.h"
#include "vasa_util.h"

extern "C" {
int vp_log_level = 3;
int vp_http_tracing = 0;
}

namespace {

const long long kMaxLogSize = 1048576;

std::FILE *vp_log_fp = nullptr;
long long vp_file_size = 0;
// The file this process has open, to notice a file that another process replaced.
dev_t vp_log_dev = 0;
ino_t vp_log_ino = 0;
pthread_mutex_t fp_mutex = PTHREAD_MUTEX_INITIALIZER;
bool once = false;

// The level and the switch are plain ints for their readers; relaxed atomics keep a reader from
// seeing anything but the old or the new value.
void set_level(int v) { __atomic_store_n(&vp_log_level, v, __ATOMIC_RELAXED); }
int get_level() { return __atomic_load_n(&vp_log_level, __ATOMIC_RELAXED); }
void set_tracing(const char *switch_fn) {
    __atomic_store_n(&vp_http_tracing, is_file_exist(switch_fn) ? 1 : 0, __ATOMIC_RELAXED);
}

// A child forked while another thread writes a line must not inherit a held log mutex.
void fork_prepare() { pthread_mutex_lock(&fp_mutex); }
void fork_release() { pthread_mutex_unlock(&fp_mutex); }
[[maybe_unused]] const bool fork_guard = (pthread_atfork(fork_prepare, fork_release, fork_release), true);

const char *level_name(int level) {
    switch (level) {
    case LOG_SEVERE: return "ERROR";
    case LOG_WARNING: return "WARN";
    case LOG_INFO: return "INFO";
    case LOG_CONFIG: return "CONFIG";
    case LOG_FINER: return "FINER";
    case LOG_FINEST: return "FINEST";
    default: return " ";
    }
}

void close_log_locked() {
    if (vp_log_fp) std::fclose(vp_log_fp);
    vp_log_fp = nullptr;
    vp_log_dev = 0;
    vp_log_ino = 0;
}

bool open_log_locked() {
    const char *path = vp_path(VP_PATH_LOG_FILE);
    vp_log_fp = std::fopen(path, "a");
    if (!vp_log_fp) {
        std::printf("########## fopen failed, \"%s\": %s\n", path, std::strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fileno(vp_log_fp), &st) == 0) {
        vp_log_dev = st.st_dev;
        vp_log_ino = st.st_ino;
    }
    return true;
}

// A full log is kept as the one previous file "<log>.1" (replacing the one before), so that what
// it held, a client's "Security Breach" line among it, outlives the restart; when it cannot be
// moved aside it is deleted, as the log must not grow without end.
void retire_log_locked(const char *path) {
    std::string previous = std::string(path) + ".1";
    if (std::rename(path, previous.c_str()) != 0) unlink(path);
}

// Returns whether a log file is open; reopens the file when it is gone, replaced or too big.
bool checksize_or_createlog(bool init) {
    pthread_mutex_lock(&fp_mutex);
    const char *path = vp_path(VP_PATH_LOG_FILE);
    struct stat st;
    bool ok;
    if (stat(path, &st) != 0) {
        vp_file_size = 0;
        close_log_locked();
    } else if (init) {
        vp_file_size = st.st_size;
        if (vp_file_size > kMaxLogSize) {
            retire_log_locked(path);
            vp_file_size = 0;
        }
        close_log_locked();
    } else if (vp_log_fp && st.st_dev == vp_log_dev && st.st_ino == vp_log_ino) {
        if (vp_file_size <= kMaxLogSize) {
            pthread_mutex_unlock(&fp_mutex);
            return true;
        }
        close_log_locked();
        retire_log_locked(path);
        vp_file_size = 0;
    } else {
        // Another process deleted and re-created the file: follow it, counting its size.
        close_log_locked();
        vp_file_size = st.st_size;
        if (vp_file_size > kMaxLogSize) {
            retire_log_locked(path);
            vp_file_size = 0;
        }
    }
    ok = open_log_locked();
    pthread_mutex_unlock(&fp_mutex);
    return ok;
}

}  // namespace

void read_level_file(int missing_level) {
    std::FILE *fp = std::fopen(vp_path(VP_PATH_LOGLEVEL_FILE), "r");
    if (!fp) {
        if (missing_level >= 0) set_level(missing_level);
        return;
    }
    char buf[4] = {0};
    if (std::fgets(buf, sizeof buf, fp)) {
        int v = std::atoi(buf);
        if (v >= 0 && v <= 6) set_level(v);
    }
    std::fclose(fp);
}

namespace {

void init_log() {
    if (!vp_log_fp && !checksize_or_createlog(true)) {
        set_level(0);
        return;
    }
    read_level_file(2);
    pthread_t tid;
    if (pthread_create(&tid, nullptr, loglevel_monitor, nullptr) != 0) {
        set_level(0);
        return;
    }
    pthread_detach(tid);
}

// "[%c]" followed by ".mmm" (milliseconds), at most 79 characters; `out` holds at least 80.
int time_text(char *out) {
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) {
        tv.tv_sec = std::time(nullptr);
        tv.tv_usec = 0;
    }
    struct tm tmv;
    localtime_r(&tv.tv_sec, &tmv);
    size_t n = std::strftime(out, 76, "[%c]", &tmv);
    long ms = static_cast<long>(tv.tv_usec / 1000) % 1000;
    out[n++] = '.';
    out[n++] = static_cast<char>('0' + ms / 100);
    out[n++] = static_cast<char>('0' + ms / 10 % 10);
    out[n++] = static_cast<char>('0' + ms % 10);
    out[n] = '\0';
    return static_cast<int>(n);
}

void write_line(int level, const char *filename, int line, const char *fmt, va_list ap) {
    const char *base = filename ? std::strrchr(filename, '/') : nullptr;
    base = base ? base + 1 : (filename ? filename : "");
    char stamp[80];
    time_text(stamp);

    VpFormatted msg(fmt, ap);
    const char *text = msg.text();
    int len = static_cast<int>(msg.size());

    if (checksize_or_createlog(false)) {
        pthread_mutex_lock(&fp_mutex);
        if (vp_log_fp) {
            int n1 = std::fprintf(vp_log_fp, "%s %s:%d: %s ", stamp, base, line, level_name(level));
            size_t n2 = std::fwrite(text, 1, static_cast<size_t>(len), vp_log_fp);
            int n3 = std::fputc('\n', vp_log_fp) == EOF ? 0 : 1;
            vp_file_size += (n1 > 0 ? n1 : 0) + static_cast<long long>(n2) + n3;
            std::fflush(vp_log_fp);
        }
        pthread_mutex_unlock(&fp_mutex);
    }
    std::printf("%s %s:%d: %s %.*s\n", stamp, base, line, level_name(level), len, text);
}

}  // namespace

namespace {

// The one core of log_debug and log_event: the level check, then the line.
void log_v(int level, const char *filename, int line, const char *fmt, va_list ap) {
    int current = get_level();
    if (current == 0 || current < level) return;
    write_line(level, filename, line, fmt, ap);
}

}  // namespace

extern "C" void log_debug(int level, const char *filename, int line, const char *fmt, ...) {
    if (!once) {
        init_log();
        once = true;
    }
    va_list ap;
    va_start(ap, fmt);
    log_v(level, filename, line, fmt, ap);
    va_end(ap);
}

extern "C" void log_event(int level, const char *filename, int line, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    log_v(level, filename, line, fmt, ap);
    va_end(ap);
}

extern "C" void *loglevel_monitor(void *) {
    int fd = inotify_init();
    if (fd < 0) {
        std::printf("############# inotify_init failed, error description : %s\n", std::strerror(errno));
        std::printf("############# exit loglevel_monitor thread\n");
        return nullptr;
    }
    const char *level_fn = vp_path(VP_PATH_LOGLEVEL_FILE);
    const char *conf_dir = vp_path(VP_PATH_CONF_DIR);
    const char *switch_fn = vp_path(VP_PATH_HTTP_TRACING_FILE);
    // The switch file's base name: its events arrive on the folder watch.
    const char *switch_base = std::strrchr(switch_fn, '/');
    switch_base = switch_base ? switch_base + 1 : switch_fn;
    const char *level_base = std::strrchr(level_fn, '/');
    level_base = level_base ? level_base + 1 : level_fn;

    int wd_level = inotify_add_watch(fd, level_fn, IN_ALL_EVENTS);
    if (wd_level < 0) {
        std::printf("############# inotify_add_watch on loglevel failed");
        std::printf("############# error description : %s\n", std::strerror(errno));
    }
    int wd_dir = inotify_add_watch(fd, conf_dir, IN_ALL_EVENTS);
    if (wd_dir < 0) {
        std::printf("############# inotify_add_watch on conf_dir failed, exit loglevel_monitor thread");
        std::printf("############# error description : %s\n", std::strerror(errno));
        close(fd);
        return nullptr;
    }

    // A change made between the first line's read and the watches going in place is not lost.
    if (wd_level >= 0) read_level_file(-1);

    alignas(struct inotify_event) char buf[800];
    for (;;) {
        set_tracing(switch_fn);
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) continue;
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        uint32_t level_mask = 0, dir_mask = 0;
        bool level_replaced = false, level_written = false;
        for (char *p = buf; p < buf + n;) {
            auto *ev = reinterpret_cast<struct inotify_event *>(p);
            if (ev->wd == wd_level) level_mask |= ev->mask;
            if (ev->wd == wd_dir) {
                const char *name = ev->len ? ev->name : "";
                if (std::strcmp(name, switch_base) == 0) {
                    // Deleting the switch file is how tracing is turned off: not an end.
                } else if (std::strcmp(name, level_base) == 0) {
                    // An editor saved the level file by rename (or it was created): watch the new file.
                    if (ev->mask & (IN_MOVED_TO | IN_CREATE)) level_replaced = true;
                    // A write that landed before the new file's own watch was in place.
                    if (ev->mask & IN_MODIFY) level_written = true;
                } else {
                    dir_mask |= ev->mask;
                }
            }
            // Events were lost: look at the level file afresh.
            if (ev->mask & IN_Q_OVERFLOW) level_replaced = true;
            p += sizeof(struct inotify_event) + ev->len;
        }
        // The folder itself went away: nothing left to watch.
        if (dir_mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) break;
        if (wd_level >= 0 && (level_mask & IN_DELETE_SELF)) {
            inotify_rm_watch(fd, wd_level);
            wd_level = -1;
        }
        if (level_replaced) {
            if (wd_level >= 0) inotify_rm_watch(fd, wd_level);
            wd_level = inotify_add_watch(fd, level_fn, IN_ALL_EVENTS);
            read_level_file(-1);
        } else if ((wd_level >= 0 && (level_mask & IN_MODIFY)) || level_written) {
            read_level_file(-1);
        }
        set_tracing(switch_fn);
        vp_sleep_interval(VP_IV_LOGLEVEL_PAUSE);
    }
    if (wd_level >= 0) inotify_rm_watch(fd, wd_level);
    inotify_rm_watch(fd, wd_dir);
    close(fd);
    return nullptr;
}

std::string log_client_text(const std::string &text) {
    static const char kHex[] = "0123456789ABCDEF";
    const std::string kCut = "...";
    std::string out;
    size_t fits = std::string::npos;  // the length of `out` that still leaves room for the cut mark
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const size_t before = out.size();
        if (c < 0x20 || c == 0x7F || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
        if (out.size() > kLogClientTextMax - kCut.size() && fits == std::string::npos) fits = before;
        if (out.size() > kLogClientTextMax) break;
    }
    if (out.size() <= kLogClientTextMax) return out;
    out.resize(fits);
    // Never a UTF-8 sequence cut in two: a lead byte 110xxxxx, 1110xxxx or 11110xxx wants 1, 2 or 3
    // continuation bytes 10xxxxxx after it.
    size_t lead = out.size();
    while (lead > 0 && out.size() - lead < 3 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
        const unsigned char c = static_cast<unsigned char>(out[lead - 1]);
        const size_t wanted = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (out.size() - lead < wanted) out.resize(lead - 1);
    }
    return out + kCut;
}
