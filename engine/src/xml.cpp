// XML text into the tree (libxml2 SAX, no DTD) and the tree out as XML text.
#include "internal.h"

#include <libxml/parser.h>
#include <libxml/dict.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

using namespace vpengine;

namespace {


// Turns XML text into a node tree through libxml2's SAX callbacks, and turns a tree back into XML
// text. Parsing checks the length and measures the start tags first, then feeds the whole buffer
// to a per-thread parser context whose callbacks share one ParseState. The first failure is kept
// and stops the parser, after which the half-built tree is freed instead of returned. Writing
// recurses between write and element, appends to one string, and keeps a stack of namespace
// bindings to decide which prefixes need declaring.
struct ParseState {
    const axutil_env_t *env;
    xmlParserCtxtPtr ctxt;
    int max_depth;
    // Number of open elements: 1 inside the root, 0 again once the root is closed, which
    // axiom_xml_parse checks at the end.
    int depth;
    axiom_node_t *root;
    // Innermost open element, under which new children are hung; null before the root and after
    // its end tag.
    axiom_node_t *current;
    int error_number;          // AXIS2_ERROR_NONE while fine
    std::string message;
};

// The first error wins: later calls return at once, so follow-on errors cannot replace the message
// that tells the real cause. Callbacks test error_number themselves, and must return right after
// calling this.
void fail(ParseState *st, int number, const std::string &message) {
    if (st->error_number != AXIS2_ERROR_NONE) return;
    st->error_number = number;
    st->message = message;
    xmlStopParser(st->ctxt);
}

// Walks from node to the root and returns the nearest declaration of the prefix, so an inner one
// hides an outer one. A null prefix is looked up under the empty string, the key of the default
// namespace.
axiom_namespace_t *in_scope(axiom_node_t *node, const char *prefix) {
    for (axiom_node_t *n = node; n; n = n->parent) {
        if (n->type != AXIOM_ELEMENT) continue;
        auto *el = static_cast<axiom_element_t *>(n->data);
        if (!el->namespaces) continue;
        auto *ns = static_cast<axiom_namespace_t *>(axutil_hash_get(el->namespaces, prefix ? prefix : "",
                                                                    AXIS2_HASH_KEY_STRING));
        if (ns) return ns;
    }
    return nullptr;
}

// The namespace object for (prefix, uri) as seen from node; made when it was never declared
// (the "xml" prefix).
axiom_namespace_t *resolve(ParseState *st, axiom_node_t *node, const char *prefix, const char *uri) {
    axiom_namespace_t *ns = in_scope(node, prefix);
    // The URI is compared too, because the nearest declaration of a prefix may bind it to
    // something else; then a separate object is made.
    if (ns && std::strcmp(ns->uri, uri) == 0) return ns;
    return axiom_namespace_create(st->env, uri, prefix);
}

void on_start(void *ctx, const xmlChar *localname, const xmlChar *prefix, const xmlChar *uri, int nb_namespaces,
              const xmlChar **namespaces, int nb_attributes, int, const xmlChar **attributes) {
    auto *st = static_cast<ParseState *>(ctx);
    if (st->error_number) return;
    // With a max_depth of 2, the third nested start tag raises depth to 3 and is refused before a
    // node is made for it.
    if (++st->depth > st->max_depth) {
        fail(st, AXIS2_ERROR_XML_TOO_DEEP, "XML nesting deeper than " + std::to_string(st->max_depth) + " elements");
        return;
    }
    const axutil_env_t *env = st->env;
    axiom_node_t *node = nullptr;
    axiom_element_t *el = axiom_element_create(env, st->current, reinterpret_cast<const char *>(localname), nullptr, &node);
    if (!el) {
        fail(st, AXIS2_ERROR_NO_MEMORY, "out of memory");
        return;
    }
    if (!st->root) st->root = node;
    st->current = node;
    // libxml2 passes declarations as prefix and URI pairs; the prefix is null for a default
    // namespace. They must be stored on the element before the names below are resolved, since an
    // element such as p:a may use a prefix that it declares itself.
    for (int i = 0; i < nb_namespaces; ++i) {
        const char *p = reinterpret_cast<const char *>(namespaces[2 * i]);
        const char *u = reinterpret_cast<const char *>(namespaces[2 * i + 1]);
        axiom_namespace_t *ns = axiom_namespace_create(env, u ? u : "", p);
        if (!ns || axiom_element_declare_namespace(el, env, node, ns) != AXIS2_SUCCESS) {
            axiom_namespace_free(ns, env);
            fail(st, AXIS2_ERROR_NO_MEMORY, "out of memory");
            return;
        }
    }
    if (uri) {
        axiom_namespace_t *ns = resolve(st, node, reinterpret_cast<const char *>(prefix), reinterpret_cast<const char *>(uri));
        if (!ns || axiom_element_set_namespace(el, env, ns, node) != AXIS2_SUCCESS) {
            axiom_namespace_free(ns, env);
            fail(st, AXIS2_ERROR_NO_MEMORY, "out of memory");
            return;
        }
    }
    for (int i = 0; i < nb_attributes; ++i) {
        // Five pointers describe an attribute: local name, prefix, URI, start of value and end of
        // value. The value is not zero-terminated, so its length comes from the last two and a
        // terminated copy is made.
        const xmlChar **a = attributes + 5 * i;
        std::string value(reinterpret_cast<const char *>(a[3]), static_cast<size_t>(a[4] - a[3]));
        axiom_namespace_t *ns = nullptr;
        // An attribute without a prefix comes with a null URI and stays in no namespace, even
        // where a default namespace is in scope.
        if (a[2]) ns = resolve(st, node, reinterpret_cast<const char *>(a[1]), reinterpret_cast<const char *>(a[2]));
        axiom_attribute_t *attr = axiom_attribute_create(env, reinterpret_cast<const char *>(a[0]), value.c_str(), ns);
        if (!attr || axiom_element_add_attribute(el, env, attr, node) != AXIS2_SUCCESS) {
            axiom_attribute_free(attr, env);
            axiom_namespace_free(ns, env);
            fail(st, AXIS2_ERROR_NO_MEMORY, "out of memory");
            return;
        }
    }
}

void on_end(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) {
    auto *st = static_cast<ParseState *>(ctx);
    // After an error the tree is left as it stands: depth and current no longer matter, and the
    // tree is freed from root.
    if (st->error_number || !st->current) return;
    --st->depth;
    st->current = st->current->parent;
}

void on_characters(void *ctx, const xmlChar *ch, int len) {
    auto *st = static_cast<ParseState *>(ctx);
    // With no open element there is nothing to hang text under, so characters outside the root are
    // dropped.
    if (st->error_number || !st->current || len <= 0) return;
    // Only the last child can be extended. In a document like a holding x, an element b, then y,
    // the second text gets its own node because b is now the last child.
    axiom_node_t *last = st->current->last_child;
    if (last && last->type == AXIOM_TEXT) {
        // libxml2 hands long text over in pieces: keep one node per run of text.
        auto *t = static_cast<axiom_text_t *>(last->data);
        size_t old = std::strlen(t->value);
        // Room for both pieces and the terminator: 2 old bytes and 3 new ones need 6, with the
        // zero at index 5. The field is assigned only after success, so a failure leaves t->value
        // untouched.
        char *joined = static_cast<char *>(AXIS2_REALLOC(st->env->allocator, t->value, old + static_cast<size_t>(len) + 1));
        if (!joined) {
            fail(st, AXIS2_ERROR_NO_MEMORY, "out of memory");
            return;
        }
        std::memcpy(joined + old, ch, static_cast<size_t>(len));
        joined[old + static_cast<size_t>(len)] = '\0';
        t->value = joined;
        return;
    }
    std::string text(reinterpret_cast<const char *>(ch), static_cast<size_t>(len));
    axiom_node_t *tn = nullptr;
    if (!axiom_text_create(st->env, st->current, text.c_str(), &tn)) fail(st, AXIS2_ERROR_NO_MEMORY, "out of memory");
}

// libxml2 reports the document type before it reads the internal subset, so parsing stops ahead of
// any entity declared there.
void on_dtd(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) {
    fail(static_cast<ParseState *>(ctx), AXIS2_ERROR_XML_PARSE_FAILED, "XML with a document type declaration is refused");
}

void on_entity_decl(void *ctx, const xmlChar *, int, const xmlChar *, const xmlChar *, xmlChar *) {
    fail(static_cast<ParseState *>(ctx), AXIS2_ERROR_XML_PARSE_FAILED, "XML entity declarations are refused");
}

xmlEntityPtr on_get_entity(void *ctx, const xmlChar *name) {
    // Only the predefined entities exist; the parser resolves those before asking.
    fail(static_cast<ParseState *>(ctx), AXIS2_ERROR_XML_PARSE_FAILED,
         std::string("undefined XML entity '") + reinterpret_cast<const char *>(name) + "'");
    return nullptr;
}

void on_error(void *ctx, const xmlError *error) {
    auto *st = static_cast<ParseState *>(ctx);
    // Warnings pass, but recoverable errors count as failures as well as fatal ones; an undeclared
    // namespace prefix is one that libxml2 itself would carry on from.
    if (!error || error->level < XML_ERR_ERROR) return;
    // libxml2 ends its messages with a newline, which is trimmed because the line number is
    // appended on the same line.
    std::string msg = error->message ? error->message : "XML could not be parsed";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    fail(st, AXIS2_ERROR_XML_PARSE_FAILED, "XML not well-formed: " + msg + " (line " + std::to_string(error->line) + ")");
}

void structured_error_cb(void *ctx, xmlErrorPtr error) { on_error(ctx, error); }

std::once_flag g_xml_init;

// One parser context per thread, reset between documents: a fresh context makes and frees a
// name dictionary, which takes a process-wide lock in libxml2 and serialises all threads.
// Renewed now and then so that the dictionary cannot grow without bound.
struct ThreadContext {
    xmlParserCtxtPtr ctxt = nullptr;
    // Reuses since the context was made, not documents parsed: a new context starts at 0 while
    // serving its first document.
    int uses = 0;
    ~ThreadContext() {
        if (ctxt) xmlFreeParserCtxt(ctxt);
    }
};
thread_local ThreadContext t_context;

// Returns a context owned by t_context, which the caller must not free, or null when none could be
// made. The sax table is used only when a context is created; reuse works because axiom_xml_parse
// installs the same handlers every time.
xmlParserCtxtPtr thread_context(xmlSAXHandler *sax, ParseState *st) {
    ThreadContext &tc = t_context;
    // A context serves its first document and up to 1000 more, and is replaced earlier when its
    // dictionary holds over 2000 names or the reset fails. The null test must come first, as the
    // later tests use the context.
    if (tc.ctxt && ++tc.uses <= 1000 && xmlDictSize(tc.ctxt->dict) <= 2000 &&
        xmlCtxtResetPush(tc.ctxt, nullptr, 0, nullptr, nullptr) == 0) {
        // The callbacks get userData as their ctx, so it has to point at the ParseState of this
        // call before any parsing.
        tc.ctxt->userData = st;
        return tc.ctxt;
    }
    if (tc.ctxt) xmlFreeParserCtxt(tc.ctxt);
    tc.ctxt = xmlCreatePushParserCtxt(sax, st, nullptr, 0, nullptr);
    // Also reached when creation failed: ctxt is then null, and the next call on this thread tries
    // again.
    tc.uses = 0;
    return tc.ctxt;
}

}  // namespace

