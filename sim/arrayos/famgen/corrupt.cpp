// The named corruptions of the admin space metadata (P0, L2TOC, L2H, L1H, L1XH, holes, statistics pages).
#include <algorithm>
#include <cstring>
#include <map>

#include "corrupt_help.h"

namespace famgen {

namespace {

// ---- P0 -----------------------------------------------------------------------------------

bool p0_checksum_m(Array &, Family &f, Rng &, std::string &)
{
    // This records the check's outcome alone; the verification line for the same corruption comes
    // from p0_checksum_v, which p0_checksum_mv runs first.
    unfixable(f, [](Outcome &o) { record_error(o, kStP0, std::string(kTree0) + "P0_HTOC Corrupted p0_htoc, cannot fix."); });
    return true;
}

// Renders the P0 page from the family into a scratch buffer and reads its first four bytes, where
// the page keeps its checksum. The model step gets no image, so it has to derive the value this
// way.
uint32_t rendered_p0_sum(const Family &f)
{
    std::vector<uint8_t> page(kPageBytes);
    render_page(f, PageRef{0, PageRef::kP0, 0, 0, 0}, page.data());
    uint32_t sum;
    std::memcpy(&sum, page.data(), 4);
    return sum;
}

// Adds one to the checksum word in place. It must not call set_p0_checksum as the other P0 patches
// do, because that would remove the very mismatch this corruption is about.
bool p0_checksum_b(Array &, Family &, Image &img, std::string &error)
{
    return patch(img, 0, [](uint8_t *p) { ++*reinterpret_cast<uint32_t *>(p); }, error);
}

void p0_checksum_v(Family &f)
{
    // The cast keeps good + 1 in 32 bits, in step with the increment on the page: a checksum of
    // 0xffffffff is expected to read 0 in both places.
    uint32_t good = rendered_p0_sum(f);
    vline(f, 0, 0, 0, "P0: checksum " + hexs(uint32_t(good + 1)) + " should be " + hexs(good));
}

bool p0_sa_absent_m(Array &, Family &f, Rng &, std::string &)
{
    vline(f, 0, 0, 0, "P0: SA entry absent");
    unfixable(f, [](Outcome &o) { record_error(o, kStP0, std::string(kTree0) + "SA P0_ETOC Corrupted p0_etoc, cannot fix."); });
    return true;
}

// Zeroes the 64 bytes of the first P0 entry, which is the SA's. Entries lie 64 bytes apart in
// order of space id from kP0EntryAt.
bool p0_sa_absent_b(Array &, Family &, Image &img, std::string &error)
{
    return patch(img, 0, [](uint8_t *p) {
        std::memset(p + kP0EntryAt, 0, 64);
        // The checksum is made anew after the edit, so that the missing entry is the sole defect.
        // Done before the memset, it would leave a checksum mismatch as well, and the expected
        // output would no longer fit.
        set_p0_checksum(p);
    }, error);
}

bool p0_stray_m(Array &, Family &f, Rng &, std::string &error)
{
    // With an SD2 present, slot kSD2 holds a real entry, and overwriting it would be a different
    // corruption from the stray one described here. The family is refused with a reason instead.
    if (f.sp[kSD2].size) {
        error = "the family has an SD2";
        return false;
    }
    vline(f, 0, 0, 0, "P0: SD2 entry present for a space of size 0");
    fixable(f, [](Outcome &o, bool) { finding(o, kStP0, "P0TOC_E BID 2 should be cleared!"); });
    return true;
}

bool p0_stray_b(Array &, Family &f, Image &img, std::string &error)
{
    // A stale entry left from an SD2 that is gone: its name, but another space id.
    return patch(img, 0, [&](uint8_t *p) {
        // The entry starts zeroed, so fields not set below stay 0 on the page. Its L2TOC offset
        // borrows the SD's first L2TOC page, so it points at a page that exists, while id 5
        // disagrees with the slot it sits in, which is kSD2.
        P0Entry e{};
        e.l2toc_off = f.sp[kSD].toc_pages.front();
        e.my_bid = 5;
        p0_entry_name(kSD2, e.name);
        std::memcpy(p + kP0EntryAt + 64 * kSD2, &e, sizeof e);
        set_p0_checksum(p);
    }, error);
}

// Gives the family an SD2 of 0x80000 blocks if its recipe has none, so that the image gets a
// proper SD2 entry. The later record step can then take the space away from the records while P0
// still describes it.
void p0_valid_nospace_pre(ArrayRecipe &a, FamilyRecipe &fs)
{
    if (!fs.sd2_line) {
        fs.sd2 = 0x80000;
        fs.sd2_line = fs.line;
    }
    thin_pre(a, fs);
    add_snapshot(fs, 20);
}

// There is no image patch for this case: the P0 page is right as rendered, and it is the records
// changed by p0_valid_nospace_r that contradict it.
bool p0_valid_nospace_m(Array &, Family &f, Rng &, std::string &)
{
    vline(f, 0, 0, 0, "P0: SD2 entry valid for a space of size 0");
    unfixable(f, [](Outcome &o) {
        o.nfercnt = 1;
        record_error(o, kStP0, std::string(kTree0) + "SD2 P0_ETOC Valid p0_etoc for a space of size 0, cannot fix.");
    });
    return true;
}

void p0_valid_nospace_r(Array &, Family &f, Seed &seed)
{
    // The records lost the SD2: its size and its regions.
    for (auto &v : seed.vvols)
        if (v.v_base == f.base_id)
            v.v_snp[kSD2].vvsn_space.vvsp_sz = 0;
    // The regions must go together with the size, or the records would still map storage for a
    // space they call empty. Matching on both base and space leaves the SA and SD regions, and
    // those of other families, alone.
    seed.regions.erase(std::remove_if(seed.regions.begin(), seed.regions.end(),
                                      [&](const SeedRegion &r) { return r.base == f.base_id && r.space == kSD2; }),
                       seed.regions.end());
}

bool p0_tail_m(Array &, Family &f, Rng &, std::string &)
{
    vline(f, 0, 0, 0, "P0: byte 4000 of the tail is 0x5a");
    // The error goes straight into the expected check outcome, without passing through fixable or
    // unfixable as the other cases in this group do.
    record_error(f.expect.check, kStP0, std::string(kTree0) + "P0_HTOC Rest of p0_htoc page is not zero.");
    return true;
}

// Byte 4000 must stay the one named in p0_tail_m's expected line, and the checksum is renewed so
// that the tail is the only thing wrong.
bool p0_tail_b(Array &, Family &, Image &img, std::string &error)
{
    return patch(img, 0, [](uint8_t *p) {
        p[4000] = 0x5a;
        set_p0_checksum(p);
    }, error);
}

// ---- L2TOC --------------------------------------------------------------------------------

// An SD of three L2 bitmaps, one per L2TOC entry, for the entry corruptions.
void three_entries_pre(ArrayRecipe &a, FamilyRecipe &fs)
{
    // One L2 bitmap per entry makes the entry count equal the bitmap count. A full bitmap maps
    // 8192 pages, or 0x40000 blocks, so the minimum size of 0xC0000 gives 0xC0000 / 0x40000 = 3
    // entries. An SD that is already larger keeps its size.
    fs.sd_entry_bitmaps = 1;
    if (!fs.sd_line || fs.sd < 0xC0000) {
        fs.sd = 0xC0000;
        fs.sd_line = fs.sd_line ? fs.sd_line : fs.line;
    }
    thin_pre(a, fs);
}

// Slot 0 follows a 64-byte page header, so slot n starts at 64 * (1 + n): slot 2 is at byte 192.
// The entry is copied out, so a change to it reaches the page only through set_toc_entry.
BmapToc toc_entry(const uint8_t *page, uint32_t slot)
{
    BmapToc t;
    std::memcpy(&t, page + 64 * (1 + slot), sizeof t);
    return t;
}

void set_toc_entry(uint8_t *page, uint32_t slot, const BmapToc &t) { std::memcpy(page + 64 * (1 + slot), &t, sizeof t); }

// Formats an entry's place as the check names it. The entry argument counts through the whole
// space, while the text needs the L2TOC page's disk offset and the slot within that page, both
// looked up from the layout.
std::string toc_at(const Family &f, int s, uint32_t entry)
{
    const TocEntry &t = f.sp[s].entries[entry];
    return std::string(space_label(s)) + " L2TOC_E@" + hexs(f.sp[s].toc_pages[t.page]) + "(" + dc(t.slot) + ")";
}

// The expected bad magic is the good one with bit 0x100 flipped, so this mask and the one in
// l2toc_magic_b must be changed together.
bool l2toc_magic_m(Array &, Family &f, Rng &, std::string &)
{
    uint64_t at = f.sp[kSD].toc_pages[0];
    vline(f, 0, 0, 0,
          "SD L2TOC header page 0 @" + hexs(at) + ": magic " + hexs(kMagicL2tocHdr[1] ^ 0x100) + " should be " +
              hexs(kMagicL2tocHdr[1]));
    unfixable(f, [&](Outcome &o) {
        finding(o, kStSdToc, std::string(kTree1) + "SD L2TOC_H@" + hexs(at) + "(0) Corrupted l2toch");
        record_error(o, kStSdToc, std::string(kTree1) + "SD L2TOC_H Corrupted l2toc_h, cannot fix");
    });
    return true;
}

bool l2toc_magic_b(Array &, Family &f, Image &img, std::string &error)
{
    return patch(img, f.sp[kSD].toc_pages[0], [](uint8_t *p) { *reinterpret_cast<uint32_t *>(p) ^= 0x100; }, error);
}

// A stray entry after the last one, starting at the space's end: the chain is cut there.
bool l2toc_beyond_m(Array &, Family &f, Rng &, std::string &)
{
    // The stray entry takes the slot right after the last one on the same page. With three entries
    // in slots 0 to 2 it is slot 3. A start equal to the space's size is already out of range,
    // since the blocks run from 0 to size - 1.
    const SpaceLayout &sd = f.sp[kSD];
    const TocEntry &last = sd.entries.back();
    std::string at = "SD L2TOC_E@" + hexs(sd.toc_pages[last.page]) + "(" + dc(last.slot + 1) + ")";
    vline(f, 0, 0, 0,
          "SD L2TOC entry " + dc(last.page) + "." + dc(last.slot + 1) + ": starts at " + hexs(sd.size) +
              " beyond the space (" + hexs(sd.size) + " blocks)");
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStSdToc, std::string(kTree1) + at + " l2toce->bmtoc_off " + hexs(sd.size) + " >= vszblk " +
                                 hexs(sd.size));
        o.ercnt = 1;
    });
    return true;
}

