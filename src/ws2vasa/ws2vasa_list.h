// Building a binding list of objects, for the builders of every conversion file: one object per
// item, all or nothing.
#ifndef WS2VASA_LIST_H
#define WS2VASA_LIST_H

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

// A binding constructor that gave nothing: out of memory.
inline bool not_created(const char *function, const char *constructor, Vasa_VASAFault &fault) {
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: %s failed\n\n", function, constructor);
    ws2cpp_set_conversion_fault(fault, "Unable to allocate memory");
    return false;
}

}  // namespace ws2vasa_list

#endif
