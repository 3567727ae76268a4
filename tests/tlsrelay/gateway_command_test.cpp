// The provider's commands in the command file: trust store refresh, provider certificate refresh,
// unknown words, locks; the outcome beside the file; the clean-up of finished connections.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "gw_fixture.h"
#include "installer_stub.h"

namespace gwtest {
namespace {

namespace fs = std::filesystem;

class GatewayCommands : public GwTest {
protected:
    void SetUp() override {
        GwTest::SetUp();
        if (HasFatalFailure()) return;
        command = root.ssl("vp_command.txt");
        opts.intervals = std::string(nominal_poll() ? "" : "gateway.command.poll=100,") + "gateway.restart.pause=300";
        opts.env = {"VASA_INSTALLER_PROBE=" + command};
        start();
        ASSERT_GT(gw->port(), 0) << gw->output();
    }

    // Writes the command as the provider does (no line end unless given) and waits for the
    // gateway to delete the file; the outcome it left, or "" when it kept the file.
    std::string run_command(const std::string &text) {
        spit(command, text);
        if (!eventually([&] { return !fs::exists(command); })) return "";
        return slurp(command_outcome());
    }
    std::string command_outcome() const { return command + ".outcome"; }
    // The command file is polled every 2 seconds, or every 0.1 s for speed.
    virtual bool nominal_poll() const { return false; }

    // The Cookie line the engine got for one POST of a client (CA1's when none), and whether the
    // session offered was resumed.
    std::string cookies(const ScratchCert &cert, SSL_SESSION *resume = nullptr, bool *reused = nullptr,
                        SSL_SESSION **session = nullptr, int max_version = 0) {
        Client::Options o;
        o.cert = cert.cert;
        o.key = cert.key;
        o.resume = resume;
        o.max_version = max_version;
        size_t index = engine.received().size();
        Client c(gw->port(), o);
        if (!c.connected()) return "no connection: " + c.error();
        c.send(post("/vasa", "<x/>"));
        c.read_response();
        if (reused) *reused = c.reused();
        if (session) *session = c.session();
        engine.wait_received([&](const std::string &) { return engine.received().size() > index; });
        return engine_cookie_line(engine.connection(index));
    }

