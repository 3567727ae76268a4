// What the body writers of this folder share beyond ws2vasa_anytype.h.
#ifndef WS2VASA_ANYTYPE_INTERNAL_H
#define WS2VASA_ANYTYPE_INTERNAL_H

#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "log.h"
#include "ws2vasa_anytype.h"

namespace ws2vasa {

extern const char kNsXsi[];
extern const char kNsXs[];
// Typed values name the instance namespace by this prefix, declared apart from the table's "xsi".
extern const char kTypePrefix[];

// Engine constructors answer null when out of memory; the response-node writer turns the throw
// into a fault after its guard has freed what was built.
template <class T>
T *checked(T *p) {
    if (!p) throw std::bad_alloc();
    return p;
}

// The table's prefix for uri; when absent, `wanted` is entered and declared on the element.
const axis2_char_t *fixed_prefix(const axutil_env_t *env, axiom_element_t *element, axutil_hash_t *namespaces,
                                 const char *uri, const char *wanted);
// Declares "s0" on the element unless it already does.
void declare_type_prefix(const axutil_env_t *env, axiom_element_t *element);
// ws2cpp_set_prefix as a value.
const axis2_char_t *prefix(const axutil_env_t *env, axiom_element_t *element, axutil_hash_t *namespaces,
                           int *next_ns_index, const char *uri);
// ` attribute_prefix:type="type_prefix:type_name">`.
void write_type(const axutil_env_t *env, axutil_stream_t *stream, const char *attribute_prefix,
                const char *type_prefix, const char *type_name);

// The per-response arguments of a record or typed-value writer, and the response's stream.
struct Out {
    const axutil_env_t *env;
    axiom_node_t *node;
    axiom_element_t *element;
    axutil_hash_t *namespaces;
    int *next_ns_index;
    Vasa_VASAFault &fault;
    axutil_stream_t *stream = nullptr;

    // Finds the stream of the data-source node; without one a fault naming `writer`.
    bool open(const char *writer);
    // open, then the record's type attribute and ">".
    bool record(const char *writer, const char *type_ns, const char *type_name);
    const axis2_char_t *prefix_of(const char *uri) const {
        return prefix(env, element, namespaces, next_ns_index, uri);
    }
    void put(const std::string &text) const { ws2cpp_write(env, stream, text); }
    void text(const char *prefix, const char *name, const std::string &value) const {
        ws2cpp_write_text_element(env, stream, prefix, name, value);
    }
};

// Record-writer steps shared by the body writers.

// Fails the writer with the conversion fault "Nil value found in non-nillable property" + detail.
void nil_fault(Vasa_VASAFault &fault, const char *writer, const std::string &detail = std::string());
void write_bool(const Out &out, const char *prefix, const char *name, bool value);
// The date-time text of `seconds` (0 is the epoch) as the text child `name`.
bool write_time(const Out &out, const char *prefix, const char *name, time_t seconds, const char *writer);
// A typed value as the child `name`.
bool write_any_element(const Out &out, const char *prefix, const char *name, const Vasa_AnyType *value,
                       const char *writer);

// Opens "<prefix:name", lets `content` close and fill it, and ends it.
template <class Fn>
bool write_nested(const Out &out, const char *prefix, const char *name, Fn content, const char *writer,
                  const char *nested) {
    std::string start, end;
    ws2cpp_set_start_end_tags(prefix, name, false, start, end);
    out.put(start);
    if (!content()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: %s failed", writer, nested);
        return false;
    }
    out.put(end);
    return true;
}

// A nested record written by its record writer, which has the common form.
template <class Record>
bool write_record(const Out &out, const char *prefix, const char *name,
                  bool (*record_writer)(const axutil_env_t *, const Record &, axiom_node_t *, axiom_element_t *,
                                        axutil_hash_t *, int *, Vasa_VASAFault &),
                  const Record &record, const char *writer, const char *nested) {
    return write_nested(
        out, prefix, name,
        [&] {
            return record_writer(out.env, record, out.node, out.element, out.namespaces, out.next_ns_index,
                                 out.fault);
        },
        writer, nested);
}

// One child element per entry, each written by the record writer.
template <class Record>
bool write_records(const Out &out, const char *prefix, const char *name,
                   bool (*record_writer)(const axutil_env_t *, const Record &, axiom_node_t *, axiom_element_t *,
                                         axutil_hash_t *, int *, Vasa_VASAFault &),
                   const std::vector<Record> &records, const char *writer, const char *nested) {
    for (const Record &record : records)
        if (!write_record(out, prefix, name, record_writer, record, writer, nested)) return false;
    return true;
}

// A text child written even when empty, which is logged with `empty_note` before the field's name.
void write_text(const Out &out, const char *prefix, const char *name, const std::string &value, const char *writer,
                const char *empty_note);

}  // namespace ws2vasa

#endif
