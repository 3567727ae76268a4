/*
 * Filters the process-wide capability list by the requested ids, or returns it whole when none are
 * given. The session is needed for access only, as the answer does not depend on it.
 */
#include <algorithm>

#include "vasa_storage_discovery/vasa_discovery_frame.h"
#include "vasa_storage_discovery/vasa_storage_capability.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"

using namespace discovery_frame;

bool vasa_queryStorageCapabilities(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &capUids,
                                   std::vector<Vasa_StorageCapability> &caps, Vasa_VASAFault &fault) {
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) return false;
    caps.clear();
    const bool given = ids_given(capUids);
    for (const QorCapability &cap : *QorCapability::getCapabilityList()) {
        Vasa_StorageCapability vasa = cap.getVasaCap();
        // Walking the built-in list, not the request, gives list order and drops repeated ids.
        if (!given || std::find(capUids.begin(), capUids.end(), vasa.uniqueId) != capUids.end()) caps.push_back(vasa);
    }
    // Unknown ids beside a known one are skipped silently; the request is refused when nothing
    // matched.
    if (given && caps.empty()) return fail(fault, INVALID_ARGUMENT);
    fault = SUCCESS;
    return true;
}
