#include "ws2vasa_virtual_volume_profile.h"

#include "log.h"
#include "ws2vasa_common.h"

namespace {

// Indexed by the enumeration value; entries 0 and 1 (undefined, unknown) are never matched or sent.
const char *const INBAND_BIND_CAP_ENUM_STRING[] = {"Undefined", "Unknown", "None", "LocalBind", "GlobalBind"};
const char *const UNBIND_CONTEXT_ENUM_STRING[] = {"Undefined", "Unknown", "Normal", "RebindStart", "RebindEnd"};
const char *const SNAP_TYPE_ENUM_STRING[] = {"Undefined", "Unknown", "SnapshotReadOnly", "SnapshotReadWrite"};
const char *const BIND_CTX_ENUM_STRING[] = {"Undefined", "Unknown", "Normal", "RebindStart"};

// The value (2 and up) whose text equals `text`, or -1.
template <size_t N>
int find_text(const char *const (&table)[N], const std::string &text) {
    for (size_t i = 2; i < N; ++i)
        if (text == table[i]) return static_cast<int>(i);
    return -1;
}

template <class Enum, size_t N>
bool read_strict(const char *const (&table)[N], const std::string &text, Enum &out, const char *format,
                 Vasa_VASAFault &vFault) {
    int found = find_text(table, text);
    if (found >= 0) {
        out = static_cast<Enum>(found);
        return true;
    }
    log_debug(LOG_SEVERE, __FILE__, __LINE__, format, text.c_str());
    vFault = INVALID_ARGUMENT;
    vFault.setMessageId("E0003");
    vFault.setMessage(vFault.getFaultString());
    return false;
}

}  // namespace

bool ws2cpp_get_bindCtxEnum(const std::string &bindCtxStr, Vasa_BindContextEnum &bindCtxEnum, Vasa_VASAFault &vFault) {
    return read_strict(BIND_CTX_ENUM_STRING, bindCtxStr, bindCtxEnum,
                       "ws2cpp_get_bindCtxEnum:\n            Invalid BindContext: %s\n\n", vFault);
}

bool ws2cpp_get_unbindCtxEnum(const std::string &unbindCtxStr, Vasa_UnbindContextEnum &unbindCtxEnum,
                              Vasa_VASAFault &vFault) {
    return read_strict(UNBIND_CONTEXT_ENUM_STRING, unbindCtxStr, unbindCtxEnum,
                       "ws2cpp_get_unbindCtxEnum:\n            Invalid UnbindContext: %s\n\n", vFault);
}

bool ws2cpp_get_peTypeEnum(const std::string &peTypeStr, Vasa_ProtocolEndpointTypeEnum &peTypeEnum,
                           Vasa_VASAFault &vFault) {
    return read_strict(PE_TYPE_ENUM_STRING, peTypeStr, peTypeEnum,
                       "ws2cpp_get_peTypeEnum:\n            Invalid ProtocolEndpointType: %s\n\n", vFault);
}

bool ws2cpp_get_snapTypeEnum(const std::string &snapTypeStr, Vasa_SnapTypeEnum &snapTypeEnum, Vasa_VASAFault &) {
    int found = find_text(SNAP_TYPE_ENUM_STRING, snapTypeStr);
    snapTypeEnum = found >= 0 ? static_cast<Vasa_SnapTypeEnum>(found) : SNAPSHOT_UNDEFINED;
    return true;
}

bool ws2cpp_get_inBandBindCapEnum(const std::string &bindStr, Vasa_InBandBindCapabilityEnum &bindEnum,
                                  Vasa_VASAFault &) {
    int found = find_text(INBAND_BIND_CAP_ENUM_STRING, bindStr);
    bindEnum = found >= 0 ? static_cast<Vasa_InBandBindCapabilityEnum>(found) : UNKNOWN_BIND;
    return true;
}

bool ws2cpp_get_inBandBindCapEnumStr(Vasa_InBandBindCapabilityEnum bindEnum, std::string &bindStr,
                                     Vasa_VASAFault &vFault) {
    if (bindEnum == UNDEFINED_BIND) {
        bindStr.clear();
        return true;
    }
    if (bindEnum >= NONE_BIND && bindEnum <= GLOBAL_BIND) {
        bindStr = INBAND_BIND_CAP_ENUM_STRING[bindEnum];
        return true;
    }
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_get_inBandBindCapEnumStr:\n        Invalid InBandBindCapability Enum\n\n");
    ws2cpp_set_conversion_fault(vFault, "Invalid InBandBindCapability Enum");
    return false;
}
