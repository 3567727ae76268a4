// getAlarms through zeep, built from the project's vasaService.wsdl, against the engine host
// running the provider's library on the simulated array (plain HTTP, client certificates
// unchecked), in SOAP 1.1 and 1.2: the client polls while the test raises an alert on node 1 and
// fixes it. Every response and fault body validates against vasa.xsd.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim_event.h"
#include "zeep_host.h"
#include "zeep_output.h"

namespace {

const char kSeed[] =
    "system name=alarray id=5959 sernum=1605959 wwn=2FF70002AC015959\n"
    "node pos=0 hname=n0\nnode pos=1 hname=n1\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "ports nodes=2 fc=1 iscsi=0\n"
    "host name=esxa id=1 fc={10000000C9AA0001 0:0:1}\n"
    "event class=evt_class_notify type=evt_notify data=start\n";

using zeepout::lines;

size_t pages(const SimHarness &h) {
    size_t n = 0;
    for (const std::string &c : h.commands()) n += c.rfind("{getalert ", 0) == 0;
    return n;
}

// Waits until the array has served more than `count` alert pages.
void read_past(const SimHarness &h, size_t count) {
    for (int i = 0; i < 30000 && pages(h) <= count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ZeepAlarms, AnAlertGoesRedThenGreenInBothSoapVersions) {
    ZeepHost zh;
    ASSERT_EQ(zh.start(kSeed), "");
    SimHarness &h = zh.h;
    for (int version : {11, 12}) {
        SCOPED_TRACE("SOAP " + std::to_string(version));
        std::string out;
        const size_t before = pages(h);
        std::thread client([&] { out = zh.run(ZEEP_ALARMS, version, "10000000c9aa0001"); });
        read_past(h, before);
        SimAlert alert;
        alert.node = "1";
        alert.keycode = "1703938";
        SimEvent raising;
        raising.cls = "Alert";
        raising.data = "Node 1 power supply degraded";
        raising.comps.push_back({"comp_hw_node", "", "1", "node1", "", "", "", ""});
        const long id = sim_raise_alert(h.sim, alert, raising);
        // Fixed once a pass after the raise has read the list.
        const size_t raised = pages(h);
        read_past(h, raised + 1);
        SimEvent fixing;
        fixing.data = "Node 1 power supply normal";
        ASSERT_TRUE(sim_fix_alert(h.sim, id, fixing));
        client.join();
        ASSERT_TRUE(sim_remove_alert(h.sim, id));

        const std::vector<std::string> alarms = lines(out, "ALARM");
        const std::string processor = " StorageProcessor Object BrisenAlert1a0002 5959:node:2n1 BrisenAlertMsg";
        ASSERT_EQ(alarms.size(), 2u) << out;
        EXPECT_EQ(alarms[0], "0 Red" + processor) << out;
        EXPECT_EQ(alarms[1], "1 Green" + processor) << out;
        const std::vector<std::string> wrong = lines(out, "CALL wrong getAlarms");
        ASSERT_EQ(wrong.size(), 1u) << out;
        EXPECT_EQ(wrong[0].rfind("FAULT LostAlarm", 0), 0u) << wrong[0];
        EXPECT_EQ(lines(out, "AGAIN"), std::vector<std::string>{"1"}) << out;
        EXPECT_EQ(lines(out, "BATCH"), std::vector<std::string>{"1"}) << out;
    }
    EXPECT_EQ(zh.invalid_bodies(), "");
}

}  // namespace
