// One array connection against the simulated array over real TLS: framing, greeting, login,
// busy replies, time-outs and refused command texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "log.h"
#include "qortcl/qortcl.h"
#include "sim_array_test.h"
#include "vasa_paths.h"
#include "vasa_timing.h"

namespace {

const char kSeed[] =
    "# a small array\n"
    "system name=simarray id=4242 sernum=1604242 systemmodel={Sim 9000}\n"
    "domain name=dom1\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "user name=u2 password=pw2 domain=dom1 priv=edit\n";

class QortclConnTest : public SimArrayTest {
protected:
    QortclConnTest() : SimArrayTest(kSeed, 1, 4) {}
    void SetUp() override {
        vp_set_interval_ms(VP_IV_BUSY_RETRY, 5);
        SimArrayTest::SetUp();
    }

    // One command through the pool.
    bool run(const std::string &cmd, std::string &reply, const Credential &c = cred("u1", "pw1")) {
        Qortcl *conn = Qortcl::getConnection(c);
        if (!conn) return false;
        return conn->sendCommand(cmd, reply);
    }
};

TEST_F(QortclConnTest, CommandAndReplyOverTls) {
    std::string reply;
    ASSERT_TRUE(run("{getsys}\n", reply));
    EXPECT_EQ(reply.compare(0, 18, "0 {{simarray 4242 "), 0) << reply;
    EXPECT_EQ(reply.back(), '\n');
    EXPECT_EQ(h.sim.count("{getsys}\n"), 1u);
    // The login line carries the user; the simulator's log never holds the password.
    std::vector<SimLogEntry> log = h.sim.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].login);
    EXPECT_TRUE(std::regex_match(log[0].text, std::regex(R"(\{u1 \*{8} clear VP\(\d+\) - -\}\n)"))) << log[0].text;
}

