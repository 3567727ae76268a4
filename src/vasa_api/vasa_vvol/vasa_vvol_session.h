// The session of one VVol operation, borrowed for its length and given back on every path:
//
//   VvolSession session;
//   if (!session.borrow(cookies, fault)) return false;   // fault set by getSessionHelper
//   const Credential &cred = session.credential();
#ifndef VASA_VVOL_SESSION_H
#define VASA_VVOL_SESSION_H

#include "common/common.h"
#include "vasa2.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile_link.h"
#include "vasa_vasafault.h"

class VvolSession {
public:
    VvolSession() = default;
    VvolSession(const VvolSession &) = delete;
    VvolSession &operator=(const VvolSession &) = delete;
    ~VvolSession() { release(); }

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
