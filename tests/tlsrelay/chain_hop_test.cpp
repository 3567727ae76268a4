// The hop from the gateway to the engine host, over the whole chain: trust cookies written by a
// client straight to the engine host's plain port open no session and use none; the same
// requests through the gateway work as before, its own verdict in place of the client's cookies.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <sstream>

#include "chain_fixture.h"

namespace gwtest {
namespace {

struct Row {
    const char *what;
    const char *via;  // "direct" or "gateway"
    std::string op, arg, cookie;
    bool works;
};

TEST_F(WholeChain, TrustCookiesStraightToTheEngineOpenNothingAndUseNothing) {
    ASSERT_TRUE(start("system name=chainarray id=5161 sernum=1605161 systemmodel={Sim 9000}\n"
                      "user name=chainuser password={chain-pw} domain=all priv=super\n"));
    const Certs &c = Certs::get();
    const std::string ca1 = sha1_of_cert(c.ca1), client1 = sha1_of_cert(c.client1.cert);
    // The gateway's key: beside the certificate stores, for its owner alone.
    struct stat st;
    ASSERT_EQ(0, stat((h.root + "/etc/zizuru/ssl/vp_gateway.key").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    const char kGuid1[] = "5f0c2a9e-3d41-4b8e-a7c6-1e2f3a4b5c01", kGuid2[] = "5f0c2a9e-3d41-4b8e-a7c6-1e2f3a4b5c02";
    const std::string all = "vpClientAuthenticated=True; vpClientCAHash=" + ca1 + "; vpClientClientHash=" + client1;
    const std::string ca_only = "vpClientAuthenticated=True; vpClientCAHash=" + ca1;
    // Rows 1 to 3 set the scene through the gateway: CA1 and CA1's client registered for the
    // array user, and the client's session (row 3, "{3}" below).
    const Row rows[] = {
        {"CA1 registered", "gateway", "registerCACertificatesAndCRLs", c.ca1, "-", true},
        {"the client registered", "gateway", "registerVASACertificate", c.client1.cert, "-", true},
        {"the client's session", "gateway", "setContext", kGuid1, "-", true},
        {"straight, no cookies", "direct", "setContext", kGuid2, "-", false},
        {"straight, all three", "direct", "setContext", kGuid2, all, false},
        {"straight, CA only", "direct", "setContext", kGuid2, ca_only, false},
        {"straight, all three, the client's own GUID", "direct", "setContext", kGuid1, all, false},
        {"straight, the client's session id and all three", "direct", "queryProtocolEndpoint", "-",
         "VASASESSIONID={3}; " + all, false},
        {"straight, the client's session id and CA only", "direct", "queryProtocolEndpoint", "-", "VASASESSIONID={3}; " + ca_only,
         false},
        {"straight, the client's session id alone", "direct", "queryProtocolEndpoint", "-", "VASASESSIONID={3}", false},
        {"straight, a key of its own", "direct", "queryProtocolEndpoint", "-",
         "VASASESSIONID={3}; " + all + " || Vp-Gateway-Key: " + std::string(64, '0'), false},
        // The same through the gateway: its verdict counts, the session was neither used nor replaced.
        {"gateway, the session id and all three", "gateway", "queryProtocolEndpoint", "-", "VASASESSIONID={3}; " + all, true},
        {"gateway, the session id alone", "gateway", "queryProtocolEndpoint", "-", "VASASESSIONID={3}", true},
        {"gateway, CA only", "gateway", "setContext", kGuid2, ca_only, true},
        {"gateway, no cookies", "gateway", "setContext", kGuid2, "-", true},
    };
    std::ostringstream input;
    for (const Row &r : rows) input << r.via << ' ' << r.op << ' ' << r.arg << ' ' << r.cookie << '\n';
    const std::string rows_file = h.root + "/hop_rows.txt";
    spit(rows_file, input.str());
    const std::string out =
        shell(std::string("/usr/bin/python3 '") + HOP_ZEEP + "' '" + VASA_WSDL + "' http://127.0.0.1:" +
                  std::to_string(host->port()) + "/vasa " + endpoint() + " '" + c.ca1 + "' '" + c.client1.cert + "' '" +
                  c.client1.key + "' chainuser chain-pw < '" + rows_file + "' 2>&1",
              true);
    const std::string log = slurp(h.root + "/var/log/qor/vasa.log");
    int n = 0;
    for (const Row &r : rows) {
        ++n;
        const std::string tag = "ROW " + std::to_string(n) + " ";
        const size_t at = out.find(tag);
        ASSERT_NE(std::string::npos, at) << r.what << "\n" << out;
        const std::string line = out.substr(at, out.find('\n', at) - at);
        // Refused by the provider: a SOAP fault, nothing else.
        EXPECT_EQ(tag + (r.works ? "RESULT" : "FAULT"), line.substr(0, tag.size() + (r.works ? 6 : 5)))
            << r.what << ": " << line;
        const bool worked = line.compare(tag.size(), 6, "RESULT") == 0;
        if (r.op == "setContext" && worked) {
            EXPECT_NE(tag + "RESULT -", line) << r.what;
        }
    }
    // The forged rows were seen for what they are, by address only: no cookie value in the log.
    EXPECT_NE(std::string::npos, log.find("Security Breach")) << log;
    EXPECT_EQ(std::string::npos, log.find(ca1));
    EXPECT_EQ(std::string::npos, log.find(client1));
}

}  // namespace
}  // namespace gwtest
