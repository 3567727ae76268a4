// getNumberOfEntities, queryArrays, queryCatalog, queryUniqueIdentifiersForEntity and the two
// storage DRS queries.
#include "ws2vasa_base_profile.h"

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "log.h"
#include "vasa_control/vasa_control.h"
#include "vasa_storage_discovery/vasa_storage_discovery_ops.h"
#include "vasa_storage_drs/vasa_storage_drs.h"
#include "ws2vasa_common.h"
#include "ws2vasa_list.h"
#include "ws2vasa_vvol_frame.h"

using ws2vasa_list::request_texts;

namespace {

// Used by queryArrays as the release function that goes with its list of adb_StorageArray_t.
void free_arrays(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_StorageArray_free);
}

// Releases the entity sets when the DRS result that should have taken them over could not be
// created.
void free_entity_sets(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_EntitySet_free);
}

// Accepts null because the DRS conversion can succeed without producing an object, and its handler
// passes that null on to reply_object.
void free_drs_result(const axutil_env_t *env, adb_StorageDrsMigrationCapabilityResult_t *result) {
    if (result) adb_StorageDrsMigrationCapabilityResult_free(result, env);
}

void free_catalogs(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_MessageCatalog_free);
}

// The catalog kinds that have a text on the wire.
const char *catalog_text(Vasa_StorageCatalogEnum kind) {
    // A kind without a case gives an empty text instead of a failure, and
    // ws2cpp_create_adbMessageCatalog then sends the catalog name as nil.
    switch (kind) {
        case CATALOG_ALARM: return "Alarm";
        case CATALOG_EVENT: return "Event";
        case CATALOG_FAULT: return "Fault";
        case CATALOG_POLICY: return "Policy";
        default: return "";
    }
}

// Each list built or nothing: frees those built before a failure.
void free_lists(const axutil_env_t *env, std::initializer_list<axutil_array_list_t *> lists) {
    // This fits lists of strings only, since each one goes through free_texts. A list of adb_
    // objects needs free_objects with its own destructor.
    for (axutil_array_list_t *list : lists) ws2vasa_list::free_texts(env, list);
}

}  // namespace

// Translates the enum values to texts first and builds the axutil list from the complete vector,
// so an unknown block leaves no half-built list to release.
bool ws2cpp_create_adbSupportedBlockLst(const axutil_env_t *env, const std::vector<Vasa_BlockEnum> &blocks,
                                        axutil_array_list_t **list, Vasa_VASAFault &fault) {
    std::vector<std::string> texts;
    for (Vasa_BlockEnum block : blocks) {
        std::string text;
        // One value without a text refuses the whole list. The number is logged because there is
        // no name to show for it.
        if (!ws2cpp_get_blockEnumStr(block, text, fault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "supported block is not in the list: %d",
                      static_cast<int>(block));
            return false;
        }
        texts.push_back(std::move(text));
    }
    return ws2cpp_create_adbListOfStrings(env, texts, list, fault);
}

// File systems arrive as texts already, so unlike the blocks they need no lookup and the vector is
// passed straight on.
bool ws2cpp_create_adbSupportedFileSysLst(const axutil_env_t *env, const std::vector<std::string> &fileSystems,
                                          axutil_array_list_t **list, Vasa_VASAFault &fault) {
    return ws2cpp_create_adbListOfStrings(env, fileSystems, list, fault);
}

