/*
 * Serves the two snapshot requests, one that prepares a snapshot of a single volume and one that
 * takes snapshots of a list of volumes. The readers at the top copy the Axis2 request objects into
 * Vasa_* records, descending from the request to its list, then to an item and its metadata. The
 * handlers then call the vasa_* operation and pass its result to a Ws2vasaFrame, which holds the
 * cookies and the fault. Both send their reply through the frame, so they return nullptr on
 * success as well as on failure. Storage profiles and batch status lists need an explicit free on
 * the paths that leave after they were filled.
 */
#include "ws2vasa_virtual_volume_profile.h"
#include "ws2vasa_virtual_volume_profile_internal.h"

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "axutil_base64_binary.h"
#include "log.h"
#include "vasa_common_objs.h"
#include "vasa_storage_migration/vasa_storage_migration.h"
#include "vasa_task/vasa_task.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_sublun.h"
#include "ws2vasa_anytype.h"
#include "ws2vasa_common.h"
#include "ws2vasa_list.h"
#include "ws2vasa_vvol_frame.h"

using ws2vasa_list::request_texts;
using namespace ws2vasa_vvol_profile;

// ---- snapshots ----

bool ws2vasa_set_inputParams_prepareToSnapshotVvol(const axutil_env_t *env,
                                                   adb_prepareToSnapshotVirtualVolume_t *request, std::string &vvolId,
                                                   Vasa_StorageProfile &storageProfile, std::string &containerCookie,
                                                   Vasa_SnapTypeEnum &snapTypeEnum, Vasa_VASAFault &vFault) {
    // Shared by the trace lines below, so that they name this function and not the handler that
    // called it.
    const char kFunction[] = "ws2vasa_set_inputParams_prepareToSnapshotVvol";
    vvolId = adb_text(adb_prepareToSnapshotVirtualVolume_get_vvolId(request, env), kFunction, "vvolId");
    // Starts from an empty profile, so a request without one yields default values and not what
    // the caller's variable held before.
    storageProfile = Vasa_StorageProfile();
    if (adb_StorageProfile_t *profile = adb_prepareToSnapshotVirtualVolume_get_storageProfile(request, env)) {
        // A profile that can't be converted ends the reading at once: containerCookie and
        // snapTypeEnum then keep the caller's values. The profile may be partly filled, and
        // freeing it is left to the caller.
        if (!ws2cpp_set_vasa_storageProfile(env, profile, storageProfile, vFault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:                 ws2cpp_set_vasa_storageProfile failed",
                      kFunction);
            return false;
        }
    } else {
        // A missing profile is only traced; the request goes on with the empty one.
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: StorageProfile from ADB is NULL", kFunction);
    }
    containerCookie =
        adb_text(adb_prepareToSnapshotVirtualVolume_get_containerCookie(request, env), kFunction, "containerCookie");
    const std::string snapType =
        adb_text(adb_prepareToSnapshotVirtualVolume_get_snapType(request, env), kFunction, "snapTypeStr");
    // The text is turned into the enum last, and its verdict is the verdict of the whole function.
    // An absent type arrives there as an empty string.
    return ws2cpp_get_snapTypeEnum(snapType, snapTypeEnum, vFault);
}

// Adds the name and value pairs of one item to `metadata` without clearing it first. Null entries
// are skipped: with three entries and a null at index 1, only those at 0 and 2 are passed on. An
// empty list is normal and gives true.
bool ws2cpp_set_metadata_vvolInfo(const axutil_env_t *env, adb_VirtualVolumeInfo_t *adbVvolInfo,
                                  std::map<std::string, std::string> &metadata, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_metadata_vvolInfo";
    const int count = adb_VirtualVolumeInfo_sizeof_metadata(adbVvolInfo, env);
    if (count == 0) log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: ADB list of metadata is empty", kFunction);
    for (int i = 0; i < count; ++i) {
        adb_NameValuePair_t *pair = adb_VirtualVolumeInfo_get_metadata_at(adbVvolInfo, env, i);
        if (!pair) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: NameValuePair struct from ADB is NULL", kFunction);
            continue;
        }
        ws2cpp_set_vasa_nameValuePair(env, pair, metadata, vFault);
    }
    return true;
}

// Fills one record from one list item. Absent ids become empty strings and don't stop the
// conversion, so a caller that needs an id has to test for an empty one.
bool ws2cpp_set_vasa_vvolInfo(const axutil_env_t *env, adb_VirtualVolumeInfo_t *adbVvolInfo,
                              Vasa_VirtualVolumeInfo &vvolInfo, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_vasa_vvolInfo";
    vvolInfo.uniqueId = adb_text(adb_VirtualVolumeInfo_get_uniqueIdentifier(adbVvolInfo, env), kFunction, "uniqueId");
    vvolInfo.vvolId = adb_text(adb_VirtualVolumeInfo_get_vvolId(adbVvolInfo, env), kFunction, "vvolId");
    return ws2cpp_set_metadata_vvolInfo(env, adbVvolInfo, vvolInfo.metadata, vFault);
}

