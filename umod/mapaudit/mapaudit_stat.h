// The statistics page of each space and the family totals it is checked against. The totals
// come from the bitmap checks: L2 bitmaps per space from the L1H check, pages per space from
// the L2 bitmap checks, the family statistics admstat from the L2 bitmap checks.
#pragma once

#include <stdio.h>

#include "mapaudit.h"
#include "mapaudit_adm.h"
#include "mapaudit_ldmap.h"

// Family statistics, each array indexed by space id (reset by the family check).
typedef struct vadm_stat_info {
    int64_t vadmstat_nl2bmap_total[ADM_NSPACES];
    int64_t vadmstat_nl2bmap_free[ADM_NSPACES];
    int64_t vadmstat_npgs_total[ADM_NSPACES];
    int64_t vadmstat_npgs_free[ADM_NSPACES];
    int64_t vadmstat_nl2bmap_inactive[ADM_NSPACES];
    int64_t vadmstat_npgs_freed_mapaudit[ADM_NSPACES];
    int64_t vadmstat_nl2bmap_freed_mapaudit[ADM_NSPACES];
} vadm_stat_info_t;

extern vadm_stat_info_t admstat;
extern uint32_t ar1sum_ntotal_l1h, ar5sum_ntotal_l1h[2]; // L2 bitmaps per space
extern uint64_t ar1sum_ntotal_l2h, ar5sum_ntotal_l2h[2]; // pages per space
extern atomic_t stat_ercnt;
// The statistics page records of the SA and of SD ([0]) and SD2 ([1]), each with its page as read.
extern admpage_t *ar1stat, *ar5stat[2];

// Checks (and in memory always, on disk in fix mode, repairs) the statistics page a record holds
// (its page buffer), read from the block offset.
void check_stat_page(vvol_t *vv, admpage_t *rec, int kind, uint64_t blk_off);
