/*
 * Reads the allocation metadata of one volume family from its SA image, rebuilds the layout of its
 * spaces and adds a line to a problem list where the two disagree. The path runs from the P0 page
 * to each space's L2TOC, which yields the L2 bitmaps, then to the L2H pages, the L1H and L1XH
 * chains and the stat page. Each step builds on what earlier ones stored in the bitmap list:
 * summaries are compared with free counts taken from the bitmaps and with holes in the seed's
 * regions.
 */
#include "reader.h"

#include <algorithm>
#include <cstring>

#include "image.h"

namespace famgen {

int DiskSpace::bitmap_of(uint64_t block) const { return range_index(bitmaps, block); }

namespace {

std::string dec(uint64_t v) { return std::to_string(v); }

// Bits start after the 64-byte header, lowest bit of each byte first: i = 10 is bit 2 of byte 65.
bool bit(const uint8_t *page, uint64_t i) { return (page[64 + i / 8] >> (i % 8)) & 1; }

// Holds references only, so the image, seed, base record and both outputs must outlive it. The
// page buffer belongs to the latest read: head() and bit() look at that page, so a header needed
// after the next read must be copied out first.
struct Reader {
    const Image &img;
    const Seed &seed;
    const vvol_t &base;
    DiskLayout &out;
    std::vector<std::string> &problems;
    uint8_t page[kPageBytes];

    void problem(const std::string &s) { problems.push_back(s); }

    // Accepts only a whole page inside the image, at a block that is a multiple of the page size.
    // On failure the buffer is zeroed, so that a later look at it cannot see the previous page's
    // bytes.
    bool read(uint64_t block)
    {
        if (block % kPageBlocks || block + kPageBlocks > img.blocks() || !img.read(block, page)) {
            std::memset(page, 0, sizeof page);
            return false;
        }
        return true;
    }

    BmapToc head() const
    {
        BmapToc h;
        std::memcpy(&h, page, sizeof h);
        return h;
    }

    // Header fields against what they should be: one problem line per field.
    void compare(const std::string &what, const BmapToc &h, const BmapToc &want, bool all)
    {
        struct {
            const char *name;
            uint64_t got, want;
        } f[] = {{"magic", h.magic, want.magic},
                 {"seq", h.seq, want.seq},
                 {"bid", h.bid, want.bid},
                 {"dsk_bid", h.dsk_bid, want.dsk_bid},
                 {"nxt_dsk_bid", h.nxt_dsk_bid, want.nxt_dsk_bid},
                 {"flags", h.flags, want.flags},
                 {"off", h.off, want.off},
                 {"dsk_off", h.dsk_off, want.dsk_off},
                 {"nxt_dsk_off", h.nxt_dsk_off, want.nxt_dsk_off},
                 {"ntotal", h.ntotal, want.ntotal},
                 {"mangler_vvid", h.mangler_vvid, want.mangler_vvid}};
        for (auto &x : f) {
            // A chain page may link to a successor, so chain() passes all as false; an L2H page
            // stands alone and must carry the end values from expect().
            if (!all && (std::strcmp(x.name, "nxt_dsk_bid") == 0 || std::strcmp(x.name, "nxt_dsk_off") == 0))
                continue;
            if (x.got != x.want)
                problem(what + ": " + x.name + " " + hexs(x.got) + " should be " + hexs(x.want));
        }
    }

    // Builds the header of a page with no successor. Fields not set here, such as flags and
    // mangler_vvid, are compared too and must hold their initial value on disk.
    static BmapToc expect(uint32_t magic, uint32_t seq, int s, uint64_t off, uint64_t dsk_off, uint32_t ntotal)
    {
        BmapToc w{};
        w.magic = magic;
        w.seq = seq;
        w.bid = static_cast<uint16_t>(s);
        w.off = off;
        w.dsk_off = dsk_off;
        w.ntotal = ntotal;
        w.nxt_dsk_bid = kChainEnd;
        w.nxt_dsk_off = kAllOnes;
        return w;
    }

