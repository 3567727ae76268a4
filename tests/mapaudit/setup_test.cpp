// Process set-up of the program: resource limits, priority and CPU affinity, with the calls
// refused in the child by a seccomp filter or a capability it does not have.
#include <gtest/gtest.h>

#include <errno.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "child.h"

using namespace mapaudit_test;

namespace {

// Makes the listed system calls fail with their errno in this process and what it runs.
void refuse(const std::vector<std::pair<int, int>> &calls)
{
    std::vector<sock_filter> f;
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)));
    // Call numbers mean something only per architecture, so that is tested first: x86-64 skips the
    // next instruction, and other architectures fall into it and are allowed.
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0));
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
    for (const auto &c : calls) {
        // Each pair adds a compare and a return. A match falls through to the return with its
        // errno; a mismatch skips that one instruction, on to the next pair or the final allow.
        f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(c.first), 0, 1));
        f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(c.second) & SECCOMP_RET_DATA)));
    }
    f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    // The pointer is taken after the last push_back, since growth may move the vector's storage.
    // Two pairs give 4 + 2 * 2 + 1 = 9 instructions.
    struct sock_fprog prog = {static_cast<unsigned short>(f.size()), f.data()};
    // Without no_new_privs an unprivileged process may not install a filter. Both settings survive
    // execve, so they bind the program too. Exit status 126 matches neither 32 nor 25, so a test
    // cannot pass without its filter.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
        _exit(126);
}

// Drops a capability from what the program will hold (as root it takes the bounding set).
void drop_capability(int cap)
{
    // The bounding set limits what execve can grant: the caller keeps its present capabilities,
    // and the loss takes effect in the program executed next.
    prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
}

const char kStart[] = "\n\nmapaudit: starting at time <date>\n";
const char kEnd[] = "\n\nmapaudit: ending at time <date>, elapsed time <secs> sec.\n";

class Setup : public ::testing::Test {
protected:
    void SetUp() override { root_.mkdirs("var/log/qor"); }
    TempDir root_;
};

TEST_F(Setup, RefusedPermissionLetsTheRunGoOn)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, int>> refused;
        std::vector<std::string> args;
    };
    // EPERM, and for setpriority also EACCES, must not end the run. OtherFailuresStopWithStatus25
    // gives the same calls EINVAL and expects a stop, so the errno decides.
    const Case cases[] = {
        {"priority and affinity EPERM", {{__NR_setpriority, EPERM}, {__NR_sched_setaffinity, EPERM}}, {"vv1"}},
        {"raising the priority EACCES", {{__NR_setpriority, EACCES}}, {"-s", "vv1"}},
        {"reading the priority EPERM", {{__NR_getpriority, EPERM}}, {"vv1"}},
        {"reading the affinity EPERM", {{__NR_sched_getaffinity, EPERM}}, {"-z", "vv1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = run_mapaudit(c.args, root_.path(), [&c] { refuse(c.refused); });
        // Past the set-up, the run stops only where the array is missing.
        EXPECT_EQ(32, r.status);
        EXPECT_EQ(version_line() + kStart + kEnd + "error: Unable to attach to sysmgr.\n", masked(r.out));
    }
}

TEST_F(Setup, WithoutTheCapabilityToRaiseThePriority)
{
    // No errno is injected here: the kernel itself judges the request. The expected output equals
    // that of the filtered EACCES case above.
    ChildResult r = run_mapaudit({"-s", "vv1"}, root_.path(), [] { drop_capability(CAP_SYS_NICE); });
    EXPECT_EQ(32, r.status);
    EXPECT_EQ(version_line() + kStart + kEnd + "error: Unable to attach to sysmgr.\n", masked(r.out));
}

TEST_F(Setup, OtherFailuresStopWithStatus25)
{
    struct Case {
        std::vector<std::pair<int, int>> refused;
        const char *message;
    };
    const Case cases[] = {
        {{{__NR_getpriority, EINVAL}}, "Error getpriority, errno 22: Invalid argument\n"},
        {{{__NR_sched_getscheduler, ESRCH}}, "Error sched_getscheduler, errno 3: No such process\n"},
        {{{__NR_setpriority, EINVAL}}, "Error setpriority, errno 22: Invalid argument\n"},
        {{{__NR_sched_getaffinity, EINVAL}}, "Error sched_getaffinity, errno 22: Invalid argument\n"},
        {{{__NR_sched_setaffinity, EINVAL}}, "Error sched_setaffinity, errno 22: Invalid argument\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        ChildResult r = run_mapaudit({"vv1"}, root_.path(), [&c] { refuse(c.refused); });
        EXPECT_EQ(25, r.status);
        // Order counts as well: the error, the exit code report, then the ending banner, whose two
        // leading newlines leave two blank lines.
        EXPECT_EQ(version_line() + kStart + c.message + "Mapaudit exit code reported to PM: 25\n" + kEnd,
                  masked(r.out));
    }
    // The five runs share one root, so a log file left by any of them would show here.
    EXPECT_TRUE(list_dir(root_.path() + "/var/log/qor").empty());
}

TEST_F(Setup, OpenFileLimitAboveTheHardLimitWithoutCapSysResource)
{
    ChildResult r = run_mapaudit({"vv1"}, root_.path(), [] {
        // Lowering the hard limit needs no privilege, but raising it again takes CAP_SYS_RESOURCE.
        // With that capability gone, a request above 1024 fails with EPERM, which is errno 1.
        struct rlimit rl = {1024, 1024};
        setrlimit(RLIMIT_NOFILE, &rl);
        drop_capability(CAP_SYS_RESOURCE);
    });
    EXPECT_EQ(25, r.status);
    EXPECT_EQ(version_line() + kStart + "Error setting RLIMIT_NOFILE, errno 1: Operation not permitted\n" +
                  "Mapaudit exit code reported to PM: 25\n" + kEnd,
              masked(r.out));
}

TEST_F(Setup, LevelSixShowsPriorityAndAffinity)
{
    long ncpu = sysconf(_SC_NPROCESSORS_CONF);
    struct Case {
        std::vector<std::string> args;
        long cpus;
    };
    const Case cases[] = {{{"-l", "6", "vv1"}, 1}, {{"-l", "6", "-s", "vv1"}, ncpu}, {{"-u", "-l", "6", "vv1"}, 1}};
    for (const Case &c : cases) {
        ChildResult r = run_mapaudit(c.args, root_.path());
        EXPECT_EQ(32, r.status);
        // Policy 0 is SCHED_OTHER, whose static priority range on Linux is 0 to 0. The newline
        // after the count matters: without it an expected 1 would also match the start of 16.
        std::regex lines("mapaudit_priority: min_priority 0 max_priority 0 priority -?\\d+ policy 0\n"
                         "mapaudit_cpu_affinity: cpu_mask 0x[0-9a-f]+ CPU_COUNT " +
                         std::to_string(c.cpus) + "\n");
        EXPECT_TRUE(std::regex_search(r.out, lines)) << r.out;
    }
}

} // namespace
