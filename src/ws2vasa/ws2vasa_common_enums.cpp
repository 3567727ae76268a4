// The wire texts of the base enumerations, both ways.
#include <array>

#include "log.h"
#include "vasa_common_objs.h"
#include "ws2vasa_common.h"
#include "ws2vasa_enum_text.h"

// The position of a text is its enumeration value, so a new value needs its text at exactly that
// index. The size is fixed by the header's constant: a text too many does not compile, but a text
// too few compiles and leaves a null entry at the end. Placeholders keep the later texts in
// position and are held back by the range given at lookup, here PE_NFS to PE_NFS_4X.
const char *const PE_TYPE_ENUM_STRING[PE_TYPE_ENUM_COUNT] = {"UNDEFINED", "UNKNOWN", "NFS", "SCSI", "NFS4x"};
// This table has a placeholder at both ends, so the range RED to YELLOW in kAlarmStatus cuts off
// index 0 as well as index 4.
const char *const ALARM_STATUS_ENUM_STRING[ALARM_STATUS_ENUM_COUNT] = {"Undefined", "Red", "Green", "Yellow",
                                                                       "Unknown"};
const char *const STORAGE_CATALOG_ENUM_STRING[STORAGE_CATALOG_ENUM_COUNT] = {"Undefined", "Unknown", "Alarm",
                                                                             "Event",     "Fault",   "Policy"};

