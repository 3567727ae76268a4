// Release helpers for the heap payloads of the data model, and the VASA entity type names.
//
// Typed values, ranges, sets, task results and batch error values copy shallowly and their
// destructors leave their payloads alone; whoever is finished with one releases it here, once.
// Every function takes a pointer and does nothing for null.
#ifndef VASA_COMMON_OBJS_H
#define VASA_COMMON_OBJS_H

#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

constexpr int VASA_ENTITY_TYPE_COUNT = 17;

// Indexed by Vasa_EntityTypeEnum value; entries 0 and 1 are placeholders that are never sent.
extern const char *const ENTITY_TYPE_ENUM_STRING[VASA_ENTITY_TYPE_COUNT];

// Deletes the payload by tag and nulls `data`; the tag stays. An unknown tag releases nothing.
void free_Vasa_AnyType(Vasa_AnyType *anyType);
// Releases both bounds (payload, then the bound object) and nulls them; the range object stays.
void free_Vasa_Range(Vasa_Range *range);
// Releases every element's payload and empties the set; the set object stays.
void free_Vasa_DiscreteSet(Vasa_DiscreteSet *discreteSet);
// Releases the payload of every error value of errorRes and empties that list.
void free_Vasa_BatchReturnStatus(Vasa_BatchReturnStatus *status);
// Releases the value of every property instance; the records and lists stay.
void free_Vasa_CapabilityInstance(Vasa_CapabilityInstance *capability);
// free_Vasa_CapabilityInstance on every capability of every sub-profile.
void free_Vasa_StorageProfile(Vasa_StorageProfile *profile);
// The same on a profile held by reference (the conversion layer's release names).
void ws2cpp_free_storageProfile(Vasa_StorageProfile &profile);
// The above for each profile, then the list is emptied.
void ws2cpp_free_storageProfileLst(std::vector<Vasa_StorageProfile> &profiles);
// Releases the value of every message argument; the description stays.
void free_Vasa_ExtendedElementDescription(Vasa_ExtendedElementDescription *description);
// Releases every allowed value, the default value and the summary's message arguments.
void free_Vasa_PropertyMetadata(Vasa_PropertyMetadata *property);
// free_Vasa_PropertyMetadata on every property of every capability, and each capability's summary.
void free_Vasa_CapabilityMetadataPerCategory(Vasa_CapabilityMetadataPerCategory *category);
// Every category of the schema, then the vendor description's message arguments.
void free_Vasa_CapabilitySchema(Vasa_CapabilitySchema *schema);
// free_Vasa_BatchReturnStatus on every element, then empties brsArray; the array object stays.
void free_Vasa_BatchReturnStatusArray(Vasa_BatchReturnStatusArray *statusArray);
// Releases `error` (payload and object) and `result` (by dataType) and nulls both.
void free_Vasa_TaskInfo(Vasa_TaskInfo *taskInfo);
// Deletes a task result of the given kind; TYPE_BATCH_RETURN_STATUS_LIST and unknown kinds are
// logged and left alone.
void free_TaskInfo_Result(Tasks_ResultDataTypeEnum dataType, void *result);

// For STORAGE_ARRAY..VVOL_INFO sets `name` and answers true; otherwise a "CE0009" storage fault,
// `name` unchanged, false.
bool get_entityTypeEnumStr(Vasa_EntityTypeEnum entityType, std::string &name, Vasa_VASAFault &fault);

#endif
