// The scans in process against the kernel and system manager model serving a famgen array: the
// DDS and DDC phases against famgen's manifest, the page-table fetch, and the DDC phase of a real
// run (deferral, hold file, the second pass).
#include <chrono>
#include <filesystem>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "manifest_row.h"
#include "sweep_fixture.h"

namespace {

using sweeptest::row_values;

// A store of `size` with G = 40 unreferenced pages among 3000, one referenced twice and a VT_MPG
// level-2 entry; c0 with a read-only and a read-write snapshot, zero, DCOW and
// previous-data-invalid entries; c1 alone.
std::string store_recipe(const std::string &size)
{
    return "nodes 4\n"
           "store dds0\nid 10\nsize " + size + "\nlayout random\npages 3000\ngarbage 40\ntwice 1\nmpg 1\n"
           "client c0 store=dds0\nid 20\nsize 8G\npages 30\nzero 10\npdi 4\ndcow 3\n"
           "snap c0.s1 parent=c0 kind=ro pages=5 zero=2 pdi=1 dcow=2\n"
           "snap c0.s2 parent=c0 kind=rw pages=4 dcow=1\n"
           "client c1 store=dds0\nid 30\nsize 4G\npages 12\nzero 1\n";
}

class ScanFixture : public sweeptest::SweepFixture {
protected:
    // The run record of dds0 with its group kept, as step 8 of a run leaves it.
    void lookup(int dryrun)
    {
        free_dds_info();
        init_cur_dds("dds0", NODSK, DVI_NAME_KNOWN, dryrun);
        ASSERT_EQ(0, init_cluster_state());
        ASSERT_EQ(0, get_vv_info(0));
    }
    void scans(int dryrun, int segs)
    {
        lookup(dryrun);
        max_dds_segs = segs;
        dds_segment();
        launch_dds_scans();
        ASSERT_EQ(0, cur_dds->dvi_run_status);
        launch_ddc_scans();
    }
    std::vector<std::string> manifest(const std::string &kind) { return sweeptest::store_rows(root_, kind); }
    std::string events()
    {
        std::ifstream in(root_ + "/var/log/qor/events");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    vvol_t *listed(const std::string &name)
    {
        for (int i = 0; i < cur_dds->dvi_all_vvcnt; i++)
            if (name == cur_dds->dvi_all_vvs[i].v_name)
                return &cur_dds->dvi_all_vvs[i];
        return nullptr;
    }
};

class Manifest : public ScanFixture, public ::testing::WithParamInterface<const char *> {
protected:
    std::string fixture() const override { return store_recipe(GetParam()); }
};

// Each store size in 1, 7, 8 and 64 segments, as a dry run (serial), a real serial run and a real
// parallel one: the store's pages marked, the references cleared, the per-volume counts and the G
// pages left, as famgen's manifest has them.
TEST_P(Manifest, ScansFindWhatFamgenMade)
{
    auto dds = manifest("dds");
    ASSERT_EQ(1u, dds.size());
    auto store = row_values(dds[0]);
    ASSERT_EQ(40u, store["garbage"]);
    std::map<std::string, std::map<std::string, uint64_t>> vols;
    uint64_t sttes = 0;
    for (const std::string &r : manifest("vvcount")) {
        std::string name;
        auto v = row_values(r, &name);
        sttes += v["stte"];
        vols[name] = v;
    }
    ASSERT_EQ(4u, vols.size());
    EXPECT_EQ(3u, vols["c0"]["dcow"]);

    struct Mode {
        int dryrun, serial;
    } modes[] = {{1, 0}, {0, 1}, {0, 0}};
    for (int segs : {1, 7, 8, 64}) {
        for (const Mode &m : modes) {
            serial_ddc_scan = m.serial;
            scans(m.dryrun, segs);
            const dds_vv_inst_t *d = cur_dds;
            std::string what = std::string(GetParam()) + " -s " + std::to_string(segs) + " dry " +
                               std::to_string(m.dryrun) + " serial " + std::to_string(m.serial);
            ASSERT_EQ(0, d->dvi_run_status) << what;
            EXPECT_EQ(0, d->dvi_abandon_run) << what;
            EXPECT_EQ(store["dtte"], static_cast<uint64_t>(atomic_read(&d->dvi_dds_crcs_found))) << what;
            EXPECT_EQ(store["ztte"], d->dvi_dds_stats.pvs_zttes) << what;
            EXPECT_EQ(1, atomic_read(&d->dvi_dds_skipped[VT_MPG])) << what;
            EXPECT_EQ(sttes, static_cast<uint64_t>(atomic_read(&d->dvi_ddc_crcs_found))) << what;
            EXPECT_EQ(40, atomic_read(&d->dvi_num_crc_bits)) << what;
            for (auto &v : vols) {
                const vvol_t *vv = listed(v.first);
                ASSERT_NE(nullptr, vv) << v.first;
                EXPECT_EQ(1u, vv->v_visited) << v.first;
                const per_vv_stats_t *st = vv_stats(vv);
                EXPECT_EQ(v.second["dtte"], st->pvs_dttes) << what << " " << v.first;
                EXPECT_EQ(v.second["ztte"], st->pvs_zttes) << what << " " << v.first;
                EXPECT_EQ(v.second["stte"], st->pvs_sttes) << what << " " << v.first;
                EXPECT_EQ(v.second["dcow"], st->pvs_dcows) << what << " " << v.first;
                EXPECT_EQ(m.dryrun || m.serial ? v.second["distinct"] : 0, st->pvs_unique_crcs) << what << " " << v.first;
            }
        }
    }
    // Dry runs neither tracked, drained nor deferred; no run tracked or drained.
    EXPECT_TRUE(journal("VVCMD_TRACK_DDS").empty());
    EXPECT_TRUE(journal("VVCMD_DRAIN_DDC").empty());
    EXPECT_EQ(2u * 4 * 2, journal("VVCMD_DEFER_SSDEL").size()); // set and reset by each real run
}

INSTANTIATE_TEST_SUITE_P(StoreSizes, Manifest, ::testing::Values("40G", "64G", "100G"));

class Fetch : public ScanFixture {
protected:
    std::string fixture() const override
    {
        return "nodes 4\n"
               "store dds0\nid 10\nsize 40G\npages 400\ngarbage 10\n"
               "client c0 store=dds0\nid 20\nsize 8G\npages 10\npartial 3 level=2 node=2\n"
               "snap c0.s1 parent=c0 kind=ro pages=2\n"
               "client c1 store=dds0\nid 30\nsize 4G\npages 10\n";
    }
};

TEST(FetchMerge, LowerNodeWins)
{
    std::vector<vtte_t> a(SS_PTBL_ENTRIES), b(SS_PTBL_ENTRIES);
    a[5].vt_type = VT_STTE;
    a[5].vt_addr_lo = 0x111;
    b[5].vt_type = VT_STTE;
    b[5].vt_addr_lo = 0x222;
    b[6].vt_type = VT_DPTP;
    b[6].vt_addr_lo = 0x333;
    merge_ptbl(a.data(), b.data());
    EXPECT_EQ(0x111u, a[5].vt_addr_lo);
    EXPECT_EQ(VT_DPTP, a[6].vt_type);
    EXPECT_EQ(0x333u, a[6].vt_addr_lo);
    EXPECT_EQ(VT_INV, a[7].vt_type);
}

// c0's level-2 entries that only node 2 sees are read from node 2: their references are found.
TEST_F(Fetch, EntriesOfOneNodesViewAreFound)
{
    std::map<std::string, uint64_t> c0;
    for (const std::string &r : manifest("vvcount")) {
        std::string name;
        auto v = row_values(r, &name);
        if (name == "c0")
            c0 = v;
    }
    scans(1, 8);
    ASSERT_EQ(0, cur_dds->dvi_run_status);
    EXPECT_EQ(c0["stte"], vv_stats(listed("c0"))->pvs_sttes);
    EXPECT_EQ(10, atomic_read(&cur_dds->dvi_num_crc_bits));
    // Every level-1 and level-2 table was asked of each of the four nodes.
    auto l1 = journal("lvl=1");
    ASSERT_FALSE(l1.empty());
    EXPECT_EQ(0u, l1.size() % 4);
}

// A reference past the end of c1 (4 GiB), in the level-3 table that holds the end: the walk stops
// at the size and the page stays unreferenced.
TEST_F(Fetch, WalkStopsAtTheSize)
{
    auto garbage = manifest("garbage");
    ASSERT_FALSE(garbage.empty());
    std::string page = garbage[0].substr(garbage[0].rfind(' ') + 1);
    ctl({"ref", "30", "0x7FFFE0", page});
    ctl({"vv", "change", "30", "v_virtsize=0x7FFFE0"}); // one page short of 4 GiB
    scans(1, 8);
    EXPECT_EQ(0, cur_dds->dvi_run_status);
    EXPECT_EQ(10, atomic_read(&cur_dds->dvi_num_crc_bits));
    // Inside the size the same reference is found.
    ctl({"vv", "change", "30", "v_virtsize=0x800000"});
    scans(1, 8);
    EXPECT_EQ(9, atomic_read(&cur_dds->dvi_num_crc_bits));
}

// A volume of size 0 yields no table: the run goes on, unless the volume has a read-only child.
TEST_F(Fetch, SizeZeroAbandonsOnlyWithAReadOnlyChild)
{
    ctl({"vv", "change", "30", "v_virtsize=0"});
    scans(1, 8);
    EXPECT_EQ(0, cur_dds->dvi_run_status);
    EXPECT_EQ(0, cur_dds->dvi_abandon_run);
    ctl({"vv", "change", "20", "v_virtsize=0"});
    scans(1, 8);
    EXPECT_EQ(TE_FAIL, cur_dds->dvi_run_status);
    EXPECT_EQ(1, cur_dds->dvi_abandon_run);
    EXPECT_NE(std::string::npos, events().find("GC: DDS vv dds0 (id 10) Abandon run in walk_ptbl vid 20 lvl 1 status 0"))
        << events();
}

// A level-3 entry of a type a DDC volume cannot hold (VT_DPTP) gives the run up.
TEST_F(Fetch, BadEntryTypeAbandons)
{
    {
        std::lock_guard<std::mutex> g(model().mu);
        vvol_t *c1 = model().vv(30);
        ASSERT_NE(nullptr, c1);
        vtte_t e{};
        e.vt_type = VT_DPTP;
        e.vt_addr_lo = 0x77;
        std::string err;
        ASSERT_TRUE(model().pages.set_entry(*c1, 0x20, e, err)) << err;
    }
    scans(1, 8);
    EXPECT_EQ(TE_FAIL, cur_dds->dvi_run_status);
    EXPECT_EQ(1, cur_dds->dvi_abandon_run);
    EXPECT_NE(std::string::npos, events().find("GC: DDS dds0 (id 10) Abandon run bad tte type 3 vid 30")) << events();
}

class RealRun : public ScanFixture {
protected:
    std::string fixture() const override
    {
        return "nodes 2\n"
               "store dds0\nid 10\nsize 40G\npages 400\ngarbage 10\n"
               "client c0 store=dds0\nid 20\nsize 8G\npages 10\n"
               "snap c0.s1 parent=c0 kind=ro pages=2 id=21\n";
    }
};

// A snapshot made while pass 0 runs (here: as the re-check asks for the group) is scanned in
// pass 1, after the listing that found it.
TEST_F(RealRun, SnapshotCreatedDuringThePhaseIsScanned)
{
    lookup(0);
    max_dds_segs = 8;
    dds_segment();
    launch_dds_scans();
    ctl({"script", "MCVV_SHOW_SLICED_DIRECT", "do", "vv", "create", "c0.s2", "v_parent=21", "kind=ro", "v_id=50"});
    uint64_t from = journal_next();
    launch_ddc_scans();
    EXPECT_EQ(0, cur_dds->dvi_run_status);
    ASSERT_NE(nullptr, listed("c0.s2"));
    EXPECT_EQ(1u, listed("c0.s2")->v_visited);
    EXPECT_EQ(1u, listed("c0")->v_visited);
    auto listing = journal("MCVV_SHOW_SLICED_DIRECT", from);
    ASSERT_EQ(1u, listing.size());
    EXPECT_NE(std::string::npos, listing[0].find("values=\"20|21|50\"")) << listing[0];
    auto walked = journal("vid=50 lvl=1", from);
    ASSERT_EQ(2u, walked.size()); // both nodes
    auto seq = [](const std::string &l) { return std::strtoull(l.c_str(), nullptr, 10); };
    EXPECT_GT(seq(walked[0]), seq(listing[0]));
    // c0 and c0.s1 were walked once, in pass 0.
    EXPECT_EQ(2u, journal("vid=20 lvl=1", from).size());
    EXPECT_EQ(2u, journal("VVCMD_DEFER_SSDEL", from).size());
}

// A new volume the kernel does not know yet (v_kern_id low word 0xFFFFFFFE) is no change.
TEST_F(RealRun, VolumeUnknownToTheKernelIsNoChange)
{
    lookup(0);
    dds_segment();
    launch_dds_scans();
    ctl({"script", "MCVV_SHOW_SLICED_DIRECT", "do", "vv", "create", "c0.s2", "v_parent=21", "kind=ro",
         "v_kern_id=0xFFFFFFFE", "v_id=50"});
    testing::internal::CaptureStdout();
    launch_ddc_scans();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, cur_dds->dvi_run_status);
    EXPECT_EQ(nullptr, listed("c0.s2"));
    EXPECT_TRUE(journal("vid=50 lvl=").empty());
    EXPECT_NE(std::string::npos, out.find("update_vv_config: status 0 changed 0\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("Pass 1")) << out;
}

// Serial real runs defer snapshot deletion for the phase too, and wait on the hold file in
// 10-second steps (here a tenth of a second).
TEST_F(RealRun, SerialDefersAndHolds)
{
    serial_ddc_scan = 1;
    ::setenv("QOR_INTERVALS", "100", 1);
    lookup(0);
    dds_segment();
    launch_dds_scans();
    std::string hold = root_ + "/var/opt/qor/touchfiles/storesweep_hold_scan";
    std::filesystem::create_directories(root_ + "/var/opt/qor/touchfiles");
    { std::ofstream(hold) << ""; }
    std::thread lift([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::filesystem::remove(hold);
    });
    uint64_t from = journal_next();
    testing::internal::CaptureStdout();
    launch_ddc_scans();
    std::string out = testing::internal::GetCapturedStdout();
    lift.join();
    ::setenv("QOR_INTERVALS", "1", 1);
    EXPECT_EQ(0, cur_dds->dvi_run_status);
    EXPECT_NE(std::string::npos, out.find("Holding storesweep on flagfile storesweep_hold_scan\n")) << out;
    auto defer = journal("VVCMD_DEFER_SSDEL", from);
    ASSERT_EQ(2u, defer.size());
    auto ptbl = journal("VVCMD_GET_PTBL", from);
    ASSERT_FALSE(ptbl.empty());
    auto seq = [](const std::string &l) { return std::strtoull(l.c_str(), nullptr, 10); };
    EXPECT_LT(seq(defer[0]), seq(ptbl.front()));
    EXPECT_GT(seq(defer[1]), seq(ptbl.back()));
}

// A snapshot its parent's record does not link (the parent listed before it was made) is never
// reached by a family walk: the run is given up.
TEST_F(RealRun, UnreachableSnapshotAbandons)
{
    ctl({"vv", "change", "20", "v_rochild=4294967294"});
    for (int dry : {1, 0}) {
        lookup(dry);
        dds_segment();
        launch_dds_scans();
        launch_ddc_scans();
        EXPECT_EQ(TE_FAIL, cur_dds->dvi_run_status) << dry;
        EXPECT_EQ(1, cur_dds->dvi_abandon_run) << dry;
    }
    EXPECT_NE(std::string::npos, events().find("GC: DDS dds0 (id 10) Abandon run vv c0.s1 (id 21) not scanned"))
        << events();
}

} // namespace

namespace {

// dss_flags of the statistics records: a DDC volume's 15 in a dry or serial run and 14 in a
// parallel one; the store's 2 in a dry run and 18 otherwise, whatever serial_ddc_scan says.
TEST_F(RealRun, StatisticsFlags)
{
    struct Mode {
        int dryrun, serial;
        const char *ddc, *store;
    } modes[] = {{1, 0, "15", "2"}, {1, 1, "15", "2"}, {0, 1, "15", "18"}, {0, 0, "14", "18"}};
    auto flags = [](const std::string &l) {
        size_t at = l.find(" flags=");
        return at == std::string::npos ? std::string() : l.substr(at + 7, l.find(' ', at + 7) - at - 7);
    };
    for (const Mode &m : modes) {
        serial_ddc_scan = m.serial;
        scans(m.dryrun, 8);
        uint64_t from = journal_next();
        update_toc_stats();
        EXPECT_EQ(0, exit_code);
        auto recs = journal("RETURN_DEDUP_STATS", from);
        ASSERT_EQ(3u, recs.size()) << m.dryrun << m.serial;
        EXPECT_NE(std::string::npos, recs[0].find("name=\"c0\"")) << recs[0];
        EXPECT_NE(std::string::npos, recs[2].find("name=\"dds0\"")) << recs[2];
        EXPECT_EQ(m.ddc, flags(recs[0])) << m.dryrun << m.serial;
        EXPECT_EQ(m.ddc, flags(recs[1])) << m.dryrun << m.serial;
        EXPECT_EQ(m.store, flags(recs[2])) << m.dryrun << m.serial;
    }
}

} // namespace