extern "C" {

axiom_node_t *axiom_xml_parse(const axutil_env_t *env, const char *buffer, size_t len, const axiom_xml_limits_t *limits) {
    if (!env) return nullptr;
    // libxml2's global setup has to be finished before several threads parse, and call_once makes
    // latecomers wait for it.
    std::call_once(g_xml_init, [] { xmlInitParser(); });
    // A zero limit, or no limits at all, selects the default, so zero cannot be used to mean
    // unlimited.
    size_t max_bytes = limits && limits->max_bytes ? limits->max_bytes : AXIOM_XML_DEFAULT_MAX_BYTES;
    int max_depth = limits && limits->max_depth > 0 ? limits->max_depth : AXIOM_XML_DEFAULT_MAX_DEPTH;
    if (!buffer || len == 0) {
        set_error(env, AXIS2_ERROR_XML_PARSE_FAILED, "empty XML document");
        return nullptr;
    }
    // The INT_MAX test stands apart from the configured limit because xmlParseChunk takes its
    // length as an int, and the cast below must not overflow.
    if (len > max_bytes || len > static_cast<size_t>(INT_MAX)) {
        set_error(env, AXIS2_ERROR_XML_TOO_LARGE,
                  ("XML document larger than " + std::to_string(max_bytes) + " bytes").c_str());
        return nullptr;
    }
    axiom_xml_tag_scan_t scan;
    // All zero means state IN_TEXT at offset 0, the start that the scan expects for a new
    // document.
    std::memset(&scan, 0, sizeof scan);
    // Runs ahead of the parser because libxml2 collects all attributes of a start tag before it
    // calls on_start, too late to bound them there.
    if (axiom_xml_scan_start_tags(&scan, buffer, len, limits) != AXIS2_SUCCESS) {
        set_error(env, AXIS2_ERROR_XML_TOO_LARGE, scan.why);
        return nullptr;
    }
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    // Without this mark libxml2 treats the table as SAX1 and ignores startElementNs, endElementNs
    // and serror.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = on_start;
    sax.endElementNs = on_end;
    sax.characters = on_characters;
    // Whitespace between elements is kept as text. CDATA content also becomes ordinary text and
    // joins its neighbours, so it is written out again escaped, not as a CDATA section.
    sax.ignorableWhitespace = on_characters;
    sax.cdataBlock = on_characters;
    sax.internalSubset = on_dtd;
    sax.externalSubset = on_dtd;
    sax.entityDecl = on_entity_decl;
    sax.getEntity = on_get_entity;
    sax.getParameterEntity = on_get_entity;
    sax.serror = structured_error_cb;

    ParseState st{env, nullptr, max_depth, 0, nullptr, nullptr, AXIS2_ERROR_NONE, std::string()};
    xmlParserCtxtPtr ctxt = thread_context(&sax, &st);
    if (!ctxt) {
        set_error(env, AXIS2_ERROR_NO_MEMORY, "out of memory");
        return nullptr;
    }
    // fail passes this to xmlStopParser, so it must be set before xmlParseChunk can run a
    // callback.
    st.ctxt = ctxt;
    // NOENT only resolves the predefined entities here: a DTD, the only source of others, is refused.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOENT);
    // The final 1 marks the end of input, so a document cut short is reported now instead of
    // waiting for more.
    xmlParseChunk(ctxt, buffer, static_cast<int>(len), 1);
    bool ok = st.error_number == AXIS2_ERROR_NONE && ctxt->wellFormed && st.root && st.depth == 0;
    // st lives on this stack frame while the context stays with the thread, so the pointer must
    // not outlive the call.
    ctxt->userData = nullptr;
    if (!ok) {
        // Nodes are linked under the root as they are made, so freeing from the root releases the
        // partial tree.
        if (st.root) axiom_node_free_tree(st.root, env);
        if (st.error_number == AXIS2_ERROR_NONE) {
            st.error_number = AXIS2_ERROR_XML_PARSE_FAILED;
            st.message = "XML not well-formed";
        }
        set_error(env, st.error_number, st.message.c_str());
        return nullptr;
    }
    return st.root;
}

axiom_node_t *axiom_node_create_from_buffer(const axutil_env_t *env, axis2_char_t *buffer) {
    // A null buffer becomes length 0 and is refused as an empty document; otherwise the buffer
    // must be zero-terminated.
    return axiom_xml_parse(env, buffer, buffer ? std::strlen(buffer) : 0, nullptr);
}

}  // extern "C"