// Replies split over several TLS records, with escaped braces and stray line ends.
TEST_F(QortclConnTest, FramingTable) {
    struct Case {
        const char *name;
        std::string reply;
        std::vector<size_t> cuts;
        std::string expect;
    } cases[] = {
        {"one record", "0 {a b}\n", {}, "0 {a b}\n"},
        {"brace pair across records", "0 {x {y} z}\n", {3, 5, 8}, "0 {x {y} z}\n"},
        {"byte by byte", "0 {p {q r}}\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "0 {p {q r}}"},
        {"escaped closing brace", "0 {a \\} b}\n", {}, "0 {a \\} b}\n"},
        {"backslash and brace in separate records", "0 {a \\} b}\n", {6}, "0 {a \\} b}\n"},
        {"three backslashes escape", "0 {a \\\\\\} b}\n", {}, "0 {a \\\\\\} b}\n"},
        {"line end before the reply is dropped", "\n0 {x}\n", {1}, "0 {x}\n"},
        {"CR LF before the reply is dropped", "\r\n0 {x}\n", {2}, "0 {x}\n"},
        {"line end inside data stays", "0 {a\nb}\n", {4}, "0 {a\nb}\n"},
        {"brace-less success line", "0 done\n", {}, "0 done\n"},
        {"brace-less failure line completes at its line feed", "1 busy\n", {}, "1 busy\n"},
        {"brace-less line across records", "2 no such thing\n", {3, 9}, "2 no such thing\n"},
    };
    for (const Case &c : cases) {
        SimFault f;
        f.match = "{getsys}";
        f.reply = c.reply;
        f.split_at = c.cuts;
        h.sim.addFault(f);
        std::string reply;
        ASSERT_TRUE(run("{getsys}\n", reply)) << c.name;
        EXPECT_EQ(reply, c.expect) << c.name;
        // The connection is still in step: the next command reads its own reply.
        ASSERT_TRUE(run("{getuser}\n", reply)) << c.name;
        EXPECT_EQ(reply.compare(0, 7, "0 {{u1 "), 0) << c.name << ": " << reply;
    }
}

// Bytes after a reply's end are a stray reply, whether they come in a record of their own or in
// the reply's: the connection is logged in afresh before the next command, so they are never read
// as its answer.
TEST_F(QortclConnTest, StrayBytesAfterReplyNeverAnswerTheNextCommand) {
    for (std::vector<size_t> records : {std::vector<size_t>{8}, std::vector<size_t>{}}) {
        SCOPED_TRACE(records.empty() ? "one record" : "a record of their own");
        SimFault f;
        f.match = "{getsys}";
        f.reply = "0 {a \\\\} 1 {late}\n";
        f.split_at = records;
        h.sim.addFault(f);
        std::string reply;
        ASSERT_TRUE(run("{getsys}\n", reply));
        EXPECT_EQ(reply, "0 {a \\\\}");
        size_t logins = h.sim.loginCount();
        ASSERT_TRUE(run("{getuser}\n", reply));
        EXPECT_EQ(reply.compare(0, 7, "0 {{u1 "), 0) << reply;
        EXPECT_EQ(h.sim.loginCount(), logins + 1);
    }
}

TEST_F(QortclConnTest, Greeting) {
    SimFault wrong;
    wrong.stage = SimFault::GREETING;
    wrong.reply = "1 {}\n";
    h.sim.addFault(wrong);
    EXPECT_FALSE(Qortcl::authenticate(cred("u1", "pw1")));
    EXPECT_EQ(h.sim.loginCount(), 0u);

    // "0 {}" and its line feed in two records: accepted, and the line feed is not taken for
    // the login reply or a later reply.
    SimFault split;
    split.stage = SimFault::GREETING;
    split.split_at = {4};
    h.sim.addFault(split);
    std::string reply;
    ASSERT_TRUE(run("{getsys}\n", reply));
    EXPECT_EQ(reply.compare(0, 4, "0 {{"), 0) << reply;
}

TEST_F(QortclConnTest, LoginAcceptanceTable) {
    struct Case {
        const char *reply;
        bool accepted;
    } cases[] = {
        {"0 {u1 reserved}\n", true},
        {"0 {u1 super all}\n", true},
        {"0 {session of u1 reserved}\n", true},
        {"0 {u12 super}\n", false},
        {"0 {xu1 reserved}\n", false},
        {"1 {u1 reserved}\n", false},
        {"1 {login failed}\n", false},
        {"0 {}\n", false},
    };
    for (const Case &c : cases) {
        SimFault f;
        f.stage = SimFault::LOGIN;
        f.reply = c.reply;
        h.sim.addFault(f);
        EXPECT_EQ(Qortcl::authenticate(cred("u1", "pw1")), c.accepted) << c.reply;
    }
    EXPECT_TRUE(Qortcl::authenticate(cred("u2", "pw2")));
    EXPECT_FALSE(Qortcl::authenticate(cred("u2", "wrong")));
    EXPECT_FALSE(Qortcl::authenticate(cred("nobody", "pw")));
    EXPECT_FALSE(Qortcl::authenticate(cred("u1", "")));
}

// The number in "VP(n)" counts this process's successful logins; failed ones do not count.
TEST_F(QortclConnTest, LoginCounter) {
    ASSERT_TRUE(Qortcl::authenticate(cred("u1", "pw1")));
    EXPECT_FALSE(Qortcl::authenticate(cred("u1", "bad")));
    ASSERT_TRUE(Qortcl::authenticate(cred("u2", "pw2")));
    std::string reply;
    ASSERT_TRUE(run("{getsys}\n", reply));
    std::vector<int> numbers;
    for (const SimLogEntry &e : h.sim.log()) {
        std::smatch m;
        if (e.login && std::regex_search(e.text, m, std::regex(R"(VP\((\d+)\))"))) numbers.push_back(std::stoi(m[1]));
    }
    ASSERT_EQ(numbers.size(), 4u);
    EXPECT_EQ(numbers[1], numbers[0] + 1);
    EXPECT_EQ(numbers[2], numbers[0] + 1);
    EXPECT_EQ(numbers[3], numbers[0] + 2);
}

TEST_F(QortclConnTest, BusyReplies) {
    std::string reply;
    h.sim.busy(14, "{getsys}");
    EXPECT_FALSE(run("{getsys}\n", reply));
    EXPECT_EQ(h.sim.count("{getsys}\n"), 14u);
    EXPECT_EQ(reply, QorSim::busyReply());

    h.sim.clearLog();
    h.sim.busy(13, "{getsys}");
    EXPECT_TRUE(run("{getsys}\n", reply));
    EXPECT_EQ(h.sim.count("{getsys}\n"), 14u);
    EXPECT_EQ(reply.compare(0, 4, "0 {{"), 0);

    h.sim.clearLog();
    h.sim.busy(1, "{getsys}");
    EXPECT_TRUE(run("{getsys}\n", reply));
    EXPECT_EQ(h.sim.count("{getsys}\n"), 2u);

    // Busy words inside a successful reply are data.
    h.sim.clearLog();
    SimFault data;
    data.match = "{getsys}";
    data.reply = "0 {{note {MGMTIPC_NOPHANDLE, try this command later}}}\n";
    h.sim.addFault(data);
    EXPECT_TRUE(run("{getsys}\n", reply));
    EXPECT_EQ(reply, data.reply);
    EXPECT_EQ(h.sim.count("{getsys}\n"), 1u);
}

// A reply later than the time-out (1 s here) ends the connection: the late reply is never read
// as the answer to the next command. The reply would come only after a minute: a client that
// waited for it would read it and fail the test.
TEST_F(QortclConnTest, TimeoutDestroysTheConnection) {
    SimFault slow;
    slow.match = "{getsys}";
    slow.delay_ms = 60000;
    h.sim.addFault(slow);
    std::string reply;
    Qortcl *conn = Qortcl::getConnection(cred("u1", "pw1"));
    ASSERT_NE(conn, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(conn->sendCommand("{getsys}\n", reply));
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_TRUE(Qortcl::poolSnapshot().empty());

    ASSERT_TRUE(run("{getuser}\n", reply));
    EXPECT_EQ(reply.compare(0, 7, "0 {{u1 "), 0) << reply;
}

TEST_F(QortclConnTest, DroppedConnectionMidReply) {
    SimFault drop;
    drop.match = "{getsys}";
    drop.drop_after = 5;
    h.sim.addFault(drop);
    std::string reply;
    EXPECT_FALSE(run("{getsys}\n", reply));
    EXPECT_EQ(reply, "0 {{s");
    EXPECT_TRUE(Qortcl::poolSnapshot().empty());
    ASSERT_TRUE(run("{getsys}\n", reply));
    EXPECT_EQ(reply.compare(0, 4, "0 {{"), 0);
}

// No caller can make the client send a second command or a broken one.
TEST_F(QortclConnTest, InjectionRefusedBeforeSending) {
    const std::string refused[] = {
        "{getsys}\n{removeuser u2}\n",
        "{getsys} {removeuser u2}\n",
        "{getsys}}\n",
        "{getsys {x}\n",
        "{getsys x\\}\n",
        "{getsys\r}\n",
        std::string("{getsys\0}\n", 10),
        "getsys\n",
        "",
        "login",
    };
    for (const std::string &cmd : refused) {
        EXPECT_FALSE(Qortcl::isValidCommand(cmd) && cmd > "login") << cmd;
        std::string reply;
        EXPECT_FALSE(run(cmd, reply)) << cmd;
    }
    EXPECT_EQ(h.sim.commandCount(), 0u);
    EXPECT_TRUE(Qortcl::isValidCommand("{setvv -setkv {a=b,c=d} -n v1}\n"));
    EXPECT_TRUE(Qortcl::isValidCommand("{getvv -name a\\{b}\n"));
    EXPECT_TRUE(Qortcl::isValidCommand("{ getallocmap -d 1 }\n"));

    size_t logins = h.sim.loginCount();
    size_t accepted = h.sim.acceptedConnections();
    for (const Credential &c : {cred("u1", "pw1}\n{getsys"), cred("u1\n", "pw1"), cred("u1", "p{w"),
                                cred("u1}", "pw1"), cred(std::string("u1\0", 3), "pw1")}) {
        EXPECT_FALSE(Qortcl::isValidCredential(c));
        EXPECT_FALSE(Qortcl::authenticate(c));
        EXPECT_EQ(Qortcl::getConnection(c), nullptr);
    }
    EXPECT_EQ(h.sim.loginCount(), logins);
    EXPECT_EQ(h.sim.acceptedConnections(), accepted);
}

// A login line that would not fit is refused rather than cut short.
TEST_F(QortclConnTest, OverlongLoginLineRefused) {
    EXPECT_FALSE(Qortcl::authenticate(cred("u1", std::string(1100, 'p'))));
    for (const SimLogEntry &e : h.sim.log()) EXPECT_FALSE(e.login) << e.text;
}

// The client trusts only its anchor and checks the server's name.
TEST_F(QortclConnTest, ServerCertificateIsVerified) {
    EXPECT_TRUE(Qortcl::authenticate(cred("u1", "pw1")));
    // Without its trust anchor the client does not connect at all.
    std::string anchor = vp_path(VP_PATH_QOR_CA_FILE);
    ASSERT_EQ(rename(anchor.c_str(), (anchor + ".away").c_str()), 0);
    EXPECT_FALSE(Qortcl::authenticate(cred("u1", "pw1")));
    ASSERT_EQ(rename((anchor + ".away").c_str(), anchor.c_str()), 0);
    EXPECT_EQ(h.sim.loginCount(), 1u);
    std::string error;
    h.sim.stop();
    ScratchCert other = h.launcher->ca().issueServer("127.0.0.1", "wrongname");
    SimConfig cfg = h.config;
    cfg.cert_file = other.cert;
    cfg.key_file = other.key;
    ASSERT_TRUE(h.sim.start(cfg, error)) << error;
    EXPECT_FALSE(Qortcl::authenticate(cred("u1", "pw1")));
    h.sim.stop();

    ASSERT_EQ(mkdir((h.root + "/certs/other").c_str(), 0755), 0);
    ScratchCA stranger(h.root + "/certs/other");
    ScratchCert untrusted = stranger.issueServer(h.addr, "untrusted");
    ASSERT_FALSE(untrusted.cert.empty());
    cfg.cert_file = untrusted.cert;
    cfg.key_file = untrusted.key;
    ASSERT_TRUE(h.sim.start(cfg, error)) << error;
    EXPECT_FALSE(Qortcl::authenticate(cred("u1", "pw1")));
    EXPECT_EQ(h.sim.loginCount(), 1u);
}

}  // namespace
