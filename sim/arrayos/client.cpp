/*
 * Carries requests from the calling thread to the arrayosd daemon over a Unix stream socket and
 * brings back the answers. Connection state is thread-local, so each exchange has its socket to
 * itself; what threads share is an epoch counter, which drop_all raises to make the other threads'
 * sockets stale. The exchange functions connect first, then send a header with its payload and
 * accept only an answer of the request's kind combined with kAnswer. A failed exchange drops the
 * connection and its attached state, so the next request greets the daemon anew.
 */
#include "client.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "arrayos_sim.h"
#include "env.h"
#include "qor/console.h"

namespace arrayos {
namespace client {

namespace {

// Grows with every drop_all: a connection made before it is dropped at its thread's next request.
std::atomic<uint64_t> g_epoch{0};

struct Conn {
    int fd = -1;
    bool attached = false;
    // The value of g_epoch read just before this connection was opened.
    uint64_t epoch = 0;
    ~Conn()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

thread_local Conn t_conn;
// Negative means no override: node() then falls back to my_node().
thread_local int t_node = -1;

} // namespace

int node()
{
    return t_node >= 0 ? t_node : my_node();
}

std::string program()
{
    // Read once per process. The cut to 31 characters bounds the memcpy into hello.program, which
    // copies no terminator.
    static const std::string name = [] {
        std::ifstream in("/proc/self/comm");
        std::string s;
        std::getline(in, s);
        return s.substr(0, 31);
    }();
    return name;
}

void drop_all()
{
    // Other threads' sockets are out of reach here, so raising the epoch makes their next
    // connect() see a mismatch and reopen.
    g_epoch.fetch_add(1);
    drop();
}

void drop()
{
    if (t_conn.fd >= 0)
        ::close(t_conn.fd);
    // Without the reset, the thread's destructor would close the same number again, which may by
    // then be another file.
    t_conn.fd = -1;
    t_conn.attached = false;
}

int open_connection(std::string &why)
{
    std::string path = wire::socket_path();
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The test keeps a byte for the terminator: with Linux's 108-byte sun_path, 107 characters
    // still fit.
    if (path.size() >= sizeof sa.sun_path) {
        why = "the socket path " + path + " is too long";
        return -1;
    }
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        // The reason is built before close, which could overwrite errno.
        why = "cannot reach the array at " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    wire::Hello hello{};
    hello.node = node();
    hello.pid = static_cast<int32_t>(getpid());
    hello.tid = qor_my_thread_id();
    std::string prog = program();
    std::memcpy(hello.program, prog.c_str(), prog.size());
    wire::Header h{};
    h.kind = wire::kHello;
    std::vector<uint8_t> payload;
    if (!wire::send(fd, h, &hello, sizeof hello) || !wire::recv(fd, h, payload, 4096) ||
        h.kind != (wire::kHello | wire::kAnswer)) {
        why = "the array at " + path + " does not answer";
        ::close(fd);
        return -1;
    }
    // A non-zero aux is a refusal, with the reason as the payload's text.
    if (h.aux != 0) {
        why = std::string(payload.begin(), payload.end());
        ::close(fd);
        return -1;
    }
    return fd;
}

bool connect(std::string &why)
{
    // Read before opening: if drop_all raises 3 to 4 meanwhile, the new connection is stored with
    // 3 and replaced at the next request.
    uint64_t epoch = g_epoch.load(std::memory_order_relaxed);
    if (t_conn.fd >= 0 && t_conn.epoch == epoch)
        return true;
    drop();
    t_conn.fd = open_connection(why);
    t_conn.attached = false;
    t_conn.epoch = epoch;
    return t_conn.fd >= 0;
}

bool exchange(uint16_t kind, uint32_t aux, uint64_t id, const void *p1, size_t n1, const void *p2, size_t n2,
              Answer &ans, std::string &why)
{
    if (!connect(why))
        return false;
    wire::Header h{};
    h.kind = kind;
    h.aux = aux;
    h.id = id;
    if (!wire::send(t_conn.fd, h, p1, n1, p2, n2) || !wire::recv(t_conn.fd, ans.h, ans.payload, wire::kMaxAnswer) ||
        ans.h.kind != (kind | wire::kAnswer)) {
        // After a partial or unexpected answer the stream's position is unknown, so the socket
        // cannot serve another request.
        drop();
        why = "the array (arrayosd) went away";
        return false;
    }
    return true;
}

bool exchange_fixed(uint16_t kind, uint32_t aux, const void *req, size_t n, void *head, size_t head_n, void *reply,
                    size_t reply_n, wire::Header &h, std::string &why)
{
    if (!connect(why))
        return false;
    wire::Header out{};
    out.kind = kind;
    out.aux = aux;
    if (!wire::send(t_conn.fd, out, req, n) || !wire::recv_fixed(t_conn.fd, h, head, head_n, reply, reply_n) ||
        h.kind != (kind | wire::kAnswer)) {
        drop();
        why = "the array (arrayosd) went away";
        return false;
    }
    return true;
}

bool exchange_into(uint16_t kind, uint32_t aux, const void *p1, size_t n1, const void *p2, size_t n2,
                   wire::Header &h, void *(*room)(void *ctx, size_t n), void *ctx, std::string &why)
{
    if (!connect(why))
        return false;
    wire::Header out{};
    out.kind = kind;
    out.aux = aux;
    void *dst = nullptr;
    // The order of the tests matters: the length is checked against kMaxAnswer before room() is
    // asked for that much, and the payload is read only once room() has given a place.
    if (!wire::send(t_conn.fd, out, p1, n1, p2, n2) || !wire::recv_exact(t_conn.fd, &h, sizeof h) ||
        h.magic != wire::kMagic || h.kind != (kind | wire::kAnswer) || h.len > wire::kMaxAnswer ||
        (dst = room(ctx, h.len)) == nullptr || !wire::recv_exact(t_conn.fd, dst, h.len)) {
        drop();
        why = dst == nullptr && h.magic == wire::kMagic ? "no memory for the array's answer"
                                                         : "the array (arrayosd) went away";
        return false;
    }
    return true;
}

bool attach(std::string &why)
{
    if (t_conn.fd >= 0 && t_conn.attached)
        return true;
    Answer ans;
    if (!exchange(wire::kAttach, 0, 0, nullptr, 0, nullptr, 0, ans, why))
        return false;
    if (ans.h.aux != 0) {
        why = std::string(ans.payload.begin(), ans.payload.end());
        return false;
    }
    // Set only after the exchange, because connecting inside it clears the flag.
    t_conn.attached = true;
    return true;
}

bool attached()
{
    // The epoch test makes a connection that drop_all made stale count as unattached before it is
    // closed.
    return t_conn.fd >= 0 && t_conn.attached && t_conn.epoch == g_epoch.load(std::memory_order_relaxed);
}

} // namespace client
} // namespace arrayos

void arrayos_sim_set_node(int node)
{
    // A node out of range clears the override.
    int n = node >= 0 && node < MAX_NODES ? node : -1;
    if (n == arrayos::client::t_node)
        return;
    arrayos::client::t_node = n;
    // The daemon learned the old node from the greeting, so the connection must be made again
    // under the new one.
    arrayos::client::drop();
}
