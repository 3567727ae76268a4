// What the task operations share: the kind and number of a client's task id, and the "VP-Task-"
// key-values of an array task with its owner.
#ifndef VASA_TASK_TAGS_H
#define VASA_TASK_TAGS_H

#include <string>
#include <vector>

#include "qortcl_keyvalue.h"
#include "qortcl_task.h"
#include "vasa_task/vasa_task_ops.h"

enum VasaTaskKind { TASK_KIND_PROVIDER, TASK_KIND_PHANTOM, TASK_KIND_ARRAY };

// Parses `taskId` against this array's id. False: `fault` set (parseUid's fault; INVALID_ARGUMENT
// for a kind that is not a task's, or an array task whose number is not 1 to 10 digits); `op`
// names the operation in the WARN line. For an array task, `number` is the array's task number.
bool vasa_task_parse_id(const char *op, const std::string &taskId, VasaTaskKind &kind, std::string &number,
                        Vasa_VASAFault &fault);

// The "VP-Task-" key-values of one array task, as the array returns them (not decoded).
struct VasaTaskTags {
    bool clientMatch = false;  // a "VP-Task-ClientId" pair holds the caller's uuid
    std::string cloneVVid, revertVVid, copyDiffsVVid;  // first value of each key; empty: absent
    std::string resultKey;     // the last of the three keys found, in that order
};
VasaTaskTags vasa_task_read_tags(const std::vector<QorKeyValuesType> &pairs, const std::string &uuid);

// The caller owns the task: its uuid is tagged on the task and the array ran it for the caller's user.
bool vasa_task_owned(const VasaTaskTags &tags, const QorTaskType &row, const VasaTaskCaller &caller);

// What the array cannot tell a running or unknown task: the current time as its estimate (the
// writers refuse 0); for an unknown state also no progress and no cancel.
void vasa_task_fill_unreported(Vasa_TaskInfo &taskInfo);

#endif
