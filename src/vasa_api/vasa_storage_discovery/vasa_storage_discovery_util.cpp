/*
 * Turns the array's command listings into VASA records for ports, LUNs, processors and the
 * protocol endpoint. The port, LUN and processor builders take their credential from the session
 * profile, which must not be null, and put the array's id into each record's unique id. Ports and
 * LUNs are narrowed to what the session's own initiators reach: ports through host paths, LUNs
 * through VLUNs. A LUN goes from the VLUN listing through the volume cache to lun_of, and gets its
 * remote-copy flag last. Nothing is kept here between calls; what outlives one is the volume cache
 * and the cached system record.
 */
#include "vasa_storage_discovery/vasa_storage_discovery_util.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_set>

#include "log.h"
#include "qor_storage_info.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_session_profile.h"
#include "vasa_storage_discovery/vasa_used_ports.h"
#include "vasa_vvol/vasa_cache_util.h"

namespace {

// Reads one decimal number at `at`; false when there is no digit or it is too long for an int.
bool read_number(const std::string &text, size_t &at, int &value) {
    const size_t begin = at;
    // The limit is tested after each digit, so v is within int range before it is multiplied
    // again. "2147483648" fails at its tenth digit, with `at` still on that digit and `value` not
    // written.
    long v = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        v = v * 10 + (text[at] - '0');
        if (v > 0x7fffffff) return false;
        ++at;
    }
    // Written as 0 even when no digit was read, so `value` counts only when the result is true.
    value = static_cast<int>(v);
    return at > begin;
}

void fill(const QorFCPortType &fc, Vasa_StoragePort &port) {
    port.portType = BLOCK_FC;
    port.portWwn = fc.portwwn;
    port.nodeWwn = fc.nodewwn;
}

void fill(const QorISCSIPortType &iscsi, Vasa_StoragePort &port) {
    port.portType = BLOCK_ISCSI;
    port.iscsiIdentifier = iscsi.iscsi_name;
}

// A record for each of `all` (in the array's order) that is among `used`, once whatever the
// number of paths and initiators that reach it.
template <class Port>
void add_used(const std::vector<Port> &all, const std::vector<Port> &used, const std::string &arrayId,
              std::vector<QorStoragePort> &ports) {
    for (const Port &port : all) {
        if (std::none_of(used.begin(), used.end(), [&port](const Port &u) { return u.lpid == port.lpid; })) continue;
        QorStoragePort record;
        Vasa_StoragePort *vasa = record.getVasaPort();
        vasa->uniqueId = VasaUid(port, arrayId).get();
        fill(port, *vasa);
        vasa->alternateName.push_back("{" + port.lpid + "}");
        record.setLpId(port.lpid);
        VasaPortPosition position;
        // "2:0:1" gives node 2. A text that is not three numbers goes through atoi, which takes
        // its leading number ("3:1" gives 3), or 0 when there is none.
        record.setParentNodeId(vasa_port_position(port.lpid, position) ? position.node : std::atoi(port.lpid.c_str()));
        ports.push_back(record);
    }
}

// The session's initiators by kind, as keys: an initiator with an iSCSI name names iSCSI VLUNs
// only, one with only a WWN FC VLUNs.
struct InitiatorKeys {
    std::unordered_set<std::string> fc, iscsi;
    explicit InitiatorKeys(const std::vector<Vasa_HostInitiatorInfo> &initiators) {
        for (const Vasa_HostInitiatorInfo &i : initiators) {
            // The iSCSI name is tested first, so an initiator that carries both names is indexed
            // by the iSCSI one alone. The port builder looks at each name separately, and such an
            // initiator can reach ports of both kinds there.
            if (!i.iscsiIdentifier.empty())
                iscsi.insert(vasa_initiator_key(i.iscsiIdentifier));
            else if (!i.portWwn.empty())
                fc.insert(vasa_initiator_key(i.portWwn));
        }
    }
    // The VLUN's host initiator is one of them, of its kind (whole text, letter case ignored).
    bool names(const QorVLunType &vlun) const {
        // hwwn is compared with iSCSI names for an iSCSI VLUN and with WWNs for an FC one. Any
        // other port type selects no set, and the VLUN is not matched.
        const std::unordered_set<std::string> *keys =
            vlun.porttype == "iscsi" ? &iscsi : vlun.porttype == "fc" ? &fc : nullptr;
        return keys && !vlun.hwwn.empty() && keys->count(vasa_initiator_key(vlun.hwwn));
    }
};

