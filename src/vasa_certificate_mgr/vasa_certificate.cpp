/*
 * Turns certificate and CRL text into OpenSSL objects and back. Parsing works on a copy of the
 * caller's text: transform repairs the copy, the PEM helper parses it, and parse_certificate and
 * parse_crl then add the thumbprint through one shared template. The functions keep no state, so
 * calls do not depend on each other. Failure shows as a null pointer or an empty string.
 */
#include "vasa_certificate.h"

#include <openssl/pem.h>

#include "log.h"
#include "vasa_pem.h"

namespace {

const char kXmlCr[] = "&#xd;";
const char kCertHeader[] = "-----BEGIN CERTIFICATE-----\n";
const char kCertFooter[] = "-----END CERTIFICATE-----\n";
const char kCrlHeader[] = "-----BEGIN X509 CRL-----\n";
const char kCrlFooter[] = "-----END X509 CRL-----\n";

bool ends_with_newline(const std::string &text) { return !text.empty() && text.back() == '\n'; }

// Only the header decides: text that already contains it is left as it is, footer included. The
// header constant ends in a line feed, so "&#xd;" must be gone before this search or a header
// followed by it would not match.
void wrap(std::string &src, const char *header, const char *footer, bool needNL) {
    if (src.find(header) != std::string::npos) return;
    src.insert(0, header);
    if (needNL) src += '\n';
    src += footer;
}

}  // namespace

X509 *VasaCertificate::string_to_x509(std::string cert) {
    // Empty input ends here, without the SEVERE line that transform would log for it.
    if (cert.empty()) return nullptr;
    transform(cert, false);
    return vasa_pem_to_x509(cert);
}

X509_CRL *VasaCertificate::string_to_x509_CRL(std::string crl) {
    if (crl.empty()) return nullptr;
    transform(crl, true);
    return vasa_pem_to_crl(crl);
}

namespace {

// Serves both smart pointer types. A failed digest also gives an empty pointer, and reset frees
// the parsed object, so `hash` may be used only when the result is not empty.
template <typename Ptr>
Ptr with_thumbprint(Ptr obj, std::string &hash, const char *convertError, const char *hashError) {
    if (!obj) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s", convertError);
        return obj;
    }
    if (!vasa_thumbprint(obj.get(), hash)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s", hashError);
        obj.reset();
    }
    return obj;
}

}  // namespace

X509Ptr VasaCertificate::parse_certificate(const std::string &text, std::string &hash, const char *convertError,
                                           const char *hashError) {
    return with_thumbprint(X509Ptr(string_to_x509(text)), hash, convertError, hashError);
}

X509CrlPtr VasaCertificate::parse_crl(const std::string &text, std::string &hash, const char *convertError,
                                      const char *hashError) {
    return with_thumbprint(X509CrlPtr(string_to_x509_CRL(text)), hash, convertError, hashError);
}

std::string VasaCertificate::x509_to_string(X509 *x509) {
    if (!x509) return std::string();
    std::string text = vasa_bio_text([x509](BIO *bio) { return PEM_write_bio_X509(bio, x509) == 1; });
    if (text.empty()) log_debug(LOG_SEVERE, __FILE__, __LINE__, "Error in converting X509 to string!");
    return text;
}

std::string VasaCertificate::x509_CRL_to_string(X509_CRL *x509_crl) {
    if (!x509_crl) return std::string();
    std::string text = vasa_bio_text([x509_crl](BIO *bio) { return PEM_write_bio_X509_CRL(bio, x509_crl) == 1; });
    if (text.empty()) log_debug(LOG_SEVERE, __FILE__, __LINE__, "Error in converting X509_CRL to string!");
    return text;
}

void VasaCertificate::transform(std::string &cert, bool crl) {
    if (cert.empty()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Certificate raw data is empty!");
        return;
    }
    // Each "&#xd;" stands before the line feed it belonged to: removing it leaves that line feed.
    replace_all(cert, kXmlCr, "");
    // The footer's line feed: see insert_header_crl.
    if (crl)
        insert_header_crl(cert);
    else
        insert_header(!ends_with_newline(cert), cert);
    log_debug(LOG_INFO, __FILE__, __LINE__, "After transformation, the certificate is\n%s", cert.c_str());
}

void VasaCertificate::replace_all(std::string &src, const std::string &old, const std::string &newstr) {
    // An empty `old` matches at every position, so the loop below would never end.
    if (old.empty()) return;
    // The search resumes behind the inserted text, so a `newstr` that contains `old` is not
    // replaced again: "a" by "aa" turns "ba" into "baa" and stops.
    for (size_t at = src.find(old); at != std::string::npos; at = src.find(old, at + newstr.size())) {
        src.replace(at, old.size(), newstr);
    }
}

void VasaCertificate::insert_header(bool needNLFooter, std::string &src) {
    wrap(src, kCertHeader, kCertFooter, needNLFooter);
}

// OpenSSL reads no PEM block with an empty line before its footer, nor a footer glued to the last line
// of Base64: the footer goes on the line after the text, whichever way the text ends.
void VasaCertificate::insert_header_crl(std::string &src) {
    wrap(src, kCrlHeader, kCrlFooter, !ends_with_newline(src));
}
