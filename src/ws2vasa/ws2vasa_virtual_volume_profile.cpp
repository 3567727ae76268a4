#include "ws2vasa_virtual_volume_profile.h"

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "axutil_base64_binary.h"
#include "log.h"
#include "vasa_common_objs.h"
#include "vasa_storage_migration.h"
#include "vasa_task.h"
#include "vasa_vvol_ops.h"
#include "vasa_vvol_sublun.h"
#include "ws2vasa_anytype.h"
#include "ws2vasa_common.h"
#include "ws2vasa_list.h"
#include "ws2vasa_vvol_frame.h"

using ws2vasa_list::request_texts;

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
    log_debug(LOG_SEVERE, __FILE__, __LINE__,
              "ws2cpp_get_inBandBindCapEnumStr:\n        Invalid InBandBindCapability Enum\n\n");
    ws2cpp_set_conversion_fault(vFault, "Invalid InBandBindCapability Enum");
    return false;
}



// ---- request readers ----

namespace {

// A request text: empty when absent. Present texts are traced "<function>: <what> from ADB: %s",
// absent ones "<function>: <what> from ADB is NULL" (level 6).
std::string adb_text(const axis2_char_t *text, const char *function, const char *what) {
    if (!text) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: %s from ADB is NULL", function, what);
        return std::string();
    }
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: %s from ADB: %s", function, what,
                  log_client_text(text).c_str());
    return text;
}

}  // namespace

namespace {

// The request's metadata items into `metadata` (a later name replaces an earlier one, absent
// items skipped), traced as "<function>: Size of Metadata: %d".
template <class Request>
void read_metadata(const axutil_env_t *env, Request *request, int (*size_of)(Request *, const axutil_env_t *),
                   adb_NameValuePair_t *(*item_at)(Request *, const axutil_env_t *, int), const char *function,
                   std::map<std::string, std::string> &metadata, Vasa_VASAFault &fault) {
    const int count = size_of(request, env);
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Size of Metadata: %d", function, count);
    for (int i = 0; i < count; ++i) {
        adb_NameValuePair_t *item = item_at(request, env, i);
        if (!item) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: NameValuePair from ADB is NULL", function);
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
    profile = Vasa_StorageProfile();
    if (!adbProfile) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: %s from ADB is NULL", function, what);
        return true;
    }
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
    sizeInMB = adb_createVirtualVolume_get_sizeInMB(_createVirtualVolume, env);
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: sizeInMB from ADB: %ld", kFunction, static_cast<long>(sizeInMB));
    if (!read_profile(env, adb_createVirtualVolume_get_storageProfile(_createVirtualVolume, env), kFunction,
                      "storageProfile", "ws2cpp_set_inputParams_createVvol: ws2cpp_set_vasa_storageProfile failed\n\n",
                      storageProfile, vFault))
        return false;
    return ws2cpp_set_metadata_createVvol(env, _createVirtualVolume, metadata, vFault);
}

bool ws2cpp_set_metadata_cloneVvol(const axutil_env_t *env, adb_cloneVirtualVolume_t *_cloneVirtualVolume,
                                   std::map<std::string, std::string> &metadata, Vasa_VASAFault &vasaFault) {
    read_metadata(env, _cloneVirtualVolume, adb_cloneVirtualVolume_sizeof_metadata,
                  adb_cloneVirtualVolume_get_metadata_at, "ws2cpp_set_metadata_cloneVvol", metadata, vasaFault);
    return true;
}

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

bool ws2cpp_set_inputParams_fastCloneVvol(const axutil_env_t *env, adb_fastCloneVirtualVolume_t *_fastCloneVirtualVolume,
                                          std::string &vvolId, Vasa_StorageProfile &storageProfile,
                                          std::map<std::string, std::string> &metadata, std::string &containerCookie,
                                          Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_inputParams_fastCloneVvol";
    vvolId = adb_text(adb_fastCloneVirtualVolume_get_vvolId(_fastCloneVirtualVolume, env), kFunction, "vvolId");
    containerCookie = adb_text(adb_fastCloneVirtualVolume_get_containerCookie(_fastCloneVirtualVolume, env),
                               kFunction, "containerCookie");
    if (!read_profile(env, adb_fastCloneVirtualVolume_get_newProfile(_fastCloneVirtualVolume, env), kFunction,
                      "StorageProfile", "ws2cpp_set_inputParams_fastCloneVvol: ws2cpp_set_vasa_storageProfile failed",
                      storageProfile, vFault))
        return false;
    return ws2cpp_set_metadata_fastCloneVvol(env, _fastCloneVirtualVolume, metadata, vFault);
}

bool ws2vasa_set_inputParams_deleteVirtualVolume(const axutil_env_t *env, adb_deleteVirtualVolume_t *_deleteVirtualVolume,
                                                 std::string &vvolId, std::string &containerCookie, Vasa_VASAFault &) {
    const char kFunction[] = "ws2vasa_set_inputParams_deleteVirtualVolume";
    vvolId = adb_text(adb_deleteVirtualVolume_get_vvolId(_deleteVirtualVolume, env), kFunction,
                      "\n                vvolId");
    containerCookie = adb_text(adb_deleteVirtualVolume_get_containerCookie(_deleteVirtualVolume, env), kFunction,
                               "\n              containerCookie");
    return true;
}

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
        ws2cpp_set_vasa_nameValuePair(env, pair, nameValuePair, vFault);
    }
    return true;
}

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
        searchConstraint[key] = value;
    }
    return true;
}

// ---- response builders ----

bool ws2cpp_create_adbVvolInfo(const axutil_env_t *env, const Vasa_VirtualVolumeInfo &vvolInfo,
                               adb_VirtualVolumeInfo_t **adbVvolInfo, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbVvolInfo";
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
    adb_VirtualVolumeInfo_t *created =
        adb_VirtualVolumeInfo_create_with_values(env, vvolInfo.uniqueId.c_str(), metadata, vvolInfo.vvolId.c_str());
    if (!created) {
        ws2vasa_list::free_objects(env, metadata, adb_NameValuePair_free);
        return ws2vasa_list::not_created(kFunction, "adb_VirtualVolumeInfo_create_with_values", vFault);
    }
    if (vvolInfo.uniqueId.empty()) adb_VirtualVolumeInfo_set_uniqueIdentifier_nil(created, env);
    *adbVvolInfo = created;
    return true;
}

bool ws2cpp_create_adbVvolInfoList(const axutil_env_t *env, const std::vector<Vasa_VirtualVolumeInfo> &vvolInfo,
                                   axutil_array_list_t **adbVirtualVolumeInfoList, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbVvolInfoList";
    if (vvolInfo.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Size of the list returned by VASA is 0", kFunction);
        return true;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Size of the list returned by VASA is: %d", kFunction,
              static_cast<int>(vvolInfo.size()));
    return ws2vasa_list::build_list(
        env, kFunction, vvolInfo, adbVirtualVolumeInfoList, adb_VirtualVolumeInfo_free,
        [&](const Vasa_VirtualVolumeInfo &info, adb_VirtualVolumeInfo_t **object) {
            if (ws2cpp_create_adbVvolInfo(env, info, object, vFault)) return true;
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n                  ws2cpp_create_adbVvolInfo failed\n",
                      kFunction);
            return false;
        },
        vFault);
}

// ---- handlers ----

namespace {

void free_texts(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, ws2vasa_list::free_text);
}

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
    if (!ws2cpp_set_searchConstraint(env, request, searchConstraint, frame.fault))
        return frame.fail("ws2cpp_set_searchConstraint"), nullptr;
    if (!frame.read_cookies()) return nullptr;
    std::vector<std::string> vvolIds;
    if (!vasa_queryVirtualVolume(frame.cookies, searchConstraint, vvolIds, frame.fault))
        return frame.fail("vasa_queryVirtualVolume"), nullptr;
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbListOfStrings(env, vvolIds, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbListOfStrings"), nullptr;
    return frame.reply_object(adb_queryVirtualVolumeResponse_create_with_values, list, free_texts);
}

adb_queryVirtualVolumeInfoResponse_t *ws2vasa_queryVirtualVolumeInfo(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryVirtualVolumeInfo_t *request,
    axis2_skel_vasaService_queryVirtualVolumeInfo_fault *slot) {
    const char kHandler[] = "ws2vasa_queryVirtualVolumeInfo";
    Ws2vasaFrame<axis2_skel_vasaService_queryVirtualVolumeInfo_fault> frame(
        env, msg_ctx, kHandler, ws2cpp_create_adbFault_queryVvolInfo, slot);
    const std::vector<std::string> vvolIds = request_texts(
        env, request, adb_queryVirtualVolumeInfo_sizeof_vvolId, adb_queryVirtualVolumeInfo_get_vvolId_at, kHandler,
        {nullptr, "%s: Size of vvolId list: %d", "%s: vvolId: %s", "%s: vvolId is NULL"});
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_VirtualVolumeInfo> vvolInfo;
    if (!vasa_queryVirtualVolumeInfo(frame.cookies, vvolIds, vvolInfo, frame.fault))
        return frame.fail("vasa_queryVirtualVolumeInfo"), nullptr;
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbVvolInfoList(env, vvolInfo, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbVvolInfoList"), nullptr;
    log_debug(LOG_FINEST, __FILE__, __LINE__,
              "%s: Successfully created ADB VirtualVolumeInfo list for response", kHandler);
    return frame.reply_object(adb_queryVirtualVolumeInfoResponse_create_with_values, list, free_vvol_infos);
}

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
    if (!frame.read_cookies()) return nullptr;
    Vasa_VVolTypeEnum vvolTypeEnum = VVOL_UNDEFINED;
    std::string containerId, containerCookie;
    Vasa_StorageProfile storageProfile;
    std::map<std::string, std::string> metadata;
    int64_t sizeInMB = 0;
    if (!ws2cpp_set_inputParams_createVvol(env, request, vvolTypeEnum, containerId, storageProfile, containerCookie,
                                           metadata, sizeInMB, frame.fault)) {
        ws2cpp_free_storageProfile(storageProfile);
        return frame.fail("ws2cpp_set_inputParams_createVvol"), nullptr;
    }
    Vasa_TaskInfo taskInfo;
    const bool ran = vasa_createVirtualVolume(frame.cookies, containerId, vvolTypeEnum, storageProfile,
                                              static_cast<long>(sizeInMB), metadata, containerCookie, taskInfo,
                                              frame.fault);
    ws2cpp_free_storageProfile(storageProfile);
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
    bool ok = operation(taskInfo);
    if (!ok)
        frame.log_failed(operationName);
    else if (!(ok = writer(frame.env, taskInfo, &response_node, frame.fault)))
        frame.log_failed(writerName);
    ws2cpp_free_storageProfile(profile);
    ws2cpp_free_taskInfo(taskInfo);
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
        ws2cpp_free_storageProfile(newProfile);
        return frame.fail("ws2cpp_set_inputParams_cloneVvol"), nullptr;
    }
    answer_with_task(
        frame,
        [&](Vasa_TaskInfo &taskInfo) {
            return vasa_cloneVirtualVolume(frame.cookies, vvolId, newContainerId, newProfile, containerCookie,
                                           metadata, taskInfo, frame.fault);
        },
        "vasa_cloneVirtualVolume", ws2cpp_create_adbCloneVVResNode, "ws2cpp_create_adbCloneVVResNode", newProfile);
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
        ws2cpp_free_storageProfile(storageProfile);
        return frame.fail("ws2cpp_set_inputParams_fastCloneVvol"), nullptr;
    }
    answer_with_task(
        frame,
        [&](Vasa_TaskInfo &taskInfo) {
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
    ws2vasa_set_inputParams_deleteVirtualVolume(env, request, vvolId, containerCookie, frame.fault);
    if (!frame.read_cookies()) return AXIS2_FAILURE;
    if (!vasa_deleteVirtualVolume(frame.cookies, vvolId, containerCookie, frame.fault))
        return frame.fail("vasa_deleteVirtualVolume"), AXIS2_FAILURE;
    return frame.reply_empty();
}

// ---- protocol endpoints ----

bool ws2cpp_set_vasa_peInbandId(const axutil_env_t *env, adb_ProtocolEndpointInbandId_t *adbPEInbandId,
                                Vasa_ProtocolEndpointInbandId *peInbandId, Vasa_VASAFault &vFault) {
    const char *type = adb_ProtocolEndpointInbandId_get_protocolEndpointType(adbPEInbandId, env);
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_peInbandId: protocolEndpointType from ADB: %s",
              type ? log_client_text(type).c_str() : "");
    if (!ws2cpp_get_peTypeEnum(type ? type : "", peInbandId->peType, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_set_vasa_peInbandId:\n                  ws2cpp_get_peTypeEnum failed\n\n");
        return false;
    }
    if (const char *ip = adb_ProtocolEndpointInbandId_get_ipAddress(adbPEInbandId, env)) {
        peInbandId->ipAddress = ip;
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_peInbandId:\n             ipAddress from ADB: %s",
                  log_client_text(ip).c_str());
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_peInbandId:\n             ipAddress from ADB is NULL");
    }
    struct Field {
        const char *name;
        axis2_char_t *(*get)(adb_ProtocolEndpointInbandId_t *, const axutil_env_t *);
        std::string Vasa_ProtocolEndpointInbandId::*member;
    };
    const Field fields[] = {
        {"lunId", adb_ProtocolEndpointInbandId_get_lunId, &Vasa_ProtocolEndpointInbandId::lunId},
        {"serverMajor", adb_ProtocolEndpointInbandId_get_serverMajor, &Vasa_ProtocolEndpointInbandId::serverMajor},
        {"serverMinor", adb_ProtocolEndpointInbandId_get_serverMinor, &Vasa_ProtocolEndpointInbandId::serverMinor},
        {"serverMount", adb_ProtocolEndpointInbandId_get_serverMount, &Vasa_ProtocolEndpointInbandId::serverMount},
        {"serverScope", adb_ProtocolEndpointInbandId_get_serverScope, &Vasa_ProtocolEndpointInbandId::serverScope},
    };
    for (const Field &field : fields) {
        if (const char *value = field.get(adbPEInbandId, env)) {
            peInbandId->*field.member = value;
            log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_peInbandId: %s from ADB: %s", field.name,
                      log_client_text(value).c_str());
        } else {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_peInbandId: %s from ADB is NULL", field.name);
        }
    }
    return true;
}