    // Fills both arrays for run(). A bad name, version, checksum or tail is reported without
    // stopping, so the entries are still read; if block 0 cannot be read, valid keeps the caller's
    // false values and no space is examined.
    void p0(P0Entry (&entries)[kSpaces], bool (&valid)[kSpaces])
    {
        if (!read(0)) {
            problem("P0: the image holds no block 0");
            return;
        }
        P0Header h;
        std::memcpy(&h, page, sizeof h);
        if (std::memcmp(h.name, kP0Name, sizeof kP0Name) != 0)
            problem("P0: name is not VOL_TOC_HDR");
        if (h.ver)
            problem("P0: version " + dec(h.ver) + " should be 0");
        if (h.chksum != page_sum(page))
            problem("P0: checksum " + hexs(h.chksum) + " should be " + hexs(page_sum(page)));
        for (uint32_t i = kP0TailAt; i < kPageBytes; ++i)
            if (page[i]) {
                problem("P0: byte " + dec(i) + " of the tail is " + hexs(page[i]));
                break;
            }
        for (int s = kSA; s <= kSD2; ++s) {
            P0Entry &e = entries[s];
            std::memcpy(&e, page + kP0EntryAt + 64 * s, sizeof e);
            static const uint8_t zero[64] = {};
            // An all-zero entry counts as absent, which is right for a space of size 0; a nonzero
            // one that fails the name or number tests is invalid. Either way run() does not read
            // the space.
            bool absent = std::memcmp(&e, zero, 64) == 0;
            char name[12];
            p0_entry_name(s, name);
            valid[s] = !absent && std::memcmp(e.name, name, 12) == 0 && e.dsk_bid == 0 && e.my_bid == s;
            uint64_t size = base.v_snp[s].vvsn_space.vvsp_sz;
            std::string lab = space_label(s);
            if (s == kSA) {
                if (absent)
                    problem("P0: SA entry absent");
                else if (!valid[s])
                    problem("P0: SA entry invalid");
            } else if (!size) {
                if (valid[s])
                    problem("P0: " + lab + " entry valid for a space of size 0");
                else if (!absent)
                    problem("P0: " + lab + " entry present for a space of size 0");
            } else if (absent) {
                problem("P0: " + lab + " entry absent for a space of " + hexs(size) + " blocks");
            } else if (!valid[s]) {
                problem("P0: " + lab + " entry invalid");
            }
        }
    }

    // Marks the bitmaps whose whole range lies in hole regions. It needs the bitmaps from l2toc(),
    // and must run before chain() and stat() where those are to expect reclaimed bitmaps.
    void holes(int s, DiskSpace &d)
    {
        std::vector<std::pair<uint64_t, uint64_t>> hs;
        uint64_t sum = 0;
        bool any = false;
        for (auto &r : seed.regions) {
            if (r.base != base.v_id || r.space != s)
                continue;
            any = true;
            sum += r.map.vlm_length;
            if (r.map.vlm_next == VLM_HOLE)
                hs.emplace_back(r.map.vlm_vvoff, r.map.vlm_vvoff + r.map.vlm_length);
        }
        uint64_t size = base.v_snp[s].vvsn_space.vvsp_sz;
        if ((any || size) && sum != size)
            problem(std::string(space_label(s)) + " regions cover " + hexs(sum) + " blocks, the record says " +
                    hexs(size));
        for (auto &b : d.bitmaps) {
            uint64_t lo = b.off, hi = b.off + uint64_t{b.ntotal} * kPageBlocks, covered = 0;
            // Overlaps are summed, so adjoining holes can reclaim a bitmap together: for blocks
            // 0x100 to 0x140, holes 0x100+0x20 and 0x120+0x20 give 0x40, the full length. The sum
            // presumes that holes do not overlap each other.
            for (auto &h : hs)
                if (h.first < hi && lo < h.second)
                    covered += std::min(hi, h.second) - std::max(lo, h.first);
            b.reclaimed = covered == hi - lo;
        }
        for (auto &h : hs)
            for (auto &b : d.bitmaps) {
                uint64_t lo = b.off, hi = b.off + uint64_t{b.ntotal} * kPageBlocks;
                if (h.first < hi && lo < h.second && !b.reclaimed)
                    problem(std::string(space_label(s)) + " region hole " + hexs(h.first) + "+" +
                            hexs(h.second - h.first) + " covers part of L2 bitmap seq " + dec(b.seq));
            }
    }

