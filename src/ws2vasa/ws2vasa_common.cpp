// The frame every handler shares: the conversion fault, the request's cookies, the reply's session
// cookie and envelope, and text nodes.
#include "ws2vasa_common.h"

#include <cstring>
#include <utility>

#include "log.h"
#include "vasa_gateway_key.h"

// Every conversion failure carries the id CE0009, so the detail is what tells them apart: "Http
// cookie header is NULL" becomes "ADB conversion error. Details: Http cookie header is NULL".
void ws2cpp_set_conversion_fault(Vasa_VASAFault &fault, const std::string &detail) {
    fault = STORAGE_FAULT;
    fault.setMessageId("CE0009");
    fault.setMessage("ADB conversion error. Details: " + detail);
}

// ---- cookies ----

namespace {

const char kSessionCookie[] = "VASASESSIONID";
const char kAuthenticatedCookie[] = "vpClientAuthenticated";
const char kCaHashCookie[] = "vpClientCAHash";
const char kClientHashCookie[] = "vpClientClientHash";

// Whether the request carries this start's gateway key (vasa_gateway_key.h).
bool from_the_gateway(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx) {
    // No headers, no key header and a header without a value all end as a null value and so count
    // as no key, the same answer as for a key that does not match.
    axutil_hash_t *headers = axis2_msg_ctx_get_transport_headers(msg_ctx, env);
    auto *key = headers ? static_cast<axis2_http_header_t *>(axutil_hash_get(headers, kVpGatewayKeyHeader,
                                                                             AXIS2_HASH_KEY_STRING))
                        : nullptr;
    const axis2_char_t *value = key ? axis2_http_header_get_value(key, env) : nullptr;
    return value && vp_gateway_key_matches(value);
}

// Works on the half-open range from begin to end and strips spaces and tabs only. A range of
// blanks gives an empty string, since both loops stop when the bounds meet. begin must not lie
// beyond the text's size, or substr throws.
std::string trimmed(const std::string &text, size_t begin, size_t end) {
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(begin, end - begin);
}

// The header's cookies in order; a piece without "=" or without a name is none.
std::vector<std::pair<std::string, std::string>> split_cookies(const std::string &header) {
    // For example, "a=1; b = 2;c" gives the pairs (a, 1) and (b, 2); the last piece has no "=" and
    // is skipped.
    std::vector<std::pair<std::string, std::string>> cookies;
    size_t begin = 0;
    // The last piece sets end to the header's size, so begin becomes size + 1 and the loop stops.
    // After a trailing ";" begin equals the size, which is still a valid start for find and yields
    // one empty piece that is skipped.
    while (begin <= header.size()) {
        size_t end = header.find(';', begin);
        if (end == std::string::npos) end = header.size();
        size_t equals = header.find('=', begin);
        // The search for "=" is not bounded by the piece, so a hit past end belongs to a later
        // cookie: in "x; a=1" the first piece ends at 1 while "=" is at 4. npos is the largest
        // size_t and fails the same test.
        if (equals < end) {
            std::string name = trimmed(header, begin, equals);
            // Only the first "=" separates, so later ones stay in the value: "k=YQ==" gives the
            // value "YQ==".
            if (!name.empty()) cookies.emplace_back(std::move(name), trimmed(header, equals + 1, end));
        }
        begin = end + 1;
    }
    return cookies;
}

bool equals_ignoring_case(const std::string &text, const char *word) {
    // Equal lengths are what make word[i] valid for each index of the loop below.
    if (text.size() != std::strlen(word)) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

}  // namespace

// Returns how many cookies bear the name, which lets the caller detect duplicates, and hands out
// the first one's value. "A=1; A=2" asked for A returns 2 with the value "1". Without a match,
// value keeps what it held, so callers clear it beforehand. Names are compared exactly, including
// case.
int ws2cpp_get_cookieVal(const std::string &header, const std::string &name, std::string &value) {
    int found = 0;
    for (const auto &cookie : split_cookies(header)) {
        if (cookie.first != name) continue;
        if (found++ == 0) value = cookie.second;
    }
    if (!found) log_debug(LOG_WARNING, __FILE__, __LINE__, "ws2cpp_get_cookieVal Could not find %s=", name.c_str());
    return found;
}

// A request without a Cookie header fails here, whereas a header that merely lacks some cookie
// passes and is judged by the caller. The header argument is written on success only.
bool ws2cpp_get_httpCookieHeaderValue(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, std::string &header,
                                      Vasa_VASAFault &fault) {
    axutil_hash_t *headers = axis2_msg_ctx_get_transport_headers(msg_ctx, env);
    if (!headers) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_get_httpCookieHeaderValue: axis2_msg_ctx_get_transport_headers returned NULL\n\n");
        ws2cpp_set_conversion_fault(fault, "Failed to get http trasport headers");
        return false;
    }
    auto *cookie = static_cast<axis2_http_header_t *>(axutil_hash_get(headers, "Cookie", AXIS2_HASH_KEY_STRING));
    if (!cookie) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_get_httpCookieHeaderValue: Http Cookie Header is NULL\n\n");
        ws2cpp_set_conversion_fault(fault, "Http cookie header is NULL");
        return false;
    }
    const axis2_char_t *value = axis2_http_header_get_value(cookie, env);
    if (!value) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_get_httpCookieHeaderValue: Cookie value is NULL\n\n");
        ws2cpp_set_conversion_fault(fault, "Http cookie header value is NULL");
        // What did arrive, by name only: header values may carry secrets.
        const unsigned count = axutil_hash_count(headers);
        // Counts every entry, including those the test below skips, so the logged positions can
        // have gaps; the Cookie entry itself is one of them, having no value.
        unsigned position = 0;
        for (axutil_hash_index_t *at = axutil_hash_first(headers, env); at; at = axutil_hash_next(env, at)) {
            ++position;
            const void *key = nullptr;
            void *entry = nullptr;
            axutil_hash_this(at, &key, nullptr, &entry);
            auto *h = static_cast<axis2_http_header_t *>(entry);
            if (key && h && axis2_http_header_get_value(h, env))
                log_debug(LOG_FINER, __FILE__, __LINE__, "header key(%u/%u) = [%s]", position, count,
                          static_cast<const char *>(key));
        }
        return false;
    }
    header = value;
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_get_httpCookieHeaderValue: Cookie header read");
    return true;
}

