// Sub-LUN exports of VVols to ESX hosts, their secondary ids, and the release of bind results.
#include "vasa_vvol/vasa_vvol_sublun.h"

#include <cinttypes>
#include <cstdio>
#include <set>
#include <utility>

#include "log.h"
#include "qortcl_api.h"
#include "vasa_common_objs.h"
#include "vasa_session_profile.h"
#include "vasa_storage_discovery/vasa_used_ports.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

// Exports volumes to hosts as sub-LUNs, lists and removes those exports, matches initiators to
// array hosts, and frees the heap parts of bind results. The export operations first ask the array
// for the volume's current VLUNs and decide on that listing, so an existing export is reused and a
// removal touches what the array reported. A new sub-LUN number comes from the volume's array id
// alone, and the secondary id is computed from that number, so neither has to be stored. The ESX
// host name is kept in the session profile.
const char kListOptions[] = " -t";
const time_t kHostNameRefreshSecs = 240;

// The number `text` begins with; 0 without digits. Digits past what a sub-LUN could be are cut
// off, so that the sum below cannot wrap.
unsigned long long leading_number(const std::string &text) {
    unsigned long long n = 0;
    // Twelve digits give at most 999,999,999,999; with the base added and the shift by 16 applied,
    // that stays below 2^56 and fits 64 bits. Reading stops at the first other character: "25x"
    // gives 25, "x25" gives 0.
    for (size_t i = 0; i < text.size() && i < 12 && text[i] >= '0' && text[i] <= '9'; ++i) n = n * 10 + (text[i] - '0');
    return n;
}

}  // namespace

std::string vvol_secondary_id(const std::string &subLun) {
    const uint64_t id = (static_cast<uint64_t>(leading_number(subLun)) + VVOL_SECONDARY_ID_BASE)
                        << VVOL_SECONDARY_ID_SHIFT;
    // Holds "0x", up to 16 hex digits and the terminator, 19 characters at most.
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIX64, id);
    return text;
}

bool vvol_esx_host_name(VasaSessionProfile *profile, Vasa_VASAFault &fault) {
    // Both conditions must hold before the array is asked again. While the last look is 240 s old
    // or less, an empty name fails at the second test below without another query, so repeated
    // calls from an unknown host cost little.
    if (profile->esxHostName.empty() && vp_now() - profile->cachedHostTime > kHostNameRefreshSecs) {
        std::string error;
        if (!profile->buildCachedPorts(error)) {
            VP_LOG(LOG_SEVERE, "Updating ESX hostname, buildCachedPorts failed");
            return vasa_fail(fault, STORAGE_FAULT, " : ESX host name is empty");
        }
    }
    // Tested again because buildCachedPorts can succeed and still leave the name empty.
    if (profile->esxHostName.empty()) {
        VP_LOG(LOG_SEVERE, "ESX host name is empty");
        return vasa_fail(fault, STORAGE_FAULT, " : ESX host name is empty");
    }
    return true;
}

bool createSubLun(const Credential &credential, const std::string &vvName, const std::string &vvId,
                  const std::string &hostName, std::string &lunId, bool &unExposed, std::string &error) {
    lunId.clear();
    error.clear();
    // `unExposed` has no meaning on this path; a caller has to look at `lunId` first.
    if (vvName.empty() || hostName.empty()) return true;
    // The names stand unquoted in a raw command: one word each.
    if (!vvol_is_array_name(vvName) || !vvol_is_array_name(hostName)) {
        error = "Invalid volume or host name";
        VP_LOG(LOG_SEVERE, "createSubLun failed, erorr: %s\n", error.c_str());
        return false;
    }
    std::vector<QorVLunType> vluns;
    if (qortcl_getvlun(credential, vvName, "", kListOptions, vluns, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "createSubLun failed, erorr: %s\n", error.c_str());
        return false;
    }
    // Set before the search and withdrawn on a match. If the creation below fails it stays true
    // with an empty `lunId`, so the return value decides whether an export was made.
    unExposed = true;
    for (const QorVLunType &vlun : vluns) {
        // Ordinary VLUNs are passed over even when they go to the same host. The host name is
        // compared whole and with case.
        if (vlun.isSubLUN == "Yes" && vlun.hname == hostName) {
            lunId = vlun.lun;
            unExposed = false;
            return true;
        }
    }
    // A volume with id "25" gets sub-LUN 1000025 on whichever host it is exported to. The unbind
    // code relies on this when it checks a handle against the volume's id.
    const long long subLun = VVOL_SUBLUN_BASE + static_cast<long long>(leading_number(vvId));
    char command[160];
    std::snprintf(command, sizeof command, "{createvlun -sublun %s %lld %s}\n", vvName.c_str(), subLun,
                  hostName.c_str());
    std::string reply;
    if (qortcl_execute(credential, command, reply) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "createSubLun, qortcl_execute failed, tcllist = %s\n", reply.c_str());
        error = reply;
        return false;
    }
    std::string message;
    // A successful call only yields a reply; the status inside it tells whether the array accepted
    // the command, so both are tested before `lunId` is filled.
    if (!Parser::getStatus(reply, message)) {
        error = message;
        VP_LOG(LOG_SEVERE, "createSubLun, getStatus failed, error = %s\n", error.c_str());
        return false;
    }
    lunId = std::to_string(subLun);
    return true;
}