    // Walks the linked L2TOC header pages and expands each entry into bitmaps. m is the end, in
    // blocks, of the range covered so far and n the number of bitmaps so far; a new entry is held
    // against both. With derive the recorded size is 0, so the tests against it are skipped and
    // the covered end becomes the size.
    void l2toc(int s, const P0Entry &e, DiskSpace &d, bool derive)
    {
        std::string lab = space_label(s);
        int k = magic_kind(s);
        uint64_t S = d.size, m = 0, n = 0;
        uint32_t ppb = pages_per_bitmap(s);
        uint64_t off = e.l2toc_off;
        uint16_t bid = e.dsk_bid;
        bool stop = false;
        if (!off) {
            problem(lab + " L2TOC: none");
            return;
        }
        uint32_t pg = 0;
        // The seq test already ends a looping chain, since a page met a second time has the wrong
        // seq; the page cap is a second bound.
        for (; off != kAllOnes && bid == 0 && !stop && pg < 100000; ++pg) {
            std::string where = lab + " L2TOC header page " + dec(pg) + " @" + hexs(off);
            if (!read(off)) {
                problem(where + ": outside the image");
                return;
            }
            BmapToc h = head();
            size_t before = problems.size();
            if (h.magic != kMagicL2tocHdr[k])
                problem(where + ": magic " + hexs(h.magic) + " should be " + hexs(kMagicL2tocHdr[k]));
            if (h.seq != pg)
                problem(where + ": seq " + dec(h.seq) + " should be " + dec(pg));
            if (h.bid != s)
                problem(where + ": bid " + dec(h.bid) + " should be " + dec(static_cast<uint64_t>(s)));
            if (h.dsk_off != off)
                problem(where + ": dsk_off " + hexs(h.dsk_off) + " should be " + hexs(off));
            (s == kSA ? out.sa_meta : out.sd_meta).emplace_back(off, where);
            if (problems.size() != before)
                return;
            uint32_t i = 0;
            for (; i < kL2tocMaxEntries && !stop; ++i) {
                // The first slot without the entry magic ends the page's list. In an entry
                // nxt_dsk_off is not a link but the number of blocks covered, nfree is the pages
                // per bitmap and ntotal the count of bitmaps.
                BmapToc t;
                std::memcpy(&t, page + 64 * (1 + i), sizeof t);
                if (t.magic != kMagicL2tocEntry[k])
                    break;
                std::string ent = lab + " L2TOC entry " + dec(pg) + "." + dec(i);
                uint64_t end = t.off + t.nxt_dsk_off;
                uint64_t pages = t.nxt_dsk_off / kPageBlocks;
                // Set first and cleared only when no test below fires, so a bad entry gives one
                // problem and adds no bitmaps. Order matters: ntotal is tested for zero before
                // ntotal - 1 is used, which would wrap. With 1000 pages per bitmap, three bitmaps
                // need 2001 to 3000 pages. SA entries may leave a gap after the previous end; SD
                // and SD2 entries may not.
                stop = true;
                if (!derive && t.off >= S)
                    problem(ent + ": starts at " + hexs(t.off) + " beyond the space (" + hexs(S) + " blocks)");
                else if (!derive && end > S)
                    problem(ent + ": ends at " + hexs(end) + " beyond the space (" + hexs(S) + " blocks)");
                else if (s == kSA && t.off < m)
                    problem(ent + ": starts at " + hexs(t.off) + ", before the previous end " + hexs(m));
                else if (s != kSA && t.off != m)
                    problem(ent + ": starts at " + hexs(t.off) + (t.off > m ? ", after" : ", before") +
                            " the previous end " + hexs(m));
                else if (t.seq != n)
                    problem(ent + ": seq " + dec(t.seq) + " should be " + dec(n));
                else if (t.bid != s)
                    problem(ent + ": bid " + dec(t.bid) + " should be " + dec(static_cast<uint64_t>(s)));
                else if (t.nfree != ppb)
                    problem(ent + ": pages per L2 bitmap " + dec(t.nfree) + " should be " + dec(ppb));
                else if (t.nxt_dsk_off % kPageBlocks)
                    problem(ent + ": covers " + hexs(t.nxt_dsk_off) + " blocks, not whole pages");
                else if (!t.ntotal || pages > uint64_t{t.ntotal} * ppb)
                    problem(ent + ": last L2 bitmap of " + dec(pages - uint64_t{t.ntotal ? t.ntotal - 1 : 0} * ppb) +
                            " pages above " + dec(ppb));
                else if (pages <= uint64_t{t.ntotal - 1} * ppb)
                    problem(ent + ": " + dec(t.ntotal) + " L2 bitmaps for a range of " + dec(pages) + " pages");
                else if (t.dsk_off % kPageBlocks || t.dsk_off + uint64_t{t.ntotal} * kPageBlocks > img.blocks())
                    problem(ent + ": L2H pages at " + hexs(t.dsk_off) + " outside the SA");
                else
                    stop = false;
                if (stop)
                    break;
                // Bitmaps before the last are full. With 1000 pages each and 2500 in the entry,
                // the third starts 2000 pages in and gets min(1000, 500) = 500. Their L2H pages
                // lie one after another from dsk_off.
                for (uint32_t j = 0; j < t.ntotal; ++j) {
                    DiskBitmap b;
                    b.seq = static_cast<uint32_t>(n + j);
                    b.off = t.off + uint64_t{j} * ppb * kPageBlocks;
                    b.ntotal = static_cast<uint32_t>(std::min<uint64_t>(ppb, pages - uint64_t{j} * ppb));
                    b.dsk_off = t.dsk_off + uint64_t{j} * kPageBlocks;
                    d.bitmaps.push_back(b);
                }
                m = end;
                n += t.ntotal;
            }
            d.toc_pages.push_back(off);
            if (!stop && h.ntotal != i)
                problem(where + ": ntotal " + dec(h.ntotal) + " but it holds " + dec(i) + " entries");
            off = h.nxt_dsk_off;
            bid = h.nxt_dsk_bid;
        }
        if (derive)
            d.size = S = m;
        if (m != S && !stop)
            problem(lab + " L2TOC covers " + hexs(m) + " of " + hexs(S) + " blocks");
        // run() goes no further into a space whose L2TOC does not end exactly at its size: without
        // the full bitmap list the summaries could not be judged.
        d.usable = m == S && S > 0;
    }

