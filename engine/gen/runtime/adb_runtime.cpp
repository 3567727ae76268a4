// Generic part of the generated data binding: object life cycle, accessors,
// and the walk between objects and AXIOM trees, all driven by the descriptor
// tables that adbgen.py writes.
#include "adb_runtime.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Holds schema objects as a type descriptor plus one slot per field, and reads, writes, copies and
// frees them by walking that descriptor. Accessors reach a field through slot_of, which checks
// type and index; Reader fills the slots from an element's children in descriptor order, and
// Writer goes the same way back, with NsCtx choosing prefixes and declaring them on the outermost
// element. An object owns what its slots point to, so setters copy or take over their argument and
// clear_slot frees what was there. An anyType value is kept under a holder element that carries
// its attributes, and getters hand out the holder's first child. Failures are logged or put in the
// environment's error and returned as false, NULL or AXIS2_FAILURE.
const char* const kXsi = "http://www.w3.org/2001/XMLSchema-instance";
const char* const kXsd = "http://www.w3.org/2001/XMLSchema";
// Keys of an element's attribute hash: the local name, a bar, then the namespace URI. attr_value
// looks them up in this form.
const char* const kXsiNilKey = "nil|http://www.w3.org/2001/XMLSchema-instance";
const char* const kXsiTypeKey = "type|http://www.w3.org/2001/XMLSchema-instance";

// Deeper nesting than the schema has is refused instead of recursing on.
const int kMaxDepth = 64;
// anyType content is copied recursively; the parser bounds depth as well.
const int kMaxAnyDepth = 200;

// Slot states: absent (left out), a value, or nil (xsi:nil="true").
const unsigned char kAbsent = 0;
// For a list this means that the array exists; it may still be empty, which adb_rt_is_nil reports
// as nil.
const unsigned char kSet = 1;
// Used for single fields only. A nil entry of a list is a NULL pointer in its array, and the
// list's own slot stays kSet.
const unsigned char kNil = 2;

const char* ns_uri(const adb_type_desc_t* d) { return adb_vasa_registry.ns_uris[d->ns]; }
const char* field_ns(const adb_field_desc_t* f) { return adb_vasa_registry.ns_uris[f->ns]; }
bool is_list(const adb_field_desc_t* f) { return (f->flags & ADB_F_LIST) != 0; }
bool nillable(const adb_field_desc_t* f) { return (f->flags & ADB_F_NILLABLE) != 0; }

// The guard on env lets accessors that were handed a NULL environment still return their failure
// value.
void fail(const axutil_env_t* env, int number) {
    if (env && env->error) AXIS2_ERROR_SET(env->error, number, AXIS2_FAILURE);
}

// Walks from the actual type up through its bases, so an object of a derived type passes where its
// base is declared, but not the other way round: with C based on B and B on A, derives(C, A) holds
// and derives(A, C) does not.
bool derives(const adb_type_desc_t* actual, const adb_type_desc_t* declared) {
    for (const adb_type_desc_t* t = actual; t; t = t->base)
        if (t == declared) return true;
    return false;
}

// The slot of element i of an object seen as type d; NULL (with the error
// set) for a NULL object, an object of an unrelated type or a bad index.
adb_slot_t* slot_of(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i) {
    // i counts the fields of d but indexes the slots of the actual object, so the field table of a
    // derived type has to begin with the fields of its base in the same order.
    if (!o || !d || !derives(o->desc, d) || i < 0 || i >= d->nfields) {
        fail(env, AXIS2_ERROR_INVALID_NULL_PARAM);
        return nullptr;
    }
    return &o->slot[i];
}

// Frees one value: the content of a single field or one entry of a list. Kinds without memory of
// their own fall to the default, and NULL is accepted because nil entries are stored that way.
void free_value(const axutil_env_t* env, const adb_field_desc_t* f, void* p) {
    if (!p) return;
    switch (f->kind) {
    case ADB_K_STRING: AXIS2_FREE(env->allocator, p); break;
    case ADB_K_DATETIME: axutil_date_time_free(static_cast<axutil_date_time_t*>(p), env); break;
    case ADB_K_BASE64: axutil_base64_binary_free(static_cast<axutil_base64_binary_t*>(p), env); break;
    case ADB_K_ANY: axiom_node_free_tree(static_cast<axiom_node_t*>(p), env); break;
    case ADB_K_OBJ: adb_rt_free_any_object(static_cast<adb_object_t*>(p), env); break;
    default: break;
    }
}

// Tells whether a set slot holds a pointer to be freed. A list does whatever the kind of its
// entries, because the array itself is allocated.
bool pointer_kind(const adb_field_desc_t* f) {
    return is_list(f) || f->kind == ADB_K_STRING || f->kind == ADB_K_DATETIME || f->kind == ADB_K_BASE64 ||
           f->kind == ADB_K_ANY || f->kind == ADB_K_OBJ;
}

// The entries go first, by the kind of the field, because freeing the array releases only its own
// storage and would leave them without an owner.
void free_list(const axutil_env_t* env, const adb_field_desc_t* f, axutil_array_list_t* l) {
    if (!l) return;
    int n = axutil_array_list_size(l, env);
    for (int k = 0; k < n; ++k) free_value(env, f, axutil_array_list_get(l, env, k));
    axutil_array_list_free(l, env);
}

// Leaves the slot absent whatever it held. Setters prepare the new value before calling this, so
// that a failed copy keeps the old value and a new value that lies inside the old one is still
// readable.
void clear_slot(const axutil_env_t* env, const adb_field_desc_t* f, adb_slot_t* s) {
    if (s->set == kSet && pointer_kind(f)) {
        if (is_list(f))
            free_list(env, f, static_cast<axutil_array_list_t*>(s->v.p));
        else
            free_value(env, f, s->v.p);
    }
    s->v.l = 0;
    s->v.p = nullptr;
    s->set = kAbsent;
}

// NULL for a missing node and for anything that is not an element, so callers can test the node
// and its kind at once.
axiom_element_t* elem_of(axiom_node_t* n, const axutil_env_t* env) {
    if (!n || axiom_node_get_node_type(n, env) != AXIOM_ELEMENT) return nullptr;
    return static_cast<axiom_element_t*>(axiom_node_get_data_element(n, env));
}

// ---------------------------------------------------------------------------
// Namespace prefixes of one serialisation: every namespace is declared once,
// on the outermost element the binding writes.

struct NsCtx {
    const axutil_env_t* env;
    // NULL until set_root. Prefixes handed out before that are only recorded here and are declared
    // when the root arrives.
    axiom_element_t* root = nullptr;
    axiom_node_t* root_node = nullptr;
    axutil_hash_t* shared = nullptr;  // the caller's uri -> prefix table, if any
    // The caller's running number for generated prefixes, used in place of next so that several
    // calls sharing one table do not start again at the same prefix.
    int* shared_next = nullptr;
    static const int kMax = 48;
    // The pointers are kept, not the text, so each URI has to live as long as this context; they
    // come from the descriptor tables, the constants above or the tree being copied.
    const char* uris[kMax];
    char prefixes[kMax][16];
    axiom_namespace_t* objs[kMax];
    int n = 0;
    int next = -1;  // -1: "n", then n0, n1, ...

    explicit NsCtx(const axutil_env_t* e) : env(e) {}

    // A prefix is free when this serialisation has not used it and the
    // caller's tree does not bind it to another namespace.
    bool prefix_taken(const char* p, const char* uri) const {
        for (int k = 0; k < n; ++k)
            if (std::strcmp(prefixes[k], p) == 0) return true;
        // The tree is asked as well, since the caller may have bound the prefix on the root or
        // above it. A binding to the same URI is no conflict and leaves the prefix usable.
        if (root) {
            axiom_namespace_t* b = axiom_element_find_namespace_uri(root, env, p, root_node);
            if (b && std::strcmp(axiom_namespace_get_uri(b, env), uri) != 0) return true;
        }
        return false;
    }

