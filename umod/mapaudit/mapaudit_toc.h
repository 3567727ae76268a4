// The P0 page (the table of contents of a family's SA, SD and SD2 bitmaps) and its check.
//
//   adm_p0_toc_entry_t *sa, *sd[2];
//   if (!mapaudit_check_p0toc_pg(base, &sa, sd))   // the error is recorded
//       ...;
//
// The entries point into the P0 page record htoc, which lives until the family is released.
#pragma once

#include "mapaudit.h"
#include "mapaudit_adm.h"

#define P0_NAME_LEN 12

extern admpage_t *htoc;
// The names the SA entry and the SD and SD2 entries must carry.
extern char ar1mystr[P0_NAME_LEN];
extern char ar5mystr[2][P0_NAME_LEN];
// The family's error counters (reset by the family check): inconsistencies found, those that
// cannot be fixed.
extern atomic_t ercnt;
extern atomic_t nfercnt;

// 1 when P0 is valid (a stray entry cleared, the tail zeroed in fix mode), else 0 with the error
// recorded. sd[0] and sd[1] are the SD and SD2 entries.
int mapaudit_check_p0toc_pg(vvol_t *vv, adm_p0_toc_entry_t **sa, adm_p0_toc_entry_t *sd[2]);
// 0 absent (all zero), 1 valid (name, space 0 holding it, its own space id), -1 invalid.
int adm_vrfy_p0_etoc(const adm_p0_toc_entry_t *e, const char *name, int bid);
// The first byte of buf that is not byte, or null.
const uint8_t *mem_non_pattern(const void *buf, size_t size, uint8_t byte);
void clear_p0toce(vvol_t *vv, void *header, adm_p0_toc_entry_t *e, int bid);
void get_p0_fmap_str(int bid, char *name);
// 1 when the SA block off is the P0 page or a page one of its entries names (L2TOC, L1H, L1XH,
// statistics or data map), else 0.
int p0_names_page(uint64_t off);
// Releases htoc.
void free_p0toc(void);
