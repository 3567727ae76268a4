/*
 * Returns the records of the array's storage processors, all of them for an empty list or the
 * requested ones otherwise. The ids are checked first, then the output is cleared and the
 * processors are built, so a refused id leaves the caller's list as it was while a failed build
 * leaves it empty.
 */
#include "log.h"
#include "qor_storage_info.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_storage_discovery/vasa_discovery_frame.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"

using namespace discovery_frame;

bool vasa_queryStorageProcessors(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &spUids,
                                 std::vector<Vasa_StorageProcessor> &processors, Vasa_VASAFault &fault) {
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) return false;
    // Unlike the other queries, an empty entry is an id that is not valid: only an empty list asks for all.
    for (const std::string &id : spUids) {
        std::map<std::string, std::string> parts;
        if (!VasaUid::parseUid(id, parts, fault) || parts["Type"] != "node") {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "All spUniqueIds must be valid");
            return vasa_fail(fault, INVALID_ARGUMENT, " : Specified identifiers are not valid");
        }
    }
    processors.clear();
    std::vector<QorStorageProcessor> built;
    // The output parameter processors hides the function of that name, hence the qualified call.
    if (!discovery_frame::processors(session.profile(), built, fault)) return false;
    if (spUids.empty()) {
        for (const QorStorageProcessor &p : built) processors.push_back(*p.getVasaProcessor());
    } else {
        // The outer loop over the ids gives request order, and an id named twice is returned
        // twice. A node id that matches no processor adds nothing and does not fail the query.
        for (const std::string &id : spUids)
            for (const QorStorageProcessor &p : built)
                if (p.getVasaProcessor()->uniqueId == id) processors.push_back(*p.getVasaProcessor());
    }
    fault = SUCCESS;
    return true;
}
