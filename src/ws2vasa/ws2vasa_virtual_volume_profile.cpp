/*
 * Carries the virtual volume operations between the web service binding's adb_ objects and the
 * provider's own records. A handler opens a Ws2vasaFrame, gets the request's values and the
 * cookies, calls its vasa_ operation and hands the result to the frame as a response object, a
 * task body or an empty reply; failures leave as the frame's fault. Create and the two clones
 * fetch the cookies before they read the request, the other handlers read it first. A storage
 * profile filled by a reader belongs to the handler's side, which must release it after success
 * and failure alike.
 */
#include "ws2vasa_virtual_volume_profile.h"
#include "ws2vasa_virtual_volume_profile_internal.h"

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "axutil_base64_binary.h"
#include "log.h"
#include "vasa_common_objs.h"
#include "vasa_storage_migration/vasa_storage_migration.h"
#include "vasa_task/vasa_task.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_sublun.h"
#include "ws2vasa_anytype.h"
#include "ws2vasa_common.h"
#include "ws2vasa_enum_text.h"
#include "ws2vasa_list.h"
#include "ws2vasa_vvol_frame.h"

using ws2vasa_list::request_texts;
using namespace ws2vasa_vvol_profile;

namespace {

// Indexed by the enumeration value; entries 0 and 1 (undefined, unknown) are never matched or sent.
const char *const INBAND_BIND_CAP_ENUM_STRING[] = {"Undefined", "Unknown", "None", "LocalBind", "GlobalBind"};
// Position is meaning: a found index is cast straight to the enumeration, so an entry may only be
// added or moved together with its enumeration value.
const char *const UNBIND_CONTEXT_ENUM_STRING[] = {"Undefined", "Unknown", "Normal", "RebindStart", "RebindEnd"};
const char *const SNAP_TYPE_ENUM_STRING[] = {"Undefined", "Unknown", "SnapshotReadOnly", "SnapshotReadWrite"};
// One entry shorter than the unbind table: "RebindEnd" is a valid unbind context (4) but is
// refused as a bind context.
const char *const BIND_CTX_ENUM_STRING[] = {"Undefined", "Unknown", "Normal", "RebindStart"};

// The texts of a table above from 2 on.
template <size_t N>
EnumTexts wire_texts(const char *const (&table)[N]) {
    // Gives the table with its first and last usable index. A table of five entries yields 2..4,
    // one of four yields 2..3, so a new text at the end of a table is picked up without a change
    // here.
    return {table, 2, static_cast<int>(N) - 1};
}

// Looks the text up among the sendable entries and casts its index. With the unbind table "Normal"
// gives 2, while "Unknown" is refused although it stands in the table, because index 1 lies below
// the range. The format is used as it is and must hold exactly one %s for the text.
template <class Enum, size_t N>
bool read_strict(const char *const (&table)[N], const std::string &text, Enum &out, const char *format,
                 Vasa_VASAFault &vFault) {
    int found = enum_value(wire_texts(table), text);
    if (found >= 0) {
        out = static_cast<Enum>(found);
        return true;
    }
    log_debug(LOG_SEVERE, __FILE__, __LINE__, format, text.c_str());
    // out is left as the caller set it; only a match writes to it.
    return vasa_fail(vFault, INVALID_ARGUMENT, "");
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

// PE_TYPE_ENUM_STRING is not defined in this source. Its declaration must show the array's size,
// since the template deduces the range of valid entries from it.
bool ws2cpp_get_peTypeEnum(const std::string &peTypeStr, Vasa_ProtocolEndpointTypeEnum &peTypeEnum,
                           Vasa_VASAFault &vFault) {
    return read_strict(PE_TYPE_ENUM_STRING, peTypeStr, peTypeEnum,
                       "ws2cpp_get_peTypeEnum:\n            Invalid ProtocolEndpointType: %s\n\n", vFault);
}

// Lenient, unlike the three readers above: a text outside the table is neither logged nor refused.
// The caller gets true and must look for SNAPSHOT_UNDEFINED to notice it.
bool ws2cpp_get_snapTypeEnum(const std::string &snapTypeStr, Vasa_SnapTypeEnum &snapTypeEnum, Vasa_VASAFault &) {
    int found = enum_value(wire_texts(SNAP_TYPE_ENUM_STRING), snapTypeStr);
    snapTypeEnum = found >= 0 ? static_cast<Vasa_SnapTypeEnum>(found) : SNAPSHOT_UNDEFINED;
    return true;
}

// Also lenient, but the fallback is UNKNOWN_BIND and not the undefined value. The difference
// matters on the way back: the writer below turns UNDEFINED_BIND into an empty text, and has no
// text for UNKNOWN_BIND.
bool ws2cpp_get_inBandBindCapEnum(const std::string &bindStr, Vasa_InBandBindCapabilityEnum &bindEnum,
                                  Vasa_VASAFault &) {
    int found = enum_value(wire_texts(INBAND_BIND_CAP_ENUM_STRING), bindStr);
    bindEnum = found >= 0 ? static_cast<Vasa_InBandBindCapabilityEnum>(found) : UNKNOWN_BIND;
    return true;
}

bool ws2cpp_get_inBandBindCapEnumStr(Vasa_InBandBindCapabilityEnum bindEnum, std::string &bindStr,
                                     Vasa_VASAFault &vFault) {
    // Must come before the table lookup: the value lies below the sendable range, so the lookup
    // would find no text and the unset capability would end in a conversion fault.
    if (bindEnum == UNDEFINED_BIND) {
        bindStr.clear();
        return true;
    }
    if (const char *text = enum_text(wire_texts(INBAND_BIND_CAP_ENUM_STRING), bindEnum)) {
        bindStr = text;
        return true;
    }
    log_debug(LOG_SEVERE, __FILE__, __LINE__,
              "ws2cpp_get_inBandBindCapEnumStr:\n        Invalid InBandBindCapability Enum\n\n");
    // Reached for a value with no sendable text, such as UNKNOWN_BIND. bindStr keeps its earlier
    // content then, so it may be used only after a true result.
    ws2cpp_set_conversion_fault(vFault, "Invalid InBandBindCapability Enum");
    return false;
}

// ---- helpers of every handler family (ws2vasa_virtual_volume_profile_internal.h) ----

namespace ws2vasa_vvol_profile {

// A request text: empty when absent. Present texts are traced "<function>: <what> from ADB: %s",
// absent ones "<function>: <what> from ADB is NULL" (level 6).
std::string adb_text(const axis2_char_t *text, const char *function, const char *what) {
    // Tested before anything else because building a std::string from a null pointer is undefined.
    // The trace is the one place where an absent text still differs from an empty one; the caller
    // sees the same result for both.
    if (!text) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: %s from ADB is NULL", function, what);
        return std::string();
    }
    // log_client_text builds a printable copy, which is spared when the level is off. The returned
    // text is the original one, not that copy.
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: %s from ADB: %s", function, what,
                  log_client_text(text).c_str());
    return text;
}

// Binds the element release to the (env, list) form that reply_object takes as its last argument.
void free_texts(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, ws2vasa_list::free_text);
}

