// The command client against an array server of the test's own that misbehaves on purpose (TLS
// on 127.x.y.z:5783): replies and greetings that never end, are too large or trickle in; a
// login held by a trickling greeting while other callers go on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "log.h"
#include "qortcl/qortcl.h"
#include "qortcl_api.h"
#include "sim_array_test.h"   // cred()
#include "sim_harness.h"
#include "vasa_paths.h"

namespace {

// One accepted connection of the hostile server, as its behaviour sees it.
class Peer {
public:
    Peer(SSL *ssl, std::atomic<bool> &stop, std::mutex &m, std::condition_variable &cv)
        : ssl_(ssl), stop_(stop), m_(m), cv_(cv) {}
    bool send(const std::string &bytes) {
        return !bytes.empty() && SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
    }
    // One line from the client (a login line or a command); false when it is gone.
    bool readLine(std::string &line) {
        line.clear();
        char c;
        while (SSL_read(ssl_, &c, 1) == 1) {
            line += c;
            if (c == '\n') return true;
        }
        return false;
    }
    // Waits `ms`, or less when the server stops; false once it stops.
    bool pause(int ms) {
        std::unique_lock<std::mutex> lock(m_);
        return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_.load(); });
    }
    bool stopping() const { return stop_.load(); }
    // The greeting and a login reply that accepts any user.
    bool greetAndLogin() {
        std::string line;
        if (!send("0 {}\n") || !readLine(line)) return false;
        std::string user = line.substr(1, line.find(' ') - 1);
        return send("0 {" + user + " reserved}\n");
    }
    // Sends `chunk` again and again, `total` bytes at most (0: until the client is gone).
    void flood(const std::string &chunk, size_t total) {
        for (size_t sent = 0; (total == 0 || sent < total) && !stopping(); sent += chunk.size())
            if (!send(chunk)) return;
    }

private:
    SSL *ssl_;
    std::atomic<bool> &stop_;
    std::mutex &m_;
    std::condition_variable &cv_;
};

using Behaviour = std::function<void(Peer &)>;

// Answers every command with a short reply.
void good(Peer &p) {
    if (!p.greetAndLogin()) return;
    std::string line;
    while (p.readLine(line))
        if (!p.send("0 {ok}\n")) return;
}

// A TLS server on a free 127.x.y.z:5783 with the harness's CA. Each accepted connection runs the
// next queued behaviour, or `good` when none is queued.
class HostileServer {
public:
    explicit HostileServer(SimHarness &h) {
        std::mt19937 rng(static_cast<unsigned>(getpid()) * 31u + static_cast<unsigned>(time(nullptr)));
        for (int attempt = 0; attempt < 20 && listen_fd_ < 0; ++attempt) {
            addr = "127." + std::to_string(64 + rng() % 64) + "." + std::to_string(rng() % 256) + "." +
                   std::to_string(2 + rng() % 252);
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(Qortcl::QOR_PORT);
            inet_pton(AF_INET, addr.c_str(), &a.sin_addr);
            if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(fd, 64) == 0) {
                listen_fd_ = fd;
            } else {
                close(fd);
            }
        }
        ScratchCert cert = h.launcher->ca().issueServer(addr, "hostile");
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (listen_fd_ < 0 || cert.cert.empty() || SSL_CTX_use_certificate_file(ctx_, cert.cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, cert.key.c_str(), SSL_FILETYPE_PEM) != 1)
            return;
        ok = true;
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~HostileServer() {
        stop_ = true;
        {
            std::lock_guard<std::mutex> lock(m_);
            cv_.notify_all();
        }
        if (listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        {
            std::lock_guard<std::mutex> lock(m_);
            for (int fd : fds_) shutdown(fd, SHUT_RDWR);
        }
        for (auto &t : workers_) t.join();
        if (listen_fd_ >= 0) close(listen_fd_);
        SSL_CTX_free(ctx_);
    }
    // The next accepted connection runs `b`.
    void next(Behaviour b) {
        std::lock_guard<std::mutex> lock(m_);
        queued_.push_back(std::move(b));
    }
    int accepted() const { return accepted_.load(); }

    bool ok = false;
    std::string addr;

private:
    void acceptLoop() {
        for (;;) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 || stop_) {
                if (fd >= 0) close(fd);
                return;
            }
            Behaviour b = good;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (!queued_.empty()) {
                    b = std::move(queued_.front());
                    queued_.pop_front();
                }
                fds_.push_back(fd);
            }
            ++accepted_;
            workers_.emplace_back([this, fd, b] {
                SSL *ssl = SSL_new(ctx_);
                SSL_set_fd(ssl, fd);
                if (SSL_accept(ssl) == 1) {
                    Peer p(ssl, stop_, m_, cv_);
                    b(p);
                }
                SSL_free(ssl);
                ERR_clear_error();
                std::lock_guard<std::mutex> lock(m_);
                shutdown(fd, SHUT_RDWR);
            });
        }
    }

    SSL_CTX *ctx_ = nullptr;
    int listen_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Behaviour> queued_;
    std::vector<int> fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// Resident memory of this process in bytes.
