// The session profile's own caches: hosts and ports matched to the client's initiators, and the
// VLUNs exported to those hosts; the whole initialisation.
#include "vasa_session_profile.h"

#include <algorithm>
#include <map>

#include "log.h"
#include "qor_storage_info.h"
#include "vasa_timing.h"
#include "vasa_used_ports.h"
#include "ws2vasa_common.h"

#define VP_LOG(level, ...) log_debug(level, __FILE__, __LINE__, __VA_ARGS__)

namespace {

template <class Port>
void merge_ports(std::vector<Port> &cache, const std::vector<Port> &used) {
    for (const Port &port : used) {
        bool known = std::any_of(cache.begin(), cache.end(), [&port](const Port &p) { return p.lpid == port.lpid; });
        if (!known) cache.push_back(port);
    }
}

VvProperty lun_volume(const QorVVType &vv) {
    VvProperty p;
    p.id = vv.id;
    p.name = vv.name;
    p.usrcpgid = vv.usrcpgid;
    p.snp_cpg_name = vv.snp_cpg_name;
    p.usr_cpg_name = vv.usr_cpg_name;
    p.tptype = vv.tptype;
    return p;
}

}  // namespace

VasaSessionProfile::~VasaSessionProfile() { freeCapabilityProfiles(); }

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
    if (!startCompactCPGThread()) return false;
    if (!startMapCleanupThread()) return false;
    mIsInit = true;
    return true;
}

bool VasaSessionProfile::buildCachedPorts(std::string &error) {
    cachedHostPorts.clear();
    cachedFCPorts.clear();
    cachedISCSIPorts.clear();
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
    cachedVLuns.clear();
    // A volume exported on several paths, or to a host cached twice, is listed once per row:
    // one build asks the array for each volume once.
    std::map<std::string, std::vector<QorVVType>> volumes;
    auto volume = [&](const std::string &name, std::vector<QorVVType> &vvs) {
        auto known = volumes.find(name);
        if (known != volumes.end()) {
            vvs = known->second;
            return true;
        }
        if (qortcl_getvv_name(mCredential, name, vvs, error) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "buildCachedVluns, qortcl_getvv_name failed");
            return false;
        }
        volumes[name] = vvs;
        return true;
    };
    for (const QorHostType &host : cachedHostPorts) {
        std::vector<QorVLunType> vluns, vlunsT;
        if (qortcl_getvlun(mCredential, "", host.name, "-filter isSublun=No", vluns, error) != QORTCL_SUCCESS ||
            qortcl_getvlun(mCredential, "", host.name, "-t -filter isSublun=No", vlunsT, error) != QORTCL_SUCCESS) {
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
        for (const QorVLunType &vlun : vluns) {
            LunInfo info;
            if (vlun.vname.find("set:") != std::string::npos) {
                std::vector<QorSetType> sets;
                if (qortcl_getvvset(mCredential, vlun.vname, sets, error) != QORTCL_SUCCESS) {
                    VP_LOG(LOG_SEVERE, "buildCachedVluns, qortcl_getvvset failed");
                    return false;
                }
                if (sets.empty()) {
                    VP_LOG(LOG_SEVERE, "buildCachedVluns, qortcl_getvvset returned empty");
                    continue;
                }
                for (const std::string &member : sets[0].members) {
                    std::vector<QorVVType> vvs;
                    if (!volume(member, vvs)) return false;
                    for (const QorVVType &vv : vvs) info.vvProperties.push_back(lun_volume(vv));
                }
            } else {
                std::vector<QorVVType> vvs;
                if (!volume(vlun.vname, vvs)) return false;
                if (vvs.empty()) continue;
                for (const QorVVType &vv : vvs) info.vvProperties.push_back(lun_volume(vv));
            }
            LunProperty &p = info.lunProperty;
            p.lun = vlun.lun;
            p.hwwn = vlun.hwwn;
            p.vname = vlun.vname;
            p.vwwn = vlun.vwwn;
            p.hname = vlun.hname;
            p.serial = vlun.serial;
            p.isSubLun = vlun.isSubLUN;
            cachedVLuns.push_back(info);
        }
    }
    return true;
}
