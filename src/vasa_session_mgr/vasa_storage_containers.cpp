// A session's storage containers (one per array domain it may use, or the root container) and
// capability profiles (one per CPG), and the container of a VVol. A domain's container id lives on
// the array as its key-value "VP-SC-uuid", read back by every session across restarts.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "log.h"
#include "qor_storage_info.h"
#include "vasa_session_profile.h"
#include "vasa_uuid.h"
#include "vasa_vvol/vasa_capability_profile.h"
#include "vasa_common_objs.h"

// Held from the first read to the store of a new id. Without it two sessions could both find a
// domain without an id and store different ones, and one would keep an id the array no longer has.
std::mutex domainMutex;

namespace {

// Used both to store the id and to find it again, so a changed text would make known domains look
// as if they had none.
const char kContainerIdKey[] = "VP-SC-uuid";
// Marks the made-up root domain record in readStorageContainers and forms the second group of the
// root container's id.
const char kRootDomainId[] = "9999";
// Reads tried before the array counts as not answering, with a pause of 1 ms after a failed one.
const int kIdReads = 10;

// Puts zeros in front up to the width and cuts nothing: "1234" at width 8 gives "00001234", and a
// longer text comes back unchanged.
std::string left_pad(const std::string &text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), '0') + text;
}

bool is_ao(const std::string &aocfgid) { return !aocfgid.empty() && aocfgid != "0" && aocfgid != "-"; }

// The container id stored on a domain, created when the domain has none. A read that fails is an
// array that did not answer, not a domain without id: the build fails and the stored id stays.
bool domain_container_id(const Credential &credential, const QorDomainType &domain, std::string &id,
                         std::string &error) {
    // The lock spans the array commands and the pauses, so other sessions needing a domain id wait
    // meanwhile.
    std::lock_guard<std::mutex> lock(domainMutex);
    QortclStatus status = QORTCL_SUCCESS;
    std::vector<QorKeyValuesType> pairs;
    for (int read = 0; read < kIdReads; ++read) {
        // Drops whatever a failed read may have left, so that the pairs come from one read.
        pairs.clear();
        status = qortcl_getkeyvalues(credential, "DOM", domain.id, kContainerIdKey, pairs, error);
        if (status == QORTCL_SUCCESS) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (status != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "buildStorageContainers, qortcl_getkeyvalues failed for domain: %s, error: %s",
               domain.name.c_str(), error.c_str());
        return false;
    }
    for (const QorKeyValuesType &kv : decodeKeyValuePairs(pairs)) {
        // An empty stored value counts as no id, and a new one is made below.
        if (kv.key == kContainerIdKey && !kv.value.empty()) {
            id = kv.value;
            return true;
        }
    }
    // The new id reaches the caller after the array has accepted it. When the store fails the
    // caller gets none, so no session works with an id that others could not read back.
    std::string uuid = vp_random_uuid();
    if (qortcl_setkv(credential, "domain", domain.name, std::string(kContainerIdKey) + "=" + uuid, error) !=
        QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "qortcl_setkv -domain failed");
        return false;
    }
    id = uuid;
    return true;
}

}  // namespace

std::string VasaSessionProfile::rootContainerId(const std::string &arrayId) {
    // Array id "1234" gives "00001234-9999-0000-0000-000000000000". It is computed alone from the
    // array id, so nothing has to be stored for the root container.
    return left_pad(arrayId, 8) + "-" + left_pad(kRootDomainId, 4) + "-0000-0000-000000000000";
}

bool VasaSessionProfile::buildStorageContainers(std::string &error) {
    std::vector<QorStorageContainer> built;
    if (!readStorageContainers(built, error)) return false;
    // A successful read may hold no container, for instance on an array without CPGs; the
    // session's list then becomes empty.
    storageContainers.swap(built);
    return true;
}

