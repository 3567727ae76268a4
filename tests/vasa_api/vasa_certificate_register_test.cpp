// The two registrations, whose caller proves itself by an array login: against the simulated array.
#include "cert_sim_fixture.h"
#include "vasa_connection/vasa_certificate_ops.h"
#include "vasa_provider_info.h"

using namespace vptest;

namespace {

// Rebuilds the provider-info singleton for each test once the base fixture is up, and drops it
// before the base goes down, so no test reads a description left by another.
class RegisterTest : public CertSimTest {
protected:
    void SetUp() override {
        CertSimTest::SetUp();
        VasaProviderInfo::destroyInstance();
        ASSERT_NE(VasaProviderInfo::getInstance(), nullptr);
    }
    void TearDown() override {
        VasaProviderInfo::destroyInstance();
        CertSimTest::TearDown();
    }
};

TEST_F(RegisterTest, AClientCertificateIsStoredOnlyForALoginTheArrayAccepts) {
    const std::string c = kit->selfSigned("c", "/CN=vcenter client");
    Vasa_VASAProviderInfo info;
    Vasa_VASAFault fault;
    // Only the password is wrong here, so the refusal has to come from the array login and not
    // from the certificate, which is good.
    std::string out = logged([&] { EXPECT_FALSE(vasa_registerVASACertificate("", "u1", "wrong", pem(c), info, fault)); });
    EXPECT_EQ(fault.getFaultId(), INVALID_LOGIN);
    EXPECT_EQ(fault.getMessageId(), "E0003");
    EXPECT_EQ(fault.getMessage(), "Invalid login : Cannot login to QOR server");
    EXPECT_NE(out.find(" ERROR Failed to authenticate for registerVASACertificate\n"), std::string::npos);
    // The password must stay out of the log on refusal, and again below when the login is
    // accepted.
    EXPECT_EQ(out.find("wrong"), std::string::npos);
    // The login is checked before any store is written, so a refused caller leaves neither the
    // truststore nor the login file behind.
    EXPECT_FALSE(exists(ssl("client_truststore.pem")));
    EXPECT_FALSE(exists(ssl("CLIENT2PW.txt")));
    EXPECT_EQ(info.name, "");

    // Created after the refused attempt, so its words are those of the accepted registration
    // alone.
    GatewayStandIn gateway(ssl("vp_command.txt"), 0);
    out = logged([&] { EXPECT_TRUE(vasa_registerVASACertificate("", "u1", "pw1", pem(c), info, fault)); });
    EXPECT_EQ(out.find("pw1"), std::string::npos);
    EXPECT_EQ(gateway.words(), std::vector<std::string>{"REFRESH_CLIENT"});
    // Without a session id: the provider's description with session id "0".
    Vasa_VASAProviderInfo expected = VasaProviderInfo::getInstance()->getProviderInfo();
    EXPECT_EQ(info.sessionId, "0");
    EXPECT_EQ(info.name, expected.name);
    EXPECT_EQ(info.uid, expected.uid);
    EXPECT_EQ(info.supportedProfile, expected.supportedProfile);
    // The CA thumbprint is empty, so only the mapping under the client's own thumbprint can
    // answer.
    Credential got = cm->retrieveCredential("", cert_sha1(c));
    EXPECT_EQ(got.username, "u1");
    EXPECT_EQ(got.password, "pw1");

    // With a session id: returned as it came. Not a certificate: the manager's fault, nothing sent.
    Vasa_VASAFault bad;
    // The login u2/pw2 is good, so "garbage" gets past the login and fails as a certificate: the
    // fault is "Invalid certificate", not "Invalid login".
    EXPECT_FALSE(vasa_registerVASACertificate("sid-1", "u2", "pw2", "garbage", info, bad));
    EXPECT_EQ(bad.getMessage(), "Invalid certificate : Cannot store the new certificate along with the login");
    EXPECT_TRUE(vasa_registerVASACertificate("sid-1", "u2", "pw2", pem(kit->selfSigned("d", "/CN=d")), info, fault));
    EXPECT_EQ(info.sessionId, "sid-1");
}

TEST_F(RegisterTest, CARootsAreStoredForALoginWhateverTheTrustCookiesSay) {
    const std::string root = kit->selfSigned("vmca", "/CN=Test VMCA");
    Vasa_HttpCookies untrusted;  // vpClientAuthenticated=False, no thumbprints
    Vasa_VASAProviderInfo info;
    Vasa_VASAFault fault;
    EXPECT_FALSE(vasa_registerCACertificatesAndCRLs(untrusted, "u2", "nope", {pem(root)}, {}, info, fault));
    EXPECT_EQ(fault.getMessage(), "Invalid login : Cannot login to QOR server");
    EXPECT_FALSE(exists(ssl("CA_root_truststore.pem")));

    GatewayStandIn gateway(ssl("vp_command.txt"), 0);
    // No session with this id was opened. The registration does not look it up, it only hands it
    // back in the answer.
    untrusted.sessionId = "sid-2";
    EXPECT_TRUE(vasa_registerCACertificatesAndCRLs(untrusted, "u2", "pw2", {pem(root)},
                                                   {pem(kit->crl("crl", "vmca", 24))}, info, fault));
    EXPECT_EQ(gateway.words(), std::vector<std::string>{"REFRESH_CA"});
    EXPECT_EQ(info.sessionId, "sid-2");
    EXPECT_EQ(cm->retrieveCredential(cert_sha1(root)).username, "u2");

    // A second root that does not parse: the manager's fault, nothing stored, nothing sent.
    const std::string other = kit->selfSigned("other", "/CN=Other");
    Vasa_VASAFault bad;
    // The first root is good and the second is not. Roots are taken all or none, so the good one
    // must not gain a login either.
    EXPECT_FALSE(vasa_registerCACertificatesAndCRLs(untrusted, "u1", "pw1", {pem(other), "garbage"}, {}, info, bad));
    EXPECT_EQ(bad.getMessage(), "Invalid certificate : Cannot store the new CA root certificate along with the login");
    EXPECT_EQ(cm->retrieveCredential(cert_sha1(other)).username, "");
    // Still the single REFRESH_CA of the accepted registration above.
    EXPECT_EQ(gateway.words().size(), 1u);
}

TEST_F(RegisterTest, TheVcenterCertificateRegistrationOnlyLogsIn) {
    Vasa_VASAProviderInfo info;
    info.name = "untouched";
    Vasa_VASAFault fault;
    EXPECT_FALSE(vasa_registerVASAWithVcenterCertificate("u1", "wrong", "text", info, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_LOGIN);
    Vasa_VASAFault ok;
    // "text" is no certificate and is accepted all the same: the array login alone decides, and
    // neither the provider description nor the client truststore is touched.
    EXPECT_TRUE(vasa_registerVASAWithVcenterCertificate("u1", "pw1", "text", info, ok));
    EXPECT_EQ(ok.getFaultId(), SUCCESS);
    EXPECT_EQ(info.name, "untouched");
    EXPECT_FALSE(exists(ssl("client_truststore.pem")));
}

}  // namespace