namespace {

// One enumeration as it goes out: the texts by value, the values that may be sent, and what a
// refusal says.
struct EnumWriter {
    // Names the public function in the log, because the macro-made writers share one code path and
    // the log could not tell them apart otherwise.
    const char *function;
    // The table with the first and the last value that may be sent, both included. Readers use the
    // same member, so a text that is never written, such as "Unknown" for a virtual volume type,
    // is not accepted either.
    EnumTexts texts;
    const char *log_format;  // after "<function>: ", with the value as %d
    // The text the client sees after the conversion fault's fixed beginning, for example "ADB
    // conversion error. Details: Invalid TaskState enum".
    const char *detail;
};

// "Config" stands at index 2 and "Other" at index 6; the two placeholders before them exist to
// keep that numbering.
const char *const kVvolTypeTexts[] = {"Undefined", "Unknown", "Config", "Data", "Swap", "Memory", "Other"};
const char *const kTaskStateTexts[] = {"Undefined", "Unknown", "Error", "Queued", "Running", "Success"};
// No placeholders here: the numbering starts at 0 with a text that is really sent, so 0 is a valid
// value for this enumeration.
const char *const kAlarmTypeTexts[] = {"SpaceCapacity", "Capability", "Object", "Compliance", "Manageability"};
const char *const kProfileTexts[] = {"Undefined",
                                     "Unknown",
                                     "BlockDeviceProfile",
                                     "FileSystemProfile",
                                     "CapabilityProfile",
                                     "ProfileBasedManagementProfile",
                                     "StorageObjectProfile",
                                     "VirtualVolumeProfile",
                                     "VirtualMetroStorageClusterProfile",
                                     "StatisticsProfile"};
const char *const kBlockTexts[] = {"Undefined", "Unknown", "FC", "FCoE", "ISCSI", "Other"};
// Only index 0 is a placeholder. The lower-case "unknown" at index 3 is a real answer and does go
// out, unlike "Unknown" in the other tables.
const char *const kComplianceStatusTexts[] = {"Undefined", "compliant", "nonCompliant", "unknown"};

// Used in both directions: ws2cpp_get_vvolTypeEnum reads with the same table and range, so a
// change here alters what requests may carry too.
const EnumWriter kVvolType = {"ws2cpp_get_vvolTypeEnumStr", {kVvolTypeTexts, VVOL_CONFIG, VVOL_OTHER},
                              "Invalid VirtualVolumeType Enum: %d", "Invalid VirtualVolumeType enum"};
const EnumWriter kTaskState = {"ws2cpp_get_taskStateEnumStr", {kTaskStateTexts, TASK_ERROR, TASK_SUCCESS},
                               "Invalid TaskState Enum: %d", "Invalid TaskState enum"};
const EnumWriter kAlarmStatus = {"ws2cpp_get_alarmStatusEnumStr", {ALARM_STATUS_ENUM_STRING, RED, YELLOW},
                                 "Invalid AlarmStatus Enum: %d", "Invalid AlarmStatus enum"};
const EnumWriter kAlarmType = {"ws2cpp_get_alarmTypeEnumStr",
                               {kAlarmTypeTexts, ALARM_SPACE_CAPACITY, ALARM_MANAGEABILITY},
                               "Invalid AlarmType Enum: %d", "Invalid AlarmType enum"};
const EnumWriter kBlock = {"ws2cpp_get_blockEnumStr", {kBlockTexts, BLOCK_FC, BLOCK_OTHER}, "Invalid BlockEnum: %d",
                           "Invalid BlockEnum value"};
const EnumWriter kProfile = {"ws2cpp_get_profileEnumStr", {kProfileTexts, PROFILE_BLOCKDEVICE, PROFILE_STATISTICS},
                             "Invalid ProfileEnum: %d", "Invalid ProfileEnum value"};
const EnumWriter kComplianceStatus = {"ws2cpp_get_complianceStatusEnumStr",
                                      {kComplianceStatusTexts, COMPLIANT, COMPLIANCE_UNKNOWN},
                                      "Invalid ComplianceStatus Enum", "Invalid ComplianceStatus Enum"};

// The bit enumeration and the one numbered from 6: tables by value with the values between empty.
constexpr std::array<const char *, REBIND + 1> event_type_texts() {
    // The braces set every entry to null, and the assignments below fill the named bits. Two bits
    // joined, such as SYSTEM | CONFIG, point at an entry that stayed null and are refused. The
    // size REBIND + 1 relies on REBIND being the largest value; as the table is computed at
    // compile time, a larger index would stop the build.
    std::array<const char *, REBIND + 1> texts{};
    texts[SYSTEM] = "System";
    texts[CONFIG] = "Config";
    texts[POLICY] = "Policy";
    texts[CONFIG_PROTOCOL_ENDPOINT] = "ConfigProtocolEndpoint";
    texts[REBIND] = "Rebind";
    return texts;
}
constexpr std::array<const char *, REBIND + 1> kEventTypeTexts = event_type_texts();
// Six empty entries put "New" at index 6, "Update" at 7 and "Delete" at 8. The range NEW to DELETE
// keeps lookups away from the empty ones.
const char *const kEventConfigTypeTexts[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             "New",   "Update", "Delete"};
// data() points into a table that lives as long as the program and is ready before any run-time
// initialisation, so the pointer stays valid.
const EnumWriter kEventType = {"ws2cpp_get_eventTypeEnumStr", {kEventTypeTexts.data(), SYSTEM, REBIND},
                               "Invalid EventType Enum: %d", "Invalid EventType enum"};
const EnumWriter kEventConfigType = {"ws2cpp_get_eventConfigTypeEnumStr", {kEventConfigTypeTexts, NEW, DELETE},
                                     "Invalid EventConfigType Enum: %d", "Invalid EventConfigType enum"};

// Logs the refused value and sets the fault; the constant false lets a caller refuse in one return
// statement. `log_format` becomes part of a printf format, so it must be a constant text with no
// conversion other than one %d.
bool refuse_value(const char *function, const char *log_format, const char *detail, int value, Vasa_VASAFault &fault) {
    // For the task state 0 the format becomes "%s: Invalid TaskState Enum: %d", and the log line
    // reads "ws2cpp_get_taskStateEnumStr: Invalid TaskState Enum: 0".
    const std::string format = std::string("%s: ") + log_format;
    log_debug(LOG_SEVERE, __FILE__, __LINE__, format.c_str(), function, value);
    ws2cpp_set_conversion_fault(fault, detail);
    return false;
}

// The path shared by the writers that the macro below defines. A null from enum_text covers a
// value outside the range as well as a gap inside it, and `text` is assigned only once a text was
// found.
bool write_text(const EnumWriter &writer, int value, std::string &text, Vasa_VASAFault &fault) {
    const char *found = enum_text(writer.texts, value);
    if (!found) return refuse_value(writer.function, writer.log_format, writer.detail, value, fault);
    text = found;
    return true;
}

}  // namespace

// Unlike the other writers this one does not refuse: the fault is unused and the result is true
// for any value. A caller that must know whether a text was found has to pass an empty `text` and
// look at it afterwards.
bool ws2cpp_get_peTypeEnumStr(Vasa_ProtocolEndpointTypeEnum peType, std::string &text, Vasa_VASAFault &) {
    // The value 4 gives "NFS4x", while 0 and 1 lie below the range and are only logged. Any other
    // number leaves no trace at all.
    if (const char *found = enum_text({PE_TYPE_ENUM_STRING, PE_NFS, PE_NFS_4X}, peType)) {
        text = found;
    } else if (peType == PE_UNDEFINED) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_get_peTypeEnumStr: Got PE_UNDEFINED");
    } else if (peType == PE_UNKNOWN) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_get_peTypeEnumStr: Got PE_UNKNOWN");
    }
    return true;
}

