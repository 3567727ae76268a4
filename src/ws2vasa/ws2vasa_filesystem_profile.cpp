#include "ws2vasa_filesystem_profile.h"

#include "axis2_skel_vasaService.h"

const std::vector<Ws2cppOperationFaults> kFileSystemOperationFaults = {
    {"queryStorageFileSystems", "queryStorageFileSystems",
     AXIS2_SKEL_VASASERVICE_QUERYSTORAGEFILESYSTEMS_FAULT_NOTIMPLEMENTED,
     {{NOT_IMPLEMENTED}, {INVALID_ARGUMENT}, {INVALID_SESSION}, {STORAGE_FAULT}}},
    {"queryUniqueIdentifiersForFileSystems", "queryUIdsForFileSystems",
     AXIS2_SKEL_VASASERVICE_QUERYUNIQUEIDENTIFIERSFORFILESYSTEMS_FAULT_NOTIMPLEMENTED,
     {{NOT_IMPLEMENTED}, {INVALID_ARGUMENT}, {NOT_FOUND}, {INVALID_SESSION}, {STORAGE_FAULT}}},
};

#define WS2VASA_FAULT_DISPATCHER(short_op, op) WS2VASA_DEFINE_FAULT_DISPATCHER(kFileSystemOperationFaults, short_op, op)
WS2VASA_FILESYSTEM_FAULT_DISPATCHERS(WS2VASA_FAULT_DISPATCHER)
