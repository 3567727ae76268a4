// Unbinding: the calling host's handles, every VVol of one host, and VVols from every host. Each
// removes the sub-LUN exports that bind made and the host-binding records on the volumes.
//
// Each item of the two batch operations stands on its own: a failure of one volume (its lookup,
// its export removal, its binding record) is that item's error value and the other items go on,
// so that every status tells what was done. unbindAllVirtualVolumesFromHost has no statuses: it
// goes through every volume of the host and, when some could not be unbound, fails at the end
// with the first failure's text and the volumes left bound.
#include <cstdint>

#include "enc_dec_kv.h"
#include "log.h"
#include "qortcl_keyvalue.h"
#include "qortcl_vlun.h"
#include "qortcl_vv.h"
#include "vasa_func_helper/vasa_hostmap.h"
#include "vasa_session.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_confirm.h"
#include "vasa_vvol/vasa_vvol_lookup.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_sublun.h"
#include "vasa_vvol/vasa_vvol_util.h"


using std::string;
using std::vector;

namespace {

// Removes sub-LUN exports and host-binding records for three requests: listed handles of the
// calling host, all volumes of one host, and listed volumes on all hosts. Each request borrows a
// session, confirms a volume against the session's containers, deletes its exports and only then
// its binding record, so a failed export removal leaves the record in place. The batch requests
// report volume failures in the item's status and still end with SUCCESS; the per-host request
// collects them into one fault. A handle's secondary id must decode to the sub-LUN number derived
// from the volume's array id before anything is removed.
const char kVvolNameKey[] = "VP-MD-VMW_VVolName";

// The number the sub-LUN export of a volume carries: VVOL_SUBLUN_BASE plus its array id.
string expected_sublun(const string &vvId) {
    uint64_t n = 0;
    // Eighteen digits stay below 10^18, so adding the base cannot overflow a signed 64-bit number.
    // Id "25" gives "1000025"; an id without leading digits gives "1000000".
    for (size_t i = 0; i < vvId.size() && i < 18 && vvId[i] >= '0' && vvId[i] <= '9'; ++i)
        n = n * 10 + static_cast<uint64_t>(vvId[i] - '0');
    return std::to_string(VVOL_SUBLUN_BASE + static_cast<long long>(n));
}

// One error value of `kind` with `text` added to the item; false (with `fault`) only when the
// value cannot be made.
bool item_error(Vasa_BatchReturnStatus &status, Vasa_AnyTypeEnum kind, const string &text, Vasa_VASAFault &fault) {
    // Errors are appended, so one already in the status is kept.
    Vasa_AnyType *value = nullptr;
    if (!createAnyType(kind, text, value, fault)) return false;
    // The vector takes a copy of the outer value, which still points to the same payload. For that
    // reason only the outer object is deleted here; freeing the payload too would leave the status
    // with a dangling pointer.
    status.errorRes.error.push_back(*value);  // the payload passes to the status
    delete value;
    return true;
}

}  // namespace

bool vvol_sublun_of_secondary_id(const string &secondaryId, string &subLun) {
    // Lengths 3 to 18 leave 1 to 16 digits after the prefix, as many as 64 bits hold, so the
    // shifts below lose nothing. The two prefix characters themselves are not compared.
    if (secondaryId.size() < 3 || secondaryId.size() > 18) return false;
    uint64_t s = 0;
    for (size_t i = 2; i < secondaryId.size(); ++i) {
        const char c = secondaryId[i];
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return false;
        s = s << 4 | static_cast<uint64_t>(digit);
    }
    // For "0xD20F42410000" the subtraction leaves 0xF42410000 and the shift 0xF4241, which is
    // 1000001. A number below the base wraps around instead of going negative: "0x0" gives
    // 281471453495296, far above ordinary sub-LUN numbers, and the caller's comparison with
    // expected_sublun turns it down.
    subLun = std::to_string((s - (VVOL_SECONDARY_ID_BASE << VVOL_SECONDARY_ID_SHIFT)) >> VVOL_SECONDARY_ID_SHIFT);
    return true;
}

