/*
 * Lists the unique ids of one kind of entity, chosen by a switch on the requested type. Processors
 * and ports are built through the session and reduced to their ids, while the array and capability
 * ids need no such build. Ids are appended to the caller's list, and the cases that succeed leave
 * the switch to share one success exit.
 */
#include "log.h"
#include "vasa_storage_discovery/vasa_discovery_frame.h"
#include "vasa_storage_discovery/vasa_storage_capability.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"

using namespace discovery_frame;

bool vasa_queryUniqueIdentifiersForEntity(const Vasa_HttpCookies &httpCookies, const Vasa_EntityTypeEnum &entityType,
                                          std::vector<std::string> &ids, Vasa_VASAFault &fault) {
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) return false;
    switch (entityType) {
        case STORAGE_ARRAY:
            ids.push_back(array_uid());
            break;
        case STORAGE_PROCESSOR: {
            std::vector<QorStorageProcessor> built;
            if (!processors(session.profile(), built, fault, "getStorageProcessorsFromBrisen; error: %s")) return false;
            for (const QorStorageProcessor &p : built) ids.push_back(p.getVasaProcessor()->uniqueId);
            break;
        }
        case STORAGE_PORT: {
            std::vector<QorStoragePort> built;
            bool none = false;
            // The none flag is not looked at: a session without ports gets success and no ids.
            if (!ports(session.profile(), built, none, fault)) return false;
            for (const QorStoragePort &p : built) ids.push_back(p.getVasaPort()->uniqueId);
            break;
        }
        case STORAGE_CAPABILITY:
            for (const QorCapability &cap : *QorCapability::getCapabilityList())
                ids.push_back(cap.getVasaCap().uniqueId);
            break;
        // A kind without a case above is refused, not answered with an empty list. LUN ids have
        // their own query, vasa_queryUniqueIdentifiersForLuns.
        default:
            return fail(fault, INVALID_ARGUMENT);
    }
    fault = SUCCESS;
    return true;
}
