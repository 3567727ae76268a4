// Conversion of the virtual-volume profile's operations.
#ifndef WS2VASA_VIRTUAL_VOLUME_PROFILE_H
#define WS2VASA_VIRTUAL_VOLUME_PROFILE_H

#include <map>
#include <string>
#include <vector>

#include "adb_types.h"
#include "vasa2.h"
#include "vasa_vasafault.h"
#include "ws2vasa_faults.h"

// ---- enumerations that travel as text -------------------------------------------------------
// Texts match whole, exactly and with case. The strict readers refuse any other text with
// INVALID_ARGUMENT, "E0003", "Invalid argument"; the lenient ones fall back to a default. On
// failure the output is left untouched.

// "Normal", "RebindStart" (strict; "RebindEnd" is an unbind context only).
bool ws2cpp_get_bindCtxEnum(const std::string &bindCtxStr, Vasa_BindContextEnum &bindCtxEnum, Vasa_VASAFault &vFault);
// "Normal", "RebindStart", "RebindEnd" (strict).
bool ws2cpp_get_unbindCtxEnum(const std::string &unbindCtxStr, Vasa_UnbindContextEnum &unbindCtxEnum,
                              Vasa_VASAFault &vFault);
// "SnapshotReadOnly", "SnapshotReadWrite"; anything else SNAPSHOT_UNDEFINED (always true).
bool ws2cpp_get_snapTypeEnum(const std::string &snapTypeStr, Vasa_SnapTypeEnum &snapTypeEnum, Vasa_VASAFault &vFault);
// "None", "LocalBind", "GlobalBind"; anything else UNKNOWN_BIND (always true).
bool ws2cpp_get_inBandBindCapEnum(const std::string &bindStr, Vasa_InBandBindCapabilityEnum &bindEnum,
                                  Vasa_VASAFault &vFault);
// "NFS", "SCSI", "NFS4x" (strict).
bool ws2cpp_get_peTypeEnum(const std::string &peTypeStr, Vasa_ProtocolEndpointTypeEnum &peTypeEnum,
                           Vasa_VASAFault &vFault);
// UNDEFINED_BIND gives the empty text, NONE/LOCAL/GLOBAL_BIND their texts; any other value is a
// conversion fault "Invalid InBandBindCapability Enum".
bool ws2cpp_get_inBandBindCapEnumStr(Vasa_InBandBindCapabilityEnum bindEnum, std::string &bindStr,
                                     Vasa_VASAFault &vFault);

// ---- faults --------------------------------------------------------------------------------

// ---- createVirtualVolume ---------------------------------------------------------------------

// The request's volume type, container id and cookie, size, profile (absent: an empty profile,
// generationId -1, both times 0) and metadata. A volume type outside "Config" .. "Other" and a
// profile that cannot be read fail with the reader's fault; the profile then holds no typed value.
bool ws2cpp_set_inputParams_createVvol(const axutil_env_t *env, adb_createVirtualVolume_t *_createVirtualVolume,
                                       Vasa_VVolTypeEnum &vvolTypeEnum, std::string &containerId,
                                       Vasa_StorageProfile &storageProfile, std::string &containerCookie,
                                       std::map<std::string, std::string> &metadata, int64_t &sizeInMB,
                                       Vasa_VASAFault &vFault);
// The metadata items into `metadata` (a later name replaces an earlier one, absent items skipped).
bool ws2cpp_set_metadata_createVvol(const axutil_env_t *env, adb_createVirtualVolume_t *_createVirtualVolume,
                                    std::map<std::string, std::string> &metadata, Vasa_VASAFault &vasaFault);

// ---- cloneVirtualVolume, fastCloneVirtualVolume, deleteVirtualVolume -------------------------------

// The readers read the cookies' companions as createVirtualVolume's does: absent texts empty, an
// absent profile the empty profile, metadata as for a create. They fail only where the profile
// cannot be read (the profile then holds no typed value).
bool ws2cpp_set_inputParams_cloneVvol(const axutil_env_t *env, adb_cloneVirtualVolume_t *_cloneVirtualVolume,
                                      std::string &vvolId, std::string &newContainerId,
                                      Vasa_StorageProfile &newProfile, std::string &containerCookie,
                                      std::map<std::string, std::string> &metadata, Vasa_VASAFault &vFault);
