// Space statistics of VVols and storage containers against the simulated array: the MiB figures
// of base volumes and snapshots, the 30-second freshness window on the timer seam, and the
// container figures per profile and for the whole container.
#include <cstring>

#include "qorsim.h"
#include "vasa_session_helper.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_util.h"
#include "vvol_test_support.h"

namespace {

// Has to equal the space_ts=1000000000 written into the seed text below; the tests express every
// figure's age as an offset from it.
const time_t kStamp = 1000000000;  // space_ts of every seeded volume

// The last two digits of each wwn repeat the volume's id, which is how the tests address it. Byte
// counts sit on or near MiB edges to expose rounding: 575 + 1048000 = 1048575 bytes gives 0 MiB,
// 576 + 1048000 = 1048576 gives 1, and base30's (1024 + 4096) x 512 = 2621440 bytes gives 2.
const char kVvolSeed[] =
    "user name=u1 password=pw1 domain=all priv=super\n"
    "cpg name=cpgA id=1\n"
    // (admszr + usrszr) x blocksize: one byte short of a MiB, then exactly one.
    "vv name=short id=21 usr_cpg_name=cpgA wwn=60AB0000000000000000000000000021 blocksize=1 admszr=575"
    " usrszr=1048000 space_ts=1000000000 kv.VP-IN-vvol-req-sizeMB=10.7\n"
    "vv name=exact id=22 usr_cpg_name=cpgA wwn=60AB0000000000000000000000000022 blocksize=1 admszr=576"
    " usrszr=1048000 space_ts=1000000000 kv.VP-IN-vvol-req-sizeMB=10\n"
    // No requested size: 512 x 2097152 bytes.
    "vv name=nokey id=23 usr_cpg_name=cpgA wwn=60AB0000000000000000000000000023 blocksize=512"
    " virtualsz=2097152 usrszr=4096 space_ts=1000000000\n"
    // Nothing reserved, no size: all three figures 0.
    "vv name=empty id=24 usr_cpg_name=cpgA wwn=60AB0000000000000000000000000024 space_ts=1000000000\n"
    // A base reserving 2.5 MiB and two snapshots of it, committing 1 and 5 MiB.
    "vv name=base30 id=30 usr_cpg_name=cpgA wwn=60AB0000000000000000000000000030 blocksize=512 admszr=1024"
    " usrszr=4096 space_ts=1000000000 kv.VP-IN-vvol-req-sizeMB=8\n"
    "vv name=snap31 id=31 usr_cpg_name=cpgA wwn=60AB0000000000000000000000000031 copyofid=30 copyofname=base30"
    " baseid=30 blocksize=512 space_committed=1048576 space_unshared=3145728 space_ts=1000000000"
    " kv.VP-IN-vvol-req-sizeMB=8\n"
    "vv name=snap32 id=32 usr_cpg_name=cpgA wwn=60AB0000000000000000000000000032 copyofid=30 copyofname=base30"
    " baseid=30 blocksize=512 space_committed=5242880 space_unshared=1048576 space_ts=1000000000"
    " kv.VP-IN-vvol-req-sizeMB=8\n";

// Takes the two closing digits of a seeded wwn, so naa("21") is the volume named short. naa("99")
// is well formed but matches no seeded volume, which the tests use for the unknown case.
std::string naa(const char *tail) { return std::string("naa.60AB00000000000000000000000000") + tail; }

// Fixture that runs each test on a frozen clock, starting 10 s after the seeded stamp, so the
// seeded figures count as fresh until a test moves the time.
class VvolSpace : public VvolSessionTest {
protected:
    VvolSpace() : VvolSessionTest(kVvolSeed) {}
    void SetUp() override {
        VvolSessionTest::SetUp();
        // Freezing comes before at(), which works out its step from the current time; a running
        // clock would move between that reading and the advance, and the ages checked to the
        // second would drift.
        vp_freeze_clock();
        at(kStamp + 10);
    }
    void TearDown() override {
        // The clock is shared beyond this fixture object, so it is put back to keep the frozen
        // time from reaching later tests.
        vp_reset_clock();
        VvolSessionTest::TearDown();
    }
    // Arms the simulator to answer a command matching the given text with an error reply instead
    // of its normal result. It must be called before the operation that is meant to meet the
    // failure.
    void fail_next(const char *match) {
        SimFault f;
        f.match = match;
        f.reply = "1 {Error: simulated failure}\n";
        h.sim.addFault(f);
    }
    // Turns an absolute time into the relative step the clock seam accepts: going from kStamp + 30
    // to kStamp + 31 advances it by 1.
    static void at(time_t when) { vp_advance_clock(when - vp_now()); }
    // Counts the space recomputations in the simulator's command log. Tests that need the count
    // for one call clear the log just before it.
    int updates() {
        int n = 0;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the trailing space keeps a longer command word from matching.
        for (const std::string &c : commands())
            if (c.rfind("{updatevvspace ", 0) == 0) ++n;
        return n;
    }
};

// Queries one VVol per case at an age of 10 s, so the expected figures come straight from the
// seed. For snapshots the committed figure is the larger of the snapshot's own and its base's
// reserve: snap31 has max(1, 2) = 2, snap32 has max(5, 2) = 5, while unshared is the snapshot's
// own 3 and 1.
TEST_F(VvolSpace, FiguresOfBaseVolumesAndSnapshotsInMiB) {
    struct Case {
        const char *what;
        const char *tail;
        long logical, committed, unshared;
    } cases[] = {
        {"1048575 bytes reserved: 0 MiB; requested size truncated", "21", 10, 0, 0},
        {"1048576 bytes reserved: 1 MiB", "22", 10, 1, 1},
        {"no requested size: blocksize x virtualsz", "23", 1024, 2, 2},
        {"base: its own reserve", "30", 8, 2, 2},
        {"snapshot committing less than its base reserves: the base's reserve", "31", 8, 2, 3},
        {"snapshot committing more: its own", "32", 8, 5, 1},
    };
    // The guard holds the borrowed session for the rest of the test; profile() is used only after
    // borrow() has succeeded, hence the ASSERT.
    VasaSessionGuard session;
    Vasa_VASAFault fault;
    ASSERT_TRUE(session.borrow(cookies, fault));
    for (const Case &c : cases) {
        std::vector<VSpaceStats> space;
        std::string error;
        ASSERT_TRUE(getSpaceStatsForVV(session.profile(), {naa(c.tail)}, space, error)) << c.what << ": " << error;
        // Fatal on purpose: the checks below index space[0], which must exist.
        ASSERT_EQ(space.size(), 1u) << c.what;
        EXPECT_EQ(space[0].objectId, naa(c.tail)) << c.what;
        EXPECT_EQ(space[0].logical, c.logical) << c.what;
        EXPECT_EQ(space[0].committed, c.committed) << c.what;
        EXPECT_EQ(space[0].unshared, c.unshared) << c.what;
        EXPECT_TRUE(space[0].unsharedValid) << c.what;
    }
    // The clock stands still during the loop, so each figure was 10 s old and none needed
    // recomputing.
    EXPECT_EQ(updates(), 0);
    // An unknown VVol gets its zero entry, in order; an empty list is refused.
    std::vector<VSpaceStats> space;
    std::string error;
    ASSERT_TRUE(getSpaceStatsForVV(session.profile(), {naa("99"), naa("22")}, space, error)) << error;
    ASSERT_EQ(space.size(), 2u);
    // Adding the three figures checks them at once, given that none is negative. The known volume
    // at index 1 then shows that the unknown one kept its place instead of being dropped.
    EXPECT_EQ(space[0].committed + space[0].logical + space[0].unshared, 0);
    EXPECT_EQ(space[1].committed, 1);
    EXPECT_FALSE(getSpaceStatsForVV(session.profile(), {}, space, error));
}

// Pins the edge of the freshness window from both sides: an age of exactly 30 s is served as
// stored, 31 s triggers one recomputation.
TEST_F(VvolSpace, FiguresOlderThanThirtySecondsAreRecomputedOnTheArray) {
    VasaSessionGuard session;
    Vasa_VASAFault fault;
    ASSERT_TRUE(session.borrow(cookies, fault));
    std::vector<VSpaceStats> space;
    std::string error;
    at(kStamp + 30);
    // Clears what borrowing the session may have logged, so the count covers this query alone.
    h.sim.clearLog();
    ASSERT_TRUE(getSpaceStatsForVV(session.profile(), {naa("31")}, space, error)) << error;
    EXPECT_EQ(updates(), 0) << "30 s old is fresh";
    at(kStamp + 31);
    // Drops the cache instance so that the second query cannot be answered from anything the first
    // one left there.
    VasaCacheUtil::destroyInstance();
    h.sim.clearLog();
    ASSERT_TRUE(getSpaceStatsForVV(session.profile(), {naa("31")}, space, error)) << error;
    EXPECT_EQ(updates(), 1) << "31 s old is refreshed";
    // The recomputation has to name the snapshot by its volume name, not by its naa id and not by
    // its base.
    bool sent = false;
    for (const std::string &c : commands()) sent = sent || c == "{updatevvspace snap31}\n";
    EXPECT_TRUE(sent);
    // The array's recomputed figures: a snapshot reserving nothing commits 0 of its own.
    ASSERT_EQ(space.size(), 1u);
    // The 2 is now base30's reserve, since the snapshot's own share fell to 0. Unshared went from
    // the seeded 3 to 0, which proves that the new figures were read back after the update.
    EXPECT_EQ(space[0].committed, 2);
    EXPECT_EQ(space[0].unshared, 0);
}

// The public operation is stricter than getSpaceStatsForVV: an unknown VVol, which gets a zero
// entry there, is omitted here. Of six ids two remain, in the order they were requested.
TEST_F(VvolSpace, TheOperationKeepsGoodIdsAndReportsUnreadableOnes) {
    std::vector<Vasa_SpaceStats> stats;
    Vasa_VASAFault fault;
    ASSERT_TRUE(vasa_spaceStatsForVirtualVolume(
        cookies, {"naa.xyz", "not-an-id", naa("22"), naa("99"), naa("24"), naa("21")}, stats, fault));
    // Dropped ids do not turn the call into a failure, so a caller can notice them only by
    // comparing the returned objectIds with the ones it asked for.
    EXPECT_EQ(fault.getFaultId(), SUCCESS);
    // Malformed, unknown and all-zero VVols are left out.
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].objectId, naa("22"));
    EXPECT_EQ(stats[0].committed, 1);
    EXPECT_TRUE(stats[0].unsharedValid);
    EXPECT_EQ(stats[1].objectId, naa("21"));
    EXPECT_EQ(stats[1].logical, 10);

    // The array failing the key-value read: the VVol is left out, never answered with zeros that
    // would read as a VVol using no space; the next VVol is read as usual.
    stats.clear();
    // The fault meets the first key-value read, which belongs to naa("22"), the first id in the
    // list.
    fail_next("{getkeyvalues");
    ASSERT_TRUE(vasa_spaceStatsForVirtualVolume(cookies, {naa("22"), naa("30")}, stats, fault));
    EXPECT_EQ(fault.getFaultId(), SUCCESS);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].objectId, naa("30"));
    EXPECT_TRUE(stats[0].unsharedValid);

    // A list holding nothing but malformed ids still succeeds, with an empty result; an unknown
    // session, in contrast, fails the call.
    stats.clear();
    ASSERT_TRUE(vasa_spaceStatsForVirtualVolume(cookies, {"bad"}, stats, fault));
    EXPECT_TRUE(stats.empty());
    Vasa_HttpCookies stranger;
    stranger.sessionId = "no-such-session";
    EXPECT_FALSE(vasa_spaceStatsForVirtualVolume(stranger, {naa("22")}, stats, fault));
}

