#include "mapaudit_env.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "mapaudit_version.h"

namespace {

const char *const kFixedPaths[] = {
    "/var/opt/qor/touchfiles/mapaudit_vars.init",
    "/var/opt/qor/touchfiles/defrag_vars.init",
    "/var/opt/qor/touchfiles/updatesnapspace_vars.init",
    "/var/opt/qor/touchfiles/mapaudit_no_dds_gc",
    "/var/opt/qor/touchfiles/mapaudit_gc_limit",
    "/var/log/qor/",
    "/dev/qordev/vvsa/",
};

long interval_divisor()
{
    const char *text = std::getenv("QOR_INTERVALS");
    if (text == nullptr || *text == '\0')
        return 1;
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v <= 0)
        return 1;
    return v;
}

} // namespace

std::string mapaudit_path(mapaudit_path_id which)
{
    std::string path = kFixedPaths[which];
    const char *root = std::getenv("QOR_ROOT");
    if (root == nullptr || *root == '\0')
        return path;
    std::string r(root);
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r == "/" ? path : r + path;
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
    long long ns = static_cast<long long>(secs) * 1000000000LL / interval_divisor();
    struct timespec left = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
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
