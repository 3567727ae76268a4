// Event entity resolution: the VASA object of an array event from its primary component and the
// session's caches, and the VLUN, CPG and dedup handlers it hands events to.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "log.h"
#include "qor_storage_info.h"
#include "qortcl_cpg.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_session_profile.h"
#include "vasa_spbm/vasa_query_capability_metadata.h"
#include "vasa_storage_discovery/vasa_storage_discovery_util.h"
#include "vasa_system_status/qor_event_util.h"

namespace {

// Turns an array event into the id of the VASA object it concerns, or into a list of generated
// records where one event touches several objects. resolveEventObject takes the first listed
// component type that the event holds and passes it to getEntityObjectIdByComp, which branches by
// type to the handlers. They look the component up in the session's caches and reread those that
// the event has outdated. VLUN and CPG events are also judged against eventVluns and eventCpgs,
// which keep the state left by earlier events and are seeded before first use. A handler returning
// true with an empty id found nothing to report; false with an empty error means unresolved, and
// false with an error means that a read failed.
const char kVv[] = ":vv:";
const char kCpg[] = ":cpg:";
const char kDomain[] = ":domain:";
const char kSchema[] = ":schema:";

// A decimal number as atol reads it; text without digits reads as 0.
long number(const std::string &text) { return std::strtol(text.c_str(), nullptr, 10); }

bool contains(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

// Keyed by the WWN of the export, so the cache entries of one LUN's different paths give the same
// id.
std::string lun_id(const std::string &arrayId, const LunInfo &entry) { return arrayId + kVv + entry.lunProperty.vwwn; }

// The first LUN cache entry holding a volume of id `vvId`: any of its volumes, or only its first.
const LunInfo *lun_of_volume(const VasaSessionProfile &p, const std::string &vvId, bool firstOnly) {
    // The result points into cachedVLuns and is void after a rebuild or reread of that cache; take
    // what is needed from it first.
    for (const LunInfo &entry : p.cachedVLuns) {
        for (const VvProperty &vv : entry.vvProperties) {
            if (vv.id == vvId) return &entry;
            if (firstOnly) break;
        }
    }
    return nullptr;
}

// The controller node whose position (vasa_node_position of its mask) is `node`.
const QorSys_NodeType *node_at(int node) {
    // Null while no system record is cached; the node event uses this to load it.
    const QorSysType *sys = QorStorageInfo::getSysInfo();
    if (!sys) return nullptr;
    for (const QorSys_NodeType &n : sys->node0)
        if (vasa_node_position(n.nodepos_bitmask) == node) return &n;
    return nullptr;
}

// A port component's position as "node:slot:port": a number packs node, slot and port into its
// bits; otherwise the id is the position itself, with ":" between the numbers.
std::string port_position(const std::string &compId) {
    // The packed form has the port in bits 0 to 2, the slot in bits 3 to 6 and the node in bits 7
    // to 9: 418 = 3*128 + 4*8 + 2 becomes "3:4:2".
    if (compId.find(':') != std::string::npos) return compId;
    const long v = number(compId);
    return std::to_string((v >> 7) & 7) + ":" + std::to_string((v >> 3) & 15) + ":" + std::to_string(v & 7);
}

// Accepts the same two forms as port_position but needs just the node: both "3:4:2" and 418 give
// 3.
int port_node(const std::string &compId) {
    const size_t colon = compId.find(':');
    if (colon == std::string::npos) return static_cast<int>((number(compId) >> 7) & 7);
    return static_cast<int>(number(compId.substr(0, colon)));
}

// Fibre Channel ports are searched before iSCSI ports. `objId` is left as it was when neither list
// has the position.
bool port_id(const VasaSessionProfile &p, const std::string &compId, const std::string &arrayId, std::string &objId) {
    const std::string position = port_position(compId);
    for (const QorFCPortType &port : p.cachedFCPorts) {
        if (vasa_same_port_position(port.lpid, position)) {
            objId = VasaUid(port, arrayId).get();
            return true;
        }
    }
    for (const QorISCSIPortType &port : p.cachedISCSIPorts) {
        if (vasa_same_port_position(port.lpid, position)) {
            objId = VasaUid(port, arrayId).get();
            return true;
        }
    }
    return false;
}

// A cache rebuild's result, its failure logged as `failure`.
bool rebuilt(bool built, const char *failure) {
    // Logs and passes the result through; the error text stays with the caller, who needs it to
    // tell a failure from an unresolved event.
    if (!built) VP_LOG(LOG_INFO, "%s", failure);
    return built;
}

// Rereads the whole LUN cache, so pointers from lun_of_volume must not be used after it.
bool rebuild_vluns(VasaSessionProfile &p, const char *failure, std::string &error) {
    return rebuilt(p.buildCachedVluns(error), failure);
}

// ---- volumes (COMP_SW_VV) ----

bool volume_event(VasaSessionProfile &p, const EventXml &event, const QorEventLog_CompsType &comp,
                  AlarmEntityType entityType, const std::string &arrayId, std::string &objId,
                  std::vector<VPGeneratedEvent> &vpEvents, std::string &error) {
    VP_LOG(LOG_INFO, "getEntityObjectIdByComp, COMP_SW_VV\n");
    VP_LOG(LOG_INFO, "getEntityObjectIdByComp, COMP_SW_VV, comp.id = %s\n", comp.id.c_str());
    const std::string &text = event.eventString;
    // For a capability profile the dedup notification is the one volume event of interest. Others
    // return false without an error, which resolveEventObject turns into "nothing to report".
    if (entityType == ENTITY_CAPABILITY_PROFILE) {
        if (event.type != "evt_vv_dedup_notification") return false;
        return processDedupEventForCapabilityProfile(p, event, comp, objId, vpEvents, error);
    }
    if (event.classs == "Alert") {
        // Any member of an exported volume set, not only its first.
        const LunInfo *entry = lun_of_volume(p, comp.id, false);
        if (!entry) return false;
        objId = lun_id(arrayId, *entry);
        return true;
    }
    if (contains(text, "Disconnect vv")) {
        // LUN number and host are both needed, because one volume can be exported to several hosts
        // and under several numbers.
        const std::string lun = getEventTextBetween(text, "at lun ", " lun_wwn ");
        std::string host = getEventTextBetween(text, "on host ", "-");
        // The host normally ends at the last "-" of the text. Where the text has no "-" at all,
        // the host is what follows "on host ", which is 8 characters long.
        if (host.empty() && !contains(text, "-")) {
            const size_t at = text.find("on host ");
            if (at != std::string::npos) host = text.substr(at + 8);
        }
        if (lun.empty() || host.empty()) return false;
        for (const LunInfo &entry : p.cachedVLuns) {
            // Matched by the first volume of the export here, unlike alerts, which accept any
            // member.
            if (entry.vvProperties.empty() || entry.vvProperties.front().id != comp.id) continue;
            if (entry.lunProperty.lun == lun && entry.lunProperty.hwwn == host) {
                objId = lun_id(arrayId, entry);
                return true;
            }
        }
        return false;
    }
    if (contains(text, "Connect vv")) {
        const std::string lun = getEventTextBetween(text, "at lun ", " lun_wwn ");
        const std::string host = getEventTextBetween(text, "to host ", " target ");
        if (lun.empty() || host.empty()) return false;
        // The host in the text must be one of this session's paths: a Fibre Channel path is
        // compared by WWN, an iSCSI path by its iSCSI name. A connection to a foreign host leaves
        // the cache alone.
        bool ours = false;
        for (const QorHostType &h : p.cachedHostPorts)
            for (const QorHost_PortType &path : h.pstart)
                ours = ours || (path.type == "fc" && path.wwn == host) || (path.type == "iscsi" && path.iscsi_name == host);
        if (!ours) {
            VP_LOG(LOG_INFO, "getEntityObjectIdByComp, No interested vv found\n");
            return false;
        }
        // The cache is brought up to date, but no object id is set on this path.
        return rebuild_vluns(p, "getEntityObjectIdByComp, buildCachedVluns failed\n", error);
    }
    const LunInfo *entry = lun_of_volume(p, comp.id, false);
    // What remains of interest is a changed name: the cached name of the first volume is compared
    // with the one in the event. Equal names, or a volume outside the cache, leave nothing to do.
    // The entry has a first volume, or it would not have been found.
    if (!entry || entry->vvProperties.front().name == comp.name) return false;
    VP_LOG(LOG_INFO, "getEntityObjectIdByComp, COMP_SW_VV, vv has changed\n");
    // The id must be taken before the rebuild, which replaces the cache that `entry` points into.
    objId = lun_id(arrayId, *entry);
    return rebuild_vluns(p, "getEntityObjectIdByComp, buildCachedVluns failed\n", error);
}

// ---- hosts (COMP_SW_HOST) ----

bool host_event(VasaSessionProfile &p, const QorEventLog_CompsType &comp, const std::string &arrayId,
                std::vector<VPGeneratedEvent> &vpEvents, std::string &error) {
    const QorHostType *host = nullptr;
    for (const QorHostType &h : p.cachedHostPorts) {
        // Id and name must both agree, so a renamed host is treated like an unknown one.
        if (h.id == comp.id && h.name == comp.name) {
            host = &h;
            break;
        }
    }
    // An unknown host may be new or renamed: the ports are reread and no records are made.
    if (!host) return rebuilt(p.buildCachedPorts(error), "getEntityObjectIdByComp, COMP_SW_HOST, buildCachedPorts failed\n");
    // One record per LUN: the cache holds a LUN once per path of the host and once as exported.
    std::set<std::string> luns;
    for (const LunInfo &entry : p.cachedVLuns) {
        // The insert fails for a WWN already reported, which limits the records to one per LUN.
        if (entry.lunProperty.hname != host->name || !luns.insert(entry.lunProperty.vwwn).second) continue;
        addVPEvent(STORAGE_LUN, UPDATE, CONFIG, kVv, entry.lunProperty.vwwn, arrayId, "", vpEvents);
    }
    // The rebuild comes after the records, because they and `host` rely on the caches as they
    // were. A host without LUNs in the cache needs no rebuild.
    return luns.empty() || rebuild_vluns(p, "getEntityObjectIdByComp, COMP_SW_HOST, buildCachedVluns failed\n", error);
}

// ---- domains (COMP_SW_DOMAIN) ----

bool rebuild_containers(VasaSessionProfile &p, const char *failure, std::string &error) {
    return rebuilt(p.buildStorageContainers(error), failure);
}

// A container id can be looked up only while its domain is in the container list, so the order
// differs by event: a new domain is looked up after the rebuild, a removed or changed one before
// it.
bool domain_event(VasaSessionProfile &p, const EventXml &event, const QorEventLog_CompsType &comp,
                  const std::string &arrayId, std::string &objId, std::string &error) {
    VP_LOG(LOG_INFO, "getEntityObjectIdByComp, COMP_SW_DOMAIN, event.type = %s, comp.id = %s\n", event.type.c_str(),
           comp.id.c_str());
    const char *failure = "getEntityObjectIdByComp, COMP_SW_DOMAIN, buildStorageContainers failed\n";
    if (event.type == "evt_new_obj") {
        if (!rebuild_containers(p, failure, error)) return false;
        const std::string id = p.containerIdOfDomain(comp.name);
        // A domain that gives no container for this session leaves the id empty and is still a
        // success.
        if (!id.empty()) objId = arrayId + kDomain + id;
        return true;
    }
    if (event.type != "evt_removed_obj" && event.type != "evt_changed_obj_conf") return true;
    const std::string id = p.containerIdOfDomain(comp.name);
    if (id.empty()) return true;
    objId = arrayId + kDomain + id;
    if (rebuild_containers(p, failure, error)) return true;
    // After a failed rebuild a change gives up its object id, while a removal keeps it.
    if (event.type == "evt_changed_obj_conf") objId.clear();
    return false;
}

// ---- CPGs as capability profiles and containers ----

const QorCapabilityProfile *cpg_profile(const VasaSessionProfile &p, const QorEventLog_CompsType &comp) {
    // Both name and id must match. A CPG known under an older name is not found here, which is why
    // the change event searches by id alone.
    for (const QorCapabilityProfile &profile : p.capabilityProfiles)
        if (profile.name == comp.name && profile.id == comp.id) return &profile;
    return nullptr;
}

// The CPGs of `domain` as the events told them, leaving out `cpgId`.
long domain_count(const std::map<std::string, EventCpg> &cpgs, const std::string &domain, const std::string &cpgId) {
    // A result of 0 means that `cpgId` is alone in the domain, so its arrival brings the container
    // and its departure takes it away. Leaving the CPG itself out makes the answer the same
    // whether or not it is recorded yet.
    long n = 0;
    for (const auto &cpg : cpgs) n += cpg.first != cpgId && cpg.second.domain == domain ? 1 : 0;
    return n;
}

// The records of one CPG event, for one container.
struct CpgRecords {
    // Holds references, so the array id, the component and the output list must outlive this
    // object. Its methods append in call order, which is the order of the records in the list.
    const std::string &arrayId;
    const std::string &cpgId;
    std::vector<VPGeneratedEvent> &out;

    // The container itself is a SYSTEM record; the other records of this struct are POLICY
    // records.
    void container(const std::string &containerId, Vasa_EventConfigTypeEnum kind) {
        addVPEvent(STORAGE_CONTAINER, kind, SYSTEM, kDomain, containerId, arrayId, "", out);
    }
    void containerAssociation(const std::string &containerId) {
        addVPEvent(RESOURCE_ASSOCIATION, NEW, POLICY, kDomain, containerId, arrayId, "", out);
    }
    void capability(Vasa_EventConfigTypeEnum kind) { addVPEvent(STORAGE_CAPABILITY, kind, POLICY, kCpg, cpgId, arrayId, "", out); }
    // The schema record names the schema and not the CPG, and is an UPDATE whether a capability
    // comes, goes or changes.
    void schema() { addVPEvent(CAPABILITY_SCHEMA, UPDATE, POLICY, kSchema, kVasaSchemaName, arrayId, "", out); }
    void defaultProfile(Vasa_EventConfigTypeEnum kind) {
        addVPEvent(DEFAULT_PROFILE, kind, POLICY, kCpg, cpgId, arrayId, "", out);
    }
    void cpgAssociation(Vasa_EventConfigTypeEnum kind) {
        addVPEvent(RESOURCE_ASSOCIATION, kind, POLICY, kCpg, cpgId, arrayId, "", out);
    }
};

bool rebuild_profiles(VasaSessionProfile &p, std::string &error) {
    if (p.buildCapabilityProfiles(error)) return true;
    VP_LOG(LOG_SEVERE, "COMP_SW_CP, buildCapabilityProfiles failed\n");
    return false;
}

// Clears the object id on failure, so callers can return false at once without leaving an id for
// an event that was not completed.
bool rebuild_cpg_containers(VasaSessionProfile &p, std::string &objId, std::string &error) {
    if (p.buildStorageContainers(error)) return true;
    VP_LOG(LOG_SEVERE, "COMP_SW_CP, buildStorageContainers failed\n");
    objId.clear();
    return false;
}

// ---- CPGs as LUNs ----

bool volume_of_cpg(const VvProperty &vv, const QorEventLog_CompsType &comp) {
    // User space is matched by CPG id and snapshot space by CPG name, so a volume counts if it
    // draws on the CPG in either way.
    return vv.usrcpgid == comp.id || vv.snp_cpg_name == comp.name;
}

// The first matched entry whose first volume is named as in the event text after `prefix`.
bool lun_named_in_text(const std::vector<LunInfo> &matched, const std::string &text, size_t prefix,
                       const std::string &arrayId, std::string &objId) {
    const size_t end = text.find(" has reached");
    // The second test prevents an unsigned underflow when the mark lies inside the prefix. In
    // "Thin provisioned VV data1 has reached" the prefix is 20 characters and the mark is at 25,
    // which leaves "data1".
    if (end == std::string::npos || end < prefix) return false;
    const std::string name = text.substr(prefix, end - prefix);
    for (const LunInfo &entry : matched) {
        if (!entry.vvProperties.empty() && entry.vvProperties.front().name == name) {
            objId = lun_id(arrayId, entry);
            return true;
        }
    }
    return false;
}

// Reads the LUN cache entries of the matched exports again, export by export, through the
// session's own hosts: each export's entries are replaced only once read whole, an export
// without VLUNs leaves the session (the next ones are still read), and a failure leaves the
// entries not yet read as they were.
bool reread_luns(VasaSessionProfile &p, const std::vector<LunInfo> &matched, std::string &error) {
    // The set asks the array once per export name, though `matched` can hold several entries of
    // it. The names are copies, so erasing cache entries below does not disturb the loop.
    std::set<std::string> names;
    for (const LunInfo &entry : matched) names.insert(entry.lunProperty.vname);
    for (const std::string &name : names) {
        // Filled apart from the cache, which is what keeps the old entries in place when the read
        // fails.
        std::vector<LunInfo> fresh;
        if (!p.readVluns(name, fresh, error)) {
            VP_LOG(LOG_SEVERE, "COMP_SW_CP, qortcl_getvlun failed\n");
            return false;
        }
        std::vector<LunInfo> &cache = p.cachedVLuns;
        // Old entries go out and the new ones are appended at the end, so the order of the cache
        // changes and pointers into it become void.
        cache.erase(std::remove_if(cache.begin(), cache.end(),
                                   [&name](const LunInfo &e) { return e.lunProperty.vname == name; }),
                    cache.end());
        cache.insert(cache.end(), fresh.begin(), fresh.end());
    }
    return true;
}

}  // namespace

// Runs from the first start mark to the last end mark, so the end mark may occur in the text
// itself: "on host a-b-c" between "on host " and "-" gives "a-b". A missing mark, or an end mark
// before the start, gives an empty string.
std::string getEventTextBetween(const std::string &text, const std::string &startMark, const std::string &endMark) {
    const size_t start = text.find(startMark);
    if (start == std::string::npos) return std::string();
    const size_t from = start + startMark.size();
    const size_t end = text.rfind(endMark);
    if (end == std::string::npos || end < from) return std::string();
    return text.substr(from, end - from);
}

// Clears its three outputs and then hands over by component type. The caches are read before the
// array is asked, and handlers may change them as a side effect, so events should be passed in the
// order in which they happened.
bool getEntityObjectIdByComp(VasaSessionProfile &p, const EventXml &event, int comptype,
                             const QorEventLog_CompsType &comp, AlarmEntityType entityType, std::string &objId,
                             std::vector<VPGeneratedEvent> &vpEvents, std::string &error) {
    vpEvents.clear();
    error.clear();
    objId.clear();
    const std::string arrayId = QorStorageInfo::getBrisenId();
    switch (comptype) {
    case COMP_SW_VLUN:
        return processStorageLunEvent(p, event, comp, objId, vpEvents, error);
    case COMP_SW_PORT: {
        VP_LOG(LOG_INFO, "getEntityObjectIdByComp, COMP_SW_PORT, event.type = %s, comp.id = %s; comp.name = %s\n",
               event.type.c_str(), comp.id.c_str(), comp.name.c_str());
        // A port event can concern the port itself or the storage processor it sits in; for the
        // latter just the node part of the position is used.
        if (entityType != ENTITY_STORAGE_PROCESSOR) return port_id(p, comp.id, arrayId, objId);
        const QorSys_NodeType *node = node_at(port_node(comp.id));
        if (!node) return false;
        objId = VasaUid(*node, arrayId).get();
        return true;
    }
    case COMP_SW_VV:
        return volume_event(p, event, comp, entityType, arrayId, objId, vpEvents, error);
    case COMP_SW_HOST:
        return host_event(p, comp, arrayId, vpEvents, error);
    case COMP_HW_NODE: {
        // The event names the node by its number; the system record by its position mask.
        const int position = static_cast<int>(number(comp.id));
        const QorSys_NodeType *node = node_at(position);
        // A node missing from the cached system record gets one reload and a second search. If it
        // is still missing, the result is false without an error.
        if (!node) {
            if (!QorStorageInfo::buildCachedSysInfo(*p.getCredential(), error)) return false;
            node = node_at(position);
            if (!node) return false;
        }
        // The array id is asked for again, since the system record may have been reloaded since
        // the first call.
        objId = VasaUid(*node, QorStorageInfo::getBrisenId()).get();
        return true;
    }
    case COMP_SW_CP:
        VP_LOG(LOG_INFO, "getEntityObjectIdByComp COMP_SW_CP, comp.name =%s\n", comp.name.c_str());
        if (entityType == ENTITY_CAPABILITY_PROFILE)
            return processCPGEventForCapabilityProfile(p, event, comp, objId, vpEvents, error);
        if (entityType == ENTITY_STORAGE_LUN) return processCPGEventForLun(p, event, comp, objId, vpEvents, error);
        // For other entity types a CPG event has no object, which counts as handled.
        return true;
    case COMP_SW_DOMAIN:
        return domain_event(p, event, comp, arrayId, objId, error);
    case COMP_VASA_CPG_UPDATE:
    case COMP_VASA_HOST_UPDATE:
    case COMP_SW_RMM_VOLUME: {
        if (comptype == COMP_VASA_CPG_UPDATE) VP_LOG(LOG_INFO, "getEntityObjectIdByComp, COMP_CPG_UPDATE\n");
        if (const LunInfo *entry = lun_of_volume(p, comp.id, false)) {
            objId = lun_id(arrayId, *entry);
            return true;
        }
        // For a volume outside the cache the two update types count as handled, while the third
        // reports the component as unresolved.
        return comptype != COMP_SW_RMM_VOLUME;
    }
    default:
        return false;
    }
}

// `sources` is an order of preference: the first type for which the event has a component decides
// alone, and later types are not tried even if it leads to no object.
bool resolveEventObject(VasaSessionProfile &p, const EventXml &event, AlarmEntityType entityType,
                        const std::vector<int> &sources, std::string &objId, std::vector<VPGeneratedEvent> &vpEvents,
                        std::string &error, int *used) {
    objId.clear();
    vpEvents.clear();
    error.clear();
    if (used) *used = 0;
    for (int type : sources) {
        QorEventLog_CompsType comp;
        // Reached before `used` is set, so `used` stays 0 when the event holds none of the listed
        // components.
        if (!getComponentInfoByType(event, type, comp)) continue;
        if (used) *used = type;
        if (getEntityObjectIdByComp(p, event, type, comp, entityType, objId, vpEvents, error)) return true;
        // A handler may have set the id before it failed, so it is cleared in both cases. Without
        // an error text the event counts as handled with no object; with one, the failure goes to
        // the caller.
        objId.clear();
        if (error.empty()) return true;
        VP_LOG(LOG_SEVERE, "getEntityObjectIdByComp failed; error: %s", error.c_str());
        return false;
    }
    return true;
}

// Judges a VLUN by eventVluns, keyed by serial number, and not by the cache alone. Removal and
// change take the id from that record, while creation either adds a record or reports an update
// for one already there.
bool processStorageLunEvent(VasaSessionProfile &p, const EventXml &event, const QorEventLog_CompsType &comp,
                            std::string &objId, std::vector<VPGeneratedEvent> &vpEvents, std::string &error) {
    objId.clear();
    error.clear();
    const std::string arrayId = QorStorageInfo::getBrisenId();
    // Serial numbers are compared as numbers, so leading zeros make no difference.
    const long serial = number(comp.id);
    auto find = [&p, serial]() -> const LunInfo * {
        for (const LunInfo &entry : p.cachedVLuns)
            if (number(entry.lunProperty.serial) == serial) return &entry;
        return nullptr;
    };
    // An id is given just for entries whose isSubLun is "No"; others yield an empty one.
    auto id_of = [&arrayId](const LunInfo &entry) {
        return entry.lunProperty.isSubLun == "No" ? lun_id(arrayId, entry) : std::string();
    };
    const char *failure = "processStorageLunEvent, buildCachedVluns failed\n";
    // A VLUN is found as the earlier VLUN events left it: a reread of the LUN cache for another
    // event may already have dropped it, or taken it in before its creation was read.
    if (!p.eventObjectsSeeded) p.seedEventObjects();
    // The iterator is still used after the rebuild below, so buildCachedVluns must leave
    // eventVluns alone.
    const auto known = p.eventVluns.find(serial);
    if (event.type == "evt_removed_obj" || event.type == "evt_changed_obj_conf") {
        if (known == p.eventVluns.end()) return true;
        // The id comes from the record because the cache may already have lost a removed VLUN.
        if (known->second.isSubLun == "No") objId = arrayId + kVv + known->second.vwwn;
        if (!rebuild_vluns(p, failure, error)) return false;
        // Erased after the rebuild has succeeded, so that the same removal still finds its record
        // if it is judged again after a failure.
        if (event.type == "evt_removed_obj") p.eventVluns.erase(known);
        return true;
    }
    if (event.type != "evt_new_obj") return true;
    // A creation event for a recorded serial is reported as an UPDATE of its LUN, through the list
    // and not through `objId`.
    if (known != p.eventVluns.end()) {
        if (known->second.isSubLun == "No")
            addVPEvent(STORAGE_LUN, UPDATE, CONFIG, kVv, known->second.vwwn, arrayId, "", vpEvents);
        return true;
    }
    const LunInfo *entry = find();
    if (!entry) {
        if (!rebuild_vluns(p, failure, error)) return false;
        // Searched anew, since the rebuild replaced the entries. A VLUN that is still absent is
        // not recorded and gives no object.
        entry = find();
    }
    if (entry) {
        objId = id_of(*entry);
        // From now on the serial is known, and a second creation event for it takes the update
        // branch above.
        p.eventVluns.emplace(serial, EventVlun{entry->lunProperty.vwwn, entry->lunProperty.isSubLun});
    }
    return true;
}

bool processDedupEventForCapabilityProfile(VasaSessionProfile &p, const EventXml &, const QorEventLog_CompsType &comp,
                                           std::string &objId, std::vector<VPGeneratedEvent> &vpEvents,
                                           std::string &error) {
    objId.clear();
    error.clear();
    // The component is the volume: its own CPG, not a CPG that happens to share its id.
    std::string cpgId;
    for (const LunInfo &entry : p.cachedVLuns)
        for (const VvProperty &vv : entry.vvProperties)
            if (cpgId.empty() && vv.id == comp.id) cpgId = vv.usrcpgid;
    // The loop kept the first volume that matched. A volume outside the cache, or one without a
    // user CPG, has no profile to report.
    if (cpgId.empty()) return true;
    for (const QorCapabilityProfile &profile : p.capabilityProfiles) {
        // The CPG must be among the session's capability profiles; otherwise neither id nor record
        // is produced.
        if (profile.id != cpgId) continue;
        const std::string arrayId = QorStorageInfo::getBrisenId();
        objId = arrayId + kCpg + cpgId;
        addVPEvent(CAPABILITY_PROFILE, UPDATE, POLICY, kCpg, cpgId, arrayId, "", vpEvents);
        break;
    }
    return true;
}

// Compares the recorded place of the CPG in eventCpgs with what the array says after a rebuild,
// and derives the records from the difference. The record is updated last in each branch. A
// failure can leave records in `vpEvents`, but the next pass through getEntityObjectIdByComp
// clears them.
bool processCPGEventForCapabilityProfile(VasaSessionProfile &p, const EventXml &event,
                                         const QorEventLog_CompsType &comp, std::string &objId,
                                         std::vector<VPGeneratedEvent> &vpEvents, std::string &error) {
    objId.clear();
    error.clear();
    VP_LOG(LOG_FINER, "event.type = %s\n", event.type.c_str());
    const std::string arrayId = QorStorageInfo::getBrisenId();
    CpgRecords records{arrayId, comp.id, vpEvents};
    // Where the CPG was and what its domain held come from the earlier events, where it went from
    // the array; the session's record of it changes only once the event was judged whole, so that
    // a failed event judged again gives its records again.
    if (!p.eventObjectsSeeded) p.seedEventObjects();
    std::map<std::string, EventCpg> &cpgs = p.eventCpgs;
    // Kept across the rebuilds below, which must therefore not alter eventCpgs.
    const auto known = cpgs.find(comp.id);

    if (event.type == "evt_removed_obj") {
        // The name has to match as well, so a removal under another name does not take this record
        // away.
        const bool listed = known != cpgs.end() && known->second.name == comp.name;
        if (!rebuild_profiles(p, error)) return false;
        if (listed && !known->second.containerId.empty()) {
            // With CPGs 3 and 7 in a domain, removing 3 counts one other and the container stays.
            // Removing 7 afterwards counts none, and the container is reported as deleted too.
            if (domain_count(cpgs, known->second.domain, comp.id) == 0)
                records.container(known->second.containerId, DELETE);
            records.capability(DELETE);
            records.schema();
            records.cpgAssociation(DELETE);
        }
        // The records above use the container id kept from earlier events, so they do not depend
        // on this rebuild, after which the container may be gone.
        if (!rebuild_cpg_containers(p, objId, error)) return false;
        if (listed) cpgs.erase(known);
        return true;
    }

    if (event.type == "evt_new_obj") {
        if (!rebuild_profiles(p, error)) return false;
        const QorCapabilityProfile *profile = cpg_profile(p, comp);
        // Without a matching profile the domain is empty, and the event ends below without a
        // record.
        const std::string domain = profile ? profile->domain : std::string();
        for (size_t i = 0; i < p.capabilityProfiles.size(); ++i)
            VP_LOG(LOG_FINEST, "capabilityProfiles[%ld].domain = %s\n", static_cast<long>(i),
                   p.capabilityProfiles[i].domain.c_str());
        if (domain.empty()) return true;
        // A domain's first CPG brings its container: it is found among the rebuilt containers.
        if (!rebuild_cpg_containers(p, objId, error)) return false;
        const std::string containerId = p.containerIdOfDomain(domain);
        if (!containerId.empty()) {
            // The first CPG of a domain is reported with its new container as the default profile;
            // a further one is a new capability and a schema update. The container's association
            // is reported in both cases.
            if (domain_count(cpgs, domain, comp.id) == 0) {
                records.container(containerId, NEW);
                records.defaultProfile(NEW);
            } else {
                records.capability(NEW);
                records.schema();
            }
            records.containerAssociation(containerId);
        }
        // Recorded even if no container was found, so that later counts for the domain include
        // this CPG.
        cpgs[comp.id] = EventCpg{comp.name, domain, containerId};
        return true;
    }

    if (event.type != "evt_changed_obj_conf") return true;
    // A copy, because the map entry is overwritten or erased below while the old values are still
    // being compared. An unknown CPG starts with an empty domain.
    const EventCpg was = known != cpgs.end() ? known->second : EventCpg();
    if (known != cpgs.end()) objId = arrayId + kCpg + comp.id;
    if (!rebuild_profiles(p, error)) {
        objId.clear();
        return false;
    }
    // Searched by id alone, since the change may have been of the name. It stays empty if the CPG
    // is no longer among the profiles.
    std::string to;
    for (const QorCapabilityProfile &profile : p.capabilityProfiles)
        if (profile.id == comp.id) to = profile.domain;
    // A move is told as leaving the old domain and then joining the new one. If CPG 5 leaves
    // domain A, where it was alone, for B, which holds CPG 9, the container and default profile of
    // A are deleted, followed by capability, schema and association of the old place; then
    // capability, schema and association are reported as new for B.
    if (was.domain != to) {
        // The root container is named after the array, whichever side of the move it stands.
        if (!was.containerId.empty()) {
            if (domain_count(cpgs, was.domain, comp.id) == 0) {
                records.container(was.containerId, DELETE);
                records.defaultProfile(DELETE);
            }
            records.capability(DELETE);
            records.schema();
            records.cpgAssociation(DELETE);
        }
        // Needed between the two halves: the old container id is already on record, but a
        // container that this move creates can be found just after the rebuild.
        if (!rebuild_cpg_containers(p, objId, error)) return false;
        const std::string containerId = to.empty() ? std::string() : p.containerIdOfDomain(to);
        if (!containerId.empty()) {
            if (domain_count(cpgs, to, comp.id) == 0) {
                records.container(containerId, NEW);
                records.defaultProfile(NEW);
            } else {
                records.capability(NEW);
                records.schema();
                records.cpgAssociation(NEW);
            }
        }
        // A CPG that ended up without a domain is dropped, so domain_count does not see it again.
        if (to.empty())
            cpgs.erase(comp.id);
        else
            cpgs[comp.id] = EventCpg{comp.name, to, containerId};
        return true;
    }
    // No domain before and none now: there is nothing to report.
    if (was.domain.empty()) return true;
    if (!rebuild_cpg_containers(p, objId, error)) return false;
    // The domain is unchanged, so this is an update in place; the container id is looked up again
    // and refreshed in the record.
    const std::string containerId = p.containerIdOfDomain(was.domain);
    if (!containerId.empty()) {
        records.capability(UPDATE);
        records.schema();
        cpgs[comp.id].containerId = containerId;
    }
    return true;
}

// Selects the exports whose volumes draw on the CPG and then goes one of two ways. For a CPG among
// the session's profiles it reports alarms for snapshots at their allocation limit; for others it
// finds the volume named in the text, or rereads the exports concerned.
bool processCPGEventForLun(VasaSessionProfile &p, const EventXml &event, const QorEventLog_CompsType &comp,
                           std::string &objId, std::vector<VPGeneratedEvent> &vpEvents, std::string &error) {
    objId.clear();
    error.clear();
    const std::string arrayId = QorStorageInfo::getBrisenId();
    // Entries are copied because reread_luns replaces the originals. An export with several
    // matching volumes is added once for each, so the later steps remove duplicates by WWN or
    // name.
    std::vector<LunInfo> matched;
    for (const LunInfo &entry : p.cachedVLuns)
        for (const VvProperty &vv : entry.vvProperties)
            if (volume_of_cpg(vv, comp)) matched.push_back(entry);

    bool listed = false;
    for (const QorCapabilityProfile &profile : p.capabilityProfiles) {
        if (profile.name != comp.name || profile.id != comp.id) continue;
        std::vector<QorCpgType> cpgs;
        // The CPG is asked of the array even if no export matched; a failure here ends the event
        // with the array's error.
        if (qortcl_getcpg(*p.getCredential(), comp.name, cpgs, error) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "COMP_SW_CP, qortcl_getcpg failed, erro = %s\n", error.c_str());
            return false;
        }
        listed = true;
    }
    if (matched.empty()) return true;
    const std::string &text = event.eventString;

