// Scan control: the per-volume tasks and their tokens, the statistics updater, the notifications
// to the system manager, the failure paths and the two monitors.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sharetally.h"
#include "toolenv.h"

namespace sharetally {

namespace {

// Starts a detached thread of its own: the monitors never take a worker of the pool, so the
// cluster is watched from the start whatever the number of volumes.
bool start_thread(void *(*routine)(void *))
{
    pthread_t t;
    if (pthread_create(&t, nullptr, routine, nullptr) != 0)
        return false;
    pthread_detach(t);
    return true;
}

long ms_of(unsigned secs)
{
    long ms = static_cast<long>(secs) * 1000 / toolenv_intervals();
    return ms > 0 ? ms : 1;
}

// Every notification goes out under one lock. Once the run fails nothing but the failure's own
// notifications is sent, so that RETURN_DEDUP_DR_ERR is the last word and every volume ends with
// exactly one of RETURN_DEDUP_DR_VVDONE and RETURN_DEDUP_DR_VV_ERR.
qor_mutex_t g_notify_mtx = {PTHREAD_MUTEX_INITIALIZER};
bool g_run_failed;

// Held by whichever ends the run, a failure or main, until the process ends: neither ends it
// under the other's notifications.
qor_mutex_t g_end_mtx = {PTHREAD_MUTEX_INITIALIZER};

// With `count`, a statistics record, whose distinct count is read here rather than before the
// lock: the records then reach the system manager in the order of their counts, and the last
// holds the run's whole count.
int send_note(mcall_t **call, bool failing, bool count = false)
{
    qor_mutex_enter(&g_notify_mtx);
    int status = 0;
    if (!g_run_failed || failing) {
        if (count)
            reinterpret_cast<mcall_ck_notify_t *>(*call)->dd_stats.dss_unique_crcs = uniq_crc_count();
        status = qorcall_rty_mgmtipc_qfull(call, 10, 10);
    }
    qor_mutex_exit(&g_notify_mtx);
    return status;
}

int notify(unsigned op, const vvol_t *vv, bool failing)
{
    auto *n = reinterpret_cast<mcall_ck_notify_t *>(mcall_alloc(MCVV_MAPAUDIT_NOTIFY, sizeof(mcall_ck_notify_t)));
    if (n == nullptr)
        qor_panic("sharetally: no memory for a notification");
    n->mapauditop = op;
    n->taskid = taskid;
    if (vv != nullptr && (op == RETURN_DEDUP_DR_VVDONE || op == RETURN_DEDUP_DR_VV_ERR))
        qor_strncpy(n->name, vv->v_name, sizeof n->name);
    int status = qoropen_sys_retry(5, 5, 1);
    if (status != 0) {
        exit_code = ST_EXIT_SYSMGR;
        record_error("talktosysmgr", "Unable to attach to sysmgr.\n");
    } else {
        mcall_t *call = &n->hdr;
        status = send_note(&call, failing);
        n = reinterpret_cast<mcall_ck_notify_t *>(call);
        if (status != 0)
            exit_code = ST_EXIT_SYSMGR;
    }
    mcall_free(&n->hdr);
    return status;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scan manager and tokens

int scan_manager()
{
    if (!start_thread(cluster_monitor_th) || !start_thread(vv_states_monitor_th)) {
        record_error("scan_manager", "Unable to launch Cluster Monitor Thread\n");
        return 1;
    }
    for (unsigned i = 0; i < vvlstcnt; i++) {
        vvol_t *vv = &vvs[i];
        if (vv->v_readonly)
            continue;
        dispatch_obj_t *o = create_dispatch_obj(vv);
        if (o == nullptr)
            return 1;
        qor_mutex_enter(&s_helper.active_scanner_mtx);
        s_helper.total_scans++;
        if (s_helper.vvlist_head == nullptr)
            s_helper.vvlist_head = o;
        qor_mutex_exit(&s_helper.active_scanner_mtx);
        if (qor_thdpool_dispatch(global_thdpool, scan_tte_flusher_th, o) != 0) {
            record_error("scan_manager", "Unable to launch flusher thread for:%s\n", vv->v_name);
            return 1;
        }
        if (qor_thdpool_dispatch(global_thdpool, scan_vv_th, o) != 0) {
            record_error("scan_manager", "Unable to launch initial VV dispatch %s\n", vv->v_name);
            return 1;
        }
        if (qor_thdpool_dispatch(global_thdpool, update_stats_th, o) != 0) {
            record_error("scan_manager", "Unable to launch stats thread for %s\n", vv->v_name);
            return 1;
        }
    }
    scan_vvs_wait_done();
    finish_update_vv_stats();
    return 0;
}

void get_scan_token(dispatch_obj_t *o)
{
    unsigned n = o->vv->v_master;
    qor_mutex_enter(&s_helper.active_scanner_mtx);
    while (s_helper.active_scans >= max_ddr_scans || s_helper.scan_token[n] == 0) {
        log_info(7, "SCAN_CTRL: Max active scans reached: %u node %u is taken.\n", s_helper.active_scans, n);
        qor_cv_wait(&s_helper.active_scanner_cv, &s_helper.active_scanner_mtx);
    }
    s_helper.scan_token[n] = 0;
    s_helper.active_scans++;
    log_info(7, "SCAN_CTRL: A new active scan started %u\n", s_helper.active_scans);
    qor_mutex_exit(&s_helper.active_scanner_mtx);
}

void return_scan_token(dispatch_obj_t *o)
{
    qor_mutex_enter(&s_helper.active_scanner_mtx);
    s_helper.scan_token[o->vv->v_master] = 1;
    s_helper.active_scans--;
    s_helper.total_scanned++;
    log_info(7, "SCAN_CTRL: One scan finished: Actives: %u Total %u\n", s_helper.active_scans,
             s_helper.total_scanned);
    if (all_scans_done())
        log_info(7, "SCAN_CTRL: All scans done. Total %u\n", s_helper.total_scanned);
    qor_cv_broadcast(&s_helper.active_scanner_cv);
    qor_mutex_exit(&s_helper.active_scanner_mtx);
}

// Under active_scanner_mtx.
bool all_scans_done()
{
    return s_helper.active_scans == 0 && s_helper.total_scanned == s_helper.total_scans;
}

void scan_vvs_wait_done()
{
    log_info(9, "Waiting for vv scans to finish.\n");
    qor_mutex_enter(&s_helper.active_scanner_mtx);
    while (!all_scans_done()) {
        log_info(3, "Scans done: %u out of %u\n", s_helper.total_scanned, s_helper.total_scans);
        qor_cv_wait(&s_helper.active_scanner_cv, &s_helper.active_scanner_mtx);
    }
    qor_mutex_exit(&s_helper.active_scanner_mtx);
    log_info(9, "Done waiting for vv scans to finish.\n");
}

void finish_update_vv_stats()
{
    // The done notification follows every volume's final figures.
    for (dispatch_obj_t *o = s_helper.vvlist_head; o != nullptr; o = o->next) {
        qor_mutex_enter(&o->scan_obj_mtx);
        o->last_stats_requested = true;
        qor_cv_broadcast(&o->scan_obj_cv);
        while (!o->stats_over)
            qor_cv_wait(&o->scan_obj_cv, &o->scan_obj_mtx);
        qor_mutex_exit(&o->scan_obj_mtx);
    }
}

// ---------------------------------------------------------------------------------------------
// Statistics updater

namespace {

// Under the gate: marked done only when the notice goes out, so that a failure of the run either
// sees the mark or sends the volume's failure itself.
void send_vvdone(dispatch_obj_t *o)
{
    auto *n = reinterpret_cast<mcall_ck_notify_t *>(mcall_alloc(MCVV_MAPAUDIT_NOTIFY, sizeof(mcall_ck_notify_t)));
    if (n == nullptr)
        qor_panic("sharetally: no memory for a notification");
    n->mapauditop = RETURN_DEDUP_DR_VVDONE;
    n->taskid = taskid;
    qor_strncpy(n->name, o->vv->v_name, sizeof n->name);
    log_info(7, "Telling sysmgr VV %s is done\n", o->vv->v_name);
    if (qoropen_sys_retry(5, 5, 1) != 0) {
        exit_code = ST_EXIT_SYSMGR;
        record_error("talktosysmgr", "Unable to attach to sysmgr.\n");
        mcall_free(&n->hdr);
        return;
    }
    mcall_t *call = &n->hdr;
    qor_mutex_enter(&g_notify_mtx);
    if (!g_run_failed) {
        __atomic_store_n(&o->vvdone_sent, true, __ATOMIC_SEQ_CST);
        if (qorcall_rty_mgmtipc_qfull(&call, 10, 10) != 0)
            exit_code = ST_EXIT_SYSMGR;
    }
    qor_mutex_exit(&g_notify_mtx);
    mcall_free(call);
}

} // namespace

void update_stats_th(void *arg)
{
    auto *o = static_cast<dispatch_obj_t *>(arg);
    const char *name = o->vv->v_name;
    log_info(8, "Stats updater received VV: %s\n", name);
    auto *n = reinterpret_cast<mcall_ck_notify_t *>(mcall_alloc(MCVV_MAPAUDIT_NOTIFY, sizeof(mcall_ck_notify_t)));
    if (n == nullptr)
        qor_panic("sharetally: no memory for a statistics record");
    n->mapauditop = RETURN_DEDUP_DR_STATS;
    qor_strncpy(n->name, name, sizeof n->name);
    if (taskid != 0)
        n->taskid = taskid;

    qor_mutex_enter(&o->scan_obj_mtx);
    for (;;) {
        log_info(8, "Stats updater (%s) working\n", name);
        bool last = o->scan_status >= SCAN_OBJ_FLUSH_DONE || o->last_stats_requested;
        if (last)
            log_info(8, "Stats updater (%s) done working\n", name);
        const char *fail = nullptr;
        if (qoropen_sys_retry(5, 5, 1) != 0) {
            log_info(0, "ERROR: Unable to attach to sysmgr.\n");
            fail = "Unable to attach to sysmgr.\n";
        } else {
            n->dd_stats.dss_num_dttes = o->vvdt_crc_counted;
            log_info(8, "Stats updater updating VV %s with DTTES: %llu, CRCS: %u\n", name,
                     static_cast<unsigned long long>(o->vvdt_crc_counted), uniq_crc_count());
            mcall_t *call = &n->hdr;
            int status = send_note(&call, false, true);
            n = reinterpret_cast<mcall_ck_notify_t *>(call);
            if (status != 0) {
                log_info(3, "ERROR: Unable to update VV stats\n");
                fail = "Unable to update VV stats\n";
            } else if (call->mc_size < sizeof(mcall_ck_notify_t)) {
                mcall_free(call);
                n = reinterpret_cast<mcall_ck_notify_t *>(mcall_alloc(MCVV_MAPAUDIT_NOTIFY, sizeof *n));
                if (n == nullptr)
                    qor_panic("sharetally: no memory for a statistics record");
                n->mapauditop = RETURN_DEDUP_DR_STATS;
                qor_strncpy(n->name, name, sizeof n->name);
                n->taskid = taskid;
            }
        }
        if (fail != nullptr) {
            o->stats_over = true;
            qor_cv_broadcast(&o->scan_obj_cv);
            qor_mutex_exit(&o->scan_obj_mtx);
            mcall_free(&n->hdr);
            exit_code = ST_EXIT_SYSMGR;
            fail_scan_task_and_exit(ST_EXIT_ERROR, fail);
        }
        if (last)
            break;
        log_info(8, "Stats updater (%s) sleeping\n", name);
        qor_cv_timedwait(&o->scan_obj_cv, &o->scan_obj_mtx, ms_of(ST_STATS_SECS));
    }
    // The volume is done once its final figures went out. Sent from here, not from the walk,
    // so that a walk never waits for a task dispatched after it: the pool could be full.
    bool done = sysmgr_mode && o->scan_status == SCAN_OBJ_FLUSH_DONE && !o->failure_sent;
    qor_mutex_exit(&o->scan_obj_mtx);
    mcall_free(&n->hdr);
    if (done)
        send_vvdone(o);
    qor_mutex_enter(&o->scan_obj_mtx);
    o->stats_over = true;
    qor_cv_broadcast(&o->scan_obj_cv);
    qor_mutex_exit(&o->scan_obj_mtx);
}

// ---------------------------------------------------------------------------------------------
// Notifications and failures

int talktosysmgr(unsigned op, const vvol_t *vv)
{
    return notify(op, vv, false);
}

void fail_vv_scan(dispatch_obj_t *o)
{
    qor_mutex_enter(&o->scan_obj_mtx);
    // With -m a volume is finished once its done notification went out; without, once its walk
    // and last flush are over.
    bool over = __atomic_load_n(&o->vvdone_sent, __ATOMIC_SEQ_CST) ||
                (!sysmgr_mode && (o->scan_status == SCAN_OBJ_DONE || o->scan_status == SCAN_OBJ_FLUSH_DONE));
    bool tell = !o->failure_sent && !over;
    if (tell) {
        o->scan_status = SCAN_OBJ_ABORT;
        o->failure_sent = true;
    }
    qor_cv_broadcast(&o->scan_obj_cv);
    qor_mutex_exit(&o->scan_obj_mtx);
    if (tell) {
        log_info(7, "Telling sysmgr about VV %s failure\n", o->vv->v_name);
        notify(RETURN_DEDUP_DR_VV_ERR, o->vv, true);
    }
}

void fail_scan_task_and_exit(int status, const char *why)
{
    // The first failure ends the run; any other thread that fails meanwhile waits for the end.
    qor_mutex_enter(&g_end_mtx);
    if (why != nullptr)
        record_error("fail_scan_task_and_exit", "%s", why);
    qor_mutex_enter(&g_notify_mtx);
    g_run_failed = true;
    qor_mutex_exit(&g_notify_mtx);
    qor_mutex_enter(&dispatch_mtx);
    dispatch_obj_t *head = dispatch_head;
    qor_mutex_exit(&dispatch_mtx);
    for (dispatch_obj_t *o = head; o != nullptr; o = o->next)
        fail_vv_scan(o);
    notify(RETURN_DEDUP_DR_ERR, nullptr, true);
    if (error_recorded())
        qor_print("error: %s", error_string);
    std::fflush(stdout);
    _exit(status);
}

void claim_run_end()
{
    qor_mutex_enter(&g_end_mtx);
}

void *cluster_monitor_th(void *)
{
    auto *r = static_cast<cws_t *>(ioctl_alloc(SCCMD_CLUSTERWAITCHANGE, sizeof(cws_t)));
    if (r == nullptr)
        qor_panic("sharetally: no memory for the cluster wait");
    // Against the snapshot every page-table request carries: a change before this thread runs
    // is seen at its first answer.
    uint32_t sent = cstate.cs_online;
    for (;;) {
        r->cws_online = sent;
        r->cws_master = cstate.cs_master;
        int status = ioctl_check(r);
        if (status == 0 && r->cws_online != sent)
            break;
        if (status != 0)
            sleep_check(1);
    }
    ioctl_free(r);
    log_info(1, "ERROR: Cluster state changed. Force fail\n");
    fail_scan_task_and_exit(ST_EXIT_ERROR, "Cluster state changed.\n");
}

void *vv_states_monitor_th(void *)
{
    for (;;)
        sleep_check(60);
    return nullptr;
}

} // namespace sharetally
