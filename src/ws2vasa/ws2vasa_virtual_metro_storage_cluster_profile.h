// Conversion of the metro-cluster profile's operations.
#ifndef WS2VASA_VIRTUAL_METRO_STORAGE_CLUSTER_PROFILE_H
#define WS2VASA_VIRTUAL_METRO_STORAGE_CLUSTER_PROFILE_H

#include <string>
#include <vector>

#include "adb_types.h"
#include "vasa_vasafault.h"
#include "ws2vasa_faults.h"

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