bool vasa_unbindVirtualVolume(const Vasa_HttpCookies &httpCookies,
                              const vector<Vasa_VirtualVolumeHandle> &vvolHandleList, Vasa_UnbindContextEnum unbindCtxEnum, vector<Vasa_BatchReturnStatus> &batchStatus,
                              Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_unbindVirtualVolume entering =================");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_unbindVirtualVolume, invalid session");
        return false;
    }
    VasaSessionProfile *profile = session.profile();
    if (!profile->isEsxHost) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "Only a ESX host can make this call");
        return vasa_fail(fault, NOT_IMPLEMENTED, "");
    }
    // The exports are deleted by array host name, so the name has to be known before any handle is
    // looked at.
    if (!vvol_esx_host_name(profile, fault)) return false;
    // The context is only checked; the three accepted values take the same path below.
    if (unbindCtxEnum != NORMAL && unbindCtxEnum != REBIND_START && unbindCtxEnum != REBIND_END) {
        log_debug(LOG_WARNING, __FILE__, __LINE__,
                  "Only supported unbindContext is either Normal or RebindStart or RebindEnd");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    if (vvolHandleList.empty()) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vvolHandles.empty");
        fault = SUCCESS;
        return true;
    }
    const Credential &cred = session.credential();
    const string hostUuid = session.session()->getUuid();

    // First pass: a status per handle; a malformed handle gets its error and no more.
    const size_t first = batchStatus.size();
    vector<bool> valid;
    for (const Vasa_VirtualVolumeHandle &handle : vvolHandleList) {
        Vasa_BatchReturnStatus status;
        status.uniqueId = handle.uniqueId;
        // The in-band id may be null, which counts as a wrong endpoint type and gets that message.
        const bool scsi = handle.peInBandId && handle.peInBandId->peType == PE_SCSI;
        const bool ok =
            scsi && isValidIdentifier(NAA_PREFIX_FORMAT, handle.uniqueId) && !handle.vvolSecondaryId.empty();
        batchStatus.push_back(status);
        valid.push_back(ok);
        // This pass ends before any export is touched, so a return from here leaves the array as
        // it was.
        if (!ok && !item_error(batchStatus.back(), ANY_TYPE_INVALID_ARGUMENT,
                               scsi ? "Invalid uniqueId or vvolSecondaryId" : "Invalid protocolEndpoint Type", fault))
            return false;
    }

    for (size_t i = 0; i < vvolHandleList.size(); ++i) {
        if (!valid[i]) continue;
        const Vasa_VirtualVolumeHandle &handle = vvolHandleList[i];
        // The reference stays valid because no status is added to `batchStatus` after the first
        // pass.
        Vasa_BatchReturnStatus &status = batchStatus[first + i];
        string wwn, error;
        getVVWwn(handle.uniqueId, wwn);
        // Only a VVol of the session's containers, as the array lists it now.
        VvolTarget target;
        // A fault of its own for each volume, so that a missing one becomes an item error and does
        // not end up in the fault of the whole call.
        Vasa_VASAFault itemFault;
        if (!vvol_confirm(profile, handle.uniqueId, target, itemFault, &error)) {
            const bool missing = itemFault.getFaultId() == NOT_FOUND;
            if (missing)
                log_debug(LOG_WARNING, __FILE__, __LINE__, "vvs.empty");
            else
                log_debug(LOG_SEVERE, __FILE__, __LINE__, "getVVCache failed for %s", handle.uniqueId.c_str());
            if (!item_error(status, missing ? ANY_TYPE_NOT_FOUND : ANY_TYPE_STORAGE_FAULT,
                            missing ? "vvolId is Not Found" : error, fault))
                return false;
            continue;
        }
        const QorVVType &vv = target.vv;
        string subLun;
        // Ties the handle to the volume: for array id 25 the secondary id has to decode to
        // 1000025, as "0xD20F42590000" does. An id taken from another volume's handle is refused
        // here, before the removal.
        if (!vvol_sublun_of_secondary_id(handle.vvolSecondaryId, subLun) || subLun != expected_sublun(vv.id)) {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "Invalid vvolSecondaryId");
            if (!item_error(status, ANY_TYPE_INVALID_ARGUMENT, "Invalid vvolId or vvolSecondaryId", fault))
                return false;
            continue;
        }
        // Limited to this sub-LUN and the calling host; exports to other hosts stay. False with an
        // empty `error` means the volume had no name, and the item goes on.
        if (!deleteVlun(cred, vv.name, subLun, profile->esxHostName, error) && !error.empty()) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "deleteVlun failed for %s with error: %s",
                      handle.uniqueId.c_str(), error.c_str());
            if (!item_error(status, ANY_TYPE_STORAGE_FAULT, error, fault)) return false;
            continue;
        }
        // A failure here is reported but does not skip the rest: the export is already gone, so
        // the cached entry is dropped in either case.
        if (!VasaHostMap::remove(cred, vv.id, vv.name, hostUuid, error)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "VasaHostMap::remove failed; error: %s", error.c_str());
            if (!item_error(status, ANY_TYPE_STORAGE_FAULT, error, fault)) return false;
        }
        vvol_cache_forget(cred, wwn, 1);
    }
    // Reached even when items failed; a caller has to read the statuses.
    fault = SUCCESS;
    return true;
}

