/*
 * Answers volume lookups from per-user maps and asks the array only for what the maps cannot
 * answer. A lookup locks the user's record, tries the positive and then the negative map, releases
 * the lock for the array command, and locks again to store the outcome. Delete and add notices
 * walk all users under the global mutex, while a periodic thread drops expired entries and users
 * left with none. Two rules hold this together: a record is found and locked under g_CacheMutex,
 * and the add primitives keep an existing entry, so replacing one means deleting it first.
 */
#include "vasa_vvol/vasa_cache_util.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "log.h"
#include "vasa_thread/vasa_thread.h"
#include "vasa_timing.h"

// Atomic because getInstance and getInstanceIfAny read it without taking g_CacheMutex.
std::atomic<VasaCacheUtil *> VasaCacheUtil::m_Instance{nullptr};
// Guards creation and removal of the instance as well as user_Map. It is static, so it outlives
// any single instance and can be held while one is deleted.
std::mutex VasaCacheUtil::g_CacheMutex;

namespace {

// Pause between two reads for a pending volume. With kPendingTries at 20, a lookup sleeps for at
// most about 20 x 100 ms = 2 s in total.
const int kPendingPauseMs = 100;

// Joined by vasa_provider_free (VasaPeriodicThread::stopAll) or at exit.
VasaPeriodicThread &housekeeping_thread() {
    static VasaPeriodicThread thread(
        VasaPeriodicThread::RunFirst,
        [] {
            // getInstance would be wrong here: it would create a new cache after destroyInstance
            // and try to start the very thread that is running this code.
            VasaCacheUtil *cache = VasaCacheUtil::getInstanceIfAny();
            bool filled = cache && cache->cleanupPass();
            // The returned value sets the wait before the next pass, so an absent cache is treated
            // like an empty one.
            return filled ? VP_IV_VOLCACHE_HOUSEKEEPING : VP_IV_VOLCACHE_EMPTY;
        },
        VP_IV_VOLCACHE_EMPTY);
    return thread;
}

// The user's cache_lock, taken by getUserVVCache, released at the end of the scope.
struct UserLock {
    // Adopts a lock that is already held and does not lock by itself. Pass only a record that
    // getUserVVCache has just returned, or the destructor unlocks a mutex this thread does not
    // own.
    explicit UserLock(VVCacheInfo *info) : info(info) {}
    ~UserLock() { info->cache_lock.unlock(); }
    VVCacheInfo *info;
};

}  // namespace

VasaCacheUtil *VasaCacheUtil::getInstanceIfAny() { return m_Instance.load(); }

VasaCacheUtil *VasaCacheUtil::getInstance() {
    VasaCacheUtil *instance = m_Instance.load();
    if (!instance) {
        std::lock_guard<std::mutex> lock(g_CacheMutex);
        // Looked up again under the mutex, since another thread may have created the instance
        // after the first load. Without this, two threads could each build a cache and one would
        // be lost.
        instance = m_Instance.load();
        if (!instance) {
            instance = new VasaCacheUtil;
            m_Instance.store(instance);
        }
    }
    // Also after a shut-down stopped the thread, the next use starts it again.
    instance->startCacheThread();
    return instance;
}

void VasaCacheUtil::destroyInstance() {
    // Joined before g_CacheMutex is taken: a running cleanupPass needs that mutex to finish, so
    // waiting for it with the mutex held would deadlock.
    housekeeping_thread().join();
    std::lock_guard<std::mutex> lock(g_CacheMutex);
    // The pointer becomes null before the object is freed, so a later getInstance builds a new
    // cache. Pointers obtained earlier dangle, so callers must have stopped using them.
    delete m_Instance.exchange(nullptr);
}

// user_Map holds raw pointers and owns the records. No cache_lock may be held at this point, as
// destroying a locked mutex is undefined.
VasaCacheUtil::~VasaCacheUtil() {
    for (auto &entry : user_Map) delete entry.second;
}

