// The accept loop and the relayed connections.
//
// Each connection has one thread, which alone touches its TLS object and both sockets: it runs
// the handshake under a deadline, connects to the engine, then polls both non-blocking sockets,
// reading requests through the RequestReader and copying the engine's bytes back unparsed.
// Every byte is written (short writes resumed), each direction holds a bounded amount before it
// stops reading its source, and a connection without a byte either way for the idle interval
// is cut.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "log.h"
#include "tlsrelay.h"
#include "vasa_timing.h"
#include "vasa_util.h"

int net_trace = 0;
int disable_ssl = 0;
tracer_handle_t *https_tracer = nullptr;
std::atomic<int> GW_SHUTDOWN{0};
ssl_ca_setup_input g_setup_input;
std::string g_gateway_key;
int g_max_connections = kDefaultMaxConnections;

namespace {

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer keeps its state of a thread in the thread's stack.
const size_t kRelayThreadStack = 4 << 20;
#else
const size_t kRelayThreadStack = 262144;
#endif
const size_t kReadChunk = 16384;
// A direction stops reading its source while this much is waiting for its destination.
const size_t kHighWater = 65536;
// Wide, so that a flood of connections re-opened as fast as they are cut cannot push a new
// client's connection out of the queue (it would wait a second for its SYN to be sent again).
const int kListenBacklog = SOMAXCONN;
// New connections taken per turn of the accept loop before the lobby is looked at again.
const int kAcceptBatch = 64;
// After a refusal the client may still be sending: what it sends is read and dropped for a
// while, so that closing with unread bytes does not reset the connection before the client
// has read the answer.
const int64_t kLingerMs = 2000;
const size_t kLingerBytes = 8 << 20;
const int kBindAttempts = 60;

pthread_mutex_t mutex_for_bio_pair_list = PTHREAD_MUTEX_INITIALIZER;
bio_pair *bio_pair_head = nullptr;
int bio_pair_size = 0;
std::atomic<int> g_live{0};

std::shared_mutex g_tracer_mutex;

unsigned tid32(pthread_t t) { return static_cast<unsigned>(t); }

bool tracing_on() {
    return net_trace || __atomic_load_n(&vp_http_tracing, __ATOMIC_RELAXED);
}

// Bytes waiting for one destination.
struct Outbox {
    std::string buf;
    size_t off = 0;
    size_t pending() const { return buf.size() - off; }
    void consumed(size_t n) {
        off += n;
        if (off == buf.size()) {
            buf.clear();
            off = 0;
        } else if (off > kHighWater) {
            buf.erase(0, off);
            off = 0;
        }
    }
};

// One end of a relayed connection: a non-blocking socket, with TLS on the client end.
struct Side {
    int fd = -1;
    SSL *ssl = nullptr;
    bool eof = false;
    short read_wants = POLLIN;
    short write_wants = POLLOUT;

    enum { WOULD_BLOCK = -1, BROKEN = -2 };

    // Bytes read, 0 at the end of the stream, WOULD_BLOCK or BROKEN.
    long read(char *buf, size_t cap) {
        if (!ssl) {
            for (;;) {
                ssize_t n = recv(fd, buf, cap, 0);
                if (n >= 0) return n;
                if (errno == EINTR) continue;
                read_wants = POLLIN;
                return errno == EAGAIN || errno == EWOULDBLOCK ? WOULD_BLOCK : BROKEN;
            }
        }
        ERR_clear_error();
        size_t got = 0;
        if (SSL_read_ex(ssl, buf, cap, &got) == 1) {
            read_wants = POLLIN;
            return static_cast<long>(got);
        }
        return tls_result(SSL_get_error(ssl, 0), &read_wants);
    }

