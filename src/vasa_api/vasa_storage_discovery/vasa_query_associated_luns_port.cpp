/*
 * Answers which LUNs the storage ports export to the session's host, by joining the port list with
 * the VLUN list on port position. The requested ids are checked before ports or VLUNs are fetched,
 * and the matches are then collected in a local list of associations. That list is appended whole
 * when no id was given, or searched once per requested id otherwise. The caller's objs is touched
 * only in this last step, so a failure leaves it as it came in.
 */
#include <algorithm>
#include <map>

#include "log.h"
#include "qor_storage_info.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_storage_discovery/vasa_discovery_frame.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"

using namespace discovery_frame;

bool vasa_queryAssociatedLunsForPort(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &portUids,
                                     std::vector<Vasa_VasaAssociationObject> &objs, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "[%s] entering ===============", "vasa_queryAssociatedLunsForPort");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryAssociatedLunsForPort, invalid session");
        return false;
    }
    // Each id must parse and carry a port type, fcp or isp; it is not compared with the ports of
    // the session here. Empty entries are passed over because a list of nothing but empty entries
    // counts as no request at all.
    for (const std::string &id : portUids) {
        if (id.empty()) continue;
        std::map<std::string, std::string> parts;
        if (!VasaUid::parseUid(id, parts, fault) || (parts["Type"] != "fcp" && parts["Type"] != "isp")) {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "one or more portUids is invalid.");
            return fail(fault, INVALID_ARGUMENT);
        }
    }
    const bool given = ids_given(portUids);
    std::vector<QorStoragePort> ports;
    bool none = false;
    if (!discovery_frame::ports(session.profile(), ports, none, fault)) return false;
    // Without ports, an open request simply has an empty answer, while a request for particular
    // ids cannot be met and is refused.
    if (none) {
        if (!given) {
            fault = SUCCESS;
            return true;
        }
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "getStoragePortsFromBrisen returns empty");
        return fail(fault, INVALID_ARGUMENT);
    }
    std::vector<QorVLunType> vluns;
    std::string error;
    if (!getVlunsUsedByArray(session.profile(), vluns, error))
        return array_failed(fault, "getVlunsUsedByArray failed; error: %s", error);
    if (vluns.empty()) {
        fault = SUCCESS;
        log_debug(LOG_FINER, __FILE__, __LINE__, "vasa_queryAssociatedLunsForPort succeeded  ===============");
        return true;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ports.size () = %ld", static_cast<long>(ports.size()));
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vluns.size () = %ld", static_cast<long>(vluns.size()));
    // Each port with the LUNs its VLUNs export, each LUN once under a port.
    const std::string arrayId = QorStorageInfo::getBrisenId();
    std::vector<Vasa_VasaAssociationObject> grouped;
    for (const QorStoragePort &port : ports) {
        const std::string &portId = port.getVasaPort()->uniqueId;
        for (const QorVLunType &vlun : vluns) {
            // Sub-LUN entries are left out, and the remaining VLUNs belong to this port when their
            // position matches it.
            if (vlun.isSubLUN == "Yes" || !vasa_same_port_position(vlun.port, port.getLpId())) continue;
            const std::string lunId = VasaUid(vlun, arrayId).get();
            // Searching by id, not starting a group per port record, merges records that share an
            // id. Calling front() is valid because a group is created with exactly one entity.
            auto it = std::find_if(grouped.begin(), grouped.end(), [&portId](const Vasa_VasaAssociationObject &a) {
                return a.entityId.front().uniqueId == portId;
            });
            if (it == grouped.end()) {
                // A group starts at the first matching VLUN, so a port without one has no group.
                // VLUNs for L1, L1 and L2 on port P leave one group: P with L1 and L2.
                grouped.push_back({{{portId}}, {{lunId}}});
            } else if (std::none_of(it->associatedId.begin(), it->associatedId.end(),
                                    [&lunId](const Vasa_BaseStorageEntity &e) { return e.uniqueId == lunId; })) {
                it->associatedId.push_back({lunId});
            }
        }
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ss.size () = %ld", static_cast<long>(grouped.size()));
    if (!given) {
        objs.insert(objs.end(), grouped.begin(), grouped.end());
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "portUids.size () = %ld", static_cast<long>(portUids.size()));
        // Request order is kept, repeats included: asking for P twice pushes two associations. A
        // valid id that matches no loaded port gets an association without LUNs too.
        for (const std::string &id : portUids) {
            bool found = false;
            for (const Vasa_VasaAssociationObject &a : grouped) {
                if (a.entityId.front().uniqueId != id) continue;
                objs.push_back(a);
                found = true;
            }
            // A port that exports nothing to the host: the port without LUNs.
            if (!found) objs.push_back(Vasa_VasaAssociationObject{{{id}}, {}});
        }
    }
    fault = SUCCESS;
    log_debug(LOG_FINER, __FILE__, __LINE__, "vasa_queryAssociatedLunsForPort succeeded  ===============");
    return true;
}
