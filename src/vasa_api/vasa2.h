// The provider's internal VASA data model: the records and enumerations that carry every request
// and result between the SOAP conversion layer and the operations.
//
// Records are plain values. Every member starts at its absent value (empty text or list, -1 for a
// count, size, id or progress, 0 for a time, the UNDEFINED enumerator, null for a pointer), so a
// record that a producer fills only in part never carries an indeterminate value.
//
// Pointer members (typed-value payloads, task errors and results, handle and range parts) are owned
// by whoever holds the record: destructors and copies leave them alone (a copy shares the pointee),
// and the free_Vasa_* functions of vasa_common_objs.h release them.
#ifndef VASA2_H
#define VASA2_H

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Enumerations. Plain 32-bit signed enumerations with fixed values: the conversion layer indexes
// its schema-text tables by them, and several are not numbered from 0 in steps of 1.

enum Vasa_EntityTypeEnum : int32_t {
    ENTITY_UNDEFINED = 0,
    ENTITY_UNKNOWN = 1,
    STORAGE_ARRAY = 2,
    STORAGE_PROCESSOR = 3,
    STORAGE_PORT = 4,
    STORAGE_LUN = 5,
    STORAGE_FILESYSTEM = 6,
    STORAGE_CAPABILITY = 7,
    STORAGE_CAPABILITY_SCHEMA = 8,
    CAPABILITY_SCHEMA = 9,
    CAPABILITY_PROFILE = 10,
    DEFAULT_PROFILE = 11,
    RESOURCE_ASSOCIATION = 12,
    STORAGE_CONTAINER = 13,
    STORAGE_OBJECT = 14,
    PROTOCOL_ENDPOINT = 15,
    VVOL_INFO = 16
};

enum Vasa_ProfileEnum : int32_t {
    PROFILE_UNDEFINED = 0,
    PROFILE_UNKNOWN = 1,
    PROFILE_BLOCKDEVICE = 2,
    PROFILE_FILESYSTEM = 3,
    PROFILE_CAPABILITY = 4,
    PROFILE_PROFILE_BASED_MGMT = 5,
    PROFILE_STORAGE_OBJECT = 6,
    PROFILE_VIRTUAL_VOLUME = 7,
    PROFILE_VIRTUAL_METRO_STORAGE_CLUSTER = 8,
    PROFILE_STATISTICS = 9
};

enum Vasa_BlockEnum : int32_t {
    BLOCK_UNDEFINED = 0,
    BLOCK_UNKNOWN = 1,
    BLOCK_FC = 2,
    BLOCK_FCOE = 3,
    BLOCK_ISCSI = 4,
    BLOCK_OTHER = 5
};

enum Vasa_TaskStateEnum : int32_t {
    TASK_UNDEFINED = 0,
    TASK_UNKNOWN = 1,
    TASK_ERROR = 2,
    TASK_QUEUED = 3,
    TASK_RUNNING = 4,
    TASK_SUCCESS = 5
};

// What Vasa_TaskInfo::result points to; selects how it is written and freed.
enum Tasks_ResultDataTypeEnum : int32_t {
    TYPE_NONE = 0,                       // null
    TYPE_STRING = 1,                     // std::string
    TYPE_PREPARE_SNAPSHOT_RESULT = 2,    // Vasa_PrepareSnapshotResult
    TYPE_BATCH_RETURN_STATUS_LIST = 3,   // produced by nothing; never freed or written
    TYPE_BATCH_RETURN_STATUS_ARRAY = 4   // Vasa_BatchReturnStatusArray
};

// The tag of Vasa_AnyType; the comment names what `data` points to.
enum Vasa_AnyTypeEnum : int32_t {
    ANY_TYPE_NONE = 0,              // null
    ANY_TYPE_STRING = 1,            // std::string
    ANY_TYPE_INT = 2,               // int32_t
    ANY_TYPE_LONG = 3,              // int64_t
    ANY_TYPE_BOOL = 4,              // bool
    ANY_TYPE_SET = 5,               // Vasa_DiscreteSet
    ANY_TYPE_RANGE = 6,             // Vasa_Range
    ANY_TYPE_TIME_SPAN = 7,         // null: no time-span payload exists
    ANY_TYPE_INVALID_ARGUMENT = 8,  // std::string, the fault's message
    ANY_TYPE_NOT_FOUND = 9,         // std::string, the fault's message
    ANY_TYPE_STORAGE_FAULT = 10     // Vasa_StorageFault
};

