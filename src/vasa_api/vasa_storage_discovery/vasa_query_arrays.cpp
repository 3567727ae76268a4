/*
 * Describes the one array behind the provider and returns that description once or several times.
 * The requested ids are checked against the array's own id before anything is read from the array;
 * then name, firmware and port types are gathered into one local object. The caller's list is
 * filled from it only at the end, so a failure in any step returns an empty list.
 */
#include <algorithm>

#include "config.h"
#include "log.h"
#include "qor_storage_info.h"
#include "vasa_storage_discovery/vasa_discovery_frame.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"
#include "vasa_vvol/vasa_array_error.h"

using namespace discovery_frame;

namespace {

const char kSystemManager[] = "System Manager";

}  // namespace

bool vasa_queryArrays(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &arrayUids,
                      std::vector<Vasa_StorageArray> &arrays, Vasa_VASAFault &fault) {
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryArrays entering ============\n");
    arrays.clear();
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryArrays, invalid session");
        return false;
    }
    Vasa_StorageArray array;
    array.uniqueId = array_uid();
    // A list of nothing but empty ids skips the check like an empty list. Once one id is real,
    // each entry must be the array's: {uid, uid} passes, while {uid, ""} fails because "" differs
    // from the uid.
    if (ids_given(arrayUids) && std::any_of(arrayUids.begin(), arrayUids.end(),
                                            [&array](const std::string &id) { return id != array.uniqueId; })) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_queryArrays failed, INVALID_ARGUMENT");
        return fail(fault, INVALID_ARGUMENT);
    }
    // Missing system information is no failure; the name and the alternate name are then simply
    // not filled.
    if (const QorSysType *sys = QorStorageInfo::getSysInfo()) {
        array.arrayName = sys->name;
        array.alternateName.push_back(sys->sernum);
    }
    array.vendorId = get_config(VASA_VENDOR_ID);
    array.modelId = get_config(VASA_MODEL_ID);

    std::vector<QorVersionType> versions;
    std::string error;
    if (qortcl_getversion(session.credential(), versions, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_queryArrays failed, versions.size = %d",
                  static_cast<int>(versions.size()));
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    // Stays when no component is named "System Manager"; otherwise the first one so named gives
    // the version and ends the search.
    array.firmware = "Unknown";
    for (size_t i = 0; i < versions.size(); ++i) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "versions[%ld].name = %s", static_cast<long>(i),
                  versions[i].name.c_str());
        log_debug(LOG_FINEST, __FILE__, __LINE__, "versions[%ld].internal_version = %s", static_cast<long>(i),
                  versions[i].internal_version.c_str());
        if (versions[i].name == kSystemManager) {
            array.firmware = versions[i].internal_version;
            break;
        }
    }
    array.supportedProfile = {PROFILE_BLOCKDEVICE, PROFILE_CAPABILITY, PROFILE_VIRTUAL_VOLUME,
                              PROFILE_PROFILE_BASED_MGMT};
    array.priority = 255;

    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryArrays, getStoragePortsFromBrisen");
    std::vector<QorStoragePort> ports;
    bool none = false;
    // Qualified because the local vector `ports` hides the helper of the same name.
    if (!discovery_frame::ports(session.profile(), ports, none, fault)) return false;
    // One copy per entry of the request, and one when the request is empty: {uid, uid} gives two
    // equal entries. When there was nothing to build ports from, a single copy without block types
    // is returned, however many ids were given.
    size_t copies = 1;
    if (!none) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryArrays, ports.size = %ld\n",
                  static_cast<long>(ports.size()));
        // Each block type is added at most once, FC before iSCSI, however many ports have it.
        for (Vasa_BlockEnum block : {BLOCK_FC, BLOCK_ISCSI})
            if (std::any_of(ports.begin(), ports.end(),
                            [block](const QorStoragePort &p) { return p.getVasaPort()->portType == block; }))
                array.supportedBlock.push_back(block);
        copies = std::max<size_t>(1, arrayUids.size());
    }
    arrays.assign(copies, array);
    fault = SUCCESS;
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryArrays succeeded =============\n");
    return true;
}
