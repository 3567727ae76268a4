/* Operation description and operation context: only what names the operation of a request. */
#ifndef AXIS2_OP_H
#define AXIS2_OP_H

#include "axutil_qname.h"

AXIS2_BEGIN_DECLS

typedef struct axis2_op axis2_op_t;
typedef struct axis2_op_ctx axis2_op_ctx_t;

/* Borrowed from the message context. */
AXIS2_EXTERN axis2_op_t *axis2_op_ctx_get_op(const axis2_op_ctx_t *op_ctx, const axutil_env_t *env);
/* The operation's qname (local name = operation name); borrowed, NULL when unknown. */
AXIS2_EXTERN const axutil_qname_t *axis2_op_get_qname(const axis2_op_t *op, const axutil_env_t *env);

AXIS2_END_DECLS

#endif
