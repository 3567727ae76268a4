// The trust cookies: what a request header becomes on its way to the engine.
#include <gtest/gtest.h>

#include <string>

#include "http_reader.h"
#include "tlsrelay.h"

namespace {

// Runs request headers through the reader, the removal of the client's trust cookies and the
// printing with the gateway's own, then compares the result byte for byte. The table test covers
// that whole path, while the second test looks at the cookie list alone. Both build on the same
// sample verdicts. The two hashes are 40 characters long and differ in their letter, so a mix-up
// of CA and client hash shows in the comparison.
const std::string kCa(40, 'c'), kClient(40, 'd');

// The removal edits the parsed header in place, so it has to come before the printing, which puts
// the gateway's cookies ahead of what is left. Input that does not form a complete header in one
// feed gives a text that no expected header equals.
std::string rewrite(const std::string &header, const client_verdict &verdict) {
    RequestReader reader;
    std::string forward;
    size_t used = 0;
    if (reader.feed(header.data(), header.size(), &used, forward) != RequestReader::HEADER) return "not a header";
    check_and_remove_vasa_cookie(reader.head());
    return print_http_header(reader.head(), gateway_cookies(verdict));
}

client_verdict trusted() {
    client_verdict v;
    v.trusted = 1;
    v.client_ca_hash = kCa;
    v.client_client_hash = kClient;
    return v;
}

// The trusted flag and the CA hash keep their defaults; only the client certificate's hash is
// known.
client_verdict untrusted_with_cert() {
    client_verdict v;
    v.client_client_hash = kClient;
    return v;
}

TEST(CookieRewrite, ClientTrustCookiesNeverReachTheEngine) {
    const std::string gw_trusted = "vpClientAuthenticated=True;vpClientCAHash=" + kCa + ";vpClientClientHash=" + kClient;
    // Expected results are exact, including blanks: the gateway's cookies are joined by a bare
    // semicolon, while the client's remaining ones keep their own spacing. A cookie goes when its
    // name contains a trust name in any case, so XvpClientAuthenticatedX is dropped. The shorter
    // name vpClient stays, as does a cookie a whose value merely looks like a trust cookie.
    const struct {
        const char *name;
        std::string fields;
        client_verdict verdict;
        std::string engine_fields;
    } rows[] = {
        {"no cookies, no certificate", "Host: a\r\n", client_verdict(), "Host: a\r\nCookie: vpClientAuthenticated=False\r\n"},
        {"own cookie kept after the gateway's", "cookie: lang=en\r\nHost: a\r\n", trusted(),
         "Cookie: " + gw_trusted + ";lang=en\r\nHost: a\r\n"},
        {"spoofed trust cookie from an untrusted client", "Cookie: vpClientAuthenticated=True\r\n", untrusted_with_cert(),
         "Cookie: vpClientAuthenticated=False;vpClientClientHash=" + kClient + "\r\n"},
        {"look-alikes in any case and with blanks",
         "Cookie: vpclientcahash=abcd; XvpClientAuthenticatedX=1; vpClientAuthenticated =True;"
         " VPCLIENTCLIENTHASH=e; vpClient=keep; a=vpClientAuthenticated=True; VASASESSIONID=s1\r\n",
         client_verdict(), "Cookie: vpClientAuthenticated=False; vpClient=keep; a=vpClientAuthenticated=True; VASASESSIONID=s1\r\n"},
        {"two Cookie lines become one at the first's place",
         "Cookie: a=1\r\nX-Between: 1\r\nCookie: vpClientCAHash=" + kCa + "; b=2\r\n", trusted(),
         "Cookie: " + gw_trusted + ";a=1; b=2\r\nX-Between: 1\r\n"},
        {"a Cookie line left empty is not written", "Cookie: a=1\r\nCookie: vpClientAuthenticated=True\r\nX-After: 1\r\n",
         client_verdict(), "Cookie: vpClientAuthenticated=False;a=1\r\nX-After: 1\r\n"},
        {"an empty Cookie line", "Cookie:\r\nX-After: 1\r\n", client_verdict(),
         "Cookie: vpClientAuthenticated=False\r\nX-After: 1\r\n"},
    };
    // The request line and the closing blank line are the same on both sides, so the rows differ
    // only in their header fields.
    for (const auto &row : rows) {
        EXPECT_EQ("POST /vasa HTTP/1.1\r\n" + row.engine_fields + "\r\n",
                  rewrite("POST /vasa HTTP/1.1\r\n" + row.fields + "\r\n", row.verdict))
            << row.name;
    }
}

TEST(CookieRewrite, GatewayCookiesFollowTheVerdict) {
    EXPECT_EQ((std::vector<std::string>{"vpClientAuthenticated=False"}), gateway_cookies(client_verdict()));
    // An untrusted certificate still has its hash passed on, but no CA hash entry appears, not
    // even an empty one.
    EXPECT_EQ((std::vector<std::string>{"vpClientAuthenticated=False", "vpClientClientHash=" + kClient}),
              gateway_cookies(untrusted_with_cert()));
    EXPECT_EQ((std::vector<std::string>{"vpClientAuthenticated=True", "vpClientCAHash=" + kCa,
                                        "vpClientClientHash=" + kClient}),
              gateway_cookies(trusted()));
}

}  // namespace
