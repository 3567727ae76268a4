// Event texts and alerts of the simulated array, read over TLS by the command client, into
// EventXml records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_array_test.h"
#include "vasa_system_status/qor_event_util.h"

namespace {

// A malformed element among good ones: the array logs it at its own position like any other.
const char kRawNoSev[] =
    "<Event><Node>1</Node><Seq>2</Seq><Time>1765879200</Time><Class>evt_class_notify</Class>"
    "<Type>evt_notify</Type><EventString>no severity</EventString></Event>";

std::string raw_seed() {
    return std::string("user name=u1 password=pw1 domain=all priv=super\n"
                       "event node=0 class=evt_class_notify type=evt_notify data={before} time=1765879000\n"
                       "event node=1 class=evt_class_notify type=evt_notify sev=4 data={A & B <first>}"
                       " time=1765879100 comp={comp_sw_vv 12 vol&1}\n"
                       "event node=1 class=evt_class_notify type=evt_notify data={no severity} time=1765879200 raw={") +
           kRawNoSev +
           "}\n"
           "event node=0 class=evt_class_config_add type=evt_new_obj sev=6 data={Created cpg cpg1}"
           " time=1765879300 comp={comp_sw_cp 3 cpg1}\n";
}

class RawEventTest : public SimArrayTest {
protected:
    RawEventTest() : SimArrayTest(raw_seed()) {}
};

TEST_F(RawEventTest, MalformedEventBetweenTwoGoodOnes) {
    std::vector<QorLogWaitType> logs;
    std::string error;
    ASSERT_EQ(qortcl_getlog_wait(cred(), "1", "all", "xml", "1.0.1765879000", logs, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(lastCommand(), "{getlog_wait -max_wait 1 -filter_type all -format xml -last_event 1.0.1765879000}\n");
    ASSERT_EQ(logs.size(), 1u);
    // The position lies past the third event, the malformed one counted like the others.
    EXPECT_EQ(logs[0].lastid.seq, "2");
    EXPECT_EQ(logs[0].lastid.nodeid, "0");
    EXPECT_EQ(logs[0].lastid.time, "1765879300");
    ASSERT_EQ(logs[0].evlist.size(), 3u);
    EXPECT_EQ(logs[0].evlist[1], kRawNoSev);

    EventXml first, middle, third;
    ASSERT_TRUE(parseEventXml(logs[0].evlist[0], first)) << logs[0].evlist[0];
    EXPECT_FALSE(parseEventXml(logs[0].evlist[1], middle));
    ASSERT_TRUE(parseEventXml(logs[0].evlist[2], third)) << logs[0].evlist[2];

    // The array escapes "&", "<" and ">"; the record holds the text the array was given.
    EXPECT_NE(logs[0].evlist[0].find("A &amp; B &lt;first&gt;"), std::string::npos) << logs[0].evlist[0];
    EXPECT_EQ(first.eventString, "A & B <first>");
    EXPECT_EQ(first.node, "1");
    EXPECT_EQ(first.seq, "1");
    EXPECT_EQ(first.sev, "4");
    EXPECT_EQ(first.time, "1765879100");
    EXPECT_EQ(first.classs, "evt_class_notify");
    EXPECT_EQ(first.type, "evt_notify");
    EXPECT_EQ(first.primaryComp.compType, "comp_sw_vv");
    EXPECT_EQ(first.primaryComp.compId, "12");
    EXPECT_EQ(first.primaryComp.compName, "vol&1");

    EXPECT_EQ(middle.node, "1");
    EXPECT_EQ(middle.seq, "2");
    EXPECT_EQ(middle.sev, "");
    EXPECT_EQ(middle.eventString, "");

    EXPECT_EQ(third.node, "0");
    EXPECT_EQ(third.seq, "2");
    EXPECT_EQ(third.sev, "6");
    EXPECT_EQ(third.classs, "evt_class_config_add");
    EXPECT_EQ(third.type, "evt_new_obj");
    EXPECT_EQ(third.primaryComp.compType, "comp_sw_cp");
    EXPECT_EQ(third.primaryComp.compName, "cpg1");
    EXPECT_EQ(third.eventString, "Created cpg cpg1");

    // From that position nothing is left, and the position is no stale one.
    ASSERT_EQ(qortcl_getlog_wait(cred(), "0", "all", "xml", "2.0.1765879300", logs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].evlist.empty());
    EXPECT_EQ(logs[0].lastid.seq, "2");
    EXPECT_EQ(logs[0].lastid.nodeid, "0");

    // The event log's own listing shows the event as the array logged it.
    std::vector<QorEventLogTopType> pages;
    ASSERT_EQ(qortcl_getevent(cred(), "-node 1", pages, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].evlist.size(), 2u);
    EXPECT_EQ(pages[0].evlist[1].data, "no severity");
    EXPECT_EQ(pages[0].evlist[1].seq, "2");
}

// One alert per component type, each named by its text: the array gives each its number, and
// the provider reads the number back into the same text. Then a type the array does not know,
// and a number that is no type.
std::string every_type_seed() {
    std::string seed = "user name=u1 password=pw1 domain=all priv=super\neventlog alertpage=40\n";
    int code = 0x00270001;
    for (int v = 0; v <= 257; ++v) {
        std::string text;
        if (!getCompTypeString(v, text)) continue;
        seed += "alert node=0 keycode=" + std::to_string(code++) + " data={type " + std::to_string(v) + "} comp={" +
                text + " " + std::to_string(v) + " c" + std::to_string(v) + "}\n";
    }
    seed += "alert node=0 keycode=1 data={unknown type} comp={comp_sw_nosuch 1 c1}\n";
    seed += "alert node=0 keycode=2 data={type 90} comp={comp_sw_vv:90 2 c2}\n";
    return seed;
}

class EveryCompTypeTest : public SimArrayTest {
protected:
    EveryCompTypeTest() : SimArrayTest(every_type_seed()) {}
};

TEST_F(EveryCompTypeTest, AlertOfEveryTypeReachesTheProviderTyped) {
    std::vector<QorAlertType> alerts;
    std::string error;
    ASSERT_EQ(qortcl_getalert_pages(cred(), alerts, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(alerts.size(), 94u);
    std::vector<int> values;
    for (int v = 0; v <= 89; ++v) values.push_back(v);
    values.push_back(256);
    values.push_back(257);
    for (size_t i = 0; i < values.size(); ++i) {
        const QorAlertType &a = alerts[i];
        ASSERT_EQ(a.evt.size(), 1u);
        ASSERT_EQ(a.evt[0].comps.size(), 1u);
        EXPECT_EQ(a.evt[0].comps[0].typeInt, std::to_string(values[i])) << a.evt[0].data;
        EventXml e;
        ASSERT_TRUE(QorAlert2EventXml(a, e));
        std::string text;
        ASSERT_TRUE(getCompTypeString(values[i], text));
        EXPECT_EQ(e.primaryComp.compType, text);
        EXPECT_EQ(e.primaryComp.compId, std::to_string(values[i]));
        EXPECT_EQ(e.primaryComp.compName, "c" + std::to_string(values[i]));
        QorEventLog_CompsType comp;
        EXPECT_TRUE(getComponentInfoByType(e, values[i], comp)) << text;
    }
    EventXml unknown, ninety;
    ASSERT_TRUE(QorAlert2EventXml(alerts[92], unknown));
    EXPECT_EQ(alerts[92].evt[0].comps[0].typeInt, "0");
    EXPECT_EQ(unknown.primaryComp.compType, "comp_undefined");
    EXPECT_EQ(unknown.messageCode, "1");
    ASSERT_TRUE(QorAlert2EventXml(alerts[93], ninety));
    EXPECT_EQ(alerts[93].evt[0].comps[0].typeInt, "90");
    EXPECT_EQ(ninety.primaryComp.compType, "");
    EXPECT_EQ(ninety.primaryComp.compId, "2");
    EXPECT_EQ(ninety.eventString, "type 90");
}

}  // namespace
