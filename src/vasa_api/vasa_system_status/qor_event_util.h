// The array's news in one form: an event-log `<Event>` text or an alert record read into an
// `EventXml`, the array's component types with their texts, the alarm map that says what a message
// code becomes in VASA terms, and the events and alarms the provider makes of its own while it
// translates.
//
//   EventXml e;
//   if (!parseEventXml(wait.evlist[i], e)) ...;      // malformed: skip it
//   std::vector<AlarmMsg> rows;
//   if (getAlarmMessage(std::strtoll(e.messageCode.c_str(), nullptr, 10), rows)) ...;
//   QorEventLog_CompsType vv;
//   if (getComponentInfoByType(e, COMP_SW_VV, vv)) ...;   // vv.id, vv.name
#ifndef QOR_EVENT_UTIL_H
#define QOR_EVENT_UTIL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qortcl_api.h"
#include "vasa2.h"
#include "vasa_vasafault.h"

// ---- event and alert records ----

// One component an event names; texts as the array writes them.
struct CompXml {
    std::string compType;  // the component-type text, "comp_sw_vv"
    std::string compId;
    std::string compName;
};

// One array event or alert as text. An `<Event>` text fills node, seq, sev, type, time, classs,
// primaryComp and eventString; an alert fills every member but subCompList.
struct EventXml {
    std::string node;
    std::string seq;
    std::string sev;
    std::string type;
    std::string time;
    std::string hiResTime;
    std::string messageCode;  // an alert's code, decimal
    std::string alertId;
    std::string alertState;   // "Fixed", "Resolved by System", ...
    std::string alertCount;
    std::string alertLastTime;
    std::string classs;
    CompXml primaryComp;
    std::vector<CompXml> subCompList;
    std::string shortDesc;
    std::string eventString;
};

// The text between the first `tag_begin` of `evtStr` and the first `tag_close` after it; empty
// when either is missing.
std::string getXmlElememt(const std::string &evtStr, const std::string &tag_begin, const std::string &tag_close);

// Reads one "<Event>" text. Each of <Node>, <Seq>, <Sev>, <Type>, <Class> and <Time> must be
// there and not empty (the first one missing ends the reading with false, the members read so
// far keeping their values); <PrimaryComp> may be absent; <EventString> must not be empty. Only
// the first element of each name counts, and a tag with attributes is not recognised. Values keep
// their blanks; their character references are decoded once (decodeXmlReferences).
bool parseEventXml(const std::string &evtStr, EventXml &evtXml);

// The five predefined entities and the decimal and hexadecimal character references of `text`
// replaced by the characters they stand for (UTF-8), once: "&amp;lt;" gives "&lt;". A reference
// that is not well formed, or names no XML character, stays as it stands.
std::string decodeXmlReferences(const std::string &text);

// One event-log record as its event text reads (its first component the primary one, whose
// members are set only as far as the record has them): false when the record lacks what
// parseEventXml requires of a text.
bool eventLogToEventXml(const QorEventLogType &record, EventXml &evtXml);

// One alert as an EventXml: false, with `evtXml` untouched, for an alert without raising events.
// A fixed alert ("Fixed" or "Resolved by System" in its state) is told by its first fixing event,
// or, without one, by "The following issue has been fixed: " and its first raising event's text
// at the alert's last time; any other by its first raising event.
bool QorAlert2EventXml(const QorAlertType &alert, EventXml &evtXml);

// ---- component types ----

