// The session profile's own caches: hosts and ports matched to the client's initiators, and the
// VLUNs exported to those hosts; the whole initialisation.
#include "vasa_session_profile.h"

#include <algorithm>
#include <map>
#include <set>

#include "log.h"
#include "qor_storage_info.h"
#include "vasa_storage_discovery/vasa_used_ports.h"
#include "vasa_timing.h"
#include "vasa_common_objs.h"

namespace {

template <class Port>
void merge_ports(std::vector<Port> &cache, const std::vector<Port> &used) {
    for (const Port &port : used) {
        bool known = std::any_of(cache.begin(), cache.end(), [&port](const Port &p) { return p.lpid == port.lpid; });
        if (!known) cache.push_back(port);
    }
}

// The volume fields a session's LUN cache keeps, as the volume listing names them.
const std::vector<std::string> kLunVolumeFields = {"id", "name", "usrcpgid", "snp_cpg_name", "usr_cpg_name", "tptype"};

// Up to this many volumes are asked for by name; beyond, the one listing of every volume costs
// the array less than the filter it would have to match each volume against.
const size_t kNamedVolumesMax = 512;

// A volume name that stands in the listing's name filter as itself.
bool filterable(const std::string &name) {
    return !name.empty() && name.find_first_of(" \t{}\\|,*\"") == std::string::npos;
}

// The volumes named `names` with their LUN-cache fields, by name, in one listing of the array:
// filtered by name for a few, whole for many; the cost of a session's start-up then does not grow
// with the LUNs exported to its hosts. Names the array does not know are left out.
QortclStatus lun_volumes(const Credential &credential, const std::set<std::string> &names,
                         std::map<std::string, std::vector<VvProperty>> &volumes, std::string &error) {
    volumes.clear();
    if (names.empty()) return QORTCL_SUCCESS;
    std::vector<std::string> filters;
    if (names.size() <= kNamedVolumesMax &&
        std::all_of(names.begin(), names.end(), [](const std::string &n) { return filterable(n); })) {
        std::string filter = "name=";
        for (const std::string &name : names) filter += (filter.size() > 5 ? "|" : "") + name;
        filters.push_back(filter);
    }
    std::vector<std::map<std::string, std::string>> rows;
    QortclStatus status = qortcl_getvv_sliced(credential, kLunVolumeFields, filters, rows, error);
    if (status != QORTCL_SUCCESS) return status;
    for (std::map<std::string, std::string> &row : rows) {
        if (!names.count(row["name"])) continue;
        VvProperty p;
        p.id = row["id"];
        p.name = row["name"];
        p.usrcpgid = row["usrcpgid"];
        p.snp_cpg_name = row["snp_cpg_name"];
        p.usr_cpg_name = row["usr_cpg_name"];
        p.tptype = row["tptype"];
        volumes[p.name].push_back(std::move(p));
    }
    return QORTCL_SUCCESS;
}

bool is_set_export(const std::string &vname) { return vname.find("set:") != std::string::npos; }

// The volume set a VLUN exports ("set:<name>") among the array's sets, or null.
const QorSetType *exported_set(const std::vector<QorSetType> &sets, const std::string &vname) {
    for (const QorSetType &set : sets)
        if (vname == set.name || vname == "set:" + set.name) return &set;
    return nullptr;
}

}  // namespace

namespace {

// What destroyed profiles released of their event state (the test seam's tally).
std::mutex gReleasedMutex;
VasaSessionProfile::EventState gReleased;

}  // namespace

VasaSessionProfile::~VasaSessionProfile() {
    freeCapabilityProfiles();
    const EventState held = eventState();
    std::lock_guard<std::mutex> guard(gReleasedMutex);
    gReleased.events += held.events;
    gReleased.alarms += held.alarms;
    gReleased.batch += held.batch;
    gReleased.reported += held.reported;
    gReleased.alarmBatch += held.alarmBatch;
}

VasaSessionProfile::EventState VasaSessionProfile::eventState() const {
    EventState s;
    s.events = eventQueue.size();
    s.alarms = alarmQueue.size();
    s.batch = lastEventBatch.size();
    s.reported = reportedAlarms.size();
    s.alarmBatch = lastAlarmBatch.size();
    return s;
}

