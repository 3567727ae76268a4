// Calling a SOAP handler in process, as the skeleton's forwarder does, within a test's session:
//
//   HandlerCall call(cookies.sessionId);
//   ws2vasa_deleteVirtualVolume(call.env, call.msg_ctx, request, call.as<axis2_skel_..._fault>());
//   call.number();   // the declared fault's number, 0 after success
//   call.body();     // the element the handler put in the reply's body
//   call.fault();    // the declared fault's kind ("InvalidArgument"), freed with the call
#ifndef VP_TESTS_HANDLER_CALL_H
#define VP_TESTS_HANDLER_CALL_H

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "axiom_soap.h"
#include "axis2_msg_ctx.h"
#include "axis2_svc_skel_vasaService.h"
#include "vasa_gateway_key.h"
#include "vasa_paths.h"

// One request: its environment, message context with the session's cookies, and fault slot.
struct HandlerCall {
    axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR);
    axis2_msg_ctx_t *msg_ctx = axis2_msg_ctx_create(env);
    void *slot = nullptr;
    // A request as the gateway passes it on: its key (in place under the scratch root) beside the cookies.
    explicit HandlerCall(const std::string &sessionId) {
        static const char kKey[] = "5d3b1f9e7c5a3e1d9b7f5c3a1e9d7b5f3c1a9e7d5b3f1c9a7e5d3b1f9c7a5e3d";
        if (!vp_path_root().empty()) vp_gateway_key_ensure(kKey);
        axis2_msg_ctx_add_transport_header(msg_ctx, env, "Content-Type", "text/xml");
        axis2_msg_ctx_add_transport_header(msg_ctx, env, "Vp-Gateway-Key", kKey);
        axis2_msg_ctx_add_transport_header(msg_ctx, env, "Cookie",
                                           ("vpClientAuthenticated=True; VASASESSIONID=" + sessionId).c_str());
    }
    ~HandlerCall() {
        release_fault();
        axis2_msg_ctx_free(msg_ctx, env);
        axutil_env_free(env);
    }
    HandlerCall(const HandlerCall &) = delete;
    HandlerCall &operator=(const HandlerCall &) = delete;
    template <class Slot>
    Slot *as() {
        return static_cast<Slot *>(static_cast<void *>(&slot));
    }
    int number() const { return env->error->error_number; }
    std::string reason() const { return env->error->message ? env->error->message : ""; }
    // The kind of the fault the handler answered ("" when none).
    std::string fault() const {
        const vasa_fault_kind *kind = slot ? vasa_fault_kind_of(number()) : nullptr;
        return kind ? kind->name : "";
    }
    // Frees the fault object in the slot by the kind its number names, as the skeleton does after
    // serialising it; a call that ends with one still there frees it so.
    void release_fault() {
        if (const vasa_fault_kind *kind = slot ? vasa_fault_kind_of(number()) : nullptr) kind->free_element(slot, env);
        slot = nullptr;
    }
    // The element in the reply's body ("" when there is no envelope or its body is empty).
    std::string body() const {
        axiom_soap_envelope_t *envelope = axis2_msg_ctx_get_soap_envelope(msg_ctx, env);
        if (!envelope) return "";
        axiom_soap_body_t *soap_body = axiom_soap_envelope_get_body(envelope, env);
        axiom_node_t *child = axiom_node_get_first_element(axiom_soap_body_get_base_node(soap_body, env), env);
        if (!child) return "";
        axis2_char_t *text = axiom_node_to_string(child, env);
        std::string out = text ? text : "";
        AXIS2_FREE(env->allocator, text);
        return out;
    }
    bool has_envelope() const { return axis2_msg_ctx_get_soap_envelope(msg_ctx, env) != nullptr; }
};

// xmllint's report on the bodies against the schema `xsd`, each written into `dir` first; ends in
// "rc=0" when all are valid, "" for no body.
inline std::string schema_report(const std::string &xsd, const std::string &dir,
                                 const std::vector<std::string> &bodies) {
    std::string files;
    for (size_t i = 0; i < bodies.size(); ++i) {
        const std::string path = dir + "/body-" + std::to_string(i) + ".xml";
        std::ofstream(path) << bodies[i];
        files += " '" + path + "'";
    }
    if (files.empty()) return "";
    const std::string cmd = "xmllint --noout --schema '" + xsd + "'" + files + " 2>&1; echo rc=$?";
    std::string report;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) report += buf;
        pclose(p);
    }
    return report;
}

#endif
