// Conversion of the file-system profile's operations.
#ifndef WS2VASA_FILESYSTEM_PROFILE_H
#define WS2VASA_FILESYSTEM_PROFILE_H

#include <vector>

#include "ws2vasa_faults.h"

// (dispatcher short name, operation) of the profile's operations.
#define WS2VASA_FILESYSTEM_FAULT_DISPATCHERS(X) \
    X(queryStorageFileSystems, queryStorageFileSystems) \
    X(queryUIdsForFileSystems, queryUniqueIdentifiersForFileSystems)
WS2VASA_FILESYSTEM_FAULT_DISPATCHERS(WS2VASA_DECLARE_FAULT_DISPATCHER)

// What each operation declares, in the order of its fault numbers.
extern const std::vector<Ws2cppOperationFaults> kFileSystemOperationFaults;

#endif
