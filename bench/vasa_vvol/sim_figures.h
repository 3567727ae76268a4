// Figures of the benchmarks that call the engine host against the simulated array: the times of
// one kind of call, its failures and the array commands per call from the simulator's count, and
// their RESULT lines for scripts/bench.sh's table.
#ifndef VP_BENCH_SIM_FIGURES_H
#define VP_BENCH_SIM_FIGURES_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sim_harness.h"

namespace benchsoap {

inline double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

struct Figures {
    std::vector<double> ms;
    long failed = 0;
    double commands = 0;  // per call
    double pct(double q) const {
        if (ms.empty()) return 0;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[std::min(s.size() - 1, static_cast<size_t>(q * static_cast<double>(s.size())))];
    }
};

inline const char *verdict(bool met) { return met ? "met" : "not met"; }

// Runs `call` `times` one after the other; the array commands per call from the simulator's count.
inline Figures measure(SimHarness &h, int times, const std::function<bool()> &call) {
    Figures f;
    const size_t before = h.sim.commandCount();
    for (int i = 0; i < times; ++i) {
        const auto t = std::chrono::steady_clock::now();
        if (!call()) ++f.failed;
        f.ms.push_back(ms_since(t));
    }
    f.commands = static_cast<double>(h.sim.commandCount() - before) / times;
    return f;
}

// A line for the eye and the two RESULT lines of benchmark `bench`: p50 / p99 against `limit_ms`
// (met when nothing failed either), array commands per call against `commands_target` (no verdict
// when that is empty).
inline void report(const std::string &bench, const std::string &what, const Figures &f, double limit_ms,
                   const std::string &commands_target, bool commands_met) {
    std::printf("%-44s p50 %8.1f ms  p99 %8.1f ms  %9.1f commands/call  %ld failed\n", what.c_str(), f.pct(0.5),
                f.pct(0.99), f.commands, f.failed);
    std::printf("RESULT|%s|%s: p50 / p99|%.1f / %.1f ms|< %.0f ms|%s\n", bench.c_str(), what.c_str(), f.pct(0.5),
                f.pct(0.99), limit_ms, verdict(f.failed == 0 && f.pct(0.99) < limit_ms));
    std::printf("RESULT|%s|%s: array commands per call|%.1f|%s|%s\n", bench.c_str(), what.c_str(), f.commands,
                commands_target.c_str(), commands_target.empty() ? "-" : verdict(commands_met));
    std::fflush(stdout);
}

}  // namespace benchsoap

#endif
