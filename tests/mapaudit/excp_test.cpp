// The claim pass's own rules in process: where an entry is beyond a volume's size, a cleared
// entry, the work items' accounting and the rebuild of a hatstat page.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "fixture.h"
#include "mapaudit_excp.h"
#include "mapaudit_family.h"
#include "mapaudit_io.h"
#include "mapaudit_toc.h"

using namespace mapaudit_test;

namespace {

// Builds a vtte_t from its 64-bit image by copying bytes, so a test can set any bit pattern. As
// used below, the type is in the lowest bits, the bid starts at bit 9 and the page number at bit
// 12.
vtte_t entry(uint64_t raw)
{
    vtte_t e;
    memcpy(&e, &raw, sizeof e);
    return e;
}

// The reverse of entry(). A result of 0 means that type, flags, bid and page number are all
// cleared, which is how the tests recognise a cleared entry.
uint64_t raw_of(const vtte_t &e)
{
    uint64_t raw;
    memcpy(&raw, &e, sizeof raw);
    return raw;
}

TEST(ExcpRules, BeyondTheSizeStartsAfterIt)
{
    // The first block of the entry at (1, 2, 3) is 0x8020060.
    const uint32_t idx[4] = {0, 1, 2, 3};
    // The start is 1 * 0x8000000 + 2 * 0x10000 + 3 * 0x20 = 0x8020060, the indices counting from
    // level 1 at idx[1]. An entry is refused with -1 when its start is greater than the size, so
    // 0x802005f refuses it.
    EXPECT_EQ(0, check_vtte_for_vsize(0x8020060, idx)); // starting exactly at the size: kept
    EXPECT_EQ(-1, check_vtte_for_vsize(0x802005f, idx));
    EXPECT_EQ(0, check_vtte_for_vsize(0x8020080, idx));
    const uint32_t first[4] = {0, 0, 0, 0};
    EXPECT_EQ(0, check_vtte_for_vsize(0, first));
}

class ExcpItems : public RootedTest {};

TEST_F(ExcpItems, ClearingAnEntryCountsItOnceAndMarksTheTable)
{
    atomic_set(&ercnt, 0);
    atomic_set(&excp_ercnt, 0);
    atomic_t wrtbk, fix[4];
    atomic_set(&wrtbk, 0);
    for (atomic_t &f : fix)
        atomic_set(&f, 0);
    // The second pass repeats the clear as a stale snapshot's, without resetting the counters, so
    // the totals after the loop cover both passes. The expected offset is page 0x1234 times 32
    // blocks, 0x24680.
    for (int stale = 0; stale < 2; stale++) {
        vtte_t e = entry((uint64_t{0x1234} << 12) | (1u << 9) | VT_DTTE);
        testing::internal::CaptureStdout();
        expect_fix(&e, 3, 0x10000, 0x10040, 2, &wrtbk, fix, nullptr, !stale, stale);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string("Fixable lvl 3 (bva 0x10000) excp entry idx 2 at va 0x10040, dsk vtte type 0x1, bid 0x1, "
                              "off 0x24680 ") +
                      (stale ? "(stale snap)" : "") + "\n",
                  out);
        EXPECT_EQ(0u, raw_of(e));
    }
    // The write-back mark stays 1 after two clears, while the count for level 3 goes up with each.
    EXPECT_EQ(1, atomic_read(&wrtbk));
    EXPECT_EQ(2, atomic_read(&fix[3]));
    EXPECT_EQ(2, atomic_read(&ercnt));
    EXPECT_EQ(1, atomic_read(&excp_ercnt)); // the stale snapshot's entry loses no data
}

TEST_F(ExcpItems, ChildrenShareTheVolumesStatistics)
{
    arg_claim_epg_t *l1 = malloc_ace(1);
    vvol_t vv{};
    vtte_t root = entry(VT_DPTP);
    // With no parent item, the level-1 item gets a statistics block of its own; the level-2 item
    // below is given l1 as parent and must point to that same block.
    arg_for_clm_epg(l1, &vv, &vv, &vv, &root, 1, 0, nullptr);
    ASSERT_NE(nullptr, l1->ace_vpw);
    arg_claim_epg_t *l2 = malloc_ace(2);
    arg_for_clm_epg(l2, &vv, &vv, &vv, &root, 2, 0x8000000, l1);
    const uint32_t idx[4] = {0, 1, 0, 0};
    arg_for_expect_fix(l2, &root, 1, 0, 0x8000000, idx, &l1->ace_cur_wrtbk);
    EXPECT_EQ(l1->ace_vpw, l2->ace_vpw);
    EXPECT_EQ(1u, l2->ace_fix_idx[1]);
    dlist_add_back(&l1->ace_root, &l2->ace_link);
    account_dispatch_cnt(l1, 1);
    EXPECT_EQ(1, l1->ace_disp_count);
    // The child is released before l1 because its ace_vpw points to the block set up for l1.
    free_ace_list(&l1->ace_root);
    EXPECT_TRUE(dlist_empty(&l1->ace_root));
    free_ace(l1);
}

