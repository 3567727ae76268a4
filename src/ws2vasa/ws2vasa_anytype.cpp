// Writer core of hand-written response bodies, and the typed-value writer.
#include "ws2vasa_anytype.h"

#include <new>

#include "adb_types.h"
#include "log.h"
#include "ws2vasa_anytype_internal.h"
#include "ws2vasa_common.h"

namespace {

using ws2vasa::checked;

// Binds the prefix on the element, which owns the namespace once it has accepted it. The bad_alloc
// thrown on failure ends in ws2cpp_create_response_node, which turns it into a fault.
void declare(const axutil_env_t *env, axiom_element_t *element, const char *uri, const char *prefix) {
    axiom_namespace_t *ns = checked(axiom_namespace_create(env, uri, prefix));
    if (axiom_element_declare_namespace_assume_param_ownership(element, env, ns) != AXIS2_SUCCESS) {
        axiom_namespace_free(ns, env);  // does nothing when the element kept it
        throw std::bad_alloc();
    }
}

// Enters a copy of prefix for uri; the table's value once entered.
axis2_char_t *enter(const axutil_env_t *env, axutil_hash_t *namespaces, const char *uri, const char *prefix) {
    // The table owns its prefixes, and ws2cpp_free_namespaces releases them, so it needs its own
    // copy. The uri is stored as the pointer given and must outlive the table.
    axis2_char_t *copy = checked(axutil_strdup(env, prefix));
    axutil_hash_set(namespaces, uri, AXIS2_HASH_KEY_STRING, copy);
    // Setting an entry reports no result, so reading it back is how a failed insertion is noticed.
    if (axutil_hash_get(namespaces, uri, AXIS2_HASH_KEY_STRING) != copy) {
        AXIS2_FREE(env->allocator, copy);
        throw std::bad_alloc();
    }
    return copy;
}

}  // namespace

namespace ws2vasa {

const char kNsXsi[] = "http://www.w3.org/2001/XMLSchema-instance";
const char kNsXs[] = "http://www.w3.org/2001/XMLSchema";
// A second prefix for the kNsXsi namespace, used on typed values. The table holds one prefix per
// namespace, so this one is declared on the element without being entered there.
const char kTypePrefix[] = "s0";

// The wanted prefix counts only if the namespace is new. Otherwise the one in the table is
// returned, so callers must write the result and not the text they asked for.
const axis2_char_t *fixed_prefix(const axutil_env_t *env, axiom_element_t *element, axutil_hash_t *namespaces,
                                 const char *uri, const char *wanted) {
    auto *prefix = static_cast<axis2_char_t *>(axutil_hash_get(namespaces, uri, AXIS2_HASH_KEY_STRING));
    if (prefix) return prefix;
    // Entered before it is declared: if the declaration throws, the copy is already in the table
    // and goes with it.
    prefix = enter(env, namespaces, uri, wanted);
    if (element) declare(env, element, uri, wanted);
    return prefix;
}

void declare_type_prefix(const axutil_env_t *env, axiom_element_t *element) {
    // Asks the element and not the table, so that many typed values in one response declare the
    // prefix once.
    if (!element || axiom_element_find_declared_namespace(element, env, kNsXsi, kTypePrefix)) return;
    declare(env, element, kNsXsi, kTypePrefix);
}

const axis2_char_t *prefix(const axutil_env_t *env, axiom_element_t *element, axutil_hash_t *namespaces,
                           int *next_ns_index, const char *uri) {
    axis2_char_t *found = nullptr;
    ws2cpp_set_prefix(env, element, namespaces, uri, &found, next_ns_index);
    return found;
}

// Finishes a start tag the caller left open, so it must run once per tag: "<n0:values" followed by
// this text becomes "<n0:values s0:type="xs:int">". The prefixes must already be declared on the
// enclosing element.
void write_type(const axutil_env_t *env, axutil_stream_t *stream, const char *attribute_prefix,
                const char *type_prefix, const char *type_name) {
    std::string text = " ";
    text += attribute_prefix;
    text += ":type=\"";
    // Without a type prefix the type name is written unqualified.
    if (type_prefix && *type_prefix) {
        text += type_prefix;
        text += ':';
    }
    text += type_name;
    text += "\">";
    ws2cpp_write(env, stream, text);
}

// Must succeed before anything is written through the object, because it fetches the stream from
// the node. On failure the fault is already set.
bool Out::open(const char *writer) { return ws2cpp_get_stream(env, node, writer, &stream, fault); }

// Starts a record inside a tag its caller left open: the type attribute written here also closes
// that tag, and child elements may follow.
bool Out::record(const char *writer, const char *type_ns, const char *type_name) {
    if (!open(writer)) return false;
    ws2cpp_write_type_attribute(env, stream, element, namespaces, next_ns_index, type_ns, type_name);
    return true;
}

}  // namespace ws2vasa

