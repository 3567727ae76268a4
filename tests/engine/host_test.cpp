// The real host process serving the test service library over real HTTP on loopback.
#include "host_process.h"
#include "raw_http.h"
#include "soap_fixture.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace enginetest;

namespace {

// An empty `part` is found in any string, so a check with one proves nothing.
bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }

// One host process serves the whole suite: it starts before the first test and runs until the
// shut-down test stops it. A test must leave it serving, as the next one uses the same process.
class Host : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The test's own process id keeps the markers of runs side by side apart.
        marker_ = ::testing::TempDir() + "engine_host_marker_" + std::to_string(getpid());
        // A file left behind would spoil the shut-down test, which compares the whole content.
        std::remove(marker_.c_str());
        // This must come before the host starts: the child gets its environment at the fork, and a
        // later setenv would not reach it.
        setenv("ENGINE_TEST_MARKER", marker_.c_str(), 1);
        host_ = new HostProcess(ENGINE_HOST, ENGINE_TEST_SERVICE);
    }
    static void TearDownTestSuite() {
        // The destructor kills and reaps a host that is still running. After the shut-down test it
        // has already been reaped, and only the pipe is left to close.
        delete host_;
        std::remove(marker_.c_str());
    }
    // A fatal failure here keeps the test body from running, so no test tries to connect to port
    // 0.
    void SetUp() override { ASSERT_GT(host_->port(), 0) << "host did not start"; }

    // Posts one request with the action where its SOAP version carries it: a quoted SOAPAction
    // header in 1.1, the content type in 1.2. The result is false when no HTTP reply came, so
    // callers check it before they read a status.
    httplib::Result post(httplib::Client &c, const std::string &path, int version, const std::string &body,
                         const std::string &action = "") {
        httplib::Headers h;
        // With no action the header is left out altogether, not sent empty.
        if (version == 11 && !action.empty()) h.emplace("SOAPAction", "\"" + action + "\"");
        return c.Post(path.c_str(), h, body, content_type(version, version == 12 ? action : "").c_str());
    }
    // Each call makes a client with a connection of its own, which it keeps across requests.
    // Threads therefore take one client each.
    httplib::Client client() {
        httplib::Client c("127.0.0.1", host_->port());
        c.set_keep_alive(true);
        c.set_tcp_nodelay(true);
        c.set_read_timeout(120, 0);   // a 17 MB body under the thread sanitizer takes its time
        c.set_write_timeout(120, 0);
        return c;
    }
    // These are static because gtest makes a new fixture object for each test, while the process
    // and its marker last for the suite.
    static HostProcess *host_;
    static std::string marker_;
};

HostProcess *Host::host_ = nullptr;
std::string Host::marker_;

