// The queue of callers waiting for a pooled array connection.
#ifndef PRIORITY_MUTEX_H
#define PRIORITY_MUTEX_H

#include <string>
#include <vector>

// The queue of callers waiting for a pooled connection; it favours users with fewer connections.
class PriorityMutex {
public:
    // Waits until woken by unlock or destroy.
    static void lock(const std::string &userName);
    // Waits until woken, or returns at once when a hand-back happened since `generation` was read
    // (so a hand-back between the decision to wait and the entry into the list is not lost), or
    // gives up at `deadline_ms` (steady clock, milliseconds) and returns false.
    static bool lock(const std::string &userName, unsigned long long generation, long long deadline_ms);
    // Wakes at most one waiter: the first one without a pooled connection, else by `priorities`.
    static void unlock(const std::vector<std::string> &priorities);
    // Wakes every waiter.
    static void destroy();
    static bool isWaiting();
    // Test seam: the user names of the callers not yet woken, in arrival order.
    static std::vector<std::string> waiting();
    // Counts hand-backs and wake-ups; read without the list's mutex.
    static unsigned long long generation();

private:
    PriorityMutex() = delete;
};

#endif