// Converts one array by building up to four string lists and then the object that takes them over.
// Each failure releases exactly the lists finished before it, so a list added here must also be
// added to the later release calls. *object is written on success alone.
bool ws2cpp_create_adbStorageArray(const axutil_env_t *env, const Vasa_StorageArray &array,
                                   adb_StorageArray_t **object, Vasa_VASAFault &fault) {
    const char kFunction[] = "ws2cpp_create_adbStorageArray";
    // A priority of -1 marks a value that was not set. The field cannot be sent as nil, so the
    // array is refused, before any list exists that would need releasing.
    if (array.priority == -1) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Nil value found in non-nillable property priority", kFunction);
        ws2cpp_set_conversion_fault(fault, "Nil value found in non-nillable property priority");
        return false;
    }
    // All four start as null because names may stay that way, and it is still passed to the create
    // call and to free_lists.
    axutil_array_list_t *profiles = nullptr, *blocks = nullptr, *fileSystems = nullptr, *names = nullptr;
    if (!ws2cpp_create_adbSupportedProfileLst(env, array.supportedProfile, &profiles, fault)) return false;
    // The lists already built are named one by one: here profiles, after the file systems fail
    // profiles and blocks, and after the names fail all three.
    if (!ws2cpp_create_adbSupportedBlockLst(env, array.supportedBlock, &blocks, fault)) {
        free_lists(env, {profiles});
        return false;
    }
    if (!ws2cpp_create_adbSupportedFileSysLst(env, array.supportedFileSystem, &fileSystems, fault)) {
        free_lists(env, {profiles, blocks});
        return false;
    }
    // An array without alternate names is logged but not refused: names stays null and the
    // conversion goes on.
    if (array.alternateName.empty())
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: VASA storage arrays alternateName list is empty", kFunction);
    else if (!ws2cpp_create_adbListOfStrings(env, array.alternateName, &names, fault)) {
        free_lists(env, {profiles, blocks, fileSystems});
        return false;
    }
    // Several arguments share the type axutil_array_list_t, so the compiler cannot catch a swap.
    // The create call wants names second and then blocks, fileSystems, profiles, which is not the
    // order in which they were built.
    adb_StorageArray_t *created = adb_StorageArray_create_with_values(
        env, array.uniqueId.c_str(), names, array.arrayName.c_str(), array.firmware.c_str(), array.modelId.c_str(),
        array.priority, blocks, fileSystems, profiles, array.vendorId.c_str());
    // The lists were not taken over, so all four are released here. After this point they belong
    // to the object, and nothing below can fail.
    if (!created) {
        free_lists(env, {profiles, blocks, fileSystems, names});
        return ws2vasa_list::not_created(kFunction, "adb_StorageArray_create_with_values", fault);
    }
    // Each empty string was stored as "" by the create call and is now turned into nil. An array
    // with a name but no firmware text, for example, keeps arrayName and sends firmware as nil.
    if (array.uniqueId.empty()) adb_StorageArray_set_uniqueIdentifier_nil(created, env);
    if (array.arrayName.empty()) adb_StorageArray_set_arrayName_nil(created, env);
    if (array.firmware.empty()) adb_StorageArray_set_firmware_nil(created, env);
    if (array.modelId.empty()) adb_StorageArray_set_modelId_nil(created, env);
    if (array.vendorId.empty()) adb_StorageArray_set_vendorId_nil(created, env);
    *object = created;
    return true;
}

// Feeds each array through ws2cpp_create_adbStorageArray. A single array that cannot be converted,
// such as one with priority -1, makes its lambda return false.
bool ws2cpp_create_adbStorageArrLst(const axutil_env_t *env, const std::vector<Vasa_StorageArray> &arrays,
                                    axutil_array_list_t **list, Vasa_VASAFault &fault) {
    return ws2vasa_list::build_list(
        env, "ws2cpp_create_adbStorageArrLst", arrays, list, adb_StorageArray_free,
        [&](const Vasa_StorageArray &array, adb_StorageArray_t **object) {
            return ws2cpp_create_adbStorageArray(env, array, object, fault);
        },
        fault);
}

// Converts one catalog entry. The time is the only part allocated separately, so it is the only
// thing to release if the object cannot be created.
bool ws2cpp_create_adbMessageCatalog(const axutil_env_t *env, const Vasa_MessageCatalog &catalog,
                                     adb_MessageCatalog_t **object, Vasa_VASAFault &fault) {
    // Held in a string so that the emptiness test after the create call can tell a kind without a
    // text from a known one.
    const std::string name = catalog_text(catalog.catalogName);
    axutil_date_time_t *modified = nullptr;
    // Zero seconds is taken as no modification time: modified stays null and no conversion is
    // tried. Otherwise a failed conversion refuses the entry.
    if (catalog.lastModifiedSec != 0 && !ws2cpp_create_adbDateTime(env, catalog.lastModifiedSec, &modified, fault))
        return false;
    adb_MessageCatalog_t *created =
        adb_MessageCatalog_create_with_values(env, name.c_str(), catalog.catalogUri.c_str(),
                                              catalog.catalogVersion.c_str(), modified, catalog.locale.c_str(),
                                              catalog.moduleName.c_str());
    if (!created) {
        if (modified) axutil_date_time_free(modified, env);
        return ws2vasa_list::not_created("ws2cpp_create_adbMessageCatalog", "adb_MessageCatalog_create_with_values",
                                         fault);
    }
    // For a kind that catalog_text does not know, the name is empty here, so the entry is still
    // sent but with a nil name.
    if (name.empty()) adb_MessageCatalog_set_catalogName_nil(created, env);
    if (catalog.catalogUri.empty()) adb_MessageCatalog_set_catalogUri_nil(created, env);
    if (catalog.catalogVersion.empty()) adb_MessageCatalog_set_catalogVersion_nil(created, env);
    if (catalog.locale.empty()) adb_MessageCatalog_set_locale_nil(created, env);
    if (catalog.moduleName.empty()) adb_MessageCatalog_set_moduleName_nil(created, env);
    *object = created;
    return true;
}

