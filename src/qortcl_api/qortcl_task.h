// Array tasks: the task list, cancelling a task, and the key-values kept on a task.
#ifndef QORTCL_TASK_H
#define QORTCL_TASK_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"

// One array task, one row of the "gettask" reply.
struct QorTaskType {
    std::string taskid;
    std::string name;
    std::string type;
    std::string typeInt;
    std::string phasenames;
    std::string err;
    std::string done;
    std::string cancelled;
    std::string errid;
    std::string curr_phase;
    std::string max_phase;
    std::string curr_step;
    std::string max_step;
    std::string start_time;
    std::string start_timeSecs;
    std::string finish_time;
    std::string finish_timeSecs;
    std::string last_update_time;
    std::string last_update_timeSecs;
    std::string system;
    std::string status_offset;
    std::string detail;
    std::string priority;
    std::string user;
};

// The task `id`, or when it is empty the tasks `args` selects ("done", "failed", "active", any
// other text as it is, or nothing for every task); appended to `tasks`. An empty list is a
// failure (QORTCL_PARSER_ERROR, "Empty tcllist").
QortclStatus qortcl_gettask(const Credential &credential, const std::string &id,
                            const std::string &args, std::vector<QorTaskType> &tasks,
                            std::string &error);
QortclStatus qortcl_canceltask(const Credential &credential, const std::string &options,
                               const std::string &id, std::string &error);
// Changes the key-values of task `taskId`: `option` is one of "clrkv", "clrkey", "clrallkeys",
// "setkvifnotset", "setkv", "ifkv", and `args` its key-value text (unused by "clrallkeys").
QortclStatus qortcl_settask(const Credential &credential, const std::string &taskId,
                            const std::string &option, const std::string &args,
                            std::string &error);

#endif
