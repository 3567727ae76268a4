/*
 * Applies a new storage profile to one volume in a fixed order: find the volume's container, lock
 * the volume, read its record afresh, judge the profile, set the zero-detect policy, write the new
 * keys, remove the stale ones. The judging steps change nothing, so a refusal needs no undo; from
 * the policy command on, a failure has to consider what was already altered. The process-wide lock
 * table keeps that sequence whole for a volume even when several sessions update it, while updates
 * of different volumes wait for each other only during short table accesses.
 */
#include "vasa_spbm/vasa_update_storage_profile_vvol.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <vector>

#include "log.h"
#include "qortcl_api.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_storage_profile.h"
#include "vasa_vvol/vasa_vvol_lookup.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

// How old a volume record may be when the rules and the policy restore are judged on it.
constexpr int kFreshSecs = 1;

// Orders the updates of one volume across sessions: each session's mutex orders only its own
// requests, and two interleaved updates would leave a mixture of both profiles' keys. Taken
// inside the session mutex, held while the update's commands run.
class VolumeUpdateLock {
public:
    // The name is upper-cased first, so "60ab" and "60AB" reach the same entry. The user is
    // counted under the table mutex before waiting on the volume, which keeps the current holder
    // from erasing the entry a waiter is about to lock.
    explicit VolumeUpdateLock(const std::string &wwn) : wwn_(wwn) {
        std::transform(wwn_.begin(), wwn_.end(), wwn_.begin(), [](unsigned char c) { return std::toupper(c); });
        {
            std::lock_guard<std::mutex> guard(tableMutex());
            entry_ = &table()[wwn_];
            ++entry_->users;
        }
        // Waited for outside the table mutex: a long update of one volume would otherwise stall
        // the updates of all others at the table.
        entry_->mutex.lock();
    }
    // Unlocks before erasing, because destroying a locked mutex is undefined behaviour. The entry
    // cannot vanish in between, as this user is still counted. With one holder and one waiter
    // `users` is 2: the first to leave makes it 1 and the entry stays, the second makes it 0 and
    // removes it.
    ~VolumeUpdateLock() {
        entry_->mutex.unlock();
        std::lock_guard<std::mutex> guard(tableMutex());
        if (--entry_->users == 0) table().erase(wwn_);
    }
    // A copy would unlock the mutex and lower the count a second time.
    VolumeUpdateLock(const VolumeUpdateLock &) = delete;
    VolumeUpdateLock &operator=(const VolumeUpdateLock &) = delete;

private:
    struct Entry {
        std::mutex mutex;
        // Holder and waiters together; read and written only under the table mutex.
        int users = 0;
    };
    // A function-local static is built on first use, and C++ makes that safe when several threads
    // arrive at once.
    static std::mutex &tableMutex() {
        static std::mutex m;
        return m;
    }
    static std::map<std::string, Entry> &table() {
        static std::map<std::string, Entry> t;
        return t;
    }
    std::string wwn_;
    // Points into the map. std::map leaves its elements in place when others are inserted or
    // erased, so the pointer stays valid while this user is counted.
    Entry *entry_ = nullptr;
};

bool is_thin(const QorVVType &vv) { return vv.tptype == "snap"; }
bool is_thin_dedup(const QorVVType &vv) { return is_thin(vv) && vv.tdvv != "0"; }

// The profile names values of a property and none is the volume's.
bool asks_other(const std::vector<std::string> &asked, const std::string &current) {
    // An empty list makes no demand and gives false. With {"a", "b"} asked, a current "b" gives
    // false and a current "c" gives true.
    return !asked.empty() && std::find(asked.begin(), asked.end(), current) == asked.end();
}

const char *policy_option(bool zeroDetect) { return zeroDetect ? "-pol zero_detect" : "-pol no_zero_detect"; }

}  // namespace

bool isStorageProfileUpdateSupported(const Vasa_StorageProfile &newProfile, const QorVVType &vv) {
    // Stays null when no rule objects. The rules form one else-if chain, so a volume that breaks
    // several is refused with the first text only.
    const char *refusal = nullptr;
    if (asks_other(getCpg(newProfile), vv.usr_cpg_name))
        refusal = "Changing cpg is not allowed";
    else if (asks_other(getSnapCpg(newProfile), vv.snp_cpg_name))
        refusal = "Changing snap cpg is not allowed";
    else if (asks_other(getSpaceEfficiency(newProfile), is_thin(vv) ? "Thin" : "Thick"))
        refusal = "Changing space efficiency is not allowed";
    else if (getVvolTypeEnumFromVVName(vv.name) == VVOL_DATA && vv.copyofid == "-2" &&
             asks_other(getDedup(newProfile), is_thin_dedup(vv) ? "Enabled" : "Disabled"))
        refusal = "Changing dedup is not allowed";
    if (!refusal) return true;
    VP_LOG(LOG_WARNING, "%s", refusal);
    return false;
}

