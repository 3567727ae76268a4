// What the session manager does with a session's profile, in one place: the profile's class is
// built on its own, and these calls are all the session code needs of it.
#ifndef VASA_SESSION_PROFILE_LINK_H
#define VASA_SESSION_PROFILE_LINK_H

#include <cstdint>
#include <string>

#include "common/common.h"
#include "vasa2.h"

class VasaSessionProfile;

VasaSessionProfile *session_profile_create();
void session_profile_destroy(VasaSessionProfile *profile);
// Empty for no profile.
Credential session_profile_credential(const VasaSessionProfile *profile);
// The usage context's session timeout; 0 for no profile.
int64_t session_profile_timeout(const VasaSessionProfile *profile);
// Hands the profile the usage context, the credential and whether the client is a host.
void session_profile_prepare(VasaSessionProfile *profile, const Vasa_UsageContext &usageContext,
                             const Credential &credential, bool isEsxHost);
// The profile's initialisation (array commands); false with `error` saying why.
bool session_profile_initialize(VasaSessionProfile *profile, std::string &error);

#endif
