#include "ws2vasa_statistics_profile.h"

#include "axis2_skel_vasaService.h"

const std::vector<Ws2cppOperationFaults> kStatisticsOperationFaults = {
    {"setStatisticsContext", "setStatsCtx", AXIS2_SKEL_VASASERVICE_SETSTATISTICSCONTEXT_FAULT_NOTIMPLEMENTED,
     {{NOT_IMPLEMENTED}, {INVALID_ARGUMENT, "InvalidArgument by SetStatisticsContext"}, {INVALID_STATISTICS_CTX},
      {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"queryAssociatedStatisticsForEntity", "queryAssociatedStatsForEntity",
     AXIS2_SKEL_VASASERVICE_QUERYASSOCIATEDSTATISTICSFORENTITY_FAULT_NOTIMPLEMENTED,
     {{NOT_IMPLEMENTED}, {TOO_MANY, "TooMany fault by QueryAssociatedStatisticsForEntity"},
      {INVALID_ARGUMENT, "InvalidArgument by QueryAssociatedStatisticsForEntity"}, {INVALID_STATISTICS_CTX},
      {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"queryAssociatedStatisticsManifestForArray", "queryAssociatedStatsManifestForArr",
     AXIS2_SKEL_VASASERVICE_QUERYASSOCIATEDSTATISTICSMANIFESTFORARRAY_FAULT_NOTIMPLEMENTED,
     {{NOT_IMPLEMENTED}, {INVALID_ARGUMENT}, {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
    {"queryBackingStoragePools", "queryBackingStoragePools",
     AXIS2_SKEL_VASASERVICE_QUERYBACKINGSTORAGEPOOLS_FAULT_NOTIMPLEMENTED,
     {{NOT_IMPLEMENTED}, {INVALID_ARGUMENT}, {INVALID_SESSION}, {STORAGE_FAULT}, {INACTIVE_PROVIDER}}},
};

#define WS2VASA_FAULT_DISPATCHER(short_op, op) WS2VASA_DEFINE_FAULT_DISPATCHER(kStatisticsOperationFaults, short_op, op)
WS2VASA_STATISTICS_FAULT_DISPATCHERS(WS2VASA_FAULT_DISPATCHER)
