/*
 * Redacts each relayed chunk, indents it if asked, and appends it to a trace file, or to standard
 * output when the tracer is null. streamtracer() finds or opens the file's entry under the
 * tracer's mutex, rolls a full file over, writes a header when the direction changes and hands the
 * bytes to write_chunk(). Housekeeping takes the same mutex, closes idle entries first and then
 * deletes stale files that have no entry. A tracer lives from init_tracer() to close_tracer(),
 * which also destroys the mutex.
 */
#include "streamtracer.h"

#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"
#include "stream_redactor.h"
#include "vasa_timing.h"

namespace {

// Counts the terminating null, so the longest usable path has 4096 characters.
const size_t kPathBuf = 4097;
// Limits both the rolls that rollover_log_file() accepts and the ".N" suffixes that
// is_own_trace_file() recognises. Beyond 9999, the four-digit limit there would have to grow too,
// or housekeeping would leave the higher rolls in place.
const int kMaxRolls = 1000;
const mode_t kTraceDirMode = 0700;
const mode_t kTraceFileMode = 0600;
const mode_t kParentDirMode = 0755;

}  // namespace

// The streams of one trace file: one scanner per connection (the client's port) and direction.
struct trace_redactors_s {
    static const size_t kMaxStreams = 256;
    struct Stream {
        StreamRedactor redactor;
        // Value of `uses` at the latest access: a logical clock, so streams used within the same
        // second still have an order.
        unsigned long last_use = 0;
    };
    std::map<std::string, Stream> streams;
    unsigned long uses = 0;
    std::string clean, pretty;  // scratch of write_chunk, used under the owner's lock

    // The prefix keeps the two directions of one port apart, since each has its own parsing state.
    // A null id shares the stream of the empty id. The reference stays valid while other streams
    // are added, because map nodes do not move, but ends when its own stream is evicted.
    StreamRedactor &of(const char *id, int from_server) {
        std::string key = (from_server ? "S:" : "C:") + std::string(id ? id : "");
        auto it = streams.find(key);
        if (it == streams.end()) {
            if (streams.size() >= kMaxStreams) {
                auto oldest = streams.begin();
                for (auto s = streams.begin(); s != streams.end(); ++s)
                    if (s->second.last_use < oldest->second.last_use) oldest = s;
                // Evicting comes before the insertion: the new stream still has last_use 0 and
                // would otherwise be picked as the oldest itself.
                streams.erase(oldest);
            }
            it = streams.emplace(key, Stream()).first;
        }
        it->second.last_use = ++uses;
        return it->second.redactor;
    }
};

// Lower-cased names of the trace files this tracer has written.
struct trace_names_s {
    // Nothing takes a name out again, so housekeeping still recognises a file long after its entry
    // was closed.
    std::set<std::string> names;
};

