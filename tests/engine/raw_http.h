// Raw HTTP/1.1 over a loopback socket, for the host's tests and probes: bytes exactly as given,
// replies read one at a time by their own framing (Content-Length, else until close).
#ifndef ENGINE_TEST_RAW_HTTP_H
#define ENGINE_TEST_RAW_HTTP_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <strings.h>

namespace enginetest {

// A connected socket to 127.0.0.1:port, or -1.
inline int connect_loopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

inline bool send_all(int fd, const std::string &bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

struct RawReply {
    int status = 0;          // 0: no reply (closed or timed out first)
    std::string head;        // status line and headers
    std::string body;
    bool closed = false;     // the host closed the connection after it
    // The value of the first header `name` (case ignored), "" when absent.
    std::string header(const std::string &name) const {
        size_t at = head.find("\r\n");
        while (at != std::string::npos && at + 2 < head.size()) {
            size_t end = head.find("\r\n", at + 2);
            std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
            size_t colon = line.find(':');
            if (colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
                size_t v = line.find_first_not_of(" \t", colon + 1);
                return v == std::string::npos ? std::string() : line.substr(v);
            }
            at = end;
        }
        return std::string();
    }
};

// Reads replies off one connection; bytes past a reply stay buffered for the next.
class RawReader {
public:
    explicit RawReader(int fd) : fd_(fd) {}
    // The next reply, waiting at most `timeout_ms` for all of it; with `see_close`, a short look
    // whether the connection closes right after it.
    RawReply next(int timeout_ms, bool see_close = false) {
        RawReply r;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        size_t end;
        while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill(deadline)) {
                r.closed = eof_;
                return r;
            }
        }
        r.head = buf_.substr(0, end);
        buf_.erase(0, end + 4);
        if (r.head.compare(0, 5, "HTTP/") == 0 && r.head.size() > 12) r.status = std::atoi(r.head.c_str() + 9);
        std::string cl = r.header("Content-Length");
        if (!cl.empty()) {
            size_t need = std::strtoul(cl.c_str(), nullptr, 10);
            while (buf_.size() < need && fill(deadline)) {
            }
            r.body = buf_.substr(0, need);
            buf_.erase(0, r.body.size());
        } else {
            while (fill(deadline)) {
            }
            r.body.swap(buf_);
        }
        if (see_close && !eof_) {
            // Closed right after the reply? A short look, so a kept-alive connection costs little.
            auto look = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (fill(look)) {
            }
        }
        r.closed = eof_;
        return r;
    }

private:
    bool fill(std::chrono::steady_clock::time_point deadline) {
        if (eof_) return false;
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, left) != 1) return false;
        char chunk[16384];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buf_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int fd_;
    std::string buf_;
    bool eof_ = false;
};

// One exchange on a new connection: `bytes` sent (then the sending side shut when `half_close`),
// one reply read (and with `see_close`, whether the connection closed after it).
inline RawReply raw_exchange(int port, const std::string &bytes, int timeout_ms, bool half_close = false,
                             bool see_close = false) {
    RawReply r;
    int fd = connect_loopback(port);
    if (fd < 0) return r;
    send_all(fd, bytes);
    if (half_close) shutdown(fd, SHUT_WR);
    r = RawReader(fd).next(timeout_ms, see_close);
    close(fd);
    return r;
}

// A POST of `body` to `path` with the given extra header lines (each ending in CRLF).
inline std::string raw_post(const std::string &body, const std::string &extra = "",
                            const std::string &path = "/vasa") {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

}  // namespace enginetest

#endif
