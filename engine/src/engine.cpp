// One SOAP request through a loaded service: dispatch, the three outcomes, faults, reply.
#include "axis2_engine.h"
#include "internal.h"

#include <dlfcn.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

using namespace vpengine;

// Takes one SOAP request through a service skeleton and writes the answer into a reply.
// axis2_engine_create loads the library and the declared operations, then builds on
// axis2_engine_create_with_skeleton; axis2_engine_process counts the request in and calls run. run
// parses the envelope, finds the operation, invokes the skeleton and serializes the returned node,
// a fault, or the envelope the service put in the message context. env->error carries the failure
// state between service and engine, so it is reset just before the invocation. Replies own their
// strings and are released by axis2_engine_reply_clear.
struct axis2_engine {
    axis2_svc_skeleton_t *skeleton;
    axis2_remove_instance_fn remove_instance;   // NULL: call the skeleton's free
    axiom_xml_limits_t limits;
    bool freed;
    // The operations the service's services.xml declares; NULL: the service did not say.
    std::set<std::string> *operations;
    unsigned max_requests;   // 0: no limit
    unsigned in_service;     // requests being processed now (atomic builtins)
};

namespace {

const char kWsa[] = "http://www.w3.org/2005/08/addressing";
const char kWsaOld[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing";

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string &s, const char *chars = " \t\r\n") {
    size_t b = s.find_first_not_of(chars);
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(chars);
    return s.substr(b, e - b + 1);
}

std::string unquote(const std::string &s) {
    std::string t = trim(s);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    return t;
}

// The "action" parameter of a SOAP 1.2 content type.
std::string content_type_action(const std::string &ct) {
    size_t pos = 0;
    while ((pos = ct.find(';', pos)) != std::string::npos) {
        ++pos;
        size_t eq = ct.find('=', pos);
        if (eq == std::string::npos) break;
        std::string name = lower(trim(ct.substr(pos, eq - pos)));
        size_t end = eq + 1;
        std::string value;
        while (end < ct.size() && (ct[end] == ' ' || ct[end] == '\t')) ++end;
        // A quoted value may hold semicolons, so it ends at the closing quote and not at the next
        // semicolon. Without a closing quote the rest of the text is the value.
        if (end < ct.size() && ct[end] == '"') {
            size_t close = ct.find('"', end + 1);
            value = ct.substr(end + 1, close == std::string::npos ? std::string::npos : close - end - 1);
            end = close == std::string::npos ? ct.size() : close + 1;
        } else {
            size_t semi = ct.find(';', end);
            value = trim(ct.substr(end, semi == std::string::npos ? std::string::npos : semi - end));
            end = semi == std::string::npos ? ct.size() : semi;
        }
        if (name == "action") return value;
        // The next search starts behind this value: in application/soap+xml; charset=utf-8;
        // action="urn:add" the first pass reads charset and stops at the second semicolon, and the
        // second pass returns urn:add.
        pos = end;
    }
    return std::string();
}

// "urn:<op>" gives <op>; anything else gives nothing.
std::string op_from_action(const std::string &action) {
    if (action.size() > 4 && action.compare(0, 4, "urn:") == 0) return action.substr(4);
    return std::string();
}

axiom_element_t *el_of(axiom_node_t *n) {
    return n && n->type == AXIOM_ELEMENT ? static_cast<axiom_element_t *>(n->data) : nullptr;
}

// Gives the text of the first Action header in either addressing namespace, or nothing. Elements
// with that name but no namespace are passed over, and the search stops at the first match even
// when its text is empty.
std::string wsa_action(axiom_soap_envelope_t *e, const axutil_env_t *env) {
    axiom_soap_header_t *h = axiom_soap_envelope_get_header(e, env);
    if (!h) return std::string();
    for (axiom_node_t *c = h->node->first_child; c; c = c->next) {
        axiom_element_t *el = el_of(c);
        if (!el || std::strcmp(el->localname, "Action") != 0 || !el->ns) continue;
        if (std::strcmp(el->ns->uri, kWsa) != 0 && std::strcmp(el->ns->uri, kWsaOld) != 0) continue;
        const char *t = axiom_element_get_text(el, env, c);
        return t ? trim(t) : std::string();
    }
    return std::string();
}

// Fills every field except the headers, which copy_response_headers adds later. The strings are
// new copies that axis2_engine_reply_clear releases, and old pointers are overwritten without
// being freed, so it must run only once for each reply.
void set_reply(axis2_engine_reply_t *reply, const axutil_env_t *env, int status, int version, const std::string &body,
               bool fault) {
    reply->http_status = status;
    reply->content_type = dup(env, version == AXIOM_SOAP12 ? "application/soap+xml; charset=UTF-8"
                                                            : "text/xml; charset=UTF-8");
    reply->body = dup_len(env, body.data(), body.size());
    reply->body_len = reply->body ? body.size() : 0;
    reply->is_fault = fault ? AXIS2_TRUE : AXIS2_FALSE;
}

std::string serialize_envelope(axiom_soap_envelope_t *e, const axutil_env_t *env) {
    std::string out;
    out.reserve(512);
    out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    serialize(e->node, env, out);
    return out;
}

axiom_node_t *append_element(const axutil_env_t *env, axiom_node_t *parent, const char *local, axiom_namespace_t *ns,
                             const char *text) {
    axiom_node_t *node = nullptr;
    axiom_element_t *el = axiom_element_create(env, parent, local, ns, &node);
    if (el && text) axiom_element_set_text(el, env, text, node);
    return el ? node : nullptr;
}

struct FaultParts {
    axiom_soap_envelope_t *envelope = nullptr;
    axiom_node_t *code = nullptr;     // reason goes after this
    axiom_node_t *detail = nullptr;
};

// Fault envelope with code and an empty detail element; the reason is added by finish_fault.
bool start_fault(const axutil_env_t *env, int version, bool sender, FaultParts &f) {
    f.envelope = axiom_soap_envelope_create_default_soap_envelope(env, version);
    if (!f.envelope) return false;
    axiom_node_t *body = f.envelope->body->node;
    axiom_namespace_t *ns = el_of(f.envelope->node)->ns;
    axiom_node_t *fault = append_element(env, body, "Fault", ns, nullptr);
    if (!fault) return false;
    if (version == AXIOM_SOAP11) {
        // SOAP 1.1 fault children have no namespace. The code is a prefixed name inside text, so
        // it depends on the envelope binding the prefix soapenv.
        f.code = append_element(env, fault, "faultcode", nullptr, sender ? "soapenv:Client" : "soapenv:Server");
        f.detail = f.code ? append_element(env, fault, "detail", nullptr, nullptr) : nullptr;
    } else {
        f.code = append_element(env, fault, "Code", ns, nullptr);
        if (f.code && !append_element(env, f.code, "Value", ns, sender ? "soapenv:Sender" : "soapenv:Receiver"))
            f.code = nullptr;
        f.detail = f.code ? append_element(env, fault, "Detail", ns, nullptr) : nullptr;
    }
    return f.code && f.detail;
}

// Fault building is split in two so that the service can fill the detail in between. The reason is
// built apart from the tree and linked in at the end, so an early return leaves the envelope as it
// was.
bool finish_fault(const axutil_env_t *env, FaultParts &f, const std::string &reason) {
    int version = f.envelope->version;
    axiom_node_t *reason_node = nullptr;
    if (version == AXIOM_SOAP11) {
        if (!axiom_element_create(env, nullptr, "faultstring", nullptr, &reason_node)) return false;
        axiom_element_set_text(el_of(reason_node), env, reason.c_str(), reason_node);
    } else {
        axiom_namespace_t *ns = el_of(f.envelope->node)->ns;
        if (!axiom_element_create(env, nullptr, "Reason", ns, &reason_node)) return false;
        axiom_node_t *text = append_element(env, reason_node, "Text", ns, reason.c_str());
        axiom_namespace_t *xml = axiom_namespace_create(env, "http://www.w3.org/XML/1998/namespace", "xml");
        axiom_attribute_t *lang = xml ? axiom_attribute_create(env, "lang", "en", xml) : nullptr;
        if (!text || !lang || axiom_element_add_attribute(el_of(text), env, lang, text) != AXIS2_SUCCESS) {
            axiom_attribute_free(lang, env);
            axiom_namespace_free(xml, env);
            axiom_node_free_tree(reason_node, env);
            return false;
        }
    }
    // Places the reason directly behind the code: both SOAP versions fix the order of the fault's
    // children, with the detail last.
    axiom_node_insert_sibling_after(f.code, env, reason_node);
    // An empty detail is dropped from the tree; f.detail is cleared next because it may now point
    // to freed memory.
    if (!f.detail->first_child) axiom_node_free_tree(f.detail, env);
    f.detail = nullptr;
    return true;
}

// A fault the engine itself raises (bad request, no operation, no memory).
void engine_fault(const axutil_env_t *env, int version, bool sender, const std::string &reason,
                  axis2_engine_reply_t *reply) {
    FaultParts f;
    if (start_fault(env, version, sender, f) && finish_fault(env, f, reason)) {
        // SOAP 1.1 over HTTP sends faults with 500; only a SOAP 1.2 sender fault becomes 400.
        set_reply(reply, env, sender && version == AXIOM_SOAP12 ? 400 : 500, version, serialize_envelope(f.envelope, env),
                  true);
    } else {
        // Out of memory: a fixed text.
        std::string ns = version == AXIOM_SOAP11 ? AXIOM_SOAP11_SOAP_ENVELOPE_NAMESPACE_URI
                                                 : AXIOM_SOAP12_SOAP_ENVELOPE_NAMESPACE_URI;
        // Built as plain text because the tree functions have just failed. It reports a
        // server-side fault whatever sender and reason were asked for.
        std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"" + ns +
                           "\"><soapenv:Body><soapenv:Fault>" +
                           (version == AXIOM_SOAP11
                                ? "<faultcode>soapenv:Server</faultcode><faultstring>out of memory</faultstring>"
                                : "<soapenv:Code><soapenv:Value>soapenv:Receiver</soapenv:Value></soapenv:Code>"
                                  "<soapenv:Reason><soapenv:Text xml:lang=\"en\">out of memory</soapenv:Text>"
                                  "</soapenv:Reason>") +
                           "</soapenv:Fault></soapenv:Body></soapenv:Envelope>";
        set_reply(reply, env, 500, version, body, true);
    }
    axiom_soap_envelope_free(f.envelope, env);
}

// The service's envelope in the request's version: headers and body content move over.
axiom_soap_envelope_t *convert_envelope(const axutil_env_t *env, axiom_soap_envelope_t *from, int version) {
    axiom_soap_envelope_t *to = axiom_soap_envelope_create_default_soap_envelope(env, version);
    if (!to) return nullptr;
    axiom_node_t *from_parts[2] = {from->header ? from->header->node : nullptr, from->body ? from->body->node : nullptr};
    axiom_node_t *to_parts[2] = {to->header->node, to->body->node};
    // Takes the first child until none is left, so it relies on axiom_node_add_child unlinking the
    // node from its old parent. The source envelope ends with its header and body emptied.
    for (int i = 0; i < 2; ++i) {
        if (!from_parts[i]) continue;
        while (axiom_node_t *c = from_parts[i]->first_child) axiom_node_add_child(to_parts[i], env, c);
    }
    return to;
}

void copy_response_headers(axis2_msg_ctx_t *msg_ctx, const axutil_env_t *env, axis2_engine_reply_t *reply) {
    auto *info = reinterpret_cast<axis2_http_out_transport_info_t *>(axis2_msg_ctx_get_out_transport_info(msg_ctx, env));
    if (!info || !info->response) return;
    axutil_array_list_t *list = axis2_http_simple_response_get_headers(info->response, env);
    int n = axutil_array_list_size(list, env);
    if (n <= 0) return;
    reply->headers = static_cast<axis2_engine_header_t *>(alloc_zero(env, sizeof(axis2_engine_header_t) * static_cast<size_t>(n)));
    if (!reply->headers) return;
    for (int i = 0; i < n; ++i) {
        auto *h = static_cast<axis2_http_header_t *>(axutil_array_list_get(list, env, i));
        const char *name = axis2_http_header_get_name(h, env);
        const char *value = axis2_http_header_get_value(h, env);
        // Header injection through a service's value is refused: no line breaks on the wire.
        if (std::strpbrk(name, "\r\n:") || std::strpbrk(value, "\r\n")) continue;
        reply->headers[reply->header_count].name = dup(env, name);
        reply->headers[reply->header_count].value = dup(env, value);
        ++reply->header_count;
    }
}

// There is no return value, so failures are reported through the reply too. The exits ahead of the
// invocation do their own clean-up and skip copy_response_headers, because the service has not yet
// run to set a header.
void run(axis2_engine_t *engine, const axutil_env_t *env, const char *body, size_t body_len,
         const axis2_engine_header_t *headers, int header_count, bool busy, axis2_engine_reply_t *reply) {
    std::string content_type, soap_action_header;
    bool has_soap_action = false;
    axis2_msg_ctx_t *msg_ctx = axis2_msg_ctx_create(env);
    if (!msg_ctx) {
        engine_fault(env, AXIOM_SOAP11, false, "out of memory", reply);
        return;
    }
    for (int i = 0; i < header_count; ++i) {
        if (!headers[i].name) continue;
        axis2_msg_ctx_add_transport_header(msg_ctx, env, headers[i].name, headers[i].value);
        if (::strcasecmp(headers[i].name, "Content-Type") == 0) content_type = headers[i].value ? headers[i].value : "";
        if (::strcasecmp(headers[i].name, "SOAPAction") == 0) {
            has_soap_action = true;
            soap_action_header = headers[i].value ? headers[i].value : "";
        }
    }
    std::string ct = lower(content_type);
    // A guess from the content type, used only while there is no parsed envelope to tell the
    // version; from then on the envelope decides, even against the content type.
    int hinted = ct.find("application/soap+xml") != std::string::npos ? AXIOM_SOAP12 : AXIOM_SOAP11;

    axiom_soap_envelope_t *request = axiom_soap_envelope_parse(env, body, body_len, &engine->limits);
    if (!request) {
        engine_fault(env, hinted, true, axutil_error_get_message(env->error), reply);
        axis2_msg_ctx_free(msg_ctx, env);
        return;
    }
    int version = request->version;
    axis2_msg_ctx_set_is_soap_11(msg_ctx, env, version == AXIOM_SOAP11);
    axis2_msg_ctx_set_service_busy(msg_ctx, env, busy);
    // SOAP 1.1 carries the action in the SOAPAction header, SOAP 1.2 in the action parameter of
    // the content type. The next statement lets 1.2 clients fall back to the header when the
    // parameter is missing or empty.
    std::string action = version == AXIOM_SOAP11 ? (has_soap_action ? unquote(soap_action_header) : std::string())
                                                 : unquote(content_type_action(content_type));
    if (version == AXIOM_SOAP12 && action.empty() && has_soap_action) action = unquote(soap_action_header);
    if (!action.empty()) axis2_msg_ctx_set_soap_action(msg_ctx, env, action.c_str());

    // The first body element names the operation, and an action is consulted only when there is
    // none. So SOAPAction "urn:add" with a body element sub selects sub; with no body element it
    // selects add.
    axiom_node_t *op_node = axiom_node_get_first_element(request->body->node, env);
    std::string op, op_uri;
    if (op_node) {
        axiom_element_t *el = el_of(op_node);
        op = el->localname;
        if (el->ns) op_uri = el->ns->uri;
    } else {
        op = op_from_action(action);
        // Last resort is the addressing header inside the envelope, reached also when the
        // transport's action does not start with urn: and so names nothing.
        if (op.empty()) op = op_from_action(wsa_action(request, env));
    }
    if (op.empty()) {
        engine_fault(env, version, true, "No operation: the SOAP body is empty and no action names one", reply);
        axiom_soap_envelope_free(request, env);
        axis2_msg_ctx_free(msg_ctx, env);
        return;
    }
    // Only the local name is checked, not the namespace; a null set means no check at all.
    if (engine->operations && !engine->operations->count(op)) {
        engine_fault(env, version, true, "unknown operation " + op, reply);
        axiom_soap_envelope_free(request, env);
        axis2_msg_ctx_free(msg_ctx, env);
        return;
    }
    axis2_msg_ctx_set_op_qname(msg_ctx, env, op.c_str(), op_uri.empty() ? nullptr : op_uri.c_str());

    // Clears errors left by parsing or an earlier request; otherwise a service that only sets an
    // envelope would be taken for failed when the status is read below.
    axutil_error_reset(env->error);
    axis2_svc_skeleton_t *skel = engine->skeleton;
    axiom_node_t *result = nullptr;
    bool threw = false;
    // An exception from the service is caught here so that the clean-up below and the count in
    // axis2_engine_process still happen.
    try {
        result = skel->ops->invoke(skel, env, op_node, msg_ctx);
    } catch (...) {
        threw = true;
    }
    // A service that threw may have built its fault already: it fails like any other failure, so
    // that on_fault runs on this thread and takes that fault before the thread's next request.
    if (threw) {
        result = nullptr;
        axutil_error_set_status_code(env->error, AXIS2_FAILURE);
    }
    // A returned node wins over an error status and over an envelope in the context. Once linked
    // into the body it belongs to the new envelope and is freed with it.
    if (result) {
        axiom_soap_envelope_t *out = axiom_soap_envelope_create_default_soap_envelope(env, version);
        if (out && axiom_node_add_child(out->body->node, env, result) == AXIS2_SUCCESS) {
            set_reply(reply, env, 200, version, serialize_envelope(out, env), false);
        } else {
            // Only the node's parent (none, or our body) can own it now.
            if (!result->parent) axiom_node_free_tree(result, env);
            engine_fault(env, version, false, "out of memory", reply);
        }
        axiom_soap_envelope_free(out, env);
    } else if (env->error->status_code == AXIS2_FAILURE) {
        FaultParts f;
        // The empty detail element must exist before on_fault runs, as it is passed in as the
        // place for the service's content.
        if (start_fault(env, version, false, f)) {
            axiom_node_t *detail_content = nullptr;
            try {
                detail_content = skel->ops->on_fault ? skel->ops->on_fault(skel, env, f.detail) : nullptr;
            } catch (...) {
                detail_content = nullptr;
            }
            // on_fault may return the detail element itself, a node it already placed below it, or
            // one that is not there yet. Only the last kind is added; the walk up the parents
            // tells them apart, so nothing is linked twice.
            if (detail_content && detail_content != f.detail) {
                bool under = false;
                for (axiom_node_t *p = detail_content->parent; p && !under; p = p->parent) under = p == f.detail;
                if (!under) axiom_node_add_child(f.detail, env, detail_content);
            }
            // Reason by priority: a fixed text after an exception, then the message left in
            // env->error, then a text built from the operation and the error number, such as "The
            // service operation add failed (error 7)".
            std::string reason = threw                ? "The service failed while processing the request"
                                 : env->error->message ? env->error->message
                                                       : "The service operation " + op + " failed (error " +
                                                             std::to_string(env->error->error_number) + ")";
            if (finish_fault(env, f, reason))
                set_reply(reply, env, 500, version, serialize_envelope(f.envelope, env), true);
            else
                engine_fault(env, version, false, "out of memory", reply);
        } else {
            engine_fault(env, version, false, "out of memory", reply);
        }
        axiom_soap_envelope_free(f.envelope, env);
    } else if (!axis2_msg_ctx_get_soap_envelope(msg_ctx, env)) {
        // Neither a node, nor a failure, nor an envelope: an empty 200 would read as success.
        engine_fault(env, version, true, "no response from the service for operation " + op, reply);
    } else {
        // The service's envelope is sent as it is when its version matches the request's;
        // otherwise its content moves into a new one, so the client gets the version it asked in.
        axiom_soap_envelope_t *set = axis2_msg_ctx_get_soap_envelope(msg_ctx, env);
        axiom_soap_envelope_t *out = nullptr;
        if (set->version != version) out = convert_envelope(env, set, version);
        axiom_soap_envelope_t *send = set->version == version ? set : out;
        if (send) {
            // A service can put a fault into its own envelope without reporting an error, so the
            // status has to be taken from the body: 500 for a fault, 200 otherwise.
            bool fault = send->body && axiom_soap_body_has_fault(send->body, env);
            set_reply(reply, env, fault ? 500 : 200, version, serialize_envelope(send, env), fault);
        } else {
            engine_fault(env, version, false, "out of memory", reply);
        }
        axiom_soap_envelope_free(out, env);
    }
    // Must come before the context is freed, as the headers are read through it.
    copy_response_headers(msg_ctx, env, reply);
    axiom_soap_envelope_free(request, env);
    axis2_msg_ctx_free(msg_ctx, env);
}

// The <operation name="..."/> entries of the services.xml beside the service library, as the
// service declares them. No file: NULL and true. A file that cannot be read: false.
bool read_operations(const axutil_env_t *env, const char *service_path, std::set<std::string> **out) {
    *out = nullptr;
    std::string path = service_path;
    // "/opt/svc/libadd.so" gives "/opt/svc/services.xml"; a name without a slash gives
    // "./services.xml".
    size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/services.xml";
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    axiom_node_t *root = axiom_xml_parse(env, xml.data(), xml.size(), nullptr);
    if (!root) {
        set_error(env, AXIS2_ERROR_SERVICE_FAILED, (path + ": " + axutil_error_get_message(env->error)).c_str());
        return false;
    }
    // Allocated even if no operation follows: an empty set makes run refuse every operation,
    // unlike null, which lets any name through.
    auto *ops = new std::set<std::string>;
    // Operations stand in the service element, or in the services of a service group.
    std::vector<axiom_node_t *> todo{root};
    // A work list instead of recursion, so deep nesting costs heap and not stack. The visiting
    // order does not matter because the names go into a set.
    while (!todo.empty()) {
        axiom_node_t *n = todo.back();
        todo.pop_back();
        axiom_element_t *el = el_of(n);
        if (!el) continue;
        if (std::strcmp(el->localname, "operation") == 0) {
            const char *name = axiom_element_get_attribute_value_by_name(el, env, "name");
            if (name && *name) ops->insert(name);
            continue;
        }
        for (axiom_node_t *c = n->first_child; c; c = c->next) todo.push_back(c);
    }
    axiom_node_free_tree(root, env);
    *out = ops;
    return true;
}

}  // namespace

