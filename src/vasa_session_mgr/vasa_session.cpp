/*
 * Implements a client session, with its two mutexes and its profile, and the table that finds
 * sessions by id. A request announces itself in the waiting list and the in-use mark under the
 * table mutex before it waits for the session mutex. Removal asks busy about both marks: an idle
 * session is deleted on the spot, while a busy one is only marked retired and is deleted later by
 * the last request to let go. Expiry is tested during look-ups and in the table's clean, and
 * spares busy sessions.
 */
#include "vasa_session.h"

#include <algorithm>

#include "vasa_provider_info.h"
#include "vasa_session_profile_link.h"
#include "vasa_timing.h"
#include "vasa_uuid.h"

VasaSession::VasaSession(const std::string &uuid) : m_Uuid(uuid), m_LastUseTime(vp_now()) {
    generateId();
    m_Profile = session_profile_create();
    pthread_mutex_init(&m_SessionMutex, nullptr);
    pthread_mutex_init(&m_WaitingListMutex, nullptr);
}

VasaSession::~VasaSession() { clean(); }

// Destroying a locked mutex is undefined, so no thread may hold or await the session by the time
// it is deleted.
void VasaSession::clean() {
    pthread_mutex_destroy(&m_SessionMutex);
    pthread_mutex_destroy(&m_WaitingListMutex);
    session_profile_destroy(m_Profile);
    m_Profile = nullptr;
    m_WaitingList.clear();
}

// The mutex has default attributes and is not recursive: a thread must not borrow a session it
// already holds, and the thread that locked it must be the one to unlock it.
bool VasaSession::lock() {
    pthread_mutex_lock(&m_SessionMutex);
    return true;
}

bool VasaSession::unlock() {
    pthread_mutex_unlock(&m_SessionMutex);
    return true;
}

// The thread stays listed while it holds the session, until removeFromWaiting, so the list covers
// the holder as well as those still waiting.
bool VasaSession::addToWaiting(pthread_t thread) {
    pthread_mutex_lock(&m_WaitingListMutex);
    m_WaitingList.push_back(thread);
    m_HasWaiter = true;
    pthread_mutex_unlock(&m_WaitingListMutex);
    return true;
}

bool VasaSession::removeFromWaiting(pthread_t thread) {
    pthread_mutex_lock(&m_WaitingListMutex);
    m_WaitingList.erase(std::remove_if(m_WaitingList.begin(), m_WaitingList.end(),
                                       [thread](pthread_t t) { return pthread_equal(t, thread) != 0; }),
                        m_WaitingList.end());
    if (m_WaitingList.empty()) m_HasWaiter = false;
    pthread_mutex_unlock(&m_WaitingListMutex);
    return true;
}

bool VasaSession::getHasWaiters() {
    pthread_mutex_lock(&m_WaitingListMutex);
    bool has = m_HasWaiter;
    pthread_mutex_unlock(&m_WaitingListMutex);
    return has;
}

size_t VasaSession::getWaitingCount() {
    pthread_mutex_lock(&m_WaitingListMutex);
    size_t n = m_WaitingList.size();
    pthread_mutex_unlock(&m_WaitingListMutex);
    return n;
}

std::string VasaSession::getSessionHash() const { return session_profile_credential(m_Profile).hash; }

std::string VasaSession::getSessionUser() const { return session_profile_credential(m_Profile).username; }

bool VasaSession::isExpired() const {
    int64_t timeout = session_profile_timeout(m_Profile);
    if (timeout == 0) {
        VasaProviderInfo *info = VasaProviderInfo::getInstance();
        if (!info) return false;
        timeout = info->getSessionTimeoutInSeconds();
    }
    // Strictly greater: with a timeout of 300, a session idle for 300 seconds stays and one idle
    // for 301 has expired. The signed operands turn a clock that was set back into a negative idle
    // time, not a huge one.
    return static_cast<int64_t>(vp_now()) - static_cast<int64_t>(m_LastUseTime) > timeout;
}

void VasaSession::generateId() { m_SessionId = vp_random_uuid(); }

VasaSessionTable::VasaSessionTable() { pthread_mutex_init(&m_TableMutex, nullptr); }

VasaSessionTable::~VasaSessionTable() {
    pthread_mutex_destroy(&m_TableMutex);
    // This does not ask whether a session is busy; the manager's destructor has already emptied
    // the table through removeAll, which does.
    for (auto &entry : m_Map) delete entry.second;
    m_Map.clear();
}

bool VasaSessionTable::lock() {
    pthread_mutex_lock(&m_TableMutex);
    return true;
}

bool VasaSessionTable::unlock() {
    pthread_mutex_unlock(&m_TableMutex);
    return true;
}


// The key is the id at this moment, so generateId must not be called on a session that is in the
// table.
bool VasaSessionTable::addSession(VasaSession *session) {
    m_Map.emplace(session->getSessionId(), session);
    return true;
}

namespace {

bool busy(VasaSession *session) { return session->getInUse() != 0 || session->getHasWaiters(); }

// An idle session past its timeout is gone as soon as anyone looks for it, not only at the next
// housekeeping pass.
bool expired_now(VasaSession *session) { return !busy(session) && session->isExpired(); }

// Destroys the session, or leaves it to the last request that holds or awaits it.
void retire(VasaSession *session) {
    if (busy(session))
        session->setRetired();
    else
        delete session;
}

}  // namespace

VasaSession *VasaSessionTable::findSession(const std::string &sessionId) {
    auto it = m_Map.find(sessionId);
    if (it == m_Map.end()) return nullptr;
    if (!expired_now(it->second)) return it->second;
    delete it->second;
    m_Map.erase(it);
    return nullptr;
}

VasaSession *VasaSessionTable::findSessionByUuid(const std::string &uuid) {
    for (auto it = m_Map.begin(); it != m_Map.end();) {
        VasaSession *session = it->second;
        if (session->getUuid() != uuid) {
            ++it;
        } else if (expired_now(session)) {
            // erase returns the next position, which keeps the scan valid after the entry is gone.
            it = m_Map.erase(it);
            delete session;
        } else {
            return session;
        }
    }
    return nullptr;
}

bool VasaSessionTable::removeSession(const std::string &sessionId) {
    auto it = m_Map.find(sessionId);
    if (it == m_Map.end()) return true;
    VasaSession *session = it->second;
    // Taken out of the map first, so that no new request can find the session while earlier ones
    // finish with it.
    m_Map.erase(it);
    retire(session);
    return true;
}

void VasaSessionTable::clean() {
    for (auto it = m_Map.begin(); it != m_Map.end();) {
        VasaSession *session = it->second;
        if (expired_now(session)) {
            it = m_Map.erase(it);
            delete session;
        } else {
            ++it;
        }
    }
}

void VasaSessionTable::removeAll() {
    for (auto &entry : m_Map) retire(entry.second);
    m_Map.clear();
}
