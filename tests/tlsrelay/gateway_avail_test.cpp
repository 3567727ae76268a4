// Availability: a stalled handshake holds up nobody, a burst beyond the connection limit is
// served or refused cleanly, and the memory of ended connections goes back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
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

TEST_F(GatewayAvailability, BurstBeyondTheLimitIsServedOrRefusedAndMemoryReturns) {
    const int kLimit = 100, kBurst = 500;
    Gateway::Options o = opts;
    o.config = "sslgw.max.connections = " + std::to_string(kLimit) + "\n";
    o.log_level = 3;
    Gateway gw(root, o);
    ASSERT_GT(gw.port(), 0);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(served(gw.port()));
    long baseline = gw.rss_kib();

    // Every connection is open before any handshake starts.
    std::vector<int> fds;
    for (int i = 0; i < kBurst; ++i) {
        int fd = raw_connect(gw.port());
        ASSERT_GE(fd, 0) << i;
        fds.push_back(fd);
    }
    std::atomic<int> ok{0}, refused{0}, other{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 25; ++w) {
        workers.emplace_back([&, w] {
            for (int i = w; i < kBurst; i += 25) {
                SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
                SSL *ssl = SSL_new(ctx);
                SSL_set_fd(ssl, fds[i]);
                std::string req = post("/vasa", "<x/>");
                char buf[512];
                int n = 0;
                if (SSL_connect(ssl) == 1 && SSL_write(ssl, req.data(), static_cast<int>(req.size())) > 0 &&
                    (n = SSL_read(ssl, buf, sizeof buf - 1)) > 0) {
                    buf[n] = '\0';
                    (std::string(buf).find("HTTP/1.1 200 OK") == 0 ? ok : other)++;
                } else {
                    // A refused connection is closed at once: the handshake sees the end of the stream.
                    refused++;
                }
                SSL_free(ssl);
                SSL_CTX_free(ctx);
                close(fds[i]);
            }
        });
    }
    for (auto &t : workers) t.join();
    long peak = gw.rss_kib();
    EXPECT_EQ(kBurst, ok + refused);
    EXPECT_EQ(0, other.load());
    EXPECT_GE(ok.load(), kLimit / 2);
    EXPECT_GT(refused.load(), 0);
    EXPECT_TRUE(gw.wait_output("Connection limit 100 reached, refusing connections"));
    EXPECT_TRUE(gw.alive());
    EXPECT_TRUE(served(gw.port()));
    // Ended connections give their memory back within a few housekeeping passes.
    long after = 0;
    if (kMemoryMeasurable) {
        EXPECT_TRUE(eventually([&] { return (after = gw.rss_kib()) <= baseline + 2048; }, 20000))
            << "baseline " << baseline << " KiB, after " << after << " KiB";
    }
    std::printf("served %d, refused %d; resident KiB: %ld before, %ld after the burst, %ld settled\n", ok.load(),
                refused.load(), baseline, peak, after);
}

}  // namespace
}  // namespace gwtest
