// A barrier for test handlers in the engine host: requests that must be pending at once wait in
// their handler until all of them have arrived.
#ifndef VP_TESTS_PARTY_BARRIER_H
#define VP_TESTS_PARTY_BARRIER_H

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace skeltest {

// All parties of one round (their number in the environment variable `parties_variable`) have
// arrived before any returns; false when they did not all come within `limit` (bounded, so that a
// path that makes the requests wait for each other fails instead of hanging).
inline bool wait_for_all_parties(const char *parties_variable, std::chrono::seconds limit) {
    static std::mutex m;
    static std::condition_variable cv;
    static int arrived = 0;
    static long round = 0;
    const char *env = std::getenv(parties_variable);
    const int parties = env ? std::atoi(env) : 1;
    std::unique_lock<std::mutex> lock(m);
    const long mine = round;
    if (++arrived == parties) {
        arrived = 0;
        ++round;
        cv.notify_all();
        return true;
    }
    return cv.wait_for(lock, limit, [&] { return round != mine; });
}

}  // namespace skeltest

#endif
