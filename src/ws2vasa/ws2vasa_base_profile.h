// Conversion of the base profile's operations.
#ifndef WS2VASA_BASE_PROFILE_H
#define WS2VASA_BASE_PROFILE_H

#include <string>
#include <vector>

#include "adb_types.h"
#include "vasa2.h"
#include "ws2vasa_faults.h"

// ---- setContext ---------------------------------------------------------------------------------

// Reads a request's usage context as it came (judging it is the operation's work): host
// initiators with no port WWN, node WWN or iSCSI name and mount points with neither server nor
// path are dropped, absent entries skipped, an absent timeout is 0. The one refusal: a subscribed
// event text that names no event type (INVALID_ARGUMENT, "E0003"). No object: an empty context.
bool ws2cpp_set_usageContext(const axutil_env_t *env, adb_UsageContext_t *adbUsageContext,
                             Vasa_UsageContext &usageContext, Vasa_VASAFault &fault);
// The steps of the above, in its order; each adds to `usageContext`.
bool ws2cpp_set_usgCtx_hostInitiatorInfo(const axutil_env_t *env, adb_UsageContext_t *adbUsageContext,
                                         Vasa_UsageContext &usageContext, Vasa_VASAFault &fault);
bool ws2cpp_set_usgCtx_mountInfo(const axutil_env_t *env, adb_UsageContext_t *adbUsageContext,
                                 Vasa_UsageContext &usageContext, Vasa_VASAFault &fault);
bool ws2cpp_set_usgCtx_chapUsername(const axutil_env_t *env, adb_UsageContext_t *adbUsageContext,
                                    Vasa_UsageContext &usageContext, Vasa_VASAFault &fault);
bool ws2cpp_set_usgCtx_iscsiInitiatorIpAddress(const axutil_env_t *env, adb_UsageContext_t *adbUsageContext,
                                               Vasa_UsageContext &usageContext, Vasa_VASAFault &fault);
bool ws2cpp_set_usgCtx_subscribeEvent(const axutil_env_t *env, adb_UsageContext_t *adbUsageContext,
                                      Vasa_UsageContext &usageContext, Vasa_VASAFault &fault);
bool ws2cpp_set_usgCtx_hostIoIpAddressLst(const axutil_env_t *env, adb_UsageContext_t *adbUsageContext,
                                          Vasa_UsageContext &usageContext, Vasa_VASAFault &fault);

// The provider information of setContext and the two registrations. The schema requires a uid
// and at least one profile: without either the conversion fault "Nil value found in non-nillable
// property". Empty texts go out nil, a timeout or batch size of 0 and an empty vendor-model list
// are left out; both flags are always written.
bool ws2cpp_create_adbVasaProvider_info(const axutil_env_t *env, const Vasa_VASAProviderInfo &providerInfo,
                                        adb_VasaProviderInfo_t **object, Vasa_VASAFault &fault);
// Vendor models (either id nil when empty); an empty input builds no list.
bool ws2cpp_create_adbSupportedVndrMdlLst(const axutil_env_t *env, const std::vector<Vasa_VendorModel> &models,
                                          axutil_array_list_t **list, Vasa_VASAFault &fault);
bool ws2cpp_create_adbVendorModel(const axutil_env_t *env, const Vasa_VendorModel &model,
                                  adb_VendorModel_t **object, Vasa_VASAFault &fault);
// Profile texts ("BlockDeviceProfile" ...) in order; a value outside 2..9 fails the whole list
// ("Invalid ProfileEnum value"); an empty input builds no list.
bool ws2cpp_create_adbSupportedProfileLst(const axutil_env_t *env, const std::vector<Vasa_ProfileEnum> &profiles,
                                          axutil_array_list_t **list, Vasa_VASAFault &fault);

// ---- certificate and activation requests -------------------------------------------------------
// Absent texts are passed on empty, absent list entries skipped; none of them fails.

void ws2cpp_set_inputParams_registerCACertsAndCRLs(const axutil_env_t *env,
                                                   adb_registerCACertificatesAndCRLs_t *request,
                                                   std::string &userName, std::string &password,
                                                   std::vector<std::string> &caRootCerts,
                                                   std::vector<std::string> &caCRLs);
void ws2cpp_set_inputParams_refreshCACertsAndCRLs(const axutil_env_t *env, adb_refreshCACertificatesAndCRLs_t *request,
                                                  std::vector<std::string> &caRootCerts,
                                                  std::vector<std::string> &caCRLs);