VasaSessionProfile::EventState VasaSessionProfile::eventStateReleased() {
    std::lock_guard<std::mutex> guard(gReleasedMutex);
    return gReleased;
}

void VasaSessionProfile::freeCapabilityProfiles() {
    for (QorCapabilityProfile &p : capabilityProfiles) ws2cpp_free_storageProfile(p);
    capabilityProfiles.clear();
}

void VasaSessionProfile::setCredential(const Credential &credential) {
    mCredential.username = credential.username;
    mCredential.password = credential.password;
    mCredential.hash = credential.hash;
}

void VasaSessionProfile::setUsageContext(const Vasa_UsageContext &context) {
    mUsageContext = context;
    subscribedEvent = 0;
    for (Vasa_EventTypeEnum kind : context.subscribeEvent) subscribedEvent += static_cast<int>(kind);
}

bool VasaSessionProfile::initialize(std::string &error) {
    if (mIsInit) return true;
    if (!QorStorageInfo::init(mCredential, error)) return false;
    // A user of several domains sees all of them; the first is the one userDomainName names.
    if (!QorStorageInfo::getUserDomainNames(mCredential, userDomainNames, error)) {
        VP_LOG(LOG_SEVERE, "getUserDomainName failed");
        return false;
    }
    userDomainName = userDomainNames.empty() ? std::string() : userDomainNames.front();
    struct Step {
        const char *name;
        bool (VasaSessionProfile::*build)(std::string &);
    };
    // Capability profiles before containers: a container's profiles come from the same CPGs.
    const Step steps[] = {
        {"buildCachedPorts", &VasaSessionProfile::buildCachedPorts},
        {"buildCachedVluns", &VasaSessionProfile::buildCachedVluns},
        {"buildCapabilityProfiles", &VasaSessionProfile::buildCapabilityProfiles},
        {"buildStorageContainers", &VasaSessionProfile::buildStorageContainers},
    };
    for (const Step &step : steps) {
        VP_LOG(LOG_INFO, "VasaSessionProfile::initialize, %s", step.name);
        if (!(this->*step.build)(error)) return false;
        VP_LOG(LOG_INFO, "VasaSessionProfile::initialize, %s succeeded", step.name);
    }
    // Read together: the CPG and VLUN events start from them.
    seedEventObjects();
    if (!startCompactCPGThread()) return false;
    if (!startMapCleanupThread()) return false;
    mIsInit = true;
    return true;
}

// Built aside and swapped in on success: a failed read leaves the session the hosts, ports and
// LUNs it had, so that its later events still find their objects.
bool VasaSessionProfile::buildCachedPorts(std::string &error) {
    std::vector<QorHostType> hosts;
    std::vector<QorFCPortType> fcPorts;
    std::vector<QorISCSIPortType> iscsiPorts;
    if (qortcl_gethost(mCredential, "", hosts, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "buildCachedPorts, qortcl_gethost failed");
        return false;
    }
    if (qortcl_getfcport(mCredential, fcPorts, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "buildCachedPorts, qortcl_getfcport failed");
        return false;
    }
    if (qortcl_getiscsiport(mCredential, iscsiPorts, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "buildCachedPorts, qortcl_getiscsiport failed");
        return false;
    }
    cachedHostTime = vp_now();
    cachedHostPorts.clear();
    cachedFCPorts.clear();
    cachedISCSIPorts.clear();
    if (hosts.empty() && fcPorts.empty() && iscsiPorts.empty()) {
        VP_LOG(LOG_INFO, "buildCachedPorts, hosts && fcports && iscsiports are empty");
        return true;
    }
    for (const Vasa_HostInitiatorInfo &initiator : mUsageContext.hostInitiator) {
        const QorHostType *host = vasa_host_for_initiator(hosts, initiator);
        if (!host) continue;
        if (isEsxHost) {
            assignedDomain = host->domain;
            esxHostName = host->name;
        }
        cachedHostPorts.push_back(*host);
        const std::vector<QorHostType> one_host = {*host};
        const std::vector<Vasa_HostInitiatorInfo> one_initiator = {initiator};
        std::vector<QorFCPortType> usedFC;
        if (getUsedFCPorts(one_host, fcPorts, one_initiator, usedFC)) merge_ports(cachedFCPorts, usedFC);
        std::vector<QorISCSIPortType> usedISCSI;
        if (getUsedISCSIPorts(one_host, iscsiPorts, one_initiator, usedISCSI)) merge_ports(cachedISCSIPorts, usedISCSI);
    }
    VP_LOG(LOG_INFO, "buildCachedPorts, cachedHostPorts.size = %ld", static_cast<long>(cachedHostPorts.size()));
    return true;
}