bool ws2cpp_set_vasa_protocolEndpoint(const axutil_env_t *env, adb_ProtocolEndpoint_t *adbPE,
                                      Vasa_ProtocolEndpoint &pe, Vasa_VASAFault &vFault) {
    if (const char *id = adb_ProtocolEndpoint_get_uniqueIdentifier(adbPE, env)) {
        pe.uniqueId = id;
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_protocolEndpoint: uniqueId: %s",
                  log_client_text(id).c_str());
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_protocolEndpoint: uniqueId from ADB is NULL");
    }
    const char *bind = adb_ProtocolEndpoint_get_inBandBindCapability(adbPE, env);
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_protocolEndpoint: inBandBindCapability from ADB: %s",
              bind ? log_client_text(bind).c_str() : "");
    ws2cpp_get_inBandBindCapEnum(bind ? bind : "", pe.inBandBindCapability, vFault);
    adb_ProtocolEndpointInbandId_t *inband = adb_ProtocolEndpoint_get_inBandId(adbPE, env);
    if (!inband || !ws2cpp_set_vasa_peInbandId(env, inband, &pe.inBandId, vFault)) {
        if (!inband) {
            vFault = INVALID_ARGUMENT;
            vFault.setMessageId("E0003");
            vFault.setMessage(vFault.getFaultString());
        }
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_set_vasa_protocolEndpoint:\n                  ws2cpp_set_vasa_peInbandId failed\n\n");
        return false;
    }
    return true;
}

bool ws2cpp_set_inputParams_setPEContext(const axutil_env_t *env, adb_setPEContext_t *_setPEContext,
                                         std::vector<Vasa_ProtocolEndpoint> &peList, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_inputParams_setPEContext";
    int size = adb_setPEContext_sizeof_listOfHostPE(_setPEContext, env);
    if (size <= 0) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: ADB list of ProtocolEndpoint is empty", kFunction);
        return true;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Size of ProtocolEndpoint list from ADB: %d", kFunction, size);
    for (int i = 0; i < size; ++i) {
        adb_ProtocolEndpoint_t *adbPE = adb_setPEContext_get_listOfHostPE_at(_setPEContext, env, i);
        if (!adbPE) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: adb_setPEContext_get_listOfHostPE_at returned NULL",
                      kFunction);
            continue;
        }
        Vasa_ProtocolEndpoint pe;
        if (!ws2cpp_set_vasa_protocolEndpoint(env, adbPE, pe, vFault)) {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "%s: ws2cpp_set_vasa_protocolEndpoint failed", kFunction);
            return false;
        }
        peList.push_back(pe);
    }
    return true;
}

axis2_status_t ws2vasa_setPEContext(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_setPEContext_t *request,
                                    axis2_skel_vasaService_setPEContext_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_setPEContext_fault> frame(env, msg_ctx, "ws2vasa_setPEContext",
                                                                   ws2cpp_create_adbFault_setPEContext, slot);
    std::vector<Vasa_ProtocolEndpoint> peList;
    if (!ws2cpp_set_inputParams_setPEContext(env, request, peList, frame.fault))
        return frame.fail("ws2cpp_set_inputParams_setPEContext"), AXIS2_FAILURE;
    if (!frame.read_cookies()) return AXIS2_FAILURE;
    if (!vasa_setPEContext(frame.cookies, peList, frame.fault)) return frame.fail("vasa_setPEContext"), AXIS2_FAILURE;
    return frame.reply_empty();
}

// ---- bindVirtualVolume ----

bool ws2vasa_set_inputParams_bindVirtualVolume(const axutil_env_t *env, adb_bindVirtualVolume_t *_bindVirtualVolume,
                                               std::vector<std::string> &vvolIds, std::string &containerCookie,
                                               Vasa_BindContextEnum &bindCtxEnum, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2vasa_set_inputParams_bindVirtualVolume";
    const std::vector<std::string> ids = request_texts(
        env, _bindVirtualVolume, adb_bindVirtualVolume_sizeof_vvolId, adb_bindVirtualVolume_get_vvolId_at, kFunction,
        {"%s:\n              ADB list of vvolId is empty", nullptr, "%s: vvolId from ADB: %s", nullptr});
    vvolIds.insert(vvolIds.end(), ids.begin(), ids.end());
    if (const axis2_char_t *cookie = adb_bindVirtualVolume_get_containerCookie(_bindVirtualVolume, env)) {
        containerCookie = cookie;
        if (log_enabled(LOG_FINEST))
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              containerCookie from ADB: %s", kFunction,
                      log_client_text(containerCookie).c_str());
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              containerCookie from ADB is NULL", kFunction);
    }
    const std::string bindContext = ws2vasa_list::request_text(
        adb_bindVirtualVolume_get_bindContext(_bindVirtualVolume, env), kFunction, "bindContext");
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              bindContext from ADB: %s", kFunction,
                  log_client_text(bindContext).c_str());
    if (!ws2cpp_get_bindCtxEnum(bindContext, bindCtxEnum, vFault)) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: ws2cpp_get_bindCtxEnum failed", kFunction);
        return false;
    }
    // An empty batch would succeed with nothing to answer, and the answer must hold one result.
    if (vvolIds.empty()) return vasa_fail(vFault, INVALID_ARGUMENT, "");
    return true;
}

void ws2cpp_free_bVvolHandleResultList(std::vector<Vasa_BatchVVolHandleResult> &result) {
    for (Vasa_BatchVVolHandleResult &r : result) free_Vasa_BatchVVolHandleResult(&r);
    result.clear();
}

adb_bindVirtualVolumeResponse_t *ws2vasa_bindVirtualVolume(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                           adb_bindVirtualVolume_t *request,
                                                           axis2_skel_vasaService_bindVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_bindVirtualVolume_fault> frame(env, msg_ctx, "ws2vasa_bindVirtualVolume",
                                                                       ws2cpp_create_adbFault_bindVvol, slot);
    std::vector<std::string> vvolIds;
    std::string containerCookie;
    Vasa_BindContextEnum bindCtxEnum = BIND_UNDEFINED;
    if (!ws2vasa_set_inputParams_bindVirtualVolume(env, request, vvolIds, containerCookie, bindCtxEnum, frame.fault))
        return frame.fail("ws2vasa_set_inputParams_bindVirtualVolume"), nullptr;
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_BatchVVolHandleResult> results;
    axiom_node_t *response_node = nullptr;
    bool ok = vasa_bindVirtualVolume(frame.cookies, vvolIds, containerCookie, bindCtxEnum, results, frame.fault);
    if (!ok) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2vasa_bindVirtualVolume:vasa_bindVirtualVolume failed");
    } else if (!(ok = ws2cpp_create_adbBindVVolResponseNode(env, results, &response_node, frame.fault))) {
        frame.log_failed("ws2cpp_create_adbBindVVolResponseNode");
    }
    ws2cpp_free_bVvolHandleResultList(results);
    if (ok)
        frame.reply_body(response_node);
    else
        frame.fail_silently();
    return nullptr;
}

bool ws2cpp_set_inputParams_queryProtocolEndpoint(const axutil_env_t *env, adb_queryProtocolEndpoint_t *request,
                                                  std::vector<std::string> &peIds, Vasa_VASAFault) {
    const char kFunction[] = "ws2cpp_set_inputParams_queryProtocolEndpoint";
    const std::vector<std::string> ids =
        request_texts(env, request, adb_queryProtocolEndpoint_sizeof_peId, adb_queryProtocolEndpoint_get_peId_at,
                      kFunction,
                      {"%s: ADB list of peIds is empty", "%s: Size of ADB list of peIds: %d", "%s: peId: %s",
                       "%s: PeId is NULL"});
    peIds.insert(peIds.end(), ids.begin(), ids.end());
    return true;
}

