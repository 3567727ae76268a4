// prepareToSnapshotVirtualVolume and snapshotVirtualVolume: a snapshot's VVol id reserved and its
// preparation parked in the session, then any number of parked preparations taken at one instant.
#include <set>

#include "log.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_cache_util.h"
#include "vasa_vvol/vasa_storage_profile.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vasa_vvol/vasa_vvol_confirm.h"
#include "vasa_vvol/vasa_vvol_lookup.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

const char kMetadataPrefix[] = "VP-MD-";
// NAA 6, a company identifier of the array maker's, the remaining digits zeros.
const char kReservedIdPrefix[] = "605e1f0000000000";

// The kind of a batch item's error value for the operation's fault; only the first three carry
// the fault's message.
Vasa_AnyTypeEnum item_kind(Vasa_VASAFaultEnum kind) {
    switch (kind) {
    case INVALID_ARGUMENT: return ANY_TYPE_INVALID_ARGUMENT;
    case STORAGE_FAULT: return ANY_TYPE_STORAGE_FAULT;
    case NOT_FOUND: return ANY_TYPE_NOT_FOUND;
    default: return ANY_TYPE_NONE;
    }
}

bool add_error(Vasa_BatchReturnStatus &status, Vasa_AnyTypeEnum kind, const std::string &text,
               Vasa_VASAFault &fault) {
    Vasa_AnyType *value = nullptr;
    if (!createAnyType(kind, text, value, fault)) return false;
    status.errorRes.error.push_back(*value);
    delete value;  // the payload passes to the status
    return true;
}

// Why an item's metadata cannot go onto its snapshot ("" when it can). A snapshot without VMware
// metadata would be no VVol, and could never be deleted as one.
std::string metadata_refusal(const std::map<std::string, std::string> &metadata) {
    if (metadata.empty()) return "Empty metadata";
    for (const auto &entry : metadata)
        if (!vvol_is_metadata_key(entry.first)) return "Invalid metadata key";
    return "";
}

// The preparation's parent, read again from the array just before the group snapshot, is still
// the VVol of the session's containers it was at preparation, under the same name. False with the
// item's error kind and text.
bool parent_confirmed(VasaSessionProfile *profile, const SnapPreparation &prep, Vasa_AnyTypeEnum &kind,
                      std::string &refusal) {
    VvolTarget target;
    Vasa_VASAFault fault;
    std::string error;
    if (vvol_confirm(profile, prep.parentVvol, target, fault, &error) && target.vv.name == prep.parentName)
        return true;
    if (!error.empty()) {
        kind = ANY_TYPE_STORAGE_FAULT;
        refusal = error;
    } else {
        VP_LOG(LOG_WARNING, "vasa_snapshotVirtualVolume, parent %s of %s is not the volume prepared",
               prep.parentName.c_str(), prep.vvolId.c_str());
        kind = ANY_TYPE_NOT_FOUND;
        refusal = "Parent of vvolId is Not Found";
    }
    return false;
}

}  // namespace

