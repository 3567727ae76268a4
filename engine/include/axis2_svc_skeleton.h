/* The service skeleton a service library exports.
 *
 * A service library exports, unmangled:
 *   int axis2_get_instance(axis2_svc_skeleton_t **inst, const axutil_env_t *env);   1 created, 0 not
 *   int axis2_remove_instance(axis2_svc_skeleton_t *inst, const axutil_env_t *env);
 * The engine calls get_instance once, ops->init once, then ops->invoke for each request
 * (concurrently, each on a worker thread with its own env), and finally axis2_remove_instance.
 * invoke gets the first element of the request body (NULL for an empty body) and the message
 * context; its result decides the reply:
 *   - a node: sent as the only child of the reply body; the engine owns and frees it;
 *   - NULL and env->error->status_code == AXIS2_FAILURE: ops->on_fault is called on the same
 *     thread, right after, with a detail element node; whatever on_fault builds under that
 *     node, or the node it returns, becomes the SOAP fault's detail (NULL and nothing built:
 *     no detail); the fault reason is env->error's message;
 *   - NULL otherwise: the envelope the service set on the message context is sent; none set:
 *     a client fault "no response from the service for operation <op>" (an empty reply would
 *     read as success).
 * The request tree passed to invoke stays owned by the engine. */
#ifndef AXIS2_SVC_SKELETON_H
#define AXIS2_SVC_SKELETON_H

#include "axutil_env.h"
#include "axutil_array_list.h"
#include "axiom_node.h"
#include "axis2_msg_ctx.h"

AXIS2_BEGIN_DECLS

typedef struct axis2_svc_skeleton axis2_svc_skeleton_t;
struct axis2_conf;

typedef struct axis2_svc_skeleton_ops {
    int (AXIS2_CALL *init)(axis2_svc_skeleton_t *svc_skeleton, const axutil_env_t *env);
    axiom_node_t *(AXIS2_CALL *invoke)(axis2_svc_skeleton_t *svc_skeleton, const axutil_env_t *env,
                                       axiom_node_t *node, axis2_msg_ctx_t *msg_ctx);
    axiom_node_t *(AXIS2_CALL *on_fault)(axis2_svc_skeleton_t *svc_skeleton, const axutil_env_t *env,
                                         axiom_node_t *node);
    int (AXIS2_CALL *free)(axis2_svc_skeleton_t *svc_skeleton, const axutil_env_t *env);
    int (AXIS2_CALL *init_with_conf)(axis2_svc_skeleton_t *svc_skeleton, const axutil_env_t *env,
                                     struct axis2_conf *conf);
} axis2_svc_skeleton_ops_t;

struct axis2_svc_skeleton {
    const axis2_svc_skeleton_ops_t *ops;
    axutil_array_list_t *func_array;
};

typedef int (*axis2_get_instance_fn)(axis2_svc_skeleton_t **inst, const axutil_env_t *env);
typedef int (*axis2_remove_instance_fn)(axis2_svc_skeleton_t *inst, const axutil_env_t *env);

AXIS2_END_DECLS

#endif
