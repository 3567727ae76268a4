/*
 * Answers which ports sit on each storage processor, by matching the parent node of a port with
 * the node of a processor. Processors are built first because the requested ids are checked
 * against them, and ports are fetched only once that check has passed. The pairs are gathered in a
 * local list, which is then appended whole or looked up once per requested id.
 */
#include <algorithm>

#include "log.h"
#include "vasa_storage_discovery/vasa_discovery_frame.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"

using namespace discovery_frame;

namespace {

// Linear search by unique id, used both to find the group of a processor and to keep a port from
// being listed twice in it.
bool holds(const std::vector<Vasa_BaseStorageEntity> &entities, const std::string &id) {
    return std::any_of(entities.begin(), entities.end(),
                       [&id](const Vasa_BaseStorageEntity &e) { return e.uniqueId == id; });
}

}  // namespace

bool vasa_queryAssociatedPortsForProcessor(const Vasa_HttpCookies &httpCookies,
                                           const std::vector<std::string> &spUids,
                                           std::vector<Vasa_VasaAssociationObject> &objs, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "[%s] entering ============", "vasa_queryAssociatedPortsForProcessor");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryAssociatedPortsForProcessor, invalid session");
        return false;
    }
    std::vector<QorStorageProcessor> built;
    if (!processors(session.profile(), built, fault)) return false;
    const bool given = ids_given(spUids);
    if (given) {
        for (size_t i = 0; i < spUids.size(); ++i) {
            // An id is accepted by membership, not by its form: it must equal the id of a
            // processor just built. One miss refuses the whole request before objs is changed.
            if (std::none_of(built.begin(), built.end(), [&](const QorStorageProcessor &p) {
                    return p.getVasaProcessor()->uniqueId == spUids[i];
                })) {
                log_debug(LOG_WARNING, __FILE__, __LINE__, "spUids[%ld]:%s is invalid\n", static_cast<long>(i),
                          log_client_text(spUids[i]).c_str());
                return fail(fault, INVALID_ARGUMENT);
            }
        }
    }
    std::vector<QorStoragePort> ports;
    bool none = false;
    if (!discovery_frame::ports(session.profile(), ports, none, fault)) return false;
    // No ports means success with nothing appended, even for requested processors, since the loop
    // that answers them is not reached.
    if (none) {
        fault = SUCCESS;
        return true;
    }
    // Each processor with the ports on its node, in the builders' orders.
    std::vector<Vasa_VasaAssociationObject> grouped;
    for (const QorStorageProcessor &p : built) {
        const std::string &id = p.getVasaProcessor()->uniqueId;
        for (const QorStoragePort &port : ports) {
            // With processors on nodes 0 and 1 and ports on nodes 0, 1 and 0, the first processor
            // gets the first and third port, the second one the middle port.
            if (port.getParentNodeId() != p.getNodeId()) continue;
            auto it = std::find_if(grouped.begin(), grouped.end(),
                                   [&id](const Vasa_VasaAssociationObject &a) { return holds(a.entityId, id); });
            // The group is created together with its first port, so a processor without ports has
            // none and does not appear when no ids were given.
            if (it == grouped.end()) {
                grouped.push_back({{{id}}, {{port.getVasaPort()->uniqueId}}});
            } else if (!holds(it->associatedId, port.getVasaPort()->uniqueId)) {
                it->associatedId.push_back({port.getVasaPort()->uniqueId});
            }
        }
    }
    if (!given) {
        objs.insert(objs.end(), grouped.begin(), grouped.end());
    } else {
        // One association per requested entry, in request order; the group is copied, so a
        // repeated id gets the same answer again.
        for (const std::string &id : spUids) {
            auto it = std::find_if(grouped.begin(), grouped.end(), [&id](const Vasa_VasaAssociationObject &a) {
                return a.entityId.front().uniqueId == id;
            });
            // A processor without a port the session reaches: one entity without an id.
            objs.push_back(it != grouped.end() ? *it : Vasa_VasaAssociationObject{{{id}}, {{""}}});
        }
    }
    fault = SUCCESS;
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryAssociatedPortsForProcessor succeeded  ============\n");
    return true;
}