// Appends one record for each non-null item. The output can therefore be shorter than the
// request's list, and positions may shift: of three items with a null second one, the third lands
// at index 1.
bool ws2cpp_set_vasa_vvolInfoList(const axutil_env_t *env, adb_snapshotVirtualVolume_t *request,
                                  std::vector<Vasa_VirtualVolumeInfo> &snapshotInfoLst, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_vasa_vvolInfoList";
    const int count = adb_snapshotVirtualVolume_sizeof_snapshotInfo(request, env);
    if (count == 0) log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: ADB list of snapshotInfo is empty", kFunction);
    for (int i = 0; i < count; ++i) {
        adb_VirtualVolumeInfo_t *item = adb_snapshotVirtualVolume_get_snapshotInfo_at(request, env, i);
        if (!item) {
            log_debug(LOG_FINEST, __FILE__, __LINE__,
                      "%s:\n            adb_snapshotVirtualVolume_get_snapshotInfo_at returned NULL", kFunction);
            continue;
        }
        // A new record on each pass keeps the metadata of one item from running into the next,
        // since the map isn't cleared by the function that fills it.
        Vasa_VirtualVolumeInfo info;
        if (!ws2cpp_set_vasa_vvolInfo(env, item, info, vFault)) return false;
        // Moved, not copied, because the record with its strings and map isn't used again in this
        // pass.
        snapshotInfoLst.push_back(std::move(info));
    }
    return true;
}

bool ws2cpp_set_inputParams_snapshotVvol(const axutil_env_t *env, adb_snapshotVirtualVolume_t *request,
                                         std::vector<Vasa_VirtualVolumeInfo> &snapshotInfoLst, int64_t &timeoutMS,
                                         std::string &containerCookie, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_inputParams_snapshotVvol";
    timeoutMS = adb_snapshotVirtualVolume_get_timeoutMS(request, env);
    // The cast makes the argument fit %ld on platforms where int64_t is not a long.
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: From ADB timeoutMS: %ld", kFunction, static_cast<long>(timeoutMS));
    containerCookie = adb_text(adb_snapshotVirtualVolume_get_containerCookie(request, env), kFunction, "containerCookie");
    return ws2cpp_set_vasa_vvolInfoList(env, request, snapshotInfoLst, vFault);
}

adb_prepareToSnapshotVirtualVolumeResponse_t *ws2vasa_prepareToSnapshotVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_prepareToSnapshotVirtualVolume_t *request,
    axis2_skel_vasaService_prepareToSnapshotVirtualVolume_fault *slot) {
    const char kHandler[] = "ws2vasa_prepareToSnapshotVirtualVolume";
    Ws2vasaFrame<axis2_skel_vasaService_prepareToSnapshotVirtualVolume_fault> frame(
        env, msg_ctx, kHandler, ws2cpp_create_adbFault_prepareToSnapshotVvol, slot);
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Enter =====", kHandler);
    // Cookies are read before the storage profile exists, so this exit has nothing to free.
    if (!frame.read_cookies()) return nullptr;
    std::string vvolId, containerCookie;
    Vasa_StorageProfile storageProfile;
    // Gives the enum a defined value until the reader has parsed the request's text.
    Vasa_SnapTypeEnum snapTypeEnum = SNAPSHOT_UNDEFINED;
    if (!ws2vasa_set_inputParams_prepareToSnapshotVvol(env, request, vvolId, storageProfile, containerCookie,
                                                       snapTypeEnum, frame.fault)) {
        // The reader can fail after the profile has been filled, for example on the snapshot type,
        // so it has to be freed here too.
        ws2cpp_free_storageProfile(storageProfile);
        return frame.fail("ws2vasa_set_inputParams_prepareToSnapshotVvol"), nullptr;
    }
    Vasa_TaskInfo taskInfo;
    const bool ran = vasa_prepareToSnapshotVirtualVolume(frame.cookies, vvolId, storageProfile, containerCookie,
                                                         snapTypeEnum, taskInfo, frame.fault);
    // The operation is the last user of the profile, and the reply is built from taskInfo alone.
    // Freeing it here, before the result is looked at, covers both outcomes with one call.
    ws2cpp_free_storageProfile(storageProfile);
    // `ran` goes along with the task record, so the frame, not this handler, tells a failed
    // operation from a successful one.
    frame.reply_task(ran, "vasa_prepareToSnapshotVirtualVolume", taskInfo, "ws2cpp_create_adbPrepareSnapshotVVResNode",
                     ws2cpp_create_adbPrepareSnapshotVVResNode);
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Exit =====", kHandler);
    return nullptr;
}

adb_snapshotVirtualVolumeResponse_t *ws2vasa_snapshotVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_snapshotVirtualVolume_t *request,
    axis2_skel_vasaService_snapshotVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_snapshotVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_snapshotVirtualVolume", ws2cpp_create_adbFault_snapshotVvol, slot);
    std::vector<Vasa_VirtualVolumeInfo> snapshotInfoLst;
    int64_t timeoutMS = 0;
    std::string containerCookie;
    // Reading comes before the cookies, so the list is already filled when a failed cookie read
    // returns; its vector then releases it without further help.
    ws2cpp_set_inputParams_snapshotVvol(env, request, snapshotInfoLst, timeoutMS, containerCookie, frame.fault);
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_BatchReturnStatus> batchRetStatusList;
    if (!vasa_snapshotVirtualVolume(frame.cookies, snapshotInfoLst, static_cast<long>(timeoutMS), containerCookie,
                                    batchRetStatusList, frame.fault)) {
        // The log line is written separately here because the status list, which may be partly
        // filled, is freed before the frame fails.
        frame.log_failed("vasa_snapshotVirtualVolume");
        ws2cpp_free_batchReturnStatusList(batchRetStatusList);
        return frame.fail_silently(), nullptr;
    }
    axiom_node_t *response_node = nullptr;
    const bool written = ws2cpp_create_adbSnapshotVVResponseNode(env, batchRetStatusList, &response_node, frame.fault);
    // Freed after the response node has been built from it and before `written` is tested, so a
    // failed build needs no free of its own.
    ws2cpp_free_batchReturnStatusList(batchRetStatusList);
    if (!written) return frame.fail("ws2cpp_create_adbSnapshotVVResponseNode"), nullptr;
    // The reply is a ready XML node handed to the frame, not a typed response object, hence the
    // nullptr below.
    frame.reply_body(response_node);
    return nullptr;
}
