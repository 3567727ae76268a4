// VVols and their array volumes: the ids clients send, the names the provider makes for new
// volumes, the lookups many operations share, and the commands that create and change volumes.
//
//   VVol id        "naa." + the volume's WWN (16 or 32 hex digits): naa.60ab000000000000000000000000001c
//   container id   36 characters, hyphens at 8, 13, 18, 23:        0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22
//   volume name    type word, "-", short VMware name, "-", 8 hex digits[, "-", suffix]:
//                  dat-MyVM_01-3f9a0c1d, cfg-websrv1-77aa01be-Clone
//   snapshot name  parent prefix (at most 12), "-", 8 hex digits, "-", suffix: dat-MyVM_0-0c9e11aa-Snap
//
// Key-value text (`kvstring`, `kvString`) is a list of items "key=value,", keys and values
// already escaped with the command client's key-value codec; the command helpers send it
// unchanged inside "-setkv {" and "}" and refuse one that could leave its braces. Every name,
// CPG, comment and WWN that reaches a command is checked the same way (vvol_is_array_name):
// client text never ends a brace, adds an option or starts a second command.
//
// On failure the helpers leave the array's message (or their own reason) in `error`, which
// callers map with generateFaultForOSError; nothing done before a failing command is undone.
#ifndef VASA_VVOL_UTIL_H
#define VASA_VVOL_UTIL_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_keyvalue.h"
#include "qortcl_vv.h"
#include "vasa2.h"
#include "vasa_vasafault.h"

// ---- identifiers and names --------------------------------------------------------------------

// A fixed 32-bit type: a value outside the two is a valid input (and no identifier form).
enum UUID_FORMAT : int32_t { NAA_PREFIX_FORMAT = 0, HYPHENS_ONLY_FORMAT = 1 };

bool isValidIdentifier(UUID_FORMAT format, const std::string &id);
// "naa." (lower case) and 16 or 32 hexadecimal digits of either case.
bool isValidNaaPrefixId(const std::string &vvolId);
// 36 characters: hyphens at 8, 13, 18, 23, hexadecimal digits elsewhere.
bool isValidHypensOnlyId(const std::string &uuid);
// The text after the first "naa.", wherever it stands; false (vvwwn untouched) without one.
bool getVVWwn(const std::string &vvolId, std::string &vvwwn);
// The first `length` (1..36) of the 32 lower-case hex digits of a new random UUID; else empty.
std::string getUidStr(int length);
// At most 8 of the name's ASCII letters, digits, "." and "_"; "unknown" for an empty name.
std::string genShortVvolName(const std::string &vvolName);
std::string createVVNameFromVvolTypeEnum(Vasa_VVolTypeEnum vvolTypeEnum, const std::string &vvolName,
                                         const std::string &snapType);
// "Config", "Data", "Swap", "Memory", "Other" (exactly); anything else is VVOL_UNKNOWN ("unk").
std::string createVVNameFromVvolTypeStr(const std::string &vvolTypeStr, const std::string &vvolName,
                                        const std::string &snapType, Vasa_VVolTypeEnum &vvolTypeEnum);
std::string createVVNameFromParentName(const std::string &parentName, const std::string &snapType);
Vasa_VVolTypeEnum getVvolTypeEnumFromVVName(const std::string &vvolName);

// A text the array takes as one object name (volume, CPG): 1 to 31 ASCII letters, digits, ".",
// "_", "-" and ":", not beginning with "-".
bool vvol_is_array_name(const std::string &name);
// A volume WWN as the array writes one: 16 or 32 hexadecimal digits of either case.
bool vvol_is_wwn(const std::string &wwn);

// ---- lookups --------------------------------------------------------------------------------

// The id is well formed and its volume exists; otherwise `fault` says which (INVALID_ARGUMENT,
// NOT_FOUND, or the mapped lookup failure).
bool isValidVvolId(const Credential &credential, const std::string &vvolId, Vasa_VASAFault &fault);
// The key-value holding the size in MiB the client last asked for.
constexpr char kVvolRequestedSizeKey[] = "VP-IN-vvol-req-sizeMB";
// The first requested-size key among decoded `pairs`, read as a number and truncated, into
// `sizeMB`; false (`sizeMB` untouched) without one.
bool vvol_requested_size_mb(const std::vector<QorKeyValuesType> &pairs, long &sizeMB);
// Records `sizeInMB` as the volume's requested size (its key-value).
bool updateSizeKeyValuePair(const Credential &credential, const std::string &vvName, int64_t sizeInMB,
                            std::string &error);
