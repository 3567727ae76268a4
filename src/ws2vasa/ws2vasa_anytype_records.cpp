// Task records and batch results written by hand: the records hold typed values, which the
// generated binding cannot express.
#include "adb_types.h"
#include "log.h"
#include "ws2vasa_anytype.h"
#include "ws2vasa_anytype_internal.h"
#include "ws2vasa_common.h"

using namespace ws2vasa;

namespace ws2vasa {

// `detail` is appended as it stands and has to bring its own separator, as in ", return list is
// empty". The function only logs and sets the fault; the caller still has to return false itself.
void nil_fault(Vasa_VASAFault &fault, const char *writer, const std::string &detail) {
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Nil value found in non-nillable property%s", writer,
              detail.c_str());
    ws2cpp_set_conversion_fault(fault, "Nil value found in non-nillable property" + detail);
}

void write_bool(const Out &out, const char *prefix, const char *name, bool value) {
    out.text(prefix, name, value ? "true" : "false");
}

bool write_time(const Out &out, const char *prefix, const char *name, time_t seconds, const char *writer) {
    axutil_date_time_t *date_time = nullptr;
    // On failure nothing has been written for this child yet. The log line names the field, since
    // one record may hold several times.
    if (!ws2cpp_create_adbDateTime(out.env, seconds, &date_time, out.fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: ws2cpp_create_adbDateTime failed for %s", writer, name);
        return false;
    }
    axis2_char_t *text = axutil_date_time_serialize_date_time(date_time, out.env);
    // The serialized text is a buffer of its own, so the date-time object can go at once. Freeing
    // it before checked() matters: checked() throws on a null text, and the object would otherwise
    // be lost.
    axutil_date_time_free(date_time, out.env);
    checked(text);
    std::string copy = text;
    // The buffer came from the environment's allocator and has to go back to the same one. The
    // std::string copy is what gets written afterwards.
    AXIS2_FREE(out.env->allocator, text);
    out.text(prefix, name, copy);
    return true;
}

// The value is not tested for content here. Writers for which the child is optional ask
// ws2cpp_anyType_has_value first, because once this function runs the start tag is written.
bool write_any_element(const Out &out, const char *prefix, const char *name, const Vasa_AnyType *value,
                       const char *writer) {
    return write_nested(
        out, prefix, name,
        [&] {
            // At this point the start tag is still open, without its ">". The typed-value writer
            // adds the type attribute and closes the tag before it writes the content, and
            // write_nested adds the end tag.
            return ws2cpp_serialize_anyType(out.env, value, out.node, out.element, out.namespaces, out.next_ns_index,
                                            out.fault);
        },
        writer, "ws2cpp_serialize_anyType");
}

void write_text(const Out &out, const char *prefix, const char *name, const std::string &value, const char *writer,
                const char *empty_note) {
    // The note and the name are joined without a space, so `empty_note` must end with one if it is
    // wanted in the log.
    if (value.empty()) log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: %s%s", writer, empty_note, name);
    out.text(prefix, name, value);
}

}  // namespace ws2vasa

namespace {

// Whether a task's result has anything to write. Kinds no operation produces do, so that their
// writer reports them.
bool task_result_has_value(Tasks_ResultDataTypeEnum dataType, const void *result) {
    // Either sign of "no result" is enough: a null pointer with some data type, or TYPE_NONE with
    // a pointer.
    if (!result || dataType == TYPE_NONE) return false;
    // The array writer treats an empty list as a fault. Answering false here makes the task record
    // leave out its "result" child instead of failing as a whole.
    if (dataType == TYPE_BATCH_RETURN_STATUS_ARRAY)
        return !static_cast<const Vasa_BatchReturnStatusArray *>(result)->brsArray.empty();
    return true;
}

bool batch_response(const axutil_env_t *env, const char *writer, const char *response_name,
                    const std::vector<Vasa_BatchReturnStatus> &list, axiom_node_t **node, Vasa_VASAFault &vFault) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Enter", writer);
    // The list is tested before the response node is requested, so an empty one costs no cleanup.
    // The fault text reads "Nil value found in non-nillable property, return list is empty".
    if (list.empty()) {
        nil_fault(vFault, writer, ", return list is empty");
        return false;
    }
    // The number of records is passed as list.size(), and the callback picks list[i] by the index
    // it receives. The callback reports into the fault it is handed, not into vFault, so it works
    // with whichever fault the response builder chooses to pass.
    return ws2cpp_create_response_node(
        env, writer, response_name, list.size(), "ws2cpp_serialize_batchReturnStatus",
        [env, &list](size_t i, axiom_node_t *parent_node, axiom_element_t *parent_element, axutil_hash_t *namespaces,
                int *next_ns_index, Vasa_VASAFault &fault) {
            return ws2cpp_serialize_batchReturnStatus(env, list[i], parent_node, parent_element, namespaces,
                                                      next_ns_index, fault);
        },
        node, vFault);
}

