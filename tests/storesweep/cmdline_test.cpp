// storesweep's command line, run as a child process on an array root without a kernel or system
// manager: what it prints and its exit status. A line that is accepted goes on to attach to the
// system manager and ends with status 32, which shows that nothing refused it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "storesweep_env.h"

// Runs the storesweep program once per command line and compares its whole output and exit status
// with text put together here. The storesweep() helper gives each run its own scratch root and
// environment, collects both output streams through one pipe and returns them with the status as
// an Outcome. The expected text starts with version_line(), followed by a message, the help text
// or the attach error. Status 0 stands for help and version, 1 for a refused line and 32 for an
// accepted one that found no system manager.
extern char **environ;

namespace {

// Compared byte for byte, including the blank line at the end, so a change to the program's
// options or their wording must be made here as well.
const char kHelp[] = "Syntax: storesweep [options] [-v <.sysvv name>]\n"
                     "storesweep options:\n"
                     "\n"
                     "--background(-b)               Run in server mode\n"
                     "--nocore(-c)                   Do not dump core on panic\n"
                     "--help(-h)                     Print this help text\n"
                     "--loglevel(-l) <loglevel>      Output with this log level\n"
                     "--dryrun(-n)                   Just print stats. Don't do any reclaim\n"
                     "--version(-X)                  Print version string, compile date and\n"
                     "                               time.\n"
                     "--segments(-s) <numsegs>       Partition DDS to so many segments\n"
                     "--loglen(-p)                   Print logpage queue len on master node\n"
                     "--wait(-w) <secs>              In interactive mode, wait for injects\n"
                     "\n";

const char kNoSysmgr[] = "error: Unable to attach to sysmgr.\n";

// The version and build stamps come from functions and are not spelled out, so the expected text
// needs no edit when they change.
std::string version_line()
{
    return std::string("Storesweep version ") + storesweep_version_string() + " compiled on " +
           storesweep_build_date() + " at " + storesweep_build_time() + ".\n";
}

// The exit status, or 128 plus the signal number if a signal ended the run, or -1 if it could not
// be run. The output holds both streams in the order they were written.
struct Outcome {
    int status;
    std::string out;
};

// storesweep with its output (standard output and error) on an empty scratch root, its waits
// divided by 1000.
Outcome storesweep(const std::vector<std::string> &args)
{
    // Stays at -1 if the directory, the pipe or the spawn fails. No test expects that value, so
    // such a run cannot pass.
    Outcome r{-1, ""};
    char root[] = "/tmp/storesweep-cmdline.XXXXXX";
    if (mkdtemp(root) == nullptr)
        return r;
    std::vector<std::string> env{std::string("QOR_ROOT=") + root, "QOR_INTERVALS=1000", "QOR_NODE=0"};
    for (char **e = environ; *e != nullptr; e++) {
        std::string s = *e;
        // Drops inherited variables that begin with QOR_, so that the caller's settings cannot
        // compete with the three set above. The search looks at position 0 only: QOR_NODE=3 is
        // dropped, while MY_QOR_NODE=3 is kept.
        if (s.rfind("QOR_", 0) != 0)
            env.push_back(s);
    }
    std::vector<std::string> argv{STORESWEEP};
    argv.insert(argv.end(), args.begin(), args.end());
    // These arrays point into the strings of argv and env, so neither vector may change until the
    // spawn is done. Both need the closing null pointer that posix_spawn looks for.
    std::vector<char *> av, ev;
    for (std::string &a : argv)
        av.push_back(&a[0]);
    av.push_back(nullptr);
    for (std::string &e : env)
        ev.push_back(&e[0]);
    ev.push_back(nullptr);
    int fds[2];
    // With close-on-exec the child keeps only the copies made on descriptors 1 and 2, since dup2
    // does not carry the flag over.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, av[0], &fa, nullptr, av.data(), ev.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent's own write end must go before the reading starts; otherwise read would never
    // report the end of the output and the loop would hang.
    close(fds[1]);
    char buf[4096];
    // Reads to the end before waiting for the child, which could otherwise block on a full pipe
    // and never exit. An interrupted read is tried again, and nothing is read if the spawn failed.
    for (ssize_t n; rc == 0 && ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR));) {
        if (n > 0)
            r.out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int ws = 0;
    // A run killed by SIGABRT, signal 6, gives 134, which cannot be mistaken for the statuses 0, 1
    // and 32 the tests expect.
    if (rc == 0 && waitpid(pid, &ws, 0) == pid)
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    std::system((std::string("rm -rf ") + root).c_str());
    return r;
}

