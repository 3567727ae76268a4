#include "vasa_system_status/vasa_get_events.h"

#include <pthread.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "log.h"
#include "qor_storage_info.h"
#include "qortcl_event.h"
#include "vasa_common_objs.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_system_status/qor_event_util.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_array_error.h"

namespace {

constexpr int64_t kCodeRmmAdded = 0x10000003, kCodeRmmRemoved = 0x10000004, kCodeLicense = 0x10000008,
                  kCodeNodeNormal = 0x1000000b;

bool contains(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }
bool begins(const std::string &text, const char *part) { return text.rfind(part, 0) == 0; }

std::string position_of(const EventXml &e) { return e.seq + "." + e.node + "." + e.time; }
std::string key_of(const EventXml &e) { return e.node + "." + e.seq; }


enum class Kind { NONE, CODE, ARRAY_ALARM, NODE_NORMAL, HOST_RENAME };

// What an array event is to vCenter, and its provider code when it becomes an event.
Kind recognise(const EventXml &e, int64_t &code) {
    const std::string &c = e.classs, &type = e.type, &comp = e.primaryComp.compType, &text = e.eventString;
    VP_LOG(LOG_FINER, "############# EventXml.classs = %s", c.c_str());
    code = 0;
    if (c == "evt_class_notify") {
        if (comp == "comp_sw_vv" && contains(text, "Disconnect vv")) code = 0x10000002;
        else if (comp == "comp_sw_vv" && contains(text, "Connect vv")) code = 0x10000001;
    } else if (c == "evt_class_config_mod") {
        if (type == "evt_changed_obj_conf") {
            if (comp == "comp_sw_vv" || comp == "comp_sw_vlun") code = 0x10000005;
            else if (comp == "comp_sw_host") code = 0x10000006;
            else if (comp == "comp_sw_cp") code = 0x10000012;
            else if (comp == "comp_sw_license") code = kCodeLicense;
            else if (comp == "comp_sw_domain") code = 0x1000000f;
        }
    } else if (c == "evt_class_config_add" || c == "evt_class_config_del") {
        VP_LOG(LOG_INFO, "********* Removal/Addition to configuration, components = %s", comp.c_str());
        const bool added = type == "evt_new_obj", removed = type == "evt_removed_obj";
        if (comp == "comp_sw_rmm_volume") code = c == "evt_class_config_add" ? kCodeRmmAdded : kCodeRmmRemoved;
        else if (begins(comp, "comp_sw_domain")) code = added ? 0x1000000d : removed ? 0x1000000e : 0;
        else if (begins(comp, "comp_sw_cp")) code = added ? 0x10000010 : removed ? 0x10000011 : 0;
        else if (begins(comp, "comp_sw_vlun")) code = added ? 0x10000001 : removed ? 0x10000002 : 0;
    } else if (c == "evt_class_status_mod") {
        // The alert component's text is "comp_sw_alert"; "sw_alert" is taken as well.
        if (comp == "comp_sw_alert" || comp == "sw_alert") return Kind::ARRAY_ALARM;
        if (comp == "comp_hw_node" && contains(text, "Normal")) {
            code = kCodeNodeNormal;
            return Kind::NODE_NORMAL;
        }
        if (comp == "comp_sw_host" && type == "evt_comp_state_change" && contains(text, "Normal ") &&
            contains(text, "Host "))
            return Kind::HOST_RENAME;
        if (comp == "comp_sw_vv" && contains(type, "evt_vv_dedup_notification") &&
            (contains(text, "enabled for DEDUP") || contains(text, "disabled for DEDUP")))
            code = 0x10000012;
    }
    if (code == 0 && comp == "comp_sw_sysmgr" && contains(text, "MC_SETPARM SystemName")) code = 0x10000009;
    VP_LOG(LOG_INFO, "vasa_getEvents, mid = 0x%lx", static_cast<long>(code));
    return code ? Kind::CODE : Kind::NONE;
}

// What a StorageEvent element can carry; anything else the reply could not be built with.
bool convertible(const Vasa_StorageEvent &e) {
    switch (e.eventType) {
    case SYSTEM: case CONFIG: case POLICY: case CONFIG_PROTOCOL_ENDPOINT: case REBIND: break;
    default: return false;
    }
    return e.eventObjType >= STORAGE_ARRAY && e.eventObjType <= VVOL_INFO && e.eventConfigType >= NEW &&
           e.eventConfigType <= DELETE;
}

bool same_report(const Vasa_StorageEvent &a, const Vasa_StorageEvent &b) {
    return a.objectId == b.objectId && a.eventObjType == b.eventObjType && a.eventConfigType == b.eventConfigType &&
           a.eventType == b.eventType && a.messageId == b.messageId;
}

// Why one array event could not be translated now.
enum class Outcome { DONE, FAILED };

class EventPass {
public:
    EventPass(VasaSessionProfile &p, std::string arrayId)
        : p_(p), arrayId_(std::move(arrayId)), arrayUid_(VasaUid(arrayId_).get()) {}

