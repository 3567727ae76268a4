// The in-house library calls one thread at a time: hash tables, binary search, error injection,
// memory, strings, sleeps and timed waits, the event and message logs, and (in child processes)
// panic and process end.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "arrayos_sim.h"
#include "qor/arrayos.h"

namespace {

struct Node {
    // Keep the link first: neither u_hash_init nor hash_add is told an offset for it.
    u_hash_link_t link;
    uint32_t id;
    int value;
};

// Hashes the id alone, so a key on the stack with just its id filled in lands in the same bucket
// as the stored node.
unsigned by_id(const void *n, unsigned buckets)
{
    return static_cast<const Node *>(n)->id % buckets;
}

// Follows the strcmp convention, where 0 means equal; returning true for a match would invert each
// lookup.
int same_id(const void *a, const void *b)
{
    return static_cast<const Node *>(a)->id == static_cast<const Node *>(b)->id ? 0 : 1;
}

int g_released;
void release(void *)
{
    g_released++;
}

TEST(Hash, CollidingKeysInOneBucket)
{
    // With 4 buckets the ids 1, 5, 9 and 13 share bucket 1; 2 has a bucket of its own.
    u_hash_t *h = u_hash_init(4, by_id, same_id);
    ASSERT_NE(nullptr, h);
    // The table hands back these very nodes, as the address comparisons further down check, so the
    // array has to outlive the table.
    Node nodes[] = {{{}, 1, 10}, {{}, 5, 50}, {{}, 9, 90}, {{}, 13, 130}, {{}, 2, 20}};
    for (Node &n : nodes)
        ASSERT_EQ(0, hash_add(h, &n));
    for (const Node &n : nodes) {
        // The key's value is 0, so finding the expected value shows that the stored node came back
        // and not the key.
        Node key{{}, n.id, 0};
        Node *found = static_cast<Node *>(hash_find(h, &key));
        ASSERT_NE(nullptr, found) << n.id;
        EXPECT_EQ(n.value, found->value);
    }
    // 17 % 4 is 1, so this miss has to get past the four colliding nodes instead of meeting an
    // empty bucket.
    Node missing{{}, 17, 0};
    EXPECT_EQ(nullptr, hash_find(h, &missing));

    // A second node with a known id is refused and the first stays.
    Node again{{}, 5, 51};
    EXPECT_EQ(EEXIST, hash_add(h, &again));
    Node key5{{}, 5, 0};
    EXPECT_EQ(50, static_cast<Node *>(hash_find(h, &key5))->value);

    // Removal from the middle of the chain, then from both of its ends.
    for (uint32_t id : {9u, 13u, 1u}) {
        Node key{{}, id, 0};
        Node *gone = static_cast<Node *>(hash_rm(h, &key));
        ASSERT_NE(nullptr, gone) << id;
        EXPECT_EQ(id, gone->id);
        EXPECT_EQ(nullptr, hash_find(h, &key)) << id;
        EXPECT_EQ(nullptr, hash_rm(h, &key)) << id;
    }
    // Id 5 is the one survivor of bucket 1; finding it shows that the three removals relinked the
    // chain correctly.
    EXPECT_EQ(&nodes[1], hash_find(h, &key5));
    Node key2{{}, 2, 0};
    EXPECT_EQ(&nodes[4], hash_find(h, &key2));

    g_released = 0;
    u_hash_free(h, release);
    // Five nodes were added and three removed, so the release callback runs for the two that
    // remain.
    EXPECT_EQ(2, g_released);
    // A bucket count of zero would make by_id divide by zero, so the table is refused at creation.
    EXPECT_EQ(nullptr, u_hash_init(0, by_id, same_id));
    EXPECT_EQ(nullptr, u_hash_init(4, nullptr, same_id));
}

// Ranges [seq, seq + n), as the L2TOC entries a checker searches.
struct Range {
    uint32_t seq, n;
};

// Takes the element first and the key second. The result says where the key lies: -1 before the
// range, 1 after it, 0 inside. For {10, 5}, key 14 gives 0 because 14 < 15, and key 15 gives 1.
int in_range(const void *elem, const void *key)
{
    const Range *r = static_cast<const Range *>(elem);
    uint32_t k = *static_cast<const uint32_t *>(key);
    if (k < r->seq)
        return -1;
    return k < r->seq + r->n ? 0 : 1;
}

TEST(BinarySearch, HitsMissesFirstAndLast)
{
    // Sorted and without overlap, as a binary search needs. Some neighbours touch (5 to 9, then 10
    // to 14) and others leave a gap (15 to 19), so both kinds of boundary are tried.
    const Range ranges[] = {{5, 5}, {10, 5}, {20, 10}, {30, 1}, {40, 8}};
    // The wanted value is the index of the range, or -1 for a miss. Key 29 is the last in {20,
    // 10}, 30 is the whole of {30, 1}, and 31 falls into the gap behind it.
    struct {
        uint32_t key;
        int want;
    } cases[] = {{4, -1}, {5, 0}, {9, 0}, {10, 1}, {14, 1}, {15, -1}, {19, -1}, {20, 2}, {29, 2},
                 {30, 3}, {31, -1}, {40, 4}, {47, 4}, {48, -1}, {1000, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(c.want, qor_binary_search(&c.key, ranges, 5, sizeof(Range), in_range)) << c.key;
    uint32_t key = 5;
    // With one element the first is also the last; with none the search must miss without calling
    // the comparator on an element.
    EXPECT_EQ(0, qor_binary_search(&key, ranges, 1, sizeof(Range), in_range));
    EXPECT_EQ(-1, qor_binary_search(&key, ranges, 0, sizeof(Range), in_range));
}

// Injection: three points and two actions, the first counting its runs with their context.
int g_runs;
void *g_context;

int count_action(void *context, qor_inj_t *, inj_action *)
{
    g_runs++;
    g_context = context;
    return 0;
}

// The context is not a real pointer here but a device number cast to one. An injection set to
// NODSK accepts any device, another needs an equal number, and a mismatch returns 1 without
// counting.
int device_action(void *context, qor_inj_t *inj, inj_action *)
{
    if (inj->inj_device_id != NODSK && inj->inj_device_id != static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context)))
        return 1;
    // Steps of 100 keep these runs apart from count_action's steps of 1 in the shared counter.
    g_runs += 100;
    return 0;
}

// A nonzero result refuses the registration, and register_inj hands that same value to its caller.
int refuse_recurring(qor_inj_t *inj)
{
    return inj->inj_recurring ? EPERM : 0;
}

// Sets up a fresh injection context of three points and two actions for each test, and clears it
// afterwards because the context is global to the process.
class Inj : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Zeroed so that points without a check have a null ip_validate_func. The arrays end with
        // SetUp, yet a later test reads their names back, so the context must keep copies.
        inj_point points[3] = {};
        const char *names[] = {"no_wait", "wait", "loop_of_do_master_work"};
        for (int i = 0; i < 3; i++) {
            points[i].ifc_point.id = static_cast<uint32_t>(i);
            std::strcpy(points[i].ifc_point.name, names[i]);
        }
        points[2].ip_validate_func = refuse_recurring;
        inj_action actions[2] = {};
        actions[0].ifc_action.id = 0;
        std::strcpy(actions[0].ifc_action.name, "count");
        actions[0].ia_action = count_action;
        actions[1].ifc_action.id = 1;
        std::strcpy(actions[1].ifc_action.name, "device");
        actions[1].ia_action = device_action;
        ASSERT_EQ(0, init_inj_context(points, 3, actions, 2));
        g_runs = 0;
        g_context = nullptr;
    }
    // Null arrays are accepted here because both counts are zero; a null array with a count of 1
    // gives EINVAL.
    void TearDown() override { ASSERT_EQ(0, init_inj_context(nullptr, 0, nullptr, 0)); }

    // The firing convention of the tools.
    static int fire(int n, void *context = nullptr)
    {
        // The bound is tested before the table is indexed, so fire(3) with three points never
        // reads inj_table[3].
        if (inj_enabled && inj_point_num > n && inj_table[n] != nullptr)
            return qor_real_inj(n, context);
        // Differs from the 0 and 1 that the actions return, so a test can tell "not called" from
        // "called".
        return -1;
    }

    static qor_inj_t inj(uint32_t point, uint32_t action, uint32_t id, uint32_t recurring, uint32_t frequency = 0)
    {
        qor_inj_t i;
        std::memset(&i, 0, sizeof i);
        i.inj_point = point;
        i.inj_action = action;
        i.inj_id = id;
        i.inj_recurring = recurring;
        i.inj_frequency = frequency;
        // Set after the memset, since a device id left at 0 would name device 0 instead of
        // matching any.
        i.inj_device_id = NODSK;
        return i;
    }
};

