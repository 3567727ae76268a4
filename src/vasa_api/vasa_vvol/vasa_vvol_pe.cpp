// Protocol endpoint and storage container queries, and the host's protocol endpoints.
#include <algorithm>

#include "log.h"
#include "qor_storage_info.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_storage_discovery/vasa_storage_discovery_util.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_ops.h"

namespace {

// Answers the protocol endpoint and storage container queries and keeps the endpoints a host
// reports. The operations that do work borrow a session first, then return true with SUCCESS or
// false with a fault. Endpoint ids are read from the array through pe_list, while containers come
// through the session profile. That profile is the shared state: a container query that names no
// id rebuilds its container list, the per-array container query reads that list as it stands, and
// vasa_setPEContext rewrites its host endpoint list.
const int64_t kMaxVvolSizeMB = 16777216;

// A failed listing becomes a VASA_UNDEFINED fault carrying the error text, so callers only return
// false. An empty list is not treated as a failure here, and on success the fault is left for the
// caller to set.
bool pe_list(std::vector<std::string> &peIds, Vasa_VASAFault &fault) {
    std::string error;
    if (getStorageProtocolEndpointList(peIds, error)) return true;
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "getStorageProtocolEndpointList failed; error: %s", error.c_str());
    fault = generateFaultForOSError(VASA_UNDEFINED, error);
    return false;
}

// The one id fills both uniqueId and inBandId.lunId. vasa_setPEContext relies on this pair: it
// keeps a host endpoint only when both fields equal the same array id.
Vasa_ProtocolEndpoint array_pe(const std::string &peId) {
    Vasa_ProtocolEndpoint pe;
    pe.uniqueId = peId;
    pe.authType = "SCSI";
    pe.inBandBindCapability = NONE_BIND;
    pe.inBandId.lunId = peId;
    pe.inBandId.peType = PE_SCSI;
    return pe;
}

// The size limit and the endpoint type are the same for every container; only the id and the name
// come from the record.
Vasa_StorageContainer report(const QorStorageContainer &container) {
    Vasa_StorageContainer out;
    out.uniqueId = container.uniqueId;
    out.name = container.name;
    out.maxVvolSizeMB = kMaxVvolSizeMB;
    out.peType = PE_SCSI;
    return out;
}

// The match is on exact text, so an id that differs only in letter case is refused.
bool is_array_uid(const std::string &arrayId) {
    return arrayId == VasaUid(QorStorageInfo::getBrisenId()).get();
}

}  // namespace

// Appends one entry for each requested id, in request order. An empty request succeeds without
// asking the array and adds nothing.
bool vasa_queryProtocolEndpoint(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &peIds,
                                std::vector<Vasa_ProtocolEndpoint> &pes, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_queryProtocolEndpoint entering ===============");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "Invalid session.");
        return false;
    }
    if (!peIds.empty()) {
        // The array's list is fetched once, so all ids of a request are judged against the same
        // state.
        std::vector<std::string> arrayPeIds;
        if (!pe_list(arrayPeIds, fault)) return false;
        for (const std::string &id : peIds) {
            if (std::find(arrayPeIds.begin(), arrayPeIds.end(), id) != arrayPeIds.end()) {
                pes.push_back(array_pe(id));
            } else {
                // An unknown id gets a placeholder instead of a fault, which keeps the answer
                // aligned with the request: for A, X, B with X unknown, the entries are A,
                // undefined, B.
                Vasa_ProtocolEndpoint unknown;
                unknown.inBandBindCapability = UNDEFINED_BIND;
                unknown.inBandId.peType = PE_UNDEFINED;
                pes.push_back(unknown);
            }
        }
    }
    fault = SUCCESS;
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryProtocolEndpoint succeeded  ===============\n");
    return true;
}

bool vasa_queryProtocolEndpointForArray(const Vasa_HttpCookies &httpCookies, const std::string &arrayId,
                                        std::vector<std::string> &peIds, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_queryProtocolEndpointForArray entering =================");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryProtocolEndpointForArray, invalid session.");
        return false;
    }
    if (!is_array_uid(arrayId)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "array identifier %s is not valid.", arrayId.c_str());
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    if (!pe_list(peIds, fault)) return false;
    // The listing itself worked, so an array without endpoints is told apart from a failed call by
    // NOT_FOUND.
    if (peIds.empty()) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_queryProtocolEndpointForArray, PE Ids is empty.");
        return vasa_fail(fault, NOT_FOUND, "");
    }
    fault = SUCCESS;
    log_debug(LOG_FINER, __FILE__, __LINE__, "vasa_queryProtocolEndpointForArray succeeded =================");
    return true;
}

