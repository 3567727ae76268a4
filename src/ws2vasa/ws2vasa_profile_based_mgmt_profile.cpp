/*
 * Serves the storage policy calls: capability profiles, resource associations, default profiles,
 * capability metadata, compliance results and the profile update of a virtual volume. Each entry
 * point sets up a Ws2vasaFrame, converts the request, reads the cookies, runs the operation and
 * converts the result; the update alone reads its cookies before the request. Profiles and schemas
 * leave as an XML body while the handler returns nullptr, whereas the other calls return a binding
 * object. Nested compliance results are built from the inside out, and a builder that fails
 * halfway frees the parts it already holds. The frame's fault is passed down through the steps.
 */
#include "ws2vasa_profile_based_mgmt_profile.h"

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "log.h"
#include "vasa_common_objs.h"
#include "vasa_spbm/vasa_query_capability_metadata.h"
#include "vasa_spbm/vasa_query_capability_profile.h"
#include "vasa_spbm/vasa_query_capability_profile_resource.h"
#include "vasa_spbm/vasa_query_compliance_result.h"
#include "vasa_spbm/vasa_query_default_profile_storage_container.h"
#include "vasa_spbm/vasa_update_storage_profile_vvol.h"
#include "ws2vasa_common.h"
#include "ws2vasa_faults.h"
#include "ws2vasa_list.h"
#include "ws2vasa_profile_xml.h"
#include "ws2vasa_schema_xml.h"
#include "ws2vasa_vvol_frame.h"

// ---- capability profiles, profiles of resources, default profiles ----

namespace {

// Fixes the element type so that the routine can be handed to reply_object as the release of an
// association list; a null list is accepted.
void free_associations(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_ResourceAssociation_free);
}

// The envelope form: the body that `write` makes of the operation's profiles; the profiles'
// typed values are released whatever the writer did.
template <class Slot, class Profile>
void reply_profiles(Ws2vasaFrame<Slot> &frame, std::vector<Profile> &profiles, const char *writerName,
                    bool (*write)(const axutil_env_t *, const std::vector<Profile> &, axiom_node_t **,
                                  Vasa_VASAFault &),
                    void (*release)(std::vector<Profile> &)) {
    // Stays null unless the writer sets it.
    axiom_node_t *body = nullptr;
    const bool written = write(frame.env, profiles, &body, frame.fault);
    // The release stands between the write and the check so that success and failure share it. The
    // body is used after this point, so a writer must copy what it needs and not keep pointers
    // into the profiles.
    release(profiles);
    if (!written) {
        frame.fail(writerName);
        return;
    }
    // The reply leaves through the frame, which is why the handlers that call this return nullptr
    // on success as well.
    frame.reply_body(body);
}

}  // namespace

// Entries "a", null, "b" give the ids "a" and "b", with index 1 traced as absent. A null request
// gives no ids, and the result is true in either case.
bool ws2cpp_set_inputParams_queryCapabilityProfile(const axutil_env_t *env, adb_queryCapabilityProfile_t *request,
                                                   std::vector<std::string> &profileIds, Vasa_VASAFault &) {
    // The formats are used inside request_texts with the function name plus a count, a text or an
    // index, so a changed format must keep placeholders that match those arguments.
    static const ws2vasa_list::TextTraces kTraces = {
        "%s:\n              ADB list of profileIds is empty", "%s: profileId list size: %d", "%s: profileId: %s",
        "%s:\n                  profileId from ADB at index %d is NULL"};
    profileIds = ws2vasa_list::request_texts(env, request, adb_queryCapabilityProfile_sizeof_profileId,
                                             adb_queryCapabilityProfile_get_profileId_at,
                                             "ws2cpp_set_inputParams_queryCapabilityProfile", kTraces);
    return true;
}

// An empty list of resource ids is not refused here; it goes on to the operation as an empty
// vector.
bool ws2cpp_set_inputParams_queryCapProfileForResource(const axutil_env_t *env,
                                                       adb_queryCapabilityProfileForResource_t *request,
                                                       std::vector<std::string> &resourceIds, Vasa_VASAFault &) {
    static const ws2vasa_list::TextTraces kTraces = {
        "%s:\n              ADB list of resourceID is empty", "%s: resourceId list size: %d", "%s: resourceId: %s",
        "%s:\n                  resourceId from ADB at index %d is NULL"};
    resourceIds = ws2vasa_list::request_texts(env, request, adb_queryCapabilityProfileForResource_sizeof_resourceId,
                                              adb_queryCapabilityProfileForResource_get_resourceId_at,
                                              "ws2cpp_set_inputParams_queryCapProfileForResource", kTraces);
    return true;
}