/* ---- serializer ---- */

namespace {

// Borrowed pointers into the tree, a literal or fresh_, so the tree must not change while it is
// being written. An empty prefix stands for the default namespace.
struct Binding {
    const char *prefix;
    const char *uri;
};

class Writer {
public:
    Writer(const axutil_env_t *env, std::string &out) : env_(env), out_(out) {}

    bool write(axiom_node_t *node) {
        switch (node->type) {
        case AXIOM_ELEMENT: return element(node);
        case AXIOM_TEXT: {
            const char *v = static_cast<axiom_text_t *>(node->data)->value;
            text(v, std::strlen(v), false);
            return true;
        }
        case AXIOM_DATA_SOURCE: {
            auto *ds = static_cast<axiom_data_source_t *>(node->data);
            int n = axutil_stream_get_len(ds->stream, env_);
            // Copied without escaping: the stream has to hold XML that fits at this place, and it
            // may use prefixes declared on the enclosing elements.
            if (n > 0) out_.append(axutil_stream_get_buffer(ds->stream, env_), static_cast<size_t>(n));
            return true;
        }
        default:
            return true;
        }
    }

private:
    // Searches from the innermost binding outwards. An unbound default namespace gives an empty
    // string, meaning no namespace, whereas an unbound prefix gives null; callers rely on the
    // difference.
    const char *lookup(const char *prefix) const {
        for (size_t i = scope_.size(); i-- > 0;)
            if (std::strcmp(scope_[i].prefix, prefix) == 0) return scope_[i].uri;
        return prefix[0] == '\0' ? "" : nullptr;
    }