enum Vasa_StorageCatalogEnum : int32_t {
    CATALOG_UNDEFINED = 0,
    CATALOG_UNKNOWN = 1,
    CATALOG_ALARM = 2,
    CATALOG_EVENT = 3,
    CATALOG_FAULT = 4,
    CATALOG_POLICY = 5
};

// Here the unknown value comes last and is sent.
enum Vasa_ComplianceStatusEnum : int32_t {
    COMPLIANCE_UNDEFINED = 0,
    COMPLIANT = 1,
    NON_COMPLIANT = 2,
    COMPLIANCE_UNKNOWN = 3
};

enum Vasa_BackingStoragePoolTypeEnum : int32_t {
    POOL_UNDEFINED = 0,
    POOL_UNKNOWN = 1,
    POOL_THINPV = 2,
    POOL_DUPLICATION = 3,
    POOL_THINPV_DUPLICATION = 4
};

// No undefined value of its own: records start at ALARM_TYPE_ABSENT, which no writer sends.
enum Vasa_AlarmTypeEnum : int32_t {
    ALARM_SPACE_CAPACITY = 0,
    ALARM_CAPABILITY = 1,
    ALARM_OBJECT = 2,
    ALARM_COMPLIANCE = 3,
    ALARM_MANAGEABILITY = 4
};
constexpr Vasa_AlarmTypeEnum ALARM_TYPE_ABSENT = static_cast<Vasa_AlarmTypeEnum>(-1);

enum Vasa_AlarmStatusEnum : int32_t {
    ALARM_STATUS_UNDEFINED = 0,
    RED = 1,
    GREEN = 2,
    YELLOW = 3,
    ALARM_STATUS_UNKNOWN = 4
};

// Single bits; 1 is not a value of this enumeration.
enum Vasa_EventTypeEnum : int32_t {
    EVENT_TYPE_UNDEFINED = -1,
    EVENT_TYPE_UNKNOWN = 0,
    SYSTEM = 2,
    CONFIG = 4,
    POLICY = 8,
    CONFIG_PROTOCOL_ENDPOINT = 16,
    REBIND = 32
};

// The numbering continues after 4, not from 0.
enum Vasa_EventConfigTypeEnum : int32_t {
    EVENT_CONFIG_UNDEFINED = -1,
    EVENT_CONFIG_UNKNOWN = 5,
    NEW = 6,
    UPDATE = 7,
    DELETE = 8
};

enum Vasa_VVolTypeEnum : int32_t {
    VVOL_UNDEFINED = 0,
    VVOL_UNKNOWN = 1,
    VVOL_CONFIG = 2,
    VVOL_DATA = 3,
    VVOL_SWAP = 4,
    VVOL_MEMORY = 5,
    VVOL_OTHER = 6
};

enum Vasa_ProtocolEndpointTypeEnum : int32_t {
    PE_UNDEFINED = 0,
    PE_UNKNOWN = 1,
    PE_NFS = 2,
    PE_SCSI = 3,
    PE_NFS_4X = 4
};

enum Vasa_InBandBindCapabilityEnum : int32_t {
    UNDEFINED_BIND = 0,
    UNKNOWN_BIND = 1,
    NONE_BIND = 2,
    LOCAL_BIND = 3,
    GLOBAL_BIND = 4
};

enum Vasa_BindContextEnum : int32_t {
    BIND_UNDEFINED = 0,
    BIND_UNKNOWN = 1,
    BIND_NORMAL = 2,
    BIND_REBIND_START = 3
};

enum Vasa_UnbindContextEnum : int32_t {
    UNBIND_CONTEXT_UNDEFINED = 0,
    UNBIND_CONTEXT_UNKNOWN = 1,
    NORMAL = 2,
    REBIND_START = 3,
    REBIND_END = 4
};

