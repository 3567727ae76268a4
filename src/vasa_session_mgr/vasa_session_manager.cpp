/*
 * Creates, lends, takes back and removes client sessions, and expires idle ones from a
 * housekeeping thread. createSession reserves the client's GUID, sets up the profile without
 * holding a lock and then publishes the session in the table. getSession checks the certificate,
 * announces the request, waits for the session mutex and returns the session locked;
 * releaseSession undoes this on the same thread. The table mutex may be taken while holding a
 * session mutex, but no thread waits for a session mutex while holding the table mutex.
 * m_InitializingSessionsMutex comes after the table mutex.
 */
#include "vasa_session_manager.h"

#include <algorithm>
#include <mutex>

#include "log.h"
#include "vasa_manager_link.h"
#include "vasa_modes.h"
#include "vasa_session_profile_link.h"
#include "vasa_timing.h"

VasaSessionManager *VasaSessionManager::m_Instance = nullptr;
// The GUIDs of clients whose session is being set up and is not in the table yet. An entry makes
// createSession refuse a second set-up for the same client.
std::vector<std::string> VasaSessionManager::m_InitializingSessions;
pthread_mutex_t VasaSessionManager::m_InitializingSessionsMutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

std::mutex g_test_init_mutex;
VasaSessionManager::ProfileInit &test_init() {
    static VasaSessionManager::ProfileInit *init = new VasaSessionManager::ProfileInit;
    return *init;
}

bool run_profile_init(VasaSessionProfile *profile, std::string &error) {
    VasaSessionManager::ProfileInit init;
    {
        std::lock_guard<std::mutex> lock(g_test_init_mutex);
        // Copied under the mutex and called after it is released, so a long initialisation does
        // not block setProfileInitForTest.
        init = test_init();
    }
    return init ? init(profile, error) : session_profile_initialize(profile, error);
}

bool busy(VasaSession *session) { return session->getInUse() != 0 || session->getHasWaiters(); }

// The calling thread's number, as log lines name threads.
unsigned long thread_number() { return static_cast<unsigned long>(pthread_self()); }

}  // namespace

VasaSessionThread::VasaSessionThread(VasaSessionManager *manager)
    : VasaPeriodicThread(VP_IV_SESSION_HOUSEKEEPING, VasaPeriodicThread::RunFirst,
                         [manager] {
                             if (!manager->isStop()) manager->doHouseKeeping();
                         }),
      m_Manager(manager) {}

VasaSessionThread::VasaSessionThread() : VasaSessionThread(VasaSessionManager::getInstance()) {}

VasaSessionThread::~VasaSessionThread() {
    // The job uses the manager through its captured pointer, so the thread must have ended before
    // the manager goes. The base destructor joins again, which returns at once because the thread
    // is no longer marked running.
    join();
    m_Manager = nullptr;
}

VasaSessionManager *VasaSessionManager::getInstance() {
    if (!m_Instance) m_Instance = new VasaSessionManager();
    return m_Instance;
}

void VasaSessionManager::destroyInstance() {
    delete m_Instance;
    m_Instance = nullptr;
}

VasaSessionManager::VasaSessionManager()
    : m_Table(new VasaSessionTable()) {}

VasaSessionManager::~VasaSessionManager() {
    // Joins the housekeeping thread, whose passes use m_Table, before the table is deleted.
    clean();
    delete m_Table;
}

Credential VasaSessionManager::findCredential(const std::string &hash, const std::string &clientHash,
                                              std::string &matched) {
    // Stays empty when client certificates are not checked, because the configured user then
    // serves every request and no mapping is consulted.
    matched.clear();
    if (vp_disable_client_cert) {
        Credential configured;
        configured.username = vp_configured_user;
        configured.password = vp_configured_password;
        return configured;
    }
    return vasa_mapped_credential(hash, clientHash, &matched);
}

// For example, a session opened under the CA thumbprint K accepts a request whose hash is K even
// if its mapping matched the client's own thumbprint. A session opened under client thumbprint C
// accepts only a request where matched or hash is C. An empty session hash is refused, so it
// cannot equal an empty matched.
bool VasaSessionManager::same_certificate(const std::string &sessionHash, const std::string &hash,
                                          const std::string &matched) {
    if (vp_disable_client_cert) return true;
    // Opened with a client's own thumbprint: that client's alone. Opened with a CA's: any client
    // the CA certified, as its mapping stands for them all.
    return !sessionHash.empty() && (sessionHash == matched || sessionHash == hash);
}

