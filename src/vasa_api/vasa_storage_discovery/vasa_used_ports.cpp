#include "vasa_storage_discovery/vasa_used_ports.h"

#include <strings.h>

#include <cctype>
#include <string>
#include <unordered_map>

#include "log.h"

namespace {

// The path's initiator name for its kind, or null when the path is of another kind.
const std::string *path_name(const QorHost_PortType &path, bool fc) {
    if (path.type != (fc ? "fc" : "iscsi")) return nullptr;
    return fc ? &path.wwn : &path.iscsi_name;
}

// Read in one pass over the hosts' paths and then once per initiator, so that a vCenter naming
// thousands of initiators does not compare each with each path. The order and the repeats are
// those of matching every initiator with every host and path in turn.
template <class Port>
bool used_ports(const std::vector<QorHostType> &hosts, const std::vector<Port> &ports,
                const std::vector<Vasa_HostInitiatorInfo> &hostInitiators, std::vector<Port> &usedPorts, bool fc) {
    // The positions (lpid) of the paths of each initiator name, in host and path order. A prefix of
    // another name is another initiator: the whole text must match.
    std::unordered_map<std::string, std::vector<const std::string *>> paths;
    for (const QorHostType &host : hosts)
        for (const QorHost_PortType &path : host.pstart) {
            const std::string *name = path_name(path, fc);
            if (name && !name->empty() && !path.lpid.empty()) paths[vasa_initiator_key(*name)].push_back(&path.lpid);
        }
    if (paths.empty()) return !usedPorts.empty();
    for (const Vasa_HostInitiatorInfo &initiator : hostInitiators) {
        const std::string &key = fc ? initiator.portWwn : initiator.iscsiIdentifier;
        if (key.empty()) continue;
        const auto found = paths.find(vasa_initiator_key(key));
        if (found == paths.end()) continue;
        for (const std::string *lpid : found->second)
            for (const Port &port : ports)
                if (port.lpid == *lpid) usedPorts.push_back(port);
    }
    return !usedPorts.empty();
}

}  // namespace

const QorHostType *vasa_host_for_initiator(const std::vector<QorHostType> &hosts,
                                           const Vasa_HostInitiatorInfo &initiator) {
    const std::string &key = !initiator.portWwn.empty() ? initiator.portWwn : initiator.iscsiIdentifier;
    if (key.empty()) return nullptr;
    const bool iscsi = key.size() >= 3 && strncasecmp(key.c_str(), "iqn", 3) == 0;
    for (const QorHostType &host : hosts) {
        for (const QorHost_PortType &path : host.pstart) {
            const std::string *name = path_name(path, !iscsi);
            if (!name || !vasa_same_initiator(*name, key)) continue;
            log_debug(LOG_INFO, __FILE__, __LINE__, "buildCachedPorts, found matching host:  %s", host.name.c_str());
            return host.name.empty() || host.name == "{}" ? nullptr : &host;
        }
    }
    return nullptr;
}

std::string vasa_initiator_key(const std::string &name) {
    std::string key = name;
    for (char &c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

bool vasa_same_initiator(const std::string &a, const std::string &b) {
    return !a.empty() && a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool getUsedFCPorts(const std::vector<QorHostType> &hosts, const std::vector<QorFCPortType> &fcPorts,
                    const std::vector<Vasa_HostInitiatorInfo> &hostInitiators, std::vector<QorFCPortType> &usedPorts) {
    if (used_ports(hosts, fcPorts, hostInitiators, usedPorts, true)) return true;
    log_debug(LOG_INFO, __FILE__, __LINE__, "getUsedFCPorts, usedPorts empty\n");
    return false;
}

bool getUsedISCSIPorts(const std::vector<QorHostType> &hosts, const std::vector<QorISCSIPortType> &iscsiPorts,
                       const std::vector<Vasa_HostInitiatorInfo> &hostInitiators,
                       std::vector<QorISCSIPortType> &usedPorts) {
    if (used_ports(hosts, iscsiPorts, hostInitiators, usedPorts, false)) return true;
    log_debug(LOG_INFO, __FILE__, __LINE__, "getUsedISCSIPorts, usedPorts empty\n");
    return false;
}
