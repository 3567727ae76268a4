// The per-run log directory, chained logs and the final dump.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "mapaudit.h"
#include "mapaudit_helper.h"
#include "fixture.h"

using namespace mapaudit_test;

namespace {

// Drives the logger in this process and compares what the final dump prints with the lines written
// before it. The usual path is setup_mapaudit_logger, then lines through log_fp or through files
// from open_chained_log, then dump, which captures standard output around dump_logs. The program's
// globals (vvlist, log_fp, main_logfile, mapaudit_log_dir, loglevel) are the shared state, so the
// setup must come before log_fp is used, and a dump or leave_open_run must end one run before the
// next setup. Calls of log_err_exit run in a child process, because they end the process that
// makes them.
class Logger : public RootedTest {
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        set_names({"vv1"});
    }

    // Frees the previous list first, so a test may call this again after SetUp. One slot more than
    // the number of names is allocated, so an empty list still asks for a block of MA_NAME_LEN
    // bytes rather than none.
    static void set_names(const std::vector<std::string> &names)
    {
        qor_free(vvlist);
        vvlist = static_cast<char(*)[MA_NAME_LEN]>(qor_alloc((names.size() + 1) * MA_NAME_LEN));
        vvlstcnt = 0;
        for (const std::string &n : names)
            qor_strncpy(vvlist[vvlstcnt++], n.c_str(), MA_NAME_LEN);
    }