    // Translates one read event into `out` and the alarm queue; FAILED with the resolution's
    // error leaves both as they were.
    Outcome translate(const EventXml &e, std::vector<Vasa_StorageEvent> &out, std::string &error) {
        int64_t code = 0;
        std::vector<QorVasaStorageAlarm> alarms;
        switch (recognise(e, code)) {
        case Kind::NONE: return Outcome::DONE;
        case Kind::HOST_RENAME: host_rename(e); return Outcome::DONE;
        case Kind::ARRAY_ALARM:
            queue_alarm(alarm(e, ALARM_OBJECT, STORAGE_ARRAY, GREEN, arrayUid_, "0x1000000b"));
            return Outcome::DONE;
        case Kind::NODE_NORMAL:
        case Kind::CODE: break;
        }
        std::vector<AlarmMsg> rows;
        if (!getAlarmMessage(code, rows)) return Outcome::DONE;
        if (code == kCodeRmmAdded || code == kCodeRmmRemoved || code == kCodeNodeNormal) {
            // Alarms of the object the event names. A node the session does not know is still
            // the array's; a volume of no LUN of the session is none of its business.
            for (const AlarmMsg &row : rows) {
                if (row.action != ALARM) continue;
                std::string objId;
                std::vector<VPGeneratedEvent> unused;
                if (!resolve(e, row.entityType, objId, unused, error)) return Outcome::FAILED;
                if (objId.empty() && code != kCodeNodeNormal) continue;
                Vasa_EntityTypeEnum type = objId.empty() ? STORAGE_ARRAY : Vasa_EntityTypeEnum(row.entityType);
                alarms.push_back(alarm(e, Vasa_AlarmTypeEnum(row.alarmType), type, Vasa_AlarmStatusEnum(row.alarmStatus),
                                       objId.empty() ? arrayUid_ : objId, "0x" + eventCodeHex(code)));
            }
        }
        std::vector<Vasa_StorageEvent> made;
        const AlarmMsg &row = rows.front();
        if (row.action != ALARM && !event(e, code, row, made, error)) return Outcome::FAILED;
        for (QorVasaStorageAlarm &a : alarms) queue_alarm(std::move(a));
        out.insert(out.end(), made.begin(), made.end());
        return Outcome::DONE;
    }

private:
    bool resolve(const EventXml &e, AlarmEntityType entity, std::string &objId, std::vector<VPGeneratedEvent> &vp,
                 std::string &error) {
        std::vector<int> sources;
        switch (entity) {
        case ENTITY_STORAGE_ARRAY:
            objId = arrayUid_;
            vp.clear();
            error.clear();
            return true;
        case ENTITY_STORAGE_PROCESSOR: sources = {COMP_HW_NODE, COMP_SW_PORT}; break;
        case ENTITY_STORAGE_PORT: sources = {COMP_SW_PORT}; break;
        case ENTITY_STORAGE_LUN:
            sources = {COMP_SW_VV, COMP_SW_VLUN, COMP_SW_CP, COMP_SW_RMM_VOLUME, COMP_SW_HOST, COMP_VASA_CPG_UPDATE,
                       COMP_VASA_HOST_UPDATE};
            break;
        case ENTITY_STORAGE_CONTAINER: sources = {COMP_SW_DOMAIN}; break;
        case ENTITY_CAPABILITY_PROFILE: sources = {COMP_SW_CP, COMP_SW_VV}; break;
        default: break;
        }
        return resolveEventObject(p_, e, entity, sources, objId, vp, error);
    }

