// queryDefaultProfileForStorageContainer.
#ifndef VASA_QUERY_DEFAULT_PROFILE_STORAGE_CONTAINER_H
#define VASA_QUERY_DEFAULT_PROFILE_STORAGE_CONTAINER_H

#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

// Checks that the id names a storage container of the session (NOT_FOUND otherwise) and returns
// no default profile, whatever the entity types.
bool vasa_queryDefaultProfileForStorageContainer(const Vasa_HttpCookies &httpCookies, const std::string &containerId,
                                                 const std::vector<Vasa_VVolTypeEnum> &entityTypes,
                                                 std::vector<Vasa_DefaultProfile> &defaultProfiles,
                                                 Vasa_VASAFault &fault);

#endif