// The array's component types. The text of each is "comp_" and the enumerator's name after
// "COMP_", in lower case, but for COMP_SW_QorKRN, COMP_SW_GUI_SERVER and COMP_SW_CIM_SERVER.
enum CompType : int32_t {
    COMP_UNDEFINED = 0,
    COMP_SW_CM = 1,
    COMP_SW_VLUN = 2,
    COMP_SW_PORT = 3,
    COMP_SW_VV = 4,
    COMP_SW_LD = 5,
    COMP_SW_PD = 6,
    COMP_SW_CH = 7,
    COMP_SW_SCSI = 8,
    COMP_SW_HOST = 9,
    COMP_SW_SNAP = 10,
    COMP_SW_CRASHDUMP = 11,
    COMP_SW_PM = 12,
    COMP_SW_PR = 13,
    COMP_SW_SYSMGR = 14,
    COMP_SW_USER = 15,
    COMP_SW_OS = 16,
    COMP_SW_QorKRN = 17,  // "comp_sw_qor_krn"
    COMP_SW_NETC = 18,
    COMP_SW_ALERT = 19,
    COMP_SW_MISC = 20,
    COMP_SW_CLI = 21,
    COMP_SW_SNMP = 22,
    COMP_SW_TOC = 23,
    COMP_SW_NODESVR = 24,
    COMP_HW_MORVIK = 25,
    COMP_HW_NODE = 26,
    COMP_HW_PS = 27,
    COMP_HW_LM87 = 28,
    COMP_HW_BIOS = 29,
    COMP_HW_CAGE = 30,
    COMP_HW_DISK = 31,
    COMP_SW_GUI_SERVER = 32,  // "comp_sw_gui_svr"
    COMP_SW_CONX_CLIENT = 33,
    COMP_HW_BATTERY = 34,
    COMP_HW_FCLOOP = 35,
    COMP_HW_INT_UART = 36,
    COMP_SW_RMM = 37,
    COMP_HW_ETH = 38,
    COMP_SW_CP = 39,  // a common provisioning group
    COMP_SW_PDATA = 40,
    COMP_HW_SFP = 41,
    COMP_HW_NODEFAN = 42,
    COMP_HW_CAGE_PS = 43,
    COMP_HW_CAGE_ESI = 44,
    COMP_HW_CAGE_IFC = 45,
    COMP_HW_CAGE_PS_FAN = 46,
    COMP_HW_CAGE_OTHER_TEMP = 47,
    COMP_HW_CAGE_OTHER_AUDALRM = 48,
    COMP_HW_CAGE_OTHER_DISPLAY = 49,
    COMP_HW_CAGE_OTHER_FWLEVELA = 50,
    COMP_HW_CAGE_OTHER_FWLEVELB = 51,
    COMP_HW_CAGE_IFC_ESH = 52,
    COMP_HW_CAGE_SLED = 53,
    COMP_SW_SYSTEM = 54,
    COMP_SW_RMM_VOLUME = 55,
    COMP_SW_RMM_GROUP = 56,
    COMP_SW_RMM_TARGET = 57,
    COMP_SW_RMM_LINK = 58,
    COMP_HW_NODE_IDE = 59,
    COMP_SW_DOMAIN = 60,
    COMP_SW_USER_CONN = 61,
    COMP_SW_LDCH = 62,
    COMP_SW_PROCESS = 63,
    COMP_SW_EVENTLOG = 64,
    COMP_SW_TRANS = 65,
    COMP_SW_CIM_SERVER = 66,  // "comp_sw_cimserver"
    COMP_SW_TASK = 67,
    COMP_SW_SPARE = 68,
    COMP_HW_CM_DIMM = 69,
    COMP_HW_DIMMSLOT = 70,
    COMP_HW_DIMMSOCKET = 71,
    COMP_SW_TEMPLATE = 72,
    COMP_HW_FCPORT = 73,
    COMP_HW_PCISLOT = 74,
    COMP_SW_LICENSE = 75,
    COMP_HW_CAGE_PS_AC = 76,
    COMP_HW_CAGE_OTHER_FWLEVEL = 77,
    COMP_SW_AUTH_HELPER = 78,
    COMP_SW_OBJSET = 79,
    COMP_SW_SCHEDULER = 80,
    // Host-side software tools of the array's maker; the provider never tests for them.
    COMP_SW_HOST_DB_RECOVERY = 81,
    COMP_SW_HOST_MAIL_RECOVERY = 82,
    COMP_SW_HOST_VM_RECOVERY = 83,
    COMP_SW_HOST_SHADOW_COPY = 84,
    COMP_SW_HOST_AGENT = 85,
    COMP_SW_HOST_REPLICATION = 86,
    COMP_SW_HOST_REPLICATION_MGR = 87,
    COMP_SW_HOST_REPORTER = 88,
    COMP_SW_HOST_WEB_SERVICE = 89,
    COMP_VASA_CPG_UPDATE = 256,
    COMP_VASA_HOST_UPDATE = 257
};

// Empties `typestring`, then gives the text of the CompType whose value `comptype` is; false
// (the text empty) for a value that is no CompType.
bool getCompTypeString(int comptype, std::string &typestring);

// True when `event`'s primary component is of type `comptype`; it is then copied into `comp`
// (type text into typeInt, id, name; idSpecified and containers left as they are). Otherwise
// false with `comp` untouched.
bool getComponentInfoByType(const EventXml &event, int comptype, QorEventLog_CompsType &comp);

// ---- the alarm map ----

