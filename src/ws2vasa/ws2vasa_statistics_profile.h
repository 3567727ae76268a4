// Conversion of the statistics profile's operations.
#ifndef WS2VASA_STATISTICS_PROFILE_H
#define WS2VASA_STATISTICS_PROFILE_H

#include <vector>

#include "ws2vasa_faults.h"

// (dispatcher short name, operation) of the profile's operations.
#define WS2VASA_STATISTICS_FAULT_DISPATCHERS(X) \
    X(setStatsCtx, setStatisticsContext) \
    X(queryAssociatedStatsForEntity, queryAssociatedStatisticsForEntity) \
    X(queryAssociatedStatsManifestForArr, queryAssociatedStatisticsManifestForArray) \
    X(queryBackingStoragePools, queryBackingStoragePools)
WS2VASA_STATISTICS_FAULT_DISPATCHERS(WS2VASA_DECLARE_FAULT_DISPATCHER)

// What each operation declares, in the order of its fault numbers.
extern const std::vector<Ws2cppOperationFaults> kStatisticsOperationFaults;

#endif
