/*
 * Tells whether moving data between two LUNs can change performance, which it takes to be so when
 * their volumes lie on differently named CPGs. A query borrows the session, parses and checks both
 * unique ids, then reads the source and the destination volume in turn and compares their CPG
 * names. The function's own result says whether the query worked, with `fault` giving the reason
 * if not; the answer itself is in `returnValue`, which is written only once both reads have
 * succeeded.
 */
#include "vasa_storage_drs/vasa_storage_drs.h"

#include <map>

#include "log.h"
#include "qor_storage_info.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_session_helper.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_lookup.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

const char kOperation[] = "vasa_queryDrsMigrationCapabilityForPerformance";
// A volume moved to another CPG a moment ago must be judged by its new one.
const int kFreshSecs = 1;

// A copy of another volume draws on its snapshot CPG.
std::string backing_cpg(const QorVVType &vv) {
    // Both marks are needed: copyofid "15" with a copyofname selects the snapshot CPG, while "-2"
    // or an empty name selects the user CPG.
    return vv.copyofid != "-2" && !vv.copyofname.empty() ? vv.snp_cpg_name : vv.usr_cpg_name;
}

// The CPG behind the volume of `wwn`, read from the array; false with the fault.
bool read_cpg(const Credential &credential, const std::string &wwn, const char *failedFormat, std::string &cpg,
              Vasa_VASAFault &fault) {
    std::vector<QorVVType> vvs;
    std::string error;
    // `failedFormat` must take two strings, the WWN and then the error text. A failed lookup and
    // an empty reply give different faults, VASA_UNDEFINED with the array's text and NOT_FOUND.
    if (vvol_cache_lookup(credential, wwn, vvs, error, kFreshSecs) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, failedFormat, wwn.c_str(), error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    if (vvs.empty()) {
        VP_LOG(LOG_WARNING, "%s, getVVCache returned empty list for %s", kOperation, wwn.c_str());
        return vasa_fail(fault, NOT_FOUND, "");
    }
    cpg = backing_cpg(vvs.front());
    return true;
}

}  // namespace

bool vasa_queryDrsMigrationCapabilityForPerformance(const Vasa_HttpCookies &httpCookies,
                                                    const std::string &srcUniqueId, const std::string &dstUniqueId,
                                                    Vasa_EntityTypeEnum entityType, bool &returnValue,
                                                    Vasa_VASAFault &fault) {
    VP_LOG(LOG_FINER, "%s entering =================", kOperation);
    fault = SUCCESS;
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        VP_LOG(LOG_SEVERE, "%s, Invalid session", kOperation);
        return false;
    }
    std::map<std::string, std::string> src, dst;
    if (!VasaUid::parseUid(srcUniqueId, src, fault)) {
        VP_LOG(LOG_WARNING, "Invalid srcUniqueId argument");
        return false;
    }
    if (!VasaUid::parseUid(dstUniqueId, dst, fault)) {
        VP_LOG(LOG_WARNING, "Invalid dstUniqueId argument");
        return false;
    }
    // The values go to the array as WWNs: anything else is refused before any command.
    if (srcUniqueId == dstUniqueId || src["Type"] != "vv" || dst["Type"] != "vv" || !vvol_is_wwn(src["Value"]) ||
        !vvol_is_wwn(dst["Value"])) {
        VP_LOG(LOG_WARNING, "Invalid argument");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    const std::string &srcWwn = src["Value"], &dstWwn = dst["Value"];
    VP_LOG(LOG_FINEST, "%s, srcVvWwn: %s, dstVvWwn: %s", kOperation, srcWwn.c_str(), dstWwn.c_str());
    // Checked after the ids, so a call wrong in both gets the plain fault above and not this text.
    if (entityType != STORAGE_LUN) {
        VP_LOG(LOG_WARNING, "%s, Invalid entityType", kOperation);
        return vasa_fail(fault, INVALID_ARGUMENT, " : Invalid entity type");
    }
    std::string srcCpg, dstCpg;
    if (!read_cpg(session.credential(), srcWwn, "getVVCache failed for %s; error: %s", srcCpg, fault)) return false;
    VP_LOG(LOG_FINEST, "%s, src_cpg: %s", kOperation, srcCpg.c_str());
    if (!read_cpg(session.credential(), dstWwn, "qortcl_getvv_wwv failed for %s; error: %s", dstCpg, fault))
        return false;
    VP_LOG(LOG_FINEST, "%s, dst_cpg: %s", kOperation, dstCpg.c_str());
    // An unknown CPG on either side means no, as does the same name on both. That is still a
    // successful query: the function returns true with `returnValue` false.
    returnValue = !srcCpg.empty() && !dstCpg.empty() && srcCpg != dstCpg;
    if (!returnValue)
        VP_LOG(LOG_WARNING, "%s, returnValue false: src_cpg %s, dst_cpg %s", kOperation, srcCpg.c_str(),
               dstCpg.c_str());
    // Only the successful path comes here; the early returns leave the guard to go out of scope
    // without this call.
    session.release();
    VP_LOG(LOG_FINER, "%s succeeded =================", kOperation);
    return true;
}

bool vasa_queryDrsMigrationCapabilityForPerformanceEx(const Vasa_HttpCookies &, const std::vector<std::string> &,
                                                      Vasa_StorageDrsMigCapResult &, Vasa_VASAFault &fault) {
    // Refused before any session is borrowed, with the result argument left as it was passed.
    return vasa_fail(fault, NOT_IMPLEMENTED, "");
}
