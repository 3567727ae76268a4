// The first-error record and the assertion convention.
#include <gtest/gtest.h>

#include <signal.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "mapaudit.h"
#include "mapaudit_helper.h"
#include "fixture.h"

using namespace mapaudit_test;

namespace {

// Exercises the record that MA_ERROR fills and the way a failed MA_ASSERT ends the process. The
// record keeps the first message and its function until clear_error() empties it. Assertions run
// in a child process because they end it; the parent then examines the exit status, the output and
// the log directory under root_. Each child sets up the logger before it logs or fails.
class Record : public RootedTest {
};

// A reporter with its own function name, so error_function shows whether the call in TestBody or
// this one was kept.
void record_b()
{
    MA_ERROR("second %d\n", 2);
}

TEST_F(Record, FirstErrorWins)
{
    EXPECT_FALSE(error_recorded());
    MA_ERROR("Invalid volume name: %s\n", "vv9");
    record_b();
    EXPECT_TRUE(error_recorded());
    EXPECT_STREQ("Invalid volume name: vv9\n", error_string);
    EXPECT_STREQ("TestBody", error_function);
    clear_error();
    EXPECT_FALSE(error_recorded());
    EXPECT_EQ(nullptr, error_function);
    // The same call that was ignored above is stored now, because the record is empty again.
    record_b();
    EXPECT_STREQ("second 2\n", error_string);
    EXPECT_STREQ("record_b", error_function);
}

TEST_F(Record, TextCutAt255)
{
    std::string long_name(300, 'n');
    MA_ERROR("%s", long_name.c_str());
    EXPECT_EQ(std::string(255, 'n'), std::string(error_string));
}

TEST_F(Record, AssertionInCheckModeStopsWithStatus1)
{
    ChildResult r = run_in_child([] {
        // Status 99 differs from the statuses expected below, so a failed logger setup can't pass
        // for an assertion.
        if (setup_mapaudit_logger() != 0)
            _exit(99);
        log_info(0, log_fp, "checking\n");
        // The expected line number is computed as __LINE__ - 2 after the lambda, so this statement
        // must stay exactly two lines above that computation.
        MA_ASSERT(1 + 1 == 3);
    });
    int line = __LINE__ - 2;
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("checking\nAssertion failed: 1 + 1 == 3\nAssertion point: file: record_test, line: " +
                  std::to_string(line) + "\nMapaudit exit code reported to PM: 1\n" +
                  "\n\nmapaudit: ending at time <date>, elapsed time <secs> sec.\n",
              masked(r.out));
    EXPECT_TRUE(list_dir(root_.path() + "/var/log/qor").empty());
}

TEST_F(Record, AssertionInFixModePanicsAndKeepsTheLogs)
{
    ChildResult r = run_in_child([] {
        adm_fix = 1;
        qor_init_panic(0); // no core file from the test
        if (setup_mapaudit_logger() != 0)
            _exit(99);
        log_info(0, log_fp, "fixing\n");
        MA_ASSERT(2 < 1);
    });
    int line = __LINE__ - 2;
    // A child killed by a signal is reported as 128 plus the signal number. Standard output holds
    // just the assertion point; the failed expression is expected in the kept log.
    EXPECT_EQ(128 + SIGABRT, r.status);
    EXPECT_EQ("Assertion point: file: record_test, line: " + std::to_string(line) + "\n", r.out);
    std::vector<std::string> dirs = list_dir(root_.path() + "/var/log/qor");
    ASSERT_EQ(1u, dirs.size());
    EXPECT_EQ("fixing\nAssertion failed: 2 < 1\n",
              read_file(root_.path() + "/var/log/qor/" + dirs[0] + "/log_mapaudit_main"));
}

TEST_F(Record, BrokenInvariantWhileStoppingEndsWithoutHanging)
{
    // The open-file count lost the main log: its close fails the assertion inside the dump.
    ChildResult r = run_in_child([] {
        if (setup_mapaudit_logger() != 0)
            _exit(99);
        // Zeroing the count while the main log is open makes its close fail inside dump_logs(), so
        // the assertion path is entered during a dump and still has to exit with status 1.
        log_fd_usage = 0;
        dump_logs();
    });
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(std::regex_match(masked(r.out),
                                 std::regex("Assertion failed: log_fd_usage > 0\n"
                                            "Assertion point: file: mapaudit_helper, line: \\d+\n"
                                            "Mapaudit exit code reported to PM: 1\n"
                                            "\n\nmapaudit: ending at time <date>, elapsed time <secs> sec.\n")))
        << r.out;
}

} // namespace
