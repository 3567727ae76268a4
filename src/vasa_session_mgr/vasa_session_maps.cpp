// The process-wide tables of the session profile and their upkeep threads: the vvol-id map (per
// array user), the VV-id-to-WWN map, the CPG state table that drives compaction.
#include <strings.h>

#include <cstdlib>

#include "log.h"
#include "vasa_session_profile.h"
#include "vasa_thread/vasa_thread.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_cache_util.h"

// The key pairs the array user name with the id from map_key_id, so two users who look up the same
// volume each get their own entry.
std::map<std::pair<std::string, std::string>, VvProperty> VasaSessionProfile::gVvolIdMap;
std::mutex VasaSessionProfile::gVvolIdMapMutex;
std::map<std::string, WwnEntry> VasaSessionProfile::gVvIdWwnMap;
std::mutex VasaSessionProfile::gVvIdWwnMapMutex;
// Holds one record per CPG name; updateCPGState keeps it so by searching for the name before it
// appends.
std::vector<CpgStateForCompact> VasaSessionProfile::gCPGState;
std::mutex VasaSessionProfile::gCPGTableMutex;
// Serialises the start of the cleanup thread; the two maps it sweeps are guarded by their own
// mutexes.
std::mutex VasaSessionProfile::gMapMutex;

namespace {

// The array's size counts the terminating null, so the code below uses sizeof - 1, which is 4, as
// the prefix length.
const char kVvolIdPrefix[] = "naa.";
const char kCompactOption[] = "-trimonly";

// Both threads are joined by vasa_provider_free (VasaPeriodicThread::stopAll), or at exit.
VasaPeriodicThread &compact_thread() {
    // A local static is constructed once even when several sessions arrive here together;
    // start_upkeep then starts it.
    static VasaPeriodicThread thread(VP_IV_CPG_COMPACTION, VasaPeriodicThread::WaitFirst,
                                     [] { VasaSessionProfile::compactCPGPass(); });
    return thread;
}

VasaPeriodicThread &cleanup_thread() {
    static VasaPeriodicThread thread(VP_IV_MAP_CLEANUP, VasaPeriodicThread::WaitFirst,
                                     [] { VasaSessionProfile::mapCleanupPass(); });
    return thread;
}

// Leading decimal digits as a 64-bit count; none gives 0.
int64_t leading_count(const std::string &text) { return std::strtoll(text.c_str(), nullptr, 10); }

VvProperty vv_property(const QorVVType &vv) {
    VvProperty p;
    p.id = vv.id;
    p.name = vv.name;
    p.domain = vv.domain;
    p.usrcpgid = vv.usrcpgid;
    p.snp_cpg_name = vv.snp_cpg_name;
    p.usr_cpg_name = vv.usr_cpg_name;
    p.tptype = vv.tptype;
    p.isRO = vv.isRO;
    p.wwn = vv.wwn;
    // The cleanup pass measures age from here. A later hit doesn't refresh it, so even a busy
    // entry is dropped and rebuilt once it is old enough.
    p.creationTimeSec = vp_now();
    return p;
}

// The entry still describes the volume as the cache last read it: a renamed or moved volume
// gets a new entry, so that no command goes out under a name the volume no longer has.
bool same_volume(const VvProperty &entry, const QorVVType &vv) {
    return entry.id == vv.id && strcasecmp(entry.wwn.c_str(), vv.wwn.c_str()) == 0 && entry.name == vv.name &&
           entry.domain == vv.domain;
}

// A VVol id in the map's one letter case: the id a client sends in lower case and the one the
// array's upper-case WWN gives are one entry.
std::string map_key_id(const std::string &vvolId) {
    // The caller must have checked the prefix first: substr throws on an id shorter than four
    // characters. For "naa.60ab" only "60ab" goes through cacheKey, and the prefix is put back
    // unchanged.
    return kVvolIdPrefix + VasaCacheUtil::cacheKey(vvolId.substr(sizeof kVvolIdPrefix - 1));
}

}  // namespace

// False with an empty `error` means a malformed id or a volume that no longer exists, and `vv` is
// then left as it was.
bool VasaSessionProfile::getVVFromVvolId(const std::string &vvolId, VvProperty &vv, std::string &error) {
    error.clear();
    if (vvolId.compare(0, sizeof kVvolIdPrefix - 1, kVvolIdPrefix) != 0) {
        VP_LOG(LOG_SEVERE, "getVVFromVvolId, wrong format of vvolId, [%s]", vvolId.c_str());
        return false;
    }
    const std::string wwn = vvolId.substr(sizeof kVvolIdPrefix - 1);
    const auto key = std::make_pair(mCredential.username, map_key_id(vvolId));
    // Held across the cache read as well, so that no other thread can change the entry between
    // reading the volume and comparing or storing it. Other look-ups wait meanwhile.
    std::lock_guard<std::mutex> lock(gVvolIdMapMutex);
    // Every use asks the volume cache (no array command while its entry is valid), so that an
    // entry never outlives its volume or answers for another volume under the same WWN.
    std::vector<QorVVType> vvs;
    if (VasaCacheUtil::getInstance()->getVVCache(mCredential, wwn, vvs, error, -1) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "getVVFromVvolId, getVVCache failed");
        return false;
    }
    auto it = gVvolIdMap.find(key);
    // A successful read without rows means the volume is gone, so this user's stale entry goes
    // too. That is an answer rather than a failure, hence the cleared error.
    if (vvs.empty()) {
        if (it != gVvolIdMap.end()) gVvolIdMap.erase(it);
        error.clear();
        VP_LOG(LOG_WARNING, "getVVFromVvolId, getVVCache returned empty for wwn:%s ", wwn.c_str());
        return false;
    }
    if (it != gVvolIdMap.end() && same_volume(it->second, vvs.front())) {
        vv = it->second;
        return true;
    }
    // Reached both for an unknown id and for an entry that no longer matches; the assignment
    // overwrites the old one and restarts its age.
    VvProperty entry = vv_property(vvs.front());
    gVvolIdMap[key] = entry;
    vv = entry;
    return true;
}

