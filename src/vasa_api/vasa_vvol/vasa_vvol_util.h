// VVols and their array volumes: the ids clients send, the names the provider makes for new
// volumes and the lookups many operations share (the commands that create and change volumes:
// vasa_vvol_commands.h).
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

// Volume commands and their records: vasa_vvol_commands.h.

// ---- typed error values ----------------------------------------------------------------------

// A new typed error value of one failed batch item (the caller's, released with free_Vasa_AnyType
// and then deleted): a copy of `msg` for ANY_TYPE_INVALID_ARGUMENT and ANY_TYPE_NOT_FOUND, a
// Vasa_StorageFault ("E0003", exception `msg`, no pairs) for ANY_TYPE_STORAGE_FAULT, no payload for
// kinds 0 to 7. Any other kind: `anyType` null, a storage fault " : Invalid ANY_TYPE type", false.
bool createAnyType(Vasa_AnyTypeEnum type, const std::string &msg, Vasa_AnyType *&anyType, Vasa_VASAFault &fault);

// vvol_tag_task for the array task `taskId` that operation `op` started. When the tags cannot be
// set the task is cancelled, so that no failure is answered while the array goes on changing a
// VVol: false with the storage fault. When the array refuses the cancel too, the task runs on:
// true, and the caller answers with it.
bool vvol_tag_task_or_cancel(const Credential &credential, const char *op, const std::string &taskId,
                             const std::string &clientUuid, const std::string &key, const std::string &vvolId,
                             Vasa_VASAFault &fault);
#endif
