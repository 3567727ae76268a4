// What the session and pool code of qortcl/ share: the library's log call and a monotonic clock.
#ifndef QORTCL_SHARED_H
#define QORTCL_SHARED_H
#if !defined(QORTCL_INTERNAL)
#error "qortcl/qortcl_shared.h: the command client's own header"
#endif

#include <chrono>
#include <string>

#include "qortcl_log.h"

#define QLOG(level, ...) tlog_debug(level, __FILE__, __LINE__, __VA_ARGS__)

// Milliseconds of the steady clock (the time base of deadlines and PriorityMutex waits).
inline long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A command or reply text as it goes into a log line: its first bytes, with its full size noted
// when it is longer (commands and replies can be tens of megabytes).
inline std::string logged_text(const std::string &text) {
    const size_t kShown = 512;
    if (text.size() <= kShown) return text;
    return text.substr(0, kShown) + "... [" + std::to_string(text.size()) + " bytes in all]";
}

#endif
