// Builders of the small response types many operations return, and the release of the heap parts
// of internal records.
#include "adb_vasa.h"
#include "log.h"
#include "vasa_common_objs.h"
#include "ws2vasa_common.h"
#include "ws2vasa_list.h"

namespace {

using ws2vasa_list::build_list;
using ws2vasa_list::free_objects;
using ws2vasa_list::free_text;
using ws2vasa_list::kListFailed;
using ws2vasa_list::not_created;

}  // namespace

// Each text is duplicated with the environment's allocator, so the list owns its strings and does
// not depend on `strings` afterwards. free_text is handed over as the matching release for copies
// made before a failing one. An empty input counts as success and builds nothing, so the caller's
// list pointer must start as null.
bool ws2cpp_create_adbListOfStrings(const axutil_env_t *env, const std::vector<std::string> &strings,
                                    axutil_array_list_t **list, Vasa_VASAFault &fault) {
    return build_list(
        env, "ws2cpp_create_adbListOfStrings", strings, list, free_text,
        [&](const std::string &text, axis2_char_t **copy) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_adbListOfStrings: %s", text.c_str());
            *copy = axutil_strdup(env, text.c_str());
            // The element builder must set the fault itself before it returns false, because its
            // result is what tells build_list to give up.
            if (*copy) return true;
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_adbListOfStrings: axutil_strdup failed\n\n");
            ws2cpp_set_conversion_fault(fault, kListFailed);
            return false;
        },
        fault);
}

// Splits the seconds into UTC calendar fields with gmtime_r, which ignores the process's time zone
// and writes to a local struct, so threads do not share a buffer. *date_time is written only on
// success; the caller then frees the value or passes it to an object that takes it.
bool ws2cpp_create_adbDateTime(const axutil_env_t *env, time_t seconds, axutil_date_time_t **date_time,
                               Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_adbDateTime: input, time: %ld",
              static_cast<long>(seconds));
    struct tm utc {};
    axutil_date_time_t *value = nullptr;
    // The order matters: the fields must be filled before they are read, and the value must exist
    // before it is set. struct tm counts years from 1900 and months from 0, hence the two
    // corrections: 86400 seconds gives tm_year 70, tm_mon 0 and tm_mday 2, which is set as
    // 1970-01-02 00:00:00. The last argument, the milliseconds, is 0 because time_t holds whole
    // seconds here.
    if (!gmtime_r(&seconds, &utc) || !(value = axutil_date_time_create(env)) ||
        axutil_date_time_set_date_time(value, env, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                       utc.tm_min, utc.tm_sec, 0) != AXIS2_SUCCESS) {
        // There is a value to free only when the setter was the step that failed; the two earlier
        // failures leave the pointer null.
        if (value) axutil_date_time_free(value, env);
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_adbDateTime: time %ld has no calendar form",
                  static_cast<long>(seconds));
        ws2cpp_set_conversion_fault(fault, value ? "Invalid time value" : "Unable to allocate memory");
        return false;
    }
    *date_time = value;
    return true;
}

// A missing date-time and the epoch itself both read as 0, so a caller cannot tell them apart.
// ws2cpp_create_adbTaskInfo follows the same convention and takes 0 as "unset".
time_t ws2cpp_get_vasa_time(const axutil_env_t *env, axutil_date_time_t *date_time) {
    return date_time ? axutil_date_time_to_time_t(date_time, env) : 0;
}

// The texts are copied into the map, so they outlive the request's objects. The fault parameter is
// unnamed because nothing here can fail.
bool ws2cpp_set_vasa_nameValuePair(const axutil_env_t *env, adb_NameValuePair_t *pair,
                                   std::map<std::string, std::string> &pairs, Vasa_VASAFault &) {
    const axis2_char_t *name = pair ? adb_NameValuePair_get_parameterName(pair, env) : nullptr;
    const axis2_char_t *value = pair ? adb_NameValuePair_get_parameterValue(pair, env) : nullptr;
    if (!name) log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_nameValuePair: Name is NULL");
    if (!value) log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_nameValuePair: Value is NULL");
    // The fallback to "" is needed because a std::string must not be built from a null pointer. A
    // null pair therefore still stores an entry, "" with the value "", and shares that key with
    // pairs whose name is absent, where the last one read wins.
    pairs[name ? name : ""] = value ? value : "";
    return true;
}

