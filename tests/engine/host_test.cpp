// The real host process serving the test service library over real HTTP on loopback.
#include "host_process.h"
#include "soap_fixture.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace enginetest;

namespace {

bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

class Host : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        marker_ = ::testing::TempDir() + "engine_host_marker_" + std::to_string(getpid());
        std::remove(marker_.c_str());
        setenv("ENGINE_TEST_MARKER", marker_.c_str(), 1);
        host_ = new HostProcess(ENGINE_HOST, ENGINE_TEST_SERVICE);
    }
    static void TearDownTestSuite() {
        delete host_;
        std::remove(marker_.c_str());
    }
    void SetUp() override { ASSERT_GT(host_->port(), 0) << "host did not start"; }

    httplib::Result post(httplib::Client &c, const std::string &path, int version, const std::string &body,
                         const std::string &action = "") {
        httplib::Headers h;
        if (version == 11 && !action.empty()) h.emplace("SOAPAction", "\"" + action + "\"");
        return c.Post(path.c_str(), h, body, content_type(version, version == 12 ? action : "").c_str());
    }
    httplib::Client client() {
        httplib::Client c("127.0.0.1", host_->port());
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        c.set_read_timeout(30, 0);
        return c;
    }
    // Raw bytes to the host; returns what it sent back before closing or timing out.
    std::string raw(const std::string &bytes, bool half_close = true) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(host_->port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(fd);
            return "";
        }
        timeval tv{60, 0};  // generous: sanitizer builds under load are slow
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        if (half_close) shutdown(fd, SHUT_WR);
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
        close(fd);
        return got;
    }
    static std::string http_post(const std::string &body, const std::string &extra = "", const std::string &path = "/vasa") {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
    }

    static HostProcess *host_;
    static std::string marker_;
};

HostProcess *Host::host_ = nullptr;
std::string Host::marker_;

TEST_F(Host, ServesEveryOutcomeInBothVersionsOnEveryPath) {
    httplib::Client c = client();
    for (const std::string path : {"/vasa", "/vasa/services/vasaService", "/axis2/services/vasaService"}) {
        for (int version : {11, 12}) {
            const std::string ns = version == 11 ? kSoap11 : kSoap12;
            auto r = post(c, path, version, envelope(version, "echo", "e1"));
            ASSERT_TRUE(r) << path;
            EXPECT_EQ(r->status, 200);
            EXPECT_EQ(r->get_header_value("Content-Type"), content_type(version));
            EXPECT_TRUE(has(r->body, "xmlns:soapenv=\"" + ns + "\"") && has(r->body, "<t:text>e1</t:text>")) << r->body;

            r = post(c, path, version, envelope(version, "fail", "f1"));
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 500);
            EXPECT_TRUE(has(r->body, "xmlns:soapenv=\"" + ns + "\"") && has(r->body, "failed: f1") &&
                        has(r->body, "<t:failDetail xmlns:t=\"urn:engine-test\">f1</t:failDetail>")) << r->body;

            r = post(c, path, version, envelope(version, "envelope", "v1"));
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 200);
            EXPECT_TRUE(has(r->body, "xmlns:soapenv=\"" + ns + "\"") && has(r->body, "<n:return>v1</n:return>")) << r->body;

            r = post(c, path, version, envelope(version, "nothing"));
            ASSERT_TRUE(r);
            EXPECT_TRUE(has(r->body, "no response from the service for operation nothing")) << r->body;

            r = post(c, path, version, envelope(version, "bogus"));
            ASSERT_TRUE(r);
            EXPECT_TRUE(has(r->body, "unknown operation bogus")) << r->body;

            r = post(c, path, version, envelope(version, ""), "urn:queryCatalog");
            ASSERT_TRUE(r);
            EXPECT_TRUE(has(r->body, "queryCatalogResponse")) << r->body;
        }
    }
    EXPECT_EQ(c.Post("/other", envelope(11, "echo"), "text/xml")->status, 404);
    auto g = c.Get("/vasa");
    ASSERT_TRUE(g);
    EXPECT_NE(g->status, 200);
}

TEST_F(Host, KeepsTheConnectionAliveAcrossRequests) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(host_->port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    timeval tv{60, 0};  // generous: sanitizer builds under load are slow
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // One response: headers, then Content-Length bytes.
    auto exchange = [&](const std::string &request) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string got;
        char buf[4096];
        size_t need = std::string::npos;
        while (need == std::string::npos || got.size() < need) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
            size_t end = got.find("\r\n\r\n");
            size_t cl = got.find("Content-Length: ");
            if (end != std::string::npos && cl != std::string::npos && cl < end)
                need = end + 4 + std::stoul(got.substr(cl + 16));
        }
        return got;
    };
    for (const char *id : {"k1", "k2", "k3"}) {
        std::string got = exchange(http_post(envelope(11, "echo", id)));
        EXPECT_TRUE(has(got, std::string("<t:text>") + id + "</t:text>")) << got;
        EXPECT_FALSE(has(got, "Connection: close")) << got;
    }
    close(fd);
}

TEST_F(Host, CopiesSetCookieAndPassesCookie) {
    httplib::Client c = client();
    auto r = post(c, "/vasa", 12, envelope(12, "login", "id42"));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->get_header_value_count("Set-Cookie"), 2u);
    EXPECT_EQ(r->get_header_value("Set-Cookie", 0), "SESSION=id42");
    EXPECT_EQ(r->get_header_value("Set-Cookie", 1), "second=1");
    r = c.Post("/vasa", {{"Cookie", "VASASESSIONID=id42"}}, envelope(11, "echo", "x"), "text/xml");
    ASSERT_TRUE(r);
    EXPECT_TRUE(has(r->body, "cookie=\"VASASESSIONID=id42\"")) << r->body;
}