    long write(const char *buf, size_t len) {
        if (!ssl) {
            for (;;) {
                ssize_t n = send(fd, buf, len, MSG_NOSIGNAL);
                if (n >= 0) return n;
                if (errno == EINTR) continue;
                write_wants = POLLOUT;
                return errno == EAGAIN || errno == EWOULDBLOCK ? WOULD_BLOCK : BROKEN;
            }
        }
        ERR_clear_error();
        size_t put = 0;
        if (SSL_write_ex(ssl, buf, len, &put) == 1) {
            write_wants = POLLOUT;
            return static_cast<long>(put);
        }
        long r = tls_result(SSL_get_error(ssl, 0), &write_wants);
        return r == 0 ? static_cast<long>(BROKEN) : r;
    }

    static long tls_result(int err, short *wants) {
        switch (err) {
        case SSL_ERROR_WANT_READ:
            *wants = POLLIN;
            return WOULD_BLOCK;
        case SSL_ERROR_WANT_WRITE:
            *wants = POLLOUT;
            return WOULD_BLOCK;
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        case SSL_ERROR_SYSCALL:
            if (errno == EINTR) {
                *wants = POLLIN;
                return WOULD_BLOCK;
            }
            return BROKEN;
        default:
            return BROKEN;
        }
    }
};

// Waits for `events` on `fd` until `deadline_ms`; false on time-out.
bool wait_for(int fd, short events, int64_t deadline_ms) {
    for (;;) {
        int64_t left = deadline_ms - gw_now_ms();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Runs the server side of the handshake on a non-blocking socket until done or the deadline.
bool handshake(SSL *ssl, int fd, int64_t deadline_ms, int &result) {
    for (;;) {
        ERR_clear_error();
        result = SSL_accept(ssl);
        if (result == 1) return true;
        int err = SSL_get_error(ssl, result);
        short events = err == SSL_ERROR_WANT_READ ? POLLIN : err == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (!events || !wait_for(fd, events, deadline_ms)) return false;
    }
}

// A plain TCP connection to the engine, made before the deadline; -1 on failure.
int connect_engine(const gateway_host_port_info &ep, int64_t deadline_ms) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (vp_getaddrinfo(ep.gateway_server_name.c_str(), ep.gateway_server_side_port.c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int r = connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS && wait_for(fd, POLLOUT, deadline_ms)) {
            int err = 0;
            socklen_t len = sizeof err;
            r = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0 ? 0 : -1;
        }
        if (r != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

std::string refusal(int status) {
    const char *reason = status == 414 ? "URI Too Long" : status == 431 ? "Request Header Fields Too Large" : "Bad Request";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The relay of one connection after its handshake.
class Relay {
public:
    Relay(bio_pair *pair, Side &client, Side &engine, const client_verdict &verdict)
        : pair_(pair), client_(client), engine_(engine), cookies_(gateway_cookies(verdict)), buf_(kReadChunk) {}

    // True when the connection ended with a refusal the client should still read.
    bool refused() const { return refused_; }

    void run() {
        const int64_t idle_ms = vp_interval_ms(VP_IV_GW_IDLE);
        for (;;) {
            bool progress = pump();
            if (broken_) return;
            if (finished()) return;
            if (progress) {
                pair_->last_activity_ms.store(gw_now_ms());
                continue;
            }
            int64_t left = pair_->last_activity_ms.load() + idle_ms - gw_now_ms();
            if (left <= 0) {
                log_debug(LOG_INFO, __FILE__, __LINE__, "Thread for portid %s is exiting, stale", pair_->portid.c_str());
                return;
            }
            pollfd p[2];
            p[0] = {client_.fd, 0, 0};
            p[1] = {engine_.fd, 0, 0};
            if (want_client_read()) p[0].events |= client_.read_wants;
            if (to_client_.pending()) p[0].events |= client_.write_wants;
            if (want_engine_read()) p[1].events |= engine_.read_wants;
            if (to_engine_.pending()) p[1].events |= engine_.write_wants;
            // A socket with nothing asked of it is left out: its hang-up would wake every poll.
            if (!p[0].events) p[0].fd = -1;
            if (!p[1].events) p[1].fd = -1;
            int r = poll(p, 2, static_cast<int>(std::min<int64_t>(left, 1000)));
            if (r < 0 && errno != EINTR) return;
        }
    }

private:
    bool want_client_read() const {
        return !client_.eof && !closing_ && !get_active_ && to_engine_.pending() < kHighWater && in_.size() < kReadChunk;
    }
    bool want_engine_read() const { return !engine_.eof && !get_active_ && to_client_.pending() < kHighWater; }

    bool finished() const {
        if (to_client_.pending() || get_active_) return false;
        if (closing_ || engine_.eof) return true;
        return client_.eof && in_.empty() && engine_shut_ && engine_.eof;
    }

    // One round of every transfer that can go on without waiting; true when any byte moved.
    bool pump() {
        bool progress = false;
        if (want_client_read()) {
            long n = client_.read(buf_.data(), buf_.size());
            if (n > 0) {
                in_.append(buf_.data(), static_cast<size_t>(n));
                progress = true;
            } else if (n == 0) {
                client_.eof = true;
                progress = true;
            } else if (n == Side::BROKEN) {
                return broken();
            }
        }
        if (parse()) progress = true;
        if (get_active_ && to_client_.pending() < kHighWater) {
            if (!get_body_more(get_, to_client_.buf, kHighWater)) {
                get_active_ = false;
                if (get_.remaining) closing_ = true;  // the file ended early: the answer cannot be whole
            }
            progress = true;
        }
        if (want_engine_read()) {
            long n = engine_.read(buf_.data(), buf_.size());
            if (n > 0) {
                to_client_.buf.append(buf_.data(), static_cast<size_t>(n));
                progress = true;
            } else if (n == 0) {
                engine_.eof = true;
                progress = true;
            } else if (n == Side::BROKEN) {
                return broken();
            }
        }
        if (to_engine_.pending()) {
            long n = engine_.write(to_engine_.buf.data() + to_engine_.off, to_engine_.pending());
            if (n > 0) {
                gw_trace(pair_->hostid.c_str(), pair_->portid.c_str(), 0, to_engine_.buf.data() + to_engine_.off,
                         static_cast<size_t>(n));
                to_engine_.consumed(static_cast<size_t>(n));
                progress = true;
            } else if (n == Side::BROKEN) {
                return broken();
            }
        }
        // The client has finished sending: the engine learns it once all of it went on.
        if (client_.eof && !engine_shut_ && !to_engine_.pending() && !closing_) {
            shutdown(engine_.fd, SHUT_WR);
            engine_shut_ = true;
        }
        if (to_client_.pending()) {
            long n = client_.write(to_client_.buf.data() + to_client_.off, to_client_.pending());
            if (n > 0) {
                gw_trace(pair_->hostid.c_str(), pair_->portid.c_str(), 1, to_client_.buf.data() + to_client_.off,
                         static_cast<size_t>(n));
                to_client_.consumed(static_cast<size_t>(n));
                progress = true;
            } else if (n == Side::BROKEN) {
                return broken();
            }
        }
        return progress;
    }

    bool broken() {
        broken_ = true;
        return false;
    }

    // Feeds the client's bytes to the reader; true when the reader took any.
    bool parse() {
        bool took = false;
        while (!closing_ && !get_active_ && to_engine_.pending() < kHighWater) {
            size_t used = 0;
            RequestReader::Event ev = reader_.feed(in_.data(), in_.size(), &used, to_engine_.buf);
            in_.erase(0, used);
            took = took || used > 0;
            if (ev == RequestReader::HEADER) {
                if (!header()) return true;
            } else if (ev == RequestReader::MESSAGE_END) {
                if (is_get_) start_get();
            } else if (ev == RequestReader::FAIL) {
                refuse(reader_.fail_status(), reader_.fail_reason());
                return true;
            } else {
                break;  // every byte taken
            }
        }
        return took;
    }

    bool header() {
        http_request_head &head = reader_.head();
        is_get_ = head.method == "GET";
        check_and_remove_vasa_cookie(head, pair_->hostid + ":" + pair_->portid);
        if (is_get_) {
            if (head.framing != http_request_head::NO_BODY) {
                refuse(400, "GET with a body");
                return false;
            }
            std::string text = header_as_received(head);
            gw_trace(pair_->hostid.c_str(), pair_->portid.c_str(), 0, text.data(), text.size());
            return true;
        }
        to_engine_.buf += print_http_header(head, cookies_, g_gateway_key);
        return true;
    }

    void start_get() {
        std::string path;
        if (!extract_http_get_filename(reader_.head().request_line, path)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to extract the filename from the GET request successfully");
            closing_ = true;
            return;
        }
        https_get_handler(path, to_client_.buf, get_);
        get_active_ = true;
    }

    void refuse(int status, const std::string &why) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "Request from %s:%s refused (%d): %s", pair_->hostid.c_str(),
                  pair_->portid.c_str(), status, why.c_str());
        to_client_.buf += refusal(status);
        closing_ = true;
        refused_ = true;
        in_.clear();
    }

    bio_pair *pair_;
    Side &client_;
    Side &engine_;
    std::vector<std::string> cookies_;
    std::vector<char> buf_;
    std::string in_;            // client bytes not yet taken by the reader
    RequestReader reader_;
    Outbox to_engine_, to_client_;
    get_body get_;
    bool get_active_ = false;
    bool is_get_ = false;
    bool closing_ = false;      // no more requests: answer what is queued, then close
    bool engine_shut_ = false;
    bool broken_ = false;
    bool refused_ = false;
};

// Reads and drops what the client still sends, until it closes or the linger time ends.
void linger(Side &client) {
    if (client.ssl) {
        ERR_clear_error();
        SSL_shutdown(client.ssl);
    }
    shutdown(client.fd, SHUT_WR);
    int64_t deadline = gw_now_ms() + kLingerMs;
    size_t dropped = 0;
    char buf[16384];
    while (dropped < kLingerBytes && wait_for(client.fd, POLLIN, deadline)) {
        ssize_t n = recv(client.fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        dropped += static_cast<size_t>(n);
    }
}

void client_iohandler_body(bio_pair *pair, const gateway_host_port_info &endpoints) {
    Side client, engine;
    client.fd = pair->client_fd;
    client_verdict verdict;
    // The time in the gate's lobby counts: the whole handshake has its one interval from the accept.
    int64_t deadline = pair->accepted_ms + vp_interval_ms(VP_IV_GW_HANDSHAKE);
    bool ok = true;
    if (!disable_ssl) {
        std::shared_ptr<ssl_ca_setup_output> tls = tls_current();
        client.ssl = tls ? SSL_new(tls->sslctx) : nullptr;
        int result = 0;
        if (!client.ssl || SSL_set_fd(client.ssl, client.fd) != 1 || !handshake(client.ssl, client.fd, deadline, result)) {
            log_debug(LOG_INFO, __FILE__, __LINE__, "Unable to do SSL handshake (%d):", result);
            ERR_clear_error();
            ok = false;
        } else if (!judge_client(client.ssl, *tls, verdict)) {
            ok = false;
        } else {
            log_debug(LOG_INFO, __FILE__, __LINE__, "client has %s certificate",
                      verdict.trusted ? "a trusted" : "***an untrusted***");
        }
    }
    if (pair->gated) HandshakeGate::instance().handshake_over(pair->gate_source);
    if (ok) {
        engine.fd = connect_engine(endpoints, deadline);
        if (engine.fd < 0) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "Error connecting to server");
            ok = false;
        }
    }
    if (ok) {
        pair->last_activity_ms.store(gw_now_ms());
        Relay relay(pair, client, engine, verdict);
        relay.run();
        close(engine.fd);
        engine.fd = -1;
        if (relay.refused()) linger(client);
    }
    if (client.ssl) {
        ERR_clear_error();
        SSL_shutdown(client.ssl);  // one try: the close_notify goes out if the socket takes it
        SSL_free(client.ssl);
        ERR_clear_error();
    }
    close(client.fd);
    if (engine.fd >= 0) close(engine.fd);
    ERR_clear_error();
}

struct ThreadArgs {
    bio_pair *pair;
    const gateway_host_port_info *endpoints;
};

void *client_iohandler(void *arg) {
    ThreadArgs args = *static_cast<ThreadArgs *>(arg);
    delete static_cast<ThreadArgs *>(arg);
    log_debug(LOG_FINER, __FILE__, __LINE__, "client_iohandler started, TID [0x%x]", tid32(pthread_self()));
    client_iohandler_body(args.pair, *args.endpoints);
    log_debug(LOG_FINER, __FILE__, __LINE__, "client_iohandler beginning to exit, TID [0x%x]", tid32(pthread_self()));
    g_live.fetch_sub(1);
    args.pair->done.store(1);
    // The thread's own OpenSSL state goes with it.
    OPENSSL_thread_stop();
    return nullptr;
}

// The numeric address and port of a peer; false when they cannot be written.
bool address_texts(sockaddr_storage addr, socklen_t len, std::string &host_text, std::string &port_text) {
    // A dual-stack listener sees IPv4 clients as mapped addresses; they go by the IPv4 form.
    if (addr.ss_family == AF_INET6) {
        auto *a6 = reinterpret_cast<sockaddr_in6 *>(&addr);
        if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
            sockaddr_in a4{};
            a4.sin_family = AF_INET;
            a4.sin_port = a6->sin6_port;
            std::memcpy(&a4.sin_addr, a6->sin6_addr.s6_addr + 12, 4);
            std::memcpy(&addr, &a4, sizeof a4);
            len = sizeof a4;
        }
    }
    char host[64], port[32];
    if (getnameinfo(reinterpret_cast<sockaddr *>(&addr), len, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return false;
    host_text = host;
    port_text = port;
    return true;
}

bio_pair *create_biopair(int fd) {
    bio_pair *pair = new (std::nothrow) bio_pair;
    if (!pair) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to allocate memory to biopair while creating biopar");
        return nullptr;
    }
    pair->client_fd = fd;
    pair->hostid = "Unknown";
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0 || len > sizeof addr) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable obtain socket address information for client, errno=%d", errno);
        return pair;
    }
    if (!address_texts(addr, len, pair->hostid, pair->portid)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable serialze socket address information for client, errno=%d", errno);
        pair->hostid = "Unknown";
    }
    return pair;
}

void free_biopair(bio_pair *pair) {
    if (pair->thread_started) pthread_join(pair->client_tid, nullptr);
    if (pair->stack) munmap(pair->stack, pair->stack_size);
    delete pair;
}

// The connection threads get stacks of their own, given back when the thread is joined: the
// library's cache of thread stacks would keep the pages of every burst of connections.
bool start_connection_thread(bio_pair *pair, void *args) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t size = kRelayThreadStack + page;
    void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED) return false;
    mprotect(mem, page, PROT_NONE);  // the guard below the stack
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstack(&attr, static_cast<char *>(mem) + page, kRelayThreadStack);
    if (rc == 0) rc = pthread_create(&pair->client_tid, &attr, client_iohandler, args);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        munmap(mem, size);
        return false;
    }
    pair->thread_started = true;
    pair->stack = mem;
    pair->stack_size = size;
    return true;
}