// Whole texts are compared: an empty value or one not listed, such as "10", becomes RAID_UNKNOWN.
QorCapbilityType raid_of(const std::string &raid) {
    if (raid == "0") return RAID0;
    if (raid == "1") return RAID1;
    if (raid == "5") return RAID5;
    if (raid == "6") return RAID6;
    return RAID_UNKNOWN;
}

// Texts again, not numbers: "3" or an empty value has no case and becomes DRIVE_UNKNOWN.
QorCapbilityType drive_of(const std::string &devtypeInt) {
    if (devtypeInt == "1") return DRIVE_FC;
    if (devtypeInt == "2") return DRIVE_NL;
    if (devtypeInt == "4") return DRIVE_SSD;
    return DRIVE_UNKNOWN;
}

// RAID and drive from the first entry of a layout list; unknown without one.
void set_layout(const std::vector<QorLDDataType> &layouts, QorCapability &cap) {
    // Both are reset before the list is looked at, so an empty list yields unknown and not the
    // values of an earlier call on the same record.
    cap.setRaidType(RAID_UNKNOWN);
    cap.setDriveType(DRIVE_UNKNOWN);
    if (layouts.empty()) return;
    cap.setRaidType(raid_of(layouts.front().raid));
    cap.setDriveType(drive_of(layouts.front().devtypeInt));
}