// The request's array id, traced; empty when absent.
std::string read_array_id(const char *handler, const char *arrayId) {
    // Does the same as adb_text, but with the trace wording of the handlers that take an array id.
    if (!arrayId) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: From ADB arrayId is NULL", handler);
        return "";
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: From ADB arrayId: %s", handler, log_client_text(arrayId).c_str());
    return arrayId;
}

// A request text, traced at level 6 with `present` (one %s) or `absent`; empty when absent.
std::string traced_text(const axis2_char_t *text, const char *present, const char *absent) {
    // absent may itself be null, and then a missing text leaves no trace at all. present has no
    // such case: it serves as the format and must contain one %s and no other conversion.
    if (!text) {
        if (absent) log_debug(LOG_FINEST, __FILE__, __LINE__, "%s", absent);
        return std::string();
    }
    if (log_enabled(LOG_FINEST)) log_debug(LOG_FINEST, __FILE__, __LINE__, present, log_client_text(text).c_str());
    return text;
}

}  // namespace ws2vasa_vvol_profile

// ---- request readers ----

namespace {

// The request's metadata items into `metadata` (a later name replaces an earlier one, absent
// items skipped), traced as "<function>: Size of Metadata: %d".
template <class Request>
void read_metadata(const axutil_env_t *env, Request *request, int (*size_of)(Request *, const axutil_env_t *),
                   adb_NameValuePair_t *(*item_at)(Request *, const axutil_env_t *, int), const char *function,
                   std::map<std::string, std::string> &metadata, Vasa_VASAFault &fault) {
    // The accessors come in as function pointers, from which Request is deduced, so the create,
    // clone and fast clone requests share this loop though their types are unrelated. Entries
    // already in metadata are kept unless an item has the same name.
    const int count = size_of(request, env);
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Size of Metadata: %d", function, count);
    for (int i = 0; i < count; ++i) {
        adb_NameValuePair_t *item = item_at(request, env, i);
        if (!item) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: NameValuePair from ADB is NULL", function);
            // A nil item counts in the traced size but adds no entry, so the map can be smaller
            // than the size in the trace for this reason as well as through repeated names.
            continue;
        }
        ws2cpp_set_vasa_nameValuePair(env, item, metadata, fault);
    }
}

