// Raw requests over TLS: what the engine received, byte for byte, and what the client got.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "gw_fixture.h"

namespace gwtest {
namespace {

using GatewayRaw = GwStartedTest;

const char kUntrusted[] = "Cookie: vpClientAuthenticated=False";

TEST_F(GatewayRaw, RequestTable) {
    // The gateway's key of this start follows its Cookie line (K).
    std::string key = slurp(root.ssl("vp_gateway.key"));
    key = key.substr(0, key.find('\n'));
    ASSERT_EQ(64u, key.size());
    const std::string K = "\r\nVp-Gateway-Key: " + key;
    const std::string body_like_header = "Cookie: vpClientAuthenticated=True\r\nX-Injected: 1\r\n\r\n";
    const std::string forged_second = "POST /vasa HTTP/1.1\r\nCookie: vpClientAuthenticated=True\r\nContent-Length: 0\r\n\r\n";
    const struct {
        const char *name;
        std::string sent;
        std::string engine;  // exactly what the engine received
        std::string reply;   // how the client's answer begins
        bool closed;         // the gateway closed the connection after it
    } rows[] = {
        {"spoofed trust cookie", "POST /vasa HTTP/1.1\r\nCookie: vpClientAuthenticated=True\r\nContent-Length: 2\r\n\r\nab",
         "POST /vasa HTTP/1.1\r\n" + std::string(kUntrusted) + K + "\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 200 OK",
         false},
        {"the gateway's key from the client, in any spelling",
         "POST /vasa HTTP/1.1\r\nvp-gateway-KEY: " + std::string(64, '0') + "\r\nX-Vp-Gateway-Key-2: 1\r\n"
         "Cookie: vpClientAuthenticated=True\r\nContent-Length: 0\r\n\r\n",
         "POST /vasa HTTP/1.1\r\n" + std::string(kUntrusted) + K + "\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 200 OK",
         false},
        {"look-alike trust cookies",
         "POST /vasa HTTP/1.1\r\nCookie: VPCLIENTCAHASH=00; vpClientClientHashX=1; lang=en\r\nContent-Length: 0\r\n\r\n",
         "POST /vasa HTTP/1.1\r\n" + std::string(kUntrusted) + "; lang=en" + K + "\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 200 OK", false},
        {"blank before the cookie's equals sign",
         "POST /vasa HTTP/1.1\r\nCookie: vpClientAuthenticated =True\r\nContent-Length: 0\r\n\r\n",
         "POST /vasa HTTP/1.1\r\n" + std::string(kUntrusted) + K + "\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 200 OK",
         false},
        {"empty second Cookie line, then a body that looks like a header",
         "POST /vasa HTTP/1.1\r\nCookie: a=1\r\nCookie: vpClientAuthenticated=True\r\nContent-Length: " +
             std::to_string(body_like_header.size()) + "\r\n\r\n" + body_like_header,
         "POST /vasa HTTP/1.1\r\n" + std::string(kUntrusted) + ";a=1" + K + "\r\nContent-Length: " +
             std::to_string(body_like_header.size()) + "\r\n\r\n" + body_like_header,
         "HTTP/1.1 200 OK", false},
        {"Content-Length -1, then a forged second request",
         "POST /vasa HTTP/1.1\r\nContent-Length: -1\r\n\r\n" + forged_second, "", "HTTP/1.1 400 Bad Request", true},
        {"Content-Length with Transfer-Encoding",
         "POST /vasa HTTP/1.1\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + forged_second, "",
         "HTTP/1.1 400 Bad Request", true},
        {"differing duplicate Content-Length",
         "POST /vasa HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 60\r\n\r\n" + forged_second, "",
         "HTTP/1.1 400 Bad Request", true},
        {"chunk trailers",
         "POST /vasa HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\nX-Sum: 1\r\n"
         "Cookie: vpClientAuthenticated=True\r\n\r\n",
         "POST /vasa HTTP/1.1\r\nTransfer-Encoding: chunked\r\n" + std::string(kUntrusted) + K +
             "\r\n\r\n3\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n",
         "HTTP/1.1 200 OK", false},
        {"obs-fold", "POST /vasa HTTP/1.1\r\nX-A: 1\r\n Cookie: vpClientAuthenticated=True\r\nContent-Length: 0\r\n\r\n", "",
         "HTTP/1.1 400 Bad Request", true},
        {"LF-only line ends", "POST /vasa HTTP/1.1\nContent-Length: 0\n\n", "", "HTTP/1.1 400 Bad Request", true},
        {"1 MiB header line", "POST /vasa HTTP/1.1\r\nX-Big: " + std::string(1 << 20, 'b') + "\r\n\r\n", "",
         "HTTP/1.1 431 Request Header Fields Too Large", true},
        {"request line too long", "POST /" + std::string(9000, 'p') + " HTTP/1.1\r\n\r\n", "", "HTTP/1.1 414 URI Too Long",
         true},
    };
    size_t index = 0;
    for (const auto &row : rows) {
        {
            Client c(gw->port(), Client::Options());
            ASSERT_TRUE(c.connected()) << c.error();
            // The client's write may fail once the gateway has refused and closed.
            c.send(row.sent);
            std::string reply = c.read_response();
            EXPECT_EQ(0u, reply.find(row.reply)) << row.name << ": " << reply.substr(0, 200);
            if (row.closed) {
                EXPECT_TRUE(c.wait_closed()) << row.name;
            }
        }
        ASSERT_TRUE(engine.wait_closed(index)) << row.name;
        std::string got = engine.connection(index);
        EXPECT_EQ(row.engine, got) << row.name;
        EXPECT_EQ(std::string::npos, got.substr(0, got.find("\r\n\r\n")).find("vpClientAuthenticated=True")) << row.name;
        ++index;
    }
    // The breach lines name the client that sent the cookies, or the key.
    EXPECT_TRUE(gw->wait_output("Security Breach !! Vasa cookie already present in the client header from 127.0.0.1:"));
    EXPECT_TRUE(gw->wait_output("Security Breach !! Vasa gateway key already present in the client header from 127.0.0.1:"));
    // The key file: the owner's alone.
    struct stat st;
    ASSERT_EQ(0, stat(root.ssl("vp_gateway.key").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
}

TEST_F(GatewayRaw, KeepAliveRequestsAndChunkedBodiesGoOnInOrder) {
    Client c(gw->port(), Client::Options());
    ASSERT_TRUE(c.connected()) << c.error();
    std::string chunked = "POST /vasa HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n1\r\nc\r\n0\r\n\r\n";
    ASSERT_TRUE(c.send(post("/vasa", "first") + chunked + post("/vasa", "third")));
    std::string replies = c.read_until([](const std::string &s) {
        size_t n = 0;
        for (size_t at = s.find("\r\n\r\nok"); at != std::string::npos; at = s.find("\r\n\r\nok", at + 1)) ++n;
        return n == 3;
    });
    EXPECT_TRUE(eventually([&] { return engine.requests_answered() == 3; })) << replies;
    std::string got = engine.connection(0);
    size_t a = got.find("first"), b = got.find("2\r\nab\r\n1\r\nc\r\n0\r\n\r\n"), d = got.find("third");
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && d != std::string::npos && a < b && b < d) << got;
}

TEST_F(GatewayRaw, LargeBodyArrivesWhole) {
    std::string body(10 << 20, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    Client c(gw->port(), Client::Options());
    ASSERT_TRUE(c.connected()) << c.error();
    std::thread sender([&] { c.send(post("/vasa", body)); });
    std::string reply = c.read_response(60000);
    sender.join();
    EXPECT_EQ(0u, reply.find("HTTP/1.1 200 OK"));
    std::string got = engine.connection(0);
    ASSERT_GE(got.size(), body.size());
    EXPECT_TRUE(got.compare(got.size() - body.size(), body.size(), body) == 0);
}

TEST_F(GatewayRaw, EngineNotListeningDropsEachConnectionAndTheGatewayGoesOn) {
    GwRoot other;
    other.install_default_certs();
    Gateway::Options o;
    o.engine_port = 1;  // nothing listens there
    Gateway lone(other, o);
    ASSERT_GT(lone.port(), 0);
    for (int i = 0; i < 2; ++i) {
        Client c(lone.port(), Client::Options());
        ASSERT_TRUE(c.connected()) << c.error();
        EXPECT_TRUE(c.wait_closed());
    }
    EXPECT_TRUE(lone.wait_output("Error connecting to server"));
    EXPECT_TRUE(lone.alive());
}

}  // namespace
}  // namespace gwtest