bool ws2cpp_get_vasa_http_cookies(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, Vasa_HttpCookies &cookies,
                                  Vasa_VASAFault &fault) {
    // Reset before anything can fail, so an early return leaves nothing from an earlier request.
    // The lookups below rely on it too, because an absent cookie leaves its field as it was.
    cookies.sessionId.clear();
    cookies.caHash.clear();
    cookies.clientHash.clear();
    cookies.authenticated = false;
    std::string header;
    if (!ws2cpp_get_httpCookieHeaderValue(env, msg_ctx, header, fault)) return false;

    // The count is not used for the session cookie: the first value is taken, and an absent cookie
    // leaves the id empty without failing the request.
    ws2cpp_get_cookieVal(header, kSessionCookie, cookies.sessionId);
    std::string authenticated;
    // The order here must match trust_names below, since the loop pairs the two arrays by index to
    // name the cookie in the log and the fault.
    const int trust[] = {ws2cpp_get_cookieVal(header, kAuthenticatedCookie, authenticated),
                         ws2cpp_get_cookieVal(header, kCaHashCookie, cookies.caHash),
                         ws2cpp_get_cookieVal(header, kClientHashCookie, cookies.clientHash)};
    const char *const trust_names[] = {kAuthenticatedCookie, kCaHashCookie, kClientHashCookie};
    for (int i = 0; i < 3; ++i) {
        // Counts decide, not values: "vpClientCAHash=a; vpClientCAHash=a" gives trust[1] = 2 and
        // is refused although both agree. This comes before the gateway key is looked at, so the
        // key does not excuse a duplicate.
        if (trust[i] < 2) continue;
        // Which one of two values would be the gateway's cannot be told: trust neither.
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_get_vasa_http_cookies: the trust cookie %s came %d times; request refused\n\n",
                  trust_names[i], trust[i]);
        // Discards the session id and hashes already read, so a refused request leaves none of
        // them with the caller.
        cookies = Vasa_HttpCookies();
        vasa_fail(fault, INVALID_SESSION,
                  std::string(" : Details: the trust cookie ") + trust_names[i] + " came more than once");
        return false;
    }
    // The trust cookies are the gateway's word only with the gateway's key beside them: any
    // other process on the host can reach the engine host and write cookies. Without it they are
    // dropped here, before anything reads them.
    if ((trust[0] || trust[1] || trust[2]) && !from_the_gateway(env, msg_ctx)) {
        // Worth a line only when they would have granted something.
        if (equals_ignoring_case(authenticated, "true") || !cookies.caHash.empty() || !cookies.clientHash.empty())
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "Security Breach !! trust cookies without the gateway's key reached the provider; dropped");
        // Emptying this local text is what makes the flag below come out false. The session id
        // stays, and the request goes on as an unauthenticated one.
        authenticated.clear();
        cookies.caHash.clear();
        cookies.clientHash.clear();
    }
    // Must follow the dropping above, or the flag would be taken from a cookie that was just
    // rejected. "TRUE" and "true" both count; other texts, such as "1" or an empty one, give
    // false.
    cookies.authenticated = equals_ignoring_case(authenticated, "true");

    // Missing values are logged but not refused, so a true result means only that the cookies were
    // read; callers still have to check the fields.
    if (cookies.sessionId.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_get_vasa_sessionId: VASA SessionId is empty");
    if (authenticated.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_get_vpClientAuthenticated: value is empty");
    if (cookies.caHash.empty()) log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_get_vpClientCAHash: value is empty");
    if (cookies.clientHash.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_get_vpClientClientHash: value is empty");
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_get_vasa_http_cookies: cookies read");
    return true;
}

// ---- the reply ----

bool ws2cpp_set_httpCookieHeader(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, const std::string &sessionId,
                                 Vasa_VASAFault &fault) {
    const std::string value = std::string(kSessionCookie) + "=" + sessionId;
    axis2_out_transport_info_t *out = axis2_msg_ctx_get_out_transport_info(msg_ctx, env);
    // The cast is unchecked, so the transport tag has to be tested first. Another transport gives
    // null and takes the same failure path as missing transport information.
    auto *http = out && out->transport == AXIS2_TRANSPORT_ENUM_HTTP
                     ? reinterpret_cast<axis2_http_out_transport_info_t *>(out)
                     : nullptr;
    if (!http || !http->response) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  " ws2cpp_set_httpCookieHeader: axis2_msg_ctx_get_out_transport_info returned NULL\n\n");
        ws2cpp_set_conversion_fault(fault, "Failed to set Set-Cookie http header");
        return false;
    }
    axis2_http_header_t *header = axis2_http_header_create(env, "Set-Cookie", value.c_str());
    // After a successful call the header belongs to the response and must not be freed here; only
    // on failure is it still this function's to release.
    if (!header || axis2_http_simple_response_set_header(http->response, env, header) != AXIS2_SUCCESS) {
        if (header) axis2_http_header_free(header, env);
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_set_httpCookieHeader: axis2_http_simple_response_set_header failed\n\n");
        ws2cpp_set_conversion_fault(fault, "Failed to set Set-Cookie http header");
        return false;
    }
    return true;
}

