// The run command's driver in its serving mode, as a user starts it: what it leaves on disk while
// it serves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

// `vp_demo --serve` with its standard output read line by line, stopped at the end.
class ServingRun {
public:
    ServingRun() {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            close(out[0]);
            close(out[1]);
            execl(VP_DEMO, VP_DEMO, "--serve", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~ServingRun() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Its pieces go down with it; past a minute it is killed.
            for (int i = 0; i < 600 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) usleep(100000);
            if (waitpid(pid_, nullptr, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        if (out_ >= 0) close(out_);
        if (root_.rfind("/tmp/vasa-run-", 0) == 0) std::filesystem::remove_all(root_);
    }
    // Reads until the line that begins with `prefix` (its rest), or "" after `ms` or at the end.
    std::string wait_line(const std::string &prefix, int ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            size_t nl;
            while ((nl = buf_.find('\n')) != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                seen_ += line + "\n";
                if (line.rfind("== scratch root: ", 0) == 0) root_ = line.substr(17);
                if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
            }
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
            pollfd p{out_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) != 1) return "";
            char chunk[4096];
            ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return "";
            buf_.append(chunk, static_cast<size_t>(n));
        }
    }
    const std::string &root() const { return root_; }
    const std::string &seen() const { return seen_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buf_, seen_, root_;
};

mode_t mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The configuration holds the configured array password, the gateway's key file the key of the
// hop to the engine host: no one but their owner may read them.
TEST(DemoRun, ServingRunKeepsItsSecretsForItsOwner) {
    ServingRun run;
    ASSERT_NE(run.wait_line("endpoint ", 180000), "") << run.seen();
    ASSERT_FALSE(run.root().empty()) << run.seen();
    EXPECT_EQ(mode_of(run.root() + "/etc/zizuru/vasa.conf"), 0600u);
    EXPECT_EQ(mode_of(run.root() + "/etc/zizuru/ssl/vp_gateway.key"), 0600u);
}

}  // namespace
