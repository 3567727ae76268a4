// The L2 bitmap comparison and its reports on pages made here: the result and freed count of each
// difference, where the bitmap area ends, the corrections, the bottom halves and the reclaimed
// L2 bitmaps' statistics.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_l1h.h"
#include "mapaudit_l2h.h"
#include "mapaudit_stat.h"
#include "mapaudit_toc.h"

namespace {

// An L2H page of n pages, all free on disk, and its record without claims (or with a picture).
struct Bitmap {
    // The first 64 bytes hold the header and the bitmap starts at byte 64, so a test that pokes
    // bytes directly must count from the start of the page, not of the bitmap.
    std::vector<uint8_t> page = std::vector<uint8_t>(PAGE_SIZE, 0);
    admpage_t rec{};
    // Stays empty until the first claim, so ap_membits is null for a record without claims. After
    // that ap_membits points into this vector, so the vector must not be resized and the struct
    // must not be copied.
    std::vector<uint64_t> picture;
    explicit Bitmap(uint32_t n, uint32_t magic = BMAP_AR5_L2H_MAGIC)
    {
        memcpy(page.data(), &magic, sizeof magic);
        fill_one(page.data() + 64, n);
        rec.ap_mbmtoc.bmtoc_ntotal = n;
    }
    uint64_t *bits() { return reinterpret_cast<uint64_t *>(page.data() + 64); }
    // Claims page p by clearing its bit, since a set bit means free. The first claim builds the
    // picture with n free pages; for claim(70) the cleared bit is then bit 6 of word 1.
    void claim(uint32_t p)
    {
        if (picture.empty()) {
            // Rounds up to whole words and adds one spare: 100 pages give 2 + 1 = 3 words.
            picture.assign((rec.ap_mbmtoc.bmtoc_ntotal + 63) / 64 + 1, 0);
            fill_one(picture.data(), rec.ap_mbmtoc.bmtoc_ntotal);
            rec.ap_membits = picture.data();
        }
        picture[p / 64] &= ~(uint64_t{1} << (p % 64));
    }
    // Presets the count to 99, a value no test expects, so a comparison that returns without
    // setting it fails the check on freed.
    int compare(uint32_t *freed)
    {
        *freed = 99;
        return compare_bitmap(&rec, page.data(), freed);
    }
};

// Captures cannot be nested in gtest, so the body must not start one of its own.
std::string captured(const std::function<void()> &body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

TEST(L2hCompare, EachDifferenceAndWhereTheBitmapAreaEnds)
{
    // Result 0 is a match, 1 means the only differences are unclaimed pages marked used, and 2 is
    // any other difference here. Clearing mask 5 marks pages 0 and 2 used, hence a freed count of
    // 2.
    struct Case {
        const char *what;
        uint32_t n;
        std::function<void(Bitmap &)> change;
        int result;
        uint32_t freed;
    } cases[] = {
        {"no claims, all free (100 pages: the last word's low 36 bits)", 100, [](Bitmap &) {}, 0, 0},
        {"two pages marked used that nobody claimed", 100,
         [](Bitmap &b) { b.bits()[0] &= ~uint64_t{5}; }, 1, 2},
        {"a claimed page marked used", 100,
         [](Bitmap &b) {
             // The page is used both in the picture and on disk, so the two words agree.
             b.claim(7);
             b.bits()[0] &= ~uint64_t{1 << 7};
         },
         0, 0},
        {"a claimed page marked free", 100, [](Bitmap &b) { b.claim(70); }, 2, 0},
        {"a bit past the last page of the partial word", 100, [](Bitmap &b) { b.bits()[1] |= uint64_t{1} << 40; }, 2,
         0},
        {"a byte at 8191, the bitmap area's last", 8192, [](Bitmap &b) { b.page[8191] = 1; }, 2, 0},
        {"a byte at 8192, the delete bottom half", 8192, [](Bitmap &b) { b.page[8192] = 1; }, 0, 0},
        {"a leak beside a page marked free", 8192,
         [](Bitmap &b) {
             // One claimed page marked free outweighs the 64 leaked pages of word 100: the result
             // is 2 and none of them is counted as freed.
             b.claim(1);
             b.bits()[100] = 0;
         },
         2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new page and record, so one row's change cannot reach the next.
        Bitmap b(c.n);
        c.change(b);
        uint32_t freed;
        EXPECT_EQ(c.result, b.compare(&freed));
        if (c.result == 1) {
            EXPECT_EQ(c.freed, freed);
        } else {
            EXPECT_EQ(0u, freed);
        }
    }
}

TEST(L2hCompare, AnL1xhPageWithoutPictureIsExpectedZero)
{
    Bitmap b(16, BMAP_XSR5_MAGIC);
    uint32_t freed;
    EXPECT_EQ(2, b.compare(&freed)); // fill_one marked them, the picture has none
    // The 16 marked bits all lie in the first word, so clearing 8 bytes makes the bitmap zero. An
    // L2H page without a picture is expected to be all ones instead.
    memset(b.page.data() + 64, 0, 8);
    EXPECT_EQ(0, b.compare(&freed));
    b.page[16383] = 1; // an L1 page's bitmap area runs to the end of the page
    EXPECT_EQ(2, b.compare(&freed));
}

TEST(L2hReport, MismatchLinesAndTheCorrectedPage)
{
    Bitmap b(100);
    b.claim(3);            // in use, marked free on disk: " ["
    b.bits()[1] &= ~uint64_t{1}; // free, marked used on disk: " ]"
    // Word 20 is printed as 14 because the report numbers words in hexadecimal.
    b.bits()[20] = 0xf0;   // past the bitmap
    const std::string out = captured([&] { report_mismatch(b.bits(), b.rec.ap_membits, 100, BMAP_AR5_L2H_MAGIC, nullptr); });
    EXPECT_EQ("      Should be         From Disk\n"
              "   0: fffffffffffffff7  ffffffffffffffff [\n"
              "   1: 0000000fffffffff  0000000ffffffffe ]\n"
              "  14: 0000000000000000  00000000000000f0 [\n"
              "\n",
              out);
    uint32_t freed;
    // The report also writes the expected words into the page, including the stray one past the
    // 100 pages, so a second comparison finds no difference.
    EXPECT_EQ(0, b.compare(&freed));
}

TEST(L2hReport, HeaderDifferencesInLinesOfAboutSixtyCharacters)
{
    // m is the record and d the disk header. A differing field prints as record value, then disk
    // value in angle brackets; the equal magic prints once. Counting tabs, the line has 51
    // characters after seq and 95 after off, so nfree starts a new line.
    adm_bmap_toc_t m{}, d{};
    m.bmtoc_magic = d.bmtoc_magic = BMAP_AR5_L2H_MAGIC;
    m.bmtoc_seq = 3;
    d.bmtoc_seq = 4;
    m.bmtoc_off = 0x40000;
    m.bmtoc_nfree = 5;
    d.bmtoc_nfree = 6;
    const std::string out = captured([&] { report_mismatch_bmtoc(&m, &d, nullptr); });
    EXPECT_EQ("BMTOC magic 0xff5555ff\tseq 0x00000003 <0x00000004>\toff 0x0000000000040000 <0x0000000000000000>\t\n"
              "nfree 0x00000005 <0x00000006>\t\n",
              out);
}

TEST(L2hReport, BottomHalvesAreReportedAndCleared)
{
    Bitmap b(8192);
    uint64_t v = 0xdeadbeef;
    // Word 5 starts at page 5 * 64 = 320, the number in brackets in the report.
    memcpy(b.page.data() + ADM_BH_OFF(DEL_FBMAP) + 8 * 5, &v, 8);
    int wrtbk = 0;
    std::string out = captured([&] { check_bottomhalf(b.page.data(), DEL_FBMAP, &wrtbk, 0, AR_TYPE_SD, nullptr); });
    EXPECT_EQ("\ndel_fbmap bh of L2bmap for 0-th SD     From Disk\n"
              "    5 (   320):                         0x00000000deadbeef\n\n",
              out);
    // The flag tells the caller that the page changed and has to be written back.
    EXPECT_EQ(1, wrtbk);
    const uint64_t *bh = adm_get_bmap_bh(b.page.data(), DEL_FBMAP);
    EXPECT_EQ(0u, bh[5]);
    // Reset so that the second call shows an empty bottom half prints nothing and leaves the flag
    // as it was.
    wrtbk = 0;
    out = captured([&] { check_bottomhalf(b.page.data(), FREE_FBMAP, &wrtbk, 0, AR_TYPE_SD, nullptr); });
    EXPECT_EQ("", out);
    EXPECT_EQ(0, wrtbk);
    EXPECT_EQ(nullptr, adm_get_bmap_bh(b.page.data(), 2));
}

TEST(L2hStats, ReclaimedBitmapsAddWholeFreeBitmaps)
{
    // The statistics are global, so they are zeroed before and after to keep this test apart from
    // others.
    memset(&admstat, 0, sizeof admstat);
    // The pages of SD2 are counted in the SD slot: 3 * 8192 = 24576 pages go to both total and
    // free, while the count of free L2 bitmaps does not move.
    EXPECT_EQ(3u * 8192, update_reclaimed_stats(AR_TYPE_SD2, 3));
    EXPECT_EQ(3, admstat.vadmstat_nl2bmap_total[SNP_SD_ID]);
    EXPECT_EQ(3 * 8192, admstat.vadmstat_npgs_total[SNP_SD_ID]);
    EXPECT_EQ(3 * 8192, admstat.vadmstat_npgs_free[SNP_SD_ID]);
    EXPECT_EQ(0, admstat.vadmstat_nl2bmap_free[SNP_SD_ID]);
    memset(&admstat, 0, sizeof admstat);
}

// An SD L1H page of four L2 bitmaps at block 0x40, its record's picture made by the L2 checks.
struct L1hPage {
    std::vector<uint8_t> page = std::vector<uint8_t>(PAGE_SIZE, 0);
    admpage_t rec{};
    // The list links to rec inside this object, so an L1hPage must stay where it was built.
    mo_dlist_t list;
    L1hPage()
    {
        adm_bmap_toc_t &h = rec.ap_mbmtoc;
        h.bmtoc_magic = BMAP_AR5_L1H_MAGIC;
        h.bmtoc_bid = SD_ID;
        h.bmtoc_dsk_off = 0x40;
        h.bmtoc_ntotal = h.bmtoc_nfree = 4;
        h.bmtoc_nxt_dsk_bid = ADM_END_BID;
        h.bmtoc_nxt_dsk_off = ADM_END_OFF;
        // Copied once all fields are set, so record and disk header start out identical and a test
        // has to change one side to get a difference.
        memcpy(page.data(), &h, sizeof h);
        page[64] = 0xf;
        rec.ap_dskpage = page.data();
        qor_mutex_init(&rec.ap_mtx);
        dlist_init(&list);
        dlist_add_back(&list, &rec.ap_link);
    }
    // The picture is allocated by the code under test, not by this struct, and is released here.
    ~L1hPage() { qor_free(rec.ap_membits); }
    adm_bmap_toc_t *disk() { return reinterpret_cast<adm_bmap_toc_t *>(page.data()); }
    // Runs in check mode with the error count zeroed, so ercnt afterwards belongs to this call
    // alone. The page in memory is still corrected, which the tests read back.
    std::string check(uint32_t *total)
    {
        adm_fix = 0;
        atomic_set(&ercnt, 0);
        return captured([&] { check_l1h(nullptr, &list, total, AR_TYPE_SD); });
    }
};

TEST(L1hCheck, AFullL2BitmapClearsItsBit)
{
    L1hPage p;
    // Reports L2 bitmap 1 as having 0 free pages: its bit goes, 0xf becomes 0xd, and the free
    // count drops from 4 to 3 in the record only.
    summarize_l2h_to_l1h(&p.rec, 1, 0);
    EXPECT_EQ(3u, p.rec.ap_mbmtoc.bmtoc_nfree);
    uint32_t total = 0;
    const std::string out = p.check(&total);
    EXPECT_NE(std::string::npos, out.find("\nL1H@0x40 SD has inconsistent bitmap.\n")) << out;
    EXPECT_NE(std::string::npos, out.find("\nL1H@0x40 SD has inconsistent header.\n")) << out;
    // The bitmap and the header both differ, yet the page counts as one error.
    EXPECT_EQ(1, atomic_read(&ercnt));
    EXPECT_EQ(4u, total);
    EXPECT_EQ(0xd, p.page[64]);
    EXPECT_EQ(3u, p.disk()->bmtoc_nfree);
}

TEST(L1hCheck, AHeaderDifferingOnlyByFreedPagesCountsNoError)
{
    // A full L2 bitmap whose leaked pages the L2 check freed: the disk bit and count lag by one.
    L1hPage p;
    // 0xb is 1011 in binary: the disk still has L2 bitmap 2 as full, while the record expects all
    // four free.
    p.page[64] = 0xb;
    p.disk()->bmtoc_nfree = 3;
    uint32_t total = 0;
    const std::string out = p.check(&total);
    // The whole output is compared, so neither of the two inconsistency lines may appear.
    EXPECT_EQ("\nL1H@0x40 SD - mapaudit freed pages - nfree 0x4 <0x3>.\n", out);
    EXPECT_EQ(0, atomic_read(&ercnt));
    EXPECT_EQ(0xf, p.page[64]);
    EXPECT_EQ(4u, p.disk()->bmtoc_nfree);
}

} // namespace