bool ws2cpp_create_adbNameValuePairList(const axutil_env_t *env, const std::map<std::string, std::string> &pairs,
                                        axutil_array_list_t **list, Vasa_VASAFault &fault) {
    // Success without touching *list: the caller must have set it to null to see that no list was
    // made.
    if (pairs.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_adbNameValuePairList: Size of list is 0");
        return true;
    }
    // The entries are copied into a vector, the kind of input the other builders here give
    // build_list. The map's iteration order is kept, so names go out sorted by their bytes: "B"
    // comes before "a".
    const std::vector<std::pair<std::string, std::string>> items(pairs.begin(), pairs.end());
    return build_list(
        env, "ws2cpp_create_adbNameValuePairList", items, list, adb_NameValuePair_free,
        [&](const std::pair<std::string, std::string> &item, adb_NameValuePair_t **pair) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_adbNameValuePairList: %s",
                      item.first.empty() ? "key is empty" : item.first.c_str());
            *pair = adb_NameValuePair_create_with_values(env, item.first.c_str(), item.second.c_str());
            if (*pair) return true;
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "ws2cpp_create_adbNameValuePairList: adb_NameValuePair_create_with_values failed\n\n");
            ws2cpp_set_conversion_fault(fault, "Failed to create ADB NameValuePair");
            return false;
        },
        fault);
}

// Makes one entity and hands it out as the last step, so *object stays as it was when creation
// fails. It also serves as the element builder of ws2cpp_create_adbBaseStorageEntityList.
bool ws2cpp_create_adbBaseStorageEntity(const axutil_env_t *env, const Vasa_BaseStorageEntity &entity,
                                        adb_BaseStorageEntity_t **object, Vasa_VASAFault &fault) {
    adb_BaseStorageEntity_t *created = adb_BaseStorageEntity_create_with_values(env, entity.uniqueId.c_str());
    if (!created)
        return not_created("ws2cpp_create_adbBaseStorageEntity", "adb_BaseStorageEntity_create_with_values", fault);
    // The object was created with "" for an empty id, which is not the same on the wire as nil, so
    // the property is marked nil afterwards. Name-value pairs differ: there the empty text is
    // sent.
    if (entity.uniqueId.empty()) adb_BaseStorageEntity_set_uniqueIdentifier_nil(created, env);
    *object = created;
    return true;
}

// The element builder passes on the fault that ws2cpp_create_adbBaseStorageEntity has set, so
// nothing is added to it here.
bool ws2cpp_create_adbBaseStorageEntityList(const axutil_env_t *env,
                                            const std::vector<Vasa_BaseStorageEntity> &entities,
                                            axutil_array_list_t **list, Vasa_VASAFault &fault) {
    return build_list(
        env, "ws2cpp_create_adbBaseStorageEntityList", entities, list, adb_BaseStorageEntity_free,
        [&](const Vasa_BaseStorageEntity &entity, adb_BaseStorageEntity_t **object) {
            return ws2cpp_create_adbBaseStorageEntity(env, entity, object, fault);
        },
        fault);
}

// Builds the two sides as separate lists and then joins them in one object. Until that object is
// created the lists belong to this function.
bool ws2cpp_create_adbVasaAssociationObject(const axutil_env_t *env, const Vasa_VasaAssociationObject &association,
                                            adb_VasaAssociationObject_t **object, Vasa_VASAFault &fault) {
    // Both pointers must start as null: a side without entities builds no list and leaves its
    // pointer alone, and null is then what tells the object to leave that side out.
    axutil_array_list_t *associated = nullptr;
    axutil_array_list_t *entity = nullptr;
    if (!ws2cpp_create_adbBaseStorageEntityList(env, association.associatedId, &associated, fault)) return false;
    if (!ws2cpp_create_adbBaseStorageEntityList(env, association.entityId, &entity, fault)) {
        // The first list has no owner yet, so it is released together with its entities when the
        // second one fails.
        free_objects(env, associated, adb_BaseStorageEntity_free);
        return false;
    }
    // The object takes both lists.
    adb_VasaAssociationObject_t *created = adb_VasaAssociationObject_create_with_values(env, associated, entity);
    if (!created)
        return not_created("ws2cpp_create_adbVasaAssociationObject", "adb_VasaAssociationObject_create_with_values",
                           fault);
    *object = created;
    return true;
}

