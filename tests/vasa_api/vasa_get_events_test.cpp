// getEvents on the simulated array: the array's own events made by its changes, numbered per
// session, queued past 100, kept on a failure, and read again from a lost position; the commands
// the array received.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "get_events_test_support.h"
#include "log_capture.h"

namespace {

using namespace get_events;

TEST_F(GetEventsTest, LicenceChangeIsTheSessionsFirstEventAndBadIdsLeaveTheCountersAlone) {
    Vasa_HttpCookies c = session();
    change("license.change feature=thin");
    Call r = call(c, -2);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.fault.getFaultId(), INVALID_ARGUMENT);
    EXPECT_EQ(r.fault.getMessageId(), "E0003");
    r = call(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    ASSERT_EQ(r.events.size(), 1u);
    const Vasa_StorageEvent &e = r.events[0];
    EXPECT_EQ(e.eventId, 0);
    EXPECT_EQ(e.eventType, SYSTEM);
    EXPECT_EQ(e.eventObjType, STORAGE_ARRAY);
    EXPECT_EQ(e.eventConfigType, UPDATE);
    EXPECT_EQ(e.objectId, kArrayUid);
    EXPECT_EQ(e.messageId, "BrisenEvent10000008");
    EXPECT_TRUE(e.parameterList.empty());
    EXPECT_GT(e.eventTimeStampSec, 0);
}

TEST_F(GetEventsTest, PastOneHundredTheRestIsQueuedAndHandedOutWithoutAskingTheArray) {
    Vasa_HttpCookies c = session();
    change("license.change", 150);
    Call r = call(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(0, 99));
    h.sim.clearLog();
    // ids 100 to 149 queued, 99 handed out last
    r = call(c, 150);
    EXPECT_EQ(r.fault.getFaultId(), INVALID_ARGUMENT);
    r = call(c, 120);
    EXPECT_EQ(r.fault.getFaultId(), LOST_EVENT);
    EXPECT_EQ(r.fault.getMessageId(), "E0003");
    r = call(c, 99);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(100, 149));
    EXPECT_EQ(waits(), 0);
    with_profile(c, [](VasaSessionProfile &p) {
        EXPECT_EQ(p.lastVasaEventId, 149);
        EXPECT_TRUE(p.eventQueue.empty());
    });

    // exactly 100: all out, nothing queued; -1 continues the count
    change("license.change", 100);
    r = call(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(150, 249));
    with_profile(c, [](VasaSessionProfile &p) { EXPECT_TRUE(p.eventQueue.empty()); });

    // -1 with events queued hands them out as the last id would
    change("license.change", 101);
    EXPECT_EQ(call(c, 249).ids(), range(250, 349));
    h.sim.clearLog();
    r = call(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(350, 350));
    EXPECT_EQ(waits(), 0);
}

// A burst past what the queue holds: translation stops at the bound with the position on the last
// event translated, and the rest comes from the array once the queue is drained.
TEST_F(GetEventsTest, BurstPastTheQueuesBoundStaysInTheArraysLog) {
    Vasa_HttpCookies c = session();
    const size_t queueMax = VasaSessionProfile::kEventQueueMax;
    const size_t bound = VASA_EVENTS_PER_CALL + queueMax;
    {
        auto lock = h.sim.modelLock();
        h.sim.model().events.wait_batch = bound + 100;  // the whole burst in one wait
    }
    change("license.change", static_cast<int>(bound) + 51);
    Call r = call(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(0, 99));
    with_profile(c, [&](VasaSessionProfile &p) { EXPECT_EQ(p.eventQueue.size(), queueMax); });
    h.sim.clearLog();
    std::vector<int64_t> all = r.ids();
    int64_t last = all.back();
    for (int guard = 0; guard < 60; ++guard) {
        r = call(c, last);
        ASSERT_TRUE(r.ok) << r.fault.getMessage();
        if (r.events.empty()) break;
        last = r.events.back().eventId;
        for (int64_t id : r.ids()) all.push_back(id);
    }
    EXPECT_EQ(all, range(0, static_cast<int64_t>(bound) + 50));
    EXPECT_EQ(waits(), 2);  // after the queue: the rest, then nothing new
}