// The single-task responses go through here and differ in two strings. `writer` appears in the log
// only, while `response_name` becomes part of the message, so changing it changes what the client
// receives.
bool named_task_response(const axutil_env_t *env, const char *writer, const char *response_name,
                         const Vasa_TaskInfo &taskInfo, axiom_node_t **node, Vasa_VASAFault &vFault) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Enter", writer);
    if (!ws2cpp_create_responseNode_with_taskInfo(env, response_name, taskInfo, node, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: ws2cpp_create_responseNode_with_taskInfo failed", writer);
        return false;
    }
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Exit", writer);
    return true;
}

}  // namespace

// ---- task records ----

bool ws2cpp_create_responseNode_with_taskInfo(const axutil_env_t *env, const char *responseStr,
                                              const Vasa_TaskInfo &taskInfo, axiom_node_t **adbResNode,
                                              Vasa_VASAFault &vFault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_responseNode_with_taskInfo: resp_str: %s", responseStr);
    // A task response holds exactly one record: the count is 1, and the callback ignores its
    // index. The string "ws2cpp_serialize_taskInfo" is a label and has to be changed by hand
    // together with the function called in the callback.
    return ws2cpp_create_response_node(
        env, "ws2cpp_create_responseNode_with_taskInfo", responseStr, 1, "ws2cpp_serialize_taskInfo",
        [env, &taskInfo](size_t, axiom_node_t *parent_node, axiom_element_t *parent_element, axutil_hash_t *namespaces,
                    int *next_ns_index, Vasa_VASAFault &fault) {
            return ws2cpp_serialize_taskInfo(env, taskInfo, parent_node, parent_element, namespaces, next_ns_index,
                                             fault);
        },
        adbResNode, vFault);
}

// This and the following single-task builders add nothing but their names. The two strings sit
// next to each other and have the same type, so the compiler will not notice if they are swapped:
// the log name comes first, the response name second.
bool ws2cpp_create_adbCreateVVResNode(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo, axiom_node_t **node,
                                      Vasa_VASAFault &vFault) {
    return named_task_response(env, "ws2cpp_create_adbCreateVVResNode", "createVirtualVolumeResponse", taskInfo,
                               node, vFault);
}

bool ws2cpp_create_adbCloneVVResNode(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo, axiom_node_t **node,
                                     Vasa_VASAFault &vFault) {
    return named_task_response(env, "ws2cpp_create_adbCloneVVResNode", "cloneVirtualVolumeResponse", taskInfo, node,
                               vFault);
}

bool ws2cpp_create_adbFastCloneVVResNode(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo,
                                         axiom_node_t **node, Vasa_VASAFault &vFault) {
    return named_task_response(env, "ws2cpp_create_adbFastCloneVVResNode", "fastCloneVirtualVolumeResponse",
                               taskInfo, node, vFault);
}

// The response name is "prepareToSnapshot...", which differs from the wording of the function's
// name, so one cannot be derived from the other.
bool ws2cpp_create_adbPrepareSnapshotVVResNode(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo,
                                               axiom_node_t **node, Vasa_VASAFault &vFault) {
    return named_task_response(env, "ws2cpp_create_adbPrepareSnapshotVVResNode",
                               "prepareToSnapshotVirtualVolumeResponse", taskInfo, node, vFault);
}

bool ws2cpp_create_adbGetTaskUpdateResNode(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo,
                                           axiom_node_t **node, Vasa_VASAFault &vFault) {
    return named_task_response(env, "ws2cpp_create_adbGetTaskUpdateResNode", "getTaskUpdateResponse", taskInfo, node,
                               vFault);
}

bool ws2cpp_create_adbPrepareForBindingChangeResNode(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo,
                                                     axiom_node_t **node, Vasa_VASAFault &vFault) {
    return named_task_response(env, "ws2cpp_create_adbPrepareForBindingChangeResNode",
                               "prepareForBindingChangeResponse", taskInfo, node, vFault);
}