    if (listed) {
        const VvProperty *first = matched.front().vvProperties.empty() ? nullptr : &matched.front().vvProperties.front();
        // Outside of alerts, a first matched volume that takes its user space from this CPG, by
        // both name and id, leaves nothing to report.
        if (event.classs != "Alert" && first && first->usr_cpg_name == comp.name && first->usrcpgid == comp.id)
            return true;
        if (contains(text, "space has reached allocation")) {
            for (const LunInfo &entry : matched) {
                for (const VvProperty &vv : entry.vvProperties) {
                    // The alarm concerns snapshots drawing on this CPG; other volumes of the same
                    // export are passed over.
                    if (!volume_of_cpg(vv, comp) || vv.tptype != "snap") continue;
                    const std::string &wwn = entry.lunProperty.vwwn;
                    // The generated id contains the LUN's WWN, so searching for it shows whether
                    // the LUN already has its alarm.
                    const bool seen = std::any_of(vpEvents.begin(), vpEvents.end(), [&wwn](const VPGeneratedEvent &r) {
                        return r.objId.find(wwn) != std::string::npos;
                    });
                    if (!seen)
                        addVPAlarm(STORAGE_LUN, EVENT_CONFIG_UNDEFINED, EVENT_TYPE_UNDEFINED, kVv, wwn, arrayId, "",
                                   vpEvents);
                }
            }
        }
        return true;
    }

