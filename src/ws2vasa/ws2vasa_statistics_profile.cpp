/*
 * Carries statistics manifests, entity statistics and backing storage pools between the SOAP
 * binding's adb objects and the provider's own records, and answers the four requests that use
 * them. A handler opens a frame, reads the request into records, reads the cookies, calls the
 * matching vasa_ function, and turns the result into a list of adb objects that the frame replies
 * with. All steps of one request share the fault in the frame: the step that fails fills it in and
 * gives false, and the handler then ends. Reading takes numbers as they come, while building the
 * reply refuses values that mark a missing property. Building goes from the inside out, so a child
 * list is freed here whenever the object meant to hold it cannot be made.
 */
#include "ws2vasa_statistics_profile.h"

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "log.h"
#include "vasa_statistics/vasa_statistics.h"
#include "ws2vasa_common.h"
#include "ws2vasa_list.h"
#include "ws2vasa_vvol_frame.h"

using ws2vasa_list::build_list;

// Indexed directly by the enum value, so the order must follow Vasa_BackingStoragePoolTypeEnum. A
// new value needs its text at the same position: if only the count grew, the last entries would be
// null pointers, and assigning one of those to a std::string is undefined.
const char *const POOL_TYPE_ENUM_STRING[POOL_TYPE_ENUM_COUNT] = {
    "Undefined", "Unknown", "ThinProvisioningPool", "DeduplicationPool", "ThinAndDeduplicationCombinedPool"};

namespace {

// Used where one condition tests several fields, so it can't say which of them was missing. The
// counter test has a single field and names it.
constexpr char kNilValue[] = "Nil value is found in non-nillable property";

// The same detail goes to the log and into the fault, but the function name reaches only the log.
// Gives false so that a test can return it directly.
bool nil_value(const char *function, const char *detail, Vasa_VASAFault &fault) {
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: %s", function, detail);
    ws2cpp_set_conversion_fault(fault, detail);
    return false;
}

// This and the two functions below tie a list to the free function of its entries, giving one
// plain signature that a handler can pass to reply_object. The entry type must match what the list
// was built from.
void free_manifests(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_ArrayStatisticsManifest_free);
}
void free_statistics(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_AssociatedStatistics_free);
}
void free_pools(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_BackingStoragePool_free);
}

// Reads each entry of a repeated element with `read` into a new record appended to `out`; the
// first failure ends the reading.
template <class Parent, class Entry, class Record>
bool read_entries(const axutil_env_t *env, Parent *parent, int (*size_of)(Parent *, const axutil_env_t *),
                  Entry *(*get_at)(Parent *, const axutil_env_t *, int),
                  bool (*read)(const axutil_env_t *, Entry *, Record &, Vasa_VASAFault &), std::vector<Record> &out,
                  Vasa_VASAFault &fault) {
    // A missing parent counts as having no entries, so the reading succeeds and leaves the output
    // as it was.
    const int count = parent ? size_of(parent, env) : 0;
    for (int i = 0; i < count; ++i) {
        Entry *entry = get_at(parent, env, i);
        // A null entry is passed over without failing: of three entries with the middle one null,
        // two records are appended, so positions in the output need not match positions in the
        // request.
        if (!entry) continue;
        // Made anew on each turn, so nothing read for one entry carries over to the next.
        Record record;
        // Entries read before the failure stay in the output, so a caller must not use the list
        // after a false.
        if (!read(env, entry, record, fault)) return false;
        out.push_back(std::move(record));
    }
    return true;
}