bool ws2cpp_create_adbPEInbandId(const axutil_env_t *env, Vasa_ProtocolEndpointInbandId peInbandId,
                                 adb_ProtocolEndpointInbandId_t **adbPEInbandId, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbPEInbandId";
    std::string type;
    if (!ws2cpp_get_peTypeEnumStr(peInbandId.peType, type, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n              ws2cpp_get_peTypeEnumStr failed\n\n", kFunction);
        return false;
    }
    if (type.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Got empty string value for protocolEndpointType", kFunction);
    adb_ProtocolEndpointInbandId_t *created = adb_ProtocolEndpointInbandId_create_with_values(
        env, peInbandId.ipAddress.c_str(), peInbandId.lunId.c_str(), type.c_str(), peInbandId.serverMajor.c_str(),
        peInbandId.serverMinor.c_str(), peInbandId.serverMount.c_str(), peInbandId.serverScope.c_str());
    if (!created) return ws2vasa_list::not_created(kFunction, "adb_ProtocolEndpointInbandId_create_with_values", vFault);
    if (peInbandId.ipAddress.empty()) adb_ProtocolEndpointInbandId_set_ipAddress_nil(created, env);
    if (peInbandId.lunId.empty()) adb_ProtocolEndpointInbandId_set_lunId_nil(created, env);
    if (peInbandId.serverMajor.empty()) adb_ProtocolEndpointInbandId_set_serverMajor_nil(created, env);
    if (peInbandId.serverMinor.empty()) adb_ProtocolEndpointInbandId_set_serverMinor_nil(created, env);
    if (peInbandId.serverMount.empty()) adb_ProtocolEndpointInbandId_set_serverMount_nil(created, env);
    if (peInbandId.serverScope.empty()) adb_ProtocolEndpointInbandId_set_serverScope_nil(created, env);
    *adbPEInbandId = created;
    return true;
}

bool ws2cpp_create_adbProtocolEndpoint(const axutil_env_t *env, Vasa_ProtocolEndpoint pe,
                                       adb_ProtocolEndpoint_t **adbProtocolEndpoint, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbProtocolEndpoint";
    std::string bind;
    if (!ws2cpp_get_inBandBindCapEnumStr(pe.inBandBindCapability, bind, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n              ws2cpp_get_inBandBindCapEnumStr failed\n\n",
                  kFunction);
        return false;
    }
    adb_ProtocolEndpointInbandId_t *inband = nullptr;
    if (!ws2cpp_create_adbPEInbandId(env, pe.inBandId, &inband, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n              ws2cpp_create_adbPEInbandId failed\n\n", kFunction);
        return false;
    }
    if (!inband) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Nil value found in non-nillable property", kFunction);
        ws2cpp_set_conversion_fault(vFault, "Nil value found in non-nillable property");
        return false;
    }
    axutil_array_list_t *addresses = nullptr;
    if (!ws2cpp_create_adbListOfStrings(env, pe.transportIpAddress, &addresses, vFault)) {
        adb_ProtocolEndpointInbandId_free(inband, env);
        return false;
    }
    adb_ProtocolEndpoint_t *created = adb_ProtocolEndpoint_create_with_values(
        env, pe.uniqueId.c_str(), pe.authType.c_str(), bind.c_str(), inband, addresses);
    if (!created) {
        adb_ProtocolEndpointInbandId_free(inband, env);
        ws2vasa_list::free_objects(env, addresses, ws2vasa_list::free_text);
        return ws2vasa_list::not_created(kFunction, "adb_ProtocolEndpoint_create_with_values", vFault);
    }
    if (pe.uniqueId.empty()) adb_ProtocolEndpoint_set_uniqueIdentifier_nil(created, env);
    if (pe.authType.empty()) adb_ProtocolEndpoint_set_authType_nil(created, env);
    *adbProtocolEndpoint = created;
    return true;
}

bool ws2cpp_create_adbProtocolEndpointList(const axutil_env_t *env, std::vector<Vasa_ProtocolEndpoint> peList,
                                           axutil_array_list_t **adbProtocolEndpointList, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbProtocolEndpointList";
    if (peList.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              VASA list of ProtocolEndpoint is empty", kFunction);
        return true;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__,
              "%s:\n          Size of the list of ProtocolEndpoint returned by VASA is: %d", kFunction,
              static_cast<int>(peList.size()));
    return ws2vasa_list::build_list(
        env, kFunction, peList, adbProtocolEndpointList, adb_ProtocolEndpoint_free,
        [&](const Vasa_ProtocolEndpoint &pe, adb_ProtocolEndpoint_t **object) {
            if (ws2cpp_create_adbProtocolEndpoint(env, pe, object, vFault)) return true;
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "%s:\n                  ws2cpp_create_adbProtocolEndpoint failed\n", kFunction);
            return false;
        },
        vFault);
}

// ---- spaceStatsForStorageContainer and spaceStatsForVirtualVolume ----

bool ws2cpp_set_inputParams_spaceStatsForStorageContainer(const axutil_env_t *env,
                                                          adb_spaceStatsForStorageContainer_t *request,
                                                          std::string &containerId,
                                                          std::vector<std::string> &capProfileIdList,
                                                          Vasa_VASAFault &) {
    const char kFunction[] = "ws2cpp_set_inputParams_spaceStatsForStorageContainer";
    if (const axis2_char_t *id = adb_spaceStatsForStorageContainer_get_containerId(request, env)) {
        containerId = id;
        if (log_enabled(LOG_FINEST))
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              containerId from ADB: %s", kFunction,
                      log_client_text(containerId).c_str());
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              containerId from ADB is NULL", kFunction);
    }
    const std::vector<std::string> ids = request_texts(
        env, request, adb_spaceStatsForStorageContainer_sizeof_capabilityProfileId,
        adb_spaceStatsForStorageContainer_get_capabilityProfileId_at, kFunction,
        {"%s:\n              capabilityProfileId list from ADB is empty", nullptr,
         "%s:\n                  capabilityProfileId from ADB: %s",
         "%s:\n                  capabilityProfileId from ADB is NULL"});
    capProfileIdList.insert(capProfileIdList.end(), ids.begin(), ids.end());
    return true;
}

bool ws2cpp_set_inputParams_spaceStatsForVvol(const axutil_env_t *env, adb_spaceStatsForVirtualVolume_t *request,
                                              std::vector<std::string> &vvolIdList, Vasa_VASAFault &) {
    const char kFunction[] = "ws2cpp_set_inputParams_spaceStatsForVvol";
    const std::vector<std::string> ids = request_texts(
        env, request, adb_spaceStatsForVirtualVolume_sizeof_vvolId, adb_spaceStatsForVirtualVolume_get_vvolId_at,
        kFunction,
        {"%s:\n              vvolId list from ADB is empty", "%s:\n          Size of vvolId list from ADB: %d",
         "%s: vvolId from ADB: %s", "%s:\n                  vvolId from ADB is NULL"});
    vvolIdList.insert(vvolIdList.end(), ids.begin(), ids.end());
    return true;
}

bool ws2cpp_create_adbContainerSpaceStats(const axutil_env_t *env, Vasa_ContainerSpaceStats spaceStas,
                                          adb_ContainerSpaceStats_t **adbContainerSpaceStats, Vasa_VASAFault &vFault) {
    const Vasa_ContainerSpaceStats &s = spaceStas;
    if (s.objectId.empty() || s.physicalTotal == -1 || s.physicalFree == -1 || s.physicalUsed == -1 ||
        s.logicalLimit == -1 || s.logicalFree == -1 || s.logicalUsed == -1) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_create_adbContainerSpaceStats: Nil value found in non-nillable property");
        ws2cpp_set_conversion_fault(vFault, "Nil value found in non-nillable property");
        return false;
    }
    *adbContainerSpaceStats =
        adb_ContainerSpaceStats_create_with_values(env, s.logicalFree, s.logicalLimit, s.logicalUsed,
                                                   s.objectId.c_str(), s.physicalFree, s.physicalTotal, s.physicalUsed);
    if (*adbContainerSpaceStats) return true;
    ws2cpp_set_conversion_fault(vFault, "Unable to create ContainerSpaceStats");
    return false;
}

bool ws2cpp_create_adbSpaceStats(const axutil_env_t *env, Vasa_SpaceStats spaceStats, adb_SpaceStats_t **adbSpaceStats,
                                 Vasa_VASAFault &vFault) {
    const Vasa_SpaceStats &s = spaceStats;
    if (s.objectId.empty() || s.logical == -1 || s.committed == -1 || s.unshared == -1) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_adbSpaceStats: Nil value found in non-nillable property");
        ws2cpp_set_conversion_fault(vFault, "Nil value found in non-nillable property");
        return false;
    }
    *adbSpaceStats = adb_SpaceStats_create_with_values(env, s.committed, s.logical, s.objectId.c_str(), s.unshared,
                                                       s.unsharedValid ? AXIS2_TRUE : AXIS2_FALSE);
    if (*adbSpaceStats) return true;
    ws2cpp_set_conversion_fault(vFault, "Unable to create SpaceStats");
    return false;
}

bool ws2cpp_create_adbContainerSpaceStatsList(const axutil_env_t *env, std::vector<Vasa_ContainerSpaceStats> statsList,
                                              axutil_array_list_t **adbContainerSpaceStatsList,
                                              Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbContainerSpaceStatsList";
    if (statsList.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              VASA list of ContainerSpaceStats is empty",
                  kFunction);
        return true;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__,
              "%s:\n          Size of the list of ContainerSpaceStats returned by VASA is: %d", kFunction,
              static_cast<int>(statsList.size()));
    return ws2vasa_list::build_list(
        env, kFunction, statsList, adbContainerSpaceStatsList, adb_ContainerSpaceStats_free,
        [&](const Vasa_ContainerSpaceStats &stats, adb_ContainerSpaceStats_t **object) {
            if (ws2cpp_create_adbContainerSpaceStats(env, stats, object, vFault)) return true;
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "%s:\n                  ws2cpp_create_adbContainerSpaceStats failed\n", kFunction);
            return false;
        },
        vFault);
}

bool ws2cpp_create_adbSpaceStatsList(const axutil_env_t *env, std::vector<Vasa_SpaceStats> spaceStatsList,
                                     axutil_array_list_t **adbSpaceStatsList, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbSpaceStatsList";
    if (spaceStatsList.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              VASA list of SpaceStats is emptyS", kFunction);
        return true;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n          Size of the list of SpaceStats returned by VASA is: %d",
              kFunction, static_cast<int>(spaceStatsList.size()));
    return ws2vasa_list::build_list(
        env, kFunction, spaceStatsList, adbSpaceStatsList, adb_SpaceStats_free,
        [&](const Vasa_SpaceStats &stats, adb_SpaceStats_t **object) {
            if (ws2cpp_create_adbSpaceStats(env, stats, object, vFault)) return true;
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n                  ws2cpp_create_adbSpaceStats failed\n",
                      kFunction);
            return false;
        },
        vFault);
}

namespace {

void free_pes(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_ProtocolEndpoint_free);
}
void free_containers(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_StorageContainer_free);
}

// The request's array id, traced; empty when absent.
std::string read_array_id(const char *handler, const char *arrayId) {
    if (!arrayId) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: From ADB arrayId is NULL", handler);
        return "";
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: From ADB arrayId: %s", handler, log_client_text(arrayId).c_str());
    return arrayId;
}

void free_container_space_stats(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_ContainerSpaceStats_free);
}

void free_space_stats(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_SpaceStats_free);
}

}  // namespace

