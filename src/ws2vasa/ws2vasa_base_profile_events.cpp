// getEvents and getAlarms: the operations' events and alarms as StorageEvent and StorageAlarm
// objects.
#include "ws2vasa_base_profile.h"

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "log.h"
#include "vasa_system_status/vasa_get_alarms.h"
#include "vasa_system_status/vasa_get_events.h"
#include "ws2vasa_common.h"
#include "ws2vasa_list.h"
#include "ws2vasa_vvol_frame.h"

namespace {

// Fixes the element destructor, so that reply_object can be given a release function taking just
// the environment and the list.
void free_events(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_StorageEvent_free);
}

// The destructor has to match the element type by hand, because an axutil list holds untyped
// pointers.
void free_alarms(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_StorageAlarm_free);
}

}  // namespace

// Converts one event in stages: enum texts, time, parameters, then the object that takes them
// over. Each early return releases what the earlier stages built, and *object is written last, so
// on false the caller has nothing to free.
bool ws2cpp_create_adbStorageEvent(const axutil_env_t *env, const Vasa_StorageEvent &event,
                                   adb_StorageEvent_t **object, Vasa_VASAFault &fault) {
    std::string configType, objType, eventType;
    // These lookups come first because they leave no axutil object behind, so a plain return is
    // enough. The first failure ends the chain.
    if (!ws2cpp_get_eventConfigTypeEnumStr(event.eventConfigType, configType, fault) ||
        !ws2cpp_get_entityTypeEnumStr(event.eventObjType, objType, fault) ||
        !ws2cpp_get_eventTypeEnumStr(event.eventType, eventType, fault))
        return false;
    axutil_date_time_t *stamp = nullptr;
    // Zero seconds is taken as no time: the conversion is skipped and stamp stays null. Any other
    // value must convert or the event fails.
    if (event.eventTimeStampSec != 0 && !ws2cpp_create_adbDateTime(env, event.eventTimeStampSec, &stamp, fault))
        return false;
    axutil_array_list_t *parameters = nullptr;
    if (!ws2cpp_create_adbNameValuePairList(env, event.parameterList, &parameters, fault)) {
        if (stamp) axutil_date_time_free(stamp, env);
        return false;
    }
    // The arguments are positional and mostly C strings, so swapping objType and eventType, for
    // instance, would still compile and send the wrong texts.
    adb_StorageEvent_t *created = adb_StorageEvent_create_with_values(
        env, event.arrayId.c_str(), configType.c_str(), event.eventId, objType.c_str(), stamp, eventType.c_str(),
        event.messageId.c_str(), event.objectId.c_str(), parameters);
    // Without the object, stamp and parameters still belong to this function. Once it exists they
    // are part of it and must not be freed here.
    if (!created) {
        if (stamp) axutil_date_time_free(stamp, env);
        ws2vasa_list::free_objects(env, parameters, adb_NameValuePair_free);
        return ws2vasa_list::not_created("ws2cpp_create_adbStorageEvent", "adb_StorageEvent_create_with_values",
                                         fault);
    }
    // An empty string went into the create call as "", so the field is marked nil afterwards to
    // send no value instead of an empty text.
    if (event.arrayId.empty()) adb_StorageEvent_set_arrayId_nil(created, env);
    // An eventId of -1 is taken as no id and cleared after the create call has stored it; an id of
    // 0 is kept.
    if (event.eventId == -1) adb_StorageEvent_reset_eventId(created, env);
    if (event.messageId.empty()) adb_StorageEvent_set_messageId_nil(created, env);
    if (event.objectId.empty()) adb_StorageEvent_set_objectId_nil(created, env);
    *object = created;
    return true;
}

bool ws2cpp_create_adbStorageEventList(const axutil_env_t *env, const std::vector<Vasa_StorageEvent> &events,
                                       axutil_array_list_t **list, Vasa_VASAFault &fault) {
    return ws2vasa_list::build_list(
        env, "ws2cpp_create_adbStorageEventList", events, list, adb_StorageEvent_free,
        [&](const Vasa_StorageEvent &event, adb_StorageEvent_t **object) {
            return ws2cpp_create_adbStorageEvent(env, event, object, fault);
        },
        fault);
}

