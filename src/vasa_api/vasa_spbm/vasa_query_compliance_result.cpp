/*
 * Checks the VVols of each subject against the subject's storage profile and reports the outcome
 * per object id. All subjects are validated before the first check, then the object ids are
 * checked one at a time in request order. The first failing check ends the call with an empty
 * answer, and objects for which a check yields no result are left out, so the answer can be
 * shorter than the request.
 */
#include "vasa_spbm/vasa_query_compliance_result.h"

#include "log.h"
#include "vasa_session_helper.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_storage_profile.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

// The refusal of the first subject that names no VVol or a malformed one, before any command.
bool subjects_well_formed(const std::vector<Vasa_ComplianceSubject> &subjects, Vasa_VASAFault &fault) {
    for (const Vasa_ComplianceSubject &subject : subjects) {
        // The first problem in request order decides the fault: a malformed id in subject 0 gives
        // NOT_FOUND even if subject 1 has no object ids at all.
        if (subject.objectId.empty()) return vasa_fail(fault, INVALID_ARGUMENT, "");
        for (const std::string &id : subject.objectId)
            if (!isValidIdentifier(NAA_PREFIX_FORMAT, id)) return vasa_fail(fault, NOT_FOUND, "");
    }
    return true;
}

Vasa_ComplianceResult result_of(const std::string &objectId, const std::string &profileId,
                                Vasa_ComplianceStatusEnum status, bool mismatch) {
    Vasa_ComplianceResult r;
    r.checkTime = vp_now();
    r.complianceStatus = status;
    r.profileMismatch = mismatch;
    // The operational status is the same for every result and independent of compliance: a volume
    // that violates its profile is still reported healthy, with no operation under way.
    r.operationalStatus.healthy = true;
    r.operationalStatus.operationETA = 0;
    r.operationalStatus.operationProgress = 0;
    r.operationalStatus.transitional = false;
    r.profileId = profileId;
    r.objectId = objectId;
    return r;
}

}  // namespace

bool vasa_queryComplianceResult(const Vasa_HttpCookies &httpCookies,
                                const std::vector<Vasa_ComplianceSubject> &complianceSubject,
                                std::vector<Vasa_ComplianceResult> &complianceResult, Vasa_VASAFault &fault) {
    VP_LOG(LOG_INFO, "vasa_queryComplianceResult Entering =================\n");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        VP_LOG(LOG_WARNING, "Can't obtain a session");
        return false;
    }
    if (complianceSubject.empty()) return vasa_fail(fault, INVALID_ARGUMENT, "");
    if (!subjects_well_formed(complianceSubject, fault)) return false;
    VP_LOG(LOG_FINER, "complianceSubject.size = %ld\n", static_cast<long>(complianceSubject.size()));
    for (size_t i = 0; i < complianceSubject.size(); ++i) {
        const Vasa_ComplianceSubject &subject = complianceSubject[i];
        VP_LOG(LOG_FINER, "complianceSubject[%ld].profileId = %s", static_cast<long>(i),
               log_client_text(subject.profileId).c_str());
        for (size_t j = 0; j < subject.objectId.size(); ++j) {
            const std::string &objectId = subject.objectId[j];
            VP_LOG(LOG_FINEST, "complianceSubject[%ld].objectId[%ld]=%s", static_cast<long>(i), static_cast<long>(j),
                   log_client_text(objectId).c_str());
            // A new copy for each object id, so that whatever the check leaves in it goes into
            // this object's result and not into the next one's.
            std::string profileId = subject.profileId, error;
            Vasa_ComplianceStatusEnum status = COMPLIANCE_UNDEFINED;
            // The values start out as undefined and mismatched, and they reach the answer only if
            // the check sets `hasResult`.
            bool mismatch = true, hasResult = false;
            if (!checkCompliance(session.credential(), subject.generationId, objectId, profileId, status, mismatch,
                                 hasResult, error)) {
                // A failure without any text is answered as an unknown object, one with a text as
                // an error of the array.
                if (error.empty())
                    vasa_fail(fault, NOT_FOUND, "");
                else
                    fault = generateFaultForOSError(VASA_UNDEFINED, error);
                VP_LOG(LOG_SEVERE, "checkCompliance failed");
                // The answer is all or nothing: if the second of three objects fails, the first
                // one's result is dropped and the third is not checked.
                complianceResult.clear();
                return false;
            }
            if (hasResult) complianceResult.push_back(result_of(objectId, profileId, status, mismatch));
        }
    }
    VP_LOG(LOG_INFO, "vasa_queryComplianceResult succeeded =================\n");
    fault = SUCCESS;
    return true;
}
