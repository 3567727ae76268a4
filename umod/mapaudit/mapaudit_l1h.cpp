// The L1H and L1XH chains, the reclaimed L2 bitmaps and the expected pictures (mapaudit_l1h.h).
#include "mapaudit_l1h.h"

#include <string.h>

#include "mapaudit_family.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_l2h.h"
#include "mapaudit_l2toc.h"
#include "mapaudit_ldmap.h"
#include "mapaudit_toc.h"

mo_dlist_t l1har1 = {&l1har1, &l1har1};
mo_dlist_t l1har5[2] = {{&l1har5[0], &l1har5[0]}, {&l1har5[1], &l1har5[1]}};
mo_dlist_t l1xhar5[2] = {{&l1xhar5[0], &l1xhar5[0]}, {&l1xhar5[1], &l1xhar5[1]}};
uint32_t exp_reclaim_ctr[2];

namespace {

unsigned long long ull(uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

void free_page(admpage_t *page)
{
    free_admpage(page);
    qor_free(page);
}

void end_chain(adm_bmap_toc_t *h)
{
    h->bmtoc_nxt_dsk_bid = ADM_END_BID;
    h->bmtoc_nxt_dsk_off = ADM_END_OFF;
}

// What differs between the two chains.
struct Chain {
    const char *name;   // "L1H", "L1XH"
    const char *enough; // the line of a page past the expected L2 bitmaps
    const char *corrupt;
    const char *loaded;
    const char *short_pages; // a page of the chain's own past the L2 bitmaps the limit gave the others
    uint32_t magic, limit;
    bool xh;
};

// A page past the last L2 bitmap: the previous page ends the chain in memory (the header check
// rewrites it). The page itself is zeroed in fix mode only on proof that it is a stale page of
// this chain: its header is the chain's (magic, own offset, space id) and says it covers L2
// bitmaps from beyond the last one. A page already in the chain (a loop) or one that P0 names
// is live whatever it holds; a page of the chain's own that goes on over L2 bitmaps the pages
// before it were taken to cover is live too, and says the chain's pages cover fewer L2 bitmaps
// than the limit assumes: nothing can be cut then (false, the error recorded).
bool cut_after(vvol_t *vv, const Chain &c, mo_dlist_t *list, admpage_t *prev, uint64_t off, int sid, uint32_t n,
               uint32_t expl2cnt)
{
    bool in_chain = p0_names_page(off) != 0;
    for (mo_dlist_t *node = list->next; node != list && !in_chain; node = node->next)
        in_chain = ADMPAGE_OF(node)->ap_mbmtoc.bmtoc_dsk_off == off;
    uint8_t *page = nullptr;
    adm_bmap_toc_t h;
    bool ours = false;
    if (!in_chain) {
        page = static_cast<uint8_t *>(qor_alloc(PAGE_SIZE));
        if (page == nullptr)
            log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc %s page, size 0x%x.\n", c.name, PAGE_SIZE);
        admvvio(vv, DO_READ, off, page, PAGE_SIZE);
        memcpy(&h, page, sizeof h);
        ours = h.bmtoc_magic == c.magic && h.bmtoc_dsk_off == off && h.bmtoc_bid == sid;
        if (ours && h.bmtoc_off < expl2cnt) {
            qor_free(page);
            atomic_inc(&nfercnt);
            MA_ERROR(c.short_pages, trees[1], space_labels[sid], ull(off), static_cast<unsigned>(h.bmtoc_off),
                     expl2cnt, c.limit);
            return false;
        }
    }
    log_info(0, log_fp, c.enough, trees[1], space_labels[sid], ull(off), n, expl2cnt);
    if (prev != nullptr)
        end_chain(&prev->ap_mbmtoc);
    if (ours) {
        memset(page, 0, PAGE_SIZE);
        if (adm_fix)
            admvvio(vv, DO_WRITE, off, page, PAGE_SIZE);
    }
    qor_free(page);
    return true;
}

// Loads a chain into list: 0; 1 with the error recorded; 2 when an L1XH chain ended at a page of
// another kind.
int read_chain(vvol_t *vv, const Chain &c, uint64_t off, uint32_t bid, mo_dlist_t *list, uint32_t expl2cnt, int sid)
{
    const char *t1 = trees[1], *label = space_labels[sid];
    const uint32_t magic = c.xh ? BMAP_XSR5_MAGIC : (sid == SA_ID ? BMAP_AR1_L1H_MAGIC : BMAP_AR5_L1H_MAGIC);
    uint32_t n = 0;
    admpage_t *prev = nullptr;
    for (uint32_t seq = 0; off != ADM_END_OFF && bid != ADM_END_BID; seq++) {
        if (n >= expl2cnt) {
            if (!cut_after(vv, c, list, prev, off, sid, n, expl2cnt))
                return 1;
            break;
        }
        admpage_t *rec = malloc_admpage(0, 1);
        admvvio(vv, DO_READ, off, rec->ap_dskpage, PAGE_SIZE);
        adm_bmap_toc_t dsk;
        memcpy(&dsk, rec->ap_dskpage, sizeof dsk);
        if (c.xh && dsk.bmtoc_magic != magic) {
            free_page(rec);
            return 2;
        }
        adm_bmap_toc_t &h = rec->ap_mbmtoc;
        uint64_t next_off = dsk.bmtoc_nxt_dsk_off;
        uint32_t next_bid = dsk.bmtoc_nxt_dsk_bid;
        h.bmtoc_bid = static_cast<uint16_t>(sid);
        h.bmtoc_magic = magic;
        h.bmtoc_dsk_off = off;
        h.bmtoc_seq = seq;
        h.bmtoc_dsk_bid = static_cast<uint16_t>(bid);
        h.bmtoc_off = n;
        if (expl2cnt - n > c.limit) {
            h.bmtoc_ntotal = c.limit;
            h.bmtoc_nxt_dsk_bid = dsk.bmtoc_nxt_dsk_bid;
            h.bmtoc_nxt_dsk_off = dsk.bmtoc_nxt_dsk_off;
            if (dsk.bmtoc_bid != h.bmtoc_bid || dsk.bmtoc_magic != h.bmtoc_magic || dsk.bmtoc_dsk_off != off ||
                dsk.bmtoc_dsk_bid != h.bmtoc_dsk_bid || dsk.bmtoc_seq != seq) {
                atomic_inc(&nfercnt);
                MA_ERROR(c.corrupt, t1, label, ull(off));
                free_page(rec);
                return 1;
            }
        } else {
            // The last page: its disk header is the header check's. A page its disk header still
            // points to is past the last L2 bitmap.
            h.bmtoc_ntotal = expl2cnt - n;
            end_chain(&h);
            next_off = dsk.bmtoc_nxt_dsk_off;
            next_bid = dsk.bmtoc_nxt_dsk_bid;
        }
        if (c.xh) {
            h.bmtoc_nfree = 0;
            // A byte per L2 bitmap the record covers (capped), whatever the disk page claims.
            size_t bytes = (static_cast<size_t>(h.bmtoc_ntotal) + 7) / 8 * 8;
            rec->ap_membits = static_cast<uint64_t *>(qor_alloc(bytes != 0 ? bytes : 8));
            if (rec->ap_membits == nullptr)
                log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc l1xh bits, size 0x%llx.\n", ull(bytes));
        } else {
            h.bmtoc_nfree = h.bmtoc_ntotal;
        }
        dlist_add_back(list, &rec->ap_link);
        log_info(5, log_fp, c.loaded, t1, label, ull(off), dsk.bmtoc_magic, static_cast<int>(dsk.bmtoc_ntotal),
                 static_cast<unsigned>(dsk.bmtoc_off));
        n += h.bmtoc_ntotal;
        MA_ASSERT_AS(n <= expl2cnt, c.xh ? "l2xhcnt <= expl2cnt" : "l2hcnt <= expl2cnt");
        prev = rec;
        off = next_off;
        bid = next_bid;
    }
    if (c.xh)
        return 0;
    if (n < expl2cnt) {
        MA_ERROR("%s%s Not enough L1H entries detect, expect 0x%x got 0x%x, cannot fix\n", t1, label, expl2cnt, n);
        return 1;
    }
    MA_ASSERT_AS(n == expl2cnt, "l2hcnt == expl2cnt");
    return 0;
}

const Chain kL1h = {"L1H", "%s%s L1H@0x%llx, Not enough l1h entries, l2hcnt 0x%x >= expl2cnt 0x%x.\n",
                    "%s%s L1H@0x%llx Corrupted l1h, cannot fix\n", "%s%s L1H@0x%llx 0x%8x %d pages from l2h seq %u\n",
                    "%s%s L1H@0x%llx goes on from L2 bitmap %u of 0x%x: L1H pages cover fewer than %u (-b), cannot fix\n",
                    0, MA_MAX_BMAP_SZ, false};
const Chain kL1xh = {"L1XH", "%s%s L1XH@0x%llx, Not enough l1x entries, l2xhcnt 0x%x >= expl2cnt 0x%x\n",
                     "%s%s L1XH@0x%llx Corrupted l1xh, cannot fix\n", "%s%s L1XH@0x%llx 0x%8x %d pages from l2h seq %u\n",
                     "%s%s L1XH@0x%llx goes on from L2 bitmap %u of 0x%x: L1XH pages cover fewer than %u, cannot fix\n",
                     BMAP_XSR5_MAGIC, MA_L1XH_MAX_BMAPS, true};

// The first region (in block order, from at on) that ends after start; count when none does.
uint32_t region_after(const vlmap_t *regions, uint32_t count, uint32_t at, uint64_t start)
{
    while (at < count && regions[at].vlm_vvoff + regions[at].vlm_length <= start)
        at++;
    return at;
}

// How the data map's holes cover [start, end), from region at on: 0 not at all, 1 in part, 2 wholly.
int hole_cover(const vlmap_t *regions, uint32_t count, uint32_t at, uint64_t start, uint64_t end)
{
    uint64_t holed = 0;
    for (uint32_t k = at; k < count && regions[k].vlm_vvoff < end; k++) {
        const vlmap_t &r = regions[k];
        if (r.vlm_next != VLM_HOLE)
            continue;
        uint64_t lo = r.vlm_vvoff > start ? r.vlm_vvoff : start;
        uint64_t hi = r.vlm_vvoff + r.vlm_length < end ? r.vlm_vvoff + r.vlm_length : end;
        if (hi > lo)
            holed += hi - lo;
    }
    return holed == 0 ? 0 : holed >= end - start ? 2 : 1;
}

uint64_t l2h_end(const admpage_t &r)
{
    return r.ap_mbmtoc.bmtoc_off + uint64_t{ADM_PAGE_BLOCKS} * r.ap_mbmtoc.bmtoc_ntotal;
}

// The -r listing of reclaimed L2 bitmaps, printed in lines of a little over 80 characters.
struct Listing {
    char line[240] = {0};
    bool headed = false;
    void flush(const char *label)
    {
        if (line[0] == '\0')
            return;
        if (!headed)
            log_info(0, log_fp, "\nSysmgr reports reclaimed %s L2 pages as follows:\n", label);
        headed = true;
        log_info(0, log_fp, "%s\n", line);
        line[0] = '\0';
    }
    void add(const char *label, long long seq)
    {
        size_t len = strlen(line);
        snprintf(line + len, sizeof line - len, " %lld ", seq);
        if (strlen(line) > 80)
            flush(label);
    }
};

// The data map's regions of a space; none without a region list.
void regions_of(int sid, vlmap_t **first, uint32_t *count)
{
    *first = nullptr;
    *count = 0;
    if (showmp != nullptr)
        lookup_vlmap(sid, first, count);
}

// Whether the L1H record's disk bitmap (page) hides free pages: a bit the picture has and the
// disk lacks over an L2 bitmap whose own disk bitmap already had a free page. A bit that only the
// check's own repairs of the L2 bitmap set is no finding.
bool hides_free(const admpage_t *rec, const uint8_t *page, int kind)
{
    const int sid = ar_to_sid(kind);
    const admpage_t *l2 = sid == SA_ID ? l2har1 : l2har5[sid - 1];
    const uint32_t nl2 = sid == SA_ID ? l2har1cnt : l2har5cnt[sid - 1];
    const uint32_t n = rec->ap_mbmtoc.bmtoc_ntotal, first = static_cast<uint32_t>(rec->ap_mbmtoc.bmtoc_off);
    const uint64_t *d = reinterpret_cast<const uint64_t *>(page + ADM_L1_BMAP_OFF);
    for (uint32_t i = 0; i < (n + 63) / 64; i++) {
        uint64_t hidden = expected_word(rec->ap_membits, i, n, 0) & ~d[i];
        for (; hidden != 0; hidden &= hidden - 1) {
            const uint32_t seq = first + 64 * i + static_cast<uint32_t>(__builtin_ctzll(hidden));
            if (seq < nl2 && l2[seq].ap_disk_free)
                return true;
        }
    }
    return false;
}

} // namespace

int read_l1bmp(vvol_t *vv, const adm_p0_toc_entry_t *p0e, mo_dlist_t *list, uint32_t expl2cnt, int kind)
{
    const int sid = ar_to_sid(kind);
    dlist_init(list);
    Chain c = kL1h;
    c.magic = sid == SA_ID ? BMAP_AR1_L1H_MAGIC : BMAP_AR5_L1H_MAGIC;
    c.limit = bmap_sz != 0 ? bmap_sz : MA_MAX_BMAP_SZ;
    return read_chain(vv, c, p0e->atoce_l1bmap_off, p0e->atoce_dsk_bid, list, expl2cnt, sid);
}

int read_l1xbmp(vvol_t *vv, const adm_p0_toc_entry_t *p0e, mo_dlist_t *list, uint32_t expl2cnt, int kind)
{
    const int sid = ar_to_sid(kind);
    MA_ASSERT(ISAR5BID(sid));
    const char *t1 = trees[1], *label = space_labels[sid];
    dlist_init(list);
    const uint32_t exp = find_exp_reclaim_count(kind);
    const uint64_t off = p0e->atoce_l1xbmp_off, sa = mapaudit_get_vsz(vv, SA_ID);
    if (off == 0) {
        if (exp != 0)
            MA_ERROR("%s%s L1XH No l1xh header found, but exp_reclaim_ctr 0x%x\n", t1, label, exp);
        else
            log_info(0, log_fp, "%s%s L1XH No l1xh header found.\n", t1, label);
        return error_recorded() ? 1 : 0;
    }
    if (off >= sa) {
        if (exp != 0)
            MA_ERROR("%s%s L1XH l1xh pointer 0x%llx out of SA 0x%llx, but exp_reclaim_ctr 0x%x\n", t1, label, ull(off),
                     ull(sa), exp);
        else
            log_info(0, log_fp, "%s%s L1XH l1xh pointer 0x%llx out of SA 0x%llx\n", t1, label, ull(off), ull(sa));
        return error_recorded() ? 1 : 0;
    }
    int rc = read_chain(vv, kL1xh, off, p0e->atoce_dsk_bid, list, expl2cnt, sid);
    if (rc == 1)
        return 1;
    if (rc == 0) // a chain that ended at a page of another kind is not probed
        l1x_probe_zerold_inactive_l2bmap(list, kind);
    return error_recorded() ? 1 : 0;
}

uint32_t find_exp_reclaim_count(int kind)
{
    const int sid = ar_to_sid(kind);
    MA_ASSERT(ISAR5BID(sid));
    vlmap_t *regions = nullptr;
    uint32_t count = 0, at = 0, n = 0;
    regions_of(sid, &regions, &count);
    const admpage_t *l2 = l2har5[sid - 1];
    for (uint32_t k = 0; k < l2har5cnt[sid - 1]; k++) {
        at = region_after(regions, count, at, l2[k].ap_mbmtoc.bmtoc_off);
        n += hole_cover(regions, count, at, l2[k].ap_mbmtoc.bmtoc_off, l2h_end(l2[k])) == 2;
    }
    exp_reclaim_ctr[sid - 1] = n;
    return n;
}

void l1x_probe_zerold_inactive_l2bmap(mo_dlist_t *list, int kind)
{
    const int sid = ar_to_sid(kind);
    const char *label = space_labels[sid];
    vlmap_t *regions = nullptr;
    uint32_t count = 0, at = 0;
    regions_of(sid, &regions, &count);
    admpage_t *l2 = l2har5[sid - 1];
    const uint32_t nl2 = l2har5cnt[sid - 1];
    uint32_t reclaimed = 0, partial = 0;
    Listing listing;
    for (mo_dlist_t *node = list->next; node != list; node = node->next) {
        admpage_t *rec = ADMPAGE_OF(node);
        uint8_t *bytes = reinterpret_cast<uint8_t *>(rec->ap_membits);
        const uint32_t first = static_cast<uint32_t>(rec->ap_mbmtoc.bmtoc_off);
        for (uint32_t i = 0; i < rec->ap_mbmtoc.bmtoc_ntotal && first + i < nl2; i++) {
            admpage_t &r = l2[first + i];
            const uint64_t start = r.ap_mbmtoc.bmtoc_off;
            at = region_after(regions, count, at, start);
            if (at >= count) {
                log_info(0, log_fp, "Warning: cannot found %s vlmap for seqid %lld.\n", label,
                         static_cast<long long>(first + i));
                break;
            }
            int cover = hole_cover(regions, count, at, start, l2h_end(r));
            if (cover == 1) {
                // Claims into a bitmap marked reclaimed are refused; a part still in use must stay live.
                log_info(0, log_fp, "\tdmap hole covers part of %s L2 page %lld\n", label,
                         static_cast<long long>(first + i));
                partial++;
                continue;
            }
            if (cover != 2)
                continue;
            r.ap_holey = 1;
            bytes[i] = L2RECLAIMED;
            rec->ap_mbmtoc.bmtoc_nfree++;
            reclaimed++;
            if (report_empty_l2bmap > 1)
                listing.add(label, static_cast<long long>(first + i));
        }
    }
    listing.flush(label);
    if (reclaimed != 0)
        log_info(0, log_fp, "\tTotal %d %s L2 pages reclaimed\n", static_cast<int>(reclaimed), label);
    const uint32_t exp = exp_reclaim_ctr[sid - 1];
    if (reclaimed != exp)
        log_info(0, log_fp, "\tExpect %d, got %d %s L2 pages reclaimed\n", static_cast<int>(exp),
                 static_cast<int>(reclaimed), label);
    if (reclaimed != exp || partial != 0)
        MA_ERROR("%s%s Inconsistent l1xh, cannot account all dmap holes\n", trees[1], label);
}

admpage_t *find_l1h_by_l2seq(mo_dlist_t *list, uint32_t seq)
{
    for (mo_dlist_t *node = list->next; node != list; node = node->next) {
        admpage_t *rec = ADMPAGE_OF(node);
        if (seq >= rec->ap_mbmtoc.bmtoc_off && seq - rec->ap_mbmtoc.bmtoc_off < rec->ap_mbmtoc.bmtoc_ntotal)
            return rec;
    }
    return nullptr;
}

void summarize_l2h_to_l1h(admpage_t *rec, uint32_t seq, int free)
{
    if (free)
        return;
    const uint32_t n = rec->ap_mbmtoc.bmtoc_ntotal;
    if (rec->ap_membits == nullptr) {
        rec->ap_membits = static_cast<uint64_t *>(qor_alloc((static_cast<size_t>(n) + 63) / 64 * 8 + 8));
        if (rec->ap_membits == nullptr)
            log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc l1h bits, size 0x%x.\n", n);
        fill_one(rec->ap_membits, n);
    }
    const uint32_t p = seq - static_cast<uint32_t>(rec->ap_mbmtoc.bmtoc_off);
    MA_ASSERT(p < n);
    uint64_t &word = rec->ap_membits[p / 64];
    const uint64_t bit = uint64_t{1} << (p % 64);
    if (word & bit) {
        word &= ~bit;
        rec->ap_mbmtoc.bmtoc_nfree--;
        return;
    }
    atomic_inc(&nfercnt);
    MA_ERROR("L1H@0x%llx has corrupted bit(pos %d) claimed.\n", ull(rec->ap_mbmtoc.bmtoc_off), static_cast<int>(p));
}

void summarize_l2h_to_l1xh(admpage_t *rec, uint32_t seq, int fully_free)
{
    if (!fully_free)
        return;
    const uint32_t idx = seq - static_cast<uint32_t>(rec->ap_mbmtoc.bmtoc_off);
    MA_ASSERT(idx < rec->ap_mbmtoc.bmtoc_ntotal);
    uint8_t *ptr = reinterpret_cast<uint8_t *>(rec->ap_membits);
    MA_ASSERT(ptr[idx] == 0);
    ptr[idx] = L2FULLYFREE;
}

void check_l1h(vvol_t *vv, mo_dlist_t *list, uint32_t *total, int kind)
{
    const char *label = space_labels[ar_to_sid(kind)];
    *total = 0;
    for (mo_dlist_t *node = list->next; node != list; node = node->next) {
        admpage_t *rec = ADMPAGE_OF(node);
        uint8_t *page = rec->ap_dskpage;
        adm_bmap_toc_t d;
        memcpy(&d, page, sizeof d);
        int wrtbk = 0, quiet = 0;
        uint32_t freed = 0;
        int cmp = compare_bitmap(rec, page, &freed);
        if (cmp == 1 && hides_free(rec, page, kind)) {
            cmp = 2;
            freed = 0;
        }
        if (cmp == 2) {
            log_info(0, log_fp, "\nL1H@0x%llx %s has inconsistent bitmap.\n", ull(d.bmtoc_dsk_off), label);
            report_mismatch(reinterpret_cast<uint64_t *>(page + ADM_L1_BMAP_OFF), rec->ap_membits,
                            rec->ap_mbmtoc.bmtoc_ntotal, d.bmtoc_magic, log_fp);
            wrtbk = 1;
        } else if (cmp == 1) {
            uint64_t *bits = reinterpret_cast<uint64_t *>(page + ADM_L1_BMAP_OFF);
            const uint32_t n = rec->ap_mbmtoc.bmtoc_ntotal, words = (n + 63) / 64;
            if (rec->ap_membits != nullptr) {
                memcpy(bits, rec->ap_membits, words * 8);
            } else {
                memset(bits, 0, words * 8);
                fill_one(bits, n);
            }
        }
        if (memcmp(&rec->ap_mbmtoc, &d, ADM_HDR_CMP_LEN) != 0) {
            adm_bmap_toc_t c = d;
            c.bmtoc_nfree += freed;
            if (memcmp(&rec->ap_mbmtoc, &c, ADM_HDR_CMP_LEN) != 0) {
                log_info(0, log_fp, "\nL1H@0x%llx %s has inconsistent header.\n", ull(d.bmtoc_dsk_off), label);
                report_mismatch_bmtoc(&rec->ap_mbmtoc, &d, log_fp);
                wrtbk = 1;
            } else {
                log_info(0, log_fp, "\nL1H@0x%llx %s - mapaudit freed pages - nfree 0x%llx <0x%llx>.\n",
                         ull(d.bmtoc_dsk_off), label, ull(rec->ap_mbmtoc.bmtoc_nfree), ull(d.bmtoc_nfree));
                quiet = 1;
            }
        }
        memcpy(page, &rec->ap_mbmtoc, sizeof rec->ap_mbmtoc);
        *total += rec->ap_mbmtoc.bmtoc_ntotal;
        atomic_add(wrtbk, &ercnt);
        if (adm_fix && (wrtbk || quiet))
            admvvio(vv, DO_WRITE, rec->ap_mbmtoc.bmtoc_dsk_off, page, PAGE_SIZE);
    }
}

void check_l1xh(vvol_t *vv, mo_dlist_t *list, int kind)
{
    const char *label = space_labels[ar_to_sid(kind)];
    for (mo_dlist_t *node = list->next; node != list; node = node->next) {
        admpage_t *rec = ADMPAGE_OF(node);
        uint8_t *page = rec->ap_dskpage;
        int wrtbk = 0;
        if (memcmp(&rec->ap_mbmtoc, page, ADM_L1XH_CMP_LEN) != 0) {
            adm_bmap_toc_t d;
            memcpy(&d, page, sizeof d);
            log_info(0, log_fp, "\nL1XH@0x%llx %s has inconsistent header.\n", ull(d.bmtoc_dsk_off), label);
            report_mismatch_bmtoc(&rec->ap_mbmtoc, &d, log_fp);
            memcpy(page, &rec->ap_mbmtoc, sizeof rec->ap_mbmtoc);
            wrtbk = 1;
        }
        const uint32_t n = rec->ap_mbmtoc.bmtoc_ntotal;
        const uint8_t *pic = reinterpret_cast<const uint8_t *>(rec->ap_membits);
        uint8_t *dsk = page + ADM_L1_BMAP_OFF;
        bool marks_free = false;
        if (memcmp(pic, dsk, n) != 0) {
            log_info(0, log_fp, "\nL1XH@0x%llx %s has inconsistent bitmap.\n", ull(rec->ap_mbmtoc.bmtoc_dsk_off),
                     label);
            // A byte that marks an L2 bitmap freer than it is (fully free or reclaimed while pages
            // in it are in use) would let its space be given out again: an error, not a catch-up.
            for (uint32_t i = 0; i < n; i++) {
                if ((dsk[i] & ~pic[i]) == 0)
                    continue;
                log_info(0, log_fp, "L1XH@0x%llx %s marks L2 bitmap seq %u 0x%x where it is 0x%x.\n",
                         ull(rec->ap_mbmtoc.bmtoc_dsk_off), label,
                         static_cast<unsigned>(rec->ap_mbmtoc.bmtoc_off + i), static_cast<unsigned>(dsk[i]),
                         static_cast<unsigned>(pic[i]));
                marks_free = true;
            }
            report_mismatch(reinterpret_cast<uint64_t *>(page + ADM_L1_BMAP_OFF), rec->ap_membits, 8 * n,
                            BMAP_XSR5_MAGIC, log_fp);
            wrtbk = 1;
        }
        atomic_add(wrtbk, &l1x_ercnt);
        if (marks_free)
            atomic_inc(&ercnt);
        if (adm_fix && wrtbk)
            admvvio(vv, DO_WRITE, rec->ap_mbmtoc.bmtoc_dsk_off, page, PAGE_SIZE);
    }
}
