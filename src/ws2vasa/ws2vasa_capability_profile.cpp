/*
 * Answers three web-service queries about storage capabilities by reading ids from the request,
 * naming the engine call to run and supplying the constructor of the reply. Each handler first
 * builds a Ws2vasaFrame from the message context, its own fault converter and its fault slot, then
 * hands that frame and the conversion functions to a shared helper. The query for capabilities
 * also passes a list builder and a release function, because its records must be turned into ADB
 * objects; the two association queries need neither. A conversion that fails reports it through a
 * false result and the Vasa_VASAFault reference.
 */
#include "ws2vasa_capability_profile.h"

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "log.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"
#include "ws2vasa_common.h"
#include "ws2vasa_discovery_frame.h"
#include "ws2vasa_list.h"
#include "ws2vasa_vvol_frame.h"

using ws2vasa_list::request_texts;

namespace {

// Binds the element's free function to the list release, which gives the id query a plain function
// of env and list to call.
void free_caps(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_StorageCapability_free);
}

}  // namespace

// The fault parameter stays unnamed because reading ids cannot fail; it is kept so that the three
// id readers share one shape and fit the helpers they are passed to.
bool ws2cpp_set_capUnqIds(const axutil_env_t *env, adb_queryStorageCapabilities_t *request,
                          std::vector<std::string> &ids, Vasa_VASAFault &) {
    // The result replaces whatever ids held before; nothing is appended.
    ids = request_texts(env, request, adb_queryStorageCapabilities_sizeof_capabilityUniqueId,
                        adb_queryStorageCapabilities_get_capabilityUniqueId_at, "ws2cpp_set_capUnqIds",
                        kWs2vasaIdTraces);
    return true;
}

bool ws2cpp_set_fsUids(const axutil_env_t *env, adb_queryAssociatedCapabilityForFileSystem_t *request,
                       std::vector<std::string> &ids, Vasa_VASAFault &) {
    ids = request_texts(env, request, adb_queryAssociatedCapabilityForFileSystem_sizeof_fsUniqueId,
                        adb_queryAssociatedCapabilityForFileSystem_get_fsUniqueId_at, "ws2cpp_set_fsUids",
                        kWs2vasaIdTraces);
    return true;
}

bool ws2cpp_set_lunUniqueIds_associatedCap(const axutil_env_t *env, adb_queryAssociatedCapabilityForLun_t *request,
                                           std::vector<std::string> &ids, Vasa_VASAFault &) {
    ids = request_texts(env, request, adb_queryAssociatedCapabilityForLun_sizeof_lunUniqueId,
                        adb_queryAssociatedCapabilityForLun_get_lunUniqueId_at, "ws2cpp_set_lunUniqueIds_associatedCap",
                        kWs2vasaIdTraces);
    return true;
}

bool ws2cpp_create_adbStorageCap(const axutil_env_t *env, const Vasa_StorageCapability &cap,
                                 adb_StorageCapability_t **object, Vasa_VASAFault &fault) {
    // Named strings keep the c_str() pointers valid through the create call and serve the
    // emptiness tests further down.
    const std::string name = cap.getCapName(), detail = cap.getCapDetail();
    // The detail comes before the name in this constructor. Both are plain strings, so the
    // compiler would not notice a swap.
    adb_StorageCapability_t *created =
        adb_StorageCapability_create_with_values(env, cap.uniqueId.c_str(), detail.c_str(), name.c_str());
    // On this path *object is left untouched, so a caller must go by the result and not by the
    // pointer.
    if (!created)
        return ws2vasa_list::not_created("ws2cpp_create_adbStorageCap", "adb_StorageCapability_create_with_values",
                                         fault);
    // The constructor was given "" for an empty text, so the nil marks have to come after it. A
    // record with an id and a name but no detail goes out with just the detail nil.
    if (cap.uniqueId.empty()) adb_StorageCapability_set_uniqueIdentifier_nil(created, env);
    if (name.empty()) adb_StorageCapability_set_capabilityName_nil(created, env);
    if (detail.empty()) adb_StorageCapability_set_capabilityDetail_nil(created, env);
    *object = created;
    return true;
}

bool ws2cpp_create_adbStorageCapList(const axutil_env_t *env, const std::vector<Vasa_StorageCapability> &caps,
                                     axutil_array_list_t **list, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_adbStorageCapList: %zu capabilities", caps.size());
    // The lambda captures fault by reference, so what the conversion of a single record reports
    // lands in the caller's fault. The free function goes along for the objects the list holds.
    return ws2vasa_list::build_list(
        env, "ws2cpp_create_adbStorageCapList", caps, list, adb_StorageCapability_free,
        [&](const Vasa_StorageCapability &cap, adb_StorageCapability_t **object) {
            return ws2cpp_create_adbStorageCap(env, cap, object, fault);
        },
        fault);
}

adb_queryStorageCapabilitiesResponse_t *ws2vasa_queryStorageCapabilities(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryStorageCapabilities_t *request,
    axis2_skel_vasaService_queryStorageCapabilities_fault *slot) {
    // The fault converter and the slot must belong to the same operation, as the slot's type is
    // the frame's template argument.
    Ws2vasaFrame<axis2_skel_vasaService_queryStorageCapabilities_fault> frame(
        env, msg_ctx, "ws2vasa_queryStorageCapabilities", ws2cpp_create_adbFault_queryStorageCapabilities, slot);
    return ws2vasa_id_query(frame, request, ws2cpp_set_capUnqIds, "vasa_queryStorageCapabilities",
                            vasa_queryStorageCapabilities, "ws2cpp_create_adbStorageCapList",
                            ws2cpp_create_adbStorageCapList, adb_queryStorageCapabilitiesResponse_create_with_values,
                            free_caps);
}

adb_queryAssociatedCapabilityForFileSystemResponse_t *ws2vasa_queryAssociatedCapabilityForFileSystem(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryAssociatedCapabilityForFileSystem_t *request,
    axis2_skel_vasaService_queryAssociatedCapabilityForFileSystem_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryAssociatedCapabilityForFileSystem_fault> frame(
        env, msg_ctx, "ws2vasa_queryAssociatedCapabilityForFileSystem", ws2cpp_create_adbFault_queryAssociatedCapForFS,
        slot);
    // No list builder or release function is passed here, unlike in the capabilities query: the
    // response constructor is all this reply needs from this side.
    return ws2vasa_associations(frame, request, ws2cpp_set_fsUids, "vasa_queryAssociatedCapabilityForFileSystem",
                                vasa_queryAssociatedCapabilityForFileSystem,
                                adb_queryAssociatedCapabilityForFileSystemResponse_create_with_values);
}

adb_queryAssociatedCapabilityForLunResponse_t *ws2vasa_queryAssociatedCapabilityForLun(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryAssociatedCapabilityForLun_t *request,
    axis2_skel_vasaService_queryAssociatedCapabilityForLun_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryAssociatedCapabilityForLun_fault> frame(
        env, msg_ctx, "ws2vasa_queryAssociatedCapabilityForLun", ws2cpp_create_adbFault_queryAssociatedCapForLun, slot);
    return ws2vasa_associations(frame, request, ws2cpp_set_lunUniqueIds_associatedCap,
                                "vasa_queryAssociatedCapabilityForLun", vasa_queryAssociatedCapabilityForLun,
                                adb_queryAssociatedCapabilityForLunResponse_create_with_values);
}