namespace {

std::string lower(const char *s) {
    std::string out(s);
    for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The names the gateway gives trace files: the client's numeric address, or "Unknown".
bool is_client_address_name(const std::string &name) {
    if (strcasecmp(name.c_str(), "Unknown") == 0) return true;
    // Sized for IPv6, which also holds an IPv4 result. The bytes are not used; only whether the
    // name parses counts.
    unsigned char addr[sizeof(struct in6_addr)];
    if (inet_pton(AF_INET, name.c_str(), addr) == 1) return true;
    // "fe80::1%eth0" is tested as "fe80::1", because inet_pton() rejects zones. Without a '%',
    // find() gives npos and the whole name is kept.
    std::string v6 = name.substr(0, name.find('%'));  // a zone suffix
    return inet_pton(AF_INET6, v6.c_str(), addr) == 1;
}

// A file this tracer made: one of its trace-file names or the gateway's, or a rolled ".N" of one.
bool is_own_trace_file(const tracer_handle_t *t, const char *name) {
    auto known = [t](const std::string &n) {
        return (t->names && t->names->names.count(lower(n.c_str()))) || is_client_address_name(n);
    };
    std::string n(name);
    if (known(n)) return true;
    size_t dot = n.rfind('.');
    // At most four digits may follow the last dot, which also keeps atoi() below from overflowing.
    if (dot == std::string::npos || dot == 0 || dot + 1 == n.size() || n.size() - dot - 1 > 4) return false;
    for (size_t i = dot + 1; i < n.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(n[i]))) return false;
    int roll = std::atoi(n.c_str() + dot + 1);
    return roll >= 1 && roll <= kMaxRolls && known(n.substr(0, dot));
}

// False when the path does not fit. `out` then holds a cut path that may be logged but must not be
// opened or removed.
bool path_of(char *out, const char *dir, const char *name) {
    int n = std::snprintf(out, kPathBuf, "%s/%s", dir, name);
    return n >= 0 && static_cast<size_t>(n) < kPathBuf;
}

bool path_exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// More than the interval has passed since `last` (always, when a test set it to zero).
bool interval_passed(time_t now, time_t last, VpIntervalId id) {
    long ms = vp_interval_ms(id);
    // The comparison is strict and time_t counts whole seconds: with ms = 30000, a difference of
    // 30 s is not enough and 31 s is.
    return ms <= 0 || static_cast<long long>(now - last) * 1000 > ms;
}

void die_out_of_memory() { std::abort(); }

int lock_tracer(tracer_handle_t *t) { return t ? pthread_mutex_lock(t->list_mutex) : -1; }
int unlock_tracer(tracer_handle_t *t) { return t ? pthread_mutex_unlock(t->list_mutex) : -1; }

// The caller holds the list mutex. Names that differ only in case share one entry, which keeps the
// spelling it was opened with.
trace_file_handle_t *find_trace_file(tracer_handle_t *t, const char *name) {
    for (trace_file_handle_t *e = t->trace_head; e; e = e->next)
        if (strcasecmp(e->filename, name) == 0) return e;
    return nullptr;
}

// Frees the entry and all it owns but does not unlink it, so the caller must take it out of the
// list first.
void close_trace_file(trace_file_handle_t *e) {
    if (e->fd) std::fclose(e->fd);
    std::free(e->filename);
    delete e->redactors;
    std::free(e);
}

// Opens a trace file owner-only: appending to what is there, or created empty.
std::FILE *open_private(const char *path, bool append) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = open(path, flags, kTraceFileMode);
    if (fd < 0) return nullptr;
    struct stat st;
    // The mode given to open() counts only for a new file and is reduced by the umask, so a file
    // that was already there is brought to 0600 here.
    if (fstat(fd, &st) == 0 && (st.st_mode & 07777) != kTraceFileMode) fchmod(fd, kTraceFileMode);
    // fdopen() with "w" does not truncate; O_TRUNC above has already done so.
    std::FILE *fp = fdopen(fd, append ? "a" : "w");
    if (!fp) {
        // close() may change errno, which the callers log.
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return fp;
}

// `mode` applies to the folder itself; missing parents are made 0755.
int create_directory(const char *name, mode_t mode) {
    // Recursion climbs until a folder opens, then creates on the way back. With only "/a" present,
    // "/a/b/c" makes "/a/b" with 0755 and then "/a/b/c" with `mode`. A folder that exists keeps
    // its permissions.
    if (DIR *d = opendir(name)) {
        closedir(d);
        return 0;
    }
    if (const char *slash = std::strrchr(name, '/')) {
        size_t len = static_cast<size_t>(slash - name);
        if (len > kPathBuf - 1) {
            errno = E2BIG;
            return -1;
        }
        std::string parent(name, len);
        if (create_directory(parent.c_str(), kParentDirMode) != 0) return -1;
    }
    return mkdir(name, mode);
}

// Shared by the whole process, like the folder itself.
std::atomic<time_t> g_last_dir_check{0};

// Runs before each new entry is opened. Zero means no check has been made yet, so the first call
// does not wait for the interval.
void check_for_parent_tracedir(tracer_handle_t *t) {
    time_t now = std::time(nullptr);
    time_t last = g_last_dir_check.load();
    if (last != 0 && !interval_passed(now, last, VP_IV_TRACER_DIR_CHECK)) return;
    if (create_directory(t->parentdir, kTraceDirMode) != 0)
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to create tracing directory: %s, errno %d", t->parentdir,
                  errno);
    // Stored after a failure too, so a folder that cannot be made is tried and logged once per
    // interval, not for every file.
    g_last_dir_check.store(now);
}

