#include "vasa_system_status/vasa_get_alarms.h"

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "log.h"
#include "qor_storage_info.h"
#include "qortcl_alert.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_system_status/qor_event_util.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_array_error.h"

namespace {

constexpr int64_t kCodeNoProcessor = 0x1000000c;

bool contains(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

// The leading decimal digits of `text`; none give 0.
int64_t leading_number(const std::string &text) {
    int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10) break;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool fixed_state(const std::string &state) {
    return contains(state, "Resolved by System") || contains(state, "Fixed");
}

// What the reported set knows an alarm by: its alert, whether the alert is open or fixed, and the
// object. An alert the array counts again while it stays open keeps its key: it is reported once
// while open and once fixed. An empty object stands for an alert passed over after failing.
std::string reported_key(const std::string &alertId, bool fixed, const std::string &objId) {
    return alertId + (fixed ? "\nfixed\n" : "\nopen\n") + objId;
}

// The alert and state part of a key, which prune compares.
std::string state_of_key(const std::string &key) {
    size_t first = key.find('\n');
    return key.substr(0, key.find('\n', first + 1));
}

// What a StorageAlarm element can carry; anything else the reply could not be built with.
bool sendable(const Vasa_StorageAlarm &a) {
    return a.alarmType >= ALARM_SPACE_CAPACITY && a.alarmType <= ALARM_MANAGEABILITY &&
           (a.status == RED || a.status == GREEN || a.status == YELLOW) && a.objType >= STORAGE_ARRAY &&
           a.objType <= VVOL_INFO;
}

// One alarm made by the pass, with the key it is reported under.
struct Made {
    QorVasaStorageAlarm alarm;
    std::string key;
};

class AlertPass {
public:
    explicit AlertPass(VasaSessionProfile &p) : p_(p), arrayUid_(VasaUid(QorStorageInfo::getBrisenId()).get()) {}

    // The alarms of one alert appended to `out`; false with the resolution's error, `out` as it
    // was. An alert passed over before is passed over again while its record stays the same.
    bool translate(const QorAlertType &alert, std::vector<Made> &out, std::string &error) {
        EventXml e;
        if (!QorAlert2EventXml(alert, e)) {
            VP_LOG(LOG_FINER, "vasa_getAlarms, alert %s without raising events skipped", alert.id.c_str());
            return true;
        }
        const std::string skipKey = reported_key(alert.id, fixed_state(alert.type), "");
        if (p_.reportedAlarms.count(skipKey)) return true;
        int64_t code = leading_number(e.messageCode);
        VP_LOG(LOG_FINEST, "vasa_getAlarms, msgcode = 0x%lx", static_cast<unsigned long>(code));
        std::vector<AlarmMsg> rows;
        getAlarmMessage(code, rows);
        auto row = std::find_if(rows.begin(), rows.end(), [](const AlarmMsg &m) { return m.action == ALARM; });
        if (row == rows.end()) return true;
        AlarmMsg use = *row;

        std::string objId;
        std::vector<VPGeneratedEvent> vp;
        if (!resolve(e, use.entityType, objId, vp, error)) return false;
        QorEventLog_CompsType node;
        if (use.entityType == ENTITY_STORAGE_PROCESSOR && objId.empty() && getComponentInfoByType(e, COMP_HW_NODE, node)) {
            // A node the array does not list: the provider's own array alarm.
            std::vector<AlarmMsg> fallback;
            getAlarmMessage(kCodeNoProcessor, fallback);
            use = fallback.front();
            code = kCodeNoProcessor;
            objId = arrayUid_;
        }
        VP_LOG(LOG_INFO, "vasa_getAlarm, objectId = %s", objId.c_str());
        if (!objId.empty()) add(alert.id, e, use, code, Vasa_EntityTypeEnum(use.entityType), objId, out);
        for (const VPGeneratedEvent &g : vp) add(alert.id, e, use, code, g.entityType, g.objId, out);
        return true;
    }

    // Marks the alert's present record as passed over.
    void pass_over(const QorAlertType &alert) {
        EventXml e;
        if (QorAlert2EventXml(alert, e)) p_.reportedAlarms.insert(reported_key(alert.id, fixed_state(alert.type), ""));
    }

private:
    bool resolve(const EventXml &e, AlarmEntityType entity, std::string &objId, std::vector<VPGeneratedEvent> &vp,
                 std::string &error) {
        std::vector<int> sources;
        switch (entity) {
        case ENTITY_STORAGE_ARRAY:
            objId = arrayUid_;
            return true;
        case ENTITY_STORAGE_PROCESSOR:
            VP_LOG(LOG_INFO, "vasa_getAlarms, ENTITY_STORAGE_PROCESSOR");
            sources = {COMP_HW_NODE};
            break;
        case ENTITY_STORAGE_PORT:
            VP_LOG(LOG_INFO, "vasa_getAlarms, ENTITY_STORAGE_PORT");
            sources = {COMP_SW_PORT};
            break;
        case ENTITY_STORAGE_LUN:
            VP_LOG(LOG_INFO, "vasa_getAlarm, ENTITY_STORAGE_LUN");
            sources = {COMP_SW_VV, COMP_SW_VLUN, COMP_SW_CP, COMP_SW_RMM_VOLUME};
            break;
        default: return true;
        }
        int used = 0;
        const bool ok = resolveEventObject(p_, e, entity, sources, objId, vp, error, &used);
        if (used == COMP_HW_NODE) VP_LOG(LOG_INFO, "vasa_getAlarms, COMP_HW_NODE");
        else if (used == COMP_SW_VV) VP_LOG(LOG_INFO, "vasa_getAlarms, ENTITY_STORAGE_LUN, COMP_SW_VV");
        else if (used == COMP_SW_VLUN) VP_LOG(LOG_INFO, "vasa_getAlarm, ENTITY_STORAGE_LUN, COMP_SW_VLUN");
        return ok;
    }

    void add(const std::string &alertId, const EventXml &e, const AlarmMsg &row, int64_t code,
             Vasa_EntityTypeEnum type, const std::string &objId, std::vector<Made> &out) {
        Made m;
        QorVasaStorageAlarm &a = m.alarm;
        a.nodeid = e.node;
        a.seq = e.seq;
        a.alertId = alertId;
        Vasa_StorageAlarm &v = a.vasaAlarm;
        v.alarmType = Vasa_AlarmTypeEnum(row.alarmType);
        v.alarmTimeStampSec = static_cast<time_t>(std::strtoll(e.time.c_str(), nullptr, 10));
        v.objectId = objId;
        v.objType = type;
        const bool fixed = fixed_state(e.alertState);
        v.status = fixed ? GREEN : Vasa_AlarmStatusEnum(row.alarmStatus);
        v.messageId = "BrisenAlert" + eventCodeHex(code);
        Vasa_VASAFault fault;
        if (!sendable(v) ||
            !eventObjectMessage(type, objId, e.eventString + "\n", v.parameterList["BrisenAlertMsg"], fault)) {
            VP_LOG(LOG_SEVERE, "vasa_getAlarms, alarm of alert %s on %s skipped: kinds %d/%d/%d cannot be sent",
                   alertId.c_str(), objId.c_str(), v.alarmType, v.status, v.objType);
            return;
        }
        m.key = reported_key(alertId, fixed, objId);
        out.push_back(std::move(m));
    }

    VasaSessionProfile &p_;
    std::string arrayUid_;
};

Vasa_VASAFault fault_of(Vasa_VASAFaultEnum kind, const char *msg) { return Vasa_VASAFault(kind, "E0003", msg); }

void hand_out(VasaSessionProfile &p, std::vector<Vasa_StorageAlarm> &batch, std::vector<Vasa_StorageAlarm> &out,
              bool more = false) {
    if (batch.empty()) return;
    out.insert(out.end(), batch.begin(), batch.end());
    if (more) p.lastAlarmBatch.insert(p.lastAlarmBatch.end(), batch.begin(), batch.end());
    else p.lastAlarmBatch = std::move(batch);
}

// Hands out from the front of the queue, each alarm becoming the last handed out; true when all
// of them were the event pass's.
bool hand_out_queued(VasaSessionProfile &p, std::vector<Vasa_StorageAlarm> &out) {
    std::vector<Vasa_StorageAlarm> batch;
    bool fromEvents = true;
    while (!p.alarmQueue.empty() && batch.size() < VASA_ALARMS_PER_CALL) {
        p.lastAlarm = std::move(p.alarmQueue.front());
        p.alarmQueue.pop_front();
        fromEvents = fromEvents && p.lastAlarm.fromEvent;
        batch.push_back(p.lastAlarm.vasaAlarm);
    }
    hand_out(p, batch, out);
    return fromEvents;
}

// Numbers the alarms not reported yet, in their order, after the session's last id (the queue is
// empty): 100 handed out (less the `already` this call handed out from the queue), the rest
// queued up to the queue's bound; those beyond it stay out of the reported set for a later pass.
void number_new(VasaSessionProfile &p, std::vector<Made> &made, std::vector<Vasa_StorageAlarm> &out,
                size_t already) {
    const size_t outRoom = VASA_ALARMS_PER_CALL - already;
    const size_t room = outRoom + VasaSessionProfile::kAlarmQueueMax - p.alarmQueue.size();
    int64_t next = p.lastAlarm.vasaAlarm.alarmId;
    std::vector<Vasa_StorageAlarm> batch;
    size_t numbered = 0;
    for (Made &m : made) {
        if (numbered == room) {
            VP_LOG(LOG_INFO, "vasa_getAlarms, queue full: further alarms wait for a later pass");
            break;
        }
        if (!p.reportedAlarms.insert(m.key).second) continue;
        ++numbered;
        m.alarm.vasaAlarm.alarmId = ++next;
        if (batch.size() < outRoom) {
            p.lastAlarm = m.alarm;
            batch.push_back(std::move(m.alarm.vasaAlarm));
        } else {
            p.alarmQueue.push_back(std::move(m.alarm));
        }
    }
    hand_out(p, batch, out, already > 0);
}

// Forgets what belongs to alerts no longer in the list, and to the state an alert has left.
void prune(VasaSessionProfile &p, const std::vector<QorAlertType> &alerts) {
    std::set<std::string> listed;
    for (const QorAlertType &a : alerts) listed.insert(state_of_key(reported_key(a.id, fixed_state(a.type), "")));
    for (auto it = p.reportedAlarms.begin(); it != p.reportedAlarms.end();)
        it = listed.count(state_of_key(*it)) ? std::next(it) : p.reportedAlarms.erase(it);
}

// Where the pass starts: at the alert the last pass's budget ran out on, when it is still listed.
size_t first_alert(const VasaSessionProfile &p, const std::vector<QorAlertType> &alerts) {
    if (p.alarmResumeAlert.empty()) return 0;
    for (size_t i = 0; i < alerts.size(); ++i)
        if (alerts[i].id == p.alarmResumeAlert) return i;
    return 0;
}

}  // namespace

bool vasa_getAlarms(const Vasa_HttpCookies &httpCookies, int64_t lastAlarmId,
                    std::vector<Vasa_StorageAlarm> &vasaAlarms, Vasa_VASAFault &fault) {
    VP_LOG(LOG_INFO, "vasa_getAlarms, lastAlarmId = %ld", static_cast<long>(lastAlarmId));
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
    VP_LOG(LOG_INFO, "START-vasa_getAlarms:%ld, %s, %u", static_cast<long>(start / 1000000), uuid.c_str(), thread);

    if (lastAlarmId < -1) {
        VP_LOG(LOG_WARNING, "vasa_getAlarms failed, lastAlarmId < -1");
        fault = fault_of(INVALID_ARGUMENT, "Invalid argument");
        return false;
    }
    if (!p.alarmQueue.empty() && lastAlarmId > p.alarmQueue.back().vasaAlarm.alarmId) {
        VP_LOG(LOG_WARNING, "vasa_getAlarms failed, lastAlarmId > last alarm id in the queue");
        fault = fault_of(INVALID_ARGUMENT, "Invalid argument");
        return false;
    }
    if (p.alarmsLost) {
        p.alarmsLost = false;
        VP_LOG(LOG_WARNING, "vasa_getAlarms failed, lost alarm: the full queue dropped one");
        fault = fault_of(LOST_ALARM, "Lost alarm");
        return false;
    }
    if (lastAlarmId != -1 && lastAlarmId != p.lastAlarm.vasaAlarm.alarmId) {
        // A client that lost the last reply asks with the id before it: the same alarms again.
        if (!p.lastAlarmBatch.empty() && lastAlarmId == p.lastAlarmBatch.front().alarmId - 1) {
            vasaAlarms.insert(vasaAlarms.end(), p.lastAlarmBatch.begin(), p.lastAlarmBatch.end());
            return true;
        }
        VP_LOG(LOG_WARNING, "vasa_getAlarms failed, lost alarm");
        fault = fault_of(LOST_ALARM, "Lost alarm");
        return false;
    }
    size_t already = 0;
    if (!p.alarmQueue.empty()) {
        const size_t before = vasaAlarms.size();
        const bool fromEvents = hand_out_queued(p, vasaAlarms);
        already = vasaAlarms.size() - before;
        // Only the event pass's alarms went out and there is room left: the alert list is read
        // in this call too, or a steady flow of them (every alert's change logs one) would keep
        // the alerts themselves from ever being reported.
        if (!fromEvents || !p.alarmQueue.empty() || already >= VASA_ALARMS_PER_CALL) return true;
    }

    std::vector<QorAlertType> alerts;
    std::string error;
    if (qortcl_getalert_pages(session.credential(), alerts, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "vasa_getAlarms, qortcl_getalert failed; error: %s", error.c_str());
        // What the queue gave is this call's answer; the alerts wait for the next.
        if (already) return true;
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    // A list cut short names only some of the alerts: nothing is forgotten on it.
    bool complete = error.empty();
    if (!complete) VP_LOG(LOG_SEVERE, "vasa_getAlarms, %s", error.c_str());
    if (alerts.empty()) VP_LOG(LOG_FINER, "vasa_getAlarms, no alarm");

    AlertPass pass(p);
    std::vector<Made> made;
    const size_t first = first_alert(p, alerts);
    const std::string resumedAt = p.alarmResumeAlert;
    p.alarmResumeAlert.clear();
    for (size_t n = 0; n < alerts.size(); ++n) {
        const QorAlertType &alert = alerts[(first + n) % alerts.size()];
        if (n > 0 && vp_now_us() - start > budget) {
            VP_LOG(LOG_FINER, "Exceed expecting time. The next pass starts at alert %s", alert.id.c_str());
            p.alarmResumeAlert = alert.id;
            complete = false;
            break;
        }
        std::vector<Made> mine;
        if (!pass.translate(alert, mine, error)) {
            const int calls = p.failedAlert.fail(alert.id);
            if (calls < VASA_TRANSLATE_FAIL_LIMIT) {
                p.alarmResumeAlert = resumedAt;
                if (already) return true;
                fault = generateFaultForOSError(VASA_UNDEFINED, error);
                return false;
            }
            VP_LOG(LOG_SEVERE, "vasa_getAlarms, alert %s skipped after %d failed calls: %s", alert.id.c_str(), calls,
                   error.c_str());
            pass.pass_over(alert);
        }
        p.failedAlert.end(alert.id);
        made.insert(made.end(), std::make_move_iterator(mine.begin()), std::make_move_iterator(mine.end()));
    }
    number_new(p, made, vasaAlarms, already);
    if (complete) prune(p, alerts);
    if (vasaAlarms.empty()) VP_LOG(LOG_INFO, "vasa_getAlarms, no alert matches");
    VP_LOG(LOG_INFO, "EXIT vasa_getAlarms:%f, %s, %u", (vp_now_us() - start) / 1e6, uuid.c_str(), thread);
    return true;
}
