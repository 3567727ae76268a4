// The service skeleton of "vasaService": what the engine loads, and the dispatch of one request.
//
// The engine creates the skeleton (axis2_get_instance), calls its init once (provider start-up),
// then invoke for each request, on many worker threads at once, with on_fault on the same thread
// right after a request that failed, and finally axis2_remove_instance (provider shut-down).
// invoke hands each request's forwarder the request's fault slot (vasa_fault_slot.h); on_fault on
// the same thread serialises and frees what a fault builder stored there.
#ifndef AXIS2_SVC_SKEL_VASASERVICE_H
#define AXIS2_SVC_SKEL_VASASERVICE_H

#include "axis2_skel_vasaService.h"
#include "axis2_svc_skeleton.h"
#include "vasa_fault_slot.h"

// The skeleton object: one per loaded service, shared by every worker thread, never changed after
// it is made.
typedef struct axis2_svc_skel_vasaService {
    axis2_svc_skeleton_t svc_skeleton;
} axis2_svc_skel_vasaService_t;

extern "C" {
AXIS2_EXTERN int axis2_get_instance(axis2_svc_skeleton_t **inst, const axutil_env_t *env);
AXIS2_EXTERN int axis2_remove_instance(axis2_svc_skeleton_t *inst, const axutil_env_t *env);
}

axis2_svc_skeleton_t *axis2_svc_skel_vasaService_create(const axutil_env_t *env);
int AXIS2_CALL axis2_svc_skel_vasaService_init(axis2_svc_skeleton_t *svc_skeleton, const axutil_env_t *env);
axiom_node_t *AXIS2_CALL axis2_svc_skel_vasaService_invoke(axis2_svc_skeleton_t *svc_skeleton, const axutil_env_t *env,
                                                           axiom_node_t *content_node, axis2_msg_ctx_t *msg_ctx);
axiom_node_t *AXIS2_CALL axis2_svc_skel_vasaService_on_fault(axis2_svc_skeleton_t *svc_skeleton,
                                                             const axutil_env_t *env, axiom_node_t *node);
int AXIS2_CALL axis2_svc_skel_vasaService_free(axis2_svc_skeleton_t *svc_skeleton, const axutil_env_t *env);

// The error number of a request whose operation element cannot be read as its input.
const int kVasaUnreadableRequest = 19;

// How an operation's handler answers on success: a response object (R), an envelope it installs
// with a body it wrote (B), or an envelope with an empty body and a status (S).
enum vasa_reply_form { VASA_REPLY_R, VASA_REPLY_B, VASA_REPLY_S };

// One row of the operation table (generated from operations.txt).
struct vasa_operation {
    const char *name;
    bool has_input;
    vasa_reply_form reply;
    bool declares_busy;    // the wire interface declares VasaProviderBusy for it
    int first_fault;       // the number of its first declared fault
    int storage_fault;     // the number of its StorageFault
    // Reads the request when the operation has an input (true in *unreadable when it cannot),
    // runs the forwarder with `fault` as the operation's union and turns a response object into the
    // result node. The request and response objects are freed on every path.
    axiom_node_t *(*dispatch)(const axutil_env_t *env, axiom_node_t *content, axis2_msg_ctx_t *msg_ctx,
                              axis2_skel_vasaService_fault *fault, bool *unreadable);
};

extern const vasa_operation vasa_operation_table[];
extern const int vasa_operation_count;

// A fault kind and the element object it travels in.
struct vasa_fault_kind {
    const char *name;      // "StorageFault"
    const char *element;   // "adb_StorageFaultE12"
    axiom_node_t *(*serialize)(void *element, const axutil_env_t *env);   // standalone element
    axis2_status_t (*free_element)(void *element, const axutil_env_t *env);   // failure: not of this kind
};

// The kind a fault number names: 4775..5178 and the busy number; null for any other.
const vasa_fault_kind *vasa_fault_kind_of(int number);

#endif
