// What the VVol handler tests add to HandlerCall: the fault a handler left in the slot (kind and
// text, the element freed), serialised response objects, and schema validation of every answer.
#ifndef VP_TESTS_VVOL_SOAP_SUPPORT_H
#define VP_TESTS_VVOL_SOAP_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "adb_vasa.h"
#include "axiom_soap.h"
#include "axis2_http_header.h"
#include "axis2_msg_ctx.h"
#include "axis2_skel_vasaService.h"
#include "axis2_svc_skel_vasaService.h"
#include "handler_call.h"

namespace vvsoap {

inline std::string node_text(const axutil_env_t *env, axiom_node_t *node) {
    if (!node) return "";
    axis2_char_t *text = axiom_node_to_string(node, env);
    std::string out = text ? text : "";
    AXIS2_FREE(env->allocator, text);
    return out;
}

// A HandlerCall whose fault, when the handler left one, is read as text and freed.
struct Call : HandlerCall {
    using HandlerCall::HandlerCall;
    ~Call() { fault(); }
    // "<fault kind>: <text>" of the fault in the slot ("" when none); the element is freed.
    std::string fault() {
        if (!slot) return "";
        const vasa_fault_kind *kind = vasa_fault_kind_of(number());
        const std::string out =
            kind ? std::string(kind->name) + ": " + reason() : "no kind for " + std::to_string(number());
        if (kind) kind->free_element(slot, env);
        slot = nullptr;
        return out;
    }
};

// A response object as the skeleton would send it; the object is freed.
template <class Response>
std::string serialized(const axutil_env_t *env, Response *response,
                       axiom_node_t *(*serialize)(Response *, const axutil_env_t *, axiom_node_t *, axiom_element_t *,
                                                  int, axutil_hash_t *, int *),
                       axis2_status_t (*free_response)(Response *, const axutil_env_t *)) {
    if (!response) return "";
    axiom_node_t *node = serialize(response, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr);
    const std::string xml = node_text(env, node);
    if (node) axiom_node_free_tree(node, env);
    free_response(response, env);
    return xml;
}

// Every text given is an element valid against the project's vasa.xsd (files under `dir`).
inline void expect_valid(const std::vector<std::string> &bodies, const std::string &dir) {
    std::vector<std::string> written;
    for (const std::string &b : bodies)
        if (!b.empty()) written.push_back(b);
    const std::string report = schema_report(VASA2_XSD, dir, written);
    if (!report.empty()) {
        EXPECT_NE(report.find("rc=0"), std::string::npos) << report;
    }
}

// A request without any Cookie header.
inline void drop_cookie_header(HandlerCall &call) {
    axutil_hash_t *headers = axis2_msg_ctx_get_transport_headers(call.msg_ctx, call.env);
    auto *cookie = static_cast<axis2_http_header_t *>(axutil_hash_get(headers, "Cookie", AXIS2_HASH_KEY_STRING));
    if (!cookie) return;
    axutil_hash_set(headers, "Cookie", AXIS2_HASH_KEY_STRING, nullptr);
    axis2_http_header_free(cookie, call.env);
}

// Runs `handler` with `request` (freed after) in a call of `sessionId` ("" sends no Cookie header
// at all); a successful answer goes into `bodies` for the schema check and `body`; "" or the
// fault as "<kind>: <text>".
template <class Request, class Response, class Slot>
std::string answer(std::vector<std::string> &bodies, const std::string &sessionId, Request *request,
                   Response *(*handler)(const axutil_env_t *, axis2_msg_ctx_t *, Request *, Slot *),
                   axiom_node_t *(*serialize)(Response *, const axutil_env_t *, axiom_node_t *, axiom_element_t *, int,
                                              axutil_hash_t *, int *),
                   axis2_status_t (*free_response)(Response *, const axutil_env_t *),
                   axis2_status_t (*free_request)(Request *, const axutil_env_t *), std::string *body = nullptr) {
    Call call(sessionId);
    if (sessionId.empty()) drop_cookie_header(call);
    Response *response = handler(call.env, call.msg_ctx, request, call.as<Slot>());
    const std::string fault = call.fault();
    const std::string xml = serialized(call.env, response, serialize, free_response);
    if (!xml.empty()) bodies.push_back(xml);
    if (body) *body = xml;
    free_request(request, call.env);
    return fault;
}

inline size_t count_of(const std::string &text, const std::string &word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
    return n;
}

}  // namespace vvsoap

#endif
