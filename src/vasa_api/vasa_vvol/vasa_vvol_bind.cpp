// bindVirtualVolume: VVols exported to the calling ESX host as sub-LUNs of the protocol endpoint.
#include <cstdlib>

#include "log.h"
#include "vasa_func_helper/vasa_hostmap.h"
#include "vasa_session.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_storage_discovery/vasa_storage_discovery_util.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_confirm.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_sublun.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

const char kReqSizeKey[] = "VP-IN-vvol-req-sizeMB";
const char kInvalidVvolId[] = "Invalid VVolId";
const char kNoHostEntry[] = "No valid host entry is found in the Storage System.";

// One requested VVol, in request order; `vvolId` is empty when the id was rejected.
struct BindPreparation {
    std::string vvolId;
    std::string vvId;
    std::string vvName;
    std::string hostName;  // not used by bind
    std::vector<QorKeyValuesType> keyValues;  // decoded
};

// An export the second pass holds, by its position in the request.
struct BoundExport {
    size_t at;
    std::string lunId;
    bool made;  // made by this call, not found in place
};

// The size the client asked for at creation, in MiB (0 without the key), from the key-values the
// VVol's confirmation read.
int64_t logical_size(const BindPreparation &prep) {
    for (const QorKeyValuesType &kv : prep.keyValues)
        if (kv.key == kReqSizeKey)
            return !kv.value.empty() && kv.value[0] >= '0' && kv.value[0] <= '9' ? std::strtoll(kv.value.c_str(), nullptr, 10)
                                                                                : 0;
    VP_LOG(LOG_SEVERE, "Can't find logical size for vvid = %s", prep.vvId.c_str());
    return 0;
}

// The initiator a binding is recorded under: the first host initiator's port WWN, else its
// iSCSI name; empty when the client named none.
std::string host_wwn(VasaSessionProfile *profile) {
    const Vasa_UsageContext *usage = profile->getUsageContext();
    if (usage->hostInitiator.empty()) return "";
    const Vasa_HostInitiatorInfo &first = usage->hostInitiator.front();
    return first.portWwn.empty() ? first.iscsiIdentifier : first.portWwn;
}

bool allocation_failed(Vasa_VASAFault &fault) {
    VP_LOG(LOG_SEVERE, "Unable to allocate memory");
    return vasa_fail(fault, STORAGE_FAULT, " : Unable to allocate memory");
}

}  // namespace

