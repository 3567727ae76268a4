// Named long intervals of the provider side, shortened by tests through this one seam.
//
// Each interval has its nominal length in milliseconds. A test shortens one in process with
// vp_set_interval_ms(), or for child processes with the environment variable VASA_INTERVALS, a
// comma-separated list of name=milliseconds (for example "session.housekeeping=200").
#ifndef VASA_TIMING_H
#define VASA_TIMING_H

#include <atomic>
#include <cstdint>
#include <ctime>

enum VpIntervalId {
    VP_IV_LOGLEVEL_PAUSE,          // "loglevel.pause": 3 s after each batch of level-file events
    VP_IV_SESSION_HOUSEKEEPING,    // "session.housekeeping": 30 s
    VP_IV_CONN_MONITOR,            // "conn.monitor": 300 s, the command client's idle sweep
    VP_IV_CPG_COMPACTION,          // "cpg.compaction": 300 s
    VP_IV_MAP_CLEANUP,             // "map.cleanup": 21600 s
    VP_IV_VOLCACHE_HOUSEKEEPING,   // "volcache.housekeeping": 300 s
    VP_IV_VOLCACHE_EMPTY,          // "volcache.empty": 5 s while the cache is empty
    VP_IV_TRACER_FD_CLEANUP,       // "tracer.fd.cleanup": 30 s
    VP_IV_TRACER_DIR_CLEANUP,      // "tracer.dir.cleanup": 600 s
    VP_IV_TRACER_DIR_CHECK,        // "tracer.dir.check": 60 s
    VP_IV_SPAWN_DELAY,             // "spawn.delay": 3 s before the child of vasa_spawn execs
    VP_IV_GW_COMMAND_WAIT,         // "gateway.command.wait": 20 s for the gateway to take a command
    VP_IV_GW_COMMAND_PENDING,      // "gateway.command.pending": 3 s between looks at an earlier command
    VP_IV_GW_COMMAND_POLL,         // "gateway.command.poll": 2 s
    VP_IV_BUSY_RETRY,              // "busy.retry": 1 s between busy retries of a command
    VP_IV_CONN_WAIT,               // "conn.wait": 300 s, the longest wait for a pooled connection
    VP_IV_GW_DUMP_RETRY,           // "gateway.dump.retry": 8 s, first sleep after a failed data dump
    VP_IV_GW_SERVICE_WAIT,         // "gateway.service.wait": 3600 s while the service is not enabled
    VP_IV_GW_BIND_RETRY,           // "gateway.bind.retry": 2 s between attempts to bind the port
    VP_IV_GW_HANDSHAKE,            // "gateway.handshake": 10 s for a TLS handshake or engine connect
    VP_IV_GW_IDLE,                 // "gateway.idle": 300 s without a byte before a connection is cut
    VP_IV_GW_IDLE_NOTE,            // "gateway.idle.note": 120 s idle before a connection is noted
    VP_IV_GW_RESTART_PAUSE,        // "gateway.restart.pause": 5 s between the provider scripts
    VP_IV_CREATEVV_POLL,           // "createvv.poll": 100 ms between looks for a new volume
    VP_IV_FASTCLONE_POLL,          // "fastclone.poll": 250 ms between looks for a fast clone
    VP_IV_DELETE_TASK_WAIT,        // "delete.task.wait": 2 s between looks at a volume's space tasks
    VP_IV_GETEVENTS_BUDGET,        // "getevents.budget": 10 s of event translation per getEvents call
    VP_IV_COUNT
};

// Current length of the interval, in milliseconds.
long vp_interval_ms(VpIntervalId id);

// Length in whole seconds, at least 1 when the interval is not zero (for time comparisons).
long vp_interval_secs(VpIntervalId id);

// Tests only.
void vp_set_interval_ms(VpIntervalId id, long ms);
void vp_reset_intervals();

// Sleeps for the interval, returning early (true) once *stop becomes true.
bool vp_sleep_interval(VpIntervalId id, const std::atomic<bool> *stop = nullptr);

// The wall clock in whole seconds (time(nullptr)) plus the offset a test set, so that ages of
// hours or days (cache validity, map clean-up) are tested at their boundary second.
time_t vp_now();
// The same clock in microseconds (gettimeofday; its seconds when that cannot be read), for
// durations of array commands.
int64_t vp_now_us();
// Tests only: moves vp_now() on by `secs` (may be negative), vp_advance_clock_us by microseconds;
// vp_freeze_clock() stops the wall clock at a whole second, so that only the advances move it
// (a boundary second stays exact);
// vp_reset_clock() undoes every move and the freeze.
void vp_advance_clock(long secs);
void vp_advance_clock_us(int64_t us);
void vp_freeze_clock();
void vp_reset_clock();

#endif
