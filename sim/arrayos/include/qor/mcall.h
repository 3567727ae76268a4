/*
 * Management calls to the system manager (and to the named servers of the tools). Every call
 * begins with the 1148-byte header mcall_t; the body follows from byte 1148. mc_status carries
 * the call's status and mc_ertxt the reason of a failure. Bodies whose fields fall at odd
 * offsets are packed, as the system manager lays them out; fields a tool does not name are
 * left as the call was allocated.
 *
 * Calling. mcall_alloc(opcode, size) makes a zeroed record with mc_opcode and mc_size set;
 * qormcall and qorcall send it and replace it with the reply (which may be larger: the record is
 * reallocated), returning mc_status; qorcall_rty_mgmtipc_qfull(call, retries, secs) sends again,
 * at most `retries` times `secs` seconds apart (divided by QOR_INTERVALS), while the answer is
 * TE_QFULL. A thread attaches to the system manager at its first call, or before with
 * qoropen_sys_retry(tries, secs, quiet): `tries` attempts `secs` seconds apart, 0 when attached,
 * -1 when every try failed (quiet: no try is reported, even under arrayos_sim_report_calls).
 * check_user_domain answers 1 when the calling thread is attached, else 0. A call that cannot
 * reach the system manager fails with TE_IOERR. mgmtipc_call sends a call to the named server of
 * a tool.
 *
 * What the system manager answers (the tools rely on the fields they name):
 * - MCVV_SHOW_DIRECT: the volumes the filter selects, in the system manager's order (each family
 *   together, its base first), in chunks of at most min(showvv_chunking_count, the system
 *   manager's chunk size) records that keep a family whole (a family larger than a chunk comes
 *   alone); showvv_cursor_id 0 starts, the reply names the next cursor, 0 after the last chunk.
 * - MCVV_SHOW_SLICED_DIRECT: the slicing field of every selected volume in one reply, 4 bytes a
 *   volume (MCS_VV_ID, MCS_VV_BSID: the id; MCS_VV_STARTED: the first byte 1 when started).
 * - Filters: MCS_FILTER_DISABLED, or MCS_FILTER_EQ on MCS_VV_ID, MCS_VV_NAME, MCS_VV_BSID (the
 *   family's base), MCS_VV_DDGRP (the volumes of a store's dedup group: the store's clients and
 *   their snapshots, not the store) or MCS_VV_TPTYPE ("share": the dedup stores), over the
 *   values of the filter text joined by "|" (a "|" may end it); showvv_filter_size must be the
 *   text's length with its terminating zero. Anything else fails TE_INVAL.
 * - MCVV_SHOWMP: the named volume's record and its family's regions (SA, SD, SD2, user; a
 *   reclaimed region has vlm_next VLM_HOLE); TE_NOENT for an unknown name.
 * - MCLD_SHOW_ID, MCLD_SHOW_ID_DIRECT: the LD's record, count 1, or count 0 for an unknown LD.
 * - MCVV_MAPAUDIT_NOTIFY: recorded (ops 1 to 11); a start request is answered with is_valid 1; a
 *   dedup store's own statistics (RETURN_DEDUP_STATS under the store's name) count a collection:
 *   v_gc_runs grows by one and v_last_ddscant becomes the time.
 * - MC_STARTTASK_APPEND: recorded. MC_STARTUP: startup_mode (MC_STARTUP_MODE_UP unless set
 *   otherwise), pfail_on, err. MCNET_STATUS: one interface on the network node, none when none.
 *
 * Serving (a tool's named server). mcall_start_server(name, nthreads, qdepth, func, arg, init,
 * fini) registers the name and serves its calls until the process ends (it returns only when
 * the name cannot be registered, TE_BUSY while another process holds it, or the system manager
 * is gone, TE_IOERR). Calls run on the calling thread (nthreads 1) or on nthreads threads of the
 * server's own (at most 16); init and fini, when given, are void (*)(void *arg) run once before
 * the first call and after the last. At most qdepth calls wait; more fail TE_QFULL. For each
 * call it runs func(msg, order, &call, arg) with a record of its own that func may replace;
 * func answers with mgmtipc_reply(msg->mm_id, status, 1, call, (mc_size + 63) / 64), which sends
 * mc_size bytes (a length given in 64-byte units is never read past the record's end). A call
 * func leaves unanswered is answered TE_INVAL. mcall_check_inputs answers a call whose opcode
 * lies outside [first, last] or whose mc_size is below the header's itself (status TE_INVAL) and
 * returns non-zero; get_ph gives the header of the call a message carries; mcall_logentry writes
 * the call's start (done 0) or end (done 1, with the status) to the message log; mcall_invlen is
 * non-zero when mc_size is not the given size. init_reply, grow_reply and data build a list reply:
 * init_reply(r, hdr, elem) starts one of elem-byte elements after hdr bytes, the caller fills
 * MCALL_REPLY_ELEM(r, i) for i below r->mr_room (grow_reply doubles the room) and counts them in
 * r->mr_count, and data(0, count, &call, r) replaces the call with the reply: the call's first
 * hdr bytes, the count in the 32 bits before the elements, then count elements.
 */
