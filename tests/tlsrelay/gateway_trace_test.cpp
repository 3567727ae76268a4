// Per-client traces of a whole session: every byte direction traced, no secret in them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "gw_fixture.h"

namespace gwtest {
namespace {

namespace fs = std::filesystem;

const char *const kSecrets[] = {"srv-secret-1", "srv-secret-2", "hunter2-secret", "cl-secret-3", "cl-secret-4",
                                "cl-secret-5", "c2VjcmV0LXVzZXI6cHc="};

class GatewayTrace : public GwTest {
protected:
    void run_session(const std::string &switch_on) {
        const std::string body =
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
            "<setContext><usageContext><password>hunter2-secret</password><sessionId>cl-secret-3</sessionId>"
            "</usageContext></setContext></soapenv:Body></soapenv:Envelope>";
        const std::string reply_body =
            "<soapenv:Envelope><soapenv:Body><setContextResponse><returnval><sessionId>srv-secret-2</sessionId>"
            "</returnval></setContextResponse></soapenv:Body></soapenv:Envelope>";
        engine.set_reply("HTTP/1.1 200 OK\r\nSet-Cookie: VASASESSIONID=srv-secret-1\r\nContent-Type: text/xml\r\n"
                         "Content-Length: " + std::to_string(reply_body.size()) + "\r\n\r\n" + reply_body);
        fs::create_directories(root.docdir() + "/locale/en");
        spit(root.docdir() + "/locale/en/event.vmsg", "<vmsg/>\n");
        Gateway::Options o = opts;
        if (switch_on == "-t") o.args = {"-t"};
        else spit(root.path("/etc/zizuru/http_tracing"), "");
        start(o);
        ASSERT_GT(gw->port(), 0) << gw->output();
        Client::Options co;
        co.cert = Certs::get().client1.cert;
        co.key = Certs::get().client1.key;
        Client c(gw->port(), co);
        ASSERT_TRUE(c.connected()) << c.error();
        c.send(post("/vasa", body, "Cookie: VASASESSIONID=cl-secret-4; lang=en\r\nAuthorization: Basic c2VjcmV0LXVzZXI6cHc=\r\n"));
        EXPECT_NE(std::string::npos, c.read_response().find("srv-secret-2"));
        c.send(get("/locale/en/event.vmsg", "Cookie: VASASESSIONID=cl-secret-5\r\n"));
        EXPECT_NE(std::string::npos, c.read_response().find("<vmsg/>"));
    }

    std::string trace_dir() const { return root.path("/var/log/qor/vasa_net_traces"); }

    // Every trace file's text; their modes checked on the way.
    std::string traces() {
        std::string all;
        for (auto &e : fs::directory_iterator(trace_dir())) {
            struct stat st;
            stat(e.path().c_str(), &st);
            EXPECT_EQ(0600u, st.st_mode & 07777) << e.path();
            all += slurp(e.path());
        }
        return all;
    }
};

TEST_F(GatewayTrace, SessionTracesHoldNoCookieValueSessionIdOrPassword) {
    for (const char *how : {"-t", "switch file"}) {
        SCOPED_TRACE(how);
        run_session(how);
        if (HasFatalFailure()) return;
        std::string all;
        ASSERT_TRUE(eventually([&] {
            all = traces();
            return all.find("event.vmsg") != std::string::npos && all.find("setContextResponse") != std::string::npos &&
                   all.find("<vmsg/>") != std::string::npos;
        })) << all;
        struct stat st;
        stat(trace_dir().c_str(), &st);
        EXPECT_EQ(0700u, st.st_mode & 07777);
        const Certs &c = Certs::get();
        // The gateway's key of the hop to the engine, sent with every request, is none of the trace's.
        std::string key = slurp(root.ssl("vp_gateway.key"));
        key = key.substr(0, key.find('\n'));
        EXPECT_EQ(64u, key.size());
        for (std::string secret : {std::string(kSecrets[0]), std::string(kSecrets[1]), std::string(kSecrets[2]),
                                   std::string(kSecrets[3]), std::string(kSecrets[4]), std::string(kSecrets[5]),
                                   std::string(kSecrets[6]), sha1_of_cert(c.ca1), sha1_of_cert(c.client1.cert), key}) {
            EXPECT_EQ(std::string::npos, all.find(secret)) << secret;
            EXPECT_EQ(std::string::npos, gw->output().find(secret)) << secret;
        }
        EXPECT_NE(std::string::npos, all.find("POST /vasa HTTP/1.1"));
        gw.reset();
        fs::remove_all(trace_dir());
        fs::remove(root.path("/etc/zizuru/http_tracing"));
    }
}

TEST_F(GatewayTrace, NothingIsTracedWhenTracingIsOff) {
    start();
    ASSERT_GT(gw->port(), 0);
    EXPECT_TRUE(served(gw->port()));
    EXPECT_TRUE(!fs::exists(trace_dir()) || fs::is_empty(trace_dir()));
}

}  // namespace
}  // namespace gwtest
