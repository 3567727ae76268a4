// The kernel model's waits with threads acting as nodes: the cluster wait and the master wait end
// when arrayctl's words change the mask or the master; a mailbox read wakes on a post; a taken
// request stays pending until its node replies; every read ends after its bounded wait.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "model_fixture.h"
#include "qor/cluster.h"

namespace {

using arraytest::ModelTest;
using arraytest::Req;

class ClusterTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        ASSERT_EQ(1u, vv("dds1", {"v_dd_store=1", "v_tptype=2", "v_virtsize=0x100000"}));
        ASSERT_EQ(2u, vv("dds2", {"v_dd_store=1", "v_tptype=2", "v_virtsize=0x100000"}));
    }

    // Waits (bounded) until a journal line holding `grep` appears after `from`.
    bool journal_shows(const std::string &grep, uint64_t from)
    {
        for (int i = 0; i < 3000; ++i) {
            if (!journal(grep, from).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Waits (bounded) until a request blocks in the kernel.
    bool in_wait()
    {
        for (int i = 0; i < 3000; ++i) {
            {
                std::lock_guard<std::mutex> g(model().mu);
                if (model().waiting_requests > 0)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // A request to `node` (IO_NODE_ANY: the caller's) from a thread acting as `as`.
    static int post_req(int as, uint8_t node, uint32_t mid, int force = 0, int dryrun = 0)
    {
        arrayos_sim_set_node(as);
        Req<vv_next_dds_req_t> r(VVCMD_SET_NEXT_DDS_REQ);
        r->vnq_hdr.io_node = node;
        r->vnq_dds_mid = mid;
        r->vnq_force = force;
        r->vnq_dryrun = dryrun;
        return r.call();
    }
    static int read_req(int as, uint8_t node, int nowait, uint32_t &mid, int32_t &dryrun)
    {
        arrayos_sim_set_node(as);
        Req<vv_next_dds_req_t> r(VVCMD_GET_NEXT_DDS_REQ);
        r->vnq_hdr.io_node = node;
        r->vnq_nowait = nowait;
        int status = r.call();
        mid = r->vnq_dds_mid;
        dryrun = r->vnq_dryrun;
        return status;
    }
    static int post_rep(int as, uint32_t mid, int32_t result)
    {
        arrayos_sim_set_node(as);
        Req<vv_next_dds_rep_t> r(VVCMD_SET_NEXT_DDS_REP);
        r->vnr_dds_mid = mid;
        r->vnr_status = result;
        return r.call();
    }
    static int read_rep(int as, uint8_t node, uint32_t &mid, int32_t &result)
    {
        arrayos_sim_set_node(as);
        Req<vv_next_dds_rep_t> r(VVCMD_GET_NEXT_DDS_REP);
        r->vnr_hdr.io_node = node;
        int status = r.call();
        mid = r->vnr_dds_mid;
        result = r->vnr_status;
        return status;
    }
};

TEST_F(ClusterTest, ClusterWaitEndsOnChange)
{
    ctl({"set", "online", "3"});
    struct Change {
        std::vector<std::string> words;
        uint32_t online, master;
    };
    const std::vector<Change> changes = {
        {{"set", "online", "7"}, 7, 0},
        {{"set", "master", "2"}, 7, 2},
        {{"set", "incn", "1"}, 7, 2},
        {{"node", "offline", "2"}, 3, 0},
    };
    for (const Change &k : changes) {
        SCOPED_TRACE(k.words[1]);
        uint32_t known = model().online;
        uint64_t from = journal_next();
        auto waiter = std::async(std::launch::async, [known] {
            arrayos_sim_set_node(1);
            Req<cws_t> r(SCCMD_CLUSTERWAITCHANGE);
            r->cws_online = known;
            int status = r.call();
            return std::make_tuple(status, r->cws_online, r->cws_master);
        });
        // The wait is in the kernel before the change is made.
        ASSERT_TRUE(in_wait());
        ctl(k.words);
        auto got = waiter.get();
        EXPECT_EQ(0, std::get<0>(got));
        EXPECT_EQ(k.online, std::get<1>(got));
        EXPECT_EQ(k.master, std::get<2>(got));
        auto lines = journal("SCCMD_CLUSTERWAITCHANGE", from);
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(std::string::npos, lines[0].find("waited")) << lines[0];
    }
    // With nothing changing the wait ends after its bound with the state as it is.
    ::setenv("QOR_INTERVALS", "100", 1);
    Req<cws_t> r(SCCMD_CLUSTERWAITCHANGE);
    r->cws_online = 3;
    EXPECT_EQ(0, r.call());
    EXPECT_EQ(3u, r->cws_online);
    EXPECT_EQ(1u, journal("waited").size());
}

TEST_F(ClusterTest, MasterWaitEndsWhenTheNodeIsMaster)
{
    std::atomic<bool> done{false};
    std::thread node2([&] {
        arrayos_sim_set_node(2);
        wait_for_this_node_master();
        cstate_t cs{};
        EXPECT_EQ(0, cluster_read_node_cstate(&cs));
        EXPECT_EQ(2, cs.cs_mynode);
        EXPECT_EQ(2, cs.cs_master);
        EXPECT_EQ(2, cluster_my_node_id());
        done = true;
    });
    ctl({"set", "online", "7"});
    EXPECT_TRUE(in_wait());
    EXPECT_FALSE(done);
    ctl({"set", "master", "2"});
    node2.join();
    EXPECT_TRUE(done);
    auto lines = journal("master-wait");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("node=2 ")) << lines[0];
    // The master leaving: the lowest node online takes over.
    ctl({"node", "offline", "2"});
    cstate_t cs{};
    ASSERT_EQ(0, cluster_read_node_cstate(&cs));
    EXPECT_EQ(0, cs.cs_master);
    EXPECT_EQ(3, cs.cs_online);
    EXPECT_EQ(0, cs.cs_mynode);
    EXPECT_EQ(2u, cs.cs_node_incns[1]);
    EXPECT_EQ(2u, cs.cs_node_incns[2]);
    EXPECT_EQ(1u, cs.cs_node_incns[3]);
}

TEST_F(ClusterTest, MailboxReadWakesOnPost)
{
    ctl({"set", "online", "3"});
    auto slave = std::async(std::launch::async, [] {
        uint32_t mid = 0;
        int32_t dry = 0;
        int status = read_req(1, IO_NODE_ANY, 0, mid, dry);
        return std::make_tuple(status, mid, dry);
    });
    ASSERT_TRUE(in_wait());
    ASSERT_EQ(0, post_req(0, 1, 1, 0, 1));
    auto got = slave.get();
    EXPECT_EQ(0, std::get<0>(got));
    EXPECT_EQ(1u, std::get<1>(got));
    EXPECT_EQ(1, std::get<2>(got));
    // Taken: pending until node 1 replies, seen by a look without waiting, not replaced.
    uint32_t mid = 0;
    int32_t dry = 0, result = 0;
    EXPECT_EQ(0, read_req(0, 1, 1, mid, dry));
    EXPECT_EQ(1u, mid);
    EXPECT_EQ(TE_BUSY, post_req(0, 1, 2));
    EXPECT_EQ(0, post_req(0, 1, NODSK));
    EXPECT_EQ(0, read_req(0, 1, 1, mid, dry));
    EXPECT_EQ(1u, mid);
    EXPECT_EQ(0, post_rep(1, 1, 7));
    EXPECT_EQ(0, read_req(0, 1, 1, mid, dry));
    EXPECT_EQ(NODSK, mid);
    EXPECT_EQ(0, read_rep(0, 1, mid, result));
    EXPECT_EQ(1u, mid);
    EXPECT_EQ(7, result);
    // Forced over a taken request; cleared while only posted.
    ASSERT_EQ(0, post_req(0, 1, 2));
    ASSERT_EQ(0, read_req(1, IO_NODE_ANY, 0, mid, dry));
    EXPECT_EQ(0, post_req(0, 1, 1, 1));
    EXPECT_EQ(0, read_req(0, 1, 1, mid, dry));
    EXPECT_EQ(1u, mid);
    EXPECT_EQ(0, post_req(0, 1, NODSK));
    EXPECT_EQ(0, read_req(0, 1, 1, mid, dry));
    EXPECT_EQ(NODSK, mid);
    // Only the node itself takes its request.
    EXPECT_EQ(TE_INVAL, read_req(0, 1, 0, mid, dry));
}

// A node that leaves the cluster loses its taken request and its replies; back online, it is
// posted to afresh.
TEST_F(ClusterTest, ANodeThatLeavesLosesItsMailbox)
{
    ctl({"set", "online", "7"});
    uint32_t mid = 0;
    int32_t dry = 0;
    ASSERT_EQ(0, post_req(0, 1, 1));
    ASSERT_EQ(0, read_req(1, IO_NODE_ANY, 0, mid, dry));
    ASSERT_EQ(0, post_req(0, 2, 2));
    ASSERT_EQ(0, read_req(2, IO_NODE_ANY, 0, mid, dry));
    ASSERT_EQ(0, post_rep(2, 2, 0));
    ctl({"node", "offline", "1"});
    ctl({"node", "offline", "2"});
    EXPECT_EQ(MO_NODE_DOWN, post_req(0, 1, 2));
    ctl({"node", "online", "1"});
    ctl({"node", "online", "2"});
    EXPECT_EQ(0, read_req(0, 1, 1, mid, dry));
    EXPECT_EQ(NODSK, mid);
    EXPECT_EQ(0, post_req(0, 1, 2));
    EXPECT_EQ(0, read_req(0, 1, 1, mid, dry));
    EXPECT_EQ(2u, mid);
    ::setenv("QOR_INTERVALS", "100", 1);
    int32_t result = 5;
    EXPECT_EQ(0, read_rep(0, 2, mid, result));
    EXPECT_EQ(NODSK, mid);
    EXPECT_EQ(2u, journal("node-left mailbox").size());
}

// With failover on, the processes stand for their nodes: once the master node's last process
// has gone, the lowest online node a process still acts for becomes master.
TEST_F(ClusterTest, TheMasterFollowsItsProcessesWhenAsked)
{
    ctl({"set", "online", "15"});
    ctl({"set", "failover", "on"});
    std::string why;
    int fds[4];
    for (int n : {0, 3, 2}) {
        arrayos_sim_set_node(n);
        fds[n] = arrayos::client::open_connection(why);
        ASSERT_GE(fds[n], 0) << why;
    }
    arrayos_sim_set_node(-1);
    uint64_t from = journal_next();
    ::close(fds[0]);
    ASSERT_TRUE(journal_shows("master-gone was=0 master=2", from));
    {
        std::lock_guard<std::mutex> g(model().mu);
        EXPECT_EQ(2, model().master);
    }
    EXPECT_NE(std::string::npos, ctl({"state"}).find("failover on"));
    ::close(fds[2]);
    ::close(fds[3]);
}

// Nothing posted: both reads end after their bound (shortened by QOR_INTERVALS) with -2.
TEST_F(ClusterTest, MailboxReadsAreBounded)
{
    ::setenv("QOR_INTERVALS", "100", 1);
    uint32_t mid = 0;
    int32_t dry = 5, result = 5;
    EXPECT_EQ(0, read_req(0, IO_NODE_ANY, 0, mid, dry));
    EXPECT_EQ(NODSK, mid);
    EXPECT_EQ(0, dry);
    EXPECT_EQ(0, read_rep(0, IO_NODE_ANY, mid, result));
    EXPECT_EQ(NODSK, mid);
    EXPECT_EQ(0, result);
    EXPECT_EQ(2u, journal("mid=-2 waited").size());
}

// A caller that hangs up while its read waits: the kernel gives the wait up at once.
TEST_F(ClusterTest, WaitEndsWhenTheCallerGoes)
{
    std::string why;
    int fd = arrayos::client::open_connection(why);
    ASSERT_GE(fd, 0) << why;
    std::vector<uint8_t> req(sizeof(vv_next_dds_rep_t));
    auto *r = reinterpret_cast<vv_next_dds_rep_t *>(req.data());
    r->vnr_hdr.io_cmd = VVCMD_GET_NEXT_DDS_REP;
    r->vnr_hdr.io_total = r->vnr_hdr.io_len = static_cast<uint32_t>(req.size());
    r->vnr_hdr.io_node = IO_NODE_ANY;
    arrayos::wire::Header h{};
    h.kind = arrayos::wire::kIoctl;
    uint64_t from = journal_next();
    ASSERT_TRUE(arrayos::wire::send(fd, h, req.data(), req.size()));
    ASSERT_TRUE(in_wait());
    auto hung_up = std::chrono::steady_clock::now();
    ::close(fd);
    ASSERT_TRUE(journal_shows("VVCMD_GET_NEXT_DDS_REP", from));
    // Well before the 10 s the wait would last.
    EXPECT_LT(std::chrono::steady_clock::now() - hung_up, std::chrono::seconds(5));
}

// Many threads as four nodes: each slave takes its own store and replies; the master sees every
// reply once.
TEST_F(ClusterTest, FourNodesPassRequestsAndReplies)
{
    ctl({"set", "online", "15"});
    std::vector<std::future<int>> slaves;
    for (int node = 1; node <= 3; ++node)
        slaves.push_back(std::async(std::launch::async, [node] {
            for (int round = 0; round < 20; ++round) {
                uint32_t mid = 0;
                int32_t dry = 0;
                if (read_req(node, IO_NODE_ANY, 0, mid, dry) != 0 || mid == NODSK)
                    return -1;
                if (post_rep(node, mid, node * 1000 + round) != 0)
                    return -2;
            }
            return 0;
        }));
    std::map<int, std::vector<int32_t>> seen;
    for (int round = 0; round < 20; ++round) {
        for (int node = 1; node <= 3; ++node) {
            // The previous round's request may still be taken: post again until it is free.
            int status;
            while ((status = post_req(0, static_cast<uint8_t>(node), static_cast<uint32_t>(1 + node % 2))) == TE_BUSY)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(0, status);
        }
        for (int node = 1; node <= 3; ++node) {
            uint32_t mid = 0;
            int32_t result = 0;
            ASSERT_EQ(0, read_rep(0, static_cast<uint8_t>(node), mid, result));
            ASSERT_NE(NODSK, mid);
            EXPECT_EQ(static_cast<uint32_t>(1 + node % 2), mid);
            seen[node].push_back(result);
        }
    }
    for (auto &s : slaves)
        EXPECT_EQ(0, s.get());
    for (int node = 1; node <= 3; ++node) {
        ASSERT_EQ(20u, seen[node].size());
        for (int round = 0; round < 20; ++round)
            EXPECT_EQ(node * 1000 + round, seen[node][round]);
    }
}

// A flush that must wait for the writer (the last line not yet in the file) returns once the
// file holds it, round after round, while other threads keep adding lines.
TEST_F(ClusterTest, JournalFlushWaitsOnlyForTheWriter)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> adders;
    for (int t = 0; t < 3; ++t)
        adders.emplace_back([&] {
            while (!stop) {
                model().journal.add(aosd::Line(0, 1, "filler"));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    const std::string file = root_ + "/var/log/qor/arrayosd.journal";
    for (int round = 0; round < 50; ++round) {
        uint64_t seq = model().journal.add(aosd::Line(0, 1, "round").num("n", round));
        auto flushed = std::async(std::launch::async, [&] { model().journal.flush(); });
        if (flushed.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            std::fprintf(stderr, "the journal flush of round %d never returned\n", round);
            std::abort(); // the waiting thread cannot be taken back
        }
        std::ifstream in(file);
        bool found = false;
        std::string want = std::to_string(seq) + " ";
        for (std::string line; !found && std::getline(in, line);)
            found = line.rfind(want, 0) == 0 && line.find("round n=" + std::to_string(round)) != std::string::npos;
        EXPECT_TRUE(found) << "round " << round;
    }
    stop = true;
    for (auto &t : adders)
        t.join();
}

} // namespace