// Three paths in two versions with six requests each make 36 posts through one client, so faults
// and answers also follow each other on a kept connection.
TEST_F(Host, ServesEveryOutcomeInBothVersionsOnEveryPath) {
    httplib::Client c = client();
    for (const std::string path : {"/vasa", "/vasa/services/vasaService", "/axis2/services/vasaService"}) {
        for (int version : {11, 12}) {
            // The reply has to be in the SOAP version of the request, so each version looks for
            // its own envelope namespace.
            const std::string ns = version == 11 ? kSoap11 : kSoap12;
            auto r = post(c, path, version, envelope(version, "echo", "e1"));
            ASSERT_TRUE(r) << path;
            EXPECT_EQ(r->status, 200);
            EXPECT_EQ(r->get_header_value("Content-Type"), content_type(version));
            EXPECT_TRUE(has(r->body, "xmlns:soapenv=\"" + ns + "\"") && has(r->body, "<t:text>e1</t:text>")) << r->body;

            // A fault raised by the operation is a 500 in both versions, unlike the faults for bad
            // requests further down, which are 400 in SOAP 1.2. The detail element must come
            // through with its namespace.
            r = post(c, path, version, envelope(version, "fail", "f1"));
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 500);
            EXPECT_TRUE(has(r->body, "xmlns:soapenv=\"" + ns + "\"") && has(r->body, "failed: f1") &&
                        has(r->body, "<t:failDetail xmlns:t=\"urn:engine-test\">f1</t:failDetail>")) << r->body;

            r = post(c, path, version, envelope(version, "envelope", "v1"));
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 200);
            EXPECT_TRUE(has(r->body, "xmlns:soapenv=\"" + ns + "\"") && has(r->body, "<n:return>v1</n:return>")) << r->body;

            // An operation that gives no response still gets a reply that names it, so the client
            // is not left waiting.
            r = post(c, path, version, envelope(version, "nothing"));
            ASSERT_TRUE(r);
            EXPECT_TRUE(has(r->body, "no response from the service for operation nothing")) << r->body;

            r = post(c, path, version, envelope(version, "bogus"));
            ASSERT_TRUE(r);
            EXPECT_TRUE(has(r->body, "unknown operation bogus")) << r->body;

            // No operation name goes into the envelope here; the action alone has to lead to
            // queryCatalog.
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

// Each request goes out only after the reply to the one before has been read. That tests reuse of
// the connection alone; the pipelining test sends without waiting.
TEST_F(Host, KeepsTheConnectionAliveAcrossRequests) {
    int fd = connect_loopback(host_->port());
    ASSERT_GE(fd, 0);
    RawReader reader(fd);
    for (const char *id : {"k1", "k2", "k3"}) {
        ASSERT_TRUE(send_all(fd, raw_post(envelope(11, "echo", id))));
        RawReply r = reader.next(60000, true);
        EXPECT_TRUE(has(r.body, std::string("<t:text>") + id + "</t:text>")) << r.head << r.body;
        // The reply may not end the connection, or the next id could not be sent on the same
        // socket.
        EXPECT_FALSE(r.closed) << id;
    }
    close(fd);
}

TEST_F(Host, CopiesSetCookieAndPassesCookie) {
    httplib::Client c = client();
    auto r = post(c, "/vasa", 12, envelope(12, "login", "id42"));
    ASSERT_TRUE(r);
    // Cookies must stay two separate fields: joined with a comma into one, a client could not
    // reliably split them again. This is an ASSERT because the lines below read both by index.
    ASSERT_EQ(r->get_header_value_count("Set-Cookie"), 2u);
    EXPECT_EQ(r->get_header_value("Set-Cookie", 0), "SESSION=id42");
    EXPECT_EQ(r->get_header_value("Set-Cookie", 1), "second=1");
    r = c.Post("/vasa", {{"Cookie", "VASASESSIONID=id42"}}, envelope(11, "echo", "x"), "text/xml");
    ASSERT_TRUE(r);
    EXPECT_TRUE(has(r->body, "cookie=\"VASASESSIONID=id42\"")) << r->body;
}

// Sends 24 x 8 = 192 requests at once, faults and answers mixed, each with its own id. A fault
// kept in state shared between threads would show up as another request's id.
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
                // Two of three requests fail. For t=1, i=2 the sum is 3, so that one is a `slow`
                // call, in SOAP 1.2 because t is odd; for t=0, i=1 it is a fault in SOAP 1.1.
                bool fault = (t + i) % 3 != 0;
                auto r = post(c, "/vasa", t % 2 ? 12 : 11,
                              fault ? envelope(t % 2 ? 12 : 11, "fail", id)
                                    : envelope(t % 2 ? 12 : 11, "slow", id, "<t:ms>2</t:ms>"));
                // The angle brackets next to the id make it match as a whole, not as part of a
                // longer one.
                bool ok = r && (fault ? r->status == 500 && has(r->body, "failed: " + id + "<") &&
                                            has(r->body, ">" + id + "</t:failDetail>")
                                      : r->status == 200 && has(r->body, "<t:text>" + id + "</t:text>"));
                if (!ok) {
                    ++wrong;
                    // The time since the start shows whether failures came together or were spread
                    // over the run.
                    ADD_FAILURE() << id << " after " << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count() << " ms: " << (r ? std::to_string(r->status) + " " + r->body : httplib::to_string(r.error()));
                }
                ++done;
            }
        });
    }
    for (auto &th : threads) th.join();
    // This catches a thread that ended before its last request, which `wrong` alone would not
    // show.
    EXPECT_EQ(done.load(), kThreads * kEach);
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Host, HostileXmlGetsAFaultAndTheHostKeepsServing) {
    httplib::Client c = client();
    // Expanded, &lol3; is only 10 x 10 x 10 times "lol", 3000 bytes. The refusal must therefore
    // come from the document type declaration itself, not from the size of the result. The
    // envelope's first 38 characters are cut because the text already opens with an XML
    // declaration, which may stand only at the very start.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
                       "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
                       "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
                       "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>" +
                       envelope(11, "echo", "&lol3;").substr(38);
    std::string deep = envelope(11, "echo", "");
    std::string nest;
    for (int i = 0; i < 100000; ++i) nest += "<x>";
    // The 100,000 tags are never closed, yet the expected reason is the depth and not bad XML. The
    // bound has to stop the parser on the way down, before the missing end tags come up.
    deep.insert(deep.find("<t:text>"), nest);
    std::string huge = envelope(11, "echo", std::string(17 * 1024 * 1024, 'a'));
    std::string full = envelope(11, "echo", "whole");
    // The truncated body is sent with a Content-Length that fits what is left, so the HTTP framing
    // is right and only the XML is broken. The raw request further down is the reverse: whole in
    // its header, short in its body.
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
            // The same client fault has a different HTTP status in each version: 500 in SOAP 1.1,
            // 400 in SOAP 1.2.
            EXPECT_EQ(r->status, version == 11 ? 500 : 400) << cs.what;
            EXPECT_TRUE(has(r->body, "Fault") && has(r->body, cs.reason)) << cs.what << ": " << r->body.substr(0, 400);
            // A good request after each bad one shows that no parser or fault state carried over.
            auto ok = post(c, "/vasa", version, envelope(version, "echo", "still"));
            ASSERT_TRUE(ok) << "after " << cs.what;
            EXPECT_TRUE(has(ok->body, "<t:text>still</t:text>")) << cs.what;
        }
    }
    // A client that promises more body than it sends, and one that sends broken HTTP.
    std::string partial = raw_post(full);
    // The header still announces the full length, so the host waits for 100 bytes that never come.
    // The reply is ignored; what counts is that the host serves on afterwards.
    partial.resize(partial.size() - 100);
    raw_exchange(host_->port(), partial, 200, true);
    EXPECT_EQ(raw_exchange(host_->port(), "GARBAGE / HTTP/9\r\n\r\n", 60000, true).status, 400);
    auto ok = post(c, "/vasa", 11, envelope(11, "echo", "after"));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(has(ok->body, "<t:text>after</t:text>"));
    EXPECT_TRUE(host_->alive());
}

