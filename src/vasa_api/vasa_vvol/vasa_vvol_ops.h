// The VVol operations the SOAP handlers call. Each borrows the caller's session (getSessionHelper)
// and gives it back on every path; every fault it raises itself carries the message id "E0003".
//
// VMware metadata lives on the volume as key-values "VP-MD-<key>=<value>", key and value written
// by encodeMetadata. A metadata key is 1 to 255 of the characters VMware's own keys use (ASCII
// letters, digits, "_", ".", "-", ":", "/", "=", "+" and "@"): anything else (blanks, braces,
// commas, control bytes...) is INVALID_ARGUMENT before any command. Values may hold any text.
#ifndef VASA_VVOL_OPS_H
#define VASA_VVOL_OPS_H

#include <map>
#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

// One of the 14 keys VMware may search by (exactly, with case).
bool isSearchableKey(const std::string &searchKey);
// A key a VVol's metadata may carry (see above).
bool vvol_is_metadata_key(const std::string &key);

// A new volume in the container for a VVol of `vvolTypeEnum`, of `sizeInMB` (at least 256 MiB),
// placed as the profile says, carrying the metadata, the profile and the requested size. On
// success `taskInfo` is a finished ":ph:" task whose result (TYPE_STRING) is "naa." + the WWN.
// A failure after the volume was made removes it again.
bool vasa_createVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &containerId,
                              Vasa_VVolTypeEnum vvolTypeEnum, const Vasa_StorageProfile &storageProfile,
                              long sizeInMB, const std::map<std::string, std::string> &vmwMetadata,
                              const std::string &containerCookie, Vasa_TaskInfo &taskInfo, Vasa_VASAFault &fault);

// Sets the pairs with a value and clears the keys with an empty one.
bool vasa_updateVirtualVolumeMetadata(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                                      const std::map<std::string, std::string> &keyValuePairs,
                                      const std::string &containerCookie, Vasa_VASAFault &fault);
// The VVols whose metadata carries every constraint (an empty value: the key with any value),
// appended to `vvolIds`.
bool vasa_queryVirtualVolume(const Vasa_HttpCookies &httpCookies,
                             const std::map<std::string, std::string> &vmwSearchConstraint,
                             std::vector<std::string> &vvolIds, Vasa_VASAFault &fault);
// One record per VVol found, with its metadata; malformed and unknown ids are skipped.
bool vasa_queryVirtualVolumeInfo(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &vvolIds,
                                 std::vector<Vasa_VirtualVolumeInfo> &vvolInfo, Vasa_VASAFault &fault);

// The array's one protocol endpoint is "naa." + the array's WWN in lower case.
// One record per requested id, in order: the array's endpoint, or an all-empty record.
bool vasa_queryProtocolEndpoint(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &peIds,
                                std::vector<Vasa_ProtocolEndpoint> &pes, Vasa_VASAFault &fault);
// The array's endpoint ids appended, for the array uid "<id>:array:<id>" only.
bool vasa_queryProtocolEndpointForArray(const Vasa_HttpCookies &httpCookies, const std::string &arrayId,
                                        std::vector<std::string> &peIds, Vasa_VASAFault &fault);
// No id named: the session's containers rebuilt and all reported; otherwise those found.
bool vasa_queryStorageContainer(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &containerIds,
                                std::vector<Vasa_StorageContainer> &containers, Vasa_VASAFault &fault);
// The ids of the session's containers as last built.
bool vasa_queryStorageContainerForArray(const Vasa_HttpCookies &httpCookies, const std::string &arrayId,
                                        std::vector<std::string> &containerIds, Vasa_VASAFault &fault);
// Keeps in the session the host's endpoints that are this array's (uniqueId and lunId both).
bool vasa_setPEContext(const Vasa_HttpCookies &httpCookies, const std::vector<Vasa_ProtocolEndpoint> &listOfHostPE,
                       Vasa_VASAFault &fault);
// Always NOT_IMPLEMENTED.
bool vasa_setStorageContainerContext(const Vasa_HttpCookies &httpCookies, const std::string &containerId,
                                     const std::string &userId, std::string &cookieList, Vasa_VASAFault &fault);
// Space statistics in MiB. Malformed and unknown VVols, and VVols whose three figures are 0, are
// left out; a VVol whose figures cannot be read is reported with zeros and unsharedValid false.
bool vasa_spaceStatsForVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &vVolIds,
                                     std::vector<Vasa_SpaceStats> &spaceStats, Vasa_VASAFault &fault);
// One record per requested capability profile, or one for the whole container without any.
bool vasa_spaceStatsForStorageContainer(const Vasa_HttpCookies &httpCookies, const std::string &containerId,
                                        const std::vector<std::string> &capProfileIds,
                                        std::vector<Vasa_ContainerSpaceStats> &spaceStats, Vasa_VASAFault &fault);

class VasaSessionProfile;
struct VSpaceStats;
// One entry per id, in order, when true (an unknown volume: zeros); the caller holds the session.
// Figures older than 30 s are recomputed on the array first.
bool getSpaceStatsForVV(VasaSessionProfile *sessionProfile, const std::vector<std::string> &vvolIds,
                        std::vector<VSpaceStats> &space, std::string &error);

#endif
