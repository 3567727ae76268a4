// The task operations: getTaskUpdate, getCurrentTask and cancelTask. Each borrows the caller's
// session (getSessionHelper) and gives it back on every path; the work below the session is in
// vasa_task_ops.h.
#ifndef VASA_TASK_H
#define VASA_TASK_H

#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

// True: `taskInfo` holds the task. False: `fault` says why and `taskInfo` holds at least the
// values of setTaskErrorDefaults. The caller frees the record's error and result.
bool vasa_getTaskUpdate(Vasa_HttpCookies cookies, std::string taskId, Vasa_TaskInfo &taskInfo,
                        Vasa_VASAFault &fault);
// The caller's running tasks, appended to `taskInfoList`; records appended before a failure stay.
bool vasa_getCurrentTask(Vasa_HttpCookies cookies, std::string arrayId, std::vector<Vasa_TaskInfo> &taskInfoList,
                         Vasa_VASAFault &fault);
bool vasa_cancelTask(Vasa_HttpCookies cookies, std::string taskId, Vasa_VASAFault &fault);

#endif
