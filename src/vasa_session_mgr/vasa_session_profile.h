// One VASA session's view of the array: the array user it runs as, the client's usage context, the
// array hosts that stand for the client's initiators with their ports and VLUNs, the storage
// containers and capability profiles the session may see, and its event and alarm positions.
//
// The session manager fills it and initialises it once:
//
//   VasaSessionProfile *p = new VasaSessionProfile;
//   p->setCredential(credential);
//   p->setUsageContext(usageContext);
//   p->isEsxHost = !usageContext.hostGuid.empty();
//   std::string error;
//   if (!p->initialize(error)) ...;   // discard the session; `error` is the array's message
//
// Operations read the fields while they hold the session (its mutex), and call the build
// operations again to refresh a cache. The class also holds the process-wide vvol-id map, VV-id
// to WWN map and CPG state table with the two upkeep threads (compaction every 300 s, map
// clean-up every 21600 s), which vasa_provider_free stops and joins.
#ifndef VASA_SESSION_PROFILE_H
#define VASA_SESSION_PROFILE_H

#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/common.h"
#include "qortcl_api.h"
#include "vasa2.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_snap_prep.h"

// Session LUN cache records: texts as the array's VLUN and volume listings report them.
struct LunProperty {
    std::string lun;
    std::string hwwn;
    std::string vname;
    std::string vwwn;
    std::string hname;
    std::string serial;
    std::string isSubLun;
};

struct VvProperty {
    std::string id;
    std::string name;
    std::string domain;
    std::string usrcpgid;
    std::string snp_cpg_name;
    std::string usr_cpg_name;
    std::string tptype;
    std::string isRO;
    std::string wwn;             // the volume's WWN (checked when a vvol-id entry is used)
    time_t creationTimeSec = 0;  // when the vvol-id map stored it
};

struct LunInfo {
    LunProperty lunProperty;
    std::vector<VvProperty> vvProperties;
};

// A CPG's capability profile as the session keeps it: the profile, the CPG's domain and array id.
// Its typed values belong to the session profile that holds it.
struct QorCapabilityProfile : Vasa_StorageProfile {
    std::string domain;
    std::string id;
};

// An array alert as the alarm operations number and queue it.
struct QorVasaStorageAlarm {
    std::string nodeid;
    std::string seq;
    Vasa_StorageAlarm vasaAlarm;
    bool fromEvent = false;  // made by the event pass, not read from an alert
    std::string alertId;     // the alert it was read from
};

// An array record whose translation failed, and in how many calls in a row.
struct FailureStreak {
    std::string key;
    int calls = 0;
    // One more failing call of `k`: the calls in a row it has failed.
    int fail(const std::string &k) {
        calls = key == k ? calls + 1 : 1;
        key = k;
        return calls;
    }
    // `k` went through (or was passed over): its count ends.
    void end(const std::string &k) {
        if (key != k) return;
        key.clear();
        calls = 0;
    }
};

struct WwnEntry {
    std::string wwn;
    time_t creationTimeSec = 0;
};

// A CPG as the session's CPG events have told it.
struct EventCpg {
    std::string name;
    std::string domain;
    std::string containerId;  // the uniqueId of its domain's container, empty when none was listed
};

// A VLUN as the session's VLUN events have told it: what its LUN cache entry said.
struct EventVlun {
    std::string vwwn;
    std::string isSubLun;
};

struct CpgStateForCompact {
    std::string cpgName;
    int64_t freedSizeMB = 0;     // MB freed since the last compaction
    time_t lastCompactTimeSec = 0;
    Credential usrCredential;    // the compaction runs as the user who last reported a deletion
};

class VasaSessionProfile {
public:
    // Compaction and clean-up figures.
    static const int64_t kCompactFreedMB = 102400;
    static const long kCompactCheckAgeSecs = 21600;
    static const int kCompactUsedPercent = 95;
    static const long kMapEntryMaxAgeSecs = 172800;

    VasaSessionProfile() = default;
    VasaSessionProfile(const VasaSessionProfile &) = delete;
    VasaSessionProfile &operator=(const VasaSessionProfile &) = delete;
    // Releases the typed values of the capability profiles.
    ~VasaSessionProfile();

