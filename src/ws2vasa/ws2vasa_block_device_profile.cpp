/*
 * Answers the block storage queries: ids are copied out of the request, a vasa_ operation runs
 * with them, and its results become adb_ objects for the reply. Each handler creates a frame that
 * carries the fault and hands its steps as functions to ws2vasa_id_query or ws2vasa_associations;
 * the query for LUN identifiers spells the steps out itself. Converters work from the inside out,
 * building strings and lists before the object that takes them over. Until that object exists, a
 * failing converter has to release the parts itself.
 */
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

// Pairs the port list with its destructor; ws2vasa_queryStoragePorts passes this along with the
// response constructor.
void free_ports(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_StoragePort_free);
}

// The element type is not checked by the compiler, so this must be used only with lists from
// ws2cpp_create_adbStorageProcessorList.
void free_processors(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_StorageProcessor_free);
}

// Destroys the elements with adb_StorageLun_free, the same destructor that
// ws2cpp_create_adbStorageLunList gives to build_list.
void free_luns(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_StorageLun_free);
}

}  // namespace

// Replaces the contents of ids with the LUN ids of the request. It cannot fail, but keeps the bool
// result and the unnamed fault parameter so that it has the same shape as the other id readers
// passed to the shared query steps.
bool ws2cpp_set_lunUniqueIds_storageLuns(const axutil_env_t *env, adb_queryStorageLuns_t *request,
                                         std::vector<std::string> &ids, Vasa_VASAFault &) {
    ids = request_texts(env, request, adb_queryStorageLuns_sizeof_lunUniqueId, adb_queryStorageLuns_get_lunUniqueId_at,
                        "ws2cpp_set_lunUniqueIds_storageLuns", kWs2vasaIdTraces);
    return true;
}

// The count and element accessors must belong to the same request field: one gives the number of
// port ids, the other fetches each by index.
bool ws2cpp_set_portUniqueIds_associatedLuns(const axutil_env_t *env, adb_queryAssociatedLunsForPort_t *request,
                                             std::vector<std::string> &ids, Vasa_VASAFault &) {
    ids = request_texts(env, request, adb_queryAssociatedLunsForPort_sizeof_portUniqueId,
                        adb_queryAssociatedLunsForPort_get_portUniqueId_at, "ws2cpp_set_portUniqueIds_associatedLuns",
                        kWs2vasaIdTraces);
    return true;
}

// Builds the nested backing configuration of a LUN. The result is true in either case, and *object
// is null if the creation failed, so a caller has to go by the pointer.
bool ws2cpp_create_adbBackingConfig(const axutil_env_t *env, const Vasa_BackingConfig &config,
                                    adb_BackingConfig_t **object) {
    adb_BackingConfig_t *created = adb_BackingConfig_create_with_values(
        env, config.autoTieringEnabled ? AXIS2_TRUE : AXIS2_FALSE, config.deduplicationBackingIdentifier.c_str(),
        config.deduplicationEfficiency, config.performanceOptimizationInterval,
        config.thinProvisionBackingIdentifier.c_str());
    // The nil calls need an object, so each test checks created first. An empty identifier was
    // passed to the create call as "" and is sent as nil instead.
    if (created && config.deduplicationBackingIdentifier.empty())
        adb_BackingConfig_set_deduplicationBackingIdentifier_nil(created, env);
    if (created && config.thinProvisionBackingIdentifier.empty())
        adb_BackingConfig_set_thinProvisionBackingIdentifier_nil(created, env);
    *object = created;
    return true;
}

