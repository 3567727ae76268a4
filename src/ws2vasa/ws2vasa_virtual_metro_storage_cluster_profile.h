// Conversion of the metro-cluster profile's operations.
#ifndef WS2VASA_VIRTUAL_METRO_STORAGE_CLUSTER_PROFILE_H
#define WS2VASA_VIRTUAL_METRO_STORAGE_CLUSTER_PROFILE_H

#include <vector>

#include "ws2vasa_faults.h"

// (dispatcher short name, operation) of the profile's operations.
#define WS2VASA_VIRTUAL_METRO_STORAGE_CLUSTER_FAULT_DISPATCHERS(X) \
    X(bindingChangeComplete, bindingChangeComplete) \
    X(cancelBindingChange, cancelBindingChange) \
    X(prepareForBindingChange, prepareForBindingChange)
WS2VASA_VIRTUAL_METRO_STORAGE_CLUSTER_FAULT_DISPATCHERS(WS2VASA_DECLARE_FAULT_DISPATCHER)

// What each operation declares, in the order of its fault numbers.
extern const std::vector<Ws2cppOperationFaults> kVirtualMetroStorageClusterOperationFaults;

#endif
