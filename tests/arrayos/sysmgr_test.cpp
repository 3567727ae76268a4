// The system manager model's calls: the listings (filter, values, chunk size) -> the ids of every
// cursor reply, families whole; the sliced listing; a volume's regions, LDs, the notifications,
// task texts, start-up state and network interfaces; scripted answers and retries on queue-full.
#include <ctime>

#include "model_fixture.h"

namespace {

using arraytest::ModelTest;

using Chunks = std::vector<std::vector<uint32_t>>;

// Families: A (1; snapshots 2, 3), B (4), C (5; 6 to 9), the store S (10), its clients D (11,
// snapshot 12) and E (13).
class SysmgrTest : public ModelTest {
protected:
    // Ids follow creation order from 1, and the tests use them as literal numbers, so a volume
    // added or moved here shifts those after it. The asserts on 1, 5, 10 and 13 stop a test as
    // soon as the numbering slips, since v_parent=5 or v_shared_vvid=10 would then name the wrong
    // volume.
    void SetUp() override
    {
        ModelTest::SetUp();
        ASSERT_EQ(1u, vv("a", {"v_tptype=1"}));
        vv("a.s1", {"v_parent=1"});
        vv("a.s2", {"v_parent=2"});
        vv("b", {"v_tptype=1"});
        ASSERT_EQ(5u, vv("c", {"v_tptype=1"}));
        vv("c.s1", {"v_parent=5"});
        vv("c.s2", {"v_parent=6"});
        vv("c.s3", {"v_parent=7"});
        vv("c.s4", {"v_parent=8"});
        ASSERT_EQ(10u, vv("s", {"v_dd_store=1", "v_tptype=2"}));
        vv("d", {"v_tptype=2", "v_shared_vvid=10"});
        vv("d.s1", {"v_parent=11"});
        ASSERT_EQ(13u, vv("e", {"v_tptype=2", "v_shared_vvid=10"}));
    }

