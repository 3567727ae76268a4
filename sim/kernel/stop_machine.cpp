// stop_machine for the kernel harness: every registered caller thread stands for a processor.
// The stopper holds each one by a signal wherever it stands (its handler waits there, as a held
// processor spins with interrupts off), runs the function, then lets them go and notes where
// each one stood and how long they stood still.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <linux/smp.h>
#include <linux/stop_machine.h>

#include "kernel_state.h"
#include "sim_kernel.h"

namespace simkernel {
namespace {

constexpr int kMaxCallers = 128;

struct Slot {
    bool used = false;
    pthread_t thread{};
    std::atomic<uintptr_t> stood{0};
    std::atomic<long> still_ns{0};     // from its stop until it went on
};

long monotonic_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000L + t.tv_nsec;
}

// Held by the stopper for a whole stop, so that no caller registers or leaves meanwhile.
std::mutex registry_mutex;
Slot slots[kMaxCallers];

std::atomic<unsigned> hold_generation{0};
std::atomic<unsigned> release_generation{0};
std::atomic<int> arrived{0};
std::atomic<int> departed{0};

std::mutex reports_mutex;
std::vector<StopReport> reports;

int hold_signal() { return SIGRTMIN + 3; }

static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned), "a futex word");

void futex_wait(std::atomic<unsigned> *word, unsigned value) {
    syscall(SYS_futex, reinterpret_cast<unsigned *>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void futex_wake_all(std::atomic<unsigned> *word) {
    syscall(SYS_futex, reinterpret_cast<unsigned *>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Only async-signal-safe work: the interrupted code may hold any lock. A held caller sleeps
// rather than spins, so that held callers beyond the free processors do not starve the stopper.
void hold_handler(int, siginfo_t *info, void *context) {
    int saved_errno = errno;
    unsigned generation = hold_generation.load();
    long stopped_at = monotonic_ns();
    auto *uc = static_cast<ucontext_t *>(context);
    Slot &slot = slots[info->si_value.sival_int];
    slot.stood.store(static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]));
    arrived.fetch_add(1);
    for (;;) {
        unsigned released = release_generation.load(std::memory_order_acquire);
        if (released == generation) break;
        futex_wait(&release_generation, released);
    }
    slot.still_ns.store(monotonic_ns() - stopped_at);
    departed.fetch_add(1);
    errno = saved_errno;
}

void install_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = hold_handler;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        if (sigaction(hold_signal(), &sa, nullptr) != 0) {
            std::perror("simkernel: sigaction");
            std::abort();
        }
    });
}

thread_local int my_slot = -1;

// The stopper spins a little, as the kernel's does, then yields: a held caller may be waiting for
// the very processor the stopper spins on.
void wait_for(const std::atomic<int> &count, int target) {
    long start = monotonic_ns();
    while (count.load() < target) {
        if (monotonic_ns() - start < 20000)
            __builtin_ia32_pause();
        else
            sched_yield();
    }
}

}  // namespace

void register_caller() {
    install_handler();
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (int i = 0; i < kMaxCallers; ++i)
        if (!slots[i].used) {
            slots[i].used = true;
            slots[i].thread = pthread_self();
            my_slot = i;
            return;
        }
    std::fprintf(stderr, "simkernel: more than %d caller threads\n", kMaxCallers);
    std::abort();
}

void unregister_caller() {
    std::lock_guard<std::mutex> lock(registry_mutex);
    if (my_slot >= 0) slots[my_slot].used = false;
    my_slot = -1;
}

std::vector<StopReport> stop_reports() {
    std::lock_guard<std::mutex> lock(reports_mutex);
    return reports;
}

void clear_stop_reports() {
    std::lock_guard<std::mutex> lock(reports_mutex);
    reports.clear();
}

void reset_stop_machine() { clear_stop_reports(); }

}  // namespace simkernel

using namespace simkernel;

extern "C" int stop_machine(int (*fn)(void *), void *data, const struct cpumask *cpus) {
    install_handler();
    StopReport report;
    for (int cpu = 0; cpu < NR_CPUS; ++cpu)
        if (cpus && cpumask_test_cpu(cpu, cpus)) report.cpus.push_back(cpu);
    report.cpu = raw_smp_processor_id();

    std::lock_guard<std::mutex> lock(registry_mutex);
    unsigned generation = hold_generation.load() + 1;
    hold_generation.store(generation);
    arrived = 0;
    departed = 0;
    auto start = std::chrono::steady_clock::now();
    int held = 0;
    for (int i = 0; i < kMaxCallers; ++i) {
        if (!slots[i].used || pthread_equal(slots[i].thread, pthread_self())) continue;
        union sigval value;
        value.sival_int = i;
        if (pthread_sigqueue(slots[i].thread, hold_signal(), value) == 0) ++held;
    }
    wait_for(arrived, held);
    report.stopping_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    report.result = fn(data);
    report.held_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    release_generation.store(generation, std::memory_order_release);
    futex_wake_all(&release_generation);
    wait_for(departed, held);
    report.resumed_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    for (int i = 0; i < kMaxCallers; ++i)
        if (slots[i].used && !pthread_equal(slots[i].thread, pthread_self())) {
            report.stood.push_back(slots[i].stood.load());
            report.longest_still_ns = std::max(report.longest_still_ns, slots[i].still_ns.load());
        }
    {
        std::lock_guard<std::mutex> rlock(reports_mutex);
        reports.push_back(report);
    }
    return report.result;
}