// The destructor passed beside the lambda must be the one for the type the lambda creates, here
// adb_MessageCatalog_t.
bool ws2cpp_create_adbMessageCatalogLst(const axutil_env_t *env, const std::vector<Vasa_MessageCatalog> &catalogs,
                                        axutil_array_list_t **list, Vasa_VASAFault &fault) {
    return ws2vasa_list::build_list(
        env, "ws2cpp_create_adbMessageCatalogLst", catalogs, list, adb_MessageCatalog_free,
        [&](const Vasa_MessageCatalog &catalog, adb_MessageCatalog_t **object) {
            return ws2cpp_create_adbMessageCatalog(env, catalog, object, fault);
        },
        fault);
}

// Checks and converts the entity type, reads the cookies, then asks for the count. Refusals of the
// type log their own line and leave through fail_silently, while a failed operation goes through
// frame.fail with the step's name.
adb_getNumberOfEntitiesResponse_t *ws2vasa_getNumberOfEntities(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                               adb_getNumberOfEntities_t *request,
                                                               axis2_skel_vasaService_getNumberOfEntities_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_getNumberOfEntities_fault> frame(
        env, msg_ctx, "ws2vasa_getNumberOfEntities", ws2cpp_create_adbFault_getNumberOfEntities, slot);
    // The type is judged before the cookies are read: a bad one is refused even without them.
    const axis2_char_t *type = adb_getNumberOfEntities_get_entityType(request, env);
    // The test has to precede the log and the lookup below, which both use the pointer as text.
    if (!type) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: EntityType is NULL, INVALID_ARGUMENT", frame.handler);
        vasa_fail(frame.fault, INVALID_ARGUMENT, "");
        frame.fail_silently();
        return nullptr;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: entityType: %s", frame.handler, log_client_text(type).c_str());
    Vasa_EntityTypeEnum entityType = ENTITY_UNDEFINED;
    // A text outside the lookup's table ends the request here with the fault the lookup was given
    // to fill.
    if (!ws2cpp_get_entityTypeEnum(type, entityType, frame.fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: INVALID ENTITY TYPE: %s", frame.handler,
                  log_client_text(type).c_str());
        frame.fail_silently();
        return nullptr;
    }
    if (!frame.read_cookies()) return nullptr;
    int count = 0;
    if (!vasa_getNumberOfEntities(frame.cookies, entityType, count, frame.fault))
        return frame.fail("vasa_getNumberOfEntities"), nullptr;
    // A plain int needs no release, so nullptr stands where the other handlers pass a function.
    // The template arguments are written out because nullptr offers no type to deduce them from.
    return frame.reply_object<adb_getNumberOfEntitiesResponse_t, int>(
        adb_getNumberOfEntitiesResponse_create_with_values, count, nullptr);
}

