// Two runs of the main job at once on one machine: each picks its own addresses, so neither
// stops the other, and both end with exit status 0.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct DemoProcess {
    pid_t pid = -1;
    std::string out;
};

DemoProcess start(const std::string &out) {
    DemoProcess r;
    r.out = out;
    r.pid = fork();
    if (r.pid == 0) {
        std::FILE *f = std::freopen(out.c_str(), "w", stdout);
        if (!f || dup2(1, 2) < 0) _exit(126);
        execl(VP_DEMO, VP_DEMO, static_cast<char *>(nullptr));
        _exit(127);
    }
    return r;
}

std::string text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(DemoRun, TwoRunsAtOnceBothSucceed) {
    char dir[] = "/tmp/vp-demo-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    DemoProcess runs[] = {start(std::string(dir) + "/first.txt"), start(std::string(dir) + "/second.txt")};
    for (DemoProcess &r : runs) {
        ASSERT_GT(r.pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(r.pid, &status, 0), r.pid);
        const std::string out = text(r.out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out.substr(out.size() > 6000 ? out.size() - 6000 : 0);
        EXPECT_NE(out.find("== array: qorsim: listening on 127."), std::string::npos);
    }
    // Each run's array listened on its own address.
    const std::string a = text(runs[0].out), b = text(runs[1].out);
    auto addr = [](const std::string &out) {
        const size_t at = out.find("qorsim: listening on ");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    EXPECT_NE(addr(a), addr(b));
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

}  // namespace
