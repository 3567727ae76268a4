// The process and one run: main's steps, the run record and scan_this_dds.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>

#include "storesweep.h"
#include "storesweep_env.h"
#include "storesweep_mcall.h"

// Starts the process's services and then either serves requests or performs a single run as a
// client. A run works on the record in cur_dds, which init_cur_dds has to create beforehand and
// free_dds_info releases afterwards. scan_this_dds takes that record through two scans, and only
// if both succeed goes on to a dry-run report or a reclaim. Results travel on two paths, the run's
// returned status and the global exit_code, which storesweep_main finally returns.
uint8_t my_node, master_node;
cstate_t cstate;
dds_vv_inst_t *cur_dds;
// Held here only while the pointer is changed, not while the record's fields are used. The static
// initialiser lets it be locked without an earlier init call.
qor_mutex_t cur_dds_mtx = {PTHREAD_MUTEX_INITIALIZER};
qor_mutex_t stats_mtx = {PTHREAD_MUTEX_INITIALIZER};

// The text is formatted first and passed on as an argument of "%s", so a percent sign in a
// volume's name is not taken for a format. Text beyond 1023 characters is cut.
void ss_event(const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    evt_comp_printf(6, 128, 4, 0, 0, 0, 0, "%s", text);
}

// Nobody can join the thread, so arg must stay valid for as long as routine uses it. If the thread
// cannot be created the whole process exits.
void crthread_detached(void *(*routine)(void *), void *arg, const char *name)
{
    pthread_attr_t attr;
    pthread_t tid;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&tid, &attr, routine, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        log_message(1, "storesweep: could not create %s thread.\n", name);
        std::exit(SS_EXIT_ERROR);
    }
    // Linux takes thread names of at most 15 characters and a terminator and refuses longer ones,
    // so a name like storesweep_mcall_svr, with its 20 characters, has to be cut first.
    char short_name[16];
    qor_strncpy(short_name, name, sizeof short_name);
    pthread_setname_np(tid, short_name);
}

void ss_set_thread_name(const char *name)
{
    char short_name[16];
    qor_strncpy(short_name, name, sizeof short_name);
    pthread_setname_np(pthread_self(), short_name);
}

// ---------------------------------------------------------------------------------------------
// The run record

void init_cur_dds(const char *name, uint32_t id, uint32_t flags, int dryrun)
{
    auto *d = static_cast<dds_vv_inst_t *>(ss_alloc(sizeof(dds_vv_inst_t)));
    d->dvi_dds_name = static_cast<char *>(ss_alloc(SS_NAME_LEN));
    // With both flags set the name wins: the id passed in is ignored, and the record holds NODSK
    // in its place.
    if (flags & DVI_NAME_KNOWN) {
        qor_strncpy(d->dvi_dds_name, name, SS_NAME_LEN);
        d->dvi_dds_vvid = NODSK;
        d->dvi_flags = DVI_NAME_KNOWN;
    } else if (flags & DVI_ID_KNOWN) {
        d->dvi_dds_vvid = id;
        d->dvi_flags = DVI_ID_KNOWN;
    } else {
        d->dvi_dds_vvid = NODSK;
    }
    d->dvi_dryrun = dryrun;
    // The tunables are copied, so a management call that changes one during the run leaves this
    // record's values as they were.
    d->dvi_serial_ddc_scan = serial_ddc_scan;
    d->dvi_enable_log_len_check = enable_log_len_check;
    d->dvi_gc_log_threshold_gb = gc_log_threshold_gb;
    d->dvi_start_time = static_cast<int64_t>(std::time(nullptr));
    d->dvi_run_status = TE_PASS;
    d->dvi_lid_hash = u_hash_init(SS_LID_BUCKETS, lid_hash_on_id_func, lid_hash_on_id_comp);
    if (d->dvi_lid_hash == nullptr)
        qor_panic("storesweep: no memory for the LD owner cache");
    qor_mutex_enter(&cur_dds_mtx);
    // Published only once it is filled in, so that a reader never meets a half-built record. The
    // old pointer is overwritten without being freed: free_dds_info must come before the next
    // record.
    cur_dds = d;
    qor_mutex_exit(&cur_dds_mtx);
    init_crc_bmap();
}

// The pointer is taken out under the mutex and the record freed outside it, so whoever looks at
// cur_dds meanwhile finds null. A second call finds null too and returns.
void free_dds_info(void)
{
    qor_mutex_enter(&cur_dds_mtx);
    dds_vv_inst_t *d = cur_dds;
    cur_dds = nullptr;
    qor_mutex_exit(&cur_dds_mtx);
    if (d == nullptr)
        return;
    release_ddc_list(d);
    if (d->dvi_lid_hash != nullptr)
        u_hash_free(d->dvi_lid_hash, lid_del_hash_entry);
    qor_free(d->dvi_dds_name);
    qor_free(d->dvi_dds_vv);
    qor_free(d->dvi_seqid_owners);
    qor_free(d);
}