bool l2toc_beyond_b(Array &, Family &f, Image &img, std::string &error)
{
    const SpaceLayout &sd = f.sp[kSD];
    const TocEntry &last = sd.entries.back();
    return patch(img, sd.toc_pages[last.page], [&](uint8_t *p) {
        // The stray starts as a copy of the last entry, so it keeps a valid form, and its sequence
        // number goes on from there: a last entry with seq 2 and one bitmap gives 2 + 1 = 3. This
        // line order matters, as seq needs the old ntotal.
        BmapToc t = toc_entry(p, last.slot);
        t.seq += t.ntotal;
        t.off = sd.size;
        t.dsk_off = 0;
        t.ntotal = 1;
        // In an L2TOC entry this field holds the number of blocks covered, not a disk address;
        // 0x40000 is one full bitmap of 8192 pages.
        t.nxt_dsk_off = 0x40000;
        set_toc_entry(p, last.slot + 1, t);
        // The page header's entry count grows as well, so the stray entry counts as part of the
        // page rather than as leftover bytes after its last entry.
        reinterpret_cast<BmapToc *>(p)->ntotal += 1;
    }, error);
}

// The same bad start as in l2toc_beyond_m, but in the first entry. Cutting the chain there would
// leave no entry at all, so the expected outcome is unfixable here while the stray last entry is
// fixable.
bool l2toc_first_beyond_m(Array &, Family &f, Rng &, std::string &)
{
    const SpaceLayout &sd = f.sp[kSD];
    uint64_t off = sd.size;
    vline(f, 0, 0, 0, "SD L2TOC entry 0.0: starts at " + hexs(off) + " beyond the space (" + hexs(sd.size) + " blocks)");
    unfixable(f, [&](Outcome &o) {
        o.nfercnt = 1;
        finding(o, kStSdToc,
                std::string(kTree1) + toc_at(f, kSD, 0) + " l2toce->bmtoc_off " + hexs(off) + " >= vszblk " + hexs(sd.size));
        record_error(o, kStSdToc, std::string(kTree1) + "SD L2TOC_E First L2TOC_E beyond vszblk, cannot fix");
    });
    return true;
}

bool l2toc_first_beyond_b(Array &, Family &f, Image &img, std::string &error)
{
    const SpaceLayout &sd = f.sp[kSD];
    return patch(img, sd.toc_pages[0], [&](uint8_t *p) {
        BmapToc t = toc_entry(p, 0);
        t.off = sd.size;
        set_toc_entry(p, 0, t);
    }, error);
}