adb_queryProtocolEndpointResponse_t *ws2vasa_queryProtocolEndpoint(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryProtocolEndpoint_t *request,
    axis2_skel_vasaService_queryProtocolEndpoint_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryProtocolEndpoint_fault> frame(
        env, msg_ctx, "ws2vasa_queryProtocolEndpoint", ws2cpp_create_adbFault_queryPE, slot);
    std::vector<std::string> peIds;
    if (!ws2cpp_set_inputParams_queryProtocolEndpoint(env, request, peIds, frame.fault))
        return frame.fail("ws2cpp_set_inputParams_queryProtocolEndpoint"), nullptr;
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_ProtocolEndpoint> peList;
    if (!vasa_queryProtocolEndpoint(frame.cookies, peIds, peList, frame.fault))
        return frame.fail("vasa_queryProtocolEndpoint"), nullptr;
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbProtocolEndpointList(env, peList, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbProtocolEndpointList"), nullptr;
    return frame.reply_object(adb_queryProtocolEndpointResponse_create_with_values, list, free_pes);
}

adb_queryProtocolEndpointForArrayResponse_t *ws2vasa_queryProtocolEndpointForArray(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryProtocolEndpointForArray_t *request,
    axis2_skel_vasaService_queryProtocolEndpointForArray_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryProtocolEndpointForArray_fault> frame(
        env, msg_ctx, "ws2vasa_queryProtocolEndpointForArray", ws2cpp_create_adbFault_queryPeForArr,
        slot);
    std::string arrayId = read_array_id("ws2vasa_queryProtocolEndpointForArray",
                                        adb_queryProtocolEndpointForArray_get_arrayId(request, env));
    if (!frame.read_cookies()) return nullptr;
    std::vector<std::string> peIds;
    if (!vasa_queryProtocolEndpointForArray(frame.cookies, arrayId, peIds, frame.fault))
        return frame.fail("vasa_queryProtocolEndpointForArray"), nullptr;
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbListOfStrings(env, peIds, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbListOfStrings"), nullptr;
    return frame.reply_object(adb_queryProtocolEndpointForArrayResponse_create_with_values, list, free_texts);
}

// ---- storage containers ----

bool ws2cpp_set_inputParams_queryStorageContainer(const axutil_env_t *env, adb_queryStorageContainer_t *request,
                                                  std::vector<std::string> &containerIds, Vasa_VASAFault) {
    const char kFunction[] = "ws2cpp_set_inputParams_queryStorageContainer";
    const std::vector<std::string> ids = request_texts(
        env, request, adb_queryStorageContainer_sizeof_containerId, adb_queryStorageContainer_get_containerId_at,
        kFunction,
        {"%s: ADB list of containerIds is empty", "%s: Size of ADB list of containerIds: %d",
         "%s: containerId: %s", "%s: containerId is NULL"});
    containerIds.insert(containerIds.end(), ids.begin(), ids.end());
    return true;
}

bool ws2cpp_create_adbStorageContainer(const axutil_env_t *env, Vasa_StorageContainer container,
                                       adb_StorageContainer_t **adbStorageContainer, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbStorageContainer";
    if (container.maxVvolSizeMB == -1) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Nil value found in non-nillable property", kFunction);
        ws2cpp_set_conversion_fault(vFault, "Nil value found in non-nillable property");
        return false;
    }
    if (container.name.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Got empty string value for name", kFunction);
    std::string type;
    if (!ws2cpp_get_peTypeEnumStr(container.peType, type, vFault)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "%s: ws2cpp_get_peTypeEnumStr failed", kFunction);
        return false;
    }
    adb_StorageContainer_t *created = adb_StorageContainer_create_with_values(
        env, container.uniqueId.c_str(), container.maxVvolSizeMB, container.name.c_str(), type.c_str());
    if (!created) return ws2vasa_list::not_created(kFunction, "adb_StorageContainer_create_with_values", vFault);
    if (container.uniqueId.empty()) adb_StorageContainer_set_uniqueIdentifier_nil(created, env);
    if (type.empty()) adb_StorageContainer_reset_protocolEndPointType(created, env);
    *adbStorageContainer = created;
    return true;
}

bool ws2cpp_create_adbStorageContainerList(const axutil_env_t *env, std::vector<Vasa_StorageContainer> containerList,
                                           axutil_array_list_t **adbStorageContainerList, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbStorageContainerList";
    if (containerList.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: VASA list of StorageContainer is empty", kFunction);
        return true;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Size of the list of StorageContainer returned by VASA is: %d",
              kFunction, static_cast<int>(containerList.size()));
    return ws2vasa_list::build_list(
        env, kFunction, containerList, adbStorageContainerList, adb_StorageContainer_free,
        [&](const Vasa_StorageContainer &container, adb_StorageContainer_t **object) {
            if (ws2cpp_create_adbStorageContainer(env, container, object, vFault)) return true;
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "%s:\n                  ws2cpp_create_adbStorageContainer failed\n", kFunction);
            return false;
        },
        vFault);
}

bool ws2cpp_set_inputParams_setStorageContainerContext(const axutil_env_t *env,
                                                       adb_setStorageContainerContext_t *request,
                                                       std::string &containerId, std::string &userId,
                                                       Vasa_VASAFault &) {
    const char kFunction[] = "ws2cpp_set_inputParams_setStorageContainerContext";
    if (const char *id = adb_setStorageContainerContext_get_containerId(request, env)) {
        containerId = id;
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: containerId from ADB: %s", kFunction,
                  log_client_text(id).c_str());
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: containerId from ADB is NULL", kFunction);
    }
    if (const char *id = adb_setStorageContainerContext_get_userId(request, env)) {
        userId = id;
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: userId from ADB: %s", kFunction, log_client_text(id).c_str());
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: userId from ADB is NULL", kFunction);
    }
    return true;
}

adb_queryStorageContainerResponse_t *ws2vasa_queryStorageContainer(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryStorageContainer_t *request,
    axis2_skel_vasaService_queryStorageContainer_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryStorageContainer_fault> frame(
        env, msg_ctx, "ws2vasa_queryStorageContainer", ws2cpp_create_adbFault_queryStorageContainer,
        slot);
    std::vector<std::string> containerIds;
    if (!ws2cpp_set_inputParams_queryStorageContainer(env, request, containerIds, frame.fault))
        return frame.fail("ws2cpp_set_inputParams_queryStorageContainer"), nullptr;
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_StorageContainer> containerList;
    if (!vasa_queryStorageContainer(frame.cookies, containerIds, containerList, frame.fault))
        return frame.fail("vasa_queryStorageContainer"), nullptr;
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbStorageContainerList(env, containerList, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbStorageContainerList"), nullptr;
    return frame.reply_object(adb_queryStorageContainerResponse_create_with_values, list, free_containers);
}

adb_queryStorageContainerForArrayResponse_t *ws2vasa_queryStorageContainerForArray(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryStorageContainerForArray_t *request,
    axis2_skel_vasaService_queryStorageContainerForArray_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryStorageContainerForArray_fault> frame(
        env, msg_ctx, "ws2vasa_queryStorageContainerForArray",
        ws2cpp_create_adbFault_queryStorageContainerForArr, slot);
    std::string arrayId = read_array_id("ws2vasa_queryStorageContainerForArray",
                                        adb_queryStorageContainerForArray_get_arrayId(request, env));
    if (!frame.read_cookies()) return nullptr;
    std::vector<std::string> containerIds;
    if (!vasa_queryStorageContainerForArray(frame.cookies, arrayId, containerIds, frame.fault))
        return frame.fail("vasa_queryStorageContainerForArray"), nullptr;
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbListOfStrings(env, containerIds, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbListOfStrings"), nullptr;
    return frame.reply_object(adb_queryStorageContainerForArrayResponse_create_with_values, list, free_texts);
}

adb_setStorageContainerContextResponse_t *ws2vasa_setStorageContainerContext(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_setStorageContainerContext_t *request,
    axis2_skel_vasaService_setStorageContainerContext_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_setStorageContainerContext_fault> frame(
        env, msg_ctx, "ws2vasa_setStorageContainerContext", ws2cpp_create_adbFault_setStorageContainerCtx,
        slot);
    std::string containerId, userId;
    if (!ws2cpp_set_inputParams_setStorageContainerContext(env, request, containerId, userId, frame.fault))
        return frame.fail("ws2cpp_set_inputParams_setStorageContainerContext"), nullptr;
    if (!frame.read_cookies()) return nullptr;
    std::string containerCookie;
    if (!vasa_setStorageContainerContext(frame.cookies, containerId, userId, containerCookie, frame.fault))
        return frame.fail("vasa_setStorageContainerContext"), nullptr;
    if (containerCookie.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__,
                  "ws2cpp_create_setStorageContainerContext: Got empty string value for non-nillable property, "
                  "containerCookie");
    return frame.reply_object<adb_setStorageContainerContextResponse_t, const axis2_char_t *>(
        adb_setStorageContainerContextResponse_create_with_values, containerCookie.c_str(),
                              nullptr);
}

// ---- task operations ----

void ws2cpp_free_taskInfoLst(std::vector<Vasa_TaskInfo> &taskInfoLst) {
    if (taskInfoLst.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_free_taskInfoLst: Vasa list of TaskInfo is empty");
        return;
    }
    for (Vasa_TaskInfo &info : taskInfoLst) free_Vasa_TaskInfo(&info);
    taskInfoLst.clear();
}

adb_getCurrentTaskResponse_t *ws2vasa_getCurrentTask(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                     adb_getCurrentTask_t *request,
                                                     axis2_skel_vasaService_getCurrentTask_fault *slot) {
    const char kHandler[] = "ws2vasa_getCurrentTask";
    Ws2vasaFrame<axis2_skel_vasaService_getCurrentTask_fault> frame(env, msg_ctx, kHandler,
                                                                    ws2cpp_create_adbFault_getCurrentTask, slot);
    // Five "=" here, unlike the frame's own Enter and Exit lines.
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Enter =====", kHandler);
    std::string arrayId;
    if (const axis2_char_t *id = adb_getCurrentTask_get_arrayId(request, env)) {
        arrayId = id;
        if (log_enabled(LOG_FINEST))
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: arrayId from ADB: %s", kHandler,
                      log_client_text(arrayId).c_str());
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: arrayId from ADB is NULL", kHandler);
    }
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_TaskInfo> taskInfoList;
    axiom_node_t *response_node = nullptr;
    bool ok = vasa_getCurrentTask(frame.cookies, arrayId, taskInfoList, frame.fault);
    if (!ok) {
        frame.log_failed("vasa_getCurrentTask");
    } else if (!(ok = ws2cpp_create_adbGetCurrentTaskResNode(env, taskInfoList, &response_node, frame.fault))) {
        frame.log_failed("ws2cpp_create_adbGetCurrentTaskResNode");
    }
    // Records appended before a failure are the handler's too.
    ws2cpp_free_taskInfoLst(taskInfoList);
    if (ok)
        frame.reply_body(response_node);
    else
        frame.fail_silently();
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Exit =====", kHandler);
    return nullptr;
}

adb_getTaskUpdateResponse_t *ws2vasa_getTaskUpdate(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                   adb_getTaskUpdate_t *request,
                                                   axis2_skel_vasaService_getTaskUpdate_fault *slot) {
    const char kHandler[] = "ws2vasa_getTaskUpdate";
    Ws2vasaFrame<axis2_skel_vasaService_getTaskUpdate_fault> frame(env, msg_ctx, kHandler,
                                                                   ws2cpp_create_adbFault_getTaskUpdate, slot);
    frame.enter();
    const axis2_char_t *id = adb_getTaskUpdate_get_taskId(request, env);
    const std::string taskId = id ? id : "";
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: taskId from ADB: %s", kHandler,
                  log_client_text(taskId).c_str());
    if (!frame.read_cookies()) return nullptr;
    Vasa_TaskInfo taskInfo;
    taskInfo.error = nullptr;
    taskInfo.result = nullptr;
    axiom_node_t *response_node = nullptr;
    bool ok = vasa_getTaskUpdate(frame.cookies, taskId, taskInfo, frame.fault);
    if (!ok) {
        frame.log_failed("vasa_getTaskUpdate");
    } else if (!(ok = ws2cpp_create_adbGetTaskUpdateResNode(env, taskInfo, &response_node, frame.fault))) {
        frame.log_failed("ws2cpp_create_adbGetTaskUpdateResNode");
    }
    ws2cpp_free_taskInfo(taskInfo);
    if (ok)
        frame.reply_body(response_node);
    else
        frame.fail_silently();
    frame.exit();
    return nullptr;
}

