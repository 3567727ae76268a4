// mapaudit's command line, run as the program: each line's exact standard output and exit status.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "child.h"

using namespace mapaudit_test;

namespace {

// The help text, written out from the option table of the tool's documentation.
const char kHelpText[] = R"(Syntax: mapaudit [options] [<list of vv or snap names>]
mapaudit options:

--all(-a)                      Attempt to make all VVs consistent
--bmapsize(-b) <size>          Internal mapaudit TET option, bmap size
--nocore(-c)                   Do not dump core on panic
--fakesd(-d)                   Internal mapaudit TET option, fake SD start
                               from 2T-2G
--elrootfile(-e) <path_name>   Internal mapaudit TET option, elroot path
                               name
--family(-f)                   Get SA/SD space for all volumes in
                               family
--generate(-g)                 Internal mapaudit TET option, generate fake
                               SA file
--help(-h)                     Print this help text
--threads(-i) <thread num>     Number of threads
--fakesa(-k) <path_name>       Internal mapaudit TET option, fake SA path
                               name
--loglevel(-l) <loglevel>      Output with this log level
--sysmgr(-m)                   Internal Sysmgr option, not for command
                               line usage
--n(-n)                        Do not fix errors
--output(-o) <path_name>       Internal mapaudit TET option, mapaudit output
                               path name
--replay(-p)                   Internal mapaudit TET option, replay with
                               fake SA file
--fake_dmap(-q) <path_name>    Internal mapaudit TET option, fake dmap
                               path name
--el2bmap(-r)                  Report empty l2bmap
--pst_pfrec(-s)                Internal Sysmgr option, invoked post
                               pfrec
--taskid(-t) <taskid>          Internal Sysmgr option, not for command
                               line usage
--space(-u)                    Estimate the SA/SD space usage
--vv(-v) <vv_name>             Check only the specified volume(s)
--inj_btte(-w) <vtte_level>    Internal for error injection, inject
                               non-fixable L0 or fixable L1/L2/L3 vtte
                               error while claiming exception ptbl
--l2cr (-x)                    Do l2 bitmap cross reference audition
--y(-y)                        Fix errors that are found
--l2defrag (-z)                Do l2 bitmap defrag calculation
--version(-X)                  Print version string, compile date and
                               time.

)";

// The three tunable tables, with the touch files under root.
std::string tables(const std::string &root)
{
    // Help prints the touch files by absolute path, so the root of the run is part of the expected
    // text: root /tmp/x gives /tmp/x/var/opt/qor/touchfiles/mapaudit_vars.init.
    const std::string dir = root + "/var/opt/qor/touchfiles/";
    // Spacing is compared byte for byte. A table closes with one empty line and the next opens
    // with two more, so three empty lines stand between them. The help text also ends in an empty
    // line, which puts the same gap before the first table.
    return "\n\nDump touchfile " + dir + "mapaudit_vars.init vars table:\n\n" +
           "mapaudit_var_def_thdpool                         -- default threadpool\n"
           "mapaudit_var_pst_pfrec_thdpool                   -- post pfrec threadpool\n"
           "mapaudit_var_report_invalid_meta                 -- report invalid SA metadata to Sysmgr when set\n"
           "\n" +
           "\n\nDump touchfile " + dir + "defrag_vars.init vars table:\n\n" +
           "dfg_var_defrag_thdpool                           -- defrag threadpool\n"
           "dfg_var_max_defrag_ioctl_gb                      -- max defrag IOCTL in GB per node\n"
           "dfg_var_defrag_l2bmap_free_pct                   -- min defrag SD/SD2 l2bmap free pct\n"
           "dfg_var_defrag_pct                               -- max pct of free pages for SD/SD2 defrag\n"
           "\n" +
           "\n\nDump touchfile " + dir + "updatesnapspace_vars.init vars table:\n\n" +
           "updss_var_space_thdpool                          -- updatesnapspace threadpool\n"
           "\n";
}

// One row of the table below: the arguments of a run and what it must print after the version
// line.
struct Line {
    // The arguments without the program name, in the order they are passed. The order matters:
    // where -X follows a value that is accepted, the run ends with the version line alone, so a
    // limit can be shown as accepted without a check being started.
    std::vector<std::string> args;
    // Empty: the version line alone; "-": the help text without a message; otherwise the message
    // help writes before its text.
    std::string message;
};

// This name and the next bracket the length limit of a volume name: 31 chars pass, 32 are refused,
// both after -v and as a plain argument.
const std::string k31(31, 'n');
const std::string k32(32, 'n');
const std::string k1024(1024, 'p');

