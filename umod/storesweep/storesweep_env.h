// storesweep's (and sharetally's) fixed paths, long sleeps and build identity: the one place
// that spells them.
//
// On the array the paths are the ones below and the sleeps last as long as they say; under the
// simulated array they move under QOR_ROOT and shrink by QOR_INTERVALS (toolenv.h has the rules).
#pragma once

#include <stdint.h>
#include <string>

enum ss_path_id {
    SS_PATH_HOLD_SCAN,    // "/var/opt/qor/touchfiles/storesweep_hold_scan"
    SS_PATH_VVSA_DIR,     // "/dev/qordev/vvsa/", the admin devices, one per volume id
    ST_PATH_PAUSE,        // "/var/opt/qor/touchfiles/ddr_scan_pause" (sharetally)
    ST_PATH_DEVELOPER,    // "/etc/kelm/DEVELOPER" (sharetally)
};

// The path, under QOR_ROOT when that is set. Read at each call, so a test may change the root.
std::string storesweep_path(ss_path_id which);
// The admin space device of a volume: "/dev/qordev/vvsa/<id>".
std::string storesweep_vvsa_path(uint32_t vvid);

// The long waits, in seconds on the array.
enum {
    SS_DEV_RETRY_SECS = 5,     // the array device
    SS_HOLD_SECS = 10,         // a step of the hold file's wait
    SS_INJ_SLEEP_SECS = 60,    // a sleep injection without a value
    SS_SLAVE_PAUSE_SECS = 120, // a slave while "disable_dedup_gc" is set
    SS_STEP_SECS = 1,          // waits for another thread, failed reads
};

// QOR_INTERVALS: the divisor of every long wait (1 on the array).
long storesweep_intervals(void);
// Sleeps secs seconds divided by QOR_INTERVALS.
void storesweep_sleep(unsigned secs);

// The version line's values, fixed when the build is configured.
const char *storesweep_version_string(void);
const char *storesweep_build_date(void);
const char *storesweep_build_time(void);
