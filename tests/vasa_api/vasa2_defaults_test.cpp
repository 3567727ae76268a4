// Every member of every record has its absent value straight after default construction.
//
// Each record is built by default-initialisation on top of memory filled with a pattern, so a
// member without an initialiser of its own shows the pattern instead of its absent value. The
// file is compiled with -fno-lifetime-dse so that the pattern survives into the constructor.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "vasa2.h"

namespace {

// Checks default values by handing each record type to on_dirty_memory, which builds a fresh
// object once per fill byte and passes it to the test's lambda. The lambda states the expected
// value of each member through ABSENT and IS, and failures carry the fill byte in their trace.
// Several bytes are needed because one alone can imitate a correct default: zero fill looks like
// 0, false or null, and 0xFF fill looks like -1. A first test proves that the method notices a
// missing initialiser, and the last one pins enumerator values by number.
const unsigned char kPatterns[] = {0x00, 0xA5, 0x5A, 0xFF};

// Runs `check` once per pattern, each time on a newly allocated and newly constructed T. The
// checks use EXPECT, so a wrong member under one fill does not stop the other members or the other
// fills from being reported.
template <class T>
void on_dirty_memory(const std::function<void(const T &)> &check) {
    for (unsigned char pattern : kPatterns) {
        // The cast makes the stream print the byte as a number in hex, such as 0xa5; an unsigned
        // char would be written as a raw character.
        SCOPED_TRACE(testing::Message() << "fill 0x" << std::hex << static_cast<int>(pattern));
        // Raw storage is needed so that it can be filled before the object exists. The alignment
        // is passed explicitly to suit any T, and the matching delete must be given the same
        // value.
        auto *buf = static_cast<unsigned char *>(::operator new(sizeof(T), std::align_val_t(alignof(T))));
        std::memset(buf, pattern, sizeof(T));
        // The missing parentheses matter: `T()` would value-initialise, which zeroes a type with
        // an implicit default constructor first and so hides members that lack an initialiser.
        T *rec = new (buf) T;
        check(*rec);
        // Placement new has no matching delete expression, so the destructor is run by hand to
        // release what the members own before the raw storage is returned.
        rec->~T();
        ::operator delete(buf, std::align_val_t(alignof(T)));
    }
}

// Works on any member with empty(), such as a string or a vector. The lambda's parameter must be
// called `r`, and the member's name is printed on failure.
#define ABSENT(m) EXPECT_TRUE(r.m.empty()) << #m
// Compares by value and also takes nested members, as in IS(value.type, ANY_TYPE_NONE), because
// the argument is pasted after `r.`.
#define IS(m, v) EXPECT_EQ(r.m, v) << #m

// The detector itself: a member without initialiser does show the fill pattern.
struct Canary {
    // The string gives Canary a constructor that does real work, as in the records with string
    // members, while `number` beside it is left untouched by that constructor.
    std::string text;
    int32_t number;
};

// If this fails, passing results elsewhere prove nothing, because the fill no longer reaches the
// constructed object, for instance when the compiler drops the memset as a dead store.
TEST(RecordDefaults, DetectorSeesUninitialisedMember) {
    int differing = 0;
    on_dirty_memory<Canary>([&](const Canary &r) {
        // Under the 0x00 fill the number reads 0 and is not counted; under 0xA5, 0x5A and 0xFF it
        // reads nonzero, so up to three differences are expected.
        if (r.number != 0) ++differing;
    });
    // One visible pattern is enough to show that the detector works, so the exact count is not
    // required.
    EXPECT_GT(differing, 0);
}

TEST(RecordDefaults, SessionProviderAndTaskRecords) {
    on_dirty_memory<Vasa_BaseStorageEntity>([](const Vasa_BaseStorageEntity &r) { ABSENT(uniqueId); });
    on_dirty_memory<Vasa_HttpCookies>([](const Vasa_HttpCookies &r) {
        ABSENT(sessionId);
        IS(authenticated, false);
        ABSENT(caHash);
        ABSENT(clientHash);
    });
    on_dirty_memory<Vasa_MountInfo>([](const Vasa_MountInfo &r) {
        ABSENT(serverName);
        ABSENT(filePath);
    });
    on_dirty_memory<Vasa_HostInitiatorInfo>([](const Vasa_HostInitiatorInfo &r) {
        ABSENT(uniqueId);
        ABSENT(portWwn);
        ABSENT(nodeWwn);
        ABSENT(iscsiIdentifier);
    });
    on_dirty_memory<Vasa_UsageContext>([](const Vasa_UsageContext &r) {
        ABSENT(mountPoint);
        ABSENT(hostInitiator);
        ABSENT(iscsiInitiatorIpAddress);
        ABSENT(vcGuid);
        // A numeric member has no empty state, so 0 stands for a timeout that was not given.
        IS(sessionTimeoutInSeconds, 0);
        ABSENT(chapUsername);
        ABSENT(hostGuid);
        ABSENT(subscribeEvent);
        ABSENT(hostIoIpAddress);
    });
    on_dirty_memory<Vasa_VendorModel>([](const Vasa_VendorModel &r) {
        ABSENT(vendorId);
        ABSENT(modelId);
    });
    on_dirty_memory<Vasa_VASAProviderInfo>([](const Vasa_VASAProviderInfo &r) {
        ABSENT(name);
        ABSENT(sessionId);
        ABSENT(vasaApiVersion);
        ABSENT(vasaVendorProviderVersion);
        ABSENT(supportedVendorModel);
        ABSENT(defaultNamespace);
        IS(defaultSessionTimeoutInSeconds, 0);
        ABSENT(uid);
        ABSENT(supportedProfile);
        IS(needsExplicitActivation, false);
        IS(maxBatchSize, 0);
        IS(retainVasaProviderCertificate, false);
    });
    on_dirty_memory<Vasa_ActivationSpec>([](const Vasa_ActivationSpec &r) {
        ABSENT(currActiveProviderUrl);
        ABSENT(entityId);
    });
    on_dirty_memory<Vasa_MessageCatalog>([](const Vasa_MessageCatalog &r) {
        IS(catalogName, CATALOG_UNDEFINED);
        ABSENT(catalogUri);
        IS(lastModifiedSec, 0);
        ABSENT(locale);
        ABSENT(moduleName);
        ABSENT(catalogVersion);
    });
    on_dirty_memory<Vasa_TaskInfo>([](const Vasa_TaskInfo &r) {
        ABSENT(arrayId);
        IS(cancelable, false);
        IS(cancelled, false);
        IS(error, nullptr);
        IS(estimatedTimeToComplete, 0);
        ABSENT(name);
        // Progress starts at -1, which stays distinct from a task that has really reached 0
        // percent. The time estimate above starts at 0 instead, so the two must not be tested for
        // absence in the same way.
        IS(progress, -1);
        IS(progressUpdateAvailable, false);
        IS(dataType, TYPE_NONE);
        // Null means that the task carries no result. Code that reads the untyped pointer has to
        // test it first, since a garbage value would be followed as if it were an object.
        IS(result, nullptr);
        IS(startTime, 0);
        ABSENT(taskId);
        IS(taskState, TASK_UNDEFINED);
    });
}

TEST(RecordDefaults, TypedValuesAndBatchResults) {
    on_dirty_memory<Vasa_AnyType>([](const Vasa_AnyType &r) {
        // The tag and the pointer are checked as a pair: a stray tag would make a reader cast
        // `data` to a type that is not there, even with the pointer null.
        IS(type, ANY_TYPE_NONE);
        IS(data, nullptr);
    });
    on_dirty_memory<Vasa_DiscreteSet>([](const Vasa_DiscreteSet &r) { ABSENT(set); });
    on_dirty_memory<Vasa_Range>([](const Vasa_Range &r) {
        IS(max, nullptr);
        IS(min, nullptr);
    });
    on_dirty_memory<Vasa_StorageFault>([](const Vasa_StorageFault &r) {
        ABSENT(faultMsgId);
        ABSENT(nvPairLst);
        ABSENT(exception);
    });
    on_dirty_memory<Vasa_KeyAnyValue>([](const Vasa_KeyAnyValue &r) {
        ABSENT(key);
        // The value is embedded, so its defaults must arrive through the outer record's
        // constructor as well; the check above covers Vasa_AnyType only when it stands alone.
        IS(value.type, ANY_TYPE_NONE);
        IS(value.data, nullptr);
    });
    on_dirty_memory<Vasa_BatchErrorResult>([](const Vasa_BatchErrorResult &r) { ABSENT(error); });
    on_dirty_memory<Vasa_BatchReturnStatus>([](const Vasa_BatchReturnStatus &r) {
        ABSENT(errorRes.error);
        ABSENT(uniqueId);
    });
    on_dirty_memory<Vasa_BatchReturnStatusArray>([](const Vasa_BatchReturnStatusArray &r) { ABSENT(brsArray); });
    on_dirty_memory<Vasa_BatchVVolHandleResult>([](const Vasa_BatchVVolHandleResult &r) {
        ABSENT(vvolId);
        // The handle, fault and info are separate objects behind pointers, and null marks the ones
        // a result does not have.
        IS(vvolHandle, nullptr);
        IS(fault, nullptr);
        IS(vvolInfo, nullptr);
        // A size of -1 cannot be mistaken for a real length, whereas 0 could be.
        IS(vvolLogicalSize, -1);
    });
}

TEST(RecordDefaults, StorageEntitiesEventsAlarmsStatistics) {
    on_dirty_memory<Vasa_StorageArray>([](const Vasa_StorageArray &r) {
        ABSENT(uniqueId);
        ABSENT(arrayName);
        ABSENT(vendorId);
        ABSENT(modelId);
        ABSENT(firmware);
        ABSENT(supportedBlock);
        ABSENT(supportedFileSystem);
        ABSENT(alternateName);
        ABSENT(supportedProfile);
        // Absence is -1 here, so a priority of 0 remains usable as a value.
        IS(priority, -1);
    });
    on_dirty_memory<Vasa_StorageProcessor>([](const Vasa_StorageProcessor &r) {
        ABSENT(uniqueId);
        ABSENT(spIdentifiers);
    });
    on_dirty_memory<Vasa_StoragePort>([](const Vasa_StoragePort &r) {
        ABSENT(uniqueId);
        IS(portType, BLOCK_UNDEFINED);
        ABSENT(portWwn);
        ABSENT(nodeWwn);
        ABSENT(iscsiIdentifier);
        ABSENT(alternateName);
    });
    on_dirty_memory<Vasa_BackingConfig>([](const Vasa_BackingConfig &r) {
        IS(autoTieringEnabled, false);
        ABSENT(deduplicationBackingIdentifier);
        IS(deduplicationEfficiency, 0);
        IS(performanceOptimizationInterval, 0);
        ABSENT(thinProvisionBackingIdentifier);
    });
    on_dirty_memory<Vasa_StorageLun>([](const Vasa_StorageLun &r) {
        ABSENT(uniqueId);
        ABSENT(esxLunIdentifier);
        ABSENT(displayName);
        IS(thinProvisioned, false);
        IS(thinProvisioningStatus, ALARM_STATUS_UNDEFINED);
        IS(capacityInMB, 0);
        // Used space starts at -1 although the capacity above starts at 0, so a new LUN record
        // reads as having unknown usage, not as being empty.
        IS(usedSpaceInMB, -1);
        ABSENT(alternateIdentifier);
        IS(drsManagementPermitted, false);
        IS(deduplicationEnabled, false);
        // Repeats the numeric and flag defaults of Vasa_BackingConfig inside the LUN record, which
        // holds one by value.
        IS(backingConfig.autoTieringEnabled, false);
        IS(backingConfig.deduplicationEfficiency, 0);
        IS(backingConfig.performanceOptimizationInterval, 0);
    });
    on_dirty_memory<Vasa_StorageFileSystem>([](const Vasa_StorageFileSystem &r) { ABSENT(uniqueId); });
    on_dirty_memory<Vasa_StorageCapability>([](const Vasa_StorageCapability &r) {
        ABSENT(uniqueId);
        // The texts are reached through getters, and these must be const because the check
        // receives a const reference.
        EXPECT_TRUE(r.getCapName().empty());
        EXPECT_TRUE(r.getCapDetail().empty());
    });
    on_dirty_memory<Vasa_VasaAssociationObject>([](const Vasa_VasaAssociationObject &r) {
        ABSENT(entityId);
        ABSENT(associatedId);
    });
    on_dirty_memory<Vasa_EntitySet>([](const Vasa_EntitySet &r) { ABSENT(entityId); });
    on_dirty_memory<Vasa_StorageDrsMigCapResult>(
        [](const Vasa_StorageDrsMigCapResult &r) { ABSENT(nonRecommendedEntitySet); });
    on_dirty_memory<Vasa_StorageEvent>([](const Vasa_StorageEvent &r) {
        ABSENT(arrayId);
        // An id of -1 lies outside the ids counted from 0 upwards, so an event that was never
        // numbered can be told from a numbered one.
        IS(eventId, -1);
        // EVENT_TYPE_UNDEFINED is -1, so in this four-byte enum an uninitialised member would pass
        // under the 0xFF fill, reading 0xFFFFFFFF. The 0x00 fill exposes it by reading 0.
        IS(eventType, EVENT_TYPE_UNDEFINED);
        IS(eventObjType, ENTITY_UNDEFINED);
        IS(eventConfigType, EVENT_CONFIG_UNDEFINED);
        IS(eventTimeStampSec, 0);
        ABSENT(objectId);
        ABSENT(messageId);
        ABSENT(parameterList);
    });
    on_dirty_memory<Vasa_StorageAlarm>([](const Vasa_StorageAlarm &r) {
        ABSENT(arrayId);
        ABSENT(containerId);
        IS(alarmId, -1);
        // The type's absent value is ALARM_TYPE_ABSENT, while the status below uses an UNDEFINED
        // enumerator; code testing for a missing type must compare with the right one.
        IS(alarmType, ALARM_TYPE_ABSENT);
        IS(alarmTimeStampSec, 0);
        ABSENT(objectId);
        IS(objType, ENTITY_UNDEFINED);
        IS(status, ALARM_STATUS_UNDEFINED);
        ABSENT(messageId);
        ABSENT(parameterList);
    });
    on_dirty_memory<Vasa_CounterInfo>([](const Vasa_CounterInfo &r) {
        IS(counterId, -1);
        ABSENT(nameValue);
    });
    on_dirty_memory<Vasa_EntityStatisticsManifest>([](const Vasa_EntityStatisticsManifest &r) {
        IS(entityTypeName, ENTITY_UNDEFINED);
        ABSENT(counterInfo);
        // The two numbers use different markers: -1 for a polling interval not set, 0 for the
        // retrieval size.
        IS(pollingInterval, -1);
        IS(maxRetrievalSize, 0);
    });
    on_dirty_memory<Vasa_ArrayStatisticsManifest>([](const Vasa_ArrayStatisticsManifest &r) {
        ABSENT(arrayId);
        ABSENT(entityStatsManifest);
    });
    on_dirty_memory<Vasa_AssociatedStatistics>([](const Vasa_AssociatedStatistics &r) {
        ABSENT(entityId);
        ABSENT(statistics);
    });
    on_dirty_memory<Vasa_BackingStoragePool>([](const Vasa_BackingStoragePool &r) {
        ABSENT(uniqueId);
        IS(type, POOL_UNDEFINED);
        // Both sizes of a pool start at -1, unlike the LUN record, whose capacity starts at 0.
        IS(capacityInMB, -1);
        IS(usedSpaceInMB, -1);
    });
}

TEST(RecordDefaults, VirtualVolumeRecords) {
    on_dirty_memory<Vasa_StorageContainer>([](const Vasa_StorageContainer &r) {
        ABSENT(uniqueId);
        ABSENT(name);
        IS(maxVvolSizeMB, -1);
        IS(peType, PE_UNDEFINED);
    });
    on_dirty_memory<Vasa_ProtocolEndpointInbandId>([](const Vasa_ProtocolEndpointInbandId &r) {
        ABSENT(ipAddress);
        ABSENT(lunId);
        IS(peType, PE_UNDEFINED);
        ABSENT(serverMajor);
        ABSENT(serverMinor);
        ABSENT(serverMount);
        ABSENT(serverScope);
    });
    on_dirty_memory<Vasa_ProtocolEndpoint>([](const Vasa_ProtocolEndpoint &r) {
        ABSENT(uniqueId);
        ABSENT(authType);
        IS(inBandBindCapability, UNDEFINED_BIND);
        // The in-band id is embedded here and therefore always present, so its own members have to
        // say that it is unset. In Vasa_VirtualVolumeHandle the same information is a pointer, and
        // null says so.
        IS(inBandId.peType, PE_UNDEFINED);
        ABSENT(inBandId.lunId);
        ABSENT(transportIpAddress);
    });
    on_dirty_memory<Vasa_VirtualVolumeHandle>([](const Vasa_VirtualVolumeHandle &r) {
        ABSENT(uniqueId);
        ABSENT(vvolSecondaryId);
        IS(peInBandId, nullptr);
    });
    on_dirty_memory<Vasa_VirtualVolumeInfo>([](const Vasa_VirtualVolumeInfo &r) {
        ABSENT(uniqueId);
        ABSENT(vvolId);
        ABSENT(metadata);
    });
    on_dirty_memory<Vasa_SpaceStats>([](const Vasa_SpaceStats &r) {
        ABSENT(objectId);
        IS(logical, -1);
        IS(committed, -1);
        IS(unshared, -1);
        // The flag starts false alongside the -1 in `unshared`, so a fresh record does not claim a
        // valid unshared figure.
        IS(unsharedValid, false);
    });
    on_dirty_memory<Vasa_ContainerSpaceStats>([](const Vasa_ContainerSpaceStats &r) {
        ABSENT(objectId);
        IS(physicalTotal, -1);
        IS(physicalFree, -1);
        IS(physicalUsed, -1);
        IS(logicalLimit, -1);
        IS(logicalFree, -1);
        IS(logicalUsed, -1);
    });
    on_dirty_memory<Vasa_PrepareSnapshotResult>([](const Vasa_PrepareSnapshotResult &r) {
        // One or two members from each nested record are enough to show that its constructor ran;
        // the full sets are checked on the records themselves.
        ABSENT(parentInfo.vvolId);
        ABSENT(parentInfo.metadata);
        IS(parentStats.logical, -1);
        IS(parentStats.unsharedValid, false);
        ABSENT(snapshotId);
    });
    on_dirty_memory<Vasa_VirtualVolumeBitmapResult>([](const Vasa_VirtualVolumeBitmapResult &r) {
        IS(chunkLength, 0);
        // A plain array has no empty(), so its bytes are compared one by one against zero. A
        // partly initialised array is caught too, because the loop covers the whole length.
        for (int i = 0; i < VASA_CHUNK_BITMAP_BYTES; ++i)
            if (r.chunkBitmap[i] != 0) {
                ADD_FAILURE() << "chunkBitmap[" << i << "]";
                // Stops at the first bad byte; otherwise an unset bitmap under 0xA5 would report a
                // failure for each of its VASA_CHUNK_BITMAP_BYTES bytes.
                break;
            }
    });
    on_dirty_memory<Vasa_VirtualVolumeUnsharedChunksResult>([](const Vasa_VirtualVolumeUnsharedChunksResult &r) {
        // All three figures start at -1, so zero unshared or scanned chunks can be reported as a
        // real result.
        IS(chunkSizeBytes, -1);
        IS(unsharedChunks, -1);
        IS(scannedChunks, -1);
    });
}

TEST(RecordDefaults, ProfileAndCapabilityRecords) {
    on_dirty_memory<Vasa_CapabilityId>([](const Vasa_CapabilityId &r) {
        ABSENT(id);
        ABSENT(nameSpace);
    });
    on_dirty_memory<Vasa_PropertyInstance>([](const Vasa_PropertyInstance &r) {
        ABSENT(id);
        IS(value.type, ANY_TYPE_NONE);
        IS(value.data, nullptr);
    });
    on_dirty_memory<Vasa_ConstraintInstance>([](const Vasa_ConstraintInstance &r) { ABSENT(propertyInstance); });
    on_dirty_memory<Vasa_CapabilityInstance>([](const Vasa_CapabilityInstance &r) {
        ABSENT(capabilityId.id);
        ABSENT(constraint);
    });
    on_dirty_memory<Vasa_SubProfile>([](const Vasa_SubProfile &r) {
        ABSENT(capability);
        ABSENT(name);
    });
    on_dirty_memory<Vasa_CapabilityConstraints>([](const Vasa_CapabilityConstraints &r) { ABSENT(subProfiles); });
    on_dirty_memory<Vasa_StorageProfile>([](const Vasa_StorageProfile &r) {
        ABSENT(constraints.subProfiles);
        ABSENT(createdBy);
        IS(creationTimeSecs, 0);
        ABSENT(description);
        // The generation starts at -1 while both timestamps start at 0, so a profile without a
        // generation differs from one at generation 0.
        IS(generationId, -1);
        ABSENT(lastUpdatedBy);
        IS(lastUpdatedTimeSecs, 0);
        ABSENT(name);
        ABSENT(profileId);
    });
    on_dirty_memory<Vasa_DefaultProfile>([](const Vasa_DefaultProfile &r) {
        IS(creationTimeSecs, 0);
        IS(generationId, -1);
        IS(lastUpdatedTimeSecs, 0);
        ABSENT(profileId);
        ABSENT(entityType);
    });
    on_dirty_memory<Vasa_ResourceAssociation>([](const Vasa_ResourceAssociation &r) {
        ABSENT(profileId);
        ABSENT(resourceId);
    });
    on_dirty_memory<Vasa_ComplianceSubject>([](const Vasa_ComplianceSubject &r) {
        // Uses the same -1 marker as the profiles above, so an unset generation has one
        // representation on both sides of a comparison.
        IS(generationId, -1);
        ABSENT(objectId);
        ABSENT(profileId);
    });
    on_dirty_memory<Vasa_OperationalStatus>([](const Vasa_OperationalStatus &r) {
        // A status is unhealthy until code says otherwise, and its progress is -1, not 0. Code
        // that answers with a healthy, idle object must therefore set both members itself.
        IS(healthy, false);
        IS(operationETA, 0);
        IS(operationProgress, -1);
        IS(transitional, false);
    });
    on_dirty_memory<Vasa_PolicyStatus>([](const Vasa_PolicyStatus &r) {
        // Current and expected values are two embedded records of the same shape, so each is
        // checked for an empty constraint list.
        ABSENT(currentValue.constraint);
        ABSENT(expectedValue.constraint);
    });
    on_dirty_memory<Vasa_ComplianceResult>([](const Vasa_ComplianceResult &r) {
        IS(checkTime, 0);
        IS(complianceStatus, COMPLIANCE_UNDEFINED);
        IS(profileMismatch, false);
        // The compliance result embeds a status, and all four of its members are checked again
        // because a constructor of the outer record could override them.
        IS(operationalStatus.healthy, false);
        IS(operationalStatus.operationETA, 0);
        IS(operationalStatus.operationProgress, -1);
        IS(operationalStatus.transitional, false);
        ABSENT(profileId);
        ABSENT(violatedPolicy);
        ABSENT(objectId);
    });
    on_dirty_memory<Vasa_ExtendedElementDescription>([](const Vasa_ExtendedElementDescription &r) {
        ABSENT(key);
        ABSENT(label);
        ABSENT(messageCatalogKeyPrefix);
        ABSENT(summary);
        ABSENT(messageArg);
    });
    on_dirty_memory<Vasa_TypeInfo>([](const Vasa_TypeInfo &r) { ABSENT(typeName); });
    on_dirty_memory<Vasa_GenericTypeInfo>([](const Vasa_GenericTypeInfo &r) {
        ABSENT(typeName);
        ABSENT(genericTypeName);
    });
    on_dirty_memory<Vasa_PropertyMetadata>([](const Vasa_PropertyMetadata &r) {
        ABSENT(allowedValue);
        // With no default value the tag is ANY_TYPE_NONE and the pointer null, which keeps a
        // property without a default apart from one whose default is zero or false.
        IS(defaultValue.type, ANY_TYPE_NONE);
        IS(defaultValue.data, nullptr);
        IS(hint, false);
        ABSENT(id);
        IS(mandatory, false);
        ABSENT(requirementsTypeHint);
        ABSENT(summary.key);
        ABSENT(type.typeName);
    });
    on_dirty_memory<Vasa_CapabilityMetadata>([](const Vasa_CapabilityMetadata &r) {
        IS(allowMultipleConstraints, false);
        ABSENT(capabilityId.id);
        IS(hint, false);
        ABSENT(keyId);
        IS(mandatory, false);
        ABSENT(propertyMetadata);
        ABSENT(summary.messageArg);
    });
    on_dirty_memory<Vasa_CapabilityMetadataPerCategory>([](const Vasa_CapabilityMetadataPerCategory &r) {
        ABSENT(capabilityMetadata);
        ABSENT(category);
    });
    on_dirty_memory<Vasa_NamespaceInfo>([](const Vasa_NamespaceInfo &r) {
        ABSENT(nameSpace);
        ABSENT(version);
    });
    on_dirty_memory<Vasa_VendorInfo>([](const Vasa_VendorInfo &r) {
        ABSENT(info.key);
        ABSENT(vendorUuid);
    });
    on_dirty_memory<Vasa_CapabilitySchema>([](const Vasa_CapabilitySchema &r) {
        // The schema holds its namespace and vendor records by value, so one member of each is
        // probed through the outer object.
        ABSENT(capMetadataPerCategory);
        ABSENT(namespaceInfo.nameSpace);
        ABSENT(schemaId);
        ABSENT(vendorInfo.vendorUuid);
    });
}

// Values the conversion layer's text tables rely on that do not follow the 0, 1, 2... pattern.
TEST(RecordDefaults, EventEnumerationsAreNotZeroBased) {
    // The literals are deliberate: comparing with numbers makes inserting or reordering
    // enumerators fail here, where names alone would go on matching each other.
    EXPECT_EQ(EVENT_CONFIG_UNDEFINED, -1);
    EXPECT_EQ(EVENT_CONFIG_UNKNOWN, 5);
    EXPECT_EQ(NEW, 6);
    EXPECT_EQ(EVENT_TYPE_UNDEFINED, -1);
    EXPECT_EQ(REBIND, 32);
    // Pins the storage size as well, so a change of the underlying type is noticed even when the
    // enumerator values stay the same.
    EXPECT_EQ(sizeof(Vasa_EventTypeEnum), 4u);
}

}  // namespace
