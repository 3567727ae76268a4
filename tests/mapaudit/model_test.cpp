// mapaudit against the kernel and system manager model serving this test's array root: whole
// runs of the program (-j).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "child.h"
#include "mapaudit.h"
#include "mapaudit_family.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_ldmap.h"
#include "mapaudit_sysmgr.h"
#include "fixture.h"
#include "model_fixture.h"

namespace {

using mapaudit_test::ChildResult;

// Three families of a base and a read-only snapshot each: fa (100) over LDs 300 (owner 0) and
// 301 (owner 1), its SD in four regions that alternate 301, 300, 301, 300; fb (200); fc (300).
const char kSpec[] = "nodes 2\n"
                     "family fa\nid 100\nsa 64M\nsd 512M\nsize 1G\npages 50\n"
                     "ld 300 owner=0 backup=1\nld 301 owner=1 backup=0\n"
                     "snap fa.s1 parent=fa kind=ro pages=5\n"
                     "family fb\nid 200\nsa 32M\nsd 64M\nsize 1G\npages 20\nsnap fb.s1 parent=fb kind=ro pages=2\n"
                     "family fc\nid 300\nsa 32M\nsd 64M\nsize 1G\npages 20\nsnap fc.s1 parent=fc kind=ro pages=2\n";

class MapauditModel : public arraytest::ModelTest {
protected:
    std::string fixture() const override { return kSpec; }
    void SetUp() override
    {
        ModelTest::SetUp();
        setenv("QOR_INTERVALS", "1000", 1);
        mkdir((root_ + "/var/log").c_str(), 0755);
        mkdir((root_ + "/var/log/qor").c_str(), 0755);
        mapaudit_test::reset_run_settings();
        mapaudit_ld_owner_init();
        global_thdpool_sz = 2;
    }
    void TearDown() override
    {
        free_vvldmap();
        release_vv_records();
        mapaudit_sysmgr_reset();
        mapaudit_test::reset_run_settings();
        qor_free(vvlist);
        vvlist = nullptr;
        ModelTest::TearDown();
    }
    void names(const std::vector<std::string> &list)
    {
        qor_free(vvlist);
        vvlist = static_cast<char(*)[MA_NAME_LEN]>(qor_alloc((list.size() + 1) * MA_NAME_LEN));
        vvlstcnt = 0;
        for (const std::string &n : list)
            qor_strncpy(vvlist[vvlstcnt++], n.c_str(), MA_NAME_LEN);
    }
    std::vector<std::string> loaded() const
    {
        std::vector<std::string> out;
        for (uint16_t i = 0; i < vvcnt; i++)
            out.emplace_back(vvs[i].v_name);
        return out;
    }
    vvol_t *record(const std::string &name)
    {
        for (uint16_t i = 0; i < vvcnt; i++) {
            if (name == vvs[i].v_name)
                return &vvs[i];
        }
        return nullptr;
    }
    // The selection loaded and indexed, as main and the dispatch do.
    void load(const std::vector<std::string> &list)
    {
        names(list);
        ASSERT_EQ(0, get_vv_info()) << error_string;
        init_mvid_lookup(vvs, vvcnt);
    }
    static std::string field(const std::string &line, const std::string &key)
    {
        size_t at = line.find(" " + key + "=");
        if (at == std::string::npos)
            return "";
        at += key.size() + 2;
        return line.substr(at, line.find(' ', at) - at);
    }
    ChildResult run(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        return mapaudit_test::run_mapaudit(args, root_, {}, env);
    }
};

TEST_F(MapauditModel, BlockDifferenceOfABaseVolume)
{
    uint64_t from = journal_next();
    ChildResult r = run({"-j", "100"});
    EXPECT_EQ(0, r.status);
    // 50 data entries of 32 blocks, against no other volume.
    EXPECT_EQ(mapaudit_test::version_line() + "Found 1600 differing blocks \n", r.out);
    std::vector<std::string> lines = journal("VVCMD_SSDIFF", from);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("100", field(lines[0], "ss1"));
    EXPECT_EQ("-2", field(lines[0], "ss2"));
    EXPECT_EQ("1600", field(lines[0], "diff"));
}

} // namespace
