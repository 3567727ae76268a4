// Page claims against the L2 bitmap records of famgen's families: results, messages and who
// claimed; the cross reference; the injected results; the metadata pages' checks; and the
// estimate's space accounting.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "family_fixture.h"
#include "mapaudit_claim.h"
#include "mapaudit_stat.h"

using namespace mapaudit_test;

namespace {

class Claims : public FamilyImage {
protected:
    void release_metadata() override
    {
        for (admpage_t **s : {&ar1stat, &ar5stat[0]}) {
            if (*s != nullptr) {
                free_admpage(*s);
                qor_free(*s);
                *s = nullptr;
            }
        }
        FamilyImage::release_metadata();
    }
    // P0, then the SA and SD L2TOC chains (and, with meta, their L1H, L1XH and statistics pages).
    void read(vvol_t *base, bool meta = false)
    {
        start(0);
        adm_p0_toc_entry_t *sa = nullptr, *sd[2] = {nullptr, nullptr};
        ASSERT_EQ(1, mapaudit_check_p0toc_pg(base, &sa, sd)) << error_string;
        ASSERT_EQ(0, read_check_l2toch_l2toce(base, &l2tochar1, &l2har1cnt, &l2har1, sa, AR_TYPE_SA)) << error_string;
        ASSERT_EQ(0, read_check_l2toch_l2toce(base, &l2tochar5[0], &l2har5cnt[0], &l2har5[0], sd[0], AR_TYPE_SD))
            << error_string;
        if (!meta)
            return;
        seed_regions();
        ASSERT_EQ(0, read_l1bmp(base, sa, &l1har1, l2har1cnt, AR_TYPE_SA)) << error_string;
        ASSERT_EQ(0, read_l1bmp(base, sd[0], &l1har5[0], l2har5cnt[0], AR_TYPE_SD)) << error_string;
        ASSERT_EQ(0, read_l1xbmp(base, sd[0], &l1xhar5[0], l2har5cnt[0], AR_TYPE_SD)) << error_string;
        ar1stat = malloc_admpage(0, 1);
        admvvio(base, DO_READ, sa->atoce_stat_off, ar1stat->ap_dskpage, PAGE_SIZE);
        ar5stat[0] = malloc_admpage(0, 1);
        admvvio(base, DO_READ, sd[0]->atoce_stat_off, ar5stat[0]->ap_dskpage, PAGE_SIZE);
    }
    // A claim and what it logged.
    int claim(uint64_t vvoff, int kind, int inv_off = 0, uint32_t vvid = 100, uint64_t va = 0x1000)
    {
        testing::internal::CaptureStdout();
        int rc = claim_page(vvoff, va, kind, inv_off, log_fp, vvid);
        out_ = testing::internal::GetCapturedStdout();
        return rc;
    }
    std::string out_;
};

TEST_F(Claims, FirstSecondAndOutside)
{
    // SD: three L2 bitmaps of 8192 pages, [0, 0x40000), [0x40000, 0x80000), [0x80000, 0xc0000).
    vvol_t *base = generate("sd 0xC0000\nsd_entry_bitmaps 1\n");
    read(base);
    ASSERT_EQ(3u, l2har5cnt[0]);
    EXPECT_EQ(0, claim(0x40, AR_TYPE_SD, 0, 101, 0x7000));
    EXPECT_EQ("", out_);
    EXPECT_EQ(8191u, l2har5[0][0].ap_mbmtoc.bmtoc_nfree);
    EXPECT_EQ(1, claim(0x40, AR_TYPE_SD, 0, 102, 0x9000));
    EXPECT_EQ("SD vvoff 0x40 L2H@0x0 is corrupted at bit 2.\n", out_);
    EXPECT_EQ(8191u, l2har5[0][0].ap_mbmtoc.bmtoc_nfree);
    page_claimer_t who{};
    ASSERT_EQ(1, get_page_claimer(0x40, AR_TYPE_SD, &who));
    EXPECT_EQ(101u, who.pc_vvid);
    EXPECT_EQ(0x7000u, who.pc_va);
    EXPECT_EQ(0, get_page_claimer(0x60, AR_TYPE_SD, &who));
    // Each bitmap's first and last page, out of order: the guess and the walk find their record.
    const struct {
        uint64_t vvoff;
        uint32_t rec, bit;
    } pages[] = {{0xbffe0, 2, 8191}, {0x40000, 1, 0}, {0x3ffe0, 0, 8191}, {0x80000, 2, 0}, {0x7ffe0, 1, 8191}, {0, 0, 0}};
    for (const auto &p : pages) {
        SCOPED_TRACE(p.vvoff);
        uint32_t before = l2har5[0][p.rec].ap_mbmtoc.bmtoc_nfree;
        EXPECT_EQ(0, claim(p.vvoff, AR_TYPE_SD));
        EXPECT_EQ(before - 1, l2har5[0][p.rec].ap_mbmtoc.bmtoc_nfree);
        EXPECT_EQ(0u, l2har5[0][p.rec].ap_membits[p.bit / 64] & (uint64_t{1} << (p.bit % 64)));
    }
    // Just past the last bitmap.
    EXPECT_EQ(8, claim(0xc0000, AR_TYPE_SD));
    EXPECT_EQ("SD vvoff 0xc0000 out of bitmap range, ignored.\n", out_);
    // A caller that expects the block outside: its message is at level 6.
    EXPECT_EQ(8, claim(0xc0000, AR_TYPE_SD, 1));
    EXPECT_EQ("", out_);
    loglevel = 6;
    EXPECT_EQ(8, claim(0xc0000, AR_TYPE_SD, 1));
    EXPECT_EQ("SD vvoff 0xc0000 out of bitmap range.\n", out_);
    loglevel = 0;
    // A claim it did not expect to make is logged at level 0.
    EXPECT_EQ(0, claim(0x60, AR_TYPE_SD, 1));
    EXPECT_EQ("<L2 page claim: SD:60, 0-3>\n", out_);
    // The SA's bitmaps begin after its own metadata: block 0 is outside them.
    EXPECT_EQ(8, claim(0, AR_TYPE_SA, 1));
}

TEST_F(Claims, ReclaimedBitmapIsLeftAlone)
{
    vvol_t *base = generate("sd 0xC0000\nsd_entry_bitmaps 1\n");
    read(base);
    l2cr = 1;
    admpage_t &r = l2har5[0][1];
    r.ap_holey = 1;
    EXPECT_EQ(1, claim(0x40080, AR_TYPE_SD));
    EXPECT_EQ("SD vvoff 0x40080 L2H@0x40000 seq 1 holey is corrupted at bit 4.\n", out_);
    EXPECT_EQ(nullptr, r.ap_membits);
    EXPECT_EQ(8192u, r.ap_mbmtoc.bmtoc_nfree);
    EXPECT_EQ(0, r.ap_vvcnt);
    EXPECT_EQ(0u, r.ap_vvid[0]);
}

TEST_F(Claims, CrossReferenceOfMoreVolumesThanSlots)
{
    vvol_t *base = generate("");
    read(base);
    l2cr = 1;
    admpage_t &r = l2har5[0][0];
    for (uint32_t v = 1; v <= 21; v++)
        EXPECT_EQ(0, claim(uint64_t{v} * 32, AR_TYPE_SD, 0, 1000 + v)) << v;
    EXPECT_EQ(0, claim(22 * 32, AR_TYPE_SD, 0, 1003));
    EXPECT_EQ(0, claim(23 * 32, AR_TYPE_SD, 0, 1021));
    EXPECT_EQ(20, r.ap_vvcnt);
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(1001u + i, r.ap_vvid[i]) << i;
        EXPECT_EQ(i == 2 ? 2 : 1, r.ap_refcnt[i]) << i;
    }
    // The 21st volume's claims are made, without a slot.
    EXPECT_EQ(4096u - 23, r.ap_mbmtoc.bmtoc_nfree);
    page_claimer_t who{};
    ASSERT_EQ(1, get_page_claimer(23 * 32, AR_TYPE_SD, &who));
    EXPECT_EQ(1021u, who.pc_vvid);
}

