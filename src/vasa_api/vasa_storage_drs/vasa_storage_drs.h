// The storage DRS operations. Moving data between two LUNs can help performance only when
// different CPGs back them.
#ifndef VASA_STORAGE_DRS_H
#define VASA_STORAGE_DRS_H

#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

// `returnValue`: the two volumes draw on different CPGs (a copy counts by its snapshot CPG). Both
// ids must be two different volume ids of this array whose values are WWNs, the entity type
// STORAGE_LUN; both volumes are read fresh from the array. True on success; false with the fault
// (INVALID_ARGUMENT, NOT_FOUND, STORAGE_FAULT or the session's).
bool vasa_queryDrsMigrationCapabilityForPerformance(const Vasa_HttpCookies &httpCookies,
                                                    const std::string &srcUniqueId, const std::string &dstUniqueId,
                                                    Vasa_EntityTypeEnum entityType, bool &returnValue,
                                                    Vasa_VASAFault &fault);
// NotImplemented, whatever the session and the request; the result stays empty.
bool vasa_queryDrsMigrationCapabilityForPerformanceEx(const Vasa_HttpCookies &httpCookies,
                                                      const std::vector<std::string> &entityIds,
                                                      Vasa_StorageDrsMigCapResult &result, Vasa_VASAFault &fault);

#endif
