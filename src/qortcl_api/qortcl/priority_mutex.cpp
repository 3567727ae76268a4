#include "priority_mutex.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

namespace {

struct WaitingUser {
    std::string name;
    std::condition_variable cond;
    bool listed = true;
};

std::mutex gMutex;
std::list<WaitingUser *> gWaitingList;
std::atomic<unsigned long long> gGeneration{0};

// Under gMutex.
void wake(std::list<WaitingUser *>::iterator it) {
    (*it)->listed = false;
    (*it)->cond.notify_one();
    gWaitingList.erase(it);
}

}  // namespace

void PriorityMutex::lock(const std::string &userName) {
    std::unique_lock<std::mutex> guard(gMutex);
    WaitingUser me;
    me.name = userName;
    gWaitingList.push_back(&me);
    me.cond.wait(guard, [&] { return !me.listed; });
}

bool PriorityMutex::lock(const std::string &userName, unsigned long long generation, long long deadline_ms) {
    std::unique_lock<std::mutex> guard(gMutex);
    if (gGeneration.load() != generation) return true;
    WaitingUser me;
    me.name = userName;
    gWaitingList.push_back(&me);
    auto deadline = std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadline_ms));
    if (me.cond.wait_until(guard, deadline, [&] { return !me.listed; })) return true;
    gWaitingList.remove(&me);
    return false;
}

void PriorityMutex::unlock(const std::vector<std::string> &priorities) {
    std::lock_guard<std::mutex> guard(gMutex);
    gGeneration.fetch_add(1);
    if (gWaitingList.empty()) return;
    for (auto it = gWaitingList.begin(); it != gWaitingList.end(); ++it) {
        if (std::find(priorities.begin(), priorities.end(), (*it)->name) == priorities.end()) {
            wake(it);
            return;
        }
    }
    for (const std::string &name : priorities) {
        for (auto it = gWaitingList.begin(); it != gWaitingList.end(); ++it) {
            if ((*it)->name == name) {
                wake(it);
                return;
            }
        }
    }
}

void PriorityMutex::destroy() {
    std::lock_guard<std::mutex> guard(gMutex);
    gGeneration.fetch_add(1);
    while (!gWaitingList.empty()) wake(gWaitingList.begin());
}

bool PriorityMutex::isWaiting() {
    std::lock_guard<std::mutex> guard(gMutex);
    return !gWaitingList.empty();
}

std::vector<std::string> PriorityMutex::waiting() {
    std::lock_guard<std::mutex> guard(gMutex);
    std::vector<std::string> names;
    for (const WaitingUser *w : gWaitingList) names.push_back(w->name);
    return names;
}

unsigned long long PriorityMutex::generation() { return gGeneration.load(); }
