// prepareForBindingChange, bindingChangeComplete and cancelBindingChange.
#include "vasa_vmotion_hint/vasa_vmotion_hint.h"

#include <new>

#include "log.h"
#include "vasa_common_objs.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

// One VVol's status appended to `out`; false (the fault set) when the lookup failed on the array
// or an error value could not be made, which ends the whole operation.
bool check_vvol(VasaSessionProfile *profile, const char *op, const std::string &vvolId,
                std::vector<Vasa_BatchReturnStatus> &out, Vasa_VASAFault &fault) {
    // ANY_TYPE_NONE and a null text mean no error so far; a non-null text later decides whether
    // the status gets an error value.
    Vasa_AnyTypeEnum kind = ANY_TYPE_NONE;
    const char *text = nullptr;
    // A malformed id is settled here without a lookup, and counts as a result for that id, not as
    // a failure of the operation.
    if (vvolId.empty() || !isValidIdentifier(NAA_PREFIX_FORMAT, vvolId)) {
        kind = ANY_TYPE_INVALID_ARGUMENT;
        text = "Invalid vvolId";
    } else {
        QorStorageContainer container;
        std::vector<QorKeyValuesType> pairs;
        std::string error;
        // A false return has two meanings, told apart by `error`. With text, the lookup itself
        // failed and the batch ends; with an empty text, no container holds the VVol, which
        // becomes that id's "vvolId is Not Found" status. The container and pairs are not used
        // further.
        if (!profile->getStorageContainerByVvolId(vvolId, container, pairs, error)) {
            if (!error.empty()) {
                log_debug(LOG_SEVERE, __FILE__, __LINE__, "getStorageContainerByVvolId failed; error: %s%s",
                          error.c_str(), std::string(op) == "vasa_bindingChangeComplete" ? "\n" : "");
                fault = generateFaultForOSError(VASA_UNDEFINED, error);
                return false;
            }
            kind = ANY_TYPE_NOT_FOUND;
            text = "vvolId is Not Found";
        }
    }
    Vasa_BatchReturnStatus status;
    // The id is set even for a malformed or unknown VVol, so the caller can match each status to
    // its request.
    status.uniqueId = vvolId;
    // An id that was found skips this block and leaves with an empty error list.
    if (text) {
        Vasa_AnyType *value = nullptr;
        if (!createAnyType(kind, text, value, fault)) return false;
        status.errorRes.error.push_back(*value);  // the payload passes to the status
        delete value;
    }
    out.push_back(status);
    return true;
}

// The statuses of every id, in order. On failure the statuses gathered stay in `out`.
bool check_all(VasaSessionProfile *profile, const char *op, const std::vector<std::string> &vvolIds,
               std::vector<Vasa_BatchReturnStatus> &out, Vasa_VASAFault &fault) {
    // Stops at the first id that fails as a whole. With ids A, B and C and an array error on B,
    // `out` gains the status of A and C is not looked at. An empty list succeeds at once.
    for (const std::string &vvolId : vvolIds)
        if (!check_vvol(profile, op, vvolId, out, fault)) return false;
    return true;
}

// Shared body of the two hints that return their statuses directly instead of through a task. `op`
// is more than a log label: check_vvol compares it with "vasa_bindingChangeComplete" to shape one
// log line, so the callers must pass that exact text. `bar` only decorates the log.
bool batch_hint(const char *op, const char *bar, const Vasa_HttpCookies &httpCookies,
                const std::vector<std::string> &vvolIds, std::vector<Vasa_BatchReturnStatus> &brsLst,
                Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s entering %s", op, bar);
    VasaSessionGuard session;
    // The session comes first, so a bad session is reported even when the id list is empty. On
    // failure `fault` is left as borrow filled it.
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "%s: Fault: INVALID SESSION", op);
        return false;
    }
    if (vvolIds.empty()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Fault: INVALID ARGUMENT", op);
        // Assigning a kind also empties the message id and message, so no text of an earlier fault
        // remains beside SUCCESS.
        fault = SUCCESS;
        return true;
    }
    // Reached with a borrowed session, whose profile supplies the containers to search.
    if (!check_all(session.profile(), op, vvolIds, brsLst, fault)) return false;
    fault = SUCCESS;
    session.release();
    log_debug(LOG_INFO, __FILE__, __LINE__, "%s succeeded  %s", op, bar);
    return true;
}

}  // namespace

bool vasa_prepareForBindingChange(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &vvolIds,
                                  const std::string &destHostId, Vasa_TaskInfo &taskInfo, Vasa_VASAFault &fault) {
    const char kOp[] = "vasa_prepareForBindingChange";
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_prepareForBindingChange entering =============");
    // Done before the first check, so that every early return below leaves `taskInfo` with the
    // error defaults; buildPhantomTaskInfo receives it only on success.
    setTaskErrorDefaults(taskInfo);
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_prepareForBindingChange: Fault: INVALID SESSION");
        return false;
    }
    // One host applies to the whole request, so a malformed id ends the operation, unlike a
    // malformed VVol id, which gets its own status.
    if (!isValidIdentifier(HYPHENS_ONLY_FORMAT, destHostId)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_prepareForBindingChange: destHostId null or unrecognized.");
        // With an empty detail the message is just "Not found".
        return vasa_fail(fault, NOT_FOUND, "");
    }
    // On the heap because the task result refers to it after this function returns. The nothrow
    // form makes the null test below meaningful; plain new would throw instead.
    Vasa_BatchReturnStatusArray *statuses = new (std::nothrow) Vasa_BatchReturnStatusArray();
    if (!statuses) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_prepareForBindingChange: Fault: STORAGE FAULT");
        return vasa_fail(fault, STORAGE_FAULT, " : Memory allocation for Vasa_BatchReturnStatusArray failed");
    }
    // There is no separate test for an empty id list here: it yields a finished task with an empty
    // status array.
    if (!check_all(session.profile(), kOp, vvolIds, statuses->brsArray, fault)) {
        // The statuses gathered before the failure may own error values, so the contents are
        // released before the array object itself.
        free_Vasa_BatchReturnStatusArray(statuses);
        delete statuses;
        return false;
    }
    // From here the array belongs to the task result and must not be freed in this function.
    buildPhantomTaskInfo("prepareForBindingChange", nullptr, TYPE_BATCH_RETURN_STATUS_ARRAY, statuses, taskInfo);
    fault = SUCCESS;
    session.release();
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_prepareForBindingChange succeeded  =============");
    return true;
}

bool vasa_bindingChangeComplete(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &vvolIds,
                                std::vector<Vasa_BatchReturnStatus> &brsLst, Vasa_VASAFault &fault) {
    // `op` must stay exactly this text, since check_vvol tests for it.
    return batch_hint("vasa_bindingChangeComplete", "================", httpCookies, vvolIds, brsLst, fault);
}

bool vasa_cancelBindingChange(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &vvolIds,
                              std::vector<Vasa_BatchReturnStatus> &brsLst, Vasa_VASAFault &fault) {
    return batch_hint("vasa_cancelBindingChange", "==========", httpCookies, vvolIds, brsLst, fault);
}
