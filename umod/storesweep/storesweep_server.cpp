// Server mode: the master and slave protocol over the kernel's next-store mailboxes, the node
// table, the choice of store and node, restart work after a master change, and the cluster
// monitor (both modes).
//
// The node table has one mutex. A node is marked busy under it before its request is posted
// and idle again when the post fails, so that a refused post never leaves a node busy for good;
// no kernel request or management call is made while the mutex is held. The master's loop reads
// the cluster into locals: the global snapshot cstate is the running collection's own.
#include <algorithm>
#include <climits>
#include <ctime>
#include <pthread.h>

#include "storesweep.h"
#include "storesweep_env.h"
#include "storesweep_mcall.h"

// Spreads the scans of stores over the nodes of a cluster. The master wakes in cycles, picks the
// store that has waited longest, marks a node busy in ninfo and posts the request to that node's
// mailbox. The slave there runs the scan and posts a reply, which a thread on the master reads
// before it sets the node idle again. A slave that becomes master first rebuilds ninfo from the
// mailboxes and then enters the same cycles. A separate monitor abandons the local run when the
// cluster changes and, on the master, frees the entries of nodes that have gone.
uint8_t network_node = SS_NO_NETWORK_NODE;
int master_node_failover;
// 1 while the slave's request loop is running, including a scan it has in hand;
// wait_my_ongoing_scan polls it.
int req_processor_active;
// Where the next search for a node begins, so that requests go round the nodes in turn.
int next_nid;

namespace {

qor_mutex_t ninfo_mtx = {PTHREAD_MUTEX_INITIALIZER};
// One entry per node number. dni_dds_mid is the store the node is scanning, or NODSK when it is
// idle.
dds_node_info_t ninfo[MAX_NODES];

// The node's bit in an online mask: node 3 gives 0x0008.
uint16_t node_bit(int n)
{
    return static_cast<uint16_t>(1u << n);
}

// The cluster as it is now: 0 with the online mask and the master, or the platform's status.
int read_cluster(uint16_t *online, uint8_t *master)
{
    cstate_t now;
    int status = get_cluster_state(&now, master);
    // On failure online is left untouched, so a caller must test the status before using it.
    if (status == 0)
        *online = now.cs_online;
    return status;
}

// A cluster state that cannot be read counts as not being master, so a slave goes on as a slave
// through such a failure.
bool this_node_is_master()
{
    uint16_t online = 0;
    uint8_t master = 0;
    return read_cluster(&online, &master) == 0 && master == my_node;
}

void set_entry(int n, uint32_t mid, int dryrun)
{
    // Both fields change under one lock, so a reader cannot see the store of one run with the
    // dry-run mark of another.
    qor_mutex_enter(&ninfo_mtx);
    ninfo[n].dni_dds_mid = mid;
    ninfo[n].dni_dryrun = dryrun;
    qor_mutex_exit(&ninfo_mtx);
}

int atomic_flag(const int *flag)
{
    return __atomic_load_n(flag, __ATOMIC_SEQ_CST);
}

void set_flag(int *flag, int v)
{
    __atomic_store_n(flag, v, __ATOMIC_SEQ_CST);
}

} // namespace

void init_ninfo(void)
{
    qor_mutex_enter(&ninfo_mtx);
    for (dds_node_info_t &e : ninfo) {
        e.dni_dds_mid = NODSK;
        e.dni_dryrun = 0;
        e.dni_reply_monitoring = 0;
    }
    qor_mutex_exit(&ninfo_mtx);
}

// Returns a copy, so the caller can use it without the mutex. It may be out of date by then, as
// other threads change the table.
dds_node_info_t ninfo_entry(int n)
{
    qor_mutex_enter(&ninfo_mtx);
    dds_node_info_t e = ninfo[n];
    qor_mutex_exit(&ninfo_mtx);
    return e;
}

// ---------------------------------------------------------------------------------------------
// System manager and kernel state

int get_kvar_disable_dedup_gc(void)
{
    auto *r = ss_request<mkaccess_t>(VACMD_GET);
    qor_strncpy(r->mka_var.mkv_name, "disable_dedup_gc", sizeof r->mka_var.mkv_name);
    // A variable that cannot be read stops nothing.
    int value = ioctl_check(r) == 0 ? r->mka_var.mkv_data : 0;
    ioctl_free(r);
    if (value != 0)
        log_info(0, "Dedup GC disabled by kvar\n");
    return value;
}

