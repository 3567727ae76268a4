#include "ws2vasa_profile_based_mgmt_profile.h"

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "log.h"
#include "vasa_common_objs.h"
#include "vasa_spbm/vasa_query_capability_metadata.h"
#include "vasa_spbm/vasa_query_capability_profile.h"
#include "vasa_spbm/vasa_query_capability_profile_resource.h"
#include "vasa_spbm/vasa_query_default_profile_storage_container.h"
#include "ws2vasa_common.h"
#include "ws2vasa_faults.h"
#include "ws2vasa_list.h"
#include "ws2vasa_profile_xml.h"
#include "ws2vasa_schema_xml.h"
#include "ws2vasa_vvol_frame.h"

// ---- capability profiles, profiles of resources, default profiles ----

namespace {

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
    axiom_node_t *body = nullptr;
    const bool written = write(frame.env, profiles, &body, frame.fault);
    release(profiles);
    if (!written) {
        frame.fail(writerName);
        return;
    }
    frame.reply_body(body);
}

}  // namespace

bool ws2cpp_set_inputParams_queryCapabilityProfile(const axutil_env_t *env, adb_queryCapabilityProfile_t *request,
                                                   std::vector<std::string> &profileIds, Vasa_VASAFault &) {
    static const ws2vasa_list::TextTraces kTraces = {
        "%s:\n              ADB list of profileIds is empty", "%s: profileId list size: %d", "%s: profileId: %s",
        "%s:\n                  profileId from ADB at index %d is NULL"};
    profileIds = ws2vasa_list::request_texts(env, request, adb_queryCapabilityProfile_sizeof_profileId,
                                             adb_queryCapabilityProfile_get_profileId_at,
                                             "ws2cpp_set_inputParams_queryCapabilityProfile", kTraces);
    return true;
}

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

bool ws2cpp_set_vasa_entityType(const axutil_env_t *env, adb_queryDefaultProfileForStorageContainer_t *request,
                                std::vector<Vasa_VVolTypeEnum> &entityTypes, Vasa_VASAFault &vFault) {
    static const ws2vasa_list::TextTraces kTraces = {"%s: ADB list of entityType is empty", nullptr,
                                                     "%s: entityType: %s", "%s: EntityType from ADB is NULL"};
    for (const std::string &text :
         ws2vasa_list::request_texts(env, request, adb_queryDefaultProfileForStorageContainer_sizeof_entityType,
                                     adb_queryDefaultProfileForStorageContainer_get_entityType_at,
                                     "ws2cpp_set_vasa_entityType", kTraces)) {
        Vasa_VVolTypeEnum type = VVOL_UNDEFINED;
        if (!ws2cpp_get_vvolTypeEnum(text, type, vFault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_set_vasa_entityType: ws2cpp_get_vvolTypeEnum failed\n\n");
            return false;
        }
        entityTypes.push_back(type);
    }
    return true;
}

bool ws2cpp_set_inputParams_queryDefaultProfileForStorageContainer(
    const axutil_env_t *env, adb_queryDefaultProfileForStorageContainer_t *request, std::string &containerId,
    std::vector<Vasa_VVolTypeEnum> &entityTypes, Vasa_VASAFault &vFault) {
    const char kReader[] = "ws2cpp_set_inputParams_queryDefaultProfileForStorageContainer";
    // An absent id is no refusal here: the operation reports the container as not found.
    containerId = ws2vasa_list::request_text(
        request ? adb_queryDefaultProfileForStorageContainer_get_containerId(request, env) : nullptr, kReader,
        "ContainerId from ADB");
    if (!containerId.empty() && log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: containerId: %s", kReader, log_client_text(containerId).c_str());
    if (!ws2cpp_set_vasa_entityType(env, request, entityTypes, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n            ws2cpp_set_vasa_entityType failed\n\n", kReader);
        return false;
    }
    return true;
}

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
    return *object || ws2vasa_list::not_created(kBuilder, "adb_ResourceAssociation_create_with_values", vFault);
}

bool ws2cpp_create_adbResourceAssociationList(const axutil_env_t *env,
                                              const std::vector<Vasa_ResourceAssociation> &associations,
                                              axutil_array_list_t **list, Vasa_VASAFault &vFault) {
    return ws2vasa_list::build_list(
        env, "ws2cpp_create_adbResourceAssociationList", associations, list, adb_ResourceAssociation_free,
        [&](const Vasa_ResourceAssociation &a, adb_ResourceAssociation_t **object) {
            return ws2cpp_create_adbResourceAssociation(env, a, object, vFault);
        },
        vFault);
}

void ws2cpp_free_defaultProfile(Vasa_DefaultProfile &profile) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_free_defaultProfile ENTER ========");
    free_Vasa_StorageProfile(&profile);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_free_defaultProfile EXIT ========");
}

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
    ws2cpp_set_inputParams_queryCapabilityProfile(env, request, profileIds, frame.fault);
    if (!frame.read_cookies()) return nullptr;
    std::vector<Vasa_StorageProfile> profiles;
    if (!vasa_queryCapabilityProfile(frame.cookies, profileIds, profiles, frame.fault)) {
        ws2cpp_free_storageProfileLst(profiles);
        return frame.fail("vasa_queryCapabilityProfile"), nullptr;
    }
    reply_profiles(frame, profiles, "ws2cpp_create_adbQueryCapProfileResponseNode",
                   ws2cpp_create_adbQueryCapProfileResponseNode, ws2cpp_free_storageProfileLst);
    return nullptr;
}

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
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbResourceAssociationList(env, associations, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbResourceAssociationList"), nullptr;
    return frame.reply_object(adb_queryCapabilityProfileForResourceResponse_create_with_values, list,
                              free_associations);
}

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
        ws2cpp_free_defaultProfileLst(profiles);
        return frame.fail("vasa_queryDefaultProfileForStorageContainer"), nullptr;
    }
    reply_profiles(frame, profiles, "ws2cpp_create_adbQueryDefProfileForStorageContainerResNode",
                   ws2cpp_create_adbQueryDefProfileForStorageContainerResNode, ws2cpp_free_defaultProfileLst);
    return nullptr;
}

// ---- capability metadata ----

bool ws2cpp_set_inputParams_queryCapMetadata(const axutil_env_t *env, adb_queryCapabilityMetadata_t *request,
                                             std::vector<std::string> &schemaIds, Vasa_VASAFault &) {
    static const ws2vasa_list::TextTraces kTraces = {
        "%s:\n              ADB list of SchemaId is empty", "%s: schemaId list size: %d", "%s: schemaId: %s",
        "%s:\n                  schemaID from ADB at index %d is NULL"};
    schemaIds = ws2vasa_list::request_texts(env, request, adb_queryCapabilityMetadata_sizeof_schemaId,
                                            adb_queryCapabilityMetadata_get_schemaId_at,
                                            "ws2cpp_set_inputParams_queryCapMetadata", kTraces);
    return true;
}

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
    reply_profiles(frame, schemas, "ws2cpp_create_adbQueryCapMetadataResponseNode",
                   ws2cpp_create_adbQueryCapMetadataResponseNode, ws2cpp_free_capabilitySchemaList);
    return nullptr;
}