// Several tasks can be returned, one record per entry of the list. Unlike batch_response, this
// function does not refuse an empty list: having no current task is no error here, and the count
// is passed on as 0.
bool ws2cpp_create_adbGetCurrentTaskResNode(const axutil_env_t *env, const std::vector<Vasa_TaskInfo> &taskInfoList,
                                            axiom_node_t **adbResNode, Vasa_VASAFault &vFault) {
    return ws2cpp_create_response_node(
        env, "ws2cpp_create_adbGetCurrentTaskResNode", "getCurrentTaskResponse", taskInfoList.size(),
        "ws2cpp_serialize_taskInfo",
        [env, &taskInfoList](size_t i, axiom_node_t *parent_node, axiom_element_t *parent_element,
                        axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &fault) {
            return ws2cpp_serialize_taskInfo(env, taskInfoList[i], parent_node, parent_element, namespaces,
                                             next_ns_index, fault);
        },
        adbResNode, vFault);
}

// When this is called, the enclosing start tag has been written up to but not including its ">".
// The record adds its type attribute, the ">" and its children, and leaves the end tag to the
// caller. The children go straight into the stream, so the order of the calls is the order of the
// elements in the message; here it is alphabetical by name.
bool ws2cpp_serialize_taskInfo(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo, axiom_node_t *parent_node,
                               axiom_element_t *parent_element, axutil_hash_t *namespaces, int *next_ns_index,
                               Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_taskInfo";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_taskInfo: Enter");
    // `stream` is not in the list and stays null until record() or open() has found it, so nothing
    // may be written through `out` before one of them has succeeded.
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_VVOL_DATA, "TaskInfo")) return false;
    const char *v = out.prefix_of(ADB_NS_VVOL_DATA);

    // An empty array id leaves the element out, whereas "name" and "taskId" below are written even
    // when they are empty.
    if (!taskInfo.arrayId.empty()) out.text(v, "arrayId", taskInfo.arrayId);
    write_bool(out, v, "cancelable", taskInfo.cancelable);
    write_bool(out, v, "cancelled", taskInfo.cancelled);
    // The error is optional and is tested before the call, because write_any_element would already
    // have written the start tag.
    if (ws2cpp_anyType_has_value(taskInfo.error) &&
        !write_any_element(out, v, "error", taskInfo.error, writer))
        return false;
    if (!write_time(out, v, "estimatedTimeToComplete", taskInfo.estimatedTimeToComplete, writer))
        return false;
    out.text(v, "name", taskInfo.name);
    // A task whose progress the array did not report has made none that anyone knows of.
    out.text(v, "progress", std::to_string(taskInfo.progress == -1 ? 0 : taskInfo.progress));
    write_bool(out, v, "progressUpdateAvailable", taskInfo.progressUpdateAvailable);
    // `dataType` says what the untyped `result` pointer points to, so both are tested together and
    // passed on together. An unsupported kind passes this test on purpose and then fails in
    // ws2cpp_serialize_taskResult, which makes the whole record fail.
    if (task_result_has_value(taskInfo.dataType, taskInfo.result) &&
        !write_nested(
            out, v, "result",
            [&] {
                // The result writer takes a data type besides the pointer and so does not fit
                // write_record. The callback gets the same node, element and namespace counter as
                // the rest of the record, which keeps prefixes consistent across nesting.
                return ws2cpp_serialize_taskResult(env, taskInfo.dataType, taskInfo.result, parent_node,
                                                   parent_element, namespaces, next_ns_index, vFault);
            },
            writer, "ws2cpp_serialize_taskResult"))
        return false;
    if (!write_time(out, v, "startTime", taskInfo.startTime, writer)) return false;
    out.text(v, "taskId", taskInfo.taskId);
    // The array did not say how its task stands: still running as far as the client can tell,
    // so that it asks again instead of losing the task.
    std::string state;
    if (!ws2cpp_get_taskStateEnumStr(taskInfo.taskState == TASK_UNKNOWN ? TASK_RUNNING : taskInfo.taskState, state,
                                     vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_serialize_taskInfo: ws2cpp_get_taskStateEnumStr failed");
        return false;
    }
    // The state goes out as text only after the conversion has succeeded; a state without a text
    // fails the record above, before an element for it is begun.
    out.text(v, "taskState", state);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_taskInfo: Exit");
    return true;
}

