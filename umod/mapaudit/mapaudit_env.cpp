/*
 * Resolves a path id to a fixed path under the current root, and counts each long sleep before
 * passing it to toolenv; the build identity comes back as configured constants.
 */
#include "mapaudit_env.h"

#include "mapaudit_version.h"
#include "toolenv.h"

namespace {

// Indexed by mapaudit_path_id, so the order must follow the enum: MA_PATH_GC_LIMIT is 4 and picks
// the fifth string.
const char *const kFixedPaths[] = {
    "/var/opt/qor/touchfiles/mapaudit_vars.init",
    "/var/opt/qor/touchfiles/defrag_vars.init",
    "/var/opt/qor/touchfiles/updatesnapspace_vars.init",
    "/var/opt/qor/touchfiles/mapaudit_no_dds_gc",
    "/var/opt/qor/touchfiles/mapaudit_gc_limit",
    "/var/log/qor/",
    "/dev/qordev/vvsa/",
};

} // namespace

std::string mapaudit_path(mapaudit_path_id which)
{
    return toolenv_path(kFixedPaths[which]);
}

namespace {
unsigned g_sleeps;
}

unsigned mapaudit_sleeps_begun()
{
    return __atomic_load_n(&g_sleeps, __ATOMIC_SEQ_CST);
}

void mapaudit_sleep(unsigned secs)
{
    __atomic_add_fetch(&g_sleeps, 1, __ATOMIC_SEQ_CST);
    toolenv_sleep(secs);
}

const char *mapaudit_version_string()
{
    return MAPAUDIT_VERSION;
}

const char *mapaudit_build_date()
{
    return MAPAUDIT_BUILD_DATE;
}

const char *mapaudit_build_time()
{
    return MAPAUDIT_BUILD_TIME;
}
