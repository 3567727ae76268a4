// createVirtualVolume: a new array volume for a VVol in one of the session's storage containers.
#include "log.h"
#include "vasa_session_helper.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_storage_profile.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

// The largest VVol the storage containers report, and the smallest volume the array makes.
constexpr long kMaxVvolSizeMB = 16777216;
constexpr long kMinVolumeSizeMB = 256;

}  // namespace

// Checks the session, the arguments, the container and the storage profile in that order before
// createVV sends the first creating command, so a refusal up to there leaves no volume behind. The
// unnamed string parameter is ignored.
bool vasa_createVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &containerId,
                              Vasa_VVolTypeEnum vvolTypeEnum, const Vasa_StorageProfile &storageProfile,
                              long sizeInMB, const std::map<std::string, std::string> &vmwMetadata,
                              const std::string &, Vasa_TaskInfo &taskInfo, Vasa_VASAFault &fault) {
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_createVirtualVolume entering, containerId = %s; sizeInMB = %ld\n",
                  log_client_text(containerId).c_str(), sizeInMB);
    // Filled before the first check, so that every early return hands back a task record with its
    // error defaults.
    setTaskErrorDefaults(taskInfo);
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "invalid session");
        return false;
    }
    const std::string metadataRefusal = vvol_metadata_refusal(vmwMetadata);
    // Zero and negative sizes are refused here. When only the id or the size is wrong, the refusal
    // text passed on is empty.
    if (!isValidIdentifier(HYPHENS_ONLY_FORMAT, containerId) || sizeInMB < 1 || !metadataRefusal.empty()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "invalid argument");
        return vvol_refuse_metadata(fault, metadataRefusal);
    }
    // The limit itself is allowed: 16777216 passes, 16777217 is refused. The client's own size is
    // tested, before any rounding up.
    if (sizeInMB > kMaxVvolSizeMB) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "OutOfResource");
        return vasa_fail(fault, OUT_OF_RESOURCE, "");
    }
    QorStorageContainer container;
    if (!getStorageContainerInfo(session.profile(), containerId, container)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "getStorageContainerInfo failed");
        return vasa_fail(fault, NOT_FOUND, "");
    }
    // Small requests are raised, not refused: 100 becomes 256, while 300 stays 300. The profile is
    // then resolved for the size really made, and the key-value text still records 100.
    const long createSizeMB = sizeInMB < kMinVolumeSizeMB ? kMinVolumeSizeMB : sizeInMB;
    StorageProfileArgs spArgs;
    std::string kvString;
    // The empty volume and key-values stand for a volume that does not exist yet. On failure the
    // fault is already set by this call.
    if (!getStorageProfileArgs(container, QorVVType(), std::vector<QorKeyValuesType>(), storageProfile, vmwMetadata,
                               CREATE, vvolTypeEnum, createSizeMB, spArgs, kvString, fault))
        return false;
    // The name is built from the escaped metadata, not from the client's raw text. Without a
    // "VMW_VVolName" key an empty string goes in, and the type alone is left to shape the name.
    const std::map<std::string, std::string> encoded = encodeMetadata(vmwMetadata);
    const auto vvolName = encoded.find("VMW_VVolName");
    const std::string name =
        createVVNameFromVvolTypeEnum(vvolTypeEnum, vvolName == encoded.end() ? "" : vvolName->second, "");
    // The size the client asked for, not the size made.
    kvString += "VP-IN-vvol-req-sizeMB=" + std::to_string(sizeInMB);
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "kvstring = %s\n", log_client_text(kvString).c_str());
    std::string wwn, error;
    // No clean-up is needed on failure, because createVV removes a volume it made when a later
    // step fails. The WWN is used only after success.
    if (!createVV(session.credential(), spArgs.userCpgName, spArgs.snapCpgName, name, createSizeMB,
                  spArgs.isThinProvisioning, spArgs.isZeroDetectEnabled, spArgs.isDedupTrue, kvString, wwn, error)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_createVirtualVolume, createVV failed, error = %s\n",
                  error.c_str());
        fault = generateFaultForOSError(VASA_CREATEVV_CREATEVV, error);
        return false;
    }
    // The volume is already listed by the array at this point, as createVV waits for that. The
    // task's result is the new VVol id, the WWN behind "naa.", which is the form the other
    // operations take.
    buildPhantomTaskInfo("createVirtualVolume", nullptr, TYPE_STRING, new std::string("naa." + wwn), taskInfo);
    fault = SUCCESS;
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_createVirtualVolume exiting\n");
    return true;
}
