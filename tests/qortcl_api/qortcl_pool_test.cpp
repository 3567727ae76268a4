// The connection pool against the simulated array: growth, reuse, eviction, the wait queue
// and its order, capacity refusal, the monitor, bounded waits, an outage and recovery.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log.h"
#include "qortcl/qortcl.h"
#include "qortcl_api.h"
#include "sim_array_test.h"
#include "sim_model.h"
#include "vasa_timing.h"

namespace {

using namespace std::chrono_literals;

// A user of the pool test's array, where every password is "pw".
Credential pooled(const std::string &user, const std::string &password = "pw") { return cred(user, password); }

std::string poolSeed() {
    std::string seed = "system name=poolarray id=77\n";
    for (char c : std::string("abcdefghijklpqxy")) seed += std::string("user name=u") + c + " password=pw domain=all\n";
    return seed;
}

class QortclPoolTest : public SimArrayTest {
protected:
    QortclPoolTest() : SimArrayTest(poolSeed(), 5, 2) {}
    void SetUp() override {
        vp_set_interval_ms(VP_IV_BUSY_RETRY, 5);
        // A waiter that is never woken gives up (with no connection) well before the test's limit.
        vp_set_interval_ms(VP_IV_CONN_WAIT, 30000);
        SimArrayTest::SetUp();
    }

