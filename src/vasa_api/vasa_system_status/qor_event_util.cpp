/*
 * Turns the array's event and alert records into EventXml, and turns alert codes and provider
 * actions into the records reported onward. Event data comes in by two routes: parseEventXml cuts
 * tagged text apart and decodes its references, while eventLogToEventXml copies an already
 * structured record and QorAlert2EventXml builds on that copy for alerts. Both routes store a
 * component's type as text, which getComponentInfoByType later compares with the text for a
 * numeric type. getAlarmMessage expands one code into its rows of the alarm map, and addVPEvent
 * and addVPAlarm check provider records before appending them to the caller's list. The tables are
 * constant and no call leaves state behind here, so results travel through the arguments and
 * return values.
 */
#include "vasa_system_status/qor_event_util.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "log.h"
#include "vasa_common_objs.h"

namespace {

// ---- character references ----

bool is_xml_char(uint32_t c) {
    // These are the characters XML 1.0 permits. Zero, most control characters, the surrogates
    // 0xD800 to 0xDFFF, 0xFFFE and 0xFFFF fall outside, so a reference such as "&#0;" cannot put a
    // NUL into a decoded string.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Writes one code point as one to four UTF-8 bytes. It does no checking itself: decode_number has
// to pass the value through is_xml_char first, or a surrogate would be encoded like any other
// three-byte value.
void append_utf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // The lead byte carries the top bits and each following byte six more. For 0xE9, 0xE9 >> 6
        // is 3 and the low six bits are 0x29, giving the bytes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Four bytes are needed from 0x10000 up: 0x1F600 becomes F0 9F 98 80.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The -1 for a character that is no digit in the chosen base is what ends the loop in
// decode_number. Hex letters count in either case, but only when hex is set.
int digit_value(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (!hex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A numeric reference at `at` ("&#" seen): its character appended and its length in `used`.
// The digits are read only as far as they go, so a text of many "&#" costs no more than its length.
bool decode_number(const std::string &text, size_t at, std::string &out, size_t &used) {
    // This can equal text.size() when the text ends in "&#", which is why each later read of
    // text[i] is guarded by a bounds test.
    size_t i = at + 2;
    // Only a small x marks hexadecimal, as XML requires. In "&#X41;" the scan stops at once on the
    // X, finds no digits and refuses the reference.
    const bool hex = i < text.size() && text[i] == 'x';
    if (hex) ++i;
    // Remembering where the digits start is how "&#;" and "&#x;" are told apart from a reference
    // whose value is zero.
    const size_t first = i;
    uint32_t value = 0;
    bool too_big = false;
    for (int d; i < text.size() && (d = digit_value(text[i], hex)) >= 0; ++i) {
        // The product cannot wrap in 32 bits. The value is at most 0x110000 before this step, so
        // even in hex the result is no more than 0x110000F.
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(d);
        if (value > 0x10FFFF) {
            too_big = true;
            value = 0x110000;  // stays out of range however many digits follow
        }
    }
    // All refusals are gathered here, before anything is written, so on false both out and used
    // are unchanged and the caller can treat the '&' as plain text. The test on i must stand
    // before text[i].
    if (i == first || i >= text.size() || text[i] != ';' || too_big || !is_xml_char(value)) return false;
    append_utf8(out, value);
    // The length includes the "&#" and the ';'. For "&#x41;" at position 0 the loop stops at i =
    // 5, so used is 6.
    used = i + 1 - at;
    return true;
}

// Keeping the ';' in the name lets one comparison check the name and its end together, so "&ampx"
// does not match.
struct NamedEntity {
    const char *name;  // with its ';'
    char value;
};
// The five names XML predefines. None is the beginning of another, so their order does not affect
// the result.
const NamedEntity kNamedEntities[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};

// Expects text[at] to be '&'. On success one character is appended and used tells how far to skip;
// on false nothing has been appended.
bool decode_reference(const std::string &text, size_t at, std::string &out, size_t &used) {
    if (at + 1 < text.size() && text[at + 1] == '#') return decode_number(text, at, out, used);
    for (const NamedEntity &e : kNamedEntities) {
        const size_t len = std::char_traits<char>::length(e.name);
        // Because at is the index of an existing '&', at + 1 is at most text.size(), which compare
        // accepts without throwing. A text that ends too early simply compares unequal.
        if (text.compare(at + 1, len, e.name) == 0) {
            out += e.value;
            // One more than the name, for the '&': "&lt;" is 3 + 1 = 4 characters.
            used = len + 1;
            return true;
        }
    }
    return false;
}

// ---- component types ----

struct CompTypeText {
    CompType value;
    const char *text;
};

// In value order. The texts are the array's own vocabulary, so they stand here written out.
const CompTypeText kCompTypes[] = {
    {COMP_UNDEFINED, "comp_undefined"},
    {COMP_SW_CM, "comp_sw_cm"},
    {COMP_SW_VLUN, "comp_sw_vlun"},
    {COMP_SW_PORT, "comp_sw_port"},
    {COMP_SW_VV, "comp_sw_vv"},
    {COMP_SW_LD, "comp_sw_ld"},
    {COMP_SW_PD, "comp_sw_pd"},
    {COMP_SW_CH, "comp_sw_ch"},
    {COMP_SW_SCSI, "comp_sw_scsi"},
    {COMP_SW_HOST, "comp_sw_host"},
    {COMP_SW_SNAP, "comp_sw_snap"},
    {COMP_SW_CRASHDUMP, "comp_sw_crashdump"},
    {COMP_SW_PM, "comp_sw_pm"},
    {COMP_SW_PR, "comp_sw_pr"},
    {COMP_SW_SYSMGR, "comp_sw_sysmgr"},
    {COMP_SW_USER, "comp_sw_user"},
    {COMP_SW_OS, "comp_sw_os"},
    {COMP_SW_QorKRN, "comp_sw_qor_krn"},
    {COMP_SW_NETC, "comp_sw_netc"},
    {COMP_SW_ALERT, "comp_sw_alert"},
    {COMP_SW_MISC, "comp_sw_misc"},
    {COMP_SW_CLI, "comp_sw_cli"},
    {COMP_SW_SNMP, "comp_sw_snmp"},
    {COMP_SW_TOC, "comp_sw_toc"},
    {COMP_SW_NODESVR, "comp_sw_nodesvr"},
    {COMP_HW_MORVIK, "comp_hw_morvik"},
    {COMP_HW_NODE, "comp_hw_node"},
    {COMP_HW_PS, "comp_hw_ps"},
    {COMP_HW_LM87, "comp_hw_lm87"},
    {COMP_HW_BIOS, "comp_hw_bios"},
    {COMP_HW_CAGE, "comp_hw_cage"},
    {COMP_HW_DISK, "comp_hw_disk"},
    {COMP_SW_GUI_SERVER, "comp_sw_gui_svr"},
    {COMP_SW_CONX_CLIENT, "comp_sw_conx_client"},
    {COMP_HW_BATTERY, "comp_hw_battery"},
    {COMP_HW_FCLOOP, "comp_hw_fcloop"},
    {COMP_HW_INT_UART, "comp_hw_int_uart"},
    {COMP_SW_RMM, "comp_sw_rmm"},
    {COMP_HW_ETH, "comp_hw_eth"},
    {COMP_SW_CP, "comp_sw_cp"},
    {COMP_SW_PDATA, "comp_sw_pdata"},
    {COMP_HW_SFP, "comp_hw_sfp"},
    {COMP_HW_NODEFAN, "comp_hw_nodefan"},
    {COMP_HW_CAGE_PS, "comp_hw_cage_ps"},
    {COMP_HW_CAGE_ESI, "comp_hw_cage_esi"},
    {COMP_HW_CAGE_IFC, "comp_hw_cage_ifc"},
    {COMP_HW_CAGE_PS_FAN, "comp_hw_cage_ps_fan"},
    {COMP_HW_CAGE_OTHER_TEMP, "comp_hw_cage_other_temp"},
    {COMP_HW_CAGE_OTHER_AUDALRM, "comp_hw_cage_other_audalrm"},
    {COMP_HW_CAGE_OTHER_DISPLAY, "comp_hw_cage_other_display"},
    {COMP_HW_CAGE_OTHER_FWLEVELA, "comp_hw_cage_other_fwlevela"},
    {COMP_HW_CAGE_OTHER_FWLEVELB, "comp_hw_cage_other_fwlevelb"},
    {COMP_HW_CAGE_IFC_ESH, "comp_hw_cage_ifc_esh"},
    {COMP_HW_CAGE_SLED, "comp_hw_cage_sled"},
    {COMP_SW_SYSTEM, "comp_sw_system"},
    {COMP_SW_RMM_VOLUME, "comp_sw_rmm_volume"},
    {COMP_SW_RMM_GROUP, "comp_sw_rmm_group"},
    {COMP_SW_RMM_TARGET, "comp_sw_rmm_target"},
    {COMP_SW_RMM_LINK, "comp_sw_rmm_link"},
    {COMP_HW_NODE_IDE, "comp_hw_node_ide"},
    {COMP_SW_DOMAIN, "comp_sw_domain"},
    {COMP_SW_USER_CONN, "comp_sw_user_conn"},
    {COMP_SW_LDCH, "comp_sw_ldch"},
    {COMP_SW_PROCESS, "comp_sw_process"},
    {COMP_SW_EVENTLOG, "comp_sw_eventlog"},
    {COMP_SW_TRANS, "comp_sw_trans"},
    {COMP_SW_CIM_SERVER, "comp_sw_cimserver"},
    {COMP_SW_TASK, "comp_sw_task"},
    {COMP_SW_SPARE, "comp_sw_spare"},
    {COMP_HW_CM_DIMM, "comp_hw_cm_dimm"},
    {COMP_HW_DIMMSLOT, "comp_hw_dimmslot"},
    {COMP_HW_DIMMSOCKET, "comp_hw_dimmsocket"},
    {COMP_SW_TEMPLATE, "comp_sw_template"},
    {COMP_HW_FCPORT, "comp_hw_fcport"},
    {COMP_HW_PCISLOT, "comp_hw_pcislot"},
    {COMP_SW_LICENSE, "comp_sw_license"},
    {COMP_HW_CAGE_PS_AC, "comp_hw_cage_ps_ac"},
    {COMP_HW_CAGE_OTHER_FWLEVEL, "comp_hw_cage_other_fwlevel"},
    {COMP_SW_AUTH_HELPER, "comp_sw_auth_helper"},
    {COMP_SW_OBJSET, "comp_sw_objset"},
    {COMP_SW_SCHEDULER, "comp_sw_scheduler"},
    {COMP_SW_HOST_DB_RECOVERY, "comp_sw_host_db_recovery"},
    {COMP_SW_HOST_MAIL_RECOVERY, "comp_sw_host_mail_recovery"},
    {COMP_SW_HOST_VM_RECOVERY, "comp_sw_host_vm_recovery"},
    {COMP_SW_HOST_SHADOW_COPY, "comp_sw_host_shadow_copy"},
    {COMP_SW_HOST_AGENT, "comp_sw_host_agent"},
    {COMP_SW_HOST_REPLICATION, "comp_sw_host_replication"},
    {COMP_SW_HOST_REPLICATION_MGR, "comp_sw_host_replication_mgr"},
    {COMP_SW_HOST_REPORTER, "comp_sw_host_reporter"},
    {COMP_SW_HOST_WEB_SERVICE, "comp_sw_host_web_service"},
    {COMP_VASA_CPG_UPDATE, "comp_vasa_cpg_update"},
    {COMP_VASA_HOST_UPDATE, "comp_vasa_host_update"},
};
// This counts rows, so adding or removing a type means changing the table and this number
// together.
static_assert(sizeof kCompTypes / sizeof kCompTypes[0] == 92, "every component type has its text");

// The search compares values instead of indexing, so gaps in the enum or a row out of order would
// still give the right text. An unknown value gives nullptr, which callers must test before use.
const char *comp_type_text(int value) {
    for (const CompTypeText &t : kCompTypes)
        if (t.value == value) return t.text;
    return nullptr;
}

// A component's typeInt as the array writes it: a decimal number; a text without leading digits
// reads as 0. False when the number cannot be an int.
bool read_type_number(const std::string &text, int &value) {
    // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE would
    // otherwise be taken for a failure of this call.
    errno = 0;
    char *end = nullptr;
    // Leading spaces and a sign are accepted and reading stops at the first other character, so
    // "12abc" gives 12.
    long long n = std::strtoll(text.c_str(), &end, 10);
    // The int limits need their own test: "3000000000" fits a long long without ERANGE, yet the
    // cast below could not represent it. On false the caller's value is unchanged.
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
    value = static_cast<int>(n);
    return true;
}

// Put before the raising event's text when an alert is fixed but carries no fixing event whose
// text could be used.
const char kFixedPrefix[] = "The following issue has been fixed: ";

// ---- provider-generated records ----

bool entity_record_valid(Vasa_EntityTypeEnum entityType, const std::string &entityTypeId, const std::string &entityId,
                         const std::string &arrayId) {
    // The type test is an inclusive range, so it depends on the enum's order: a new entity type
    // placed outside these two ends is refused until the bounds are moved.
    return !arrayId.empty() && !entityTypeId.empty() && !entityId.empty() && entityType >= STORAGE_ARRAY &&
           entityType <= VVOL_INFO;
}

// The accepted values are listed one by one, so an event type added to the enum is refused by
// addVPEvent until it gets a case here.
bool event_type_valid(Vasa_EventTypeEnum eventType) {
    switch (eventType) {
    case SYSTEM:
    case CONFIG:
    case POLICY:
    case CONFIG_PROTOCOL_ENDPOINT:
    case REBIND: return true;
    default: return false;
    }
}

}  // namespace

// ---- event and alert records ----

std::string getXmlElememt(const std::string &evtStr, const std::string &tag_begin, const std::string &tag_close) {
    // Finds the first opening tag by literal match, so a tag with attributes is not found. The
    // result is the raw text, references still encoded. A missing element and an empty one both
    // give an empty string, so callers cannot tell them apart.
    size_t begin = evtStr.find(tag_begin);
    if (begin == std::string::npos) return std::string();
    begin += tag_begin.size();
    // Searching from behind the opening tag skips any closing tag that stands earlier. For
    // "<Seq>12</Seq>" begin is 5 and close is 7, which gives "12".
    size_t close = evtStr.find(tag_close, begin);
    if (close == std::string::npos) return std::string();
    return evtStr.substr(begin, close - begin);
}

// Decodes in one pass and does not look again at what it has produced, so "&amp;lt;" becomes
// "&lt;" and not "<". Decoding the same text twice would therefore change its meaning.
std::string decodeXmlReferences(const std::string &text) {
    size_t amp = text.find('&');
    if (amp == std::string::npos) return text;
    std::string out;
    // The input's size is enough, since each reference is longer than the bytes it stands for.
    out.reserve(text.size());
    // Everything before done has already been copied or decoded; each round copies the plain text
    // from there up to the next '&'.
    size_t done = 0;
    while (amp != std::string::npos) {
        out.append(text, done, amp - done);
        size_t used = 0;
        if (decode_reference(text, amp, out, used)) {
            done = amp + used;
        } else {
            // An '&' that begins no known reference is kept as it is, so "AT&T" passes unchanged.
            // Moving on by one character keeps the loop advancing and still lets a reference right
            // behind it be found.
            out += '&';
            done = amp + 1;
        }
        amp = text.find('&', done);
    }
    out.append(text, done, std::string::npos);
    return out;
}

// Returns true only when the six required elements and EventString all have text. Members are
// written as they are read, so after false evtXml may be partly filled. This route leaves
// shortDesc and hiResTime as the caller had them, unlike eventLogToEventXml.
bool parseEventXml(const std::string &evtStr, EventXml &evtXml) {
    if (evtStr.find("<Event>") == std::string::npos || evtStr.find("</Event>") == std::string::npos) return false;
    auto element = [&evtStr](const char *name) {
        const std::string tag(name);
        // Cutting comes before decoding. The other way round, an encoded "&lt;/Node&gt;" inside a
        // value would turn into a real closing tag and end the element early.
        return decodeXmlReferences(getXmlElememt(evtStr, "<" + tag + ">", "</" + tag + ">"));
    };
    struct Required {
        const char *tag;
        std::string EventXml::*member;
    };
    // Pairs each tag with the member it fills. Adding a row makes that element mandatory, because
    // the loop gives up at the first empty one.
    static const Required kRequired[] = {{"Node", &EventXml::node}, {"Seq", &EventXml::seq},
                                         {"Sev", &EventXml::sev},   {"Type", &EventXml::type},
                                         {"Class", &EventXml::classs}, {"Time", &EventXml::time}};
    for (const Required &r : kRequired) {
        evtXml.*r.member = element(r.tag);
        if ((evtXml.*r.member).empty()) return false;
    }
    // The component's parts are cut from its own element, so that a later event's parts are
    // never taken for its own.
    const std::string primary = getXmlElememt(evtStr, "<PrimaryComp>", "</PrimaryComp>");
    // The component is optional: without it the event is still accepted and primaryComp is not
    // touched.
    if (!primary.empty()) {
        // The text in primary is still encoded, so each part is decoded here exactly once, after
        // its own tags have been found.
        evtXml.primaryComp.compType = decodeXmlReferences(getXmlElememt(primary, "<CompType>", "</CompType>"));
        evtXml.primaryComp.compId = decodeXmlReferences(getXmlElememt(primary, "<CompId>", "</CompId>"));
        evtXml.primaryComp.compName = decodeXmlReferences(getXmlElememt(primary, "<CompName>", "</CompName>"));
    }
    evtXml.eventString = element("EventString");
    return !evtXml.eventString.empty();
}

// Copies every field first and checks afterwards, so evtXml is filled even when the result is
// false; QorAlert2EventXml makes use of that. An empty severity or type does not cause false here,
// whereas parseEventXml requires both.
bool eventLogToEventXml(const QorEventLogType &record, EventXml &evtXml) {
    evtXml.node = record.nodeid;
    evtXml.seq = record.seq;
    evtXml.sev = record.severityInt;
    evtXml.type = record.type;
    evtXml.time = evtXml.hiResTime = record.timesecs;
    evtXml.classs = record.classs;
    evtXml.shortDesc = evtXml.eventString = record.data;
    // Only the first component is taken; any further ones in the record are ignored.
    if (!record.comps.empty()) {
        const QorEventLog_CompsType &comp = record.comps.front();
        int number = 0;
        std::string text;
        // The number is looked up only if it could be read. The text goes through a local because
        // getCompTypeString clears its output on failure, which would wipe a compType already in
        // evtXml.
        if (read_type_number(comp.typeInt, number) && getCompTypeString(number, text))
            evtXml.primaryComp.compType = text;
        // The id and name are copied only when the flag is exactly "1"; otherwise both keep their
        // earlier values, even if the type was set.
        if (comp.idSpecified == "1") {
            evtXml.primaryComp.compId = comp.id;
            evtXml.primaryComp.compName = comp.name;
        }
    }
    return !evtXml.node.empty() && !evtXml.seq.empty() && !evtXml.time.empty() && !evtXml.classs.empty() &&
           !evtXml.eventString.empty();
}

// Starts from the event that raised the alert, then replaces time and text according to whether
// the alert is fixed. It fails only when there is no raising event.
bool QorAlert2EventXml(const QorAlertType &alert, EventXml &evtXml) {
    if (alert.evt.empty()) return false;
    const QorEventLogType &raising = alert.evt.front();
    // The result is not tested, so a raising event with an empty field does not stop the
    // conversion.
    eventLogToEventXml(raising, evtXml);
    evtXml.alertId = alert.id;
    evtXml.alertCount = alert.num;
    // A substring is enough, so the state may have other words around it. The match is
    // case-sensitive.
    const bool fixed =
        alert.type.find("Resolved by System") != std::string::npos || alert.type.find("Fixed") != std::string::npos;
    // The fixing event supplies node, sequence, severity, time and text. Type, class and component
    // stay those of the raising event, so the record still names what was affected.
    if (fixed && !alert.fixevt.empty()) {
        const QorEventLogType &fixing = alert.fixevt.front();
        evtXml.node = fixing.nodeid;
        evtXml.seq = fixing.seq;
        evtXml.sev = fixing.severityInt;
        evtXml.time = evtXml.hiResTime = fixing.timesecs;
        evtXml.shortDesc = evtXml.eventString = fixing.data;
    } else {
        // Without a fixing event the alert's own last time replaces the raising event's time, and
        // this holds for alerts that are still open too.
        evtXml.time = evtXml.hiResTime = alert.ltime_secs;
        // For raising data "Port down" the text becomes "The following issue has been fixed: Port
        // down". An alert that is not fixed keeps the raising text.
        if (fixed) evtXml.shortDesc = evtXml.eventString = kFixedPrefix + raising.data;
    }
    evtXml.messageCode = alert.keycode;
    evtXml.alertState = alert.type;
    // This is the alert's last time even where the time above came from the fixing event, so the
    // two can differ.
    evtXml.alertLastTime = alert.ltime_secs;
    return true;
}

// ---- component types ----

bool getCompTypeString(int comptype, std::string &typestring) {
    // Clearing first means an unknown type leaves an empty string and not the caller's earlier
    // text.
    typestring.clear();
    const char *text = comp_type_text(comptype);
    if (!text) return false;
    typestring = text;
    return true;
}

bool getComponentInfoByType(const EventXml &event, int comptype, QorEventLog_CompsType &comp) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "getComponentInfoByType, comptype = 0x%x\n",
              static_cast<unsigned>(comptype));
    const char *text = comp_type_text(comptype);
    // The null test must come first, since comparing a std::string with a null pointer is
    // undefined. The comparison is by text because that is how the event holds its type. On false,
    // comp is unchanged.
    if (!text || event.primaryComp.compType != text) return false;
    // The member receives the text form held by the event, such as "comp_sw_port", not comptype as
    // a number.
    comp.typeInt = event.primaryComp.compType;
    comp.id = event.primaryComp.compId;
    comp.name = event.primaryComp.compName;
    return true;
}

// ---- the alarm map ----

const int64_t ALARM_MAP[ALARM_MAP_ROWS][5] = {
    // Array alert codes: the upper 16 bits are the CompType of the component family.
    {0x000300de, ENTITY_STORAGE_PORT, ALARM, OBJECT, STATUS_YELLOW},
    {0x000300fa, ENTITY_STORAGE_PORT, ALARM, OBJECT, STATUS_RED},
    {0x00030005, ENTITY_STORAGE_PORT, ALARM, OBJECT, STATUS_RED},
    {0x000300de, ENTITY_STORAGE_PORT, CONFIG_EVENT, EVENT_CONFIG_UPDATE, STATUS_NONE},
    {0x000300fa, ENTITY_STORAGE_PORT, CONFIG_EVENT, EVENT_CONFIG_DELETE, STATUS_NONE},
    {0x00030005, ENTITY_STORAGE_PORT, CONFIG_EVENT, EVENT_CONFIG_DELETE, STATUS_NONE},
    {0x000400fa, ENTITY_STORAGE_LUN, CONFIG_EVENT, EVENT_CONFIG_DELETE, STATUS_NONE},
    {0x000400fa, ENTITY_STORAGE_LUN, ALARM, OBJECT, STATUS_RED},
    {0x00090001, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_RED},
    {0x000900fa, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_RED},
    {0x000a0001, ENTITY_STORAGE_ARRAY, ALARM, SPACE_CAPACITY, STATUS_YELLOW},
    {0x000a0002, ENTITY_STORAGE_LUN, ALARM, SPACE_CAPACITY, STATUS_YELLOW},
    {0x000e0001, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_RED},
    {0x000e0002, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_RED},
    {0x000e0005, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_GREEN},
    {0x000e0006, ENTITY_STORAGE_LUN, ALARM, OBJECT, STATUS_RED},
    {0x00110002, ENTITY_STORAGE_PROCESSOR, ALARM, OBJECT, STATUS_YELLOW},
    {0x00110004, ENTITY_STORAGE_PROCESSOR, ALARM, OBJECT, STATUS_YELLOW},
    {0x00150002, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_YELLOW},
    {0x0015000c, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_RED},
    {0x001a0002, ENTITY_STORAGE_PROCESSOR, ALARM, OBJECT, STATUS_RED},
    {0x001a00de, ENTITY_STORAGE_PROCESSOR, CONFIG_EVENT, EVENT_CONFIG_UPDATE, STATUS_NONE},
    {0x001a00de, ENTITY_STORAGE_PROCESSOR, ALARM, OBJECT, STATUS_YELLOW},
    {0x001a00fa, ENTITY_STORAGE_PROCESSOR, CONFIG_EVENT, EVENT_CONFIG_DELETE, STATUS_NONE},
    {0x001a00fa, ENTITY_STORAGE_PROCESSOR, ALARM, OBJECT, STATUS_RED},
    {0x00230003, ENTITY_STORAGE_PORT, CONFIG_EVENT, EVENT_CONFIG_DELETE, STATUS_NONE},
    {0x00230003, ENTITY_STORAGE_PORT, ALARM, OBJECT, STATUS_RED},
    {0x00230004, ENTITY_STORAGE_PORT, CONFIG_EVENT, EVENT_CONFIG_DELETE, STATUS_NONE},
    {0x00230004, ENTITY_STORAGE_PORT, ALARM, OBJECT, STATUS_RED},
    {0x00250002, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_YELLOW},
    {0x00270001, ENTITY_STORAGE_LUN, ALARM, SPACE_CAPACITY, STATUS_YELLOW},
    {0x00270002, ENTITY_STORAGE_LUN, ALARM, SPACE_CAPACITY, STATUS_RED},
    {0x00270003, ENTITY_STORAGE_LUN, ALARM, OBJECT, STATUS_YELLOW},
    {0x00270004, ENTITY_STORAGE_LUN, ALARM, OBJECT, STATUS_YELLOW},
    {0x00270005, ENTITY_STORAGE_LUN, ALARM, SPACE_CAPACITY, STATUS_YELLOW},
    {0x00270006, ENTITY_STORAGE_LUN, ALARM, SPACE_CAPACITY, STATUS_RED},
    {0x00270007, ENTITY_STORAGE_LUN, ALARM, SPACE_CAPACITY, STATUS_RED},
    {0x00270008, ENTITY_STORAGE_LUN, ALARM, OBJECT, STATUS_YELLOW},
    {0x0027000e, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_YELLOW},
    {0x00270010, ENTITY_STORAGE_ARRAY, ALARM, SPACE_CAPACITY, STATUS_YELLOW},
    {0x00270011, ENTITY_STORAGE_ARRAY, ALARM, SPACE_CAPACITY, STATUS_YELLOW},
    {0x00270012, ENTITY_STORAGE_ARRAY, ALARM, SPACE_CAPACITY, STATUS_YELLOW},
    {0x00270013, ENTITY_STORAGE_ARRAY, ALARM, SPACE_CAPACITY, STATUS_YELLOW},
    {0x00270014, ENTITY_STORAGE_ARRAY, ALARM, SPACE_CAPACITY, STATUS_YELLOW},
    {0x00270015, ENTITY_STORAGE_ARRAY, ALARM, SPACE_CAPACITY, STATUS_YELLOW},
    {0x00270016, ENTITY_STORAGE_ARRAY, ALARM, SPACE_CAPACITY, STATUS_YELLOW},
    {0x00270017, ENTITY_STORAGE_ARRAY, ALARM, SPACE_CAPACITY, STATUS_YELLOW},
    {0x00270018, ENTITY_STORAGE_ARRAY, ALARM, SPACE_CAPACITY, STATUS_YELLOW},
    {0x00270050, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_YELLOW},
    {0x002900de, ENTITY_STORAGE_PORT, CONFIG_EVENT, EVENT_CONFIG_UPDATE, STATUS_NONE},
    {0x002900de, ENTITY_STORAGE_PORT, ALARM, OBJECT, STATUS_YELLOW},
    {0x003700de, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_YELLOW},
    {0x003700fa, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_RED},
    {0x003800de, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_YELLOW},
    {0x003900fa, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_RED},
    {0x003a00de, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_YELLOW},
    {0x003a00fa, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_RED},
    // The provider's codes for the event-log entries the event pass recognises.
    {0x10000001, ENTITY_STORAGE_LUN, CONFIG_EVENT, EVENT_CONFIG_NEW, STATUS_NONE},
    {0x10000002, ENTITY_STORAGE_LUN, CONFIG_EVENT, EVENT_CONFIG_DELETE, STATUS_NONE},
    {0x10000003, ENTITY_STORAGE_LUN, ALARM, CAPABILITY, STATUS_RED},
    {0x10000004, ENTITY_STORAGE_LUN, ALARM, CAPABILITY, STATUS_RED},
    {0x10000005, ENTITY_STORAGE_LUN, CONFIG_EVENT, EVENT_CONFIG_UPDATE, STATUS_NONE},
    {0x10000006, ENTITY_STORAGE_LUN, SYSTEM_EVENT, EVENT_CONFIG_UPDATE, STATUS_NONE},
    {0x10000007, ENTITY_STORAGE_LUN, CONFIG_EVENT, EVENT_CONFIG_UPDATE, STATUS_NONE},
    {0x10000008, ENTITY_STORAGE_ARRAY, SYSTEM_EVENT, EVENT_CONFIG_UPDATE, STATUS_NONE},
    {0x10000009, ENTITY_STORAGE_ARRAY, CONFIG_EVENT, EVENT_CONFIG_UPDATE, STATUS_NONE},
    {0x1000000a, ENTITY_STORAGE_PROCESSOR, CONFIG_EVENT, EVENT_CONFIG_UPDATE, STATUS_NONE},
    // A node back to normal: the event pass reads the event row first.
    {0x1000000b, ENTITY_STORAGE_PROCESSOR, CONFIG_EVENT, EVENT_CONFIG_NEW, STATUS_NONE},
    {0x1000000b, ENTITY_STORAGE_PROCESSOR, ALARM, OBJECT, STATUS_GREEN},
    {0x1000000c, ENTITY_STORAGE_ARRAY, ALARM, OBJECT, STATUS_YELLOW},
    {0x1000000d, ENTITY_STORAGE_CONTAINER, SYSTEM_EVENT, EVENT_CONFIG_NEW, STATUS_NONE},
    {0x1000000e, ENTITY_STORAGE_CONTAINER, SYSTEM_EVENT, EVENT_CONFIG_DELETE, STATUS_NONE},
    {0x1000000f, ENTITY_STORAGE_CONTAINER, SYSTEM_EVENT, EVENT_CONFIG_UPDATE, STATUS_NONE},
    {0x10000010, ENTITY_CAPABILITY_PROFILE, POLICY_EVENT, EVENT_CONFIG_NEW, STATUS_NONE},
    {0x10000011, ENTITY_CAPABILITY_PROFILE, POLICY_EVENT, EVENT_CONFIG_DELETE, STATUS_NONE},
    {0x10000012, ENTITY_CAPABILITY_PROFILE, POLICY_EVENT, EVENT_CONFIG_UPDATE, STATUS_NONE},
    {0x10000013, ENTITY_STORAGE_LUN, CONFIG_EVENT, EVENT_CONFIG_UPDATE, STATUS_NONE},
};

// One code can yield several messages, in table order. For 0x000300de the result is a yellow alarm
// on the storage port followed by a configuration update event, from two rows that are not
// adjacent.
bool getAlarmMessage(int64_t code, std::vector<AlarmMsg> &msgs) {
    msgs.clear();
    // Every row, every time: the rows of one code need not stand together.
    for (const int64_t(&row)[5] : ALARM_MAP) {
        if (row[0] != code) continue;
        // The columns behind the code are entity, action, kind and status. The table stores them
        // as plain integers, so the compiler cannot catch swapped columns; a new row must follow
        // this order for the casts to be right.
        msgs.push_back({static_cast<AlarmEntityType>(row[1]), static_cast<AlarmActionType>(row[2]),
                        static_cast<AlarmKindType>(row[3]), static_cast<AlarmStatusType>(row[4])});
    }
    // False means the code is not in the map, and msgs is then empty.
    return !msgs.empty();
}

// ---- the translated records' texts ----

std::string eventCodeHex(int64_t code) {
    // A 64-bit value has at most 16 hex digits, so the buffer has ample room. There is no prefix
    // or padding: 0x000300de gives "300de".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRIx64, code);
    return buf;
}

// Builds "{type:objId}-text". The type's name is fetched into a local first, so msg is unchanged
// when the lookup fails and false is returned.
bool eventObjectMessage(Vasa_EntityTypeEnum type, const std::string &objId, const std::string &text, std::string &msg,
                        Vasa_VASAFault &fault) {
    static const size_t kMax = 1023;
    std::string name;
    if (!get_entityTypeEnumStr(type, name, fault)) {
        VP_LOG(LOG_SEVERE, "get_entityTypeEnumStr failed");
        return false;
    }
    msg = "{" + name + ":" + objId + "}-" + text;
    // The limit counts bytes over the whole message, prefix included. Since the prefix stands
    // first, a long text loses its end while the object's name and id are normally kept.
    if (msg.size() > kMax) msg.resize(kMax);
    return true;
}

// ---- provider-generated events and alarms ----

void generateVPEventAlarm(Vasa_EntityTypeEnum entityType, Vasa_EventConfigTypeEnum configType,
                          Vasa_EventTypeEnum eventType, const std::string &entityTypeId, const std::string &entityId,
                          const std::string &arrayId, const std::string &msgId,
                          std::vector<VPGeneratedEvent> &vpEvents) {
    // Appends without checking anything; addVPEvent and addVPAlarm do their checks before they
    // call it. A direct call skips those checks.
    VPGeneratedEvent record;
    record.entityType = entityType;
    record.configType = configType;
    record.eventType = eventType;
    // The three parts are joined in this order with no separator, so array "A1", type id "VOL:"
    // and entity "7" give "A1VOL:7". A separator has to be part of the ids passed in.
    record.objId = arrayId + entityTypeId + entityId;
    record.messageId = msgId;
    vpEvents.push_back(std::move(record));
}

// A record the SOAP conversion would refuse fails the whole getEvents or getAlarms reply, so
// such a record is not added at all.
void addVPEvent(Vasa_EntityTypeEnum entityType, Vasa_EventConfigTypeEnum configType, Vasa_EventTypeEnum eventType,
                const std::string &entityTypeId, const std::string &entityId, const std::string &arrayId,
                const std::string &msgId, std::vector<VPGeneratedEvent> &vpEvents) {
    // Events need a real configuration change. NEW to DELETE is an inclusive range and so depends
    // on the enum's order.
    if (!entity_record_valid(entityType, entityTypeId, entityId, arrayId) || configType < NEW || configType > DELETE ||
        !event_type_valid(eventType)) {
        // A refusal is visible only in this log entry, since the function returns nothing. The ids
        // are printed in the order objId would have joined them.
        log_debug(LOG_FINER, __FILE__, __LINE__, "addVPEvent: not added: entity %d config %d event %d id %s%s%s\n",
                  entityType, configType, eventType, arrayId.c_str(), entityTypeId.c_str(), entityId.c_str());
        return;
    }
    generateVPEventAlarm(entityType, configType, eventType, entityTypeId, entityId, arrayId, msgId, vpEvents);
}

void addVPAlarm(Vasa_EntityTypeEnum entityType, Vasa_EventConfigTypeEnum configType, Vasa_EventTypeEnum eventType,
                const std::string &entityTypeId, const std::string &entityId, const std::string &arrayId,
                const std::string &msgId, std::vector<VPGeneratedEvent> &vpAlarms) {
    // The reverse of addVPEvent's rule: an alarm must carry the undefined value for both
    // configType and eventType, and one with a real value in either is dropped. The entity checks
    // are the same for both.
    if (configType != EVENT_CONFIG_UNDEFINED || eventType != EVENT_TYPE_UNDEFINED ||
        !entity_record_valid(entityType, entityTypeId, entityId, arrayId)) {
        log_debug(LOG_FINER, __FILE__, __LINE__, "addVPAlarm: not added: entity %d config %d event %d id %s%s%s\n",
                  entityType, configType, eventType, arrayId.c_str(), entityTypeId.c_str(), entityId.c_str());
        return;
    }
    // Alarms share the events' record type and builder, so what separates them is the list they
    // are put in and the two undefined values.
    generateVPEventAlarm(entityType, configType, eventType, entityTypeId, entityId, arrayId, msgId, vpAlarms);
}
