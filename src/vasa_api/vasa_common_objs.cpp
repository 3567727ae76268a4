/*
 * Releases the payloads that the data model's records hold by bare pointer, which their
 * destructors leave alone, and turns an entity type into its text. The release functions walk a
 * record down to its typed values, where free_Vasa_AnyType deletes each payload by its tag; sets
 * and ranges lead back into it, so nested values unwind by recursion. Deleted payloads leave a
 * null pointer or an emptied list, so a second call on the same record finds nothing, but copies
 * of it keep dangling pointers. The record passed in stays the caller's to delete.
 */
#include "vasa_common_objs.h"

#include <cstdint>

#include "log.h"

// Indexed by the enumerator's value, so the order must follow Vasa_EntityTypeEnum:
// STORAGE_CONTAINER is 13 and picks "StorageContainer".
const char *const ENTITY_TYPE_ENUM_STRING[VASA_ENTITY_TYPE_COUNT] = {
    "Undefined",
    "Unknown",
    "StorageArray",
    "StorageProcessor",
    "StoragePort",
    "StorageLun",
    "StorageFileSystem",
    "StorageCapability",
    "StorageCapabilitySchema",
    "CapabilitySchema",
    "CapabilityProfile",
    "DefaultProfile",
    "ResourceAssociation",
    "StorageContainer",
    "StorageObject",
    "ProtocolEndpoint",
    "VirtualVolumeInfo",
};

// Deletes the payload through the C++ type that the tag names, so the tag must match what was
// allocated with new. The Vasa_AnyType itself stays, since it may be a member or a list element; a
// holder that has it on the heap deletes it afterwards, as free_Vasa_Range does. A null pointer or
// null payload is a no-op.
void free_Vasa_AnyType(Vasa_AnyType *anyType) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_AnyType ENTER ========");
    if (!anyType || !anyType->data) {
        log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_AnyType EXIT ========");
        return;
    }
    void *data = anyType->data;
    switch (anyType->type) {
    case ANY_TYPE_STRING:
    case ANY_TYPE_INVALID_ARGUMENT:
    case ANY_TYPE_NOT_FOUND:
        log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_AnyType: releasing string payload, type %d",
                  static_cast<int>(anyType->type));
        delete static_cast<std::string *>(data);
        break;
    case ANY_TYPE_INT:
        log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_AnyType: releasing int payload");
        delete static_cast<int32_t *>(data);
        break;
    case ANY_TYPE_LONG:
        log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_AnyType: releasing long payload");
        delete static_cast<int64_t *>(data);
        break;
    case ANY_TYPE_BOOL:
        log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_AnyType: releasing bool payload");
        delete static_cast<bool *>(data);
        break;
    case ANY_TYPE_SET: {
        log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_AnyType: releasing discrete set payload");
        auto *set = static_cast<Vasa_DiscreteSet *>(data);
        // Deleting the set alone would drop its elements but leak their payloads, so those go
        // first.
        free_Vasa_DiscreteSet(set);
        delete set;
        break;
    }
    case ANY_TYPE_RANGE: {
        log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_AnyType: releasing range payload");
        auto *range = static_cast<Vasa_Range *>(data);
        free_Vasa_Range(range);
        delete range;
        break;
    }
    case ANY_TYPE_STORAGE_FAULT:
        log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_AnyType: releasing storage fault payload");
        // Holds only strings and a map of strings, so its destructor releases everything.
        delete static_cast<Vasa_StorageFault *>(data);
        break;
    case ANY_TYPE_NONE:
    case ANY_TYPE_TIME_SPAN:
        // These kinds have no payload: whatever `data` points to is not ours to delete.
        log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_AnyType: type %d carries no payload",
                  static_cast<int>(anyType->type));
        log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_AnyType EXIT ========");
        return;
    default:
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "free_Vasa_AnyType: Invalid type for anyType");
        log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_AnyType EXIT ========");
        return;
    }
    // Reached only after a payload was deleted; the null makes a repeated call return at the top.
    anyType->data = nullptr;
    log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_AnyType EXIT ========");
}