TEST_F(Inj, FiresOnlyWhenEnabledRegisteredAndArmed)
{
    EXPECT_EQ(3, inj_point_num);
    EXPECT_EQ(0, inj_enabled);
    EXPECT_EQ(-1, fire(1));
    // Calls past the guards in fire: with nothing armed at the point, the function itself returns
    // 0 and runs no action.
    EXPECT_EQ(0, qor_real_inj(1, nullptr));
    EXPECT_EQ(0, g_runs);

    qor_inj_t a = inj(1, 0, 7, 1);
    ASSERT_EQ(0, register_inj(&a));
    EXPECT_EQ(1, inj_enabled);
    EXPECT_EQ(nullptr, inj_table[0]);
    EXPECT_NE(nullptr, inj_table[1]);
    EXPECT_EQ(nullptr, inj_table[2]);
    // Left uninitialised on purpose of the check: its address is compared and its value is never
    // read.
    int ctx;
    EXPECT_EQ(0, fire(1, &ctx));
    EXPECT_EQ(0, fire(1, &ctx));
    EXPECT_EQ(2, g_runs);
    EXPECT_EQ(&ctx, g_context);
    EXPECT_EQ(-1, fire(0));
    EXPECT_EQ(-1, fire(2));
    EXPECT_EQ(-1, fire(3));
    EXPECT_EQ(2, g_runs);

    // Removed, it no longer fires; a second removal finds nothing.
    ASSERT_EQ(0, remove_inj(&a));
    EXPECT_EQ(0, inj_enabled);
    EXPECT_EQ(nullptr, inj_table[1]);
    EXPECT_EQ(-1, fire(1));
    EXPECT_EQ(0, qor_real_inj(1, nullptr));
    EXPECT_EQ(2, g_runs);
    EXPECT_EQ(ENOENT, remove_inj(&a));
}