// A connection's record in the list and its thread. `gate_source`: the source whose handshake
// slot the connection holds (none without TLS).
void start_connection(int fd, int64_t accepted_ms, const std::string *gate_source,
                      const gateway_host_port_info &endpoints) {
    bio_pair *pair = create_biopair(fd);
    if (!pair) {
        if (gate_source) HandshakeGate::instance().handshake_over(*gate_source);
        close(fd);
        return;
    }
    pair->accepted_ms = accepted_ms;
    pair->last_activity_ms.store(gw_now_ms());
    if (gate_source) {
        pair->gated = true;
        pair->gate_source = *gate_source;
    }
    pthread_mutex_lock(&mutex_for_bio_pair_list);
    pair->next = bio_pair_head;
    bio_pair_head = pair;
    ++bio_pair_size;
    log_debug(LOG_FINER, __FILE__, __LINE__, "biopair list size: %d", bio_pair_size);
    g_live.fetch_add(1);
    ThreadArgs *args = new (std::nothrow) ThreadArgs{pair, &endpoints};
    if (!args || !start_connection_thread(pair, args)) {
        // Only this connection is lost; the record goes at the next clean-up.
        delete args;
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Failure to create the client thread");
        g_live.fetch_sub(1);
        if (gate_source) HandshakeGate::instance().handshake_over(*gate_source);
        close(fd);
        pair->done.store(1);
    }
    pthread_mutex_unlock(&mutex_for_bio_pair_list);
}

