// hotpatch_bench [CYCLES [CALLS]]: the hot patch in the kernel harness. How long 8 callers
// looping on vvcmd_get_ptbl stand still while the patch is installed and while it is rolled back
// (p50, p99 over CYCLES install and rollback cycles; target p99 below 1 ms), and what one
// successful page-table fetch costs through the replacement beside the kernel's own handler.
// Standing still runs from the first hold signal until stop_machine lets the callers go, as held
// processors spin and go on at once; the harness's callers sleep instead, and the time until
// every one of them ran again is shown beside it.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "sim_kernel.h"

namespace {

constexpr uint32_t kVid = 7;

std::unique_ptr<vv_get_ptbl_s> request() {
    std::unique_ptr<vv_get_ptbl_s> req(new vv_get_ptbl_s);
    std::memset(req.get(), 0, sizeof *req);
    req->vgp_vid = kVid;
    req->vgp_lvl = 2;
    req->vgp_my_online = 0x3;
    return req;
}

double percentile_us(std::vector<long> ns, double p) {
    if (ns.empty()) return 0;
    std::sort(ns.begin(), ns.end());
    size_t i = std::min(ns.size() - 1, static_cast<size_t>(p * static_cast<double>(ns.size())));
    return static_cast<double>(ns[i]) / 1000.0;
}

// Mean cost of one fetch, in microseconds.
double per_call_us(long calls) {
    auto req = request();
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i)
        if (vvcmd_get_ptbl(req.get()) != 0) return -1;
    std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count() / static_cast<double>(calls);
}

}  // namespace

int main(int argc, char **argv) {
    int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    long calls = argc > 2 ? std::atol(argv[2]) : 20000;
    simkernel::reset(16);
    simkernel::add_volume(kVid);
    simkernel::set_page(0, kVid, 2, 0, 0x100);
    int init = -1;
    std::string error;
    if (!simkernel::load_module(HOTPATCH_MODULE, &init, &error) || init != 0) {
        std::printf("RESULT|hotpatch|load|failed: %s||not met\n", error.c_str());
        return 1;
    }
    auto uninstall = simkernel::lookup<int (*)()>("qor_update_uninstall_hotpatch");
    auto install = simkernel::lookup<int (*)()>("qor_update_install_hotpatch");

    // The replacement first (installed by the load), then the kernel's handler.
    per_call_us(calls / 10);
    double patched = per_call_us(calls);
    uninstall();
    per_call_us(calls / 10);
    double original = per_call_us(calls);

    std::atomic<bool> stop{false};
    std::atomic<long> looped{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            simkernel::register_caller();
            auto req = request();
            while (!stop.load()) {
                vvcmd_get_ptbl(req.get());
                ++looped;
            }
            simkernel::unregister_caller();
        });
    while (looped.load() < 1000) sched_yield();
    simkernel::clear_stop_reports();
    int failed = 0;
    for (int c = 0; c < cycles; ++c) {
        failed += install() != 0;
        failed += uninstall() != 0;
    }
    stop = true;
    for (auto &t : callers) t.join();

    // Per stop, in the order install, rollback, install, ...
    std::vector<long> held[2], stopping, resumed;
    auto reports = simkernel::stop_reports();
    for (size_t i = 0; i < reports.size(); ++i) {
        held[i % 2].push_back(reports[i].held_ns);
        stopping.push_back(reports[i].stopping_ns);
        resumed.push_back(reports[i].resumed_ns);
    }
    double load = 0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    std::printf("cycles %d, looping calls %ld, failed install or rollback %d, load average %.1f on %u processors\n",
                cycles, looped.load(), failed, load, std::thread::hardware_concurrency());
    const char *names[] = {"install", "rollback"};
    for (int k = 0; k < 2; ++k) {
        double p50 = percentile_us(held[k], 0.50), p99 = percentile_us(held[k], 0.99);
        std::printf("RESULT|hotpatch|%s: 8 looping callers held, first hold signal to release|p50 %.1f us, p99 %.1f us "
                    "(%zu stops, load %.1f)|p99 < 1000 us|%s\n",
                    names[k], p50, p99, held[k].size(), load, p99 < 1000.0 && failed == 0 ? "met" : "not met");
    }
    std::printf("RESULT|hotpatch|of which until all 8 stood|p50 %.1f us, p99 %.1f us||-\n", percentile_us(stopping, 0.5),
                percentile_us(stopping, 0.99));
    std::printf("RESULT|hotpatch|until all 8 ran again (harness wake-up)|p50 %.1f us, p99 %.1f us||-\n",
                percentile_us(resumed, 0.5), percentile_us(resumed, 0.99));
    std::printf("RESULT|hotpatch|successful fetch per call|replacement %.2f us, kernel's handler %.2f us||-\n", patched,
                original);
    return failed ? 1 : 0;
}
