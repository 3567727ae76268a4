// The AXIOM tree: namespaces, attributes, nodes, elements, texts and data sources.
#include "internal.h"

#include <cstring>
#include <string>

using namespace vpengine;

namespace {

// Lets a null string count as empty, so a missing prefix or URI compares equal to "" and lands on
// the same hash key.
const char *nz(const char *s) { return s ? s : ""; }

// Frees what a node carries but not the node itself. The type tag alone decides which struct data
// is cast to, so type and data must be set as a matching pair, as node_new does.
void free_node_data(axiom_node_t *node, const axutil_env_t *env) {
    switch (node->type) {
    case AXIOM_ELEMENT:
        element_free(static_cast<axiom_element_t *>(node->data), env);
        break;
    case AXIOM_TEXT: {
        auto *t = static_cast<axiom_text_t *>(node->data);
        if (t) {
            release(env, t->value);
            release(env, t);
        }
        break;
    }
    case AXIOM_DATA_SOURCE: {
        auto *ds = static_cast<axiom_data_source_t *>(node->data);
        if (ds) {
            axutil_stream_free(ds->stream, env);
            release(env, ds);
        }
        break;
    }
    // Nodes from axiom_node_create have type AXIOM_INVALID and no data, so there is nothing to
    // free for them.
    default:
        break;
    }
    node->data = nullptr;
}

// Builds the key of the attributes table; the caller must release it. Local name "id" with URI
// "urn:a" gives "id|urn:a", and without a namespace "id|". The prefix is left out, so two
// attributes that differ only in prefix share one key. axiom_element_get_attribute builds the same
// form by hand, so both must change together.
char *attr_key(const axutil_env_t *env, const char *localname, const char *uri) {
    return axutil_strcat(env, localname, "|", nz(uri), static_cast<const char *>(nullptr));
}

// Returns null for a null node and for any other node type, which lets the ancestor walks below
// pass in whatever they meet.
axiom_element_t *element_of(axiom_node_t *node) {
    return node && node->type == AXIOM_ELEMENT ? static_cast<axiom_element_t *>(node->data) : nullptr;
}

// The namespace declared for prefix on this element (NULL when none).
axiom_namespace_t *declared_by_prefix(axiom_element_t *el, const char *prefix) {
    // A null element is accepted, so the result of element_of can be passed straight in. A null
    // prefix looks up "", the key under which the default namespace is stored.
    if (!el || !el->namespaces) return nullptr;
    return static_cast<axiom_namespace_t *>(axutil_hash_get(el->namespaces, nz(prefix), AXIS2_HASH_KEY_STRING));
}

// True when prefix is bound to uri on the element's ancestors (not the element itself).
bool bound_in_ancestors(axiom_node_t *node, const char *prefix, const char *uri) {
    // The nearest ancestor that declares the prefix decides, even when its URI differs. If the
    // parent binds p to "urn:b" and the grandparent binds p to "urn:a", asking for p and "urn:a"
    // gives false, because the parent's binding hides the outer one.
    for (axiom_node_t *n = node ? node->parent : nullptr; n; n = n->parent) {
        axiom_namespace_t *ns = declared_by_prefix(element_of(n), prefix);
        if (ns) return std::strcmp(ns->uri, uri) == 0;
    }
    return false;
}

// Binds the namespace's prefix on this element, replacing an earlier binding of the same prefix.
// The table holds one reference per entry, and its key is the namespace's own prefix text, so the
// entry must not outlive the namespace.
axis2_status_t declare(axiom_element_t *el, const axutil_env_t *env, axiom_namespace_t *ns) {
    if (!el->namespaces) {
        el->namespaces = axutil_hash_make(env);
        if (!el->namespaces) return AXIS2_FAILURE;
    }
    axiom_namespace_t *old = declared_by_prefix(el, ns->prefix);
    // Declaring the same object again must not take a second reference, since element_free gives
    // back just one per entry.
    if (old == ns) return AXIS2_SUCCESS;
    ns_ref(ns);
    if (old) {
        // The key is the old namespace's prefix text: drop the entry before the old one can go.
        axutil_hash_set(el->namespaces, old->prefix, AXIS2_HASH_KEY_STRING, nullptr);
        ns_unref(old, env);
    }
    axutil_hash_set(el->namespaces, ns->prefix, AXIS2_HASH_KEY_STRING, ns);
    // The result of the insertion is checked by reading the entry back.
    if (declared_by_prefix(el, ns->prefix) != ns) {
        // No memory for the entry: the caller still owns the namespace.
        --ns->ref;
        return AXIS2_FAILURE;
    }
    return AXIS2_SUCCESS;
}

// Drops the joined text cached by axiom_element_get_text. Called whenever a text child is added or
// removed; does nothing for a node that is not an element.
void invalidate_text(axiom_node_t *node, const axutil_env_t *env) {
    axiom_element_t *el = element_of(node);
    if (el && el->text) {
        release(env, el->text);
        el->text = nullptr;
    }
}

}  // namespace