// Without a named id every container is reported from a freshly built list; with named ids each
// one is looked up by itself.
bool vasa_queryStorageContainer(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &containerIds,
                                std::vector<Vasa_StorageContainer> &containers, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_queryStorageContainer entering =================");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryStorageContainer, invalid session");
        return false;
    }
    VasaSessionProfile *profile = session.profile();
    // Blank ids do not count as names: a list holding only "" asks for all containers, while ""
    // together with "c1" asks for c1 alone.
    bool named = std::any_of(containerIds.begin(), containerIds.end(),
                             [](const std::string &id) { return !id.empty(); });
    if (!named) {
        std::string error;
        if (!profile->buildStorageContainers(error)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "buildStorageContainers failed; error: %s", error.c_str());
            fault = generateFaultForOSError(VASA_UNDEFINED, error);
            return false;
        }
        for (const QorStorageContainer &container : profile->storageContainers) containers.push_back(report(container));
    } else {
        bool found = false;
        for (const std::string &id : containerIds) {
            QorStorageContainer container;
            // Blank and unknown ids are skipped and the call still succeeds, so the answer can be
            // shorter than the request and must be matched by uniqueId, not by position.
            if (id.empty() || !getStorageContainerInfo(profile, id, container)) continue;
            containers.push_back(report(container));
            found = true;
        }
        if (!found) log_debug(LOG_INFO, __FILE__, __LINE__, "Container not found");
    }
    fault = SUCCESS;
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryStorageContainer succeeded =================\n");
    return true;
}

bool vasa_queryStorageContainerForArray(const Vasa_HttpCookies &httpCookies, const std::string &arrayId,
                                        std::vector<std::string> &containerIds, Vasa_VASAFault &fault) {
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryStorageContainerForArray, invalid session");
        return false;
    }
    // Cleared only once the session is held, so a refused session leaves the caller's list as it
    // was. The other queries here append instead.
    containerIds.clear();
    if (!is_array_uid(arrayId)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "array identifier %s is not valid.", arrayId.c_str());
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    // Reads the list the profile holds now, without building it; when that list is empty the
    // answer is empty too, still with SUCCESS.
    for (const QorStorageContainer &container : session.profile()->storageContainers)
        containerIds.push_back(container.uniqueId);
    fault = SUCCESS;
    return true;
}

bool vasa_setPEContext(const Vasa_HttpCookies &httpCookies, const std::vector<Vasa_ProtocolEndpoint> &listOfHostPE,
                       Vasa_VASAFault &fault) {
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_setPEContext, Can't get session");
        return false;
    }
    // A reference into the profile, so what is kept here outlives this call.
    std::vector<Vasa_ProtocolEndpoint> &kept = session.profile()->listOfHostPE;
    // The old list goes before the array is asked: if pe_list then fails, the profile holds no
    // host endpoints rather than the earlier ones.
    kept.clear();
    if (listOfHostPE.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "vasa_setPEContext, got empty listOfHostPE");
        fault = SUCCESS;
        return true;
    }
    std::vector<std::string> arrayPeIds;
    if (!pe_list(arrayPeIds, fault)) return false;
    // Both ids of a host endpoint must equal the same array id. One with uniqueId A and lunId B is
    // dropped even if the array lists A and B, and dropping it raises no fault.
    for (const Vasa_ProtocolEndpoint &pe : listOfHostPE)
        for (const std::string &id : arrayPeIds)
            if (pe.uniqueId == id && pe.inBandId.lunId == id) kept.push_back(pe);
    fault = SUCCESS;
    return true;
}

bool vasa_setStorageContainerContext(const Vasa_HttpCookies &, const std::string &, const std::string &,
                                     std::string &, Vasa_VASAFault &fault) {
    fault = NOT_IMPLEMENTED;
    fault.setMessageId("E0003");
    fault.setMessage("Not implement");
    return false;
}
