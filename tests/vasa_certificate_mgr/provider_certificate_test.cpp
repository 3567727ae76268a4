// The provider certificate: signing requests checked with the openssl program, the signed certificate
// stored, validity told apart.
#include <filesystem>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <thread>

#include "cert_fixture.h"
#include "vasa_pem.h"
#include "vasa_provider_certificate.h"

using namespace vptest;

namespace {

// The tests put a server certificate in place, let the provider object work on it, and check the
// resulting files from outside, with the openssl program or by parsing them with the library,
// instead of relying on the object's own answers.
class ProviderCertTest : public CertTest {
protected:
    // Installs a server certificate with subject `subj` and makes the instance.
    VasaProviderCertificate *with_server(const std::string &subj) {
        // Tests call this in a loop; without overwrite_existing the second copy would throw
        // because server.pem is already there.
        std::filesystem::copy_file(kit->selfSigned("server", subj), ssl("server.pem"),
                                   std::filesystem::copy_options::overwrite_existing);
        // The file must be in place first, as getInstance looks at server.pem when it makes a new
        // object.
        VasaProviderCertificate::destroyInstance();
        return VasaProviderCertificate::getInstance();
    }
    // With -verify, openssl checks the request's signature against the public key inside it;
    // callers look for "verify OK" in the same text.
    std::string req_text() { return sh_out("openssl req -in '" + ssl("server.csr") + "' -verify -noout -text"); }
    // The alternative names of the request, as "DNS:<name>" / "IP:<a.b.c.d>".
    std::vector<std::string> san_of_request() {
        std::vector<std::string> out;
        std::string bytes = slurp(ssl("server.csr"));
        // The BIO reads from `bytes` without copying, so the string has to live until parsing is
        // done.
        BIO *bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
        X509_REQ *req = PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        // An unparsable request gives an empty list, which then fails the comparison with the
        // expected names.
        if (!req) return out;
        STACK_OF(X509_EXTENSION) *exts = X509_REQ_get_extensions(req);
        // Null if the request has no such extension; the count of a null stack is -1, so the loop
        // below is skipped.
        GENERAL_NAMES *names = static_cast<GENERAL_NAMES *>(X509V3_get_d2i(exts, NID_subject_alt_name, nullptr, nullptr));
        for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
            GENERAL_NAME *n = sk_GENERAL_NAME_value(names, i);
            int type = 0;
            ASN1_STRING *v = static_cast<ASN1_STRING *>(GENERAL_NAME_get0_value(n, &type));
            std::string value(reinterpret_cast<const char *>(ASN1_STRING_get0_data(v)),
                              static_cast<size_t>(ASN1_STRING_length(v)));
            if (type == GEN_DNS) out.push_back("DNS:" + value);
            // Only four-byte addresses are listed. A 16-byte one would leave no entry and so show
            // up as a difference from the expected names.
            if (type == GEN_IPADD && value.size() == 4) {
                const unsigned char *b = reinterpret_cast<const unsigned char *>(value.data());
                out.push_back("IP:" + std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
                              "." + std::to_string(b[3]));
            }
        }
        GENERAL_NAMES_free(names);
        sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
        X509_REQ_free(req);
        return out;
    }
    // Prints the public half of a private key file, in the same PEM form that `req -pubkey` and
    // `x509 -pubkey` print, so the texts can be compared directly.
    std::string pubkey_of_key(const std::string &key) { return sh_out("openssl pkey -in '" + key + "' -pubout"); }
    Credential cred;
};