// Converts the type names to enum values in request order and stops at the first name that has no
// value. The values are appended, so if the second of three names fails, entityTypes keeps the
// first one and the caller has to drop it.
bool ws2cpp_set_vasa_entityType(const axutil_env_t *env, adb_queryDefaultProfileForStorageContainer_t *request,
                                std::vector<Vasa_VVolTypeEnum> &entityTypes, Vasa_VASAFault &vFault) {
    // The null count format leaves out the size trace. The absent format has no "%d", so the index
    // that request_texts also passes is not printed.
    static const ws2vasa_list::TextTraces kTraces = {"%s: ADB list of entityType is empty", nullptr,
                                                     "%s: entityType: %s", "%s: EntityType from ADB is NULL"};
    // The vector returned here is a temporary, but the range-based loop keeps it alive until the
    // last pass, so the reference to its text stays valid.
    for (const std::string &text :
         ws2vasa_list::request_texts(env, request, adb_queryDefaultProfileForStorageContainer_sizeof_entityType,
                                     adb_queryDefaultProfileForStorageContainer_get_entityType_at,
                                     "ws2cpp_set_vasa_entityType", kTraces)) {
        // Preset so that the variable has a defined value whatever the conversion does with it.
        Vasa_VVolTypeEnum type = VVOL_UNDEFINED;
        if (!ws2cpp_get_vvolTypeEnum(text, type, vFault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_set_vasa_entityType: ws2cpp_get_vvolTypeEnum failed\n\n");
            return false;
        }
        entityTypes.push_back(type);
    }
    return true;
}

// The two inputs are treated differently: a missing container id is let through as an empty
// string, while an entity type that cannot be converted fails the whole read. A null request is
// accepted, as the id getter is guarded here and request_texts guards the type list.
bool ws2cpp_set_inputParams_queryDefaultProfileForStorageContainer(
    const axutil_env_t *env, adb_queryDefaultProfileForStorageContainer_t *request, std::string &containerId,
    std::vector<Vasa_VVolTypeEnum> &entityTypes, Vasa_VASAFault &vFault) {
    const char kReader[] = "ws2cpp_set_inputParams_queryDefaultProfileForStorageContainer";
    // An absent id is no refusal here: the operation reports the container as not found.
    containerId = ws2vasa_list::request_text(
        request ? adb_queryDefaultProfileForStorageContainer_get_containerId(request, env) : nullptr, kReader,
        "ContainerId from ADB");
    // The level is tested first so that the printable copy of the id is not built when the trace
    // is off.
    if (!containerId.empty() && log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: containerId: %s", kReader, log_client_text(containerId).c_str());
    if (!ws2cpp_set_vasa_entityType(env, request, entityTypes, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n            ws2cpp_set_vasa_entityType failed\n\n", kReader);
        return false;
    }
    return true;
}

// Empty ids are only traced and still go out as empty strings; the one failure is a constructor
// that gives no object. On success the caller owns the object.
bool ws2cpp_create_adbResourceAssociation(const axutil_env_t *env, const Vasa_ResourceAssociation &association,
                                          adb_ResourceAssociation_t **object, Vasa_VASAFault &vFault) {
    const char kBuilder[] = "ws2cpp_create_adbResourceAssociation";
    if (association.profileId.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Got empty string value for non-nillable property, profileId",
                  kBuilder);
    if (association.resourceId.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Got empty string value for non-nillable property, resourceId",
                  kBuilder);
    *object = adb_ResourceAssociation_create_with_values(env, association.profileId.c_str(),
                                                         association.resourceId.c_str());
    // The second operand runs only for a null object. It logs, fills the fault and returns false,
    // so the expression is false exactly when nothing was created.
    return *object || ws2vasa_list::not_created(kBuilder, "adb_ResourceAssociation_create_with_values", vFault);
}

// With no associations this succeeds and leaves *list untouched, so callers preset it to null. If
// the second of two associations fails, the first is freed and *list is again untouched.
bool ws2cpp_create_adbResourceAssociationList(const axutil_env_t *env,
                                              const std::vector<Vasa_ResourceAssociation> &associations,
                                              axutil_array_list_t **list, Vasa_VASAFault &vFault) {
    // The lambda supplies env and the fault to the four-argument element builder, because
    // build_list calls it with just the item and the output. Capturing by reference is fine as
    // build_list has finished with it on return.
    return ws2vasa_list::build_list(
        env, "ws2cpp_create_adbResourceAssociationList", associations, list, adb_ResourceAssociation_free,
        [&](const Vasa_ResourceAssociation &a, adb_ResourceAssociation_t **object) {
            return ws2cpp_create_adbResourceAssociation(env, a, object, vFault);
        },
        vFault);
}

// Releases what the profile holds, not the profile itself, which stays an element of the caller's
// vector. The storage profile routine does the work, so a default profile has no release of its
// own here.
void ws2cpp_free_defaultProfile(Vasa_DefaultProfile &profile) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_free_defaultProfile ENTER ========");
    free_Vasa_StorageProfile(&profile);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_free_defaultProfile EXIT ========");
}

// The contents must be released before clear(), since clearing first would leave the loop nothing
// to visit. The vector ends up empty, so a second call does nothing.
void ws2cpp_free_defaultProfileLst(std::vector<Vasa_DefaultProfile> &profiles) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_free_defaultProfileLst ENTER ========");
    for (Vasa_DefaultProfile &profile : profiles) ws2cpp_free_defaultProfile(profile);
    profiles.clear();
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_free_defaultProfileLst EXIT ========");
}

adb_queryCapabilityProfileResponse_t *ws2vasa_queryCapabilityProfile(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryCapabilityProfile_t *request,
    axis2_skel_vasaService_queryCapabilityProfile_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryCapabilityProfile_fault> frame(
        env, msg_ctx, "ws2vasa_queryCapabilityProfile", ws2cpp_create_adbFault_queryCapProfile, slot);
    std::vector<std::string> profileIds;
    // The result is not checked because this reader returns true on its only path.
    ws2cpp_set_inputParams_queryCapabilityProfile(env, request, profileIds, frame.fault);
    // A request whose cookies cannot be read ends here, before the operation runs and before there
    // are any profiles to release.
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_StorageProfile> profiles;
    if (!vasa_queryCapabilityProfile(frame.cookies, profileIds, profiles, frame.fault)) {
        // This path does not reach reply_profiles, which otherwise does the release, so any
        // profiles that were filled before the failure are released here.
        ws2cpp_free_storageProfileLst(profiles);
        return frame.fail("vasa_queryCapabilityProfile"), nullptr;
    }
    reply_profiles(frame, profiles, "ws2cpp_create_adbQueryCapProfileResponseNode",
                   ws2cpp_create_adbQueryCapProfileResponseNode, ws2cpp_free_storageProfileLst);
    // Reached both after a reply and after a writer failure; in either case the outcome has
    // already been handed to the frame.
    return nullptr;
}

// Answers with a binding object and not an XML body, so the result passes through a list of
// associations and the response constructor. The associations need no explicit release, unlike the
// profiles of the neighbouring handlers.
adb_queryCapabilityProfileForResourceResponse_t *ws2vasa_queryCapabilityProfileForResource(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryCapabilityProfileForResource_t *request,
    axis2_skel_vasaService_queryCapabilityProfileForResource_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryCapabilityProfileForResource_fault> frame(
        env, msg_ctx, "ws2vasa_queryCapabilityProfileForResource", ws2cpp_create_adbFault_queryCapProfileForResource,
        slot);
    std::vector<std::string> resourceIds;
    ws2cpp_set_inputParams_queryCapProfileForResource(env, request, resourceIds, frame.fault);
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_ResourceAssociation> associations;
    if (!vasa_queryCapabilityProfileForResource(frame.cookies, resourceIds, associations, frame.fault))
        return frame.fail("vasa_queryCapabilityProfileForResource"), nullptr;
    // Remains null when the operation finds no associations, because build_list creates no list
    // for an empty input. The release routine passed along with it below accepts that null.
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbResourceAssociationList(env, associations, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbResourceAssociationList"), nullptr;
    return frame.reply_object(adb_queryCapabilityProfileForResourceResponse_create_with_values, list,
                              free_associations);
}

// This reader can fail, so its result is checked, and it runs before the cookies are read: a
// request with an entity type that cannot be converted is refused whatever its cookies hold.
adb_queryDefaultProfileForStorageContainerResponse_t *ws2vasa_queryDefaultProfileForStorageContainer(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryDefaultProfileForStorageContainer_t *request,
    axis2_skel_vasaService_queryDefaultProfileForStorageContainer_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryDefaultProfileForStorageContainer_fault> frame(
        env, msg_ctx, "ws2vasa_queryDefaultProfileForStorageContainer",
        ws2cpp_create_adbFault_queryDefaultProfileForStorageContainer, slot);
    std::string containerId;
    std::vector<Vasa_VVolTypeEnum> entityTypes;
    if (!ws2cpp_set_inputParams_queryDefaultProfileForStorageContainer(env, request, containerId, entityTypes,
                                                                       frame.fault))
        return frame.fail("ws2cpp_set_inputParams_queryDefaultProfileForStorageContainer"), nullptr;
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_DefaultProfile> profiles;
    if (!vasa_queryDefaultProfileForStorageContainer(frame.cookies, containerId, entityTypes, profiles, frame.fault)) {
        // Default profiles hold typed values too, so a failed operation must release whatever it
        // had filled in before the fault is reported.
        ws2cpp_free_defaultProfileLst(profiles);
        return frame.fail("vasa_queryDefaultProfileForStorageContainer"), nullptr;
    }
    // The vector, the writer and the release must all agree on the profile type, as the template
    // deduces one type from the three. Here that type is Vasa_DefaultProfile, so the storage
    // profile versions cannot be mixed in by mistake.
    reply_profiles(frame, profiles, "ws2cpp_create_adbQueryDefProfileForStorageContainerResNode",
                   ws2cpp_create_adbQueryDefProfileForStorageContainerResNode, ws2cpp_free_defaultProfileLst);
    return nullptr;
}

// ---- capability metadata ----

bool ws2cpp_set_inputParams_queryCapMetadata(const axutil_env_t *env, adb_queryCapabilityMetadata_t *request,
                                             std::vector<std::string> &schemaIds, Vasa_VASAFault &) {
    // As with profile ids, an empty list is traced and handed on, and null entries are skipped
    // with their index traced. The index counts the entries of the request, not the ids kept.
    static const ws2vasa_list::TextTraces kTraces = {
        "%s:\n              ADB list of SchemaId is empty", "%s: schemaId list size: %d", "%s: schemaId: %s",
        "%s:\n                  schemaID from ADB at index %d is NULL"};
    schemaIds = ws2vasa_list::request_texts(env, request, adb_queryCapabilityMetadata_sizeof_schemaId,
                                            adb_queryCapabilityMetadata_get_schemaId_at,
                                            "ws2cpp_set_inputParams_queryCapMetadata", kTraces);
    return true;
}

// Lets a caller that holds a reference use the pointer-based free routine, with a trace on either
// side of it.
void ws2cpp_free_propertyMetadata(Vasa_PropertyMetadata &property) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_free_propertyMetadata ENTER ==========");
    free_Vasa_PropertyMetadata(&property);
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_free_propertyMetadata EXIT ==========");
}

void ws2cpp_free_capMetadataPerCategory(Vasa_CapabilityMetadataPerCategory &category) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_free_capMetadataPerCategory ENTER ==========");
    free_Vasa_CapabilityMetadataPerCategory(&category);
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_free_capMetadataPerCategory EXIT ==========");
}

