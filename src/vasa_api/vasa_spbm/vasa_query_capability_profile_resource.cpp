/*
 * Works out which capability profiles belong to containers and LUNs from the containers, cached
 * LUNs and profiles held by the borrowed session. Without ids it walks all containers and then the
 * exported volumes. With ids it sorts each one into a kind and a key, refuses the request when
 * none is usable, gathers the profiles of each distinct resource into two maps, and finally writes
 * the answer from those maps in request order.
 */
#include "vasa_spbm/vasa_query_capability_profile_resource.h"

#include <algorithm>
#include <map>

#include "log.h"
#include "qor_storage_info.h"
#include "vasa_common_objs.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

const char kOp[] = "vasa_queryCapabilityProfileForResource";

// What a requested id names: a container (its id), a LUN (its volume WWN) or nothing.
struct Resource {
    enum Kind { NONE, CONTAINER, LUN } kind = NONE;
    // What the session's records are compared with: for a LUN just the WWN part of the id, for
    // NONE empty.
    std::string key;
};

// The colon decides which form is tried. With array id A and WWN W, "A:vv:W" becomes a LUN with
// key W, while an id of another type, such as "A:schema:W", stays NONE.
Resource sort_id(const std::string &id) {
    Resource r;
    if (id.find(':') == std::string::npos) {
        if (isValidIdentifier(HYPHENS_ONLY_FORMAT, id)) r = {Resource::CONTAINER, id};
        return r;
    }
    std::map<std::string, std::string> parsed;
    // An id that does not parse is no failure of the request, it merely stays NONE, so this fault
    // goes nowhere.
    Vasa_VASAFault ignored;
    if (VasaUid::parseUid(id, parsed, ignored) && parsed["Type"] == "vv") r = {Resource::LUN, parsed["Value"]};
    return r;
}

// The session's first exported whole LUN of the volume with that WWN, or null.
const LunInfo *cached_lun(const VasaSessionProfile &session, const std::string &wwn) {
    // The pointer returned leads into the session's own list and holds only while that list is
    // unchanged. An entry counts as a whole LUN unless its flag is exactly "Yes".
    for (const LunInfo &lun : session.cachedVLuns)
        if (lun.lunProperty.vwwn == wwn && lun.lunProperty.isSubLun != "Yes") return &lun;
    return nullptr;
}

const QorStorageContainer *container(const VasaSessionProfile &session, const std::string &id) {
    for (const QorStorageContainer &c : session.storageContainers)
        if (c.uniqueId == id) return &c;
    return nullptr;
}

// The capability profile of the LUN's volume: that of the volume's user CPG when it is one of the
// session's, else empty. It reads the session's records only.
bool getCapabilityProfileIdForStorageLun(const VasaSessionProfile &session, const std::string &wwn,
                                         std::string &capability_profileId, Vasa_VASAFault &fault) {
    // A missing LUN, volume record or CPG is not an error: each path returns true and leaves
    // `capability_profileId` as it came in, so the caller has to pass it empty.
    fault = SUCCESS;
    const LunInfo *lun = cached_lun(session, wwn);
    if (!lun || lun->vvProperties.empty()) return true;
    const VvProperty &vv = lun->vvProperties.front();
    for (const QorCapabilityProfile &profile : session.capabilityProfiles) {
        // The name counts only when the volume carries no CPG id. With a CPG id that matches none
        // of the session's profiles the result stays empty, even if the CPG name would match one.
        if ((!vv.usrcpgid.empty() && profile.id == vv.usrcpgid) ||
            (vv.usrcpgid.empty() && !vv.usr_cpg_name.empty() && profile.name == vv.usr_cpg_name)) {
            capability_profileId = profile.profileId;
            return true;
        }
    }
    return true;
}