// The body element's start tag at each bound is answered as before; one past a bound gets the
// client fault with the bound's own reason, also when the tag opens a body of megabytes.
TEST_F(Host, StartTagsPastTheirBoundsGetTheClientFault) {
    httplib::Client c = client();
    // The 7 is the length of "<t:echo", so `extra` lands right behind the element name, as
    // attributes of that tag.
    auto with_tag = [](int version, const std::string &extra) {
        std::string body = envelope(version, "echo", "tagged");
        body.insert(body.find("<t:echo") + 7, extra);
        return body;
    };
    // Numbers the names so that none repeats, since a duplicate attribute would make the XML
    // malformed. Namespace counting starts at 1 because the tag's own xmlns:t is already one:
    // repeat(64) adds 63 declarations and repeat(65) adds 64, which makes 65. Plain attributes
    // start at 0, as xmlns:t does not count as one of them.
    auto repeat = [](int n, const std::string &first) {
        std::string out;
        for (int i = first == " xmlns:n" ? 1 : 0; i < n; ++i)
            out += first + std::to_string(i) + "=\"" + (first == " xmlns:n" ? "urn:n" + std::to_string(i) : "v") + "\"";
        return out;
    };
    // Padding that brings `<t:echo xmlns:t="urn:engine-test" p="...">` to `bytes` bytes.
    auto pad = [](size_t bytes) {
        // The fixed part is 39 bytes, so pad(65536) writes 65,497 letters. The length runs from
        // "<" to ">" inclusive.
        const size_t fixed = std::strlen("<t:echo xmlns:t=\"urn:engine-test\" p=\"\">");
        return " p=\"" + std::string(bytes - fixed, 'x') + "\"";
    };
    // Bounds are tested in pairs, the last value accepted and the first refused. The last case
    // breaks two of them, but its 257th attribute comes after about 2 KB, long before 65,536
    // bytes, so the attribute count must be the reason given.
    struct Case {
        const char *what;
        std::string extra;
        const char *reason;  // "": answered
    } cases[] = {
        {"256 attributes", repeat(256, " a"), ""},
        {"257 attributes", repeat(257, " a"), "XML start tag with more than 256 attributes"},
        {"64 namespace declarations", repeat(64, " xmlns:n"), ""},
        {"65 namespace declarations", repeat(65, " xmlns:n"), "XML start tag with more than 64 namespace declarations"},
        {"65536 bytes of start tag", pad(65536), ""},
        {"65537 bytes of start tag", pad(65537), "XML start tag longer than 65536 bytes"},
        {"200000 attributes before 2 MB of text", repeat(200000, " a") + " z=\"" + std::string(2 << 20, 'z') + "\"",
         "XML start tag with more than 256 attributes"},
    };
    for (const Case &cs : cases) {
        for (int version : {11, 12}) {
            // Names the case and version in each failure below, also in those of an ASSERT that
            // ends the test.
            SCOPED_TRACE(std::string(cs.what) + ", SOAP " + std::to_string(version));
            auto r = post(c, "/vasa", version, with_tag(version, cs.extra));
            ASSERT_TRUE(r);
            if (!*cs.reason) {
                EXPECT_EQ(r->status, 200);
                EXPECT_TRUE(has(r->body, "<t:text>tagged</t:text>")) << r->body.substr(0, 400);
                continue;
            }
            EXPECT_EQ(r->status, version == 11 ? 500 : 400);
            // Both names put the mistake on the sender: Client in SOAP 1.1, Sender in SOAP 1.2.
            EXPECT_TRUE(has(r->body, version == 11 ? "soapenv:Client" : "soapenv:Sender")) << r->body.substr(0, 400);
            EXPECT_TRUE(has(r->body, cs.reason)) << r->body.substr(0, 400);
        }
    }
    auto ok = post(c, "/vasa", 11, envelope(11, "echo", "after"));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(has(ok->body, "<t:text>after</t:text>"));
}

