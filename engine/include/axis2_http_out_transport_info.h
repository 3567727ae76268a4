/* Out-transport information of a message context. Over HTTP it is an
 * axis2_http_out_transport_info_t: cast the axis2_out_transport_info_t* returned by
 * axis2_msg_ctx_get_out_transport_info and use its `response`. Owned by the message context. */
#ifndef AXIS2_HTTP_OUT_TRANSPORT_INFO_H
#define AXIS2_HTTP_OUT_TRANSPORT_INFO_H

#include "axis2_http_simple_response.h"

AXIS2_BEGIN_DECLS

#define AXIS2_TRANSPORT_ENUM_HTTP 1

typedef struct axis2_out_transport_info {
    int transport;   /* AXIS2_TRANSPORT_ENUM_HTTP */
} axis2_out_transport_info_t;

typedef struct axis2_http_out_transport_info {
    axis2_out_transport_info_t out_transport;   /* first member: the cast is valid */
    axis2_http_simple_response_t *response;
} axis2_http_out_transport_info_t;

AXIS2_END_DECLS

#endif