bool VasaCacheUtil::startCacheThread() {
    VasaPeriodicThread &thread = housekeeping_thread();
    if (!thread.running()) thread.start();
    return thread.running();
}

size_t VasaCacheUtil::userCount() {
    std::lock_guard<std::mutex> lock(g_CacheMutex);
    return user_Map.size();
}

// Records are keyed by user name alone. The credential stored in a record is the one that created
// it, and later calls with the same name do not update it.
VVCacheInfo *VasaCacheUtil::getUserVVCache(const Credential &credential) {
    std::lock_guard<std::mutex> lock(g_CacheMutex);
    // operator[] inserts a null pointer for a new user, and the reference lets the new record be
    // stored without a second lookup.
    VVCacheInfo *&info = user_Map[credential.username];
    if (!info) {
        info = new VVCacheInfo;
        info->uCredential = credential;
    }
    // Taken while g_CacheMutex is still held. Otherwise cleanupPass could free the record between
    // the lookup and this lock.
    info->cache_lock.lock();
    return info;
}

// The caller's window decides, not only the default one: with interval 60, an entry 60 s old is a
// hit, while one 61 s old is erased although it would be good for 1200 s. On a miss `vv` is left
// unchanged.
bool VasaCacheUtil::findVV_poscache(std::string vvwwn, QorVVType &vv, VasaPositiveVVMap &pos_Map, long interval) {
    auto it = pos_Map.find(vvwwn);
    if (it == pos_Map.end()) return false;
    long window = interval >= 0 ? interval : kPositiveValiditySecs;
    // A window of 0 asks for a fresh record, even one stored this very second.
    if (window > 0 && vp_now() - it->second.starttime <= window) {
        vv = it->second.vv;
        return true;
    }
    // Erased and not merely skipped, because addVV_poscache would otherwise keep the old record
    // when the fresh one arrives.
    pos_Map.erase(it);
    return false;
}

// True means that an entry exists, not that `vvc` was stored: a present entry keeps its record and
// its start time.
bool VasaCacheUtil::addVV_poscache(std::string vvWwn, const QorVVType &vvc, VasaPositiveVVMap &pos_Map) {
    if (vvWwn.empty()) return false;
    if (pos_Map.count(vvWwn)) return true;
    VVCachePos entry;
    entry.wwnid = vvWwn;
    entry.vv = vvc;
    entry.starttime = vp_now();
    pos_Map.emplace(vvWwn, entry);
    return true;
}

bool VasaCacheUtil::deleteVV_poscache(std::string vvWwn, VasaPositiveVVMap &pos_Map) {
    return !vvWwn.empty() && pos_Map.erase(vvWwn) > 0;
}

// exptime holds the time of storing, so the age is compared with the limit: at 300 s the WWN still
// counts as deleted, at 301 s the entry is erased and the array is asked again.
bool VasaCacheUtil::findVV_negcache(std::string vvwwn, VasaNegativeVVMap &neg_Map) {
    auto it = neg_Map.find(vvwwn);
    if (it == neg_Map.end()) return false;
    if (vp_now() - it->second.exptime <= kNegativeValiditySecs) return true;
    neg_Map.erase(it);
    return false;
}

bool VasaCacheUtil::addVV_negcache(std::string vvWwn, VasaNegativeVVMap &neg_Map) {
    if (vvWwn.empty()) return false;
    // Keeping the first time stamp means that repeated misses do not extend the period in which
    // the array is not asked.
    if (neg_Map.count(vvWwn)) return true;
    VVCacheNeg entry;
    entry.wwnid = vvWwn;
    entry.exptime = vp_now();
    neg_Map.emplace(vvWwn, entry);
    return true;
}

bool VasaCacheUtil::deleteVV_negcache(std::string vvWwn, VasaNegativeVVMap &neg_Map) {
    return !vvWwn.empty() && neg_Map.erase(vvWwn) > 0;
}

