#include "ws2vasa_capability_profile.h"

#include "axis2_skel_vasaService.h"

const std::vector<Ws2cppOperationFaults> kCapabilityOperationFaults = {
    {"queryStorageCapabilities", "queryStorageCapabilities",
     AXIS2_SKEL_VASASERVICE_QUERYSTORAGECAPABILITIES_FAULT_NOTIMPLEMENTED,
     {{NOT_IMPLEMENTED}, {INVALID_ARGUMENT}, {INVALID_SESSION}, {STORAGE_FAULT}}},
    {"queryAssociatedCapabilityForLun", "queryAssociatedCapForLun",
     AXIS2_SKEL_VASASERVICE_QUERYASSOCIATEDCAPABILITYFORLUN_FAULT_NOTIMPLEMENTED,
     {{NOT_IMPLEMENTED}, {INVALID_ARGUMENT}, {INVALID_SESSION}, {STORAGE_FAULT}}},
    {"queryAssociatedCapabilityForFileSystem", "queryAssociatedCapForFS",
     AXIS2_SKEL_VASASERVICE_QUERYASSOCIATEDCAPABILITYFORFILESYSTEM_FAULT_NOTIMPLEMENTED,
     {{NOT_IMPLEMENTED}, {INVALID_ARGUMENT}, {INVALID_SESSION}, {STORAGE_FAULT}}},
};

#define WS2VASA_FAULT_DISPATCHER(short_op, op) WS2VASA_DEFINE_FAULT_DISPATCHER(kCapabilityOperationFaults, short_op, op)
WS2VASA_CAPABILITY_FAULT_DISPATCHERS(WS2VASA_FAULT_DISPATCHER)