bool VasaSessionProfile::buildCachedVluns(std::string &error) {
    std::vector<LunInfo> built;
    if (!readVluns("", built, error)) return false;
    cachedVLuns.swap(built);
    return true;
}

bool VasaSessionProfile::readVluns(const std::string &vname, std::vector<LunInfo> &entries, std::string &error) {
    entries.clear();
    // The VLUNs of every cached host first, then their volume sets and volumes in one listing
    // each, rather than a query per VLUN.
    std::vector<std::vector<QorVLunType>> exports;
    bool anySet = false;
    for (const QorHostType &host : cachedHostPorts) {
        std::vector<QorVLunType> vluns, vlunsT;
        if (qortcl_getvlun(mCredential, vname, host.name, "-filter isSublun=No", vluns, error) != QORTCL_SUCCESS ||
            qortcl_getvlun(mCredential, vname, host.name, "-t -filter isSublun=No", vlunsT, error) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "buildCachedVluns, qortcl_getvlun failed");
            return false;
        }
        if (vluns.empty() && vlunsT.empty()) {
            VP_LOG(LOG_INFO, "buildCachedVluns, qortcl_getvlun returned empty");
            continue;
        }
        VP_LOG(LOG_FINEST, "buildCachedVluns, vluns.size = %ld, vluns_t.size = %ld", static_cast<long>(vluns.size()),
               static_cast<long>(vlunsT.size()));
        vluns.insert(vluns.end(), vlunsT.begin(), vlunsT.end());
        for (const QorVLunType &vlun : vluns) anySet = anySet || is_set_export(vlun.vname);
        exports.push_back(std::move(vluns));
    }
    std::vector<QorSetType> sets;
    if (anySet && qortcl_getvvset(mCredential, "", sets, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "buildCachedVluns, qortcl_getvvset failed");
        return false;
    }
    std::set<std::string> names;
    for (const std::vector<QorVLunType> &vluns : exports) {
        for (const QorVLunType &vlun : vluns) {
            if (!is_set_export(vlun.vname)) {
                names.insert(vlun.vname);
            } else if (const QorSetType *set = exported_set(sets, vlun.vname)) {
                names.insert(set->members.begin(), set->members.end());
            }
            names.erase("");  // names no volume
        }
    }
    std::map<std::string, std::vector<VvProperty>> volumes;
    if (lun_volumes(mCredential, names, volumes, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "buildCachedVluns, qortcl_getvv_name failed");
        return false;
    }
    auto volumes_of = [&volumes](const std::string &name, std::vector<VvProperty> &into) {
        auto found = volumes.find(name);
        if (found != volumes.end()) into.insert(into.end(), found->second.begin(), found->second.end());
    };
    for (const std::vector<QorVLunType> &vluns : exports) {
        for (const QorVLunType &vlun : vluns) {
            LunInfo info;
            if (is_set_export(vlun.vname)) {
                const QorSetType *set = exported_set(sets, vlun.vname);
                if (!set) {
                    VP_LOG(LOG_SEVERE, "buildCachedVluns, qortcl_getvvset returned empty");
                    continue;
                }
                // A set whose members are gone still stands for its export, with no volumes.
                for (const std::string &member : set->members) volumes_of(member, info.vvProperties);
            } else {
                volumes_of(vlun.vname, info.vvProperties);
                if (info.vvProperties.empty()) continue;
            }
            LunProperty &p = info.lunProperty;
            p.lun = vlun.lun;
            p.hwwn = vlun.hwwn;
            p.vname = vlun.vname;
            p.vwwn = vlun.vwwn;
            p.hname = vlun.hname;
            p.serial = vlun.serial;
            p.isSubLun = vlun.isSubLUN;
            entries.push_back(std::move(info));
        }
    }
    return true;
}