bool deleteVlun(const Credential &credential, const std::string &vvName, const std::string &lunId,
                const std::string &hostName, std::string &error) {
    error.clear();
    // Returns false with `error` empty. The unbind operations test for both, and so treat this
    // case as nothing to remove rather than as a failure.
    if (vvName.empty()) {
        VP_LOG(LOG_WARNING, "deleteVlun, vvName empty\n");
        return false;
    }
    VP_LOG(LOG_INFO, "vvName = %s; lunId = %s\n", vvName.c_str(), lunId.c_str());
    // A name containing "set:" is not sent as a filter; the loop below still compares it whole
    // with each listed host, so the wider listing does not widen the removal.
    const std::string hostFilter = hostName.find("set:") != std::string::npos ? "" : hostName;
    std::vector<QorVLunType> vluns;
    if (qortcl_getvlun(credential, vvName, hostFilter, kListOptions, vluns, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "deleteVlun, qortcl_getvlun returns error: %s\n", error.c_str());
        return false;
    }
    if (vluns.empty()) {
        VP_LOG(LOG_WARNING, "qortcl_getvlun returns empty for: %s\n", vvName.c_str());
        error.clear();
        return true;
    }
    std::set<std::pair<std::string, std::string>> removed;  // (host, LUN): a listing may repeat an export
    for (const QorVLunType &vlun : vluns) {
        // An empty `lunId` or `hostName` matches everything, so with both empty each listed VLUN
        // of the volume goes. The sub-LUN flag plays no part here.
        if ((!lunId.empty() && lunId != vlun.lun) || (!hostName.empty() && hostName != vlun.hname)) continue;
        // Without this a repeated row would send a second removal for an export that is already
        // gone.
        if (!removed.insert({vlun.hname, vlun.lun}).second) continue;
        // The first failure ends the loop: exports removed before it stay removed and the later
        // ones stay in place. A repeated call lists afresh and takes up what is left.
        if (qortcl_removevlun(credential, vlun.vname, vlun.lun, vlun.hname, error) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "deleteVlun, qortcl_removevlun returns error: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

int isVVBound(const Credential &credential, const std::string &vvname, std::vector<vvHostLun> &hostluns) {
    std::vector<QorVLunType> vluns;
    std::string error;
    if (qortcl_getvlun(credential, vvname, "", kListOptions, vluns, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_INFO, "%s: qortcl_getvlun failed, erorr: %s", "isVVBound", error.c_str());
        return 2;
    }
    if (vluns.empty()) return 0;
    // Appends without clearing, so entries the caller already holds are kept. Results 0 and 2
    // leave the list untouched.
    for (const QorVLunType &vlun : vluns) hostluns.push_back(vvHostLun{vlun.hname, vlun.lun});
    return 1;
}

bool getHostNamebyWwnOrIscsiName(const Credential &credential, std::map<std::string, std::string> &hostNameMap,
                                 std::string &error) {
    error.clear();
    std::vector<QorHostType> hosts;
    if (qortcl_gethost(credential, "", hosts, error) != QORTCL_SUCCESS) return false;
    VP_LOG(LOG_INFO, "getHostNamebyWwnOrIscsiName, qorhosts.size = %ld\n", static_cast<long>(hosts.size()));
    for (const QorHostType &host : hosts) {
        for (const QorHost_PortType &path : host.pstart) {
            // Points into `hosts`, at the field that holds the name for this kind of path; other
            // path types are skipped.
            const std::string *name = nullptr;
            if (path.type == "fc") {
                VP_LOG(LOG_INFO, "getHostNamebyWwnOrIscsiName: WWN : qorhosts[i].name = %s\n", host.name.c_str());
                name = &path.wwn;
            } else if (path.type == "iscsi") {
                VP_LOG(LOG_INFO, "getHostNamebyWwnOrIscsiName ISCSI : qorhosts[i].name = %s\n", host.name.c_str());
                name = &path.iscsi_name;
            } else {
                continue;
            }
            // Whole names: a path whose name begins another initiator's is another port.
            for (auto &entry : hostNameMap)
                if (vasa_same_initiator(entry.first, *name)) entry.second = host.name;
        }
    }
    return true;
}

void free_Vasa_BatchVVolHandleResult(Vasa_BatchVVolHandleResult *result) {
    if (!result) return;
    if (result->vvolHandle) {
        // The inner parts go first, while the pointer to them still exists. Nulling afterwards
        // makes a second call on the same result harmless; `result` itself is left to the caller.
        free_Vasa_VirtualVolumeHandle(result->vvolHandle);
        delete result->vvolHandle;
        result->vvolHandle = nullptr;
    }
    if (result->fault) {
        free_Vasa_AnyType(result->fault);
        delete result->fault;
        result->fault = nullptr;
    }
    if (result->vvolInfo) {
        delete result->vvolInfo;
        result->vvolInfo = nullptr;
    }
}

void free_Vasa_VirtualVolumeHandle(Vasa_VirtualVolumeHandle *vvolHandle) {
    if (!vvolHandle || !vvolHandle->peInBandId) return;
    delete vvolHandle->peInBandId;
    vvolHandle->peInBandId = nullptr;
}
