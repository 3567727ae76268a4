// Defragmentation in process: the choice of candidate L2 bitmaps with its dumps and profiles, and
// a claim of a candidate's page against a node's limit.
#include <gtest/gtest.h>

#include <sched.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "family_fixture.h"
#include "mapaudit_claim.h"
#include "mapaudit_defrag.h"

using namespace mapaudit_test;

namespace {

class Defrag : public FamilyImage {
protected:
    void TearDown() override
    {
        defrag_reset_run();
        FamilyImage::TearDown();
    }
    // SD records with these free counts, in this order, of 8192 pages each (sequence = index).
    void records(const std::vector<uint16_t> &free, const std::vector<bool> &holey = {})
    {
        release_metadata();
        l2har5[0] = static_cast<admpage_t *>(qor_alloc(sizeof(admpage_t) * (free.size() + 1)));
        memset(l2har5[0], 0, sizeof(admpage_t) * (free.size() + 1));
        for (size_t i = 0; i < free.size(); i++) {
            admpage_t &r = l2har5[0][i];
            r.ap_mbmtoc.bmtoc_seq = static_cast<uint32_t>(i);
            r.ap_mbmtoc.bmtoc_off = i * 8192 * 32;
            r.ap_mbmtoc.bmtoc_ntotal = r.ap_mbmtoc.bmtoc_nfree = 8192;
            qor_mutex_init(&r.ap_mtx);
            r.ap_free_cnt = free[i];
            r.ap_use_cnt = static_cast<uint16_t>(8192 - free[i]);
            r.ap_holey = i < holey.size() && holey[i];
        }
        l2har5[0][free.size()].ap_mbmtoc.bmtoc_off = ADM_END_OFF;
        l2har5cnt[0] = static_cast<uint32_t>(free.size());
    }
    std::vector<uint16_t> candidates() const
    {
        std::vector<uint16_t> out;
        for (uint32_t i = 0; i < l2har5cnt[0]; i++)
            if (l2har5[0][i].ap_defrag)
                out.push_back(l2har5[0][i].ap_free_cnt);
        std::sort(out.rbegin(), out.rend());
        return out;
    }
    admpage_t *with_free(uint16_t free)
    {
        for (uint32_t i = 0; i < l2har5cnt[0]; i++)
            if (l2har5[0][i].ap_free_cnt == free)
                return &l2har5[0][i];
        return nullptr;
    }
};

// The example: 8000, 6000 and 3000 free of 8192 are chosen (the third 36 % free), the first with
// 1000 (12 %) ends the choice.
const std::vector<uint16_t> kExample = {1000, 3000, 1000, 8000, 1000, 1000, 6000, 1000, 1000, 1000};

TEST_F(Defrag, ChoiceOfTheExampleAndItsProfiles)
{
    records(kExample);
    generate_defrag_pgs(AR_TYPE_SD);
    EXPECT_EQ((std::vector<uint16_t>{8000, 6000, 3000}), candidates());
    EXPECT_EQ(24000u, total_free_pgs[SD_ID]);
    EXPECT_EQ(7576u, chosen_defrag_pgs[SD_ID]);
    EXPECT_EQ(0u, total_free_pgs[SNP_SD_ID]);

    // The claim pass moved all of the first, 1000 pages of the second and none of the third.
    with_free(8000)->ap_defraged = 192;
    with_free(6000)->ap_defraged = 1000;
    loglevel = 1;
    vvol_t vv;
    memset(&vv, 0, sizeof vv);
    strcpy(vv.v_name, "f0");
    testing::internal::CaptureStdout();
    dump_defrag_l2bmaps(&vv, AR_TYPE_SD);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("\nDump SD L2 pages marked defragable:\n"
              "        seq  free  used  defrag\n"
              "   0:     3  8000     0     192  FULL_DEFRAG\n"
              "   1:     6  6000  1192    1000  \n"
              "   2:     1  3000  5192       0  \n"
              "\nDump SD L2 pages free profile:\n"
              "   free %  bef_dfg  aft_dfg\n"
              "   90-99:        1        0\n"
              "   80-89:        0        1\n"
              "   70-79:        1        0\n"
              "   60-69:        0        0\n"
              "   50-59:        0        0\n"
              "   40-49:        0        0\n"
              "   30-39:        1        1\n"
              "   20-29:        0        0\n"
              "   10-19:        0        0\n"
              "   00-09:        0        0\n"
              "\nDefrag SD l2bmap stats:\n"
              "total 10, cand_defrag 3, part_defrag 1, full_defrag 1, dfg_free_pct 90.\n\n",
              out);
    EXPECT_EQ(nullptr, l2har5_sorted[0]); // released with the dump

    cum_defrag_ioctl_pgs[SD_ID] = 1192;
    update_df_stats();
    const defrag_stats_t &d = mapaudit_defrag_stats;
    EXPECT_EQ(375u, d.dfs_tot_free_mb[SD_ID]);
    EXPECT_EQ(118u, d.dfs_chosen_dfg_mb[SD_ID]);
    EXPECT_EQ(18u, d.dfs_dfg_ioctl_mb[SD_ID]);
    EXPECT_EQ(3u, d.dfs_l2_dfg_cand[SD_ID]);
    EXPECT_EQ(1u, d.dfs_l2_part_dfg[SD_ID]);
    EXPECT_EQ(1u, d.dfs_l2_full_dfg[SD_ID]);
    EXPECT_EQ(90u, d.dfs_l2_free_pct[SD_ID]);
    EXPECT_EQ(0u, d.dfs_l2_dfg_cand[SA_ID]);
}

TEST_F(Defrag, EqualCountsInAnyOrderChooseAsMany)
{
    std::mt19937 rng(7);
    std::vector<uint16_t> order = kExample;
    order.insert(order.end(), {6000, 3000, 3000});
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        std::shuffle(order.begin(), order.end(), rng);
        defrag_reset_run();
        records(order);
        generate_defrag_pgs(AR_TYPE_SD);
        // Below 60 % of the 36000 free pages until the first bitmap of 1000 free ends the choice.
        EXPECT_EQ((std::vector<uint16_t>{8000, 6000, 6000, 3000, 3000, 3000}), candidates());
        EXPECT_EQ(192u + 2 * 2192 + 3 * 5192, chosen_defrag_pgs[SD_ID]);
        EXPECT_EQ(36000u, total_free_pgs[SD_ID]);
    }
}

