#include "ws2vasa_profile_based_mgmt_profile.h"

const std::vector<Ws2cppOperationFaults> kProfileBasedMgmtOperationFaults = {
    {"queryCapabilityMetadata", "queryCapMetadata", 4870,
     {{NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"queryCapabilityProfile", "queryCapProfile", 4816,
     {{NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"queryCapabilityProfileForResource", "queryCapProfileForResource", 4846,
     {{INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"queryComplianceResult", "queryComplianceResult", 5127,
     {{INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"queryDefaultProfileForStorageContainer", "queryDefaultProfileForStorageContainer", 4789,
     {{INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"updateStorageProfileForVirtualVolume", "updateStorageProfileForVvol", 5022,
     {{NOT_SUPPORTED}, {PERMISSION_DENIED}, {RESOURCE_IN_USE}, {INVALID_PROFILE}, {NOT_FOUND}, {INVALID_SESSION},
      {OUT_OF_RESOURCE, "OutOfResource fault by UpdateStorageProfileForVirtualVolume"}, {STORAGE_FAULT},
      {INACTIVE_PROVIDER}}},
};

#define WS2VASA_FAULT_DISPATCHER(short_op, op) \
    WS2VASA_DEFINE_FAULT_DISPATCHER(kProfileBasedMgmtOperationFaults, short_op, op)
WS2VASA_PROFILE_BASED_MGMT_FAULT_DISPATCHERS(WS2VASA_FAULT_DISPATCHER)
