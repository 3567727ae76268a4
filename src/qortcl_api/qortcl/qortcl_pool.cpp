// The process-wide pool of logged-in connections, lent one command at a time.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <pthread.h>

#include "qortcl/qortcl.h"
#include "qortcl/qortcl_shared.h"
#include "qortcl_log.h"
#include "vasa_timing.h"

std::vector<Qortcl *> &Qortcl::gConnectionPool = *new std::vector<Qortcl *>;
std::atomic<bool> Qortcl::gStopAll{false};
std::atomic<unsigned long long> Qortcl::gReconnects{0};
std::atomic<unsigned long long> Qortcl::gSweeps{0};
bool Qortcl::gMonitorThreadStarted = false;
std::vector<std::string> &Qortcl::gReserved = *new std::vector<std::string>;

namespace {

std::mutex gConnectionPoolMutex;

// Lets releaseAll end the monitor's wait at once instead of after its interval. Never
// destroyed: the detached monitor may still wait on them while the process exits.
std::mutex &gMonitorMutex = *new std::mutex;
std::condition_variable &gMonitorCond = *new std::condition_variable;
// Which monitor is current: one left over from before restartPool ends at its next wake-up.
std::atomic<unsigned> gMonitorEpoch{0};

bool same_user(const Qortcl *conn, const Credential &credential) {
    return conn->getUserName() == credential.username && conn->getPassword() == credential.password;
}

// A user's fair share of the pool among the users holding connections and `user`: a user below
// it may take a connection from a user above it, and nobody takes one from a user within it.
int fair_share(const std::map<std::string, int> &held, const std::string &user) {
    const size_t users = held.size() + (held.count(user) ? 0 : 1);
    return std::max(1, Qortcl::POOL_CAPACITY / static_cast<int>(users));
}

int held_by(const std::map<std::string, int> &held, const std::string &user) {
    auto it = held.find(user);
    return it == held.end() ? 0 : it->second;
}

}  // namespace

void Qortcl::getPrioritiesLocked(std::vector<std::string> &priorities) {
    priorities.clear();
    std::map<std::string, int> counts;
    for (const Qortcl *conn : gConnectionPool) ++counts[conn->mCredential.username];
    while (!counts.empty()) {
        // std::map keeps names in byte order, so the first smallest count wins ties.
        auto best = counts.begin();
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it->second < best->second) best = it;
        priorities.push_back(best->first);
        counts.erase(best);
    }
}

// Under the pool mutex: pooled connections and logins under way, per user name.
std::map<std::string, int> Qortcl::heldLocked() {
    std::map<std::string, int> held;
    for (const Qortcl *conn : gConnectionPool) ++held[conn->mCredential.username];
    for (const std::string &name : gReserved) ++held[name];
    return held;
}

// Under the pool mutex: whom the pool could serve now. A waiter holding a connection is served by
// an idle one of its own, or, below its fair share, by replacing an idle one of a user above it;
// a waiter holding none by replacing any idle one; anyone when the pool has room.
PoolTurn Qortcl::turnLocked() {
    PoolTurn turn;
    getPrioritiesLocked(turn.priorities);
    turn.anyone = occupiedLocked() < static_cast<size_t>(POOL_CAPACITY);
    if (turn.anyone) return turn;
    const std::map<std::string, int> held = heldLocked();
    const int share = std::max(1, POOL_CAPACITY / static_cast<int>(std::max<size_t>(1, held.size())));
    bool aboveShareIdle = false;
    for (const Qortcl *conn : gConnectionPool) {
        if (conn->mIsBusy) continue;
        turn.newcomers = true;
        turn.servable.push_back(conn->mCredential.username);
        if (held_by(held, conn->mCredential.username) > share) aboveShareIdle = true;
    }
    if (aboveShareIdle)
        for (const auto &h : held)
            if (h.second < share) turn.servable.push_back(h.first);
    return turn;
}