TEST_F(Defrag, UnusedAndReclaimedBitmapsAreNeverChosen)
{
    // An unused bitmap sorts first and a reclaimed one counts as no free page: neither is chosen,
    // nor do they end the choice.
    records({8192, 5000, 8000, 4000}, {false, false, true, false});
    generate_defrag_pgs(AR_TYPE_SD);
    EXPECT_EQ((std::vector<uint16_t>{5000, 4000}), candidates());
    EXPECT_EQ(0, l2har5[0][2].ap_free_cnt);
    EXPECT_EQ(8192u + 5000 + 4000, total_free_pgs[SD_ID]);
    EXPECT_FALSE(l2har5[0][0].ap_defrag);
    EXPECT_FALSE(l2har5[0][2].ap_defrag);

    // A bitmap below the free percentage ends the choice even with others above it later.
    defrag_reset_run();
    dfg_var_defrag_l2bmap_free_pct = 50;
    records({3000, 4000, 8000});
    generate_defrag_pgs(AR_TYPE_SD);
    EXPECT_EQ((std::vector<uint16_t>{8000}), candidates());
}

TEST_F(Defrag, ClaimOfACandidatePageCountsOnlyWhenMarked)
{
    records({6000, 1000});
    l2har5[0][0].ap_defrag = 1;
    vvs = static_cast<vvol_t *>(qor_alloc(sizeof(vvol_t)));
    memset(vvs, 0, sizeof(vvol_t));
    vvcnt = 1;
    vvs[0].v_id = 100;
    vvs[0].v_parent = NODSK;
    init_mvid_lookup(vvs, 1);
    // Offsets 0 to 0x3ffff of each 0x80000 belong to node 0, the rest to node 1.
    data_owner_cycles.vr_op_sz = 0x80000;
    data_owner_cycles.vr_sregion[1] = {0x40000, 1};
    data_owner_cycles.vr_sregion_num = 2;
    l2defrag = 1;
    total_defrag_ioctl_pgs[SD_ID][0].pages = MA_PAGES_PER_GB; // node 0 has its 1 GiB
    EXPECT_EQ(CLAIM_OK, claim_page(0, 0x80000, AR_TYPE_SD, 0, nullptr, 100));
    EXPECT_EQ(0, l2har5[0][0].ap_defraged);
    EXPECT_EQ(CLAIM_OK, claim_page(32, 0x40000, AR_TYPE_SD, 0, nullptr, 100));
    EXPECT_EQ(1, l2har5[0][0].ap_defraged);
    // A second claim of the page marks it again; a bitmap that is no candidate marks nothing.
    EXPECT_EQ(CLAIM_TAKEN, claim_page(32, 0x40000, AR_TYPE_SD, 0, nullptr, 100));
    EXPECT_EQ(2, l2har5[0][0].ap_defraged);
    EXPECT_EQ(CLAIM_OK, claim_page(8192 * 32, 0x40000, AR_TYPE_SD, 0, nullptr, 100));
    EXPECT_EQ(0, l2har5[0][1].ap_defraged);
    EXPECT_EQ(MA_PAGES_PER_GB, total_defrag_ioctl_pgs[SD_ID][0].pages);
    ASSERT_NE(nullptr, mvid2vvr[100][1]);
    EXPECT_EQ(nullptr, mvid2vvr[100][0]);
    // The page marked twice is two regions of node 1's request.
    EXPECT_EQ(2, mvid2vvr[100][1]->vr_sregion_num);
    // Node 1's allowance was taken 256 pages at a time; the flush gives back what was not marked
    // (and, with no kernel to hear it, counts the request failed).
    EXPECT_EQ(uint64_t{MA_DEFRAG_TAKE}, total_defrag_ioctl_pgs[SD_ID][1].pages);
    testing::internal::CaptureStdout();
    flush_defrag_ioctls(&vvs[0]);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(2u, total_defrag_ioctl_pgs[SD_ID][1].pages);
    EXPECT_EQ(1, atomic_read(&failed_defrag_ioctl[SD_ID]));
    EXPECT_EQ(nullptr, mvid2vvr[100][1]);
}

TEST(DefragProcess, RunsAtNiceFifteenOnOneCpu)
{
    ChildResult r = run_in_child([] {
        l2defrag = 1;
        mapaudit_priority();
        mapaudit_cpu_affinity();
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof set, &set);
        printf("nice %d, cpus %d, cpu 1 %d\n", getpriority(PRIO_PROCESS, 0), CPU_COUNT(&set), CPU_ISSET(1, &set) ? 1 : 0);
    });
    const bool several = sysconf(_SC_NPROCESSORS_CONF) > 1;
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ(std::string("nice 15, cpus 1, cpu 1 ") + (several ? "1" : "0") + "\n", r.out);
}

} // namespace
