// Availability: a stalled handshake holds up nobody, a burst beyond the connection limit is
// served or refused cleanly, and the memory of ended connections goes back; connections before
// their handshake have caps of their own, per source, and a flood of them cuts only itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "gw_fixture.h"

namespace gwtest {
namespace {

using GatewayAvailability = GwTest;

TEST_F(GatewayAvailability, SilentClientDoesNotHoldUpTheNext) {
    Gateway::Options o = opts;
    o.intervals = "gateway.handshake=60000";
    Gateway gw(root, o);
    ASSERT_GT(gw.port(), 0);
    int silent = raw_connect(gw.port());
    ASSERT_GE(silent, 0);
    EXPECT_TRUE(served(gw.port()));
    // Served while the silent client's handshake is still waiting.
    char c;
    EXPECT_EQ(-1, recv(silent, &c, 1, MSG_DONTWAIT));
    EXPECT_EQ(EAGAIN, errno);
    close(silent);
}

TEST_F(GatewayAvailability, HandshakeDeadlineDropsASilentClient) {
    Gateway::Options o = opts;
    o.intervals = "gateway.handshake=2000";
    Gateway gw(root, o);
    ASSERT_GT(gw.port(), 0);
    int silent = raw_connect(gw.port());
    ASSERT_GE(silent, 0);
    char c;
    EXPECT_EQ(0, recv(silent, &c, 1, 0));  // closed by the gateway
    close(silent);
    EXPECT_TRUE(gw.wait_output("Unable to do SSL handshake"));
    EXPECT_TRUE(served(gw.port()));
}

TEST_F(GatewayAvailability, IdleConnectionIsCutAfterTheIdleInterval) {
    Gateway::Options o = opts;
    o.intervals = "gateway.idle=300";
    Gateway gw(root, o);
    ASSERT_GT(gw.port(), 0);
    Client c(gw.port(), Client::Options());
    ASSERT_TRUE(c.connected());
    c.send(post("/vasa", "<x/>"));
    EXPECT_EQ(0u, c.read_response().find("HTTP/1.1 200 OK"));
    EXPECT_TRUE(c.wait_closed());
    EXPECT_TRUE(gw.wait_output("is exiting, stale"));
}

// One POST over TLS on the connected `fd` (no client certificate); 1 on a 200 answer, 0 when the
// connection was closed or reset before one, -1 on any other answer. With `held`, a served TLS
// connection is left open: *held is its SSL object for the caller to free (SSL_free).
int post_on(int fd, SSL **held = nullptr, SSL_CTX *ctx = nullptr) {
    if (!ctx) ctx = SSL_CTX_new(TLS_client_method());
    else SSL_CTX_up_ref(ctx);
    SSL *ssl = SSL_new(ctx);
    SSL_CTX_free(ctx);  // the SSL object keeps its own reference
    SSL_set_fd(ssl, fd);
    std::string req = post("/vasa", "<x/>");
    char buf[512];
    int n = 0, result = 0;
    if (SSL_connect(ssl) == 1 && SSL_write(ssl, req.data(), static_cast<int>(req.size())) > 0 &&
        (n = SSL_read(ssl, buf, sizeof buf - 1)) > 0) {
        buf[n] = '\0';
        result = std::string(buf).find("HTTP/1.1 200 OK") == 0 ? 1 : -1;
    }
    if (held && result == 1) {
        *held = ssl;
        return result;
    }
    SSL_free(ssl);
    return result;
}

// True once the gateway has closed `fd` (end of stream or reset) within `ms`.
bool closed_by_peer(int fd, int ms = 5000) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    char c;
    return recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

TEST_F(GatewayAvailability, BurstBeyondTheLimitIsServedOrRefusedAndMemoryReturns) {
    const int kLimit = 100, kBurst = 500;
    Gateway::Options o = opts;
    o.config = "sslgw.max.connections = " + std::to_string(kLimit) + "\n";
    o.log_level = 3;
    Gateway gw(root, o);
    ASSERT_GT(gw.port(), 0);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(served(gw.port()));
    long baseline = gw.rss_kib();

    // Every served connection stays open until the whole burst has been tried.
    std::vector<int> fds(kBurst, -1);
    std::vector<SSL *> held(kBurst, nullptr);
    std::atomic<int> ok{0}, refused{0}, other{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 25; ++w) {
        workers.emplace_back([&, w] {
            for (int i = w; i < kBurst; i += 25) {
                fds[i] = raw_connect(gw.port());
                int r = fds[i] < 0 ? 0 : post_on(fds[i], &held[i]);
                // A refused connection is closed at once: the handshake sees the end of the stream.
                (r == 1 ? ok : r == 0 ? refused : other)++;
            }
        });
    }
    for (auto &t : workers) t.join();
    long peak = gw.rss_kib();
    for (SSL *ssl : held) SSL_free(ssl);
    for (int fd : fds)
        if (fd >= 0) close(fd);
    EXPECT_EQ(kBurst, ok + refused);
    EXPECT_EQ(0, other.load());
    EXPECT_GE(ok.load(), kLimit / 2);
    EXPECT_GT(refused.load(), 0);
    EXPECT_TRUE(gw.wait_output("Connection limit 100 reached, refusing connections"));
    EXPECT_TRUE(gw.alive());
    EXPECT_TRUE(eventually([&] { return served(gw.port()); }, 10000));
    // Ended connections give their memory back within a few housekeeping passes. The 100 pairs
    // held at once (about 7 MiB) leave up to 2.5 MiB in the allocator's per-thread arenas; pairs
    // that kept their memory would leave the whole 7 MiB.
    long after = 0;
    if (kMemoryMeasurable) {
        EXPECT_TRUE(eventually([&] { return (after = gw.rss_kib()) <= baseline + 4096; }, 20000))
            << "baseline " << baseline << " KiB, after " << after << " KiB";
    }
    std::printf("served %d, refused %d; resident KiB: %ld before, %ld after the burst, %ld settled\n", ok.load(),
                refused.load(), baseline, peak, after);
}

TEST_F(GatewayAvailability, SilentConnectionsBeyondTheirCapCloseTheOldestFirst) {
    Gateway::Options o = opts;
    o.intervals = "gateway.handshake=60000";
    Gateway gw(root, o);
    ASSERT_GT(gw.port(), 0);
    // 128 silent connections are the cap of one source; each one past it closes the oldest.
    std::vector<int> silent;
    for (int i = 0; i < 144; ++i) {
        int fd = raw_connect(gw.port());
        ASSERT_GE(fd, 0) << i;
        silent.push_back(fd);
    }
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(closed_by_peer(silent[i])) << i;
    EXPECT_TRUE(gw.wait_output(
        "Too many connections before their TLS handshake (from 127.0.0.1): closing the oldest silent"));
    // A client that speaks is served beside them; its connection took the place of the oldest.
    EXPECT_TRUE(served(gw.port()));
    EXPECT_TRUE(closed_by_peer(silent[16]));
    for (int i = 17; i < 144; ++i) {
        char c;
        EXPECT_EQ(-1, recv(silent[i], &c, 1, MSG_DONTWAIT)) << i;
    }
    // One of them that speaks at last is served too.
    EXPECT_EQ(1, post_on(silent[143]));
    for (int fd : silent) close(fd);
}

TEST_F(GatewayAvailability, TheWholeLobbysCapTakesRoomFromTheLargestSource) {
    Gateway::Options o = opts;
    o.intervals = "gateway.handshake=60000";
    Gateway gw(root, o);
    ASSERT_GT(gw.port(), 0);
    // 128 + 100 + 40 silent connections from three addresses: 12 past the lobby's 256.
    auto open_from = [&](const char *source, int n) {
        std::vector<int> fds;
        for (int i = 0; i < n; ++i) {
            fds.push_back(raw_connect(gw.port(), source));
            EXPECT_GE(fds.back(), 0) << source << " " << i;
        }
        return fds;
    };
    std::vector<int> big = open_from("127.0.0.2", 128);
    std::vector<int> mid = open_from("127.0.0.3", 100);
    std::vector<int> small = open_from("127.0.0.4", 40);
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(closed_by_peer(big[i])) << i;
    char c;
    EXPECT_EQ(-1, recv(big[12], &c, 1, MSG_DONTWAIT));
    for (int fd : mid) EXPECT_EQ(-1, recv(fd, &c, 1, MSG_DONTWAIT));
    for (int fd : small) EXPECT_EQ(-1, recv(fd, &c, 1, MSG_DONTWAIT));
    for (auto *v : {&big, &mid, &small})
        for (int fd : *v) close(fd);
}

TEST_F(GatewayAvailability, ConnectionsStalledInTheirHandshakeHoldUpOnlyTheirSource) {
    Gateway::Options o = opts;
    o.intervals = "gateway.handshake=60000";
    Gateway gw(root, o);
    ASSERT_GT(gw.port(), 0);
    // 16 connections that send the first byte of a record and nothing more hold their source's
    // handshake slots; a 17th from that source waits.
    std::vector<int> stalled;
    for (int i = 0; i < 16; ++i) {
        int fd = raw_connect(gw.port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(1, send(fd, "\x16", 1, MSG_NOSIGNAL));
        stalled.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int waiting = raw_connect(gw.port());
    ASSERT_GE(waiting, 0);
    std::atomic<int> waited{-2};
    std::thread t([&] { waited = post_on(waiting); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(-2, waited.load());
    // Another source is served at once.
    int other = raw_connect(gw.port(), "127.0.0.2");
    ASSERT_GE(other, 0);
    EXPECT_EQ(1, post_on(other));
    close(other);
    // A slot given back lets the waiting one through.
    close(stalled[0]);
    t.join();
    EXPECT_EQ(1, waited.load());
    close(waiting);
    for (size_t i = 1; i < stalled.size(); ++i) close(stalled[i]);
}

TEST_F(GatewayAvailability, NormalClientsAreServedThroughAFloodOfSilentConnections) {
    Gateway gw(root, opts);
    ASSERT_GT(gw.port(), 0);
    // 300 silent connections from another address, each re-opened as soon as the gateway cuts it.
    // (From the client's own address, a client is served when its first bytes follow its
    // connection before 128 further connections of the flood: the bench measures that too.)
    const int kSilent = 300;
    std::atomic<bool> stop{false};
    std::atomic<long> reopened{0};
    std::thread flood([&] {
        std::vector<pollfd> fds;
        for (int i = 0; i < kSilent; ++i) fds.push_back({raw_connect(gw.port(), "127.0.0.2"), POLLIN, 0});
        while (!stop.load()) {
            if (poll(fds.data(), fds.size(), 100) <= 0) continue;
            for (pollfd &p : fds) {
                if (!p.revents) continue;
                close(p.fd);
                p.fd = raw_connect(gw.port(), "127.0.0.2");
                p.revents = 0;
                ++reopened;
            }
        }
        for (pollfd &p : fds)
            if (p.fd >= 0) close(p.fd);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The client's TLS settings are ready before it connects, as a client's are: its ClientHello
    // follows the connection at once.
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    int ok = 0;
    for (int i = 0; i < 30; ++i) {
        int fd = raw_connect(gw.port());
        ok += fd >= 0 && post_on(fd, nullptr, ctx) == 1 ? 1 : 0;
        if (fd >= 0) close(fd);
    }
    SSL_CTX_free(ctx);
    stop = true;
    flood.join();
    EXPECT_EQ(30, ok);
    EXPECT_GT(reopened.load(), 0);
    EXPECT_TRUE(gw.alive());
    std::printf("30 requests: %d served beside %d silent connections re-opened %ld times\n", ok, kSilent,
                reopened.load());
}

}  // namespace
}  // namespace gwtest
