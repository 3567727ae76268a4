// The provider's send_command against the running gateway: what the gateway did with the command
// is what the provider reports.
#include <gtest/gtest.h>

#include "gw_fixture.h"
#include "installer_stub.h"
#include "vasa_certificate_manager.h"
#include "vasa_config.h"
#include "vasa_paths.h"

namespace gwtest {
namespace {

class ProviderCommands : public GwTest {
protected:
    void SetUp() override {
        GwTest::SetUp();
        if (HasFatalFailure()) return;
        opts.intervals = "gateway.command.poll=100";
        start();
        ASSERT_GT(gw->port(), 0) << gw->output();
        // The provider in this process, over the gateway's files and configuration.
        vp_set_path_root(root.dir);
        VasaConfig::getInstance();
        cm = VasaCertificateManager::getInstance();
        ASSERT_TRUE(cm);
    }
    void TearDown() override {
        VasaCertificateManager::destroyInstance();
        VasaConfig::destroyInstance();
        vp_set_path_root("");
        GwTest::TearDown();
    }
    bool trusted_client1() {
        const Certs &c = Certs::get();
        Client::Options o;
        o.cert = c.client1.cert;
        o.key = c.client1.key;
        size_t index = engine.received().size();
        Client client(gw->port(), o);
        if (!client.connected()) return false;
        client.send(post("/vasa", "<x/>"));
        client.read_response();
        engine.wait_received([&](const std::string &) { return engine.received().size() > index; });
        return engine_cookie_line(engine.connection(index)).find("vpClientAuthenticated=True") == 0;
    }
    VasaCertificateManager *cm = nullptr;
};

TEST_F(ProviderCommands, ARefreshTheGatewayCouldNotCarryOutIsAStorageFault) {
    Vasa_VASAFault fault;
    EXPECT_TRUE(cm->send_command(VasaCertificateManager::GW_REFRESH_CA, fault));
    EXPECT_EQ(3u, installer_calls(root.installer_log()).size());  // the start-up's, then the refresh's two

    // A trust store the gateway cannot load: the old trust stays, and the provider hears of it.
    spit(root.ssl("CA_root_truststore.pem"),
         "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
    Vasa_VASAFault failed;
    EXPECT_FALSE(cm->send_command(VasaCertificateManager::GW_REFRESH_CA, failed));
    EXPECT_EQ(STORAGE_FAULT, failed.getFaultId());
    EXPECT_EQ("Error has occurred. Details: Storage fault : Failed to execute VP command: the new trust store or "
              "revocation list could not be loaded",
              failed.getMessage());
    EXPECT_TRUE(trusted_client1());
    EXPECT_EQ(3u, installer_calls(root.installer_log()).size());

    // A word the gateway has nothing to do for is done once the file is gone.
    Vasa_VASAFault client;
    EXPECT_TRUE(cm->send_command(VasaCertificateManager::GW_REFRESH_CLIENT, client));
    EXPECT_TRUE(gw->wait_output("Unknown tlsrelay command specified: REFRESH_CLIENT"));
}

}  // namespace
}  // namespace gwtest