enum Vasa_SnapTypeEnum : int32_t {
    SNAPSHOT_UNDEFINED = 0,
    SNAPSHOT_UNKNOWN = 1,
    SNAPSHOT_READ_ONLY = 2,
    SNAPSHOT_READ_WRITE = 3
};

// ---------------------------------------------------------------------------------------------
// Session, provider and task records.

struct Vasa_BaseStorageEntity {
    std::string uniqueId;
};

// The caller's identity from the request's "Cookie" header.
struct Vasa_HttpCookies {
    std::string sessionId;
    bool authenticated = false;
    std::string caHash;
    std::string clientHash;
};

struct Vasa_MountInfo {
    std::string serverName;
    std::string filePath;
};

struct Vasa_HostInitiatorInfo : Vasa_BaseStorageEntity {
    std::string portWwn;
    std::string nodeWwn;
    std::string iscsiIdentifier;
};

struct Vasa_UsageContext {
    std::vector<Vasa_MountInfo> mountPoint;
    std::vector<Vasa_HostInitiatorInfo> hostInitiator;
    std::vector<std::string> iscsiInitiatorIpAddress;
    std::string vcGuid;
    int64_t sessionTimeoutInSeconds = 0;  // 0: none asked for
    std::vector<std::string> chapUsername;
    std::string hostGuid;
    std::vector<Vasa_EventTypeEnum> subscribeEvent;
    std::vector<std::string> hostIoIpAddress;
};

struct Vasa_VendorModel {
    std::string vendorId;
    std::string modelId;
};

struct Vasa_VASAProviderInfo {
    std::string name;
    std::string sessionId;
    std::string vasaApiVersion;
    std::string vasaVendorProviderVersion;
    std::vector<Vasa_VendorModel> supportedVendorModel;
    std::string defaultNamespace;
    int64_t defaultSessionTimeoutInSeconds = 0;  // 0 is left out
    std::string uid;
    std::vector<Vasa_ProfileEnum> supportedProfile;
    bool needsExplicitActivation = false;
    int64_t maxBatchSize = 0;  // 0 is left out
    bool retainVasaProviderCertificate = false;
};

struct Vasa_ActivationSpec {
    std::string currActiveProviderUrl;
    std::string entityId;
};

struct Vasa_MessageCatalog {
    Vasa_StorageCatalogEnum catalogName = CATALOG_UNDEFINED;
    std::string catalogUri;
    time_t lastModifiedSec = 0;
    std::string locale;
    std::string moduleName;
    std::string catalogVersion;
};

struct Vasa_AnyType;

// Copies share `error` and `result`: exactly one holder releases them with free_Vasa_TaskInfo.
struct Vasa_TaskInfo {
    std::string arrayId;
    bool cancelable = false;
    bool cancelled = false;
    Vasa_AnyType *error = nullptr;
    time_t estimatedTimeToComplete = 0;
    std::string name;
    int32_t progress = -1;
    bool progressUpdateAvailable = false;
    Tasks_ResultDataTypeEnum dataType = TYPE_NONE;
    void *result = nullptr;
    time_t startTime = 0;
    std::string taskId;
    Vasa_TaskStateEnum taskState = TASK_UNDEFINED;
};

// ---------------------------------------------------------------------------------------------
// Typed values and batch results.

// A tagged value; copies share the payload and exactly one holder calls free_Vasa_AnyType.
struct Vasa_AnyType {
    Vasa_AnyType() : type(ANY_TYPE_NONE), data(nullptr) {}
    Vasa_AnyTypeEnum type;
    void *data;
};

struct Vasa_DiscreteSet {
    std::vector<Vasa_AnyType> set;
};

// Both bounds are heap objects owned by the range.
struct Vasa_Range {
    Vasa_AnyType *max = nullptr;
    Vasa_AnyType *min = nullptr;
};

struct Vasa_StorageFault {
    std::string faultMsgId;
    std::map<std::string, std::string> nvPairLst;
    std::string exception;
};

struct Vasa_KeyAnyValue {
    std::string key;
    Vasa_AnyType value;
};

