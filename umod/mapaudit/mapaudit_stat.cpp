// The statistics page check (mapaudit_stat.h).
#include "mapaudit_stat.h"

#include <string.h>

#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_l2toc.h"
#include "mapaudit_toc.h"

// Compares the statistics page of one space, already in memory, with the totals gathered by the
// bitmap checks, and corrects it. check_stat_page copies the header and the counters out of the
// page, adjusts the copies and puts them back; the page goes to disk only in fix mode and only
// when something changed. The totals are globals, so the bitmap checks of that space have to
// finish first. Findings go into both ercnt and stat_ercnt, while a lag explained by space this
// run freed only causes a rewrite.
vadm_stat_info_t admstat;
uint32_t ar1sum_ntotal_l1h, ar5sum_ntotal_l1h[2];
uint64_t ar1sum_ntotal_l2h, ar5sum_ntotal_l2h[2];
atomic_t stat_ercnt;

admpage_t *ar1stat, *ar5stat[2];

namespace {


// Gives the exact type %lld expects, since int64_t is plain long on some platforms. Unsigned page
// counters passed through it are compared as signed numbers, like the totals in memory.
long long ll(int64_t v)
{
    return static_cast<long long>(v);
}

} // namespace

void check_stat_page(vvol_t *vv, admpage_t *rec, int kind, uint64_t blk_off)
{
    const int sid = ar_to_sid(kind);
    const char *label = space_labels[sid];
    uint8_t *page = rec->ap_dskpage;
    adm_bmap_toc_t h;
    // Copied out because a byte buffer need not be aligned for these structs; changes take effect
    // in the page only when the copies are put back near the end.
    memcpy(&h, page, sizeof(h));
    adm_statis_t st;
    memcpy(&st, page + ADM_STAT_OFF, sizeof(st));
    // s is a code, not a count: 1 for magic or link, 2 for the header totals, 3 for the counters,
    // a later finding replacing an earlier one. q asks for a rewrite without counting an error.
    int s = 0, q = 0;
    const uint32_t magic = sid == SA_ID ? BMAP_AR1_STAT_MAGIC : BMAP_AR5_STAT_MAGIC;
    if (h.bmtoc_magic != magic) {
        h.bmtoc_magic = magic;
        s = 1;
    }
    // The statistics page has no successor, so its link must hold the end mark.
    if (h.bmtoc_nxt_dsk_bid != ADM_END_BID) {
        log_info(0, log_fp, "%s: ar1 %d nxt_dsk_bid 0x%x\n", "check_stat_page", kind, h.bmtoc_nxt_dsk_bid);
        h.bmtoc_nxt_dsk_bid = ADM_END_BID;
        s = 1;
    }
    // SA has its own variable, while SD (1) and SD2 (2) sit at indexes 0 and 1, hence sid - 1.
    const uint32_t l2_total = sid == SA_ID ? ar1sum_ntotal_l1h : ar5sum_ntotal_l1h[sid - 1];
    const uint64_t pg_total = sid == SA_ID ? ar1sum_ntotal_l2h : ar5sum_ntotal_l2h[sid - 1];
    // The header's nfree field holds the page total here, cut to 32 bits in the comparison and in
    // the store alike.
    if (h.bmtoc_ntotal != l2_total || h.bmtoc_nfree != static_cast<uint32_t>(pg_total)) {
        uint32_t old_total = h.bmtoc_ntotal, old_free = h.bmtoc_nfree;
        h.bmtoc_ntotal = l2_total;
        h.bmtoc_nfree = static_cast<uint32_t>(pg_total);
        s = 2;
        log_info(0, log_fp, "\n%s stat page header: ntotal should be %d (%d),\n\tnfree counter should be %d (%d)\n",
                 label, static_cast<int>(h.bmtoc_ntotal), static_cast<int>(old_total), static_cast<int>(h.bmtoc_nfree),
                 static_cast<int>(old_free));
    } else {
        log_info(0, log_fp, "\n%s stat page ntotal %d, nfree %d.\n", label, static_cast<int>(h.bmtoc_ntotal),
                 static_cast<int>(h.bmtoc_nfree));
    }
    const int64_t mem_l2 = admstat.vadmstat_nl2bmap_total[sid], mem_l2free = admstat.vadmstat_nl2bmap_free[sid];
    const int64_t mem_pg = admstat.vadmstat_npgs_total[sid], mem_pgfree = admstat.vadmstat_npgs_free[sid];
    const int64_t freed_pg = admstat.vadmstat_npgs_freed_mapaudit[sid];
    const int64_t freed_l2 = admstat.vadmstat_nl2bmap_freed_mapaudit[sid];
    // Pages and L2 bitmaps this check freed itself make the disk lag: no error, only a rewrite.
    int64_t disk_pgfree = static_cast<int64_t>(st.admstat_npgs_free);
    // With 120 pages free in memory, 100 on disk and 30 freed by this run, the gap of 20 is
    // explained and the disk value becomes 120. With only 10 freed it is left for the comparison
    // below to report.
    if (freed_pg != 0 && disk_pgfree < mem_pgfree && mem_pgfree - disk_pgfree <= freed_pg) {
        log_info(0, log_fp, "%s stat page - mapaudit freed pages.\n\tL2 bmap total in memory %lld on disk %lld mapaudit "
                            "freed %lld\n",
                 label, ll(mem_pgfree), ll(disk_pgfree), ll(freed_pg));
        st.admstat_npgs_free = static_cast<uint64_t>(mem_pgfree);
        q = 1;
    }
    int64_t disk_l2free = static_cast<int64_t>(st.admstat_nl2bmap_free);
    if (freed_l2 != 0 && disk_l2free < mem_l2free && mem_l2free - disk_l2free <= freed_l2) {
        log_info(0, log_fp, "%s stat page mapaudit freed L2 bmaps.\n\ttotal in memory %lld on disk %lld mapaudit freed "
                            "%lld\n",
                 label, ll(mem_l2free), ll(disk_l2free), ll(freed_l2));
        st.admstat_nl2bmap_free = static_cast<uint64_t>(mem_l2free);
        q = 1;
    }
    // Has to follow the two adjustments above, so that only differences they do not explain count
    // as errors.
    if (ll(st.admstat_nl2bmap_total) == mem_l2 && ll(st.admstat_nl2bmap_free) == mem_l2free &&
        ll(st.admstat_npgs_total) == mem_pg && ll(st.admstat_npgs_free) == mem_pgfree) {
        log_info(0, log_fp, "%s stat page: L2 bmap total %lld, L2 bmap free %lld,\n\tpage total %lld page free %lld.\n",
                 label, ll(mem_l2), ll(mem_l2free), ll(mem_pg), ll(mem_pgfree));
    } else {
        log_info(0, log_fp,
                 "%s stat page content inconsistent.\n\tL2 bmap total should be %lld (%lld),L2 bmap free should be "
                 "%lld, (%lld)\n\tpage total should be %lld (%lld),page free should be %lld (%lld)\n,\tmapaudit npgs "
                 "freed %lld nl2bmap freed %lld\n",
                 label, ll(mem_l2), ll(st.admstat_nl2bmap_total), ll(mem_l2free), ll(st.admstat_nl2bmap_free),
                 ll(mem_pg), ll(st.admstat_npgs_total), ll(mem_pgfree), ll(st.admstat_npgs_free), ll(freed_pg),
                 ll(freed_l2));
        st.admstat_nl2bmap_total = static_cast<uint64_t>(mem_l2);
        st.admstat_nl2bmap_free = static_cast<uint64_t>(mem_l2free);
        st.admstat_npgs_total = static_cast<uint64_t>(mem_pg);
        st.admstat_npgs_free = static_cast<uint64_t>(mem_pgfree);
        s = 3;
    }
    memcpy(page, &h, sizeof(h));
    memcpy(page + ADM_STAT_OFF, &st, sizeof(st));
    // Prints the counted totals, not what the page held, so the line is the same whether or not
    // the page was wrong.
    if (mapaudit_output_fs != nullptr)
        fprintf(mapaudit_output_fs, "check_stat_page:\t%s\t%lld\t%lld\t%lld\t%lld\n", label, ll(mem_l2), ll(mem_l2free),
                ll(mem_pg), ll(mem_pgfree));
    if (adm_fix && (s != 0 || q != 0))
        admvvio(vv, DO_WRITE, blk_off, page, PAGE_SIZE);
    atomic_add(s, &ercnt);
    atomic_add(s, &stat_ercnt);
}
