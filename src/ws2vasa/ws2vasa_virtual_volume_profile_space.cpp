/*
 * Answers the two space statistics requests, one for a storage container and one for a list of
 * volumes. Both handlers follow the same path: read the ids, read the cookies into the
 * Ws2vasaFrame, call the vasa_* operation, convert its vector into an Axis2 array list and let the
 * frame wrap that list in the response. The list converters call a single-record converter for
 * each element, and that one refuses records with unset values. Faults from the steps collect in
 * frame.fault. The handlers differ on an empty result: it is a fault for a container, but a valid
 * answer for volumes.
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

// Ties the generic list release to the element type. reply_object gets a callback that takes just
// env and the list, so the element's free function has to be fixed here.
void free_container_space_stats(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_ContainerSpaceStats_free);
}
// The same for volume statistics; the element type must match the list that
// ws2cpp_create_adbSpaceStatsList builds.
void free_space_stats(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_SpaceStats_free);
}

}  // namespace

// ---- spaceStatsForStorageContainer and spaceStatsForVirtualVolume ----

bool ws2cpp_set_inputParams_spaceStatsForStorageContainer(const axutil_env_t *env,
                                                          adb_spaceStatsForStorageContainer_t *request,
                                                          std::string &containerId,
                                                          std::vector<std::string> &capProfileIdList,
                                                          Vasa_VASAFault &) {
    const char kFunction[] = "ws2cpp_set_inputParams_spaceStatsForStorageContainer";
    // Assigned only when present: an absent id leaves the caller's string as it was, which is
    // empty in the handler below. Absence is traced but is no error.
    if (const axis2_char_t *id = adb_spaceStatsForStorageContainer_get_containerId(request, env)) {
        containerId = id;
        // The level is tested first so that the text for the log isn't prepared when nobody will
        // see it. The temporary string lives until the log call ends, so its c_str() stays valid
        // for the call.
        if (log_enabled(LOG_FINEST))
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              containerId from ADB: %s", kFunction,
                      log_client_text(containerId).c_str());
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              containerId from ADB is NULL", kFunction);
    }
    // The messages go by position: empty list, list size, one entry, null entry. The nullptr takes
    // the place of the size message, which this request doesn't have; leaving it out would shift
    // the later ones.
    const std::vector<std::string> ids = request_texts(
        env, request, adb_spaceStatsForStorageContainer_sizeof_capabilityProfileId,
        adb_spaceStatsForStorageContainer_get_capabilityProfileId_at, kFunction,
        {"%s:\n              capabilityProfileId list from ADB is empty", nullptr,
         "%s:\n                  capabilityProfileId from ADB: %s",
         "%s:\n                  capabilityProfileId from ADB is NULL"});
    // Appends, so ids already in the caller's vector stay in front.
    capProfileIdList.insert(capProfileIdList.end(), ids.begin(), ids.end());
    return true;
}

// Works like the container reader, but has a size message too and no single id. It returns true
// even for an empty list, so the operation has to deal with a request that names no volume.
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

// Converts one record. The constructor takes its values in alphabetical order of their names
// (logicalFree, logicalLimit, logicalUsed, objectId and so on), unlike the order of the test
// below. The neighbouring numbers would be accepted in any order, so a mix-up shows only in the
// reply.
bool ws2cpp_create_adbContainerSpaceStats(const axutil_env_t *env, Vasa_ContainerSpaceStats spaceStas,
                                          adb_ContainerSpaceStats_t **adbContainerSpaceStats, Vasa_VASAFault &vFault) {
    const Vasa_ContainerSpaceStats &s = spaceStas;
    // -1 stands for "not set", and one such value refuses the whole record. Zero is a real value:
    // a full container with logicalFree 0 passes, while the same record with physicalUsed -1
    // fails. The object id must not be empty either.
    if (s.objectId.empty() || s.physicalTotal == -1 || s.physicalFree == -1 || s.physicalUsed == -1 ||
        s.logicalLimit == -1 || s.logicalFree == -1 || s.logicalUsed == -1) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_create_adbContainerSpaceStats: Nil value found in non-nillable property");
        // The fault is set here, where the reason is known; the callers above only add log lines.
        ws2cpp_set_conversion_fault(vFault, "Nil value found in non-nillable property");
        return false;
    }
    *adbContainerSpaceStats =
        adb_ContainerSpaceStats_create_with_values(env, s.logicalFree, s.logicalLimit, s.logicalUsed,
                                                   s.objectId.c_str(), s.physicalFree, s.physicalTotal, s.physicalUsed);
    // The constructor reports failure by a null pointer, which becomes a conversion fault just
    // below.
    if (*adbContainerSpaceStats) return true;
    ws2cpp_set_conversion_fault(vFault, "Unable to create ContainerSpaceStats");
    return false;
}

// Does the same for one volume, with the constructor's values again in alphabetical order:
// committed, logical, objectId, unshared, unsharedValid.
bool ws2cpp_create_adbSpaceStats(const axutil_env_t *env, Vasa_SpaceStats spaceStats, adb_SpaceStats_t **adbSpaceStats,
                                 Vasa_VASAFault &vFault) {
    const Vasa_SpaceStats &s = spaceStats;
    // unsharedValid isn't part of the test. The flag travels in the reply, but `unshared` must be
    // set even when the flag is false: -1 there still refuses the record.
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

// Converts the vector element by element. On an empty vector it returns true without touching the
// output pointer, so the caller must have set that to nullptr beforehand.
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
    // The lambda converts one element and adds a log line naming this function when that fails.
    // vFault is captured by reference, so the reason set by the element converter reaches the
    // caller.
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

// Has the same contract as the container version: an empty vector counts as success and leaves the
// output pointer alone.
bool ws2cpp_create_adbSpaceStatsList(const axutil_env_t *env, std::vector<Vasa_SpaceStats> spaceStatsList,
                                     axutil_array_list_t **adbSpaceStatsList, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbSpaceStatsList";
    if (spaceStatsList.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              VASA list of SpaceStats is emptyS", kFunction);
        return true;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n          Size of the list of SpaceStats returned by VASA is: %d",
              kFunction, static_cast<int>(spaceStatsList.size()));
    // The free function given here must belong to the type that the lambda creates, as both deal
    // with the same elements.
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
    // On failure the handler leaves without a further call, unlike after the other steps, where it
    // has to tell the frame itself.
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_ContainerSpaceStats> spaceStatsList;
    if (!vasa_spaceStatsForStorageContainer(frame.cookies, containerId, capProfileIdList, spaceStatsList,
                                            frame.fault))
        return frame.fail("vasa_spaceStatsForStorageContainer"), nullptr;
    // A container request must bring back at least one record. The operation itself succeeded, so
    // no reason for failing has been given yet, and the fault is filled here before the frame is
    // told to fail.
    if (spaceStatsList.empty()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_create_spaceStatsForStorageContainer: Nil value found in non-nillable property, return list "
                  "is empty");
        ws2cpp_set_conversion_fault(frame.fault, "Nil value found in non-nillable property, return list is empty");
        return frame.fail_silently(), nullptr;
    }
    // Receives the converted list. The vector is known not to be empty at this point, so the
    // converter's early return for empty input doesn't apply.
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbContainerSpaceStatsList(env, spaceStatsList, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbContainerSpaceStatsList"), nullptr;
    // The release callback goes along with the list, so the frame has the means to free the list
    // with its elements.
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
    // An empty result is not tested afterwards, unlike in the container handler.
    if (!vasa_spaceStatsForVirtualVolume(frame.cookies, vvolIdList, spaceStatsList, frame.fault))
        return frame.fail("vasa_spaceStatsForVirtualVolume"), nullptr;
    // nullptr matters here: for an empty result the converter returns true and leaves the pointer
    // as it is, so the response is created with a null list. Without the initial value an
    // undefined pointer would reach reply_object.
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbSpaceStatsList(env, spaceStatsList, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbSpaceStatsList"), nullptr;
    return frame.reply_object(adb_spaceStatsForVirtualVolumeResponse_create_with_values, list, free_space_stats);
}