    // Every cursor reply of one listing; the status of the first that failed.
    int list(uint32_t op, uint32_t field, const std::string &value, uint32_t chunk, Chunks &out,
             std::string *ertxt = nullptr, int32_t filter_size = -1)
    {
        // Zero both starts a listing and, in a reply, says that nothing follows. Each round sends
        // the whole request again with the cursor of the reply before.
        uint32_t cursor = 0;
        // Thirteen volumes cannot need 100 replies, so a cursor that stops advancing fails the
        // test instead of hanging it.
        for (int guard = 0; guard < 100; ++guard) {
            // The terminating zero belongs to the filter: "12" goes out as 3 bytes. An empty value
            // sends no filter bytes at all.
            size_t fsize = value.empty() ? 0 : value.size() + 1;
            mcall_t *call = mcall_alloc(MCVV_SHOW_DIRECT, sizeof(showvv_t) + fsize);
            auto *s = reinterpret_cast<showvv_t *>(call);
            s->showvv_f_op_list[0] = op;
            s->showvv_f_field_list[0] = field;
            s->showvv_tree_chunk = 1;
            s->showvv_chunking_count = chunk;
            s->showvv_cursor_id = cursor;
            // A filter_size of zero or more replaces the real length in the header while the call
            // keeps its real size; ListingsRefused uses this to make the two disagree.
            s->showvv_filter_size = filter_size >= 0 ? static_cast<uint32_t>(filter_size) : static_cast<uint32_t>(fsize);
            std::memcpy(s->showvv_vvols, value.c_str(), fsize);
            int status = qormcall(&call);
            // The call is passed by address and may come back as another block, so the old pointer
            // into it must not be used from here on.
            s = reinterpret_cast<showvv_t *>(call);
            if (status != 0) {
                if (ertxt != nullptr)
                    *ertxt = call->mc_ertxt;
                mcall_free(call);
                return status;
            }
            // The filter keeps its place ahead of the records: for "6|4" the reply is the header,
            // 4 filter bytes and two records.
            EXPECT_EQ(sizeof(showvv_t) + fsize + s->showvv_count * sizeof(vvol_t), call->mc_size);
            std::vector<uint32_t> ids;
            for (uint32_t i = 0; i < s->showvv_count; ++i) {
                vvol_t v;
                // The filter can have any length, so a record's offset need not suit the alignment
                // of vvol_t; it is copied out rather than read in place.
                std::memcpy(&v, s->showvv_vvols + fsize + i * sizeof(vvol_t), sizeof v);
                ids.push_back(v.v_id);
            }
            out.push_back(ids);
            cursor = s->showvv_cursor_id;
            mcall_free(call);
            if (cursor == 0)
                return 0;
        }
        ADD_FAILURE() << "the cursor never ends";
        return -1;
    }
};

TEST_F(SysmgrTest, ListingsChunkedByFamily)
{
    struct Case {
        uint32_t op, field;
        std::string value;
        uint32_t chunk;
        Chunks want;
    };
    const Chunks all = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}};
    // A reply takes whole families while they fit, and one family even when it is larger than the
    // chunk. With chunk 4, A and B make 4, C's five go alone, and S, D and E make 4 again. With
    // chunk 3, B stays alone because neither neighbour leaves room for it. Both 0 and 0xFFFF give
    // one reply here. Hits come in id order, so 6|4 gives 4, 6; no hit is one empty reply with
    // status 0. MCS_VV_DDGRP 10 finds the clients of store 10 and their snapshots, not the store
    // itself.
    const std::vector<Case> cases = {
        {MCS_FILTER_DISABLED, 0, "", 0xFFFF, all},
        {MCS_FILTER_DISABLED, 0, "", 0, all},
        {MCS_FILTER_DISABLED, 0, "", 3, {{1, 2, 3}, {4}, {5, 6, 7, 8, 9}, {10, 11, 12}, {13}}},
        {MCS_FILTER_DISABLED, 0, "", 4, {{1, 2, 3, 4}, {5, 6, 7, 8, 9}, {10, 11, 12, 13}}},
        {MCS_FILTER_DISABLED, 0, "", 1, {{1, 2, 3}, {4}, {5, 6, 7, 8, 9}, {10}, {11, 12}, {13}}},
        {MCS_FILTER_EQ, MCS_VV_ID, "6|4", 0xFFFF, {{4, 6}}},
        {MCS_FILTER_EQ, MCS_VV_ID, "99", 0xFFFF, {{}}},
        {MCS_FILTER_EQ, MCS_VV_NAME, "c.s2|a|nosuch", 0xFFFF, {{1, 7}}},
        {MCS_FILTER_EQ, MCS_VV_BSID, "5", 2, {{5, 6, 7, 8, 9}}},
        {MCS_FILTER_EQ, MCS_VV_BSID, "1|5", 4, {{1, 2, 3}, {5, 6, 7, 8, 9}}},
        {MCS_FILTER_EQ, MCS_VV_DDGRP, "10", 0xFFFF, {{11, 12, 13}}},
        {MCS_FILTER_EQ, MCS_VV_DDGRP, "10", 2, {{11, 12}, {13}}},
        {MCS_FILTER_EQ, MCS_VV_DDGRP, "1", 0xFFFF, {{}}},
        {MCS_FILTER_EQ, MCS_VV_TPTYPE, "share", 0xFFFF, {{10}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.field) + " " + k.value + " chunk " + std::to_string(k.chunk));
        Chunks got;
        std::string why;
        EXPECT_EQ(0, list(k.op, k.field, k.value, k.chunk, got, &why)) << why;
        EXPECT_EQ(k.want, got);
    }
    // The system manager's own chunk size bounds a larger request.
    ctl({"set", "chunk", "2"});
    Chunks got;
    EXPECT_EQ(0, list(MCS_FILTER_DISABLED, 0, "", 0xFFFF, got));
    // S and D part here although the request allows 0xFFFF: 1 + 2 volumes would pass the bound of
    // 2.
    EXPECT_EQ((Chunks{{1, 2, 3}, {4}, {5, 6, 7, 8, 9}, {10}, {11, 12}, {13}}), got);
    auto lines = journal("MCVV_SHOW_DIRECT");
    ASSERT_FALSE(lines.empty());
    // The cursor is the last id of the reply before: the fifth reply ends at 12, so the sixth
    // request continues after 12, gets E alone and ends with next=0.
    EXPECT_NE(std::string::npos, lines.back().find("op=0 field=0 filter=\"\" cursor=12 count=1 next=0 status=0"))
        << lines.back();
}

