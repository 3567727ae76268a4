#include "ws2vasa_virtual_volume_profile.h"

#include "log.h"
#include "ws2vasa_common.h"

namespace {

// Indexed by the enumeration value; entries 0 and 1 (undefined, unknown) are never matched or sent.
const char *const INBAND_BIND_CAP_ENUM_STRING[] = {"Undefined", "Unknown", "None", "LocalBind", "GlobalBind"};
const char *const UNBIND_CONTEXT_ENUM_STRING[] = {"Undefined", "Unknown", "Normal", "RebindStart", "RebindEnd"};
const char *const SNAP_TYPE_ENUM_STRING[] = {"Undefined", "Unknown", "SnapshotReadOnly", "SnapshotReadWrite"};
const char *const BIND_CTX_ENUM_STRING[] = {"Undefined", "Unknown", "Normal", "RebindStart"};

// The value (2 and up) whose text equals `text`, or -1.
template <size_t N>
int find_text(const char *const (&table)[N], const std::string &text) {
    for (size_t i = 2; i < N; ++i)
        if (text == table[i]) return static_cast<int>(i);
    return -1;
}

template <class Enum, size_t N>
bool read_strict(const char *const (&table)[N], const std::string &text, Enum &out, const char *format,
                 Vasa_VASAFault &vFault) {
    int found = find_text(table, text);
    if (found >= 0) {
        out = static_cast<Enum>(found);
        return true;
    }
    log_debug(LOG_SEVERE, __FILE__, __LINE__, format, text.c_str());
    vFault = INVALID_ARGUMENT;
    vFault.setMessageId("E0003");
    vFault.setMessage(vFault.getFaultString());
    return false;
}

}  // namespace

bool ws2cpp_get_bindCtxEnum(const std::string &bindCtxStr, Vasa_BindContextEnum &bindCtxEnum, Vasa_VASAFault &vFault) {
    return read_strict(BIND_CTX_ENUM_STRING, bindCtxStr, bindCtxEnum,
                       "ws2cpp_get_bindCtxEnum:\n            Invalid BindContext: %s\n\n", vFault);
}

bool ws2cpp_get_unbindCtxEnum(const std::string &unbindCtxStr, Vasa_UnbindContextEnum &unbindCtxEnum,
                              Vasa_VASAFault &vFault) {
    return read_strict(UNBIND_CONTEXT_ENUM_STRING, unbindCtxStr, unbindCtxEnum,
                       "ws2cpp_get_unbindCtxEnum:\n            Invalid UnbindContext: %s\n\n", vFault);
}

bool ws2cpp_get_peTypeEnum(const std::string &peTypeStr, Vasa_ProtocolEndpointTypeEnum &peTypeEnum,
                           Vasa_VASAFault &vFault) {
    return read_strict(PE_TYPE_ENUM_STRING, peTypeStr, peTypeEnum,
                       "ws2cpp_get_peTypeEnum:\n            Invalid ProtocolEndpointType: %s\n\n", vFault);
}

bool ws2cpp_get_snapTypeEnum(const std::string &snapTypeStr, Vasa_SnapTypeEnum &snapTypeEnum, Vasa_VASAFault &) {
    int found = find_text(SNAP_TYPE_ENUM_STRING, snapTypeStr);
    snapTypeEnum = found >= 0 ? static_cast<Vasa_SnapTypeEnum>(found) : SNAPSHOT_UNDEFINED;
    return true;
}

bool ws2cpp_get_inBandBindCapEnum(const std::string &bindStr, Vasa_InBandBindCapabilityEnum &bindEnum,
                                  Vasa_VASAFault &) {
    int found = find_text(INBAND_BIND_CAP_ENUM_STRING, bindStr);
    bindEnum = found >= 0 ? static_cast<Vasa_InBandBindCapabilityEnum>(found) : UNKNOWN_BIND;
    return true;
}

bool ws2cpp_get_inBandBindCapEnumStr(Vasa_InBandBindCapabilityEnum bindEnum, std::string &bindStr,
                                     Vasa_VASAFault &vFault) {
    if (bindEnum == UNDEFINED_BIND) {
        bindStr.clear();
        return true;
    }
    if (bindEnum >= NONE_BIND && bindEnum <= GLOBAL_BIND) {
        bindStr = INBAND_BIND_CAP_ENUM_STRING[bindEnum];
        return true;
    }
    log_debug(LOG_SEVERE, __FILE__, __LINE__,
              "ws2cpp_get_inBandBindCapEnumStr:\n        Invalid InBandBindCapability Enum\n\n");
    ws2cpp_set_conversion_fault(vFault, "Invalid InBandBindCapability Enum");
    return false;
}

// ---- faults ----