// Collects the requested ids before reading the cookies, then passes both to vasa_queryArrays. An
// empty id list is not refused here but handed to the operation as it is.
adb_queryArraysResponse_t *ws2vasa_queryArrays(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                               adb_queryArrays_t *request,
                                               axis2_skel_vasaService_queryArrays_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryArrays_fault> frame(env, msg_ctx, "ws2vasa_queryArrays",
                                                                  ws2cpp_create_adbFault_queryArrays, slot);
    const std::vector<std::string> ids =
        request_texts(env, request, adb_queryArrays_sizeof_arrayUniqueId, adb_queryArrays_get_arrayUniqueId_at,
                      frame.handler, {nullptr, "%s: arrayUniqueId count: %d", "%s: arrayUniqueId: %s", nullptr});
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_StorageArray> arrays;
    if (!vasa_queryArrays(frame.cookies, ids, arrays, frame.fault)) return frame.fail("vasa_queryArrays"), nullptr;
    axutil_array_list_t *list = nullptr;
    // The conversion is all or nothing, so one array that cannot be sent, such as one without a
    // priority, turns the whole reply into a fault.
    if (!ws2cpp_create_adbStorageArrLst(env, arrays, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbStorageArrLst"), nullptr;
    return frame.reply_object(adb_queryArraysResponse_create_with_values, list, free_arrays);
}

// The operation takes no request object, so reading the cookies is the first step and the only
// input is what they hold.
adb_queryCatalogResponse_t *ws2vasa_queryCatalog(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                 axis2_skel_vasaService_queryCatalog_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryCatalog_fault> frame(env, msg_ctx, "ws2vasa_queryCatalog",
                                                                   ws2cpp_create_adbFault_queryCatalog, slot);
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_MessageCatalog> catalogs;
    if (!vasa_queryCatalog(frame.cookies, catalogs, frame.fault)) return frame.fail("vasa_queryCatalog"), nullptr;
    axutil_array_list_t *list = nullptr;
    // On failure list is not released here: the handler counts on the converter to leave nothing
    // behind when it returns false.
    if (!ws2cpp_create_adbMessageCatalogLst(env, catalogs, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbMessageCatalogLst"), nullptr;
    return frame.reply_object(adb_queryCatalogResponse_create_with_values, list, free_catalogs);
}

// Accepts four entity types by their exact text, converts the text to the enum, and only then
// reads the cookies. A wrong type is therefore refused before the cookies matter.
adb_queryUniqueIdentifiersForEntityResponse_t *ws2vasa_queryUniqueIdentifiersForEntity(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryUniqueIdentifiersForEntity_t *request,
    axis2_skel_vasaService_queryUniqueIdentifiersForEntity_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryUniqueIdentifiersForEntity_fault> frame(
        env, msg_ctx, "ws2vasa_queryUniqueIdentifiersForEntity", ws2cpp_create_adbFault_queryUidsForEntity, slot);
    const axis2_char_t *type = adb_queryUniqueIdentifiersForEntity_get_entityType(request, env);
    // A std::string must not be built from a null pointer, so this check has to stay ahead of the
    // copy into text.
    if (!type) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: From ADB Entity type is NULL should send InvalidArgument fault",
                  frame.handler);
        vasa_fail(frame.fault, INVALID_ARGUMENT, "");
        frame.fail_silently();
        return nullptr;
    }
    const std::string text = type;
    // The comparison is exact and case-sensitive: "StoragePort" passes, "storageport" does not.
    // Types that the lookup may know but this operation does not serve are stopped here; LUN ids,
    // for one, have their own handler, ws2vasa_queryUniqueIdentifiersForLuns.
    if (text != "StorageArray" && text != "StorageProcessor" && text != "StoragePort" && text != "StorageCapability") {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Invalid EntityType should send Invalid Argument fault",
                  frame.handler);
        vasa_fail(frame.fault, INVALID_ARGUMENT, "");
        frame.fail_silently();
        return nullptr;
    }
    Vasa_EntityTypeEnum entityType = ENTITY_UNDEFINED;
    // The accepted texts must also be known to the shared lookup. A failure here has not been
    // logged by this handler, so it goes through frame.fail with the step's name.
    if (!ws2cpp_get_entityTypeEnum(text, entityType, frame.fault))
        return frame.fail("ws2cpp_get_entityTypeEnum"), nullptr;
    if (!frame.read_cookies()) return nullptr;
    std::vector<std::string> ids;
    if (!vasa_queryUniqueIdentifiersForEntity(frame.cookies, entityType, ids, frame.fault))
        return frame.fail("vasa_queryUniqueIdentifiersForEntity"), nullptr;
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbListOfStrings(env, ids, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbListOfStrings"), nullptr;
    // The ids are plain strings, so the list is paired with free_texts and needs no destructor for
    // an adb_ type.
    return frame.reply_object(adb_queryUniqueIdentifiersForEntityResponse_create_with_values, list,
                              ws2vasa_list::free_texts);
}

// Copies the two ids and the entity type out of the request. Missing ids are not refused here,
// whereas a missing or unknown type is. Which of the known types the operation serves is left to
// the caller.
bool ws2cpp_set_inputParams_drs(const axutil_env_t *env, adb_queryDRSMigrationCapabilityForPerformance_t *request,
                                std::string &srcUniqueId, std::string &dstUniqueId, Vasa_EntityTypeEnum &entityType,
                                Vasa_VASAFault &fault) {
    const char kFunction[] = "ws2cpp_set_inputParams_drs";
    using ws2vasa_list::request_text;
    srcUniqueId = request_text(adb_queryDRSMigrationCapabilityForPerformance_get_srcUniqueId(request, env), kFunction,
                               "srcUniqueId");
    dstUniqueId = request_text(adb_queryDRSMigrationCapabilityForPerformance_get_dstUniqueId(request, env), kFunction,
                               "dstUniqueId");
    // The guard saves building two log_client_text strings for a line that would not be written at
    // this level.
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: srcUniqueId: %s, dstUniqueId: %s", kFunction,
                  log_client_text(srcUniqueId).c_str(), log_client_text(dstUniqueId).c_str());
    const axis2_char_t *type = adb_queryDRSMigrationCapabilityForPerformance_get_entityType(request, env);
    if (!type) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: From ADB entityType is NULL. Should send Invalid Argument fault",
                  kFunction);
        // The result of vasa_fail is the return value, so setting the fault and reporting failure
        // to the caller are one step.
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: entityType: %s", kFunction, log_client_text(type).c_str());
    return ws2cpp_get_entityTypeEnum(type, entityType, fault);
}

