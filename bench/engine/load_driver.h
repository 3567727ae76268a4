// A keep-alive load generator for the host benchmarks: `connections` clients posting one request
// as fast as the replies come, for `seconds`; requests per second, median and 99th percentile.
#ifndef BENCH_LOAD_DRIVER_H
#define BENCH_LOAD_DRIVER_H

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace benchload {

using Clock = std::chrono::steady_clock;

struct Result {
    double rps = 0, p50_us = 0, p99_us = 0;
    long errors = 0;   // replies with another status than expected, or none
};

// Replies with another status than `expect_status` count as errors and are not timed.
inline Result drive(int port, int connections, double seconds, const std::string &body, const std::string &ctype,
                    int expect_status = 200) {
    std::vector<std::vector<double>> lat(static_cast<size_t>(connections));
    std::atomic<long> errors{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);
            auto &mine = lat[static_cast<size_t>(c)];
            while (!stop.load(std::memory_order_relaxed)) {
                auto t0 = Clock::now();
                auto r = cli.Post("/vasa", body, ctype.c_str());
                auto t1 = Clock::now();
                if (!r || r->status != expect_status) {
                    ++errors;
                    continue;
                }
                mine.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
        });
    }
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto &t : threads) t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto &v : lat) all.insert(all.end(), v.begin(), v.end());
    Result r;
    r.errors = errors;
    if (all.empty()) return r;
    std::sort(all.begin(), all.end());
    r.rps = static_cast<double>(all.size()) / elapsed;
    r.p50_us = all[all.size() / 2];
    r.p99_us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return r;
}

}  // namespace benchload

#endif
