/*
 * Forwards the session code's calls to the profile class, so that callers need just its forward
 * declaration. Prepare must come before initialize, which runs array commands with the credential
 * stored there.
 */
#include "vasa_session_profile_link.h"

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
    // False leaves the flag as it stands; it does not clear it.
    if (isEsxHost) profile->isEsxHost = true;
}

bool session_profile_initialize(VasaSessionProfile *profile, std::string &error) { return profile->initialize(error); }