void VasaSessionProfile::removeVVForVvolId(const std::string &vvolId) {
    if (vvolId.compare(0, sizeof kVvolIdPrefix - 1, kVvolIdPrefix) != 0) return;
    const std::string key = map_key_id(vvolId);
    std::lock_guard<std::mutex> lock(gVvolIdMapMutex);
    // The user comes first in the key, so one id's entries aren't adjacent; the whole map is
    // walked to remove the volume for every user.
    for (auto it = gVvolIdMap.begin(); it != gVvolIdMap.end();)
        it = it->first.second == key ? gVvolIdMap.erase(it) : std::next(it);
}

bool VasaSessionProfile::getWwnForVvId(const std::string &vvId, std::string &wwn) {
    if (vvId.empty()) return false;
    std::lock_guard<std::mutex> lock(gVvIdWwnMapMutex);
    // Age isn't checked here: an entry past its limit is still returned until the cleanup pass
    // removes it.
    auto it = gVvIdWwnMap.find(vvId);
    if (it != gVvIdWwnMap.end()) {
        wwn = it->second.wwn;
        return true;
    }
    VP_LOG(LOG_INFO, "getWwnForVvId, could not find WWN in the map for vvId: %s", vvId.c_str());
    return false;
}

void VasaSessionProfile::addWwnEntryForVvId(const std::string &vvId, const std::string &wwn) {
    if (vvId.empty()) return;
    std::lock_guard<std::mutex> lock(gVvIdWwnMapMutex);
    WwnEntry entry;
    entry.wwn = wwn;
    entry.creationTimeSec = vp_now();
    // Adding an id again replaces its WWN and restarts its age.
    gVvIdWwnMap[vvId] = entry;
}

void VasaSessionProfile::removeWwnEntryForVvId(const std::string &vvId) {
    if (vvId.empty()) return;
    std::lock_guard<std::mutex> lock(gVvIdWwnMapMutex);
    if (gVvIdWwnMap.erase(vvId) == 0)
        VP_LOG(LOG_INFO, "removeWwnEntryForVvId, VvIdWwnMap does not have entry for vvId: %s", vvId.c_str());
}

void VasaSessionProfile::updateCPGState(const std::string &cpgName, int64_t freedSizeMB) {
    std::lock_guard<std::mutex> lock(gCPGTableMutex);
    for (CpgStateForCompact &record : gCPGState) {
        if (record.cpgName != cpgName) continue;
        // Amounts add up until a compaction succeeds: 100 MB and then 50 MB freed leave 150 in the
        // one record.
        record.freedSizeMB += freedSizeMB;
        // The background pass has no session of its own and runs its commands as the user who last
        // freed space in this CPG.
        record.usrCredential = mCredential;
        return;
    }
    CpgStateForCompact record;
    record.cpgName = cpgName;
    record.freedSizeMB = freedSizeMB;
    // Starting the clock now gives a new CPG the full check age before its usage is looked at,
    // unless its freed space reaches the limit sooner.
    record.lastCompactTimeSec = vp_now();
    record.usrCredential = mCredential;
    gCPGState.push_back(record);
}

namespace {

// Starts an upkeep thread unless it runs already, under the mutex of the table it keeps.
bool start_upkeep(std::mutex &mutex, VasaPeriodicThread &thread, const char *starting, const char *refused) {
    // Check and start form one step under the lock, so sessions initialising at the same time
    // start a single thread.
    std::lock_guard<std::mutex> lock(mutex);
    if (thread.running()) return true;
    VP_LOG(LOG_INFO, "%s", starting);
    if (!thread.start()) {
        VP_LOG(LOG_SEVERE, "%s", refused);
        return false;
    }
    return true;
}

}  // namespace

bool VasaSessionProfile::startCompactCPGThread() {
    // A compaction pass holds this same mutex, so a session that initialises during a pass waits
    // for it to end.
    return start_upkeep(gCPGTableMutex, compact_thread(), "Starting CPG compact Thread", "pthread_create returned NULL");
}

bool VasaSessionProfile::startMapCleanupThread() {
    return start_upkeep(gMapMutex, cleanup_thread(), "Starting Map Cleanup Thread",
                        "startMapCleanupThread, pthread_create failed for mapCleanupThread");
}