// A parent volume id: the array writes "-2" for none (and some texts "-1"), so only a volume id,
// a number from 0 up, names a parent.
bool names_parent(const std::string &id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The tier ids of the adaptive-optimisation configurations whose tiers lie on CPGs of different
// drive types (by the snapshot-data layout of each tier's CPG). No CPG at all: none.
bool mixed_drive_cpgs(const Credential &credential, std::set<std::string> &ids, std::string &error) {
    std::vector<QorAOCfgType> configs;
    if (qortcl_getaocfg(credential, configs, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "getStorageLunsFromBrisen, qortcl_getaocfg failed.");
        return false;
    }
    // One listing of all CPGs serves every tier below, which are then resolved in memory without
    // further commands.
    std::vector<QorCpgType> cpgs;
    if (qortcl_getcpg(credential, "", cpgs, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "getStorageLunsFromBrisen, qortcl_getcpg failed.");
        return false;
    }
    // A listing can succeed with no rows and still leave text in `error`; the caller must not take
    // it for a failure.
    error.clear();
    for (const QorAOCfgType &config : configs) {
        const std::pair<const std::string *, const std::string *> tiers[] = {
            {&config.t0cpg, &config.t0cpgid}, {&config.t1cpg, &config.t1cpgid}, {&config.t2cpg, &config.t2cpgid}};
        // The drive type of a tier: false when the tier is not set or its CPG is not found.
        auto tier_type = [&cpgs](const std::pair<const std::string *, const std::string *> &tier, std::string &type) {
            // A tier needs both its name and its id to count as set, but the CPG is then found by
            // id alone.
            if (tier.first->empty() || tier.second->empty()) return false;
            for (const QorCpgType &cpg : cpgs) {
                if (cpg.id != *tier.second) continue;
                type = cpg.lddata_sd.devtypeInt;
                return true;
            }
            return false;
        };
        std::string type, tierType;
        bool mixed = false;
        // `type` holds the drive type of the first tier that has one, and later tiers are compared
        // with it. Types "4", "4", "2" are mixed at the third tier; a configuration with a single
        // tier set is never mixed.
        if (tier_type(tiers[0], tierType)) type = tierType;
        if (tier_type(tiers[1], tierType)) {
            if (type.empty()) type = tierType;
            else mixed = type != tierType;
        }
        if (!mixed && tier_type(tiers[2], tierType)) mixed = !type.empty() && type != tierType;
        if (!mixed) continue;
        // Each tier id of a mixed configuration goes in, not just those of the tiers that differ,
        // because lun_of looks a volume up by the CPG it lies on.
        for (const auto &tier : tiers)
            if (!tier.second->empty()) ids.insert(*tier.second);
    }
    return true;
}

// Blocks times block size in whole megabytes, the fraction cut off: 2097152 blocks of 512 bytes
// give 1024, 3000 blocks give 1. The product is formed in double, so a large count cannot overflow
// an integer. Text without a number gives 0.
long long size_in_mb(const std::string &blocks, long long blocksize) {
    return static_cast<long long>(std::atof(blocks.c_str()) * static_cast<double>(blocksize) / 1048576.0);
}

// The LUN of one exported volume, its dimensions set when `mixed` is given.
QorStorageLun lun_of(const QorVVType &vv, const std::string &arrayId, const std::set<std::string> *mixed) {
    QorStorageLun lun;
    Vasa_StorageLun &vasa = *lun.getVasaLun();
    vasa.uniqueId = VasaUid(vv, arrayId).get();
    vasa.esxLunIdentifier = "naa." + vv.wwn;
    // getStorageLunsFromBrisen later compares this name with the volume names of the remote-copy
    // listing, so it has to stay the array's own spelling.
    vasa.displayName = vv.name.empty() ? "-" : vv.name;
    vasa.alternateIdentifier = {vv.wwn, vv.id, vasa.displayName};
    // Thin is the starting value and is what a record keeps when it returns early for want of
    // isMultiSpace; only the tptype test further down clears it.
    vasa.thinProvisioned = true;
    vasa.thinProvisioningStatus = GREEN;
    vasa.drsManagementPermitted = true;
    const bool parent = names_parent(vv.prnt);
    const bool physicalParent = names_parent(vv.physprnt);
    QorCapability &cap = *lun.getQorCap();
    if (mixed) {
        set_layout(vv.lddata_user, cap);
        // Only a starting value: the remote-copy listing is read after all LUNs are built, and the
        // caller then raises the flag by volume name.
        cap.setRemoteCopyType(REMOTE_COPY_NOT_ENABLED);
        const std::string &cpg = parent ? vv.cpgid : vv.usrcpgid;
        if (!cpg.empty() && mixed->count(cpg)) cap.setDriveType(DRIVE_MIXED);
    }
    // Without it the record carries no sizes the provider could trust.
    if (vv.isMultiSpace.empty()) return lun;
    const long long blocksize = std::atoi(vv.blocksize.c_str());
    vasa.capacityInMB = size_in_mb(vv.virtualsz, blocksize);
    vasa.usedSpaceInMB = size_in_mb(vv.usrsz, blocksize);
    // The order of these two tests matters. A volume with tptype "none" and parent "12" is first
    // marked full, then thin again because it is a virtual copy, and the provisioning type below
    // follows the final flag.
    if (vv.tptype == "none" || vv.tptype == "sgro") vasa.thinProvisioned = false;
    if (parent) vasa.thinProvisioned = true;
    if (!mixed) return lun;
    cap.setProvType(vasa.thinProvisioned ? PROV_TYPE_THIN : PROV_TYPE_FULL);
    // `prnt` decides before `physprnt`: a volume with both is a virtual copy. With "-2" and "7" it
    // is a physical copy, with "-2" twice a base volume.
    if (parent) {
        cap.setVvType(VV_TYPE_VIRTUAL_COPY);
        set_layout(vv.lddata_snp, cap);
    } else {
        cap.setVvType(physicalParent ? VV_TYPE_PHYSICAL_COPY : VV_TYPE_BASE);
    }
    return lun;
}

}  // namespace

int vasa_node_position(const std::string &nodeposBitmask) {
    size_t at = 0;
    int mask = 0;
    // A positive number has exactly one bit set when clearing its lowest bit leaves 0. "4" passes
    // and is shifted twice, giving position 2; "6" leaves 4, so it falls through and is returned
    // as node 6. Trailing text also falls through.
    if (read_number(nodeposBitmask, at, mask) && at == nodeposBitmask.size() && mask > 0 && (mask & (mask - 1)) == 0) {
        int position = 0;
        while (!(mask & 1)) mask >>= 1, ++position;
        return position;
    }
    log_debug(LOG_WARNING, __FILE__, __LINE__, "nodepos_bitmask %s is not one position bit, read as the node number",
              nodeposBitmask.c_str());
    return static_cast<int>(std::atol(nodeposBitmask.c_str()));
}

bool vasa_port_position(const std::string &text, VasaPortPosition &position) {
    // Filled locally, so that a text failing at its second or third number leaves the caller's
    // `position` as it was.
    VasaPortPosition p;
    int *parts[] = {&p.node, &p.slot, &p.port};
    size_t at = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            // Each gap is judged on its own: one colon, or one or more blanks. "0:1 2" is
            // therefore accepted, while "0: 1:2" fails because a digit must follow the colon.
            if (at < text.size() && text[at] == ':') {
                ++at;
            } else {
                const size_t blanks = at;
                while (at < text.size() && text[at] == ' ') ++at;
                if (at == blanks) return false;
            }
        }
        if (!read_number(text, at, *parts[i])) return false;
    }
    if (at != text.size()) return false;
    position = p;
    return true;
}