long long rss_bytes() {
    std::ifstream in("/proc/self/statm");
    long long size = 0, resident = 0;
    in >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The highest resident memory seen while it lives, sampled on a thread of its own.
class RssPeak {
public:
    RssPeak() : base_(rss_bytes()), peak_(base_) {
        sampler_ = std::thread([this] {
            while (!done_) {
                long long now = rss_bytes();
                if (now > peak_) peak_ = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~RssPeak() { stop(); }
    // Growth over the start, in bytes.
    long long stop() {
        done_ = true;
        if (sampler_.joinable()) sampler_.join();
        return peak_ - base_;
    }

private:
    long long base_;
    std::atomic<long long> peak_;
    std::atomic<bool> done_{false};
    std::thread sampler_;
};

const long long MiB = 1024 * 1024;

// The thread sanitizer's shadow memory grows with every byte touched, and the address sanitizer
// keeps freed blocks in a quarantine of 256 MB: resident memory says nothing about the client's
// own there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
const bool kMemoryMeasurable = false;
#else
const bool kMemoryMeasurable = true;
#endif

class HostileArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        saved_level_ = vp_log_level;
        vp_log_level = 1;
        Qortcl::restartPool();
        Parser::resetQorInterface();
        server_.reset(new HostileServer(h_));
        ASSERT_TRUE(server_->ok) << "hostile server did not start";
    }
    void TearDown() override {
        Qortcl::releaseAll();
        server_.reset();
        vp_log_level = saved_level_;
    }
    // The client's settings: idle time-out, whole-command time-out and reply cap (0: default).
    void configure(int idle_secs, int command_secs, long long cap_bytes) {
        std::string text = "qor.server = " + server_->addr + "\nssl.read.timeout.secs = " + std::to_string(idle_secs) + "\n";
        if (command_secs) text += "ssl.command.timeout.secs = " + std::to_string(command_secs) + "\n";
        if (cap_bytes) text += "ssl.read.max.reply.bytes = " + std::to_string(cap_bytes) + "\n";
        h_.writeConfig(text);
    }
    QortclStatus run(const Credential &c, std::string &reply, const std::string &cmd = "{getsys}\n") {
        return qortcl_execute(c, cmd, reply);
    }
    template <class Cond>
    static void waitFor(Cond cond) {
        while (!cond()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static double secs_since(std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    SimHarness h_;
    std::unique_ptr<HostileServer> server_;
    int saved_level_ = 0;
};

// Behaviours after a normal login: what comes back for the first command.
Behaviour after_login(std::function<void(Peer &)> reply) {
    return [reply](Peer &p) {
        std::string line;
        if (p.greetAndLogin() && p.readLine(line)) reply(p);
    };
}

TEST_F(HostileArrayTest, RepliesPastTheCapEndInAnErrorWithFlatMemory) {
    const long long cap = 8 * MiB;
    configure(60, 120, cap);
    const std::string chunk(64 * 1024, 'x');
    struct Case {
        const char *what;
        Behaviour b;
    } cases[] = {
        // Would grow without end; past 512 MB the server gives up and closes.
        {"endless reply", after_login([chunk](Peer &p) { p.send("0 {"); p.flood(chunk, 512 * MiB); })},
        {"reply that never ends a line", after_login([chunk](Peer &p) { p.send("0 "); p.flood(chunk, 512 * MiB); })},
        {"endless error reply", after_login([chunk](Peer &p) { p.send("1 {"); p.flood(chunk, 512 * MiB); })},
    };
    Credential c = cred();
    for (Case &cs : cases) {
        server_->next(cs.b);
        std::string reply;
        const size_t pooled = Qortcl::poolSnapshot().size();
        RssPeak peak;
        EXPECT_EQ(run(c, reply), QORTCL_API_ERROR) << cs.what;
        long long grew = peak.stop();
        if (kMemoryMeasurable) {
            EXPECT_LT(grew, 2 * cap + 64 * MiB) << cs.what;
        }
        EXPECT_TRUE(reply.empty()) << cs.what;
        // The connection was closed and dropped: the next command runs on a new one.
        EXPECT_EQ(Qortcl::poolSnapshot().size(), pooled) << cs.what;
        EXPECT_EQ(run(c, reply), QORTCL_SUCCESS) << cs.what;
        EXPECT_EQ(reply, "0 {ok}\n");
    }
}

TEST_F(HostileArrayTest, DefaultCapRefusesA100MBReplyAndTakesTheLargestRealOne) {
    configure(60, 120, 0);
    Credential c = cred();
    std::string reply;
    const std::string chunk(1024 * 1024, 'y');
    server_->next(after_login([chunk](Peer &p) {
        p.send("0 {");
        p.flood(chunk, 100 * MiB);
        p.send("}\n");
    }));
    {
        RssPeak peak;
        EXPECT_EQ(run(c, reply), QORTCL_API_ERROR);
        long long grew = peak.stop();
        if (kMemoryMeasurable) {
            EXPECT_LT(grew, 2 * 64 * MiB + 64 * MiB);
        }
        EXPECT_TRUE(reply.empty());
    }

    // A listing of 20,000 volumes of 121 fields each, every field as long as real ones get.
    std::string listing = "0 {";
    std::string row = "{";
    for (int f = 0; f < 121; ++f) row += (f ? " " : "") + std::string(f % 3 ? 9 : 24, 'a' + f % 26);
    row += "}";
    listing.reserve(20000 * (row.size() + 1) + 8);
    for (int v = 0; v < 20000; ++v) listing += (v ? " " : "") + row;
    listing += "}\n";
    ASSERT_GT(listing.size(), static_cast<size_t>(25 * MiB));
    server_->next(after_login([listing](Peer &p) { p.send(listing); }));
    EXPECT_EQ(run(c, reply), QORTCL_SUCCESS);
    EXPECT_EQ(reply.size(), listing.size());
}

TEST_F(HostileArrayTest, TrickleEndsAtTheCommandDeadline) {
    // One byte every 2 s keeps well inside the 60 s idle time-out; the 3 s deadline ends it.
    configure(60, 3, 0);
    auto trickle = [](Peer &p) {
        p.send("0 {");
        while (p.pause(2000) && p.send("z")) {
        }
    };
    server_->next(after_login(trickle));
    Credential c = cred();
    std::string reply;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(run(c, reply), QORTCL_CONN_ERROR);
    EXPECT_LT(secs_since(t0), 30.0) << "the trickle held the command past its deadline";
    EXPECT_TRUE(Qortcl::poolSnapshot().empty());
}

TEST_F(HostileArrayTest, EndlessOrTricklingGreetingEndsTheLogin) {
    configure(60, 3, 4 * MiB);
    const std::string chunk(64 * 1024, 'g');
    struct Case {
        const char *what;
        Behaviour b;
    } cases[] = {
        {"endless greeting", [chunk](Peer &p) { p.send("0 {"); p.flood(chunk, 512 * MiB); }},
        {"trickling greeting", [](Peer &p) { while (p.send("0") && p.pause(2000)) {} }},
        {"endless login reply", [chunk](Peer &p) {
             std::string line;
             if (p.send("0 {}\n") && p.readLine(line)) { p.send("0 {u1 "); p.flood(chunk, 512 * MiB); }
         }},
    };
    for (Case &cs : cases) {
        server_->next(cs.b);
        std::string reply;
        RssPeak peak;
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(run(cred(), reply), QORTCL_CONN_ERROR) << cs.what;
        EXPECT_LT(secs_since(t0), 30.0) << cs.what;
        long long grew = peak.stop();
        if (kMemoryMeasurable) {
            EXPECT_LT(grew, 2 * 4 * MiB + 64 * MiB) << cs.what;
        }
        EXPECT_TRUE(Qortcl::poolSnapshot().empty()) << cs.what;
        // authenticate takes the same bounds.
        server_->next(cs.b);
        t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(Qortcl::authenticate(cred())) << cs.what;
        EXPECT_LT(secs_since(t0), 30.0) << cs.what;
    }
}

TEST_F(HostileArrayTest, ASlowLoginHoldsNoOtherCaller) {
    // Long time-outs: the held login ends only when the test lets it go.
    configure(60, 120, 0);
    Credential a = cred("ua", "pa"), b = cred("ub", "pb");
    std::string reply;
    ASSERT_EQ(run(a, reply), QORTCL_SUCCESS);

    std::atomic<bool> trickling{false};
    server_->next([&](Peer &p) {
        while (p.send("0") && (trickling = true) && p.pause(2000)) {
        }
    });
    auto held = std::async(std::launch::async, [&] {
        std::string r;
        return qortcl_execute(b, "{getsys}\n", r);
    });
    waitFor([&] { return trickling.load(); });

    // Other callers' commands complete meanwhile, each on a working connection, and the pool
    // can be looked at; the held login still stands.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(run(a, reply), QORTCL_SUCCESS);
        EXPECT_EQ(reply, "0 {ok}\n");
    }
    std::vector<Qortcl::PoolEntry> pool = Qortcl::poolSnapshot();
    EXPECT_EQ(pool.size(), 5u);
    for (const auto &e : pool) EXPECT_EQ(e.username, "ua");
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the other callers only went on after the slow login had ended";

    // Let it go: the trickling server closes, the held caller gets its error.
    server_.reset();
    EXPECT_EQ(held.get(), QORTCL_CONN_ERROR);
}

TEST_F(HostileArrayTest, ReservedSlotsKeepThePoolWithinCapacity) {
    // Nine connections of ua pooled (lent) and one login of ub held: the pool is full, so a
    // caller of uc waits instead of opening an eleventh connection, and is served once a
    // connection comes back.
    configure(60, 120, 0);
    std::vector<Qortcl *> lent;
    for (int i = 0; i < 9; ++i) {
        Qortcl *conn = Qortcl::getConnection(cred("ua", "pa"));
        ASSERT_NE(conn, nullptr);
        lent.push_back(conn);
    }
    std::atomic<bool> trickling{false};
    server_->next([&](Peer &p) {
        while (p.send("0") && (trickling = true) && p.pause(2000)) {
        }
    });
    auto held = std::async(std::launch::async, [] { return Qortcl::getConnection(cred("ub", "pb")); });
    waitFor([&] { return trickling.load(); });
    const int before = server_->accepted();
    auto waiter = std::async(std::launch::async, [] { return Qortcl::getConnection(cred("uc", "pc")); });
    waitFor([] { return PriorityMutex::waiting() == std::vector<std::string>{"uc"}; });
    EXPECT_EQ(server_->accepted(), before);

    std::string reply;
    EXPECT_TRUE(lent.back()->sendCommand("{getsys}\n", reply));
    lent.pop_back();
    Qortcl *served = waiter.get();
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(server_->accepted(), before + 1);
    EXPECT_LE(Qortcl::poolSnapshot().size(), 9u);   // the tenth slot is still ub's
    EXPECT_TRUE(served->sendCommand("{getsys}\n", reply));
    for (Qortcl *conn : lent) EXPECT_TRUE(conn->sendCommand("{getsys}\n", reply));
    server_.reset();
    EXPECT_EQ(held.get(), nullptr);
}

TEST_F(HostileArrayTest, LoggedCommandsAndRepliesAreCutWithTheirSizeNoted) {
    configure(60, 120, 0);
    vp_log_level = 6;
    unlink(vp_path(VP_PATH_QOR_API_LOG_FILE));
    const std::string command = "{setvv -comment " + std::string(5 * MiB, 'c') + "}\n";
    const std::string echoed = "1 " + command;   // refused: the reply goes to the log too
    server_->next(after_login([echoed](Peer &p) { p.send(echoed); }));
    std::string reply;
    ASSERT_EQ(run(cred(), reply, command), QORTCL_SUCCESS);
    EXPECT_EQ(reply, echoed);
    vp_log_level = 1;
    std::ifstream in(vp_path(VP_PATH_QOR_API_LOG_FILE));
    std::string line;
    int noted = 0;
    size_t longest = 0;
    while (std::getline(in, line)) {
        longest = std::max(longest, line.size());
        if (line.find(std::to_string(command.size()) + " bytes in all]") != std::string::npos) ++noted;
    }
    EXPECT_LT(longest, 4096u + 256u);
    EXPECT_GE(noted, 3);   // the command's lines: before, during and after the exchange
}

}  // namespace
