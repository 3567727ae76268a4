// The dedup group check and the collection of a dedup store's unreferenced pages (mapaudit_dds.h).
#include "mapaudit_dds.h"

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mapaudit_env.h"
#include "mapaudit_family.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_ldmap.h"
#include "mapaudit_sysmgr.h"
#include "mapaudit_toc.h"

// Checks a dedup store and then its client families, and has the kernel free store pages that no
// client refers to. The store's scan marks its data pages in one bitmap and the clients' scans
// mark the pages they share in the other; pruning the second from the first leaves the
// unreferenced ones. Another store scan turns these into virtual pages, which are sent to the
// kernel in regions. mapaudit_dd_group runs the phases in that order, and the second bitmap
// changes its meaning between them. A failed or incomplete scan cancels the collection.
uint8_t *dds_crc_bmap;
// Holds the clients' shared pages at first, then, in the collection scan, the store's virtual
// pages to free.
uint8_t *ddc_crc_bmap;
// Set for the second store scan: marks then go to ddc_crc_bmap as virtual page numbers.
uint8_t dds_gc_scan;
uint64_t dds_gc_scan_bits;
uint8_t dds_gc_allowed = 1;
uint32_t mapaudit_gc_limit = 900;
// Until this is set, dds_mark_shared keeps the clients' entries without looking them up.
uint8_t dds_verified;

namespace {
// A client family's shared entries kept without a judgement (the store was not checked whole).
atomic_t dds_unverified;
} // namespace