    // Looks only at bindings pushed since mark, which are those of the element being written. A
    // start tag may not declare the same prefix twice, while redeclaring one from an ancestor is
    // allowed.
    bool declared_here(size_t mark, const char *prefix) const {
        for (size_t i = mark; i < scope_.size(); ++i)
            if (std::strcmp(scope_[i].prefix, prefix) == 0) return true;
        return false;
    }

    // Appends to the end of the output, so it may be called only while a start tag is still open
    // there and no attribute is half written.
    void declare(const char *prefix, const char *uri) {
        scope_.push_back({prefix, uri});
        out_ += prefix[0] ? " xmlns:" : " xmlns";
        out_ += prefix;
        out_ += "=\"";
        text(uri, std::strlen(uri), true);
        out_ += '"';
    }

    // A prefix for uri at this element: the wanted one when possible, else a fresh one.
    const char *prefix_for(size_t mark, const char *wanted, const char *uri, bool attribute) {
        if (wanted[0] || !attribute) {
            const char *bound = lookup(wanted);
            if (bound && std::strcmp(bound, uri) == 0) return wanted;
            if (!declared_here(mark, wanted) && !(wanted[0] == '\0' && uri[0] == '\0' && !bound)) {
                declare(wanted, uri);
                return wanted;
            }
        }
        // An attribute cannot use the default namespace: any prefix already bound to uri will do.
        for (size_t i = scope_.size(); i-- > 0;)
            if (scope_[i].prefix[0] && std::strcmp(scope_[i].uri, uri) == 0 &&
                std::strcmp(lookup(scope_[i].prefix), uri) == 0)
                return scope_[i].prefix;
        // Takes the first number whose prefix is unbound in the whole scope: with ns1 already
        // bound by an ancestor, ns2 is declared. The string goes into fresh_ before the test
        // because a binding keeps a pointer to it, and is dropped again if taken.
        for (int k = 1;; ++k) {
            fresh_.push_back("ns" + std::to_string(k));
            const char *p = fresh_.back().c_str();
            if (!lookup(p)) {
                declare(p, uri);
                return p;
            }
            fresh_.pop_back();
        }
    }

