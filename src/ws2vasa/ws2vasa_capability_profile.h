// Conversion of the capability profile's operations.
#ifndef WS2VASA_CAPABILITY_PROFILE_H
#define WS2VASA_CAPABILITY_PROFILE_H

#include <vector>

#include "ws2vasa_faults.h"

// (dispatcher short name, operation) of the profile's operations.
#define WS2VASA_CAPABILITY_FAULT_DISPATCHERS(X) \
    X(queryStorageCapabilities, queryStorageCapabilities) \
    X(queryAssociatedCapForLun, queryAssociatedCapabilityForLun) \
    X(queryAssociatedCapForFS, queryAssociatedCapabilityForFileSystem)
WS2VASA_CAPABILITY_FAULT_DISPATCHERS(WS2VASA_DECLARE_FAULT_DISPATCHER)

// What each operation declares, in the order of its fault numbers.
extern const std::vector<Ws2cppOperationFaults> kCapabilityOperationFaults;

#endif