    // Compares addresses, not text, on purpose: an equal URI inside some caller's tree could be
    // freed while the shared table still used it as a key.
    static bool static_uri(const char* uri) {
        if (uri == kXsi || uri == kXsd) return true;
        for (int k = 0; k < adb_vasa_registry.nns; ++k)
            if (adb_vasa_registry.ns_uris[k] == uri) return true;
        return false;
    }

    // The namespace object for uri, declared on the root at first use.
    axiom_namespace_t* get(const char* uri, const char* preferred = nullptr) {
        // No URI means no namespace, and a known URI gives back the object made for it, so one
        // serialisation uses one prefix per namespace. For a new URI the prefix comes from the
        // caller's table, then from the preferred one, then from the counter.
        if (!uri || !*uri) return nullptr;
        for (int k = 0; k < n; ++k)
            if (std::strcmp(uris[k], uri) == 0) return objs[k];
        // The arrays have a fixed size: the 49th different URI gets NULL, which callers turn into
        // a failure of the whole copy or serialisation.
        if (n == kMax) return nullptr;
        char pfx[16];
        // A prefix from the caller's table is taken without asking prefix_taken, because the
        // caller has already settled on it. One of 16 characters or more does not fit pfx and is
        // passed over.
        const char* known = shared ? static_cast<const char*>(axutil_hash_get(shared, uri, AXIS2_HASH_KEY_STRING)) : nullptr;
        if (known && std::strlen(known) < sizeof pfx) {
            std::snprintf(pfx, sizeof pfx, "%s", known);
        } else if (preferred && *preferred && std::strlen(preferred) < sizeof pfx && !prefix_taken(preferred, uri)) {
            std::snprintf(pfx, sizeof pfx, "%s", preferred);
        } else {
            do {
                // Without a shared counter the numbers run -1, 0, 1, giving n, n0, n1; a prefix
                // already in use is skipped by the loop, so with n taken the first result is n0.
                int idx = shared_next ? (*shared_next)++ : next++;
                if (idx < 0)
                    std::snprintf(pfx, sizeof pfx, "n");
                else
                    std::snprintf(pfx, sizeof pfx, "n%d", idx);
            } while (prefix_taken(pfx, uri));
        }
        axiom_namespace_t* ns = axiom_namespace_create(env, uri, pfx);
        if (!ns) return nullptr;
        // Declared only if the binding is not already in scope at the root. Without a root yet,
        // the declaration waits for set_root.
        if (root && !axiom_element_find_namespace(root, env, root_node, uri, pfx))
            axiom_element_declare_namespace(root, env, root_node, ns);
        // The caller's table keeps its keys: only constant URIs go in.
        if (shared && !known && static_uri(uri)) {
            // The table outlives pfx, which is a local buffer, so it gets a copy of its own. If
            // the copy fails the table just lacks the entry and this serialisation goes on.
            axis2_char_t* keep = axutil_strdup(env, pfx);
            if (keep) axutil_hash_set(shared, uri, AXIS2_HASH_KEY_STRING, keep);
        }
        uris[n] = uri;
        std::snprintf(prefixes[n], sizeof prefixes[n], "%s", pfx);
        objs[n] = ns;
        return objs[n++];
    }

    // Called once the root element exists (the root's own namespace came first).
    void set_root(axiom_element_t* e, axiom_node_t* node) {
        root = e;
        root_node = node;
        // Creating the root with its own namespace may already have put that binding in scope, so
        // each recorded one is looked up before it is declared.
        for (int k = 0; k < n; ++k)
            if (!axiom_element_find_namespace(e, env, node, uris[k], prefixes[k]))
                axiom_element_declare_namespace(e, env, node, objs[k]);
    }

    // Finds only what get has recorded, so get has to be called for the URI first. The result
    // points into prefixes and ends with this context.
    const char* prefix_of(const char* uri) {
        for (int k = 0; k < n; ++k)
            if (std::strcmp(uris[k], uri) == 0) return prefixes[k];
        return nullptr;
    }
};

// A QName text ("p:Local") for uri/local in this serialisation's prefixes.
axis2_char_t* qname_text(NsCtx& ns, const char* uri, const char* local) {
    // Without a namespace the bare local name is the whole text. The caller frees the result with
    // the environment's allocator in either case.
    if (!uri || !*uri) return axutil_strdup(ns.env, local);
    if (!ns.get(uri, std::strcmp(uri, kXsd) == 0 ? "xsd" : nullptr)) return nullptr;
    // For the XML Schema namespace and "string" this gives "xsd:string" as long as xsd is free.
    // The closing nullptr ends the variable argument list.
    return axutil_strcat(ns.env, ns.prefix_of(uri), ":", local, nullptr);
}

// An attribute without a URI is added unqualified. The xsi namespace asks for its customary
// prefix, but falls back to a generated one when the caller's tree binds xsi to something else.
bool add_attr(NsCtx& ns, axiom_element_t* e, axiom_node_t* node, const char* local, const char* uri,
              const char* value) {
    axiom_namespace_t* an = nullptr;
    if (uri && *uri) {
        an = ns.get(uri, std::strcmp(uri, kXsi) == 0 ? "xsi" : nullptr);
        if (!an) return false;
    }
    axiom_attribute_t* a = axiom_attribute_create(ns.env, local, value, an);
    if (!a) return false;
    return axiom_element_add_attribute(e, ns.env, a, node) == AXIS2_SUCCESS;
}

// Copies the attributes and children of src (an element of another tree)
// onto dst, renaming prefixes into ns; xsi:type values keep their meaning.
bool copy_content(NsCtx& ns, axiom_node_t* src, axiom_node_t* dst, int depth, bool skip_nil);

bool copy_attributes(NsCtx& ns, axiom_node_t* src, axiom_node_t* dst, bool skip_nil) {
    const axutil_env_t* env = ns.env;
    axiom_element_t* se = elem_of(src, env);
    axiom_element_t* de = elem_of(dst, env);
    axutil_hash_t* attrs = axiom_element_get_all_attributes(se, env);
    if (!attrs) return true;
    for (axutil_hash_index_t* hi = axutil_hash_first(attrs, env); hi; hi = axutil_hash_next(env, hi)) {
        void* v = nullptr;
        axutil_hash_this(hi, nullptr, nullptr, &v);
        axiom_attribute_t* a = static_cast<axiom_attribute_t*>(v);
        const char* local = axiom_attribute_get_localname(a, env);
        axiom_namespace_t* an = axiom_attribute_get_namespace(a, env);
        const char* uri = an ? axiom_namespace_get_uri(an, env) : nullptr;
        const char* value = axiom_attribute_get_value(a, env);
        bool xsi = uri && std::strcmp(uri, kXsi) == 0;
        // skip_nil is true for the outermost element only. Whether a value is nil is kept in the
        // slot, so the mark must not travel with the holder; deeper elements keep theirs.
        if (xsi && skip_nil && std::strcmp(local, "nil") == 0) continue;
        // The value is text whose prefix means something only in the source tree. It is resolved
        // there and written again with this context's prefix: "x:string", with x bound to XML
        // Schema, can become "xsd:string".
        if (xsi && std::strcmp(local, "type") == 0 && value) {
            // Re-express the type's prefix in the new tree.
            const char* colon = std::strchr(value, ':');
            axis2_char_t* pfx = colon ? axutil_strndup(env, value, static_cast<int>(colon - value)) : nullptr;
            axiom_namespace_t* tn = axiom_element_find_namespace_uri(se, env, pfx, src);
            if (pfx) AXIS2_FREE(env->allocator, pfx);
            const char* tns = tn ? axiom_namespace_get_uri(tn, env) : nullptr;
            axis2_char_t* q = qname_text(ns, tns, colon ? colon + 1 : value);
            if (!q) return false;
            bool ok = add_attr(ns, de, dst, local, uri, q);
            AXIS2_FREE(env->allocator, q);
            if (!ok) return false;
            continue;
        }
        if (!add_attr(ns, de, dst, local, uri, value)) return false;
    }
    return true;
}

