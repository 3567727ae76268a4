/*
 * Keeps the provider's server certificate, its signing request and their private keys as files,
 * and holds just the file names and a mutex in memory, so each query reads the disk again. A
 * signing request takes its common name from the current server certificate, so that file must be
 * readable before generate_server_CSR can succeed. A signed certificate is compared with the key
 * stored beside the request and then replaces the server certificate. The generating, checking and
 * storing operations take m_WriteMutex once and call helpers that do not lock, because the mutex
 * is not recursive.
 */
#include "vasa_provider_certificate.h"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include "config.h"
#include "log.h"
#include "vasa_pem.h"
#include "vasa_store_file.h"
#include "vasa_util.h"

namespace {

const int kKeyBits = 2048;
const unsigned long kPublicExponent = 65537;

// A key is written once, then its text is wiped from memory.
bool write_key(const std::string &path, EVP_PKEY *pkey) {
    std::string pem = vasa_bio_text([pkey](BIO *bio) {
        return PEM_write_bio_PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    // An empty text means the encoding failed; the key file is then not touched.
    bool ok = !pem.empty() && vasa_store_write(path, pem);
    // Runs after a failed write too. OPENSSL_cleanse is used because a plain memset just before
    // destruction may be optimised away.
    if (!pem.empty()) OPENSSL_cleanse(&pem[0], pem.size());
    return ok;
}

}  // namespace

// The file names must be read before the check uses them. The result of the check is ignored: a
// missing or expired certificate does not stop construction.
VasaProviderCertificate::VasaProviderCertificate() {
    read_config();
    check_server_certificate();
}

void VasaProviderCertificate::read_config() {
    std::string *members[] = {&m_ServerCertFilename, &m_ServerKeyFilename, &m_ServerCSRFilename,
                              &m_ServerCSRKeyFilename};
    // The four configuration keys are taken by counting up from this one, so their numeric order
    // must match the member list: +0 certificate, +1 its key, +2 signing request, +3 the request's
    // key. Reordering either side would send a private key to the wrong file.
    unsigned int key = SSLGW_SERVER_CERT_FILENAME;
    for (std::string *member : members) {
        // A missing value becomes an empty name, since building a std::string from a null pointer
        // is undefined.
        const char *value = get_config(key++);
        *member = value ? value : "";
    }
}

bool VasaProviderCertificate::check_server_certificate() {
    // Tested first so that a start without a certificate is logged as information, not as the
    // severe open error that the expiry test would give.
    if (!is_file_exist(m_ServerCertFilename.c_str()))
        log_debug(LOG_INFO, __FILE__, __LINE__, "No server certificate file found");
    else if (has_server_certificate_expired())
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "Vasa provider server certificate has expired. Continuing starting up...");
    else
        log_debug(LOG_INFO, __FILE__, __LINE__, "Vasa Provider server certificate was loaded.");
    return true;
}

// The caller owns the returned certificate and supplies both log texts. The second one covers a
// file that holds no parsable certificate as well as a blank one.
X509 *VasaProviderCertificate::read_server_cert(const char *openError, const char *blankError) {
    std::string bytes;
    if (!vasa_store_read(m_ServerCertFilename, bytes)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s", openError);
        return nullptr;
    }
    X509 *cert = vasa_pem_to_x509(bytes);
    if (!cert) log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s", blankError);
    return cert;
}

bool VasaProviderCertificate::has_server_certificate_expired() {
    X509 *cert = read_server_cert("Cannot open Vasa Provider certificate file",
                                  "Vasa provider server certificate file is blank");
    // A certificate that cannot be read counts as expired, so the caller logs it as severe.
    if (!cert) return true;
    bool expired = is_certificate_expired(cert);
    X509_free(cert);
    return expired;
}

bool VasaProviderCertificate::is_certificate_expired(X509 *cert) {
    // X509_cmp_current_time: -1 at or before now, 1 after, 0 when the time cannot be read.
    if (X509_cmp_current_time(X509_get0_notBefore(cert)) >= 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "The certificate date has not started yet");
        return false;
    }
    // The comparison includes 0, so an unreadable end date counts as expired. A certificate valid
    // from yesterday to tomorrow gives -1 in the test above and 1 here, and ends at the final
    // false.
    if (X509_cmp_current_time(X509_get0_notAfter(cert)) <= 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "The certificte has expired");
        return true;
    }
    log_debug(LOG_INFO, __FILE__, __LINE__, "The certificate has NOT expired");
    return false;
}