TEST_F(ProviderCertTest, SigningRequestCarriesTheCommonNameAsAlternativeName) {
    struct Case {
        const char *cn;
        std::vector<std::string> san;
        // Null skips this check; san_of_request then decides alone, since it sees entry borders
        // that printed text may blur.
        const char *text;  // what `openssl req -text` shows
    };
    // A dotted address becomes an IP entry and everything else a DNS entry, including the IPv6
    // address in the third case.
    const Case cases[] = {
        {"192.0.2.10", {"IP:192.0.2.10"}, "IP Address:192.0.2.10"},
        {"vasa.example.com", {"DNS:vasa.example.com"}, "DNS:vasa.example.com"},
        {"2001:db8::1", {"DNS:2001:db8::1"}, "DNS:2001:db8::1"},
        // One name, whatever it holds: the common name never adds entries of its own.
        {"a.example\\, IP:10.9.8.7", {"DNS:a.example, IP:10.9.8.7"}, nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.cn);
        auto *pc = with_server(std::string("/O=Array/CN=") + k.cn);
        const std::string serverBefore = slurp(ssl("server.pem"));
        // Not a key at all: the request must succeed without using this file, and the text must
        // still be there afterwards.
        spit(ssl("server.key"), "untouched key");
        std::string csr;
        ASSERT_TRUE(pc->generate_server_CSR(csr, cred));
        EXPECT_EQ(csr, slurp(ssl("server.csr")));
        EXPECT_EQ(san_of_request(), k.san);
        std::string text = req_text();
        EXPECT_NE(text.find("verify OK"), std::string::npos) << text;
        EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos) << text;
        EXPECT_EQ(text.find("sha1"), std::string::npos) << text;
        EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos) << text;
        EXPECT_NE(text.find("Exponent: 65537"), std::string::npos) << text;
        // Only the common name comes from the server certificate. Its "O=Array" is not taken over;
        // the other parts are fixed.
        EXPECT_NE(text.find("Subject: C = US, ST = CA, O = Vexa, OU = Kelm, CN = "), std::string::npos) << text;
        if (k.text) {
            EXPECT_NE(text.find(k.text), std::string::npos) << text;
        }
        // The key file is the request's key; the server's own files stay.
        EXPECT_EQ(pubkey_of_key(ssl("server.csr.key")),
                  sh_out("openssl req -in '" + ssl("server.csr") + "' -pubkey -noout"));
        EXPECT_EQ(slurp(ssl("server.pem")), serverBefore);
        EXPECT_EQ(slurp(ssl("server.key")), "untouched key");
    }
}

TEST_F(ProviderCertTest, RequestFilesArePrivateAndMadeOneRunAtATime) {
    auto *pc = with_server("/CN=10.1.2.3");
    // With no mask, the 0600 checked below can come only from the code that creates the files. The
    // mask belongs to the whole process, so it is restored only after the second thread has ended.
    mode_t old = umask(0);
    std::string a, b;
    std::thread t([&] { EXPECT_TRUE(pc->generate_server_CSR(a, cred)); });
    EXPECT_TRUE(pc->generate_server_CSR(b, cred));
    t.join();
    umask(old);
    EXPECT_EQ(mode_of(ssl("server.csr.key")), 0600u);
    EXPECT_EQ(mode_of(ssl("server.csr")), 0600u);
    // Each run makes a request of its own, so the file must equal one of the two strings in full.
    EXPECT_NE(a, b);
    EXPECT_TRUE(slurp(ssl("server.csr")) == a || slurp(ssl("server.csr")) == b);
    // If the runs could interleave, the request of one might end up beside the key of the other,
    // and the public keys would differ.
    EXPECT_EQ(pubkey_of_key(ssl("server.csr.key")),
              sh_out("openssl req -in '" + ssl("server.csr") + "' -pubkey -noout"));
}

// Three reasons to refuse, one after another: a subject without a common name, no certificate
// file, and a blank one. None may leave a request or key file behind.
TEST_F(ProviderCertTest, NoCommonNameOrNoCertificateMakesNoRequest) {
    auto *pc = with_server("/O=No Common Name");
    std::string csr = "left";
    EXPECT_FALSE(pc->generate_server_CSR(csr, cred));
    std::filesystem::remove(ssl("server.pem"));
    EXPECT_FALSE(pc->generate_server_CSR(csr, cred));
    spit(ssl("server.pem"), "");
    EXPECT_FALSE(pc->generate_server_CSR(csr, cred));
    EXPECT_FALSE(exists(ssl("server.csr")));
    EXPECT_FALSE(exists(ssl("server.csr.key")));
}