bool ws2cpp_create_adbVasaAssociationObjList(const axutil_env_t *env,
                                             const std::vector<Vasa_VasaAssociationObject> &associations,
                                             axutil_array_list_t **list, Vasa_VASAFault &fault) {
    // As with the name-value pairs, an empty input leaves *list untouched and is no failure.
    if (associations.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__,
                  "ws2cpp_create_adbVasaAssociationObjList: Size of VASA list of vasaAssociationObjs is 0");
        return true;
    }
    // The release function is the one for whole association objects, since an object that was
    // built already holds its two entity lists.
    return build_list(
        env, "ws2cpp_create_adbVasaAssociationObjList", associations, list, adb_VasaAssociationObject_free,
        [&](const Vasa_VasaAssociationObject &association, adb_VasaAssociationObject_t **object) {
            return ws2cpp_create_adbVasaAssociationObject(env, association, object, fault);
        },
        fault);
}

// Checks the record and finds the state text before anything is allocated, so those early returns
// have nothing to release. The times come next, and the object last.
bool ws2cpp_create_adbTaskInfo(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo, adb_TaskInfo_t **object,
                               Vasa_VASAFault &fault) {
    // Progress 0 is a valid value for a task that has just begun; -1 alone means unset. A record
    // with progress 0, a start time and an estimate of 0 is refused because of the estimate.
    if (taskInfo.estimatedTimeToComplete == 0 || taskInfo.progress == -1 || taskInfo.startTime == 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_create_adbTaskInfo: Nil value found in non-nillable property");
        ws2cpp_set_conversion_fault(fault, "Nil value found in non-nillable property");
        return false;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_adbTaskInfo: task state %d",
              static_cast<int>(taskInfo.taskState));
    std::string state;
    if (!ws2cpp_get_taskStateEnumStr(taskInfo.taskState, state, fault)) return false;
    axutil_date_time_t *estimate = nullptr;
    axutil_date_time_t *start = nullptr;
    // The estimate is written as a point in time, not as a duration: 3600 would go out as
    // 1970-01-01 01:00:00 UTC, not as "one hour".
    if (!ws2cpp_create_adbDateTime(env, taskInfo.estimatedTimeToComplete, &estimate, fault)) return false;
    if (!ws2cpp_create_adbDateTime(env, taskInfo.startTime, &start, fault)) {
        // The estimate has not been given to an object yet, so it must be freed here when the
        // start time fails.
        axutil_date_time_free(estimate, env);
        return false;
    }
    // The object takes both times; error and result stay out.
    adb_TaskInfo_t *created = adb_TaskInfo_create_with_values(
        env, taskInfo.arrayId.c_str(), taskInfo.cancelable, taskInfo.cancelled, nullptr, estimate,
        taskInfo.name.c_str(), taskInfo.progress, taskInfo.progressUpdateAvailable, nullptr, start,
        taskInfo.taskId.c_str(), state.c_str());
    if (!created) return not_created("ws2cpp_create_adbTaskInfo", "adb_TaskInfo_create_with_values", fault);
    // Only arrayId is turned into nil when empty; name and taskId keep the empty text they were
    // created with.
    if (taskInfo.arrayId.empty()) adb_TaskInfo_set_arrayId_nil(created, env);
    *object = created;
    return true;
}

// ---- release ----

void ws2cpp_free_anyType(Vasa_AnyType &anyType) {
    VP_TRACED(LOG_FINEST, "ws2cpp_free_anyType");
    // The record itself stays the caller's, since it is passed by reference; what is released is
    // the heap part it refers to.
    free_Vasa_AnyType(&anyType);
}

void ws2cpp_free_batchReturnStatus(Vasa_BatchReturnStatus &status) {
    VP_TRACED(LOG_FINEST, "ws2cpp_free_batchReturnStatus");
    free_Vasa_BatchReturnStatus(&status);
}

void ws2cpp_free_batchReturnStatusList(std::vector<Vasa_BatchReturnStatus> &statuses) {
    VP_TRACED(LOG_FINEST, "ws2cpp_free_batchReturnStatusList");
    // The heap parts go first: clear() destroys the records, and with them the pointers needed to
    // release what the data model does not free by itself. Once the list is empty, a second call
    // has nothing to do.
    for (Vasa_BatchReturnStatus &status : statuses) ws2cpp_free_batchReturnStatus(status);
    statuses.clear();
}

// ws2cpp_create_adbTaskInfo leaves error and result out of the reply and takes its record as
// const, so releasing them stays with whoever holds the record.
void ws2cpp_free_taskInfo(Vasa_TaskInfo &taskInfo) {
    VP_TRACED(LOG_FINEST, "ws2cpp_free_taskInfo");
    free_Vasa_TaskInfo(&taskInfo);
}
