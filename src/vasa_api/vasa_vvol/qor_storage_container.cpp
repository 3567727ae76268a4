/*
 * Keeps storage containers as independent values and picks the CPG for a new VVol. The choice
 * narrows a container's CPGs by dedup ability, name prefix, room for the requested size, fill
 * level and finally a fixed order of device and RAID type, ending early once a single one is left.
 * Room comes from the CPG's own growth limit or, without one, from the array through two
 * process-wide caches, each behind its own mutex. Profiles are rebuilt from the CPGs when
 * requested and handed out as deep copies, so the CPGs, credential and user domain must be set
 * beforehand.
 */
#include "vasa_vvol/qor_storage_container.h"

#include <cstdlib>
#include <mutex>

#include "log.h"
#include "qortcl_api.h"
#include "vasa_common_objs.h"
#include "vasa_session_profile.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_capability_profile.h"

namespace {

// Compared with ">", so totals aged 599 s are still used and those aged 600 s are read again.
const long kPDCacheSecs = 599;   // totals older than this are read again
// Compared with "<", so an entry aged exactly 300 s is already stale.
const long kLDCacheSecs = 300;
const int kFullPercent = 90;

// Tie-break of the last candidates: device type followed by RAID type, best first.
const char *const kDevRaidOrder[] = {"FCr5", "FCr6", "FCr1", "NLr6", "NLr1", "NLr5",
                                     "SSDr5", "SSDr6", "SSDr1", "FCr0", "NLr0", "SSDr0"};

// -1 marks a total that has not been read, which keeps it apart from a real total of 0. The index
// is the one devtype_index returns.
struct PDTotals {
    long total[3] = {-1, -1, -1};  // FC, NL, SSD
    long free[3] = {-1, -1, -1};
    time_t lastRenewCacheTime = 0;
};

// Held during the array query too, so callers that arrive meanwhile wait and then find the fresh
// totals.
std::mutex g_pd_mutex;
PDTotals g_pd;

struct CachedFreeLD {
    long ldFreeMB = 0;
    time_t lastRenewCacheTime = 0;
};

// Guards the map below, whose key is the text of the growth arguments; also held during the query.
std::mutex ldCacheMutex;
std::map<std::string, CachedFreeLD> cachedFreeLDMap;

int devtype_index(const std::string &devtype) {
    if (devtype == "FC") return 0;
    if (devtype == "NL") return 1;
    if (devtype == "SSD") return 2;
    return -1;
}

std::string arg_after(const std::vector<std::string> &args, const char *keyword) {
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i] == keyword) return i + 1 < args.size() ? args[i + 1] : std::string();
    return std::string();
}

// Takes the leading whole number: "1024.75" gives 1024, and text without a leading number gives 0.
long int_part(const std::string &text) { return std::atol(text.c_str()); }

std::vector<std::string> sdg_args(const QorCpgType &cpg) {
    std::vector<std::string> args;
    Parser::parseToList(cpg.sdgrow.gargs, args);
    return args;
}

// A text comparison: exactly "0" stands for no growth limit.
bool has_limit(const QorCpgType &cpg) { return cpg.sdgrow.glimit != "0"; }

long limit_mb(const QorCpgType &cpg) { return int_part(cpg.sdgrow.glimit); }

// Multiplies before dividing to keep precision, then rounds down: 20971520 gives 10240 MB, and
// 2047 gives 0.
long used_mb(const QorCpgType &cpg) { return int_part(cpg.usrusedr) * 512 / 1048576; }

}  // namespace

std::string getRaidFromSdgArgs(const std::vector<std::string> &args) { return arg_after(args, "-t"); }

std::string getDevTypeFromSdgArgs(const std::vector<std::string> &args) { return arg_after(args, "-devtype"); }

// The inner block releases the first mutex before the second is taken, so the two are not held
// together and no lock order arises.
void vasa_reset_space_caches() {
    {
        std::lock_guard<std::mutex> lock(g_pd_mutex);
        g_pd = PDTotals();
    }
    std::lock_guard<std::mutex> lock(ldCacheMutex);
    cachedFreeLDMap.clear();
}

