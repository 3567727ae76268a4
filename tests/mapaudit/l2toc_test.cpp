// The L2TOC chains on famgen's images: the records built from them, the named L2TOC corruptions
// in check and fix mode, and the lookup of an L2 bitmap's entry.
#include <gtest/gtest.h>

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "family_fixture.h"

using namespace mapaudit_test;

namespace {

// Runs the reader of the L2TOC chains over generated family images and checks what it returns,
// prints, counts and writes. A test generates an image, may patch its bytes, and calls read(),
// which checks P0 first because the chain reader needs the entries found there. The records land
// in the global arrays l2har1 and l2har5, and the counters ercnt and nfercnt tell what was found.
// Tests of corruption compare the image before and after: check mode must leave it alone, and fix
// mode may change it only where the fault can be fixed.
class L2toc : public FamilyImage {
protected:
    // rc is 0 when the chain is accepted, even if an entry had to be cut, and 1 when it is
    // refused. out holds the lines of the chain reader alone.
    struct Read {
        int rc;
        std::string error, out;
    };
    // P0, then the chain of one space (kind 1 or 5).
    Read read(vvol_t *base, int kind, uint8_t fix)
    {
        // Every read starts anew in the given mode, so the tests take the counters afterwards as
        // those of this read only.
        start(fix);
        adm_p0_toc_entry_t *sa = nullptr, *sd[2] = {nullptr, nullptr};
        // EXPECT is used because gtest's ASSERT macros can only return from void functions.
        EXPECT_EQ(1, mapaudit_check_p0toc_pg(base, &sa, sd));
        // Block number of the first SD header page; the tests print it in expected lines and
        // multiply it by 512 to find the page in the image.
        sd_l2toc_ = sd[0]->atoce_l2toc_off;
        // Capturing starts after the P0 check, so its output does not mix with the chain's.
        testing::internal::CaptureStdout();
        Read r;
        // SA has a single set of globals, while SD uses slot 0 of its arrays.
        if (kind == AR_TYPE_SA)
            r.rc = read_check_l2toch_l2toce(base, &l2tochar1, &l2har1cnt, &l2har1, sa, kind);
        else
            r.rc = read_check_l2toch_l2toce(base, &l2tochar5[0], &l2har5cnt[0], &l2har5[0], sd[0], kind);
        r.out = testing::internal::GetCapturedStdout();
        // Copied into the result, so a later read cannot change what the test compares.
        r.error = error_recorded() ? error_string : "";
        return r;
    }
    uint64_t sd_l2toc_ = 0;
};

std::string hex(uint64_t v)
{
    // Large enough for the longest value: 0x, 16 digits and the terminating zero make 19 bytes.
    char b[32];
    snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

TEST_F(L2toc, RecordsOfAGoodFamily)
{
    vvol_t *base = generate("");
    Read sa = read(base, AR_TYPE_SA, 0);
    EXPECT_EQ(0, sa.rc) << sa.error;
    // SA: 0x10000 blocks, one L2 bitmap of at most 2048 pages, covering the space to its end.
    ASSERT_EQ(1u, l2har1cnt);
    const adm_bmap_toc_t &a = l2har1[0].ap_mbmtoc;
    EXPECT_EQ(BMAP_AR1_L2H_MAGIC, a.bmtoc_magic);
    EXPECT_LE(a.bmtoc_ntotal, 2048u);
    // A page is 32 blocks, so 0x10000 blocks are 2048 pages. If the bitmap covers fewer, its start
    // moves up to match: 2040 pages would start at block 0x100.
    EXPECT_EQ(0x10000u, a.bmtoc_off + 32ull * a.bmtoc_ntotal);
    // One record past the count carries the end mark, so a walk over the array can stop there
    // without the count.
    EXPECT_EQ(ADM_END_OFF, l2har1[1].ap_mbmtoc.bmtoc_off);
    Read sd = read(base, AR_TYPE_SD, 0);
    EXPECT_EQ(0, sd.rc) << sd.error;
    // SD: 0x20000 blocks, one L2 bitmap of its 4096 pages.
    ASSERT_EQ(1u, l2har5cnt[0]);
    const adm_bmap_toc_t &r = l2har5[0][0].ap_mbmtoc;
    EXPECT_EQ(BMAP_AR5_L2H_MAGIC, r.bmtoc_magic);
    EXPECT_EQ(1, r.bmtoc_bid);
    EXPECT_EQ(0u, r.bmtoc_seq);
    EXPECT_EQ(0u, r.bmtoc_off);
    // 0x20000 blocks divided by 32 blocks per page.
    EXPECT_EQ(4096u, r.bmtoc_ntotal);
    EXPECT_EQ(4096u, r.bmtoc_nfree);
    EXPECT_EQ(ADM_END_BID, r.bmtoc_nxt_dsk_bid);
    EXPECT_EQ(base, l2har5[0][0].ap_bvv);
    EXPECT_EQ(ADM_END_OFF, l2har5[0][1].ap_mbmtoc.bmtoc_off);
    EXPECT_EQ(0, atomic_read(&ercnt));
}

TEST_F(L2toc, DefragmentationReadsTheFreeCounts)
{
    // The three SD L2 bitmaps of 8192 pages: the base's 50 data pages lie in some of them.
    vvol_t *base = generate("sd 0xC0000\nsd_entry_bitmaps 1\n");
    // Set before the read, since the free and used counts are filled while the chain is read. The
    // 0xC0000 blocks are 24576 pages, which makes three bitmaps of 8192.
    l2defrag = 1;
    ASSERT_EQ(0, read(base, AR_TYPE_SD, 0).rc) << error_string;
    ASSERT_EQ(3u, l2har5cnt[0]);
    const std::string img = image();
    uint32_t used = 0;
    std::vector<admpage_t *> order;
    for (uint32_t k = 0; k < 3; k++) {
        admpage_t &r = l2har5[0][k];
        adm_bmap_toc_t h;
        // Disk offsets are in 512-byte blocks. The header is taken from the image itself, so the
        // expected count does not depend on the reader.
        memcpy(&h, &img[r.ap_mbmtoc.bmtoc_dsk_off * 512], sizeof h);
        EXPECT_EQ(h.bmtoc_nfree, r.ap_free_cnt);
        EXPECT_EQ(8192u, uint32_t{r.ap_free_cnt} + r.ap_use_cnt);
        used += r.ap_use_cnt;
        order.push_back(&r);
    }
    // A lower bound only, as pages other than the 50 data pages may be in use too.
    EXPECT_GE(used, 50u);
    qsort(order.data(), order.size(), sizeof(admpage_t *), compare_free_cnt);
    EXPECT_GE(order[0]->ap_free_cnt, order[1]->ap_free_cnt);
    EXPECT_GE(order[1]->ap_free_cnt, order[2]->ap_free_cnt);
    // A consistent order: equal counts compare 0 both ways, fewer free sorts after more.
    admpage_t a{}, b{};
    a.ap_free_cnt = b.ap_free_cnt = 7;
    // qsort hands the comparison the addresses of the array elements, which are pointers
    // themselves, hence the double indirection.
    const admpage_t *pa = &a, *pb = &b;
    EXPECT_EQ(0, compare_free_cnt(&pa, &pb));
    EXPECT_EQ(0, compare_free_cnt(&pb, &pa));
    b.ap_free_cnt = 9;
    EXPECT_EQ(1, compare_free_cnt(&pa, &pb));
    EXPECT_EQ(-1, compare_free_cnt(&pb, &pa));
}

TEST_F(L2toc, CorruptionsThatCannotBeFixed)
{
    // Each corruption stops the chain with an error in both modes. In the last row 0x3fff0 blocks
    // are 8191.5 pages, not a whole number, so the length is refused.
    struct Row {
        const char *corruption;
        int kind;
        const char *error;
        // Expected nfercnt, which is raised only for the first entry beyond the space; ercnt stays
        // 0 in every row.
        int nfercnt;
    } rows[] = {
        {"l2toc-header-magic", AR_TYPE_SD, "\\__SD L2TOC_H Corrupted l2toc_h, cannot fix\n", 0},
        {"l2toc-first-entry-beyond", AR_TYPE_SD, "\\__SD L2TOC_E First L2TOC_E beyond vszblk, cannot fix\n", 1},
        {"l2toc-sd-gap", AR_TYPE_SD, "\\__SD L2TOC_E has non-contiguous space, cannot fix\n", 0},
        {"l2toc-sa-overlap", AR_TYPE_SA, "\\__SA L2TOC_E has overlapped space, cannot fix\n", 0},
        {"l2toc-last-oversize", AR_TYPE_SD, "\\__SD L2H l2h->bmtoc_ntotal >  l2toce->bmtoc_nfree, cannot fix\n", 0},
        {"l2toc-odd-blocks", AR_TYPE_SD, "\\__SD L2TOC_E Odd l2toce->bmtoc_nxt_dsk_off 0x3fff0, cannot fix\n", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.corruption);
        vvol_t *base = generate_corrupt(r.corruption);
        const std::string before = image();
        // Both modes run on the same image, which works because neither may change it.
        for (uint8_t fix : {0, 1}) {
            Read got = read(base, r.kind, fix);
            EXPECT_EQ(1, got.rc);
            EXPECT_EQ(r.error, got.error);
            EXPECT_EQ(r.nfercnt, atomic_read(&nfercnt));
            EXPECT_EQ(0, atomic_read(&ercnt));
        }
        finish();
        EXPECT_TRUE(before == image()); // nothing written, in fix mode either
    }
    // The header's own line names the page.
    vvol_t *base = generate_corrupt("l2toc-header-magic");
    // The number in brackets after the offset is the page's place in the chain, starting at 0.
    Read got = read(base, AR_TYPE_SD, 0);
    EXPECT_EQ("\\__SD L2TOC_H@" + hex(sd_l2toc_) + "(0) Corrupted l2toch\n", got.out);
}

TEST_F(L2toc, EntryBeyondTheSpaceIsCut)
{
    // The fourth entry starts at 0xc0000, exactly the size of the space. The three before it
    // already cover everything, so the stray one can be dropped: the read succeeds, counts one
    // error and leaves three records.
    vvol_t *base = generate_corrupt("l2toc-entry-beyond");
    const std::string before = image();
    Read c = read(base, AR_TYPE_SD, 0);
    EXPECT_EQ(0, c.rc) << c.error;
    EXPECT_EQ(1, atomic_read(&ercnt));
    EXPECT_EQ(3u, l2har5cnt[0]);
    EXPECT_EQ("  \\__SD L2TOC_E@" + hex(sd_l2toc_) + "(3) l2toce->bmtoc_off 0xc0000 >= vszblk 0xc0000\n", c.out);
    finish();
    EXPECT_TRUE(before == image());
    // Fix mode writes the cut header page: three entries, the stray one zeroed, the chain ended.
    Read f = read(base, AR_TYPE_SD, 1);
    EXPECT_EQ(0, f.rc);
    EXPECT_EQ(1, atomic_read(&ercnt));
    finish();
    const std::string after = image();
    adm_bmap_toc_t h;
    memcpy(&h, &after[sd_l2toc_ * 512], sizeof h);
    // In a header page this field counts the entries on the page, so it has to drop along with the
    // entry.
    EXPECT_EQ(3u, h.bmtoc_ntotal);
    EXPECT_EQ(ADM_END_BID, h.bmtoc_nxt_dsk_bid);
    EXPECT_EQ(ADM_END_OFF, h.bmtoc_nxt_dsk_off);
    // The header takes the first 64 bytes and each entry 64 more, so entry 3 starts at byte 64 * 4
    // = 256.
    EXPECT_EQ(std::string(64, '\0'), after.substr(sd_l2toc_ * 512 + 64 * 4, 64));
    // A check after the fix finds nothing.
    Read again = read(base, AR_TYPE_SD, 0);
    EXPECT_EQ(0, again.rc);
    EXPECT_EQ(0, atomic_read(&ercnt));
    EXPECT_EQ("", again.out);
}

// Three header pages of one entry each, covering the space.
class L2tocLaterPage : public L2toc {
protected:
    // With one entry per page and three entries, the chain has three pages. The good image and the
    // block number of each page are kept so that tests can patch later pages.
    void SetUp() override
    {
        L2toc::SetUp();
        base_ = generate("sd 0xC0000\nsd_entry_bitmaps 1\ntoc_entries 1\n");
        // This read also sets sd_l2toc_, where the walk below begins.
        ASSERT_EQ(0, read(base_, AR_TYPE_SD, 0).rc) << error_string;
        finish();
        img_ = image();
        adm_bmap_toc_t h;
        memcpy(&h, &img_[sd_l2toc_ * 512], sizeof h);
        pages_[0] = sd_l2toc_;
        // h always holds the previous page's header, whose next offset leads to page k.
        for (int k = 1; k < 3; k++) {
            pages_[k] = h.bmtoc_nxt_dsk_off;
            memcpy(&h, &img_[pages_[k] * 512], sizeof h);
        }
        // Makes sure the chain ends at the third page, as the tests below assume.
        ASSERT_EQ(ADM_END_OFF, h.bmtoc_nxt_dsk_off);
    }
    vvol_t *base_ = nullptr;
    std::string img_;
    uint64_t pages_[3] = {};
};

TEST_F(L2tocLaterPage, HeaderAndEntryFieldsThatCannotBeFixed)
{
    // Each row changes one field of the second header page (or of its entry) and cannot be fixed.
    struct Row {
        const char *what;
        size_t at; // byte of the second header page
        // The first width bytes of this value are copied into the page, which gives the right
        // number on a little-endian machine.
        uint64_t value;
        size_t width;
        // A null log means the output is not compared for that row; the error text always is.
        const char *log, *error;
    } rows[] = {
        {"sequence", offsetof(adm_bmap_toc_t, bmtoc_seq), 2, 4, "(1) Corrupted l2toch\n",
         "\\__SD L2TOC_H Corrupted l2toc_h, cannot fix\n"},
        {"own offset", offsetof(adm_bmap_toc_t, bmtoc_dsk_off), 0x40, 8, "(1) Corrupted l2toch\n",
         "\\__SD L2TOC_H Corrupted l2toc_h, cannot fix\n"},
        {"space id", offsetof(adm_bmap_toc_t, bmtoc_bid), 2, 2, "(1) Corrupted l2toch\n",
         "\\__SD L2TOC_H Corrupted l2toc_h, cannot fix\n"},
        {"0 pages per L2 bitmap", 64 + offsetof(adm_bmap_toc_t, bmtoc_nfree), 0, 4, nullptr,
         "\\__SD L2TOC_E Odd l2toce->bmtoc_nfree 0, cannot fix\n"},
        {"entry's space id", 64 + offsetof(adm_bmap_toc_t, bmtoc_bid), 2, 2, nullptr,
         "\\__SD L2TOC_E Odd l2toce->bmtoc_bid 2, cannot fix\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Patches a copy, so each row starts from the good image and has a single wrong field.
        std::string img = img_;
        memcpy(&img[pages_[1] * 512 + r.at], &r.value, r.width);
        write_image(img);
        for (uint8_t fix : {0, 1}) {
            Read c = read(base_, AR_TYPE_SD, fix);
            EXPECT_EQ(1, c.rc);
            EXPECT_EQ(r.error, c.error);
            if (r.log != nullptr) {
                EXPECT_EQ("\\__SD L2TOC_H@" + hex(pages_[1]) + r.log, c.out);
            }
            EXPECT_EQ(0, atomic_read(&ercnt));
            finish();
            EXPECT_TRUE(img == image()) << "fix " << int{fix};
        }
    }
}

TEST_F(L2tocLaterPage, FirstEntryBeyondWhileTheSpaceIsUncoveredCannotBeFixed)
{
    // The second page's entry starts at the end: the space beyond the first entry stays uncovered.
    adm_bmap_toc_t e;
    memcpy(&e, &img_[pages_[1] * 512 + 64], sizeof e);
    // Reading stops at this entry although a third page follows, so only the first entry's 0x40000
    // blocks are covered. Cutting the chain here would lose the rest of the space, which is why
    // fix mode refuses as well.
    e.bmtoc_off = 0xC0000;
    memcpy(&img_[pages_[1] * 512 + 64], &e, sizeof e);
    write_image(img_);
    for (uint8_t fix : {0, 1}) {
        Read c = read(base_, AR_TYPE_SD, fix);
        EXPECT_EQ(1, c.rc);
        EXPECT_EQ("\\__SD L2TOC_H Inconsistent, l2h_mapoff 0x40000 < vszblk 0xc0000.\n", c.error);
        EXPECT_EQ("  \\__SD L2TOC_E@" + hex(pages_[1]) + "(0) l2toce->bmtoc_off 0xc0000 >= vszblk 0xc0000\n"
                  "\\__SD L2TOC_H Bad  l2h_mapoff 0x40000 mismatch vszblk 0xc0000\n",
                  c.out);
        finish();
        EXPECT_TRUE(img_ == image()) << "fix " << int{fix};
    }
}

TEST_F(L2tocLaterPage, FirstEntryBeyondAfterTheSpaceIsCoveredEndsTheChainBefore)
{
    // A fourth header page, chained after the third, whose only entry starts at the end.
    const uint64_t x = img_.size() / 512 - 2 * ADM_PAGE_BLOCKS;
    ASSERT_EQ(std::string(PAGE_SIZE, '\0'), img_.substr(x * 512, PAGE_SIZE));
    adm_bmap_toc_t h;
    memcpy(&h, &img_[pages_[2] * 512], sizeof h);
    // h is still the third page's header here. It is written back with the new link and then
    // reused as the fourth page's header.
    h.bmtoc_nxt_dsk_off = x;
    h.bmtoc_nxt_dsk_bid = SA_ID;
    memcpy(&img_[pages_[2] * 512], &h, sizeof h);
    adm_bmap_toc_t e;
    memcpy(&e, &img_[pages_[2] * 512 + 64], sizeof e);
    // The new page has to state its own offset and its place in the chain, or it would be refused
    // as a corrupted header before its entry is looked at.
    h.bmtoc_dsk_off = x;
    h.bmtoc_seq = 3;
    h.bmtoc_nxt_dsk_off = ADM_END_OFF;
    h.bmtoc_nxt_dsk_bid = ADM_END_BID;
    e.bmtoc_off = 0xC0000;
    e.bmtoc_seq = 3;
    memcpy(&img_[x * 512], &h, sizeof h);
    memcpy(&img_[x * 512 + 64], &e, sizeof e);
    write_image(img_);
    Read c = read(base_, AR_TYPE_SD, 0);
    // Unlike the case of the second page, the space is fully covered before the stray entry, so
    // the chain is accepted with one counted error.
    EXPECT_EQ(0, c.rc) << c.error;
    EXPECT_EQ(1, atomic_read(&ercnt));
    EXPECT_EQ(3u, l2har5cnt[0]);
    EXPECT_EQ("  \\__SD L2TOC_E@" + hex(x) + "(0) l2toce->bmtoc_off 0xc0000 >= vszblk 0xc0000\n", c.out);
    finish();
    EXPECT_TRUE(img_ == image());
    // Fix mode ends the chain at the third page and zeroes the fourth.
    Read f = read(base_, AR_TYPE_SD, 1);
    EXPECT_EQ(0, f.rc) << f.error;
    EXPECT_EQ(1, atomic_read(&ercnt));
    finish();
    const std::string after = image();
    memcpy(&h, &after[pages_[2] * 512], sizeof h);
    EXPECT_EQ(ADM_END_BID, h.bmtoc_nxt_dsk_bid);
    EXPECT_EQ(ADM_END_OFF, h.bmtoc_nxt_dsk_off);
    EXPECT_EQ(std::string(PAGE_SIZE, '\0'), after.substr(x * 512, PAGE_SIZE));
    Read again = read(base_, AR_TYPE_SD, 0);
    EXPECT_EQ(0, again.rc) << again.error;
    EXPECT_EQ(0, atomic_read(&ercnt));
    EXPECT_EQ(3u, l2har5cnt[0]);
    EXPECT_EQ("", again.out);
}

TEST_F(L2toc, GapBetweenSaEntriesIsAccepted)
{
    // Three SA entries of one L2 bitmap each; the second starts one page after the first's end
    // and ends where it did.
    vvol_t *base = generate("sa 0x30000\nsa_entry_bitmaps 1\n");
    ASSERT_EQ(0, read(base, AR_TYPE_SA, 0).rc) << error_string;
    ASSERT_LE(2u, l2har1cnt);
    const uint64_t first_end = l2har1[0].ap_mbmtoc.bmtoc_off + 32ull * l2har1[0].ap_mbmtoc.bmtoc_ntotal;
    const uint32_t second_pages = l2har1[1].ap_mbmtoc.bmtoc_ntotal;
    // The entries touch before the change, so the gap found later is the one made here.
    ASSERT_EQ(first_end, l2har1[1].ap_mbmtoc.bmtoc_off);
    adm_p0_toc_entry_t sa;
    std::string img = image();
    // read() remembers only the SD chain's offset, so the SA chain's is taken from the first P0
    // entry in the image.
    memcpy(&sa, &img[ADM_P0_ENTRY_OFF(0)], sizeof sa);
    finish();
    adm_bmap_toc_t e;
    // Skips the header and entry 0 to reach the second entry; the magic check after it confirms
    // the position.
    memcpy(&e, &img[sa.atoce_l2toc_off * 512 + 64 * 2], sizeof e);
    ASSERT_EQ(BMAP_AR1_L2TOCE_MAGIC, e.bmtoc_magic);
    // In an entry bmtoc_nxt_dsk_off is the length in blocks. Start plus 32 and length minus 32
    // move the start by one page and keep the end. The same kind of gap is refused in SD.
    e.bmtoc_off += 32;
    e.bmtoc_nxt_dsk_off -= 32;
    memcpy(&img[sa.atoce_l2toc_off * 512 + 64 * 2], &e, sizeof e);
    write_image(img);
    Read r = read(base, AR_TYPE_SA, 0);
    EXPECT_EQ(0, r.rc) << r.error;
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0, atomic_read(&ercnt));
    EXPECT_EQ(first_end + 32, l2har1[1].ap_mbmtoc.bmtoc_off);
    EXPECT_EQ(second_pages - 1, l2har1[1].ap_mbmtoc.bmtoc_ntotal);
}

TEST_F(L2toc, LookupOverThreeHeaderPages)
{
    vvol_t *base = generate("sd 0xC0000\nsd_entry_bitmaps 1\ntoc_entries 1\n");
    ASSERT_EQ(0, read(base, AR_TYPE_SD, 0).rc) << error_string;
    ASSERT_EQ(3u, l2har5cnt[0]);
    // Reads the SA chain directly instead of through read(), which would start anew, because the
    // lookups below need the records of both spaces at once.
    ASSERT_EQ(0, read_check_l2toch_l2toce(base, &l2tochar1, &l2har1cnt, &l2har1,
                                          reinterpret_cast<adm_p0_toc_entry_t *>(htoc->ap_dskpage + 128), AR_TYPE_SA));
    // The order steps forward, repeats and jumps back, so a lookup must not depend on which entry
    // was found before.
    for (uint32_t seq : {0u, 1u, 2u, 2u, 0u, 1u, 1u}) {
        adm_bmap_toc_t *e = l2seq_to_l2toce(AR_TYPE_SD, seq);
        ASSERT_NE(nullptr, e) << seq;
        EXPECT_EQ(seq, e->bmtoc_seq);
        // Each bitmap covers 8192 pages of 32 blocks, which is 0x40000 blocks.
        EXPECT_EQ(uint64_t{seq} * 0x40000, e->bmtoc_off);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, l2seq_to_l2toce(AR_TYPE_SD, 3));
    EXPECT_EQ(nullptr, l2seq_to_l2toce(AR_TYPE_SA, 5));
    EXPECT_EQ("bmap_seq_to_l2toc: no toc for SD, seqid 3\nbmap_seq_to_l2toc: no toc for SA, seqid 5\n",
              testing::internal::GetCapturedStdout());
    // A failed lookup must not spoil the next good one.
    EXPECT_NE(nullptr, l2seq_to_l2toce(AR_TYPE_SA, 0));
    adm_bmap_toc_t key{};
    // The entry holds two bitmaps from sequence 4, so it covers 4 and 5: 3 lies before it, 5
    // inside and 6 is the first one after.
    key.bmtoc_seq = 4;
    key.bmtoc_ntotal = 2;
    uint32_t seq = 3;
    EXPECT_EQ(-1, l2toce_cmp_seq(&key, &seq));
    seq = 5;
    EXPECT_EQ(0, l2toce_cmp_seq(&key, &seq));
    seq = 6;
    EXPECT_EQ(1, l2toce_cmp_seq(&key, &seq));
}

} // namespace