bool vasa_updateStorageProfileForVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                                               const Vasa_StorageProfile &newProfile, const std::string &,
                                               Vasa_TaskInfo &taskInfo, Vasa_VASAFault &fault) {
    VP_LOG(LOG_FINEST, "vasa_updateStorageProfileForVirtualVolume, Entering =================");
    fault = SUCCESS;
    // The task starts in the error state, so each early return below already leaves it right; only
    // the success path replaces it.
    setTaskErrorDefaults(taskInfo);
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        VP_LOG(LOG_INFO, "vasa_updateStorageProfileForVirtualVolume, invalid session.");
        return false;
    }
    const Credential &credential = session.credential();
    if (!isValidIdentifier(NAA_PREFIX_FORMAT, vvolId)) {
        VP_LOG(LOG_WARNING, "vasa_updateStorageProfileForVirtualVolume, not found");
        return vasa_fail(fault, NOT_FOUND, "");
    }
    QorStorageContainer container;
    std::vector<QorKeyValuesType> keyValues;
    std::string error;
    if (!session.profile()->getStorageContainerByVvolId(vvolId, container, keyValues, error)) {
        // Two kinds of false: without an error text the volume is in no container of the session,
        // with one the lookup itself failed and the text becomes the fault.
        if (error.empty()) {
            VP_LOG(LOG_WARNING, "vasa_updateStorageProfileForVirtualVolume, getStorageContainerByVvolId not found");
            return vasa_fail(fault, NOT_FOUND, "");
        }
        VP_LOG(LOG_SEVERE, "getStorageContainerByVvolId false; error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    std::string wwn;
    getVVWwn(vvolId, wwn);
    // Taken before the fresh read, so the rules and the remembered policy are based on what the
    // previous update left behind. Locked after the read, two updates could both remember the same
    // old policy.
    VolumeUpdateLock volumeLock(wwn);
    // The rules and a policy restore look at the volume as it is now, not as the cache last saw it.
    std::vector<QorVVType> vvs;
    if (vvol_cache_lookup(credential, wwn, vvs, error, kFreshSecs) != QORTCL_SUCCESS || vvs.empty()) {
        VP_LOG(LOG_SEVERE, vvs.empty() && error.empty() ? "getVVCache returned empty; error: %s"
                                                        : "getVVCache failed; error: %s",
               error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    // Refers into `vvs`, which must stay unchanged to the end; the commands below address the
    // volume by this record's name, not by the client's id.
    const QorVVType &vv = vvs.front();
    // The id goes into the volume's key-values: only a uuid is taken, before anything changes.
    if (isNullProfile(newProfile) || !isValidIdentifier(HYPHENS_ONLY_FORMAT, newProfile.profileId) ||
        !container.isValidProfile(newProfile)) {
        VP_LOG(LOG_WARNING, "vasa_updateStorageProfileForVirtualVolume, invalid profile");
        return vasa_fail(fault, INVALID_PROFILE, "");
    }
    if (!isStorageProfileUpdateSupported(newProfile, vv)) {
        VP_LOG(LOG_WARNING, "Storage profile is not supported");
        return vasa_fail(fault, NOT_SUPPORTED, "");
    }
    // Only the first value counts. An empty list, or a value other than "Enabled" and "Disabled",
    // leaves the policy alone.
    const std::vector<std::string> zeroDetect = getZeroDetect(newProfile);
    // Kept from before the command, as the value to go back to if the key write fails.
    const bool wasZeroDetect = vv.isPolZeroPageDetect == "1";
    bool policyChanged = false;
    if (!zeroDetect.empty() && !is_thin_dedup(vv) && (zeroDetect[0] == "Enabled" || zeroDetect[0] == "Disabled")) {
        const bool wanted = zeroDetect[0] == "Enabled";
        if (qortcl_setvv(credential, vv.name, policy_option(wanted), error) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "qortcl_setvv failed, error = %s", error.c_str());
            fault = generateFaultForOSError(VASA_UNDEFINED, error);
            return false;
        }
        // The command is sent even when the policy already matches, but only a real change is
        // undone. "Enabled" on a volume with "1" gives false and nothing to restore; on a volume
        // with "0" it gives true, and the undo sends "-pol no_zero_detect".
        policyChanged = wanted != wasZeroDetect;
    }
    // New keys first: "-setkv" replaces those of the same name, so a refused write leaves the
    // old profile whole.
    if (!addAllVvolSpKeys(credential, vv.name, newProfile, error)) {
        VP_LOG(LOG_SEVERE, "addAllVvolSpKeys failed, error = %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        std::string restoreError;
        if (policyChanged &&
            qortcl_setvv(credential, vv.name, policy_option(wasZeroDetect), restoreError) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "qortcl_setvv failed to set the zero-detect policy back, error = %s",
                   restoreError.c_str());
            fault.appendMessage("; the zero-detect policy stays changed: " + restoreError);
        }
        // Needed on this failure path too: the policy was altered at least once, so the record
        // read above may no longer describe the volume.
        if (policyChanged) vvol_cache_forget(credential, wwn, 1);
        return false;
    }
    // The names passed are those just written, the ones to keep.
    clearAllVvolSpKeys(credential, vv.name, vvolSpKeysOf(newProfile));
    buildPhantomTaskInfo("updateStorageProfileForVirtualVolume", nullptr, TYPE_NONE, nullptr, taskInfo);
    // Comes after the last write, so that a record cached before the update is not used to judge
    // the next one.
    vvol_cache_forget(credential, wwn, 1);
    session.release();
    VP_LOG(LOG_FINEST, "vasa_updateStorageProfileForVirtualVolume succeeded ===============");
    return true;
}
