#include "ws2vasa_profile_based_mgmt_profile.h"

#include <cstdlib>
#include <cstring>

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

namespace {

const Ws2cppOperationFaults &faults_of(const char *short_name) {
    for (const Ws2cppOperationFaults &op : kProfileBasedMgmtOperationFaults)
        if (std::strcmp(op.short_name, short_name) == 0) return op;
    std::abort();  // every dispatcher below has its row
}

}  // namespace

#define WS2VASA_FAULT_DISPATCHER(short_op, op)                                                                  \
    void ws2cpp_create_adbFault_##short_op(const axutil_env_t *env, axis2_skel_vasaService_##op##_fault *fault, \
                                           Vasa_VASAFault &vasaFault) {                                          \
        ws2cpp_create_operation_fault(env, faults_of(#short_op), fault, vasaFault);                             \
    }
WS2VASA_PROFILE_BASED_MGMT_FAULT_DISPATCHERS(WS2VASA_FAULT_DISPATCHER)
