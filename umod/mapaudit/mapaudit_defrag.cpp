// Defragmentation: the choice of candidate L2 bitmaps, the owner cycle, the batching of claimed
// pages into VVCMD_RECLAIM_OP requests, their sending and the summaries.
#include "mapaudit_defrag.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mapaudit_env.h"
#include "mapaudit_family.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_l2toc.h"
#include "mapaudit_sysmgr.h"

// Moves data out of mostly free L2 bitmaps by telling the kernel which virtual pages to relocate.
// Once poll_downer_cycles has the owner cycle and generate_defrag_pgs has flagged the bitmaps,
// mark_defrag_range turns a page's address into its owner node and adds it to the open request of
// that volume and node. Full requests leave from there, and flush_defrag_ioctls sends the rest and
// returns unused page allowance. It has to run before summarize_defrag, whose totals would
// otherwise count pages that were never marked. The open requests and their side arrays share one
// set of mutexes picked by volume id; the counters are run-wide and are cleared by
// defrag_reset_run.
vvreclaim_t *mvid2vvr[65536][MAX_NODES];
// Volumes share these by id modulo MA_DEFRAG_MTX. The mutex covers the volume's open requests,
// block counts and leftover allowance on all nodes.
defrag_mtx_t mvid2vvr_mtx[MA_DEFRAG_MTX];
// Pages already charged to total_defrag_ioctl_pgs but not yet marked, with the space they were
// charged to. Taking them in batches keeps most marks off the shared counter.
defrag_left_t mvid2vvr_left[65536][MAX_NODES];
// Blocks gathered in the open request, back to 0 whenever a new request is opened or the open one
// is flushed.
uint64_t mvid2vvr_blks[65536][MAX_NODES];
// vr_op_sz is the cycle's length. In each region sr_start_block is an offset within the cycle and
// sr_num_blks carries the owner's node number, not a length.
vvreclaim_t data_owner_cycles;
uint64_t total_free_pgs[ADM_NSPACES];
uint64_t chosen_defrag_pgs[ADM_NSPACES];
uint64_t cum_defrag_ioctl_pgs[ADM_NSPACES];
atomic_t total_defrag_ioctl[ADM_NSPACES];
atomic_t failed_defrag_ioctl[ADM_NSPACES];
atomic_t qfull_defrag_ioctl[ADM_NSPACES];
// Pages charged against the per-node limit, changed with atomics because volumes under different
// mutexes share a counter. A request that fails later does not lower it.
defrag_count_t total_defrag_ioctl_pgs[ADM_NSPACES][MAX_NODES];
uint32_t l2_defrag_cand[ADM_NSPACES];
uint32_t l2_defragged[ADM_NSPACES];
uint32_t l2_full_defragged[ADM_NSPACES];
uint32_t l2_dfg_free_pct[ADM_NSPACES];
// Candidates counted by tenths of free space: second index 0 is before the run, 1 after it.
uint32_t pf_l2_dfg[ADM_NSPACES][2][10];
// Pointers into l2har5, so flags set through the sorted list land on the bitmap records
// themselves. Indexed by kind_index, one less than the space id used by the counters.
admpage_t **l2har5_sorted[2];
defrag_stats_t mapaudit_defrag_stats;

