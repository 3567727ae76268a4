// The L2TOC chains of a family's spaces, the L2 bitmap records built from them and the lookup of
// an L2 bitmap's entry (mapaudit_l2toc.h).
#include "mapaudit_l2toc.h"

#include <string.h>

#include "mapaudit_env.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_toc.h"

// A list head linked to itself is an empty circular list, so a walk over it before any chain is
// read simply ends. The lists own the L2TOC header pages, entries included, while the l2har arrays
// hold one record per L2 bitmap described by those entries. Index 0 and 1 of the pairs belong to
// space ids 1 and 2, hence the sid - 1 in the lookup.
mo_dlist_t l2tochar1 = {&l2tochar1, &l2tochar1};
mo_dlist_t l2tochar5[2] = {{&l2tochar5[0], &l2tochar5[0]}, {&l2tochar5[1], &l2tochar5[1]}};
admpage_t *l2har1;
uint32_t l2har1cnt;
admpage_t *l2har5[2];
uint32_t l2har5cnt[2];

namespace {

struct SpaceMagics {
    uint32_t header, entry, l2h;
};
// Indexed by the result of ar_to_sid. The two AR5 rows are equal, so a magic alone cannot tell SD
// from SD2; that is why bmtoc_bid is compared as well wherever a space matters.
const SpaceMagics kSpaces[] = {
    {BMAP_AR1_L2TOC_MAGIC, BMAP_AR1_L2TOCE_MAGIC, BMAP_AR1_L2H_MAGIC},
    {BMAP_AR5_L2TOC_MAGIC, BMAP_AR5_L2TOCE_MAGIC, BMAP_AR5_L2H_MAGIC},
    {BMAP_AR5_L2TOC_MAGIC, BMAP_AR5_L2TOCE_MAGIC, BMAP_AR5_L2H_MAGIC},
};

// The lookup's hint: the entry after the last one found and the last entry of its page.
adm_bmap_toc_t *ptoce_hint;
// Both pointers are null or both point into the buffer of one header page, with ptoce_hint never
// past last_ptoce_hint. They own nothing and must be dropped before that page is freed.
adm_bmap_toc_t *last_ptoce_hint;

// The header has the same type as the entries, so stepping one element past it lands on the first
// entry.
adm_bmap_toc_t *entries_of(admpage_t *page)
{
    return reinterpret_cast<adm_bmap_toc_t *>(page->ap_dskpage) + 1;
}

unsigned long long ull(uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

// Room for one more record (and the end marker after it).
bool make_room(admpage_t **array, uint32_t *cap, uint32_t n, uint32_t first_cap)
{
    // first_cap counts only on the first call. One slot more than *cap is always allocated, so the
    // end marker fits even when the array is full.
    if (*array == nullptr) {
        *cap = first_cap;
        *array = static_cast<admpage_t *>(qor_alloc(sizeof(admpage_t) * (*cap + 1)));
    } else if (n >= *cap) {
        // With *cap 10 there are 11 slots; at n = 10 this grows to 21 and *cap becomes 20. On
        // failure the old array stays valid and still belongs to the caller.
        admpage_t *grown = static_cast<admpage_t *>(qor_realloc(*array, sizeof(admpage_t) * (*cap + 10 + 1)));
        if (grown == nullptr)
            return false;
        // Clears only the ten new slots, 11 to 20 in that example. Slot 10 was the old spare one,
        // and the caller clears each record itself before filling it.
        memset(grown + *cap + 1, 0, sizeof(admpage_t) * 10);
        *array = grown;
        *cap += 10;
    }
    return *array != nullptr;
}

void write_page(vvol_t *vv, admpage_t *page)
{
    // Outside fix mode nothing reaches the disk, but callers have already changed the page in
    // memory. The target offset comes from ap_mbmtoc, so that field must be set before the call.
    if (adm_fix)
        admvvio(vv, DO_WRITE, page->ap_mbmtoc.bmtoc_dsk_off, page->ap_dskpage, PAGE_SIZE);
}

void free_page(admpage_t *page)
{
    free_admpage(page);
    qor_free(page);
}

} // namespace

int ar_to_sid(int kind)
{
    // The result indexes kSpaces and space_labels, so an unknown kind has to stop here; the
    // default branch has no value to return.
    switch (kind) {
    case AR_TYPE_SA:
        return SA_ID;
    case AR_TYPE_SD:
        return SD_ID;
    case AR_TYPE_SD2:
        return SNP_SD_ID;
    default:
        qor_panic("bad vadm ar1 %d\n", kind);
    }
}

// Follows the chain from its P0 entry, checks each header page and entry, and turns each entry
// into one record per L2 bitmap. Returns 0 with the pages in *list and the records in *array, or 1
// when the chain cannot be used. *count is set only near the end, so after a 1 it is still 0
// although *list and *array may already be partly filled.
int read_check_l2toch_l2toce(vvol_t *vv, mo_dlist_t *list, uint32_t *count, admpage_t **array,
                             const adm_p0_toc_entry_t *p0e, int kind)
{
    const int sid = ar_to_sid(kind);
    const SpaceMagics &sp = kSpaces[sid];
    const char *label = space_labels[sid];
    const char *t1 = trees[1], *t2 = trees[2], *t3 = trees[3];
    const uint64_t S = mapaudit_get_vsz(vv, sid);
    const uint64_t P = S / ADM_PAGE_BLOCKS;
    // m is the block of the space up to which the entries read so far reach; n is both the next
    // record index and the next expected bitmap sequence number. Spaces other than the SA start at
    // fake_r5 instead of 0.
    uint64_t m = sid == SA_ID ? 0 : fake_r5;
    uint32_t n = 0, cap = 0;
    dlist_init(list);
    *array = nullptr;
    *count = 0;
    uint64_t off = p0e->atoce_l2toc_off;
    uint32_t bid = p0e->atoce_dsk_bid;
    admpage_t *prev = nullptr;
    // The header pages themselves lie in the SA, so any other bid ends the chain. A chain that
    // loops back cannot run forever: a page met again carries its old bmtoc_seq, which no longer
    // equals pos.
    for (uint32_t pos = 0; off != 0 && off != ADM_END_OFF && bid == SA_ID; pos++) {
        admpage_t *rec = malloc_admpage(0, 1);
        admvvio(vv, DO_READ, off, rec->ap_dskpage, PAGE_SIZE);
        adm_bmap_toc_t *h = reinterpret_cast<adm_bmap_toc_t *>(rec->ap_dskpage);
        if (h->bmtoc_magic != sp.header || h->bmtoc_dsk_off != off || h->bmtoc_bid != sid || h->bmtoc_seq != pos) {
            log_info(0, log_fp, "%s%s L2TOC_H@0x%llx(%u) Corrupted l2toch\n", t1, label, ull(off), pos);
            MA_ERROR("%s%s L2TOC_H Corrupted l2toc_h, cannot fix\n", t1, label);
            free_page(rec);
            return 1;
        }
        log_info(5, log_fp, "%s%s L2TOC_H@0x%llx(%u) 0x%8x bid %u L2TOC_E(%u) follows\n", t1, label, ull(off), pos,
                 h->bmtoc_magic, h->bmtoc_bid, h->bmtoc_ntotal);
        adm_bmap_toc_t *e = entries_of(rec);
        uint32_t i = 0;
        bool chain_ends = false;
        // The first slot without the entry magic ends the page. A damaged entry in the middle
        // therefore shows up below as a count that differs from the header's bmtoc_ntotal.
        for (; i < ADM_L2TOC_MAX_ENTRIES && e[i].bmtoc_magic == sp.entry; i++) {
            adm_bmap_toc_t &t = e[i];
            log_info(5, log_fp, "%s%s L2TOC_E@0x%llx(%u) 0x%8x seq %u-%u bits %u 0x%llx-\n", t2, label, ull(off), i,
                     t.bmtoc_magic, t.bmtoc_seq, t.bmtoc_seq + t.bmtoc_ntotal - 1, t.bmtoc_nfree, ull(t.bmtoc_off));
            if (t.bmtoc_off >= S) {
                log_info(0, log_fp, "%s%s L2TOC_E@0x%llx(%u) l2toce->bmtoc_off 0x%llx >= vszblk 0x%llx\n", t2, label,
                         ull(off), i, ull(t.bmtoc_off), ull(S));
                if (i == 0 && prev == nullptr) {
                    // Zeroing the first header page would leave P0 pointing at an empty page.
                    atomic_inc(&nfercnt);
                    MA_ERROR("%s%s L2TOC_E First L2TOC_E beyond vszblk, cannot fix\n", t1, label);
                    free_page(rec);
                    return 1;
                }
                // Cutting is allowed only when the entries already accepted reach the end of the
                // space, so that just surplus entries are lost.
                if (m < S) {
                    // The entries before leave part of the space uncovered: no cut makes the chain whole,
                    // and the check below stops with "Inconsistent". Nothing is written.
                    free_page(rec);
                    rec = nullptr;
                    break;
                }
                atomic_inc(&ercnt);
                // Keeps the entries before this one: with i = 3, slots 3 and up are cleared and
                // bmtoc_ntotal becomes 3. The count check after the loop then passes, the page is
                // linked as usual, and chain_ends stops the walk there.
                if (i > 0) {
                    memset(&e[i], 0, sizeof(adm_bmap_toc_t) * (ADM_L2TOC_MAX_ENTRIES - i));
                    h->bmtoc_nxt_dsk_bid = ADM_END_BID;
                    h->bmtoc_nxt_dsk_off = ADM_END_OFF;
                    h->bmtoc_ntotal = i;
                    rec->ap_mbmtoc = *h;
                    write_page(vv, rec);
                    chain_ends = true;
                    break;
                }
                // The chain ends at the previous header page; this one is zeroed.
                adm_bmap_toc_t *ph = reinterpret_cast<adm_bmap_toc_t *>(prev->ap_dskpage);
                ph->bmtoc_nxt_dsk_bid = ADM_END_BID;
                ph->bmtoc_nxt_dsk_off = ADM_END_OFF;
                prev->ap_mbmtoc = *ph;
                // The previous page is written first, so the chain on disk no longer points to the
                // surplus page by the time that one is zeroed.
                write_page(vv, prev);
                memset(rec->ap_dskpage, 0, PAGE_SIZE);
                // This record has not yet received a copy of its header, and write_page takes the
                // disk offset from here.
                rec->ap_mbmtoc.bmtoc_dsk_off = off;
                write_page(vv, rec);
                free_page(rec);
                rec = nullptr;
                break;
            }
            // In an entry the fields mean something else than in a header: bmtoc_nxt_dsk_off is
            // the length covered in blocks, bmtoc_ntotal the number of L2 bitmaps, bmtoc_nfree the
            // pages each full one describes, and bmtoc_dsk_off the block of the first bitmap.
            uint64_t last = t.bmtoc_off + t.bmtoc_nxt_dsk_off;
            if (last > S) {
                log_info(0, log_fp, "%s%s L2TOC_E@0x%llx(%u) last_vvoff 0x%llx > vszblk 0x%llx\n", t2, label,
                         ull(off), i, ull(last), ull(S));
                MA_ERROR("%s%s L2TOC_E Fail last_vvoff check, cannot fix\n", t1, label);
                free_page(rec);
                return 1;
            }
            // SA entries may leave holes but must not go backwards; SD entries must join exactly.
            // SD2 gets neither test, its position being taken from the entry itself.
            bool overlap = sid == SA_ID && t.bmtoc_off < m;
            bool gap = sid == SD_ID && t.bmtoc_off != m;
            if (overlap || gap) {
                const char *what = overlap ? "overlapped" : "non-contiguous";
                log_info(0, log_fp, "%s%s L2TOC_E@0x%llx(%u) %s space, l2h_mapoff 0x%llx l2toce->bmtoc_off 0x%llx\n", t2,
                         label, ull(off), i, what, ull(m), ull(t.bmtoc_off));
                MA_ERROR("%s%s L2TOC_E has %s space, cannot fix\n", t1, label, what);
                free_page(rec);
                return 1;
            }
            // Sequence numbers run on across entries and header pages, which keeps each record's
            // index equal to its bitmap's number.
            if (t.bmtoc_seq != n) {
                log_info(0, log_fp, "%s%s L2TOC_E@0x%llx(%u) non-contiguous l2h seq expect 0x%x got 0x%x\n", t2,
                         label, ull(off), i, t.bmtoc_seq, n);
                MA_ERROR("%s%s L2TOC_E has non-contiguous l2h seq, cannot fix\n", t1, label);
                free_page(rec);
                return 1;
            }
            // Disk data, not the tool's invariants: pages per L2 bitmap and whole pages covered.
            if (t.bmtoc_nxt_dsk_off % ADM_PAGE_BLOCKS != 0) {
                MA_ERROR("%s%s L2TOC_E Odd l2toce->bmtoc_nxt_dsk_off 0x%llx, cannot fix\n", t1, label,
                         ull(t.bmtoc_nxt_dsk_off));
                free_page(rec);
                return 1;
            }
            // The value divides the page count when the array is first sized, so zero must be
            // turned away before that.
            if (t.bmtoc_nfree == 0) {
                MA_ERROR("%s%s L2TOC_E Odd l2toce->bmtoc_nfree 0, cannot fix\n", t1, label);
                free_page(rec);
                return 1;
            }
            // The lookup relies on each entry naming its space.
            if (t.bmtoc_bid != sid) {
                MA_ERROR("%s%s L2TOC_E Odd l2toce->bmtoc_bid %u, cannot fix\n", t1, label,
                         static_cast<unsigned>(t.bmtoc_bid));
                free_page(rec);
                return 1;
            }
            m = t.bmtoc_off;
            uint64_t covered = t.bmtoc_nxt_dsk_off / ADM_PAGE_BLOCKS;
            for (uint32_t j = 0; j < t.bmtoc_ntotal; j++) {
                uint64_t l2h_blk = t.bmtoc_dsk_off + uint64_t{ADM_PAGE_BLOCKS} * j;
                // Stops an entry whose bitmap count is too large: its full bitmaps would run past
                // the space before the test of the last one is reached.
                if (m >= S) {
                    log_info(0, log_fp, "%s%s L2H@0x%llx(%u) L2TOC_E@0x%llx(%u) l2h_mapoff 0x%llx >= vszblk 0x%llx\n",
                             t3, label, ull(l2h_blk), n, ull(off), i, ull(m), ull(S));
                    MA_ERROR("%s%s L2H l2h_mapoff >= vszblk cannot fix\n", t1, label);
                    free_page(rec);
                    return 1;
                }
                uint64_t ntotal = t.bmtoc_nfree;
                // All bitmaps but the last are full; the last takes the remainder. With 25 pages
                // covered, 10 per bitmap and 3 bitmaps, the third gets 25 - 20 = 5. Covering 20
                // pages would leave it empty and 35 would give it 15, so both are refused.
                if (j + 1 == t.bmtoc_ntotal) {
                    uint64_t before = uint64_t{t.bmtoc_nfree} * j;
                    ntotal = covered > before ? covered - before : 0;
                    if (ntotal > t.bmtoc_nfree || covered <= before) {
                        log_info(0, log_fp,
                                 "%s%s L2H@0x%llx(%u) L2TOC_E@0x%llx(%u) l2h->bmtoc_ntotal 0x%llx > l2toce->bmtoc_nfree "
                                 "0x%llx\n",
                                 t3, label, ull(l2h_blk), n, ull(off), i, ull(ntotal), ull(t.bmtoc_nfree));
                        MA_ERROR("%s%s L2H l2h->bmtoc_ntotal >  l2toce->bmtoc_nfree, cannot fix\n", t1, label);
                        free_page(rec);
                        return 1;
                    }
                }
                // Estimates the array size from the first entry: 1000 pages at 100 per bitmap give
                // room for 20 records. Later entries with smaller bitmaps are handled by growth.
                uint64_t first_cap = P / t.bmtoc_nfree + 10;
                if (!make_room(array, &cap, n, static_cast<uint32_t>(first_cap)))
                    MA_ASSERT_AS(false, "*l2harray");
                admpage_t *r = &(*array)[n];
                memset(r, 0, sizeof(*r));
                dlist_init(&r->ap_link);
                qor_mutex_init(&r->ap_mtx);
                r->ap_bvv = vv;
                // The record's header is derived from the entry; the L2H page itself is not read
                // here. Its free count starts equal to its total, as if no page were in use.
                r->ap_mbmtoc.bmtoc_magic = sp.l2h;
                r->ap_mbmtoc.bmtoc_bid = static_cast<uint16_t>(sid);
                r->ap_mbmtoc.bmtoc_seq = t.bmtoc_seq + j;
                r->ap_mbmtoc.bmtoc_off = m;
                r->ap_mbmtoc.bmtoc_dsk_off = l2h_blk;
                r->ap_mbmtoc.bmtoc_nxt_dsk_bid = ADM_END_BID;
                r->ap_mbmtoc.bmtoc_nxt_dsk_off = ADM_END_OFF;
                r->ap_mbmtoc.bmtoc_ntotal = static_cast<uint32_t>(ntotal);
                r->ap_mbmtoc.bmtoc_nfree = static_cast<uint32_t>(ntotal);
                uint64_t start = m;
                m += ADM_PAGE_BLOCKS * ntotal;
                log_info(5, log_fp, "%s%s L2H@0x%llx(%u) 0x%llx-0x%llx <%u>\n", t3, label, ull(l2h_blk), n,
                         ull(start), ull(m), static_cast<unsigned>(ntotal));
                n++;
            }
            // The last bitmap takes whatever remains, so the two ends agree whenever there is at
            // least one bitmap. What this catches is an entry with a length but a bmtoc_ntotal of
            // 0.
            if (m != last) {
                MA_ERROR("%s%s L2TOC_E@0x%llx(%u) l2h_mapoff 0x%llx differs from last_vvoff 0x%llx, cannot fix\n", t1,
                         label, ull(off), i, ull(m), ull(last));
                free_page(rec);
                return 1;
            }
        }
        if (rec == nullptr)
            break; // the chain ended at the previous page
        if (h->bmtoc_ntotal != i) {
            log_info(0, log_fp, "%s%s L2TOC_H@0x%llx(%u) Bad l2toch->bmtoc_ntotal except %u got %u\n", t1, label,
                     ull(off), pos, h->bmtoc_ntotal, i);
            MA_ERROR("%s%s L2TOC_H Fail l2toch->bmtoc_ntotal check, cannot fix\n", t1, label);
            free_page(rec);
            return 1;
        }
        rec->ap_mbmtoc = *h;
        dlist_add_back(list, &rec->ap_link);
        prev = rec;
        if (chain_ends)
            break;
        off = h->bmtoc_nxt_dsk_off;
        bid = h->bmtoc_nxt_dsk_bid;
    }
    // Falling short of the space is fatal, while a position beyond it is only logged.
    if (m != S) {
        log_info(0, log_fp, "%s%s L2TOC_H Bad  l2h_mapoff 0x%llx mismatch vszblk 0x%llx\n", t1, label, ull(m), ull(S));
        if (m < S) {
            MA_ERROR("%s%s L2TOC_H Inconsistent, l2h_mapoff 0x%llx < vszblk 0x%llx.\n", t1, label, ull(m), ull(S));
            return 1;
        }
    }
    // Needed even when no entry was found, as the array must still hold its end marker. The marker
    // sits at index n, has bmtoc_off ADM_END_OFF and is not included in *count.
    if (!make_room(array, &cap, n, 10))
        MA_ASSERT_AS(false, "*l2harray");
    memset(&(*array)[n], 0, sizeof(admpage_t));
    (*array)[n].ap_mbmtoc.bmtoc_off = ADM_END_OFF;
    *count = n;
    if (l2defrag && sid != SA_ID) {
        // Each job touches only its own record, so the jobs need no lock among themselves. The
        // wait below ensures that the counts are filled in, and the array no longer used by the
        // pool, when the caller gets it.
        for (uint32_t k = 0; k < n; k++)
            qor_thdpool_dispatch(global_thdpool, update_free_cnt, &(*array)[k]);
        while (qor_thdpool_pending(global_thdpool) != 0)
            mapaudit_sleep(MA_POOL_POLL_SECS);
    }
    return 0;
}

// Pool job that fills a record's free and used counts from the L2H page on disk. The page buffer
// is private to the job.
void update_free_cnt(void *arg)
{
    admpage_t *r = static_cast<admpage_t *>(arg);
    uint8_t *page = static_cast<uint8_t *>(qor_alloc(PAGE_SIZE));
    if (page == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc l2h page, size 0x%x.\n", PAGE_SIZE);
    admvvio(r->ap_bvv, DO_READ, r->ap_mbmtoc.bmtoc_dsk_off, page, PAGE_SIZE);
    // After a recorded error the buffer may not hold the page, so the counts are left as they
    // were.
    if (!error_recorded()) {
        adm_bmap_toc_t h;
        memcpy(&h, page, sizeof(h));
        // Limits the free count to the total so that the subtraction below cannot wrap: a total of
        // 100 with 120 free gives 100 free and 0 used.
        uint32_t nfree = h.bmtoc_nfree < h.bmtoc_ntotal ? h.bmtoc_nfree : h.bmtoc_ntotal;
        r->ap_free_cnt = static_cast<uint16_t>(nfree);
        r->ap_use_cnt = static_cast<uint16_t>(h.bmtoc_ntotal - nfree);
    }
    qor_free(page);
}

// Sorts an array of pointers to records, not the records themselves, hence the double indirection.
int compare_free_cnt(const void *a, const void *b)
{
    const admpage_t *ra = *static_cast<admpage_t *const *>(a);
    const admpage_t *rb = *static_cast<admpage_t *const *>(b);
    // The Part's "never 0" breaks qsort's contract (equal records would each sort before the other);
    // equal counts give 0, which keeps the order the Part asks for (most free first, ties undefined).
    if (ra->ap_free_cnt == rb->ap_free_cnt)
        return 0;
    return ra->ap_free_cnt < rb->ap_free_cnt ? 1 : -1;
}

// The element comes first and the key second. An entry with bmtoc_seq 20 and 5 bitmaps matches 20
// to 24. Subtracting after the first test avoids the overflow that adding the count to the start
// could cause.
int l2toce_cmp_seq(const void *elem, const void *key)
{
    const adm_bmap_toc_t *e = static_cast<const adm_bmap_toc_t *>(elem);
    uint32_t seq = *static_cast<const uint32_t *>(key);
    if (seq < e->bmtoc_seq)
        return -1;
    if (seq - e->bmtoc_seq < e->bmtoc_ntotal)
        return 0;
    return 1;
}

// Finds the entry that covers bitmap seq, trying the hint first and then walking the header pages.
// The result points into a page owned by the list, so it is valid only until that list is freed;
// null means no entry covers seq.
adm_bmap_toc_t *l2seq_to_l2toce(int kind, uint32_t seq)
{
    int sid = ar_to_sid(kind);
    const SpaceMagics &sp = kSpaces[sid];
    const char *label = space_labels[sid];
    mo_dlist_t *list = sid == SA_ID ? &l2tochar1 : &l2tochar5[sid - 1];
    if (ptoce_hint != nullptr) {
        MA_ASSERT(ptoce_hint <= last_ptoce_hint);
        // The hint is shared by all spaces and may come from another one, so magic and bid are
        // checked before the range. It pays off when successive calls move on by one entry; a miss
        // costs only the walk.
        if (ptoce_hint->bmtoc_magic == sp.entry && ptoce_hint->bmtoc_bid == sid && l2toce_cmp_seq(ptoce_hint, &seq) == 0) {
            adm_bmap_toc_t *found = ptoce_hint;
            if (found == last_ptoce_hint)
                ptoce_hint = last_ptoce_hint = nullptr;
            else
                ptoce_hint++;
            return found;
        }
    }
    for (mo_dlist_t *node = list->next; node != list; node = node->next) {
        admpage_t *page = ADMPAGE_OF(node);
        adm_bmap_toc_t *ptoc = reinterpret_cast<adm_bmap_toc_t *>(page->ap_dskpage);
        MA_ASSERT(ptoc->bmtoc_magic == sp.header);
        MA_ASSERT_AS(ptoc->bmtoc_bid == sid, "ptoc->bmtoc_bid == ar1");
        uint32_t total = ptoc->bmtoc_ntotal;
        // An empty page has no last entry, and total - 1 would wrap.
        if (total == 0)
            continue;
        adm_bmap_toc_t *first_ptoc = ptoc + 1;
        // Pages are in ascending order: if this one ends at bitmap 99, a search for 150 goes on to
        // the next page. If it starts beyond seq, no later page can match and the walk stops.
        const adm_bmap_toc_t &lastent = first_ptoc[total - 1];
        if (lastent.bmtoc_seq + lastent.bmtoc_ntotal <= seq)
            continue;
        if (first_ptoc[0].bmtoc_seq > seq)
            break;
        int idx = qor_binary_search(&seq, first_ptoc, static_cast<int>(total), sizeof(adm_bmap_toc_t), l2toce_cmp_seq);
        if (idx < 0)
            break;
        MA_ASSERT_AS(static_cast<uint32_t>(idx) < total, "idx < ptoc->bmtoc_ntotal");
        MA_ASSERT_AS(first_ptoc[idx].bmtoc_magic == sp.entry, "first_ptoc[idx].bmtoc_magic == magic");
        MA_ASSERT_AS(first_ptoc[idx].bmtoc_bid == sid, "first_ptoc[idx].bmtoc_bid == ar1");
        // The hint never crosses a page; after the last entry it is cleared and the next lookup
        // walks the list.
        if (static_cast<uint32_t>(idx) + 1 < total) {
            ptoce_hint = &first_ptoc[idx + 1];
            last_ptoce_hint = &first_ptoc[total - 1];
        } else {
            ptoce_hint = last_ptoce_hint = nullptr;
        }
        return &first_ptoc[idx];
    }
    log_info(0, log_fp, "bmap_seq_to_l2toc: no toc for %s, seqid %d\n", label, static_cast<int>(seq));
    return nullptr;
}

// Has to run before any header page is freed, since the next lookup reads through the hint.
void l2toc_forget_hint(void)
{
    ptoce_hint = last_ptoce_hint = nullptr;
}

void free_l2toc(mo_dlist_t *list, admpage_t **array, uint32_t *count)
{
    // Comes first because the hint may point into the pages freed next. It is dropped even if it
    // belongs to another space, which costs that space one walk.
    l2toc_forget_hint();
    free_admpagelist(list);
    // The array may be null if no record was ever made. The extra one in the count takes in the
    // end marker.
    if (*array != nullptr) {
        // The records hold no buffers of their own until the bitmap checks give them some.
        free_admpagearray(*array, *count + 1);
        *array = nullptr;
    }
    *count = 0;
}