// Works in two steps: first it chooses the domains the session may use, then it shares out the
// CPGs among them and makes a container for a domain that has some. False means an array command
// failed; finding nothing to offer is a success with an empty list.
bool VasaSessionProfile::readStorageContainers(std::vector<QorStorageContainer> &containers, std::string &error) {
    containers.clear();
    error.clear();
    std::vector<QorDomainType> domains;
    if (qortcl_getdomain(mCredential, domains, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "buildStorageContainers, qortcl_getdomain failed");
        return false;
    }
    // An unrestricted user goes on without domains, since the root container needs no domain
    // record.
    if (domains.empty() && userDomainName != "all") {
        VP_LOG(LOG_INFO, "buildStorageContainers, qortcl_getdomain returned empty");
        return true;
    }
    std::vector<QorDomainType> chosen;
    // A host assigned "set:prod" gets the domains of the set "prod"; compare also copes with names
    // shorter than four characters, which do not match.
    if (isEsxHost && assignedDomain.compare(0, 4, "set:") == 0) {
        std::vector<QorSetType> sets;
        if (qortcl_getdomainset(mCredential, assignedDomain.substr(4), sets, error) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "buildStorageContainers, qortcl_getdomainset failed");
            return false;
        }
        if (sets.empty()) {
            VP_LOG(LOG_SEVERE, "buildStorageContainers, qortcl_getdomainset returned empty");
            return true;
        }
        // Set members are names, but the id lookup needs the domain's record. A member absent from
        // the user's domain listing is passed over.
        for (const std::string &member : sets[0].members)
            for (const QorDomainType &d : domains)
                if (d.name == member) {
                    chosen.push_back(d);
                    break;
                }
    } else if (isEsxHost) {
        for (const QorDomainType &d : domains)
            if (d.name == assignedDomain) {
                chosen.push_back(d);
                break;
            }
    } else {
        chosen = domains;
    }
    const std::string arrayId = QorStorageInfo::getBrisenId();
    // Replaces the choice made above, for hosts too: an unrestricted user gets the root container
    // alone, unless the assigned domain is "{}".
    if (userDomainName == "all" && assignedDomain != "{}") {
        QorDomainType root;
        root.id = kRootDomainId;
        root.name = rootDomainName(arrayId);
        chosen = {root};
    }
    // Listed once here and then filtered for each chosen domain.
    std::vector<QorCpgType> cpgs;
    if (qortcl_getcpg(mCredential, "", cpgs, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "buildStorageContainers, qortcl_getcpg failed");
        return false;
    }
    // An array without CPGs offers no container; that is no reason to refuse the session.
    if (cpgs.empty()) {
        VP_LOG(LOG_INFO, "buildStorageContainers, qortcl_getcpg returned empty");
        return true;
    }
    for (const QorDomainType &domain : chosen) {
        const bool root = domain.id == kRootDomainId;
        std::string id;
        if (root) {
            id = rootContainerId(arrayId);
        } else if (!domain_container_id(mCredential, domain, id, error)) {
            // One domain without an answer fails the whole build, so the session keeps its former
            // list and not a partial one.
            return false;
        }
        std::vector<QorStorageContainerCapabilityToCpgMap> entries;
        const bool rootName = domain.name == rootDomainName(arrayId);
        for (const QorCpgType &cpg : cpgs) {
            // A CPG outside any domain reports "-" and belongs to the root container: with array
            // id "1234" it goes to "1234_Root".
            if (cpg.domain != domain.name && !(rootName && cpg.domain == "-")) continue;
            QorStorageContainerCapabilityToCpgMap entry;
            // The CPG's uuid is also what buildCapabilityProfiles matches profile ids against,
            // which ties a container's capabilities to the session's profiles.
            entry.capabilityId = cpg.uuid;
            entry.memberProperties = cpg;
            entry.isAOObj = is_ao(cpg.aocfgid);
            entries.push_back(entry);
        }
        // A domain without CPGs gives no container, although its id has been read or created by
        // now.
        if (entries.empty()) continue;
        QorStorageContainer container;
        container.uniqueId = id;
        container.name = domain.name;
        container.setCapabilityCpgs(entries);
        // The container's CPGs are those of its domain: a user of several domains sees them as the
        // user of that domain.
        bool own = false;
        for (const std::string &d : userDomainNames) own = own || d == domain.name;
        // For the root container, whose name is no array domain, the user's own "all" is what
        // normally remains.
        container.setUserDomainName(own ? domain.name : userDomainName);
        container.setCredential(mCredential);
        containers.push_back(container);
    }
    return true;
}

