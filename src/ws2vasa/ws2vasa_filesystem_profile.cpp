/*
 * Answers two file-system queries of the web service by turning Axis2 binding objects into plain
 * C++ values, running the storage operation and turning its result into a binding response. Each
 * entry point builds a Ws2vasaFrame on the stack, and the cookies and the fault are kept there
 * between steps. The list query hands its reader, operation, list builder and response constructor
 * to ws2vasa_id_query. The identifier query spells out its own steps, because it takes one
 * required id instead of a list.
 */
#include "ws2vasa_filesystem_profile.h"

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "log.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"
#include "ws2vasa_common.h"
#include "ws2vasa_discovery_frame.h"
#include "ws2vasa_list.h"
#include "ws2vasa_vvol_frame.h"

namespace {

// Fixes the element type and its free routine, which leaves the two-argument form that
// ws2vasa_id_query is given for releasing the list.
void free_file_systems(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_StorageFileSystem_free);
}

}  // namespace

// The ids are replaced, not appended to, and a null request gives an empty list because
// request_texts counts it as zero entries. The unnamed fault only completes the reader signature.
bool ws2cpp_set_fsUids_queryStorageFS(const axutil_env_t *env, adb_queryStorageFileSystems_t *request,
                                      std::vector<std::string> &ids, Vasa_VASAFault &) {
    ids = ws2vasa_list::request_texts(env, request, adb_queryStorageFileSystems_sizeof_fsUniqueId,
                                      adb_queryStorageFileSystems_get_fsUniqueId_at, "ws2cpp_set_fsUids_queryStorageFS",
                                      kWs2vasaIdTraces);
    return true;
}

bool ws2cpp_create_adbStorageFs(const axutil_env_t *, const Vasa_StorageFileSystem &, adb_StorageFileSystem_t **object,
                                Vasa_VASAFault &) {
    *object = nullptr;
    return true;
}

// Three records give a list created with capacity 3 that holds no entries. For no records *list is
// left untouched, so the caller must have set it to null.
bool ws2cpp_create_adbStorageFsList(const axutil_env_t *env, const std::vector<Vasa_StorageFileSystem> &fileSystems,
                                    axutil_array_list_t **list, Vasa_VASAFault &fault) {
    if (fileSystems.empty()) return true;
    axutil_array_list_t *created = axutil_array_list_create(env, static_cast<int>(fileSystems.size()));
    if (!created) return ws2vasa_list::list_failed("ws2cpp_create_adbStorageFsList", fault);
    *list = created;
    return true;
}

adb_queryStorageFileSystemsResponse_t *ws2vasa_queryStorageFileSystems(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryStorageFileSystems_t *request,
    axis2_skel_vasaService_queryStorageFileSystems_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryStorageFileSystems_fault> frame(
        env, msg_ctx, "ws2vasa_queryStorageFileSystems", ws2cpp_create_adbFault_queryStorageFileSystems, slot);
    return ws2vasa_id_query(frame, request, ws2cpp_set_fsUids_queryStorageFS, "vasa_queryStorageFileSystems",
                            vasa_queryStorageFileSystems, "ws2cpp_create_adbStorageFsList",
                            ws2cpp_create_adbStorageFsList, adb_queryStorageFileSystemsResponse_create_with_values,
                            free_file_systems);
}

adb_queryUniqueIdentifiersForFileSystemsResponse_t *ws2vasa_queryUniqueIdentifiersForFileSystems(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryUniqueIdentifiersForFileSystems_t *request,
    axis2_skel_vasaService_queryUniqueIdentifiersForFileSystems_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryUniqueIdentifiersForFileSystems_fault> frame(
        env, msg_ctx, "ws2vasa_queryUniqueIdentifiersForFileSystems", ws2cpp_create_adbFault_queryUIdsForFileSystems,
        slot);
    // The id is required: its absence is refused before the cookies are read.
    const axis2_char_t *fsId = adb_queryUniqueIdentifiersForFileSystems_get_fsUniqueId(request, env);
    // The fault is filled before fail_silently is called, and the reason is logged right here with
    // the handler's name.
    if (!fsId) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: fsUniqueId is NULL", frame.handler);
        vasa_fail(frame.fault, INVALID_ARGUMENT, "");
        frame.fail_silently();
        return nullptr;
    }
    if (!frame.read_cookies()) return nullptr;
    std::vector<std::string> ids;
    // The comma expression reports the failure through the frame first and then yields nullptr as
    // the handler's return value.
    if (!vasa_queryUniqueIdentifiersForFileSystems(frame.cookies, fsId, ids, frame.fault))
        return frame.fail("vasa_queryUniqueIdentifiersForFileSystems"), nullptr;
    // Starts as null so that it has a defined value even if the builder leaves it alone.
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbListOfStrings(env, ids, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbListOfStrings"), nullptr;
    return frame.reply_object(adb_queryUniqueIdentifiersForFileSystemsResponse_create_with_values, list,
                              ws2vasa_list::free_texts);
}