// Converts one LUN: status text, alternate ids, optional backing configuration, then the object
// that takes over the ids and the configuration. On false *object is untouched and all parts are
// released.
bool ws2cpp_create_adbStorageLun(const axutil_env_t *env, const Vasa_StorageLun &lun, adb_StorageLun_t **object,
                                 Vasa_VASAFault &fault) {
    const char kFunction[] = "ws2cpp_create_adbStorageLun";
    std::string status;
    // The provisioning status shares its lookup with the alarm status. It runs before anything is
    // allocated, so its failure needs no cleanup.
    if (!ws2cpp_get_alarmStatusEnumStr(lun.thinProvisioningStatus, status, fault)) return false;
    axutil_array_list_t *ids = nullptr;
    // From here on ids has to be released on failure, which the branch after the create call does.
    if (!ws2cpp_create_adbListOfStrings(env, lun.alternateIdentifier, &ids, fault)) return false;
    // A configuration the provider never measured is not sent as one of zeros.
    adb_BackingConfig_t *backing = nullptr;
    // The return value is not looked at; the pointer decides below, both for the cleanup and for
    // whether the field is cleared.
    if (lun.backingConfigSet) ws2cpp_create_adbBackingConfig(env, lun.backingConfig, &backing);
    // Two boolean flags and several C strings sit side by side in this positional list, so a
    // swapped pair such as displayName and esxLunIdentifier would compile without complaint.
    adb_StorageLun_t *created = adb_StorageLun_create_with_values(
        env, lun.uniqueId.c_str(), ids, backing, lun.capacityInMB, lun.displayName.c_str(),
        lun.drsManagementPermitted ? AXIS2_TRUE : AXIS2_FALSE, lun.esxLunIdentifier.c_str(),
        lun.thinProvisioned ? AXIS2_TRUE : AXIS2_FALSE, status.c_str(), lun.usedSpaceInMB);
    if (!created) {
        // Neither part was taken over, so both are released. The configuration is optional and is
        // therefore tested before its destructor is called.
        ws2vasa_list::free_texts(env, ids);
        if (backing) adb_BackingConfig_free(backing, env);
        return ws2vasa_list::not_created(kFunction, "adb_StorageLun_create_with_values", fault);
    }
    // Strings without content are marked nil only now, since the create call takes a C string and
    // was given "" for them.
    if (lun.uniqueId.empty()) adb_StorageLun_set_uniqueIdentifier_nil(created, env);
    if (lun.displayName.empty()) adb_StorageLun_set_displayName_nil(created, env);
    if (lun.esxLunIdentifier.empty()) adb_StorageLun_set_esxLunIdentifier_nil(created, env);
    // The create call was given a null configuration, and the reset marks the field as not set.
    if (!backing) adb_StorageLun_reset_backingConfig(created, env);
    // The two sizes use different markers for no value. A capacity of 0 is cleared, but a used
    // space of 0 is a real figure and only -1 is cleared: a LUN with capacity 1024 and used space
    // 0 sends both numbers.
    if (lun.capacityInMB == 0) adb_StorageLun_reset_capacityInMB(created, env);
    if (lun.usedSpaceInMB == -1) adb_StorageLun_reset_usedSpaceInMB(created, env);
    *object = created;
    return true;
}

// Converts the vector element by element. The lambda captures fault by reference, so what a failed
// LUN reports ends up in the fault the caller passed in.
bool ws2cpp_create_adbStorageLunList(const axutil_env_t *env, const std::vector<Vasa_StorageLun> &luns,
                                     axutil_array_list_t **list, Vasa_VASAFault &fault) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_adbStorageLunList: %zu luns", luns.size());
    return ws2vasa_list::build_list(
        env, "ws2cpp_create_adbStorageLunList", luns, list, adb_StorageLun_free,
        [&](const Vasa_StorageLun &lun, adb_StorageLun_t **object) {
            return ws2cpp_create_adbStorageLun(env, lun, object, fault);
        },
        fault);
}

// Reads the processor ids for ws2vasa_queryStorageProcessors. An empty request gives an empty
// vector, not a failure, and what that means is up to the operation.
bool ws2cpp_set_spUniqueIds_storageProcessor(const axutil_env_t *env, adb_queryStorageProcessors_t *request,
                                             std::vector<std::string> &ids, Vasa_VASAFault &) {
    ids = request_texts(env, request, adb_queryStorageProcessors_sizeof_spUniqueId,
                        adb_queryStorageProcessors_get_spUniqueId_at, "ws2cpp_set_spUniqueIds_storageProcessor",
                        kWs2vasaIdTraces);
    return true;
}

