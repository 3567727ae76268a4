// libFuzzer target of the typed-value reader: the input is the typed element. Whatever reads is
// written as a task's error, and the body read back must give the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log.h"
#include "vasa_common_objs.h"
#include "ws2vasa_anytype.h"

namespace {

axutil_env_t *g_env;

bool same(const Vasa_AnyType &a, const Vasa_AnyType &b) {
    if (a.type != b.type || !a.data != !b.data) return false;
    if (!a.data) return true;
    switch (a.type) {
    case ANY_TYPE_STRING: return *static_cast<std::string *>(a.data) == *static_cast<std::string *>(b.data);
    case ANY_TYPE_INT: return *static_cast<int32_t *>(a.data) == *static_cast<int32_t *>(b.data);
    case ANY_TYPE_LONG: return *static_cast<int64_t *>(a.data) == *static_cast<int64_t *>(b.data);
    case ANY_TYPE_BOOL: return *static_cast<bool *>(a.data) == *static_cast<bool *>(b.data);
    case ANY_TYPE_SET: {
        const auto &x = static_cast<Vasa_DiscreteSet *>(a.data)->set;
        const auto &y = static_cast<Vasa_DiscreteSet *>(b.data)->set;
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i])) return false;
        return true;
    }
    case ANY_TYPE_RANGE: {
        auto *x = static_cast<Vasa_Range *>(a.data);
        auto *y = static_cast<Vasa_Range *>(b.data);
        return same(*x->max, *y->max) && same(*x->min, *y->min);
    }
    default: return false;
    }
}

// An untyped member is written as an empty element without a type, which the reader refuses.
bool has_untyped_member(const Vasa_AnyType &v) {
    if (v.type == ANY_TYPE_SET) {
        for (const Vasa_AnyType &m : static_cast<Vasa_DiscreteSet *>(v.data)->set)
            if (m.type == ANY_TYPE_NONE || has_untyped_member(m)) return true;
    } else if (v.type == ANY_TYPE_RANGE) {
        auto *r = static_cast<Vasa_Range *>(v.data);
        return r->max->type == ANY_TYPE_NONE || r->min->type == ANY_TYPE_NONE || has_untyped_member(*r->max) ||
               has_untyped_member(*r->min);
    }
    return false;
}

axiom_node_t *find(axiom_node_t *node, const char *name) {
    for (axiom_node_t *c = axiom_node_get_first_child(node, g_env); c; c = axiom_node_get_next_sibling(c, g_env)) {
        if (axiom_node_get_node_type(c, g_env) != AXIOM_ELEMENT) continue;
        auto *e = static_cast<axiom_element_t *>(axiom_node_get_data_element(c, g_env));
        if (std::strcmp(axiom_element_get_localname(e, g_env), name) == 0) return c;
        if (axiom_node_t *found = find(c, name)) return found;
    }
    return nullptr;
}

void write_and_reread(const Vasa_AnyType &value) {
    Vasa_TaskInfo task;
    task.name = "fuzz";
    task.startTime = 1;
    task.taskId = "f:vp:1";
    task.taskState = TASK_ERROR;
    task.error = const_cast<Vasa_AnyType *>(&value);
    axiom_node_t *node = nullptr;
    Vasa_VASAFault fault;
    if (!ws2cpp_create_adbGetTaskUpdateResNode(g_env, task, &node, fault)) std::abort();  // what reads, writes
    axis2_char_t *xml = axiom_node_to_string(node, g_env);
    axiom_node_free_tree(node, g_env);
    axiom_xml_limits_t limits = {AXIOM_XML_DEFAULT_MAX_BYTES, 1000, 0, 0, 0};
    axiom_node_t *doc = axiom_xml_parse(g_env, xml, std::strlen(xml), &limits);
    if (!doc) std::abort();  // what is written parses
    AXIS2_FREE(g_env->allocator, xml);
    axiom_node_t *error = find(doc, "error");
    if (ws2cpp_anyType_has_value(&value) && !has_untyped_member(value)) {
        Vasa_AnyType back;
        if (!error || !ws2cpp_deserialize_anyType(g_env, error, back, fault) || !same(value, back)) std::abort();
        free_Vasa_AnyType(&back);
    }
    axiom_node_free_tree(doc, g_env);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    vp_log_level = 0;  // the reader's log lines would only slow the run down
    g_env = axutil_env_create_all(AXIS2_LOG_LEVEL_CRITICAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Deeper than the reader's own limit, so that it is the reader that refuses.
    axiom_xml_limits_t limits = {64 * 1024, 200, 0, 0, 0};
    axiom_node_t *doc = axiom_xml_parse(g_env, reinterpret_cast<const char *>(data), size, &limits);
    if (!doc) return 0;
    Vasa_AnyType value;
    Vasa_VASAFault fault;
    if (ws2cpp_set_vasa_anyType(g_env, axiom_node_get_first_child(doc, g_env), value, fault)) {
        write_and_reread(value);
        free_Vasa_AnyType(&value);
    } else if (value.data) {
        std::abort();  // a refused value keeps no payload
    }
    axiom_node_free_tree(doc, g_env);
    return 0;
}