// The writers the conversion layer's header declares, one a line: name, enumeration, table.
#define WS2VASA_ENUM_WRITER(name, type, writer) \
    bool name(type value, std::string &text, Vasa_VASAFault &fault) { return write_text(writer, value, text, fault); }
// Each line defines one public function that hands its value to write_text as an int. The
// enumeration in the signature and the table must belong together, since the compiler cannot
// notice a mismatch once the value is an int.
WS2VASA_ENUM_WRITER(ws2cpp_get_vvolTypeEnumStr, Vasa_VVolTypeEnum, kVvolType)
WS2VASA_ENUM_WRITER(ws2cpp_get_taskStateEnumStr, Vasa_TaskStateEnum, kTaskState)
WS2VASA_ENUM_WRITER(ws2cpp_get_alarmStatusEnumStr, Vasa_AlarmStatusEnum, kAlarmStatus)
WS2VASA_ENUM_WRITER(ws2cpp_get_alarmTypeEnumStr, Vasa_AlarmTypeEnum, kAlarmType)
WS2VASA_ENUM_WRITER(ws2cpp_get_blockEnumStr, Vasa_BlockEnum, kBlock)
WS2VASA_ENUM_WRITER(ws2cpp_get_profileEnumStr, Vasa_ProfileEnum, kProfile)
WS2VASA_ENUM_WRITER(ws2cpp_get_complianceStatusEnumStr, Vasa_ComplianceStatusEnum, kComplianceStatus)
WS2VASA_ENUM_WRITER(ws2cpp_get_eventTypeEnumStr, Vasa_EventTypeEnum, kEventType)
WS2VASA_ENUM_WRITER(ws2cpp_get_eventConfigTypeEnumStr, Vasa_EventConfigTypeEnum, kEventConfigType)
#undef WS2VASA_ENUM_WRITER

bool ws2cpp_get_entityTypeEnumStr(Vasa_EntityTypeEnum entityType, std::string &text, Vasa_VASAFault &fault) {
    // The one writer without a table of its own: the data model's function does the lookup and
    // sets the fault.
    return get_entityTypeEnumStr(entityType, text, fault);
}

bool ws2cpp_get_vvolTypeEnum(const std::string &text, Vasa_VVolTypeEnum &vvolType, Vasa_VASAFault &fault) {
    const int value = enum_value(kVvolType.texts, text);
    // A text that matches nothing gives a negative number. The test must let 0 pass, because a
    // table may start there. "Swap" gives 4, while "swap" is refused since case counts.
    if (value >= 0) {
        vvolType = static_cast<Vasa_VVolTypeEnum>(value);
        return true;
    }
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_get_vvolTypeEnum: Invalid VVolType: %s",
              log_client_text(text).c_str());
    // The output is overwritten on a refusal, so a value from before the call does not survive;
    // the two readers below leave theirs alone.
    vvolType = VVOL_UNDEFINED;
    // The order counts: vasa_fail fills the whole fault with its standard message, and setMessage
    // then replaces that message.
    vasa_fail(fault, INVALID_ARGUMENT, "");
    fault.setMessage("Details: Invalid VVolType");
    return false;
}

bool ws2cpp_get_eventTypeEnum(const std::string &text, Vasa_EventTypeEnum &eventType, Vasa_VASAFault &fault) {
    // Reads with the writer's own table, so the result is one single bit. A caller that wants
    // several event types must call this once per text and join the values itself.
    const int value = enum_value(kEventType.texts, text);
    if (value >= 0) {
        eventType = static_cast<Vasa_EventTypeEnum>(value);
        return true;
    }
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_getEventTypeEnum: Invalid Event type : %s", text.c_str());
    return vasa_fail(fault, INVALID_ARGUMENT, "");
}

bool ws2cpp_get_entityTypeEnum(const std::string &text, Vasa_EntityTypeEnum &entityType, Vasa_VASAFault &fault) {
    // The range is put together on the spot because the table is shared with the data model and no
    // EnumWriter exists for it in this layer.
    const int value = enum_value({ENTITY_TYPE_ENUM_STRING, STORAGE_ARRAY, VVOL_INFO}, text);
    if (value >= 0) {
        entityType = static_cast<Vasa_EntityTypeEnum>(value);
        return true;
    }
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_get_entityTypeEnum: Invalid EntityType: %s",
              log_client_text(text).c_str());
    return vasa_fail(fault, INVALID_ARGUMENT, "");
}