struct Vasa_BatchErrorResult {
    std::vector<Vasa_AnyType> error;
};

struct Vasa_BatchReturnStatus {
    Vasa_BatchErrorResult errorRes;
    std::string uniqueId;
};

struct Vasa_BatchReturnStatusArray {
    std::vector<Vasa_BatchReturnStatus> brsArray;
};

struct Vasa_VirtualVolumeHandle;
struct Vasa_VirtualVolumeInfo;

struct Vasa_BatchVVolHandleResult {
    std::string vvolId;
    Vasa_VirtualVolumeHandle *vvolHandle = nullptr;
    Vasa_AnyType *fault = nullptr;
    Vasa_VirtualVolumeInfo *vvolInfo = nullptr;
    int64_t vvolLogicalSize = -1;
};

// ---------------------------------------------------------------------------------------------
// Storage entities, events, alarms and statistics.

struct Vasa_StorageArray : Vasa_BaseStorageEntity {
    std::string arrayName;
    std::string vendorId;
    std::string modelId;
    std::string firmware;
    std::vector<Vasa_BlockEnum> supportedBlock;
    std::vector<std::string> supportedFileSystem;
    std::vector<std::string> alternateName;
    std::vector<Vasa_ProfileEnum> supportedProfile;
    int32_t priority = -1;
};

struct Vasa_StorageProcessor : Vasa_BaseStorageEntity {
    std::vector<std::string> spIdentifiers;
};

struct Vasa_StoragePort : Vasa_BaseStorageEntity {
    Vasa_BlockEnum portType = BLOCK_UNDEFINED;
    std::string portWwn;
    std::string nodeWwn;
    std::string iscsiIdentifier;
    std::vector<std::string> alternateName;
};

// Its numbers are always sent as they are, so a record nobody filled sends zeros.
struct Vasa_BackingConfig {
    bool autoTieringEnabled = false;
    std::string deduplicationBackingIdentifier;
    int64_t deduplicationEfficiency = 0;
    int64_t performanceOptimizationInterval = 0;
    std::string thinProvisionBackingIdentifier;
};

struct Vasa_StorageLun : Vasa_BaseStorageEntity {
    std::string esxLunIdentifier;
    std::string displayName;
    bool thinProvisioned = false;
    Vasa_AlarmStatusEnum thinProvisioningStatus = ALARM_STATUS_UNDEFINED;
    int64_t capacityInMB = 0;    // 0 is left out
    int64_t usedSpaceInMB = -1;  // -1 is left out
    std::vector<std::string> alternateIdentifier;
    bool drsManagementPermitted = false;
    bool deduplicationEnabled = false;  // provider-internal, never written
    Vasa_BackingConfig backingConfig;
    bool backingConfigSet = false;  // unset: no backingConfig is written
};

struct Vasa_StorageFileSystem : Vasa_BaseStorageEntity {};

class Vasa_StorageCapability : public Vasa_BaseStorageEntity {
public:
    std::string getCapName() const { return mCapabilityName; }
    std::string getCapDetail() const { return mCapabilityDetail; }
    void setCapName(const std::string &name) { mCapabilityName = name; }
    void setCapDetail(const std::string &detail) { mCapabilityDetail = detail; }

private:
    std::string mCapabilityName;
    std::string mCapabilityDetail;
};

struct Vasa_VasaAssociationObject {
    std::vector<Vasa_BaseStorageEntity> entityId;
    std::vector<Vasa_BaseStorageEntity> associatedId;
};

struct Vasa_EntitySet {
    std::vector<std::string> entityId;
};

struct Vasa_StorageDrsMigCapResult {
    std::vector<Vasa_EntitySet> nonRecommendedEntitySet;
};

struct Vasa_StorageEvent {
    std::string arrayId;
    int64_t eventId = -1;
    Vasa_EventTypeEnum eventType = EVENT_TYPE_UNDEFINED;
    Vasa_EntityTypeEnum eventObjType = ENTITY_UNDEFINED;
    Vasa_EventConfigTypeEnum eventConfigType = EVENT_CONFIG_UNDEFINED;
    time_t eventTimeStampSec = 0;
    std::string objectId;
    std::string messageId;
    std::map<std::string, std::string> parameterList;
};