    bool element(axiom_node_t *node) {
        auto *el = static_cast<axiom_element_t *>(node->data);
        // Sizes of both stacks on entry; everything above them belongs to this element and is
        // removed at the end.
        size_t mark = scope_.size();
        size_t fresh_mark = fresh_.size();
        out_ += '<';
        // The name cannot be written yet, as its prefix may depend on declarations that come after
        // it in the tag. Its place is remembered and the name inserted later.
        size_t name_pos = out_.size();
        std::string qname;
        // Declarations made on the element come first, so that data-source text below can use them.
        std::string head;
        if (el->namespaces) {
            for (axutil_hash_index_t *hi = axutil_hash_first(el->namespaces, env_); hi; hi = axutil_hash_next(env_, hi)) {
                void *val;
                axutil_hash_this(hi, nullptr, nullptr, &val);
                auto *ns = static_cast<axiom_namespace_t *>(val);
                if (std::strcmp(ns->prefix, "xml") == 0) continue;
                if (ns->prefix[0] && ns->uri[0] == '\0') continue;   // xmlns:p="" is not XML 1.0
                const char *bound = lookup(ns->prefix);
                if (bound && std::strcmp(bound, ns->uri) == 0) continue;   // already in scope: a repeat says nothing
                declare(ns->prefix, ns->uri);
            }
        }
        const char *ep = "";
        // A namespace object with an empty URI is treated like none at all.
        if (el->ns && el->ns->uri[0]) {
            ep = std::strcmp(el->ns->prefix, "xml") == 0 ? "xml" : prefix_for(mark, el->ns->prefix, el->ns->uri, false);
        } else {
            const char *def = lookup("");
            if (def && def[0]) {
                if (declared_here(mark, "")) {
                    // The element declares a default namespace yet sits in none: fall back to
                    // keeping the declaration (the element then reads as in it).
                } else {
                    // Without this the element would inherit the default namespace of an ancestor:
                    // inside a parent with xmlns="urn:a", a child in no namespace needs xmlns="".
                    declare("", "");
                }
            }
        }
        if (ep[0]) {
            qname = ep;
            qname += ':';
        }
        qname += el->localname;
        // Shifts the declarations to the right: an opening bracket followed by xmlns:p="urn:x"
        // gets p:a put between them.
        out_.insert(name_pos, qname);
        if (el->attributes) {
            for (axutil_hash_index_t *hi = axutil_hash_first(el->attributes, env_); hi; hi = axutil_hash_next(env_, hi)) {
                void *val;
                axutil_hash_this(hi, nullptr, nullptr, &val);
                auto *a = static_cast<axiom_attribute_t *>(val);
                out_ += ' ';
                if (a->ns && a->ns->uri[0]) {
                    // The xml prefix is bound by the XML standard itself, so it is used without a
                    // declaration.
                    const char *ap = std::strcmp(a->ns->prefix, "xml") == 0 ? "xml" : nullptr;
                    if (!ap) {
                        // Declarations may be appended while choosing: write the name after them.
                        out_.pop_back();
                        ap = prefix_for(mark, a->ns->prefix, a->ns->uri, true);
                        out_ += ' ';
                    }
                    out_ += ap;
                    out_ += ':';
                }
                out_ += a->localname;
                out_ += "=\"";
                text(a->value, std::strlen(a->value), true);
                out_ += '"';
            }
        }
        out_ += '>';
        bool ok = true;
        // Children are written while this element's bindings are still on the stack, which lets
        // them reuse its prefixes. An element without children still gets a separate end tag.
        for (axiom_node_t *c = node->first_child; c && ok; c = c->next) ok = write(c);
        out_ += "</";
        out_ += qname;
        out_ += '>';
        // Bindings go before the strings in fresh_ that they may point to, so scope_ holds no
        // dangling prefix at any moment.
        scope_.resize(mark);
        while (fresh_.size() > fresh_mark) fresh_.pop_back();
        return ok;
    }