// Returns 1 only when the call succeeded, the reply is long enough, it carries no error, the mode
// is up and no pfail recovery is under way. Each other outcome is logged and gives 0, on which
// master_cycle skips its turn.
int is_sysmgr_up(void)
{
    const char *func = "is_sysmgr_up";
    mcall_t *call = ss_mcall_alloc(MC_STARTUP, sizeof(mc_startup_t));
    reinterpret_cast<mc_startup_t *>(call)->rw = 0;
    int status = qorcall(&call);
    int up = 0;
    // Taken after qorcall, which gets the address of the pointer and so can put another buffer in
    // its place.
    auto *a = reinterpret_cast<mc_startup_t *>(call);
    if (status != 0) {
        log_info(3, "%s: mcall returned %d\n", func, status);
    } else if (call->mc_size < sizeof(mc_startup_t)) {
        log_info(3, "%s: mcall returned %d\n", func, TE_INVAL);
    } else if (a->err != 0) {
        log_info(3, "%s: mcall returned err %d\n", func, static_cast<int>(a->err));
    } else if (a->startup_mode != MC_STARTUP_MODE_UP) {
        log_info(3, "%s: startup mode %d\n", func, static_cast<int>(a->startup_mode));
    } else if (a->pfail_on) {
        log_info(3, "%s: pfail recovery ongoing\n", func);
    } else {
        log_info(3, "%s: sysmgr up and running \n", func);
        up = 1;
    }
    mcall_free(call);
    return up;
}

void get_network_node(void)
{
    const char *func = "get_network_node";
    // Reset first, so that a failed call leaves no node named instead of the one found last time.
    network_node = SS_NO_NETWORK_NODE;
    mcall_t *call = ss_mcall_alloc(MCNET_STATUS, sizeof(mcnet_status_t));
    int status = qorcall(&call);
    auto *a = reinterpret_cast<mcnet_status_t *>(call);
    // The fixed part must have arrived before nms_if_count is read, and room for one interface
    // before nms_if[0] is.
    if (status != 0 || call->mc_size < sizeof(mcnet_status_t)) {
        log_info(3, "%s: Bad return for MCNET_STATUS %d\n", func, status != 0 ? status : TE_INVAL);
    } else if (a->nms_if_count == 0 || call->mc_size < sizeof(mcnet_status_t) + sizeof(mcnet_if_t)) {
        log_info(3, "%s: No if_count\n", func);
    } else {
        network_node = a->nms_if[0].active_if;
        log_info(3, "%s: Active network node %d\n", func, network_node);
    }
    mcall_free(call);
}

// ---------------------------------------------------------------------------------------------
// The slave

int slave_do_work(uint32_t mid, int dryrun)
{
    log_info(3, "%s: mid %d dryrun %d\n", __func__, static_cast<int>(mid), dryrun);
    // The run lives in process-wide state from here to free_dds_info, so a process can do only one
    // at a time. It is released whatever the scan returned.
    init_cur_dds(nullptr, mid, DVI_ID_KNOWN, dryrun);
    int status = scan_this_dds();
    free_dds_info();
    return status;
}

// Posts the end of a run with its status. The store and dry-run mark go along so that the master
// can log which request is being answered.
void reply_to_master(uint32_t mid, int dryrun, int status)
{
    log_info(3, "%s: mid %d dryrun %d status %d\n", __func__, static_cast<int>(mid), dryrun, status);
    auto *r = ss_request<vv_next_dds_rep_t>(VVCMD_SET_NEXT_DDS_REP);
    r->vnr_dds_mid = mid;
    r->vnr_dryrun = dryrun;
    r->vnr_status = status;
    ioctl_check(r);
    ioctl_free(r);
}

