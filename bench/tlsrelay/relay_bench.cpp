// The gateway beside stunnel4 and haproxy, configured alike (TLS 1.2 at least, client certificate
// asked for and checked when given, session cache on, one plain backend), in one run:
//   - full and resumed handshakes per second (4 client threads, TLS 1.3 and 1.2);
//   - the latency a front adds to a 2 KB SOAP POST on 1, 16 and 64 keep-alive connections
//     (p50/p99 through the front, less the direct p50/p99 to the backend);
//   - MB/s of a 10 MB POST;
//   - for tlsrelay alone, with its default connection cap: normal requests (each on a new TLS
//     connection) per second and their p99 while 300 connections that never send a ClientHello
//     are re-opened as fast as the gateway cuts them, from another address and from the clients'
//     own (target: every normal request answered, p99 under 100 ms). Before connections had a
//     lobby of their own ahead of their handshake, the same flood left 0 req/s: 16,453 of 16,455
//     requests failed, the silent connections holding the 256 connections of the cap.
// relay_bench [--stunnel PATH] [--haproxy PATH] [--seconds S] [--flood-only]; fronts whose program
// is not given or not found are left out. bench/tlsrelay/run_relay_bench.sh installs both and runs this.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "free_port.h"
#include "gw_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using gwtest::Certs;

// Puts each front between TLS clients and one plain backend in this process, and prints what the
// front costs. main measures the backend directly first, and measure subtracts those latencies
// from each front's, so both must use the same connection counts in the same order. Load threads
// run until a shared stop flag is set after seconds_per_figure, which main sets while reading its
// options, before any thread starts. Conn carries plain and TLS traffic alike, so direct and
// fronted figures come from the same client code. The flood runs against a tlsrelay instance of
// its own.
double seconds_per_figure = 2.0;

int tcp_connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    // With Nagle's algorithm on, a small last segment could wait for an acknowledgement, and the
    // latency figures would show that wait instead of the front's work.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A peer that falls silent makes a read fail after 10 s, in the TLS handshake as well. A stuck
    // front then becomes an error, and the load threads can still be joined.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Probes with real connections that are closed at once without a byte sent. A successful fork does
// not show that the program runs, so this is the proof that a front is up.
bool wait_listening(int port, int ms = 10000) {
    return gwtest::eventually([&] {
        int fd = tcp_connect(port);
        if (fd < 0) return false;
        close(fd);
        return true;
    }, ms);
}