// Entry 1 should start where entry 0 ends, so its layout offset serves as the expected value and
// one page more as the found one. With 0x20 blocks to a page and a first entry of 0x40000 blocks,
// that is 0x40000 expected and 0x40020 found.
bool l2toc_gap_m(Array &, Family &f, Rng &, std::string &)
{
    const SpaceLayout &sd = f.sp[kSD];
    const TocEntry &t = sd.entries[1];
    uint64_t m = t.off;
    vline(f, 0, 0, 0,
          "SD L2TOC entry " + dc(t.page) + "." + dc(t.slot) + ": starts at " + hexs(m + kPageBlocks) +
              ", after the previous end " + hexs(m));
    unfixable(f, [&](Outcome &o) {
        finding(o, kStSdToc,
                std::string(kTree1) + toc_at(f, kSD, 1) + " non-contiguous space, l2h_mapoff " + hexs(m) +
                    " l2toce->bmtoc_off " + hexs(m + kPageBlocks));
        record_error(o, kStSdToc, std::string(kTree1) + "SD L2TOC_E has non-contiguous space, cannot fix");
    });
    return true;
}

bool l2toc_gap_b(Array &, Family &f, Image &img, std::string &error)
{
    const TocEntry &te = f.sp[kSD].entries[1];
    return patch(img, f.sp[kSD].toc_pages[te.page], [&](uint8_t *p) {
        BmapToc t = toc_entry(p, te.slot);
        t.off += kPageBlocks;
        // The covered length shrinks by the page the start moved, so the entry's end stays put:
        // 0x40020 + 0x3ffe0 = 0x80000. Without this the entry would also run one page into the
        // next one, adding an overlap to the gap.
        t.nxt_dsk_off -= kPageBlocks;
        set_toc_entry(p, te.slot, t);
    }, error);
}

// One L2 bitmap per L2TOC entry, and an SA of at least 0x30000 blocks, aim at a second SA entry to
// move. l2toc_overlap_m still checks the layout and refuses a family that ended up with a single
// one.
void sa_two_entries_pre(ArrayRecipe &a, FamilyRecipe &fs)
{
    fs.sa_entry_bitmaps = 1;
    if (!fs.sa_line || fs.sa < 0x30000) {
        fs.sa = 0x30000;
        fs.sa_line = fs.sa_line ? fs.sa_line : fs.line;
    }
    thin_pre(a, fs);
}

// The mirror of the gap case, on the SA: the second entry starts one page before the first one's
// end. Its layout offset is the expected start and that offset less one page is the found start.
bool l2toc_overlap_m(Array &, Family &f, Rng &, std::string &error)
{
    const SpaceLayout &sa = f.sp[kSA];
    if (sa.entries.size() < 2) {
        error = "the SA has one L2TOC entry";
        return false;
    }
    const TocEntry &t = sa.entries[1];
    vline(f, 0, 0, 0,
          "SA L2TOC entry " + dc(t.page) + "." + dc(t.slot) + ": starts at " + hexs(t.off - kPageBlocks) +
              ", before the previous end " + hexs(t.off));
    unfixable(f, [&](Outcome &o) {
        finding(o, kStSaToc,
                std::string(kTree1) + toc_at(f, kSA, 1) + " overlapped space, l2h_mapoff " + hexs(t.off) +
                    " l2toce->bmtoc_off " + hexs(t.off - kPageBlocks));
        record_error(o, kStSaToc, std::string(kTree1) + "SA L2TOC_E has overlapped space, cannot fix");
    });
    return true;
}

// Only the start moves here; the covered length stays, so the entry's end moves back by a page
// too. Entry 1 is indexed without a test, relying on the size check in l2toc_overlap_m.
bool l2toc_overlap_b(Array &, Family &f, Image &img, std::string &error)
{
    const TocEntry &te = f.sp[kSA].entries[1];
    return patch(img, f.sp[kSA].toc_pages[te.page], [&](uint8_t *p) {
        BmapToc t = toc_entry(p, te.slot);
        t.off -= kPageBlocks;
        set_toc_entry(p, te.slot, t);
    }, error);
}

// The figures are fixed text for an entry whose single L2 bitmap is full size: 8192 pages are
// 0x2000, and one more is 0x2001. They depend on three_entries_pre giving entry 0 exactly one
// bitmap.
bool l2toc_oversize_m(Array &, Family &f, Rng &, std::string &)
{
    const SpaceLayout &sd = f.sp[kSD];
    const Bitmap &b = sd.bitmaps[0];
    vline(f, 0, 0, 0, "SD L2TOC entry 0.0: last L2 bitmap of 8193 pages above 8192");
    unfixable(f, [&](Outcome &o) {
        finding(o, kStSdToc,
                std::string(kTree1) + "SD L2H@" + hexs(b.dsk_off) + "(0) L2TOC_E@" + hexs(sd.toc_pages[0]) +
                    "(0) l2h->bmtoc_ntotal 0x2001 > l2toce->bmtoc_nfree 0x2000");
        record_error(o, kStSdToc, std::string(kTree1) + "SD L2H l2h->bmtoc_ntotal >  l2toce->bmtoc_nfree, cannot fix");
    });
    return true;
}

bool l2toc_oversize_b(Array &, Family &f, Image &img, std::string &error)
{
    return patch(img, f.sp[kSD].toc_pages[0], [&](uint8_t *p) {
        BmapToc t = toc_entry(p, 0);
        // One page more of covered blocks with the bitmap count unchanged leaves the excess to the
        // entry's last bitmap: 0x40000 + 0x20 blocks are 8193 pages for a bitmap that holds 8192.
        t.nxt_dsk_off += kPageBlocks;
        set_toc_entry(p, 0, t);
    }, error);
}

bool l2toc_odd_m(Array &, Family &f, Rng &, std::string &)
{
    const TocEntry &t = f.sp[kSD].entries[0];
    // Sixteen blocks are half a page, so the rest cannot be a whole number of pages: 0x40000 - 16
    // = 0x3fff0 blocks, or 8191.5 pages. The patch takes off the same 16.
    uint64_t covered = t.covered - 16;
    vline(f, 0, 0, 0, "SD L2TOC entry 0.0: covers " + hexs(covered) + " blocks, not whole pages");
    unfixable(f, [&](Outcome &o) {
        record_error(o, kStSdToc,
              std::string(kTree1) + "SD L2TOC_E Odd l2toce->bmtoc_nxt_dsk_off " + hexs(covered) + ", cannot fix");
    });
    return true;
}

bool l2toc_odd_b(Array &, Family &f, Image &img, std::string &error)
{
    return patch(img, f.sp[kSD].toc_pages[0], [&](uint8_t *p) {
        BmapToc t = toc_entry(p, 0);
        t.nxt_dsk_off -= 16;
        set_toc_entry(p, 0, t);
    }, error);
}

// ---- L2H ----------------------------------------------------------------------------------

// An L2 bitmap of a space with at least min_free free and min_used used pages, -1 when none: a
// page changed in it leaves its L1H bit and L1XH byte as they are.
int partly_used(const Family &f, int s, uint32_t min_free, uint32_t min_used = 1)
{
    const SpaceLayout &sp = f.sp[s];
    for (auto &b : sp.bitmaps) {
        // Written as a sum to avoid an unsigned subtraction. With 8192 pages of which 8191 are
        // free, min_used 1 passes (8192 <= 8192) and min_used 2 fails (8193). The returned seq is
        // used by the callers as an index into bitmaps, so the two must stay equal.
        uint32_t fr = bitmap_free(sp, b);
        if (!b.reclaimed && fr >= min_free && fr + min_used <= b.ntotal)
            return static_cast<int>(b.seq);
    }
    return -1;
}

