// SOAP envelopes: building, parsing, faults.
#include "internal.h"

#include <cstring>

using namespace vpengine;

namespace {

// Builds SOAP 1.1 and 1.2 envelopes, or checks parsed XML against the envelope shape, and hands
// out small wrappers around nodes of one XML tree. The namespace URI alone decides the version,
// and the envelope keeps that version together with the root node. Header and body wrappers point
// into the same tree, so an envelope is freed as a unit and its wrappers must not be used
// afterwards. Building and parsing both go through envelope_wrap once the root element is known.
int version_of(const char *uri) {
    if (!uri) return 0;
    if (std::strcmp(uri, AXIOM_SOAP11_SOAP_ENVELOPE_NAMESPACE_URI) == 0) return AXIOM_SOAP11;
    if (std::strcmp(uri, AXIOM_SOAP12_SOAP_ENVELOPE_NAMESPACE_URI) == 0) return AXIOM_SOAP12;
    return 0;
}

// Tests the node type before the cast, because data points to a different struct for text nodes.
axiom_element_t *el_of(axiom_node_t *n) {
    return n && n->type == AXIOM_ELEMENT ? static_cast<axiom_element_t *>(n->data) : nullptr;
}

// Compares the namespace URI and not the prefix, so a document may bind any prefix. An element in
// no namespace never matches.
bool is_env_element(axiom_node_t *n, const char *local, const char *uri) {
    axiom_element_t *el = el_of(n);
    return el && std::strcmp(el->localname, local) == 0 && el->ns && std::strcmp(el->ns->uri, uri) == 0;
}

// Every value other than AXIOM_SOAP11, 0 included, gives the SOAP 1.2 URI, so callers must settle
// the version first.
const char *uri_of(int version) {
    return version == AXIOM_SOAP11 ? AXIOM_SOAP11_SOAP_ENVELOPE_NAMESPACE_URI : AXIOM_SOAP12_SOAP_ENVELOPE_NAMESPACE_URI;
}

axiom_namespace_t *env_ns(axiom_soap_envelope_t *e) { return el_of(e->node)->ns; }

}  // namespace

namespace vpengine {

// Does not free node on failure; the caller still owns it then. Zeroed memory leaves the header
// and body pointers null until they are attached.
axiom_soap_envelope_t *envelope_wrap(const axutil_env_t *env, axiom_node_t *node, int version) {
    auto *e = static_cast<axiom_soap_envelope_t *>(alloc_zero(env, sizeof(axiom_soap_envelope_t)));
    if (!e) return nullptr;
    e->version = version;
    e->node = node;
    return e;
}

}  // namespace vpengine