// Each bound is a heap object with a payload of its own, so the payload is freed before the bound
// is deleted. A null bound is skipped.
void free_Vasa_Range(Vasa_Range *range) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_Range ENTER ========");
    if (range) {
        if (range->max) {
            free_Vasa_AnyType(range->max);
            delete range->max;
            range->max = nullptr;
        }
        if (range->min) {
            free_Vasa_AnyType(range->min);
            delete range->min;
            range->min = nullptr;
        }
    }
    log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_Range EXIT ========");
}

void free_Vasa_DiscreteSet(Vasa_DiscreteSet *discreteSet) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_DiscreteSet ENTER ========");
    if (discreteSet) {
        // Elements are held by value: only their payloads need freeing, and clear() then drops the
        // elements.
        for (Vasa_AnyType &value : discreteSet->set) free_Vasa_AnyType(&value);
        discreteSet->set.clear();
    }
    log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_DiscreteSet EXIT ========");
}

void free_Vasa_BatchReturnStatus(Vasa_BatchReturnStatus *status) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_BatchReturnStatus ENTER ========");
    if (status) {
        for (Vasa_AnyType &value : status->errorRes.error) free_Vasa_AnyType(&value);
        status->errorRes.error.clear();
    }
    log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_BatchReturnStatus EXIT ========");
}

// Keeps the constraint and property lists with their ids, unlike the batch functions, which clear
// theirs. The loops must go by reference: with copies, the elements would keep pointers to deleted
// payloads and a second call would delete them again.
void free_Vasa_CapabilityInstance(Vasa_CapabilityInstance *capability) {
    if (!capability) return;
    for (Vasa_ConstraintInstance &constraint : capability->constraint)
        for (Vasa_PropertyInstance &property : constraint.propertyInstance) free_Vasa_AnyType(&property.value);
}

void free_Vasa_StorageProfile(Vasa_StorageProfile *profile) {
    if (!profile) return;
    for (Vasa_SubProfile &sub : profile->constraints.subProfiles)
        for (Vasa_CapabilityInstance &capability : sub.capability) free_Vasa_CapabilityInstance(&capability);
}

void ws2cpp_free_storageProfile(Vasa_StorageProfile &profile) {
    VP_TRACED(LOG_FINEST, "ws2cpp_free_storageProfile");
    free_Vasa_StorageProfile(&profile);
}

void ws2cpp_free_storageProfileLst(std::vector<Vasa_StorageProfile> &profiles) {
    VP_TRACED(LOG_FINEST, "ws2cpp_free_storageProfileLst");
    // Must come before clear(), which destroys the records and with them the pointers to their
    // payloads.
    for (Vasa_StorageProfile &profile : profiles) ws2cpp_free_storageProfile(profile);
    profiles.clear();
}

// Only messageArg carries typed values; the other members are strings that release themselves.
void free_Vasa_ExtendedElementDescription(Vasa_ExtendedElementDescription *description) {
    if (!description) return;
    for (Vasa_KeyAnyValue &arg : description->messageArg) free_Vasa_AnyType(&arg.value);
}

// Allowed values, the default value and the summary's arguments each need a payload of their own.
// A default that shared its pointer with an allowed value would be deleted twice.
void free_Vasa_PropertyMetadata(Vasa_PropertyMetadata *property) {
    if (!property) return;
    for (Vasa_AnyType &value : property->allowedValue) free_Vasa_AnyType(&value);
    free_Vasa_AnyType(&property->defaultValue);
    free_Vasa_ExtendedElementDescription(&property->summary);
}

void free_Vasa_CapabilityMetadataPerCategory(Vasa_CapabilityMetadataPerCategory *category) {
    if (!category) return;
    for (Vasa_CapabilityMetadata &capability : category->capabilityMetadata) {
        for (Vasa_PropertyMetadata &property : capability.propertyMetadata) free_Vasa_PropertyMetadata(&property);
        free_Vasa_ExtendedElementDescription(&capability.summary);
    }
}

