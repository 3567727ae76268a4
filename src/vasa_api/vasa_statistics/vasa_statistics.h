// The statistics operations. The array keeps no statistics for clients: setStatisticsContext
// notes what a session's client asked for in the log and keeps nothing; the queries answer
// NotImplemented whatever the session and the request, and leave their results empty.
#ifndef VASA_STATISTICS_H
#define VASA_STATISTICS_H

#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

// The most log lines one setStatisticsContext writes: a client that sends ten thousand
// manifests gets as few lines as one that sends a hundred.
constexpr int kStatisticsContextLogLines = 64;

// Borrows the session (its fault on failure), then logs the manifests at INFO, at most
// kStatisticsContextLogLines lines, the ids escaped; the fault is left untouched on success.
bool vasa_setStatisticsContext(const Vasa_HttpCookies &httpCookies,
                               const std::vector<Vasa_ArrayStatisticsManifest> &manifests, Vasa_VASAFault &fault);
bool vasa_queryAssociatedStatisticsForEntity(const Vasa_HttpCookies &httpCookies, const std::string &entityName,
                                             const std::vector<std::string> &entityIds,
                                             std::vector<Vasa_AssociatedStatistics> &statistics,
                                             Vasa_VASAFault &fault);
bool vasa_queryAssociatedStatisticsManifestForArray(const Vasa_HttpCookies &httpCookies,
                                                    const std::vector<Vasa_ArrayStatisticsManifest> &manifests,
                                                    std::vector<Vasa_ArrayStatisticsManifest> &result,
                                                    Vasa_VASAFault &fault);
bool vasa_queryBackingStoragePools(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &poolIds,
                                   std::vector<Vasa_BackingStoragePool> &pools, Vasa_VASAFault &fault);

#endif