    // The pool as "ua ua* ub": a star marks a lent connection.
    static std::string pool() {
        std::string out;
        for (const Qortcl::PoolEntry &e : Qortcl::poolSnapshot())
            out += (out.empty() ? "" : " ") + e.username + (e.busy ? "*" : "");
        return out;
    }
    static bool finish(Qortcl *conn) {
        std::string reply;
        return conn->sendCommand("{getsys}\n", reply);
    }
    void run(const std::string &user, int times = 1) {
        for (int i = 0; i < times; ++i) {
            Qortcl *conn = Qortcl::getConnection(pooled(user));
            ASSERT_NE(conn, nullptr) << user;
            ASSERT_TRUE(finish(conn));
        }
    }
    // The callers waiting for a connection, not yet woken, in arrival order: "ud ua".
    static std::string queue() {
        std::string out;
        for (const std::string &name : PriorityMutex::waiting()) out += (out.empty() ? "" : " ") + name;
        return out;
    }
    // A caller of getConnection on its own thread; returns once it stands in the queue (or has
    // already returned), so that the next one arrives after it.
    static std::future<Qortcl *> waiter(const std::string &user, const std::string &password = "pw") {
        const size_t before = PriorityMutex::waiting().size();
        auto fut = std::async(std::launch::async, [user, password] { return Qortcl::getConnection(pooled(user, password)); });
        waitFor([&] { return PriorityMutex::waiting().size() > before || fut.wait_for(0ms) == std::future_status::ready; });
        return fut;
    }
    // Until the caller has returned.
    static bool done(std::future<Qortcl *> &fut) {
        fut.wait();
        return true;
    }
    // Until the monitor has finished a whole idle sweep that began after this call.
    static void awaitSweep() {
        const unsigned long long seen = Qortcl::sweepCount();
        waitFor([seen] { return Qortcl::sweepCount() >= seen + 2; });
    }
};

std::string repeat(const std::string &word, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (out.empty() ? "" : " ") + word;
    return out;
}

TEST_F(QortclPoolTest, WorkedExample) {
    // 1. Below capacity every command opens a connection, although an idle one exists.
    run("ua");
    EXPECT_EQ(pool(), "ua");
    run("ua", 8);
    run("ub");
    EXPECT_EQ(pool(), repeat("ua", 9) + " ub");
    EXPECT_EQ(h.sim.loginCount(), 10u);

    // 2. At capacity an idle connection of the same user is reused without a login.
    std::vector<Qortcl *> a;
    for (int i = 0; i < 9; ++i) a.push_back(Qortcl::getConnection(pooled("ua")));
    EXPECT_EQ(pool(), repeat("ua*", 9) + " ub");
    EXPECT_EQ(h.sim.loginCount(), 10u);

    // 3. Another user evicts the first idle connection of someone else.
    Qortcl *c1 = Qortcl::getConnection(pooled("uc"));
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(pool(), repeat("ua*", 9) + " uc*");

    // 4. Nothing idle, not ten users: D waits; A, arriving while someone waits, queues behind.
    auto d = waiter("ud");
    auto a10 = waiter("ua");
    EXPECT_EQ(queue(), "ud ua");

    // 5. A3 ends: D holds no connection, so D is woken; it evicts A3 and opens D1.
    ASSERT_TRUE(finish(a[2]));
    ASSERT_TRUE(done(d));
    Qortcl *d1 = d.get();
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(d1->getUserName(), "ud");
    EXPECT_EQ(pool(), repeat("ua*", 8) + " uc* ud*");
    EXPECT_EQ(queue(), "ua");

    // 6. C1 ends: A already holds 8 of the 10, beyond its fair share, and C no more than its own,
    //    so A is not woken to replace C1 with a login; it waits for one of its own, which comes
    //    back with no login at all.
    ASSERT_TRUE(finish(c1));
    EXPECT_EQ(queue(), "ua");
    EXPECT_EQ(pool(), repeat("ua*", 8) + " uc ud*");
    const size_t logins = h.sim.loginCount();
    ASSERT_TRUE(finish(a[0]));
    ASSERT_TRUE(done(a10));
    EXPECT_EQ(a10.get(), a[0]);
    EXPECT_EQ(h.sim.loginCount(), logins);
    EXPECT_EQ(pool(), repeat("ua*", 8) + " uc ud*");

    for (size_t i = 0; i < a.size(); ++i)
        if (i != 2) finish(a[i]);
    finish(d1);
    EXPECT_EQ(pool(), repeat("ua", 8) + " uc ud");
}

TEST_F(QortclPoolTest, CapacityRefusalForAnEleventhUser) {
    std::vector<Qortcl *> held;
    for (char c = 'a'; c <= 'j'; ++c) held.push_back(Qortcl::getConnection(pooled(std::string("u") + c)));
    for (Qortcl *conn : held) ASSERT_NE(conn, nullptr);
    // Refused at once: a caller that waited instead would hold the test for the hour.
    vp_set_interval_ms(VP_IV_CONN_WAIT, 3600 * 1000);
    EXPECT_EQ(Qortcl::getConnection(pooled("uk")), nullptr);
    EXPECT_EQ(queue(), "");

    // One of the ten waits instead, and is served by its own connection's hand-back.
    auto again = waiter("uc");
    EXPECT_EQ(queue(), "uc");
    ASSERT_TRUE(finish(held[2]));
    ASSERT_TRUE(done(again));
    EXPECT_EQ(again.get(), held[2]);
    for (Qortcl *conn : held) finish(conn);
}

TEST_F(QortclPoolTest, WakeOrder) {
    // Pool: 8 of P, 1 of Y, 1 of Q, all lent.
    std::vector<Qortcl *> p;
    for (int i = 0; i < 8; ++i) p.push_back(Qortcl::getConnection(pooled("up")));
    Qortcl *y1 = Qortcl::getConnection(pooled("uy"));
    Qortcl *q1 = Qortcl::getConnection(pooled("uq"));
    ASSERT_TRUE(y1 && q1);

    // Y (one connection) arrives before X (none): X is woken first.
    auto y = waiter("uy");
    auto x = waiter("ux");
    ASSERT_TRUE(finish(p[0]));
    ASSERT_TRUE(done(x));
    EXPECT_EQ(queue(), "uy");
    Qortcl *x1 = x.get();
    EXPECT_EQ(x1->getUserName(), "ux");

    // Four users now: a fair share is 2 each. Waiters P (7 connections) and Q twice (1).
    auto pw = waiter("up");
    auto q_first = waiter("uq");
    auto q_second = waiter("uq");
    // X's connection comes back idle: X holds no more than its share, so nobody may replace it.
    ASSERT_TRUE(finish(x1));
    EXPECT_EQ(queue(), "uy up uq uq");
    // One of P's comes back: Q (fewest connections, below its share) replaces it, the first Q.
    ASSERT_TRUE(finish(p[1]));
    ASSERT_TRUE(done(q_first));
    EXPECT_EQ(queue(), "uy up uq");
    Qortcl *q2 = q_first.get();
    EXPECT_EQ(q2->getUserName(), "uq");
    // Now Q holds 2 and Y 1: Y goes ahead of the second Q.
    ASSERT_TRUE(finish(p[2]));
    ASSERT_TRUE(done(y));
    EXPECT_EQ(queue(), "up uq");
    // Q is at its share: P's next one goes back to P, and Q waits for one of its own; neither logs in.
    const size_t logins = h.sim.loginCount();
    ASSERT_TRUE(finish(p[3]));
    ASSERT_TRUE(done(pw));
    EXPECT_EQ(pw.get(), p[3]);
    EXPECT_EQ(queue(), "uq");
    ASSERT_TRUE(finish(q1));
    ASSERT_TRUE(done(q_second));
    EXPECT_EQ(q_second.get(), q1);
    EXPECT_EQ(h.sim.loginCount(), logins);

    for (Qortcl *conn : {y.get(), q1, q2, y1, p[3]}) finish(conn);
    for (size_t i = 4; i < p.size(); ++i) finish(p[i]);
    EXPECT_EQ(pool().find('*'), std::string::npos);
}

// The waiting path: a woken caller, at capacity, evicts the last idle connection of another user
// in pool order (here uc's, behind ua's and ub's).
TEST_F(QortclPoolTest, WokenWaiterEvictsTheLastIdleConnectionOfAnotherUser) {
    std::vector<Qortcl *> a;
    for (int i = 0; i < 8; ++i) a.push_back(Qortcl::getConnection(pooled("ua")));
    Qortcl *b = Qortcl::getConnection(pooled("ub"));
    Qortcl *c = Qortcl::getConnection(pooled("uc"));
    ASSERT_TRUE(b && c);
    ASSERT_TRUE(finish(b));
    ASSERT_TRUE(finish(c));
    EXPECT_EQ(pool(), repeat("ua*", 8) + " ub uc");

    // Someone already waits (for ua, which may take neither idle one), so the next caller goes
    // the waiting path; the idle connections are its turn, so it is woken as it enters the queue.
    auto first = std::async(std::launch::async, [] { PriorityMutex::lock("ua"); });
    waitFor([] { return queue() == "ua"; });
    Qortcl *d1 = Qortcl::getConnection(pooled("ud"));
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(d1->getUserName(), "ud");
    EXPECT_EQ(pool(), repeat("ua*", 8) + " ub ud*");
    EXPECT_EQ(queue(), "ua");
    PriorityMutex::unlock(std::vector<std::string>{});
    first.wait();
    finish(d1);
    for (Qortcl *conn : a) finish(conn);
}

// Users sharing the pool, each with several callers: every command runs as its own caller's user
// (the array lists to a user of one domain only itself), nobody is refused or waits past the
// bound, and once every user holds a connection the pool logs in no more: a user's callers take
// turns on its own connections instead of replacing another user's.
TEST(QortclPoolShared, EightUsersOfFourCallersEachKeepTheirConnections) {
    vp_log_level = 1;
    vp_set_interval_ms(VP_IV_CONN_WAIT, 60000);
    Qortcl::restartPool();
    Parser::resetQorInterface();
    SimHarness h;
    std::string seed = "system name=shared id=78\ndomain name=dw id=1\n";
    for (int u = 0; u < 8; ++u)
        seed += "user name=w" + std::to_string(u) + " password=pw" + std::to_string(u) + " domain=dw priv=edit\n";
    std::string error;
    ASSERT_TRUE(h.start(seed, error, 30)) << error;

    const int kUsers = 8, kCallers = 4, kWarm = 25, kCounted = 100;
    std::atomic<int> warm{0};
    std::atomic<size_t> loginsAtWarm{0};
    std::atomic<long> served{0}, wrong{0}, failed{0};
    std::vector<std::thread> threads;
    for (int u = 0; u < kUsers; ++u) {
        for (int t = 0; t < kCallers; ++t) {
            threads.emplace_back([&, u] {
                const Credential c = cred("w" + std::to_string(u), "pw" + std::to_string(u));
                for (int i = 0; i < kWarm + kCounted; ++i) {
                    if (i == kWarm && ++warm == kUsers * kCallers) loginsAtWarm = h.sim.loginCount();
                    // The counted commands start once every caller is warm.
                    while (i >= kWarm && warm.load() < kUsers * kCallers) std::this_thread::yield();
                    std::vector<QorUserType> users;
                    std::string err;
                    if (qortcl_getuser(c, users, err) != QORTCL_SUCCESS)
                        ++failed;
                    else if (users.size() != 1 || users[0].username != c.username)
                        ++wrong;
                    else if (i >= kWarm)
                        ++served;
                }
            });
        }
    }
    for (std::thread &t : threads) t.join();
    const size_t counted_logins = h.sim.loginCount() - loginsAtWarm.load();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(served.load(), static_cast<long>(kUsers * kCallers * kCounted));
    // 3,200 commands: a pool that replaced connections by turns would log in for nearly each.
    EXPECT_LE(counted_logins, 8u);
    std::set<std::string> users;
    for (const Qortcl::PoolEntry &e : Qortcl::poolSnapshot()) users.insert(e.username);
    EXPECT_EQ(Qortcl::poolSnapshot().size(), 10u);
    EXPECT_EQ(users.size(), 8u);
    Qortcl::releaseAll();
    Parser::resetQorInterface();
    vp_reset_intervals();
}

// An idle connection of the same user name with an older password is neither reused nor
// evicted: the caller evicts another user's idle connection and logs in anew.
TEST_F(QortclPoolTest, SameUserAnotherPassword) {
    run("ua");
    run("ub", 9);
    EXPECT_EQ(pool(), "ua " + repeat("ub", 9));
    {
        auto lock = h.sim.modelLock();
        h.sim.model().users.users["ua"].password = "new";
    }
    size_t logins = h.sim.loginCount();
    Qortcl *conn = Qortcl::getConnection(pooled("ua", "new"));
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(h.sim.loginCount(), logins + 1);
    EXPECT_EQ(pool(), "ua " + repeat("ub", 8) + " ua*");
    finish(conn);
    // A wrong password is refused, after evicting nothing of its own user.
    EXPECT_EQ(Qortcl::getConnection(pooled("ua", "stale")), nullptr);
    EXPECT_EQ(pool(), "ua " + repeat("ub", 7) + " ua");
}

// A waiter whose login fails passes its turn on and returns; the next waiter is served.
TEST_F(QortclPoolTest, FailedLoginOfAWaiterWakesTheNext) {
    std::vector<Qortcl *> held;
    for (int i = 0; i < 10; ++i) held.push_back(Qortcl::getConnection(pooled("ua")));
    auto bad = waiter("ub", "wrong");
    auto good = waiter("uc");
    ASSERT_TRUE(finish(held[0]));
    ASSERT_TRUE(done(bad));
    EXPECT_EQ(bad.get(), nullptr);
    ASSERT_TRUE(done(good));
    Qortcl *c = good.get();
    ASSERT_NE(c, nullptr);
    finish(c);
    for (size_t i = 1; i < held.size(); ++i) finish(held[i]);
}

TEST_F(QortclPoolTest, WaitsAreBounded) {
    vp_set_interval_ms(VP_IV_CONN_WAIT, 300);
    std::vector<Qortcl *> held;
    for (int i = 0; i < 10; ++i) held.push_back(Qortcl::getConnection(pooled("ua")));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Qortcl::getConnection(pooled("ub")), nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 250ms);
    EXPECT_EQ(queue(), "");
    for (Qortcl *conn : held) finish(conn);
}