// A CPG is compacted for either of two reasons: enough space was freed since the last success, or
// the check age has passed and its usage is high enough. The freed-space test comes first and
// needs no query.
void VasaSessionProfile::compactCPGPass() {
    // Held through the array commands, so updateCPGState and cpgStateSnapshot wait until the pass
    // ends.
    std::lock_guard<std::mutex> lock(gCPGTableMutex);
    for (auto it = gCPGState.begin(); it != gCPGState.end();) {
        CpgStateForCompact &record = *it;
        // Taken before the commands run, so a compaction is dated from its start, not its end.
        const time_t now = vp_now();
        std::string error;
        if (record.freedSizeMB >= kCompactFreedMB) {
            VP_LOG(LOG_INFO, "compactcpg1 on %s", record.cpgName.c_str());
            if (qortcl_compactcpg(record.usrCredential, record.cpgName, kCompactOption, error) == QORTCL_SUCCESS) {
                record.lastCompactTimeSec = now;
                record.freedSizeMB = 0;
            } else {
                // The freed space is still there: the next pass tries again.
                VP_LOG(LOG_WARNING, "qortcl_compactcpg failed for: %s", record.cpgName.c_str());
            }
            ++it;
            continue;
        }
        if (now - record.lastCompactTimeSec < kCompactCheckAgeSecs) {
            ++it;
            continue;
        }
        VP_LOG(LOG_INFO, "compactcpg2 on %s", record.cpgName.c_str());
        std::vector<QorCpgType> cpgs;
        // On failure the record keeps its time, so it is still due and the next pass asks again.
        if (qortcl_getcpg(record.usrCredential, record.cpgName, cpgs, error) != QORTCL_SUCCESS) {
            VP_LOG(LOG_WARNING, "qortcl_getcpg failed for %s", record.cpgName.c_str());
            ++it;
            continue;
        }
        if (cpgs.empty()) {
            VP_LOG(LOG_WARNING, "qortcl_getcpg returned empty for %s", record.cpgName.c_str());
            // The array no longer knows this CPG. erase already yields the next record, so
            // advancing again would skip one.
            it = gCPGState.erase(it);
            continue;
        }
        const int64_t total = leading_count(cpgs[0].usrtotal), used = leading_count(cpgs[0].usrused);
        // Multiplying both sides avoids a division and its rounding: 150 used of 200 gives 15000,
        // which meets a limit of up to 75 percent.
        if (100 * used >= kCompactUsedPercent * total) {
            if (qortcl_compactcpg(record.usrCredential, record.cpgName, kCompactOption, error) == QORTCL_SUCCESS) {
                record.lastCompactTimeSec = now;
                record.freedSizeMB = 0;
            } else {
                VP_LOG(LOG_WARNING, "qortcl_compactcpg failed for: %s", record.cpgName.c_str());
            }
        }
        // Usage below the limit leaves lastCompactTimeSec alone too, so an overdue CPG is queried
        // on each pass until a compaction succeeds.
        ++it;
    }
}

void VasaSessionProfile::mapCleanupPass() {
    {
        // The inner block releases this lock before the other map's is taken, so the pass never
        // holds both.
        std::lock_guard<std::mutex> lock(gVvIdWwnMapMutex);
        const time_t now = vp_now();
        for (auto it = gVvIdWwnMap.begin(); it != gVvIdWwnMap.end();)
            it = now - it->second.creationTimeSec >= kMapEntryMaxAgeSecs ? gVvIdWwnMap.erase(it) : std::next(it);
    }
    std::lock_guard<std::mutex> lock(gVvolIdMapMutex);
    const time_t now = vp_now();
    for (auto it = gVvolIdMap.begin(); it != gVvolIdMap.end();)
        it = now - it->second.creationTimeSec >= kMapEntryMaxAgeSecs ? gVvolIdMap.erase(it) : std::next(it);
}

std::vector<CpgStateForCompact> VasaSessionProfile::cpgStateSnapshot() {
    std::lock_guard<std::mutex> lock(gCPGTableMutex);
    // The copy is made before the lock is released, so the caller can read it without the mutex.
    return gCPGState;
}

size_t VasaSessionProfile::vvolIdMapSize() {
    std::lock_guard<std::mutex> lock(gVvolIdMapMutex);
    return gVvolIdMap.size();
}

size_t VasaSessionProfile::vvIdWwnMapSize() {
    std::lock_guard<std::mutex> lock(gVvIdWwnMapMutex);
    return gVvIdWwnMap.size();
}

// Empties the tables one after another, each under its own mutex, and leaves the upkeep threads as
// they are.
void VasaSessionProfile::resetSharedState() {
    {
        std::lock_guard<std::mutex> lock(gVvolIdMapMutex);
        gVvolIdMap.clear();
    }
    {
        std::lock_guard<std::mutex> lock(gVvIdWwnMapMutex);
        gVvIdWwnMap.clear();
    }
    std::lock_guard<std::mutex> lock(gCPGTableMutex);
    gCPGState.clear();
}
