// Many callers of many users through the pool at once, with busy replies, slow replies, dropped
// connections and a fast monitor racing the hand-backs. A watchdog fails the run if it stalls.
// Meant for the ThreadSanitizer build too (scripts/build.sh tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "log.h"
#include "qortcl/qortcl.h"
#include "sim_harness.h"
#include "vasa_timing.h"

namespace {

// Drives 32 threads through 25 rounds each against one simulated array, every round borrowing a
// connection for a random user and sending one command. Each round ends in exactly one of three
// counters, so the totals can be checked once the callers are joined. The pool and the intervals
// are process-wide, so they are set up before the threads start and put back at the end.
TEST(QortclPoolStress, ThirtyTwoThreadsTwelveUsers) {
    const int kThreads = 32;
    const int kUsers = 12;
    const int kCommands = 25;
    vp_log_level = 1;
    vp_set_interval_ms(VP_IV_BUSY_RETRY, 2);
    vp_set_interval_ms(VP_IV_CONN_MONITOR, 50);
    vp_set_interval_ms(VP_IV_CONN_WAIT, 20000);
    // After a releaseAll, getConnection returns null, so a pool released by an earlier test in
    // this process has to be restarted here.
    Qortcl::restartPool();

    SimHarness h;
    std::string seed = "system name=stress id=1\n";
    for (int u = 0; u < kUsers; ++u) seed += "user name=s" + std::to_string(u) + " password=pw" + std::to_string(u) + "\n";
    std::string error;
    ASSERT_TRUE(h.start(seed, error, 5)) << error;
    h.sim.busy(-1, "{getsys -busy}");
    SimFault slow;
    slow.match = "{getsys -slow}";
    slow.count = -1;
    slow.delay_ms = 20;
    h.sim.addFault(slow);
    SimFault drop;
    drop.match = "{getsys -drop}";
    drop.count = -1;
    drop.drop = true;
    h.sim.addFault(drop);

    std::atomic<int> finished{0};
    std::atomic<long> served{0}, refused{0}, failed{0};
    std::mutex done_mutex;
    std::condition_variable done_cond;
    bool all_done = false;

    // The watchdog: a stall of the whole run is a failure, not a hung test binary.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(done_mutex);
        // The predicate covers both a spurious wake-up and a run that finished before this wait
        // began.
        if (!done_cond.wait_for(lock, std::chrono::seconds(240), [&] { return all_done; })) {
            std::fprintf(stderr, "stress run stalled: %d of %d callers finished\n", finished.load(), kThreads);
            for (const Qortcl::PoolEntry &e : Qortcl::poolSnapshot())
                std::fprintf(stderr, "  pool: %s%s\n", e.username.c_str(), e.busy ? " (lent)" : "");
            std::abort();
        }
    });

    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            // A fixed seed per thread repeats the same users and commands on every run; only the
            // interleaving varies.
            std::mt19937 rng(static_cast<unsigned>(t) * 2654435761u);
            for (int i = 0; i < kCommands; ++i) {
                int u = static_cast<int>(rng() % kUsers);
                Credential c;
                c.username = "s" + std::to_string(u);
                c.password = "pw" + std::to_string(u);
                Qortcl *conn = Qortcl::getConnection(c);
                if (!conn) {
                    ++refused;
                    continue;
                }
                unsigned pick = rng() % 20;
                // Of 20 picks, 0 is busy, 1 is dropped, 2 to 4 are slow and the other 15 are
                // plain.
                const char *cmd = pick == 0 ? "{getsys -busy}\n" : pick == 1 ? "{getsys -drop}\n"
                                  : pick < 5 ? "{getsys -slow}\n" : "{getuser}\n";
                std::string reply;
                // Sending also hands the connection back, so conn must not be used after this
                // call.
                if (conn->sendCommand(cmd, reply))
                    ++served;
                else
                    ++failed;
            }
            ++finished;
        });
    }
    for (std::thread &t : callers) t.join();
    {
        // Setting the flag under the mutex keeps the notification from falling between the
        // watchdog's check and its sleep.
        std::lock_guard<std::mutex> lock(done_mutex);
        all_done = true;
    }
    done_cond.notify_all();
    watchdog.join();

    EXPECT_EQ(served + refused + failed, kThreads * kCommands);
    // More than 400 of the 800 rounds must be served.
    EXPECT_GT(served.load(), kThreads * kCommands / 2);
    std::vector<Qortcl::PoolEntry> pool = Qortcl::poolSnapshot();
    EXPECT_LE(pool.size(), 10u);
    for (const Qortcl::PoolEntry &e : pool) EXPECT_FALSE(e.busy) << e.username;
    std::printf("served %ld, refused %ld, failed %ld, logins %zu\n", served.load(), refused.load(), failed.load(),
                h.sim.loginCount());
    Qortcl::releaseAll();
    vp_reset_intervals();
}

}  // namespace
