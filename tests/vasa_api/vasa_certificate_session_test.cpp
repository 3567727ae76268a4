// The certificate operations that need a live session, against the simulated array: a client that
// registered its own certificate opens a session with it and unregisters through that session; the
// CA-signed provider certificate is installed within a session.
#include <filesystem>

#include "cert_sim_fixture.h"
#include "vasa_ca_certificate.h"
#include "vasa_connection/vasa_certificate_ops.h"
#include "vasa_context/vasa_context.h"
#include "vasa_db_truststore.h"
#include "vasa_modes.h"
#include "vasa_provider_info.h"
#include "vasa_session_helper.h"
#include "vasa_util.h"

using namespace vptest;

namespace {

// A session is held under its vCenter's id, and a second setContext with the same id replaces it.
// Clients whose sessions must live side by side therefore need different ids.
const char kGuid1[] = "6f1c2a1e-0000-4000-8000-000000000001";
const char kGuid2[] = "6f1c2a1e-0000-4000-8000-000000000002";

// A request of the session `sessionId` from a client presenting only its own certificate.
Vasa_HttpCookies cookies(const std::string &sessionId, const std::string &clientHash, bool authenticated = true) {
    // The vptest:: prefix is needed: inside this unnamed namespace the function here hides the
    // fixture's one of the same name. The argument order differs too, as the session id comes
    // first here and last there.
    return vptest::cookies(authenticated, "", clientHash, sessionId);
}

// The helpers chain: registered() stores a certificate for an array user, hash_of() gives the
// thumbprint the gateway would report for it, open() turns that thumbprint into a session id, and
// works() tells whether a thumbprint and session id together are still accepted.
class SessionCertTest : public CertSimTest {
protected:
    void SetUp() override {
        CertSimTest::SetUp();
        VasaProviderInfo::destroyInstance();
        ASSERT_NE(VasaProviderInfo::getInstance(), nullptr);
        // The profile's array reads are not what these tests are about.
        VasaSessionManager::setProfileInitForTest([](VasaSessionProfile *, std::string &) { return true; });
    }
    void TearDown() override {
        // Sessions go first, while the provider info and the simulated array they were opened
        // against still exist.
        VasaSessionManager::destroyInstance();
        VasaSessionManager::setProfileInitForTest(nullptr);
        VasaProviderInfo::destroyInstance();
        // A test may leave checking switched off, or stop early at a failed ASSERT. Without this
        // reset the tests after it would run with trust unchecked.
        vp_disable_client_cert = false;
        vp_configured_user.clear();
        vp_configured_password.clear();
        CertSimTest::TearDown();
    }
    // A certificate registered for `user` through registerVASACertificate; its PEM text.
    std::string registered(const std::string &name, const std::string &user, const std::string &password) {
        GatewayStandIn gateway(ssl("vp_command.txt"), 0);
        const std::string text = pem(kit->selfSigned(name, "/CN=" + name));
        Vasa_VASAProviderInfo info;
        Vasa_VASAFault fault;
        EXPECT_TRUE(vasa_registerVASACertificate("", user, password, text, info, fault)) << fault.getMessage();
        return text;
    }
    // setContext of a vCenter client presenting only its own certificate; the session id.
    std::string open(const std::string &clientHash, const char *guid) {
        Vasa_UsageContext usage;
        usage.vcGuid = guid;
        Vasa_VASAProviderInfo info;
        Vasa_VASAFault fault;
        // The request carries no session id, since it is asking for one. If the call fails, the id
        // returned is whatever the untouched answer holds, so callers check it before relying on
        // it.
        EXPECT_TRUE(vasa_setContext(cookies("", clientHash), usage, info, fault)) << fault.getMessage();
        return info.sessionId;
    }
    // Whether a request of the session gets through getSessionHelper.
    bool works(const Vasa_HttpCookies &c) {
        VasaSessionManager *sm = nullptr;
        VasaSession *session = nullptr;
        VasaSessionProfile *profile = nullptr;
        Vasa_VASAFault fault;
        if (!getSessionHelper(c, sm, session, profile, fault)) return false;
        // A session obtained from the helper is held until it is released. Giving it back here
        // lets a test probe the same session many times without changing what it checks next.
        releaseSessionHelper(sm, session, profile);
        return true;
    }
    // Works on PEM text, where cert_sha1 takes a file. Text that does not parse gives an empty
    // string. The digest is allocated by create_thumbprint and freed here; both frees accept null,
    // so the failure path needs no branch.
    static std::string hash_of(const std::string &text) {
        std::string hash;
        X509 *x = VasaClientCertificate::getInstance()->string_to_x509(text);
        char *digest = nullptr;
        if (x && create_thumbprint(x, &digest)) hash = digest;
        free(digest);
        X509_free(x);
        return hash;
    }
};

TEST_F(SessionCertTest, AClientRegisteredByItselfUnregistersThroughItsOwnSession) {
    const std::string mine = registered("mine", "u1", "pw1");
    const std::string theirs = registered("theirs", "u2", "pw2");
    const std::string myHash = hash_of(mine), theirHash = hash_of(theirs);
    // Its own thumbprint alone opens the session, as the array user it registered with.
    const std::string sid = open(myHash, kGuid1);
    ASSERT_FALSE(sid.empty());
    const std::string theirSid = open(theirHash, kGuid2);
    // Shows the session is good beforehand, so the refusals below can only be about the
    // certificate.
    ASSERT_TRUE(works(cookies(sid, myHash)));

    // A certificate the gateway trusts from a store file but that maps to no user.
    const std::string unmapped = pem(kit->selfSigned("unmapped", "/CN=unmapped"));
    // Goes straight into the truststore, past the registration that would also record a login. The
    // certificate is then known but has no array user, a state registerVASACertificate does not
    // produce.
    ASSERT_TRUE(VasaDBClientTruststore::getInstance()->setClient(
        hash_of(unmapped).c_str(), VasaClientCertificate::getInstance()->string_to_x509(unmapped)));
    struct Refused {
        const char *what;
        std::string cert;
        const char *detail;
    };
    // The session belongs to u1. A stored certificate of u2 and a stored one without a user each
    // get their own message, while a certificate that is not stored, text that does not parse and
    // an empty string all count as not registered.
    const Refused refused[] = {
        {"another user's", theirs, " : This certificate is not registered for the session's array user"},
        {"mapped to no user", unmapped, " : This certificate is not registered for an array user"},
        {"never registered", pem(kit->selfSigned("stranger", "/CN=stranger")),
         " : This certificate is not currently registered with VASA Provider"},
        {"not a certificate", "garbage", " : This certificate is not currently registered with VASA Provider"},
        {"empty", "", " : This certificate is not currently registered with VASA Provider"},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.what);
        Vasa_VASAFault fault;
        EXPECT_FALSE(vasa_unregisterVASACertificate(cookies(sid, myHash), r.cert, fault));
        EXPECT_EQ(fault.getFaultId(), INVALID_CERTIFICATE);
        EXPECT_EQ(fault.getMessageId(), "E0003");
        EXPECT_EQ(fault.getMessage(), std::string("Invalid certificate") + r.detail);
        // A refused request must not cost the client its session; each following row depends on
        // it.
        EXPECT_TRUE(works(cookies(sid, myHash)));
    }
    // The refusals removed nothing: the other user's login and the unmapped certificate are both
    // still in their stores.
    EXPECT_EQ(cm->retrieveCredential("", theirHash).username, "u2");
    EXPECT_TRUE(VasaClientCertificate::getInstance()->checkClientCert(unmapped));

