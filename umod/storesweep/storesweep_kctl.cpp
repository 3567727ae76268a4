// The kernel controls that bracket a run (tracking, draining, deferral of snapshot deletion, the
// log backlog) and the cluster state the run compares against.
#include <cstring>

#include "storesweep.h"
#include "storesweep_mcall.h"

namespace {

// Gives the node's place in the online and tracked masks: node 0 is 0x1, node 3 is 0x8.
uint16_t node_bit(int node)
{
    return static_cast<uint16_t>(1u << node);
}

// Call it only after the ioctl to this node has succeeded, while r still holds that node's answer.
// It also adds the node's figures to the totals that track_stop prints.
void log_track_figures(const char *func, int node, const vv_track_dds_t *r, uint64_t *refs, uint64_t *wszs)
{
    log_info(3, "%s: Node %d Mem alloced: %s\n", func, node, readable_str(r->vtd_mem_alloced, 0));
    log_info(3, "%s: Node %d New refs: %d\n", func, node, static_cast<int>(r->vtd_new_refs));
    log_info(3, "%s: Node %d Num wszs: %d\n", func, node, static_cast<int>(r->vtd_num_wszs));
    *refs += r->vtd_new_refs;
    *wszs += r->vtd_num_wszs;
}

// Starts tracking on this node first and then on the other online nodes, recording in
// dvi_tracked_nodes where it succeeded. The mask is kept even when the function reports a failure,
// so that a later stop can undo a partial start.
int track_start(vv_track_dds_t *r)
{
    dds_vv_inst_t *d = cur_dds;
    r->vtd_hdr.io_node = my_node;
    int status = ioctl_allow(r, all_ioctl_errs);
    if (status != 0) {
        log_info(3, "%s: active ioctl to local failed %.*s status %d\n", "mark_vv_state", IO_ERTXT_LEN,
                 r->vtd_hdr.io_ertxt, status);
        // The other nodes have not been asked yet and dvi_tracked_nodes is unchanged, so there is
        // nothing to undo from this call.
        return status;
    }
    d->dvi_tracked_nodes = node_bit(my_node);
    // This node has been served and must not be started twice. With online mask 0x0F and my_node
    // 1, others is 0x0D.
    uint16_t others = static_cast<uint16_t>(cstate.cs_online & ~node_bit(my_node) & 0xFF);
    if (others == 0)
        return 0;
    uint16_t failed = 0;
    status = ioctl_allow_allnodes(r, others, all_ioctl_errs, &failed);
    // Continuing the example, a failure on node 2 sets failed to 0x04, and the mask becomes 0x02 |
    // 0x09 = 0x0B.
    d->dvi_tracked_nodes = static_cast<uint16_t>(d->dvi_tracked_nodes | (others & ~failed));
    if (status != 0 || failed != 0) {
        log_info(3, "%s: remote ioctls returned %d fails 0x%x\n", "mark_vv_state", status, failed);
        // A node can be marked as failed although the overall status is 0; the caller must still
        // see a failure.
        if (status == 0)
            status = TE_FAIL;
    }
    return status;
}

// Stops only where this run's start succeeded: a node refused because another run tracks the
// store keeps that run's tracking, and with it the check of new references of its reclaim.
int track_stop(vv_track_dds_t *r)
{
    dds_vv_inst_t *d = cur_dds;
    const char *func = "mark_vv_state";
    uint64_t refs = 0, wszs = 0;
    // The other nodes are stopped before this one. A failure there is logged and skipped so that
    // the remaining nodes still get their stop, and it does not reach the return value, which
    // reflects only the local ioctl.
    for (int n = 0; n < MAX_NODES; n++) {
        if (n == my_node || !(d->dvi_tracked_nodes & node_bit(n)))
            continue;
        r->vtd_hdr.io_node = static_cast<uint8_t>(n);
        int status = ioctl_allow(r, all_ioctl_errs);
        if (status != 0) {
            log_info(3, "%s: remote ioctls returned %d io status %d\n", func, status,
                     static_cast<int>(r->vtd_hdr.io_status));
            continue;
        }
        log_track_figures(func, n, r, &refs, &wszs);
    }
    // track_start records the local bit before any other, so without it there was no successful
    // start.
    if (!(d->dvi_tracked_nodes & node_bit(my_node)))
        return 0;
    r->vtd_hdr.io_node = my_node;
    int status = ioctl_allow(r, all_ioctl_errs);
    if (status != 0) {
        log_info(3, "%s: deactivate ioctl to local failed %.*s status %d\n", func, IO_ERTXT_LEN, r->vtd_hdr.io_ertxt,
                 status);
    } else {
        log_track_figures(func, my_node, r, &refs, &wszs);
    }
    log_info(3, "Total number of write same zeros issued: %d\n", static_cast<int>(wszs));
    log_info(3, "Total number of new references seen: %d\n", static_cast<int>(refs));
    // Cleared whatever the stops returned, so a second stop by mark_vv_state does nothing.
    d->dvi_tracked_nodes = 0;
    return status;
}

} // namespace

