// What a polling session holds and how long a poll may take: a wait the array holds past its
// maximum fails at its own deadline, the session's queues stay at their bounds whatever the
// array logs (a client that never asked for alarms learns of the dropped ones once), and a
// session that ends releases all of it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "get_alarms_test_support.h"

namespace {

using namespace get_alarms;
using Clock = std::chrono::steady_clock;

// An array event that becomes one array system event; `tag` ends its text.
SimEvent system_name_event(const std::string &tag) {
    SimEvent e;
    e.node = "0";
    e.cls = "evt_class_notify";
    e.type = "evt_notify";
    e.data = "MC_SETPARM SystemName " + tag;
    e.comps.push_back(SimEventComp{"comp_sw_sysmgr", "", "0", "sysmgr", "", "", "", ""});
    return e;
}

// An alert's status change: no event, one green array alarm in the session's alarm queue.
SimEvent alert_status_event(const std::string &tag) {
    SimEvent e;
    e.node = "1";
    e.cls = "evt_class_status_mod";
    e.type = "evt_comp_state_change";
    e.data = "Alert " + tag + " changed";
    e.comps.push_back(SimEventComp{"comp_sw_alert", "", "1", "alert", "", "", "", ""});
    return e;
}

class EventsStateTest : public GetAlarmsTest {
protected:
    // The array hands a whole burst to one wait, as a busy array's log may.
    void whole_bursts(size_t capacity) {
        auto lock = h.sim.modelLock();
        h.sim.model().events.capacity = capacity;
        h.sim.model().events.wait_batch = capacity;
    }
};

TEST_F(EventsStateTest, AWaitTheArrayHoldsFailsAtItsOwnDeadlineAndThePollGoesOn) {
    // The command client would wait 90 s for a byte; the wait's own bound is its maximum (1 s)
    // plus 5 s.
    h.writeConfig("qor.server = " + h.addr + "\nssl.read.timeout.secs = 90\n");
    Vasa_HttpCookies c = session();
    sim_log_event(h.sim, system_name_event("before"));
    std::string position;
    with_profile(c, [&](VasaSessionProfile &p) { position = p.lastBrisenEventId; });
    ASSERT_FALSE(position.empty());
    const size_t accepted = h.sim.acceptedConnections();

    SimFault hold;
    hold.match = "{getlog_wait";
    hold.delay_ms = 15000;
    h.sim.addFault(hold);
    const auto t0 = Clock::now();
    Call r = call(c, -1);
    const auto took = Clock::now() - t0;
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.fault.getFaultId(), STORAGE_FAULT);
    EXPECT_NE(r.fault.getMessage().find("within 6 seconds"), std::string::npos) << r.fault.getMessage();
    EXPECT_GE(took, std::chrono::milliseconds(5900));
    EXPECT_LT(took, std::chrono::seconds(12));  // long before the hold ends
    with_profile(c, [&](VasaSessionProfile &p) {
        EXPECT_EQ(p.lastBrisenEventId, position);
        EXPECT_EQ(p.lastVasaEventId, -1);
    });