    static const std::string kThin = "Thin provisioned VV ", kSnapSpace = "Snapshot space for VV ";
    if (text.compare(0, kThin.size(), kThin) == 0) {
        // A text about a thin volume without " has reached" is handled with no object. If the mark
        // is there but the volume is not among the matches, control goes on to the reread at the
        // end.
        if (text.find(" has reached") == std::string::npos) return true;
        if (lun_named_in_text(matched, text, kThin.size(), arrayId, objId)) return true;
    } else if (text.compare(0, kSnapSpace.size(), kSnapSpace) == 0) {
        // The result is not needed: if the volume is not found, the id stays empty and the event
        // still counts as handled, without a reread.
        lun_named_in_text(matched, text, kSnapSpace.size(), arrayId, objId);
        return true;
    }
    return reread_luns(p, matched, error);
}

// Follows the renaming of a host: remembers the cached name, rereads the ports and looks for the
// same id under a new name. A host that is not cached under the event's id and name is ignored,
// and the ports are not reread.
bool processHostEventForArray(VasaSessionProfile &p, const EventXml &event, const QorEventLog_CompsType &comp,
                              std::string &error) {
    VP_LOG(LOG_FINER, "event.type = %s\n", event.type.c_str());
    error.clear();
    auto cached = std::find_if(p.cachedHostPorts.begin(), p.cachedHostPorts.end(), [&comp](const QorHostType &h) {
        return h.id == comp.id && h.name == comp.name;
    });
    if (cached == p.cachedHostPorts.end()) {
        VP_LOG(LOG_FINER, "processHostEventForArray, host name: %s not found \n", comp.name.c_str());
        return true;
    }
    // Copied out because the reread replaces the list that `cached` points into.
    const std::string id = cached->id, oldName = cached->name;
    if (!p.buildCachedPorts(error)) {
        VP_LOG(LOG_INFO, "processHostEventForArray, buildCachedPorts failed\n");
        return false;
    }
    // While the session's own host still bears the old name, the LUN entries are left under it.
    if (p.esxHostName == oldName) return true;
    // The id identifies the host across the renaming. If the session knows its host's name, the
    // new name must equal it; otherwise any other name under this id is taken.
    auto renamed = std::find_if(p.cachedHostPorts.begin(), p.cachedHostPorts.end(), [&](const QorHostType &h) {
        return h.id == id && h.name != oldName && (p.esxHostName.empty() || h.name == p.esxHostName);
    });
    if (renamed == p.cachedHostPorts.end()) return true;
    // The entries are renamed in place instead of being reread, so host events that look up LUNs
    // by host name find them under the new name.
    for (LunInfo &entry : p.cachedVLuns)
        if (entry.lunProperty.hname == oldName) entry.lunProperty.hname = renamed->name;
    return true;
}