// The VVol's size in MiB: the client's own "VP-IN-vvol-req-sizeMB", else the array's virtual size.
bool getVolumeSize(const Credential &credential, const std::string &vvolWwn, long &logical_size, std::string &error);
// The volume's virtual size as the array reports it, in MiB.
long vvol_array_size_mb(const QorVVType &vv);
// The base volume (copyofid "-2") of the VVol's family, its parents read straight from the array.
// A walk longer than VVOL_MAX_FAMILY_DEPTH parents, or one that meets a volume twice, fails
// with `error` naming the volume where it stopped.
constexpr int VVOL_MAX_FAMILY_DEPTH = 256;
bool getBaseVV(const Credential &credential, const std::string &vvolId, QorVVType &baseVV, std::string &error);
// How a walk up a copy-of chain ended.
enum VvolWalkEnd { VVOL_WALK_MATCHED, VVOL_WALK_TOP, VVOL_WALK_FAILED };
// From `start` up its copy-of chain, each parent named by the record's copyofname and read
// straight from the array: MATCHED at the first parent for which `match` holds (`at` that parent);
// TOP at a record that names no parent (copyofid "-2" or no copyofname) or whose parent is not
// listed (`at` that record, `error` empty); FAILED on a failed read, a walk longer than
// VVOL_MAX_FAMILY_DEPTH parents or one that meets a volume twice (`error` says why, naming
// `vvolId`). `match` may be empty: the walk then goes to the top.
VvolWalkEnd vvol_walk_copies(const Credential &credential, const std::string &vvolId, const QorVVType &start,
                             const std::function<bool(const QorVVType &)> &match, QorVVType &at, std::string &error);

// ---- typed error values ----------------------------------------------------------------------

// A new typed error value of one failed batch item (the caller's, released with free_Vasa_AnyType
// and then deleted): a copy of `msg` for ANY_TYPE_INVALID_ARGUMENT and ANY_TYPE_NOT_FOUND, a
// Vasa_StorageFault ("E0003", exception `msg`, no pairs) for ANY_TYPE_STORAGE_FAULT, no payload for
// kinds 0 to 7. Any other kind: `anyType` null, a storage fault " : Invalid ANY_TYPE type", false.
bool createAnyType(Vasa_AnyTypeEnum type, const std::string &msg, Vasa_AnyType *&anyType, Vasa_VASAFault &fault);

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
// Removes the volume and then those of its logical disks (a fully provisioned base volume's own)
// that hold no data any more; `options` go to both removals. `volumeRemoved` (when given) tells
// whether the volume is gone: a failed disk clean-up after the removal is a failure too, its
// `error` naming the disks that stayed.
QortclStatus removevv_and_lds(const Credential &credential, const QorVVType &vv, const std::string &options,
                              std::string &error, bool *volumeRemoved = nullptr);
// The same for the volume named `name`, looked up first (none: QORTCL_API_ERROR).
QortclStatus removevv_and_lds_by_vvname(const Credential &credential, const std::string &name,
                                        const std::string &options, std::string &error,
                                        bool *volumeRemoved = nullptr);
// Makes sure a base volume has a snapshot CPG: its own, else the profile's snapshot CPG, its user
// CPG or the volume's user CPG, set on the volume and recorded as "VP-SP-vexa-snapCpg".
bool vasa_vvol_util_setSnapCpg(const Credential &credential, const QorVVType &baseVV,
                               const Vasa_StorageProfile &storageProfile, std::string &snpcpg,
                               Vasa_VASAFault &fault);
// vvol_tag_task for the array task `taskId` that operation `op` started. When the tags cannot be
// set the task is cancelled, so that no failure is answered while the array goes on changing a
// VVol: false with the storage fault. When the array refuses the cancel too, the task runs on:
// true, and the caller answers with it.
bool vvol_tag_task_or_cancel(const Credential &credential, const char *op, const std::string &taskId,
                             const std::string &clientUuid, const std::string &key, const std::string &vvolId,
                             Vasa_VASAFault &fault);
// Every key and value escaped for the key-value store; an "=" of a key becomes "\x3D" (which the
// codec decodes back), so that the array cannot split the item at it.
std::map<std::string, std::string> encodeMetadata(const std::map<std::string, std::string> &metadata);

#endif
