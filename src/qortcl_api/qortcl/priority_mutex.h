// The queue of callers waiting for a pooled array connection.
#ifndef PRIORITY_MUTEX_H
#define PRIORITY_MUTEX_H
#if !defined(QORTCL_INTERNAL) && !defined(QORTCL_H)
#error "qortcl/priority_mutex.h: include qortcl_api.h, the command client's face"
#endif

#include <string>
#include <vector>

// Which waiters the pool could serve at one moment, and in what order they go. Waiters the pool
// cannot serve are left waiting: waking one only to have it give up its turn, or replace another
// user's connection with a login of its own, is what a shared pool must not do.
struct PoolTurn {
    // Users holding pooled connections, fewest first (ties: byte order); a waiter of any other
    // user holds none and goes first.
    std::vector<std::string> priorities;
    bool anyone = true;                  // the pool has room: every waiter can be served
    bool newcomers = false;              // a waiter whose user holds no connection can be served
    std::vector<std::string> servable;   // users holding connections whose waiters can be served

    bool serves(const std::string &name, bool holder) const;
};

// The queue of callers waiting for a pooled connection; it favours users with fewer connections.
class PriorityMutex {
public:
    // Waits until woken by unlock or destroy.
    static void lock(const std::string &userName);
    // Waits until woken, or returns at once when a hand-back happened since `generation` was read
    // (so a hand-back between the decision to wait and the entry into the list is not lost), or
    // gives up at `deadline_ms` (steady clock, milliseconds) and returns false. `ticket` keeps
    // the caller's place: 0 on its first wait, where it is set to the caller's arrival; a caller
    // that waits again stands where it first arrived. With `turn`, what the caller saw free when
    // it decided to wait goes to the first waiter `turn` serves, once the caller stands in the
    // list. `scanned`: the caller looked at the pool as it stood at `generation` and found nothing
    // it could use, so until the pool changes no turn is handed to it (nor by it back and forth).
    static bool lock(const std::string &userName, unsigned long long generation, long long deadline_ms,
                     unsigned long long &ticket, const PoolTurn *turn = nullptr, bool scanned = false);
    // Wakes at most one waiter: the first one without a pooled connection, else by `priorities`.
    static void unlock(const std::vector<std::string> &priorities);
    // The same among the waiters `turn` serves; none when it serves nobody who waits.
    static void unlock(const PoolTurn &turn);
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
