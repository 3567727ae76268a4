#include "vasa_task/vasa_task.h"

#include "log.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile_link.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_task/vasa_task_ops.h"
#include "vasa_vvol/vasa_cache_util.h"
#include "vasa_vvol/vasa_vvol_confirm.h"

namespace {

// A borrowed session for the length of one operation, given back on every path.
class BorrowedSession {
public:
    bool borrow(const Vasa_HttpCookies &cookies, Vasa_VASAFault &fault) {
        held_ = getSessionHelper(cookies, manager_, session_, profile_, fault);
        return held_;
    }
    ~BorrowedSession() {
        if (held_) releaseSessionHelper(manager_, session_, profile_);
    }
    VasaTaskCaller caller() const {
        VasaTaskCaller c;
        c.credential = session_profile_credential(profile_);
        c.uuid = session_->getUuid();
        // Only the stale record goes: the volume still exists, and the next read fetches it anew.
        c.forgetVolume = [](const Credential &credential, const std::string &wwn) {
            VasaCacheUtil::getInstance()->vvDeleted(credential, wwn, 1);
        };
        VasaSessionProfile *profile = profile_;
        c.confirmVolume = [profile](const std::string &vvolId, Vasa_VASAFault &fault) {
            VvolTarget target;
            return vvol_confirm(profile, vvolId, target, fault);
        };
        return c;
    }

private:
    bool held_ = false;
    VasaSessionManager *manager_ = nullptr;
    VasaSession *session_ = nullptr;
    VasaSessionProfile *profile_ = nullptr;
};

}  // namespace

bool vasa_getTaskUpdate(Vasa_HttpCookies cookies, std::string taskId, Vasa_TaskInfo &taskInfo,
                        Vasa_VASAFault &fault) {
    setTaskErrorDefaults(taskInfo);
    BorrowedSession session;
    if (!session.borrow(cookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_getTaskUpdate, invalid session");
        return false;
    }
    return vasa_task_update(session.caller(), taskId, taskInfo, fault);
}

bool vasa_getCurrentTask(Vasa_HttpCookies cookies, std::string arrayId, std::vector<Vasa_TaskInfo> &taskInfoList,
                         Vasa_VASAFault &fault) {
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_getCurrentTask entering ==============\n");
    BorrowedSession session;
    if (!session.borrow(cookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_getCurrentTask, invalid session");
        return false;
    }
    if (!vasa_task_current(session.caller(), arrayId, taskInfoList, fault)) return false;
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_getCurrentTask succeeded ==============\n");
    return true;
}

bool vasa_cancelTask(Vasa_HttpCookies cookies, std::string taskId, Vasa_VASAFault &fault) {
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_cancelTask entering =============\n");
    BorrowedSession session;
    if (!session.borrow(cookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_cancelTask invalid session");
        return false;
    }
    if (!vasa_task_cancel(session.caller(), taskId, fault)) return false;
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_cancelTask succeeded  ============\n");
    return true;
}
