/* Generic runtime of the generated data binding.
 *
 * Every binding object is an adb_object_t: a pointer to its type descriptor
 * followed by one slot per element of the type (inherited elements first, so a
 * subtype object can be used wherever its base type is expected).  The
 * generated accessors are one-line calls into the functions below with the
 * static descriptor and the element's index.
 */
#ifndef ADB_RUNTIME_H
#define ADB_RUNTIME_H

#include <stdint.h>
#include "adb_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum adb_kind {
    ADB_K_STRING, ADB_K_BOOL, ADB_K_INT, ADB_K_LONG,
    ADB_K_DATETIME, ADB_K_BASE64, ADB_K_ANY, ADB_K_OBJ
} adb_kind_t;

#define ADB_F_LIST 1u
#define ADB_F_NILLABLE 2u

typedef struct adb_type_desc adb_type_desc_t;

typedef struct adb_field_desc {
    const char* name;              /* local name, qualified in ns */
    unsigned char ns;              /* index into the registry's namespaces */
    unsigned char kind;            /* adb_kind_t */
    unsigned char flags;           /* ADB_F_* */
    unsigned char min_occurs;
    int max_occurs;                /* 0: unbounded */
    const adb_type_desc_t* type;   /* declared type of an ADB_K_OBJ element */
} adb_field_desc_t;

struct adb_type_desc {
    const char* cname;             /* name in the C API (adb_<cname>_...) */
    const char* xml_name;          /* type or element name on the wire */
    unsigned char ns;
    unsigned char is_element;      /* a top-level element, not a type */
    const adb_type_desc_t* base;
    int nfields;
    const adb_field_desc_t* fields;
    int nsubs;
    const adb_type_desc_t* const* subs;  /* every type derived from this one */
};

typedef struct adb_registry {
    const char* const* ns_uris;
    int nns;
    const adb_type_desc_t* const* all;
    int nall;
} adb_registry_t;

extern const adb_registry_t adb_vasa_registry;

/* One element's value.  Lists hold an axutil_array_list_t* whose entries are
 * axis2_char_t*, axiom_node_t* (anyType) or binding objects; a NULL entry is
 * a nil entry.  An anyType value is kept as a holder element owned by the
 * object; the accessors hand out its first child, whose parent stays live. */
typedef struct adb_slot {
    union {
        void* p;
        int64_t l;
        int i;
        axis2_bool_t b;
    } v;
    unsigned char set;             /* 0 absent, 1 value, 2 nil */
} adb_slot_t;

typedef struct adb_object {
    const adb_type_desc_t* desc;
    adb_slot_t slot[1];
} adb_object_t;

#define ADB_OBJ(o) ((adb_object_t*)(void*)(o))

adb_object_t* adb_rt_create(const axutil_env_t* env, const adb_type_desc_t* d);
axis2_status_t adb_rt_free(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d);
/* Frees any object, whatever its dynamic type (used for list entries). */
void adb_rt_free_any_object(adb_object_t* o, const axutil_env_t* env);

void* adb_rt_get_p(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i);
int64_t adb_rt_get_l(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i);
int adb_rt_get_i(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i);
axis2_bool_t adb_rt_get_b(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i);
axiom_node_t* adb_rt_get_any(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i);

/* Strings are copied; every other pointer (object, list, date-time, binary,
 * node) passes to the object.  NULL leaves the element absent. */
axis2_status_t adb_rt_set_str(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, const axis2_char_t* v);
axis2_status_t adb_rt_set_p(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, void* v);
axis2_status_t adb_rt_set_any(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, axiom_node_t* v);
axis2_status_t adb_rt_set_l(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int64_t v);
axis2_status_t adb_rt_set_i(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int v);
axis2_status_t adb_rt_set_b(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, axis2_bool_t v);

axis2_status_t adb_rt_reset(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i);
axis2_bool_t adb_rt_is_nil(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i);
axis2_status_t adb_rt_set_nil(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i);

void* adb_rt_get_p_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at);
axiom_node_t* adb_rt_get_any_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at);
axis2_status_t adb_rt_set_str_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at, const axis2_char_t* v);
axis2_status_t adb_rt_set_p_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at, void* v);
axis2_status_t adb_rt_set_any_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at, axiom_node_t* v);
axis2_status_t adb_rt_add_str(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, const axis2_char_t* v);
axis2_status_t adb_rt_add_p(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, void* v);
axis2_status_t adb_rt_add_any(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, axiom_node_t* v);
int adb_rt_sizeof(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i);
axis2_status_t adb_rt_remove_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at);
axis2_bool_t adb_rt_is_nil_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at);
axis2_status_t adb_rt_set_nil_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at);

axiom_node_t* adb_rt_serialize(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d,
                               axiom_node_t* parent, axiom_element_t* parent_element, int parent_tag_closed,
                               axutil_hash_t* namespaces, int* next_ns_index);
axis2_status_t adb_rt_deserialize(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d,
                                  axiom_node_t** dp_parent, axis2_bool_t* dp_is_early_node_valid,
                                  axis2_bool_t dont_care_minoccurs);

#ifdef __cplusplus
}
#endif

#endif
