// A small service library for the engine tests, written the way a real service is: exports
// axis2_get_instance/axis2_remove_instance, finds its operation through the message context,
// and answers in the engine's three ways.
//   echo      returns <echoResponse> holding the request's <text> (and the Cookie header it got)
//   login     like echo, and adds "Set-Cookie: SESSION=<text>" to the reply
//   fail      fails with the message "failed: <text>"; on_fault (same thread) builds <failDetail>
//   failbare  fails without a fault detail
//   throw     leaves its fault for on_fault, then throws
//   envelope  installs its own SOAP 1.2 envelope (body written through a data source)
//   nothing   returns nothing and installs nothing: empty body
//   slow      sleeps <ms> milliseconds, then echoes
//   hold      waits until engine_test_release_holds() is called, then echoes
// A request the engine marks busy fails at once with "service busy" (no detail).
//   queryCatalog  takes no body; answers <queryCatalogResponse>
// ENGINE_TEST_MARKER names a file that init and free append "init\n" / "free\n" to.
#include "axiom.h"
#include "axis2_msg_ctx.h"
#include "axis2_svc_skeleton.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

const char kNs[] = "urn:engine-test";

std::mutex g_hold_mutex;
std::condition_variable g_hold_cv;
int g_holding = 0;
bool g_released = false;

thread_local std::string t_pending_fault;   // what on_fault must report, per worker thread
thread_local bool t_has_fault = false;

void mark(const char *what) {
    const char *path = std::getenv("ENGINE_TEST_MARKER");
    if (!path) return;
    if (FILE *f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", what);
        std::fclose(f);
    }
}

std::string child_text(const axutil_env_t *env, axiom_node_t *node, const char *name) {
    for (axiom_node_t *c = axiom_node_get_first_child(node, env); c; c = axiom_node_get_next_sibling(c, env)) {
        if (axiom_node_get_node_type(c, env) != AXIOM_ELEMENT) continue;
        auto *el = static_cast<axiom_element_t *>(axiom_node_get_data_element(c, env));
        if (std::strcmp(axiom_element_get_localname(el, env), name) != 0) continue;
        const char *t = axiom_element_get_text(el, env, c);
        return t ? t : "";
    }
    return "";
}

axiom_node_t *response(const axutil_env_t *env, const char *name, const std::string &text, const char *cookie) {
    axiom_namespace_t *ns = axiom_namespace_create(env, kNs, "t");
    axiom_node_t *node = nullptr;
    axiom_element_t *el = axiom_element_create(env, nullptr, name, ns, &node);
    axiom_node_t *tn = nullptr;
    axiom_element_t *te = axiom_element_create(env, node, "text", ns, &tn);
    axiom_element_set_text(te, env, text.c_str(), tn);
    if (cookie) axiom_element_add_attribute(el, env, axiom_attribute_create(env, "cookie", cookie, nullptr), node);
    return node;
}

const char *cookie_of(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx) {
    axutil_hash_t *headers = axis2_msg_ctx_get_transport_headers(msg_ctx, env);
    auto *h = headers ? static_cast<axis2_http_header_t *>(axutil_hash_get(headers, "Cookie", AXIS2_HASH_KEY_STRING))
                      : nullptr;
    return h ? axis2_http_header_get_value(h, env) : nullptr;
}

int svc_init(axis2_svc_skeleton_t *, const axutil_env_t *) {
    mark("init");
    return 1;
}

