// Whole runs of storesweep on a generated store as child processes: what a dry run prints, the
// events and statistics records it leaves, a statistics send refused, and a page-table request
// refused in the middle of a real run.
#include <cstdio>
#include <cstdlib>

#include "manifest_row.h"
#include "sweep_array.h"

namespace {

using sweeptest::field;
using sweeptest::row_values;
using sweeptest::SweepArray;

std::vector<std::string> manifest(SweepArray &a, const std::string &kind)
{
    return sweeptest::store_rows(a.root(), kind);
}

// The generated store (dds0, 5 of its 200 pages unreferenced) as a dry run: the phases' figures
// and the per-volume rows are famgen's, the statistics records go out in list order with the
// store's last, and nothing is tracked, drained, deferred or freed.
TEST(Stats, DryRunReportsWhatFamgenMade)
{
    SweepArray a(1000, SweepArray::kGeneratedStore);
    ASSERT_TRUE(a.ok());
    std::string out;
    ASSERT_EQ(0, a.run({"-n", "-v", "dds0"}, 0, &out)) << out;

    auto dds = row_values(manifest(a, "dds").at(0));
    EXPECT_NE(std::string::npos, out.find("Num DDS CRCs found: " + std::to_string(dds["dtte"]) + "\n")) << out;
    uint64_t sttes = 0;
    for (const std::string &r : manifest(a, "vvcount")) {
        std::string name;
        auto v = row_values(r, &name);
        sttes += v["stte"];
        unsigned long long written = v["dtte"] + v["stte"], stored = v["dtte"] + v["distinct"];
        char row[400];
        std::snprintf(row, sizeof row, "%32s %12llu %12llu %12llu %12llu %12llu %20llu %20llu %.2f\n", name.c_str(),
                      static_cast<unsigned long long>(v["dtte"]), static_cast<unsigned long long>(v["ztte"]),
                      static_cast<unsigned long long>(v["stte"]), static_cast<unsigned long long>(v["dcow"]),
                      static_cast<unsigned long long>(v["distinct"]), written, stored,
                      stored ? static_cast<double>(static_cast<float>(written) / static_cast<float>(stored)) : 0.0);
        EXPECT_NE(std::string::npos, out.find(row)) << row << out;
    }
    EXPECT_NE(std::string::npos, out.find("Num DDC CRCs found: " + std::to_string(sttes) + "\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Total space to be freed: 160 blocks\n")) << out;

    auto ev = a.events();
    auto has = [&](const std::string &t) {
        for (const std::string &e : ev)
            if (e.find(t) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(has("GC: DDS vv dds0 (id 10) Unused CRCs 5")) << ev.size();
    EXPECT_TRUE(has("GC: Final Stats: Total space to be freed: 80 KB Total time taken: ")) << ev.size();
    EXPECT_TRUE(has("Dryrun: 1 Abandon run: 0"));
    EXPECT_TRUE(has("GC: DDS vv dds0 (id 10) VV c0.s1 (id 100) DTTEs: "));
    EXPECT_TRUE(has("GC: End run on DDS dds0 (id 10) status 0 abandon 0 dryrun 1"));

    auto recs = a.journal({"MCVV_MAPAUDIT_NOTIFY", "RETURN_DEDUP_STATS"});
    ASSERT_EQ(4u, recs.size());
    const char *names[] = {"c0", "c0.s1", "c1", "dds0"};
    const char *flags[] = {"15", "15", "15", "2"};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(names[i], field(recs[static_cast<size_t>(i)], "name")) << recs[static_cast<size_t>(i)];
        EXPECT_EQ(flags[i], field(recs[static_cast<size_t>(i)], "flags")) << recs[static_cast<size_t>(i)];
        EXPECT_EQ("0", field(recs[static_cast<size_t>(i)], "freed")) << recs[static_cast<size_t>(i)];
    }
    EXPECT_EQ(std::to_string(dds["dtte"]), field(recs[3], "dttes"));
    EXPECT_TRUE(a.journal({"VVCMD_TRACK_DDS"}).empty());
    EXPECT_TRUE(a.journal({"VVCMD_DRAIN_DDC"}).empty());
    EXPECT_TRUE(a.journal({"VVCMD_DEFER_SSDEL"}).empty());
    EXPECT_TRUE(a.journal({"VVCMD_GC_DDS"}).empty());
}

// The system manager refuses the first statistics record: no more are sent, the summary is
// printed all the same and the run exits 32.
TEST(Stats, RefusedSendExits32)
{
    SweepArray a(1000, SweepArray::kGeneratedStore);
    ASSERT_TRUE(a.ok());
    a.ctl({"script", "MCVV_MAPAUDIT_NOTIFY", "answer", "5", "no room"});
    std::string out;
    EXPECT_EQ(32, a.run({"-n", "-v", "dds0"}, 0, &out)) << out;
    EXPECT_EQ(1u, a.journal({"MCVV_MAPAUDIT_NOTIFY"}).size());
    EXPECT_NE(std::string::npos, out.find("***** Per VV Stats *****")) << out;
    EXPECT_NE(std::string::npos, out.find("Number of L3 ptbls in DDCs: ")) << out;
}

// The third page-table request for c0 in a real run refused (its level-1 table from node 2): the
// run unwinds, tracking stopped on every node and deferral reset, and the client exits 4.
TEST(Stats, RefusedPageTableUnwinds)
{
    SweepArray a(1000, SweepArray::kGeneratedStore);
    ASSERT_TRUE(a.ok());
    a.ctl({"script", "VVCMD_GET_PTBL", "vv=20", "nth=3", "answer", "5", "table lost"});
    std::string out;
    EXPECT_EQ(4, a.run({"-v", "dds0"}, 0, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("get_ptbl name c0 id 20 lvl 1 dbase 0x0 status 5\n")) << out;
    auto stops = a.journal({"VVCMD_TRACK_DDS", "set=0"});
    EXPECT_EQ(4u, stops.size());
    auto defer = a.journal({"VVCMD_DEFER_SSDEL"});
    ASSERT_EQ(2u, defer.size());
    EXPECT_NE(field(defer[0], "op"), field(defer[1], "op"));
    std::string state = a.ctl({"state"});
    EXPECT_EQ(std::string::npos, state.find("tracker vid=10")) << state;
    EXPECT_EQ(std::string::npos, state.find("deferral vid=10 set=1")) << state;
    auto end = a.events("GC: End run");
    ASSERT_EQ(1u, end.size());
    EXPECT_NE(std::string::npos, end[0].find("status 1 abandon 1 dryrun 0")) << end[0];
    EXPECT_TRUE(a.events("GC: Final Stats").empty());
}

} // namespace
