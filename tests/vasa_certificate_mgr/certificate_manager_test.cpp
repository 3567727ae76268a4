// The certificate manager: whose login a thumbprint stands for, and the processing of the certificate
// operations (their gateway commands read by a stand-in for the gateway).
#include <filesystem>

#include "cert_fixture.h"
#include "cert_sim_fixture.h"
#include "vasa_certificate_manager.h"
#include "vasa_modes.h"
#include "vasa_store_file.h"
#include "vasa_timing.h"

using namespace vptest;

namespace {

TEST_F(ManagerTest, CreatingTheManagerCreatesTheCertificateObjectsAndNamesTheCommandFile) {
    EXPECT_EQ(file, ssl("vp_command.txt"));
    EXPECT_EQ(VasaCertificateManager::getInstance(), cm);
    VasaCertificateManager::destroyInstance();
    // Destroying the manager destroyed the objects it owned: a new manager loads the files again.
    const std::string a = kit->selfSigned("a", "/CN=Root A");
    spit(ssl("CA2USER.txt"), cert_sha1(a) + "=u1\n");
    spit(ssl("CA2PW.txt"), "u1=cHcx\n\n");  // Base64 of "pw1", as older files hold it
    cm = VasaCertificateManager::getInstance();
    Credential c = cm->retrieveCredential(cert_sha1(a));
    EXPECT_EQ(c.username, "u1");
    EXPECT_EQ(c.password, "pw1");
    EXPECT_EQ(c.hash, "");
}

TEST_F(ManagerTest, CredentialOfAClientItsOwnMappingFirstThenItsCAs) {
    const std::string a = kit->selfSigned("a", "/CN=Root A");       // a CA with a complete login
    const std::string b = kit->selfSigned("b", "/CN=Root B");       // a CA whose user has no password
    const std::string c = kit->selfSigned("c", "/CN=client");       // a client registered on its own
    const std::string both = kit->selfSigned("both", "/CN=both");  // complete on either side
    ASSERT_TRUE(VasaCACertificate::getInstance()->registerCA("ca-user", "ca-pw", {pem(a)}, {}));
    ASSERT_TRUE(VasaDBCA2User::getInstance()->setUser(cert_sha1(b).c_str(), "no-password"));
    ASSERT_TRUE(VasaClientCertificate::getInstance()->registerClient("cl-user", "cl-pw", pem(c)));
    ASSERT_TRUE(VasaCACertificate::getInstance()->registerCA("ca-both", "pw-both", {pem(both)}, {}));
    ASSERT_TRUE(VasaClientCertificate::getInstance()->registerClient("cl-both", "pw-cl-both", pem(both)));
    const std::string A = cert_sha1(a), B = cert_sha1(b), C = cert_sha1(c), BOTH = cert_sha1(both);
    const std::string unknown = "0123456789abcdef0123456789abcdef01234567";
    struct Case {
        std::string ca, client;
        const char *user, *password;
        std::string matched;
    };
    const Case cases[] = {
        {A, "", "ca-user", "ca-pw", A},
        // A client registered on its own is its own user, whatever its CA's mapping says.
        {A, C, "cl-user", "cl-pw", C},
        // The client's CA is trusted but stands for nobody: the client's own registration counts.
        {B, C, "cl-user", "cl-pw", C},
        {unknown, C, "cl-user", "cl-pw", C},
        {"", C, "cl-user", "cl-pw", C},
        // A client registered nowhere is its CA's.
        {A, unknown, "ca-user", "ca-pw", A},
        // The client thumbprint alone, passed where the CA's would go.
        {C, "", "cl-user", "cl-pw", C},
        {B, "", "", "", ""},
        {unknown, unknown, "", "", ""},
        {BOTH, BOTH, "cl-both", "pw-cl-both", BOTH},
        // One thumbprint alone: its CA side first, as before.
        {BOTH, "", "ca-both", "pw-both", BOTH},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.ca + " / " + k.client);
        std::string matched = "x";
        Credential got = cm->retrieveCredential(k.ca, k.client, &matched);
        EXPECT_EQ(got.username, k.user);
        EXPECT_EQ(got.password, k.password);
        EXPECT_EQ(got.hash, "");
        EXPECT_EQ(matched, k.matched);
    }
    // Checking switched off: the configured user, whatever the thumbprints.
    vp_disable_client_cert = true;
    vp_configured_user = "cfg";
    vp_configured_password = "cfg-pw";
    for (const Case &k : cases) {
        Credential got = cm->retrieveCredential(k.ca, k.client);
        EXPECT_EQ(got.username, "cfg");
        EXPECT_EQ(got.password, "cfg-pw");
    }
    EXPECT_EQ(cm->retrieveCredential("").username, "cfg");
}

