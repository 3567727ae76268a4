// libFuzzer target of the storage-profile reader: the input is the content of a createVirtualVolume
// request's storageProfile element (prefixes p, c, t, xsi and xs declared around it). Whatever the
// binding accepts is read; a reading that succeeds is released, one that fails must hold no typed
// value (the address sanitizer reports any leak either way).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "adb_createVirtualVolume.h"
#include "log.h"
#include "vasa_common_objs.h"
#include "ws2vasa_common.h"

namespace {

axutil_env_t *g_env;

const char kHead[] =
    "<m:createVirtualVolume xmlns:m=\"http://com.vmware.vim.vasa/2.0/xsd\""
    " xmlns:p=\"http://profile.policy.data.vasa.vim.vmware.com/xsd\""
    " xmlns:c=\"http://capability.policy.data.vasa.vim.vmware.com/xsd\""
    " xmlns:t=\"http://types.capability.policy.data.vasa.vim.vmware.com/xsd\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
    "<m:containerId>c</m:containerId><m:vvolType>Data</m:vvolType><m:storageProfile>";
const char kTail[] = "</m:storageProfile><m:sizeInMB>1</m:sizeInMB></m:createVirtualVolume>";

bool holds_a_value(const Vasa_StorageProfile &profile) {
    for (const Vasa_SubProfile &sub : profile.constraints.subProfiles)
        for (const Vasa_CapabilityInstance &capability : sub.capability)
            for (const Vasa_ConstraintInstance &constraint : capability.constraint)
                for (const Vasa_PropertyInstance &property : constraint.propertyInstance)
                    if (property.value.data) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    vp_log_level = 0;  // the reader's log lines would only slow the run down
    g_env = axutil_env_create_all(AXIS2_LOG_LEVEL_CRITICAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string xml = kHead + std::string(reinterpret_cast<const char *>(data), size) + kTail;
    axiom_xml_limits_t limits = {64 * 1024, 200, 0, 0, 0};
    axiom_node_t *doc = axiom_xml_parse(g_env, xml.c_str(), xml.size(), &limits);
    if (!doc) return 0;
    adb_createVirtualVolume_t *request = adb_createVirtualVolume_create(g_env);
    axiom_node_t *at = doc;
    if (adb_createVirtualVolume_deserialize(request, g_env, &at, nullptr, AXIS2_TRUE) == AXIS2_SUCCESS) {
        if (adb_StorageProfile_t *adbProfile = adb_createVirtualVolume_get_storageProfile(request, g_env)) {
            Vasa_StorageProfile profile;
            Vasa_VASAFault fault;
            if (ws2cpp_set_vasa_storageProfile(g_env, adbProfile, profile, fault))
                ws2cpp_free_storageProfile(profile);
            else if (holds_a_value(profile))
                std::abort();  // a failed reading keeps no typed value
        }
    }
    adb_createVirtualVolume_free(request, g_env);
    axiom_node_free_tree(doc, g_env);
    return 0;
}
