// queryCapabilityProfileForResource: which capability profiles belong to storage containers and LUNs.
#ifndef VASA_QUERY_CAPABILITY_PROFILE_RESOURCE_H
#define VASA_QUERY_CAPABILITY_PROFILE_RESOURCE_H

#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

// Resource ids are container ids (hyphenated uuids) and LUN ids ("<array id>:vv:<volume WWN>").
// Without ids: every profile of every container of the session, then each LUN of the session
// (its id in that form) with the profile of its volume's CPG. With ids: for each id in request
// order, the associations of its resource once per time it is named, or one with an empty
// profile id when it has none or names nothing of the session. NOT_FOUND when no id is well
// formed or none names a container or LUN of the session.
bool vasa_queryCapabilityProfileForResource(const Vasa_HttpCookies &httpCookies,
                                            const std::vector<std::string> &resourceIds,
                                            std::vector<Vasa_ResourceAssociation> &resourceAssociationList,
                                            Vasa_VASAFault &fault);

#endif