TEST_F(ProviderCertTest, StoringTheSignedCertificate) {
    auto *pc = with_server("/CN=old.example");
    const std::string signedFile = kit->selfSigned("signed", "/CN=new.example");
    struct Case {
        std::string text;
        Vasa_VASAFaultEnum kind;
        const char *message;
    };
    const Case cases[] = {
        {"", INVALID_CERTIFICATE, "Invalid certificate : Signed provider certificate is blank"},
        {"garbage", INVALID_CERTIFICATE, "Invalid certificate : Not a valid provider certificate"},
    };
    // Blank text and unparsable text give the same fault kind and message id; only the detail in
    // the message tells them apart.
    for (const Case &k : cases) {
        Vasa_VASAFault fault;
        EXPECT_FALSE(pc->store_VMCASigned_server_cert(k.text, fault));
        EXPECT_EQ(fault.getFaultId(), k.kind);
        EXPECT_EQ(fault.getMessageId(), "E0003");
        EXPECT_EQ(fault.getMessage(), k.message);
    }
    const std::string before = slurp(ssl("server.pem"));
    EXPECT_NE(before.find("BEGIN CERTIFICATE"), std::string::npos);

    mode_t old = umask(0);
    Vasa_VASAFault fault;
    // The result is kept and asserted after the mask is restored, because a failing ASSERT returns
    // at once and would leave the mask at zero.
    bool ok = pc->store_VMCASigned_server_cert(pem(signedFile), fault);
    umask(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ(slurp(ssl("server.pem")), pem(signedFile));
    EXPECT_EQ(mode_of(ssl("server.pem")), 0600u);
    std::string listed;
    ASSERT_TRUE(pc->get_VMCASigned_server_cert(listed));
    EXPECT_EQ(listed, pem(signedFile));

    // The file cannot be replaced: a storage fault, nothing changed.
    std::filesystem::remove(ssl("server.pem"));
    // A directory at the path keeps a file from taking its place, whatever rights the test runs
    // with.
    std::filesystem::create_directories(ssl("server.pem"));
    Vasa_VASAFault storage;
    EXPECT_FALSE(pc->store_VMCASigned_server_cert(pem(signedFile), storage));
    EXPECT_EQ(storage.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(storage.getMessage(), "Error has occurred. Details: Storage fault : Unable to process provider certificate");
    std::string param;
    // The parameter holds just the detail with its leading " : ", the part that follows "Storage
    // fault" in the message.
    EXPECT_TRUE(storage.getKeyValue("param0", param));
    EXPECT_EQ(param, " : Unable to process provider certificate");
    EXPECT_FALSE(pc->get_VMCASigned_server_cert(listed));
}

TEST_F(ProviderCertTest, ExpiredAndNotYetValidAreToldApart) {
    auto *pc = with_server("/CN=valid.example");
    struct Case {
        const char *what;
        std::string file;
        // A certificate whose time has not begun counts as not expired, so only the log text
        // separates it from a valid one.
        bool expired;
        const char *logText;
    };
    const Case cases[] = {
        {"valid", kit->selfSigned("valid", "/CN=valid"), false, "The certificate has NOT expired"},
        {"not yet valid", kit->dated("future", "/CN=future", "20990101000000Z", "20991231000000Z"), false,
         "The certificate date has not started yet"},
        {"expired", kit->dated("past", "/CN=past", "20000101000000Z", "20010101000000Z"), true,
         "The certificte has expired"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        X509 *x = vasa_pem_to_x509(pem(k.file));
        ASSERT_TRUE(x);
        bool expired = false;
        std::string log = logged([&] { expired = pc->is_certificate_expired(x); });
        // The check does not take the object over; it stays the caller's to free.
        X509_free(x);
        EXPECT_EQ(expired, k.expired);
        EXPECT_NE(log.find(k.logText), std::string::npos) << log;
    }
}

TEST_F(ProviderCertTest, StartUpOnlyLogsWhatItFinds) {
    struct Case {
        const char *what;
        // Kept apart from "", which writes a file of zero length and leads to another log text.
        std::string bytes;  // the server certificate file; "-" for none
        const char *logText;
        // True also when there is no certificate to look at: a missing or blank file counts as
        // expired.
        bool expired;
    };
    const Case cases[] = {
        {"missing", "-", "No server certificate file found", true},
        {"empty", "", "Vasa provider server certificate file is blank", true},
        {"expired", pem(kit->dated("past", "/CN=past", "20000101000000Z", "20010101000000Z")),
         "Vasa provider server certificate has expired. Continuing starting up...", true},
        {"valid", pem(kit->selfSigned("ok", "/CN=ok")), "Vasa Provider server certificate was loaded.", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::filesystem::remove(ssl("server.pem"));
        if (k.bytes != "-") spit(ssl("server.pem"), k.bytes);
        // The messages are logged while the object is being made, so each case needs a new one,
        // created inside logged().
        VasaProviderCertificate::destroyInstance();
        VasaProviderCertificate *pc = nullptr;
        std::string log = logged([&] { pc = VasaProviderCertificate::getInstance(); });
        ASSERT_NE(pc, nullptr);
        EXPECT_NE(log.find(k.logText), std::string::npos) << log;
        // True in all four cases, even with a missing or expired certificate: what start-up finds
        // is reported but does not stop it.
        EXPECT_TRUE(pc->check_server_certificate());
        EXPECT_EQ(pc->has_server_certificate_expired(), k.expired);
    }
}

TEST_F(ProviderCertTest, SelfSignedCertificate) {
    auto *pc = VasaProviderCertificate::getInstance();
    mode_t old = umask(0);
    bool ok = pc->generate_server_certificate();
    umask(old);
    ASSERT_TRUE(ok);
    EXPECT_EQ(mode_of(ssl("server.key")), 0600u);
    EXPECT_EQ(mode_of(ssl("server.pem")), 0600u);
    std::string text = sh_out("openssl x509 -in '" + ssl("server.pem") + "' -noout -text");
    EXPECT_NE(text.find("Signature Algorithm: sha256WithRSAEncryption"), std::string::npos) << text;
    EXPECT_NE(text.find("Subject: C = US, ST = CA, O = Vexa, OU = Kelm"), std::string::npos) << text;
    EXPECT_NE(text.find("Issuer: C = US, ST = CA, O = Vexa, OU = Kelm"), std::string::npos) << text;
    // The certificate serves as its own authority here, which works only if it is signed with its
    // own key.
    EXPECT_TRUE(sh("openssl verify -CAfile '" + ssl("server.pem") + "' '" + ssl("server.pem") + "'"));
    // server.key and server.pem must belong together, so the public key is taken from both and
    // compared.
    EXPECT_EQ(pubkey_of_key(ssl("server.key")),
              sh_out("openssl x509 -in '" + ssl("server.pem") + "' -pubkey -noout"));
    // Asked of the same object that generated the certificate, without making it anew.
    EXPECT_FALSE(pc->has_server_certificate_expired());
}

TEST_F(ProviderCertTest, FirstDottedAddressOfTheNetworkRecords) {
    auto *pc = VasaProviderCertificate::getInstance();
    std::vector<QorNetType> nets(2);
    nets[0].iplist.resize(1);
    nets[0].iplist[0].ipaddr = "fe80::1";
    nets[1].iplist.resize(2);
    nets[1].iplist[0].ipaddr = "10.0.0.5";
    nets[1].iplist[1].ipaddr = "10.0.0.6";
    std::string vip = "unchanged";
    // With no records the caller's value stays as it was; it is not cleared.
    pc->parse_ipv4({}, vip);
    EXPECT_EQ(vip, "unchanged");
    pc->parse_ipv4(nets, vip);
    EXPECT_EQ(vip, "10.0.0.5");
}

}  // namespace