namespace {

// The slave's thread: it takes one request after another, scans the store and replies, and ends
// only when this node has become master.
void *process_master_reqs(void *)
{
    const char *func = "process_master_reqs";
    int status = qoropen_sys_retry(5, 5, 1);
    if (status != 0) {
        log_info(0, "%s: qoropen_sys_retry returned %d\n", func, status);
        std::exit(SS_EXIT_SYSMGR);
    }
    set_flag(&req_processor_active, 1);
    auto *r = ss_request<vv_next_dds_req_t>(VVCMD_GET_NEXT_DDS_REQ);
    for (;;) {
        // Tested before the mailbox is read, so a node with collection switched off takes no
        // request out of it.
        if (get_kvar_disable_dedup_gc() != 0) {
            storesweep_sleep(SS_SLAVE_PAUSE_SECS);
            continue;
        }
        if (this_node_is_master())
            break;
        // The fields are filled in again on each round because the reply comes back in the same
        // buffer.
        r->vnq_hdr.io_node = IO_NODE_ANY;
        r->vnq_dds_mid = NODSK;
        r->vnq_dryrun = 0;
        // With 0 the read may wait for a request to arrive; do_master_restart_work uses 1 to see
        // only what is there now.
        r->vnq_nowait = 0;
        r->vnq_force = 0;
        if (ioctl_check(r) != 0) {
            // A read that fails at once (the node is down) would spin.
            storesweep_sleep(SS_STEP_SECS);
            continue;
        }
        // NODSK is an empty post, such as the one that clears a mailbox, and asks for no scan.
        if (r->vnq_dds_mid == NODSK)
            continue;
        // Asked a second time because the read may have waited long enough for this node to become
        // master meanwhile.
        if (this_node_is_master())
            break;
        uint32_t mid = r->vnq_dds_mid;
        int dryrun = r->vnq_dryrun;
        status = slave_do_work(mid, dryrun);
        reply_to_master(mid, dryrun, status);
        ss_set_thread_name(func);
    }
    ioctl_free(r);
    log_info(3, "%s: Returning as we have become master\n", func);
    // Cleared after the last scan and its reply, so once wait_my_ongoing_scan returns this thread
    // has no run left.
    set_flag(&req_processor_active, 0);
    return nullptr;
}

} // namespace

void launch_slave_worker_thread(void)
{
    crthread_detached(process_master_reqs, nullptr, "process_master_reqs");
}

void do_slave_work(void)
{
    log_info(3, "Slave mode execution\n");
    launch_slave_worker_thread();
    // Blocks while the worker thread serves requests; returning from it is what turns this process
    // into the master.
    wait_for_this_node_master();
    log_info(3, "Just became master\n");
    // Tells do_master_restart_work that a scan from the slave's time may still be going. A node
    // that was master from the start leaves it at 0 and does not wait.
    master_node_failover = 1;
    // The cluster state is read again by restart work once the slave's run is over: until then
    // the snapshot is that run's.
}

// ---------------------------------------------------------------------------------------------
// The master: restart work and reply monitors

void wait_my_ongoing_scan(void)
{
    while (atomic_flag(&req_processor_active))
        storesweep_sleep(SS_STEP_SECS);
}

void process_reply(int node, const vv_next_dds_rep_t *rep)
{
    const char *func = "process_reply";
    dds_node_info_t e = ninfo_entry(node);
    log_info(3, "%s: nid %d mid %d dryrun %d\n", func, node, static_cast<int>(rep->vnr_dds_mid),
             static_cast<int>(rep->vnr_dryrun));
    log_info(3, "%s: ninfo mid %d ninfo dry %d\n", func, static_cast<int>(e.dni_dds_mid), e.dni_dryrun);
    storesweep_fire_inj(SS_INJ_PROCESS_REPLY);
    // The empty request goes before the node is idle: once idle, the loop may post it a store
    // that a later empty post would clear.
    auto *r = ss_request<vv_next_dds_req_t>(VVCMD_SET_NEXT_DDS_REQ);
    r->vnq_hdr.io_node = static_cast<uint8_t>(node);
    r->vnq_dds_mid = NODSK;
    ioctl_allow(r, all_ioctl_errs);
    ioctl_free(r);
    set_entry(node, NODSK, 0);
}

namespace {

// Runs for the rest of the process, one thread per watched node, and hands each real reply to
// process_reply.
void *monitor_replies(void *arg)
{
    int node = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    auto *r = ss_request<vv_next_dds_rep_t>(VVCMD_GET_NEXT_DDS_REP);
    for (;;) {
        r->vnr_hdr.io_node = static_cast<uint8_t>(node);
        r->vnr_dds_mid = NODSK;
        // A node that is down is an expected result here: the thread sleeps and asks again, so it
        // is still there when the node returns.
        if (ioctl_allow(r, IOCTL_ERR(MO_NODE_DOWN)) != 0) {
            storesweep_sleep(SS_STEP_SECS);
            continue;
        }
        if (r->vnr_dds_mid != NODSK)
            process_reply(node, r);
    }
    return nullptr;
}

} // namespace