TEST_F(Claims, InjectedResults)
{
    atomic_set(&inj_btte, 1);
    inj_btte_level = 2;
    atomic_set(&xbadtte, 0);
    std::vector<int> eights, ones;
    for (int n = 1; n <= 94; n++) {
        EXPECT_EQ(0, inj_vtte_err(1)); // another level: no opportunity
        int rc = inj_vtte_err(2);
        if (rc == 8)
            eights.push_back(n);
        else if (rc == 1)
            ones.push_back(n);
        else
            EXPECT_EQ(0, rc) << n;
    }
    EXPECT_EQ((std::vector<int>{9, 56}), eights);
    EXPECT_EQ((std::vector<int>{31, 78}), ones);
    inj_btte_level = 0;
    EXPECT_EQ(1, inj_vtte_err(0));
    atomic_set(&inj_btte, 0);
    EXPECT_EQ(0, inj_vtte_err(0));
}

TEST_F(Claims, ExceptionEntries)
{
    vvol_t *base = generate("");
    read(base);
    vtte_t e{};
    e.vt_type = VT_DTTE;
    e.vt_adm_bid = SD_ID;
    e.vt_addr_lo = 5; // page 5: block 0xa0
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, claim_excp_vtte(&e, AR_TYPE_SD, 0x2000, 3, log_fp, 100));
    EXPECT_EQ(1, claim_excp_vtte(&e, AR_TYPE_SD, 0x2000, 3, log_fp, 100));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("SD vvoff 0xa0 L2H@0x0 is corrupted at bit 5.\n", out);
    e.vt_adm_bid = SA_ID;
    testing::internal::CaptureStdout();
    EXPECT_EQ(8, claim_excp_vtte(&e, AR_TYPE_SD, 0x2000, 3, log_fp, 100));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, out.find("invalid bid for vtte 0x"));
    EXPECT_NE(std::string::npos, out.find(" 0 1 .\n"));
    // An injected failure at the entry's level comes before the claim.
    e.vt_adm_bid = SD_ID;
    e.vt_addr_lo = 6;
    atomic_set(&inj_btte, 1);
    inj_btte_level = 0;
    EXPECT_EQ(1, claim_excp_vtte(&e, AR_TYPE_SD, 0x2000, 0, log_fp, 100));
    page_claimer_t who{};
    EXPECT_EQ(0, get_page_claimer(0xc0, AR_TYPE_SD, &who));
    atomic_set(&inj_btte, 0);
}

