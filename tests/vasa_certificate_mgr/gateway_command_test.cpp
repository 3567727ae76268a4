// The gateway command file, writer's side, against a stand-in for the gateway's reader thread.
#include "cert_fixture.h"
#include "vasa_certificate_manager.h"
#include "vasa_config.h"
#include "vasa_gw_command.h"
#include "vasa_timing.h"

using namespace vptest;

namespace {

int count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(ManagerTest, TheCommandFileHoldsExactlyTheWordUntilTheGatewayTakesIt) {
    struct Case {
        VasaCertificateManager::GW_COMMAND cmd;
        const char *word;
    };
    const Case cases[] = {
        {VasaCertificateManager::GW_REFRESH_CA, "REFRESH_CA"},
        {VasaCertificateManager::GW_REFRESH_CLIENT, "REFRESH_CLIENT"},
        {VasaCertificateManager::GW_REFRESH_PROVIDER_CERT, "REFRESH_PROVIDER_CERT"},
        {VasaCertificateManager::GW_SHUTDOWN, "SHUTDOWN"},
        {static_cast<VasaCertificateManager::GW_COMMAND>(7), "REFRESH_CA"},
    };
    std::vector<std::string> expected;
    {
        vp_set_interval_ms(VP_IV_GW_COMMAND_WAIT, 100);
        GatewayStandIn gateway(file, 0);
        for (const Case &k : cases) {
            Vasa_VASAFault fault;
            EXPECT_TRUE(cm->send_command(k.cmd, fault)) << k.word;
            EXPECT_FALSE(exists(file));
            expected.push_back(k.word);
        }
        EXPECT_EQ(gateway.words(), expected);
        EXPECT_EQ(gateway.emptyReads(), 0);
    }
    // A gateway that takes a second: the provider waits for it.
    vp_reset_intervals();
    GatewayStandIn slow(file, 1000);
    Vasa_VASAFault fault;
    std::string out = logged([&] { EXPECT_TRUE(cm->send_command(VasaCertificateManager::GW_REFRESH_CA, fault)); });
    EXPECT_GE(count(out, "send_command, SLEEPING for 1 second"), 1);
    EXPECT_NE(out.find("[VasaCertificateManager::send_command] Leaving send_command"), std::string::npos);
    EXPECT_EQ(slow.words(), std::vector<std::string>{"REFRESH_CA"});
}

// The gateway's outcome beside the command file decides the result once the file is gone.
TEST_F(ManagerTest, AFailedOutcomeFromTheGatewayIsAStorageFault) {
    vp_set_interval_ms(VP_IV_GW_COMMAND_WAIT, 200);
    const std::string outcome = command_outcome_path(file);
    struct Case {
        const char *line;  // what the gateway leaves for the word ("%s"); "" none
        bool ok;
        const char *detail;
    };
    const Case cases[] = {
        {"OK %s", true, ""},
        {"IGNORED %s", true, ""},
        {"", true, ""},
        {"FAILED %s: the new trust store or revocation list could not be loaded", false,
         " : Failed to execute VP command: the new trust store or revocation list could not be loaded"},
        // Lines that are not this command's outcome are not read as a failure.
        {"FAILED %sxyz: other", true, ""},
        {"FAILED SHUTDOWN: other", true, ""},
        {"garbage", true, ""},
    };
    for (const Case &k : cases) {
        GatewayStandIn gateway(file, 0, [&](const std::string &word) {
            std::string line = k.line;
            size_t at = line.find("%s");
            if (at != std::string::npos) line.replace(at, 2, word);
            return line;
        });
        Vasa_VASAFault fault;
        std::string out =
            logged([&] { EXPECT_EQ(k.ok, cm->send_command(VasaCertificateManager::GW_REFRESH_CA, fault)) << k.line; });
        if (!k.ok) {
            EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
            EXPECT_EQ(fault.getMessage(), std::string("Error has occurred. Details: Storage fault") + k.detail);
            EXPECT_NE(out.find("tlsrelay failed to execute command REFRESH_CA"), std::string::npos);
        }
        EXPECT_FALSE(exists(outcome)) << k.line;
    }

    // An outcome left from an earlier exchange is not this command's.
    spit(outcome, "FAILED REFRESH_PROVIDER_CERT: earlier\n");
    GatewayStandIn silent(file, 0);
    Vasa_VASAFault fault;
    EXPECT_TRUE(cm->send_command(VasaCertificateManager::GW_REFRESH_PROVIDER_CERT, fault));
    EXPECT_FALSE(exists(outcome));
}

TEST_F(ManagerTest, AGatewayThatNeverTakesTheCommandFailsAfterTwentyLooks) {
    vp_set_interval_ms(VP_IV_GW_COMMAND_WAIT, 20);
    vp_set_interval_ms(VP_IV_GW_COMMAND_PENDING, 1);
    Vasa_VASAFault fault;
    std::string out =
        logged([&] { EXPECT_FALSE(cm->send_command(VasaCertificateManager::GW_REFRESH_CLIENT, fault)); });
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(fault.getMessage(), "Error has occurred. Details: Storage fault : Failed to execute VP command, taking too long");
    EXPECT_EQ(count(out, "send_command, SLEEPING for 1 second"), 20);
    EXPECT_NE(out.find("Taking too long to execute command, returning failure"), std::string::npos);
    // The command stays for the gateway to take later.
    EXPECT_EQ(slurp(file), "REFRESH_CLIENT");

    // The next command first waits for it; never taken, it is given up after 20 waits.
    Vasa_VASAFault pending;
    out = logged([&] { EXPECT_FALSE(cm->send_command(VasaCertificateManager::GW_REFRESH_CA, pending)); });
    EXPECT_EQ(count(out, "Waiting for tlsrelay to pick up command"), 20);
    EXPECT_EQ(pending.getMessage(), "Error has occurred. Details: Storage fault : Previous VP command still pending");
    EXPECT_EQ(slurp(file), "REFRESH_CLIENT");

    // Once the gateway takes the earlier one, the next is written.
    vp_set_interval_ms(VP_IV_GW_COMMAND_PENDING, 10);
    vp_set_interval_ms(VP_IV_GW_COMMAND_WAIT, 100);
    GatewayStandIn gateway(file, 0);
    Vasa_VASAFault later;
    EXPECT_TRUE(cm->send_command(VasaCertificateManager::GW_REFRESH_CA, later));
    EXPECT_EQ(gateway.words(), (std::vector<std::string>{"REFRESH_CLIENT", "REFRESH_CA"}));
}

TEST_F(ManagerTest, ACommandFileThatCannotBeWrittenIsAStorageFault) {
    spit(root->dir + "/not-a-folder", "");
    spit(root->dir + "/etc/zizuru/vasa.conf",
         "sslgw.server.vp.command.filename = " + root->dir + "/not-a-folder/vp_command.txt\n");
    destroy_stores();
    VasaConfig::destroyInstance();
    VasaConfig::getInstance();
    Vasa_VASAFault fault;
    std::string out = logged(
        [&] { EXPECT_FALSE(VasaCertificateManager::getInstance()->send_command(VasaCertificateManager::GW_REFRESH_CA, fault)); });
    EXPECT_NE(out.find("Unable to open VP command file " + root->dir + "/not-a-folder/vp_command.txt"),
              std::string::npos);
    EXPECT_EQ(fault.getMessage(), "Error has occurred. Details: Storage fault : Unable to open VP command file");
}

// The gateway reads whenever it finds the file: it must never find it empty or cut.
TEST_F(ManagerTest, AReaderRacingTheWriterNeverFindsTheFileEmpty) {
    vp_set_interval_ms(VP_IV_GW_COMMAND_WAIT, 40);
    vp_set_interval_ms(VP_IV_GW_COMMAND_PENDING, 1);
    GatewayStandIn gateway(file, 0);
    const int rounds = 1000;
    for (int i = 0; i < rounds; ++i) {
        Vasa_VASAFault fault;
        // A round the gateway was too slow for leaves its file; the next round takes it up.
        while (!cm->send_command(i % 2 ? VasaCertificateManager::GW_REFRESH_PROVIDER_CERT
                                       : VasaCertificateManager::GW_REFRESH_CA,
                                 fault)) {
        }
    }
    EXPECT_EQ(gateway.emptyReads(), 0);
    std::vector<std::string> words = gateway.words();
    EXPECT_GE(words.size(), static_cast<size_t>(rounds));
    for (const std::string &w : words) EXPECT_TRUE(w == "REFRESH_CA" || w == "REFRESH_PROVIDER_CERT") << w;
}

}  // namespace
