// sharetally: the dedup space estimator.
//
// For the thin volumes named on the command line it estimates how much space deduplication
// would save, changing nothing: each volume's page tables are walked (storesweep's fetch), the
// kernel computes a CRC32C of every private data page, and the run counts per volume the pages
// whose CRC it counted and, over all volumes, the distinct CRCs. The system manager hears the
// figures as they grow, and when a volume, the run or a failure is over.
//
//   init_globals -> initargs -> (-m: attach) -> get_vv_info -> check_vv_validity ->
//   scan_manager: cluster monitor on its own thread; per volume a flusher, a walk (waiting for
//   a scan token) and a statistics updater on the 64-worker pool -> all walks over -> every
//   updater's last round -> (-m) RETURN_DEDUP_DR_DONE -> "error: ..." when one was recorded.
//
// Everything lives in namespace sharetally, beside the storesweep objects it links
// (storesweep_record.o, storesweep_listing.o, storesweep_fetch.o, storesweep_tte.o,
// storesweep_env.o): log_info, record_error, exit_code and the global `loglevel` are theirs.
#pragma once

#include <stdint.h>

#include <vector>

#include "qor/arrayos.h"
#include "storesweep.h"

namespace sharetally {

enum {
    ST_EXIT_OK = 0,
    ST_EXIT_ERROR = 1,   // command line, selection, validity, launch, a failed volume or run
    ST_EXIT_PTBL = 4,    // a page-table request through the kernel failed
    ST_EXIT_POOL = 25,   // the worker pool could not be created
    ST_EXIT_SYSMGR = 32, // attaching to or calling the system manager failed
};

#define ST_POOL_SZ 64
#define ST_MAX_SCANS 4      // volumes walked at the same time
#define ST_MAX_VVS 65535    // names on one command line
#define ST_MAX_MASTER 7     // scan tokens: one per node 0 to 7
#define ST_RUN_PAGES 64     // pages of one run: 1 MiB
#define ST_PAGE_BLOCKS 32   // a 16 KiB page in 512-byte blocks
#define ST_STATS_SECS 300   // the statistics updater's longest sleep
#define ST_PAUSE_SECS 60    // a step of the pause file's wait
#define ST_REQ_MAX 131007   // the largest CRC request
#define ST_REQ_HEAD 600     // its fixed part
#define ST_RUN_HEAD 28      // a run's fixed part; 4 bytes a CRC follow
#define ST_BMAP_BYTES 0x20000000ull

// ---------------------------------------------------------------------------------------------
// Process state (sharetally.cpp)

extern bool sysmgr_mode;
extern uint32_t taskid;
extern std::vector<const char *> vvlist; // the names, each once, in the order given
extern unsigned vvlstcnt;                // names, then volume records
extern vvol_t *vvs;
extern int vvcnt; // records received (at most ST_MAX_VVS)
extern u_hash_t *vid_hash;
extern cstate_t cstate; // read once at start
extern qor_thdpool_t *global_thdpool;
extern int global_thdpool_sz;
extern unsigned max_ddr_scans;

typedef struct scanner_helper {
    qor_mutex_t active_scanner_mtx;
    qor_cv_t active_scanner_cv;
    unsigned active_scans;
    unsigned total_scans;
    unsigned total_scanned;
    unsigned scan_token[MAX_NODES];
    struct dispatch_obj *vvlist_head;
} scanner_helper_t;
extern scanner_helper_t s_helper;

enum scan_state {
    SCAN_OBJ_NOT_STARTED = 0,
    SCAN_OBJ_STARTED = 1,
    SCAN_OBJ_PERIODIC_FLUSH = 2, // the request is full: the flusher sends it now
    SCAN_OBJ_DONE = 3,           // the walk is over
    SCAN_OBJ_FLUSH_DONE = 4,     // the last flush is over
    SCAN_OBJ_ABORT = 5,
};

// A run of consecutive private data pages. Pages come in increasing order, so only the last run
// of a list can grow; each has room for its 64 CRCs from the start.
typedef struct vv_run {
    uint64_t tte_offset; // block of the first page
    uint32_t tte_cmpcnt; // pages, 1 to 64
    uint32_t tte_crc[ST_RUN_PAGES];
} vv_run_t;

typedef struct dispatch_obj {
    vvol_t *vv;
    qor_mutex_t scan_obj_mtx;
    qor_cv_t scan_obj_cv; // every state change; walk, flusher and updater wait on it
    unsigned scan_status;
    bool last_stats_requested;
    std::vector<vv_run_t> vvdt_list;
    unsigned vvdt_count;
    size_t vvdt_bytes; // the runs' size in a request, kept as they grow

    uint64_t vvdt_crc_counted;
    // Entries the estimate leaves out: zero pages (no space), shared-page references and other
    // level-3 entries (never sent for a CRC).
    uint64_t vvdt_zero_pages, vvdt_sttes, vvdt_others;
    uint64_t vvdt_ptbl_reqs, vvdt_calc_reqs; // requests sent for this volume
    bool flusher_over;  // the flusher's last round returned
    bool stats_over;    // the updater's last round was sent (or it gave up)
    bool failure_sent;  // RETURN_DEDUP_DR_VV_ERR went out
    bool vvdone_sent;
    struct dispatch_obj *next;
} dispatch_obj_t;

extern dispatch_obj_t *dispatch_head;
extern qor_mutex_t dispatch_mtx;

// The whole process: returns the exit status (failures of a running scan end it from any thread).
int sharetally_main(int argc, char **argv);
void setup_run_mode(bool developer);
void init_globals();
int init_cluster_state();

// ---------------------------------------------------------------------------------------------
// Command line (sharetally_args.cpp)

int initargs(int argc, char **argv);
// The message and a newline, then the help text; ends the process with status 1.
void help(const char *fmt, ...) QOR_PRINTF(1, 2) QOR_NORETURN;
extern const char kHelpText[];

// ---------------------------------------------------------------------------------------------
// Selection and validity (sharetally_select.cpp)

int get_vv_info();
int check_vv_validity();

// ---------------------------------------------------------------------------------------------
// Scan control, statistics, notifications and failures (sharetally_scan.cpp)

int scan_manager();
void get_scan_token(dispatch_obj_t *o);
void return_scan_token(dispatch_obj_t *o);
bool all_scans_done();
void scan_vvs_wait_done();
void finish_update_vv_stats();
void update_stats_th(void *arg);
int talktosysmgr(unsigned op, const vvol_t *vv);
// Marks the volume failed and tells the system manager, once; the caller does not hold its mutex.
void fail_vv_scan(dispatch_obj_t *o);
// Every unfinished volume failed, then the run; prints the cause ("error: %s", recorded first
// when `why` is given) and ends the process with `status` (1, or 4 for a refused page table).
void fail_scan_task_and_exit(int status = ST_EXIT_ERROR, const char *why = nullptr) QOR_NORETURN;
// Main's end of a run whose threads were started: waits for a failure under way, which ends the
// process itself; from then on a failure of another thread waits for main's end.
void claim_run_end();
void *cluster_monitor_th(void *arg);
void *vv_states_monitor_th(void *arg);

// ---------------------------------------------------------------------------------------------
// Walk, runs, flusher and the CRC bitmap (sharetally_walk.cpp)

extern uint8_t *dds_bitmap;
extern qor_mutex_t dds_bitmap_mtx;
extern uint32_t dds_bm_uniq_crc_cnt;
void init_dds_bmap();
uint32_t uniq_crc_count();
void mark_crc_inuse(uint32_t crc);

dispatch_obj_t *create_dispatch_obj(vvol_t *vv);
void scan_vv_th(void *arg);
void scan_whole_vv(dispatch_obj_t *o);
void walk_ptbl(dispatch_obj_t *o, int lvl, uint64_t dbase, uint64_t vsize);
// Records one data page: 0, or 1 when it cannot (abort); the page is then left out.
int mark_offset(dispatch_obj_t *o, uint64_t offset);
size_t scan_tte_get_vvdt_sz(const vv_run_t *r);
size_t scan_tte_get_ioctlsz(const dispatch_obj_t *o);
void scan_tte_flusher_th(void *arg);

} // namespace sharetally
