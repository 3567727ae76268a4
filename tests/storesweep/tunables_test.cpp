// The management-call handlers in process: the tunables behind GET, SET, LIST and RESET, the
// injection calls and actions; and the small helpers the other parts share (the readable size,
// the id filter).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "storesweep.h"
#include "storesweep_mcall.h"

namespace {

// Each test builds a call buffer, passes its address to a handler and checks the status returned,
// the reply found through the same pointer and, in places, the globals behind it. The tunables and
// the injection table belong to the process, so the suite sets them up once before its first test.
// After each test TearDown sends a RESET, so that values stored through set do not reach the next
// one. That RESET is for the tunables; the injection test takes out the entry it adds. The Helpers
// tests need none of this setup and call plain functions.
class Tunables : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ::setenv("QOR_INTERVALS", "1000", 1);
        storesweep_init_inj();
        storesweep_init_dvars();
    }
    void TearDown() override
    {
        mcall_t *call = mcall_alloc(MC_DVA0_RESET, sizeof(mcall_t));
        EXPECT_EQ(0, mcall_dvar_reset(&call));
        mcall_free(call);
    }

    // SET then the status; the reason in *why.
    int set(const char *name, int32_t value, std::string *why = nullptr)
    {
        // The call is allocated at the size of mvar_t, not of the bare header, because the name
        // and value are written behind the header and the handler refuses a shorter call.
        mcall_t *call = mcall_alloc(MC_DVA0_SET, sizeof(mvar_t));
        auto *m = reinterpret_cast<mvar_t *>(call);
        qor_strncpy(m->mvar_var.mkv_name, name, sizeof m->mvar_var.mkv_name);
        m->mvar_var.mkv_data = value;
        int status = mcall_dvar_set(&call);
        if (why != nullptr)
            *why = call->mc_ertxt;
        // The reason had to be copied into *why first, since mc_ertxt lies inside the call being
        // freed.
        mcall_free(call);
        return status;
    }
    int32_t get(const char *name)
    {
        mcall_t *call = mcall_alloc(MC_DVA0_GET, sizeof(mvar_t));
        auto *m = reinterpret_cast<mvar_t *>(call);
        qor_strncpy(m->mvar_var.mkv_name, name, sizeof m->mvar_var.mkv_name);
        EXPECT_EQ(0, mcall_dvar_get(&call)) << name;
        // The handler was given the address of call and could put another block there, so the
        // reply is reached through call again and not through m.
        int32_t v = reinterpret_cast<mvar_t *>(call)->mvar_var.mkv_data;
        mcall_free(call);
        return v;
    }
};

// Rows sit on or just past a limit: max_concurrent_scans ends at 20, so 21 is refused, while
// gc_allowed_nodes takes 255 and refuses 256. Names must match in full, so "dds_gc_req_gap " with
// its trailing space is unknown. A refusal must carry a reason, and an accepted value must read
// back unchanged.
TEST_F(Tunables, SetWithinLimits)
{
    const int kRange = 34, kNoEnt = 2; // ERANGE, ENOENT
    struct Case {
        const char *name;
        int32_t value;
        int status;
    } cases[] = {
        {"dry_run_gc_cnt", 0, kRange},
        {"dry_run_gc_cnt", 1, 0},
        {"serial_ddc_scan", 2, kRange},
        {"serial_ddc_scan", 1, 0},
        {"enable_log_len_check", -1, kRange},
        {"gc_allowed_nodes", 256, kRange},
        {"gc_allowed_nodes", 255, 0},
        {"max_concurrent_scans", 21, kRange},
        {"loglevel", 20, 0},
        // 2147483648 travels as the 32-bit word it is: -2147483648.
        {"dds_gc_req_gap", static_cast<int32_t>(0x80000000u), kRange},
        {"dds_gc_req_gap", 2147483647, 0},
        {"gc_log_threshold_gb", -1, kRange},
        {"dds_gc_req_gap ", 5, kNoEnt},
        {"no_such_var", 5, kNoEnt},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(c.status, set(c.name, c.value, &why)) << c.name << " " << c.value;
        if (c.status != 0)
            EXPECT_NE("", why) << c.name;
        else
            EXPECT_EQ(c.value, get(c.name)) << c.name;
    }
}