// Releases the contents of the schemas but leaves the elements in the vector, unlike
// ws2cpp_free_defaultProfileLst, which clears it. A second call would hand the same schemas to the
// free routine again, so a path through the metadata handler must call this once.
void ws2cpp_free_capabilitySchemaList(std::vector<Vasa_CapabilitySchema> &schemas) {
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_free_capabilitySchemaList ENTER ==========");
    for (Vasa_CapabilitySchema &schema : schemas) free_Vasa_CapabilitySchema(&schema);
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_free_capabilitySchemaList EXIT ==========");
}

adb_queryCapabilityMetadataResponse_t *ws2vasa_queryCapabilityMetadata(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryCapabilityMetadata_t *request,
    axis2_skel_vasaService_queryCapabilityMetadata_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryCapabilityMetadata_fault> frame(
        env, msg_ctx, "ws2vasa_queryCapabilityMetadata", ws2cpp_create_adbFault_queryCapMetadata, slot);
    std::vector<std::string> schemaIds;
    ws2cpp_set_inputParams_queryCapMetadata(env, request, schemaIds, frame.fault);
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_CapabilitySchema> schemas;
    if (!vasa_queryCapabilityMetadata(frame.cookies, schemaIds, schemas, frame.fault)) {
        ws2cpp_free_capabilitySchemaList(schemas);
        return frame.fail("vasa_queryCapabilityMetadata"), nullptr;
    }
    // The schemas take the place of profiles in reply_profiles, which asks only for a vector with
    // a writer and a release of the same element type.
    reply_profiles(frame, schemas, "ws2cpp_create_adbQueryCapMetadataResponseNode",
                   ws2cpp_create_adbQueryCapMetadataResponseNode, ws2cpp_free_capabilitySchemaList);
    return nullptr;
}