using namespace ws2vasa;

namespace {

// ---- typed values ----

bool write_any(Out out, const Vasa_AnyType *value, int depth);

// For numbers and true or false. The text is not passed through ws2cpp_xml_escape here, so strings
// take ws2cpp_serialize_anytype_string instead.
bool write_scalar(Out out, const char *xs_prefix, const char *type_name, const std::string &text,
                  const char *writer) {
    if (!out.open(writer)) return false;
    write_type(out.env, out.stream, kTypePrefix, xs_prefix, type_name);
    out.put(text);
    return true;
}

bool ws2cpp_serialize_anytype_discreteSet(Out out, const Vasa_DiscreteSet &set, int depth) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_anytype_discreteSet: Enter");
    // Refused before this function writes anything, since a set without members has no valid form
    // here.
    if (set.set.empty()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_serialize_anytype_discreteSet: Nil value found in non-nillable property, values list is "
                  "empty");
        ws2cpp_set_conversion_fault(out.fault, "Nil value found in non-nillable property, values list is empty");
        return false;
    }
    if (!out.open("ws2cpp_serialize_anytype_discreteSet")) return false;
    const char *c = out.prefix_of(ADB_NS_TYPES_CAPABILITY_POLICY_DATA);
    write_type(out.env, out.stream, kTypePrefix, c, "DiscreteSet");
    std::string start, end;
    // The start tag stays open because write_any adds the member's type and the closing bracket.
    // With the prefixes n0 and xs, a set of the ints 1 and 2 gives "<n0:values
    // s0:type="xs:int">1</n0:values><n0:values s0:type="xs:int">2</n0:values>".
    ws2cpp_set_start_end_tags(c, "values", false, start, end);
    for (const Vasa_AnyType &member : set.set) {
        out.put(start);
        // A member may itself be a set or a range, so the depth grows with it and write_any can
        // stop the recursion.
        if (!write_any(out, &member, depth + 1)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "ws2cpp_serialize_anytype_discreteSet: ws2cpp_serialize_anyType failed");
            return false;
        }
        out.put(end);
    }
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_anytype_discreteSet: Exit");
    return true;
}

bool ws2cpp_serialize_anytype_range(Out out, const Vasa_Range &range, int depth) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_anytype_range: Enter");
    // Both bounds must be there. A bound that is there but has no content passes and becomes an
    // empty element.
    if (!range.max || !range.min) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_serialize_anytype_range: Nil value found in non-nillable property");
        ws2cpp_set_conversion_fault(out.fault, "Nil value found in non-nillable property");
        return false;
    }
    if (!out.open("ws2cpp_serialize_anytype_range")) return false;
    const char *c = out.prefix_of(ADB_NS_TYPES_CAPABILITY_POLICY_DATA);
    write_type(out.env, out.stream, kTypePrefix, c, "Range");
    // The list fixes the order of the elements, max before min.
    for (auto bound : {std::make_pair("max", range.max), std::make_pair("min", range.min)}) {
        std::string start, end;
        ws2cpp_set_start_end_tags(c, bound.first, false, start, end);
        out.put(start);
        if (!write_any(out, bound.second, depth + 1)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "ws2cpp_serialize_anytype_range: ws2cpp_serialize_anyType failed");
            return false;
        }
        out.put(end);
    }
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_anytype_range: Exit");
    return true;
}