    // Counts the free pages of each bitmap from its bits (a set bit is a free page) and keeps the
    // count in nfree for chain() and stat(). freebits gathers the same bits for the whole space:
    // page 30 of a bitmap that starts at page 1000 is page 1030, which is word 16, bit 6.
    void l2h(int s, DiskSpace &d)
    {
        std::string lab = space_label(s);
        d.freebits.assign((d.size / kPageBlocks + 63) / 64, 0);
        for (auto &b : d.bitmaps) {
            std::string where = lab + " L2H seq " + dec(b.seq) + " @" + hexs(b.dsk_off);
            (s == kSA ? out.sa_meta : out.sd_meta).emplace_back(b.dsk_off, where);
            if (!read(b.dsk_off)) {
                problem(where + ": outside the image");
                continue;
            }
            BmapToc h = head();
            compare(where, h, expect(kMagicL2h[magic_kind(s)], b.seq, s, b.off, b.dsk_off, b.ntotal), true);
            uint32_t n = 0;
            uint64_t first = b.off / kPageBlocks;
            for (uint32_t i = 0; i < b.ntotal; ++i)
                if (bit(page, i)) {
                    ++n;
                    d.freebits[(first + i) >> 6] |= uint64_t{1} << ((first + i) & 63);
                }
            b.nfree = n;
            if (h.nfree != n)
                problem(where + ": nfree " + dec(h.nfree) + " but the bitmap has " + dec(n) + " free pages");
            for (uint64_t i = b.ntotal; i < uint64_t{kL2hBitmapBytes} * 8; ++i)
                if (bit(page, i)) {
                    uint64_t byte = 64 + i / 8;
                    problem(where + ": byte " + dec(byte) + " of the bitmap area is " + hexs(page[byte]) +
                            " past its " + dec(b.ntotal) + " pages");
                    break;
                }
            const char *half[] = {"del_fbmap", "free_fbmap"};
            for (int hf = 0; hf < 2; ++hf)
                for (uint32_t w = 0; w < 512; ++w) {
                    uint64_t v;
                    std::memcpy(&v, page + (hf ? kL2hFreeHalf : kL2hDelHalf) + 8 * w, 8);
                    if (v) {
                        problem(where + ": " + half[hf] + " bottom half word " + dec(w) + " is " + hexs(v));
                        break;
                    }
                }
        }
    }