// Port ids are read here from adb_queryStoragePorts_t. The LUN association request has a field of
// the same name but a different type, which is why it has its own reader.
bool ws2cpp_set_portUniqueIds_storagePorts(const axutil_env_t *env, adb_queryStoragePorts_t *request,
                                           std::vector<std::string> &ids, Vasa_VASAFault &) {
    ids = request_texts(env, request, adb_queryStoragePorts_sizeof_portUniqueId,
                        adb_queryStoragePorts_get_portUniqueId_at, "ws2cpp_set_portUniqueIds_storagePorts",
                        kWs2vasaIdTraces);
    return true;
}

// The ids are those of processors, although the handler that uses them returns ports: the request
// names the known side of the association.
bool ws2cpp_set_spUniqueIds_associatedPorts(const axutil_env_t *env, adb_queryAssociatedPortsForProcessor_t *request,
                                            std::vector<std::string> &ids, Vasa_VASAFault &) {
    ids = request_texts(env, request, adb_queryAssociatedPortsForProcessor_sizeof_spUniqueId,
                        adb_queryAssociatedPortsForProcessor_get_spUniqueId_at,
                        "ws2cpp_set_spUniqueIds_associatedPorts", kWs2vasaIdTraces);
    return true;
}

// Reads array ids, the known side when asking for processors. The function name passed along
// serves the traces, so it should change together with the function.
bool ws2cpp_set_arrayUniqueIds_associatedProcessors(const axutil_env_t *env,
                                                    adb_queryAssociatedProcessorsForArray_t *request,
                                                    std::vector<std::string> &ids, Vasa_VASAFault &) {
    ids = request_texts(env, request, adb_queryAssociatedProcessorsForArray_sizeof_arrayUniqueId,
                        adb_queryAssociatedProcessorsForArray_get_arrayUniqueId_at,
                        "ws2cpp_set_arrayUniqueIds_associatedProcessors", kWs2vasaIdTraces);
    return true;
}

// Converts one port. The type text is resolved first, then the alternate names are built, so that
// names is the only part to release if the object cannot be created.
bool ws2cpp_create_adbStoragePort(const axutil_env_t *env, const Vasa_StoragePort &port, adb_StoragePort_t **object,
                                  Vasa_VASAFault &fault) {
    const char kFunction[] = "ws2cpp_create_adbStoragePort";
    std::string type;
    // Uses the same block lookup as the supported blocks of an array. A port type without a text
    // fails the port and is not sent as empty.
    if (!ws2cpp_get_blockEnumStr(port.portType, type, fault)) return false;
    axutil_array_list_t *names = nullptr;
    if (!ws2cpp_create_adbListOfStrings(env, port.alternateName, &names, fault)) return false;
    // The iSCSI identifier, both WWNs and the type are all C strings, with type placed between
    // nodeWwn and portWwn, so the order needs care when a field is added.
    adb_StoragePort_t *created =
        adb_StoragePort_create_with_values(env, port.uniqueId.c_str(), names, port.iscsiIdentifier.c_str(),
                                           port.nodeWwn.c_str(), type.c_str(), port.portWwn.c_str());
    if (!created) {
        // Ownership of names passes to the port only when it is created; in this branch it is
        // still held here.
        ws2vasa_list::free_texts(env, names);
        return ws2vasa_list::not_created(kFunction, "adb_StoragePort_create_with_values", fault);
    }
    // Not every identifier has to be present. A port with both WWNs but an empty iSCSI identifier
    // keeps the WWNs and sends the iSCSI field as nil.
    if (port.uniqueId.empty()) adb_StoragePort_set_uniqueIdentifier_nil(created, env);
    if (port.iscsiIdentifier.empty()) adb_StoragePort_set_iscsiIdentifier_nil(created, env);
    if (port.nodeWwn.empty()) adb_StoragePort_set_nodeWwn_nil(created, env);
    if (port.portWwn.empty()) adb_StoragePort_set_portWwn_nil(created, env);
    *object = created;
    return true;
}

// The free function and the lambda both refer to adb_StoragePort_t, and changing one requires
// changing the other.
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