bool vasa_same_port_position(const std::string &a, const std::string &b) {
    VasaPortPosition x, y;
    // Numbers are compared, so "0:1:2" and "0 1 2" are one port. In the fallback two empty texts
    // count as equal.
    if (vasa_port_position(a, x) && vasa_port_position(b, y)) return x == y;
    return a == b;
}

bool getStoragePortsFromBrisen(VasaSessionProfile *sessionProfile, std::vector<QorStoragePort> &ports,
                               std::string &error) {
    error.clear();
    const Credential &credential = *sessionProfile->getCredential();
    std::vector<QorFCPortType> fcPorts;
    if (qortcl_getfcport(credential, fcPorts, error) != QORTCL_SUCCESS) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "getStoragePortsFromBrisen failed, qortcl_getfcport returned error\n");
        return false;
    }
    std::vector<QorISCSIPortType> iscsiPorts;
    if (qortcl_getiscsiport(credential, iscsiPorts, error) != QORTCL_SUCCESS) {
        log_debug(LOG_INFO, __FILE__, __LINE__,
                  "getStoragePortsFromBrisen failed, qortcl_getiscsiport returned error\n");
        return false;
    }
    error.clear();  // an empty reply leaves "Empty tcllist"
    // One kind of port is enough to go on; only an array without either ends here, with `error`
    // empty to tell it from a failed command.
    if (fcPorts.empty() && iscsiPorts.empty()) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "getStoragePortsFromBrisen failed, no fcports and iscsiports\n");
        return false;
    }
    std::vector<QorHostType> hosts;
    if (qortcl_gethost(credential, "", hosts, error) != QORTCL_SUCCESS) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "getStoragePortsFromBrisen failed, qortcl_gethost returned error\n");
        return false;
    }
    error.clear();
    if (hosts.empty()) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "getStoragePortsFromBrisen failed, no hosts\n");
        return false;
    }
    // A copy, so both kinds of port are matched against the same list of initiators.
    const std::vector<Vasa_HostInitiatorInfo> initiators = sessionProfile->getUsageContext()->hostInitiator;
    const std::string arrayId = QorStorageInfo::getBrisenId();

    // The ports the session's own initiators reach.
    std::vector<QorFCPortType> usedFc;
    // The result is ignored on purpose of the contract: false means only that no port is used, in
    // which case add_used appends nothing and the builder still succeeds.
    if (!fcPorts.empty()) getUsedFCPorts(hosts, fcPorts, initiators, usedFc);
    add_used(fcPorts, usedFc, arrayId, ports);
    std::vector<QorISCSIPortType> usedIscsi;
    if (!iscsiPorts.empty()) getUsedISCSIPorts(hosts, iscsiPorts, initiators, usedIscsi);
    add_used(iscsiPorts, usedIscsi, arrayId, ports);
    return true;
}

bool getVlunsUsedByArray(VasaSessionProfile *sessionProfile, std::vector<QorVLunType> &luns, std::string &error) {
    std::vector<QorVLunType> vluns;
    if (qortcl_getvlun(*sessionProfile->getCredential(), "", "", "-filter isSublun=No", vluns, error) !=
        QORTCL_SUCCESS) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "getVlunsUsedByArray failed, qortcl_getvlun returned error");
        return false;
    }
    error.clear();
    const InitiatorKeys initiators(sessionProfile->getUsageContext()->hostInitiator);
    // The sub-LUN test repeats the command's filter on the reply. A volume exported over several
    // paths passes once per VLUN; getStorageLunsFromBrisen reduces these to one.
    for (const QorVLunType &vlun : vluns)
        if (vlun.isSubLUN != "Yes" && initiators.names(vlun)) luns.push_back(vlun);
    return true;
}

