// Typed values of requests (storage-profile property values) into Vasa_AnyType.
#include <charconv>
#include <cstring>
#include <memory>
#include <new>

#include "log.h"
#include "vasa_common_objs.h"
#include "ws2vasa_anytype.h"
#include "ws2vasa_anytype_internal.h"
#include "ws2vasa_common.h"
#include "ws2vasa_enum_text.h"

namespace {

// Indexed by Vasa_AnyTypeEnum. Entry 0 is never matched: only an empty type name means no type.
const char *const ANYTYPE_ENUM_STRING[] = {"none",     "string",      "int",      "long",
                                           "boolean",  "DiscreteSet", "Range",    "TimeSpan",
                                           "InvalidArgument", "NotFound", "StorageFault"};
// This counts the unused entry 0 as well: eleven entries, of which the ten at indexes 1 to 10 can
// be matched. A new name has to go in at the position of its enum value, because the position
// found becomes the tag by a plain cast.
constexpr int kAnyTypeNames = sizeof(ANYTYPE_ENUM_STRING) / sizeof(ANYTYPE_ENUM_STRING[0]);

// The result is false on every call, so that a reader can log, set the fault and leave in one
// `return fail(...)`. `line` goes to the log only, `detail` to the fault only.
bool fail(Vasa_VASAFault &fault, const char *line, const char *detail) {
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s", line);
    ws2cpp_set_conversion_fault(fault, detail);
    return false;
}

// These four characters are the whole of XML's white space. std::isspace would take in more, such
// as the vertical tab, and depends on the locale.
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Numbers and booleans are collapsed by the schema: blanks around them do not count.
std::string trimmed(const char *text) {
    // Two pointers close in on the content, so " 42\n" gives "42". A text of blanks only leaves
    // begin equal to end and gives the empty string; the begin < end tests keep both loops inside
    // the buffer.
    const char *begin = text;
    const char *end = text + std::strlen(text);
    while (begin < end && is_xml_space(*begin)) ++begin;
    while (end > begin && is_xml_space(end[-1])) --end;
    return std::string(begin, end);
}

// What a node's data element points to depends on the node's type, so the type is tested before
// the cast. Text, comments and other nodes give null, which callers use to tell that the node is
// no element.
axiom_element_t *element_of(const axutil_env_t *env, axiom_node_t *node) {
    if (axiom_node_get_node_type(node, env) != AXIOM_ELEMENT) return nullptr;
    return static_cast<axiom_element_t *>(axiom_node_get_data_element(node, env));
}

// White space and comments between the children of a set or range are not content.
bool is_filler(const axutil_env_t *env, axiom_node_t *node) {
    // A text node is filler only if each of its characters is blank; a null text counts as blank
    // too. Stray text such as "5" between members is therefore not skipped, and the caller then
    // refuses it because it is not an element of the expected name.
    switch (axiom_node_get_node_type(node, env)) {
    case AXIOM_COMMENT:
    case AXIOM_PROCESSING_INSTRUCTION:
        return true;
    case AXIOM_TEXT: {
        const char *text =
            axiom_text_get_value(static_cast<axiom_text_t *>(axiom_node_get_data_element(node, env)), env);
        for (; text && *text; ++text)
            if (!is_xml_space(*text)) return false;
        return true;
    }
    default:
        return false;
    }
}

// A node that is not filler comes back unchanged. Null means that nothing but filler was left, or
// that there was no node to begin with.
axiom_node_t *skip_filler(const axutil_env_t *env, axiom_node_t *node) {
    while (node && is_filler(env, node)) node = axiom_node_get_next_sibling(node, env);
    return node;
}

// Only the local name is compared, so the child's prefix and namespace play no part. A node that
// is no element has no name and gives false.
bool is_element_named(const axutil_env_t *env, axiom_node_t *node, const char *name) {
    axiom_element_t *element = element_of(env, node);
    const char *local = element ? axiom_element_get_localname(element, env) : nullptr;
    return local && std::strcmp(local, name) == 0;
}

// An element without text is an error here, which suits numbers and booleans. The string reader
// takes the text itself instead, because for it a missing text is a legal value.
bool ws2cpp_get_elementTextValue(const axutil_env_t *env, axiom_node_t *node, const char **text,
                                 Vasa_VASAFault &fault) {
    axiom_element_t *element = element_of(env, node);
    *text = element ? axiom_element_get_text(element, env, node) : nullptr;
    if (!*text) return fail(fault, "ws2cpp_get_elementTextValue: axiom_element_get_text failed",
                            "axiom_element_get_text failed");
    return true;
}

// The value of the element's type attribute without its prefix. The instance namespace's
// attribute wins; otherwise any attribute named "type", as clients have sent it.
bool ws2cpp_get_attributeValue(const axutil_env_t *env, axiom_node_t *node, std::string &type_name,
                               Vasa_VASAFault &fault) {
    axutil_hash_t *attributes = axiom_element_get_all_attributes(element_of(env, node), env);
    if (!attributes)
        return fail(fault, "ws2cpp_get_attributeValue: axiom_element_get_all_attributes failed",
                    "axiom_element_get_all_attributes failed");
    // The key joins the local name and the namespace URI with "|". If nothing is stored under it,
    // the loop below goes through the attributes one by one.
    std::string key = std::string("type|") + ws2vasa::kNsXsi;
    auto *attribute = static_cast<axiom_attribute_t *>(axutil_hash_get(attributes, key.c_str(), AXIS2_HASH_KEY_STRING));
    // The test of `attribute` in the loop condition does two jobs: it skips the loop when the
    // lookup above succeeded, and it ends the search at the first match. With several attributes
    // of that local name, the order of the hash decides.
    for (axutil_hash_index_t *hi = axutil_hash_first(attributes, env); hi && !attribute;
         hi = axutil_hash_next(env, hi)) {
        void *val = nullptr;
        axutil_hash_this(hi, nullptr, nullptr, &val);
        auto *candidate = static_cast<axiom_attribute_t *>(val);
        const char *local = axiom_attribute_get_localname(candidate, env);
        if (local && std::strcmp(local, "type") == 0) attribute = candidate;
    }
    const char *value = attribute ? axiom_attribute_get_value(attribute, env) : nullptr;
    if (!value)
        return fail(fault, "ws2cpp_get_attributeValue: Could not get attribute value", "Could not get attribute value");
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_get_attributeValue: atrrVal: %s", value);
    // "xs:int" gives "int", and "int" stays as it is. The prefix is dropped without being resolved
    // to a namespace, so the local part alone selects the type. A value that ends at its first
    // colon gives the empty name, which is read as no type.
    const char *colon = std::strchr(value, ':');
    type_name = colon ? colon + 1 : value;
    return true;
}

// An empty name is accepted and means no type, while an unknown name is a fault. The tag is
// written only on success.
bool ws2cpp_get_vasaAnyTypeEnum(const std::string &type_name, Vasa_AnyTypeEnum &tag, Vasa_VASAFault &fault) {
    if (type_name.empty()) {
        tag = ANY_TYPE_NONE;
        return true;
    }
    // A negative value means that the name was not found. The search starts at entry 1, so a
    // client that sends the literal "none" gets the fault below.
    const int value = enum_value({ANYTYPE_ENUM_STRING, 1, kAnyTypeNames - 1}, type_name);
    if (value >= 0) {
        tag = static_cast<Vasa_AnyTypeEnum>(value);
        return true;
    }
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_get_vasaAnyTypeEnum: %s type is not supported for AnyType",
              type_name.c_str());
    ws2cpp_set_conversion_fault(fault, "Invalid type for AnyType");
    return false;
}

