/*
 * Sorts a client's task id into its kind and reads the key-values that tie an array task to a
 * client. The operations first parse the id, then read the tags of an array task and test
 * ownership with them and the array's row, and fill the gaps of a converted record last.
 */
#include "vasa_task/vasa_task_tags.h"

#include <map>

#include "log.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_task/vasa_task_map.h"
#include "vasa_timing.h"

// `number` is written only for an array task; for the other kinds it keeps what the caller had.
bool vasa_task_parse_id(const char *op, const std::string &taskId, VasaTaskKind &kind, std::string &number,
                        Vasa_VASAFault &fault) {
    std::map<std::string, std::string> parsed;
    if (!VasaUid::parseUid(taskId, parsed, fault, vasa_task_array_id())) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "%s, VasaUid::parseUid failed", op);
        return false;
    }
    // The reference stays valid although parsed["Value"] may insert below, because std::map
    // doesn't move its elements.
    const std::string &type = parsed["Type"];
    if (type == "vp") {
        kind = TASK_KIND_PROVIDER;
    } else if (type == "ph") {
        kind = TASK_KIND_PHANTOM;
    } else if (type == "os") {
        kind = TASK_KIND_ARRAY;
        // The number goes into array commands: only digits, written back from the number itself.
        if (!vasa_task_number(parsed["Value"], number)) {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "%s, invalid task number %s", op,
                      log_client_text(parsed["Value"]).c_str());
            return vasa_fail(fault, INVALID_ARGUMENT, " : Invalid task id");
        }
    } else {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "%s, invalid taskId", op);
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    return true;
}

// An empty uuid never matches, even against an empty tag value, and one matching pair among
// several is enough.
VasaTaskTags vasa_task_read_tags(const std::vector<QorKeyValuesType> &pairs, const std::string &uuid) {
    VasaTaskTags tags;
    struct Slot {
        const char *key;
        std::string *value;
    } slots[] = {{"VP-Task-CloneVVid", &tags.cloneVVid},
                 {"VP-Task-RevertVVid", &tags.revertVVid},
                 {"VP-Task-CopyDiffsVVid", &tags.copyDiffsVVid}};
    // Kept apart from the values so that a first pair with an empty value still counts as found
    // and later pairs of that key are ignored.
    bool found[3] = {false, false, false};
    for (const QorKeyValuesType &pair : pairs) {
        if (pair.key == "VP-Task-ClientId" && !uuid.empty() && pair.value == uuid) tags.clientMatch = true;
        for (int i = 0; i < 3; ++i) {
            if (!found[i] && pair.key == slots[i].key) {
                found[i] = true;
                *slots[i].value = pair.value;
            }
        }
    }
    // No break, so the last slot found wins: with both the clone and the copy-diffs key present,
    // resultKey is "VP-Task-CopyDiffsVVid".
    for (int i = 0; i < 3; ++i)
        if (found[i]) tags.resultKey = slots[i].key;
    return tags;
}

// The username test keeps a caller without a user from matching a row whose user is empty too.
bool vasa_task_owned(const VasaTaskTags &tags, const QorTaskType &row, const VasaTaskCaller &caller) {
    return tags.clientMatch && !caller.credential.username.empty() && row.user == caller.credential.username;
}

// Finished and queued records return unchanged, so the completion time set by the conversion isn't
// overwritten.
void vasa_task_fill_unreported(Vasa_TaskInfo &taskInfo) {
    if (taskInfo.taskState != TASK_RUNNING && taskInfo.taskState != TASK_UNKNOWN) return;
    taskInfo.estimatedTimeToComplete = vp_now();
    if (taskInfo.taskState == TASK_UNKNOWN) {
        taskInfo.progress = 0;
        taskInfo.progressUpdateAvailable = false;
        taskInfo.cancelable = false;
    }
}
