/* SOAP 1.1 / 1.2 envelope, header and body over the AXIOM tree.
 *
 * Ownership: the envelope owns its tree (Envelope element node with Header and Body); header and
 * body objects belong to the envelope. A node added under the body's base node passes to the
 * envelope. axiom_soap_envelope_free frees everything; an envelope set on a message context
 * belongs to the message context. */
#ifndef AXIOM_SOAP_H
#define AXIOM_SOAP_H

#include "axiom_node.h"
#include "axiom_namespace.h"
#include "axiom_xml.h"

AXIS2_BEGIN_DECLS

#define AXIOM_SOAP11 1
#define AXIOM_SOAP12 2
#define AXIOM_SOAP11_SOAP_ENVELOPE_NAMESPACE_URI "http://schemas.xmlsoap.org/soap/envelope/"
#define AXIOM_SOAP12_SOAP_ENVELOPE_NAMESPACE_URI "http://www.w3.org/2003/05/soap-envelope"
#define AXIOM_SOAP_DEFAULT_NAMESPACE_PREFIX "soapenv"

typedef struct axiom_soap_envelope axiom_soap_envelope_t;
typedef struct axiom_soap_header axiom_soap_header_t;
typedef struct axiom_soap_body axiom_soap_body_t;

/* An Envelope element in ns, whose URI must be one of the two envelope namespaces (else NULL,
 * error AXIS2_ERROR_INVALID_PARAMETER). No header or body yet. */
AXIS2_EXTERN axiom_soap_envelope_t *axiom_soap_envelope_create(const axutil_env_t *env, axiom_namespace_t *ns);
/* Envelope with prefix "soapenv", an empty Header and an empty Body. */
AXIS2_EXTERN axiom_soap_envelope_t *axiom_soap_envelope_create_default_soap_envelope(const axutil_env_t *env,
                                                                                     int soap_version);
/* Parses a request: the document element must be an Envelope of either version with a Body
 * (optionally preceded by a Header). NULL with env->error set otherwise. */
AXIS2_EXTERN axiom_soap_envelope_t *axiom_soap_envelope_parse(const axutil_env_t *env, const char *buffer,
                                                              size_t len, const axiom_xml_limits_t *limits);
AXIS2_EXTERN void axiom_soap_envelope_free(axiom_soap_envelope_t *envelope, const axutil_env_t *env);
AXIS2_EXTERN axiom_node_t *axiom_soap_envelope_get_base_node(axiom_soap_envelope_t *envelope,
                                                             const axutil_env_t *env);
/* AXIOM_SOAP11 or AXIOM_SOAP12. */
AXIS2_EXTERN int axiom_soap_envelope_get_soap_version(axiom_soap_envelope_t *envelope, const axutil_env_t *env);
/* NULL when absent. */
AXIS2_EXTERN axiom_soap_header_t *axiom_soap_envelope_get_header(axiom_soap_envelope_t *envelope,
                                                                 const axutil_env_t *env);
AXIS2_EXTERN axiom_soap_body_t *axiom_soap_envelope_get_body(axiom_soap_envelope_t *envelope,
                                                             const axutil_env_t *env);

/* Creates the Header (placed before the Body); returns the existing one if there is one. */
AXIS2_EXTERN axiom_soap_header_t *axiom_soap_header_create_with_parent(const axutil_env_t *env,
                                                                       axiom_soap_envelope_t *envelope);
AXIS2_EXTERN axiom_node_t *axiom_soap_header_get_base_node(axiom_soap_header_t *header, const axutil_env_t *env);
/* Creates the Body; returns the existing one if there is one. */
AXIS2_EXTERN axiom_soap_body_t *axiom_soap_body_create_with_parent(const axutil_env_t *env,
                                                                   axiom_soap_envelope_t *envelope);
AXIS2_EXTERN axiom_node_t *axiom_soap_body_get_base_node(axiom_soap_body_t *body, const axutil_env_t *env);
/* True when the body's first element is a Fault of the envelope's version. */
AXIS2_EXTERN axis2_bool_t axiom_soap_body_has_fault(axiom_soap_body_t *body, const axutil_env_t *env);

AXIS2_END_DECLS

#endif
