// The simulator's TLS server: one thread per connection, the protocol's greeting, login and
// command exchanges, the command log and fault injection.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "qorsim.h"
#include "sim_change.h"
#include "sim_family.h"

namespace {

// Goes out exactly as written, so it carries the status digit, the braces and the line feed
// itself. busy() and busyReply() share it.
const char kBusyReply[] = "1 {MGMTIPC_NOPHANDLE: the server is busy, try this command later}\n";

// One accepted connection. Its thread works through a raw pointer to it, so the object must stay
// in `conns` until that thread is joined; reap() does both and closes the descriptor.
struct Conn {
    int fd = -1;
    int id = 0;
    std::thread thread;
    std::atomic<bool> done{false};
};

// Takes the first complete command off the front of `pending`: a brace group (braces counted
// after an even run of backslashes) with the line feed after it, or a brace-less line.
bool take_command(std::string &pending, std::string &out) {
    size_t start = pending.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
        // Nothing but blanks is left, so they are thrown away instead of piling up.
        pending.clear();
        return false;
    }
    size_t end = std::string::npos;
    if (pending[start] == '{') {
        // From `{a b}\n{c` this takes `{a b}\n` and leaves `{c`. An unfinished group stays in
        // `pending` and is scanned again from its start when more bytes have come.
        int depth = 0, run = 0;
        for (size_t i = start; i < pending.size(); ++i) {
            char c = pending[i];
            if (c == '\\') {
                ++run;
                continue;
            }
            if (run % 2 == 0) {
                if (c == '{') ++depth;
                if (c == '}' && --depth == 0) {
                    end = i + 1;
                    break;
                }
            }
            run = 0;
        }
        if (end == std::string::npos) return false;
        // If the line feed has not arrived yet, the command is taken without it, and the late one
        // is skipped as a leading blank next time.
        if (end < pending.size() && pending[end] == '\n') ++end;
    } else {
        size_t lf = pending.find('\n', start);
        if (lf == std::string::npos) return false;
        end = lf + 1;
    }
    out = pending.substr(start, end - start);
    pending.erase(0, end);
    return true;
}

// Replaces the second word: `{user secret}` becomes `{user ********}`. A text without a blank has
// no second word and is returned unchanged.
std::string mask_login(const std::string &text) {
    size_t p1 = text.find(' ');
    if (p1 == std::string::npos) return text;
    size_t p2 = text.find(' ', p1 + 1);
    if (p2 == std::string::npos) p2 = text.find('}', p1 + 1);
    if (p2 == std::string::npos) p2 = text.size();
    return text.substr(0, p1 + 1) + "********" + text.substr(p2);
}

}  // namespace

struct QorSim::Impl {
    QorSim *owner = nullptr;
    SimConfig cfg;
    SimModel model;
    // Guards `model`. Connection threads hold it while a handler runs, loadSeedText() while it
    // loads, and modelLock() hands it to the caller.
    std::mutex model_mutex;
    std::condition_variable_any model_changed;  // waited on with model_mutex
    // Set by the first start that gets past its seed. Later starts then keep the model as it has
    // become instead of loading the seed over it.
    bool seeded = false;

    // Guards the faults, the log, the sessions and the connection counters. Mutable because the
    // const readers lock it as well.
    mutable std::mutex mu;
    std::vector<SimFault> faults;
    std::vector<SimLogEntry> log;
    std::vector<SimSessionInfo> sessions;
    size_t accepted = 0;
    int next_conn = 1;
    std::FILE *logf = nullptr;

    SSL_CTX *ctx = nullptr;
    int listen_fd = -1;
    // Watched by the accept loop, the command loops, pause() and the threads waiting for a model
    // change, so that stop() can end them all.
    std::atomic<bool> stopping{false};
    std::atomic<bool> is_running{false};
    std::thread acceptor;
    // Guards `conns` and the start of each connection's thread.
    std::mutex conns_mutex;
    std::list<std::unique_ptr<Conn>> conns;

    // The seed's script steps, on a clock of their own from the first start to the end of the
    // simulator (an outage does not stop the array's clock).
    std::thread scripter;
    std::mutex script_mu;
    std::condition_variable script_cv;
    bool script_quit = false;