TEST_F(Inj, FrequencyAndOneShot)
{
    // Not recurring, with a frequency of 3: the first two calls return 0 without running the
    // action and the third runs it. The return value cannot tell these apart, so g_runs is
    // checked.
    qor_inj_t every_third = inj(2, 0, 1, 0, 3);
    ASSERT_EQ(0, register_inj(&every_third));
    EXPECT_EQ(0, fire(2));
    EXPECT_EQ(0, fire(2));
    EXPECT_EQ(0, g_runs);
    EXPECT_EQ(0, fire(2));
    EXPECT_EQ(1, g_runs);
    // Not recurring: disarmed once it fired.
    EXPECT_EQ(nullptr, inj_table[2]);
    EXPECT_EQ(0, inj_enabled);
    EXPECT_EQ(-1, fire(2));
}

TEST_F(Inj, RefusalsAndRemovalById)
{
    // Valid points are 0 to 2 and valid actions 0 to 1, so 3 and 2 are each one past the end. The
    // third injection is in range but recurring, which point 2 refuses.
    qor_inj_t bad_point = inj(3, 0, 1, 1), bad_action = inj(0, 2, 1, 1), refused = inj(2, 0, 1, 1);
    EXPECT_EQ(EINVAL, register_inj(&bad_point));
    EXPECT_EQ(EINVAL, register_inj(&bad_action));
    EXPECT_EQ(EPERM, register_inj(&refused)); // the point's own check
    EXPECT_EQ(0, inj_enabled);

    // Two injections share point 0 under different ids, so one firing runs both and adds 2. With
    // the second removed, the next firing adds 1, making 3.
    qor_inj_t one = inj(0, 0, 1, 1), two = inj(0, 0, 2, 1);
    ASSERT_EQ(0, register_inj(&one));
    ASSERT_EQ(0, register_inj(&two));
    EXPECT_EQ(0, fire(0));
    EXPECT_EQ(2, g_runs);
    ASSERT_EQ(0, remove_inj(&two));
    EXPECT_EQ(0, fire(0));
    EXPECT_EQ(3, g_runs);
    // An id of 0 in a removal stands for the injections of the point in general: ids 1 and 2 are
    // both armed when it is used, and the table entry is null afterwards.
    qor_inj_t all = inj(0, 0, 0, 0);
    ASSERT_EQ(0, register_inj(&two));
    ASSERT_EQ(0, remove_inj(&all));
    EXPECT_EQ(nullptr, inj_table[0]);
}