// ---------------------------------------------------------------------------------------------
// One run

namespace {

// A reclaim that could not do all it found fails the run: its line, and the process's error.
void run_failed(dds_vv_inst_t *d, const char *why)
{
    // Copied under the mutex so that both messages give the same figure and no lock is held while
    // they are written. Only the report is made here; the caller sets the run's status.
    unsigned long long freed;
    qor_mutex_enter(&stats_mtx);
    freed = d->dvi_blks_freed;
    qor_mutex_exit(&stats_mtx);
    log_info(0, "Reclaim of DDS %s (id %d) failed: %s; %llu blocks freed\n", d->dvi_dds_name,
             static_cast<int>(d->dvi_dds_vvid), why, freed);
    SS_ERROR("Reclaim of DDS %s (id %d) failed: %s; %llu blocks freed\n", d->dvi_dds_name,
             static_cast<int>(d->dvi_dds_vvid), why, freed);
}

} // namespace

// Needs cur_dds to be set. The early returns all come before the volume is marked; from
// mark_vv_state on, leaving must go through done, or the mark would stay on the volume.
int scan_this_dds(void)
{
    dds_vv_inst_t *d = cur_dds;
    int status = 0;

    reset_reclaim_counters();
    exit_code = get_vv_info(1);
    if (exit_code != 0)
        return exit_code;

    ss_event("GC: Start run on DDS vv %s (id %d) Dryrun: %d\n", d->dvi_dds_name, static_cast<int>(d->dvi_dds_vvid),
             d->dvi_dryrun);
    ss_set_thread_name(d->dvi_dds_name);
    if (take_cluster_snapshot() != 0) {
        // Without a snapshot the run cannot tell a changed cluster: it may scan, never reclaim.
        ss_abandon(d);
    }

    // This mode ends here, before the mark, so there is nothing to undo.
    if (display_log_len_mode) {
        exit_code = display_log_len();
        return exit_code;
    }

    // A step that fails ends the run with its status: a slave replies it, a client exits with it.
    if ((exit_code = mark_vv_state(d->dvi_dds_vvid, 1)) != 0) {
        status = exit_code;
        goto done;
    }
    storesweep_fire_inj(SS_INJ_AFTER_MARK_VV);

    if ((exit_code = drain_ddc_reqs()) != 0) {
        log_info(3, "drain_ddc_reqs returned %d\n", exit_code);
        status = exit_code;
        goto done;
    }

    dds_segment();
    storesweep_fire_inj(SS_INJ_BEFORE_DDS_SCAN);
    launch_dds_scans();
    // What the scans ran into is read back from the record. A failure here skips the second scan
    // and the reclaim, which would otherwise act on an incomplete set of CRCs.
    status = ss_run_status(d);
    log_info(3, "Status returned from dds scan: %d\n", status);
    if (status != 0)
        goto done;

    log_info(3, "Num DDS CRCs found: %u\n", static_cast<unsigned>(atomic_read(&d->dvi_dds_crcs_found)));
    storesweep_fire_inj(SS_INJ_BEFORE_GET_DDCS);
    if ((exit_code = get_vv_info(0)) != 0) {
        status = exit_code;
        goto done;
    }

    storesweep_fire_inj(SS_INJ_AFTER_GET_DDCS);
    launch_ddc_scans();
    status = ss_run_status(d);
    log_info(3, "Status returned from ddc scan: %d\n", status);
    // Sets only the process's exit code; execute_client keeps it, because it fills in exit_code
    // only when that is still 0.
    if (atomic_read(&d->dvi_ptbl_failed))
        exit_code = SS_EXIT_PTBL;
    if (status != 0) {
        // This only explains the failure in the log; the run ends either way.
        if (!d->dvi_dryrun && !is_cluster_unchanged())
            log_info(3, "%s: Abandoning reclaim due to cluster state change.\n", __func__);
        goto done;
    }

    log_info(3, "Num DDC CRCs found: %u\n", static_cast<unsigned>(atomic_read(&d->dvi_ddc_crcs_found)));
    storesweep_fire_inj(SS_INJ_AFTER_DDC_SCAN);

    // Tested first, so a cluster change does not fail a dry run at this point: it frees nothing.
    if (d->dvi_dryrun) {
        atomic_set(&d->dvi_unused_crcs, atomic_read(&d->dvi_num_crc_bits));
        update_toc_stats();
        dump_summary_stats();
    } else if (!is_cluster_unchanged() || ss_abandoned(d)) {
        log_info(3, "%s: Abandoning reclaim due to cluster state change.\n", __func__);
        // The cluster is checked again after both scans and before the first reclaim step. No
        // exit_code is set, so a client exits with this 1.
        status = 1;
    } else {
        dump_crcs();
        // Read before the reclaim is launched, so a failure here means that nothing was freed; the
        // statistics are still written.
        if (get_dds_sd_map() != 0) {
            run_failed(d, "the zone ownership table could not be read");
            status = 1;
        } else {
            storesweep_fire_inj(SS_INJ_BEFORE_RECLAIM);
            dds_reclaim_launch();
            // A reclaim given up part way freed less than it found: no success, though what it
            // freed is reported.
            if (ss_abandoned(d))
                status = 1;
            // The checks do not exclude each other: a reclaim with both failed requests and
            // unrouted pages reports each.
            if (atomic_read(&d->dvi_reclaim_failed)) {
                run_failed(d, "a reclaim request failed");
                status = 1;
            }
            if (atomic_read(&d->dvi_unrouted) > 0) {
                run_failed(d, "pages beyond the zone ownership table were not freed");
                status = 1;
            }
            storesweep_fire_inj(SS_INJ_AFTER_RECLAIM);
        }
        update_toc_stats();
        dump_summary_stats();
    }

// Reached even when setting the mark failed. The result of clearing it is not kept, so the status
// reported is that of the run itself.
done:
    mark_vv_state(d->dvi_dds_vvid, 0);
    ss_event("GC: End run on DDS %s (id %d) status %d abandon %d dryrun %d\n", d->dvi_dds_name,
             static_cast<int>(d->dvi_dds_vvid), status, ss_abandoned(d), d->dvi_dryrun);
    return status;
}

