// Replies and the commands that sent them, under load: waits cut at their deadline while their
// replies come late, replies cut short, the re-logins that follow, and queries parsed through the
// layout cache meanwhile. The simulator's echo command answers with its own words, so every reply
// a caller reads can be told apart. Meant for the ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qortcl_api.h"
#include "qortcl_cpg.h"
#include "sim_array_test.h"

namespace {

const char kSeed[] =
    "system name=matcharray id=88\n"
    "user name=u1 password=pw1 domain=all\n"
    "domain name=d1 id=1\n"
    "cpg name=c1 id=1 domain=d1\ncpg name=c2 id=2 domain=d1\ncpg name=c3 id=3 domain=d1\n";

class ReplyMatchTest : public SimArrayTest {
protected:
    ReplyMatchTest() : SimArrayTest(kSeed, 5, 0) {}
};

TEST_F(ReplyMatchTest, NoCommandReadsAReplyThatIsNotItsOwn) {
    // Replies that come after their command's deadline of one second.
    SimFault late;
    late.match = "{echo late-";
    late.count = -1;
    late.delay_ms = 1300;
    h.sim.addFault(late);
    // Replies cut after a few bytes, the connection closed.
    SimFault cut;
    cut.match = "{echo cut-";
    cut.count = -1;
    cut.drop_after = 4;
    h.sim.addFault(cut);
    // Replies that come slowly, in small records.
    SimFault slow;
    slow.match = "{echo slow-";
    slow.count = -1;
    slow.delay_ms = 5;
    slow.delay_max_ms = 40;
    slow.split = 3;
    h.sim.addFault(slow);

    const int kThreads = 8, kRounds = 60;
    std::atomic<int> foreign{0}, plainFailed{0}, queriesFailed{0}, lateServed{0}, cutServed{0};
    std::mutex seenMutex;
    std::vector<std::string> seen;  // what went wrong, for the failure message
    auto note = [&](const std::string &what) {
        std::lock_guard<std::mutex> lock(seenMutex);
        if (seen.size() < 20) seen.push_back(what);
    };
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const std::string tag = std::to_string(t) + "x" + std::to_string(i);
                std::string reply, error;
                switch ((t + i) % 6) {
                case 0:
                    if (qortcl_execute(cred(), "{echo late-" + tag + "}\n", reply, 1) == QORTCL_SUCCESS) ++lateServed;
                    break;
                case 1:
                    if (qortcl_execute(cred(), "{echo cut-" + tag + "}\n", reply) == QORTCL_SUCCESS) ++cutServed;
                    break;
                case 2: {
                    std::vector<QorCpgType> cpgs;
                    if (qortcl_getcpg(cred(), "", cpgs, error) != QORTCL_SUCCESS || cpgs.size() != 3) {
                        ++queriesFailed;
                        note("getcpg: " + error + " (" + std::to_string(cpgs.size()) + " CPGs)");
                    }
                    break;
                }
                default: {
                    const std::string word = ((t + i) % 6 == 3 ? "slow-" : "") + tag;
                    if (qortcl_execute(cred(), "{echo " + word + "}\n", reply) != QORTCL_SUCCESS) {
                        ++plainFailed;
                        note("echo " + word + " failed");
                    } else if (reply.compare(0, word.size() + 4, "0 {" + word + "}") != 0) {
                        ++foreign;
                        note("echo " + word + " read: " + reply);
                    }
                }
                }
            }
        });
    }
    for (std::thread &t : callers) t.join();
    std::string notes;
    for (const std::string &s : seen) notes += s + "\n";
    EXPECT_EQ(foreign.load(), 0) << notes;
    EXPECT_EQ(plainFailed.load(), 0) << notes;
    EXPECT_EQ(queriesFailed.load(), 0) << notes;
    EXPECT_EQ(lateServed.load(), 0);
    EXPECT_EQ(cutServed.load(), 0);
}

}  // namespace