// Marks a free page used in the family's own layout, which is why the table has no image patch for
// it: the pages and summaries made from the layout agree with each other, and only the missing
// reference is wrong.
bool l2h_leak_m(Array &, Family &f, Rng &rng, std::string &error)
{
    SpaceLayout &sd = f.sp[kSD];
    // Asking for three free pages leaves at least two after this one is taken, so the bitmap does
    // not turn full and its L1H bit keeps its value.
    int seq = partly_used(f, kSD, 3);
    if (seq < 0) {
        error = "no SD L2 bitmap with free pages beside used ones";
        return false;
    }
    const Bitmap &b = sd.bitmaps[static_cast<size_t>(seq)];
    uint64_t first = b.off / kPageBlocks, p;
    // Draws pages of this bitmap until one is free. The loop ends because partly_used has promised
    // free pages; on a full bitmap it would never stop.
    do
        p = first + rng.below(b.ntotal);
    while (sd.is_used(p));
    sd.set_used(p);
    vline(f, 3, kSD, p, "SD page " + hexs(p) + " marked used but unreferenced");
    f.expect.unclaimed.emplace_back(kSD, p);
    return true;
}

// The reverse of the leak: a page that a data entry refers to is marked free. The bit is cleared
// in the layout, so every summary made from it agrees, and the entry's reference alone shows the
// fault.
bool l2h_free_used_m(Array &, Family &f, Rng &, std::string &error)
{
    SpaceLayout &sd = f.sp[kSD];
    Volume *v = data_victim(f);
    // At least two used pages are needed because one is about to be freed: with only one the
    // bitmap would become empty and its L1XH byte would change. The one free page means its L1H
    // bit is set already.
    int seq = partly_used(f, kSD, 1, 2);
    if (!v || seq < 0) {
        error = "no data entry in a partly used SD L2 bitmap";
        return false;
    }
    const Bitmap &b = sd.bitmaps[static_cast<size_t>(seq)];
    const Entry *hit = nullptr;
    // Takes the first data entry that maps a real SD page inside the chosen bitmap; entries for
    // zero pages own no storage and are passed over. The test on hit keeps later matches from
    // replacing it, and v follows hit so that the line names the right volume.
    for (auto &w : f.vols)
        for (auto &e : w.entries)
            if (!hit && tte_type(e.raw) == VT_DTTE && !tte_is_zero(e.raw) && tte_bid(e.raw) == kSD &&
                sd.bitmap_of(tte_page(e.raw)) == seq) {
                hit = &e;
                v = &w;
            }
    if (!hit) {
        error = "no data entry in a partly used SD L2 bitmap";
        return false;
    }
    uint64_t p = tte_page(hit->raw);
    // The totals are taken before the bit is cleared, so total_free is the count the check should
    // restore, and the page itself will hold total_free + 1. The count of bitmaps with free pages
    // is the same on both sides, since this one had a free page before.
    uint64_t total_free = 0, total = 0, nl2 = 0, l2free = 0;
    for (auto &x : sd.bitmaps) {
        uint32_t fr = bitmap_free(sd, x);
        total_free += fr;
        total += x.ntotal;
        ++nl2;
        l2free += !x.reclaimed && fr > 0;
    }
    // The page's bit goes free in the written bitmap; every summary follows the bitmap.
    sd.used[p >> 6] &= ~(uint64_t{1} << (p & 63));
    // The counter is kept beside the bit words and must be lowered by hand with the bit, or the
    // layout would disagree with itself. Page 130, for example, is bit 2 of word 2.
    --sd.used_count;
    vline(f, 3, kSD, p,
          "SD page " + hexs(p) + " referenced by vv " + v->name + " va " + hexs(hit->vpage * kPageBlocks) +
              " but marked free");
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStL2 + kSD, "Mismatch bitmap detected for " + dc(b.seq) + "-th SD  L2H@" + dc(b.dsk_off) + ".");
        finding(o, kStL2 + kSD, "Fixable wrong header detected for " + dc(b.seq) + "-th SD  L2H@" + dc(b.dsk_off) + ".");
        finding(o, kStStat + kSD, "SD stat page content inconsistent.");
        finding(o, kStStat + kSD,
                "L2 bmap total should be " + dc(nl2) + " (" + dc(nl2) + "),L2 bmap free should be " + dc(l2free) +
                    ", (" + dc(l2free) + ")");
        finding(o, kStStat + kSD,
                "page total should be " + dc(total) + " (" + dc(total) + "),page free should be " + dc(total_free) +
                    " (" + dc(total_free + 1) + ")");
        finding(o, kStStat + kSD, ",\tmapaudit npgs freed 0 nl2bmap freed 0");
        o.ercnt = 4;
        o.stat_ercnt = 3;
    });
    return true;
}

// Only the header's count is wrong, the bitmap stays right, so a single header finding is
// expected, without the bitmap mismatch that l2h_free_used_m has.
bool l2h_nfree_m(Array &, Family &f, Rng &, std::string &error)
{
    int seq = partly_used(f, kSD, 1);
    if (seq < 0) {
        error = "no partly used SD L2 bitmap";
        return false;
    }
    const Bitmap &b = f.sp[kSD].bitmaps[static_cast<size_t>(seq)];
    uint32_t n = bitmap_free(f.sp[kSD], b);
    vline(f, 0, 0, 0,
          "SD L2H seq " + dc(b.seq) + " @" + hexs(b.dsk_off) + ": nfree " + dc(n + 1) + " but the bitmap has " + dc(n) +
              " free pages");
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStL2 + kSD, "Fixable wrong header detected for " + dc(b.seq) + "-th SD  L2H@" + dc(b.dsk_off) + ".");
        o.ercnt = 1;
    });
    return true;
}

bool l2h_nfree_b(Array &, Family &f, Image &img, std::string &error)
{
    // The same search with the same limits as in l2h_nfree_m finds the same bitmap, as that step
    // leaves the layout unchanged. Keep both calls alike. The index is used unchecked, so this may
    // run only on a family the model step accepted.
    int seq = partly_used(f, kSD, 1);
    return patch(img, f.sp[kSD].bitmaps[static_cast<size_t>(seq)].dsk_off,
                 [](uint8_t *p) { reinterpret_cast<BmapToc *>(p)->nfree += 1; }, error);
}

// The SD's first L2 bitmap of 8192 pages: its bitmap area has 1024 bytes in use.
int full_size_bitmap(const Family &f)
{
    for (auto &b : f.sp[kSD].bitmaps)
        if (!b.reclaimed && b.ntotal == 8192)
            return static_cast<int>(b.seq);
    return -1;
}

