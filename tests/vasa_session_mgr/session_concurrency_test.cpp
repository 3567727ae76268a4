// Sessions under concurrent requests: one request of a session at a time, many sessions at once with
// housekeeping running, and shut-down while requests hold and await sessions.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "session_fixture.h"
#include "vasa_session_helper.h"
#include "vasa_timing.h"

using namespace vptest;

namespace {

class SessionConcurrencyTest : public SessionTest {
protected:
    bool borrow(const std::string &id, VasaSession *&s, Vasa_VASAFault &fault) {
        VasaSessionManager *m = nullptr;
        VasaSessionProfile *p = nullptr;
        return getSessionHelper(cookies(true, hash1, "", id), m, s, p, fault);
    }
    void give_back(VasaSession *&s) {
        VasaSessionManager *m = sm;
        VasaSessionProfile *p = nullptr;
        releaseSessionHelper(m, s, p);
    }
    static void wait_until(const std::function<bool()> &cond) {
        while (!cond()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// The second request waits for the first; while both are in flight the session neither expires nor
// can be replaced.
TEST_F(SessionConcurrencyTest, TwoRequestsOfOneSessionRunOneAtATime) {
    const std::string id = create(usage(kVc1, "", 60), hash1);
    Vasa_VASAFault fault;
    VasaSession *first = nullptr;
    ASSERT_TRUE(borrow(id, first, fault));
    std::atomic<bool> second_in{false};
    std::thread second([&] {
        VasaSession *s = nullptr;
        Vasa_VASAFault f;
        ASSERT_TRUE(borrow(id, s, f));
        second_in = true;
        give_back(s);
    });
    wait_until([&] { return first->getWaitingCount() == 2; });
    EXPECT_FALSE(second_in.load());
    vp_advance_clock(3600);
    sm->doHouseKeeping();
    EXPECT_EQ(sm->sessionCount(), 1u);
    EXPECT_EQ(create(usage(kVc1, "", 60), hash1), "");
    EXPECT_FALSE(second_in.load());
    give_back(first);
    second.join();
    EXPECT_TRUE(second_in.load());
}

// 32 request threads over 8 sessions, housekeeping every millisecond: never two requests of one
// session at once, and no session lost while it is used.
TEST_F(SessionConcurrencyTest, ThirtyTwoThreadsOverEightSessions) {
    const char *guids[8] = {"00000000-0000-4000-8000-000000000001", "00000000-0000-4000-8000-000000000002",
                            "00000000-0000-4000-8000-000000000003", "00000000-0000-4000-8000-000000000004",
                            "00000000-0000-4000-8000-000000000005", "00000000-0000-4000-8000-000000000006",
                            "00000000-0000-4000-8000-000000000007", "00000000-0000-4000-8000-000000000008"};
    std::vector<std::string> ids;
    for (const char *g : guids) ids.push_back(create(usage(g, "", 3600), hash1));
    vp_set_interval_ms(VP_IV_SESSION_HOUSEKEEPING, 1);
    ASSERT_TRUE(sm->startHouseKeepingThread());
    std::atomic<int> inside[8] = {};
    std::atomic<int> overlaps{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t)
        threads.emplace_back([&, t] {
            const int k = t % 8;
            for (int i = 0; i < 200; ++i) {
                VasaSession *s = nullptr;
                Vasa_VASAFault fault;
                if (!borrow(ids[k], s, fault)) {
                    ++failures;
                    continue;
                }
                if (inside[k].fetch_add(1) != 0) ++overlaps;
                if (s->getSessionId() != ids[k]) ++failures;
                std::this_thread::yield();
                inside[k].fetch_sub(1);
                give_back(s);
            }
        });
    for (std::thread &t : threads) t.join();
    sm->joinHouseKeepingThread();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(sm->sessionCount(), 8u);
}

// Shut-down does not wait for requests that hold or await sessions: the sessions leave the table at
// once and each goes when its last request gives it back (the leak check of the address sanitizer
// build sees every one freed); a waiting request then gets INVALID_SESSION.
TEST_F(SessionConcurrencyTest, ShutDownWithSessionsInUse) {
    const std::string busy = create(usage(kVc1), hash1);
    const std::string idle = create(usage(kVc2), hash1);
    vp_set_interval_ms(VP_IV_SESSION_HOUSEKEEPING, 30000);
    ASSERT_TRUE(sm->startHouseKeepingThread());
    Vasa_VASAFault fault;
    VasaSession *held = nullptr;
    ASSERT_TRUE(borrow(busy, held, fault));
    std::atomic<int> waiter_kind{-1};
    std::thread waiter([&] {
        VasaSession *s = nullptr;
        Vasa_VASAFault f;
        if (borrow(busy, s, f)) {
            waiter_kind = SUCCESS;
            give_back(s);
        } else {
            waiter_kind = f.getFaultId();
        }
    });
    wait_until([&] { return held->getWaitingCount() == 2; });

    const auto start = std::chrono::steady_clock::now();
    sm->clean();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(sm->sessionCount(), 0u);
    VasaSession *none = nullptr;
    EXPECT_FALSE(borrow(idle, none, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
    // The holder still works on its session, then gives it back.
    EXPECT_EQ(held->getSessionId(), busy);
    give_back(held);
    waiter.join();
    EXPECT_EQ(waiter_kind.load(), INVALID_SESSION);
}

}  // namespace
