// Commands per second through the connection pool against the simulated array over TLS, for
// 1, 8 and 32 calling threads and 1 and 12 users: p50/p99 latency of a whole command (lend,
// send, reply), logins per 1,000 commands and the longest wait of any caller for a connection.
// Usage: cmdlink_pool_bench [seconds per case, default 2]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "log.h"
#include "qortcl.h"
#include "sim_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    vp_log_level = 1;
    SimHarness h;
    std::string seed = "system name=bench id=1\n";
    for (int u = 0; u < 12; ++u) seed += "user name=b" + std::to_string(u) + " password=pw\n";
    std::string error;
    if (!h.start(seed, error, 30)) {
        std::fprintf(stderr, "cannot start the simulated array: %s\n", error.c_str());
        return 1;
    }
    vp_log_level = 1;
    std::printf("%7s %5s %10s %9s %9s %12s %14s %8s\n", "threads", "users", "cmds/s", "p50 us", "p99 us",
                "logins/1000", "longest wait", "refused");
    for (int users : {1, 12}) {
        for (int threads : {1, 8, 32}) {
            Qortcl::restartPool();
            size_t logins0 = h.sim.loginCount();
            std::atomic<bool> stop{false};
            std::mutex merge;
            std::vector<double> latencies;
            double longest_wait = 0;
            long refused = 0;
            std::vector<std::thread> pool;
            auto t0 = Clock::now();
            for (int t = 0; t < threads; ++t) {
                pool.emplace_back([&, t] {
                    std::mt19937 rng(static_cast<unsigned>(t) + 1);
                    std::vector<double> mine;
                    double wait_max = 0;
                    long mine_refused = 0;
                    while (!stop.load()) {
                        Credential c;
                        c.username = "b" + std::to_string(rng() % users);
                        c.password = "pw";
                        auto a = Clock::now();
                        Qortcl *conn = Qortcl::getConnection(c);
                        auto b = Clock::now();
                        wait_max = std::max(wait_max, us(b - a));
                        std::string reply;
                        if (!conn || !conn->sendCommand("{getsys}\n", reply)) {
                            ++mine_refused;
                            continue;
                        }
                        mine.push_back(us(Clock::now() - a));
                    }
                    std::lock_guard<std::mutex> lock(merge);
                    latencies.insert(latencies.end(), mine.begin(), mine.end());
                    longest_wait = std::max(longest_wait, wait_max);
                    refused += mine_refused;
                });
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            stop.store(true);
            for (std::thread &t : pool) t.join();
            double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
            std::sort(latencies.begin(), latencies.end());
            size_t n = latencies.size();
            double p50 = n ? latencies[n / 2] : 0, p99 = n ? latencies[std::min(n - 1, n * 99 / 100)] : 0;
            double logins = n ? 1000.0 * static_cast<double>(h.sim.loginCount() - logins0) / static_cast<double>(n) : 0;
            std::printf("%7d %5d %10.0f %9.0f %9.0f %12.1f %11.1f ms %8ld\n", threads, users, n / elapsed, p50, p99,
                        logins, longest_wait / 1000.0, refused);
            std::fflush(stdout);
        }
    }
    Qortcl::releaseAll();
    return 0;
}