// Refuses a family without a full-size bitmap, because the expected text names 8192 pages. Here
// the bitmap is reported as wrong and the header is not, since the free count still fits the
// pages.
bool l2h_tail_m(Array &, Family &f, Rng &, std::string &error)
{
    int seq = full_size_bitmap(f);
    if (seq < 0) {
        error = "no SD L2 bitmap of 8192 pages";
        return false;
    }
    const Bitmap &b = f.sp[kSD].bitmaps[static_cast<size_t>(seq)];
    vline(f, 0, 0, 0,
          "SD L2H seq " + dc(b.seq) + " @" + hexs(b.dsk_off) + ": byte 1098 of the bitmap area is 0x1 past its 8192 pages");
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStL2 + kSD, "Mismatch bitmap detected for " + dc(b.seq) + "-th SD  L2H@" + dc(b.dsk_off) + ".");
        o.ercnt = 1;
    });
    return true;
}

bool l2h_tail_b(Array &, Family &f, Image &img, std::string &error)
{
    // A result of -1 would index far outside the vector, so this step depends on l2h_tail_m having
    // succeeded on the same family.
    const Bitmap &b = f.sp[kSD].bitmaps[static_cast<size_t>(full_size_bitmap(f))];
    return patch(img, b.dsk_off, [](uint8_t *p) { p[1098] = 1; }, error);
}

bool l2h_bottom_m(Array &, Family &f, Rng &, std::string &)
{
    const Bitmap &b = f.sp[kSD].bitmaps[0];
    vline(f, 0, 0, 0, "SD L2H seq 0 @" + hexs(b.dsk_off) + ": del_fbmap bottom half word 5 is 0xdeadbeef");
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStL2 + kSD, "del_fbmap bh of L2bmap for 0-th SD     From Disk");
        o.ercnt = 1;
    });
    return true;
}

bool l2h_bottom_b(Array &, Family &f, Image &img, std::string &error)
{
    // Writes the sixth 64-bit word of the del_fbmap bottom half, at 8 * 5 = 40 bytes from its
    // start. The value goes in through memcpy as a full word, so the upper four bytes are zero.
    return patch(img, f.sp[kSD].bitmaps[0].dsk_off, [](uint8_t *p) {
        uint64_t v = 0xdeadbeef;
        std::memcpy(p + kL2hDelHalf + 8 * 5, &v, 8);
    }, error);
}

// ---- L1H, L1XH and holes -------------------------------------------------------------------

// SD bitmap 0 full: a base whose data fill it, packed.
void full_bitmap_pre(ArrayRecipe &a, FamilyRecipe &fs)
{
    thin_pre(a, fs);
    // Set after thin_pre, so that these choices win over any it made. Packed allocation lets the
    // data fill bitmap 0 from its start, and 8200 pages are 8 more than the 8192 it holds.
    fs.sd_random = false;
    VolumeRecipe &b = fs.volumes.front();
    if (b.pages < 8200)
        b.pages = 8200;
    // A volume size given in the recipe must leave room for the data: 8200 * 2 pages of 0x20
    // blocks are 0x80200 blocks, and anything smaller is raised to 0x100000.
    if (fs.size_line && fs.size < 8200 * 2 * kPageBlocks)
        fs.size = 0x100000;
}

bool l1h_bit_m(Array &, Family &f, Rng &, std::string &error)
{
    const SpaceLayout &sd = f.sp[kSD];
    // An L1H bit is 1 when its L2 bitmap has free pages. Setting it is wrong only for a full
    // bitmap, so the result of full_bitmap_pre is checked here rather than assumed.
    if (bitmap_free(sd, sd.bitmaps[0]) != 0) {
        error = "SD L2 bitmap 0 is not full";
        return false;
    }
    const ChainPage &c = sd.l1h[0];
    vline(f, 0, 0, 0,
          "SD L1H page 0 @" + hexs(c.dsk_off) + ": bit 0 (L2 bitmap seq 0) is 0x1, should be 0x0");
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStL1h + kSD, "L1H@" + hexs(c.dsk_off) + " SD has inconsistent bitmap.");
        finding(o, kStL1h + kSD, "L1H@" + hexs(c.dsk_off) + " SD has inconsistent header.");
        o.ercnt = 1;
    });
    return true;
}

bool l1h_bit_b(Array &, Family &f, Image &img, std::string &error)
{
    return patch(img, f.sp[kSD].l1h[0].dsk_off, [](uint8_t *p) {
        // The bits start after the 64-byte page header, so bitmap 0 is the lowest bit of byte 64.
        // The header's free count goes up with it, which is why the model expects a header finding
        // beside the bitmap one.
        p[64] |= 1;
        reinterpret_cast<BmapToc *>(p)->nfree += 1;
    }, error);
}

void short_l1h_pre(ArrayRecipe &a, FamilyRecipe &fs)
{
    three_entries_pre(a, fs);
    // These lines must follow three_entries_pre, which sets one bitmap per entry. With two bitmaps
    // to an L1H page, an SD of three bitmaps gets two pages, covering 2 and 1, so there is a
    // second page to cut off.
    fs.sd_entry_bitmaps = 4;
    fs.l1h_bitmaps = 2;
}

// Once the chain ends early, nothing leads to the second L1H page, though its SA page is still
// marked used; hence the additional line for an unreferenced page. The 2 in both texts is what the
// first page covers under short_l1h_pre.
bool l1h_short_m(Array &, Family &f, Rng &, std::string &)
{
    const SpaceLayout &sd = f.sp[kSD];
    uint64_t lost = sd.l1h[1].dsk_off;
    uint64_t n = sd.bitmaps.size();
    vline(f, 0, 0, 0, "SD L1H chain covers 2 of " + dc(n) + " L2 bitmaps");
    vline(f, 3, kSA, lost / kPageBlocks, "SA page " + hexs(lost / kPageBlocks) + " marked used but unreferenced");
    unfixable(f, [&](Outcome &o) {
        record_error(o, kStSdL1h, std::string(kTree1) + "SD Not enough L1H entries detect, expect " + hexs(n) + " got 0x2, cannot fix");
    });
    return true;
}

bool l1h_short_b(Array &, Family &f, Image &img, std::string &error)
{
    return patch(img, f.sp[kSD].l1h[0].dsk_off, [](uint8_t *p) {
        BmapToc *h = reinterpret_cast<BmapToc *>(p);
        // The end of a chain is written in both link fields, the space id and the offset, as in
        // the stale page that l1h_long_b builds.
        h->nxt_dsk_bid = kChainEnd;
        h->nxt_dsk_off = kAllOnes;
    }, error);
}

// The page a too long chain leads to: a stale L1H page of its own, or a table page in use.
uint64_t live_target(const Family &f)
{
    for (auto &v : f.vols)
        if (!v.l3_pages.empty())
            return v.l3_pages.begin()->second * kPageBlocks;
    return 0;
}

