/*
 * Resolves a VVol id to a volume record, its storage container and its key-values, or to a fault.
 * The id path reads the record by WWN and hands it to the record path, which looks up the
 * container and key-values together and then tests the keys. The caller's target is written only
 * after the last check passes, so a refusal leaves it as it was. Success leaves the fault
 * unwritten, so callers set SUCCESS themselves.
 */
#include "vasa_vvol/vasa_vvol_confirm.h"

#include <strings.h>

#include "log.h"
#include "vasa_session_profile.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_lookup.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

// sizeof counts the closing NUL, hence the - 1 where this is used: 7 - 1 = 6 characters compared.
// A shorter key such as "VP-MD" does not match.
const char kMetadataPrefix[] = "VP-MD-";

}  // namespace

bool vvol_has_metadata(const std::vector<QorKeyValuesType> &keyValues) {
    for (const QorKeyValuesType &kv : keyValues)
        if (kv.key.compare(0, sizeof kMetadataPrefix - 1, kMetadataPrefix) == 0) return true;
    return false;
}

bool vvol_confirm(VasaSessionProfile *profile, const std::string &vvolId, VvolTarget &target, Vasa_VASAFault &fault,
                  std::string *arrayError) {
    if (!isValidIdentifier(NAA_PREFIX_FORMAT, vvolId)) {
        VP_LOG(LOG_WARNING, "vvol_confirm, invalid vvolId %s", log_client_text(vvolId).c_str());
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    std::string wwn, error;
    getVVWwn(vvolId, wwn);
    std::vector<QorVVType> vvs;
    // Window 0: read from the array now, whatever the cache holds.
    if (vvol_cache_lookup(*profile->getCredential(), wwn, vvs, error, 0) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "getVVCache failed for WWN %s; error: %s", wwn.c_str(), error.c_str());
        if (arrayError) *arrayError = error;
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    // The emptiness test must come first, since front() on an empty vector is undefined. Case is
    // ignored because the hex digits of equal WWNs may differ in case.
    if (vvs.empty() || strcasecmp(vvs.front().wwn.c_str(), wwn.c_str()) != 0) {
        VP_LOG(LOG_WARNING, "vvol_confirm, VV not found for WWN %s", wwn.c_str());
        return vasa_fail(fault, NOT_FOUND, "");
    }
    return vvol_confirm_record(profile, vvs.front(), target, fault, arrayError);
}

bool vvol_confirm_record(VasaSessionProfile *profile, const QorVVType &vv, VvolTarget &target, Vasa_VASAFault &fault,
                         std::string *arrayError) {
    std::string error;
    QorStorageContainer container;
    std::vector<QorKeyValuesType> keyValues;
    if (!profile->getStorageContainerByVolume(vv.id, vv.name, vv.domain, container, keyValues, error)) {
        // A false return has two meanings, told apart by the text: with a message the read failed,
        // without one no container holds the volume. Only the first fills arrayError.
        if (!error.empty()) {
            VP_LOG(LOG_SEVERE, "vvol_confirm, getStorageContainerByVolume failed for %s; error: %s", vv.name.c_str(),
                   error.c_str());
            if (arrayError) *arrayError = error;
            fault = generateFaultForOSError(VASA_UNDEFINED, error);
            return false;
        }
        VP_LOG(LOG_WARNING, "vvol_confirm, %s is in none of the session's storage containers", vv.name.c_str());
        return vasa_fail(fault, NOT_FOUND, "");
    }
    if (!vvol_has_metadata(keyValues)) {
        VP_LOG(LOG_WARNING, "vvol_confirm, %s carries no VMware metadata: no VVol", vv.name.c_str());
        return vasa_fail(fault, NOT_FOUND, "");
    }
    target.vv = vv;
    target.container = container;
    target.keyValues = keyValues;
    return true;
}