// ---- compliance results and profile updates ----

namespace {

void free_compliance_results(const axutil_env_t *env, axutil_array_list_t *list) {
    ws2vasa_list::free_objects(env, list, adb_ComplianceResult_free);
}

// Takes its arguments in the order reply_object's release routines use here, environment first,
// and tests for null before calling the binding's free routine.
void free_update_task(const axutil_env_t *env, adb_TaskInfo_t *task) {
    if (task) adb_TaskInfo_free(task, env);
}

// The conversion fault of an empty list or a missing value the schema requires.
bool nil_value(const char *function, const char *what, Vasa_VASAFault &vFault) {
    // The text in `what` is joined on directly, so it must bring its own separator. With ",
    // constraint list is empty" the detail reads "Nil value found in non-nillable property,
    // constraint list is empty"; with an empty `what` the fixed part stands alone.
    const std::string detail = std::string("Nil value found in non-nillable property") + what;
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: %s", function, detail.c_str());
    ws2cpp_set_conversion_fault(vFault, detail);
    // Returning false lets a builder refuse a value in a single return statement.
    return false;
}

// The list builder whose element builder `build` (named `element`) adds its own line when it fails.
template <class Item, class Object>
bool element_list(const axutil_env_t *env, const char *function, const char *element, const std::vector<Item> &items,
                  axutil_array_list_t **list, axis2_status_t (*free_object)(Object *, const axutil_env_t *),
                  bool (*build)(const axutil_env_t *, const Item &, Object **, Vasa_VASAFault &),
                  Vasa_VASAFault &vFault) {
    // Freeing the entries built so far is left to build_list; this layer only adds the log line.
    // As the compliance builders nest, a failure deep inside is logged once per level, innermost
    // first, while the fault set at the bottom is passed up as it is.
    return ws2vasa_list::build_list(
        env, function, items, list, free_object,
        [&](const Item &item, Object **object) {
            if (build(env, item, object, vFault)) return true;
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n                  %s failed\n", function, element);
            return false;
        },
        vFault);
}

}  // namespace

// Fills one subject and returns true on its only path. Missing parts become neutral values: a nil
// generation id becomes -1, a missing profile id an empty string, and null object ids are left
// out.
bool ws2cpp_set_vasa_complianceSubject(const axutil_env_t *env, adb_ComplianceSubject_t *adbSubject,
                                       Vasa_ComplianceSubject &subject, Vasa_VASAFault &) {
    const char kReader[] = "ws2cpp_set_vasa_complianceSubject";
    // Nil has to be tested before the value is fetched, so that a missing id becomes -1 and stays
    // distinct from a real 0.
    if (adb_ComplianceSubject_is_generationId_nil(adbSubject, env)) {
        subject.generationId = -1;
        log_debug(LOG_INFO, __FILE__, __LINE__, "%s: generationId is NIL", kReader);
    } else {
        subject.generationId = adb_ComplianceSubject_get_generationId(adbSubject, env);
        // The cast makes the argument match "%lld" whatever integer type the field has.
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: generationId: %lld", kReader,
                  static_cast<long long>(subject.generationId));
    }
    subject.profileId =
        ws2vasa_list::request_text(adb_ComplianceSubject_get_profileId(adbSubject, env), kReader, "profileId from ADB");
    static const ws2vasa_list::TextTraces kTraces = {"%s: objectId list from ADB is empty", nullptr,
                                                     "%s: objectId: %s", "%s: objectId from ADB is NULL"};
    subject.objectId = ws2vasa_list::request_texts(env, adbSubject, adb_ComplianceSubject_sizeof_objectId,
                                                   adb_ComplianceSubject_get_objectId_at, kReader, kTraces);
    return true;
}

