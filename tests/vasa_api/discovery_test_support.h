// The simulated array of the discovery tests: two nodes, four FC and two iSCSI ports, two hosts
// through one FC port (esxa and esxb on 0:0:1), an iSCSI host whose name is lower case (esxi), a
// host no session below names (other), and exports to each; sessions of chosen initiators.
#ifndef VP_TESTS_DISCOVERY_TEST_SUPPORT_H
#define VP_TESTS_DISCOVERY_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "host_initiator.h"
#include "qor_storage_info.h"
#include "vasa_session_manager.h"
#include "vasa_session_helper.h"
#include "vvol_test_support.h"

#define DISCOVERY_SEED                                                                                  \
    "system name=discarray id=4949 sernum=1604949 wwn=2FF70002AC01355B\n"                              \
    "node pos=0 hname=discnode0\n"                                                                       \
    "node pos=1 hname=discnode1\n"                                                                       \
    "version name=OS internal_version=4.9.0.1\n"                                                         \
    "version name={System Manager} internal_version=4.9.1.49\n"                                        \
    "user name=u1 password=pw1 domain=all priv=super\n"                                                \
    "ports nodes=2 fc=2 iscsi=1\n"                                                                       \
    "host name=esxa id=1 fc={10000000C9AA0001 0:0:1} fc={10000000C9AA0002 1:0:1}\n"                   \
    "host name=esxb id=2 fc={10000000C9BB0001 0:0:1}\n"                                                \
    "host name=esxi id=3 iscsi={iqn.1998-01.test:esxi 1:2:1 10.0.0.13}\n"                               \
    "host name=other id=4 fc={10000000C9CC0001 0:0:2}\n"                                               \
    "vv name=va id=10 wwn=60002AC0000000000000000A00004949\n"                                          \
    "vv name=vb id=11 wwn=60002AC0000000000000000B00004949\n"                                          \
    "vv name=vi id=12 wwn=60002AC0000000000000000C00004949\n"                                          \
    "vv name=vo id=13 wwn=60002AC0000000000000000D00004949\n"                                          \
    "vv name=vs id=14 wwn=60002AC0000000000000000E00004949\n"                                          \
    "vlun vv=va lun=1 host=esxa\n"                                                                       \
    "vlun vv=vb lun=2 host=esxb\n"                                                                       \
    "vlun vv=vi lun=3 host=esxi\n"                                                                       \
    "vlun vv=vo lun=4 host=other\n"                                                                      \
    "vlun vv=vs lun=5 host=esxa sublun=yes\n"

namespace discovery {

const char kArrayUid[] = "4949:array:4949";
const char kNode0[] = "4949:node:1discnode0";
const char kNode1[] = "4949:node:2discnode1";

// esxa's two FC initiators, as a client writes them (lower case).
inline std::vector<Vasa_HostInitiatorInfo> esxa() {
    return {initiator("10000000c9aa0001"), initiator("10000000c9aa0002")};
}
// Every host's initiators, the iSCSI one in another case than the array keeps it.
inline std::vector<Vasa_HostInitiatorInfo> every_host() {
    std::vector<Vasa_HostInitiatorInfo> all = esxa();
    all.push_back(initiator("10000000C9BB0001"));
    all.push_back(initiator("", "", "IQN.1998-01.TEST:ESXI"));
    all.push_back(initiator("10000000c9cc0001"));
    return all;
}

// A session of u1 on the discovery array, opened per initiator list; the array id cached.
class DiscoveryTest : public VvolSessionTest {
protected:
    explicit DiscoveryTest(std::string seed = DISCOVERY_SEED) : VvolSessionTest(std::move(seed)) {}
    void SetUp() override {
        VvolSessionTest::SetUp();
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(QorStorageInfo::init(cred(), error)) << error;
        h.sim.clearLog();
    }
    // A new ESX host session naming `initiators` (each session its own host GUID).
    Vasa_HttpCookies session(const std::vector<Vasa_HostInitiatorInfo> &initiators) {
        Vasa_UsageContext usage;
        usage.vcGuid = "6f1c2a1e-0000-4000-8000-000000004949";
        usage.hostGuid = "0c9e7d44-1111-4111-9111-00000000" + std::to_string(1000 + next_++);
        usage.hostInitiator = initiators;
        Vasa_HttpCookies c;
        c.sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
        EXPECT_FALSE(c.sessionId.empty());
        return c;
    }

private:
    int next_ = 0;
};

}  // namespace discovery

#endif
