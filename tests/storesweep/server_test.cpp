// storesweep in server mode: four "storesweep -b" processes as nodes 0 to 3 on one array model,
// the master (node 0) scheduling three generated stores through the kernel's mailboxes, its
// tunables set through "SWEEPR0" as an operator sets them. The waits divide by 100 (a master
// cycle of dds_gc_req_gap 2 lasts 20 ms); the tests wait for the array's events and journal
// lines, never for a time.
#include <set>

#include "server_nodes.h"

namespace {

using sweeptest::GcRun;
using sweeptest::ServerArray;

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

TEST(ServerMode, EveryStoreCollectedDryFirstOnTheOtherNodesInTurn)
{
    ServerArray a;
    ASSERT_TRUE(a.ok());
    // The first run's page tables answer slowly: a second run would start meanwhile if allowed.
    a.ctl({"script", "VVCMD_GET_PTBL", "delay", "300"});
    ASSERT_TRUE(a.start_nodes(kFourNodes));
    a.set_tunable("dds_gc_req_gap", 2);
    ASSERT_TRUE(a.wait_runs_ended(6));

    std::vector<GcRun> runs = a.runs();
    std::map<std::string, std::vector<GcRun>> by_store;
    for (const GcRun &r : runs)
        by_store[r.store].push_back(r);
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
    // Each real run tracked the store on every node and stopped where it started.
    EXPECT_EQ(a.journal({"VVCMD_TRACK_DDS", "set=1"}).size(), a.journal({"VVCMD_TRACK_DDS", "set=0"}).size());
}

TEST(ServerMode, TwoScansAtOnceOnDifferentNodes)
{
    ServerArray a;
    ASSERT_TRUE(a.ok());
    a.ctl({"script", "VVCMD_GET_PTBL", "delay", "500"});
    ASSERT_TRUE(a.start_nodes(kFourNodes));
    a.set_tunable("max_concurrent_scans", 2);
    a.set_tunable("dds_gc_req_gap", 2);
    ASSERT_TRUE(a.wait_runs_ended(3));
    int first = -1, second = -1;
    EXPECT_TRUE(any_overlap(a, &first, &second));
    EXPECT_NE(first, second);
    EXPECT_NE(0, first);
    EXPECT_NE(0, second);
}

} // namespace
