// String helpers and qualified names.
#include "internal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <strings.h>

using namespace vpengine;

namespace vpengine {

// Escapes text for XML and supplies C string helpers and qualified names. Strings are returned as
// new copies made through env, except that the qualified name getters and axutil_qname_to_string
// return pointers owned by the name. axutil_xml_quote_string scans first and calls append_escaped
// only when something must change. That function copies unchanged runs in one go: for a&b it
// appends a, then the entity, moves start to 2, and appends b after the loop.
void append_escaped(std::string &out, const char *s, size_t len, bool quotes) {
    size_t start = 0;
    for (size_t i = 0; i < len; ++i) {
        const char *rep = nullptr;
        switch (s[i]) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': if (quotes) rep = "&quot;"; break;
        default: break;
        }
        if (rep) {
            out.append(s + start, i - start);
            out.append(rep);
            start = i + 1;
        }
    }
    out.append(s + start, len - start);
}

}  // namespace vpengine

extern "C" {

axis2_char_t *axutil_strdup(const axutil_env_t *env, const axis2_char_t *ptr) {
    if (!env || !ptr) return nullptr;
    return dup(env, ptr);
}

// Reads at most n bytes, so ptr needs no terminator within that range. With n = 3, abcdef gives
// abc; with n = 5, ab gives ab.
axis2_char_t *axutil_strndup(const axutil_env_t *env, const axis2_char_t *ptr, int n) {
    if (!env || !ptr || n < 0) return nullptr;
    size_t len = strnlen(ptr, static_cast<size_t>(n));
    return dup_len(env, ptr, len);
}

// The argument list must end in a null char pointer, which stops both loops. The first pass
// measures, the second copies: ab and c give a total of 3 and a block of 4 bytes.
axis2_char_t *axutil_strcat(const axutil_env_t *env, ...) {
    if (!env) return nullptr;
    va_list ap;
    size_t total = 0;
    va_start(ap, env);
    for (const char *s = va_arg(ap, const char *); s; s = va_arg(ap, const char *)) total += std::strlen(s);
    va_end(ap);
    char *out = static_cast<char *>(alloc(env, total + 1));
    if (!out) return nullptr;
    char *p = out;
    // The first pass used up the list, so it has to be started again.
    va_start(ap, env);
    for (const char *s = va_arg(ap, const char *); s; s = va_arg(ap, const char *)) {
        size_t n = std::strlen(s);
        std::memcpy(p, s, n);
        p += n;
    }
    va_end(ap);
    *p = '\0';
    return out;
}

axis2_char_t *axutil_stracat(const axutil_env_t *env, const axis2_char_t *s1, const axis2_char_t *s2) {
    // Null inputs become empty strings, since a null s1 would otherwise end the list early. The
    // cast gives the terminator the type that va_arg reads.
    return axutil_strcat(env, s1 ? s1 : "", s2 ? s2 : "", static_cast<const char *>(nullptr));
}

// A null on either side gives -1, even when both are null, so two nulls do not compare as equal.
int axutil_strcmp(const axis2_char_t *s1, const axis2_char_t *s2) {
    if (!s1 || !s2) return -1;
    return std::strcmp(s1, s2);
}

int axutil_strcasecmp(const axis2_char_t *s1, const axis2_char_t *s2) {
    if (!s1 || !s2) return -1;
    return ::strcasecmp(s1, s2);
}

int axutil_strncmp(const axis2_char_t *s1, const axis2_char_t *s2, int n) {
    if (!s1 || !s2 || n < 0) return -1;
    return std::strncmp(s1, s2, static_cast<size_t>(n));
}

long axutil_strtol(const axis2_char_t *s, axis2_char_t **endptr, int base) {
    if (!s) {
        // Clears endptr so the caller does not read a stale pointer.
        if (endptr) *endptr = nullptr;
        return 0;
    }
    return std::strtol(s, endptr, base);
}

// Null is also the answer when nothing needs escaping, so the caller should then go on using s
// itself. The scan must test the same characters as append_escaped.
axis2_char_t *axutil_xml_quote_string(const axutil_env_t *env, const axis2_char_t *s, axis2_bool_t quotes) {
    if (!env || !s) return nullptr;
    size_t len = std::strlen(s);
    bool needed = false;
    for (size_t i = 0; i < len && !needed; ++i)
        needed = s[i] == '&' || s[i] == '<' || s[i] == '>' || (quotes && s[i] == '"');
    if (!needed) return nullptr;
    std::string out;
    out.reserve(len + 16);
    append_escaped(out, s, len, quotes != AXIS2_FALSE);
    return dup_len(env, out.data(), out.size());
}

axutil_qname_t *axutil_qname_create(const axutil_env_t *env, const axis2_char_t *localpart,
                                    const axis2_char_t *namespace_uri, const axis2_char_t *prefix) {
    if (!env) return nullptr;
    if (!localpart) {
        set_error(env, AXIS2_ERROR_INVALID_NULL_PARAM, nullptr);
        return nullptr;
    }
    auto *q = static_cast<axutil_qname_t *>(alloc_zero(env, sizeof(axutil_qname_t)));
    if (!q) return nullptr;
    q->localpart = dup(env, localpart);
    q->uri = namespace_uri ? dup(env, namespace_uri) : nullptr;
    q->prefix = prefix ? dup(env, prefix) : nullptr;
    // Zeroed memory lets a partly filled name go through the normal free.
    if (!q->localpart || (namespace_uri && !q->uri) || (prefix && !q->prefix)) {
        axutil_qname_free(q, env);
        return nullptr;
    }
    return q;
}

void axutil_qname_free(axutil_qname_t *qname, const axutil_env_t *env) {
    if (!qname || !env) return;
    release(env, qname->localpart);
    release(env, qname->uri);
    release(env, qname->prefix);
    release(env, qname->text);
    release(env, qname);
}

// The cached text is not copied; the clone builds its own when asked.
axutil_qname_t *axutil_qname_clone(axutil_qname_t *qname, const axutil_env_t *env) {
    if (!qname) return nullptr;
    return axutil_qname_create(env, qname->localpart, qname->uri, qname->prefix);
}

axis2_char_t *axutil_qname_get_localpart(const axutil_qname_t *qname, const axutil_env_t *) {
    return qname ? qname->localpart : nullptr;
}

axis2_char_t *axutil_qname_get_uri(const axutil_qname_t *qname, const axutil_env_t *) {
    return qname ? qname->uri : nullptr;
}

axis2_char_t *axutil_qname_get_prefix(const axutil_qname_t *qname, const axutil_env_t *) {
    return qname ? qname->prefix : nullptr;
}

// The prefix plays no part, and a null URI counts as equal to an empty one.
axis2_bool_t axutil_qname_equals(const axutil_qname_t *qname, const axutil_env_t *, const axutil_qname_t *other) {
    if (!qname || !other) return AXIS2_FALSE;
    if (std::strcmp(qname->localpart, other->localpart) != 0) return AXIS2_FALSE;
    const char *a = qname->uri ? qname->uri : "";
    const char *b = other->uri ? other->uri : "";
    return std::strcmp(a, b) == 0 ? AXIS2_TRUE : AXIS2_FALSE;
}

// Builds the text once and keeps it in the name, which frees it later, so callers must not free
// it. Local part a with no URI and prefix p gives a||p. If building fails, text stays null and the
// next call tries again.
axis2_char_t *axutil_qname_to_string(axutil_qname_t *qname, const axutil_env_t *env) {
    if (!qname || !env) return nullptr;
    if (!qname->text)
        qname->text = axutil_strcat(env, qname->localpart, "|", qname->uri ? qname->uri : "", "|",
                                    qname->prefix ? qname->prefix : "", static_cast<const char *>(nullptr));
    return qname->text;
}

}  // extern "C"
