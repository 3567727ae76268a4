// storesweep's management-call server "SWEEPR<node>" with its tunables (mcall_misc_fan.cpp) and
// its error injections (storesweep_inj.cpp).
//
// The server answers the opcodes 665 to 736 of every node's block: per block FIRST, GET, SET,
// LIST, RESET, GETINJ, ADDINJ, RSTINJ, LAST. The tunables are signed 32-bit words that other
// threads read without a lock; a change is seen at their next read.
#pragma once

#include "qor/arrayos.h"

// The status of a call the server cannot serve (a FIRST or LAST opcode, a call too short for its
// body, a LIST of the wrong length).
#define SS_MC_BADCALL 8

typedef struct mchdlr_disp_storesweep {
    uint32_t md_opcode;
    int (*md_func)(mcall_t **call);
} mchdlr_disp_storesweep_t;

#define SS_MDISP_CNT (MC_SWEEPR7_LAST - MC_SWEEPR0_FIRST + 1)
extern const mchdlr_disp_storesweep_t mdisp_table[SS_MDISP_CNT];

// The tunables (loglevel is declared in storesweep.h).
extern int32_t max_concurrent_scans;
extern int32_t dds_gc_req_gap;
extern int32_t gc_log_threshold_gb;
extern int32_t gc_allowed_nodes;
extern int32_t dry_run_gc_cnt;
extern int32_t serial_ddc_scan;
extern int32_t enable_log_len_check;
#define QOR_DVAR_COUNT 8
extern mkdef_t qor_dvar_table[QOR_DVAR_COUNT + 1];
extern const int qor_dvar_count;
// Makes the table known to the platform with its built-in values; before the command line.
void storesweep_init_dvars(void);

// The server thread's body: registers "SWEEPR<node>" and serves until the process ends.
void storesweep_mcall_svr(void);
void storesweep_mcall_process(mgmtipc_msg_t *msg, int order, mcall_t **call, void *arg);
int mcall_dvar_get(mcall_t **call);
int mcall_dvar_set(mcall_t **call);
int mcall_dvar_list(mcall_t **call);
int mcall_dvar_reset(mcall_t **call);
int mcall_storesweep_getinj(mcall_t **call);
int mcall_storesweep_addinj(mcall_t **call);
int mcall_storesweep_rstinj(mcall_t **call);
int send_varlist(mcall_t **call, const mkdef_t *table, int count);

// Injection points, in the order they are registered.
enum {
    SS_INJ_NO_WAIT = 0,
    SS_INJ_WAIT = 1,
    SS_INJ_MASTER_LOOP = 2,
    SS_INJ_AFTER_MARK_VV = 3,
    SS_INJ_BEFORE_DDS_SCAN = 4,
    SS_INJ_BEFORE_GET_DDCS = 5,
    SS_INJ_AFTER_GET_DDCS = 6,
    SS_INJ_AFTER_DDC_SCAN = 7,
    SS_INJ_BEFORE_RECLAIM = 8,
    SS_INJ_AFTER_RECLAIM = 9,
    SS_INJ_PROCESS_REPLY = 10,
    SS_INJ_UPDATE_VV_CONFIG = 11,
    SS_INJ_DEFER_REMOVAL_SET = 12,
    SS_INJ_DEFER_REMOVAL_UNSET = 13,
    SS_INJ_POINT_CNT = 14,
};
#define SS_INJ_ACTION_CNT 6
extern const inj_point qord_inj_points[SS_INJ_POINT_CNT];
extern const inj_action qord_inj_actions[SS_INJ_ACTION_CNT];

// Registers the points and actions; first thing in main.
void storesweep_init_inj(void);
// Fires point n: runs what is armed there (nothing when nothing is).
void storesweep_fire_inj(int n);

// Actions: 1 when the injection does not apply to the context (a device id other than NODSK
// that differs from the context's; storesweep fires with none).
int do_panic_storesweep(void *context, qor_inj_t *inj, inj_action *action);
int do_panic_node0(void *context, qor_inj_t *inj, inj_action *action);
int do_panic_node1(void *context, qor_inj_t *inj, inj_action *action);
int do_panic_node2(void *context, qor_inj_t *inj, inj_action *action);
int do_panic_node3(void *context, qor_inj_t *inj, inj_action *action);
int do_sleep(void *context, qor_inj_t *inj, inj_action *action);
// "Panicing node %d": an IJCMD_ADD to the node (point 0, action 3, its panic).
void panic_node(int node);
