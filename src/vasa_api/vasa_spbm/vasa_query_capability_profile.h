// queryCapabilityProfile: the capability profiles of the CPGs the session's user may see.
#ifndef VASA_QUERY_CAPABILITY_PROFILE_H
#define VASA_QUERY_CAPABILITY_PROFILE_H

#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

// Without ids, one profile per CPG of every domain of the user (for an unrestricted user, the
// CPGs outside any domain). With ids, one profile per id in request order: the CPG's profile, a
// copy of its own for a repeated id, and a placeholder (name "-", no sub-profile) for a CPG the
// user may not see. NOT_FOUND when the array has no CPG or no CPG has one of the ids. Every
// profile owns its typed values, which the caller releases (ws2cpp_free_storageProfileLst).
bool vasa_queryCapabilityProfile(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &profileIds,
                                 std::vector<Vasa_StorageProfile> &profiles, Vasa_VASAFault &fault);

#endif