namespace vpengine {

// Makes an unlinked node; the zeroed memory leaves all its links null. On failure data is not
// freed and stays with the caller.
axiom_node_t *node_new(const axutil_env_t *env, axiom_types_t type, void *data) {
    auto *n = static_cast<axiom_node_t *>(alloc_zero(env, sizeof(axiom_node_t)));
    if (!n) return nullptr;
    n->type = type;
    n->data = data;
    return n;
}

// A reference is taken by an element for its own namespace, by an entry in a namespaces table and
// by an attribute. Each of them gives it back through ns_unref.
void ns_ref(axiom_namespace_t *ns) {
    if (ns) ++ns->ref;
}

void ns_unref(axiom_namespace_t *ns, const axutil_env_t *env) {
    if (!ns) return;
    // A namespace starts at 0, so this also frees one that nothing has taken: 0 goes to -1 and
    // falls through. With two holders the count goes 2, 1, 0, and the second call frees it.
    if (--ns->ref > 0) return;
    release(env, ns->uri);
    release(env, ns->prefix);
    release(env, ns);
}

// Also used on a half-built element from axiom_element_create, so any of the fields may still be
// null. It does not touch the node that points at the element.
void element_free(axiom_element_t *el, const axutil_env_t *env) {
    if (!el) return;
    if (el->attributes) {
        for (axutil_hash_index_t *hi = axutil_hash_first(el->attributes, env); hi; hi = axutil_hash_next(env, hi)) {
            const void *key;
            void *val;
            axutil_hash_this(hi, &key, nullptr, &val);
            axiom_attribute_free(static_cast<axiom_attribute_t *>(val), env);
            // The attribute keys were made by attr_key and belong to the table, so they are
            // released here along with the attributes.
            release(env, const_cast<void *>(key));
        }
        axutil_hash_free(el->attributes, env);
    }
    if (el->namespaces) {
        // Collect first: unref may free the key text the table points at.
        unsigned int n = axutil_hash_count(el->namespaces), i = 0;
        axiom_namespace_t *small[16];
        // Up to 16 namespaces fit in the stack array; 17 or more need an allocated one, which is
        // released at the end.
        axiom_namespace_t **all = n <= 16 ? small : static_cast<axiom_namespace_t **>(alloc(env, n * sizeof(void *)));
        if (all) {
            for (axutil_hash_index_t *hi = axutil_hash_first(el->namespaces, env); hi; hi = axutil_hash_next(env, hi)) {
                void *val;
                axutil_hash_this(hi, nullptr, nullptr, &val);
                all[i++] = static_cast<axiom_namespace_t *>(val);
            }
        }
        // The table goes first, while the key texts inside the namespaces still exist; only then
        // are the references dropped.
        axutil_hash_free(el->namespaces, env);
        for (unsigned int k = 0; all && k < i; ++k) ns_unref(all[k], env);
        if (all != small) release(env, all);
    }
    // The element's own namespace is counted separately from its entry in the table. When both are
    // the same object with count 2, the loop above brings it to 1 and this call frees it.
    ns_unref(el->ns, env);
    axutil_qname_free(el->qname, env);
    release(env, el->text);
    release(env, el->localname);
    release(env, el);
}

}  // namespace vpengine

