// QOR_ROOT and QOR_INTERVALS as the array tools read them, in one place.
//
// On the array a fixed path is itself and a wait lasts as long as it says. The simulated array
// (sim/arrayos) moves the paths under QOR_ROOT and divides the waits by QOR_INTERVALS, with the
// platform library's rules: an unset or empty QOR_ROOT (or "/") leaves a path as it is; an unset
// QOR_INTERVALS, or one that is not a positive integer, is 1. The real array has no call that
// reads them, so the tools own this. Both are read at each call, so a test may change them.
#pragma once

#include <string>

// The fixed path under QOR_ROOT: "/etc/kelm/DEVELOPER" under "/tmp/r/" is "/tmp/r/etc/kelm/DEVELOPER".
std::string toolenv_path(const char *fixed);
// QOR_INTERVALS: the divisor of every long wait (1 on the array).
long toolenv_intervals();
// Sleeps secs seconds divided by QOR_INTERVALS, through interruptions.
void toolenv_sleep(unsigned secs);
