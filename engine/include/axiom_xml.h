/* XML text in and out of the AXIOM tree.
 *
 * In: libxml2 with no DTD, no entity expansion (only the five predefined entities and character
 * references), no network; documents over max_bytes or nested deeper than max_depth are refused.
 * White-space text is kept as text nodes; comments and processing instructions are dropped;
 * CDATA becomes text. On failure NULL is returned and env->error holds the number
 * (AXIS2_ERROR_XML_*) and a message.
 *
 * Out: well-formed, namespace-correct XML without declaration or added white space. Every
 * prefix an element or attribute uses is declared in scope; a declaration whose prefix is
 * already bound differently on the same element gets a fresh prefix ("ns<k>") for the use.
 * Data-source nodes are written verbatim. */
#ifndef AXIOM_XML_H
#define AXIOM_XML_H

#include "axiom_node.h"
#include "axutil_stream.h"

AXIS2_BEGIN_DECLS

typedef struct axiom_xml_limits {
    size_t max_bytes;
    int max_depth;   /* element nesting, the document element being depth 1 */
} axiom_xml_limits_t;

#define AXIOM_XML_DEFAULT_MAX_BYTES ((size_t)16 * 1024 * 1024)
#define AXIOM_XML_DEFAULT_MAX_DEPTH 128

/* Parses a whole document; returns the document element's node (caller frees the tree).
 * limits NULL: the defaults. */
AXIS2_EXTERN axiom_node_t *axiom_xml_parse(const axutil_env_t *env, const char *buffer, size_t len,
                                           const axiom_xml_limits_t *limits);
/* The same for a NUL-terminated buffer with default limits. */
AXIS2_EXTERN axiom_node_t *axiom_node_create_from_buffer(const axutil_env_t *env, axis2_char_t *buffer);
/* Appends the subtree's XML to stream. */
AXIS2_EXTERN axis2_status_t axiom_node_serialize_to_stream(axiom_node_t *om_node, const axutil_env_t *env,
                                                           axutil_stream_t *stream);

AXIS2_END_DECLS

#endif
