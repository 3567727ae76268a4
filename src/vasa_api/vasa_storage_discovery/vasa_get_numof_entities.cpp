/*
 * Counts the entities of one kind for a session. The kind picks how the count is found: a
 * constant, the size of a freshly built list, a set of distinct volumes or the capability count.
 * Each branch leaves its number in one local variable, and the caller's result is written only
 * after the switch, so a failure leaves it as it was.
 */
#include <set>

#include "log.h"
#include "vasa_storage_discovery/vasa_discovery_frame.h"
#include "vasa_storage_discovery/vasa_storage_capability.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"

using namespace discovery_frame;

namespace {

// The kinds that have no count, by the enumerator's name.
const char *refused_kind(Vasa_EntityTypeEnum kind) {
    // Serves the log line only. Kinds that are counted do not get here, and a value outside the
    // listed ones is logged as "DEFAULT".
    switch (kind) {
        case STORAGE_FILESYSTEM: return "STORAGE_FILESYSTEM";
        case STORAGE_CAPABILITY_SCHEMA: return "STORAGE_CAPABILITY_SCHEMA";
        case CAPABILITY_SCHEMA: return "CAPABILITY_SCHEMA";
        case CAPABILITY_PROFILE: return "CAPABILITY_PROFILE";
        case DEFAULT_PROFILE: return "DEFAULT_PROFILE";
        case RESOURCE_ASSOCIATION: return "RESOURCE_ASSOCIATION";
        case STORAGE_CONTAINER: return "STORAGE_CONTAINER";
        case STORAGE_OBJECT: return "STORAGE_OBJECT";
        case PROTOCOL_ENDPOINT: return "PROTOCOL_ENDPOINT";
        default: return "DEFAULT";
    }
}

}  // namespace

bool vasa_getNumberOfEntities(const Vasa_HttpCookies &httpCookies, const Vasa_EntityTypeEnum &entityType,
                              int &entities, Vasa_VASAFault &fault) {
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_getNumberOfEntities entering ===============\n");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_getNumberOfEntities, invalid session");
        return false;
    }
    size_t count = 0;
    switch (entityType) {
        case STORAGE_ARRAY:
            // The provider speaks for a single array, so nothing is read.
            count = 1;
            break;
        case STORAGE_PROCESSOR: {
            std::vector<QorStorageProcessor> built;
            // The helper has already logged the failure and filled the fault.
            if (!processors(session.profile(), built, fault)) return false;
            count = built.size();
            break;
        }
        case STORAGE_PORT: {
            // The same list as queryStoragePorts: each port once.
            std::vector<QorStoragePort> built;
            // Required by the helper but not looked at: having no port is a success here, and the
            // list's size is the answer either way.
            bool none = false;
            if (!ports(session.profile(), built, none, fault)) return false;
            count = built.size();
            break;
        }
        case STORAGE_LUN: {
            // The LUNs the session's host sees: one per exported volume, however many VLUNs show it.
            std::vector<QorVLunType> vluns;
            std::string error;
            if (!getVlunsUsedByArray(session.profile(), vluns, error))
                return array_failed(fault, "getVlunsUsedByArray failed; error: %s", error);
            // The set removes repeats: volume A shown by three VLUNs and volume B by one make four
            // entries but a count of 2. A VLUN without a volume WWN is passed over, or all such
            // VLUNs together would count as one more volume.
            std::set<std::string> volumes;
            for (const QorVLunType &vlun : vluns)
                if (!vlun.vwwn.empty()) volumes.insert(vlun.vwwn);
            count = volumes.size();
            break;
        }
        case STORAGE_CAPABILITY: {
            QorCapability made;
            count = QorCapability::getCount();
            break;
        }
        // Covers the named kinds without a count as well as values that are no enumerator; both
        // are INVALID_ARGUMENT.
        default:
            log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_getNumberOfEntities failed, %s", refused_kind(entityType));
            return fail(fault, INVALID_ARGUMENT);
    }
    entities = static_cast<int>(count);
    fault = SUCCESS;
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_getNumberOfEntities succeeded  ===============\n");
    return true;
}
