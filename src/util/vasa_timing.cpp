/*
 * Holds two separate pieces of process-wide state in atomics: the interval lengths and a clock
 * that tests can shift or freeze. Calls that use an interval go through ensure_loaded, which fills
 * the table once from the nominal values and then from VASA_INTERVALS. Sleeping follows the steady
 * clock, so moving the test clock neither shortens nor lengthens it.
 */
#include "vasa_timing.h"

#include <sys/time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Interval {
    const char *name;
    long nominal_ms;
};

// Indexed by VpIntervalId, so the order must match the enum.
const Interval kIntervals[VP_IV_COUNT] = {
    {"loglevel.pause", 3000},
    {"session.housekeeping", 30000},
    {"conn.monitor", 300000},
    {"cpg.compaction", 300000},
    {"map.cleanup", 21600000},
    {"volcache.housekeeping", 300000},
    {"volcache.empty", 5000},
    {"tracer.fd.cleanup", 30000},
    {"tracer.dir.cleanup", 600000},
    {"tracer.dir.check", 60000},
    {"spawn.delay", 3000},
    {"gateway.command.wait", 20000},
    {"gateway.command.pending", 3000},
    {"gateway.command.poll", 2000},
    {"busy.retry", 1000},
    {"conn.wait", 300000},
    {"gateway.dump.retry", 8000},
    {"gateway.service.wait", 3600000},
    {"gateway.bind.retry", 2000},
    {"gateway.handshake", 10000},
    {"gateway.idle", 300000},
    {"gateway.idle.note", 120000},
    {"gateway.restart.pause", 5000},
    {"createvv.poll", 100},
    {"fastclone.poll", 250},
    {"delete.task.wait", 2000},
    {"getevents.budget", 10000},
};

std::atomic<long> g_ms[VP_IV_COUNT];
std::atomic<int64_t> g_clock_offset_us{0};
std::atomic<int64_t> g_frozen_at_us{0};  // 0: the wall clock runs

constexpr int64_t kUsPerSec = 1000000;

// Rounds down for negative values too, where plain division rounds towards zero: -1 gives -1 and
// not 0, -1000000 gives -1, -1000001 gives -2.
int64_t floor_secs(int64_t us) { return us >= 0 ? us / kUsPerSec : -((-us + kUsPerSec - 1) / kUsPerSec); }

void load_env() {
    for (int i = 0; i < VP_IV_COUNT; ++i) g_ms[i].store(kIntervals[i].nominal_ms);
    const char *env = std::getenv("VASA_INTERVALS");
    if (!env) return;
    std::string all(env);
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t end = all.find(',', pos);
        if (end == std::string::npos) end = all.size();
        std::string item = all.substr(pos, end - pos);
        size_t eq = item.find('=');
        if (eq != std::string::npos) {
            std::string name = item.substr(0, eq);
            char *stop = nullptr;
            long ms = std::strtol(item.c_str() + eq + 1, &stop, 10);
            // The number must run to the end of the item: "busy.retry=20ms" stops at the "m" and
            // is ignored, as are negative values and unknown names.
            if (stop && *stop == '\0' && ms >= 0) {
                for (int i = 0; i < VP_IV_COUNT; ++i)
                    if (name == kIntervals[i].name) g_ms[i].store(ms);
            }
        }
        pos = end + 1;
    }
}

void ensure_loaded() {
    // The static initialiser runs once even when threads race. Setters call this first as well, or
    // a later load would overwrite what they set.
    static const bool loaded = (load_env(), true);
    (void)loaded;
}

}  // namespace

long vp_interval_ms(VpIntervalId id) {
    ensure_loaded();
    if (id < 0 || id >= VP_IV_COUNT) return 0;
    return g_ms[id].load();
}

long vp_interval_secs(VpIntervalId id) {
    long ms = vp_interval_ms(id);
    if (ms <= 0) return 0;
    // 200 ms gives 1 and 2999 ms gives 2; without the lower bound a shortened interval would look
    // like zero.
    return ms < 1000 ? 1 : ms / 1000;
}

void vp_set_interval_ms(VpIntervalId id, long ms) {
    ensure_loaded();
    if (id >= 0 && id < VP_IV_COUNT) g_ms[id].store(ms);
}

void vp_reset_intervals() {
    ensure_loaded();
    // Goes back to the nominal lengths, so values taken from VASA_INTERVALS are dropped as well.
    for (int i = 0; i < VP_IV_COUNT; ++i) g_ms[i].store(kIntervals[i].nominal_ms);
}

bool vp_sleep_interval(VpIntervalId id, const std::atomic<bool> *stop) {
    using namespace std::chrono;
    auto deadline = steady_clock::now() + milliseconds(vp_interval_ms(id));
    while (steady_clock::now() < deadline) {
        if (stop && stop->load()) return true;
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        // Slices of at most 50 ms bound how long a set stop flag goes unnoticed.
        std::this_thread::sleep_for(std::min(left, milliseconds(50)));
    }
    return stop && stop->load();
}

time_t vp_now() {
    const int64_t frozen = g_frozen_at_us.load(), offset = g_clock_offset_us.load();
    if (frozen) return static_cast<time_t>(floor_secs(frozen + offset));
    // The offset is floored to whole seconds: 1500000 us adds 1, -1 us takes 1 away.
    return std::time(nullptr) + static_cast<time_t>(floor_secs(offset));
}

int64_t vp_now_us() {
    int64_t now = g_frozen_at_us.load();
    if (!now) {
        struct timeval tv;
        now = gettimeofday(&tv, nullptr) == 0 ? static_cast<int64_t>(tv.tv_sec) * kUsPerSec + tv.tv_usec
                                              : static_cast<int64_t>(std::time(nullptr)) * kUsPerSec;
    }
    return now + g_clock_offset_us.load();
}

void vp_advance_clock(long secs) { g_clock_offset_us.fetch_add(static_cast<int64_t>(secs) * kUsPerSec); }

void vp_advance_clock_us(int64_t us) { g_clock_offset_us.fetch_add(us); }

// Stores the real time without the offset, which the readers still add, so earlier advances stay
// in force.
void vp_freeze_clock() { g_frozen_at_us.store(static_cast<int64_t>(std::time(nullptr)) * kUsPerSec); }

void vp_reset_clock() {
    g_frozen_at_us.store(0);
    g_clock_offset_us.store(0);
}