// Copies attributes first, then child elements and texts in document order; other node kinds, such
// as comments, are left out. On false dst may be half filled, and it is left to the caller to free
// it or give up the tree.
bool copy_content(NsCtx& ns, axiom_node_t* src, axiom_node_t* dst, int depth, bool skip_nil) {
    const axutil_env_t* env = ns.env;
    // The outermost element has depth 0, so 200 levels below it are copied and the next one ends
    // the copy.
    if (depth > kMaxAnyDepth) return false;
    if (!copy_attributes(ns, src, dst, skip_nil)) return false;
    for (axiom_node_t* c = axiom_node_get_first_child(src, env); c; c = axiom_node_get_next_sibling(c, env)) {
        axiom_types_t t = axiom_node_get_node_type(c, env);
        if (t == AXIOM_TEXT) {
            axiom_text_t* tx = static_cast<axiom_text_t*>(axiom_node_get_data_element(c, env));
            axiom_node_t* tn = nullptr;
            if (!axiom_text_create(env, dst, axiom_text_get_value(tx, env), &tn)) return false;
        } else if (t == AXIOM_ELEMENT) {
            axiom_element_t* ce = elem_of(c, env);
            axiom_namespace_t* cn = axiom_element_get_namespace(ce, env, c);
            axiom_namespace_t* nn = nullptr;
            if (cn) {
                // The source prefix is offered as the preferred one, so a copy keeps its prefixes
                // unless they clash or the URI already has another.
                nn = ns.get(axiom_namespace_get_uri(cn, env), axiom_namespace_get_prefix(cn, env));
                if (!nn) return false;
            }
            axiom_node_t* nnode = nullptr;
            if (!axiom_element_create(env, dst, axiom_element_get_localname(ce, env), nn, &nnode)) return false;
            if (!copy_content(ns, c, nnode, depth + 1, false)) return false;
        }
    }
    return true;
}

// An owned holder element for an anyType value that came without one.
axiom_node_t* make_holder(const axutil_env_t* env, axiom_node_t* value) {
    // On success the holder owns value as its child. On failure only the holder is freed, since
    // value was never attached to it and stays with the caller.
    axiom_node_t* h = nullptr;
    axiom_element_t* he = axiom_element_create(env, nullptr, "value", nullptr, &h);
    if (!he) return nullptr;
    // A text node has no attributes to name its type, so the holder gets an xsi:type for it. The
    // local NsCtx declares xsd and xsi on the holder itself.
    if (value && axiom_node_get_node_type(value, env) == AXIOM_TEXT) {
        // A bare text travels as a string.
        NsCtx ns(env);
        ns.set_root(he, h);
        axis2_char_t* q = qname_text(ns, kXsd, "string");
        bool ok = q && add_attr(ns, he, h, "type", kXsi, q);
        if (q) AXIS2_FREE(env->allocator, q);
        if (!ok) {
            axiom_node_free_tree(h, env);
            return nullptr;
        }
    }
    if (value && axiom_node_add_child(h, env, value) != AXIS2_SUCCESS) {
        axiom_node_free_tree(h, env);
        return nullptr;
    }
    return h;
}

// A copy of src (an element anywhere in a tree) as a new root element.
axiom_node_t* copy_as_holder(const axutil_env_t* env, axiom_node_t* src) {
    // The result stands on its own: namespaces it needs are declared on the new root, so the
    // source tree can be freed afterwards.
    axiom_element_t* se = elem_of(src, env);
    if (!se) return nullptr;
    axiom_node_t* h = nullptr;
    // Created without a namespace, because the context needs an element to declare on first; the
    // source element's namespace is set a few lines further down.
    axiom_element_t* he = axiom_element_create(env, nullptr, axiom_element_get_localname(se, env), nullptr, &h);
    if (!he) return nullptr;
    NsCtx ns(env);
    ns.set_root(he, h);
    axiom_namespace_t* sn = axiom_element_get_namespace(se, env, src);
    bool ok = true;
    if (sn) {
        axiom_namespace_t* nn = ns.get(axiom_namespace_get_uri(sn, env), axiom_namespace_get_prefix(sn, env));
        ok = nn && axiom_element_set_namespace(he, env, nn, h) == AXIS2_SUCCESS;
    }
    if (ok) ok = copy_content(ns, src, h, 0, true);
    if (!ok) {
        axiom_node_free_tree(h, env);
        return nullptr;
    }
    return h;
}

// The holder an object keeps for an anyType value handed in by a caller: a
// parentless node passes to the object; a node that lives in some tree is
// copied together with its parent element, which carries the value's type.
axiom_node_t* holder_for(const axutil_env_t* env, axiom_node_t* value) {
    // A value obtained from adb_rt_get_any has its holder as parent, so handing it to another
    // object takes the copying way and the two objects never share a node.
    axiom_node_t* parent = axiom_node_get_parent(value, env);
    if (!parent) return make_holder(env, value);
    return copy_as_holder(env, parent);
}

// ---------------------------------------------------------------------------
// Reading.

struct Reader {
    const axutil_env_t* env;
    // The type the caller asked to read. Log lines name it even when the trouble lies in a nested
    // object.
    const adb_type_desc_t* top;
    bool dont_care;

