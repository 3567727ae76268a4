// The client certificates that clients register one by one, with the array user each runs as:
//
//   client trust store   client thumbprint -> client certificate
//   CLIENT2USER          client thumbprint -> array user
//   CLIENT2PW            array user -> password (one per user, shared by all its certificates)
//
// Several certificates may lead to one user: removing one of them keeps the user's password while
// another still maps to the user. Registrations and removals run one at a time.
#ifndef VASA_CLIENT_CERTIFICATE_H
#define VASA_CLIENT_CERTIFICATE_H

#include <mutex>
#include <string>

#include "common/common.h"
#include "vasa_certificate.h"
#include "vasa_db_map.h"
#include "vasa_db_truststore.h"
#include "vasa_singleton.h"

class VasaClientCertificate : public VasaCertificate, public VasaSingleton<VasaClientCertificate> {
public:
    VasaClientCertificate(const VasaClientCertificate &) = delete;
    VasaClientCertificate &operator=(const VasaClientCertificate &) = delete;

    // Stores the certificate, maps its thumbprint to `username` and the user to `password`. A failed
    // registration undoes what it stored for this certificate.
    bool registerClient(const std::string &username, const std::string &password, std::string Cert);
    // Removes the certificate and its mapping, and the user's password when no other certificate
    // maps to the user. True also for an empty text or a certificate mapped to no user (then nothing
    // is removed).
    bool removeClient(std::string Cert);
    // What removeClientOf did.
    enum Removal { CLIENT_REMOVED, CLIENT_NOT_REGISTERED, CLIENT_NOT_MAPPED, CLIENT_OTHER_USER };
    // Removes the certificate as removeClient does, but only when it maps to `user`; otherwise nothing
    // changes. The check and the removal are one step against other registrations and removals.
    Removal removeClientOf(const std::string &cert, const std::string &user);
    // Whether the certificate is in the client trust store.
    bool checkClientCert(std::string cert);
    // The user and password of `clientHash`; both empty when it stands for none.
    Credential getCredential(const std::string &clientHash);
    // The user the certificate maps to; empty when it does not parse or maps to none.
    std::string userOfCert(const std::string &cert);

    X509 *string_to_x509(std::string cert) { return VasaCertificate::string_to_x509(cert); }
    std::string x509_to_string(X509 *x509) { return VasaCertificate::x509_to_string(x509); }

private:
    friend class VasaSingleton<VasaClientCertificate>;
    VasaClientCertificate();
    ~VasaClientCertificate();

    // The certificate's thumbprint; false (logged) when it does not parse.
    bool thumbprint_of(const std::string &cert, std::string &hash);
    // The removal of a certificate mapped to `user`, under m_ChangeMutex.
    void remove_locked(const std::string &hash, const std::string &user);

    VasaDBClientTruststore *m_DBClientTruststore;
    VasaDBClient2User *m_DBClient2User;
    VasaDBClient2PW *m_DBClient2PW;
    std::mutex m_ChangeMutex;  // one registration or removal at a time
};

#endif
