// The base of the certificate objects: PEM text as it arrives in SOAP requests to OpenSSL objects and
// back. Such text may carry "&#xd;" (an XML carriage return) before its line feeds and may lack its
// header and footer lines; both are repaired before parsing, so that
//
//   "MIIB...&#xd;\nAbCd...&#xd;\n"  and  "-----BEGIN CERTIFICATE-----\nMIIB...\nAbCd...\n-----END CERTIFICATE-----\n"
//
// give the same certificate. Objects returned belong to the caller.
#ifndef VASA_CERTIFICATE_H
#define VASA_CERTIFICATE_H

#include <openssl/x509.h>
#include <string>

#include "vasa_pem.h"

class VasaCertificate {
public:
    VasaCertificate() {}
    ~VasaCertificate() {}

    // The first certificate (CRL) of the repaired text, or none.
    X509 *string_to_x509(std::string cert);
    X509_CRL *string_to_x509_CRL(std::string crl);
    // PEM text; empty for none.
    std::string x509_to_string(X509 *x509);
    std::string x509_CRL_to_string(X509_CRL *x509_crl);

    // The certificate (CRL) of `text` with its thumbprint in `hash`; none, with `convertError` or
    // `hashError` logged, when the text does not parse or cannot be digested.
    X509Ptr parse_certificate(const std::string &text, std::string &hash, const char *convertError,
                              const char *hashError);
    X509CrlPtr parse_crl(const std::string &text, std::string &hash, const char *convertError, const char *hashError);

    // Removes every "&#xd;" and adds the missing header and footer lines of a certificate (a CRL when
    // `crl`).
    void transform(std::string &cert, bool crl);
    // Replaces every `old` in `src` by `newstr`.
    void replace_all(std::string &src, const std::string &old, const std::string &newstr);
    // Puts the certificate header before a text that has none and the footer after it, on a line of
    // its own (after a line feed when `needNLFooter`).
    void insert_header(bool needNLFooter, std::string &src);
    void insert_header_crl(std::string &src);
};

#endif