    // Another client's session does not carry this client's thumbprint.
    Vasa_VASAFault other;
    // The certificate is one this client could remove, but the session was opened with the other
    // thumbprint. The fault is therefore INVALID_SESSION, raised before the certificate matters.
    EXPECT_FALSE(vasa_unregisterVASACertificate(cookies(theirSid, myHash), mine, other));
    EXPECT_EQ(other.getFaultId(), INVALID_SESSION);
    EXPECT_TRUE(VasaClientCertificate::getInstance()->checkClientCert(mine));

    // Its own: removed, and its session ended.
    const size_t before = VasaSessionManager::getInstance()->sessionCount();
    Vasa_VASAFault fault;
    EXPECT_TRUE(vasa_unregisterVASACertificate(cookies(sid, myHash), mine, fault)) << fault.getMessage();
    EXPECT_FALSE(VasaClientCertificate::getInstance()->checkClientCert(mine));
    EXPECT_EQ(cm->retrieveCredential("", myHash).username, "");
    EXPECT_EQ(VasaSessionManager::getInstance()->sessionCount(), before - 1);
    EXPECT_FALSE(works(cookies(sid, myHash)));
    // Re-registered, the old session does not come back.
    registered("mine", "u1", "pw1");
    EXPECT_FALSE(works(cookies(sid, myHash)));
    // The other client's session outlives both the removal and the new registration.
    EXPECT_TRUE(works(cookies(theirSid, theirHash)));
}