// Builds in three levels: strings into a list of ids, ids into an entity set, sets into the result
// object. Each level releases what it holds if the next one up cannot be created.
bool ws2cpp_create_adbStorageDrsMigCapResult(const axutil_env_t *env, const std::vector<Vasa_EntitySet> &sets,
                                             adb_StorageDrsMigrationCapabilityResult_t **object,
                                             Vasa_VASAFault &fault) {
    const char kFunction[] = "ws2cpp_create_adbStorageDrsMigCapResult";
    axutil_array_list_t *list = nullptr;
    const bool built = ws2vasa_list::build_list(
        env, kFunction, sets, &list, adb_EntitySet_free,
        [&](const Vasa_EntitySet &set, adb_EntitySet_t **entitySet) {
            // A set without ids cannot be sent, as the property may not be nil, so one empty set
            // refuses the whole result.
            if (set.entityId.empty()) {
                log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Nil value found in non-nillable property entityId",
                          kFunction);
                ws2cpp_set_conversion_fault(fault, "Nil value found in non-nillable property entityId");
                return false;
            }
            axutil_array_list_t *ids = nullptr;
            if (!ws2cpp_create_adbListOfStrings(env, set.entityId, &ids, fault)) return false;
            // The assignment inside the condition is intended: the new set is stored for
            // build_list and tested for null at once. On success it owns ids, otherwise ids is
            // released below.
            if ((*entitySet = adb_EntitySet_create_with_values(env, ids))) return true;
            ws2vasa_list::free_texts(env, ids);
            return ws2vasa_list::not_created(kFunction, "adb_EntitySet_create_with_values", fault);
        },
        fault);
    // Two cases leave here. A failed build returns false; a successful build that produced no list
    // returns true and leaves *object as the caller set it, which is null in the handler below.
    if (!built || !list) return built;
    // The result object takes over the list of sets, so free_entity_sets is reached only when it
    // could not be created.
    if ((*object = adb_StorageDrsMigrationCapabilityResult_create_with_values(env, list))) return true;
    free_entity_sets(env, list);
    return ws2vasa_list::not_created(kFunction, "adb_StorageDrsMigrationCapabilityResult_create_with_values", fault);
}