// `result` carries no type of its own: each case casts it to what `dataType` promises, and a wrong
// pairing cannot be detected here. As with the records, the start tag of "result" is still open on
// entry, and each successful case has to close it.
bool ws2cpp_serialize_taskResult(const axutil_env_t *env, Tasks_ResultDataTypeEnum dataType, const void *result,
                                 axiom_node_t *parent_node, axiom_element_t *parent_element,
                                 axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_taskResult: Enter");
    axutil_stream_t *stream = nullptr;
    // The stream is fetched directly instead of through Out::record, because the type attribute
    // differs from case to case and is left to the writer chosen below.
    if (!ws2cpp_get_stream(env, parent_node, "ws2cpp_serialize_taskResult", &stream, vFault)) return false;
    // This has to come before the writers below put kTypePrefix into a type attribute, or the
    // prefix would be used without a declaration.
    declare_type_prefix(env, parent_element);
    // The string writer gets ready-made prefixes and not the namespace table, so the schema prefix
    // is settled here, ahead of the switch.
    const char *xs = fixed_prefix(env, parent_element, namespaces, kNsXs, "xs");
    bool ok = false;
    // A null pointer is handled as TYPE_NONE whatever `dataType` says, so the casts in the other
    // cases do not dereference null.
    switch (result ? dataType : TYPE_NONE) {
    case TYPE_NONE:
        // Only the ">" is written, which leaves an empty element without a type attribute.
        // ws2cpp_serialize_taskInfo does not come this way, since it leaves out a "result" that
        // has no value.
        ws2cpp_write(env, stream, ">");
        ok = true;
        break;
    case TYPE_STRING:
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_taskResult: String type");
        // This case needs no namespace table or counter, because both prefixes it uses are already
        // known.
        ok = ws2cpp_serialize_anytype_string(env, *static_cast<const std::string *>(result), parent_node, kTypePrefix,
                                             xs, vFault);
        if (!ok)
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "ws2cpp_serialize_taskResult: ws2cpp_serialize_anytype_string failed");
        break;
    case TYPE_PREPARE_SNAPSHOT_RESULT:
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_taskResult: PrepareSnapshotResult type");
        // This writer declares the type prefix itself as well, so that it does not depend on being
        // called from here; a second declaration on the same element is avoided by
        // declare_type_prefix.
        ok = ws2cpp_serialize_prepareSsResult(env, *static_cast<const Vasa_PrepareSnapshotResult *>(result),
                                              parent_node, parent_element, namespaces, next_ns_index, vFault);
        if (!ok)
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "ws2cpp_serialize_taskResult: ws2cpp_serialize_prepareSsResult failed");
        break;
    case TYPE_BATCH_RETURN_STATUS_ARRAY:
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_taskResult: BatchReturnStatusArray type");
        // The writer refuses an empty array. Through ws2cpp_serialize_taskInfo such an array does
        // not arrive, but a direct caller would get the fault.
        ok = ws2cpp_serialize_batchReturnStatusArray(env, *static_cast<const Vasa_BatchReturnStatusArray *>(result),
                                                     parent_node, parent_element, namespaces, next_ns_index, vFault);
        if (!ok)
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "ws2cpp_serialize_taskResult: ws2cpp_serialize_batchReturnStatusArray failed");
        break;
    // Any other data type ends up here, and `ok` keeps its initial false. A new kind of result
    // needs a case above; until then a task that carries one is reported as a fault rather than
    // sent without its result.
    default:
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "\nws2cpp_serialize_taskResult: Invalid TaskInfo result dataType: %d",
                  static_cast<int>(dataType));
        ws2cpp_set_conversion_fault(vFault, "Invalid TaskInfo result dataType");
        break;
    }
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_taskResult: Exit");
    return ok;
}

// ---- batch results ----

bool ws2cpp_create_adbUnbindVVResponseNode(const axutil_env_t *env, const std::vector<Vasa_BatchReturnStatus> &list,
                                           axiom_node_t **node, Vasa_VASAFault &vFault) {
    // The five builders of this section share batch_response, so for each of them an empty list is
    // a fault and not an empty response. As with the task builders, the first string is for the
    // log and the second is the response's name.
    return batch_response(env, "ws2cpp_create_adbUnbindVVResponseNode", "unbindVirtualVolumeResponse", list, node,
                          vFault);
}

