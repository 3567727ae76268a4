// Start-up of the gateway: options, the persistent-data and service waits, the key's pass phrase,
// plain mode on the loopback address only, the messaging library, and the shut-down on SIGHUP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "free_port.h"
#include "gw_fixture.h"
#include "installer_stub.h"

namespace gwtest {
namespace {

namespace fs = std::filesystem;

// The local addresses (as "a.b.c.d" or "[v6]") that listen on `port`, from /proc/net.
std::vector<std::string> listening_addresses(int port) {
    std::vector<std::string> out;
    for (const char *file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string sl, local, remote, st;
            f >> sl >> local >> remote >> st;
            size_t colon = local.find(':');
            if (st != "0A" || std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
            std::string hex = local.substr(0, colon);
            if (hex.size() == 8) {
                unsigned v = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
                in_addr a{v};
                out.push_back(inet_ntoa(a));
            } else {
                out.push_back("[" + hex + "]");
            }
        }
    }
    return out;
}

using GatewayStartup = GwTest;

TEST_F(GatewayStartup, EncryptedKeyWithPassPhraseFileWithOrWithoutLineEnd) {
    const Certs &c = Certs::get();
    fs::copy_file(c.encrypted_key, root.ssl("server.key"), fs::copy_options::overwrite_existing);
    const struct {
        const char *name;
        std::string text;
        bool up;
    } rows[] = {
        {"no line end", slurp(c.pass_plain), true},
        {"line feed", slurp(c.pass_lf), true},
        {"CR LF", slurp(c.pass_plain) + "\r\n", true},
        {"wrong phrase", "not-the-phrase\n", false},
        {"empty file", "", false},
    };
    for (const auto &row : rows) {
        spit(root.ssl("server_key.password"), row.text, 0600);
        Gateway::Options o = opts;
        o.wait_ready = row.up;
        Gateway gw(root, o);
        if (row.up) {
            ASSERT_GT(gw.port(), 0) << row.name << "\n" << gw.output();
            Client cl(gw.port(), Client::Options());
            EXPECT_TRUE(cl.connected()) << row.name << ": " << cl.error();
        } else {
            EXPECT_EQ(1, gw.wait_exit()) << row.name;
            EXPECT_NE(std::string::npos, gw.output().find("Unable to set up the ssl ca ")) << row.name;
        }
        // The pass phrase never reaches the log.
        EXPECT_EQ(std::string::npos, gw.output().find("gw-phrase-1")) << row.name;
    }
}

TEST_F(GatewayStartup, PlainModeServesTheLoopbackAddressOnlyOnPortMinusOne) {
    for (int variant = 0; variant < 2; ++variant) {
        int port = free_port();
        Gateway::Options o = opts;
        o.config = "vp.port = " + std::to_string(port + 1) + "\n";
        if (variant == 0) {
            o.args = {"-X"};
        } else {
            o.config += "vp.disable.client.certificate.check = YES\n";
        }
        size_t index = engine.received().size();
        Gateway gw(root, o);
        ASSERT_EQ(port, gw.port()) << gw.output();
        EXPECT_NE(std::string::npos, gw.output().find(" ****** Note, VASA port changed to " + std::to_string(port)));
        EXPECT_NE(std::string::npos, gw.output().find("Plain HTTP is served on the loopback address only"));
        if (variant == 1) {
            EXPECT_NE(std::string::npos, gw.output().find("*** SSL disabled!  Plain text only ***"));
        }
        EXPECT_EQ(std::vector<std::string>{"127.0.0.1"}, listening_addresses(port));
        Client::Options plain;
        plain.tls = false;
        Client cl(gw.port(), plain);
        ASSERT_TRUE(cl.connected());
        cl.send(post("/vasa", "<x/>", "Cookie: vpClientAuthenticated=True\r\n"));
        EXPECT_EQ(0u, cl.read_response().find("HTTP/1.1 200 OK"));
        EXPECT_EQ("vpClientAuthenticated=False", engine_cookie_line(engine.connection(index)));
    }
}

// The key of the hop to the engine is new at each start, for the owner alone; without one the
// provider would believe no verdict, so TLS mode does not start; plain mode goes on without it.
TEST_F(GatewayStartup, EachStartWritesANewGatewayKeyAndTlsModeNeedsIt) {
    std::string keys[2];
    for (std::string &key : keys) {
        Gateway gw(root, opts);
        ASSERT_GT(gw.port(), 0) << gw.output();
        struct stat st;
        ASSERT_EQ(0, stat(root.ssl("vp_gateway.key").c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 07777);
        key = slurp(root.ssl("vp_gateway.key"));
        EXPECT_EQ(65u, key.size());
        EXPECT_EQ(std::string::npos, gw.output().find(key.substr(0, 64)));
    }
    EXPECT_NE(keys[0], keys[1]);
    // A folder in the key file's place: it cannot be written.
    unlink(root.ssl("vp_gateway.key").c_str());
    mkdir(root.ssl("vp_gateway.key").c_str(), 0700);
    spit(root.ssl("vp_gateway.key") + "/in-the-way", "x");
    {
        Gateway::Options o = opts;
        o.wait_ready = false;
        Gateway gw(root, o);
        EXPECT_EQ(1, gw.wait_exit());
        EXPECT_NE(std::string::npos, gw.output().find("Unable to write the gateway key")) << gw.output();
    }
    Gateway::Options plain = opts;
    plain.args = {"-X"};
    plain.config = "vp.port = " + std::to_string(free_port() + 1) + "\n";
    Gateway gw(root, plain);
    EXPECT_GT(gw.port(), 0) << gw.output();
    EXPECT_NE(std::string::npos, gw.output().find("No gateway key: running without one"));
}

TEST_F(GatewayStartup, TlsModeListensOnEveryAddress) {
    Gateway gw(root, opts);
    ASSERT_GT(gw.port(), 0);
    auto addrs = listening_addresses(gw.port());
    ASSERT_EQ(1u, addrs.size());
    EXPECT_NE("127.0.0.1", addrs[0]);
}

TEST_F(GatewayStartup, PlainModeStillBuildsTheTlsContext) {
    spit(root.ssl("server.pem"), "not a certificate\n");
    Gateway::Options o = opts;
    o.args = {"-X"};
    o.wait_ready = false;
    Gateway gw(root, o);
    EXPECT_EQ(1, gw.wait_exit());
    EXPECT_NE(std::string::npos, gw.output().find("Unable to use server certificate file : ["));
}

TEST_F(GatewayStartup, OptionsInEitherOrderAndUnknownOnesLogged) {
    for (auto args : {std::vector<std::string>{"-t", "-X", "-q"}, std::vector<std::string>{"-X", "-t"}}) {
        Gateway::Options o = opts;
        o.args = args;
        Gateway gw(root, o);
        ASSERT_GT(gw.port(), 0) << gw.output();
        std::string out = gw.output();
        EXPECT_NE(std::string::npos, out.find("***Network stream tracing on***"));
        EXPECT_NE(std::string::npos, out.find("***SSL has been disabled.  Plain text only ***"));
        EXPECT_EQ(args.size() == 3, out.find("Unknown argument -q") != std::string::npos);
    }
}

TEST_F(GatewayStartup, PersistentDataScriptRunsFirstAndIsRetriedEightTimes) {
    {
        Gateway gw(root, opts);
        ASSERT_GT(gw.port(), 0);
        auto calls = installer_calls(root.installer_log());
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ("vasa_update.sh", calls[0].script);
        EXPECT_EQ(std::vector<std::string>{"--dump"}, calls[0].args);
    }
    fs::remove(root.installer_log());
    Gateway::Options o = opts;
    o.wait_ready = false;
    o.env = {"VASA_INSTALLER_EXIT=3"};
    o.intervals = "gateway.dump.retry=5";
    Gateway gw(root, o);
    EXPECT_EQ(1, gw.wait_exit(30000));
    auto calls = installer_calls(root.installer_log());
    ASSERT_EQ(8u, calls.size());
    // The pauses double: the last one is 64 times the first.
    EXPECT_GE(calls[7].time - calls[6].time, 0.005 * 64 * 0.9);
    std::string out = gw.output();
    EXPECT_NE(std::string::npos, out.find("Error in executing vasa_update with --dump option script"));
    EXPECT_NE(std::string::npos, out.find("Unable to Retrieve persistent data"));
}

TEST_F(GatewayStartup, WaitsWhileTheServiceIsNotEnabled) {
    Gateway::Options o = opts;
    o.config = "vp.service_status = Disabled\n";
    o.intervals = "gateway.service.wait=20";
    o.wait_ready = false;
    Gateway gw(root, o);
    EXPECT_TRUE(eventually([&] {
        std::string out = gw.output();
        size_t n = 0;
        for (size_t at = out.find("SERVICE STATUS ***** = Disabled"); at != std::string::npos;
             at = out.find("SERVICE STATUS ***** = Disabled", at + 1))
            ++n;
        return n >= 3;
    }));
    EXPECT_EQ(std::string::npos, gw.output().find("Successfully set up BIO accept"));

    o.config = "vp.service_status = enabled\n";
    o.wait_ready = true;
    Gateway lower(root, o);
    EXPECT_GT(lower.port(), 0) << lower.output();
}

TEST_F(GatewayStartup, MessagingLibraryMonitorIsStartedWhenPresent) {
    {
        Gateway gw(root, opts);
        ASSERT_GT(gw.port(), 0);
        EXPECT_EQ(std::string::npos, gw.output().find("logmgr_spawn_monitorthread"));
    }
    fs::copy_file(MSGBUS_LIB, root.path("/opt/qor/lib/libmsgbus.so.1"));
    Gateway gw(root, opts);
    ASSERT_GT(gw.port(), 0);
    EXPECT_NE(std::string::npos, gw.output().find("*** DONE calling logmgr_spawn_monitorthread ***"));
}

TEST_F(GatewayStartup, HangupShutsDownWithStatusZero) {
    Gateway gw(root, opts);
    ASSERT_GT(gw.port(), 0);
    Client idle(gw.port(), Client::Options());
    ASSERT_TRUE(idle.connected());
    EXPECT_EQ(0, gw.hangup());
    EXPECT_NE(std::string::npos, gw.output().find("SSL Gateway going down !!!"));
}

TEST_F(GatewayStartup, WithoutTrustStoreEveryClientIsUntrusted) {
    fs::remove(root.ssl("CA_root_truststore.pem"));
    Gateway gw(root, opts);
    ASSERT_GT(gw.port(), 0);
    EXPECT_NE(std::string::npos, gw.output().find("No ca trust store certificate set yet "));
    Client::Options o;
    o.cert = Certs::get().client1.cert;
    o.key = Certs::get().client1.key;
    Client cl(gw.port(), o);
    ASSERT_TRUE(cl.connected()) << cl.error();
    cl.send(post("/vasa", "<x/>"));
    cl.read_response();
    EXPECT_EQ("vpClientAuthenticated=False;vpClientClientHash=" + sha1_of_cert(Certs::get().client1.cert),
              engine_cookie_line(engine.connection(0)));
}

}  // namespace
}  // namespace gwtest