    // Returns false so that a reading function can log, set the error and leave in one statement.
    bool error(const char* what, const char* name) {
        AXIS2_LOG_ERROR(env->log, AXIS2_LOG_SI, "adb_%s_deserialize: %s %s", top->cname, what, name ? name : "");
        fail(env, AXIS2_ERROR_INVALID_PARAMETER);
        return false;
    }
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// NULL and the empty string count as blank, so an empty text node between elements is passed over
// like indentation.
bool all_space(const char* s) {
    for (; s && *s; ++s)
        if (!is_space(*s)) return false;
    return true;
}

// The next element at or after n; false when non-blank text stands between.
bool next_element(const axutil_env_t* env, axiom_node_t*& n) {
    // n is moved forward in place. At the end of the siblings the result is still true with n
    // NULL, so callers have to look at n to learn whether there is an element.
    for (; n; n = axiom_node_get_next_sibling(n, env)) {
        axiom_types_t t = axiom_node_get_node_type(n, env);
        if (t == AXIOM_ELEMENT) return true;
        if (t == AXIOM_TEXT) {
            axiom_text_t* tx = static_cast<axiom_text_t*>(axiom_node_get_data_element(n, env));
            if (!all_space(axiom_text_get_value(tx, env))) return false;
        }
    }
    return true;
}

// Gives "" in place of NULL, so that matches can compare an element without a namespace like any
// other.
const char* elem_uri(const axutil_env_t* env, axiom_element_t* e, axiom_node_t* n) {
    axiom_namespace_t* ns = axiom_element_get_namespace(e, env, n);
    const char* u = ns ? axiom_namespace_get_uri(ns, env) : nullptr;
    return u ? u : "";
}

bool matches(const axutil_env_t* env, axiom_node_t* n, const char* local, const char* uri) {
    axiom_element_t* e = elem_of(n, env);
    const char* ln = e ? axiom_element_get_localname(e, env) : nullptr;
    return ln && std::strcmp(ln, local) == 0 && std::strcmp(elem_uri(env, e, n), uri) == 0;
}

const char* attr_value(const axutil_env_t* env, axiom_element_t* e, const char* key) {
    axutil_hash_t* attrs = axiom_element_get_all_attributes(e, env);
    if (!attrs) return nullptr;
    axiom_attribute_t* a = static_cast<axiom_attribute_t*>(axutil_hash_get(attrs, key, AXIS2_HASH_KEY_STRING));
    return a ? axiom_attribute_get_value(a, env) : nullptr;
}

// xs:boolean and friends are whitespace-collapsed: trim into buf.
bool trimmed(const char* s, char* buf, size_t cap) {
    // NULL is read as empty text. The trimmed text has to leave room for its terminator: a buffer
    // of 8 takes at most 7 characters, and anything longer is refused rather than cut.
    if (!s) s = "";
    while (is_space(*s)) ++s;
    size_t len = std::strlen(s);
    while (len && is_space(s[len - 1])) --len;
    if (len >= cap) return false;
    std::memcpy(buf, s, len);
    buf[len] = 0;
    return true;
}

// Only "true" and "1" count, after trimming. A missing attribute, "false" or a text too long for
// buf leaves the element an ordinary one.
bool is_nil_elem(const axutil_env_t* env, axiom_element_t* e) {
    const char* v = attr_value(env, e, kXsiNilKey);
    char buf[8];
    return v && trimmed(v, buf, sizeof buf) && (std::strcmp(buf, "true") == 0 || std::strcmp(buf, "1") == 0);
}

bool parse_long(const char* text, int64_t lo, int64_t hi, int64_t* out) {
    // Large enough for the longest 64-bit number, which takes 20 characters with its sign.
    char buf[32];
    if (!trimmed(text, buf, sizeof buf)) return false;
    const char* p = buf;
    if (*p == '+' || *p == '-') ++p;
    if (!*p) return false;
    // strtoll would stop quietly at the first odd character, so the digits are checked beforehand:
    // "+7" passes, while "1.5", "-" and "+-5" are refused.
    for (const char* q = p; *q; ++q)
        if (*q < '0' || *q > '9') return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(buf[0] == '+' ? buf + 1 : buf, &end, 10);
    // For the 64-bit limits the range test cannot notice an overflow, because strtoll then returns
    // the limit itself; ERANGE is what tells the two apart.
    if (errno == ERANGE || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// The element's text; NULL when it holds elements (a simple value cannot).
const char* simple_text(const axutil_env_t* env, axiom_node_t* n) {
    // An element without text gives "", not NULL, so an empty string element is read as a set,
    // empty string and not as an absent one.
    for (axiom_node_t* c = axiom_node_get_first_child(n, env); c; c = axiom_node_get_next_sibling(c, env))
        if (axiom_node_get_node_type(c, env) == AXIOM_ELEMENT) return nullptr;
    const char* t = axiom_element_get_text(elem_of(n, env), env, n);
    return t ? t : "";
}

bool read_fields(Reader& r, adb_object_t* o, axiom_node_t* node, int depth);

// The type named by an element's xsi:type within the declared type's family.
const adb_type_desc_t* actual_type(Reader& r, axiom_node_t* n, const adb_type_desc_t* declared, bool* bad) {
    const axutil_env_t* env = r.env;
    axiom_element_t* e = elem_of(n, env);
    *bad = false;
    // No xsi:type means the declared type. bad is set when the attribute is there but cannot be
    // resolved, so that a wrong type is not silently read as the declared one.
    const char* v = attr_value(env, e, kXsiTypeKey);
    if (!v) return declared;
    char buf[256];
    if (!trimmed(v, buf, sizeof buf)) {
        *bad = true;
        return nullptr;
    }
    // Splits "p:Local" in place: buf then ends at the colon and serves as the prefix, with local
    // pointing behind it.
    char* colon = std::strchr(buf, ':');
    const char* local = buf;
    const char* prefix = nullptr;
    if (colon) {
        *colon = 0;
        prefix = buf;
        local = colon + 1;
    }
    axiom_namespace_t* tn = axiom_element_find_namespace_uri(e, env, prefix, n);
    // A prefix that is bound nowhere is an error; a missing prefix is not, and the name alone then
    // decides.
    if (prefix && !tn) {
        *bad = true;
        return nullptr;
    }
    // Type names are unique across the interface's namespaces, so an
    // unprefixed name with no default namespace is still unambiguous.
    const char* uri = tn ? axiom_namespace_get_uri(tn, env) : nullptr;
    auto same = [&](const adb_type_desc_t* t) {
        return std::strcmp(t->xml_name, local) == 0 && (!uri || std::strcmp(ns_uri(t), uri) == 0);
    };
    if (same(declared)) return declared;
    // Only the declared type's own list is searched, not the lists of the types in it, so a type
    // derived through several steps has to be entered in this list to be accepted.
    for (int k = 0; k < declared->nsubs; ++k)
        if (same(declared->subs[k])) return declared->subs[k];
    *bad = true;
    return nullptr;
}

// Reads one occurrence of f; *out receives the value (NULL for nil).
bool read_value(Reader& r, const adb_field_desc_t* f, axiom_node_t* n, int depth, adb_slot_t* out, bool* nil) {
    const axutil_env_t* env = r.env;
    axiom_element_t* e = elem_of(n, env);
    *nil = false;
    // Tested before the kind, so the content and the xsi:type of a nil element are not looked at.
    if (is_nil_elem(env, e)) {
        if (!nillable(f)) return r.error("nil value for non-nillable element", f->name);
        *nil = true;
        return true;
    }
    if (f->kind == ADB_K_OBJ) {
        bool bad = false;
        const adb_type_desc_t* t = actual_type(r, n, f->type, &bad);
        if (bad) return r.error("unknown xsi:type on element", f->name);
        // The top object's fields are read at depth 0 and each nested object adds one. Input can
        // nest a recursive type as deep as it likes, so the limit is what keeps the stack bounded.
        if (depth >= kMaxDepth) return r.error("nesting too deep at", f->name);
        adb_object_t* sub = adb_rt_create(env, t);
        if (!sub) return r.error("out of memory reading", f->name);
        // Handed out before its fields are read: should they fail, read_fields still stores the
        // half-read object in its parent, which frees it later.
        out->v.p = sub;
        return read_fields(r, sub, n, depth + 1);
    }
    if (f->kind == ADB_K_ANY) {
        // The value is copied out of the message, so the object does not depend on the life of the
        // tree it was read from.
        axiom_node_t* h = copy_as_holder(env, n);
        if (!h) return r.error("cannot keep the value of", f->name);
        out->v.p = h;
        return true;
    }
    const char* text = simple_text(env, n);
    if (!text) return r.error("element content where text belongs in", f->name);
    int64_t v = 0;
    char buf[8];
    switch (f->kind) {
    case ADB_K_STRING:
        out->v.p = axutil_strdup(env, text);
        if (!out->v.p) return r.error("out of memory reading", f->name);
        return true;
    case ADB_K_BOOL:
        if (!trimmed(text, buf, sizeof buf)) return r.error("bad boolean in", f->name);
        if (std::strcmp(buf, "true") == 0 || std::strcmp(buf, "1") == 0)
            out->v.b = AXIS2_TRUE;
        else if (std::strcmp(buf, "false") == 0 || std::strcmp(buf, "0") == 0)
            out->v.b = AXIS2_FALSE;
        else
            return r.error("bad boolean in", f->name);
        return true;
    case ADB_K_INT:
        if (!parse_long(text, INT32_MIN, INT32_MAX, &v)) return r.error("bad int in", f->name);
        out->v.i = static_cast<int>(v);
        return true;
    case ADB_K_LONG:
        if (!parse_long(text, INT64_MIN, INT64_MAX, &v)) return r.error("bad long in", f->name);
        out->v.l = v;
        return true;
    case ADB_K_DATETIME: {
        axutil_date_time_t* dt = axutil_date_time_create(env);
        if (!dt) return r.error("out of memory reading", f->name);
        char tb[64];
        if (!trimmed(text, tb, sizeof tb) || axutil_date_time_deserialize_date_time(dt, env, tb) != AXIS2_SUCCESS) {
            // The slot does not own dt yet, so it has to be freed here on failure.
            axutil_date_time_free(dt, env);
            return r.error("bad dateTime in", f->name);
        }
        out->v.p = dt;
        return true;
    }
    case ADB_K_BASE64: {
        axutil_base64_binary_t* b = axutil_base64_binary_create_with_encoded_binary(env, text);
        if (!b) return r.error("bad base64Binary in", f->name);
        out->v.p = b;
        return true;
    }
    default:
        return r.error("unsupported element", f->name);
    }
}

// Matches the children against the fields in descriptor order, each field taking as many
// consecutive elements as it may. With a single a before a list b, "a b b" is read; in "b a" the
// field a finds nothing, which fails if it is required, and otherwise the late a is left over as
// unexpected.
bool read_fields(Reader& r, adb_object_t* o, axiom_node_t* node, int depth) {
    const axutil_env_t* env = r.env;
    const adb_type_desc_t* d = o->desc;
    axiom_node_t* c = axiom_node_get_first_child(node, env);
    if (!next_element(env, c)) return r.error("text where elements belong in", d->xml_name);
    for (int i = 0; i < d->nfields; ++i) {
        const adb_field_desc_t* f = &d->fields[i];
        adb_slot_t* s = &o->slot[i];
        int count = 0;
        while (c && matches(env, c, f->name, field_ns(f))) {
            // A single field takes one element. A second one of that name is left for the
            // following fields, or ends up as unexpected.
            if (!is_list(f) && count == 1) break;
            // A max_occurs of 0 or less sets no limit. Beyond the limit the element is left
            // standing, as for a single field.
            if (is_list(f) && f->max_occurs > 0 && count == f->max_occurs) break;
            adb_slot_t v;
            v.v.l = 0;
            v.v.p = nullptr;
            bool nil = false;
            bool ok = read_value(r, f, c, depth, &v, &nil);
            // The value is stored before ok is tested, so that what a failed read_value already
            // allocated has an owner and is freed with o.
            if (is_list(f)) {
                // The array is made at the first occurrence, so a list without elements leaves its
                // slot absent.
                if (s->set != kSet) {
                    s->v.p = axutil_array_list_create(env, 4);
                    if (!s->v.p) {
                        free_value(env, f, v.v.p);
                        return r.error("out of memory reading", f->name);
                    }
                    s->set = kSet;
                }
                // A nil entry is added as NULL, which keeps the positions of the entries after it.
                if (axutil_array_list_add(static_cast<axutil_array_list_t*>(s->v.p), env, nil ? nullptr : v.v.p) !=
                    AXIS2_SUCCESS) {
                    free_value(env, f, v.v.p);
                    return r.error("out of memory reading", f->name);
                }
            } else if (nil) {
                s->set = kNil;
            } else {
                s->v = v.v;
                s->set = kSet;
            }
            if (!ok) return false;
            ++count;
            c = axiom_node_get_next_sibling(c, env);
            if (!next_element(env, c)) return r.error("text where elements belong in", d->xml_name);
        }
        // A nil element counts as an occurrence. dont_care lifts this check alone; order, names
        // and values are still enforced.
        if (count < f->min_occurs && !r.dont_care) return r.error("missing required element", f->name);
    }
    // The fields are used up, so an element still standing here is unknown, out of order or one
    // too many.
    if (c) {
        axiom_element_t* e = elem_of(c, env);
        return r.error("unexpected element", e ? axiom_element_get_localname(e, env) : "");
    }
    return true;
}

// ---------------------------------------------------------------------------
// Writing.

struct Writer {
    NsCtx ns;
    const adb_type_desc_t* top;

    Writer(const axutil_env_t* env, const adb_type_desc_t* t) : ns(env), top(t) {}

    bool error(const char* what, const char* name) {
        AXIS2_LOG_ERROR(ns.env->log, AXIS2_LOG_SI, "adb_%s_serialize: %s %s", top->cname, what, name ? name : "");
        fail(ns.env, AXIS2_ERROR_INVALID_PARAMETER);
        return false;
    }
};

bool write_fields(Writer& w, adb_object_t* o, axiom_node_t* node, int depth);

axiom_node_t* new_child(Writer& w, axiom_node_t* parent, const adb_field_desc_t* f) {
    // The namespace has to be known before the element is created, and asking for it also declares
    // it on the root at first use.
    axiom_namespace_t* ns = w.ns.get(field_ns(f));
    if (!ns) return nullptr;
    axiom_node_t* n = nullptr;
    if (!axiom_element_create(w.ns.env, parent, f->name, ns, &n)) return nullptr;
    return n;
}

bool write_nil(Writer& w, axiom_node_t* parent, const adb_field_desc_t* f) {
    axiom_node_t* n = new_child(w, parent, f);
    if (!n) return w.error("cannot write", f->name);
    if (!add_attr(w.ns, elem_of(n, w.ns.env), n, "nil", kXsi, "true")) return w.error("cannot write", f->name);
    return true;
}

bool set_text(Writer& w, axiom_node_t* n, const char* text) {
    // Empty text leaves the element as it is and succeeds, so an empty string goes out as an empty
    // element, which simple_text reads back as "".
    if (!text || !*text) return true;
    return axiom_element_set_text(elem_of(n, w.ns.env), w.ns.env, text, n) == AXIS2_SUCCESS;
}

// Writes the type as a prefixed name, which actual_type resolves again when the text is read back.
bool type_attr(Writer& w, axiom_node_t* n, const adb_type_desc_t* t) {
    axis2_char_t* q = qname_text(w.ns, ns_uri(t), t->xml_name);
    bool ok = q && add_attr(w.ns, elem_of(n, w.ns.env), n, "type", kXsi, q);
    if (q) AXIS2_FREE(w.ns.env->allocator, q);
    return ok;
}

// Creates the element first and then fills it, so a failure leaves a partial child under parent;
// adb_rt_serialize frees the whole element in that case when it made it itself.
bool write_value(Writer& w, axiom_node_t* parent, const adb_field_desc_t* f, const adb_slot_t& v, int depth) {
    const axutil_env_t* env = w.ns.env;
    axiom_node_t* n = new_child(w, parent, f);
    if (!n) return w.error("cannot write", f->name);
    char buf[32];
    bool ok = true;
    switch (f->kind) {
    case ADB_K_STRING: ok = set_text(w, n, static_cast<const char*>(v.v.p)); break;
    case ADB_K_BOOL: ok = set_text(w, n, v.v.b ? "true" : "false"); break;
    case ADB_K_INT:
        std::snprintf(buf, sizeof buf, "%d", v.v.i);
        ok = set_text(w, n, buf);
        break;
    case ADB_K_LONG:
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.v.l));
        ok = set_text(w, n, buf);
        break;
    case ADB_K_DATETIME: {
        axis2_char_t* s = axutil_date_time_serialize_date_time(static_cast<axutil_date_time_t*>(v.v.p), env);
        ok = s && set_text(w, n, s);
        if (s) AXIS2_FREE(env->allocator, s);
        break;
    }
    case ADB_K_BASE64: {
        char* s = axutil_base64_binary_get_encoded_binary(static_cast<axutil_base64_binary_t*>(v.v.p), env);
        ok = s && set_text(w, n, s);
        if (s) AXIS2_FREE(env->allocator, s);
        break;
    }
    // Copies the holder's attributes and children into the new element. The object keeps its value
    // and can be serialised again, and an xsi:type on the holder comes along.
    case ADB_K_ANY: ok = copy_content(w.ns, static_cast<axiom_node_t*>(v.v.p), n, 0, true); break;
    case ADB_K_OBJ: {
        adb_object_t* sub = static_cast<adb_object_t*>(v.v.p);
        if (depth >= kMaxDepth) return w.error("nesting too deep at", f->name);
        // Written only when the object is of a derived type, since without the mark a reader would
        // take it for the declared type and refuse the additional fields.
        if (sub->desc != f->type && !type_attr(w, n, sub->desc)) return w.error("cannot write", f->name);
        return write_fields(w, sub, n, depth + 1);
    }
    default: ok = false;
    }
    return ok ? true : w.error("cannot write", f->name);
}

bool write_fields(Writer& w, adb_object_t* o, axiom_node_t* node, int depth) {
    const axutil_env_t* env = w.ns.env;
    const adb_type_desc_t* d = o->desc;
    for (int i = 0; i < d->nfields; ++i) {
        const adb_field_desc_t* f = &d->fields[i];
        const adb_slot_t& s = o->slot[i];
        if (is_list(f)) {
            // A slot that is not set is written like an empty list, which is fine unless the field
            // demands entries.
            axutil_array_list_t* l = s.set == kSet ? static_cast<axutil_array_list_t*>(s.v.p) : nullptr;
            int n = l ? axutil_array_list_size(l, env) : 0;
            int written = 0;
            for (int k = 0; k < n; ++k) {
                void* p = axutil_array_list_get(l, env, k);
                if (!p) {
                    if (!nillable(f)) continue;  // nothing to say for a nil entry here
                    if (!write_nil(w, node, f)) return false;
                } else {
                    adb_slot_t v;
                    v.v.p = p;
                    v.set = kSet;
                    if (!write_value(w, node, f, v, depth)) return false;
                }
                ++written;
            }
            // Counts what was really written, not the array's size: a non-nillable list with
            // min_occurs 1 that holds just a NULL entry fails here.
            if (written < f->min_occurs) return w.error("Nil value found in non-nillable property", f->name);
        } else if (s.set == kNil && nillable(f)) {
            if (!write_nil(w, node, f)) return false;
        } else if (s.set != kSet) {
            // An absent optional field is simply left out. An absent required one goes out as
            // xsi:nil if that is allowed, and otherwise ends the serialisation.
            if (f->min_occurs > 0) {
                if (!nillable(f)) return w.error("Nil value found in non-nillable property", f->name);
                if (!write_nil(w, node, f)) return false;
            }
        } else if (!write_value(w, node, f, s, depth)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

adb_object_t* adb_rt_create(const axutil_env_t* env, const adb_type_desc_t* d) {
    if (!env || !d) return nullptr;
    // adb_object_t already contains one slot, so a type with 3 fields adds 2, and a type with 1 or
    // none adds nothing.
    size_t size = sizeof(adb_object_t) + sizeof(adb_slot_t) * (d->nfields > 0 ? d->nfields - 1 : 0);
    adb_object_t* o = static_cast<adb_object_t*>(AXIS2_MALLOC(env->allocator, size));
    if (!o) {
        fail(env, AXIS2_ERROR_NO_MEMORY);
        return nullptr;
    }
    // Zeroed memory makes every slot absent, because kAbsent is 0.
    std::memset(o, 0, size);
    o->desc = d;
    return o;
}

void adb_rt_free_any_object(adb_object_t* o, const axutil_env_t* env) {
    if (!o) return;
    // Goes by the object's own type and not a declared one, so that the fields a derived type adds
    // are freed as well.
    const adb_type_desc_t* d = o->desc;
    for (int i = 0; i < d->nfields; ++i) clear_slot(env, &d->fields[i], &o->slot[i]);
    AXIS2_FREE(env->allocator, o);
}

// Checks that the object belongs to the family of d before freeing it; on a mismatch it is left
// untouched and still belongs to the caller.
axis2_status_t adb_rt_free(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d) {
    if (!o) return AXIS2_FAILURE;
    if (!derives(o->desc, d)) {
        fail(env, AXIS2_ERROR_INVALID_PARAMETER);
        return AXIS2_FAILURE;
    }
    adb_rt_free_any_object(o, env);
    return AXIS2_SUCCESS;
}

// The pointer stays owned by the object and ends with the next change of this field. NULL stands
// alike for absent, nil and a bad index.
void* adb_rt_get_p(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i) {
    adb_slot_t* s = slot_of(o, env, d, i);
    return s && s->set == kSet ? s->v.p : nullptr;
}

// The number getters return 0, and the boolean one false, for a field that is not set;
// adb_rt_is_nil tells this apart from a stored 0.
int64_t adb_rt_get_l(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i) {
    adb_slot_t* s = slot_of(o, env, d, i);
    return s && s->set == kSet ? s->v.l : 0;
}

int adb_rt_get_i(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i) {
    adb_slot_t* s = slot_of(o, env, d, i);
    return s && s->set == kSet ? s->v.i : 0;
}

axis2_bool_t adb_rt_get_b(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i) {
    adb_slot_t* s = slot_of(o, env, d, i);
    return s && s->set == kSet ? s->v.b : AXIS2_FALSE;
}

// The holder stays hidden from callers. They get the value under it, still owned by the object.
axiom_node_t* adb_rt_get_any(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i) {
    axiom_node_t* h = static_cast<axiom_node_t*>(adb_rt_get_p(o, env, d, i));
    return h ? axiom_node_get_first_child(h, env) : nullptr;
}

axis2_status_t adb_rt_set_str(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i,
                              const axis2_char_t* v) {
    adb_slot_t* s = slot_of(o, env, d, i);
    if (!s) return AXIS2_FAILURE;
    const adb_field_desc_t* f = &d->fields[i];
    if (s->set == kSet && s->v.p == v) return AXIS2_SUCCESS;
    axis2_char_t* copy = nullptr;
    // Copied before the slot is cleared, so that running out of memory leaves the old string in
    // place.
    if (v && !(copy = axutil_strdup(env, v))) {
        fail(env, AXIS2_ERROR_NO_MEMORY);
        return AXIS2_FAILURE;
    }
    clear_slot(env, f, s);
    // A NULL argument succeeds and leaves the field absent.
    if (copy) {
        s->v.p = copy;
        s->set = kSet;
    }
    return AXIS2_SUCCESS;
}

// Takes v over without copying, so the caller must not free it after success. When a type check
// below refuses v, the slot keeps its old value and v stays with the caller.
axis2_status_t adb_rt_set_p(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, void* v) {
    adb_slot_t* s = slot_of(o, env, d, i);
    if (!s) return AXIS2_FAILURE;
    const adb_field_desc_t* f = &d->fields[i];
    // Without this, setting the pointer that is already there would free it in clear_slot and then
    // store it again.
    if (s->set == kSet && s->v.p == v) return AXIS2_SUCCESS;
    if (v && f->kind == ADB_K_OBJ && !is_list(f) && !derives(static_cast<adb_object_t*>(v)->desc, f->type)) {
        fail(env, AXIS2_ERROR_INVALID_PARAMETER);
        return AXIS2_FAILURE;
    }
    // All entries are checked before the slot is touched, so one entry of a foreign type refuses
    // the whole list. NULL entries are allowed and stand for nil.
    if (v && is_list(f) && f->kind == ADB_K_OBJ) {
        axutil_array_list_t* l = static_cast<axutil_array_list_t*>(v);
        int n = axutil_array_list_size(l, env);
        for (int k = 0; k < n; ++k) {
            adb_object_t* e = static_cast<adb_object_t*>(axutil_array_list_get(l, env, k));
            if (e && !derives(e->desc, f->type)) {
                fail(env, AXIS2_ERROR_INVALID_PARAMETER);
                return AXIS2_FAILURE;
            }
        }
    }
    if (v && is_list(f) && f->kind == ADB_K_ANY) {
        // List entries become holders, like single values.
        axutil_array_list_t* l = static_cast<axutil_array_list_t*>(v);
        int n = axutil_array_list_size(l, env);
        for (int k = 0; k < n; ++k) {
            axiom_node_t* e = static_cast<axiom_node_t*>(axutil_array_list_get(l, env, k));
            if (!e) continue;
            axiom_node_t* h = holder_for(env, e);
            if (!h) {
                fail(env, AXIS2_ERROR_NO_MEMORY);
                return AXIS2_FAILURE;
            }
            axutil_array_list_set(l, env, k, h);
        }
    }
    clear_slot(env, f, s);
    if (v) {
        s->v.p = v;
        s->set = kSet;
    }
    return AXIS2_SUCCESS;
}

axis2_status_t adb_rt_set_any(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i,
                              axiom_node_t* v) {
    adb_slot_t* s = slot_of(o, env, d, i);
    if (!s) return AXIS2_FAILURE;
    // The value already sits under this slot's holder, so there is nothing to copy or replace.
    if (s->set == kSet && v && s->v.p == axiom_node_get_parent(v, env)) return AXIS2_SUCCESS;
    axiom_node_t* h = nullptr;
    // Made before the slot is cleared: v may lie deeper inside the old value, which clear_slot
    // frees.
    if (v && !(h = holder_for(env, v))) {
        fail(env, AXIS2_ERROR_NO_MEMORY);
        return AXIS2_FAILURE;
    }
    clear_slot(env, &d->fields[i], s);
    if (h) {
        s->v.p = h;
        s->set = kSet;
    }
    return AXIS2_SUCCESS;
}

axis2_status_t adb_rt_set_l(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int64_t v) {
    adb_slot_t* s = slot_of(o, env, d, i);
    if (!s) return AXIS2_FAILURE;
    // The setters for long, int and boolean overwrite the slot without clear_slot, because fields
    // of these kinds own no memory. They are meant for such fields only.
    s->v.l = v;
    s->set = kSet;
    return AXIS2_SUCCESS;
}

axis2_status_t adb_rt_set_i(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int v) {
    adb_slot_t* s = slot_of(o, env, d, i);
    if (!s) return AXIS2_FAILURE;
    // Zeroed first, so that nothing of an earlier, wider value is left beside the int.
    s->v.l = 0;
    s->v.i = v;
    s->set = kSet;
    return AXIS2_SUCCESS;
}

axis2_status_t adb_rt_set_b(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i,
                            axis2_bool_t v) {
    adb_slot_t* s = slot_of(o, env, d, i);
    if (!s) return AXIS2_FAILURE;
    s->v.l = 0;
    // Any value other than zero is stored as AXIS2_TRUE.
    s->v.b = v ? AXIS2_TRUE : AXIS2_FALSE;
    s->set = kSet;
    return AXIS2_SUCCESS;
}

axis2_status_t adb_rt_reset(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i) {
    adb_slot_t* s = slot_of(o, env, d, i);
    if (!s) return AXIS2_FAILURE;
    // Makes the field absent, unlike adb_rt_set_nil, which marks a nillable single field as nil.
    clear_slot(env, &d->fields[i], s);
    return AXIS2_SUCCESS;
}

axis2_bool_t adb_rt_is_nil(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i) {
    adb_slot_t* s = slot_of(o, env, d, i);
    if (!s) return AXIS2_TRUE;
    if (s->set != kSet) return AXIS2_TRUE;
    // A list counts as nil when it has no entries, even though its array exists. A number set to 0
    // or an empty string is not nil.
    if (is_list(&d->fields[i])) return axutil_array_list_size(static_cast<axutil_array_list_t*>(s->v.p), env) == 0;
    return AXIS2_FALSE;
}

// A nillable element goes out as xsi:nil="true"; any other is left out,
// which for a required one makes serialisation fail as it must.
axis2_status_t adb_rt_set_nil(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i) {
    adb_slot_t* s = slot_of(o, env, d, i);
    if (!s) return AXIS2_FAILURE;
    const adb_field_desc_t* f = &d->fields[i];
    clear_slot(env, f, s);
    // A list has no nil state of its own, so clearing it is all that happens.
    if (nillable(f) && !is_list(f)) s->set = kNil;
    return AXIS2_SUCCESS;
}

// NULL for a bad index and for a field that is no list. Readers pass create as false, so that
// asking for a size or an entry does not turn an absent list into an empty one.
static axutil_array_list_t* list_of(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i,
                                    bool create) {
    adb_slot_t* s = slot_of(o, env, d, i);
    if (!s || !is_list(&d->fields[i])) return nullptr;
    if (s->set != kSet && create) {
        s->v.p = axutil_array_list_create(env, 4);
        if (!s->v.p) {
            fail(env, AXIS2_ERROR_NO_MEMORY);
            return nullptr;
        }
        s->set = kSet;
    }
    return s->set == kSet ? static_cast<axutil_array_list_t*>(s->v.p) : nullptr;
}

void* adb_rt_get_p_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at) {
    axutil_array_list_t* l = list_of(o, env, d, i, false);
    // Out of range gives NULL, just like a nil entry; adb_rt_sizeof gives the valid range.
    if (!l || at < 0 || at >= axutil_array_list_size(l, env)) return nullptr;
    return axutil_array_list_get(l, env, at);
}

axiom_node_t* adb_rt_get_any_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i,
                                int at) {
    axiom_node_t* h = static_cast<axiom_node_t*>(adb_rt_get_p_at(o, env, d, i, at));
    return h ? axiom_node_get_first_child(h, env) : nullptr;
}

// Puts v (already owned by the binding) at index at; at == size appends.
static axis2_status_t put_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at,
                             void* v, bool append) {
    // The index is checked here as well as in slot_of, because the field's kind is needed to free
    // v when list_of fails.
    const adb_field_desc_t* f = (d && i >= 0 && i < d->nfields) ? &d->fields[i] : nullptr;
    axutil_array_list_t* l = f ? list_of(o, env, d, i, true) : nullptr;
    if (!l) {
        // The binding owns v from here on, so a failure has to free it; the public functions pass
        // it in and do not look at it again.
        if (f) free_value(env, f, v);
        return AXIS2_FAILURE;
    }
    int n = axutil_array_list_size(l, env);
    if (append) at = n;
    // With 2 entries, at may be 0 or 1 to replace and 2 to append; 3 would leave a gap and is
    // refused.
    if (at < 0 || at > n) {
        free_value(env, f, v);
        fail(env, AXIS2_ERROR_INVALID_PARAMETER);
        return AXIS2_FAILURE;
    }
    if (at == n) {
        if (axutil_array_list_add(l, env, v) != AXIS2_SUCCESS) {
            free_value(env, f, v);
            return AXIS2_FAILURE;
        }
        return AXIS2_SUCCESS;
    }
    void* old = axutil_array_list_set(l, env, at, v);
    // Putting the same pointer back at its place must not free it.
    if (old != v) free_value(env, f, old);
    return AXIS2_SUCCESS;
}

// A bad index and a NULL value pass on purpose: put_at deals with the first, and the second
// becomes a nil entry.
static bool entry_fits(const adb_type_desc_t* d, int i, void* v) {
    if (!d || i < 0 || i >= d->nfields || !v) return true;
    const adb_field_desc_t* f = &d->fields[i];
    return f->kind != ADB_K_OBJ || derives(static_cast<adb_object_t*>(v)->desc, f->type);
}

axis2_status_t adb_rt_set_str_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at,
                                 const axis2_char_t* v) {
    // NULL is stored as a nil entry, not refused; only a failed copy ends the call.
    axis2_char_t* copy = v ? axutil_strdup(env, v) : nullptr;
    if (v && !copy) return AXIS2_FAILURE;
    return put_at(o, env, d, i, at, copy, false);
}