axiom_node_t *svc_invoke(axis2_svc_skeleton_t *, const axutil_env_t *env, axiom_node_t *node, axis2_msg_ctx_t *msg_ctx) {
    const axutil_qname_t *q = axis2_op_get_qname(axis2_op_ctx_get_op(axis2_msg_ctx_get_op_ctx(msg_ctx, env), env), env);
    const char *op = q ? axutil_qname_get_localpart(q, env) : nullptr;
    if (!op) return nullptr;
    if (axis2_msg_ctx_get_service_busy(msg_ctx, env)) {
        axutil_error_set_error_message(env->error, axutil_strdup(env, "service busy"));
        env->error->status_code = AXIS2_FAILURE;
        return nullptr;
    }
    std::string text = node ? child_text(env, node, "text") : "";
    if (!axutil_strcmp(op, "hold")) {
        std::unique_lock<std::mutex> lock(g_hold_mutex);
        ++g_holding;
        g_hold_cv.notify_all();
        g_hold_cv.wait(lock, [] { return g_released; });
        --g_holding;
        return response(env, "holdResponse", text, nullptr);
    }
    if (!axutil_strcmp(op, "echo")) return response(env, "echoResponse", text, cookie_of(env, msg_ctx));
    if (!axutil_strcmp(op, "login")) {
        auto *info = reinterpret_cast<axis2_http_out_transport_info_t *>(axis2_msg_ctx_get_out_transport_info(msg_ctx, env));
        std::string value = "SESSION=" + text;
        axis2_http_simple_response_set_header(info->response, env, axis2_http_header_create(env, "Set-Cookie", value.c_str()));
        axis2_http_simple_response_set_header(info->response, env, axis2_http_header_create(env, "Set-Cookie", "second=1"));
        return response(env, "loginResponse", text, nullptr);
    }
    if (!axutil_strcmp(op, "fail") || !axutil_strcmp(op, "failbare")) {
        if (!axutil_strcmp(op, "fail")) {
            t_pending_fault = text;
            t_has_fault = true;
        }
        axutil_error_set_error_message(env->error, axutil_strcat(env, "failed: ", text.c_str(), (char *)nullptr));
        env->error->error_number = 4800;
        env->error->status_code = AXIS2_FAILURE;
        return nullptr;
    }
    if (!axutil_strcmp(op, "throw")) {
        t_pending_fault = text;
        t_has_fault = true;
        throw std::runtime_error("test service: " + text);
    }
    if (!axutil_strcmp(op, "envelope")) {
        axiom_namespace_t *ns = axiom_namespace_create(env, AXIOM_SOAP12_SOAP_ENVELOPE_NAMESPACE_URI, "soapenv");
        axiom_soap_envelope_t *envelope = axiom_soap_envelope_create(env, ns);
        axiom_soap_header_create_with_parent(env, envelope);
        axiom_soap_body_t *body = axiom_soap_body_create_with_parent(env, envelope);
        axiom_node_t *base = axiom_soap_body_get_base_node(body, env);
        axiom_namespace_t *rns = axiom_namespace_create(env, kNs, "n");
        axiom_node_t *rnode = nullptr;
        axiom_element_t *rel = axiom_element_create(env, nullptr, "envelopeResponse", rns, &rnode);
        axiom_element_set_namespace(rel, env, rns, rnode);
        axiom_node_t *dnode = nullptr;
        axiom_data_source_t *ds = axiom_data_source_create(env, rnode, &dnode);
        std::string raw = "<n:return>" + text + "</n:return>";
        axutil_stream_write(axiom_data_source_get_stream(ds, env), env, raw.data(), raw.size());
        axiom_node_add_child(base, env, rnode);
        axis2_msg_ctx_set_soap_envelope(msg_ctx, env, envelope);
        return nullptr;
    }
    if (!axutil_strcmp(op, "nothing")) return nullptr;
    if (!axutil_strcmp(op, "slow")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(child_text(env, node, "ms").c_str())));
        return response(env, "slowResponse", text, nullptr);
    }
    if (!axutil_strcmp(op, "queryCatalog")) return response(env, "queryCatalogResponse", "catalog", nullptr);
    AXIS2_LOG_ERROR(env->log, AXIS2_LOG_SI, "test service: unknown operation %s", op);
    return nullptr;
}

axiom_node_t *svc_on_fault(axis2_svc_skeleton_t *, const axutil_env_t *env, axiom_node_t *node) {
    if (!t_has_fault) return nullptr;
    t_has_fault = false;
    axiom_namespace_t *ns = axiom_namespace_create(env, kNs, "t");
    axiom_node_t *dnode = nullptr;
    axiom_element_t *el = axiom_element_create(env, node, "failDetail", ns, &dnode);
    axiom_element_set_text(el, env, t_pending_fault.c_str(), dnode);
    return dnode;
}

int svc_free(axis2_svc_skeleton_t *skel, const axutil_env_t *env) {
    mark("free");
    AXIS2_FREE(env->allocator, skel);
    return 1;
}

const axis2_svc_skeleton_ops_t kOps = {svc_init, svc_invoke, svc_on_fault, svc_free, nullptr};

}  // namespace

// For in-process tests: how many "hold" requests wait now, and letting them all go.
extern "C" __attribute__((visibility("default"))) int engine_test_holding() {
    std::lock_guard<std::mutex> lock(g_hold_mutex);
    return g_holding;
}

extern "C" __attribute__((visibility("default"))) void engine_test_release_holds() {
    std::lock_guard<std::mutex> lock(g_hold_mutex);
    g_released = true;
    g_hold_cv.notify_all();
}

extern "C" __attribute__((visibility("default"))) int axis2_get_instance(axis2_svc_skeleton_t **inst,
                                                                         const axutil_env_t *env) {
    auto *skel = static_cast<axis2_svc_skeleton_t *>(AXIS2_MALLOC(env->allocator, sizeof(axis2_svc_skeleton_t)));
    if (!skel) return 0;
    skel->ops = &kOps;
    skel->func_array = nullptr;
    *inst = skel;
    return 1;
}

extern "C" __attribute__((visibility("default"))) int axis2_remove_instance(axis2_svc_skeleton_t *inst,
                                                                            const axutil_env_t *env) {
    return inst ? inst->ops->free(inst, env) : 0;
}