    std::string assignedDomain;     // host sessions: the host's domain or "set:<domain set>"
    std::string userDomainName;     // the array user's domain; "all" without restriction
    std::vector<std::string> userDomainNames;  // every domain of the user, userDomainName first
    bool isEsxHost = false;         // the usage context names a host
    std::string esxHostName;
    time_t cachedHostTime = 0;      // when buildCachedPorts last read hosts and ports
    std::vector<LunInfo> cachedVLuns;
    std::vector<QorHostType> cachedHostPorts;      // once per matching initiator
    std::vector<QorFCPortType> cachedFCPorts;      // no two with the same lpid
    std::vector<QorISCSIPortType> cachedISCSIPorts;
    std::vector<QorStorageContainer> storageContainers;
    std::vector<QorCapabilityProfile> capabilityProfiles;
    // The CPGs by array id and the VLUNs by serial as the session's translated events left them,
    // seeded from capabilityProfiles, storageContainers and cachedVLuns (seedEventObjects). CPG
    // and VLUN events are judged against them rather than against the array as it stands when
    // they are read, where a change still waiting in the log would already show.
    std::map<std::string, EventCpg> eventCpgs;
    std::map<long, EventVlun> eventVluns;
    bool eventObjectsSeeded = false;
    std::vector<Vasa_ProtocolEndpoint> listOfHostPE;
    int subscribedEvent = 0;
    std::string lastBrisenEventId;
    // The array's log held no event at the session's last wait: its first event, once there is
    // one, is new to the session, which takes its position there.
    bool eventLogEmpty = false;
    int64_t lastVasaEventId = -1;
    QorVasaStorageAlarm lastAlarm;
    // Bounds of the queues: the event pass leaves the rest in the array's log, and drops the
    // oldest event-made alarm for a new one (alarmsLost then tells getAlarms).
    static constexpr size_t kEventQueueMax = 5000;
    static constexpr size_t kAlarmQueueMax = 1000;
    std::deque<QorVasaStorageAlarm> alarmQueue;
    bool alarmsLost = false;
    std::deque<Vasa_StorageEvent> eventQueue;
    // The last events handed out: a client that lost the reply asks again with the id before them.
    std::vector<Vasa_StorageEvent> lastEventBatch;
    // The array event ("<node>.<seq>") whose resolution failed, and in how many calls in a row.
    FailureStreak failedEvent;
    // The alert pass: the alarms already numbered from alerts, by alert id, state (open or
    // fixed) and object id; a pass hands out only the others. Pruned to the alerts of a whole
    // pass, in the state they are listed in; the event pass's alarms never enter it.
    std::set<std::string> reportedAlarms;
    // The last alarms handed out: a client that lost the reply asks again with the id before them.
    std::vector<Vasa_StorageAlarm> lastAlarmBatch;
    FailureStreak failedAlert;  // the alert ("<alert id>") whose resolution failed
    std::string alarmResumeAlert;  // the alert the last pass's time ran out on: the next starts there
    Vasa_UsageContext mUsageContext;
    Credential mCredential;
    bool mIsInit = false;
    // The snapshot preparations this session parked (they go with it).
    SnapPrepStore snapPrep;

    void setCredential(const Credential &credential);
    // Also sets subscribedEvent to the sum of the subscribed event kinds.
    void setUsageContext(const Vasa_UsageContext &context);
    Credential *getCredential() { return &mCredential; }
    Vasa_UsageContext *getUsageContext() { return &mUsageContext; }

