// The L1H and L1XH chains on famgen's images: the records loaded, the named chain corruptions in
// check and fix mode, the L2 bitmaps the data map's holes reclaim and the expected pictures.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "family_fixture.h"

using namespace mapaudit_test;

namespace {

// Formats a block offset the way the expected messages show it: lower case, 0x in front and no
// padding, so 1 becomes 0x1.
std::string hex(uint64_t v)
{
    char b[32];
    snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

// Walks the circular list from its head, which is a bare link and not a record, until it comes
// round again. The vector keeps the list's order, which is the chain's order, and only borrows the
// records.
std::vector<admpage_t *> records(mo_dlist_t *list)
{
    std::vector<admpage_t *> out;
    for (mo_dlist_t *n = list->next; n != list; n = n->next)
        out.push_back(ADMPAGE_OF(n));
    return out;
}

// Fixture for the chain tests. read() runs the steps a chain depends on and then loads one chain,
// while the tests compare the records, messages and counters it leaves with the bytes of the
// image.
class L1h : public FamilyImage {
protected:
    // The result of one chain read. The error is empty when none was recorded, and the output
    // holds only what the chain read itself printed.
    struct Read {
        int rc;
        std::string error, out;
    };
    // P0 and the SD L2TOC, then the SD L1H chain or (xh) its L1XH chain.
    Read read(vvol_t *base, uint8_t fix, bool xh = false)
    {
        start(fix);
        adm_p0_toc_entry_t *sa = nullptr, *sd[2] = {nullptr, nullptr};
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_EQ(1, mapaudit_check_p0toc_pg(base, &sa, sd)) << error_string;
        // A copy of the SD entry, kept so that tests can compare its offsets with the loaded
        // records after read() has returned.
        sd_ = *sd[0];
        // This step also supplies the number of L2 bitmaps, which is passed on below as the number
        // the chain is expected to cover.
        EXPECT_EQ(0, read_check_l2toch_l2toce(base, &l2tochar5[0], &l2har5cnt[0], &l2har5[0], sd[0], AR_TYPE_SD))
            << error_string;
        // Capture starts only here, so that output from the P0 and L2TOC steps does not mix with
        // the chain's messages.
        testing::internal::CaptureStdout();
        Read r;
        if (xh)
            r.rc = read_l1xbmp(base, sd[0], &l1xhar5[0], l2har5cnt[0], AR_TYPE_SD);
        else
            r.rc = read_l1bmp(base, sd[0], &l1har5[0], l2har5cnt[0], AR_TYPE_SD);
        r.out = testing::internal::GetCapturedStdout();
        r.error = error_recorded() ? error_string : "";
        return r;
    }
    // Reads a page header from the image as it is on disk, at a block offset, for comparison with
    // the record in memory. It is copied because the string's bytes need not be aligned for the
    // structure.
    adm_bmap_toc_t disk_header(const std::string &img, uint64_t off) const
    {
        adm_bmap_toc_t h;
        memcpy(&h, &img[off * 512], sizeof h);
        return h;
    }
    // The first n bytes of the first L1XH record's picture, which has one byte for each L2 bitmap.
    // n must not exceed what that record covers. Without a record the result is empty, so a
    // comparison fails instead of crashing.
    std::string xh_bytes(size_t n)
    {
        std::vector<admpage_t *> r = records(&l1xhar5[0]);
        if (r.empty())
            return "";
        return std::string(reinterpret_cast<const char *>(r[0]->ap_membits), n);
    }
    adm_p0_toc_entry_t sd_{};
};

TEST_F(L1h, ChainsOfAGoodFamily)
{
    vvol_t *base = generate("");
    seed_regions();
    Read r = read(base, 0);
    EXPECT_EQ(0, r.rc) << r.error;
    EXPECT_EQ("", r.out);
    std::vector<admpage_t *> l1 = records(&l1har5[0]);
    ASSERT_EQ(1u, l1.size());
    const adm_bmap_toc_t &h = l1[0]->ap_mbmtoc;
    EXPECT_EQ(BMAP_AR5_L1H_MAGIC, h.bmtoc_magic);
    EXPECT_EQ(1, h.bmtoc_bid);
    EXPECT_EQ(0u, h.bmtoc_seq);
    EXPECT_EQ(0u, h.bmtoc_off);
    // The first record remembers the block it was read from, which is where the P0 entry points.
    EXPECT_EQ(sd_.atoce_l1bmap_off, h.bmtoc_dsk_off);
    EXPECT_EQ(1u, h.bmtoc_ntotal);
    EXPECT_EQ(1u, h.bmtoc_nfree);
    EXPECT_EQ(ADM_END_BID, h.bmtoc_nxt_dsk_bid);
    EXPECT_EQ(ADM_END_OFF, h.bmtoc_nxt_dsk_off);
    EXPECT_EQ(l1[0], find_l1h_by_l2seq(&l1har5[0], 0));
    // The one L2 bitmap has sequence 0, so 1 is already past the end.
    EXPECT_EQ(nullptr, find_l1h_by_l2seq(&l1har5[0], 1));
    Read x = read(base, 0, true);
    EXPECT_EQ(0, x.rc) << x.error;
    EXPECT_EQ("", x.out);
    EXPECT_EQ(0u, exp_reclaim_ctr[0]);
    std::vector<admpage_t *> l1x = records(&l1xhar5[0]);
    ASSERT_EQ(1u, l1x.size());
    EXPECT_EQ(BMAP_XSR5_MAGIC, l1x[0]->ap_mbmtoc.bmtoc_magic);
    // In an L1XH record this field counts reclaimed L2 bitmaps, so a family without holes has 0,
    // while the L1H record above has its one bitmap free.
    EXPECT_EQ(0u, l1x[0]->ap_mbmtoc.bmtoc_nfree);
    EXPECT_EQ(std::string(1, '\0'), xh_bytes(1));
}

TEST_F(L1h, PagesOfEightL2Bitmaps)
{
    // 20 L2 bitmaps, 8 a page: pages of 8, 8 and 4 with -b 8.
    vvol_t *base = generate("sd 0x500000\nl1h_bitmaps 8\n");
    // The size set here has to agree with the recipe's l1h_bitmaps. One L2 bitmap covers 0x40000
    // blocks, so 0x500000 blocks make 20.
    bmap_sz = 8;
    Read r = read(base, 0);
    EXPECT_EQ(0, r.rc) << r.error;
    std::vector<admpage_t *> l1 = records(&l1har5[0]);
    ASSERT_EQ(3u, l1.size());
    const uint32_t off[] = {0, 8, 16}, total[] = {8, 8, 4};
    const std::string img = image();
    for (uint32_t k = 0; k < 3; k++) {
        const adm_bmap_toc_t &h = l1[k]->ap_mbmtoc;
        EXPECT_EQ(k, h.bmtoc_seq);
        EXPECT_EQ(off[k], h.bmtoc_off);
        EXPECT_EQ(total[k], h.bmtoc_ntotal);
        EXPECT_EQ(total[k], h.bmtoc_nfree);
        if (k < 2) {
            // The link kept in memory is the one on disk, and it leads to the page the next record
            // was loaded from.
            EXPECT_EQ(disk_header(img, h.bmtoc_dsk_off).bmtoc_nxt_dsk_off, h.bmtoc_nxt_dsk_off);
            EXPECT_EQ(l1[k + 1]->ap_mbmtoc.bmtoc_dsk_off, h.bmtoc_nxt_dsk_off);
        }
    }
    EXPECT_EQ(ADM_END_OFF, l1[2]->ap_mbmtoc.bmtoc_nxt_dsk_off);
    // Both edges of the pages are tried: 7 belongs to record 0, 8 and 15 to record 1, and 16 and
    // 19 to record 2. The first sequence past the end, 20, finds nothing.
    for (uint32_t seq : {0u, 7u, 8u, 15u, 16u, 19u})
        EXPECT_EQ(l1[seq / 8], find_l1h_by_l2seq(&l1har5[0], seq)) << seq;
    EXPECT_EQ(nullptr, find_l1h_by_l2seq(&l1har5[0], 20));
    // With -b 4 the three pages cover 12 of the 20.
    bmap_sz = 4;
    Read four = read(base, 0);
    // The message gives both counts in hexadecimal: 0x14 is the 20 expected and 0xc the 12
    // covered.
    EXPECT_EQ(1, four.rc);
    EXPECT_EQ("\\__SD Not enough L1H entries detect, expect 0x14 got 0xc, cannot fix\n", four.error);
}

TEST_F(L1h, ShortChainCannotBeFixed)
{
    // Three SD L2 bitmaps, two a page, the chain ending after its first page.
    vvol_t *base = generate_corrupt("l1h-chain-short");
    // With two bitmaps a page, the one page reached covers 2 of the 3, which are the counts in the
    // message.
    bmap_sz = 2;
    const std::string before = image();
    // Fix mode must give the same error and leave the image alone, because the missing entries
    // cannot be made up.
    for (uint8_t fix : {0, 1}) {
        Read r = read(base, fix);
        EXPECT_EQ(1, r.rc);
        EXPECT_EQ("\\__SD Not enough L1H entries detect, expect 0x3 got 0x2, cannot fix\n", r.error);
        finish();
        // Compared inside EXPECT_TRUE, so that a failure does not print two whole images.
        EXPECT_TRUE(before == image()) << "fix " << int{fix};
    }
}

TEST_F(L1h, LongChainToAStaleL1hPage)
{
    vvol_t *base = generate_corrupt("l1h-chain-long");
    const std::string before = image();
    // The path to the stale page is followed in the raw image: SD entry of P0, first L1H page,
    // then that page's next link.
    adm_p0_toc_entry_t e;
    memcpy(&e, &before[ADM_P0_ENTRY_OFF(1)], sizeof e);
    const uint64_t stale = disk_header(before, e.atoce_l1bmap_off).bmtoc_nxt_dsk_off;
    // Makes sure that the corruption is the intended one. A page without the L1H magic is the case
    // of the next test, where fix mode must not touch it.
    ASSERT_EQ(BMAP_AR5_L1H_MAGIC, disk_header(before, stale).bmtoc_magic);
    const std::string line = "\\__SD L1H@" + hex(stale) + ", Not enough l1h entries, l2hcnt 0x1 >= expl2cnt 0x1.\n";
    Read c = read(base, 0);
    // A chain that is too long is reported on stdout but is not an error, since the first page
    // already covers the one L2 bitmap expected.
    EXPECT_EQ(0, c.rc) << c.error;
    EXPECT_EQ(line, c.out);
    std::vector<admpage_t *> l1 = records(&l1har5[0]);
    ASSERT_EQ(1u, l1.size());
    // The record in memory is ended after the first page, although the link on disk still leads
    // on.
    EXPECT_EQ(ADM_END_BID, l1[0]->ap_mbmtoc.bmtoc_nxt_dsk_bid);
    EXPECT_EQ(ADM_END_OFF, l1[0]->ap_mbmtoc.bmtoc_nxt_dsk_off);
    finish();
    EXPECT_TRUE(before == image());
    // Fix mode zeroes the stale page and nothing else.
    Read f = read(base, 1);
    EXPECT_EQ(0, f.rc) << f.error;
    EXPECT_EQ(line, f.out);
    finish();
    const std::string after = image();
    // The stale offset is in blocks and is scaled to bytes. The three comparisons together cover
    // the whole image, so they also show that the first page's link on disk stays as it was.
    EXPECT_TRUE(std::string(PAGE_SIZE, '\0') == after.substr(stale * 512, PAGE_SIZE));
    EXPECT_TRUE(before.substr(0, stale * 512) == after.substr(0, stale * 512));
    EXPECT_TRUE(before.substr(stale * 512 + PAGE_SIZE) == after.substr(stale * 512 + PAGE_SIZE));
}

TEST_F(L1h, LongChainToAPageInUseLeavesItAlone)
{
    vvol_t *base = generate_corrupt("l1h-chain-long-live");
    const std::string before = image();
    adm_p0_toc_entry_t e;
    memcpy(&e, &before[ADM_P0_ENTRY_OFF(1)], sizeof e);
    const uint64_t live = disk_header(before, e.atoce_l1bmap_off).bmtoc_nxt_dsk_off;
    // The page the chain runs into has some other magic, so it belongs to something else. Zeroing
    // it, as for a stale L1H page, would destroy live data.
    ASSERT_NE(BMAP_AR5_L1H_MAGIC, disk_header(before, live).bmtoc_magic);
    for (uint8_t fix : {0, 1}) {
        Read r = read(base, fix);
        EXPECT_EQ(0, r.rc) << r.error;
        EXPECT_EQ("\\__SD L1H@" + hex(live) + ", Not enough l1h entries, l2hcnt 0x1 >= expl2cnt 0x1.\n", r.out);
        // In both modes only the record in memory is ended. The unchanged image below shows that
        // the link on disk is kept even with fix on.
        EXPECT_EQ(ADM_END_OFF, records(&l1har5[0])[0]->ap_mbmtoc.bmtoc_nxt_dsk_off);
        finish();
        EXPECT_TRUE(before == image()) << "fix " << int{fix};
    }
}

TEST_F(L1h, MiddlePageOfAnotherChainCannotBeFixed)
{
    // The second of three pages names another position in the chain.
    vvol_t *base = generate("sd 0x500000\nl1h_bitmaps 8\n");
    bmap_sz = 8;
    // A clean read comes first, to learn from the loaded records where the second page lies.
    ASSERT_EQ(0, read(base, 0).rc);
    const uint64_t second = records(&l1har5[0])[1]->ap_mbmtoc.bmtoc_dsk_off;
    finish();
    std::string img = image();
    // The second page should have sequence 1. Any other number would do to show that it does not
    // belong at this place in the chain.
    const uint32_t seq = 5;
    memcpy(&img[second * 512 + offsetof(adm_bmap_toc_t, bmtoc_seq)], &seq, sizeof seq);
    write_image(img);
    Read r = read(base, 0);
    EXPECT_EQ(1, r.rc);
    EXPECT_EQ("\\__SD L1H@" + hex(second) + " Corrupted l1h, cannot fix\n", r.error);
    // The failure also raises this counter, once for the one bad page.
    EXPECT_EQ(1, atomic_read(&nfercnt));
}

TEST_F(L1h, HolesOverWholeL2BitmapsReclaimThem)
{
    vvol_t *base = generate("sd 0x180000\nholes 2\n");
    seed_regions();
    // famgen's seed: SD regions of the two holes at 0 and 0xc0000 (L2 bitmaps 0 and 3).
    std::vector<uint64_t> holes;
    for (const famgen::SeedRegion &g : seed_.regions)
        if (g.space == 1 && g.map.vlm_next == VLM_HOLE)
            holes.push_back(g.map.vlm_vvoff);
    // The SD has six L2 bitmaps of 0x40000 blocks, and 0xc0000 / 0x40000 is 3, which gives the
    // numbers 0 and 3 in the listing.
    ASSERT_EQ((std::vector<uint64_t>{0, 0xc0000}), holes);
    report_empty_l2bmap = 2;
    Read r = read(base, 0, true);
    EXPECT_EQ(0, r.rc) << r.error;
    EXPECT_EQ("\nSysmgr reports reclaimed SD L2 pages as follows:\n 0  3 \n\tTotal 2 SD L2 pages reclaimed\n", r.out);
    EXPECT_EQ(2u, exp_reclaim_ctr[0]);
    // One byte for each L2 bitmap: the reclaimed ones, 0 and 3, hold 6 and the others 0.
    EXPECT_EQ(std::string("\6\0\0\6\0\0", 6), xh_bytes(6));
    EXPECT_EQ(2u, records(&l1xhar5[0])[0]->ap_mbmtoc.bmtoc_nfree);
    // The L2 records are marked too, and just those two.
    for (uint32_t k = 0; k < 6; k++)
        EXPECT_EQ(k == 0 || k == 3 ? 1u : 0u, l2har5[0][k].ap_holey) << k;
    // Without -r the listing is left out.
    report_empty_l2bmap = 1;
    // The total is 2 again and not 4, so counting starts afresh with each read.
    EXPECT_EQ("\tTotal 2 SD L2 pages reclaimed\n", read(base, 0, true).out);
}

TEST_F(L1h, ListingOfManyReclaimedL2Bitmaps)
{
    // 30 L2 bitmaps, holes over 3 to 27, one region each.
    vvol_t *base = generate("sd 0x780000\n");
    // The regions cover the SD without a gap: 3 mapped L2 bitmaps, 25 holes of one bitmap each and
    // 2 mapped ones, 30 in all. They give space, start, length in blocks and whether it is a hole.
    std::vector<Region> regions = {{1, 0, 3 * 0x40000, false}};
    for (uint64_t k = 3; k <= 27; k++)
        regions.push_back({1, k * 0x40000, 0x40000, true});
    regions.push_back({1, 28 * 0x40000, 2 * 0x40000, false});
    set_regions(regions);
    report_empty_l2bmap = 2;
    Read r = read(base, 0, true);
    EXPECT_EQ(0, r.rc) << r.error;
    // The listing wraps: 3 to 24 stand on the first line, and the last three follow on the next.
    EXPECT_EQ("\nSysmgr reports reclaimed SD L2 pages as follows:\n"
              " 3  4  5  6  7  8  9  10  11  12  13  14  15  16  17  18  19  20  21  22  23  24 \n"
              " 25  26  27 \n"
              "\tTotal 25 SD L2 pages reclaimed\n",
              r.out);
    EXPECT_EQ(25u, exp_reclaim_ctr[0]);
}

TEST_F(L1h, HolesOverPartOfAnL2BitmapReclaimNothing)
{
    // Each row puts one hole inside L2 bitmap 1, blocks 0x40000 to 0x7ffff, without filling it.
    // The regions add up to 0x180000 blocks each time, so the hole's size is the only thing wrong.
    struct Row {
        const char *what;
        std::vector<Region> regions; // SD regions of six L2 bitmaps
    } rows[] = {
        {"its first half", {{1, 0, 0x40000, false}, {1, 0x40000, 0x20000, true}, {1, 0x60000, 0x120000, false}}},
        {"its second half", {{1, 0, 0x60000, false}, {1, 0x60000, 0x20000, true}, {1, 0x80000, 0x100000, false}}},
        {"one block", {{1, 0, 0x40000, false}, {1, 0x40000, 1, true}, {1, 0x40001, 0x13ffff, false}}},
    };
    vvol_t *base = generate("sd 0x180000\n");
    for (const Row &row : rows) {
        // Names the row in failure messages, as the checks are the same for all three.
        SCOPED_TRACE(row.what);
        set_regions(row.regions);
        Read r = read(base, 0, true);
        EXPECT_EQ(1, r.rc);
        // A hole that fills no whole L2 bitmap cannot be shown in the L1XH picture, so the read
        // fails. It must leave no trace in the counter, the picture or the L2 records.
        EXPECT_EQ("\\__SD Inconsistent l1xh, cannot account all dmap holes\n", r.error);
        EXPECT_EQ("\tdmap hole covers part of SD L2 page 1\n", r.out);
        EXPECT_EQ(0u, exp_reclaim_ctr[0]);
        EXPECT_EQ(std::string(6, '\0'), xh_bytes(6));
        for (uint32_t k = 0; k < 6; k++)
            EXPECT_EQ(0u, l2har5[0][k].ap_holey) << k;
    }
    // famgen's named one: a hole over the first half of an empty L2 bitmap.
    base = generate("sd 0x180000\ncorrupt hole-partial\n");
    seed_regions();
    Read r = read(base, 0, true);
    EXPECT_EQ(1, r.rc);
    EXPECT_EQ("\\__SD Inconsistent l1xh, cannot account all dmap holes\n", r.error);
    for (uint32_t k = 0; k < l2har5cnt[0]; k++)
        EXPECT_EQ(0u, l2har5[0][k].ap_holey) << k;
}

TEST_F(L1h, MissingL1xhChain)
{
    vvol_t *base = generate_corrupt("l1xh-missing-with-holes");
    seed_regions();
    Read r = read(base, 0, true);
    EXPECT_EQ(1, r.rc);
    // The data map has a hole over one whole L2 bitmap, but there is no chain to record it in, so
    // this is an error and not just a notice.
    EXPECT_EQ("\\__SD L1XH No l1xh header found, but exp_reclaim_ctr 0x1\n", r.error);
    // Without holes it is accepted with a line.
    base = generate("");
    seed_regions();
    std::string img = image();
    adm_p0_toc_entry_t e;
    memcpy(&e, &img[ADM_P0_ENTRY_OFF(1)], sizeof e);
    // An offset of 0 stands for a chain that is not there.
    e.atoce_l1xbmp_off = 0;
    memcpy(&img[ADM_P0_ENTRY_OFF(1)], &e, sizeof e);
    // The checksum is renewed after the edit, because read() expects the P0 page to pass its own
    // check before it gets to the chain.
    adm_p0_check_sum(&img[0], 1);
    write_image(img);
    Read ok = read(base, 0, true);
    EXPECT_EQ(0, ok.rc) << ok.error;
    EXPECT_EQ("\\__SD L1XH No l1xh header found.\n", ok.out);
    EXPECT_TRUE(dlist_empty(&l1xhar5[0]));
}

TEST_F(L1h, L1xhPageClaimingMoreThanItCovers)
{
    // The picture is sized by the L2 bitmaps the record covers, not by the page's own count.
    vvol_t *base = generate("");
    seed_regions();
    std::string img = image();
    adm_p0_toc_entry_t e;
    memcpy(&e, &img[ADM_P0_ENTRY_OFF(1)], sizeof e);
    // A count near the top of 32 bits. If the picture were sized by it, the allocation would be
    // enormous or the walk would run far past the page.
    const uint32_t huge = 0xfffffff0;
    memcpy(&img[e.atoce_l1xbmp_off * 512 + offsetof(adm_bmap_toc_t, bmtoc_ntotal)], &huge, sizeof huge);
    write_image(img);
    Read r = read(base, 0, true);
    EXPECT_EQ(0, r.rc) << r.error;
    ASSERT_EQ(1u, records(&l1xhar5[0]).size());
    // The record has the 1 that the family really needs, not the number on the page.
    EXPECT_EQ(1u, records(&l1xhar5[0])[0]->ap_mbmtoc.bmtoc_ntotal);
}

TEST_F(L1h, ExpectedPictures)
{
    // No read() runs in this test, so the counter is reset by hand before it is checked below.
    atomic_set(&nfercnt, 0);
    admpage_t *l1 = malloc_admpage(0, 0);
    // The record covers L2 bitmaps 8, 9 and 10, so bitmap 9 is bit 9 - 8 = 1. All three start out
    // as free.
    l1->ap_mbmtoc.bmtoc_off = 8;
    l1->ap_mbmtoc.bmtoc_ntotal = l1->ap_mbmtoc.bmtoc_nfree = 3;
    summarize_l2h_to_l1h(l1, 9, 1); // a free flag changes nothing
    // The picture is allocated only when a bitmap is first claimed, so until then it is null.
    EXPECT_EQ(nullptr, l1->ap_membits);
    summarize_l2h_to_l1h(l1, 9, 0);
    ASSERT_NE(nullptr, l1->ap_membits);
    // Three free bits are binary 111. Claiming bit 1 clears it and leaves 101, which is 5, and the
    // free count drops from 3 to 2.
    EXPECT_EQ(0x5u, l1->ap_membits[0]);
    EXPECT_EQ(2u, l1->ap_mbmtoc.bmtoc_nfree);
    EXPECT_FALSE(error_recorded());
    // Claiming the same bitmap again finds its bit already clear. That is recorded as an error and
    // counted, but the free count must not drop a second time.
    summarize_l2h_to_l1h(l1, 9, 0);
    EXPECT_EQ("L1H@0x8 has corrupted bit(pos 1) claimed.\n", std::string(error_string));
    EXPECT_EQ(1, atomic_read(&nfercnt));
    EXPECT_EQ(2u, l1->ap_mbmtoc.bmtoc_nfree);
    // free_admpage leaves the record itself in place, so qor_free follows it, and in this order.
    free_admpage(l1);
    qor_free(l1);
    admpage_t *x = malloc_admpage(0, 0);
    x->ap_mbmtoc.bmtoc_off = 8;
    x->ap_mbmtoc.bmtoc_ntotal = 3;
    // Here the test supplies the picture itself. Eight bytes are enough for three bitmaps at one
    // byte each.
    x->ap_membits = static_cast<uint64_t *>(qor_alloc(8));
    summarize_l2h_to_l1xh(x, 10, 0);
    summarize_l2h_to_l1xh(x, 10, 1);
    // Bitmap 10 is byte 10 - 8 = 2. The calls with flag 0 and flag 1 together leave 2 there, and
    // the bytes of bitmaps 8 and 9 stay 0.
    EXPECT_EQ(std::string("\0\0\2", 3), std::string(reinterpret_cast<char *>(x->ap_membits), 3));
    free_admpage(x);
    qor_free(x);
}

} // namespace
