// mapaudit's fixed paths, long sleeps and build identity: the one place that spells them.
//
// On the array the paths are the ones below and the sleeps last as long as they say; under the
// simulated array they move under QOR_ROOT and shrink by QOR_INTERVALS (toolenv.h has the rules).
#pragma once

#include <string>

enum mapaudit_path_id {
    MA_PATH_MAPAUDIT_VARS, // "/var/opt/qor/touchfiles/mapaudit_vars.init"
    MA_PATH_DEFRAG_VARS,   // "/var/opt/qor/touchfiles/defrag_vars.init"
    MA_PATH_UPDSS_VARS,    // "/var/opt/qor/touchfiles/updatesnapspace_vars.init"
    MA_PATH_NO_DDS_GC,     // "/var/opt/qor/touchfiles/mapaudit_no_dds_gc"
    MA_PATH_GC_LIMIT,      // "/var/opt/qor/touchfiles/mapaudit_gc_limit"
    MA_PATH_LOG_DIR,       // "/var/log/qor/", where each run makes its log directory
    MA_PATH_VVSA_DIR,      // "/dev/qordev/vvsa/", the admin devices, one per family base id
};

// The path, under QOR_ROOT when that is set. Read at each call, so a test may change the root.
std::string mapaudit_path(mapaudit_path_id which);

// The long waits, in seconds on the array.
enum {
    MA_OPEN_RETRY_SECS = 10, // waiting for an admin device to appear
    MA_RETRY_SECS = 5,       // the array device, owner cycles and the defrag queue
    MA_LOGDIR_RETRY_SECS = 1, // a log directory of the same second exists already
    MA_POOL_POLL_SECS = 1     // waiting for the worker pool's jobs to end
};

// Sleeps secs seconds divided by QOR_INTERVALS.
void mapaudit_sleep(unsigned secs);
// The sleeps begun so far in this process (tests count the waits of a retry).
unsigned mapaudit_sleeps_begun();

// The version line's values, fixed when the build is configured.
const char *mapaudit_version_string();
const char *mapaudit_build_date();
const char *mapaudit_build_time();