TEST_F(Inj, ActionsSeeTheInjectionAndTheContext)
{
    qor_inj_t any = inj(1, 1, 1, 1), dev9 = inj(0, 1, 2, 1);
    dev9.inj_device_id = 9;
    ASSERT_EQ(0, register_inj(&any));
    ASSERT_EQ(0, register_inj(&dev9));
    EXPECT_EQ(0, fire(1, reinterpret_cast<void *>(uintptr_t{3})));
    EXPECT_EQ(100, g_runs);
    // Device 3 does not match 9, so the action's 1 comes back through qor_real_inj and the counter
    // stays at 100.
    EXPECT_EQ(1, fire(0, reinterpret_cast<void *>(uintptr_t{3})));
    EXPECT_EQ(100, g_runs);
    EXPECT_EQ(0, fire(0, reinterpret_cast<void *>(uintptr_t{9})));
    EXPECT_EQ(200, g_runs);
}

TEST_F(Inj, RegisteredPointsAndActionsReadBack)
{
    EXPECT_EQ(3, get_inj_point_num());
    EXPECT_EQ(2, get_inj_action_num());
    inj_point points[3];
    inj_action actions[2];
    EXPECT_EQ(3, get_inj_points(points));
    EXPECT_EQ(2, get_inj_actions(actions));
    EXPECT_STREQ("loop_of_do_master_work", points[2].ifc_point.name);
    EXPECT_EQ(2u, points[2].ifc_point.id);
    EXPECT_STREQ("device", actions[1].ifc_action.name);

    // A second registration of the context disarms everything.
    qor_inj_t a = inj(1, 0, 1, 1);
    ASSERT_EQ(0, register_inj(&a));
    // Passes back the points just read, but two of them and one action, so the new counts show
    // that the old context was replaced.
    ASSERT_EQ(0, init_inj_context(points, 2, actions, 1));
    EXPECT_EQ(2, inj_point_num);
    EXPECT_EQ(0, inj_enabled);
    EXPECT_EQ(nullptr, inj_table[1]);
    EXPECT_EQ(EINVAL, init_inj_context(nullptr, 1, actions, 1));
}

TEST(Memory, ZeroFilledAndInjectedFailures)
{
    unsigned char *p = static_cast<unsigned char *>(qor_alloc(4096));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 4096; i++)
        ASSERT_EQ(0, p[i]);
    qor_set_memory(p, 0xab, 4096);
    p = static_cast<unsigned char *>(qor_realloc(p, 8192));
    ASSERT_NE(nullptr, p);
    // Byte 4095 is the last one of the old block, so its pattern shows that growing kept the whole
    // content.
    EXPECT_EQ(0xab, p[4095]);
    qor_free(p);
    qor_free(nullptr);

    // The count starts at this call and the failure happens once: the second allocation fails and
    // the third succeeds again.
    ASSERT_EQ(0, arrayos_sim_fail("qor_alloc", 2));
    void *first = qor_alloc(16), *second = qor_alloc(16), *third = qor_alloc(16);
    EXPECT_NE(nullptr, first);
    EXPECT_EQ(nullptr, second);
    EXPECT_NE(nullptr, third);
    qor_free(first);
    qor_free(third);
    // Refused arguments: a function name that cannot be made to fail, and a call number of 0,
    // since counting starts at 1.
    EXPECT_EQ(EINVAL, arrayos_sim_fail("qor_print", 1));
    EXPECT_EQ(EINVAL, arrayos_sim_fail("qor_alloc", 0));
}

TEST(Strings, CopyIsBoundedTerminatedAndPadded)
{
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // The limit includes the terminator, so 4 leaves room for three characters. The x bytes behind
    // it show that nothing past the limit is written.
    qor_strncpy(buf, "abcdef", 4);
    EXPECT_EQ(0, std::memcmp(buf, "abc\0xxxx", 8));
    std::memset(buf, 'x', sizeof buf);
    qor_strncpy(buf, "ab", 8);
    EXPECT_EQ(0, std::memcmp(buf, "ab\0\0\0\0\0\0", 8));
    std::memset(buf, 'x', sizeof buf);
    // A source as long as the buffer loses its last character to the terminator.
    qor_strncpy(buf, "abcdefgh", 8);
    EXPECT_EQ(0, std::memcmp(buf, "abcdefg\0", 8));
}

