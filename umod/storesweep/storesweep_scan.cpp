// The DDS and DDC scans of a run, with the process's thread pool.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storesweep.h"
#include "storesweep_env.h"
#include "storesweep_mcall.h"

// Scans one store in two phases on a shared thread pool. The DDS phase cuts the store's address
// range into segments, and one job per segment walks the page tables and gathers marked pages into
// a bitmap. The DDC phase walks the store's volumes family by family, each parent before its
// children; a real run then reads the volume list again and makes a second pass if a volume is
// new. The pool must exist before the first phase. Jobs report failure through the run's status
// and abandon flag, and a shared count of running jobs tells the launching thread when a phase is
// over.
qor_thdpool_t *global_thdpool;
int global_thdpool_sz = 8;

namespace {

// Jobs counted in and not yet finished, guarded by active_scanner_mtx. Both phases use it, one
// after the other.
int num_active_scanners;
qor_mutex_t active_scanner_mtx = {PTHREAD_MUTEX_INITIALIZER};
qor_cv_t active_scanner_cv = {PTHREAD_COND_INITIALIZER};

void scanner_started(void)
{
    qor_mutex_enter(&active_scanner_mtx);
    num_active_scanners++;
    qor_mutex_exit(&active_scanner_mtx);
}

void scanner_done(void)
{
    qor_mutex_enter(&active_scanner_mtx);
    // Only the job that brings the count to zero wakes the waiter in wait_scans_done.
    if (--num_active_scanners <= 0)
        qor_cv_broadcast(&active_scanner_cv);
    qor_mutex_exit(&active_scanner_mtx);
}

int64_t now_secs(void)
{
    return static_cast<int64_t>(std::time(nullptr));
}

} // namespace

void init_thread_pool(void)
{
    global_thdpool = qor_thdpool_create(1, global_thdpool_sz, 2, 0, -1, "global_thread_pool", nullptr, nullptr);
    if (global_thdpool == nullptr) {
        log_info(0, "Unable to create global thread pools.\n");
        std::exit(SS_EXIT_POOL);
    }
}

void destroy_thread_pool(void)
{
    if (global_thdpool != nullptr)
        qor_thdpool_destroy(global_thdpool);
    global_thdpool = nullptr;
}

void wait_scans_done(void)
{
    log_info(3, "Waiting for all launched scans to finish.\n");
    qor_mutex_enter(&active_scanner_mtx);
    // The count is tested again after each wake-up, because a condition wait may return without a
    // broadcast. With no job counted in, the wait is over at once.
    while (num_active_scanners > 0)
        qor_cv_wait(&active_scanner_cv, &active_scanner_mtx);
    qor_mutex_exit(&active_scanner_mtx);
    log_info(3, "Done waiting for all launched scans to finish.\n");
}

int ss_serial_run(void)
{
    // A dry run is serial whatever the dvi_serial_ddc_scan setting says. This governs the DDC
    // phase; the DDS phase goes through the pool either way.
    return cur_dds->dvi_dryrun || cur_dds->dvi_serial_ddc_scan == 1;
}

// ---------------------------------------------------------------------------------------------
// The DDS phase

void dds_segment(void)
{
    dds_vv_inst_t *d = cur_dds;
    uint64_t size = d->dvi_dds_vv->v_virtsize;
    // The size in spans of SS_L3_PTBL_SZ, rounded up so that a partial span at the end is counted.
    // Cutting on span borders keeps one level-3 table from being shared by two segments.
    uint64_t l2s = (size + SS_L3_PTBL_SZ - 1) / SS_L3_PTBL_SZ;
    uint64_t segs = static_cast<uint64_t>(max_dds_segs);
    log_info(9, "L2_PTBL_SZ: %d\n", SS_L2_PTBL_SZ);
    log_info(9, "L3_PTBL_SZ: %d\n", SS_L3_PTBL_SZ);
    for (uint64_t i = 0; i < segs; i++) {
        dds_seg_t *s = &d->dvi_dds_segs[i];
        // Multiplying before dividing spreads the remainder over the segments. With 10 spans and 4
        // segments the starts are spans 0, 2, 5 and 7, so the segments hold 2, 3, 2 and 3 spans.
        s->dds_soff = l2s * i / segs * SS_L3_PTBL_SZ;
        // The end is worked out as the next segment's start is, so neighbours meet with no gap or
        // overlap. The last one ends at the size itself, not at the rounded-up span.
        s->dds_eoff = i + 1 == segs ? size : l2s * (i + 1) / segs * SS_L3_PTBL_SZ;
        // Keeps a start from lying past its end. Segments may be empty: 2 spans over 4 segments
        // give the starts 0, 0, 1 and 1, so segments 0 and 2 hold nothing and dds_walk_segment
        // returns at once for them.
        if (s->dds_soff > s->dds_eoff)
            s->dds_soff = s->dds_eoff;
        log_info(7, "Seg %d: soff 0x%llx eoff 0x%llx\n", static_cast<int>(i),
                 static_cast<unsigned long long>(s->dds_soff), static_cast<unsigned long long>(s->dds_eoff));
    }
}

