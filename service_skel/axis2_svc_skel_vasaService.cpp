/*
 * Answers each request by looking up its operation's name in the operation table and calling that
 * row's dispatch, so no operation needs code of its own here. A success travels back as the
 * returned node; a fault travels through the thread's fault slot and the number in env->error,
 * which on_fault reads afterwards to choose the serialiser. invoke empties the slot before
 * anything else, so on_fault finds only what the current request stored. The skeleton object
 * carries nothing but its ops pointer, which is why init, invoke and on_fault ignore it.
 */
#include "axis2_svc_skel_vasaService.h"

#include "adb_VasaProviderBusy.h"
#include "adb_VasaProviderBusyE22.h"
#include "adb_runtime.h"
#include "axiom.h"
#include "vasa_provider.h"

namespace {

const char kBusyText[] = "vasaService is busy: too many requests at once, try again later";

// The initialisers are positional, so their order must follow the members of Axis2's ops struct.
const axis2_svc_skeleton_ops_t axis2_svc_skel_vasaService_svc_skeleton_ops_var = {
    axis2_svc_skel_vasaService_init,
    axis2_svc_skel_vasaService_invoke,
    axis2_svc_skel_vasaService_on_fault,
    axis2_svc_skel_vasaService_free,
    nullptr,
};

// Past the engine's request limit: the operation's VasaProviderBusy where it declares one, else its
// StorageFault, at once and without reading the request.
void answer_busy(const axutil_env_t *env, const vasa_operation &op) {
    if (op.declares_busy) {
        // Owning comes before storing: it frees an older object, and without it on_fault's take
        // would return false and the fault would be lost.
        vasa_fault_slot_own(env);
        axis2_skel_vasaService_fault *slot = vasa_fault_slot();
        adb_VasaProviderBusy_t *busy = adb_VasaProviderBusy_create_with_values(env, nullptr);
        slot->VasaProviderBusy = busy ? adb_VasaProviderBusyE22_create_with_values(env, busy) : nullptr;
        // When the outer element cannot be made, the inner object still belongs to this function;
        // the slot then holds null.
        if (busy && !slot->VasaProviderBusy) adb_VasaProviderBusy_free(busy, env);
        axutil_error_set_error_message(env->error, axutil_strdup(env, kBusyText));
        // on_fault passes this number to vasa_fault_kind_of to find the serialiser.
        AXIS2_ERROR_SET(env->error, AXIS2_SKEL_VASASERVICE_FAULT_VASAPROVIDERBUSY, AXIS2_FAILURE);
    } else {
        ws2cpp_create_operation_storage_fault(env, op.name, vasa_fault_slot(), kBusyText);
    }
}

const vasa_operation *find_operation(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx) {
    axis2_op_ctx_t *op_ctx = axis2_msg_ctx_get_op_ctx(msg_ctx, env);
    axis2_op_t *op = op_ctx ? axis2_op_ctx_get_op(op_ctx, env) : nullptr;
    const axutil_qname_t *qname = op ? axis2_op_get_qname(op, env) : nullptr;
    const axis2_char_t *name = qname ? axutil_qname_get_localpart(qname, env) : nullptr;
    // Null when the context carries no operation name; a name that is not in the table ends in
    // null as well.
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
    // Goes through the ops table, so this call also shuts the provider down.
    return inst ? inst->ops->free(inst, env) : 0;
}

axis2_svc_skeleton_t *axis2_svc_skel_vasaService_create(const axutil_env_t *env) {
    auto *skel = static_cast<axis2_svc_skel_vasaService_t *>(AXIS2_MALLOC(env->allocator, sizeof(axis2_svc_skel_vasaService_t)));
    if (!skel) return nullptr;
    *skel = axis2_svc_skel_vasaService_t{};
    skel->svc_skeleton.ops = &axis2_svc_skel_vasaService_svc_skeleton_ops_var;
    // Free later releases this same pointer as the whole object, which works only while
    // svc_skeleton is the first member.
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
    // Frees what an earlier request on this thread stored if its on_fault never took it.
    vasa_fault_slot_discard(env);
    const vasa_operation *op = find_operation(env, msg_ctx);
    if (!op) {
        AXIS2_LOG_ERROR(env->log, AXIS2_LOG_SI, "axis2_svc_skel_vasaService service ERROR: invalid OM parameters in request\n");
        return nullptr;
    }
    // Tested after the lookup, because the form of the busy answer depends on the operation's row.
    if (axis2_msg_ctx_get_service_busy(msg_ctx, env)) {
        answer_busy(env, *op);
        return nullptr;
    }
    bool unreadable = false;
    axiom_node_t *node = op->dispatch(env, content_node, msg_ctx, vasa_fault_slot(), &unreadable);
    if (unreadable) {
        // Set after dispatch returns, so that this is the number left in the environment.
        AXIS2_ERROR_SET(env->error, kVasaUnreadableRequest, AXIS2_FAILURE);
        AXIS2_LOG_ERROR(env->log, AXIS2_LOG_SI,
                        "NULL returnted from the adb_%s_deserialize: This should be due to an invalid XML", op->name);
    }
    return node;
}

axiom_node_t *AXIS2_CALL axis2_svc_skel_vasaService_on_fault(axis2_svc_skeleton_t *, const axutil_env_t *env,
                                                             axiom_node_t *node) {
    void *element = nullptr;
    // From here on this function owns the element and must free it on every path.
    if (!vasa_fault_slot_take(&element)) return nullptr;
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
    // Frees only after serialising; when the kind's own function reports that the object is of
    // another kind, the generic one frees it.
    if (kind->free_element(element, env) != AXIS2_SUCCESS) adb_rt_free_any_object(ADB_OBJ(element), env);
    return detail;
}
