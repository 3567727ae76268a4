// getAlarms on the simulated array: the alerts it holds as alarms numbered per session, queued
// past 100, reported once per alert record and object whatever the list's order, the alarm map's
// codes, the list's pages, and alerts the pass cannot use.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "get_alarms_test_support.h"
#include "vasa_system_status/qor_event_util.h"

namespace {

using namespace get_alarms;

TEST_F(GetAlarmsTest, FirstAlarmIsZeroAndBadIdsAreRefused) {
    Vasa_HttpCookies c = session();
    raise(0x001a0002, "node", "Node 1 power supply degraded");
    AlarmCall r = alarms(c, -5);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.fault.getFaultId(), INVALID_ARGUMENT);
    EXPECT_EQ(r.fault.getMessageId(), "E0003");
    r = alarms(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    ASSERT_EQ(r.ids(), range(0, 0));
    const Vasa_StorageAlarm &a = r.alarms[0];
    EXPECT_EQ(a.messageId, "BrisenAlert1a0002");
    EXPECT_EQ(a.status, RED);
    EXPECT_EQ(a.alarmType, ALARM_OBJECT);
    EXPECT_EQ(a.objType, STORAGE_PROCESSOR);
    EXPECT_EQ(a.objectId, kNode1);
    EXPECT_TRUE(a.arrayId.empty());
    EXPECT_TRUE(a.containerId.empty());
    EXPECT_GT(a.alarmTimeStampSec, 0);
    EXPECT_EQ(a.parameterList.at("BrisenAlertMsg"),
              std::string("{StorageProcessor:") + kNode1 + "}-Node 1 power supply degraded\n");
    EXPECT_TRUE(alarms(c, 0).alarms.empty());
}

// With ids 10 to 14 queued and 9 handed out last.
TEST_F(GetAlarmsTest, QueuedAlarmsGoOutWithoutAskingTheArray) {
    Vasa_HttpCookies c = session();
    with_profile(c, [](VasaSessionProfile &p) {
        p.lastAlarm.vasaAlarm.alarmId = 9;
        for (int64_t id = 10; id <= 14; ++id) {
            QorVasaStorageAlarm q;
            q.vasaAlarm.alarmId = id;
            q.vasaAlarm.messageId = "queued" + std::to_string(id);
            p.alarmQueue.push_back(q);
        }
    });
    raise(0x001a0002, "node");
    EXPECT_EQ(alarms(c, 15).fault.getFaultId(), INVALID_ARGUMENT);
    AlarmCall r = alarms(c, 12);
    EXPECT_EQ(r.fault.getFaultId(), LOST_ALARM);
    EXPECT_EQ(r.fault.getMessageId(), "E0003");
    r = alarms(c, 9);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(10, 14));
    EXPECT_EQ(getalerts(), 0);
    with_profile(c, [](VasaSessionProfile &p) {
        EXPECT_EQ(p.lastAlarm.vasaAlarm.alarmId, 14);
        EXPECT_EQ(p.lastAlarm.vasaAlarm.messageId, "queued14");
    });
    // -1 goes on from the queue just as well, then reads the array.
    with_profile(c, [](VasaSessionProfile &p) {
        QorVasaStorageAlarm q;
        q.vasaAlarm.alarmId = 15;
        p.alarmQueue.push_back(q);
    });
    EXPECT_EQ(alarms(c, -1).ids(), range(15, 15));
    EXPECT_EQ(getalerts(), 0);
    r = alarms(c, -1);
    EXPECT_EQ(r.ids(), range(16, 16));
    EXPECT_EQ(getalerts(), 1);
}