// Finds which entries of the level-2 table under level-1 entry l1 a segment has to walk, as an
// inclusive range, by clipping the segment to the table's cover. Both results are -1 when there
// are none, so callers need to test only first.
void dds_seg_l2_range(const dds_seg_t *seg, uint32_t l1, int *first, int *last)
{
    uint64_t lo = static_cast<uint64_t>(l1) << SS_L1_COVER_SHIFT;
    uint64_t hi = lo + (1ull << SS_L1_COVER_SHIFT); // exclusive
    *first = *last = -1;
    if (seg->dds_eoff <= seg->dds_soff || seg->dds_eoff <= lo || seg->dds_soff >= hi)
        return;
    uint64_t s = seg->dds_soff > lo ? seg->dds_soff : lo;
    uint64_t e = seg->dds_eoff < hi ? seg->dds_eoff : hi;
    // An entry belongs to the segment that holds its first block.
    *first = static_cast<int>((s - lo + SS_L3_PTBL_SZ - 1) >> SS_L2_COVER_SHIFT);
    *last = static_cast<int>((e - 1 - lo) >> SS_L2_COVER_SHIFT);
    // The start is rounded up and the end down, so a piece lying inside one entry yields nothing.
    // Measured in entry spans, a piece from 1.5 to 1.9 gives first 2 and last 1.
    if (*first > *last)
        *first = *last = -1;
}

