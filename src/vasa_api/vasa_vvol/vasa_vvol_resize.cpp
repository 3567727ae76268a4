// resizeVirtualVolume: grows the array volume of a VVol, or records a new requested size.
#include <cstdlib>

#include "log.h"
#include "qortcl_vv.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_confirm.h"
#include "vasa_vvol/vasa_vvol_lookup.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

// The largest VVol the storage containers report.
constexpr long kMaxVvolSizeMB = 16777216;

// Returns false so that a caller can set the fault and leave in one statement. A failed grow does
// not come through here, because it carries its own code, VASA_RESIZE_GROWVV.
bool fail_with_error(Vasa_VASAFault &fault, const std::string &error) {
    fault = generateFaultForOSError(VASA_UNDEFINED, error);
    return false;
}

}  // namespace

// Records the size the client asked for as a key-value on the volume; a size of 2048 ends the
// option text with "=2048}". On failure the error text is left to the caller, which turns it into
// a fault.
bool updateSizeKeyValuePair(const Credential &credential, const std::string &vvName, int64_t sizeInMB,
                            std::string &error) {
    const std::string options =
        " -setkv {" + std::string(kVvolRequestedSizeKey) + "=" + std::to_string(static_cast<long>(sizeInMB)) + "}";
    if (qortcl_setvv(credential, vvName, options, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "qortcl_setvv -setkv returns error: %s", error.c_str());
        return false;
    }
    return true;
}

// Compares three sizes: the new one, the array's and the one last requested. With 1024 on the
// array and 1000 requested, asking for 1000 changes nothing, 1010 only updates the record, 2048
// grows by 1024 and records, and 500 is refused.
bool vasa_resizeVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId, int64_t sizeInMB,
                              const std::string &, Vasa_TaskInfo &taskInfo, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_resizeVirtualVolume entering ==================");
    // Set before the first check, so each early return leaves taskInfo with the error defaults.
    setTaskErrorDefaults(taskInfo);
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_resizeVirtualVolume, invalid session");
        return false;
    }
    if (!isValidIdentifier(NAA_PREFIX_FORMAT, vvolId)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_resizeVirtualVolume failed, invalid vvolId");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    if (sizeInMB < 1) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_resizeVirtualVolume failed, sizeInMB <= 0");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    // Sizes from 1 to 16777216 inclusive pass. This bound also keeps the later casts to long from
    // losing digits where long has 32 bits.
    if (sizeInMB > kMaxVvolSizeMB) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_resizeVirtualVolume, OutOfResource");
        return vasa_fail(fault, OUT_OF_RESOURCE, "");
    }
    const Credential &cred = session.credential();
    // The volume as the array lists it now, and only a VVol of the session's containers.
    VvolTarget target;
    if (!vvol_confirm(session.profile(), vvolId, target, fault)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_resizeVirtualVolume, VVol not confirmed: %s",
                  fault.getMessage().c_str());
        return false;
    }
    std::string wwn, error;
    getVVWwn(vvolId, wwn);
    const QorVVType &vv = target.vv;
    const std::vector<QorKeyValuesType> &keyValues = target.keyValues;
    // A prnt of "-2" means the volume has no parent; any other value is handled as a snapshot,
    // which cannot be resized.
    if (vv.prnt != "-2") {
        log_debug(LOG_WARNING, __FILE__, __LINE__,
                  "vasa_resizeVirtualVolume, resize is not supported on a snapshot volume");
        return vasa_fail(fault, NOT_SUPPORTED, " : resize is not supported on a snapshot volume");
    }
    // The requested size starts out as the array's size, which stands if no recorded size replaces
    // it.
    const long currentMB = vvol_array_size_mb(vv);
    long requestedMB = currentMB;
    vvol_requested_size_mb(keyValues, requestedMB);
    log_debug(LOG_FINEST, __FILE__, __LINE__, "resizeVirtualVolume, currSize = %ld; newSize = %ld", currentMB,
              static_cast<long>(sizeInMB));
    bool record = sizeInMB != requestedMB;
    // Both comparisons are needed because the array's size can exceed the request. With 1024 on
    // the array and 1000 requested, 1000 is accepted and 999 is refused.
    if (sizeInMB < currentMB && sizeInMB < requestedMB) {
        // The client may shrink the VVol back to what it asked for, never below.
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_resizeVirtualVolume failed, currSizeInMB > sizeInMB");
        return vasa_fail(fault, NOT_SUPPORTED, " : Unable to shrink the volume");
    }
    if (sizeInMB > currentMB) {
        // The grow calls take the amount to add, not the final size: going from 1024 to 1500
        // passes "476".
        const std::string increment = std::to_string(static_cast<long>(sizeInMB) - currentMB);
        const bool thin = vv.tptype == "snap";
        const QortclStatus status = thin ? qortcl_growtpvv(cred, vv.name, increment, error)
                                         : qortcl_growvv(cred, vv.name, increment, error);
        if (status != QORTCL_SUCCESS) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, thin ? "qortcl_growtpvv failed; error: %s"
                                                            : "qortcl_growvv failed; error: %s",
                      error.c_str());
            fault = generateFaultForOSError(VASA_RESIZE_GROWVV, error);
            return false;
        }
        // The volume has changed size whatever follows.
        vvol_cache_forget(cred, wwn, 1);
        // Forces the record after a grow even when the new size equals the one already requested.
        record = true;
    }
    // If this write fails after a grow, the client sees a failure although the volume stays
    // larger. Repeating the request does not grow it again once the array lists the new size.
    if (record && !updateSizeKeyValuePair(cred, vv.name, sizeInMB, error)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "updateSizeKeyValuePair failed; error: %s", error.c_str());
        return fail_with_error(fault, error);
    }
    buildPhantomTaskInfo("resizeVirtualVolume", nullptr, TYPE_NONE, nullptr, taskInfo);
    // Forgotten again because a record cached since the grow could hold the old requested size.
    // When only the size was recorded, this is the one place the cache is told.
    vvol_cache_forget(cred, wwn, 1);
    fault = SUCCESS;
    session.release();
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_resizeVirtualVolume succeeded ==================\n");
    return true;
}
