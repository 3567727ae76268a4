// The statistics a run reports: the records sent to the system manager, the per-volume table and
// summary, and the "GC: " event lines.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "storesweep.h"
#include "storesweep_mcall.h"

namespace {

// dss_flags of the statistics records.
enum {
    // The DDC values mark the per-volume records and the DDS values the store's closing record;
    // update_toc_stats picks one of each pair.
    SS_DSS_DDC_SERIAL = 15,
    SS_DSS_DDC_PARALLEL = 14,
    SS_DSS_DDS_DRYRUN = 2,
    SS_DSS_DDS_REAL = 18,
};

// One volume's row in the table, counted in page-table entries rather than bytes.
struct VvFigures {
    long long written, stored;
    float ratio;
};

// Only a serial run gets figures; a parallel one gets zeros, which the table prints as they are.
// With 300 DTTEs, 100 STTEs and 50 unique CRCs, written is 400, stored is 350 and the ratio about
// 1.14.
VvFigures figures(const per_vv_stats_t *st, int serial)
{
    VvFigures f = {0, 0, 0.0f};
    if (!serial)
        return f;
    // The first operand is widened so that the sum is done in 64 bits and cannot wrap at the width
    // of the counters.
    f.written = static_cast<long long>(st->pvs_dttes) + st->pvs_sttes;
    f.stored = static_cast<long long>(st->pvs_dttes) + st->pvs_unique_crcs;
    // A volume with nothing stored shows a ratio of 0 instead of dividing by zero.
    f.ratio = f.stored != 0 ? static_cast<float>(f.written) / static_cast<float>(f.stored) : 0.0f;
    return f;
}

void fill_stats(mcall_ck_notify_t *n, const char *name, uint32_t flags, const per_vv_stats_t *st)
{
    // The record may be a reply being reused, so the whole name is cleared first and a shorter
    // name leaves no bytes of the last one behind.
    std::memset(n->name, 0, sizeof n->name);
    qor_strncpy(n->name, name, sizeof n->name);
    n->mapauditop = RETURN_DEDUP_STATS;
    n->dd_stats.dss_flags = flags;
    n->dd_stats.dss_num_dttes = st->pvs_dttes;
    n->dd_stats.dss_num_sttes = st->pvs_sttes;
    n->dd_stats.dss_num_zttes = st->pvs_zttes;
    n->dd_stats.dss_unique_crcs = st->pvs_unique_crcs;
}

// Sends the record, which the call replaces with the reply: the record to reuse, null on a
// failure (then released).
mcall_ck_notify_t *send_stats(mcall_ck_notify_t *n)
{
    mcall_t *call = &n->hdr;
    int status = qorcall_rty_mgmtipc_qfull(&call, 10, 10);
    if (status != 0) {
        log_info(3, "%s: statistics of %s not taken: status %d\n", "update_toc_stats", n->name, status);
        mcall_free(call);
        exit_code = SS_EXIT_SYSMGR;
        return nullptr;
    }
    if (call->mc_size < sizeof(mcall_ck_notify_t)) {
        // A short reply cannot carry the next record.
        mcall_free(call);
        call = mcall_alloc(MCVV_MAPAUDIT_NOTIFY, sizeof(mcall_ck_notify_t));
        if (call == nullptr)
            qor_panic("storesweep: no memory for a statistics record");
    }
    // The pointer is taken from call, not n, because the reply may sit in another record; callers
    // must go on with the returned one.
    return reinterpret_cast<mcall_ck_notify_t *>(call);
}

} // namespace

// Counts in 512-byte blocks and picks the unit by size, bytes being turned into blocks first.
// Shifts drop the fraction: 3000 blocks print as "1 MB". Two results cannot be used in one print
// call, since both would point at the same buffer.
const char *readable_str(uint64_t n, int in_blocks)
{
    // One buffer per thread, so that runs' threads never share it; each call replaces its text.
    static thread_local char text[128];
    long long b = static_cast<long long>(in_blocks ? n : n >> 9);
    // 2048 blocks are 1 MB, 0x200000 are 1 GB and 0x80000000 are 1 TB, so each unit starts at a
    // value of 1; the TB test comes before the GB fallback.
    if (b < 2048)
        std::snprintf(text, sizeof text, "%lld KB", b >> 1);
    else if (b <= 0x1FFFFF)
        std::snprintf(text, sizeof text, "%lld MB", b >> 11);
    else if (b > 0x7FFFFFFF)
        std::snprintf(text, sizeof text, "%lld TB", b >> 31);
    else
        std::snprintf(text, sizeof text, "%lld GB", b >> 21);
    return text;
}