// A change whose event arrives right behind a burst that fills the queue to its bound, in the
// same reply: the burst's last event ends the first pass, and the change is translated once, when
// the queue has been handed out. What it yields is what it yields without the burst: its records
// as what they are, once, and its alarms once.
struct BoundCase {
    const char *name;
    std::vector<std::string> before;  // once, at the start
    std::string change, undo;
};

void PrintTo(const BoundCase &c, std::ostream *o) { *o << c.name; }

class AtTheQueuesBound : public GetEventsTest, public ::testing::WithParamInterface<BoundCase> {
protected:
    // What the change yields: its records (kinds and message) and the alarms it queues.
    struct Yield {
        std::vector<std::string> records;
        size_t alarms = 0;
    };
    Yield yield(const Vasa_HttpCookies &c, int64_t &last, int burst) {
        size_t alarmsBefore = 0;
        with_profile(c, [&](VasaSessionProfile &p) { alarmsBefore = p.alarmQueue.size(); });
        change("license.change", burst);
        change(GetParam().change);
        Yield y;
        for (const Vasa_StorageEvent &e : drain(c, last)) {
            if (e.messageId == "BrisenEvent10000008") continue;  // the burst's
            y.records.push_back(std::to_string(e.eventObjType) + "/" + std::to_string(e.eventConfigType) + "/" +
                                std::to_string(e.eventType) + " " + e.messageId);
        }
        with_profile(c, [&](VasaSessionProfile &p) { y.alarms = p.alarmQueue.size() - alarmsBefore; });
        return y;
    }
};

TEST_P(AtTheQueuesBound, TheEventBehindABurstArrivesOnceAsWhatItIs) {
    const BoundCase &k = GetParam();
    const int burst = static_cast<int>(VASA_EVENTS_PER_CALL + VasaSessionProfile::kEventQueueMax);
    {
        auto lock = h.sim.modelLock();
        h.sim.model().events.wait_batch = static_cast<size_t>(burst) + 100;  // the burst and the change in one reply
    }
    Vasa_HttpCookies c = session();
    int64_t last = -1;
    for (const std::string &b : k.before) change(b);
    drain(c, last);
    const Yield alone = yield(c, last, 0);
    ASSERT_FALSE(alone.records.empty() && alone.alarms == 0);
    change(k.undo);
    drain(c, last);
    h.sim.clearLog();
    const Yield behind = yield(c, last, burst);
    EXPECT_EQ(behind.records, alone.records);
    EXPECT_EQ(behind.alarms, alone.alarms);
    EXPECT_EQ(waits(), 3);  // the burst, the change once the queue is out, then nothing new
}

INSTANTIATE_TEST_SUITE_P(
    Changes, AtTheQueuesBound,
    ::testing::Values(BoundCase{"NodeBackToNormal", {"node.down pos=1"}, "node.up pos=1", "node.down pos=1"},
                      BoundCase{"CpgRemoval", {"cpg.create name=c9 uuid=5e1f0000-0000-4000-8000-000000005709"},
                                "cpg.remove name=c9", "cpg.create name=c9 uuid=5e1f0000-0000-4000-8000-000000005709"},
                      BoundCase{"VlunRemoval", {}, "vlun.remove vv=vol1 lun=1 host=esx1", "vlun.add vv=vol1 lun=1 host=esx1"},
                      BoundCase{"VlunCreation", {}, "vlun.add vv=vol2 lun=7 host=esx1",
                                "vlun.remove vv=vol2 lun=7 host=esx1"}),
    [](const ::testing::TestParamInfo<BoundCase> &i) { return std::string(i.param.name); });

// An array whose log is empty: the first event logged after the session's first call reaches it,
// and the session goes on from there.
class EmptyLogTest : public GetEventsTest {
protected:
    static std::string seed() {
        std::string s = kSeed;
        return s.substr(0, s.find("event "));
    }
    EmptyLogTest() : GetEventsTest(seed()) {}
};