std::string VasaCacheUtil::cacheKey(const std::string &vvWwn) {
    std::string key = vvWwn;
    // The cast to unsigned char is required, since std::toupper is undefined for negative values
    // and char may be signed.
    for (char &c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// Pass `vvInfo` empty: a cache hit appends to it, and after the array read its emptiness is taken
// as "no such volume" and its first element is what gets cached.
QortclStatus VasaCacheUtil::getVVCache(const Credential &credential, const std::string &vvWwnAsGiven,
                                       std::vector<QorVVType> &vvInfo, std::string &error, long interval) {
    // No WWN names no volume: nothing to ask or store.
    if (vvWwnAsGiven.empty()) return QORTCL_SUCCESS;
    const std::string vvWwn = cacheKey(vvWwnAsGiven);
    bool pending = false;
    {
        UserLock user(getUserVVCache(credential));
        // A pending entry stands for a snapshot the array does not list yet, whatever window the
        // caller asks for: a fresh read must wait for it, not record it as deleted.
        auto held = user.info->positiveCache.find(vvWwn);
        // An empty name marks a pending entry. Its age is measured against 1200 s and not against
        // `interval`.
        if (held != user.info->positiveCache.end() && held->second.vv.name.empty() &&
            vp_now() - held->second.starttime <= kPositiveValiditySecs) {
            pending = true;
        }
        QorVVType cached;
        // The search is skipped for a pending entry, because with interval 0 findVV_poscache would
        // erase it.
        bool found = !pending && findVV_poscache(vvWwn, cached, user.info->positiveCache, interval);
        if (found && !cached.name.empty()) {
            VP_LOG(LOG_FINER, "Found vv wwn: %s in positive cache ", vvWwn.c_str());
            vvInfo.push_back(cached);
            return QORTCL_SUCCESS;
        }
        // A hit without a name is also pending. This happens with a window above 1200 s: for
        // interval 3600 and a pending entry 2000 s old, the test above fails but the search still
        // finds it.
        pending = pending || found;
        if (!pending && findVV_negcache(vvWwn, user.info->negativeCache)) {
            VP_LOG(LOG_FINER, "Found vv wwn: %s in negative cache, deleted ", vvWwn.c_str());
            error = "Not found, VV has been deleted from an array.";
            return QORTCL_SUCCESS;
        }
    }
    // The array is asked with no cache lock held.
    for (int attempt = 0; attempt < kPendingTries; ++attempt) {
        QortclStatus status = qortcl_getvv_wwn(credential, vvWwn, vvInfo, error);
        if (status != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "qortcl_getvv_wwn failed");
            return status;
        }
        // An ordinary lookup leaves after one read whatever the answer. Only a pending volume that
        // is still absent is read again.
        if (!vvInfo.empty() || !pending) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPendingPauseMs));
    }
    // The maps may have changed while the lock was free, so the code below works on their present
    // state and not on what was found earlier.
    UserLock user(getUserVVCache(credential));
    if (vvInfo.empty()) {
        QorVVType ignored;
        // After this step no positive entry remains for the WWN: the search erases one that has
        // expired, and the delete removes one that is still valid, pending entries included.
        if (findVV_poscache(vvWwn, ignored, user.info->positiveCache, -1))
            deleteVV_poscache(vvWwn, user.info->positiveCache);
        // A pending volume that stayed absent through all tries is not recorded as deleted, so the
        // next lookup asks the array again instead of reporting it gone for 300 s.
        if (!pending) addVV_negcache(vvWwn, user.info->negativeCache);
        return QORTCL_SUCCESS;
    }
    deleteVV_negcache(vvWwn, user.info->negativeCache);
    // The pending placeholder must go first, or addVV_poscache would keep it and drop the real
    // record. Without a placeholder, a record that another thread stored meanwhile stays.
    if (pending) deleteVV_poscache(vvWwn, user.info->positiveCache);
    addVV_poscache(vvWwn, vvInfo.front(), user.info->positiveCache);
    return QORTCL_SUCCESS;
}

