// Conversion of the profile-based-management operations: their request readers, the resource
// associations of the generated binding and the release of default profiles and capability schemas. The handlers read
// the request before the cookies, so that a request the reader refuses fails with the reader's
// fault even without cookies.
#ifndef WS2VASA_PROFILE_BASED_MGMT_PROFILE_H
#define WS2VASA_PROFILE_BASED_MGMT_PROFILE_H

#include <string>
#include <vector>

#include "adb_types.h"
#include "vasa2.h"
#include "vasa_vasafault.h"

// ---- capability profiles, profiles of resources, default profiles ----

// The present ids of the request in order, duplicates kept; they never fail.
bool ws2cpp_set_inputParams_queryCapabilityProfile(const axutil_env_t *env, adb_queryCapabilityProfile_t *request,
                                                   std::vector<std::string> &profileIds, Vasa_VASAFault &vFault);
bool ws2cpp_set_inputParams_queryCapProfileForResource(const axutil_env_t *env,
                                                       adb_queryCapabilityProfileForResource_t *request,
                                                       std::vector<std::string> &resourceIds, Vasa_VASAFault &vFault);
// The container id (empty when absent) and the entity types; an entity type other than "Config",
// "Data", "Swap", "Memory" and "Other" is INVALID_ARGUMENT "Details: Invalid VVolType".
bool ws2cpp_set_inputParams_queryDefaultProfileForStorageContainer(
    const axutil_env_t *env, adb_queryDefaultProfileForStorageContainer_t *request, std::string &containerId,
    std::vector<Vasa_VVolTypeEnum> &entityTypes, Vasa_VASAFault &vFault);
bool ws2cpp_set_vasa_entityType(const axutil_env_t *env, adb_queryDefaultProfileForStorageContainer_t *request,
                                std::vector<Vasa_VVolTypeEnum> &entityTypes, Vasa_VASAFault &vFault);

// One binding object per association, empty profile ids included; no list for no association.
bool ws2cpp_create_adbResourceAssociationList(const axutil_env_t *env,
                                              const std::vector<Vasa_ResourceAssociation> &associations,
                                              axutil_array_list_t **list, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbResourceAssociation(const axutil_env_t *env, const Vasa_ResourceAssociation &association,
                                          adb_ResourceAssociation_t **object, Vasa_VASAFault &vFault);

// Release the typed values of default profiles (the records stay with their owner).
void ws2cpp_free_defaultProfile(Vasa_DefaultProfile &profile);
void ws2cpp_free_defaultProfileLst(std::vector<Vasa_DefaultProfile> &profiles);

// ---- capability metadata ----

// The present schema ids of the request in order, duplicates kept; never fails.
bool ws2cpp_set_inputParams_queryCapMetadata(const axutil_env_t *env, adb_queryCapabilityMetadata_t *request,
                                             std::vector<std::string> &schemaIds, Vasa_VASAFault &vFault);

// Release the typed values of capability schemas (the records and lists stay with their owner).
void ws2cpp_free_capabilitySchemaList(std::vector<Vasa_CapabilitySchema> &schemas);
void ws2cpp_free_capMetadataPerCategory(Vasa_CapabilityMetadataPerCategory &category);
void ws2cpp_free_propertyMetadata(Vasa_PropertyMetadata &property);

#endif