extern "C" {

axis2_engine_t *axis2_engine_create_with_skeleton(const axutil_env_t *env, axis2_svc_skeleton_t *skeleton) {
    if (!env || !skeleton || !skeleton->ops || !skeleton->ops->invoke) {
        set_error(env, AXIS2_ERROR_SERVICE_FAILED, "service skeleton without operations");
        return nullptr;
    }
    // With the zeroed fields left as they are, the engine has no request limit and no operation
    // list, and frees the skeleton through the skeleton's own free function. axis2_engine_create
    // fills in the operations and the remove function afterwards.
    auto *e = static_cast<axis2_engine_t *>(alloc_zero(env, sizeof(axis2_engine_t)));
    if (!e) return nullptr;
    e->skeleton = skeleton;
    e->limits.max_bytes = AXIOM_XML_DEFAULT_MAX_BYTES;
    e->limits.max_depth = AXIOM_XML_DEFAULT_MAX_DEPTH;
    // init is optional and runs once for each engine, at a point where creation can no longer
    // fail.
    if (skeleton->ops->init) skeleton->ops->init(skeleton, env);
    return e;
}

axis2_engine_t *axis2_engine_create(const axutil_env_t *env, const char *service_path) {
    if (!env || !service_path) return nullptr;
    void *lib = dlopen(service_path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        set_error(env, AXIS2_ERROR_SERVICE_FAILED,
                  (std::string("cannot load service library: ") + (why ? why : service_path)).c_str());
        return nullptr;
    }
    auto get_instance = reinterpret_cast<axis2_get_instance_fn>(dlsym(lib, "axis2_get_instance"));
    auto remove_instance = reinterpret_cast<axis2_remove_instance_fn>(dlsym(lib, "axis2_remove_instance"));
    if (!get_instance || !remove_instance) {
        set_error(env, AXIS2_ERROR_SERVICE_FAILED,
                  "service library lacks axis2_get_instance or axis2_remove_instance");
        dlclose(lib);
        return nullptr;
    }
    std::set<std::string> *operations = nullptr;
    // Read before the instance is made, so that a bad services.xml leaves only the library to
    // unload.
    if (!read_operations(env, service_path, &operations)) {
        dlclose(lib);
        return nullptr;
    }
    axis2_svc_skeleton_t *skel = nullptr;
    if (!get_instance(&skel, env) || !skel) {
        delete operations;
        set_error(env, AXIS2_ERROR_SERVICE_FAILED, "axis2_get_instance created no service");
        dlclose(lib);
        return nullptr;
    }
    axis2_engine_t *e = axis2_engine_create_with_skeleton(env, skel);
    if (!e) {
        delete operations;
        remove_instance(skel, env);
        return nullptr;
    }
    e->remove_instance = remove_instance;
    e->operations = operations;
    // The library stays loaded: threads it started may outlive remove_instance by a moment.
    return e;
}

void axis2_engine_free(axis2_engine_t *engine, const axutil_env_t *env) {
    if (!engine || !env) return;
    // A skeleton from a library must go back through that library's function; otherwise its own
    // free is called if it has one.
    if (engine->remove_instance) engine->remove_instance(engine->skeleton, env);
    else if (engine->skeleton->ops->free) engine->skeleton->ops->free(engine->skeleton, env);
    delete engine->operations;
    release(env, engine);
}

// Zero fields leave the limit in force, so a caller may fill in only what it wants to change; a
// limit cannot be reset or switched off with zero.
void axis2_engine_set_limits(axis2_engine_t *engine, const axiom_xml_limits_t *limits) {
    if (!engine || !limits) return;
    if (limits->max_bytes) engine->limits.max_bytes = limits->max_bytes;
    if (limits->max_depth > 0) engine->limits.max_depth = limits->max_depth;
    if (limits->max_attributes > 0) engine->limits.max_attributes = limits->max_attributes;
    if (limits->max_namespaces > 0) engine->limits.max_namespaces = limits->max_namespaces;
    if (limits->max_tag_bytes) engine->limits.max_tag_bytes = limits->max_tag_bytes;
}

void axis2_engine_process(axis2_engine_t *engine, const axutil_env_t *env, const char *body, size_t body_len,
                          const axis2_engine_header_t *headers, int header_count, axis2_engine_reply_t *reply) {
    if (!reply) return;
    // Overwrites without freeing, so a reply that was used before must first go through
    // axis2_engine_reply_clear. Doing this ahead of the next check means a null engine still gives
    // an empty reply with status 0.
    std::memset(reply, 0, sizeof *reply);
    if (!engine || !env) return;
    // Past the limit nothing waits: the request goes in at once, marked busy, so that the service
    // can tell the client so instead of making it queue.
    unsigned now = __atomic_add_fetch(&engine->in_service, 1, __ATOMIC_ACQ_REL);
    // The count includes this request: with a limit of 2, the third one at the same time gets 3 >
    // 2 and is marked busy.
    bool busy = engine->max_requests && now > engine->max_requests;
    run(engine, env, body, body_len, headers, header_count, busy, reply);
    __atomic_sub_fetch(&engine->in_service, 1, __ATOMIC_ACQ_REL);
}

void axis2_engine_set_max_requests(axis2_engine_t *engine, unsigned max_requests) {
    if (engine) engine->max_requests = max_requests;
}

void axis2_engine_reply_clear(axis2_engine_reply_t *reply, const axutil_env_t *env) {
    if (!reply || !env) return;
    release(env, reply->content_type);
    release(env, reply->body);
    for (int i = 0; i < reply->header_count; ++i) {
        release(env, const_cast<char *>(reply->headers[i].name));
        release(env, const_cast<char *>(reply->headers[i].value));
    }
    release(env, reply->headers);
    // Leaves only nulls and zeros behind, so a second clear has nothing to free and the reply can
    // be used again.
    std::memset(reply, 0, sizeof *reply);
}

}  // extern "C"