// Writes the children of a fault whose start tag is already finished: the exception text, the
// message id if there is one, then the parameters.
bool ws2cpp_serialize_storageFault(Out out, const Vasa_StorageFault &sf, const char *xs_prefix,
                                   const char *fault_prefix, const char *msg_prefix) {
    if (!ws2cpp_serialize_exception(out.env, sf.exception, out.node, kTypePrefix, xs_prefix, msg_prefix, out.fault))
        return false;
    if (!sf.faultMsgId.empty()) out.text(fault_prefix, "faultMessageId", sf.faultMsgId);
    std::string start, end;
    ws2cpp_set_start_end_tags(fault_prefix, "parameterList", false, start, end);
    // A parameterList element is repeated for each pair, and no pairs means no element. Its start
    // tag is left open for ws2cpp_serialize_nameValuePair, which adds the type.
    for (const auto &pair : sf.nvPairLst) {
        out.put(start);
        if (!ws2cpp_serialize_nameValuePair(out.env, pair.first, pair.second, out.node, out.element, out.namespaces,
                                            out.next_ns_index, out.fault))
            return false;
        out.put(end);
    }
    return true;
}

// InvalidArgument, NotFound and StorageFault values. Their "Exception" child is declared by the
// schema's base type Exception, so it lives in the message namespace, not the fault namespace.
bool ws2cpp_serialize_anytype_fault(Out out, const Vasa_AnyType &value, const char *xs_prefix) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_anytype_fault: Enter");
    if (!out.open("ws2cpp_serialize_anytype_fault")) return false;
    const char *f = out.prefix_of(ADB_NS_FAULT);
    const char *msg = out.prefix_of(ADB_NS_VASA_MSG);
    bool ok;
    // The type also decides what data points to: a Vasa_StorageFault here, a plain string for the
    // other two kinds.
    if (value.type == ANY_TYPE_STORAGE_FAULT) {
        write_type(out.env, out.stream, kTypePrefix, f, "StorageFault");
        ok = ws2cpp_serialize_storageFault(out, *static_cast<const Vasa_StorageFault *>(value.data), xs_prefix, f,
                                           msg);
    } else {
        write_type(out.env, out.stream, kTypePrefix, f,
                   value.type == ANY_TYPE_INVALID_ARGUMENT ? "InvalidArgument" : "NotFound");
        ok = ws2cpp_serialize_exception(out.env, *static_cast<const std::string *>(value.data), out.node, kTypePrefix,
                                        xs_prefix, msg, out.fault);
    }
    if (ok) log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_anytype_fault: Exit");
    return ok;
}

