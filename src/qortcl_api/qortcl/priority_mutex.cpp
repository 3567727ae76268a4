/*
 * Parks callers on one process-wide list, each as an entry on its own stack with its own condition
 * variable, and wakes them by the rules of a PoolTurn. A lock call puts its entry in the list and
 * sleeps until someone takes it off; unlock raises the generation counter, lets next_turn pick one
 * entry and wakes it, while destroy wakes them all. The list is touched only under gMutex. The
 * counter can also be read without it, which lets the timed lock notice a change made before it
 * got here.
 */
#include "qortcl/priority_mutex.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

namespace {

const unsigned long long kNever = ~0ULL;

struct WaitingUser {
    std::string name;
    unsigned long long ticket = 0;
    unsigned long long triedAt = kNever;  // the generation at which it last found nothing to use
    std::condition_variable cond;
    bool listed = true;
};

std::mutex gMutex;
// In arrival order (by ticket).
std::list<WaitingUser *> gWaitingList;
std::atomic<unsigned long long> gGeneration{0};
unsigned long long gNextTicket = 0;  // under gMutex

bool contains(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Under gMutex.
void wake(std::list<WaitingUser *>::iterator it) {
    (*it)->listed = false;
    (*it)->cond.notify_one();
    gWaitingList.erase(it);
}

// Under gMutex: the waiter whose turn it is among those `turn` serves, or the list's end. A waiter
// that found nothing to use in the pool as it stands now is passed over.
std::list<WaitingUser *>::iterator next_turn(const PoolTurn &turn) {
    const unsigned long long now = gGeneration.load();
    // An entry marked with the current generation has already seen this state of the pool; raising
    // the counter makes it eligible again without touching the entry.
    auto fresh = [now](const WaitingUser *w) { return w->triedAt != now; };
    for (auto it = gWaitingList.begin(); it != gWaitingList.end(); ++it)
        if (fresh(*it) && !contains(turn.priorities, (*it)->name) && turn.serves((*it)->name, false)) return it;
    // With priorities {B, A} and arrivals A, C, B, the first pass picks C if newcomers can be
    // served; otherwise B beats A, although A came earlier.
    for (const std::string &name : turn.priorities) {
        if (!turn.serves(name, true)) continue;
        for (auto it = gWaitingList.begin(); it != gWaitingList.end(); ++it)
            if ((*it)->name == name && fresh(*it)) return it;
    }
    return gWaitingList.end();
}

// Under gMutex: `me` in the list at its place of arrival.
void enlist(WaitingUser &me) {
    auto at = std::find_if(gWaitingList.begin(), gWaitingList.end(),
                           [&](const WaitingUser *w) { return w->ticket > me.ticket; });
    // The list holds a pointer into the caller's stack, so the entry must be off the list before
    // that lock call returns.
    gWaitingList.insert(at, &me);
}

}  // namespace

bool PoolTurn::serves(const std::string &name, bool holder) const {
    if (anyone) return true;
    return holder ? contains(servable, name) : newcomers;
}

void PriorityMutex::lock(const std::string &userName) {
    std::unique_lock<std::mutex> guard(gMutex);
    WaitingUser me;
    me.name = userName;
    me.ticket = ++gNextTicket;
    gWaitingList.push_back(&me);
    // The flag, not the notification, ends the wait, so a spurious wake-up changes nothing.
    me.cond.wait(guard, [&] { return !me.listed; });
}

bool PriorityMutex::lock(const std::string &userName, unsigned long long generation, long long deadline_ms,
                         unsigned long long &ticket, const PoolTurn *turn, bool scanned) {
    std::unique_lock<std::mutex> guard(gMutex);
    // Checked under the mutex that unlock holds while it raises the counter, so no hand-back can
    // slip in between this test and the wait. The ticket stays unchanged here.
    if (gGeneration.load() != generation) return true;
    if (ticket == 0) ticket = ++gNextTicket;
    WaitingUser me;
    me.name = userName;
    me.ticket = ticket;
    if (scanned) me.triedAt = generation;
    enlist(me);
    if (turn) {
        auto it = next_turn(*turn);
        // This may pick the caller's own entry; the wait below then returns at once.
        if (it != gWaitingList.end()) wake(it);
    }
    auto deadline = std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadline_ms));
    if (me.cond.wait_until(guard, deadline, [&] { return !me.listed; })) return true;
    // Nobody woke this entry, so it is still listed and must go before its storage does.
    gWaitingList.remove(&me);
    return false;
}

void PriorityMutex::unlock(const std::vector<std::string> &priorities) {
    PoolTurn turn;
    turn.priorities = priorities;
    unlock(turn);
}

void PriorityMutex::unlock(const PoolTurn &turn) {
    std::lock_guard<std::mutex> guard(gMutex);
    // Raised before the choice, so waiters that failed on the previous state count as fresh in
    // next_turn.
    gGeneration.fetch_add(1);
    auto it = next_turn(turn);
    if (it != gWaitingList.end()) wake(it);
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