// Same numbers as Vasa_EntityTypeEnum.
enum AlarmEntityType : int32_t {
    ENTITY_STORAGE_ARRAY = 2,
    ENTITY_STORAGE_PROCESSOR = 3,
    ENTITY_STORAGE_PORT = 4,
    ENTITY_STORAGE_LUN = 5,
    ENTITY_STORAGE_FILE_SYSTEM = 6,
    ENTITY_STORAGE_CAPABILITY = 7,
    ENTITY_STORAGE_CAPABILITY_SCHEMA = 8,
    ENTITY_CAPABILITY_SCHEMA = 9,
    ENTITY_CAPABILITY_PROFILE = 10,
    ENTITY_DEFAULT_PROFILE = 11,
    ENTITY_RESOURCE_ASSOCIATION = 12,
    ENTITY_STORAGE_CONTAINER = 13,
    ENTITY_STORAGE_OBJECT = 14,
    ENTITY_PROTOCOL_ENDPOINT = 15,
    ENTITY_VVOL_INFO = 16
};

// An alarm, or an event whose kind is the Vasa_EventTypeEnum bit of the same value.
enum AlarmActionType : int32_t {
    ALARM = 1,
    SYSTEM_EVENT = 2,
    CONFIG_EVENT = 4,
    POLICY_EVENT = 8,
    CONFIG_PE_EVENT = 16,
    REBIND_EVENT = 32
};

// An alarm's category (Vasa_AlarmTypeEnum's numbers), or an event's configuration change
// (Vasa_EventConfigTypeEnum's numbers).
enum AlarmKindType : int32_t {
    SPACE_CAPACITY = 0,
    CAPABILITY = 1,
    OBJECT = 2,
    COMPLIANCE = 3,
    MANAGEABILITY = 4,
    EVENT_CONFIG_NONE = 5,
    EVENT_CONFIG_NEW = 6,
    EVENT_CONFIG_UPDATE = 7,
    EVENT_CONFIG_DELETE = 8
};

// An alarm's colour (Vasa_AlarmStatusEnum's numbers); STATUS_NONE on event rows.
enum AlarmStatusType : int32_t {
    STATUS_RED = 1,
    STATUS_GREEN = 2,
    STATUS_YELLOW = 3,
    STATUS_NONE = 4
};

// One row of the alarm map as read.
struct AlarmMsg {
    AlarmEntityType entityType;
    AlarmActionType action;
    AlarmKindType alarmType;
    AlarmStatusType alarmStatus;
};

// {message code, entity type, action, alarm type, status}: the array's alert codes, then the
// provider's codes 0x10000001 to 0x10000013 for the events it recognises. A code may have several
// rows, not always together, and their order is what the callers read.
constexpr size_t ALARM_MAP_ROWS = 77;
extern const int64_t ALARM_MAP[ALARM_MAP_ROWS][5];

// Empties `msgs`, then appends every row of `code`, in table order; true when there is one.
// The event pass reads msgs[0], the alert pass the first ALARM row.
bool getAlarmMessage(int64_t code, std::vector<AlarmMsg> &msgs);

// ---- provider-generated events and alarms ----

// An event or alarm of the provider's own, collected while an array event is translated. An
// alarm has both kinds EVENT_*_UNDEFINED (-1). An empty messageId means the translated event's.
struct VPGeneratedEvent {
    Vasa_EntityTypeEnum entityType = ENTITY_UNDEFINED;
    Vasa_EventConfigTypeEnum configType = EVENT_CONFIG_UNDEFINED;
    Vasa_EventTypeEnum eventType = EVENT_TYPE_UNDEFINED;
    std::string objId;  // arrayId + entityTypeId + entityId, e.g. "1234:vv:60002ac..."
    std::string messageId;
};

// Appends a record with these kinds, objId arrayId + entityTypeId + entityId and messageId
// `msgId`, unchecked.
void generateVPEventAlarm(Vasa_EntityTypeEnum entityType, Vasa_EventConfigTypeEnum configType,
                          Vasa_EventTypeEnum eventType, const std::string &entityTypeId, const std::string &entityId,
                          const std::string &arrayId, const std::string &msgId, std::vector<VPGeneratedEvent> &vpEvents);

// Appends an event only when it can go out: the three id parts set, the entity type 2..16, the
// configuration NEW, UPDATE or DELETE and the event type one of SYSTEM, CONFIG, POLICY,
// CONFIG_PROTOCOL_ENDPOINT, REBIND. Anything else adds nothing.
void addVPEvent(Vasa_EntityTypeEnum entityType, Vasa_EventConfigTypeEnum configType, Vasa_EventTypeEnum eventType,
                const std::string &entityTypeId, const std::string &entityId, const std::string &arrayId,
                const std::string &msgId, std::vector<VPGeneratedEvent> &vpEvents);