// This is the common first step of the integer and boolean readers. `reader` only names the caller
// in the log, and *text may be used only after a true result.
bool scalar_text(const axutil_env_t *env, axiom_node_t *node, const char *reader, const char **text,
                 Vasa_VASAFault &fault) {
    if (!ws2cpp_get_elementTextValue(env, node, text, fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: ws2cpp_get_elementTextValue failed", reader);
        ws2cpp_set_conversion_fault(fault, "ws2cpp_get_elementTextValue failed");
        return false;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: textVal: %s", reader, *text);
    return true;
}

template <class T>
void set_payload(Vasa_AnyType &value, Vasa_AnyTypeEnum tag, T payload) {
    // The payload is allocated before the tag changes, so a throwing `new` leaves the value as it
    // was. The old data pointer is overwritten without being freed, so the value must not own a
    // payload when it gets here.
    value.data = new T(std::move(payload));
    value.type = tag;
}

// A decimal integer of T's range: an optional sign and digits, nothing else.
template <class T>
bool read_integer(const axutil_env_t *env, axiom_node_t *node, Vasa_AnyType &value, Vasa_AnyTypeEnum tag,
                  const char *reader, const char *kind, Vasa_VASAFault &fault) {
    const char *text = nullptr;
    if (!scalar_text(env, node, reader, &text, fault)) return false;
    std::string digits = trimmed(text);
    const char *begin = digits.c_str();
    // std::from_chars takes a minus sign but no plus, so a leading plus is stepped over: "+7" is
    // read as 7. For "+-7" the plus stays in place, so that the text is refused instead of being
    // read as -7.
    if (*begin == '+' && begin[1] != '-') ++begin;
    const char *end = digits.c_str() + digits.size();
    T number{};
    // The parse ignores the locale and skips no blanks, which is why the text was trimmed first. T
    // sets the limits: 2147483647 fits int32_t, 2147483648 gives result_out_of_range.
    auto [ptr, ec] = std::from_chars(begin, end, number, 10);
    if (ec == std::errc::result_out_of_range) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: %s is out of range", reader, text);
        ws2cpp_set_conversion_fault(fault, std::string(kind) + " value out of range");
        return false;
    }
    // Empty text or a lone sign sets ec. Trailing characters do not: "12abc" and "1.5" parse as 12
    // and 1 and are caught only because ptr stops short of end.
    if (ec != std::errc() || ptr != end) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: %s is not a decimal number", reader, text);
        ws2cpp_set_conversion_fault(fault, std::string("Invalid ") + kind + " value");
        return false;
    }
    set_payload(value, tag, number);
    return true;
}

