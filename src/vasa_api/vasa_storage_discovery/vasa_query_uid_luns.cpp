/*
 * Lists the ids of the volumes exported to the session's host, derived from its VLUNs. The caller
 * must name this array, and a set of the WWNs already seen reduces several VLUNs of a volume to
 * one id.
 */
#include <set>

#include "log.h"
#include "qor_storage_info.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_storage_discovery/vasa_discovery_frame.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"

using namespace discovery_frame;

bool vasa_queryUniqueIdentifiersForLuns(const Vasa_HttpCookies &httpCookies, const std::string &arrayUid,
                                        std::vector<std::string> &luns, Vasa_VASAFault &fault) {
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) return false;
    // Checked before the VLUNs are read, so a wrong array id costs no array command for them.
    if (arrayUid.empty() || arrayUid != array_uid()) return fail(fault, INVALID_ARGUMENT);
    std::vector<QorVLunType> vluns;
    std::string error;
    if (!getVlunsUsedByArray(session.profile(), vluns, error))
        return array_failed(fault, "getVlunsUsedByArray failed; error: %s", error);
    // One id per exported volume, however many VLUNs show it; the count of getNumberOfEntities.
    const std::string arrayId = QorStorageInfo::getBrisenId();
    std::set<std::string> listed;
    // The insert reports true for a new WWN only, and the first VLUN of a volume sets its place.
    // WWNs A, B, A and an empty one give two ids, for A then B.
    for (const QorVLunType &vlun : vluns)
        if (!vlun.vwwn.empty() && listed.insert(vlun.vwwn).second) luns.push_back(VasaUid(vlun, arrayId).get());
    fault = SUCCESS;
    return true;
}