// Starts tracking for a non-zero active and stops it for zero. The same request type serves both,
// told apart by vtd_set, and the volume, node and process ids are filled in alike. A dry run
// changes nothing in the kernel and reports success.
int mark_vv_state(uint32_t store_id, int active)
{
    dds_vv_inst_t *d = cur_dds;
    if (d->dvi_dryrun)
        return 0;
    log_info(3, "%s: active %d nodes 0x%x\n", __func__, active, cstate.cs_online);
    // Lets a cleanup path ask for a stop without knowing whether a start ever succeeded.
    if (!active && d->dvi_tracked_nodes == 0)
        return 0;
    auto *r = ss_request<vv_track_dds_t>(VVCMD_TRACK_DDS);
    r->vtd_vid = store_id;
    r->vtd_nid = my_node;
    r->vtd_pid = qor_getpid();
    r->vtd_set = active ? 1 : 0;
    int status = active ? track_start(r) : track_stop(r);
    ioctl_free(r);
    return status;
}

int drain_ddc_reqs(void)
{
    dds_vv_inst_t *d = cur_dds;
    if (d->dvi_dryrun)
        return 0;
    log_info(3, "%s: nodes 0x%x\n", __func__, cstate.cs_online);
    auto *r = ss_request<vv_dds_t>(VVCMD_DRAIN_DDC);
    r->vdd_mid = d->dvi_dds_vvid;
    // The request goes to all the nodes of the snapshot's online mask, and their combined status
    // is the result; a dry run has already returned 0.
    int status = ioctl_allnodes(r, cstate.cs_online);
    ioctl_free(r);
    return status;
}

// Sends the set or reset to the master node of the store's volume, which is why it needs
// dvi_dds_vv and does nothing while that is null. There is no return value: a failed ioctl appears
// only in the log.
void defer_ss_deletions(int set)
{
    dds_vv_inst_t *d = cur_dds;
    if (d->dvi_dryrun || d->dvi_dds_vv == nullptr)
        return;
    auto *r = ss_request<vv_defer_ssdel_t>(VVCMD_DEFER_SSDEL);
    uint8_t node = d->dvi_dds_vv->v_master;
    r->vds_hdr.io_node = node;
    r->vds_dds_mid = d->dvi_dds_vvid;
    r->vds_op = set ? VV_SSDEL_DEFER_SET : VV_SSDEL_DEFER_RESET;
    r->vds_snap_mid = NODSK;
    int status = ioctl_allow(r, all_ioctl_errs);
    log_info(3, "%s: ioctl to node %d set %d status %d\n", __func__, node, set, status);
    ioctl_free(r);
    // Fired whether or not the ioctl succeeded, but not on a dry run or without a store volume,
    // since those return earlier.
    storesweep_fire_inj(set ? SS_INJ_DEFER_REMOVAL_SET : SS_INJ_DEFER_REMOVAL_UNSET);
}

