#include "ws2vasa_block_device_profile.h"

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

void free_ports(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_StoragePort_free);
}

void free_processors(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_StorageProcessor_free);
}

}  // namespace

bool ws2cpp_set_spUniqueIds_storageProcessor(const axutil_env_t *env, adb_queryStorageProcessors_t *request,
                                             std::vector<std::string> &ids, Vasa_VASAFault &) {
    ids = request_texts(env, request, adb_queryStorageProcessors_sizeof_spUniqueId,
                        adb_queryStorageProcessors_get_spUniqueId_at, "ws2cpp_set_spUniqueIds_storageProcessor",
                        kWs2vasaIdTraces);
    return true;
}

bool ws2cpp_set_portUniqueIds_storagePorts(const axutil_env_t *env, adb_queryStoragePorts_t *request,
                                           std::vector<std::string> &ids, Vasa_VASAFault &) {
    ids = request_texts(env, request, adb_queryStoragePorts_sizeof_portUniqueId,
                        adb_queryStoragePorts_get_portUniqueId_at, "ws2cpp_set_portUniqueIds_storagePorts",
                        kWs2vasaIdTraces);
    return true;
}

bool ws2cpp_set_spUniqueIds_associatedPorts(const axutil_env_t *env, adb_queryAssociatedPortsForProcessor_t *request,
                                            std::vector<std::string> &ids, Vasa_VASAFault &) {
    ids = request_texts(env, request, adb_queryAssociatedPortsForProcessor_sizeof_spUniqueId,
                        adb_queryAssociatedPortsForProcessor_get_spUniqueId_at,
                        "ws2cpp_set_spUniqueIds_associatedPorts", kWs2vasaIdTraces);
    return true;
}

bool ws2cpp_set_arrayUniqueIds_associatedProcessors(const axutil_env_t *env,
                                                    adb_queryAssociatedProcessorsForArray_t *request,
                                                    std::vector<std::string> &ids, Vasa_VASAFault &) {
    ids = request_texts(env, request, adb_queryAssociatedProcessorsForArray_sizeof_arrayUniqueId,
                        adb_queryAssociatedProcessorsForArray_get_arrayUniqueId_at,
                        "ws2cpp_set_arrayUniqueIds_associatedProcessors", kWs2vasaIdTraces);
    return true;
}

bool ws2cpp_create_adbStoragePort(const axutil_env_t *env, const Vasa_StoragePort &port, adb_StoragePort_t **object,
                                  Vasa_VASAFault &fault) {
    const char kFunction[] = "ws2cpp_create_adbStoragePort";
    std::string type;
    if (!ws2cpp_get_blockEnumStr(port.portType, type, fault)) return false;
    axutil_array_list_t *names = nullptr;
    if (!ws2cpp_create_adbListOfStrings(env, port.alternateName, &names, fault)) return false;
    adb_StoragePort_t *created =
        adb_StoragePort_create_with_values(env, port.uniqueId.c_str(), names, port.iscsiIdentifier.c_str(),
                                           port.nodeWwn.c_str(), type.c_str(), port.portWwn.c_str());
    if (!created) {
        ws2vasa_list::free_texts(env, names);
        return ws2vasa_list::not_created(kFunction, "adb_StoragePort_create_with_values", fault);
    }
    if (port.uniqueId.empty()) adb_StoragePort_set_uniqueIdentifier_nil(created, env);
    if (port.iscsiIdentifier.empty()) adb_StoragePort_set_iscsiIdentifier_nil(created, env);
    if (port.nodeWwn.empty()) adb_StoragePort_set_nodeWwn_nil(created, env);
    if (port.portWwn.empty()) adb_StoragePort_set_portWwn_nil(created, env);
    *object = created;
    return true;
}

bool ws2cpp_create_adbStoragePortList(const axutil_env_t *env, const std::vector<Vasa_StoragePort> &ports,
                                      axutil_array_list_t **list, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_adbStoragePortList: %zu ports", ports.size());
    return ws2vasa_list::build_list(
        env, "ws2cpp_create_adbStoragePortList", ports, list, adb_StoragePort_free,
        [&](const Vasa_StoragePort &port, adb_StoragePort_t **object) {
            return ws2cpp_create_adbStoragePort(env, port, object, fault);
        },
        fault);
}