// The backend: answers each request (Content-Length framing) with a 2-byte body.
class Backend {
public:
    Backend() {
        lfd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int one = 1;
        setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port is still 0 here, so the kernel picks a free one, and getsockname below reads it
        // back.
        bind(lfd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        // Listening starts before the constructor returns, so clients may connect at once: the
        // kernel queues them until the accept thread gets to them.
        listen(lfd_, 1024);
        getsockname(lfd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        std::thread([this] {
            for (;;) {
                int fd = accept(lfd_, nullptr, nullptr);
                if (fd < 0) continue;
                std::thread([fd] { serve(fd); }).detach();
            }
        }).detach();
    }
    int port() const { return port_; }

private:
    // `in` holds the bytes not yet answered. The inner loop answers each complete request in it
    // before the next read, so a request split over many reads and several requests in one read
    // both work.
    static void serve(int fd) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string in;
        std::vector<char> buf(1 << 16);
        for (;;) {
            size_t hend;
            while ((hend = in.find("\r\n\r\n")) != std::string::npos) {
                std::string head = in.substr(0, hend);
                // Header names are case-insensitive and a front may write them its own way, so the
                // search runs on a lowered copy.
                for (char &c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                size_t cl = head.find("content-length:");
                // 15 is the length of "content-length:", and strtoul skips the blank after it. A
                // request without the header counts as one with no body.
                size_t len = cl == std::string::npos ? 0 : std::strtoul(head.c_str() + cl + 15, nullptr, 10);
                // The whole body must be in before the reply goes out: a head that ends at byte 90
                // with a 2048-byte body needs 90 + 4 + 2048 = 2142 bytes. Until then the break
                // leads to the next recv.
                if (in.size() < hend + 4 + len) break;
                in.erase(0, hend + 4 + len);
                static const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                if (send(fd, kReply, sizeof kReply - 1, MSG_NOSIGNAL) < 0) {
                    close(fd);
                    return;
                }
            }
            ssize_t n = recv(fd, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            in.append(buf.data(), static_cast<size_t>(n));
        }
        close(fd);
    }
    int lfd_ = -1;
    int port_ = 0;
};

// A process started for the run, killed at the end.
struct Child {
    pid_t pid = -1;
    ~Child() {
        // The test matters beyond a fork that failed: kill with -1 would signal every process this
        // user may signal, and with 0 the bench's own process group.
        if (pid > 0) {
            kill(pid, SIGTERM);
            // Waiting reaps the process and makes sure it has ended before the next front is
            // measured.
            waitpid(pid, nullptr, 0);
        }
    }
};

// True means only that the fork worked. A program that cannot be run shows as exit code 127 in the
// child, which is why the callers also wait for the port.
bool spawn(Child &child, const std::vector<std::string> &args) {
    child.pid = fork();
    if (child.pid == 0) {
        // The setting outlasts the exec, so a front dies even when the bench is killed and no
        // destructor runs.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit leaves out the exit handlers and static destructors the child has copied from the
        // bench.
        _exit(127);
    }
    return child.pid > 0;
}

// One TLS client connection, blocking.
struct Conn {
    int fd = -1;
    SSL *ssl = nullptr;
    ~Conn() {
        // The shutdown writes its closing alert to the socket, so it has to come before the close.
        // SSL_set_fd does not hand the descriptor over, hence the separate close.
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        if (fd >= 0) close(fd);
    }
    // For one use per object. A null ctx gives a plain connection, and the null `ssl` then tells
    // write_all and read_response to use the socket directly. After a failure the destructor
    // releases whatever was made. The caller keeps its own reference to `resume`.
    bool open(SSL_CTX *ctx, int port, SSL_SESSION *resume = nullptr) {
        fd = tcp_connect(port);
        if (fd < 0) return false;
        if (!ctx) return true;
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (resume) SSL_set_session(ssl, resume);
        return SSL_connect(ssl) == 1;
    }
    bool write_all(const std::string &s) {
        size_t off = 0;
        while (off < s.size()) {
            // SSL_write takes an int, so a piece is at most 1 MiB; the 10 MB request with its head
            // needs at least eleven passes. A plain send may also take less than offered, and
            // `off` carries on from there.
            long n = ssl ? SSL_write(ssl, s.data() + off, static_cast<int>(std::min<size_t>(s.size() - off, 1 << 20)))
                         : send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }
    // Reads one response with a Content-Length body.
    bool read_response() {
        // The buffer starts empty on every call and is dropped at the end, so callers send one
        // request and read its response before sending the next.
        std::string in;
        char buf[4096];
        for (;;) {
            size_t hend = in.find("\r\n\r\n");
            if (hend != std::string::npos) {
                size_t cl = in.find("Content-Length:");
                size_t len = cl == std::string::npos ? 0 : std::strtoul(in.c_str() + cl + 15, nullptr, 10);
                // A complete response with a status other than 200 is a failure as well, so an
                // error page from a front is not counted as an answer.
                if (in.size() >= hend + 4 + len) return in.compare(0, 12, "HTTP/1.1 200") == 0;
            }
            long n = ssl ? SSL_read(ssl, buf, sizeof buf) : recv(fd, buf, sizeof buf, 0);
            // A closed connection and the 10 s receive timeout both end here.
            if (n <= 0) return false;
            in.append(buf, static_cast<size_t>(n));
        }
    }
};

// The caller frees the context. The server's certificate is not checked, which keeps that work out
// of the client's share of the time, while the client's own is ready for a front that asks.
SSL_CTX *client_ctx(int max_version) {
    const Certs &c = Certs::get();
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // The context keeps no sessions, so a handshake can resume only with a session handed to
    // Conn::open.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // With 0 there is no cap, and the two sides agree on the newest version both have.
    if (max_version) SSL_CTX_set_max_proto_version(ctx, max_version);
    SSL_CTX_use_certificate_file(ctx, c.client1.cert.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx, c.client1.key.c_str(), SSL_FILETYPE_PEM);
    return ctx;
}

// Runs `body` on `threads` threads for the figure's time; the operations per second it counted.
double per_second(int threads, const std::function<bool()> &body) {
    // `body` runs on all the threads at once, so it must not write anything they share. An
    // operation that fails is not counted but still takes its time, which lowers the rate.
    std::atomic<long> count{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> ts;
    auto start = Clock::now();
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed))
                if (body()) count.fetch_add(1, std::memory_order_relaxed);
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds_per_figure));
    stop = true;
    for (auto &t : ts) t.join();
    // The clock is read after the joins: operations still running when `stop` was set are finished
    // and counted, so the time must cover them too.
    return static_cast<double>(count) / std::chrono::duration<double>(Clock::now() - start).count();
}

// The times are in microseconds. Zeros also stand for no samples at all, which `errors` helps to
// tell apart. It counts connections that failed, since a thread gives up at its first error.
struct Latency {
    double p50 = 0, p99 = 0;
    long errors = 0;
};

Latency post_latency(SSL_CTX *ctx, int port, int connections) {
    // 1898 filler bytes and the tags come to about 2 KB. The Content-Length is taken from the
    // finished body and does not depend on that estimate.
    const std::string body = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>" +
                             std::string(2048 - 150, 'x') + "</soapenv:Body></soapenv:Envelope>";
    const std::string req = "POST /vasa HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/xml\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body;
    // Each thread appends to its own list, so no lock is needed. The outer vector has its full
    // size before the threads start, and the lists are merged only after the joins.
    std::vector<std::vector<double>> lat(static_cast<size_t>(connections));
    std::atomic<long> errors{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> ts;
    for (int c = 0; c < connections; ++c)
        ts.emplace_back([&, c] {
            // The connection is made once, ahead of the timed loop, so no handshake is part of a
            // sample.
            Conn conn;
            if (!conn.open(ctx, port)) {
                ++errors;
                return;
            }
            while (!stop.load(std::memory_order_relaxed)) {
                auto t0 = Clock::now();
                if (!conn.write_all(req) || !conn.read_response()) {
                    ++errors;
                    return;
                }
                lat[static_cast<size_t>(c)].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds_per_figure));
    stop = true;
    for (auto &t : ts) t.join();
    std::vector<double> all;
    for (auto &v : lat) all.insert(all.end(), v.begin(), v.end());
    Latency r;
    r.errors = errors;
    // Without samples the indexing below would read past the end.
    if (all.empty()) return r;
    std::sort(all.begin(), all.end());
    r.p50 = all[all.size() / 2];
    // With 1000 samples p50 is index 500 and p99 index 990.
    r.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return r;
}

double big_post_mbps(SSL_CTX *ctx, int port) {
    const size_t kSize = 10 << 20;
    const std::string req = "POST /vasa HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/xml\r\nContent-Length: " +
                            std::to_string(kSize) + "\r\n\r\n" + std::string(kSize, 'b');
    Conn conn;
    if (!conn.open(ctx, port)) return 0;
    double total = 0;
    int rounds = 0;
    auto start = Clock::now();
    // At least three rounds run even when one round outlasts the time set, so a short --seconds
    // still gives an average.
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds_per_figure || rounds < 3) {
        if (!conn.write_all(req) || !conn.read_response()) return 0;
        total += kSize;
        ++rounds;
    }
    // The rate includes the wait for each reply. MB here means 1048576 bytes: three rounds in 1.5
    // s are 30 MB, so 20 MB/s.
    return total / (1 << 20) / std::chrono::duration<double>(Clock::now() - start).count();
}

void measure(const char *name, int port, const Latency direct[3]) {
    SSL_CTX *ctx13 = client_ctx(0), *ctx12 = client_ctx(TLS1_2_VERSION);
    // One operation is a TCP connect, a handshake and, as `c` leaves scope, the close. No request
    // is sent, so the backend does next to nothing for this figure.
    double full13 = per_second(4, [&] {
        Conn c;
        return c.open(ctx13, port);
    });
    double full12 = per_second(4, [&] {
        Conn c;
        return c.open(ctx12, port);
    });
    auto resumed = [&](SSL_CTX *ctx) {
        Conn first;
        if (!first.open(ctx, port)) return 0.0;
        // A TLS 1.3 session ticket comes after the handshake: one exchange reads it.
        first.write_all("POST /vasa HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n");
        first.read_response();
        // get1 takes a reference of its own, released below once per_second has joined its
        // threads.
        SSL_SESSION *session = SSL_get1_session(first.ssl);
        // Only handshakes that did resume are counted.
        double rate = per_second(4, [&] {
            Conn c;
            // The four threads offer the same session again and again. A front that accepts a
            // ticket only once would do full handshakes after that, and the figure would fall
            // towards 0.
            return c.open(ctx, port, session) && SSL_session_reused(c.ssl);
        });
        SSL_SESSION_free(session);
        return rate;
    };
    double res13 = resumed(ctx13), res12 = resumed(ctx12);
    std::printf("%-9s handshakes/s: full %8.0f (TLS 1.3) %8.0f (TLS 1.2); resumed %8.0f (TLS 1.3) %8.0f (TLS 1.2)\n", name,
                full13, full12, res13, res12);
    // The same counts in the same order as in main, because direct[i] is the baseline for
    // conns[i].
    const int conns[3] = {1, 16, 64};
    for (int i = 0; i < 3; ++i) {
        Latency l = post_latency(ctx13, port, conns[i]);
        std::printf("%-9s 2 KB POST, %2d connections: p50 %7.1f us p99 %7.1f us; added p50 %+7.1f us p99 %+7.1f us%s\n", name,
                    conns[i], l.p50, l.p99, l.p50 - direct[i].p50, l.p99 - direct[i].p99,
                    l.errors ? " (errors)" : "");
    }
    std::printf("%-9s 10 MB POST: %.0f MB/s\n", name, big_post_mbps(ctx13, port));
    std::fflush(stdout);
    SSL_CTX_free(ctx13);
    SSL_CTX_free(ctx12);
}

// 300 silent connections, each opened again as soon as the gateway closes it, until `stop`; from
// the loopback address `source` (e.g. "127.0.0.2"), or the default one.
void silent_flood(int port, const char *source, const std::atomic<bool> &stop, long &reopened) {
    const int kSilent = 300;
    // An fd of -1 marks a slot to be opened in the next round. `connecting` tells a connect still
    // under way from an established connection, and so which event to wait for.
    struct Silent {
        int fd = -1;
        bool connecting = false;
    };
    std::vector<Silent> conns(kSilent);
    auto open_one = [&](Silent &s) {
        s.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Binding first sets the address the gateway sees. The port stays 0, so the kernel chooses
        // one for each connection.
        if (source) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, source, &from.sin_addr);
            bind(s.fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int r = connect(s.fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        // A non-blocking connect normally reports EINPROGRESS. On another error the slot is
        // emptied and tried again in the next round, without being counted in `reopened`.
        s.connecting = r != 0 && errno == EINPROGRESS;
        if (r != 0 && !s.connecting) {
            close(s.fd);
            s.fd = -1;
        }
    };
    for (Silent &s : conns) open_one(s);
    std::vector<pollfd> p(kSilent);
    char buf[512];
    while (!stop.load()) {
        for (int i = 0; i < kSilent; ++i) {
            if (conns[i].fd < 0) open_one(conns[i]);
            // A finished connect shows as writable, while a close by the peer shows as readable.
            // poll ignores entries with a negative fd and gives them no events.
            p[i] = {conns[i].fd, static_cast<short>(conns[i].connecting ? POLLOUT : POLLIN), 0};
        }
        // The 20 ms limit lets the loop notice `stop` even when nothing happens on the sockets.
        if (poll(p.data(), p.size(), 20) <= 0) continue;
        for (int i = 0; i < kSilent; ++i) {
            Silent &s = conns[static_cast<size_t>(i)];
            if (s.fd < 0 || !p[i].revents) continue;
            bool gone = false;
            if (s.connecting) {
                int err = 0;
                socklen_t len = sizeof err;
                // Writable alone does not mean connected: a refused connect wakes poll too, and
                // SO_ERROR tells the two apart.
                getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                gone = err != 0;
                s.connecting = false;
            } else {
                ssize_t n = recv(s.fd, buf, sizeof buf, 0);
                // Data the gateway sends before closing, such as an alert, is read and dropped,
                // and the slot stays open until the close itself is seen. EAGAIN and EINTR say
                // nothing about the connection.
                gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
            }
            if (gone) {
                close(s.fd);
                s.fd = -1;
                ++reopened;
            }
        }
    }
    for (Silent &s : conns)
        if (s.fd >= 0) close(s.fd);
}

// Normal requests on new connections beside the silent flood (from `source`, see silent_flood);
// the figure and the RESULT line.
void flood_measure(int port, const char *source) {
    SSL_CTX *ctx = client_ctx(0);
    const std::string req = "POST /vasa HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n";
    std::atomic<bool> stop{false};
    long reopened = 0;
    std::thread flood([&] { silent_flood(port, source, stop, reopened); });
    // The flood in place before the first normal request.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    std::vector<double> lat;
    long failed = 0;
    auto start = Clock::now();
    // A single client sends one request after another, for twice the usual time. Each sample
    // covers the connect, the handshake and the reply.
    while (std::chrono::duration<double>(Clock::now() - start).count() < 2 * seconds_per_figure) {
        auto t0 = Clock::now();
        Conn c;
        if (c.open(ctx, port) && c.write_all(req) && c.read_response())
            lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        else
            ++failed;
    }
    // Taken before the flood is stopped, so winding that down does not lower the request rate.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    // `reopened` is a plain long written by the flood thread, so it may be read only after this
    // join.
    flood.join();
    SSL_CTX_free(ctx);
    std::sort(lat.begin(), lat.end());
    const double p99 = lat.empty() ? 0 : lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
    const double rps = static_cast<double>(lat.size()) / elapsed;
    const char *from = source ? "another address" : "the same address";
    std::printf("%-9s beside 300 silent connections from %s: %.0f req/s on new connections, p99 %.1f ms, %ld of %ld "
                "failed; %ld silent connections cut and re-opened\n",
                "tlsrelay", from, rps, p99, failed, failed + static_cast<long>(lat.size()), reopened);
    // p99 is 0 when nothing was answered, so the empty test keeps such a run from passing. A
    // single failed request is enough to miss the target.
    const bool met = failed == 0 && !lat.empty() && p99 < 100;
    std::printf("RESULT|gateway flood|300 silent connections re-opened, from %s|%.0f req/s, p99 %.1f ms, %ld of %ld "
                "failed|every request answered, p99 < 100 ms|%s\n",
                from, rps, p99, failed, failed + static_cast<long>(lat.size()), met ? "met" : "not met");
    std::fflush(stdout);
}

bool executable(const std::string &path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

}  // namespace

int main(int argc, char **argv) {
    std::string stunnel, haproxy;
    bool flood_only = false;
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        // Tested ahead of the check for a following argument, because this option takes no value
        // and may come last. An option that lacks its value ends the parsing.
        if (opt == "--flood-only") flood_only = true;
        else if (i + 1 >= argc) break;
        else if (opt == "--stunnel") stunnel = argv[++i];
        else if (opt == "--haproxy") haproxy = argv[++i];
        else if (opt == "--seconds") seconds_per_figure = std::atof(argv[++i]);
    }
    // OpenSSL writes to the socket without MSG_NOSIGNAL, so without this a connection cut by a
    // front during a write would end the bench.
    signal(SIGPIPE, SIG_IGN);
    const Certs &certs = Certs::get();
    if (!certs.ok) {
        std::fprintf(stderr, "relay_bench: openssl could not make the certificates\n");
        return 1;
    }
    Backend backend;
    Latency direct[3];
    const int conns[3] = {1, 16, 64};
    for (int i = 0; i < 3 && !flood_only; ++i) {
        // The null context makes these connections plain. With --flood-only the loop is skipped
        // and `direct` stays zero, but nothing reads it then.
        direct[i] = post_latency(nullptr, backend.port(), conns[i]);
        std::printf("%-9s 2 KB POST, %2d connections: p50 %7.1f us p99 %7.1f us (plain, no front)\n", "direct", conns[i],
                    direct[i].p50, direct[i].p99);
    }

    if (!flood_only) {
        // Declared before the gateway, so it is destroyed after it. The block ends this instance
        // before the flood's own one starts.
        gwtest::GwRoot root;
        root.install_default_certs();
        gwtest::Gateway::Options o;
        o.engine_port = backend.port();
        o.log_level = 3;
        // A raised cap keeps the connection limit out of the speed figures; the flood instance
        // below keeps the default, which is what it tests.
        o.config = "sslgw.max.connections = 1024\n";
        gwtest::Gateway gw(root, o);
        if (gw.port() <= 0) {
            std::fprintf(stderr, "relay_bench: tlsrelay did not start\n%s", gw.output().c_str());
            return 1;
        }
        measure("tlsrelay", gw.port(), direct);
    }
    {
        gwtest::GwRoot root;
        root.install_default_certs();
        gwtest::Gateway::Options o;
        o.engine_port = backend.port();
        o.log_level = 3;
        gwtest::Gateway gw(root, o);
        if (gw.port() <= 0) {
            std::fprintf(stderr, "relay_bench: tlsrelay did not start\n%s", gw.output().c_str());
            return 1;
        }
        flood_measure(gw.port(), "127.0.0.2");
        flood_measure(gw.port(), nullptr);
    }
    if (flood_only) return 0;

    std::string dir = gwtest::make_temp_dir("relay-bench");
    std::string combined = dir + "/server_combined.pem";
    // haproxy's crt option is given one file with both certificate and key. The private key is in
    // it, hence mode 0600.
    gwtest::spit(combined, gwtest::slurp(certs.server.cert) + gwtest::slurp(certs.server.key), 0600);
    if (executable(stunnel)) {
        int port = free_port();
        std::string conf = dir + "/stunnel.conf";
        // Staying in the foreground keeps stunnel in the process that was spawned, the only one
        // Child can stop. verifyChain with requireCert off checks a client certificate when one
        // comes and accepts a client without.
        gwtest::spit(conf, "foreground = yes\npid =\nsocket = l:TCP_NODELAY=1\nsocket = r:TCP_NODELAY=1\n"
                           "[front]\naccept = 127.0.0.1:" + std::to_string(port) + "\nconnect = 127.0.0.1:" +
                               std::to_string(backend.port()) + "\ncert = " + certs.server.cert + "\nkey = " +
                               certs.server.key + "\nCAfile = " + certs.truststore + "\nCRLfile = " + certs.crl +
                               "\nverifyChain = yes\nrequireCert = no\nsslVersionMin = TLSv1.2\n");
        // Lives only in this branch, so stunnel has ended before haproxy is started and the two do
        // not compete for the processors.
        Child child;
        if (spawn(child, {stunnel, conf}) && wait_listening(port)) measure("stunnel4", port, direct);
        else std::printf("stunnel4  did not start\n");
    } else {
        std::printf("stunnel4  not installed: left out\n");
    }
    if (executable(haproxy)) {
        int port = free_port();
        std::string conf = dir + "/haproxy.cfg";
        // In http mode haproxy parses each request and sets the Cookie header on it, which is work
        // per request that stunnel, passing bytes through, does not do.
        gwtest::spit(conf, "global\n  maxconn 4096\n  nbthread 4\n"
                           "defaults\n  mode http\n  timeout connect 5s\n  timeout client 30s\n  timeout server 30s\n"
                           "  option http-keep-alive\n"
                           "frontend front\n  bind 127.0.0.1:" + std::to_string(port) + " ssl crt " + combined +
                               " ca-file " + certs.truststore + " crl-file " + certs.crl +
                               " verify optional ssl-min-ver TLSv1.2\n"
                               "  http-request set-header Cookie vpClientAuthenticated=%[ssl_c_verify]"
                               ";vpClientClientHash=%[ssl_c_sha1,hex,lower]\n"
                               "  default_backend engine\n"
                               "backend engine\n  server engine 127.0.0.1:" + std::to_string(backend.port()) + "\n");
        Child child;
        // -db keeps haproxy out of the background, so that the spawned pid remains the one to
        // stop.
        if (spawn(child, {haproxy, "-db", "-f", conf}) && wait_listening(port)) measure("haproxy", port, direct);
        else std::printf("haproxy   did not start\n");
    } else {
        std::printf("haproxy   not installed: left out\n");
    }
    std::string cleanup = "rm -rf '" + dir + "'";
    // The directory holds a copy of the server's key. A failed removal is only reported and leaves
    // the exit code at 0, since the figures are already printed.
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "relay_bench: %s left behind\n", dir.c_str());
    return 0;
}
