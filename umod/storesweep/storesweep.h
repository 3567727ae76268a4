// storesweep: the dedup store garbage collector.
//
// This header is the face every file of the tool shares: the process globals, the run record,
// the first-error record, logging, the assertion convention, the exit statuses and the
// interfaces of each part. Paths and long sleeps live in storesweep_env.h, the management-call
// server with its tunables and the error injections in storesweep_mcall.h.
//
// A client run, as main goes through it:
//
//   injection points -> initargs -> management-call server thread ("SWEEPR<node>") -> attach to
//   sysmgr -> open the array device -> init_all (cluster state, pool, node table, reclaim
//   queues) -> "-w" wait -> cluster monitor -> execute_client -> scan_this_dds -> "error: ..."
//
// scan_this_dds: store lookup (check only) -> "GC: Start run" event -> cluster snapshot ->
// tracking started on every online node -> pending requests drained -> DDS scan -> DDC list
// kept -> DDC scan -> (dry run) statistics, or (real run, cluster unchanged) reclaim and
// statistics -> tracking stopped where it was started -> "GC: End run" event.
//
// Objects of storesweep_core that sharetally may link on their own: storesweep_record.o
// (log_info, exit_code, record_error; it reads the program's `loglevel`), storesweep_listing.o
// (the two listing calls, id filters, the volume-id hash), storesweep_fetch.o (get_ptbl,
// merge_ptbl) and storesweep_tte.o (entry helpers). Each depends only on the platform and on
// storesweep_record.o.
#pragma once

#include <stdint.h>

#include "qor/arrayos.h"

// Exit statuses of the process (the failing call's own status where none of these applies).
enum {
    SS_EXIT_OK = 0,
    SS_EXIT_ERROR = 1,   // refused command line, thread start, error line recorded, run given up
    SS_EXIT_PTBL = 4,    // a DDC page-table request failed; a store lookup with neither name nor id
    SS_EXIT_NOVOLS = 7,  // the listing returned nothing (the lookup then answers 1)
    SS_EXIT_POOL = 25,   // thread pool creation or dispatch failed
    SS_EXIT_SYSMGR = 32, // attaching to sysmgr, a listing or the statistics report failed
};

// initargs: "-b" with a dry run, a name or "-p".
#define SS_ARGS_SERVER_CONFLICT 8

#define SS_NAME_LEN 32      // a volume name with its terminating zero
#define SS_MAX_SEGS 64      // the DDS segment table
#define SS_DEF_SEGS 8
#define SS_LID_BUCKETS 256  // the run's LD owner cache
#define SS_VID_BUCKETS 4096 // the run's volume-id hash

// ---------------------------------------------------------------------------------------------
// First error, logging, assertions (storesweep_record.cpp)

// The process's exit status so far; the first failure of a step sets it.
extern int exit_code;
// Log level of log_info (a tunable, storesweep_mcall.h).
extern int32_t loglevel;

// Writes through the platform's print routine when level is at most loglevel. Levels in use:
// 0, 3, 5, 7, 9.
void log_info(int level, const char *fmt, ...) QOR_PRINTF(2, 3);
// Keeps the first error of the process in error_function and error_string (qor/console.h);
// later ones are dropped. Safe from any thread.
void record_error(const char *function, const char *fmt, ...) QOR_PRINTF(2, 3);
#define SS_ERROR(...) record_error(__func__, __VA_ARGS__)
int error_recorded(void);
// An array event line "GC: ..." (evt_comp_printf with 6, 128, 4, 0, 0, 0, 0).
void ss_event(const char *fmt, ...) QOR_PRINTF(1, 2);

