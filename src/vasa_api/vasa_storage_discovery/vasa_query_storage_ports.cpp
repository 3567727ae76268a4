/*
 * Returns the records of the session's ports, either all of them or the requested ones, without
 * repeats. Ids are checked before the caller's list is cleared and the ports are built. Two local
 * helpers then do the selection: one copies matching ports, the other looks in the output itself
 * for ids already there.
 */
#include <algorithm>

#include "log.h"
#include "qor_storage_info.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_storage_discovery/vasa_discovery_frame.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"

using namespace discovery_frame;

bool vasa_queryStoragePorts(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &portUids,
                            std::vector<Vasa_StoragePort> &ports, Vasa_VASAFault &fault) {
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) return false;
    for (const std::string &id : portUids) {
        if (id.empty()) continue;
        std::map<std::string, std::string> parts;
        if (!VasaUid::parseUid(id, parts, fault) || (parts["Type"] != "fcp" && parts["Type"] != "isp")) {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "All portUids must be valid.");
            return fail(fault, INVALID_ARGUMENT);
        }
    }
    ports.clear();
    std::vector<QorStoragePort> built;
    bool none = false;
    // The qualified name is needed because the output parameter ports hides the function. The none
    // flag is not used afterwards: without ports the loops add nothing and the query succeeds.
    if (!discovery_frame::ports(session.profile(), built, none, fault, "getStoragePortsFromBrisen; error: %s"))
        return false;
    auto listed = [&ports](const std::string &id) {
        return std::any_of(ports.begin(), ports.end(), [&id](const Vasa_StoragePort &p) { return p.uniqueId == id; });
    };
    // An empty wanted id matches every port, which lets one helper serve both the open and the
    // selective request.
    auto add = [&](const std::string &wanted) {
        for (const QorStoragePort &port : built) {
            const Vasa_StoragePort &vasa = *port.getVasaPort();
            if ((wanted.empty() || vasa.uniqueId == wanted) && !listed(vasa.uniqueId)) ports.push_back(vasa);
        }
    };
    if (!ids_given(portUids)) {
        add("");
    } else {
        // Skipping empty entries matters, as add would take one as a request for all ports. The
        // list "", P2, P2 gives P2 once.
        for (const std::string &id : portUids)
            if (!id.empty()) add(id);
    }
    fault = SUCCESS;
    return true;
}