// The simplest of the converters here: a unique id and a list of identifiers, with no enum to look
// up. Only the identifier list can need releasing.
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
    // Only the unique id is checked, being the one string field; the identifiers travel as a list.
    if (processor.uniqueId.empty()) adb_StorageProcessor_set_uniqueIdentifier_nil(created, env);
    *object = created;
    return true;
}

// A processor that fails to convert makes the lambda return false, with its own identifier list
// already released.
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

// Supplies the functions for the shared sequence: read the ids, run the operation, convert the
// vector, build the response. The two strings name the operation and the converter, so each must
// stay next to the function it describes.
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

// The converter and free_ports must agree on the element type, because the list between them
// carries untyped pointers.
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

// Goes through ws2vasa_associations, which is given no list converter and no release function,
// unlike ws2vasa_id_query. The handler therefore supplies just the id reader, the operation and
// the response constructor.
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

// Same shape as the ports query one level higher: array ids go in and their processors are looked
// up. The fault constructor must fit the slot type named in the frame.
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

// LUN details take the full id query, since each result is an object with its own parts and needs
// ws2cpp_create_adbStorageLun. One LUN that cannot be converted makes that conversion fail.
adb_queryStorageLunsResponse_t *ws2vasa_queryStorageLuns(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                         adb_queryStorageLuns_t *request,
                                                         axis2_skel_vasaService_queryStorageLuns_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryStorageLuns_fault> frame(env, msg_ctx, "ws2vasa_queryStorageLuns",
                                                                      ws2cpp_create_adbFault_queryStorageLuns, slot);
    return ws2vasa_id_query(frame, request, ws2cpp_set_lunUniqueIds_storageLuns, "vasa_queryStorageLuns",
                            vasa_queryStorageLuns, "ws2cpp_create_adbStorageLunList", ws2cpp_create_adbStorageLunList,
                            adb_queryStorageLunsResponse_create_with_values, free_luns);
}

// Starts from port ids and asks for the LUNs associated with them. Details of those LUNs are
// served separately by ws2vasa_queryStorageLuns.
adb_queryAssociatedLunsForPortResponse_t *ws2vasa_queryAssociatedLunsForPort(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryAssociatedLunsForPort_t *request,
    axis2_skel_vasaService_queryAssociatedLunsForPort_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryAssociatedLunsForPort_fault> frame(
        env, msg_ctx, "ws2vasa_queryAssociatedLunsForPort", ws2cpp_create_adbFault_queryAssociatedLunsForPort, slot);
    return ws2vasa_associations(frame, request, ws2cpp_set_portUniqueIds_associatedLuns,
                                "vasa_queryAssociatedLunsForPort", vasa_queryAssociatedLunsForPort,
                                adb_queryAssociatedLunsForPortResponse_create_with_values);
}

// Written out step by step because it takes one array id and not a list, so the shared id readers
// do not fit. The order is the usual one: cookies, operation, conversion, reply.
adb_queryUniqueIdentifiersForLunsResponse_t *ws2vasa_queryUniqueIdentifiersForLuns(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryUniqueIdentifiersForLuns_t *request,
    axis2_skel_vasaService_queryUniqueIdentifiersForLuns_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryUniqueIdentifiersForLuns_fault> frame(
        env, msg_ctx, "ws2vasa_queryUniqueIdentifiersForLuns", ws2cpp_create_adbFault_queryUidsForLuns, slot);
    // An absent id is passed on as an empty one, which the operation refuses.
    const axis2_char_t *arrayId = adb_queryUniqueIdentifiersForLuns_get_arrayUniqueId(request, env);
    if (!frame.read_cookies()) return nullptr;
    std::vector<std::string> ids;
    if (!vasa_queryUniqueIdentifiersForLuns(frame.cookies, arrayId ? arrayId : "", ids, frame.fault))
        return frame.fail("vasa_queryUniqueIdentifiersForLuns"), nullptr;
    // Starts as null and is filled by the converter. The ids need no object of their own, so the
    // string list goes directly into the response, with free_texts as its release function.
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbListOfStrings(env, ids, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbListOfStrings"), nullptr;
    return frame.reply_object(adb_queryUniqueIdentifiersForLunsResponse_create_with_values, list,
                              ws2vasa_list::free_texts);
}
