/*
 * Brings up a simulated array on a loopback address with a server certificate issued for exactly
 * that address. start configures a QorSim in this process; spawn forks the program through spawnOn
 * and reads its first output line to learn whether it listens. Both draw a random address when
 * none is given and try up to 20 of them. The counter issued_ is shared, so certificate file names
 * do not repeat within one launcher.
 */
#include "sim_launcher.h"

#include <csignal>
#include <ctime>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

// Waits without a time limit for the child to end and returns the raw waitpid status. Resetting
// pid and out makes a second call return -1 at once.
int SimProcess::stop() {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) status = -1;
    pid = -1;
    if (out >= 0) close(out);
    out = -1;
    return status;
}

namespace {

// A loopback address 127.x.y.z of the range the launcher picks from.
std::string loopback_address(std::mt19937 &rng) {
    return "127." + std::to_string(64 + rng() % 64) + "." + std::to_string(rng() % 256) + "." +
           std::to_string(2 + rng() % 252);
}

}  // namespace

SimLauncher::SimLauncher(const std::string &cert_dir) : ca_(cert_dir) {}

bool SimLauncher::start(QorSim &sim, SimConfig &config, std::string &error, const std::string &addr) {
    if (!ca_.ok()) {
        error = "cannot make the test CA with openssl";
        return false;
    }
    std::mt19937 rng(static_cast<unsigned>(getpid()) * 7919u + static_cast<unsigned>(std::time(nullptr)));
    for (int attempt = 0; attempt < 20; ++attempt) {
        config.addr = !addr.empty() ? addr : loopback_address(rng);
        // The certificate names the address, so each attempt with a new address needs a new one.
        ScratchCert cert = ca_.issueServer(config.addr, "server" + std::to_string(issued_++));
        if (cert.cert.empty()) {
            error = "cannot issue a server certificate with openssl";
            return false;
        }
        config.port = 5783;
        config.cert_file = cert.cert;
        config.key_file = cert.key;
        if (sim.start(config, error)) return true;
        // An address the caller fixed gets one attempt; a drawn one is replaced by another draw
        // after any start failure.
        if (!addr.empty()) return false;
    }
    return false;
}

bool SimLauncher::spawn(const std::string &program, std::string &addr, const std::string &seed_file,
                        const std::string &log_file, SimProcess &proc, std::string &error) {
    std::mt19937 rng(static_cast<unsigned>(getpid()) * 7919u + static_cast<unsigned>(std::time(nullptr)));
    // Decided before the loop, because the first draw fills addr and it would then no longer look
    // empty.
    const bool pick = addr.empty();
    for (int attempt = 0; attempt < (pick ? 20 : 1); ++attempt) {
        if (pick) addr = loopback_address(rng);
        if (spawnOn(program, addr, seed_file, log_file, proc, error)) return true;
        // Another address only when this one was taken; any other failure is the program's own.
        if (error.find("in use") == std::string::npos) break;
    }
    return false;
}

bool SimLauncher::spawnOn(const std::string &program, const std::string &addr, const std::string &seed_file,
                          const std::string &log_file, SimProcess &proc, std::string &error) {
    ScratchCert cert = ca_.issueServer(addr, "qorsim" + std::to_string(issued_++));
    if (cert.cert.empty()) {
        error = "cannot make certificates with openssl";
        return false;
    }
    int out[2];
    if (pipe(out) != 0) {
        error = "pipe failed";
        return false;
    }
    proc.pid = fork();
    if (proc.pid == 0) {
        // Its error line, when it cannot start, comes through the same pipe as its ready line.
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        execl(program.c_str(), "qorsim", "--listen", addr.c_str(), "--cert", cert.cert.c_str(), "--key",
              cert.key.c_str(), "--seed", seed_file.c_str(), "--log", log_file.c_str(), (char *)nullptr);
        // _exit leaves the parent's copied exit handlers and stdio buffers alone. The parent then
        // reads end of file with no line and reports "qorsim did not start".
        _exit(127);
    }
    // While the parent held this write end open, the read below would never see end of file after
    // the child died.
    close(out[1]);
    proc.out = out[0];
    if (proc.pid < 0) {
        error = "fork failed";
        return false;
    }
    char c;
    proc.ready.clear();
    // One byte at a time, so nothing after the first newline is taken from the pipe.
    while (read(proc.out, &c, 1) == 1) {
        proc.ready += c;
        if (c == '\n') break;
    }
    if (proc.ready.find("listening on ") == std::string::npos) {
        error = proc.ready.empty() ? "qorsim did not start" : proc.ready.substr(0, proc.ready.find('\n'));
        proc.stop();
        return false;
    }
    return true;
}