bool vasa_unbindAllVirtualVolumesFromHost(const Vasa_HttpCookies &httpCookies, const string &hostUuid,
                                          Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_unbindAllVirtualVolumesFromHost entering =================");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "Can't obtain session");
        return false;
    }
    if (!hostUuid.empty() && !isValidIdentifier(HYPHENS_ONLY_FORMAT, hostUuid)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_unbindAllVirtualVolumesFromHost, invalid hostUuid");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    VasaSessionProfile *profile = session.profile();
    const string clientUuid = session.session()->getUuid();
    // An explicit host wins. Without one, an ESX session means itself, and any other session has
    // no host to fall back on and ends in NOT_FOUND.
    const string uuid = !hostUuid.empty() ? hostUuid : profile->isEsxHost ? clientUuid : string();
    if (uuid.empty()) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "Not found");
        return vasa_fail(fault, NOT_FOUND, "");
    }
    string hostName;
    // Only the caller's own array host name can be taken from the profile. For another host
    // `hostName` stays empty here and is learned from the first volume bound to it.
    if (profile->isEsxHost && uuid == clientUuid) {
        if (!vvol_esx_host_name(profile, fault)) return false;
        hostName = profile->esxHostName;
    }
    const Credential &cred = session.credential();
    string error;
    vector<QorVLunType> vluns;
    // Empty volume and host names ask for the exports of the whole array; the loops below narrow
    // them down.
    if (qortcl_getvlun(cred, "", "", " -t", vluns, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "qortcl_getvlun failed, error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    // The pointers refer to elements of `vluns`, which must not change while they are in use. One
    // entry for each volume is enough, because createSubLun numbers a volume's export the same on
    // every host.
    vector<const QorVLunType *> kept;  // the first sub-LUN export of each volume
    for (const QorVLunType &vlun : vluns) {
        if (vlun.isSubLUN != "Yes") continue;
        bool seen = false;
        for (const QorVLunType *k : kept) seen = seen || k->vname == vlun.vname;
        if (!seen) kept.push_back(&vlun);
    }

    string firstError, leftBound;
    const auto failed = [&](const string &volume, const string &text) {
        // The substitute text keeps `firstError` non-empty after any failure; the test after the
        // loop depends on it to tell success from failure.
        if (firstError.empty()) firstError = text.empty() ? "unbind failed" : text;
        leftBound += (leftBound.empty() ? "" : ", ") + volume;
    };
    for (const QorVLunType *vlun : kept) {
        vector<QorVVType> vvs;
        if (qortcl_getvv_name(cred, vlun->vname, vvs, error) != QORTCL_SUCCESS) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "qortcl_getvv_name failed for %s; error: %s",
                      vlun->vname.c_str(), error.c_str());
            failed(vlun->vname, error);
            continue;
        }
        // The volume was in the export listing but the array no longer returns it, so there is
        // nothing to unbind and it does not count as a failure.
        if (vvs.empty()) {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "qortcl_getvv_name returns empty vvol for %s",
                      vlun->vname.c_str());
            continue;
        }
        // A volume that is no VVol of the session's containers is not the provider's to unbind.
        VvolTarget target;
        Vasa_VASAFault itemFault;
        // Works on the record just read. NOT_FOUND passes over the volume silently, while any
        // other fault counts as a volume left bound.
        if (!vvol_confirm_record(profile, vvs.front(), target, itemFault, &error)) {
            if (itemFault.getFaultId() == NOT_FOUND) continue;
            failed(vlun->vname, error);
            continue;
        }
        const QorVVType &vv = target.vv;
        // Once found, the name is kept for the remaining volumes and this lookup is not repeated.
        // Later volumes that are not exported to the host then simply match nothing in deleteVlun.
        if (hostName.empty()) {
            if (!VasaHostMap::getHostName(cred, vv.id, uuid, hostName, error)) {
                // A volume that carries no key-values at all was never bound by the provider.
                if (error == kHostMapNoKeyValues) continue;
                log_debug(LOG_SEVERE, __FILE__, __LINE__, "VasaHostMap::getName failed");
                failed(vv.name, error);
                continue;
            }
            if (hostName.empty()) continue;  // not bound to that host
        }
        // The LUN may come from an export to a different host, which is fine because the number
        // depends on the volume alone; `hostName` selects the export that goes.
        if (!deleteVlun(cred, vv.name, vlun->lun, hostName, error) && !error.empty()) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "deleteVlun failed");
            failed(vv.name, error);
            continue;
        }
        // Comes after the export removal, whose failure skips it. If this step fails, the volume
        // is listed as left bound although its export is gone.
        if (!VasaHostMap::remove(cred, vv.id, vv.name, uuid, error)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "VasaHostMap::remove failed");
            failed(vv.name, error);
        }
    }
    if (!firstError.empty()) {
        // With volumes a and b failing, the text is the failure of a followed by " (left bound: a,
        // b)". Volumes unbound before or between them stay unbound.
        fault = generateFaultForOSError(VASA_UNDEFINED, firstError + " (left bound: " + leftBound + ")");
        return false;
    }
    fault = SUCCESS;
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_unbindAllVirtualVolumesFromHost exiting =================");
    return true;
}

