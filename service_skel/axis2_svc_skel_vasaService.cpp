#include "axis2_svc_skel_vasaService.h"

#include <pthread.h>

#include <string>

#include "adb_VasaProviderBusy.h"
#include "adb_VasaProviderBusyE22.h"
#include "adb_runtime.h"
#include "axiom.h"
#include "vasa_provider.h"
#include "ws2vasa_faults.h"

namespace {

const char kBusyText[] = "vasaService is busy: too many requests at once, try again later";

const axis2_svc_skeleton_ops_t axis2_svc_skel_vasaService_svc_skeleton_ops_var = {
    axis2_svc_skel_vasaService_init,
    axis2_svc_skel_vasaService_invoke,
    axis2_svc_skel_vasaService_on_fault,
    axis2_svc_skel_vasaService_free,
    nullptr,
};

// The fault slot of the request this thread runs, and its owner: this thread from the moment a
// builder owns the slot until on_fault has taken its object, else 0. Per thread, because the
// engine runs one request at a time on a thread, with its on_fault on that thread right after.
thread_local axis2_skel_vasaService_fault t_fault{};
thread_local pthread_t adbFault_owner{};

void discard_slot(const axutil_env_t *env) {
    if (t_fault.element) adb_rt_free_any_object(ADB_OBJ(t_fault.element), env);
    t_fault.element = nullptr;
    adbFault_owner = pthread_t{};
}

// Past the engine's request limit: the operation's VasaProviderBusy where it declares one, else its
// StorageFault, at once and without reading the request.
void answer_busy(const axutil_env_t *env, const vasa_operation &op) {
    if (op.declares_busy) {
        vasa_fault_slot_own(env);
        adb_VasaProviderBusy_t *busy = adb_VasaProviderBusy_create_with_values(env, nullptr);
        t_fault.VasaProviderBusy = busy ? adb_VasaProviderBusyE22_create_with_values(env, busy) : nullptr;
        if (busy && !t_fault.VasaProviderBusy) adb_VasaProviderBusy_free(busy, env);
        axutil_error_set_error_message(env->error, axutil_strdup(env, kBusyText));
        AXIS2_ERROR_SET(env->error, AXIS2_SKEL_VASASERVICE_FAULT_VASAPROVIDERBUSY, AXIS2_FAILURE);
    } else {
        ws2cpp_create_operation_storage_fault(env, op.name, &t_fault, kBusyText);
    }
}

const vasa_operation *find_operation(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx) {
    axis2_op_ctx_t *op_ctx = axis2_msg_ctx_get_op_ctx(msg_ctx, env);
    axis2_op_t *op = op_ctx ? axis2_op_ctx_get_op(op_ctx, env) : nullptr;
    const axutil_qname_t *qname = op ? axis2_op_get_qname(op, env) : nullptr;
    const axis2_char_t *name = qname ? axutil_qname_get_localpart(qname, env) : nullptr;
    if (!name) return nullptr;
    for (int i = 0; i < vasa_operation_count; ++i)
        if (axutil_strcmp(name, vasa_operation_table[i].name) == 0) return &vasa_operation_table[i];
    return nullptr;
}

}  // namespace

extern "C" int axis2_get_instance(axis2_svc_skeleton_t **inst, const axutil_env_t *env) {
    *inst = axis2_svc_skel_vasaService_create(env);
    return *inst ? 1 : 0;
}

extern "C" int axis2_remove_instance(axis2_svc_skeleton_t *inst, const axutil_env_t *env) {
    return inst ? inst->ops->free(inst, env) : 0;
}

axis2_svc_skeleton_t *axis2_svc_skel_vasaService_create(const axutil_env_t *env) {
    auto *skel = static_cast<axis2_svc_skel_vasaService_t *>(AXIS2_MALLOC(env->allocator, sizeof(axis2_svc_skel_vasaService_t)));
    if (!skel) return nullptr;
    *skel = axis2_svc_skel_vasaService_t{};
    skel->svc_skeleton.ops = &axis2_svc_skel_vasaService_svc_skeleton_ops_var;
    return &skel->svc_skeleton;
}

int AXIS2_CALL axis2_svc_skel_vasaService_init(axis2_svc_skeleton_t *, const axutil_env_t *) {
    vasa_provider_init();
    return 1;
}

int AXIS2_CALL axis2_svc_skel_vasaService_free(axis2_svc_skeleton_t *svc_skeleton, const axutil_env_t *env) {
    if (!svc_skeleton) return 1;
    vasa_provider_free();
    AXIS2_FREE(env->allocator, svc_skeleton);
    return 1;
}

axiom_node_t *AXIS2_CALL axis2_svc_skel_vasaService_invoke(axis2_svc_skeleton_t *, const axutil_env_t *env,
                                                           axiom_node_t *content_node, axis2_msg_ctx_t *msg_ctx) {
    // A request never starts with what an earlier one on this thread left behind.
    discard_slot(env);
    const vasa_operation *op = find_operation(env, msg_ctx);
    if (!op) {
        AXIS2_LOG_ERROR(env->log, AXIS2_LOG_SI, "axis2_svc_skel_vasaService service ERROR: invalid OM parameters in request\n");
        return nullptr;
    }
    if (axis2_msg_ctx_get_service_busy(msg_ctx, env)) {
        answer_busy(env, *op);
        return nullptr;
    }
    bool unreadable = false;
    axiom_node_t *node = op->dispatch(env, content_node, msg_ctx, &t_fault, &unreadable);
    if (unreadable) {
        AXIS2_ERROR_SET(env->error, kVasaUnreadableRequest, AXIS2_FAILURE);
        AXIS2_LOG_ERROR(env->log, AXIS2_LOG_SI,
                        "NULL returnted from the adb_%s_deserialize: This should be due to an invalid XML", op->name);
    }
    return node;
}

axiom_node_t *AXIS2_CALL axis2_svc_skel_vasaService_on_fault(axis2_svc_skeleton_t *, const axutil_env_t *env,
                                                             axiom_node_t *node) {
    if (!pthread_equal(adbFault_owner, pthread_self())) return nullptr;
    adbFault_owner = pthread_t{};
    void *element = t_fault.element;
    t_fault.element = nullptr;
    const vasa_fault_kind *kind = vasa_fault_kind_of(env->error->error_number);
    if (!kind) {
        // Whatever the number, the object goes: nothing else would ever free it.
        if (element) adb_rt_free_any_object(ADB_OBJ(element), env);
        axiom_node_t *fault_node = nullptr;
        axiom_element_t *fault = axiom_element_create(env, node, "fault", nullptr, &fault_node);
        if (!fault) return nullptr;
        axiom_element_set_text(fault, env, "vasaService|" ADB_NS_VASA_WSDL " failed", fault_node);
        return fault_node;
    }
    if (!element) return nullptr;
    axiom_node_t *detail = kind->serialize(element, env);
    if (kind->free_element(element, env) != AXIS2_SUCCESS) adb_rt_free_any_object(ADB_OBJ(element), env);
    return detail;
}

axis2_skel_vasaService_fault *vasa_fault_slot() { return &t_fault; }

void vasa_fault_slot_own(const axutil_env_t *env) {
    discard_slot(env);
    adbFault_owner = pthread_self();
}

void vasa_fault_not_available(const axutil_env_t *env, const char *operation, void *slot) {
    ws2cpp_create_operation_storage_fault(env, operation, slot,
                                          std::string(operation) + " is not available in this build");
}