extern "C" {

axiom_soap_envelope_t *axiom_soap_envelope_create(const axutil_env_t *env, axiom_namespace_t *ns) {
    if (!env) return nullptr;
    // A missing namespace and an unknown URI both become version 0 and share one error.
    int version = ns ? version_of(ns->uri) : 0;
    if (!version) {
        set_error(env, AXIS2_ERROR_INVALID_PARAMETER, "not a SOAP envelope namespace");
        return nullptr;
    }
    axiom_node_t *node = nullptr;
    if (!axiom_element_create(env, nullptr, "Envelope", ns, &node)) return nullptr;
    axiom_soap_envelope_t *e = envelope_wrap(env, node, version);
    if (!e) axiom_node_free_tree(node, env);
    return e;
}

axiom_soap_envelope_t *axiom_soap_envelope_create_default_soap_envelope(const axutil_env_t *env, int soap_version) {
    if (!env || (soap_version != AXIOM_SOAP11 && soap_version != AXIOM_SOAP12)) return nullptr;
    axiom_namespace_t *ns = axiom_namespace_create(env, uri_of(soap_version), AXIOM_SOAP_DEFAULT_NAMESPACE_PREFIX);
    if (!ns) return nullptr;
    axiom_soap_envelope_t *e = axiom_soap_envelope_create(env, ns);
    if (!e) {
        axiom_namespace_free(ns, env);
        return nullptr;
    }
    // Freeing the envelope also drops whichever of the two parts was already made.
    if (!axiom_soap_header_create_with_parent(env, e) || !axiom_soap_body_create_with_parent(env, e)) {
        axiom_soap_envelope_free(e, env);
        return nullptr;
    }
    return e;
}

axiom_soap_envelope_t *axiom_soap_envelope_parse(const axutil_env_t *env, const char *buffer, size_t len,
                                                 const axiom_xml_limits_t *limits) {
    axiom_node_t *root = axiom_xml_parse(env, buffer, len, limits);
    if (!root) return nullptr;
    axiom_element_t *rel = el_of(root);
    int version = rel->ns ? version_of(rel->ns->uri) : 0;
    // The first problem found is kept and also stops the loop. It points to a string literal, so
    // it stays valid after the tree is freed.
    const char *problem = nullptr;
    if (std::strcmp(rel->localname, "Envelope") != 0) problem = "the document element is not a SOAP Envelope";
    else if (!version) problem = "the Envelope is in no SOAP 1.1 or SOAP 1.2 namespace";
    axiom_node_t *header = nullptr, *body = nullptr;
    for (axiom_node_t *c = root->first_child; c && !problem; c = c->next) {
        if (c->type == AXIOM_TEXT) {
            const char *t = static_cast<axiom_text_t *>(c->data)->value;
            // strspn counts the leading whitespace, so only blank text lands on the terminator:
            // for a space and a newline it gives 2, and t[2] is the end.
            if (t[std::strspn(t, " \t\r\n")] != '\0') problem = "text directly inside the SOAP Envelope";
            continue;
        }
        if (c->type != AXIOM_ELEMENT) continue;
        // Enforces the order of an optional Header, then one Body. A second Header, a Header after
        // the Body or a second Body falls through to the error.
        if (!header && !body && is_env_element(c, "Header", uri_of(version))) header = c;
        else if (!body && is_env_element(c, "Body", uri_of(version))) body = c;
        else problem = "unexpected element in the SOAP Envelope";
    }
    if (!problem && !body) problem = "the SOAP Envelope has no Body";
    if (problem) {
        axiom_node_free_tree(root, env);
        set_error(env, AXIS2_ERROR_SOAP_MALFORMED, problem);
        return nullptr;
    }
    axiom_soap_envelope_t *e = envelope_wrap(env, root, version);
    if (e) {
        e->body = static_cast<axiom_soap_body_t *>(alloc_zero(env, sizeof(axiom_soap_body_t)));
        if (header) e->header = static_cast<axiom_soap_header_t *>(alloc_zero(env, sizeof(axiom_soap_header_t)));
        // The envelope already owns root here, so freeing it covers the tree as well.
        if (!e->body || (header && !e->header)) {
            axiom_soap_envelope_free(e, env);
            return nullptr;
        }
        e->body->node = body;
        if (e->header) e->header->node = header;
    } else {
        axiom_node_free_tree(root, env);
    }
    return e;
}

void axiom_soap_envelope_free(axiom_soap_envelope_t *e, const axutil_env_t *env) {
    if (!e || !env) return;
    axiom_node_free_tree(e->node, env);
    release(env, e->header);
    release(env, e->body);
    release(env, e);
}

axiom_node_t *axiom_soap_envelope_get_base_node(axiom_soap_envelope_t *e, const axutil_env_t *) {
    return e ? e->node : nullptr;
}

int axiom_soap_envelope_get_soap_version(axiom_soap_envelope_t *e, const axutil_env_t *) { return e ? e->version : 0; }

axiom_soap_header_t *axiom_soap_envelope_get_header(axiom_soap_envelope_t *e, const axutil_env_t *) {
    return e ? e->header : nullptr;
}

axiom_soap_body_t *axiom_soap_envelope_get_body(axiom_soap_envelope_t *e, const axutil_env_t *) {
    return e ? e->body : nullptr;
}

axiom_soap_header_t *axiom_soap_header_create_with_parent(const axutil_env_t *env, axiom_soap_envelope_t *e) {
    if (!env || !e) return nullptr;
    // A repeated call returns the existing header and adds no second element.
    if (e->header) return e->header;
    auto *h = static_cast<axiom_soap_header_t *>(alloc_zero(env, sizeof(axiom_soap_header_t)));
    if (!h) return nullptr;
    axiom_node_t *node = nullptr;
    // Made under the envelope (so it uses the envelope's declaration), then moved first.
    if (!axiom_element_create(env, e->node, "Header", env_ns(e), &node)) {
        release(env, h);
        return nullptr;
    }
    axiom_node_t *first = e->node->first_child;
    // When the envelope was empty the new node is already first. Otherwise another child remains
    // after the detach, so first can be linked behind node.
    if (first != node) {
        axiom_node_detach(node, env);
        node->parent = e->node;
        node->next = first;
        first->prev = node;
        e->node->first_child = node;
    }
    // Attached only after the element exists, so a failure above leaves the envelope without a
    // half-made header.
    h->node = node;
    e->header = h;
    return h;
}

axiom_node_t *axiom_soap_header_get_base_node(axiom_soap_header_t *h, const axutil_env_t *) {
    return h ? h->node : nullptr;
}

axiom_soap_body_t *axiom_soap_body_create_with_parent(const axutil_env_t *env, axiom_soap_envelope_t *e) {
    if (!env || !e) return nullptr;
    if (e->body) return e->body;
    auto *b = static_cast<axiom_soap_body_t *>(alloc_zero(env, sizeof(axiom_soap_body_t)));
    if (!b) return nullptr;
    axiom_node_t *node = nullptr;
    if (!axiom_element_create(env, e->node, "Body", env_ns(e), &node)) {
        release(env, b);
        return nullptr;
    }
    b->node = node;
    e->body = b;
    return b;
}

axiom_node_t *axiom_soap_body_get_base_node(axiom_soap_body_t *b, const axutil_env_t *) {
    return b ? b->node : nullptr;
}

// Looks only at the first element child of the Body, and wants the Fault in the Body's own
// namespace. A SOAP 1.1 Fault inside a SOAP 1.2 Body therefore gives false.
axis2_bool_t axiom_soap_body_has_fault(axiom_soap_body_t *b, const axutil_env_t *env) {
    if (!b) return AXIS2_FALSE;
    axiom_node_t *first = axiom_node_get_first_element(b->node, env);
    axiom_element_t *body_el = el_of(b->node);
    return first && body_el->ns && is_env_element(first, "Fault", body_el->ns->uri) ? AXIS2_TRUE : AXIS2_FALSE;
}

}  // extern "C"
