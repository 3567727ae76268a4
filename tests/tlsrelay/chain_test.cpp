// The whole chain: a zeep client with CA1's client certificate calls setContext through tlsrelay,
// the engine host and the provider on the simulated array (over TLS at both ends). The chain's
// fixture (chain_fixture.h) is built here.
#include <gtest/gtest.h>

#include <filesystem>

#include "chain_fixture.h"
#include "free_port.h"

namespace gwtest {

// Starts the chain from the engine end outwards and then drives it with one real client session.
// The simulated array comes up first and receives the configuration text, next the engine host
// loads the provider, and last the gateway starts on the same root directory. Each stage depends
// on the one before, so a failure is recorded and start returns false, which the test turns into a
// stop. The test then reads the client script's printed lines for the session result, and searches
// the traces and logs left under that root for secrets.
bool WholeChain::start(const std::string &seed, const std::vector<std::string> &gateway_args, int log_level) {
    if (!Certs::get().ok) {
        ADD_FAILURE() << "no certificates";
        return false;
    }
    // The port is chosen before anything listens on it, because the configuration handed to the
    // array must already name it for the gateway. The host is then told to bind that same port,
    // and the check on its port catches the case where it did not get it.
    const int engine_port = free_port();
    std::string error;
    if (!h.start(seed, error, 5,
                 "vp.service_status = Enabled\nvp.port = 0\nsslgw.server.hostname = 127.0.0.1\n"
                 "sslgw.serverside.port = " + std::to_string(engine_port) + "\n")) {
        ADD_FAILURE() << error;
        return false;
    }
    install_gateway_files(h.root);
    host = std::make_unique<enginetest::HostProcess>(ENGINE_HOST, PROVIDER_LIB, "127.0.0.1:" + std::to_string(engine_port));
    if (host->port() != engine_port) {
        ADD_FAILURE() << "the engine host did not start on " << engine_port;
        return false;
    }
    Gateway::Options o;
    // The gateway uses the configuration already given to h.start; one written here could lose the
    // engine port set there.
    o.write_config = false;
    o.log_level = log_level;
    o.args = gateway_args;
    gw = std::make_unique<Gateway>(h.root, o);
    if (gw->port() <= 0) {
        ADD_FAILURE() << gw->output();
        return false;
    }
    return true;
}

namespace {

TEST_F(WholeChain, ZeepClientSetsContextThroughTheGateway) {
    ASSERT_TRUE(start("system name=chainarray id=5160 sernum=1605160 systemmodel={Sim 9000}\n"
                      "user name=chainuser password={chain-pw} domain=all priv=super\n",
                      {"-t"} /* per-client stream traces */, 6));
    const Certs &c = Certs::get();
    std::string out = shell(std::string("/usr/bin/python3 '") + CHAIN_ZEEP + "' '" + VASA_WSDL + "' https://127.0.0.1:" +
                            std::to_string(gw->port()) + "/vasa '" + c.ca1 + "' '" + c.client1.cert + "' '" +
                            c.client1.key + "' chainuser chain-pw 2>&1", true);
    EXPECT_NE(std::string::npos, out.find("RESULT registerVASACertificate 0\n")) << out;
    const size_t at = out.find("RESULT setContext ");
    ASSERT_NE(std::string::npos, at) << out << "provider log:\n" << slurp(h.root + "/var/log/qor/vasa.log");
    // The prefix is 18 characters long, so for "RESULT setContext abc" and a line end at offset 21
    // the length is 21 - 0 - 18 = 3, giving "abc".
    const std::string session = out.substr(at + 18, out.find('\n', at) - at - 18);
    EXPECT_NE(session, "-") << out;
    EXPECT_NE(std::string::npos, out.find("COOKIE VASASESSIONID\n")) << out;
    EXPECT_NE(std::string::npos, out.find("SETCOOKIE same\n")) << out;
    EXPECT_TRUE(gw->wait_output("client has a trusted certificate"));

    // The gateway's traces of the whole session, its log and the provider's log hold no password,
    // session id or cookie value.
    const std::string trace_dir = h.root + "/var/log/qor/vasa_net_traces";
    std::string traces;
    // Waits for the response to appear in a trace, since the search for secrets below would pass
    // trivially on traces not yet written. Each try starts from an empty string and reads the
    // files again.
    ASSERT_TRUE(eventually([&] {
        traces.clear();
        std::error_code ec;
        // With the error code, a directory that does not exist yet gives an empty loop instead of
        // an exception, and the wait goes on.
        for (auto &e : std::filesystem::directory_iterator(trace_dir, ec)) traces += slurp(e.path());
        return traces.find("setContextResponse") != std::string::npos;
    })) << traces << shell("ls -lR '" + h.root + "/var/log/qor'", true) << gw->output();
    const std::string logs = traces + gw->output() + slurp(h.root + "/var/log/qor/vasa.log");
    // The two certificate hashes are searched for because they are the values of the trust
    // cookies.
    for (const std::string &secret : {std::string("chain-pw"), session, sha1_of_cert(c.ca1),
                                      sha1_of_cert(c.client1.cert)}) {
        const size_t found = logs.find(secret);
        EXPECT_EQ(std::string::npos, found) << secret << " in: " << logs.substr(found == std::string::npos ? 0 : found, 200);
    }
}

}  // namespace
}  // namespace gwtest