// The request must not be null here, as it is passed straight to the size getter;
// ws2cpp_set_inputParams_queryComplianceResult makes sure of that. Subjects are appended in
// request order, and null entries are skipped without failing.
bool ws2cpp_set_vasa_complianceSubjectList(const axutil_env_t *env, adb_queryComplianceResult_t *request,
                                           std::vector<Vasa_ComplianceSubject> &subjects, Vasa_VASAFault &vFault) {
    const char kReader[] = "ws2cpp_set_vasa_complianceSubjectList";
    const int count = adb_queryComplianceResult_sizeof_compliance(request, env);
    if (count <= 0) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n             ComplianceSubject list from ADB is empty",
                  kReader);
        return true;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: ComplianceSubject list size: %d", kReader, count);
    for (int i = 0; i < count; ++i) {
        adb_ComplianceSubject_t *adbSubject = adb_queryComplianceResult_get_compliance_at(request, env, i);
        if (!adbSubject) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n                  ComplianceSubject is NULL", kReader);
            continue;
        }
        // A new subject for each entry keeps the values of the previous one from carrying over.
        Vasa_ComplianceSubject subject;
        ws2cpp_set_vasa_complianceSubject(env, adbSubject, subject, vFault);
        subjects.push_back(subject);
    }
    return true;
}

bool ws2cpp_set_inputParams_queryComplianceResult(const axutil_env_t *env, adb_queryComplianceResult_t *request,
                                                  std::vector<Vasa_ComplianceSubject> &subjects,
                                                  Vasa_VASAFault &vFault) {
    // The null test must come first, because the short circuit then keeps a null request away from
    // the nil test. Either case counts as a query without subjects and succeeds.
    if (!request || adb_queryComplianceResult_is_compliance_nil(request, env)) {
        log_debug(LOG_FINEST, __FILE__, __LINE__,
                  "ws2cpp_set_inputParams_queryComplianceResult:\n              QueryCompliance from ADB is NULL");
        return true;
    }
    return ws2cpp_set_vasa_complianceSubjectList(env, request, subjects, vFault);
}

// An empty id or name space is traced and still written as an empty string, so only a constructor
// that gives no object makes this fail.
bool ws2cpp_create_adbCapabilityId(const axutil_env_t *env, const Vasa_CapabilityId &capabilityId,
                                   adb_CapabilityId_t **object, Vasa_VASAFault &vFault) {
    const char kBuilder[] = "ws2cpp_create_adbCapabilityId";
    if (capabilityId.id.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Got empty string value for non-nillable property, id",
                  kBuilder);
    if (capabilityId.nameSpace.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Got empty string value for non-nillable property, nameSpace",
                  kBuilder);
    *object = adb_CapabilityId_create_with_values(env, capabilityId.id.c_str(), capabilityId.nameSpace.c_str());
    return *object || ws2vasa_list::not_created(kBuilder, "adb_CapabilityId_create_with_values", vFault);
}

bool ws2cpp_create_adbPropertyInstance(const axutil_env_t *env, const Vasa_PropertyInstance &property,
                                       adb_PropertyInstance_t **object, Vasa_VASAFault &vFault) {
    const char kBuilder[] = "ws2cpp_create_adbPropertyInstance";
    // A property without data is refused before its type is looked at, and this fails every
    // builder above it too.
    if (!property.value.data) return nil_value(kBuilder, "", vFault);
    axiom_node_t *value = nullptr;
    // The data pointer is untyped, so the cast is valid only while the type tag tells the truth.
    // Whoever fills a property must keep the tag and the pointed-to object in step.
    if (property.value.type == ANY_TYPE_STRING) {
        if (!ws2cpp_create_adbAxiomNode(env, *static_cast<const std::string *>(property.value.data), &value, vFault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: ws2cpp_create_adbAxiomNode failed\n\n", kBuilder);
            return false;
        }
    } else {
        // Only strings are written; a value of another kind leaves the element without one.
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: value of type %d not written", kBuilder,
                  static_cast<int>(property.value.type));
    }
    *object = adb_PropertyInstance_create_with_values(env, property.id.c_str(), value);
    if (*object) return true;
    // Without a property object the text node still belongs to this function and must be freed
    // here. It is null for a value that was not a string.
    if (value) axiom_node_free_tree(value, env);
    return ws2vasa_list::not_created(kBuilder, "adb_PropertyInstance_create_with_values", vFault);
}

bool ws2cpp_create_adbPropertyInstanceList(const axutil_env_t *env,
                                           const std::vector<Vasa_PropertyInstance> &properties,
                                           axutil_array_list_t **list, Vasa_VASAFault &vFault) {
    return element_list(env, "ws2cpp_create_adbPropertyInstanceList", "ws2cpp_create_adbPropertyInstance",
                        properties, list, adb_PropertyInstance_free, ws2cpp_create_adbPropertyInstance, vFault);
}