namespace {

unsigned long long ull(uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

// The kernel knows a base volume by its user tree.
uint64_t kern_id_of(const vvol_t *vv)
{
    return vv->v_parent == NODSK ? vv_id_tree_fam2usr(vv->v_kern_id) : vv->v_kern_id;
}

bool mutexes_made;

// The owner node of an offset in the cycle: the last region starting at or before it. The cycle
// was checked when it was read, so there is one.
int owner_of(uint64_t va)
{
    // Example: with cycle 0x300 and regions starting at 0, 0x100 and 0x200, va 0x750 gives offset
    // 0x150. The walk from the end passes 0x200 and stops at 0x100, so the second region's node
    // owns the page. This relies on the regions being in ascending order.
    const uint64_t cycle = data_owner_cycles.vr_op_sz;
    // Cycles are mostly a power of two: a mask spares a division for every page.
    const uint64_t off = (cycle & (cycle - 1)) == 0 ? va & (cycle - 1) : va % cycle;
    int n = data_owner_cycles.vr_sregion_num;
    while (n > 0 && data_owner_cycles.vr_sregion[n - 1].sr_start_block > off)
        n--;
    MA_ASSERT(n > 0);
    const uint64_t node = data_owner_cycles.vr_sregion[n - 1].sr_num_blks;
    MA_ASSERT_AS(node < MAX_NODES, "n < MAX_NODES");
    return static_cast<int>(node);
}

// Whether every offset of the cycle has an owner node: the marking divides by its length and
// indexes the nodes by its regions.
bool cycle_usable(const vvreclaim_t &c)
{
    // The first region has to start at 0, otherwise a small offset would lie before all regions
    // and the walk in owner_of would run out.
    if (c.vr_op_sz == 0 || c.vr_sregion_num == 0 || c.vr_sregion_num > VR_DOWNER_REGIONS ||
        c.vr_sregion[0].sr_start_block != 0)
        return false;
    for (unsigned i = 0; i < c.vr_sregion_num; i++)
        if (c.vr_sregion[i].sr_num_blks >= MAX_NODES)
            return false;
    return true;
}

// Takes up to want pages of a node's allowance in a space: how many, 0 once the node has its
// limit's worth.
uint32_t take_pages(uint64_t *count, uint32_t want)
{
    const uint64_t gb = static_cast<uint32_t>(dfg_var_max_defrag_ioctl_gb);
    // A limit of 0 GB means no limit.
    const uint64_t cap = gb == 0 ? UINT64_MAX : gb * MA_PAGES_PER_GB;
    uint64_t now = __atomic_load_n(count, __ATOMIC_RELAXED), got;
    do {
        // With a cap of 100, a count of 90 and 64 wanted, 10 are granted and the next caller gets
        // 0. A failed exchange reloads now, so the grant is worked out again from the fresh count
        // and the cap is not passed by racing threads.
        if (now >= cap)
            return 0;
        got = cap - now < want ? cap - now : want;
    } while (!__atomic_compare_exchange_n(count, &now, now + got, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
    return static_cast<uint32_t>(got);
}

// Gives back what a volume took of a node's allowance and did not mark.
void give_back(defrag_left_t &left, int node)
{
    // Uses the space stored with the allowance, not the caller's current one, so the pages return
    // to the counter they came from. The callers hold the volume's mutex.
    if (left.dl_pages != 0)
        __atomic_fetch_sub(&total_defrag_ioctl_pgs[left.dl_sid][node].pages, left.dl_pages, __ATOMIC_RELAXED);
    left.dl_pages = 0;
}

vvreclaim_t *new_request(uint32_t vvid, int node)
{
    // The caller fills the first region and sets vr_sregion_num before the request can be sent or
    // extended.
    vvreclaim_t *vr = static_cast<vvreclaim_t *>(ioctl_alloc(VVCMD_RECLAIM_OP, sizeof(vvreclaim_t)));
    if (vr == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc defrag IOCTL, size 0x%x.\n",
                     static_cast<unsigned>(sizeof(vvreclaim_t)));
    vr->vr_hdr.io_node = static_cast<uint8_t>(node);
    vr->vr_vvid = vvid;
    vr->vr_kern_id = kern_id_of(mvid2vvol[vvid]);
    vr->vr_op = VRSD_DEFRAG_L2;
    return vr;
}

int kind_index(int kind)
{
    return ar_to_sid(kind) - 1;
}

} // namespace

void init_defrag_config(void)
{
    // The mutexes outlive defrag_reset_run, so a later run must not initialize them a second time.
    if (!mutexes_made) {
        for (defrag_mtx_t &m : mvid2vvr_mtx)
            qor_mutex_init(&m.m);
        mutexes_made = true;
    }
    log_info(0, log_fp, "Defrag criteria: atleast %d%% l2bmap free, %d%% of total free pgs",
             dfg_var_defrag_l2bmap_free_pct, dfg_var_defrag_pct);
    if (dfg_var_max_defrag_ioctl_gb != 0)
        log_info(0, log_fp, " and max %d GB defrag IOCTL per node", dfg_var_max_defrag_ioctl_gb);
    log_info(0, log_fp, ".\n\n");
}

void poll_downer_cycles(uint32_t vvid)
{
    vvol_t *vv = vvid < MA_MAX_VVID ? mvid2vvol[vvid] : nullptr;
    MA_ASSERT(vv != NULL);
    int status = -1;
    // Up to 11 attempts, with a sleep before each one but the first. Each attempt gets a newly
    // allocated request because the reply overwrites the old one.
    for (int tries = 0; tries <= 10 && status != 0; tries++) {
        if (tries > 0)
            mapaudit_sleep(MA_RETRY_SECS);
        vvreclaim_t *vr = static_cast<vvreclaim_t *>(ioctl_alloc(VVCMD_RECLAIM_OP, VVRECLAIM_DOWNER_SIZE));
        if (vr == nullptr)
            log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc defrag IOCTL, size 0x%x.\n",
                         static_cast<unsigned>(VVRECLAIM_DOWNER_SIZE));
        vr->vr_hdr.io_node = static_cast<uint8_t>(cluster_my_node_id());
        vr->vr_vvid = vvid;
        vr->vr_kern_id = kern_id_of(vv);
        vr->vr_op = VRSD_GET_DOWNER;
        status = ioctl_allow(vr, all_ioctl_errs);
        if (status == 0) {
            // Cleared first so that nothing from an earlier poll remains where the copy does not
            // reach.
            memset(&data_owner_cycles, 0, sizeof data_owner_cycles);
            memcpy(&data_owner_cycles, vr, VVRECLAIM_DOWNER_SIZE);
        } else {
            log_info(3, log_fp, "Poll data owner cycle from VV %d: status %d: %.*s\n", static_cast<int>(vvid), status,
                     IO_ERTXT_LEN, vr->vr_hdr.io_ertxt);
        }
        ioctl_free(vr);
    }
    if (status != 0) {
        MA_ERROR("Failed to poll data owner cycle from VV %d.\n", static_cast<int>(vvid));
        return;
    }
    const vvreclaim_t &c = data_owner_cycles;
    log_info(0, log_fp, "Dump data owner cycle 0x%llx: ", ull(c.vr_op_sz));
    // The region count comes straight from the reply and is only checked below, so the loop is
    // also bounded by the array size.
    for (unsigned i = 0; i < c.vr_sregion_num && i < VR_DOWNER_REGIONS; i++)
        log_info(0, log_fp, "<0x%llx:0x%llx> ", ull(c.vr_sregion[i].sr_start_block), ull(c.vr_sregion[i].sr_num_blks));
    log_info(0, log_fp, "\n");
    // A cycle that leaves an offset without an owner would divide by zero or name no node later.
    if (!cycle_usable(c))
        MA_ERROR("Failed to poll data owner cycle from VV %d.\n", static_cast<int>(vvid));
}

void generate_defrag_pgs(int kind)
{
    const int x = kind_index(kind), sid = x + 1;
    const uint32_t cnt = l2har5cnt[x];
    qor_free(l2har5_sorted[x]);
    // One extra slot keeps the size above zero when there are no bitmaps.
    l2har5_sorted[x] = static_cast<admpage_t **>(qor_alloc(sizeof(admpage_t *) * (cnt + 1)));
    if (l2har5_sorted[x] == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc l2har5_sorted, size 0x%x.\n",
                     static_cast<unsigned>(sizeof(admpage_t *) * (cnt + 1)));
    admpage_t **list = l2har5_sorted[x];
    for (uint32_t i = 0; i < cnt; i++) {
        admpage_t *r = &l2har5[x][i];
        list[i] = r;
        // A holey bitmap is treated as 0% free and left out of the free total. This has to happen
        // before the sort, which orders by the free count. The total must also be complete before
        // the choice, as it sets the budget.
        if (r->ap_holey)
            r->ap_free_cnt = 0;
        else
            total_free_pgs[sid] += r->ap_free_cnt;
    }
    qsort(list, cnt, sizeof(admpage_t *), compare_free_cnt);
    for (uint32_t i = 0; i < cnt; i++) {
        admpage_t *r = list[i];
        const uint64_t free = r->ap_free_cnt, used = r->ap_use_cnt;
        // With no page in use there is nothing to move. It also ensures that pct stays at 99 or
        // less, within the ten profile slots.
        if (free + used == 0 || used == 0)
            continue;
        const uint64_t pct = free * 100 / (free + used);
        // Ends the choice instead of skipping one bitmap, so the result depends on the order
        // compare_free_cnt gives. Example: 900 free and 100 used is 90%, counted in slot 9.
        if (pct < static_cast<uint64_t>(dfg_var_defrag_l2bmap_free_pct))
            break;
        pf_l2_dfg[sid][0][pct / 10]++;
        r->ap_defrag = 1;
        chosen_defrag_pgs[sid] += used;
        // Tested after adding, so the bitmap that crosses the budget is still chosen. With 1000
        // free pages, a 50% setting and bitmaps of 200 used pages, two give 40000 against 50000
        // and go on; the third gives 60000 and ends the loop. Both sums carry over from earlier
        // calls in the run.
        if (chosen_defrag_pgs[sid] * 100 > total_free_pgs[sid] * static_cast<uint64_t>(dfg_var_defrag_pct))
            break;
    }
}

// Returns 0 when the open request has reached the GB limit and must be sent, -1 when it can still
// grow. The division rounds down, so with a limit of 2 a request of 1.9 GB counts as 1 and stays
// open.
int check_defrag_ioctl_drain(const vvreclaim_t *vr)
{
    const uint64_t gb = static_cast<uint32_t>(dfg_var_max_defrag_ioctl_gb);
    if (gb == 0)
        return -1;
    MA_ASSERT(vr->vr_vvid < 65536 && vr->vr_hdr.io_node < MAX_NODES);
    return mvid2vvr_blks[vr->vr_vvid][vr->vr_hdr.io_node] / MA_BLOCKS_PER_GB >= gb ? 0 : -1;
}

// Queues one page for moving. Returns 0 when it was taken into a request, and -1 when the owner
// node has used up its allowance in this space, in which case nothing is queued.
int mark_defrag_range(uint32_t mid, uint64_t va, int kind)
{
    vvol_t *vv = mid < MA_MAX_VVID ? mvid2vvol[mid] : nullptr;
    MA_ASSERT(vv != NULL);
    MA_ASSERT(!vv->v_readonly);
    const int sid = ar_to_sid(kind);
    const int n = owner_of(va);
    qor_mutex_t *mtx = &mvid2vvr_mtx[mid % MA_DEFRAG_MTX].m;
    qor_mutex_enter(mtx);
    defrag_left_t &left = mvid2vvr_left[mid][n];
    // The leftover belongs to another space's counter, so it is returned there before pages of
    // this space are charged.
    if (left.dl_sid != sid)
        give_back(left, n);
    if (left.dl_pages == 0) {
        // The grant is stored in 16 bits, so MA_DEFRAG_TAKE has to fit in them. Near the limit the
        // grant may be smaller than asked.
        left.dl_pages = static_cast<uint16_t>(take_pages(&total_defrag_ioctl_pgs[sid][n].pages, MA_DEFRAG_TAKE));
        left.dl_sid = static_cast<uint8_t>(sid);
    }
    if (left.dl_pages == 0) {
        qor_mutex_exit(mtx);
        return -1;
    }
    left.dl_pages--;
    vvreclaim_t *vr = mvid2vvr[mid][n];
    if (vr != nullptr) {
        MA_ASSERT(vr->vr_vvid == mid);
        MA_ASSERT(vr->vr_hdr.io_node == n);
        if (vv->v_parent == NODSK)
            MA_ASSERT_AS(vr->vr_kern_id == kern_id_of(vv),
                         "vr->vr_kern_id == vv_id_tree_fam2usr(mvid2vvol[mid]->v_kern_id)");
        else
            MA_ASSERT_AS(vr->vr_kern_id == kern_id_of(vv), "vr->vr_kern_id == mvid2vvol[mid]->v_kern_id");
        MA_ASSERT(vr->vr_op == VRSD_DEFRAG_L2);
        const bool full = check_defrag_ioctl_drain(vr) == 0;
        vvregion_t &last = vr->vr_sregion[vr->vr_sregion_num - 1];
        // A page that begins where the last region ends lengthens that region and costs no slot.
        // Only the last region is tried, so pages marked in ascending order pack best. A full
        // request is not extended even by an adjoining page.
        if (!full && last.sr_start_block + last.sr_num_blks == va) {
            last.sr_num_blks += ADM_PAGE_BLOCKS;
        } else {
            unsigned idx = vr->vr_sregion_num;
            if (idx == VR_MAX_REGIONS || full) {
                // Sent with the mutex held, so no other thread can add to the request or replace
                // it meanwhile. Volumes on the same mutex wait through any retries.
                issue_defrag_ioctl(vr, sid);
                ioctl_free(vr);
                vr = mvid2vvr[mid][n] = new_request(mid, n);
                // The page being marked goes into the new request and is added to the count below,
                // so the count restarts from 0.
                mvid2vvr_blks[mid][n] = 0;
                idx = 0;
            }
            vr->vr_sregion[idx].sr_start_block = va;
            vr->vr_sregion[idx].sr_num_blks = ADM_PAGE_BLOCKS;
            vr->vr_sregion_num = static_cast<uint16_t>(idx + 1);
        }
    } else {
        vr = mvid2vvr[mid][n] = new_request(mid, n);
        vr->vr_sregion[0].sr_start_block = va;
        vr->vr_sregion[0].sr_num_blks = ADM_PAGE_BLOCKS;
        vr->vr_sregion_num = 1;
        mvid2vvr_blks[mid][n] = 0;
    }
    mvid2vvr_blks[mid][n] += ADM_PAGE_BLOCKS;
    qor_mutex_exit(mtx);
    return 0;
}

// Sends one request and counts the outcome by space; the caller still owns vr and frees it. Only
// TE_QFULL is retried, any other error fails at once. total_defrag_ioctl counts successes alone: a
// send that works on the third attempt adds 2 to qfull and 1 to total, while one refused 11 times
// adds 11 to qfull and 1 to failed.
void issue_defrag_ioctl(vvreclaim_t *vr, int sid)
{
    // The reply takes the request's place: each retry sends the request as it was.
    vvreclaim_t sent;
    memcpy(&sent, vr, sizeof sent);
    for (int tries = 0;; tries++) {
        if (tries > 0) {
            mapaudit_sleep(MA_RETRY_SECS);
            memcpy(vr, &sent, sizeof sent);
        }
        const int status = ioctl_allow(vr, all_ioctl_errs);
        if (status == 0) {
            atomic_inc(&total_defrag_ioctl[sid]);
            return;
        }
        log_info(3, log_fp, "Defrag IOCTL of VV %u to node %d: status %d: %.*s\n", sent.vr_vvid,
                 static_cast<int>(sent.vr_hdr.io_node), status, IO_ERTXT_LEN, vr->vr_hdr.io_ertxt);
        if (status != TE_QFULL) {
            atomic_inc(&failed_defrag_ioctl[sid]);
            return;
        }
        atomic_inc(&qfull_defrag_ioctl[sid]);
        if (tries == 10) {
            atomic_inc(&failed_defrag_ioctl[sid]);
            return;
        }
    }
}

// Sends what is left in the volume's open requests, one per node at most. To be called once
// marking of the volume is over, since a later mark would open a new request that needs another
// flush.
void flush_defrag_ioctls(vvol_t *vv)
{
    MA_ASSERT(!vv->v_readonly);
    const uint32_t mid = vv->v_id;
    vvol_t *base = get_base_vvol(vv);
    const int sid = ar_to_sid(get_vv_ar_type(base != nullptr ? base : vv, vv));
    qor_mutex_t *mtx = &mvid2vvr_mtx[mid % MA_DEFRAG_MTX].m;
    qor_mutex_enter(mtx);
    for (int n = 0; n < MAX_NODES; n++) {
        // Done even for a node without an open request, because allowance can be left over after
        // its pages were charged.
        give_back(mvid2vvr_left[mid][n], n);
        vvreclaim_t *vr = mvid2vvr[mid][n];
        if (vr == nullptr)
            continue;
        issue_defrag_ioctl(vr, sid);
        ioctl_free(vr);
        mvid2vvr[mid][n] = nullptr;
        mvid2vvr_blks[mid][n] = 0;
    }
    qor_mutex_exit(mtx);
}

// Logs the candidates, fills the profile after the run and frees the sorted list, so
// generate_defrag_pgs must run again before another dump can list bitmaps. Without a list it
// reports no new candidates.
void dump_defrag_l2bmaps(vvol_t *vv, int kind)
{
    const int x = kind_index(kind), sid = x + 1;
    const char *label = space_labels[sid];
    log_info(1, log_fp, "\nDump %s L2 pages marked defragable:\n", label);
    log_info(1, log_fp, "        seq  free  used  defrag\n");
    admpage_t **list = l2har5_sorted[x];
    int cand = 0;
    for (uint32_t i = 0; list != nullptr && i < l2har5cnt[x]; i++) {
        admpage_t *r = list[i];
        const int64_t free = r->ap_free_cnt, used = r->ap_use_cnt, moved = r->ap_defraged;
        if (free + used == 0 || used == 0 || !r->ap_defrag)
            continue;
        // Example: 900 free, 100 used and 60 moved leaves 40 in use, so 960 of 1000 pages are free
        // afterwards: 96%, slot 9.
        const int64_t left = used - moved > 0 ? used - moved : 0;
        const int64_t after = (free + used - left) * 100 / (free + used);
        // A bitmap that is now entirely free gives 100, which has no slot in the profile, and
        // appears only in the full count.
        if (after <= 99)
            pf_l2_dfg[sid][1][after / 10]++;
        const bool full = moved == used;
        if (moved != 0) {
            // Includes the fully emptied bitmaps; the partial count is derived below by
            // subtracting them.
            l2_defragged[sid]++;
            if (full)
                l2_full_defragged[sid]++;
        }
        log_info(1, log_fp, "%4d:  %4d  %4d  %4d    %4d  %s\n", cand, static_cast<int>(r->ap_mbmtoc.bmtoc_seq),
                 static_cast<int>(free), static_cast<int>(left), static_cast<int>(moved), full ? "FULL_DEFRAG" : "");
        cand++;
        l2_defrag_cand[sid]++;
    }
    MA_ASSERT_AS(l2_full_defragged[sid] <= l2_defragged[sid], "l2_full_defragged[bid] <= l2_defragged[bid]");
    MA_ASSERT_AS(l2_defragged[sid] <= l2_defrag_cand[sid], "l2_defragged[bid] <= l2_defrag_cand[bid]");
    log_info(0, log_fp, "\nDump %s L2 pages free profile:\n", label);
    log_info(0, log_fp, "   free %%  bef_dfg  aft_dfg\n");
    l2_dfg_free_pct[sid] = 0;
    for (int b = 9; b >= 0; b--) {
        log_info(0, log_fp, "   %02d-%02d:     %4d     %4d\n", b * 10, b * 10 + 9, static_cast<int>(pf_l2_dfg[sid][0][b]),
                 static_cast<int>(pf_l2_dfg[sid][1][b]));
        // Takes the upper end of the highest occupied slot after the run: slot 7 gives 80, slot 9
        // gives 100, and 0 means no candidate still holds data.
        if (l2_dfg_free_pct[sid] == 0 && pf_l2_dfg[sid][1][b] != 0)
            l2_dfg_free_pct[sid] = 10 * b + 10;
    }
    const int total = static_cast<int>(l2har5cnt[x]), cands = static_cast<int>(l2_defrag_cand[sid]),
              part = static_cast<int>(l2_defragged[sid] - l2_full_defragged[sid]),
              fulls = static_cast<int>(l2_full_defragged[sid]), pct = static_cast<int>(l2_dfg_free_pct[sid]);
    log_info(0, log_fp,
             "\nDefrag %s l2bmap stats:\ntotal %d, cand_defrag %d, part_defrag %d, full_defrag %d, dfg_free_pct %d.\n\n",
             label, total, cands, part, fulls, pct);
    char text[256];
    snprintf(text, sizeof text,
             "defrag %.*s %s l2bmap stats: total %d, cand_defrag %d, part_defrag %d, full_defrag %d, dfg_free_pct %d",
             MA_NAME_LEN, vv->v_name, label, total, cands, part, fulls, pct);
    mapaudit_task_update(text, vv);
    qor_free(l2har5_sorted[x]);
    l2har5_sorted[x] = nullptr;
}

// Compares the pages queued for moving with the free pages of the space. The moved count is the
// one summarize_defrag has just summed, and 64 pages make one MB.
void dump_defrag_pages(vvol_t *vv, int kind)
{
    const int sid = ar_to_sid(kind);
    const char *label = space_labels[sid];
    const long long moved = static_cast<long long>(cum_defrag_ioctl_pgs[sid]),
                    free = static_cast<long long>(total_free_pgs[sid]);
    log_info(0, log_fp, "Defrag %s data moving stats:\n %lld/%lld pgs, %lld/%lld MB\n\n", label, moved, free, moved / 64,
             free / 64);
    char text[256];
    snprintf(text, sizeof text, "defrag %.*s %s data moving stats: %lld/%lld pgs, %lld/%lld MB", MA_NAME_LEN,
             vv->v_name, label, moved, free, moved / 64, free / 64);
    mapaudit_task_update(text, vv);
}

void dump_defrag_ioctl(vvol_t *vv, int kind)
{
    const int sid = ar_to_sid(kind);
    const char *label = space_labels[sid];
    const int total = atomic_read(&total_defrag_ioctl[sid]), failed = atomic_read(&failed_defrag_ioctl[sid]),
              qfull = atomic_read(&qfull_defrag_ioctl[sid]);
    log_info(0, log_fp, "Defrag %s IOCTL stats:\ntotal %d, failed %d, qfull %d.\n\n", label, total, failed, qfull);
    char text[256];
    snprintf(text, sizeof text, "defrag %.*s %s IOCTL stats: total %d, failed %d, qfull %d", MA_NAME_LEN, vv->v_name,
             label, total, failed, qfull);
    mapaudit_task_update(text, vv);
}

// Copies the run's counters into the reported structure, with page counts turned into MB, rounded
// down. Partial counts exclude the fully emptied bitmaps.
void update_df_stats(void)
{
    defrag_stats_t &d = mapaudit_defrag_stats;
    for (int s = 0; s < ADM_NSPACES; s++) {
        d.dfs_tot_free_mb[s] = total_free_pgs[s] / 64;
        d.dfs_chosen_dfg_mb[s] = chosen_defrag_pgs[s] / 64;
        d.dfs_dfg_ioctl_mb[s] = cum_defrag_ioctl_pgs[s] / 64;
        d.dfs_fail_dfg_ioctl[s] = static_cast<uint32_t>(atomic_read(&failed_defrag_ioctl[s]));
        d.dfs_qfull_dfg_ioctl[s] = static_cast<uint32_t>(atomic_read(&qfull_defrag_ioctl[s]));
        d.dfs_tot_dfg_ioctl[s] = static_cast<uint32_t>(atomic_read(&total_defrag_ioctl[s]));
        d.dfs_l2_dfg_cand[s] = l2_defrag_cand[s];
        d.dfs_l2_part_dfg[s] = l2_defragged[s] - l2_full_defragged[s];
        d.dfs_l2_full_dfg[s] = l2_full_defragged[s];
        d.dfs_l2_free_pct[s] = l2_dfg_free_pct[s];
    }
}

void summarize_defrag(vvol_t *base)
{
    // The node counts are the run's: each summary takes them as they stand, so that a second
    // family of the run does not count the first one's pages again.
    for (int sid = SD_ID; sid <= SNP_SD_ID; sid++) {
        // Summed afresh and assigned rather than added. These sums must be in place before the
        // dumps below read them.
        uint64_t sum = 0;
        for (int n = 0; n < MAX_NODES; n++)
            sum += __atomic_load_n(&total_defrag_ioctl_pgs[sid][n].pages, __ATOMIC_RELAXED);
        cum_defrag_ioctl_pgs[sid] = sum;
    }
    for (int kind : {AR_TYPE_SD, AR_TYPE_SD2}) {
        dump_defrag_l2bmaps(base, kind);
        dump_defrag_pages(base, kind);
        dump_defrag_ioctl(base, kind);
    }
    // Comes last because the dumps work out the L2 counts and the free percentage it copies.
    update_df_stats();
}

void free_defrag_lists(void)
{
    for (admpage_t **&list : l2har5_sorted) {
        qor_free(list);
        // Cleared so that a later dump or free finds no stale list.
        list = nullptr;
    }
}

// Returns the module to its starting state for another run, apart from the mutexes. No mutex is
// taken here, so no thread may still be marking or flushing.
void defrag_reset_run(void)
{
    free_defrag_lists();
    for (uint32_t mid = 0; mid < 65536; mid++)
        for (vvreclaim_t *&vr : mvid2vvr[mid]) {
            // Requests still open are dropped without being sent; flush_defrag_ioctls has to come
            // first if their pages are to be moved.
            ioctl_free(vr);
            vr = nullptr;
        }
    memset(mvid2vvr_left, 0, sizeof mvid2vvr_left);
    memset(mvid2vvr_blks, 0, sizeof mvid2vvr_blks);
    memset(&data_owner_cycles, 0, sizeof data_owner_cycles);
    memset(total_free_pgs, 0, sizeof total_free_pgs);
    memset(chosen_defrag_pgs, 0, sizeof chosen_defrag_pgs);
    memset(cum_defrag_ioctl_pgs, 0, sizeof cum_defrag_ioctl_pgs);
    memset(total_defrag_ioctl, 0, sizeof total_defrag_ioctl);
    memset(failed_defrag_ioctl, 0, sizeof failed_defrag_ioctl);
    memset(qfull_defrag_ioctl, 0, sizeof qfull_defrag_ioctl);
    memset(total_defrag_ioctl_pgs, 0, sizeof total_defrag_ioctl_pgs);
    memset(l2_defrag_cand, 0, sizeof l2_defrag_cand);
    memset(l2_defragged, 0, sizeof l2_defragged);
    memset(l2_full_defragged, 0, sizeof l2_full_defragged);
    memset(l2_dfg_free_pct, 0, sizeof l2_dfg_free_pct);
    memset(pf_l2_dfg, 0, sizeof pf_l2_dfg);
    memset(&mapaudit_defrag_stats, 0, sizeof mapaudit_defrag_stats);
}
