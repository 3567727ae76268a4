// Binding lists for every conversion file: building a list of objects, one object per item, all or
// nothing; reading the texts of a request.
#ifndef WS2VASA_LIST_H
#define WS2VASA_LIST_H

#include <string>
#include <vector>

#include "log.h"
#include "ws2vasa_common.h"

namespace ws2vasa_list {

constexpr char kListFailed[] = "Failed to create ADB list";

// Frees a list of binding objects with its entries; null is accepted.
template <class Object>
void free_objects(const axutil_env_t *env, axutil_array_list_t *list,
                  axis2_status_t (*free_object)(Object *, const axutil_env_t *)) {
    if (!list) return;
    for (int i = 0; i < axutil_array_list_size(list, env); ++i)
        if (auto *object = static_cast<Object *>(axutil_array_list_get(list, env, i))) free_object(object, env);
    axutil_array_list_free(list, env);
}

inline bool list_failed(const char *function, Vasa_VASAFault &fault) {
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: axutil_array_list_create failed\n\n", function);
    ws2cpp_set_conversion_fault(fault, kListFailed);
    return false;
}

// Builds one binding object per item with `build` into a new list; the first failure frees what
// was built and hands out nothing. An empty input builds no list.
template <class Item, class Object, class Build>
bool build_list(const axutil_env_t *env, const char *function, const std::vector<Item> &items,
                axutil_array_list_t **out, axis2_status_t (*free_object)(Object *, const axutil_env_t *), Build build,
                Vasa_VASAFault &fault) {
    if (items.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: VASA list is empty", function);
        return true;
    }
    axutil_array_list_t *list = axutil_array_list_create(env, static_cast<int>(items.size()));
    if (!list) return list_failed(function, fault);
    for (const Item &item : items) {
        Object *object = nullptr;
        if (!build(item, &object)) {
            free_objects(env, list, free_object);
            return false;
        }
        if (axutil_array_list_add(list, env, object) != AXIS2_SUCCESS) {
            free_object(object, env);
            free_objects(env, list, free_object);
            return list_failed(function, fault);
        }
    }
    *out = list;
    return true;
}

// The free routine of a text in a binding list.
inline axis2_status_t free_text(axis2_char_t *text, const axutil_env_t *env) {
    AXIS2_FREE(env->allocator, text);
    return AXIS2_SUCCESS;
}

// Frees a list of texts; null is accepted.
inline void free_texts(const axutil_env_t *env, axutil_array_list_t *list) { free_objects(env, list, free_text); }

// A binding constructor that gave nothing: out of memory.
inline bool not_created(const char *function, const char *constructor, Vasa_VASAFault &fault) {
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: %s failed\n\n", function, constructor);
    ws2cpp_set_conversion_fault(fault, "Unable to allocate memory");
    return false;
}

// A request text: empty when absent, logged "<what> is NULL" at level 6 then.
inline std::string request_text(const axis2_char_t *text, const char *function, const char *what) {
    if (text) return text;
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: %s is NULL", function, what);
    return std::string();
}

// Level-6 trace formats of a repeated text element, in the order empty, count, present, absent.
// Each begins with "%s" for the function; `count` goes on with "%d" for the number of entries,
// `present` with "%s" for the text, `absent` may go on with "%d" for the entry's index. A null
// format leaves that trace out; with `empty` set, no entries trace `empty` instead of `count`.
struct TextTraces {
    const char *empty = nullptr;
    const char *count = nullptr;
    const char *present = nullptr;
    const char *absent = nullptr;
};

// The present texts of a repeated string element, in order; absent entries are skipped.
template <class Request>
std::vector<std::string> request_texts(const axutil_env_t *env, Request *request,
                                       int (*size_of)(Request *, const axutil_env_t *),
                                       axis2_char_t *(*get_at)(Request *, const axutil_env_t *, int),
                                       const char *function, const TextTraces &traces) {
    std::vector<std::string> texts;
    const int count = request ? size_of(request, env) : 0;
    if (count <= 0 && traces.empty) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, traces.empty, function);
        return texts;
    }
    if (traces.count) log_debug(LOG_FINEST, __FILE__, __LINE__, traces.count, function, count);
    for (int i = 0; i < count; ++i) {
        const axis2_char_t *text = get_at(request, env, i);
        if (!text) {
            if (traces.absent) log_debug(LOG_FINEST, __FILE__, __LINE__, traces.absent, function, i);
            continue;
        }
        if (traces.present && log_enabled(LOG_FINEST))
            log_debug(LOG_FINEST, __FILE__, __LINE__, traces.present, function, log_client_text(text).c_str());
        texts.emplace_back(text);
    }
    return texts;
}

// Echoes texts read from a request at level 6 as "<function>: <what>[<i>]: <text>".
inline void echo_texts(const char *function, const char *what, const std::vector<std::string> &texts) {
    if (!log_enabled(LOG_FINEST)) return;
    for (size_t i = 0; i < texts.size(); ++i)
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: %s[%zu]: %s", function, what, i,
                  log_client_text(texts[i]).c_str());
}

}  // namespace ws2vasa_list

#endif
