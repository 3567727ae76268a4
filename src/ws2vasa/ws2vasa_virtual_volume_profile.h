// Conversion of the virtual-volume profile's operations.
#ifndef WS2VASA_VIRTUAL_VOLUME_PROFILE_H
#define WS2VASA_VIRTUAL_VOLUME_PROFILE_H

#include <string>

#include "vasa2.h"
#include "vasa_vasafault.h"

// ---- enumerations that travel as text -------------------------------------------------------
// Texts match whole, exactly and with case. The strict readers refuse any other text with
// INVALID_ARGUMENT, "E0003", "Invalid argument"; the lenient ones fall back to a default. On
// failure the output is left untouched.

// "Normal", "RebindStart" (strict; "RebindEnd" is an unbind context only).
bool ws2cpp_get_bindCtxEnum(const std::string &bindCtxStr, Vasa_BindContextEnum &bindCtxEnum, Vasa_VASAFault &vFault);
// "Normal", "RebindStart", "RebindEnd" (strict).
bool ws2cpp_get_unbindCtxEnum(const std::string &unbindCtxStr, Vasa_UnbindContextEnum &unbindCtxEnum,
                              Vasa_VASAFault &vFault);
// "SnapshotReadOnly", "SnapshotReadWrite"; anything else SNAPSHOT_UNDEFINED (always true).
bool ws2cpp_get_snapTypeEnum(const std::string &snapTypeStr, Vasa_SnapTypeEnum &snapTypeEnum, Vasa_VASAFault &vFault);
// "None", "LocalBind", "GlobalBind"; anything else UNKNOWN_BIND (always true).
bool ws2cpp_get_inBandBindCapEnum(const std::string &bindStr, Vasa_InBandBindCapabilityEnum &bindEnum,
                                  Vasa_VASAFault &vFault);
// "NFS", "SCSI", "NFS4x" (strict).
bool ws2cpp_get_peTypeEnum(const std::string &peTypeStr, Vasa_ProtocolEndpointTypeEnum &peTypeEnum,
                           Vasa_VASAFault &vFault);
// UNDEFINED_BIND gives the empty text, NONE/LOCAL/GLOBAL_BIND their texts; any other value is a
// conversion fault "Invalid InBandBindCapability Enum".
bool ws2cpp_get_inBandBindCapEnumStr(Vasa_InBandBindCapabilityEnum bindEnum, std::string &bindStr,
                                     Vasa_VASAFault &vFault);

#endif