TEST_F(ExcpItems, HatstatRebuiltFromZerosOrRefused)
{
    vvol_t vv{};
    strcpy(vv.v_name, "vol7");
    uint8_t page[PAGE_SIZE];
    // A table pointer in the SA: the page holds only its header, valid.
    vv.v_l1ptp = entry((uint64_t{0x55} << 12) | VT_DPTP);
    // The page is filled with a nonzero pattern first, so that bytes the rebuild fails to zero
    // show up in the comparison of the tail.
    memset(page, 0xa5, sizeof page);
    EXPECT_EQ(1, recover_hatstat_page(page, &vv));
    excp_stat_hdr_t h;
    memcpy(&h, page, sizeof h);
    EXPECT_EQ(ESH_MAGIC, h.esh_magic);
    EXPECT_EQ(raw_of(vv.v_l1ptp), raw_of(h.esh_l1_dptp));
    EXPECT_STREQ("vol7", h.esh_vvname);
    EXPECT_TRUE(std::string(PAGE_SIZE - sizeof h, '\0') ==
                std::string(reinterpret_cast<char *>(page) + sizeof h, PAGE_SIZE - sizeof h));
    // A kernel page address is never followed; a pointer outside the SA and another type refused.
    const struct {
        uint64_t raw;
        int rc;
    } refused[] = {
        {0x7f0012345670ull | VT_MPG, -8},
        {(uint64_t{0x55} << 12) | (1u << 9) | VT_DPTP, -7},
        {(uint64_t{0x55} << 12) | VT_DTTE, -1},
    };
    // Each refusal has its own code: -8 for the in-memory type, -7 for bid 1 where the SA is bid
    // 0, and -1 for a data entry in place of a table pointer.
    for (const auto &r : refused) {
        vv.v_l1ptp = entry(r.raw);
        testing::internal::CaptureStdout();
        EXPECT_EQ(r.rc, recover_hatstat_page(page, &vv)) << std::hex << r.raw;
        testing::internal::GetCapturedStdout();
    }
    // tte2ptr must drop the type from the low bits: 0x7f0012345672 gives the address
    // 0x7f0012345670.
    const vtte_t mpg = entry(0x7f0012345672ull);
    EXPECT_EQ(0x7f0012345670ull, tte2ptr(&mpg));
}

TEST_F(ExcpItems, LevelThreeEntriesClearedBeforeAnyClaim)
{
    // (type, bid, dedup store, stale): the text and whether the clear loses data.
    const struct {
        uint32_t type, bid;
        uint8_t store, stale;
        const char *text;
        int loss;
    } rows[] = {
        {VT_DTTE, 0, 0, 0, "Level 3 vtte entry has type 1, bid 0 and is_zero_tte 0.\n", 1},
        {VT_DCOW, 1, 0, 0, "Level 3 vtte entry has type 4, bid 1 and is_zero_tte 0.\n", 1},
        {VT_DTTE, 0, 0, 1, "Level 3 vtte entry has type 1, bid 0 and is_zero_tte 0.\n", 0},
        {VT_STTE, 1, 1, 0, "Level 3 vtte entry in DDS has type 5, bid 1. STTE not valid in DDS.\n", 1},
        {VT_STTE, 1, 1, 1, "Level 3 vtte entry in DDS has type 5, bid 1. STTE not valid in DDS.\n", 1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        // The error counters are global, so they go back to zero for each row; otherwise a loss
        // counted in one row would appear in the next.
        atomic_set(&ercnt, 0);
        atomic_set(&excp_ercnt, 0);
        vvol_t vv{};
        strcpy(vv.v_name, "st0");
        vv.v_parent = NODSK;
        vv.v_dd_store = r.store;
        vv.v_stale_sv = r.stale;
        vtte_t root = entry(VT_DPTP);
        arg_claim_epg_t *item = malloc_ace(1);
        arg_for_clm_epg(item, &vv, &vv, &vv, &root, 1, 0, nullptr);
        // Page 0x40 is nonzero in every row, so it is the type, the bid and the store flag that
        // get the entry cleared.
        vtte_t e = entry((uint64_t{0x40} << 12) | (r.bid << 9) | r.type);
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, clm_epg_level_3(item, &e, 0x800, &item->ace_cur_wrtbk, &vv));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(0u, out.find(r.text)) << out;
        EXPECT_EQ(r.stale != 0, out.find("(stale snap)") != std::string::npos) << out;
        EXPECT_EQ(0u, raw_of(e));
        EXPECT_EQ(1, atomic_read(&item->ace_vpw->vpw_fix_cnt[3]));
        // Staleness excuses the loss in the third row, but not in the last, where a shared entry
        // in a dedup store counts as 1 even for a stale volume.
        EXPECT_EQ(r.loss, atomic_read(&excp_ercnt));
        free_ace(item);
    }
}

} // namespace