// Under the pool mutex, with the pool full: the idle connection of another user that a caller
// without a connection of its own to reuse may replace, or null. A caller whose user holds none
// may replace any; one below its fair share only one of a user above it; any other caller waits
// for one of its own, so that users sharing the pool do not log in again by turns. Of those
// allowed, the first in pool order, or the last.
Qortcl *Qortcl::replaceableLocked(const Credential &credential, bool lastInPool) {
    const std::map<std::string, int> held = heldLocked();
    const int mine = held_by(held, credential.username);
    const int share = fair_share(held, credential.username);
    if (mine >= share) return nullptr;
    Qortcl *found = nullptr;
    for (Qortcl *conn : gConnectionPool) {
        if (conn->mIsBusy || conn->mCredential.username == credential.username) continue;
        if (mine > 0 && held_by(held, conn->mCredential.username) <= share) continue;
        found = conn;
        if (!lastInPool) break;
    }
    return found;
}

void Qortcl::getPriorities(std::vector<std::string> &priorities) {
    std::lock_guard<std::mutex> guard(gConnectionPoolMutex);
    getPrioritiesLocked(priorities);
}

// Under the pool mutex: pooled connections and the slots of logins under way.
size_t Qortcl::occupiedLocked() { return gConnectionPool.size() + gReserved.size(); }

// Opens and logs in a connection for `credential` with the pool mutex released, so that a slow
// or hostile server holds only this caller; its slot is reserved meanwhile, so the pool never
// grows past its capacity. Called and returns with `guard` locked. 1: `conn` is pooled and lent;
// otherwise login's result, nothing pooled, and one waiter woken for the slot given up.
int Qortcl::loginOutsidePool(const Credential &credential, std::unique_lock<std::mutex> &guard, Qortcl *&conn) {
    gReserved.push_back(credential.username);
    guard.unlock();
    conn = new Qortcl(credential);
    int rc = conn->login();
    guard.lock();
    gReserved.erase(std::find(gReserved.begin(), gReserved.end(), credential.username));
    if (rc == 1 && !gStopAll.load()) {
        gConnectionPool.push_back(conn);
        conn->mIsBusy = true;
        return 1;
    }
    if (rc == 1) rc = 0;   // the pool stopped meanwhile
    const PoolTurn turn = turnLocked();
    guard.unlock();
    delete conn;
    conn = nullptr;
    PriorityMutex::unlock(turn);
    guard.lock();
    return rc;
}

bool Qortcl::maxCapacityReached() {
    std::lock_guard<std::mutex> guard(gConnectionPoolMutex);
    if (occupiedLocked() < static_cast<size_t>(POOL_CAPACITY)) return false;
    std::vector<std::string> names(gReserved);
    for (const Qortcl *conn : gConnectionPool) names.push_back(conn->mCredential.username);
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
}

std::vector<Qortcl::PoolEntry> Qortcl::poolSnapshot() {
    std::lock_guard<std::mutex> guard(gConnectionPoolMutex);
    std::vector<PoolEntry> out;
    for (const Qortcl *conn : gConnectionPool) out.push_back({conn->mCredential.username, conn->mIsBusy});
    return out;
}

// The last step of every exit of sendCommand. A connection whose session broke (closed by a
// failed read or re-login) leaves the pool here rather than going back idle.
void Qortcl::handBack() {
    PoolTurn turn;
    {
        std::lock_guard<std::mutex> guard(gConnectionPoolMutex);
        auto it = std::find(gConnectionPool.begin(), gConnectionPool.end(), this);
        if (it == gConnectionPool.end()) {
            mIsBusy = false;
            return;
        }
        if (!mSSL || gStopAll.load()) {
            if (!mSSL) ++gReconnects;
            gConnectionPool.erase(it);
            delete this;
        } else {
            mIsBusy = false;
        }
        turn = turnLocked();
    }
    PriorityMutex::unlock(turn);
}

namespace {

// Benchmark seam: with VASA_POOL_WAITS naming a file, every lending appends how long its caller
// waited, in microseconds, a line each (the pool's wait seen from another process).
void record_wait(std::chrono::steady_clock::time_point since) {
    static std::FILE *out = [] {
        const char *path = std::getenv("VASA_POOL_WAITS");
        return path && *path ? std::fopen(path, "a") : nullptr;
    }();
    if (!out) return;
    static std::mutex mu;
    const long long us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - since).count();
    std::lock_guard<std::mutex> guard(mu);
    std::fprintf(out, "%lld\n", us);
    std::fflush(out);
}

}  // namespace

