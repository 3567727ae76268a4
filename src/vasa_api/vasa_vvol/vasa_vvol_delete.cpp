// deleteVirtualVolume: the volume behind a VVol removed with the logical disks only it used, and
// the provider's caches brought up to date.
#include <algorithm>
#include <cstdlib>

#include "log.h"
#include "qortcl_api.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vasa_vvol/vasa_vvol_confirm.h"
#include "vasa_vvol/vasa_vvol_lookup.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_util.h"

using std::string;
using std::vector;

namespace {

const int kSpaceTaskPasses = 5;
// The read-write volume between a read-only parent and its read-only snapshot is named after the
// snapshot with this suffix (createGroupSnapshot).
const char kIntermediateSuffix[] = "tm";

// Whether one of the tasks still runs. The array's "done" reads "0" until a task ends (the task
// records' mapping reads it so too); a task that cannot be read counts as ended.
bool any_running(const Credential &credential, const vector<string> &taskIds) {
    for (const string &id : taskIds) {
        vector<QorTaskType> rows;
        string error;
        if (qortcl_gettask(credential, id, "", rows, error) != QORTCL_SUCCESS || rows.empty()) continue;
        if (rows.front().err.empty() && rows.front().done == "0") return true;
    }
    return false;
}

// The array's space-update tasks of the volume, waited for up to five passes. False: `fault` set.
bool wait_for_space_tasks(const Credential &credential, const string &name, Vasa_VASAFault &fault) {
    vector<string> taskIds;
    string error;
    if (qortcl_okv_query(credential, "TASK", "updatesnapspace-vvname=" + name, taskIds, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "vasa_deleteVirtualVolume, qortcl_okv_query failed with error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    if (taskIds.empty()) return true;
    for (int pass = 1; pass <= kSpaceTaskPasses; ++pass) {
        if (!any_running(credential, taskIds)) return true;
        vp_sleep_interval(VP_IV_DELETE_TASK_WAIT);
    }
    VP_LOG(LOG_SEVERE, "vasa_deleteVirtualVolume failed, '%s' is in use", name.c_str());
    return vasa_fail(fault, RESOURCE_IN_USE, "");
}

// The MiB a removal frees, credited to the CPG it came from.
void credit_freed_space(VasaSessionProfile *profile, const QorVVType &vv) {
    if (vv.copyofid == "-2") {
        const double bytes = static_cast<double>(std::atol(vv.blocksize.c_str())) * std::strtod(vv.usrszr.c_str(), nullptr);
        profile->updateCPGState(vv.usr_cpg_name, static_cast<int64_t>(bytes) / 1048576);
    } else {
        profile->updateCPGState(vv.snp_cpg_name,
                                static_cast<int64_t>(std::strtod(vv.space_unshared.c_str(), nullptr)) / 1048576);
    }
}

// The read-write volume createGroupSnapshot made between a read-only parent and the read-only
// snapshot `vv` (now removed), read fresh from the array: `vv`'s parent, named after it with "tm",
// itself a read-write snapshot of `vv`'s domain, with no child left. Any other parent (a base
// volume that happens to be named so, a volume another snapshot uses) is not ours to remove.
// False with an empty `error` when there is no such intermediate.
bool own_intermediate(const Credential &credential, const QorVVType &vv, QorVVType &im, string &error) {
    error.clear();
    if (vv.copyofid == "-2" || vv.isRO != "1" || vv.copyofname != vv.name + kIntermediateSuffix) return false;
    vector<QorVVType> vvs;
    if (qortcl_getvv_name(credential, vv.copyofname, vvs, error) != QORTCL_SUCCESS) return false;
    error.clear();
    if (vvs.empty()) return false;
    im = vvs.front();
    const bool digits = !im.id.empty() && im.id.find_first_not_of("0123456789") == string::npos;
    if (!digits || im.id != vv.copyofid || im.name != vv.copyofname || im.copyofid == "-2" || im.isRO == "1" ||
        im.domain != vv.domain)
        return false;
    vector<QorVVType> children;
    if (qortcl_getvv(credential, "-filter copyofid=" + im.id, "", children, error) != QORTCL_SUCCESS) return false;
    error.clear();
    return children.empty();
}

// A clean-up that failed after the VVol was removed: the VVol is gone, so the answer stays
// success (a fault would make the client retry into NOT_FOUND); what stayed is logged.
void log_leftover(const string &what) { VP_LOG(LOG_WARNING, "vasa_deleteVirtualVolume, %s", what.c_str()); }

// Removes the volume and then those of its logical disks (a fully provisioned base volume's own)
// that hold no data any more; `options` go to both removals. `volumeRemoved` (when given) tells
// whether the volume is gone: a failed disk clean-up after the removal is a failure too, its
// `error` naming the disks that stayed.
QortclStatus removevv_and_lds(const Credential &credential, const QorVVType &vv, const string &options, string &error,
                              bool *volumeRemoved) {
    if (volumeRemoved) *volumeRemoved = false;
    vector<string> ldIds;
    // Only a fully provisioned base volume has logical disks of its own.
    if ((vv.tptype == "none" || vv.tptype == "sgro") && vv.prnt == "-2") {
        vector<QorVVMapType> maps;
        QortclStatus status = qortcl_getvvmap(credential, vv.name, maps, error);
        if (status != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "qortcl_getvvmap failed for '%s'; error: %s", vv.name.c_str(), error.c_str());
            return status;
        }
        if (maps.empty()) {
            VP_LOG(LOG_SEVERE, "qortcl_getvvmap empty for '%s'; error: %s", vv.name.c_str(), error.c_str());
            error = "No region map for volume " + vv.name;
            return QORTCL_API_ERROR;
        }
        if (maps.front().usr.empty()) {
            VP_LOG(LOG_SEVERE, "Empty usr LD map list for '%s'; error: %s", vv.name.c_str(), error.c_str());
            error = "No user space regions in the map of volume " + vv.name;
            return QORTCL_API_ERROR;
        }
        for (const QorVVMap_MapType &region : maps.front().usr) ldIds.push_back(region.ldid);
        std::sort(ldIds.begin(), ldIds.end());
        ldIds.erase(std::unique(ldIds.begin(), ldIds.end()), ldIds.end());
    }
    QortclStatus status = qortcl_removevv(credential, vv.name, options, error);
    if (status != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "qortcl_removevv failed for '%s'; error: %s", vv.name.c_str(), error.c_str());
        return status;
    }
    if (volumeRemoved) *volumeRemoved = true;
    if (ldIds.empty()) return QORTCL_SUCCESS;
    // Disks the removed volume shared with others still hold data and stay.
    vector<string> removed;
    status = qortcl_removeld_unused(credential, ldIds, options, removed, error);
    if (status != QORTCL_SUCCESS) {
        VP_LOG(LOG_WARNING, "qortcl_removeld failed for '%s'; error: %s", vv.name.c_str(), error.c_str());
        error = "volume " + vv.name + " removed, its logical disks not: " + error;
    }
    return status;
}

}  // namespace