bool ws2cpp_set_metadata_cloneVvol(const axutil_env_t *env, adb_cloneVirtualVolume_t *_cloneVirtualVolume,
                                   std::map<std::string, std::string> &metadata, Vasa_VASAFault &vasaFault);
bool ws2cpp_set_inputParams_fastCloneVvol(const axutil_env_t *env, adb_fastCloneVirtualVolume_t *_fastCloneVirtualVolume,
                                          std::string &vvolId, Vasa_StorageProfile &storageProfile,
                                          std::map<std::string, std::string> &metadata, std::string &containerCookie,
                                          Vasa_VASAFault &vFault);
bool ws2cpp_set_metadata_fastCloneVvol(const axutil_env_t *env, adb_fastCloneVirtualVolume_t *_fastCloneVirtualVolume,
                                       std::map<std::string, std::string> &metadata, Vasa_VASAFault &vasaFault);
// Never fails.
bool ws2vasa_set_inputParams_deleteVirtualVolume(const axutil_env_t *env, adb_deleteVirtualVolume_t *_deleteVirtualVolume,
                                                 std::string &vvolId, std::string &containerCookie,
                                                 Vasa_VASAFault &vFault);

// ---- updateVirtualVolumeMetaData ----------------------------------------------------------------

// Never fails: absent texts are empty, absent pairs skipped, a later name replaces an earlier one.
bool ws2cpp_set_inputParams_updateVirtualVolumeMetaData(const axutil_env_t *env,
                                                        adb_updateVirtualVolumeMetaData_t *request,
                                                        std::string &vvolId,
                                                        std::map<std::string, std::string> &nameValuePair,
                                                        std::string &containerCookie, Vasa_VASAFault &vFault);

// ---- queryVirtualVolume and queryVirtualVolumeInfo ------------------------------------------------

// The constraints key -> value (absent texts empty, a later key replacing an earlier one). Never fails.
bool ws2cpp_set_searchConstraint(const axutil_env_t *env, adb_queryVirtualVolume_t *_queryVirtualVolume,
                                 std::map<std::string, std::string> &searchConstraint, Vasa_VASAFault &vasaFault);