void free_Vasa_CapabilitySchema(Vasa_CapabilitySchema *schema) {
    if (!schema) return;
    for (Vasa_CapabilityMetadataPerCategory &category : schema->capMetadataPerCategory)
        free_Vasa_CapabilityMetadataPerCategory(&category);
    free_Vasa_ExtendedElementDescription(&schema->vendorInfo.info);
}

void free_Vasa_BatchReturnStatusArray(Vasa_BatchReturnStatusArray *statusArray) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_BatchReturnStatusArray ENTER ========");
    if (statusArray) {
        // Each status frees its own error payloads before clear() drops the statuses.
        for (Vasa_BatchReturnStatus &status : statusArray->brsArray) free_Vasa_BatchReturnStatus(&status);
        statusArray->brsArray.clear();
    }
    log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_BatchReturnStatusArray EXIT ========");
}

// `result` is untyped, so `dataType` must still describe it when this runs. Both pointers are
// nulled afterwards, but only in this record, which is why just one of several copies may be
// released.
void free_Vasa_TaskInfo(Vasa_TaskInfo *taskInfo) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_TaskInfo ENTER ========");
    if (taskInfo) {
        if (taskInfo->error) {
            free_Vasa_AnyType(taskInfo->error);
            delete taskInfo->error;
            taskInfo->error = nullptr;
        }
        if (taskInfo->result) {
            free_TaskInfo_Result(taskInfo->dataType, taskInfo->result);
            taskInfo->result = nullptr;
        }
    }
    log_debug(LOG_FINER, __FILE__, __LINE__, "free_Vasa_TaskInfo EXIT ========");
}

// Gets the pointer by value and cannot null the holder's member; free_Vasa_TaskInfo does that
// after the call, and a direct caller must do the same.
void free_TaskInfo_Result(Tasks_ResultDataTypeEnum dataType, void *result) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "free_TaskInfo_Result ENTER ========");
    if (!result) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "free_TaskInfo_Result: result is NULL");
        log_debug(LOG_FINER, __FILE__, __LINE__, "free_TaskInfo_Result EXIT ========");
        return;
    }
    switch (dataType) {
    case TYPE_NONE:
        break;
    case TYPE_STRING:
        delete static_cast<std::string *>(result);
        break;
    case TYPE_PREPARE_SNAPSHOT_RESULT:
        // The parent info, statistics and id are held by value, so a plain delete is enough.
        delete static_cast<Vasa_PrepareSnapshotResult *>(result);
        break;
    case TYPE_BATCH_RETURN_STATUS_ARRAY: {
        auto *statusArray = static_cast<Vasa_BatchReturnStatusArray *>(result);
        free_Vasa_BatchReturnStatusArray(statusArray);
        delete statusArray;
        break;
    }
    default:
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "free_TaskInfo_Result: Invalid TaskInfo result dataType");
        break;
    }
    log_debug(LOG_FINER, __FILE__, __LINE__, "free_TaskInfo_Result EXIT ========");
}

// Accepts 2 to 16 only: ENTITY_UNDEFINED and ENTITY_UNKNOWN have texts in the table but are
// refused like numbers outside it. The range check also guards the array index. On failure `name`
// is left as it was.
bool get_entityTypeEnumStr(Vasa_EntityTypeEnum entityType, std::string &name, Vasa_VASAFault &fault) {
    if (entityType >= STORAGE_ARRAY && entityType <= VVOL_INFO) {
        name = ENTITY_TYPE_ENUM_STRING[entityType];
        return true;
    }
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "get_entityTypeEnumStr:\n        Invalid EntityType Enum: %d\n\n",
              static_cast<int>(entityType));
    // Assigned first, because the message below starts from the text that this fault returns.
    fault = STORAGE_FAULT;
    fault.setMessageId("CE0009");
    fault.setMessage(fault.getFaultString());
    fault.appendMessage(" : Details: Invalid EntityType enum");
    return false;
}