void execute_client(void)
{
    log_info(3, "Executing in interactive mode\n");
    int status = scan_this_dds();
    // A run that failed or gave its reclaim up is no success, whether or not a step set exit_code.
    if (status != 0 && exit_code == 0)
        exit_code = status;
    free_dds_info();
}

// ---------------------------------------------------------------------------------------------
// The process

namespace {

void init_all(void)
{
    init_cluster_state();
    init_thread_pool();
    init_ninfo();
    init_rcl_qs();
    // Last, so that the threads do not start before init_rcl_qs has run.
    launch_rcl_threads();
}

// If the server gives up on registering its name, only this thread ends and the process carries
// on.
void *mcall_svr_thread(void *)
{
    storesweep_mcall_svr();
    return nullptr;
}

} // namespace

int storesweep_main(int argc, char **argv)
{
    qor_init_panic(1);
    storesweep_init_inj();
    storesweep_init_dvars();
    em_producer_init();
    // Must precede the first run record, since init_cur_dds ends by calling init_crc_bmap.
    alloc_crc_bmaps();

    if (initargs(argc, argv) != 0)
        return SS_EXIT_ERROR;
    // The first call covers a panic in the steps above; this one applies wantcore once the
    // arguments have been read.
    qor_init_panic(wantcore);

    log_message_init();
    crthread_detached(mcall_svr_thread, nullptr, "storesweep_mcall_svr");

    // No early return here: the common end below prints the recorded error and keeps
    // SS_EXIT_SYSMGR, as exit_code is no longer 0.
    if (qoropen_sys_retry(5, 5, 1) != 0) {
        exit_code = SS_EXIT_SYSMGR;
        record_error("main", "Unable to attach to sysmgr.\n");
    } else {
        // There is no limit on the tries: the process waits until the device opens.
        while (sc_open_try() != 0) {
            log_info(0, "Unable to open qor device\n");
            storesweep_sleep(SS_DEV_RETRY_SECS);
        }
        init_all();
        if (waitsecs > 0) {
            log_info(3, "Sleeping for %d secs\n", waitsecs);
            storesweep_sleep(static_cast<unsigned>(waitsecs));
        }
        launch_cluster_monitor();
        if (server_mode)
            execute_server();
        else
            execute_client();
    }

    if (error_recorded()) {
        size_t len = strnlen(error_string, sizeof error_string);
        // A newline is added only where the text lacks one, or is empty; strnlen keeps the search
        // inside the array.
        qor_print("error: %s%s", error_string, len > 0 && error_string[len - 1] == '\n' ? "" : "\n");
        if (exit_code == 0)
            exit_code = SS_EXIT_ERROR;
    }
    destroy_thread_pool();
    return exit_code;
}