std::string VasaSessionProfile::containerIdOfDomain(const std::string &domain) const {
    // Containers carry their domain's name, so "-" must first be turned into the root container's
    // name.
    const std::string name = domain == "-" ? rootDomainName(QorStorageInfo::getBrisenId()) : domain;
    for (const QorStorageContainer &c : storageContainers)
        if (c.name == name) return c.uniqueId;
    return std::string();
}

// Needs the profiles, containers and LUN cache built beforehand, because it reads those and asks
// the array for none of them. Both maps are emptied first, so a second call starts over.
void VasaSessionProfile::seedEventObjects() {
    eventCpgs.clear();
    for (const QorCapabilityProfile &profile : capabilityProfiles)
        eventCpgs.emplace(profile.id, EventCpg{profile.name, profile.domain, containerIdOfDomain(profile.domain)});
    // The first entry of a serial stands for its VLUN, as the VLUN events find it.
    eventVluns.clear();
    // emplace keeps an existing key, which is what lets the first entry win. strtol gives 0 for a
    // serial that does not start with a number.
    for (const LunInfo &entry : cachedVLuns)
        eventVluns.emplace(std::strtol(entry.lunProperty.serial.c_str(), nullptr, 10),
                           EventVlun{entry.lunProperty.vwwn, entry.lunProperty.isSubLun});
    eventObjectsSeeded = true;
}

bool VasaSessionProfile::buildCapabilityProfiles(std::string &error) {
    std::vector<QorCpgType> cpgs;
    if (qortcl_getcpg(mCredential, "", cpgs, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "buildCapabilityProfiles, qortcl_getcpg failed");
        return false;
    }
    freeCapabilityProfiles();
    if (cpgs.empty()) {
        VP_LOG(LOG_INFO, "buildCapabilityProfiles, qortcl_getcpg returned empty");
        return true;
    }
    std::vector<Vasa_StorageProfile> profiles;
    // Profiles are collected domain by domain for a user who may see several.
    for (const std::string &domain : vasa_visible_domains(userDomainNames, userDomainName)) {
        std::vector<Vasa_StorageProfile> part;
        if (!getProfiles(cpgs, domain, part, error)) {
            // No session record holds these values yet, so both the partial list and the earlier
            // domains' profiles must be released here.
            ws2cpp_free_storageProfileLst(part);
            ws2cpp_free_storageProfileLst(profiles);
            VP_LOG(LOG_SEVERE, "buildCapabilityProfiles, getProfiles failed");
            return false;
        }
        // The copied records point to the same typed values, so ownership passes to profiles and
        // part must not be freed afterwards.
        profiles.insert(profiles.end(), part.begin(), part.end());
    }
    for (Vasa_StorageProfile &profile : profiles) {
        bool taken = false;
        for (const QorCpgType &cpg : cpgs) {
            // The profile itself lacks the CPG's domain and array id, so it is joined to the CPG
            // listing by uuid. A profile without a CPG gets no record.
            if (cpg.uuid != profile.profileId) continue;
            QorCapabilityProfile p;
            p.createdBy = profile.createdBy;
            p.creationTimeSecs = profile.creationTimeSecs;
            p.description = profile.description;
            p.generationId = profile.generationId;
            p.lastUpdatedBy = profile.lastUpdatedBy;
            p.lastUpdatedTimeSecs = profile.lastUpdatedTimeSecs;
            p.name = profile.name;
            p.profileId = profile.profileId;
            if (!profile.constraints.subProfiles.empty()) {
                // The first record takes the profile's values; a second CPG of the same uuid a copy.
                if (!taken) {
                    p.constraints.subProfiles.push_back(profile.constraints.subProfiles[0]);
                } else {
                    // Two records sharing one set of values would release it twice, hence the deep
                    // copy. If that fails, the record stays without constraints and the build goes
                    // on.
                    Vasa_StorageProfile copy;
                    Vasa_StorageProfile one;
                    one.constraints.subProfiles.push_back(profile.constraints.subProfiles[0]);
                    if (vasa_copy_profile(one, copy, error)) p.constraints = copy.constraints;
                }
            }
            p.domain = cpg.domain;
            p.id = cpg.id;
            capabilityProfiles.push_back(p);
            taken = true;
        }
        // Values no record took are released here; the others now belong to capabilityProfiles.
        for (size_t i = taken ? 1 : 0; i < profile.constraints.subProfiles.size(); ++i) {
            Vasa_StorageProfile rest;
            rest.constraints.subProfiles.push_back(profile.constraints.subProfiles[i]);
            ws2cpp_free_storageProfile(rest);
        }
    }
    return true;
}