// Framing as RFC 9112 has it; each case on a new connection.
TEST_F(Host, FramesRequestsAsHttp11Does) {
    const std::string body = envelope(11, "echo", "f");
    const std::string len = std::to_string(body.size());
    // Each header line passed in must end in CRLF itself; the CRLF added here is the blank line
    // that ends the header.
    auto head = [](const std::string &lines) {
        return "POST /vasa HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n" + lines + "\r\n";
    };
    char hex[16];
    // Chunk sizes are hexadecimal without a prefix.
    std::snprintf(hex, sizeof hex, "%zx", body.size());
    // One chunk and the zero-size last chunk, without the blank line that ends the message. The
    // cases add it, with or without a trailer field before it.
    const std::string chunked = hex + std::string("\r\n") + body + "\r\n0\r\n";
    // In the first case five more bytes follow the body, so both lengths are fully sent and a
    // refusal cannot be put down to missing data. Equal lengths in two fields are accepted, while
    // the same two values as a list in one field are refused.
    struct Case {
        const char *what;
        std::string bytes;
        int status;
        bool half_close;
    } cases[] = {
        {"differing duplicate Content-Length",
         head("Content-Length: " + len + "\r\nContent-Length: " + std::to_string(body.size() + 5) + "\r\n") + body + "12345", 400,
         false},
        {"equal duplicate Content-Length", head("Content-Length: " + len + "\r\nContent-Length: " + len + "\r\n") + body, 200,
         false},
        {"digits then letters", head("Content-Length: " + len + "abc\r\n") + body, 400, false},
        {"a sign", head("Content-Length: +" + len + "\r\n") + body, 400, false},
        {"a list", head("Content-Length: " + len + ", " + len + "\r\n") + body, 400, false},
        {"chunked and a length", head("Transfer-Encoding: chunked\r\nContent-Length: " + len + "\r\n") + chunked + "\r\n",
         400, false},
        {"another transfer coding", head("Transfer-Encoding: gzip\r\n") + body, 501, false},
        {"chunked with a trailer", head("Transfer-Encoding: chunked\r\n") + chunked + "X-Trailer: t\r\n\r\n", 200, false},
        {"chunked without a trailer", head("Transfer-Encoding: chunked\r\n") + chunked + "\r\n", 200, false},
        {"half-closed after the request", raw_post(body), 200, true},
    };
    for (const Case &cs : cases) {
        RawReply r = raw_exchange(host_->port(), cs.bytes, 60000, cs.half_close, true);
        EXPECT_EQ(r.status, cs.status) << cs.what << ": " << r.head;
        if (cs.status == 200) {
            EXPECT_TRUE(has(r.body, "<t:text>f</t:text>")) << cs.what << ": " << r.body;
        } else {
            // What follows a refused header cannot be framed: the connection ends.
            EXPECT_TRUE(r.closed) << cs.what;
        }
    }
}

