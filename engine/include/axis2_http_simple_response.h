/* The HTTP reply being prepared for one request: the headers a service adds to it. */
#ifndef AXIS2_HTTP_SIMPLE_RESPONSE_H
#define AXIS2_HTTP_SIMPLE_RESPONSE_H

#include "axis2_http_header.h"
#include "axutil_array_list.h"

AXIS2_BEGIN_DECLS

typedef struct axis2_http_simple_response axis2_http_simple_response_t;

AXIS2_EXTERN axis2_http_simple_response_t *axis2_http_simple_response_create_default(const axutil_env_t *env);
/* Frees the response with its headers. */
AXIS2_EXTERN void axis2_http_simple_response_free(axis2_http_simple_response_t *response, const axutil_env_t *env);
/* Takes ownership of header; headers are sent in the order set, repeated names included
 * (several "Set-Cookie" headers stay several). */
AXIS2_EXTERN axis2_status_t axis2_http_simple_response_set_header(axis2_http_simple_response_t *response,
                                                                  const axutil_env_t *env,
                                                                  axis2_http_header_t *header);
/* axis2_http_header_t* entries, borrowed; NULL when none. */
AXIS2_EXTERN axutil_array_list_t *axis2_http_simple_response_get_headers(axis2_http_simple_response_t *response,
                                                                         const axutil_env_t *env);
/* First header with that name (case-insensitive); borrowed. */
AXIS2_EXTERN axis2_http_header_t *axis2_http_simple_response_get_first_header(
    axis2_http_simple_response_t *response, const axutil_env_t *env, const axis2_char_t *name);

AXIS2_END_DECLS

#endif