bool ws2cpp_create_adbUnbindVVFromAllHostResponseNode(const axutil_env_t *env,
                                                      const std::vector<Vasa_BatchReturnStatus> &list,
                                                      axiom_node_t **node, Vasa_VASAFault &vFault) {
    return batch_response(env, "ws2cpp_create_adbUnbindVVFromAllHostResponseNode",
                          "unbindVirtualVolumeFromAllHostResponse", list, node, vFault);
}

bool ws2cpp_create_adbBindingChangeCompleteResponseNode(const axutil_env_t *env,
                                                        const std::vector<Vasa_BatchReturnStatus> &list,
                                                        axiom_node_t **node, Vasa_VASAFault &vFault) {
    return batch_response(env, "ws2cpp_create_adbBindingChangeCompleteResponseNode", "bindingChangeCompleteResponse",
                          list, node, vFault);
}

bool ws2cpp_create_adbCancelBindingChangeResponseNode(const axutil_env_t *env,
                                                      const std::vector<Vasa_BatchReturnStatus> &list,
                                                      axiom_node_t **node, Vasa_VASAFault &vFault) {
    return batch_response(env, "ws2cpp_create_adbCancelBindingChangeResponseNode", "cancelBindingChangeResponse",
                          list, node, vFault);
}

// A snapshot is answered in the same batch form as the unbind calls: one return status per entry
// of the list, in list order.
bool ws2cpp_create_adbSnapshotVVResponseNode(const axutil_env_t *env, const std::vector<Vasa_BatchReturnStatus> &list,
                                             axiom_node_t **node, Vasa_VASAFault &vFault) {
    return batch_response(env, "ws2cpp_create_adbSnapshotVVResponseNode", "snapshotVirtualVolumeResponse", list,
                          node, vFault);
}

// One entry of a batch: the id of the object, preceded by an error result if there was an error.
// The client can tell a failed entry from a successful one by the presence of "errorResult".
bool ws2cpp_serialize_batchReturnStatus(const axutil_env_t *env, const Vasa_BatchReturnStatus &brs,
                                        axiom_node_t *parent_node, axiom_element_t *parent_element,
                                        axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_batchReturnStatus";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_batchReturnStatus: Enter");
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_VVOL_DATA, "BatchReturnStatus")) return false;
    const char *v = out.prefix_of(ADB_NS_VVOL_DATA);
    // An empty error list stands for success. The test is made here because
    // ws2cpp_serialize_batchErrorResult would write a record without any errors in it.
    if (!brs.errorRes.error.empty() && !write_record(out, v, "errorResult", ws2cpp_serialize_batchErrorResult,
                                                     brs.errorRes, writer, "ws2cpp_serialize_batchErrorResult"))
        return false;
    // The id is written in both cases and even when empty, so that the entry keeps its place in
    // the answer.
    out.text(v, "uniqueId", brs.uniqueId);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_batchReturnStatus: Exit");
    return true;
}

// One entry can carry several errors. Each becomes its own "error" child in the order of the
// vector, so two errors give two sibling elements and not a nested list.
bool ws2cpp_serialize_batchErrorResult(const axutil_env_t *env, const Vasa_BatchErrorResult &bErrRes,
                                       axiom_node_t *parent_node, axiom_element_t *parent_element,
                                       axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_batchErrorResult";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_batchErrorResult: Enter");
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_VVOL_DATA, "BatchErrorResult")) return false;
    const char *v = out.prefix_of(ADB_NS_VVOL_DATA);
    // The first error that cannot be written ends the record with false, and the failure passes up
    // through the batch entry to the response. Errors are not skipped individually.
    for (const Vasa_AnyType &error : bErrRes.error)
        if (!write_any_element(out, v, "error", &error, writer)) return false;
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_batchErrorResult: Exit");
    return true;
}

bool ws2cpp_serialize_batchReturnStatusArray(const axutil_env_t *env, const Vasa_BatchReturnStatusArray &bRetStatArr,
                                             axiom_node_t *parent_node, axiom_element_t *parent_element,
                                             axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_batchReturnStatusArray";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_batchReturnStatusArray: Enter");
    // The test stands before anything is written. It does not use nil_fault, which would put the
    // same words into the log and the fault; here the two texts differ slightly.
    if (bRetStatArr.brsArray.empty()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_serialize_batchReturnStatusArray: Nil value found in non-nillable property, "
                  "batchReturnStatusArray list is empty ");
        ws2cpp_set_conversion_fault(vFault,
                                    "Nil value found in non-nillable property, batchReturnStatusArray is empty ");
        return false;
    }
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_VVOL_DATA, "BatchReturnStatusArray")) return false;
    const char *v = out.prefix_of(ADB_NS_VVOL_DATA);
    // The array has no wrapper around its entries: three entries give three
    // "batchReturnStatusArray" siblings. Each is opened and ended by write_record and filled by
    // the same writer that the batch responses use.
    for (const Vasa_BatchReturnStatus &brs : bRetStatArr.brsArray)
        if (!write_record(out, v, "batchReturnStatusArray", ws2cpp_serialize_batchReturnStatus, brs, writer,
                          "ws2cpp_serialize_batchReturnStatus"))
            return false;
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_batchReturnStatusArray: Exit");
    return true;
}