// Used figures are 2048 times finer than totals and limits: cpgD's 204800 / 2048 = 100, and cpgA's
// 1024000 + 2048 + 4095 = 1030143 gives 502 after truncation. cpgA and cpgB share the FC device
// type, so a sum over CPGs instead of device types would count FC twice.
const char kContainerSeed[] =
    "system name=vvolarray id=5150 sernum=1605150\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "capacity devtype=FC total=400 free=100\n"
    "capacity devtype=NL total=3000 free=1000\n"
    // FC with a growth limit above the device total, used beyond the device total.
    "cpg name=cpgA id=1 uuid=22222222-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=500 lddata_sd.devtypeInt=1 usrused=1024000 saused=2048 sdused=4095\n"
    "cpg name=cpgB id=2 uuid=22222222-0000-0000-0000-000000000002 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0 lddata_sd.devtypeInt=1\n"
    "cpg name=cpgC id=3 uuid=22222222-0000-0000-0000-000000000003 sdgrow.gargs={-t r6 -devtype NL}"
    " sdgrow.glimit=0 lddata_sd.devtypeInt=2\n"
    // SSD without a device record: the growth limit is the total.
    "cpg name=cpgD id=4 uuid=22222222-0000-0000-0000-000000000004 sdgrow.gargs={-t r1 -devtype SSD}"
    " sdgrow.glimit=500 lddata_sd.devtypeInt=4 usrused=204800\n";