void launch_reply_monitoring(int node)
{
    qor_mutex_enter(&ninfo_mtx);
    // Tested and set under the same lock, so two callers cannot both start a thread for one node.
    // The mark stays set after a run ends, because the thread stays too.
    bool start = !ninfo[node].dni_reply_monitoring;
    ninfo[node].dni_reply_monitoring = 1;
    qor_mutex_exit(&ninfo_mtx);
    if (!start)
        return;
    log_info(3, "%s: nid %d\n", __func__, node);
    crthread_detached(monitor_replies, reinterpret_cast<void *>(static_cast<intptr_t>(node)), "monitor_replies");
}

// Marks the node busy and posts the store to its mailbox, returning 0 or the status of the failed
// post. With mid NODSK the same steps empty the mailbox and leave the node idle.
int issue_scan_on_node(int node, uint32_t mid, int dryrun, int force)
{
    log_info(3, "%s: nid %d vvid %d dryrun %d\n", __func__, node, static_cast<int>(mid), dryrun);
    set_entry(node, mid, dryrun);
    auto *r = ss_request<vv_next_dds_req_t>(VVCMD_SET_NEXT_DDS_REQ);
    r->vnq_hdr.io_node = static_cast<uint8_t>(node);
    r->vnq_dds_mid = mid;
    r->vnq_dryrun = dryrun;
    r->vnq_nowait = 0;
    r->vnq_force = force;
    int status = ioctl_allow(r, all_ioctl_errs);
    ioctl_free(r);
    if (status != 0) {
        log_info(3, "%s: nid %d post failed status %d\n", __func__, node, status);
        set_entry(node, NODSK, 0);
        return status;
    }
    // An empty post starts no scan, so there is no reply to listen for.
    if (mid != NODSK)
        launch_reply_monitoring(node);
    return 0;
}

// Rebuilds the node table from the mailboxes of the nodes online, so that scans started under an
// earlier master still count as running. It has to be done before the first cycle, or a store
// already being scanned could be given out again.
void do_master_restart_work(void)
{
    const char *func = "do_master_restart_work";
    if (master_node_failover)
        wait_my_ongoing_scan();
    // No run is left in the process: the global snapshot may follow the cluster again.
    init_cluster_state();
    uint16_t online = cstate.cs_online;
    auto *r = ss_request<vv_next_dds_req_t>(VVCMD_GET_NEXT_DDS_REQ);
    for (int n = 0; n < MAX_NODES; n++) {
        if (!(online & node_bit(n)))
            continue;
        if (n == my_node) {
            // This node has no scan left at this point, so its own mailbox is simply emptied, with
            // the force flag set.
            issue_scan_on_node(n, NODSK, 0, 1);
            continue;
        }
        r->vnq_hdr.io_node = static_cast<uint8_t>(n);
        r->vnq_dds_mid = NODSK;
        r->vnq_dryrun = 0;
        r->vnq_nowait = 1;
        r->vnq_force = 0;
        // A node whose mailbox cannot be read keeps the entry it had.
        if (ioctl_check(r) != 0)
            continue;
        set_entry(n, r->vnq_dds_mid, r->vnq_dryrun);
        log_info(9, "%s: mid %d\n", func, static_cast<int>(r->vnq_dds_mid));
        if (r->vnq_dds_mid == NODSK) {
            log_info(9, "%s: issuing NODSK scan on nid %d\n", func, n);
            issue_scan_on_node(n, NODSK, 0, 0);
        } else if (!ninfo_entry(n).dni_reply_monitoring) {
            log_info(9, "%s: nid %d is active on mid %d\n", func, n, static_cast<int>(r->vnq_dds_mid));
            // This node is still busy with a store, and its reply will now come to this master.
            launch_reply_monitoring(n);
        }
    }
    ioctl_free(r);
}

// ---------------------------------------------------------------------------------------------
// The master: the choice of store and node

