/*
 * Turns SOAP requests that bind and unbind virtual volumes into calls of the vasa_ operations and
 * sends their outcome back. Every handler builds a frame first, copies the request out of the
 * generated ADB objects into C++ values, reads the cookies through the frame, runs the operation
 * and then lets the frame reply or report the fault. Conversion steps put their error in the fault
 * they are given, which is the frame's own, so a handler only has to name the step that failed.
 * Batches without items are refused before the operation runs. Handles and results can own memory,
 * so they are released on the error exits as well as after success.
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

// ---- bindVirtualVolume ----

bool ws2vasa_set_inputParams_bindVirtualVolume(const axutil_env_t *env, adb_bindVirtualVolume_t *_bindVirtualVolume,
                                               std::vector<std::string> &vvolIds, std::string &containerCookie,
                                               Vasa_BindContextEnum &bindCtxEnum, Vasa_VASAFault &vFault) {
    // Reads ids, cookie and context in that order and appends the ids to vvolIds instead of
    // replacing it, so the caller should pass an empty vector. Returning false means the request
    // must not reach the operation.
    const char kFunction[] = "ws2vasa_set_inputParams_bindVirtualVolume";
    const std::vector<std::string> ids = request_texts(
        env, _bindVirtualVolume, adb_bindVirtualVolume_sizeof_vvolId, adb_bindVirtualVolume_get_vvolId_at, kFunction,
        {"%s:\n              ADB list of vvolId is empty", nullptr, "%s: vvolId from ADB: %s", nullptr});
    vvolIds.insert(vvolIds.end(), ids.begin(), ids.end());
    // The cookie is optional: when it is absent containerCookie keeps the value the caller gave
    // it, which is the empty string in ws2vasa_bindVirtualVolume.
    if (const axis2_char_t *cookie = adb_bindVirtualVolume_get_containerCookie(_bindVirtualVolume, env)) {
        containerCookie = cookie;
        if (log_enabled(LOG_FINEST))
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              containerCookie from ADB: %s", kFunction,
                      log_client_text(containerCookie).c_str());
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              containerCookie from ADB is NULL", kFunction);
    }
    const std::string bindContext = ws2vasa_list::request_text(
        adb_bindVirtualVolume_get_bindContext(_bindVirtualVolume, env), kFunction, "bindContext");
    // The level is tested before the call because log_client_text would otherwise build its string
    // even when nothing is logged.
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              bindContext from ADB: %s", kFunction,
                  log_client_text(bindContext).c_str());
    // The context is judged before the id list, so a request with both an unusable context and no
    // ids is answered with the context fault and not with INVALID_ARGUMENT. No fault is set here;
    // the caller reports what the conversion left in vFault.
    if (!ws2cpp_get_bindCtxEnum(bindContext, bindCtxEnum, vFault)) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: ws2cpp_get_bindCtxEnum failed", kFunction);
        return false;
    }
    // An empty batch would succeed with nothing to answer, and the answer must hold one result.
    if (vvolIds.empty()) return vasa_fail(vFault, INVALID_ARGUMENT, "");
    return true;
}

// Releases what each record owns before dropping the records, since clear() alone would not call
// the free function. The vector is empty afterwards, so a second call does nothing.
void ws2cpp_free_bVvolHandleResultList(std::vector<Vasa_BatchVVolHandleResult> &result) {
    for (Vasa_BatchVVolHandleResult &r : result) free_Vasa_BatchVVolHandleResult(&r);
    result.clear();
}

// Returns null on success as well as on failure: the answer leaves through frame.reply_body and
// errors through the frame's fault, so the return value tells the caller nothing about the
// outcome.
adb_bindVirtualVolumeResponse_t *ws2vasa_bindVirtualVolume(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                           adb_bindVirtualVolume_t *request,
                                                           axis2_skel_vasaService_bindVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_bindVirtualVolume_fault> frame(env, msg_ctx, "ws2vasa_bindVirtualVolume",
                                                                       ws2cpp_create_adbFault_bindVvol, slot);
    std::vector<std::string> vvolIds;
    std::string containerCookie;
    Vasa_BindContextEnum bindCtxEnum = BIND_UNDEFINED;
    // The comma expression runs frame.fail first and then yields nullptr as the return value.
    // Nothing needs releasing here, because the ids are plain strings.
    if (!ws2vasa_set_inputParams_bindVirtualVolume(env, request, vvolIds, containerCookie, bindCtxEnum, frame.fault))
        return frame.fail("ws2vasa_set_inputParams_bindVirtualVolume"), nullptr;
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_BatchVVolHandleResult> results;
    axiom_node_t *response_node = nullptr;
    // From here on ok carries the outcome to a single exit instead of returning early, so the
    // results are freed exactly once whichever step fails.
    bool ok = vasa_bindVirtualVolume(frame.cookies, vvolIds, containerCookie, bindCtxEnum, results, frame.fault);
    if (!ok) {
        // Both failing branches write their own log line, which is why the exit below uses
        // fail_silently and not fail.
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2vasa_bindVirtualVolume:vasa_bindVirtualVolume failed");
    } else if (!(ok = ws2cpp_create_adbBindVVolResponseNode(env, results, &response_node, frame.fault))) {
        frame.log_failed("ws2cpp_create_adbBindVVolResponseNode");
    }
    // This has to wait until the response node is built from the results, and it also covers
    // records that a failed operation may already have added.
    ws2cpp_free_bVvolHandleResultList(results);
    if (ok)
        frame.reply_body(response_node);
    else
        frame.fail_silently();
    return nullptr;
}

// ---- unbind ----

bool ws2cpp_set_vasa_vvolHandle(const axutil_env_t *env, adb_VirtualVolumeHandle_t *adbVvolHandle,
                                Vasa_VirtualVolumeHandle &vvolHandle, Vasa_VASAFault &vFault) {
    // Fills vvolHandle from one request element. After a false return the handle may still own the
    // in-band id allocated here, so the caller has to delete it, as
    // ws2cpp_set_inputParams_unbindVirtualVolume does.
    const char kFunction[] = "ws2cpp_set_vasa_vvolHandle";
    vvolHandle.uniqueId = adb_text(adb_VirtualVolumeHandle_get_uniqueIdentifier(adbVvolHandle, env), kFunction,
                                   "uniqueId");
    // An in-band id the handle already has is reused; allocating over it would lose the old one.
    // The nothrow form makes lack of memory a fault for the client instead of an exception passing
    // through the handler.
    if (!vvolHandle.peInBandId) {
        vvolHandle.peInBandId = new (std::nothrow) Vasa_ProtocolEndpointInbandId();
        if (!vvolHandle.peInBandId) {
            ws2cpp_set_conversion_fault(vFault, "Failed to allocate memory");
            return false;
        }
    }
    // The binding requires the in-band id; without one the handle keeps an undefined type.
    if (adb_ProtocolEndpointInbandId_t *inband = adb_VirtualVolumeHandle_get_peInBandId(adbVvolHandle, env)) {
        if (!ws2cpp_set_vasa_peInbandId(env, inband, vvolHandle.peInBandId, vFault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "%s:\n                  ws2cpp_set_vasa_peInbandId failed\n\n", kFunction);
            return false;
        }
    }
    vvolHandle.vvolSecondaryId = adb_text(adb_VirtualVolumeHandle_get_vvolSecondaryId(adbVvolHandle, env), kFunction,
                                          "vvolSecondaryId");
    return true;
}

bool ws2cpp_set_inputParams_unbindVirtualVolume(const axutil_env_t *env,
                                                adb_unbindVirtualVolume_t *_unbindVirtualVolume,
                                                std::vector<Vasa_VirtualVolumeHandle> &vvolHandleList,
                                                Vasa_UnbindContextEnum &unbindCtxEnum, Vasa_VASAFault &vFault) {
    // Appends one handle per usable element. On false the list can hold the handles converted so
    // far, and the caller must free them.
    const char kFunction[] = "ws2cpp_set_inputParams_unbindVirtualVolume";
    const std::string context =
        adb_text(adb_unbindVirtualVolume_get_unbindContext(_unbindVirtualVolume, env), kFunction, "unbindContext");
    if (!ws2cpp_get_unbindCtxEnum(context, unbindCtxEnum, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n                  ws2cpp_get_unbindCtxEnum failed\n\n",
                  kFunction);
        return false;
    }
    const int size = adb_unbindVirtualVolume_sizeof_vvolHandle(_unbindVirtualVolume, env);
    // An empty list is still a success here; the handler refuses it afterwards through
    // refuse_empty_batch.
    if (size <= 0) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: ADB list of vvolHandle is empty", kFunction);
        return true;
    }
    for (int i = 0; i < size; ++i) {
        adb_VirtualVolumeHandle_t *adbHandle = adb_unbindVirtualVolume_get_vvolHandle_at(_unbindVirtualVolume, env, i);
        // Null elements are skipped without a fault: three elements with a null in the middle give
        // two handles. If all of them are null, the list stays empty and the handler refuses the
        // batch.
        if (!adbHandle) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: VvolHandle struct from ADB is NULL", kFunction);
            continue;
        }
        // A fresh handle each time: nothing of one handle is left in the next.
        Vasa_VirtualVolumeHandle handle;
        if (!ws2cpp_set_vasa_vvolHandle(env, adbHandle, handle, vFault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "%s:\n                      ws2cpp_set_vasa_vvolHandle failed\n\n", kFunction);
            // This handle never reached the list, so ws2cpp_free_vvolHandleList would not find its
            // in-band id. Handles pushed earlier stay in the list for the caller to free.
            delete handle.peInBandId;
            return false;
        }
        vvolHandleList.push_back(handle);  // its in-band id now belongs to the list
    }
    return true;
}

// Ends the ownership that began with push_back in the reader. The handler calls it on each of its
// exits, and an empty list is fine.
void ws2cpp_free_vvolHandleList(std::vector<Vasa_VirtualVolumeHandle> &vvolHandleList) {
    for (Vasa_VirtualVolumeHandle &handle : vvolHandleList) free_Vasa_VirtualVolumeHandle(&handle);
    vvolHandleList.clear();
}

bool ws2cpp_set_inputParams_unbindVvolFromAllHost(const axutil_env_t *env,
                                                  adb_unbindVirtualVolumeFromAllHost_t *_unbindVirtualVolumeFromAllHost,
                                                  std::vector<std::string> &vvolIds, Vasa_VASAFault &) {
    // Always returns true and leaves the fault untouched, even for an empty list; the caller
    // checks the size. The second format traces the list size, which the bind reader leaves null.
    const std::vector<std::string> ids = request_texts(
        env, _unbindVirtualVolumeFromAllHost, adb_unbindVirtualVolumeFromAllHost_sizeof_vvolId,
        adb_unbindVirtualVolumeFromAllHost_get_vvolId_at, "ws2cpp_set_inputParams_unbindVvolFromAllHost",
        {"%s: ADB list of vvolIds is empty", "%s: Size of ADB list of vvolIds: %d", "%s: vvolId from ADB: %s",
         nullptr});
    vvolIds.insert(vvolIds.end(), ids.begin(), ids.end());
    return true;
}

namespace {

// A batch request without items has no answer the schema allows: refused before the operation.
bool refuse_empty_batch(size_t items, Vasa_VASAFault &fault) {
    // True means the batch may go on, despite the name: one item or more returns true, while zero
    // items sets INVALID_ARGUMENT and ends the request.
    if (items > 0) return true;
    return vasa_fail(fault, INVALID_ARGUMENT, "");
}

}  // namespace

// The handles own memory from the first conversion until the operation has run, so every return in
// between has to free them.
adb_unbindVirtualVolumeResponse_t *ws2vasa_unbindVirtualVolume(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                               adb_unbindVirtualVolume_t *request,
                                                               axis2_skel_vasaService_unbindVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_unbindVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_unbindVirtualVolume", ws2cpp_create_adbFault_unbindVvol, slot);
    std::vector<Vasa_VirtualVolumeHandle> handles;
    Vasa_UnbindContextEnum context = UNBIND_CONTEXT_UNDEFINED;
    // The size is checked only if the reader succeeded, so a conversion fault is not overwritten
    // by the one for an empty batch. Both cases are logged under the reader's name.
    if (!ws2cpp_set_inputParams_unbindVirtualVolume(env, request, handles, context, frame.fault) ||
        !refuse_empty_batch(handles.size(), frame.fault)) {
        ws2cpp_free_vvolHandleList(handles);
        return frame.fail("ws2cpp_set_inputParams_unbindVirtualVolume"), nullptr;
    }
    if (!frame.read_cookies()) {
        ws2cpp_free_vvolHandleList(handles);
        return nullptr;
    }
    std::vector<Vasa_BatchReturnStatus> statuses;
    const bool ok = vasa_unbindVirtualVolume(frame.cookies, handles, context, statuses, frame.fault);
    // Freed before ok is looked at, so one call serves success and failure; the operation is the
    // last user of the handles.
    ws2cpp_free_vvolHandleList(handles);
    if (!ok) {
        // Only the failure path frees the statuses here; on success they are handed to
        // frame.reply_statuses.
        ws2cpp_free_batchReturnStatusList(statuses);
        return frame.fail("vasa_unbindVirtualVolume"), nullptr;
    }
    frame.reply_statuses("ws2cpp_create_adbUnbindVVResponseNode", ws2cpp_create_adbUnbindVVResponseNode, statuses);
    return nullptr;
}

adb_unbindVirtualVolumeFromAllHostResponse_t *ws2vasa_unbindVirtualVolumeFromAllHost(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_unbindVirtualVolumeFromAllHost_t *request,
    axis2_skel_vasaService_unbindVirtualVolumeFromAllHost_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_unbindVirtualVolumeFromAllHost_fault> frame(
        env, msg_ctx, "ws2vasa_unbindVirtualVolumeFromAllHost", ws2cpp_create_adbFault_unbindVvolFromAllHost, slot);
    std::vector<std::string> vvolIds;
    // The return value can be ignored because this reader has no failing path; the check on the
    // next line is what rejects a request.
    ws2cpp_set_inputParams_unbindVvolFromAllHost(env, request, vvolIds, frame.fault);
    if (!refuse_empty_batch(vvolIds.size(), frame.fault))
        return frame.fail("ws2cpp_set_inputParams_unbindVvolFromAllHost"), nullptr;
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_BatchReturnStatus> statuses;
    if (!vasa_unbindVirtualVolumeFromAllHost(frame.cookies, vvolIds, statuses, frame.fault)) {
        ws2cpp_free_batchReturnStatusList(statuses);
        return frame.fail("vasa_unbindVirtualVolumeFromAllHost"), nullptr;
    }
    frame.reply_statuses("ws2cpp_create_adbUnbindVVFromAllHostResponseNode",
                         ws2cpp_create_adbUnbindVVFromAllHostResponseNode, statuses);
    return nullptr;
}

// Unlike the other handlers this one reports through its return value: AXIS2_FAILURE on an error,
// otherwise the status of reply_empty. There is no batch, hence no list to check and no per-item
// status to free.
axis2_status_t ws2vasa_unbindAllVirtualVolumesFromHost(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_unbindAllVirtualVolumesFromHost_t *request,
    axis2_skel_vasaService_unbindAllVirtualVolumesFromHost_fault *slot) {
    const char kHandler[] = "ws2vasa_unbindAllVirtualVolumesFromHost";
    Ws2vasaFrame<axis2_skel_vasaService_unbindAllVirtualVolumesFromHost_fault> frame(
        env, msg_ctx, kHandler, ws2cpp_create_adbFault_unbindAllVvolsFromHost, slot);
    // Absent: the empty text, which names the calling ESX host.
    const std::string hostUuid =
        adb_text(adb_unbindAllVirtualVolumesFromHost_get_hostUuid(request, env), kHandler, "hostUuid");
    if (!frame.read_cookies()) return AXIS2_FAILURE;
    if (!vasa_unbindAllVirtualVolumesFromHost(frame.cookies, hostUuid, frame.fault))
        return frame.fail("vasa_unbindAllVirtualVolumesFromHost"), AXIS2_FAILURE;
    return frame.reply_empty();
}