// Asks each node in online for its pending log length and returns non-zero when one reaches the
// store's threshold. Normally it stops at the first such node; with display_log_len_mode set it
// visits them all and prints each length.
int is_log_proc_clogged(uint16_t online, uint32_t store_id)
{
    dds_vv_inst_t *d = cur_dds;
    const char *name = d->dvi_dds_name;
    int clogged = 0;
    auto *r = ss_request<vv_get_logproc_len_t>(VVCMD_GET_LOGPROC_LEN_V2);
    for (int n = 0; n < MAX_NODES; n++) {
        if (!(online & node_bit(n)))
            continue;
        // The request is reused for each node, so target and volume are set again and the length
        // is zeroed, lest the previous node's answer be taken for this one's.
        r->vgl_hdr.io_node = static_cast<uint8_t>(n);
        r->vgl_dds_mid = store_id;
        r->vgl_log_len = 0;
        int status = ioctl_allow(r, all_ioctl_errs);
        // A node that does not answer is passed over: its length is unknown and does not count as
        // clogged.
        if (status != 0) {
            log_info(3, "%s: VV %s id %d log length of nid %d unknown: status %d\n", __func__, name,
                     static_cast<int>(store_id), n, status);
            continue;
        }
        int len = r->vgl_log_len;
        // The length counts 32 KiB log pages.
        long long gb = static_cast<long long>(len) * 65536 / (1LL << 21);
        log_info(5, "%s: VV %s id %d pending log %d GB list len %d nid %d\n", __func__, name,
                 static_cast<int>(store_id), static_cast<int>(gb), len, n);
        // Reaching the threshold is enough: with a threshold of 10, a value of 10 counts and 9
        // does not. With the check not set to 1, no length counts.
        bool over = d->dvi_enable_log_len_check == 1 && gb >= d->dvi_gc_log_threshold_gb;
        if (display_log_len_mode) {
            log_info(3, "Pending log gb for vv %s (id %d) on node %d gb %d list len %d\n", name,
                     static_cast<int>(store_id), n, static_cast<int>(gb), len);
            clogged |= over;
            continue;
        }
        if (over) {
            log_info(3, "%s: VV %s id %d has pending log %d GB list len %d nid %d\n", __func__, name,
                     static_cast<int>(store_id), static_cast<int>(gb), len, n);
            // The event is raised only here, so the display mode above reports lengths without
            // raising it.
            ss_event("GC: DDS vv %s (id %d) Log proc GB on nid %d is %lld\n", name, static_cast<int>(store_id), n, gb);
            clogged = 1;
            break;
        }
    }
    ioctl_free(r);
    return clogged;
}

int display_log_len(void)
{
    // is_log_proc_clogged reads the store's name and limits through cur_dds, so a store must be
    // selected first.
    SS_ASSERT(cur_dds != NULL);
    return is_log_proc_clogged(cstate.cs_online, cur_dds->dvi_dds_vvid);
}

// ---------------------------------------------------------------------------------------------
// Cluster state

int get_cluster_state(cstate_t *state, uint8_t *master)
{
    // *master is written only after a successful read; on failure the caller's value stays.
    int status = cluster_read_node_cstate(state);
    if (status != 0) {
        log_info(0, "%s: cluster_read_node_cstate returned %d\n", __func__, status);
        return status;
    }
    *master = state->cs_master;
    return 0;
}

// Reads into locals first, so a failed read leaves the previous snapshot in place. The mutex is
// held just for the copy, which makes cstate and master_node change together for readers that take
// it.
int take_cluster_snapshot(void)
{
    cstate_t now;
    uint8_t master = 0;
    int status = get_cluster_state(&now, &master);
    if (status != 0)
        return status;
    qor_mutex_enter(&cur_dds_mtx);
    cstate = now;
    master_node = master;
    qor_mutex_exit(&cur_dds_mtx);
    return 0;
}

int init_cluster_state(void)
{
    int status = take_cluster_snapshot();
    // my_node is set even when the snapshot fails, from the platform's own node id; the failure is
    // still returned to the caller.
    my_node = status == 0 ? cstate.cs_mynode : static_cast<uint8_t>(cluster_my_node_id());
    log_info(3, "%s: master %d online 0x%x\n", __func__, master_node, cstate.cs_online);
    get_network_node();
    return status;
}

// Compares the present state with cstate, the snapshot last stored by take_cluster_snapshot.
int is_cluster_unchanged(void)
{
    return cluster_unchanged_since(&cstate);
}

// Returns 1 only if the online mask and the cs_node_incns value of each node online in snap are
// the same now. The values catch what the mask cannot: with both masks 0x0F, node 2 going from 5
// to 6 gives 0.
int cluster_unchanged_since(const cstate_t *snap)
{
    cstate_t now;
    uint8_t master = 0;
    // A state that cannot be read is no proof that nothing changed.
    if (get_cluster_state(&now, &master) != 0)
        return 0;
    int unchanged = 1;
    if (now.cs_online != snap->cs_online) {
        log_info(3, "Beg online mask 0x%x Cur online mask 0x%x\n", snap->cs_online, now.cs_online);
        unchanged = 0;
    }
    for (int n = 0; n < MAX_NODES; n++) {
        // Nodes that are online only now need no check here, because the mask comparison has
        // already failed for them. The loop runs on after a difference so that each one is logged.
        if ((snap->cs_online & node_bit(n)) && now.cs_node_incns[n] != snap->cs_node_incns[n]) {
            log_info(3, "Nid %d Beg incn %d Cur incn %d\n", n, static_cast<int>(snap->cs_node_incns[n]),
                     static_cast<int>(now.cs_node_incns[n]));
            unchanged = 0;
        }
    }
    return unchanged;
}
