/*
 * Turns three Axis2 requests (resize, revert and copy diffs) into calls of the matching vasa_*
 * operations and answers each with a task record. A handler builds a Ws2vasaFrame, which carries
 * the cookies and the fault of this one request, copies the request's fields into local variables
 * and reads the HTTP cookies. From there task_answer takes over: it runs the operation through a
 * lambda, converts the resulting Vasa_TaskInfo and lets the frame build the response. The cookies
 * must be in the frame before task_answer is called, because the lambdas pass them to the
 * operation. A failed cookie read, operation or conversion ends in fail_silently and a nullptr
 * return.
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

// ---- resizeVirtualVolume, revertVirtualVolume and copyDiffsToVirtualVolume ----

namespace {

// Puts env first, so that the free function can be handed to reply_object as a callback; the
// binding's own function takes the object first.
void free_task_info(const axutil_env_t *env, adb_TaskInfo_t *taskInfo) { adb_TaskInfo_free(taskInfo, env); }

// What the three task handlers share once the request is read: the operation (`run` fills the
// task record), the record in the binding's form, its heap values released, then the response or
// the fault.
template <class Slot, class Response, class Run>
Response *task_answer(Ws2vasaFrame<Slot> &frame, const char *operation, const char *taskStep, Run run,
                      Response *(*create)(const axutil_env_t *, adb_TaskInfo_t *)) {
    Vasa_TaskInfo taskInfo;
    // Both pointers are cleared before the operation runs, because ws2cpp_free_taskInfo is called
    // even when the operation fails, possibly before it has set them.
    taskInfo.error = nullptr;
    taskInfo.result = nullptr;
    adb_TaskInfo_t *adbTaskInfo = nullptr;
    // `ok` carries the verdict of two steps. The conversion below is tried only when the operation
    // succeeded, and it overwrites `ok`: an operation that returns true followed by a conversion
    // that returns false leaves false, and the log names taskStep instead of the operation.
    bool ok = run(taskInfo);
    if (!ok) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: %s failed", frame.handler, operation);
    } else if (!(ok = ws2cpp_create_adbTaskInfo(frame.env, taskInfo, &adbTaskInfo, frame.fault))) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: %s failed", frame.handler, taskStep);
    }
    // Released before `ok` is looked at, so success and both kinds of failure share this one call.
    // From here on only adbTaskInfo may be used, so whatever the reply needs must have been
    // converted by now.
    ws2cpp_free_taskInfo(taskInfo);
    // The failing step has been logged above, with its own name. The comma expression runs
    // fail_silently first and then yields nullptr as the return value.
    if (!ok) return frame.fail_silently(), nullptr;
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Exit", frame.handler);
    // The create function chosen by the caller also fixes the Response type, so a handler can't
    // pair its response with another request's constructor unnoticed.
    return frame.reply_object(create, adbTaskInfo, free_task_info);
}

}  // namespace

// Copies the request's fields into the caller's variables. An absent text becomes an empty string,
// so later code can't tell absent from empty. The result is true on every path and the fault is
// left alone, which is why the handler doesn't test it.
bool ws2cpp_set_inputParams_resizeVvol(const axutil_env_t *env, adb_resizeVirtualVolume_t *_resizeVirtualVolume,
                                       std::string &vvolId, int64_t &sizeInMB, std::string &containerCookie,
                                       Vasa_VASAFault &) {
    vvolId = traced_text(adb_resizeVirtualVolume_get_vvolId(_resizeVirtualVolume, env),
                         "ws2cpp_set_inputParams_resizeVvol: vvolId from ADB: %s", nullptr);
    containerCookie = traced_text(adb_resizeVirtualVolume_get_containerCookie(_resizeVirtualVolume, env),
                                  "ws2cpp_set_inputParams_resizeVvol: containerCookie from ADB: %s",
                                  "ws2cpp_set_inputParams_resizeVvol: containerCookie from ADB is NULL");
    // A plain number has no absent form here, so it is neither traced nor checked; it goes on in
    // the unit in which the request gives it.
    sizeInMB = adb_resizeVirtualVolume_get_sizeInMB(_resizeVirtualVolume, env);
    return true;
}

// Works like the resize reader, with two ids: the volume to revert and the snapshot to revert it
// to. Both are plain strings, so their order in the parameter list is the only thing that keeps
// them apart.
bool ws2cpp_set_inputParams_revertVvol(const axutil_env_t *env, adb_revertVirtualVolume_t *_revertVirtualVolume,
                                       std::string &vvolId, std::string &snapVvolId, std::string &containerCookie,
                                       Vasa_VASAFault &) {
    vvolId = traced_text(adb_revertVirtualVolume_get_vvolId(_revertVirtualVolume, env),
                         "ws2cpp_set_inputParams_revertVvol: vvolId from ADB: %s", nullptr);
    snapVvolId = traced_text(adb_revertVirtualVolume_get_snapshotVvolId(_revertVirtualVolume, env),
                             "ws2cpp_set_inputParams_revertVvol: snapVvolId from ADB: %s", nullptr);
    containerCookie = traced_text(adb_revertVirtualVolume_get_containerCookie(_revertVirtualVolume, env),
                                  "ws2cpp_set_inputParams_revertVvol: containerCookie from ADB: %s",
                                  "ws2cpp_set_inputParams_revertVvol: containerCookie from ADB is NULL");
    return true;
}

adb_resizeVirtualVolumeResponse_t *ws2vasa_resizeVirtualVolume(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                               adb_resizeVirtualVolume_t *request,
                                                               axis2_skel_vasaService_resizeVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_resizeVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_resizeVirtualVolume", ws2cpp_create_adbFault_resizeVvol, slot);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2vasa_resizeVirtualVolume: Enter");
    // Here the cookies come before the request fields; the two other handlers read the fields
    // first. Either order works, as the two steps don't use each other's results.
    if (!ws2cpp_get_vasa_http_cookies(env, msg_ctx, frame.cookies, frame.fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2vasa_resizeVirtualVolume:               ws2cpp_get_vasa_http_cookies failed");
        return frame.fail_silently(), nullptr;
    }
    std::string vvolId, containerCookie;
    int64_t sizeInMB = 0;
    ws2cpp_set_inputParams_resizeVvol(env, request, vvolId, sizeInMB, containerCookie, frame.fault);
    // The lambda captures the locals by reference. That holds because task_answer calls it before
    // returning and doesn't keep it, so the strings and the frame outlive the call.
    return task_answer(
        frame, "vasa_resizeVirtualVolume", "ws2cpp_create_adbTaskIno",
        [&](Vasa_TaskInfo &taskInfo) {
            return vasa_resizeVirtualVolume(frame.cookies, vvolId, sizeInMB, containerCookie, taskInfo, frame.fault);
        },
        adb_resizeVirtualVolumeResponse_create_with_values);
}

adb_revertVirtualVolumeResponse_t *ws2vasa_revertVirtualVolume(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                               adb_revertVirtualVolume_t *request,
                                                               axis2_skel_vasaService_revertVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_revertVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_revertVirtualVolume", ws2cpp_create_adbFault_revertVvol, slot);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2vasa_revertVirtualVolume: Enter");
    // The strings are declared in the handler, not in the reader, because the lambda below needs
    // them until the operation has returned.
    std::string vvolId, snapVvolId, containerCookie;
    ws2cpp_set_inputParams_revertVvol(env, request, vvolId, snapVvolId, containerCookie, frame.fault);
    if (!ws2cpp_get_vasa_http_cookies(env, msg_ctx, frame.cookies, frame.fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2vasa_revertVirtualVolume: ws2cpp_get_vasa_http_cookies failed");
        return frame.fail_silently(), nullptr;
    }
    // The operation writes its fault into frame.fault, the same object that the conversion in
    // task_answer uses, so the frame has the details of whichever step failed.
    return task_answer(
        frame, "vasa_revertVirtualVolume", "ws2cpp_create_adbTaskIno",
        [&](Vasa_TaskInfo &taskInfo) {
            return vasa_revertVirtualVolume(frame.cookies, vvolId, snapVvolId, taskInfo, frame.fault);
        },
        adb_revertVirtualVolumeResponse_create_with_values);
}

// Reads three ids that are easily swapped: the source, the base that the source is compared with,
// and the destination. The result is true on every path, as with the two readers above.
bool ws2cpp_set_inputParams_copyDiffsVvol(const axutil_env_t *env,
                                          adb_copyDiffsToVirtualVolume_t *_copyDiffsToVirtualVolume,
                                          std::string &srcVvolId, std::string &baseVvolId, std::string &dstVvolId,
                                          std::string &containerCookie, Vasa_VASAFault &) {
    adb_copyDiffsToVirtualVolume_t *r = _copyDiffsToVirtualVolume;
    srcVvolId = traced_text(adb_copyDiffsToVirtualVolume_get_srcVVolId(r, env),
                            "ws2vasa_copyDiffsToVirtualVolume: srcVvolId: %s", nullptr);
    baseVvolId = traced_text(adb_copyDiffsToVirtualVolume_get_srcBaseVVolId(r, env),
                             "ws2vasa_copyDiffsToVirtualVolume: baseVvolId: %s", nullptr);
    dstVvolId = traced_text(adb_copyDiffsToVirtualVolume_get_dstVVolId(r, env),
                            "ws2vasa_copyDiffsToVirtualVolume: dstVvolId: %s", nullptr);
    containerCookie = traced_text(adb_copyDiffsToVirtualVolume_get_containerCookie(r, env),
                                  "ws2vasa_copyDiffsToVirtualVolume: containerCookie: %s",
                                  "ws2vasa_copyDiffsToVirtualVolume: containerCookie is NULL");
    return true;
}

adb_copyDiffsToVirtualVolumeResponse_t *ws2vasa_copyDiffsToVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_copyDiffsToVirtualVolume_t *request,
    axis2_skel_vasaService_copyDiffsToVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_copyDiffsToVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_copyDiffsToVirtualVolume", ws2cpp_create_adbFault_copyDiffsToVvol, slot);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2vasa_copyDiffsToVirtualVolume: Enter");
    std::string srcVvolId, baseVvolId, dstVvolId, containerCookie;
    // The argument order is source, base, destination, and the operation below takes the same
    // order. As all are strings, the compiler would not notice an exchange.
    ws2cpp_set_inputParams_copyDiffsVvol(env, request, srcVvolId, baseVvolId, dstVvolId, containerCookie,
                                         frame.fault);
    if (!ws2cpp_get_vasa_http_cookies(env, msg_ctx, frame.cookies, frame.fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2vasa_copyDiffsToVirtualVolume: ws2cpp_get_vasa_http_cookies failed");
        return frame.fail_silently(), nullptr;
    }
    // Only the operation, the step name for the log and the response constructor differ from the
    // other handlers; the order of conversion, release and reply stays in task_answer.
    return task_answer(
        frame, "vasa_copyDiffsToVirtualVolume", "ws2cpp_create_adbTaskInfo",
        [&](Vasa_TaskInfo &taskInfo) {
            return vasa_copyDiffsToVirtualVolume(frame.cookies, srcVvolId, baseVvolId, dstVvolId, taskInfo,
                                                 frame.fault);
        },
        adb_copyDiffsToVirtualVolumeResponse_create_with_values);
}