axis2_status_t ws2vasa_cancelTask(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_cancelTask_t *request,
                                  axis2_skel_vasaService_cancelTask_fault *slot) {
    const char kHandler[] = "ws2vasa_cancelTask";
    Ws2vasaFrame<axis2_skel_vasaService_cancelTask_fault> frame(env, msg_ctx, kHandler,
                                                                ws2cpp_create_adbFault_cancelTask, slot);
    const axis2_char_t *id = adb_cancelTask_get_taskId(request, env);
    const std::string taskId = id ? id : "";
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: taskId from ADB: %s", kHandler,
                  log_client_text(taskId).c_str());
    if (!ws2cpp_get_vasa_http_cookies(env, msg_ctx, frame.cookies, frame.fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n              ws2cpp_get_vasa_http_cookies failed\n\n",
                  kHandler);
        return frame.fail_silently(), AXIS2_FAILURE;
    }
    if (!vasa_cancelTask(frame.cookies, taskId, frame.fault))
        return frame.fail("vasa_cancelTask"), AXIS2_FAILURE;
    return frame.reply_empty();
}

adb_spaceStatsForStorageContainerResponse_t *ws2vasa_spaceStatsForStorageContainer(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_spaceStatsForStorageContainer_t *request,
    axis2_skel_vasaService_spaceStatsForStorageContainer_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_spaceStatsForStorageContainer_fault> frame(
        env, msg_ctx, "ws2vasa_spaceStatsForStorageContainer", ws2cpp_create_adbFault_spaceStatsForStorageContainer,
        slot);
    std::string containerId;
    std::vector<std::string> capProfileIdList;
    if (!ws2cpp_set_inputParams_spaceStatsForStorageContainer(env, request, containerId, capProfileIdList,
                                                              frame.fault))
        return frame.fail("ws2cpp_set_inputParams_spaceStatsForStorageContainer"), nullptr;
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_ContainerSpaceStats> spaceStatsList;
    if (!vasa_spaceStatsForStorageContainer(frame.cookies, containerId, capProfileIdList, spaceStatsList,
                                            frame.fault))
        return frame.fail("vasa_spaceStatsForStorageContainer"), nullptr;
    if (spaceStatsList.empty()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_create_spaceStatsForStorageContainer: Nil value found in non-nillable property, return list "
                  "is empty");
        ws2cpp_set_conversion_fault(frame.fault, "Nil value found in non-nillable property, return list is empty");
        return frame.fail_silently(), nullptr;
    }
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbContainerSpaceStatsList(env, spaceStatsList, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbContainerSpaceStatsList"), nullptr;
    return frame.reply_object(adb_spaceStatsForStorageContainerResponse_create_with_values, list,
                              free_container_space_stats);
}

adb_spaceStatsForVirtualVolumeResponse_t *ws2vasa_spaceStatsForVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_spaceStatsForVirtualVolume_t *request,
    axis2_skel_vasaService_spaceStatsForVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_spaceStatsForVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_spaceStatsForVirtualVolume", ws2cpp_create_adbFault_spaceStatsForVvol, slot);
    std::vector<std::string> vvolIdList;
    if (!ws2cpp_set_inputParams_spaceStatsForVvol(env, request, vvolIdList, frame.fault))
        return frame.fail("ws2cpp_set_inputParams_spaceStatsForVvol"), nullptr;
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_SpaceStats> spaceStatsList;
    if (!vasa_spaceStatsForVirtualVolume(frame.cookies, vvolIdList, spaceStatsList, frame.fault))
        return frame.fail("vasa_spaceStatsForVirtualVolume"), nullptr;
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbSpaceStatsList(env, spaceStatsList, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbSpaceStatsList"), nullptr;
    return frame.reply_object(adb_spaceStatsForVirtualVolumeResponse_create_with_values, list, free_space_stats);
}

// ---- unbind ----

bool ws2cpp_set_vasa_vvolHandle(const axutil_env_t *env, adb_VirtualVolumeHandle_t *adbVvolHandle,
                                Vasa_VirtualVolumeHandle &vvolHandle, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_vasa_vvolHandle";
    vvolHandle.uniqueId = adb_text(adb_VirtualVolumeHandle_get_uniqueIdentifier(adbVvolHandle, env), kFunction,
                                   "uniqueId");
    if (!vvolHandle.peInBandId) {
        vvolHandle.peInBandId = new (std::nothrow) Vasa_ProtocolEndpointInbandId();
        if (!vvolHandle.peInBandId) {
            ws2cpp_set_conversion_fault(vFault, "Failed to allocate memory");
            return false;
        }
    }
    // The binding requires the in-band id; without one the handle keeps an undefined type.
    if (adb_ProtocolEndpointInbandId_t *inband = adb_VirtualVolumeHandle_get_peInBandId(adbVvolHandle, env)) {
        if (!ws2cpp_set_vasa_peInbandId(env, inband, vvolHandle.peInBandId, vFault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "%s:\n                  ws2cpp_set_vasa_peInbandId failed\n\n", kFunction);
            return false;
        }
    }
    vvolHandle.vvolSecondaryId = adb_text(adb_VirtualVolumeHandle_get_vvolSecondaryId(adbVvolHandle, env), kFunction,
                                          "vvolSecondaryId");
    return true;
}

bool ws2cpp_set_inputParams_unbindVirtualVolume(const axutil_env_t *env,
                                                adb_unbindVirtualVolume_t *_unbindVirtualVolume,
                                                std::vector<Vasa_VirtualVolumeHandle> &vvolHandleList,
                                                Vasa_UnbindContextEnum &unbindCtxEnum, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_inputParams_unbindVirtualVolume";
    const std::string context =
        adb_text(adb_unbindVirtualVolume_get_unbindContext(_unbindVirtualVolume, env), kFunction, "unbindContext");
    if (!ws2cpp_get_unbindCtxEnum(context, unbindCtxEnum, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n                  ws2cpp_get_unbindCtxEnum failed\n\n",
                  kFunction);
        return false;
    }
    const int size = adb_unbindVirtualVolume_sizeof_vvolHandle(_unbindVirtualVolume, env);
    if (size <= 0) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: ADB list of vvolHandle is empty", kFunction);
        return true;
    }
    for (int i = 0; i < size; ++i) {
        adb_VirtualVolumeHandle_t *adbHandle = adb_unbindVirtualVolume_get_vvolHandle_at(_unbindVirtualVolume, env, i);
        if (!adbHandle) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: VvolHandle struct from ADB is NULL", kFunction);
            continue;
        }
        // A fresh handle each time: nothing of one handle is left in the next.
        Vasa_VirtualVolumeHandle handle;
        if (!ws2cpp_set_vasa_vvolHandle(env, adbHandle, handle, vFault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "%s:\n                      ws2cpp_set_vasa_vvolHandle failed\n\n", kFunction);
            delete handle.peInBandId;
            return false;
        }
        vvolHandleList.push_back(handle);  // its in-band id now belongs to the list
    }
    return true;
}

void ws2cpp_free_vvolHandleList(std::vector<Vasa_VirtualVolumeHandle> &vvolHandleList) {
    for (Vasa_VirtualVolumeHandle &handle : vvolHandleList) free_Vasa_VirtualVolumeHandle(&handle);
    vvolHandleList.clear();
}

bool ws2cpp_set_inputParams_unbindVvolFromAllHost(const axutil_env_t *env,
                                                  adb_unbindVirtualVolumeFromAllHost_t *_unbindVirtualVolumeFromAllHost,
                                                  std::vector<std::string> &vvolIds, Vasa_VASAFault &) {
    const std::vector<std::string> ids = request_texts(
        env, _unbindVirtualVolumeFromAllHost, adb_unbindVirtualVolumeFromAllHost_sizeof_vvolId,
        adb_unbindVirtualVolumeFromAllHost_get_vvolId_at, "ws2cpp_set_inputParams_unbindVvolFromAllHost",
        {"%s: ADB list of vvolIds is empty", "%s: Size of ADB list of vvolIds: %d", "%s: vvolId from ADB: %s",
         nullptr});
    vvolIds.insert(vvolIds.end(), ids.begin(), ids.end());
    return true;
}

namespace {

// A batch request without items has no answer the schema allows: refused before the operation.
bool refuse_empty_batch(size_t items, Vasa_VASAFault &fault) {
    if (items > 0) return true;
    return vasa_fail(fault, INVALID_ARGUMENT, "");
}

}  // namespace

adb_unbindVirtualVolumeResponse_t *ws2vasa_unbindVirtualVolume(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                               adb_unbindVirtualVolume_t *request,
                                                               axis2_skel_vasaService_unbindVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_unbindVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_unbindVirtualVolume", ws2cpp_create_adbFault_unbindVvol, slot);
    std::vector<Vasa_VirtualVolumeHandle> handles;
    Vasa_UnbindContextEnum context = UNBIND_CONTEXT_UNDEFINED;
    if (!ws2cpp_set_inputParams_unbindVirtualVolume(env, request, handles, context, frame.fault) ||
        !refuse_empty_batch(handles.size(), frame.fault)) {
        ws2cpp_free_vvolHandleList(handles);
        return frame.fail("ws2cpp_set_inputParams_unbindVirtualVolume"), nullptr;
    }
    if (!frame.read_cookies()) {
        ws2cpp_free_vvolHandleList(handles);
        return nullptr;
    }
    std::vector<Vasa_BatchReturnStatus> statuses;
    const bool ok = vasa_unbindVirtualVolume(frame.cookies, handles, context, statuses, frame.fault);
    ws2cpp_free_vvolHandleList(handles);
    if (!ok) {
        ws2cpp_free_batchReturnStatusList(statuses);
        return frame.fail("vasa_unbindVirtualVolume"), nullptr;
    }
    frame.reply_statuses("ws2cpp_create_adbUnbindVVResponseNode", ws2cpp_create_adbUnbindVVResponseNode, statuses);
    return nullptr;
}