namespace {

// l3 is the walk's one level-3 table, read again for each entry followed.
int dds_walk_l2(int fd, const dds_seg_t *seg, uint32_t l1, const vtte_t *entry, dds_walk_t *w, vtte_t *l3)
{
    dds_vv_inst_t *d = cur_dds;
    int first, last;
    dds_seg_l2_range(seg, l1, &first, &last);
    // Nothing to walk under this entry counts as success, so the caller goes on to the next one.
    if (first < 0)
        return 0;
    vtte_t *t = get_dds_ptbl(fd, entry);
    if (t == nullptr)
        return 1;
    // Only a walk with dw_scan set touches the run's counters; another walk through the same
    // tables leaves them as they were.
    if (w->dw_scan)
        atomic_inc(&d->dvi_dds_l2s);
    int status = 0;
    uint64_t base = static_cast<uint64_t>(l1) << SS_L1_COVER_SHIFT;
    // A table with no entry inside the bounds is no failure: the segment goes on.
    for (int j = first; j <= last && status == 0 && (w->dw_more == nullptr || w->dw_more()); j++) {
        int kind = dds_entry_kind(&t[j], 2);
        if (kind == SS_DDS_EMPTY)
            continue;
        // Leaving here keeps status at 0. A caller that must tell an abandoned walk from a
        // finished one has to ask ss_abandoned.
        if (ss_abandoned(d)) {
            log_info(3, "%s_l2: Abandon run set in l2 loop\n", w->dw_name);
            break;
        }
        if (kind != SS_DDS_FOLLOW) {
            if (w->dw_scan)
                count_dds_other(&t[j]);
            continue;
        }
        // The offset in the store where this entry's cover begins, built from the level-1 and
        // level-2 indexes. The callback gets it because the level-3 table alone does not tell its
        // place.
        uint64_t off = base + (static_cast<uint64_t>(j) << SS_L2_COVER_SHIFT);
        // The next followed entry overwrites l3, so the callback must be finished with the table
        // when it returns. A failed read or a nonzero callback result ends the loop.
        status = read_dds_ptbl(fd, &t[j], l3) != 0 ? 1 : w->dw_l3(w, l3, off);
        if (status == 0)
            continue;
        if (w->dw_scan)
            log_info(3, "%s_l2: status %d\n", w->dw_name, status);
        else
            log_info(3, "%s_l2: %s_l3 off 0x%llx status %d\n", w->dw_name, w->dw_name,
                     static_cast<unsigned long long>(off), status);
    }
    qor_free(t);
    return status;
}

// The level-3 callback of the DDS scan: it records the page of each marked entry in the run's
// bitmap. Neighbouring entries whose pages share a bitmap byte are gathered in one mask, so that
// set_crc_bits is called once for the group and not once per entry.
int dds_scan_l3(dds_walk_t *, const vtte_t *t, uint64_t)
{
    dds_vv_inst_t *d = cur_dds;
    atomic_inc(&d->dvi_dds_l3s);
    int32_t marked = 0, set = 0; // added once the table is done
    uint32_t byte = 0;           // the byte whose bits `mask` gathers
    uint8_t mask = 0;
    for (int k = 0; k < SS_PTBL_ENTRIES; k++) {
        int kind = dds_entry_kind(&t[k], 3);
        if (kind == SS_DDS_EMPTY)
            continue;
        // Only the loop ends here: the bits and counts gathered so far are still written below.
        if (ss_abandoned(d)) {
            log_info(3, "%s: Abandon run set in l3 loop\n", __func__);
            break;
        }
        if (kind == SS_DDS_MARK) {
            uint32_t pg = tte2pg(&t[k]);
            marked++;
            // Testing the level first spares a call for each marked entry at lower levels.
            if (loglevel >= 9)
                log_info(9, "%s: sdpg 0x%x\n", "mark_sdpg_inuse", pg);
            // A page in another byte writes out the gathered one. Pages 0x10, 0x11 and 0x13 all
            // lie in byte 2 and give the mask 0x0b; page 0x18 lies in byte 3, so byte 2 is written
            // before the new mask starts.
            if (mask != 0 && pg >> 3 != byte) {
                set += set_crc_bits(d->dvi_dds_crc_bmap, byte, mask);
                mask = 0;
            }
            byte = pg >> 3;
            mask = static_cast<uint8_t>(mask | 1u << (pg & 7));
        } else {
            count_dds_other(&t[k]);
        }
    }
    // The last group has no later page to push it out; without this its bits would be lost.
    if (mask != 0)
        set += set_crc_bits(d->dvi_dds_crc_bmap, byte, mask);
    // Other segments' jobs add to the same totals, hence the atomic adds. marked can exceed set,
    // as two entries naming one page count twice in marked but give one bit in the mask.
    __atomic_add_fetch(&d->dvi_dds_stats.pvs_dttes, static_cast<uint32_t>(marked), __ATOMIC_RELAXED);
    atomic_add(marked, &d->dvi_dds_crcs_found);
    atomic_add(set, &d->dvi_num_crc_bits);
    return 0;
}

} // namespace