// This record differs from the others in how its type attribute is written, and it depends on two
// nested records that have required fields of their own. If the parent volume has no metadata, or
// one of its space figures is missing, the entire result fails.
bool ws2cpp_serialize_prepareSsResult(const axutil_env_t *env, const Vasa_PrepareSnapshotResult &psResult,
                                      axiom_node_t *parent_node, axiom_element_t *parent_element,
                                      axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_prepareSsResult";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_prepareSsResult: Enter");
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    // open() is used in place of record(), because record() would write the type attribute itself
    // and the attribute's prefix has to be kTypePrefix here.
    if (!out.open(writer)) return false;
    // It stands in an anyType slot, typed like the other typed values of the response.
    declare_type_prefix(env, parent_element);
    // The prefix is needed before the type is written, since the type name is qualified with it
    // and not just the children.
    const char *v = out.prefix_of(ADB_NS_VVOL_DATA);
    // With "s0" as type prefix and, say, "n1" as `v`, this writes `
    // s0:type="n1:PrepareSnapshotResult">`. That also closes the start tag, so children may follow
    // only after this call.
    write_type(env, out.stream, kTypePrefix, v, "PrepareSnapshotResult");
    if (!write_record(out, v, "parentInfo", ws2cpp_serialize_vvolInfo, psResult.parentInfo, writer,
                      "ws2cpp_serialize_vvolInfo"))
        return false;
    if (!write_record(out, v, "parentStats", ws2cpp_serialize_spaceStats, psResult.parentStats, writer,
                      "ws2cpp_serialize_spaceStats"))
        return false;
    out.text(v, "snapshotId", psResult.snapshotId);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_prepareSsResult: Exit");
    return true;
}

// Metadata is required, while the unique identifier is optional. Both the bind results and the
// result of preparing a snapshot use this writer, so a change here shows in both.
bool ws2cpp_serialize_vvolInfo(const axutil_env_t *env, const Vasa_VirtualVolumeInfo &vvolInfo,
                               axiom_node_t *parent_node, axiom_element_t *parent_element, axutil_hash_t *namespaces,
                               int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_vvolInfo";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_vvolInfo: Enter");
    // Refusing before the record is opened means that no part of it has reached the stream. A
    // volume with at least one name-value pair passes.
    if (vvolInfo.metadata.empty()) {
        nil_fault(vFault, writer);
        return false;
    }
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_VVOL_DATA, "VirtualVolumeInfo")) return false;
    // The record mixes two namespaces: "uniqueIdentifier" is written with the prefix of
    // ADB_NS_DATA, the remaining children with that of ADB_NS_VVOL_DATA. Using `v` for the
    // identifier would put it into the wrong namespace.
    const char *d = out.prefix_of(ADB_NS_DATA);
    if (!vvolInfo.uniqueId.empty()) out.text(d, "uniqueIdentifier", vvolInfo.uniqueId);
    const char *v = out.prefix_of(ADB_NS_VVOL_DATA);
    // Each pair becomes one "metadata" element, in the container's own order of iteration. The
    // pair writer takes name and value as two arguments, so write_nested with a callback is used
    // where other records use write_record.
    for (const auto &pair : vvolInfo.metadata)
        if (!write_nested(
                out, v, "metadata",
                [&] {
                    return ws2cpp_serialize_nameValuePair(env, pair.first, pair.second, parent_node, parent_element,
                                                          namespaces, next_ns_index, vFault);
                },
                writer, "ws2cpp_serialize_nameValuePair"))
            return false;
    out.text(v, "vvolId", vvolInfo.vvolId);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_vvolInfo: Exit");
    return true;
}

