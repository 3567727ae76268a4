// The run: process state, start-up and main's steps.
#include <sys/stat.h>

#include <cstdio>

#include "sharetally.h"
#include "storesweep_env.h"

// storesweep_record.o's log_info reads the program's level.
int32_t loglevel = 5;

namespace sharetally {

bool sysmgr_mode;
uint32_t taskid;
std::vector<const char *> vvlist;
unsigned vvlstcnt;
vvol_t *vvs;
int vvcnt;
u_hash_t *vid_hash;
cstate_t cstate;
qor_thdpool_t *global_thdpool;
int global_thdpool_sz = ST_POOL_SZ;
unsigned max_ddr_scans = ST_MAX_SCANS;
scanner_helper_t s_helper;
// The list fail_scan_task_and_exit walks to fail the volumes; it reads the head under
// dispatch_mtx.
dispatch_obj_t *dispatch_head;
qor_mutex_t dispatch_mtx;

void setup_run_mode(bool developer)
{
    loglevel = developer ? 7 : 5;
    qor_init_panic(1);
}

int init_cluster_state()
{
    int status = cluster_read_node_cstate(&cstate);
    if (status != 0)
        log_info(0, "%s: cluster_read_node_cstate returned %d\n", __func__, status);
    return status;
}

// Runs before initargs, so a pool that cannot be created ends the process before the command line
// is read.
void init_globals()
{
    exit_code = 0;
    qor_mutex_init(&s_helper.active_scanner_mtx);
    qor_cv_init(&s_helper.active_scanner_cv);
    // 1 means free: get_scan_token sets its node's token to 0 and return_scan_token sets it back.
    // Left at the static 0, a walk would wait forever.
    for (unsigned &t : s_helper.scan_token)
        t = 1;
    qor_mutex_init(&dispatch_mtx);
    global_thdpool = qor_thdpool_create(1, global_thdpool_sz, 2, 0, -1, "global_thread_pool", nullptr, nullptr);
    if (global_thdpool == nullptr) {
        log_info(0, "Unable to create global thread pools.\n");
        std::fflush(stdout);
        std::exit(ST_EXIT_POOL);
    }
    init_cluster_state();
    init_dds_bmap();
}

int sharetally_main(int argc, char **argv)
{
    struct stat st;
    setup_run_mode(stat(storesweep_path(ST_PATH_DEVELOPER).c_str(), &st) == 0);
    init_globals();
    initargs(argc, argv);
    // A single pass: break takes a failed step to the shared ending, which prints the recorded
    // error and turns a status of 0 into 1.
    do {
        if (sysmgr_mode && qoropen_sys_retry(5, 5, 1) != 0) {
            exit_code = ST_EXIT_SYSMGR;
            record_error("main", "Unable to attach to sysmgr.\n");
            break;
        }
        if (get_vv_info() != 0) {
            // A more specific status set during the lookup is kept.
            if (exit_code == 0)
                exit_code = ST_EXIT_ERROR;
            record_error("main", "Unable to retrieve VV information.\n");
            break;
        }
        if (check_vv_validity() != 0) {
            record_error("main", "Not all specified VV's is valid for dryrun.\n");
            break;
        }
        int scanned = scan_manager();
        // Called even when scan_manager failed, since its monitors may already be running. The end
        // lock is then held until the process ends, so a thread that fails later blocks instead of
        // sending RETURN_DEDUP_DR_ERR after the done notice.
        claim_run_end();
        if (scanned != 0) {
            exit_code = ST_EXIT_ERROR;
            break;
        }
        if (sysmgr_mode) {
            log_info(3, "Telling sysmgr we're done with dry run\n");
            exit_code = talktosysmgr(RETURN_DEDUP_DR_DONE, nullptr);
        }
    } while (false);
    if (error_recorded()) {
        qor_print("error: %s", error_string);
        if (exit_code == 0)
            exit_code = ST_EXIT_ERROR;
    }
    std::fflush(stdout);
    return exit_code;
}

} // namespace sharetally