    // The held connection was dropped: the next poll comes on a new one and gets the event.
    r = call(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    ASSERT_EQ(r.ids(), range(0, 0));
    EXPECT_NE(r.events[0].parameterList.at("BrisenEventMsg").find("before"), std::string::npos);
    EXPECT_GT(h.sim.acceptedConnections(), accepted);
}

TEST_F(EventsStateTest, QueuesStayAtTheirBoundsAndAnEndedSessionReleasesThem) {
    constexpr int kEvents = 10000, kAlarmEvery = 5;  // 2,000 of them alarms
    whole_bursts(2 * kEvents);
    Vasa_HttpCookies c = session();
    for (int n = 0; n < kEvents; ++n)
        sim_log_event(h.sim, n % kAlarmEvery == 0 ? alert_status_event(std::to_string(n))
                                                   : system_name_event(std::to_string(n)));

    // Polled for events only, never for alarms.
    int64_t last = -1;
    size_t received = 0, mostQueued = 0, mostAlarms = 0;
    for (int polls = 0; received < kEvents - kEvents / kAlarmEvery && polls < 500; ++polls) {
        Call r = call(c, last);
        ASSERT_TRUE(r.ok) << r.fault.getMessage();
        for (const Vasa_StorageEvent &e : r.events) {
            ASSERT_EQ(e.eventId, last + 1);
            last = e.eventId;
        }
        received += r.events.size();
        with_profile(c, [&](VasaSessionProfile &p) {
            mostQueued = std::max(mostQueued, p.eventQueue.size());
            mostAlarms = std::max(mostAlarms, p.alarmQueue.size());
        });
    }
    EXPECT_EQ(received, static_cast<size_t>(kEvents - kEvents / kAlarmEvery));
    EXPECT_EQ(mostQueued, VasaSessionProfile::kEventQueueMax);
    EXPECT_EQ(mostAlarms, VasaSessionProfile::kAlarmQueueMax);
    VasaSessionProfile::EventState held;
    with_profile(c, [&](VasaSessionProfile &p) {
        EXPECT_TRUE(p.alarmsLost);
        held = p.eventState();
        // The newest alarms are kept, numbered on from the oldest.
        ASSERT_EQ(p.alarmQueue.size(), VasaSessionProfile::kAlarmQueueMax);
        EXPECT_NE(p.alarmQueue.back().vasaAlarm.parameterList.at("data").find(std::to_string(kEvents - kAlarmEvery)),
                  std::string::npos);
    });
    EXPECT_EQ(held.alarms, VasaSessionProfile::kAlarmQueueMax);
    EXPECT_EQ(held.batch, VASA_EVENTS_PER_CALL);

    // The first getAlarms learns of the overflow, once; then the kept alarms go out, and after
    // them the array's alerts.
    for (int i = 0; i < 3; ++i) raise(0x00270001, "lun", "space " + std::to_string(i));
    AlarmCall a = alarms(c, -1);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.fault.getFaultId(), LOST_ALARM);
    size_t alarmed = 0;
    std::vector<std::string> fromAlerts;
    int64_t lastAlarm = -1;
    for (int polls = 0; polls < 20 && fromAlerts.size() < 3; ++polls) {
        a = alarms(c, lastAlarm);
        ASSERT_TRUE(a.ok) << a.fault.getMessage();
        for (const Vasa_StorageAlarm &x : a.alarms) {
            if (lastAlarm >= 0) {
                EXPECT_EQ(x.alarmId, lastAlarm + 1);
            }
            lastAlarm = x.alarmId;
            if (x.parameterList.count("data")) ++alarmed;
            else fromAlerts.push_back(x.messageId);
        }
    }
    EXPECT_EQ(alarmed, VasaSessionProfile::kAlarmQueueMax);
    EXPECT_EQ(fromAlerts.size(), 3u);
    with_profile(c, [&](VasaSessionProfile &p) { held = p.eventState(); });
    EXPECT_EQ(held.alarms, 0u);
    EXPECT_GT(held.reported, 0u);
    EXPECT_EQ(held.alarmBatch, 3u);

    const VasaSessionProfile::EventState before = VasaSessionProfile::eventStateReleased();
    VasaSessionManager::getInstance()->removeSession(c.sessionId);
    const VasaSessionProfile::EventState after = VasaSessionProfile::eventStateReleased();
    EXPECT_EQ(after.events - before.events, held.events);
    EXPECT_EQ(after.alarms - before.alarms, held.alarms);
    EXPECT_EQ(after.batch - before.batch, held.batch);
    EXPECT_EQ(after.reported - before.reported, held.reported);
    EXPECT_EQ(after.alarmBatch - before.alarmBatch, held.alarmBatch);
    Call gone = call(c, last);
    EXPECT_FALSE(gone.ok);
}

// Every alert's change logs an event that queues an alarm: were the queue handed out alone, a
// client polling as the alerts change would never see the alerts' own alarms.
TEST_F(EventsStateTest, EventMadeAlarmsInTheQueueDoNotHoldTheAlertsBack) {
    Vasa_HttpCookies c = session();
    const long id = raise(0x001a0002, "node", "Node 1 power supply degraded");
    sim_log_event(h.sim, alert_status_event("raised"));
    ASSERT_TRUE(call(c, -1).ok);
    h.sim.clearLog();
    AlarmCall r = alarms(c, -1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(0, 1));
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"0x1000000b 2 " + std::string(kArrayUid),
                                                    "BrisenAlert1a0002 1 " + std::string(kNode1)}));
    EXPECT_EQ(getalerts(), 1);
    EXPECT_TRUE(alarms(c, 1).alarms.empty());

    SimEvent fixing;
    fixing.data = "Node 1 power supply replaced";
    ASSERT_TRUE(sim_fix_alert(h.sim, id, fixing));
    sim_log_event(h.sim, alert_status_event("fixed"));
    ASSERT_TRUE(call(c, -1).ok);
    r = alarms(c, 1);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(2, 3));
    EXPECT_EQ(r.texts()[1], "BrisenAlert1a0002 2 " + std::string(kNode1));
    // The retry of a lost reply gets the whole call's batch again.
    EXPECT_EQ(alarms(c, 1).ids(), range(2, 3));

    // Alerts failing to be read leave the queued alarms this call's answer.
    sim_log_event(h.sim, alert_status_event("again"));
    ASSERT_TRUE(call(c, -1).ok);
    h.sim.refuse(1, "{getalert", "not now");
    r = alarms(c, 3);
    ASSERT_TRUE(r.ok) << r.fault.getMessage();
    EXPECT_EQ(r.ids(), range(4, 4));
}

}  // namespace