#ifndef QOR_MCALL_H
#define QOR_MCALL_H

#include "qor/types.h"
#include "qor/inj.h"
#include "qor/mkvar.h"
#include "qor/vvol.h"

#define MC_ERTXT_LEN 512

typedef struct mcall {
    uint32_t mc_opcode;
    uint32_t mc_size;
    uint32_t mc_bufsize;
    uint32_t mc_status;
    char mc_ertxt[MC_ERTXT_LEN];
    uint8_t mc_errinfo[328];
    char mc_callerid[32];
    uint8_t mc_domain_info[260];
} mcall_t;
QOR_SIZE(mcall_t, 1148);
QOR_AT(mcall_t, mc_size, 4);
QOR_AT(mcall_t, mc_bufsize, 8);
QOR_AT(mcall_t, mc_status, 12);
QOR_AT(mcall_t, mc_ertxt, 16);
QOR_AT(mcall_t, mc_errinfo, 528);
QOR_AT(mcall_t, mc_callerid, 856);
QOR_AT(mcall_t, mc_domain_info, 888);

/* Opcodes. */
typedef enum mcops_e {
    MC_STARTUP = 4,
    MCLD_SHOW_ID_DIRECT = 43,
    MCVV_MAPAUDIT_NOTIFY = 71,
    MCVV_SHOW_DIRECT = 72,
    MCVV_SHOW_SLICED_DIRECT = 74,
    MCVV_SHOWMP = 77,
    MC_STARTTASK_APPEND = 404,
    MCNET_STATUS = 547,
    MCLD_SHOW_ID = 598,
    /* storesweep's server "SWEEPR<n>": a block of 9 opcodes per node n from 665 + 9 n */
    MC_SWEEPR0_FIRST = 665, MC_DVA0_GET, MC_DVA0_SET, MC_DVA0_LIST, MC_DVA0_RESET,
    MC_SWEEPR0_GETINJ, MC_SWEEPR0_ADDINJ, MC_SWEEPR0_RSTINJ, MC_SWEEPR0_LAST,
    MC_SWEEPR1_FIRST, MC_DVA1_GET, MC_DVA1_SET, MC_DVA1_LIST, MC_DVA1_RESET,
    MC_SWEEPR1_GETINJ, MC_SWEEPR1_ADDINJ, MC_SWEEPR1_RSTINJ, MC_SWEEPR1_LAST,
    MC_SWEEPR2_FIRST, MC_DVA2_GET, MC_DVA2_SET, MC_DVA2_LIST, MC_DVA2_RESET,
    MC_SWEEPR2_GETINJ, MC_SWEEPR2_ADDINJ, MC_SWEEPR2_RSTINJ, MC_SWEEPR2_LAST,
    MC_SWEEPR3_FIRST, MC_DVA3_GET, MC_DVA3_SET, MC_DVA3_LIST, MC_DVA3_RESET,
    MC_SWEEPR3_GETINJ, MC_SWEEPR3_ADDINJ, MC_SWEEPR3_RSTINJ, MC_SWEEPR3_LAST,
    MC_SWEEPR4_FIRST, MC_DVA4_GET, MC_DVA4_SET, MC_DVA4_LIST, MC_DVA4_RESET,
    MC_SWEEPR4_GETINJ, MC_SWEEPR4_ADDINJ, MC_SWEEPR4_RSTINJ, MC_SWEEPR4_LAST,
    MC_SWEEPR5_FIRST, MC_DVA5_GET, MC_DVA5_SET, MC_DVA5_LIST, MC_DVA5_RESET,
    MC_SWEEPR5_GETINJ, MC_SWEEPR5_ADDINJ, MC_SWEEPR5_RSTINJ, MC_SWEEPR5_LAST,
    MC_SWEEPR6_FIRST, MC_DVA6_GET, MC_DVA6_SET, MC_DVA6_LIST, MC_DVA6_RESET,
    MC_SWEEPR6_GETINJ, MC_SWEEPR6_ADDINJ, MC_SWEEPR6_RSTINJ, MC_SWEEPR6_LAST,
    MC_SWEEPR7_FIRST, MC_DVA7_GET, MC_DVA7_SET, MC_DVA7_LIST, MC_DVA7_RESET,
    MC_SWEEPR7_GETINJ, MC_SWEEPR7_ADDINJ, MC_SWEEPR7_RSTINJ, MC_SWEEPR7_LAST,
} mcops_e_t;
QOR_LAYOUT(MC_DVA3_SET == 694, "the SWEEPR blocks");
QOR_LAYOUT(MC_SWEEPR7_LAST == 736, "the SWEEPR blocks");
#define MC_SWEEPR_BLOCK 9

