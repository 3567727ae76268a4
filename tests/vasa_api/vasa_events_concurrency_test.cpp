// Thirty-two sessions, each polled for events and alarms by two threads at once, while four
// threads change the array and raise and fix alerts: every session receives every event and every
// fixed alert's alarm once, its ids consecutive from 0 across both threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "get_alarms_test_support.h"

namespace {

using namespace get_alarms;

constexpr int kSessions = 32, kPollers = 2, kChangers = 4, kChanges = 40, kAlerts = 8;

// What one session received, from either of its threads.
struct Received {
    std::mutex mu;
    std::vector<int64_t> eventIds, alarmIds;
    std::vector<std::string> events, alarms;  // message id and parameter
    int failures = 0;
};

std::string key_of(const std::string &messageId, const std::map<std::string, std::string> &parameters) {
    return messageId + "|" + (parameters.empty() ? std::string() : parameters.begin()->second);
}

TEST_F(GetAlarmsTest, ThirtyTwoSessionsPolledByTwoThreadsEachWhileFourThreadsChangeTheArray) {
    // The sessions of 32 hosts of esx1's initiator; each takes its place in the array's log and
    // alert list (a wait of a second on the array: side by side).
    std::vector<Vasa_HttpCookies> sessions(kSessions);
    for (int i = 0; i < kSessions; ++i) {
        Vasa_UsageContext usage;
        usage.vcGuid = "6f1c2a1e-0000-4000-8000-000000005959";
        usage.hostGuid = "0c9e7d44-5959-4111-9111-0000000059" + std::to_string(10 + i);
        usage.hostInitiator = {initiator("10000000c9005701")};
        usage.subscribeEvent = kAll;
        sessions[static_cast<size_t>(i)].sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
        ASSERT_FALSE(sessions[static_cast<size_t>(i)].sessionId.empty());
    }
    std::vector<std::thread> placing;
    std::atomic<int> placed{0};
    for (const Vasa_HttpCookies &c : sessions)
        placing.emplace_back([&, c] { placed += call(c, -1).ok && alarms(c, -1).ok; });
    for (std::thread &t : placing) t.join();
    ASSERT_EQ(placed.load(), kSessions);
    std::vector<Received> got(kSessions);
    std::atomic<bool> stop{false};
    const auto poll = [&](int i) {
        Received &r = got[static_cast<size_t>(i)];
        // -1 continues from the session's own count, whichever thread asked last.
        Call e = call(sessions[static_cast<size_t>(i)], -1);
        AlarmCall a = alarms(sessions[static_cast<size_t>(i)], -1);
        std::lock_guard<std::mutex> guard(r.mu);
        r.failures += !e.ok + !a.ok;
        for (const Vasa_StorageEvent &x : e.events) {
            r.eventIds.push_back(x.eventId);
            r.events.push_back(key_of(x.messageId, x.parameterList));
        }
        for (const Vasa_StorageAlarm &x : a.alarms) {
            r.alarmIds.push_back(x.alarmId);
            r.alarms.push_back(key_of(x.messageId, x.parameterList));
        }
    };
    std::vector<std::thread> pollers;
    for (int i = 0; i < kSessions; ++i)
        for (int t = 0; t < kPollers; ++t)
            pollers.emplace_back([&, i] {
                while (!stop.load()) poll(i);
            });
    std::mutex raising;  // the fixture's alert helper counts its alerts
    std::vector<std::thread> changers;
    for (int t = 0; t < kChangers; ++t)
        changers.emplace_back([&, t] {
            std::string error;
            for (int n = 0; n < kChanges; ++n) {
                const std::string tag = std::to_string(t) + "." + std::to_string(n);
                EXPECT_TRUE(sim_apply_change(h.sim, n % 2 ? "system.name name=s" + tag : "license.change feature=f" + tag,
                                             error))
                    << error;
                if (n % (kChanges / (kAlerts / kChangers)) == 0) {
                    std::unique_lock<std::mutex> one(raising);
                    const long id = raise(0x001a0002, "node", "supply " + tag + " degraded");
                    one.unlock();
                    SimEvent fixing;
                    fixing.data = "supply " + tag + " replaced";
                    EXPECT_TRUE(sim_fix_alert(h.sim, id, fixing));
                }
            }
        });
    for (std::thread &t : changers) t.join();
    // Events of no interest keep coming, so that a wait does not hold a pooled connection for
    // its whole second while other sessions catch up.
    std::thread ticker([&] {
        while (!stop.load()) {
            SimEvent tick;
            tick.cls = "evt_class_notify";
            tick.type = "evt_notify";
            tick.data = "tick";
            sim_log_event(h.sim, tick);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Every session catches up.
    const size_t names = kChangers * kChanges / 2, licences = names;
    const auto caught_up = [&] {
        for (Received &r : got) {
            std::lock_guard<std::mutex> guard(r.mu);
            if (r.events.size() < names + licences) return false;
            if (std::count_if(r.alarms.begin(), r.alarms.end(), [](const std::string &k) {
                    return k.find(" replaced") != std::string::npos;
                }) < kAlerts)
                return false;
        }
        return true;
    };
    for (int i = 0; i < 600 && !caught_up(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    for (std::thread &t : pollers) t.join();
    ticker.join();

    for (int i = 0; i < kSessions; ++i) {
        SCOPED_TRACE("session " + std::to_string(i));
        Received &r = got[static_cast<size_t>(i)];
        EXPECT_EQ(r.failures, 0);
        std::vector<int64_t> ids = r.eventIds;
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, range(0, static_cast<int64_t>(ids.size()) - 1));
        ids = r.alarmIds;
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, range(0, static_cast<int64_t>(ids.size()) - 1));
        // Each system name change's event once; licence events carry no parameter, so they are
        // counted rather than told apart.
        size_t n = 0, l = 0;
        std::set<std::string> named;
        for (const std::string &k : r.events) {
            if (k.rfind("BrisenEvent10000009|", 0) == 0) named.insert(k), ++n;
            l += k.rfind("BrisenEvent10000008|", 0) == 0;
        }
        EXPECT_EQ(n, names);
        EXPECT_EQ(named.size(), names);
        EXPECT_EQ(l, licences);
        for (int t = 0; t < kChangers; ++t)
            for (int a = 0; a < kChanges; a += kChanges / (kAlerts / kChangers)) {
                const std::string fixed = "supply " + std::to_string(t) + "." + std::to_string(a) + " replaced";
                EXPECT_EQ(std::count_if(r.alarms.begin(), r.alarms.end(),
                                        [&](const std::string &k) { return k.find(fixed) != std::string::npos; }),
                          1)
                    << fixed;
            }
    }
}

}  // namespace
