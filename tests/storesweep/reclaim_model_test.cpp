// Real runs in process against the kernel and system manager model serving a famgen array: what
// the reclaim frees (the model's journal against famgen's manifest), what stays referenced (the
// model's own reference count), the statistics it reports and the kernel state it leaves.
#include <set>
#include <sstream>

#include "manifest_row.h"
#include "line_field.h"
#include "sweep_fixture.h"

namespace {

using sweeptest::field;

// The store's collection: nodes, segments, serial_ddc_scan and the store's size.
struct Row {
    int nodes, segs, serial;
    const char *size;
};

std::ostream &operator<<(std::ostream &o, const Row &r)
{
    return o << r.nodes << " nodes, -s " << r.segs << ", serial " << r.serial << ", " << r.size;
}

// A sparse store of G = 40 unreferenced pages among 3000 (one referenced twice, zero and VT_DCOW
// entries of its own), a client with a read-only and a read-write snapshot, another alone.
std::string reclaim_recipe(int nodes, const std::string &size)
{
    return "nodes " + std::to_string(nodes) +
           "\n"
           "store dds0\nid 10\nsize " + size + "\nlayout random\npages 3000\ngarbage 40\ntwice 5\nmpg 1\nzero 4\ndcow 3\n"
           "client c0 store=dds0\nid 20\nsize 8G\npages 30\nzero 10\npdi 4\ndcow 3\n"
           "snap c0.s1 parent=c0 kind=ro pages=5 zero=2 pdi=1 dcow=2\n"
           "snap c0.s2 parent=c0 kind=rw pages=4 dcow=1\n"
           "client c1 store=dds0\nid 30\nsize 4G\npages 12\nzero 1\n";
}

class ReclaimFixture : public sweeptest::SweepFixture {
protected:
    static void SetUpTestSuite()
    {
        SweepFixture::SetUpTestSuite();
        // The senders live as long as the process; each test's array is theirs at its first call.
        static bool launched = false;
        if (!launched) {
            init_rcl_qs();
            launch_rcl_threads();
            launched = true;
        }
    }
    // One real (or dry) client run on dds0 as execute_client makes it; its status, its output in
    // *out, the blocks it counted freed in *freed.
    int run(int dryrun, std::string *out, uint64_t *freed)
    {
        free_dds_info();
        forget();
        init_cur_dds("dds0", NODSK, DVI_NAME_KNOWN, dryrun);
        EXPECT_EQ(0, init_cluster_state());
        testing::internal::CaptureStdout();
        int status = scan_this_dds();
        *out = testing::internal::GetCapturedStdout();
        *freed = cur_dds->dvi_blks_freed;
        return status;
    }
    // The addresses the model freed, from journal sequence `from`.
    std::set<uint64_t> freed_addresses(uint64_t from = 0)
    {
        std::set<uint64_t> out;
        for (const std::string &l : journal("gc-address", from))
            if (l.find(" freed") != std::string::npos)
                out.insert(std::stoull(field(l, "va"), nullptr, 16));
        return out;
    }
    std::set<uint64_t> garbage_addresses()
    {
        std::set<uint64_t> out;
        for (const std::string &r : sweeptest::store_rows(root_, "garbage")) {
            std::istringstream in(r);
            std::string w, va;
            in >> w >> w >> w >> va; // "vv <id> va 0x..."
            out.insert(std::stoull(va, nullptr, 16));
        }
        return out;
    }
    // Pages the model counts referenced by the group that the store no longer maps.
    size_t referenced_unmapped()
    {
        std::lock_guard<std::mutex> g(model().mu);
        aosd::Model::RefCount &rc = model().refs_of(10);
        std::set<uint64_t> mapped;
        std::string err;
        EXPECT_TRUE(model().pages.walk(*model().vv(10), [&](uint64_t, const vtte_t &e) {
            if (e.vt_type == VT_DTTE && !vtte_is_zero(&e))
                mapped.insert(vtte_page(&e));
        }, err)) << err;
        size_t n = 0, refs = 0;
        for (const auto &r : rc.refs) {
            if (r.second == 0)
                continue;
            ++refs;
            n += mapped.count(r.first) == 0;
        }
        EXPECT_GT(refs, 0u);
        return n;
    }
    // Trackers and active deferrals the model still holds.
    size_t kernel_state()
    {
        std::lock_guard<std::mutex> g(model().mu);
        size_t n = model().trackers.size();
        for (const auto &d : model().deferrals)
            n += d.second.active();
        return n;
    }
};

class ReclaimRun : public ReclaimFixture, public ::testing::WithParamInterface<Row> {
protected:
    std::string fixture() const override { return reclaim_recipe(GetParam().nodes, GetParam().size); }
};

// Exactly the manifest's garbage addresses are freed and reported; every page the group
// references stays mapped; a second run frees nothing; no tracking or deferral is left.
TEST_P(ReclaimRun, FreesExactlyTheGarbage)
{
    const Row &row = GetParam();
    max_dds_segs = row.segs;
    serial_ddc_scan = row.serial;
    std::set<uint64_t> garbage = garbage_addresses();
    ASSERT_EQ(40u, garbage.size());

    std::string out;
    uint64_t freed = 0;
    ASSERT_EQ(0, run(0, &out, &freed)) << out;
    EXPECT_EQ(0, exit_code) << out;
    EXPECT_EQ(garbage, freed_addresses());
    EXPECT_TRUE(journal("freed-while-referenced").empty());
    EXPECT_EQ(0u, referenced_unmapped());
    EXPECT_EQ(32u * garbage.size(), freed);
    EXPECT_NE(std::string::npos, out.find("Total space freed: " + std::to_string(32 * garbage.size()) + " blocks\n"))
        << out;
    auto store_stats = journal("RETURN_DEDUP_STATS name=\"dds0\"");
    ASSERT_EQ(1u, store_stats.size());
    EXPECT_EQ(std::to_string(32 * garbage.size()), field(store_stats[0], "freed")) << store_stats[0];
    // Each request went to an online node, and the run counted each one.
    auto reqs = journal("VVCMD_GC_DDS_V2");
    uint32_t counted = 0;
    for (uint32_t c : num_reclaim_ioctls)
        counted += c;
    EXPECT_EQ(reqs.size(), counted);
    for (const std::string &l : reqs) {
        EXPECT_LT(std::stoi(field(l, "to")), row.nodes) << l;
        EXPECT_EQ("0", field(l, "status")) << l;
    }
    EXPECT_EQ(0u, kernel_state());

    uint64_t next = journal_next();
    ASSERT_EQ(0, run(0, &out, &freed)) << out;
    EXPECT_TRUE(freed_addresses(next).empty());
    EXPECT_EQ(0u, freed);
    EXPECT_TRUE(journal("VVCMD_GC_DDS_V2", next).empty());
    EXPECT_NE(std::string::npos, out.find("Total space freed: 0 blocks\n")) << out;
    EXPECT_EQ(0u, referenced_unmapped());
    EXPECT_EQ(0u, kernel_state());
}

INSTANTIATE_TEST_SUITE_P(Rows, ReclaimRun,
                         ::testing::Values(Row{1, 8, 0, "40G"}, Row{2, 1, 1, "40G"}, Row{4, 64, 0, "100G"},
                                           Row{4, 8, 1, "100G"}, Row{2, 64, 0, "100G"}, Row{1, 1, 1, "100G"}));

} // namespace
