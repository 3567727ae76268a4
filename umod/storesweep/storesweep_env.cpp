#include "storesweep_env.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "storesweep_version.h"

namespace {

const char *const kFixedPaths[] = {
    "/var/opt/qor/touchfiles/storesweep_hold_scan",
    "/dev/qordev/vvsa/",
    "/var/opt/qor/touchfiles/ddr_scan_pause",
    "/etc/kelm/DEVELOPER",
};

} // namespace

std::string storesweep_path(ss_path_id which)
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

std::string storesweep_vvsa_path(uint32_t vvid)
{
    return storesweep_path(SS_PATH_VVSA_DIR) + std::to_string(vvid);
}

long storesweep_intervals(void)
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

void storesweep_sleep(unsigned secs)
{
    long long ns = static_cast<long long>(secs) * 1000000000LL / storesweep_intervals();
    struct timespec left = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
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
