// The command lines mapaudit accepts, parsed in process: the settings they leave, the touch file
// of each mode and the worker-pool size it chooses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "mapaudit.h"
#include "mapaudit_helper.h"
#include "fixture.h"

using namespace mapaudit_test;

namespace {

// initargs leaves its results in globals, so a test that parses more than one command line calls
// reset_run_settings before each further one. Otherwise a setting of the previous line would carry
// over into the next check.
class Args : public RootedTest {
protected:
    // Parses "mapaudit <args>" and returns its standard output.
    std::string parse(std::vector<std::string> args)
    {
        // The name goes in before the pointers are taken, because an insertion moves the strings
        // and would leave argv pointing at stale storage. It fills argv[0], which getopt skips.
        args.insert(args.begin(), "mapaudit");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        // The terminating null is not part of the count: argc comes from args, which holds one
        // element fewer than argv.
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        int rc = initargs(static_cast<int>(args.size()), argv.data());
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        // A fatal assertion needs a void function, so a refused line is recorded as a failure here
        // and the output is still returned.
        EXPECT_EQ(0, rc);
        return out;
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (int i = 0; i < vvlstcnt; i++)
            v.push_back(vvlist[i]);
        return v;
    }
};

TEST_F(Args, SettingsOfAcceptedLines)
{
    struct Case {
        std::vector<std::string> args;
        // Runs after the parse and reads the globals at that moment, so the table can be built
        // before any line is parsed.
        std::function<void()> check;
    };
    // The -b values follow the C number prefixes: 0x100 is 256, 012 is octal and gives 8 + 2 = 10,
    // and 130560 is plain decimal.
    const Case cases[] = {
        {{"-b", "0x100", "vv1"}, [] { EXPECT_EQ(256u, bmap_sz); }},
        {{"-b", "012", "vv1"}, [] { EXPECT_EQ(10u, bmap_sz); }},
        {{"-b", "130560", "vv1"}, [] { EXPECT_EQ(130560u, bmap_sz); }},
        {{"-i", "64", "vv1"}, [] { EXPECT_EQ(64, global_thdpool_sz); }},
        {{"-i", "1", "vv1"}, [] { EXPECT_EQ(1, global_thdpool_sz); }},
        {{"--inj_btte=3", "vv1"},
         [] {
             EXPECT_EQ(1, atomic_read(&inj_btte));
             EXPECT_EQ(3, inj_btte_level);
         }},
        {{"-w", "0", "vv1"},
         [] {
             // Level 0 can be selected, so a level of 0 does not mean that injection is off;
             // inj_btte carries that separately.
             EXPECT_EQ(1, atomic_read(&inj_btte));
             EXPECT_EQ(0, inj_btte_level);
         }},
        {{"-u", "-l", "3", "vv1"},
         [] {
             // -u sets the log level to -1 when it is met, so a later -l 3 replaces it, while in
             // the next case -u comes last and -1 stays.
             EXPECT_EQ(3, loglevel);
             EXPECT_EQ(1, sasdspace);
             EXPECT_EQ(1, just_do_it);
         }},
        {{"-l", "3", "-u", "vv1"}, [] { EXPECT_EQ(-1, loglevel); }},
        {{"-y", "-n", "vv1"}, [] { EXPECT_EQ(0, adm_fix); }},
        {{"-n", "-y", "vv1"},
         [] {
             EXPECT_EQ(1, adm_fix);
             EXPECT_EQ(0, sasd_fix_ignored);
         }},
        // An estimate repairs nothing, in whichever order -u and -y come.
        {{"-y", "-u", "vv1"},
         [] {
             EXPECT_EQ(0, adm_fix);
             // Remembers that a -y was dropped. With -u and -n no repair was asked for, so the
             // next case expects 0.
             EXPECT_EQ(1, sasd_fix_ignored);
         }},
        {{"-u", "-n", "vv1"}, [] { EXPECT_EQ(0, sasd_fix_ignored); }},
        {{"-a", "-m", "-c", "-d", "-r", "-s", "-x", "-z", "-t", "4000000000"},
         [] {
             EXPECT_EQ(1, mapaudit_all);
             EXPECT_EQ(0, manual_run);
             EXPECT_EQ(0, wantcore);
             EXPECT_EQ(0xffc00000u, fake_r5);
             EXPECT_EQ(2, report_empty_l2bmap);
             EXPECT_EQ(1, pst_pfrec);
             EXPECT_EQ(1, l2cr);
             EXPECT_EQ(1, l2defrag);
             // 4000000000 is above the largest signed 32-bit value, 2147483647, so the task id has
             // to be parsed and kept as unsigned.
             EXPECT_EQ(4000000000u, taskid);
             EXPECT_EQ(0, vvlstcnt);
         }},
        {{"-p", "-k", "/f/sa", "-e", "/f/el", "-o", "/f/out", "vv1"},
         [] {
             EXPECT_EQ(1, fakesa_replay);
             EXPECT_EQ(1, just_do_it);
             EXPECT_STREQ("/f/sa", fakesa_name);
             EXPECT_STREQ("/f/el", elroot_name);
             EXPECT_STREQ("/f/out", mapaudit_output);
             EXPECT_EQ(0, fake_dmap_flag);
         }},
        {{"-g", "-q", "/f/dm", "-k", "/f/sa", "-e", "/f/el", "-o", "/f/out", "vv1"},
         [] {
             EXPECT_EQ(1, fakesa_new);
             EXPECT_EQ(1, fake_dmap_flag);
             EXPECT_STREQ("/f/dm", fake_dmap_name);
         }},
        {{"-u", "-f", "0", "snap1"},
         [] {
             EXPECT_EQ(0, whole_family);
             EXPECT_EQ(-1, loglevel);
         }},
    };
    for (const Case &c : cases) {
        std::string cmd;
        for (const std::string &a : c.args)
            cmd += " " + a;
        // Puts the command line into each failure message; a failure inside parse would otherwise
        // report the same source line for every case.
        SCOPED_TRACE("mapaudit" + cmd);
        reset_run_settings();
        parse(c.args);
        c.check();
    }
}

TEST_F(Args, NamesInOrderOptionsFirst)
{
    // A name of 31 characters has to come back whole, not cut short.
    const std::string k31(31, 'x');
    parse({"-v", "a", "b", "-v", "c", k31});
    // getopt takes the options first, then the remaining words.
    EXPECT_EQ((std::vector<std::string>{"a", "c", "b", k31}), names());
}

TEST_F(Args, LogLevelOfSpaceEstimateFollowsTheOrder)
{
    parse({"-u", "-l", "3", "vv1"});
    testing::internal::CaptureStdout();
    // A message is written when its level is at most loglevel: at 3, level 3 appears and level 4
    // does not. After the second parse the limit is -1, which drops even level 0.
    log_info(3, nullptr, "level 3\n");
    log_info(4, nullptr, "level 4\n");
    EXPECT_EQ("level 3\n", testing::internal::GetCapturedStdout());

    reset_run_settings();
    parse({"-l", "3", "-u", "vv1"});
    testing::internal::CaptureStdout();
    log_info(-1, nullptr, "level -1\n");
    log_info(0, nullptr, "level 0\n");
    EXPECT_EQ("level -1\n", testing::internal::GetCapturedStdout());
}

TEST_F(Args, PoolSizeByModeAndTouchFile)
{
    struct Case {
        const char *touchfile; // relative to the touch-file directory, or null
        const char *content;
        std::vector<std::string> args;
        int32_t pool;
    };
    // Without a touch file the mode decides: 16 by default, 32 with -s, 8 with -u. Where modes are
    // combined, -u wins over -z, and -z over -s, so -z -s gives 16. A touch file value replaces
    // the mode's default (0x30 is 48), and -i replaces both, as 5 does over 4.
    const Case cases[] = {
        {nullptr, nullptr, {"vv1"}, 16},
        {nullptr, nullptr, {"-s", "vv1"}, 32},
        {nullptr, nullptr, {"-z", "vv1"}, 16},
        {nullptr, nullptr, {"-u", "vv1"}, 8},
        {nullptr, nullptr, {"-u", "-z", "-s", "vv1"}, 8},
        {nullptr, nullptr, {"-z", "-s", "vv1"}, 16},
        {"mapaudit_vars.init", "mapaudit_var_def_thdpool=4\n", {"vv1"}, 4},
        {"mapaudit_vars.init", "mapaudit_var_def_thdpool=4\n", {"-i", "5", "vv1"}, 5},
        {"mapaudit_vars.init", "mapaudit_var_pst_pfrec_thdpool=0x30\n", {"-s", "vv1"}, 48},
        // Only the touch file of the run's mode is read.
        {"mapaudit_vars.init", "mapaudit_var_def_thdpool=4\n", {"-z", "vv1"}, 16},
        {"defrag_vars.init", "dfg_var_defrag_thdpool=0x20\n", {"-z", "vv1"}, 32},
        {"updatesnapspace_vars.init", "updss_var_space_thdpool=2\n", {"-u", "vv1"}, 2},
        {"updatesnapspace_vars.init", "updss_var_space_thdpool=2\n", {"vv1"}, 16},
    };
    for (const Case &c : cases) {
        std::string cmd;
        for (const std::string &a : c.args)
            cmd += " " + a;
        SCOPED_TRACE(std::string(c.touchfile ? c.touchfile : "no touch file") + ": mapaudit" + cmd);
        // Each case gets its own root, so a touch file written for an earlier case cannot be
        // picked up. The variable and the file must both be in place before parse, which reads the
        // file.
        TempDir root;
        setenv("QOR_ROOT", root.path().c_str(), 1);
        if (c.touchfile != nullptr)
            root.write(std::string("var/opt/qor/touchfiles/") + c.touchfile, c.content);
        reset_run_settings();
        parse(c.args);
        EXPECT_EQ(c.pool, global_thdpool_sz);
    }
}

TEST_F(Args, TouchFileLinesAreWrittenAtLevelMinusOne)
{
    std::string path = root_.write("var/opt/qor/touchfiles/mapaudit_vars.init", "mapaudit_var_def_thdpool=2\n");
    std::string out = parse({"vv1"});
    EXPECT_EQ(version_line() + "Parsing vars from " + path + "\nvars: mapaudit_var_def_thdpool set to 0x2\n", out);
    reset_run_settings();
    // getopt takes the word after -l as its value even though it begins with a dash. With the
    // limit at -2, the touch file's lines at level -1 disappear, but the version line is still
    // printed.
    out = parse({"-l", "-2", "vv1"});
    EXPECT_EQ(version_line(), out);
}

} // namespace