TEST(Process, Ids)
{
    EXPECT_EQ(getpid(), qor_getpid());
    uint64_t mine = qor_my_thread_id(), other = 0;
    std::thread t([&] { other = qor_my_thread_id(); });
    // Joining before the comparison makes the other thread's write to the captured variable
    // visible and free of a race.
    t.join();
    EXPECT_NE(0u, mine);
    EXPECT_NE(mine, other);
}

double seconds_of(const std::function<void()> &f)
{
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Sleep, IntervalsDivideLongWaits)
{
    // The divisor shortens the 3 s sleep to about 3 ms, so the bound of 2 s leaves ample room for
    // a slow machine.
    setenv("QOR_INTERVALS", "1000", 1);
    EXPECT_LT(seconds_of([] { EXPECT_EQ(0, sleep_check(3)); }), 2.0);
    setenv("QOR_INTERVALS", "-5", 1); // not a positive divisor: the real length
    EXPECT_GE(seconds_of([] { sleep_check(1); }), 0.9);
    unsetenv("QOR_INTERVALS");
}

TEST(Cv, TimedWaitTimesOutOrWakes)
{
    qor_mutex_t m;
    qor_cv_t cv;
    qor_mutex_init(&m);
    qor_cv_init(&cv);
    qor_mutex_enter(&m);
    // The timeout is in milliseconds, and the lower bound of 25 ms leaves some slack below the 30
    // ms asked for. The mutex must be held at the call and is held again on return.
    double took = seconds_of([&] { EXPECT_EQ(ETIMEDOUT, qor_cv_timedwait(&cv, &m, 30)); });
    EXPECT_GE(took, 0.025);
    bool ready = false;
    // Started while this thread holds the mutex, so it cannot set the flag or signal until the
    // wait has released it; the wake-up cannot be lost.
    std::thread t([&] {
        qor_mutex_enter(&m);
        ready = true;
        qor_cv_signal(&cv);
        qor_mutex_exit(&m);
    });
    int rc = 0;
    // The flag is rechecked because a wait may return 0 without a signal; a timeout makes rc
    // nonzero and ends the loop.
    while (!ready && rc == 0)
        rc = qor_cv_timedwait(&cv, &m, 60000);
    EXPECT_EQ(0, rc);
    EXPECT_TRUE(ready);
    qor_mutex_exit(&m);
    t.join();
}

// A scratch directory as the array's root.
class Root : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, since mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/arrayos_root_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        root_ = tmpl;
        setenv("QOR_ROOT", root_.c_str(), 1);
        setenv("QOR_NODE", "3", 1);
    }
    void TearDown() override
    {
        unsetenv("QOR_ROOT");
        unsetenv("QOR_NODE");
        std::system(("rm -rf " + root_).c_str());
    }
    // The path is taken below the scratch root and must start with a slash. A file that cannot be
    // opened gives an empty vector, which the size checks then report.
    std::vector<std::string> read_lines(const std::string &path)
    {
        std::ifstream in(root_ + path);
        std::vector<std::string> v;
        for (std::string l; std::getline(in, l);)
            v.push_back(l);
        return v;
    }
    std::string root_;
};

TEST_F(Root, EventLineUnderTheRoot)
{
    ASSERT_EQ(0, evt_comp_printf(6, 128, 4, 0, 0, 0, 0, "GC: Start run on DDS vv %s (id %d) Dryrun: %d\n", "dds0", 12, 1));
    // The newline inside the text becomes a space and the trailing ones are dropped, so one event
    // stays one line and ends in the "s" of "lines".
    ASSERT_EQ(0, evt_comp_printf(1, 2, 3, 4, 5, 6, 7, "two\nlines\n\n"));
    std::vector<std::string> lines = read_lines("/var/log/qor/events");
    ASSERT_EQ(2u, lines.size());
    // Node 3 is the value SetUp put into QOR_NODE.
    std::regex head(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} node 3 pid \d+ )");
    EXPECT_TRUE(std::regex_search(lines[0], head)) << lines[0];
    EXPECT_NE(std::string::npos, lines[0].find(" [6 128 4 0 0 0 0] GC: Start run on DDS vv dds0 (id 12) Dryrun: 1"));
    EXPECT_EQ('1', lines[0].back());
    EXPECT_NE(std::string::npos, lines[1].find(" [1 2 3 4 5 6 7] two lines"));
    EXPECT_EQ('s', lines[1].back());
}

