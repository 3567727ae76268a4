/*
 * Answers three storage container requests by turning ADB request objects into C++ values, calling
 * the matching vasa_ function, and packing its result into an ADB response. A handler creates a
 * Ws2vasaFrame first, then reads its inputs, loads the cookies, makes the backend call and builds
 * the reply, stopping at the first step that fails. The steps share frame.fault: a converter or
 * backend call fills it in, and frame.fail then ends the request. Converters return false on
 * failure and write their ADB output pointer only on success.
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
#include "ws2vasa_list.h"
#include "ws2vasa_vvol_frame.h"

using ws2vasa_list::request_texts;
using namespace ws2vasa_vvol_profile;

namespace {

// Paired with lists whose elements are adb_StorageContainer_t. The string list built for the
// ForArray query needs free_texts instead, because the element destructor must match what the list
// holds.
void free_containers(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_StorageContainer_free);
}

}  // namespace

// ---- storage containers ----

bool ws2cpp_set_inputParams_queryStorageContainer(const axutil_env_t *env, adb_queryStorageContainer_t *request,
                                                  std::vector<std::string> &containerIds, Vasa_VASAFault) {
    const char kFunction[] = "ws2cpp_set_inputParams_queryStorageContainer";
    // The four log formats are positional: empty list, list size, one id, null id. The size format
    // takes a %d after the function name and the id format takes a second %s, so reordering them
    // would mismatch the arguments.
    const std::vector<std::string> ids = request_texts(
        env, request, adb_queryStorageContainer_sizeof_containerId, adb_queryStorageContainer_get_containerId_at,
        kFunction,
        {"%s: ADB list of containerIds is empty", "%s: Size of ADB list of containerIds: %d",
         "%s: containerId: %s", "%s: containerId is NULL"});
    // Ids are appended, so anything already in containerIds stays in front. An empty request list
    // is not an error here; the backend then receives an empty vector.
    containerIds.insert(containerIds.end(), ids.begin(), ids.end());
    return true;
}

bool ws2cpp_create_adbStorageContainer(const axutil_env_t *env, Vasa_StorageContainer container,
                                       adb_StorageContainer_t **adbStorageContainer, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbStorageContainer";
    // -1 marks a size that was never set. Testing it before anything is allocated means this
    // failure has nothing to release.
    if (container.maxVvolSizeMB == -1) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Nil value found in non-nillable property", kFunction);
        ws2cpp_set_conversion_fault(vFault, "Nil value found in non-nillable property");
        return false;
    }
    // An empty name is only logged and still goes out as an empty string, whereas an empty
    // uniqueId is turned into nil below.
    if (container.name.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Got empty string value for name", kFunction);
    std::string type;
    if (!ws2cpp_get_peTypeEnumStr(container.peType, type, vFault)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "%s: ws2cpp_get_peTypeEnumStr failed", kFunction);
        return false;
    }
    adb_StorageContainer_t *created = adb_StorageContainer_create_with_values(
        env, container.uniqueId.c_str(), container.maxVvolSizeMB, container.name.c_str(), type.c_str());
    // A null result means the ADB object could not be built; not_created receives vFault along
    // with the name of the failing call.
    if (!created) return ws2vasa_list::not_created(kFunction, "adb_StorageContainer_create_with_values", vFault);
    // The constructor was given "" for an empty id, so the property has to be marked nil
    // afterwards; otherwise the reply would carry an empty identifier instead of a nil one.
    if (container.uniqueId.empty()) adb_StorageContainer_set_uniqueIdentifier_nil(created, env);
    if (type.empty()) adb_StorageContainer_reset_protocolEndPointType(created, env);
    *adbStorageContainer = created;
    return true;
}

bool ws2cpp_create_adbStorageContainerList(const axutil_env_t *env, std::vector<Vasa_StorageContainer> containerList,
                                           axutil_array_list_t **adbStorageContainerList, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbStorageContainerList";
    // Success with the output pointer left untouched. Callers must therefore initialise it to
    // nullptr, as the handler below does, and accept a null list as meaning no containers.
    if (containerList.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: VASA list of StorageContainer is empty", kFunction);
        return true;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Size of the list of StorageContainer returned by VASA is: %d",
              kFunction, static_cast<int>(containerList.size()));
    // The lambda converts one container and captures vFault by reference, so a fault raised for a
    // single element is the one the handler reports.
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

// A null id is not rejected: the output string keeps its earlier value, which is empty in the
// handler below, and the function still returns true. Deciding whether an empty id is acceptable
// is left to vasa_setStorageContainerContext.
bool ws2cpp_set_inputParams_setStorageContainerContext(const axutil_env_t *env,
                                                       adb_setStorageContainerContext_t *request,
                                                       std::string &containerId, std::string &userId,
                                                       Vasa_VASAFault &) {
    const char kFunction[] = "ws2cpp_set_inputParams_setStorageContainerContext";
    if (const char *id = adb_setStorageContainerContext_get_containerId(request, env)) {
        containerId = id;
        // Client text passes through log_client_text for the log only; containerId keeps the value
        // exactly as received.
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
    // The comma expression runs frame.fail first and then yields nullptr as the return value.
    // Later failures in the handlers use the same form.
    if (!ws2cpp_set_inputParams_queryStorageContainer(env, request, containerIds, frame.fault))
        return frame.fail("ws2cpp_set_inputParams_queryStorageContainer"), nullptr;
    // Cookies are needed by the backend call, so they must be loaded before it. Unlike the other
    // failure paths, this one returns without calling frame.fail.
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
    // The array id is a single value with no failure branch here; whatever read_array_id returns
    // goes on to the backend.
    std::string arrayId = read_array_id("ws2vasa_queryStorageContainerForArray",
                                        adb_queryStorageContainerForArray_get_arrayId(request, env));
    if (!frame.read_cookies()) return nullptr;
    std::vector<std::string> containerIds;
    if (!vasa_queryStorageContainerForArray(frame.cookies, arrayId, containerIds, frame.fault))
        return frame.fail("vasa_queryStorageContainerForArray"), nullptr;
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbListOfStrings(env, containerIds, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbListOfStrings"), nullptr;
    // The reply holds plain id strings rather than container objects, hence free_texts as the list
    // destructor.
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
    // An empty cookie is logged but does not fail the request; the reply is still sent with an
    // empty string.
    if (containerCookie.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__,
                  "ws2cpp_create_setStorageContainerContext: Got empty string value for non-nillable property, "
                  "containerCookie");
    // The template arguments are spelled out because nullptr gives the compiler no destructor type
    // to deduce from. No destructor is needed: the characters belong to containerCookie, which
    // stays alive until this call has returned.
    return frame.reply_object<adb_setStorageContainerContextResponse_t, const axis2_char_t *>(
        adb_setStorageContainerContextResponse_create_with_values, containerCookie.c_str(),
                              nullptr);
}
