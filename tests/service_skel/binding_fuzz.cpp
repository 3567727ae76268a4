// libFuzzer target of the binding's reader: the input is an XML document whose
// root element names the element class that reads it; what reads is written
// again.
#include <cstddef>
#include <cstdint>

#include "adb_test_support.h"

namespace {
axutil_env_t* g_env;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_env = axutil_env_create_all(AXIS2_LOG_LEVEL_CRITICAL);  // refusals are logged at error level
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    axiom_node_t* doc = axiom_xml_parse(g_env, reinterpret_cast<const char*>(data), size, nullptr);
    if (!doc) return 0;
    auto* root = static_cast<axiom_element_t*>(axiom_node_get_data_element(doc, g_env));
    const adb_sample_entry_t* e = entry_by_element(axiom_element_get_localname(root, g_env));
    if (e) {
        void* obj = e->create(g_env);
        axiom_node_t* cur = doc;
        if (e->deserialize(obj, g_env, &cur, nullptr, AXIS2_FALSE) == AXIS2_SUCCESS) {
            dump_object(g_env, obj);
            axiom_node_t* out = e->serialize(obj, g_env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr);
            if (out) axiom_node_free_tree(out, g_env);
        }
        e->free_fn(obj, g_env);
    }
    axiom_node_free_tree(doc, g_env);
    return 0;
}