    std::string command;
};

// At the nominal poll interval, to see how long the refresh takes to act.
class GatewayRefresh : public GatewayCommands {
protected:
    bool nominal_poll() const override { return true; }
};

TEST_F(GatewayRefresh, RefreshCaTakesTheNewTrustStoreForNewAndResumedHandshakes) {
    const Certs &c = Certs::get();
    const std::string trusted1 = "vpClientAuthenticated=True;vpClientCAHash=" + sha1_of_cert(c.ca1) +
                                 ";vpClientClientHash=" + sha1_of_cert(c.client1.cert);
    SSL_SESSION *s12 = nullptr, *s13 = nullptr;
    ASSERT_EQ(trusted1, cookies(c.client1, nullptr, nullptr, &s12, TLS1_2_VERSION));
    ASSERT_EQ(trusted1, cookies(c.client1, nullptr, nullptr, &s13, TLS1_3_VERSION));

    spit(root.ssl("CA_root_truststore.pem"), slurp(c.ca2));
    auto written = std::chrono::steady_clock::now();
    EXPECT_EQ("OK REFRESH_CA\n", run_command("REFRESH_CA"));
    std::printf("command taken up and carried out %.2f s after it was written\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count());

    const std::string untrusted1 = "vpClientAuthenticated=False;vpClientClientHash=" + sha1_of_cert(c.client1.cert);
    EXPECT_EQ(untrusted1, cookies(c.client1));
    for (SSL_SESSION *s : {s12, s13}) {
        bool reused = true;
        EXPECT_EQ(untrusted1, cookies(c.client1, s, &reused));
        EXPECT_FALSE(reused);
        SSL_SESSION_free(s);
    }
    EXPECT_EQ(0u, cookies(c.client2).find("vpClientAuthenticated=True;vpClientCAHash=" + sha1_of_cert(c.ca2)));

    auto calls = installer_calls(root.installer_log());
    ASSERT_EQ(3u, calls.size());  // the start-up's --dump, then the refresh's two
    EXPECT_EQ("vasa_update.sh", calls[1].script);
    EXPECT_EQ(std::vector<std::string>{"probe=present"}, calls[1].args);
    EXPECT_EQ("vasa_restart.sh", calls[2].script);
    EXPECT_EQ((std::vector<std::string>{"--othersonly", "probe=present"}), calls[2].args);
}

TEST_F(GatewayCommands, FailedRefreshKeepsTheOldTrustAndSaysSo) {
    const Certs &c = Certs::get();
    spit(root.ssl("CA_root_truststore.pem"), "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
    std::string outcome = run_command("REFRESH_CA");
    EXPECT_EQ(0u, outcome.find("FAILED REFRESH_CA: ")) << outcome;
    EXPECT_EQ(0u, cookies(c.client1).find("vpClientAuthenticated=True;vpClientCAHash=" + sha1_of_cert(c.ca1)));
    EXPECT_EQ(1u, installer_calls(root.installer_log()).size());  // no script ran

    // A revocation list that cannot be read fails the refresh too, rather than refusing everyone.
    spit(root.ssl("CA_root_truststore.pem"), slurp(c.truststore));
    spit(root.ssl("CA.crl"), "garbage\n");
    EXPECT_EQ(0u, run_command("REFRESH_CA").find("FAILED REFRESH_CA: "));
    EXPECT_EQ(0u, cookies(c.client1).find("vpClientAuthenticated=True"));
}

TEST_F(GatewayCommands, RefreshProviderCertDeletesTheFileFirstAndPausesBetweenTheScripts) {
    EXPECT_EQ("OK REFRESH_PROVIDER_CERT\n", run_command("REFRESH_PROVIDER_CERT"));
    ASSERT_TRUE(eventually([&] { return installer_calls(root.installer_log()).size() == 3; }));
    auto calls = installer_calls(root.installer_log());
    EXPECT_EQ("vasa_update.sh", calls[1].script);
    EXPECT_EQ(std::vector<std::string>{"probe=absent"}, calls[1].args);
    EXPECT_EQ("vasa_restart.sh", calls[2].script);
    EXPECT_EQ(std::vector<std::string>{"probe=absent"}, calls[2].args);
    EXPECT_GE(calls[2].time - calls[1].time, 0.3);
}

TEST_F(GatewayCommands, WordsAreMatchedWhole) {
    EXPECT_EQ("OK REFRESH_CA\n", run_command("REFRESH_CA\r\nand more text"));
    for (const char *word : {"REFRESH_CLIENT", "SHUTDOWN", "refresh_ca", "REFRESH_CAxyz", "REFRESH_CA "}) {
        size_t calls = installer_calls(root.installer_log()).size();
        EXPECT_EQ("IGNORED " + std::string(word) + "\n", run_command(word)) << word;
        EXPECT_TRUE(gw->wait_output("Unknown tlsrelay command specified: " + std::string(word))) << word;
        EXPECT_EQ(calls, installer_calls(root.installer_log()).size()) << word;
    }
}

TEST_F(GatewayCommands, LockedOrEmptyFileStaysUntilItCanBeRead) {
    spit(command, "");
    // An empty file: the provider may be between creating and writing it.
    EXPECT_FALSE(eventually([&] { return !fs::exists(command); }, 500));
    int fd = open(command.c_str(), O_WRONLY);
    struct flock lk{};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    ASSERT_EQ(0, fcntl(fd, F_SETLK, &lk));
    ASSERT_EQ(10, write(fd, "REFRESH_CA", 10));
    EXPECT_TRUE(gw->wait_output("Unable to lock the vasa command file "));
    EXPECT_TRUE(fs::exists(command));
    lk.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &lk);
    close(fd);
    EXPECT_TRUE(eventually([&] { return !fs::exists(command); }));
    EXPECT_EQ("OK REFRESH_CA\n", slurp(command_outcome()));
}

TEST_F(GatewayCommands, FinishedConnectionsAreFreedByTheCleanUp) {
    GwRoot other;
    other.install_default_certs();
    Gateway::Options o = opts;
    o.log_level = 5;
    Gateway lone(other, o);
    ASSERT_GT(lone.port(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(served(lone.port()));
    EXPECT_TRUE(lone.wait_output("Removing biopair"));
    EXPECT_TRUE(lone.wait_output("Actual biopair list size: 0"));
}

}  // namespace
}  // namespace gwtest
