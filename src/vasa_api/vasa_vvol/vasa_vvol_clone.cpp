// cloneVirtualVolume (a new volume filled by a running array copy task) and fastCloneVirtualVolume
// (a read-write snapshot, finished when the call returns).
#include <cstdlib>

#include "log.h"
#include "qortcl_api.h"
#include "vasa_session.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_timing.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_storage_profile.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vasa_vvol/vasa_vvol_confirm.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_util.h"

using std::string;

namespace {

// Both calls follow one path: borrow a session, check the ids and metadata, confirm the source on
// the array, settle its snapshot CPG, turn the storage profile into arguments, and only then
// create a volume. The clone makes an empty volume, starts a copy into it and returns the array's
// task for the client to follow. The fast clone takes a snapshot, polls until the array lists it,
// and returns a task that already carries the new id. Once a volume has been created, the later
// failure paths try to remove it and add the outcome to the fault message.
const int kFastCloneLookups = 21;

// The source as the array lists it now: a VVol of the session's containers. False: the fault
// says why (NOT_FOUND for anything else).
bool source_of(VasaSessionProfile *profile, const char *op, const string &vvolId, VvolTarget &source,
               Vasa_VASAFault &fault) {
    if (vvol_confirm(profile, vvolId, source, fault)) return true;
    // NOT_FOUND is an ordinary answer to a client's id and is logged as a warning; another fault
    // id means the confirmation itself failed.
    VP_LOG(fault.getFaultId() == NOT_FOUND ? LOG_WARNING : LOG_SEVERE, "%s, source %s not confirmed: %s", op,
           log_client_text(vvolId).c_str(), fault.getMessage().c_str());
    return false;
}

// The new volume's name (type word and short VMware name, then `suffix`) and VVol type, from the
// metadata as the volume stores it.
string new_volume_name(const std::map<string, string> &vmwMetadata, const string &suffix, Vasa_VVolTypeEnum &type) {
    // Names and types are looked up in the encoded map, so the volume's name is built from the
    // same text that encodeMetadata yields for storage.
    const std::map<string, string> encoded = encodeMetadata(vmwMetadata);
    const auto typeText = encoded.find("VMW_VVolType");
    const auto vvolName = encoded.find("VMW_VVolName");
    // A missing entry is passed on as empty text rather than refused here; `type` is filled by
    // this call.
    return createVVNameFromVvolTypeStr(typeText == encoded.end() ? "" : typeText->second,
                                       vvolName == encoded.end() ? "" : vvolName->second, suffix, type);
}

// The volume's virtual size in MiB, cut to a whole number.
long virtual_size_mb(const QorVVType &vv) {
    // Bytes divided by 1048576: blocksize "512" and virtualsz "2097152" give 1024, and virtualsz
    // "2099199" still gives 1024 because the fraction is dropped. The product is a double, so it
    // does not overflow a long. Text that is not a number counts as 0.
    return static_cast<long>(std::atol(vv.blocksize.c_str()) * std::strtod(vv.virtualsz.c_str(), nullptr) /
                             1048576.0);
}

// The copy could not be tagged: stop it and remove its destination, so that no copy runs that
// nobody can follow or cancel. True when the copy is stopped (`fault` then says what was undone);
// false when the array would not stop it (the caller then hands out the running task).
bool undo_untagged_copy(const Credential &credential, const string &taskId, const string &destName,
                        const string &destWwn, Vasa_VASAFault &fault) {
    // The cancel comes first because the destination must not be removed while the task may still
    // write to it. An error text holding "not active" counts as stopped, since there is then no
    // running task left to cancel.
    string error;
    if (qortcl_canceltask(credential, taskId, "", error) != QORTCL_SUCCESS &&
        error.find("not active") == string::npos) {
        VP_LOG(LOG_SEVERE, "vasa_cloneVirtualVolume, copy task %s could not be cancelled; error: %s", taskId.c_str(),
               error.c_str());
        return false;
    }
    // vvol_remove_created appends its own reason to `detail` when it fails, so the client reads
    // either "cancelled and volume X removed" or "cancelled : volume X could not be removed: ...".
    string detail = " : the copy task " + taskId + " was cancelled";
    if (vvol_remove_created(credential, destName, destWwn, detail)) detail += " and volume " + destName + " removed";
    fault.appendMessage(detail);
    return true;
}

}  // namespace

