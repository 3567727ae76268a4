// getTaskUpdate below the session.
#include <vector>

#include "log.h"
#include "qortcl_keyvalue.h"
#include "qortcl_task.h"
#include "vasa_task/vasa_task_container.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_task/vasa_task_map.h"
#include "vasa_task/vasa_task_tags.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

const char kNoTags[] = " : Could not find key-value pair for the task";

// Reads the stored task by client uuid and task id together, so an id kept under another client's
// uuid is answered like one that doesn't exist.
bool provider_task_update(const VasaTaskCaller &caller, const std::string &taskId, Vasa_TaskInfo &taskInfo,
                          Vasa_VASAFault &fault) {
    VasaTaskContainer *store = VasaTaskContainer::getInstance();
    VasaTaskInfo stored;
    if (!store->getVasaTaskInfo(caller.uuid, taskId, stored)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_getTaskUpdate, getVasaTaskInfo returned false");
        return vasa_fail(fault, NOT_FOUND, "");
    }
    stored.copyToTaskStruct(taskInfo);
    // A finished task is handed out once: it leaves the store here, and the next update finds
    // nothing. For a running task the && stops before removeTask, so it can be polled again.
    if ((taskInfo.taskState == TASK_SUCCESS || taskInfo.taskState == TASK_ERROR) &&
        !store->removeTask(caller.uuid, taskId)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_getTaskUpdate, removeTask failed");
        return vasa_fail(fault, STORAGE_FAULT, " : Could not find taskId");
    }
    fault = SUCCESS;
    return true;
}

// The pairs the array is asked to drop once the owner has seen the task finished.
std::string clear_list(const VasaTaskCaller &caller, const VasaTaskTags &tags) {
    // Builds comma-separated key=value pairs, such as "VP-Task-ClientId=U,VP-Task-CloneVVid=V".
    // Keys with an empty value are left out.
    std::string list = "VP-Task-ClientId=" + caller.uuid;
    if (!tags.cloneVVid.empty()) list += ",VP-Task-CloneVVid=" + tags.cloneVVid;
    if (!tags.revertVVid.empty()) list += ",VP-Task-RevertVVid=" + tags.revertVVid;
    if (!tags.copyDiffsVVid.empty()) list += ",VP-Task-CopyDiffsVVid=" + tags.copyDiffsVVid;
    return list;
}

// Does nothing for an absent tag, an unset callback or an id that yields no WWN, so callers can
// pass tag values unchecked.
void forget_volume(const VasaTaskCaller &caller, const std::string &vvolId) {
    std::string wwn;
    if (vvolId.empty() || !caller.forgetVolume || !getVVWwn(vvolId, wwn)) return;
    caller.forgetVolume(caller.credential, wwn);
}

// Nothing of the row reaches `taskInfo` until ownership is proven; before that, a failure leaves
// the record with the defaults set by vasa_task_update.
bool array_task_update(const VasaTaskCaller &caller, const std::string &number, Vasa_TaskInfo &taskInfo,
                       Vasa_VASAFault &fault) {
    std::vector<QorTaskType> rows;
    std::string error;
    if (qortcl_gettask(caller.credential, number, "", rows, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_getTaskUpdate, qortcl_gettask failed");
        return vasa_fail(fault, NOT_FOUND, " : " + error);
    }
    // Compared as text with the number written back by vasa_task_number, so the row must show it
    // without leading zeros.
    if (rows.empty() || rows[0].taskid != number) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_getTaskUpdate, not found");
        return vasa_fail(fault, NOT_FOUND, " : " + error);
    }
    const QorTaskType &row = rows[0];

    std::vector<QorKeyValuesType> pairs;
    if (qortcl_getkeyvalues(caller.credential, "TASK", number, "", pairs, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_getTaskUpdate, qortcl_getkeyvalues failed; error: %s",
                  error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    // Also the path for a finished task that was already reported, if its cleared tags were the
    // only ones it had.
    if (pairs.empty()) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_getTaskUpdate, qortcl_getkeyvalues empty pairs");
        return vasa_fail(fault, NOT_FOUND, kNoTags);
    }
    const VasaTaskTags tags = vasa_task_read_tags(pairs, caller.uuid);
    // Tags alone don't suffice: the row's user must match as well, which is why the row is fetched
    // first.
    if (!vasa_task_owned(tags, row, caller)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_getTaskUpdate failed, key-value pair not found");
        return vasa_fail(fault, STORAGE_FAULT, kNoTags);
    }

    copyQorTaskInfoToVasaTaskInfo(row, taskInfo);
    // Must follow the conversion, since it acts on the state found there and supplies the estimate
    // a running task still lacks.
    vasa_task_fill_unreported(taskInfo);
    // A cancelled or failed task names no volume as its result, even when its tags are present.
    if (!tags.resultKey.empty() && taskInfo.taskState == TASK_SUCCESS && !taskInfo.cancelled) {
        taskInfo.dataType = TYPE_STRING;
        // The record gets its own heap copy, because `tags` ends with this function while the
        // result goes on to the caller.
        if (tags.resultKey == "VP-Task-RevertVVid") taskInfo.result = new std::string(tags.revertVVid);
        else if (tags.resultKey == "VP-Task-CloneVVid") taskInfo.result = new std::string(tags.cloneVVid);
    }

    // Running and unknown tasks keep their tags; without them the next update could no longer
    // prove ownership.
    if (taskInfo.taskState == TASK_SUCCESS || taskInfo.taskState == TASK_ERROR) {
        if (qortcl_settask(caller.credential, number, "clrkv", clear_list(caller, tags), error) != QORTCL_SUCCESS) {
            // The key-values stay on the array: the next update tries again.
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_getTaskUpdate, qortcl_settask failed; error: %s",
                      error.c_str());
            fault = generateFaultForOSError(VASA_UNDEFINED, error);
            return false;
        }
        // Runs only after the array has accepted the clearing, so a failed attempt leaves the
        // cache alone and the retry does both. It covers failed tasks as well as successful ones.
        forget_volume(caller, tags.revertVVid);
        forget_volume(caller, tags.copyDiffsVVid);
    }
    fault = SUCCESS;
    return true;
}

}  // namespace

bool vasa_task_update(const VasaTaskCaller &caller, const std::string &taskId, Vasa_TaskInfo &taskInfo,
                      Vasa_VASAFault &fault) {
    // Done before the first check so that each early return leaves a record in TASK_ERROR with
    // null pointers. The array conversion also relies on it: an errid it doesn't know keeps this
    // TASK_ERROR.
    setTaskErrorDefaults(taskInfo);
    VasaTaskKind kind;
    std::string number;
    if (!vasa_task_parse_id("vasa_getTaskUpdate", taskId, kind, number, fault)) return false;
    if (kind == TASK_KIND_PHANTOM) {
        // A phantom task finished when it was returned: there is nothing to update.
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_getTaskUpdate, invalid taskId");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    // Both remaining kinds look tasks up by this uuid, so without one neither could find or prove
    // a caller's task.
    if (caller.uuid.empty()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_getTaskUpdate, invalid session");
        return vasa_fail(fault, STORAGE_FAULT, " : Session UUID is NULL");
    }
    if (kind == TASK_KIND_PROVIDER) return provider_task_update(caller, taskId, taskInfo, fault);
    return array_task_update(caller, number, taskInfo, fault);
}