// Links the entry before its file is opened. If opening fails, the entry stays with a null fd, and
// later chunks for that name are dropped without another open.
trace_file_handle_t *new_entry(tracer_handle_t *t, const char *name) {
    auto *e = static_cast<trace_file_handle_t *>(std::calloc(1, sizeof(trace_file_handle_t)));
    if (!e) die_out_of_memory();
    e->filename = strdup(name);
    if (!e->filename) die_out_of_memory();
    e->redactors = new trace_redactors_s;
    e->last_write_time = std::time(nullptr);
    e->next = t->trace_head;
    t->trace_head = e;
    t->names->names.insert(lower(name));
    return e;
}

trace_file_handle_t *create_trace_file(tracer_handle_t *t, const char *name) {
    trace_file_handle_t *e = new_entry(t, name);
    char path[kPathBuf];
    // A path that does not fit never reaches open(), so errno is set beforehand for the log; a
    // failing open() replaces it.
    errno = ENAMETOOLONG;
    e->fd = path_of(path, t->parentdir, name) ? open_private(path, false) : nullptr;
    if (!e->fd)
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to create trace file: %s, errno %d", path, errno);
    e->chars_written = 0;
    return e;
}

trace_file_handle_t *open_trace_file(tracer_handle_t *t, const char *name) {
    check_for_parent_tracedir(t);
    char path[kPathBuf];
    bool fits = path_of(path, t->parentdir, name);
    // Only a missing file takes the creating branch. A name that is too long falls through to the
    // append branch, where `fits` leaves fd null.
    if (fits && !path_exists(path)) return create_trace_file(t, name);
    trace_file_handle_t *e = new_entry(t, name);
    errno = ENAMETOOLONG;
    e->fd = fits ? open_private(path, true) : nullptr;
    if (!e->fd) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to append trace file: %s, errno %d", path, errno);
    } else {
        struct stat st;
        // Earlier content counts towards the limit: with a limit of 3000000, a file found at
        // 2999000 bytes is full after 1000 more.
        e->chars_written = fstat(fileno(e->fd), &st) == 0 ? st.st_size : 0;
    }
    return e;
}

// Never returns null, but the entry's fd may be null, so callers must test it.
trace_file_handle_t *get_trace_file_fd(tracer_handle_t *t, const char *name) {
    trace_file_handle_t *e = find_trace_file(t, name);
    if (!e) e = open_trace_file(t, name);
    e->last_write_time = std::time(nullptr);
    return e;
}

void remove_abandoned_trace_files(tracer_handle_t *t) {
    time_t now = std::time(nullptr);
    // Set before the folder is opened, so a folder that cannot be read is tried again only after
    // the interval.
    t->last_dir_cleanup_time = now;
    DIR *dir = opendir(t->parentdir);
    if (!dir) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "remove_abandoned_trace_files unable to find tracer parent directory:%s",
                  t->parentdir);
        return;
    }
    while (struct dirent *de = readdir(dir)) {
        if (de->d_name[0] == '.') continue;
        char path[kPathBuf];
        if (!path_of(path, t->parentdir, de->d_name)) continue;
        struct stat st;
        // lstat() looks at a link itself, which then fails the regular-file test below and is left
        // alone.
        if (lstat(path, &st) != 0) {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "RATF unable to stat trace file: %s, errno=%d", de->d_name, errno);
            continue;
        }
        // A file with an open entry stays whatever its age. Rolled files normally have no entry
        // and are judged by their modification time.
        if (find_trace_file(t, de->d_name)) continue;
        // Only trace files of this tracer go; anything else in the folder is left alone.
        if (!S_ISREG(st.st_mode) || !is_own_trace_file(t, de->d_name)) continue;
        if (static_cast<long long>(now - st.st_mtime) <= t->autoremove_stale_span) continue;
        if (unlink(path) != 0)
            log_debug(LOG_WARNING, __FILE__, __LINE__, "RATF unable to remove trace file:  %s, errno=%d", path, errno);
    }
    closedir(dir);
}