// Every row runs the program once and compares the whole output, so a stray or missing line fails
// as much as a wrong message. The exit status is 1 in all rows, even for -h and -X.
TEST(CommandLine, ExactOutputAndStatus)
{
    // Limits are mostly tested from both sides: -i takes 64 but not 65 or 0, -b takes 130560 but
    // not 130561, -w takes 3 but not 4, -t takes 4294967295 but not 4294967296. For -l, -1 is
    // valid while 2147483648, one past the largest signed 32-bit value, is refused. The row with
    // 0x100 shows that -b also reads hexadecimal.
    const Line lines[] = {
        {{}, "Error -- must specify some vv name or use '-a' option\n"},
        {{"-i", "0", "vv1"}, "Error -- Thread pool size should be b/w 1 to 64"},
        {{"-i", "64", "-X"}, ""},
        {{"-i", "65", "vv1"}, "Error -- Thread pool size should be b/w 1 to 64"},
        {{"-b", "0x100", "-X"}, ""},
        {{"-b", "12k", "vv1"}, "Error -- bmap size 12k has extra characters"},
        {{"-b", "130560", "-X"}, ""},
        {{"-b", "130561", "vv1"}, "Error -- bmap size 130561 above 130560"},
        {{"-b", "-1", "vv1"}, "Incorrect command parameters"},
        {{"-w", "4", "vv1"}, "Incorrect command parameters"},
        {{"-w", "x", "vv1"}, "Incorrect command parameters"},
        {{"--inj_btte=3", "-X"}, ""},
        {{"-v", k31, "-X"}, ""},
        {{"-v", k32}, "Error -- volume name \"" + k32 + "\" longer than 31 chars"},
        {{k32}, "Error -- volume name \"" + k32 + "\" longer than 31 chars"},
        {{"vv1", "a|b"}, "Error -- volume name \"a|b\" contains '|'"},
        {{"-v", "a|"}, "Error -- volume name \"a|\" contains '|'"},
        {{"-k", k1024, "vv1"}, "Error -- file name \"" + k1024 + "\" longer than 1024 chars"},
        {{"-g", "-p", "vv1"}, "Error -- can not create and replay fake sa file at same time.\n"},
        {{"-a", "-k", "/f/sa"}, "Error -- must specify vv name with fake sa file\n"},
        {{"-k", "/f/sa", "vv1"},
         "Error -- must give fake sa file name, elroot file name & mapaudit_output file name at same time.\n"},
        {{"-q", "/f/dmap", "-k", "/f/sa", "-e", "/f/el", "vv1"},
         "Error -- must give fake sa file name, elroot file name, fake dmap file & mapaudit_output file name at "
         "same time.\n"},
        {{"vv1", "--bogus"}, "Error -- unknown option: --bogus"},
        {{"-Z", "vv1"}, "Error -- unknown option: -Z"},
        {{"-aZ", "vv1"}, "Error -- unknown option: -aZ"},
        {{"vv1", "-l"}, "Incorrect command parameters"},
        {{"vv1", "--vv"}, "Incorrect command parameters"},
        {{"-j", "abc"}, "Incorrect command parameters"},
        {{"-j", "-1"}, "Incorrect command parameters"},
        // Every number whole and in range: no digits, trailing characters, overflow.
        {{"-i", "abc", "vv1"}, "Error -- Thread pool size should be b/w 1 to 64"},
        {{"-i", "12abc", "vv1"}, "Error -- Thread pool size should be b/w 1 to 64"},
        {{"-i", "99999999999999999999", "vv1"}, "Error -- Thread pool size should be b/w 1 to 64"},
        {{"-t", "abc", "vv1"}, "Incorrect command parameters"},
        {{"-t", "12345678901234567890", "vv1"}, "Incorrect command parameters"},
        {{"-t", "4294967296", "vv1"}, "Incorrect command parameters"},
        {{"-t", "-1", "vv1"}, "Incorrect command parameters"},
        {{"-t", "4294967295", "-X"}, ""},
        {{"-l", "abc", "vv1"}, "Incorrect command parameters"},
        {{"-l", "3x", "vv1"}, "Incorrect command parameters"},
        {{"-l", "2147483648", "vv1"}, "Incorrect command parameters"},
        {{"-l", "-1", "-X"}, ""},
        {{"-f", "abc", "vv1"}, "Incorrect command parameters"},
        {{"-f", "2", "vv1"}, "Incorrect command parameters"},
        {{"-f", "4294967296", "vv1"}, "Incorrect command parameters"},
        {{"-f", "0", "-X"}, ""},
        {{"-X"}, ""},
        {{"-h"}, "-"},
        {{"--help", "vv1"}, "-"},
    };
    // All rows share one root, so the single look for a log directory after the loop covers every
    // one of them.
    TempDir root;
    for (const Line &l : lines) {
        std::string cmd;
        for (const std::string &a : l.args)
            cmd += " " + a;
        // The checks below sit on the same lines for every row, so a failure can be told apart
        // only by the command line put in the trace here.
        SCOPED_TRACE("mapaudit" + cmd);
        ChildResult r = run_mapaudit(l.args, root.path());
        std::string expected = version_line();
        // The messages that already end in a newline in the table get a second one here, so an
        // empty line separates them from the help text. The others are followed by it directly.
        if (l.message == "-")
            expected += kHelpText + tables(root.path());
        else if (!l.message.empty())
            expected += l.message + "\n" + kHelpText + tables(root.path());
        EXPECT_EQ(expected, r.out);
        EXPECT_EQ(1, r.status);
    }
    // Nothing went past the command line: no log directory was made.
    EXPECT_FALSE(exists(root.path() + "/var/log"));
}