// Binds the listening socket: every address with TLS, the loopback address without it.
int listen_on(const std::string &port_text) {
    const char *host = disable_ssl ? "127.0.0.1" : nullptr;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    hints.ai_family = disable_ssl ? AF_INET : AF_INET6;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, port_text.c_str(), &hints, &found) != 0) {
        hints.ai_family = AF_INET;  // no IPv6 on this host
        if (getaddrinfo(host, port_text.c_str(), &hints, &found) != 0) return -1;
    }
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1, zero = 0;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (a->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, kListenBacklog) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

int bound_port(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) return -1;
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
}

bool transient_accept_error(int err) {
    switch (err) {
    case EINTR: case EAGAIN: case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
    case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case EMFILE: case ENFILE: case ENOBUFS:
    case ENOMEM: case EPERM: case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

// Logs at most one line a second for a condition that can repeat for every connection.
bool rate_limited(int64_t &last_ms) {
    int64_t now = gw_now_ms();
    if (now - last_ms < 1000) return true;
    last_ms = now;
    return false;
}

}  // namespace

int64_t gw_now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void gw_trace(const char *hostid, const char *portid, int from_server, const char *buf, size_t len) {
    if (!tracing_on() || len == 0) return;
    std::shared_lock<std::shared_mutex> lock(g_tracer_mutex);
    if (!https_tracer) return;
    while (len > 0) {
        int n = static_cast<int>(std::min<size_t>(len, 1 << 30));
        streamtracer(https_tracer, hostid, portid, from_server, buf, n);
        buf += n;
        len -= static_cast<size_t>(n);
    }
}

void gw_tracer_housekeeping() {
    std::shared_lock<std::shared_mutex> lock(g_tracer_mutex);
    if (https_tracer) tracer_housekeeping(https_tracer);
}

void gw_close_tracer() {
    std::unique_lock<std::shared_mutex> lock(g_tracer_mutex);
    close_tracer(https_tracer);
    https_tracer = nullptr;
}

int biopair_count() {
    pthread_mutex_lock(&mutex_for_bio_pair_list);
    int n = bio_pair_size;
    pthread_mutex_unlock(&mutex_for_bio_pair_list);
    return n;
}

void cleanup_expired_biopairs() {
    pthread_mutex_lock(&mutex_for_bio_pair_list);
    int64_t now = gw_now_ms();
    int64_t note_ms = vp_interval_ms(VP_IV_GW_IDLE_NOTE);
    bio_pair **link = &bio_pair_head;
    int left = 0;
    while (*link) {
        bio_pair *pair = *link;
        if (pair->done.load()) {
            *link = pair->next;
            log_debug(LOG_FINER, __FILE__, __LINE__, "Removing biopair 0x%x", tid32(pair->client_tid));
            free_biopair(pair);
            --bio_pair_size;
            log_debug(LOG_FINER, __FILE__, __LINE__, "biopair list size: %d", bio_pair_size);
            continue;
        }
        if (pair->last_activity_ms.load() + note_ms < now)
            log_debug(LOG_FINEST, __FILE__, __LINE__, "biopair for client port ID=%s is potentially stale",
                      pair->portid.c_str());
        ++left;
        link = &pair->next;
    }
    log_debug(LOG_FINER, __FILE__, __LINE__, "Actual biopair list size: %d", left);
    pthread_mutex_unlock(&mutex_for_bio_pair_list);
}

int process_client_server_ios(const gateway_host_port_info &endpoints) {
    int lfd = -1;
    for (int attempt = 0; lfd < 0; ++attempt) {
        lfd = listen_on(endpoints.gateway_client_side_port);
        if (lfd >= 0) break;
        if (attempt == kBindAttempts) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to set up BIO accept");
            return 0;
        }
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Failed to do accept on port %s, retrying %d...",
                  endpoints.gateway_client_side_port.c_str(), attempt + 1);
        vp_sleep_interval(VP_IV_GW_BIND_RETRY);
    }
    if (disable_ssl)
        log_debug(LOG_WARNING, __FILE__, __LINE__, "Plain HTTP is served on the loopback address only");
    log_debug(LOG_INFO, __FILE__, __LINE__, "Successfully set up BIO accept on port %d", bound_port(lfd));

    int64_t last_full_note = -1000000, last_error_note = -1000000;
    HandshakeGate &gate = HandshakeGate::instance();
    std::vector<pollfd> fds;
    bool failed = false;
    auto refuse_full = [&](int fd) {
        if (!rate_limited(last_full_note))
            log_debug(LOG_WARNING, __FILE__, __LINE__, "Connection limit %d reached, refusing connections",
                      g_max_connections);
        close(fd);
    };
    while (!GW_SHUTDOWN.load() && !failed) {
        fds.clear();
        fds.push_back({lfd, POLLIN, 0});
        const size_t gate_at = fds.size();
        if (!disable_ssl) gate.poll_set(fds);
        int r = poll(fds.data(), fds.size(), disable_ssl ? 500 : gate.poll_timeout_ms(500));
        if (r < 0 && errno != EINTR) continue;
        for (int taken = 0; r > 0 && (fds[0].revents & POLLIN) && taken < kAcceptBatch; ++taken) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            int fd = accept4(lfd, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                int err = errno;
                if (err == EAGAIN || err == EWOULDBLOCK) break;
                if (!transient_accept_error(err)) {
                    log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to do accept: (%d)", err);
                    failed = true;
                    break;
                }
                if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                    if (!rate_limited(last_error_note))
                        log_debug(LOG_WARNING, __FILE__, __LINE__, "Accept failed for lack of resources (%d), retrying", err);
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    break;
                }
                continue;
            }
            if (g_live.load() >= g_max_connections) {
                refuse_full(fd);
                continue;
            }
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            if (disable_ssl) {
                start_connection(fd, gw_now_ms(), nullptr, endpoints);
                continue;
            }
            std::string host = "Unknown", port;
            address_texts(addr, len, host, port);
            gate.admit(fd, host, port);
        }
        if (disable_ssl || failed) continue;
        for (const HandshakeGate::Ready &ready : gate.take_ready(fds, gate_at)) {
            if (g_live.load() >= g_max_connections) {
                refuse_full(ready.fd);
                gate.handshake_over(ready.source);
                continue;
            }
            start_connection(ready.fd, ready.accepted_ms, &ready.source, endpoints);
        }
    }
    close(lfd);
    return GW_SHUTDOWN.load() ? 1 : 0;
}