// Shared model of the two overlong chains. They differ in the target: a page in use is already
// referenced and needs no further line, while a stale page is itself reported as used but
// unreferenced.
bool l1h_long_common(Family &f, bool live, std::string &error)
{
    const SpaceLayout &sd = f.sp[kSD];
    uint64_t target;
    if (live) {
        target = live_target(f);
        if (!target) {
            error = "no table page to point at";
            return false;
        }
    } else {
        // A stale L1H page after the last: used in the SA, referenced by nothing.
        uint64_t pg = take_sa_page(f);
        target = pg * kPageBlocks;
        f.expect.unclaimed.emplace_back(kSA, pg);
        // The page was taken from the SA by this step and cannot be found again by a search, so
        // its offset is kept under this key for l1h_long_b. The key must be spelled the same in
        // both places.
        f.marks["l1h-chain-long"] = target;
        vline(f, 3, kSA, pg, "SA page " + hexs(pg) + " marked used but unreferenced");
    }
    const ChainPage &last = sd.l1h.back();
    // The chain has covered all n bitmaps when it reaches the additional page, so the count found
    // and the count expected are the same number in the text.
    uint64_t n = sd.bitmaps.size();
    vline(f, 0, 0, 0, "SD L1H chain continues past its last L2 bitmap to page @" + hexs(target));
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStSdL1h,
                std::string(kTree1) + "SD L1H@" + hexs(target) + ", Not enough l1h entries, l2hcnt " + hexs(n) +
                    " >= expl2cnt " + hexs(n) + ".");
        finding(o, kStL1h + kSD, "L1H@" + hexs(last.dsk_off) + " SD has inconsistent header.");
        o.ercnt = 1;
    });
    return true;
}

bool l1h_long_m(Array &, Family &f, Rng &, std::string &error) { return l1h_long_common(f, false, error); }
bool l1h_live_m(Array &, Family &f, Rng &, std::string &error) { return l1h_long_common(f, true, error); }

// Links the last L1H page to the target in the SA instead of ending the chain there. The live flag
// must match the model step's, since it decides whether the target is searched for again or read
// from the marks.
bool l1h_long_b(Array &, Family &f, Image &img, std::string &error, bool live)
{
    const SpaceLayout &sd = f.sp[kSD];
    uint64_t target = live ? live_target(f) : f.marks["l1h-chain-long"];
    const ChainPage &last = sd.l1h.back();
    if (!patch(img, last.dsk_off, [&](uint8_t *p) {
            BmapToc *h = reinterpret_cast<BmapToc *>(p);
            h->nxt_dsk_bid = 0;
            h->nxt_dsk_off = target;
        }, error))
        return false;
    // A table page in use must keep its content, or the volume's mappings would be damaged as
    // well, so here the link is the whole change.
    if (live)
        return true;
    return patch(img, target, [&](uint8_t *p) {
        std::memset(p, 0, kPageBytes);
        BmapToc h{};
        h.magic = kMagicL1h[1];
        // The stale page carries on from the true chain. If one L1H page covers 3 bitmaps, this
        // page gets seq 1 and first bitmap 3, and it ends the chain itself so that the walk goes
        // no further.
        h.seq = static_cast<uint32_t>(sd.l1h.size());
        h.bid = kSD;
        h.dsk_off = target;
        h.off = sd.bitmaps.size();
        h.ntotal = 1;
        h.nxt_dsk_bid = kChainEnd;
        h.nxt_dsk_off = kAllOnes;
        std::memcpy(p, &h, sizeof h);
    }, error);
}

// These two wrappers fix the live flag, because the table's image step takes no such argument.
bool l1h_long_bs(Array &a, Family &f, Image &img, std::string &error) { return l1h_long_b(a, f, img, error, false); }
bool l1h_live_bs(Array &a, Family &f, Image &img, std::string &error) { return l1h_long_b(a, f, img, error, true); }

// An SD L2 bitmap with no page in use.
int empty_bitmap(const Family &f)
{
    const SpaceLayout &sd = f.sp[kSD];
    // Only bitmaps of the full 8192 pages count, as hole_partial_m relies on the size to cut one
    // in half. Reclaimed ones are left out: they also have no used pages, but their storage is
    // already gone.
    for (auto &b : sd.bitmaps)
        if (!b.reclaimed && bitmap_free(sd, b) == b.ntotal && b.ntotal == 8192)
            return static_cast<int>(b.seq);
    return -1;
}

bool l1xh_lag_m(Array &, Family &f, Rng &, std::string &error)
{
    int seq = empty_bitmap(f);
    if (seq < 0) {
        error = "no empty SD L2 bitmap";
        return false;
    }
    const SpaceLayout &sd = f.sp[kSD];
    const ChainPage *c = nullptr;
    // Finds the chain page whose range holds the bitmap; each page covers count bitmaps from first
    // on, with the upper end excluded.
    for (auto &x : sd.l1xh)
        if (static_cast<uint32_t>(seq) >= x.first && static_cast<uint32_t>(seq) < x.first + x.count)
            c = &x;
    uint32_t i = static_cast<uint32_t>(seq) - c->first;
    vline(f, 0, 0, 0,
          "SD L1XH page 0 @" + hexs(c->dsk_off) + ": byte " + dc(i) + " (L2 bitmap seq " + dc(seq) +
              ") is 0x0, should be 0x2");
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStL1xh + kSD, "L1XH@" + hexs(c->dsk_off) + " SD has inconsistent bitmap.");
        // This repair is counted in l1x_ercnt, apart from ercnt, which stays untouched here.
        o.l1x_ercnt = 1;
    });
    return true;
}

bool l1xh_lag_b(Array &, Family &f, Image &img, std::string &error)
{
    int seq = empty_bitmap(f);
    const ChainPage &c = f.sp[kSD].l1xh[0];
    // One byte stands for each bitmap after the 64-byte header. On a page with first 0, bitmap 2
    // is byte 66, which goes from 2 for an empty bitmap to 0.
    return patch(img, c.dsk_off, [&](uint8_t *p) { p[64 + (static_cast<uint32_t>(seq) - c.first)] = 0; }, error);
}

void holes_pre(ArrayRecipe &a, FamilyRecipe &fs)
{
    if (!fs.holes)
        fs.holes = 1;
    thin_pre(a, fs);
    // Raises a small SD to three full bitmaps, but only if the recipe has an SD; one already
    // larger is kept.
    if (fs.sd_line && fs.sd < 0xC0000)
        fs.sd = 0xC0000;
}