// Walks the tables under one segment, handing each followed level-3 table to the walk's callback.
// It returns -1 when the store cannot be opened, 0 when the walk ran out, was abandoned or was
// stopped by dw_more, and otherwise the status that ended it.
int dds_walk_segment(const dds_seg_t *seg, dds_walk_t *w)
{
    dds_vv_inst_t *d = cur_dds;
    // Besides sparing the open, this keeps dds_eoff - 1 below from wrapping around at 0.
    if (seg->dds_eoff <= seg->dds_soff)
        return 0;
    int fd = open_dds_vvsa();
    if (fd < 0)
        return -1;
    const vtte_t *root = &d->dvi_dds_vv->v_l1ptp;
    vtte_t *t = nullptr;
    int kind = dds_entry_kind(root, 1);
    if (kind == SS_DDS_FOLLOW)
        t = get_dds_ptbl(fd, root);
    else if (kind == SS_DDS_OTHER && w->dw_scan)
        count_dds_other(root);
    // t stays null for a root that is not followed as well, which is no error; only a root that
    // should be followed and could not be read gives 1.
    int status = kind == SS_DDS_FOLLOW && t == nullptr ? 1 : 0;
    if (t != nullptr) {
        uint32_t lo = static_cast<uint32_t>(seg->dds_soff >> SS_L1_COVER_SHIFT);
        // The end is exclusive, so one byte is taken off. An end exactly on a level-1 border would
        // otherwise bring in the next entry.
        uint32_t hi = static_cast<uint32_t>((seg->dds_eoff - 1) >> SS_L1_COVER_SHIFT);
        if (w->dw_scan) {
            atomic_inc(&d->dvi_dds_l1s);
            log_info(9, "%s: Range start 0x%llx end 0x%llx\n", w->dw_name,
                     static_cast<unsigned long long>(seg->dds_soff), static_cast<unsigned long long>(seg->dds_eoff));
        } else {
            log_info(9, "%s: Range start 0x%llx end 0x%llx sidx %d eid %d\n", w->dw_name,
                     static_cast<unsigned long long>(seg->dds_soff), static_cast<unsigned long long>(seg->dds_eoff),
                     static_cast<int>(lo), static_cast<int>(hi));
        }
        auto *l3 = static_cast<vtte_t *>(ss_realloc(nullptr, SS_PTBL_BYTES));
        // The limit on i keeps the walk inside the table even when the segment reaches past what
        // one level-1 table covers.
        for (uint32_t i = lo; i <= hi && i < SS_PTBL_ENTRIES && (w->dw_more == nullptr || w->dw_more()); i++) {
            int k = dds_entry_kind(&t[i], 1);
            if (k == SS_DDS_EMPTY)
                continue;
            if (ss_abandoned(d)) {
                log_info(3, "%s: Abandon run set in l1 looop\n", w->dw_name);
                break;
            }
            if (k != SS_DDS_FOLLOW) {
                // Only the segment holding the entry's first block counts it.
                if (w->dw_scan && static_cast<uint64_t>(i) << SS_L1_COVER_SHIFT >= seg->dds_soff)
                    count_dds_other(&t[i]);
                continue;
            }
            if ((status = dds_walk_l2(fd, seg, i, &t[i], w, l3)) != 0) {
                log_info(3, "%s: dds_reclaim_l2 status %d\n", w->dw_name, status);
                break;
            }
        }
        qor_free(l3);
        qor_free(t);
    }
    close(fd);
    return status;
}

namespace {

// A pool job. arg carries the segment number itself in the pointer, not an address.
void dds_scan(void *arg)
{
    dds_vv_inst_t *d = cur_dds;
    dds_walk_t w = {"dds_scan", 1, dds_scan_l3, nullptr, nullptr};
    if (dds_walk_segment(&d->dvi_dds_segs[reinterpret_cast<uintptr_t>(arg)], &w) < 0) {
        ss_set_run_status(d, TE_FAIL);
        ss_abandon(d);
        ss_event("GC: DDS vv %s (id %d) Abandon run in dds_scan\n", d->dvi_dds_name,
                 static_cast<int>(d->dvi_dds_vvid));
    }
    // Reached after success and failure alike; a job that skipped it would leave wait_scans_done
    // waiting for good.
    scanner_done();
}

} // namespace

void launch_dds_scans(void)
{
    dds_vv_inst_t *d = cur_dds;
    log_info(3, "DDS scan start\n");
    int64_t t0 = now_secs();
    for (int i = 0; i < max_dds_segs; i++) {
        // Counted before the dispatch, not inside the job: otherwise wait_scans_done could see
        // zero while jobs are still queued. The DDC pass keeps the same order.
        scanner_started();
        if (qor_thdpool_dispatch(global_thdpool, dds_scan, reinterpret_cast<void *>(static_cast<uintptr_t>(i))) !=
            0) {
            log_info(0, "Unable to launch scan for seg %d\n", i);
            std::exit(SS_EXIT_POOL);
        }
    }
    wait_scans_done();
    // Read after the wait, when no job can add to these counts any more.
    for (int t = 0; t < 8; t++) {
        int n = atomic_read(&d->dvi_dds_skipped[t]);
        if (n != 0)
            log_info(5, "DDS entries of type %s neither followed nor marked: %d\n", tte_type2str(t), n);
    }
    log_info(3, "DDS scan end\n");
    d->dvi_dds_scan_secs = static_cast<int>(now_secs() - t0);
}