int already_under_gc(uint16_t online, const vvol_t *vv)
{
    (void)online;
    // Every node's entry counts, online or not: a store is never collected twice at once.
    int n = 0;
    qor_mutex_enter(&ninfo_mtx);
    while (n < MAX_NODES && ninfo[n].dni_dds_mid != vv->v_id)
        n++;
    qor_mutex_exit(&ninfo_mtx);
    if (n == MAX_NODES)
        return 0;
    log_info(9, "%s: nid %d id %d\n", __func__, n, static_cast<int>(vv->v_id));
    return 1;
}

// Lets a store through only when its state is normal for collection, no node is scanning it and
// the gap since its last scan has passed. The checks need no lock of their own; already_under_gc
// takes the mutex itself.
int ok_to_gc(uint16_t online, const vvol_t *vv)
{
    const char *func = "ok_to_gc";
    if (vv->v_state != 1 || vv->v_mapaudit != 0) {
        log_info(3, "%s: Not processing vv %s id due to state: %d state %d mapaudit %d\n", func, vv->v_name,
                 static_cast<int>(vv->v_id), static_cast<int>(vv->v_state), static_cast<int>(vv->v_mapaudit));
        return 0;
    }
    if (already_under_gc(online, vv)) {
        log_info(9, "%s: Not processing vv vv %s id %d. Already under gc. online 0x%x\n", func, vv->v_name,
                 static_cast<int>(vv->v_id), online);
        return 0;
    }
    // The gap is in seconds on the array; under the simulated array it shrinks with the sleeps.
    long long waited = static_cast<long long>(std::time(nullptr)) - vv->v_last_ddscant;
    // A last scan that lies in the future, as after the clock was set back, also holds the store
    // off. With a gap of 60 and storesweep_intervals() at 1, a wait of 45 is refused and one of 60
    // accepted.
    if (waited < 0 || waited * storesweep_intervals() < static_cast<long long>(dds_gc_req_gap)) {
        log_info(3, "%s: Not yet time to scan vv %s id %d last scan %d\n", func, vv->v_name,
                 static_cast<int>(vv->v_id), static_cast<int>(vv->v_last_ddscant));
        return 0;
    }
    return 1;
}

// Picks the store that has gone longest without a scan among those ok_to_gc accepts. The result is
// null when the cluster or the list cannot be read, or when no store qualifies, and dryrun is set
// only along with a result.
vvol_t *get_next_dds_vv(int *dryrun)
{
    const char *func = "get_next_dds_vv";
    uint16_t online = 0;
    uint8_t master = 0;
    if (read_cluster(&online, &master) != 0)
        return nullptr;
    vvol_t *vvs = nullptr;
    int count = 0, capacity = 0;
    if (get_dds_vvs(&vvs, &count, &capacity) != 0 || count == 0) {
        qor_free(vvs);
        return nullptr;
    }
    const vvol_t *pick = nullptr;
    for (int i = 0; i < count; i++) {
        if (!ok_to_gc(online, &vvs[i])) {
            log_info(9, "%s: vv %s id %d not ok to gc. online 0x%x\n", func, vvs[i].v_name,
                     static_cast<int>(vvs[i].v_id), online);
            continue;
        }
        // The strict comparison keeps the earlier store in the list when two have the same time.
        if (pick == nullptr || vvs[i].v_last_ddscant < pick->v_last_ddscant)
            pick = &vvs[i];
    }
    vvol_t *copy = nullptr;
    if (pick != nullptr) {
        // The lower limit of 1 prevents a division by zero. With a count of 4, a store whose
        // v_gc_runs is 0, 4 or 8 gets a dry run and the others a real one; with 1, each run is
        // dry.
        int every = std::max<int32_t>(dry_run_gc_cnt, 1);
        *dryrun = pick->v_gc_runs % every == 0;
        log_info(3, "Going to scan vv %s (id %d) dryrun %d\n", pick->v_name, static_cast<int>(pick->v_id), *dryrun);
        // pick points into the list that is freed below, so the caller gets a copy of its own and
        // must free it.
        copy = static_cast<vvol_t *>(ss_alloc(sizeof(vvol_t)));
        *copy = *pick;
    }
    qor_free(vvs);
    return copy;
}

