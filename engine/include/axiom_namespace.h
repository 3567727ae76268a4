/* XML namespace (URI + prefix).
 *
 * Ownership: a namespace from axiom_namespace_create belongs to the caller until it is handed to
 * the tree. Every engine call that keeps a namespace (axiom_element_create,
 * axiom_element_set_namespace, axiom_element_declare_namespace*, axiom_attribute_create,
 * axiom_soap_envelope_create) takes a reference of its own; the tree releases its references
 * when it is freed, and the namespace goes with the last one. So: a namespace that was handed to
 * the tree is never freed by the caller; one that never was is freed with axiom_namespace_free.
 * One namespace object may be handed to several calls (element_create then set_namespace). */
#ifndef AXIOM_NAMESPACE_H
#define AXIOM_NAMESPACE_H

#include "axutil_env.h"

AXIS2_BEGIN_DECLS

typedef struct axiom_namespace axiom_namespace_t;

/* Copies uri and prefix. uri is required (may be ""); prefix NULL or "" is the default namespace. */
AXIS2_EXTERN axiom_namespace_t *axiom_namespace_create(const axutil_env_t *env, const axis2_char_t *uri,
                                                       const axis2_char_t *prefix);
/* Frees a namespace that was never handed to the tree; on one the tree holds it does nothing
 * (the tree frees it). */
AXIS2_EXTERN void axiom_namespace_free(axiom_namespace_t *om_namespace, const axutil_env_t *env);
/* Borrowed; prefix is "" for the default namespace. */
AXIS2_EXTERN axis2_char_t *axiom_namespace_get_uri(axiom_namespace_t *om_namespace, const axutil_env_t *env);
AXIS2_EXTERN axis2_char_t *axiom_namespace_get_prefix(axiom_namespace_t *om_namespace, const axutil_env_t *env);
/* Same URI and prefix. */
AXIS2_EXTERN axis2_bool_t axiom_namespace_equals(axiom_namespace_t *om_namespace, const axutil_env_t *env,
                                                 axiom_namespace_t *other);
/* A new, caller-owned copy. */
AXIS2_EXTERN axiom_namespace_t *axiom_namespace_clone(axiom_namespace_t *om_namespace, const axutil_env_t *env);

AXIS2_END_DECLS

#endif