class ContainerSpace : public VvolSessionTest {
protected:
    ContainerSpace() : VvolSessionTest(kContainerSeed, true) {}
    void SetUp() override {
        VvolSessionTest::SetUp();
        // The argument has to stay equal to the seeded system's id=5150, from which the
        // container's id is derived.
        container = VasaSessionProfile::rootContainerId("5150");
    }
    std::string container;
};

TEST_F(ContainerSpace, PerProfileAndWholeContainer) {
    std::vector<Vasa_ContainerSpaceStats> stats;
    Vasa_VASAFault fault;
    const std::string a = "22222222-0000-0000-0000-000000000001", c = "22222222-0000-0000-0000-000000000003",
                      d = "22222222-0000-0000-0000-000000000004";
    // The profiles are asked for in an order unlike the seed's, so matching rows show that results
    // follow the request.
    ASSERT_TRUE(vasa_spaceStatsForStorageContainer(cookies, container, {d, a, c}, stats, fault))
        << fault.getMessage();
    // cpgD: 500 - 100 = 400 free. cpgA: 502 used exceeds the total of 400, so free stops at 0
    // instead of going negative. cpgC has no limit and no usage of its own, and its row mirrors
    // the NL device record: 3000 - 1000 = 2000 used.
    struct Want {
        std::string id;
        int64_t total, free, used;
    } want[] = {
        {d, 500, 400, 100},  // SSD: no device total, the growth limit
        {a, 400, 0, 502},    // FC: device total below the limit; used beyond it frees nothing
        {c, 3000, 1000, 2000},
    };
    ASSERT_EQ(stats.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stats[i].objectId, want[i].id) << i;
        EXPECT_EQ(stats[i].physicalTotal, want[i].total) << i;
        EXPECT_EQ(stats[i].physicalFree, want[i].free) << i;
        EXPECT_EQ(stats[i].physicalUsed, want[i].used) << i;
        EXPECT_EQ(stats[i].logicalLimit + stats[i].logicalFree + stats[i].logicalUsed, 0) << i;
    }
    // Whole container: each device type once (FC 400 + NL 3000 + SSD none).
    stats.clear();
    // An empty profile list selects the whole container, answered by a single entry that carries
    // the container's id. Free is 100 + 1000 = 1100 and used 3400 - 1100 = 2300.
    ASSERT_TRUE(vasa_spaceStatsForStorageContainer(cookies, container, {}, stats, fault)) << fault.getMessage();
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].objectId, container);
    EXPECT_EQ(stats[0].physicalTotal, 3400);
    EXPECT_EQ(stats[0].physicalFree, 1100);
    EXPECT_EQ(stats[0].physicalUsed, 2300);
}