int at_active_reqs_limit(uint16_t online)
{
    int active = 0;
    qor_mutex_enter(&ninfo_mtx);
    for (int n = 0; n < MAX_NODES; n++)
        if ((online & node_bit(n)) && ninfo[n].dni_dds_mid != NODSK)
            active++;
    qor_mutex_exit(&ninfo_mtx);
    // With a limit of 2, one busy node lets a request through and two do not. A limit of 0 refuses
    // each request.
    if (active < max_concurrent_scans)
        return 0;
    log_info(3, "%s: active_reqs %d at limit %d\n", "issue_dds_scan_req", active, max_concurrent_scans);
    return 1;
}

namespace {

// The master's scan on its own node. It takes the store from this node's entry in ninfo, so that
// entry must be filled before the thread starts.
void *issue_scan_req(void *)
{
    const char *func = "issue_scan_req";
    dds_node_info_t e = ninfo_entry(my_node);
    log_info(3, "%s: vvid %d\n", func, static_cast<int>(e.dni_dds_mid));
    if (qoropen_sys_retry(5, 5, 1) != 0) {
        exit_code = SS_EXIT_SYSMGR;
        log_info(0, "Unable to attach to sysmgr.\n");
        // Busy for good, the entry would stop collection on this node.
        set_entry(my_node, NODSK, 0);
        return nullptr;
    }
    slave_do_work(e.dni_dds_mid, e.dni_dryrun);
    // As in process_reply, the mailbox is emptied before the node goes idle. No reply is posted,
    // since the master itself did the work.
    auto *r = ss_request<vv_next_dds_req_t>(VVCMD_SET_NEXT_DDS_REQ);
    r->vnq_hdr.io_node = my_node;
    r->vnq_dds_mid = NODSK;
    ioctl_allow(r, all_ioctl_errs);
    ioctl_free(r);
    set_entry(my_node, NODSK, 0);
    return nullptr;
}

} // namespace

void issue_scan_on_my_node(uint32_t mid, int dryrun)
{
    set_entry(my_node, mid, dryrun);
    log_info(3, "%s: vv %u dryrun %d\n", __func__, mid, dryrun);
    crthread_detached(issue_scan_req, nullptr, "issue_scan_req");
}

// Looks for an idle node in three steps: the other nodes in turn, then the network node, then this
// one. If none is free nothing is posted, and a later cycle chooses a store afresh.
void issue_dds_scan_req(const vvol_t *vv, int dryrun)
{
    const char *func = "issue_dds_scan_req";
    uint16_t online = 0;
    uint8_t master = 0;
    if (read_cluster(&online, &master) != 0)
        return;
    log_info(3, "%s: vv %s dryrun %d\n", func, vv->v_name, dryrun);
    if (at_active_reqs_limit(online))
        return;
    get_network_node();
    // A node must be both permitted and online: 0x000f and 0x000d give 0x000d, which is nodes 0, 2
    // and 3.
    uint16_t allowed = static_cast<uint16_t>(gc_allowed_nodes & online);
    // Takes the node mutex on each call, so no caller in this function may hold it.
    auto idle = [](int n) { return ninfo_entry(n).dni_dds_mid == NODSK; };
    auto usable = [&](int n) { return n != my_node && (allowed & node_bit(n)) && idle(n); };
    int node = next_nid;
    for (int tries = 0; tries < MAX_NODES; tries++, node = (node + 1) % MAX_NODES) {
        if (node == network_node || !usable(node))
            continue;
        // Moved on before the post, so a node that refuses it is not the first one tried next
        // time.
        next_nid = (node + 1) % MAX_NODES;
        issue_scan_on_node(node, vv->v_id, dryrun, 0);
        return;
    }
    // Passed over in the loop and used only when no other remote node is free. The range is tested
    // because the number comes from a reply and serves as a shift count and an index.
    if (network_node != SS_NO_NETWORK_NODE && network_node < MAX_NODES && usable(network_node)) {
        next_nid = (network_node + 1) % MAX_NODES;
        issue_scan_on_node(network_node, vv->v_id, dryrun, 0);
        return;
    }
    if ((allowed & node_bit(my_node)) && idle(my_node)) {
        next_nid = (my_node + 1) % MAX_NODES;
        issue_scan_on_my_node(vv->v_id, dryrun);
    }
}

