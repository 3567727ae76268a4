#include "vasa_session_profile_link.h"

#if __has_include("vasa_session_profile.h")
#include "vasa_session_profile.h"

VasaSessionProfile *session_profile_create() { return new VasaSessionProfile(); }

void session_profile_destroy(VasaSessionProfile *profile) { delete profile; }

Credential session_profile_credential(const VasaSessionProfile *profile) {
    return profile ? profile->mCredential : Credential();
}

int64_t session_profile_timeout(const VasaSessionProfile *profile) {
    return profile ? profile->mUsageContext.sessionTimeoutInSeconds : 0;
}

void session_profile_prepare(VasaSessionProfile *profile, const Vasa_UsageContext &usageContext,
                             const Credential &credential, bool isEsxHost) {
    profile->setUsageContext(usageContext);
    profile->setCredential(credential);
    if (isEsxHost) profile->isEsxHost = true;
}

bool session_profile_initialize(VasaSessionProfile *profile, std::string &error) { return profile->initialize(error); }

#else
// Until the session profile is part of the build a session keeps its credential and timeout here,
// and no session can be initialised.
struct VasaSessionProfile {
    Credential credential;
    int64_t timeout = 0;
};

VasaSessionProfile *session_profile_create() { return new VasaSessionProfile(); }

void session_profile_destroy(VasaSessionProfile *profile) { delete profile; }

Credential session_profile_credential(const VasaSessionProfile *profile) {
    return profile ? profile->credential : Credential();
}

int64_t session_profile_timeout(const VasaSessionProfile *profile) { return profile ? profile->timeout : 0; }

void session_profile_prepare(VasaSessionProfile *profile, const Vasa_UsageContext &usageContext,
                             const Credential &credential, bool) {
    profile->credential = credential;
    profile->timeout = usageContext.sessionTimeoutInSeconds;
}

bool session_profile_initialize(VasaSessionProfile *, std::string &error) {
    error = "no session profile in this build";
    return false;
}
#endif
