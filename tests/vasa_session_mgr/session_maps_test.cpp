// The process-wide tables of the session profile on the clock seam: the compaction decisions, the
// map clean-up boundary, the vvol-id map per user; the upkeep threads started and stopped.
#include <gtest/gtest.h>

#include <thread>

#include "profile_fixture.h"
#include "vasa_thread/vasa_thread.h"
#include "vasa_vvol/vasa_cache_util.h"

namespace vptest {
namespace {

// The id a client passes, with its "naa." prefix; the calls below that take a bare WWN use the
// same digits without it.
const char kV1[] = "naa.60002AC0000000000000000A0000004D";

class SessionMapsTest : public ProfileTest {
protected:
    // A fatal failure in the base set-up ends only that function, so it is checked here before
    // going on. Both volume cache intervals are set to 3,600,000 ms, one hour, which keeps that
    // timed work out of tests that move the clock themselves.
    void SetUp() override {
        ProfileTest::SetUp();
        if (HasFatalFailure()) return;
        vp_set_interval_ms(VP_IV_VOLCACHE_HOUSEKEEPING, 3600000);
        vp_set_interval_ms(VP_IV_VOLCACHE_EMPTY, 3600000);
        settle(cred(), "{getcpg c1}\n", "getcpg", true);
    }
    // Takes a new snapshot and looks the CPG up in it, giving nullptr when it has no record. The
    // pointer leads into the snapshot member, so the next call makes it invalid: copy what is
    // still needed and fetch the record again after a pass.
    const CpgStateForCompact *record(const std::string &cpg) {
        snapshot = VasaSessionProfile::cpgStateSnapshot();
        for (const auto &r : snapshot)
            if (r.cpgName == cpg) return &r;
        return nullptr;
    }
    std::vector<CpgStateForCompact> snapshot;
};

// Each row makes one record, ages it, runs one pass and checks three things: whether the CPG was
// listed, whether it was compacted and what freed size is left. The rows stand on both sides of
// each limit: 102400 against 102399 MB, 21600 against 21599 s, 95 against 94 %.
TEST_F(SessionMapsTest, CompactionDecisionTable) {
    struct Case {
        const char *what;
        int64_t freedMB;
        long ageSecs;          // since the record was made
        const char *usrused;   // of usrtotal 100
        bool read;             // the CPG is listed
        bool compacted;
        int64_t freedAfter;
    } cases[] = {
        {"102400 MB freed compacts whatever the age", 102400, 0, "0", false, true, 0},
        {"less freed, 21599 s: not even read", 102399, 21599, "100", false, false, 102399},
        {"21600 s and 95 % used: compacted", 10, 21600, "95", true, true, 0},
        {"21600 s and 94 % used: left", 10, 21600, "94", true, false, 10},
        {"a used text without digits counts 0", 10, 21600, "-", true, false, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The records outlive a row, and freed sizes add up: without the reset, the 102399 MB left
        // by the second row would push the third over the size limit.
        VasaSessionProfile::resetSharedState();
        vp_reset_clock();
        // With a running clock, the 21599 s row could reach 21600 s before the pass and be read
        // after all.
        vp_freeze_clock();
        set_cpg_field("c1", "usrtotal", "100");
        set_cpg_field("c1", "usrused", c.usrused);
        auto p = profile(cred());
        p->updateCPGState("c1", c.freedMB);
        vp_advance_clock(c.ageSecs);
        // The count runs on over the rows, so only the difference belongs to this one.
        const int before = compactions("c1");
        h.sim.clearLog();
        VasaSessionProfile::compactCPGPass();
        // Size alone decides the first row, so even there the CPG is not listed; usage is read
        // only once the age is reached.
        EXPECT_EQ(h.sim.count("{getcpg c1}\n"), c.read ? 1u : 0u);
        EXPECT_EQ(compactions("c1") - before, c.compacted ? 1 : 0);
        EXPECT_EQ(h.sim.count("{compactcpg -trimonly c1}\n"), c.compacted ? 1u : 0u);
        const CpgStateForCompact *r = record("c1");
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->freedSizeMB, c.freedAfter);
        if (c.compacted) {
            // A compaction restarts the age as well as the freed size; the frozen clock makes the
            // times exactly equal.
            EXPECT_EQ(r->lastCompactTimeSec, vp_now());
        }
    }
}

TEST_F(SessionMapsTest, FreedSpaceIsCountedIn64BitsAndKeptWhenTheCompactionFails) {
    // Two sessions of different users add to one record: 3,000,000,000 MB each is already more
    // than a signed 32-bit number holds, and the sum of 6,000,000,000 is more than an unsigned one
    // does.
    auto a = profile(cred()), b = profile(cred("du", "pw2"));
    a->updateCPGState("c1", 3000000000LL);
    b->updateCPGState("c1", 3000000000LL);
    a->updateCPGState("c2", 5);
    ASSERT_EQ(VasaSessionProfile::cpgStateSnapshot().size(), 2u);
    const CpgStateForCompact *r = record("c1");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->freedSizeMB, 6000000000LL);
    EXPECT_EQ(r->usrCredential.username, "du");  // the second session's user runs it