bool ws2cpp_create_adbConstraintInstance(const axutil_env_t *env, const Vasa_ConstraintInstance &constraint,
                                         adb_ConstraintInstance_t **object, Vasa_VASAFault &vFault) {
    const char kBuilder[] = "ws2cpp_create_adbConstraintInstance";
    // The empty case must be caught before the list is built, because build_list treats an empty
    // input as success and would leave the constraint with a null property list.
    if (constraint.propertyInstance.empty())
        return nil_value(kBuilder, ", propertyInstance list is empty", vFault);
    axutil_array_list_t *properties = nullptr;
    if (!ws2cpp_create_adbPropertyInstanceList(env, constraint.propertyInstance, &properties, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "%s:\n              ws2cpp_create_adbPropertyInstanceList failed\n\n", kBuilder);
        return false;
    }
    *object = adb_ConstraintInstance_create_with_values(env, properties);
    if (*object) return true;
    // The constructor took nothing over, so the list and its properties are still owned here.
    ws2vasa_list::free_objects(env, properties, adb_PropertyInstance_free);
    return ws2vasa_list::not_created(kBuilder, "adb_ConstraintInstance_create_with_values", vFault);
}

bool ws2cpp_create_adbConstraintInstanceList(const axutil_env_t *env,
                                             const std::vector<Vasa_ConstraintInstance> &constraints,
                                             axutil_array_list_t **list, Vasa_VASAFault &vFault) {
    return element_list(env, "ws2cpp_create_adbConstraintInstanceList", "ws2cpp_create_adbConstraintInstance",
                        constraints, list, adb_ConstraintInstance_free, ws2cpp_create_adbConstraintInstance,
                        vFault);
}

// Builds the constraint list first and the capability id second, then joins them. Until the
// constructor succeeds both parts belong to this function, so a later failure has to free the
// earlier part.
bool ws2cpp_create_adbCapabilityInstance(const axutil_env_t *env, const Vasa_CapabilityInstance &capability,
                                         adb_CapabilityInstance_t **object, Vasa_VASAFault &vFault) {
    const char kBuilder[] = "ws2cpp_create_adbCapabilityInstance";
    // As with the properties of a constraint, at least one entry is required, and build_list would
    // not report an empty input as a failure.
    if (capability.constraint.empty()) return nil_value(kBuilder, ", constraint list is empty", vFault);
    axutil_array_list_t *constraints = nullptr;
    if (!ws2cpp_create_adbConstraintInstanceList(env, capability.constraint, &constraints, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "%s:\n             ws2cpp_create_adbConstraintInstanceList failed\n\n", kBuilder);
        return false;
    }
    adb_CapabilityId_t *id = nullptr;
    // No log line is added here, since the id builder has already logged and filled the fault
    // through not_created.
    if (!ws2cpp_create_adbCapabilityId(env, capability.capabilityId, &id, vFault)) {
        ws2vasa_list::free_objects(env, constraints, adb_ConstraintInstance_free);
        return false;
    }
    *object = adb_CapabilityInstance_create_with_values(env, id, constraints);
    if (*object) return true;
    // The id and the constraints are separate trees, so both need freeing when the capability
    // object that would have held them is not created.
    adb_CapabilityId_free(id, env);
    ws2vasa_list::free_objects(env, constraints, adb_ConstraintInstance_free);
    return ws2vasa_list::not_created(kBuilder, "adb_CapabilityInstance_create_with_values", vFault);
}

// Both values must convert. Since a capability without constraints is refused, a policy whose
// current or expected value has none fails, and with it the whole list of compliance results.
bool ws2cpp_create_adbPolicyStatus(const axutil_env_t *env, const Vasa_PolicyStatus &policy,
                                   adb_PolicyStatus_t **object, Vasa_VASAFault &vFault) {
    const char kBuilder[] = "ws2cpp_create_adbPolicyStatus";
    adb_CapabilityInstance_t *current = nullptr, *expected = nullptr;
    if (!ws2cpp_create_adbCapabilityInstance(env, policy.currentValue, &current, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "%s:\n              ws2cpp_create_adbCapabilityInstance failed for currentValue\n\n", kBuilder);
        return false;
    }
    if (!ws2cpp_create_adbCapabilityInstance(env, policy.expectedValue, &expected, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "%s:\n              ws2cpp_create_adbCapabilityInstance failed for expectedValue\n\n", kBuilder);
        // The current value is complete at this point and has no owner yet, so it would leak
        // without this call.
        adb_CapabilityInstance_free(current, env);
        return false;
    }
    *object = adb_PolicyStatus_create_with_values(env, current, expected);
    if (*object) return true;
    adb_CapabilityInstance_free(current, env);
    adb_CapabilityInstance_free(expected, env);
    return ws2vasa_list::not_created(kBuilder, "adb_PolicyStatus_create_with_values", vFault);
}

// A result without violated policies is normal: the list stays null and the call succeeds.
bool ws2cpp_create_adbPolicyStatusList(const axutil_env_t *env, const std::vector<Vasa_PolicyStatus> &policies,
                                       axutil_array_list_t **list, Vasa_VASAFault &vFault) {
    return element_list(env, "ws2cpp_create_adbPolicyStatusList", "ws2cpp_create_adbPolicyStatus",
                        policies, list, adb_PolicyStatus_free, ws2cpp_create_adbPolicyStatus, vFault);
}

