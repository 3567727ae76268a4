/*
 * Answers a capability profile query by listing the array's CPGs once, building profiles for each
 * domain the session's user may see, and then handing over either all of them or those picked by
 * id. Requested ids are held first against the array's whole CPG list and later against the built
 * profiles, which separates a refusal from a placeholder. A plain copy of a profile shares its
 * typed values, so ownership moves along with the structs from the builder to the answer.
 */
#include "vasa_spbm/vasa_query_capability_profile.h"

#include "log.h"
#include "qortcl_api.h"
#include "vasa_common_objs.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_capability_profile.h"

namespace {

// A deep copy of a profile for its later appearance in one answer.
bool copyStorageProfile(const Vasa_StorageProfile &fromSp, Vasa_StorageProfile &toSp, std::string &error) {
    if (vasa_copy_profile(fromSp, toSp, error)) return true;
    VP_LOG(LOG_WARNING, "copyStorageProfile, copyAnyType failed");
    // Whatever detail the copy left in the text gives way to this fixed one, which is what the
    // fault then carries.
    error = "copyAnyType failed";
    return false;
}

// What answers for an id whose CPG the user may not see.
Vasa_StorageProfile placeholder(const std::string &profileId) {
    Vasa_StorageProfile p;
    p.profileId = profileId;
    p.name = p.createdBy = p.description = p.lastUpdatedBy = "-";
    // Only the id is at hand here, so both times are the moment of the answer and differ from one
    // query to the next.
    p.creationTimeSecs = p.lastUpdatedTimeSecs = vp_now();
    p.generationId = 0;
    return p;
}

bool requested(const std::vector<std::string> &ids, const std::string &id) {
    for (const std::string &r : ids)
        if (r == id) return true;
    return false;
}

// The profiles of every CPG of every domain the user may see. Each is built from the array's
// whole listing, so that its snapshot CPGs are those of its domain whichever ids were asked for.
bool build_profiles(const VasaSessionProfile &session, const std::vector<QorCpgType> &cpgs,
                    std::vector<Vasa_StorageProfile> &built, std::string &error) {
    for (const std::string &domain : vasa_visible_domains(session.userDomainNames, session.userDomainName)) {
        std::vector<Vasa_StorageProfile> part;
        if (!getProfiles(cpgs, domain, part, error)) {
            ws2cpp_free_storageProfileLst(part);
            return false;
        }
        // These are shallow copies: the typed values now belong to `built`, so `part` goes out of
        // scope without being released.
        built.insert(built.end(), part.begin(), part.end());
    }
    return true;
}

// The answer for the ids from the built profiles, which pass to `profiles` or are released.
bool pick(std::vector<Vasa_StorageProfile> &built, const std::vector<std::string> &profileIds,
          std::vector<Vasa_StorageProfile> &profiles, Vasa_VASAFault &fault) {
    // Marks the built profiles whose typed values already went into the answer. For ids A, B, A
    // with only A built, the answer is A's original, a placeholder for B and a deep copy of A.
    std::vector<bool> taken(built.size(), false);
    bool ok = true;
    for (const std::string &id : profileIds) {
        size_t at = 0;
        while (at < built.size() && built[at].profileId != id) ++at;
        // An id that no CPG has also ends here, because the caller asks for just one known id in
        // the request.
        if (at == built.size()) {
            profiles.push_back(placeholder(id));
        } else if (taken[at]) {
            Vasa_StorageProfile copy;
            std::string error;
            if (!copyStorageProfile(built[at], copy, error)) {
                VP_LOG(LOG_SEVERE, "vasa_queryCapabilityProfile copyStorageProfile failed, error: %s", error.c_str());
                fault = generateFaultForOSError(VASA_UNDEFINED, error);
                ok = false;
                // Leaving the loop instead of returning lets the release below still run for the
                // profiles not taken.
                break;
            }
            profiles.push_back(copy);
        } else {
            profiles.push_back(built[at]);
            taken[at] = true;
        }
    }
    for (size_t i = 0; i < built.size(); ++i)
        if (!taken[i]) ws2cpp_free_storageProfile(built[i]);
    // Drops the structs only; the taken ones live on in `profiles` with their typed values.
    built.clear();
    return ok;
}

}  // namespace

bool vasa_queryCapabilityProfile(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &profileIds,
                                 std::vector<Vasa_StorageProfile> &profiles, Vasa_VASAFault &fault) {
    VP_LOG(LOG_INFO, "vasa_queryCapabilityProfile entering ===============\n");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) return false;
    std::vector<QorCpgType> cpgs;
    std::string error;
    if (qortcl_getcpg(session.credential(), "", cpgs, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "qortcl_getcpg failed; error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    if (cpgs.empty()) return vasa_fail(fault, NOT_FOUND, "");
    if (!profileIds.empty()) {
        bool any = false;
        // The test runs over all CPGs, not just the visible ones, so the id of a CPG hidden from
        // the user passes and gets its placeholder.
        for (const QorCpgType &cpg : cpgs) any = any || requested(profileIds, cpg.uuid);
        if (!any) {
            VP_LOG(LOG_INFO, "vasa_queryCapabilityProfile, invalid profile ID");
            return vasa_fail(fault, NOT_FOUND, error.empty() ? "" : " : " + error);
        }
    }
    VP_LOG(LOG_FINER, "vasa_queryCapabilityProfile, cpgs.size = %ld\n", static_cast<long>(cpgs.size()));
    std::vector<Vasa_StorageProfile> built;
    if (!build_profiles(*session.profile(), cpgs, built, error)) {
        VP_LOG(LOG_SEVERE, "getProfiles failed, error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    profiles.clear();
    if (profileIds.empty()) {
        // The shallow copy hands the typed values to the caller, so `built` must not be released
        // afterwards.
        profiles = built;
    } else if (!pick(built, profileIds, profiles, fault)) {
        return false;
    }
    // With ids, the answer has an entry for each of them, so this is reached only without ids,
    // when no visible domain gave a profile.
    if (profiles.empty()) return vasa_fail(fault, NOT_FOUND, "");
    fault = SUCCESS;
    session.release();
    VP_LOG(LOG_INFO, "vasa_queryCapabilityProfile succeeded ===============\n");
    return true;
}