// Appends an alarm only when both kinds are -1, the three id parts are set and the entity type is
// 2..16. Anything else adds nothing.
void addVPAlarm(Vasa_EntityTypeEnum entityType, Vasa_EventConfigTypeEnum configType, Vasa_EventTypeEnum eventType,
                const std::string &entityTypeId, const std::string &entityId, const std::string &arrayId,
                const std::string &msgId, std::vector<VPGeneratedEvent> &vpAlarms);

// ---- the translated records' texts ----

// Calls in a row a record's translation may fail before the record is passed over.
constexpr int VASA_TRANSLATE_FAIL_LIMIT = 3;

// A message code as the message ids write it: lower-case hexadecimal, no "0x", no leading zeros.
std::string eventCodeHex(int64_t code);

// The parameter text of a translated event or alarm, "{<entity name>:<objId>}-<text>", cut to
// 1023 characters, into `msg`. False with `fault` (and a line) for a type without a VASA name.
bool eventObjectMessage(Vasa_EntityTypeEnum type, const std::string &objId, const std::string &text, std::string &msg,
                        Vasa_VASAFault &fault);

// ---- event entity resolution ----

class VasaSessionProfile;

// The VASA object an array event or alert concerns, found from its primary component `comp` of
// type `comptype` for the wanted entity `entityType` in the session's caches, which it brings up
// to date on the way. Empties `vpEvents` and `error` and `objId` first. True with an id: the
// entity; true without: the event itself concerns no VASA object (records may still be in
// `vpEvents`); false without an error: no such entity; false with an error: an array command
// failed, with its message.
bool getEntityObjectIdByComp(VasaSessionProfile &sessionProfile, const EventXml &event, int comptype,
                             const QorEventLog_CompsType &comp, AlarmEntityType entityType, std::string &objId,
                             std::vector<VPGeneratedEvent> &vpEvents, std::string &error);

// The object `event` concerns as `entityType`, through the first of `sources` (component types)
// that is the event's primary component; none of them leaves `objId` empty. False only when the
// resolution failed with the array's message in `error` (logged); `objId` and `vpEvents` are
// emptied first. `used`, when given, gets the component type resolved through (0: none).
bool resolveEventObject(VasaSessionProfile &sessionProfile, const EventXml &event, AlarmEntityType entityType,
                        const std::vector<int> &sources, std::string &objId, std::vector<VPGeneratedEvent> &vpEvents,
                        std::string &error, int *used = nullptr);

// The handlers the resolution hands VLUN, CPG and dedup events to; the result as above, but
// `vpEvents` is added to, not emptied.
// A VLUN (COMP_SW_VLUN) created, removed or changed: the LUN whose serial is the component id.
bool processStorageLunEvent(VasaSessionProfile &sessionProfile, const EventXml &event, const QorEventLog_CompsType &comp,
                            std::string &objId, std::vector<VPGeneratedEvent> &vpEvents, std::string &error);
// A volume (COMP_SW_VV) enabled or disabled for dedup: the profile of the volume's own CPG.
bool processDedupEventForCapabilityProfile(VasaSessionProfile &sessionProfile, const EventXml &event,
                                           const QorEventLog_CompsType &comp, std::string &objId,
                                           std::vector<VPGeneratedEvent> &vpEvents, std::string &error);
// A CPG (COMP_SW_CP) created, removed, moved or changed, as capability profiles and containers.
bool processCPGEventForCapabilityProfile(VasaSessionProfile &sessionProfile, const EventXml &event,
                                         const QorEventLog_CompsType &comp, std::string &objId,
                                         std::vector<VPGeneratedEvent> &vpEvents, std::string &error);
// A CPG event (COMP_SW_CP) as it concerns the LUNs of the CPG's volumes.
bool processCPGEventForLun(VasaSessionProfile &sessionProfile, const EventXml &event, const QorEventLog_CompsType &comp,
                           std::string &objId, std::vector<VPGeneratedEvent> &vpEvents, std::string &error);

// A host renamed on the array (`comp`, the host component of `event`): when a cached host has the
// component's id and name, the host and port caches are rebuilt, and when the host under that id
// now has the session's ESX host name, the cached LUN entries of the old name take it. False with
// the rebuild's error when the rebuild fails; `error` is emptied first.
bool processHostEventForArray(VasaSessionProfile &sessionProfile, const EventXml &event,
                              const QorEventLog_CompsType &comp, std::string &error);

// The text of `text` from just after the first `startMark` to just before the last `endMark`;
// empty when a mark is missing or the last end mark stands before the start mark's end.
std::string getEventTextBetween(const std::string &text, const std::string &startMark, const std::string &endMark);

#endif
