// Whole real runs of storesweep as child processes on a generated store when the cluster or the
// kernel gives the run up part way: a node that leaves during the DDC phase or the reclaim, a log
// backlog, a second run of the same store. Each leaves the store consistent (freed within the
// garbage, references intact, no tracking or deferral left) and a later run frees the rest.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "manifest_row.h"
#include "qor/arrayos.h"
#include "sweep_array.h"

namespace {

using sweeptest::field;
using sweeptest::SweepArray;

std::set<uint64_t> freed_addresses(SweepArray &a)
{
    std::set<uint64_t> out;
    for (const std::string &l : a.journal({"gc-address", " freed"}))
        out.insert(std::stoull(field(l, "va"), nullptr, 16));
    return out;
}

std::set<uint64_t> garbage_addresses(SweepArray &a)
{
    std::set<uint64_t> out;
    for (const std::string &r : sweeptest::store_rows(a.root(), "garbage"))
        out.insert(std::stoull(r.substr(r.find(" va ") + 4), nullptr, 16));
    return out;
}

// Freed within the garbage, nothing referenced freed, no tracker and no deferral left.
void expect_consistent(SweepArray &a)
{
    std::set<uint64_t> garbage = garbage_addresses(a), freed = freed_addresses(a);
    for (uint64_t va : freed)
        EXPECT_EQ(1u, garbage.count(va)) << std::hex << va;
    EXPECT_TRUE(a.journal({"freed-while-referenced"}).empty());
    std::string state = a.ctl({"state"});
    EXPECT_EQ(std::string::npos, state.find("tracker vid=")) << state;
    EXPECT_EQ(std::string::npos, state.find("set=1")) << state;
    EXPECT_EQ(std::string::npos, state.find("waiting=1")) << state;
}

// A later run, with the cluster whole again, frees the rest: then exactly the garbage.
void expect_later_run_frees_the_rest(SweepArray &a)
{
    std::string out;
    EXPECT_EQ(0, a.run({"-v", "dds0"}, 0, &out)) << out;
    EXPECT_EQ(garbage_addresses(a), freed_addresses(a));
    expect_consistent(a);
}

// Node 2 leaves at the third page-table request of the DDC phase: the reclaim is given up,
// status 1, nothing freed.
TEST(NodeFailure, DuringTheDdcPhase)
{
    SweepArray a(1000, SweepArray::kGeneratedStore);
    ASSERT_TRUE(a.ok());
    ASSERT_EQ(5u, garbage_addresses(a).size());
    a.ctl({"script", "VVCMD_GET_PTBL", "nth=3", "do", "node", "offline", "2"});
    std::string out;
    EXPECT_EQ(1, a.run({"-v", "dds0"}, 0, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("scan_this_dds: Abandoning reclaim due to cluster state change.\n")) << out;
    EXPECT_TRUE(a.journal({"VVCMD_GC_DDS_V2"}).empty());
    EXPECT_TRUE(freed_addresses(a).empty());
    auto end = a.events("GC: End run");
    ASSERT_EQ(1u, end.size());
    EXPECT_NE(std::string::npos, end[0].find("status 1 abandon 1 dryrun 0")) << end[0];
    expect_consistent(a);
    a.ctl({"node", "online", "2"});
    expect_later_run_frees_the_rest(a);
}

// Node 2 leaves at the reclaim's first request to the kernel (the senders' log backlog test,
// held there a moment): the cluster monitor gives the run up and no request is sent after it.
TEST(NodeFailure, DuringTheReclaim)
{
    SweepArray a(1000, SweepArray::kGeneratedStore);
    ASSERT_TRUE(a.ok());
    a.ctl({"script", "VVCMD_GET_LOGPROC_LEN_V2", "do", "node", "offline", "2"});
    a.ctl({"script", "VVCMD_GET_LOGPROC_LEN_V2", "delay", "300"});
    std::string out;
    EXPECT_EQ(1, a.run({"-v", "dds0"}, 0, &out)) << out;
    auto left = a.journal({"cluster", "online=0xb"});
    ASSERT_EQ(1u, left.size());
    uint64_t change = std::stoull(left[0]);
    for (const std::string &l : a.journal({"VVCMD_GC_DDS_V2"}))
        EXPECT_LT(std::stoull(l), change) << l;
    auto ev = a.events("Abandon run cluster state change");
    ASSERT_EQ(1u, ev.size()) << out;
    EXPECT_NE(std::string::npos, ev[0].find("GC: DDS dds0 (id 10) Abandon run cluster state change cur 0xf cws 0xb"))
        << ev[0];
    expect_consistent(a);
    a.ctl({"script", "clear"});
    a.ctl({"node", "online", "2"});
    expect_later_run_frees_the_rest(a);
}

// Node 1's pending log reaches gc_log_threshold_gb (1024 GB): the event, the senders give up and
// send nothing.
TEST(NodeFailure, LogBacklog)
{
    SweepArray a(1000, SweepArray::kGeneratedStore);
    ASSERT_TRUE(a.ok());
    a.ctl({"set", "loglen", "1", "10", "32768"});
    std::string out;
    EXPECT_EQ(1, a.run({"-v", "dds0"}, 0, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("node_send_recl_ioctls: Abandon run due to log_proc_clogged true\n")) << out;
    auto ev = a.events("Log proc GB");
    ASSERT_FALSE(ev.empty());
    EXPECT_NE(std::string::npos, ev[0].find("GC: DDS vv dds0 (id 10) Log proc GB on nid 1 is 1024")) << ev[0];
    EXPECT_TRUE(a.journal({"VVCMD_GC_DDS_V2"}).empty());
    expect_consistent(a);
    a.ctl({"set", "loglen", "1", "10", "0"});
    expect_later_run_frees_the_rest(a);
}

// A second client starts while the first is held by the hold file: its tracking start is refused
// and it exits with that status; the first then frees exactly the garbage.
TEST(TwoRuns, SecondIsRefusedFirstFreesTheGarbage)
{
    SweepArray a(1000, SweepArray::kGeneratedStore);
    ASSERT_TRUE(a.ok());
    std::filesystem::path hold = a.root() + "/var/opt/qor/touchfiles/storesweep_hold_scan";
    std::filesystem::create_directories(hold.parent_path());
    std::ofstream(hold.string()) << "";
    ArrayChild first;
    ASSERT_TRUE(a.start({"-v", "dds0"}, 0, first));
    // Held once it deferred snapshot deletion.
    for (int i = 0; i < 600 && a.journal({"VVCMD_DEFER_SSDEL", "op=0"}).empty(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(a.journal({"VVCMD_DEFER_SSDEL", "op=0"}).empty());
    std::string out;
    EXPECT_EQ(TE_BUSY, a.run({"-v", "dds0"}, 1, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("mark_vv_state: active ioctl to local failed store 10 is tracked on node 1")) << out;
    std::filesystem::remove(hold);
    EXPECT_EQ(0, first.wait(&out)) << out;
    EXPECT_NE(std::string::npos, out.find("Holding storesweep on flagfile storesweep_hold_scan\n")) << out;
    EXPECT_EQ(garbage_addresses(a), freed_addresses(a));
    expect_consistent(a);
}

} // namespace