bool vasa_bindVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &vvolIdList,
                            const std::string &, const Vasa_BindContextEnum &bindCtxEnum,
                            std::vector<Vasa_BatchVVolHandleResult> &vvolHandleResult, Vasa_VASAFault &fault) {
    VP_LOG(LOG_FINEST, "vasa_bindVirtualVolume entering ===============");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        VP_LOG(LOG_INFO, "vasa_bindVirtualVolume failed, invalid session");
        return false;
    }
    if (bindCtxEnum != BIND_NORMAL && bindCtxEnum != BIND_REBIND_START) {
        VP_LOG(LOG_WARNING, "Only supported bindContext is either Normal or RebindStart");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    VasaSessionProfile *profile = session.profile();
    if (!profile->isEsxHost) {
        VP_LOG(LOG_WARNING, "Only a ESX host can make this call");
        return vasa_fail(fault, PERMISSION_DENIED, "");
    }
    if (!vvol_esx_host_name(profile, fault)) return false;
    if (profile->listOfHostPE.empty()) {
        VP_LOG(LOG_SEVERE, "listOfHostPE is empty");
        return vasa_fail(fault, STORAGE_FAULT, " : listOfHostPE is empty");
    }
    if (vvolIdList.empty()) {
        VP_LOG(LOG_INFO, "vvolIds.empty");
        fault = SUCCESS;
        return true;
    }
    const Credential &cred = session.credential();

    // First pass: every id resolved to its volume; nothing is changed on the array.
    std::vector<BindPreparation> preps;
    const size_t first = vvolHandleResult.size();  // the caller's list is meant to be empty
    size_t kept = 0;
    for (const std::string &id : vvolIdList) {
        BindPreparation prep;
        Vasa_BatchVVolHandleResult result;
        result.vvolId = id;
        bool found = false;
        if (!id.empty() && isValidIdentifier(NAA_PREFIX_FORMAT, id)) {
            // Only a VVol of the session's containers is exported, as the array lists it now.
            VvolTarget target;
            Vasa_VASAFault itemFault;
            std::string error;
            if (!vvol_confirm(profile, id, target, itemFault, &error) && itemFault.getFaultId() != NOT_FOUND) {
                VP_LOG(LOG_SEVERE, "vasa_bindVirtualVolume,  getVVCache failed; error: %s", error.c_str());
                fault = itemFault;
                return false;
            }
            if (!target.vv.name.empty()) {
                found = true;
                prep.vvolId = id;
                prep.vvId = target.vv.id;
                prep.vvName = target.vv.name;
                prep.keyValues = target.keyValues;
                ++kept;
            }
        }
        if (!found && !createAnyType(ANY_TYPE_INVALID_ARGUMENT, kInvalidVvolId, result.fault, fault)) return false;
        preps.push_back(prep);
        vvolHandleResult.push_back(result);
    }
    if (kept == 0) {
        fault = SUCCESS;
        return true;
    }
    std::vector<std::string> peIds;
    std::string peError;
    if (!getStorageProtocolEndpointList(peIds, peError) || peIds.empty()) {
        VP_LOG(LOG_SEVERE, "getStorageProtocolEndpointList failed; error: %s", peError.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, peError);
        return false;
    }

    // Second pass: the exports, the handles and the sizes.
    std::vector<BoundExport> bound;
    bool ret = true;
    for (size_t i = 0; i < preps.size() && ret; ++i) {
        const BindPreparation &prep = preps[i];
        if (prep.vvolId.empty()) continue;
        Vasa_BatchVVolHandleResult &result = vvolHandleResult[first + i];
        std::string lunId, error;
        bool made = false;
        if (!createSubLun(cred, prep.vvName, prep.vvId, profile->esxHostName, lunId, made, error)) {
            VP_LOG(LOG_SEVERE, "createSubLun failed; error: %s", error.c_str());
            fault = generateFaultForOSError(VASA_BINDVV_CREATEVLUN, error);
            ret = false;
            break;
        }
        if (lunId.empty()) {
            if (!createAnyType(ANY_TYPE_INVALID_ARGUMENT, kNoHostEntry, result.fault, fault)) ret = false;
            continue;
        }
        bound.push_back(BoundExport{i, lunId, made});
        auto *inBand = new (std::nothrow) Vasa_ProtocolEndpointInbandId();
        auto *handle = inBand ? new (std::nothrow) Vasa_VirtualVolumeHandle() : nullptr;
        if (!handle) {
            delete inBand;
            ret = allocation_failed(fault);
            break;
        }
        inBand->lunId = peIds.front();
        inBand->peType = PE_SCSI;
        handle->uniqueId = prep.vvolId;
        handle->vvolSecondaryId = vvol_secondary_id(lunId);
        handle->peInBandId = inBand;
        result.vvolHandle = handle;
        result.vvolLogicalSize = logical_size(prep);
    }

    if (ret) {
        const std::string hostUuid = session.session()->getUuid();
        const std::string wwn = host_wwn(profile);
        for (const BoundExport &b : bound) {
            if (!b.made || wwn.empty()) continue;
            std::string error;
            if (!VasaHostMap::save(cred, preps[b.at].vvId, preps[b.at].vvName, hostUuid, wwn, error))
                VP_LOG(LOG_WARNING, "VasaHostMap::save failed for %s", preps[b.at].vvName.c_str());
        }
        fault = SUCCESS;
        return true;
    }
    // Undo what this call made; an export that was in place before belongs to an earlier bind.
    for (size_t n = 0; n < bound.size(); ++n) {
        if (!bound[n].made) continue;
        VP_LOG(LOG_FINEST, "Delete lunIdList[%ld] = %s", static_cast<long>(n), bound[n].lunId.c_str());
        std::string error;
        deleteVlun(cred, preps[bound[n].at].vvName, bound[n].lunId, profile->esxHostName, error);
    }
    VP_LOG(LOG_SEVERE, "vasa_bindVirtualVolume failed");
    return false;
}