adb_unbindVirtualVolumeFromAllHostResponse_t *ws2vasa_unbindVirtualVolumeFromAllHost(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_unbindVirtualVolumeFromAllHost_t *request,
    axis2_skel_vasaService_unbindVirtualVolumeFromAllHost_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_unbindVirtualVolumeFromAllHost_fault> frame(
        env, msg_ctx, "ws2vasa_unbindVirtualVolumeFromAllHost", ws2cpp_create_adbFault_unbindVvolFromAllHost, slot);
    std::vector<std::string> vvolIds;
    ws2cpp_set_inputParams_unbindVvolFromAllHost(env, request, vvolIds, frame.fault);
    if (!refuse_empty_batch(vvolIds.size(), frame.fault))
        return frame.fail("ws2cpp_set_inputParams_unbindVvolFromAllHost"), nullptr;
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_BatchReturnStatus> statuses;
    if (!vasa_unbindVirtualVolumeFromAllHost(frame.cookies, vvolIds, statuses, frame.fault)) {
        ws2cpp_free_batchReturnStatusList(statuses);
        return frame.fail("vasa_unbindVirtualVolumeFromAllHost"), nullptr;
    }
    frame.reply_statuses("ws2cpp_create_adbUnbindVVFromAllHostResponseNode",
                         ws2cpp_create_adbUnbindVVFromAllHostResponseNode, statuses);
    return nullptr;
}

axis2_status_t ws2vasa_unbindAllVirtualVolumesFromHost(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_unbindAllVirtualVolumesFromHost_t *request,
    axis2_skel_vasaService_unbindAllVirtualVolumesFromHost_fault *slot) {
    const char kHandler[] = "ws2vasa_unbindAllVirtualVolumesFromHost";
    Ws2vasaFrame<axis2_skel_vasaService_unbindAllVirtualVolumesFromHost_fault> frame(
        env, msg_ctx, kHandler, ws2cpp_create_adbFault_unbindAllVvolsFromHost, slot);
    // Absent: the empty text, which names the calling ESX host.
    const std::string hostUuid =
        adb_text(adb_unbindAllVirtualVolumesFromHost_get_hostUuid(request, env), kHandler, "hostUuid");
    if (!frame.read_cookies()) return AXIS2_FAILURE;
    if (!vasa_unbindAllVirtualVolumesFromHost(frame.cookies, hostUuid, frame.fault))
        return frame.fail("vasa_unbindAllVirtualVolumesFromHost"), AXIS2_FAILURE;
    return frame.reply_empty();
}

// ---- resizeVirtualVolume, revertVirtualVolume and copyDiffsToVirtualVolume ----

namespace {

// A request text, traced at level 6 with `present` (one %s) or `absent`; empty when absent.
std::string traced_text(const axis2_char_t *text, const char *present, const char *absent) {
    if (!text) {
        if (absent) log_debug(LOG_FINEST, __FILE__, __LINE__, "%s", absent);
        return std::string();
    }
    if (log_enabled(LOG_FINEST)) log_debug(LOG_FINEST, __FILE__, __LINE__, present, log_client_text(text).c_str());
    return text;
}

void free_task_info(const axutil_env_t *env, adb_TaskInfo_t *taskInfo) { adb_TaskInfo_free(taskInfo, env); }

// What the three task handlers share once the request is read: the operation (`run` fills the
// task record), the record in the binding's form, its heap values released, then the response or
// the fault.
template <class Slot, class Response, class Run>
Response *task_answer(Ws2vasaFrame<Slot> &frame, const char *operation, const char *taskStep, Run run,
                      Response *(*create)(const axutil_env_t *, adb_TaskInfo_t *)) {
    Vasa_TaskInfo taskInfo;
    taskInfo.error = nullptr;
    taskInfo.result = nullptr;
    adb_TaskInfo_t *adbTaskInfo = nullptr;
    bool ok = run(taskInfo);
    if (!ok) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: %s failed", frame.handler, operation);
    } else if (!(ok = ws2cpp_create_adbTaskInfo(frame.env, taskInfo, &adbTaskInfo, frame.fault))) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: %s failed", frame.handler, taskStep);
    }
    ws2cpp_free_taskInfo(taskInfo);
    if (!ok) return frame.fail_silently(), nullptr;
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Exit", frame.handler);
    return frame.reply_object(create, adbTaskInfo, free_task_info);
}

}  // namespace

bool ws2cpp_set_inputParams_resizeVvol(const axutil_env_t *env, adb_resizeVirtualVolume_t *_resizeVirtualVolume,
                                       std::string &vvolId, int64_t &sizeInMB, std::string &containerCookie,
                                       Vasa_VASAFault &) {
    vvolId = traced_text(adb_resizeVirtualVolume_get_vvolId(_resizeVirtualVolume, env),
                         "ws2cpp_set_inputParams_resizeVvol: vvolId from ADB: %s", nullptr);
    containerCookie = traced_text(adb_resizeVirtualVolume_get_containerCookie(_resizeVirtualVolume, env),
                                  "ws2cpp_set_inputParams_resizeVvol: containerCookie from ADB: %s",
                                  "ws2cpp_set_inputParams_resizeVvol: containerCookie from ADB is NULL");
    sizeInMB = adb_resizeVirtualVolume_get_sizeInMB(_resizeVirtualVolume, env);
    return true;
}

bool ws2cpp_set_inputParams_revertVvol(const axutil_env_t *env, adb_revertVirtualVolume_t *_revertVirtualVolume,
                                       std::string &vvolId, std::string &snapVvolId, std::string &containerCookie,
                                       Vasa_VASAFault &) {
    vvolId = traced_text(adb_revertVirtualVolume_get_vvolId(_revertVirtualVolume, env),
                         "ws2cpp_set_inputParams_revertVvol: vvolId from ADB: %s", nullptr);
    snapVvolId = traced_text(adb_revertVirtualVolume_get_snapshotVvolId(_revertVirtualVolume, env),
                             "ws2cpp_set_inputParams_revertVvol: snapVvolId from ADB: %s", nullptr);
    containerCookie = traced_text(adb_revertVirtualVolume_get_containerCookie(_revertVirtualVolume, env),
                                  "ws2cpp_set_inputParams_revertVvol: containerCookie from ADB: %s",
                                  "ws2cpp_set_inputParams_revertVvol: containerCookie from ADB is NULL");
    return true;
}

adb_resizeVirtualVolumeResponse_t *ws2vasa_resizeVirtualVolume(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                               adb_resizeVirtualVolume_t *request,
                                                               axis2_skel_vasaService_resizeVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_resizeVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_resizeVirtualVolume", ws2cpp_create_adbFault_resizeVvol, slot);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2vasa_resizeVirtualVolume: Enter");
    if (!ws2cpp_get_vasa_http_cookies(env, msg_ctx, frame.cookies, frame.fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2vasa_resizeVirtualVolume:               ws2cpp_get_vasa_http_cookies failed");
        return frame.fail_silently(), nullptr;
    }
    std::string vvolId, containerCookie;
    int64_t sizeInMB = 0;
    ws2cpp_set_inputParams_resizeVvol(env, request, vvolId, sizeInMB, containerCookie, frame.fault);
    return task_answer(
        frame, "vasa_resizeVirtualVolume", "ws2cpp_create_adbTaskIno",
        [&](Vasa_TaskInfo &taskInfo) {
            return vasa_resizeVirtualVolume(frame.cookies, vvolId, sizeInMB, containerCookie, taskInfo, frame.fault);
        },
        adb_resizeVirtualVolumeResponse_create_with_values);
}

adb_revertVirtualVolumeResponse_t *ws2vasa_revertVirtualVolume(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                               adb_revertVirtualVolume_t *request,
                                                               axis2_skel_vasaService_revertVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_revertVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_revertVirtualVolume", ws2cpp_create_adbFault_revertVvol, slot);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2vasa_revertVirtualVolume: Enter");
    std::string vvolId, snapVvolId, containerCookie;
    ws2cpp_set_inputParams_revertVvol(env, request, vvolId, snapVvolId, containerCookie, frame.fault);
    if (!ws2cpp_get_vasa_http_cookies(env, msg_ctx, frame.cookies, frame.fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2vasa_revertVirtualVolume: ws2cpp_get_vasa_http_cookies failed");
        return frame.fail_silently(), nullptr;
    }
    return task_answer(
        frame, "vasa_revertVirtualVolume", "ws2cpp_create_adbTaskIno",
        [&](Vasa_TaskInfo &taskInfo) {
            return vasa_revertVirtualVolume(frame.cookies, vvolId, snapVvolId, taskInfo, frame.fault);
        },
        adb_revertVirtualVolumeResponse_create_with_values);
}

bool ws2cpp_set_inputParams_copyDiffsVvol(const axutil_env_t *env,
                                          adb_copyDiffsToVirtualVolume_t *_copyDiffsToVirtualVolume,
                                          std::string &srcVvolId, std::string &baseVvolId, std::string &dstVvolId,
                                          std::string &containerCookie, Vasa_VASAFault &) {
    adb_copyDiffsToVirtualVolume_t *r = _copyDiffsToVirtualVolume;
    srcVvolId = traced_text(adb_copyDiffsToVirtualVolume_get_srcVVolId(r, env),
                            "ws2vasa_copyDiffsToVirtualVolume: srcVvolId: %s", nullptr);
    baseVvolId = traced_text(adb_copyDiffsToVirtualVolume_get_srcBaseVVolId(r, env),
                             "ws2vasa_copyDiffsToVirtualVolume: baseVvolId: %s", nullptr);
    dstVvolId = traced_text(adb_copyDiffsToVirtualVolume_get_dstVVolId(r, env),
                            "ws2vasa_copyDiffsToVirtualVolume: dstVvolId: %s", nullptr);
    containerCookie = traced_text(adb_copyDiffsToVirtualVolume_get_containerCookie(r, env),
                                  "ws2vasa_copyDiffsToVirtualVolume: containerCookie: %s",
                                  "ws2vasa_copyDiffsToVirtualVolume: containerCookie is NULL");
    return true;
}

adb_copyDiffsToVirtualVolumeResponse_t *ws2vasa_copyDiffsToVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_copyDiffsToVirtualVolume_t *request,
    axis2_skel_vasaService_copyDiffsToVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_copyDiffsToVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_copyDiffsToVirtualVolume", ws2cpp_create_adbFault_copyDiffsToVvol, slot);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2vasa_copyDiffsToVirtualVolume: Enter");
    std::string srcVvolId, baseVvolId, dstVvolId, containerCookie;
    ws2cpp_set_inputParams_copyDiffsVvol(env, request, srcVvolId, baseVvolId, dstVvolId, containerCookie,
                                         frame.fault);
    if (!ws2cpp_get_vasa_http_cookies(env, msg_ctx, frame.cookies, frame.fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2vasa_copyDiffsToVirtualVolume: ws2cpp_get_vasa_http_cookies failed");
        return frame.fail_silently(), nullptr;
    }
    return task_answer(
        frame, "vasa_copyDiffsToVirtualVolume", "ws2cpp_create_adbTaskInfo",
        [&](Vasa_TaskInfo &taskInfo) {
            return vasa_copyDiffsToVirtualVolume(frame.cookies, srcVvolId, baseVvolId, dstVvolId, taskInfo,
                                                 frame.fault);
        },
        adb_copyDiffsToVirtualVolumeResponse_create_with_values);
}

