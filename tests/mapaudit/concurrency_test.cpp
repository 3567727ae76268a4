// What mapaudit's workers share: the first-error record, the bounded pool of open log files and
// the in-memory L2 bitmaps they claim pages in (label concurrency: ThreadSanitizer runs these too).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "mapaudit.h"
#include "mapaudit_claim.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_l2toc.h"

using namespace mapaudit_test;

namespace {

// Adds nothing to RootedTest. It gives these tests their suite name, and root_ comes from the
// base.
class Threads : public RootedTest {
};

// Sixteen threads make 1600 calls at once. Which text wins is left open, but it must be one of the
// sixteen, unmixed and uncut.
TEST_F(Threads, OneOfManyThreadsWinsWhole)
{
    std::vector<std::string> texts;
    // Each text repeats a letter of its own 200 times, 'a' for thread 0 up to 'p' for thread 15,
    // so a record pieced together from two writers matches none of them.
    for (int i = 0; i < 16; i++)
        texts.push_back("error of thread " + std::to_string(i) + " " + std::string(200, static_cast<char>('a' + i)));
    std::vector<std::thread> threads;
    // i is captured by value because the loop goes on changing it. texts is complete before the
    // first thread starts and is only read from then on.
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
    // Setting the count to one below the limit lets a single open fill the pool, without really
    // opening all the other files.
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
    // Gives the thread time to reach its wait. On a slow machine the check below still holds,
    // since a thread that has not run yet has opened nothing.
    usleep(50 * 1000);
    EXPECT_FALSE(opened.load());
    // This frees the slot the thread waits for, so it must come before the join, which would
    // otherwise never return.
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
    // Takes back the count made up at the start, which no close would ever bring down, so that
    // later tests start from an empty pool.
    log_fd_usage = 0;
    EXPECT_EQ(0, close_logfile(nullptr, "none"));
}

TEST_F(Threads, EachPageIsClaimedOnceWhateverTheOrder)
{
    // SD records of 300, 200 and 100 pages (the last two start where the one before ends); 16
    // volumes each claim every page, in an order of their own.
    const uint32_t sizes[] = {300, 200, 100};
    const uint32_t n = 3, pages = 600;
    // One record more than n: the last holds only ADM_END_OFF and marks the end of the array.
    l2har5[0] = static_cast<admpage_t *>(qor_alloc(sizeof(admpage_t) * (n + 1)));
    uint64_t off = 0;
    for (uint32_t k = 0; k < n; k++) {
        admpage_t &r = l2har5[0][k];
        qor_mutex_init(&r.ap_mtx);
        r.ap_mbmtoc.bmtoc_bid = SD_ID;
        r.ap_mbmtoc.bmtoc_seq = k;
        // The records start at pages 0, 300 and 500, each offset being that page times
        // ADM_PAGE_BLOCKS.
        r.ap_mbmtoc.bmtoc_off = off;
        r.ap_mbmtoc.bmtoc_ntotal = r.ap_mbmtoc.bmtoc_nfree = sizes[k];
        off += uint64_t{sizes[k]} * ADM_PAGE_BLOCKS;
    }
    l2har5[0][n].ap_mbmtoc.bmtoc_off = ADM_END_OFF;
    l2har5cnt[0] = n;
    l2cr = 1;
    const int32_t level = loglevel;
    loglevel = -1; // the losers' lines
    // Each thread appends only to its own vector, and the outer one is sized beforehand, so no
    // lock is needed.
    std::vector<std::vector<uint32_t>> won(16);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 16; t++)
        threads.emplace_back([&won, t] {
            for (uint32_t i = 0; i < pages; i++) {
                // Thread 0 goes 0, 7, 14 and thread 1 goes 37, 44, 51, so the threads meet on the
                // same pages at different times.
                const uint32_t p = (i * 7 + t * 37) % pages; // 7 is prime to 600
                if (claim_page(uint64_t{p} * ADM_PAGE_BLOCKS, p, AR_TYPE_SD, 0, nullptr, 500 + t) == 0)
                    won[t].push_back(p);
            }
        });
    for (std::thread &t : threads)
        t.join();
    loglevel = level;
    l2cr = 0;
    std::vector<int> winner(pages, -1);
    for (uint32_t t = 0; t < 16; t++)
        for (uint32_t p : won[t]) {
            EXPECT_EQ(-1, winner[p]) << p;
            winner[p] = static_cast<int>(t);
        }
    for (uint32_t p = 0; p < pages; p++) {
        ASSERT_NE(-1, winner[p]) << p;
        page_claimer_t who{};
        ASSERT_EQ(1, get_page_claimer(uint64_t{p} * ADM_PAGE_BLOCKS, AR_TYPE_SD, &who));
        EXPECT_EQ(500u + static_cast<uint32_t>(winner[p]), who.pc_vvid);
        EXPECT_EQ(p, who.pc_va);
    }
    // Every record full, and its cross reference counting each volume's wins in it.
    uint32_t first = 0;
    for (uint32_t k = 0; k < n; k++) {
        const admpage_t &r = l2har5[0][k];
        EXPECT_EQ(0u, r.ap_mbmtoc.bmtoc_nfree) << k;
        uint32_t refs = 0;
        for (int i = 0; i < r.ap_vvcnt; i++) {
            // The subtraction is unsigned: an id below 500 wraps to a huge number, and the check
            // below stops it before it indexes won.
            const uint32_t t = r.ap_vvid[i] - 500;
            ASSERT_LT(t, 16u);
            const auto mine = std::count_if(won[t].begin(), won[t].end(),
                                            [&](uint32_t p) { return p >= first && p < first + sizes[k]; });
            EXPECT_EQ(mine, r.ap_refcnt[i]) << k << " " << t;
            refs += r.ap_refcnt[i];
        }
        // The sum catches a winner missing from the record's list, which the comparison of the
        // listed volumes alone would not show.
        EXPECT_EQ(sizes[k], refs) << k;
        first += sizes[k];
    }
    // The count includes the end record. The globals are then cleared so that no later test sees
    // the freed array.
    free_admpagearray(l2har5[0], n + 1);
    l2har5[0] = nullptr;
    l2har5cnt[0] = 0;
}

} // namespace