// The three sizes are required, and -1 marks one that is not known. A size of 0 is a real value
// and is written as "0".
bool ws2cpp_serialize_spaceStats(const axutil_env_t *env, const Vasa_SpaceStats &spaceStats, axiom_node_t *parent_node,
                                 axiom_element_t *parent_element, axutil_hash_t *namespaces, int *next_ns_index,
                                 Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_spaceStats";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_spaceStats: Enter");
    // One missing figure is enough to refuse the record: committed 100, logical 200 and unshared
    // -1 gives the fault. `unsharedValid` does not soften this, because it is only passed on to
    // the client.
    if (spaceStats.committed == -1 || spaceStats.logical == -1 || spaceStats.unshared == -1) {
        nil_fault(vFault, writer);
        return false;
    }
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_VVOL_DATA, "SpaceStats")) return false;
    const char *v = out.prefix_of(ADB_NS_VVOL_DATA);
    // The figures go out as plain decimal digits without a unit. As elsewhere, the sequence of
    // these calls fixes the sequence of the elements.
    out.text(v, "committed", std::to_string(spaceStats.committed));
    out.text(v, "logical", std::to_string(spaceStats.logical));
    out.text(v, "objectId", spaceStats.objectId);
    out.text(v, "unshared", std::to_string(spaceStats.unshared));
    write_bool(out, v, "unsharedValid", spaceStats.unsharedValid);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_spaceStats: Exit");
    return true;
}

// ---- bind results ----

bool ws2cpp_create_adbBindVVolResponseNode(const axutil_env_t *env,
                                           const std::vector<Vasa_BatchVVolHandleResult> &resultLst,
                                           axiom_node_t **adbResNode, Vasa_VASAFault &vFault) {
    // The empty-list fault is written out by hand because its wording, "Nil value is found", is
    // not that of nil_fault; using the helper would change the text in the fault.
    const char *writer = "ws2cpp_create_adbBindVVolResponseNode";
    if (resultLst.empty()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "%s: Nil value is found in non-nillable property, return list is empty", writer);
        ws2cpp_set_conversion_fault(vFault, "Nil value is found in non-nillable property, return list is empty");
        return false;
    }
    // One record is written per bind result, in the order of the list, so the client can match
    // answers by position as well as by "vvolId".
    return ws2cpp_create_response_node(
        env, writer, "bindVirtualVolumeResponse", resultLst.size(), "ws2cpp_serialize_batchVvolHandleResult",
        [env, &resultLst](size_t i, axiom_node_t *parent_node, axiom_element_t *parent_element,
                          axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &fault) {
            return ws2cpp_serialize_batchVvolHandleResult(env, resultLst[i], parent_node, parent_element, namespaces,
                                                          next_ns_index, fault);
        },
        adbResNode, vFault);
}

// One record serves both outcomes of a bind. The fault, the handle, the volume information and the
// logical size are each left out when absent, independently of one another; this writer does not
// enforce that a fault and a handle exclude each other. Only "vvolId" is written in every case.
bool ws2cpp_serialize_batchVvolHandleResult(const axutil_env_t *env, const Vasa_BatchVVolHandleResult &br,
                                            axiom_node_t *parent_node, axiom_element_t *parent_element,
                                            axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_batchVvolHandleResult";
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_VVOL_DATA, "BatchVirtualVolumeHandleResult")) return false;
    const char *v = out.prefix_of(ADB_NS_VVOL_DATA);
    // The fault is a typed value and so goes through write_any_element. A failure to write it
    // fails the whole response, not just this entry.
    if (ws2cpp_anyType_has_value(br.fault) && !write_any_element(out, v, "fault", br.fault, writer)) return false;
    // The handle is optional here but required by its writer, so the null test has to stay on this
    // side. That writer takes a pointer and not a reference, which is why the call is wrapped in a
    // callback instead of going through write_record.
    if (br.vvolHandle &&
        !write_nested(
            out, v, "vvolHandle",
            [&] {
                return ws2cpp_serialize_vvolHandle(env, br.vvolHandle, parent_node, parent_element, namespaces,
                                                   next_ns_index, vFault);
            },
            writer, "ws2cpp_serialize_vvolHandle"))
        return false;
    if (br.vvolId.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_batchVvolHandleResult: Got empty string for vvolId");
    out.text(v, "vvolId", br.vvolId);
    // write_record needs a reference, so the pointer is dereferenced only after the test for null.
    // Once present, the information still has to contain metadata, or this entry fails.
    if (br.vvolInfo && !write_record(out, v, "vvolInfo", ws2cpp_serialize_vvolInfo, *br.vvolInfo, writer,
                                     "ws2cpp_serialize_vvolInfo"))
        return false;
    // -1 means that the size is not known and leaves the element out. A size of 0 is written. This
    // differs from ws2cpp_serialize_spaceStats, where -1 is a fault.
    if (br.vvolLogicalSize != -1) out.text(v, "vvolLogicalSize", std::to_string(br.vvolLogicalSize));
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_batchVvolHandleResult: Exit");
    return true;
}

