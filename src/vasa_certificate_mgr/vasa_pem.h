// PEM in and out of memory, shared by the certificate objects and the stores.
#ifndef VASA_PEM_H
#define VASA_PEM_H

#include <functional>
#include <memory>
#include <openssl/bio.h>
#include <openssl/x509.h>
#include <string>

struct VasaX509Free {
    void operator()(X509 *x) const { X509_free(x); }
    void operator()(X509_CRL *x) const { X509_CRL_free(x); }
};
typedef std::unique_ptr<X509, VasaX509Free> X509Ptr;
typedef std::unique_ptr<X509_CRL, VasaX509Free> X509CrlPtr;

// Pass-phrase callback that gives none: nothing this provider reads is encrypted, and a reader must
// never stop to ask on a terminal.
int vasa_no_pass_phrase(char *buf, int size, int rwflag, void *u);

// What `write` puts into a memory BIO; empty when it fails or writes nothing.
std::string vasa_bio_text(const std::function<bool(BIO *)> &write);

// The first PEM certificate (CRL) of `text`, or none; the caller releases it.
X509 *vasa_pem_to_x509(const std::string &text);
X509_CRL *vasa_pem_to_crl(const std::string &text);

// The thumbprint (create_thumbprint, create_thumbprint_crl) as text; false when it cannot be made.
bool vasa_thumbprint(X509 *x509, std::string &hash);
bool vasa_thumbprint(X509_CRL *crl, std::string &hash);

#endif