/* Listing filters and volume fields. */
typedef enum mcs_filter {
    MCS_FILTER_DISABLED = 0,
    MCS_FILTER_EQ = 1,
    MCS_FILTER_NE = 2,
    MCS_FILTER_GT = 3,
    MCS_FILTER_LT = 4,
    MCS_FILTER_GE = 5,
    MCS_FILTER_LE = 6,
    MCS_FILTER_PM = 7,
    MCS_FILTER_PNM = 8,
    MCS_FILTER_UNKNOWN = 9,
} mcs_filter_t;

typedef enum mcs_vv {
    MCS_VV_END = 0,
    MCS_VV_ID = 2,
    MCS_VV_NAME = 3,
    MCS_VV_ROCH = 9,
    MCS_VV_RWCH = 10,
    MCS_VV_STARTED = 26,
    MCS_VV_TPTYPE = 30,
    MCS_VV_BSID = 111, /* the family's base volume */
    MCS_VV_DDGRP = 126, /* the dedup group */
} mcs_vv_t;

#define MCS_MAX_FIELDS 200

/* MCVV_SHOW_DIRECT: volume records; the filter text follows the body, the records (vvol_t)
   follow the filter text in the reply. */
typedef struct QOR_PACKED showvv {
    mcall_t showvv_hdr;
    uint8_t showvv_mapaudit;
    char showvv_name[32];
    uint64_t showvv_wwn;
    uint64_t showvv_wwn_re;
    uint32_t showvv_all;
    uint32_t showvv_hidden;
    uint8_t showvv_bulkvv;
    uint32_t showvv_tree_chunk;
    uint32_t showvv_noadmstat;
    uint32_t showvv_f_field_list[MCS_MAX_FIELDS];
    uint32_t showvv_f_op_list[MCS_MAX_FIELDS];
    uint32_t showvv_chunking_count;
    uint32_t showvv_cursor_id;   /* the reply's next cursor, 0 when done */
    uint32_t showvv_filter_size; /* filter text with its terminating zero */
    uint32_t showvv_count;
    char showvv_vvols[];
} showvv_t;
QOR_SIZE(showvv_t, 2830);
QOR_AT(showvv_t, showvv_mapaudit, 1148);
QOR_AT(showvv_t, showvv_name, 1149);
QOR_AT(showvv_t, showvv_wwn, 1181);
QOR_AT(showvv_t, showvv_wwn_re, 1189);
QOR_AT(showvv_t, showvv_all, 1197);
QOR_AT(showvv_t, showvv_hidden, 1201);
QOR_AT(showvv_t, showvv_bulkvv, 1205);
QOR_AT(showvv_t, showvv_tree_chunk, 1206);
QOR_AT(showvv_t, showvv_noadmstat, 1210);
QOR_AT(showvv_t, showvv_f_field_list, 1214);
QOR_AT(showvv_t, showvv_f_op_list, 2014);
QOR_AT(showvv_t, showvv_chunking_count, 2814);
QOR_AT(showvv_t, showvv_cursor_id, 2818);
QOR_AT(showvv_t, showvv_filter_size, 2822);
QOR_AT(showvv_t, showvv_count, 2826);
QOR_AT(showvv_t, showvv_vvols, 2830);

