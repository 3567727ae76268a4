// The certificate operations: who may ask (the gateway's trust cookie and thumbprints, or nothing with
// checking off), then the certificate manager's work, over stores in a scratch root.
#include <filesystem>

#include "cert_fixture.h"
#include "vasa_connection/vasa_certificate_ops.h"
#include "vasa_modes.h"

using namespace vptest;

namespace {

class CertificateOpsTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        install_server("vasa.example");
        ca = kit->selfSigned("vmca", "/CN=Test VMCA");
        ASSERT_TRUE(VasaCACertificate::getInstance()->registerCA("u1", "pw1", {pem(ca)}, {}));
        caHash = cert_sha1(ca);
    }
    std::string ca, caHash;
};

// Each operation's answer to a request the gateway did not trust, one without thumbprints, and the
// same requests with checking switched off.
TEST_F(CertificateOpsTest, TrustTable) {
    struct Op {
        const char *name;
        std::function<bool(const Vasa_HttpCookies &, Vasa_VASAFault &)> call;
        // With checking off and no cookies: the kind (SUCCESS: true) and message.
        Vasa_VASAFaultEnum offKind;
        const char *offMessage;
    };
    std::vector<std::string> list;
    std::string csr;
    const Op ops[] = {
        {"vasa_queryCACertificates",
         [&](const Vasa_HttpCookies &c, Vasa_VASAFault &f) { return vasa_queryCACertificates(c, list, f); }, SUCCESS,
         ""},
        {"vasa_queryCACertificateRevocationLists",
         [&](const Vasa_HttpCookies &c, Vasa_VASAFault &f) { return vasa_queryCACertificateRevocationLists(c, list, f); },
         SUCCESS, ""},
        {"vasa_requestCSR", [&](const Vasa_HttpCookies &c, Vasa_VASAFault &f) { return vasa_requestCSR(c, csr, f); },
         SUCCESS, ""},
        // The login is that of the client's CA: with checking off there is none.
        {"vasa_refreshCACertificatesAndCRLs",
         [&](const Vasa_HttpCookies &c, Vasa_VASAFault &f) {
             return vasa_refreshCACertificatesAndCRLs(c, {pem(ca)}, {}, f);
         },
         INVALID_SESSION, "Invalid session : Invalid session. Please check username and password"},
        // With checking off the trust is not looked at, but a session is still needed.
        {"vasa_registerCASignedProviderCertificate",
         [&](const Vasa_HttpCookies &c, Vasa_VASAFault &f) {
             return vasa_registerCASignedProviderCertificate(c, "", false, f);
         },
         INVALID_SESSION, "Invalid session"},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        struct Row {
            const char *what;
            Vasa_HttpCookies c;
            std::string line;  // the ERROR line; the message is the kind's text, " : " and the line
        };
        const Row rows[] = {
            {"not authenticated", cookies(false, caHash, caHash),
             std::string("Not authenticated, ") + op.name + " stopped!"},
            {"no thumbprints", cookies(true, "", ""), "CA/Client HASH is empty!"},
        };
        for (const Row &r : rows) {
            SCOPED_TRACE(r.what);
            Vasa_VASAFault fault;
            bool result = true;
            std::string out = logged([&] { result = op.call(r.c, fault); });
            EXPECT_FALSE(result);
            EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
            EXPECT_EQ(fault.getMessageId(), "E0003");
            EXPECT_EQ(fault.getMessage(), "Invalid session : " + r.line);
            EXPECT_NE(out.find(" ERROR " + r.line + "\n"), std::string::npos) << out;
        }
        vp_disable_client_cert = true;
        vp_configured_user = "cfg";
        vp_configured_password = "cfg-pw";
        Vasa_VASAFault fault;
        EXPECT_EQ(op.call(cookies(false, "", ""), fault), op.offKind == SUCCESS);
        EXPECT_EQ(fault.getFaultId(), op.offKind);
        EXPECT_EQ(fault.getMessage(), op.offMessage);
        vp_disable_client_cert = false;
    }
}

TEST_F(CertificateOpsTest, ListingsAndTheSigningRequest) {
    std::vector<std::string> certs;
    Vasa_VASAFault fault;
    ASSERT_TRUE(vasa_queryCACertificates(cookies(true, caHash, ""), certs, fault));
    EXPECT_EQ(certs, (std::vector<std::string>{pem(ca), pem(ssl("server.pem"))}));
    std::vector<std::string> crls{"kept"};
    ASSERT_TRUE(vasa_queryCACertificateRevocationLists(cookies(true, "", "any"), crls, fault));
    EXPECT_EQ(crls, std::vector<std::string>{"kept"});

    // A client that sent its own thumbprint only: no CA login to make a request for.
    std::string csr;
    Vasa_VASAFault noCa;
    EXPECT_FALSE(vasa_requestCSR(cookies(true, "", caHash), csr, noCa));
    EXPECT_EQ(noCa.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(noCa.getMessage(), "Error has occurred. Details: Storage fault : No CA hash!");
    EXPECT_FALSE(exists(ssl("server.csr")));
    ASSERT_TRUE(vasa_requestCSR(cookies(true, caHash, ""), csr, fault));
    EXPECT_EQ(csr, slurp(ssl("server.csr")));
    // Without a server certificate to take the name from, no request can be made.
    std::filesystem::remove(ssl("server.pem"));
    Vasa_VASAFault failed;
    EXPECT_FALSE(vasa_requestCSR(cookies(true, caHash, ""), csr, failed));
    EXPECT_EQ(failed.getMessage(),
              "Error has occurred. Details: Storage fault : Unable to generate Certificate Signing Request");
}

}  // namespace