// Writes a value's type and content into an element whose start tag the caller left open; the
// caller also writes the end tag. Sets and ranges come back here for their members. After a false
// return the output may be cut off in the middle, so the response has to be dropped.
bool write_any(Out out, const Vasa_AnyType *value, int depth) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_anyType: Enter");
    if (!out.open("ws2cpp_serialize_anyType")) return false;
    // Relies on the enum's order, with ANY_TYPE_NONE lowest and ANY_TYPE_STORAGE_FAULT highest. A
    // null value passes and is taken as one without content.
    if (value && (value->type < ANY_TYPE_NONE || value->type > ANY_TYPE_STORAGE_FAULT)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "\nws2cpp_serialize_anyType: Invalid type for anyType");
        ws2cpp_set_conversion_fault(out.fault, "Invalid type for anyType");
        return false;
    }
    // The tag is still finished, so the caller's end tag fits and an empty element results. Coming
    // before the depth check, this also lets an empty value stand at the limit.
    if (!ws2cpp_anyType_has_value(value)) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_anyType: value without content");
        out.put(">");
        return true;
    }
    // The outermost value has depth 0, so depths up to the limit minus one are written. This
    // bounds the recursion for nested sets and ranges.
    if (depth >= WS2VASA_ANYTYPE_MAX_DEPTH) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_serialize_anyType: value nested deeper than %d levels",
                  WS2VASA_ANYTYPE_MAX_DEPTH);
        ws2cpp_set_conversion_fault(out.fault, "Typed value nested too deeply");
        return false;
    }
    // Must come before any type attribute is written, as they all use this prefix.
    declare_type_prefix(out.env, out.element);
    const char *xs = fixed_prefix(out.env, out.element, out.namespaces, kNsXs, "xs");
    bool ok = false;
    const char *failed = nullptr;
    // The casts go by the type alone, so whoever fills a value must set type and data together: an
    // int needs an int32_t behind it, a long an int64_t.
    switch (value->type) {
    case ANY_TYPE_STRING:
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_anyType: String type");
        ok = ws2cpp_serialize_anytype_string(out.env, *static_cast<const std::string *>(value->data), out.node,
                                             kTypePrefix, xs, out.fault);
        failed = "ws2cpp_serialize_anytype_string";
        break;
    case ANY_TYPE_INT:
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_anyType: Int type");
        ok = write_scalar(out, xs, "int", std::to_string(*static_cast<const int32_t *>(value->data)),
                          "ws2cpp_serialize_anytype_int");
        failed = "ws2cpp_serialize_anytype_int";
        break;
    case ANY_TYPE_LONG:
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_anyType: Long type");
        ok = write_scalar(out, xs, "long", std::to_string(*static_cast<const int64_t *>(value->data)),
                          "ws2cpp_serialize_anytype_long");
        failed = "ws2cpp_serialize_anytype_long";
        break;
    case ANY_TYPE_BOOL:
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_anyType: Boolean type");
        ok = write_scalar(out, xs, "boolean", *static_cast<const bool *>(value->data) ? "true" : "false",
                          "ws2cpp_serialize_anytype_bool");
        failed = "ws2cpp_serialize_anytype_bool";
        break;
    case ANY_TYPE_SET:
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_anyType: DiscreteSet type");
        ok = ws2cpp_serialize_anytype_discreteSet(out, *static_cast<const Vasa_DiscreteSet *>(value->data), depth);
        failed = "ws2cpp_serialize_anytype_discreteSet";
        break;
    case ANY_TYPE_RANGE:
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_anyType: Range type");
        ok = ws2cpp_serialize_anytype_range(out, *static_cast<const Vasa_Range *>(value->data), depth);
        failed = "ws2cpp_serialize_anytype_range";
        break;
    // A type added within the enum's range needs its own case above. Here its data would be read
    // as a string and written as NotFound.
    default:  // the three fault kinds; the others were handled above
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_anyType: %s type",
                  value->type == ANY_TYPE_INVALID_ARGUMENT ? "InvalidArgument"
                  : value->type == ANY_TYPE_NOT_FOUND      ? "NotFound"
                                                           : "StorageFault");
        ok = ws2cpp_serialize_anytype_fault(out, *value, xs);
        failed = "ws2cpp_serialize_anytype_fault";
        break;
    }
    if (!ok) log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_serialize_anyType: %s failed", failed);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_anyType: Exit");
    return ok;
}

}  // namespace

// ---- writer core ----

void ws2cpp_set_prefix(const axutil_env_t *env, axiom_element_t *parent_element, axutil_hash_t *namespaces,
                       const axis2_char_t *resp_ns, axis2_char_t **p_prefix, int *next_ns_index) {
    // Hands out one prefix per namespace for the whole response. The first new namespace gets
    // "n0", the next "n1", and one already in the table keeps its prefix without using up a
    // number.
    auto *prefix = static_cast<axis2_char_t *>(axutil_hash_get(namespaces, resp_ns, AXIS2_HASH_KEY_STRING));
    if (!prefix) {
        std::string made = "n" + std::to_string((*next_ns_index)++);
        prefix = enter(env, namespaces, resp_ns, made.c_str());
        // Without an element the prefix is just entered, and declaring it is left to the caller.
        if (parent_element) declare(env, parent_element, resp_ns, prefix);
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_prefix: p_prefix: %s", prefix);
    }
    *p_prefix = prefix;
}

// Prefix "n" and element "return" give "<n:return" and "</n:return>". The closing bracket is added
// on request; leaving it off makes room for a type attribute. A null or empty prefix gives an
// unqualified name.
void ws2cpp_set_start_end_tags(const axis2_char_t *prefix, const axis2_char_t *element, bool close_start_tag,
                               std::string &start_tag, std::string &end_tag) {
    std::string qname;
    if (prefix && *prefix) {
        qname = prefix;
        qname += ':';
    }
    qname += element;
    start_tag = "<" + qname;
    if (close_start_tag) start_tag += '>';
    end_tag = "</" + qname + ">";
}