bool VasaProviderCertificate::generate_server_CSR(std::string &csr, const Credential &cred) {
    // Held from key generation until the request is read back, so the text returned belongs to the
    // key written in this run.
    std::lock_guard<std::mutex> lock(m_WriteMutex);
    EVP_PKEY *pkey = generate_rsa_key(kKeyBits, kPublicExponent);
    if (!pkey) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Error in generating RSA private key");
        return false;
    }
    X509_REQ *req = generate_x509_req(pkey, cred);
    if (!req) {
        EVP_PKEY_free(pkey);
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Error in generating x509_req");
        return false;
    }
    // The type of the second argument selects the overload: an X509_REQ goes to the request's two
    // files, an X509 to the server certificate's.
    bool result = write_to_file(pkey, req);
    if (result)
        log_debug(LOG_INFO, __FILE__, __LINE__, "Successfully wrote CSR to disk");
    else
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Error in writing provider CSR to disk");
    // The request is read back rather than encoded again, so the caller gets the bytes on disk. If
    // this read fails the answer is false although both files have already been replaced.
    if (result && !load_csr_to_string(csr)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to convert CSR into string");
        result = false;
    }
    EVP_PKEY_free(pkey);
    X509_REQ_free(req);
    return result;
}

EVP_PKEY *VasaProviderCertificate::generate_rsa_key(int bits, unsigned long e) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    if (!ctx) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Failed to allocate memory for EVP_PKEY");
        return nullptr;
    }
    BIGNUM *exponent = BN_new();
    EVP_PKEY *pkey = nullptr;
    // The chain stops at the first step that fails, and pkey stays null until the last one. The
    // context takes its own copy of the exponent, so both can be freed on either outcome.
    bool ok = exponent && BN_set_word(exponent, e) == 1 && EVP_PKEY_keygen_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 &&
              EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, exponent) == 1 && EVP_PKEY_generate(ctx, &pkey) == 1;
    BN_free(exponent);
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to generate %d bit RSA key", bits);
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    return pkey;
}

X509_REQ *VasaProviderCertificate::generate_x509_req(EVP_PKEY *pkey, const Credential &cred) {
    std::string cn;
    // Done before the request is allocated, so this failure has nothing to release.
    if (!get_server_cn(cn)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to determine networkname");
        return nullptr;
    }
    X509_REQ *req = X509_REQ_new();
    if (!req) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Failed to allocate memory for X509_req");
        return nullptr;
    }
    X509_REQ_set_pubkey(req, pkey);
    // The name returned is the request's own, so filling it changes the request in place.
    populate_x509_name(X509_REQ_get_subject_name(req), cn);
    add_san_ext(req, cred, cn);
    // Signing comes last because the signature covers the public key, the name and the extensions;
    // a later change would invalidate it. The call returns the signature's length, hence the test
    // for a positive value.
    if (X509_REQ_sign(req, pkey, EVP_sha256()) <= 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Error in signing CSR");
        X509_REQ_free(req);
        return nullptr;
    }
    return req;
}

bool VasaProviderCertificate::get_server_cn(std::string &cn) {
    cn.clear();
    X509 *cert = read_server_cert("Cannot open Vasa Provider certificate file",
                                  "Vasa provider server certificate file is blank");
    if (!cert) return false;
    X509_NAME *name = X509_get_subject_name(cert);
    if (!name) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to extract CommonName from provider certificate");
        X509_free(cert);
        return false;
    }
    // Starting at -1 searches from the first entry, so the first common name wins when there are
    // several. A negative index means there is none.
    int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    ASN1_STRING *value = at < 0 ? nullptr : X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    if (!value) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "commom name not found in the provider certificate");
        X509_free(cert);
        return false;
    }
    // The bytes are taken by length, not up to a terminating zero, and copied before X509_free
    // because they lie inside the certificate.
    cn.assign(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)),
              static_cast<size_t>(ASN1_STRING_length(value)));
    X509_free(cert);
    return true;
}

