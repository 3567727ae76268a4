// Conversion of the profile-based-management profile's operations.
#ifndef WS2VASA_PROFILE_BASED_MGMT_PROFILE_H
#define WS2VASA_PROFILE_BASED_MGMT_PROFILE_H

#include <vector>

#include "ws2vasa_faults.h"

// (dispatcher short name, operation) of the profile's operations.
#define WS2VASA_PROFILE_BASED_MGMT_FAULT_DISPATCHERS(X) \
    X(queryCapMetadata, queryCapabilityMetadata) \
    X(queryCapProfile, queryCapabilityProfile) \
    X(queryCapProfileForResource, queryCapabilityProfileForResource) \
    X(queryComplianceResult, queryComplianceResult) \
    X(queryDefaultProfileForStorageContainer, queryDefaultProfileForStorageContainer) \
    X(updateStorageProfileForVvol, updateStorageProfileForVirtualVolume)
WS2VASA_PROFILE_BASED_MGMT_FAULT_DISPATCHERS(WS2VASA_DECLARE_FAULT_DISPATCHER)

// What each operation declares, in the order of its fault numbers.
extern const std::vector<Ws2cppOperationFaults> kProfileBasedMgmtOperationFaults;

#endif
