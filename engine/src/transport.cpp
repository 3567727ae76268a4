// HTTP headers, the reply being prepared, and the message context.
#include "internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

using namespace vpengine;

// Keeps HTTP headers, a prepared reply and the context of one message, which ties both to a SOAP
// envelope, an operation name and a few flags. Headers added to the context get a canonical name
// and are merged in a hash, while the reply keeps its own headers in a list where a name may
// repeat. The context owns what it points to, and its getters lend those pointers out, so they die
// with it. Structs start zeroed, which lets the free functions clean up a half-built object too.
struct axis2_http_header {
    char *name;
    char *value;
    // Length without the terminator. Keeping it means a join can append without scanning the
    // existing value; value_cap stays at least one larger.
    size_t value_len;
    size_t value_cap;   // bytes allocated for value; joins grow it geometrically
};

struct axis2_http_simple_response {
    // Stays null until the first header is set. The response owns the headers in the list.
    axutil_array_list_t *headers;
};

struct axis2_op {
    axutil_qname_t *qname;
};

struct axis2_op_ctx {
    axis2_op_t op;
};

struct axis2_msg_ctx {
    // Embedded by value, so the op_ctx and op pointers handed out point into this struct and must
    // not be freed on their own.
    axis2_op_ctx_t op_ctx;
    axutil_hash_t *headers;     // canonical name (owned by the header) -> axis2_http_header_t*
    // Owned; null once axis2_msg_ctx_remove_out_transport_info has run.
    axis2_http_out_transport_info_t *out_info;
    axiom_soap_envelope_t *envelope;
    axis2_bool_t is_soap_11;
    char *soap_action;
    axis2_bool_t service_busy;
};