// ---------------------------------------------------------------------------------------------
// The DDC phase

namespace {

// Walks the tables of one volume. v_visited makes a second call return at once, which is how the
// second pass skips what the first one walked.
void ddc_scan(int ind, vvol_t *vv)
{
    dds_vv_inst_t *d = cur_dds;
    log_info(3, "%s: ind %d vv %s vvid %d scanned %d\n", __func__, ind, vv->v_name, static_cast<int>(vv->v_id),
             static_cast<int>(vv->v_visited));
    if (vv->v_visited)
        return;
    // Set before the walk, so it means that the walk was started, not that it went well.
    vv->v_visited = 1;
    uint64_t vsize = vv->v_virtsize;
    if (vv->v_parent == NODSK) {
        log_info(9, "vv %s id %d vsize 0x%llx\n", vv->v_name, static_cast<int>(vv->v_id),
                 static_cast<unsigned long long>(vsize));
    } else {
        // A snapshot spans its base's size; without its base in the list, its own record's.
        const vvol_t *base = find_vv(vv->v_base, d->dvi_vid_hash);
        if (base != nullptr)
            vsize = base->v_virtsize;
        log_info(9, "vv %s id %d base %s id %d vsize 0x%llx\n", vv->v_name, static_cast<int>(vv->v_id),
                 base != nullptr ? base->v_name : "", static_cast<int>(vv->v_base),
                 static_cast<unsigned long long>(vsize));
    }
    int status = walk_ptbl(ind, vv, 1, 0, vsize);
    if (ss_abandoned(d)) {
        ss_set_run_status(d, TE_FAIL);
        ss_event("GC: DDS %s (id %d) Abandon run in ddc_scan status %d\n", d->dvi_dds_name,
                 static_cast<int>(d->dvi_dds_vvid), status);
    }
    // The bitmap is there only in a serial run, where the volumes share it in turn. Clearing it
    // after each one lets the next start empty.
    if (d->dvi_ddc_crc_bmap != nullptr)
        clear_crc_bmap(d->dvi_ddc_crc_bmap);
}

void ddc_scan_family(int ind, vvol_t *vv);

// The family of a child: false when the walk cannot go on.
bool scan_child(uint32_t id, const char *kind)
{
    dds_vv_inst_t *d = cur_dds;
    // The child is known only by its id and must be in the run's list. Without its record its
    // references cannot be read, so the whole run is given up, not just this family.
    vvol_t *c = find_vv(id, d->dvi_vid_hash);
    if (c == nullptr) {
        ss_abandon(d);
        ss_set_run_status(d, TE_FAIL);
        log_info(3, "%s: Abandon as we are unable to find %s vv id %d\n", "ddc_scan_family", kind,
                 static_cast<int>(id));
        ss_event("GC: DDS %s (id %d) Abandon run Can't find %s vv id %d\n", d->dvi_dds_name,
                 static_cast<int>(d->dvi_dds_vvid), kind, static_cast<int>(id));
        return false;
    }
    // The walk needs the volume's place in the list as well as its record, because walk_ptbl is
    // called with that index.
    int ci = get_vvind(c);
    if (ci < 0) {
        ss_abandon(d);
        ss_set_run_status(d, TE_FAIL);
        log_info(3, "%s: Abandon as we are unable to find ind for %s vv id %d\n", "ddc_scan_family", kind,
                 static_cast<int>(id));
        ss_event("GC: DDS %s (id %d) Abandon run Can't find %s vv %d\n", d->dvi_dds_name,
                 static_cast<int>(d->dvi_dds_vvid), kind, static_cast<int>(id));
        return false;
    }
    ddc_scan_family(ci, c);
    return true;
}

// Walks a volume, then the family of its RO child, then that of its RW child, calling itself
// through scan_child. The depth of the calls therefore grows with the length of the chain of
// children.
void ddc_scan_family(int ind, vvol_t *vv)
{
    dds_vv_inst_t *d = cur_dds;
    ddc_scan(ind, vv);
    if (ss_run_status(d) == 0 && vv->v_rochild != NODSK && !scan_child(vv->v_rochild, "RO"))
        return;
    // scan_child returns true even when something deeper in the RO family failed; testing the
    // run's status again catches that case.
    if (ss_run_status(d) == 0 && vv->v_rwchild != NODSK)
        scan_child(vv->v_rwchild, "RW");
}

void ddc_scan_vv(void *arg)
{
    int ind = static_cast<int>(reinterpret_cast<uintptr_t>(arg));
    ddc_scan_family(ind, &cur_dds->dvi_all_vvs[ind]);
    scanner_done();
}

void scan_ddc_vvs(int pass, int serial)
{
    dds_vv_inst_t *d = cur_dds;
    log_info(3, "%s: Start. Pass %d\n", __func__, pass);
    for (int i = 0; i < d->dvi_all_vvcnt; i++) {
        vvol_t *vv = &d->dvi_all_vvs[i];
        // A volume with a parent is reached through that parent's family, so only volumes without
        // one start a walk.
        if (vv->v_parent != NODSK)
            continue;
        // In a serial run the family is walked in the calling thread, so the next one starts only
        // when this one is done.
        if (serial) {
            if (ss_abandoned(d))
                break;
            ddc_scan_family(i, vv);
            continue;
        }
        scanner_started();
        if (qor_thdpool_dispatch(global_thdpool, ddc_scan_vv, reinterpret_cast<void *>(static_cast<uintptr_t>(i))) !=
            0) {
            log_info(0, "Unable to launch scan for vv %s id %d\n", vv->v_name, static_cast<int>(vv->v_id));
            std::exit(SS_EXIT_POOL);
        }
    }
    // update_vv_config replaces the list that the jobs read, so a parallel pass must not return
    // while one of them is running.
    if (!serial)
        wait_scans_done();
    log_info(3, "%s: End. Pass %d\n", __func__, pass);
}

// Every listed volume must have been walked: one that no family walk reached (its parent's
// record older than it) holds references the bitmap never saw.
void check_all_scanned(void)
{
    dds_vv_inst_t *d = cur_dds;
    for (int i = 0; i < d->dvi_all_vvcnt; i++) {
        const vvol_t *vv = &d->dvi_all_vvs[i];
        if (vv->v_visited)
            continue;
        ss_abandon(d);
        ss_set_run_status(d, TE_FAIL);
        ss_event("GC: DDS %s (id %d) Abandon run vv %s (id %d) not scanned\n", d->dvi_dds_name,
                 static_cast<int>(d->dvi_dds_vvid), vv->v_name, static_cast<int>(vv->v_id));
        // One missed volume is enough to give up the run, so the search stops at the first.
        return;
    }
}

bool run_going(const dds_vv_inst_t *d)
{
    return ss_run_status(d) == 0 && !ss_abandoned(d);
}

void hold_on_flagfile(void)
{
    std::string hold = storesweep_path(SS_PATH_HOLD_SCAN);
    struct stat st;
    while (stat(hold.c_str(), &st) == 0) {
        log_info(3, "Holding storesweep on flagfile storesweep_hold_scan\n");
        storesweep_sleep(SS_HOLD_SECS);
    }
}

} // namespace

