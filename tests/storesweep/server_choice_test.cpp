// The master's eligibility test and cycle in process, without an array: a store is due once
// dds_gc_req_gap seconds (shortened by QOR_INTERVALS like every wait) have passed since its last
// collection, and only when it is usable and not being checked; a cycle lasts at least a second,
// a gap of 0 included.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "storesweep.h"
#include "storesweep_mcall.h"

namespace {

class MasterChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No array: every kernel request and management call fails at once.
        ::setenv("QOR_ROOT", "/nonexistent/storesweep-choice", 1);
        storesweep_init_inj();
        storesweep_init_dvars();
        init_ninfo();
    }
    void TearDown() override
    {
        ::unsetenv("QOR_ROOT");
        ::unsetenv("QOR_INTERVALS");
        dds_gc_req_gap = 300;
    }
    static vvol_t store(int state, int mapaudit, long long ago)
    {
        vvol_t v{};
        qor_strncpy(v.v_name, "dds0", sizeof v.v_name);
        v.v_id = 10;
        v.v_state = static_cast<uint8_t>(state);
        v.v_mapaudit = static_cast<uint32_t>(mapaudit);
        v.v_last_ddscant = static_cast<int64_t>(std::time(nullptr)) - ago;
        return v;
    }
};

TEST_F(MasterChoice, AStoreIsDueOnceTheGapHasPassed)
{
    struct Case {
        const char *intervals;
        int32_t gap;
        int state, mapaudit;
        long long ago;
        int ok;
        const char *line;
    } cases[] = {
        {"1", 300, 1, 0, 400, 1, nullptr},
        {"1", 300, 1, 0, 100, 0, "ok_to_gc: Not yet time to scan vv dds0 id 10 last scan"},
        {"1", 0, 1, 0, 0, 1, nullptr},
        {"1", 300, 1, 0, -50, 0, "Not yet time"}, // a last collection in the future: not due
        {"100", 300, 1, 0, 2, 0, "Not yet time"}, // 2 s count as 200 under QOR_INTERVALS 100
        {"100", 300, 1, 0, 4, 1, nullptr},
        {"1", 300, 2, 0, 400, 0, "ok_to_gc: Not processing vv dds0 id due to state: 10 state 2 mapaudit 0"},
        {"1", 300, 1, 1, 400, 0, "state 1 mapaudit 1"},
    };
    for (const Case &c : cases) {
        ::setenv("QOR_INTERVALS", c.intervals, 1);
        dds_gc_req_gap = c.gap;
        vvol_t v = store(c.state, c.mapaudit, c.ago);
        testing::internal::CaptureStdout();
        int ok = ok_to_gc(0xF, &v);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.ok, ok) << c.intervals << " " << c.gap << " " << c.ago;
        if (c.line != nullptr)
            EXPECT_NE(std::string::npos, out.find(c.line)) << out;
        else
            EXPECT_EQ("", out);
    }
}

TEST_F(MasterChoice, ACycleLastsAtLeastASecond)
{
    ::setenv("QOR_INTERVALS", "100", 1);
    for (int32_t gap : {0, 1, 3}) {
        dds_gc_req_gap = gap;
        auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStdout();
        master_cycle();
        testing::internal::GetCapturedStdout();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_GE(ms.count(), 10 * std::max(gap, 1)) << gap;
    }
}

} // namespace
