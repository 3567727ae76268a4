// Page claims against the in-memory L2 bitmaps of a family, the checks of the SA pages that hold
// the spaces' metadata, and the space accounting of the estimate mode.
//
// The in-memory picture of each L2 bitmap starts with every page free; a claim clears the
// page's bit and keeps who claimed it, so a second claim of the page is found (result 1):
//
//   int rc = claim_page(blk, va, AR_TYPE_SD, 0, log_fp, vv->v_id);  // 0, 1 or 8
//   page_claimer_t who;
//   if (rc == 1 && get_page_claimer(blk, AR_TYPE_SD, &who)) ...      // the first claim's
#pragma once

#include <stdio.h>

#include "mapaudit.h"
#include "mapaudit_adm.h"

// The virtual block of a claim of a page that is no volume's data.
#define MA_META_VA 0xdeeebeefdeeebeefull

enum { CLAIM_OK = 0, CLAIM_TAKEN = 1, CLAIM_OUTSIDE = 8 };

// A claim refused because a volume's data already holds the page: the first claim and the page's
// place in its L2 bitmap. cc_first.pc_va is MA_META_VA when there is no such clash.
typedef struct claim_clash {
    page_claimer_t cc_first;
    uint64_t cc_l2h_off;
    uint32_t cc_bit;
} claim_clash_t;

// Claims the page at block vvoff of its space: 0 claimed; 1 already claimed or in a reclaimed L2
// bitmap; 8 in no L2 bitmap of the space. inv_off: the caller expects the block outside the
// bitmaps (a miss is no finding). With clash, a page a volume's data claimed first is not
// reported here but described in *clash for the caller. Safe from several threads.
int claim_page(uint64_t vvoff, uint64_t va, int kind, int inv_off, FILE *lfp, uint32_t vvid,
               claim_clash_t *clash = nullptr);
// The claim of the page an exception table entry points to (level: of the table holding it).
int claim_excp_vtte(const vtte_t *entry, int kind, uint64_t va, int level, FILE *lfp, uint32_t vvid,
                    claim_clash_t *clash = nullptr);
// The injected result of a claim at a table level (option -w): 0 when nothing is injected.
int inj_vtte_err(int level);
extern atomic_t xbadtte;
// 1 when a claim of the page would succeed now (it lies in an L2 bitmap that is not reclaimed,
// and nothing claimed it yet), else 0. Claims nothing.
int claim_page_free(uint64_t vvoff, int kind);
// 1 when the first claim of the page is known (who is filled), else 0.
int get_page_claimer(uint64_t vvoff, int kind, page_claimer_t *who);

// 1 when a page of the SA's own metadata lies in the SA bitmaps.
int vrfy_meta_used_by_sa(vvol_t *vv);
// Claims the SA pages of the metadata of SD (sid 1) or SD2 (2): 1 when one cannot be claimed.
int claim_meta_used_by_sd(vvol_t *vv, int sid);

// Pages one L2 bitmap covers: 2048 in the SA, 8192 in SD and SD2.
uint32_t get_pgs_per_bmp(int kind);
// The L2-bitmap-sized bucket of a block.
uint64_t get_bmap_seq_num(uint64_t vvoff, int kind);

// Space accounting of the estimate mode (-u): per volume and space, pages per bucket.
typedef struct bmp_stats {
    atomic_t *bst_acnt[ADM_NSPACES];
    uint32_t bst_acnt_sz[ADM_NSPACES];
    atomic_t bst_ctr[ADM_NSPACES];      // buckets with a page
    atomic_t bst_full_ctr[ADM_NSPACES]; // buckets with every page
} bmp_stats_t;
extern bmp_stats_t *bmp_stat[65536];
void init_bmap_account(vvol_t *vv);
void alloc_bmap_account(vvol_t *vv, int kind);
void do_bmap_account(vvol_t *vv, const vtte_t *entry, int kind);
void do_free_bmap_account(vvol_t *vv, int kind);
void free_bmap_account(vvol_t *vv);
