/*
 * Puts a session around each task operation: the session is borrowed from the cookies first, then
 * turned into the VasaTaskCaller that the vasa_task_* functions work with, so they see neither the
 * cookies nor the guard. A failed borrow ends the call with the fault that was passed to it. The
 * session stays borrowed until the operation has returned, because the caller record leans on it.
 */
#include "vasa_task/vasa_task.h"

#include "log.h"
#include "vasa_session_helper.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_task/vasa_task_ops.h"
#include "vasa_vvol/vasa_cache_util.h"
#include "vasa_vvol/vasa_vvol_confirm.h"

namespace {

// What the task operations need of the borrowed session.
VasaTaskCaller task_caller(const VasaSessionGuard &session) {
    VasaTaskCaller c;
    c.credential = session.credential();
    c.uuid = session.session()->getUuid();
    // Only the stale record goes: the volume still exists, and the next read fetches it anew.
    c.forgetVolume = [](const Credential &credential, const std::string &wwn) {
        VasaCacheUtil::getInstance()->vvDeleted(credential, wwn, 1);
    };
    // The lambda below keeps this raw pointer, not the guard, so the record must not be used after
    // the session is given back. Here each record is a temporary argument of one call made while
    // the guard is alive.
    VasaSessionProfile *profile = session.profile();
    c.confirmVolume = [profile](const std::string &vvolId, Vasa_VASAFault &fault) {
        // Only the verdict and the fault leave the lambda; the target is dropped.
        VvolTarget target;
        return vvol_confirm(profile, vvolId, target, fault);
    };
    return c;
}

}  // namespace

bool vasa_getTaskUpdate(Vasa_HttpCookies cookies, std::string taskId, Vasa_TaskInfo &taskInfo,
                        Vasa_VASAFault &fault) {
    // Set before the borrow, so that a refused session also leaves the record with its defaults.
    setTaskErrorDefaults(taskInfo);
    VasaSessionGuard session;
    if (!session.borrow(cookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_getTaskUpdate, invalid session");
        return false;
    }
    return vasa_task_update(task_caller(session), taskId, taskInfo, fault);
}

bool vasa_getCurrentTask(Vasa_HttpCookies cookies, std::string arrayId, std::vector<Vasa_TaskInfo> &taskInfoList,
                         Vasa_VASAFault &fault) {
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_getCurrentTask entering ==============\n");
    VasaSessionGuard session;
    if (!session.borrow(cookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_getCurrentTask, invalid session");
        return false;
    }
    if (!vasa_task_current(task_caller(session), arrayId, taskInfoList, fault)) return false;
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_getCurrentTask succeeded ==============\n");
    return true;
}

bool vasa_cancelTask(Vasa_HttpCookies cookies, std::string taskId, Vasa_VASAFault &fault) {
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_cancelTask entering =============\n");
    VasaSessionGuard session;
    if (!session.borrow(cookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_cancelTask invalid session");
        return false;
    }
    if (!vasa_task_cancel(task_caller(session), taskId, fault)) return false;
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_cancelTask succeeded  ============\n");
    return true;
}