// The manifests of either request, their counts traced once.
template <class Request>
bool read_manifests(const axutil_env_t *env, Request *request, int (*size_of)(Request *, const axutil_env_t *),
                    adb_ArrayStatisticsManifest_t *(*get_at)(Request *, const axutil_env_t *, int),
                    const char *function, std::vector<Vasa_ArrayStatisticsManifest> &manifests,
                    Vasa_VASAFault &fault) {
    // The reader that failed has already filled in the fault; this step adds only a log line under
    // the name of the request function.
    if (!read_entries(env, request, size_of, get_at, ws2cpp_set_arrayStatsManifest, manifests, fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: ws2cpp_set_arrayStatsManifest failed", function);
        return false;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: %zu manifests read", function, manifests.size());
    return true;
}

}  // namespace

// ---- requests ----------------------------------------------------------------------------------

bool ws2cpp_set_nameValue_cInfo(const axutil_env_t *env, adb_NameValuePair_t *pair,
                                std::map<std::string, std::string> &nameValue, Vasa_VASAFault &fault) {
    // Called once per pair with the same map, so the pairs of one counter collect in it. The
    // wrapper keeps no state of its own.
    return ws2cpp_set_vasa_nameValuePair(env, pair, nameValue, fault);
}

// The id is taken as it comes. The value -1, which stands for a missing id, is refused only when a
// counter is built for a reply.
bool ws2cpp_set_counterInfo(const axutil_env_t *env, adb_CounterInfo_t *adbCounter, Vasa_CounterInfo &counter,
                            Vasa_VASAFault &fault) {
    counter.counterId = adb_CounterInfo_get_counterId(adbCounter, env);
    const int count = adb_CounterInfo_sizeof_nameValue(adbCounter, env);
    // Null pairs are passed over, as read_entries does with null entries.
    for (int i = 0; i < count; ++i)
        if (adb_NameValuePair_t *pair = adb_CounterInfo_get_nameValue_at(adbCounter, env, i))
            ws2cpp_set_nameValue_cInfo(env, pair, counter.nameValue, fault);
    return true;
}

// The entity type is settled first, so an unknown one ends the reading before any counter is
// looked at. Interval and size are not tested here; the nil tests belong to the building of a
// reply.
bool ws2cpp_set_entityStatsM(const axutil_env_t *env, adb_EntityStatisticsManifest_t *adbManifest,
                             Vasa_EntityStatisticsManifest &manifest, Vasa_VASAFault &fault) {
    const axis2_char_t *type = adb_EntityStatisticsManifest_get_entityTypeName(adbManifest, env);
    // A missing name is turned into empty text, so the lookup is not handed a null pointer and
    // decides about it as about any other name.
    if (!ws2cpp_get_entityTypeEnum(type ? type : "", manifest.entityTypeName, fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_set_entityStatsM: ws2cpp_get_entityTypeEnum failed");
        return false;
    }
    manifest.pollingInterval = adb_EntityStatisticsManifest_get_pollingInterval(adbManifest, env);
    manifest.maxRetrievalSize = adb_EntityStatisticsManifest_get_maxRetrievalSize(adbManifest, env);
    return read_entries(env, adbManifest, adb_EntityStatisticsManifest_sizeof_counterInfo,
                        adb_EntityStatisticsManifest_get_counterInfo_at, ws2cpp_set_counterInfo, manifest.counterInfo,
                        fault);
}

// Collects the entities in a local list, so on a failure the manifest has its array id but its
// entity list is untouched.
bool ws2cpp_set_arrayStatsManifest(const axutil_env_t *env, adb_ArrayStatisticsManifest_t *adbManifest,
                                   Vasa_ArrayStatisticsManifest &manifest, Vasa_VASAFault &fault) {
    const axis2_char_t *arrayId = adb_ArrayStatisticsManifest_get_arrayId(adbManifest, env);
    // A std::string must not be assigned a null pointer, so a missing id becomes empty text. An
    // empty id is accepted here and also later when a manifest is built.
    manifest.arrayId = arrayId ? arrayId : "";
    std::vector<Vasa_EntityStatisticsManifest> entities;
    if (!read_entries(env, adbManifest, adb_ArrayStatisticsManifest_sizeof_entityStatisticsManifest,
                      adb_ArrayStatisticsManifest_get_entityStatisticsManifest_at, ws2cpp_set_entityStatsM, entities,
                      fault))
        return false;
    // Replaces whatever list the manifest held, where reading straight into it would append.
    manifest.entityStatsManifest = std::move(entities);
    return true;
}

// Differs from the next reader only in the request type: both bind their own size and entry
// accessors and leave the work to read_manifests.
bool ws2cpp_set_inputParams_setStatsCtx(const axutil_env_t *env, adb_setStatisticsContext_t *request,
                                        std::vector<Vasa_ArrayStatisticsManifest> &manifests, Vasa_VASAFault &fault) {
    return read_manifests(env, request, adb_setStatisticsContext_sizeof_arrayStatisticsManifest,
                          adb_setStatisticsContext_get_arrayStatisticsManifest_at, "ws2cpp_set_inputParams_setStatsCtx",
                          manifests, fault);
}

bool ws2cpp_set_inputParams_statsArray(const axutil_env_t *env,
                                       adb_queryAssociatedStatisticsManifestForArray_t *request,
                                       std::vector<Vasa_ArrayStatisticsManifest> &manifests, Vasa_VASAFault &fault) {
    return read_manifests(env, request, adb_queryAssociatedStatisticsManifestForArray_sizeof_arrayStatisticsManifest,
                          adb_queryAssociatedStatisticsManifestForArray_get_arrayStatisticsManifest_at,
                          "ws2cpp_set_inputParams_statsArray", manifests, fault);
}

// The fault parameter is unnamed because nothing here reports a failure: the result is true
// whatever the request holds. The entity type stays text, unlike in a manifest, where it is turned
// into an enum value.
bool ws2cpp_set_inputParams_stats_entity(const axutil_env_t *env, adb_queryAssociatedStatisticsForEntity_t *request,
                                         std::string &entityTypeName, std::vector<std::string> &entityIds,
                                         Vasa_VASAFault &) {
    const char kFunction[] = "ws2cpp_set_inputParams_stats_entity";
    entityTypeName = ws2vasa_list::request_text(adb_queryAssociatedStatisticsForEntity_get_entityTypeName(request, env),
                                                kFunction, "entityTypeName");
    // Only one of the four message formats is given. It takes the function name and then an int,
    // so a changed text must keep "%s" and "%d" in that order.
    entityIds = ws2vasa_list::request_texts(env, request, adb_queryAssociatedStatisticsForEntity_sizeof_entityId,
                                            adb_queryAssociatedStatisticsForEntity_get_entityId_at, kFunction,
                                            {nullptr, "%s: entityId count: %d", nullptr, nullptr});
    return true;
}

// ---- responses -----------------------------------------------------------------------------------

bool ws2cpp_get_backingStoragePoolTypeEnumStr(Vasa_BackingStoragePoolTypeEnum type, std::string &text,
                                              Vasa_VASAFault &fault) {
    // The range test must come before the table is indexed, as an enum variable can hold a number
    // that has no name. One past POOL_THINPV_DUPLICATION, for instance, is logged and refused, and
    // the caller's text stays unchanged.
    if (type >= POOL_THINPV && type <= POOL_THINPV_DUPLICATION) {
        text = POOL_TYPE_ENUM_STRING[type];
        return true;
    }
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_get_backingStoragePoolTypeEnumStr: invalid pool type %d",
              static_cast<int>(type));
    ws2cpp_set_conversion_fault(fault, "Invalid BackingStoragePoolTypeEnum value");
    return false;
}

bool ws2cpp_create_adbAssociatedStats(const axutil_env_t *env, const Vasa_AssociatedStatistics &statistics,
                                      adb_AssociatedStatistics_t **object, Vasa_VASAFault &fault) {
    *object = adb_AssociatedStatistics_create_with_values(env, statistics.entityId.c_str(),
                                                          statistics.statistics.c_str());
    // The right side runs only when the object is null, so the fault is touched only on failure,
    // and what not_created gives becomes the result.
    return *object || ws2vasa_list::not_created("ws2cpp_create_adbAssociatedStats",
                                                "adb_AssociatedStatistics_create_with_values", fault);
}

// The builder and the free function passed to build_list must belong to the same adb type; the
// other list functions below follow the same pattern.
bool ws2cpp_create_adbAssociatedStatsList(const axutil_env_t *env,
                                          const std::vector<Vasa_AssociatedStatistics> &statistics,
                                          axutil_array_list_t **list, Vasa_VASAFault &fault) {
    return build_list(
        env, "ws2cpp_create_adbAssociatedStatsList", statistics, list, adb_AssociatedStatistics_free,
        [&](const Vasa_AssociatedStatistics &item, adb_AssociatedStatistics_t **object) {
            return ws2cpp_create_adbAssociatedStats(env, item, object, fault);
        },
        fault);
}

bool ws2cpp_create_adbCounterInfo(const axutil_env_t *env, const Vasa_CounterInfo &counter,
                                  adb_CounterInfo_t **object, Vasa_VASAFault &fault) {
    const char kFunction[] = "ws2cpp_create_adbCounterInfo";
    // Tested before anything is built, so there is nothing to free. Only -1 means missing: a
    // counter id of 0 goes through.
    if (counter.counterId == -1)
        return nil_value(kFunction, "Nil value is found in non-nillable property counterId", fault);
    axutil_array_list_t *pairs = nullptr;
    // Nothing is freed here on failure, so the pair list builder must leave nothing behind when it
    // gives false.
    if (!ws2cpp_create_adbNameValuePairList(env, counter.nameValue, &pairs, fault)) return false;
    // The assignment inside the condition is intended. Once the counter exists the pairs belong to
    // it and must not be freed here; if it is null they are still ours, and the next line frees
    // them.
    if ((*object = adb_CounterInfo_create_with_values(env, counter.counterId, pairs))) return true;
    ws2vasa_list::free_objects(env, pairs, adb_NameValuePair_free);
    return ws2vasa_list::not_created(kFunction, "adb_CounterInfo_create_with_values", fault);
}

bool ws2cpp_create_adbEntityStatsMnfst(const axutil_env_t *env, const Vasa_EntityStatisticsManifest &manifest,
                                       adb_EntityStatisticsManifest_t **object, Vasa_VASAFault &fault) {
    const char kFunction[] = "ws2cpp_create_adbEntityStatsMnfst";
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: %zu counters", kFunction, manifest.counterInfo.size());
    // Each field has its own mark for missing: no counters, a size of 0, an interval of -1. One
    // counter with size 100 and interval 0 passes, since 0 is a real interval; the same record
    // with size 0 is refused. Changing one mark to match the other would alter which manifests are
    // accepted.
    if (manifest.counterInfo.empty() || manifest.maxRetrievalSize == 0 || manifest.pollingInterval == -1)
        return nil_value(kFunction, kNilValue, fault);
    axutil_array_list_t *counters = nullptr;
    // The lambda lends build_list the environment and the fault, so a counter that is refused
    // leaves its own message in the fault of the request.
    if (!build_list(
            env, kFunction, manifest.counterInfo, &counters, adb_CounterInfo_free,
            [&](const Vasa_CounterInfo &counter, adb_CounterInfo_t **built) {
                return ws2cpp_create_adbCounterInfo(env, counter, built, fault);
            },
            fault))
        return false;
    std::string type;
    // The type text is looked up after the counters are built, so from here on each failing path
    // has to free them.
    if (!ws2cpp_get_entityTypeEnumStr(manifest.entityTypeName, type, fault)) {
        ws2vasa_list::free_objects(env, counters, adb_CounterInfo_free);
        return false;
    }
    // On success the manifest takes over the counter list. The size goes before the interval in
    // this call, the reverse of the order in which the reader fetches them.
    if ((*object = adb_EntityStatisticsManifest_create_with_values(env, counters, type.c_str(),
                                                                   manifest.maxRetrievalSize,
                                                                   manifest.pollingInterval)))
        return true;
    ws2vasa_list::free_objects(env, counters, adb_CounterInfo_free);
    return ws2vasa_list::not_created(kFunction, "adb_EntityStatisticsManifest_create_with_values", fault);
}

bool ws2cpp_create_adbArrStatsMnfst(const axutil_env_t *env, const Vasa_ArrayStatisticsManifest &manifest,
                                    adb_ArrayStatisticsManifest_t **object, Vasa_VASAFault &fault) {
    const char kFunction[] = "ws2cpp_create_adbArrStatsMnfst";
    // An array without entities is refused, though the reader accepts one in a request. The array
    // id isn't tested, so an empty id goes through.
    if (manifest.entityStatsManifest.empty())
        return nil_value(kFunction, "Nil for non-nillable property", fault);
    axutil_array_list_t *entities = nullptr;
    if (!build_list(
            env, kFunction, manifest.entityStatsManifest, &entities, adb_EntityStatisticsManifest_free,
            [&](const Vasa_EntityStatisticsManifest &entity, adb_EntityStatisticsManifest_t **built) {
                return ws2cpp_create_adbEntityStatsMnfst(env, entity, built, fault);
            },
            fault))
        return false;
    // Same handover as one level down: the new object owns the entities, and if it can't be made
    // they are freed below, each with the counters it holds.
    if ((*object = adb_ArrayStatisticsManifest_create_with_values(env, manifest.arrayId.c_str(), entities)))
        return true;
    ws2vasa_list::free_objects(env, entities, adb_EntityStatisticsManifest_free);
    return ws2vasa_list::not_created(kFunction, "adb_ArrayStatisticsManifest_create_with_values", fault);
}

// Top of the nested build: arrays hold entities, entities hold counters, counters hold pairs. A
// false from the innermost builder is passed outwards through each build_list callback, with the
// fault already set.
bool ws2cpp_create_adbRetArrStatsMnfstList(const axutil_env_t *env,
                                           const std::vector<Vasa_ArrayStatisticsManifest> &manifests,
                                           axutil_array_list_t **list, Vasa_VASAFault &fault) {
    return build_list(
        env, "ws2cpp_create_adbRetArrStatsMnfstList", manifests, list, adb_ArrayStatisticsManifest_free,
        [&](const Vasa_ArrayStatisticsManifest &manifest, adb_ArrayStatisticsManifest_t **object) {
            return ws2cpp_create_adbArrStatsMnfst(env, manifest, object, fault);
        },
        fault);
}

bool ws2cpp_create_adbBackingStoragePool(const axutil_env_t *env, const Vasa_BackingStoragePool &pool,
                                         adb_BackingStoragePool_t **object, Vasa_VASAFault &fault) {
    const char kFunction[] = "ws2cpp_create_adbBackingStoragePool";
    // For both sizes -1 means missing, while 0 is a real amount: a pool of 500 MB with 0 used
    // passes, one with -1 used is refused.
    if (pool.capacityInMB == -1 || pool.usedSpaceInMB == -1) return nil_value(kFunction, kNilValue, fault);
    std::string type;
    // Looked up before the pool object is made, so an invalid type leaves nothing to free.
    if (!ws2cpp_get_backingStoragePoolTypeEnumStr(pool.type, type, fault)) return false;
    // Held in a local pointer and handed out only at the end, so the caller's pointer is not
    // touched when creation fails.
    adb_BackingStoragePool_t *created = adb_BackingStoragePool_create_with_values(
        env, pool.uniqueId.c_str(), pool.capacityInMB, type.c_str(), pool.usedSpaceInMB);
    if (!created) return ws2vasa_list::not_created(kFunction, "adb_BackingStoragePool_create_with_values", fault);
    // An empty id is marked nil on the finished object, so that it counts as absent rather than as
    // an empty text. The mark needs an existing object, hence its place after the null test.
    if (pool.uniqueId.empty()) adb_BackingStoragePool_set_uniqueIdentifier_nil(created, env);
    *object = created;
    return true;
}

bool ws2cpp_create_adbBkStoragePoolList(const axutil_env_t *env, const std::vector<Vasa_BackingStoragePool> &pools,
                                        axutil_array_list_t **list, Vasa_VASAFault &fault) {
    return build_list(
        env, "ws2cpp_create_adbBkStoragePoolList", pools, list, adb_BackingStoragePool_free,
        [&](const Vasa_BackingStoragePool &pool, adb_BackingStoragePool_t **object) {
            return ws2cpp_create_adbBackingStoragePool(env, pool, object, fault);
        },
        fault);
}

// ---- handlers ------------------------------------------------------------------------------------

axis2_status_t ws2vasa_setStatisticsContext(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                            adb_setStatisticsContext_t *request,
                                            axis2_skel_vasaService_setStatisticsContext_fault *slot) {
    // The frame ties together the slot for the fault, the function that makes this operation's
    // fault object, and the cookies and fault used below. Each handler must pass the fault maker
    // of its own operation, since the slot type differs from one to the next.
    Ws2vasaFrame<axis2_skel_vasaService_setStatisticsContext_fault> frame(
        env, msg_ctx, "ws2vasa_setStatisticsContext", ws2cpp_create_adbFault_setStatsCtx, slot);
    std::vector<Vasa_ArrayStatisticsManifest> manifests;
    // The comma runs frame.fail first, drops what it gives, and returns the failure status. The
    // other handlers use the same form with a null pointer. The name passed is that of the step
    // that failed.
    if (!ws2cpp_set_inputParams_setStatsCtx(env, request, manifests, frame.fault))
        return frame.fail("ws2cpp_set_inputParams_setStatsCtx"), AXIS2_FAILURE;
    // The cookies are read after the request and before the provider call, which takes them as its
    // first argument. Unlike the other steps, a failure here gets no frame.fail from the handler.
    if (!frame.read_cookies()) return AXIS2_FAILURE;
    if (!vasa_setStatisticsContext(frame.cookies, manifests, frame.fault))
        return frame.fail("vasa_setStatisticsContext"), AXIS2_FAILURE;
    // This operation has no result to convert, so no list is built.
    return frame.reply_empty();
}

adb_queryAssociatedStatisticsForEntityResponse_t *ws2vasa_queryAssociatedStatisticsForEntity(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryAssociatedStatisticsForEntity_t *request,
    axis2_skel_vasaService_queryAssociatedStatisticsForEntity_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryAssociatedStatisticsForEntity_fault> frame(
        env, msg_ctx, "ws2vasa_queryAssociatedStatisticsForEntity",
        ws2cpp_create_adbFault_queryAssociatedStatsForEntity, slot);
    std::string entityTypeName;
    std::vector<std::string> ids;
    // The result is left unused because this reader gives true in all cases.
    ws2cpp_set_inputParams_stats_entity(env, request, entityTypeName, ids, frame.fault);
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_AssociatedStatistics> statistics;
    if (!vasa_queryAssociatedStatisticsForEntity(frame.cookies, entityTypeName, ids, statistics, frame.fault))
        return frame.fail("vasa_queryAssociatedStatisticsForEntity"), nullptr;
    // Starts as null and is filled only by the list builder; the handler itself never frees it.
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbAssociatedStatsList(env, statistics, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbAssociatedStatsList"), nullptr;
    // Takes the function that makes the response, the list and the function that frees that list,
    // so that ownership of the list passes to the frame at this point.
    return frame.reply_object(adb_queryAssociatedStatisticsForEntityResponse_create_with_values, list,
                              free_statistics);
}

adb_queryAssociatedStatisticsManifestForArrayResponse_t *ws2vasa_queryAssociatedStatisticsManifestForArray(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryAssociatedStatisticsManifestForArray_t *request,
    axis2_skel_vasaService_queryAssociatedStatisticsManifestForArray_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryAssociatedStatisticsManifestForArray_fault> frame(
        env, msg_ctx, "ws2vasa_queryAssociatedStatisticsManifestForArray",
        ws2cpp_create_adbFault_queryAssociatedStatsManifestForArr, slot);
    // The first list holds what was asked and the second what the provider answers. They are held
    // to different rules: an entity without counters is accepted in the first, but in the second
    // it is refused when the reply is built.
    std::vector<Vasa_ArrayStatisticsManifest> manifests, result;
    if (!ws2cpp_set_inputParams_statsArray(env, request, manifests, frame.fault))
        return frame.fail("ws2cpp_set_inputParams_statsArray"), nullptr;
    if (!frame.read_cookies()) return nullptr;
    if (!vasa_queryAssociatedStatisticsManifestForArray(frame.cookies, manifests, result, frame.fault))
        return frame.fail("vasa_queryAssociatedStatisticsManifestForArray"), nullptr;
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbRetArrStatsMnfstList(env, result, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbRetArrStatsMnfstList"), nullptr;
    // The free function must be the one for array manifests, the type that the list builder above
    // puts into the list.
    return frame.reply_object(adb_queryAssociatedStatisticsManifestForArrayResponse_create_with_values, list,
                              free_manifests);
}

adb_queryBackingStoragePoolsResponse_t *ws2vasa_queryBackingStoragePools(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryBackingStoragePools_t *request,
    axis2_skel_vasaService_queryBackingStoragePools_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryBackingStoragePools_fault> frame(
        env, msg_ctx, "ws2vasa_queryBackingStoragePools", ws2cpp_create_adbFault_queryBackingStoragePools, slot);
    // Read in place rather than by a reader function, as the request holds nothing but ids and
    // this step reports no failure. The handler name kept in the frame serves as the name in the
    // count message.
    const std::vector<std::string> ids = ws2vasa_list::request_texts(
        env, request, adb_queryBackingStoragePools_sizeof_storagePoolUniqueId,
        adb_queryBackingStoragePools_get_storagePoolUniqueId_at, frame.handler,
        {nullptr, "%s: storagePoolUniqueId count: %d", nullptr, nullptr});
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_BackingStoragePool> pools;
    if (!vasa_queryBackingStoragePools(frame.cookies, ids, pools, frame.fault))
        return frame.fail("vasa_queryBackingStoragePools"), nullptr;
    axutil_array_list_t *list = nullptr;
    // Last point at which a pool can be refused: a missing size or a type outside the range sets
    // the fault here, after the provider call itself has succeeded.
    if (!ws2cpp_create_adbBkStoragePoolList(env, pools, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbBkStoragePoolList"), nullptr;
    return frame.reply_object(adb_queryBackingStoragePoolsResponse_create_with_values, list, free_pools);
}
