// Runs vasa_engine_host as a child process on a loopback port chosen by the system.
#ifndef ENGINE_TEST_HOST_PROCESS_H
#define ENGINE_TEST_HOST_PROCESS_H

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

class HostProcess {
public:
    // Starts the host with the service library (and any further options); port() is 0 when it
    // did not come up. The line it printed on coming up is listen_line().
    HostProcess(const std::string &host_binary, const std::string &service, const std::string &listen = "127.0.0.1:0",
                const std::vector<std::string> &extra = {}) {
        int out[2];
        if (pipe(out) != 0) return;
        std::vector<std::string> args{host_binary, "--service", service, "--listen", listen};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);   // never outlives a test that dies
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execv(host_binary.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = fdopen(out[0], "r");
        char line[512];
        while (out_ && std::fgets(line, sizeof line, out_)) {
            std::string l = line;
            size_t at = l.find("listening on ");
            if (at == std::string::npos) continue;
            listen_line_ = l;
            std::string address = l.substr(at + 13, l.find_first_of(" \n", at + 13) - (at + 13));
            port_ = std::atoi(address.c_str() + address.rfind(':') + 1);
            break;
        }
        // The host writes its log to standard output too: read on, or a full pipe stops it.
        if (out_) drain_ = std::thread([this] {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                rest_.append(buf, n);
            }
        });
    }
    ~HostProcess() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (drain_.joinable()) drain_.join();
        if (out_) std::fclose(out_);
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::string &listen_line() const { return listen_line_; }
    // SIGTERM, then the exit status (-1 when it did not exit normally); what it wrote after its
    // listening line in `rest`.
    int stop(std::string *rest = nullptr) {
        kill(pid_, SIGTERM);
        if (drain_.joinable()) drain_.join();
        if (rest) *rest = rest_;
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // SIGTERM, then up to `timeout_ms` for the exit: the milliseconds it took, -1 when still running.
    long terminate_within(long timeout_ms) {
        kill(pid_, SIGTERM);
        auto t0 = std::chrono::steady_clock::now();
        for (;;) {
            long took = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - t0).count());
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                waited_ = true;
                return took;
            }
            if (took > timeout_ms) return -1;
            usleep(5000);
        }
    }
    bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    // The host's resident set in KiB, -1 when it cannot be read.
    long rss_kib() const {
        FILE *status = std::fopen(("/proc/" + std::to_string(pid_) + "/status").c_str(), "r");
        long kib = -1;
        char line[256];
        while (status && std::fgets(line, sizeof line, status))
            if (std::string(line).compare(0, 6, "VmRSS:") == 0) kib = std::atol(line + 6);
        if (status) std::fclose(status);
        return kib;
    }

private:
    pid_t pid_ = -1;
    FILE *out_ = nullptr;
    int port_ = 0;
    std::string listen_line_;
    bool waited_ = false;
    std::thread drain_;
    std::mutex mutex_;
    std::string rest_;
};

}  // namespace enginetest

#endif
