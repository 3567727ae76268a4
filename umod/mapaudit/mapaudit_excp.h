// The claim pass over a family's exception tables: each volume's three-level tree of tables
// walked on the global pool (one job per volume, one per level-2 table, its level-3 tables
// inline), every table page claimed in the SA bitmaps and every data page in SD or SD2, invalid
// entries cleared in memory (and written back in fix mode), a claim log per volume and per
// level-2 table chained into the main log, and each volume's snapshot space reported to sysmgr.
//
//   if (claim_excp_pages(base, base, base) != 0) ...   // a walk failed or an error was recorded
//
// Two entries that claim one data page are both kept: the conflict is logged once, naming the
// claimants in walk order (volumes in traversal order, then virtual block), and counted in nfercnt.
#pragma once

#include <stdio.h>

#include "mapaudit.h"
#include "mapaudit_adm.h"

// A volume's walk statistics, shared by all its work items (atomic counters).
typedef struct vv_ptbl_walk {
    atomic_t vpw_excpcnt[ADM_NSPACES][4]; // [0][1], [0][2] table pointers; [1][3], [2][3] data entries
    atomic_t vpw_ztte_cnt;
    atomic_t vpw_stte_cnt;
    atomic_t vpw_fix_cnt[4];
    atomic_t vpw_ret_stat; // failed claims of the level-1 table
    atomic_t vpw_rempgs[ADM_NSPACES][4];
    qor_mutex_t vpw_mtx;
    qor_cv_t vpw_done_cv;
    int vpw_done_flag;
} vv_ptbl_walk_t;

// One table being walked. The first three fields are what the remote-page test reads.
typedef struct arg_claim_epg {
    vvol_t *ace_vv;
    vvol_t *ace_bvv;
    vvol_t *ace_rwvv;
    vtte_t *ace_vt; // the entry pointing to this table
    int ace_level;
    uint64_t ace_vvoff; // first virtual block covered
    uint8_t *ace_excptbl;
    atomic_t ace_cur_wrtbk;
    void (*ace_cb)(struct arg_claim_epg *);
    struct arg_claim_epg *ace_cb_arg;
    struct arg_claim_epg *ace_par_arg;
    vv_ptbl_walk_t *ace_vpw;
    mo_dlist_t ace_root; // level 1: the level-2 items
    mo_dlist_t ace_link;
    FILE *ace_fp;
    qor_mutex_t ace_mtx;
    int ace_disp_count;
    int ace_disp_flag;
    int ace_done_count;
    vtte_t *ace_fix_vtte; // the parent's entry, cleared when this table proves invalid
    int ace_fix_lvl;
    uint64_t ace_fix_base;
    uint64_t ace_fix_va;
    atomic_t *ace_fix_wrtbk;
    uint32_t ace_fix_idx[4];
    uint64_t ace_blk;   // the table's SA block, taken before its entry can be cleared
    int ace_gap_logged; // level 3: the "~~~" line between the edge entries and the rest is written
} arg_claim_epg_t;

// One volume whose tables are walked.
typedef struct vv_dlist {
    mo_dlist_t vjb_link;
    vvol_t *vjb_vv;
    vvol_t *vjb_bvv;
    vvol_t *vjb_rwvv;
    vtte_t vjb_l1_dptp;
    arg_claim_epg_t *vjb_epage;
} vv_dlist_t;

// Walks the tables of vv and, with the whole family, of its descendants: 0 when every walk
// succeeded and no error was recorded, else 1.
int claim_excp_pages(vvol_t *vv, vvol_t *bvv, vvol_t *rwvv);

void issue_claim_excp_page(arg_claim_epg_t *item, const char *log_name);
void claim_excp_page(arg_claim_epg_t *item);
// The level-3 rules for an entry of type other than VT_INV: 1 for a valid data page.
int clm_epg_level_3(arg_claim_epg_t *item, vtte_t *entry, uint64_t va, atomic_t *wrtbk, vvol_t *vv);
void clm_epg_cb(arg_claim_epg_t *item);
// Clears an entry (logged unless defragmenting); data_loss counts it in excp_ercnt.
void expect_fix(vtte_t *entry, int level, uint64_t table_va, uint64_t va, uint32_t idx, atomic_t *wrtbk,
                atomic_t *fix_cnt, FILE *fp, int data_loss, int stale);
// -1 when the first virtual block of the entry at the indexes is beyond size, else 0.
int check_vtte_for_vsize(uint64_t size, const uint32_t idx[4]);
// The index of the first entry of a table of level (its path in idx) whose first virtual block
// lies beyond size: that entry and every later one are beyond. VTTE_PER_PAGE when none is.
uint32_t first_beyond(uint64_t size, const uint32_t idx[4], int level);

arg_claim_epg_t *malloc_ace(int level);
void arg_for_clm_epg(arg_claim_epg_t *item, vvol_t *vv, vvol_t *bvv, vvol_t *rwvv, vtte_t *entry, int level,
                     uint64_t va, arg_claim_epg_t *parent);
void arg_for_expect_fix(arg_claim_epg_t *item, vtte_t *entry, int level, uint64_t table_va, uint64_t va,
                        const uint32_t idx[4], atomic_t *wrtbk);
void free_ace(arg_claim_epg_t *item);
void free_ace_list(mo_dlist_t *list);
void account_dispatch_cnt(arg_claim_epg_t *parent, int delta);

void init_vv_ptbl_walk_jobs(void);
vv_dlist_t *malloc_vv_elm(vvol_t *vv, vvol_t *bvv, vvol_t *rwvv);
void enque_vv_ptbl_walk_jobs(vv_dlist_t *elm);
int wait_vv_ptbl_walk_jobs(void);
void cleanup_vv_ptbl_walk_jobs(void);
void free_vv_elm(vv_dlist_t *elm);

void init_ptbl_walk(void);
void throttle_ptbl_walk(void);
void account_ptbl_walk(int delta);

// The claim log name of a level-1 or level-2 item into buf (MA_PATH_LEN bytes).
void set_clm_epg_logfile(const arg_claim_epg_t *item, char *buf);
void summ_stat_clm_epg(arg_claim_epg_t *item);
// Rebuilds a volume's hatstat page from zeros and v_l1ptp: 1 when valid, else negative.
int recover_hatstat_page(uint8_t *page, const vvol_t *vv);
// The address a VT_MPG table pointer holds.
uint64_t tte2ptr(const vtte_t *ptr);
