// Eight sessions polling getAlarms side by side while alerts are raised, fixed and removed: each
// session receives each alert record once, numbered from 0 without a gap, and ends with every
// alert still listed in its present state.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "get_alarms_test_support.h"

namespace {

using namespace get_alarms;

TEST_F(GetAlarmsTest, EightSessionsEachReceiveEachAlertRecordOnce) {
    constexpr int kSessions = 8, kAlerts = 60;
    std::vector<Vasa_HttpCookies> sessions;
    for (int i = 0; i < kSessions; ++i) sessions.push_back(session());
    // Sized before any thread starts, and poller i writes only slot i, so the results need no
    // lock; the main thread reads them after the joins.
    std::vector<std::vector<Vasa_StorageAlarm>> got(kSessions);
    std::vector<std::string> failed(kSessions);
    std::atomic<bool> done{false};
    std::vector<std::thread> pollers;
    for (int i = 0; i < kSessions; ++i)
        pollers.emplace_back([&, i] {
            int64_t last = -1;
            for (int guard = 0; guard < 100000; ++guard) {
                // Read before the call: an empty reply ends the loop only if the call began after
                // the last change. Read afterwards, the flag could turn true behind an empty reply
                // that missed the final alerts.
                const bool after = done;
                AlarmCall r = alarms(sessions[i], last);
                if (!r.ok) {
                    failed[i] = r.fault.getMessage();
                    return;
                }
                if (after && r.alarms.empty()) return;
                got[i].insert(got[i].end(), r.alarms.begin(), r.alarms.end());
                if (!r.alarms.empty()) last = r.alarms.back().alarmId;
            }
        });
    std::vector<long> ids;
    for (int n = 0; n < kAlerts; ++n) {
        ids.push_back(raise(0x0027000e, "", "a" + std::to_string(n)));
        // Multiples of 3 are fixed two raises later and multiples of 5 removed four later, so a0
        // is fixed at n = 2 and gone at n = 4. A multiple of 15 is thus always fixed before it is
        // removed.
        if (n % 3 == 2) fix(ids[n - 2], "a" + std::to_string(n - 2) + " fixed");
        if (n % 5 == 4) {
            EXPECT_TRUE(sim_remove_alert(h.sim, ids[n - 4]));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done = true;
    for (std::thread &t : pollers) t.join();

    std::set<std::string> listed;  // each listed alert's present record, as the alarms tell it
    {
        auto lock = h.sim.modelLock();
        for (const SimAlert &a : h.sim.model().events.alerts)
            listed.insert(a.fixevt.empty() ? a.evt.front().data + " 3" : a.fixevt.front().data + " 2");
    }
    for (int i = 0; i < kSessions; ++i) {
        SCOPED_TRACE("session " + std::to_string(i));
        EXPECT_EQ(failed[i], "");
        std::map<std::string, int> seen;
        for (size_t k = 0; k < got[i].size(); ++k) {
            const Vasa_StorageAlarm &a = got[i][k];
            EXPECT_EQ(a.alarmId, static_cast<int64_t>(k));
            const std::string &msg = a.parameterList.at("BrisenAlertMsg");
            // "{StorageArray:...}-a7" plus a newline becomes "a7"; with status 3 the key is "a7
            // 3", the form used in the listed set.
            const std::string text = msg.substr(msg.find("}-") + 2);
            ++seen[text.substr(0, text.size() - 1) + " " + std::to_string(a.status)];
        }
        for (const auto &s : seen) EXPECT_EQ(s.second, 1) << s.first;
        // Checked one way only: a session may also have seen records since replaced by a fix or
        // removed from the list.
        for (const std::string &record : listed) EXPECT_EQ(seen.count(record), 1u) << record;
    }
}

}  // namespace