Qortcl *Qortcl::getConnection(const Credential &credential) {
    const auto since = std::chrono::steady_clock::now();
    Qortcl *conn = lend(credential);
    record_wait(since);
    return conn;
}

Qortcl *Qortcl::lend(const Credential &credential) {
    QLOG(QORAPI_LOG_INFO, "######## Qortcl::getConnection is called, Connection Pool size = %ld",
         static_cast<long>(poolSnapshot().size()));
    if (gStopAll.load()) return nullptr;
    // A credential that cannot be sent is refused before it can wait for (or evict) anything.
    if (!isValidCredential(credential)) {
        QLOG(QORAPI_LOG_SEVERE, "GetConnection: user name or password is empty or cannot be sent");
        QLOG(QORAPI_LOG_SEVERE, "############### Qortcl::getConnection returned NULL");
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(gConnectionPoolMutex);
        if (!gMonitorThreadStarted) {
            QLOG(QORAPI_LOG_INFO, "Starting Monitor Thread\n");
            pthread_t tid;
            if (pthread_create(&tid, nullptr, monitorThread, nullptr) != 0) {
                QLOG(QORAPI_LOG_SEVERE, "############### Qortcl::getConnection returned NULL");
                return nullptr;
            }
            pthread_detach(tid);
            gMonitorThreadStarted = true;
        }
    }

    bool newUser = true;
    bool existingUserLoginFailed = false;
    unsigned long long generation = 0;
    PoolTurn turn;
    bool scanned = false;
    std::unique_lock<std::mutex> guard(gConnectionPoolMutex, std::defer_lock);
    if (!PriorityMutex::isWaiting()) {
        scanned = true;
        guard.lock();
        // Read under the pool mutex: a hand-back after this point moves it, so the wait below
        // cannot miss a connection freed between this scan and the entry into the wait list.
        generation = PriorityMutex::generation();
        if (occupiedLocked() >= static_cast<size_t>(POOL_CAPACITY)) {
            // A login of this user under way counts as one of its connections.
            if (std::find(gReserved.begin(), gReserved.end(), credential.username) != gReserved.end())
                newUser = false;
            for (Qortcl *conn : gConnectionPool) {
                if (!same_user(conn, credential)) continue;
                if (!conn->mIsBusy) {
                    conn->mIsBusy = true;
                    QLOG(QORAPI_LOG_FINEST, "Reuse an idle connection %p, pool.size = %ld\n", static_cast<void *>(conn),
                         static_cast<long>(gConnectionPool.size()));
                    guard.unlock();
                    QLOG(QORAPI_LOG_FINEST, "############### Qortcl::getConnection returned a connection");
                    return conn;
                }
                newUser = false;
            }
            if (Qortcl *other = replaceableLocked(credential, false)) {
                gConnectionPool.erase(std::find(gConnectionPool.begin(), gConnectionPool.end(), other));
                delete other;
                QLOG(QORAPI_LOG_FINEST, "Release an idle connection, pool.size + %ld",
                     static_cast<long>(gConnectionPool.size()));
            }
        }
        if (occupiedLocked() < static_cast<size_t>(POOL_CAPACITY)) {
            Qortcl *conn = nullptr;
            int rc = loginOutsidePool(credential, guard, conn);
            if (rc == 1) {
                QLOG(QORAPI_LOG_INFO, "Create a new connection %p, pool.size = %ld", static_cast<void *>(conn),
                     static_cast<long>(gConnectionPool.size()));
                guard.unlock();
                QLOG(QORAPI_LOG_FINER, "############### Qortcl::getConnection returned a connection");
                return conn;
            }
            if (rc == -1) {
                QLOG(QORAPI_LOG_SEVERE, "GetConnection: Login failed, wrong username/password, pool.size=%ld",
                     static_cast<long>(gConnectionPool.size()));
                guard.unlock();
                QLOG(QORAPI_LOG_SEVERE, "############### Qortcl::getConnection returned NULL");
                return nullptr;
            }
            QLOG(QORAPI_LOG_SEVERE, "GetConnection: Login failed");
            ++gReconnects;
            if (newUser) {
                guard.unlock();
                QLOG(QORAPI_LOG_SEVERE, "############### Qortcl::getConnection returned NULL");
                return nullptr;
            }
            existingUserLoginFailed = true;
            // The login gave its turn on to a waiter; what is free now is read afresh below.
            generation = PriorityMutex::generation();
        }
        turn = turnLocked();
        guard.unlock();
        if (newUser && maxCapacityReached()) {
            QLOG(QORAPI_LOG_SEVERE, "GetConnection: Max Capacity is reached");
            QLOG(QORAPI_LOG_SEVERE, "############### Qortcl::getConnection returned NULL");
            return nullptr;
        }
    } else {
        // Behind the callers already waiting; what is free now goes to whoever's turn it is.
        guard.lock();
        generation = PriorityMutex::generation();
        turn = turnLocked();
        guard.unlock();
    }
    return waitForConnection(credential, existingUserLoginFailed, generation, turn, scanned);
}

