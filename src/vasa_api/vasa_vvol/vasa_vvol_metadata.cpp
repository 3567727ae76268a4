// VMware metadata of VVols: its update, the query by metadata and the metadata read-back.
#include <set>

#include "enc_dec_kv.h"
#include "log.h"
#include "qortcl_keyvalue.h"
#include "qortcl_vv.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vasa_vvol/vasa_vvol_confirm.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

// Kept as an array, not a pointer: vasa_queryVirtualVolumeInfo takes sizeof minus 1 as the prefix
// length, 7 bytes less the closing NUL, so 6.
const char kMetadataPrefix[] = "VP-MD-";

// Built once at load time, read concurrently afterwards.
const std::set<std::string> SEARCHABLE_KEYS = {
    "VMW_VVolName",  "VMW_VVolType",  "VMW_VmID",      "VMW_GosType",        "VMW_FdmProtected",
    "VMW_CreateTime", "VMW_ContainerId", "VMW_VVolParentUUID", "VMW_VVolTypeHint", "VMW_Reserved1",
    "VMW_Reserved2", "VMW_Reserved3", "VMW_Reserved4", "VMW_Reserved5",
};

// Spelled out as ASCII ranges, so the locale has no say and a byte above 127, negative where char
// is signed, falls through to the refusal. Comma, braces and blank must stay out: the update joins
// its pairs with commas inside braces.
bool metadata_key_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '_': case '.': case '-': case ':': case '/': case '=': case '+': case '@':
        return true;
    default:
        return false;
    }
}

}  // namespace

bool isSearchableKey(const std::string &searchKey) { return SEARCHABLE_KEYS.count(searchKey) != 0; }

bool vvol_is_metadata_key(const std::string &key) {
    // The empty test is needed because the loop below would let an empty key pass. The 255 counts
    // the bare key, without the six characters of the prefix.
    if (key.empty() || key.size() > 255) return false;
    for (char c : key)
        if (!metadata_key_char(c)) return false;
    return true;
}

// The map is walked in key order and the first bad key decides the answer. An empty key sorts
// first, so {"": "x", "a b": "y"} gives "empty metadata key" and the blank in the second key is
// not reached.
std::string vvol_metadata_refusal(const std::map<std::string, std::string> &vmwMetadata) {
    if (vmwMetadata.empty()) return "empty metadata";
    for (const auto &entry : vmwMetadata) {
        // Must come before the general key test, which refuses an empty key too and would give it
        // the wrong text.
        if (entry.first.empty()) return "empty metadata key";
        if (!vvol_is_metadata_key(entry.first)) return "invalid metadata key";
    }
    return "";
}

// The refusal is recognised by its exact text, so the literal here and the one
// vvol_metadata_refusal returns have to change together; otherwise the fault loses its detail.
bool vvol_refuse_metadata(Vasa_VASAFault &fault, const std::string &refusal) {
    // A key the store cannot hold says so; the other refusals keep the kind's text alone.
    return vasa_fail(fault, INVALID_ARGUMENT, refusal == "invalid metadata key" ? " : " + refusal : "");
}

