/*
 * Converts protocol endpoints between ADB objects and Vasa_ structures in both directions and
 * serves the requests that set or query them. Incoming endpoints are unpacked from the outside in,
 * the endpoint first and then its in-band id; outgoing ones are built from the inside out, because
 * the endpoint constructor takes the finished in-band id and address list. Handlers run in a fixed
 * order: read inputs, load cookies, call the backend, reply. One fault object, frame.fault, is
 * passed through these steps, and the first failure ends the request.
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

// For lists of endpoint objects only. An endpoint takes over its in-band id and address list when
// it is created, so those parts are not released separately here.
void free_pes(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_ProtocolEndpoint_free);
}

}  // namespace

// ---- protocol endpoints ----

bool ws2cpp_set_vasa_peInbandId(const axutil_env_t *env, adb_ProtocolEndpointInbandId_t *adbPEInbandId,
                                Vasa_ProtocolEndpointInbandId *peInbandId, Vasa_VASAFault &vFault) {
    // The type is the one field whose conversion can reject the in-band id. A null type is passed
    // on as "", leaving ws2cpp_get_peTypeEnum to decide whether that is acceptable, and on failure
    // none of the remaining fields are read.
    const char *type = adb_ProtocolEndpointInbandId_get_protocolEndpointType(adbPEInbandId, env);
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_peInbandId: protocolEndpointType from ADB: %s",
              type ? log_client_text(type).c_str() : "");
    if (!ws2cpp_get_peTypeEnum(type ? type : "", peInbandId->peType, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_set_vasa_peInbandId:\n                  ws2cpp_get_peTypeEnum failed\n\n");
        return false;
    }
    // Kept out of the table below because its log messages have a different layout. The null rule
    // is the same: the member is left as it was and conversion continues.
    if (const char *ip = adb_ProtocolEndpointInbandId_get_ipAddress(adbPEInbandId, env)) {
        peInbandId->ipAddress = ip;
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_peInbandId:\n             ipAddress from ADB: %s",
                  log_client_text(ip).c_str());
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_peInbandId:\n             ipAddress from ADB is NULL");
    }
    // Ties a log name to an ADB getter and to the std::string member that receives the value. A
    // further text field with the same getter signature needs just one more row in the table.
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
        // The getter is called once and its result reused for both the null test and the copy. A
        // null value is logged and skipped, not treated as an error.
        if (const char *value = field.get(adbPEInbandId, env)) {
            // The dot binds tighter than ->*, so this reads as peInbandId->*(field.member) and
            // assigns to the member chosen by the current row.
            peInbandId->*field.member = value;
            log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_peInbandId: %s from ADB: %s", field.name,
                      log_client_text(value).c_str());
        } else {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_peInbandId: %s from ADB is NULL", field.name);
        }
    }
    return true;
}

// Fills uniqueId, inBandBindCapability and inBandId only. The authType and transportIpAddress
// members, which the outgoing conversion does use, are not touched, so they keep whatever pe held
// on entry.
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
    // The in-band id is mandatory. The short circuit keeps a null pointer away from the converter,
    // which therefore had no chance to report anything; that is why INVALID_ARGUMENT is raised
    // here for the null case alone, while a conversion failure keeps its own fault.
    if (!inband || !ws2cpp_set_vasa_peInbandId(env, inband, &pe.inBandId, vFault)) {
        if (!inband) vasa_fail(vFault, INVALID_ARGUMENT, "");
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
    // Zero or a negative size counts as an empty list and succeeds, so vasa_setPEContext is still
    // called, with no endpoints.
    if (size <= 0) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: ADB list of ProtocolEndpoint is empty", kFunction);
        return true;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Size of ProtocolEndpoint list from ADB: %d", kFunction, size);
    for (int i = 0; i < size; ++i) {
        adb_ProtocolEndpoint_t *adbPE = adb_setPEContext_get_listOfHostPE_at(_setPEContext, env, i);
        // Null entries are dropped rather than rejected, so peList can be shorter than size: three
        // entries with the second one null give two endpoints, and positions no longer match the
        // request.
        if (!adbPE) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: adb_setPEContext_get_listOfHostPE_at returned NULL",
                      kFunction);
            continue;
        }
        // A fresh object is needed on each pass. The converters leave members alone when a field
        // is null, so a reused one would carry values over from the previous endpoint.
        Vasa_ProtocolEndpoint pe;
        if (!ws2cpp_set_vasa_protocolEndpoint(env, adbPE, pe, vFault)) {
            log_debug(LOG_WARNING, __FILE__, __LINE__, "%s: ws2cpp_set_vasa_protocolEndpoint failed", kFunction);
            // One bad endpoint rejects the whole request. Endpoints converted earlier remain in
            // peList, but the handler returns before passing them to the backend.
            return false;
        }
        peList.push_back(pe);
    }
    return true;
}

// This operation has no response object, so it returns a status: AXIS2_FAILURE on the early exits,
// otherwise the result of reply_empty.
axis2_status_t ws2vasa_setPEContext(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_setPEContext_t *request,
                                    axis2_skel_vasaService_setPEContext_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_setPEContext_fault> frame(env, msg_ctx, "ws2vasa_setPEContext",
                                                                   ws2cpp_create_adbFault_setPEContext, slot);
    std::vector<Vasa_ProtocolEndpoint> peList;
    if (!ws2cpp_set_inputParams_setPEContext(env, request, peList, frame.fault))
        return frame.fail("ws2cpp_set_inputParams_setPEContext"), AXIS2_FAILURE;
    // Reached only once the endpoint list has been converted, so a malformed list is reported
    // before the cookies are looked at.
    if (!frame.read_cookies()) return AXIS2_FAILURE;
    if (!vasa_setPEContext(frame.cookies, peList, frame.fault)) return frame.fail("vasa_setPEContext"), AXIS2_FAILURE;
    return frame.reply_empty();
}

bool ws2cpp_set_inputParams_queryProtocolEndpoint(const axutil_env_t *env, adb_queryProtocolEndpoint_t *request,
                                                  std::vector<std::string> &peIds, Vasa_VASAFault) {
    const char kFunction[] = "ws2cpp_set_inputParams_queryProtocolEndpoint";
    // As with container ids, the four formats must stay in the order empty, size, id, null to
    // match the arguments request_texts supplies.
    const std::vector<std::string> ids =
        request_texts(env, request, adb_queryProtocolEndpoint_sizeof_peId, adb_queryProtocolEndpoint_get_peId_at,
                      kFunction,
                      {"%s: ADB list of peIds is empty", "%s: Size of ADB list of peIds: %d", "%s: peId: %s",
                       "%s: PeId is NULL"});
    // Appends to peIds instead of replacing it. An empty request is passed on as an empty vector,
    // and its meaning is left to vasa_queryProtocolEndpoint.
    peIds.insert(peIds.end(), ids.begin(), ids.end());
    return true;
}

bool ws2cpp_create_adbPEInbandId(const axutil_env_t *env, Vasa_ProtocolEndpointInbandId peInbandId,
                                 adb_ProtocolEndpointInbandId_t **adbPEInbandId, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbPEInbandId";
    std::string type;
    // Done before any ADB allocation, so returning here leaves nothing to free.
    if (!ws2cpp_get_peTypeEnumStr(peInbandId.peType, type, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n              ws2cpp_get_peTypeEnumStr failed\n\n", kFunction);
        return false;
    }
    // An empty type is logged and sent as an empty string; it gets no nil marking below, unlike
    // the other six text fields.
    if (type.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Got empty string value for protocolEndpointType", kFunction);
    // These are seven consecutive string arguments, so the compiler cannot detect a swapped pair.
    // The type sits third, between lunId and serverMajor.
    adb_ProtocolEndpointInbandId_t *created = adb_ProtocolEndpointInbandId_create_with_values(
        env, peInbandId.ipAddress.c_str(), peInbandId.lunId.c_str(), type.c_str(), peInbandId.serverMajor.c_str(),
        peInbandId.serverMinor.c_str(), peInbandId.serverMount.c_str(), peInbandId.serverScope.c_str());
    if (!created) return ws2vasa_list::not_created(kFunction, "adb_ProtocolEndpointInbandId_create_with_values", vFault);
    // Empty strings become nil so the client can tell an absent field from a present one. With
    // lunId "5" and the other members empty, lunId is sent as "5" while ipAddress and the four
    // server fields are nil.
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
    // The text conversion comes first because it allocates no ADB object; the later steps do, and
    // must clean up when something fails after them.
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
    // An outgoing endpoint must have an in-band id, so a missing one is a conversion fault and not
    // a nil field.
    if (!inband) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Nil value found in non-nillable property", kFunction);
        ws2cpp_set_conversion_fault(vFault, "Nil value found in non-nillable property");
        return false;
    }
    axutil_array_list_t *addresses = nullptr;
    // At this point inband belongs to no parent object, so this failure path has to free it
    // itself.
    if (!ws2cpp_create_adbListOfStrings(env, pe.transportIpAddress, &addresses, vFault)) {
        adb_ProtocolEndpointInbandId_free(inband, env);
        return false;
    }
    adb_ProtocolEndpoint_t *created = adb_ProtocolEndpoint_create_with_values(
        env, pe.uniqueId.c_str(), pe.authType.c_str(), bind.c_str(), inband, addresses);
    // Ownership of inband and addresses passes to the endpoint only if it was created. On failure
    // both are still held here and must be released; after success, freeing them would be a double
    // free.
    if (!created) {
        adb_ProtocolEndpointInbandId_free(inband, env);
        ws2vasa_list::free_objects(env, addresses, ws2vasa_list::free_text);
        return ws2vasa_list::not_created(kFunction, "adb_ProtocolEndpoint_create_with_values", vFault);
    }
    // Same nil rule as for the in-band id: empty identifiers and authentication types are marked
    // nil after construction, since the constructor received "" for them.
    if (pe.uniqueId.empty()) adb_ProtocolEndpoint_set_uniqueIdentifier_nil(created, env);
    if (pe.authType.empty()) adb_ProtocolEndpoint_set_authType_nil(created, env);
    *adbProtocolEndpoint = created;
    return true;
}

bool ws2cpp_create_adbProtocolEndpointList(const axutil_env_t *env, std::vector<Vasa_ProtocolEndpoint> peList,
                                           axutil_array_list_t **adbProtocolEndpointList, Vasa_VASAFault &vFault) {
    const char kFunction[] = "ws2cpp_create_adbProtocolEndpointList";
    // Returns success without writing the output, so the caller's pointer must already be nullptr;
    // the query handler then replies with a null list.
    if (peList.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              VASA list of ProtocolEndpoint is empty", kFunction);
        return true;
    }
    // The cast matters because size() yields a size_t, while %d in a variadic call expects an int.
    log_debug(LOG_FINEST, __FILE__, __LINE__,
              "%s:\n          Size of the list of ProtocolEndpoint returned by VASA is: %d", kFunction,
              static_cast<int>(peList.size()));
    // The element destructor is supplied with the builder because only this call knows that the
    // list holds adb_ProtocolEndpoint_t objects.
    return ws2vasa_list::build_list(
        env, kFunction, peList, adbProtocolEndpointList, adb_ProtocolEndpoint_free,
        [&](const Vasa_ProtocolEndpoint &pe, adb_ProtocolEndpoint_t **object) {
            // vFault was captured by reference, so the cause recorded deeper down, for instance by
            // the in-band id conversion, survives up to the handler.
            if (ws2cpp_create_adbProtocolEndpoint(env, pe, object, vFault)) return true;
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "%s:\n                  ws2cpp_create_adbProtocolEndpoint failed\n", kFunction);
            return false;
        },
        vFault);
}

adb_queryProtocolEndpointResponse_t *ws2vasa_queryProtocolEndpoint(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryProtocolEndpoint_t *request,
    axis2_skel_vasaService_queryProtocolEndpoint_fault *slot) {
    // The last two arguments tie the frame to this operation: the function that builds its ADB
    // fault, and the slot of the matching fault type. Both must change together when a handler is
    // copied.
    Ws2vasaFrame<axis2_skel_vasaService_queryProtocolEndpoint_fault> frame(
        env, msg_ctx, "ws2vasa_queryProtocolEndpoint", ws2cpp_create_adbFault_queryPE, slot);
    std::vector<std::string> peIds;
    if (!ws2cpp_set_inputParams_queryProtocolEndpoint(env, request, peIds, frame.fault))
        return frame.fail("ws2cpp_set_inputParams_queryProtocolEndpoint"), nullptr;
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_ProtocolEndpoint> peList;
    if (!vasa_queryProtocolEndpoint(frame.cookies, peIds, peList, frame.fault))
        return frame.fail("vasa_queryProtocolEndpoint"), nullptr;
    // Must start as nullptr, because an empty result leaves it unwritten.
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbProtocolEndpointList(env, peList, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbProtocolEndpointList"), nullptr;
    // free_pes matches the element type put in by the list builder; free_texts would treat
    // endpoint objects as strings.
    return frame.reply_object(adb_queryProtocolEndpointResponse_create_with_values, list, free_pes);
}

adb_queryProtocolEndpointForArrayResponse_t *ws2vasa_queryProtocolEndpointForArray(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryProtocolEndpointForArray_t *request,
    axis2_skel_vasaService_queryProtocolEndpointForArray_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryProtocolEndpointForArray_fault> frame(
        env, msg_ctx, "ws2vasa_queryProtocolEndpointForArray", ws2cpp_create_adbFault_queryPeForArr,
        slot);
    // Read without a failure branch, so judging an unusable array id falls to the backend call,
    // which sets frame.fault if it refuses.
    std::string arrayId = read_array_id("ws2vasa_queryProtocolEndpointForArray",
                                        adb_queryProtocolEndpointForArray_get_arrayId(request, env));
    if (!frame.read_cookies()) return nullptr;
    std::vector<std::string> peIds;
    if (!vasa_queryProtocolEndpointForArray(frame.cookies, arrayId, peIds, frame.fault))
        return frame.fail("vasa_queryProtocolEndpointForArray"), nullptr;
    axutil_array_list_t *list = nullptr;
    // Only identifiers are returned for an array, so the generic string list builder is enough and
    // no endpoint objects are created. A client wanting details passes these ids to the plain
    // endpoint query.
    if (!ws2cpp_create_adbListOfStrings(env, peIds, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbListOfStrings"), nullptr;
    return frame.reply_object(adb_queryProtocolEndpointForArrayResponse_create_with_values, list, free_texts);
}
