// Stand-in for the array's messaging library, libmsgbus: the one call the provider makes of it.
// The real call starts the array's log monitor thread; this one only records that it was made,
// so that a test can see what the loader found and passed. Built twice: as libmsgbus.so.1, and
// without the call (MSGBUS_WITHOUT_MONITOR) for the loader's "no such function" path.
#include <cstring>
#include <mutex>
#include <string>

#define MSGBUS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The identity buffer the caller hands in: a fixed size, zeros behind the text.
const size_t kIdentitySize = 256;

std::mutex g_mutex;
int g_calls = 0;
int g_flags = -1;
bool g_zero_padded = false;
std::string g_identity;

}  // namespace

#ifndef MSGBUS_WITHOUT_MONITOR
MSGBUS_EXPORT int logmgr_spawn_monitorthread(char *identity, int flags) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_calls;
    g_flags = flags;
    size_t len = identity ? strnlen(identity, kIdentitySize) : 0;
    g_identity.assign(identity ? identity : "", len);
    g_zero_padded = identity && len < kIdentitySize;
    for (size_t i = len; g_zero_padded && i < kIdentitySize; ++i) g_zero_padded = identity[i] == '\0';
    return 0;
}
#endif

// For tests: the calls made so far, and the arguments of the last one.
MSGBUS_EXPORT int msgbus_monitor_calls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_calls;
}

MSGBUS_EXPORT const char *msgbus_monitor_identity() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_identity.c_str();
}

MSGBUS_EXPORT int msgbus_monitor_flags() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_flags;
}

MSGBUS_EXPORT int msgbus_monitor_zero_padded() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_zero_padded ? 1 : 0;
}