// The number 5 is well formed, unlike the -j values in the table above, so the run gets past the
// command line and fails only at the request itself. That is why no help text is expected here.
TEST(CommandLine, BlockDifferenceWithoutTheKernelFails)
{
    TempDir root;
    ChildResult r = run_mapaudit({"-j", "5"}, root.path());
    EXPECT_EQ(1, r.status);
    // A find result of 0 means the output starts with this text. The status number that follows is
    // left open.
    EXPECT_EQ(0u, r.out.find(version_line() + "error: VVCMD_SSDIFF of volume 5 failed with status ")) << r.out;
    EXPECT_FALSE(exists(root.path() + "/var/log"));
}

TEST(CommandLine, WithoutSysmgrTheRunEndsWithStatus32)
{
    TempDir root;
    // The log directory has to exist before the run. Without it a run can stop earlier with status
    // 4, as the next test shows, and never reach the attach to sysmgr.
    root.mkdirs("var/log/qor");
    // The platform's tries at attaching, shortened by QOR_INTERVALS; the main log is written out.
    ChildResult r = run_mapaudit({"-m", "-a"}, root.path());
    EXPECT_EQ(32, r.status);
    // masked() puts <date> and <secs> in place of the values that change from run to run, which
    // lets the rest be compared exactly. The order is checked too: the error line comes after the
    // ending line, not before it.
    EXPECT_EQ(version_line() + "\n\nmapaudit: starting at time <date>\n" + "Program mapaudit was started by sysmgr.\n" +
                  "\n\nmapaudit: ending at time <date>, elapsed time <secs> sec.\n" +
                  "error: Unable to attach to sysmgr.\n",
              masked(r.out));
    // The run must leave nothing behind in the log directory, although it got as far as printing
    // its start and end lines.
    EXPECT_TRUE(list_dir(root.path() + "/var/log/qor").empty());
}

TEST(CommandLine, LogDirectoryThatCannotBeMadeStopsWithStatus4)
{
    // Only the last directory of the path is made by the run, so a missing parent is enough to
    // make it fail, with errno 2 (ENOENT).
    TempDir root; // no var/log/qor under it
    ChildResult r = run_mapaudit({"vv1"}, root.path());
    // The directory's name goes on after this last dot with a part the test does not know, so the
    // output is matched in two pieces around it.
    std::string dir = root.path() + "/var/log/qor/.log_mapaudit.vv1.";
    // A wrong status ends the test here, with the output shown, since the text checks below would
    // then only add noise.
    ASSERT_EQ(4, r.status) << r.out;
    std::string out = masked(r.out);
    EXPECT_EQ(0u, out.find(version_line() + "\n\nmapaudit: starting at time <date>\nError opening directory '" + dir))
        << out;
    // The second piece starts at the slash and quote that close the directory's name, just past
    // the unknown part. It also fixes the order of the tail: the exit code is reported before the
    // ending line.
    EXPECT_NE(std::string::npos,
              out.find("/', errno is 2. : No such file or directory\n.Mapaudit exit code reported to PM: 4\n"
                       "\n\nmapaudit: ending at time <date>, elapsed time <secs> sec.\n"))
        << out;
}

} // namespace
