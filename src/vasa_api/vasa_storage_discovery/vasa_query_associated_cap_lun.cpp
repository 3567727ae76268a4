/*
 * Pairs each selected LUN with the storage capability that has the same characteristics. The LUNs
 * come from the session's array data, the capabilities from one shared list, and the two are
 * matched by comparing five attributes rather than by a stored link. Results are appended only
 * after the session, the read and the id check have succeeded, so a failed call adds nothing.
 */
#include <set>

#include "log.h"
#include "vasa_storage_discovery/vasa_discovery_frame.h"
#include "vasa_storage_discovery/vasa_storage_capability.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"

using namespace discovery_frame;

namespace {

// All five attributes must agree; a pair differing in RAID type alone is no match.
bool same_dimensions(const QorCapability &a, const QorCapability &b) {
    return a.getProvType() == b.getProvType() && a.getVvType() == b.getVvType() &&
           a.getDriveType() == b.getDriveType() && a.getRaidType() == b.getRaidType() &&
           a.getRemoteCopyType() == b.getRemoteCopyType();
}

}  // namespace

bool vasa_queryAssociatedCapabilityForLun(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &lunUids,
                                          std::vector<Vasa_VasaAssociationObject> &objs, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "[%s] entering =============", "vasa_queryAssociatedCapabilityForLun");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryAssociatedCapabilityForLun, invalid session");
        return false;
    }
    // False for an empty list and for one of empty ids only. The builder then gets a null
    // selection in place of the set, and the count check below does not apply.
    const bool given = ids_given(lunUids);
    // With ids given only their volumes are read; the selection is the same.
    const std::set<std::string> wanted(lunUids.begin(), lunUids.end());
    std::vector<QorStorageLun> luns;
    std::string error;
    if (!getStorageLunsFromBrisen(session.profile(), true, luns, error, given ? &wanted : nullptr))
        return array_failed(fault, "getStorageLunsFromBrisen failed; error: %s", error);
    // The set behind the selection holds each id once, so the request {A, A} can yield one LUN
    // against two entries, and the comparison 1 != 2 refuses it.
    log_debug(LOG_FINEST, __FILE__, __LINE__, "queryAssociatedCapabilityForLun, luns.size = %ld\n",
              static_cast<long>(luns.size()));
    // Every entry must name one LUN of its own: an unknown id, an empty entry among real ones or
    // an id given twice fails the call.
    if (given && luns.size() != lunUids.size()) return fail(fault, INVALID_ARGUMENT);
    const std::vector<QorCapability> &caps = *QorCapability::getCapabilityList();
    for (const QorStorageLun &lun : luns) {
        for (const QorCapability &cap : caps) {
            // The first capability that matches ends the inner loop, so a LUN has at most one
            // association. A LUN that matches none is left out of the result and does not fail the
            // call.
            if (!same_dimensions(cap, *lun.getQorCap())) continue;
            Vasa_VasaAssociationObject association;
            // Both sides of an association are lists; here each holds exactly one id, the LUN's on
            // one side and its capability's on the other.
            association.entityId.resize(1);
            association.entityId[0].uniqueId = lun.getVasaLun()->uniqueId;
            association.associatedId.resize(1);
            association.associatedId[0].uniqueId = cap.getVasaCap().uniqueId;
            objs.push_back(association);
            break;
        }
    }
    fault = SUCCESS;
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryAssociatedCapabilityForLun succeeded  =============\n");
    return true;
}