// The profile ids of a container; false with the fault set when they cannot be built.
bool container_profile_ids(QorStorageContainer &c, std::vector<std::string> &ids, Vasa_VASAFault &fault) {
    std::vector<Vasa_StorageProfile> profiles;
    std::string error;
    if (!c.getProfiles(profiles, error)) {
        VP_LOG(LOG_SEVERE, "vasa_queryCapabilityProfileForResource getProfiles failed, error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    // Only the ids are kept, copied out before the profiles and their typed values are released.
    // They are appended to whatever `ids` already holds.
    for (const Vasa_StorageProfile &p : profiles) ids.push_back(p.profileId);
    ws2cpp_free_storageProfileLst(profiles);
    return true;
}

// Every association of the session: containers, then each exported volume once.
bool all_associations(VasaSessionProfile &session, std::vector<Vasa_ResourceAssociation> &out,
                      Vasa_VASAFault &fault) {
    for (QorStorageContainer &c : session.storageContainers) {
        std::vector<std::string> ids;
        if (!container_profile_ids(c, ids, fault)) return false;
        // A container without profiles adds nothing here, whereas a volume without one is still
        // listed below with an empty profile id.
        for (const std::string &id : ids) out.push_back({id, c.uniqueId});
    }
    const std::string arrayId = QorStorageInfo::getBrisenId();
    std::vector<std::string> seen;
    for (const LunInfo &lun : session.cachedVLuns) {
        const std::string &wwn = lun.lunProperty.vwwn;
        // A volume exported several times has several entries with the same WWN. Entries with W1,
        // W1, W2 give two associations, one per volume.
        if (lun.lunProperty.isSubLun == "Yes" || std::find(seen.begin(), seen.end(), wwn) != seen.end()) continue;
        seen.push_back(wwn);
        std::string profileId;
        if (!getCapabilityProfileIdForStorageLun(session, wwn, profileId, fault)) return false;
        out.push_back({profileId, arrayId + ":vv:" + wwn});
    }
    return true;
}

}  // namespace

bool vasa_queryCapabilityProfileForResource(const Vasa_HttpCookies &httpCookies,
                                            const std::vector<std::string> &resourceIds,
                                            std::vector<Vasa_ResourceAssociation> &resourceAssociationList,
                                            Vasa_VASAFault &fault) {
    VP_LOG(LOG_FINEST, "Entering [%s]...", kOp);
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        VP_LOG(LOG_INFO, "vasa_queryCapabilityProfileForResource invalid session");
        VP_LOG(LOG_INFO, "vasa_queryCapabilityProfileForResource getSessionHelper failed");
        return false;
    }
    VasaSessionProfile &profile = *session.profile();
    // Emptied only once a session is held, so a refused session leaves the caller's list
    // untouched.
    resourceAssociationList.clear();
    if (resourceIds.empty()) {
        if (!all_associations(profile, resourceAssociationList, fault)) return false;
    } else {
        std::vector<Resource> resources;
        bool anyWellFormed = false, anyKnown = false;
        for (const std::string &id : resourceIds) {
            // Ids that name nothing get an entry too, which keeps `resources` and `resourceIds`
            // parallel for the last loop.
            resources.push_back(sort_id(id));
            const Resource &r = resources.back();
            anyWellFormed = anyWellFormed || r.kind != Resource::NONE;
            anyKnown = anyKnown || (r.kind == Resource::CONTAINER && container(profile, r.key)) ||
                       (r.kind == Resource::LUN && cached_lun(profile, r.key));
        }
        // One well-formed id is enough to go on, and likewise one known resource below; the other
        // ids then get an empty profile id. Both refusals carry the same fault and differ only in
        // the log.
        if (!anyWellFormed) {
            VP_LOG(LOG_WARNING, "vasa_queryCapabilityProfileForResource, Invalid Argument");
            return vasa_fail(fault, NOT_FOUND, "");
        }
        if (!anyKnown) {
            VP_LOG(LOG_WARNING, "vasa_queryCapabilityProfileForResource, not found");
            return vasa_fail(fault, NOT_FOUND, "");
        }
        // Each resource's profiles once, however often it is named.
        std::map<std::string, std::vector<std::string>> containerProfiles;
        for (QorStorageContainer &c : profile.storageContainers) {
            bool named = false;
            for (const Resource &r : resources) named = named || (r.kind == Resource::CONTAINER && r.key == c.uniqueId);
            if (!named || containerProfiles.count(c.uniqueId)) continue;
            // Indexing creates the entry even when the container turns out to have no profiles, so
            // a key in this map means the container was named and looked up.
            if (!container_profile_ids(c, containerProfiles[c.uniqueId], fault)) return false;
        }
        std::map<std::string, std::string> lunProfiles;
        for (const Resource &r : resources) {
            // A LUN unknown to the session gets no entry, and a repeated one is looked up just
            // once.
            if (r.kind != Resource::LUN || lunProfiles.count(r.key) || !cached_lun(profile, r.key)) continue;
            if (!getCapabilityProfileIdForStorageLun(profile, r.key, lunProfiles[r.key], fault)) return false;
        }
        for (size_t i = 0; i < resourceIds.size(); ++i) {
            const std::string &id = resourceIds[i];
            const Resource &r = resources[i];
            std::vector<std::string> ids;
            if (r.kind == Resource::CONTAINER && containerProfiles.count(r.key)) ids = containerProfiles[r.key];
            if (r.kind == Resource::LUN && lunProfiles.count(r.key)) ids = {lunProfiles[r.key]};
            // Covers ids that name nothing as well as containers without profiles, so each
            // requested id appears in the answer. If C has profiles P1 and P2 and X is malformed,
            // the ids C, X, C give (P1, C), (P2, C), ("", X), (P1, C), (P2, C).
            if (ids.empty()) ids = {""};
            for (const std::string &profileId : ids) resourceAssociationList.push_back({profileId, id});
        }
    }
    fault = SUCCESS;
    session.release();
    VP_LOG(LOG_FINEST, "vasa_queryCapabilityProfileForResource exit ==============\n");
    return true;
}
