/*
 * Answers three SOAP operations about tasks: the tasks running for an array, the state of one
 * task, and the cancelling of one. Each handler copies the id out of the ADB request, reads the
 * request's cookies into its frame, calls the matching vasa_ function and then turns the outcome
 * into an answer or a fault in the slot. The two queries write their answer into the message
 * context and return null on success as well as on failure, while the cancel reports by status
 * code. Task records belong to the handler, which releases them after the response node has been
 * built from them and before it answers.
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

// ---- task operations ----

void ws2cpp_free_taskInfoLst(std::vector<Vasa_TaskInfo> &taskInfoLst) {
    if (taskInfoLst.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_free_taskInfoLst: Vasa list of TaskInfo is empty");
        return;
    }
    for (Vasa_TaskInfo &info : taskInfoLst) free_Vasa_TaskInfo(&info);
    // Dropping the emptied records makes a second call on the same vector take the early return
    // instead of releasing their contents twice.
    taskInfoLst.clear();
}

adb_getCurrentTaskResponse_t *ws2vasa_getCurrentTask(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                     adb_getCurrentTask_t *request,
                                                     axis2_skel_vasaService_getCurrentTask_fault *slot) {
    const char kHandler[] = "ws2vasa_getCurrentTask";
    Ws2vasaFrame<axis2_skel_vasaService_getCurrentTask_fault> frame(env, msg_ctx, kHandler,
                                                                    ws2cpp_create_adbFault_getCurrentTask, slot);
    // Five "=" here, unlike the frame's own Enter and Exit lines.
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Enter =====", kHandler);
    // Stays empty when the request carries no id, so a null id and an empty one reach
    // vasa_getCurrentTask alike and differ in the log alone.
    std::string arrayId;
    if (const axis2_char_t *id = adb_getCurrentTask_get_arrayId(request, env)) {
        arrayId = id;
        // The level is checked first so that the printable copy of the client's text is not built
        // when nothing would log it.
        if (log_enabled(LOG_FINEST))
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: arrayId from ADB: %s", kHandler,
                      log_client_text(arrayId).c_str());
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: arrayId from ADB is NULL", kHandler);
    }
    // Nothing is owned yet and read_cookies has already logged and dispatched the fault, so a
    // plain return is enough.
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_TaskInfo> taskInfoList;
    axiom_node_t *response_node = nullptr;
    bool ok = vasa_getCurrentTask(frame.cookies, arrayId, taskInfoList, frame.fault);
    if (!ok) {
        // Logs without dispatching, because the list must still be released; the fault waits in
        // the frame until fail_silently below.
        frame.log_failed("vasa_getCurrentTask");
    } else if (!(ok = ws2cpp_create_adbGetCurrentTaskResNode(env, taskInfoList, &response_node, frame.fault))) {
        frame.log_failed("ws2cpp_create_adbGetCurrentTaskResNode");
    }
    // Records appended before a failure are the handler's too.
    ws2cpp_free_taskInfoLst(taskInfoList);
    // The result of reply_body is not needed: if the envelope cannot be made, it logs and
    // dispatches the fault itself.
    if (ok)
        frame.reply_body(response_node);
    else
        frame.fail_silently();
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Exit =====", kHandler);
    return nullptr;
}

adb_getTaskUpdateResponse_t *ws2vasa_getTaskUpdate(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                   adb_getTaskUpdate_t *request,
                                                   axis2_skel_vasaService_getTaskUpdate_fault *slot) {
    const char kHandler[] = "ws2vasa_getTaskUpdate";
    Ws2vasaFrame<axis2_skel_vasaService_getTaskUpdate_fault> frame(env, msg_ctx, kHandler,
                                                                   ws2cpp_create_adbFault_getTaskUpdate, slot);
    frame.enter();
    const axis2_char_t *id = adb_getTaskUpdate_get_taskId(request, env);
    // A null id becomes an empty string, since building a std::string from a null pointer is
    // undefined.
    const std::string taskId = id ? id : "";
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: taskId from ADB: %s", kHandler,
                  log_client_text(taskId).c_str());
    if (!frame.read_cookies()) return nullptr;
    Vasa_TaskInfo taskInfo;
    // Both pointers are set before the call because ws2cpp_free_taskInfo runs even when
    // vasa_getTaskUpdate fails before filling them in.
    taskInfo.error = nullptr;
    taskInfo.result = nullptr;
    axiom_node_t *response_node = nullptr;
    bool ok = vasa_getTaskUpdate(frame.cookies, taskId, taskInfo, frame.fault);
    if (!ok) {
        frame.log_failed("vasa_getTaskUpdate");
    } else if (!(ok = ws2cpp_create_adbGetTaskUpdateResNode(env, taskInfo, &response_node, frame.fault))) {
        frame.log_failed("ws2cpp_create_adbGetTaskUpdateResNode");
    }
    ws2cpp_free_taskInfo(taskInfo);
    if (ok)
        frame.reply_body(response_node);
    else
        frame.fail_silently();
    frame.exit();
    return nullptr;
}

axis2_status_t ws2vasa_cancelTask(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_cancelTask_t *request,
                                  axis2_skel_vasaService_cancelTask_fault *slot) {
    const char kHandler[] = "ws2vasa_cancelTask";
    Ws2vasaFrame<axis2_skel_vasaService_cancelTask_fault> frame(env, msg_ctx, kHandler,
                                                                ws2cpp_create_adbFault_cancelTask, slot);
    const axis2_char_t *id = adb_cancelTask_get_taskId(request, env);
    const std::string taskId = id ? id : "";
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: taskId from ADB: %s", kHandler,
                  log_client_text(taskId).c_str());
    // Calls the reader directly instead of frame.read_cookies, which would log the failure in its
    // own one-line layout.
    if (!ws2cpp_get_vasa_http_cookies(env, msg_ctx, frame.cookies, frame.fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n              ws2cpp_get_vasa_http_cookies failed\n\n",
                  kHandler);
        // The comma operator runs the dispatch, discards its false and returns the status.
        return frame.fail_silently(), AXIS2_FAILURE;
    }
    if (!vasa_cancelTask(frame.cookies, taskId, frame.fault))
        return frame.fail("vasa_cancelTask"), AXIS2_FAILURE;
    // Success here still depends on the envelope: if it cannot be created, the fault goes into the
    // slot and the status is AXIS2_FAILURE.
    return frame.reply_empty();
}
