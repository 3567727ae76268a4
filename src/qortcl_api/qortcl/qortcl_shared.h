// What the session and pool code of qortcl/ share: the library's log call and a monotonic clock.
#ifndef QORTCL_SHARED_H
#define QORTCL_SHARED_H

#include <chrono>

#include "qortcl_log.h"

#define QLOG(level, ...) tlog_debug(level, __FILE__, __LINE__, __VA_ARGS__)

// Milliseconds of the steady clock (the time base of deadlines and PriorityMutex waits).
inline long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

#endif