    void run_script(std::vector<SimScriptStep> steps) {
        // Steps due at the same time keep the order they have in the seed.
        std::stable_sort(steps.begin(), steps.end(),
                         [](const SimScriptStep &a, const SimScriptStep &b) { return a.after_ms < b.after_ms; });
        // Each step is timed from this one point, so delays do not add up: steps at 100 and 250 ms
        // stay there even if the first change takes 30 ms.
        const auto t0 = std::chrono::steady_clock::now();
        for (const SimScriptStep &step : steps) {
            {
                std::unique_lock<std::mutex> lock(script_mu);
                // True means the simulator is ending; false means the time has come. The lock is
                // gone before the change is applied, so the destructor need not wait for it to set
                // the flag.
                if (script_cv.wait_until(lock, t0 + std::chrono::milliseconds(step.after_ms),
                                         [this] { return script_quit; }))
                    return;
            }
            std::string error;
            // A failed step is only reported; the ones after it still run.
            if (!sim_apply_change(*owner, step.change, error))
                std::fprintf(stderr, "qorsim: script of seed line %d: %s\n", step.line, error.c_str());
        }
    }

    // The fault's next number in [0, 1) (splitmix64 over its seed and draw count).
    static double draw(SimFault &f) {
        unsigned long long z = f.seed + 0x9e3779b97f4a7c15ULL * ++f.drawn;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        // Keeps the top 53 bits and divides by 2^53, so the result is exact in a double and stays
        // below 1.
        return static_cast<double>(z >> 11) / 9007199254740992.0;
    }