    // L1H (bytes false) or L1XH (bytes true) chain.
    void chain(int s, DiskSpace &d, uint64_t first, bool bytes)
    {
        std::string lab = std::string(space_label(s)) + (bytes ? " L1XH" : " L1H");
        uint64_t expected = d.bitmaps.size(), c = 0, off = first;
        uint32_t limit = bytes ? kL1xhMaxBytes : kL1hMaxBits;
        uint32_t magic = bytes ? kMagicL1xh : kMagicL1h[magic_kind(s)];
        std::vector<DiskChain> &list = bytes ? d.l1xh : d.l1h;
        uint16_t bid = 0;
        for (uint32_t k = 0; off != kAllOnes && bid != kChainEnd && k < 100000; ++k) {
            // c counts the bitmaps covered so far. A page accepted below covers at least one, so a
            // chain that loops ends up here instead of going on.
            if (c >= expected) {
                problem(lab + " chain continues past its last L2 bitmap to page @" + hexs(off));
                return;
            }
            std::string where = lab + " page " + dec(k) + " @" + hexs(off);
            if (!read(off)) {
                problem(where + ": outside the image");
                return;
            }
            (s == kSA ? out.sa_meta : out.sd_meta).emplace_back(off, where);
            BmapToc h = head();
            if (h.magic != magic || h.ntotal == 0 || h.ntotal > limit) {
                problem(where + ": magic " + hexs(h.magic) + " ntotal " + dec(h.ntotal) + ", not a page of the chain");
                return;
            }
            uint64_t cover = std::min<uint64_t>(h.ntotal, expected - c);
            // The header's off is an index here, the first L2 bitmap the page covers, not a block.
            // The page's own ntotal is passed as the wanted value because its range is tested
            // separately.
            BmapToc want = expect(magic, k, s, c, off, h.ntotal);
            compare(where, h, want, false);
            if (h.ntotal > expected - c)
                problem(where + ": ntotal " + dec(h.ntotal) + ", only " + dec(expected - c) + " L2 bitmaps are left");
            uint32_t set = 0;
            for (uint64_t i = 0; i < cover; ++i) {
                const DiskBitmap &b = d.bitmaps[c + i];
                unsigned want_v, got;
                if (bytes) {
                    // Reclaimed takes precedence over fully free. Of 100 pages, 40 free gives byte
                    // 0 and L1H bit 1; 100 free gives kL2FullyFree and 1; a reclaimed bitmap gives
                    // kL2Reclaimed and 0, whatever its free count.
                    want_v = b.reclaimed ? kL2Reclaimed : b.nfree == b.ntotal ? kL2FullyFree : 0;
                    got = page[64 + i];
                    set += got == kL2Reclaimed;
                } else {
                    want_v = !b.reclaimed && b.nfree > 0;
                    got = bit(page, i);
                    set += got;
                }
                if (got != want_v)
                    problem(where + ": " + (bytes ? "byte " : "bit ") + dec(i) + " (L2 bitmap seq " + dec(c + i) +
                            ") is " + hexs(got) + ", should be " + hexs(want_v));
            }
            if (h.nfree != set)
                problem(where + ": nfree " + dec(h.nfree) + " but it has " + dec(set) +
                        (bytes ? " reclaimed L2 bitmaps" : " bits set"));
            uint64_t used_bits = bytes ? cover * 8 : cover;
            for (uint64_t i = used_bits; i < uint64_t{kPageBytes - 64} * 8; ++i)
                if (bit(page, i)) {
                    problem(where + ": byte " + dec(64 + i / 8) + " past its " + dec(cover) + " L2 bitmaps is " +
                            hexs(page[64 + i / 8]));
                    break;
                }
            list.push_back({off, static_cast<uint32_t>(c), static_cast<uint32_t>(cover)});
            c += cover;
            off = h.nxt_dsk_off;
            bid = h.nxt_dsk_bid;
        }
        if (c < expected)
            problem(lab + " chain covers " + dec(c) + " of " + dec(expected) + " L2 bitmaps");
    }

