// One connection to the array's command-line server: TLS, login, reply framing, busy retries.
#include "qortcl/qortcl.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "config.h"
#include "parser/brace_scan.h"
#include "qortcl/qortcl_shared.h"
#include "qortcl/reply_frame.h"
#include "qortcl_log.h"
#include "vasa_paths.h"
#include "vasa_timing.h"
#include "vasa_util.h"

std::atomic<int> Qortcl::gSSLReadTimeOutSec{0};
std::atomic<long long> Qortcl::gMaxReplyBytes{0};
std::atomic<int> Qortcl::gCommandTimeOutSec{0};

namespace {

const int kDefaultReadTimeoutSecs = 90;
const long long kDefaultMaxReplyBytes = 64LL * 1024 * 1024;
const int kDefaultCommandTimeoutSecs = 300;
// Counts busy repeats as well as the first send; a re-login and its second write happen within one
// of these rounds.
const int kMaxSends = 14;
const size_t kLoginLineMax = 1024;
const size_t kReadChunk = 4096;

// Successful logins of this process; the number sent in the login line.
std::atomic<int> totalconn{0};

// A positive whole number no larger than `max`; -1 when the key has no value, `fallback` when
// the value is empty, not a number or out of range (never "no limit").
long long positive_setting(unsigned key, long long fallback, long long max) {
    const char *value = get_config(key);
    if (!value) return -1;
    char *end = nullptr;
    long long n = std::strtoll(value, &end, 10);
    while (end && (*end == ' ' || *end == '\t' || *end == '\r')) ++end;
    // The whole value must be the number: "90 " gives 90, while "90s" and "0" give the fallback.
    // An overflowing number is clamped by strtoll to the largest long long and so fails the test
    // against max.
    if (end == value || (end && *end != '\0') || n <= 0 || n > max) return fallback;
    return n;
}

bool is_busy_reply(const std::string &reply) {
    size_t blank = reply.find(' ');
    // Only the text before the first blank is the status. A reply with status 0 is a success even
    // if its body happens to quote one of the busy messages.
    std::string status = reply.substr(0, blank);
    if (status == "0") return false;
    return reply.find("MGMTIPC_NOPHANDLE") != std::string::npos ||
           reply.find("try this command later") != std::string::npos;
}

bool has_line_break_or_nul(const std::string &text) {
    // The explicit length of 3 keeps the NUL in the search set; built from the literal alone, the
    // string would end before it.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

bool Qortcl::isValidCommand(const std::string &command) {
    std::string body = command;
    // Just one final line feed is taken off; a second one stays in the body and makes the closing
    // brace test fail.
    if (!body.empty() && body.back() == '\n') body.pop_back();
    if (body.size() < 2 || body.front() != '{' || body.back() != '}') return false;
    if (has_line_break_or_nul(body)) return false;
    // One group: the opening brace closes only at the very end.
    BraceScanEnd end = scan_braces(body, [&](size_t i, char c, bool counted, long depth) {
        // Stops the scan when the group closes early. In "{a} {b}" the first closing brace brings
        // the depth to 0 at index 2 of 7 characters, so the text is refused although its braces
        // balance.
        return !(c == '}' && counted && (depth < 0 || (depth == 0 && i + 1 != body.size())));
    });
    return !end.stopped && end.depth == 0;
}

bool Qortcl::isValidCredential(const Credential &credential) {
    for (const std::string *text : {&credential.username, &credential.password}) {
        // Both texts are pasted into the braced login line, where a stray brace or line break
        // would change where that line ends.
        if (text->empty() || has_line_break_or_nul(*text) || !braces_balanced(*text)) return false;
    }
    return true;
}

// Opens nothing: the object starts without a session, and login makes one. The creation time also
// serves as the first activity time.
Qortcl::Qortcl(const Credential &credential)
    : mSSL_Ctx(nullptr), mSD(-1), mSSL(nullptr), mIsBusy(false), mClose(false), mCredential(credential),
      mCreateTimeSec(std::time(nullptr)), mLastActiveTimeSec(mCreateTimeSec), mLocalPort(-1), mDeadlineMs(0),
      mReplyTooLarge(false), mTimedOut(false), mStray(false) {}

Qortcl::~Qortcl() {
    QLOG(QORAPI_LOG_FINEST, "Qortcl destructor is called, local_port %d is closed", mLocalPort);
    mClose = true;
    closeSSL();
}

std::string Qortcl::getUserName() const { return mCredential.username; }
std::string Qortcl::getPassword() const { return mCredential.password; }
time_t Qortcl::getLastActiveTime() const { return mLastActiveTimeSec; }
bool Qortcl::isBusy() const { return mIsBusy; }

// Can be called in any state, also twice or after a half-finished connect, because each handle is
// reset once released. Freeing the context first is fine: an SSL object holds its own reference to
// it. SSL_set_fd leaves the descriptor to its owner, so it is closed separately.
void Qortcl::closeSSL() {
    if (mSSL_Ctx) {
        SSL_CTX_free(mSSL_Ctx);
        mSSL_Ctx = nullptr;
    }
    if (mSSL) {
        SSL_free(mSSL);
        mSSL = nullptr;
    }
    if (mSD >= 0) {
        if (close(mSD) != 0) {
            int err = errno;
            QLOG(QORAPI_LOG_WARNING, "close SSL connection to qortcl failed, errno = %d; errstr = %s\n", err,
                 std::strerror(err));
        }
        mSD = -1;
    }
}

// Rereads the settings at each connect and each command, so a changed value applies without a
// restart. The results are shared by all connections of the process. A missing key and an unusable
// value both end at the default; only the missing read time-out is logged.
void Qortcl::loadLimits() {
    long long t = positive_setting(SSL_READ_TIMEOUT_SECS, kDefaultReadTimeoutSecs, 86400);
    if (t < 0) QLOG(QORAPI_LOG_WARNING, "get_config failed");
    gSSLReadTimeOutSec.store(t < 0 ? kDefaultReadTimeoutSecs : static_cast<int>(t));
    long long cap = positive_setting(SSL_READ_MAX_REPLY_BYTES, kDefaultMaxReplyBytes, 1LL << 40);
    gMaxReplyBytes.store(cap < 0 ? kDefaultMaxReplyBytes : cap);
    long long whole = positive_setting(SSL_COMMAND_TIMEOUT_SECS, kDefaultCommandTimeoutSecs, 86400);
    gCommandTimeOutSec.store(whole < 0 ? kDefaultCommandTimeoutSecs : static_cast<int>(whole));
}

// The socket stays non-blocking once connected: every wait is a poll bounded by the idle
// time-out and by the deadline of the command (or login) under way, so a peer that trickles
// bytes, even inside one TLS record, cannot hold a caller past either.
bool Qortcl::waitIo(int sslError, long long idleUntilMs) {
    long long until = idleUntilMs;
    // The earlier limit wins: with 90 seconds of idle time but 20 left for the command, the wait
    // ends after 20. A deadline of 0 means there is none.
    if (mDeadlineMs > 0 && mDeadlineMs < until) until = mDeadlineMs;
    // TLS may need to read while writing and the reverse, so the direction comes from the TLS
    // error and not from the caller's operation.
    struct pollfd pfd = {mSD, static_cast<short>(sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
    for (;;) {
        long long left = until - now_ms();
        if (left <= 0) {
            mTimedOut = true;
            return false;
        }
        // Waiting in slices of at most a minute keeps the value within poll's int range; the loop
        // recomputes what is left after each slice or signal.
        int rc = poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 60000)));
        // An error or hang-up on the socket also counts as ready; the operation the caller repeats
        // then reports it.
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return false;
    }
}

bool Qortcl::connectQortcl(const char *host, int port) {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    // Drops any earlier session first, so a re-login on the same object leaks neither handles nor
    // the descriptor.
    closeSSL();
    // SSL 3.0 is gone from the TLS library: TLS 1.2 is the oldest version offered.
    mSSL_Ctx = SSL_CTX_new(TLS_client_method());
    if (!mSSL_Ctx) {
        QLOG(QORAPI_LOG_WARNING, "SSL_CTX_new failed");
        return false;
    }
    SSL_CTX_set_min_proto_version(mSSL_Ctx, TLS1_2_VERSION);
    // Makes the handshake itself fail when the certificate chain does not lead to the anchor
    // loaded below. The host name is bound later, on the SSL object.
    SSL_CTX_set_verify(mSSL_Ctx, SSL_VERIFY_PEER, nullptr);
    const char *anchor = vp_path(VP_PATH_QOR_CA_FILE);
    if (SSL_CTX_load_verify_locations(mSSL_Ctx, anchor, nullptr) != 1) {
        QLOG(QORAPI_LOG_WARNING, "SSL_CTX_load_verify_locations failed for %s", anchor);
        // OpenSSL's error queue belongs to the thread, and a leftover entry could make
        // SSL_get_error misjudge a later call, perhaps on another connection.
        ERR_clear_error();
        closeSSL();
        return false;
    }

    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = nullptr;
    if (vp_getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
        QLOG(QORAPI_LOG_WARNING, "gethostbyname failed");
        return false;
    }
    struct sockaddr_in addr;
    // Only the first IPv4 address is tried. It is copied because the result list is freed before
    // the connect.
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    freeaddrinfo(found);
    addr.sin_port = htons(static_cast<uint16_t>(port));

    mSD = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (mSD < 0) {
        QLOG(QORAPI_LOG_WARNING, "socket failed");
        return false;
    }

    loadLimits();
    const int timeout = gSSLReadTimeOutSec.load();
    // One limit for the TCP connect and the TLS handshake together; it is not renewed when bytes
    // arrive, unlike the idle limit in read.
    const long long idle_until = now_ms() + timeout * 1000LL;

    // The connect is bounded by the same time-outs, so an unreachable array cannot hold a
    // caller for the system's SYN retry time.
    int rc = ::connect(mSD, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
    if (rc != 0 && errno == EINPROGRESS) {
        rc = -1;
        if (waitIo(SSL_ERROR_WANT_WRITE, idle_until)) {
            // The socket also turns writable when the connect has failed, so the outcome must be
            // fetched from SO_ERROR.
            int soerr = 0;
            socklen_t len = sizeof soerr;
            if (getsockopt(mSD, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr == 0) rc = 0;
        }
    }
    if (rc != 0) {
        QLOG(QORAPI_LOG_WARNING, "connect failed");
        closeSSL();
        return false;
    }

    struct timeval tv;
    tv.tv_sec = timeout;
    tv.tv_usec = 0;
    if (setsockopt(mSD, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        setsockopt(mSD, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        int err = errno;
        QLOG(QORAPI_LOG_WARNING, "setsockopt failed, errno = %d, errstr = %s", err, std::strerror(err));
        closeSSL();
        return false;
    }

    // One command is one write and its reply must not wait for a delayed acknowledgement.
    int one = 1;
    setsockopt(mSD, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    mSSL = SSL_new(mSSL_Ctx);
    if (!mSSL || SSL_set_fd(mSSL, mSD) != 1) {
        QLOG(QORAPI_LOG_WARNING, "SSL_new failed");
        closeSSL();
        return false;
    }
    // The server's certificate must name the host we asked for: an IP address or a DNS name.
    struct in_addr probe;
    bool ok;
    // An address literal is matched against the certificate's IP entries. A name is matched as a
    // DNS name and also sent as the server name indication, which does not allow literals.
    if (inet_pton(AF_INET, host, &probe) == 1) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(mSSL), host) == 1;
    } else {
        ok = SSL_set1_host(mSSL, host) == 1 && SSL_set_tlsext_host_name(mSSL, host) == 1;
    }
    if (ok) {
        for (;;) {
            int r = SSL_connect(mSSL);
            if (r == 1) break;
            int err = SSL_get_error(mSSL, r);
            // The socket does not block, so an unfinished handshake asks for a wait and is then
            // resumed by the same call.
            if ((err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) && waitIo(err, idle_until)) continue;
            ok = false;
            break;
        }
    }
    if (!ok) {
        // Must be read before closeSSL frees the SSL object that holds it.
        long verify = SSL_get_verify_result(mSSL);
        QLOG(QORAPI_LOG_WARNING, "SSL_connect failed, verify result = %ld (%s)", verify,
             X509_verify_cert_error_string(verify));
        ERR_clear_error();
        closeSSL();
        return false;
    }

    struct sockaddr_in local;
    socklen_t len = sizeof local;
    if (getsockname(mSD, reinterpret_cast<struct sockaddr *>(&local), &len) != 0 || len != sizeof local ||
        local.sin_family != AF_INET) {
        QLOG(QORAPI_LOG_WARNING, "getsockname failed");
        closeSSL();
        return false;
    }
    mLocalPort = ntohs(local.sin_port);
    QLOG(QORAPI_LOG_INFO, "A connection is created on local_port %d", mLocalPort);
    return true;
}

// Returns 1 when logged in, 0 when no server is configured or the connect failed, and -1 when the
// credential is unusable or the exchange failed afterwards. On failure the session may still be
// open; closing it is left to the caller or the destructor.
int Qortcl::login() {
    if (mCredential.username.empty() || mCredential.password.empty()) return -1;
    if (!isValidCredential(mCredential)) {
        QLOG(QORAPI_LOG_SEVERE, "Qortcl::login refused: the user name or password holds a line break, NUL "
                                "or an unbalanced brace");
        return -1;
    }
    const char *server = get_config(QOR_SERVER);
    if (!server) {
        QLOG(QORAPI_LOG_SEVERE, "Qortcl::login failed, qortcl server = %s", "(none)");
        return 0;
    }
    // A login of its own (not a re-login inside a command) has one deadline for the connect,
    // the greeting and the login reply together.
    struct OwnDeadline {
        Qortcl *conn;
        bool own;
        // A deadline already set belongs to a running sendCommand and stays in force: a re-login
        // with 40 seconds left gets those 40, not a fresh allowance. Otherwise the destructor
        // clears the deadline on every return path, so it cannot leak into later work.
        explicit OwnDeadline(Qortcl *c) : conn(c), own(c->mDeadlineMs == 0) {
            if (!own) return;
            loadLimits();
            conn->mDeadlineMs = now_ms() + gCommandTimeOutSec.load() * 1000LL;
        }
        ~OwnDeadline() {
            if (own) conn->mDeadlineMs = 0;
        }
    } deadline(this);
    if (!connectQortcl(server, QOR_PORT)) {
        QLOG(QORAPI_LOG_SEVERE, "Login:Connect failed");
        return 0;
    }
    std::string greeting;
    // The server speaks first, so its greeting has to be consumed before the login line goes out;
    // otherwise it would be taken for the login reply.
    if (read(greeting) <= 0) {
        QLOG(QORAPI_LOG_SEVERE, "login to qortcl failed read on port %d%s", mLocalPort,
             mReplyTooLarge ? ": the greeting is too long" : mTimedOut ? ": timeout" : "");
        return -1;
    }
    // The greeting's line feed may come in a record of its own; the next read drops it.
    if (greeting != "0 {}\n" && greeting != "0 {}") {
        QLOG(QORAPI_LOG_SEVERE, "login to qortcl failed on port %d: {%s}", mLocalPort, logged_text(greeting).c_str());
        return -1;
    }

    char line[kLoginLineMax];
    int n = std::snprintf(line, sizeof line, "{%s %s clear VP(%d) - -}\n", mCredential.username.c_str(),
                          mCredential.password.c_str(), totalconn.load());
    // A cut line would lose its closing brace and line feed: refuse it instead of sending it.
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) {
        QLOG(QORAPI_LOG_SEVERE, "login to qortcl failed on port %d, the login line is too long", mLocalPort);
        return -1;
    }
    write(line, static_cast<size_t>(n));
    // The buffer held the password in clear. A plain memset before the end of its life could be
    // optimised away; this call is not.
    OPENSSL_cleanse(line, sizeof line);

    std::string reply;
    long got = read(reply);
    // These two failures are told apart first so the log names the cause; the flags were set by
    // the read just above.
    if (got < 0 && (mReplyTooLarge || mTimedOut)) {
        QLOG(QORAPI_LOG_SEVERE, "login to qortcl failed on port %d: %s", mLocalPort,
             mReplyTooLarge ? "the login reply is too long" : "timeout");
        return -1;
    }
    bool accepted = login_reply_accepted(reply, mCredential.username);
    if (!accepted) {
        QLOG(QORAPI_LOG_WARNING, "login to qortcl failed on port %d: {%s}", mLocalPort, logged_text(reply).c_str());
        return -1;
    }
    // An acceptable text is not enough: the read must also have ended properly, or a reply broken
    // off midway would count as a login.
    if (got <= 0) {
        QLOG(QORAPI_LOG_SEVERE, "login to qortcl failed on port %d, login to qortcl returns empty response",
             mLocalPort);
        return -1;
    }
    // Counted after the line was sent, so the first successful login of the process sent 0 and the
    // next one sends 1.
    totalconn.fetch_add(1);
    return 1;
}

// Collects one framed reply. Returns its length, 0 when there is no session or the peer closed
// before any byte was kept, and a negative value for other failures. The three flags are cleared
// first so they describe this read alone.
long Qortcl::read(std::string &result) {
    mReplyTooLarge = false;
    mTimedOut = false;
    mStray = false;
    if (!mSSL) return 0;
    result.clear();
    ReplyFramer framer;
    bool done = false;
    // The shared limits start at 0 until loadLimits has run, hence the defaults here.
    const int timeout = gSSLReadTimeOutSec.load() > 0 ? gSSLReadTimeOutSec.load() : kDefaultReadTimeoutSecs;
    const size_t cap = static_cast<size_t>(gMaxReplyBytes.load() > 0 ? gMaxReplyBytes.load() : kDefaultMaxReplyBytes);
    long long idle_until = now_ms() + timeout * 1000LL;
    char buf[kReadChunk];
    while (!done) {
        int n = SSL_read(mSSL, buf, sizeof buf);
        if (n <= 0) {
            int sslerr = SSL_get_error(mSSL, n);
            // Saved at once, because later calls may overwrite errno before it is logged.
            int err = errno;
            if ((sslerr == SSL_ERROR_WANT_READ || sslerr == SSL_ERROR_WANT_WRITE) && waitIo(sslerr, idle_until))
                continue;
            if (sslerr == SSL_ERROR_SYSCALL && err == EINTR) continue;
            ERR_clear_error();
            if (mTimedOut) {
                QLOG(QORAPI_LOG_SEVERE, "SSL_read on port %d timeout, SSL_get_error = %d; errno = %d, errstr = %s",
                     mLocalPort, sslerr, ETIMEDOUT, std::strerror(ETIMEDOUT));
                return -1;
            }
            QLOG(QORAPI_LOG_WARNING, "SSL_read on port %d failed, SSL_get_error = %d; errno = %d, errstr = %s",
                 mLocalPort, sslerr, err, std::strerror(err));
            // A close after part of a reply is turned into -1, so that a truncated reply does not
            // look like a plain end of the session.
            return n < 0 ? n : (result.empty() ? 0 : -1);
        }
        // Each chunk restarts the idle limit, so a long reply may take longer than the time-out as
        // long as data keeps coming; the command deadline still bounds the whole.
        idle_until = now_ms() + timeout * 1000LL;
        const size_t start = ReplyFramer::leading(result, buf, static_cast<size_t>(n));
        // Nothing but leading bytes to drop, such as the line feed left from the previous reply:
        // the frame has not begun yet.
        if (start == static_cast<size_t>(n)) continue;
        // Tested before appending, so the buffer never grows past the cap; a reply of exactly that
        // size is accepted.
        if (result.size() + (static_cast<size_t>(n) - start) > cap) {
            QLOG(QORAPI_LOG_SEVERE, "SSL_read on port %d failed, the reply is larger than %zu bytes", mLocalPort, cap);
            mReplyTooLarge = true;
            // Swapping with an empty string also releases the memory, which clear would keep.
            std::string().swap(result);
            return -1;
        }
        // Tells the framer where the new bytes begin; it keeps its state between chunks, so
        // earlier text need not be scanned again.
        size_t from = result.size();
        result.append(buf + start, static_cast<size_t>(n) - start);
        done = framer.scan(result, from);
    }
    // What came behind the reply, in the records already read, belongs to no command: the reply
    // is kept without it and the session is not used again.
    std::string behind = result.substr(framer.end() + 1);
    // Reads only bytes that OpenSSL has already decrypted, so this cannot wait for the network. It
    // stops once about one chunk has been gathered, as the content matters only for the test
    // below.
    for (int n; SSL_pending(mSSL) > 0 && behind.size() < kReadChunk && (n = SSL_read(mSSL, buf, sizeof buf)) > 0;)
        behind.append(buf, static_cast<size_t>(n));
    // Line breaks after the reply are normal and stay in the result.
    if (behind.find_first_not_of("\r\n") != std::string::npos) {
        QLOG(QORAPI_LOG_WARNING, "SSL_read on port %d: %zu bytes behind the reply, the connection is closed", mLocalPort,
             behind.size());
        mStray = true;
        // The reply itself is still good and is returned; mStray makes sendCommand close the
        // session afterwards.
        result.resize(framer.end() + 1);
    }
    return static_cast<long>(result.size());
}

// Sends the whole buffer or fails. Without partial-write mode, SSL_write reports success only when
// everything was taken, and a repeated call must pass the same buffer and size, as this loop does.
bool Qortcl::write(const char *buffer, size_t size) {
    if (!mSSL) return false;
    const int timeout = gSSLReadTimeOutSec.load() > 0 ? gSSLReadTimeOutSec.load() : kDefaultReadTimeoutSecs;
    for (;;) {
        int n = SSL_write(mSSL, buffer, static_cast<int>(size));
        if (n > 0) return true;
        int err = SSL_get_error(mSSL, n);
        // The idle limit starts anew at each wait, so while a command runs it is mDeadlineMs that
        // bounds the total.
        if ((err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) && waitIo(err, now_ms() + timeout * 1000LL))
            continue;
        QLOG(QORAPI_LOG_WARNING, "SSL_write failed, error = %d", err);
        ERR_clear_error();
        return false;
    }
}

// True when the server has closed an idle connection (or left bytes on it): such a connection
// is logged in afresh before the command goes out, so nothing is sent into a dead session.
bool Qortcl::peerClosed() {
    if (!mSSL || mSD < 0) return true;
    // A zero time-out makes this a pure look. A quiet connection has nothing to read and counts as
    // alive.
    struct pollfd pfd = {mSD, POLLIN, 0};
    if (poll(&pfd, 1, 0) != 1) return false;
    if (pfd.revents & (POLLHUP | POLLERR)) return true;
    bool closed = false;
    char buf[512];
    for (;;) {
        int n = SSL_read(mSSL, buf, sizeof buf);
        if (n > 0) {
            // A late line feed of the previous reply is harmless and swallowed here; any other
            // byte could be mistaken for the next command's answer.
            for (int i = 0; i < n; ++i)
                if (buf[i] != '\n' && buf[i] != '\r') closed = true;
            // Whatever is waiting there, a session that keeps talking unasked is not used.
            if (closed) break;
            continue;
        }
        // Wanting more input means the pending bytes were only protocol data or line ends. Any
        // other result, a close notice included, means the session is over.
        if (SSL_get_error(mSSL, n) != SSL_ERROR_WANT_READ) closed = true;
        break;
    }
    ERR_clear_error();
    return closed;
}

bool Qortcl::sendCommand(const std::string &command, std::string &tcllist, bool *tooLarge, int deadlineSecs) {
    if (tooLarge) *tooLarge = false;
    if (!(command > "login") || !isValidCommand(command)) {
        QLOG(QORAPI_LOG_SEVERE, "sendCommand refused on port %d: not one braced command", mLocalPort);
        // A refused command still has to return the loan, or the connection would stay busy.
        handBack();
        return false;
    }
    const std::string shown = logged_text(command);
    const char *cmd = shown.c_str();
    QLOG(QORAPI_LOG_INFO, "sendCommand, write to qortcl on port %d = %s", mLocalPort, cmd);
    const long long start = now_ms();
    // Loaded before the deadline is worked out, so the command runs under the current settings.
    loadLimits();
    int whole = gCommandTimeOutSec.load();
    // The caller can shorten the limit but not extend it: with 300 configured, 30 gives 30 and 600
    // leaves 300.
    if (deadlineSecs > 0 && deadlineSecs < whole) whole = deadlineSecs;
    mDeadlineMs = start + whole * 1000LL;
    int busy = 0;
    bool ok = false;
    // Also true when the object has no session, for instance after an earlier failure closed it,
    // so the first round then logs in.
    bool relogin = peerClosed();
    for (int sent = 0; sent < kMaxSends; ++sent) {
        QLOG(QORAPI_LOG_FINER, "sendCommand, write to qortcl = %s on port %d", cmd, mLocalPort);
        // A dead session and a failed write share one path: close, log in again and write once
        // more. If that second write fails too, the command is given up.
        if (relogin || !write(command.data(), command.size())) {
            if (!relogin)
                QLOG(QORAPI_LOG_WARNING, "sendCommand [%s], Write failed on port %d, try one more time", cmd,
                     mLocalPort);
            // Cleared so that later rounds, after a busy reply, use the new session instead of
            // logging in each time.
            relogin = false;
            closeSSL();
            if (login() != 1) {
                QLOG(QORAPI_LOG_SEVERE, "sendCommand [%s] failed on port %d", cmd, mLocalPort);
                closeSSL();
                break;
            }
            // Tells readers of reconnectGeneration that what they learnt from the server may be
            // out of date.
            ++gReconnects;
            if (!write(command.data(), command.size())) {
                QLOG(QORAPI_LOG_SEVERE, "sendCommand [%s], second write failed on port %d", cmd, mLocalPort);
                closeSSL();
                break;
            }
        }
        tcllist.clear();
        long n = read(tcllist);
        QLOG(QORAPI_LOG_INFO, "sendCommand [%s], read(%ld) from qortcl", cmd, n);
        // The command is not sent again here: it did go out, and the server may have carried it
        // out although no complete reply came back.
        if (n <= 0) {
            long secs = (now_ms() - start) / 1000;
            if (mReplyTooLarge) {
                QLOG(QORAPI_LOG_SEVERE, "sendCommand [%s] failed on port %d: the reply is larger than %lld bytes", cmd,
                     mLocalPort, static_cast<long long>(gMaxReplyBytes.load()));
                if (tooLarge) *tooLarge = true;
            } else if (mTimedOut || (n == -1 && secs >= gSSLReadTimeOutSec.load())) {
                QLOG(QORAPI_LOG_SEVERE, "sendCommand [%s] timeout %ld seconds on port %d", cmd, secs, mLocalPort);
            } else {
                QLOG(QORAPI_LOG_SEVERE, "sendCommand [%s] failed on port %d", cmd, mLocalPort);
            }
            // A late or partial reply must never be read as the answer to the next command.
            closeSSL();
            break;
        }
        if (is_busy_reply(tcllist)) {
            ++busy;
            QLOG(QORAPI_LOG_SEVERE, "sendCommand [%s] failed on port %d (repeated %d), MGMTIPC_NOPHANDLE", cmd,
                 mLocalPort, busy);
            // After the last permitted send there is no point in pausing; the call fails and the
            // busy reply stays in tcllist.
            if (busy >= kMaxSends) break;
            long long pause = vp_interval_ms(VP_IV_BUSY_RETRY);
            // Gives up right away when the pause would reach the deadline, since no time would be
            // left for another send. The session stays open, because a complete reply was read.
            if (now_ms() + pause >= mDeadlineMs) {
                QLOG(QORAPI_LOG_SEVERE, "sendCommand [%s] timeout %ld seconds on port %d", cmd,
                     static_cast<long>((now_ms() - start) / 1000), mLocalPort);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            continue;
        }
        ok = true;
        break;
    }
    // The result keeps its value: the reply was complete, and only the session is dropped. The
    // next command finds no session and logs in.
    if (mStray) closeSSL();
    // Back to 0, or a later login on this object would take the expired deadline for one still
    // running.
    mDeadlineMs = 0;
    mLastActiveTimeSec = std::time(nullptr);
    if (ok) {
        long secs = (now_ms() - start) / 1000;
        if (secs > 15)
            QLOG(QORAPI_LOG_SEVERE, "sendCommand [%s], took %ld seconds on port %d", cmd, secs, mLocalPort);
        else if (secs > 4)
            QLOG(QORAPI_LOG_WARNING, "sendCommand [%s], took %ld seconds on port %d", cmd, secs, mLocalPort);
    }
    // Must come last: from here on another caller may own this object, so only the local result is
    // used after it.
    handBack();
    return ok;
}

// True only for a completed login; an unreachable server and a refused password both give false.
// The temporary connection is never put in the pool, and deleting it closes its session.
bool Qortcl::authenticate(const Credential &credential) {
    Qortcl *conn = new Qortcl(credential);
    bool ok = conn->login() == 1;
    // The user name stays out of the log: a registration's caller may have sent a password there.
    if (!ok) QLOG(QORAPI_LOG_SEVERE, "Authenticate: Login failed");
    delete conn;
    return ok;
}
