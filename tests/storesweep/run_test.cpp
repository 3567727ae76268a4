// Whole client runs of storesweep on a simulated array: the store lookup, the kernel controls
// that bracket a run and the "-p" backlog display, as the model's journal and the array's event
// log record them.
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

#include "arrayos_sim.h"
#include "qor/arrayos.h"
#include "sweep_array.h"

namespace {

using sweeptest::field;
using sweeptest::SweepArray;

// The TRACK_DDS lines of one process: "to=<node> set=<0|1>" in order.
std::vector<std::string> tracking(SweepArray &a, const std::string &pid)
{
    std::vector<std::string> out;
    for (const std::string &l : a.journal({"VVCMD_TRACK_DDS", "pid=" + pid + " "}))
        out.push_back("to=" + field(l, "to") + " set=" + field(l, "set") + " status=" + field(l, "status"));
    return out;
}

std::string pid_of_run(SweepArray &a)
{
    auto attach = a.journal({"attach", "prog=\"storesweep\""});
    return attach.empty() ? "" : field(attach.back(), "pid");
}

// On a generated store: a name the system manager does not know, a volume of the group that is
// not normal (also the store itself), a store without clients. Each stops the run before the
// start event and any tracking, with status 1.
TEST(Lookup, RefusedBeforeTracking)
{
    struct Case {
        std::vector<std::string> change; // arrayctl words before the run
        std::string store, line;
    } cases[] = {
        {{}, "nosuch", "send_show_mcall_sliced returned status 1\nDDS nosuch does not exist\n"},
        {{"vv", "change", "100", "v_state=2"}, "dds0", "all_vvs_normal: vv c0.s1 id 100 state 2 mapaudit 0\n"},
        {{"vv", "change", "30", "v_mapaudit=2"}, "dds0", "all_vvs_normal: vv c1 id 30 state 1 mapaudit 2\n"},
        {{"vv", "change", "10", "v_state=3"}, "dds0", "all_vvs_normal: vv dds0 id 10 state 3 mapaudit 0\n"},
        {{"vv", "create", "lone", "v_dd_store=1", "v_tptype=2", "v_virtsize=0x5000000"}, "lone",
         "Second send_show_mcall_sliced returned status 1\n"},
    };
    for (const Case &c : cases) {
        SweepArray a(1000, SweepArray::kGeneratedStore);
        ASSERT_TRUE(a.ok());
        if (!c.change.empty())
            a.ctl(c.change);
        std::string out;
        EXPECT_EQ(1, a.run({"-v", c.store}, 0, &out)) << c.line;
        EXPECT_NE(std::string::npos, out.find(c.line)) << out;
        if (c.store != "dds0") {
            EXPECT_EQ("error: No volumes to check.\n", out.substr(out.rfind("error: "))) << out;
        }
        EXPECT_TRUE(a.journal({"VVCMD_TRACK_DDS"}).empty()) << c.line;
        EXPECT_TRUE(a.events().empty()) << c.line;
    }
}

// The lookup of a generated store in one-record replies (a family stays whole): the group's
// records in the system manager's order and number, as the run lists them.
TEST(Lookup, GeneratedStoreInSmallReplies)
{
    SweepArray a(1000, SweepArray::kGeneratedStore);
    ASSERT_TRUE(a.ok());
    a.ctl({"set", "chunk", "1"});
    std::string out;
    ASSERT_EQ(0, a.run({"-n", "-v", "dds0"}, 0, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("dds_vv id:    10\ndds_vv name:  dds0\ndds_vv size:  0x5000000\n"
                                          "VV 0: Id 20 Name c0 Type: DPTP")) << out;
    EXPECT_NE(std::string::npos, out.find("VV 1: Id 100 Name c0.s1 Type: DPTP")) << out;
    EXPECT_NE(std::string::npos, out.find("VV 2: Id 30 Name c1 Type: DPTP")) << out;
    EXPECT_EQ(std::string::npos, out.find("VV 3:")) << out;
    auto group = a.journal({"MCVV_SHOW_DIRECT", "filter=\"20|100|30\""});
    ASSERT_EQ(4u, group.size()); // two families, looked up at steps 2 and 8
    EXPECT_EQ("2", field(group[0], "count"));
    EXPECT_EQ("1", field(group[1], "count"));
    // A dry run neither tracks nor drains.
    EXPECT_TRUE(a.journal({"VVCMD_TRACK_DDS"}).empty());
    EXPECT_TRUE(a.journal({"VVCMD_DRAIN_DDC"}).empty());
}

// As node 1 of four: tracking starts on node 1, then on the others at once; stops on the others
// in ascending order, then on node 1. Drain goes to all four.
TEST(Controls, TrackingOrder)
{
    SweepArray a(1000, SweepArray::kGeneratedStore);
    ASSERT_TRUE(a.ok());
    std::string out;
    ASSERT_EQ(0, a.run({"-v", "dds0"}, 1, &out)) << out;
    std::string pid = pid_of_run(a);
    std::vector<std::string> want = {"to=1 set=1 status=0", "to=0 set=1 status=0", "to=2 set=1 status=0",
                                     "to=3 set=1 status=0", "to=0 set=0 status=0", "to=2 set=0 status=0",
                                     "to=3 set=0 status=0", "to=1 set=0 status=0"};
    EXPECT_EQ(want, tracking(a, pid));
    EXPECT_EQ(4u, a.journal({"VVCMD_DRAIN_DDC", "pid=" + pid + " "}).size());
    auto ev = a.events("GC: Start run");
    auto end = a.events("GC: End run");
    ev.insert(ev.end(), end.begin(), end.end());
    ASSERT_EQ(2u, ev.size());
    EXPECT_NE(std::string::npos, ev[0].find("GC: Start run on DDS vv dds0 (id 10) Dryrun: 0")) << ev[0];
    EXPECT_NE(std::string::npos, ev[1].find("GC: End run on DDS dds0 (id 10) status 0 abandon 0 dryrun 0")) << ev[1];
    EXPECT_EQ(std::string::npos, a.ctl({"state"}).find("tracker vid=")) << a.ctl({"state"});
}

// A drain refused on node 2: tracking is stopped everywhere it started and the run's status, and
// so the exit status, is the drain's.
TEST(Controls, FailedDrainStopsTracking)
{
    SweepArray a;
    ASSERT_TRUE(a.ok());
    a.standard_store();
    a.ctl({"script", "VVCMD_DRAIN_DDC", "node=2", "answer", "5", "drain refused"});
    std::string out;
    EXPECT_EQ(5, a.run({"-v", "dds0"}, 0, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("drain_ddc_reqs returned 5\n")) << out;
    std::string pid = pid_of_run(a);
    std::vector<std::string> want = {"to=0 set=1 status=0", "to=1 set=1 status=0", "to=2 set=1 status=0",
                                     "to=3 set=1 status=0", "to=1 set=0 status=0", "to=2 set=0 status=0",
                                     "to=3 set=0 status=0", "to=0 set=0 status=0"};
    EXPECT_EQ(want, tracking(a, pid));
    EXPECT_EQ(std::string::npos, a.ctl({"state"}).find("tracker vid=")) << a.ctl({"state"});
    auto ev = a.events();
    ASSERT_EQ(2u, ev.size());
    EXPECT_NE(std::string::npos, ev[1].find("status 5 abandon 0 dryrun 0")) << ev[1];
}

// Another run tracks the store on node 2 (this test process, as node 2): the start there is
// refused, the run ends with that status, and no stop goes to node 2, so the other run keeps
// its tracking; the nodes where the start succeeded are stopped.
TEST(Controls, RefusedStartLeavesOtherRunsTracking)
{
    SweepArray a;
    ASSERT_TRUE(a.ok());
    a.standard_store();
    ::setenv("QOR_ROOT", a.root().c_str(), 1);
    arrayos_sim_set_node(2);
    void *req = ioctl_alloc(VVCMD_TRACK_DDS, sizeof(vv_track_dds_t));
    auto *t = static_cast<vv_track_dds_t *>(req);
    t->vtd_hdr.io_node = 2;
    t->vtd_vid = 1;
    t->vtd_nid = 2;
    t->vtd_pid = getpid();
    t->vtd_set = 1;
    ASSERT_EQ(0, ioctl_call(req)) << t->vtd_hdr.io_ertxt;

    std::string out;
    EXPECT_EQ(TE_BUSY, a.run({"-v", "dds0"}, 0, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("mark_vv_state: remote ioctls returned 16 fails 0x4\n")) << out;
    std::string pid = pid_of_run(a);
    std::vector<std::string> want = {"to=0 set=1 status=0", "to=1 set=1 status=0", "to=2 set=1 status=16",
                                     "to=3 set=1 status=0", "to=1 set=0 status=0", "to=3 set=0 status=0",
                                     "to=0 set=0 status=0"};
    EXPECT_EQ(want, tracking(a, pid));
    std::string state = a.ctl({"state"});
    EXPECT_NE(std::string::npos, state.find("tracker vid=1 node=2 pid=" + std::to_string(getpid()))) << state;
    EXPECT_EQ(std::string::npos, state.find("node=0 pid=" + pid)) << state;

    // A start refused on the run's own node: nothing was started, nothing is stopped.
    t->vtd_hdr.io_node = 2;
    t->vtd_set = 0;
    ASSERT_EQ(0, ioctl_call(req));
    a.ctl({"script", "VVCMD_TRACK_DDS", "node=0", "answer", "16", "held"});
    EXPECT_EQ(TE_BUSY, a.run({"-v", "dds0"}, 0, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("mark_vv_state: active ioctl to local failed held status 16\n")) << out;
    auto only = tracking(a, pid_of_run(a));
    ASSERT_EQ(1u, only.size());
    EXPECT_EQ(0u, only[0].find("to=0 ")) << only[0];
    EXPECT_NE(std::string::npos, only[0].find("status=16")) << only[0];
    ioctl_free(req);
    arrayos_sim_set_node(-1);
    ::unsetenv("QOR_ROOT");
}

// "-p": the start event, a backlog line per online node, no tracking and no end event; status 1
// once a node's pending log reaches gc_log_threshold_gb (1024 GB: 32768 pages of 32 KiB).
TEST(Controls, LogBacklogDisplay)
{
    struct Case {
        const char *len1;
        int status;
        const char *gb1;
    } cases[] = {{"32767", 0, "1023"}, {"32768", 1, "1024"}};
    for (const Case &c : cases) {
        SweepArray a;
        ASSERT_TRUE(a.ok());
        a.standard_store(0x7);
        a.ctl({"set", "loglen", "1", "1", c.len1});
        a.ctl({"set", "loglen", "2", "1", "64"});
        std::string out;
        EXPECT_EQ(c.status, a.run({"-p", "-v", "dds0"}, 0, &out)) << out;
        std::string want = std::string("Pending log gb for vv dds0 (id 1) on node 0 gb 0 list len 0\n") +
                           "Pending log gb for vv dds0 (id 1) on node 1 gb " + c.gb1 + " list len " + c.len1 + "\n" +
                           "Pending log gb for vv dds0 (id 1) on node 2 gb 2 list len 64\n";
        EXPECT_NE(std::string::npos, out.find(want)) << out;
        EXPECT_EQ(std::string::npos, out.find("on node 3")) << out;
        auto ev = a.events();
        ASSERT_EQ(1u, ev.size());
        EXPECT_NE(std::string::npos, ev[0].find("GC: Start run on DDS vv dds0 (id 1) Dryrun: 0")) << ev[0];
        EXPECT_TRUE(a.journal({"VVCMD_TRACK_DDS"}).empty());
    }
}

} // namespace
