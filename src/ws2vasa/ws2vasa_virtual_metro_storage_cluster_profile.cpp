/*
 * Answers three requests that each carry a list of vvolId texts: a reader copies the texts out,
 * the cookies are fetched, the matching vasa_ operation runs, and a writer turns its result into
 * the response body. Two of the requests give a list of batch statuses and share
 * batch_hint_answer; prepareForBindingChange gives a task record and goes through the same steps
 * by itself. The handlers return nullptr on success and on failure alike, because the answer, body
 * or fault, goes out through the Ws2vasaFrame. What an operation filled in is released before the
 * frame gets the answer.
 */
#include "ws2vasa_virtual_metro_storage_cluster_profile.h"

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "log.h"
#include "vasa_vmotion_hint/vasa_vmotion_hint.h"
#include "ws2vasa_anytype.h"
#include "ws2vasa_common.h"
#include "ws2vasa_list.h"
#include "ws2vasa_vvol_frame.h"



// ---- request readers ----

namespace {

// Shared by the three readers below. The count format takes the reader's name and a number, the
// entry format the name and a text, so a changed format must keep its conversions in that order.
const ws2vasa_list::TextTraces kVvolIdTraces = {nullptr, "%s: vvolId list size: %d", "%s: vvolId: %s", nullptr};

}  // namespace

// Replaces whatever vvolIds held. An empty list is no error here: the operation gets it and
// decides.
bool ws2cpp_set_vvolIds_bindingChngCmplt(const axutil_env_t *env, adb_bindingChangeComplete_t *request,
                                         std::vector<std::string> &vvolIds, Vasa_VASAFault &) {
    vvolIds = ws2vasa_list::request_texts(env, request, adb_bindingChangeComplete_sizeof_vvolId,
                                          adb_bindingChangeComplete_get_vvolId_at,
                                          "ws2cpp_set_vvolIds_bindingChngCmplt", kVvolIdTraces);
    return true;
}

bool ws2cpp_set_inputParams_cancelBindingChange(const axutil_env_t *env, adb_cancelBindingChange_t *request,
                                                std::vector<std::string> &vvolIds, Vasa_VASAFault &) {
    vvolIds = ws2vasa_list::request_texts(env, request, adb_cancelBindingChange_sizeof_vvolId,
                                          adb_cancelBindingChange_get_vvolId_at,
                                          "ws2cpp_set_inputParams_cancelBindingChange", kVvolIdTraces);
    return true;
}

bool ws2cpp_set_inputParams_prepareForBindingChange(const axutil_env_t *env, adb_prepareForBindingChange_t *request,
                                                    std::vector<std::string> &vvolIds, std::string &destHostId,
                                                    Vasa_VASAFault &) {
    const char kReader[] = "ws2cpp_set_inputParams_prepareForBindingChange";
    vvolIds = ws2vasa_list::request_texts(env, request, adb_prepareForBindingChange_sizeof_vvolId,
                                          adb_prepareForBindingChange_get_vvolId_at, kReader, kVvolIdTraces);
    // Read whether or not the request names a VVol, so that the operation judges the id it sent.
    const axis2_char_t *host = request ? adb_prepareForBindingChange_get_destHostId(request, env) : nullptr;
    // A std::string must not be built from a null pointer, so an absent host id becomes the empty
    // text; the operation cannot tell it from one sent empty.
    destHostId = host ? host : "";
    // The level is tested first so that the printable copy of the id is not made when nobody will
    // see it.
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: destHostId: %s", kReader, log_client_text(destHostId).c_str());
    return true;
}

// ---- handlers ----

namespace {

// The two operations agree in this signature, and their writers in the next one, which is what
// lets one template serve both handlers.
typedef bool (*BatchHint)(const Vasa_HttpCookies &, const std::vector<std::string> &,
                          std::vector<Vasa_BatchReturnStatus> &, Vasa_VASAFault &);
typedef bool (*BatchWriter)(const axutil_env_t *, const std::vector<Vasa_BatchReturnStatus> &, axiom_node_t **,
                            Vasa_VASAFault &);

// bindingChangeComplete and cancelBindingChange: the ids, the cookies, the operation, the body.
template <class Slot>
void batch_hint_answer(Ws2vasaFrame<Slot> &frame, const std::vector<std::string> &vvolIds, BatchHint hint,
                       const char *hintName, BatchWriter writer, const char *writerName) {
    // Nothing has been allocated yet at this point, so this failure can leave at once, without the
    // release further down.
    if (!ws2cpp_get_vasa_http_cookies(frame.env, frame.msg_ctx, frame.cookies, frame.fault)) {
        frame.fail("ws2cpp_get_vasa_http_cookies");
        return;
    }
    std::vector<Vasa_BatchReturnStatus> statuses;
    axiom_node_t *body = nullptr;
    // Doubles as the result flag: null means that both steps succeeded, otherwise it names the
    // step that the frame reports.
    const char *failed = nullptr;
    if (!hint(frame.cookies, vvolIds, statuses, frame.fault))
        failed = hintName;
    else if (!writer(frame.env, statuses, &body, frame.fault))
        failed = writerName;
    // Stands ahead of the branch so that both outcomes pass it, including an operation that failed
    // after adding some statuses. The writer has finished with the list by now.
    ws2cpp_free_batchReturnStatusList(statuses);
    if (failed) {
        frame.fail(failed);
        return;
    }
    frame.reply_body(body);
}

}  // namespace

