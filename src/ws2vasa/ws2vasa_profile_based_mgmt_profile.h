// Conversion of the profile-based-management operations: their request readers, the resource
// associations of the generated binding, the release of default profiles and capability schemas, and
// the compliance results with their capability instances. The handlers read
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

// ---- compliance results and profile updates ----

// The subjects of the request in order, nil entries skipped; a nil generationId reads -1, an
// absent profileId empty. They never fail: the operation judges empty lists.
bool ws2cpp_set_inputParams_queryComplianceResult(const axutil_env_t *env, adb_queryComplianceResult_t *request,
                                                  std::vector<Vasa_ComplianceSubject> &subjects,
                                                  Vasa_VASAFault &vFault);
bool ws2cpp_set_vasa_complianceSubjectList(const axutil_env_t *env, adb_queryComplianceResult_t *request,
                                           std::vector<Vasa_ComplianceSubject> &subjects, Vasa_VASAFault &vFault);
bool ws2cpp_set_vasa_complianceSubject(const axutil_env_t *env, adb_ComplianceSubject_t *adbSubject,
                                       Vasa_ComplianceSubject &subject, Vasa_VASAFault &vFault);

// A result needs a checkTime (0: the conversion fault "Nil value found in non-nillable property")
// and a status that goes out ("compliant", "nonCompliant", "unknown"); an empty profileId is
// written nil, an operationETA of 0 and an operationProgress of -1 are left out. No list for no
// result.
bool ws2cpp_create_adbComplianceResList(const axutil_env_t *env, const std::vector<Vasa_ComplianceResult> &results,
                                        axutil_array_list_t **list, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbComplianceResult(const axutil_env_t *env, const Vasa_ComplianceResult &result,
                                       adb_ComplianceResult_t **object, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbOperationalStatus(const axutil_env_t *env, const Vasa_OperationalStatus &status,
                                        adb_OperationalStatus_t **object, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbPolicyStatusList(const axutil_env_t *env, const std::vector<Vasa_PolicyStatus> &policies,
                                       axutil_array_list_t **list, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbPolicyStatus(const axutil_env_t *env, const Vasa_PolicyStatus &policy,
                                   adb_PolicyStatus_t **object, Vasa_VASAFault &vFault);

// Capability instances of violated policies: a capability needs constraints, a constraint
// properties and a property a value (each a "CE0009" conversion fault otherwise); a string value
// is the property's text node (none for an empty text), a value of another kind is left out.
bool ws2cpp_create_adbCapabilityInstance(const axutil_env_t *env, const Vasa_CapabilityInstance &capability,
                                         adb_CapabilityInstance_t **object, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbCapabilityId(const axutil_env_t *env, const Vasa_CapabilityId &capabilityId,
                                   adb_CapabilityId_t **object, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbConstraintInstanceList(const axutil_env_t *env,
                                             const std::vector<Vasa_ConstraintInstance> &constraints,
                                             axutil_array_list_t **list, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbConstraintInstance(const axutil_env_t *env, const Vasa_ConstraintInstance &constraint,
                                         adb_ConstraintInstance_t **object, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbPropertyInstanceList(const axutil_env_t *env,
                                           const std::vector<Vasa_PropertyInstance> &properties,
                                           axutil_array_list_t **list, Vasa_VASAFault &vFault);
bool ws2cpp_create_adbPropertyInstance(const axutil_env_t *env, const Vasa_PropertyInstance &property,
                                       adb_PropertyInstance_t **object, Vasa_VASAFault &vFault);

// The VVol id and container cookie (empty when absent) and the new profile (without one in the
// request: generation -1, no times, which the operation refuses); only a typed value that cannot
// be read fails, with that reader's fault. The handler reads the cookies first.
bool ws2cpp_set_inputParams_updateStorageProfileForVirtualVolume(const axutil_env_t *env,
                                                                 adb_updateStorageProfileForVirtualVolume_t *request,
                                                                 std::string &vvolId, Vasa_StorageProfile &profile,
                                                                 std::string &containerCookie, Vasa_VASAFault &vFault);

#endif
