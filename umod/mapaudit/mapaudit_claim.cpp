// Page claims, the metadata pages' checks and the estimate's space accounting (mapaudit_claim.h).
#include "mapaudit_claim.h"

#include <string.h>

#include "mapaudit_defrag.h"
#include "mapaudit_family.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_l1h.h"
#include "mapaudit_l2toc.h"
#include "mapaudit_stat.h"

// Finds pages of a volume family that have more than one owner, by claiming pages in an in-memory
// copy of the L2 bitmaps. A claim finds the record whose range holds the block, then tests and
// clears the page's bit under that record's mutex and keeps the claimer for later questions. The
// metadata checks go through the same claims with a reserved virtual block, so data pointing at a
// claimed metadata page collides with it. The estimate mode keeps separate bucket counters per
// volume, which must be set up before entries are counted and released after counting has ended.
atomic_t xbadtte;
// Indexed by volume id through slot_of; an entry is set from init_bmap_account until
// free_bmap_account.
bmp_stats_t *bmp_stat[65536];

namespace {

unsigned long long ull(uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

// Volume ids are below 65536 once loaded (larger ones are refused).
uint32_t slot_of(const vvol_t *vv)
{
    MA_ASSERT(vv->v_id < 65536);
    return vv->v_id;
}

// A space's L2 bitmap records and the blocks a full one covers.
struct Space {
    admpage_t *recs;
    uint32_t count;
    uint64_t step, base;
    const char *label;
};

// SD and SD2 count from their first record's offset, the SA from block 0. A space without records
// gets base 0, and lookup refuses it before using the base.
Space space_of(int kind)
{
    const int sid = ar_to_sid(kind);
    if (sid == SA_ID)
        return {l2har1, l2har1cnt, 0x10000, 0, space_labels[sid]};
    admpage_t *recs = l2har5[sid - 1];
    const uint32_t n = l2har5cnt[sid - 1];
    return {recs, n, 0x40000, recs != nullptr && n != 0 ? recs[0].ap_mbmtoc.bmtoc_off : 0, space_labels[sid]};
}

uint64_t range_end(const admpage_t &r)
{
    return r.ap_mbmtoc.bmtoc_off + uint64_t{ADM_PAGE_BLOCKS} * r.ap_mbmtoc.bmtoc_ntotal;
}

// The record whose range holds vvoff: an arithmetic guess, corrected by walking a few records.
admpage_t *lookup(const Space &s, uint64_t vvoff)
{
    if (s.recs == nullptr || s.count == 0)
        return nullptr;
    // Rounds the distance from the base up, so with evenly spaced records the guess is the right
    // one or the one after it. SA block 0x10020 gives (0x10020 + 0xffff) / 0x10000 = 2, and the
    // walk back lands on record 1. A block below the base gives 0 or wraps to a huge index, and
    // both end at null.
    uint64_t idx = (vvoff + s.step - s.base - 1) / s.step;
    // The rounding also brings blocks inside the last record here, as their guess can equal the
    // count; the walk from 0 still finds them.
    if (idx >= s.count) {
        log_info(7, log_fp, "%s vvoff 0x%llx r5off 0x%llx l2bmap first guess out of range, search from beginning\n",
                 s.label, ull(vvoff), ull(s.base));
        idx = 0;
    }
    // Both walks rely on ascending block order: back past records that start too late, then
    // forward past those that end too early.
    while (idx > 0 && s.recs[idx].ap_mbmtoc.bmtoc_off > vvoff)
        idx--;
    while (idx < s.count && range_end(s.recs[idx]) <= vvoff)
        idx++;
    // A block in a gap stops at the later record, whose start lies beyond it.
    if (idx >= s.count || s.recs[idx].ap_mbmtoc.bmtoc_off > vvoff)
        return nullptr;
    return &s.recs[idx];
}

// Under the record's mutex: the picture (every page free) and its claimers, made at the first claim.
void make_picture(admpage_t *r)
{
    const uint32_t n = r->ap_mbmtoc.bmtoc_ntotal;
    const size_t words = (static_cast<size_t>(n) + 63) / 64;
    r->ap_membits = static_cast<uint64_t *>(qor_alloc(words * 8 + 8));
    r->ap_claimer = static_cast<page_claimer_t *>(qor_alloc(sizeof(page_claimer_t) * (n + 1)));
    if (r->ap_membits == nullptr || r->ap_claimer == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc l2h bits, size 0x%x.\n", n);
    // The claimer entries need no starting value: they are read only where a bit is clear, and
    // claim_page fills the entry in the same mutex hold that clears the bit.
    fill_one(r->ap_membits, n);
}

// The cross-reference slot of a volume in a record (taken at its first claim), or -1 when all
// 20 slots belong to other volumes: the claim is then made without a cross reference.
int xref_slot(admpage_t *r, uint32_t vvid)
{
    // Needs the record's mutex held by the caller. The slot is taken before the page's bit is
    // tested, so a volume can own a slot without a successful claim.
    const int used = r->ap_vvcnt;
    for (int i = 0; i < used; i++)
        if (r->ap_vvid[i] == vvid)
            return i;
    if (used >= ADM_XREF_SLOTS)
        return -1;
    r->ap_vvid[used] = vvid;
    r->ap_vvcnt = used + 1;
    return used;
}

} // namespace

int claim_page(uint64_t vvoff, uint64_t va, int kind, int inv_off, FILE *lfp, uint32_t vvid, claim_clash_t *clash)
{
    // Set before the first return, so a caller can test cc_first after any result.
    if (clash != nullptr)
        clash->cc_first.pc_va = MA_META_VA;
    const Space s = space_of(kind);
    admpage_t *r = lookup(s, vvoff);
    if (r == nullptr) {
        if (inv_off == 0) {
            if (!l2defrag)
                log_info(0, lfp, "%s vvoff 0x%llx out of bitmap range, ignored.\n", s.label, ull(vvoff));
        } else {
            log_info(6, lfp, "%s vvoff 0x%llx out of bitmap range.\n", s.label, ull(vvoff));
        }
        return CLAIM_OUTSIDE;
    }
    adm_bmap_toc_t &h = r->ap_mbmtoc;
    // lookup ensured that p is below bmtoc_ntotal. With 32 blocks to a page, block 0x40860 in a
    // record starting at 0x40000 is page 0x860 / 32 = 67: word 1, bit 3.
    const uint32_t p = static_cast<uint32_t>((vvoff - h.bmtoc_off) / ADM_PAGE_BLOCKS);
    int rc;
    qor_mutex_enter(&r->ap_mtx);
    // The two flags share a word with ap_vvcnt, which the claims of other threads change: they
    // are read under the mutex too.
    const bool holey = r->ap_holey, defrag = r->ap_defrag;
    if (holey) {
        qor_mutex_exit(&r->ap_mtx);
        if (!l2defrag)
            log_info(0, lfp, "%s vvoff 0x%llx L2H@0x%llx seq %d holey is corrupted at bit %d.\n", s.label, ull(vvoff),
                     ull(h.bmtoc_off), static_cast<int>(h.bmtoc_seq), static_cast<int>(p));
        return CLAIM_TAKEN;
    }
    const int slot = l2cr ? xref_slot(r, vvid) : -1;
    if (r->ap_membits == nullptr)
        make_picture(r);
    uint64_t &word = r->ap_membits[p / 64];
    const uint64_t bit = uint64_t{1} << (p % 64);
    // A clear bit means the page is taken. The claimer is copied out under the mutex, so the
    // report needs no lock.
    if ((word & bit) == 0) {
        const page_claimer_t first = r->ap_claimer[p];
        qor_mutex_exit(&r->ap_mtx);
        // Only a clash with a volume's data goes back to the caller. When metadata holds the page,
        // or no clash was passed, it is logged here, except in defrag mode.
        if (clash != nullptr && first.pc_va != MA_META_VA) {
            clash->cc_first = first;
            clash->cc_l2h_off = h.bmtoc_off;
            clash->cc_bit = p;
        } else if (!l2defrag)
            log_info(0, lfp, "%s vvoff 0x%llx L2H@0x%llx is corrupted at bit %d.\n", s.label, ull(vvoff),
                     ull(h.bmtoc_off), static_cast<int>(p));
        rc = CLAIM_TAKEN;
    } else {
        // Bit, free count, cross reference and claimer change in one mutex hold, so another thread
        // sees the page either free or with its claimer complete.
        word &= ~bit;
        h.bmtoc_nfree--;
        if (slot >= 0)
            r->ap_refcnt[slot]++;
        r->ap_claimer[p].pc_va = va;
        r->ap_claimer[p].pc_vvid = vvid;
        qor_mutex_exit(&r->ap_mtx);
        // An expected claim is traced at level 7; with inv_off set, a page inside the bitmaps is
        // the surprise and is logged at level 0.
        if (inv_off == 0)
            log_info(7, lfp, "<L2 page claim: %s:%llx, %d-%d>\n", s.label, ull(vvoff), static_cast<int>(r - s.recs),
                     static_cast<int>(p));
        else if (!l2defrag)
            log_info(0, lfp, "<L2 page claim: %s:%llx, %d-%d>\n", s.label, ull(vvoff), static_cast<int>(r - s.recs),
                     static_cast<int>(p));
        rc = CLAIM_OK;
    }
    // Counted outside the mutex, so by an atomic add (claims of other threads count too).
    if (l2defrag && defrag && kind != AR_TYPE_SA && mark_defrag_range(vvid, va, kind) == 0)
        __atomic_fetch_add(&r->ap_defraged, 1, __ATOMIC_RELAXED);
    return rc;
}

int claim_page_free(uint64_t vvoff, int kind)
{
    // The answer is a snapshot: another thread may claim the page once the mutex is released, so a
    // 1 reserves nothing.
    admpage_t *r = lookup(space_of(kind), vvoff);
    if (r == nullptr)
        return 0;
    const uint32_t p = static_cast<uint32_t>((vvoff - r->ap_mbmtoc.bmtoc_off) / ADM_PAGE_BLOCKS);
    qor_mutex_enter(&r->ap_mtx);
    const int free = !r->ap_holey && (r->ap_membits == nullptr || ((r->ap_membits[p / 64] >> (p % 64)) & 1) != 0);
    qor_mutex_exit(&r->ap_mtx);
    return free;
}

int get_page_claimer(uint64_t vvoff, int kind, page_claimer_t *who)
{
    // *who is written only when the result is 1, and holds MA_META_VA when a metadata check made
    // the claim.
    admpage_t *r = lookup(space_of(kind), vvoff);
    if (r == nullptr)
        return 0;
    const uint32_t p = static_cast<uint32_t>((vvoff - r->ap_mbmtoc.bmtoc_off) / ADM_PAGE_BLOCKS);
    int known = 0;
    qor_mutex_enter(&r->ap_mtx);
    if (r->ap_membits != nullptr && (r->ap_membits[p / 64] & (uint64_t{1} << (p % 64))) == 0) {
        *who = r->ap_claimer[p];
        known = 1;
    }
    qor_mutex_exit(&r->ap_mtx);
    return known;
}

int inj_vtte_err(int level)
{
    // Injection applies to one table level. Level 0 fails each call as taken and leaves the
    // counter alone; at other levels counter values 9 and 56 give outside, 31 and 78 give taken.
    if (atomic_read(&inj_btte) == 0 || level != inj_btte_level)
        return 0;
    if (level == 0)
        return CLAIM_TAKEN;
    switch (atomic_inc_return(&xbadtte) % 47) {
    case 9:
        return CLAIM_OUTSIDE;
    case 31:
        return CLAIM_TAKEN;
    default:
        return CLAIM_OK;
    }
}

int claim_excp_vtte(const vtte_t *entry, int kind, uint64_t va, int level, FILE *lfp, uint32_t vvid,
                    claim_clash_t *clash)
{
    if (clash != nullptr)
        clash->cc_first.pc_va = MA_META_VA;
    const int sid = ar_to_sid(kind);
    // The entry's space must match before its block number means anything: the same number in
    // another space would be looked up in the wrong records.
    if (static_cast<int>(entry->vt_adm_bid) != sid) {
        if (!l2defrag)
            log_info(0, lfp, "invalid bid for vtte %p %d %d .\n", static_cast<const void *>(entry),
                     static_cast<int>(entry->vt_adm_bid), sid);
        return CLAIM_OUTSIDE;
    }
    // An injected failure returns without a claim, so the page's bit is left as it was.
    int inj = inj_vtte_err(level);
    if (inj != 0)
        return inj;
    return claim_page(try_tte2dblk(entry), va, kind, 0, log_fp, vvid, clash);
}

int vrfy_meta_used_by_sa(vvol_t *vv)
{
    // The expected answer is CLAIM_OUTSIDE. A probe that hits a free page does claim it, so a
    // later claim of that page comes back as taken. A hit does not stop the remaining probes.
    int bad = 0;
    auto probe = [&](uint64_t off, const char *fmt, auto... args) {
        if (claim_page(off, MA_META_VA, AR_TYPE_SA, 1, log_fp, vv->v_id) != CLAIM_OUTSIDE) {
            log_info(0, log_fp, fmt, args...);
            bad = 1;
        }
    };
    probe(0, "SA p0toc voff 0 is available on SA L2Bmap\n");
    for (uint32_t i = 0; i < l2har1cnt; i++)
        probe(l2har1[i].ap_mbmtoc.bmtoc_dsk_off, "Invalid SA voff 0x%llx for SA L2bmap i %d, seq %d\n",
              ull(l2har1[i].ap_mbmtoc.bmtoc_dsk_off), static_cast<int>(i), static_cast<int>(l2har1[i].ap_mbmtoc.bmtoc_seq));
    for (mo_dlist_t *n = l1har1.next; n != &l1har1; n = n->next) {
        const adm_bmap_toc_t &h = ADMPAGE_OF(n)->ap_mbmtoc;
        probe(h.bmtoc_dsk_off, "Invalid SA voff 0x%llx for SA L1bmap seq %d\n", ull(h.bmtoc_dsk_off),
              static_cast<int>(h.bmtoc_seq));
    }
    for (mo_dlist_t *n = l2tochar1.next; n != &l2tochar1; n = n->next) {
        adm_bmap_toc_t h;
        memcpy(&h, ADMPAGE_OF(n)->ap_dskpage, sizeof h);
        probe(h.bmtoc_dsk_off, "Invalid SA voff 0x%llx for SA L2TOC seq %d\n", ull(h.bmtoc_dsk_off),
              static_cast<int>(h.bmtoc_seq));
    }
    if (ar1stat != nullptr && ar1stat->ap_dskpage != nullptr) {
        adm_bmap_toc_t h;
        memcpy(&h, ar1stat->ap_dskpage, sizeof h);
        probe(h.bmtoc_dsk_off, "Invalid SA voff 0x%llx for SA stat pg\n", ull(h.bmtoc_dsk_off));
    }
    return bad;
}

int claim_meta_used_by_sd(vvol_t *vv, int sid)
{
    // The reverse of vrfy_meta_used_by_sa: these pages must lie in the SA bitmaps and be free.
    // Their claims stay in the picture, so a second call for the same sid would find them taken.
    MA_ASSERT(ISAR5BID(sid));
    const int x = sid - 1;
    int bad = 0;
    auto take = [&](uint64_t off, const char *fmt, auto... args) {
        if (claim_page(off, MA_META_VA, AR_TYPE_SA, 0, log_fp, vv->v_id) != CLAIM_OK) {
            log_info(0, log_fp, fmt, args...);
            bad = 1;
        }
    };
    // The claim is for the SA page that stores the bitmap (bmtoc_dsk_off), not for the blocks it
    // describes (bmtoc_off).
    for (uint32_t i = 0; i < l2har5cnt[x]; i++) {
        const adm_bmap_toc_t &h = l2har5[x][i].ap_mbmtoc;
        take(h.bmtoc_dsk_off, "Invalid SA voff 0x%llx for SD (bid %d) L2bmap i %d, seq %d\n", ull(h.bmtoc_dsk_off),
             static_cast<int>(h.bmtoc_bid), static_cast<int>(i), static_cast<int>(h.bmtoc_seq));
    }
    for (mo_dlist_t *n = l1har5[x].next; n != &l1har5[x]; n = n->next) {
        const adm_bmap_toc_t &h = ADMPAGE_OF(n)->ap_mbmtoc;
        take(h.bmtoc_dsk_off, "Invalid SA voff 0x%llx for SD L1bmap seq %d\n", ull(h.bmtoc_dsk_off),
             static_cast<int>(h.bmtoc_seq));
    }
    for (mo_dlist_t *n = l1xhar5[x].next; n != &l1xhar5[x]; n = n->next) {
        const adm_bmap_toc_t &h = ADMPAGE_OF(n)->ap_mbmtoc;
        take(h.bmtoc_dsk_off, "Invalid SA voff 0x%llx for SD L1xbmap seq %d\n", ull(h.bmtoc_dsk_off),
             static_cast<int>(h.bmtoc_seq));
    }
    for (mo_dlist_t *n = l2tochar5[x].next; n != &l2tochar5[x]; n = n->next) {
        adm_bmap_toc_t h;
        memcpy(&h, ADMPAGE_OF(n)->ap_dskpage, sizeof h);
        take(h.bmtoc_dsk_off, "Invalid SA voff 0x%llx for SD L2TOC seq %d\n", ull(h.bmtoc_dsk_off),
             static_cast<int>(h.bmtoc_seq));
    }
    if (ar5stat[x] != nullptr && ar5stat[x]->ap_dskpage != nullptr) {
        adm_bmap_toc_t h;
        memcpy(&h, ar5stat[x]->ap_dskpage, sizeof h);
        take(h.bmtoc_dsk_off, "Invalid SA voff 0x%llx for SD stat pg\n", ull(h.bmtoc_dsk_off));
    }
    return bad;
}

uint32_t get_pgs_per_bmp(int kind)
{
    // These counts times 32 blocks give the steps in space_of, 0x10000 and 0x40000, so the two
    // must change together.
    switch (kind) {
    case AR_TYPE_SA:
        return ADM_SA_L2BMAP_PAGES;
    case AR_TYPE_SD:
    case AR_TYPE_SD2:
        return ADM_SD_L2BMAP_PAGES;
    default:
        qor_panic("no such ar type\n");
    }
}

uint64_t get_bmap_seq_num(uint64_t vvoff, int kind)
{
    // Buckets count from block 0, whereas lookup counts from the space's base. SD block 0x80020 is
    // page 16385, and 16385 / 8192 puts it in bucket 2.
    return vvoff / ADM_PAGE_BLOCKS / get_pgs_per_bmp(kind);
}

void init_bmap_account(vvol_t *vv)
{
    MA_ASSERT(sasdspace != 0);
    bmp_stats_t *bstat = static_cast<bmp_stats_t *>(qor_alloc(sizeof(bmp_stats_t)));
    MA_ASSERT(bstat != NULL);
    bmp_stat[slot_of(vv)] = bstat;
    const vvol_t *base = get_base_vvol(vv);
    const int kinds[] = {AR_TYPE_SA, AR_TYPE_SD, AR_TYPE_SD2};
    // A space of size 0 is skipped; do_bmap_account and do_free_bmap_account repeat this size test
    // before they touch its fields. The position in kinds must equal the space id.
    for (int s = 0; s < ADM_NSPACES; s++)
        if (mapaudit_get_vsz(base, s) != 0)
            alloc_bmap_account(vv, kinds[s]);
}

void alloc_bmap_account(vvol_t *vv, int kind)
{
    const int sid = ar_to_sid(kind);
    bmp_stats_t *bstat = bmp_stat[slot_of(vv)];
    MA_ASSERT(bstat != NULL);
    // Cleared first, so a space smaller than one page ends with no buckets and do_bmap_account
    // drops its entries at the bucket test.
    bstat->bst_acnt[sid] = nullptr;
    bstat->bst_acnt_sz[sid] = 0;
    const uint64_t b = mapaudit_get_vsz(get_base_vvol(vv), sid);
    if (b < ADM_PAGE_BLOCKS)
        return;
    const uint64_t pages = b / ADM_PAGE_BLOCKS, per = get_pgs_per_bmp(kind);
    // Rounded up so the tail gets a bucket: 20000 SD pages make two buckets of 8192 and one of
    // 3616.
    const uint64_t n = pages / per + (pages % per != 0 ? 1 : 0);
    atomic_t *bmp_acnt = static_cast<atomic_t *>(qor_alloc(sizeof(atomic_t) * n));
    MA_ASSERT(bmp_acnt != NULL);
    bstat->bst_acnt[sid] = bmp_acnt;
    bstat->bst_acnt_sz[sid] = static_cast<uint32_t>(n);
}

void do_bmap_account(vvol_t *vv, const vtte_t *entry, int kind)
{
    MA_ASSERT(sasdspace != 0);
    const int sid = ar_to_sid(kind);
    if (static_cast<int>(entry->vt_adm_bid) != sid || mapaudit_get_vsz(get_base_vvol(vv), sid) == 0)
        return;
    bmp_stats_t *bstat = bmp_stat[slot_of(vv)];
    MA_ASSERT(bstat != NULL);
    const uint64_t vvoff = try_tte2dblk(entry);
    MA_ASSERT_AS(vvoff % ADM_PAGE_BLOCKS == 0, "!(vvoff & DPG_SHFT)");
    const uint64_t bucket = get_bmap_seq_num(vvoff, kind);
    if (bucket >= bstat->bst_acnt_sz[sid])
        return;
    // Each increment returns its own value, so one caller sees 1 and one sees the full page count,
    // without a lock.
    const int32_t now = atomic_inc_return(&bstat->bst_acnt[sid][bucket]);
    if (now == 1)
        atomic_inc(&bstat->bst_ctr[sid]);
    // Equality keeps a bucket from being counted full again when more entries land in it. A short
    // last bucket of 3616 pages does not reach 8192 by its own pages counted once each.
    if (static_cast<uint32_t>(now) == get_pgs_per_bmp(kind))
        atomic_inc(&bstat->bst_full_ctr[sid]);
}

void do_free_bmap_account(vvol_t *vv, int kind)
{
    if (kind != AR_TYPE_SA && kind != AR_TYPE_SD && kind != AR_TYPE_SD2)
        qor_panic("no such ar type\n");
    const int sid = ar_to_sid(kind);
    if (mapaudit_get_vsz(get_base_vvol(vv), sid) == 0)
        return;
    bmp_stats_t *bstat = bmp_stat[slot_of(vv)];
    MA_ASSERT(bstat != NULL);
    atomic_t *counters = bstat->bst_acnt[sid];
    // do_bmap_account reads the size and the pointer without a lock, so counting threads must have
    // finished before this runs.
    bstat->bst_acnt[sid] = nullptr;
    bstat->bst_acnt_sz[sid] = 0;
    atomic_set(&bstat->bst_ctr[sid], 0);
    atomic_set(&bstat->bst_full_ctr[sid], 0);
    qor_free(counters);
}

void free_bmap_account(vvol_t *vv)
{
    MA_ASSERT(sasdspace != 0);
    const int kinds[] = {AR_TYPE_SA, AR_TYPE_SD, AR_TYPE_SD2};
    // The arrays are reached through bmp_stat, so they are released before the record and its
    // slot.
    for (int kind : kinds)
        do_free_bmap_account(vv, kind);
    qor_free(bmp_stat[slot_of(vv)]);
    bmp_stat[slot_of(vv)] = nullptr;
}