bool l1xh_missing_m(Array &, Family &f, Rng &, std::string &)
{
    const SpaceLayout &sd = f.sp[kSD];
    // The expected error quotes the number of reclaimed bitmaps, which is what the region holes
    // call for. Adding the flag counts 1 for each.
    uint64_t r = 0;
    for (auto &b : sd.bitmaps)
        r += b.reclaimed;
    vline(f, 0, 0, 0, "P0: SD entry has no L1XH chain, " + dc(r) + " L2 bitmaps are reclaimed");
    // With the chain's start gone from P0, none of its pages can be reached, so each one is
    // expected as an unreferenced SA page.
    for (auto &c : sd.l1xh)
        vline(f, 3, kSA, c.dsk_off / kPageBlocks,
              "SA page " + hexs(c.dsk_off / kPageBlocks) + " marked used but unreferenced");
    unfixable(f, [&](Outcome &o) {
        record_error(o, kStSdL1xh, std::string(kTree1) + "SD L1XH No l1xh header found, but exp_reclaim_ctr " + hexs(r));
    });
    return true;
}

bool l1xh_missing_b(Array &, Family &, Image &img, std::string &error)
{
    // Clears the one offset that leads to the chain and leaves the chain pages as they are. The
    // entry is copied out and back whole, so its other fields survive, and the checksum is renewed
    // last.
    return patch(img, 0, [](uint8_t *p) {
        P0Entry e;
        std::memcpy(&e, p + kP0EntryAt + 64 * kSD, sizeof e);
        e.l1xbmp_off = 0;
        std::memcpy(p + kP0EntryAt + 64 * kSD, &e, sizeof e);
        set_p0_checksum(p);
    }, error);
}

// A hole over the first half of an empty L2 bitmap: the region list splits there.
bool hole_partial_m(Array &, Family &f, Rng &, std::string &error)
{
    int seq = empty_bitmap(f);
    if (seq < 0) {
        error = "no empty SD L2 bitmap";
        return false;
    }
    const Bitmap &b = f.sp[kSD].bitmaps[static_cast<size_t>(seq)];
    // Half of a full bitmap's 0x40000 blocks. A hole of this size cannot match a whole reclaimed
    // bitmap, so the check cannot account for it.
    uint64_t lo = b.off, half = 0x20000;
    std::vector<Region> out;
    for (auto &r : f.regions) {
        uint64_t end = r.vvoff + r.length;
        // Copied through unchanged are regions of other spaces, existing holes, and regions that
        // do not contain the new hole entirely. Only a region holding all of it is split.
        if (r.space != kSD || r.hole || lo < r.vvoff || lo + half > end) {
            out.push_back(r);
            continue;
        }
        // Four bounds make up to three pieces. A region from 0 to 0xC0000 with lo 0x40000 gives 0
        // to 0x40000, the hole from 0x40000 to 0x60000, and 0x60000 to 0xC0000.
        uint64_t cuts[] = {r.vvoff, lo, lo + half, end};
        for (int i = 0; i < 3; ++i) {
            // A bound that falls on the region's own edge gives an empty piece, which is dropped
            // so that no region of length 0 enters the list.
            if (cuts[i] == cuts[i + 1])
                continue;
            Region x = r;
            x.vvoff = cuts[i];
            x.length = static_cast<uint32_t>(cuts[i + 1] - cuts[i]);
            // The storage offset moves on by as much as the piece lies into the region, so every
            // block keeps the place it had before the split.
            x.ldoff = static_cast<uint32_t>(r.ldoff + (cuts[i] - r.vvoff));
            x.hole = i == 1;
            out.push_back(x);
        }
    }
    f.regions = out;
    vline(f, 0, 0, 0,
          "SD region hole " + hexs(lo) + "+" + hexs(half) + " covers part of L2 bitmap seq " + dc(b.seq));
    unfixable(f, [&](Outcome &o) {
        record_error(o, kStSdL1xh, std::string(kTree1) + "SD Inconsistent l1xh, cannot account all dmap holes");
    });
    return true;
}

// ---- statistics pages ---------------------------------------------------------------------

struct StatNow {
    uint64_t nl2 = 0, l2free = 0, total = 0, free = 0;
};

// Computes a space's statistics from its layout, giving the right values that the statistics cases
// compare with. It must see the layout as it will be written.
StatNow stat_now(const Family &f, int s)
{
    StatNow n;
    for (auto &b : f.sp[s].bitmaps) {
        uint32_t fr = bitmap_free(f.sp[s], b);
        ++n.nl2;
        n.total += b.ntotal;
        n.free += fr;
        // A reclaimed bitmap still counts in the bitmap total and adds its pages to total and
        // free, but it is not a bitmap with free space to offer.
        n.l2free += !b.reclaimed && fr > 0;
    }
    return n;
}

bool stat_magic_m(Array &, Family &f, Rng &, std::string &)
{
    vline(f, 0, 0, 0,
          "SD stat page @" + hexs(f.sp[kSD].stat_off) + ": magic " + hexs(kMagicStat[1] ^ 1) + " should be " +
              hexs(kMagicStat[1]));
    // Counts an error in both counters but expects no finding text, unlike the other two
    // statistics cases.
    fixable(f, [&](Outcome &o, bool) {
        o.ercnt = 1;
        o.stat_ercnt = 1;
    });
    return true;
}

bool stat_magic_b(Array &, Family &f, Image &img, std::string &error)
{
    return patch(img, f.sp[kSD].stat_off, [](uint8_t *p) { *reinterpret_cast<uint32_t *>(p) ^= 1; }, error);
}

bool stat_totals_m(Array &, Family &f, Rng &, std::string &)
{
    StatNow n = stat_now(f, kSD);
    vline(f, 0, 0, 0,
          "SD stat page @" + hexs(f.sp[kSD].stat_off) + ": header ntotal " + dc(n.nl2 + 1) + " should be " + dc(n.nl2));
    // Only the bitmap count differs between the wanted value and the one in brackets; the second
    // line shows the same number twice because the message prints both header fields even if one
    // is right.
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStStat + kSD, "SD stat page header: ntotal should be " + dc(n.nl2) + " (" + dc(n.nl2 + 1) + "),");
        finding(o, kStStat + kSD, "nfree counter should be " + dc(n.total) + " (" + dc(n.total) + ")");
        o.ercnt = 2;
        o.stat_ercnt = 2;
    });
    return true;
}

bool stat_totals_b(Array &, Family &f, Image &img, std::string &error)
{
    return patch(img, f.sp[kSD].stat_off, [](uint8_t *p) { reinterpret_cast<BmapToc *>(p)->ntotal += 1; }, error);
}

// The record's free page count is five too high while the header stays right. All the totals are
// printed, so just the last bracket differs: with 100 free pages it reads 100 (105).
bool stat_content_m(Array &, Family &f, Rng &, std::string &)
{
    StatNow n = stat_now(f, kSD);
    vline(f, 0, 0, 0,
          "SD stat page @" + hexs(f.sp[kSD].stat_off) + ": npgs_free " + dc(n.free + 5) + " should be " + dc(n.free));
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStStat + kSD, "SD stat page content inconsistent.");
        finding(o, kStStat + kSD,
                "L2 bmap total should be " + dc(n.nl2) + " (" + dc(n.nl2) + "),L2 bmap free should be " +
                    dc(n.l2free) + ", (" + dc(n.l2free) + ")");
        finding(o, kStStat + kSD,
                "page total should be " + dc(n.total) + " (" + dc(n.total) + "),page free should be " + dc(n.free) +
                    " (" + dc(n.free + 5) + ")");
        finding(o, kStStat + kSD, ",\tmapaudit npgs freed 0 nl2bmap freed 0");
        o.ercnt = 3;
        o.stat_ercnt = 3;
    });
    return true;
}