bool ws2cpp_serialize_vvolHandle(const axutil_env_t *env, const Vasa_VirtualVolumeHandle *vvolHandle,
                                 axiom_node_t *parent_node, axiom_element_t *parent_element, axutil_hash_t *namespaces,
                                 int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_vvolHandle";
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_vvolHandle: Enter\n\n");
    // The endpoint id is required. Testing it here also protects
    // ws2cpp_serialize_protocolEndpointInbandId, which dereferences its pointer without a test of
    // its own.
    if (!vvolHandle || !vvolHandle->peInBandId) {
        nil_fault(vFault, writer);
        return false;
    }
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_VVOL_DATA, "VirtualVolumeHandle")) return false;
    // As in the volume information, the unique identifier belongs to ADB_NS_DATA and the other
    // children to ADB_NS_VVOL_DATA, so both prefixes are needed.
    const char *d = out.prefix_of(ADB_NS_DATA);
    if (!vvolHandle->uniqueId.empty()) out.text(d, "uniqueIdentifier", vvolHandle->uniqueId);
    const char *v = out.prefix_of(ADB_NS_VVOL_DATA);
    if (!write_nested(
            out, v, "peInBandId",
            [&] {
                // The callback passes the pointer on unchanged; it is known not to be null from
                // the test at the top.
                return ws2cpp_serialize_protocolEndpointInbandId(env, vvolHandle->peInBandId, parent_node,
                                                                 parent_element, namespaces, next_ns_index, vFault);
            },
            writer, "ws2cpp_serialize_protocolEndpointInbandId"))
        return false;
    if (vvolHandle->vvolSecondaryId.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_vvolHandle: Got empty string for vvolSecondaryId");
    // The secondary id is written even when empty, unlike the unique identifier above; the empty
    // case only leaves a line in the log.
    out.text(v, "vvolSecondaryId", vvolHandle->vvolSecondaryId);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_vvolHandle: Exit");
    return true;
}

// The caller must pass a non-null id. Of the children, "protocolEndpointType" is written in every
// case, and the address, LUN and server fields only when they are not empty, so the elements
// present depend on what the endpoint filled in.
bool ws2cpp_serialize_protocolEndpointInbandId(const axutil_env_t *env, const Vasa_ProtocolEndpointInbandId *peInbandId,
                                               axiom_node_t *parent_node, axiom_element_t *parent_element,
                                               axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    const char *writer = "ws2cpp_serialize_protocolEndpointInbandId";
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record(writer, ADB_NS_VVOL_DATA, "ProtocolEndpointInbandId")) return false;
    const char *v = out.prefix_of(ADB_NS_VVOL_DATA);
    const Vasa_ProtocolEndpointInbandId &id = *peInbandId;
    // Address and LUN are tested separately and not chosen by `peType`: an id that has both set is
    // written with both.
    if (!id.ipAddress.empty()) out.text(v, "ipAddress", id.ipAddress);
    if (!id.lunId.empty()) out.text(v, "lunId", id.lunId);
    std::string type;
    ws2cpp_get_peTypeEnumStr(id.peType, type, vFault);
    if (type.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__,
                  "ws2cpp_serialize_protocolEndpointInbandId: Got empty string for protocolEndpointType");
    out.text(v, "protocolEndpointType", type);
    // The table holds pointers to the strings inside `id`, so nothing is copied and the entries
    // are valid only as long as `id` is. Its order is the order of the elements in the message. If
    // only `serverMount` is set, the loop writes that one element and skips the other three.
    const std::pair<const char *, const std::string *> servers[] = {{"serverMajor", &id.serverMajor},
                                                                    {"serverMinor", &id.serverMinor},
                                                                    {"serverMount", &id.serverMount},
                                                                    {"serverScope", &id.serverScope}};
    for (const auto &server : servers)
        if (!server.second->empty()) out.text(v, server.first, *server.second);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_protocolEndpointInbandId: Exit");
    return true;
}