// There is no fault parameter because the only failure left is running out of memory, which
// read_guarded turns into a fault. The text is not trimmed: blanks belong to a string's value.
bool ws2cpp_deserialize_anyType_string(const axutil_env_t *env, axiom_node_t *node, Vasa_AnyType &value) {
    axiom_element_t *element = element_of(env, node);
    const char *text = element ? axiom_element_get_text(element, env, node) : nullptr;
    // An element without text holds the empty string.
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_deserialize_anyType_string: textVal: %s", text ? text : "");
    set_payload(value, ANY_TYPE_STRING, std::string(text ? text : ""));
    return true;
}

bool ws2cpp_deserialize_anyType_bool(const axutil_env_t *env, axiom_node_t *node, Vasa_AnyType &value,
                                     Vasa_VASAFault &fault) {
    const char *text = nullptr;
    if (!scalar_text(env, node, "ws2cpp_deserialize_anyType_bool", &text, fault)) return false;
    std::string word = trimmed(text);
    bool truth;
    // The words are compared without regard to case, so "TRUE" and "False" are accepted, which is
    // wider than the lower-case forms of XML Schema. The digits must be exactly "1" or "0"; "01"
    // is refused.
    if (word == "1" || axutil_strcasecmp(word.c_str(), "true") == 0) {
        truth = true;
    } else if (word == "0" || axutil_strcasecmp(word.c_str(), "false") == 0) {
        truth = false;
    } else {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_deserialize_anyType_bool: %s is not a boolean", text);
        ws2cpp_set_conversion_fault(fault, "Invalid boolean value");
        return false;
    }
    set_payload(value, ANY_TYPE_BOOL, truth);
    return true;
}

// Declared ahead because sets and ranges hold typed values themselves: their readers call
// read_any, and read_any calls them.
bool read_any(const axutil_env_t *env, axiom_node_t *node, Vasa_AnyType &value, int depth, Vasa_VASAFault &fault);

