/*
 * Thin wrappers that hand paths, sleeps and the interval divisor to toolenv and return the macros
 * of storesweep_version.h.
 */
#include "storesweep_env.h"

#include "storesweep_version.h"
#include "toolenv.h"

namespace {

// Indexed by ss_path_id, so the entries must stay in the order of that enum.
const char *const kFixedPaths[] = {
    "/var/opt/qor/touchfiles/storesweep_hold_scan",
    "/dev/qordev/vvsa/",
    "/var/opt/qor/touchfiles/ddr_scan_pause",
    "/etc/kelm/DEVELOPER",
};

} // namespace

std::string storesweep_path(ss_path_id which)
{
    return toolenv_path(kFixedPaths[which]);
}

std::string storesweep_vvsa_path(uint32_t vvid)
{
    // The directory entry ends in '/', so id 12 gives "/dev/qordev/vvsa/12" before any root is
    // applied.
    return storesweep_path(SS_PATH_VVSA_DIR) + std::to_string(vvid);
}

long storesweep_intervals(void)
{
    return toolenv_intervals();
}

void storesweep_sleep(unsigned secs)
{
    toolenv_sleep(secs);
}

const char *storesweep_version_string(void)
{
    return STORESWEEP_VERSION;
}

const char *storesweep_build_date(void)
{
    return STORESWEEP_BUILD_DATE;
}

const char *storesweep_build_time(void)
{
    return STORESWEEP_BUILD_TIME;
}
