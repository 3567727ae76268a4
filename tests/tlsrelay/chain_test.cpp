// The whole chain: a zeep client with CA1's client certificate calls setContext through tlsrelay,
// the engine host and the provider on the simulated array (over TLS at both ends).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gw_support.h"
#include "host_process.h"
#include "sim_harness.h"

namespace gwtest {
namespace {

int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

TEST(WholeChain, ZeepClientSetsContextThroughTheGateway) {
    ASSERT_TRUE(Certs::get().ok);
    SimHarness h;
    int engine_port = free_port();
    std::string error;
    ASSERT_TRUE(h.start("user name=chainuser password={chain-pw} domain=all priv=super\n", error, 5,
                        "vp.service_status = Enabled\nvp.port = 0\nsslgw.server.hostname = 127.0.0.1\n"
                        "sslgw.serverside.port = " + std::to_string(engine_port) + "\n"))
        << error;
    install_gateway_files(h.root);
    enginetest::HostProcess host(ENGINE_HOST, PROVIDER_LIB, "127.0.0.1:" + std::to_string(engine_port));
    ASSERT_EQ(engine_port, host.port());
    Gateway::Options o;
    o.write_config = false;
    Gateway gw(h.root, o);
    ASSERT_GT(gw.port(), 0) << gw.output();

    const Certs &c = Certs::get();
    std::string out = shell(std::string("/usr/bin/python3 '") + CHAIN_ZEEP + "' '" + VASA_WSDL + "' https://127.0.0.1:" +
                            std::to_string(gw.port()) + "/vasa '" + c.ca1 + "' '" + c.client1.cert + "' '" +
                            c.client1.key + "' chainuser chain-pw 2>&1", true);
    if (out.find("FAULT setContext setContext is not available in this build") != std::string::npos)
        GTEST_SKIP() << "setContext is not built yet:\n" << out;
    EXPECT_NE(std::string::npos, out.find("RESULT setContext ")) << out;
    EXPECT_EQ(std::string::npos, out.find("RESULT setContext -")) << out;
    EXPECT_NE(std::string::npos, out.find("COOKIE VASASESSIONID")) << out;
    EXPECT_TRUE(gw.wait_output("client has a trusted certificate"));
}

}  // namespace
}  // namespace gwtest
