// revertVirtualVolume: the array's promote of a snapshot onto the VVol it descends from, as a
// tagged array task the client follows with the task operations.
#include "log.h"
#include "qortcl_vv.h"
#include "vasa_session.h"
#include "vasa_session_helper.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_confirm.h"
#include "vasa_vvol/vasa_vvol_lookup.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

// The VVol as the array lists it now (a VVol of the session's containers); `what` names it in the log.
bool lookup(VasaSessionProfile *profile, const std::string &vvolId, const char *what, QorVVType &vv,
            Vasa_VASAFault &fault) {
    // Only the volume record is handed out; the target's container and key-values are dropped. On
    // failure vv keeps its earlier content and the fault is the one vvol_confirm set.
    VvolTarget target;
    if (!vvol_confirm(profile, vvolId, target, fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_revertVirtualVolume, %s not confirmed: %s", what,
                  fault.getMessage().c_str());
        return false;
    }
    vv = target.vv;
    return true;
}

}  // namespace

// Everything up to the promote only checks: both volumes are confirmed, then the snapshot must
// prove to descend from the VVol. After the promote the task is tagged and handed to the client.
bool vasa_revertVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                              const std::string &snapVvolId, Vasa_TaskInfo &taskInfo, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_revertVirtualVolume entering ================");
    setTaskErrorDefaults(taskInfo);
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_revertVirtualVolume failed, invalid session");
        return false;
    }
    if (!isValidIdentifier(NAA_PREFIX_FORMAT, vvolId) || !isValidIdentifier(NAA_PREFIX_FORMAT, snapVvolId)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_revertVirtualVolume failed, invalid vvolId or snapVvolId");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    const Credential &cred = session.credential();
    QorVVType parent, snap;
    // The VVol is confirmed first; if that fails the snapshot is not looked up, so the fault
    // belongs to the first volume that failed.
    if (!lookup(session.profile(), vvolId, "parentVvs", parent, fault) ||
        !lookup(session.profile(), snapVvolId, "snapVvs", snap, fault))
        return false;
    QorVVType at;
    std::string error;
    // Climbs from the snapshot through the volumes it was copied from. Testing copyofid as well as
    // the WWN can end the climb one step early: if S2 is a copy of S1 and S1 a copy of the VVol
    // with id 5, S1 matches by its copyofid of 5 before the VVol itself is read.
    const VvolWalkEnd walk = vvol_walk_copies(
        cred, snapVvolId, snap,
        [&parent](const QorVVType &up) { return up.wwn == parent.wwn || up.copyofid == parent.id; }, at, error);
    // A walk that could not be read is an array error, while one that ended without a match means
    // the snapshot belongs to another volume, hence the two different faults.
    if (walk == VVOL_WALK_FAILED) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "qortcl_getvv_name failed; error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    if (walk != VVOL_WALK_MATCHED) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_revertVirtualVolume failed, incompatible volume");
        return vasa_fail(fault, INCOMPATIBLE_VOLUME, "");
    }
    std::string taskId;
    // The first step that changes the array. It takes volume names, which come from the records
    // just confirmed.
    if (qortcl_promotesv(cred, parent.name, snap.name, taskId, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_revertVirtualVolume, qortcl_promotesv failed; error: %s",
                  error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    // From here on the array changes the VVol: its record in the cache is stale.
    vvol_cache_forget(cred, parent.wwn, 1);
    // Ties the array task to this session and VVol. The cache was told before this point, so the
    // early return leaves no stale record behind.
    if (!vvol_tag_task_or_cancel(cred, "vasa_revertVirtualVolume", taskId, session.session()->getUuid(),
                                 "VP-Task-RevertVVid", vvolId, fault))
        return false;
    // The string is a heap copy of the VVol id that travels in taskInfo as the task's TYPE_STRING
    // value; it is not freed here.
    buildArrayTaskInfo("revertVirtualVolume", nullptr, 0, TYPE_STRING, taskId, new std::string(vvolId), taskInfo);
    fault = SUCCESS;
    session.release();
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_revertVirtualVolume succeeded =================");
    return true;
}