// Sends one record per volume and then one for the store, passing the same record from send to
// send. The first failure ends the reporting, with exit_code set to SS_EXIT_SYSMGR.
void update_toc_stats(void)
{
    dds_vv_inst_t *d = cur_dds;
    if (qoropen_sys_retry(5, 5, 1) != 0) {
        exit_code = SS_EXIT_SYSMGR;
        log_info(0, "Unable to attach to sysmgr.\n");
        return;
    }
    int serial = ss_serial_run();
    auto *n = reinterpret_cast<mcall_ck_notify_t *>(mcall_alloc(MCVV_MAPAUDIT_NOTIFY, sizeof(mcall_ck_notify_t)));
    if (n == nullptr)
        qor_panic("storesweep: no memory for a statistics record");
    for (int i = 0; i < d->dvi_all_vvcnt; i++) {
        const vvol_t *vv = &d->dvi_all_vvs[i];
        fill_stats(n, vv->v_name, serial ? SS_DSS_DDC_SERIAL : SS_DSS_DDC_PARALLEL, vv_stats(vv));
        // On null the record is already released and exit_code set, so there is nothing to clean
        // up here.
        if ((n = send_stats(n)) == nullptr)
            return;
    }
    fill_stats(n, d->dvi_dds_name, d->dvi_dryrun ? SS_DSS_DDS_DRYRUN : SS_DSS_DDS_REAL, &d->dvi_dds_stats);
    // stats_mtx guards dvi_blks_freed and is held just for the copy, not across the send. In a dry
    // run dump_summary_stats overwrites this field, so the record carries that estimate only if
    // the summary ran first.
    qor_mutex_enter(&stats_mtx);
    n->dd_stats.dss_blks_freed = d->dvi_blks_freed;
    qor_mutex_exit(&stats_mtx);
    // The last reply has no further use, so it is freed here; after a failure send_stats has done
    // it.
    if ((n = send_stats(n)) != nullptr)
        mcall_free(&n->hdr);
}

// With events set, writes one event line per volume and leaves the totals alone. Otherwise prints
// the table and adds to *written and *stored, which the caller must have zeroed; either may be
// null.
void print_pervv_stats(int events, long long *written, long long *stored)
{
    dds_vv_inst_t *d = cur_dds;
    int serial = ss_serial_run();
    if (!events) {
        qor_print("%32s %12s %12s %12s %12s %12s %20s %20s Dedup Ratio\n", "VV", "DTTE", "ZTTE", "STTE", "DCOW",
                  "UniqCRC", "Written", "Stored");
    }
    for (int i = 0; i < d->dvi_all_vvcnt; i++) {
        const vvol_t *vv = &d->dvi_all_vvs[i];
        const per_vv_stats_t *st = vv_stats(vv);
        if (events) {
            ss_event("GC: DDS vv %s (id %d) VV %s (id %d) DTTEs: %d STTES: %d UniqCRCs: %d VSize: %lld\n",
                     d->dvi_dds_name, static_cast<int>(d->dvi_dds_vvid), vv->v_name, static_cast<int>(vv->v_id),
                     static_cast<int>(st->pvs_dttes), static_cast<int>(st->pvs_sttes),
                     static_cast<int>(st->pvs_unique_crcs), static_cast<long long>(vv->v_virtsize));
            continue;
        }
        VvFigures f = figures(st, serial);
        qor_print("%32s %12d %12d %12d %12d %12d %20lld %20lld %.2f\n", vv->v_name, static_cast<int>(st->pvs_dttes),
                  static_cast<int>(st->pvs_zttes), static_cast<int>(st->pvs_sttes), static_cast<int>(st->pvs_dcows),
                  static_cast<int>(st->pvs_unique_crcs), f.written, f.stored, static_cast<double>(f.ratio));
        if (written != nullptr)
            *written += serial ? static_cast<long long>(st->pvs_dttes) + st->pvs_sttes : 0;
        // The total takes the DTTEs alone, though the row's stored figure also has the unique
        // CRCs. dump_summary_stats adds the store's own DTTEs once, so pages shared between
        // volumes are not counted per volume.
        if (stored != nullptr)
            *stored += serial ? static_cast<long long>(st->pvs_dttes) : 0;
    }
}

// In a dry run the freed figure is the estimate dump_summary_stats puts in dvi_blks_freed, so that
// must be set before this is called.
void print_free_stats(int total_secs)
{
    dds_vv_inst_t *d = cur_dds;
    const char *word = d->dvi_dryrun ? "to be freed" : "freed";
    qor_mutex_enter(&stats_mtx);
    uint64_t freed = d->dvi_blks_freed;
    qor_mutex_exit(&stats_mtx);
    if (!d->dvi_dryrun) {
        // Each unused CRC stands for 32 blocks, or 16 KB: 1000 of them make 32000 blocks, shown as
        // "15 MB". Going through uint32_t keeps a count with its top bit set from being
        // sign-extended.
        uint64_t tried = static_cast<uint64_t>(static_cast<uint32_t>(atomic_read(&d->dvi_unused_crcs))) * 32;
        log_info(3, "Total space we tried to free: %s\n", readable_str(tried, 1));
    }
    log_info(3, "Total space %s: %lld blocks\n", word, static_cast<long long>(freed));
    ss_event("GC: Final Stats: Total space %s: %s Total time taken: %d secs Dryrun: %d Abandon run: %d\n", word,
             readable_str(freed, 1), total_secs, d->dvi_dryrun, ss_abandoned(d));
}