namespace {

#define VN(vv) MA_NAME_LEN, (vv)->v_name
// The walk has no special case for it: taken as seconds it is about 136 years, which the elapsed
// time does not reach.
#define GC_NO_LIMIT 0xFFFFFFFFu
// A chunk of the bitmaps: the 2048 pages of one collection region.
#define CHUNK_BYTES 256u
#define CHUNK_WORDS (CHUNK_BYTES / 8u)
// Page numbers from here on have no bit: marks drop them and lookups miss them, so
// mapaudit_dd_group compares the store's sizes with this first.
#define BMAP_PAGES (DDS_BMAP_BYTES * 8u)

unsigned long long ull(uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

uint8_t *map_bitmap()
{
    // Anonymous pages read as zeros until written: only the marked parts take memory.
    void *p = mmap(nullptr, DDS_BMAP_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc the dedup store bitmap, size 0x%llx.\n", ull(DDS_BMAP_BYTES));
    return static_cast<uint8_t *>(p);
}

void zero_bitmap(uint8_t *b)
{
    // Gives the pages back: they read as zeros again.
    if (madvise(b, DDS_BMAP_BYTES, MADV_DONTNEED) != 0)
        memset(b, 0, DDS_BMAP_BYTES);
}

void set_bit(uint8_t *b, uint64_t p)
{
    // Atomic, because threads marking different pages of one byte could otherwise lose a bit. Page
    // 21 is byte 2, mask 0x20.
    __atomic_fetch_or(&b[p / 8], static_cast<uint8_t>(1u << (p % 8)), __ATOMIC_RELAXED);
}

uint32_t u32(uint64_t v)
{
    return static_cast<uint32_t>(v);
}

// The store's sizes in pages: its data pages (SD, SD2) and its virtual pages.
uint64_t data_pages(vvol_t *dds)
{
    uint64_t sd = mapaudit_get_vsz(dds, SD_ID), sd2 = mapaudit_get_vsz(dds, SNP_SD_ID);
    return (sd > sd2 ? sd : sd2) / ADM_PAGE_BLOCKS;
}

uint64_t virtual_pages(const vvol_t *dds)
{
    uint64_t v = dds->v_usr.vvsp_sz > dds->v_virtsize ? dds->v_usr.vvsp_sz : dds->v_virtsize;
    return (v + ADM_PAGE_BLOCKS - 1) / ADM_PAGE_BLOCKS;
}

// The started flag of the store, asked of sysmgr (its family's first record, the store).
int ask_started(uint32_t store_id, int *started)
{
    char filter[16];
    snprintf(filter, sizeof filter, "%u|", store_id);
    uint32_t cursor = 0, count = 0;
    void *data = nullptr;
    // *started is written only on success, and an answer without a row counts as not started.
    int rc = send_show_mcall_sliced(&cursor, &count, MCS_FILTER_EQ, MCS_VV_BSID, filter, MCS_VV_STARTED, &data);
    if (rc != 0) {
        log_info(0, log_fp, "Failed to get DDS started status from sysmgr, status: 0x%x\n", rc);
        qor_free(data);
        return rc;
    }
    *started = data != nullptr && count > 0 && static_cast<const uint8_t *>(data)[0] != 0;
    qor_free(data);
    return 0;
}

// Tracking of the store's new references on every online node (set 1) and its end (set 0) on
// the nodes where it began. The mask of the nodes tracking; all is true when every node does.
uint16_t g_tracked;

// Starting asks each online node and notes those that accept in g_tracked; ending visits just
// those. A start that fails on one node returns false but leaves the others tracking, so callers
// must end it whenever g_tracked is nonzero. Mask 0x0005 visits nodes 0 and 2.
bool track_dds(const vvol_t *dds, int set)
{
    vv_track_dds_t *r = static_cast<vv_track_dds_t *>(ioctl_alloc(VVCMD_TRACK_DDS, sizeof(vv_track_dds_t)));
    if (r == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc VVCMD_TRACK_DDS, size 0x%x.\n",
                     static_cast<unsigned>(sizeof(vv_track_dds_t)));
    uint16_t nodes = g_tracked;
    if (set) {
        cstate_t cs;
        memset(&cs, 0, sizeof cs);
        nodes = cluster_read_node_cstate(&cs) == 0 ? cs.cs_online : 0;
        if (nodes == 0)
            log_info(3, log_fp, "Unable to read the cluster's nodes: the DDS new references are not tracked\n");
    }
    bool all = nodes != 0;
    for (int n = 0; n < MAX_NODES; n++) {
        if (!(nodes >> n & 1))
            continue;
        r->vtd_hdr.io_node = static_cast<uint8_t>(n);
        r->vtd_vid = dds->v_id;
        r->vtd_nid = static_cast<uint8_t>(cluster_my_node_id());
        r->vtd_pid = qor_getpid();
        r->vtd_set = set;
        int status = ioctl_allow(r, all_ioctl_errs);
        if (status != 0) {
            log_info(3, log_fp, "VVCMD_TRACK_DDS set %d for DDS %u on node %d returned status %d: %.*s\n", set,
                     dds->v_id, n, status, IO_ERTXT_LEN, r->vtd_hdr.io_ertxt);
            all = false;
            continue;
        }
        if (set)
            g_tracked = static_cast<uint16_t>(g_tracked | 1u << n);
        else
            log_info(5, log_fp, "DDS %u node %d saw %u new references\n", dds->v_id, n, r->vtd_new_refs);
    }
    if (!set)
        g_tracked = 0;
    ioctl_free(r);
    return all;
}

void notify(const vvol_t *vv, int valid, uint32_t errs, uint32_t excp)
{
    talktosysmgr(RETURN_CK_STATUS, vv->v_name, "NIL", 0, valid, nullptr, errs, excp);
}

uint32_t counter(atomic_t *c)
{
    return static_cast<uint32_t>(atomic_read(c));
}

double seconds_since(const struct timespec &t0)
{
    struct timespec t;
    // The monotonic clock ignores changes of the wall time, and the coarse one trades resolution
    // for a cheap read. A negative nanosecond part works out: from 1.9 s to 3.1 s gives 2 - 0.8 =
    // 1.2.
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<double>(t.tv_sec - t0.tv_sec) + static_cast<double>(t.tv_nsec - t0.tv_nsec) / 1e9;
}

// Sends the regions gathered: false when the kernel refused them (the walk ends).
bool send_gc(vv_gc_dds_t *req, uint64_t *total)
{
    int status = ioctl_call(req);
    if (status != 0) {
        log_info(3, log_fp, "%s: vgd ioctl status %d\n", "mapaudit_dds_gc", status);
        return false;
    }
    log_info(9, log_fp, "Freed 0x%llx DDS blocks\n", ull(req->vgd_freed_cnt));
    *total += req->vgd_freed_cnt;
    // Emptied so that dds_gc_walk fills the next batch from region 0; otherwise its index would
    // run past VGD_MAX_REGIONS.
    req->vgd_cnt = 0;
    req->vgd_freed_cnt = 0;
    return true;
}

} // namespace

void dd_bmap_init(void)
{
    // The two bitmaps are mapped and released together, so one pointer tells for both.
    if (dds_crc_bmap == nullptr) {
        dds_crc_bmap = map_bitmap();
        ddc_crc_bmap = map_bitmap();
        return;
    }
    zero_bitmap(dds_crc_bmap);
    zero_bitmap(ddc_crc_bmap);
}

void dd_bmap_release(void)
{
    // The pointers are nulled so that a later dd_bmap_init maps the bitmaps again.
    for (uint8_t **b : {&dds_crc_bmap, &ddc_crc_bmap}) {
        if (*b != nullptr)
            munmap(*b, DDS_BMAP_BYTES);
        *b = nullptr;
    }
}

void mark_dds_off_inuse(uint64_t page, int dds)
{
    // In the collection scan even a store mark goes to ddc_crc_bmap, because dds_crc_bmap then
    // holds the pruned pages being looked up.
    const bool store = dds == 1 && !dds_gc_scan;
    log_info(9, log_fp, "Mark %s - DDS off: 0x%x\n", store ? "DDS" : "DDC", u32(page));
    if (page < BMAP_PAGES)
        set_bit(store ? dds_crc_bmap : ddc_crc_bmap, page);
}

int find_dds_crc(uint64_t page)
{
    log_info(9, log_fp, "Find DDS CRC: 0x%x\n", u32(page));
    return page < BMAP_PAGES && (dds_crc_bmap[page / 8] >> (page % 8) & 1);
}

uint64_t mapaudit_dds_bmap_prune(void)
{
    // Needs the client scans finished and their marks still in ddc_crc_bmap. A store word 1011
    // with a client word 0011 becomes 1000 and adds 1 to the count.
    uint64_t *s = reinterpret_cast<uint64_t *>(dds_crc_bmap);
    const uint64_t *c = reinterpret_cast<const uint64_t *>(ddc_crc_bmap);
    uint64_t left = 0;
    for (uint64_t i = 0; i < DDS_BMAP_BYTES / 8; i += CHUNK_WORDS) {
        for (uint64_t j = i; j < i + CHUNK_WORDS; j++) {
            // Only words the store marked are written: the rest of the bitmap stays unmapped.
            if (s[j] != 0) {
                s[j] &= ~c[j];
                left += static_cast<uint64_t>(__builtin_popcountll(s[j]));
            }
        }
    }
    return left;
}

void mapaudit_set_dds_gc(void)
{
    // The defaults come back first, so a touchfile removed since the last group has no lasting
    // effect.
    dds_gc_allowed = 1;
    mapaudit_gc_limit = 900;
    const std::string no_gc = mapaudit_path(MA_PATH_NO_DDS_GC), limit = mapaudit_path(MA_PATH_GC_LIMIT);
    if (access(no_gc.c_str(), F_OK) == 0) {
        log_info(0, log_fp, "Disabling DDS GC for %s touchfile\n", no_gc.c_str());
        dds_gc_allowed = 0;
    }
    // No file keeps 900 seconds, a number replaces it, and a file without a number lifts the
    // limit. A 0 ends the walk at its first chunk; -1 becomes the same value as GC_NO_LIMIT.
    FILE *f = fopen(limit.c_str(), "r");
    if (f == nullptr)
        return;
    int v = 0;
    if (fscanf(f, "%d", &v) == 1) {
        log_info(0, log_fp, "Setting gc timelimit to %d for %s touchfile\n", v, limit.c_str());
        mapaudit_gc_limit = static_cast<uint32_t>(v);
    } else {
        log_info(0, log_fp, "Removing gc timelimit for %s touchfile\n", limit.c_str());
        mapaudit_gc_limit = GC_NO_LIMIT;
    }
    fclose(f);
}

int dds_mark_shared(const vtte_t *e)
{
    // The result is 1 to keep the entry and 0 when the store's scan did not find the page in use.
    // With an unverified store nothing is marked, and the conditions that leave it unverified also
    // rule out a collection.
    if (!dds_verified) {
        atomic_inc(&dds_unverified);
        return 1;
    }
    const uint64_t page = mapaudit_tte2dpg(e, 1);
    if (!find_dds_crc(page))
        return 0;
    mark_dds_off_inuse(page, 0);
    return 1;
}

void dds_mark_store_data(const vtte_t *e, uint64_t va)
{
    // The first scan records the data pages the store uses. The second finds those that survived
    // the pruning and marks their virtual page instead, since the regions sent to the kernel are
    // in virtual blocks: va 0x10040 is virtual page 0x802.
    const uint64_t page = mapaudit_tte2dpg(e, 1);
    if (!dds_gc_scan)
        mark_dds_off_inuse(page, 1);
    else if (find_dds_crc(page))
        mark_dds_off_inuse(va / ADM_PAGE_BLOCKS, 0);
}

int mapaudit_check_dds_online(uint32_t store_id, int *started)
{
    log_info(0, log_fp, "Checking if DDS 0x%x has been started\n", store_id);
    int rc = ask_started(store_id, started);
    if (rc == 0)
        log_info(0, log_fp, "DDS has %sbeen started by sysmgr\n", *started ? "" : "not ");
    return rc;
}

int mapaudit_wait_dds_online(vvol_t *dds)
{
    log_info(0, log_fp, "Waiting for sysmgr to start the DDS volume\n");
    // 60 questions with 5 seconds of sleep after each give the store up to 300 seconds. Asking
    // comes before sleeping, so a store already started costs no wait; a failed question ends the
    // wait with its status.
    const unsigned kStep = 5, kQuestions = 60;
    unsigned slept = 0;
    for (unsigned q = 0; q < kQuestions; q++) {
        int started = 0;
        int rc = ask_started(dds->v_id, &started);
        if (rc != 0)
            return rc;
        if (started) {
            log_info(0, log_fp, "DDS started by sysmgr, slept %d sec\n", static_cast<int>(slept));
            return 0;
        }
        mapaudit_sleep(kStep);
        slept += kStep;
    }
    log_info(0, log_fp, "DDS not started by sysmgr in %d secs, stop waiting and report status\n",
             static_cast<int>(slept));
    return 1;
}

int mapaudit_get_dds(uint32_t store_id)
{
    release_vv_records();
    mapaudit_index_reset();
    uint32_t cursor = 0, capacity = 0;
    const std::string id = std::to_string(store_id);
    int rc = send_show_mcall(&cursor, &capacity, MCS_FILTER_EQ, MCS_VV_BSID, id.c_str());
    if (rc != 0)
        log_info(3, log_fp, "send_show_mcall returned status %d\n", rc);
    return rc;
}

int collect_ddc_vvs(vvol_t *dds, int *basecnt)
{
    *basecnt = 0;
    uint32_t cursor = 0, count = 0;
    void *data = nullptr;
    // The group query yields only ids. They are joined in the form 12|15|40 as the filter of a
    // second query, which fetches the volume records.
    const std::string store = std::to_string(dds->v_id);
    int rc = send_show_mcall_sliced(&cursor, &count, MCS_FILTER_EQ, MCS_VV_DDGRP, store.c_str(), MCS_VV_ID, &data);
    if (rc != 0) {
        log_info(3, log_fp, "send_show_mcall_sliced for DDS group base IDs returned status %d\n", rc);
        qor_free(data);
        return rc;
    }
    std::string ids;
    for (uint32_t i = 0; data != nullptr && i < count; i++) {
        uint32_t v;
        memcpy(&v, static_cast<const uint8_t *>(data) + 4 * i, 4);
        ids += (i > 0 ? "|" : "") + std::to_string(v);
    }
    qor_free(data);
    release_vv_records();
    uint32_t capacity = count;
    // At least one record is allocated, so an empty group does not ask for 0 bytes, where a null
    // result would look like a failure.
    vvs = static_cast<vvol_t *>(qor_alloc(sizeof(vvol_t) * (count != 0 ? count : 1)));
    if (vvs == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc vvs, size 0x%llx.\n", ull(sizeof(vvol_t) * count));
    cursor = 0;
    do {
        rc = send_show_mcall(&cursor, &capacity, MCS_FILTER_EQ, MCS_VV_BSID, ids.c_str());
    } while (rc == 0 && cursor != 0);
    if (rc != 0) {
        log_info(3, log_fp, "send_show_mcall returned status %d\n", rc);
        return rc;
    }
    for (uint16_t i = 0; i < vvcnt; i++) {
        // Checked before the caller indexes the records by id. A base volume has NODSK as its
        // parent, which is exempt.
        if (vvs[i].v_id >= MA_MAX_VVID || (vvs[i].v_parent != NODSK && vvs[i].v_parent >= MA_MAX_VVID)) {
            MA_ERROR("Volume '%.*s' has id %u or parent %u beyond the %u ids mapaudit indexes.\n", VN(&vvs[i]),
                     vvs[i].v_id, vvs[i].v_parent, MA_MAX_VVID);
            return 1;
        }
        if (vvs[i].v_parent == NODSK)
            ++*basecnt;
    }
    log_info(6, log_fp, "Found %d total vvs, %d base vvs\n", static_cast<int>(vvcnt), *basecnt);
    return 0;
}

// Expects vgd_cnt to be 0 and ddc_crc_bmap to hold virtual pages. A chunk with a mark becomes one
// region, and a full batch is sent at once. The sender must empty the request on success; a false
// from it ends the walk.
uint64_t dds_gc_walk(vv_gc_dds_t *req, bool (*send)(vv_gc_dds_t *req, uint64_t *total))
{
    struct timespec t0;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t0);
    uint64_t total = 0;
    bool go = true;
    const uint64_t *w = reinterpret_cast<const uint64_t *>(ddc_crc_bmap);
    const uint64_t chunks = DDS_BMAP_BYTES / CHUNK_BYTES;
    for (uint64_t k = 0; k < chunks && go; k++) {
        const uint64_t *c = w + k * CHUNK_WORDS;
        uint64_t any = 0;
        for (unsigned j = 0; j < CHUNK_WORDS; j++)
            any |= c[j];
        if (any != 0) {
            vv_gc_reg_t &r = req->vgd_regions[req->vgd_cnt];
            // 256 bytes are 2048 pages of 32 blocks, so chunk 1 starts at block 0x10000.
            r.vgr_soff = k * CHUNK_BYTES * 256;
            int first = 0, bits = 0;
            // Stops inside the chunk because any is nonzero. The result is a word index, not a
            // bit: a first mark at page 130 of the chunk gives 2.
            while (c[first] == 0)
                first++;
            for (unsigned j = 0; j < CHUNK_WORDS; j++)
                bits += __builtin_popcountll(c[j]);
            r.vgr_first_ind = first;
            log_info(9, log_fp, "DDS GC: Marking crc range starting at block 0x%llx for GC\n", ull(r.vgr_soff));
            r.vgr_nbits = bits;
            memcpy(r.vgr_bmap, c, CHUNK_BYTES);
            if (++req->vgd_cnt == VGD_MAX_REGIONS)
                go = send(req, &total);
        }
        // The clock is read every 256 chunks and at each marked one: the first chunk included.
        if (go && (any != 0 || k % 256 == 0) && seconds_since(t0) >= static_cast<double>(mapaudit_gc_limit)) {
            log_info(0, log_fp, "DDS GC reached %d sec limit, exiting\n", static_cast<int>(mapaudit_gc_limit));
            // Regions gathered but not yet sent are dropped, and go keeps the final send from
            // running.
            req->vgd_cnt = 0;
            go = false;
        }
    }
    if (go && req->vgd_cnt > 0)
        send(req, &total);
    return total;
}

void mapaudit_dds_gc(vvol_t *dds)
{
    // Must run while the store's new references are still tracked, as the request has the kernel
    // check them.
    vv_gc_dds_t *req = static_cast<vv_gc_dds_t *>(ioctl_alloc(VVCMD_GC_DDS, sizeof(vv_gc_dds_t)));
    if (req == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc VVCMD_GC_DDS, size 0x%x.\n",
                     static_cast<unsigned>(sizeof(vv_gc_dds_t)));
    req->vgd_vid = dds->v_id;
    req->vgd_cnt = 0;
    // The kernel keeps a page that gained a reference since the tracking began.
    req->vgd_check_tracking = 1;
    const uint64_t total = dds_gc_walk(req, send_gc);
    ioctl_free(req);
    log_info(0, log_fp, "DDS GC freed 0x%llx blocks\n", ull(total));
}

void mapaudit_dd_group(void)
{
    // A copy, because collect_ddc_vvs releases the records in vvs while the store is still needed
    // for the later scans, the collection and the status.
    vvol_t dds = vvs[0];
    log_info(0, log_fp, "Mapaudit on dedup group with DDS %.*s\n", VN(&dds));
    dd_mapaudit = 1;
    dds_verified = 0;
    dds_gc_scan = 0;
    mapaudit_index_reset();
    init_mvid_lookup(vvs, vvcnt);
    dd_bmap_init();
    mapaudit_set_dds_gc();
    // A collection follows only a fix of sysmgr's: only then are the new references tracked.
    const bool may_collect = adm_fix && !manual_run && dds_gc_allowed;
    // Begins before the first scan, so that references gained while the scans run are tracked too.
    bool tracked = may_collect && track_dds(&dds, 1);
    if (may_collect && !tracked)
        log_info(0, log_fp, "The new references of DDS %.*s are not tracked on every node: no DDS GC\n", VN(&dds));

    struct timeval tv;
    get_mapaudit_time_stamp(&tv, 2, log_fp, "\nmapaudit_dd_group: DDS scan starting at time");
    // 8 stands for a store that could not be checked, and it stays when loading the map recorded
    // an error.
    int dds_stat = 8;
    bool pages_wide = false, virt_wide = false;
    get_vvldmap(&vvs[0]);
    if (!error_recorded()) {
        pages_wide = data_pages(&vvs[0]) > BMAP_PAGES;
        virt_wide = virtual_pages(&vvs[0]) > BMAP_PAGES;
        dds_stat = check_vvfamily(&vvs[0]);
    }
    // Saved now, because the client checks below report through the same counters.
    const uint32_t dds_ercnt = counter(&ercnt), dds_excp = counter(&excp_ercnt);
    free_vvldmap();
    get_mapaudit_time_stamp(&tv, 1, log_fp, "\nmapaudit_dd_group: DDS scan ending at time");
    if (dds_stat == 8) {
        log_info(0, log_fp, "Cannot check the DDS, exiting dedup group scan\n");
        // Tests g_tracked rather than tracked: a start that failed on one node may still be
        // running on others.
        if (g_tracked != 0)
            track_dds(&dds, 0);
        dd_mapaudit = 0;
        return;
    }
    // The clients' shared entries are judged only against a store bitmap that is whole.
    dds_verified = dds_stat == 0 && !pages_wide;
    if (pages_wide || virt_wide)
        log_info(0, log_fp,
                 "DDS '%.*s' has 0x%llx data and 0x%llx virtual pages, more than 32 bits hold: its clients' shared "
                 "entries are %sverified and its pages are not collected.\n",
                 VN(&dds), ull(data_pages(&dds)), ull(virtual_pages(&dds)), pages_wide ? "not " : "");

    get_mapaudit_time_stamp(&tv, 2, log_fp, "\nmapaudit_dd_group: DDC(s) scan starting at time");
    // Any doubt about the store's scan rules out collecting. virt_wide counts here but not for
    // dds_verified, since only the collection scan marks virtual pages.
    bool collect = tracked && dds_stat == 0 && dds_excp == 0 && !pages_wide && !virt_wide;
    std::vector<ddc_sysmgr_stat_t> clients;
    int bases = 0;
    if (collect_ddc_vvs(&dds, &bases) != 0 || error_recorded()) {
        log_info(0, log_fp, "Unable to collect DDCs - %s\n", error_string);
        collect = false;
    } else {
        // The old records are gone, so the index is rebuilt from the new ones and the saved copy
        // of the store.
        mapaudit_index_reset();
        init_mvid_lookup(vvs, vvcnt);
        init_mvid_lookup(&dds, 1);
        for (uint16_t i = 0; i < vvcnt; i++) {
            vvol_t *vv = &vvs[i];
            if (vv->v_parent != NODSK)
                continue;
            ddc_sysmgr_stat_t st;
            memset(&st, 0, sizeof st);
            st.dss_vv = *vv;
            st.dss_report_stat = 1;
            get_vvldmap(vv);
            atomic_set(&dds_unverified, 0);
            // A map that failed to load counts as 1, so the family is reported as not valid; a
            // result of 8 suppresses the report.
            int rc = error_recorded() ? 1 : check_vvfamily(vv);
            if (!dds_verified) {
                log_info(0, log_fp,
                         "DDS '%.*s' was not checked consistent, shared entries of VV family '%.*s' not verified.\n",
                         VN(&dds), VN(vv));
                log_info(0, log_fp, "VV family '%.*s' keeps %d shared entries unverified.\n", VN(vv),
                         atomic_read(&dds_unverified));
            }
            st.dss_stat = rc == 0;
            // A family not fully checked may have left shared pages unmarked, and the pruning
            // would take them for unreferenced.
            if (rc != 0)
                collect = false;
            if (rc == 8)
                st.dss_report_stat = 0;
            st.dss_ercnt = counter(&ercnt);
            st.dss_excp_ercnt = counter(&excp_ercnt);
            if (error_recorded()) {
                log_info(0, log_fp, "error: %s", error_string);
                // Cleared so that the next family is not judged by this one's error.
                clear_error();
            }
            free_vvldmap();
            clients.push_back(st);
        }
    }
    get_mapaudit_time_stamp(&tv, 1, log_fp, "\nmapaudit_dd_group: DDC(s) scan ending at time");

    if (!collect) {
        notify(&dds, dds_stat == 0, dds_ercnt, dds_excp);
    } else {
        get_mapaudit_time_stamp(&tv, 2, log_fp, "\nmapaudit_dd_group: DDS GC starting at time");
        dds_gc_scan_bits = mapaudit_dds_bmap_prune();
        log_info(0, log_fp, "DDS bits remaining: 0x%llx\n", ull(dds_gc_scan_bits));
        if (dds_gc_scan_bits == 0) {
            notify(&dds, 1, dds_ercnt, dds_excp);
        } else {
            dds_gc_scan = 1;
            // The client marks were used up by the pruning, and from here the bitmap gathers
            // virtual pages. dds_crc_bmap must keep the pruned pages, because this scan looks them
            // up.
            zero_bitmap(ddc_crc_bmap);
            get_vvldmap(&dds);
            int rc = error_recorded() ? 1 : check_vvfamily(&dds);
            free_vvldmap();
            // Sent before the wait below, which polls until sysmgr has started the store. The
            // result reported is that of the first scan, even if the second failed.
            notify(&dds, 1, dds_ercnt, dds_excp);
            if (rc != 0)
                log_info(0, log_fp, "DDS SD->VV off scan failed 0x%x, skipping GC\n", static_cast<unsigned>(rc));
            else if (mapaudit_wait_dds_online(&dds) == 0)
                mapaudit_dds_gc(&dds);
            dds_gc_scan = 0;
        }
        get_mapaudit_time_stamp(&tv, 1, log_fp, "\nmapaudit_dd_group: DDS GC ending at time");
    }
    // Ends only after the collection, whose request relies on the tracking.
    if (g_tracked != 0)
        track_dds(&dds, 0);
    // The clients are reported last, from the copies kept in clients, and those with result 8 are
    // left out.
    for (const ddc_sysmgr_stat_t &st : clients)
        if (st.dss_report_stat)
            notify(&st.dss_vv, st.dss_stat, st.dss_ercnt, st.dss_excp_ercnt);
    dd_mapaudit = 0;
    dds_verified = 0;
}
