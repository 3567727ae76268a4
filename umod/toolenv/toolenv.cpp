/*
 * Reads the environment afresh on each call to place paths under a root and to shorten waits.
 */
#include "toolenv.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

std::string toolenv_path(const char *fixed)
{
    std::string path = fixed;
    const char *root = std::getenv("QOR_ROOT");
    if (root == nullptr || *root == '\0')
        return path;
    std::string r(root);
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r == "/" ? path : r + path;
}

long toolenv_intervals()
{
    const char *text = std::getenv("QOR_INTERVALS");
    if (text == nullptr || *text == '\0')
        return 1;
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Text such as "12x" or a number out of range counts as 1, so the divisor is never zero.
    if (errno != 0 || *end != '\0' || v <= 0)
        return 1;
    return v;
}

void toolenv_sleep(unsigned secs)
{
    // 5 seconds over 4 intervals give 1 second and 250000000 ns.
    long long ns = static_cast<long long>(secs) * 1000000000LL / toolenv_intervals();
    struct timespec left = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    // nanosleep writes the time remaining into left, so an interrupted wait resumes.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
