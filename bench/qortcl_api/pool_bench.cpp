// Commands per second through the connection pool against the simulated array over TLS, for
// 1, 8 and 32 calling threads and 1, 8, 10 and 12 users: p50/p99 latency of a whole command (lend,
// send, reply), logins per 1,000 commands once warm, the median and longest wait of a caller for a
// connection, and the commands of the least and the most served user.
// Targets at 32 threads: with up to 10 users at most 1 login per 1,000 warm commands; 8 users'
// throughput at least half of one user's; no user starved (the least served user at least half of
// the most served one's commands), and no longer a longest wait than 3 times one user's.
// Each case first runs a warm-up of a quarter of its time whose commands and logins are not counted.
// Usage: cmdlink_pool_bench [seconds per case, default 2]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "log.h"
#include "qortcl/qortcl.h"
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
    std::printf("%7s %5s %10s %9s %9s %12s %12s %12s %11s %8s\n", "threads", "users", "cmds/s", "p50 us", "p99 us",
                "logins/1000", "median wait", "longest wait", "least/most", "refused");
    double alone_rate = 0, alone_wait = 0;
    auto verdict = [](bool met) { return met ? "met" : "not met"; };
    for (int users : {1, 8, 10, 12}) {
        for (int threads : {1, 8, 32}) {
            Qortcl::restartPool();
            std::atomic<bool> stop{false}, counting{false};
            std::mutex merge;
            std::vector<double> latencies, waits;
            std::map<int, long> per_user;
            long refused = 0;
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t) {
                pool.emplace_back([&, t] {
                    std::mt19937 rng(static_cast<unsigned>(t) + 1);
                    std::vector<double> mine, mine_waits;
                    std::map<int, long> mine_users;
                    long mine_refused = 0;
                    while (!stop.load()) {
                        Credential c;
                        const int user = static_cast<int>(rng() % users);
                        c.username = "b" + std::to_string(user);
                        c.password = "pw";
                        auto a = Clock::now();
                        Qortcl *conn = Qortcl::getConnection(c);
                        auto b = Clock::now();
                        std::string reply;
                        const bool ok = conn && conn->sendCommand("{getsys}\n", reply);
                        if (!counting.load()) continue;
                        if (!ok) {
                            ++mine_refused;
                            continue;
                        }
                        mine_waits.push_back(us(b - a));
                        mine.push_back(us(Clock::now() - a));
                        ++mine_users[user];
                    }
                    std::lock_guard<std::mutex> lock(merge);
                    for (const auto &u : mine_users) per_user[u.first] += u.second;
                    latencies.insert(latencies.end(), mine.begin(), mine.end());
                    waits.insert(waits.end(), mine_waits.begin(), mine_waits.end());
                    refused += mine_refused;
                });
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 4));
            const size_t logins0 = h.sim.loginCount();
            counting.store(true);
            auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            stop.store(true);
            const size_t logins1 = h.sim.loginCount();
            double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
            for (std::thread &t : pool) t.join();
            std::sort(latencies.begin(), latencies.end());
            std::sort(waits.begin(), waits.end());
            size_t n = latencies.size();
            double p50 = n ? latencies[n / 2] : 0, p99 = n ? latencies[std::min(n - 1, n * 99 / 100)] : 0;
            double wait50 = n ? waits[n / 2] : 0, wait_max = n ? waits.back() : 0;
            double logins = n ? 1000.0 * static_cast<double>(logins1 - logins0) / static_cast<double>(n) : 0;
            long least = 0, most = 0;
            for (int u = 0; u < users; ++u) {
                const long n_u = per_user.count(u) ? per_user[u] : 0;
                least = u == 0 ? n_u : std::min(least, n_u);
                most = std::max(most, n_u);
            }
            const double rate = n / elapsed;
            std::printf("%7d %5d %10.0f %9.0f %9.0f %12.1f %9.3f ms %9.3f ms %11.2f %8ld\n", threads, users, rate, p50,
                        p99, logins, wait50 / 1000.0, wait_max / 1000.0,
                        most > 0 ? static_cast<double>(least) / most : 0.0, refused);
            if (threads == 32 && users == 1) {
                alone_rate = rate;
                alone_wait = wait_max;
            }
            if (threads == 32 && users > 1) {
                const std::string c = std::to_string(threads) + " threads, " + std::to_string(users) + " users";
                const bool judged = users <= 10;
                std::printf("RESULT|pool|%s: logins per 1000 warm commands|%.1f|%s|%s\n", c.c_str(), logins,
                            judged ? "<= 1" : "", judged ? verdict(logins <= 1.0) : "-");
                if (users == 8) {
                    const double share = alone_rate > 0 ? rate / alone_rate : 0;
                    std::printf("RESULT|pool|%s: throughput against 1 user|%.2f (%.0f / %.0f commands/s)|>= 0.5|%s\n",
                                c.c_str(), share, rate, alone_rate, verdict(share >= 0.5));
                }
                if (judged) {
                    const double spread = most > 0 ? static_cast<double>(least) / most : 0;
                    std::printf("RESULT|pool|%s: least / most served user|%.2f (%ld / %ld commands)|>= 0.5|%s\n",
                                c.c_str(), spread, least, most, verdict(spread >= 0.5));
                    const bool bounded = alone_wait > 0 && wait_max <= 3 * alone_wait;
                    std::printf("RESULT|pool|%s: longest wait against 1 user's|%.2f ms (1 user: %.2f ms; median "
                                "%.3f ms)|<= 3 x|%s\n",
                                c.c_str(), wait_max / 1000.0, alone_wait / 1000.0, wait50 / 1000.0, verdict(bounded));
                }
            }
            std::fflush(stdout);
        }
    }
    Qortcl::releaseAll();
    return 0;
}