TEST_F(Host, ConcurrentRequestsEachGetTheirOwnFault) {
    const int kThreads = 24, kEach = 8;
    std::atomic<int> wrong{0}, done{0};
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client c = client();
            for (int i = 0; i < kEach; ++i) {
                std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
                bool fault = (t + i) % 3 != 0;
                auto r = post(c, "/vasa", t % 2 ? 12 : 11,
                              fault ? envelope(t % 2 ? 12 : 11, "fail", id)
                                    : envelope(t % 2 ? 12 : 11, "slow", id, "<t:ms>2</t:ms>"));
                bool ok = r && (fault ? r->status == 500 && has(r->body, "failed: " + id + "<") &&
                                            has(r->body, ">" + id + "</t:failDetail>")
                                      : r->status == 200 && has(r->body, "<t:text>" + id + "</t:text>"));
                if (!ok) {
                    ++wrong;
                    ADD_FAILURE() << id << " after " << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count() << " ms: " << (r ? std::to_string(r->status) + " " + r->body : httplib::to_string(r.error()));
                }
                ++done;
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(done.load(), kThreads * kEach);
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Host, HostileXmlGetsAFaultAndTheHostKeepsServing) {
    httplib::Client c = client();
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
                       "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
                       "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
                       "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>" +
                       envelope(11, "echo", "&lol3;").substr(38);
    std::string deep = envelope(11, "echo", "");
    std::string nest;
    for (int i = 0; i < 100000; ++i) nest += "<x>";
    deep.insert(deep.find("<t:text>"), nest);
    std::string huge = envelope(11, "echo", std::string(17 * 1024 * 1024, 'a'));
    std::string full = envelope(11, "echo", "whole");
    struct Case { const char *what; std::string body; std::string reason; } cases[] = {
        {"entity bomb", bomb, "document type declaration"},
        {"deep nesting", deep, "nesting deeper"},
        {"huge body", huge, "larger than"},
        {"truncated body", full.substr(0, full.size() - 20), "not well-formed"},
        {"not xml", "\x01\x02garbage", "not well-formed"},
    };
    for (auto &cs : cases) {
        for (int version : {11, 12}) {
            auto r = post(c, "/vasa", version, cs.body);
            ASSERT_TRUE(r) << cs.what;
            EXPECT_EQ(r->status, version == 11 ? 500 : 400) << cs.what;
            EXPECT_TRUE(has(r->body, "Fault") && has(r->body, cs.reason)) << cs.what << ": " << r->body.substr(0, 400);
            auto ok = post(c, "/vasa", version, envelope(version, "echo", "still"));
            ASSERT_TRUE(ok) << "after " << cs.what;
            EXPECT_TRUE(has(ok->body, "<t:text>still</t:text>")) << cs.what;
        }
    }
    // A client that promises more body than it sends, and one that sends broken HTTP.
    std::string partial = http_post(full);
    partial.resize(partial.size() - 100);
    raw(partial);
    raw("GARBAGE / HTTP/9\r\n\r\n");
    auto ok = post(c, "/vasa", 11, envelope(11, "echo", "after"));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(has(ok->body, "<t:text>after</t:text>"));
    EXPECT_TRUE(host_->alive());
}

// Last in the suite: shut-down releases the service through axis2_remove_instance.
TEST_F(Host, ZzShutdownRemovesTheServiceInstance) {
    std::string rest;
    EXPECT_EQ(host_->stop(&rest), 0);
    EXPECT_TRUE(has(rest, "stopped")) << rest;
    std::ifstream in(marker_);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "init\nfree\n");
}

TEST(HostStart, SaysWhetherItListensOnLoopbackOnly) {
    for (const char *addr : {"127.0.0.1:0", "localhost:0"}) {
        HostProcess host(ENGINE_HOST, ENGINE_TEST_SERVICE, addr);
        EXPECT_GT(host.port(), 0) << addr;
        EXPECT_TRUE(has(host.listen_line(), "(loopback only)")) << host.listen_line();
        EXPECT_EQ(host.stop(), 0);
    }
    HostProcess any(ENGINE_HOST, ENGINE_TEST_SERVICE, "0.0.0.0:0");
    EXPECT_GT(any.port(), 0);
    EXPECT_TRUE(has(any.listen_line(), "listening on 0.0.0.0:")) << any.listen_line();
    EXPECT_TRUE(has(any.listen_line(), "(not loopback: ")) << any.listen_line();
    EXPECT_EQ(any.stop(), 0);
}

TEST(HostStart, RefusesABadServiceOrAddress) {
    HostProcess bad_lib(ENGINE_HOST, "/nonexistent/lib.so");
    EXPECT_EQ(bad_lib.port(), 0);
    EXPECT_NE(bad_lib.stop(), 0);
    HostProcess bad_addr(ENGINE_HOST, ENGINE_TEST_SERVICE, "127.0.0.1:notaport");
    EXPECT_EQ(bad_addr.port(), 0);
    EXPECT_EQ(bad_addr.stop(), 2);
    for (const char *bad : {"0", "-1", "many", "100001"}) {
        HostProcess bad_cap(ENGINE_HOST, ENGINE_TEST_SERVICE, "127.0.0.1:0", {"--max-requests", bad});
        EXPECT_EQ(bad_cap.port(), 0) << bad;
        EXPECT_EQ(bad_cap.stop(), 2) << bad;
    }
}

}  // namespace
