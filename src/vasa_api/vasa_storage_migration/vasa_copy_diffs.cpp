// The family checks of VVol pairs, and copyDiffsToVirtualVolume.
#include <set>
#include <vector>

#include "log.h"
#include "qortcl_vv.h"
#include "vasa_session.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_storage_migration/vasa_storage_migration.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_confirm.h"
#include "vasa_vvol/vasa_vvol_lookup.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

// Decides whether two VVols may be compared, and starts the array's copy of their differences onto
// a third. checkCompatibleVV first compares the base volumes of the two, then checkSupportedDiff
// reads both and follows their parents, in one direction and then in the other. The copy runs
// these checks on source and base, asks of the destination just that it shares their family and
// size, and starts the array task last. The helpers return false with the fault already set, so
// callers pass the failure on unchanged.
bool storage_fault(Vasa_VASAFault &fault, const std::string &error) {
    fault = generateFaultForOSError(VASA_UNDEFINED, error);
    return false;
}

// The base volume of the VVol's family; `which` names the VVol in the log.
bool family_of(const Credential &cred, const std::string &vvolId, const char *which, QorVVType &base,
               Vasa_VASAFault &fault) {
    // getBaseVV reports two kinds of failure through `error`: empty text becomes NOT_FOUND, text
    // from the array a storage fault.
    std::string error;
    if (getBaseVV(cred, vvolId, base, error)) return true;
    if (error.empty()) return vasa_fail(fault, NOT_FOUND, "");
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "checkCompatibleVV, getBaseVV failed for %s: %s", which, error.c_str());
    return storage_fault(fault, error);
}

// One volume by WWN, straight from the array.
bool read_by_wwn(const Credential &cred, const std::string &vvolId, const char *which, QorVVType &vv,
                 Vasa_VASAFault &fault) {
    std::string wwn, error;
    getVVWwn(vvolId, wwn);
    std::vector<QorVVType> vvs;
    if (qortcl_getvv_wwn(cred, wwn, vvs, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "getVVCache failed for %s", which);
        return storage_fault(fault, error);
    }
    // A successful query without rows is a failure as well, because `vv` could not be filled.
    if (vvs.empty()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "getVVCache returned empty for %s", which);
        return storage_fault(fault, error);
    }
    vv = vvs.front();
    return true;
}

// Whether `ancestorId` is among the parents (prnt) of `from`, read by id; the walk is bounded and
// never passes a volume twice, as the array's families are.
bool descends(const Credential &cred, const QorVVType &from, const std::string &ancestorId, bool &found,
              Vasa_VASAFault &fault) {
    // Reset here, so that the second of two walks does not inherit the answer of the first. The
    // return value tells whether the walk could be done, `found` what it showed.
    found = false;
    // Starting with the volume's own id makes a parent chain that leads back to it count as a
    // loop.
    std::set<std::string> seen = {from.id};
    std::string at = from.prnt;
    // The walk starts at the parent, so a volume is not its own ancestor, and ends at a parent of
    // "-2".
    for (int hops = 0; at != "-2"; ++hops) {
        // Compared before the parent is read, which saves reading the ancestor itself. With
        // parents 30 to 20 to 10 and 10 sought, volume 20 is read and the match comes on the
        // second pass.
        if (at == ancestorId) {
            found = true;
            return true;
        }
        // A failed insert means that the id was met before. Together with the depth limit this
        // ends the walk even when the array returns inconsistent parents.
        if (hops >= VVOL_MAX_FAMILY_DEPTH || !seen.insert(at).second) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "checkSupportedDiff, parents of %s loop or run too deep",
                      from.name.c_str());
            return storage_fault(fault, "Parents of volume " + from.name + " loop or pass " +
                                            std::to_string(VVOL_MAX_FAMILY_DEPTH) + " volumes");
        }
        std::vector<QorVVType> vvs;
        std::string error;
        if (qortcl_getvv(cred, "-filter id=" + at, "", vvs, error) != QORTCL_SUCCESS) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "qortcl_getvv failed for %s", at.c_str());
            return storage_fault(fault, error);
        }
        if (vvs.empty()) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "qortcl_getvv_name returned empty for %s", at.c_str());
            return storage_fault(fault, error);
        }
        at = vvs.front().prnt;
    }
    // The top was reached without a match, which is an answer and not an error.
    return true;
}

}  // namespace

// Reads both volumes afresh, since the walk needs their ids and parents and the caller has just
// their VVol ids.
bool checkSupportedDiff(const Credential &credential, const std::string &vvolId1, const std::string &vvolId2,
                        Vasa_VASAFault &fault) {
    QorVVType first, second;
    if (!read_by_wwn(credential, vvolId1, "vvolId1", first, fault) ||
        !read_by_wwn(credential, vvolId2, "vvolId2", second, fault))
        return false;
    bool found = false;
    if (!descends(credential, first, second.id, found, fault)) return false;
    // The opposite direction is walked only if the first found nothing. Two snapshots of one base
    // both descend from it but not from each other, so they end at NOT_SUPPORTED.
    if (!found && !descends(credential, second, first.id, found, fault)) return false;
    if (found) return true;
    log_debug(LOG_WARNING, __FILE__, __LINE__, "checkSupportedDiff, Unsupported VV relationship");
    return vasa_fail(fault, NOT_SUPPORTED, "");
}