bool getStorageLunsFromBrisen(VasaSessionProfile *sessionProfile, bool doCap, std::vector<QorStorageLun> &luns,
                              std::string &error, const std::set<std::string> *wanted) {
    std::vector<QorVLunType> vluns;
    if (!getVlunsUsedByArray(sessionProfile, vluns, error)) return false;
    const std::string arrayId = QorStorageInfo::getBrisenId();
    // The first VLUN of each exported volume, in order of first appearance.
    std::vector<std::pair<std::string, std::string>> exports;  // WWN, volume name
    std::set<std::string> seen;
    for (const QorVLunType &vlun : vluns) {
        if (vlun.vwwn.empty() || !seen.insert(vlun.vwwn).second) continue;
        // The id comes from the VLUN here and from the volume in lun_of, and both must give the
        // same text for `wanted` to select the right LUNs.
        if (wanted && !wanted->count(VasaUid(vlun, arrayId).get())) continue;
        exports.emplace_back(vlun.vwwn, vlun.vname);
    }
    // Nothing exported is a success, reached before any capability or volume command. An empty
    // `wanted` set ends here too, unlike a null one, which selects all.
    if (exports.empty()) return true;
    const Credential &credential = *sessionProfile->getCredential();
    std::set<std::string> mixed;
    if (doCap && !mixed_drive_cpgs(credential, mixed, error)) return false;
    std::map<std::string, QorVVType> volumes;
    if (VasaCacheUtil::getInstance()->getVVsCache(credential, exports, volumes, error, 1) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "getStorageLunsFromBrisen, the volume listing failed.");
        return false;
    }
    // The caller's list may already hold LUNs; only those from this index on get the remote-copy
    // flag below.
    const size_t first = luns.size();
    // Walks `exports` and not the map, whose key order would lose the order of the first VLUNs.
    for (const auto &wn : exports) {
        auto found = volumes.find(VasaCacheUtil::cacheKey(wn.first));
        // The VLUN's WWN as the array wrote it, letter case included.
        if (found == volumes.end() || found->second.wwn != wn.first) continue;
        luns.push_back(lun_of(found->second, arrayId, doCap ? &mixed : nullptr));
    }
    if (!doCap || luns.size() == first) return true;
    std::vector<QorRCopyType> rcopies;
    if (qortcl_getrcopy(credential, "", rcopies, error) != QORTCL_SUCCESS) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "getStorageLunsFromBrisen, qortcl_getrcopy failed.");
        return false;
    }
    error.clear();
    std::set<std::string> replicated;
    // Remote-copy entries are matched by volume name, not WWN. Collecting the names first avoids
    // scanning the listing once per LUN.
    for (const QorRCopyType &rcopy : rcopies) replicated.insert(rcopy.groupdata.groupvvdata.vvname);
    for (size_t i = first; i < luns.size(); ++i)
        if (replicated.count(luns[i].getVasaLun()->displayName))
            luns[i].getQorCap()->setRemoteCopyType(REMOTE_COPY_ENABLED);
    return true;
}

bool getStorageProcessorsFromBrisen(VasaSessionProfile *sessionProfile, std::vector<QorStorageProcessor> &processors,
                                    std::string &error) {
    std::vector<QorSysType> systems;
    if (qortcl_getsys(*sessionProfile->getCredential(), "", systems, error) != QORTCL_SUCCESS) return false;
    // Returns before `error` is cleared, so text left by the command still reaches the caller.
    if (systems.empty()) return false;
    error.clear();
    const std::string arrayId = QorStorageInfo::getBrisenId();
    for (const QorSys_NodeType &node : systems.front().node0) {
        QorStorageProcessor processor;
        const int position = vasa_node_position(node.nodepos_bitmask);
        char name[40];
        // The position is printed in hex, so position 10 becomes "node a". Five characters, at
        // most eight digits and the terminator fit well within the buffer.
        std::snprintf(name, sizeof name, "node %x", static_cast<unsigned>(position));
        processor.getVasaProcessor()->uniqueId = VasaUid(node, arrayId).get();
        processor.getVasaProcessor()->spIdentifiers = {name, node.hname};
        // The position, not the mask, is the id: mask "4" gives 2, the number a port at "2:1:1"
        // carries as its parent node.
        processor.setNodeId(position);
        processors.push_back(processor);
    }
    return true;
}

bool getStorageProtocolEndpointList(std::vector<std::string> &pes, std::string &) {
    QorSysType *sys = QorStorageInfo::getSysInfo();
    if (!sys) return false;
    // Copied before the change to lower case, which would otherwise alter the shared system
    // record.
    std::string wwn = sys->wwn;
    std::transform(wwn.begin(), wwn.end(), wwn.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    pes.push_back("naa." + wwn);
    return true;
}
