// The entry and exit of every operation that runs inside a session.
//
//   VasaSessionManager *sm = nullptr;
//   VasaSession *session = nullptr;
//   VasaSessionProfile *profile = nullptr;
//   if (!getSessionHelper(cookies, sm, session, profile, fault)) return false;   // fault is set
//   ... array commands with *profile->getCredential() ...
//   releaseSessionHelper(sm, session, profile);   // exactly once on every path, before returning
//
// getSessionHelper checks the gateway's trust (vpClientAuthenticated and a thumbprint, the CA one
// when both came) unless client-certificate checking is off, then borrows the session named by
// VASASESSIONID and holds it for the calling thread: a second request of the same session waits
// here. The session mutex is the outermost lock of the system.
#ifndef VASA_SESSION_HELPER_H
#define VASA_SESSION_HELPER_H

#include "vasa2.h"
#include "vasa_session_manager.h"
#include "vasa_vasafault.h"

// True: all three out-parameters set, the session borrowed. False: `fault` set (INVALID_SESSION,
// INVALID_CERTIFICATE, INVALID_LOGIN or STORAGE_FAULT, message id "E0003"), nothing borrowed, and
// releaseSessionHelper must not be called.
bool getSessionHelper(const Vasa_HttpCookies &cookies, VasaSessionManager *&manager, VasaSession *&session,
                      VasaSessionProfile *&profile, Vasa_VASAFault &fault);
// Gives the session back; `session` becomes null, `profile` must not be used afterwards. True.
bool releaseSessionHelper(VasaSessionManager *&manager, VasaSession *&session, VasaSessionProfile *&profile);

#endif
