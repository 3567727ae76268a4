// The L1H chains (a bit per L2 bitmap, set = it has free pages) of each space and the L1XH
// chains (a flag byte per L2 bitmap: fully free, reclaimed) of SD and SD2: the records loaded
// from them, the L2 bitmaps the data map's holes reclaim, and the expected pictures the L2
// bitmap checks build.
//
//   read_l1bmp(base, sd_entry, &l1har5[0], l2har5cnt[0], AR_TYPE_SD);   // errors recorded
//   read_l1xbmp(base, sd_entry, &l1xhar5[0], l2har5cnt[0], AR_TYPE_SD); // probes the holes too
//   admpage_t *r = find_l1h_by_l2seq(&l1har5[0], seq);
//   qor_mutex_enter(&r->ap_mtx); summarize_l2h_to_l1h(r, seq, 0); qor_mutex_exit(&r->ap_mtx);
//
// A record's ap_mbmtoc is the page's expected header: bmtoc_off is the first L2 bitmap it
// covers, bmtoc_ntotal how many, bmtoc_nfree (L1H) those with free pages or (L1XH) those
// reclaimed; ap_dskpage is the page as read.
#pragma once

#include "mapaudit.h"
#include "mapaudit_adm.h"

#define MA_L1XH_MAX_BMAPS 16320 // L2 bitmaps one L1XH page covers
#define MA_SD_L2BMAP_BLOCKS 0x40000ull // blocks one SD L2 bitmap covers

extern mo_dlist_t l1har1;
extern mo_dlist_t l1har5[2];
extern mo_dlist_t l1xhar5[2];
// L2 bitmaps the data map of SD ([0]) and SD2 ([1]) reports as reclaimed (reset by the family check).
extern uint32_t exp_reclaim_ctr[2];

// 0 when the chain covers the expected L2 bitmaps (a page past them cut in memory, and zeroed in
// fix mode when it is a stale L1H page of the space); otherwise 1 with the error recorded.
int read_l1bmp(vvol_t *vv, const adm_p0_toc_entry_t *p0e, mo_dlist_t *list, uint32_t expl2cnt, int kind);
// The same for an L1XH chain of SD or SD2, followed by the probe of the reclaimed L2 bitmaps.
int read_l1xbmp(vvol_t *vv, const adm_p0_toc_entry_t *p0e, mo_dlist_t *list, uint32_t expl2cnt, int kind);
// The L2 bitmaps of the space whose whole range lies in holes of its data map (exp_reclaim_ctr).
uint32_t find_exp_reclaim_count(int kind);
// Marks the L2 bitmaps in the data map's holes reclaimed (ap_holey), their L1XH bytes
// L2RECLAIMED; an L2 bitmap a hole covers only in part, or a count other than the expected one,
// records "Inconsistent l1xh".
void l1x_probe_zerold_inactive_l2bmap(mo_dlist_t *list, int kind);
// The record whose L2 bitmaps include seq, or null.
admpage_t *find_l1h_by_l2seq(mo_dlist_t *list, uint32_t seq);
// Called by the L2 bitmap checks with the record's ap_mtx held: an L2 bitmap without free pages
// (free 0) clears its expected L1H bit; a fully free one sets its expected L1XH byte L2FULLYFREE.
void summarize_l2h_to_l1h(admpage_t *rec, uint32_t seq, int free);
void summarize_l2h_to_l1xh(admpage_t *rec, uint32_t seq, int fully_free);
// Compare each page with its picture and header, report and correct them (written in fix mode):
// L1H differences count in ercnt (total: the L2 bitmaps the pages cover), L1XH ones in l1x_ercnt
// (a lag the system catches up with).
void check_l1h(vvol_t *vv, mo_dlist_t *list, uint32_t *total, int kind);
void check_l1xh(vvol_t *vv, mo_dlist_t *list, int kind);