struct Vasa_StorageAlarm {
    std::string arrayId;  // provider-internal: the alarm element has no array id
    std::string containerId;
    int64_t alarmId = -1;
    Vasa_AlarmTypeEnum alarmType = ALARM_TYPE_ABSENT;
    time_t alarmTimeStampSec = 0;
    std::string objectId;
    Vasa_EntityTypeEnum objType = ENTITY_UNDEFINED;
    Vasa_AlarmStatusEnum status = ALARM_STATUS_UNDEFINED;
    std::string messageId;
    std::map<std::string, std::string> parameterList;
};

struct Vasa_CounterInfo {
    int32_t counterId = -1;
    std::map<std::string, std::string> nameValue;
};

struct Vasa_EntityStatisticsManifest {
    Vasa_EntityTypeEnum entityTypeName = ENTITY_UNDEFINED;
    std::vector<Vasa_CounterInfo> counterInfo;
    int32_t pollingInterval = -1;  // -1 is absent
    int32_t maxRetrievalSize = 0;  // 0 is absent
};

struct Vasa_ArrayStatisticsManifest {
    std::string arrayId;
    std::vector<Vasa_EntityStatisticsManifest> entityStatsManifest;
};

struct Vasa_AssociatedStatistics {
    std::string entityId;
    std::string statistics;
};

struct Vasa_BackingStoragePool : Vasa_BaseStorageEntity {
    Vasa_BackingStoragePoolTypeEnum type = POOL_UNDEFINED;
    int64_t capacityInMB = -1;
    int64_t usedSpaceInMB = -1;
};

// ---------------------------------------------------------------------------------------------
// Virtual volume records.

struct Vasa_StorageContainer : Vasa_BaseStorageEntity {
    std::string name;
    int64_t maxVvolSizeMB = -1;
    Vasa_ProtocolEndpointTypeEnum peType = PE_UNDEFINED;
};

struct Vasa_ProtocolEndpointInbandId {
    std::string ipAddress;
    std::string lunId;
    Vasa_ProtocolEndpointTypeEnum peType = PE_UNDEFINED;
    std::string serverMajor;
    std::string serverMinor;
    std::string serverMount;
    std::string serverScope;
};

struct Vasa_ProtocolEndpoint : Vasa_BaseStorageEntity {
    std::string authType;
    Vasa_InBandBindCapabilityEnum inBandBindCapability = UNDEFINED_BIND;
    Vasa_ProtocolEndpointInbandId inBandId;
    std::vector<std::string> transportIpAddress;
};

struct Vasa_VirtualVolumeHandle : Vasa_BaseStorageEntity {
    std::string vvolSecondaryId;
    Vasa_ProtocolEndpointInbandId *peInBandId = nullptr;  // owned by the holder
};

struct Vasa_VirtualVolumeInfo : Vasa_BaseStorageEntity {
    std::string vvolId;
    std::map<std::string, std::string> metadata;
};

struct Vasa_SpaceStats {
    std::string objectId;
    int64_t logical = -1;
    int64_t committed = -1;
    int64_t unshared = -1;
    bool unsharedValid = false;
};

struct Vasa_ContainerSpaceStats {
    std::string objectId;
    int64_t physicalTotal = -1;
    int64_t physicalFree = -1;
    int64_t physicalUsed = -1;
    int64_t logicalLimit = -1;
    int64_t logicalFree = -1;
    int64_t logicalUsed = -1;
};

struct Vasa_PrepareSnapshotResult {
    Vasa_VirtualVolumeInfo parentInfo;
    Vasa_SpaceStats parentStats;
    std::string snapshotId;
};

constexpr int VASA_CHUNK_BITMAP_BYTES = 4096;

struct Vasa_VirtualVolumeBitmapResult {
    uint8_t chunkBitmap[VASA_CHUNK_BITMAP_BYTES] = {};
    int32_t chunkLength = 0;  // bytes in use; 0 is refused by the writer
};