    bool event(const EventXml &e, int64_t code, const AlarmMsg &row, std::vector<Vasa_StorageEvent> &made,
               std::string &error) {
        Vasa_StorageEvent ev;
        for (AlarmActionType bit : {SYSTEM_EVENT, CONFIG_EVENT, POLICY_EVENT})
            if (row.action & bit) {
                ev.eventType = Vasa_EventTypeEnum(bit);
                break;
            }
        ev.eventObjType = Vasa_EntityTypeEnum(row.entityType);
        ev.eventConfigType = Vasa_EventConfigTypeEnum(row.alarmType);
        ev.eventTimeStampSec = static_cast<time_t>(std::strtoll(e.time.c_str(), nullptr, 10));
        ev.messageId = "BrisenEvent" + eventCodeHex(code);
        if (ev.eventType == CONFIG &&
            (contains(e.eventString, "Resolved by System") || contains(e.eventString, "Fixed")))
            ev.eventConfigType = ev.eventConfigType == DELETE ? NEW : UPDATE;
        std::vector<VPGeneratedEvent> vp;
        if (!resolve(e, row.entityType, ev.objectId, vp, error)) return false;
        const bool withParameter = code != kCodeLicense;
        const bool kept = !ev.objectId.empty() && (p_.subscribedEvent & ev.eventType) && keep(ev, e, withParameter);
        if (kept) made.push_back(ev);
        for (const VPGeneratedEvent &g : vp) {
            if (!(p_.subscribedEvent & g.eventType)) continue;
            Vasa_StorageEvent copy = ev;
            copy.objectId = g.objId;
            copy.eventObjType = g.entityType;
            copy.eventConfigType = g.configType;
            copy.eventType = g.eventType;
            copy.messageId = g.messageId.empty() ? "BrisenEvent" + eventCodeHex(code) : g.messageId;
            // A record of the event's own object and kinds (a dedup change's profile) would only repeat it.
            if (kept && same_report(copy, ev)) continue;
            copy.parameterList.clear();
            if (keep(copy, e, true)) made.push_back(copy);
        }
        return true;
    }

    // Sets the event's parameter; false (with a line) for a record the reply cannot carry.
    bool keep(Vasa_StorageEvent &ev, const EventXml &e, bool withParameter) {
        if (!convertible(ev)) {
            VP_LOG(LOG_SEVERE, "vasa_getEvents, event %s skipped: kinds %d/%d/%d cannot be sent", key_of(e).c_str(),
                   ev.eventType, ev.eventObjType, ev.eventConfigType);
            return false;
        }
        if (!withParameter) return true;
        Vasa_VASAFault fault;
        return eventObjectMessage(ev.eventObjType, ev.objectId, e.eventString, ev.parameterList["BrisenEventMsg"],
                                  fault);
    }

    QorVasaStorageAlarm alarm(const EventXml &e, Vasa_AlarmTypeEnum type, Vasa_EntityTypeEnum objType,
                              Vasa_AlarmStatusEnum status, const std::string &objId, const std::string &msgId) {
        QorVasaStorageAlarm a;
        a.nodeid = e.node;
        a.seq = e.seq;
        a.fromEvent = true;
        a.vasaAlarm.alarmType = type;
        a.vasaAlarm.objType = objType;
        a.vasaAlarm.status = status;
        a.vasaAlarm.alarmTimeStampSec = static_cast<time_t>(std::strtoll(e.time.c_str(), nullptr, 10));
        a.vasaAlarm.messageId = msgId;
        a.vasaAlarm.parameterList["data"] = e.eventString;
        a.vasaAlarm.objectId = objId;
        return a;
    }

    void queue_alarm(QorVasaStorageAlarm a) {
        a.vasaAlarm.alarmId =
            (p_.alarmQueue.empty() ? p_.lastAlarm.vasaAlarm.alarmId : p_.alarmQueue.back().vasaAlarm.alarmId) + 1;
        if (p_.alarmQueue.size() >= VasaSessionProfile::kAlarmQueueMax) {
            auto oldest = std::find_if(p_.alarmQueue.begin(), p_.alarmQueue.end(),
                                       [](const QorVasaStorageAlarm &q) { return q.fromEvent; });
            if (oldest == p_.alarmQueue.end()) {
                VP_LOG(LOG_WARNING, "vasa_getEvents, alarm queue full of alert alarms, alarm dropped");
                p_.alarmsLost = true;
                return;
            }
            VP_LOG(LOG_WARNING, "vasa_getEvents, alarm queue full, alarm %" PRId64 " dropped",
                   oldest->vasaAlarm.alarmId);
            p_.alarmQueue.erase(oldest);
            p_.alarmsLost = true;
        }
        p_.alarmQueue.push_back(std::move(a));
    }

