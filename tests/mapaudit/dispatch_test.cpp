// The dispatch over loaded volume records and its loop over named volumes, in process: which
// names it refuses and what it leaves recorded. The family operations are those of this build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "mapaudit.h"
#include "mapaudit_family.h"
#include "mapaudit_sysmgr.h"

using namespace mapaudit_test;

namespace {

struct Vol {
    const char *name;
    uint32_t id;
    uint32_t parent; // NODSK for a base
    uint32_t base;
};

class Dispatch : public RootedTest {
protected:
    void TearDown() override
    {
        release_vv_records();
        mapaudit_sysmgr_reset();
        RootedTest::TearDown();
    }

    static void load(const std::vector<Vol> &vols)
    {
        release_vv_records();
        vvs = static_cast<vvol_t *>(qor_alloc(vols.size() * sizeof(vvol_t)));
        for (const Vol &v : vols) {
            vvol_t &r = vvs[vvcnt++];
            qor_strncpy(r.v_name, v.name, sizeof r.v_name);
            r.v_id = v.id;
            r.v_parent = v.parent;
            r.v_base = v.base;
            r.v_rochild = r.v_rwchild = NODSK;
            r.v_shared_vvid = NODSK;
        }
    }

    static void names(const std::vector<std::string> &list)
    {
        qor_free(vvlist);
        vvlist = static_cast<char(*)[MA_NAME_LEN]>(qor_alloc((list.size() + 1) * MA_NAME_LEN));
        vvlstcnt = 0;
        for (const std::string &n : list)
            qor_strncpy(vvlist[vvlstcnt++], n.c_str(), MA_NAME_LEN);
    }

    // The dispatch's standard output (the main log is not set up) and the error it recorded.
    static std::string run()
    {
        global_thdpool_sz = 2;
        testing::internal::CaptureStdout();
        mapaudit_dispatch();
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

const std::vector<Vol> kTwoFamilies = {
    {"b1", 10, NODSK, 10}, {"s1", 11, 10, 10}, {"b2", 20, NODSK, 20}, {"s2", 21, 20, 20}};

TEST_F(Dispatch, RefusedNames)
{
    struct Case {
        std::vector<std::string> names;
        uint8_t space;
        uint8_t family;
        const char *error;
    };
    const Case cases[] = {
        {{"b1"}, 0, 0, "'-f 0' can be used only when '-u' present.\n"},
        {{"nosuch"}, 0, 1, "Invalid volume name: nosuch\n"},
        {{"s1"}, 0, 1, "Cannot do meta check on snapshot 's1'.\n"},
        {{"s1"}, 1, 1, "use '-f 0' for meta space of snap 's1'\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        reset_run_settings();
        load(kTwoFamilies);
        names(c.names);
        sasdspace = c.space;
        whole_family = c.family;
        EXPECT_EQ("We will only do consistency check and will not repair anything.\n", run());
        EXPECT_STREQ(c.error, error_string);
    }
}

TEST_F(Dispatch, GeneratingCoversOneFamily)
{
    // Two names of two families, or -a over both: refused before any family is read.
    for (const std::vector<std::string> &list : {std::vector<std::string>{"b1", "s2"}, std::vector<std::string>{}}) {
        reset_run_settings();
        load(kTwoFamilies);
        names(list);
        fakesa_new = 1;
        run();
        EXPECT_STREQ("Cannot generate test files for 2 families at once: name the volumes of one family.\n",
                     error_string);
        mapaudit_sysmgr_reset();
    }
    // Two names of one family are one family: the run goes on to the first name.
    reset_run_settings();
    load(kTwoFamilies);
    names({"s1", "b1"});
    fakesa_new = 1;
    run();
    EXPECT_STREQ("Cannot do meta check on snapshot 's1'.\n", error_string);
}

TEST_F(Dispatch, FixModeSaysSo)
{
    load(kTwoFamilies);
    names({"nosuch"});
    adm_fix = 1;
    EXPECT_EQ("We will fix inconsistencies between the L2 and L1 bit maps.\n", run());
}

} // namespace