TEST_F(GetAlarmsTest, PastOneHundredTheRestIsQueuedAndTheRetryGetsTheSameBatch) {
    Vasa_HttpCookies c = session();
    for (int i = 0; i < 120; ++i) raise(0x00270001, "lun", "space " + std::to_string(i));
    h.sim.clearLog();
    AlarmCall r = alarms(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(0, 99));
    with_profile(c, [](VasaSessionProfile &p) {
        EXPECT_EQ(p.alarmQueue.size(), 20u);
        EXPECT_EQ(p.lastAlarm.vasaAlarm.alarmId, 99);
    });
    h.sim.clearLog();
    AlarmCall next = alarms(c, 99);
    ASSERT_TRUE(next.ok) << next.fault.getMessage();
    EXPECT_EQ(next.ids(), range(100, 119));
    EXPECT_EQ(next.alarms[0].parameterList.at("BrisenAlertMsg"),
              std::string("{StorageLun:") + kLun1 + "}-space 100\n");
    EXPECT_EQ(getalerts(), 0);
    // The reply was lost: the same batch again, then on from it.
    AlarmCall retry = alarms(c, 99);
    ASSERT_TRUE(retry.ok) << retry.fault.getMessage();
    EXPECT_EQ(retry.texts(), next.texts());
    EXPECT_EQ(retry.ids(), range(100, 119));
    EXPECT_EQ(alarms(c, 98).fault.getFaultId(), LOST_ALARM);
    r = alarms(c, 119);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.alarms.empty());
}

// The reported set: each alert's record and object once, wherever it stands in the list.
TEST_F(GetAlarmsTest, EachAlertRecordIsReportedOnce) {
    Vasa_HttpCookies c = session();
    const long a = raise(0x00270001, "lun", "A");
    const long b = raise(0x001a0002, "node", "B");
    ASSERT_EQ(alarms(c, -1).ids(), range(0, 1));
    raise(0x0027000e, "", "C");
    AlarmCall r = alarms(c, 1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.texts(), std::vector<std::string>{std::string("BrisenAlert27000e 3 ") + kArrayUid});
    int64_t last = 2;

    ASSERT_TRUE(sim_remove_alert(h.sim, b));
    EXPECT_TRUE(alarms(c, last).alarms.empty());
    ASSERT_TRUE(sim_move_alert(h.sim, a, 5));
    EXPECT_TRUE(alarms(c, last).alarms.empty());

    // An alarm of the event pass handed out changes nothing.
    change("node.down pos=1");
    change("node.up pos=1");
    ASSERT_TRUE(call(c, -1).ok);
    r = alarms(c, last);
    ASSERT_EQ(r.ids(), range(3, 3));
    EXPECT_EQ(r.alarms[0].messageId, "0x1000000b");
    last = 3;
    EXPECT_TRUE(alarms(c, last).alarms.empty());

    // A fixed after C: its green alarm, once.
    fix(a, "A is over");
    r = alarms(c, last);
    ASSERT_EQ(r.ids(), range(4, 4));
    EXPECT_EQ(r.alarms[0].status, GREEN);
    EXPECT_EQ(r.alarms[0].objectId, kLun1);
    EXPECT_EQ(r.alarms[0].parameterList.at("BrisenAlertMsg"), std::string("{StorageLun:") + kLun1 + "}-A is over\n");
    EXPECT_TRUE(alarms(c, 4).alarms.empty());
}

// A CPG's snapshot space alert: no alarm of its own, one per snapshot LUN of the CPG, each once.
TEST_F(GetAlarmsTest, CpgSpaceAlertGivesItsLunAlarmsOnce) {
    Vasa_HttpCookies c = session();
    snapshot_luns_of_c1(c);
    raise(0x00270002, "cpg", "Snapshot space has reached allocation limit");
    AlarmCall r = alarms(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"BrisenAlert270002 1 5757:vv:60002AC0000000000000000100005757",
                                                   "BrisenAlert270002 1 5757:vv:60002AC0000000000000000200005757"}));
    EXPECT_EQ(r.ids(), range(0, 1));
    for (const Vasa_StorageAlarm &a : r.alarms) EXPECT_EQ(a.objType, STORAGE_LUN);
    EXPECT_TRUE(alarms(c, 1).alarms.empty());
    EXPECT_TRUE(alarms(c, 1).alarms.empty());
}