// "Assertion failed: <condition>", then a panic with "Assertion point: file: <file>, line:
// <line>". For the tool's own invariants: what the kernel or sysmgr answers is checked, never
// asserted.
#define SS_ASSERT(cond)                                                                             \
    do {                                                                                            \
        if (!(cond))                                                                                \
            storesweep_assert_fail(#cond, __FILE__, __LINE__);                                      \
    } while (0)
void storesweep_assert_fail(const char *cond, const char *file, int line) QOR_NORETURN;

// qor_alloc that never returns null: a tool without memory panics rather than run on.
void *ss_alloc(size_t size);
void *ss_realloc(void *ptr, size_t size);
// ioctl_alloc and mcall_alloc the same way.
void *ss_ioctl_alloc(uint32_t cmd, size_t size);
mcall_t *ss_mcall_alloc(uint32_t opcode, size_t size);
template <typename T> T *ss_request(uint32_t cmd)
{
    return static_cast<T *>(ss_ioctl_alloc(cmd, sizeof(T)));
}

// ---------------------------------------------------------------------------------------------
// Entry helpers (storesweep_tte.cpp)

#define SS_PTBL_ENTRIES 2048
#define SS_L1_COVER_SHIFT 27 // blocks one level-1 entry covers: 64 GiB
#define SS_L2_COVER_SHIFT 16 // one level-2 entry: 32 MiB
#define SS_L3_COVER_SHIFT 5  // one level-3 entry: one 16 KiB page

// "INV", "DTTE", "MPG", "DPTP", "DCOW", "STTE", "BAD", else "UNKNOWN".
const char *tte_type2str(unsigned type);
// The entry's page as a bitmap index (32 bits of the page number).
static inline uint32_t tte2pg(const vtte_t *e)
{
    return (uint32_t)vtte_page(e);
}
// The entry's disk address in 512-byte blocks.
static inline uint64_t tte2dblk(const vtte_t *e)
{
    return vtte_page(e) << 5;
}
// Level 3: "Type: %s Flags: 0x%x Bid: %d Block: 0x%llx\n".
void dump_tte(const vtte_t *e);

// ---------------------------------------------------------------------------------------------
// Run record (storesweep.cpp)

// Counters of one DDC volume, hung on its record's v_next; the store's own in dvi_dds_stats.
typedef struct per_vv_stats_s {
    uint32_t pvs_dttes;       // private data entries (locked increments: DDS segments share it)
    uint32_t pvs_zttes;       // zero page entries
    uint32_t pvs_sttes;       // shared-page references
    uint32_t pvs_dcows;       // VT_DCOW entries
    uint32_t pvs_unique_crcs; // distinct shared pages referenced (serial mode)
} per_vv_stats_t;

typedef struct dds_seg_s {
    uint64_t dds_soff; // first block
    uint64_t dds_eoff; // end block, exclusive
} dds_seg_t;

// Name and id flags of dvi_flags.
#define DVI_NAME_KNOWN 1u
#define DVI_ID_KNOWN 2u

typedef struct dds_vv_inst {
    char *dvi_dds_name;     // SS_NAME_LEN bytes
    uint32_t dvi_dds_vvid;  // NODSK until known
    uint32_t dvi_flags;     // DVI_NAME_KNOWN | DVI_ID_KNOWN
    vvol_t *dvi_dds_vv;     // the store's record, null until fetched
    int dvi_dryrun;
    // The DDC list: count, records, capacity.
    int dvi_all_vvcnt;
    vvol_t *dvi_all_vvs;
    int dvi_all_vv_arrsz;
    // The process's bitmaps as this run uses them; the DDS bitmap's bytes change with atomic
    // operations (in place of 32 striped mutexes: one operation a bit, no lock).
    uint8_t *dvi_dds_crc_bmap;
    uint8_t *dvi_ddc_crc_bmap; // only while a serial DDC phase runs
    atomic_t dvi_num_crc_bits;
    u_hash_t *dvi_vid_hash; // volume id -> DDC record
    u_hash_t *dvi_lid_hash; // LD owner cache
    int dvi_run_status;     // TE_PASS or TE_FAIL
    dds_seg_t dvi_dds_segs[SS_MAX_SEGS];
    uint8_t *dvi_seqid_owners; // zone ownership bytes
    int dvi_seqid_owners_cnt;
    int dvi_seqid_owners_sz;
    int64_t dvi_start_time;
    int dvi_ddc_scan_secs, dvi_dds_scan_secs, dvi_reclaim_secs;
    uint64_t dvi_blks_freed; // under stats_mtx
    per_vv_stats_t dvi_dds_stats;
    atomic_t dvi_dds_crcs_found, dvi_ddc_crcs_found, dvi_unused_crcs;
    atomic_t dvi_dds_l1s, dvi_dds_l2s, dvi_dds_l3s, dvi_ddc_l1s, dvi_ddc_l2s, dvi_ddc_l3s;
    // Set to 1 by any part that gives the run up; every walk stops at its next entry. Read and
    // written by every thread of the run: through ss_abandon and ss_abandoned.
    int dvi_abandon_run;
    // A page-table request through the kernel failed: the client's exit status is then 4.
    atomic_t dvi_ptbl_failed;
    // Store entries neither followed nor marked, by type (dvi_dds_stats counts the zero entries
    // and VT_DCOW entries too).
    atomic_t dvi_dds_skipped[8];
    // Nodes where this run's tracking start succeeded: the only ones a stop goes to.
    uint16_t dvi_tracked_nodes;
    // The tunables the run follows, read once at its start: a change made during the run takes
    // effect at the next, so that no phase or report mixes the two settings.
    int dvi_serial_ddc_scan;
    int dvi_enable_log_len_check;
    int32_t dvi_gc_log_threshold_gb;
    // Candidates of the reclaim whose zone the ownership table does not hold: never sent, the
    // run fails. A reclaim request that failed on its node fails the run too.
    atomic_t dvi_unrouted;
    atomic_t dvi_reclaim_failed;
} dds_vv_inst_t;

// The abandon flag and the run status, safe from any thread.
static inline void ss_abandon(dds_vv_inst_t *d)
{
    __atomic_store_n(&d->dvi_abandon_run, 1, __ATOMIC_SEQ_CST);
}
static inline int ss_abandoned(const dds_vv_inst_t *d)
{
    return __atomic_load_n(&d->dvi_abandon_run, __ATOMIC_SEQ_CST);
}
static inline void ss_set_run_status(dds_vv_inst_t *d, int status)
{
    __atomic_store_n(&d->dvi_run_status, status, __ATOMIC_SEQ_CST);
}
static inline int ss_run_status(const dds_vv_inst_t *d)
{
    return __atomic_load_n(&d->dvi_run_status, __ATOMIC_SEQ_CST);
}

extern dds_vv_inst_t *cur_dds;
extern qor_mutex_t cur_dds_mtx; // guards cur_dds against the cluster monitor
extern qor_mutex_t stats_mtx;   // guards dvi_blks_freed

// Creates the run record: flags DVI_NAME_KNOWN takes the name (id NODSK), DVI_ID_KNOWN the id.
void init_cur_dds(const char *name, uint32_t id, uint32_t flags, int dryrun);
// Detaches cur_dds under cur_dds_mtx and releases it with its lists and tables.
void free_dds_info(void);

// ---------------------------------------------------------------------------------------------
// Process and run (storesweep.cpp, storesweep_args.cpp, storesweep_kctl.cpp)

extern uint8_t my_node, master_node;
extern cstate_t cstate; // the snapshot of the current run
extern int server_mode, display_log_len_mode;
extern int waitsecs;
extern int wantcore;
extern int max_dds_segs;

// The whole process: returns the exit status.
int storesweep_main(int argc, char **argv);
// 0 when the run may go on, SS_ARGS_SERVER_CONFLICT for "-b" with a client option; a refused
// line ends the process inside help.
int initargs(int argc, char **argv);
// The message (printf-style, may be null) and a newline, then the help text; ends the process:
// status 1 with a message, 0 without.
void help(const char *fmt, ...) QOR_PRINTF(1, 2) QOR_NORETURN;
extern const char *const storesweep_help_text[];
void log_version(void);
void log_dryrun(void);

// Starts a detached thread named `name`; failure ends the process with status 1.
void crthread_detached(void *(*routine)(void *), void *arg, const char *name);
// Names the calling thread (cut to the 15 characters the kernel keeps).
void ss_set_thread_name(const char *name);
void execute_client(void);
// One run on the store named by cur_dds: 0, the failing step's status, or 1 when the reclaim of
// a real run was given up.
int scan_this_dds(void);

// Kernel controls bracketing a run.
int mark_vv_state(uint32_t store_id, int active);
int drain_ddc_reqs(void);
void defer_ss_deletions(int set);
int is_log_proc_clogged(uint16_t online, uint32_t store_id);
int display_log_len(void);

// Cluster state: 0, or the platform's status.
int init_cluster_state(void);
int get_cluster_state(cstate_t *state, uint8_t *master);
// The run's snapshot cstate (and master_node) taken anew, written under cur_dds_mtx so that the
// cluster monitor reads it whole: 0, or the platform's status (the snapshot then stays).
int take_cluster_snapshot(void);
// 1 when the online mask and every snapshot-online node's incarnation are unchanged.
int is_cluster_unchanged(void);
int cluster_unchanged_since(const cstate_t *snap);

// ---------------------------------------------------------------------------------------------
// Volume records from the system manager (storesweep_listing.cpp, storesweep_vvinfo.cpp)

typedef struct vid_hash_node_s {
    u_hash_link_t vhn_link;
    uint32_t vhn_vid;
    vvol_t *vhn_vv;
} vid_hash_node_t;

// The listings. bulk is 1 for storesweep's calls (showvv_bulkvv); sharetally's leave it 0.
int send_show_mcall_sliced_bulk(uint32_t *cursor, uint32_t *count, uint32_t filter_op, uint32_t filter_field,
                                const char *filter, uint32_t sliced_field, void **data, int bulk);
int send_show_mcall_bulk(uint32_t *cursor, uint32_t filter_op, uint32_t filter_field, const char *filter,
                         vvol_t **vvs, int *capacity, int *count, int bulk);
int send_show_mcall_sliced(uint32_t *cursor, uint32_t *count, uint32_t filter_op, uint32_t filter_field,
                           const char *filter, uint32_t sliced_field, void **data);
int send_show_mcall(uint32_t *cursor, uint32_t filter_op, uint32_t filter_field, const char *filter, vvol_t **vvs,
                    int *capacity, int *count);
// "7|12|40" from the ids (a new buffer, released with qor_free).
char *build_id_filter(const uint32_t *ids, uint32_t count);

int get_vv_info(int check_only);
int get_ddc_vvs(uint32_t store_id, vvol_t **vvs, int *capacity, int *count);
int get_dds_vvs(vvol_t **vvs, int *count, int *capacity);
int all_vvs_normal(const vvol_t *store, const vvol_t *ddcs, int count);

u_hash_t *build_vv_hash(vvol_t *vvs, int count);
vvol_t *find_vv(uint32_t id, u_hash_t *hash);
int get_vvind(const vvol_t *vv);
void vid_del_hash_entry(void *node);
void free_prev_vv_structs(void);
// The same for a record already detached from cur_dds.
void release_ddc_list(dds_vv_inst_t *d);
void alloc_vv_structs(vvol_t *vvs, int count);
void init_ddc_vvs(vvol_t *vvs, int count);
void dump_vv_info(void);
static inline per_vv_stats_t *vv_stats(const vvol_t *vv)
{
    return (per_vv_stats_t *)vv->v_next;
}

// ---------------------------------------------------------------------------------------------
// Page tables and bitmaps (storesweep_ptbl.cpp)

#define SS_BMAP_BYTES 0x20000000ull // 2^32 bits
#define SS_PTBL_BYTES (SS_PTBL_ENTRIES * sizeof(vtte_t))
#define SS_L2_PTBL_SZ 0x8000000 // blocks one level-2 table covers
#define SS_L3_PTBL_SZ 0x10000   // one level-3 table

// The two bitmaps of the process, allocated once (alloc_crc_bmaps) and cleared per use.
extern uint8_t *dds_crc_bmap, *ddc_crc_bmap;
void alloc_crc_bmaps(void);
// The run's bitmap locks, and the DDS bitmap cleared for the run.
void init_crc_bmap(void);
// Clears a bitmap without touching the pages nobody wrote.
void clear_crc_bmap(uint8_t *bmap);
static inline int crc_bit(const uint8_t *bmap, uint32_t pg)
{
    return (bmap[pg >> 3] >> (pg & 7)) & 1;
}
// Set and clear the bits of mask in one byte of a bitmap: how many changed.
int set_crc_bits(uint8_t *bmap, uint32_t byte, uint8_t mask);
int clear_crc_bits(uint8_t *bmap, uint32_t byte, uint8_t mask);
// Set and clear a page's bit in the DDS bitmap: 1 when the bit changed. The callers count the
// pages met (dvi_dds_crcs_found, dvi_ddc_crcs_found) and the bits changed (dvi_num_crc_bits).
int mark_sdpg_inuse(uint32_t pg);
int unmark_sdpg_inuse(uint32_t pg);
// Debug listing of the set bits at log level 9 and above.
void dump_crcs(void);

// A DDC page table through the kernel (storesweep_fetch.cpp): levels 1 and 2 merged over the
// online nodes of `cs` (the lowest node's entry wins), level 3 from the table's owner. Null with
// 0 when dbase is not below vsize; a refused request's status with null (the caller decides what
// the run does then); the table (2048 entries) is released with qor_free.
int get_ptbl(const vvol_t *vv, int lvl, uint64_t dbase, vtte_t **tbl, uint64_t vsize, const cstate_t *cs);
void merge_ptbl(vtte_t *dst, const vtte_t *src);
// Walks one DDC table and everything below it, counting level-3 entries on the volume and
// clearing the store pages they reference; a refused table request gives the run up (TE_FAIL,
// abandoned, dvi_ptbl_failed) and returns its status.
int walk_ptbl(int ind, vvol_t *vv, int lvl, uint64_t dbase, uint64_t vsize);
void update_pervv_stats(int ind, vvol_t *vv, const vtte_t *e, uint32_t pg);

// What the store walks (the scan here, the reclaim after it) do with an entry of the store's own
// tables: one rule for both, so that the reclaim frees only what the scan could mark.
enum ss_dds_entry {
    SS_DDS_EMPTY,  // VT_INV
    SS_DDS_FOLLOW, // levels 1-2: a VT_DPTP entry of the admin space (space id 0), a disk address
    SS_DDS_MARK,   // level 3: a VT_DTTE entry that is not a zero entry, a store page
    SS_DDS_OTHER,  // anything else: counted by type, neither followed nor marked
};
static inline int dds_entry_kind(const vtte_t *e, int lvl)
{
    if (e->vt_type == VT_INV)
        return SS_DDS_EMPTY;
    if (lvl < 3)
        return e->vt_type == VT_DPTP && e->vt_adm_bid == 0 ? SS_DDS_FOLLOW : SS_DDS_OTHER;
    return e->vt_type == VT_DTTE && !vtte_is_zero(e) ? SS_DDS_MARK : SS_DDS_OTHER;
}
// Counts an SS_DDS_OTHER entry (zero and VT_DCOW entries on dvi_dds_stats as well).
void count_dds_other(const vtte_t *e);

// The store's admin space device: fd or -1.
int open_dds_vvsa(void);
// Reads len bytes at block blk: 0, or 1 on a failed or short read.
int admvvio(int fd, uint64_t blk, void *buf, size_t len);
// The table an entry of the store names (a new buffer, qor_free); null gives the run up.
vtte_t *get_dds_ptbl(int fd, const vtte_t *e);
// The same into a table of the caller's: 0, or 1 having given the run up.
int read_dds_ptbl(int fd, const vtte_t *e, vtte_t *tbl);

// ---------------------------------------------------------------------------------------------
// Scans (storesweep_scan.cpp)

extern qor_thdpool_t *global_thdpool;
extern int global_thdpool_sz;
// Creates the 8-worker pool; failure ends the process with status 25.
void init_thread_pool(void);
void destroy_thread_pool(void);
// Segments on level-2 entries (multiples of 0x10000 blocks), the last ending at the store's
// size: together they cover the store once.
void dds_segment(void);
// The level-2 entries of level-1 index l1 inside segment seg: first and last index, or -1 when
// none.
void dds_seg_l2_range(const dds_seg_t *seg, uint32_t l1, int *first, int *last);
void launch_dds_scans(void);

// One walk of a segment of the store's own tables, shared by the scan and the reclaim so that
// both visit the same tables and entries: levels 1 and 2 follow only SS_DDS_FOLLOW entries within
// the segment's bounds, and each level-3 table goes to dw_l3.
typedef struct dds_walk_s {
    const char *dw_name; // the log lines' prefix: "dds_scan" or "dds_reclaim"
    int dw_scan;         // the scan counts the tables it reads and the entries it passes over
    // One level-3 table whose first entry covers block base: 0, else the walk stops.
    int (*dw_l3)(struct dds_walk_s *w, const vtte_t *tbl, uint64_t base);
    // Null, or 0 once the walk has nothing left to do.
    int (*dw_more)(void);
    void *dw_arg;
} dds_walk_t;
// 0, 1 after a failed read or level-3 step, -1 when the device does not open (nothing walked).
int dds_walk_segment(const dds_seg_t *seg, dds_walk_t *w);
void launch_ddc_scans(void);
// A run that is serial: a dry run or serial_ddc_scan 1.
int ss_serial_run(void);
int update_vv_config(int *changed);
void wait_scans_done(void);

// ---------------------------------------------------------------------------------------------
// Reclaim (storesweep_reclaim.cpp)

typedef struct lid_hash_node_s {
    u_hash_link_t lhn_link;
    uint32_t lhn_lid;
    uint8_t lhn_owner;
    uint8_t lhn_backup;
} lid_hash_node_t;

#define SS_RCL_BLK_ADDRS 1024 // addresses of one reclaim block
#define SS_RCL_Q_MAX 256      // blocks a node's queue holds before producers wait
#define SS_ZONE_SHIFT 13      // store pages of one ownership zone (2^18 blocks)
#define SS_NO_OWNER 0xFF

// Store addresses (512-byte blocks) of one node, 1024 at most.
typedef struct rcl_blk_s {
    struct rcl_blk_s *rcl_blk_nxt;
    int32_t rcl_blk_cnt;
    uint64_t rcl_blk_va[SS_RCL_BLK_ADDRS];
} rcl_blk_t;

enum { rcl_q_idle = 1, rcl_q_active = 2 };

// One node's queue between the producers and its sender thread; the condition serves producers
// waiting for room, the sender waiting for work and the phase waiting for idle.
typedef struct rcl_q_s {
    qor_mutex_t rcl_q_mtx;
    qor_cv_t rcl_q_cv;
    rcl_blk_t *rcl_q_head, *rcl_q_tail;
    int rcl_q_state;
    int rcl_q_cnt;
    int rcl_q_waits;
    int rcl_q_max_cnt;
} rcl_q_t;

extern rcl_q_t rcl_qs[MAX_NODES];
extern uint32_t num_reclaim_ioctls[MAX_NODES];
extern uint32_t ioctl_densities[MAX_NODES][16];
unsigned lid_hash_on_id_func(const void *node, unsigned nbuckets);
int lid_hash_on_id_comp(const void *a, const void *b);
void lid_del_hash_entry(void *node);
// Step 1 of a run: the per-node request counts and the request-size histogram (and the queues'
// wait figures).
void reset_reclaim_counters(void);
// Once per process: the queues, then their 8 sender threads.
void init_rcl_qs(void);
void launch_rcl_threads(void);

// The zone ownership table of the store's snapshot data space: 0, or 1 when it could not be read
// whole (the call failed, the reply is short, an LD's owner is unknown or names no node), and
// the reclaim must then send nothing: only the zone's owner tracked the references that came
// during the run.
int get_dds_sd_map(void);
// An LD's owner and backup, through the run's cache: 0, or the failing call's status (1 for a
// reply without exactly one record or an owner that names no node).
int get_ld_ownership(uint32_t ldid, uint8_t *owner, uint8_t *backup);
// The ownership byte of a store page: its zone's, or SS_NO_OWNER beyond the table.
uint8_t page_ownership(uint32_t pg);
// The node a candidate of that ownership byte goes to, given the snapshot's online mask: the
// owner, else the backup, else the own node.
int rcl_route(uint8_t ownership, uint16_t online, int own);

// The reclaim phase of a real run.
void dds_reclaim_launch(void);
// Appends a candidate to its destination's block in blks (one per node), queueing a full one.
void add_reclaim_list(rcl_blk_t **blks, uint8_t ownership, uint64_t addr);
rcl_blk_t *new_rcl_blk(void);
// Queues a block for its node; waits while the queue holds SS_RCL_Q_MAX blocks.
void add_rcl_q(rcl_q_t *q, rcl_blk_t *blk);
void free_rcl_blks(rcl_blk_t *list);
// One node's batch: requests of at most 16384 addresses; the last status.
int node_send_recl_ioctls(int nid, rcl_blk_t *list, int count);
// Until every node's queue is empty and its sender idle.
void wait_node_ioctls_done(void);

// ---------------------------------------------------------------------------------------------
// Server mode and cluster monitor (storesweep_server.cpp)
//
// One process a node. The master's loop picks the store that waited longest, chooses a node and
// posts the request in that node's kernel mailbox; the node's request processor runs the
// collection and posts its reply, which the master's reply monitor for that node reads. The node
// table says which node collects what; one mutex guards it and no kernel request is made while it
// is held.

#define SS_NO_NETWORK_NODE 253
extern uint8_t network_node;
extern int master_node_failover;
extern int req_processor_active;
extern int next_nid;

typedef struct dds_node_info_s {
    uint32_t dni_dds_mid;     // the store the node collects, NODSK when idle
    int dni_dryrun;           // the request's dry-run flag
    int dni_reply_monitoring; // 1 once a reply monitor runs for the node
} dds_node_info_t;

void init_ninfo(void);
// A copy of node n's entry, taken under the table's mutex.
dds_node_info_t ninfo_entry(int n);
void get_network_node(void);
void launch_cluster_monitor(void);
// Busy entries of nodes outside `online` become idle ("Clearing run on deadnode %d").
void clear_dead_node_runs(uint16_t online);
// Server mode; does not return.
void execute_server(void) QOR_NORETURN;

// The slave.
void do_slave_work(void);
void launch_slave_worker_thread(void);
int slave_do_work(uint32_t mid, int dryrun);
void reply_to_master(uint32_t mid, int dryrun, int status);

// The master.
void do_master_work(void) QOR_NORETURN;
void do_master_restart_work(void);
void wait_my_ongoing_scan(void);
// One cycle of the master's loop: the sleep of dds_gc_req_gap (at least 1 s), then a store
// issued when collection is not disabled and the system manager is up.
void master_cycle(void);
int get_kvar_disable_dedup_gc(void);
int is_sysmgr_up(void);
// The eligible store that waited longest (a copy, qor_free), with the run's dry-run flag; null
// when none.
vvol_t *get_next_dds_vv(int *dryrun);
int ok_to_gc(uint16_t online, const vvol_t *vv);
int already_under_gc(uint16_t online, const vvol_t *vv);
int at_active_reqs_limit(uint16_t online);
void issue_dds_scan_req(const vvol_t *vv, int dryrun);
// Posts a request (NODSK: an empty one) to the node: 0, or the post's status (the node is then
// idle again).
int issue_scan_on_node(int node, uint32_t mid, int dryrun, int force);
void issue_scan_on_my_node(uint32_t mid, int dryrun);
void launch_reply_monitoring(int node);
void process_reply(int node, const vv_next_dds_rep_t *rep);

// ---------------------------------------------------------------------------------------------
// Statistics and reports (storesweep_stats.cpp)

// A size for humans ("%lld KB", "MB", "GB", "TB") of n blocks, or of n bytes when in_blocks is 0;
// the text lives in the calling thread's buffer until its next call.
const char *readable_str(uint64_t n, int in_blocks);
void update_toc_stats(void);
void dump_summary_stats(void);
// The table (events 0, with the written and stored sums) or the per-volume events (events 1).
void print_pervv_stats(int events, long long *written, long long *stored);
void print_free_stats(int total_secs);
