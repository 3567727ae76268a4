// storesweep server processes, one a node, on one simulated array: each child's output read as
// it comes (so that a chatty server never blocks on its pipe, and a test can wait for a line),
// the master's tunables set through "SWEEPR<node>" as an operator sets them, and the array's GC
// events parsed into runs.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sweep_array.h"

namespace sweeptest {

class ServerNode {
public:
    ~ServerNode();
    bool start(SweepArray &a, int node, const std::vector<std::string> &args);
    // What the process wrote so far.
    std::string output();
    // Waits (bounded) until its output holds `text`.
    bool wait_output(const std::string &text);
    // Ends it with the signal and waits for it: its exit status.
    int end(int sig);
    // Waits for it to end by itself: its exit status.
    int wait();
    pid_t pid() const { return child_.pid; }

private:
    ArrayChild child_;
    std::thread reader_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::string out_;
};

// One collection as the array's event log tells it.
struct GcRun {
    int node = -1;
    std::string store;
    int start_dryrun = -1;
    int status = -1, abandon = -1, dryrun = -1; // -1 until it ended
};

class ServerArray : public SweepArray {
public:
    // Three stores with garbage: dds0 (10), dds1 (40), dds2 (70), a client each.
    static const char kThreeStores[];
    // Its system manager starting (mode 5) until sysmgr_up: a master picks no store before the
    // test's tunables are in place, however slowly the test runs.
    explicit ServerArray(const std::string &recipe = kThreeStores);
    void sysmgr_up();
    ~ServerArray();
    // "storesweep -b" and `extra` on each node of `nodes`.
    bool start_nodes(const std::vector<int> &nodes, const std::vector<std::string> &extra = {});
    ServerNode &node(int n) { return *nodes_[n]; }
    // MC_DVAn_SET on node n's server.
    void set_tunable(const std::string &name, long long value, int n = 0);
    // The runs in the order of their start events.
    std::vector<GcRun> runs();
    // Waits (bounded) until `count` runs have ended.
    bool wait_runs_ended(size_t count);
    // Waits (bounded) until the array's state no longer shows `text` (a run's end event comes
    // before its process lets go of what it held).
    bool wait_state_without(const std::string &text);
    // The stores posted to nodes (not the empty requests), as (node, store id) in order.
    std::vector<std::pair<int, int>> posts();

private:
    std::unique_ptr<ServerNode> nodes_[8];
};

} // namespace sweeptest