// As the gateway reports a trusted client: its CA's thumbprint beside its own. The CA stands for no
// login, so the client's own registration gives the session its array user.
TEST_F(SessionCertTest, AClientOfACaWithoutLoginUsesItsOwnRegistration) {
    // The CA is created but not registered, so its thumbprint leads to no login and the lookup has
    // to fall through to the client's.
    kit->selfSigned("vmca", "/CN=Test VMCA");
    const std::string caHash = cert_sha1(kit->dir + "/vmca.pem");
    // Has the CA sign a certificate for `name`, then registers it as the client's own under the
    // given array login.
    auto issued = [&](const std::string &name, const std::string &user, const std::string &password) {
        const std::string text = pem(kit->signRequest(name, kit->request(name, "/CN=" + name), "vmca"));
        GatewayStandIn gateway(ssl("vp_command.txt"), 0);
        Vasa_VASAProviderInfo info;
        Vasa_VASAFault fault;
        EXPECT_TRUE(vasa_registerVASACertificate("", user, password, text, info, fault)) << fault.getMessage();
        return text;
    };
    const std::string mine = issued("mine", "u1", "pw1"), theirs = issued("theirs", "u2", "pw2");
    const Vasa_HttpCookies me = vptest::cookies(true, caHash, hash_of(mine));
    const Vasa_HttpCookies them = vptest::cookies(true, caHash, hash_of(theirs));
    Vasa_UsageContext usage;
    usage.vcGuid = kGuid1;
    Vasa_VASAProviderInfo info;
    Vasa_VASAFault fault;
    ASSERT_TRUE(vasa_setContext(me, usage, info, fault)) << fault.getMessage();
    Vasa_HttpCookies mySession = me;
    // Copied before the next setContext, which overwrites the same info.
    mySession.sessionId = info.sessionId;
    usage.vcGuid = kGuid2;
    ASSERT_TRUE(vasa_setContext(them, usage, info, fault)) << fault.getMessage();
    Vasa_HttpCookies theirSession = them;
    theirSession.sessionId = info.sessionId;

    // Their session is live and trusted, so this fails on the certificate: it is registered for u1
    // and the session is u2's. Sharing a CA gives no right over each other's certificates.
    EXPECT_FALSE(vasa_unregisterVASACertificate(theirSession, mine, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_CERTIFICATE);
    EXPECT_TRUE(VasaClientCertificate::getInstance()->checkClientCert(mine));
    EXPECT_TRUE(vasa_unregisterVASACertificate(mySession, mine, fault)) << fault.getMessage();
    EXPECT_FALSE(VasaClientCertificate::getInstance()->checkClientCert(mine));
    // Both sessions carry the same CA thumbprint, yet only the one whose client unregistered ends.
    EXPECT_FALSE(works(mySession));
    EXPECT_TRUE(works(theirSession));
}

// A CA registered for user X (u1), and its clients: R registered on its own for Y (u2), RX for X,
// N never registered. A client's own mapping comes before its CA's, and a session opened with a
// client's own thumbprint is used and replaced with that thumbprint alone; a session opened with
// the CA's thumbprint (a client registered nowhere) by any client of the CA as X.
TEST_F(SessionCertTest, AClientsOwnMappingComesBeforeItsCasAndItsSessionIsItsOwn) {
    const std::string vmca = kit->selfSigned("vmca", "/CN=Test VMCA");
    const std::string caHash = cert_sha1(vmca);
    // Unlike the test above, the CA now has a login of its own, u1, which a client without a
    // mapping falls back to.
    ASSERT_TRUE(VasaCACertificate::getInstance()->registerCA("u1", "pw1", {pem(vmca)}, {}));
    // Signs a certificate and returns the cookies the gateway would send for it. With a null user
    // the registration is skipped, leaving a client known only through its CA.
    auto issued = [&](const std::string &name, const char *user, const char *password) {
        const std::string text = pem(kit->signRequest(name, kit->request(name, "/CN=" + name), "vmca"));
        if (user) {
            GatewayStandIn gateway(ssl("vp_command.txt"), 0);
            Vasa_VASAProviderInfo info;
            Vasa_VASAFault fault;
            EXPECT_TRUE(vasa_registerVASACertificate("", user, password, text, info, fault)) << fault.getMessage();
        }
        return vptest::cookies(true, caHash, hash_of(text));
    };
    const Vasa_HttpCookies R = issued("r", "u2", "pw2"), RX = issued("rx", "u1", "pw1"), N = issued("n", nullptr, nullptr),
                           N2 = issued("n2", nullptr, nullptr);
    const char kGuidR[] = "6f1c2a1e-0000-4000-8000-00000000000a", kGuidRX[] = "6f1c2a1e-0000-4000-8000-00000000000b",
               kGuidN[] = "6f1c2a1e-0000-4000-8000-00000000000c";
    // Any session id is cleared first, so the vCenter id alone decides whether a session is
    // created or replaced. A refusal comes back as an empty string.
    auto set_context = [&](Vasa_HttpCookies c, const char *guid) {
        Vasa_UsageContext usage;
        usage.vcGuid = guid;
        Vasa_VASAProviderInfo info;
        Vasa_VASAFault fault;
        c.sessionId.clear();
        return vasa_setContext(c, usage, info, fault) ? info.sessionId : std::string();
    };
    auto with = [](Vasa_HttpCookies c, const std::string &sid) {
        c.sessionId = sid;
        return c;
    };
    VasaSessionManager *sm = VasaSessionManager::getInstance();
    // A missing session gives "(none)", so a wrong result shows up as a failed comparison and not
    // as a null dereference.
    auto user_of = [&](const char *guid) {
        VasaSession *s = sm->findSessionByUuid(guid);
        return s ? s->getSessionUser() : std::string("(none)");
    };
    // R and RX have mappings, so their sessions are tied to their own thumbprints, as u2 and u1. N
    // has none, so its session is tied to the CA's thumbprint, as u1.
    const std::string sR = set_context(R, kGuidR), sRX = set_context(RX, kGuidRX), sN = set_context(N, kGuidN);
    ASSERT_FALSE(sR.empty());
    ASSERT_FALSE(sRX.empty());
    ASSERT_FALSE(sN.empty());
    EXPECT_EQ(user_of(kGuidR), "u2");  // its own mapping, not its CA's
    EXPECT_EQ(user_of(kGuidRX), "u1");
    EXPECT_EQ(user_of(kGuidN), "u1");  // its CA's
    // Given both thumbprints, the lookup answers with the client's login u2, although the CA's
    // would be u1.
    EXPECT_EQ(cm->retrieveCredential(caHash, R.clientHash).username, "u2");

    struct Use {
        const char *what;
        Vasa_HttpCookies client;
        std::string session;
        bool works;
    };
    // Having the same array user is not enough. N and RX both come out as u1, yet N may not use
    // RX's session, because that one is tied to RX's thumbprint. The other way round works: N's
    // session is tied to the CA, which RX shares, and RX is u1 as well. R shares the CA too but is
    // u2, so it is kept out.
    const Use uses[] = {
        {"R its own", R, sR, true},
        {"RX its own", RX, sRX, true},
        {"N its own", N, sN, true},
        {"N2 the session of N, opened by the CA alone", N2, sN, true},
        {"RX the session of N, as the same user of the same CA", RX, sN, true},
        {"R, registered for Y, the session of N (X)", R, sN, false},
        {"R, registered for Y, the session of RX (X)", R, sRX, false},
        {"N, registered nowhere, the session of RX", N, sRX, false},
        {"N, registered nowhere, the session of R", N, sR, false},
        {"RX the session of R", RX, sR, false},
    };
    for (const Use &u : uses) EXPECT_EQ(u.works, works(with(u.client, u.session))) << u.what;

    struct Replace {
        const char *what;
        Vasa_HttpCookies client;
        const char *guid;
    };
    // Each row asks for a new session under a vCenter id that another client already holds. Were
    // it granted, the holder would be thrown out.
    const Replace refused[] = {
        {"N replacing RX's session", N, kGuidRX},
        {"N replacing R's session", N, kGuidR},
        {"R replacing N's session (X)", R, kGuidN},
        {"R replacing RX's session", R, kGuidRX},
        {"RX replacing R's session", RX, kGuidR},
    };
    for (const Replace &r : refused) {
        EXPECT_EQ("", set_context(r.client, r.guid)) << r.what;
        // Besides giving no session, a refused replacement has to leave all three existing ones
        // usable.
        EXPECT_TRUE(works(with(R, sR))) << r.what;
        EXPECT_TRUE(works(with(RX, sRX))) << r.what;
        EXPECT_TRUE(works(with(N, sN))) << r.what;
    }
    // A CA-only session is replaced by any client of the CA, as the same user; a client's own by itself.
    const std::string sN2 = set_context(N2, kGuidN);
    EXPECT_FALSE(sN2.empty());
    EXPECT_FALSE(works(with(N, sN)));
    const std::string sRX2 = set_context(RX, kGuidRX);
    EXPECT_FALSE(sRX2.empty());
    EXPECT_TRUE(works(with(RX, sRX2)));
    // Even for the same client, the replaced id stops working once the new one is given out.
    EXPECT_FALSE(works(with(RX, sRX)));

    // R is Y: it does not refresh X's CA; RX, X's own client, may.
    Vasa_VASAFault fault;
    // R is trusted and its session is live, but that session is u2's and the CA is registered for
    // u1.
    EXPECT_FALSE(vasa_refreshCACertificatesAndCRLs(with(R, sR), {pem(vmca)}, {}, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
    Vasa_VASAFault ok;
    // Needs the new session id, as sRX ended with the replacement above.
    EXPECT_TRUE(vasa_refreshCACertificatesAndCRLs(with(RX, sRX2), {pem(vmca)}, {}, ok)) << ok.getMessage();
    // The refresh keeps the login the CA was registered with.
    EXPECT_EQ(cm->retrieveCredential(caHash).username, "u1");
}

TEST_F(SessionCertTest, UnregisterNeedsTrustASessionIdAndALiveSession) {
    const std::string mine = registered("mine", "u1", "pw1");
    const std::string myHash = hash_of(mine);
    struct Case {
        const char *what;
        Vasa_HttpCookies cookies;
        Vasa_VASAFaultEnum kind;
        const char *message;
    };
    // The rows follow the order of the checks. An untrusted request stops before its session id is
    // looked at, then a missing id is refused. The last row names a session that does not exist
    // and still gets the certificate kind, so a missing thumbprint is noticed before the session
    // is searched for.
    const Case cases[] = {
        {"not trusted", cookies("any", myHash, false), INVALID_SESSION,
         "Invalid session : Not authenticated, vasa_unregisterVASACertificatestopped!"},
        {"no session id", cookies("", myHash), INVALID_SESSION, "Invalid session : No session id!"},
        {"no such session", cookies("no-such-session", myHash), INVALID_SESSION, "Invalid session"},
        {"no thumbprint", cookies("no-such-session", ""), INVALID_CERTIFICATE, "Invalid certificate"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Vasa_VASAFault fault;
        EXPECT_FALSE(vasa_unregisterVASACertificate(c.cookies, mine, fault));
        EXPECT_EQ(fault.getFaultId(), c.kind);
        EXPECT_EQ(fault.getMessage(), c.message);
        EXPECT_TRUE(VasaClientCertificate::getInstance()->checkClientCert(mine));
    }

    // Checking off: every session is the configured user's; the session id is still needed.
    vp_disable_client_cert = true;
    vp_configured_user = "u1";
    vp_configured_password = "pw1";
    Vasa_VASAFault noId;
    EXPECT_FALSE(vasa_unregisterVASACertificate(Vasa_HttpCookies(), mine, noId));
    EXPECT_EQ(noId.getMessage(), "Invalid session : No session id!");
    // The thumbprint is empty: the session gets its user, u1, from the configured login.
    const std::string sid = open("", kGuid1);
    const std::string theirs = registered("theirs", "u2", "pw2");
    Vasa_VASAFault fault;
    // With checking off, the certificate must still belong to the session's user: this one is
    // registered for u2 and the session is u1's.
    EXPECT_FALSE(vasa_unregisterVASACertificate(cookies(sid, "", false), theirs, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_CERTIFICATE);
    // The request carries no trust and no thumbprint. The session id and the matching user u1 are
    // enough in this mode.
    EXPECT_TRUE(vasa_unregisterVASACertificate(cookies(sid, "", false), mine, fault)) << fault.getMessage();
    EXPECT_FALSE(VasaClientCertificate::getInstance()->checkClientCert(mine));
    // The session opened above was the only one, and it ended together with its certificate.
    EXPECT_EQ(VasaSessionManager::getInstance()->sessionCount(), 0u);
}

TEST_F(SessionCertTest, TheSignedProviderCertificateIsInstalledWithinASession) {
    // Gives the provider a certificate with a known name for the signing request to take over,
    // replacing any the fixture had put there.
    std::filesystem::copy_file(kit->selfSigned("installed", "/CN=192.0.2.7"), ssl("server.pem"),
                               std::filesystem::copy_options::overwrite_existing);
    std::string csr;
    // Asks the manager directly, so no trust or login is involved. An installed certificate must
    // later match the key of this request.
    ASSERT_TRUE(cm->processRequestCSR(csr, Credential()));
    const std::string csrFile = kit->dir + "/provider.csr";
    // The kit signs requests from a file, not from text.
    spit(csrFile, csr);
    kit->selfSigned("vmca", "/CN=Test VMCA");
    const std::string good = pem(kit->signRequest("good", csrFile, "vmca"));
    // Same name and same CA as the good certificate, so the key is the only thing that can get it
    // refused.
    const std::string otherKey = pem(kit->signRequest("other", kit->request("other", "/CN=192.0.2.7"), "vmca"));
    // Kept to show, byte for byte, that refused and empty requests leave the installed certificate
    // alone.
    const std::string installed = slurp(ssl("server.pem"));

    const std::string mine = registered("mine", "u1", "pw1");
    const std::string myHash = hash_of(mine);
    const std::string sid = open(myHash, kGuid1);
    struct Case {
        const char *what;
        Vasa_HttpCookies cookies;
        std::string cert;
        const char *message;
    };
    // The checks run from trust to thumbprints to session to certificate, and each row passes the
    // ones before its own. The empty certificate without a session shows that the session is
    // required even when there is nothing to install.
    const Case refused[] = {
        {"not trusted", cookies(sid, myHash, false), good,
         "Invalid session : Not authenticated, vasa_registerCASignedProviderCertificate stopped!"},
        {"no thumbprint", cookies(sid, ""), good, "Invalid session : CA/Client HASH is empty!"},
        {"no session", cookies("", myHash), good, "Invalid session"},
        {"a session that does not exist", cookies("no-such-session", myHash), good, "Invalid session"},
        {"no session, empty certificate", cookies("", myHash), "", "Invalid session"},
        {"for another key", cookies(sid, myHash), otherKey,
         "Invalid certificate : Certificate does not match the provider's signing request"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.what);
        Vasa_VASAFault fault;
        EXPECT_FALSE(vasa_registerCASignedProviderCertificate(c.cookies, c.cert, true, fault));
        EXPECT_EQ(fault.getMessage(), c.message);
        EXPECT_EQ(slurp(ssl("server.pem")), installed);
        EXPECT_FALSE(exists(ssl("vp_command.txt")));
    }
    // The last refusal happened inside a live session, which must have been given back and not
    // ended.
    EXPECT_TRUE(works(cookies(sid, myHash)));

    GatewayStandIn gateway(ssl("vp_command.txt"), 0);
    Vasa_VASAFault fault;
    // With a live session, an empty certificate is accepted and nothing is installed.
    EXPECT_TRUE(vasa_registerCASignedProviderCertificate(cookies(sid, myHash), "", false, fault));
    EXPECT_EQ(slurp(ssl("server.pem")), installed);
    EXPECT_TRUE(vasa_registerCASignedProviderCertificate(cookies(sid, myHash), good, false, fault))
        << fault.getMessage();
    EXPECT_EQ(slurp(ssl("server.pem")), good);
    // One word after two accepted calls: only the call that replaced the certificate told the
    // gateway to reload it.
    EXPECT_EQ(gateway.words(), std::vector<std::string>{"REFRESH_PROVIDER_CERT"});
    // The session was given back.
    EXPECT_TRUE(works(cookies(sid, myHash)));
}

}  // namespace
