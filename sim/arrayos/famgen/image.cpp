/*
 * Turns an in-memory family model into the bytes of its admin image, and gives paged access to
 * such an image on disk. write_image creates the file, asks family_pages for the list of pages
 * sorted by block, renders them one at a time through render_page into a run buffer, and writes
 * adjacent pages together. render_page clears the page and dispatches on the page kind to a
 * renderer that fills in a header and a body. The free counts in the bitmap headers, chains and
 * statistics come from bitmap_free, so these pages agree with each other.
 */
#include "image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace famgen {

uint32_t page_sum(const uint8_t *page)
{
    // Word 0 is skipped, so the result is the same whether or not a checksum is already stored
    // there. Unsigned overflow wraps, as the format needs.
    uint32_t sum = 0;
    for (uint32_t i = 1; i < kPageBytes / 4; ++i) {
        uint32_t w;
        std::memcpy(&w, page + 4 * i, 4);
        sum += w;
    }
    return sum;
}

void p0_entry_name(int space, char out[12])
{
    // The names are 11 characters long, so the zeroed twelfth byte is their terminator.
    std::memset(out, 0, 12);
    if (space == kSA)
        std::memcpy(out, "R1ADM_FBMAP", 11);
    else if (space == kSD)
        std::memcpy(out, "R5ADM_FBMAP", 11);
    else
    {
        char b[24];
        // The mask holds the id to four hex digits, which keeps the name at exactly 11 characters
        // for the copy below.
        snprintf(b, sizeof b, "SD%04XFBMAP", static_cast<unsigned>(space) & 0xffffu);
        std::memcpy(out, b, 11);
    }
}

uint64_t tte_raw(const vtte_t &e)
{
    uint64_t raw;
    std::memcpy(&raw, &e, 8);
    return raw;
}

vtte_t tte_of(uint64_t raw)
{
    vtte_t e;
    std::memcpy(&e, &raw, 8);
    return e;
}

uint64_t tte_make(unsigned type, unsigned bid, uint64_t page, unsigned flags)
{
    // Type goes to bits 0-2, flags to 3-8, bid to 9-11; the page number is split, its low 20 bits
    // filling the rest of the low word and the remainder the high word. Page 0x123456 with type 2,
    // bid 0 and no flags gives 0x00000001 high and 0x23456002 low. Excess bits of type, flags and
    // bid are cut off.
    return (type & 7u) | (uint64_t{flags & 0x3fu} << 3) | (uint64_t{bid & 7u} << 9) |
           ((page & 0xfffffu) << 12) | ((page >> 20) << 32);
}

// Must be the last change to the page: any later edit beyond word 0 needs another call.
void set_p0_checksum(uint8_t *page)
{
    uint32_t sum = page_sum(page);
    std::memcpy(page, &sum, 4);
}

// ---- the image file ---------------------------------------------------------------------

Image::~Image() { close(); }

void Image::close()
{
    // The mapping length is derived from blocks_, so close has to run before blocks_ takes a new
    // value; create and open both call it first. Resetting map_ and fd_ makes repeated calls
    // harmless.
    if (map_)
        munmap(const_cast<uint8_t *>(map_), blocks_ * kBlockBytes);
    map_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool Image::create(const std::string &path, uint64_t blocks, std::string &error)
{
    close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(blocks * kBlockBytes)) != 0) {
        // The message is built before close, which could overwrite errno.
        error = "cannot create " + path + ": " + std::strerror(errno);
        close();
        return false;
    }
    blocks_ = blocks;
    path_ = path;
    return true;
}

bool Image::open(const std::string &path, bool writable, std::string &error)
{
    close();
    fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    // When the open failed, lseek is not called, so errno still describes the open.
    off_t end = fd_ < 0 ? -1 : lseek(fd_, 0, SEEK_END);
    if (end < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        close();
        return false;
    }
    // A trailing partial block is dropped by the division and does not count towards blocks_.
    blocks_ = static_cast<uint64_t>(end) / kBlockBytes;
    path_ = path;
    // A reader maps the image: the walks touch pages without a call each.
    if (!writable && end > 0) {
        void *m = mmap(nullptr, blocks_ * kBlockBytes, PROT_READ, MAP_SHARED, fd_, 0);
        // A failed mapping is not an error: map_ stays null, at() returns null, and read falls
        // back to pread.
        if (m != MAP_FAILED) {
            madvise(m, blocks_ * kBlockBytes, MADV_WILLNEED);
            map_ = static_cast<const uint8_t *>(m);
        }
    }
    return true;
}