bool vasa_prepareToSnapshotVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                                         const Vasa_StorageProfile &storageProfile, const std::string &,
                                         Vasa_SnapTypeEnum snapTypeEnum, Vasa_TaskInfo &taskInfo,
                                         Vasa_VASAFault &fault) {
    VP_LOG(LOG_FINEST, "vasa_prepareToSnapshotVirtualVolume entering ================");
    setTaskErrorDefaults(taskInfo);
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        VP_LOG(LOG_INFO, "vasa_prepareToSnapshotVirtualVolume, invalid session");
        return false;
    }
    if (!isValidIdentifier(NAA_PREFIX_FORMAT, vvolId)) {
        VP_LOG(LOG_WARNING, "vasa_prepareToSnapshotVirtualVolume, Invalid Argument");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    const Credential &cred = session.credential();
    // The volume as the array lists it now, and only a VVol of the session's containers: its
    // snapshot CPG may be set below.
    VvolTarget target;
    if (!vvol_confirm(session.profile(), vvolId, target, fault)) {
        VP_LOG(LOG_WARNING, "vasa_prepareToSnapshotVirtualVolume, getVVCache return empty vvs");
        return false;
    }
    const QorVVType &vv = target.vv;
    const QorStorageContainer &container = target.container;
    std::vector<QorKeyValuesType> keyValues = target.keyValues;
    std::string error;
    std::string snpcpg;
    if (!vasa_vvol_util_setSnapCpg(cred, vv, storageProfile, snpcpg, fault)) {
        VP_LOG(LOG_SEVERE, "vasa_prepareToSnapshotVirtualVolume, vasa_vvol_util_setSnapCpg failed");
        return false;
    }
    if (vv.snp_cpg_name.empty() && !snpcpg.empty()) {
        // The snapshot CPG just set is a key-value the snapshot inherits: read them again.
        std::vector<QorKeyValuesType> pairs;
        if (qortcl_getkeyvalues(cred, "vv", vv.id, "", pairs, error) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "vasa_prepareToSnapshotVirtualVolume, qortcl_getkeyvalues failed; error: %s",
                   error.c_str());
            fault = generateFaultForOSError(VASA_UNDEFINED, error);
            return false;
        }
        keyValues = decodeKeyValuePairs(pairs);
    }
    VP_LOG(LOG_FINEST, "vasa_prepareToSnapshotVirtualVolume, vv.name = %s\n", vv.name.c_str());
    VP_LOG(LOG_FINEST, "vasa_prepareToSnapshotVirtualVolume, snpcpg = %s\n", snpcpg.c_str());
    VP_LOG(LOG_FINEST, "vasa_prepareToSnapshotVirtualVolume, usrcpg = %s\n", vv.usr_cpg_name.c_str());

    StorageProfileArgs spArgs;
    std::string snapKvString;
    if (!getStorageProfileArgs(container, vv, keyValues, storageProfile, std::map<std::string, std::string>(),
                               PREPARE_SNAPSHOT, VVOL_UNKNOWN, 0, spArgs, snapKvString, fault))
        return false;

    auto *result = new Vasa_PrepareSnapshotResult();
    result->parentInfo.uniqueId = result->parentInfo.vvolId = vvolId;
    for (const QorKeyValuesType &kv : keyValues)
        if (kv.key.compare(0, sizeof kMetadataPrefix - 1, kMetadataPrefix) == 0)
            result->parentInfo.metadata[kv.key.substr(sizeof kMetadataPrefix - 1)] = kv.value;
    std::vector<VSpaceStats> space;
    if (!getSpaceStatsForVV(session.profile(), {vvolId}, space, error) || space.empty()) {
        VP_LOG(LOG_SEVERE, "getSpaceStatsForVV failed; error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        delete result;
        return false;
    }
    result->parentStats.objectId = vvolId;
    result->parentStats.logical = space.front().logical;
    result->parentStats.committed = space.front().committed;
    result->parentStats.unshared = space.front().unshared;
    result->parentStats.unsharedValid = space.front().unsharedValid;
    result->snapshotId = std::string("naa.") + kReservedIdPrefix + getUidStr(16);
    VP_LOG(LOG_FINEST, "vasa_prepareToSnapshotVirtualVolume, snapshotId = %s\n", result->snapshotId.c_str());

    SnapPreparation prep;
    prep.snapName = createVVNameFromParentName(vv.name, "Snap");
    prep.parentName = vv.name;
    prep.parentVvol = vvolId;
    prep.parentType = vv.isRO == "1" ? RO : RW;
    prep.snapType = snapTypeEnum == SNAPSHOT_UNDEFINED ? SNAPSHOT_READ_ONLY : snapTypeEnum;
    prep.vvolId = result->snapshotId;
    prep.snapKvString = snapKvString;
    buildPhantomTaskInfo("prepareToSnapshotVirtualVolume", nullptr, TYPE_PREPARE_SNAPSHOT_RESULT, result, taskInfo);
    session.profile()->snapPrep.park(cred.username, prep);

    fault = SUCCESS;
    session.release();
    VP_LOG(LOG_INFO, "vasa_prepareToSnapshotVirtualVolume succeeded ================\n");
    return true;
}

