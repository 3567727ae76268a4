// One volume's walk, its runs of data pages, the flusher that has the kernel compute their CRCs,
// and the bitmap of the CRCs seen over all volumes.
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "sharetally.h"
#include "storesweep_env.h"

namespace sharetally {

uint8_t *dds_bitmap;
qor_mutex_t dds_bitmap_mtx;
uint32_t dds_bm_uniq_crc_cnt;

namespace {

const uint64_t kCover[] = {0, 1ull << SS_L1_COVER_SHIFT, 1ull << SS_L2_COVER_SHIFT, 1ull << SS_L3_COVER_SHIFT};

// A request refused because the kernel's cluster is not the run's snapshot any more (or its node
// left): the change the cluster monitor waits for.
bool cluster_changed(int status)
{
    return status == VGP_STATUS_CLUSTER || status == MO_NODE_DOWN;
}

void fail_on_cluster_change()
{
    log_info(1, "ERROR: Cluster state changed. Force fail\n");
    fail_scan_task_and_exit(ST_EXIT_ERROR, "Cluster state changed.\n");
}

bool paused()
{
    struct stat st;
    return stat(storesweep_path(ST_PATH_PAUSE).c_str(), &st) == 0;
}

// Populating changes no byte, so it may run beside the marks; where the kernel cannot, the
// marks fault their pages in themselves.
void *populate_bmap_th(void *)
{
    const size_t step = size_t{2} << 20;
    for (size_t at = 0; at < ST_BMAP_BYTES; at += step)
        if (madvise(dds_bitmap + at, step, MADV_POPULATE_WRITE) != 0)
            break;
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CRC bitmap

void init_dds_bmap()
{
    qor_mutex_init(&dds_bitmap_mtx);
    if (dds_bitmap != nullptr)
        return;
    // Anonymous pages read as zeros and cost memory only where a CRC lands.
    void *p = mmap(nullptr, ST_BMAP_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        qor_panic("sharetally: no memory for the CRC bitmap");
    dds_bitmap = static_cast<uint8_t *>(p);
    // CRCs land at random, so nearly every new one would be a page fault of its own, taken by a
    // flusher while its volume's walk waits. A thread of its own makes the bitmap resident
    // instead, beside the first requests. Huge pages would need far fewer faults, but getting
    // them can mean compacting memory for up to a second, in the middle of the first count.
    pthread_t t;
    if (pthread_create(&t, nullptr, populate_bmap_th, nullptr) == 0)
        pthread_detach(t);
}

uint32_t uniq_crc_count()
{
    qor_mutex_enter(&dds_bitmap_mtx);
    uint32_t n = dds_bm_uniq_crc_cnt;
    qor_mutex_exit(&dds_bitmap_mtx);
    return n;
}

void mark_crc_inuse(uint32_t crc)
{
    uint8_t bit = static_cast<uint8_t>(1u << (crc & 7));
    qor_mutex_enter(&dds_bitmap_mtx);
    if (!(dds_bitmap[crc >> 3] & bit))
        dds_bm_uniq_crc_cnt++;
    dds_bitmap[crc >> 3] = static_cast<uint8_t>(dds_bitmap[crc >> 3] | bit);
    qor_mutex_exit(&dds_bitmap_mtx);
    log_info(9, "CRC: 0x%x ind %d bit %d\n", crc, static_cast<int>(crc >> 3), static_cast<int>(crc & 7));
}

// ---------------------------------------------------------------------------------------------
// Dispatch objects

dispatch_obj_t *create_dispatch_obj(vvol_t *vv)
{
    log_info(8, "Entering create_dispatch_obj getting mutex\n");
    log_info(8, "Creating dispatch obj for vv: %s\n", vv->v_name);
    auto *o = new (std::nothrow) dispatch_obj_t();
    if (o == nullptr) {
        log_info(4, "Unable to create dispatch object for %s\n", vv->v_name);
        record_error("create_dispatch_obj", "Unable to allocate memory for dispatch object");
        return nullptr;
    }
    o->vv = vv;
    qor_mutex_init(&o->scan_obj_mtx);
    qor_cv_init(&o->scan_obj_cv);
    o->scan_status = SCAN_OBJ_NOT_STARTED;
    qor_mutex_enter(&dispatch_mtx);
    dispatch_obj_t **at = &dispatch_head;
    while (*at != nullptr)
        at = &(*at)->next;
    *at = o;
    qor_mutex_exit(&dispatch_mtx);
    log_info(8, "Done create_dispatch_obj releasing mutex\n");
    return o;
}

size_t scan_tte_get_vvdt_sz(const vv_run_t *r)
{
    return ST_RUN_HEAD + 4u * r->tte_cmpcnt;
}

size_t scan_tte_get_ioctlsz(const dispatch_obj_t *o)
{
    // Every page asks: kept as the runs grow rather than summed over up to thousands of runs.
    return ST_REQ_HEAD + o->vvdt_bytes;
}

// ---------------------------------------------------------------------------------------------
// Walk

void scan_vv_th(void *arg)
{
    auto *o = static_cast<dispatch_obj_t *>(arg);
    log_info(7, "Dispatcher received VV: %s\n", o->vv->v_name);
    qor_mutex_enter(&o->scan_obj_mtx);
    bool aborted = o->scan_status == SCAN_OBJ_ABORT;
    qor_mutex_exit(&o->scan_obj_mtx);
    if (aborted) {
        log_info(3, "scan_vv_th for VV %s exit due to abort\n", o->vv->v_name);
        return;
    }
    get_scan_token(o);
    qor_mutex_enter(&o->scan_obj_mtx);
    if (o->scan_status == SCAN_OBJ_NOT_STARTED)
        o->scan_status = SCAN_OBJ_STARTED;
    qor_cv_broadcast(&o->scan_obj_cv);
    qor_mutex_exit(&o->scan_obj_mtx);

    scan_whole_vv(o);

    qor_mutex_enter(&o->scan_obj_mtx);
    if (o->scan_status == SCAN_OBJ_ABORT) {
        qor_mutex_exit(&o->scan_obj_mtx);
        log_info(7, "scan_vv_th: Releasing mutex and failing scan task\n");
        fail_scan_task_and_exit();
    }
    while (o->scan_status == SCAN_OBJ_PERIODIC_FLUSH)
        qor_cv_wait(&o->scan_obj_cv, &o->scan_obj_mtx);
    o->scan_status = SCAN_OBJ_DONE;
    log_info(7, "Waiting for last flush to complete for vv %s\n", o->vv->v_name);
    qor_cv_broadcast(&o->scan_obj_cv);
    while (!o->flusher_over)
        qor_cv_wait(&o->scan_obj_cv, &o->scan_obj_mtx);
    qor_mutex_exit(&o->scan_obj_mtx);
    log_info(7, "Done waiting for last flush to complete for vv %s\n", o->vv->v_name);
    log_info(5, "VV %s: %llu data pages counted, %llu zero pages and %llu shared pages left out\n", o->vv->v_name,
             static_cast<unsigned long long>(o->vvdt_crc_counted), static_cast<unsigned long long>(o->vvdt_zero_pages),
             static_cast<unsigned long long>(o->vvdt_sttes + o->vvdt_others));
    return_scan_token(o);
}

void scan_whole_vv(dispatch_obj_t *o)
{
    vvol_t *vv = o->vv;
    uint64_t size;
    if (vv->v_parent == NODSK) {
        size = vv->v_virtsize;
        log_info(9, "vv %s vsize 0x%llx\n", vv->v_name, static_cast<unsigned long long>(size));
    } else {
        // Present: the validity check refuses a snapshot whose base is not in the run.
        const vvol_t *base = find_vv(vv->v_base, vid_hash);
        size = base->v_virtsize;
        log_info(9, "vv %s base %s vsize 0x%llx\n", vv->v_name, base->v_name, static_cast<unsigned long long>(size));
    }
    while (paused()) {
        log_info(0, "ddr_scan_pause touchfile found. Sleeping for a min\n");
        storesweep_sleep(ST_PAUSE_SECS);
    }
    walk_ptbl(o, 1, 0, size);
}

void walk_ptbl(dispatch_obj_t *o, int lvl, uint64_t dbase, uint64_t vsize)
{
    vvol_t *vv = o->vv;
    qor_mutex_enter(&o->scan_obj_mtx);
    bool aborted = o->scan_status == SCAN_OBJ_ABORT;
    qor_mutex_exit(&o->scan_obj_mtx);
    if (aborted) {
        log_info(3, "walk_ptbl received abort status for VV %s\n", vv->v_name);
        return;
    }
    vtte_t *tbl = nullptr;
    int status = get_ptbl(vv, lvl, dbase, &tbl, vsize, &cstate);
    __atomic_add_fetch(&o->vvdt_ptbl_reqs, 1, __ATOMIC_RELAXED);
    if (cluster_changed(status))
        fail_on_cluster_change();
    if (status != 0) {
        // The kernel refused the table: the estimate would be short, so the run ends (status 4)
        // after the system manager heard of the volume and the run.
        record_error("get_ptbl", "VV %s: page table request lvl %d dbase 0x%llx failed with status %d\n", vv->v_name,
                     lvl, static_cast<unsigned long long>(dbase), status);
        fail_scan_task_and_exit(ST_EXIT_PTBL);
    }
    if (tbl == nullptr) {
        log_info(3, "ERROR: get_ptbl for vv id %d lvl %d dbase 0x%llx returned %d\n", static_cast<int>(vv->v_id), lvl,
                 static_cast<unsigned long long>(dbase), status);
        record_error("walk_ptbl", "VV %s has no size to walk\n", vv->v_name);
        qor_mutex_enter(&o->scan_obj_mtx);
        o->scan_status = SCAN_OBJ_ABORT;
        qor_cv_broadcast(&o->scan_obj_cv);
        qor_mutex_exit(&o->scan_obj_mtx);
        return;
    }
    uint64_t blk = dbase;
    for (int i = 0; i < SS_PTBL_ENTRIES; i++, blk += kCover[lvl]) {
        const vtte_t *e = &tbl[i];
        if (e->vt_type == VT_INV)
            continue;
        if (blk >= vsize) {
            log_info(9, "walk_ptbl loop beyond vv size. vv %s size 0x%llx off 0x%llx\n", vv->v_name,
                     static_cast<unsigned long long>(vsize), static_cast<unsigned long long>(blk));
            break;
        }
        if (lvl < 3) {
            walk_ptbl(o, lvl + 1, blk, vsize);
            continue;
        }
        switch (e->vt_type) {
        case VT_DTTE:
            // A zero entry reads as zeros and occupies no space: no data to deduplicate.
            if (vtte_is_zero(e)) {
                o->vvdt_zero_pages++;
                break;
            }
            log_info(9, "VV: %s VT_DTTE at offset %llu\n", vv->v_name, static_cast<unsigned long long>(blk));
            if ((status = mark_offset(o, blk)) != 0)
                log_info(0, "Unable to mark VV %s info with status %u.\n", vv->v_name, static_cast<unsigned>(status));
            break;
        case VT_DCOW:
            break;
        case VT_STTE:
            // Already deduplicated: its page lives in a store, not in this volume.
            o->vvdt_sttes++;
            break;
        default:
            o->vvdt_others++;
            log_info(3, "VV %s: entry of type %s at offset %llu left out\n", vv->v_name, tte_type2str(e->vt_type),
                     static_cast<unsigned long long>(blk));
            break;
        }
    }
    qor_free(tbl);
}

// ---------------------------------------------------------------------------------------------
// Runs

int mark_offset(dispatch_obj_t *o, uint64_t offset)
{
    qor_mutex_enter(&o->scan_obj_mtx);
    while (o->scan_status == SCAN_OBJ_PERIODIC_FLUSH)
        qor_cv_wait(&o->scan_obj_cv, &o->scan_obj_mtx);
    if (o->scan_status == SCAN_OBJ_ABORT) {
        log_info(3, "add_offset_to_dispatch_obj: scan_status is ABORT\n");
        qor_mutex_exit(&o->scan_obj_mtx);
        return 1;
    }
    // Pages come in increasing order: only the last run can end at this one.
    size_t size = scan_tte_get_ioctlsz(o);
    if (!o->vvdt_list.empty()) {
        vv_run_t &last = o->vvdt_list.back();
        if (last.tte_offset + ST_PAGE_BLOCKS * static_cast<uint64_t>(last.tte_cmpcnt) == offset) {
            if (last.tte_cmpcnt == ST_RUN_PAGES) {
                log_info(9, "Offset %llu is filled to 1MB. Cannot append.\n", static_cast<unsigned long long>(offset));
            } else if (size + 4 <= ST_REQ_MAX) {
                log_info(9, "Appending 1 CRC count to offset %llu\n", static_cast<unsigned long long>(last.tte_offset));
                last.tte_cmpcnt++;
                o->vvdt_bytes += 4;
                qor_mutex_exit(&o->scan_obj_mtx);
                return 0;
            }
        }
    }
    if (size + ST_RUN_HEAD + 4 > ST_REQ_MAX) {
        log_info(8, "Adding to obj - max size hit. Signaling flusher\n");
        o->scan_status = SCAN_OBJ_PERIODIC_FLUSH;
        qor_cv_broadcast(&o->scan_obj_cv);
        while (o->scan_status == SCAN_OBJ_PERIODIC_FLUSH)
            qor_cv_wait(&o->scan_obj_cv, &o->scan_obj_mtx);
        if (o->scan_status == SCAN_OBJ_ABORT) {
            qor_mutex_exit(&o->scan_obj_mtx);
            return 1;
        }
    }
    vv_run_t r;
    r.tte_offset = offset;
    r.tte_cmpcnt = 1;
    o->vvdt_list.push_back(r);
    o->vvdt_count++;
    o->vvdt_bytes += ST_RUN_HEAD + 4;
    qor_mutex_exit(&o->scan_obj_mtx);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Flusher

namespace {

// Counts what a request returned: every CRC marked, the list emptied.
void scan_tte_account_obj(dispatch_obj_t *o)
{
    for (const vv_run_t &r : o->vvdt_list) {
        for (uint32_t k = 0; k < r.tte_cmpcnt; k++) {
            o->vvdt_crc_counted++;
            mark_crc_inuse(r.tte_crc[k]);
            log_info(8, "CRC counted:%llu offset: %llu, crc(%u of %u): %u\n",
                     static_cast<unsigned long long>(o->vvdt_crc_counted),
                     static_cast<unsigned long long>(r.tte_offset), k, r.tte_cmpcnt, r.tte_crc[k]);
        }
    }
    o->vvdt_list.clear();
    o->vvdt_count = 0;
    o->vvdt_bytes = 0;
}

// One CRC request for the runs collected, sent with the object's mutex held; 0 or its status.
int flush(dispatch_obj_t *o)
{
    size_t size = scan_tte_get_ioctlsz(o);
    auto *q = static_cast<vv_get_ptbl_calc_t *>(ioctl_alloc(VVCMD_GET_PTBL_CALC, size));
    if (q == nullptr)
        qor_panic("sharetally: no memory for a CRC request of %zu bytes", size);
    q->vgpc_hdr.io_node = o->vv->v_master;
    q->vgpc_vid = o->vv->v_id;
    q->vgpc_cnt = o->vvdt_count;
    // The runs lie unaligned in the request: copied in and out byte-wise.
    uint8_t *at = reinterpret_cast<uint8_t *>(q) + ST_REQ_HEAD;
    for (const vv_run_t &r : o->vvdt_list) {
        std::memcpy(at + offsetof(vv_vtte_datasum_t, tte_offset), &r.tte_offset, 8);
        std::memcpy(at + offsetof(vv_vtte_datasum_t, tte_cmpcnt), &r.tte_cmpcnt, 4);
        at += scan_tte_get_vvdt_sz(&r);
    }
    log_info(7, "Sending IOCTL for vv %d\n", static_cast<int>(o->vv->v_id));
    int status = ioctl_allow(q, all_ioctl_errs);
    o->vvdt_calc_reqs++;
    if (status == 0) {
        log_info(7, "Got IOCTL for vv %d\n", static_cast<int>(o->vv->v_id));
        at = reinterpret_cast<uint8_t *>(q) + ST_REQ_HEAD;
        for (vv_run_t &r : o->vvdt_list) {
            std::memcpy(r.tte_crc, at + offsetof(vv_vtte_datasum_t, tte_crc), 4u * r.tte_cmpcnt);
            at += scan_tte_get_vvdt_sz(&r);
        }
    }
    ioctl_free(q);
    if (status == 0)
        scan_tte_account_obj(o);
    return status;
}

} // namespace

void scan_tte_flusher_th(void *arg)
{
    auto *o = static_cast<dispatch_obj_t *>(arg);
    const char *name = o->vv->v_name;
    qor_mutex_enter(&o->scan_obj_mtx);
    for (bool last = false; !last;) {
        bool send = false;
        switch (o->scan_status) {
        case SCAN_OBJ_ABORT:
            log_info(7, "Flusher thread for vv: %s - scan aborted\n", name);
            last = true;
            break;
        case SCAN_OBJ_DONE:
            log_info(7, "Flusher thread for vv: %s - scan is done\n", name);
            o->scan_status = SCAN_OBJ_FLUSH_DONE;
            last = true;
            send = !o->vvdt_list.empty();
            break;
        case SCAN_OBJ_PERIODIC_FLUSH:
            log_info(7, "Flusher thread for vv: %s - periodic flush\n", name);
            send = true;
            break;
        default:
            log_info(7, "Flusher thread for vv: %s - not enough to flush yet\n", name);
            qor_cv_wait(&o->scan_obj_cv, &o->scan_obj_mtx);
            continue;
        }
        if (!send)
            continue;
        int status = flush(o);
        if (status != 0) {
            log_info(3, "ERROR: get_ptbl name %s id %d status %d exit\n", name, static_cast<int>(o->vv->v_id), status);
            o->flusher_over = true;
            qor_mutex_exit(&o->scan_obj_mtx);
            if (cluster_changed(status))
                fail_on_cluster_change();
            char why[128];
            std::snprintf(why, sizeof why, "CRC request for VV %s failed with status %d\n", name, status);
            fail_scan_task_and_exit(ST_EXIT_ERROR, why);
        }
        if (o->scan_status == SCAN_OBJ_PERIODIC_FLUSH) {
            o->scan_status = SCAN_OBJ_STARTED;
            qor_cv_broadcast(&o->scan_obj_cv);
        }
    }
    o->flusher_over = true;
    qor_cv_broadcast(&o->scan_obj_cv);
    qor_mutex_exit(&o->scan_obj_mtx);
}

} // namespace sharetally
