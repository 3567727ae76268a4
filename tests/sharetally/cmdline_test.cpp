// The command line and the validity check: each refusal's message, the help text and status 1.
#include <gtest/gtest.h>

#include "tally_array.h"

namespace {

using tallytest::TallyArray;

// The refusal tests compare the whole output with message, newline and this text, so a changed
// space or blank line in the program's help fails all nine cases at once.
const char kHelp[] = "Syntax: sharetally [options] [<list of vv names>]\nsharetally options:\n"
                     "\n"
                     "--sysmgr(-m)                   Internal Sysmgr option, not for command\n"
                     "                               line usage\n"
                     "--taskid(-t) <taskid>          Internal Sysmgr option, not for command\n"
                     "                               line usage\n";

// Each case is matched with EXPECT_EQ on the full output, so a refusal may print nothing before
// its message and nothing after the help.
TEST(Cmdline, RefusalsPrintTheHelpAndFail)
{
    // The recipe is left empty, so v0 and v1 are only words on the command line here and the
    // refusals have to come from the arguments alone.
    TallyArray a;
    ASSERT_TRUE(a.ok());
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "No VV is given"},
        {{"-m", "v0"}, "TaskID not given"},
        {{"-t"}, "Incorrect command parameters"},
        {{"v0", "-t"}, "Incorrect command parameters"},
        {{"-t", "seven", "v0"}, "Incorrect command parameters"},
        {{"-x", "v0"}, "ERROR: unknown command: -x"},
        {{"--bogus", "v0"}, "ERROR: unknown command: --bogus"},
        {{"v0|v1"}, "Error -- volume name \"v0|v1\" contains '|'"},
        {{"v0", std::string(32, 'n')}, "Error -- volume name \"" + std::string(32, 'n') + "\" longer than 31 chars"},
    };
    // One array serves all the cases. The last one is a boundary: 32 characters is one more than
    // the 31 that its message allows.
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(1, a.run(c.args, 0, &out)) << c.message;
        EXPECT_EQ(c.message + "\n" + kHelp, out);
    }
}

TEST(Cmdline, MoreNamesThanRecordsCanCountAreRefused)
{
    TallyArray a;
    ASSERT_TRUE(a.ok());
    // 65536 is one more than an unsigned 16-bit count can hold. The names are all equal, yet the
    // exact match below leaves no room for a message about repeated names.
    std::vector<std::string> names(65536, "v");
    std::string out;
    EXPECT_EQ(1, a.run(names, 0, &out));
    // Unlike the refusals above, this one comes without the help text.
    EXPECT_EQ("ERROR: too many VVs given\n", out);
    // No MCVV_SHOW in the journal means that the refusal came before the system manager was asked
    // about any volume.
    EXPECT_TRUE(a.journal({"MCVV_SHOW"}).empty());
}

TEST(Validity, EachRefusedVolumeNamesItsReason)
{
    // families() makes v0 with id 100 on 4 nodes, and the extra text gives it a read-only
    // snapshot.
    TallyArray a(tallytest::families(1, 4, 4, "data yes\nsnap v0.s1 parent=v0 kind=ro pages=2 started\n"));
    ASSERT_TRUE(a.ok());
    // These volumes are each set up for one refusal; master 9, for example, lies outside the 4
    // nodes of the recipe.
    a.vv("notnormal", {"v_tptype=1", "v_state=2"});
    a.vv("unstarted", {"v_tptype=1", "v_started=0"});
    a.vv("tp3", {"v_tptype=3"});
    a.vv("shares", {"v_tptype=1", "v_shared_cpg=5"});
    a.vv("store", {"v_tptype=2", "v_dd_store=1"});
    a.vv("master9", {"v_tptype=1", "v_master=9"});
    struct Case {
        std::string name, line;
    } cases[] = {
        {"notnormal", "VV notnormal is not in normal state\n"},
        {"unstarted", "VV unstarted is not started\n"},
        {"tp3", "VV tp3 is not a TPVV\n"},
        {"shares", "VV shares is not a TPVV\n"},
        {"store", "VV store is not a TPVV\n"},
        {"master9", "VV master9 has no valid master node 9\n"},
        {"v0.s1", "VV v0.s1: base vv id 100 not in the list\n"},
    };
    // Every name is run alone. For v0.s1 that is the fault itself, since its base, id 100, is then
    // missing from the list.
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(1, a.run({c.name}, 0, &out)) << c.name;
        EXPECT_NE(std::string::npos, out.find(c.line)) << out;
        EXPECT_NE(std::string::npos, out.find("error: Not all specified VV's is valid for dryrun.\n")) << out;
        EXPECT_EQ(std::string::npos, out.find("Telling")) << out;
    }
    // A base that shares no pool yet (-1 or -2) passes, and so does a snapshot beside its base.
    for (const char *cpg : {"-1", "-2"}) {
        // The change is made to v0 on the running array, so the second round replaces the value of
        // the first.
        a.ctl({"vv", "change", "100", std::string("v_shared_cpg=") + cpg});
        std::string out;
        EXPECT_EQ(0, a.run({"v0", "v0.s1"}, 0, &out)) << cpg << ": " << out;
    }
}

TEST(Validity, AnUnknownNameFailsTheCheck)
{
    TallyArray a(tallytest::families(1, 4));
    ASSERT_TRUE(a.ok());
    std::string out;
    EXPECT_EQ(1, a.run({"v0", "nosuch"}, 0, &out));
    EXPECT_NE(std::string::npos, out.find("VV nosuch does not exist\n")) << out;
    // A volume that does not exist must be reported as such only, not also as one in a wrong
    // state.
    EXPECT_EQ(std::string::npos, out.find("normal state")) << out;
    EXPECT_NE(std::string::npos, out.find("error: Not all specified VV's is valid for dryrun.\n")) << out;
    // Nothing the system manager knows: the listing's own status.
    EXPECT_EQ(7, a.run({"nosuch"}, 0, &out));
    EXPECT_NE(std::string::npos, out.find("error: No volumes to check.\n")) << out;
}

} // namespace