// Returns true once the copy task is started, not when the data is copied. Refusals up to the
// source check change nothing on the array. From createVV on, the destination exists, and a
// failure has to deal with it before returning.
bool vasa_cloneVirtualVolume(const Vasa_HttpCookies &httpCookies, const string &vvolId, const string &newContainerId,
                             const Vasa_StorageProfile &newProfile, const string &,
                             const std::map<string, string> &vmwMetadata, Vasa_TaskInfo &taskInfo,
                             Vasa_VASAFault &fault) {
    VP_LOG(LOG_FINEST, " cloneVirtualVolume Entering ==================");
    setTaskErrorDefaults(taskInfo);
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        VP_LOG(LOG_INFO, "vasa_cloneVirtualVolume, invalid session");
        return false;
    }
    // An empty newContainerId is allowed and keeps the clone in the source's container; an id that
    // is given must be well formed here and known to getStorageContainerInfo below.
    if (!isValidIdentifier(NAA_PREFIX_FORMAT, vvolId) ||
        (!newContainerId.empty() && !isValidIdentifier(HYPHENS_ONLY_FORMAT, newContainerId))) {
        VP_LOG(LOG_WARNING, "vasa_cloneVirtualVolume, invalid vvolId or newContainerId");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    const string metadataRefusal = vvol_metadata_refusal(vmwMetadata);
    if (!metadataRefusal.empty()) {
        VP_LOG(LOG_WARNING, "vasa_cloneVirtualVolume, metadata or key is empty");
        return vvol_refuse_metadata(fault, metadataRefusal);
    }
    const Credential &credential = session.credential();
    VvolTarget sourceTarget;
    if (!source_of(session.profile(), "vasa_cloneVirtualVolume", vvolId, sourceTarget, fault)) return false;
    const QorVVType &source = sourceTarget.vv;
    string error;
    QorStorageContainer destContainer = sourceTarget.container;
    if (!newContainerId.empty() && !getStorageContainerInfo(session.profile(), newContainerId, destContainer)) {
        VP_LOG(LOG_WARNING, "vasa_cloneVirtualVolume, getStorageContainerInfo failed");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    string snapCpg;
    // What counts here is the effect on the source: if its copyofid is "-2" and it has no snapshot
    // CPG, one is set on it. The destination takes its own from spArgs.snapCpgName.
    if (!vasa_vvol_util_setSnapCpg(credential, source, newProfile, snapCpg, fault)) {
        VP_LOG(LOG_SEVERE, "vasa_cloneVirtualVolume, vasa_vvol_util_setSnapCpg failed");
        return false;
    }
    // The destination's profile places the destination only.
    Vasa_VVolTypeEnum vvolType = VVOL_UNDEFINED;
    // This must run before getStorageProfileArgs, which needs the vvolType that it fills in.
    const string destName = new_volume_name(vmwMetadata, "", vvolType);
    const long sizeMB = virtual_size_mb(source);
    StorageProfileArgs spArgs;
    string kvString;
    if (!getStorageProfileArgs(destContainer, source, sourceTarget.keyValues, newProfile, vmwMetadata, CLONE, vvolType,
                               sizeMB, spArgs, kvString, fault))
        return false;
    string destWwn;
    // The destination is created with the source's size and is already listed when this returns,
    // so destWwn is known for the clone's id and for a checked removal. On failure createVV has
    // already tried to remove what it made, so there is nothing to undo here.
    if (!createVV(credential, spArgs.userCpgName, spArgs.snapCpgName, destName, sizeMB, spArgs.isThinProvisioning,
                  spArgs.isZeroDetectEnabled, spArgs.isDedupTrue, kvString, destWwn, error)) {
        VP_LOG(LOG_SEVERE, "vasa_cloneVirtualVolume, createVV failed; error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_CLONEVV_CREATEVV, error);
        return false;
    }
    string taskId;
    // With isOnline false the command becomes "-p source destination". The CPG and provisioning
    // arguments stay out of it, because the existing destination already has them.
    if (!createVVCopy(credential, source.name, destName, spArgs.userCpgName, spArgs.snapCpgName,
                      spArgs.isThinProvisioning, spArgs.isDedupTrue, false, taskId, error)) {
        VP_LOG(LOG_SEVERE, "vasa_cloneVirtualVolume, createVVCopy failed; error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_CLONEVV_CREATEVVCOPY, error);
        string detail;
        // A successful removal is reported in one sentence; otherwise `detail` keeps the reason
        // that vvol_remove_created wrote. Passing destWwn keeps a different volume of the same
        // name from being removed.
        if (vvol_remove_created(credential, destName, destWwn, detail)) detail = " : volume " + destName + " removed";
        fault.appendMessage(detail);
        return false;
    }
    const string cloneId = "naa." + destWwn;
    // The task is filled in before tagging, so that it is ready for the client if tagging fails
    // and the copy cannot be stopped.
    buildArrayTaskInfo("cloneVirtualVolume", nullptr, 0, TYPE_STRING, taskId, nullptr, taskInfo);
    VP_LOG(LOG_FINEST, "Vasa_cloneVV: arrayTaskID: taskInfo.taskId: %s", taskInfo.taskId.c_str());
    if (!vvol_tag_task(credential, taskId, session.session()->getUuid(), "VP-Task-CloneVVid", cloneId, error)) {
        VP_LOG(LOG_SEVERE, "vasa_cloneVirtualVolume, qortcl_settask failed; error: %s", error.c_str());
        // The tagging fault is kept apart from `fault`, because it is reported only if the copy is
        // really undone.
        Vasa_VASAFault tagFault = generateFaultForOSError(VASA_UNDEFINED, error);
        if (undo_untagged_copy(credential, taskId, destName, destWwn, tagFault)) {
            fault = tagFault;
            // The task has been cancelled, so its id must not stay in the answer.
            setTaskErrorDefaults(taskInfo);
            return false;
        }
        // The copy runs on: the client gets its task rather than a failure that hides it.
        VP_LOG(LOG_SEVERE, "vasa_cloneVirtualVolume, copy task %s of %s runs untagged", taskId.c_str(),
               destName.c_str());
    }
    fault = SUCCESS;
    VP_LOG(LOG_INFO, "vasa_cloneVirtualVolume succeeded ===================\n");
    return true;
}

// Takes no container argument: the snapshot stays in the source's container, which is the one
// handed to getStorageProfileArgs. The call waits for the snapshot to be listed, since its WWN is
// needed for the returned id.
bool vasa_fastCloneVirtualVolume(const Vasa_HttpCookies &httpCookies, const string &vvolId,
                                 const Vasa_StorageProfile &storageProfile,
                                 const std::map<string, string> &vmwMetadata, const string &, Vasa_TaskInfo &taskInfo,
                                 Vasa_VASAFault &fault) {
    VP_LOG(LOG_FINEST, "vasa_fastCloneVirtualVolume entering =================");
    setTaskErrorDefaults(taskInfo);
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        VP_LOG(LOG_INFO, "vasa_fastCloneVirtualVolume, invalid session");
        return false;
    }
    if (!isValidIdentifier(NAA_PREFIX_FORMAT, vvolId)) {
        VP_LOG(LOG_WARNING, "vasa_fastCloneVirtualVolume failed, invalid vvolId");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    const string metadataRefusal = vvol_metadata_refusal(vmwMetadata);
    if (!metadataRefusal.empty()) {
        VP_LOG(LOG_WARNING, "vasa_fastCloneVirtualVolume, metadata or key is empty");
        return vvol_refuse_metadata(fault, metadataRefusal);
    }
    const Credential &credential = session.credential();
    VvolTarget sourceTarget;
    if (!source_of(session.profile(), "vasa_fastCloneVirtualVolume", vvolId, sourceTarget, fault)) return false;
    const QorVVType &source = sourceTarget.vv;
    string error;
    string snapCpg;
    if (!vasa_vvol_util_setSnapCpg(credential, source, storageProfile, snapCpg, fault)) {
        VP_LOG(LOG_SEVERE, "vasa_fastCloneVirtualVolume, vasa_vvol_util_setSnapCpg failed");
        return false;
    }
    Vasa_VVolTypeEnum vvolType = VVOL_UNDEFINED;
    SnapPreparation prep;
    prep.snapName = new_volume_name(vmwMetadata, "Clone", vvolType);
    prep.parentVvol = vvolId;
    prep.parentName = source.name;
    prep.parentType = source.isRO == "1" ? RO : RW;
    // A read-write snapshot takes the one-step branch of createGroupSnapshot whether the parent is
    // RO or RW. No vvolId is set on `prep`, so no WWN is requested and the array's own has to be
    // looked up afterwards.
    prep.snapType = SNAPSHOT_READ_WRITE;
    StorageProfileArgs spArgs;
    string kvString;
    if (!getStorageProfileArgs(sourceTarget.container, source, sourceTarget.keyValues, storageProfile, vmwMetadata,
                               FASTCLONE, vvolType, 0, spArgs, kvString, fault))
        return false;
    // One preparation with one key-value text. A failure without text becomes INVALID_ARGUMENT;
    // one with text is translated into a fault from the array's error.
    if (!createGroupSnapshot(credential, {prep}, {kvString}, error)) {
        if (error.empty()) {
            VP_LOG(LOG_INFO, "vasa_fastCloneVirtualVolume failed, createGroupSnapshot failed and error empty\n");
            return vasa_fail(fault, INVALID_ARGUMENT, "");
        }
        VP_LOG(LOG_SEVERE, "vasa_fastCloneVirtualVolume, createGroupSnapshot failed; error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_FASTCLONE_CREATEGROUPSV, error);
        return false;
    }
    std::vector<QorVVType> clone;
    bool lookupFailed = false;
    // At most 21 looks with 20 waits between them, as the last look is not followed by a sleep.
    // Only an empty answer is retried; a lookup error ends the loop at once.
    for (int look = 1; look <= kFastCloneLookups && clone.empty() && !lookupFailed; ++look) {
        if (qortcl_getvv_name(credential, prep.snapName, clone, error) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "vasa_fastCloneVirtualVolume, qortcl_getvv_name failed; error: %s", error.c_str());
            // Clearing the list keeps entries left by a failed lookup from being taken for the
            // clone.
            clone.clear();
            lookupFailed = true;
        } else if (clone.empty() && look < kFastCloneLookups) {
            vp_sleep_interval(VP_IV_FASTCLONE_POLL);
        }
    }
    if (clone.empty()) {
        if (!lookupFailed) {
            VP_LOG(LOG_SEVERE, "vasa_fastCloneVirtualVolume, qortcl_getvv_name returns empty; error: %s", error.c_str());
            error = "Volume " + prep.snapName + " is not listed after it was created";
        }
        // The snapshot may still appear later: it goes, so that no VVol stays that the client never got.
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        string detail;
        // No WWN is known at this point, so the snapshot is identified by its parent: it is
        // removed only if its copyofid equals source.id.
        if (vvol_remove_created(credential, prep.snapName, "", detail, source.id))
            detail = " : volume " + prep.snapName + " removed";
        fault.appendMessage(detail);
        return false;
    }
    // The new VVol's id travels in the task as its result; unlike the clone, no array task id is
    // involved.
    buildPhantomTaskInfo("fastCloneVirtualVolume", nullptr, TYPE_STRING, new string("naa." + clone.front().wwn),
                         taskInfo);
    fault = SUCCESS;
    VP_LOG(LOG_INFO, "vasa_fastCloneVirtualVolume succeeded ==============\n");
    return true;
}