bool checkCompatibleVV(VasaSessionProfile *profile, const std::string &vvolId1, const std::string &vvolId2,
                       Vasa_VASAFault &fault) {
    const Credential cred = *profile->getCredential();
    QorVVType base1, base2;
    if (!family_of(cred, vvolId1, "vvolId1", base1, fault) || !family_of(cred, vvolId2, "vvolId2", base2, fault))
        return false;
    // Equal base names are needed but not enough. The test for an empty name keeps two volumes
    // without a known base from passing as one family.
    if (!base1.name.empty() && base1.name == base2.name) return checkSupportedDiff(cred, vvolId1, vvolId2, fault);
    log_debug(LOG_WARNING, __FILE__, __LINE__, "checkCompatibleVV, incompatible volume");
    return vasa_fail(fault, INCOMPATIBLE_VOLUME, "");
}

// Everything that can refuse the request comes before qortcl_copydiffs; after that call a task
// exists on the array and has to be tagged before the client hears of it.
bool vasa_copyDiffsToVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &srcVvolId,
                                   const std::string &baseVvolId, const std::string &dstVvolId,
                                   Vasa_TaskInfo &taskInfo, Vasa_VASAFault &fault) {
    // Set before the first possible return, so that a failure leaves the error defaults in
    // `taskInfo`.
    setTaskErrorDefaults(taskInfo);
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_copyDiffsToVirtualVolume, invalid session");
        return false;
    }
    const Credential &cred = session.credential();
    // The array overwrites the destination: every VVol named must be one of this session's,
    // confirmed on the array, and of the family the differences come from, before anything starts.
    VasaSessionProfile *profile = session.profile();
    // The confirmed target itself is not used further; what counts is that the confirmation
    // succeeded for the three ids.
    for (const std::string *id : {&srcVvolId, &baseVvolId, &dstVvolId}) {
        VvolTarget target;
        if (!isValidVvolId(cred, *id, fault) || !vvol_confirm(profile, *id, target, fault)) {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_copyDiffsToVirtualVolume, invalid vvolId");
            return false;
        }
    }
    std::string srcWwn, baseWwn, dstWwn;
    getVVWwn(srcVvolId, srcWwn);
    getVVWwn(baseVvolId, baseWwn);
    getVVWwn(dstVvolId, dstWwn);
    // Source and base must be ancestor and descendant. The destination has the weaker test below,
    // so it may be a sibling of either.
    if (!checkCompatibleVV(profile, srcVvolId, baseVvolId, fault)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_copyDiffsToVirtualVolume, checkCompatibleVV failed");
        return false;
    }
    QorVVType baseFamily, dstFamily;
    if (!family_of(cred, baseVvolId, "baseVvolId", baseFamily, fault) ||
        !family_of(cred, dstVvolId, "dstVvolId", dstFamily, fault))
        return false;
    if (dstFamily.name != baseFamily.name) {
        log_debug(LOG_WARNING, __FILE__, __LINE__,
                  "vasa_copyDiffsToVirtualVolume, destination not of the base's family");
        return vasa_fail(fault, INCOMPATIBLE_VOLUME, " : the destination is not of the base's family");
    }
    // The order is source, base, destination, the same as in `wwns` and in the log line below.
    long sizes[3] = {0, 0, 0};
    const std::string *wwns[3] = {&srcWwn, &baseWwn, &dstWwn};
    for (int i = 0; i < 3; ++i) {
        std::string error;
        if (!getVolumeSize(cred, *wwns[i], sizes[i], error)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "getVolumeSize failed for %s with error: %s", wwns[i]->c_str(),
                      error.c_str());
            return storage_fault(fault, error);
        }
    }
    // Two comparisons are enough: equality of the first two and of the last two implies the third.
    if (sizes[0] != sizes[1] || sizes[1] != sizes[2]) {
        log_debug(LOG_WARNING, __FILE__, __LINE__,
                  "vasa_copyDiffsToVirtualVolume, srcsize: %llu, basesize: %llu , dstsize: %llu",
                  static_cast<unsigned long long>(sizes[0]), static_cast<unsigned long long>(sizes[1]),
                  static_cast<unsigned long long>(sizes[2]));
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    std::string taskId, error;
    // The volumes are addressed by WWN and not by name, in the order source, base, destination.
    if (qortcl_copydiffs(cred, "WWN:" + srcWwn, "WWN:" + baseWwn, "WWN:" + dstWwn, taskId, error) !=
        QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "qortcl_copydiffs failed; error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_COPYDIFFS_COPYDIFFS, error);
        return false;
    }
    // The copy changes the destination, so its cached entry is dropped as soon as the task has
    // started, even if tagging then fails.
    vvol_cache_forget(cred, dstWwn, 1);
    // The tag ties the task to the client's session and the destination VVol. If it fails, its
    // fault is returned and no task id reaches the client.
    if (!vvol_tag_task_or_cancel(cred, "vasa_copyDiffsToVirtualVolume", taskId, session.session()->getUuid(),
                                 "VP-Task-CopyDiffsVVid", dstVvolId, fault))
        return false;
    // Built after the tagging, so a task handed to the client is one that carries its tag.
    buildArrayTaskInfo("CopyDiffsToVirtualVolume", nullptr, 0, TYPE_NONE, taskId, nullptr, taskInfo);
    fault = SUCCESS;
    session.release();
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_copyDiffsToVirtualVolume succeeded");
    return true;
}
