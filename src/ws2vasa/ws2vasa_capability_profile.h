// Conversion of the capability profile's operations: the built-in capabilities and the capability
// of a LUN or a file system.
#ifndef WS2VASA_CAPABILITY_PROFILE_H
#define WS2VASA_CAPABILITY_PROFILE_H

#include <string>
#include <vector>

#include "adb_types.h"
#include "vasa2.h"
#include "ws2vasa_faults.h"

// Id lists in order, absent entries skipped; never fail.
bool ws2cpp_set_capUnqIds(const axutil_env_t *env, adb_queryStorageCapabilities_t *request,
                          std::vector<std::string> &ids, Vasa_VASAFault &fault);
bool ws2cpp_set_lunUniqueIds_associatedCap(const axutil_env_t *env, adb_queryAssociatedCapabilityForLun_t *request,
                                           std::vector<std::string> &ids, Vasa_VASAFault &fault);
bool ws2cpp_set_fsUids(const axutil_env_t *env, adb_queryAssociatedCapabilityForFileSystem_t *request,
                       std::vector<std::string> &ids, Vasa_VASAFault &fault);

// One StorageCapability per record (empty texts nil); an empty input builds no list.
bool ws2cpp_create_adbStorageCapList(const axutil_env_t *env, const std::vector<Vasa_StorageCapability> &caps,
                                     axutil_array_list_t **list, Vasa_VASAFault &fault);
bool ws2cpp_create_adbStorageCap(const axutil_env_t *env, const Vasa_StorageCapability &cap,
                                 adb_StorageCapability_t **object, Vasa_VASAFault &fault);

#endif
