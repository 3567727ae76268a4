// Conversion of the metro-cluster profile's operations.
#ifndef WS2VASA_VIRTUAL_METRO_STORAGE_CLUSTER_PROFILE_H
#define WS2VASA_VIRTUAL_METRO_STORAGE_CLUSTER_PROFILE_H

#include <string>
#include <vector>

#include "adb_types.h"
#include "vasa_vasafault.h"
#include "ws2vasa_faults.h"

// (dispatcher short name, operation) of the profile's operations.
#define WS2VASA_VIRTUAL_METRO_STORAGE_CLUSTER_FAULT_DISPATCHERS(X) \
    X(bindingChangeComplete, bindingChangeComplete) \
    X(cancelBindingChange, cancelBindingChange) \
    X(prepareForBindingChange, prepareForBindingChange)
WS2VASA_VIRTUAL_METRO_STORAGE_CLUSTER_FAULT_DISPATCHERS(WS2VASA_DECLARE_FAULT_DISPATCHER)

// What each operation declares, in the order of its fault numbers.
extern const std::vector<Ws2cppOperationFaults> kVirtualMetroStorageClusterOperationFaults;

// The request's vvolId entries in order (nil entries skipped) and, for prepareForBindingChange,
// destHostId (empty when absent). They never fail.
bool ws2cpp_set_vvolIds_bindingChngCmplt(const axutil_env_t *env, adb_bindingChangeComplete_t *request,
                                         std::vector<std::string> &vvolIds, Vasa_VASAFault &vFault);
bool ws2cpp_set_inputParams_cancelBindingChange(const axutil_env_t *env, adb_cancelBindingChange_t *request,
                                                std::vector<std::string> &vvolIds, Vasa_VASAFault &vFault);
bool ws2cpp_set_inputParams_prepareForBindingChange(const axutil_env_t *env, adb_prepareForBindingChange_t *request,
                                                    std::vector<std::string> &vvolIds, std::string &destHostId,
                                                    Vasa_VASAFault &vFault);

#endif