TEST_F(QortclPoolTest, MonitorClosesIdleConnectionsAndWakesWaiters) {
    vp_set_interval_ms(VP_IV_CONN_MONITOR, 100);
    Qortcl::restartPool();
    run("ua", 3);
    Qortcl *lent = Qortcl::getConnection(pooled("ub"));
    ASSERT_NE(lent, nullptr);
    // A sweep closes the idle connections; this one and the next keep the lent one.
    awaitSweep();
    EXPECT_EQ(pool(), "ub*");
    awaitSweep();
    EXPECT_EQ(pool(), "ub*");
    finish(lent);
    awaitSweep();
    EXPECT_EQ(pool(), "");

    // A waiter left in the queue while the pool is empty is woken by the sweep.
    auto stuck = std::async(std::launch::async, [] {
        PriorityMutex::lock("ua");
        return true;
    });
    waitFor([] { return queue() == "ua"; });
    awaitSweep();
    EXPECT_EQ(queue(), "");
    if (!queue().empty()) PriorityMutex::destroy();  // so that a failure does not hang the test
    EXPECT_TRUE(stuck.get());
}

TEST_F(QortclPoolTest, OutageAndRecovery) {
    run("ua", 3);
    run("ub", 7);
    h.sim.stop();
    for (const char *user : {"ua", "ub", "uc"}) {
        Qortcl *conn = Qortcl::getConnection(pooled(user));
        if (conn) {
            EXPECT_FALSE(finish(conn)) << user;
        }
    }
    std::string error;
    ASSERT_TRUE(h.sim.start(h.config, error)) << error;
    // Dead idle connections are logged in afresh or replaced: every command works again.
    for (int i = 0; i < 15; ++i) {
        std::string user = i % 3 == 0 ? "uc" : (i % 2 ? "ua" : "ub");
        Qortcl *conn = Qortcl::getConnection(pooled(user));
        ASSERT_NE(conn, nullptr) << i;
        EXPECT_TRUE(finish(conn)) << i;
    }
}