TEST_F(Tunables, GetSetResetRoundTrip)
{
    // These two hold only if the values are still the built-in ones, which is why TearDown resets
    // after every test.
    EXPECT_EQ(300, get("dds_gc_req_gap"));
    EXPECT_EQ(10, get("dry_run_gc_cnt"));
    ASSERT_EQ(0, set("dds_gc_req_gap", 2));
    ASSERT_EQ(0, set("dry_run_gc_cnt", 3));
    ASSERT_EQ(0, set("loglevel", 0));
    // The globals are read directly as well as through GET, to show that SET reaches the variable
    // itself and not just a copy kept for the calls.
    EXPECT_EQ(2, dds_gc_req_gap);
    EXPECT_EQ(2, get("dds_gc_req_gap"));
    EXPECT_EQ(3, dry_run_gc_cnt);
    // This RESET carries the DVA5 opcode where TearDown sends the DVA0 one; the same handler has
    // to accept both.
    mcall_t *call = mcall_alloc(MC_DVA5_RESET, sizeof(mcall_t));
    EXPECT_EQ(0, mcall_dvar_reset(&call));
    mcall_free(call);
    const struct {
        const char *name;
        int32_t value;
    } builtin[] = {{"loglevel", 3},          {"max_concurrent_scans", 1}, {"dds_gc_req_gap", 300},
                   {"gc_log_threshold_gb", 1024}, {"gc_allowed_nodes", 255}, {"dry_run_gc_cnt", 10},
                   {"serial_ddc_scan", 0},   {"enable_log_len_check", 1}};
    for (const auto &b : builtin)
        EXPECT_EQ(b.value, get(b.name)) << b.name;
}

TEST_F(Tunables, ListInTableOrder)
{
    mcall_t *call = mcall_alloc(MC_DVA0_LIST, sizeof(varlist_t));
    ASSERT_EQ(0, mcall_dvar_list(&call));
    auto *l = reinterpret_cast<varlist_t *>(call);
    // The count must be fatal when wrong, because the loop below indexes vlst_defs up to 7.
    ASSERT_EQ(8u, l->vlst_count);
    // The reply is sized by the entries it holds: 1152 bytes up to the first one, then 144 for
    // each, so eight give 2304.
    EXPECT_EQ(1152u + 8 * 144, call->mc_size);
    const struct {
        const char *name, *desc;
        uint32_t lo, hi;
    } rows[] = {
        {"loglevel", "Output with this log level", 0, 20},
        {"max_concurrent_scans", "Number of active GC runs at the same time", 0, 20},
        {"dds_gc_req_gap", "Number of seconds to wait between GC runs", 0, 2147483647u},
        {"gc_log_threshold_gb", "Stop processing if log pages beyond this GB", 0, 2147483647u},
        {"gc_allowed_nodes", "Mask of nodes on which we can run GC", 0, 255},
        {"dry_run_gc_cnt", "Run GC in dryrun mode every dry_run_gc_cnt times", 1, 2147483647u},
        {"serial_ddc_scan", "Scan the ddcs serially", 0, 1},
        {"enable_log_len_check", "Enable checking of log processing q len", 0, 1},
    };
    for (int i = 0; i < 8; i++) {
        const mkdef_t &d = l->vlst_defs[i];
        EXPECT_EQ(rows[i].name, std::string(d.mkd_name, strnlen(d.mkd_name, 48))) << i;
        // The description of dry_run_gc_cnt is exactly 48 characters, which leaves no terminator
        // within the 48 bytes examined. Without strnlen the string would run on into whatever
        // follows.
        EXPECT_EQ(rows[i].desc, std::string(d.mkd_desc, strnlen(d.mkd_desc, 48))) << i;
        EXPECT_EQ(rows[i].lo, d.mkd_lolim) << i;
        EXPECT_EQ(rows[i].hi, d.mkd_hilim) << i;
        // The default is listed as 0 even for dds_gc_req_gap, which resets to 300, so built-in
        // values cannot be learned from LIST.
        EXPECT_EQ(0, d.mkd_default) << i;
        EXPECT_EQ(0, d.mkd_disable_reset) << i;
    }
    mcall_free(call);

    // A LIST call of another length is refused with the server's status 8.
    call = mcall_alloc(MC_DVA0_LIST, sizeof(mcall_t));
    EXPECT_EQ(8, mcall_dvar_list(&call));
    // A refused call keeps its length; no list has been put into it.
    EXPECT_EQ(sizeof(mcall_t), call->mc_size);
    mcall_free(call);
}

