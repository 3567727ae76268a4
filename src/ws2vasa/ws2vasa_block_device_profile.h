// Conversion of the block-device profile's operations.
#ifndef WS2VASA_BLOCK_DEVICE_PROFILE_H
#define WS2VASA_BLOCK_DEVICE_PROFILE_H

#include <vector>

#include "ws2vasa_faults.h"

// (dispatcher short name, operation) of the profile's operations.
#define WS2VASA_BLOCK_DEVICE_FAULT_DISPATCHERS(X) \
    X(queryUidsForLuns, queryUniqueIdentifiersForLuns) \
    X(queryAssociatedLunsForPort, queryAssociatedLunsForPort) \
    X(queryAssociatedPortsForProcessor, queryAssociatedPortsForProcessor) \
    X(queryAssociatedProcessorsForArr, queryAssociatedProcessorsForArray) \
    X(queryStorageLuns, queryStorageLuns) \
    X(queryStoragePorts, queryStoragePorts) \
    X(queryStorageProcessors, queryStorageProcessors)
WS2VASA_BLOCK_DEVICE_FAULT_DISPATCHERS(WS2VASA_DECLARE_FAULT_DISPATCHER)

// What each operation declares, in the order of its fault numbers.
extern const std::vector<Ws2cppOperationFaults> kBlockDeviceOperationFaults;

#endif
