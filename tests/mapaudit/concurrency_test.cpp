// What mapaudit's workers share: the first-error record and the bounded pool of open log files
// (label concurrency: ThreadSanitizer runs these too).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "mapaudit.h"
#include "mapaudit_helper.h"

using namespace mapaudit_test;

namespace {

class Threads : public RootedTest {
};

TEST_F(Threads, OneOfManyThreadsWinsWhole)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 16; i++)
        texts.push_back("error of thread " + std::to_string(i) + " " + std::string(200, static_cast<char>('a' + i)));
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; i++)
        threads.emplace_back([&texts, i] {
            for (int k = 0; k < 100; k++)
                record_error("worker", "%s", texts[static_cast<size_t>(i)].c_str());
        });
    for (std::thread &t : threads)
        t.join();
    ASSERT_TRUE(error_recorded());
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), std::string(error_string)));
}

TEST_F(Threads, OpenFilesWaitForASlot)
{
    std::string a = root_.path() + "/a", b = root_.path() + "/b";
    log_fd_usage = MA_MAX_OPEN_LOGS - 1;
    FILE *fa = open_logfile(a.c_str(), "w");
    ASSERT_NE(nullptr, fa);
    EXPECT_EQ(MA_MAX_OPEN_LOGS, log_fd_usage);
    std::atomic<bool> opened{false};
    FILE *fb = nullptr;
    std::thread t([&] {
        fb = open_logfile(b.c_str(), "w");
        opened = true;
    });
    usleep(50 * 1000);
    EXPECT_FALSE(opened.load());
    EXPECT_EQ(0, close_logfile(fa, a.c_str()));
    t.join();
    EXPECT_TRUE(opened.load());
    ASSERT_NE(nullptr, fb);
    EXPECT_EQ(MA_MAX_OPEN_LOGS, log_fd_usage);
    EXPECT_EQ(0, close_logfile(fb, b.c_str()));
    // A file that does not open gives its slot back.
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, open_logfile((root_.path() + "/none/x").c_str(), "r"));
    EXPECT_EQ("Error opening file '" + root_.path() + "/none/x', errno is 2: No such file or directory.\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ(MA_MAX_OPEN_LOGS - 1, log_fd_usage);
    log_fd_usage = 0;
    EXPECT_EQ(0, close_logfile(nullptr, "none"));
}

} // namespace
