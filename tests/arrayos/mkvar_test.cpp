// Tunable variables: limits (a signed variable whose high limit is 4294967295 included), names,
// reads, and the reset to the values the variables started with.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qor/mkvar.h"

namespace {

// These are the variables the table rows point at, and the tests change them in place. The
// starting numbers of the first four come back as expectations after a reset, so they must be
// changed together with the cases below.
int32_t t_pct = 60, t_gb = 1, t_loglevel = 3, t_gap = 300, t_fixed = 7;

// Rows are filled by position: address, name, description, low limit, high limit, set function,
// get function, then the flag that exempts a row from reset, which is 1 for "fixed" only. No count
// is passed to the functions, so the row with a null address and an empty name has to stay last.
mkdef_t kTable[] = {
    {&t_pct, "dfg_var_defrag_pct", "max pct of free pages for SD/SD2 defrag", 1, 100, nullptr, nullptr, 0, 0, 0, 0},
    {&t_gb, "dfg_var_max_defrag_ioctl_gb", "max defrag IOCTL in GB per node", 1, 4294967295u, nullptr, nullptr, 0, 0,
     0, 0},
    {&t_loglevel, "loglevel", "Output with this log level", 0, 20, nullptr, nullptr, 0, 0, 0, 0},
    {&t_gap, "dds_gc_req_gap", "Number of seconds to wait between GC runs", 0, 4294967295u, nullptr, nullptr, 0, 0, 0,
     0},
    {&t_fixed, "fixed", "not reset", 0, 10, nullptr, nullptr, 1, 0, 0, 0},
    {nullptr, "", "", 0, 0, nullptr, nullptr, 0, 0, 0, 0},
};

TEST(Mkvar, SetWithinAndOutsideTheLimits)
{
    // value is a long long so that 2147483648 and 4294967295 arrive unwrapped. The variables are
    // int32_t, so a row whose high limit is 4294967295 is held to 2147483647, and the message
    // quotes that lower figure. After a refused set, the expected value is the starting one. The
    // last case is a prefix of a real name and must not match it.
    struct Case {
        const char *name;
        long long value;
        int status;
        const char *reason; // "" when the set succeeds
        int32_t *var;
        int32_t after;
    } cases[] = {
        {"dfg_var_defrag_pct", 50, 0, "", &t_pct, 50},
        {"dfg_var_defrag_pct", 1, 0, "", &t_pct, 1},
        {"dfg_var_defrag_pct", 100, 0, "", &t_pct, 100},
        {"dfg_var_defrag_pct", 0, ERANGE, "value 0 below the low limit 1", &t_pct, 60},
        {"dfg_var_defrag_pct", 101, ERANGE, "value 101 above the high limit 100", &t_pct, 60},
        {"dfg_var_max_defrag_ioctl_gb", 2147483647, 0, "", &t_gb, 2147483647},
        {"dfg_var_max_defrag_ioctl_gb", 2147483648LL, ERANGE, "value 2147483648 above the high limit 2147483647",
         &t_gb, 1},
        {"dfg_var_max_defrag_ioctl_gb", 4294967295LL, ERANGE, "value 4294967295 above the high limit 2147483647",
         &t_gb, 1},
        {"dds_gc_req_gap", 4294967295LL, ERANGE, "value 4294967295 above the high limit 2147483647", &t_gap, 300},
        {"dds_gc_req_gap", -1, ERANGE, "value -1 below the low limit 0", &t_gap, 300},
        {"loglevel", -1, ERANGE, "value -1 below the low limit 0", &t_loglevel, 3},
        {"loglevel", 20, 0, "", &t_loglevel, 20},
        {"nosuch", 1, ENOENT, "no variable named nosuch", &t_loglevel, 3},
        {"dfg_var_defrag", 1, ENOENT, "no variable named dfg_var_defrag", &t_pct, 60},
    };
    for (const Case &c : cases) {
        // A reset before each case makes the cases independent of their order and gives refused
        // sets a known value to leave untouched.
        ASSERT_EQ(0, qor_mkvar_reset(kTable));
        // The buffer starts empty, so a successful set must leave it without text for the
        // comparison with "" to hold.
        char reason[512] = "";
        EXPECT_EQ(c.status, qor_mkvar_set(kTable, c.name, c.value, reason)) << c.name << " " << c.value;
        EXPECT_STREQ(c.reason, reason) << c.name << " " << c.value;
        EXPECT_EQ(c.after, *c.var) << c.name << " " << c.value;
    }
}

TEST(Mkvar, GetCopiesNameAndValue)
{
    mkvar_t v;
    // Filling the record with a non-zero byte means that any zero found in it later was written by
    // the get.
    std::memset(&v, 0x5a, sizeof v);
    char reason[512] = "";
    ASSERT_EQ(0, qor_mkvar_set(kTable, "loglevel", 9, reason));
    ASSERT_EQ(0, qor_mkvar_get(kTable, "loglevel", &v, reason));
    EXPECT_EQ(9, v.mkv_data);
    EXPECT_STREQ("loglevel", v.mkv_name);
    // mkvar_t is 52 bytes with the name at 4, so the name has 48 bytes and index 47 is the last.
    // "loglevel" ends at index 8, so a zero here shows that the get also clears the rest of the
    // name.
    EXPECT_EQ(0, v.mkv_name[47]);
    // A prefix of "loglevel" is not enough: names have to match in full.
    EXPECT_EQ(ENOENT, qor_mkvar_get(kTable, "log", &v, reason));
    EXPECT_STREQ("no variable named log", reason);
    EXPECT_EQ(EINVAL, qor_mkvar_get(nullptr, "loglevel", &v, reason));
}

TEST(Mkvar, ResetRestoresTheStartingValuesButNotTheExempt)
{
    char reason[512];
    ASSERT_EQ(0, qor_mkvar_set(kTable, "dfg_var_defrag_pct", 50, reason));
    ASSERT_EQ(0, qor_mkvar_set(kTable, "dfg_var_max_defrag_ioctl_gb", 1000, reason));
    ASSERT_EQ(0, qor_mkvar_set(kTable, "loglevel", 9, reason));
    ASSERT_EQ(0, qor_mkvar_set(kTable, "dds_gc_req_gap", 0, reason));
    // The exemption concerns the reset only. An exempt variable can still be set within its
    // limits, and the 2 must survive the reset below.
    ASSERT_EQ(0, qor_mkvar_set(kTable, "fixed", 2, reason));
    ASSERT_EQ(0, qor_mkvar_reset(kTable));
    EXPECT_EQ(60, t_pct);
    EXPECT_EQ(1, t_gb);
    EXPECT_EQ(3, t_loglevel);
    EXPECT_EQ(300, t_gap);
    EXPECT_EQ(2, t_fixed);
    // mkd_default is 0 in every row: a reset to it would have left 0s.
    EXPECT_EQ(0, kTable[0].mkd_default);
}

// Stays at 4 throughout, which is how the test sees that the row's set function replaced the
// store.
int32_t t_hooked = 4;
int32_t g_last_set;

// A row's set function reports as the library does: 0 for success, or an errno value with the text
// in reason. It stores the value itself, here in g_last_set and not in the row's variable.
int set_even_only(mkdef_t *, int32_t value, char *reason)
{
    if (value % 2 != 0) {
        std::strcpy(reason, "odd");
        return EINVAL;
    }
    g_last_set = value;
    return 0;
}

// 42 differs from both the variable's 4 and the last value set, 6, so a read that returns it can
// only have come from here.
int32_t get_fixed(mkdef_t *)
{
    return 42;
}

mkdef_t kHooked[] = {
    {&t_hooked, "hooked", "", 0, 100, set_even_only, get_fixed, 0, 0, 0, 0},
    {nullptr, "", "", 0, 0, nullptr, nullptr, 0, 0, 0, 0},
};

TEST(Mkvar, RowFunctionsTakeThePlaceOfTheStoreAndLoad)
{
    char reason[512] = "";
    // 5 lies within the limits 0 to 100, so the refusal and its text come from the row's function
    // and are passed on unchanged.
    EXPECT_EQ(EINVAL, qor_mkvar_set(kHooked, "hooked", 5, reason));
    EXPECT_STREQ("odd", reason);
    EXPECT_EQ(0, qor_mkvar_set(kHooked, "hooked", 6, reason));
    EXPECT_EQ(6, g_last_set);
    EXPECT_EQ(4, t_hooked);
    // The limits hold before the row's function is asked.
    EXPECT_EQ(ERANGE, qor_mkvar_set(kHooked, "hooked", 102, reason));
    // 102 is even, so the row's function would have accepted it and stored it. The 6 still being
    // there shows that it was not called.
    EXPECT_EQ(6, g_last_set);
    mkvar_t v;
    EXPECT_EQ(0, qor_mkvar_get(kHooked, "hooked", &v, reason));
    EXPECT_EQ(42, v.mkv_data);
}

} // namespace