// Takes no lock: like the table's own operations, it relies on the caller to hold the table mutex.
// An idle, expired session is deleted by the look-up.
bool VasaSessionManager::findSession(const std::string &sessionId) {
    return m_Table->findSession(sessionId) != nullptr;
}

VasaSession *VasaSessionManager::findSessionByUuid(const std::string &uuid) {
    return m_Table->findSessionByUuid(uuid);
}

// The caller holds m_InitializingSessionsMutex. Removing one entry is enough, since createSession
// does not reserve a GUID that is already listed.
void VasaSessionManager::removeInitializingSession(const std::string &uuid) {
    auto it = std::find(m_InitializingSessions.begin(), m_InitializingSessions.end(), uuid);
    if (it != m_InitializingSessions.end()) m_InitializingSessions.erase(it);
}

// Returns the new session's id, or an empty string on every refusal or failure. The order is:
// check the caller's GUID and credential, reserve the GUID under the table mutex, initialise the
// profile unlocked, then add the session and drop the reservation together.
std::string VasaSessionManager::createSession(const Vasa_UsageContext &usageContext, const std::string &caHash,
                                              const std::string &clientHash) {
    VP_LOG(LOG_FINEST, "Entering VASASessionManager %s...", "createSession");
    const std::string uuid = !usageContext.hostGuid.empty() ? usageContext.hostGuid : usageContext.vcGuid;
    if (uuid.empty()) {
        VP_LOG(LOG_SEVERE, "VasaSessionManager::createSession: No GUID defined for vc or host.");
        return std::string();
    }
    const std::string client = log_client_text(uuid);
    if (!vp_disable_client_cert && caHash.empty()) {
        VP_LOG(LOG_SEVERE, "VasaSessionManager::createSession: No CA certificate hash passed in");
        return std::string();
    }
    std::string matched;
    Credential credential = findCredential(caHash, clientHash, matched);
    if (credential.username.empty() || credential.password.empty()) {
        VP_LOG(LOG_SEVERE, "VasaSessionManager::createSession: No valid credential.");
        return std::string();
    }
    // The session belongs to the thumbprint whose mapping gave its user.
    credential.hash = vp_disable_client_cert ? caHash : matched;

    // Held from the first check until the GUID is reserved below; otherwise two requests of one
    // client could both pass the checks and set up a session each.
    m_Table->lock();
    // A client being set up is refused before anything of it changes.
    pthread_mutex_lock(&m_InitializingSessionsMutex);
    const bool initializing = std::find(m_InitializingSessions.begin(), m_InitializingSessions.end(), uuid) !=
                              m_InitializingSessions.end();
    pthread_mutex_unlock(&m_InitializingSessionsMutex);
    if (initializing) {
        m_Table->unlock();
        VP_LOG(LOG_SEVERE, "Session with uuid=%s is still initializing", client.c_str());
        return std::string();
    }
    if (VasaSession *older = m_Table->findSessionByUuid(uuid)) {
        // findSessionByUuid has already dropped idle, expired sessions, so what it returns is busy
        // or still valid.
        if (busy(older)) {
            m_Table->unlock();
            VP_LOG(LOG_SEVERE, "VasaSessionManager::createSession: Cannot revoke in-used session of uuid=%s",
                   client.c_str());
            return std::string();
        }
        // The GUID is the client's own word: only the same certificate and array user may replace
        // the session it names.
        const bool same_hash = same_certificate(older->getSessionHash(), caHash, matched);
        if (!same_hash || older->getSessionUser() != credential.username) {
            m_Table->unlock();
            VP_LOG(LOG_SEVERE,
                   "VasaSessionManager::createSession: Cannot revoke the session of uuid=%s opened by another "
                   "certificate or array user",
                   client.c_str());
            return std::string();
        }
        VP_LOG(LOG_WARNING, "VasaSessionManager::createSession: revoking existing session of uuid=%s, thread %lu",
               client.c_str(), thread_number());
        // Known to be idle under the same lock, so it is deleted here and not merely retired.
        // getSessionId returns a copy, which keeps the key valid while the session is destroyed.
        // The older session is gone even if the set-up below fails.
        m_Table->removeSession(older->getSessionId());
    }
    pthread_mutex_lock(&m_InitializingSessionsMutex);
    m_InitializingSessions.push_back(uuid);
    pthread_mutex_unlock(&m_InitializingSessionsMutex);
    VasaSession *session = new VasaSession(uuid);
    while (m_Table->findSession(session->getSessionId())) {
        delete session;
        session = new VasaSession(uuid);
        VP_LOG(LOG_INFO, "Session id is not unique, re-created one!");
    }
    // The reservation now protects the GUID, so other clients can use the table while this profile
    // is initialised. The new session is not in the table yet, and no other thread can reach it.
    m_Table->unlock();

    const bool isEsxHost = !usageContext.hostGuid.empty();
    session_profile_prepare(session->getSessionProfile(), usageContext, credential, isEsxHost);
    VP_LOG(LOG_FINEST, "VasaSessionManager::createSession, isEsxHost = %d", isEsxHost ? 1 : 0);
    std::string error;
    if (!run_profile_init(session->getSessionProfile(), error)) {
        // Never entered in the table, so it can be deleted directly. The reservation must go too,
        // or this client would be refused as still initializing from then on.
        delete session;
        VP_LOG(LOG_SEVERE, "VasaSessionManager::createSession: Cannot initialize SessionProfile due to: %s",
               error.c_str());
        pthread_mutex_lock(&m_InitializingSessionsMutex);
        removeInitializingSession(uuid);
        pthread_mutex_unlock(&m_InitializingSessionsMutex);
        return std::string();
    }

    // Restarts the idle time, so that the time spent on initialisation does not count towards
    // expiry.
    session->setLastUseTime(vp_now());
    // Copied before the session is published: once the table mutex is released, another thread may
    // remove and delete the session.
    const std::string id = session->getSessionId();
    m_Table->lock();
    pthread_mutex_lock(&m_InitializingSessionsMutex);
    // Adding the session and dropping the reservation happen under one hold of the table mutex, so
    // another createSession finds either the reservation or the session, not a gap between them.
    m_Table->addSession(session);
    removeInitializingSession(uuid);
    pthread_mutex_unlock(&m_InitializingSessionsMutex);
    m_Table->unlock();
    VP_LOG(LOG_INFO, "VasaSessionManager::createSession: session was created");
    VP_LOG(LOG_FINEST, "Leaving VasaSessionManager %s...", "createSession");
    return id;
}