void dump_summary_stats(void)
{
    dds_vv_inst_t *d = cur_dds;
    const char *name = d->dvi_dds_name;
    int id = static_cast<int>(d->dvi_dds_vvid);
    int serial = ss_serial_run();
    int total = static_cast<int>(static_cast<int64_t>(std::time(nullptr)) - d->dvi_start_time);
    uint32_t unused = static_cast<uint32_t>(atomic_read(&d->dvi_unused_crcs));
    // A dry run's freed space is worked out from the unused CRCs. It has to be stored before
    // print_free_stats and the code below read it.
    if (d->dvi_dryrun) {
        qor_mutex_enter(&stats_mtx);
        d->dvi_blks_freed = static_cast<uint64_t>(unused) * 32;
        qor_mutex_exit(&stats_mtx);
    }

    long long written = 0, stored = 0;
    log_info(3, "\n***** Per VV Stats *****\n");
    print_pervv_stats(0, &written, &stored);
    // The second pass repeats the volumes as events and gets null totals, so nothing is added
    // twice.
    print_pervv_stats(1, nullptr, nullptr);

    log_info(3, "Stats for DDS %s (id %d): \n", name, id);
    log_info(3, "    DTTEs:          %u\n", d->dvi_dds_stats.pvs_dttes);
    if (serial) {
        // Volumes with 300 and 200 DTTEs and 100 and 50 STTEs over a store with 60 DTTEs give
        // written 650, stored 500 + 60 = 560 and a ratio of 1.16.
        stored += d->dvi_dds_stats.pvs_dttes;
        log_info(3, "    Written Size Pgs:%lld\n", written);
        log_info(3, "    Stored  Size Pgs:%lld\n", stored);
        if (stored != 0)
            log_info(3, "    Dedup Ratio (Written/Stored): %.2f\n",
                     static_cast<double>(static_cast<float>(written) / static_cast<float>(stored)));
    }
    ss_event("GC: DDS vv %s (id %d) DTTEs %u\n", name, id, d->dvi_dds_stats.pvs_dttes);
    log_info(3, "************************\n");
    ss_event("GC: DDS vv %s (id %d) DDS Scan phase exec time: %d secs\n", name, id, d->dvi_dds_scan_secs);
    ss_event("GC: DDS vv %s (id %d) DDC Scan phase exec time: %d secs\n", name, id, d->dvi_ddc_scan_secs);
    ss_event("GC: DDS vv %s (id %d) Reclaim phase exec time: %d secs\n", name, id, d->dvi_reclaim_secs);

    log_info(3, "Number of L1 ptbls in DDS: %d\n", atomic_read(&d->dvi_dds_l1s));
    log_info(3, "Number of L2 ptbls in DDS: %d\n", atomic_read(&d->dvi_dds_l2s));
    log_info(3, "Number of L3 ptbls in DDS: %d\n", atomic_read(&d->dvi_dds_l3s));
    log_info(3, "Number of L1 ptbls in DDCs: %d\n", atomic_read(&d->dvi_ddc_l1s));
    log_info(3, "Number of L2 ptbls in DDCs: %d\n", atomic_read(&d->dvi_ddc_l2s));
    log_info(3, "Number of L3 ptbls in DDCs: %d\n", atomic_read(&d->dvi_ddc_l3s));

    log_info(3, "Number of reclaim ioctls: \n");
    for (int n = 0; n < MAX_NODES; n++) {
        if (num_reclaim_ioctls[n] != 0)
            qor_print("    %d: %d\n", n, static_cast<int>(num_reclaim_ioctls[n]));
    }
    qor_print("\n");

    ss_event("GC: DDS vv %s (id %d) Unused CRCs %d\n", name, id, static_cast<int>(unused));
    print_free_stats(total);

    qor_mutex_enter(&stats_mtx);
    uint64_t freed = d->dvi_blks_freed;
    qor_mutex_exit(&stats_mtx);
    // A reclaim phase timed at 0 seconds gets no rate, which also keeps the division below from a
    // zero divisor.
    if (!d->dvi_dryrun && freed != 0 && d->dvi_reclaim_secs != 0) {
        // Blocks per second, rounded down: 4096000 blocks in 10 seconds are 409600, printed as
        // "200 MB / secs".
        uint32_t rate = static_cast<uint32_t>(freed / static_cast<uint64_t>(d->dvi_reclaim_secs));
        log_info(3, "Reclaim rate: %s / secs\n", readable_str(rate, 1));
    }
    // Queue and density counters appear only at log level 9 and up, and entries still at zero are
    // left out.
    if (loglevel >= 9) {
        for (int n = 0; n < MAX_NODES; n++) {
            if (rcl_qs[n].rcl_q_max_cnt != 0)
                log_info(9, "Nid: %d max %d waits %d\n", n, rcl_qs[n].rcl_q_max_cnt, rcl_qs[n].rcl_q_waits);
            for (int b = 0; b < 16; b++) {
                if (ioctl_densities[n][b] != 0)
                    log_info(9, "Nid: %d ind %d cnt %d\n", n, b, static_cast<int>(ioctl_densities[n][b]));
            }
        }
    }
}
