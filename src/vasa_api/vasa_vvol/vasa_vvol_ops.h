// The VVol operations the SOAP handlers call. Each borrows the caller's session (getSessionHelper)
// and gives it back on every path; every fault it raises itself carries the message id "E0003".
//
// VMware metadata lives on the volume as key-values "VP-MD-<key>=<value>", key and value written
// by encodeMetadata. A metadata key is 1 to 255 of the characters VMware's own keys use (ASCII
// letters, digits, "_", ".", "-", ":", "/", "=", "+" and "@"): anything else (blanks, braces,
// commas, control bytes...) is INVALID_ARGUMENT before any command. Values may hold any text.
//
// An operation that removes or changes a volume, its exports or its task acts only on a VVol of
// one of the session's storage containers, read from the array just before (vvol_confirm,
// vasa_vvol_confirm.h): any other id is NOT_FOUND (a batch item's NOT_FOUND or INVALID_ARGUMENT
// value) and nothing changes.
#ifndef VASA_VVOL_OPS_H
#define VASA_VVOL_OPS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"
#include "vasa_vvol/vasa_vvol_commands.h"

// One of the 14 keys VMware may search by (exactly, with case).
bool isSearchableKey(const std::string &searchKey);
// A key a VVol's metadata may carry (see above).
bool vvol_is_metadata_key(const std::string &key);
// Why the metadata of a new VVol cannot be stored: "empty metadata", "empty metadata key",
// "invalid metadata key", or "" when it can.
std::string vvol_metadata_refusal(const std::map<std::string, std::string> &vmwMetadata);
// INVALID_ARGUMENT for that refusal ("Invalid argument", with " : invalid metadata key" for a key
// the store cannot hold). Always false.
bool vvol_refuse_metadata(Vasa_VASAFault &fault, const std::string &refusal);

// A new volume in the container for a VVol of `vvolTypeEnum`, of `sizeInMB` (at least 256 MiB),
// placed as the profile says, carrying the metadata, the profile and the requested size. On
// success `taskInfo` is a finished ":ph:" task whose result (TYPE_STRING) is "naa." + the WWN.
// A failure after the volume was made removes it again.
bool vasa_createVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &containerId,
                              Vasa_VVolTypeEnum vvolTypeEnum, const Vasa_StorageProfile &storageProfile,
                              long sizeInMB, const std::map<std::string, std::string> &vmwMetadata,
                              const std::string &containerCookie, Vasa_TaskInfo &taskInfo, Vasa_VASAFault &fault);

// A full copy of the VVol as a new volume (in `newContainerId`, or the source's container when
// empty), placed as `newProfile` says (else as the source), filled by an array copy task. The
// source is a VVol of the session's containers, confirmed on the array (else NOT_FOUND), and is
// given a snapshot CPG when it has none (vasa_vvol_util_setSnapCpg). On
// success `taskInfo` is that running ":os:" task, tagged for the session (vvol_tag_task) so that
// getTaskUpdate follows it to its result, the clone's id "naa." + WWN. A failure after the new
// volume was made removes it again, only while the array lists it under the WWN it was made with
// (a copy is cancelled first), and the fault's message says what stayed.
bool vasa_cloneVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                             const std::string &newContainerId, const Vasa_StorageProfile &newProfile,
                             const std::string &containerCookie, const std::map<std::string, std::string> &vmwMetadata,
                             Vasa_TaskInfo &taskInfo, Vasa_VASAFault &fault);
// A read-write snapshot of the VVol (confirmed as for clone), named "<type>-<name>-<hex>-Clone",
// carrying the metadata. On success `taskInfo` is a finished ":ph:" task whose result is the
// clone's id. A snapshot that is not listed in time is removed again, only while the array lists
// that name as a snapshot of the source.
bool vasa_fastCloneVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                                 const Vasa_StorageProfile &storageProfile,
                                 const std::map<std::string, std::string> &vmwMetadata,
                                 const std::string &containerCookie, Vasa_TaskInfo &taskInfo, Vasa_VASAFault &fault);
// Removes the VVol's volume (refused while it is exported: RESOURCE_IN_USE; after waiting up to 5
// passes for its space-update tasks), the logical disks only it used and the read-write
// intermediate the provider made above a read-only snapshot of a read-only snapshot; then credits
// the CPG and forgets the volume in the caches, for every array user. Only a VVol of the
// session's containers, confirmed on the array just before (vvol_confirm), is removed: anything
// else is NOT_FOUND. Once the volume is gone, a clean-up that fails is logged at WARN and the
// answer is success. A reserved snapshot id the session has parked only drops the preparation,
// without any command.
bool vasa_deleteVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                              const std::string &containerCookie, Vasa_VASAFault &fault);
// Grows the VVol's volume to `sizeInMB` (1 .. 16777216), or records a smaller size no lower than
// the size the client asked for before ("VP-IN-vvol-req-sizeMB"); `taskInfo` is a finished
// ":ph:" task without result. Snapshots are NOT_SUPPORTED, and so is shrinking below the request.
bool vasa_resizeVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId, int64_t sizeInMB,
                              const std::string &containerCookie, Vasa_TaskInfo &taskInfo, Vasa_VASAFault &fault);
