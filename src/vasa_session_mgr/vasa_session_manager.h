// The process-wide session manager: opens sessions for setContext, lends them to operations and
// removes them when they are replaced, invalidated or idle too long.
//
//   VasaSessionManager *sm = VasaSessionManager::getInstance();
//   std::string id = sm->createSession(usageContext, thumbprint);    // "" on failure (logged)
//   VasaSession *s = sm->getSession(id, fault, thumbprint);           // borrowed and locked, or null
//   ...                                                               // the request's work
//   sm->releaseSession(s);                                            // on the same thread
//
// Operations use getSessionHelper/releaseSessionHelper (vasa_session_helper.h) rather than these.
//
// A client holds one session. A new one replaces the client's idle older session when both were
// opened with the same thumbprint and array user; it is refused while the older one serves or awaits
// a request, when the older one belongs to another thumbprint or user, and while another session of
// the client is being set up. The housekeeping thread removes idle expired sessions every
// "session.housekeeping" interval (30 s) of the timer seam.
//
// Lock order: the table mutex, then m_InitializingSessionsMutex or a session's waiting-list mutex.
// A session mutex is never waited for under the table mutex.
#ifndef VASA_SESSION_MANAGER_H
#define VASA_SESSION_MANAGER_H

#include <pthread.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "common/common.h"
#include "vasa2.h"
#include "vasa_session.h"
#include "vasa_thread/vasa_thread.h"
#include "vasa_vasafault.h"

class VasaSessionManager;

// The housekeeping thread: doHouseKeeping() every interval until the manager stops it.
class VasaSessionThread : public VasaPeriodicThread {
public:
    explicit VasaSessionThread(VasaSessionManager *manager);
    VasaSessionThread();
    ~VasaSessionThread() override;

private:
    VasaSessionManager *m_Manager;
};

class VasaSessionManager {
public:
    // Created by the first call (start-up makes it before any request, so no lock).
    static VasaSessionManager *getInstance();
    // Only while no request runs.
    static void destroyInstance();

    VasaSessionManager(const VasaSessionManager &) = delete;
    VasaSessionManager &operator=(const VasaSessionManager &) = delete;

    // The new session's id, or "" on any failure; `caHash` is the client thumbprint when no CA
    // thumbprint came. Runs the new profile's initialisation (array commands) without any lock.
    // `clientHash`, the client's own thumbprint beside a CA thumbprint, finds the array user of a
    // client certificate registered by itself (registerVASACertificate), before its CA's mapping;
    // the session is then the client thumbprint's: used and replaced only with it.
    std::string createSession(const Vasa_UsageContext &usageContext, const std::string &caHash,
                              const std::string &clientHash = std::string());
    // The session borrowed and locked for the calling thread (waiting while another request holds
    // it), or null with `fault` set: INVALID_SESSION (no such session, another thumbprint) or
    // INVALID_LOGIN (the thumbprint stands for no array user).
    VasaSession *getSession(const std::string &sessionId, Vasa_VASAFault &fault, const std::string &hash,
                            const std::string &clientHash = std::string());
    // Gives back a session of getSession, on the thread that got it.
    void releaseSession(VasaSession *session);
    // Removes the session whatever its state (a request still holding it keeps it until it gives it
    // back). An id that names no session changes nothing.
    void removeSession(const std::string &sessionId);
    // Removes the session only when it is idle.
    void invalidateSession(const std::string &sessionId);

    // False when the thread cannot be created (start-up then ends the process).
    bool startHouseKeepingThread();
    // Stops and joins the thread, promptly: it does not sleep out its interval.
    void joinHouseKeepingThread();
    void doHouseKeeping();
    unsigned getInterval() const { return m_Interval; }
    bool isStop() const { return m_StopHouseKeeping.load(); }
    // Shut-down: the housekeeping thread joined, then every session destroyed (a session a request
    // still holds goes when that request gives it back).
    void clean();

    // Table look-ups for a caller that holds the table mutex.
    bool findSession(const std::string &sessionId);
    VasaSession *findSessionByUuid(const std::string &uuid);
    // The array user of a thumbprint; with client-certificate checking off, the configured user.
    // `matched`: the thumbprint whose mapping gave the user (VasaCertificateManager::retrieveCredential).
    Credential findCredential(const std::string &hash, const std::string &clientHash, std::string &matched);
    // Whether a request with thumbprints `hash` and `matched` (findCredential) may use or replace
    // a session opened with `sessionHash`: a session opened with a client's own thumbprint by that
    // thumbprint alone, one opened with a CA's thumbprint by any client of that CA.
    static bool same_certificate(const std::string &sessionHash, const std::string &hash, const std::string &matched);
    // The caller holds m_InitializingSessionsMutex.
    void removeInitializingSession(const std::string &uuid);

    // Tests: how many sessions the table holds.
    size_t sessionCount();
    // Tests: replaces the profile initialisation that createSession runs (null: the profile's own).
    typedef std::function<bool(VasaSessionProfile *, std::string &)> ProfileInit;
    static void setProfileInitForTest(ProfileInit init);

private:
    VasaSessionManager();
    ~VasaSessionManager();

    VasaSessionTable *m_Table;
    VasaThread *m_Thread = nullptr;
    std::atomic<bool> m_StopHouseKeeping{false};
    unsigned m_Interval = 30;

    static VasaSessionManager *m_Instance;
    static std::vector<std::string> m_InitializingSessions;
    static pthread_mutex_t m_InitializingSessionsMutex;
};

#endif