namespace {

// A volume name the listing reads as one name of its own: no option, pattern, set or quoting.
bool listable_name(const std::string &name) {
    if (name.empty() || name[0] == '-' || name.compare(0, 4, "set:") == 0) return false;
    // Names are joined with spaces into one argument string, so a space inside a name would split
    // it in two. Testing c <= ' ' first also keeps a zero byte away from strchr, which would find
    // the terminator.
    for (unsigned char c : name)
        if (c <= ' ' || c >= 0x7f || std::strchr("{}[]\\\"*?|;$", c)) return false;
    return true;
}

}  // namespace

// Works in three steps: take what the cache holds, list the remaining volumes by name in batches,
// then store the listed records under one lock. When a read fails, `byWwn` keeps the records found
// so far, so check the status before using it.
QortclStatus VasaCacheUtil::getVVsCache(const Credential &credential,
                                        const std::vector<std::pair<std::string, std::string>> &wwnNames,
                                        std::map<std::string, QorVVType> &byWwn, std::string &error,
                                        long interval) {
    byWwn.clear();
    error.clear();
    std::vector<std::pair<std::string, std::string>> missing;  // key, name
    {
        UserLock user(getUserVVCache(credential));
        std::set<std::string> seen;
        for (const auto &wn : wwnNames) {
            const std::string key = cacheKey(wn.first);
            // For a WWN given twice the first pair counts, and the name in the second is ignored.
            if (key.empty() || !seen.insert(key).second) continue;
            QorVVType cached;
            // A pending entry has no name and so counts as missing.
            if (findVV_poscache(key, cached, user.info->positiveCache, interval) && !cached.name.empty())
                byWwn[key] = cached;
            else
                missing.emplace_back(key, wn.second);
        }
    }
    std::vector<std::string> names;
    std::set<std::string> named;
    for (const auto &kn : missing)
        if (listable_name(kn.second) && named.insert(kn.second).second) names.push_back(kn.second);
    // The array is asked with no cache lock held.
    std::map<std::string, QorVVType> listed;
    // With 600 names the listings hold 256, 256 and 88 names.
    for (size_t at = 0; at < names.size(); at += kNamesPerListing) {
        std::string args;
        for (size_t i = at; i < names.size() && i < at + kNamesPerListing; ++i) args += (i > at ? " " : "") + names[i];
        std::vector<QorVVType> vvs;
        QortclStatus status = qortcl_getvv(credential, args, "", vvs, error);
        if (status != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "getVVsCache, qortcl_getvv failed");
            return status;
        }
        // Filed under the WWN the array reports and not under the name, so a name that now belongs
        // to another volume does not match the WWN asked for.
        for (QorVVType &vv : vvs) listed[cacheKey(vv.wwn)] = std::move(vv);
    }
    error.clear();
    std::vector<std::string> fresh;
    for (const auto &kn : missing) {
        if (listable_name(kn.second)) {
            auto found = listed.find(kn.first);
            // Left out without a negative entry: the name may merely have changed, which does not
            // prove that the WWN is gone.
            if (found == listed.end()) continue;
            byWwn[kn.first] = found->second;
            fresh.push_back(kn.first);
            continue;
        }
        std::vector<QorVVType> vvs;
        // getVVCache locks the user's record itself, so no UserLock may be alive here. It also
        // stores its result, which is why such keys are not added to `fresh`.
        QortclStatus status = getVVCache(credential, kn.first, vvs, error, interval);
        if (status != QORTCL_SUCCESS) return status;
        // A negative hit returns success but sets a "Not found" text, which must not remain as the
        // message of a successful call.
        error.clear();
        for (const QorVVType &vv : vvs)
            if (cacheKey(vv.wwn) == kn.first) {
                byWwn[kn.first] = vv;
                break;
            }
    }
    UserLock user(getUserVVCache(credential));
    for (const std::string &key : fresh) {
        deleteVV_negcache(key, user.info->negativeCache);
        // Needed because another thread may have stored a record during the listing, and
        // addVV_poscache would keep that one.
        deleteVV_poscache(key, user.info->positiveCache);
        addVV_poscache(key, byWwn[key], user.info->positiveCache);
    }
    return QORTCL_SUCCESS;
}