TEST_F(EmptyLogTest, TheFirstEventLoggedReachesTheSession) {
    Vasa_HttpCookies c = session();
    change("license.change");
    Call r = call(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    ASSERT_EQ(r.ids(), range(0, 0));
    EXPECT_EQ(r.events[0].messageId, "BrisenEvent10000008");
    change("license.change", 2);
    EXPECT_EQ(call(c, 0).ids(), range(1, 2));
    EXPECT_TRUE(call(c, 2).events.empty());
}

// Alarms past the queue's bound drop the oldest the event pass made and say so to getAlarms.
TEST_F(GetEventsTest, AlarmsPastTheQueuesBoundDropTheOldest) {
    Vasa_HttpCookies c = session({SYSTEM});
    const size_t queueMax = VasaSessionProfile::kAlarmQueueMax;
    const int n = static_cast<int>(queueMax) + 1;
    {
        auto lock = h.sim.modelLock();
        h.sim.model().events.wait_batch = queueMax + 100;
    }
    for (int i = 0; i < n; ++i)
        change("event.log class=evt_class_status_mod type=evt_comp_state_change data={Alert " + std::to_string(i) +
               " fixed} comp={comp_sw_alert " + std::to_string(i) + " alert}");
    ASSERT_TRUE(call(c, -1).ok);
    with_profile(c, [&](VasaSessionProfile &p) {
        ASSERT_EQ(p.alarmQueue.size(), queueMax);
        EXPECT_TRUE(p.alarmsLost);
        EXPECT_EQ(p.alarmQueue.front().vasaAlarm.alarmId, 1);
        EXPECT_EQ(p.alarmQueue.front().vasaAlarm.parameterList.at("data"), "Alert 1 fixed");
        EXPECT_EQ(p.alarmQueue.back().vasaAlarm.alarmId, n - 1);
    });
}

TEST_F(GetEventsTest, RetryWithThePreviousIdGetsTheSameBatch) {
    Vasa_HttpCookies c = session();
    change("license.change", 3);
    Call r = call(c, -1);
    ASSERT_EQ(r.ids(), range(0, 2));
    change("license.change", 2);
    Call again = call(c, -1);  // -1 continues: no retry
    EXPECT_EQ(again.ids(), range(3, 4));
    Call retry = call(c, 2);
    ASSERT_TRUE(retry.ok) << retry.fault.getMessage();
    EXPECT_EQ(retry.ids(), range(3, 4));
    EXPECT_EQ(call(c, 1).fault.getFaultId(), LOST_EVENT);
    Call next = call(c, 4);
    EXPECT_TRUE(next.ok);
    EXPECT_TRUE(next.events.empty());
}

// A reply whose row has events but no last id: the position moves to the last event's own, so
// that the next wait starts after it and nothing comes twice.
TEST_F(GetEventsTest, ReplyWithoutALastIdMovesThePositionToItsLastEvent) {
    Vasa_HttpCookies c = session();
    std::string position, error;
    with_profile(c, [&](VasaSessionProfile &p) { position = p.lastBrisenEventId; });
    change("license.change", 2);
    std::vector<QorLogWaitType> logs;
    ASSERT_EQ(qortcl_getlog_wait(cred(), "1", "gui", "xml", position, logs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(logs.size(), 1u);
    ASSERT_EQ(logs[0].evlist.size(), 2u);
    std::string reply = "0 {{{} xml 2 {";
    for (const std::string &e : logs[0].evlist) reply += e + "\n";
    reply += "}}}\n";
    std::string lastOwn;
    {
        auto lock = h.sim.modelLock();
        lastOwn = sim_event_position(h.sim.model().events.log.back());
    }
    answer("{getlog_wait", reply);
    Call r = call(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(0, 1));
    with_profile(c, [&](VasaSessionProfile &p) { EXPECT_EQ(p.lastBrisenEventId, lastOwn); });
    h.sim.clearFaults();
    change("license.change");
    h.sim.clearLog();
    EXPECT_EQ(call(c, 1).ids(), range(2, 2));
    ASSERT_EQ(waits(), 1);
    EXPECT_NE(commands().front().find("-last_event " + lastOwn), std::string::npos) << commands().front();
}

TEST_F(GetEventsTest, SessionSubscribedToNoArrayEventNeverWaitsOnTheArray) {
    for (const std::vector<Vasa_EventTypeEnum> &kinds :
         {std::vector<Vasa_EventTypeEnum>{}, std::vector<Vasa_EventTypeEnum>{CONFIG_PROTOCOL_ENDPOINT, REBIND}}) {
        Vasa_HttpCookies c = session(kinds);
        change("license.change");
        Call r = call(c, -1);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.events.empty());
        EXPECT_EQ(waits(), 0);
    }
}

TEST_F(GetEventsTest, StalePositionIsLostEventThenTheNextCallWaitsWithoutOne) {
    Vasa_HttpCookies c = session();
    change("license.change");
    ASSERT_EQ(call(c, -1).ids(), range(0, 0));
    change("license.change", 3);
    sim_trim_events(h.sim, 1);
    h.sim.clearLog();
    Call r = call(c, 0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.fault.getFaultId(), LOST_EVENT);
    r = call(c, -1);
    EXPECT_TRUE(r.ok) << r.fault.getMessage();
    std::vector<std::string> sent = commands();
    ASSERT_EQ(waits(), 2);
    EXPECT_NE(sent.front().find("-last_event"), std::string::npos);
    EXPECT_EQ(sent.back().find("-last_event"), std::string::npos) << sent.back();
    change("license.change");
    r = call(c, -1);
    EXPECT_EQ(r.ids(), range(1, 1));
}

// The CPG events after a lost place are judged against the CPGs the array has at the new place:
// a removal the session never read does not keep the container alive.
TEST_F(GetEventsTest, AfterALostPlaceCpgEventsAreJudgedAgainstTheArraysCpgs) {
    Vasa_HttpCookies c = session();
    change("cpg.create name=c9 uuid=5e1f0000-0000-4000-8000-000000005709");
    change("cpg.create name=c10 uuid=5e1f0000-0000-4000-8000-000000005710");
    Call r = call(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    const int64_t last = r.events.back().eventId;
    change("cpg.remove name=c10");
    change("license.change", 3);
    sim_trim_events(h.sim, 1);
    EXPECT_EQ(call(c, last).fault.getFaultId(), LOST_EVENT);
    ASSERT_TRUE(call(c, -1).ok);
    change("cpg.remove name=c9");
    r = call(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    std::vector<std::string> got;
    for (const Vasa_StorageEvent &e : r.events)
        got.push_back(std::to_string(e.eventObjType) + "/" + std::to_string(e.eventConfigType));
    // The root container goes with its last CPG.
    EXPECT_EQ(got, (std::vector<std::string>{"13/8", "7/8", "9/7", "12/8"}));
}

TEST_F(GetEventsTest, MalformedAndUnknownEventsAmongGoodOnesAreSkipped) {
    Vasa_HttpCookies c = session();
    change("license.change");
    SimEvent bad;
    bad.node = "0";
    bad.raw = "<Event><Node>0</Node><Seq>x</Seq></Event>";
    sim_log_event(h.sim, bad);
    change("license.change");
    bad.raw = "<Event><Node>1</Node></Event>";
    sim_log_event(h.sim, bad);
    SimEvent unknown;  // a component type no row knows
    unknown.node = "1";
    unknown.cls = "evt_class_config_mod";
    unknown.type = "evt_changed_obj_conf";
    unknown.data = "Something changed";
    SimEventComp comp;
    comp.type = "comp_sw_unheard";
    comp.typeInt = "999";
    unknown.comps.push_back(comp);
    sim_log_event(h.sim, unknown);
    change("license.change");
    Call r;
    const std::string log = vptest::logged([&] { r = call(c, -1); });
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(0, 2));
    // A warning for each record that could not be read, naming it by its text.
    for (const char *raw : {"<Event><Node>0</Node><Seq>x</Seq></Event>", "<Event><Node>1</Node></Event>"})
        EXPECT_NE(log.find(std::string(" WARN vasa_getEvents, unreadable event skipped: ") + raw), std::string::npos)
            << log;
    change("license.change");
    EXPECT_EQ(call(c, 2).ids(), range(3, 3));
}

TEST_F(GetEventsTest, RefusedListingMidBatchKeepsWhatCameBeforeAndLosesNothing) {
    Vasa_HttpCookies c = session();
    change("license.change");
    change("vlun.remove vv=vol1 lun=1 host=esx1");
    change("license.change");
    h.sim.refuse(1, "getvlun", "Error: listing refused");
    Call r = call(c, -1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.fault.getFaultId(), STORAGE_FAULT);
    EXPECT_TRUE(r.events.empty());
    r = call(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(0, 0));
    r = call(c, 0);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    ASSERT_EQ(r.ids(), range(1, 2));
    EXPECT_EQ(r.events[0].messageId, "BrisenEvent10000002");
    EXPECT_EQ(r.events[0].eventObjType, STORAGE_LUN);
    EXPECT_EQ(r.events[0].objectId, "5757:vv:60002AC0000000000000000100005757");
    EXPECT_EQ(r.events[1].messageId, "BrisenEvent10000008");
    EXPECT_TRUE(call(c, 2).events.empty());
}

TEST_F(GetEventsTest, EventFailingThreeCallsInARowIsPassedOver) {
    Vasa_HttpCookies c = session();
    change("vlun.remove vv=vol1 lun=1 host=esx1");
    change("license.change");
    h.sim.refuse(1000, "getvlun", "Error: listing refused");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(call(c, -1).fault.getFaultId(), STORAGE_FAULT) << i;
    Call r;
    const std::string log = vptest::logged([&] { r = call(c, -1); });
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_NE(log.find(" ERROR vasa_getEvents, event 0."), std::string::npos) << log;
    EXPECT_NE(log.find(" skipped after 3 failed calls: Error: listing refused"), std::string::npos) << log;
    // The volume's disconnection, resolved from the cache, and the licence after the passed-over removal.
    ASSERT_EQ(r.ids(), range(0, 1));
    EXPECT_EQ(r.events[0].messageId, "BrisenEvent10000002");
    EXPECT_EQ(r.events[1].messageId, "BrisenEvent10000008");
    h.sim.clearFaults();
    change("license.change");
    EXPECT_EQ(call(c, 1).ids(), range(2, 2));
}

// A CPG outside every domain: the root container's new profile, reported through the records the
// resolution brings, each under the CPG event's message id.
TEST_F(GetEventsTest, NewCpgBringsTheEventsOfItsContainerAndProfile) {
    Vasa_HttpCookies c = session();
    change("cpg.create name=c9 uuid=5e1f0000-0000-4000-8000-000000005709");
    Call r = call(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    std::vector<std::string> got;
    for (const Vasa_StorageEvent &e : r.events) {
        got.push_back(std::to_string(e.eventObjType) + "/" + std::to_string(e.eventConfigType) + "/" +
                      std::to_string(e.eventType) + " " + e.messageId);
        ASSERT_EQ(e.parameterList.count("BrisenEventMsg"), 1u);
        const std::string &msg = e.parameterList.at("BrisenEventMsg");
        EXPECT_NE(msg.find(":" + e.objectId + "}-"), std::string::npos) << msg;
    }
    EXPECT_EQ(got, (std::vector<std::string>{"13/6/2 BrisenEvent10000010", "11/6/8 BrisenEvent10000010",
                                             "12/6/8 BrisenEvent10000010"}));
    EXPECT_EQ(r.ids(), range(0, 2));
}

// Status events become alarms whatever the subscriptions: an alert's as a green array alarm, a
// node back to normal as its processor's alarm beside the processor event.
TEST_F(GetEventsTest, AlertAndNodeBackToNormalQueueAlarms) {
    Vasa_HttpCookies c = session({SYSTEM});
    for (const char *type : {"comp_sw_alert", "sw_alert"}) {
        SimEvent alert;
        alert.node = "1";
        alert.cls = "evt_class_status_mod";
        alert.type = "evt_comp_state_change";
        alert.data = "Alert 7 fixed";
        SimEventComp comp;
        comp.type = type;
        comp.typeInt = "19";
        comp.id = "7";
        comp.name = "alert7";
        alert.comps.push_back(comp);
        sim_log_event(h.sim, alert);
    }
    change("node.down pos=1");
    change("node.up pos=1");
    Call r = call(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_TRUE(r.events.empty());  // the processor event is a configuration one
    with_profile(c, [](VasaSessionProfile &p) {
        ASSERT_EQ(p.alarmQueue.size(), 3u);
        std::vector<std::string> got;
        for (const QorVasaStorageAlarm &a : p.alarmQueue)
            got.push_back(std::to_string(a.vasaAlarm.alarmId) + " " + std::to_string(a.vasaAlarm.objType) + " " +
                          std::to_string(a.vasaAlarm.status) + " " + a.vasaAlarm.messageId + " " +
                          a.vasaAlarm.objectId);
        EXPECT_EQ(got[0], std::string("0 2 2 0x1000000b ") + kArrayUid);
        EXPECT_EQ(got[1], std::string("1 2 2 0x1000000b ") + kArrayUid);
        EXPECT_EQ(got[2], "2 3 2 0x1000000b 5757:node:2evn1");
        EXPECT_EQ(p.alarmQueue[0].vasaAlarm.parameterList.at("data"), "Alert 7 fixed");
    });
}

// The array's own changes, one at a time, as the events the session receives.
TEST_F(GetEventsTest, RecognitionOfTheArraysChanges) {
    Vasa_HttpCookies c = session();
    const struct {
        const char *change;
        std::vector<std::string> messages;
    } cases[] = {
        {"license.change", {"BrisenEvent10000008"}},
        {"system.name name=evarray2", {"BrisenEvent10000009"}},
        {"vlun.add vv=vol2 lun=7 host=esx1", {"BrisenEvent10000001"}},
        {"node.down pos=1", {}},
        {"node.up pos=1", {"BrisenEvent1000000b"}},
        {"host.rename name=esx1 to=esx9", {}},
    };
    int64_t last = -1;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.change);
        change(k.change);
        Call r = call(c, last);
        ASSERT_TRUE(r.ok) << r.fault.getMessage();
        std::vector<std::string> got;
        for (const Vasa_StorageEvent &e : r.events) {
            got.push_back(e.messageId);
            last = e.eventId;
        }
        EXPECT_EQ(got, k.messages);
    }
    with_profile(c, [](VasaSessionProfile &p) {
        EXPECT_EQ(p.esxHostName, "esx9");
        for (const LunInfo &entry : p.cachedVLuns) EXPECT_EQ(entry.lunProperty.hname, "esx9");
    });
}

// Each further CPG's capability event once, the budget running out when the 80th CPG is reached: the array's
// listing of CPGs takes the frozen clock forward.
TEST_F(GetEventsTest, BudgetOutStopsAtTheEventReachedAndTheNextCallGoesOnFromIt) {
    Vasa_HttpCookies c = session();
    vp_freeze_clock();
    vp_set_interval_ms(VP_IV_GETEVENTS_BUDGET, 1000);
    std::atomic<int> listings{0};
    std::atomic<int64_t> step{0};
    SimFault slow;
    slow.match = "getcpg";
    slow.count = 1000000;
    slow.before_reply = [&] {
        ++listings;
        vp_advance_clock_us(step);
    };
    h.sim.addFault(slow);
    change("cpg.create name=warm");
    ASSERT_TRUE(call(c, -1).ok);
    const int perEvent = listings;
    ASSERT_GT(perEvent, 0);
    step = 1000000 / (78 * perEvent);

    for (int i = 0; i < 200; ++i) change("cpg.create name=b" + std::to_string(i));
    std::map<std::string, std::string> cpgIds;  // profile id -> name
    {
        auto lock = h.sim.modelLock();
        for (const auto &cpg : h.sim.model().volumes.cpgs) cpgIds["5757:cpg:" + cpg.second.fields.at("id")] = cpg.first;
    }
    int64_t last = -1;
    std::vector<std::string> firstPass, all;
    int arrayCalls = 0;
    for (int guard = 0; guard < 50; ++guard) {
        h.sim.clearLog();
        Call r = call(c, last);
        ASSERT_TRUE(r.ok) << r.fault.getMessage();
        arrayCalls += waits();
        if (r.events.empty()) break;
        last = r.events.back().eventId;
        for (const Vasa_StorageEvent &e : r.events) {
            if (e.eventObjType != STORAGE_CAPABILITY) continue;
            all.push_back(cpgIds[e.objectId]);
            if (arrayCalls == 1) firstPass.push_back(cpgIds[e.objectId]);
        }
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i) expected.push_back("b" + std::to_string(i));
    EXPECT_EQ(all, expected);
    ASSERT_EQ(firstPass.size(), 79u);
    EXPECT_EQ(firstPass.back(), "b78");
}

}  // namespace