// All four handlers get a bare header under the same GET opcode. The refusal turns on the length,
// which the reason quotes: 1148 bytes is the header alone, with no room for the fields these
// handlers read.
TEST_F(Tunables, ShortCallsRefused)
{
    int (*const handlers[])(mcall_t **) = {mcall_dvar_get, mcall_dvar_set, mcall_storesweep_addinj,
                                           mcall_storesweep_rstinj};
    for (auto handler : handlers) {
        mcall_t *call = mcall_alloc(MC_DVA0_GET, sizeof(mcall_t));
        EXPECT_EQ(8, handler(&call));
        EXPECT_NE(std::string::npos, std::string(call->mc_ertxt).find("Call of 1148 bytes")) << call->mc_ertxt;
        mcall_free(call);
    }
}

TEST_F(Tunables, InjectionCalls)
{
    mcall_t *call = mcall_alloc(MC_SWEEPR0_GETINJ, sizeof(mcall_t));
    ASSERT_EQ(0, mcall_storesweep_getinj(&call));
    // The request was only a header; the handler leaves call pointing at a reply of this larger
    // size.
    EXPECT_EQ(5364u, call->mc_size);
    EXPECT_EQ(static_cast<uint32_t>(MC_SWEEPR0_GETINJ), call->mc_opcode);
    auto *g = reinterpret_cast<mc_ddgi_t *>(call);
    EXPECT_EQ(14u, g->tsgi_inj_point_num);
    EXPECT_EQ(6u, g->tsgi_action_num);
    inj_point points[14];
    inj_action actions[6];
    // The buffer holds the 14 point records first and the 6 action records directly after them, so
    // the actions start at sizeof points. Copying into typed arrays avoids relying on the
    // alignment of the byte buffer.
    std::memcpy(points, g->tsgi_buffer, sizeof points);
    std::memcpy(actions, g->tsgi_buffer + sizeof points, sizeof actions);
    EXPECT_STREQ("after_mark_vv", points[3].ifc_point.name);
    EXPECT_STREQ("Before launching reclaim threaads", points[8].ifc_point.description);
    EXPECT_EQ(13u, points[13].ifc_point.id);
    EXPECT_STREQ("panic_node2", actions[3].ifc_action.name);
    EXPECT_STREQ("Sleep for a while", actions[5].ifc_action.description);
    mcall_free(call);

    // Builds an add or reset request, which the caller must free. The status starts at 99 so that
    // a 0 found later can only have been written by the handler.
    auto inj_call = [](uint32_t opcode, uint32_t point, uint32_t action) {
        mcall_t *c = mcall_alloc(opcode, sizeof(mc_ddmi_t));
        auto *m = reinterpret_cast<mc_ddmi_t *>(c);
        m->tsai_inj.inj_point = point;
        m->tsai_inj.inj_action = action;
        m->tsai_inj.inj_value = 5;
        m->tsai_inj.inj_device_id = NODSK;
        m->tsai_status = 99;
        return c;
    };
    call = inj_call(MC_SWEEPR0_ADDINJ, 3, 5);
    EXPECT_EQ(0, mcall_storesweep_addinj(&call));
    EXPECT_EQ(0u, reinterpret_cast<mc_ddmi_t *>(call)->tsai_status);
    mcall_free(call);
    // The table is indexed by point id: adding at point 3 fills slot 3, and the reset below must
    // make it null again.
    EXPECT_NE(nullptr, inj_table[3]);
    call = inj_call(MC_SWEEPR0_RSTINJ, 3, 5);
    EXPECT_EQ(0, mcall_storesweep_rstinj(&call));
    EXPECT_EQ(0u, reinterpret_cast<mc_ddmi_t *>(call)->tsai_status);
    mcall_free(call);
    EXPECT_EQ(nullptr, inj_table[3]);
    // The registry's refusals travel in tsai_status; the call itself succeeds.
    call = inj_call(MC_SWEEPR0_ADDINJ, 14, 5);
    // Point ids run from 0 to 13, so 14 is the first one out of range.
    EXPECT_EQ(0, mcall_storesweep_addinj(&call));
    EXPECT_EQ(22u, reinterpret_cast<mc_ddmi_t *>(call)->tsai_status); // EINVAL
    mcall_free(call);
    call = inj_call(MC_SWEEPR0_RSTINJ, 3, 5);
    // Slot 3 was already emptied above, so a second reset finds nothing to remove.
    EXPECT_EQ(0, mcall_storesweep_rstinj(&call));
    EXPECT_EQ(2u, reinterpret_cast<mc_ddmi_t *>(call)->tsai_status); // ENOENT
    mcall_free(call);
}