bool ws2cpp_deserialize_anyType_discreteSet(const axutil_env_t *env, axiom_node_t *node, Vasa_AnyType &value,
                                            int depth, Vasa_VASAFault &fault) {
    value.data = nullptr;
    axiom_node_t *child = axiom_node_get_first_child(node, env);
    // This only asks whether there is anything besides filler; `child` itself does not move, as
    // the loop skips filler on its own. A set without members is refused rather than read as
    // empty.
    if (!skip_filler(env, child))
        return fail(fault, "ws2cpp_deserialize_anyType_discreteSet: axiom_node_get_first_child failed",
                    "axiom_node_get_first_child failed");
    auto set = std::make_unique<Vasa_DiscreteSet>();
    // Members read so far lose their payloads with the set on any way out but success.
    struct Release {
        // The guard is declared after the unique_ptr and so is destroyed before it, while the
        // set's memory still exists. It also runs when an allocation throws, not only on the early
        // returns.
        Vasa_DiscreteSet *set;
        ~Release() {
            if (set) free_Vasa_DiscreteSet(set);
        }
    } release{set.get()};
    for (; child; child = axiom_node_get_next_sibling(child, env)) {
        if (is_filler(env, child)) continue;
        if (!is_element_named(env, child, "values"))
            return fail(fault, "ws2cpp_deserialize_anyType_discreteSet: localName is NULL",
                        "localName is NULL or localName does not match with values");
        // The member joins the set before it is read, so whatever it holds after a failed read is
        // reached by the guard. The reference stays valid during the read, since nested sets grow
        // their own vectors and not this one.
        set->set.emplace_back();
        if (!read_any(env, child, set->set.back(), depth + 1, fault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "ws2cpp_deserialize_anyType_discreteSet: ws2cpp_deserialize_anyType failed");
            return false;
        }
    }
    // The guard is disarmed first, then ownership passes to the value. Neither step can throw, so
    // the set has exactly one owner afterwards.
    release.set = nullptr;
    value.data = set.release();
    value.type = ANY_TYPE_SET;
    return true;
}