    // Picks the first fault in the order added that fits stage and text, and copies it out, so the
    // caller acts on it without the lock. On false `out` is left alone and may still hold an
    // earlier fault, hence the `has` tests in converse().
    bool take_fault(SimFault::Stage stage, const std::string &text, SimFault &out) {
        std::lock_guard<std::mutex> guard(mu);
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->stage != stage || it->count == 0) continue;
            if (!it->match.empty() && text.find(it->match) == std::string::npos) continue;
            // Drawn only after stage and text fit, so unrelated commands do not shift the sequence
            // of numbers. A losing draw does not use up the count.
            if (it->share < 1.0 && draw(*it) >= it->share) continue;
            out = *it;
            // Spreads the delay over both ends of the range: 100 to 300 ms adds 0 to 200, the draw
            // being multiplied by 201 and cut to a whole number.
            if (out.delay_max_ms > out.delay_ms)
                out.delay_ms += static_cast<int>(draw(*it) * (out.delay_max_ms - out.delay_ms + 1));
            // A positive count runs down and the fault goes at zero; a negative one is never
            // reduced and lasts until clearFaults().
            if (it->count > 0 && --it->count == 0) faults.erase(it);
            return true;
        }
        return false;
    }

    void record(int conn, const std::string &user, const std::string &text, bool login) {
        std::lock_guard<std::mutex> guard(mu);
        log.push_back({conn, user, text, login});
        if (logf) {
            std::fprintf(logf, "conn %d %s: %s%s", conn, user.empty() ? "-" : user.c_str(), text.c_str(),
                         (!text.empty() && text.back() == '\n') ? "" : "\n");
            // Flushed per entry, so the file can be followed while the simulator runs.
            std::fflush(logf);
        }
    }

    // Sleeps in short slices so that stop() need not sit out a long delay.
    void pause(int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stopping.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // False when the connection must close (a write failed or the fault drops it).
    bool send(SSL *ssl, const std::string &text, const SimFault *fault) {
        std::string out = text;
        bool close_after = false;
        // A negative drop_after means no cut. Zero sends nothing, and a value past the end sends
        // the whole reply; both close the connection afterwards.
        if (fault && fault->drop_after >= 0) {
            if (static_cast<size_t>(fault->drop_after) < out.size()) out.resize(static_cast<size_t>(fault->drop_after));
            close_after = true;
        }
        std::vector<size_t> cuts;
        if (fault && !fault->split_at.empty()) {
            // Explicit cut positions take precedence over the regular piece size.
            cuts = fault->split_at;
        } else if (fault && fault->split > 0) {
            // A reply of 10 bytes with split 4 is cut at 4 and 8 and goes out as 4, 4 and 2 bytes.
            for (size_t at = fault->split; at < out.size(); at += fault->split) cuts.push_back(at);
        }
        size_t from = 0;
        // The end is the last cut, so the tail, or an unsplit reply as a whole, is written by the
        // same loop.
        cuts.push_back(out.size());
        for (size_t cut : cuts) {
            // Passes over cuts that are zero, repeated, out of order or beyond the end, so
            // SSL_write is not called with an empty piece.
            if (cut <= from || cut > out.size()) continue;
            if (SSL_write(ssl, out.data() + from, static_cast<int>(cut - from)) <= 0) return false;
            from = cut;
        }
        return !close_after;
    }

    // `pending` lives as long as the connection: bytes behind the first command are served by the
    // next call before the socket is read again. False means the peer closed, the read failed or
    // reap() shut the socket down.
    bool read_item(SSL *ssl, std::string &pending, std::string &out) {
        char buf[4096];
        while (!take_command(pending, out)) {
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) return false;
            pending.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    // Runs one command: strips the outer braces, splits off the verb and calls its handler under
    // model_mutex. Failures come back as error replies, so the connection goes on.
    std::string dispatch(const std::string &user_name, int conn, const std::string &text) {
        std::string body = text;
        if (!body.empty() && body.back() == '\n') body.pop_back();
        if (body.size() >= 2 && body.front() == '{' && body.back() == '}') body = body.substr(1, body.size() - 2);
        SimCommand cmd;
        cmd.text = text;
        cmd.args = sim_split(body, true);
        if (cmd.args.empty()) return sim_error("empty command");
        cmd.verb = cmd.args.front();
        cmd.args.erase(cmd.args.begin());
        const SimCommandHandler *handler = sim_find_command(cmd.verb);
        if (!handler) return sim_error("Invalid command " + cmd.verb);
        // Held until the reply is built, so handlers run one at a time, except while one waits in
        // sim_wait, which gives the lock up.
        std::unique_lock<std::mutex> guard(model_mutex);
        auto it = model.users.users.find(user_name);
        // Looked up for each command, since another connection may have removed the user after
        // this login.
        if (it == model.users.users.end()) return sim_error("user " + user_name + " no longer exists");
        // A copy, because the handler may change or erase the very entry the iterator points to.
        SimUser user = it->second;
        // Verbs beginning with "get" count as queries and leave the revision alone; all others
        // count as changes, even if the handler then refuses.
        const bool query = cmd.verb.compare(0, 3, "get") == 0;
        model.changing = !query;
        if (!query) ++model.revision;
        sim_task_pace(model);
        SimContext ctx{model, user, conn, *owner, &guard};
        std::string reply = (*handler)(ctx, cmd);
        // Raised a second time, so a revision number seen while the handler was at work does not
        // also stand for the finished state.
        if (!query) ++model.revision;
        model.changing = false;
        return reply;
    }

    void serve(Conn *conn) {
        SSL *ssl = SSL_new(ctx);
        std::string user;
        bool logged_in = false;
        // The handshake runs on the connection's own thread, so a slow or silent peer does not
        // hold up accept_loop().
        if (ssl && SSL_set_fd(ssl, conn->fd) == 1 && SSL_accept(ssl) == 1) {
            logged_in = converse(ssl, conn->id, user);
        }
        ERR_clear_error();
        if (logged_in) {
            std::lock_guard<std::mutex> guard(mu);
            for (auto it = sessions.begin(); it != sessions.end(); ++it)
                if (it->conn == conn->id) {
                    sessions.erase(it);
                    break;
                }
        }
        if (ssl) SSL_free(ssl);
        ::shutdown(conn->fd, SHUT_RDWR);
        // Set last, because reap() then joins the thread. SSL_free does not close a descriptor
        // given by SSL_set_fd; reap() closes it, so its number cannot be reused while the Conn
        // still names it.
        conn->done.store(true);
    }

    // The exchanges of one connection; true when it got as far as a login.
    bool converse(SSL *ssl, int id, std::string &user) {
        SimFault fault;
        bool has = take_fault(SimFault::GREETING, "", fault);
        // At each stage the delay comes first, then the drop, then the reply, so a fault can hold
        // a client up before cutting it off.
        if (has && fault.delay_ms) pause(fault.delay_ms);
        if (has && fault.drop) return false;
        if (!send(ssl, has && !fault.reply.empty() ? fault.reply : "0 {}\n", has ? &fault : nullptr)) return false;

        std::string pending, line;
        if (!read_item(ssl, pending, line)) return false;
        // The log and the matching of login faults get this masked text, so a fault cannot be
        // matched on the password.
        std::string masked = mask_login(line);
        std::string body = line;
        while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
        if (body.size() >= 2 && body.front() == '{' && body.back() == '}') body = body.substr(1, body.size() - 2);
        std::vector<std::string> words = sim_split(body, true);
        user = words.empty() ? std::string() : words[0];
        // Recorded before the password is checked, so loginCount() includes refused logins.
        record(id, user, masked, true);
        bool ok = false;
        {
            // Released again before any pause or write, so a slow client does not block the model.
            std::lock_guard<std::mutex> guard(model_mutex);
            auto it = model.users.users.find(user);
            // The word count is tested first; a line with a user name only has no words[1].
            ok = words.size() >= 2 && it != model.users.users.end() && it->second.password == words[1];
        }
        has = take_fault(SimFault::LOGIN, masked, fault);
        if (has && fault.delay_ms) pause(fault.delay_ms);
        if (has && fault.drop) return false;
        std::string reply = ok ? "0 {" + user + " reserved}\n" : "1 {login failed}\n";
        // A fault's reply changes only what the client reads. Whether the connection goes on still
        // depends on `ok`.
        if (has && !fault.reply.empty()) reply = fault.reply;
        if (!send(ssl, reply, has ? &fault : nullptr) || !ok) return false;
        {
            // Added after the reply is written, so a client may have its answer a moment before
            // sessions() shows it.
            std::lock_guard<std::mutex> guard(mu);
            sessions.push_back({id, user, peer_of(ssl), static_cast<long>(std::time(nullptr))});
        }

        std::string text;
        // `pending` is carried over from the login, so commands sent together with it are not
        // lost.
        while (!stopping.load() && read_item(ssl, pending, text)) {
            // Logged ahead of the faults, so a command that is dropped or refused by one still
            // counts.
            record(id, user, text, false);
            has = take_fault(SimFault::COMMAND, text, fault);
            if (has && fault.delay_ms) pause(fault.delay_ms);
            // Called with neither `mu` nor the model lock held by this thread, so the callback may
            // use the simulator's own methods.
            if (has && fault.before_reply) fault.before_reply();
            if (has && fault.drop) break;
            // A fault with a reply stands in for the handler, and the model stays untouched. One
            // that only delays, splits or cuts the reply lets the command take effect.
            reply = has && !fault.reply.empty() ? fault.reply : dispatch(user, id, text);
            if (!send(ssl, reply, has ? &fault : nullptr)) break;
        }
        // Also true after a failed write, since the session was entered and serve() has to remove
        // it.
        return true;
    }

    static std::string peer_of(SSL *ssl) {
        struct sockaddr_in peer;
        socklen_t len = sizeof peer;
        char text[INET_ADDRSTRLEN] = "";
        if (getpeername(SSL_get_fd(ssl), reinterpret_cast<struct sockaddr *>(&peer), &len) == 0)
            inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        return text;
    }

    // Without `all` it collects only finished connections; with it, every one. Threads are joined
    // under conns_mutex, so serve() must not take that lock.
    void reap(bool all) {
        std::lock_guard<std::mutex> guard(conns_mutex);
        for (auto it = conns.begin(); it != conns.end();) {
            // Wakes a thread blocked in a read or write on this socket; the join below could
            // otherwise wait for ever.
            if (all) ::shutdown((*it)->fd, SHUT_RDWR);
            if (all || (*it)->done.load()) {
                if ((*it)->thread.joinable()) (*it)->thread.join();
                // Closed only after the join, as the thread uses the descriptor up to its end.
                close((*it)->fd);
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
    }

    void accept_loop() {
        while (!stopping.load()) {
            struct pollfd pfd = {listen_fd, POLLIN, 0};
            // The 50 ms limit lets the loop notice `stopping` and collect finished connections
            // even when nobody connects.
            if (poll(&pfd, 1, 50) != 1) {
                reap(false);
                continue;
            }
            int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            int one = 1;
            // Without this the kernel could hold back small writes and merge the pieces a split
            // fault is meant to send apart.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto conn = std::make_unique<Conn>();
            conn->fd = fd;
            {
                std::lock_guard<std::mutex> guard(mu);
                conn->id = next_conn++;
                ++accepted;
            }
            Conn *raw = conn.get();
            {
                std::lock_guard<std::mutex> guard(conns_mutex);
                conns.push_back(std::move(conn));
                // Started under conns_mutex so that reap() cannot see the entry before its thread
                // is stored. `conn` has been moved from by now, hence `raw`.
                raw->thread = std::thread([this, raw] { serve(raw); });
            }
            reap(false);
        }
    }
};

QorSim::QorSim() : impl_(new Impl) { impl_->owner = this; }

// Connections end first, then the script, then the log file is closed. A step under way is waited
// for, because it works on this object.
QorSim::~QorSim() {
    stop();
    {
        std::lock_guard<std::mutex> guard(impl_->script_mu);
        impl_->script_quit = true;
    }
    impl_->script_cv.notify_all();
    if (impl_->scripter.joinable()) impl_->scripter.join();
    if (impl_->logf) std::fclose(impl_->logf);
}

// On failure the records before the bad line remain in the model. The revision is raised
// beforehand, so it has moved on in that case too.
bool QorSim::loadSeedText(const std::string &text, std::string &error) {
    std::lock_guard<std::mutex> guard(impl_->model_mutex);
    ++impl_->model.revision;
    impl_->model.changing = true;
    return sim_load_seed(impl_->model, text, error);
}

// Each failure gives back the context and socket taken so far, so start() can be tried again.
// After stop() it opens the simulator anew with the same model, log and faults.
bool QorSim::start(const SimConfig &config, std::string &error) {
    Impl &d = *impl_;
    if (d.is_running.load()) {
        error = "already running";
        return false;
    }
    // A peer that vanished must not end the process through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    d.cfg = config;
    if (!d.seeded && !config.seed_file.empty()) {
        std::ifstream in(config.seed_file);
        if (!in) {
            error = "cannot read seed file " + config.seed_file;
            return false;
        }
        std::stringstream all;
        all << in.rdbuf();
        if (!loadSeedText(all.str(), error)) return false;
    }
    // Also set when no seed file was named, so a seed file given to a later start is not read.
    d.seeded = true;
    // The file stays open across stop() and start(), so a log file named later has no effect once
    // one is open.
    if (!config.log_file.empty() && !d.logf) {
        d.logf = std::fopen(config.log_file.c_str(), "a");
        if (!d.logf) {
            error = "cannot open log file " + config.log_file;
            return false;
        }
    }

    d.ctx = SSL_CTX_new(TLS_server_method());
    if (!d.ctx) {
        error = "SSL_CTX_new failed";
        return false;
    }
    SSL_CTX_set_min_proto_version(d.ctx, TLS1_2_VERSION);
    // OpenSSL would otherwise send session tickets after a TLS 1.3 handshake; with none, the
    // greeting is the first thing to follow it.
    SSL_CTX_set_num_tickets(d.ctx, 0);
    if (SSL_CTX_use_certificate_chain_file(d.ctx, config.cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(d.ctx, config.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        error = "cannot load certificate " + config.cert_file + " or key " + config.key_file;
        SSL_CTX_free(d.ctx);
        d.ctx = nullptr;
        ERR_clear_error();
        return false;
    }

    struct sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(config.port));
    if (inet_pton(AF_INET, config.addr.c_str(), &addr.sin_addr) != 1) {
        error = "not an IPv4 address: " + config.addr;
        SSL_CTX_free(d.ctx);
        d.ctx = nullptr;
        return false;
    }
    d.listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets a restart bind the same port while old connections are still in TIME_WAIT.
    setsockopt(d.listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(d.listen_fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(d.listen_fd, 64) != 0) {
        // The message is built before close(), which could overwrite errno.
        error = "bind " + config.addr + ":" + std::to_string(config.port) + ": " + std::strerror(errno);
        close(d.listen_fd);
        d.listen_fd = -1;
        SSL_CTX_free(d.ctx);
        d.ctx = nullptr;
        return false;
    }
    // Cleared before the thread starts; accept_loop() would otherwise leave at once after an
    // earlier stop().
    d.stopping.store(false);
    d.is_running.store(true);
    d.acceptor = std::thread([&d] { d.accept_loop(); });
    // The script thread is joined only by the destructor, so it stays joinable after a restart and
    // its steps are not played twice.
    if (!d.scripter.joinable()) {
        std::vector<SimScriptStep> steps;
        {
            std::lock_guard<std::mutex> guard(d.model_mutex);
            steps = d.model.script;
        }
        if (!steps.empty()) d.scripter = std::thread([&d, steps] { d.run_script(steps); });
    }
    return true;
}

// The order matters: raise the flag, wake the waiters, join the acceptor so that no connection is
// added, then end those that exist. The TLS context goes after the threads that use it. Does
// nothing when not running.
void QorSim::stop() {
    Impl &d = *impl_;
    if (!d.is_running.load()) return;
    d.stopping.store(true);
    // Handlers waiting for a model change sleep on the condition variable, not on their socket, so
    // they need this wake-up to end.
    notifyModelChanged();
    if (d.acceptor.joinable()) d.acceptor.join();
    close(d.listen_fd);
    d.listen_fd = -1;
    d.reap(true);
    {
        std::lock_guard<std::mutex> guard(d.mu);
        d.sessions.clear();
    }
    SSL_CTX_free(d.ctx);
    d.ctx = nullptr;
    // Last, so running() stays true until everything is down.
    d.is_running.store(false);
}

bool QorSim::running() const { return impl_->is_running.load(); }

void QorSim::addFault(const SimFault &fault) {
    std::lock_guard<std::mutex> guard(impl_->mu);
    impl_->faults.push_back(fault);
}

void QorSim::clearFaults() {
    std::lock_guard<std::mutex> guard(impl_->mu);
    impl_->faults.clear();
}

// The next `n` matching commands get this error and their handlers do not run; a negative `n`
// refuses without limit, zero never.
void QorSim::refuse(int n, const std::string &match, const std::string &message) {
    SimFault f;
    f.match = match;
    f.count = n;
    f.reply = sim_error(message);
    addFault(f);
}

void QorSim::busy(int n, const std::string &match) {
    SimFault f;
    f.match = match;
    f.count = n;
    f.reply = kBusyReply;
    addFault(f);
}

const char *QorSim::busyReply() { return kBusyReply; }

std::vector<SimLogEntry> QorSim::log() const {
    std::lock_guard<std::mutex> guard(impl_->mu);
    return impl_->log;
}

// Compares the whole logged text, braces and line feed included; logins are left out.
size_t QorSim::count(const std::string &text) const {
    std::lock_guard<std::mutex> guard(impl_->mu);
    size_t n = 0;
    for (const SimLogEntry &e : impl_->log)
        if (!e.login && e.text == text) ++n;
    return n;
}

size_t QorSim::commandCount() const {
    std::lock_guard<std::mutex> guard(impl_->mu);
    size_t n = 0;
    for (const SimLogEntry &e : impl_->log)
        if (!e.login) ++n;
    return n;
}

size_t QorSim::loginCount() const {
    std::lock_guard<std::mutex> guard(impl_->mu);
    size_t n = 0;
    for (const SimLogEntry &e : impl_->log)
        if (e.login) ++n;
    return n;
}

// Empties the list in memory only; the log file keeps its lines.
void QorSim::clearLog() {
    std::lock_guard<std::mutex> guard(impl_->mu);
    impl_->log.clear();
}

std::vector<SimSessionInfo> QorSim::sessions() const {
    std::lock_guard<std::mutex> guard(impl_->mu);
    return impl_->sessions;
}

size_t QorSim::acceptedConnections() const {
    std::lock_guard<std::mutex> guard(impl_->mu);
    return impl_->accepted;
}

// Takes no lock, so while the simulator runs the caller should hold modelLock() as long as it uses
// the reference.
SimModel &QorSim::model() { return impl_->model; }

// Whoever takes the lock may change the model behind the commands' back.
std::unique_lock<std::mutex> QorSim::modelLock() {
    std::unique_lock<std::mutex> lock(impl_->model_mutex);
    ++impl_->model.revision;
    impl_->model.changing = true;
    return lock;
}

// Must not be called while holding modelLock(): the mutex is not recursive, and the thread would
// block on itself.
void QorSim::notifyModelChanged() {
    // Taken once so that a waiter between its test and its sleep cannot miss the wake-up.
    { std::lock_guard<std::mutex> guard(impl_->model_mutex); }
    impl_->model_changed.notify_all();
}

bool QorSim::waitForModel(std::unique_lock<std::mutex> &lock, std::chrono::steady_clock::time_point deadline,
                          const std::function<bool()> &ready) {
    Impl &d = *impl_;
    // `lock` must hold model_mutex. The wait releases it, so other commands can bring the change
    // about, and holds it again whenever `ready` is tested.
    d.model_changed.wait_until(lock, deadline, [&] { return d.stopping.load() || ready(); });
    // Stopping counts as failure even when the condition has come true.
    return !d.stopping.load() && ready();
}

// Without a lock to release, or with no time allowed, the first test is the answer. Otherwise the
// model may change during the wait, so a handler should look up again what it had found before.
bool sim_wait(SimContext &ctx, long timeout_ms, const std::function<bool()> &ready) {
    if (ready()) return true;
    if (ctx.lock == nullptr || timeout_ms <= 0) return false;
    return ctx.sim.waitForModel(*ctx.lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms),
                                ready);
}
