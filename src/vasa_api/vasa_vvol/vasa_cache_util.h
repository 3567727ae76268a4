// The process-wide volume cache: per array user, the array's volume records by WWN (valid 1200 s)
// and the WWNs the array no longer knows (valid 300 s), with a housekeeping thread that purges
// expired entries (every 300 s, every 5 s while the cache is empty; stopped by vasa_provider_free).
//
//   std::vector<QorVVType> vvs;
//   std::string error;
//   if (VasaCacheUtil::getInstance()->getVVCache(cred, wwn, vvs, error, -1) != QORTCL_SUCCESS)
//       ...;                 // the array did not answer; error holds its message
//   else if (vvs.empty())
//       ...;                 // no such volume
//
// Keys are WWNs in one letter case (cacheKey): the array writes them in upper case, clients send
// VVol ids in either, and every lookup and notice goes through the same key. A volume that is
// deleted or changed is forgotten for every user, so that no user goes on with a stale record.
//
// Lock order: g_CacheMutex, then a user's cache_lock; no array command runs under either.
#ifndef VASA_CACHE_UTIL_H
#define VASA_CACHE_UTIL_H

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_api.h"

struct VVCachePos {
    std::string wwnid;
    QorVVType vv;         // empty (no name) in a pending entry
    time_t starttime = 0;
};

struct VVCacheNeg {
    std::string wwnid;
    time_t exptime = 0;   // when the entry was stored
};

typedef std::map<std::string, VVCachePos> VasaPositiveVVMap;
typedef std::map<std::string, VVCacheNeg> VasaNegativeVVMap;

struct VVCacheInfo {
    Credential uCredential;
    std::mutex cache_lock;
    VasaPositiveVVMap positiveCache;
    VasaNegativeVVMap negativeCache;
};

typedef std::map<std::string, VVCacheInfo *> VasaCacheVVMap;

class VasaCacheUtil {
public:
    static const long kPositiveValiditySecs = 1200;
    static const long kNegativeValiditySecs = 300;
    static const int kPendingTries = 20;

    // The cache, created (with its housekeeping thread started) at first use.
    static VasaCacheUtil *getInstance();
    // The cache when it exists, without creating it or starting its thread.
    static VasaCacheUtil *getInstanceIfAny();
    // Stops the housekeeping thread, then frees every record and the instance.
    static void destroyInstance();

    // The volume of that WWN for the user: from the cache, or read from the array and cached.
    // `interval` below 0 means 1200 s. Success with an empty list: no such volume.
    QortclStatus getVVCache(const Credential &credential, const std::string &vvWwn, std::vector<QorVVType> &vvInfo,
                            std::string &error, long interval);
    // The volumes that VLUN rows export, by (WWN, volume name) pairs: each a record of the cache
    // at most `interval` seconds old, or else read from the array by name, kNamesPerListing names
    // to a listing, and cached; a name that cannot stand in a listing as a plain word is read by
    // its WWN. `byWwn` holds the records found, under cacheKey of their WWN; a volume the array
    // does not list under the name with that WWN is left out. A failed read ends the call with its
    // status and the array's message.
    static const size_t kNamesPerListing = 256;
    QortclStatus getVVsCache(const Credential &credential,
                             const std::vector<std::pair<std::string, std::string>> &wwnNames,
                             std::map<std::string, QorVVType> &byWwn, std::string &error, long interval);
    // The user's record, created when missing, returned with its cache_lock held.
    VVCacheInfo *getUserVVCache(const Credential &credential);
    // A volume just made under a reserved WWN that the array does not show yet.
    bool addPendingVV_poscache(const Credential &credential, const std::string &vvWwn);
    // Forgets the volume's record for every user; unless staleOnly is 1, also remembers it as
    // deleted for the caller's user (the others ask the array at their next lookup).
    bool vvDeleted(const Credential &credential, const std::string &vvWwn, int staleOnly);
    // Forgets, for every user, that the WWN was deleted.
    bool vvAdded(const Credential &credential, const std::string &vvWwn);
    // The key of a WWN in every map: its letters in upper case, as the array writes WWNs.
    static std::string cacheKey(const std::string &vvWwn);
    // Starts the housekeeping thread when it does not run; whether it runs.
    bool startCacheThread();
    // One housekeeping pass; false when the cache was empty (the next pass comes sooner).
    bool cleanupPass();

    // Map primitives, called with the user's cache_lock held.
    static bool findVV_poscache(std::string vvwwn, QorVVType &vv, VasaPositiveVVMap &pos_Map, long interval);
    static bool addVV_poscache(std::string vvWwn, const QorVVType &vvc, VasaPositiveVVMap &pos_Map);
    static bool deleteVV_poscache(std::string vvWwn, VasaPositiveVVMap &pos_Map);
    static bool findVV_negcache(std::string vvwwn, VasaNegativeVVMap &neg_Map);
    static bool addVV_negcache(std::string vvWwn, VasaNegativeVVMap &neg_Map);
    static bool deleteVV_negcache(std::string vvWwn, VasaNegativeVVMap &neg_Map);

    // Tests only: the users the cache holds now.
    size_t userCount();

private:
    VasaCacheUtil() = default;
    ~VasaCacheUtil();

    VasaCacheVVMap user_Map;
    static std::atomic<VasaCacheUtil *> m_Instance;
    static std::mutex g_CacheMutex;
};

#endif