    // Every build returns false with the failing array command's message in `error`, the cache as
    // it was.
    // The whole profile, once: system record, user domain, ports, VLUNs, capability profiles,
    // containers, then the upkeep threads. True at once when already initialised.
    bool initialize(std::string &error);
    // A build reads the array aside and replaces its cache only on success.
    bool buildCachedPorts(std::string &error);
    bool buildCachedVluns(std::string &error);
    // The LUN cache entries the cached hosts have of the exported volume or volume set "set:<name>"
    // `vname` (every export when empty), as buildCachedVluns makes them, into `entries`; the
    // cache itself is not touched.
    bool readVluns(const std::string &vname, std::vector<LunInfo> &entries, std::string &error);
    bool buildCapabilityProfiles(std::string &error);
    bool buildStorageContainers(std::string &error);
    // eventCpgs and eventVluns from the capability profiles, containers and LUN cache as they stand.
    void seedEventObjects();
    // The uniqueId of the listed container of a CPG's domain ("-": the root container); empty
    // when none is listed.
    std::string containerIdOfDomain(const std::string &domain) const;
    // The session's container holding the VVol "naa.<wwn>" and the VVol's own key-values, decoded.
    bool getStorageContainerByVvolId(const std::string &vvolId, QorStorageContainer &container,
                                     std::vector<QorKeyValuesType> &keyValuePairs, std::string &error);
    // The same for a volume record at hand (its array id, name and domain). False with an empty
    // error when the volume lies in none of the session's containers or carries no key-values.
    bool getStorageContainerByVolume(const std::string &vvId, const std::string &vvName, const std::string &vvDomain,
                                     QorStorageContainer &container, std::vector<QorKeyValuesType> &keyValuePairs,
                                     std::string &error);

    // The vvol-id map, per array user. False with an empty error when the volume does not exist.
    bool getVVFromVvolId(const std::string &vvolId, VvProperty &vv, std::string &error);
    // Forgets the VVol for every user (it was deleted).
    void removeVVForVvolId(const std::string &vvolId);
    // The VV-id-to-WWN map.
    static bool getWwnForVvId(const std::string &vvId, std::string &wwn);
    static void addWwnEntryForVvId(const std::string &vvId, const std::string &wwn);
    static void removeWwnEntryForVvId(const std::string &vvId);
    // Adds space freed in a CPG by a deletion; the compaction then runs as this session's user.
    void updateCPGState(const std::string &cpgName, int64_t freedSizeMB);
    // Starts the map clean-up thread when it does not run.
    static bool startMapCleanupThread();
    // Starts the CPG compaction thread when it does not run.
    static bool startCompactCPGThread();

    // One pass of each upkeep thread (the threads run these; tests call them directly).
    static void compactCPGPass();
    static void mapCleanupPass();

    // The root container's id for an array id: "<id padded to 8>-9999-0000-0000-000000000000".
    static std::string rootContainerId(const std::string &arrayId);
    static std::string rootDomainName(const std::string &arrayId) { return arrayId + "_Root"; }

    // Test seam: the session's event and alarm state, by the number of records it holds; and
    // the sum of what the profiles destroyed in this process released of it.
    struct EventState {
        size_t events = 0;   // eventQueue
        size_t alarms = 0;   // alarmQueue
        size_t batch = 0;    // lastEventBatch
        size_t reported = 0; // reportedAlarms
        size_t alarmBatch = 0;  // lastAlarmBatch
    };
    EventState eventState() const;
    static EventState eventStateReleased();

    // Tests only: copies of the process-wide tables, and a way to empty them.
    static std::vector<CpgStateForCompact> cpgStateSnapshot();
    static size_t vvolIdMapSize();
    static size_t vvIdWwnMapSize();
    static void resetSharedState();

private:
    void freeCapabilityProfiles();
    bool readStorageContainers(std::vector<QorStorageContainer> &containers, std::string &error);

    // Keyed by array user name and VVol id: one user's entry never answers for another.
    static std::map<std::pair<std::string, std::string>, VvProperty> gVvolIdMap;
    static std::mutex gVvolIdMapMutex;
    static std::map<std::string, WwnEntry> gVvIdWwnMap;
    static std::mutex gVvIdWwnMapMutex;
    static std::vector<CpgStateForCompact> gCPGState;
    static std::mutex gCPGTableMutex;
    static std::mutex gMapMutex;
};

// Guards the read-or-create of the "VP-SC-uuid" container ids across all sessions.
extern std::mutex domainMutex;

#endif