// An existing record is kept. A negative entry for the WWN may stay too, since getVVCache looks
// for the pending entry first and then skips the negative map.
bool VasaCacheUtil::addPendingVV_poscache(const Credential &credential, const std::string &vvWwn) {
    if (vvWwn.empty()) return false;
    UserLock user(getUserVVCache(credential));
    return addVV_poscache(cacheKey(vvWwn), QorVVType(), user.info->positiveCache);
}

// Holds g_CacheMutex for the whole walk, so it must not call getUserVVCache, which takes the same
// non-recursive mutex. The caller's record is created if needed, so that the deletion can be
// remembered even for a user with no earlier lookup.
bool VasaCacheUtil::vvDeleted(const Credential &credential, const std::string &vvWwn, int staleOnly) {
    const std::string key = cacheKey(vvWwn);
    std::lock_guard<std::mutex> lock(g_CacheMutex);
    VVCacheInfo *&mine = user_Map[credential.username];
    if (!mine) {
        mine = new VVCacheInfo;
        mine->uCredential = credential;
    }
    for (auto &entry : user_Map) {
        VVCacheInfo *info = entry.second;
        std::lock_guard<std::mutex> user(info->cache_lock);
        deleteVV_poscache(key, info->positiveCache);
        // Comparing pointers picks out the caller's own record. An empty key changes nothing, as
        // both primitives reject it.
        if (info == mine && staleOnly != 1) addVV_negcache(key, info->negativeCache);
    }
    return true;
}

// Positive entries stay as they are. The credential is not used, because the notice applies to all
// users alike.
bool VasaCacheUtil::vvAdded(const Credential &, const std::string &vvWwn) {
    const std::string key = cacheKey(vvWwn);
    std::lock_guard<std::mutex> lock(g_CacheMutex);
    for (auto &entry : user_Map) {
        std::lock_guard<std::mutex> user(entry.second->cache_lock);
        deleteVV_negcache(key, entry.second->negativeCache);
    }
    return true;
}

bool VasaCacheUtil::cleanupPass() {
    std::lock_guard<std::mutex> lock(g_CacheMutex);
    if (user_Map.empty()) {
        VP_LOG(LOG_FINER, "User cache with volume maps is empty");
        return false;
    }
    for (auto it = user_Map.begin(); it != user_Map.end();) {
        VVCacheInfo *info = it->second;
        // Waits for a thread that obtained the record through getUserVVCache and is still using
        // it. New users of the record are held off by g_CacheMutex.
        info->cache_lock.lock();
        for (auto p = info->positiveCache.begin(); p != info->positiveCache.end();)
            p = vp_now() - p->second.starttime > kPositiveValiditySecs ? info->positiveCache.erase(p) : std::next(p);
        for (auto n = info->negativeCache.begin(); n != info->negativeCache.end();)
            n = vp_now() - n->second.exptime > kNegativeValiditySecs ? info->negativeCache.erase(n) : std::next(n);
        bool empty = info->positiveCache.empty() && info->negativeCache.empty();
        // Released before a possible delete, since a mutex must not be destroyed while locked.
        info->cache_lock.unlock();
        if (empty) {
            // No one else can reach the record: lookups find it only under g_CacheMutex.
            it = user_Map.erase(it);
            delete info;
        } else {
            ++it;
        }
    }
    // True also when this pass removed the last user. The next pass then finds the map empty and
    // returns false.
    return true;
}
