// Conversion of the virtual-volume profile's operations.
#ifndef WS2VASA_VIRTUAL_VOLUME_PROFILE_H
#define WS2VASA_VIRTUAL_VOLUME_PROFILE_H

#include <string>
#include <vector>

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

// (dispatcher short name, operation) of the profile's operations.
#define WS2VASA_VIRTUAL_VOLUME_FAULT_DISPATCHERS(X) \
    X(allocatedBitmapVvol, allocatedBitmapVirtualVolume) \
    X(bindVvol, bindVirtualVolume) \
    X(cancelTask, cancelTask) \
    X(cloneVvol, cloneVirtualVolume) \
    X(copyDiffsToVvol, copyDiffsToVirtualVolume) \
    X(createVvol, createVirtualVolume) \
    X(deleteVvol, deleteVirtualVolume) \
    X(fastCloneVvol, fastCloneVirtualVolume) \
    X(getCurrentTask, getCurrentTask) \
    X(getTaskUpdate, getTaskUpdate) \
    X(prepareToSnapshotVvol, prepareToSnapshotVirtualVolume) \
    X(queryPE, queryProtocolEndpoint) \
    X(queryPeForArr, queryProtocolEndpointForArray) \
    X(queryStorageContainer, queryStorageContainer) \
    X(queryStorageContainerForArr, queryStorageContainerForArray) \
    X(queryVvol, queryVirtualVolume) \
    X(queryVvolInfo, queryVirtualVolumeInfo) \
    X(resizeVvol, resizeVirtualVolume) \
    X(revertVvol, revertVirtualVolume) \
    X(setPEContext, setPEContext) \
    X(setStorageContainerCtx, setStorageContainerContext) \
    X(snapshotVvol, snapshotVirtualVolume) \
    X(spaceStatsForStorageContainer, spaceStatsForStorageContainer) \
    X(spaceStatsForVvol, spaceStatsForVirtualVolume) \
    X(unbindAllVvolsFromHost, unbindAllVirtualVolumesFromHost) \
    X(unbindVvol, unbindVirtualVolume) \
    X(unbindVvolFromAllHost, unbindVirtualVolumeFromAllHost) \
    X(unsharedBitmapVvol, unsharedBitmapVirtualVolume) \
    X(unsharedChunksVvol, unsharedChunksVirtualVolume) \
    X(updateVvolMetadata, updateVirtualVolumeMetaData)
WS2VASA_VIRTUAL_VOLUME_FAULT_DISPATCHERS(WS2VASA_DECLARE_FAULT_DISPATCHER)

// What each operation declares, in the order of its fault numbers.
extern const std::vector<Ws2cppOperationFaults> kVirtualVolumeOperationFaults;

#endif