// "\n\n***Server*** client_port: [id]\n[time]\n" or the same with "***Client***".
int write_direction_header(std::FILE *out, const char *id, int from_server) {
    // Room for an id of 16 characters with its blank, brackets and null; a longer one is cut. The
    // id "51234" gives " [51234]".
    char idpart[20] = "";
    if (id) std::snprintf(idpart, sizeof idpart, " [%s]", id);
    time_t now = std::time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    char when[80];
    // When strftime() returns 0 the buffer's content is undefined, so it is made an empty string.
    if (std::strftime(when, sizeof when, "[%c]", &tmv) == 0) when[0] = '\0';
    int n = std::fprintf(out, "\n\n%s%s\n%s\n", from_server ? "***Server*** client_port:" : "***Client***", idpart,
                         when);
    // A failed write counts as zero, which keeps chars_written from going down.
    return n > 0 ? n : 0;
}

// The indenting of xml_fwrite, into a buffer.
void indent_xml(const char *buf, size_t len, std::string &out) {
    // Level and line state start anew with each call. "<a><b>x</b></a>" becomes "<a>", then "
    // <b>x</b>", then "</a>" on three lines: '<b' is indented by the level 1 that '<a' left, and
    // "</b>" follows text, so it stays on its line.
    out.clear();
    out.reserve(len + len / 4);
    long level = 0;
    bool added_lf = false;
    auto indent = [&](long n) {
        // The level falls below zero when a chunk closes elements opened in an earlier one; no
        // blanks are written then.
        if (n > 0) out.append(static_cast<size_t>(2 * n), ' ');
    };
    for (size_t i = 0; i < len; ++i) {
        // A run of bytes that no rule looks at is copied as it is.
        size_t j = i;
        while (j < len && buf[j] != '<' && buf[j] != '/' && buf[j] != '>') ++j;
        if (j > i) {
            out.append(buf + i, j - i);
            added_lf = false;
            i = j;
            if (i == len) break;
        }
        char c = buf[i];
        // At the last byte the next one is unknown and taken as null, so a final '<' counts as an
        // opening tag.
        char n = i + 1 < len ? buf[i + 1] : '\0';
        bool lf = false;
        if (c == '<' && n != '?' && n != '/') {
            indent(level);
            out += c;
            ++level;
        } else if (c == '<' && n == '/') {
            // The level drops before the indent, which puts a closing tag under its opening tag.
            // Only a tag that starts a line is indented.
            --level;
            if (added_lf) indent(level);
            out += c;
        } else if (c == '/' && n == '>') {
            --level;
            out += c;
        } else if (c == '>' && n == '<') {
            out += c;
            out += '\n';
            lf = true;
        } else {
            out += c;
        }
        added_lf = lf;
    }
}

// Writes one chunk (redacted, maybe indented); returns the bytes written.
size_t write_chunk(std::FILE *out, const char *buf, size_t len, trace_redactors_s &state, const char *id,
                   int from_server, bool as_xml) {
    std::string &clean = state.clean;
    clean.clear();
    clean.reserve(len + 16);
    // The redactor sees the raw bytes before any indenting, since it follows the stream from chunk
    // to chunk and must not meet inserted blanks or line breaks.
    state.of(id, from_server).feed(buf, len, clean);
    const std::string *text = &clean;
    if (as_xml) {
        indent_xml(clean.data(), clean.size(), state.pretty);
        text = &state.pretty;
    }
    size_t written = std::fwrite(text->data(), 1, text->size(), out);
    // Keep no more scratch than a usual chunk needs.
    if (clean.capacity() > (1u << 20)) std::string().swap(clean);
    if (state.pretty.capacity() > (1u << 20)) std::string().swap(state.pretty);
    return written;
}

