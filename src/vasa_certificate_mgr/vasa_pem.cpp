/*
 * Moves certificates and CRLs between OpenSSL objects and strings through memory BIOs, with one
 * template for the PEM readers and one for the thumbprints, so both object types follow the same
 * ownership rules.
 */
#include "vasa_pem.h"

#include <openssl/pem.h>

#include <cstdlib>

#include "vasa_util.h"

int vasa_no_pass_phrase(char *, int, int, void *) { return 0; }

std::string vasa_bio_text(const std::function<bool(BIO *)> &write) {
    BIO *bio = BIO_new(BIO_s_mem());
    std::string text;
    if (bio && write(bio)) {
        char *data = nullptr;
        // The data pointer leads into the BIO's own buffer, so the text is copied before BIO_free.
        long len = BIO_get_mem_data(bio, &data);
        if (data && len > 0) text.assign(data, static_cast<size_t>(len));
    }
    BIO_free(bio);
    return text;
}

namespace {

template <typename Obj, typename Read>
Obj *first_block(const std::string &text, Read read) {
    // The BIO reads the string in place, so it must not outlive it.
    BIO *bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    if (!bio) return nullptr;
    Obj *obj = read(bio, nullptr, vasa_no_pass_phrase, nullptr);
    BIO_free(bio);
    return obj;
}

}  // namespace

X509 *vasa_pem_to_x509(const std::string &text) { return first_block<X509>(text, PEM_read_bio_X509); }

X509_CRL *vasa_pem_to_crl(const std::string &text) { return first_block<X509_CRL>(text, PEM_read_bio_X509_CRL); }

namespace {

template <typename Obj>
bool thumbprint_text(Obj *obj, int (*make)(Obj *, char **), std::string &hash) {
    hash.clear();
    char *digest = nullptr;
    if (!obj || !make(obj, &digest) || !digest) return false;
    hash = digest;
    // The digest is a C allocation handed to this function, released once its text is copied.
    std::free(digest);
    return true;
}

}  // namespace

bool vasa_thumbprint(X509 *x509, std::string &hash) { return thumbprint_text(x509, create_thumbprint, hash); }

bool vasa_thumbprint(X509_CRL *crl, std::string &hash) { return thumbprint_text(crl, create_thumbprint_crl, hash); }