// Two fields have a value that means "not given": an operationETA of 0 and an operationProgress of
// -1. The progress is passed to the constructor as it is and then reset on the finished object, so
// that step can only follow the creation.
bool ws2cpp_create_adbOperationalStatus(const axutil_env_t *env, const Vasa_OperationalStatus &status,
                                        adb_OperationalStatus_t **object, Vasa_VASAFault &vFault) {
    const char kBuilder[] = "ws2cpp_create_adbOperationalStatus";
    axutil_date_time_t *eta = nullptr;
    // An ETA of 0 stops the test at its first half, so no date is built and eta stays null; any
    // other value must convert or the status fails.
    if (status.operationETA != 0 && !ws2cpp_create_adbDateTime(env, status.operationETA, &eta, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n            ws2cpp_create_adbDateTime failed\n\n", kBuilder);
        return false;
    }
    *object = adb_OperationalStatus_create_with_values(env, status.healthy ? AXIS2_TRUE : AXIS2_FALSE, eta,
                                                       status.operationProgress,
                                                       status.transitional ? AXIS2_TRUE : AXIS2_FALSE);
    if (!*object) {
        // eta is null when the status had no ETA, hence the test before freeing.
        if (eta) axutil_date_time_free(eta, env);
        return ws2vasa_list::not_created(kBuilder, "adb_OperationalStatus_create_with_values", vFault);
    }
    // -1 is "no progress"; 0 is written.
    if (status.operationProgress == -1) adb_OperationalStatus_reset_operationProgress(*object, env);
    return true;
}

// Puts one result together from its check time, operational status and violated policies. The
// checks that allocate no binding objects come first, and after them each failure frees exactly
// the parts built before it. On success the parts belong to the new object and the caller owns
// that object.
bool ws2cpp_create_adbComplianceResult(const axutil_env_t *env, const Vasa_ComplianceResult &result,
                                       adb_ComplianceResult_t **object, Vasa_VASAFault &vFault) {
    const char kBuilder[] = "ws2cpp_create_adbComplianceResult";
    // A check time of 0 counts as missing, and the result is refused, not sent without a time.
    if (result.checkTime == 0) return nil_value(kBuilder, "", vFault);
    std::string status;
    // Runs before any binding object is built, so a status without a text form can return without
    // freeing anything.
    if (!ws2cpp_get_complianceStatusEnumStr(result.complianceStatus, status, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n              ws2cpp_get_complianceStatusEnumStr failed\n\n",
                  kBuilder);
        return false;
    }
    if (result.objectId.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Got empty string value for non-nillable property, objectId",
                  kBuilder);
    axutil_date_time_t *checkTime = nullptr;
    if (!ws2cpp_create_adbDateTime(env, result.checkTime, &checkTime, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n              ws2cpp_create_adbDateTime failed\n\n", kBuilder);
        return false;
    }
    adb_OperationalStatus_t *operational = nullptr;
    if (!ws2cpp_create_adbOperationalStatus(env, result.operationalStatus, &operational, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n              ws2cpp_create_adbOperationalStatus failed\n\n",
                  kBuilder);
        // Only the check time exists so far. The next failure below has the operational status to
        // free as well.
        axutil_date_time_free(checkTime, env);
        return false;
    }
    // Null is a valid outcome, for a result that violates no policy; it is passed to the
    // constructor as it is, and free_objects accepts it in the failure branch.
    axutil_array_list_t *violated = nullptr;
    if (!ws2cpp_create_adbPolicyStatusList(env, result.violatedPolicy, &violated, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n              ws2cpp_create_adbPolicyStatusList failed\n\n",
                  kBuilder);
        axutil_date_time_free(checkTime, env);
        adb_OperationalStatus_free(operational, env);
        return false;
    }
    *object = adb_ComplianceResult_create_with_values(env, checkTime, status.c_str(), result.objectId.c_str(),
                                                      operational, result.profileId.c_str(),
                                                      result.profileMismatch ? AXIS2_TRUE : AXIS2_FALSE, violated);
    // The constructor gave no object, so the date, the operational status and the policy list are
    // all still owned here.
    if (!*object) {
        axutil_date_time_free(checkTime, env);
        adb_OperationalStatus_free(operational, env);
        ws2vasa_list::free_objects(env, violated, adb_PolicyStatus_free);
        return ws2vasa_list::not_created(kBuilder, "adb_ComplianceResult_create_with_values", vFault);
    }
    // The constructor was given the empty text, so the element is marked nil afterwards, once
    // there is an object to mark. An empty objectId gets no such mark and goes out as an empty
    // string.
    if (result.profileId.empty()) adb_ComplianceResult_set_profileId_nil(*object, env);
    return true;
}

// One result that cannot be converted fails the list as a whole: if the second of three is
// refused, the first is freed, the third is not tried and *list stays as it was.
bool ws2cpp_create_adbComplianceResList(const axutil_env_t *env, const std::vector<Vasa_ComplianceResult> &results,
                                        axutil_array_list_t **list, Vasa_VASAFault &vFault) {
    return element_list(env, "ws2cpp_create_adbComplianceResList", "ws2cpp_create_adbComplianceResult",
                        results, list, adb_ComplianceResult_free, ws2cpp_create_adbComplianceResult, vFault);
}

adb_queryComplianceResultResponse_t *ws2vasa_queryComplianceResult(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_queryComplianceResult_t *request,
    axis2_skel_vasaService_queryComplianceResult_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryComplianceResult_fault> frame(
        env, msg_ctx, "ws2vasa_queryComplianceResult", ws2cpp_create_adbFault_queryComplianceResult, slot);
    std::vector<Vasa_ComplianceSubject> subjects;
    // The result can be ignored because the readers behind this call return true on each of their
    // paths; a missing element just leaves the subjects empty.
    ws2cpp_set_inputParams_queryComplianceResult(env, request, subjects, frame.fault);
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_ComplianceResult> results;
    if (!vasa_queryComplianceResult(frame.cookies, subjects, results, frame.fault))
        return frame.fail("vasa_queryComplianceResult"), nullptr;
    // Null is kept when the operation returns no results, and free_compliance_results accepts it.
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbComplianceResList(env, results, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbComplianceResList"), nullptr;
    return frame.reply_object(adb_queryComplianceResultResponse_create_with_values, list, free_compliance_results);
}

// Missing texts do not fail the read: the volume id and the container cookie become empty strings
// and go to the operation that way. The one failure is a profile that is present but cannot be
// converted.
bool ws2cpp_set_inputParams_updateStorageProfileForVirtualVolume(const axutil_env_t *env,
                                                                 adb_updateStorageProfileForVirtualVolume_t *request,
                                                                 std::string &vvolId, Vasa_StorageProfile &profile,
                                                                 std::string &containerCookie, Vasa_VASAFault &vFault) {
    const char kReader[] = "ws2cpp_set_inputParams_updateStorageProfileForVirtualVolume";
    vvolId = ws2vasa_list::request_text(request ? adb_updateStorageProfileForVirtualVolume_get_vvolId(request, env)
                                                : nullptr,
                                        kReader, "\n                vvolId from ADB");
    containerCookie = ws2vasa_list::request_text(
        request ? adb_updateStorageProfileForVirtualVolume_get_containerCookie(request, env) : nullptr, kReader,
        "\n                containerCookie from ADB");
    // Only the volume id is echoed; for the container cookie just its absence is traced.
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: vvolId: %s", kReader, log_client_text(vvolId).c_str());
    adb_StorageProfile_t *adbProfile =
        request ? adb_updateStorageProfileForVirtualVolume_get_newStorageProfile(request, env) : nullptr;
    // A missing profile is accepted. Its numbers are set by hand because
    // ws2cpp_set_vasa_storageProfile, which fills a profile from the request, does not run on this
    // path; -1 is also what a nil generation id becomes in a compliance subject.
    if (!adbProfile) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s:\n              newStorageProfile from ADB is NULL", kReader);
        profile.generationId = -1;
        profile.creationTimeSecs = profile.lastUpdatedTimeSecs = 0;
        return true;
    }
    // After a failure the profile may be partly filled, so releasing it is left to the caller.
    if (ws2cpp_set_vasa_storageProfile(env, adbProfile, profile, vFault)) return true;
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n                ws2cpp_set_vasa_storageProfile failed\n\n",
              kReader);
    return false;
}

adb_updateStorageProfileForVirtualVolumeResponse_t *ws2vasa_updateStorageProfileForVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_updateStorageProfileForVirtualVolume_t *request,
    axis2_skel_vasaService_updateStorageProfileForVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_updateStorageProfileForVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_updateStorageProfileForVirtualVolume",
        ws2cpp_create_adbFault_updateStorageProfileForVvol, slot);
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Enter", frame.handler);
    // The cookies come before the request here, so this early return has no converted profile to
    // release.
    if (!frame.read_cookies()) return nullptr;
    std::string vvolId, containerCookie;
    Vasa_StorageProfile profile;
    if (!ws2cpp_set_inputParams_updateStorageProfileForVirtualVolume(env, request, vvolId, profile, containerCookie,
                                                                     frame.fault)) {
        // Releases whatever the reader had put into the profile before it gave up.
        ws2cpp_free_storageProfile(profile);
        return frame.fail("ws2cpp_set_inputParams_updateStorageProfileForVirtualVolume"), nullptr;
    }
    Vasa_TaskInfo task;
    adb_TaskInfo_t *object = nullptr;
    // Becomes true only when the operation and the conversion of its task have both succeeded. If
    // the operation fails, the second condition is not evaluated and this stays false.
    bool built = false;
    // Failures are only logged in this chain and do not return, so that the profile and the task
    // are released in one place below.
    if (!vasa_updateStorageProfileForVirtualVolume(frame.cookies, vvolId, profile, containerCookie, task, frame.fault))
        frame.log_failed("vasa_updateStorageProfileForVirtualVolume");
    else if (!(built = ws2cpp_create_adbTaskInfo(env, task, &object, frame.fault)))
        frame.log_failed("ws2cpp_create_adbTaskInfo");
    // Both releases run whether or not the steps above succeeded. The task is gone before the
    // reply is made, so the binding object must hold copies and no pointers into it.
    ws2cpp_free_storageProfile(profile);
    ws2cpp_free_taskInfo(task);
    // The failing step was already named by log_failed, so the fault is sent without naming it
    // again.
    if (!built) return frame.fail_silently(), nullptr;
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Exit", frame.handler);
    // The task object goes to the frame together with free_update_task, its matching release
    // routine.
    return frame.reply_object(adb_updateStorageProfileForVirtualVolumeResponse_create_with_values, object,
                              free_update_task);
}
