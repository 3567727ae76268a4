// getCurrentTask and cancelTask below the session.
#include <strings.h>

#include <vector>

#include "log.h"
#include "qortcl_api.h"
#include "qortcl_keyvalue.h"
#include "qortcl_task.h"
#include "qortcl_vv.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_task/vasa_task_container.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_task/vasa_task_map.h"
#include "vasa_task/vasa_task_tags.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

const char kNoTags[] = " : Could not find key-value pair for the task";
const char kNoDestination[] = " : Could not find destination volume";

// A running array task of the caller, appended as a record; other rows are skipped.
bool append_if_owned(const VasaTaskCaller &caller, const QorTaskType &row, std::vector<Vasa_TaskInfo> &list,
                     Vasa_VASAFault &fault) {
    std::string number;
    if (!vasa_task_number(row.taskid, number)) return true;  // not a task id the client could name
    std::vector<QorKeyValuesType> pairs;
    std::string error;
    if (qortcl_getkeyvalues(caller.credential, "TASK", number, "", pairs, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "qortcl_getkeyvalues failed; error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    // Untagged tasks are the array's own or another tool's, not the provider's.
    if (pairs.empty() || !vasa_task_owned(vasa_task_read_tags(pairs, caller.uuid), row, caller)) return true;
    Vasa_TaskInfo info;
    setTaskErrorDefaults(info);
    copyQorTaskInfoToVasaTaskInfo(row, info);
    vasa_task_fill_unreported(info);
    list.push_back(info);
    return true;
}

// The destination of a volume copy: the volume the task's clone tag names, listed by the array
// under exactly that WWN (and, with `confirmVolume`, a VVol the session may touch). False: `fault`
// says why, of `kind` when there is no such volume.
bool copy_destination(const VasaTaskCaller &caller, const VasaTaskTags &tags, QorVVType &dest,
                      Vasa_VASAFaultEnum kind, Vasa_VASAFault &fault) {
    std::string wwn;
    if (!isValidNaaPrefixId(tags.cloneVVid) || !getVVWwn(tags.cloneVVid, wwn)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_cancelTask, vvol empty");
        return vasa_fail(fault, kind, kNoDestination);
    }
    std::vector<QorVVType> vvs;
    std::string error;
    if (qortcl_getvv_wwn(caller.credential, wwn, vvs, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_cancelTask, qortcl_getvv_wwn failed; error: %s",
                  error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    if (vvs.size() != 1 || strcasecmp(vvs[0].wwn.c_str(), wwn.c_str()) != 0 || vvs[0].name.empty()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_cancelTask, destination volume not found");
        return vasa_fail(fault, kind, kNoDestination);
    }
    if (caller.confirmVolume) {
        Vasa_VASAFault confirmFault;
        if (!caller.confirmVolume(tags.cloneVVid, confirmFault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_cancelTask, destination volume not confirmed");
            if (confirmFault.getFaultId() != NOT_FOUND) {
                fault = confirmFault;
                return false;
            }
            return vasa_fail(fault, kind, kNoDestination);
        }
    }
    dest = vvs[0];
    return true;
}

// Removes the destination of a cancelled volume copy: only the volume the task's tag names, and
// only once the array shows a volume of exactly that WWN, read again after the cancel.
bool remove_copy_destination(const VasaTaskCaller &caller, const VasaTaskTags &tags, Vasa_VASAFault &fault) {
    QorVVType dest;
    VasaTaskCaller listingOnly = caller;
    listingOnly.confirmVolume = nullptr;  // confirmed before the cancel; the exact WWN is read again
    if (!copy_destination(listingOnly, tags, dest, STORAGE_FAULT, fault)) return false;
    std::string error;
    if (qortcl_removevv(caller.credential, dest.name, "", error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_cancelTask, qortcl_removevv failed; error: %s",
                  error.c_str());
        fault = generateFaultForOSError(VASA_CANCELTASK_REMOVEVV, error);
        return false;
    }
    return true;
}

bool cancel_array_task(const VasaTaskCaller &caller, const std::string &number, Vasa_VASAFault &fault) {
    std::vector<QorKeyValuesType> pairs;
    std::string error;
    if (qortcl_getkeyvalues(caller.credential, "TASK", number, "", pairs, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_cancelTask, qortcl_getkeyvalues failed; error: %s",
                  error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    const VasaTaskTags tags = vasa_task_read_tags(pairs, caller.uuid);
    if (!tags.clientMatch) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_cancelTask, qortcl_getkeyvalues pair empty");
        return vasa_fail(fault, NOT_FOUND, kNoTags);
    }
    // The task's row gives its user (the owner check) and its type, read before the cancel.
    std::vector<QorTaskType> rows;
    if (qortcl_gettask(caller.credential, number, "", rows, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_cancelTask, qortcl_gettask failed; error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    if (rows.empty() || rows[0].taskid != number || !vasa_task_owned(tags, rows[0], caller)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_cancelTask, qortcl_getkeyvalues pair empty");
        return vasa_fail(fault, NOT_FOUND, kNoTags);
    }
    // A copy is cancelled only when its destination is the client's to remove: otherwise nothing
    // changes, the task included.
    QorVVType dest;
    if (rows[0].type == "vv_copy" && !copy_destination(caller, tags, dest, NOT_FOUND, fault)) return false;
    if (qortcl_canceltask(caller.credential, number, "", error) != QORTCL_SUCCESS) {
        if (error.find("not active") != std::string::npos)
            log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_cancelTask, task not active");
        else
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_cancelTask, qortcl_canceltask failed; error: %s",
                      error.c_str());
        fault = generateFaultForOSError(VASA_CANCELTASK_CANCELTASK, error);
        return false;
    }
    if (rows[0].type == "vv_copy") return remove_copy_destination(caller, tags, fault);
    return true;
}

}  // namespace

bool vasa_task_current(const VasaTaskCaller &caller, const std::string &arrayId,
                       std::vector<Vasa_TaskInfo> &taskInfoList, Vasa_VASAFault &fault) {
    if (arrayId != VasaUid(vasa_task_array_id()).get()) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "array identifier %s is not valid.",
                  log_client_text(arrayId).c_str());
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    VasaTaskContainer *store = VasaTaskContainer::getInstance();
    TaskVector stored;
    if (!store->getCurrentVasaTask(caller.uuid, stored)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_getCurrentTask,getCurrentVasaTask failed");
        return vasa_fail(fault, STORAGE_FAULT, "");
    }
    for (const VasaTaskInfo &task : stored) {
        VasaTaskInfo own;
        if (!store->getVasaTaskInfo(caller.uuid, task.getTaskId(), own)) continue;  // another client's
        Vasa_TaskInfo info;
        task.copyToTaskStruct(info);
        taskInfoList.push_back(info);
    }

    std::vector<QorTaskType> rows;
    std::string error;
    QortclStatus status = qortcl_gettask(caller.credential, "", "", rows, error);
    // An array without tasks answers with an empty list: nothing is running.
    if (status == QORTCL_PARSER_ERROR && error == PARSER_EMPTY_TCLLIST) status = QORTCL_SUCCESS;
    if (status != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "qortcl_gettask failed; error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    for (const QorTaskType &row : rows) {
        if (row.errid != "0" || row.done != "0") continue;
        if (!append_if_owned(caller, row, taskInfoList, fault)) return false;
    }
    fault = SUCCESS;
    return true;
}

bool vasa_task_cancel(const VasaTaskCaller &caller, const std::string &taskId, Vasa_VASAFault &fault) {
    VasaTaskKind kind;
    std::string number;
    if (!vasa_task_parse_id("vasa_cancelTask", taskId, kind, number, fault)) return false;
    if (caller.uuid.empty()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_cancelTask, session uuid empty");
        return vasa_fail(fault, STORAGE_FAULT, "");
    }
    if (kind == TASK_KIND_PROVIDER) {
        if (!VasaTaskContainer::getInstance()->cancelVasaTask(caller.uuid, taskId, true)) {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_cancelTask, task id not cancellable");
            return vasa_fail(fault, NOT_CANCELLABLE, "");
        }
    } else if (kind == TASK_KIND_ARRAY) {
        if (!cancel_array_task(caller, number, fault)) return false;
    } else {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_cancelTask, completed");
        return vasa_fail(fault, NOT_FOUND, "");
    }
    fault = SUCCESS;
    return true;
}