bool ws2cpp_create_adbStorageProcessor(const axutil_env_t *env, const Vasa_StorageProcessor &processor,
                                       adb_StorageProcessor_t **object, Vasa_VASAFault &fault) {
    axutil_array_list_t *names = nullptr;
    if (!ws2cpp_create_adbListOfStrings(env, processor.spIdentifiers, &names, fault)) return false;
    adb_StorageProcessor_t *created = adb_StorageProcessor_create_with_values(env, processor.uniqueId.c_str(), names);
    if (!created) {
        ws2vasa_list::free_texts(env, names);
        return ws2vasa_list::not_created("ws2cpp_create_adbStorageProcessor",
                                         "adb_StorageProcessor_create_with_values", fault);
    }
    if (processor.uniqueId.empty()) adb_StorageProcessor_set_uniqueIdentifier_nil(created, env);
    *object = created;
    return true;
}

bool ws2cpp_create_adbStorageProcessorList(const axutil_env_t *env,
                                           const std::vector<Vasa_StorageProcessor> &processors,
                                           axutil_array_list_t **list, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_adbStorageProcessorList: %zu processors",
              processors.size());
    return ws2vasa_list::build_list(
        env, "ws2cpp_create_adbStorageProcessorList", processors, list, adb_StorageProcessor_free,
        [&](const Vasa_StorageProcessor &processor, adb_StorageProcessor_t **object) {
            return ws2cpp_create_adbStorageProcessor(env, processor, object, fault);
        },
        fault);
}

adb_queryStorageProcessorsResponse_t *ws2vasa_queryStorageProcessors(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryStorageProcessors_t *request,
    axis2_skel_vasaService_queryStorageProcessors_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryStorageProcessors_fault> frame(
        env, msg_ctx, "ws2vasa_queryStorageProcessors", ws2cpp_create_adbFault_queryStorageProcessors, slot);
    return ws2vasa_id_query(frame, request, ws2cpp_set_spUniqueIds_storageProcessor, "vasa_queryStorageProcessors",
                            vasa_queryStorageProcessors, "ws2cpp_create_adbStorageProcessorList",
                            ws2cpp_create_adbStorageProcessorList,
                            adb_queryStorageProcessorsResponse_create_with_values, free_processors);
}

adb_queryStoragePortsResponse_t *ws2vasa_queryStoragePorts(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                           adb_queryStoragePorts_t *request,
                                                           axis2_skel_vasaService_queryStoragePorts_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryStoragePorts_fault> frame(
        env, msg_ctx, "ws2vasa_queryStoragePorts", ws2cpp_create_adbFault_queryStoragePorts, slot);
    return ws2vasa_id_query(frame, request, ws2cpp_set_portUniqueIds_storagePorts, "vasa_queryStoragePorts",
                            vasa_queryStoragePorts, "ws2cpp_create_adbStoragePortList",
                            ws2cpp_create_adbStoragePortList, adb_queryStoragePortsResponse_create_with_values,
                            free_ports);
}

adb_queryAssociatedPortsForProcessorResponse_t *ws2vasa_queryAssociatedPortsForProcessor(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryAssociatedPortsForProcessor_t *request,
    axis2_skel_vasaService_queryAssociatedPortsForProcessor_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryAssociatedPortsForProcessor_fault> frame(
        env, msg_ctx, "ws2vasa_queryAssociatedPortsForProcessor",
        ws2cpp_create_adbFault_queryAssociatedPortsForProcessor, slot);
    return ws2vasa_associations(frame, request, ws2cpp_set_spUniqueIds_associatedPorts,
                        "vasa_queryAssociatedPortsForProcessor", vasa_queryAssociatedPortsForProcessor,
                        adb_queryAssociatedPortsForProcessorResponse_create_with_values);
}

adb_queryAssociatedProcessorsForArrayResponse_t *ws2vasa_queryAssociatedProcessorsForArray(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryAssociatedProcessorsForArray_t *request,
    axis2_skel_vasaService_queryAssociatedProcessorsForArray_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryAssociatedProcessorsForArray_fault> frame(
        env, msg_ctx, "ws2vasa_queryAssociatedProcessorsForArray",
        ws2cpp_create_adbFault_queryAssociatedProcessorsForArr, slot);
    return ws2vasa_associations(frame, request, ws2cpp_set_arrayUniqueIds_associatedProcessors,
                        "vasa_queryAssociatedProcessorsForArray", vasa_queryAssociatedProcessorsForArray,
                        adb_queryAssociatedProcessorsForArrayResponse_create_with_values);
}