TEST_F(QortclPoolTest, ReleaseAllWakesEveryWaiter) {
    std::vector<Qortcl *> held;
    for (int i = 0; i < 10; ++i) held.push_back(Qortcl::getConnection(pooled("ua")));
    auto w1 = waiter("ub");
    auto w2 = waiter("ua");
    Qortcl::releaseAll();
    EXPECT_EQ(queue(), "");
    ASSERT_TRUE(done(w1));
    ASSERT_TRUE(done(w2));
    EXPECT_EQ(w1.get(), nullptr);
    EXPECT_EQ(w2.get(), nullptr);
    EXPECT_EQ(Qortcl::getConnection(pooled("ua")), nullptr);
    // Connections still lent leave the pool at their own hand-back.
    for (Qortcl *conn : held) finish(conn);
    EXPECT_EQ(pool(), "");
}

TEST_F(QortclPoolTest, RemoveUserClosesOneIdleConnection) {
    run("ua", 2);
    Qortcl *lent = Qortcl::getConnection(pooled("ub"));
    EXPECT_FALSE(Qortcl::removeUser(pooled("ub")));
    EXPECT_TRUE(Qortcl::removeUser(pooled("ua")));
    EXPECT_EQ(pool(), "ua ub*");
    finish(lent);
}

}  // namespace
