// The entry and exit of every operation that runs inside a session: a VasaSessionGuard borrows the
// session for the operation's length and gives it back on every path.
//
//   VasaSessionGuard session;
//   if (!session.borrow(cookies, fault)) return false;   // fault is set
//   ... array commands with session.credential() ...
//
// getSessionHelper (under the guard) checks the gateway's trust (vpClientAuthenticated and a
// thumbprint, the CA one when both came) unless client-certificate checking is off, then borrows
// the session named by VASASESSIONID and holds it for the calling thread: a second request of the
// same session waits here. The session mutex is the outermost lock of the system.
#ifndef VASA_SESSION_HELPER_H
#define VASA_SESSION_HELPER_H

#include "common/common.h"
#include "vasa2.h"
#include "vasa_session_manager.h"
#include "vasa_session_profile_link.h"
#include "vasa_vasafault.h"

// True: all three out-parameters set, the session borrowed. False: `fault` set (INVALID_SESSION,
// INVALID_CERTIFICATE, INVALID_LOGIN or STORAGE_FAULT, message id "E0003"), nothing borrowed, and
// releaseSessionHelper must not be called.
bool getSessionHelper(const Vasa_HttpCookies &cookies, VasaSessionManager *&manager, VasaSession *&session,
                      VasaSessionProfile *&profile, Vasa_VASAFault &fault);
// Gives the session back; `session` becomes null, `profile` must not be used afterwards. True.
bool releaseSessionHelper(VasaSessionManager *&manager, VasaSession *&session, VasaSessionProfile *&profile);

// The session of one operation, borrowed by borrow() and given back by release() or at the end of
// the guard's scope, whichever comes first.
class VasaSessionGuard {
public:
    VasaSessionGuard() = default;
    VasaSessionGuard(const VasaSessionGuard &) = delete;
    VasaSessionGuard &operator=(const VasaSessionGuard &) = delete;
    ~VasaSessionGuard() { release(); }

    // getSessionHelper: false with `fault` set and nothing borrowed.
    bool borrow(const Vasa_HttpCookies &cookies, Vasa_VASAFault &fault) {
        held_ = getSessionHelper(cookies, manager_, session_, profile_, fault);
        if (held_) credential_ = session_profile_credential(profile_);
        return held_;
    }
    // Gives the session back now (the destructor then does nothing).
    void release() {
        if (held_) releaseSessionHelper(manager_, session_, profile_);
        held_ = false;
    }
    const Credential &credential() const { return credential_; }
    VasaSessionProfile *profile() const { return profile_; }
    VasaSession *session() const { return session_; }

private:
    bool held_ = false;
    VasaSessionManager *manager_ = nullptr;
    VasaSession *session_ = nullptr;
    VasaSessionProfile *profile_ = nullptr;
    Credential credential_;
};

#endif