// On success the session comes back with its mutex locked by the calling thread, which must pass
// it to releaseSession. On null, the fault is set and nothing remains held.
VasaSession *VasaSessionManager::getSession(const std::string &sessionId, Vasa_VASAFault &fault,
                                            const std::string &hash, const std::string &clientHash) {
    VP_LOG(LOG_FINEST, "Entering %s", "getSession");
    if (sessionId.empty()) {
        VP_LOG(LOG_INFO, "Session Id passed in is empty");
        vasa_fail(fault, INVALID_SESSION, "");
        return nullptr;
    }
    std::string matched;
    Credential credential = findCredential(hash, clientHash, matched);
    if (credential.username.empty() || credential.password.empty()) {
        VP_LOG(LOG_SEVERE, "Cannot get session due to unrecognizable certificate hash!");
        vasa_fail(fault, INVALID_LOGIN, "");
        return nullptr;
    }
    m_Table->lock();
    VasaSession *session = m_Table->findSession(sessionId);
    if (!session) {
        m_Table->unlock();
        VP_LOG(LOG_WARNING, "VasaSessionManager::getSession: no session has the requested id");
        vasa_fail(fault, INVALID_SESSION, "");
        return nullptr;
    }
    if (!same_certificate(session->getSessionHash(), hash, matched)) {
        m_Table->unlock();
        VP_LOG(LOG_SEVERE, "Session hash do not match!");
        vasa_fail(fault, INVALID_SESSION, "");
        return nullptr;
    }
    // Clients that registered themselves under one CA share its thumbprint: the certificate shown
    // must also stand for the array user the session was opened as.
    if (!vp_disable_client_cert && session->getSessionUser() != credential.username) {
        m_Table->unlock();
        VP_LOG(LOG_SEVERE, "Session user do not match the certificate!");
        vasa_fail(fault, INVALID_SESSION, "");
        return nullptr;
    }
    const pthread_t self = pthread_self();
    // From here on busy is true, so no other thread can delete the session between the unlock of
    // the table and the wait below.
    session->addToWaiting(self);
    session->setInUse(self);
    m_Table->unlock();

    // Waited for without the table mutex: the current holder needs that mutex in releaseSession,
    // so keeping it here would deadlock both threads and stall every other client.
    session->lock();

    m_Table->lock();
    // The look-up above may be out of date after the wait, and the retired mark is guarded by the
    // table mutex, hence the second lock.
    if (session->isRetired()) {
        // Removed while this request waited for it (shut-down or a failed set-up).
        if (pthread_equal(session->getInUse(), self)) session->setInUse(0);
        // Unlocked before a possible delete, because a locked mutex must not be destroyed. Another
        // waiter that wakes now still stops at the table mutex until this thread has finished.
        session->unlock();
        session->removeFromWaiting(self);
        // Other requests may still be waiting for the retired session; the last of them to leave
        // deletes it.
        if (!busy(session)) delete session;
        m_Table->unlock();
        VP_LOG(LOG_WARNING, "VasaSessionManager::getSession: the requested session was removed");
        vasa_fail(fault, INVALID_SESSION, "");
        return nullptr;
    }
    session->setLastUseTime(vp_now());
    m_Table->unlock();
    return session;
}