// Releases the prefix copies made by enter and then the table. The keys belong to the callers and
// are left alone.
void ws2cpp_free_namespaces(const axutil_env_t *env, axutil_hash_t *namespaces) {
    if (!namespaces) return;
    for (axutil_hash_index_t *hi = axutil_hash_first(namespaces, env); hi; hi = axutil_hash_next(env, hi)) {
        void *prefix = nullptr;
        axutil_hash_this(hi, nullptr, nullptr, &prefix);
        AXIS2_FREE(env->allocator, prefix);
    }
    axutil_hash_free(namespaces, env);
}

// Goes through the text byte by byte and returns well-formed UTF-8 for use as XML text, so one bad
// character in a name cannot make the whole response unreadable. "a<b" becomes "a&lt;b".
std::string ws2cpp_xml_escape(const std::string &text) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    // Unsigned bytes are needed for the comparisons below, since plain char may be negative from
    // 0x80 up.
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t len = text.size();
    for (size_t i = 0; i < len;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\r': out += "&#13;"; break;  // a raw CR would be read back as LF
            case '\t':
            case '\n': out += static_cast<char>(c); break;
            default:
                // XML 1.0 allows no other control character below 0x20, not even as a reference,
                // so it is replaced.
                if (c < 0x20) out += kReplacement;
                else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // Well-formed UTF-8 of a character XML allows passes; any other byte becomes U+FFFD alone.
        size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        // The lead byte sets the length; stray continuation bytes and C0, C1 and F5 upwards get 0.
        // The length check rejects a character cut off at the end, before the loop would read past
        // it.
        bool valid = n != 0 && i + n <= len;
        // Keeps the lead byte's own bits, to which the loop adds six per following byte. C3 A9
        // gives 3, then 3 * 64 + 0x29 = 0xE9.
        uint32_t cp = n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (size_t k = 1; valid && k < n; ++k) {
            // A following byte must have the form 10xxxxxx; the loop stops at the first that has
            // not.
            valid = (p[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (p[i + k] & 0x3Fu);
        }
        // Rejects characters written longer than needed, surrogates, values above 0x10FFFF and the
        // two XML excludes. ED A0 80 decodes to 0xD800 and fails. Two-byte forms need no length
        // check, because C2 80 is already 0x80.
        if (valid)
            valid = !((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                      (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF);
        if (valid) {
            out.append(text, i, n);
            i += n;
        } else {
            out += kReplacement;
            // Advances one byte and not the assumed length, so a good character behind a broken
            // lead byte survives: C3 41 gives the replacement and then "A".
            ++i;
        }
    }
    return out;
}

// The node must be a data source, since the writers append text to its stream and build no child
// nodes. On false the fault is set, and the writer's name serves the log alone.
bool ws2cpp_get_stream(const axutil_env_t *env, axiom_node_t *parent_node, const char *writer,
                       axutil_stream_t **stream, Vasa_VASAFault &vFault) {
    auto *data_source = axiom_node_get_node_type(parent_node, env) == AXIOM_DATA_SOURCE
                            ? static_cast<axiom_data_source_t *>(axiom_node_get_data_element(parent_node, env))
                            : nullptr;
    if (!data_source) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Cannot get data_source from parent element", writer);
        ws2cpp_set_conversion_fault(vFault, "Cannot get data_source from parent element");
        return false;
    }
    *stream = axiom_data_source_get_stream(data_source, env);
    if (!*stream) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Cannot get stream from data_source", writer);
        ws2cpp_set_conversion_fault(vFault, "Cannot get stream from data_source");
        return false;
    }
    return true;
}

void ws2cpp_write(const axutil_env_t *env, axutil_stream_t *stream, const std::string &text) {
    // A failed write is reported as lack of memory, so that writers need not check each write and
    // ws2cpp_create_response_node handles it in one place.
    if (axutil_stream_write(stream, env, text.data(), text.size()) < 0) throw std::bad_alloc();
}

// Writes a complete element with its text escaped. The element name goes out as given, so it must
// be a valid XML name.
void ws2cpp_write_text_element(const axutil_env_t *env, axutil_stream_t *stream, const axis2_char_t *prefix,
                               const char *name, const std::string &text) {
    std::string start, end;
    ws2cpp_set_start_end_tags(prefix, name, true, start, end);
    ws2cpp_write(env, stream, start + ws2cpp_xml_escape(text) + end);
}

const axis2_char_t *ws2cpp_get_xsi_prefix(const axutil_env_t *env, axiom_element_t *parent_element,
                                          axutil_hash_t *namespaces) {
    return fixed_prefix(env, parent_element, namespaces, kNsXsi, "xsi");
}

// Used for records, with the table's prefix for the attribute, while typed values use kTypePrefix;
// both stand for the same namespace. It closes the tag the caller left open.
void ws2cpp_write_type_attribute(const axutil_env_t *env, axutil_stream_t *stream, axiom_element_t *parent_element,
                                 axutil_hash_t *namespaces, int *next_ns_index, const char *type_ns,
                                 const char *type_name) {
    const char *xsi = ws2cpp_get_xsi_prefix(env, parent_element, namespaces);
    write_type(env, stream, xsi, prefix(env, parent_element, namespaces, next_ns_index, type_ns), type_name);
}

// Builds a response element with one data source child and lets the item writer append text to its
// stream. Namespaces are declared on the response element and not in the text, so a prefix first
// needed by a late item is still in scope. The caller owns the node after true; after false it is
// not set.
bool ws2cpp_create_response_node(const axutil_env_t *env, const char *writer, const char *response_name,
                                 size_t count, const char *item_writer_name, const Ws2cppItemWriter &item_writer,
                                 axiom_node_t **node, Vasa_VASAFault &vFault) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Enter", writer);
    // Whatever happens below, the table goes; the response goes unless it is handed out.
    struct Guard {
        const axutil_env_t *env;
        axutil_hash_t *namespaces = nullptr;
        axiom_node_t *response = nullptr;
        ~Guard() {
            if (response) axiom_node_free_tree(response, env);
            ws2cpp_free_namespaces(env, namespaces);
        }
    } guard{env};
    try {
        guard.namespaces = checked(axutil_hash_make(env));
        // The new node goes straight into the guard, so a throw on any later step releases it.
        axiom_element_t *element = checked(axiom_element_create(env, nullptr, response_name, nullptr, &guard.response));
        axiom_namespace_t *msg_ns = checked(axiom_namespace_create(env, ADB_NS_VASA_MSG, "n"));
        axis2_status_t in_ns = axiom_element_set_namespace(element, env, msg_ns, guard.response);
        axiom_namespace_free(msg_ns, env);  // does nothing once the element holds it
        if (in_ns != AXIS2_SUCCESS) throw std::bad_alloc();
        // The element already declares "n", so it is entered without another declaration. Writers
        // then find it for the message namespace, and generated prefixes start at "n0".
        enter(env, guard.namespaces, ADB_NS_VASA_MSG, "n");
        axiom_node_t *data_node = nullptr;
        checked(axiom_data_source_create(env, guard.response, &data_node));
        axutil_stream_t *stream = nullptr;
        if (!ws2cpp_get_stream(env, data_node, writer, &stream, vFault)) return false;
        // Shared by all items, as a restart would give one prefix to two namespaces.
        int next_ns_index = 0;
        std::string start, end;
        // Left open: the item writer must finish the tag, as Out::record does.
        ws2cpp_set_start_end_tags(prefix(env, element, guard.namespaces, &next_ns_index, ADB_NS_VASA_MSG),
                                  "return", false, start, end);
        // With no items the response is an empty element and still a success.
        for (size_t i = 0; i < count; ++i) {
            ws2cpp_write(env, stream, start);
            // The item writer has to set the fault itself. What it wrote so far goes with the
            // response when the guard runs.
            if (!item_writer(i, data_node, element, guard.namespaces, &next_ns_index, vFault)) {
                log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: %s failed", writer, item_writer_name);
                return false;
            }
            ws2cpp_write(env, stream, end);
        }
    } catch (const std::bad_alloc &) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Unable to allocate memory", writer);
        ws2cpp_set_conversion_fault(vFault, "Unable to allocate memory");
        return false;
    }
    *node = guard.response;
    // The caller now owns the tree. Without this the guard would free it on return; the namespace
    // table is still released.
    guard.response = nullptr;
    log_debug(LOG_FINER, __FILE__, __LINE__, "%s: Exit", writer);
    return true;
}