    void stat(int s, DiskSpace &d, uint64_t at)
    {
        std::string where = std::string(space_label(s)) + " stat page @" + hexs(at);
        (s == kSA ? out.sa_meta : out.sd_meta).emplace_back(at, where);
        if (!read(at)) {
            problem(where + ": outside the image");
            return;
        }
        BmapToc h = head();
        AdmStat st;
        std::memcpy(&st, page + 64, sizeof st);
        AdmStat want{};
        // The expected totals come from the bitmaps, so l2h() must have run. A reclaimed bitmap
        // counts all its pages as free but is left out of nl2bmap_free: with 40 of 100 free, 0 of
        // 50 free and 100 reclaimed, the totals are 3 bitmaps, 250 pages, 140 free pages and 1
        // bitmap with free pages.
        for (auto &b : d.bitmaps) {
            want.nl2bmap_total++;
            want.npgs_total += b.ntotal;
            want.npgs_free += b.reclaimed ? b.ntotal : b.nfree;
            want.nl2bmap_free += !b.reclaimed && b.nfree;
        }
        uint32_t magic = kMagicStat[magic_kind(s)];
        if (h.magic != magic)
            problem(where + ": magic " + hexs(h.magic) + " should be " + hexs(magic));
        if (h.nxt_dsk_bid != kChainEnd)
            problem(where + ": nxt_dsk_bid " + dec(h.nxt_dsk_bid) + " should be 31");
        // On a stat page the header's ntotal is the number of bitmaps and its nfree the number of
        // pages they cover, free or not.
        if (h.ntotal != want.nl2bmap_total)
            problem(where + ": header ntotal " + dec(h.ntotal) + " should be " + dec(want.nl2bmap_total));
        if (h.nfree != want.npgs_total)
            problem(where + ": header nfree " + dec(h.nfree) + " should be " + dec(want.npgs_total));
        struct {
            const char *name;
            uint64_t got, want;
        } f[] = {{"nl2bmap_total", st.nl2bmap_total, want.nl2bmap_total},
                 {"nl2bmap_free", st.nl2bmap_free, want.nl2bmap_free},
                 {"npgs_total", st.npgs_total, want.npgs_total},
                 {"npgs_free", st.npgs_free, want.npgs_free}};
        for (auto &x : f)
            if (x.got != x.want)
                problem(where + ": " + x.name + " " + dec(x.got) + " should be " + dec(x.want));
    }

    void run()
    {
        uint64_t sz[kSpaces];
        for (int s = 0; s < kSpaces; ++s)
            sz[s] = base.v_snp[s].vvsn_space.vvsp_sz;
        if (sz[kSA] && !sz[kSD] && !sz[kSD2]) {
            problem("family has an SA but no SD or SD2");
            return;
        }
        if (!sz[kSA] && (sz[kSD] || sz[kSD2]))
            problem("family has an SD or SD2 but no SA");
        if (!sz[kSA])
            return;
        P0Entry e[kSpaces] = {};
        bool valid[kSpaces] = {};
        p0(e, valid);
        out.sa_meta.emplace_back(0, "P0 page");
        for (int s = kSA; s <= kSD2; ++s) {
            DiskSpace &d = out.sp[s];
            d.present = valid[s];
            d.size = sz[s];
            if (!d.present)
                continue;
            l2toc(s, e[s], d, sz[s] == 0);
            if (!d.usable)
                continue;
            // Marked before the summaries because chain() and stat() treat reclaimed bitmaps
            // apart. The SA waits until after the loop, so its own summaries are compared with no
            // bitmap marked here.
            if (s != kSA)
                holes(s, d);
            l2h(s, d);
            chain(s, d, e[s].l1bmap_off, false);
            if (s != kSA) {
                // A zero offset means no L1XH chain, which is accepted as long as no bitmap is
                // reclaimed: the L1H bit is 0 for a reclaimed bitmap and for a full one, so it
                // cannot tell them apart.
                if (!e[s].l1xbmp_off) {
                    uint64_t r = 0;
                    for (auto &b : d.bitmaps)
                        r += b.reclaimed;
                    if (r)
                        problem("P0: " + std::string(space_label(s)) + " entry has no L1XH chain, " + dec(r) +
                                " L2 bitmaps are reclaimed");
                } else {
                    chain(s, d, e[s].l1xbmp_off, true);
                }
            }
            d.stat_off = e[s].stat_off;
            stat(s, d, e[s].stat_off);
        }
        if (out.sp[kSA].usable)
            holes(kSA, out.sp[kSA]);
    }
};

} // namespace

// Discards what out held but appends to problems, so a caller can gather several families in one
// list.
void read_layout(const Image &img, const Seed &seed, const vvol_t &base, DiskLayout &out,
                 std::vector<std::string> &problems)
{
    out = DiskLayout{};
    Reader r{img, seed, base, out, problems, {}};
    r.run();
}

} // namespace famgen
