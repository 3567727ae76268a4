// What every conversion file shares: the frame of a handler (the request's cookies, the session
// cookie of the reply, the reply envelope, text nodes), the conversion fault, the wire texts of the
// enumerations both ways, the builders of the small response types many operations return, and
// the release of what the data model does not release by itself.
//
// Every function that can fail returns true, or false with the caller's fault set: a conversion
// fault (STORAGE_FAULT, "CE0009", "ADB conversion error. Details: " + detail) for what cannot be
// written, an input fault (INVALID_ARGUMENT, "E0003") for a text a request may not carry. Builders
// hand new binding objects out through their out pointer, which then belongs to the caller
// (normally the response object); one that fails hands out nothing and leaves nothing behind.
#ifndef WS2VASA_COMMON_H
#define WS2VASA_COMMON_H

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "adb_types.h"
#include "axiom.h"
#include "axis2_msg_ctx.h"
#include "axutil_date_time.h"
#include "axutil_env.h"
#include "vasa2.h"
#include "vasa_common_objs.h"
#include "vasa_vasafault.h"

// The conversion fault: STORAGE_FAULT, "CE0009", "ADB conversion error. Details: " + detail.
void ws2cpp_set_conversion_fault(Vasa_VASAFault &fault, const std::string &detail);

// ---- the request's cookies --------------------------------------------------------------------
//
// The "Cookie" header is split at ";" into cookies "name=value"; name and value are trimmed of
// blanks and names compare whole and with case, so "myVASASESSIONID" is not "VASASESSIONID".
// sessionId, caHash and clientHash are the values of "VASASESSIONID", "vpClientCAHash" and
// "vpClientClientHash" (empty when absent); authenticated is whether "vpClientAuthenticated" is
// "true" in any letter case. The gateway sets the three trust cookies once per request, so a
// request carrying one of them twice (in one header, or in two "Cookie" headers, which arrive
// joined) did not come from it as it was: it is refused as INVALID_SESSION whatever the values.
// The trust cookies count only beside the gateway's key (the header "Vp-Gateway-Key", checked
// against the key file, vasa_gateway_key.h); without it they are dropped (authenticated false,
// both thumbprints empty), with a "Security Breach" line when they would have granted anything.
// Without a "Cookie" header the request is refused with a conversion fault ("Http cookie header
// is NULL"); a missing cookie is no failure here, the operation's session check decides.

bool ws2cpp_get_vasa_http_cookies(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, Vasa_HttpCookies &cookies,
                                  Vasa_VASAFault &fault);
// The "Cookie" header's text.
bool ws2cpp_get_httpCookieHeaderValue(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, std::string &header,
                                      Vasa_VASAFault &fault);
// How often the cookie `name` (without "=") occurs in the header; `value` gets the first one's
// value and stays as it was when there is none.
int ws2cpp_get_cookieVal(const std::string &header, const std::string &name, std::string &value);

// ---- the reply ----------------------------------------------------------------------------------

// Adds the reply header "Set-Cookie: VASASESSIONID=<sessionId>" (the bare "VASASESSIONID=" for an
// empty id).
bool ws2cpp_set_httpCookieHeader(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, const std::string &sessionId,
                                 Vasa_VASAFault &fault);
// Puts a SOAP 1.2 envelope (prefix "soapenv", a header, a body holding `body` or nothing) on the
// message context as the reply. The body node passes to the function in every case: into the
// envelope, or freed with what was built when a step fails.
bool ws2cpp_create_soap_envelope(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, axiom_node_t *body,
                                 Vasa_VASAFault &fault);
// A text node without parent holding `text` into *node (the caller's); an empty text makes none
// and leaves *node alone.
bool ws2cpp_create_adbAxiomNode(const axutil_env_t *env, const std::string &text, axiom_node_t **node,
                                Vasa_VASAFault &fault);

// ---- enumerations as wire texts ------------------------------------------------------------------
//
// Texts compare and are written exactly, with case ("nonCompliant", "FCoE", "ISCSI", "NFS4x").
// Writers send only the values the schema has a text for ("Undefined" and "Unknown" never go out)
// and refuse any other as a conversion fault "Invalid <enumeration> enum"; the text is then left
// as it was.

constexpr int PE_TYPE_ENUM_COUNT = 5;
constexpr int ALARM_STATUS_ENUM_COUNT = 5;
constexpr int STORAGE_CATALOG_ENUM_COUNT = 6;
// Indexed by the enumeration value; entries 0 and 1 (and ALARM_STATUS_UNKNOWN) never go out.
extern const char *const PE_TYPE_ENUM_STRING[PE_TYPE_ENUM_COUNT];
extern const char *const ALARM_STATUS_ENUM_STRING[ALARM_STATUS_ENUM_COUNT];
extern const char *const STORAGE_CATALOG_ENUM_STRING[STORAGE_CATALOG_ENUM_COUNT];