Qortcl *Qortcl::waitForConnection(const Credential &credential, bool existingUserLoginFailed,
                                  unsigned long long generation, const PoolTurn &firstTurn, bool scannedFirst) {
    QLOG(QORAPI_LOG_INFO, "Max connections reached (%ld), wait for a connection is freed, before",
         static_cast<long>(poolSnapshot().size()));
    // Bounded: a caller that is never served gives up instead of hanging for good.
    const long long deadline = now_ms() + vp_interval_ms(VP_IV_CONN_WAIT);
    unsigned long long ticket = 0;
    PoolTurn turn = firstTurn;
    bool scanned = scannedFirst;
    while (!gStopAll.load()) {
        // A caller woken for something it then cannot use hands the turn on as it waits again.
        if (!PriorityMutex::lock(credential.username, generation, deadline, ticket, &turn, scanned)) {
            QLOG(QORAPI_LOG_SEVERE, "GetConnection: no connection was freed in time");
            QLOG(QORAPI_LOG_SEVERE, "############### Qortcl::getConnection returned NULL");
            return nullptr;
        }
        std::unique_lock<std::mutex> guard(gConnectionPoolMutex);
        if (gStopAll.load()) break;
        for (Qortcl *conn : gConnectionPool) {
            if (gStopAll.load()) break;
            if (!conn->mIsBusy && same_user(conn, credential)) {
                conn->mIsBusy = true;
                QLOG(QORAPI_LOG_FINER, "Found a free connection, same user %p", static_cast<void *>(conn));
                return conn;
            }
        }
        Qortcl *other = nullptr;
        if (!gStopAll.load() && !existingUserLoginFailed && occupiedLocked() >= static_cast<size_t>(POOL_CAPACITY))
            other = replaceableLocked(credential, true);
        if (other) {
            QLOG(QORAPI_LOG_FINER, "Found an idle connection, different user %p", static_cast<void *>(other));
            gConnectionPool.erase(std::find(gConnectionPool.begin(), gConnectionPool.end(), other));
            delete other;
        }
        if (!gStopAll.load() && occupiedLocked() < static_cast<size_t>(POOL_CAPACITY)) {
            QLOG(QORAPI_LOG_FINER, "A coonection is freed, create a new connection, pool.size = %ld",
                 static_cast<long>(gConnectionPool.size()));
            Qortcl *conn = nullptr;
            int rc = loginOutsidePool(credential, guard, conn);
            if (rc == 1) {
                QLOG(QORAPI_LOG_INFO, "A coonection is freed, create a new connection %p, pool.size = %ld",
                     static_cast<void *>(conn), static_cast<long>(gConnectionPool.size()));
                return conn;
            }
            if (rc != -1) ++gReconnects;
            // The slot stays free and the turn has passed on to the next waiter: give up, so
            // that an unreachable array or a wrong password does not keep this caller waiting.
            guard.unlock();
            QLOG(QORAPI_LOG_SEVERE, rc == -1 ? "GetConnection: Login failed, wrong username/password"
                                             : "GetConnection: connecting failed");
            QLOG(QORAPI_LOG_SEVERE, "############### Qortcl::getConnection returned NULL");
            return nullptr;
        }
        generation = PriorityMutex::generation();
        turn = turnLocked();
        scanned = true;
    }
    return nullptr;
}

