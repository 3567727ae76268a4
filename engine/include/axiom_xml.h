/* XML text in and out of the AXIOM tree.
 *
 * In: libxml2 with no DTD, no entity expansion (only the five predefined entities and character
 * references), no network; documents over max_bytes or nested deeper than max_depth are refused.
 * Before libxml2 sees a document, every start tag is measured in one pass over the text: one with
 * more than max_attributes attributes, more than max_namespaces namespace declarations or more
 * than max_tag_bytes bytes from its "<" to its ">" refuses the document (AXIS2_ERROR_XML_TOO_LARGE),
 * as libxml2's time for one start tag grows faster than the tag.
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

/* A member left 0 takes its default. */
typedef struct axiom_xml_limits {
    size_t max_bytes;
    int max_depth;        /* element nesting, the document element being depth 1 */
    int max_attributes;   /* attributes of one start tag, namespace declarations not counted */
    int max_namespaces;   /* namespace declarations of one start tag */
    size_t max_tag_bytes; /* one start tag, "<" to ">" */
} axiom_xml_limits_t;

#define AXIOM_XML_DEFAULT_MAX_BYTES ((size_t)16 * 1024 * 1024)
#define AXIOM_XML_DEFAULT_MAX_DEPTH 128
#define AXIOM_XML_DEFAULT_MAX_ATTRIBUTES 256
#define AXIOM_XML_DEFAULT_MAX_NAMESPACES 64
#define AXIOM_XML_DEFAULT_MAX_TAG_BYTES ((size_t)64 * 1024)

/* Where the measure of start tags got to in a document that arrives in pieces (zeroed to begin). */
typedef struct axiom_xml_tag_scan {
    size_t at;        /* the text before it is measured */
    size_t mark;      /* the "<" of the construct not yet ended */
    int state;
    size_t failed_at; /* on failure: the text up to here already holds the tag past its bound */
    char why[96];     /* on failure: which bound */
} axiom_xml_tag_scan_t;

/* Measures the start tags of text[scan->at, len), text being the document as far as it has come
 * (each call with the same text grown). AXIS2_FAILURE, with failed_at and why, once a start tag is
 * past one of the bounds (limits NULL: the defaults); AXIS2_SUCCESS otherwise. Linear in the text
 * however it is cut: a start tag cut in two is measured again from its "<", and it is bounded. */
AXIS2_EXTERN axis2_status_t axiom_xml_scan_start_tags(axiom_xml_tag_scan_t *scan, const char *text, size_t len,
                                                      const axiom_xml_limits_t *limits);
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