axis2_status_t adb_rt_set_p_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at,
                               void* v) {
    // Tested before put_at, so a v of the wrong type is not taken over and still belongs to the
    // caller.
    if (!entry_fits(d, i, v)) {
        fail(env, AXIS2_ERROR_INVALID_PARAMETER);
        return AXIS2_FAILURE;
    }
    return put_at(o, env, d, i, at, v, false);
}

axis2_status_t adb_rt_set_any_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at,
                                 axiom_node_t* v) {
    axiom_node_t* h = v ? holder_for(env, v) : nullptr;
    if (v && !h) return AXIS2_FAILURE;
    return put_at(o, env, d, i, at, h, false);
}

axis2_status_t adb_rt_add_str(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i,
                              const axis2_char_t* v) {
    axis2_char_t* copy = v ? axutil_strdup(env, v) : nullptr;
    if (v && !copy) return AXIS2_FAILURE;
    // The index 0 has no effect here, since put_at replaces it with the list's size when
    // appending.
    return put_at(o, env, d, i, 0, copy, true);
}

axis2_status_t adb_rt_add_p(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, void* v) {
    if (!entry_fits(d, i, v)) {
        fail(env, AXIS2_ERROR_INVALID_PARAMETER);
        return AXIS2_FAILURE;
    }
    return put_at(o, env, d, i, 0, v, true);
}