// All five requests are sent before any reply is read. The first waits 300 ms, so a host that
// answered in order of completion would send p2 first.
TEST_F(Host, AnswersPipelinedRequestsInOrder) {
    int fd = connect_loopback(host_->port());
    ASSERT_GE(fd, 0);
    // The first takes longest; a fault and both versions among them.
    std::string five = raw_post(envelope(11, "slow", "p1", "<t:ms>300</t:ms>")) + raw_post(envelope(11, "echo", "p2")) +
                       raw_post(envelope(11, "fail", "p3")) +
                       "POST /vasa HTTP/1.1\r\nHost: h\r\nContent-Type: " + content_type(12) + "\r\nContent-Length: " +
                       std::to_string(envelope(12, "echo", "p4").size()) + "\r\n\r\n" + envelope(12, "echo", "p4") +
                       raw_post(envelope(11, "echo", "p5"));
    ASSERT_TRUE(send_all(fd, five));
    RawReader reader(fd);
    for (const char *id : {"p1", "p2", "p3", "p4", "p5"}) {
        RawReply r = reader.next(60000);
        // The fault for p3 must not end the connection, as p4 and p5 are still to be answered on
        // it.
        EXPECT_EQ(r.status, std::string(id) == "p3" ? 500 : 200) << id;
        EXPECT_TRUE(has(r.body, std::string(id) == "p3" ? "failed: p3" : std::string("<t:text>") + id + "</t:text>"))
            << id << ": " << r.body;
    }
    close(fd);
}

TEST_F(Host, RefusesHeaderFloodsFast) {
    const std::string body = envelope(11, "echo", "h");
    // With `same` the name repeats, which makes the host join the values; without it each field
    // has its own name.
    auto fields = [](int count, size_t size, bool same) {
        std::string lines;
        for (int i = 0; i < count; ++i)
            lines += (same ? std::string("X-Rep") : "X-F" + std::to_string(i)) + ": " + std::string(size, 'v') + "\r\n";
        return lines;
    };
    // The 2,000 small fields come to about 37 KB, less than the 49 KB of the twelve repeats that
    // are accepted, so it is their number that gets them refused. The single 100 KB field is
    // refused for its size.
    struct Case {
        const char *what;
        std::string lines;
        int status;
    } cases[] = {
        {"10,000 repeats of a 4 KB field", fields(10000, 4096, true), 431},
        {"2,000 small fields", fields(2000, 8, false), 431},
        {"one field of 100 KB", fields(1, 100 * 1024, false), 431},
        {"200 fields of 64 bytes", fields(200, 64, false), 200},
        {"12 repeats of a 4 KB field", fields(12, 4096, true), 200},
    };
    for (const Case &cs : cases) {
        auto t0 = std::chrono::steady_clock::now();
        RawReply r = raw_exchange(host_->port(), raw_post(body, cs.lines), 60000);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(r.status, cs.status) << cs.what;
        // A host that reads floods whole answers after tens of seconds; the bound leaves room for a
        // loaded machine.
        EXPECT_LT(took, 20.0) << cs.what;
    }
}