// Asks whether one source can be moved to one destination and answers with a single boolean. The
// parameters are judged before the cookies are read, so a bad type is refused first.
adb_queryDRSMigrationCapabilityForPerformanceResponse_t *ws2vasa_queryDRSMigrationCapabilityForPerformance(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryDRSMigrationCapabilityForPerformance_t *request,
    axis2_skel_vasaService_queryDRSMigrationCapabilityForPerformance_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryDRSMigrationCapabilityForPerformance_fault> frame(
        env, msg_ctx, "ws2vasa_queryDRSMigrationCapabilityForPerformance",
        ws2cpp_create_adbFault_queryDRSMigCapForPerformance, slot);
    std::string srcUniqueId, dstUniqueId;
    Vasa_EntityTypeEnum entityType = ENTITY_UNDEFINED;
    if (!ws2cpp_set_inputParams_drs(env, request, srcUniqueId, dstUniqueId, entityType, frame.fault))
        return frame.fail("ws2cpp_set_inputParams_drs"), nullptr;
    // The lookup accepts more types than this operation serves. A type it knows but that is
    // neither a LUN nor a file system gets INVALID_ARGUMENT here.
    if (entityType != STORAGE_LUN && entityType != STORAGE_FILESYSTEM) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Invalid EntityType, should send Invalid Argument fault",
                  frame.handler);
        vasa_fail(frame.fault, INVALID_ARGUMENT, "");
        frame.fail_silently();
        return nullptr;
    }
    if (!frame.read_cookies()) return nullptr;
    bool result = false;
    if (!vasa_queryDrsMigrationCapabilityForPerformance(frame.cookies, srcUniqueId, dstUniqueId, entityType, result,
                                                        frame.fault))
        return frame.fail("vasa_queryDrsMigrationCapabilityForPerformance"), nullptr;
    // The C++ bool is mapped explicitly to the Axis2 constants. Like the entity count, it owns
    // nothing, hence the nullptr and the written-out template arguments.
    return frame.reply_object<adb_queryDRSMigrationCapabilityForPerformanceResponse_t, axis2_bool_t>(
        adb_queryDRSMigrationCapabilityForPerformanceResponse_create_with_values, result ? AXIS2_TRUE : AXIS2_FALSE,
        nullptr);
}

// Takes a list of entity ids instead of a source and destination pair, and answers with sets of
// entities instead of a boolean. No entity type is read, so there is none to check.
adb_queryDrsMigrationCapabilityForPerformanceExResponse_t *ws2vasa_queryDrsMigrationCapabilityForPerformanceEx(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryDrsMigrationCapabilityForPerformanceEx_t *request,
    axis2_skel_vasaService_queryDrsMigrationCapabilityForPerformanceEx_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryDrsMigrationCapabilityForPerformanceEx_fault> frame(
        env, msg_ctx, "ws2vasa_queryDrsMigrationCapabilityForPerformanceEx",
        ws2cpp_create_adbFault_queryDrsMigCapForPerformanceEx, slot);
    const std::vector<std::string> ids =
        request_texts(env, request, adb_queryDrsMigrationCapabilityForPerformanceEx_sizeof_entityId,
                      adb_queryDrsMigrationCapabilityForPerformanceEx_get_entityId_at, frame.handler,
                      {nullptr, "%s: entityId count: %d", "%s: entityId: %s", nullptr});
    if (!frame.read_cookies()) return nullptr;
    Vasa_StorageDrsMigCapResult result;
    if (!vasa_queryDrsMigrationCapabilityForPerformanceEx(frame.cookies, ids, result, frame.fault))
        return frame.fail("vasa_queryDrsMigrationCapabilityForPerformanceEx"), nullptr;
    // Must start as null, because a conversion that succeeds with no sets leaves it untouched and
    // the pointer is then passed to reply_object.
    adb_StorageDrsMigrationCapabilityResult_t *object = nullptr;
    // Only the non-recommended sets of the result are converted for the reply.
    if (!ws2cpp_create_adbStorageDrsMigCapResult(env, result.nonRecommendedEntitySet, &object, frame.fault))
        return frame.fail("ws2cpp_create_adbStorageDrsMigCapResult"), nullptr;
    return frame.reply_object(adb_queryDrsMigrationCapabilityForPerformanceExResponse_create_with_values, object,
                              free_drs_result);
}