// One VirtualVolumeInfo per record (uniqueIdentifier nil when empty); an empty input builds no
// list. A record without vvolId or without metadata is the conversion fault "Nil value found in
// non-nillable property".
bool ws2cpp_create_adbVvolInfoList(const axutil_env_t *env, const std::vector<Vasa_VirtualVolumeInfo> &vvolInfo,
                                   axutil_array_list_t **adbVirtualVolumeInfoList, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbVvolInfo(const axutil_env_t *env, const Vasa_VirtualVolumeInfo &vvolInfo,
                               adb_VirtualVolumeInfo_t **adbVvolInfo, Vasa_VASAFault &vFault);

// ---- protocol endpoints and storage containers ---------------------------------------------

// One ProtocolEndpointInbandId into `peInbandId`; absent elements leave their fields. A type other
// than "NFS", "SCSI", "NFS4x" is INVALID_ARGUMENT and nothing more is read.
bool ws2cpp_set_vasa_peInbandId(const axutil_env_t *env, adb_ProtocolEndpointInbandId_t *adbPEInbandId,
                                Vasa_ProtocolEndpointInbandId *peInbandId, Vasa_VASAFault &vFault);
// One ProtocolEndpoint (its uniqueIdentifier, inBandBindCapability and inBandId) into `pe`.
bool ws2cpp_set_vasa_protocolEndpoint(const axutil_env_t *env, adb_ProtocolEndpoint_t *adbPE,
                                      Vasa_ProtocolEndpoint &pe, Vasa_VASAFault &vFault);
// The request's endpoints, each read into a fresh record; null entries skipped.
bool ws2cpp_set_inputParams_setPEContext(const axutil_env_t *env, adb_setPEContext_t *_setPEContext,
                                         std::vector<Vasa_ProtocolEndpoint> &peList, Vasa_VASAFault &vFault);
// ---- bindVirtualVolume ----

// The ids in request order (duplicates and empty texts kept), the container cookie (absent:
// empty) and the bind context ("Normal" or "RebindStart"; anything else INVALID_ARGUMENT). A
// request without ids is INVALID_ARGUMENT too: there is no answer to give it.
bool ws2vasa_set_inputParams_bindVirtualVolume(const axutil_env_t *env, adb_bindVirtualVolume_t *_bindVirtualVolume,
                                               std::vector<std::string> &vvolIds, std::string &containerCookie,
                                               Vasa_BindContextEnum &bindCtxEnum, Vasa_VASAFault &vFault);
// Releases the heap parts of every result and empties the list.
void ws2cpp_free_bVvolHandleResultList(std::vector<Vasa_BatchVVolHandleResult> &result);

// The request's endpoint ids appended (nil entries skipped); always true.
bool ws2cpp_set_inputParams_queryProtocolEndpoint(const axutil_env_t *env, adb_queryProtocolEndpoint_t *request,
                                                  std::vector<std::string> &peIds, Vasa_VASAFault fault);
// Empty texts of the in-band id are sent nil.
bool ws2cpp_create_adbPEInbandId(const axutil_env_t *env, Vasa_ProtocolEndpointInbandId peInbandId,
                                 adb_ProtocolEndpointInbandId_t **adbPEInbandId, Vasa_VASAFault &vFault);
// An empty uniqueId or authType is sent nil; no transport address leaves the element out.
bool ws2cpp_create_adbProtocolEndpoint(const axutil_env_t *env, Vasa_ProtocolEndpoint pe,
                                       adb_ProtocolEndpoint_t **adbProtocolEndpoint, Vasa_VASAFault &vFault);
// All or nothing; an empty list leaves the out pointer untouched.
bool ws2cpp_create_adbProtocolEndpointList(const axutil_env_t *env, std::vector<Vasa_ProtocolEndpoint> peList,
                                           axutil_array_list_t **adbProtocolEndpointList, Vasa_VASAFault &vFault);
// The request's container ids appended (nil entries skipped); always true.
bool ws2cpp_set_inputParams_queryStorageContainer(const axutil_env_t *env, adb_queryStorageContainer_t *request,
                                                  std::vector<std::string> &containerIds, Vasa_VASAFault fault);
// maxVvolSizeMB -1 is a conversion fault; an empty id is sent nil, an undefined type left out.
bool ws2cpp_create_adbStorageContainer(const axutil_env_t *env, Vasa_StorageContainer container,
                                       adb_StorageContainer_t **adbStorageContainer, Vasa_VASAFault &vFault);
// All or nothing; an empty list leaves the out pointer untouched.
bool ws2cpp_create_adbStorageContainerList(const axutil_env_t *env, std::vector<Vasa_StorageContainer> containerList,
                                           axutil_array_list_t **adbStorageContainerList, Vasa_VASAFault &vFault);
// The two texts, empty when absent; always true.
bool ws2cpp_set_inputParams_setStorageContainerContext(const axutil_env_t *env,
                                                       adb_setStorageContainerContext_t *request,
                                                       std::string &containerId, std::string &userId,
                                                       Vasa_VASAFault &vFault);

// ---- resizeVirtualVolume and revertVirtualVolume ----------------------------------------------
// Never fail: absent texts are empty; sizeInMB goes to the operation unchecked.
bool ws2cpp_set_inputParams_resizeVvol(const axutil_env_t *env, adb_resizeVirtualVolume_t *_resizeVirtualVolume,
                                       std::string &vvolId, int64_t &sizeInMB, std::string &containerCookie,
                                       Vasa_VASAFault &vFault);
bool ws2cpp_set_inputParams_revertVvol(const axutil_env_t *env, adb_revertVirtualVolume_t *_revertVirtualVolume,
                                       std::string &vvolId, std::string &snapVvolId, std::string &containerCookie,
                                       Vasa_VASAFault &vFault);

// ---- resizeVirtualVolume and revertVirtualVolume ----------------------------------------------
// Never fail: absent texts are empty; sizeInMB goes to the operation unchecked.
bool ws2cpp_set_inputParams_resizeVvol(const axutil_env_t *env, adb_resizeVirtualVolume_t *_resizeVirtualVolume,
                                       std::string &vvolId, int64_t &sizeInMB, std::string &containerCookie,
                                       Vasa_VASAFault &vFault);
bool ws2cpp_set_inputParams_revertVvol(const axutil_env_t *env, adb_revertVirtualVolume_t *_revertVirtualVolume,
                                       std::string &vvolId, std::string &snapVvolId, std::string &containerCookie,
                                       Vasa_VASAFault &vFault);

// ---- copyDiffsToVirtualVolume ---------------------------------------------------------------------
// Never fails: absent texts are empty.
bool ws2cpp_set_inputParams_copyDiffsVvol(const axutil_env_t *env,
                                          adb_copyDiffsToVirtualVolume_t *_copyDiffsToVirtualVolume,
                                          std::string &srcVvolId, std::string &baseVvolId, std::string &dstVvolId,
                                          std::string &containerCookie, Vasa_VASAFault &vFault);

// ---- bitmaps ------------------------------------------------------------------------------------
// The readers never fail: absent ids are empty, the numbers go to the operation unchecked.
bool ws2cpp_set_inputParams_allocatedBitmapVvol(const axutil_env_t *env,
                                                adb_allocatedBitmapVirtualVolume_t *_allocatedBitmapVirtualVolume,
                                                std::string &vvolId, int64_t &segmentStartOffsetBytes,
                                                int64_t &segmentLengthBytes, int64_t &chunksizeBytes,
                                                Vasa_VASAFault &vFault);
bool ws2cpp_set_inputParams_unsharedBitmapVvol(const axutil_env_t *env,
                                               adb_unsharedBitmapVirtualVolume_t *_unsharedBitmapVirtualVolume,
                                               std::string &vvolId, std::string &baseVvolId,
                                               int64_t &segStartOffsetBytes, int64_t &segLengthBytes,
                                               int64_t &chunkSizeBytes, Vasa_VASAFault &vFault);
bool ws2cpp_set_inputParams_unsharedChunksVirtualVolume(
    const axutil_env_t *env, adb_unsharedChunksVirtualVolume_t *_unsharedChunksVirtualVolume, std::string &vvolId,
    std::string &baseVvolId, int64_t &segStartOffsetBytes, int64_t &segLengthBytes, Vasa_VASAFault &vFault);
// The first chunkLength bytes as the base64Binary chunkBitmap. chunkLength must be 1 to 4096;
// 0 is the conversion fault "Nil value found in non-nillable property VirtualVolumeBitmapResult".
bool ws2cpp_create_adbVvolBitmapResult(const axutil_env_t *env, const Vasa_VirtualVolumeBitmapResult &vvolbmResult,
                                       adb_VirtualVolumeBitmapResult_t *&adbVvolBmResult, Vasa_VASAFault &vFault);
// scannedChunks -1 goes out as 0; chunkSizeBytes or unsharedChunks -1 is the conversion fault
// "Nil value found in non-nillable property".
bool ws2cpp_create_adbVvolUnsharedChunksResult(const axutil_env_t *env, Vasa_VirtualVolumeUnsharedChunksResult result,
                                               adb_VirtualVolumeUnsharedChunksResult_t *&adbVvolUnsharedChunksResult,
                                               Vasa_VASAFault &vFault);

// ---- task operations ----------------------------------------------------------------------

// Releases every record's error and result, then empties the list.
void ws2cpp_free_taskInfoLst(std::vector<Vasa_TaskInfo> &taskInfoLst);

// ---- spaceStatsForStorageContainer and spaceStatsForVirtualVolume -------------------------------
// Readers never fail: an absent container id stays empty, nil list entries are skipped.
bool ws2cpp_set_inputParams_spaceStatsForStorageContainer(const axutil_env_t *env,
                                                          adb_spaceStatsForStorageContainer_t *request,
                                                          std::string &containerId,
                                                          std::vector<std::string> &capProfileIdList,
                                                          Vasa_VASAFault &vFault);
bool ws2cpp_set_inputParams_spaceStatsForVvol(const axutil_env_t *env, adb_spaceStatsForVirtualVolume_t *request,
                                              std::vector<std::string> &vvolIdList, Vasa_VASAFault &vFault);
// An empty objectId or a figure of -1 is the conversion fault "Nil value found in non-nillable
// property"; a list builder then hands out nothing. An empty input builds no list.
bool ws2cpp_create_adbContainerSpaceStats(const axutil_env_t *env, Vasa_ContainerSpaceStats spaceStas,
                                          adb_ContainerSpaceStats_t **adbContainerSpaceStats, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbSpaceStats(const axutil_env_t *env, Vasa_SpaceStats spaceStats, adb_SpaceStats_t **adbSpaceStats,
                                 Vasa_VASAFault &vFault);
bool ws2cpp_create_adbContainerSpaceStatsList(const axutil_env_t *env, std::vector<Vasa_ContainerSpaceStats> statsList,
                                              axutil_array_list_t **adbContainerSpaceStatsList,
                                              Vasa_VASAFault &vFault);
bool ws2cpp_create_adbSpaceStatsList(const axutil_env_t *env, std::vector<Vasa_SpaceStats> spaceStatsList,
                                     axutil_array_list_t **adbSpaceStatsList, Vasa_VASAFault &vFault);

// ---- unbind ----------------------------------------------------------------------------------

// One VirtualVolumeHandle into `vvolHandle`: uniqueIdentifier and vvolSecondaryId (absent: empty),
// the in-band id into the handle's in-band id object, made when the handle has none (it then
// belongs to the handle's holder). A protocolEndpointType other than "NFS", "SCSI", "NFS4x" is
// INVALID_ARGUMENT.
bool ws2cpp_set_vasa_vvolHandle(const axutil_env_t *env, adb_VirtualVolumeHandle_t *adbVvolHandle,
                                Vasa_VirtualVolumeHandle &vvolHandle, Vasa_VASAFault &vFault);
// The unbind context ("Normal", "RebindStart", "RebindEnd"; another one reads no handle) and the
// handles in request order (null entries skipped), each with an in-band id object of its own. A
// handle that cannot be read leaves nothing of its own behind, and the handles read before it in
// the list, for the caller to release with ws2cpp_free_vvolHandleList.
bool ws2cpp_set_inputParams_unbindVirtualVolume(const axutil_env_t *env,
                                                adb_unbindVirtualVolume_t *_unbindVirtualVolume,
                                                std::vector<Vasa_VirtualVolumeHandle> &vvolHandleList,
                                                Vasa_UnbindContextEnum &unbindCtxEnum, Vasa_VASAFault &vFault);
// Releases every handle's in-band id, then empties the list.
void ws2cpp_free_vvolHandleList(std::vector<Vasa_VirtualVolumeHandle> &vvolHandleList);
// The ids in request order (empty texts included); always true.
bool ws2cpp_set_inputParams_unbindVvolFromAllHost(const axutil_env_t *env,
                                                  adb_unbindVirtualVolumeFromAllHost_t *_unbindVirtualVolumeFromAllHost,
                                                  std::vector<std::string> &vvolIds, Vasa_VASAFault &vFault);
// ---- snapshots ----
// The readers fail only when the storage profile cannot be read: absent texts are empty, a
// snapType other than "SnapshotReadOnly" and "SnapshotReadWrite" is SNAPSHOT_UNDEFINED, an absent
// profile is empty (generationId -1, both times 0), nil list entries are skipped and a later
// metadata name replaces an earlier one within its item.
bool ws2vasa_set_inputParams_prepareToSnapshotVvol(const axutil_env_t *env,
                                                   adb_prepareToSnapshotVirtualVolume_t *request, std::string &vvolId,
                                                   Vasa_StorageProfile &storageProfile, std::string &containerCookie,
                                                   Vasa_SnapTypeEnum &snapTypeEnum, Vasa_VASAFault &vFault);
bool ws2cpp_set_inputParams_snapshotVvol(const axutil_env_t *env, adb_snapshotVirtualVolume_t *request,
                                         std::vector<Vasa_VirtualVolumeInfo> &snapshotInfoLst, int64_t &timeoutMS,
                                         std::string &containerCookie, Vasa_VASAFault &vFault);
// Each item read into a record of its own, appended to `snapshotInfoLst`.
bool ws2cpp_set_vasa_vvolInfoList(const axutil_env_t *env, adb_snapshotVirtualVolume_t *request,
                                  std::vector<Vasa_VirtualVolumeInfo> &snapshotInfoLst, Vasa_VASAFault &vFault);
bool ws2cpp_set_vasa_vvolInfo(const axutil_env_t *env, adb_VirtualVolumeInfo_t *adbVvolInfo,
                              Vasa_VirtualVolumeInfo &vvolInfo, Vasa_VASAFault &vFault);
bool ws2cpp_set_metadata_vvolInfo(const axutil_env_t *env, adb_VirtualVolumeInfo_t *adbVvolInfo,
                                  std::map<std::string, std::string> &metadata, Vasa_VASAFault &vFault);
#endif
