// Helpers of the shared-utility tests: a scratch root for the path seam, small file helpers, and
// running a scenario in a fresh process (the log's state is process-wide and starts only once).
#ifndef VP_TESTS_UTIL_FIXTURE_H
#define VP_TESTS_UTIL_FIXTURE_H

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vptest {

// A check inside a child process: report and end the child with a failure status.
#define CK(cond)                                                                           \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::fflush(nullptr);                                                          \
            _exit(1);                                                                      \
        }                                                                                  \
    } while (0)

inline std::string make_temp_dir(const char *prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const char *dir = mkdtemp(buf.data());
    return dir ? dir : "";
}

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void spit(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string line; std::getline(ss, line);) out.push_back(line);
    return out;
}

// Polls `cond` for up to `ms` milliseconds.
inline bool eventually(const std::function<bool()> &cond, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

// A scratch root holding the provider's folders ("/etc/zizuru", "/var/log/qor").
struct Root {
    std::string dir;
    explicit Root(bool with_log_dir = true) {
        dir = make_temp_dir("vp-util");
        std::filesystem::create_directories(dir + "/etc/zizuru/ssl");
        if (with_log_dir) std::filesystem::create_directories(dir + "/var/log/qor");
    }
    ~Root() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string operator+(const std::string &rest) const { return dir + rest; }
};

// Runs `fn` in a forked child with its standard output going to `stdout_file` (when given);
// returns the child's exit status (0: every check held), or -1 when it did not exit normally.
inline int run_in_child(const std::function<void()> &fn, const std::string &stdout_file = "/dev/null") {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!stdout_file.empty()) {
            if (!std::freopen(stdout_file.c_str(), "w", stdout)) _exit(3);
        }
        fn();
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vptest

#endif
