/*
 * Refuses the capability query for file systems with NotImplemented, without looking at the
 * session or the ids or touching the result list.
 */
#include "vasa_storage_discovery/vasa_discovery_frame.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"

// The array exports no file systems.
bool vasa_queryAssociatedCapabilityForFileSystem(const Vasa_HttpCookies &, const std::vector<std::string> &,
                                                 std::vector<Vasa_VasaAssociationObject> &, Vasa_VASAFault &fault) {
    return discovery_frame::not_implemented(fault);
}
