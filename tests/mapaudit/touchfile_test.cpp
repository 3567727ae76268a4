// Touch files: the tunables a file sets, the lines it refuses and how each is reported.
#include <gtest/gtest.h>

#include <string>

#include "child.h"
#include "mapaudit.h"
#include "mapaudit_helper.h"
#include "fixture.h"

using namespace mapaudit_test;

namespace {

// Runs the touch file reader and returns what it printed. The tunables are globals: the first test
// leaves dfg_var_defrag_pct at 50, while later ones expect 60, so each test must start from the
// defaults.
class TouchFile : public RootedTest {
protected:
    std::string read_vars(const std::string &path)
    {
        testing::internal::CaptureStdout();
        touchfile_vars_init(path.c_str());
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(TouchFile, DefragLines)
{
    const std::string comment_tail = "dfg_var_defrag_thdpool=5";
    // The comment is 1 + 575 + 24 = 600 characters. A reader that took it in pieces would meet the
    // tail in a piece without the leading #, and could take it for a setting.
    const std::string long_comment = "#" + std::string(600 - 1 - comment_tail.size(), 'c') + comment_tail;
    // The setting takes 35 characters and 565 spaces fill the line to 600; the trailing blanks
    // must not spoil the value.
    const std::string long_setting = "dfg_var_defrag_l2bmap_free_pct=0x28" + std::string(600 - 35, ' ');
    // The two lengths fail differently: 100 characters do not parse at all, while 47 parse and are
    // then looked up and not found.
    const std::string name100(100, 'q');
    const std::string name47(47, 'q');
    // Values are read with C prefixes: 0x32 is 50 and 010 is octal 8. A refused line must leave
    // the earlier value alone, so the 0 after 0x32 still ends in 50.
    const std::string content = "dfg_var_defrag_pct=0x32\n"
                                "dfg_var_defrag_pct=0\n"
                                "# a comment=7\n"
                                "no equals sign here\n" +
                                long_comment + "\n" + long_setting + "\n" + name100 + "=5\n" + name47 + "=5\n" +
                                "dfg_var_max_defrag_ioctl_gb=4294967295\n"
                                "dfg_var_max_defrag_ioctl_gb=010\n"
                                "dfg_var_defrag_pct*=3\n"
                                "last line without newline";
    std::string path = root_.write("var/opt/qor/touchfiles/defrag_vars.init", content);
    EXPECT_EQ(long_comment.size(), 600u);
    EXPECT_EQ(long_setting.size(), 600u);

    std::string out = read_vars(path);
    // A line that cannot be parsed is echoed with its own newline before the message adds another,
    // hence the blank lines. The last line of the file has no newline and so gets only one.
    // Accepted values are printed in hexadecimal, so 010 shows as 0x8.
    EXPECT_EQ("Parsing vars from " + path + "\n" +
                  "vars: dfg_var_defrag_pct set to 0x32\n"
                  "vars: could not set dfg_var_defrag_pct to 0 because value 0 below the low limit 1\n"
                  "vars: could not parse no equals sign here\n\n"
                  "vars: dfg_var_defrag_l2bmap_free_pct set to 0x28\n"
                  "vars: could not parse " +
                  name100 + "=5\n\n" + "vars: could not set " + name47 + " to 5 because no variable named " + name47 +
                  "\n" + "vars: could not set dfg_var_max_defrag_ioctl_gb to 4294967295 because value 4294967295 " +
                  "above the high limit 2147483647\n" + "vars: dfg_var_max_defrag_ioctl_gb set to 0x8\n" +
                  "vars: could not parse dfg_var_defrag_pct*=3\n\n" +
                  "vars: could not parse last line without newline\n",
              out);
    EXPECT_EQ(50, dfg_var_defrag_pct);
    EXPECT_EQ(40, dfg_var_defrag_l2bmap_free_pct);
    EXPECT_EQ(8, dfg_var_max_defrag_ioctl_gb);
    // The setting at the end of the long comment stays a comment.
    EXPECT_EQ(16, dfg_var_defrag_thdpool);
}

TEST_F(TouchFile, WhatEachTableHolds)
{
    // A name of one table is unknown to another.
    std::string path = root_.write("var/opt/qor/touchfiles/mapaudit_vars.init",
                                   "mapaudit_var_report_invalid_meta=1\ndfg_var_defrag_pct=5\n"
                                   "mapaudit_var_report_invalid_meta=2\n");
    std::string out = read_vars(path);
    EXPECT_EQ("Parsing vars from " + path + "\n" + "vars: mapaudit_var_report_invalid_meta set to 0x1\n" +
                  "vars: could not set dfg_var_defrag_pct to 5 because no variable named dfg_var_defrag_pct\n" +
                  "vars: could not set mapaudit_var_report_invalid_meta to 2 because value 2 above the high limit 1\n",
              out);
    // The value 2 is over the limit of 1 and is refused, not clamped, so the 1 set by the first
    // line stays.
    EXPECT_EQ(1, mapaudit_var_report_invalid_meta);
    EXPECT_EQ(60, dfg_var_defrag_pct);
}

TEST_F(TouchFile, MissingFileIsALevelFiveLine)
{
    std::string path = root_.path() + "/var/opt/qor/touchfiles/defrag_vars.init";
    EXPECT_EQ("", read_vars(path));
    // The same call on the same missing path was silent before; only the raised level brings the
    // message out.
    loglevel = 5;
    EXPECT_EQ("Cannot open touchfile " + path + ", errno is 2: No such file or directory\n", read_vars(path));
    EXPECT_EQ(60, dfg_var_defrag_pct);
}

TEST_F(TouchFile, TablesOfTheThreePaths)
{
    const std::string dir = root_.path() + "/var/opt/qor/touchfiles/";
    EXPECT_EQ(qor_mapaudit_var_table, get_touchfile_var_table((dir + "mapaudit_vars.init").c_str()));
    EXPECT_EQ(qor_defrag_var_table, get_touchfile_var_table((dir + "defrag_vars.init").c_str()));
    EXPECT_EQ(qor_updss_var_table, get_touchfile_var_table((dir + "updatesnapspace_vars.init").c_str()));
    // Being in the touch file directory is not enough: a path that is none of the three has no
    // table.
    EXPECT_EQ(nullptr, get_touchfile_var_table((dir + "mapaudit_no_dds_gc").c_str()));
    // Outside the run's root the array's own paths are another file.
    EXPECT_EQ(nullptr, get_touchfile_var_table("/var/opt/qor/touchfiles/mapaudit_vars.init"));
}

} // namespace
