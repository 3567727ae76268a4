// updateStorageProfileForVirtualVolume: a VVol takes a new storage profile. Its CPG, snapshot
// CPG, space efficiency and (for a data VVol that is no copy) dedup cannot change; zero detect is
// set on the volume; the profile itself is kept as the volume's "VP-SP-" key-values.
#ifndef VASA_UPDATE_STORAGE_PROFILE_VVOL_H
#define VASA_UPDATE_STORAGE_PROFILE_VVOL_H

#include <string>

#include "qortcl_vv.h"
#include "vasa2.h"
#include "vasa_vasafault.h"

// Whether `newProfile` may be applied to the volume `vv`: each of "cpg", "snapCpg",
// "spaceEfficiency" and (data VVols whose copyofid is "-2") "dedup" that the profile names must
// offer the volume's current value. The first rule that refuses logs its line.
bool isStorageProfileUpdateSupported(const Vasa_StorageProfile &newProfile, const QorVVType &vv);

// Checks the id (NOT_FOUND), the VVol's container (NOT_FOUND), the volume as the array has it now,
// the profile (INVALID_PROFILE: the null profile, one the container does not offer, an id that is
// no uuid) and the update rules (NOT_SUPPORTED), then sets the zero-detect policy the profile
// asks for (not on a thin dedup volume), writes the profile's keys and only then removes the
// "VP-SP-" keys it does not write. A key write that fails leaves the old keys and sets the policy
// back (the fault says so when that fails too). Updates of one volume from any sessions run one
// at a time. On success `taskInfo` is a finished ":ph:" task; on failure a task in the error
// state. `containerCookie` is not consulted.
bool vasa_updateStorageProfileForVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                                               const Vasa_StorageProfile &newProfile,
                                               const std::string &containerCookie, Vasa_TaskInfo &taskInfo,
                                               Vasa_VASAFault &fault);

#endif
