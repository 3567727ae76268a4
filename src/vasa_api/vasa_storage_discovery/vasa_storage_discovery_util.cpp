#include "vasa_storage_discovery/vasa_storage_discovery_util.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "log.h"
#include "qor_storage_info.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_session_profile.h"
#include "vasa_storage_discovery/vasa_used_ports.h"

namespace {

// Reads one decimal number at `at`; false when there is no digit or it is too long for an int.
bool read_number(const std::string &text, size_t &at, int &value) {
    const size_t begin = at;
    long v = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        v = v * 10 + (text[at] - '0');
        if (v > 0x7fffffff) return false;
        ++at;
    }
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
            if (!i.iscsiIdentifier.empty())
                iscsi.insert(vasa_initiator_key(i.iscsiIdentifier));
            else if (!i.portWwn.empty())
                fc.insert(vasa_initiator_key(i.portWwn));
        }
    }
    // The VLUN's host initiator is one of them, of its kind (whole text, letter case ignored).
    bool names(const QorVLunType &vlun) const {
        const std::unordered_set<std::string> *keys =
            vlun.porttype == "iscsi" ? &iscsi : vlun.porttype == "fc" ? &fc : nullptr;
        return keys && !vlun.hwwn.empty() && keys->count(vasa_initiator_key(vlun.hwwn));
    }
};

}  // namespace

int vasa_node_position(const std::string &nodeposBitmask) {
    size_t at = 0;
    int mask = 0;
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
    VasaPortPosition p;
    int *parts[] = {&p.node, &p.slot, &p.port};
    size_t at = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (i > 0) {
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
    const std::vector<Vasa_HostInitiatorInfo> initiators = sessionProfile->getUsageContext()->hostInitiator;
    const std::string arrayId = QorStorageInfo::getBrisenId();

    // The ports the session's own initiators reach.
    std::vector<QorFCPortType> usedFc;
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
    for (const QorVLunType &vlun : vluns)
        if (vlun.isSubLUN != "Yes" && initiators.names(vlun)) luns.push_back(vlun);
    return true;
}

bool getStorageProcessorsFromBrisen(VasaSessionProfile *sessionProfile, std::vector<QorStorageProcessor> &processors,
                                    std::string &error) {
    std::vector<QorSysType> systems;
    if (qortcl_getsys(*sessionProfile->getCredential(), "", systems, error) != QORTCL_SUCCESS) return false;
    if (systems.empty()) return false;
    error.clear();
    const std::string arrayId = QorStorageInfo::getBrisenId();
    for (const QorSys_NodeType &node : systems.front().node0) {
        QorStorageProcessor processor;
        const int position = vasa_node_position(node.nodepos_bitmask);
        char name[40];
        std::snprintf(name, sizeof name, "node %x", static_cast<unsigned>(position));
        processor.getVasaProcessor()->uniqueId = VasaUid(node, arrayId).get();
        processor.getVasaProcessor()->spIdentifiers = {name, node.hname};
        processor.setNodeId(position);
        processors.push_back(processor);
    }
    return true;
}

bool getStorageProtocolEndpointList(std::vector<std::string> &pes, std::string &) {
    QorSysType *sys = QorStorageInfo::getSysInfo();
    if (!sys) return false;
    std::string wwn = sys->wwn;
    std::transform(wwn.begin(), wwn.end(), wwn.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    pes.push_back("naa." + wwn);
    return true;
}