void master_cycle(void)
{
    // In 1 s steps, so that a new gap counts from this cycle on; a gap of 0 is one step.
    for (int step = 0; step == 0 || step < dds_gc_req_gap; step++)
        storesweep_sleep(SS_STEP_SECS);
    storesweep_fire_inj(SS_INJ_MASTER_LOOP);
    if (get_kvar_disable_dedup_gc() != 0)
        return;
    if (!is_sysmgr_up())
        return;
    int dryrun = 0;
    vvol_t *vv = get_next_dds_vv(&dryrun);
    if (vv == nullptr)
        return;
    issue_dds_scan_req(vv, dryrun);
    // Only the id was passed on, so the record can go even while the scan is running.
    qor_free(vv);
}

void do_master_work(void)
{
    log_info(3, "Master mode execution\n");
    do_master_restart_work();
    for (;;)
        master_cycle();
}

void execute_server(void)
{
    log_info(3, "Executing in Server Mode ");
    // do_slave_work returns only once this node is master, so a slave carries on into the master's
    // work. There is no way back from there, as do_master_work does not return.
    if (!this_node_is_master())
        do_slave_work();
    do_master_work();
}

// ---------------------------------------------------------------------------------------------
// Cluster monitor

void clear_dead_node_runs(uint16_t online)
{
    int cleared[MAX_NODES];
    int count = 0;
    qor_mutex_enter(&ninfo_mtx);
    for (int n = 0; n < MAX_NODES; n++) {
        // already_under_gc counts offline nodes too, so an entry left behind by a dead node would
        // keep its store from being collected again.
        if ((online & node_bit(n)) || ninfo[n].dni_dds_mid == NODSK)
            continue;
        ninfo[n].dni_dds_mid = NODSK;
        ninfo[n].dni_dryrun = 0;
        cleared[count++] = n;
    }
    qor_mutex_exit(&ninfo_mtx);
    for (int i = 0; i < count; i++)
        log_info(3, "%s: Clearing run on deadnode %d\n", __func__, cleared[i]);
}

namespace {

// The thread's body: waits for changes with the request launch_cluster_monitor made.
void *monitor_cluster(void *arg)
{
    const char *func = "monitor_cluster";
    auto *r = static_cast<cws_t *>(arg);
    for (;;) {
        // The request carries the known mask in and the new one out. The old value is kept for the
        // comparison below, and is put back after a failure so that the next wait starts from the
        // same state.
        uint32_t before = r->cws_online;
        if (ioctl_check(r) != 0) {
            r->cws_online = before;
            storesweep_sleep(SS_STEP_SECS);
            continue;
        }
        qor_mutex_enter(&cur_dds_mtx);
        cstate_t snap = cstate;
        qor_mutex_exit(&cur_dds_mtx);
        // The wake-up is ignored only when both tests agree; an equal mask alone does not show
        // that nothing changed for the snapshot taken above.
        if (r->cws_online == before && cluster_unchanged_since(&snap))
            continue;
        qor_mutex_enter(&cur_dds_mtx);
        // There may be no run at the moment, and one already abandoned is not reported twice.
        if (cur_dds != nullptr && !ss_abandoned(cur_dds)) {
            ss_event("GC: DDS %s (id %d) Abandon run cluster state change cur 0x%x cws 0x%x\n", cur_dds->dvi_dds_name,
                     static_cast<int>(cur_dds->dvi_dds_vvid), before, r->cws_online);
            ss_abandon(cur_dds);
        }
        qor_mutex_exit(&cur_dds_mtx);
        // Only the master gives out work, so only there are leftover entries cleared.
        if (r->cws_master == my_node)
            clear_dead_node_runs(static_cast<uint16_t>(r->cws_online));
        log_info(3, "%s: Master %d onlines 0x%x\n", func, static_cast<int>(r->cws_master), r->cws_online);
    }
    return nullptr;
}

} // namespace

void launch_cluster_monitor(void)
{
    cstate_t now;
    uint8_t master = 0;
    auto *r = ss_request<cws_t>(SCCMD_CLUSTERWAITCHANGE);
    // If the state cannot be read now, the mask of the global snapshot serves as the starting
    // point. The request passes to the thread, which keeps using it for as long as it runs.
    r->cws_online = get_cluster_state(&now, &master) == 0 ? now.cs_online : cstate.cs_online;
    // Logged here, so that the line keeps its place before the run's.
    log_info(3, "%s: cws_online 0x%x\n", "monitor_cluster", r->cws_online);
    crthread_detached(monitor_cluster, r, "monitor_cluster");
}
