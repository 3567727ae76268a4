// The volume cache against the simulated array, on the clock seam: validity of found and deleted
// entries, pending snapshots, users kept apart, failures that change nothing, housekeeping; and
// lookups on many threads while the housekeeping thread runs.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sim_array_test.h"
#include "sim_model.h"
#include "vasa_thread/vasa_thread.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_cache_util.h"

namespace {

const char kSeed[] =
    "system name=simarray id=77\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "user name=u2 password=pw2 domain=all priv=super\n"
    "vv name=v1 id=10 wwn=60002AC0000000000000000A0000004D\n"
    "vv name=v2 id=11 wwn=60002AC0000000000000000B0000004D\n"
    "vv name=v3 id=12 wwn=60002AC0000000000000000C0000004D\n";

const std::string kW1 = "60002AC0000000000000000A0000004D";
const std::string kW2 = "60002AC0000000000000000B0000004D";
const std::string kGone = "60002AC0000000000000000F0000004D";

class VolumeCacheTest : public SimArrayTest {
protected:
    VolumeCacheTest() : SimArrayTest(kSeed, 5, 2) {}
    void SetUp() override {
        SimArrayTest::SetUp();
        if (HasFatalFailure()) return;
        vp_freeze_clock();
        // The housekeeping thread must not purge behind the test's back.
        vp_set_interval_ms(VP_IV_VOLCACHE_HOUSEKEEPING, 3600000);
        vp_set_interval_ms(VP_IV_VOLCACHE_EMPTY, 3600000);
        cache = VasaCacheUtil::getInstance();
        settle(cred(), "{getvv -showbulkvvs -wwn " + kW1 + "}\n", "getvv", true);
    }
    void TearDown() override {
        VasaCacheUtil::destroyInstance();
        vp_reset_clock();
        SimArrayTest::TearDown();
    }

    // Looks the WWN up; the volume's name, "" when none, "!" on failure.
    std::string lookup(const std::string &wwn, const Credential &c = cred(), long interval = -1) {
        std::vector<QorVVType> vvs;
        std::string error;
        if (cache->getVVCache(c, wwn, vvs, error, interval) != QORTCL_SUCCESS) return "!";
        last_error = error;
        return vvs.empty() ? "" : vvs[0].name;
    }
    size_t asked(const std::string &wwn) { return h.sim.count("{getvv -showbulkvvs -wwn " + wwn + "}\n"); }