// Expects an open start tag and leaves the end tag to its caller. An empty name is left out, but
// the value element is written even when empty.
bool ws2cpp_serialize_nameValuePair(const axutil_env_t *env, const std::string &name, const std::string &value,
                                    axiom_node_t *parent_node, axiom_element_t *parent_element,
                                    axutil_hash_t *namespaces, int *next_ns_index, Vasa_VASAFault &vFault) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_nameValuePair: Enter");
    Out out{env, parent_node, parent_element, namespaces, next_ns_index, vFault};
    if (!out.record("ws2cpp_serialize_nameValuePair", ADB_NS_DATA, "NameValuePair")) return false;
    // The record's type has just entered this namespace, so the lookup returns the same prefix.
    const char *d = out.prefix_of(ADB_NS_DATA);
    if (!name.empty()) out.text(d, "parameterName", name);
    out.text(d, "parameterValue", value);
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_nameValuePair: Exit");
    return true;
}

// Takes its prefixes ready-made because it has no namespace table, so the caller must have
// declared them.
bool ws2cpp_serialize_exception(const axutil_env_t *env, const std::string &data, axiom_node_t *parent_node,
                                const axis2_char_t *type_prefix, const axis2_char_t *xs_prefix,
                                const axis2_char_t *p_prefix, Vasa_VASAFault &vFault) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_exception: Enter");
    axutil_stream_t *stream = nullptr;
    if (!ws2cpp_get_stream(env, parent_node, "ws2cpp_serialize_exception", &stream, vFault)) return false;
    // An empty message writes no element and is no failure; the stream was checked first all the
    // same.
    if (!data.empty()) {
        if (!p_prefix) log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_serialize_exception: p_prefix is NULl");
        std::string start, end;
        // With the prefixes n, s0 and xs the result is "<n:Exception
        // s0:type="xs:string">text</n:Exception>".
        ws2cpp_set_start_end_tags(p_prefix, "Exception", false, start, end);
        ws2cpp_write(env, stream, start);
        write_type(env, stream, type_prefix, xs_prefix, "string");
        ws2cpp_write(env, stream, ws2cpp_xml_escape(data) + end);
    }
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_exception: Exit");
    return true;
}

