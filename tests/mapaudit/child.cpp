/*
 * Forks a child with its standard output on a pipe, reads the pipe to its end and then reaps the
 * child, so a caller gets text and status together. run_mapaudit executes the built program in
 * such a child and run_in_child runs a function of the test; both go through spawn, which hands
 * the pid and the read end to collect. The remaining helpers build and remove scratch trees, read
 * files and directories back, and give output a form that can be compared between runs.
 */
#include "child.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "mapaudit_version.h"

namespace mapaudit_test {

namespace {

ChildResult collect(pid_t pid, int fd)
{
    // The pipe is drained before waiting: a child that fills it blocks in write, and a parent
    // already in waitpid would then wait forever.
    ChildResult r;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // An exit code is passed on as it is; a death by signal follows the shell's convention, so
    // SIGKILL (9) gives 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    return r;
}

// Runs in_child (which does not return) in a forked child whose standard output is a pipe.
ChildResult spawn(const std::function<void()> &in_child)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    // Output still buffered at the fork would be copied into the child and could be written a
    // second time, into the pipe.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        close(fds[1]);
        in_child();
        _exit(0);
    }
    // While the parent holds a write end open, read never reports the end of the pipe and collect
    // would not finish.
    close(fds[1]);
    return collect(pid, fds[0]);
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    // The result is ignored and 0 returned, because any other value would stop the walk and leave
    // the remaining entries.
    remove(path);
    return 0;
}

} // namespace

ChildResult run_mapaudit(const std::vector<std::string> &args, const std::string &root,
                         const std::function<void()> &before_exec, const std::vector<std::string> &env)
{
    std::vector<std::string> envs = {"QOR_ROOT=" + root, "QOR_INTERVALS=1000", "PATH=/usr/bin:/bin"};
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char *> envp;
    // These pointers refer to the strings in envs, which must not change before execve.
    for (std::string &e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_s = {MAPAUDIT_BIN};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return spawn([&] {
        if (before_exec)
            before_exec();
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails, since it does not return on success.
        _exit(127);
    });
}

ChildResult run_in_child(const std::function<void()> &body)
{
    return spawn([&] {
        body();
        // _exit does not flush stdio, so text the body left buffered would be lost without this.
        fflush(nullptr);
        _exit(0);
    });
}

std::string masked(const std::string &out)
{
    static const std::regex date(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)");
    static const std::regex secs(R"(elapsed time \d+\.\d{3} sec)");
    return std::regex_replace(std::regex_replace(out, date, "<date>"), secs, "elapsed time <secs> sec");
}

TempDir::TempDir()
{
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/mapaudit_test.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    path_ = buf.data();
}

TempDir::~TempDir()
{
    // FTW_DEPTH visits a directory after its contents, when it is empty and can be removed;
    // FTW_PHYS keeps the walk from following symbolic links out of the tree.
    nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::mkdirs(const std::string &rel) const
{
    std::string full = path_;
    std::stringstream parts(rel);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        full += "/" + part;
        // A directory that already exists just makes this call fail, so overlapping paths can be
        // created one after another.
        mkdir(full.c_str(), 0755);
    }
    return full;
}

std::string TempDir::write(const std::string &rel, const std::string &content) const
{
    size_t slash = rel.rfind('/');
    if (slash != std::string::npos)
        mkdirs(rel.substr(0, slash));
    std::string full = path_ + "/" + rel;
    std::ofstream(full, std::ios::binary) << content;
    return full;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string &path)
{
    std::vector<std::string> names;
    DIR *d = opendir(path.c_str());
    // A directory that cannot be opened gives the same empty list as an empty one.
    if (d == nullptr)
        return names;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string version_line()
{
    return std::string("Mapaudit version ") + MAPAUDIT_VERSION + " compiled on " + MAPAUDIT_BUILD_DATE + " at " +
           MAPAUDIT_BUILD_TIME + ".\n\n";
}

} // namespace mapaudit_test