bool VasaProviderCertificate::is_IP(const std::string &cn) {
    struct in_addr addr;
    return inet_pton(AF_INET, cn.c_str(), &addr) == 1;
}

// The name goes into the extension as one typed entry, never through OpenSSL's configuration-string
// parser, where a common name holding "," could add entries of its own choosing.
void VasaProviderCertificate::add_san_ext(X509_REQ *req, const Credential &, const std::string &cn) {
    GENERAL_NAMES *names = GENERAL_NAMES_new();
    GENERAL_NAME *name = GENERAL_NAME_new();
    ASN1_OCTET_STRING *ip = nullptr;
    ASN1_IA5STRING *dns = nullptr;
    struct in_addr addr;
    bool ok = names && name;
    if (ok && is_IP(cn) && inet_pton(AF_INET, cn.c_str(), &addr) == 1) {
        ok = (ip = ASN1_OCTET_STRING_new()) &&
             ASN1_OCTET_STRING_set(ip, reinterpret_cast<unsigned char *>(&addr), sizeof addr) == 1;
        // From here the value belongs to name and is released with it; only a value that was not
        // handed over is freed separately.
        if (ok) GENERAL_NAME_set0_value(name, GEN_IPADD, ip);
        else ASN1_OCTET_STRING_free(ip);
    } else if (ok) {
        ok = (dns = ASN1_IA5STRING_new()) && ASN1_STRING_set(dns, cn.data(), static_cast<int>(cn.size())) == 1;
        if (ok) GENERAL_NAME_set0_value(name, GEN_DNS, dns);
        else ASN1_IA5STRING_free(dns);
    }
    if (ok) {
        ok = sk_GENERAL_NAME_push(names, name) > 0;
        // The list now owns the entry. Clearing the pointer keeps GENERAL_NAME_free below from
        // releasing it a second time.
        if (ok) name = nullptr;
    }
    // The names are encoded into the extension, so the list remains with this method and is freed
    // at the end. The 0 marks the extension as not critical.
    X509_EXTENSION *ext = ok ? X509V3_EXT_i2d(NID_subject_alt_name, 0, names) : nullptr;
    STACK_OF(X509_EXTENSION) *exts = ext ? sk_X509_EXTENSION_new_null() : nullptr;
    ok = exts && sk_X509_EXTENSION_push(exts, ext) > 0;
    if (ok) {
        ok = X509_REQ_add_extensions(req, exts) == 1;
        // After the push the extension belongs to the stack, so both go together. The request
        // keeps its own encoded copy.
        sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
    } else {
        // Here the extension was never pushed, so stack and extension are freed one by one; either
        // may be null.
        sk_X509_EXTENSION_free(exts);
        X509_EXTENSION_free(ext);
    }
    GENERAL_NAME_free(name);
    GENERAL_NAMES_free(names);
    if (!ok) log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to add Subject Alternative Name in CSR");
}

void VasaProviderCertificate::populate_x509_name(X509_NAME *name, const std::string &cn) {
    // The order of these entries is the order in the finished name, since each is appended at the
    // end (-1) as a separate component (0). The common name follows last.
    const char *const fields[][2] = {{"C", "US"}, {"ST", "CA"}, {"O", "Vexa"}, {"OU", "Kelm"}};
    for (const auto &field : fields)
        X509_NAME_add_entry_by_txt(name, field[0], MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>(field[1]), -1, -1, 0);
    // The length is passed explicitly, because the common name comes from a certificate and need
    // not end at its first zero byte.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn.data()),
                               static_cast<int>(cn.size()), -1, 0);
}

bool VasaProviderCertificate::write_to_file(EVP_PKEY *pkey, X509_REQ *req) {
    log_debug(LOG_INFO, __FILE__, __LINE__, "Writing provider CSR and its private key to disk...");
    // The key goes first, so a new request reaches the disk only once its key is there.
    if (!write_key(m_ServerCSRKeyFilename, pkey)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to write provider CSR private key to file!");
        return false;
    }
    std::string pem = vasa_bio_text([req](BIO *bio) { return PEM_write_bio_X509_REQ(bio, req) == 1; });
    if (pem.empty() || !vasa_store_write(m_ServerCSRFilename, pem)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to write CSR file");
        return false;
    }
    log_debug(LOG_INFO, __FILE__, __LINE__, "Done writing the standby CSR and its private key to disk!");
    return true;
}

