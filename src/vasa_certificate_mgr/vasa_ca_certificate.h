// The CA certificates the provider trusts, their CRLs, and the array user that every client certified
// by one of those CAs runs as. Four stores hold it all:
//
//   CA trust store   CA thumbprint -> CA certificate     (the gateway's trust anchors)
//   CRL store        CRL thumbprint -> CRL               (the gateway's revocation lists)
//   CA2USER          CA thumbprint -> array user
//   CA2PW            array user -> password
//
// A registration is all or nothing: every root and CRL is parsed before anything is stored, and when
// a store then refuses a change, what the registration had changed is put back (a renewed root that
// replaced an older one of the same subject gives the older one back). A refresh registers the new
// roots first and only then removes the root the session came with, so a failed refresh leaves the
// old registration in force. Registrations and refreshes run one at a time.
//
// A user changes only what is the user's own: a registration or refresh is refused, before it
// stores anything, when one of its roots is registered for another user (or would replace, by its
// subject, a root of another user), or when one of its CRLs is not signed by a root of the user
// (stored, or of the same registration); the gateway checks a CRL for the clients of its CA alone.
#ifndef VASA_CA_CERTIFICATE_H
#define VASA_CA_CERTIFICATE_H

#include <mutex>
#include <string>
#include <vector>

#include "common/common.h"
#include "vasa_certificate.h"
#include "vasa_db_map.h"
#include "vasa_db_truststore.h"
#include "vasa_singleton.h"
#include "vasa_vasafault.h"

class VasaCACertificate : public VasaCertificate, public VasaSingleton<VasaCACertificate> {
public:
    VasaCACertificate(const VasaCACertificate &) = delete;
    VasaCACertificate &operator=(const VasaCACertificate &) = delete;

    // Stores every root mapped to `username`, the user's password and the CRLs. False, with the
    // stores as they were, when a root or CRL does not parse, the login is incomplete, a root or
    // CRL belongs to another user (see above) or a store refuses the change.
    bool registerCA(const std::string &username, const std::string &password, std::vector<std::string> caRootCert,
                    std::vector<std::string> caCRLs);
    // Stores what is new for the login registered with `caHash`; `caOrCrlUpdate` says whether
    // anything was new. Fills `vFault` (INVALID_SESSION, INVALID_CERTIFICATE, also for a root or
    // CRL of another user, STORAGE_FAULT).
    bool refreshCA(const std::string &caHash, std::vector<std::string> caRootCert, bool &caOrCrlUpdate,
                   Vasa_VASAFault &vFault, std::vector<std::string> caCRLs);
    // Every trusted CA certificate (CRL) as PEM text, in thumbprint order; true.
    bool getCA(std::vector<std::string> &caCerts);
    bool getCRLs(std::vector<std::string> &crls);
    // The user and password of `caHash`; both empty when it stands for none.
    Credential getCredential(const std::string &caHash);
    // Stores every CRL; false at the first that does not parse or is not kept.
    bool updateCRLs(std::vector<std::string> crls);
    // Whether the roots or CRLs hold one that is not stored yet (`caOrCrlUpdate`); false, with the
    // flag untouched, when there are no roots or one of them does not parse. Stores nothing.
    bool checkCARootCertAndCRL(const std::string &caHash, std::vector<std::string> caRootCert,
                               bool &caOrCrlUpdate, std::vector<std::string> caCRLs);

    X509 *string_to_x509(std::string cert) { return VasaCertificate::string_to_x509(cert); }
    std::string x509_to_string(X509 *x509) { return VasaCertificate::x509_to_string(x509); }
    X509_CRL *string_to_x509_CRL(std::string crl) { return VasaCertificate::string_to_x509_CRL(crl); }
    std::string x509_CRL_to_string(X509_CRL *crl) { return VasaCertificate::x509_CRL_to_string(crl); }

private:
    friend class VasaSingleton<VasaCACertificate>;
    VasaCACertificate();
    ~VasaCACertificate();

    struct Parsed;
    bool parse_all(const std::vector<std::string> &roots, const std::vector<std::string> &crls, Parsed &parsed);
    // False, after an ERROR line, when `parsed` would change a root or CRL of a user other than `username`.
    bool leaves_others_alone(const std::string &username, const Parsed &parsed);
    bool register_locked(const std::string &username, const std::string &password,
                         const std::vector<std::string> &roots, const std::vector<std::string> &crls,
                         std::vector<std::string> *rootHashes);

    VasaDBCATruststore *m_DBCATruststore;
    VasaDBCA2User *m_DBCA2User;
    VasaDBUser2PW *m_DBUser2PW;
    VasaDBCACrl *m_DBCACrl;
    std::mutex m_ChangeMutex;  // one registration or refresh at a time
};

#endif
