/*
 * Returns the records of the LUNs asked for by id. The ids are checked first, then turned into a
 * set that limits what is read from the array, and the resulting records are copied to the
 * caller's list after whatever it already holds.
 */
#include <map>
#include <set>

#include "log.h"
#include "qor_storage_info.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_storage_discovery/vasa_discovery_frame.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"

using namespace discovery_frame;

bool vasa_queryStorageLuns(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &lunUids,
                           std::vector<Vasa_StorageLun> &luns, Vasa_VASAFault &fault) {
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) return false;
    // An empty list does not mean all LUNs here, unlike in the port and capability queries.
    if (lunUids.empty()) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "lunId list is empty");
        return fail(fault, INVALID_ARGUMENT);
    }
    // Empty entries are not skipped: each one has to parse as an id of type vv, or the whole
    // request fails.
    for (const std::string &id : lunUids) {
        std::map<std::string, std::string> parts;
        if (!VasaUid::parseUid(id, parts, fault) || parts["Type"] != "vv") {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "VasaUid::parseUid failed for lunId: %s",
                      log_client_text(id).c_str());
            return fail(fault, INVALID_ARGUMENT);
        }
    }
    // Only the volumes of the LUNs asked for are read.
    const std::set<std::string> wanted(lunUids.begin(), lunUids.end());
    std::vector<QorStorageLun> built;
    std::string error;
    if (!getStorageLunsFromBrisen(session.profile(), false, built, error, &wanted))
        return array_failed(fault, "getStorageLunsFromBrisen failed; error: %s", error);
    // The set has removed repeated ids, and the order is the builder's, not the request's. The
    // result is not compared with the request, so an id without a record is not reported here.
    for (const QorStorageLun &lun : built) luns.push_back(*lun.getVasaLun());
    fault = SUCCESS;
    return true;
}