bool ws2cpp_deserialize_anyType_range(const axutil_env_t *env, axiom_node_t *node, Vasa_AnyType &value, int depth,
                                      Vasa_VASAFault &fault) {
    value.data = nullptr;
    // The children are expected in a fixed order, "max" before "min". A range sent the other way
    // round fails the name test below.
    axiom_node_t *max_node = skip_filler(env, axiom_node_get_first_child(node, env));
    if (!max_node)
        return fail(fault, "ws2cpp_deserialize_anyType_range: axiom_node_get_first_child failed",
                    "axiom_node_get_first_child failed");
    if (!is_element_named(env, max_node, "max"))
        return fail(fault, "ws2cpp_deserialize_anyType_range: localName is NULL",
                    "localName is NULL or localName does not match with max");
    auto range = std::make_unique<Vasa_Range>();
    struct Release {
        Vasa_Range *range;
        ~Release() {
            if (range) free_Vasa_Range(range);
        }
    } release{range.get()};
    // The bound is attached to the range before it is read, so the guard can reach it if the read
    // fails. `min` below is handled in the same way.
    range->max = new Vasa_AnyType();
    if (!read_any(env, max_node, *range->max, depth + 1, fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_deserialize_anyType_range: ws2cpp_deserialize_anyType failed");
        return false;
    }
    // The search goes on from the max element, again past filler, so line breaks between the two
    // bounds do no harm.
    axiom_node_t *min_node = skip_filler(env, axiom_node_get_next_sibling(max_node, env));
    if (!min_node)
        return fail(fault, "ws2cpp_deserialize_anyType_range: axiom_node_get_next_sibling failed",
                    "axiom_node_get_next_sibling failed");
    if (!is_element_named(env, min_node, "min"))
        return fail(fault, "ws2cpp_deserialize_anyType_range: localName is NULL",
                    "localName is NULL or localName does not match with min");
    range->min = new Vasa_AnyType();
    if (!read_any(env, min_node, *range->min, depth + 1, fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_deserialize_anyType_range: ws2cpp_deserialize_anyType failed");
        return false;
    }
    release.range = nullptr;
    value.data = range.release();
    value.type = ANY_TYPE_RANGE;
    return true;
}

bool read_any(const axutil_env_t *env, axiom_node_t *node, Vasa_AnyType &value, int depth, Vasa_VASAFault &fault) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_deserialize_anyType: ENTER =====");
    // The outermost value has depth 1, and each set or range reads its members at depth + 1. The
    // limit bounds the recursion, and with it the stack that a deeply nested request can use.
    if (depth > WS2VASA_ANYTYPE_MAX_DEPTH)
        return fail(fault, "ws2cpp_deserialize_anyType: value nested too deeply", "Typed value nested too deeply");
    std::string type_name;
    if (!ws2cpp_get_attributeValue(env, node, type_name, fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_deserialize_anyType: ws2cpp_get_attributeValue failed");
        return false;
    }
    Vasa_AnyTypeEnum tag = ANY_TYPE_NONE;
    if (!ws2cpp_get_vasaAnyTypeEnum(type_name, tag, fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_deserialize_anyType: ws2cpp_get_vasaAnyTypeEnum failed");
        return false;
    }
    bool ok;
    switch (tag) {
    // No type is a success that leaves `value` as the caller passed it, so the caller has to hand
    // in an initialised value.
    case ANY_TYPE_NONE:
        ok = true;
        break;
    case ANY_TYPE_STRING:
        ok = ws2cpp_deserialize_anyType_string(env, node, value);
        break;
    case ANY_TYPE_INT:
        ok = read_integer<int32_t>(env, node, value, ANY_TYPE_INT, "ws2cpp_deserialize_anyType_int", "int", fault);
        break;
    case ANY_TYPE_LONG:
        ok = read_integer<int64_t>(env, node, value, ANY_TYPE_LONG, "ws2cpp_deserialize_anyType_long", "long", fault);
        break;
    case ANY_TYPE_BOOL:
        ok = ws2cpp_deserialize_anyType_bool(env, node, value, fault);
        break;
    case ANY_TYPE_SET:
        ok = ws2cpp_deserialize_anyType_discreteSet(env, node, value, depth, fault);
        break;
    case ANY_TYPE_RANGE:
        ok = ws2cpp_deserialize_anyType_range(env, node, value, depth, fault);
        break;
    case ANY_TYPE_TIME_SPAN:
        // The data model has no time-span payload: refused rather than read as nothing.
        ok = fail(fault, "ws2cpp_deserialize_anyType: TimeSpan is not supported for anyType",
                  "TimeSpan is not supported for anyType");
        break;
    // This takes the names that the table knows but that have no reader here, such as "NotFound".
    // Names outside the table were refused earlier with a different fault.
    default:
        ok = fail(fault, "ws2cpp_deserialize_anyType: Invalid type for anyType", "Invalid type for anyType");
        break;
    }
    if (!ok) log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_deserialize_anyType: Failed to deserialize axiom node");
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_deserialize_anyType: EXIT =====");
    return ok;
}

// Out of memory, the payloads built so far have been released by the guards on the way out.
bool read_guarded(const axutil_env_t *env, axiom_node_t *node, Vasa_AnyType &value, Vasa_VASAFault &fault) {
    try {
        return read_any(env, node, value, 1, fault);
    } catch (const std::bad_alloc &) {
        // A payload that already reached `value` is freed here, while the guards have dealt with
        // unfinished sets and ranges. This too relies on the caller passing an initialised value.
        free_Vasa_AnyType(&value);
        return fail(fault, "ws2cpp_deserialize_anyType: Unable to allocate memory", "Unable to allocate memory");
    }
}

}  // namespace

bool ws2cpp_deserialize_anyType(const axutil_env_t *env, axiom_node_t *node, Vasa_AnyType &value,
                                Vasa_VASAFault &vFault) {
    return read_guarded(env, node, value, vFault);
}

bool ws2cpp_set_vasa_anyType(const axutil_env_t *env, axiom_node_t *anyNode, Vasa_AnyType &value,
                             Vasa_VASAFault &vFault) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_set_vasa_anyType: ENTER =====");
    // No node means that there is no value to read: the call succeeds and `value` stays untouched.
    if (!anyNode) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_vasa_anyType: anyNode is NULL");
        return true;
    }
    // The caller passes a child of the typed element, but the type attribute sits on the element
    // itself, so reading starts from the parent.
    axiom_node_t *typed = axiom_node_get_parent(anyNode, env);
    if (!typed)
        return fail(vFault, "ws2cpp_set_vasa_anyType: axiom_node_get_parent failed", "axiom_node_get_parent failed");
    if (!read_guarded(env, typed, value, vFault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_set_vasa_anyType: ws2cpp_deserialize_anyType failed");
        return false;
    }
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_set_vasa_anyType: EXIT =====");
    return true;
}
