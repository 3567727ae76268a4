// The command client's own log. Each test runs in a process of its own (one ctest entry per
// test), so "the first call" is the first call of the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"
#include "qortcl_log.h"
#include "vasa_paths.h"

namespace {

// Drives tlog_debug against a log file under a fresh temporary root and compares what reaches the
// file with what reaches standard output. SetUp points the path root there and sets the level to
// 2, but creates no log folder, so a test calls makeLogDir once it wants the file to open.
// TearDown resets the root before it deletes the tree.
class QortclLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vp-qorlog-XXXXXX";
        // mkdtemp fills in the X's in place, so the template has to be a writable array.
        root_ = mkdtemp(tmpl);
        vp_set_path_root(root_);
        vp_log_level = 2;
    }
    void TearDown() override {
        vp_set_path_root("");
        std::system(("rm -rf '" + root_ + "'").c_str());
    }
    void makeLogDir() {
        // mkdir makes one level at a time, so parents come first.
        mkdir((root_ + "/var").c_str(), 0755);
        mkdir((root_ + "/var/log").c_str(), 0755);
        mkdir((root_ + "/var/log/qor").c_str(), 0755);
    }
    // A file that can't be opened yields an empty text rather than a failure.
    std::string logText() {
        std::ifstream in(vp_path(VP_PATH_QOR_API_LOG_FILE));
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::string root_;
};

TEST_F(QortclLogTest, LevelFilterAndLineFormat) {
    makeLogDir();
    testing::internal::CaptureStdout();
    tlog_debug(QORAPI_LOG_INFO, "/src/deep/folder/conn.cpp", 10, "not written %d", 3);
    tlog_debug(QORAPI_LOG_WARNING, "/src/deep/folder/conn.cpp", 20, "warning %s", "text");
    tlog_debug(QORAPI_LOG_SEVERE, "relative/pool.cpp", 30, "severe");
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    std::string file = logText();
    EXPECT_EQ(file, out);
    // Groups are path, line number and message; the second bracket only has to be non-empty.
    std::regex line(R"(\[TT\]\[[^\]]+\] (\S+):(\d+): (.*))");
    std::istringstream lines(file);
    std::string l;
    std::vector<std::string> keep;
    while (std::getline(lines, l)) keep.push_back(l);
    // Three calls, two lines: at level 2 the INFO call is dropped, WARNING and SEVERE pass.
    ASSERT_EQ(keep.size(), 2u) << file;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(keep[0], m, line)) << keep[0];
    EXPECT_EQ(m[1], "/src/deep/folder/conn.cpp");
    EXPECT_EQ(m[2], "20");
    EXPECT_EQ(m[3], "warning text");
    ASSERT_TRUE(std::regex_match(keep[1], m, line)) << keep[1];
    EXPECT_EQ(m[1], "relative/pool.cpp");
    EXPECT_EQ(m[3], "severe");

    vp_log_level = 0;
    tlog_debug(QORAPI_LOG_SEVERE, __FILE__, __LINE__, "level 0 writes nothing");
    EXPECT_EQ(logText(), file);
}

// Without its folder the log writes nothing, not even to standard output, and retries at
// every later line.
TEST_F(QortclLogTest, FirstCallRetriesUntilTheFileOpens) {
    testing::internal::CaptureStdout();
    tlog_debug(QORAPI_LOG_SEVERE, "a.cpp", 1, "lost");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    makeLogDir();
    testing::internal::CaptureStdout();
    tlog_debug(QORAPI_LOG_SEVERE, "a.cpp", 2, "kept");
    std::fflush(stdout);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("a.cpp:2: kept"), std::string::npos);
    EXPECT_NE(logText().find("a.cpp:2: kept"), std::string::npos);

    // A file deleted later is started again at the next line.
    unlink(vp_path(VP_PATH_QOR_API_LOG_FILE));
    tlog_debug(QORAPI_LOG_SEVERE, "a.cpp", 3, "again");
    // This would also hold for a missing file; the next check proves that the file is back.
    EXPECT_EQ(logText().find("kept"), std::string::npos);
    EXPECT_NE(logText().find("a.cpp:3: again"), std::string::npos);
}

TEST_F(QortclLogTest, OversizedFileIsStartedAnew) {
    makeLogDir();
    {
        std::ofstream big(vp_path(VP_PATH_QOR_API_LOG_FILE));
        // One byte over 1048576; a result under 200 bytes shows that the old content went.
        big << std::string(1048577, 'x');
    }
    tlog_debug(QORAPI_LOG_SEVERE, "b.cpp", 1, "fresh");
    std::string text = logText();
    EXPECT_LT(text.size(), 200u);
    EXPECT_NE(text.find("b.cpp:1: fresh"), std::string::npos);

    // Growing past the limit during the run also starts the file anew.
    std::string chunk(4000, 'y');
    testing::internal::CaptureStdout();
    // 300 messages of 4000 bytes make 1,200,000, so without a restart the file would end above the
    // bound checked below.
    for (int i = 0; i < 300; ++i) tlog_debug(QORAPI_LOG_SEVERE, "b.cpp", 2, "%s", chunk.c_str());
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    struct stat st;
    ASSERT_EQ(stat(vp_path(VP_PATH_QOR_API_LOG_FILE), &st), 0);
    // The extra 5000 leaves room for one more line of 4000 bytes plus its prefix.
    EXPECT_LE(st.st_size, 1048576 + 5000);
    EXPECT_GT(st.st_size, 0);
}

}  // namespace
