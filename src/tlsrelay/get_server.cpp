// The GET file server: files of the document folder, streamed in pieces.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "log.h"
#include "tlsrelay.h"

namespace {

// Answers GET requests from the document folder without holding a whole file in memory.
// extract_http_get_filename turns the request line into a path, https_get_handler opens it and
// appends the response head, and get_body_more then appends the content piece by piece, at most
// kPiece bytes per call. The get_body carries the open descriptor and the count of bytes still
// owed between those calls.
const size_t kPiece = 65536;
const char kNotFoundBody[] = "<HTML><BODY>Not Found<P></BODY></HTML>";

std::string response_head(bool found, uint64_t length) {
    return std::string(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
           "Cache-Control: no-cache\r\n"
           "Content-Type: application/octet-stream\r\n"
           "Server: Vexa Kelm HTTPS GW\r\n"
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// The real path of `path` when it lies inside the document folder, else "".
std::string resolve_inside(const std::string &path) {
    const char *dir = g_setup_input.http_get_doc_dir;
    char root[PATH_MAX], real[PATH_MAX];
    // realpath fails for a path that does not exist, so a missing file ends here as "". Resolving
    // both sides first means links and dot segments are gone before the comparison.
    if (!dir || !realpath(dir, root) || !realpath(path.c_str(), real)) return "";
    std::string r(root), p(real);
    // The closing slash keeps siblings out: with root "/srv/docs", the path "/srv/docs-old/a" must
    // not match. A root of "/" already ends in one.
    if (r != "/") r += "/";
    return p.compare(0, r.size(), r) == 0 && p.size() > r.size() ? p : "";
}

// A regular file inside the document folder, opened for reading; -1 otherwise. FIFOs and
// devices are opened without waiting and then refused, so no request can hang on one.
int open_regular(const std::string &path, uint64_t &size) {
    std::string real = resolve_inside(path);
    if (real.empty()) return -1;
    // The path is already resolved, so a link as its last component can only have appeared since;
    // O_NOFOLLOW makes the open fail then.
    int fd = open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // Checks the open descriptor, not the path, so type and size belong to the very file that will
    // be read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

}  // namespace

get_body::~get_body() {
    if (fd >= 0) close(fd);
}

int extract_http_get_filename(const std::string &request_line, std::string &get_filename) {
    size_t sp1 = request_line.find(' ');
    size_t start = sp1 == std::string::npos ? sp1 : request_line.find_first_not_of(' ', sp1);
    if (start == std::string::npos) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "extract_http_get_filename: Filename not present in the get request");
        return 0;
    }
    // For "GET /a.bin HTTP/1.1" start is 4 and the name is "/a.bin". Without a second space,
    // substr runs to the end of the line.
    std::string name = request_line.substr(start, request_line.find(' ', start) - start);
    // A bare "/" is replaced as well; the function still returns 1 and the substitute name goes
    // through the normal open.
    if (name.find("..") != std::string::npos || name.size() < 2) name = "IllegalFileName";
    get_filename = std::string(g_setup_input.http_get_doc_dir ? g_setup_input.http_get_doc_dir : "") + "/" + name;
    log_debug(LOG_FINER, __FILE__, __LINE__, "Get filename successfully parsed: %s", get_filename.c_str());
    return 1;
}

void https_get_handler(const std::string &get_filename, std::string &out, get_body &body) {
    // A body reused for another request gives up its earlier descriptor first.
    if (body.fd >= 0) close(body.fd);
    body.fd = -1;
    body.remaining = 0;
    uint64_t size = 0;
    int fd = open_regular(get_filename, size);
    if (fd < 0) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "Unable to open the http get file [%s]", get_filename.c_str());
        out += response_head(false, sizeof kNotFoundBody - 1) + kNotFoundBody;
        return;
    }
    out += response_head(true, size);
    body.fd = fd;
    body.remaining = size;
}

// True means more is to come. The last piece is appended and returns false, so out must be sent
// either way; after a failed read, remaining stays above 0. Needs max above 0, since a read of
// nothing counts as a failure.
bool get_body_more(get_body &body, std::string &out, size_t max) {
    if (body.fd < 0 || body.remaining == 0) return false;
    // For 100000 bytes and a large max, the calls ask for 65536 and then 34464.
    size_t want = static_cast<size_t>(std::min<uint64_t>(std::min(max, kPiece), body.remaining));
    size_t at = out.size();
    out.resize(at + want);
    ssize_t n;
    do {
        n = read(body.fd, &out[at], want);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        // The file shrank or failed under us: what was promised cannot be sent.
        out.resize(at);
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Reading the http get file failed, %llu bytes short",
                  static_cast<unsigned long long>(body.remaining));
        close(body.fd);
        body.fd = -1;
        return false;
    }
    // A read may return less than asked; the unused tail is cut off and the rest is left for the
    // next call.
    out.resize(at + static_cast<size_t>(n));
    body.remaining -= static_cast<uint64_t>(n);
    if (body.remaining == 0) {
        close(body.fd);
        body.fd = -1;
        return false;
    }
    return true;
}