bool VasaProviderCertificate::load_csr_to_string(std::string &csr) {
    if (!vasa_store_read(m_ServerCSRFilename, csr)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Error in opening CSR file");
        return false;
    }
    return true;
}

bool VasaProviderCertificate::check_VMCASigned_server_cert(const std::string &cert, Vasa_VASAFault &fault) {
    // The answer holds for the key file during this call. Once the lock is released a new signing
    // request can replace that key, so a caller that goes on to store should use
    // install_VMCASigned_server_cert.
    std::lock_guard<std::mutex> lock(m_WriteMutex);
    return check_locked(cert, fault);
}

bool VasaProviderCertificate::install_VMCASigned_server_cert(const std::string &cert, Vasa_VASAFault &fault) {
    // Handled before locking, because store_VMCASigned_server_cert takes the same mutex and would
    // block on it. It refuses the empty text with the fault for a blank certificate.
    if (cert.empty()) return store_VMCASigned_server_cert(cert, fault);
    // One step against a new signing request: the key checked is the key the request left in place.
    std::lock_guard<std::mutex> lock(m_WriteMutex);
    // After a failed check the store is skipped, so the server certificate stays as it was and the
    // fault is the one the check filled in.
    return check_locked(cert, fault) && store_locked(cert, fault);
}

bool VasaProviderCertificate::check_locked(const std::string &cert, Vasa_VASAFault &fault) {
    X509 *x509 = string_to_x509(cert);
    if (!x509) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to convert provider certificate string");
        return vasa_fail(fault, INVALID_CERTIFICATE, " : Not a valid provider certificate");
    }
    std::string keyText;
    // Stays null when the key file cannot be read or parsed, which is then reported as a
    // certificate that does not match.
    EVP_PKEY *key = nullptr;
    if (vasa_store_read(m_ServerCSRKeyFilename, keyText)) {
        BIO *bio = BIO_new_mem_buf(keyText.data(), static_cast<int>(keyText.size()));
        if (bio) key = PEM_read_bio_PrivateKey(bio, nullptr, vasa_no_pass_phrase, nullptr);
        BIO_free(bio);
        // The BIO reads this buffer in place, so the key text is wiped only after the BIO has been
        // freed.
        if (!keyText.empty()) OPENSSL_cleanse(&keyText[0], keyText.size());
    }
    // Served with another key, the certificate would leave the gateway without a working identity.
    const bool matches = key && X509_check_private_key(x509, key) == 1;
    // -1: at or before now; 1: after; 0: unreadable.
    const bool inDate = X509_cmp_current_time(X509_get0_notBefore(x509)) < 0 &&
                        X509_cmp_current_time(X509_get0_notAfter(x509)) > 0;
    // Both results are already plain booleans, so the objects are released once here, ahead of the
    // separate failure returns.
    EVP_PKEY_free(key);
    X509_free(x509);
    // A failed parse or key comparison leaves entries in the thread's OpenSSL error queue, where a
    // later TLS call on the same thread could take them for its own.
    ERR_clear_error();
    // Tested before the dates, so a certificate that fails both ways is reported as a mismatch.
    if (!matches) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "Signed provider certificate is not for the key of the provider's signing request");
        return vasa_fail(fault, INVALID_CERTIFICATE, " : Certificate does not match the provider's signing request");
    }
    if (!inDate) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Signed provider certificate is not within its validity dates");
        return vasa_fail(fault, INVALID_CERTIFICATE, " : Certificate is not within its validity dates");
    }
    return true;
}

bool VasaProviderCertificate::store_VMCASigned_server_cert(const std::string &cert, Vasa_VASAFault &fault) {
    if (cert.empty()) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Signed provider certificate is blank!");
        return vasa_fail(fault, INVALID_CERTIFICATE, " : Signed provider certificate is blank");
    }
    std::lock_guard<std::mutex> lock(m_WriteMutex);
    return store_locked(cert, fault);
}

