// Helpers of the conversion-layer tests: an engine environment, a bare body to write typed values
// into, typed-value builders and their printed form, the provider log, and schema validation of
// every body a test produced.
#ifndef VP_TESTS_WS2VASA_SUPPORT_H
#define VP_TESTS_WS2VASA_SUPPORT_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "axiom.h"
#include "axiom_soap.h"
#include "axis2_msg_ctx.h"
#include "vasa2.h"
#include "vasa_common_objs.h"

namespace wst {

extern const char kMsgNs[];    // VASA 2.0 message namespace
extern const char kVvolNs[];   // virtual-volume data
extern const char kDataNs[];   // VASA data
extern const char kFaultNs[];
extern const char kCapTypesNs[];
extern const char kXsiNs[];
extern const char kXsNs[];

// Engine environment of one test.
struct Env {
    axutil_env_t *env;
    Env() : env(axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR)) {}
    ~Env() { axutil_env_free(env); }
    Env(const Env &) = delete;
    Env &operator=(const Env &) = delete;
    operator const axutil_env_t *() const { return env; }
};

// A response element "n:testResponse" with its data source and prefix table, as a response-node
// writer sets them up, for calling record and typed-value writers directly.
struct Body {
    const axutil_env_t *env;
    axutil_hash_t *namespaces = nullptr;
    axiom_node_t *root = nullptr;
    axiom_element_t *element = nullptr;
    axiom_node_t *data = nullptr;
    int next_ns_index = 0;

    explicit Body(const axutil_env_t *env, const char *name = "testResponse");
    ~Body();
    Body(const Body &) = delete;
    Body &operator=(const Body &) = delete;

    void put(const std::string &text);  // raw text into the data source
    std::string text() const;           // what the data source holds
    std::string xml() const;            // the whole element
    // The prefix that the table holds for uri ("" when none).
    std::string prefix_of(const char *uri) const;
    // Prefixes declared on the element: prefix -> URI.
    std::map<std::string, std::string> declarations() const;
};

// The whole subtree as text.
std::string to_xml(const axutil_env_t *env, axiom_node_t *node);
// The text of the response element's data source.
std::string data_text(const axutil_env_t *env, axiom_node_t *response);
// Parses text into a tree (caller frees), failing the test on bad XML.
axiom_node_t *parse(const axutil_env_t *env, const std::string &text);
// The first element at or below node whose local name is `name` (depth first), or null.
axiom_node_t *find_element(const axutil_env_t *env, axiom_node_t *node, const std::string &name);

// ---- typed values (each owns a new payload; release with free_Vasa_AnyType or Owned) ----
Vasa_AnyType str(const std::string &text);
Vasa_AnyType int32(int32_t value);
Vasa_AnyType int64(int64_t value);
Vasa_AnyType boolean(bool value);
Vasa_AnyType set_of(std::vector<Vasa_AnyType> members);
Vasa_AnyType range_of(Vasa_AnyType max, Vasa_AnyType min);
Vasa_AnyType invalid_argument(const std::string &message);
Vasa_AnyType not_found(const std::string &message);
Vasa_AnyType storage_fault(const std::string &id, std::map<std::string, std::string> params,
                           const std::string &exception);
// Printed form, for comparing values: "int(5)", "set[str(a),str(b)]", "range(int(9)..int(1))".
std::string describe(const Vasa_AnyType &value);

// Releases a value's payload when the test ends.
struct Owned {
    Vasa_AnyType value;
    explicit Owned(Vasa_AnyType v = Vasa_AnyType()) : value(v) {}
    ~Owned() { free_Vasa_AnyType(&value); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
};

// ---- handlers in process ----

// A request's message context with a "Cookie" header (null: none) and a fault slot, for calling
// a handler directly: handler(call.env, call.msg_ctx, request, call.as<Slot>()).
// The gateway's key as the requests of these tests carry it: in place as the key file under the
// scratch root (none is written without one).
const char *gateway_key();

struct Call {
    axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR);
    axis2_msg_ctx_t *msg_ctx = axis2_msg_ctx_create(env);
    void *slot = nullptr;  // any operation's fault union: one pointer
    // A request as the gateway passes it on: its key beside the cookies.
    explicit Call(const char *cookie) {
        axis2_msg_ctx_add_transport_header(msg_ctx, env, "Content-Type", "text/xml");
        axis2_msg_ctx_add_transport_header(msg_ctx, env, "Vp-Gateway-Key", gateway_key());
        if (cookie) axis2_msg_ctx_add_transport_header(msg_ctx, env, "Cookie", cookie);
    }
    ~Call() {
        axis2_msg_ctx_free(msg_ctx, env);
        axutil_env_free(env);
    }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
    template <class Slot>
    Slot *as() {
        return static_cast<Slot *>(static_cast<void *>(&slot));
    }
    int number() const { return env->error->error_number; }
    std::string reason() const { return env->error->message ? env->error->message : ""; }
    // The reply envelope a handler put on the message context, as text ("" when none).
    std::string reply() const {
        axiom_soap_envelope_t *envelope = axis2_msg_ctx_get_soap_envelope(msg_ctx, env);
        return envelope ? to_xml(env, axiom_soap_envelope_get_base_node(envelope, env)) : "";
    }
};

// ---- provider log ----
// What the provider logged while fn ran (the log is at level 6 under a scratch root).
std::string log_text();
template <class Fn>
std::string logged_by(Fn fn) {
    const size_t before = log_text().size();
    fn();
    return log_text().substr(before);
}

// ---- schema ----
// Bodies checked with xmllint against the project's vasa.xsd when the test ends.
class SchemaTest : public testing::Test {
protected:
    void expect_valid(const std::string &xml) { bodies_.push_back(xml); }
    // The response element as text, validated when the test ends; the response is freed.
    template <class Response>
    std::string written(const axutil_env_t *env, Response *response,
                        axiom_node_t *(*serialize)(Response *, const axutil_env_t *, axiom_node_t *,
                                                   axiom_element_t *, int, axutil_hash_t *, int *),
                        axis2_status_t (*free_response)(Response *, const axutil_env_t *)) {
        axiom_node_t *node = serialize(response, env, nullptr, nullptr, AXIS2_TRUE, nullptr, nullptr);
        std::string xml = node ? to_xml(env, node) : "";
        if (node) axiom_node_free_tree(node, env);
        free_response(response, env);
        if (!xml.empty()) expect_valid(xml);
        return xml;
    }
    void TearDown() override;

private:
    std::vector<std::string> bodies_;
};

}  // namespace wst

#endif