    void host_rename(const EventXml &e) {
        // A session of no ESX host (vCenter's) follows each host it holds: its VLUNs are read by
        // host name, so under an old one it would lose them all.
        const std::string &name = e.primaryComp.compName;
        const bool held = p_.esxHostName.empty()
                              ? std::any_of(p_.cachedHostPorts.begin(), p_.cachedHostPorts.end(),
                                            [&name](const QorHostType &h) { return h.name == name; })
                              : name == p_.esxHostName;
        if (!held) return;
        QorEventLog_CompsType comp;
        if (!getComponentInfoByType(e, COMP_SW_HOST, comp)) return;
        std::string error;
        if (processHostEventForArray(p_, e, comp, error))
            VP_LOG(LOG_INFO, "vasa_getEvents: Hostname component change...\n");
        else if (!error.empty())
            VP_LOG(LOG_INFO, "vasa_getEvents: processHostEventForArray Failed ");
    }

    VasaSessionProfile &p_;
    std::string arrayId_, arrayUid_;
};

Vasa_VASAFault fault_of(Vasa_VASAFaultEnum kind, const char *msg) { return Vasa_VASAFault(kind, "E0003", msg); }

// Numbers `events` after the session's last id (the queue is empty): the first 100 handed out
// unless `handOut` is false, the rest queued.
void number_and_hand_out(VasaSessionProfile &p, std::vector<Vasa_StorageEvent> &events, bool handOut,
                         std::vector<Vasa_StorageEvent> &vasaEvents) {
    int64_t next = p.lastVasaEventId;
    std::vector<Vasa_StorageEvent> batch;
    for (Vasa_StorageEvent &ev : events) {
        ev.eventId = ++next;
        if (handOut && batch.size() < VASA_EVENTS_PER_CALL) batch.push_back(std::move(ev));
        else p.eventQueue.push_back(std::move(ev));
    }
    if (batch.empty()) return;
    p.lastVasaEventId = batch.back().eventId;
    p.lastEventBatch = batch;
    vasaEvents.insert(vasaEvents.end(), batch.begin(), batch.end());
}

// Hands out from the front of the queue.
void hand_out_queued(VasaSessionProfile &p, std::vector<Vasa_StorageEvent> &vasaEvents) {
    std::vector<Vasa_StorageEvent> batch;
    while (!p.eventQueue.empty() && batch.size() < VASA_EVENTS_PER_CALL) {
        batch.push_back(std::move(p.eventQueue.front()));
        p.eventQueue.pop_front();
    }
    p.lastVasaEventId = batch.back().eventId;
    p.lastEventBatch = batch;
    vasaEvents.insert(vasaEvents.end(), batch.begin(), batch.end());
}

// The first event of the array's log, read as its event text would be: false without one, or
// with the array's message in `error` when the log cannot be read.
bool first_logged_event(const Credential &credential, EventXml &first, std::string &error) {
    std::vector<QorEventLogTopType> pages;
    error.clear();
    if (qortcl_getevent(credential, "", pages, error) != QORTCL_SUCCESS) {
        if (error.empty()) error = "the array's event log cannot be read";
        return false;
    }
    error.clear();
    // The earliest of the first page, whichever order the array lists it in.
    const QorEventLogType *earliest = nullptr;
    auto when = [](const QorEventLogType &r) {
        return std::make_pair(std::strtoll(r.timesecs.c_str(), nullptr, 10), std::strtoll(r.seq.c_str(), nullptr, 10));
    };
    for (const QorEventLogTopType &page : pages)
        for (const QorEventLogType &r : page.evlist)
            if (!earliest || when(r) < when(*earliest)) earliest = &r;
    return earliest && eventLogToEventXml(*earliest, first);
}

// The LUNs, profiles and containers as the array has them, for the CPG and VLUN events from a new
// place; a failed read leaves those the session had, which is all it can go on.
void reread_event_objects(VasaSessionProfile &p) {
    std::string error;
    if (!p.buildCachedVluns(error) || !p.buildCapabilityProfiles(error) || !p.buildStorageContainers(error))
        VP_LOG(LOG_WARNING, "vasa_getEvents, LUNs and CPGs not read at the new place, error: %s", error.c_str());
    p.seedEventObjects();
}

}  // namespace