    // Escaped character data; bytes that XML 1.0 cannot carry are replaced by U+FFFD.
    void text(const char *s, size_t len, bool attribute) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
        size_t i = 0, start = 0;
        // Copies the pending run of unchanged bytes in one append; start is the first byte not yet
        // written.
        auto flush = [&](size_t upto) { out_.append(s + start, upto - start); };
        while (i < len) {
            unsigned char c = p[i];
            const char *rep = nullptr;
            size_t adv = 1;
            if (c < 0x80) {
                switch (c) {
                case '&': rep = "&amp;"; break;
                // Escaping the greater-than sign keeps the sequence "]]>", which XML forbids in
                // text, from appearing.
                case '<': rep = "&lt;"; break;
                case '>': rep = "&gt;"; break;
                case '"': if (attribute) rep = "&quot;"; break;
                // A parser turns a raw carriage return into a line feed, and a raw tab or line
                // feed in an attribute into a space; character references keep them intact. In
                // plain text tab and line feed pass unchanged.
                case '\r': rep = "&#13;"; break;
                case '\t': if (attribute) rep = "&#9;"; break;
                case '\n': if (attribute) rep = "&#10;"; break;
                default:
                    if (c < 0x20) rep = "\xEF\xBF\xBD";
                }
            } else {
                size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
                bool valid = n != 0 && i + n <= len;
                for (size_t k = 1; valid && k < n; ++k) valid = (p[i + k] & 0xC0) == 0x80;
                if (valid) {
                    // Strips the length bits of the lead byte, then adds six bits per following
                    // byte: E2 82 AC gives 2, then 0x82, then 0x20AC.
                    unsigned int cp = n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
                    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (p[i + k] & 0x3Fu);
                    // Refuses values written with more bytes than needed, values beyond 0x10FFFF,
                    // surrogates, and the two noncharacters XML excludes. ED A0 80 decodes to
                    // 0xD800 and is refused.
                    valid = !((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                              (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF);
                }
                // On refusal adv stays 1, so the following bytes are judged on their own: ED A0 80
                // yields three replacement characters.
                if (valid) adv = n; else rep = "\xEF\xBF\xBD";
            }
            if (rep) {
                flush(i);
                out_ += rep;
                start = i + 1;
            }
            i += adv;
        }
        flush(len);
    }

    const axutil_env_t *env_;
    std::string &out_;
    // Bindings in force, outermost first; element cuts it back to its mark on leaving.
    std::vector<Binding> scope_;
    std::deque<std::string> fresh_;   // deque: the scope keeps pointers into it
};

}  // namespace

namespace vpengine {

// Appends to out without clearing it, and returns false for a null node.
bool serialize(axiom_node_t *node, const axutil_env_t *env, std::string &out) {
    if (!node) return false;
    Writer w(env, out);
    return w.write(node);
}

}  // namespace vpengine

extern "C" {

axis2_status_t axiom_node_serialize_to_stream(axiom_node_t *node, const axutil_env_t *env, axutil_stream_t *stream) {
    if (!node || !env || !stream) return AXIS2_FAILURE;
    std::string out;
    if (!serialize(node, env, out)) return AXIS2_FAILURE;
    // The full text is built in memory and handed over in one write; a negative result is the
    // failure sign.
    return axutil_stream_write(stream, env, out.data(), out.size()) < 0 ? AXIS2_FAILURE : AXIS2_SUCCESS;
}

axis2_char_t *axiom_node_to_string(axiom_node_t *node, const axutil_env_t *env) {
    if (!node || !env) return nullptr;
    std::string out;
    if (!serialize(node, env, out)) return nullptr;
    // out dies on return, so its bytes have to be copied for the caller.
    return dup_len(env, out.data(), out.size());
}

}  // extern "C"