// Reads the last event id, then the cookies, runs vasa_getEvents and converts its vector. Each
// step reports through frame.fault, so a failure needs no extra state.
adb_getEventsResponse_t *ws2vasa_getEvents(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                           adb_getEvents_t *request, axis2_skel_vasaService_getEvents_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_getEvents_fault> frame(env, msg_ctx, "ws2vasa_getEvents",
                                                               ws2cpp_create_adbFault_getEvents, slot);
    const int64_t lastEventId = adb_getEvents_get_lastEventId(request, env);
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_StorageEvent> events;
    // The comma operator runs frame.fail for its effect and then yields nullptr as the return
    // value; later steps use the same form.
    if (!vasa_getEvents(frame.cookies, lastEventId, events, frame.fault)) return frame.fail("vasa_getEvents"), nullptr;
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbStorageEventList(env, events, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbStorageEventList"), nullptr;
    return frame.reply_object(adb_getEventsResponse_create_with_values, list, free_events);
}

// Follows the same stages and ownership rules as ws2cpp_create_adbStorageEvent, with a status text
// as a third enum lookup.
bool ws2cpp_create_adbStorageAlarm(const axutil_env_t *env, const Vasa_StorageAlarm &alarm,
                                   adb_StorageAlarm_t **object, Vasa_VASAFault &fault) {
    std::string alarmType, status, objType;
    if (!ws2cpp_get_alarmTypeEnumStr(alarm.alarmType, alarmType, fault) ||
        !ws2cpp_get_alarmStatusEnumStr(alarm.status, status, fault) ||
        !ws2cpp_get_entityTypeEnumStr(alarm.objType, objType, fault))
        return false;
    axutil_date_time_t *stamp = nullptr;
    if (alarm.alarmTimeStampSec != 0 && !ws2cpp_create_adbDateTime(env, alarm.alarmTimeStampSec, &stamp, fault))
        return false;
    axutil_array_list_t *parameters = nullptr;
    if (!ws2cpp_create_adbNameValuePairList(env, alarm.parameterList, &parameters, fault)) {
        if (stamp) axutil_date_time_free(stamp, env);
        return false;
    }
    // The order differs from that of the lookups above: status goes last, after the parameters,
    // although it is a C string like alarmType and objType.
    adb_StorageAlarm_t *created = adb_StorageAlarm_create_with_values(
        env, alarm.alarmId, stamp, alarmType.c_str(), alarm.containerId.c_str(), alarm.messageId.c_str(),
        alarm.objectId.c_str(), objType.c_str(), parameters, status.c_str());
    if (!created) {
        if (stamp) axutil_date_time_free(stamp, env);
        ws2vasa_list::free_objects(env, parameters, adb_NameValuePair_free);
        return ws2vasa_list::not_created("ws2cpp_create_adbStorageAlarm", "adb_StorageAlarm_create_with_values",
                                         fault);
    }
    if (alarm.containerId.empty()) adb_StorageAlarm_set_containerId_nil(created, env);
    // As with events, -1 means no id. The reset must follow the create call, which has stored the
    // -1.
    if (alarm.alarmId == -1) adb_StorageAlarm_reset_alarmId(created, env);
    if (alarm.messageId.empty()) adb_StorageAlarm_set_messageId_nil(created, env);
    if (alarm.objectId.empty()) adb_StorageAlarm_set_objectId_nil(created, env);
    *object = created;
    return true;
}

bool ws2cpp_create_adbStorageAlarmList(const axutil_env_t *env, const std::vector<Vasa_StorageAlarm> &alarms,
                                       axutil_array_list_t **list, Vasa_VASAFault &fault) {
    return ws2vasa_list::build_list(
        env, "ws2cpp_create_adbStorageAlarmList", alarms, list, adb_StorageAlarm_free,
        [&](const Vasa_StorageAlarm &alarm, adb_StorageAlarm_t **object) {
            return ws2cpp_create_adbStorageAlarm(env, alarm, object, fault);
        },
        fault);
}

// Its failures are logged at level 1, as getEvents' are: they are what an administrator needs.
adb_getAlarmsResponse_t *ws2vasa_getAlarms(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                           adb_getAlarms_t *request, axis2_skel_vasaService_getAlarms_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_getAlarms_fault> frame(env, msg_ctx, "ws2vasa_getAlarms",
                                                               ws2cpp_create_adbFault_getAlarms, slot);
    // The id is passed to vasa_getAlarms as received; which alarms follow from it is decided
    // there.
    const int64_t lastAlarmId = adb_getAlarms_get_lastAlarmId(request, env);
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_StorageAlarm> alarms;
    if (!vasa_getAlarms(frame.cookies, lastAlarmId, alarms, frame.fault)) return frame.fail("vasa_getAlarms"), nullptr;
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbStorageAlarmList(env, alarms, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbStorageAlarmList"), nullptr;
    return frame.reply_object(adb_getAlarmsResponse_create_with_values, list, free_alarms);
}
