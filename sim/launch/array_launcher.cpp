/*
 * Runs a simulated array as child processes inside a private directory tree. The constructor makes
 * the tree, generate fills it through famgen, and start launches the daemon and holds the caller
 * back until its first output line arrives. Programs all go through spawn, which hands back a pid
 * and the read end of one pipe; ArrayChild::wait drains that pipe and reaps the process. The paths
 * set in the constructor reach each child through the environment, so ok() should be checked
 * before anything is run.
 */
#include "array_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char **environ;

namespace {

// How long arrayosd may take to listen (a loaded machine).
constexpr int kStartMs = 30000;

// Folds a wait status into one number: exit(3) gives 3, death by SIGTERM (15) gives 128 + 15 =
// 143.
int exit_status(int ws)
{
    if (WIFEXITED(ws))
        return WEXITSTATUS(ws);
    if (WIFSIGNALED(ws))
        return 128 + WTERMSIG(ws);
    return -1;
}

} // namespace

// Reading to end of file comes before waitpid because a child blocked on a full pipe would never
// exit. End of file needs every copy of the write end closed, so a descendant that keeps the
// output open also delays the return.
int ArrayChild::wait(std::string *output)
{
    if (pid <= 0)
        return -1;
    if (out >= 0) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(out, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (output != nullptr)
                output->append(buf, static_cast<size_t>(n));
        }
        ::close(out);
        out = -1;
    }
    int ws = 0;
    while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    // Forgetting the pid makes a second wait or stop return -1 instead of touching a number the
    // system may have reused.
    pid = -1;
    return exit_status(ws);
}

int ArrayChild::stop(std::string *output)
{
    // The guard matters for kill: pid -1 would signal every process this user may signal, and 0
    // the whole process group.
    if (pid <= 0)
        return -1;
    ::kill(pid, SIGTERM);
    return wait(output);
}

ArrayLauncher::ArrayLauncher(long intervals, const std::string &parent) : intervals_(intervals > 0 ? intervals : 1)
{
    std::string tmpl = parent + "/qorarray.XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        return;
    // Set before the subdirectories are made, so the destructor removes the directory even when
    // that step fails; root_ then stays empty and ok() is false.
    dir_ = buf.data();
    std::error_code ec;
    std::filesystem::create_directories(dir_ + "/root/var/run/qor", ec);
    if (ec)
        return;
    root_ = dir_ + "/root";
    socket_ = root_ + "/var/run/qor/arrayosd.sock";
}

ArrayLauncher::~ArrayLauncher()
{
    // The daemon must be gone before the tree it works in is deleted.
    stop();
    if (!dir_.empty() && !keep_) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool ArrayLauncher::generate(const std::string &famgen, const std::string &recipe, std::string &error)
{
    std::string file = dir_ + "/fixture.recipe";
    {
        std::ofstream o(file);
        o << recipe;
        if (!o) {
            error = "cannot write " + file;
            return false;
        }
    }
    std::string out;
    int rc = run({famgen, "gen", file, root_}, 0, &out);
    if (rc != 0) {
        error = "famgen gen ended with " + std::to_string(rc) + ": " + out;
        return false;
    }
    return true;
}

bool ArrayLauncher::start(const std::string &arrayosd, std::string &error)
{
    if (running()) {
        error = "the array runs already";
        return false;
    }
    if (!spawn({arrayosd}, 0, daemon_, error))
        return false;
    std::string line;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    // One byte per read, so nothing past the first line is consumed; later output stays in the
    // pipe for wait. The poll timeout is recomputed from the fixed deadline, so slow partial
    // output cannot extend it.
    while (line.empty() || line.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{daemon_.out, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char c;
        ssize_t n = ::read(daemon_.out, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line += c;
    }
    // Covers a timeout, an early exit and an unexpected first line alike. Stopping reaps the child
    // and clears its pid, so start can be called again.
    if (line.rfind("arrayosd: listening on ", 0) != 0) {
        std::string rest;
        int rc = daemon_.stop(&rest);
        error = "arrayosd did not start (status " + std::to_string(rc) + "): " + line + rest;
        return false;
    }
    return true;
}

int ArrayLauncher::stop()
{
    return daemon_.stop();
}

std::vector<std::string> ArrayLauncher::environment(int node, const std::vector<std::string> &extra) const
{
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        std::string s = *e;
        // Inherited values are dropped because getenv normally returns the first match, which
        // would hide the ones appended below.
        if (s.rfind("QOR_ROOT=", 0) == 0 || s.rfind("QOR_NODE=", 0) == 0 || s.rfind("QOR_INTERVALS=", 0) == 0)
            continue;
        env.push_back(s);
    }
    env.push_back("QOR_ROOT=" + root_);
    env.push_back("QOR_NODE=" + std::to_string(node));
    env.push_back("QOR_INTERVALS=" + std::to_string(intervals_));
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

bool ArrayLauncher::spawn(const std::vector<std::string> &argv, int node, ArrayChild &child, std::string &error,
                          const std::vector<std::string> &extra) const
{
    if (argv.empty()) {
        error = "nothing to run";
        return false;
    }
    // Everything the child needs is made before the fork (the parent may have threads).
    std::vector<std::string> env = environment(node, extra);
    // These arrays only point into argv and env, so neither may change before execve.
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    int pipefd[2];
    // Close-on-exec keeps the pipe out of other programs started meanwhile, whose copy of the
    // write end would hold back end of file. The dup2 copies on 1 and 2 do not inherit the flag.
    if (::pipe2(pipefd, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(devnull, 0);
        ::dup2(pipefd[1], 1);
        ::dup2(pipefd[1], 2);
        ::execve(args[0], args.data(), envp.data());
        // Reached only if execve fails; the caller sees status 127. _exit skips the exit handlers
        // and stdio buffers copied from the parent.
        _exit(127);
    }
    ::close(pipefd[1]);
    if (devnull >= 0)
        ::close(devnull);
    if (pid < 0) {
        ::close(pipefd[0]);
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    child.pid = pid;
    child.out = pipefd[0];
    return true;
}

int ArrayLauncher::run(const std::vector<std::string> &argv, int node, std::string *output,
                       const std::vector<std::string> &extra) const
{
    ArrayChild child;
    std::string error;
    if (!spawn(argv, node, child, error, extra)) {
        if (output != nullptr)
            *output = error;
        return -1;
    }
    return child.wait(output);
}

int ArrayLauncher::ctl(const std::vector<std::string> &words, std::string *output) const
{
    std::vector<std::string> argv{arrayctl_};
    argv.insert(argv.end(), words.begin(), words.end());
    return run(argv, 0, output);
}

std::string journal_field(const std::string &line, const std::string &key)
{
    // The added leading blank lets a key at the start of the line match, while "id" does not match
    // inside "vid=". For "vid=7 node=1" and key "node", the match is at 6, the value starts at 12,
    // and substr clamps the missing end to give "1".
    std::string k = " " + key + "=", l = " " + line;
    size_t at = l.find(k);
    if (at == std::string::npos)
        return "";
    at += k.size();
    std::string v = l.substr(at, l.find(' ', at) - at);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    return v;
}