// Connections that trickle a header or say nothing hold no request up; the trickling ones are
// cut at the header deadline (10 s).
TEST_F(Host, SlowAndIdleClientsHoldNoRequestUp) {
    // A starved host answers after the slow clients' deadlines (10 s and more); the bounds leave
    // room for a loaded machine.
#if defined(__SANITIZE_THREAD__)
    const double kServedWithin = 6.0;   // the thread sanitizer starts each connection's thread slowly
#else
    const double kServedWithin = 3.0;
#endif
    std::vector<int> slow, idle;
    // The header is left open in the middle of a field, so these connections stay in the reading
    // of a request.
    for (int i = 0; i < 200; ++i) {
        int fd = connect_loopback(host_->port());
        ASSERT_GE(fd, 0);
        send_all(fd, "POST /vasa HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        slow.push_back(fd);
    }
    // These send nothing at all.
    for (int i = 0; i < 130; ++i) idle.push_back(connect_loopback(host_->port()));
    // The clock starts once all connections are open, so the first slow ones have already used up
    // part of their deadline.
    auto t0 = std::chrono::steady_clock::now();
    auto secs = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
    int cut = 0;
    // Ends when all 200 are cut, or after 14 s, which leaves some time past the 10 s deadline.
    while (secs() < 14 && cut < 200) {
        // One more byte each round keeps these connections active. A timeout on silence alone
        // would never cut them; the deadline has to cover the whole header.
        for (int fd : slow)
            if (fd >= 0) send_all(fd, "s");
        auto r0 = std::chrono::steady_clock::now();
        RawReply r = raw_exchange(host_->port(), raw_post(envelope(11, "echo", "n")), 30000);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
        EXPECT_TRUE(has(r.body, "<t:text>n</t:text>")) << "at " << secs() << " s: " << r.head;
        EXPECT_LT(took, kServedWithin) << "at " << secs() << " s";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Taken by reference, so that -1 marks a socket as closed and the loops above and below
        // skip it.
        for (int &fd : slow) {
            pollfd p{fd, POLLIN, 0};
            char c;
            // A poll with no timeout only looks whether something has arrived. Then recv gives 0
            // for an orderly close and less than 0 for a reset, and both count as cut.
            if (fd >= 0 && poll(&p, 1, 0) == 1 && ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0) {
                close(fd);
                fd = -1;
                ++cut;
            }
        }
    }
    EXPECT_EQ(cut, 200) << "slow connections still open after " << secs() << " s";
    // This is 9 s and not 10 because the clock started after the connections were opened.
    EXPECT_GT(secs(), 9.0) << "cut before the header deadline";
    for (int fd : slow)
        if (fd >= 0) close(fd);
    for (int fd : idle) close(fd);
}

// Last in the suite: shut-down releases the service through axis2_remove_instance.
TEST_F(Host, ZzShutdownRemovesTheServiceInstance) {
    std::string rest;
    // stop() reads the output to its end before it copies it, so `rest` also holds what the host
    // wrote while shutting down.
    EXPECT_EQ(host_->stop(&rest), 0);
    EXPECT_TRUE(has(rest, "stopped")) << rest;
    // Read only now that the process is gone, so nothing more can be added to the file.
    std::ifstream in(marker_);
    std::stringstream ss;
    ss << in.rdbuf();
    // An exact match: one init and one free, in that order, after all the requests of the suite.
    EXPECT_EQ(ss.str(), "init\nfree\n");
}

TEST(HostStart, SaysWhetherItListensOnLoopbackOnly) {
    for (const char *addr : {"127.0.0.1:0", "localhost:0"}) {
        // Port 0 lets the system choose, so these hosts do not collide with the suite's or with
        // each other.
        HostProcess host(ENGINE_HOST, ENGINE_TEST_SERVICE, addr);
        EXPECT_GT(host.port(), 0) << addr;
        EXPECT_TRUE(has(host.listen_line(), "(loopback only)")) << host.listen_line();
        EXPECT_EQ(host.stop(), 0);
    }
    HostProcess any(ENGINE_HOST, ENGINE_TEST_SERVICE, "0.0.0.0:0");
    EXPECT_GT(any.port(), 0);
    // An address open to other machines must be reported as such on coming up, so that whoever
    // starts the host sees it.
    EXPECT_TRUE(has(any.listen_line(), "listening on 0.0.0.0:")) << any.listen_line();
    EXPECT_TRUE(has(any.listen_line(), "(not loopback: ")) << any.listen_line();
    EXPECT_EQ(any.stop(), 0);
}

TEST(HostLimits, RefusesConnectionsPastTheCapAtOnce) {
    HostProcess host(ENGINE_HOST, ENGINE_TEST_SERVICE, "127.0.0.1:0", {"--max-connections", "8"});
    ASSERT_GT(host.port(), 0);
    std::vector<int> held;
    for (int i = 0; i < 8; ++i) {
        int fd = connect_loopback(host.port());
        ASSERT_GE(fd, 0);
        // A byte of a request each, so every one of them is surely taken in before the next.
        send_all(fd, "P");
        held.push_back(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto t0 = std::chrono::steady_clock::now();
    RawReply over = raw_exchange(host.port(), raw_post(envelope(11, "echo", "o")), 10000, false, true);
    // Status 0 with a closed connection means it was dropped without an HTTP answer.
    EXPECT_EQ(over.status, 0);
    EXPECT_TRUE(over.closed);
    // This tells a refusal from a connection kept waiting until one of the eight leaves.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
    close(held.back());
    held.pop_back();
    RawReply ok;
    // The host notices the closed connection a little later, so the first attempts may still be
    // refused. Fifty tries with 20 ms between them give it at least a second.
    for (int attempt = 0; attempt < 50 && ok.status != 200; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ok = raw_exchange(host.port(), raw_post(envelope(11, "echo", "o")), 10000);
    }
    EXPECT_EQ(ok.status, 200);
    for (int fd : held) close(fd);
}

TEST(HostStop, SigtermEndsTheHostWithinTwoSecondsWithARequestInFlight) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer's own exit waits a second for threads still running: not the host's.
    const char *given = std::getenv("TSAN_OPTIONS");
    // Options already set are kept and the new one is added after a colon. It must be set before
    // the host starts, which inherits it.
    setenv("TSAN_OPTIONS", (std::string(given ? given : "") + ":atexit_sleep_ms=0").c_str(), 1);
#endif
    HostProcess host(ENGINE_HOST, ENGINE_TEST_SERVICE);
    ASSERT_GT(host.port(), 0);
    // One answered within the grace period, one that would take 20 s.
    int quick = connect_loopback(host.port()), stuck = connect_loopback(host.port());
    // At the signal this request still has more than 19 s to go, while the quick one, sent 50 ms
    // before, needs about 250 ms more. The host must finish the one and give up the other.
    send_all(stuck, raw_post(envelope(11, "slow", "s", "<t:ms>20000</t:ms>")));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    send_all(quick, raw_post(envelope(11, "slow", "q", "<t:ms>300</t:ms>")));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    long took = host.terminate_within(10000);
    // Checked apart from the upper bound, because the -1 for a host still running would pass as
    // less than 2000.
    EXPECT_GE(took, 0) << "still running after 10 s";
    EXPECT_LT(took, 2000);
    // The host is gone by now; its reply has been waiting in this side's socket buffer.
    RawReply q = RawReader(quick).next(1000);
    EXPECT_TRUE(has(q.body, "<t:text>q</t:text>")) << q.head;
    close(quick);
    close(stuck);
}

TEST(HostStart, RefusesABadServiceOrAddress) {
    HostProcess bad_lib(ENGINE_HOST, "/nonexistent/lib.so");
    // Port 0 means the output ended without a listening line.
    EXPECT_EQ(bad_lib.port(), 0);
    EXPECT_NE(bad_lib.stop(), 0);
    HostProcess bad_addr(ENGINE_HOST, ENGINE_TEST_SERVICE, "127.0.0.1:notaport");
    EXPECT_EQ(bad_addr.port(), 0);
    // The host must end by itself with status 2. Had the signal ended a running host, stop() would
    // return -1.
    EXPECT_EQ(bad_addr.stop(), 2);
    for (const char *option : {"--max-requests", "--max-connections"}) {
        // Both ends of the range and malformed numbers. The value 100001 is a valid number but too
        // large, and " 5" must be refused although strtol and its kin would skip the space.
        for (const char *bad : {"0", "-1", "many", "100001", " 5"}) {
            HostProcess bad_cap(ENGINE_HOST, ENGINE_TEST_SERVICE, "127.0.0.1:0", {option, bad});
            EXPECT_EQ(bad_cap.port(), 0) << option << " " << bad;
            EXPECT_EQ(bad_cap.stop(), 2) << option << " " << bad;
        }
    }
}

}  // namespace
