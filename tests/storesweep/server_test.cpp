// storesweep in server mode: four "storesweep -b" processes as nodes 0 to 3 on one array model,
// the master (node 0) scheduling three generated stores through the kernel's mailboxes, its
// tunables set through "SWEEPR0" as an operator sets them. The waits divide by 100 (a master
// cycle of dds_gc_req_gap 2 lasts 20 ms); the tests wait for the array's events and journal
// lines, never for a time.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "server_nodes.h"

namespace {

using sweeptest::GcRun;
using sweeptest::ServerArray;
using sweeptest::ServerNode;

const std::vector<int> kFourNodes{0, 1, 2, 3};

// Every pair of runs in the list overlaps or not, as their events interleave.
bool any_overlap(ServerArray &a, int *first_node = nullptr, int *second_node = nullptr)
{
    int open_node = -1;
    for (const std::string &line : a.events("GC: ")) {
        bool start = line.find("GC: Start run") != std::string::npos;
        bool end = line.find("GC: End run") != std::string::npos;
        int node = std::atoi(line.c_str() + line.find(" node ") + 6);
        if (start && open_node >= 0) {
            if (first_node != nullptr)
                *first_node = open_node;
            if (second_node != nullptr)
                *second_node = node;
            return true;
        }
        if (start)
            open_node = node;
        if (end && node == open_node)
            open_node = -1;
    }
    return false;
}

// The hold file under the array's root while the object lives (or until released): real runs
// wait on it in their DDC phase.
class HoldFile {
public:
    explicit HoldFile(ServerArray &a) : path_(a.root() + "/var/opt/qor/touchfiles/storesweep_hold_scan")
    {
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
        std::ofstream(path_) << "hold\n";
    }
    ~HoldFile() { release(); }
    void release()
    {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

private:
    std::string path_;
};

// Waits (bounded) until the array's event log holds a line with `text`.
bool wait_event(ServerArray &a, const std::string &text)
{
    for (int i = 0; i < 6000; i++) {
        if (!a.events(text).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits (bounded) until at least n stores have been posted.
bool wait_posts(ServerArray &a, size_t n)
{
    for (int i = 0; i < 6000; i++) {
        if (a.posts().size() >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ServerMode, EveryStoreCollectedDryFirstOnTheOtherNodesInTurn)
{
    ServerArray a;
    ASSERT_TRUE(a.ok());
    // The first run's page tables answer slowly: a second run would start meanwhile if allowed.
    a.ctl({"script", "VVCMD_GET_PTBL", "delay", "300"});
    ASSERT_TRUE(a.start_nodes(kFourNodes));
    a.set_tunable("dds_gc_req_gap", 2);
    a.sysmgr_up();
    // Due again is judged in whole seconds, so which store goes next after the first round depends
    // on when each run ended: wait for two runs of each.
    std::map<std::string, std::vector<GcRun>> by_store;
    auto two_each = [&a, &by_store] {
        by_store.clear();
        for (const GcRun &r : a.runs())
            by_store[r.store].push_back(r);
        if (by_store.size() != 3)
            return false;
        for (const auto &s : by_store)
            if (s.second.size() < 2 || s.second[1].status < 0)
                return false;
        return true;
    };
    for (int i = 0; i < 1200 && !two_each(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(3u, by_store.size());
    for (auto &s : by_store) {
        ASSERT_GE(s.second.size(), 2u) << s.first;
        EXPECT_EQ(1, s.second[0].dryrun) << s.first;
        EXPECT_EQ(0, s.second[1].dryrun) << s.first;
        EXPECT_EQ(0, s.second[0].status) << s.first;
        EXPECT_EQ(0, s.second[1].status) << s.first;
    }
    // Stores waiting longest first, in list order on equal times; nodes 1, 2, 3 in turn: never
    // the master, nor (with the network on node 0) anyone else.
    std::vector<std::pair<int, int>> posts = a.posts();
    ASSERT_GE(posts.size(), 6u);
    const std::pair<int, int> first[] = {{1, 10}, {2, 40}, {3, 70}};
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(first[i], posts[i]) << i;
    for (size_t i = 0; i < posts.size(); i++)
        EXPECT_EQ(static_cast<int>(i % 3) + 1, posts[i].first) << i;
    EXPECT_FALSE(any_overlap(a));
    for (int n = 1; n < 4; n++)
        EXPECT_NE(std::string::npos, a.node(n).output().find("Executing in Server Mode Slave mode execution")) << n;
    EXPECT_NE(std::string::npos, a.node(0).output().find("Master mode execution"));
    EXPECT_NE(std::string::npos, a.node(0).output().find("issue_scan_on_node: nid 1 vvid 10 dryrun 1"));
    // Each real run tracked the store on every node and stopped where it started. The master goes
    // on posting: with no store due any more, every run posted ends before the count.
    a.set_tunable("dds_gc_req_gap", 1000000);
    auto settled = [&a] {
        size_t ended = 0;
        for (const GcRun &r : a.runs())
            ended += r.status >= 0;
        return ended == a.posts().size();
    };
    for (int i = 0; i < 600 && !settled(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // a post the new gap came too late for
    ASSERT_TRUE(settled());
    EXPECT_EQ(a.journal({"VVCMD_TRACK_DDS", "set=1"}).size(), a.journal({"VVCMD_TRACK_DDS", "set=0"}).size());
}

TEST(ServerMode, TwoScansAtOnceOnDifferentNodes)
{
    ServerArray a;
    ASSERT_TRUE(a.ok());
    // Real runs of dds0 and dds1 that hold until both have started.
    a.ctl({"vv", "change", "10", "v_gc_runs=1"});
    a.ctl({"vv", "change", "40", "v_gc_runs=1"});
    HoldFile hold(a);
    ASSERT_TRUE(a.start_nodes(kFourNodes));
    a.set_tunable("max_concurrent_scans", 2);
    a.set_tunable("dds_gc_req_gap", 2);
    a.sysmgr_up();
    ASSERT_TRUE(a.node(1).wait_output("Holding storesweep on flagfile"));
    ASSERT_TRUE(a.node(2).wait_output("Holding storesweep on flagfile"));
    hold.release();
    ASSERT_TRUE(a.wait_runs_ended(3));
    int first = -1, second = -1;
    EXPECT_TRUE(any_overlap(a, &first, &second));
    EXPECT_NE(first, second);
    EXPECT_NE(0, first);
    EXPECT_NE(0, second);
}

// Only the master's bit allowed: the master collects each store itself. Its first collection
// thread cannot attach to sysmgr: the own entry is idle again and the next cycle collects.
TEST(ServerMode, TheMasterCollectsItselfWhenOnlyItsBitIsAllowed)
{
    ServerArray a;
    ASSERT_TRUE(a.ok());
    a.ctl({"script", "attach", "node=0", "nth=2", "times=5", "answer", "5"});
    ASSERT_TRUE(a.start_nodes(kFourNodes));
    a.set_tunable("gc_allowed_nodes", 1);
    a.set_tunable("dds_gc_req_gap", 2);
    a.sysmgr_up();
    ASSERT_TRUE(a.wait_runs_ended(3));
    for (const GcRun &r : a.runs())
        EXPECT_EQ(0, r.node) << r.store;
    EXPECT_TRUE(a.posts().empty());
    std::string out = a.node(0).output();
    EXPECT_NE(std::string::npos, out.find("issue_scan_on_my_node: vv 10 dryrun 1\nissue_scan_req: vvid 10\n"));
    EXPECT_NE(std::string::npos, out.find("Unable to attach to sysmgr.\n"));
}

// dry_run_gc_cnt n: a store's collections 1, n + 1, 2n + 1 ... are dry runs (its v_gc_runs a
// multiple of n).
TEST(ServerMode, DryRunsEveryNthCollection)
{
    struct Case {
        int32_t every;
        const char *recipe;
        size_t runs;
        std::vector<int> dry; // of the first store's runs
    } cases[] = {
        {1, ServerArray::kThreeStores, 6, {1, 1}},
        {3, "nodes 4\nstore dds0\nid 10\nsize 40G\npages 100\ngarbage 3\n"
            "client c0 store=dds0\nid 20\nsize 4G\npages 20\n",
         4, {1, 0, 0, 1}},
    };
    for (const Case &c : cases) {
        ServerArray a(c.recipe);
        ASSERT_TRUE(a.ok());
        ASSERT_TRUE(a.start_nodes(kFourNodes));
        a.set_tunable("dry_run_gc_cnt", c.every);
        a.set_tunable("dds_gc_req_gap", 0);
        a.sysmgr_up();
        ASSERT_TRUE(a.wait_runs_ended(c.runs)) << c.every;
        std::vector<int> dry;
        for (const GcRun &r : a.runs()) {
            if (c.every == 1) {
                EXPECT_EQ(1, r.start_dryrun) << r.store;
            }
            if (r.store == "dds0" && r.dryrun >= 0 && dry.size() < c.dry.size())
                dry.push_back(r.dryrun);
        }
        EXPECT_EQ(c.dry, dry) << c.every;
        EXPECT_TRUE(a.journal({"VVCMD_GC_DDS_V2"}).empty() == (c.every == 1)) << c.every;
    }
}

// The kernel switch: the master skips its cycles and the slaves pause; cleared, collection
// resumes.
TEST(ServerMode, DisableDedupGcPausesMasterAndSlaves)
{
    ServerArray a;
    ASSERT_TRUE(a.ok());
    a.ctl({"set", "kvar", "disable_dedup_gc", "1"});
    ASSERT_TRUE(a.start_nodes(kFourNodes));
    a.set_tunable("dds_gc_req_gap", 2);
    a.sysmgr_up();
    for (int n = 0; n < 4; n++)
        EXPECT_TRUE(a.node(n).wait_output("Dedup GC disabled by kvar\n")) << n;
    // Several cycles of the master went by: nothing was picked or posted.
    size_t reads = 0;
    while ((reads = a.journal({"node=0", "VACMD_GET", "value=1"}).size()) < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(a.posts().empty());
    EXPECT_EQ(std::string::npos, a.node(0).output().find("Going to scan"));
    EXPECT_TRUE(a.journal({"node=1", "VVCMD_GET_NEXT_DDS_REQ"}).empty());
    a.ctl({"set", "kvar", "disable_dedup_gc", "0"});
    ASSERT_TRUE(a.wait_runs_ended(3));
}

// While sysmgr is not up (the array starts so), or recovers from a power failure, no store is
// picked; then it is.
TEST(ServerMode, NoStorePickedUntilSysmgrIsUp)
{
    ServerArray a;
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(a.start_nodes(kFourNodes));
    a.set_tunable("dds_gc_req_gap", 2);
    ServerNode &master = a.node(0);
    EXPECT_TRUE(master.wait_output("is_sysmgr_up: startup mode 5\n"));
    a.ctl({"set", "startup", "mode=7", "pfail=1"});
    EXPECT_TRUE(master.wait_output("is_sysmgr_up: pfail recovery ongoing\n"));
    a.ctl({"set", "startup", "pfail=0", "err=3"});
    EXPECT_TRUE(master.wait_output("is_sysmgr_up: mcall returned err 3\n"));
    EXPECT_EQ(std::string::npos, master.output().find("Going to scan"));
    EXPECT_TRUE(a.posts().empty());
    a.ctl({"set", "startup", "err=0"});
    EXPECT_TRUE(master.wait_output("is_sysmgr_up: sysmgr up and running \n"));
    ASSERT_TRUE(a.wait_runs_ended(1));
}

// The network node gets a store only when every other node is busy; with no interface known
// (253) that step is skipped and the master collects itself.
TEST(ServerMode, TheNetworkNodeComesAfterTheOthers)
{
    struct Case {
        const char *netnode;
        int allowed;
        std::vector<std::pair<int, int>> posts;
        const char *line;
    } cases[] = {
        {"1", 0xF, {{2, 10}, {3, 40}, {1, 70}}, "get_network_node: Active network node 1\n"},
        {"none", 0x7, {{1, 10}, {2, 40}}, "get_network_node: No if_count\n"},
    };
    for (const Case &c : cases) {
        ServerArray a;
        ASSERT_TRUE(a.ok());
        a.ctl({"set", "netnode", c.netnode});
        // The first two collections (real runs) hold on: the third store needs a third node.
        a.ctl({"vv", "change", "10", "v_gc_runs=1"});
        a.ctl({"vv", "change", "40", "v_gc_runs=1"});
        HoldFile hold(a);
        ASSERT_TRUE(a.start_nodes(kFourNodes));
        a.set_tunable("max_concurrent_scans", 3);
        a.set_tunable("gc_allowed_nodes", c.allowed);
        a.set_tunable("dds_gc_req_gap", 2);
        a.sysmgr_up();
        if (c.posts.size() == 3)
            ASSERT_TRUE(wait_posts(a, 3)) << c.netnode;
        else
            ASSERT_TRUE(a.node(0).wait_output("issue_scan_on_my_node: vv 70")) << c.netnode;
        hold.release();
        ASSERT_TRUE(a.wait_runs_ended(3)) << c.netnode;
        std::vector<std::pair<int, int>> posts = a.posts();
        posts.resize(std::min(posts.size(), c.posts.size()));
        EXPECT_EQ(c.posts, posts) << c.netnode;
        EXPECT_NE(std::string::npos, a.node(0).output().find(c.line)) << c.netnode;
        bool own = false;
        for (const GcRun &r : a.runs())
            own = own || (r.node == 0 && r.store == "dds2");
        EXPECT_EQ(c.posts.size() == 2, own) << c.netnode;
    }
}

// The kernel refuses node 3's first store: node 3 is idle again and gets it in the next cycle.
TEST(ServerMode, ARefusedPostLeavesTheNodeIdle)
{
    ServerArray a;
    ASSERT_TRUE(a.ok());
    // Node 3's first post is restart work's empty request, its second the first store.
    a.ctl({"script", "VVCMD_SET_NEXT_DDS_REQ", "node=3", "nth=2", "answer", "5", "refused"});
    // Nodes 1 and 2 hold real runs: node 3 is the only one left for the third store.
    a.ctl({"vv", "change", "10", "v_gc_runs=1"});
    a.ctl({"vv", "change", "40", "v_gc_runs=1"});
    HoldFile hold(a);
    ASSERT_TRUE(a.start_nodes(kFourNodes));
    a.set_tunable("max_concurrent_scans", 3);
    a.set_tunable("gc_allowed_nodes", 0xE);
    a.set_tunable("dds_gc_req_gap", 2);
    a.sysmgr_up();
    ASSERT_TRUE(wait_posts(a, 3));
    hold.release();
    ASSERT_TRUE(a.wait_runs_ended(3));
    EXPECT_NE(std::string::npos, a.node(0).output().find("issue_scan_on_node: nid 3 post failed status 5\n"));
    std::vector<std::pair<int, int>> posts = a.posts();
    ASSERT_GE(posts.size(), 3u);
    EXPECT_EQ(std::make_pair(3, 70), posts[2]);
    EXPECT_EQ(1u, a.journal({"VVCMD_SET_NEXT_DDS_REQ", "to=3", "scripted", "status=5"}).size());
}

TEST(ServerMode, ASlaveThatCannotAttachExits32)
{
    ServerArray a;
    ASSERT_TRUE(a.ok());
    a.ctl({"script", "attach", "node=1", "nth=2", "times=always", "answer", "5"});
    sweeptest::ServerNode slave;
    ASSERT_TRUE(slave.start(a, 1, {"-b"}));
    EXPECT_EQ(32, slave.wait());
    EXPECT_NE(std::string::npos, slave.output().find("process_master_reqs: qoropen_sys_retry returned"));
}

// Between the start and the end of node's run of store, no other run of it started.
bool collected_once_at_a_time(ServerArray &a, int node, const std::string &store)
{
    bool open = false, ended = false;
    for (const std::string &line : a.events("GC: ")) {
        int n = std::atoi(line.c_str() + line.find(" node ") + 6);
        if (line.find("Start run on DDS vv " + store + " ") != std::string::npos) {
            if (open)
                return false;
            open = n == node && !ended;
        }
        if (open && n == node && line.find("End run on DDS " + store + " ") != std::string::npos) {
            open = false;
            ended = true;
        }
    }
    return ended;
}

// The master process is killed while node 2 collects dds0, and the model (its processes standing
// for the nodes) makes node 1 master: node 1 finds node 2 busy on dds0 from the request the
// kernel still holds, watches for its reply and gives the idle nodes an empty request; dds0 is
// not collected a second time meanwhile. Node 0's process, started again, serves as a slave.
TEST(ServerMode, ANewMasterTakesOverWhatTheNodesCollect)
{
    ServerArray a;
    ASSERT_TRUE(a.ok());
    // A real run of dds0 that holds on the hold file until the new master has taken over.
    a.ctl({"vv", "change", "10", "v_gc_runs=1"});
    HoldFile hold(a);
    ASSERT_TRUE(a.start_nodes({0, 2, 3}));
    ASSERT_TRUE(a.start_nodes({1}, {"-l", "9"}));
    a.set_tunable("dds_gc_req_gap", 2, 1);
    a.set_tunable("max_concurrent_scans", 4, 1);
    a.set_tunable("gc_allowed_nodes", 0x5); // node 2 first
    a.set_tunable("dds_gc_req_gap", 2);
    a.sysmgr_up();
    ASSERT_TRUE(a.node(2).wait_output("Holding storesweep on flagfile"))
        << "node 2:\n" << a.node(2).output() << "\nnode 1:\n" << a.node(1).output() << "\nnode 0:\n" << a.node(0).output();
    a.ctl({"set", "failover", "on"});
    EXPECT_EQ(128 + SIGKILL, a.node(0).end(SIGKILL));

    ServerNode &master = a.node(1);
    EXPECT_TRUE(master.wait_output("Just became master\n"));
    EXPECT_TRUE(master.wait_output("do_master_restart_work: nid 2 is active on mid 10\n"));
    EXPECT_TRUE(master.wait_output("launch_reply_monitoring: nid 2\n"));
    EXPECT_TRUE(master.wait_output("do_master_restart_work: issuing NODSK scan on nid 3\n"));
    EXPECT_TRUE(master.wait_output("do_master_restart_work: issuing NODSK scan on nid 0\n"));
    ASSERT_TRUE(a.start_nodes({0}));
    hold.release();
    EXPECT_TRUE(master.wait_output("process_reply: nid 2 mid 10 dryrun 0\n"));
    ASSERT_TRUE(a.wait_runs_ended(3));
    EXPECT_TRUE(collected_once_at_a_time(a, 2, "dds0"));
    std::vector<GcRun> runs = a.runs();
    for (const GcRun &r : runs)
        EXPECT_TRUE(r.store != "dds0" || r.node == 2 || r.start_dryrun == 1) << r.node;
    EXPECT_EQ(std::string::npos, a.node(0).output().find("Master mode execution"));
    EXPECT_EQ(1u, a.journal({"master-gone was=0 master=1"}).size());
    a.ctl({"set", "failover", "off"});
}

// Node 2 leaves the cluster during a real run of dds0: the master frees its entry, node 2's
// run is abandoned before its reclaim, and the master (the only other node allowed) collects
// dds0 whole later.
TEST(ServerMode, ANodeThatLeavesIsFreedAndItsStoreCollectedElsewhere)
{
    ServerArray a;
    ASSERT_TRUE(a.ok());
    a.ctl({"vv", "change", "10", "v_gc_runs=1"});
    HoldFile hold(a);
    ASSERT_TRUE(a.start_nodes(kFourNodes));
    a.set_tunable("gc_allowed_nodes", 0x5);
    a.set_tunable("dds_gc_req_gap", 2);
    a.sysmgr_up();
    ASSERT_TRUE(a.node(2).wait_output("Holding storesweep on flagfile"));
    a.ctl({"node", "offline", "2"});
    EXPECT_TRUE(a.node(0).wait_output("clear_dead_node_runs: Clearing run on deadnode 2\n"));
    EXPECT_TRUE(wait_event(a, "GC: DDS dds0 (id 10) Abandon run cluster state change cur 0xf cws 0xb"));
    hold.release();
    EXPECT_TRUE(a.node(2).wait_output("Abandoning reclaim due to cluster state change."));
    EXPECT_TRUE(a.node(0).wait_output("Total space freed: 160 blocks\n"));
    // The run's end event follows its last output line.
    ASSERT_TRUE(a.wait_runs_ended(2));
    std::vector<GcRun> runs = a.runs();
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(2, runs[0].node);
    EXPECT_EQ(1, runs[0].abandon);
    EXPECT_EQ(1u, a.events("GC: DDS dds0 (id 10) Abandon run cluster state change cur 0xf cws 0xb").size());
    bool collected = false;
    for (const GcRun &r : runs)
        collected = collected || (r.store == "dds0" && r.node == 0 && r.status == 0 && r.dryrun == 0);
    EXPECT_TRUE(collected);
    EXPECT_TRUE(a.journal({"VVCMD_GC_DDS_V2", "node=2 "}).empty());
    EXPECT_TRUE(a.journal({"freed-while-referenced"}).empty());
    EXPECT_TRUE(a.wait_state_without("tracker vid=10")) << a.ctl({"state"});
}

} // namespace