QortclStatus removevv_and_lds_by_vvname(const Credential &credential, const string &name, const string &options,
                                        string &error, bool *volumeRemoved) {
    if (volumeRemoved) *volumeRemoved = false;
    vector<QorVVType> vvs;
    QortclStatus status = qortcl_getvv_name(credential, name, vvs, error);
    if (status != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "qortcl_getvv_name failed for '%s'; error: %s", name.c_str(), error.c_str());
        return status;
    }
    if (vvs.empty()) {
        VP_LOG(LOG_SEVERE, "qortcl_getvv_name returned empty result for '%s'; error: %s", name.c_str(),
               error.c_str());
        error = "Volume " + name + " does not exist";
        return QORTCL_API_ERROR;
    }
    return removevv_and_lds(credential, vvs.front(), options, error, volumeRemoved);
}

bool vasa_deleteVirtualVolume(const Vasa_HttpCookies &httpCookies, const string &vvolId, const string &,
                              Vasa_VASAFault &fault) {
    VP_LOG(LOG_FINEST, "vasa_deleteVirtualVolume entering ===============");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        VP_LOG(LOG_INFO, "vasa_deleteVirtualVolume, Invalid Session");
        return false;
    }
    if (!isValidIdentifier(NAA_PREFIX_FORMAT, vvolId)) {
        VP_LOG(LOG_WARNING, "vasa_deleteVirtualVolume, Invalid Argument vvolId");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    const Credential &credential = session.credential();
    // A reserved snapshot id this session parked names no volume yet: only the preparation goes.
    if (session.profile()->snapPrep.drop(credential.username, vvolId)) {
        fault = SUCCESS;
        session.release();
        VP_LOG(LOG_FINEST, "vasa_deleteVirtualVolume succeeded ===============\n");
        return true;
    }
    // The volume as the array lists it now, and only a VVol of the session's containers.
    VvolTarget target;
    if (!vvol_confirm(session.profile(), vvolId, target, fault)) {
        if (fault.getFaultId() == NOT_FOUND) VP_LOG(LOG_SEVERE, "vasa_ deleteVirtualVolume, getVVCache returns empty");
        return false;
    }
    string error;
    const QorVVType vv = target.vv;
    vector<QorVLunType> vluns;
    if (qortcl_getvlun(credential, vv.name, "", "", vluns, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "vasa_deleteVirtualVolume, qortcl_getvlun failed for  %s; error: %s", vv.name.c_str(),
               error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    if (!vluns.empty()) {
        VP_LOG(LOG_INFO, "vasa_deleteVirtualVolume, Resource in use ");
        VP_LOG(LOG_WARNING, "vasa_ deleteVirtualVolume, vlun is not empty");
        return vasa_fail(fault, RESOURCE_IN_USE, "");
    }
    if (!wait_for_space_tasks(credential, vv.name, fault)) return false;
    bool removed = false;
    const QortclStatus status = removevv_and_lds(credential, vv, "", error, &removed);
    if (!removed) {
        VP_LOG(LOG_SEVERE, "removevv_and_lds failed for '%s'; error: %s", vv.name.c_str(), error.c_str());
        fault = generateFaultForOSError(VASA_DELETEVV_REMOVEVV, error);
        return false;
    }
    // From here the volume is gone: the caches follow it whatever else fails.
    if (status != QORTCL_SUCCESS) log_leftover(error);
    QorVVType intermediate;
    if (own_intermediate(credential, vv, intermediate, error)) {
        bool imRemoved = false;
        if (removevv_and_lds(credential, intermediate, "", error, &imRemoved) != QORTCL_SUCCESS)
            log_leftover(imRemoved ? error
                                   : "volume " + vv.name + " removed, its intermediate " + intermediate.name +
                                         " not: " + error);
    } else if (!error.empty()) {
        log_leftover("volume " + vv.name + " removed, its parent " + vv.copyofname + " not read: " + error);
    }
    credit_freed_space(session.profile(), vv);
    string wwn;
    getVVWwn(vvolId, wwn);
    vvol_cache_forget(credential, wwn, 0);
    VasaSessionProfile::removeWwnEntryForVvId(vv.id);
    session.profile()->removeVVForVvolId(vvolId);
    fault = SUCCESS;
    VP_LOG(LOG_FINEST, "vasa_deleteVirtualVolume succeeded ===============\n");
    return true;
}
