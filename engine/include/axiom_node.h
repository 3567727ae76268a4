/* AXIOM tree node: element, text or data source, linked to parent and siblings.
 *
 * Ownership: a node belongs to its parent; a node without parent belongs to whoever created or
 * detached it, and is released with axiom_node_free_tree, which frees the node, everything
 * under it and each node's data element (element with its attributes and declarations, text,
 * data source with its stream). A subtree added with axiom_node_add_child passes to the parent.
 * axiom_node_free_tree on a node that still has a parent detaches it first. */
#ifndef AXIOM_NODE_H
#define AXIOM_NODE_H

#include "axutil_env.h"

AXIS2_BEGIN_DECLS

typedef struct axiom_node axiom_node_t;

typedef enum axiom_types_t {
    AXIOM_INVALID = 0,
    AXIOM_DOCUMENT,
    AXIOM_ELEMENT,
    AXIOM_DOCTYPE,
    AXIOM_COMMENT,
    AXIOM_ATTRIBUTE,
    AXIOM_NAMESPACE,
    AXIOM_PROCESSING_INSTRUCTION,
    AXIOM_TEXT,
    AXIOM_DATA_SOURCE
} axiom_types_t;

/* An empty node of type AXIOM_INVALID (the element/text/data-source create calls make their own). */
AXIS2_EXTERN axiom_node_t *axiom_node_create(const axutil_env_t *env);
AXIS2_EXTERN void axiom_node_free_tree(axiom_node_t *om_node, const axutil_env_t *env);
/* Appends child (detached first if it has a parent) as the last child of parent. */
AXIS2_EXTERN axis2_status_t axiom_node_add_child(axiom_node_t *om_node, const axutil_env_t *env,
                                                 axiom_node_t *child);
/* Unlinks the node from its parent and siblings; returns it, now owned by the caller. */
AXIS2_EXTERN axiom_node_t *axiom_node_detach(axiom_node_t *om_node, const axutil_env_t *env);
AXIS2_EXTERN axis2_status_t axiom_node_insert_sibling_after(axiom_node_t *om_node, const axutil_env_t *env,
                                                            axiom_node_t *node_to_insert);
AXIS2_EXTERN axiom_node_t *axiom_node_get_parent(axiom_node_t *om_node, const axutil_env_t *env);
AXIS2_EXTERN axiom_node_t *axiom_node_get_first_child(axiom_node_t *om_node, const axutil_env_t *env);
/* First child that is an element (text and data-source children skipped). */
AXIS2_EXTERN axiom_node_t *axiom_node_get_first_element(axiom_node_t *om_node, const axutil_env_t *env);
AXIS2_EXTERN axiom_node_t *axiom_node_get_last_child(axiom_node_t *om_node, const axutil_env_t *env);
AXIS2_EXTERN axiom_node_t *axiom_node_get_next_sibling(axiom_node_t *om_node, const axutil_env_t *env);
AXIS2_EXTERN axiom_node_t *axiom_node_get_previous_sibling(axiom_node_t *om_node, const axutil_env_t *env);
AXIS2_EXTERN axiom_types_t axiom_node_get_node_type(axiom_node_t *om_node, const axutil_env_t *env);
/* The node's axiom_element_t*, axiom_text_t* or axiom_data_source_t* (borrowed). */
AXIS2_EXTERN void *axiom_node_get_data_element(axiom_node_t *om_node, const axutil_env_t *env);
/* The subtree as XML text (see axiom_xml.h for the rules); caller frees with AXIS2_FREE. */
AXIS2_EXTERN axis2_char_t *axiom_node_to_string(axiom_node_t *om_node, const axutil_env_t *env);

AXIS2_END_DECLS

#endif