// Lines refused through the help text: the message, a newline, the help text, status 1.
TEST(CommandLine, RefusedWithHelp)
{
    const std::string name31(31, 'n'), name32(32, 'n');
    // The loop adds a newline after the message. Messages that already end in one therefore expect
    // an empty line before the help text.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "Error -- must specify one ddstore vv name\n"},
        {{"-n"}, "Error -- must specify one ddstore vv name\n"},
        {{"-v", "a", "-v", "b"}, "Error -- Only one vv name can be specified\n"},
        {{"-v", name32}, "Error -- volume name \"" + name32 + "\" longer than 32 chars"},
        {{"-q"}, "Error -- unknown option: -q"},
        {{"-nq"}, "Error -- unknown option: -nq"},
        {{"--bogus"}, "Error -- unknown option: --bogus"},
        {{"-v", "a", "stray"}, "Error -- unknown option: stray"},
        {{"-w"}, "Incorrect command parameters for w option"},
        {{"-v", "a", "--wait"}, "Incorrect command parameters for w option"},
        {{"-v", "a", "-l"}, "Incorrect command parameters"},
        {{"-v", "a", "-s", "0"}, "Error -- segments \"0\" not between 1 and 64"},
        {{"-v", "a", "-s", "65"}, "Error -- segments \"65\" not between 1 and 64"},
        {{"-v", "a", "-s", "-1"}, "Error -- segments \"-1\" not between 1 and 64"},
        {{"-v", "a", "-s", "x"}, "Error -- bad number \"x\" for option -s"},
        {{"-v", "a", "-s", "8x"}, "Error -- bad number \"8x\" for option -s"},
        {{"-v", "a", "-s", " 8"}, "Error -- bad number \" 8\" for option -s"},
        {{"-v", "a", "-l", "abc"}, "Error -- bad number \"abc\" for option -l"},
        {{"-v", "a", "-l", "99999999999"}, "Error -- bad number \"99999999999\" for option -l"},
        {{"-v", "a", "-w", "5s"}, "Error -- bad number \"5s\" for option -w"},
        {{"-v", "a", "-w", "-5"}, "Error -- bad number \"-5\" for option -w"},
        {{"-v", "a|b"}, "Error -- volume name \"a|b\" contains '|'"},
        {{"-v", ""}, "Error -- must specify one ddstore vv name\n"},
    };
    for (const Case &c : cases) {
        Outcome r = storesweep(c.args);
        // back() must not be called on an empty vector, and the first case has no arguments.
        std::string what = c.args.empty() ? "(none)" : c.args.back();
        EXPECT_EQ(1, r.status) << what;
        EXPECT_EQ(version_line() + c.message + "\n" + kHelp, r.out) << what;
    }
    // 31 characters fit the name buffer with its terminating zero.
    Outcome r = storesweep({"-v", name31});
    EXPECT_EQ(32, r.status);
    EXPECT_EQ(std::string::npos, r.out.find("Error --")) << r.out;
}

// Both options end the run with status 0 before any attach. The volume name given after the
// version option is not acted on, or the run would end with 32 and the attach error.
TEST(CommandLine, HelpAndVersion)
{
    for (const char *opt : {"-h", "--help"}) {
        Outcome r = storesweep({opt});
        EXPECT_EQ(0, r.status) << opt;
        EXPECT_EQ(version_line() + kHelp, r.out) << opt;
    }
    for (const char *opt : {"-X", "--version"}) {
        Outcome r = storesweep({opt, "-v", "never-looked-up"});
        EXPECT_EQ(0, r.status) << opt;
        EXPECT_EQ(version_line(), r.out) << opt;
    }
}

// Server mode takes no client option: the level-3 line and status 1, before anything attaches.
TEST(CommandLine, ServerModeConflicts)
{
    // The three numbers in the line are the dry run flag, the count of -v names and the log length
    // flag. Each case sets one of them to 1, which shows that any one alone is enough to be
    // refused.
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"-b", "-n"}, "Cannot use dryrun 1 vvlstcnt 0 log len mode 0 in server mode\n"},
        {{"-b", "-v", "x"}, "Cannot use dryrun 0 vvlstcnt 1 log len mode 0 in server mode\n"},
        {{"--background", "-p"}, "Cannot use dryrun 0 vvlstcnt 0 log len mode 1 in server mode\n"},
    };
    for (const Case &c : cases) {
        Outcome r = storesweep(c.args);
        EXPECT_EQ(1, r.status) << c.args.back();
        EXPECT_EQ(version_line() + c.line, r.out) << c.args.back();
    }
    // Below level 3 the line is not written; the status stays.
    Outcome r = storesweep({"-l", "2", "-b", "-n"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(version_line(), r.out);
}

// Accepted lines: the options' own log lines, then the run that finds no system manager.
TEST(CommandLine, Accepted)
{
    // Options take effect from left to right: giving -s twice prints both values, and -l 2 before
    // -s silences its line. The last case shows that -w 0 and -l -1 are valid numbers and that the
    // attach error is printed even at level -1.
    struct Case {
        std::vector<std::string> args;
        std::string before; // printed between the version line and the error
    } cases[] = {
        {{"-v", "dds0"}, ""},
        {{"--vv", "dds0", "--segments", "4"}, "DDS Segs: 4\n"},
        {{"-v", "dds0", "-s", "64", "-s", "1"}, "DDS Segs: 64\nDDS Segs: 1\n"},
        {{"-v", "dds0", "-l", "2", "-s", "4"}, ""},
        {{"-nv", "dds0"}, "*** Dry run: No space will be freed ***\n"},
        {{"-v", "dds0", "-c", "-p", "-w", "0", "-l", "-1"}, ""},
    };
    for (const Case &c : cases) {
        Outcome r = storesweep(c.args);
        EXPECT_EQ(32, r.status) << c.args.back();
        EXPECT_EQ(version_line() + c.before + kNoSysmgr, r.out) << c.args.back();
    }
}

} // namespace