/* MCVV_SHOW_SLICED_DIRECT: one field (the slicing field) of every selected volume. */
typedef struct showvv_sliced {
    mcall_t showvv_sliced_hdr;
    uint32_t showvv_sliced_all;
    uint32_t showvv_sliced_hidden;
    uint32_t showvv_sliced_bulkvv;
    uint32_t showvv_sliced_fdmap;
    uint32_t showvv_sliced_tree_chunk;
    uint32_t showvv_sliced_s_field_list[MCS_MAX_FIELDS];
    uint32_t showvv_sliced_f_field_list[MCS_MAX_FIELDS];
    uint32_t showvv_sliced_f_op_list[MCS_MAX_FIELDS];
    uint32_t showvv_sliced_chunking_count;
    uint32_t showvv_sliced_cursor_id;
    uint32_t showvv_sliced_filter_size;
    uint32_t showvv_sliced_record_size; /* reply: bytes per value */
    uint32_t showvv_sliced_count;
    char showvv_sliced_data[]; /* the filter text, then the values in the reply */
} showvv_sliced_t;
QOR_SIZE(showvv_sliced_t, 3588);
QOR_AT(showvv_sliced_t, showvv_sliced_all, 1148);
QOR_AT(showvv_sliced_t, showvv_sliced_hidden, 1152);
QOR_AT(showvv_sliced_t, showvv_sliced_bulkvv, 1156);
QOR_AT(showvv_sliced_t, showvv_sliced_fdmap, 1160);
QOR_AT(showvv_sliced_t, showvv_sliced_tree_chunk, 1164);
QOR_AT(showvv_sliced_t, showvv_sliced_s_field_list, 1168);
QOR_AT(showvv_sliced_t, showvv_sliced_f_field_list, 1968);
QOR_AT(showvv_sliced_t, showvv_sliced_f_op_list, 2768);
QOR_AT(showvv_sliced_t, showvv_sliced_chunking_count, 3568);
QOR_AT(showvv_sliced_t, showvv_sliced_cursor_id, 3572);
QOR_AT(showvv_sliced_t, showvv_sliced_filter_size, 3576);
QOR_AT(showvv_sliced_t, showvv_sliced_record_size, 3580);
QOR_AT(showvv_sliced_t, showvv_sliced_count, 3584);
QOR_AT(showvv_sliced_t, showvv_sliced_data, 3588);

/* MCVV_SHOWMP: a volume's record and its regions (vlmap_t), SA, SD, SD2, then user space. */
typedef struct QOR_PACKED showvvmp {
    mcall_t showvvmp_hdr;
    char showvvmp_name[32];
    uint64_t showvvmp_wwn;
    uint64_t showvvmp_wwn_re;
    uint8_t showvvmp_mapaudit;
    vvol_t showvvmp_vvol;
    uint32_t showvvmp_usrcnt;
    uint32_t showvvmp_snpcnt[3];
    uint32_t showvvmp_regmv_usrcnt;
    uint32_t showvvmp_regmv_snpcnt[3];
    uint32_t showvvmp_count;
    uint32_t showvvmp_hidden;
    uint32_t showvvmp_rgcnt;
    vlmap_t showvvmp_vlmaps[];
} showvvmp_t;
QOR_SIZE(showvvmp_t, 7505);
QOR_AT(showvvmp_t, showvvmp_name, 1148);
QOR_AT(showvvmp_t, showvvmp_wwn, 1180);
QOR_AT(showvvmp_t, showvvmp_wwn_re, 1188);
QOR_AT(showvvmp_t, showvvmp_mapaudit, 1196);
QOR_AT(showvvmp_t, showvvmp_vvol, 1197);
QOR_AT(showvvmp_t, showvvmp_usrcnt, 7461);
QOR_AT(showvvmp_t, showvvmp_snpcnt, 7465);
QOR_AT(showvvmp_t, showvvmp_regmv_usrcnt, 7477);
QOR_AT(showvvmp_t, showvvmp_regmv_snpcnt, 7481);
QOR_AT(showvvmp_t, showvvmp_count, 7493);
QOR_AT(showvvmp_t, showvvmp_hidden, 7497);
QOR_AT(showvvmp_t, showvvmp_rgcnt, 7501);
QOR_AT(showvvmp_t, showvvmp_vlmaps, 7505);