bool stat_content_b(Array &, Family &f, Image &img, std::string &error)
{
    // The record follows the 64-byte page header. It is copied out, changed and copied back, so
    // its other counters keep their values.
    return patch(img, f.sp[kSD].stat_off, [](uint8_t *p) {
        AdmStat st;
        std::memcpy(&st, p + 64, sizeof st);
        st.npgs_free += 5;
        std::memcpy(p + 64, &st, sizeof st);
    }, error);
}

// Joins the verification line and the check outcome into the single model step that the table
// takes.
bool p0_checksum_mv(Array &a, Family &f, Rng &r, std::string &e)
{
    p0_checksum_v(f);
    return p0_checksum_m(a, f, r, e);
}

} // namespace

// Each row gives the name, a description, then the steps: the recipe change, the model that sets
// the expected lines and outcome, the change to the seed records, and the image patch. A null step
// means nothing to do there. Model and patch describe one defect twice, so an edit to one needs
// the same edit in the other.
void admin_corruptions(std::vector<Corruption> &out)
{
    std::vector<Corruption> t = {
        {"p0-checksum", "the P0 page's checksum off by one", thin_pre, p0_checksum_mv, nullptr, p0_checksum_b},
        {"p0-sa-entry-absent", "the P0 page without its SA entry", thin_pre, p0_sa_absent_m, nullptr, p0_sa_absent_b},
        {"p0-sd2-entry-stray", "an invalid SD2 entry in P0 for a family without SD2", thin_pre, p0_stray_m, nullptr,
         p0_stray_b},
        {"p0-sd2-entry-valid-no-space", "a valid SD2 entry while the records lost the SD2 (size 0)",
         p0_valid_nospace_pre, p0_valid_nospace_m, p0_valid_nospace_r, nullptr},
        {"p0-tail-nonzero", "a nonzero byte in the P0 page after its entries", thin_pre, p0_tail_m, nullptr, p0_tail_b},
        {"l2toc-header-magic", "the SD L2TOC header page's magic changed", thin_pre, l2toc_magic_m, nullptr,
         l2toc_magic_b},
        {"l2toc-entry-beyond", "a stray SD L2TOC entry after the last, starting at the space's end",
         three_entries_pre, l2toc_beyond_m, nullptr, l2toc_beyond_b},
        {"l2toc-first-entry-beyond", "the first SD L2TOC entry starting at the space's end", three_entries_pre,
         l2toc_first_beyond_m, nullptr, l2toc_first_beyond_b},
        {"l2toc-sd-gap", "the second SD L2TOC entry starting one page after the first's end", three_entries_pre,
         l2toc_gap_m, nullptr, l2toc_gap_b},
        {"l2toc-sa-overlap", "the second SA L2TOC entry starting one page before the first's end",
         sa_two_entries_pre, l2toc_overlap_m, nullptr, l2toc_overlap_b},
        {"l2toc-last-oversize", "the first SD L2TOC entry covering one page more than its L2 bitmaps",
         three_entries_pre, l2toc_oversize_m, nullptr, l2toc_oversize_b},
        {"l2toc-odd-blocks", "the first SD L2TOC entry covering 16 blocks less (not whole pages)", three_entries_pre,
         l2toc_odd_m, nullptr, l2toc_odd_b},
        {"l2h-leak", "an SD page marked used that nothing references", thin_pre, l2h_leak_m, nullptr, nullptr},
        {"l2h-free-but-used", "an SD data page marked free in its L2 bitmap (summaries following the bitmap)",
         thin_pre, l2h_free_used_m, nullptr, nullptr},
        {"l2h-nfree", "an SD L2H header's free count one too high", thin_pre, l2h_nfree_m, nullptr, l2h_nfree_b},
        {"l2h-tail-byte", "a nonzero byte in an SD L2H bitmap area after its pages", thin_pre, l2h_tail_m, nullptr,
         l2h_tail_b},
        {"l2h-bottom-half", "a nonzero word in an SD L2H page's del_fbmap bottom half", thin_pre, l2h_bottom_m,
         nullptr, l2h_bottom_b},
        {"l1h-bit", "the SD L1H bit of a full L2 bitmap set (and the page's count with it)", full_bitmap_pre,
         l1h_bit_m, nullptr, l1h_bit_b},
        {"l1h-chain-short", "the SD L1H chain ending after its first page", short_l1h_pre, l1h_short_m, nullptr,
         l1h_short_b},
        {"l1h-chain-long", "the SD L1H chain going on to a stale L1H page", thin_pre, l1h_long_m, nullptr,
         l1h_long_bs},
        {"l1h-chain-long-live", "the SD L1H chain going on to a level-3 table page in use", thin_pre, l1h_live_m,
         nullptr, l1h_live_bs},
        {"l1xh-lag", "the SD L1XH byte of an empty L2 bitmap not yet set", thin_pre, l1xh_lag_m, nullptr, l1xh_lag_b},
        {"l1xh-missing-with-holes", "no SD L1XH chain in P0 while the region list has holes", holes_pre,
         l1xh_missing_m, nullptr, l1xh_missing_b},
        {"hole-partial", "a region hole over half of an empty SD L2 bitmap", thin_pre, hole_partial_m, nullptr,
         nullptr},
        {"stat-magic", "the SD statistics page's magic changed", thin_pre, stat_magic_m, nullptr, stat_magic_b},
        {"stat-totals", "the SD statistics page header's L2 bitmap count one too high", thin_pre, stat_totals_m,
         nullptr, stat_totals_b},
        {"stat-content", "the SD statistics record's free pages five too high", thin_pre, stat_content_m, nullptr,
         stat_content_b},
    };
    // Appends to the list, so rows added earlier by a caller stay in front.
    out.insert(out.end(), t.begin(), t.end());
}

// The list is built once, on the first call, and never changes afterwards, so pointers and
// references into it stay valid for the rest of the run.
const std::vector<Corruption> &corruptions()
{
    static const std::vector<Corruption> all = [] {
        std::vector<Corruption> v;
        admin_corruptions(v);
        table_corruptions(v);
        return v;
    }();
    return all;
}

// Looks a corruption up by its exact name. The first match wins, so a repeated name would hide the
// later row. An unknown name gives null, which the caller has to test for.
const Corruption *find_corruption(const std::string &name)
{
    for (auto &c : corruptions())
        if (name == c.name)
            return &c;
    return nullptr;
}

} // namespace famgen