bool vasa_getEvents(const Vasa_HttpCookies &httpCookies, int64_t lastEventId,
                    std::vector<Vasa_StorageEvent> &vasaEvents, Vasa_VASAFault &fault) {
    VP_LOG(LOG_INFO, "vasa_getEvents, lastEventId = %ld", static_cast<long>(lastEventId));
    const int64_t start = vp_now_us();
    const int64_t budget = static_cast<int64_t>(vp_interval_ms(VP_IV_GETEVENTS_BUDGET)) * 1000;
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        VP_LOG(LOG_WARNING, "unable to obtain session");
        return false;
    }
    VasaSessionProfile &p = *session.profile();
    const unsigned thread = static_cast<unsigned>(pthread_self());
    const std::string uuid = session.session()->getUuid();
    char when[64] = "";
    const time_t startSecs = static_cast<time_t>(start / 1000000);
    struct tm startTm;
    if (localtime_r(&startSecs, &startTm) == nullptr || std::strftime(when, sizeof when, "%c", &startTm) == 0)
        when[0] = '\0';
    VP_LOG(LOG_INFO, "START-vasa_getEvents:%s, %s, %u", when, uuid.c_str(), thread);

    if (lastEventId < -1) {
        VP_LOG(LOG_WARNING, "vasa_getEvents failed, lastEventId < -1");
        fault = fault_of(INVALID_ARGUMENT, "Invalid argument");
        return false;
    }
    if (!p.eventQueue.empty() && lastEventId > p.eventQueue.back().eventId) {
        VP_LOG(LOG_WARNING, "lastEventId > eventQueue.back()).eventId");
        fault = fault_of(INVALID_ARGUMENT, "Invalid argument");
        return false;
    }
    if (lastEventId != -1 && lastEventId != p.lastVasaEventId) {
        // A client that lost the last reply asks with the id before it: the same events again.
        if (!p.lastEventBatch.empty() && lastEventId == p.lastEventBatch.front().eventId - 1) {
            vasaEvents.insert(vasaEvents.end(), p.lastEventBatch.begin(), p.lastEventBatch.end());
            return true;
        }
        VP_LOG(LOG_WARNING, "vasa_getEvents failed, lost event; lastVasaEventId = %ld",
               static_cast<long>(p.lastVasaEventId));
        fault = fault_of(LOST_EVENT, "Lost event");
        return false;
    }
    if (!p.eventQueue.empty()) {
        hand_out_queued(p, vasaEvents);
        return true;
    }
    if (!(p.subscribedEvent & (SYSTEM | CONFIG | POLICY))) return true;

    std::string error;
    // A log seen empty: its first event, now that it may have one, starts the pass, and the wait
    // goes on from it.
    EventXml firstEvent;
    std::string waitFrom = p.lastBrisenEventId;
    const bool fromFirst = waitFrom.empty() && p.eventLogEmpty && first_logged_event(session.credential(), firstEvent, error);
    if (!error.empty()) {
        fault = generateFaultForOSError(VASA_GETEVENTS_GETLOG, error);
        VP_LOG(LOG_SEVERE, "vasa_getEvents, geteventlog failed, error: %s", error.c_str());
        return false;
    }
    if (fromFirst) waitFrom = position_of(firstEvent);
    std::vector<QorLogWaitType> logs;
    const bool fromNoPlace = p.lastBrisenEventId.empty();
    if (qortcl_getlog_wait(session.credential(), "1", "gui", "xml", waitFrom, logs, error) != QORTCL_SUCCESS) {
        fault = generateFaultForOSError(VASA_GETEVENTS_GETLOG, error);
        if (fault.getFaultId() == LOST_EVENT) {
            VP_LOG(LOG_INFO, "Reset lastBrisenEventId");
            p.lastBrisenEventId.clear();
            p.eventLogEmpty = false;
            // The events up to the new place are lost: the session's LUNs and CPGs are read anew there.
            p.eventObjectsSeeded = false;
        }
        VP_LOG(LOG_SEVERE, "vasa_getEvents, qortcl_getlog_wait failed, error: %s", error.c_str());
        return false;
    }
    // Taken up from no place after a lost one: what the events since then are judged against is
    // read now, before them, and the client reading everything anew sees the same.
    if (fromNoPlace && !p.eventObjectsSeeded) reread_event_objects(p);
    static const QorLogWaitType kNoRow;
    const QorLogWaitType &row = logs.empty() ? kNoRow : logs.front();
    const QorLogWait_LastIdType &last = row.lastid;
    const bool lastUsable = !last.seq.empty() && !last.nodeid.empty() && !last.time.empty();
    // A wait from no place that names no last event: the log is empty.
    if (waitFrom.empty()) p.eventLogEmpty = !lastUsable;
    if (row.evlist.empty() && !fromFirst) {
        // A first wait learns where the log stands.
        if (lastUsable) p.lastBrisenEventId = last.seq + "." + last.nodeid + "." + last.time;
        VP_LOG(LOG_FINER, "vasa_getEvents, no event");
        return true;
    }
    p.eventLogEmpty = false;

    // The events to translate, in the log's order; an unreadable text is passed over as it comes.
    struct Read {
        bool ok;
        EventXml e;
        const std::string *text;
    };
    std::vector<Read> read;
    read.reserve(row.evlist.size() + 1);
    if (fromFirst) read.push_back({true, std::move(firstEvent), nullptr});
    for (const std::string &text : row.evlist) {
        Read r{false, EventXml(), &text};
        r.ok = parseEventXml(text, r.e);
        read.push_back(std::move(r));
    }

    EventPass pass(p, QorStorageInfo::getBrisenId());
    std::vector<Vasa_StorageEvent> events;
    // The position moves only past events translated or passed over for a reason of their own.
    std::string position = p.lastBrisenEventId;
    bool complete = true, failed = false;
    size_t done = 0;
    for (const Read &r : read) {
        const EventXml &e = r.e;
        if (!r.ok) {
            VP_LOG(LOG_WARNING, "vasa_getEvents, unreadable event skipped: %.200s", r.text->c_str());
            ++done;
            continue;
        }
        if (done > 0 && vp_now_us() - start > budget) {
            VP_LOG(LOG_FINER, "Exceed expecting time. Update last brisen event id = %s", position.c_str());
            complete = false;
            break;
        }
        // The room is judged before the event is translated: a translation changes the session's
        // record of the array (a CPG or VLUN gone) and queues alarms, so the event must never be
        // translated a second time from the same place. What one event yields is kept whole.
        if (events.size() >= VASA_EVENTS_PER_CALL + VasaSessionProfile::kEventQueueMax) {
            complete = false;
            break;
        }
        std::vector<Vasa_StorageEvent> made;
        const std::string key = key_of(e);
        if (pass.translate(e, made, error) == Outcome::FAILED) {
            const int calls = p.failedEvent.fail(key);
            if (calls < VASA_TRANSLATE_FAIL_LIMIT) {
                complete = false;
                failed = true;
                break;
            }
            VP_LOG(LOG_SEVERE, "vasa_getEvents, event %s skipped after %d failed calls: %s", key.c_str(), calls,
                   error.c_str());
            made.clear();
        }
        p.failedEvent.end(key);
        events.insert(events.end(), made.begin(), made.end());
        position = position_of(e);
        ++done;
    }
    if (complete) {
        if (lastUsable)
            position = last.seq + "." + last.nodeid + "." + last.time;
        else
            VP_LOG(LOG_WARNING, "sessionProfile->lastBrisenEventId is not assigned correctly");
    }
    p.lastBrisenEventId = position;

    number_and_hand_out(p, events, !failed, vasaEvents);
    if (failed) {
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    if (vasaEvents.empty()) VP_LOG(LOG_INFO, "getEvents, no event matches");
    VP_LOG(LOG_INFO, "EXIT vasa_getEvents:%f, %s, %u", (vp_now_us() - start) / 1e6, uuid.c_str(), thread);
    return true;
}
