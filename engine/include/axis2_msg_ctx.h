/* Message context of one request: operation, request transport headers, reply transport info,
 * SOAP version and the reply envelope a service may set. Owned by the engine for the request's
 * life; everything got from it is borrowed.
 *
 * The creation and filling functions at the end are what the host uses; tests of service code
 * use them to build a request's context without HTTP. */
#ifndef AXIS2_MSG_CTX_H
#define AXIS2_MSG_CTX_H

#include "axis2_op.h"
#include "axis2_http_header.h"
#include "axis2_http_out_transport_info.h"
#include "axutil_hash.h"
#include "axiom_soap.h"

AXIS2_BEGIN_DECLS

typedef struct axis2_msg_ctx axis2_msg_ctx_t;

AXIS2_EXTERN axis2_op_ctx_t *axis2_msg_ctx_get_op_ctx(const axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env);
/* Request headers: key = header name in canonical form (each dash-separated word capitalised,
 * rest lower case: "Cookie", "Content-Type", "Soapaction"), value = axis2_http_header_t*.
 * Repeated headers are joined into one value with ", " ("; " for Cookie). NULL when the
 * request had no headers. */
AXIS2_EXTERN axutil_hash_t *axis2_msg_ctx_get_transport_headers(const axis2_msg_ctx_t *msg_ctx,
                                                               const axutil_env_t *env);
AXIS2_EXTERN axis2_out_transport_info_t *axis2_msg_ctx_get_out_transport_info(const axis2_msg_ctx_t *msg_ctx,
                                                                             const axutil_env_t *env);
/* The reply envelope. The message context takes ownership and frees a previously set one. */
AXIS2_EXTERN axis2_status_t axis2_msg_ctx_set_soap_envelope(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env,
                                                            axiom_soap_envelope_t *soap_envelope);
AXIS2_EXTERN axiom_soap_envelope_t *axis2_msg_ctx_get_soap_envelope(const axis2_msg_ctx_t *msg_ctx,
                                                                    const axutil_env_t *env);
/* True when the request came as SOAP 1.1. */
AXIS2_EXTERN axis2_bool_t axis2_msg_ctx_get_is_soap_11(const axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env);
/* The SOAP action of the request without quotes (SOAPAction header or 1.2 action parameter),
 * NULL when none. */
AXIS2_EXTERN const axis2_char_t *axis2_msg_ctx_get_soap_action(const axis2_msg_ctx_t *msg_ctx,
                                                               const axutil_env_t *env);
/* True when the request arrived while the host already had its most requests in the service
 * (axis2_engine_set_max_requests): the service should answer it at once, for example with a
 * "busy" fault, instead of doing its work. */
AXIS2_EXTERN axis2_bool_t axis2_msg_ctx_get_service_busy(const axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env);

/* ---- building a context (host, tests) ---- */
/* Empty context: no operation, no headers, HTTP out-transport info with an empty response. */
AXIS2_EXTERN axis2_msg_ctx_t *axis2_msg_ctx_create(const axutil_env_t *env);
/* Frees the context with its headers, out-transport info and envelope. */
AXIS2_EXTERN void axis2_msg_ctx_free(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env);
/* Sets the operation (copied); localname NULL removes it. */
AXIS2_EXTERN axis2_status_t axis2_msg_ctx_set_op_qname(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env,
                                                       const axis2_char_t *localname,
                                                       const axis2_char_t *namespace_uri);
/* Adds a request header (copied, name canonicalised, repeats joined). */
AXIS2_EXTERN axis2_status_t axis2_msg_ctx_add_transport_header(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env,
                                                               const axis2_char_t *name,
                                                               const axis2_char_t *value);
AXIS2_EXTERN axis2_status_t axis2_msg_ctx_set_is_soap_11(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env,
                                                         axis2_bool_t is_soap_11);
AXIS2_EXTERN axis2_status_t axis2_msg_ctx_set_soap_action(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env,
                                                          const axis2_char_t *soap_action);
AXIS2_EXTERN axis2_status_t axis2_msg_ctx_set_service_busy(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env,
                                                            axis2_bool_t busy);
/* Drops the out-transport info (for tests of the "no out-transport info" path). */
AXIS2_EXTERN void axis2_msg_ctx_remove_out_transport_info(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env);

AXIS2_END_DECLS

#endif