/* MCVV_MAPAUDIT_NOTIFY: the tools' reports to the system manager. */
typedef enum mapaudit_op {
    REQUEST_CK_START = 1,
    RETURN_CK_STATUS = 2,
    RETURN_SNAP_SPACE = 3,
    RETURN_SPACE_ERR = 4,
    RETURN_DEFRAG_STATUS = 5,
    RETURN_DEDUP_STATS = 6,
    RETURN_DEDUP_DR_STATS = 7,
    RETURN_DEDUP_DR_VVDONE = 8,
    RETURN_DEDUP_DR_DONE = 9,
    RETURN_DEDUP_DR_VV_ERR = 10,
    RETURN_DEDUP_DR_ERR = 11,
} mapaudit_op_t;

typedef struct upd_ss_stats {
    uint64_t uss_space[3]; /* SA, SD, SD2 blocks */
} upd_ss_stats_t;
QOR_SIZE(upd_ss_stats_t, 24);

typedef struct defrag_stats {
    uint64_t dfs_tot_free_mb[3]; /* each: SA, SD, SD2 */
    uint64_t dfs_chosen_dfg_mb[3];
    uint64_t dfs_dfg_ioctl_mb[3];
    uint32_t dfs_fail_dfg_ioctl[3];
    uint32_t dfs_qfull_dfg_ioctl[3];
    uint32_t dfs_tot_dfg_ioctl[3];
    uint32_t dfs_l2_dfg_cand[3];
    uint32_t dfs_l2_part_dfg[3];
    uint32_t dfs_l2_full_dfg[3];
    uint32_t dfs_l2_free_pct[3];
    uint32_t dfs_pad;
} defrag_stats_t;
QOR_SIZE(defrag_stats_t, 160);
QOR_AT(defrag_stats_t, dfs_chosen_dfg_mb, 24);
QOR_AT(defrag_stats_t, dfs_dfg_ioctl_mb, 48);
QOR_AT(defrag_stats_t, dfs_fail_dfg_ioctl, 72);
QOR_AT(defrag_stats_t, dfs_qfull_dfg_ioctl, 84);
QOR_AT(defrag_stats_t, dfs_tot_dfg_ioctl, 96);
QOR_AT(defrag_stats_t, dfs_l2_dfg_cand, 108);
QOR_AT(defrag_stats_t, dfs_l2_part_dfg, 120);
QOR_AT(defrag_stats_t, dfs_l2_full_dfg, 132);
QOR_AT(defrag_stats_t, dfs_l2_free_pct, 144);

typedef struct dd_scan_stats {
    uint32_t dss_flags;
    uint32_t dss_pad;
    uint64_t dss_unique_crcs;
    uint64_t dss_num_dttes;
    uint64_t dss_num_sttes;
    uint64_t dss_num_zttes;
    uint64_t dss_blks_freed;
} dd_scan_stats_t;
QOR_SIZE(dd_scan_stats_t, 48);
QOR_AT(dd_scan_stats_t, dss_unique_crcs, 8);
QOR_AT(dd_scan_stats_t, dss_num_dttes, 16);
QOR_AT(dd_scan_stats_t, dss_num_sttes, 24);
QOR_AT(dd_scan_stats_t, dss_num_zttes, 32);
QOR_AT(dd_scan_stats_t, dss_blks_freed, 40);