// Runs the DDC phase in a fixed order: deletions deferred, first pass, re-check of the list,
// second pass if needed, check that each listed volume was walked, deletions released. A dry run
// makes one pass and changes no deferral.
void launch_ddc_scans(void)
{
    dds_vv_inst_t *d = cur_dds;
    int serial = ss_serial_run();
    int64_t t0 = now_secs();
    log_info(3, "DDC Scan phase start\n");
    if (serial) {
        clear_crc_bmap(ddc_crc_bmap);
        d->dvi_ddc_crc_bmap = ddc_crc_bmap;
    }
    // Every real run, serial or not, keeps snapshots from handing their references to a volume
    // already scanned, and looks for volumes created meanwhile.
    if (!d->dvi_dryrun) {
        defer_ss_deletions(1);
        hold_on_flagfile();
    }
    scan_ddc_vvs(0, serial);
    // A run that has failed or been abandoned gets no re-check, since a second pass could not save
    // it.
    if (!d->dvi_dryrun && run_going(d)) {
        int changed = 0;
        int status = update_vv_config(&changed);
        if (status != 0)
            ss_set_run_status(d, status);
        else if (changed)
            scan_ddc_vvs(1, serial);
    }
    if (run_going(d))
        check_all_scanned();
    // Released on failure too: no path returns between the deferral and this line.
    if (!d->dvi_dryrun)
        defer_ss_deletions(0);
    log_info(3, "DDC Scan phase end\n");
    d->dvi_ddc_scan_secs = static_cast<int>(now_secs() - t0);
    d->dvi_ddc_crc_bmap = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The configuration re-check between the passes

int update_vv_config(int *changed)
{
    // Reads the volume list again and compares it with the run's. When a volume is new, the fresh
    // list becomes the run's own, with the results of the first pass carried over; otherwise the
    // run's list stays.
    dds_vv_inst_t *d = cur_dds;
    const char *func = __func__;
    storesweep_fire_inj(SS_INJ_UPDATE_VV_CONFIG);
    *changed = 0;
    vvol_t *nv = nullptr;
    int ncap = 0, ncnt = 0;
    int status = get_ddc_vvs(d->dvi_dds_vvid, &nv, &ncap, &ncnt);
    if (status != 0) {
        log_info(3, "%s: get_ddc_vvs returned status %d\n", func, status);
        return status;
    }
    // A difference in count is only logged. A volume that has gone leaves changed at 0, as only
    // one not yet walked calls for a second pass.
    if (ncnt > d->dvi_all_vvcnt)
        log_info(3, "%s: all_vvcnt %d dvi_all_vvcnt %d\n", func, ncnt, d->dvi_all_vvcnt);
    else if (ncnt < d->dvi_all_vvcnt)
        log_info(3, "%s: reduced all_vvcnt %d dvi_all_vvcnt %d\n", func, ncnt, d->dvi_all_vvcnt);

    for (int i = 0; i < ncnt && !*changed; i++) {
        const vvol_t *v = &nv[i];
        // A volume the kernel does not know yet holds no references.
        if (static_cast<uint32_t>(v->v_kern_id) == NODSK)
            continue;
        // The id alone does not settle it: the same id with another creation time is a different
        // volume and counts as new.
        const vvol_t *old = find_vv(v->v_id, d->dvi_vid_hash);
        if (old == nullptr) {
            log_info(3, "%s: vv %s (id %d) is new.\n", func, v->v_name, static_cast<int>(v->v_id));
            *changed = 1;
        } else if (old->v_create_time != v->v_create_time) {
            log_info(3, "%s: vv %s (id %d) is different from prev vv %s (id %d). vv created 0x%x prev vv created 0x%x\n",
                     func, v->v_name, static_cast<int>(v->v_id), old->v_name, static_cast<int>(old->v_id),
                     v->v_create_time, old->v_create_time);
            *changed = 1;
        }
    }

    if (*changed) {
        for (int i = 0; i < ncnt; i++) {
            vvol_t *v = &nv[i];
            vvol_t *old = find_vv(v->v_id, d->dvi_vid_hash);
            if (old == nullptr || old->v_create_time != v->v_create_time)
                continue;
            // The same volume: what pass 0 found of it stands.
            v->v_visited = old->v_visited;
            // The chain moves to the new record, and the old link is cut so that the two lists do
            // not both hold it when the old one is released.
            v->v_next = old->v_next;
            old->v_next = nullptr;
        }
        // Has to follow the loop above, which reads the old records through the old hash. Pointers
        // from earlier find_vv calls must not be used after this.
        free_prev_vv_structs();
        d->dvi_all_vvs = nv;
        d->dvi_all_vvcnt = ncnt;
        d->dvi_all_vv_arrsz = ncap;
        d->dvi_vid_hash = build_vv_hash(nv, ncnt);
        alloc_vv_structs(nv, ncnt);
    } else {
        // Nothing new was found, so the fresh list is dropped and the run keeps its records.
        qor_free(nv);
    }
    log_info(3, "%s: status %d changed %d\n", func, status, *changed);
    return status;
}