// ---- allocatedBitmapVirtualVolume, unsharedBitmapVirtualVolume and unsharedChunksVirtualVolume ----

bool ws2cpp_set_inputParams_allocatedBitmapVvol(const axutil_env_t *env,
                                                adb_allocatedBitmapVirtualVolume_t *_allocatedBitmapVirtualVolume,
                                                std::string &vvolId, int64_t &segmentStartOffsetBytes,
                                                int64_t &segmentLengthBytes, int64_t &chunksizeBytes,
                                                Vasa_VASAFault &) {
    adb_allocatedBitmapVirtualVolume_t *r = _allocatedBitmapVirtualVolume;
    vvolId = traced_text(adb_allocatedBitmapVirtualVolume_get_vvolId(r, env),
                         "ws2cpp_set_inputParams_allocatedBitmapVvol: vvolId from ADB: %s",
                         "ws2cpp_set_inputParams_allocatedBitmapVvol: vvolId is NULL");
    segmentStartOffsetBytes = adb_allocatedBitmapVirtualVolume_get_segmentStartOffsetBytes(r, env);
    segmentLengthBytes = adb_allocatedBitmapVirtualVolume_get_segmentLengthBytes(r, env);
    chunksizeBytes = adb_allocatedBitmapVirtualVolume_get_chunkSizeBytes(r, env);
    return true;
}

bool ws2cpp_set_inputParams_unsharedBitmapVvol(const axutil_env_t *env,
                                               adb_unsharedBitmapVirtualVolume_t *_unsharedBitmapVirtualVolume,
                                               std::string &vvolId, std::string &baseVvolId,
                                               int64_t &segStartOffsetBytes, int64_t &segLengthBytes,
                                               int64_t &chunkSizeBytes, Vasa_VASAFault &) {
    adb_unsharedBitmapVirtualVolume_t *r = _unsharedBitmapVirtualVolume;
    vvolId = traced_text(adb_unsharedBitmapVirtualVolume_get_vvolId(r, env),
                         "ws2cpp_set_inputParams_unsharedBitmapVvol: vvolId from ADB: %s",
                         "ws2cpp_set_inputParams_unsharedBitmapVvol: vvolId from ADB is NULL");
    baseVvolId = traced_text(adb_unsharedBitmapVirtualVolume_get_baseVvolId(r, env),
                             "ws2cpp_set_inputParams_unsharedBitmapVvol: baseVvolId from ADB: %s",
                             "ws2cpp_set_inputParams_unsharedBitmapVvol: baseVvolId from ADB is NULL");
    segStartOffsetBytes = adb_unsharedBitmapVirtualVolume_get_segmentStartOffsetBytes(r, env);
    segLengthBytes = adb_unsharedBitmapVirtualVolume_get_segmentLengthBytes(r, env);
    chunkSizeBytes = adb_unsharedBitmapVirtualVolume_get_chunkSizeBytes(r, env);
    log_debug(LOG_FINEST, __FILE__, __LINE__,
              "ws2cpp_set_inputParams_unsharedBitmapVvol:\n         segmentStartOffsetBytes: %ld\nsegmentLengthBytes: "
              "%ld\n         chunkSizeBytes: %ld",
              static_cast<long>(segStartOffsetBytes), static_cast<long>(segLengthBytes),
              static_cast<long>(chunkSizeBytes));
    return true;
}

bool ws2cpp_set_inputParams_unsharedChunksVirtualVolume(
    const axutil_env_t *env, adb_unsharedChunksVirtualVolume_t *_unsharedChunksVirtualVolume, std::string &vvolId,
    std::string &baseVvolId, int64_t &segStartOffsetBytes, int64_t &segLengthBytes, Vasa_VASAFault &) {
    adb_unsharedChunksVirtualVolume_t *r = _unsharedChunksVirtualVolume;
    vvolId = traced_text(adb_unsharedChunksVirtualVolume_get_vvolId(r, env),
                         "ws2cpp_set_inputParams_unsharedChunksVirtualVolume: vvolId from ADB: %s",
                         "ws2cpp_set_inputParams_unsharedChunksVirtualVolume: vvolId from ADB is NULL");
    baseVvolId = traced_text(adb_unsharedChunksVirtualVolume_get_baseVvolId(r, env),
                             "ws2cpp_set_inputParams_unsharedChunksVirtualVolume: baseVvolId from ADB: %s",
                             "ws2cpp_set_inputParams_unsharedChunksVirtualVolume: baseVvolId from ADB is NULL");
    segStartOffsetBytes = adb_unsharedChunksVirtualVolume_get_segmentStartOffsetBytes(r, env);
    segLengthBytes = adb_unsharedChunksVirtualVolume_get_segmentLengthBytes(r, env);
    log_debug(LOG_FINEST, __FILE__, __LINE__,
              "ws2cpp_set_inputParams_unsharedChunksVirtualVolume:\n         segmentStartOffsetBytes: "
              "%ld\nsegmentLengthBytes: %ld",
              static_cast<long>(segStartOffsetBytes), static_cast<long>(segLengthBytes));
    return true;
}

bool ws2cpp_create_adbVvolBitmapResult(const axutil_env_t *env, const Vasa_VirtualVolumeBitmapResult &vvolbmResult,
                                       adb_VirtualVolumeBitmapResult_t *&adbVvolBmResult, Vasa_VASAFault &vFault) {
    const int length = vvolbmResult.chunkLength;
    if (length <= 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_create_adbVvolBitmapResult: Nil value found in non-nillable property VirtualVolumeBitmapResult");
        ws2cpp_set_conversion_fault(vFault, "Nil value found in non-nillable property VirtualVolumeBitmapResult");
        return false;
    }
    // Never more than the record holds, whatever a result claims.
    if (length > static_cast<int>(sizeof vvolbmResult.chunkBitmap)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_adbVvolBitmapResult: chunkLength %d out of range",
                  length);
        ws2cpp_set_conversion_fault(vFault, "chunkLength out of range in VirtualVolumeBitmapResult");
        return false;
    }
    axutil_base64_binary_t *bits = axutil_base64_binary_create_with_plain_binary(env, vvolbmResult.chunkBitmap, length);
    if (!bits) return ws2vasa_list::not_created("ws2cpp_create_adbVvolBitmapResult",
                                                "axutil_base64_binary_create_with_plain_binary", vFault);
    adbVvolBmResult = adb_VirtualVolumeBitmapResult_create_with_values(env, bits);
    if (!adbVvolBmResult) {
        axutil_base64_binary_free(bits, env);
        return ws2vasa_list::not_created("ws2cpp_create_adbVvolBitmapResult",
                                         "adb_VirtualVolumeBitmapResult_create_with_values", vFault);
    }
    return true;
}

bool ws2cpp_create_adbVvolUnsharedChunksResult(const axutil_env_t *env, Vasa_VirtualVolumeUnsharedChunksResult result,
                                               adb_VirtualVolumeUnsharedChunksResult_t *&adbVvolUnsharedChunksResult,
                                               Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbVvolUnsharedChunksResult";
    if (result.chunkSizeBytes == -1)
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Nil value found in non-nillable property chunkSizeBytes",
                  kFunction);
    if (result.scannedChunks == -1) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Nil value found in non-nillable property scannedChunks",
                  kFunction);
        result.scannedChunks = 0;
    }
    if (result.unsharedChunks == -1)
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Nil value found in non-nillable property unsharedChunks",
                  kFunction);
    if (result.chunkSizeBytes == -1 || result.unsharedChunks == -1) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Nil value found in non-nillable property", kFunction);
        ws2cpp_set_conversion_fault(vFault, "Nil value found in non-nillable property");
        return false;
    }
    adbVvolUnsharedChunksResult = adb_VirtualVolumeUnsharedChunksResult_create_with_values(
        env, result.chunkSizeBytes, result.scannedChunks, result.unsharedChunks);
    if (!adbVvolUnsharedChunksResult)
        return ws2vasa_list::not_created(kFunction, "adb_VirtualVolumeUnsharedChunksResult_create_with_values", vFault);
    return true;
}

namespace {

void free_bitmap_result(const axutil_env_t *env, adb_VirtualVolumeBitmapResult_t *result) {
    adb_VirtualVolumeBitmapResult_free(result, env);
}
void free_chunks_result(const axutil_env_t *env, adb_VirtualVolumeUnsharedChunksResult_t *result) {
    adb_VirtualVolumeUnsharedChunksResult_free(result, env);
}

// The failure step of the bitmap handlers: their own multi-line text, then the declared fault.
template <class Slot>
std::nullptr_t bitmap_failed(Ws2vasaFrame<Slot> &frame, const char *step, const char *tail) {
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n              %s failed%s", frame.handler, step, tail);
    frame.fail_silently();
    return nullptr;
}

// What the two bitmap handlers share once the request is read: the cookies, the operation (`run`
// fills the bitmap), the result element and the response; `tails` end the failure lines of the
// last two.
template <class Slot, class Response, class Run>
Response *bitmap_answer(Ws2vasaFrame<Slot> &frame, const char *operation, const char *const (&tails)[2], Run run,
                        Response *(*create)(const axutil_env_t *, adb_VirtualVolumeBitmapResult_t *)) {
    if (!ws2cpp_get_vasa_http_cookies(frame.env, frame.msg_ctx, frame.cookies, frame.fault))
        return bitmap_failed(frame, "ws2cpp_get_vasa_http_cookies", "\n");
    Vasa_VirtualVolumeBitmapResult bitmap;
    if (!run(bitmap)) return bitmap_failed(frame, operation, tails[0]);
    adb_VirtualVolumeBitmapResult_t *result = nullptr;
    if (!ws2cpp_create_adbVvolBitmapResult(frame.env, bitmap, result, frame.fault))
        return bitmap_failed(frame, "ws2cpp_create_adbVvolBitmapResult", tails[1]);
    return frame.reply_object(create, result, free_bitmap_result);
}

}  // namespace

adb_allocatedBitmapVirtualVolumeResponse_t *ws2vasa_allocatedBitmapVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_allocatedBitmapVirtualVolume_t *request,
    axis2_skel_vasaService_allocatedBitmapVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_allocatedBitmapVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_allocatedBitmapVirtualVolume", ws2cpp_create_adbFault_allocatedBitmapVvol, slot);
    std::string vvolId;
    int64_t segmentStartOffsetBytes = 0, segmentLengthBytes = 0, chunksizeBytes = 0;
    ws2cpp_set_inputParams_allocatedBitmapVvol(env, request, vvolId, segmentStartOffsetBytes, segmentLengthBytes,
                                               chunksizeBytes, frame.fault);
    log_debug(LOG_FINEST, __FILE__, __LINE__,
              "ws2vasa_allocatedBitmapVirtualVolume:\n          SegmentStartOffsetByte: %ld\n          "
              "SegmentLengthBytes: %ld\n chunksizeBytes: %ld",
              static_cast<long>(segmentStartOffsetBytes), static_cast<long>(segmentLengthBytes),
              static_cast<long>(chunksizeBytes));
    static const char *const kTails[2] = {"\n\n", "\n\n"};
    return bitmap_answer(
        frame, "vasa_allocatedBitmapVirtualVolume", kTails,
        [&](Vasa_VirtualVolumeBitmapResult &vvolbmResult) {
            return vasa_allocatedBitmapVirtualVolume(frame.cookies, vvolId, segmentStartOffsetBytes,
                                                     segmentLengthBytes, chunksizeBytes, vvolbmResult, frame.fault);
        },
        adb_allocatedBitmapVirtualVolumeResponse_create_with_values);
}