TEST_F(ManagerTest, RegisteringAndRefreshingCAsTellsTheGatewayOnlyAboutChanges) {
    const std::string a = kit->selfSigned("a", "/CN=Root A");
    const std::string crlA = kit->crl("crl-a", "a", 24);
    Vasa_VASAFault fault;
    {
        GatewayStandIn gateway(file, 0);
        ASSERT_TRUE(cm->processRegisterCACertificatesAndCRLs("u1", "pw1", {pem(a)}, {pem(crlA)}, fault));
        EXPECT_EQ(gateway.words(), std::vector<std::string>{"REFRESH_CA"});
    }
    // Nothing new: true, and no command written (no gateway runs; a command would never be taken).
    std::string out;
    out = logged([&] { EXPECT_TRUE(cm->processRefreshCACertificatesAndCRLs(cert_sha1(a), {pem(a)}, {pem(crlA)}, fault)); });
    EXPECT_FALSE(exists(file));
    EXPECT_EQ(out.find("Writing command"), std::string::npos);
    EXPECT_NE(out.find("Certificate already exists no need to update"), std::string::npos);

    // A failing new root: the fault passes through, the old root stays in force, nothing sent.
    const std::string renewed = kit->selfSigned("a2", "/CN=Root A");
    Vasa_VASAFault bad;
    EXPECT_FALSE(cm->processRefreshCACertificatesAndCRLs(cert_sha1(a), {pem(renewed), "garbage"}, {}, bad));
    EXPECT_EQ(bad.getFaultId(), INVALID_CERTIFICATE);
    EXPECT_FALSE(exists(file));
    EXPECT_EQ(cm->retrieveCredential(cert_sha1(a)).username, "u1");

    // The renewed root: stored, the gateway told.
    {
        GatewayStandIn gateway(file, 0);
        EXPECT_TRUE(cm->processRefreshCACertificatesAndCRLs(cert_sha1(a), {pem(renewed)}, {}, fault));
        EXPECT_EQ(gateway.words(), std::vector<std::string>{"REFRESH_CA"});
    }
    EXPECT_EQ(cm->retrieveCredential(cert_sha1(renewed)).username, "u1");
    EXPECT_EQ(cm->retrieveCredential(cert_sha1(a)).username, "");

    // A registration that stores nothing sends nothing.
    Vasa_VASAFault refused;
    EXPECT_FALSE(cm->processRegisterCACertificatesAndCRLs("u2", "", {pem(a)}, {}, refused));
    EXPECT_EQ(refused.getFaultId(), INVALID_CERTIFICATE);
    EXPECT_EQ(refused.getMessage(),
              "Invalid certificate : Cannot store the new CA root certificate along with the login");
    EXPECT_FALSE(exists(file));
}

TEST_F(ManagerTest, ListingsGiveTheTrustedCAsThenTheProvidersOwnCertificate) {
    std::vector<std::string> certs, crls;
    // No server certificate: the CAs listed so far stay, and false.
    const std::string a = kit->selfSigned("a", "/CN=Root A");
    ASSERT_TRUE(VasaCACertificate::getInstance()->registerCA("u1", "pw1", {pem(a)}, {pem(kit->crl("crl", "a", 1))}));
    EXPECT_FALSE(cm->processQueryCACertificates(certs));
    EXPECT_EQ(certs, std::vector<std::string>{pem(a)});
    install_server("vasa.example");
    certs.clear();
    EXPECT_TRUE(cm->processQueryCACertificates(certs));
    EXPECT_EQ(certs, (std::vector<std::string>{pem(a), pem(ssl("server.pem"))}));
    EXPECT_TRUE(cm->processQueryCRLs(crls));
    EXPECT_EQ(crls.size(), 1u);
}

TEST_F(ManagerTest, ListingWithAnEmptyTrustStoreGivesJustTheProvidersCertificate) {
    install_server("vasa.example");
    std::vector<std::string> certs, crls;
    EXPECT_TRUE(cm->processQueryCACertificates(certs));
    EXPECT_EQ(certs, std::vector<std::string>{pem(ssl("server.pem"))});
    EXPECT_TRUE(cm->processQueryCRLs(crls));
    EXPECT_TRUE(crls.empty());
}