typedef struct mcall_ck_notify_struct {
    mcall_t hdr;
    char name[32];
    int32_t setnum;
    uint8_t nid;
    uint8_t pad1185[7];
    uint64_t pid;
    uint8_t starting;
    uint8_t is_valid;
    uint8_t fixing;
    uint8_t manual;
    int32_t ondemand;
    uint32_t mapauditop; /* mapaudit_op_t */
    uint32_t pad1212;
    upd_ss_stats_t ss_stats;
    defrag_stats_t df_stats;
    dd_scan_stats_t dd_stats;
    uint32_t admspace[3];
    char sname[32];
    uint32_t taskid;
    int32_t loglvl;
    uint32_t recpdid;
    uint16_t recpdch;
    uint8_t pad1506[6];
} mcall_ck_notify_t;
QOR_SIZE(mcall_ck_notify_t, 1512);
QOR_AT(mcall_ck_notify_t, name, 1148);
QOR_AT(mcall_ck_notify_t, setnum, 1180);
QOR_AT(mcall_ck_notify_t, nid, 1184);
QOR_AT(mcall_ck_notify_t, pid, 1192);
QOR_AT(mcall_ck_notify_t, starting, 1200);
QOR_AT(mcall_ck_notify_t, is_valid, 1201);
QOR_AT(mcall_ck_notify_t, fixing, 1202);
QOR_AT(mcall_ck_notify_t, manual, 1203);
QOR_AT(mcall_ck_notify_t, ondemand, 1204);
QOR_AT(mcall_ck_notify_t, mapauditop, 1208);
QOR_AT(mcall_ck_notify_t, ss_stats, 1216);
QOR_AT(mcall_ck_notify_t, df_stats, 1240);
QOR_AT(mcall_ck_notify_t, dd_stats, 1400);
QOR_AT(mcall_ck_notify_t, dd_stats.dss_unique_crcs, 1408);
QOR_AT(mcall_ck_notify_t, dd_stats.dss_blks_freed, 1440);
QOR_AT(mcall_ck_notify_t, admspace, 1448);
QOR_AT(mcall_ck_notify_t, sname, 1460);
QOR_AT(mcall_ck_notify_t, taskid, 1492);
QOR_AT(mcall_ck_notify_t, loglvl, 1496);
QOR_AT(mcall_ck_notify_t, recpdid, 1500);
QOR_AT(mcall_ck_notify_t, recpdch, 1504);

/* MC_STARTTASK_APPEND: progress text for a task of the system manager. */
typedef struct task_appendstatus {
    mcall_t tsk_hdr;
    uint32_t tsk_append_taskid;
    uint8_t tsk_append_update;
    uint8_t tsk_pad[3];
    int32_t tsk_curr_step;
    int32_t tsk_max_step;
    char tsk_append_text[1024];
} task_appendstatus_t;
QOR_SIZE(task_appendstatus_t, 2188);
QOR_AT(task_appendstatus_t, tsk_append_taskid, 1148);
QOR_AT(task_appendstatus_t, tsk_append_update, 1152);
QOR_AT(task_appendstatus_t, tsk_curr_step, 1156);
QOR_AT(task_appendstatus_t, tsk_max_step, 1160);
QOR_AT(task_appendstatus_t, tsk_append_text, 1164);

/* MCLD_SHOW_ID and MCLD_SHOW_ID_DIRECT: an LD's records. */
typedef struct showld_id {
    mcall_t showld_hdr;
    uint32_t showld_id;
    uint32_t showld_count; /* reply: LD records that follow */
    uint32_t showld_pad;
    ldsk_t showld_ldsks[];
} showld_id_t;
QOR_SIZE(showld_id_t, 1160);
QOR_AT(showld_id_t, showld_id, 1148);
QOR_AT(showld_id_t, showld_count, 1152);
QOR_AT(showld_id_t, showld_ldsks, 1160);

/* MC_STARTUP: the system manager's start-up state. */
#define MC_STARTUP_MODE_UP 7
typedef struct mc_startup {
    mcall_t hdr;
    uint32_t rw;
    uint32_t startup_mode; /* MC_STARTUP_MODE_UP: the system is up */
    uint32_t pfail_on;     /* power-fail recovery running */
    uint8_t r1160[60];
    uint32_t err;
    uint8_t r1224[90136];
} mc_startup_t;
QOR_SIZE(mc_startup_t, 91360);
QOR_AT(mc_startup_t, rw, 1148);
QOR_AT(mc_startup_t, startup_mode, 1152);
QOR_AT(mc_startup_t, pfail_on, 1156);
QOR_AT(mc_startup_t, err, 1220);

/* MCNET_STATUS: the network interfaces; the entries follow the body. */
typedef struct mcnet_if {
    uint8_t nif_r0[36];
    uint8_t active_if; /* the node holding the interface */
    uint8_t nif_r37[19];
} mcnet_if_t;
QOR_SIZE(mcnet_if_t, 56);
QOR_AT(mcnet_if_t, active_if, 36);

typedef struct mcnet_status {
    mcall_t nms_hdr;
    uint8_t nms_r1148[124];
    uint32_t nms_if_count;
    mcnet_if_t nms_if[];
} mcnet_status_t;
QOR_SIZE(mcnet_status_t, 1276);
QOR_AT(mcnet_status_t, nms_if_count, 1272);
QOR_AT(mcnet_status_t, nms_if, 1276);