// The request's storage profile into `profile`, which starts with every member defined (an absent
// profile leaves it so, traced "<function>: <what> from ADB is NULL"). False: the reader's fault,
// logged as `failedLine`.
bool read_profile(const axutil_env_t *env, adb_StorageProfile_t *adbProfile, const char *function, const char *what,
                  const char *failedLine, Vasa_StorageProfile &profile, Vasa_VASAFault &fault) {
    // Done before the null test, so that an absent profile also leaves defined members behind. The
    // old content is overwritten, so callers pass a profile that has not been filled yet.
    profile = Vasa_StorageProfile();
    if (!adbProfile) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: %s from ADB is NULL", function, what);
        return true;
    }
    // A failed conversion may leave the profile partly filled. It is not released here: the
    // handlers do that after a false result.
    if (ws2cpp_set_vasa_storageProfile(env, adbProfile, profile, fault)) return true;
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s", failedLine);
    return false;
}

}  // namespace

bool ws2cpp_set_metadata_createVvol(const axutil_env_t *env, adb_createVirtualVolume_t *_createVirtualVolume,
                                    std::map<std::string, std::string> &metadata, Vasa_VASAFault &vasaFault) {
    read_metadata(env, _createVirtualVolume, adb_createVirtualVolume_sizeof_metadata,
                  adb_createVirtualVolume_get_metadata_at, "ws2cpp_set_metadata_createVvol", metadata, vasaFault);
    return true;
}