// 2..4 give "NFS", "SCSI", "NFS4x"; any other value leaves the text alone and is no failure.
bool ws2cpp_get_peTypeEnumStr(Vasa_ProtocolEndpointTypeEnum peType, std::string &text, Vasa_VASAFault &fault);
// "Config", "Data", "Swap", "Memory", "Other".
bool ws2cpp_get_vvolTypeEnumStr(Vasa_VVolTypeEnum vvolType, std::string &text, Vasa_VASAFault &fault);
// "Error", "Queued", "Running", "Success".
bool ws2cpp_get_taskStateEnumStr(Vasa_TaskStateEnum state, std::string &text, Vasa_VASAFault &fault);
// "New", "Update", "Delete".
bool ws2cpp_get_eventConfigTypeEnumStr(Vasa_EventConfigTypeEnum configType, std::string &text, Vasa_VASAFault &fault);
// "System", "Config", "Policy", "ConfigProtocolEndpoint", "Rebind": one bit, never two.
bool ws2cpp_get_eventTypeEnumStr(Vasa_EventTypeEnum eventType, std::string &text, Vasa_VASAFault &fault);
// "Red", "Green", "Yellow".
bool ws2cpp_get_alarmStatusEnumStr(Vasa_AlarmStatusEnum status, std::string &text, Vasa_VASAFault &fault);
// "SpaceCapacity", "Capability", "Object", "Compliance", "Manageability".
bool ws2cpp_get_alarmTypeEnumStr(Vasa_AlarmTypeEnum alarmType, std::string &text, Vasa_VASAFault &fault);
// "FC", "FCoE", "ISCSI", "Other".
bool ws2cpp_get_blockEnumStr(Vasa_BlockEnum block, std::string &text, Vasa_VASAFault &fault);
// "BlockDeviceProfile" .. "StatisticsProfile".
bool ws2cpp_get_profileEnumStr(Vasa_ProfileEnum profile, std::string &text, Vasa_VASAFault &fault);
// "compliant", "nonCompliant", "unknown".
bool ws2cpp_get_complianceStatusEnumStr(Vasa_ComplianceStatusEnum status, std::string &text, Vasa_VASAFault &fault);
// "StorageArray" .. "VirtualVolumeInfo" (get_entityTypeEnumStr).
bool ws2cpp_get_entityTypeEnumStr(Vasa_EntityTypeEnum entityType, std::string &text, Vasa_VASAFault &fault);

// Readers refuse a text that names no value the request may carry with INVALID_ARGUMENT, "E0003".
// "Config" .. "Other"; on a refusal the value becomes VVOL_UNDEFINED and the message is
// "Details: Invalid VVolType".
bool ws2cpp_get_vvolTypeEnum(const std::string &text, Vasa_VVolTypeEnum &vvolType, Vasa_VASAFault &fault);
// "System" .. "Rebind"; on a refusal the value is untouched and the message "Invalid argument".
bool ws2cpp_get_eventTypeEnum(const std::string &text, Vasa_EventTypeEnum &eventType, Vasa_VASAFault &fault);
// "StorageArray" .. "VirtualVolumeInfo"; on a refusal as the event type.
bool ws2cpp_get_entityTypeEnum(const std::string &text, Vasa_EntityTypeEnum &entityType, Vasa_VASAFault &fault);

// ---- builders ------------------------------------------------------------------------------------

// A list of copies of the texts; an empty input builds no list (the element is left out).
bool ws2cpp_create_adbListOfStrings(const axutil_env_t *env, const std::vector<std::string> &strings,
                                    axutil_array_list_t **list, Vasa_VASAFault &fault);
// A new date-time (the caller's; axutil_date_time_free) holding `seconds` in UTC, which is what
// its text ("...Z") says, whatever the process's time zone. A time with no calendar form is a
// conversion fault.
bool ws2cpp_create_adbDateTime(const axutil_env_t *env, time_t seconds, axutil_date_time_t **date_time,
                               Vasa_VASAFault &fault);
// The seconds since the epoch of a date-time read from a request: the engine has already brought a
// text with any zone offset to UTC. No value: 0.
time_t ws2cpp_get_vasa_time(const axutil_env_t *env, axutil_date_time_t *date_time);
// Reads one request pair into `pairs` (an absent name or value is the empty text); a later pair
// of the same name replaces an earlier one. Never fails.
bool ws2cpp_set_vasa_nameValuePair(const axutil_env_t *env, adb_NameValuePair_t *pair,
                                   std::map<std::string, std::string> &pairs, Vasa_VASAFault &fault);
// One NameValuePair per entry in name order, empty texts sent as empty elements; an empty map
// builds no list.
bool ws2cpp_create_adbNameValuePairList(const axutil_env_t *env, const std::map<std::string, std::string> &pairs,
                                        axutil_array_list_t **list, Vasa_VASAFault &fault);