TEST_F(Claims, MetadataPages)
{
    vvol_t *base = generate("");
    read(base, true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, vrfy_meta_used_by_sa(base));
    EXPECT_EQ(0, claim_meta_used_by_sd(base, 1));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    // The SD's metadata pages are now claimed in the SA bitmaps, as the marker's.
    const uint64_t l2h = l2har5[0][0].ap_mbmtoc.bmtoc_dsk_off;
    page_claimer_t who{};
    ASSERT_EQ(1, get_page_claimer(l2h, AR_TYPE_SA, &who));
    EXPECT_EQ(MA_META_VA, who.pc_va);
    EXPECT_EQ(100u, who.pc_vvid);
    // A second claim of them fails, each with its line.
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, claim_meta_used_by_sd(base, 1));
    std::string out = testing::internal::GetCapturedStdout();
    char line[128];
    snprintf(line, sizeof line, "Invalid SA voff 0x%llx for SD (bid 1) L2bmap i 0, seq 0\n",
             static_cast<unsigned long long>(l2h));
    EXPECT_NE(std::string::npos, out.find(line)) << out;
    EXPECT_NE(std::string::npos, out.find("for SD L1bmap seq 0\n")) << out;
    EXPECT_NE(std::string::npos, out.find("for SD L1xbmap seq 0\n")) << out;
    EXPECT_NE(std::string::npos, out.find("for SD L2TOC seq 0\n")) << out;
    EXPECT_NE(std::string::npos, out.find("for SD stat pg\n")) << out;
    // An SA metadata page inside the SA bitmaps: here the SA L1H page, moved into them.
    admpage_t *l1 = ADMPAGE_OF(l1har1.next);
    const uint64_t inside = l2har1[0].ap_mbmtoc.bmtoc_off + 0x20 * 7;
    l1->ap_mbmtoc.bmtoc_dsk_off = inside;
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, vrfy_meta_used_by_sa(base));
    out = testing::internal::GetCapturedStdout();
    snprintf(line, sizeof line, "Invalid SA voff 0x%llx for SA L1bmap seq 0\n", static_cast<unsigned long long>(inside));
    EXPECT_NE(std::string::npos, out.find(line)) << out;
}