    VasaCacheUtil *cache = nullptr;
    std::string last_error;
};

TEST_F(VolumeCacheTest, FoundVolumesAreValidFor1200Seconds) {
    EXPECT_EQ(lookup(kW1), "v1");
    EXPECT_EQ(asked(kW1), 1u);
    vp_advance_clock(1200);
    EXPECT_EQ(lookup(kW1), "v1");
    EXPECT_EQ(asked(kW1), 1u);
    vp_advance_clock(1);
    EXPECT_EQ(lookup(kW1), "v1");
    EXPECT_EQ(asked(kW1), 2u);
    // A window of 0 asks every time; a caller's own window counts from the stored time.
    EXPECT_EQ(lookup(kW1, cred(), 0), "v1");
    EXPECT_EQ(lookup(kW1, cred(), 0), "v1");
    EXPECT_EQ(asked(kW1), 4u);
    vp_advance_clock(10);
    EXPECT_EQ(lookup(kW1, cred(), 10), "v1");
    EXPECT_EQ(asked(kW1), 4u);
    // One letter case for every key: the WWN in lower case is the same entry, and the array is
    // asked, when it is, in upper case.
    EXPECT_EQ(lookup("60002ac0000000000000000a0000004d"), "v1");
    EXPECT_EQ(asked(kW1), 4u);
    EXPECT_EQ(asked("60002ac0000000000000000a0000004d"), 0u);
    ASSERT_TRUE(cache->vvDeleted(cred(), "60002ac0000000000000000a0000004d", 0));
    EXPECT_EQ(lookup(kW1), "");
    EXPECT_EQ(last_error, "Not found, VV has been deleted from an array.");
    EXPECT_EQ(asked(kW1), 4u);
}

TEST_F(VolumeCacheTest, MissingAndDeletedVolumesAreRememberedFor300Seconds) {
    EXPECT_EQ(lookup(kGone), "");
    EXPECT_EQ(asked(kGone), 1u);
    vp_advance_clock(300);
    EXPECT_EQ(lookup(kGone), "");
    EXPECT_EQ(last_error, "Not found, VV has been deleted from an array.");
    EXPECT_EQ(asked(kGone), 1u);
    vp_advance_clock(1);
    EXPECT_EQ(lookup(kGone), "");
    EXPECT_EQ(asked(kGone), 2u);

    EXPECT_EQ(lookup(kW2), "v2");
    ASSERT_TRUE(cache->vvDeleted(cred(), kW2, 0));
    EXPECT_EQ(lookup(kW2), "");
    EXPECT_EQ(asked(kW2), 1u);
    ASSERT_TRUE(cache->vvAdded(cred(), kW2));
    EXPECT_EQ(lookup(kW2), "v2");
    EXPECT_EQ(asked(kW2), 2u);
    // A stale record only: the next lookup asks, and nothing says deleted.
    ASSERT_TRUE(cache->vvDeleted(cred(), kW2, 1));
    EXPECT_EQ(lookup(kW2), "v2");
    EXPECT_EQ(asked(kW2), 3u);
    ASSERT_TRUE(cache->vvAdded(cred(), kW1));  // no negative entry: nothing changes
    EXPECT_EQ(lookup(kW1), "v1");
    EXPECT_EQ(asked(kW1), 1u);
}

TEST_F(VolumeCacheTest, AnEmptyWwnAsksNothingAndStoresNothing) {
    h.sim.clearLog();
    std::vector<QorVVType> vvs;
    std::string error;
    EXPECT_EQ(cache->getVVCache(cred(), "", vvs, error, -1), QORTCL_SUCCESS);
    EXPECT_TRUE(vvs.empty());
    EXPECT_TRUE(commands().empty());
    EXPECT_FALSE(cache->addPendingVV_poscache(cred(), ""));
}

TEST_F(VolumeCacheTest, APendingSnapshotIsAskedForUpToTwentyTimesThenForgotten) {
    ASSERT_TRUE(cache->addPendingVV_poscache(cred(), kGone));
    EXPECT_EQ(lookup(kGone), "");
    EXPECT_EQ(asked(kGone), 20u);
    // No negative entry was stored: the next lookup asks once.
    EXPECT_EQ(lookup(kGone), "");
    EXPECT_EQ(asked(kGone), 21u);

    // Pending under the array's upper-case WWN, looked up in lower case with a window of 0 (a
    // fresh read): still pending, asked 20 times, nothing remembered as deleted.
    h.sim.clearLog();
    ASSERT_TRUE(cache->addPendingVV_poscache(cred(), kGone));
    EXPECT_EQ(lookup("60002ac0000000000000000f0000004d", cred(), 0), "");
    EXPECT_EQ(asked(kGone), 20u);
    EXPECT_NE(last_error, "Not found, VV has been deleted from an array.");

    // A pending entry whose volume shows up becomes a real one.
    ASSERT_TRUE(cache->vvAdded(cred(), kW2));
    ASSERT_TRUE(cache->addPendingVV_poscache(cred(), kW2));
    EXPECT_EQ(lookup(kW2), "v2");
    EXPECT_EQ(lookup(kW2), "v2");
    EXPECT_EQ(asked(kW2), 1u);
}

// Each user has entries of its own; a notice of one user reaches every user's records.
TEST_F(VolumeCacheTest, UsersHaveTheirOwnEntriesAndANoticeReachesAll) {
    EXPECT_EQ(lookup(kW1, cred("u1", "pw1")), "v1");
    EXPECT_EQ(lookup(kW1, cred("u2", "pw2")), "v1");
    EXPECT_EQ(asked(kW1), 2u);
    EXPECT_EQ(lookup(kW1, cred("u2", "pw2")), "v1");
    EXPECT_EQ(asked(kW1), 2u) << "u2's own entry";
    // u1 deletes the volume: u1 remembers it as deleted, u2 no longer holds its record.
    {
        auto lock = h.sim.modelLock();
        h.sim.model().volumes.volumes.erase(10);
    }
    ASSERT_TRUE(cache->vvDeleted(cred("u1", "pw1"), kW1, 0));
    EXPECT_EQ(lookup(kW1, cred("u1", "pw1")), "");
    EXPECT_EQ(asked(kW1), 2u);
    EXPECT_EQ(lookup(kW1, cred("u2", "pw2")), "");
    EXPECT_EQ(asked(kW1), 3u) << "u2 asked the array";
    EXPECT_EQ(cache->userCount(), 2u);
    // A stale-only notice of u2 makes u1 ask again too.
    EXPECT_EQ(lookup(kW2, cred("u1", "pw1")), "v2");
    EXPECT_EQ(asked(kW2), 1u);
    ASSERT_TRUE(cache->vvDeleted(cred("u2", "pw2"), kW2, 1));
    EXPECT_EQ(lookup(kW2, cred("u1", "pw1")), "v2");
    EXPECT_EQ(asked(kW2), 2u);
    // vvAdded of one user lifts every user's "deleted".
    EXPECT_EQ(lookup(kGone, cred("u1", "pw1")), "");
    EXPECT_EQ(lookup(kGone, cred("u2", "pw2")), "");
    EXPECT_EQ(asked(kGone), 2u);
    ASSERT_TRUE(cache->vvAdded(cred("u1", "pw1"), kGone));
    EXPECT_EQ(lookup(kGone, cred("u2", "pw2")), "");
    EXPECT_EQ(asked(kGone), 3u);
}

TEST_F(VolumeCacheTest, AFailedQueryChangesNothing) {
    EXPECT_EQ(lookup(kGone), "");
    vp_advance_clock(301);  // the negative entry has expired
    h.sim.refuse(1, "-wwn " + kGone, "Error: busy elsewhere");
    std::vector<QorVVType> vvs;
    std::string error;
    EXPECT_NE(cache->getVVCache(cred(), kGone, vvs, error, -1), QORTCL_SUCCESS);
    EXPECT_EQ(error, "Error: busy elsewhere");
    // Asked again, not answered from anything the failure left behind.
    EXPECT_EQ(lookup(kGone), "");
    EXPECT_EQ(asked(kGone), 3u);
    EXPECT_EQ(lookup(kGone), "");
    EXPECT_EQ(asked(kGone), 3u);
}

TEST_F(VolumeCacheTest, HousekeepingPurgesExpiredEntriesAndEmptyUsers) {
    EXPECT_EQ(lookup(kW1, cred("u1", "pw1")), "v1");
    EXPECT_EQ(lookup(kGone, cred("u2", "pw2")), "");
    vp_advance_clock(301);
    EXPECT_TRUE(cache->cleanupPass());
    EXPECT_EQ(cache->userCount(), 1u);  // u2 only had the expired negative entry
    EXPECT_EQ(lookup(kW1, cred("u1", "pw1")), "v1");
    EXPECT_EQ(asked(kW1), 1u);
    vp_advance_clock(900);  // 1201 s
    EXPECT_TRUE(cache->cleanupPass());
    EXPECT_EQ(cache->userCount(), 0u);
    EXPECT_FALSE(cache->cleanupPass());
    EXPECT_EQ(lookup(kW1, cred("u1", "pw1")), "v1");
    EXPECT_EQ(asked(kW1), 2u);
    EXPECT_EQ(cache->userCount(), 1u);
}

TEST_F(VolumeCacheTest, LookupsOnEightThreadsWithHousekeepingRunning) {
    vp_set_interval_ms(VP_IV_VOLCACHE_HOUSEKEEPING, 1);
    vp_set_interval_ms(VP_IV_VOLCACHE_EMPTY, 1);
    // Restart the thread on the short intervals.
    VasaCacheUtil::destroyInstance();
    cache = VasaCacheUtil::getInstance();
    const std::vector<std::string> wwns = {kW1, kW2, "60002AC0000000000000000C0000004D", kGone};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            Credential c = cred(t % 2 ? "u2" : "u1", t % 2 ? "pw2" : "pw1");
            for (int i = 0; i < 200; ++i) {
                const std::string &w = wwns[(t + i) % wwns.size()];
                std::vector<QorVVType> vvs;
                std::string error;
                if (cache->getVVCache(c, w, vvs, error, -1) != QORTCL_SUCCESS) ++wrong;
                if ((w == kGone) != vvs.empty()) ++wrong;
                if (i % 17 == 0) cache->vvDeleted(c, w, 1);
                if (i % 23 == 0) cache->vvAdded(c, w);
                if (i % 29 == 0) vp_advance_clock(400);  // let the housekeeping purge
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    // Shut-down stops the thread; the cache then still answers.
    VasaPeriodicThread::stopAll();
    EXPECT_EQ(lookup(kW1), "v1");
}

}  // namespace