// The type is read first, so an unusable one ends the reading before the profile is touched. After
// a false result the outputs are therefore set only up to the failing step, and the handler must
// do no more with them than release the profile.
bool ws2cpp_set_inputParams_createVvol(const axutil_env_t *env, adb_createVirtualVolume_t *_createVirtualVolume,
                                       Vasa_VVolTypeEnum &vvolTypeEnum, std::string &containerId,
                                       Vasa_StorageProfile &storageProfile, std::string &containerCookie,
                                       std::map<std::string, std::string> &metadata, int64_t &sizeInMB,
                                       Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_inputParams_createVvol";
    // The binding requires the type: an absent one reads as the empty text, which no value has.
    const std::string vvolType = adb_text(adb_createVirtualVolume_get_vvolType(_createVirtualVolume, env), kFunction,
                                          "vvolType");
    if (!ws2cpp_get_vvolTypeEnum(vvolType, vvolTypeEnum, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: ws2cpp_get_vvolTypeEnum failed\n\n", kFunction);
        return false;
    }
    containerId = adb_text(adb_createVirtualVolume_get_containerId(_createVirtualVolume, env), kFunction,
                           "containerId");
    containerCookie = adb_text(adb_createVirtualVolume_get_containerCookie(_createVirtualVolume, env), kFunction,
                               "containerCookie");
    // Taken over as the binding gives it; the reader applies no range, so a zero or negative
    // number reaches the operation unchanged.
    sizeInMB = adb_createVirtualVolume_get_sizeInMB(_createVirtualVolume, env);
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: sizeInMB from ADB: %ld", kFunction, static_cast<long>(sizeInMB));
    if (!read_profile(env, adb_createVirtualVolume_get_storageProfile(_createVirtualVolume, env), kFunction,
                      "storageProfile", "ws2cpp_set_inputParams_createVvol: ws2cpp_set_vasa_storageProfile failed\n\n",
                      storageProfile, vFault))
        return false;
    // Comes last because it cannot fail: once the profile has been converted, nothing can turn the
    // reading into a failure any more.
    return ws2cpp_set_metadata_createVvol(env, _createVirtualVolume, metadata, vFault);
}

bool ws2cpp_set_metadata_cloneVvol(const axutil_env_t *env, adb_cloneVirtualVolume_t *_cloneVirtualVolume,
                                   std::map<std::string, std::string> &metadata, Vasa_VASAFault &vasaFault) {
    read_metadata(env, _cloneVirtualVolume, adb_cloneVirtualVolume_sizeof_metadata,
                  adb_cloneVirtualVolume_get_metadata_at, "ws2cpp_set_metadata_cloneVvol", metadata, vasaFault);
    return true;
}

// Only the profile can make this fail. An absent vvolId or newContainerId arrives as the empty
// text and is left for the operation to judge, and an absent profile counts as success with
// default members.
bool ws2cpp_set_inputParams_cloneVvol(const axutil_env_t *env, adb_cloneVirtualVolume_t *_cloneVirtualVolume,
                                      std::string &vvolId, std::string &newContainerId,
                                      Vasa_StorageProfile &newProfile, std::string &containerCookie,
                                      std::map<std::string, std::string> &metadata, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_inputParams_cloneVvol";
    vvolId = adb_text(adb_cloneVirtualVolume_get_vvolId(_cloneVirtualVolume, env), kFunction, "vvolId");
    newContainerId =
        adb_text(adb_cloneVirtualVolume_get_newContainerId(_cloneVirtualVolume, env), kFunction, "newContainerId");
    containerCookie =
        adb_text(adb_cloneVirtualVolume_get_containerCookie(_cloneVirtualVolume, env), kFunction, "containerCookie");
    if (!read_profile(env, adb_cloneVirtualVolume_get_newProfile(_cloneVirtualVolume, env), kFunction, "newProfile",
                      "ws2cpp_set_inputParams_cloneVvol:\n                  ws2cpp_set_vasa_storageProfile failed\n\n",
                      newProfile, vFault))
        return false;
    return ws2cpp_set_metadata_cloneVvol(env, _cloneVirtualVolume, metadata, vFault);
}

bool ws2cpp_set_metadata_fastCloneVvol(const axutil_env_t *env, adb_fastCloneVirtualVolume_t *_fastCloneVirtualVolume,
                                       std::map<std::string, std::string> &metadata, Vasa_VASAFault &vasaFault) {
    read_metadata(env, _fastCloneVirtualVolume, adb_fastCloneVirtualVolume_sizeof_metadata,
                  adb_fastCloneVirtualVolume_get_metadata_at, "ws2cpp_set_metadata_fastCloneVvol", metadata,
                  vasaFault);
    return true;
}

// Like the clone reader but without a container id, as this request has none to read. The metadata
// and cookie parameters stand in the opposite order to the clone reader's, so a call cannot simply
// be copied from one to the other.
bool ws2cpp_set_inputParams_fastCloneVvol(const axutil_env_t *env, adb_fastCloneVirtualVolume_t *_fastCloneVirtualVolume,
                                          std::string &vvolId, Vasa_StorageProfile &storageProfile,
                                          std::map<std::string, std::string> &metadata, std::string &containerCookie,
                                          Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_inputParams_fastCloneVvol";
    vvolId = adb_text(adb_fastCloneVirtualVolume_get_vvolId(_fastCloneVirtualVolume, env), kFunction, "vvolId");
    containerCookie = adb_text(adb_fastCloneVirtualVolume_get_containerCookie(_fastCloneVirtualVolume, env),
                               kFunction, "containerCookie");
    // The trace calls this value "StorageProfile" although it is read from the request's
    // newProfile element, which helps to know when searching a log.
    if (!read_profile(env, adb_fastCloneVirtualVolume_get_newProfile(_fastCloneVirtualVolume, env), kFunction,
                      "StorageProfile", "ws2cpp_set_inputParams_fastCloneVvol: ws2cpp_set_vasa_storageProfile failed",
                      storageProfile, vFault))
        return false;
    return ws2cpp_set_metadata_fastCloneVvol(env, _fastCloneVirtualVolume, metadata, vFault);
}

// Both values are optional for the reader, which returns true on its only path; the delete handler
// relies on that and ignores the result.
bool ws2vasa_set_inputParams_deleteVirtualVolume(const axutil_env_t *env, adb_deleteVirtualVolume_t *_deleteVirtualVolume,
                                                 std::string &vvolId, std::string &containerCookie, Vasa_VASAFault &) {
    const char kFunction[] = "ws2vasa_set_inputParams_deleteVirtualVolume";
    // The label begins with a line break, so in the trace the value's name stands on the line
    // after the function's name.
    vvolId = adb_text(adb_deleteVirtualVolume_get_vvolId(_deleteVirtualVolume, env), kFunction,
                      "\n                vvolId");
    containerCookie = adb_text(adb_deleteVirtualVolume_get_containerCookie(_deleteVirtualVolume, env), kFunction,
                               "\n              containerCookie");
    return true;
}

// Cannot fail, so the handler ignores the result. It has its own loop instead of read_metadata
// because its trace lines differ, among them a separate one for an empty list.
bool ws2cpp_set_inputParams_updateVirtualVolumeMetaData(const axutil_env_t *env,
                                                        adb_updateVirtualVolumeMetaData_t *request,
                                                        std::string &vvolId,
                                                        std::map<std::string, std::string> &nameValuePair,
                                                        std::string &containerCookie, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_inputParams_updateVirtualVolumeMetaData";
    vvolId = adb_text(adb_updateVirtualVolumeMetaData_get_vvolId(request, env), kFunction, "vvolId");
    containerCookie = adb_text(adb_updateVirtualVolumeMetaData_get_containerCookie(request, env), kFunction,
                               "containerCookie");
    const int count = adb_updateVirtualVolumeMetaData_sizeof_keyValuePair(request, env);
    // An empty list is a valid request: nameValuePair stays as the caller passed it, and the
    // operation runs with no pairs to apply.
    if (count == 0) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              NameValuePair list from ABD is empty", kFunction);
        return true;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n         Size of NameValuePair list: %d", kFunction, count);
    for (int i = 0; i < count; ++i) {
        adb_NameValuePair_t *pair = adb_updateVirtualVolumeMetaData_get_keyValuePair_at(request, env, i);
        if (!pair) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n                  NameValuePair from ADB is NULL",
                      kFunction);
            continue;
        }
        // Pairs go in by name, in request order, so the last of several pairs with one name
        // decides the value.
        ws2cpp_set_vasa_nameValuePair(env, pair, nameValuePair, vFault);
    }
    return true;
}