// A sleep of zero or less falls back to 60 seconds. An injection naming a device, here 7, is
// skipped: the action returns 1 instead of 0 and prints nothing.
TEST_F(Tunables, SleepAndDeviceFilter)
{
    struct Case {
        int32_t value;
        uint32_t device;
        int result;
        const char *printed;
    } cases[] = {
        {5, NODSK, 0, "Error injection to force sleep 5 seconds\n"},
        {0, NODSK, 0, "Error injection to force sleep 60 seconds\n"},
        {-3, NODSK, 0, "Error injection to force sleep 60 seconds\n"},
        {5, 7, 1, ""},
    };
    for (const Case &c : cases) {
        qor_inj_t inj{};
        inj.inj_value = c.value;
        inj.inj_device_id = c.device;
        testing::internal::CaptureStdout();
        int result = do_sleep(nullptr, &inj, nullptr);
        EXPECT_EQ(c.printed, testing::internal::GetCapturedStdout()) << c.value;
        EXPECT_EQ(c.result, result) << c.value;
    }
    // A panic aimed at a device other than none does nothing at all.
    qor_inj_t inj{};
    inj.inj_device_id = 7;
    EXPECT_EQ(1, do_panic_storesweep(nullptr, &inj, nullptr));
    EXPECT_EQ(1, do_panic_node2(nullptr, &inj, nullptr));
}

// Blocks are 512 bytes, and the result is rounded down in the largest unit that reaches 1. So 2047
// blocks, or 1023.5 KB, give "1023 KB", and 2048 give "1 MB". With in_blocks 0 the number is in
// bytes, so 511 gives "0 KB".
TEST(Helpers, ReadableSize)
{
    struct Case {
        uint64_t n;
        int in_blocks;
        const char *text;
    } cases[] = {
        {2047, 1, "1023 KB"},        {2048, 1, "1 MB"},     {0x1FFFFF, 1, "1023 MB"}, {0x200000, 1, "1 GB"},
        {0x7FFFFFFF, 1, "1023 GB"},  {0x80000000, 1, "1 TB"}, {511, 0, "0 KB"},      {4096, 0, "4 KB"},
        {0, 1, "0 KB"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(c.text, readable_str(c.n, c.in_blocks)) << c.n;
}

// The count picks how many leading ids are joined, so one array serves every row. Zero ids give an
// empty string, not null, and the largest id must print as unsigned. The caller frees the result
// with qor_free.
TEST(Helpers, IdFilter)
{
    const uint32_t ids[] = {7, 12, 40, 4294967295u};
    struct Case {
        uint32_t count;
        const char *filter;
    } cases[] = {{3, "7|12|40"}, {1, "7"}, {0, ""}, {4, "7|12|40|4294967295"}};
    for (const Case &c : cases) {
        char *f = build_id_filter(ids, c.count);
        EXPECT_STREQ(c.filter, f);
        qor_free(f);
    }
}

} // namespace
