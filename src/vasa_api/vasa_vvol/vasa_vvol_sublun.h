// A bound VVol is exported to its ESX host as a sub-LUN of the array's protocol endpoint: a VLUN
// with the sub-LUN flag, numbered 1000000 + the volume's array id. The VVol handle names that
// export by a secondary id:
//
//   volume id 1 -> sub-LUN 1000001 -> secondary id (1000001 + 0xD2000000) << 16 = "0xD20F42410000"
//
// The helpers run under the caller's session credential and keep no state; on failure `error`
// holds the array's message.
#ifndef VASA_VVOL_SUBLUN_H
#define VASA_VVOL_SUBLUN_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "vasa2.h"
#include "vasa_vasafault.h"

class VasaSessionProfile;

constexpr uint64_t VVOL_SECONDARY_ID_BASE = 0xD2000000;
constexpr int VVOL_SECONDARY_ID_SHIFT = 16;
constexpr long long VVOL_SUBLUN_BASE = 1000000;

// "0x" and upper-case hex digits without leading zeros of (L + VVOL_SECONDARY_ID_BASE) <<
// VVOL_SECONDARY_ID_SHIFT, L the number `subLun` begins with (0 without digits).
std::string vvol_secondary_id(const std::string &subLun);
// The reverse: the sub-LUN number (decimal) of a secondary id, the text after its first two
// characters ("0x") read as a hexadecimal number S of 1 to 16 digits, then
// (S - (VVOL_SECONDARY_ID_BASE << VVOL_SECONDARY_ID_SHIFT)) >> VVOL_SECONDARY_ID_SHIFT, so the low
// 16 bits of S play no part. False (subLun untouched) for a shorter id or a text that is no such number.
bool vvol_sublun_of_secondary_id(const std::string &secondaryId, std::string &subLun);

// The array host of the session's ESX host, in `profile->esxHostName`: looked up again
// (buildCachedPorts) while it is empty and the last look is more than 240 s old. False with a
// STORAGE_FAULT " : ESX host name is empty" when the array knows no such host.
bool vvol_esx_host_name(VasaSessionProfile *profile, Vasa_VASAFault &fault);

// One export of a volume.
struct vvHostLun {
    std::string hname;
    std::string lunid;
};

// The volume's sub-LUN export to `hostName`: the one there is (`unExposed` false) or a new one
// (`unExposed` true); `lunId` is its number. True with an empty `lunId` when a name is empty:
// nothing was sent and `unExposed` is left alone.
bool createSubLun(const Credential &credential, const std::string &vvName, const std::string &vvId,
                  const std::string &hostName, std::string &lunId, bool &unExposed, std::string &error);
// Removes every export of `vvName` with LUN `lunId` to `hostName` (either empty: any); true when
// none is left. A "set:" host lists the volume's exports on every host first.
bool deleteVlun(const Credential &credential, const std::string &vvName, const std::string &lunId,
                const std::string &hostName, std::string &error);
// 0 not exported, 1 exported (each export appended to `hostluns`), 2 the listing failed.
int isVVBound(const Credential &credential, const std::string &vvname, std::vector<vvHostLun> &hostluns);
// Each entry (initiator name -> host name) whose initiator is a path of an array host, compared
// whole and ignoring case, gets that host's name; the others keep theirs.
bool getHostNamebyWwnOrIscsiName(const Credential &credential, std::map<std::string, std::string> &hostNameMap,
                                 std::string &error);

// Release the heap parts of a bind result: the handle with its in-band id, the error value with
// its payload, the VVol information; the pointers are nulled. Null is accepted.
void free_Vasa_BatchVVolHandleResult(Vasa_BatchVVolHandleResult *result);
// Frees only the handle's in-band id; the handle stays with its holder.
void free_Vasa_VirtualVolumeHandle(Vasa_VirtualVolumeHandle *vvolHandle);

#endif
