// The CA side (trusted roots, CRLs and their login) and the client side (registered client
// certificates and their login), over stores in a scratch root, with openssl-made certificates.
#include <filesystem>

#include "cert_fixture.h"
#include "vasa_ca_certificate.h"
#include "vasa_client_certificate.h"
#include "vasa_store_file.h"

using namespace vptest;

namespace {

class CASideTest : public CertTest {
protected:
    void SetUp() override {
        CertTest::SetUp();
        a = kit->selfSigned("a", "/CN=Root A");
        b = kit->selfSigned("b", "/CN=Root B");
        ca = VasaCACertificate::getInstance();
    }
    Credential login(const std::string &file) { return ca->getCredential(cert_sha1(file)); }
    bool trusted(const std::string &file) {
        return VasaDBCATruststore::getInstance()->checkCA(cert_sha1(file).c_str());
    }
    // Every file the CA side keeps, by name.
    std::map<std::string, std::string> files() {
        std::map<std::string, std::string> out;
        for (const char *f : {"CA_root_truststore.pem", "CA2USER.txt", "CA2PW.txt", "CA.crl"})
            out[f] = exists(ssl(f)) ? slurp(ssl(f)) : "(none)";
        return out;
    }
    std::string a, b;
    VasaCACertificate *ca = nullptr;
};

bool same(const Credential &c, const std::string &user, const std::string &password) {
    return c.username == user && c.password == password;
}

TEST_F(CASideTest, RegistrationStoresEveryRootItsLoginAndTheCrls) {
    const std::string crlA = kit->crl("crl-a", "a", 24);
    std::string out = logged([&] { EXPECT_TRUE(ca->registerCA("u1", "pw1", {pem(a), pem(b)}, {pem(crlA)})); });
    EXPECT_TRUE(same(login(a), "u1", "pw1"));
    EXPECT_TRUE(same(login(b), "u1", "pw1"));
    EXPECT_TRUE(VasaDBCACrl::getInstance()->checkCRL(crl_sha1(crlA).c_str()));
    EXPECT_EQ(out.find("No reported CRLs"), std::string::npos);
    // The listings give PEM texts that name the same objects.
    std::vector<std::string> certs, crls;
    ASSERT_TRUE(ca->getCA(certs));
    ASSERT_TRUE(ca->getCRLs(crls));
    ASSERT_EQ(certs.size(), 2u);
    ASSERT_EQ(crls.size(), 1u);
    EXPECT_EQ(crls[0], pem(crlA));
    EXPECT_TRUE((certs[0] == pem(a) && certs[1] == pem(b)) || (certs[0] == pem(b) && certs[1] == pem(a)));

    // Without CRLs: logged, and a success.
    const std::string c = kit->selfSigned("c", "/CN=Root C");
    out = logged([&] { EXPECT_TRUE(ca->registerCA("u2", "pw2", {pem(c)}, {})); });
    EXPECT_NE(out.find("No reported CRLs"), std::string::npos);
    EXPECT_TRUE(same(login(c), "u2", "pw2"));
    // An unknown thumbprint stands for nobody.
    EXPECT_TRUE(same(ca->getCredential("0123456789abcdef0123456789abcdef01234567"), "", ""));
}

TEST_F(CASideTest, AFailedRegistrationStoresNothingAndKeepsWhatWasThere) {
    const std::string old = kit->selfSigned("old", "/CN=Root Old");
    ASSERT_TRUE(ca->registerCA("u0", "pw0", {pem(old)}, {}));
    const auto before = files();
    struct Case {
        const char *what;
        std::vector<std::string> roots, crls;
        const char *password;
        const char *line;
    };
    const Case cases[] = {
        {"second root unparsable", {pem(a), "garbage"}, {}, "pw1", "Unable to convert CA root certificate to X509"},
        {"empty password", {pem(a), pem(b)}, {}, "", "Unable to store the username/password to USER2PW database!"},
        {"no roots", {}, {}, "pw1", "No CA root certificate!"},
        {"unparsable CRL", {pem(a)}, {"-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n"}, "pw1",
         "Unable to convert CRL to X509-CRL"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::string out = logged([&] { EXPECT_FALSE(ca->registerCA("u1", k.password, k.roots, k.crls)); });
        EXPECT_NE(out.find(k.line), std::string::npos) << out;
        EXPECT_FALSE(trusted(a));
        EXPECT_FALSE(trusted(b));
        EXPECT_TRUE(same(login(a), "", ""));
        EXPECT_EQ(VasaDBUser2PW::getInstance()->getPassword("u1"), "");
        EXPECT_EQ(files(), before);
        EXPECT_TRUE(same(login(old), "u0", "pw0"));
    }
}

// A store that cannot write its file half-way through: the roots stored before it, and the root of the
// same subject they replaced, are put back as they were.
TEST_F(CASideTest, AStoreRefusingHalfWayPutsEveryStoreBack) {
    const std::string renewedA = kit->selfSigned("a2", "/CN=Root A");
    const std::string crlA = kit->crl("crl-a", "a", 24);
    ASSERT_TRUE(ca->registerCA("u0", "pw0", {pem(a)}, {pem(crlA)}));
    const auto before = files();
    static const char *refused;
    struct Case {
        const char *file;
        const char *line;
    };
    const Case cases[] = {
        {"CA2USER.txt", "Unable to store ca hash/passowrd to CA2USER database!"},
        {"CA2PW.txt", "Unable to store the username/password to USER2PW database!"},
        {"CA.crl", "Failed to update CRLs"},
    };
    const std::string crlB = kit->crl("crl-b", "b", 24);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.file);
        refused = k.file;
        vasa_set_store_write_hook([](const std::string &tmp) { return tmp.find(refused) == std::string::npos; });
        std::string out =
            logged([&] { EXPECT_FALSE(ca->registerCA("u0", "pw1", {pem(b), pem(renewedA)}, {pem(crlB)})); });
        vasa_set_store_write_hook(nullptr);
        EXPECT_NE(out.find(k.line), std::string::npos) << out;
        EXPECT_TRUE(trusted(a));
        EXPECT_FALSE(trusted(renewedA));
        EXPECT_FALSE(trusted(b));
        EXPECT_TRUE(same(login(a), "u0", "pw0"));
        EXPECT_TRUE(same(login(b), "", ""));
        EXPECT_FALSE(VasaDBCACrl::getInstance()->checkCRL(crl_sha1(crlB).c_str()));
        EXPECT_TRUE(VasaDBCACrl::getInstance()->checkCRL(crl_sha1(crlA).c_str()));
        EXPECT_EQ(files()["CA_root_truststore.pem"], before.at("CA_root_truststore.pem"));
        EXPECT_EQ(files()["CA2USER.txt"], before.at("CA2USER.txt"));
        EXPECT_EQ(files()["CA2PW.txt"], before.at("CA2PW.txt"));
    }
}