void Qortcl::checkConnectionStatus() {
    QLOG(QORAPI_LOG_FINER, "checkConnectionStatus entering ================\n");
    PoolTurn turn;
    size_t room = 0;
    {
        std::lock_guard<std::mutex> guard(gConnectionPoolMutex);
        QLOG(QORAPI_LOG_FINER, "checkConnectionStatus lock gained");
        if (gConnectionPool.empty()) {
            QLOG(QORAPI_LOG_INFO, "checkConnectionStatus, empty");
        }
        for (auto it = gConnectionPool.begin(); it != gConnectionPool.end();) {
            if ((*it)->mIsBusy) {
                ++it;
                continue;
            }
            QLOG(QORAPI_LOG_FINER, "Remove stale connection, user = %s", (*it)->mCredential.username.c_str());
            delete *it;
            it = gConnectionPool.erase(it);
        }
        room = POOL_CAPACITY - occupiedLocked();
        turn = turnLocked();
    }
    // Waiters are woken whenever there is room, also when the pool was already empty: nobody
    // else may be left to hand a connection back.
    for (size_t i = 0; i < room && PriorityMutex::isWaiting(); ++i) PriorityMutex::unlock(turn);
    QLOG(QORAPI_LOG_FINER, "checkConnectionStatus returned ================");
}

void *Qortcl::monitorThread(void *) {
    const unsigned epoch = gMonitorEpoch.load();
    auto stopped = [epoch] { return gStopAll.load() || gMonitorEpoch.load() != epoch; };
    while (!stopped()) {
        bool timedOut;
        {
            std::unique_lock<std::mutex> guard(gMonitorMutex);
            auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(vp_interval_ms(VP_IV_CONN_MONITOR));
            timedOut = !gMonitorCond.wait_until(guard, deadline, stopped);
        }
        if (stopped()) break;
        if (timedOut)
            QLOG(QORAPI_LOG_INFO, "monitorThread timeout");
        else
            QLOG(QORAPI_LOG_SEVERE, "monitorThread unexpected wake up");
        checkConnectionStatus();
        ++gSweeps;
    }
    return nullptr;
}

bool Qortcl::removeUser(const Credential &credential) {
    std::lock_guard<std::mutex> guard(gConnectionPoolMutex);
    for (auto it = gConnectionPool.begin(); it != gConnectionPool.end(); ++it) {
        Qortcl *conn = *it;
        QLOG(QORAPI_LOG_FINEST, "removeUser, [%s] -- [%s]; isBusy = %d", conn->mCredential.username.c_str(),
             credential.username.c_str(), conn->mIsBusy ? 1 : 0);
        if (!conn->mIsBusy && conn->mCredential.username == credential.username) {
            delete conn;
            gConnectionPool.erase(it);
            return true;
        }
    }
    return false;
}

void Qortcl::releaseAll() {
    gStopAll.store(true);
    {
        std::lock_guard<std::mutex> guard(gMonitorMutex);
        gMonitorCond.notify_all();
    }
    PriorityMutex::destroy();
    std::lock_guard<std::mutex> guard(gConnectionPoolMutex);
    // A connection still lent is destroyed by its own hand-back, never under its borrower.
    std::vector<Qortcl *> keep;
    for (Qortcl *conn : gConnectionPool) {
        if (conn->mIsBusy)
            keep.push_back(conn);
        else
            delete conn;
    }
    gConnectionPool.swap(keep);
    if (gConnectionPool.empty()) gConnectionPool.shrink_to_fit();
}

void Qortcl::restartPool() {
    releaseAll();
    std::lock_guard<std::mutex> guard(gConnectionPoolMutex);
    {
        std::lock_guard<std::mutex> monitor(gMonitorMutex);
        gMonitorEpoch.fetch_add(1);
        gMonitorCond.notify_all();
    }
    gMonitorThreadStarted = false;
    gStopAll.store(false);
}
