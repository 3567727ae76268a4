/*
 * Serves one array over a Unix stream socket. start() loads the records, takes the lock file,
 * binds the socket and starts an accepting and a housekeeping thread; each connection then gets a
 * detached thread that checks its greeting and answers its requests one at a time. A connection
 * that registers as a named server is read by server_loop instead, which hands replies to the
 * relay() calls waiting on other connections' threads. conns_mu_ guards the connection set,
 * servers_mu_ the server table and its pending calls, and model_->mu the model. stop() ends the
 * threads before the sockets and the lock are released.
 */
#include "daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "call.h"
#include "env.h"
#include "kern.h"
#include "names.h"
#include "qor/cluster.h"
#include "qor/ioctl.h"
#include "qor/mcall.h"
#include "wire.h"

namespace aosd {

namespace wire = arrayos::wire;

// Calls relayed to a named server wait this long (divided by QOR_INTERVALS) for its answer.
constexpr long kServerWaitMs = 30000;

// Shared by the connection set, the thread that serves it and, for a named server, its Server
// entry and the relays writing to it. greeted is set once the greeting is accepted, and attached
// by a successful attach, without which management calls are refused.
struct Daemon::Conn {
    int fd = -1;
    Caller caller;
    bool greeted = false, attached = false;
    std::mutex wmu; // a server's connection is written by the threads relaying to it
};

// Outlives its entry in the server table for as long as a relay still holds it. inflight counts
// calls from admission until the relay stops waiting, and gone tells those relays that no reply
// can come any more.
struct Daemon::Server {
    std::string name;
    std::shared_ptr<Conn> conn;
    int qdepth = 1, nthreads = 1, inflight = 0;
    bool gone = false;
    // One relayed call's place for its reply. server_loop fills it and sets done under
    // servers_mu_, and the relay tests done under the same lock.
    struct Waiter {
        bool done = false;
        int status = 0;
        std::vector<uint8_t> rec;
    };
    // Keyed by call id. The pointers lead to the stacks of waiting relays, so each relay must
    // remove its entry under servers_mu_ before it returns.
    std::map<uint64_t, Waiter *> pending;
};

namespace {

// Looks without waiting and reads no data. POLLRDHUP also reports a peer that has only shut down
// its sending side, so such a caller counts as gone.
bool hung_up(int fd)
{
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// The request record back with a failure in it (the answer to a call the daemon cannot pass on).
std::vector<uint8_t> failed_record(const uint8_t *rec, size_t size, int status, const std::string &text)
{
    // An empty or short request is padded with zeros to a full header, so there is room for the
    // status and the text whatever the caller sent.
    std::vector<uint8_t> out(rec, rec + size);
    if (out.size() < sizeof(mcall_t))
        out.resize(sizeof(mcall_t));
    auto *h = reinterpret_cast<mcall_t *>(out.data());
    h->mc_size = static_cast<uint32_t>(out.size());
    h->mc_status = static_cast<uint32_t>(status);
    std::memset(h->mc_ertxt, 0, sizeof h->mc_ertxt);
    // Text too long for the field is cut one byte short of its size; the memset before leaves that
    // last byte as the terminator.
    std::memcpy(h->mc_ertxt, text.data(), std::min(text.size(), sizeof h->mc_ertxt - 1));
    return out;
}

// A frame's payload where it lies (the reader's buffer or its spill).
struct Payload {
    // Owns nothing: it must not be used after the buffer it points into is read into again or
    // freed.
    uint8_t *p = nullptr;
    size_t n = 0;
    uint8_t *data() const { return p; }
    size_t size() const { return n; }
};

// Stops at the first zero byte or after n bytes, and turns spaces and everything outside printable
// ASCII into underscores, so "my tool" becomes "my_tool".
std::string printable(const char *p, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n && p[i] != '\0'; ++i)
        s += (p[i] > ' ' && p[i] < 127) ? p[i] : '_';
    return s;
}

} // namespace

Daemon::Daemon(const std::string &root) : root_(root), model_(new Model(root))
{
    path_ = root + "/var/run/qor/arrayosd.sock";
    lock_path_ = root + "/var/run/qor/arrayosd.lock";
}

Daemon::~Daemon()
{
    // Also covers a start() that failed halfway: stop() joins only threads that run and closes
    // only descriptors that are open.
    stop();
}

// The order matters: the lock comes before the old socket is unlinked, and the threads come last,
// when the model and the listening socket are ready for them. On false, why holds the reason.
bool Daemon::start(std::string &why)
{
    if (!load_records(*model_, why))
        return false;
    if (!arrayos::make_parent_dirs(path_)) {
        why = "cannot make the directory of " + path_;
        return false;
    }
    lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The kernel drops this lock when its holder dies, so a lock file left on disk does not block
    // the next start; only a live daemon does.
    if (lock_fd_ < 0 || ::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        why = "another arrayosd serves " + root_;
        if (lock_fd_ >= 0)
            ::close(lock_fd_);
        lock_fd_ = -1;
        return false;
    }
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // sun_path is a small fixed array, and the copy below includes the terminating zero, so a path
    // as long as the array is already too long. The lock stays held on this return until stop()
    // closes it.
    if (path_.size() >= sizeof sa.sun_path) {
        why = "the socket path " + path_ + " is too long";
        return false;
    }
    std::memcpy(sa.sun_path, path_.c_str(), path_.size() + 1);
    ::unlink(path_.c_str()); // a socket left by a daemon that died (the lock is ours)
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind creates the socket file with the permissions the mask allows, here none for group and
    // others. The mask belongs to the whole process, so it is put back at once, before the
    // daemon's threads start.
    mode_t old = ::umask(077);
    bool bound = listen_fd_ >= 0 && ::bind(listen_fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    ::umask(old);
    if (!bound || ::listen(listen_fd_, 128) != 0) {
        why = "cannot listen on " + path_ + ": " + std::strerror(errno);
        if (listen_fd_ >= 0)
            ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    started_ = static_cast<int64_t>(std::time(nullptr));
    model_->journal.add(Line(-1, static_cast<int>(getpid()), "arrayosd-start")
                            .num("volumes", static_cast<long long>(model_->vvols.size()))
                            .text("socket", path_));
    acceptor_ = std::thread([this] { accept_loop(); });
    keeper_ = std::thread([this] { housekeeping(); });
    return true;
}

void Daemon::stop()
{
    // Only the first call does the work; a later one, such as the destructor's after main's,
    // returns at once.
    if (stopping_.exchange(true))
        return;
    // shutdown wakes the acceptor out of accept4. The descriptor is closed only further down,
    // after the join, so its number cannot be reused while the acceptor still works with it.
    if (listen_fd_ >= 0)
        ::shutdown(listen_fd_, SHUT_RDWR);
    if (acceptor_.joinable())
        acceptor_.join();
    {
        // The connection threads are detached and cannot be joined, so an empty set is the sign
        // that they are done. Shutting a socket down ends its thread's blocking read. The acceptor
        // is already joined, so no connection can be added meanwhile.
        std::unique_lock<std::mutex> g(conns_mu_);
        for (const auto &c : conns_)
            ::shutdown(c->fd, SHUT_RDWR);
        conns_cv_.notify_all();
        conns_cv_.wait(g, [&] { return conns_.empty(); });
    }
    {
        // Wakes the requests that wait on the model (their callers are gone).
        std::lock_guard<std::mutex> g(model_->mu);
        model_->changed.notify_all();
    }
    if (keeper_.joinable())
        keeper_.join();
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(path_.c_str());
    }
    listen_fd_ = -1;
    if (lock_fd_ >= 0)
        ::close(lock_fd_);
    lock_fd_ = -1;
}

void Daemon::accept_loop()
{
    for (;;) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Tested before the result is looked at, because stop() makes accept4 fail on purpose; a
        // connection that slipped in just before is closed unserved.
        if (stopping_) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        if (fd < 0) {
            // These errors pass, so the loop goes on. When descriptors have run out the connection
            // stays queued and accept4 would fail again at once, hence the short sleep instead of
            // a busy loop.
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                if (errno == EMFILE || errno == ENFILE)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            return;
        }
        auto conn = std::make_shared<Conn>();
        conn->fd = fd;
        {
            std::lock_guard<std::mutex> g(conns_mu_);
            if (conns_.size() >= static_cast<size_t>(kMaxConnections)) {
                // Greeted with a refusal, so that the caller learns why.
                wire::Header h{};
                std::vector<uint8_t> payload;
                // Bounds each read of the greeting to one second; a caller that connects and sends
                // nothing would otherwise block the acceptor here.
                timeval tv{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                if (wire::recv(fd, h, payload, 4096)) {
                    static const char text[] = "too many connections to the array";
                    h.kind = wire::kHello | wire::kAnswer;
                    h.aux = TE_BUSY;
                    wire::send(fd, h, text, sizeof text - 1);
                }
                ::close(fd);
                continue;
            }
            // Entered before its thread starts, so stop() finds every accepted connection. The
            // thread's own shared pointer keeps the Conn alive after it is erased from the set.
            conns_.insert(conn);
        }
        std::thread([this, conn] { serve_conn(conn); }).detach();
    }
}

// Every 250 ms, or sooner when conns_cv_ is signalled, has the model drop dead holders if there
// are trackers or deferrals at all.
void Daemon::housekeeping()
{
    std::unique_lock<std::mutex> g(conns_mu_);
    while (!stopping_) {
        conns_cv_.wait_for(g, std::chrono::milliseconds(250));
        // conns_mu_ is let go before the model's mutex is taken, so connections can come and go
        // while this waits for a busy model.
        g.unlock();
        {
            std::lock_guard<std::mutex> mg(model_->mu);
            if (!model_->trackers.empty() || !model_->deferrals.empty())
                model_->drop_dead_holders();
        }
        g.lock();
    }
}

bool Daemon::answer(Conn &c, uint16_t kind, uint32_t aux, const void *p1, size_t n1, const void *p2, size_t n2)
{
    wire::Header h{};
    h.kind = static_cast<uint16_t>(kind | wire::kAnswer);
    h.aux = aux;
    // Relays on other threads may write to the same connection; the mutex keeps two frames from
    // being mixed on the stream.
    std::lock_guard<std::mutex> g(c.wmu);
    return wire::send(c.fd, h, p1, n1, p2, n2);
}

void Daemon::serve_conn(const std::shared_ptr<Conn> &conn)
{
    Conn &c = *conn;
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, so the caller cannot choose them. Only root or the
    // user the daemon runs as gets past the greeting.
    bool trusted = ::getsockopt(c.fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
                   (cred.uid == ::geteuid() || cred.uid == 0);
    c.caller.pid = static_cast<int>(cred.pid);
    wire::Header h{};
    std::vector<uint8_t> spill;
    uint8_t *data = nullptr;
    wire::Reader in(c.fd);
    while (!stopping_ && in.next(h, data, spill, wire::kMaxRequest)) {
        Payload payload{data, h.len};
        // The first frame must be a greeting of the exact size. Any refusal is answered with its
        // reason and then ends the connection, so no request is served before the node is known.
        if (!c.greeted) {
            std::string refusal;
            wire::Hello hello{};
            if (h.kind != wire::kHello || payload.size() != sizeof hello)
                refusal = "a connection begins with its greeting";
            else if (!trusted)
                refusal = "permission denied: the array serves its own user only";
            // Copied only once the size has been checked; the node must be in range because it
            // later serves as an index and a shift count.
            if (refusal.empty()) {
                std::memcpy(&hello, payload.data(), sizeof hello);
                if (hello.node < 0 || hello.node >= MAX_NODES)
                    refusal = "no node " + std::to_string(hello.node);
            }
            if (!refusal.empty()) {
                answer(c, wire::kHello, TE_INVAL, refusal.data(), refusal.size());
                break;
            }
            c.caller.node = hello.node;
            c.caller.program = printable(hello.program, sizeof hello.program);
            c.greeted = true;
            if (!answer(c, wire::kHello, 0, nullptr, 0))
                break;
            continue;
        }
        if (h.kind == wire::kServe) {
            register_server(c, in, data, h.len);
            break; // the connection was the server's until it closed
        }
        if (!dispatch(c, h.kind, h.aux, data, h.len))
            break;
    }
    ::close(c.fd);
    {
        // Done as soon as the connection ends, so waiters need not sit out the next round of
        // housekeeping.
        std::lock_guard<std::mutex> g(model_->mu);
        model_->drop_dead_holders();
    }
    // One bit per node, leaving out the connection that is ending: with others on nodes 0 and 2 it
    // is 1 | 4 = 5.
    uint8_t live = 0; // nodes some other process still acts for
    {
        std::lock_guard<std::mutex> g(conns_mu_);
        for (const auto &p : conns_)
            if (p != conn && p->greeted)
                live = static_cast<uint8_t>(live | 1u << p->caller.node);
    }
    // Still counted among the connections, so that stop() does not free the model meanwhile.
    if (c.greeted && !stopping_)
        follow_master(live);
    std::lock_guard<std::mutex> g(conns_mu_);
    conns_.erase(conn);
    conns_cv_.notify_all();
}

// Moves the master role when the option is on and no greeted connection is left for the master's
// node. With master 0, live 6 and node 1 offline, node 2 takes over; when no live node is online
// the master stays as it is.
void Daemon::follow_master(uint8_t live)
{
    Model &m = *model_;
    std::lock_guard<std::mutex> g(m.mu);
    if (!m.master_follows_processes || (live >> m.master & 1))
        return;
    for (int n = 0; n < MAX_NODES; ++n) {
        if ((live >> n & 1) && m.node_online(n)) {
            m.journal.add(Line(-1, 0, "master-gone").num("was", m.master).num("master", n));
            m.set_master(n);
            return;
        }
    }
}

// Returns false only when an answer could not be sent, which ends the connection. A refused
// request is answered with its status and the connection goes on.
bool Daemon::dispatch(Conn &c, uint16_t kind, uint32_t aux, uint8_t *data, size_t len)
{
    Model &m = *model_;
    Payload payload{data, len};
    switch (kind) {
    case wire::kAttach: {
        Fired f = m.scripts.match("attach", c.caller.node, -1);
        Line line(c.caller.node, c.caller.pid, "attach");
        line.text("prog", c.caller.program);
        run_fired(m, f);
        // A scripted answer here means a refusal, so a rule that gives status 0 is turned into
        // TE_IOERR; otherwise the attach would count as done.
        int status = f.answer ? (f.status != 0 ? f.status : TE_IOERR) : 0;
        std::string text = f.answer ? (f.text.empty() ? "the system manager refused the attach" : f.text) : "";
        if (f.answer)
            line.word("scripted");
        m.journal.add(line.num("status", status));
        c.attached = status == 0;
        return answer(c, kind, static_cast<uint32_t>(status), text.data(), text.size());
    }
    case wire::kIoctl: {
        // Answered in place; a request shorter than its header gets one (refused for its size).
        std::vector<uint8_t> padded;
        if (payload.size() < sizeof(iohdr_t)) {
            padded.assign(payload.data(), payload.data() + payload.size());
            padded.resize(sizeof(iohdr_t));
            payload = {padded.data(), padded.size()};
        }
        int status = kernel_call(m, c.caller, c.fd, payload.data(), payload.size());
        return answer(c, kind, static_cast<uint32_t>(status), payload.data(), payload.size());
    }
    case wire::kIoctlAll: {
        // kernel_call writes its reply over the request, so the original is kept here and every
        // node gets a fresh copy of it.
        std::vector<uint8_t> base(payload.data(), payload.data() + payload.size());
        if (base.size() < sizeof(iohdr_t))
            base.resize(sizeof(iohdr_t));
        // The statuses of every node, and the reply of the first node that failed (else the last).
        int32_t each[MAX_NODES] = {};
        std::vector<uint8_t> req, last, failing;
        int first = 0;
        for (int n = 0; n < MAX_NODES; ++n) {
            // Bit n of aux selects node n: aux 5 runs the request on nodes 0 and 2. Nodes not
            // asked for keep status 0 in the answer.
            if (!(aux >> n & 1))
                continue;
            req = base;
            reinterpret_cast<iohdr_t *>(req.data())->io_node = static_cast<uint8_t>(n);
            each[n] = kernel_call(m, c.caller, c.fd, req.data(), req.size());
            // Later nodes are still called after a failure; only the first failing status and
            // record are kept for the reply.
            if (each[n] != 0 && first == 0) {
                first = each[n];
                failing = req;
            }
            last.swap(req);
        }
        // With no node selected both records are empty and the request itself goes back, with
        // status 0.
        const std::vector<uint8_t> &reply = !failing.empty() ? failing : !last.empty() ? last : base;
        return answer(c, kind, static_cast<uint32_t>(first), each, sizeof each, reply.data(), reply.size());
    }
    case wire::kMcall: {
        if (payload.size() < sizeof(mcall_t) || !c.attached) {
            std::vector<uint8_t> rec = failed_record(
                payload.data(), payload.size(), payload.size() < sizeof(mcall_t) ? TE_INVAL : TE_IOERR,
                payload.size() < sizeof(mcall_t) ? "a call shorter than its header" : "not attached to the system manager");
            return answer(c, kind, reinterpret_cast<mcall_t *>(rec.data())->mc_status, rec.data(), rec.size());
        }
        std::vector<uint8_t> reply;
        int status = sysmgr_call(m, c.caller, c.fd, payload.data(), payload.size(), reply);
        return answer(c, kind, static_cast<uint32_t>(status), reply.data(), reply.size());
    }
    case wire::kNamed:
        relay(c, payload.data(), payload.size());
        return true;
    case wire::kCstate: {
        cstate_t cs{};
        // Taken once for the whole record, so master, online mask and incarnations belong to the
        // same moment.
        std::lock_guard<std::mutex> g(m.mu);
        cs.cs_mynode = static_cast<uint8_t>(c.caller.node);
        cs.cs_master = m.master;
        cs.cs_online = m.online;
        cs.cs_state = m.node_online(c.caller.node) ? 1 : 0;
        for (int n = 0; n < MAX_NODES; ++n)
            cs.cs_node_incns[n] = m.incn[n];
        cs.cs_start_time = started_;
        return answer(c, kind, 0, &cs, sizeof cs);
    }
    case wire::kMaster: {
        Call call(m, c.caller, c.fd, nullptr, 0, "master-wait");
        std::unique_lock<std::mutex> g(m.mu);
        int me = c.caller.node;
        // Waits until the caller's node is both master and online, at most CLUSTER_WAIT_MS. The
        // answer is 1 or 0 in aux, and only a success gets a journal line.
        bool is = wait_for(call, g, CLUSTER_WAIT_MS, [&] { return m.master == me && m.node_online(me); });
        g.unlock();
        if (is)
            m.journal.add(call.line.num("master", me));
        return answer(c, kind, is ? 1 : 0, nullptr, 0);
    }
    case wire::kCtl: {
        std::vector<std::string> words;
        // arrayctl ends each word with a zero byte. For "node", "online" the zeros are at 4 and
        // 11, so the words start at 0 and 5 and the loop stops at 12. A last word without its zero
        // runs to the end of the payload.
        for (size_t at = 0; at < payload.size();) {
            const uint8_t *nul = static_cast<const uint8_t *>(std::memchr(payload.data() + at, 0, payload.size() - at));
            size_t end = nul ? static_cast<size_t>(nul - payload.data()) : payload.size();
            words.emplace_back(reinterpret_cast<const char *>(payload.data()) + at, end - at);
            at = end + 1;
        }
        std::string out;
        bool ok = ctl_call(m, words, out);
        return answer(c, kind, ok ? 0 : 1, out.data(), out.size());
    }
    default: {
        static const char text[] = "unknown request";
        return answer(c, kind, TE_NOCMD, text, sizeof text - 1);
    }
    }
}

void Daemon::register_server(Conn &c, wire::Reader &in, const uint8_t *data, size_t len)
{
    Payload payload{const_cast<uint8_t *>(data), len};
    wire::Serve serve{};
    std::string refusal;
    int status = 0;
    if (payload.size() != sizeof serve) {
        status = TE_INVAL;
        refusal = "a server's greeting of " + std::to_string(payload.size()) + " bytes";
    } else {
        std::memcpy(&serve, payload.data(), sizeof serve);
    }
    std::string name = printable(serve.name, sizeof serve.name);
    if (status == 0 && (name.empty() || name.size() != strnlen(serve.name, sizeof serve.name))) {
        status = TE_INVAL;
        refusal = "a server name of 1 to 31 printable characters";
    }
    std::shared_ptr<Server> s;
    if (status == 0) {
        // Looking the name up and entering it happen under one lock, so two servers cannot both
        // claim it.
        std::lock_guard<std::mutex> g(servers_mu_);
        if (servers_.count(name) != 0) {
            status = TE_BUSY;
            refusal = "a server named " + name + " runs already";
        } else {
            s = std::make_shared<Server>();
            s->name = name;
            // Values of zero or less become 1, so the limit in relay() lets at least two calls in.
            s->qdepth = serve.qdepth > 0 ? serve.qdepth : 1;
            s->nthreads = serve.nthreads > 0 ? serve.nthreads : 1;
            servers_[name] = s;
        }
    }
    std::shared_ptr<Conn> self;
    {
        // Only a reference to the connection was passed in; its shared pointer is looked up so
        // that the Server can keep it alive.
        std::lock_guard<std::mutex> g(conns_mu_);
        for (const auto &p : conns_)
            if (p.get() == &c)
                self = p;
    }
    model_->journal.add(Line(c.caller.node, c.caller.pid, "serve")
                            .text("name", name)
                            .num("qdepth", serve.qdepth)
                            .num("threads", serve.nthreads)
                            .num("status", status));
    if (!answer(c, wire::kServe, static_cast<uint32_t>(status), refusal.data(), refusal.size()) || s == nullptr) {
        if (s != nullptr) {
            std::lock_guard<std::mutex> g(servers_mu_);
            servers_.erase(name);
        }
        return;
    }
    s->conn = self;
    server_loop(c, in, s);
}

// Runs on the server's own connection thread until it closes, sends something other than a reply,
// or the daemon stops.
void Daemon::server_loop(Conn &c, wire::Reader &in, const std::shared_ptr<Server> &s)
{
    wire::Header h{};
    std::vector<uint8_t> spill;
    uint8_t *data = nullptr;
    while (!stopping_ && in.next(h, data, spill, wire::kMaxAnswer)) {
        if (h.kind != wire::kReply)
            break;
        std::lock_guard<std::mutex> g(servers_mu_);
        // Replies are matched by id, not by order, so a server with several threads may answer its
        // calls in any order.
        auto it = s->pending.find(h.id);
        if (it == s->pending.end())
            continue; // the caller gave up waiting
        Server::Waiter *w = it->second;
        w->status = static_cast<int>(h.aux);
        // A copy, because data points into a buffer that the next frame reuses. Erasing the entry
        // afterwards means a second reply with the same id is ignored.
        w->rec.assign(data, data + h.len);
        w->done = true;
        s->pending.erase(it);
        servers_cv_.notify_all();
    }
    std::lock_guard<std::mutex> g(servers_mu_);
    // Set and signalled under the lock the relays wait with, so those still waiting fail now
    // instead of at their deadline.
    s->gone = true;
    auto it = servers_.find(s->name);
    if (it != servers_.end() && it->second == s)
        servers_.erase(it);
    s->conn.reset();
    servers_cv_.notify_all();
    model_->journal.add(Line(c.caller.node, c.caller.pid, "serve-end").text("name", s->name));
}

// The payload is a 32-byte server name followed by the call record. Admits the call, sends it on
// the server's connection and waits here for the reply, so the caller's own connection handles
// nothing else meanwhile.
void Daemon::relay(Conn &c, const uint8_t *data, size_t len)
{
    Payload payload{const_cast<uint8_t *>(data), len};
    constexpr size_t kName = 32;
    const uint8_t *rec = payload.size() > kName ? payload.data() + kName : payload.data();
    size_t size = payload.size() > kName ? payload.size() - kName : 0;
    std::string name = payload.size() >= kName ? printable(reinterpret_cast<const char *>(payload.data()), kName) : "";
    uint32_t opcode = size >= sizeof(mcall_t) ? reinterpret_cast<const mcall_t *>(rec)->mc_opcode : 0;
    const char *opname = arrayos::mcall_name(opcode);
    Line line(c.caller.node, c.caller.pid, "mgmtipc");
    line.text("server", name).num("opcode", opcode);
    if (opname != nullptr)
        line.word(opname);
    auto finish = [&](int status, const std::vector<uint8_t> &out) {
        model_->journal.add(line.num("status", status));
        answer(c, wire::kNamed, static_cast<uint32_t>(status), out.data(), out.size());
    };
    if (size < sizeof(mcall_t)) {
        finish(TE_INVAL, failed_record(rec, size, TE_INVAL, "a call shorter than its header"));
        return;
    }
    Server::Waiter w;
    uint64_t id = 0;
    std::shared_ptr<Server> s;
    std::shared_ptr<Conn> sc;
    {
        std::lock_guard<std::mutex> g(servers_mu_);
        auto it = servers_.find(name);
        if (it == servers_.end()) {
            finish(TE_NOENT, failed_record(rec, size, TE_NOENT, "no server named " + name));
            return;
        }
        s = it->second;
        // A server may hold as many calls as it has threads plus its queue depth: with both at 1,
        // two are admitted and a third gets TE_QFULL.
        if (s->inflight >= s->qdepth + s->nthreads) {
            finish(TE_QFULL, failed_record(rec, size, TE_QFULL, "the queue of server " + name + " is full"));
            return;
        }
        ++s->inflight;
        id = next_call_id_++;
        // Entered before the call is sent; a quick reply would otherwise find no entry and be
        // dropped. sc keeps the connection object alive even if the server ends meanwhile.
        s->pending[id] = &w;
        sc = s->conn;
    }
    bool sent = false;
    if (sc != nullptr) {
        wire::Header h{};
        h.kind = wire::kCall;
        h.flags = static_cast<uint16_t>(c.caller.node);
        h.aux = static_cast<uint32_t>(c.caller.pid);
        h.id = id;
        // Sending takes only the connection's own mutex, so a server that reads slowly does not
        // hold up the server table.
        std::lock_guard<std::mutex> g(sc->wmu);
        sent = wire::send(sc->fd, h, rec, size);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(kServerWaitMs));
    std::unique_lock<std::mutex> g(servers_mu_);
    bool caller_gone = false;
    // The conditions are tested under servers_mu_, so a reply that came before the first wait is
    // seen at once.
    while (sent && !w.done && !s->gone && !stopping_) {
        auto now = std::chrono::steady_clock::now();
        if (now >= until)
            break;
        if (hung_up(c.fd)) {
            caller_gone = true;
            break;
        }
        // Nothing signals this condition when the caller hangs up, so the wait is cut into slices
        // of at most 100 ms and the caller's socket is looked at between them.
        servers_cv_.wait_for(g, std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(100)));
    }
    // Must happen before the function returns, since w is on this stack. After a reply the entry
    // is already gone and the erase does nothing.
    s->pending.erase(id);
    --s->inflight;
    g.unlock();
    // done is looked at first, so a reply that arrived just as the server went away or the daemon
    // began to stop is still delivered.
    if (w.done && w.rec.size() >= sizeof(mcall_t)) {
        auto *a = reinterpret_cast<mcall_t *>(w.rec.data());
        // The size and status in the record are overwritten with the length received and the
        // status from the reply frame, so the header agrees with the answer.
        a->mc_size = static_cast<uint32_t>(w.rec.size());
        a->mc_status = static_cast<uint32_t>(w.status);
        finish(w.status, w.rec);
    } else if (w.done) {
        finish(TE_IOERR, failed_record(rec, size, TE_IOERR, "server " + name + " answered a short record"));
    } else if (caller_gone) {
        // Nobody is left to answer, so the call only gets its journal line.
        model_->journal.add(line.word("caller-gone"));
    } else if (!sent || s->gone || stopping_) {
        finish(TE_IOERR, failed_record(rec, size, TE_IOERR, "server " + name + " went away"));
    } else {
        finish(TE_TIMEDOUT, failed_record(rec, size, TE_TIMEDOUT, "server " + name + " did not answer in time"));
    }
}

} // namespace aosd