bool vasa_queryVirtualVolume(const Vasa_HttpCookies &httpCookies,
                             const std::map<std::string, std::string> &vmwSearchConstraint,
                             std::vector<std::string> &vvolIds, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_queryVirtualVolume entering ==============");
    // The returns below make no release call, so giving the session back rests on this guard going
    // out of scope.
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryVirtualVolume, invalid session");
        return false;
    }
    // Nothing to search for is a success without a command, and vvolIds stays as the caller passed
    // it.
    if (vmwSearchConstraint.empty() ||
        (vmwSearchConstraint.size() == 1 && vmwSearchConstraint.begin()->first.empty())) {
        log_debug(LOG_FINER, __FILE__, __LINE__, "vasa_queryVirtualVolume: searchConstraint is empty.");
        fault = SUCCESS;
        return true;
    }
    // A key outside the searchable set is logged and still goes into the query; it does not end
    // the call.
    for (const auto &constraint : vmwSearchConstraint)
        if (!isSearchableKey(constraint.first))
            log_debug(LOG_FINER, __FILE__, __LINE__,
                      "vasa_queryVirtualVolume, at least one of the key is not a searchable key.");
    // Keys and values written as the volumes carry them (encodeMetadata), so that what was stored
    // is found: an escaped text cannot leave its braces.
    std::string ifkv, ifkm;
    // Constraints are split by kind: key with value into ifkv, key with any value into ifkm. If
    // encoding leaves the texts unchanged, {VMW_VmID: "42", VMW_GosType: ""} gives ifkv
    // "VP-MD-VMW_VmID=42," and ifkm "VP-MD-VMW_GosType=*,", each with a trailing comma still to be
    // cut.
    for (const auto &constraint : encodeMetadata(vmwSearchConstraint)) {
        if (constraint.second.empty())
            ifkm += kMetadataPrefix + constraint.first + "=*,";
        else
            ifkv += kMetadataPrefix + constraint.first + "=" + constraint.second + ",";
    }
    // A list without a constraint of its kind is empty, and pop_back on an empty string is
    // undefined.
    if (!ifkv.empty()) ifkv.pop_back();
    if (!ifkm.empty()) ifkm.pop_back();
    // The level is asked first so that the client's text is not prepared for a log line nobody
    // writes.
    if (log_enabled(LOG_FINER)) {
        log_debug(LOG_FINER, __FILE__, __LINE__, "vasa_queryVirtualVolume: ifkv query = %s",
                  log_client_text(ifkv).c_str());
        log_debug(LOG_FINER, __FILE__, __LINE__, "vasa_queryVirtualVolume: ifkm query = %s",
                  log_client_text(ifkm).c_str());
    }
    std::vector<QorVVType> vvs;
    std::string error;
    if (qortcl_getvv_kv(session.credential(), ifkv, ifkm, vvs, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "qortcl_getvv_kv failed; error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    for (size_t i = 0; i < vvs.size(); ++i) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_queryVirtualVolume, vvs[%ld].id = %s", static_cast<long>(i),
                  vvs[i].id.c_str());
        // Ids are appended only after the query succeeded, so a failed call leaves vvolIds
        // untouched.
        vvolIds.push_back("naa." + vvs[i].wwn);
    }
    if (vvs.empty()) log_debug(LOG_FINER, __FILE__, __LINE__, "vasa_queryVirtualVolume, vvs is empty");
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryVirtualVolume exiting, vvolIds.size = %ld",
              static_cast<long>(vvolIds.size()));
    fault = SUCCESS;
    return true;
}

namespace {

// Shared by three refusals: a malformed id, no pairs at all, and a pair with an empty key.
const char kUpdateRefusal[] = " : invalid vvolId / keyValuePair passed in with empty parameterName";

}  // namespace