bool getPDSpace(const Credential &credential, const std::string &devtype, long &totalSizeMB, long &freeSizeMB) {
    std::lock_guard<std::mutex> lock(g_pd_mutex);
    time_t now = vp_now();
    // The initial renewal time of 0 makes the first call count as expired.
    if (now - g_pd.lastRenewCacheTime > kPDCacheSecs) {
        g_pd = PDTotals();
        // Stamped before the query. If that query fails, the totals are still -1, so the next call
        // asks the array again despite the fresh time.
        g_pd.lastRenewCacheTime = now;
    }
    int index = devtype_index(devtype);
    if (index >= 0 && g_pd.total[index] >= 0) {
        totalSizeMB = g_pd.total[index];
        freeSizeMB = g_pd.free[index];
        return true;
    }
    std::vector<QorPDType> pds;
    std::string error;
    if (qortcl_getpd(credential, pds, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "qortcl_getpd failed, error: %s\n", error.c_str());
        return false;
    }
    // Zeroed only once a reply has arrived. This turns "not read" into a countable 0, so a type
    // without disks is cached as 0 too. One reply fills all three types.
    for (int i = 0; i < 3; ++i) g_pd.total[i] = g_pd.free[i] = 0;
    for (const QorPDType &pd : pds) {
        int type = devtype_index(pd.devtype);
        // Disks that are not valid, or of a type without a slot, add nothing to either sum.
        if (pd.state != "valid" || type < 0) continue;
        g_pd.total[type] += int_part(pd.capacity.total);
        g_pd.free[type] += int_part(pd.capacity.free);
    }
    // An unknown type has no slot to answer from, but the totals just read stay cached for the
    // known types.
    if (index < 0) {
        VP_LOG(LOG_SEVERE, "Unknown devtype: %s", devtype.c_str());
        return false;
    }
    totalSizeMB = g_pd.total[index];
    freeSizeMB = g_pd.free[index];
    return true;
}

bool getFreeLDSpace(const Credential &credential, const std::string &gargs, long &sizeMB) {
    std::lock_guard<std::mutex> lock(ldCacheMutex);
    time_t now = vp_now();
    auto it = cachedFreeLDMap.find(gargs);
    // Keyed by the exact argument text, so CPGs with identical growth arguments share one query.
    if (it != cachedFreeLDMap.end() && now - it->second.lastRenewCacheTime < kLDCacheSecs) {
        sizeMB = it->second.ldFreeMB;
        return true;
    }
    CachedFreeLD &entry = cachedFreeLDMap[gargs];
    entry.ldFreeMB = 0;
    entry.lastRenewCacheTime = now;
    std::vector<QorSpaceType> spaces;
    std::string error;
    if (qortcl_getspace(credential, "", "", gargs, spaces, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "qortcl_space failed, error: %s\n", error.c_str());
        return false;
    }
    // A reply without rows: no space to offer.
    entry.ldFreeMB = spaces.empty() ? 0 : int_part(spaces[0].usemb);
    sizeMB = entry.ldFreeMB;
    return true;
}

bool getStorageContainerInfo(VasaSessionProfile *sessionProfile, const std::string &containerId,
                             QorStorageContainer &storageContainer) {
    if (containerId.empty() || !sessionProfile) {
        VP_LOG(LOG_INFO, "getStorageContainerInfo, containerId.empty || sessionProfile == NULL\n");
        return false;
    }
    VP_LOG(LOG_INFO, "getStorageContainerInfo, containerId = %s\n", containerId.c_str());
    VP_LOG(LOG_INFO, "getStorageContainerInfo, storageContainers.size = %ld\n",
           static_cast<long>(sessionProfile->storageContainers.size()));
    // The assignment is a deep copy, so the caller may change or destroy its container without
    // touching the session's.
    for (const QorStorageContainer &c : sessionProfile->storageContainers) {
        if (c.uniqueId == containerId) {
            storageContainer = c;
            return true;
        }
    }
    VP_LOG(LOG_INFO, "getStorageContainerInfo, no storage container is found\n");
    return false;
}

// Written out because the profiles own their typed values: a memberwise copy would leave two
// containers releasing the same values. A new member must be added both here and in the assignment
// operator.
QorStorageContainer::QorStorageContainer(const QorStorageContainer &other)
    : Vasa_StorageContainer(other),
      mCapabilityCpgs(other.mCapabilityCpgs),
      mEsxHosts(other.mEsxHosts),
      mContainerCookies(other.mContainerCookies),
      mUserDomainName(other.mUserDomainName),
      mCredential(other.mCredential) {
    copyProfilesFrom(other);
}

