/* AXIOM element: local name, namespace, namespace declarations, attributes.
 *
 * Texts passed in are copied (localname, set_text). Namespaces are referenced (see
 * axiom_namespace.h). Attributes added belong to the element. Everything returned by a get_* call
 * is borrowed from the element and lives as long as it (get_text: until the element's text
 * changes). The `node` argument is the element's own node. */
#ifndef AXIOM_ELEMENT_H
#define AXIOM_ELEMENT_H

#include "axiom_node.h"
#include "axiom_namespace.h"
#include "axiom_attribute.h"
#include "axutil_hash.h"
#include "axutil_qname.h"

AXIS2_BEGIN_DECLS

typedef struct axiom_element axiom_element_t;

/* A new element node, appended to parent when given. With ns, the element is in that namespace
 * and declares it unless the same prefix is already bound to the same URI in scope. */
AXIS2_EXTERN axiom_element_t *axiom_element_create(const axutil_env_t *env, axiom_node_t *parent,
                                                   const axis2_char_t *localname, axiom_namespace_t *ns,
                                                   axiom_node_t **node);
/* The same from a qname (namespace made from its URI and prefix when it has a URI). */
AXIS2_EXTERN axiom_element_t *axiom_element_create_with_qname(const axutil_env_t *env, axiom_node_t *parent,
                                                              const axutil_qname_t *qname,
                                                              axiom_node_t **node);
AXIS2_EXTERN axis2_char_t *axiom_element_get_localname(axiom_element_t *om_element, const axutil_env_t *env);
AXIS2_EXTERN axis2_status_t axiom_element_set_localname(axiom_element_t *om_element, const axutil_env_t *env,
                                                        const axis2_char_t *localname);
/* The element's namespace, NULL when it is in no namespace. */
AXIS2_EXTERN axiom_namespace_t *axiom_element_get_namespace(axiom_element_t *om_element,
                                                            const axutil_env_t *env, axiom_node_t *node);
/* Puts the element in ns, declaring it on the element unless already in scope. */
AXIS2_EXTERN axis2_status_t axiom_element_set_namespace(axiom_element_t *om_element, const axutil_env_t *env,
                                                        axiom_namespace_t *ns, axiom_node_t *node);
/* Declares ns on the element. A declaration with the same prefix replaces the earlier one. */
AXIS2_EXTERN axis2_status_t axiom_element_declare_namespace(axiom_element_t *om_element,
                                                            const axutil_env_t *env, axiom_node_t *node,
                                                            axiom_namespace_t *ns);
AXIS2_EXTERN axis2_status_t axiom_element_declare_namespace_assume_param_ownership(
    axiom_element_t *om_element, const axutil_env_t *env, axiom_namespace_t *ns);
/* Declared on this element or an ancestor, innermost first. uri required; prefix NULL matches
 * any prefix. */
AXIS2_EXTERN axiom_namespace_t *axiom_element_find_namespace(axiom_element_t *om_element,
                                                             const axutil_env_t *env, axiom_node_t *node,
                                                             const axis2_char_t *uri,
                                                             const axis2_char_t *prefix);
/* Declared on this element only. */
AXIS2_EXTERN axiom_namespace_t *axiom_element_find_declared_namespace(axiom_element_t *om_element,
                                                                      const axutil_env_t *env,
                                                                      const axis2_char_t *uri,
                                                                      const axis2_char_t *prefix);
/* The namespace bound to prefix in scope (NULL or "" asks for the default namespace). */
AXIS2_EXTERN axiom_namespace_t *axiom_element_find_namespace_uri(axiom_element_t *om_element,
                                                                 const axutil_env_t *env,
                                                                 const axis2_char_t *prefix,
                                                                 axiom_node_t *node);
/* Declarations of this element: prefix ("" for default) -> axiom_namespace_t*; NULL when none. */
AXIS2_EXTERN axutil_hash_t *axiom_element_get_namespaces(axiom_element_t *om_element, const axutil_env_t *env);
/* Takes ownership of attribute; an attribute with the same local name and namespace URI is
 * replaced (and freed). */
AXIS2_EXTERN axis2_status_t axiom_element_add_attribute(axiom_element_t *om_element, const axutil_env_t *env,
                                                        axiom_attribute_t *attribute, axiom_node_t *node);
/* Matches local name and namespace URI of qname. */
AXIS2_EXTERN axiom_attribute_t *axiom_element_get_attribute(axiom_element_t *om_element,
                                                            const axutil_env_t *env, axutil_qname_t *qname);
AXIS2_EXTERN axis2_char_t *axiom_element_get_attribute_value(axiom_element_t *om_element,
                                                             const axutil_env_t *env, axutil_qname_t *qname);
/* name is "local" (any namespace) or "prefix:local" (that prefix); the first match. */
AXIS2_EXTERN axis2_char_t *axiom_element_get_attribute_value_by_name(axiom_element_t *om_element,
                                                                     const axutil_env_t *env,
                                                                     const axis2_char_t *name);
/* All attributes: key = "localname|namespace-uri" (char*), value = axiom_attribute_t*;
 * NULL when the element has no attribute. */
AXIS2_EXTERN axutil_hash_t *axiom_element_get_all_attributes(axiom_element_t *om_element,
                                                             const axutil_env_t *env);
/* Concatenated text of the direct text children; NULL when there is no text child. */
AXIS2_EXTERN axis2_char_t *axiom_element_get_text(axiom_element_t *om_element, const axutil_env_t *env,
                                                  axiom_node_t *node);
/* Replaces the text children by one text node holding a copy of text. */
AXIS2_EXTERN axis2_status_t axiom_element_set_text(axiom_element_t *om_element, const axutil_env_t *env,
                                                   const axis2_char_t *text, axiom_node_t *node);
/* First child element (and its node through child_node, which may be NULL). */
AXIS2_EXTERN axiom_element_t *axiom_element_get_first_element(axiom_element_t *om_element,
                                                              const axutil_env_t *env, axiom_node_t *node,
                                                              axiom_node_t **child_node);
/* First child element with the qname's local name and URI. */
AXIS2_EXTERN axiom_element_t *axiom_element_get_first_child_with_qname(axiom_element_t *om_element,
                                                                       const axutil_env_t *env,
                                                                       axutil_qname_t *qname,
                                                                       axiom_node_t *node,
                                                                       axiom_node_t **child_node);
/* (local name, namespace URI, prefix) of the element; borrowed. */
AXIS2_EXTERN axutil_qname_t *axiom_element_get_qname(axiom_element_t *om_element, const axutil_env_t *env,
                                                     axiom_node_t *node);

AXIS2_END_DECLS

#endif
