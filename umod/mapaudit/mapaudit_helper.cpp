// mapaudit's logging and process set-up (mapaudit_helper.h).
#include "mapaudit_helper.h"

#include <errno.h>
#include <sched.h>
#include <stdarg.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "mapaudit_env.h"

// Keeps the run's logs as files in a private directory and, when the run ends or stops, writes
// them to standard output as one text. Worker logs hang off a parent log through marker lines.
// dump_logs closes the main log, and Dumper then follows those lines, printing each chained file
// where its line stands and deleting what it has read. log_file_mtx guards which FILE is the main
// log, and log_fd_mtx guards the count of open logs. The last functions set the process's limits,
// nice value and CPU mask.
FILE *log_fp;
qor_mutex_t log_file_mtx = {PTHREAD_MUTEX_INITIALIZER};
// Ends in '/', so a name can be appended directly and a prefix match stops at a component
// boundary. Empty until setup_mapaudit_logger has run.
char mapaudit_log_dir[MA_PATH_LEN];
char main_logfile[MA_PATH_LEN];
char log_file_tag[200];
// Logs open or about to be opened, changed only under log_fd_mtx. A slot is taken before fopen and
// given back after fclose or a failed open.
int32_t log_fd_usage;
qor_mutex_t log_fd_mtx = {PTHREAD_MUTEX_INITIALIZER};
qor_cv_t log_fd_cv = {PTHREAD_COND_INITIALIZER};
// log_err measures the run's elapsed time from here; while it is still zero, that time counts from
// the epoch.
struct timeval tv_mapaudit_start;

namespace {

// open_chained_log writes this text by way of log_file_tag and get_file_name_tag looks for it, so
// both must stay the same or chained logs are neither printed nor deleted.
const char kChainMarker[] = "DUMP_LOG_FILE::";
const char kMainLogName[] = "log_mapaudit_main";

// The main log once closed: a writer that still holds it goes to standard output.
FILE *g_closed_main;

// Picks the stream by comparing the target with the current and the closed main log, so a caller
// may go on passing a main log pointer it fetched before dump_logs ran.
void vwrite(FILE *target, const char *fmt, va_list ap)
{
    // Tested before the comparison with log_fp, which is itself null once the logs are dumped and
    // would otherwise match a null target.
    if (target == nullptr) {
        vfprintf(stdout, fmt, ap);
        return;
    }
    // Held through a write to the main log, so that dump_logs, which needs this mutex to take
    // log_fp away, cannot close the file in mid-write.
    qor_mutex_enter(&log_file_mtx);
    if (target == log_fp) {
        vfprintf(target, fmt, ap);
        qor_mutex_exit(&log_file_mtx);
        return;
    }
    bool closed_main = target == g_closed_main;
    qor_mutex_exit(&log_file_mtx);
    // Chained logs are written outside the mutex, so a long write to one does not hold up writers
    // of the others.
    vfprintf(closed_main ? stdout : target, fmt, ap);
}

void write_unconditional(FILE *target, const char *fmt, ...) QOR_PRINTF(2, 3);
void write_unconditional(FILE *target, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vwrite(target, fmt, ap);
    va_end(ap);
}

} // namespace

void log_info(int level, FILE *target, const char *fmt, ...)
{
    // Lower levels matter more: a message of level -1 still appears at loglevel 0 or -1 and is
    // dropped at -2.
    if (level > loglevel)
        return;
    va_list ap;
    va_start(ap, fmt);
    vwrite(target, fmt, ap);
    va_end(ap);
}

void log_err(int code, const char *fmt, ...)
{
    // The logs go out first so that the error and the ending time stand last in the output, after
    // the findings that led to them.
    dump_logs();
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stdout, fmt, ap);
    va_end(ap);
    if (code != 0)
        fprintf(stdout, "Mapaudit exit code reported to PM: %d\n", code);
    get_mapaudit_time_stamp(&tv_mapaudit_start, 1, nullptr, "\n\nmapaudit: ending at time");
    fflush(stdout);
}

