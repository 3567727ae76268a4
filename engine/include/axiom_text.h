/* Text node (character data, unescaped in memory; the serializer escapes). */
#ifndef AXIOM_TEXT_H
#define AXIOM_TEXT_H

#include "axiom_node.h"

AXIS2_BEGIN_DECLS

typedef struct axiom_text axiom_text_t;

/* A text node with a copy of value ("" for NULL), appended to parent when parent is given;
 * *node receives the node. */
AXIS2_EXTERN axiom_text_t *axiom_text_create(const axutil_env_t *env, axiom_node_t *parent,
                                             const axis2_char_t *value, axiom_node_t **node);
/* Borrowed. */
AXIS2_EXTERN const axis2_char_t *axiom_text_get_value(axiom_text_t *om_text, const axutil_env_t *env);
/* Copies value. */
AXIS2_EXTERN axis2_status_t axiom_text_set_value(axiom_text_t *om_text, const axutil_env_t *env,
                                                 const axis2_char_t *value);

AXIS2_END_DECLS

#endif