TEST_F(CASideTest, RefreshStoresOnlyWhatIsNewAndKeepsTheOldRootUntilTheNewIsIn) {
    const std::string crlA = kit->crl("crl-a", "a", 24);
    ASSERT_TRUE(ca->registerCA("u1", "pw1", {pem(a)}, {pem(crlA)}));
    const std::string hashA = cert_sha1(a);

    // Identical input: nothing new, nothing rewritten.
    auto before = files();
    Vasa_VASAFault fault;
    bool update = true;
    EXPECT_TRUE(ca->refreshCA(hashA, {pem(a)}, update, fault, {pem(crlA)}));
    EXPECT_FALSE(update);
    EXPECT_EQ(files(), before);

    // A failing new root or CRL, and a session CA without login: refused, the old root in force.
    struct Bad {
        const char *what;
        std::string caHash;
        std::vector<std::string> roots, crls;
        Vasa_VASAFaultEnum kind;
        const char *message;
    };
    const std::string renewedA = kit->selfSigned("a2", "/CN=Root A");
    const Bad bad[] = {
        {"unparsable new root", hashA, {pem(renewedA), "garbage"}, {}, INVALID_CERTIFICATE,
         "Invalid certificate : Not a valid CA root certificate or CRL"},
        {"no roots", hashA, {}, {pem(crlA)}, INVALID_CERTIFICATE,
         "Invalid certificate : Not a valid CA root certificate or CRL"},
        {"unparsable CRL", hashA, {pem(renewedA)}, {"garbage"}, INVALID_CERTIFICATE,
         "Invalid certificate : Not a valid CA root certificate or CRL"},
        {"unknown session CA", cert_sha1(b), {pem(renewedA)}, {}, INVALID_SESSION,
         "Invalid session : Invalid session. Please check username and password"},
    };
    for (const Bad &k : bad) {
        SCOPED_TRACE(k.what);
        Vasa_VASAFault f;
        EXPECT_FALSE(ca->refreshCA(k.caHash, k.roots, update, f, k.crls));
        EXPECT_EQ(f.getFaultId(), k.kind);
        EXPECT_EQ(f.getMessageId(), "E0003");
        EXPECT_EQ(f.getMessage(), k.message);
        EXPECT_EQ(files(), before);
    }
    // A store refusing the new registration: a storage fault, still the old root.
    vasa_set_store_write_hook([](const std::string &tmp) { return tmp.find("CA2USER") == std::string::npos; });
    Vasa_VASAFault storage;
    EXPECT_FALSE(ca->refreshCA(hashA, {pem(renewedA)}, update, storage, {}));
    vasa_set_store_write_hook(nullptr);
    EXPECT_EQ(storage.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(storage.getMessage(), "Error has occurred. Details: Storage fault : Cannot update the new CA root "
                                    "certificate and CRL");
    EXPECT_TRUE(trusted(a));
    EXPECT_TRUE(same(login(a), "u1", "pw1"));
    EXPECT_FALSE(trusted(renewedA));

    // Only a new CRL: the root comes back under its thumbprint with its login, the CRL is stored.
    const std::string crlA2 = kit->crl("crl-a2", "a", 48);
    EXPECT_TRUE(ca->refreshCA(hashA, {pem(a)}, update, fault, {pem(crlA2)}));
    EXPECT_TRUE(update);
    EXPECT_TRUE(same(login(a), "u1", "pw1"));
    EXPECT_TRUE(VasaDBCACrl::getInstance()->checkCRL(crl_sha1(crlA2).c_str()));
    EXPECT_FALSE(VasaDBCACrl::getInstance()->checkCRL(crl_sha1(crlA).c_str()));  // same issuer: replaced

    // A renewed root: it takes over the login, the session's old root and its mapping go.
    EXPECT_TRUE(ca->refreshCA(hashA, {pem(renewedA)}, update, fault, {}));
    EXPECT_TRUE(update);
    EXPECT_FALSE(trusted(a));
    EXPECT_TRUE(same(login(a), "", ""));
    EXPECT_TRUE(same(login(renewedA), "u1", "pw1"));
}

// Two users, each with a root and its CRL: neither registration nor refresh of one changes a
// root or CRL of the other.
TEST_F(CASideTest, AUserChangesOnlyItsOwnRootsAndCrls) {
    const std::string crlA = kit->crl("crl-a", "a", 24), crlB = kit->crl("crl-b", "b", 24);
    ASSERT_TRUE(ca->registerCA("u1", "pw1", {pem(a)}, {pem(crlA)}));
    ASSERT_TRUE(ca->registerCA("u2", "pw2", {pem(b)}, {pem(crlB)}));
    const std::string hashB = cert_sha1(b);
    const std::string renewedA = kit->selfSigned("a2", "/CN=Root A");
    const std::string crlA2 = kit->crl("crl-a2", "a", 48);
    // Lists in Root A's and Root B's names, signed by other keys.
    kit->selfSigned("fake-a", "/CN=Root A");
    kit->selfSigned("fake-b", "/CN=Root B");
    const std::string crlFakeA = kit->crl("crl-fake-a", "fake-a", 48), crlFakeB = kit->crl("crl-fake-b", "fake-b", 48);
    const auto before = files();
    struct Case {
        const char *what;
        std::vector<std::string> roots, crls;
        const char *line;
    };
    const Case cases[] = {
        {"u1's root beside a new one", {pem(kit->selfSigned("c", "/CN=Root C")), pem(a)}, {},
         "is registered for another array user"},
        {"a root of u1's root's subject", {pem(b), pem(renewedA)}, {}, "is registered for another array user"},
        {"u1's CA's new list", {pem(b)}, {pem(crlA2)}, "is not signed by a CA root certificate of the array user"},
        {"a list in u2's own CA's name, signed by another key", {pem(b)}, {pem(crlFakeB)},
         "is not signed by a CA root certificate of the array user"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::string out = logged([&] { EXPECT_FALSE(ca->registerCA("u2", "pw2", k.roots, k.crls)); });
        EXPECT_NE(out.find(k.line), std::string::npos) << out;
        EXPECT_EQ(files(), before);
        Vasa_VASAFault f;
        bool update = false;
        out = logged([&] { EXPECT_FALSE(ca->refreshCA(hashB, k.roots, update, f, k.crls)); });
        EXPECT_NE(out.find(k.line), std::string::npos) << out;
        EXPECT_EQ(f.getFaultId(), INVALID_CERTIFICATE);
        EXPECT_EQ(f.getMessage(), "Invalid certificate : A CA root certificate or CRL belongs to another array user");
        EXPECT_EQ(files(), before);
    }
    // u1 itself cannot store a list of its CA's name that its CA did not sign.
    EXPECT_FALSE(ca->registerCA("u1", "pw1", {pem(a)}, {pem(crlFakeA)}));
    EXPECT_EQ(files(), before);
    // u2's own refresh with a new list of its CA: u1's root, login and list as they were.
    const std::string crlB2 = kit->crl("crl-b2", "b", 48);
    Vasa_VASAFault f;
    bool update = false;
    EXPECT_TRUE(ca->refreshCA(hashB, {pem(b)}, update, f, {pem(crlB2)}));
    EXPECT_TRUE(update);
    EXPECT_TRUE(VasaDBCACrl::getInstance()->checkCRL(crl_sha1(crlB2).c_str()));
    EXPECT_TRUE(VasaDBCACrl::getInstance()->checkCRL(crl_sha1(crlA).c_str()));
    EXPECT_TRUE(trusted(a));
    EXPECT_TRUE(same(login(a), "u1", "pw1"));
    EXPECT_TRUE(same(login(b), "u2", "pw2"));
    // u1's own renewal of its list and root still works.
    EXPECT_TRUE(ca->refreshCA(cert_sha1(a), {pem(a)}, update, f, {pem(crlA2)}));
    EXPECT_TRUE(VasaDBCACrl::getInstance()->checkCRL(crl_sha1(crlA2).c_str()));
    EXPECT_TRUE(VasaDBCACrl::getInstance()->checkCRL(crl_sha1(crlB2).c_str()));
}

class ClientSideTest : public CertTest {
protected:
    void SetUp() override {
        CertTest::SetUp();
        c1 = kit->selfSigned("c1", "/CN=client");
        c2 = kit->selfSigned("c2", "/CN=client");
        cl = VasaClientCertificate::getInstance();
    }
    Credential login(const std::string &file) { return cl->getCredential(cert_sha1(file)); }
    bool stored(const std::string &file) {
        return VasaDBClientTruststore::getInstance()->checkCA(cert_sha1(file).c_str());
    }
    std::string c1, c2;
    VasaClientCertificate *cl = nullptr;
};

TEST_F(ClientSideTest, RegisteringAgainKeepsOneEntryWithTheLaterLogin) {
    ASSERT_TRUE(cl->registerClient("u1", "pw1", pem(c1)));
    ASSERT_TRUE(cl->registerClient("u2", "pw2", pem(c1)));
    EXPECT_TRUE(same(login(c1), "u2", "pw2"));
    EXPECT_EQ(slurp(ssl("client_truststore.pem")), pem(c1));
    EXPECT_EQ(slurp(ssl("CLIENT2USER.txt")), cert_sha1(c1) + "=u2\n");
    EXPECT_EQ(cl->userOfCert(pem(c1)), "u2");

    // The text as SOAP carries it ("&#xd;" before each line feed) or as a bare body: the same entry.
    std::string text = pem(c1), xml;
    for (char ch : text) xml += ch == '\n' ? std::string("&#xd;\n") : std::string(1, ch);
    std::string body = text.substr(text.find('\n') + 1);
    body = body.substr(0, body.find("-----END"));
    for (const std::string &form : {xml, body}) {
        ASSERT_TRUE(cl->registerClient("u3", "pw3", form));
        EXPECT_TRUE(cl->checkClientCert(form));
        EXPECT_TRUE(same(login(c1), "u3", "pw3"));
        EXPECT_EQ(slurp(ssl("client_truststore.pem")), pem(c1));
    }
}

// Two certificates of one user share the user's password: removing one leaves the other working.
TEST_F(ClientSideTest, RemovingOneOfTwoCertificatesOfAUserKeepsThePasswordOfTheOther) {
    ASSERT_TRUE(cl->registerClient("u1", "pw1", pem(c1)));
    ASSERT_TRUE(cl->registerClient("u1", "pw1", pem(c2)));
    ASSERT_TRUE(cl->removeClient(pem(c1)));
    EXPECT_FALSE(stored(c1));
    EXPECT_FALSE(cl->checkClientCert(pem(c1)));
    EXPECT_TRUE(same(login(c1), "", ""));
    EXPECT_TRUE(same(login(c2), "u1", "pw1"));
    // The last one takes the password with it.
    ASSERT_TRUE(cl->removeClient(pem(c2)));
    EXPECT_EQ(VasaDBClient2PW::getInstance()->getPassword("u1"), "");
    EXPECT_EQ(slurp(ssl("CLIENT2USER.txt")), "");
    EXPECT_EQ(slurp(ssl("client_truststore.pem")), "");
}

TEST_F(ClientSideTest, CertificatesMappedToNoUserAndBlankTexts) {
    // In the trust store but mapped to no user: nothing removed, and still found.
    X509 *x = cl->string_to_x509(pem(c1));
    ASSERT_TRUE(VasaDBClientTruststore::getInstance()->setClient(cert_sha1(c1).c_str(), x));
    std::string out = logged([&] { EXPECT_TRUE(cl->removeClient(pem(c1))); });
    EXPECT_NE(out.find("No entry found in user database"), std::string::npos);
    EXPECT_TRUE(cl->checkClientCert(pem(c1)));
    EXPECT_EQ(cl->userOfCert(pem(c1)), "");
    // Never registered: the same answer, nothing stored.
    out = logged([&] { EXPECT_TRUE(cl->removeClient(pem(c2))); });
    EXPECT_NE(out.find("No entry found in user database"), std::string::npos);
    EXPECT_FALSE(cl->checkClientCert(pem(c2)));

    struct Case {
        const char *what;
        std::function<bool()> call;
        bool result;
        const char *line;
    };
    const Case cases[] = {
        {"check blank", [&] { return cl->checkClientCert(""); }, false, "Client certificate is blank! Nothing to remove"},
        {"remove blank", [&] { return cl->removeClient(""); }, true, "Client certificate is blank! Nothing to remove"},
        {"register blank", [&] { return cl->registerClient("u1", "pw1", ""); }, false, "Client certificate is blank!"},
        {"register garbage", [&] { return cl->registerClient("u1", "pw1", "garbage"); }, false,
         "Unable to convert Client certificate to X509"},
        {"check garbage", [&] { return cl->checkClientCert("garbage"); }, false,
         "Unable to convert Client certificate to X509"},
        {"remove garbage", [&] { return cl->removeClient("garbage"); }, false,
         "Unable to convert Client certificate to X509"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        bool result = !k.result;
        out = logged([&] { result = k.call(); });
        EXPECT_EQ(result, k.result);
        EXPECT_NE(out.find(k.line), std::string::npos) << out;
    }
}

// A registration that fails leaves the certificate's earlier registration, and the password the
// user's other certificates log in with.
TEST_F(ClientSideTest, AFailedRegistrationLeavesTheEarlierOneInForce) {
    ASSERT_TRUE(cl->registerClient("u1", "pw1", pem(c1)));
    ASSERT_TRUE(cl->registerClient("u2", "pw2", pem(c2)));
    const std::string files = slurp(ssl("client_truststore.pem")) + slurp(ssl("CLIENT2USER.txt")) +
                              slurp(ssl("CLIENT2PW.txt"));
    // An empty password: refused before anything is stored.
    EXPECT_FALSE(cl->registerClient("u2", "", pem(c1)));
    // The password file cannot be written: the mapping goes back to the earlier user.
    vasa_set_store_write_hook([](const std::string &tmp) { return tmp.find("CLIENT2PW") == std::string::npos; });
    EXPECT_FALSE(cl->registerClient("u2", "other", pem(c1)));
    vasa_set_store_write_hook(nullptr);
    EXPECT_TRUE(same(login(c1), "u1", "pw1"));
    EXPECT_TRUE(same(login(c2), "u2", "pw2"));
    EXPECT_EQ(slurp(ssl("client_truststore.pem")) + slurp(ssl("CLIENT2USER.txt")) + slurp(ssl("CLIENT2PW.txt")),
              files);
}

}  // namespace
