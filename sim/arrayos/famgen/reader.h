// Reads a family's admin space back from its image: the P0 page, and for each space its L2TOC,
// L2 bitmaps, L1H and L1XH chains and statistics page. What does not hold is described in
// problem lines (famgen validate prints them); the writer refuses an image with problems.
#ifndef FAMGEN_READER_H
#define FAMGEN_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "famgen/adm.h"
#include "famgen/seed.h"

namespace famgen {

class Image;

struct DiskBitmap {
    uint32_t seq = 0;
    uint64_t off = 0;
    uint32_t ntotal = 0;
    uint64_t dsk_off = 0;
    bool reclaimed = false; // holes of the region list cover its whole range
    uint32_t nfree = 0;     // free bits of its bitmap on disk
};

struct DiskChain {
    uint64_t dsk_off = 0;
    uint32_t first = 0, count = 0;
};

struct DiskSpace {
    bool present = false;   // a valid P0 entry
    uint64_t size = 0;      // blocks
    bool usable = false;    // its bitmaps are known: pages can be accounted
    std::vector<uint64_t> toc_pages;
    std::vector<DiskBitmap> bitmaps;
    std::vector<DiskChain> l1h, l1xh;
    uint64_t stat_off = 0;
    std::vector<uint64_t> freebits;  // a bit per page of the space: free in its L2H bitmap on disk
    bool is_free(uint64_t page) const { return (freebits[page >> 6] >> (page & 63)) & 1; }
    int bitmap_of(uint64_t block) const; // the bitmap whose range holds a block, or -1
};

struct DiskLayout {
    DiskSpace sp[kSpaces];
    // SA pages the admin space itself takes: (block, what) for the P0 page, the SA's chains,
    // statistics and L2H pages (outside the SA bitmaps) and the SD/SD2 ones (inside).
    std::vector<std::pair<uint64_t, std::string>> sa_meta, sd_meta;
};

// Reads the layout of the family of `base` (whose v_snp sizes are the spaces' sizes) with the
// region list of the seed; every problem found is appended to `problems`.
void read_layout(const Image &img, const Seed &seed, const vvol_t &base, DiskLayout &out,
                 std::vector<std::string> &problems);

} // namespace famgen

#endif
