// PEM text as SOAP requests carry it: "&#xd;" line ends and bodies without header lines.
#include "cert_fixture.h"
#include "vasa_certificate.h"
#include "vasa_util.h"

using namespace vptest;

namespace {

// Checks that certificate and CRL text in the shapes a request may carry is brought back to PEM
// and parsed to the object openssl wrote. The fixture's helpers derive the odd shapes from a clean
// file. Each test parses them through the shared VasaCertificate and compares the thumbprint with
// the one openssl computed, then the text written back with the clean text. The last test checks
// the text repair alone, without a parser.
class CertificateTextTest : public CertTest {
protected:
    // Puts "&#xd;" before each line feed and keeps the line feed: "QUJD\n" becomes "QUJD&#xd;\n".
    static std::string xml_cr(const std::string &text) {
        std::string out;
        for (char c : text) out += c == '\n' ? std::string("&#xd;\n") : std::string(1, c);
        return out;
    }
    // The Base64 lines between the header and the footer, each ending in a line feed.
    static std::string body(const std::string &pemText) {
        size_t start = pemText.find('\n') + 1;
        size_t end = pemText.rfind("-----END");
        return pemText.substr(start, end - start);
    }
    // `digest` hands over a string that the caller must free. A null object or a failed digest
    // gives "", so a parse that failed shows up as a thumbprint mismatch and not as a crash.
    template <typename Obj>
    static std::string thumbprint(Obj *obj, int (*digest)(Obj *, char **)) {
        char *d = nullptr;
        if (!obj || !digest(obj, &d)) return "";
        std::string out(d);
        std::free(d);
        return out;
    }
    VasaCertificate c;
};

TEST_F(CertificateTextTest, RepairedCertificateTextsParseToTheSameCertificate) {
    const std::string file = kit->selfSigned("cert", "/CN=repair.example");
    const std::string clean = pem(file), hash = cert_sha1(file), b = body(clean);
    std::string bNoNl = b.substr(0, b.size() - 1);
    struct Case {
        const char *what;
        std::string text;
    };
    // The header is 27 characters long, so its line feed is at index 27; searching from 28 finds
    // the end of the first Base64 line and puts the doubled "&#xd;" inside the body.
    const Case cases[] = {
        {"clean PEM", clean},
        {"&#xd; line ends", xml_cr(clean)},
        {"bare body", b},
        {"bare body without its last line feed", bNoNl},
        {"bare body with &#xd; line ends", xml_cr(b)},
        {"two &#xd; before a line feed", clean.substr(0, clean.find('\n', 28)) + "&#xd;&#xd;" +
                                             clean.substr(clean.find('\n', 28))},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        X509 *x = c.string_to_x509(k.text);
        EXPECT_EQ(thumbprint(x, create_thumbprint), hash);
        EXPECT_EQ(c.x509_to_string(x), clean);
        X509_free(x);
    }
    // The third text lacks the first ten Base64 characters, so its DER has lost its start. The
    // fourth has a header but no footer, and the repair adds none once it sees a header.
    for (const std::string &bad : {std::string(), std::string("not a certificate"), body(clean).substr(10),
                                   "-----BEGIN CERTIFICATE-----\n" + b}) {
        X509 *x = c.string_to_x509(bad);
        EXPECT_EQ(x, nullptr) << bad;
        X509_free(x);
    }
    EXPECT_EQ(c.x509_to_string(nullptr), "");
}

TEST_F(CertificateTextTest, RepairedCrlTextsParseToTheSameCrl) {
    kit->selfSigned("ca", "/CN=CRL Issuer");
    const std::string file = kit->crl("crl", "ca", 5);
    const std::string clean = pem(file), hash = crl_sha1(file), b = body(clean);
    for (const std::string &text : {clean, xml_cr(clean), b, b.substr(0, b.size() - 1), xml_cr(b)}) {
        X509_CRL *x = c.string_to_x509_CRL(text);
        EXPECT_EQ(thumbprint(x, create_thumbprint_crl), hash) << text;
        EXPECT_EQ(c.x509_CRL_to_string(x), clean);
        X509_CRL_free(x);
    }
    EXPECT_EQ(c.string_to_x509_CRL(""), nullptr);
    EXPECT_EQ(c.string_to_x509_CRL(pem(kit->dir + "/ca.pem")), nullptr);  // a certificate is no CRL
    EXPECT_EQ(c.x509_CRL_to_string(nullptr), "");
}

TEST_F(CertificateTextTest, TransformAndReplaceAll) {
    struct Case {
        std::string in;
        bool crl;
        std::string out;
    };
    const Case cases[] = {
        {"QUJD&#xd;\n", false, "-----BEGIN CERTIFICATE-----\nQUJD\n-----END CERTIFICATE-----\n"},
        {"QUJD", false, "-----BEGIN CERTIFICATE-----\nQUJD\n-----END CERTIFICATE-----\n"},
        {"QUJD\n", false, "-----BEGIN CERTIFICATE-----\nQUJD\n-----END CERTIFICATE-----\n"},
        {"QUJD&#xd;\nREVG", true, "-----BEGIN X509 CRL-----\nQUJD\nREVG\n-----END X509 CRL-----\n"},
        // A text that holds the header stays as it is, footer or not.
        {"-----BEGIN CERTIFICATE-----\nQUJD", false, "-----BEGIN CERTIFICATE-----\nQUJD"},
        {"", false, ""},
    };
    for (const Case &k : cases) {
        std::string text = k.in;
        c.transform(text, k.crl);
        EXPECT_EQ(text, k.out) << k.in;
    }
    std::string s = "a&#xd;&#xd;b&#xd;";
    c.replace_all(s, "&#xd;", "");
    EXPECT_EQ(s, "ab");
    // Text just inserted is not searched again; otherwise replacing "a" by "aa" would not end.
    s = "aaa";
    c.replace_all(s, "a", "aa");
    EXPECT_EQ(s, "aaaaaa");
    // An empty search text matches at any position, so it has to leave the string alone.
    s = "xyz";
    c.replace_all(s, "", "q");
    EXPECT_EQ(s, "xyz");
}

}  // namespace
