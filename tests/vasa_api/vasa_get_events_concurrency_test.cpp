// Eight sessions polling getEvents side by side while the array logs 300 events on two nodes:
// each session receives every event once, in the order each node logged them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "get_events_test_support.h"

namespace {

using namespace get_events;

// One thread per session polls while the main thread logs, so replies arrive while the log is
// still growing. The threads only record what they saw, and the checks run on the main thread
// after the joins.
TEST_F(GetEventsTest, EightSessionsEachReceiveTheWholeLogOnce) {
    constexpr int kSessions = 8, kEvents = 300;
    std::vector<Vasa_HttpCookies> sessions;
    for (int i = 0; i < kSessions; ++i) sessions.push_back(session());
    std::vector<std::vector<std::string>> got(kSessions);
    std::vector<bool> failed(kSessions, false);
    std::vector<std::thread> pollers;
    for (int i = 0; i < kSessions; ++i)
        pollers.emplace_back([&, i] {
            int64_t last = -1;
            // An empty reply adds nothing and the loop polls again, since a session can catch up
            // with the log before all 300 events are in it.
            while (got[i].size() < static_cast<size_t>(kEvents) && !failed[i]) {
                Call r = call(sessions[i], last);
                if (!r.ok) {
                    failed[i] = true;
                    break;
                }
                for (const Vasa_StorageEvent &e : r.events) {
                    const std::string &msg = e.parameterList.at("BrisenEventMsg");
                    // The tag is the last word of the message, so "MC_SETPARM SystemName t1.7"
                    // leaves "t1.7".
                    got[i].push_back(msg.substr(msg.rfind(' ') + 1));
                    last = e.eventId;
                }
            }
        });
    for (int n = 0; n < kEvents; ++n) {
        SimEvent e;
        e.node = std::to_string(n % 2);
        e.cls = "evt_class_notify";
        e.type = "evt_notify";
        // The tag holds the node and that node's own count: n = 15 gives node 1 and "t1.7".
        e.data = "MC_SETPARM SystemName t" + e.node + "." + std::to_string(n / 2);
        SimEventComp comp;
        comp.type = "comp_sw_sysmgr";
        comp.name = "sysmgr";
        e.comps.push_back(comp);
        sim_log_event(h.sim, e);
    }
    for (std::thread &t : pollers) t.join();
    std::set<std::string> logged;
    for (int n = 0; n < kEvents; ++n) logged.insert("t" + std::to_string(n % 2) + "." + std::to_string(n / 2));
    for (int i = 0; i < kSessions; ++i) {
        SCOPED_TRACE("session " + std::to_string(i));
        EXPECT_FALSE(failed[i]);
        EXPECT_EQ(got[i].size(), static_cast<size_t>(kEvents));
        // With the size check, this proves each event came exactly once: 300 entries that form the
        // full set of 300 tags leave no room for a duplicate.
        EXPECT_EQ(std::set<std::string>(got[i].begin(), got[i].end()), logged);
        std::map<char, int> next;  // per node, the order it logged
        for (const std::string &tag : got[i]) {
            // For "t1.7", tag[1] is the node and substr(3) the count 7; a node not seen yet starts
            // at 0. This relies on one-digit node names.
            EXPECT_EQ(std::stoi(tag.substr(3)), next[tag[1]]) << tag;
            // Continuing from the count received, not the one expected, makes a single gap fail
            // once instead of on every later tag.
            next[tag[1]] = std::stoi(tag.substr(3)) + 1;
        }
    }
}

}  // namespace
