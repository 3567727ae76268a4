/*
 * Turns binding objects, XML trees and files into plain strings that tests can compare, and looks
 * up entries of the sample table. A dump starts in dump_object: dump walks an object's descriptor
 * and slots side by side, dump_value prints one value by its kind and goes back into dump for a
 * nested object, and any_text flattens an anyType subtree. TestEnv owns an engine environment and
 * collects the messages logged through it.
 */
#include "adb_test_support.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Only the message text is kept. It is copied into a std::string, so the sender's buffer may go
// away after the call.
void capture(void* ctx, axutil_log_levels_t, const char*, int, const char* message) {
    static_cast<TestEnv*>(ctx)->log.emplace_back(message);
}

// Keeps a value on one dump line. The backslash is doubled so that a real newline and the two
// characters \n in the text stay different. Null gives an empty string.
std::string escape(const char* s) {
    std::string out;
    for (; s && *s; ++s) {
        if (*s == '\\')
            out += "\\\\";
        else if (*s == '\n')
            out += "\\n";
        else
            out += *s;
    }
    return out;
}

axiom_element_t* elem(const axutil_env_t* env, axiom_node_t* n) {
    return static_cast<axiom_element_t*>(axiom_node_get_data_element(n, env));
}

// anyType: the holder's xsi:type (local part) and its content.
std::string any_text(const axutil_env_t* env, axiom_node_t* holder) {
    axiom_element_t* e = elem(env, holder);
    std::string type;
    axutil_hash_t* attrs = axiom_element_get_all_attributes(e, env);
    if (attrs) {
        // The key is local name and namespace joined by a bar, so the attribute is found whatever
        // prefix the document uses.
        auto* a = static_cast<axiom_attribute_t*>(
            axutil_hash_get(attrs, "type|http://www.w3.org/2001/XMLSchema-instance", AXIS2_HASH_KEY_STRING));
        if (a) {
            type = axiom_attribute_get_value(a, env);
            // The prefix is dropped because it may change between two writings: xs:int and xsd:int
            // both give int.
            auto colon = type.find(':');
            if (colon != std::string::npos) type = type.substr(colon + 1);
        }
    }
    std::string content;
    for (axiom_node_t* c = axiom_node_get_first_child(holder, env); c; c = axiom_node_get_next_sibling(c, env)) {
        if (axiom_node_get_node_type(c, env) == AXIOM_TEXT)
            content += axiom_text_get_value(static_cast<axiom_text_t*>(axiom_node_get_data_element(c, env)), env);
        else if (axiom_node_get_node_type(c, env) == AXIOM_ELEMENT)
            content += "<" + std::string(axiom_element_get_localname(elem(env, c), env)) + ">" + any_text(env, c) + "</>";
    }
    // An int 5 gives "@int:5"; a set gives
    // "@DiscreteSet:<values>@string:a</><values>@string:b</>".
    return "@" + type + ":" + escape(content.c_str());
}

void dump_value(const axutil_env_t* env, const adb_field_desc_t* f, void* p, const adb_slot_t& s,
                const std::string& path, std::vector<std::string>& out);

void dump(const axutil_env_t* env, const adb_object_t* o, const std::string& prefix, std::vector<std::string>& out) {
    const adb_type_desc_t* d = o->desc;
    for (int i = 0; i < d->nfields; ++i) {
        const adb_field_desc_t* f = &d->fields[i];
        const adb_slot_t& s = o->slot[i];
        // An absent field gives no line at all, while a nil one (set == 2) gives "=(nil)", so the
        // two never compare equal.
        if (!s.set) continue;
        std::string path = prefix + f->name;
        if (s.set == 2) {
            out.push_back(path + "=(nil)");
            continue;
        }
        if (f->flags & ADB_F_LIST) {
            auto* l = static_cast<axutil_array_list_t*>(s.v.p);
            // Entries are numbered, as in "certificate[1]=(nil)". An empty list adds no line and
            // so looks like an absent one.
            int n = axutil_array_list_size(l, env);
            for (int k = 0; k < n; ++k) {
                void* e = axutil_array_list_get(l, env, k);
                std::string ep = path + "[" + std::to_string(k) + "]";
                if (!e)
                    out.push_back(ep + "=(nil)");
                else
                    dump_value(env, f, e, s, ep, out);
            }
        } else {
            dump_value(env, f, s.v.p, s, path, out);
        }
    }
}