TEST_F(SysmgrTest, ListingsRefused)
{
    struct Case {
        uint32_t op, field;
        std::string value;
        int32_t filter_size;
        const char *ertxt;
    };
    // The size cases set the header against the real bytes. "12" takes 3 with its zero: a stated 2
    // cuts the zero off, and a stated 9 runs past the call, whose 2833 bytes are the 2830 of
    // showvv_t plus 3. MCS_FILTER_EQ with no filter bytes is refused too, while
    // MCS_FILTER_DISABLED needs none.
    const std::vector<Case> cases = {
        {MCS_FILTER_EQ, MCS_VV_ID, "x", -1, "filter value \"x\" is not a volume id"},
        {MCS_FILTER_EQ, MCS_VV_ID, "1||", -1, "filter value \"\" is not a volume id"}, // one bar may end it
        {MCS_FILTER_GT, MCS_VV_ID, "1", -1, "filter operation 3 is not served"},
        {MCS_FILTER_EQ, MCS_VV_ROCH, "1", -1, "filter field 9 is not served"},
        {MCS_FILTER_EQ, MCS_VV_TPTYPE, "thin", -1, "MCS_VV_TPTYPE value \"thin\" is not served"},
        {MCS_FILTER_EQ, MCS_VV_ID, "12", 2, "the filter text is not 2 bytes with its terminating zero"},
        {MCS_FILTER_EQ, MCS_VV_ID, "12", 9, "a filter of 9 bytes in a call of 2833"},
        {MCS_FILTER_EQ, MCS_VV_ID, "", 0, "a filter of 0 bytes"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.ertxt);
        Chunks got;
        std::string why;
        EXPECT_EQ(TE_INVAL, list(k.op, k.field, k.value, 0xFFFF, got, &why, k.filter_size));
        EXPECT_NE(std::string::npos, why.find(k.ertxt)) << why;
    }
    // One byte short of the fixed part is enough for a refusal. The call keeps the size it was
    // sent with, carries the text, and is still the caller's to free.
    mcall_t *call = mcall_alloc(MCVV_SHOW_DIRECT, sizeof(showvv_t) - 1);
    EXPECT_EQ(TE_INVAL, qormcall(&call));
    EXPECT_STREQ("a call of 2829 bytes, MCVV_SHOW_DIRECT takes 2830", call->mc_ertxt);
    EXPECT_EQ(sizeof(showvv_t) - 1, call->mc_size);
    mcall_free(call);
}