axis2_status_t adb_rt_add_any(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i,
                              axiom_node_t* v) {
    // The holder is made first, by the same rule as for a single value: a parentless node is taken
    // over, one inside a tree is copied.
    axiom_node_t* h = v ? holder_for(env, v) : nullptr;
    if (v && !h) return AXIS2_FAILURE;
    return put_at(o, env, d, i, 0, h, true);
}

int adb_rt_sizeof(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i) {
    axutil_array_list_t* l = list_of(o, env, d, i, false);
    // 0 for an absent list, for an empty one and for a field that is no list.
    return l ? axutil_array_list_size(l, env) : 0;
}

axis2_status_t adb_rt_remove_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at) {
    axutil_array_list_t* l = list_of(o, env, d, i, false);
    if (!l || at < 0 || at >= axutil_array_list_size(l, env)) return AXIS2_FAILURE;
    // The entries behind it move up by one: removing index 1 of a, b, c leaves a, c. Loops that
    // remove while counting have to allow for that.
    free_value(env, &d->fields[i], axutil_array_list_remove(l, env, at));
    return AXIS2_SUCCESS;
}

axis2_bool_t adb_rt_is_nil_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at) {
    axutil_array_list_t* l = list_of(o, env, d, i, false);
    if (!l || at < 0 || at >= axutil_array_list_size(l, env)) return AXIS2_TRUE;
    // An index out of range was already reported as nil above, so this result alone does not prove
    // that the entry exists.
    return axutil_array_list_get(l, env, at) == nullptr;
}