    static std::string dump()
    {
        testing::internal::CaptureStdout();
        dump_logs();
        // Pushes what stdio still buffers into the capture before the capture is read back.
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // Closes the main log without writing it out, as a run that is still going would leave it.
    static void leave_open_run()
    {
        close_logfile(log_fp, main_logfile);
        log_fp = nullptr;
    }

    // The time a directory name carries.
    static time_t dir_time(const std::string &dir)
    {
        // The fields are month, day, year, hour, minute and second, anchored to the closing slash
        // so that similar digits in a run name cannot match instead. For example
        // ".03_09_2024.10-20-30/" gives tm_mon 2, tm_mday 9 and tm_year 124.
        static const std::regex stamp(R"(\.(\d\d)_(\d\d)_(\d{4})\.(\d\d)-(\d\d)-(\d\d)/$)");
        std::smatch m;
        EXPECT_TRUE(std::regex_search(dir, m, stamp)) << dir;
        // EXPECT_TRUE does not leave the function, and std::stoi throws on the empty groups of a
        // failed match, hence the early return.
        if (m.empty())
            return 0;
        struct tm tm = {};
        tm.tm_mon = std::stoi(m[1]) - 1;
        tm.tm_mday = std::stoi(m[2]);
        tm.tm_year = std::stoi(m[3]) - 1900;
        tm.tm_hour = std::stoi(m[4]);
        tm.tm_min = std::stoi(m[5]);
        tm.tm_sec = std::stoi(m[6]);
        // mktime reads the fields as local time; -1 makes it work out for itself whether daylight
        // saving time applied at that moment.
        tm.tm_isdst = -1;
        return mktime(&tm);
    }

    std::string log_root() const { return root_.path() + "/var/log/qor/"; }
};

TEST_F(Logger, DirectoryNamedAfterTheRunAndPrivate)
{
    struct Case {
        std::vector<std::string> names;
        const char *run;
    };
    // No name, one name and several names each give a different run name. In the last case the
    // slashes become underscores, so "../../x" stays a single path component, ".._.._x", and
    // cannot move the directory elsewhere.
    const Case cases[] = {
        {{}, "allVVs"},
        {{"vv1"}, "vv1"},
        {{"vv1", "vv2"}, "multipleVVs"},
        {{"../../x"}, ".._.._x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.run);
        set_names(c.names);
        ASSERT_EQ(0, setup_mapaudit_logger());
        std::string dir = mapaudit_log_dir;
        // The root path and the run name are literal text, so their special characters get a
        // backslash first ("$&" stands for the matched character). Otherwise the dots of ".._.._x"
        // would match any character.
        std::regex form(std::regex_replace(log_root(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                        R"(\.log_mapaudit\.)" + std::regex_replace(c.run, std::regex(R"(\.)"), R"(\.)") +
                        R"(\.\d\d_\d\d_\d{4}\.\d\d-\d\d-\d\d/)");
        EXPECT_TRUE(std::regex_match(dir, form)) << dir;
        struct stat st;
        ASSERT_EQ(0, stat(dir.c_str(), &st));
        // The mask keeps the permission bits and drops the file type, which st_mode also holds.
        EXPECT_EQ(0700u, st.st_mode & 0777);
        EXPECT_EQ(dir + "log_mapaudit_main", std::string(main_logfile));
        EXPECT_TRUE(exists(main_logfile));
        EXPECT_STREQ("DUMP_LOG_FILE::", log_file_tag);
        // Nothing was logged, so nothing is printed, but the dump still closes the main log and
        // removes the directory. That leaves the globals ready for the setup of the next case.
        EXPECT_EQ("", dump());
        EXPECT_FALSE(exists(dir));
        EXPECT_EQ(0, log_fd_usage);
    }
}

TEST_F(Logger, TwoRunsInOneSecondUseDirectoriesASecondApart)
{
    // Start at the beginning of a second, so that both runs start within it.
    time_t t = time(nullptr);
    while (time(nullptr) == t)
        usleep(1000);
    ASSERT_EQ(0, setup_mapaudit_logger());
    std::string first = mapaudit_log_dir;
    // The first directory stays on disk, so the second setup finds the name for the current second
    // taken and has to move on to the next one.
    leave_open_run();
    ASSERT_EQ(0, setup_mapaudit_logger());
    std::string second = mapaudit_log_dir;
    EXPECT_EQ(dir_time(first) + 1, dir_time(second)) << first << "\n" << second;
    EXPECT_TRUE(exists(first + "log_mapaudit_main"));
    EXPECT_EQ("", dump());
    EXPECT_FALSE(exists(second));
    EXPECT_TRUE(exists(first));
}

TEST_F(Logger, NestedChainsAppearWhereTheirLinesStood)
{
    ASSERT_EQ(0, setup_mapaudit_logger());
    std::string dir = mapaudit_log_dir;
    char p1[MA_PATH_LEN], p2[MA_PATH_LEN], p3[MA_PATH_LEN];
    log_info(0, log_fp, "main 1\n");
    FILE *c1 = open_chained_log(log_fp, "claims_vv1", p1);
    ASSERT_NE(nullptr, c1);
    log_info(0, log_fp, "main 2\n");
    log_info(0, c1, "claims 1\n");
    FILE *c2 = open_chained_log(c1, "l2h_SD", p2);
    ASSERT_NE(nullptr, c2);
    log_info(0, c1, "claims 2\n");
    log_info(0, c2, "l2h 1\n");
    FILE *c3 = open_chained_log(c2, "l2h_SD_7", p3);
    ASSERT_NE(nullptr, c3);
    log_info(0, c2, "l2h 2\n");
    log_info(0, c3, "bitmap 7\n");
    // The main log and the three chained ones are open at this point.
    EXPECT_EQ(4, log_fd_usage);
    EXPECT_EQ(0, close_logfile(c3, p3));
    EXPECT_EQ(0, close_logfile(c2, p2));
    EXPECT_EQ(0, close_logfile(c1, p1));
    EXPECT_EQ(dir + "claims_vv1", std::string(p1));

    // Opening a chained log fixes its place in the parent, whatever is written to either file
    // later. So "claims 1" comes before "main 2", although it was logged after it, and the l2h
    // lines with "bitmap 7" inside them stand between the two claims lines.
    EXPECT_EQ("main 1\nclaims 1\nl2h 1\nbitmap 7\nl2h 2\nclaims 2\nmain 2\n", dump());
    EXPECT_FALSE(exists(dir));
    EXPECT_EQ(nullptr, log_fp);
    EXPECT_EQ(0, log_fd_usage);
    // Lines after the dump go to standard output.
    testing::internal::CaptureStdout();
    log_info(0, log_fp, "after\n");
    EXPECT_EQ("after\n", testing::internal::GetCapturedStdout());
}

TEST_F(Logger, TextHoldingTheMarkerIsWrittenAsText)
{
    std::string victim = root_.write("victim", "keep\n");
    ASSERT_EQ(0, setup_mapaudit_logger());
    std::string dir = mapaudit_log_dir;
    const std::string marker = "DUMP_LOG_FILE::";
    // In turn: a file outside the run's directory, the main log itself, a path that climbs four
    // levels up to the victim, the directory, its parent, a marker in the middle of a line, one
    // inside a long line, and a marker one colon short.
    const std::string texts[] = {
        "Invalid volume name: x\n" + marker + victim + "\n",
        "Sysmgr MCVV_SHOW_DIRECT failed with: \n" + marker + main_logfile + "\n",
        marker + dir + "../../../../victim\n",
        marker + dir + "\n",
        marker + dir + "..\n",
        "Cannot do meta check on snapshot 'a " + marker + dir + "claims'.\n",
        std::string(300, 'w') + marker + dir + "claims" + std::string(200, 'w') + "\n",
        "DUMP_LOG_FILE:" + dir + "claims\n",
    };
    for (const std::string &t : texts)
        log_info(0, log_fp, "%s", t.c_str());
    char path[MA_PATH_LEN];
    FILE *c = open_chained_log(log_fp, "claims", path);
    ASSERT_NE(nullptr, c);
    log_info(0, c, "claimed\n");
    close_logfile(c, path);
    log_info(0, log_fp, "%s", (marker + dir + "claims\n").c_str());

    std::string expected;
    for (const std::string &t : texts)
        expected += t;
    // The chained file once, where its own line stood; a second line naming it is text.
    expected += "claimed\n" + marker + dir + "claims\n";
    EXPECT_EQ(expected, dump());
    // A dump deletes the chained files it writes out, so an intact victim shows that neither the
    // first nor the third text was followed.
    EXPECT_EQ("keep\n", read_file(victim));
    EXPECT_FALSE(exists(dir));
}

TEST_F(Logger, MissingChainedFileLeavesTheDirectory)
{
    ASSERT_EQ(0, setup_mapaudit_logger());
    std::string dir = mapaudit_log_dir;
    char p1[MA_PATH_LEN], p2[MA_PATH_LEN];
    log_info(0, log_fp, "before\n");
    FILE *c1 = open_chained_log(log_fp, "gone", p1);
    close_logfile(c1, p1);
    log_info(0, log_fp, "between\n");
    FILE *c2 = open_chained_log(log_fp, "kept", p2);
    log_info(0, c2, "finding of kept\n");
    close_logfile(c2, p2);
    log_info(0, log_fp, "after\n");
    // The line that names p1 is already in the main log, so the dump meets a chain to a file that
    // no longer exists. It reports the failed stat and the failed delete at that very place and
    // then goes on with "between".
    ASSERT_EQ(0, unlink(p1));

    EXPECT_EQ("before\n"
              "Cannot stat64 file '" +
                  std::string(p1) + "', errno is 2: No such file or directory.\n" + "Cannot delete file '" + p1 +
                  "', errno is 2 : No such file or directory.\n" + "between\nfinding of kept\nafter\n",
              dump());
    // Everything written out is gone; the directory stays to tell of the loss.
    EXPECT_TRUE(exists(dir));
    EXPECT_TRUE(list_dir(dir).empty());
}

TEST_F(Logger, UnreadableChainedFileIsKept)
{
    ASSERT_EQ(0, setup_mapaudit_logger());
    std::string dir = mapaudit_log_dir;
    char p[MA_PATH_LEN];
    FILE *c = open_chained_log(log_fp, "sub", p);
    close_logfile(c, p);
    log_info(0, log_fp, "after\n");
    // A directory cannot be read as a log: it is reported and left in place.
    unlink(p);
    ASSERT_EQ(0, mkdir(p, 0700));
    std::string out = dump();
    EXPECT_NE(std::string::npos, out.find("after\n")) << out;
    EXPECT_TRUE(exists(p));
    // The main log was written out and removed as usual; what keeps the run's directory alive is p
    // alone.
    EXPECT_FALSE(exists(main_logfile));
    EXPECT_TRUE(exists(dir));
}

// Chain lines and lines that look like them where the dump's 256 KiB reads end.
TEST_F(Logger, LinesAcrossReadBoundaries)
{
    ASSERT_EQ(0, setup_mapaudit_logger());
    std::string dir = mapaudit_log_dir;
    const size_t kChunk = 256 * 1024;
    const std::string marker = "DUMP_LOG_FILE::";
    std::string main_text;  // what the main log holds
    std::string expected;   // what the dump must write
    int files = 0;
    // Grows both strings until main_text is exactly `at` bytes long, which needs `at` to be larger
    // than its present size. From 0 to 250, two lines of 100 bytes are added, then 49 'u' and a
    // newline.
    auto filler_to = [&](size_t at) {
        // Text lines up to offset `at`.
        while (main_text.size() + 100 < at) {
            std::string line = std::string(99, 't') + "\n";
            main_text += line;
            expected += line;
        }
        std::string line(at - main_text.size() - 1, 'u');
        line += "\n";
        main_text += line;
        expected += line;
    };
    // Creates the chained file by hand and adds its marker line to the main text, while the
    // expected output gets the file's content in place of that line. The path is made relative
    // first, because root_.write works from the test's root.
    auto chain = [&](bool newline) {
        std::string name = "f" + std::to_string(files++);
        std::string content = "content of " + name + "\n";
        root_.write(dir.substr(root_.path().size() + 1) + name, content);
        main_text += marker + dir + name + (newline ? "\n" : "");
        expected += content;
    };
    // The marker starts five bytes before the boundary, so the first read ends after "DUMP_".
    filler_to(kChunk - 5); // the marker split by the first boundary
    chain(true);
    // Only "DUMP_LOG" lies before the boundary, and the wrong letter X comes in the next read. The
    // part held back must then be written out as text and not lost.
    filler_to(2 * kChunk - 8); // a line like the marker, different after the boundary
    main_text += "DUMP_LOG_FILX::" + dir + "f0\n";
    expected += "DUMP_LOG_FILX::" + dir + "f0\n";
    // The 15 bytes of the marker and three of the path end the third read; the rest of the path
    // comes with the fourth.
    filler_to(3 * kChunk - marker.size() - 3); // the marker whole, the path across the boundary
    chain(true);
    filler_to(4 * kChunk); // a line beginning with 'D' right at a boundary, not the marker
    main_text += "DDS GC: text\n";
    expected += "DDS GC: text\n";
    main_text += std::string(3 * kChunk, 'L') + "\n"; // one line over several reads
    expected += std::string(3 * kChunk, 'L') + "\n";
    filler_to(main_text.size() + 1000);
    chain(false); // the last line, without a newline
    // The log is still empty and fwrite adds nothing of its own, so the offsets in main_text are
    // the offsets in the file.
    fwrite(main_text.data(), 1, main_text.size(), log_fp);

    std::string out = dump();
    EXPECT_EQ(expected.size(), out.size());
    // EXPECT_TRUE keeps well over a megabyte of text out of a failure message; the size comparison
    // above gives the first hint instead.
    EXPECT_TRUE(expected == out);
    EXPECT_FALSE(exists(dir));
}

TEST_F(Logger, BelowLevelMinusOneNothingIsWrittenButAllIsDeleted)
{
    ASSERT_EQ(0, setup_mapaudit_logger());
    std::string dir = mapaudit_log_dir;
    char p[MA_PATH_LEN];
    log_info(-1, log_fp, "at -1\n");
    FILE *c = open_chained_log(log_fp, "sub", p);
    fputs("sub\n", c);
    close_logfile(c, p);
    // Lowered only now, so that the files already hold text and the silence comes from the dump
    // itself, not from log_info.
    loglevel = -2;
    EXPECT_EQ("", dump());
    EXPECT_FALSE(exists(dir));
}

TEST_F(Logger, StopReports)
{
    // Before the logger: the message, the exit-code line and the ending time stamp.
    ChildResult r = run_in_child([] { log_err_exit(25, "Error setting RLIMIT_AS, errno 1: Operation not permitted\n"); });
    EXPECT_EQ(25, r.status);
    EXPECT_EQ("Error setting RLIMIT_AS, errno 1: Operation not permitted\n"
              "Mapaudit exit code reported to PM: 25\n"
              "\n\nmapaudit: ending at time <date>, elapsed time <secs> sec.\n",
              masked(r.out));

    // With the logger: the logs first, then the report, and the directory is gone.
    std::string dir_file = root_.path() + "/dir";
    r = run_in_child([&] {
        // 99 tells a failed setup apart from the exit code 4 that is expected.
        if (setup_mapaudit_logger() != 0)
            _exit(99);
        // The child's globals end with the child, so it leaves the directory's name in a file for
        // the parent to look up afterwards.
        root_.write("dir", mapaudit_log_dir);
        log_info(0, log_fp, "a finding\n");
        log_err_exit(4, "Cannot open file '%s', errno is %d: %s.\n", "/x", 2, "No such file or directory");
    });
    EXPECT_EQ(4, r.status);
    EXPECT_EQ("a finding\nCannot open file '/x', errno is 2: No such file or directory.\n"
              "Mapaudit exit code reported to PM: 4\n"
              "\n\nmapaudit: ending at time <date>, elapsed time <secs> sec.\n",
              masked(r.out));
    EXPECT_FALSE(exists(read_file(dir_file)));

    // Code 0: no exit-code line.
    r = run_in_child([] { log_err_exit(0, "done\n"); });
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("done\n\n\nmapaudit: ending at time <date>, elapsed time <secs> sec.\n", masked(r.out));
}

TEST_F(Logger, TimeStamps)
{
    struct timeval tv = {};
    testing::internal::CaptureStdout();
    get_mapaudit_time_stamp(&tv, 2, nullptr, "start %s", "of test");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(start of test \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\n)"))) << out;
    struct timeval now;
    gettimeofday(&now, nullptr);
    EXPECT_LE(now.tv_sec - tv.tv_sec, 1);

    // Elapsed since a time 2.25 s back; microseconds borrow from the seconds.
    tv.tv_sec -= 2;
    // For example 10.100000 s less 2.25 s: the seconds drop to 8, 100000 microseconds are too few
    // to take 250000 from, so one more second is borrowed and 7.850000 remains.
    if (tv.tv_usec >= 250000) {
        tv.tv_usec -= 250000;
    } else {
        tv.tv_sec -= 1;
        tv.tv_usec += 750000;
    }
    testing::internal::CaptureStdout();
    get_mapaudit_time_stamp(&tv, 1, nullptr, nullptr);
    out = testing::internal::GetCapturedStdout();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m,
                                 std::regex(R"( \d\d/\d\d/\d{4} \d\d:\d\d:\d\d, elapsed time (\d+)\.(\d{3}) sec\.\n)")))
        << out;
    double secs = std::stoi(m[1]) + std::stoi(m[2]) / 1000.0;
    // Some time has passed since tv was taken, so the lower bound is exact, while the upper one
    // only leaves room for a slow machine.
    EXPECT_GE(secs, 2.25);
    EXPECT_LT(secs, 10.0);

    // The text whatever the level, the date at level -1.
    loglevel = -2;
    testing::internal::CaptureStdout();
    get_mapaudit_time_stamp(&tv, 1, nullptr, "text");
    EXPECT_EQ("text", testing::internal::GetCapturedStdout());
}

} // namespace