// Checks run first, then the volume is confirmed, then keys are cleared, and last the values are
// set. The steps are not one transaction: when -setkv fails, keys already cleared stay cleared.
// The unnamed parameter is the container cookie, which plays no part here.
bool vasa_updateVirtualVolumeMetadata(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                                      const std::map<std::string, std::string> &keyValuePairs, const std::string &,
                                      Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_updateVirtualVolumeMetadata entering ===============");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_updateVirtualVolumeMetadata, getSessionHelper failed");
        return false;
    }
    if (!isValidIdentifier(NAA_PREFIX_FORMAT, vvolId) || keyValuePairs.empty() || keyValuePairs.count("")) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_updateVirtualVolumeMetadata, invalid vvolId/empty keyValuePair");
        return vasa_fail(fault, INVALID_ARGUMENT, kUpdateRefusal);
    }
    // The whole map is checked before the first command, so a bad key late in it cannot leave the
    // update half done.
    for (const auto &pair : keyValuePairs)
        if (!vvol_is_metadata_key(pair.first)) {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_updateVirtualVolumeMetadata, invalid metadata key");
            return vasa_fail(fault, INVALID_ARGUMENT, " : invalid metadata key");
        }
    // The volume as the array lists it now, and only a VVol of the session's containers.
    VvolTarget target;
    // On failure the fault set by vvol_confirm goes back as it is. On success the commands below
    // address the volume by the name found here, not by the caller's id.
    if (!vvol_confirm(session.profile(), vvolId, target, fault)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_updateVirtualVolumeMetadata, StorageContainerByVvolId not found");
        return false;
    }
    const QorVVType &vv = target.vv;
    std::string error;
    const std::map<std::string, std::string> encoded = encodeMetadata(keyValuePairs);
    // Every removal first, one command per key (braced: a key is one word whatever it holds).
    for (const auto &pair : encoded) {
        if (!pair.second.empty()) continue;
        const std::string key = kMetadataPrefix + pair.first;
        // A failed removal is logged and the loop goes on; after the confirmation, the call's
        // result depends on -setkv alone.
        if (qortcl_setvv(session.credential(), vv.name, "-clrkey {" + key + "}", error) != QORTCL_SUCCESS)
            log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_updateVirtualVolumeMetadata, qortcl_setvv -clrkey failed for: %s",
                      log_client_text(key).c_str());
    }
    // The remaining pairs go out in one command. With {A: "1", B: "", C: "3"}, and encoding
    // changing nothing, the volume gets "-clrkey {VP-MD-B}" and then "-setkv
    // {VP-MD-A=1,VP-MD-C=3}". With removals only, settings stays empty and no -setkv is sent.
    std::string settings;
    for (const auto &pair : encoded) {
        if (pair.second.empty()) continue;
        if (!settings.empty()) settings += ",";
        settings += kMetadataPrefix + pair.first + "=" + pair.second;
    }
    if (!settings.empty() &&
        qortcl_setvv(session.credential(), vv.name, "-setkv {" + settings + "}", error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "qortcl_setvv -setkv failed; error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    fault = SUCCESS;
    session.release();
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_updateVirtualVolumeMetadata succeeded ===============");
    return true;
}

// Skipped ids leave no gap in vvolInfo, so a record's position says nothing about the request;
// callers match records by their vvolId.
bool vasa_queryVirtualVolumeInfo(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &vvolIds,
                                 std::vector<Vasa_VirtualVolumeInfo> &vvolInfo, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_queryVirtualVolumeInfo entering ===============");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "Invalid session");
        return false;
    }
    if (vvolIds.empty()) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vvolIds is empty");
        fault = SUCCESS;
        return true;
    }
    // Remembered so that a failure drops just the records this call added: with 2 there before and
    // 3 appended, the resize goes back to 2.
    const size_t before = vvolInfo.size();
    for (const std::string &vvolId : vvolIds) {
        if (!isValidIdentifier(NAA_PREFIX_FORMAT, vvolId)) continue;
        VvProperty vv;
        std::string error;
        // A failed lookup skips this id and its error text is dropped, whereas a failed read of
        // the key-values below ends the whole call.
        if (!session.profile()->getVVFromVvolId(vvolId, vv, error)) continue;
        std::vector<QorKeyValuesType> pairs;
        if (qortcl_getkeyvalues(session.credential(), "vv", vv.id, "", pairs, error) != QORTCL_SUCCESS) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "qortcl_getkeyvalues failed; error: %s", error.c_str());
            fault = generateFaultForOSError(VASA_UNDEFINED, error);
            vvolInfo.resize(before);
            return false;
        }
        Vasa_VirtualVolumeInfo info;
        info.vvolId = vvolId;
        // Keys are stored with the prefix and handed out without it: "VP-MD-VMW_VmID" becomes
        // "VMW_VmID". A key such as "VP-IN-vvol-req-sizeMB" differs within the first six
        // characters and is left out, as is a key shorter than the prefix.
        for (const QorKeyValuesType &pair : decodeKeyValuePairs(pairs))
            if (pair.key.compare(0, sizeof kMetadataPrefix - 1, kMetadataPrefix) == 0)
                info.metadata[pair.key.substr(sizeof kMetadataPrefix - 1)] = pair.value;
        // A VVol without metadata has no record the schema allows: it is left out and the
        // scan goes on.
        if (info.metadata.empty()) {
            if (log_enabled(LOG_INFO))
                log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryVirtualVolumeInfo, %s carries no metadata",
                          log_client_text(vvolId).c_str());
            continue;
        }
        vvolInfo.push_back(std::move(info));
    }
    fault = SUCCESS;
    session.release();
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryVirtualVolumeInfo succeeded ===============");
    return true;
}