// The null tracer's standard-output stream.
std::mutex g_stdout_mutex;
int g_stdout_is_server = 0;
// Made at the first chunk without a tracer and kept for the life of the process; g_stdout_mutex
// guards it and the direction.
trace_redactors_s *g_stdout_redactors = nullptr;

void trace_to_stdout(const char *id, int from_server, const char *buf, int len) {
    std::lock_guard<std::mutex> lock(g_stdout_mutex);
    if (!g_stdout_redactors) g_stdout_redactors = new trace_redactors_s;
    if (from_server != g_stdout_is_server) {
        g_stdout_is_server = from_server;
        write_direction_header(stdout, id, from_server);
    }
    write_chunk(stdout, buf, static_cast<size_t>(len), *g_stdout_redactors, id, from_server, false);
    std::fflush(stdout);
}

[[noreturn]] void init_failed(const char *message) {
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s", message);
    std::exit(1);
}

// The span fields are int: 3000000000 seconds become 2147483647 instead of wrapping to a negative
// span.
int clamp_to_int(int64_t v) {
    return v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : static_cast<int>(v));
}

}  // namespace

// calloc() leaves the list empty and both cleanup times at zero, so the first housekeeping call
// does both passes. The folder itself is made only when the first trace file is opened.
extern "C" tracer_handle_t *init_tracer(const char *tracedir, int64_t max_file_size, int max_rollover,
                                        int64_t close_stale_span, int64_t remove_stale_span, int formatxml) {
    if (!tracedir || std::strlen(tracedir) <= 1) init_failed("Parent tracedir not defined properly");
    auto *t = static_cast<tracer_handle_t *>(std::calloc(1, sizeof(tracer_handle_t)));
    if (!t) init_failed("Unable to malloc tracer handle");
    t->list_mutex = static_cast<pthread_mutex_t *>(std::malloc(sizeof(pthread_mutex_t)));
    if (!t->list_mutex) init_failed("Unable to allocate memory to tracer list mutex");
    if (pthread_mutex_init(t->list_mutex, nullptr) != 0) init_failed("Unable to initialize tracer handle mutex");
    t->parentdir = strdup(tracedir);
    if (!t->parentdir) init_failed("Unable to malloc tracer parentdir");
    t->autoclose_stale_span = clamp_to_int(close_stale_span);
    t->autoremove_stale_span = clamp_to_int(remove_stale_span);
    t->max_file_size = max_file_size;
    t->max_rollover = max_rollover;
    t->formatxml = formatxml;
    t->names = new trace_names_s;
    return t;
}

extern "C" void streamtracer(tracer_handle_t *tracer, const char *filename, const char *id, int from_server,
                             const char *buf, int len) {
    if (!buf || len < 0) return;
    // Made exactly 0 or 1 because it is compared with the stored direction; another non-zero value
    // would look like a change.
    from_server = from_server ? 1 : 0;
    if (!tracer) {
        trace_to_stdout(id, from_server, buf, len);
        return;
    }
    if (!filename) return;
    if (lock_tracer(tracer) != 0) return;

    trace_file_handle_t *e = find_trace_file(tracer, filename);
    // Tested before writing, so a file may pass the limit by its last chunk. The entry and its
    // redactors survive the rollover, and a secret cut by the change of file is still hidden.
    if (e && e->chars_written >= tracer->max_file_size) {
        if (e->fd) std::fclose(e->fd);
        e->fd = nullptr;
        char path[kPathBuf];
        if (path_of(path, tracer->parentdir, e->filename)) {  // the file's own spelling of the name
            rollover_log_file(path, tracer->max_rollover);
            // Opening truncates, so even when the shift failed or was refused the file starts
            // empty and matches the count set below.
            e->fd = open_private(path, false);
            if (!e->fd)
                log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to create trace file: %s, errno %d", path, errno);
        }
        e->chars_written = 0;
        e->last_write_time = std::time(nullptr);
    }

    e = get_trace_file_fd(tracer, filename);
    if (!e->fd) {
        unlock_tracer(tracer);
        return;
    }
    // A new entry starts at 0, so a file whose first chunk comes from the client gets no header
    // before it.
    if (from_server != e->cur_io_is_server) {
        e->cur_io_is_server = from_server;
        e->chars_written += write_direction_header(e->fd, id, from_server);
    }
    bool as_xml = len > 0 && buf[0] == '<' && tracer->formatxml;
    e->chars_written += static_cast<int64_t>(
        write_chunk(e->fd, buf, static_cast<size_t>(len), *e->redactors, id, from_server, as_xml));
    std::fflush(e->fd);
    unlock_tracer(tracer);
}