// Pointer kinds are read from p, which is the slot's own pointer or one list entry; bool, int and
// long are read from the slot.
void dump_value(const axutil_env_t* env, const adb_field_desc_t* f, void* p, const adb_slot_t& s,
                const std::string& path, std::vector<std::string>& out) {
    switch (f->kind) {
    case ADB_K_STRING: out.push_back(path + "=" + escape(static_cast<const char*>(p))); break;
    case ADB_K_BOOL: out.push_back(path + "=" + (s.v.b ? "true" : "false")); break;
    case ADB_K_INT: out.push_back(path + "=" + std::to_string(s.v.i)); break;
    case ADB_K_LONG: out.push_back(path + "=" + std::to_string(static_cast<long long>(s.v.l))); break;
    case ADB_K_DATETIME: {
        char* t = axutil_date_time_serialize_date_time(static_cast<axutil_date_time_t*>(p), env);
        out.push_back(path + "=" + (t ? t : "(bad)"));
        AXIS2_FREE(env->allocator, t);
        break;
    }
    case ADB_K_BASE64: {
        char* t = axutil_base64_binary_get_encoded_binary(static_cast<axutil_base64_binary_t*>(p), env);
        out.push_back(path + "=" + (t ? t : "(bad)"));
        AXIS2_FREE(env->allocator, t);
        break;
    }
    case ADB_K_ANY: out.push_back(path + "=" + any_text(env, static_cast<axiom_node_t*>(p))); break;
    case ADB_K_OBJ: {
        auto* sub = static_cast<const adb_object_t*>(p);
        // The name comes from the object's own descriptor, so a derived object shows its real type
        // and its added fields.
        out.push_back(path + "@type=" + sub->desc->xml_name);
        dump(env, sub, path + "/", out);
        break;
    }
    default: out.push_back(path + "=(unknown kind)");
    }
}

}  // namespace

TestEnv::TestEnv() : env(axutil_env_create_all(AXIS2_LOG_LEVEL_TRACE)) {
    // The sink holds the address of this object, so a TestEnv must stay where it was built.
    axutil_log_set_sink(env->log, capture, this);
}

TestEnv::~TestEnv() { axutil_env_free(env); }

const adb_sample_entry_t* entry_by_cname(const std::string& cname) {
    for (int k = 0; k < adb_sample_count; ++k)
        if (cname == adb_sample_table[k].desc->cname) return &adb_sample_table[k];
    return nullptr;
}

const adb_sample_entry_t* entry_by_element(const std::string& xml_name) {
    // Types that are not elements are passed over even if their XML name matches.
    for (int k = 0; k < adb_sample_count; ++k)
        if (adb_sample_table[k].desc->is_element && xml_name == adb_sample_table[k].desc->xml_name)
            return &adb_sample_table[k];
    return nullptr;
}

std::string to_xml(const axutil_env_t* env, axiom_node_t* node) {
    char* s = axiom_node_to_string(node, env);
    std::string out = s ? s : "";
    AXIS2_FREE(env->allocator, s);
    return out;
}

axiom_node_t* parse_xml(const axutil_env_t* env, const std::string& text) {
    return axiom_xml_parse(env, text.data(), text.size(), nullptr);
}

std::vector<std::string> dump_object(const axutil_env_t* env, const void* object) {
    std::vector<std::string> out;
    if (object) dump(env, static_cast<const adb_object_t*>(object), "", out);
    return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