bool vasa_unbindVirtualVolumeFromAllHost(const Vasa_HttpCookies &httpCookies, const vector<string> &vvolIds,
                                         vector<Vasa_BatchReturnStatus> &batchStatus, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_unbindVirtualVolumeFromAllHost entering =================");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_unbindVirtualVolumeFromAllHost, invalid session");
        return false;
    }
    // There is no test for an ESX host in this operation, so other sessions may use it too.
    if (vvolIds.empty()) {
        fault = SUCCESS;
        return true;
    }
    const Credential &cred = session.credential();
    for (const string &id : vvolIds) {
        batchStatus.emplace_back();
        // Valid for this round only: the next emplace_back may move the vector's elements. An id
        // given twice gets two statuses.
        Vasa_BatchReturnStatus &status = batchStatus.back();
        status.uniqueId = id;
        // The item's error value, when it has one; false only when the value cannot be made.
        Vasa_AnyTypeEnum kind = ANY_TYPE_NONE;
        string text, error;
        VvolTarget target;
        Vasa_VASAFault itemFault;
        // Bound before the target is filled; being a reference, it shows the record once
        // vvol_confirm has written it.
        const QorVVType &vv = target.vv;
        // Each condition in this chain carries out one step, and the next is tried only if it
        // succeeded. When all pass, `kind` is still ANY_TYPE_NONE and the status gets no error.
        if (!isValidIdentifier(NAA_PREFIX_FORMAT, id)) {
            kind = ANY_TYPE_INVALID_ARGUMENT, text = "Invalid vvolId";
        } else if (!vvol_confirm(session.profile(), id, target, itemFault, &error)) {
            if (itemFault.getFaultId() == NOT_FOUND) {
                kind = ANY_TYPE_NOT_FOUND, text = "vvolId not found";
            } else {
                log_debug(LOG_INFO, __FILE__, __LINE__,
                          "vasa_unbindVirtualVolumeFromAllHost, getVVFromVvolId failed; error: %s", error.c_str());
                kind = ANY_TYPE_STORAGE_FAULT, text = error;
            }
        } else {
            bool isVvol = false;
            // The key has to match whole. Without it the volume is reported as not found, and its
            // exports and records are left alone.
            for (const QorKeyValuesType &kv : target.keyValues) isVvol = isVvol || kv.key == kVvolNameKey;
            if (!isVvol) {
                // VMware metadata without the VVol's name: a volume the provider did not make stays as it is.
                log_debug(LOG_SEVERE, __FILE__, __LINE__, "Can't find VMW_VVolName key-value pair; error: %s",
                          error.c_str());
                kind = ANY_TYPE_NOT_FOUND, text = "vvolId is invalid";
            } else if (!deleteVlun(cred, vv.name, "", "", error) && !error.empty()) {
                log_debug(LOG_SEVERE, __FILE__, __LINE__, "deleteVlun failed; error: %s", error.c_str());
                kind = ANY_TYPE_STORAGE_FAULT, text = error;
            } else if (!VasaHostMap::removeAll(cred, vv.id, vv.name, error)) {
                log_debug(LOG_SEVERE, __FILE__, __LINE__, "VasaHostMap::removeAll failed; error: %s", error.c_str());
                kind = ANY_TYPE_STORAGE_FAULT, text = error;
            }
        }
        // At most one error is added for each id. If the value cannot be made the call stops here,
        // with earlier volumes already unbound and later ids without a status.
        if (kind != ANY_TYPE_NONE && !item_error(status, kind, text, fault)) return false;
    }
    fault = SUCCESS;
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_unbindVirtualVolumeFromAllHost exiting =================");
    return true;
}