// Entities with uniqueIdentifier (nil when empty); an empty input builds no list.
bool ws2cpp_create_adbBaseStorageEntityList(const axutil_env_t *env,
                                            const std::vector<Vasa_BaseStorageEntity> &entities,
                                            axutil_array_list_t **list, Vasa_VASAFault &fault);
bool ws2cpp_create_adbBaseStorageEntity(const axutil_env_t *env, const Vasa_BaseStorageEntity &entity,
                                        adb_BaseStorageEntity_t **object, Vasa_VASAFault &fault);
// Association objects; a side with no entities is left out, an empty input builds no list.
bool ws2cpp_create_adbVasaAssociationObjList(const axutil_env_t *env,
                                             const std::vector<Vasa_VasaAssociationObject> &associations,
                                             axutil_array_list_t **list, Vasa_VASAFault &fault);
bool ws2cpp_create_adbVasaAssociationObject(const axutil_env_t *env, const Vasa_VasaAssociationObject &association,
                                            adb_VasaAssociationObject_t **object, Vasa_VASAFault &fault);
// The schema requires progress and both times: a record with progress -1 or a time 0 (the data
// model's "unset") is the conversion fault "Nil value found in non-nillable property", and a state
// other than Error, Queued, Running or Success "Invalid TaskState enum". arrayId is nil when
// empty; name and taskId go out even when empty; error and result are left out.
bool ws2cpp_create_adbTaskInfo(const axutil_env_t *env, const Vasa_TaskInfo &taskInfo, adb_TaskInfo_t **object,
                               Vasa_VASAFault &fault);

// ---- the storage profile of a request ------------------------------------------------------------
//
// Reads a StorageProfile element into `profile` (expected empty), down to the typed property
// values, which arrive as their xsi:type says (ws2cpp_set_vasa_anyType). Absent texts leave their
// member alone, an absent generationId reads 0, absent times leave their member alone, absent or
// nil entries of any list are skipped, an absent or empty value is ANY_TYPE_NONE. Only a typed
// value that cannot be read fails, with that reader's fault; the reading then holds no typed value
// of its own (constraints stay as they were; scalar members read before stay). After success the
// caller releases the values with ws2cpp_free_storageProfile.
bool ws2cpp_set_vasa_storageProfile(const axutil_env_t *env, adb_StorageProfile_t *adbProfile,
                                    Vasa_StorageProfile &profile, Vasa_VASAFault &fault);
// The inner readers; each appends what it read (a failing one appends nothing and keeps nothing).
bool ws2cpp_set_vasa_capabilityConstraints(const axutil_env_t *env, adb_CapabilityConstraints_t *adbConstraints,
                                           Vasa_CapabilityConstraints &constraints, Vasa_VASAFault &fault);
bool ws2cpp_set_vasa_subProfile(const axutil_env_t *env, adb_SubProfile_t *adbSubProfile, Vasa_SubProfile &subProfile,
                                Vasa_VASAFault &fault);
bool ws2cpp_set_vasa_capabilities(const axutil_env_t *env, adb_SubProfile_t *adbSubProfile,
                                  std::vector<Vasa_CapabilityInstance> &capabilities, Vasa_VASAFault &fault);
bool ws2cpp_set_vasa_capablilityInstance(const axutil_env_t *env, adb_CapabilityInstance_t *adbCapability,
                                         Vasa_CapabilityInstance &capability, Vasa_VASAFault &fault);
bool ws2cpp_set_vasa_constraint(const axutil_env_t *env, adb_CapabilityInstance_t *adbCapability,
                                std::vector<Vasa_ConstraintInstance> &constraints, Vasa_VASAFault &fault);
// No capability id: both texts stay empty.
bool ws2cpp_set_vasa_capabilityId(const axutil_env_t *env, adb_CapabilityId_t *adbId, Vasa_CapabilityId &id,
                                  Vasa_VASAFault &fault);
// The property list is replaced only when every property was read.
bool ws2cpp_set_vasa_constraintInstance(const axutil_env_t *env, adb_ConstraintInstance_t *adbConstraint,
                                        Vasa_ConstraintInstance &constraint, Vasa_VASAFault &fault);
bool ws2cpp_set_vasa_propertyInstance(const axutil_env_t *env, adb_PropertyInstance_t *adbProperty,
                                      Vasa_PropertyInstance &property, Vasa_VASAFault &fault);

// ---- release ---------------------------------------------------------------------------------------
// Heap parts of internal records, once the reply is written or the failure reported.

void ws2cpp_free_anyType(Vasa_AnyType &anyType);
// ws2cpp_free_storageProfile and ws2cpp_free_storageProfileLst: vasa_common_objs.h.
void ws2cpp_free_batchReturnStatus(Vasa_BatchReturnStatus &status);
// The above for each status, then the list is emptied.
void ws2cpp_free_batchReturnStatusList(std::vector<Vasa_BatchReturnStatus> &statuses);
// error and result.
void ws2cpp_free_taskInfo(Vasa_TaskInfo &taskInfo);

#endif