const std::vector<Ws2cppOperationFaults> kVirtualVolumeOperationFaults = {
    {"allocatedBitmapVirtualVolume", "allocatedBitmapVvol", 4988,
     {{NOT_IMPLEMENTED}, {NOT_SUPPORTED, "NotSupported by AllocatedBitmapVirtualVolume"}, {INVALID_ARGUMENT},
      {NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"bindVirtualVolume", "bindVvol", 5147,
     {{NOT_IMPLEMENTED}, {PERMISSION_DENIED}, {TOO_MANY, "TooMany fault by BindVirtualVolume"}, {INVALID_ARGUMENT},
      {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"cancelTask", "cancelTask", 4855,
     {{NOT_IMPLEMENTED}, {INVALID_ARGUMENT}, {NOT_CANCELLABLE}, {NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT},
      {INACTIVE_PROVIDER}}},
    {"cloneVirtualVolume", "cloneVvol", 5009,
     {{NOT_IMPLEMENTED}, {NOT_SUPPORTED}, {PERMISSION_DENIED}, {RESOURCE_IN_USE}, {INVALID_PROFILE},
      {INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION}, {OUT_OF_RESOURCE}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"copyDiffsToVirtualVolume", "copyDiffsToVvol", 4794,
     {{NOT_IMPLEMENTED}, {NOT_SUPPORTED}, {PERMISSION_DENIED}, {RESOURCE_IN_USE}, {INVALID_ARGUMENT}, {NOT_FOUND},
      {INVALID_SESSION}, {STORAGE_FAULT}, {INCOMPATIBLE_VOLUME}, {INACTIVE_PROVIDER}}},
    {"createVirtualVolume", "createVvol", 4964,
     {{NOT_IMPLEMENTED}, {PERMISSION_DENIED}, {INVALID_PROFILE}, {INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION},
      {OUT_OF_RESOURCE, "OutOfResource fault by CreateVirtualVolume"}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"deleteVirtualVolume", "deleteVvol", 5105,
     {{NOT_IMPLEMENTED, "NotImplemented by DeleteVirtualVolume"}, {PERMISSION_DENIED},
      {RESOURCE_IN_USE, "ResourceInUse fault by DeleteVirtualVolume"}, {INVALID_ARGUMENT}, {NOT_FOUND},
      {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"fastCloneVirtualVolume", "fastCloneVvol", 5072,
     {{NOT_IMPLEMENTED, "NotImplemented by FastCloneVirtualVolume"}, {SNAPSHOT_TOO_MANY},
      {NOT_SUPPORTED, "NotSupported by FastCloneVirtualVolume"}, {PERMISSION_DENIED}, {RESOURCE_IN_USE},
      {INVALID_PROFILE}, {INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION}, {OUT_OF_RESOURCE}, {STORAGE_FAULT},
      {INACTIVE_PROVIDER}}},
    {"getCurrentTask", "getCurrentTask", 4978,
     {{NOT_IMPLEMENTED, "NotImplemented by GetCurrentTask"}, {INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION},
      {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"getTaskUpdate", "getTaskUpdate", 5173,
     {{NOT_IMPLEMENTED}, {INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"prepareToSnapshotVirtualVolume", "prepareToSnapshotVvol", 4804,
     {{NOT_IMPLEMENTED, "NotImplemented by PrepareToSnapshotVirtualVolume"}, {SNAPSHOT_TOO_MANY},
      {NOT_SUPPORTED, "NotSupported by PrepareToSnapshotVirtualVolume"}, {PERMISSION_DENIED}, {RESOURCE_IN_USE},
      {INVALID_PROFILE}, {INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION}, {OUT_OF_RESOURCE}, {STORAGE_FAULT},
      {INACTIVE_PROVIDER}}},
    {"queryProtocolEndpoint", "queryPE", 4903,
     {{NOT_IMPLEMENTED}, {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"queryProtocolEndpointForArray", "queryPeForArr", 4881,
     {{NOT_IMPLEMENTED, "NotImplemented by QueryProtocolEndpointForArray"}, {INVALID_ARGUMENT}, {NOT_FOUND},
      {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"queryStorageContainer", "queryStorageContainer", 4947,
     {{NOT_IMPLEMENTED}, {INVALID_SESSION}, {STORAGE_FAULT}}},
    {"queryStorageContainerForArray", "queryStorageContainerForArr", 5117,
     {{NOT_IMPLEMENTED}, {INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"queryVirtualVolume", "queryVvol", 4894,
     {{NOT_IMPLEMENTED}, {INVALID_SESSION, "Invalid Session fault by QueryVirtualVolume"}, {STORAGE_FAULT},
      {INACTIVE_PROVIDER}}},
    {"queryVirtualVolumeInfo", "queryVvolInfo", 4973,
     {{NOT_IMPLEMENTED}, {TOO_MANY, "TooMany fault by QueryVirtualVolumeInfo"}, {INVALID_SESSION}, {STORAGE_FAULT},
      {INACTIVE_PROVIDER}}},
    {"resizeVirtualVolume", "resizeVvol", 4826,
     {{NOT_IMPLEMENTED}, {NOT_SUPPORTED}, {PERMISSION_DENIED}, {RESOURCE_IN_USE}, {INVALID_ARGUMENT}, {NOT_FOUND},
      {INVALID_SESSION}, {OUT_OF_RESOURCE}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"revertVirtualVolume", "revertVvol", 5056,
     {{NOT_IMPLEMENTED, "NotImplemented by RevertVirtualVolume"},
      {NOT_SUPPORTED, "NotSupported by RevertVirtualVolume"}, {PERMISSION_DENIED}, {RESOURCE_IN_USE},
      {INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT}, {INCOMPATIBLE_VOLUME}, {INACTIVE_PROVIDER}}},
    {"setPEContext", "setPEContext", 4887,
     {{NOT_IMPLEMENTED}, {INVALID_SESSION}, {STORAGE_FAULT}}},
    {"setStorageContainerContext", "setStorageContainerCtx", 5066,
     {{NOT_IMPLEMENTED, "NotImplemented by SetStorageContainerContext"}, {INVALID_ARGUMENT}, {NOT_FOUND},
      {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"snapshotVirtualVolume", "snapshotVvol", 4953,
     {{NOT_IMPLEMENTED}, {TIMEOUT}, {NOT_SUPPORTED}, {PERMISSION_DENIED}, {TOO_MANY},
      {RESOURCE_IN_USE, "ResourceInUse fault by SnapshotVirtualVolume"}, {INVALID_ARGUMENT}, {NOT_FOUND},
      {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"spaceStatsForStorageContainer", "spaceStatsForStorageContainer", 5089,
     {{NOT_IMPLEMENTED, "NotImplemented by SpaceStatsForStorageContainer"}, {INVALID_ARGUMENT}, {NOT_FOUND},
      {INVALID_SESSION}, {STORAGE_FAULT, "StorageFault by spaceStatsForStorageContainer"}, {INACTIVE_PROVIDER}}},
    {"spaceStatsForVirtualVolume", "spaceStatsForVvol", 4938,
     {{NOT_IMPLEMENTED}, {TOO_MANY}, {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"unbindAllVirtualVolumesFromHost", "unbindAllVvolsFromHost", 5099,
     {{NOT_IMPLEMENTED}, {INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"unbindVirtualVolume", "unbindVvol", 5035,
     {{NOT_IMPLEMENTED}, {TOO_MANY}, {INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT},
      {INACTIVE_PROVIDER}}},
    {"unbindVirtualVolumeFromAllHost", "unbindVvolFromAllHost", 5132,
     {{NOT_IMPLEMENTED, "NotImplemented by UnbindVirtualVolumeFromAllHost"}, {TOO_MANY}, {INVALID_ARGUMENT},
      {NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"unsharedBitmapVirtualVolume", "unsharedBitmapVvol", 5139,
     {{NOT_IMPLEMENTED}, {NOT_SUPPORTED}, {INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT},
      {INCOMPATIBLE_VOLUME}, {INACTIVE_PROVIDER}}},
    {"unsharedChunksVirtualVolume", "unsharedChunksVvol", 4862,
     {{NOT_IMPLEMENTED}, {NOT_SUPPORTED}, {INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT},
      {INCOMPATIBLE_VOLUME}, {INACTIVE_PROVIDER}}},
    {"updateVirtualVolumeMetaData", "updateVvolMetadata", 5002,
     {{NOT_IMPLEMENTED, "NotImplemented by UpdateVirtualVolumeMetadata"},
      {PERMISSION_DENIED, "PermissionDenied fault by UpdateVirtualVolumeMetadata"},
      {INVALID_ARGUMENT, "InvalidArgument fault by UpdateVirtualVolumeMetadata"},
      {NOT_FOUND, "NotFound by UpdateVirtualVolumeMetadata"},
      {INVALID_SESSION, "InvalidSession fault by UpdateVirtualVolumeMetadata"},
      {STORAGE_FAULT, "StorageFault by UpdateVirtualVolumeMetadata"},
      {INACTIVE_PROVIDER, "InactiveProvider fault by UpdateVirtualVolumeMetadata"}}},
};

#define WS2VASA_FAULT_DISPATCHER(short_op, op) \
    WS2VASA_DEFINE_FAULT_DISPATCHER(kVirtualVolumeOperationFaults, short_op, op)
WS2VASA_VIRTUAL_VOLUME_FAULT_DISPATCHERS(WS2VASA_FAULT_DISPATCHER)