QorStorageContainer &QorStorageContainer::operator=(const QorStorageContainer &other) {
    // Needed for correctness: freeProfiles below would otherwise destroy the very profiles about
    // to be copied.
    if (this == &other) return *this;
    Vasa_StorageContainer::operator=(other);
    mCapabilityCpgs = other.mCapabilityCpgs;
    mEsxHosts = other.mEsxHosts;
    mContainerCookies = other.mContainerCookies;
    mUserDomainName = other.mUserDomainName;
    mCredential = other.mCredential;
    // Comes before the copy because copyProfilesFrom appends to whatever mProfiles holds.
    freeProfiles();
    copyProfilesFrom(other);
    return *this;
}

QorStorageContainer::~QorStorageContainer() { freeProfiles(); }

void QorStorageContainer::freeProfiles() { ws2cpp_free_storageProfileLst(mProfiles); }

void QorStorageContainer::copyProfilesFrom(const QorStorageContainer &other) {
    std::string error;
    for (const Vasa_StorageProfile &p : other.mProfiles) {
        Vasa_StorageProfile copy;
        // Out of memory: the copy lacks the profile, and the next rebuild brings it back.
        if (vasa_copy_profile(p, copy, error)) mProfiles.push_back(copy);
    }
}

std::string QorStorageContainer::getCpgId(const std::string &profileId) const {
    // Matches on the CPG's uuid, which is also its profile id, and returns the array's own id for
    // it.
    for (const QorStorageContainerCapabilityToCpgMap &m : mCapabilityCpgs)
        if (m.memberProperties.uuid == profileId) return m.memberProperties.id;
    return std::string();
}

// Old profiles are released first, so after a failure the previous set is gone.
bool QorStorageContainer::rebuildProfiles(std::string &error) {
    freeProfiles();
    error.clear();
    std::vector<QorCpgType> cpgs;
    for (const QorStorageContainerCapabilityToCpgMap &m : mCapabilityCpgs) cpgs.push_back(m.memberProperties);
    return ::getProfiles(cpgs, mUserDomainName, mProfiles, error);
}

bool QorStorageContainer::getProfiles(std::vector<Vasa_StorageProfile> &profiles, std::string &error) {
    // The caller's list is released before it is refilled, so it must be empty or own its values.
    ws2cpp_free_storageProfileLst(profiles);
    if (!rebuildProfiles(error)) {
        VP_LOG(LOG_SEVERE, "QorStorageContainer::getProfiles failed, error: %s", error.c_str());
        return false;
    }
    for (const Vasa_StorageProfile &p : mProfiles) {
        Vasa_StorageProfile copy;
        if (!vasa_copy_profile(p, copy, error)) {
            // Drops the copies already made, so a failure hands out no partial list.
            ws2cpp_free_storageProfileLst(profiles);
            VP_LOG(LOG_SEVERE, "QorStorageContainer::getProfiles failed, error: %s", error.c_str());
            return false;
        }
        profiles.push_back(copy);
    }
    return true;
}