extern "C" {

// Copies both strings, so the caller keeps its own. A null value is stored as an empty string, but
// a null name is refused.
axis2_http_header_t *axis2_http_header_create(const axutil_env_t *env, const axis2_char_t *name,
                                              const axis2_char_t *value) {
    if (!env || !name) return nullptr;
    auto *h = static_cast<axis2_http_header_t *>(alloc_zero(env, sizeof(axis2_http_header_t)));
    if (!h) return nullptr;
    h->name = dup(env, name);
    h->value = dup(env, value ? value : "");
    if (!h->name || !h->value) {
        axis2_http_header_free(h, env);
        return nullptr;
    }
    h->value_len = std::strlen(h->value);
    // An exact fit, so the first non-empty join has to grow the buffer.
    h->value_cap = h->value_len + 1;
    return h;
}

void axis2_http_header_free(axis2_http_header_t *h, const axutil_env_t *env) {
    if (!h || !env) return;
    release(env, h->name);
    release(env, h->value);
    release(env, h);
}

axis2_char_t *axis2_http_header_get_name(const axis2_http_header_t *h, const axutil_env_t *) {
    return h ? h->name : nullptr;
}

axis2_char_t *axis2_http_header_get_value(const axis2_http_header_t *h, const axutil_env_t *) {
    return h ? h->value : nullptr;
}

axis2_http_simple_response_t *axis2_http_simple_response_create_default(const axutil_env_t *env) {
    if (!env) return nullptr;
    return static_cast<axis2_http_simple_response_t *>(alloc_zero(env, sizeof(axis2_http_simple_response_t)));
}

void axis2_http_simple_response_free(axis2_http_simple_response_t *r, const axutil_env_t *env) {
    if (!r || !env) return;
    // The headers go before the list, since the list is the way to reach them.
    for (int i = 0; i < axutil_array_list_size(r->headers, env); ++i)
        axis2_http_header_free(static_cast<axis2_http_header_t *>(axutil_array_list_get(r->headers, env, i)), env);
    axutil_array_list_free(r->headers, env);
    release(env, r);
}

// Appends without replacing an earlier header of the same name. On success the response owns the
// header; on failure it still belongs to the caller.
axis2_status_t axis2_http_simple_response_set_header(axis2_http_simple_response_t *r, const axutil_env_t *env,
                                                     axis2_http_header_t *header) {
    if (!r || !env || !header) return AXIS2_FAILURE;
    if (!r->headers && !(r->headers = axutil_array_list_create(env, 4))) return AXIS2_FAILURE;
    return axutil_array_list_add(r->headers, env, header);
}

axutil_array_list_t *axis2_http_simple_response_get_headers(axis2_http_simple_response_t *r, const axutil_env_t *env) {
    // An empty list is reported as null, so callers need just one test for "no headers".
    return r && axutil_array_list_size(r->headers, env) ? r->headers : nullptr;
}

axis2_http_header_t *axis2_http_simple_response_get_first_header(axis2_http_simple_response_t *r,
                                                                 const axutil_env_t *env, const axis2_char_t *name) {
    if (!r || !name) return nullptr;
    for (int i = 0; i < axutil_array_list_size(r->headers, env); ++i) {
        auto *h = static_cast<axis2_http_header_t *>(axutil_array_list_get(r->headers, env, i));
        // HTTP header names ignore case, so "content-type" finds "Content-Type". With repeats, the
        // one added earliest wins.
        if (::strcasecmp(h->name, name) == 0) return h;
    }
    return nullptr;
}

axis2_op_t *axis2_op_ctx_get_op(const axis2_op_ctx_t *op_ctx, const axutil_env_t *) {
    return op_ctx ? const_cast<axis2_op_t *>(&op_ctx->op) : nullptr;
}

const axutil_qname_t *axis2_op_get_qname(const axis2_op_t *op, const axutil_env_t *) { return op ? op->qname : nullptr; }

axis2_msg_ctx_t *axis2_msg_ctx_create(const axutil_env_t *env) {
    if (!env) return nullptr;
    auto *m = static_cast<axis2_msg_ctx_t *>(alloc_zero(env, sizeof(axis2_msg_ctx_t)));
    if (!m) return nullptr;
    m->is_soap_11 = AXIS2_FALSE;
    m->out_info = static_cast<axis2_http_out_transport_info_t *>(alloc_zero(env, sizeof(axis2_http_out_transport_info_t)));
    if (m->out_info) {
        m->out_info->out_transport.transport = AXIS2_TRANSPORT_ENUM_HTTP;
        m->out_info->response = axis2_http_simple_response_create_default(env);
    }
    // One test covers both allocations, because a null out_info or a null response is skipped by
    // the free functions.
    if (!m->out_info || !m->out_info->response) {
        axis2_msg_ctx_free(m, env);
        return nullptr;
    }
    return m;
}

void axis2_msg_ctx_remove_out_transport_info(axis2_msg_ctx_t *m, const axutil_env_t *env) {
    if (!m || !m->out_info) return;
    axis2_http_simple_response_free(m->out_info->response, env);
    release(env, m->out_info);
    // Clearing the pointer makes a second call do nothing, including the one axis2_msg_ctx_free
    // makes later.
    m->out_info = nullptr;
}

void axis2_msg_ctx_free(axis2_msg_ctx_t *m, const axutil_env_t *env) {
    if (!m || !env) return;
    if (m->headers) {
        // The hash keys are the name strings inside these headers, so after this loop the table
        // may be freed but no longer searched.
        for (axutil_hash_index_t *hi = axutil_hash_first(m->headers, env); hi; hi = axutil_hash_next(env, hi)) {
            void *val;
            axutil_hash_this(hi, nullptr, nullptr, &val);
            axis2_http_header_free(static_cast<axis2_http_header_t *>(val), env);
        }
        axutil_hash_free(m->headers, env);
    }
    axis2_msg_ctx_remove_out_transport_info(m, env);
    axiom_soap_envelope_free(m->envelope, env);
    axutil_qname_free(m->op_ctx.op.qname, env);
    release(env, m->soap_action);
    release(env, m);
}

axis2_op_ctx_t *axis2_msg_ctx_get_op_ctx(const axis2_msg_ctx_t *m, const axutil_env_t *) {
    return m ? const_cast<axis2_op_ctx_t *>(&m->op_ctx) : nullptr;
}

axutil_hash_t *axis2_msg_ctx_get_transport_headers(const axis2_msg_ctx_t *m, const axutil_env_t *) {
    return m && m->headers && axutil_hash_count(m->headers) ? m->headers : nullptr;
}

axis2_out_transport_info_t *axis2_msg_ctx_get_out_transport_info(const axis2_msg_ctx_t *m, const axutil_env_t *) {
    // Lends the general part embedded in out_info; the response sits beside it in the same struct.
    return m && m->out_info ? &m->out_info->out_transport : nullptr;
}

axis2_status_t axis2_msg_ctx_set_soap_envelope(axis2_msg_ctx_t *m, const axutil_env_t *env,
                                               axiom_soap_envelope_t *envelope) {
    if (!m || !env) return AXIS2_FAILURE;
    // Takes over the new envelope and frees the old one. Setting the envelope already held must
    // not free it, hence the comparison.
    if (m->envelope != envelope) axiom_soap_envelope_free(m->envelope, env);
    m->envelope = envelope;
    return AXIS2_SUCCESS;
}

axiom_soap_envelope_t *axis2_msg_ctx_get_soap_envelope(const axis2_msg_ctx_t *m, const axutil_env_t *) {
    return m ? m->envelope : nullptr;
}

axis2_bool_t axis2_msg_ctx_get_is_soap_11(const axis2_msg_ctx_t *m, const axutil_env_t *) {
    return m ? m->is_soap_11 : AXIS2_FALSE;
}

const axis2_char_t *axis2_msg_ctx_get_soap_action(const axis2_msg_ctx_t *m, const axutil_env_t *) {
    return m ? m->soap_action : nullptr;
}

axis2_bool_t axis2_msg_ctx_get_service_busy(const axis2_msg_ctx_t *m, const axutil_env_t *) {
    return m ? m->service_busy : AXIS2_FALSE;
}

axis2_status_t axis2_msg_ctx_set_op_qname(axis2_msg_ctx_t *m, const axutil_env_t *env, const axis2_char_t *localname,
                                          const axis2_char_t *namespace_uri) {
    if (!m || !env) return AXIS2_FAILURE;
    axutil_qname_t *q = nullptr;
    // The new name is built before the old one is freed, so a failure leaves the context
    // unchanged. A null localname clears the name.
    if (localname && !(q = axutil_qname_create(env, localname, namespace_uri, nullptr))) return AXIS2_FAILURE;
    axutil_qname_free(m->op_ctx.op.qname, env);
    m->op_ctx.op.qname = q;
    return AXIS2_SUCCESS;
}

axis2_status_t axis2_msg_ctx_add_transport_header(axis2_msg_ctx_t *m, const axutil_env_t *env,
                                                  const axis2_char_t *name, const axis2_char_t *value) {
    if (!m || !env || !name || !*name) return AXIS2_FAILURE;
    std::string canon(name);
    bool word_start = true;
    for (char &c : canon) {
        // Upper case at the start and after each '-', lower case elsewhere: "content-TYPE" becomes
        // "Content-Type" and "SOAPAction" becomes "Soapaction". Lookups in the hash need this
        // spelling. The casts matter because toupper and tolower are undefined for negative char
        // values.
        c = word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                       : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        word_start = c == '-';
    }
    if (!m->headers && !(m->headers = axutil_hash_make(env))) return AXIS2_FAILURE;
    auto *old = static_cast<axis2_http_header_t *>(axutil_hash_get(m->headers, canon.c_str(), AXIS2_HASH_KEY_STRING));
    // A repeated header is joined to the stored value, with "; " for Cookie and ", " for other
    // names. A null value still adds the separator.
    if (old) {
        // Joined in place with room to spare, so n repeats of a header cost linear time, not n copies.
        const char *sep = canon == "Cookie" ? "; " : ", ";
        size_t add = std::strlen(sep) + (value ? std::strlen(value) : 0);
        if (old->value_len + add + 1 > old->value_cap) {
            // Doubles the buffer, or takes the exact need if that is more. Joining "b" to "a"
            // (length 1, capacity 2) needs 1 + 3 + 1 = 5, which beats 4; joining "c" then needs 8,
            // and doubling gives 10.
            size_t cap = std::max(old->value_cap * 2, old->value_len + add + 1);
            auto *grown = static_cast<char *>(AXIS2_REALLOC(env->allocator, old->value, cap));
            // A failed realloc leaves the old block valid, so the header keeps its previous value.
            if (!grown) {
                set_error(env, AXIS2_ERROR_NO_MEMORY, "out of memory");
                return AXIS2_FAILURE;
            }
            old->value = grown;
            old->value_cap = cap;
        }
        std::memcpy(old->value + old->value_len, sep, std::strlen(sep));
        if (value) std::memcpy(old->value + old->value_len + std::strlen(sep), value, std::strlen(value));
        // Updated after both copies, since they use the old length as their write position. The
        // first copy overwrites the old terminator, so a new one follows.
        old->value_len += add;
        old->value[old->value_len] = '\0';
        return AXIS2_SUCCESS;
    }
    axis2_http_header_t *h = axis2_http_header_create(env, canon.c_str(), value);
    if (!h) return AXIS2_FAILURE;
    // The key must be h->name and not canon.c_str(), because canon is gone when this function
    // returns.
    axutil_hash_set(m->headers, h->name, AXIS2_HASH_KEY_STRING, h);
    // Looking the key up again reveals a failed insert. The header is then in no table and has to
    // be freed here.
    if (!axutil_hash_get(m->headers, h->name, AXIS2_HASH_KEY_STRING)) {
        axis2_http_header_free(h, env);
        return AXIS2_FAILURE;
    }
    return AXIS2_SUCCESS;
}

axis2_status_t axis2_msg_ctx_set_is_soap_11(axis2_msg_ctx_t *m, const axutil_env_t *, axis2_bool_t is_soap_11) {
    if (!m) return AXIS2_FAILURE;
    // Any non-zero input is stored as AXIS2_TRUE, so the flag can be compared directly.
    m->is_soap_11 = is_soap_11 ? AXIS2_TRUE : AXIS2_FALSE;
    return AXIS2_SUCCESS;
}

axis2_status_t axis2_msg_ctx_set_service_busy(axis2_msg_ctx_t *m, const axutil_env_t *, axis2_bool_t busy) {
    if (!m) return AXIS2_FAILURE;
    m->service_busy = busy ? AXIS2_TRUE : AXIS2_FALSE;
    return AXIS2_SUCCESS;
}

axis2_status_t axis2_msg_ctx_set_soap_action(axis2_msg_ctx_t *m, const axutil_env_t *env, const axis2_char_t *action) {
    if (!m || !env) return AXIS2_FAILURE;
    // Copying before the release keeps the old action if memory runs out, and lets a caller pass
    // in the string the context already holds. Null clears the action.
    char *a = action ? dup(env, action) : nullptr;
    if (action && !a) return AXIS2_FAILURE;
    release(env, m->soap_action);
    m->soap_action = a;
    return AXIS2_SUCCESS;
}

}  // extern "C"