struct Vasa_VirtualVolumeUnsharedChunksResult {
    int64_t chunkSizeBytes = -1;
    int64_t unsharedChunks = -1;
    int64_t scannedChunks = -1;
};

// ---------------------------------------------------------------------------------------------
// Profile and capability records. Typed values inside them own their payloads through the holder.

struct Vasa_CapabilityId {
    std::string id;
    std::string nameSpace;
};

struct Vasa_PropertyInstance {
    std::string id;
    Vasa_AnyType value;
};

struct Vasa_ConstraintInstance {
    std::vector<Vasa_PropertyInstance> propertyInstance;
};

struct Vasa_CapabilityInstance {
    Vasa_CapabilityId capabilityId;
    std::vector<Vasa_ConstraintInstance> constraint;
};

struct Vasa_SubProfile {
    std::vector<Vasa_CapabilityInstance> capability;
    std::string name;
};

struct Vasa_CapabilityConstraints {
    std::vector<Vasa_SubProfile> subProfiles;
};

struct Vasa_StorageProfile {
    Vasa_CapabilityConstraints constraints;
    std::string createdBy;
    time_t creationTimeSecs = 0;
    std::string description;
    int64_t generationId = -1;
    std::string lastUpdatedBy;
    time_t lastUpdatedTimeSecs = 0;
    std::string name;
    std::string profileId;
};

struct Vasa_DefaultProfile : Vasa_StorageProfile {
    std::vector<Vasa_VVolTypeEnum> entityType;
};

struct Vasa_ResourceAssociation {
    std::string profileId;
    std::string resourceId;
};

struct Vasa_ComplianceSubject {
    int64_t generationId = -1;
    std::vector<std::string> objectId;
    std::string profileId;
};

struct Vasa_OperationalStatus {
    bool healthy = false;
    time_t operationETA = 0;
    int64_t operationProgress = -1;
    bool transitional = false;
};

struct Vasa_PolicyStatus {
    Vasa_CapabilityInstance currentValue;
    Vasa_CapabilityInstance expectedValue;
};

struct Vasa_ComplianceResult {
    time_t checkTime = 0;
    Vasa_ComplianceStatusEnum complianceStatus = COMPLIANCE_UNDEFINED;
    bool profileMismatch = false;
    Vasa_OperationalStatus operationalStatus;
    std::string profileId;
    std::vector<Vasa_PolicyStatus> violatedPolicy;
    std::string objectId;
};

struct Vasa_ExtendedElementDescription {
    std::string key;
    std::string label;
    std::string messageCatalogKeyPrefix;
    std::string summary;
    std::vector<Vasa_KeyAnyValue> messageArg;
};

struct Vasa_TypeInfo {
    std::string typeName;
};

struct Vasa_GenericTypeInfo : Vasa_TypeInfo {
    std::string genericTypeName;
};

struct Vasa_PropertyMetadata {
    std::vector<Vasa_AnyType> allowedValue;
    Vasa_AnyType defaultValue;
    bool hint = false;
    std::string id;
    bool mandatory = false;
    std::string requirementsTypeHint;
    Vasa_ExtendedElementDescription summary;
    Vasa_GenericTypeInfo type;
};

struct Vasa_CapabilityMetadata {
    bool allowMultipleConstraints = false;
    Vasa_CapabilityId capabilityId;
    bool hint = false;
    std::string keyId;
    bool mandatory = false;
    std::vector<Vasa_PropertyMetadata> propertyMetadata;
    Vasa_ExtendedElementDescription summary;
};

struct Vasa_CapabilityMetadataPerCategory {
    std::vector<Vasa_CapabilityMetadata> capabilityMetadata;
    std::string category;
};

struct Vasa_NamespaceInfo {
    std::string nameSpace;
    std::string version;
};

struct Vasa_VendorInfo {
    Vasa_ExtendedElementDescription info;
    std::string vendorUuid;
};

struct Vasa_CapabilitySchema {
    std::vector<Vasa_CapabilityMetadataPerCategory> capMetadataPerCategory;
    Vasa_NamespaceInfo namespaceInfo;
    std::string schemaId;
    Vasa_VendorInfo vendorInfo;
};

#endif
