// The table pages of a family's trees, found before the claim pass walks them: every hatstat,
// level-1 and level-2 page is read once, in walk order, and each table page an entry names is
// noted with the entries that name it. A page that two entries name (any levels, any volumes)
// cannot be told right from wrong by a walk: both entries are kept, the family is fatal, and a
// repair must not depend on which walk claimed the page first. So the decision is made here,
// before any walk: such a page is claimed and walked only by its first claimant in walk order,
// and by none when the claimants name it at different levels (its entries would be read as
// another level's and cleared).
//
//   find_shared_tables(order);                 // main thread, before the first walk is issued
//   if (!walks_shared_table(blk, vv, 2, va)) ...  // another claimant walks it, or none does
#pragma once

#include <stdint.h>

#include <vector>

#include "mapaudit.h"

// A volume of the traversal, in walk order, with its family's base and its branch's rw volume.
typedef struct walk_vol {
    vvol_t *wv_vv;
    vvol_t *wv_bvv;
    vvol_t *wv_rwvv;
} walk_vol_t;

// Reads the trees of the volumes (in walk order) and logs each table page that more than one
// entry names, one line per further claimant, counted in nfercnt. Pages the claims would refuse
// anyway (metadata, outside the SA bitmaps, reclaimed) are left to the claims: every entry that
// names one is cleared there, whatever the order.
void find_shared_tables(const std::vector<walk_vol_t> &order);
// Whether the walk of the table at SA block blk, named by vv at level (0 for a hatstat page) for
// the virtual blocks from va, claims and walks it: true for a page only one entry names.
bool walks_shared_table(uint64_t blk, const vvol_t *vv, int level, uint64_t va);
// Shared pages found for the family (read after the pass: the family is fatal when nonzero).
uint32_t shared_table_count(void);
void release_shared_tables(void);
