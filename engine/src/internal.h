// Layouts shared by the engine's sources; not part of the public headers.
#ifndef VPENGINE_INTERNAL_H
#define VPENGINE_INTERNAL_H

#include "axiom.h"
#include "axis2_msg_ctx.h"
#include "axis2_http_simple_response.h"

#include <string>

namespace vpengine {

// Allocation through the environment; sets AXIS2_ERROR_NO_MEMORY on failure.
void *alloc(const axutil_env_t *env, size_t size);
void *alloc_zero(const axutil_env_t *env, size_t size);
void release(const axutil_env_t *env, void *ptr);
char *dup(const axutil_env_t *env, const char *s);
char *dup_len(const axutil_env_t *env, const char *s, size_t len);
void set_error(const axutil_env_t *env, int number, const char *message);

// Appends s with &, <, > (and " when quotes) escaped.
void append_escaped(std::string &out, const char *s, size_t len, bool quotes);

}  // namespace vpengine

struct axutil_qname {
    char *localpart;
    char *uri;
    char *prefix;
    char *text;   // cached "localpart|uri|prefix"
};

struct axiom_namespace {
    char *uri;
    char *prefix;
    int ref;      // references held by the tree; 0 = only the creator's
};

struct axiom_attribute {
    char *localname;
    char *value;
    axiom_namespace_t *ns;
    axutil_qname_t *qname;   // made on demand
};

struct axiom_node {
    axiom_types_t type;
    void *data;
    axiom_node_t *parent;
    axiom_node_t *first_child;
    axiom_node_t *last_child;
    axiom_node_t *prev;
    axiom_node_t *next;
};

struct axiom_element {
    char *localname;
    axiom_namespace_t *ns;
    axutil_hash_t *namespaces;   // prefix -> axiom_namespace_t*, keys owned (the ns's prefix)
    axutil_hash_t *attributes;   // "local|uri" -> axiom_attribute_t*, keys owned here
    char *text;                  // cache of get_text
    axutil_qname_t *qname;       // cache of get_qname
};

struct axiom_text {
    char *value;
};

struct axiom_data_source {
    axutil_stream_t *stream;
};

struct axiom_soap_header {
    axiom_node_t *node;
};

struct axiom_soap_body {
    axiom_node_t *node;
};

struct axiom_soap_envelope {
    int version;
    axiom_node_t *node;
    axiom_soap_header_t *header;
    axiom_soap_body_t *body;
};

// Internal tree helpers.
namespace vpengine {
axiom_node_t *node_new(const axutil_env_t *env, axiom_types_t type, void *data);
void ns_ref(axiom_namespace_t *ns);
void ns_unref(axiom_namespace_t *ns, const axutil_env_t *env);
void element_free(axiom_element_t *el, const axutil_env_t *env);
// Appends the subtree's XML to out.
bool serialize(axiom_node_t *node, const axutil_env_t *env, std::string &out);
// Envelope object around an existing Envelope element node (takes the tree).
axiom_soap_envelope_t *envelope_wrap(const axutil_env_t *env, axiom_node_t *node, int version);
}  // namespace vpengine

#endif
