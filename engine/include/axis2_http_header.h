/* One HTTP header (name and value copied on create). */
#ifndef AXIS2_HTTP_HEADER_H
#define AXIS2_HTTP_HEADER_H

#include "axutil_env.h"

/* An opaque name/value pair used in both directions: as the values of a message context's request
   header table, and as the entries a service adds to the reply. */
AXIS2_BEGIN_DECLS

typedef struct axis2_http_header axis2_http_header_t;

AXIS2_EXTERN axis2_http_header_t *axis2_http_header_create(const axutil_env_t *env, const axis2_char_t *name,
                                                           const axis2_char_t *value);
/* Not for a header already given to axis2_http_simple_response_set_header: the response owns it
   and frees it. */
AXIS2_EXTERN void axis2_http_header_free(axis2_http_header_t *header, const axutil_env_t *env);
/* Borrowed. */
AXIS2_EXTERN axis2_char_t *axis2_http_header_get_name(const axis2_http_header_t *header, const axutil_env_t *env);
/* The pointer is valid only while the header lives; copy the text to keep it longer. */
AXIS2_EXTERN axis2_char_t *axis2_http_header_get_value(const axis2_http_header_t *header, const axutil_env_t *env);

AXIS2_END_DECLS

#endif