extern "C" {

/* ---- namespace ---- */

axiom_namespace_t *axiom_namespace_create(const axutil_env_t *env, const axis2_char_t *uri, const axis2_char_t *prefix) {
    if (!env) return nullptr;
    if (!uri) {
        set_error(env, AXIS2_ERROR_INVALID_NULL_PARAM, nullptr);
        return nullptr;
    }
    auto *ns = static_cast<axiom_namespace_t *>(alloc_zero(env, sizeof(axiom_namespace_t)));
    if (!ns) return nullptr;
    ns->uri = dup(env, uri);
    ns->prefix = dup(env, nz(prefix));
    if (!ns->uri || !ns->prefix) {
        release(env, ns->uri);
        release(env, ns->prefix);
        release(env, ns);
        return nullptr;
    }
    return ns;
}

void axiom_namespace_free(axiom_namespace_t *om_namespace, const axutil_env_t *env) {
    // Does nothing while the tree holds a reference, so a creator can call it after handing the
    // namespace to an element without pulling it from under the tree.
    if (om_namespace && env && om_namespace->ref <= 0) ns_unref(om_namespace, env);
}

axis2_char_t *axiom_namespace_get_uri(axiom_namespace_t *ns, const axutil_env_t *) { return ns ? ns->uri : nullptr; }

axis2_char_t *axiom_namespace_get_prefix(axiom_namespace_t *ns, const axutil_env_t *) {
    return ns ? ns->prefix : nullptr;
}

axis2_bool_t axiom_namespace_equals(axiom_namespace_t *ns, const axutil_env_t *, axiom_namespace_t *other) {
    // Both URI and prefix must match, so the same URI under two prefixes is not equal. Two null
    // pointers are not equal either.
    if (!ns || !other) return AXIS2_FALSE;
    return std::strcmp(ns->uri, other->uri) == 0 && std::strcmp(ns->prefix, other->prefix) == 0 ? AXIS2_TRUE
                                                                                                 : AXIS2_FALSE;
}

axiom_namespace_t *axiom_namespace_clone(axiom_namespace_t *ns, const axutil_env_t *env) {
    // The copy starts with count 0 whatever the count of the source, and the caller owns it.
    return ns ? axiom_namespace_create(env, ns->uri, ns->prefix) : nullptr;
}

/* ---- attribute ---- */

axiom_attribute_t *axiom_attribute_create(const axutil_env_t *env, const axis2_char_t *localname,
                                          const axis2_char_t *value, axiom_namespace_t *ns) {
    if (!env) return nullptr;
    // An empty local name is refused like a null one, while a null value is stored as an empty
    // string.
    if (!localname || !*localname) {
        set_error(env, AXIS2_ERROR_INVALID_NULL_PARAM, nullptr);
        return nullptr;
    }
    auto *a = static_cast<axiom_attribute_t *>(alloc_zero(env, sizeof(axiom_attribute_t)));
    if (!a) return nullptr;
    a->localname = dup(env, localname);
    a->value = dup(env, nz(value));
    if (!a->localname || !a->value) {
        release(env, a->localname);
        release(env, a->value);
        release(env, a);
        return nullptr;
    }
    // The attribute shares the caller's namespace object and holds a reference to it until
    // axiom_attribute_free.
    a->ns = ns;
    ns_ref(ns);
    return a;
}

void axiom_attribute_free(axiom_attribute_t *a, const axutil_env_t *env) {
    if (!a || !env) return;
    ns_unref(a->ns, env);
    axutil_qname_free(a->qname, env);
    release(env, a->localname);
    release(env, a->value);
    release(env, a);
}

axis2_char_t *axiom_attribute_get_localname(axiom_attribute_t *a, const axutil_env_t *) {
    return a ? a->localname : nullptr;
}

axis2_char_t *axiom_attribute_get_value(axiom_attribute_t *a, const axutil_env_t *) { return a ? a->value : nullptr; }

axiom_namespace_t *axiom_attribute_get_namespace(axiom_attribute_t *a, const axutil_env_t *) {
    return a ? a->ns : nullptr;
}

axis2_status_t axiom_attribute_set_value(axiom_attribute_t *a, const axutil_env_t *env, const axis2_char_t *value) {
    if (!a || !env) return AXIS2_FAILURE;
    // The copy is made before the old value is released, so a failed allocation keeps the old
    // value, and passing the attribute's own value works.
    char *v = dup(env, nz(value));
    if (!v) return AXIS2_FAILURE;
    release(env, a->value);
    a->value = v;
    return AXIS2_SUCCESS;
}

axutil_qname_t *axiom_attribute_get_qname(axiom_attribute_t *a, const axutil_env_t *env) {
    if (!a || !env) return nullptr;
    // Built on first use and then kept. The attribute owns the result, so callers must not free
    // it.
    if (!a->qname)
        a->qname = axutil_qname_create(env, a->localname, a->ns ? a->ns->uri : nullptr, a->ns ? a->ns->prefix : nullptr);
    return a->qname;
}

/* ---- node ---- */

axiom_node_t *axiom_node_create(const axutil_env_t *env) {
    if (!env) return nullptr;
    return node_new(env, AXIOM_INVALID, nullptr);
}

// Unlinks the node together with its subtree and hands it back; nothing is freed. A node without a
// parent passes through unharmed. Pointers to siblings and parent are cleared last, after the
// neighbours have been joined to each other.
axiom_node_t *axiom_node_detach(axiom_node_t *node, const axutil_env_t *env) {
    if (!node) return nullptr;
    axiom_node_t *parent = node->parent;
    if (parent) {
        if (parent->first_child == node) parent->first_child = node->next;
        if (parent->last_child == node) parent->last_child = node->prev;
        // The parent's joined text no longer matches its children once a text node leaves.
        if (node->type == AXIOM_TEXT && env) invalidate_text(parent, env);
    }
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    node->parent = node->prev = node->next = nullptr;
    return node;
}

// Frees the node and everything below it, children before parents. It descends to the first leaf,
// frees it, makes the next sibling the parent's first child and goes on there; when no sibling is
// left, the parent has become a leaf and is freed in turn. For a root with children a and b the
// order is a, b, root.
void axiom_node_free_tree(axiom_node_t *node, const axutil_env_t *env) {
    if (!node || !env) return;
    // Detaching first takes the node out of the surviving tree and clears its parent and next
    // pointers, so the walk cannot leave the subtree.
    axiom_node_detach(node, env);
    // Iterative, so that deep trees cannot exhaust the stack.
    axiom_node_t *cur = node;
    while (cur) {
        if (cur->first_child) {
            cur = cur->first_child;
            continue;
        }
        // The links and the end test are read now, because the node is gone after the release
        // below.
        axiom_node_t *parent = cur->parent;
        axiom_node_t *next = cur->next;
        bool last = cur == node;
        free_node_data(cur, env);
        release(env, cur);
        if (last) break;
        if (next) {
            // The freed sibling must vanish from the links, or the descent through first_child
            // would return to it.
            next->prev = nullptr;
            parent->first_child = next;
            cur = next;
        } else {
            // With both ends cleared the parent counts as childless, so the next pass frees it
            // instead of descending again.
            parent->first_child = parent->last_child = nullptr;
            cur = parent;
        }
    }
}

// Appends child as the last child of parent, moving it from wherever it was. Afterwards the
// parent's tree owns it. The checks run before the detach, so a refused call leaves the child in
// its old place.
axis2_status_t axiom_node_add_child(axiom_node_t *parent, const axutil_env_t *env, axiom_node_t *child) {
    if (!parent || !child || parent == child) {
        if (env) set_error(env, AXIS2_ERROR_INVALID_NULL_PARAM, nullptr);
        return AXIS2_FAILURE;
    }
    // Only a node with children can be an ancestor of parent.
    for (axiom_node_t *a = child->first_child ? parent->parent : nullptr; a; a = a->parent)
        if (a == child) {
            // Linking a node below its own descendant would close a loop, and walks up through
            // parent would never end.
            set_error(env, AXIS2_ERROR_INVALID_PARAMETER, "node added under its own descendant");
            return AXIS2_FAILURE;
        }
    // Must come before last_child is read: if child is already the last child of parent, it would
    // otherwise become its own previous sibling.
    axiom_node_detach(child, env);
    child->parent = parent;
    child->prev = parent->last_child;
    if (parent->last_child) parent->last_child->next = child; else parent->first_child = child;
    parent->last_child = child;
    if (child->type == AXIOM_TEXT) invalidate_text(parent, env);
    return AXIS2_SUCCESS;
}

axis2_status_t axiom_node_insert_sibling_after(axiom_node_t *node, const axutil_env_t *env, axiom_node_t *ins) {
    if (!node || !ins || node == ins) return AXIS2_FAILURE;
    // Detached first, since ins may be the present next sibling of node. With siblings a, b, c and
    // b inserted after a, the list shrinks to a, c and then becomes a, b, c again.
    axiom_node_detach(ins, env);
    ins->parent = node->parent;
    ins->prev = node;
    ins->next = node->next;
    // Either the following sibling points back to the new node, or node was last and the parent's
    // end pointer moves to it.
    if (node->next) node->next->prev = ins;
    else if (node->parent) node->parent->last_child = ins;
    node->next = ins;
    if (ins->type == AXIOM_TEXT && node->parent) invalidate_text(node->parent, env);
    return AXIS2_SUCCESS;
}

axiom_node_t *axiom_node_get_parent(axiom_node_t *n, const axutil_env_t *) { return n ? n->parent : nullptr; }
axiom_node_t *axiom_node_get_first_child(axiom_node_t *n, const axutil_env_t *) { return n ? n->first_child : nullptr; }
axiom_node_t *axiom_node_get_last_child(axiom_node_t *n, const axutil_env_t *) { return n ? n->last_child : nullptr; }
axiom_node_t *axiom_node_get_next_sibling(axiom_node_t *n, const axutil_env_t *) { return n ? n->next : nullptr; }
axiom_node_t *axiom_node_get_previous_sibling(axiom_node_t *n, const axutil_env_t *) { return n ? n->prev : nullptr; }

axiom_node_t *axiom_node_get_first_element(axiom_node_t *n, const axutil_env_t *) {
    for (axiom_node_t *c = n ? n->first_child : nullptr; c; c = c->next)
        if (c->type == AXIOM_ELEMENT) return c;
    return nullptr;
}

axiom_types_t axiom_node_get_node_type(axiom_node_t *n, const axutil_env_t *) { return n ? n->type : AXIOM_INVALID; }
void *axiom_node_get_data_element(axiom_node_t *n, const axutil_env_t *) { return n ? n->data : nullptr; }

/* ---- element ---- */

axiom_element_t *axiom_element_create(const axutil_env_t *env, axiom_node_t *parent, const axis2_char_t *localname,
                                      axiom_namespace_t *ns, axiom_node_t **node) {
    if (!env) return nullptr;
    if (!localname || !*localname || !node) {
        set_error(env, AXIS2_ERROR_INVALID_NULL_PARAM, nullptr);
        return nullptr;
    }
    auto *el = static_cast<axiom_element_t *>(alloc_zero(env, sizeof(axiom_element_t)));
    if (!el) return nullptr;
    el->localname = dup(env, localname);
    // If the name copy failed no node is made, so one check covers both failures, and element_free
    // copes with the missing name.
    axiom_node_t *n = el->localname ? node_new(env, AXIOM_ELEMENT, el) : nullptr;
    if (!n) {
        element_free(el, env);
        return nullptr;
    }
    // The node joins the tree before its namespace is set, so that the ancestor search sees the
    // parent's declarations and does not repeat one that is already in scope.
    if (parent && axiom_node_add_child(parent, env, n) != AXIS2_SUCCESS) {
        // From here on the node owns the element, so freeing the tree frees both and also unlinks
        // the node from parent.
        axiom_node_free_tree(n, env);
        return nullptr;
    }
    if (ns && axiom_element_set_namespace(el, env, ns, n) != AXIS2_SUCCESS) {
        axiom_node_free_tree(n, env);
        return nullptr;
    }
    *node = n;
    return el;
}

axiom_element_t *axiom_element_create_with_qname(const axutil_env_t *env, axiom_node_t *parent,
                                                 const axutil_qname_t *qname, axiom_node_t **node) {
    if (!env || !qname) return nullptr;
    axiom_namespace_t *ns = nullptr;
    // A null or empty URI means an element without a namespace, and the prefix is then ignored.
    if (qname->uri && *qname->uri) {
        ns = axiom_namespace_create(env, qname->uri, qname->prefix);
        if (!ns) return nullptr;
    }
    axiom_element_t *el = axiom_element_create(env, parent, qname->localpart, ns, node);
    if (ns) axiom_namespace_free(ns, env);   // no-op once the element holds it
    return el;
}

axis2_char_t *axiom_element_get_localname(axiom_element_t *el, const axutil_env_t *) {
    return el ? el->localname : nullptr;
}

axis2_status_t axiom_element_set_localname(axiom_element_t *el, const axutil_env_t *env, const axis2_char_t *localname) {
    if (!el || !env || !localname || !*localname) return AXIS2_FAILURE;
    char *n = dup(env, localname);
    if (!n) return AXIS2_FAILURE;
    release(env, el->localname);
    el->localname = n;
    // The cached name was built from the old local name; clearing it makes axiom_element_get_qname
    // build a new one.
    axutil_qname_free(el->qname, env);
    el->qname = nullptr;
    return AXIS2_SUCCESS;
}

axiom_namespace_t *axiom_element_get_namespace(axiom_element_t *el, const axutil_env_t *, axiom_node_t *) {
    return el ? el->ns : nullptr;
}

// Makes ns the element's namespace and declares it here unless the same binding is already in
// scope. A fresh namespace with count 0 goes to 1 for the element and to 2 when it is also
// declared; when an ancestor already binds the prefix to that URI it stays at 1.
axis2_status_t axiom_element_set_namespace(axiom_element_t *el, const axutil_env_t *env, axiom_namespace_t *ns,
                                           axiom_node_t *node) {
    if (!el || !env || !ns) return AXIS2_FAILURE;
    if (el->ns != ns) {
        ns_ref(ns);
        ns_unref(el->ns, env);
        el->ns = ns;
        axutil_qname_free(el->qname, env);
        el->qname = nullptr;
    }
    axiom_namespace_t *mine = declared_by_prefix(el, ns->prefix);
    if (mine) {
        // The same prefix and URI are already declared here, perhaps by another object. With a
        // different URI control falls through to declare, which replaces the old binding.
        if (std::strcmp(mine->uri, ns->uri) == 0) return AXIS2_SUCCESS;
    } else if (bound_in_ancestors(node, ns->prefix, ns->uri)) {
        // Reached only when the element itself does not declare the prefix, since its own
        // declaration would hide the ancestor's.
        return AXIS2_SUCCESS;
    }
    return declare(el, env, ns);
}

axis2_status_t axiom_element_declare_namespace(axiom_element_t *el, const axutil_env_t *env, axiom_node_t *,
                                               axiom_namespace_t *ns) {
    if (!el || !env || !ns) return AXIS2_FAILURE;
    // Adds a declaration without changing the namespace the element itself is in.
    return declare(el, env, ns);
}

axis2_status_t axiom_element_declare_namespace_assume_param_ownership(axiom_element_t *el, const axutil_env_t *env,
                                                                      axiom_namespace_t *ns) {
    if (!el || !env || !ns) return AXIS2_FAILURE;
    // Needs no step of its own for ownership: the table's reference keeps the namespace alive, and
    // dropping the last reference frees it. If this fails, the namespace stays with the caller.
    return declare(el, env, ns);
}

axiom_namespace_t *axiom_element_find_declared_namespace(axiom_element_t *el, const axutil_env_t *env,
                                                         const axis2_char_t *uri, const axis2_char_t *prefix) {
    if (!el || !uri || !el->namespaces) return nullptr;
    // With a prefix given, both prefix and URI must match. A null prefix means any prefix, unlike
    // "", which asks for the default namespace only.
    if (prefix) {
        axiom_namespace_t *ns = declared_by_prefix(el, prefix);
        return ns && std::strcmp(ns->uri, uri) == 0 ? ns : nullptr;
    }
    for (axutil_hash_index_t *hi = axutil_hash_first(el->namespaces, env); hi; hi = axutil_hash_next(env, hi)) {
        void *val;
        axutil_hash_this(hi, nullptr, nullptr, &val);
        auto *ns = static_cast<axiom_namespace_t *>(val);
        // When several prefixes share the URI, the one returned depends on the order of the hash
        // table.
        if (std::strcmp(ns->uri, uri) == 0) return ns;
    }
    return nullptr;
}

axiom_namespace_t *axiom_element_find_namespace(axiom_element_t *el, const axutil_env_t *env, axiom_node_t *node,
                                                const axis2_char_t *uri, const axis2_char_t *prefix) {
    if (!el || !uri) return nullptr;
    // The element's own declarations come first, then those of each ancestor from the nearest
    // outwards. The returned namespace is still owned by the tree.
    axiom_namespace_t *ns = axiom_element_find_declared_namespace(el, env, uri, prefix);
    if (ns) return ns;
    for (axiom_node_t *n = node ? node->parent : nullptr; n; n = n->parent) {
        axiom_element_t *pe = element_of(n);
        if (pe && (ns = axiom_element_find_declared_namespace(pe, env, uri, prefix))) return ns;
    }
    return nullptr;
}

axiom_namespace_t *axiom_element_find_namespace_uri(axiom_element_t *el, const axutil_env_t *,
                                                    const axis2_char_t *prefix, axiom_node_t *node) {
    // Looks up by prefix alone and returns the namespace object, not its URI string. The nearest
    // declaration wins, and a null prefix asks for the default namespace.
    if (!el) return nullptr;
    axiom_namespace_t *ns = declared_by_prefix(el, prefix);
    if (ns) return ns;
    for (axiom_node_t *n = node ? node->parent : nullptr; n; n = n->parent)
        if ((ns = declared_by_prefix(element_of(n), prefix))) return ns;
    return nullptr;
}

axutil_hash_t *axiom_element_get_namespaces(axiom_element_t *el, const axutil_env_t *) {
    // An empty table is reported as null, so a non-null result has at least one entry. It is the
    // element's live table, not a copy, and must not be freed by the caller.
    return el && el->namespaces && axutil_hash_count(el->namespaces) ? el->namespaces : nullptr;
}

// On success the element owns attr and frees it later; on failure it stays with the caller. An
// attribute with the same local name and URI is replaced and freed, so pointers to the old one
// become invalid.
axis2_status_t axiom_element_add_attribute(axiom_element_t *el, const axutil_env_t *env, axiom_attribute_t *attr,
                                           axiom_node_t *) {
    if (!el || !env || !attr) return AXIS2_FAILURE;
    if (!el->attributes) {
        el->attributes = axutil_hash_make(env);
        if (!el->attributes) return AXIS2_FAILURE;
    }
    char *key = attr_key(env, attr->localname, attr->ns ? attr->ns->uri : nullptr);
    if (!key) return AXIS2_FAILURE;
    auto *old = static_cast<axiom_attribute_t *>(axutil_hash_get(el->attributes, key, AXIS2_HASH_KEY_STRING));
    // Adding the same object twice must stop here, or it would be freed below as its own
    // predecessor.
    if (old == attr) {
        release(env, key);
        return AXIS2_SUCCESS;
    }
    if (old) {
        axutil_hash_set(el->attributes, key, AXIS2_HASH_KEY_STRING, attr);   // keeps the first key
        release(env, key);
        axiom_attribute_free(old, env);
    } else {
        // The table now owns key as well as attr. The lookup that follows shows whether the entry
        // was stored; if not, the key is released here.
        axutil_hash_set(el->attributes, key, AXIS2_HASH_KEY_STRING, attr);
        if (!axutil_hash_get(el->attributes, key, AXIS2_HASH_KEY_STRING)) {
            release(env, key);
            return AXIS2_FAILURE;
        }
    }
    return AXIS2_SUCCESS;
}

axiom_attribute_t *axiom_element_get_attribute(axiom_element_t *el, const axutil_env_t *env, axutil_qname_t *qname) {
    if (!el || !env || !qname || !el->attributes) return nullptr;
    // Must match the format of attr_key. A null URI gives the same key as an empty one, so a name
    // without a namespace finds attributes without a namespace.
    std::string key = std::string(qname->localpart) + "|" + nz(qname->uri);
    return static_cast<axiom_attribute_t *>(axutil_hash_get(el->attributes, key.c_str(), AXIS2_HASH_KEY_STRING));
}

// The returned string belongs to the attribute and is valid until its value is set again or the
// attribute is freed.
axis2_char_t *axiom_element_get_attribute_value(axiom_element_t *el, const axutil_env_t *env, axutil_qname_t *qname) {
    axiom_attribute_t *a = axiom_element_get_attribute(el, env, qname);
    return a ? a->value : nullptr;
}

axis2_char_t *axiom_element_get_attribute_value_by_name(axiom_element_t *el, const axutil_env_t *env,
                                                        const axis2_char_t *name) {
    if (!el || !env || !name || !el->attributes) return nullptr;
    // The name "p:id" splits into prefix "p" and local name "id". Without a colon the local name
    // alone is compared, so an attribute in a namespace matches too.
    const char *colon = std::strchr(name, ':');
    std::string prefix = colon ? std::string(name, static_cast<size_t>(colon - name)) : std::string();
    const char *local = colon ? colon + 1 : name;
    for (axutil_hash_index_t *hi = axutil_hash_first(el->attributes, env); hi; hi = axutil_hash_next(env, hi)) {
        void *val;
        axutil_hash_this(hi, nullptr, nullptr, &val);
        auto *a = static_cast<axiom_attribute_t *>(val);
        if (std::strcmp(a->localname, local) != 0) continue;
        // The prefix is compared with the one stored in the attribute's namespace, not resolved to
        // a URI through the declarations in scope.
        if (colon && (!a->ns || prefix != a->ns->prefix)) continue;
        return a->value;
    }
    return nullptr;
}

axutil_hash_t *axiom_element_get_all_attributes(axiom_element_t *el, const axutil_env_t *) {
    return el && el->attributes && axutil_hash_count(el->attributes) ? el->attributes : nullptr;
}

// Joins the text of direct children only: "a", a child element containing "x", then "c" gives
// "ac". No text child gives null, while a single empty one gives "". The caller must not free the
// result.
axis2_char_t *axiom_element_get_text(axiom_element_t *el, const axutil_env_t *env, axiom_node_t *node) {
    if (!el || !env || !node) return nullptr;
    axiom_text_t *only = nullptr;
    int count = 0;
    for (axiom_node_t *c = node->first_child; c; c = c->next)
        if (c->type == AXIOM_TEXT && count++ == 0) only = static_cast<axiom_text_t *>(c->data);
    if (count == 0) return nullptr;
    // The common case needs no copy; the pointer leads straight into the text node and lives as
    // long as its value does.
    if (count == 1) return only->value;
    // Several text pieces (text around child elements): joined afresh on each call.
    std::string text;
    for (axiom_node_t *c = node->first_child; c; c = c->next)
        if (c->type == AXIOM_TEXT) text += nz(static_cast<axiom_text_t *>(c->data)->value);
    // A joined string returned by an earlier call becomes invalid here.
    release(env, el->text);
    el->text = dup_len(env, text.data(), text.size());
    return el->text;
}

// Replaces all direct text children with one new text node. Child elements stay, and since the new
// node is appended, the text comes after them. A null text is stored as an empty string.
axis2_status_t axiom_element_set_text(axiom_element_t *el, const axutil_env_t *env, const axis2_char_t *text,
                                      axiom_node_t *node) {
    if (!el || !env || !node) return AXIS2_FAILURE;
    for (axiom_node_t *c = node->first_child; c;) {
        // Saved before the node may be freed, as its links go with it.
        axiom_node_t *next = c->next;
        if (c->type == AXIOM_TEXT) axiom_node_free_tree(c, env);
        c = next;
    }
    invalidate_text(node, env);
    axiom_node_t *tn = nullptr;
    return axiom_text_create(env, node, text, &tn) ? AXIS2_SUCCESS : AXIS2_FAILURE;
}

axiom_element_t *axiom_element_get_first_element(axiom_element_t *el, const axutil_env_t *env, axiom_node_t *node,
                                                 axiom_node_t **child_node) {
    if (child_node) *child_node = nullptr;
    if (!el || !node) return nullptr;
    axiom_node_t *c = axiom_node_get_first_element(node, env);
    if (child_node) *child_node = c;
    return c ? static_cast<axiom_element_t *>(c->data) : nullptr;
}

// Looks only at direct children, in document order, and returns the first whose local name and
// namespace URI match; the prefix plays no part. A qname without a URI matches only elements with
// no namespace or an empty URI.
axiom_element_t *axiom_element_get_first_child_with_qname(axiom_element_t *el, const axutil_env_t *,
                                                          axutil_qname_t *qname, axiom_node_t *node,
                                                          axiom_node_t **child_node) {
    if (child_node) *child_node = nullptr;
    if (!el || !qname || !node) return nullptr;
    for (axiom_node_t *c = node->first_child; c; c = c->next) {
        axiom_element_t *ce = element_of(c);
        if (!ce || std::strcmp(ce->localname, qname->localpart) != 0) continue;
        if (std::strcmp(ce->ns ? ce->ns->uri : "", nz(qname->uri)) != 0) continue;
        if (child_node) *child_node = c;
        return ce;
    }
    return nullptr;
}

axutil_qname_t *axiom_element_get_qname(axiom_element_t *el, const axutil_env_t *env, axiom_node_t *) {
    if (!el || !env) return nullptr;
    // Kept until the local name or namespace changes, when the setters free it; callers should not
    // hold the pointer across such a change.
    if (!el->qname)
        el->qname = axutil_qname_create(env, el->localname, el->ns ? el->ns->uri : nullptr,
                                        el->ns ? el->ns->prefix : nullptr);
    return el->qname;
}

/* ---- text ---- */

axiom_text_t *axiom_text_create(const axutil_env_t *env, axiom_node_t *parent, const axis2_char_t *value,
                                axiom_node_t **node) {
    if (!env || !node) return nullptr;
    auto *t = static_cast<axiom_text_t *>(alloc_zero(env, sizeof(axiom_text_t)));
    if (!t) return nullptr;
    t->value = dup(env, nz(value));
    // A failed copy of the value skips the node, so the branch below cleans up after either
    // failure.
    axiom_node_t *n = t->value ? node_new(env, AXIOM_TEXT, t) : nullptr;
    if (!n) {
        release(env, t->value);
        release(env, t);
        return nullptr;
    }
    if (parent && axiom_node_add_child(parent, env, n) != AXIS2_SUCCESS) {
        // The node owns the text by now, so this frees both.
        axiom_node_free_tree(n, env);
        return nullptr;
    }
    *node = n;
    return t;
}

const axis2_char_t *axiom_text_get_value(axiom_text_t *t, const axutil_env_t *) { return t ? t->value : nullptr; }

axis2_status_t axiom_text_set_value(axiom_text_t *t, const axutil_env_t *env, const axis2_char_t *value) {
    if (!t || !env) return AXIS2_FAILURE;
    // Copied before the old value is released, so a failure keeps the old text. The parent's
    // joined cache needs no reset, because axiom_element_get_text rebuilds it on each call that
    // uses it.
    char *v = dup(env, nz(value));
    if (!v) return AXIS2_FAILURE;
    release(env, t->value);
    t->value = v;
    return AXIS2_SUCCESS;
}

/* ---- data source ---- */

axiom_data_source_t *axiom_data_source_create(const axutil_env_t *env, axiom_node_t *parent, axiom_node_t **node) {
    if (!env || !node) return nullptr;
    auto *ds = static_cast<axiom_data_source_t *>(alloc_zero(env, sizeof(axiom_data_source_t)));
    if (!ds) return nullptr;
    ds->stream = axutil_stream_create_basic(env);
    axiom_node_t *n = ds->stream ? node_new(env, AXIOM_DATA_SOURCE, ds) : nullptr;
    if (!n) {
        // No node exists yet to own the stream and its holder, so both are freed by hand here.
        axutil_stream_free(ds->stream, env);
        release(env, ds);
        return nullptr;
    }
    if (parent && axiom_node_add_child(parent, env, n) != AXIS2_SUCCESS) {
        axiom_node_free_tree(n, env);
        return nullptr;
    }
    *node = n;
    return ds;
}

axutil_stream_t *axiom_data_source_get_stream(axiom_data_source_t *ds, const axutil_env_t *) {
    return ds ? ds->stream : nullptr;
}

}  // extern "C"
