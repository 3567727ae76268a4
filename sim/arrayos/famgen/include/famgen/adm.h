// The admin space as a family keeps it on disk, in famgen's own words: 16 KiB pages of the
// snapshot admin space (SA) that locate and account the pages of the SA and of the data spaces SD
// and SD2. Written apart from the checker's definitions on purpose, so that the generator and the
// checker agree only through the bytes. Integers are little-endian; records are packed.
#ifndef FAMGEN_ADM_H
#define FAMGEN_ADM_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qor/vvol.h"

namespace famgen {

constexpr uint32_t kBlockBytes = 512;
constexpr uint32_t kPageBlocks = 32;
constexpr uint32_t kPageBytes = 16384;
constexpr uint64_t kAllOnes = ~uint64_t{0};
constexpr uint64_t kRegionStep = 0x10000; // v_subdiv: blocks per region step

enum Space : int { kSA = 0, kSD = 1, kSD2 = 2, kSpaces = 3 };

inline const char *space_label(int s) { return s == kSA ? "SA" : s == kSD ? "SD" : "SD2"; }
inline uint32_t pages_per_bitmap(int s) { return s == kSA ? 2048u : 8192u; }

// Page kinds (bmtoc_magic) of the SA and of the data spaces.
constexpr uint32_t kMagicL2tocHdr[2] = {0xff1f1fffu, 0xfff5f5ffu};
constexpr uint32_t kMagicL2tocEntry[2] = {0xff1111ddu, 0xff5555ddu};
constexpr uint32_t kMagicL2h[2] = {0xff1111ffu, 0xff5555ffu};
constexpr uint32_t kMagicL1h[2] = {0xfff11fffu, 0xfff55fffu};
constexpr uint32_t kMagicL1xh = 0xfff22fffu;
constexpr uint32_t kMagicStat[2] = {0xf11ad11fu, 0xf55ad55fu};
inline int magic_kind(int s) { return s == kSA ? 0 : 1; }

constexpr uint16_t kChainEnd = 31; // bmtoc_nxt_dsk_bid ending an L1H, L1XH or statistics chain
constexpr uint8_t kL2FullyFree = 2, kL2Inactive = 4;
constexpr uint8_t kL2Reclaimed = kL2FullyFree | kL2Inactive;
constexpr uint32_t kL1hMaxBits = 130560; // bits after the header of an L1H page
constexpr uint32_t kL1xhMaxBytes = 16320;
constexpr uint32_t kL2tocMaxEntries = 255;
constexpr uint32_t kL2hBitmapBytes = 8128; // bytes 64..8191
constexpr uint32_t kL2hDelHalf = 8192, kL2hFreeHalf = 12288;
constexpr uint64_t kHatMagic = 0xef1234feu;

struct BmapToc {
    uint32_t magic;
    uint32_t seq;
    uint16_t bid;
    uint16_t dsk_bid;
    uint16_t nxt_dsk_bid;
    uint16_t flags;
    uint64_t off;
    uint64_t dsk_off;
    uint64_t nxt_dsk_off;
    uint32_t ntotal;
    uint32_t nfree;
    uint32_t mangler_vvid;
    uint32_t pad2[3];
};
static_assert(sizeof(BmapToc) == 64, "the bitmap header is 64 bytes");
static_assert(offsetof(BmapToc, nxt_dsk_off) == 32 && offsetof(BmapToc, ntotal) == 40, "header fields");

struct P0Header {
    uint32_t chksum;
    uint16_t ver;
    uint16_t nentry;
    uint16_t ar1_pgsz;
    uint16_t ar5_pgsz;
    uint16_t ar1_l2bmap_pgsz;
    uint16_t ar5_l2bmap_pgsz;
    uint32_t pad1;
    char name[12];
    char vvname[40];
    uint8_t pad2[56];
};
static_assert(sizeof(P0Header) == 128, "the P0 header is 128 bytes");

struct __attribute__((packed)) P0Entry {
    uint64_t l2toc_off;
    uint64_t l1bmap_off;
    uint64_t stat_off;
    uint16_t my_bid;
    uint16_t dsk_bid;
    uint64_t dmap_off;
    uint64_t l1xbmp_off;
    uint8_t pad[8];
    char name[12];
};
static_assert(sizeof(P0Entry) == 64 && offsetof(P0Entry, l1xbmp_off) == 36, "a P0 entry is 64 bytes");
constexpr uint32_t kP0EntryAt = 128;  // + 64 x space id
constexpr uint32_t kP0TailAt = 320;   // the rest of block 0 must be zero
constexpr char kP0Name[] = "VOL_TOC_HDR";

struct AdmStat {
    uint64_t nl2bmap_total;
    uint64_t nl2bmap_free;
    uint64_t npgs_total;
    uint64_t npgs_free;
    uint64_t nl2bmap_inactive;
};
static_assert(sizeof(AdmStat) == 40, "the statistics record is 40 bytes");

struct HatHeader {
    uint32_t checksum;
    uint32_t version;
    uint64_t magic;
    uint64_t l1_dptp; // vtte_t as its raw value
    uint32_t pad[18];
    char vvname[40];
};
static_assert(sizeof(HatHeader) == 136 && offsetof(HatHeader, vvname) == 96, "the hatstat header");

// The wrapping sum of the 32-bit words 1..4095 of a page (word 0 holds it).
uint32_t page_sum(const uint8_t *page);

// The name of a space's P0 entry: R1ADM_FBMAP, R5ADM_FBMAP, SD0002FBMAP.
void p0_entry_name(int space, char out[12]);

// Page-table entries as 64-bit values (word 0 in the low half).
uint64_t tte_raw(const vtte_t &e);
vtte_t tte_of(uint64_t raw);
uint64_t tte_make(unsigned type, unsigned bid, uint64_t page, unsigned flags = 0);
inline unsigned tte_type(uint64_t raw) { return raw & 7u; }
inline unsigned tte_flags(uint64_t raw) { return (raw >> 3) & 0x3fu; }
inline unsigned tte_bid(uint64_t raw) { return (raw >> 9) & 7u; }
inline uint64_t tte_page(uint64_t raw) { return ((raw >> 32) << 20) | ((raw >> 12) & 0xfffffu); }
constexpr uint64_t kZeroTte = 1u | (7u << 9) | (uint64_t{0xABCDE} << 12) | (uint64_t{0xFEFEFE} << 32);
constexpr uint64_t kPrevdataInvTte = 0x08;
inline bool tte_is_zero(uint64_t raw) { return (raw & ~uint64_t{0x1f8}) == kZeroTte; }

// The index of the L2 bitmap record (fields off and ntotal, ordered by off) whose range holds a
// block of its space, or -1.
template <class R>
int range_index(const std::vector<R> &records, uint64_t block)
{
    auto it = std::upper_bound(records.begin(), records.end(), block,
                               [](uint64_t b, const R &m) { return b < m.off; });
    if (it == records.begin())
        return -1;
    --it;
    if (block >= it->off + uint64_t{it->ntotal} * kPageBlocks)
        return -1;
    return static_cast<int>(it - records.begin());
}

// Blocks covered by one entry of a table of each level (index 1..3).
constexpr uint64_t kLevelSpan[4] = {0, 0x8000000, 0x10000, 32};

} // namespace famgen

#endif
