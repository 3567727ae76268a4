// The commands that create and change array volumes for the VVol operations, and their records
// (vasa_vvol_commands.cpp). Names, key-value text and failures as vasa_vvol_util.h says.
#ifndef VASA_VVOL_COMMANDS_H
#define VASA_VVOL_COMMANDS_H

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_vv.h"
#include "vasa2.h"
#include "vasa_vasafault.h"

// ---- volume command records -------------------------------------------------------------------

// Volume attributes resolved from a storage profile (getStorageProfileArgs).
struct StorageProfileArgs {
    bool isZeroDetectEnabled = false;
    bool isThinProvisioning = false;
    bool isDedupTrue = false;
    std::string userCpgName;
    std::string snapCpgName;  // may be empty
};

// One group-snapshot request.
struct VCInfo {
    std::string comment;       // empty: none
    time_t expireTimeSec = 0;  // 0 or less: none
    bool noblocking = false;   // with a read-only group only
    time_t retainTimeSec = 0;  // 0 or less: none
    Vasa_SnapTypeEnum vcType = SNAPSHOT_UNDEFINED;  // SNAPSHOT_READ_ONLY: read-only, else read-write
    std::map<std::string, std::string> vcGroup;     // parent volume name -> new snapshot name
};

// One change of a volume's settings; empty texts and times of 0 or less keep what is there.
struct UpdateVVInfo {
    std::string vvName;
    std::string newVvName;
    std::string comment;
    time_t expireTimeSec = 0;
    time_t retainTimeSec = 0;
    std::string opStatus;  // not read
    std::string kvString;
    std::string newWwn;
};

// Space statistics of one VVol.
struct VSpaceStats {
    std::string objectId;
    long logical = 0;
    long committed = 0;
    long unshared = 0;
    bool unsharedValid = false;
};

// The parent's access.
enum SnapParentTypeEnum : int32_t { RO = 0, RW = 1 };

// One snapshot to be taken.
struct SnapPreparation {
    std::string snapName;
    std::string parentName;
    std::string parentVvol;
    SnapParentTypeEnum parentType = RW;
    Vasa_SnapTypeEnum snapType = SNAPSHOT_UNDEFINED;
    std::string vvolId;  // reserved for the snapshot; empty when none
    std::string snapKvString;
};

// ---- volume commands --------------------------------------------------------------------------

// A thin (isTpvv), dedup (isDedup) or full volume of `sizeInMB` (left out when 0) in `usrcpg`,
// then `kvstring` on it, then waits (20 looks, 100 ms apart) until the array lists it; `vvWwn` is
// its WWN. A failure after the volume was made removes it again (`error` says what failed).
bool createVV(const Credential &credential, const std::string &usrcpg, const std::string &snpcpg,
              const std::string &name, long sizeInMB, bool isTpvv, bool isZeroDetect, bool isDedup,
              const std::string &kvstring, std::string &vvWwn, std::string &error);
// Removes the volume `name` that the caller has just made (a later step failed). With `wwn`, only
// when the array, asked again by name, lists exactly that WWN; with `parentId` (a snapshot whose
// WWN was never read), only when it lists a snapshot of that parent; with neither, the call has
// not read the volume yet and the name is its own, made a moment before. True when it is gone; a
// refusal is logged and appended to the caller's `error` (" : volume <name> could not be removed:
// <reason>"), so that the answer says the volume stays.
bool vvol_remove_created(const Credential &credential, const std::string &name, const std::string &wwn,
                         std::string &error, const std::string &parentId = "");
// A physical copy of `srcName` onto the existing `destName` (isOnline false), or into a new
// volume in `destUsrcpg`; `taskId` is the array task doing it.
bool createVVCopy(const Credential &credential, const std::string &srcName, const std::string &destName,
                  const std::string &destUsrcpg, const std::string &destSnpcpg, bool isTpvv, bool isTdvv,
                  bool isOnline, std::string &taskId, std::string &error);
// Marks the array task `taskId` as the client's: "VP-Task-ClientId=<clientUuid>,<key>=<vvolId>",
// both values escaped. Sent with the session's credential, so that the array records the
// session's array user as the task's user: the task operations own a task by both.
bool vvol_tag_task(const Credential &credential, const std::string &taskId, const std::string &clientUuid,
                   const std::string &key, const std::string &vvolId, std::string &error);
// Snapshots of every preparation's parent at one instant (read-only snapshots of read-only
// parents through read-write intermediate volumes named snapName + "tm"), then each snapshot's
// reserved WWN and key-values (`kvStrings`, one per preparation).
bool createGroupSnapshot(const Credential &credential, const std::vector<SnapPreparation> &snapPreps,
                         const std::vector<std::string> &kvStrings, std::string &error);
bool createVC(const Credential &credential, const VCInfo &vCInfo, const std::string &kvString, std::string &error);
// True without a command when there is no volume or nothing to change.
bool updateVV(const Credential &credential, const UpdateVVInfo &info, std::string &error);
// Removes the volume named `name` (none: QORTCL_API_ERROR) and then those of its logical disks that
// hold no data any more (vasa_vvol_delete.cpp).
QortclStatus removevv_and_lds_by_vvname(const Credential &credential, const std::string &name,
                                        const std::string &options, std::string &error,
                                        bool *volumeRemoved = nullptr);
// Makes sure a base volume has a snapshot CPG: its own, else the profile's snapshot CPG, its user
// CPG or the volume's user CPG, set on the volume and recorded as "VP-SP-vexa-snapCpg".
bool vasa_vvol_util_setSnapCpg(const Credential &credential, const QorVVType &baseVV,
                               const Vasa_StorageProfile &storageProfile, std::string &snpcpg,
                               Vasa_VASAFault &fault);
// Every key and value escaped for the key-value store; an "=" of a key becomes "\x3D" (which the
// codec decodes back), so that the array cannot split the item at it.
std::map<std::string, std::string> encodeMetadata(const std::map<std::string, std::string> &metadata);

#endif
