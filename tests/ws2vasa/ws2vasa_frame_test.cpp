// The frame every handler shares: the request's cookies, the reply's session cookie, the reply
// envelope and text nodes.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "vasa_gateway_key.h"
#include "vasa_paths.h"
#include "ws2vasa_common.h"
#include "ws2vasa_test_support.h"

namespace {

// A request's message context with the given "Cookie" headers (none: no header at all) and the
// gateway's key header (`key`; null: none).
struct Request {
    // Declared before msg_ctx because members are built in declaration order and msg_ctx's
    // initializer already uses env. The destructor body frees the context while env is still
    // alive, so swapping the two would break both ends.
    wst::Env env;
    axis2_msg_ctx_t *msg_ctx;
    // By default a request carries the gateway's key but no cookie header, so a test that wants
    // trust cookies dropped has to pass another key or null.
    explicit Request(const std::vector<std::string> &cookie_headers = {}, const char *key = wst::gateway_key())
        : msg_ctx(axis2_msg_ctx_create(env)) {
        axis2_msg_ctx_add_transport_header(msg_ctx, env, "Content-Type", "text/xml");
        // Null and "" differ here: null adds no header, while "" adds one with an empty value. The
        // table of keys below uses both.
        if (key) axis2_msg_ctx_add_transport_header(msg_ctx, env, "Vp-Gateway-Key", key);
        // One call per string, so two strings stand for two separate Cookie headers. The name is
        // in lower case, so the table passes only if the reader accepts that spelling.
        for (const std::string &h : cookie_headers) axis2_msg_ctx_add_transport_header(msg_ctx, env, "cookie", h.c_str());
    }
    ~Request() { axis2_msg_ctx_free(msg_ctx, env); }
    // Null once the out transport info has been removed from the context. The cast holds only for
    // an HTTP out transport info, because it reads that struct's response field.
    axis2_http_simple_response_t *response() {
        auto *out = reinterpret_cast<axis2_http_out_transport_info_t *>(
            axis2_msg_ctx_get_out_transport_info(msg_ctx, env));
        return out ? out->response : nullptr;
    }
};

// The defaults are expectations too: a refused case gives only its name, headers and false, and
// the test still checks that the session id, both hashes and the verdict come back empty or false.
struct CookieCase {
    const char *what;
    std::vector<std::string> headers;
    bool ok;
    std::string sessionId = "";
    bool authenticated = false;
    std::string caHash = "";
    std::string clientHash = "";
};

TEST(Cookies, Table) {
    const CookieCase cases[] = {
        {"gateway's order", {"VASASESSIONID=s-1; vpClientAuthenticated=True; vpClientCAHash=CA1"}, true, "s-1", true,
         "CA1", ""},
        {"other order", {"vpClientCAHash=CA1; vpClientClientHash=CL1; vpClientAuthenticated=True; VASASESSIONID=s-1"},
         true, "s-1", true, "CA1", "CL1"},
        {"no spaces", {"VASASESSIONID=s-1;vpClientCAHash=CA1;vpClientAuthenticated=true"}, true, "s-1", true, "CA1", ""},
        {"blanks around names, values and separators",
         {"  VASASESSIONID = s-1 ;\tvpClientAuthenticated= true\t;   vpClientClientHash=CL1  "}, true, "s-1", true, "",
         "CL1"},
        {"TRUE", {"vpClientAuthenticated=TRUE"}, true, "", true, "", ""},
        {"tRuE", {"vpClientAuthenticated=tRuE"}, true, "", true, "", ""},
        {"False", {"vpClientAuthenticated=False"}, true, "", false, "", ""},
        {"yes", {"vpClientAuthenticated=yes"}, true, "", false, "", ""},
        {"true and more", {"vpClientAuthenticated=true1"}, true, "", false, "", ""},
        {"empty value", {"vpClientAuthenticated=; VASASESSIONID="}, true, "", false, "", ""},
        {"absent cookies", {"theme=dark; lang=en"}, true, "", false, "", ""},
        {"empty header", {""}, true, "", false, "", ""},
        {"last cookie runs to the end", {"theme=dark; vpClientCAHash=ab/cd+ef=="}, true, "", false, "ab/cd+ef==", ""},
        {"pieces without a name or '='", {"junk; =x; ;VASASESSIONID=s-1"}, true, "s-1", false, "", ""},
        {"look-alike names are other cookies",
         {"myVASASESSIONID=evil; XvpClientAuthenticated=true; vpClientCAHashX=evil; vasasessionid=evil; "
          "note=VASASESSIONID=evil; VASASESSIONID=s-1; vpClientClientHashes=evil"},
         true, "s-1", false, "", ""},
        {"look-alike alone", {"myVASASESSIONID=evil; XvpClientAuthenticated=true"}, true, "", false, "", ""},
        {"two Cookie headers", {"VASASESSIONID=s-1", "vpClientAuthenticated=True; vpClientCAHash=CA1"}, true, "s-1",
         true, "CA1", ""},
        {"session cookie twice: the first", {"VASASESSIONID=s-1; VASASESSIONID=s-2"}, true, "s-1", false, "", ""},
        // A trust cookie twice is refused, whatever the values.
        {"authenticated twice", {"vpClientAuthenticated=True; VASASESSIONID=s-1; vpClientAuthenticated=True"}, false},
        {"authenticated twice, different values", {"vpClientAuthenticated=False; vpClientAuthenticated=True"}, false},
        {"CA hash twice", {"vpClientCAHash=CA1; vpClientAuthenticated=True; vpClientCAHash=CA1"}, false},
        {"client hash twice", {"vpClientClientHash=; vpClientClientHash=CL1"}, false},
        {"trust cookie in two Cookie headers", {"vpClientAuthenticated=False; vpClientCAHash=evil",
                                               "vpClientAuthenticated=True; vpClientCAHash=CA1; VASASESSIONID=s-1"},
         false},
    };
    for (const CookieCase &c : cases) {
        // Built with the default key, so the trust cookies count in this table and its outcomes
        // depend on the cookie text alone.
        Request request(c.headers);
        Vasa_HttpCookies cookies;
        // The output starts dirty on purpose. "authenticated twice" expects an empty session id
        // and false, so a reader that returned early without resetting the output would leave
        // "stale" and true behind and fail.
        cookies.sessionId = "stale";
        cookies.authenticated = true;
        Vasa_VASAFault fault;
        // The call runs inside the capture so that whatever it logs can be searched for cookie
        // values below.
        std::string logged = wst::logged_by([&] {
            EXPECT_EQ(ws2cpp_get_vasa_http_cookies(request.env, request.msg_ctx, cookies, fault), c.ok) << c.what;
        });
        EXPECT_EQ(cookies.sessionId, c.sessionId) << c.what;
        EXPECT_EQ(cookies.authenticated, c.authenticated) << c.what;
        EXPECT_EQ(cookies.caHash, c.caHash) << c.what;
        EXPECT_EQ(cookies.clientHash, c.clientHash) << c.what;
        if (c.ok) {
            EXPECT_EQ(fault.getFaultId(), SUCCESS) << c.what;
        } else {
            EXPECT_EQ(fault.getFaultId(), INVALID_SESSION) << c.what;
            EXPECT_EQ(fault.getMessageId(), "E0003") << c.what;
            // Position 0 means the message must begin with this text; details may follow it.
            EXPECT_EQ(fault.getMessage().find("Invalid session"), 0u) << fault.getMessage();
        }
        // No value ever reaches the log.
        for (const char *value : {"s-1", "s-2", "CA1", "CL1", "evil", "ab/cd"})
            EXPECT_EQ(logged.find(value), std::string::npos) << c.what << ": " << value << " in " << logged;
    }
}

// The trust cookies count only beside the key the gateway wrote for this start; the session
// cookie counts either way (a session needs trust, its operation's check decides).
TEST(Cookies, TrustCookiesWithoutTheGatewaysKeyAreDropped) {
    // A copy of the key, because the key file is changed, removed and rewritten further down and
    // this value is needed to put it back. The cases hold c_str() pointers into it and the strings
    // below, so these must outlive the table.
    const std::string key = wst::gateway_key();
    const std::string trusted = "VASASESSIONID=s-1; vpClientAuthenticated=True; vpClientCAHash=CA1; vpClientClientHash=CL1";
    // kept and breach are separate because the last case has neither: a verdict of False grants
    // nothing, so dropping it is not worth a log line.
    struct Case {
        const char *what;
        const char *key;  // null: no key header
        std::string cookie;
        bool kept;
        bool breach;  // a "Security Breach" line
    };
    // Needs at least one letter in the key; a key of digits alone would come out unchanged and be
    // accepted. The cast to unsigned char is there because toupper is undefined for negative
    // values.
    const std::string upper = [&] {
        std::string u = key;
        for (char &ch : u) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return u;
    }();
    // The doubled key has the form that HTTP gives a repeated header when its values are joined
    // with a comma. The 64 letters serve first as a wrong key and later as the gateway's new one.
    const std::string twice = key + ", " + key, shorter = key.substr(1), other(64, 'a');
    const Case cases[] = {
        {"the key", key.c_str(), trusted, true, false},
        {"no key", nullptr, trusted, false, true},
        {"another key", other.c_str(), trusted, false, true},
        {"the key in capitals", upper.c_str(), trusted, false, true},
        {"the key short of a digit", shorter.c_str(), trusted, false, true},
        {"the key twice", twice.c_str(), trusted, false, true},
        {"an empty key", "", trusted, false, true},
        {"no key, CA thumbprint only", nullptr, "vpClientCAHash=CA1", false, true},
        {"no key, an untrusted verdict: nothing granted, nothing logged", nullptr, "vpClientAuthenticated=False", false,
         false},
    };
    for (const Case &c : cases) {
        Request request({c.cookie}, c.key);
        Vasa_HttpCookies cookies;
        Vasa_VASAFault fault;
        // True is expected in every case: a missing or wrong key does not refuse the request, it
        // only empties the trust fields.
        std::string logged = wst::logged_by(
            [&] { EXPECT_TRUE(ws2cpp_get_vasa_http_cookies(request.env, request.msg_ctx, cookies, fault)) << c.what; });
        EXPECT_EQ(cookies.authenticated, c.kept) << c.what;
        // The fixed "CA1" and "CL1" work because the one kept case sends the full trusted string.
        // A kept case with other cookies would need its own expected hashes.
        EXPECT_EQ(cookies.caHash, c.kept ? "CA1" : "") << c.what;
        EXPECT_EQ(cookies.clientHash, c.kept ? "CL1" : "") << c.what;
        // The other cookie strings carry no session id, so there is nothing to compare for them.
        if (c.cookie == trusted) {
            EXPECT_EQ(cookies.sessionId, "s-1") << c.what;
        }
        EXPECT_EQ(logged.find("Security Breach") != std::string::npos, c.breach) << c.what << ": " << logged;
        EXPECT_EQ(logged.find(key), std::string::npos) << c.what;
    }
    // Sends a fresh request with the given key and tells whether the verdict was kept. The same
    // key gives different answers as the file changes below, so the reader must not hold on to an
    // earlier result.
    auto kept_with = [&](const std::string &k) {
        Request request({trusted}, k.c_str());
        Vasa_HttpCookies cookies;
        Vasa_VASAFault fault;
        wst::logged_by([&] { ws2cpp_get_vasa_http_cookies(request.env, request.msg_ctx, cookies, fault); });
        return cookies.authenticated;
    };
    // A key file others may read, or none at all, is no key.
    const std::string file = vp_path(VP_PATH_GATEWAY_KEY_FILE);
    ASSERT_EQ(0, chmod(file.c_str(), 0644));
    EXPECT_FALSE(kept_with(key));
    // Same content, only the mode goes back, which shows that the permissions alone made the key
    // invalid.
    ASSERT_EQ(0, chmod(file.c_str(), 0600));
    EXPECT_TRUE(kept_with(key));
    ASSERT_EQ(0, unlink(file.c_str()));
    EXPECT_FALSE(kept_with(key));
    // The gateway's next start writes a new key: the old one counts no more.
    ASSERT_TRUE(vp_gateway_key_ensure(other));
    EXPECT_TRUE(kept_with(other));
    EXPECT_FALSE(kept_with(key));
    // Puts the original key back for tests that run afterwards. A failed ASSERT above returns
    // before this point and leaves the changed file in place.
    ASSERT_TRUE(vp_gateway_key_ensure(key));
    EXPECT_TRUE(kept_with(key));
}

// A missing header is not the same as an empty one: the table's "empty header" case succeeds with
// empty fields, while this one fails, and with a storage fault rather than an invalid session.
TEST(Cookies, WithoutACookieHeaderTheRequestIsRefused) {
    Request request;
    Vasa_HttpCookies cookies;
    Vasa_VASAFault fault;
    std::string logged = wst::logged_by(
        [&] { EXPECT_FALSE(ws2cpp_get_vasa_http_cookies(request.env, request.msg_ctx, cookies, fault)); });
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(fault.getMessageId(), "CE0009");
    EXPECT_EQ(fault.getMessage(), "ADB conversion error. Details: Http cookie header is NULL");
    // The message is carried a second time as the fault's param0 value, and the two must stay
    // equal.
    std::string param0;
    EXPECT_TRUE(fault.getKeyValue("param0", param0));
    EXPECT_EQ(param0, fault.getMessage());
    EXPECT_NE(logged.find("ERROR ws2cpp_get_httpCookieHeaderValue: Http Cookie Header is NULL"), std::string::npos)
        << logged;
}

// The result is the number of cookies with exactly that name, and value receives the first one.
// With "b=1;b=2;b=3" that is 3 and "1", which lets a caller notice duplicates; with no match the
// result is 0 and value is left alone.
TEST(Cookies, OneCookieByItsWholeName) {
    std::string value = "untouched";
    EXPECT_EQ(ws2cpp_get_cookieVal("a=1; ab=2; b=3", "b", value), 1);
    EXPECT_EQ(value, "3");
    value = "untouched";
    EXPECT_EQ(ws2cpp_get_cookieVal("ab=2", "b", value), 0);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(ws2cpp_get_cookieVal("b=1;b=2;b=3", "b", value), 3);
    EXPECT_EQ(value, "1");
}

TEST(SetCookie, SessionIdOnTheReply) {
    // An empty id still produces a header, "VASASESSIONID=" with nothing after it.
    for (const std::string id : {"8d2f-0001", ""}) {
        Request request;
        Vasa_VASAFault fault;
        ASSERT_TRUE(ws2cpp_set_httpCookieHeader(request.env, request.msg_ctx, id, fault));
        axis2_http_header_t *h =
            axis2_http_simple_response_get_first_header(request.response(), request.env, "Set-Cookie");
        ASSERT_NE(h, nullptr);
        EXPECT_STREQ(axis2_http_header_get_value(h, request.env), ("VASASESSIONID=" + id).c_str());
        // The context is new in each round, so a count of 1 shows that the call added this header
        // and no other.
        EXPECT_EQ(axutil_array_list_size(axis2_http_simple_response_get_headers(request.response(), request.env),
                                         request.env),
                  1);
    }
}

TEST(SetCookie, WithoutOutTransportAConversionFault) {
    Request request;
    // Takes away the place where the reply's headers are kept, so the setter has to report a fault
    // instead of using a null pointer.
    axis2_msg_ctx_remove_out_transport_info(request.msg_ctx, request.env);
    Vasa_VASAFault fault;
    EXPECT_FALSE(ws2cpp_set_httpCookieHeader(request.env, request.msg_ctx, "id", fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(fault.getMessageId(), "CE0009");
    EXPECT_EQ(fault.getMessage(), "ADB conversion error. Details: Failed to set Set-Cookie http header");
}

// Gives "" when the context has no envelope, so a search in the result fails with a readable
// message instead of a crash.
std::string envelope_xml(Request &request) {
    axiom_soap_envelope_t *envelope = axis2_msg_ctx_get_soap_envelope(request.msg_ctx, request.env);
    return envelope ? wst::to_xml(request.env, axiom_soap_envelope_get_base_node(envelope, request.env)) : "";
}

TEST(Envelope, EmptyBodyInSoap12) {
    Request request;
    Vasa_VASAFault fault;
    // A null body is valid input: the reply still gets a Body element, but one without children,
    // as checked below.
    ASSERT_TRUE(ws2cpp_create_soap_envelope(request.env, request.msg_ctx, nullptr, fault));
    axiom_soap_envelope_t *envelope = axis2_msg_ctx_get_soap_envelope(request.msg_ctx, request.env);
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(axiom_soap_envelope_get_soap_version(envelope, request.env), AXIOM_SOAP12);
    axiom_node_t *body = axiom_soap_body_get_base_node(axiom_soap_envelope_get_body(envelope, request.env), request.env);
    EXPECT_EQ(axiom_node_get_first_child(body, request.env), nullptr);
    const std::string xml = envelope_xml(request);
    EXPECT_NE(xml.find("<soapenv:Envelope xmlns:soapenv=\"http://www.w3.org/2003/05/soap-envelope\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("soapenv:Header"), std::string::npos) << xml;
}

TEST(Envelope, BodyGoesIntoTheEnvelope) {
    Request request;
    Vasa_VASAFault fault;
    // Not freed by the test, since after a successful call the node is part of the envelope's
    // tree.
    axiom_node_t *body = wst::parse(request.env, std::string("<n:cancelBindingChangeResponse xmlns:n=\"") +
                                                     wst::kMsgNs + "\"><n:return>x</n:return></n:cancelBindingChangeResponse>");
    ASSERT_TRUE(ws2cpp_create_soap_envelope(request.env, request.msg_ctx, body, fault));
    const std::string xml = envelope_xml(request);
    // The match runs straight from the Body tag into the payload, so neither whitespace nor a
    // wrapper element may come between them.
    EXPECT_NE(xml.find("<soapenv:Body><n:cancelBindingChangeResponse"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<n:return>x</n:return>"), std::string::npos) << xml;
}

TEST(TextNode, EmptyTextMakesNone) {
    wst::Env env;
    Vasa_VASAFault fault;
    axiom_node_t *node = nullptr;
    // Success with a null node: callers must look at the node, not just at the result, before
    // attaching it.
    EXPECT_TRUE(ws2cpp_create_adbAxiomNode(env, "", &node, fault));
    EXPECT_EQ(node, nullptr);
    ASSERT_TRUE(ws2cpp_create_adbAxiomNode(env, "gold <1>", &node, fault));
    ASSERT_NE(node, nullptr);
    // The new node comes back detached, so until it is attached somewhere the caller has to free
    // it, as the last line does while env still exists.
    EXPECT_EQ(axiom_node_get_parent(node, env), nullptr);
    EXPECT_EQ(axiom_node_get_node_type(node, env), AXIOM_TEXT);
    // Callers pass plain text; the angle brackets must appear escaped exactly once in the XML.
    EXPECT_EQ(wst::to_xml(env, node), "gold &lt;1&gt;");
    axiom_node_free_tree(node, env);
}

}  // namespace
