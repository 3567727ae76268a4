// Conversion of the statistics profile's operations: the statistics manifests of the requests
// into internal records, and the results of the queries (which the operations never give in this
// system) into their response types.
//
// The readers check the entity type of every entity manifest before the cookies are read, so a
// malformed manifest is refused (INVALID_ARGUMENT, "E0003", "Invalid argument") even without a
// session. They log only counts, so that a request of any size writes a few lines.
#ifndef WS2VASA_STATISTICS_PROFILE_H
#define WS2VASA_STATISTICS_PROFILE_H

#include <map>
#include <string>
#include <vector>

#include "adb_types.h"
#include "vasa2.h"
#include "ws2vasa_faults.h"

// "Undefined", "Unknown", "ThinProvisioningPool", "DeduplicationPool",
// "ThinAndDeduplicationCombinedPool", indexed by Vasa_BackingStoragePoolTypeEnum; only the last
// three go out.
constexpr int POOL_TYPE_ENUM_COUNT = 5;
extern const char *const POOL_TYPE_ENUM_STRING[POOL_TYPE_ENUM_COUNT];

// ---- requests ----------------------------------------------------------------------------------

// The request's manifests in order; the first that cannot be read ends the reading.
bool ws2cpp_set_inputParams_setStatsCtx(const axutil_env_t *env, adb_setStatisticsContext_t *request,
                                        std::vector<Vasa_ArrayStatisticsManifest> &manifests, Vasa_VASAFault &fault);
bool ws2cpp_set_inputParams_statsArray(const axutil_env_t *env,
                                       adb_queryAssociatedStatisticsManifestForArray_t *request,
                                       std::vector<Vasa_ArrayStatisticsManifest> &manifests, Vasa_VASAFault &fault);
// An absent arrayId is empty; the entity manifests in order.
bool ws2cpp_set_arrayStatsManifest(const axutil_env_t *env, adb_ArrayStatisticsManifest_t *adbManifest,
                                   Vasa_ArrayStatisticsManifest &manifest, Vasa_VASAFault &fault);
// entityTypeName must be an entity type text exactly, case included; nothing else is read before.
bool ws2cpp_set_entityStatsM(const axutil_env_t *env, adb_EntityStatisticsManifest_t *adbManifest,
                             Vasa_EntityStatisticsManifest &manifest, Vasa_VASAFault &fault);
// Never fails; a later pair of one name replaces an earlier one.
bool ws2cpp_set_counterInfo(const axutil_env_t *env, adb_CounterInfo_t *adbCounter, Vasa_CounterInfo &counter,
                            Vasa_VASAFault &fault);
// Never fails; an absent name or value is the empty text.
bool ws2cpp_set_nameValue_cInfo(const axutil_env_t *env, adb_NameValuePair_t *pair,
                                std::map<std::string, std::string> &nameValue, Vasa_VASAFault &fault);
// The entity type as text (absent: empty; not converted) and the ids in order; never fails.
bool ws2cpp_set_inputParams_stats_entity(const axutil_env_t *env, adb_queryAssociatedStatisticsForEntity_t *request,
                                         std::string &entityTypeName, std::vector<std::string> &entityIds,
                                         Vasa_VASAFault &fault);

// ---- responses -----------------------------------------------------------------------------------
// List builders: an empty input builds no list; the first record that fails ends the list.

bool ws2cpp_create_adbAssociatedStatsList(const axutil_env_t *env,
                                          const std::vector<Vasa_AssociatedStatistics> &statistics,
                                          axutil_array_list_t **list, Vasa_VASAFault &fault);
// Both texts as they are, empty or not; never fails (but for memory).
bool ws2cpp_create_adbAssociatedStats(const axutil_env_t *env, const Vasa_AssociatedStatistics &statistics,
                                      adb_AssociatedStatistics_t **object, Vasa_VASAFault &fault);
bool ws2cpp_create_adbRetArrStatsMnfstList(const axutil_env_t *env,
                                           const std::vector<Vasa_ArrayStatisticsManifest> &manifests,
                                           axutil_array_list_t **list, Vasa_VASAFault &fault);
// The schema requires an entity manifest: none is "Nil for non-nillable property".
bool ws2cpp_create_adbArrStatsMnfst(const axutil_env_t *env, const Vasa_ArrayStatisticsManifest &manifest,
                                    adb_ArrayStatisticsManifest_t **object, Vasa_VASAFault &fault);
// No counter, a maxRetrievalSize of 0 or a pollingInterval of -1 is "Nil value is found in
// non-nillable property"; an entity type outside 2..16 the entity type writer's fault.
bool ws2cpp_create_adbEntityStatsMnfst(const axutil_env_t *env, const Vasa_EntityStatisticsManifest &manifest,
                                       adb_EntityStatisticsManifest_t **object, Vasa_VASAFault &fault);
// A counterId of -1 is "Nil value is found in non-nillable property counterId".
bool ws2cpp_create_adbCounterInfo(const axutil_env_t *env, const Vasa_CounterInfo &counter,
                                  adb_CounterInfo_t **object, Vasa_VASAFault &fault);
bool ws2cpp_create_adbBkStoragePoolList(const axutil_env_t *env, const std::vector<Vasa_BackingStoragePool> &pools,
                                        axutil_array_list_t **list, Vasa_VASAFault &fault);
// A size of -1 is "Nil value is found in non-nillable property"; an empty uniqueId goes out nil.
bool ws2cpp_create_adbBackingStoragePool(const axutil_env_t *env, const Vasa_BackingStoragePool &pool,
                                         adb_BackingStoragePool_t **object, Vasa_VASAFault &fault);
// 2..4 give their texts; any other value "Invalid BackingStoragePoolTypeEnum value".
bool ws2cpp_get_backingStoragePoolTypeEnumStr(Vasa_BackingStoragePoolTypeEnum type, std::string &text,
                                              Vasa_VASAFault &fault);

#endif