void log_err_exit(int code, const char *fmt, ...)
{
    // Held for good: when workers stop at once, the first reports and ends the process while the
    // others wait here.
    static qor_mutex_t stop_mtx = {PTHREAD_MUTEX_INITIALIZER};
    // A stop inside the stop report (an assertion while the logs are dumped) ends at once.
    static thread_local bool stopping = false;
    // Formatted before any lock is taken or log dumped, so the recursive case below has its text
    // ready. Text beyond 4095 characters is cut off.
    char msg[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    // Must come before stop_mtx is entered: this thread already holds it in the recursive case and
    // would wait for itself.
    if (stopping) {
        fputs(msg, stdout);
        fflush(nullptr);
        _exit(code);
    }
    stopping = true;
    qor_mutex_enter(&stop_mtx);
    // Passed through "%s" because the finished text may contain percent signs.
    log_err(code, "%s", msg);
    // _exit does not flush stdio buffers, so whatever is still buffered has to be written here.
    fflush(nullptr);
    // Workers may still be running: no static destructors under their feet.
    _exit(code);
}

void log_version(void)
{
    fprintf(stdout, "Mapaudit version %s compiled on %s at %s.\n\n", mapaudit_version_string(), mapaudit_build_date(),
            mapaudit_build_time());
}

// Mode 2 starts a measurement by storing the current time in tv; any other mode reads tv and adds
// the time elapsed since. The optional prefix is written whatever the loglevel, while the stamp
// itself is a level -1 message.
void get_mapaudit_time_stamp(struct timeval *tv, int mode, FILE *target, const char *fmt, ...)
{
    if (fmt != nullptr) {
        va_list ap;
        va_start(ap, fmt);
        vwrite(target, fmt, ap);
        va_end(ap);
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm tm;
    localtime_r(&now.tv_sec, &tm);
    if (mode == 2) {
        *tv = now;
        log_info(-1, target, " %02d/%02d/%04d %02d:%02d:%02d\n", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                 tm.tm_hour, tm.tm_min, tm.tm_sec);
        return;
    }
    long sec = static_cast<long>(now.tv_sec - tv->tv_sec);
    long usec = static_cast<long>(now.tv_usec - tv->tv_usec);
    // Borrows a second when the microseconds run negative: from 10.900000 to 12.100000 the
    // differences are 2 and -800000, which become 1 and 200000, printed as 1.200.
    if (usec < 0) {
        sec--;
        usec += 1000000;
    }
    log_info(-1, target, " %02d/%02d/%04d %02d:%02d:%02d, elapsed time %ld.%03ld sec.\n", tm.tm_mon + 1, tm.tm_mday,
             tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, sec, usec / 1000);
}

// Returns 0 with log_fp open, or 1 with log_fp null, in which case messages sent to it go to
// standard output. A directory that cannot be made ends the process.
int setup_mapaudit_logger(void)
{
    std::string run = vvlstcnt == 0 ? "allVVs" : vvlstcnt == 1 ? std::string(vvlist[0]) : "multipleVVs";
    // The name becomes part of a path that a root process creates: it stays one component.
    std::replace(run.begin(), run.end(), '/', '_');
    std::string base = mapaudit_path(MA_PATH_LOG_DIR);
    // The name is accurate to the second, so a run that finds it taken sleeps and builds a new
    // name from the new time.
    for (;;) {
        time_t now = time(nullptr);
        struct tm tm;
        localtime_r(&now, &tm);
        int n = snprintf(mapaudit_log_dir, sizeof mapaudit_log_dir, "%s.log_mapaudit.%s.%02d_%02d_%4d.%02d-%02d-%02d/",
                         base.c_str(), run.c_str(), tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, tm.tm_hour,
                         tm.tm_min, tm.tm_sec);
        // The error reported when the length test below fails and mkdir is never tried.
        int err = ENAMETOOLONG;
        // Leaves room for the main log's name and its terminator: sizeof kMainLogName is 18, so
        // the directory path must be shorter than MA_PATH_LEN - 18.
        if (n > 0 && static_cast<size_t>(n) + sizeof kMainLogName < sizeof mapaudit_log_dir) {
            // Only this process reads its logs: findings and volume names stay private.
            if (mkdir(mapaudit_log_dir, 0700) == 0)
                break;
            err = errno;
            if (err == EEXIST) {
                mapaudit_sleep(MA_LOGDIR_RETRY_SECS);
                continue;
            }
        }
        log_err_exit(MA_EXIT_IO, "Error opening directory '%s', errno is %d. : %s\n.", mapaudit_log_dir, err,
                     strerror(err));
    }
    qor_strncpy(main_logfile, (std::string(mapaudit_log_dir) + kMainLogName).c_str(), sizeof main_logfile);
    snprintf(log_file_tag, sizeof log_file_tag, "%s", kChainMarker);
    FILE *fp = open_logfile(main_logfile, "a");
    qor_mutex_enter(&log_file_mtx);
    // Changed together with log_fp under the mutex. fopen may reuse an old FILE address, and a log
    // that got it would be taken for the closed main log and sent to standard output.
    g_closed_main = nullptr;
    log_fp = fp;
    qor_mutex_exit(&log_file_mtx);
    return fp != nullptr ? 0 : 1;
}

// Waits while MA_MAX_OPEN_LOGS logs are open, so a caller that holds some open itself may be
// waiting for its own slots. Returns null, with the error logged, when fopen fails.
FILE *open_logfile(const char *path, const char *mode)
{
    qor_mutex_enter(&log_fd_mtx);
    while (log_fd_usage >= MA_MAX_OPEN_LOGS)
        qor_cv_wait(&log_fd_cv, &log_fd_mtx);
    // The slot is reserved before the lock is released; counting only after fopen would let
    // several threads pass the limit together.
    int32_t before = log_fd_usage++;
    qor_mutex_exit(&log_fd_mtx);
    // Tested after the lock is released, since a stop dumps the logs and that takes log_fd_mtx
    // again.
    MA_ASSERT_AS(before >= 0, "log_fd_usage >= 0");
    // Close on exec: the listings a failed device open runs must not inherit the logs.
    std::string m = std::string(mode) + "e";
    FILE *fp = fopen(path, m.c_str());
    if (fp == nullptr) {
        int err = errno;
        log_info(0, nullptr, "Error opening file '%s', errno is %d: %s.\n", path, err, strerror(err));
        // A failed open gives its slot back and wakes one waiter, or the limit would shrink with
        // each failure.
        qor_mutex_enter(&log_fd_mtx);
        before = log_fd_usage--;
        qor_cv_signal(&log_fd_cv);
        qor_mutex_exit(&log_fd_mtx);
        MA_ASSERT_AS(before > 0, "log_fd_usage > 0");
    }
    return fp;
}

// Returns 0 on success or for a null fp, and 1 when fclose fails, which is also where a failed
// write of buffered text can show up.
int close_logfile(FILE *fp, const char *path)
{
    if (fp == nullptr)
        return 0;
    int rc = fclose(fp);
    int err = errno;
    // The slot is returned even after a failed fclose, because the stream is gone either way.
    qor_mutex_enter(&log_fd_mtx);
    int32_t before = log_fd_usage--;
    qor_cv_signal(&log_fd_cv);
    qor_mutex_exit(&log_fd_mtx);
    MA_ASSERT_AS(before > 0, "log_fd_usage > 0");
    if (rc != 0) {
        log_info(0, nullptr, "Error closing file '%s', errno is %d : %s.\n", path, err, strerror(err));
        return 1;
    }
    return 0;
}

// path_out must hold MA_PATH_LEN bytes and is what close_logfile needs later for its messages. The
// place of the chain line in the parent decides where the child's text appears in the final
// output.
FILE *open_chained_log(FILE *parent, const char *name, char *path_out)
{
    // get_file_name_tag accepts only direct entries of the run's directory, so a name with a slash
    // would never be followed.
    MA_ASSERT(strchr(name, '/') == nullptr);
    snprintf(path_out, MA_PATH_LEN, "%s%s", mapaudit_log_dir, name);
    FILE *fp = open_logfile(path_out, "w");
    // The chain line is the dump's structure, not output: written whatever the level, so that
    // the chained file is always written out and deleted.
    if (fp != nullptr)
        write_unconditional(parent, "%s%s\n", log_file_tag, path_out);
    return fp;
}

// Returns 1 and the path in name (MA_PATH_LEN bytes) for a chain line, else 2. With the directory
// "/x/d/", "DUMP_LOG_FILE::/x/d/a" yields "/x/d/a", while a path of "/x/d/a/b" or just "/x/d/"
// gives 2.
int get_file_name_tag(const char *line, char *name)
{
    size_t tag = strlen(kChainMarker);
    if (strncmp(line, kChainMarker, tag) != 0)
        return 2;
    const char *path = line + tag;
    size_t len = strlen(path);
    if (len > 0 && path[len - 1] == '\n')
        len--;
    size_t dlen = strlen(mapaudit_log_dir);
    // An empty directory name would be a prefix of every path, so nothing matches before the
    // logger is set up.
    if (dlen == 0 || len <= dlen || len >= MA_PATH_LEN || strncmp(path, mapaudit_log_dir, dlen) != 0)
        return 2;
    // One file of the run's directory: nothing above it, nothing below.
    std::string leaf(path + dlen, len - dlen);
    if (leaf.find('/') != std::string::npos || leaf == "." || leaf == "..")
        return 2;
    memcpy(name, path, len);
    name[len] = '\0';
    return 1;
}

namespace {

// Writes a log out, and its chained logs where their lines stand, without ever holding more than
// one of them open: at a chain line the parent is closed, its offset kept, and read on from there
// once the chained file is done. Text goes out in the pieces it was read in, never line by line.
class Dumper {
public:
    explicit Dumper(bool out) : out_(out), buf_(kChunk) {}

    // An explicit stack replaces recursion: each step works on the top file until it ends or
    // chains another. Returns 0 only if the whole tree was read, closed and deleted without error.
    int run(const char *path)
    {
        seen_.insert(path);
        stack_.push_back(Frame{path});
        while (!stack_.empty())
            step();
        return result_;
    }

private:
    static const size_t kChunk = 256 * 1024;

    // One log being written out. offset is where reading resumes after a chained file, and result
    // gathers the failures of the files chained from it.
    struct Frame {
        std::string path;
        off_t offset = 0;
        bool started = false;
        int result = 0;
    };

    enum class Scan { kEnd, kChain, kReadError };

    // Closes the top frame and passes its failure on to the parent, so one bad file shows in the
    // final result. References to the frame are invalid afterwards.
    void finish(int result)
    {
        stack_.pop_back();
        if (stack_.empty())
            result_ = result;
        else
            stack_.back().result |= result;
    }

    void remove_file(const std::string &path, int *result)
    {
        if (unlink(path.c_str()) != 0) {
            int err = errno;
            log_info(0, nullptr, "Cannot delete file '%s', errno is %d : %s.\n", path.c_str(), err, strerror(err));
            *result = 1;
        }
    }

    void step()
    {
        Frame &f = stack_.back();
        if (!f.started) {
            f.started = true;
            struct stat64 st;
            if (stat64(f.path.c_str(), &st) != 0) {
                int err = errno;
                log_info(0, nullptr, "Cannot stat64 file '%s', errno is %d: %s.\n", f.path.c_str(), err,
                         strerror(err));
                int result = 1;
                // Deleting a missing file loses nothing; any other file that cannot be read stays.
                if (err == ENOENT)
                    remove_file(f.path, &result);
                finish(result);
                return;
            }
        }
        // Opened anew for every stretch between chain lines, which is what keeps a deep chain down
        // to a single slot.
        FILE *fp = open_logfile(f.path.c_str(), "r");
        if (fp == nullptr) {
            finish(1);
            return;
        }
        if (f.offset != 0 && fseeko(fp, f.offset, SEEK_SET) != 0) {
            close_logfile(fp, f.path.c_str());
            finish(1);
            return;
        }
        std::string child;
        Scan s = scan(fp, f.offset, &child);
        int closed = close_logfile(fp, f.path.c_str());
        if (s == Scan::kChain) {
            // f.offset now points past the chain line.
            seen_.insert(child);
            // push_back may move the frames, so f must not be used after this.
            stack_.push_back(Frame{child});
            return;
        }
        int result = f.result | closed;
        if (s == Scan::kReadError) {
            int err = errno;
            log_info(0, nullptr, "Cannot read file '%s', errno is %d : %s.\n", f.path.c_str(), err, strerror(err));
            finish(1);
            return;
        }
        std::string path = f.path;
        // Deleted even when a file chained from it failed, since this file's own text has been
        // written out; the failure stays in result.
        remove_file(path, &result);
        finish(result);
    }

    // With out_ false the files are still scanned, followed and deleted, but nothing is printed.
    void emit(const char *p, size_t n)
    {
        if (out_ && n > 0)
            fwrite(p, 1, n, stdout);
    }

    // A whole line beginning with the marker: true (with the path) when it chains a file of the
    // run's directory that has not been written out yet.
    bool chains(const char *line, size_t len, std::string *child)
    {
        std::string text(line, len);
        char name[MA_PATH_LEN];
        // The check against seen_ prints a repeated chain line as plain text and stops a file that
        // names itself or an ancestor from looping.
        if (get_file_name_tag(text.c_str(), name) != 1 || seen_.count(name) != 0)
            return false;
        *child = name;
        return true;
    }

    // Reads from the file's position to its end or to the next chain line. *offset follows the
    // bytes consumed.
    Scan scan(FILE *fp, off_t &offset, std::string *child)
    {
        // The offset is counted by hand because fread has usually read past the chain line; the
        // rest of the buffer is dropped and read again when the file is resumed.
        const size_t tag = strlen(kChainMarker);
        std::string pending; // the head of a line that may be a chain line, read so far
        bool at_line_start = true;
        char *data = buf_.data();
        for (;;) {
            size_t n = fread(data, 1, kChunk, fp);
            if (n == 0) {
                if (ferror(fp))
                    return Scan::kReadError;
                // The last line may lack a newline and still name a chained file.
                if (!pending.empty() && chains(pending.data(), pending.size(), child)) {
                    offset += static_cast<off_t>(pending.size());
                    return Scan::kChain;
                }
                emit(pending.data(), pending.size());
                return Scan::kEnd;
            }
            size_t i = 0;
            // Bytes from span up to i are passed but neither printed nor counted in offset yet, so
            // runs of ordinary lines go out in one write.
            size_t span = 0; // start of the text not written yet
            while (i < n) {
                if (!pending.empty()) {
                    // Completes a marker split between two reads: with "DUMP_LO" pending and
                    // "G_FILE::" next, pending grows to the full 15 characters. If "GX" follows
                    // instead, it stops at "DUMP_LOG" and the text is released below.
                    while (pending.size() < tag && i < n && data[i] == kChainMarker[pending.size()])
                        pending.push_back(data[i++]);
                    if (pending.size() < tag && i < n) {
                        // Not the marker after all: ordinary text.
                        emit(pending.data(), pending.size());
                        offset += static_cast<off_t>(pending.size());
                        pending.clear();
                        at_line_start = false;
                        span = i;
                        continue;
                    }
                    if (pending.size() < tag) {
                        // Setting span to n keeps the write after the loop from printing bytes
                        // that are already in pending.
                        span = n;
                        break;
                    }
                    const char *nl = static_cast<const char *>(memchr(data + i, '\n', n - i));
                    if (nl == nullptr) {
                        pending.append(data + i, n - i);
                        i = n;
                        span = n;
                        break;
                    }
                    pending.append(data + i, static_cast<size_t>(nl - (data + i)) + 1);
                    i = static_cast<size_t>(nl - data) + 1;
                    // Counted before the test because the line is used up either way, as a chain
                    // or as printed text.
                    offset += static_cast<off_t>(pending.size());
                    if (chains(pending.data(), pending.size(), child))
                        return Scan::kChain;
                    emit(pending.data(), pending.size());
                    pending.clear();
                    at_line_start = true;
                    span = i;
                    continue;
                }
                if (at_line_start && data[i] == kChainMarker[0]) {
                    // Near the end of the buffer only part of the marker can be compared: a final
                    // "DUM" matches with k = 3 and is held until the next read decides.
                    size_t k = std::min(n - i, tag);
                    if (memcmp(data + i, kChainMarker, k) == 0) {
                        const char *nl = k < tag ? nullptr : static_cast<const char *>(memchr(data + i, '\n', n - i));
                        if (nl == nullptr) {
                            // The line goes on in the next piece.
                            emit(data + span, i - span);
                            offset += static_cast<off_t>(i - span);
                            pending.assign(data + i, n - i);
                            i = n;
                            span = n;
                            break;
                        }
                        size_t end = static_cast<size_t>(nl - data) + 1;
                        if (chains(data + i, end - i, child)) {
                            emit(data + span, i - span);
                            // Skips the chain line as well as the text before it: with span 0, i
                            // 100 and end 140, 100 bytes are printed and the offset moves by 140.
                            offset += static_cast<off_t>(end - span);
                            return Scan::kChain;
                        }
                        // A marker line that chains nothing stays in the span and is printed with
                        // its neighbours.
                        i = end;
                        continue;
                    }
                }
                const char *nl = static_cast<const char *>(memchr(data + i, '\n', n - i));
                if (nl == nullptr) {
                    i = n;
                    // The next read begins in mid-line, so a marker at its start must not count. A
                    // buffer that ends exactly on a newline leaves the flag true.
                    at_line_start = false;
                    break;
                }
                i = static_cast<size_t>(nl - data) + 1;
                at_line_start = true;
            }
            emit(data + span, n - span);
            offset += static_cast<off_t>(n - span);
        }
    }

    bool out_;
    // One buffer serves all frames, as only the top file is ever being scanned.
    std::vector<char> buf_;
    std::set<std::string> seen_;
    std::vector<Frame> stack_;
    int result_ = 0;
};

} // namespace

int dump_2_console(const char *path)
{
    int rc = Dumper(loglevel >= -1).run(path);
    fflush(stdout);
    return rc;
}

void dump_logs(void)
{
    // Once log_fp is null under the lock no writer reaches the file, so it is closed outside the
    // lock (a report of the close may then log).
    qor_mutex_enter(&log_file_mtx);
    FILE *fp = log_fp;
    // A later call finds log_fp null and must keep the earlier pointer, which late writers may
    // still hold.
    g_closed_main = fp != nullptr ? fp : g_closed_main;
    log_fp = nullptr;
    qor_mutex_exit(&log_file_mtx);
    if (fp == nullptr)
        return;
    // Closing first puts buffered text on disk and frees a slot for the reader. After any failure
    // the directory is left in place with the logs that remain.
    if (close_logfile(fp, main_logfile) != 0 || dump_2_console(main_logfile) != 0)
        return;
    if (rmdir(mapaudit_log_dir) != 0) {
        int err = errno;
        log_info(0, nullptr, "Cannot delete directory '%s', errno is %d : %s.\n", mapaudit_log_dir, err,
                 strerror(err));
    }
}

namespace {

// EPERM, or EACCES from setpriority raising the priority: the run goes on with what it has.
void setup_failed(const char *fmt)
{
    // Reads errno from the call that just failed, so callers come here directly. It returns only
    // for a lack of permission, and the caller then skips the rest of its set-up.
    int err = errno;
    if (err == EPERM || err == EACCES)
        return;
    log_err_exit(MA_EXIT_RESOURCE, fmt, err, strerror(err));
}

} // namespace

// Sets soft and hard limits alike. Raising a hard limit takes privilege, and unlike in the two
// calls at the end, a refusal here ends the process.
void setup_resource_usage(void)
{
    struct Limit {
        int resource;
        const char *name;
        rlim_t value;
    };
    const Limit kLimits[] = {
        {RLIMIT_AS, "RLIMIT_AS", RLIM_INFINITY},
        {RLIMIT_CORE, "RLIMIT_CORE", RLIM_INFINITY},
        {RLIMIT_DATA, "RLIMIT_DATA", RLIM_INFINITY},
        {RLIMIT_FSIZE, "RLIMIT_FSIZE", RLIM_INFINITY},
        {RLIMIT_NOFILE, "RLIMIT_NOFILE", 8193},
    };
    for (const Limit &l : kLimits) {
        struct rlimit rl = {l.value, l.value};
        if (setrlimit(l.resource, &rl) != 0) {
            int err = errno;
            log_err_exit(MA_EXIT_RESOURCE, "Error setting %s, errno %d: %s\n", l.name, err, strerror(err));
        }
    }
    mapaudit_priority();
    mapaudit_cpu_affinity();
}

void mapaudit_priority(void)
{
    // -1 is a valid nice value, so only errno, cleared beforehand, tells an error from a result.
    errno = 0;
    int prio = getpriority(PRIO_PROCESS, 0);
    if (prio == -1 && errno != 0)
        return setup_failed("Error getpriority, errno %d: %s\n");
    int policy = sched_getscheduler(0);
    if (policy < 0)
        return setup_failed("Error sched_getscheduler, errno %d: %s\n");
    int lo = sched_get_priority_min(policy);
    if (lo < 0)
        return setup_failed("Error sched_get_priority_min, errno %d: %s\n");
    int hi = sched_get_priority_max(policy);
    if (hi < 0)
        return setup_failed("Error sched_get_priority_max, errno %d: %s\n");
    log_info(6, log_fp, "mapaudit_priority: min_priority %d max_priority %d priority %d policy %d\n", lo, hi, prio,
             policy);
    // Space estimates and defragmentation yield to other work at 15 and win over pst_pfrec, which
    // asks for -15; lowering the value below the current one usually needs privilege.
    int nice = (sasdspace || l2defrag) ? 15 : pst_pfrec ? -15 : 0;
    if (setpriority(PRIO_PROCESS, 0, nice) != 0)
        return setup_failed("Error setpriority, errno %d: %s\n");
}

// Replaces the CPU mask according to the kind of run. On Linux new threads inherit their creator's
// mask, so threads started before this call keep the old one.
void mapaudit_cpu_affinity(void)
{
    long ncpu = sysconf(_SC_NPROCESSORS_CONF);
    if (ncpu < 1)
        ncpu = 1;
    // Sized at run time because a plain cpu_set_t covers only 1024 CPUs; the _S macros must then
    // be given this size.
    cpu_set_t *set = CPU_ALLOC(ncpu);
    if (set == nullptr)
        return setup_failed("Error CPU_ALLOC, errno %d: %s\n");
    size_t size = CPU_ALLOC_SIZE(ncpu);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) != 0) {
        CPU_FREE(set);
        return setup_failed("Error sched_getaffinity, errno %d: %s\n");
    }
    uint32_t mask = 0;
    for (long i = 0; i < ncpu; i++) {
        // The old mask, kept only for the log line and folded into 32 bits: CPU 33 shows as bit 1,
        // the same as CPU 1.
        if (CPU_ISSET_S(i, size, set))
            mask |= 1u << (i % 32);
    }
    CPU_ZERO_S(size, set);
    if (sasdspace) {
        CPU_SET_S(0, size, set);
    } else if (l2defrag) {
        CPU_SET_S(ncpu > 1 ? 1 : 0, size, set);
    } else if (pst_pfrec) {
        for (long i = 0; i < ncpu; i++)
            CPU_SET_S(i, size, set);
    } else {
        // A normal run is pinned to CPU 3, or to the last one on a smaller machine: with 2 CPUs
        // that is CPU 1.
        CPU_SET_S(ncpu > 3 ? 3 : ncpu - 1, size, set);
    }
    log_info(6, log_fp, "mapaudit_cpu_affinity: cpu_mask 0x%x CPU_COUNT %d\n", mask, CPU_COUNT_S(size, set));
    int rc = sched_setaffinity(0, size, set);
    CPU_FREE(set);
    if (rc != 0)
        return setup_failed("Error sched_setaffinity, errno %d: %s\n");
}