axis2_status_t adb_rt_set_nil_at(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d, int i, int at) {
    axutil_array_list_t* l = list_of(o, env, d, i, false);
    if (!l || at < 0 || at >= axutil_array_list_size(l, env)) return AXIS2_FAILURE;
    // The entry keeps its place and the size does not change. When written it becomes an xsi:nil
    // element if the field is nillable, and is skipped otherwise.
    free_value(env, &d->fields[i], axutil_array_list_set(l, env, at, nullptr));
    return AXIS2_SUCCESS;
}

axiom_node_t* adb_rt_serialize(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d,
                               axiom_node_t* parent, axiom_element_t* parent_element, int parent_tag_closed,
                               axutil_hash_t* namespaces, int* next_ns_index) {
    (void)parent_tag_closed;
    if (!env || !o || !derives(o->desc, d)) {
        fail(env, AXIS2_ERROR_INVALID_NULL_PARAM);
        return nullptr;
    }
    Writer w(env, o->desc);
    w.ns.shared = namespaces;
    // The caller's counter is used only together with its table; otherwise the context numbers its
    // own prefixes.
    w.ns.shared_next = namespaces ? next_ns_index : nullptr;
    if (!d->is_element && parent) {
        // A type writes its elements into the holder element its caller made.
        axiom_element_t* pe = parent_element ? parent_element : elem_of(parent, env);
        if (!pe) {
            fail(env, AXIS2_ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        w.ns.set_root(pe, parent);
        // The holder was made for the declared type d, so an object of a derived type has to name
        // its real type on it.
        if (o->desc != d && !type_attr(w, parent, o->desc)) return nullptr;
        // What was written before a failure stays in parent, because that element belongs to the
        // caller and was not made here.
        return write_fields(w, o, parent, 0) ? parent : nullptr;
    }
    // An element (or a type on its own) becomes a new element; on failure
    // nothing of it stays in the caller's tree.
    axiom_namespace_t* own = w.ns.get(ns_uri(d));
    if (!own) return nullptr;
    axiom_node_t* node = nullptr;
    // With a parent the new element is attached to it at once, which is why the failure branch
    // below frees the node.
    axiom_element_t* e = axiom_element_create(env, parent, d->xml_name, own, &node);
    if (!e) return nullptr;
    w.ns.set_root(e, node);
    if ((o->desc != d && !type_attr(w, node, o->desc)) || !write_fields(w, o, node, 0)) {
        axiom_node_free_tree(node, env);
        return nullptr;
    }
    return node;
}

axis2_status_t adb_rt_deserialize(adb_object_t* o, const axutil_env_t* env, const adb_type_desc_t* d,
                                  axiom_node_t** dp_parent, axis2_bool_t* dp_is_early_node_valid,
                                  axis2_bool_t dont_care_minoccurs) {
    (void)dp_is_early_node_valid;
    if (!env || !o || !derives(o->desc, d) || !dp_parent || !*dp_parent) {
        fail(env, AXIS2_ERROR_INVALID_NULL_PARAM);
        return AXIS2_FAILURE;
    }
    // Built with the object's own type, so the fields of a derived object are read as well even
    // when d is its base.
    Reader r{env, o->desc, dont_care_minoccurs != AXIS2_FALSE};
    axiom_node_t* node = *dp_parent;
    axiom_element_t* e = elem_of(node, env);
    if (!e) {
        r.error("not an element:", d->xml_name);
        return AXIS2_FAILURE;
    }
    // Only global elements have a fixed name. A type is read from an element of whatever name,
    // because the field that uses it chose that name.
    if (o->desc->is_element && !matches(env, node, o->desc->xml_name, ns_uri(o->desc))) {
        r.error("expected element", o->desc->xml_name);
        return AXIS2_FAILURE;
    }
    // Drops the values of an earlier use. read_fields adds to a list that is already set, so
    // without this a second reading would append to the old entries.
    for (int i = 0; i < o->desc->nfields; ++i) clear_slot(env, &o->desc->fields[i], &o->slot[i]);
    // After a failure the object holds what was read up to then and stays with the caller, who
    // still has to free it.
    return read_fields(r, o, node, 0) ? AXIS2_SUCCESS : AXIS2_FAILURE;
}

}  // extern "C"