// Turns the constraints into a map, which loses their order and their duplicates. It returns true
// on its only path; the keys are not compared with any list of known ones here.
bool ws2cpp_set_searchConstraint(const axutil_env_t *env, adb_queryVirtualVolume_t *_queryVirtualVolume,
                                 std::map<std::string, std::string> &searchConstraint, Vasa_VASAFault &) {
    const char kFunction[] = "ws2cpp_set_searchConstraint";
    const int count = adb_queryVirtualVolume_sizeof_searchConstraint(_queryVirtualVolume, env);
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Size of SearchConstraint: %d", kFunction, count);
    for (int i = 0; i < count; ++i) {
        adb_QueryConstraint_t *item = adb_queryVirtualVolume_get_searchConstraint_at(_queryVirtualVolume, env, i);
        if (!item) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: QueryConstraint from ADB is NULL", kFunction);
            continue;
        }
        // Declared inside the loop so that each item starts with two empty texts. Declared
        // outside, an item without a value would inherit the value of the item before it.
        std::string key, value;
        if (const axis2_char_t *k = adb_QueryConstraint_get_key(item, env)) {
            key = k;
            if (log_enabled(LOG_FINEST))
                log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Key: %s", kFunction, log_client_text(key).c_str());
        } else {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: QueryConstraint KEY from ADB is NULL", kFunction);
        }
        if (const axis2_char_t *v = adb_QueryConstraint_get_value(item, env)) {
            value = v;
            if (log_enabled(LOG_FINEST))
                log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Value: %s", kFunction, log_client_text(value).c_str());
        } else {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: QueryConstraint VALUE from ADB is NULL", kFunction);
        }
        // Assignment, not insertion, so the later item wins: key "a" with value "1" and then key
        // "a" with value "2" leave one entry, "a" to "2". Items without a key share the entry of
        // the empty key in the same way.
        searchConstraint[key] = value;
    }
    return true;
}

// ---- response builders ----

bool ws2cpp_create_adbVvolInfo(const axutil_env_t *env, const Vasa_VirtualVolumeInfo &vvolInfo,
                               adb_VirtualVolumeInfo_t **adbVvolInfo, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbVvolInfo";
    // A volume needs at least one metadata pair and a vvolId to go out. uniqueId is left out of
    // the test because it may be nil, as handled below. Testing first means there is nothing to
    // release on this path.
    if (vvolInfo.metadata.empty() || vvolInfo.vvolId.empty()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Nil value found in non-nillable property", kFunction);
        ws2cpp_set_conversion_fault(vFault, "Nil value found in non-nillable property");
        return false;
    }
    axutil_array_list_t *metadata = nullptr;
    if (!ws2cpp_create_adbNameValuePairList(env, vvolInfo.metadata, &metadata, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n              ws2cpp_create_adbNameValuePairList failed\n",
                  kFunction);
        return false;
    }
    // On success the created object takes the metadata list over, so the list must not be released
    // here afterwards.
    adb_VirtualVolumeInfo_t *created =
        adb_VirtualVolumeInfo_create_with_values(env, vvolInfo.uniqueId.c_str(), metadata, vvolInfo.vvolId.c_str());
    if (!created) {
        // Without the object nobody else holds the list, so the pairs and the list itself are
        // released here before the fault is set.
        ws2vasa_list::free_objects(env, metadata, adb_NameValuePair_free);
        return ws2vasa_list::not_created(kFunction, "adb_VirtualVolumeInfo_create_with_values", vFault);
    }
    // The object was created with an empty text for the identifier; this marks the element as nil,
    // so that a missing identifier does not go out as an empty one.
    if (vvolInfo.uniqueId.empty()) adb_VirtualVolumeInfo_set_uniqueIdentifier_nil(created, env);
    *adbVvolInfo = created;
    return true;
}

