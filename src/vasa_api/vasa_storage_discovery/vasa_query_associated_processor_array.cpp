/*
 * Links the array to its storage processors, giving one association per processor and not one that
 * holds them all. The requested ids serve only as a check against the array's own id and do not
 * shape the result: naming the array twice adds nothing.
 */
#include <algorithm>

#include "vasa_storage_discovery/vasa_discovery_frame.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"

using namespace discovery_frame;

bool vasa_queryAssociatedProcessorsForArray(const Vasa_HttpCookies &httpCookies,
                                            const std::vector<std::string> &arrayUids,
                                            std::vector<Vasa_VasaAssociationObject> &objs, Vasa_VASAFault &fault) {
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) return false;
    const std::string array = array_uid();
    // Empty entries are ignored, but a single foreign id refuses the request before the processors
    // are read.
    if (std::any_of(arrayUids.begin(), arrayUids.end(),
                    [&array](const std::string &id) { return !id.empty() && id != array; }))
        return fail(fault, INVALID_ARGUMENT);
    std::vector<QorStorageProcessor> built;
    if (!processors(session.profile(), built, fault)) return false;
    // Processors N0 and N1 append two objects, array with N0 and array with N1.
    for (const QorStorageProcessor &p : built) {
        Vasa_VasaAssociationObject association;
        association.entityId.push_back({array});
        association.associatedId.push_back({p.getVasaProcessor()->uniqueId});
        objs.push_back(association);
    }
    fault = SUCCESS;
    return true;
}