bool vasa_snapshotVirtualVolume(const Vasa_HttpCookies &httpCookies,
                                const std::vector<Vasa_VirtualVolumeInfo> &vmwSnapshotInfo, long,
                                const std::string &, std::vector<Vasa_BatchReturnStatus> &status,
                                Vasa_VASAFault &fault) {
    VP_LOG(LOG_FINEST, "vasa_snapshotVirtualVolume entering ================");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        VP_LOG(LOG_INFO, "vasa_snapshotVirtualVolume failed, invalid session");
        return false;
    }
    if (vmwSnapshotInfo.empty()) {
        VP_LOG(LOG_INFO, "snapshotInfo.empty");
        fault = SUCCESS;
        return true;
    }
    const Credential &cred = session.credential();
    SnapPrepStore &store = session.profile()->snapPrep;
    status.clear();
    // Every refusal is decided before anything is claimed or sent: a refused item's preparation
    // stays parked, and one group never names a reserved id or a parent twice.
    std::vector<SnapPreparation> batch;
    std::vector<std::string> kvStrings;
    std::set<std::string> ids, parents;
    for (const Vasa_VirtualVolumeInfo &info : vmwSnapshotInfo) {
        status.emplace_back();
        Vasa_BatchReturnStatus &item = status.back();
        item.uniqueId = info.vvolId;
        Vasa_AnyTypeEnum kind = ANY_TYPE_INVALID_ARGUMENT;
        std::string refusal;
        SnapPreparation prep;
        if (!isValidIdentifier(NAA_PREFIX_FORMAT, info.vvolId)) {
            refusal = "Invalid vvolId";
        } else if (!ids.insert(info.vvolId).second) {
            refusal = "vvolId is named twice";
        } else if (!store.find(cred.username, info.vvolId, prep)) {
            kind = ANY_TYPE_NOT_FOUND;
            refusal = "vvolId is Not Found";
        } else if (!parents.insert(prep.parentName).second) {
            refusal = "Parent of vvolId is named twice";
        } else {
            refusal = metadata_refusal(info.metadata);
            if (refusal.empty()) parent_confirmed(session.profile(), prep, kind, refusal);
        }
        if (!refusal.empty()) {
            if (!add_error(item, kind, refusal, fault)) return false;
            continue;
        }
        std::string kv;
        for (const auto &entry : encodeMetadata(info.metadata))
            kv += kMetadataPrefix + entry.first + "=" + entry.second + ",";
        kvStrings.push_back(kv + prep.snapKvString);
        batch.push_back(prep);
    }
    if (batch.empty()) {
        VP_LOG(LOG_INFO, "no valid vvolId found\n");
        fault = SUCCESS;
        return true;
    }
    // Claimed: whatever the group's outcome, these reserved ids are spent.
    for (const SnapPreparation &prep : batch) {
        SnapPreparation claimed;
        store.claim(cred.username, prep.vvolId, claimed);
    }

    std::string error;
    const bool made = createGroupSnapshot(cred, batch, kvStrings, error);
    if (made) {
        fault = SUCCESS;
    } else if (error.empty()) {
        VP_LOG(LOG_WARNING, "createGroupSnapshot empty\n");
        vasa_fail(fault, INVALID_ARGUMENT, "");
    } else {
        VP_LOG(LOG_SEVERE, "createGroupSnapshot failed; error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_SNAPVV_CREATEGROUPSV, error);
    }
    for (const SnapPreparation &prep : batch) {
        if (made) {
            // The array may not list the new WWN at once: the cache keeps asking for a while.
            std::string wwn;
            getVVWwn(prep.vvolId, wwn);
            VasaCacheUtil::getInstance()->vvAdded(cred, wwn);
            VasaCacheUtil::getInstance()->addPendingVV_poscache(cred, wwn);
            continue;
        }
        for (Vasa_BatchReturnStatus &item : status) {
            if (item.uniqueId != prep.vvolId) continue;
            Vasa_VASAFault itemFault;
            if (!add_error(item, item_kind(fault.getFaultId()), fault.getMessage(), itemFault)) {
                fault = itemFault;
                return false;
            }
            break;
        }
    }
    VP_LOG(LOG_INFO, "vasa_snapshotVirtualVolume exiting, return: %d ===============\n", made ? 1 : 0);
    return made;
}