// Narrows the candidates step by step and returns as soon as one is left. An empty name means no
// candidate, no positive room, a failed space query or no match in the final ranking.
std::string QorStorageContainer::getDefaultCPG(long requestedVvolSizeMB, bool dedup) {
    if (mCapabilityCpgs.empty()) return std::string();
    std::vector<const QorCpgType *> candidates;
    for (const QorStorageContainerCapabilityToCpgMap &m : mCapabilityCpgs)
        if (!dedup || vasa_cpg_can_dedup(m.memberProperties)) candidates.push_back(&m.memberProperties);
    if (candidates.empty()) return std::string();
    // A sole candidate is taken without looking at its space; the requested size matters only when
    // there is a choice.
    if (candidates.size() == 1) return candidates[0]->name;

    std::vector<const QorCpgType *> named, others;
    // CPGs whose name starts with "vvol_" take precedence: if there are any, the others are
    // dropped, and a single one wins at once, again without a space check.
    for (const QorCpgType *c : candidates) (c->name.compare(0, 5, "vvol_") == 0 ? named : others).push_back(c);
    if (named.size() == 1) return named[0]->name;
    candidates = named.empty() ? others : named;

    std::string defaultCpgName;
    long mostFreeSizeMB = 0;
    // Remembers the roomiest CPG as a fallback. The strict comparison keeps the earlier of two
    // equals, and a CPG with no room left is not remembered.
    auto consider = [&](const QorCpgType *c, long room) {
        if (room > mostFreeSizeMB) {
            mostFreeSizeMB = room;
            defaultCpgName = c->name;
        }
    };

    // First pass: room for the requested size.
    std::vector<const QorCpgType *> kept;
    for (const QorCpgType *c : candidates) {
        long room;
        // With a limit of 102400 MB and 10240 MB used, the room is 92160 MB, so a request of 10240
        // MB keeps the CPG. Without a limit the array's free logical-disk space for the growth
        // arguments counts.
        if (has_limit(*c)) {
            room = limit_mb(*c) - used_mb(*c);
        } else if (!getFreeLDSpace(mCredential, c->sdgrow.gargs, room)) {
            // One failed query ends the choice, because the remaining CPGs could not be compared
            // fairly.
            return std::string();
        }
        consider(c, room);
        if (room >= requestedVvolSizeMB) kept.push_back(c);
    }
    if (kept.size() == 1) return kept[0]->name;
    // None holds the requested size, so the roomiest one is returned although it is too small; the
    // name is empty if none had any room.
    if (kept.empty()) return defaultCpgName;
    candidates.swap(kept);
    kept.clear();
    // The fallback starts afresh because the second pass may measure room differently, by physical
    // disks instead of logical-disk space.
    defaultCpgName.clear();
    mostFreeSizeMB = 0;

    // Second pass: not nearly full.
    for (const QorCpgType *c : candidates) {
        if (has_limit(*c)) {
            long limit = limit_mb(*c), used = used_mb(*c);
            consider(c, limit - used);
            // At limit 1000 and used 900 both sides are 90000, so a CPG filled to exactly 90
            // percent is dropped here.
            if (100 * used < kFullPercent * limit) kept.push_back(c);
        } else {
            long total = 0, free = 0;
            if (!getPDSpace(mCredential, getDevTypeFromSdgArgs(sdg_args(*c)), total, free)) return std::string();
            consider(c, free);
            // The bound is inclusive, unlike the one for limited CPGs: total 1000 and free 100
            // gives 90000 on both sides and the CPG stays.
            if (100 * (total - free) <= kFullPercent * total) kept.push_back(c);
        }
    }
    if (kept.size() == 1) return kept[0]->name;
    // Every candidate is nearly full, so the one with the most room is used.
    if (kept.empty()) return defaultCpgName;

    // The ranking is the outer loop, so a better type wins wherever its CPG stands; among equals
    // the first CPG wins. Arguments "-t r6 -devtype FC" form "FCr6", which beats "NLr6".
    for (const char *rank : kDevRaidOrder) {
        for (const QorCpgType *c : kept) {
            std::vector<std::string> args = sdg_args(*c);
            if (getDevTypeFromSdgArgs(args) + getRaidFromSdgArgs(args) == rank) return c->name;
        }
    }
    VP_LOG(LOG_WARNING, "Cannot find default CPG");
    return std::string();
}

bool QorStorageContainer::getDefaultProfiles(long requestedVvolSizeMB, std::vector<Vasa_DefaultProfile> &defaultProfiles) {
    defaultProfiles.clear();
    std::string error;
    // Fills mProfiles, which the loop below searches, so it must run before that search.
    if (!rebuildProfiles(error)) {
        VP_LOG(LOG_SEVERE, "QorStorageContainer::getDefaultProfiles failed, error: %s", error.c_str());
        return false;
    }
    std::string cpg = getDefaultCPG(requestedVvolSizeMB, false);
    if (cpg.empty()) {
        VP_LOG(LOG_SEVERE, "Can't find default CPG");
        return false;
    }
    for (const Vasa_StorageProfile &p : mProfiles) {
        // The default CPG is known by name, so its profile is found by the equal profile name.
        if (p.name != cpg) continue;
        Vasa_DefaultProfile def;
        // A deep copy, because the values changed below and handed to the caller must not be those
        // the container owns.
        if (!vasa_copy_profile(p, def, error)) return false;
        def.entityType = {VVOL_CONFIG, VVOL_DATA, VVOL_SWAP, VVOL_MEMORY};
        if (!def.constraints.subProfiles.empty()) {
            for (Vasa_CapabilityInstance &cap : def.constraints.subProfiles[0].capability) {
                // Only the first capability with this id in the first sub-profile is emptied, and
                // just the first property of its first constraint. The emptiness tests guard those
                // fixed indexes.
                if (cap.capabilityId.id != "snapshotProvisioningGroup") continue;
                if (!cap.constraint.empty() && !cap.constraint[0].propertyInstance.empty()) {
                    Vasa_AnyType &value = cap.constraint[0].propertyInstance[0].value;
                    free_Vasa_AnyType(&value);  // the type stays a discrete set, without members
                }
                break;
            }
        }
        defaultProfiles.push_back(def);
        return true;
    }
    // Reached when a default CPG was chosen but none of the rebuilt profiles carries its name.
    return false;
}
