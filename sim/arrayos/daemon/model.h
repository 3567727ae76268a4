// The state of a simulated array's kernel and system manager: the cluster, the volume records
// with their regions, LDs and data owner cycles, the kernel's dedup controls (trackers,
// deferrals, log backlogs, variables, mailboxes) and the system manager's settings. One mutex
// guards it all; `changed` is broadcast whenever something a waiting request looks for moves
// (the cluster, a mailbox, a deferral).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "journal.h"
#include "pages.h"
#include "script.h"
#include "qor/inj.h"
#include "qor/types.h"
#include "qor/vvol.h"

namespace aosd {

// Who sent a request: the node its connection was greeted for and its process.
struct Caller {
    int node = 0;
    int pid = 0;
    std::string program;
};

struct Ld {
    uint32_t id = 0;
    uint8_t owner = 0, backup = 0;
};

struct Region {
    uint32_t base = 0;
    int space = 0; // 0 SA, 1 SD, 2 SD2, 3 user
    vlmap_t map{};
};

struct Downer {
    uint32_t vvid = 0; // the family's base
    uint64_t cycle = 0;
    std::vector<std::pair<uint64_t, uint8_t>> regions; // (first block in the cycle, node)
};

// A level-1 or level-2 entry that only some nodes hold.
struct View {
    uint32_t vvid = 0;
    int level = 2;
    uint64_t vblock = 0;
    uint8_t nodes = 0;
};

// A store's tracker on one node: the process that started it and the references the node saw
// added to the store's pages since.
struct Tracker {
    int owner_node = 0;
    int pid = 0;
    std::string program;
    std::set<uint64_t> new_refs; // store pages
    uint32_t ref_count = 0;      // references added (a page may gain several)
    uint32_t wszs = 0;
};

struct Deferral {
    bool set = false;
    int count = 0; // VV_SSDEL_INCR less VV_SSDEL_DECR
    int pid = 0, node = 0;
    std::vector<uint32_t> waiting; // volumes whose deletion waits
    bool active() const { return set || count > 0; }
};

struct Mailbox {
    enum State { kEmpty, kPosted, kTaken } state = kEmpty;
    uint32_t mid = NODSK;
    int32_t dryrun = 0, force = 0;
    struct Reply {
        uint32_t mid;
        int32_t dryrun, status;
    };
    std::deque<Reply> replies;
};

class Model {
public:
    explicit Model(const std::string &root);

    const std::string root;
    std::mutex mu;
    std::condition_variable changed;
    Journal journal;
    Scripts scripts;
    Pages pages;

    // Cluster.
    uint16_t online = 1;
    // The mask as the request dispatch reads it without the lock (set with it).
    std::atomic<uint16_t> online_now{1};
    uint8_t master = 0;
    uint32_t incn[MAX_NODES] = {};
    uint64_t cluster_gen = 0; // grows with every change of the mask, the master or an incarnation
    int waiting_requests = 0; // requests blocked in a wait now
    bool node_online(int n) const { return n >= 0 && n < MAX_NODES && (online >> n) & 1; }
    // New mask: nodes that join get a new incarnation, nodes that leave lose their kernel state
    // (drop_node_state); a master that left is replaced by the lowest node online. Journalled and
    // broadcast.
    void set_online(uint16_t mask, const std::string &why);
    bool set_master(int node);
    // The master moves when every process acting for the master node has ended (arrayctl set
    // failover on): the processes stand for their nodes, so a killed master is a master gone.
    bool master_follows_processes = false;
    void bump_incarnation(int node);

    // Volume records, in the system manager's order (each family together, its base first).
    std::vector<vvol_t> vvols;
    std::vector<Ld> lds;
    std::vector<Region> regions;
    std::vector<Downer> downers;
    std::vector<View> views;
    vvol_t *vv(uint32_t id);
    vvol_t *vv_named(const std::string &name);
    const Ld *ld(uint32_t id) const;
    // Call after adding or removing records.
    void reindex();
    // A volume a request may use: known, not being removed, v_state 1.
    bool usable(const vvol_t *v) const { return v != nullptr && v->v_state == 1; }
    // The dedup group of a store: its clients and their snapshots (v_shared_vvid), not the store.
    bool in_group(const vvol_t &v, uint32_t store) const { return !v.v_dd_store && v.v_shared_vvid == store; }
    // Saves the records back into the seed, so that the root tells what the model holds.
    void save_records();

    // Kernel state.
    std::map<std::pair<uint32_t, int>, Tracker> trackers; // (store, node)
    std::map<uint32_t, Deferral> deferrals;               // by store
    std::map<std::pair<int, uint32_t>, int32_t> log_len;  // (node, store) -> 32 KiB units
    std::map<std::string, int32_t> kvars;
    Mailbox mbox[MAX_NODES];
    std::vector<std::pair<int, qor_inj_ifc>> injections; // (node, injection)
    // References of a store's pages from its group (VT_STTE entries), counted from the tables
    // and counted again once a family of the group changed behind the model's back.
    struct RefCount {
        bool valid = false;
        std::map<uint32_t, int64_t> stamps; // family base -> its image's stamp when counted
        std::unordered_map<uint64_t, uint32_t> refs;
    };
    std::map<uint32_t, RefCount> refcounts;
    // The count of a store (m.mu held).
    RefCount &refs_of(uint32_t store);
    // Drops the trackers and deferrals of processes that are gone, journalled as left behind.
    void drop_dead_holders();
    // A node that leaves loses what its kernel held: the trackers on it, its mailbox and the
    // deferrals of the stores it is the master node of (their waiting deletions are carried out).
    // m.mu held.
    void drop_node_state(uint16_t gone);

    // System manager settings.
    uint32_t startup_mode = 7, pfail_on = 0, startup_err = 0;
    int net_node = 0; // -1: no interface
    uint32_t chunk = 512;

private:
    std::unordered_map<uint32_t, size_t> by_id_;
    std::unordered_map<std::string, size_t> by_name_;
};

// True while the process lives (a zombie counts as gone).
bool process_alive(int pid);

} // namespace aosd