/* Tunables of a tool's server: GET and SET carry one variable, LIST the table's rows. */
typedef struct mvar {
    mcall_t mvar_hdr;
    mkvar_t mvar_var;
} mvar_t;
QOR_SIZE(mvar_t, 1200);
QOR_AT(mvar_t, mvar_var, 1148);

typedef struct varlist {
    mcall_t vlst_hdr;
    uint32_t vlst_count;
    mkdef_t vlst_defs[];
} varlist_t;
QOR_SIZE(varlist_t, 1152);
QOR_AT(varlist_t, vlst_count, 1148);
QOR_AT(varlist_t, vlst_defs, 1152);

/* Injections of a tool's server: GETINJ's reply holds the point records, then the action
   records; ADDINJ and RSTINJ carry one injection. */
typedef struct mc_ddgi {
    mcall_t tsgi_hdr;
    uint32_t tsgi_inj_point_num;
    uint32_t tsgi_action_num;
    uint8_t tsgi_buffer[];
} mc_ddgi_t;
QOR_SIZE(mc_ddgi_t, 1156);
QOR_AT(mc_ddgi_t, tsgi_inj_point_num, 1148);
QOR_AT(mc_ddgi_t, tsgi_action_num, 1152);
QOR_AT(mc_ddgi_t, tsgi_buffer, 1156);

typedef struct mc_ddmi {
    mcall_t tsai_hdr;
    uint32_t tsai_pad1148;
    qor_inj_t tsai_inj;
    uint32_t tsai_status;
    uint32_t tsai_pad1676;
} mc_ddmi_t;
QOR_SIZE(mc_ddmi_t, 1680);
QOR_AT(mc_ddmi_t, tsai_inj, 1152);
QOR_AT(mc_ddmi_t, tsai_status, 1672);

/* A call to a named server as its server receives it. */
typedef struct mgmtipc_msg {
    uint64_t mm_id; /* the call's id: the first word, handed back to mgmtipc_reply */
    uint32_t mm_opcode;
    uint32_t mm_size;
    int32_t mm_srcnid; /* the caller's node and process */
    int32_t mm_srcpid;
    void *mm_call; /* the call as it arrived (get_ph) */
} mgmtipc_msg_t;

typedef void (*mcall_server_func_t)(mgmtipc_msg_t *msg, int order, mcall_t **call, void *arg);

typedef struct mcall_reply {
    uint8_t *mr_buf; /* mr_hdr_size bytes kept for data(), then the elements */
    uint32_t mr_hdr_size;
    uint32_t mr_elem_size;
    uint32_t mr_count; /* elements filled */
    uint32_t mr_room;  /* elements mr_buf holds */
} mcall_reply_t;
#define MCALL_REPLY_ELEM(r, i) ((void *)((r)->mr_buf + (r)->mr_hdr_size + (size_t)(i) * (r)->mr_elem_size))

QOR_EXTERN_C_BEGIN
/* Null when there is no memory or the size is below the header's. */
mcall_t *mcall_alloc(uint32_t opcode, size_t size);
void mcall_free(mcall_t *call);
int qormcall(mcall_t **call);
int qorcall(mcall_t **call);
int qorcall_rty_mgmtipc_qfull(mcall_t **call, int retries, int secs);
int qoropen_sys_retry(int tries, int secs, int quiet);
int check_user_domain(int a, int b);
int mgmtipc_call(const char *server, mcall_t **call);

int mcall_start_server(const char *name, int nthreads, int qdepth, mcall_server_func_t func, void *arg, void *init,
                       void *fini);
int mcall_check_inputs(mgmtipc_msg_t *msg, mcall_t *call, uint32_t first, uint32_t last);
mcall_t *get_ph(mgmtipc_msg_t *msg);
void mcall_logentry(int done, mcall_t *call, int status);
/* nbufs pairs of (const void *buffer, uint32_t length in 64-byte units). 0, or TE_IOERR. */
int mgmtipc_reply(uint64_t id, int status, int nbufs, ...);
int mcall_invlen(mcall_t *call, uint32_t size);
/* 0, or ENOMEM. */
int init_reply(mcall_reply_t *r, uint32_t hdr_size, uint32_t elem_size);
int grow_reply(mcall_reply_t *r);
/* 0, or EINVAL (more elements than filled) or ENOMEM; the reply state is released either way. */
int data(int flags, uint32_t count, mcall_t **call, mcall_reply_t *r);
QOR_EXTERN_C_END

#endif
