// The L2TOC chain of each space: header pages of up to 255 entries, each entry locating a run of
// L2H pages (one L2 bitmap each). Reading a chain checks it and builds the family's L2 bitmap
// records, indexed by sequence number, with an end record whose bmtoc_off is all ones.
//
//   read_check_l2toch_l2toce(base, &l2tochar5[0], &l2har5cnt[0], &l2har5[0], sd_entry, AR_TYPE_SD);
//   adm_bmap_toc_t *e = l2seq_to_l2toce(AR_TYPE_SD, seq);   // the entry of L2 bitmap seq
#pragma once

#include "mapaudit.h"
#include "mapaudit_adm.h"

// Header page lists and L2 bitmap records of the SA, SD ([0]) and SD2 ([1]).
extern mo_dlist_t l2tochar1;
extern mo_dlist_t l2tochar5[2];
extern admpage_t *l2har1;
extern uint32_t l2har1cnt;
extern admpage_t *l2har5[2];
extern uint32_t l2har5cnt[2];

// The space id of a space kind code (1, 5, 6); another code panics ("bad vadm ar1 %d").
int ar_to_sid(int kind);
// 0 when the chain was read (an entry starting beyond the space cut, ercnt counted); otherwise
// 1 with the error recorded.
int read_check_l2toch_l2toce(vvol_t *vv, mo_dlist_t *list, uint32_t *count, admpage_t **array,
                             const adm_p0_toc_entry_t *p0e, int kind);
// -1 when the sequence number in key lies below the entry, 0 inside it, 1 above.
int l2toce_cmp_seq(const void *elem, const void *key);
// The entry covering an L2 bitmap's sequence number, or null (logged with the space's label).
adm_bmap_toc_t *l2seq_to_l2toce(int kind, uint32_t seq);
void l2toc_forget_hint(void);
// A pool job of defragmentation runs: the record's free and used pages from its L2H page.
void update_free_cnt(void *record);
// qsort order of record pointers, most free pages first: 1 when a has fewer than b,
// -1 when more, 0 when equal.
int compare_free_cnt(const void *a, const void *b);
// Releases a space's header pages and records.
void free_l2toc(mo_dlist_t *list, admpage_t **array, uint32_t *count);