TEST_F(Root, MessageLog)
{
    ASSERT_EQ(0, log_message_init());
    ASSERT_EQ(0, log_message(1, "storesweep: could not create %s thread.\n", "x"));
    std::vector<std::string> lines = read_lines("/var/log/qor/messages");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find(" [1] storesweep: could not create x thread."));
    EXPECT_EQ(0, em_producer_init());
    // No directory can be created under /proc, even by root, so the event cannot be written.
    // TearDown removes root_ and not this variable's value, so the scratch directory still goes
    // away.
    setenv("QOR_ROOT", "/proc/nonexistent", 1);
    EXPECT_EQ(-1, evt_comp_printf(6, 128, 4, 0, 0, 0, 0, "lost"));
}

// Runs `body` in a child whose standard output is captured; the wait status and the output.
struct Child {
    // The raw value from waitpid, to be read through the WIFEXITED and WIFSIGNALED family of
    // macros.
    int status;
    std::string out;
};

// Forks, points the child's standard output at a pipe, optionally changes its directory and runs
// the body there, so that a panic or an exit ends the child and not the test program.
Child in_child(const char *dir, const std::function<void()> &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, ""};
    // Emptied before the fork; otherwise text still buffered would be copied into the child and
    // could turn up in the captured output.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        if (dir != nullptr && chdir(dir) != 0)
            _exit(99);
        body();
        // Reached when the body returns although it should have ended the process; 98 marks that
        // case and 99 a failed chdir. _exit keeps the child from running the test program's exit
        // handlers.
        _exit(98);
    }
    // The parent's copy of the write end has to go, or the read loop would never see end of file.
    close(fds[1]);
    Child c{0, ""};
    char buf[512];
    ssize_t n;
    // The pipe is drained before waitpid, because a child writing more than the pipe holds would
    // block and never exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        c.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, &c.status, 0);
    return c;
}

TEST_F(Root, PanicPrintsAndAbortsWithoutCore)
{
    Child c = in_child(root_.c_str(), [] {
        struct rlimit rl = {RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &rl); // as permissive as the hard limit allows
        qor_init_panic(0);
        qor_panic("Assertion point: file: %s, line: %d\n", "mapaudit", 42);
    });
    ASSERT_TRUE(WIFSIGNALED(c.status));
    EXPECT_EQ(SIGABRT, WTERMSIG(c.status));
    EXPECT_FALSE(WCOREDUMP(c.status));
    EXPECT_EQ("Assertion point: file: mapaudit, line: 42\n", c.out);
    // The child ran in this directory, so a core file with a relative name would appear here.
    DIR *d = opendir(root_.c_str());
    ASSERT_NE(nullptr, d);
    while (dirent *e = readdir(d))
        EXPECT_NE(0, std::strncmp(e->d_name, "core", 4)) << e->d_name;
    closedir(d);

    // A message without its newline gets one.
    c = in_child(nullptr, [] { qor_panic("qor_thdpool_dispatch failed"); });
    EXPECT_EQ("qor_thdpool_dispatch failed\n", c.out);
}

TEST(Panic, CoreAllowedAgainAfterItWasRefused)
{
    // The dumpable flag belongs to the whole process, so it is switched in a child, which reports
    // both readings through its exit code.
    Child c = in_child(nullptr, [] {
        qor_init_panic(0);
        int off = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
        qor_init_panic(1);
        int on = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
        _exit(off == 0 && on == 1 ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(c.status));
    EXPECT_EQ(0, WEXITSTATUS(c.status));
}

TEST(Death, ExitsOneWithOrWithoutAMessage)
{
    Child c = in_child(nullptr, [] { qor_death("Unknown getopt_long_only() value: %02X", 0x3f); });
    ASSERT_TRUE(WIFEXITED(c.status));
    EXPECT_EQ(1, WEXITSTATUS(c.status));
    // %02X prints 0x3f as 3F, and the missing newline is added as it is for a panic.
    EXPECT_EQ("Unknown getopt_long_only() value: 3F\n", c.out);

    c = in_child(nullptr, [] {
        qor_print("help text\n");
        // A null message prints nothing of its own, and the earlier text still has to reach the
        // pipe before the process ends with 1.
        qor_death(nullptr);
    });
    ASSERT_TRUE(WIFEXITED(c.status));
    EXPECT_EQ(1, WEXITSTATUS(c.status));
    EXPECT_EQ("help text\n", c.out);
}

} // namespace
