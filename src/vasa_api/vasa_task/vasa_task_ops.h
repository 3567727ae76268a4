// The task operations below the session: getTaskUpdate, getCurrentTask and cancelTask for one
// caller, with what the session gives them. The vasa_ operations (vasa_task.h) borrow the session
// and call these.
//
// An array task is the caller's only when its "VP-Task-ClientId" key-value holds the caller's
// client uuid and the array reports the caller's array user as the task's user. A task number is
// 1 to 10 decimal digits; anything else is refused before any array command.
#ifndef VASA_TASK_OPS_H
#define VASA_TASK_OPS_H

#include <functional>
#include <string>
#include <vector>

#include "common/common.h"
#include "vasa2.h"
#include "vasa_vasafault.h"

struct VasaTaskCaller {
    Credential credential;  // the session's array user
    std::string uuid;       // the session's client uuid
    // Drops the volume of a WWN from the user's volume cache (VasaCacheUtil::vvDeleted); unset:
    // nothing to drop.
    std::function<void(const Credential &, const std::string &wwn)> forgetVolume;
    // Whether the VVol id names a VVol the session may touch (vvol_confirm); false with `fault`.
    // Unset: only the array's listing of the exact WWN is checked.
    std::function<bool(const std::string &vvolId, Vasa_VASAFault &fault)> confirmVolume;
};

// `taskInfo` starts from setTaskErrorDefaults. A finished array task is reported once: its
// "VP-Task-" key-values are cleared, and the next update of it is NOT_FOUND.
bool vasa_task_update(const VasaTaskCaller &caller, const std::string &taskId, Vasa_TaskInfo &taskInfo,
                      Vasa_VASAFault &fault);
// The caller's running tasks on the array `arrayId` (the array's unique id), appended to
// `taskInfoList`: provider tasks, then array tasks in the array's order; untagged tasks and other
// clients' tasks are left out.
bool vasa_task_current(const VasaTaskCaller &caller, const std::string &arrayId,
                       std::vector<Vasa_TaskInfo> &taskInfoList, Vasa_VASAFault &fault);
// Cancels the caller's task; for a volume copy, also removes the copy's destination: the volume
// its "VP-Task-CloneVVid" names, once the array shows a volume of exactly that WWN. A copy whose
// destination is not such a volume (nor confirmed by `confirmVolume`) is NOT_FOUND before
// anything changes: neither the task nor any volume is touched.
bool vasa_task_cancel(const VasaTaskCaller &caller, const std::string &taskId, Vasa_VASAFault &fault);

#endif