bool Image::read(uint64_t block, uint8_t *page) const
{
    // The mapped copy serves aligned pages within a read-only image. Everything else, including
    // images opened for writing, goes through pread.
    if (const uint8_t *p = at(block)) {
        std::memcpy(page, p, kPageBytes);
        return true;
    }
    size_t done = 0;
    while (done < kPageBytes) {
        ssize_t r = pread(fd_, page + done, kPageBytes - done, static_cast<off_t>(block * kBlockBytes + done));
        if (r < 0 && errno == EINTR)
            continue;
        // Zero means end of file, so a page that is cut short reports failure although part of the
        // buffer may have been filled.
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

bool Image::write(uint64_t block, const uint8_t *page, size_t pages)
{
    size_t len = pages * kPageBytes, done = 0;
    while (done < len) {
        // A short write resumes where it stopped; the offset and the source pointer advance
        // together by done.
        ssize_t w = pwrite(fd_, page + done, len - done, static_cast<off_t>(block * kBlockBytes + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// ---- rendering --------------------------------------------------------------------------

namespace {

void put_header(uint8_t *page, const BmapToc &h) { std::memcpy(page, &h, sizeof h); }

// Builds a header that ends its chain: the next-page fields hold the end marks until a renderer
// with a successor page overwrites them. dsk_bid stays 0, which is kSA, where these pages are
// stored.
BmapToc header(uint32_t magic, uint32_t seq, int space, uint64_t dsk_off)
{
    BmapToc h{};
    h.magic = magic;
    h.seq = seq;
    h.bid = static_cast<uint16_t>(space);
    h.dsk_off = dsk_off;
    h.nxt_dsk_bid = kChainEnd;
    h.nxt_dsk_off = kAllOnes;
    return h;
}

} // namespace

uint32_t bitmap_free(const SpaceLayout &sp, const Bitmap &b)
{
    // A reclaimed bitmap counts as wholly free without consulting the usage map.
    if (b.reclaimed)
        return b.ntotal;
    // Offsets are in blocks and usage is kept per page: off 65536 is page 2048, and ntotal pages
    // are tested from there.
    uint64_t first = b.off / kPageBlocks, n = 0;
    for (uint64_t p = first; p < first + b.ntotal; ++p)
        n += !sp.is_used(p);
    return static_cast<uint32_t>(n);
}

namespace {

uint32_t free_pages(const SpaceLayout &sp, const Bitmap &b) { return bitmap_free(sp, b); }

void render_p0(const Family &f, uint8_t *page)
{
    P0Header h{};
    std::memcpy(h.name, kP0Name, sizeof kP0Name);
    h.nentry = 3;
    h.ar1_pgsz = h.ar5_pgsz = h.ar1_l2bmap_pgsz = h.ar5_l2bmap_pgsz = kPageBlocks;
    // The zeroed header and the size less one keep the name terminated; longer names are cut to 39
    // characters.
    std::strncpy(h.vvname, f.name.c_str(), sizeof h.vvname - 1);
    std::memcpy(page, &h, sizeof h);
    for (int s = kSA; s <= kSD2; ++s) {
        const SpaceLayout &sp = f.sp[s];
        // A space without size leaves its slot zero, while nentry stays 3. Slots are placed by
        // space id, so the others do not move: SD2 sits at 128 + 64 * 2 = 256.
        if (!sp.size)
            continue;
        P0Entry e{};
        e.l2toc_off = sp.toc_pages.front();
        e.l1bmap_off = sp.l1h.front().dsk_off;
        e.stat_off = sp.stat_off;
        e.my_bid = static_cast<uint16_t>(s);
        // The SA has no L1XH chain, so its offset is 0.
        e.l1xbmp_off = s == kSA ? 0 : sp.l1xh.front().dsk_off;
        p0_entry_name(s, e.name);
        std::memcpy(page + kP0EntryAt + 64 * s, &e, sizeof e);
    }
    set_p0_checksum(page);
}

void render_toc(const Family &f, int space, uint32_t index, uint8_t *page)
{
    const SpaceLayout &sp = f.sp[space];
    int k = magic_kind(space);
    BmapToc h = header(kMagicL2tocHdr[k], index, space, sp.toc_pages[index]);
    if (index + 1 < sp.toc_pages.size()) {
        h.nxt_dsk_bid = 0;
        h.nxt_dsk_off = sp.toc_pages[index + 1];
    }
    uint32_t n = 0;
    // The entries of all the space's TOC pages share one list; t.page picks those for this page
    // and t.slot their position.
    for (const TocEntry &t : sp.entries) {
        if (t.page != index)
            continue;
        BmapToc e{};
        e.magic = kMagicL2tocEntry[k];
        e.seq = t.first_seq;
        e.bid = static_cast<uint16_t>(space);
        e.off = t.off;
        e.dsk_off = t.dsk_off;
        // Entries reuse the header layout with other meanings: nxt_dsk_off carries the covered
        // extent and nfree the pages per bitmap of the space.
        e.nxt_dsk_off = t.covered;
        e.ntotal = t.count;
        e.nfree = pages_per_bitmap(space);
        // Slot 0 follows the 64-byte header; slot 254 ends exactly at the end of the page.
        std::memcpy(page + 64 * (1 + t.slot), &e, sizeof e);
        ++n;
    }
    h.ntotal = n;
    put_header(page, h);
}

// Renders one page of an L1H or L1XH chain, with value giving the state of each bitmap from
// c.first on. In bit mode a nonzero state sets a bit, lowest first: i = 10 sets bit 2 of byte 65.
// In byte mode the state is stored whole, and nfree counts just the reclaimed ones. Bits are ORed
// in, so the page must arrive zeroed.
template <class Bit>
void render_chain(const SpaceLayout &sp, const std::vector<ChainPage> &chain, uint32_t index, uint32_t magic,
                  int space, bool bytes, Bit value, uint8_t *page)
{
    const ChainPage &c = chain[index];
    BmapToc h = header(magic, index, space, c.dsk_off);
    h.off = c.first;
    h.ntotal = c.count;
    if (index + 1 < chain.size()) {
        h.nxt_dsk_bid = 0;
        h.nxt_dsk_off = chain[index + 1].dsk_off;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < c.count; ++i) {
        uint8_t v = value(sp.bitmaps[c.first + i]);
        if (bytes) {
            page[64 + i] = v;
            n += v == kL2Reclaimed;
        } else if (v) {
            page[64 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
            ++n;
        }
    }
    h.nfree = n;
    put_header(page, h);
}

void render_stat(const Family &f, int space, uint8_t *page)
{
    const SpaceLayout &sp = f.sp[space];
    BmapToc h = header(kMagicStat[magic_kind(space)], 0, space, sp.stat_off);
    AdmStat st{};
    for (const Bitmap &b : sp.bitmaps) {
        uint32_t fr = free_pages(sp, b);
        st.nl2bmap_total++;
        st.npgs_total += b.ntotal;
        st.npgs_free += fr;
        // A reclaimed bitmap counts as inactive and not as free, yet its pages are in npgs_free. A
        // full bitmap adds to the totals alone.
        if (b.reclaimed)
            st.nl2bmap_inactive++;
        else if (fr)
            st.nl2bmap_free++;
    }
    h.ntotal = static_cast<uint32_t>(st.nl2bmap_total);
    // In this header ntotal is the number of bitmaps and nfree the total number of pages, not a
    // free count.
    h.nfree = static_cast<uint32_t>(st.npgs_total);
    put_header(page, h);
    std::memcpy(page + 64, &st, sizeof st);
}

void render_l2h(const Family &f, int space, uint32_t seq, uint8_t *page)
{
    const SpaceLayout &sp = f.sp[space];
    const Bitmap &b = sp.bitmaps[seq];
    BmapToc h = l2h_header(f, space, seq);
    put_header(page, h);
    uint64_t first = b.off / kPageBlocks;
    for (uint32_t i = 0; i < b.ntotal; ++i)
        if (b.reclaimed || !sp.is_used(first + i))
            page[64 + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
}

void render_hat(const Volume &v, uint8_t *page)
{
    HatHeader h{};
    h.version = 0;
    h.magic = kHatMagic;
    h.l1_dptp = v.l1ptp_raw;
    std::strncpy(h.vvname, v.name.c_str(), sizeof h.vvname - 1);
    std::memcpy(page, &h, sizeof h);
    // Summed after the header is in place, because the checksum covers the name and the L1 pointer
    // too.
    uint32_t sum = page_sum(page);
    std::memcpy(page, &sum, 4);
}

// A page holds 2048 entries of 8 bytes, so idx must stay below 2048.
void put_entry(uint8_t *page, uint64_t idx, uint64_t raw) { std::memcpy(page + 8 * idx, &raw, 8); }

// Tables index by block address: block 0x8010040 has L1 index 1 (>> 27), L3 key 0x801 (>> 16),
// hence L2 slot 1, and vpage 0x400802, hence L3 slot 2. Extras carry their level and block
// address, and are written last so that they replace a regular entry in the same slot.
void render_table(const Volume &v, PageRef::Kind kind, uint64_t key, uint8_t *page)
{
    if (kind == PageRef::kL1) {
        for (auto &l2 : v.l2_pages)
            put_entry(page, l2.first, tte_make(VT_DPTP, kSA, l2.second));
        for (auto &x : v.extra)
            if (x.first.first == 1)
                put_entry(page, x.first.second >> 27, x.second);
    } else if (kind == PageRef::kL2) {
        // L3 keys include the L1 index in their upper bits, so one L2 table owns the key range
        // from key * 2048 up to (key + 1) * 2048.
        auto lo = v.l3_pages.lower_bound(key << 11), hi = v.l3_pages.lower_bound((key + 1) << 11);
        for (auto it = lo; it != hi; ++it)
            put_entry(page, it->first & 2047, tte_make(VT_DPTP, kSA, it->second));
        for (auto &x : v.extra)
            if (x.first.first == 2 && (x.first.second >> 27) == key)
                put_entry(page, (x.first.second >> 16) & 2047, x.second);
    } else {
        // The search and the early stop rely on v.entries being sorted by vpage.
        auto lo = std::lower_bound(v.entries.begin(), v.entries.end(), Entry{key << 11, 0});
        for (auto it = lo; it != v.entries.end() && (it->vpage >> 11) == key; ++it)
            put_entry(page, it->vpage & 2047, it->raw);
    }
}

} // namespace

BmapToc l2h_header(const Family &f, int space, uint32_t seq)
{
    const SpaceLayout &sp = f.sp[space];
    const Bitmap &b = sp.bitmaps[seq];
    BmapToc h = header(kMagicL2h[magic_kind(space)], seq, space, b.dsk_off);
    h.off = b.off;
    h.ntotal = b.ntotal;
    h.nfree = free_pages(sp, b);
    return h;
}

std::vector<PageRef> family_pages(const Family &f)
{
    std::vector<PageRef> out;
    // Without an SA there is nowhere to put any page, so the list is empty.
    if (!f.sp[kSA].size)
        return out;
    out.push_back({0, PageRef::kP0, 0, 0, 0});
    for (int s = kSA; s <= kSD2; ++s) {
        const SpaceLayout &sp = f.sp[s];
        if (!sp.size)
            continue;
        uint8_t sb = static_cast<uint8_t>(s);
        for (uint32_t i = 0; i < sp.toc_pages.size(); ++i)
            out.push_back({sp.toc_pages[i], PageRef::kToc, sb, i, 0});
        for (uint32_t i = 0; i < sp.l1h.size(); ++i)
            out.push_back({sp.l1h[i].dsk_off, PageRef::kL1h, sb, i, 0});
        if (s != kSA)
            for (uint32_t i = 0; i < sp.l1xh.size(); ++i)
                out.push_back({sp.l1xh[i].dsk_off, PageRef::kL1xh, sb, i, 0});
        out.push_back({sp.stat_off, PageRef::kStat, sb, 0, 0});
        for (const Bitmap &b : sp.bitmaps)
            out.push_back({b.dsk_off, PageRef::kL2h, sb, b.seq, 0});
    }
    for (uint32_t i = 0; i < f.vols.size(); ++i) {
        const Volume &v = f.vols[i];
        if (!v.tables)
            continue;
        // Volume pages are kept as page numbers and need scaling to blocks; the space offsets
        // above are already in blocks.
        out.push_back({v.hat_page * kPageBlocks, PageRef::kHat, 0, i, 0});
        out.push_back({v.l1_page * kPageBlocks, PageRef::kL1, 0, i, 0});
        for (auto &l2 : v.l2_pages)
            out.push_back({l2.second * kPageBlocks, PageRef::kL2, 0, i, l2.first});
        for (auto &l3 : v.l3_pages)
            out.push_back({l3.second * kPageBlocks, PageRef::kL3, 0, i, l3.first});
    }
    // write_image depends on this order to find runs of adjacent pages.
    std::sort(out.begin(), out.end());
    return out;
}

void render_page(const Family &f, const PageRef &r, uint8_t *page)
{
    // Renderers write just their nonzero parts and OR bits in, so leftovers from an earlier page
    // in the buffer would show through.
    std::memset(page, 0, kPageBytes);
    const SpaceLayout &sp = f.sp[r.space];
    switch (r.kind) {
    case PageRef::kP0: render_p0(f, page); break;
    case PageRef::kToc: render_toc(f, r.space, r.index, page); break;
    case PageRef::kL1h:
        render_chain(sp, sp.l1h, r.index, kMagicL1h[magic_kind(r.space)], r.space, false,
                     [&](const Bitmap &b) { return static_cast<uint8_t>(!b.reclaimed && free_pages(sp, b) > 0); },
                     page);
        break;
    case PageRef::kL1xh:
        render_chain(sp, sp.l1xh, r.index, kMagicL1xh, r.space, true,
                     [&](const Bitmap &b) {
                         // The byte is 6 for reclaimed, 2 for entirely free and 0 once any page is
                         // in use.
                         return b.reclaimed ? kL2Reclaimed
                                            : static_cast<uint8_t>(free_pages(sp, b) == b.ntotal ? kL2FullyFree : 0);
                     },
                     page);
        break;
    case PageRef::kStat: render_stat(f, r.space, page); break;
    case PageRef::kL2h: render_l2h(f, r.space, r.index, page); break;
    case PageRef::kHat: render_hat(f.vols[r.index], page); break;
    default: render_table(f.vols[r.index], r.kind, r.key, page); break;
    }
}

bool write_image(const Family &f, const std::string &path, std::string &error)
{
    Image img;
    if (!img.create(path, f.sp[kSA].size, error))
        return false;
    std::vector<PageRef> pages = family_pages(f);
    // Consecutive pages go out in one write of up to 4 MiB.
    constexpr size_t kRun = 256;
    std::vector<uint8_t> buf(kRun * kPageBytes);
    for (size_t i = 0; i < pages.size();) {
        size_t n = 0;
        // The first page of a run matches itself, so n is at least 1 and the loop advances. Pages
        // at blocks 0, 32, 64 and 128 go out as a write of three and a write of one. Gaps are
        // never written and read back as zeros.
        while (i + n < pages.size() && n < kRun && pages[i + n].block == pages[i].block + n * kPageBlocks) {
            render_page(f, pages[i + n], buf.data() + n * kPageBytes);
            ++n;
        }
        if (!img.write(pages[i].block, buf.data(), n)) {
            error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        i += n;
    }
    return true;
}

} // namespace famgen
