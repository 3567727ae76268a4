/* XML attribute. Local name and value are copied; the namespace is referenced (see
 * axiom_namespace.h). An attribute added to an element belongs to that element. */
#ifndef AXIOM_ATTRIBUTE_H
#define AXIOM_ATTRIBUTE_H

#include "axiom_namespace.h"
#include "axutil_qname.h"

AXIS2_BEGIN_DECLS

typedef struct axiom_attribute axiom_attribute_t;

/* ns may be NULL (attribute in no namespace). */
AXIS2_EXTERN axiom_attribute_t *axiom_attribute_create(const axutil_env_t *env, const axis2_char_t *localname,
                                                       const axis2_char_t *value, axiom_namespace_t *ns);
/* Frees an attribute that was not added to an element. */
AXIS2_EXTERN void axiom_attribute_free(axiom_attribute_t *attribute, const axutil_env_t *env);
/* Borrowed. */
AXIS2_EXTERN axis2_char_t *axiom_attribute_get_localname(axiom_attribute_t *attribute, const axutil_env_t *env);
AXIS2_EXTERN axis2_char_t *axiom_attribute_get_value(axiom_attribute_t *attribute, const axutil_env_t *env);
AXIS2_EXTERN axiom_namespace_t *axiom_attribute_get_namespace(axiom_attribute_t *attribute,
                                                              const axutil_env_t *env);
/* Copies value. */
AXIS2_EXTERN axis2_status_t axiom_attribute_set_value(axiom_attribute_t *attribute, const axutil_env_t *env,
                                                      const axis2_char_t *value);
/* Borrowed qname (localname, namespace URI, prefix), kept by the attribute. */
AXIS2_EXTERN axutil_qname_t *axiom_attribute_get_qname(axiom_attribute_t *attribute, const axutil_env_t *env);

AXIS2_END_DECLS

#endif