TEST_F(SysmgrTest, SlicedListing)
{
    struct Case {
        uint32_t field;
        std::string value;
        uint32_t slice;
        std::vector<uint32_t> want;
    };
    // A slice returns one 4-byte field per volume, in id order and with duplicates kept:
    // MCS_VV_BSID over the clients of store 10 gives 11 for D, 11 again for its snapshot 12, and
    // 13 for E.
    const std::vector<Case> cases = {
        {MCS_VV_DDGRP, "10", MCS_VV_BSID, {11, 11, 13}},
        {MCS_VV_DDGRP, "10", MCS_VV_ID, {11, 12, 13}},
        {MCS_VV_TPTYPE, "share", MCS_VV_ID, {10}},
        {MCS_VV_BSID, "1", MCS_VV_STARTED, {1, 1, 1}},
        {0, "", MCS_VV_ID, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
    };
    ctl({"vv", "change", "2", "v_started=0"});
    for (const Case &k : cases) {
        SCOPED_TRACE(k.value);
        size_t fsize = k.value.empty() ? 0 : k.value.size() + 1;
        mcall_t *call = mcall_alloc(MCVV_SHOW_SLICED_DIRECT, sizeof(showvv_sliced_t) + fsize);
        auto *s = reinterpret_cast<showvv_sliced_t *>(call);
        s->showvv_sliced_f_op_list[0] = k.value.empty() ? MCS_FILTER_DISABLED : MCS_FILTER_EQ;
        s->showvv_sliced_f_field_list[0] = k.field;
        s->showvv_sliced_s_field_list[0] = k.slice;
        s->showvv_sliced_filter_size = static_cast<uint32_t>(fsize);
        s->showvv_sliced_chunking_count = 2; // one reply whatever the chunk
        std::memcpy(s->showvv_sliced_data, k.value.c_str(), fsize);
        ASSERT_EQ(0, qormcall(&call)) << call->mc_ertxt;
        s = reinterpret_cast<showvv_sliced_t *>(call);
        // This check is fatal because the copy below takes as many values as the test expects, not
        // as many as the reply holds.
        ASSERT_EQ(k.want.size(), s->showvv_sliced_count);
        EXPECT_EQ(4u, s->showvv_sliced_record_size);
        EXPECT_EQ(0u, s->showvv_sliced_cursor_id);
        std::vector<uint32_t> got(k.want.size());
        std::memcpy(got.data(), s->showvv_sliced_data + fsize, 4 * got.size());
        std::vector<uint32_t> want = k.want;
        // For this slice the table row supplies just the count of three. Volume 2 was stopped
        // before the loop, so the middle value is 0.
        if (k.slice == MCS_VV_STARTED)
            want = {1, 0, 1};
        EXPECT_EQ(want, got);
        mcall_free(call);
    }
    mcall_t *call = mcall_alloc(MCVV_SHOW_SLICED_DIRECT, sizeof(showvv_sliced_t));
    reinterpret_cast<showvv_sliced_t *>(call)->showvv_sliced_s_field_list[0] = MCS_VV_NAME;
    EXPECT_EQ(TE_INVAL, qormcall(&call));
    EXPECT_STREQ("slicing field 3 is not served", call->mc_ertxt);
    mcall_free(call);
}

TEST_F(SysmgrTest, RegionsAndLds)
{
    // The lookup goes by name: c.s1 is volume 6, and its v_base is 5, the base of family C. No
    // regions come back, so the reply is no longer than its fixed part.
    mcall_t *call = mcall_alloc(MCVV_SHOWMP, sizeof(showvvmp_t));
    auto *mp = reinterpret_cast<showvvmp_t *>(call);
    std::strcpy(mp->showvvmp_name, "c.s1");
    ASSERT_EQ(0, qorcall_rty_mgmtipc_qfull(&call, 0, 0)) << call->mc_ertxt;
    mp = reinterpret_cast<showvvmp_t *>(call);
    EXPECT_EQ(6u, mp->showvvmp_vvol.v_id);
    EXPECT_EQ(5u, mp->showvvmp_vvol.v_base);
    EXPECT_EQ(0u, mp->showvvmp_count);
    EXPECT_EQ(sizeof(showvvmp_t), call->mc_size);
    std::strcpy(mp->showvvmp_name, "nosuch");
    EXPECT_EQ(TE_NOENT, qorcall_rty_mgmtipc_qfull(&call, 0, 0));
    EXPECT_STREQ("VV nosuch not found", call->mc_ertxt);
    mcall_free(call);

    for (uint32_t op : {MCLD_SHOW_ID, MCLD_SHOW_ID_DIRECT}) {
        call = mcall_alloc(op, sizeof(showld_id_t));
        reinterpret_cast<showld_id_t *>(call)->showld_id = 7;
        ASSERT_EQ(0, qormcall(&call));
        EXPECT_EQ(0u, reinterpret_cast<showld_id_t *>(call)->showld_count);
        EXPECT_EQ(sizeof(showld_id_t), call->mc_size);
        mcall_free(call);
    }
}

mcall_t *notify_call(uint32_t op, const char *name)
{
    // The caller owns the result and may fill in more fields before sending it. Fields not set
    // here go out as zero or empty, as the first journal line checked in Notifications shows.
    mcall_t *call = mcall_alloc(MCVV_MAPAUDIT_NOTIFY, sizeof(mcall_ck_notify_t));
    auto *n = reinterpret_cast<mcall_ck_notify_t *>(call);
    n->mapauditop = op;
    std::strcpy(n->name, name);
    return call;
}

TEST_F(SysmgrTest, Notifications)
{
    mcall_t *call = notify_call(REQUEST_CK_START, "a");
    reinterpret_cast<mcall_ck_notify_t *>(call)->fixing = 1;
    ASSERT_EQ(0, qormcall(&call));
    EXPECT_EQ(1, reinterpret_cast<mcall_ck_notify_t *>(call)->is_valid);
    mcall_free(call);

    // A store's own statistics close a collection; a client's do not.
    int64_t before = static_cast<int64_t>(std::time(nullptr));
    // The store reports twice with its client in between, so v_gc_runs must reach 2 on volume 10
    // and stay 0 on volume 11.
    for (const char *name : {"s", "d", "s"}) {
        call = notify_call(RETURN_DEDUP_STATS, name);
        reinterpret_cast<mcall_ck_notify_t *>(call)->dd_stats.dss_blks_freed = 64;
        ASSERT_EQ(0, qormcall(&call));
        mcall_free(call);
    }
    EXPECT_EQ(2u, model().vv(10)->v_gc_runs);
    // The clock counts whole seconds, so the stamp may equal the time taken before the loop.
    EXPECT_GE(model().vv(10)->v_last_ddscant, before);
    EXPECT_EQ(0u, model().vv(11)->v_gc_runs);
    for (uint32_t bad : {0u, 12u}) {
        call = notify_call(bad, "a");
        EXPECT_EQ(TE_INVAL, qormcall(&call));
        EXPECT_EQ("mapauditop " + std::to_string(bad) + " is not 1 to 11", std::string(call->mc_ertxt));
        mcall_free(call);
    }
    auto lines = journal("MCVV_MAPAUDIT_NOTIFY");
    // Refused notifications are journaled as well: one start, three statistics and two refusals
    // make 6. Index 3 is therefore the store's second report, the one with gc_runs=2.
    ASSERT_EQ(6u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("REQUEST_CK_START name=\"a\" sname=\"\" nid=0 starting=0 fixing=1"))
        << lines[0];
    EXPECT_NE(std::string::npos, lines[3].find("RETURN_DEDUP_STATS name=\"s\"")) << lines[3];
    EXPECT_NE(std::string::npos, lines[3].find("freed=64 gc_runs=2 status=0")) << lines[3];

    call = mcall_alloc(MC_STARTTASK_APPEND, sizeof(task_appendstatus_t));
    auto *t = reinterpret_cast<task_appendstatus_t *>(call);
    t->tsk_append_taskid = 42;
    std::strcpy(t->tsk_append_text, "say \"done\"");
    ASSERT_EQ(0, qormcall(&call));
    mcall_free(call);
    lines = journal("MC_STARTTASK_APPEND");
    ASSERT_EQ(1u, lines.size());
    // The journal puts a backslash before a quote inside the text, which keeps it apart from the
    // quotes that enclose the text.
    EXPECT_NE(std::string::npos, lines[0].find("taskid=42 update=0 text=\"say \\\"done\\\"\" status=0")) << lines[0];
}

TEST_F(SysmgrTest, StartupAndNetwork)
{
    auto startup = [](uint32_t &mode, uint32_t &pfail, uint32_t &err) {
        mcall_t *call = mcall_alloc(MC_STARTUP, sizeof(mc_startup_t));
        int status = qormcall(&call);
        auto *s = reinterpret_cast<mc_startup_t *>(call);
        mode = s->startup_mode;
        pfail = s->pfail_on;
        err = s->err;
        mcall_free(call);
        return status;
    };
    uint32_t mode, pfail, err;
    ASSERT_EQ(0, startup(mode, pfail, err));
    EXPECT_EQ(static_cast<uint32_t>(MC_STARTUP_MODE_UP), mode);
    EXPECT_EQ(0u, pfail);
    ctl({"set", "startup", "mode=3", "pfail=1", "err=5"});
    ASSERT_EQ(0, startup(mode, pfail, err));
    EXPECT_EQ(3u, mode);
    EXPECT_EQ(1u, pfail);
    EXPECT_EQ(5u, err);

    auto net = [](uint32_t &count, int &node) {
        mcall_t *call = mcall_alloc(MCNET_STATUS, sizeof(mcnet_status_t));
        int status = qormcall(&call);
        auto *n = reinterpret_cast<mcnet_status_t *>(call);
        count = n->nms_if_count;
        // With no interface the reply ends before nms_if[0], so the element is read just when the
        // count allows it, and -1 stands for no node.
        node = count > 0 ? n->nms_if[0].active_if : -1;
        EXPECT_EQ(sizeof(mcnet_status_t) + count * sizeof(mcnet_if_t), call->mc_size);
        mcall_free(call);
        return status;
    };
    uint32_t count;
    int node;
    ctl({"set", "netnode", "2"});
    ASSERT_EQ(0, net(count, node));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(2, node);
    ctl({"set", "netnode", "none"});
    ASSERT_EQ(0, net(count, node));
    EXPECT_EQ(0u, count);

    // An unknown opcode has a status of its own, TE_NOCMD, where a malformed call of a known one
    // gets TE_INVAL.
    mcall_t *call = mcall_alloc(9999, sizeof(mcall_t));
    EXPECT_EQ(TE_NOCMD, qormcall(&call));
    EXPECT_STREQ("no management call with opcode 9999", call->mc_ertxt);
    mcall_free(call);
}

// Scripted answers: queue-full twice, then the real answer; qorcall_rty_mgmtipc_qfull sends again.
TEST_F(SysmgrTest, ScriptedQueueFull)
{
    ctl({"script", "MCVV_SHOWMP", "times=2", "qfull"});
    mcall_t *call = mcall_alloc(MCVV_SHOWMP, sizeof(showvvmp_t));
    std::strcpy(reinterpret_cast<showvvmp_t *>(call)->showvvmp_name, "b");
    // One retry is allowed, so the first use sends twice and meets both queue-full answers; the
    // second sends once and gets the real one. That makes 3 journal lines, 2 of them scripted.
    EXPECT_EQ(TE_QFULL, qorcall_rty_mgmtipc_qfull(&call, 1, 0));
    EXPECT_EQ(0, qorcall_rty_mgmtipc_qfull(&call, 1, 0)) << call->mc_ertxt;
    EXPECT_EQ(4u, reinterpret_cast<showvvmp_t *>(call)->showvvmp_vvol.v_id);
    EXPECT_EQ(3u, journal("MCVV_SHOWMP").size());
    EXPECT_EQ(2u, journal("scripted").size());

    // An action on the second call of a volume, then a status with a text for a node.
    ctl({"script", "clear"});
    // The count for nth starts when the rule is added, as volume 4 was already asked for above.
    // The action runs before the answer is built: the second reply itself carries v_state 2.
    ctl({"script", "MCVV_SHOWMP", "vv=4", "nth=2", "do", "vv", "change", "4", "v_state=2"});
    // This rule does not match until the node is set to 3 below. The number after "answer" is the
    // status, with 5 coming back as TE_IOERR, and the words after it are joined by spaces into the
    // text.
    ctl({"script", "MCVV_SHOWMP", "node=3", "times=always", "answer", "5", "node", "3", "is", "unwell"});
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(0, qormcall(&call));
    EXPECT_EQ(2, reinterpret_cast<showvvmp_t *>(call)->showvvmp_vvol.v_state);
    arrayos_sim_set_node(3);
    EXPECT_EQ(TE_IOERR, qormcall(&call));
    EXPECT_STREQ("node 3 is unwell", call->mc_ertxt);
    mcall_free(call);
    std::string out;
    // Bad scripts are refused when they are given, not when a call meets them: nth counts from 1,
    // and "sing" is no known action.
    EXPECT_TRUE(ctl_refused({"script", "MCVV_SHOWMP", "nth=0", "qfull"}, out));
    EXPECT_TRUE(ctl_refused({"script", "MCVV_SHOWMP", "sing"}, out));
}

// An attach the system manager refuses: qoropen_sys_retry gives up after its tries.
TEST_F(SysmgrTest, AttachRefused)
{
    ctl({"script", "attach", "times=2", "refuse", "not", "now"});
    // The two tries use up both scripted refusals, so the single try further down gets through.
    // The journal holds a line for each try, 3 in all.
    EXPECT_EQ(-1, qoropen_sys_retry(2, 0, 1));
    EXPECT_EQ(0, check_user_domain(0, 8));
    EXPECT_EQ(0, qoropen_sys_retry(1, 0, 1));
    EXPECT_EQ(1, check_user_domain(0, 8));
    auto lines = journal("attach");
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("scripted status=5")) << lines[0];
    EXPECT_NE(std::string::npos, lines[2].find("status=0")) << lines[2];
}

} // namespace
