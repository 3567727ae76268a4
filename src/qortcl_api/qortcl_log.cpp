/*
 * Appends log lines whose level is enabled to a size-limited file and copies them to standard
 * output. Both entry points pass such a line to write_line, which formats it, takes the mutex, has
 * checksize_or_createlog make the file ready and then writes. The mutex guards the file handle and
 * its byte count, so checksize_or_createlog must be called with it held.
 */
#include "qortcl_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"
#include "vasa_paths.h"
#include "vp_format.h"

namespace {

const long long kMaxLogSize = 1048576;

std::FILE *qor_log_fp = nullptr;
long long qor_file_size = 0;
pthread_mutex_t qor_fp_mutex = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> once{false};

// Reports whether the log file is open: opens it when missing (counting what it already holds),
// deletes and restarts it past the size limit. A failed open is silent; the next line retries.
bool checksize_or_createlog(bool init) {
    const char *path = vp_path(VP_PATH_QOR_API_LOG_FILE);
    struct stat st;
    // The path is looked up again for every line, so a log removed from outside is noticed;
    // writing on through the old handle would fill a file that no longer has a name.
    if (stat(path, &st) != 0) {
        if (qor_log_fp) std::fclose(qor_log_fp);
        qor_log_fp = nullptr;
        qor_file_size = 0;
    } else if (init) {
        if (qor_log_fp) std::fclose(qor_log_fp);
        qor_log_fp = nullptr;
        qor_file_size = st.st_size;
    } else if (qor_log_fp && qor_file_size <= kMaxLogSize) {
        return true;
    }
    // The test comes before the write, so one line can pass the limit: at 1048500 bytes a line of
    // 200 still goes in, and at 1048700 the next call starts again from 0.
    if (qor_file_size > kMaxLogSize) {
        if (qor_log_fp) std::fclose(qor_log_fp);
        qor_log_fp = nullptr;
        unlink(path);
        qor_file_size = 0;
    }
    if (!qor_log_fp) qor_log_fp = std::fopen(path, "a");
    return qor_log_fp != nullptr;
}

bool init_log() {
    pthread_mutex_lock(&qor_fp_mutex);
    bool ok = qor_log_fp != nullptr || checksize_or_createlog(true);
    pthread_mutex_unlock(&qor_fp_mutex);
    return ok;
}

void qor_log() {}

void write_line(const char *filename, int line, const char *fmt, va_list ap) {
    time_t now = std::time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    char stamp[80];
    size_t n = std::strftime(stamp, 79, "[%c]", &tmv);
    // strftime returns 0 when the text does not fit and leaves the buffer undefined; this makes
    // the stamp empty then.
    stamp[n] = '\0';
    if (!filename) filename = "";

    // Commands and replies can be tens of megabytes: a line is bounded, its full size noted.
    VpFormatted msg(fmt, ap, true);
    const char *text = msg.text();
    int len = static_cast<int>(msg.size());

    pthread_mutex_lock(&qor_fp_mutex);
    if (checksize_or_createlog(false)) {
        int n1 = std::fprintf(qor_log_fp, "[TT]%s %s:%d: ", stamp, filename, line);
        size_t n2 = std::fwrite(text, 1, static_cast<size_t>(len), qor_log_fp);
        int n3 = std::fputc('\n', qor_log_fp) == EOF ? 0 : 1;
        qor_file_size += (n1 > 0 ? n1 : 0) + static_cast<long long>(n2) + n3;
        std::fflush(qor_log_fp);
    }
    pthread_mutex_unlock(&qor_fp_mutex);
    // This copy is printed even when the log file could not be opened.
    std::printf("[TT]%s %s:%d: %.*s\n", stamp, filename, line, len, text);
}

}  // namespace

extern "C" void tlog_debug(int level, const char *filename, int line, const char *fmt, ...) {
    // The flag is set only after a successful open, so a failed one drops this message and the
    // next call tries again.
    if (!once) {
        if (!init_log()) return;
        once = true;
    }
    if (!log_enabled(level)) return;
    va_list ap;
    va_start(ap, fmt);
    write_line(filename, line, fmt, ap);
    va_end(ap);
}

extern "C" void tlog_event(int level, const char *filename, int line, const char *fmt, ...) {
    if (!log_enabled(level)) return;
    va_list ap;
    va_start(ap, fmt);
    write_line(filename, line, fmt, ap);
    va_end(ap);
    qor_log();
}
