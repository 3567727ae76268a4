// Session access for operations: the gateway's trust first, then the session and its thumbprint.
#include "session_fixture.h"
#include "vasa_modes.h"
#include "vasa_session_helper.h"

using namespace vptest;

namespace {

class SessionHelperTest : public SessionTest {};

// Runs each row as one request against sessions shared by the whole table. A row that borrows
// gives its session back before the next, since a session serves one request at a time and a later
// row would otherwise wait for it.
TEST_F(SessionHelperTest, Table) {
    const std::string id = create(usage(kVc1), hash1);
    // Another client's session, opened as u2.
    const std::string id2 = create(usage(kVc2), hash2);
    // Has the same vCenter as the first session but also a host GUID, so it does not replace that
    // one. With a timeout of 10 seconds and the clock moved on by 11, housekeeping removes it.
    // Resetting the clock afterwards does not bring it back, while the other two sessions, created
    // with timeout 0, remain for the table.
    const std::string gone = create(usage(kVc1, kHost1, 10), hash1);
    vp_advance_clock(11);
    sm->doHouseKeeping();
    vp_reset_clock();
    struct Case {
        const char *what;
        bool off;
        Vasa_HttpCookies c;
        Vasa_VASAFaultEnum kind;   // SUCCESS: borrowed
        const char *line;
    } cases[] = {
        {"trusted, CA thumbprint", false, cookies(true, hash1, "", id), SUCCESS, ""},
        {"not authenticated", false, cookies(false, hash1, "", id), INVALID_SESSION,
         " ERROR Not an authenticated session request!\n"},
        {"no thumbprint", false, cookies(true, "", "", id), INVALID_CERTIFICATE,
         " ERROR certificate hash is empty\n"},
        {"client thumbprint only", false, cookies(true, "", hash1, id), SUCCESS, ""},
        // The CA thumbprint is the one compared.
        {"both, CA one matches", false, cookies(true, hash1, hash2, id), SUCCESS, ""},
        {"both, client one matches", false, cookies(true, hash2, hash1, id), INVALID_SESSION,
         " ERROR Session hash do not match!\n"},
        {"no session id", false, cookies(true, hash1, "", ""), INVALID_SESSION,
         " ERROR session identifier is empty!\n"},
        {"expired session", false, cookies(true, hash1, "", gone), INVALID_SESSION,
         " WARN Failed to establish a session to VP\n"},
        {"unmapped thumbprint", false, cookies(true, unmapped, "", id), INVALID_LOGIN,
         " WARN Failed to establish a session to VP\n"},
        {"another client's thumbprint", false, cookies(true, hash2, "", id), INVALID_SESSION,
         " ERROR Session hash do not match!\n"},
        {"another client's session", false, cookies(true, hash1, "", id2), INVALID_SESSION,
         " ERROR Session hash do not match!\n"},
        {"checking off, nothing but the id", true, cookies(false, "", "", id), SUCCESS, ""},
        {"checking off, no id", true, cookies(false, "", "", ""), INVALID_SESSION,
         " ERROR session identifier is empty!\n"},
    };
    // Row order matters little as long as each row leaves the sessions free and checking switched
    // on again.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.off) checking_off();
        VasaSessionManager *m = nullptr;
        VasaSession *s = nullptr;
        VasaSessionProfile *p = nullptr;
        Vasa_VASAFault fault;
        bool ok = false;
        // The call runs inside run(), so its output serves both the expected line below and the
        // scan for ids and thumbprints in TearDown.
        const std::string out = run([&] { ok = getSessionHelper(c.c, m, s, p, fault); });
        if (c.kind == SUCCESS) {
            ASSERT_TRUE(ok) << out;
            EXPECT_EQ(m, sm);
            ASSERT_NE(s, nullptr);
            // The pointers must belong together: the manager is the fixture's, the session is the
            // one named in the cookies, and the profile is that session's own.
            EXPECT_EQ(s->getSessionId(), c.c.sessionId);
            EXPECT_EQ(p, s->getSessionProfile());
            EXPECT_NE(p, nullptr);
            EXPECT_TRUE(releaseSessionHelper(m, s, p));
            // Release also clears the caller's pointer, so the session cannot be used by mistake
            // after it is given back.
            EXPECT_EQ(s, nullptr);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(fault.getFaultId(), c.kind);
            EXPECT_EQ(fault.getMessageId(), "E0003");
            EXPECT_EQ(fault.getMessage(), fault.getFaultString());
            // Exactly one occurrence is wanted, so a refusal that logs its reason twice fails too.
            // Rows that succeed have an empty line and never get here.
            EXPECT_EQ(count_of(out, c.line), 1) << out;
        }
        // checking_off() sets a process-wide switch. Left on, it would let later rows through
        // without their thumbprints being compared.
        vp_disable_client_cert = false;
    }
    // A refused request leaves the session free: a new one of the client may replace it.
    EXPECT_FALSE(create(usage(kVc1), hash1).empty());
}

// Two clients that registered themselves under one CA (which stands for no user) arrive with the
// same CA thumbprint: a session opened with one's own thumbprint is not the other's, even with its id.
TEST_F(SessionHelperTest, ClientsOfOneCaKeepTheirOwnSessions) {
    std::string t1, t2;
    register_own_clients(t1, t2);
    // Without both thumbprints the rest would compare empty strings.
    if (HasFatalFailure()) return;
    std::string id;
    // Calls createSession directly because create() passes no client thumbprint. That is why the
    // capture and the noting of the id are done by hand here.
    run([&] { id = sm->createSession(usage(kVc1), unmapped, t1); });
    ASSERT_FALSE(id.empty());
    secret(id);
    struct Case {
        const char *what;
        std::string client;
        Vasa_VASAFaultEnum kind;
    } cases[] = {
        {"its own client", t1, SUCCESS},
        {"another user's client of the same CA", t2, INVALID_SESSION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VasaSessionManager *m = nullptr;
        VasaSession *s = nullptr;
        VasaSessionProfile *p = nullptr;
        Vasa_VASAFault fault;
        bool ok = false;
        // Both rows send the same CA thumbprint and session id, so only the client thumbprint can
        // decide. The second client is a registered user, hence INVALID_SESSION, where the table's
        // unmapped thumbprint without a client one gives INVALID_LOGIN.
        const std::string out = run([&] { ok = getSessionHelper(cookies(true, unmapped, c.client, id), m, s, p, fault); });
        if (c.kind == SUCCESS) {
            ASSERT_TRUE(ok) << out;
            EXPECT_TRUE(releaseSessionHelper(m, s, p));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(fault.getFaultId(), c.kind);
            EXPECT_TRUE(has(out, " ERROR Session hash do not match!\n")) << out;
        }
    }
}

// A replaced session is gone for its old id.
TEST_F(SessionHelperTest, ReplacedSession) {
    // Same vCenter, no host and same thumbprint: the second create takes the place of the first
    // session, which no request holds. Were it borrowed, the create would be refused with an empty
    // id.
    const std::string old = create(usage(kVc1), hash1);
    ASSERT_FALSE(create(usage(kVc1), hash1).empty());
    VasaSessionManager *m = nullptr;
    VasaSession *s = nullptr;
    VasaSessionProfile *p = nullptr;
    Vasa_VASAFault fault;
    // Starts as true so that the false expected below can only come from the call.
    bool ok = true;
    const std::string out = run([&] { ok = getSessionHelper(cookies(true, hash1, "", old), m, s, p, fault); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
    EXPECT_TRUE(has(out, " WARN Failed to establish a session to VP\n")) << out;
}

}  // namespace