void ws2cpp_set_inputParams_registerCASignedProviderCert(const axutil_env_t *env,
                                                         adb_registerCASignedProviderCertificate_t *request,
                                                         std::string &providerCert, bool &forceApply);
void ws2cpp_set_inputParams_activateProviderEx(const axutil_env_t *env, adb_activateProviderEx_t *request,
                                               Vasa_ActivationSpec &activationSpec);

// ---- array, catalog and entity queries ---------------------------------------------------------

// The arrays, records in order, the first failure ending the list; an empty input builds no list.
bool ws2cpp_create_adbStorageArrLst(const axutil_env_t *env, const std::vector<Vasa_StorageArray> &arrays,
                                    axutil_array_list_t **list, Vasa_VASAFault &fault);
// The schema requires the priority: -1 is the conversion fault "Nil value found in non-nillable
// property priority". Empty texts go out nil, empty lists are left out.
bool ws2cpp_create_adbStorageArray(const axutil_env_t *env, const Vasa_StorageArray &array,
                                   adb_StorageArray_t **object, Vasa_VASAFault &fault);
// Transport texts ("FC", "FCoE", "ISCSI", "Other"); any other value "Invalid BlockEnum value".
bool ws2cpp_create_adbSupportedBlockLst(const axutil_env_t *env, const std::vector<Vasa_BlockEnum> &blocks,
                                        axutil_array_list_t **list, Vasa_VASAFault &fault);
bool ws2cpp_create_adbSupportedFileSysLst(const axutil_env_t *env, const std::vector<std::string> &fileSystems,
                                          axutil_array_list_t **list, Vasa_VASAFault &fault);
// Catalogs: a kind outside Alarm..Policy and empty texts go out nil, a time of 0 leaves the date out.
bool ws2cpp_create_adbMessageCatalogLst(const axutil_env_t *env, const std::vector<Vasa_MessageCatalog> &catalogs,
                                        axutil_array_list_t **list, Vasa_VASAFault &fault);
bool ws2cpp_create_adbMessageCatalog(const axutil_env_t *env, const Vasa_MessageCatalog &catalog,
                                     adb_MessageCatalog_t **object, Vasa_VASAFault &fault);

// ---- storage DRS -------------------------------------------------------------------------------

// srcUniqueId and dstUniqueId (an absent one empty, not refused here) and entityType, which the
// request must carry as an entity type text (INVALID_ARGUMENT, "E0003", "Invalid argument").
bool ws2cpp_set_inputParams_drs(const axutil_env_t *env, adb_queryDRSMigrationCapabilityForPerformance_t *request,
                                std::string &srcUniqueId, std::string &dstUniqueId, Vasa_EntityTypeEnum &entityType,
                                Vasa_VASAFault &fault);
// One result holding an EntitySet per set, in order; no set builds no object. The schema requires
// an id in every set: a set without one is the conversion fault "Nil value found in non-nillable
// property entityId".
bool ws2cpp_create_adbStorageDrsMigCapResult(const axutil_env_t *env, const std::vector<Vasa_EntitySet> &sets,
                                             adb_StorageDrsMigrationCapabilityResult_t **object,
                                             Vasa_VASAFault &fault);

// ---- getEvents ----------------------------------------------------------------------------------

// An event's kinds as texts (an event type, configuration type or entity type without one fails
// the conversion); empty texts go out nil, an id of -1 and a time of 0 are left out, and the
// parameters go in name order. An empty input builds no list.
bool ws2cpp_create_adbStorageEventList(const axutil_env_t *env, const std::vector<Vasa_StorageEvent> &events,
                                       axutil_array_list_t **list, Vasa_VASAFault &fault);
bool ws2cpp_create_adbStorageEvent(const axutil_env_t *env, const Vasa_StorageEvent &event,
                                   adb_StorageEvent_t **object, Vasa_VASAFault &fault);

// ---- getAlarms ----------------------------------------------------------------------------------

// An alarm's category, colour and entity type as texts (one without a text fails the conversion);
// empty container, message and object ids go out nil, an id of -1 and a time of 0 are left out,
// the parameters go in name order, and the array id is not sent. An empty input builds no list.
bool ws2cpp_create_adbStorageAlarmList(const axutil_env_t *env, const std::vector<Vasa_StorageAlarm> &alarms,
                                       axutil_array_list_t **list, Vasa_VASAFault &fault);
bool ws2cpp_create_adbStorageAlarm(const axutil_env_t *env, const Vasa_StorageAlarm &alarm,
                                   adb_StorageAlarm_t **object, Vasa_VASAFault &fault);

#endif