// Every array code of the alarm map, one alert each with the component its entity needs.
TEST_F(GetAlarmsTest, EveryArrayCodeOfTheMap) {
    Vasa_HttpCookies c = session();
    std::map<std::string, AlarmMsg> expected;  // by message id
    std::set<int64_t> codes;
    for (size_t i = 0; i < ALARM_MAP_ROWS; ++i) {
        const int64_t code = ALARM_MAP[i][0];
        if (code >= 0x10000000 || !codes.insert(code).second) continue;
        std::vector<AlarmMsg> rows;
        ASSERT_TRUE(getAlarmMessage(code, rows));
        const AlarmMsg *alarm = nullptr;
        for (const AlarmMsg &m : rows)
            if (!alarm && m.action == ALARM) alarm = &m;
        ASSERT_NE(alarm, nullptr) << std::hex << code;
        const char *kind = alarm->entityType == ENTITY_STORAGE_PROCESSOR ? "node"
                           : alarm->entityType == ENTITY_STORAGE_PORT    ? "port"
                           : alarm->entityType == ENTITY_STORAGE_LUN     ? "lun"
                                                                          : "";
        raise(code, kind, "code " + std::to_string(code));
        char hex[16];
        std::snprintf(hex, sizeof hex, "%lx", static_cast<long>(code));
        expected["BrisenAlert" + std::string(hex)] = *alarm;
    }
    ASSERT_EQ(codes.size(), 48u);
    raise(0x10000001, "lun");  // only event rows
    raise(0x00990099, "lun");  // in no row
    AlarmCall r = alarms(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    ASSERT_EQ(r.alarms.size(), expected.size());
    for (const Vasa_StorageAlarm &a : r.alarms) {
        SCOPED_TRACE(a.messageId);
        ASSERT_EQ(expected.count(a.messageId), 1u);
        const AlarmMsg &row = expected[a.messageId];
        EXPECT_EQ(a.alarmType, static_cast<int>(row.alarmType));
        EXPECT_EQ(a.status, static_cast<int>(row.alarmStatus));
        EXPECT_EQ(a.objType, static_cast<int>(row.entityType));
        switch (row.entityType) {
        case ENTITY_STORAGE_PROCESSOR: EXPECT_EQ(a.objectId, kNode1); break;
        case ENTITY_STORAGE_PORT: EXPECT_EQ(a.objectId.rfind(kPort, 0), 0u) << a.objectId; break;
        case ENTITY_STORAGE_LUN: EXPECT_EQ(a.objectId, kLun1); break;
        default: EXPECT_EQ(a.objectId, kArrayUid);
        }
    }
    EXPECT_EQ(expected.count("BrisenAlert1a0002"), 1u);
    EXPECT_EQ(expected.count("BrisenAlert300de"), 1u);  // no leading zeros
}

TEST_F(GetAlarmsTest, FixedAlertsAreGreenWithTheFixingEventsTimeAndText) {
    Vasa_HttpCookies c = session();
    const long a = raise(0x001a0002, "node", "Node 1 degraded");
    const long b = raise(0x00270001, "lun", "vol1 space low");
    fix(a, "Node 1 is normal again");
    SimEvent bySystem;
    bySystem.data = "space freed";
    ASSERT_TRUE(sim_fix_alert(h.sim, b, bySystem, true));
    long fixedAt[2];
    {
        auto lock = h.sim.modelLock();
        for (const SimAlert &x : h.sim.model().events.alerts) fixedAt[x.id == a ? 0 : 1] = x.fixevt.front().timesecs;
    }
    AlarmCall r = alarms(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.texts(), (std::vector<std::string>{std::string("BrisenAlert1a0002 2 ") + kNode1,
                                                   std::string("BrisenAlert270001 2 ") + kLun1}));
    ASSERT_EQ(r.alarms.size(), 2u);
    EXPECT_EQ(r.alarms[0].alarmTimeStampSec, fixedAt[0]);
    EXPECT_EQ(r.alarms[1].alarmTimeStampSec, fixedAt[1]);
    EXPECT_EQ(r.alarms[0].parameterList.at("BrisenAlertMsg"),
              std::string("{StorageProcessor:") + kNode1 + "}-Node 1 is normal again\n");
    EXPECT_EQ(r.alarms[1].parameterList.at("BrisenAlertMsg"), std::string("{StorageLun:") + kLun1 + "}-space freed\n");
}

// A node the array does not list: the provider's yellow array alarm; a node alert naming no node
// at all gives nothing.
TEST_F(GetAlarmsTest, NodeAlertOfAnUnlistedNodeIsTheProvidersArrayAlarm) {
    Vasa_HttpCookies c = session();
    SimEventComp node5 = component("node");
    node5.id = "5";
    raise(0x001a0002, node5, "Node 5 down", "5");
    raise(0x001a0002, "", "no node named");
    AlarmCall r = alarms(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    ASSERT_EQ(r.alarms.size(), 1u);
    const Vasa_StorageAlarm &a = r.alarms[0];
    EXPECT_EQ(a.messageId, "BrisenAlert1000000c");
    EXPECT_EQ(a.status, YELLOW);
    EXPECT_EQ(a.alarmType, ALARM_OBJECT);
    EXPECT_EQ(a.objType, STORAGE_ARRAY);
    EXPECT_EQ(a.objectId, kArrayUid);
    EXPECT_EQ(a.parameterList.at("BrisenAlertMsg"), std::string("{StorageArray:") + kArrayUid + "}-Node 5 down\n");
}

TEST_F(GetAlarmsTest, TwoPagesAreBothTranslated) {
    Vasa_HttpCookies c = session();
    alert_page(2);
    for (int i = 0; i < 3; ++i) raise(0x0027000e, "", "alert " + std::to_string(i));
    h.sim.clearLog();
    AlarmCall r = alarms(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(0, 2));
    std::vector<std::string> sent = commands();
    ASSERT_EQ(getalerts(), 2);
    EXPECT_EQ(sent[0], "{getalert -n}\n");
    EXPECT_EQ(sent[1].rfind("{getalert -n -tok ", 0), 0u) << sent[1];
}

// A page refused in the middle: the call fails and marks nothing, so the next reports every alert.
TEST_F(GetAlarmsTest, RefusedPageMarksNothing) {
    Vasa_HttpCookies c = session();
    alert_page(2);
    for (int i = 0; i < 5; ++i) raise(0x0027000e, "", "alert " + std::to_string(i));
    h.sim.refuse(1, "-tok", "Error: token expired");
    AlarmCall r = alarms(c, -1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.fault.getFaultId(), STORAGE_FAULT);
    EXPECT_TRUE(r.alarms.empty());
    with_profile(c, [](VasaSessionProfile &p) {
        EXPECT_TRUE(p.reportedAlarms.empty());
        EXPECT_EQ(p.lastAlarm.vasaAlarm.alarmId, -1);
    });
    r = alarms(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(0, 4));
}

// A token that comes back ends the list early: what was read is reported, and nothing known of the
// alerts not read is forgotten.
TEST_F(GetAlarmsTest, RepeatedTokenReportsWhatWasReadAndForgetsNothing) {
    Vasa_HttpCookies c = session();
    alert_page(2);
    std::vector<long> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(raise(0x0027000e, "", "alert " + std::to_string(i)));
    ASSERT_EQ(alarms(c, -1).ids(), range(0, 3));
    const std::string tok = std::to_string(ids[2]);
    h.answer("{getalert -n -tok " + tok + "}", "0 {{" + tok + " {}}}\n");
    raise(0x0027000e, "", "alert 4");
    AlarmCall r = alarms(c, 3);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_TRUE(r.alarms.empty());
    with_profile(c, [](VasaSessionProfile &p) { EXPECT_EQ(p.reportedAlarms.size(), 4u); });
    r = alarms(c, 3);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.texts(), std::vector<std::string>{std::string("BrisenAlert27000e 3 ") + kArrayUid});
    EXPECT_EQ(r.ids(), range(4, 4));
}

// 1,200 alerts over 24 pages: 100 out and 1,000 queued a pass, the rest in the next pass.
TEST_F(GetAlarmsTest, TwelveHundredAlertsOverTwentyFourPages) {
    Vasa_HttpCookies c = session();
    for (int i = 0; i < 1200; ++i) raise(0x0027000e, "", "alert " + std::to_string(i), std::to_string(i % 2));
    h.sim.clearLog();
    AlarmCall r = alarms(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(getalerts(), 24);
    std::vector<std::string> all;
    int64_t last = -1;
    for (int guard = 0; guard < 20 && !r.alarms.empty(); ++guard) {
        ASSERT_TRUE(r.ok) << r.fault.getMessage();
        ASSERT_EQ(r.alarms.front().alarmId, last + 1);
        for (const Vasa_StorageAlarm &a : r.alarms) all.push_back(a.parameterList.at("BrisenAlertMsg"));
        last = r.alarms.back().alarmId;
        r = alarms(c, last);
    }
    EXPECT_EQ(getalerts(), 24 * 3);  // the first pass, the one for the last 100, and the one that finds none
    ASSERT_EQ(all.size(), 1200u);
    for (int i = 0; i < 1200; ++i)
        EXPECT_EQ(all[i], std::string("{StorageArray:") + kArrayUid + "}-alert " + std::to_string(i) + "\n");
}

// Alerts the pass cannot use are passed over, the others come through.
TEST_F(GetAlarmsTest, UnusableAlertsArePassedOver) {
    Vasa_HttpCookies c = session();
    raise(0x00270001, "lun", "good 1");
    SimEventComp badType = component("lun");
    badType.typeInt = "90";
    raise(0x00270001, badType, "type 90");
    badType.typeInt = "abc";
    raise(0x00270001, badType, "type abc");
    const long bare = raise(0x0027000e, "", "no raising event");
    {
        auto lock = h.sim.modelLock();
        for (SimAlert &a : h.sim.model().events.alerts)
            if (a.id == bare) a.evt.clear();
    }
    raise(0x001a0002, "node", "good 2");
    AlarmCall r = alarms(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.texts(), (std::vector<std::string>{std::string("BrisenAlert270001 3 ") + kLun1,
                                                   std::string("BrisenAlert1a0002 1 ") + kNode1}));
}

// A resolution that keeps failing fails two calls, then its alert is passed over (while its
// record stays the same) and the others come through.
TEST_F(GetAlarmsTest, AlertFailingThreeCallsIsPassedOver) {
    Vasa_HttpCookies c = session();
    raise(0x0027000e, "", "before");
    raise(0x00270002, "cpg", "Snapshot space has reached allocation limit");
    raise(0x001a0002, "node", "after");
    snapshot_luns_of_c1(c);
    h.sim.refuse(1000, "getcpg", "Error: listing refused");
    for (int i = 0; i < 2; ++i) {
        AlarmCall r = alarms(c, -1);
        EXPECT_EQ(r.fault.getFaultId(), STORAGE_FAULT) << i;
        EXPECT_TRUE(r.alarms.empty());
    }
    AlarmCall r = alarms(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.texts(), (std::vector<std::string>{std::string("BrisenAlert27000e 3 ") + kArrayUid,
                                                   std::string("BrisenAlert1a0002 1 ") + kNode1}));
    h.sim.clearLog();
    r = alarms(c, 1);
    EXPECT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_TRUE(r.alarms.empty());
    int listings = 0;
    for (const std::string &cmd : commands()) listings += cmd.find("getcpg") != std::string::npos;
    EXPECT_EQ(listings, 0);
}

// The event pass dropped an alarm from its full queue: one LostAlarm, then on as before.
TEST_F(GetAlarmsTest, DroppedAlarmIsOneLostAlarm) {
    Vasa_HttpCookies c = session();
    raise(0x0027000e, "", "one");
    with_profile(c, [](VasaSessionProfile &p) { p.alarmsLost = true; });
    AlarmCall r = alarms(c, -1);
    EXPECT_EQ(r.fault.getFaultId(), LOST_ALARM);
    EXPECT_EQ(r.fault.getMessageId(), "E0003");
    r = alarms(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(0, 0));
}

// The pass's time runs out (the array's CPG listing takes the frozen clock forward): the next pass
// starts at the alert reached, and every alert is reported once.
TEST_F(GetAlarmsTest, BudgetOutGoesOnFromTheAlertReached) {
    Vasa_HttpCookies c = session();
    vp_freeze_clock();
    vp_set_interval_ms(VP_IV_GETEVENTS_BUDGET, 1000);
    SimFault slow;
    slow.match = "getcpg";
    slow.count = 1000000;
    slow.before_reply = [] { vp_advance_clock_us(1000000 / 20); };
    h.sim.addFault(slow);
    snapshot_luns_of_c1(c);
    // Each CPG alert brings its two LUN alarms; the others one array alarm each.
    for (int i = 0; i < 50; ++i) {
        raise(0x0027000e, "", "array " + std::to_string(i));
        raise(0x00270002, "cpg", "Snapshot space has reached allocation limit " + std::to_string(i));
    }
    std::map<std::string, int> seen;
    int64_t last = -1;
    int passes = 0;
    size_t firstPass = 0;
    for (int guard = 0; guard < 20; ++guard) {
        h.sim.clearLog();
        AlarmCall r = alarms(c, last);
        ASSERT_TRUE(r.ok) << r.fault.getMessage();
        passes += getalerts() > 0;
        if (r.alarms.empty()) break;
        if (passes == 1) firstPass = r.alarms.size();
        ASSERT_EQ(r.alarms.front().alarmId, last + 1);
        last = r.alarms.back().alarmId;
        for (const Vasa_StorageAlarm &a : r.alarms)
            ++seen[a.parameterList.at("BrisenAlertMsg") + a.objectId];
    }
    EXPECT_EQ(seen.size(), 150u);
    for (const auto &s : seen) EXPECT_EQ(s.second, 1) << s.first;
    // 20 CPG listings a pass: the first pass hands out 21 CPG alerts' alarms and 21 others.
    EXPECT_EQ(firstPass, 63u);
    EXPECT_EQ(passes, 4);  // three with alarms, one that finds none
}

// An alert the array counts again while it stays open, with a new last time each raise: one alarm
// and one key of the reported set in each session; fixed, its green alarm; raised again (a new
// alert of the same subject), one more; the alerts gone from the list, their keys gone too.
TEST_F(GetAlarmsTest, AnAlertRaisedWhileOpenIsReportedOnce) {
    Vasa_HttpCookies c1 = session(), c2 = session();
    SimAlert alert;
    alert.node = "1";
    alert.keycode = std::to_string(0x00270001);
    alert.sev = "Major";
    SimEvent raising;
    raising.node = "1";
    raising.cls = "Alert";
    raising.type = "evt_comp_state_change";
    raising.data = "vol1 space low";
    raising.comps.push_back(component("lun"));
    const long base = static_cast<long>(std::time(nullptr));
    raising.timesecs = base;
    const long id = sim_raise_alert(h.sim, alert, raising);
    int64_t last[2] = {-1, -1};
    const Vasa_HttpCookies *sessions[2] = {&c1, &c2};
    auto poll = [&](int s) {
        AlarmCall r = alarms(*sessions[s], last[s]);
        EXPECT_TRUE(r.ok) << r.fault.getMessage();
        if (!r.alarms.empty()) last[s] = r.alarms.back().alarmId;
        return r;
    };
    auto keys = [&](int s) {
        size_t n = 0;
        with_profile(*sessions[s], [&](VasaSessionProfile &p) { n = p.reportedAlarms.size(); });
        return n;
    };
    for (int s = 0; s < 2; ++s) EXPECT_EQ(poll(s).texts(), std::vector<std::string>{std::string("BrisenAlert270001 3 ") + kLun1});
    for (int i = 1; i < 40; ++i) {
        raising.timesecs = base + i;
        ASSERT_EQ(sim_raise_alert(h.sim, alert, raising), id);
        for (int s = 0; s < 2; ++s) EXPECT_TRUE(poll(s).alarms.empty()) << i;
    }
    for (int s = 0; s < 2; ++s) EXPECT_EQ(keys(s), 1u);

    fix(id, "space freed");
    for (int s = 0; s < 2; ++s) {
        AlarmCall r = poll(s);
        ASSERT_EQ(r.alarms.size(), 1u);
        EXPECT_EQ(r.alarms[0].status, GREEN);
        EXPECT_TRUE(poll(s).alarms.empty());
        EXPECT_EQ(keys(s), 1u);
    }
    raising.timesecs = base + 40;
    const long again = sim_raise_alert(h.sim, alert, raising);
    ASSERT_NE(again, id);
    for (int s = 0; s < 2; ++s) {
        AlarmCall r = poll(s);
        EXPECT_EQ(r.texts(), std::vector<std::string>{std::string("BrisenAlert270001 3 ") + kLun1});
        EXPECT_EQ(keys(s), 2u);
    }
    ASSERT_TRUE(sim_remove_alert(h.sim, id));
    ASSERT_TRUE(sim_remove_alert(h.sim, again));
    for (int s = 0; s < 2; ++s) {
        EXPECT_TRUE(poll(s).alarms.empty());
        EXPECT_EQ(keys(s), 0u);
    }
}

// The alarm queue full of alert alarms: an alarm the event pass makes is dropped, never an
// alert's; with event-made alarms in the full queue, the oldest of them goes.
TEST_F(GetAlarmsTest, AFullQueueDropsTheOldestEventMadeAlarmNeverAnAlerts) {
    Vasa_HttpCookies c = session();
    const size_t queueMax = VasaSessionProfile::kAlarmQueueMax;
    {
        auto lock = h.sim.modelLock();
        h.sim.model().events.wait_batch = 5000;  // the alerts' own events and those after them in one wait
    }
    for (size_t i = 0; i < queueMax + VASA_ALARMS_PER_CALL; ++i) raise(0x0027000e, "", "array " + std::to_string(i));
    ASSERT_EQ(alarms(c, -1).ids(), range(0, 99));
    auto eventAlarm = [&](int i) {
        change("event.log class=evt_class_status_mod type=evt_comp_state_change data={Event " + std::to_string(i) +
               "} comp={comp_sw_alert " + std::to_string(i) + " alert}");
    };
    eventAlarm(0);
    ASSERT_TRUE(call(c, -1).ok);
    size_t fromAlerts = 0;
    with_profile(c, [&](VasaSessionProfile &p) {
        EXPECT_EQ(p.alarmQueue.size(), queueMax);
        for (const QorVasaStorageAlarm &a : p.alarmQueue) fromAlerts += !a.fromEvent;
        EXPECT_TRUE(p.alarmsLost);
    });
    EXPECT_EQ(fromAlerts, queueMax);
    EXPECT_EQ(alarms(c, 99).fault.getFaultId(), LOST_ALARM);
    ASSERT_EQ(alarms(c, 99).ids(), range(100, 199));

    for (int i = 1; i <= static_cast<int>(VASA_ALARMS_PER_CALL) + 1; ++i) eventAlarm(i);
    ASSERT_TRUE(call(c, -1).ok);
    with_profile(c, [&](VasaSessionProfile &p) {
        ASSERT_EQ(p.alarmQueue.size(), queueMax);
        std::vector<std::string> made;
        fromAlerts = 0;
        for (const QorVasaStorageAlarm &a : p.alarmQueue) {
            if (a.fromEvent) made.push_back(a.vasaAlarm.parameterList.at("data"));
            else ++fromAlerts;
        }
        EXPECT_EQ(fromAlerts, queueMax - VASA_ALARMS_PER_CALL);
        ASSERT_EQ(made.size(), VASA_ALARMS_PER_CALL);
        EXPECT_EQ(made.front(), "Event 2");
        EXPECT_EQ(made.back(), "Event " + std::to_string(VASA_ALARMS_PER_CALL + 1));
        EXPECT_TRUE(p.alarmsLost);
    });
}

// A call that hands out the event pass's queued alarms and reads the alert list: 100 at most, the
// rest queued with the next ids.
TEST_F(GetAlarmsTest, AMixedCallHandsOutAtMostOneHundred) {
    Vasa_HttpCookies c = session({SYSTEM});
    for (int i = 0; i < 30; ++i)
        change("event.log class=evt_class_status_mod type=evt_comp_state_change data={Event " + std::to_string(i) +
               "} comp={comp_sw_alert " + std::to_string(i) + " alert}");
    ASSERT_TRUE(call(c, -1).ok);
    for (int i = 0; i < 200; ++i) raise(0x0027000e, "", "array " + std::to_string(i));
    std::vector<size_t> sizes;
    int64_t last = -1;
    std::vector<int64_t> all;
    for (int guard = 0; guard < 10; ++guard) {
        AlarmCall r = alarms(c, last);
        ASSERT_TRUE(r.ok) << r.fault.getMessage();
        if (r.alarms.empty()) break;
        sizes.push_back(r.alarms.size());
        last = r.alarms.back().alarmId;
        for (int64_t id : r.ids()) all.push_back(id);
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 30}));
    EXPECT_EQ(all, range(0, 229));
}

}  // namespace