// Bad arguments are told apart from array failures: the table's cases yield INVALID_ARGUMENT or
// NOT_FOUND, the failed array command at the end STORAGE_FAULT.
TEST_F(ContainerSpace, Refusals) {
    struct Case {
        const char *what;
        std::string containerId;
        std::vector<std::string> profiles;
        Vasa_VASAFaultEnum kind;
        // Expected ending of the fault message; an empty string accepts any message.
        const char *detail;
    } cases[] = {
        {"malformed container id", "not-a-uuid", {}, INVALID_ARGUMENT, " : containerId is invalid"},
        {"unknown container", "33333333-0000-0000-0000-000000000009", {}, INVALID_ARGUMENT, ""},
        {"empty profile id", container, {""}, NOT_FOUND, ""},
        {"profile not in the container", container, {"22222222-0000-0000-0000-000000000009"}, NOT_FOUND,
         " : caps size and capProfile size  do not match"},
    };
    for (const Case &c : cases) {
        std::vector<Vasa_ContainerSpaceStats> stats;
        Vasa_VASAFault fault;
        EXPECT_FALSE(vasa_spaceStatsForStorageContainer(cookies, c.containerId, c.profiles, stats, fault)) << c.what;
        EXPECT_EQ(fault.getFaultId(), c.kind) << c.what;
        EXPECT_EQ(fault.getMessageId(), "E0003") << c.what;
        const std::string message = fault.getMessage();
        // The length is compared first because the subtraction is unsigned: for a message shorter
        // than the detail it would wrap round, and compare() would throw.
        EXPECT_TRUE(message.size() >= strlen(c.detail) &&
                    message.compare(message.size() - strlen(c.detail), std::string::npos, c.detail) == 0)
            << c.what << ": " << message;
        EXPECT_TRUE(stats.empty()) << c.what;
    }
    std::vector<Vasa_ContainerSpaceStats> stats;
    Vasa_VASAFault fault;
    SimFault f;
    // Failing the FC capacity query alone is enough to fail the whole-container request; no
    // partial total is returned.
    f.match = "{getsys -FC}";
    f.reply = "1 {Error: simulated failure}\n";
    h.sim.addFault(f);
    EXPECT_FALSE(vasa_spaceStatsForStorageContainer(cookies, container, {}, stats, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
}

}  // namespace
