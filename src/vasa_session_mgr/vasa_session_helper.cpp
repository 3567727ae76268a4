/*
 * Borrows a session for one operation and gives it back. getSessionHelper checks the request's
 * cookies, then obtains the locked session and its profile through the session manager, and sets
 * the out-parameters only once nothing can fail any more. releaseSessionHelper must run on the
 * same thread, because that thread owns the session mutex.
 */
#include "vasa_session_helper.h"

#include "log.h"
#include "vasa_modes.h"

bool getSessionHelper(const Vasa_HttpCookies &cookies, VasaSessionManager *&manager, VasaSession *&session,
                      VasaSessionProfile *&profile, Vasa_VASAFault &fault) {
    const std::string &sessionId = cookies.sessionId;
    const std::string &hash = !cookies.caHash.empty() ? cookies.caHash : cookies.clientHash;
    if (!vp_disable_client_cert) {
        if (!cookies.authenticated) {
            VP_LOG(LOG_SEVERE, "Not an authenticated session request!");
            return vasa_fail(fault, INVALID_SESSION, "");
        }
        // Empty only when neither thumbprint came, since the client's own stands in for a missing
        // CA one.
        if (hash.empty()) {
            VP_LOG(LOG_SEVERE, "certificate hash is empty");
            return vasa_fail(fault, INVALID_CERTIFICATE, "");
        }
    }
    if (sessionId.empty()) {
        VP_LOG(LOG_SEVERE, "session identifier is empty!");
        return vasa_fail(fault, INVALID_SESSION, "");
    }
    VasaSessionManager *sm = VasaSessionManager::getInstance();
    if (!sm) {
        VP_LOG(LOG_SEVERE, "Cannot obtain session manager!");
        return vasa_fail(fault, STORAGE_FAULT, "");
    }
    VasaSession *borrowed = sm->getSession(sessionId, fault, hash, cookies.clientHash);
    if (!borrowed) {
        VP_LOG(LOG_WARNING, "Failed to establish a session to VP");
        return false;
    }
    VasaSessionProfile *found = borrowed->getSessionProfile();
    if (!found) {
        VP_LOG(LOG_SEVERE, "No session profile found for this session!");
        // The session is already locked for this thread; without the release, later requests for
        // it would wait forever.
        sm->releaseSession(borrowed);
        return vasa_fail(fault, STORAGE_FAULT, "");
    }
    manager = sm;
    session = borrowed;
    profile = found;
    return true;
}

bool releaseSessionHelper(VasaSessionManager *&manager, VasaSession *&session, VasaSessionProfile *&) {
    if (manager && session) manager->releaseSession(session);
    // With the pointer null, a second call releases nothing.
    session = nullptr;
    return true;
}
