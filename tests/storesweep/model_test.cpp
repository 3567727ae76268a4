// The store lookup, the listings and the cluster test in process, against the kernel and system
// manager model serving this test's array root.
#include <cstring>

#include "model_fixture.h"
#include "storesweep.h"

namespace {

// The store dds0 (1) with c0 (2), its read-only snapshot c0.s1 (3) and c1 (4); the thin volume
// other (5); a second store dds1 (6) without clients.
class SweepModel : public arraytest::ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        ASSERT_EQ(1u, vv("dds0", {"v_dd_store=1", "v_tptype=2", "v_virtsize=0x5000000"}));
        vv("c0", {"v_tptype=2", "v_shared_vvid=1"});
        vv("c0.s1", {"v_parent=2", "kind=ro"});
        vv("c1", {"v_tptype=2", "v_shared_vvid=1"});
        vv("other", {"v_tptype=1"});
        ASSERT_EQ(6u, vv("dds1", {"v_dd_store=1", "v_tptype=2", "v_virtsize=0x5000000"}));
        forget_error();
    }
    void TearDown() override
    {
        free_dds_info();
        forget_error();
        ModelTest::TearDown();
    }
    static void forget_error()
    {
        error_function = nullptr;
        error_string[0] = '\0';
        exit_code = 0;
    }
    std::vector<uint32_t> list_ids() const
    {
        std::vector<uint32_t> ids;
        for (int i = 0; i < cur_dds->dvi_all_vvcnt; i++)
            ids.push_back(cur_dds->dvi_all_vvs[i].v_id);
        return ids;
    }
};

TEST_F(SweepModel, LookupKeepsTheGroup)
{
    init_cur_dds("dds0", NODSK, DVI_NAME_KNOWN, 0);
    ASSERT_EQ(0, get_vv_info(1));
    EXPECT_EQ(1u, cur_dds->dvi_dds_vvid);
    EXPECT_EQ(DVI_NAME_KNOWN | DVI_ID_KNOWN, cur_dds->dvi_flags);
    EXPECT_EQ(0, cur_dds->dvi_all_vvcnt); // checking keeps no list
    ASSERT_EQ(0, get_vv_info(0));
    EXPECT_EQ((std::vector<uint32_t>{2, 3, 4}), list_ids());
    EXPECT_EQ(3, cur_dds->dvi_all_vv_arrsz);
    EXPECT_EQ(0x5000000u, cur_dds->dvi_dds_vv->v_virtsize);
    vvol_t *s1 = find_vv(3, cur_dds->dvi_vid_hash);
    ASSERT_NE(nullptr, s1);
    EXPECT_STREQ("c0.s1", s1->v_name);
    EXPECT_EQ(1, get_vvind(s1));
    EXPECT_EQ(nullptr, find_vv(5, cur_dds->dvi_vid_hash));
    for (int i = 0; i < 3; i++) {
        per_vv_stats_t *st = vv_stats(&cur_dds->dvi_all_vvs[i]);
        ASSERT_NE(nullptr, st);
        EXPECT_EQ(0u, st->pvs_dttes + st->pvs_sttes + st->pvs_zttes + st->pvs_dcows + st->pvs_unique_crcs);
        EXPECT_EQ(0u, cur_dds->dvi_all_vvs[i].v_visited);
    }
    EXPECT_FALSE(error_recorded());

    // By id: the name comes from the record.
    free_dds_info();
    init_cur_dds(nullptr, 1, DVI_ID_KNOWN, 0);
    ASSERT_EQ(0, get_vv_info(1));
    EXPECT_STREQ("dds0", cur_dds->dvi_dds_name);
}

// One record a reply (a family stays whole, so c0 comes with its snapshot): the records
// accumulate in the system manager's order and the array grows to the exact count.
TEST_F(SweepModel, OneRecordReplies)
{
    ctl({"set", "chunk", "1"});
    init_cur_dds("dds0", NODSK, DVI_NAME_KNOWN, 0);
    uint64_t from = journal_next();
    ASSERT_EQ(0, get_vv_info(0));
    EXPECT_EQ((std::vector<uint32_t>{2, 3, 4}), list_ids());
    EXPECT_EQ(3, cur_dds->dvi_all_vv_arrsz);
    // The store's record, then the group's two families in two replies.
    EXPECT_EQ(3u, journal("MCVV_SHOW_DIRECT", from).size());

    vvol_t *vvs = nullptr;
    int cap = 0, cnt = 0;
    uint32_t cursor = 0;
    std::vector<int> caps;
    do {
        ASSERT_EQ(0, send_show_mcall(&cursor, MCS_FILTER_EQ, MCS_VV_ID, "4|2|3|6", &vvs, &cap, &cnt));
        caps.push_back(cap);
    } while (cursor != 0);
    EXPECT_EQ((std::vector<int>{2, 3, 4}), caps);
    ASSERT_EQ(4, cnt);
    const uint32_t order[] = {2, 3, 4, 6}; // the system manager's order, not the filter's
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(order[i], vvs[i].v_id) << i;
    qor_free(vvs);
}