// Turns the records into the list in their order. One record that cannot be sent fails the whole
// answer, so the caller gets the complete list or a fault, not a shortened list.
bool ws2cpp_create_adbVvolInfoList(const axutil_env_t *env, const std::vector<Vasa_VirtualVolumeInfo> &vvolInfo,
                                   axutil_array_list_t **adbVirtualVolumeInfoList, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbVvolInfoList";
    // The output pointer is not written here, so a caller must have set it to null beforehand to
    // recognise "no list".
    if (vvolInfo.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Size of the list returned by VASA is 0", kFunction);
        return true;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Size of the list returned by VASA is: %d", kFunction,
              static_cast<int>(vvolInfo.size()));
    return ws2vasa_list::build_list(
        env, kFunction, vvolInfo, adbVirtualVolumeInfoList, adb_VirtualVolumeInfo_free,
        [&](const Vasa_VirtualVolumeInfo &info, adb_VirtualVolumeInfo_t **object) {
            // vFault is captured by reference, so the fault set for the single record is the one
            // that the handler finally sends; the extra line only shows in the log which list was
            // being built.
            if (ws2cpp_create_adbVvolInfo(env, info, object, vFault)) return true;
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n                  ws2cpp_create_adbVvolInfo failed\n",
                      kFunction);
            return false;
        },
        vFault);
}

// ---- handlers ----

namespace {

// The counterpart of free_texts for a list of info objects. The two must not be exchanged, since
// the elements are released by different functions.
void free_vvol_infos(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_VirtualVolumeInfo_free);
}

}  // namespace