bool VasaSessionProfile::getStorageContainerByVvolId(const std::string &vvolId, QorStorageContainer &container,
                                                     std::vector<QorKeyValuesType> &keyValuePairs,
                                                     std::string &error) {
    if (vvolId.empty()) {
        error.clear();
        VP_LOG(LOG_SEVERE, "getStorageContainerByVvolId, vvolId is empty");
        return false;
    }
    VvProperty vv;
    // An unknown volume leaves the error empty, while a failed array command leaves its message,
    // and both pass to the caller unchanged.
    if (!getVVFromVvolId(vvolId, vv, error)) {
        VP_LOG(LOG_SEVERE, "getStorageContainerByVvolId, getVVFromVvolId failed");
        return false;
    }
    return getStorageContainerByVolume(vv.id, vv.name, vv.domain, container, keyValuePairs, error);
}

// Goes from the volume's domain to the container id stored on it, then looks that id up among the
// session's containers. The two outputs are written at the very end, so a false return leaves them
// as the caller had them.
bool VasaSessionProfile::getStorageContainerByVolume(const std::string &vvId, const std::string &vvName,
                                                     const std::string &vvDomain, QorStorageContainer &container,
                                                     std::vector<QorKeyValuesType> &keyValuePairs,
                                                     std::string &error) {
    error.clear();
    std::vector<QorDomainType> domains;
    if (qortcl_getdomain(mCredential, domains, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "qortcl_getdomain failed, error:%s", error.c_str());
        return false;
    }
    // A volume in "-" needs no domain record, so an empty listing does not matter to it.
    if (domains.empty() && vvDomain != "-") {
        error.clear();
        VP_LOG(LOG_SEVERE, "qortcl_getdomain returned empty");
        return false;
    }
    std::string id;
    if (vvDomain == "-") {
        id = rootContainerId(QorStorageInfo::getBrisenId());
    } else {
        const QorDomainType *domain = nullptr;
        for (const QorDomainType &d : domains)
            if (d.name == vvDomain) {
                domain = &d;
                break;
            }
        if (!domain) {
            // An empty error tells the caller that no array command failed and the volume is just
            // not in reach.
            error.clear();
            VP_LOG(LOG_SEVERE, "Can't find domain: %s", vvDomain.c_str());
            return false;
        }
        std::vector<QorKeyValuesType> pairs;
        if (qortcl_getkeyvalues(mCredential, "DOM", domain->id, "", pairs, error) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "getStorageContainerByVvolId, qortcl_getkeyvalues failed");
            return false;
        }
        if (pairs.empty()) {
            error.clear();
            VP_LOG(LOG_WARNING, "getStorageContainerByVvolId, qortcl_getkeyvalues returned empty");
            return false;
        }
        // The id is looked up here but not created; creating it is left to the container build.
        for (const QorKeyValuesType &kv : decodeKeyValuePairs(pairs))
            if (kv.key == kContainerIdKey) {
                id = kv.value;
                break;
            }
    }
    // Covers both a domain without the key and one whose stored value is empty.
    if (id.empty()) {
        error.clear();
        VP_LOG(LOG_SEVERE, "Can't find Storage Container ID for vv: %s", vvName.c_str());
        return false;
    }
    std::vector<QorKeyValuesType> vvPairs;
    if (qortcl_getkeyvalues(mCredential, "vv", vvId, "", vvPairs, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "qortcl_getkeyvalues failed for vv: %s", vvName.c_str());
        return false;
    }
    if (vvPairs.empty()) {
        error.clear();
        VP_LOG(LOG_WARNING, "qortcl_getkeyvalues returned empty for vv: %s", vvName.c_str());
        return false;
    }
    // Searches the session's cached list, so a container the array knows but this session was not
    // given is not found.
    for (const QorStorageContainer &c : storageContainers) {
        if (c.uniqueId != id) continue;
        container = c;
        keyValuePairs = decodeKeyValuePairs(vvPairs);
        return true;
    }
    error.clear();
    VP_LOG(LOG_SEVERE, "Can't find Storage Container for vv: %s", vvName.c_str());
    return false;
}
