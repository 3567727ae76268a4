// The L2 bitmap checks: after the claims every in-memory L2 bitmap record holds the picture of
// the pages really in use; each L2H page is compared with it on a pool thread, reported in a log
// of its own, corrected in memory and written back in fix mode, while the expected L1H and L1XH
// pictures and the space's statistics are gathered for the checks that follow.
//
//   uint64_t pages;
//   check_l2h(base, l2har5[0], &l1har5[0], &l1xhar5[0], l2har5cnt[0], AR_TYPE_SD, &pages);
//
// The bitmap comparison and its report serve the L1H and L1XH checks too.
#pragma once

#include <stdio.h>

#include "mapaudit.h"
#include "mapaudit_adm.h"

// One checked L2 bitmap (its list node first).
typedef struct arg_cl2bmap_wi {
    mo_dlist_t cl2_link;
    vvol_t *cl2_vv;
    admpage_t *cl2_ap;
    mo_dlist_t *cl2_l1h;
    mo_dlist_t *cl2_l1xh; // null for the SA
    uint32_t cl2_seqno;
    int cl2_ar1;
    uint32_t cl2_nl2bmap_free;          // 1 when it has free pages
    uint32_t cl2_nl2bmap_freed_mapaudit; // 1 when all of them were freed by this check
    uint32_t cl2_npgs_free;
    uint32_t cl2_npgs_freed_mapaudit;
    FILE *cl2_fp;
    char cl2_log[MA_PATH_LEN];
} arg_cl2bmap_wi_t;

// Checks the L2 bitmaps of one space; total: the pages of the checked records plus 8192 per
// reclaimed L2 bitmap.
void check_l2h(vvol_t *vv, admpage_t *recs, mo_dlist_t *l1h, mo_dlist_t *l1xh, uint32_t count, int kind,
               uint64_t *total);
// The pool job of one L2 bitmap (an arg_cl2bmap_wi_t).
void check_l2h_bitmap(void *item);

// 0 equal; 1 the disk marks used pages the picture has free and nothing else differs (freed: how
// many); 2 anything else. The picture is the record's ap_membits, or without one its first
// bmtoc_ntotal bits set (none for an L1XH page).
int compare_bitmap(const admpage_t *rec, const uint8_t *dskpage, uint32_t *freed);
// Word i of the picture of cnt bits: the memory word, or without one all pages free (none for an
// L1XH page).
uint64_t expected_word(const uint64_t *membits, uint32_t i, uint32_t cnt, uint32_t magic);
// Logs the differing words of a bitmap (and nonzero words past it) and corrects the disk copy.
void report_mismatch(uint64_t *dskbits, const uint64_t *membits, uint32_t cnt, uint32_t magic, FILE *fp);
void report_mismatch_bmtoc(const adm_bmap_toc_t *mem, const adm_bmap_toc_t *dsk, FILE *fp);
// Appends an item to a report line, which is ended once it reaches 60 characters.
void report_dump_buf(const char *text, int *linelen, FILE *fp);
// The delete (DEL_FBMAP) or free (FREE_FBMAP) bottom half of an L2H page, else null.
uint64_t *adm_get_bmap_bh(uint8_t *dskpage, int which);
// Clears and reports the nonzero words of a bottom half (wrtbk set when there is one).
void check_bottomhalf(uint8_t *dskpage, int which, int *wrtbk, uint32_t seq, int kind, FILE *fp);
// Reports a run of empty L2 bitmaps against the space's L2TOC entries.
void rpt_empty_l2(int kind, uint32_t first, uint32_t len, uint32_t *full, uint32_t *partial);
// Adds reclaimed L2 bitmaps to the space's statistics; the pages added.
uint64_t update_reclaimed_stats(int kind, uint32_t count);