// Starts the array's promote of `snapVvolId` onto `vvolId`, of which it must be a descendant
// (else INCOMPATIBLE_VOLUME); `taskInfo` is the running ":os:" task, tagged for the client, whose
// result (TYPE_STRING) is `vvolId`.
bool vasa_revertVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                              const std::string &snapVvolId, Vasa_TaskInfo &taskInfo, Vasa_VASAFault &fault);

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
// Exports each VVol to the calling ESX host as a sub-LUN of the protocol endpoint (reusing an
// export there is) and answers one result per id, in order: a handle, or for a malformed or
// unknown id (or a host the array does not know) an INVALID_ARGUMENT error value. An ESX session
// that announced this array's endpoint (setPEContext) only. A failing export fails the whole
// call and removes the exports this call made; exports that were there before stay. New
// bindings are recorded with VasaHostMap. The caller releases the results
// (free_Vasa_BatchVVolHandleResult), also after a failure.
bool vasa_bindVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &vvolIdList,
                            const std::string &containerCookie, const Vasa_BindContextEnum &bindCtxEnum,
                            std::vector<Vasa_BatchVVolHandleResult> &vvolHandleResult, Vasa_VASAFault &fault);
// Always NOT_IMPLEMENTED.
bool vasa_setStorageContainerContext(const Vasa_HttpCookies &httpCookies, const std::string &containerId,
                                     const std::string &userId, std::string &cookieList, Vasa_VASAFault &fault);
// Space statistics in MiB. Malformed and unknown VVols, VVols whose three figures are 0 and VVols
// whose figures cannot be read are left out.
bool vasa_spaceStatsForVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &vVolIds,
                                     std::vector<Vasa_SpaceStats> &spaceStats, Vasa_VASAFault &fault);
// One record per requested capability profile, or one for the whole container without any.
bool vasa_spaceStatsForStorageContainer(const Vasa_HttpCookies &httpCookies, const std::string &containerId,
                                        const std::vector<std::string> &capProfileIds,
                                        std::vector<Vasa_ContainerSpaceStats> &spaceStats, Vasa_VASAFault &fault);

// Unbinding. The two batch operations give one status per item, in request order, with the
// item's error values; an item that fails (lookup, export removal, binding record) does not stop
// the others. unbindVirtualVolume: the calling ESX host's exports named by the handles (their
// secondary ids must be the volumes' own). unbindAllVirtualVolumesFromHost: every export of the
// host `hostUuid` (empty: the calling ESX host). unbindVirtualVolumeFromAllHost: every export of
// the VVols, on every host.
bool vasa_unbindVirtualVolume(const Vasa_HttpCookies &httpCookies,
                              const std::vector<Vasa_VirtualVolumeHandle> &vvolHandleList,
                              Vasa_UnbindContextEnum unbindCtxEnum, std::vector<Vasa_BatchReturnStatus> &batchStatus,
                              Vasa_VASAFault &fault);
bool vasa_unbindAllVirtualVolumesFromHost(const Vasa_HttpCookies &httpCookies, const std::string &hostUuid,
                                          Vasa_VASAFault &fault);
bool vasa_unbindVirtualVolumeFromAllHost(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &vvolIds,
                                         std::vector<Vasa_BatchReturnStatus> &batchStatus, Vasa_VASAFault &fault);
// Reserves the VVol id of a snapshot of `vvolId` (given a snapshot CPG when it has none) and parks
// the preparation in the session under it (SNAPSHOT_UNDEFINED: read-only). On success `taskInfo`
// is a finished ":ph:" task whose result (TYPE_PREPARE_SNAPSHOT_RESULT) is a
// Vasa_PrepareSnapshotResult: the parent's metadata and space statistics, the reserved id.
bool vasa_prepareToSnapshotVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                                         const Vasa_StorageProfile &storageProfile, const std::string &containerCookie,
                                         Vasa_SnapTypeEnum snapTypeEnum, Vasa_TaskInfo &taskInfo,
                                         Vasa_VASAFault &fault);
// The snapshots of the session's parked preparations named by the items' vvolIds, at one instant,
// each with its reserved id as WWN and its item's metadata. One status per item, in order: a
// malformed id, an id or parent named a second time, an id the session has not parked, an item
// without metadata or with a key the store cannot hold, or a parent that is no longer the VVol
// prepared (read again from the array) is refused before any command (the preparation stays
// parked). The taken preparations are spent, whatever the outcome; when the group snapshot fails
// each gets an error value of the fault and the result is false.
bool vasa_snapshotVirtualVolume(const Vasa_HttpCookies &httpCookies,
                                const std::vector<Vasa_VirtualVolumeInfo> &vmwSnapshotInfo, long timeoutMS,
                                const std::string &containerCookie, std::vector<Vasa_BatchReturnStatus> &status,
                                Vasa_VASAFault &fault);

class VasaSessionProfile;
struct VSpaceStats;
// One entry per id, in order, when true (an unknown volume: zeros); the caller holds the session.
// Figures older than 30 s are recomputed on the array first.
bool getSpaceStatsForVV(VasaSessionProfile *sessionProfile, const std::vector<std::string> &vvolIds,
                        std::vector<VSpaceStats> &space, std::string &error);

#endif