TEST_F(SweepModel, Stores)
{
    vvol_t *vvs = nullptr;
    int cnt = 0, cap = 0;
    ASSERT_EQ(0, get_dds_vvs(&vvs, &cnt, &cap));
    ASSERT_EQ(2, cnt);
    EXPECT_EQ(1u, vvs[0].v_id);
    EXPECT_EQ(6u, vvs[1].v_id);
    qor_free(vvs);
    // A store without clients: no volumes to check.
    init_cur_dds("dds1", NODSK, DVI_NAME_KNOWN, 0);
    EXPECT_EQ(1, get_vv_info(1));
    EXPECT_EQ(SS_EXIT_NOVOLS, exit_code);
    EXPECT_STREQ("No volumes to check.\n", error_string);
    // Neither name nor id.
    free_dds_info();
    init_cur_dds(nullptr, NODSK, 0, 0);
    EXPECT_EQ(4, get_vv_info(1));
    EXPECT_EQ(4, exit_code);
}

// The first failure's text is kept; a later one only sets the exit status.
TEST_F(SweepModel, FirstErrorWins)
{
    ctl({"script", "MCVV_SHOW_SLICED_DIRECT", "answer", "5", "sysmgr busy"});
    ctl({"script", "MCVV_SHOW_DIRECT", "nth=1", "answer", "22", "bad filter"});
    init_cur_dds("dds0", NODSK, DVI_NAME_KNOWN, 0);
    EXPECT_EQ(5, get_vv_info(1));
    EXPECT_EQ(SS_EXIT_SYSMGR, exit_code);
    EXPECT_STREQ("send_show_mcall_sliced", error_function);
    EXPECT_STREQ("Sysmgr MCVV_SHOW_SLICED_DIRECT failed with: sysmgr busy\n", error_string);
    exit_code = 0;
    EXPECT_EQ(22, get_vv_info(1));
    EXPECT_EQ(SS_EXIT_SYSMGR, exit_code);
    EXPECT_STREQ("Sysmgr MCVV_SHOW_SLICED_DIRECT failed with: sysmgr busy\n", error_string);
    // An unknown name after them: the listing's 7 in exit_code, the text still the first.
    free_dds_info();
    init_cur_dds("nosuch", NODSK, DVI_NAME_KNOWN, 0);
    EXPECT_EQ(1, get_vv_info(1));
    EXPECT_EQ(SS_EXIT_NOVOLS, exit_code);
    EXPECT_STREQ("send_show_mcall_sliced", error_function);
}

// The cluster test against the run's snapshot: a changed online mask, and a changed incarnation
// of a node that was online, are changes; an incarnation of a node that was offline is not.
TEST_F(SweepModel, ClusterUnchanged)
{
    struct Case {
        const char *online;                 // at the snapshot
        std::vector<std::string> change;     // arrayctl words after it
        int unchanged;
    } cases[] = {
        {"0xf", {}, 1},
        {"0xf", {"set", "online", "0x7"}, 0},
        {"0x7", {"set", "online", "0xf"}, 0},
        {"0xf", {"set", "incn", "2"}, 0},
        {"0x7", {"set", "incn", "3"}, 1},
        {"0x7", {"set", "master", "1"}, 1},
    };
    for (const Case &c : cases) {
        ctl({"set", "online", c.online});
        ctl({"set", "master", "0"});
        ASSERT_EQ(0, init_cluster_state());
        EXPECT_EQ(0, my_node);
        if (!c.change.empty())
            ctl(c.change);
        EXPECT_EQ(c.unchanged, is_cluster_unchanged()) << c.online << " " << (c.change.empty() ? "" : c.change[1]);
    }
}

} // namespace