adb_bindingChangeCompleteResponse_t *ws2vasa_bindingChangeComplete(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                             adb_bindingChangeComplete_t *request,
                                             axis2_skel_vasaService_bindingChangeComplete_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_bindingChangeComplete_fault> frame(
        env, msg_ctx, "ws2vasa_bindingChangeComplete", ws2cpp_create_adbFault_bindingChangeComplete, slot);
    std::vector<std::string> vvolIds;
    // The result can be ignored because this reader returns true on its only path.
    ws2cpp_set_vvolIds_bindingChngCmplt(env, request, vvolIds, frame.fault);
    batch_hint_answer(frame, vvolIds, vasa_bindingChangeComplete, "vasa_bindingChangeComplete",
                      ws2cpp_create_adbBindingChangeCompleteResponseNode,
                      "ws2cpp_create_adbBindingChangeCompleteResponseNode");
    return nullptr;
}

adb_cancelBindingChangeResponse_t *ws2vasa_cancelBindingChange(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                           adb_cancelBindingChange_t *request,
                                           axis2_skel_vasaService_cancelBindingChange_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_cancelBindingChange_fault> frame(
        env, msg_ctx, "ws2vasa_cancelBindingChange", ws2cpp_create_adbFault_cancelBindingChange, slot);
    std::vector<std::string> vvolIds;
    ws2cpp_set_inputParams_cancelBindingChange(env, request, vvolIds, frame.fault);
    batch_hint_answer(frame, vvolIds, vasa_cancelBindingChange, "vasa_cancelBindingChange",
                      ws2cpp_create_adbCancelBindingChangeResponseNode,
                      "ws2cpp_create_adbCancelBindingChangeResponseNode");
    return nullptr;
}

adb_prepareForBindingChangeResponse_t *ws2vasa_prepareForBindingChange(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                               adb_prepareForBindingChange_t *request,
                                               axis2_skel_vasaService_prepareForBindingChange_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_prepareForBindingChange_fault> frame(
        env, msg_ctx, "ws2vasa_prepareForBindingChange", ws2cpp_create_adbFault_prepareForBindingChange, slot);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2vasa_prepareForBindingChange: Enter");
    std::vector<std::string> vvolIds;
    std::string destHostId;
    ws2cpp_set_inputParams_prepareForBindingChange(env, request, vvolIds, destHostId, frame.fault);
    if (!ws2cpp_get_vasa_http_cookies(env, msg_ctx, frame.cookies, frame.fault)) {
        frame.fail("ws2cpp_get_vasa_http_cookies");
        return nullptr;
    }
    // The result here is one task record and not a list of statuses, so batch_hint_answer does not
    // fit and its steps are repeated.
    Vasa_TaskInfo taskInfo;
    // Both pointers start as null so that ws2cpp_free_taskInfo finds defined values even if the
    // operation returns false before setting them.
    taskInfo.error = nullptr;
    taskInfo.result = nullptr;
    axiom_node_t *body = nullptr;
    const char *failed = nullptr;
    if (!vasa_prepareForBindingChange(frame.cookies, vvolIds, destHostId, taskInfo, frame.fault))
        failed = "vasa_prepareForBindingChange";
    else if (!ws2cpp_create_adbPrepareForBindingChangeResNode(env, taskInfo, &body, frame.fault))
        failed = "ws2cpp_create_adbPrepareForBindingChangeResNode";
    // Written before the answer is handed over, and not at all when the cookies fail, so an Enter
    // without an Exit in the trace can be a refused session.
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2vasa_prepareForBindingChange: Exit");
    ws2cpp_free_taskInfo(taskInfo);
    if (failed)
        frame.fail(failed);
    else
        frame.reply_body(body);
    return nullptr;
}