// Takes over body whatever the outcome: on success it hangs in the envelope, on failure it is
// freed, so the caller must not touch it afterwards. A null body is allowed and gives an envelope
// with an empty SOAP body.
bool ws2cpp_create_soap_envelope(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, axiom_node_t *body,
                                 Vasa_VASAFault &fault) {
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_create_soap_envelope Enter");
    axiom_soap_envelope_t *envelope = nullptr;
    // Captures by reference, so it sees envelope and body as they stand at the moment of failure.
    // Each is null while there is nothing to free separately, which keeps a tree from being freed
    // twice. It returns false so that a failing step can return its result directly.
    auto fail = [&](const char *call) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_soap_envelope: %s failed\n\n", call);
        ws2cpp_set_conversion_fault(fault, std::string(call) + " failed");
        if (envelope) axiom_soap_envelope_free(envelope, env);
        if (body) axiom_node_free_tree(body, env);
        return false;
    };
    axiom_namespace_t *ns =
        axiom_namespace_create(env, AXIOM_SOAP12_SOAP_ENVELOPE_NAMESPACE_URI, AXIOM_SOAP_DEFAULT_NAMESPACE_PREFIX);
    if (!ns) return fail("axiom_namespace_create");
    envelope = axiom_soap_envelope_create(env, ns);
    if (!envelope) {
        // Without an envelope nobody else owns the namespace, and the lambda does not know of it.
        // Once the envelope exists, the namespace goes with it.
        axiom_namespace_free(ns, env);
        return fail("axiom_soap_envelope_create");
    }
    // The header is created before the body because SOAP requires that order in the envelope. Its
    // pointer is only tested, as the parent keeps it.
    if (!axiom_soap_header_create_with_parent(env, envelope)) return fail("axiom_soap_header_create_with_parent");
    axiom_soap_body_t *soap_body = axiom_soap_body_create_with_parent(env, envelope);
    if (!soap_body) return fail("axiom_soap_body_create_with_parent");
    axiom_node_t *base = axiom_soap_body_get_base_node(soap_body, env);
    if (!base) return fail("axiom_soap_body_get_base_node");
    log_debug(LOG_FINEST, __FILE__, __LINE__,
              body ? "ws2cpp_create_soap_envelope: body_content_node is not NULL"
                   : "ws2cpp_create_soap_envelope: body_content_node is NULL");
    if (body) {
        // If attaching fails, body is still set and is freed apart from the envelope; once
        // attached, freeing the envelope covers it.
        if (axiom_node_add_child(base, env, body) != AXIS2_SUCCESS) return fail("axiom_node_add_child");
        body = nullptr;  // the envelope's now
    }
    // From success on, the message context holds the envelope, so nothing is released here.
    if (axis2_msg_ctx_set_soap_envelope(msg_ctx, env, envelope) != AXIS2_SUCCESS)
        return fail("axis2_msg_ctx_set_soap_envelope");
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_soap_envelope: axis2_msg_ctx_set_soap_envelope SUCCESS");
    log_debug(LOG_FINER, __FILE__, __LINE__, "ws2cpp_create_soap_envelope Exit");
    return true;
}

// Empty text counts as success but leaves *node unwritten, so the caller should set it to null
// beforehand to tell "no node" from a created one.
bool ws2cpp_create_adbAxiomNode(const axutil_env_t *env, const std::string &text, axiom_node_t **node,
                                Vasa_VASAFault &fault) {
    if (text.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_adbAxiomNode: Input string is empty");
        return true;
    }
    axiom_node_t *created = nullptr;
    // Created without a parent, so the node stands alone until the caller attaches it. Both the
    // result and the out pointer are checked before it is handed over.
    if (!axiom_text_create(env, nullptr, text.c_str(), &created) || !created) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_adbAxiomNode: axiom_text_create failed\n\n");
        ws2cpp_set_conversion_fault(fault, "Failed to create axiom text element node");
        return false;
    }
    log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_create_adbAxiomNode: text node created");
    *node = created;
    return true;
}
