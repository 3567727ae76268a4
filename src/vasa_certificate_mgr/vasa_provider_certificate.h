// The provider's own TLS identity, in the files the gateway serves with: the server certificate and
// key, and a signing request with its key that wait beside them until a signed certificate comes back.
//
//   requestCSR                          -> generate_server_CSR: new RSA-2048 key and SHA-256 request for
//                                          the server certificate's common name ("server.csr.key",
//                                          "server.csr"); subjectAltName "IP:<cn>" for a dotted IPv4
//                                          common name, else "DNS:<cn>"
//   registerCASignedProviderCertificate -> install_VMCASigned_server_cert: check_VMCASigned_server_cert
//                                          (for the request's key, in date), then
//                                          store_VMCASigned_server_cert ("server.pem"), in one step
//   queryCACertificates                 -> get_VMCASigned_server_cert
//
// Every file is replaced whole (vasa_store_file.h) and made 0600; keys are PEM without encryption, as
// the gateway reads them. The writing operations run one at a time, so that a request and its key
// always come from one run.
#ifndef VASA_PROVIDER_CERTIFICATE_H
#define VASA_PROVIDER_CERTIFICATE_H

#include <mutex>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_api.h"
#include "vasa_certificate.h"
#include "vasa_singleton.h"
#include "vasa_vasafault.h"

class VasaProviderCertificate : public VasaCertificate, public VasaSingleton<VasaProviderCertificate> {
public:
    VasaProviderCertificate(const VasaProviderCertificate &) = delete;
    VasaProviderCertificate &operator=(const VasaProviderCertificate &) = delete;

    // A new key and request; `csr` = the request file's bytes. `cred` is not used.
    bool generate_server_CSR(std::string &csr, const Credential &cred);
    // Whether `cert` can serve as the provider certificate: a certificate for the key of the last
    // signing request, within its validity dates. Fills `fault` (INVALID_CERTIFICATE) when not.
    bool check_VMCASigned_server_cert(const std::string &cert, Vasa_VASAFault &fault);
    // Replaces the server certificate; fills `fault` (INVALID_CERTIFICATE, STORAGE_FAULT) on failure.
    bool store_VMCASigned_server_cert(const std::string &cert, Vasa_VASAFault &fault);
    // The check, then the store, as one step against a new signing request.
    bool install_VMCASigned_server_cert(const std::string &cert, Vasa_VASAFault &fault);
    // The server certificate as PEM text.
    bool get_VMCASigned_server_cert(std::string &cert);
    // Logs whether the server certificate is there and in date; always true.
    bool check_server_certificate();
    // A self-signed certificate and its key as the server certificate and key.
    bool generate_server_certificate();

    void read_config();
    EVP_PKEY *generate_rsa_key(int bits, unsigned long e);
    X509 *generate_x509(EVP_PKEY *pkey, int serial, int days);
    X509_REQ *generate_x509_req(EVP_PKEY *pkey, const Credential &cred);
    void add_san_ext(X509_REQ *req, const Credential &cred, const std::string &cn);
    bool is_IP(const std::string &cn);
    // The first IPv4 address ("." in it) of the records, in order; `vip` unchanged when there is none.
    void parse_ipv4(const std::vector<QorNetType> &nets, std::string &vip);
    bool write_to_file(EVP_PKEY *pkey, X509 *x509);
    bool write_to_file(EVP_PKEY *pkey, X509_REQ *req);
    bool has_server_certificate_expired();
    // True once the end of validity has passed; a certificate not valid yet is logged, not expired.
    bool is_certificate_expired(X509 *cert);
    bool get_server_cn(std::string &cn);
    bool load_csr_to_string(std::string &csr);
    void populate_x509_name(X509_NAME *name, const std::string &cn);

private:
    friend class VasaSingleton<VasaProviderCertificate>;
    VasaProviderCertificate();
    ~VasaProviderCertificate() {}

    X509 *read_server_cert(const char *openError, const char *blankError);
    // Under m_WriteMutex.
    bool check_locked(const std::string &cert, Vasa_VASAFault &fault);
    bool store_locked(const std::string &cert, Vasa_VASAFault &fault);

    std::string m_ServerCertFilename;
    std::string m_ServerKeyFilename;
    std::string m_ServerCSRFilename;
    std::string m_ServerCSRKeyFilename;
    std::mutex m_WriteMutex;
};

#endif
