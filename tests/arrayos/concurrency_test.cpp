// The thread pool and the event log under many threads: every job once, FIFO order with one
// worker, the pending-work query, destroy, jobs that dispatch jobs, the high-water mark, injected
// dispatch failures; event lines of 16 threads whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "arrayos_sim.h"
#include "qor/arrayos.h"

namespace {

// The worker count is the only argument that varies. Callers check the result for null before use,
// since creation can be refused, as it is for sizes 0 and 1025 further down.
qor_thdpool_t *make_pool(int size)
{
    return qor_thdpool_create(1, size, 2, 0, -1, "global_thread_pool", nullptr, nullptr);
}

// The vector is sized once in the constructor because atomics can be neither copied nor moved,
// which rules out growing it later.
struct Counts {
    std::vector<std::atomic<int>> runs;
    explicit Counts(size_t n) : runs(n) {}
};

// A job receives a single pointer, so a slot packs the counters and the index together. It must
// stay at its address until the job has run, so the tests size their slot vectors before the first
// dispatch.
struct Slot {
    Counts *counts;
    size_t index;
};

void count_once(void *arg)
{
    Slot *s = static_cast<Slot *>(arg);
    // Adding instead of storing 1 makes a second run show up as 2.
    s->counts->runs[s->index].fetch_add(1);
}

TEST(Pool, EveryJobRunsOnceOver1And8And64Workers)
{
    const size_t kJobs = 100000;
    for (int workers : {1, 8, 64}) {
        Counts counts(kJobs);
        std::vector<Slot> slots(kJobs);
        qor_thdpool_t *pool = make_pool(workers);
        ASSERT_NE(nullptr, pool);
        for (size_t i = 0; i < kJobs; i++) {
            // Filled before the dispatch, because a worker may read the slot before the call
            // returns.
            slots[i] = {&counts, i};
            ASSERT_EQ(0, qor_thdpool_dispatch(pool, count_once, &slots[i]));
        }
        int hiwat = -1;
        while (qor_thdpool_pending(pool) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Read between the drain and the destroy: by then the jobs are finished, but the pool
        // still exists to be asked.
        hiwat = arrayos_sim_thdpool_hiwat(pool);
        ASSERT_EQ(0, qor_thdpool_destroy(pool));
        // Mismatches are summed and checked once, so a broken pool gives one message instead of up
        // to 100000.
        size_t wrong = 0;
        for (size_t i = 0; i < kJobs; i++)
            wrong += counts.runs[i].load() != 1;
        EXPECT_EQ(0u, wrong) << workers << " workers";
        EXPECT_GE(hiwat, 1);
        // An upper bound and not equality: jobs this short may be done before 64 workers are ever
        // busy together.
        EXPECT_LE(hiwat, workers);
    }
}

struct Order {
    std::vector<int> seen; // one worker: no lock needed
};

struct OrderJob {
    Order *order;
    int n;
};

void note_order(void *arg)
{
    OrderJob *j = static_cast<OrderJob *>(arg);
    j->order->seen.push_back(j->n);
}

TEST(Pool, OneWorkerRunsJobsInDispatchOrder)
{
    Order order;
    std::vector<OrderJob> jobs(5000);
    qor_thdpool_t *pool = make_pool(1);
    ASSERT_NE(nullptr, pool);
    for (int i = 0; i < 5000; i++) {
        jobs[static_cast<size_t>(i)] = {&order, i};
        ASSERT_EQ(0, qor_thdpool_dispatch(pool, note_order, &jobs[static_cast<size_t>(i)]));
    }
    // Destroy returns after the queued jobs have run, so the unlocked vector is read below with no
    // worker still appending to it.
    ASSERT_EQ(0, qor_thdpool_destroy(pool));
    ASSERT_EQ(5000u, order.seen.size());
    for (int i = 0; i < 5000; i++)
        ASSERT_EQ(i, order.seen[static_cast<size_t>(i)]);
}

// A job that waits for a gate, for tests that must see work in flight.
struct Gate {
    // The mutex guards `open` and `inside`. Both changes are announced on the one condition
    // variable, so a waiter can be woken by the other event and has to test its own condition
    // again.
    qor_mutex_t m;
    qor_cv_t cv;
    bool open = false;
    int inside = 0;
    std::atomic<int> done{0};
    Gate()
    {
        qor_mutex_init(&m);
        qor_cv_init(&cv);
    }
    // The gate is not closed again, so jobs that start after the release pass straight through.
    void release()
    {
        qor_mutex_enter(&m);
        open = true;
        qor_cv_broadcast(&cv);
        qor_mutex_exit(&m);
    }
    // Waits until `n` jobs are inside at once or a minute has passed.
    bool wait_inside(int n)
    {
        qor_mutex_enter(&m);
        int rc = 0;
        while (inside < n && rc == 0)
            rc = qor_cv_timedwait(&cv, &m, 60000);
        // Decided by the count and not by `rc`, so a job that arrives just as the wait times out
        // still counts.
        bool ok = inside >= n;
        qor_mutex_exit(&m);
        return ok;
    }
};

void gated(void *arg)
{
    Gate *g = static_cast<Gate *>(arg);
    qor_mutex_enter(&g->m);
    // The count is not lowered again. While the gate is shut each job that entered holds its
    // worker, so it equals the number running at once and cannot exceed the pool size.
    g->inside++;
    qor_cv_broadcast(&g->cv);
    while (!g->open)
        qor_cv_wait(&g->cv, &g->m);
    qor_mutex_exit(&g->m);
    // Incremented after the mutex is left, which is why `done` is atomic.
    g->done.fetch_add(1);
}

TEST(Pool, PendingIsZeroOnlyAfterTheLastJob)
{
    Gate g;
    qor_thdpool_t *pool = make_pool(4);
    ASSERT_NE(nullptr, pool);
    EXPECT_EQ(0, qor_thdpool_pending(pool));
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(0, qor_thdpool_dispatch(pool, gated, &g));
    // Ensures that four jobs have left the queue and are blocked. A query that counted the queue
    // alone would then give 6 instead of 10.
    ASSERT_TRUE(g.wait_inside(4));
    // Four running, six queued.
    EXPECT_EQ(10, qor_thdpool_pending(pool));
    g.release();
    while (qor_thdpool_pending(pool) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(10, g.done.load());
    ASSERT_EQ(0, qor_thdpool_destroy(pool));
}

TEST(Pool, DestroyWaitsForEveryJob)
{
    Gate g;
    qor_thdpool_t *pool = make_pool(3);
    ASSERT_NE(nullptr, pool);
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(0, qor_thdpool_dispatch(pool, gated, &g));
    ASSERT_TRUE(g.wait_inside(3));
    // The delay lets destroy begin while three jobs are blocked and 17 are still queued; without
    // the release from this second thread it would wait forever.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        g.release();
    });
    ASSERT_EQ(0, qor_thdpool_destroy(pool));
    EXPECT_EQ(20, g.done.load());
    // The thread uses `g` by reference, and destroying a std::thread that is still joinable ends
    // the process.
    opener.join();
}

// A binary tree of jobs: each dispatches its two children until the depth is reached.
struct Tree {
    qor_thdpool_t *pool;
    int depth;
    std::atomic<int> ran{0};
    std::atomic<int> refused{0};
};

// Allocated with new by the dispatcher and owned by the job that runs it, which frees it through
// its unique_ptr.
struct TreeJob {
    Tree *tree;
    int level;
};

void tree_job(void *arg)
{
    std::unique_ptr<TreeJob> j(static_cast<TreeJob *>(arg));
    j->tree->ran.fetch_add(1);
    // Levels count from 0, so with depth 12 the jobs at level 11 are the leaves and the tree has
    // 2^12 - 1 = 4095 jobs.
    if (j->level + 1 >= j->tree->depth)
        return;
    for (int c = 0; c < 2; c++) {
        if (qor_thdpool_dispatch(j->tree->pool, tree_job, new TreeJob{j->tree, j->level + 1}) != 0)
            j->tree->refused.fetch_add(1);
    }
}

void destroy_from_inside(void *arg)
{
    std::pair<qor_thdpool_t *, std::atomic<int> *> *p = static_cast<std::pair<qor_thdpool_t *, std::atomic<int> *> *>(arg);
    p->second->store(qor_thdpool_destroy(p->first));
}

TEST(Pool, JobsDispatchJobs)
{
    // The first pass drains the pool before destroying it. The second destroys it right after the
    // root is dispatched, so children dispatched while destroy waits must be accepted too.
    for (bool by_destroy : {false, true}) {
        Tree tree;
        tree.depth = 12; // 4095 jobs
        tree.pool = make_pool(4);
        ASSERT_NE(nullptr, tree.pool);
        ASSERT_EQ(0, qor_thdpool_dispatch(tree.pool, tree_job, new TreeJob{&tree, 0}));
        if (!by_destroy) {
            while (qor_thdpool_pending(tree.pool) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(4095, tree.ran.load());
        }
        ASSERT_EQ(0, qor_thdpool_destroy(tree.pool));
        EXPECT_EQ(4095, tree.ran.load());
        EXPECT_EQ(0, tree.refused.load());
    }

    // A job cannot destroy its own pool: that would wait for itself.
    qor_thdpool_t *pool = make_pool(2);
    // Starts at -1, which is neither success nor EDEADLK, so a job that did not run would be
    // noticed.
    std::atomic<int> rc{-1};
    std::pair<qor_thdpool_t *, std::atomic<int> *> arg{pool, &rc};
    ASSERT_EQ(0, qor_thdpool_dispatch(pool, destroy_from_inside, &arg));
    while (qor_thdpool_pending(pool) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(EDEADLK, rc.load());
    // The refused destroy left the pool intact, so it can still be destroyed from outside.
    EXPECT_EQ(0, qor_thdpool_destroy(pool));
}

TEST(Pool, HighWaterMarkReachesButNeverPassesTheSize)
{
    Gate g;
    qor_thdpool_t *pool = make_pool(8);
    ASSERT_NE(nullptr, pool);
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(0, qor_thdpool_dispatch(pool, gated, &g));
    ASSERT_TRUE(g.wait_inside(8));
    g.release();
    ASSERT_EQ(0, qor_thdpool_destroy(pool));
    EXPECT_EQ(40, g.done.load());
    // Destroyed pools are gone; a fresh one reports its own.
    Gate g2;
    pool = make_pool(8);
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(0, qor_thdpool_dispatch(pool, gated, &g2));
    // Eight jobs blocked at once prove that eight workers are busy, which allows an exact check of
    // the mark.
    ASSERT_TRUE(g2.wait_inside(8));
    EXPECT_EQ(8, arrayos_sim_thdpool_hiwat(pool));
    g2.release();
    // The gate is open now, so these jobs only add load; the mark has to stay at 8.
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(0, qor_thdpool_dispatch(pool, gated, &g2));
    while (qor_thdpool_pending(pool) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(8, arrayos_sim_thdpool_hiwat(pool));
    ASSERT_EQ(0, qor_thdpool_destroy(pool));
}

TEST(Pool, InjectedDispatchFailure)
{
    Counts counts(5);
    std::vector<Slot> slots(5);
    qor_thdpool_t *pool = make_pool(2);
    ASSERT_NE(nullptr, pool);
    // Calls are counted from 1, so the third dispatch fails, which is index 2. The injection is
    // used up by it and the later two succeed.
    ASSERT_EQ(0, arrayos_sim_fail("qor_thdpool_dispatch", 3));
    for (size_t i = 0; i < 5; i++) {
        slots[i] = {&counts, i};
        EXPECT_EQ(i == 2 ? EAGAIN : 0, qor_thdpool_dispatch(pool, count_once, &slots[i])) << i;
    }
    ASSERT_EQ(0, qor_thdpool_destroy(pool));
    for (size_t i = 0; i < 5; i++)
        EXPECT_EQ(i == 2 ? 0 : 1, counts.runs[i].load()) << i;

    ASSERT_EQ(0, arrayos_sim_fail("qor_thdpool_create", 1));
    EXPECT_EQ(nullptr, make_pool(2));
    EXPECT_EQ(nullptr, make_pool(0));
    EXPECT_EQ(nullptr, make_pool(1025));
    EXPECT_EQ(EINVAL, qor_thdpool_dispatch(nullptr, count_once, nullptr));
    EXPECT_EQ(EINVAL, qor_thdpool_destroy(nullptr));
}

// Run only by InjectedFromTheEnvironment, in a child with QOR_SIM_FAIL set.
TEST(PoolChild, DISABLED_FailsTheCallTheEnvironmentNames)
{
    Counts counts(4);
    std::vector<Slot> slots(4);
    qor_thdpool_t *pool = make_pool(2);
    ASSERT_NE(nullptr, pool);
    for (size_t i = 0; i < 4; i++) {
        slots[i] = {&counts, i};
        EXPECT_EQ(i == 1 ? EAGAIN : 0, qor_thdpool_dispatch(pool, count_once, &slots[i])) << i;
    }
    ASSERT_EQ(0, qor_thdpool_destroy(pool));
    // Declarators are initialised from left to right, so `second` is the later call, the one that
    // `qor_alloc:2` makes fail.
    void *first = qor_alloc(8), *second = qor_alloc(8);
    EXPECT_EQ(nullptr, second);
    EXPECT_NE(nullptr, first);
    qor_free(first);
}

TEST(Pool, InjectedFromTheEnvironment)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // readlink does not terminate the string; one byte was held back for this.
    self[n] = '\0';
    // The variable is set for the child's command alone, so the injections do not reach this
    // process. The child's output is dropped, and its exit status carries the verdict.
    std::string cmd = "QOR_SIM_FAIL=qor_alloc:2,qor_thdpool_dispatch:2 '" + std::string(self) +
                      "' --gtest_also_run_disabled_tests"
                      " --gtest_filter=PoolChild.DISABLED_FailsTheCallTheEnvironmentNames >/dev/null 2>&1";
    EXPECT_EQ(0, std::system(cmd.c_str()));
}

TEST(EventLog, LinesOfSixteenThreadsStayWhole)
{
    char tmpl[] = "/tmp/arrayos_evt_XXXXXX";
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    std::string root = tmpl;
    // The environment belongs to the whole process, so it is set before the threads start and
    // cleared after they are joined.
    setenv("QOR_ROOT", root.c_str(), 1);
    const int kThreads = 16, kLines = 300;
    const std::string filler(300, 'x');
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; i++) {
                if (evt_comp_printf(6, 128, 4, 0, 0, 0, 0, "GC: thread %02d line %04d %s end\n", t, i,
                                    filler.c_str()) != 0)
                    failed++;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    unsetenv("QOR_ROOT");
    EXPECT_EQ(0, failed.load());

    std::ifstream in(root + "/var/log/qor/events");
    std::regex line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} node 0 pid \d+ \[6 128 4 0 0 0 0\] GC: thread (\d\d) line (\d{4}) x{300} end$)");
    // A missing key reads as 0, which is the first line number of each thread. Threads may
    // interleave, but each one's own lines must appear in order.
    std::map<int, int> next; // per thread, the line expected next
    int count = 0;
    for (std::string l; std::getline(in, l); count++) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l.substr(0, 120);
        int t = std::stoi(m[1]), i = std::stoi(m[2]);
        EXPECT_EQ(next[t], i) << "thread " << t;
        next[t] = i + 1;
    }
    EXPECT_EQ(kThreads * kLines, count);
    std::system(("rm -rf " + root).c_str());
}

} // namespace