void VasaSessionManager::releaseSession(VasaSession *session) {
    if (!session) return;
    const pthread_t self = pthread_self();
    m_Table->lock();
    // The in-use mark names the latest arrival, not necessarily the holder. If A holds the session
    // and B and then C arrive, it names C, and A's release leaves it alone. If C runs next, its
    // release sets 0 while B still waits; B's entry in the waiting list then keeps the session
    // busy, so it is not deleted under B.
    if (pthread_equal(session->getInUse(), self)) session->setInUse(0);
    session->setLastUseTime(vp_now());
    session->unlock();
    session->removeFromWaiting(self);
    // The session left the table when it was retired, so this is its last owner's chance to delete
    // it. Both marks were cleared above, so busy now speaks only of other requests.
    if (session->isRetired() && !busy(session)) delete session;
    m_Table->unlock();
}

void vasa_end_session(const std::string &sessionId) {
    VasaSessionManager::getInstance()->removeSession(sessionId);
}

// A request may end the session it is itself running in: the session is then busy, is only
// retired, and is deleted when that request releases it.
void VasaSessionManager::removeSession(const std::string &sessionId) {
    m_Table->lock();
    m_Table->removeSession(sessionId);
    m_Table->unlock();
}

void VasaSessionManager::invalidateSession(const std::string &sessionId) {
    m_Table->lock();
    if (VasaSession *session = m_Table->findSession(sessionId)) {
        // Unlike removeSession, this leaves a busy session in the table and unmarked, so its
        // requests carry on and new ones still find it.
        if (!busy(session)) {
            m_Table->removeSession(sessionId);
            VP_LOG(LOG_SEVERE, "VasaSessionManager::invalidateSession: invalidated existing session");
        } else {
            VP_LOG(LOG_SEVERE, "Cannot invalidate session as it is in use or being waited");
        }
    }
    m_Table->unlock();
}

bool VasaSessionManager::startHouseKeepingThread() {
    if (m_Thread) return true;
    // Cleared before the start, because the job tests the flag at each run and would skip its
    // passes if an earlier join had left it set.
    m_StopHouseKeeping.store(false);
    VasaSessionThread *thread = new VasaSessionThread(this);
    if (!thread->start()) {
        delete thread;
        return false;
    }
    m_Thread = thread;
    return true;
}

// Must not be called with the table mutex held: a pass in progress needs that mutex to finish, and
// the join waits for it. The flag is set first so that a pass not yet begun is skipped.
void VasaSessionManager::joinHouseKeepingThread() {
    m_StopHouseKeeping.store(true);
    if (!m_Thread) return;
    m_Thread->join();
    delete m_Thread;
    m_Thread = nullptr;
}

void VasaSessionManager::doHouseKeeping() {
    m_Table->lock();
    m_Table->clean();
    m_Table->unlock();
}

void VasaSessionManager::clean() {
    // Comes before the lock for the same reason, and so that no pass runs once the table has been
    // emptied.
    joinHouseKeepingThread();
    m_Table->lock();
    m_Table->removeAll();
    m_Table->unlock();
}

size_t VasaSessionManager::sessionCount() {
    m_Table->lock();
    size_t n = m_Table->size();
    m_Table->unlock();
    return n;
}

// An empty function restores the normal path, since run_profile_init then falls back to
// session_profile_initialize.
void VasaSessionManager::setProfileInitForTest(ProfileInit init) {
    std::lock_guard<std::mutex> lock(g_test_init_mutex);
    test_init() = std::move(init);
}