bool VasaProviderCertificate::store_locked(const std::string &cert, Vasa_VASAFault &fault) {
    X509 *x509 = string_to_x509(cert);
    if (!x509) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to convert provider certificate string");
        return vasa_fail(fault, INVALID_CERTIFICATE, " : Not a valid provider certificate");
    }
    // The file gets the parsed certificate encoded afresh, not the caller's bytes.
    std::string pem = x509_to_string(x509);
    X509_free(x509);
    if (pem.empty() || !vasa_store_write(m_ServerCertFilename, pem)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to write signed provider certificate to file");
        return vasa_fail(fault, STORAGE_FAULT, " : Unable to process provider certificate");
    }
    return true;
}

bool VasaProviderCertificate::get_VMCASigned_server_cert(std::string &cert) {
    // Read without m_WriteMutex; this relies on the file being replaced whole by a store that runs
    // at the same time.
    X509 *x509 = read_server_cert("Cannot open Vasa Provider signed certificate file",
                                  "Vasa provider signed server certificate file is empty !");
    if (!x509) return false;
    cert = x509_to_string(x509);
    X509_free(x509);
    return true;
}

bool VasaProviderCertificate::generate_server_certificate() {
    std::lock_guard<std::mutex> lock(m_WriteMutex);
    EVP_PKEY *pkey = generate_rsa_key(kKeyBits, kPublicExponent);
    if (!pkey) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Error in generating RSA private key");
        return false;
    }
    // Serial number 1, valid for 365 days from now.
    X509 *x509 = generate_x509(pkey, 1, 365);
    if (!x509) {
        EVP_PKEY_free(pkey);
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Error in generating x509 certificate");
        return false;
    }
    bool result = write_to_file(pkey, x509);
    if (result)
        log_debug(LOG_INFO, __FILE__, __LINE__, "Successfully wrote provider certificate to disk");
    else
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Error in writing provider certificatte to disk");
    EVP_PKEY_free(pkey);
    X509_free(x509);
    return result;
}

X509 *VasaProviderCertificate::generate_x509(EVP_PKEY *pkey, int serial, int days) {
    X509 *x509 = X509_new();
    if (!x509) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Failed to allocate memory for X509");
        return nullptr;
    }
    ASN1_INTEGER_set(X509_get_serialNumber(x509), serial);
    X509_gmtime_adj(X509_getm_notBefore(x509), 0);
    // The cast makes the multiplication run in long: 365 days give 31,536,000 seconds, while a
    // 32-bit int would overflow from 24,856 days on.
    X509_gmtime_adj(X509_getm_notAfter(x509), static_cast<long>(days) * 86400L);
    X509_set_pubkey(x509, pkey);
    X509_NAME *name = X509_get_subject_name(x509);
    populate_x509_name(name, "");
    // Issuer and subject are the same name, as a self-signed certificate requires, and the
    // certificate is signed below with the key it carries.
    X509_set_issuer_name(x509, name);
    if (X509_sign(x509, pkey, EVP_sha256()) <= 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Error in signing vasa provider certificate");
        X509_free(x509);
        return nullptr;
    }
    return x509;
}

bool VasaProviderCertificate::write_to_file(EVP_PKEY *pkey, X509 *x509) {
    log_debug(LOG_INFO, __FILE__, __LINE__, "Writing self signed provider certificate and its private key to disk...");
    // Uses the server key's file, not the request's, so a signing request still waiting for its
    // certificate keeps its key.
    if (!write_key(m_ServerKeyFilename, pkey)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to write vasa provide private key to file!");
        return false;
    }
    std::string pem = x509_to_string(x509);
    if (pem.empty() || !vasa_store_write(m_ServerCertFilename, pem)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to write vasa provider certificate to file");
        return false;
    }
    log_debug(LOG_INFO, __FILE__, __LINE__, "Done writing self signed provider certificate and its private key to disk!");
    return true;
}

void VasaProviderCertificate::parse_ipv4(const std::vector<QorNetType> &nets, std::string &vip) {
    for (const QorNetType &net : nets)
        for (const QorNetIPType &ip : net.iplist)
            if (ip.ipaddr.find('.') != std::string::npos) {
                vip = ip.ipaddr;
                return;
            }
}