// ---- typed values ----

bool ws2cpp_anyType_has_value(const Vasa_AnyType *value) {
    // A time span counts as empty because write_any has no case for it. This test also keeps null
    // data away from the casts there.
    return value && value->data && value->type != ANY_TYPE_NONE && value->type != ANY_TYPE_TIME_SPAN;
}

bool ws2cpp_serialize_anyType(const axutil_env_t *env, const Vasa_AnyType *value, axiom_node_t *node,
                              axiom_element_t *element, axutil_hash_t *namespaces, int *next_ns_index,
                              Vasa_VASAFault &vFault) {
    // The outermost value starts at depth 0. The caller must have left the start tag open and
    // writes the end tag itself.
    return write_any(Out{env, node, element, namespaces, next_ns_index, vFault}, value, 0);
}

// Finishes the caller's open tag and adds the escaped text. An empty string still gets its type,
// unlike a value without content.
bool ws2cpp_serialize_anytype_string(const axutil_env_t *env, const std::string &text, axiom_node_t *node,
                                     const axis2_char_t *type_prefix, const axis2_char_t *xs_prefix,
                                     Vasa_VASAFault &vFault) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_anytype_string: Enter");
    axutil_stream_t *stream = nullptr;
    if (!ws2cpp_get_stream(env, node, "ws2cpp_serialize_anytype_string", &stream, vFault)) return false;
    write_type(env, stream, type_prefix, xs_prefix, "string");
    ws2cpp_write(env, stream, ws2cpp_xml_escape(text));
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_serialize_anytype_string: Exit");
    return true;
}