TEST_F(Claims, PagesPerBitmapAndBuckets)
{
    EXPECT_EQ(2048u, get_pgs_per_bmp(AR_TYPE_SA));
    EXPECT_EQ(8192u, get_pgs_per_bmp(AR_TYPE_SD));
    EXPECT_EQ(8192u, get_pgs_per_bmp(AR_TYPE_SD2));
    EXPECT_EQ(0u, get_bmap_seq_num(0xffe0, AR_TYPE_SA));
    EXPECT_EQ(1u, get_bmap_seq_num(0x10000, AR_TYPE_SA));
    EXPECT_EQ(0u, get_bmap_seq_num(0x3ffe0, AR_TYPE_SD));
    EXPECT_EQ(3u, get_bmap_seq_num(0xc0000, AR_TYPE_SD2));
}

TEST_F(Claims, AccountingOfTheEstimate)
{
    // A base of an SA of one bucket (0x10000 blocks), an SD of 16 blocks, an SD2 of two buckets
    // and one page (0x80020 blocks).
    release_vv_records();
    vvs = static_cast<vvol_t *>(qor_alloc(sizeof(vvol_t)));
    vvcnt = 1;
    vvol_t *vv = &vvs[0];
    vv->v_id = 100;
    vv->v_parent = vv->v_rochild = vv->v_rwchild = NODSK;
    vv->v_snp[0].vvsn_space.vvsp_sz = 0x10000;
    vv->v_snp[1].vvsn_space.vvsp_sz = 16;
    vv->v_snp[2].vvsn_space.vvsp_sz = 0x80020;
    init_mvid_lookup(vvs, vvcnt);
    sasdspace = 1;
    init_bmap_account(vv);
    bmp_stats_t *b = bmp_stat[100];
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1u, b->bst_acnt_sz[0]);
    EXPECT_EQ(0u, b->bst_acnt_sz[1]);
    EXPECT_EQ(nullptr, b->bst_acnt[1]);
    EXPECT_EQ(3u, b->bst_acnt_sz[2]);
    vtte_t e{};
    e.vt_type = VT_DTTE;
    // The SD's pages are not counted; an entry of another space is ignored.
    e.vt_adm_bid = SD_ID;
    do_bmap_account(vv, &e, AR_TYPE_SD);
    EXPECT_EQ(0, atomic_read(&b->bst_ctr[1]));
    do_bmap_account(vv, &e, AR_TYPE_SD2);
    EXPECT_EQ(0, atomic_read(&b->bst_ctr[2]));
    // Every page of the SA's bucket: one bucket with a page, one full.
    e.vt_adm_bid = SA_ID;
    for (uint32_t p = 0; p < 2048; p++) {
        e.vt_addr_lo = p;
        do_bmap_account(vv, &e, AR_TYPE_SA);
    }
    EXPECT_EQ(2048, atomic_read(&b->bst_acnt[0][0]));
    EXPECT_EQ(1, atomic_read(&b->bst_ctr[0]));
    EXPECT_EQ(1, atomic_read(&b->bst_full_ctr[0]));
    // SD2 pages in its last, one-page bucket and beyond the space (ignored).
    e.vt_adm_bid = SNP_SD_ID;
    e.vt_addr_lo = 0x4000;
    do_bmap_account(vv, &e, AR_TYPE_SD2);
    e.vt_addr_lo = 0x6000;
    do_bmap_account(vv, &e, AR_TYPE_SD2);
    EXPECT_EQ(1, atomic_read(&b->bst_acnt[2][2]));
    EXPECT_EQ(1, atomic_read(&b->bst_ctr[2]));
    free_bmap_account(vv);
    EXPECT_EQ(nullptr, bmp_stat[100]);
}

} // namespace
