// getEvents through zeep, built from the project's vasaService.wsdl, against the engine host
// running the provider's library on the simulated array (plain HTTP, client certificates
// unchecked), in SOAP 1.1 and 1.2: the client polls while the test adds a CPG and changes the
// licence. Every response and fault body validates against vasa.xsd.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_change.h"
#include "zeep_host.h"
#include "zeep_output.h"

namespace {

const char kSeed[] =
    "system name=evtarray id=5858 sernum=1605858 wwn=2FF70002AC015858\n"
    "node pos=0 hname=n0\nnode pos=1 hname=n1\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "ports nodes=2 fc=1 iscsi=0\n"
    "host name=esxa id=1 fc={10000000C9AA0001 0:0:1}\n"
    "cpg name=c1 id=1 uuid=5e1f0000-0000-4000-8000-000000005801\n"
    "event class=evt_class_notify type=evt_notify data=start\n";

using zeepout::lines;

int waits(const SimHarness &h) {
    int n = 0;
    for (const std::string &c : h.commands()) n += c.rfind("{getlog_wait ", 0) == 0;
    return n;
}

TEST(ZeepEvents, PollingWhileTheArrayChangesInBothSoapVersions) {
    ZeepHost zh;
    ASSERT_EQ(zh.start(kSeed), "");
    SimHarness &h = zh.h;
    for (int version : {11, 12}) {
        SCOPED_TRACE("SOAP " + std::to_string(version));
        const int before = waits(h);
        std::string out;
        std::thread client([&] {
            out = zh.run(ZEEP_EVENTS, version, "10000000c9aa0001");
        });
        // Each change once the client waits on the array, so that each comes in a batch of its own.
        auto waiting = [&h](int count) {
            for (int i = 0; i < 30000 && waits(h) < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        std::string e1, e2;
        waiting(before + 1);
        EXPECT_TRUE(sim_apply_change(h.sim, "cpg.create name=z" + std::to_string(version), e1)) << e1;
        waiting(before + 2);
        EXPECT_TRUE(sim_apply_change(h.sim, "license.change", e2)) << e2;
        client.join();

        const std::vector<std::string> events = lines(out, "EVENT");
        ASSERT_FALSE(events.empty()) << out;
        std::set<std::string> ids;
        std::vector<std::string> licence, cpg;
        for (const std::string &e : events) {
            const std::string id = e.substr(0, e.find(' '));
            EXPECT_TRUE(ids.insert(id).second) << "twice: " << e;
            if (e.find("BrisenEvent10000008") != std::string::npos) licence.push_back(e);
            if (e.find("BrisenEvent10000010") != std::string::npos) cpg.push_back(e);
        }
        ASSERT_EQ(licence.size(), 1u) << out;
        EXPECT_NE(licence[0].find(" System StorageArray Update BrisenEvent10000008 5858:array:5858 -"),
                  std::string::npos)
            << licence[0];
        ASSERT_FALSE(cpg.empty()) << out;
        EXPECT_NE(cpg[0].find(" Policy StorageCapability New BrisenEvent10000010 "), std::string::npos) << cpg[0];
        for (const std::string &e : cpg) EXPECT_NE(e.find(" BrisenEventMsg"), std::string::npos) << e;
        const std::vector<std::string> wrong = lines(out, "CALL wrong getEvents");
        ASSERT_EQ(wrong.size(), 1u) << out;
        EXPECT_EQ(wrong[0].rfind("FAULT LostEvent", 0), 0u) << wrong[0];
        EXPECT_EQ(lines(out, "AGAIN"), lines(out, "BATCH")) << out;
        EXPECT_EQ(lines(out, "AGAIN"), std::vector<std::string>{licence[0].substr(0, licence[0].find(' '))}) << out;
    }
    EXPECT_EQ(zh.invalid_bodies(), "");
}

}  // namespace
