// The master's loop, its reply monitors and the cluster monitor over the node table (and the
// cluster monitor over the run's cluster snapshot), in process
// against the kernel and system manager model: threads acting as nodes 1 to 3 answer every
// request at once while node 3 leaves and joins the cluster again and again. Labelled
// concurrency, so that ThreadSanitizer runs it. The threads the master starts run until the
// process ends: one test in this program.
#include <atomic>
#include <set>
#include <thread>

#include "model_fixture.h"
#include "storesweep.h"
#include "storesweep_mcall.h"

namespace {

using arraytest::Req;

class MasterThreads : public arraytest::ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        ::setenv("QOR_INTERVALS", "1000", 1);
        ::setenv("QOR_NODE", "0", 1);
        storesweep_init_inj();
        storesweep_init_dvars();
        for (const char *name : {"dds0", "dds1", "dds2", "dds3"})
            vv(name, {"v_dd_store=1", "v_tptype=2", "v_virtsize=0x100000"});
        ctl({"set", "online", "15"});
        ctl({"set", "netnode", "none"});
        init_ninfo();
    }
    void TearDown() override
    {
        ::unsetenv("QOR_NODE");
        ModelTest::TearDown();
    }

    // A node that takes each request and replies to it at once, until stop.
    static void node_loop(int node, const std::atomic<bool> &stop, std::atomic<int> &replies)
    {
        arrayos_sim_set_node(node);
        Req<vv_next_dds_req_t> req(VVCMD_GET_NEXT_DDS_REQ);
        Req<vv_next_dds_rep_t> rep(VVCMD_SET_NEXT_DDS_REP);
        while (!stop) {
            req->vnq_hdr.io_node = IO_NODE_ANY;
            req->vnq_nowait = 0;
            req->vnq_dds_mid = NODSK;
            if (req.call() != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (req->vnq_dds_mid == NODSK)
                continue;
            rep->vnr_dds_mid = req->vnq_dds_mid;
            rep->vnr_dryrun = req->vnq_dryrun;
            rep->vnr_status = 0;
            if (rep.call() == 0)
                replies++;
        }
    }
};

TEST_F(MasterThreads, LoopRepliesAndClusterMonitorShareTheNodeTable)
{
    max_concurrent_scans = 3;
    gc_allowed_nodes = 0xE; // the master never collects itself here
    dds_gc_req_gap = 0;
    ASSERT_EQ(0, init_cluster_state());
    do_master_restart_work();
    launch_cluster_monitor();

    std::atomic<bool> stop{false};
    std::atomic<int> replies{0};
    std::vector<std::thread> nodes;
    for (int n = 1; n <= 3; n++)
        nodes.emplace_back(node_loop, n, std::cref(stop), std::ref(replies));
    // Each change is followed by a new snapshot, as a collection takes one at its start while
    // the cluster monitor compares against it.
    std::thread churn([&] {
        arrayos_sim_set_node(0);
        for (int i = 0; i < 20 && !stop; i++) {
            ctl({"node", "offline", "3"});
            take_cluster_snapshot();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ctl({"node", "online", "3"});
            take_cluster_snapshot();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (int cycle = 0; cycle < 2000 && replies < 60; cycle++)
        master_cycle();
    churn.join();
    stop = true;
    for (std::thread &t : nodes)
        t.join();

    EXPECT_GE(replies.load(), 60);
    // A node got a store only while idle: the kernel never refused a post for a taken request.
    EXPECT_TRUE(journal("VVCMD_SET_NEXT_DDS_REQ to=1 mid=").size() > 0);
    for (const std::string &line : journal("VVCMD_SET_NEXT_DDS_REQ"))
        EXPECT_EQ(std::string::npos, line.find("status=16")) << line;
    // Two stores at once at most on different nodes, never one store on two.
    std::set<uint32_t> busy;
    for (int n = 0; n < MAX_NODES; n++) {
        dds_node_info_t e = ninfo_entry(n);
        if (e.dni_dds_mid != NODSK) {
            EXPECT_TRUE(busy.insert(e.dni_dds_mid).second) << n;
        }
    }
}

} // namespace