extern "C" void tracer_housekeeping(tracer_handle_t *tracer) {
    if (!tracer) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "Invalid tracer passed into housekeeping.");
        return;
    }
    if (lock_tracer(tracer) != 0) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "Unable to lock tracer");
        return;
    }
    time_t now = std::time(nullptr);
    if (interval_passed(now, tracer->last_fd_cleanup_time, VP_IV_TRACER_FD_CLEANUP)) {
        tracer->last_fd_cleanup_time = now;
        // `link` points at the pointer that leads to the entry, so the head and later entries are
        // unlinked alike. It advances only when the entry stays.
        for (trace_file_handle_t **link = &tracer->trace_head; *link;) {
            trace_file_handle_t *e = *link;
            if (static_cast<long long>(now - e->last_write_time) > tracer->autoclose_stale_span) {
                *link = e->next;
                close_trace_file(e);
            } else {
                link = &e->next;
            }
        }
    }
    // Comes after the closing pass, so a file closed just now can already be deleted if it is old
    // enough.
    if (interval_passed(now, tracer->last_dir_cleanup_time, VP_IV_TRACER_DIR_CLEANUP))
        remove_abandoned_trace_files(tracer);
    unlock_tracer(tracer);
}

extern "C" void close_tracer(tracer_handle_t *tracer) {
    if (!tracer) return;
    lock_tracer(tracer);
    while (trace_file_handle_t *e = tracer->trace_head) {
        tracer->trace_head = e->next;
        close_trace_file(e);
    }
    std::free(tracer->parentdir);
    delete tracer->names;
    // Destroying a locked mutex is undefined, so it is released first.
    unlock_tracer(tracer);
    pthread_mutex_destroy(tracer->list_mutex);
    std::free(tracer->list_mutex);
    std::free(tracer);
}

// Indents only: the bytes are not redacted here. Null or empty input writes nothing and returns 0.
extern "C" int xml_fwrite(const char *buf, int len, std::FILE *out) {
    if (!buf || len <= 0 || !out) return 0;
    std::string pretty;
    indent_xml(buf, static_cast<size_t>(len), pretty);
    return static_cast<int>(std::fwrite(pretty.data(), 1, pretty.size(), out));
}

extern "C" int rollover_log_file(const char *filename, int maxrolls) {
    if (!filename || maxrolls < 0 || maxrolls > kMaxRolls) return -2;
    if (maxrolls == 0) {
        if (unlink(filename) != 0) {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "Unable to remove log file %s, errno = %d", filename, errno);
            return -1;
        }
        return 0;
    }
    int result = 0;
    // Runs from the highest number down so that each file moves away before its name is needed.
    // With maxrolls 2, ".1" replaces ".2" and then the bare name becomes ".1".
    for (int n = maxrolls; n >= 1; --n) {
        std::string source = n - 1 == 0 ? std::string(filename) : filename + ("." + std::to_string(n - 1));
        std::string target = filename + ("." + std::to_string(n));
        // A gap in the numbers is skipped, and the target of the missing file stays as it is.
        if (!path_exists(source.c_str())) continue;
        unlink(target.c_str());
        if (std::rename(source.c_str(), target.c_str()) != 0) {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "Unable to rename file %s to %s, errno = %d", source.c_str(),
                      target.c_str(), errno);
            result = -1;
        }
    }
    return result;
}
