// Page bytes of data entries: a page is made from a content id by a seeded stream, so that equal
// ids give equal pages; id 0 is a page of zeros; an id with the top bit set is the twin of the
// id below it: a different page whose CRC32C is the same.
#include "content.h"

#include <cstring>

#include "famgen/seed.h"
#include "rng.h"

namespace famgen {
namespace {

struct Crc32cTable {
    uint32_t t[8][256];
    Crc32cTable()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 8; ++s)
                t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xff];
    }
};

const Crc32cTable &table()
{
    static const Crc32cTable k;
    return k;
}

} // namespace

uint32_t crc32c(const uint8_t *p, size_t len, uint32_t crc)
{
    const auto &t = table().t;
    crc = ~crc;
    while (len >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        w ^= crc;
        crc = t[7][w & 0xff] ^ t[6][(w >> 8) & 0xff] ^ t[5][(w >> 16) & 0xff] ^ t[4][(w >> 24) & 0xff] ^
              t[3][(w >> 32) & 0xff] ^ t[2][(w >> 40) & 0xff] ^ t[1][(w >> 48) & 0xff] ^ t[0][w >> 56];
        p += 8;
        len -= 8;
    }
    while (len--)
        crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xff];
    return ~crc;
}

void page_bytes(uint64_t seed, uint32_t content, uint8_t *page)
{
    if (content == 0) {
        std::memset(page, 0, kPageSize);
        return;
    }
    Rng rng(seed, 0xC0, content & 0x7fffffffu);
    for (size_t i = 0; i < kPageSize; i += 8) {
        uint64_t w = rng.next();
        std::memcpy(page + i, &w, 8);
    }
    if (!(content & 0x80000000u))
        return;
    // The twin: flip a bit of the first byte, then choose the last four bytes so that the CRC
    // is unchanged. CRC32C is affine over GF(2), so the last four bytes' contribution is a
    // bijective linear map that a 32 x 32 system inverts.
    uint32_t want = crc32c(page, kPageSize);
    page[0] ^= 1;
    static uint8_t zero[kPageSize];
    uint32_t base = crc32c(zero, kPageSize);
    uint32_t col[32];
    for (int j = 0; j < 32; ++j) {
        uint8_t probe[kPageSize] = {};
        probe[kPageSize - 4 + j / 8] = static_cast<uint8_t>(1u << (j % 8));
        col[j] = crc32c(probe, kPageSize) ^ base;
    }
    uint32_t diff = crc32c(page, kPageSize) ^ want; // what the tail change must cancel
    // Solve sum(x_j col_j) = diff by elimination on augmented rows.
    uint64_t rows[32];
    for (int r = 0; r < 32; ++r) {
        uint64_t row = 0;
        for (int j = 0; j < 32; ++j)
            row |= uint64_t{(col[j] >> r) & 1} << j;
        rows[r] = row | (uint64_t{(diff >> r) & 1} << 32);
    }
    for (int j = 0; j < 32; ++j) {
        int piv = j;
        while (piv < 32 && !((rows[piv] >> j) & 1))
            ++piv;
        if (piv == 32)
            continue;
        std::swap(rows[j], rows[piv]);
        for (int r = 0; r < 32; ++r)
            if (r != j && ((rows[r] >> j) & 1))
                rows[r] ^= rows[j];
    }
    uint32_t x = 0;
    for (int j = 0; j < 32; ++j)
        x |= static_cast<uint32_t>((rows[j] >> 32) & 1) << j;
    for (int b = 0; b < 4; ++b)
        page[kPageSize - 4 + b] ^= static_cast<uint8_t>(x >> (8 * b));
}

} // namespace famgen