    h.sim.refuse(1, "{compactcpg", "Error: compaction already running");
    // Copied now, because the next record() call replaces the snapshot r points into.
    const time_t made = r->lastCompactTimeSec;
    vp_advance_clock(60);
    VasaSessionProfile::compactCPGPass();
    r = record("c1");
    EXPECT_EQ(r->freedSizeMB, 6000000000LL);
    EXPECT_EQ(r->lastCompactTimeSec, made);
    // Only one command was refused, so this pass succeeds. The kept size is enough for it to try
    // again at once, with the record just 60 s old.
    VasaSessionProfile::compactCPGPass();
    EXPECT_EQ(record("c1")->freedSizeMB, 0);
    EXPECT_EQ(compactions("c1"), 1);
}

TEST_F(SessionMapsTest, ACpgThatIsGoneLosesItsRecord) {
    auto p = profile(cred());
    p->updateCPGState("c1", 1);
    p->updateCPGState("c2", 1);
    remove_cpg("c1");
    // With 1 MB freed, only the age of 21600 s makes the pass list the two CPGs and so notice that
    // one is gone.
    vp_advance_clock(21600);
    h.sim.refuse(1, "{getcpg c2}", "Error: try later");
    VasaSessionProfile::compactCPGPass();
    EXPECT_EQ(record("c1"), nullptr);
    EXPECT_NE(record("c2"), nullptr);  // a failed read keeps the record for the next pass
}

TEST_F(SessionMapsTest, MapEntriesGoAtTheirAgeBoundary) {
    auto p = profile(cred());
    VvProperty vv;
    std::string error;
    ASSERT_TRUE(p->getVVFromVvolId(kV1, vv, error)) << error;
    VasaSessionProfile::addWwnEntryForVvId("10", "60002AC0000000000000000A0000004D");
    // Entries of both maps live for 172800 s, 48 hours: one second short of that they stay, and at
    // exactly that age they go.
    vp_advance_clock(172799);
    VasaSessionProfile::mapCleanupPass();
    EXPECT_EQ(VasaSessionProfile::vvolIdMapSize(), 1u);
    EXPECT_EQ(VasaSessionProfile::vvIdWwnMapSize(), 1u);
    vp_advance_clock(1);
    VasaSessionProfile::mapCleanupPass();
    EXPECT_EQ(VasaSessionProfile::vvolIdMapSize(), 0u);
    EXPECT_EQ(VasaSessionProfile::vvIdWwnMapSize(), 0u);

    std::string wwn;
    EXPECT_FALSE(VasaSessionProfile::getWwnForVvId("10", wwn));
    VasaSessionProfile::addWwnEntryForVvId("10", "W1");
    // A second entry for the same id replaces the first.
    VasaSessionProfile::addWwnEntryForVvId("10", "W2");
    ASSERT_TRUE(VasaSessionProfile::getWwnForVvId("10", wwn));
    EXPECT_EQ(wwn, "W2");
    VasaSessionProfile::removeWwnEntryForVvId("10");
    VasaSessionProfile::removeWwnEntryForVvId("");
    EXPECT_FALSE(VasaSessionProfile::getWwnForVvId("10", wwn));
    EXPECT_FALSE(VasaSessionProfile::getWwnForVvId("", wwn));
}

TEST_F(SessionMapsTest, TheVvolIdMapAnswersPerUserAndNeverForAVolumeThatIsGone) {
    auto u1 = profile(cred()), d2u = profile(cred("d2u", "pw3"));
    VvProperty vv;
    std::string error;
    h.sim.clearLog();
    // An id without the "naa." prefix is turned down before any command goes to the array.
    EXPECT_FALSE(u1->getVVFromVvolId("60002AC0000000000000000A0000004D", vv, error));
    EXPECT_TRUE(commands().empty());

    ASSERT_TRUE(u1->getVVFromVvolId(kV1, vv, error)) << error;
    EXPECT_EQ(vv.name, "v1");
    EXPECT_EQ(vv.domain, "d1");
    EXPECT_EQ(vv.usr_cpg_name, "c1");
    // A user of another domain does not see the volume, and gets no answer from u1's entry.
    EXPECT_FALSE(d2u->getVVFromVvolId(kV1, vv, error));
    // Not found is false with an empty error; a lookup that failed is false with the array's
    // message, as at the end of this test.
    EXPECT_EQ(error, "");

    // Changed attributes of the same volume: the remembered entry still answers.
    set_volume_field(10, "usr_cpg_name", "c9");
    VasaCacheUtil::getInstance()->vvDeleted(cred(), "60002AC0000000000000000A0000004D", 1);
    ASSERT_TRUE(u1->getVVFromVvolId(kV1, vv, error));
    // The array now says c9, but the volume still has id 10, so the older answer stands.
    EXPECT_EQ(vv.usr_cpg_name, "c1");

    // Another volume under that WWN: the entry is made again from it.
    remove_volume(10);
    h.sim.loadSeedText("vv name=v1b id=40 wwn=60002AC0000000000000000A0000004D domain=d1\n", error);
    VasaCacheUtil::getInstance()->vvDeleted(cred(), "60002AC0000000000000000A0000004D", 1);
    ASSERT_TRUE(u1->getVVFromVvolId(kV1, vv, error)) << error;
    EXPECT_EQ(vv.name, "v1b");
    EXPECT_EQ(vv.id, "40");

    // The volume is gone: "not found", and the entry with it.
    remove_volume(40);
    // Here the clock moves on in place of a vvDeleted call.
    vp_advance_clock(1201);
    EXPECT_FALSE(u1->getVVFromVvolId(kV1, vv, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(VasaSessionProfile::vvolIdMapSize(), 0u);

    // A failing lookup reports the array's message.
    vp_advance_clock(301);
    h.sim.refuse(1, "-wwn", "Error: not now");
    EXPECT_FALSE(u1->getVVFromVvolId(kV1, vv, error));
    EXPECT_EQ(error, "Error: not now");
}

TEST_F(SessionMapsTest, RemovingAVvolForgetsItForEveryUser) {
    auto u1 = profile(cred()), du = profile(cred("du", "pw2"));
    VvProperty vv;
    std::string error;
    ASSERT_TRUE(u1->getVVFromVvolId(kV1, vv, error)) << error;
    ASSERT_TRUE(du->getVVFromVvolId(kV1, vv, error)) << error;
    // One entry per user for the same volume; the removal through u1 below takes both.
    EXPECT_EQ(VasaSessionProfile::vvolIdMapSize(), 2u);
    u1->removeVVForVvolId(kV1);
    u1->removeVVForVvolId("");
    EXPECT_EQ(VasaSessionProfile::vvolIdMapSize(), 0u);
}

TEST_F(SessionMapsTest, UpkeepThreadsRunOnTheTimerSeamAndStopAtShutDown) {
    vp_set_interval_ms(VP_IV_CPG_COMPACTION, 1);
    vp_set_interval_ms(VP_IV_MAP_CLEANUP, 1);
    auto p = profile(cred());
    p->updateCPGState("c1", 102400);
    VasaSessionProfile::addWwnEntryForVvId("10", "W");
    // The clock is moved before the threads start, so their first passes find the WWN entry at its
    // age limit and the CPG at its size limit.
    vp_advance_clock(172800);
    ASSERT_TRUE(VasaSessionProfile::startCompactCPGThread());
    ASSERT_TRUE(VasaSessionProfile::startMapCleanupThread());
    ASSERT_TRUE(VasaSessionProfile::startCompactCPGThread());  // already running: nothing more
    waitFor([&] { return compactions("c1") == 1 && VasaSessionProfile::vvIdWwnMapSize() == 0; });
    // The threads must be joined before the next update, or a running pass could compact the new
    // record.
    VasaPeriodicThread::stopAll();
    // Stopped and joined: nothing compacts any more.
    p->updateCPGState("c1", 102400);
    // Twenty times the 1 ms interval, long enough for a thread still running to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(compactions("c1"), 1);
    // The next session initialisation starts them again.
    ASSERT_TRUE(VasaSessionProfile::startCompactCPGThread());
    // The second compaction is of the 102400 MB recorded while the thread was stopped.
    waitFor([&] { return compactions("c1") == 2; });
    VasaPeriodicThread::stopAll();
}

}  // namespace
}  // namespace vptest