adb_queryVirtualVolumeResponse_t *ws2vasa_queryVirtualVolume(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                             adb_queryVirtualVolume_t *request,
                                                             axis2_skel_vasaService_queryVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_queryVirtualVolume", ws2cpp_create_adbFault_queryVvol, slot);
    std::map<std::string, std::string> searchConstraint;
    // The comma expression first has the frame record the failure and then yields the nullptr that
    // the handler returns. The same form is used in the handlers below.
    if (!ws2cpp_set_searchConstraint(env, request, searchConstraint, frame.fault))
        return frame.fail("ws2cpp_set_searchConstraint"), nullptr;
    // A plain return is enough, here and in the other handlers that call read_cookies: no fail
    // call follows a false result.
    if (!frame.read_cookies()) return nullptr;
    std::vector<std::string> vvolIds;
    if (!vasa_queryVirtualVolume(frame.cookies, searchConstraint, vvolIds, frame.fault))
        return frame.fail("vasa_queryVirtualVolume"), nullptr;
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbListOfStrings(env, vvolIds, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbListOfStrings"), nullptr;
    // The frame gets the release function together with the list, because the list still needs an
    // owner if the response object cannot be created.
    return frame.reply_object(adb_queryVirtualVolumeResponse_create_with_values, list, free_texts);
}

adb_queryVirtualVolumeInfoResponse_t *ws2vasa_queryVirtualVolumeInfo(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryVirtualVolumeInfo_t *request,
    axis2_skel_vasaService_queryVirtualVolumeInfo_fault *slot) {
    const char kHandler[] = "ws2vasa_queryVirtualVolumeInfo";
    Ws2vasaFrame<axis2_skel_vasaService_queryVirtualVolumeInfo_fault> frame(
        env, msg_ctx, kHandler, ws2cpp_create_adbFault_queryVvolInfo, slot);
    // Unlike the two query steps that follow, this cannot fail. The last format traces a nil entry
    // and takes only the handler's name, while the one before it takes the name and the text.
    const std::vector<std::string> vvolIds = request_texts(
        env, request, adb_queryVirtualVolumeInfo_sizeof_vvolId, adb_queryVirtualVolumeInfo_get_vvolId_at, kHandler,
        {nullptr, "%s: Size of vvolId list: %d", "%s: vvolId: %s", "%s: vvolId is NULL"});
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_VirtualVolumeInfo> vvolInfo;
    if (!vasa_queryVirtualVolumeInfo(frame.cookies, vvolIds, vvolInfo, frame.fault))
        return frame.fail("vasa_queryVirtualVolumeInfo"), nullptr;
    // Stays null when the operation finds no volume, as the list builder then succeeds without
    // making a list. The response is created all the same, so an empty result is an answer and not
    // a fault.
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbVvolInfoList(env, vvolInfo, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbVvolInfoList"), nullptr;
    log_debug(LOG_FINEST, __FILE__, __LINE__,
              "%s: Successfully created ADB VirtualVolumeInfo list for response", kHandler);
    return frame.reply_object(adb_queryVirtualVolumeInfoResponse_create_with_values, list, free_vvol_infos);
}

// This operation has no response content, so the handler returns a status instead of an object:
// AXIS2_FAILURE on the paths that end in a fault, otherwise whatever reply_empty reports.
axis2_status_t ws2vasa_updateVirtualVolumeMetaData(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                   adb_updateVirtualVolumeMetaData_t *request,
                                                   axis2_skel_vasaService_updateVirtualVolumeMetaData_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_updateVirtualVolumeMetaData_fault> frame(
        env, msg_ctx, "ws2vasa_updateVirtualVolumeMetaData", ws2cpp_create_adbFault_updateVvolMetadata, slot);
    std::string vvolId, containerCookie;
    std::map<std::string, std::string> nameValuePair;
    ws2cpp_set_inputParams_updateVirtualVolumeMetaData(env, request, vvolId, nameValuePair, containerCookie,
                                                       frame.fault);
    if (!frame.read_cookies()) return AXIS2_FAILURE;
    if (!vasa_updateVirtualVolumeMetadata(frame.cookies, vvolId, nameValuePair, containerCookie, frame.fault))
        return frame.fail("vasa_updateVirtualVolumeMetaData"), AXIS2_FAILURE;
    return frame.reply_empty();
}

adb_createVirtualVolumeResponse_t *ws2vasa_createVirtualVolume(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                               adb_createVirtualVolume_t *request,
                                                               axis2_skel_vasaService_createVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_createVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_createVirtualVolume", ws2cpp_create_adbFault_createVvol, slot);
    frame.enter();
    // The cookies come before the request here, so a caller with neither a session nor a valid
    // volume type is told about the session. No profile exists yet, so returning directly leaks
    // nothing.
    if (!frame.read_cookies()) return nullptr;
    Vasa_VVolTypeEnum vvolTypeEnum = VVOL_UNDEFINED;
    std::string containerId, containerCookie;
    Vasa_StorageProfile storageProfile;
    std::map<std::string, std::string> metadata;
    int64_t sizeInMB = 0;
    if (!ws2cpp_set_inputParams_createVvol(env, request, vvolTypeEnum, containerId, storageProfile, containerCookie,
                                           metadata, sizeInMB, frame.fault)) {
        // Needed even when the reader stopped at the volume type: the profile then still has its
        // default members, and the one release covers that case and a partly converted profile
        // alike.
        ws2cpp_free_storageProfile(storageProfile);
        return frame.fail("ws2cpp_set_inputParams_createVvol"), nullptr;
    }
    Vasa_TaskInfo taskInfo;
    // The outcome is kept and not acted on at once, because the profile must be released first
    // whichever way the operation ended.
    const bool ran = vasa_createVirtualVolume(frame.cookies, containerId, vvolTypeEnum, storageProfile,
                                              static_cast<long>(sizeInMB), metadata, containerCookie, taskInfo,
                                              frame.fault);
    ws2cpp_free_storageProfile(storageProfile);
    // Receives the outcome and both step names: ran tells it whether there is a task to write or a
    // failure to report under the operation's name. taskInfo is handed over with it and is not
    // used here afterwards.
    frame.reply_task(ran, "vasa_createVirtualVolume", taskInfo, "ws2cpp_create_adbCreateVVResNode",
                     ws2cpp_create_adbCreateVVResNode);
    frame.exit();
    return nullptr;
}

namespace {

// The clone handlers' steps after the request was read: the operation, the task body, the
// releases and the answer (the handler frame's form (b)).
template <class Slot, class Operation>
void answer_with_task(Ws2vasaFrame<Slot> &frame, Operation operation, const char *operationName,
                      bool (*writer)(const axutil_env_t *, const Vasa_TaskInfo &, axiom_node_t **, Vasa_VASAFault &),
                      const char *writerName, Vasa_StorageProfile &profile) {
    Vasa_TaskInfo taskInfo;
    axiom_node_t *response_node = nullptr;
    // The operation is given only the task record; its other arguments are captured by the
    // caller's lambda. That is how two operations with different argument lists fit one template.
    bool ok = operation(taskInfo);
    if (!ok)
        frame.log_failed(operationName);
    else if (!(ok = writer(frame.env, taskInfo, &response_node, frame.fault)))
        frame.log_failed(writerName);
    // Released only now, since the operation reads the profile through a reference, and before the
    // branch, so that no outcome can skip it. The response node has been built from the task by
    // this point.
    ws2cpp_free_storageProfile(profile);
    ws2cpp_free_taskInfo(taskInfo);
    // The failing step has already been logged by name above, so the failure is passed on without
    // a second log line.
    if (ok)
        frame.reply_body(response_node);
    else
        frame.fail_silently();
}

}  // namespace

adb_cloneVirtualVolumeResponse_t *ws2vasa_cloneVirtualVolume(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                             adb_cloneVirtualVolume_t *request,
                                                             axis2_skel_vasaService_cloneVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_cloneVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_cloneVirtualVolume", ws2cpp_create_adbFault_cloneVvol, slot);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2vasa_cloneVirtualVolume: Enter =======");
    if (!frame.read_cookies()) return nullptr;
    std::string vvolId, newContainerId, containerCookie;
    Vasa_StorageProfile newProfile;
    std::map<std::string, std::string> metadata;
    if (!ws2cpp_set_inputParams_cloneVvol(env, request, vvolId, newContainerId, newProfile, containerCookie, metadata,
                                          frame.fault)) {
        // answer_with_task is not reached on this path, so its release of the profile has to be
        // made up for here.
        ws2cpp_free_storageProfile(newProfile);
        return frame.fail("ws2cpp_set_inputParams_cloneVvol"), nullptr;
    }
    // The lambda captures by reference, which is sound because it runs inside this call, while the
    // locals still exist. newProfile goes in twice, as the operation's input and as the object to
    // release, so it must not be used after the call returns.
    answer_with_task(
        frame,
        [&](Vasa_TaskInfo &taskInfo) {
            return vasa_cloneVirtualVolume(frame.cookies, vvolId, newContainerId, newProfile, containerCookie,
                                           metadata, taskInfo, frame.fault);
        },
        "vasa_cloneVirtualVolume", ws2cpp_create_adbCloneVVResNode, "ws2cpp_create_adbCloneVVResNode", newProfile);
    // The early returns above skip this line, so a trace with Enter but no Exit points to the
    // cookies or the request and not to the operation.
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2vasa_cloneVirtualVolume: Exit =======");
    return nullptr;
}

adb_fastCloneVirtualVolumeResponse_t *ws2vasa_fastCloneVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_fastCloneVirtualVolume_t *request,
    axis2_skel_vasaService_fastCloneVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_fastCloneVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_fastCloneVirtualVolume", ws2cpp_create_adbFault_fastCloneVvol, slot);
    frame.enter();
    if (!frame.read_cookies()) return nullptr;
    std::string vvolId, containerCookie;
    Vasa_StorageProfile storageProfile;
    std::map<std::string, std::string> metadata;
    if (!ws2cpp_set_inputParams_fastCloneVvol(env, request, vvolId, storageProfile, metadata, containerCookie,
                                              frame.fault)) {
        // The reader may have filled part of the profile before it failed, and from here on no
        // other code would release it.
        ws2cpp_free_storageProfile(storageProfile);
        return frame.fail("ws2cpp_set_inputParams_fastCloneVvol"), nullptr;
    }
    answer_with_task(
        frame,
        [&](Vasa_TaskInfo &taskInfo) {
            // This operation takes the metadata before the cookie, the full clone the cookie
            // before the metadata; the lambdas hide that difference from the shared template.
            return vasa_fastCloneVirtualVolume(frame.cookies, vvolId, storageProfile, metadata, containerCookie,
                                               taskInfo, frame.fault);
        },
        "vasa_fastCloneVirtualVolume", ws2cpp_create_adbFastCloneVVResNode, "ws2cpp_create_adbFastCloneVVResNode",
        storageProfile);
    frame.exit();
    return nullptr;
}

axis2_status_t ws2vasa_deleteVirtualVolume(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                           adb_deleteVirtualVolume_t *request,
                                           axis2_skel_vasaService_deleteVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_deleteVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_deleteVirtualVolume", ws2cpp_create_adbFault_deleteVvol, slot);
    std::string vvolId, containerCookie;
    // Read before the cookies are checked, so the ids appear in the trace even for a request that
    // is then refused for its session.
    ws2vasa_set_inputParams_deleteVirtualVolume(env, request, vvolId, containerCookie, frame.fault);
    if (!frame.read_cookies()) return AXIS2_FAILURE;
    // An empty vvolId is passed on as it is; whether it names a volume is for the operation to
    // decide, and its fault is what the client sees.
    if (!vasa_deleteVirtualVolume(frame.cookies, vvolId, containerCookie, frame.fault))
        return frame.fail("vasa_deleteVirtualVolume"), AXIS2_FAILURE;
    return frame.reply_empty();
}