// requestCSR and the CA-signed certificate that comes back for it.
TEST_F(ManagerTest, OnlyACertificateForTheRequestsKeyAndInDateIsInstalled) {
    install_server("192.0.2.7");
    VasaCertificateManager::destroyInstance();
    cm = VasaCertificateManager::getInstance();
    std::string csr;
    ASSERT_TRUE(cm->processRequestCSR(csr, Credential()));
    const std::string csrFile = kit->dir + "/provider.csr";
    spit(csrFile, csr);
    EXPECT_NE(sh_out("openssl req -in '" + csrFile + "' -verify -noout"), "");
    kit->selfSigned("vmca", "/CN=Test VMCA");
    const std::string good = kit->signRequest("good", csrFile, "vmca");

    const std::string installed = slurp(ssl("server.pem"));
    struct Case {
        const char *what;
        std::string text;
        const char *message;
    };
    const Case refused[] = {
        {"another key", pem(kit->signRequest("other", kit->request("other", "/CN=192.0.2.7"), "vmca")),
         "Invalid certificate : Certificate does not match the provider's signing request"},
        {"expired", pem(kit->signRequest("expired", csrFile, "vmca", "20000101000000Z", "20010101000000Z")),
         "Invalid certificate : Certificate is not within its validity dates"},
        {"not yet valid", pem(kit->signRequest("future", csrFile, "vmca", "20990101000000Z", "20991231000000Z")),
         "Invalid certificate : Certificate is not within its validity dates"},
        {"not a certificate", "garbage", "Invalid certificate : Not a valid provider certificate"},
    };
    for (const Case &k : refused) {
        SCOPED_TRACE(k.what);
        Vasa_VASAFault fault;
        EXPECT_FALSE(cm->processSignedProviderCertificate(k.text, fault));
        EXPECT_EQ(fault.getFaultId(), INVALID_CERTIFICATE);
        EXPECT_EQ(fault.getMessage(), k.message);
        EXPECT_EQ(slurp(ssl("server.pem")), installed);
        EXPECT_FALSE(exists(file));
    }
    // Empty: nothing stored, nothing sent.
    Vasa_VASAFault fault;
    EXPECT_TRUE(cm->processSignedProviderCertificate("", fault));
    EXPECT_EQ(slurp(ssl("server.pem")), installed);
    EXPECT_FALSE(exists(file));

    GatewayStandIn gateway(file, 0);
    EXPECT_TRUE(cm->processSignedProviderCertificate(pem(good), fault));
    EXPECT_EQ(slurp(ssl("server.pem")), pem(good));
    EXPECT_EQ(gateway.words(), std::vector<std::string>{"REFRESH_PROVIDER_CERT"});
    EXPECT_EQ(sh_out("openssl x509 -in '" + ssl("server.pem") + "' -noout -pubkey"),
              sh_out("openssl pkey -in '" + ssl("server.csr.key") + "' -pubout"));
}

// A certificate signed for one request, installed while the next request is being written: it is
// checked against the key that request leaves, never against the one it replaces.
std::atomic<bool> g_racing{false};
std::function<void()> g_during_request;
bool run_during_request_key(const std::string &tmp) {
    const std::string key = "/server.csr.key.tmp";
    if (tmp.size() >= key.size() && tmp.compare(tmp.size() - key.size(), key.size(), key) == 0 &&
        !g_racing.exchange(true))
        g_during_request();
    return true;
}

TEST_F(ManagerTest, ACertificateInstalledDuringANewRequestIsCheckedAgainstTheNewKey) {
    install_server("192.0.2.7");
    VasaCertificateManager::destroyInstance();
    cm = VasaCertificateManager::getInstance();
    vp_set_interval_ms(VP_IV_GW_COMMAND_WAIT, 20);
    std::string csr;
    ASSERT_TRUE(cm->processRequestCSR(csr, Credential()));
    spit(kit->dir + "/first.csr", csr);
    kit->selfSigned("vmca", "/CN=Test VMCA");
    const std::string forFirst = pem(kit->signRequest("first", kit->dir + "/first.csr", "vmca"));
    const std::string installed = slurp(ssl("server.pem"));

    bool result = true;
    Vasa_VASAFault fault;
    std::thread installer;
    g_racing = false;
    g_during_request = [&] {
        installer = std::thread([&] { result = cm->processSignedProviderCertificate(forFirst, fault); });
        // Long enough for an unserialised check to read the first request's key.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    vasa_set_store_write_hook(run_during_request_key);
    ASSERT_TRUE(cm->processRequestCSR(csr, Credential()));
    vasa_set_store_write_hook(nullptr);
    ASSERT_TRUE(g_racing);
    installer.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(fault.getMessage(), "Invalid certificate : Certificate does not match the provider's signing request");
    EXPECT_EQ(slurp(ssl("server.pem")), installed);
}

// Registering a client certificate logs in to the simulated array with the given user first.
TEST_F(CertSimTest, RegistrationNeedsALoginTheArrayAccepts) {
    const std::string c = kit->selfSigned("c", "/CN=vcenter client");
    Vasa_VASAFault fault;
    EXPECT_FALSE(cm->registerCertificate("u1", "wrong", pem(c), fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_LOGIN);
    EXPECT_EQ(fault.getMessage(), "Invalid login : Cannot login to QOR server");
    EXPECT_FALSE(exists(ssl("client_truststore.pem")));
    EXPECT_FALSE(exists(ssl("vp_command.txt")));
    EXPECT_EQ(cm->retrieveCredential("", cert_sha1(c)).username, "");

    Vasa_VASAFault bad;
    EXPECT_FALSE(cm->registerCertificate("u1", "pw1", "garbage", bad));
    EXPECT_EQ(bad.getMessage(), "Invalid certificate : Cannot store the new certificate along with the login");

    GatewayStandIn gateway(ssl("vp_command.txt"), 0);
    EXPECT_TRUE(cm->processRegisterVASACertificate("u1", "pw1", pem(c), fault));
    EXPECT_EQ(gateway.words(), std::vector<std::string>{"REFRESH_CLIENT"});
    Credential got = cm->retrieveCredential("", cert_sha1(c));
    EXPECT_EQ(got.username, "u1");
    EXPECT_EQ(got.password, "pw1");
    EXPECT_TRUE(cm->authenticate("u1", "pw1"));
}

}  // namespace