adb_unsharedBitmapVirtualVolumeResponse_t *ws2vasa_unsharedBitmapVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_unsharedBitmapVirtualVolume_t *request,
    axis2_skel_vasaService_unsharedBitmapVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_unsharedBitmapVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_unsharedBitmapVirtualVolume", ws2cpp_create_adbFault_unsharedBitmapVvol, slot);
    std::string vvolId, baseVvolId;
    int64_t segStartOffsetBytes = 0, segLengthBytes = 0, chunkSizeBytes = 0;
    ws2cpp_set_inputParams_unsharedBitmapVvol(env, request, vvolId, baseVvolId, segStartOffsetBytes, segLengthBytes,
                                              chunkSizeBytes, frame.fault);
    static const char *const kTails[2] = {"\n", "\n"};
    return bitmap_answer(
        frame, "vasa_unsharedBitmapVirtualVolume", kTails,
        [&](Vasa_VirtualVolumeBitmapResult &vvolBmResult) {
            return vasa_unsharedBitmapVirtualVolume(frame.cookies, vvolId, baseVvolId, segStartOffsetBytes,
                                                    segLengthBytes, chunkSizeBytes, vvolBmResult, frame.fault);
        },
        adb_unsharedBitmapVirtualVolumeResponse_create_with_values);
}

adb_unsharedChunksVirtualVolumeResponse_t *ws2vasa_unsharedChunksVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_unsharedChunksVirtualVolume_t *request,
    axis2_skel_vasaService_unsharedChunksVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_unsharedChunksVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_unsharedChunksVirtualVolume", ws2cpp_create_adbFault_unsharedChunksVvol, slot);
    std::string vvolId, baseVvolId;
    int64_t segStartOffsetBytes = 0, segLengthBytes = 0;
    ws2cpp_set_inputParams_unsharedChunksVirtualVolume(env, request, vvolId, baseVvolId, segStartOffsetBytes,
                                                       segLengthBytes, frame.fault);
    if (!ws2cpp_get_vasa_http_cookies(env, msg_ctx, frame.cookies, frame.fault))
        return bitmap_failed(frame, "ws2cpp_get_vasa_http_cookies", "\n");
    Vasa_VirtualVolumeUnsharedChunksResult result;
    if (!vasa_unsharedChunksVirtualVolume(frame.cookies, vvolId, baseVvolId, segStartOffsetBytes, segLengthBytes,
                                          result, frame.fault))
        return bitmap_failed(frame, "vasa_unsharedChunksVirtualVolume", "\n");
    adb_VirtualVolumeUnsharedChunksResult_t *adbVvolUnsharedChunksResult = nullptr;
    if (!ws2cpp_create_adbVvolUnsharedChunksResult(env, result, adbVvolUnsharedChunksResult, frame.fault))
        return bitmap_failed(frame, "ws2cpp_create_adbVvolUnsharedChunksResult", "\n");
    return frame.reply_object(adb_unsharedChunksVirtualVolumeResponse_create_with_values, adbVvolUnsharedChunksResult,
                              free_chunks_result);
}

// ---- snapshots ----

bool ws2vasa_set_inputParams_prepareToSnapshotVvol(const axutil_env_t *env,
                                                   adb_prepareToSnapshotVirtualVolume_t *request, std::string &vvolId,
                                                   Vasa_StorageProfile &storageProfile, std::string &containerCookie,
                                                   Vasa_SnapTypeEnum &snapTypeEnum, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2vasa_set_inputParams_prepareToSnapshotVvol";
    vvolId = adb_text(adb_prepareToSnapshotVirtualVolume_get_vvolId(request, env), kFunction, "vvolId");
    storageProfile = Vasa_StorageProfile();
    if (adb_StorageProfile_t *profile = adb_prepareToSnapshotVirtualVolume_get_storageProfile(request, env)) {
        if (!ws2cpp_set_vasa_storageProfile(env, profile, storageProfile, vFault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:                 ws2cpp_set_vasa_storageProfile failed",
                      kFunction);
            return false;
        }
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: StorageProfile from ADB is NULL", kFunction);
    }
    containerCookie =
        adb_text(adb_prepareToSnapshotVirtualVolume_get_containerCookie(request, env), kFunction, "containerCookie");
    const std::string snapType =
        adb_text(adb_prepareToSnapshotVirtualVolume_get_snapType(request, env), kFunction, "snapTypeStr");
    return ws2cpp_get_snapTypeEnum(snapType, snapTypeEnum, vFault);
}

bool ws2cpp_set_metadata_vvolInfo(const axutil_env_t *env, adb_VirtualVolumeInfo_t *adbVvolInfo,
                                  std::map<std::string, std::string> &metadata, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_metadata_vvolInfo";
    const int count = adb_VirtualVolumeInfo_sizeof_metadata(adbVvolInfo, env);
    if (count == 0) log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: ADB list of metadata is empty", kFunction);
    for (int i = 0; i < count; ++i) {
        adb_NameValuePair_t *pair = adb_VirtualVolumeInfo_get_metadata_at(adbVvolInfo, env, i);
        if (!pair) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: NameValuePair struct from ADB is NULL", kFunction);
            continue;
        }
        ws2cpp_set_vasa_nameValuePair(env, pair, metadata, vFault);
    }
    return true;
}

bool ws2cpp_set_vasa_vvolInfo(const axutil_env_t *env, adb_VirtualVolumeInfo_t *adbVvolInfo,
                              Vasa_VirtualVolumeInfo &vvolInfo, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_vasa_vvolInfo";
    vvolInfo.uniqueId = adb_text(adb_VirtualVolumeInfo_get_uniqueIdentifier(adbVvolInfo, env), kFunction, "uniqueId");
    vvolInfo.vvolId = adb_text(adb_VirtualVolumeInfo_get_vvolId(adbVvolInfo, env), kFunction, "vvolId");
    return ws2cpp_set_metadata_vvolInfo(env, adbVvolInfo, vvolInfo.metadata, vFault);
}

bool ws2cpp_set_vasa_vvolInfoList(const axutil_env_t *env, adb_snapshotVirtualVolume_t *request,
                                  std::vector<Vasa_VirtualVolumeInfo> &snapshotInfoLst, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_vasa_vvolInfoList";
    const int count = adb_snapshotVirtualVolume_sizeof_snapshotInfo(request, env);
    if (count == 0) log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: ADB list of snapshotInfo is empty", kFunction);
    for (int i = 0; i < count; ++i) {
        adb_VirtualVolumeInfo_t *item = adb_snapshotVirtualVolume_get_snapshotInfo_at(request, env, i);
        if (!item) {
            log_debug(LOG_FINEST, __FILE__, __LINE__,
                      "%s:\n            adb_snapshotVirtualVolume_get_snapshotInfo_at returned NULL", kFunction);
            continue;
        }
        Vasa_VirtualVolumeInfo info;
        if (!ws2cpp_set_vasa_vvolInfo(env, item, info, vFault)) return false;
        snapshotInfoLst.push_back(std::move(info));
    }
    return true;
}

bool ws2cpp_set_inputParams_snapshotVvol(const axutil_env_t *env, adb_snapshotVirtualVolume_t *request,
                                         std::vector<Vasa_VirtualVolumeInfo> &snapshotInfoLst, int64_t &timeoutMS,
                                         std::string &containerCookie, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_set_inputParams_snapshotVvol";
    timeoutMS = adb_snapshotVirtualVolume_get_timeoutMS(request, env);
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: From ADB timeoutMS: %ld", kFunction, static_cast<long>(timeoutMS));
    containerCookie = adb_text(adb_snapshotVirtualVolume_get_containerCookie(request, env), kFunction, "containerCookie");
    return ws2cpp_set_vasa_vvolInfoList(env, request, snapshotInfoLst, vFault);
}

adb_prepareToSnapshotVirtualVolumeResponse_t *ws2vasa_prepareToSnapshotVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_prepareToSnapshotVirtualVolume_t *request,
    axis2_skel_vasaService_prepareToSnapshotVirtualVolume_fault *slot) {
    const char kHandler[] = "ws2vasa_prepareToSnapshotVirtualVolume";
    Ws2vasaFrame<axis2_skel_vasaService_prepareToSnapshotVirtualVolume_fault> frame(
        env, msg_ctx, kHandler, ws2cpp_create_adbFault_prepareToSnapshotVvol, slot);
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Enter =====", kHandler);
    if (!frame.read_cookies()) return nullptr;
    std::string vvolId, containerCookie;
    Vasa_StorageProfile storageProfile;
    Vasa_SnapTypeEnum snapTypeEnum = SNAPSHOT_UNDEFINED;
    if (!ws2vasa_set_inputParams_prepareToSnapshotVvol(env, request, vvolId, storageProfile, containerCookie,
                                                       snapTypeEnum, frame.fault)) {
        ws2cpp_free_storageProfile(storageProfile);
        return frame.fail("ws2vasa_set_inputParams_prepareToSnapshotVvol"), nullptr;
    }
    Vasa_TaskInfo taskInfo;
    const bool ran = vasa_prepareToSnapshotVirtualVolume(frame.cookies, vvolId, storageProfile, containerCookie,
                                                         snapTypeEnum, taskInfo, frame.fault);
    ws2cpp_free_storageProfile(storageProfile);
    frame.reply_task(ran, "vasa_prepareToSnapshotVirtualVolume", taskInfo, "ws2cpp_create_adbPrepareSnapshotVVResNode",
                     ws2cpp_create_adbPrepareSnapshotVVResNode);
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Exit =====", kHandler);
    return nullptr;
}

adb_snapshotVirtualVolumeResponse_t *ws2vasa_snapshotVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_snapshotVirtualVolume_t *request,
    axis2_skel_vasaService_snapshotVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_snapshotVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_snapshotVirtualVolume", ws2cpp_create_adbFault_snapshotVvol, slot);
    std::vector<Vasa_VirtualVolumeInfo> snapshotInfoLst;
    int64_t timeoutMS = 0;
    std::string containerCookie;
    ws2cpp_set_inputParams_snapshotVvol(env, request, snapshotInfoLst, timeoutMS, containerCookie, frame.fault);
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_BatchReturnStatus> batchRetStatusList;
    if (!vasa_snapshotVirtualVolume(frame.cookies, snapshotInfoLst, static_cast<long>(timeoutMS), containerCookie,
                                    batchRetStatusList, frame.fault)) {
        frame.log_failed("vasa_snapshotVirtualVolume");
        ws2cpp_free_batchReturnStatusList(batchRetStatusList);
        return frame.fail_silently(), nullptr;
    }
    axiom_node_t *response_node = nullptr;
    const bool written = ws2cpp_create_adbSnapshotVVResponseNode(env, batchRetStatusList, &response_node, frame.fault);
    ws2cpp_free_batchReturnStatusList(batchRetStatusList);
    if (!written) return frame.fail("ws2cpp_create_adbSnapshotVVResponseNode"), nullptr;
    frame.reply_body(response_node);
    return nullptr;
}
