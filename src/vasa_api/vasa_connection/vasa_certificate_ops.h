// The certificate operations of the VASA interface, called by their conversion handlers. Each checks
// who is asking and hands the work to the certificate manager:
//
//   operation                                caller proof
//   registerVASACertificate,                 an array login with the request's user and password
//   registerCACertificatesAndCRLs
//   queryCACertificates, queryCACertificate-  the gateway's trust cookie and a thumbprint
//   RevocationLists, requestCSR,
//   refreshCACertificatesAndCRLs
//   unregisterVASACertificate,               the trust cookie, a thumbprint and a live session
//   registerCASignedProviderCertificate      (getSessionHelper)
//
// With client-certificate checking switched off the trust cookie and thumbprints are not looked at.
// The two registrations also return the provider's description, with `sessionId` ("0" when empty).
// Every function answers true when done; false with `fault` holding the reason ("E0003").
#ifndef VASA_CERTIFICATE_OPS_H
#define VASA_CERTIFICATE_OPS_H

#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

// Stores the client certificate for the array user of the request, after an array login with it.
bool vasa_registerVASACertificate(std::string sessionId, std::string username, std::string password,
                                  std::string newCertificate, Vasa_VASAProviderInfo &vpInfo, Vasa_VASAFault &fault);
// Stores the CA roots and CRLs for the array user of the request, after an array login with it; the
// trust cookies are not looked at.
bool vasa_registerCACertificatesAndCRLs(Vasa_HttpCookies httpCookies, std::string username, std::string password,
                                        std::vector<std::string> vmcaRootCerts, std::vector<std::string> vmcaCRLs,
                                        Vasa_VASAProviderInfo &vpInfo, Vasa_VASAFault &fault);
// An array login only; stores nothing and leaves `vpInfo` as it is. No caller in the provider.
bool vasa_registerVASAWithVcenterCertificate(std::string username, std::string password,
                                             std::string newCertificate, Vasa_VASAProviderInfo &vpInfo,
                                             Vasa_VASAFault &fault);

// Appends the trusted CA certificates, then the provider's own certificate (PEM). A failed listing
// leaves `fault` as it was.
bool vasa_queryCACertificates(Vasa_HttpCookies httpCookies, std::vector<std::string> &caCerts,
                              Vasa_VASAFault &fault);
// Appends the stored CRLs (PEM). A failed listing leaves `fault` as it was.
bool vasa_queryCACertificateRevocationLists(Vasa_HttpCookies httpCookies, std::vector<std::string> &caCRLs,
                                            Vasa_VASAFault &fault);
// A new provider key and signing request, for a client whose CA stands for an array user.
bool vasa_requestCSR(Vasa_HttpCookies httpCookies, std::string &vpCsr, Vasa_VASAFault &fault);
// Stores the new roots and CRLs for the login registered with the client's CA.
bool vasa_refreshCACertificatesAndCRLs(Vasa_HttpCookies httpCookies, std::vector<std::string> caRootcerts,
                                       std::vector<std::string> caCRLs, Vasa_VASAFault &fault);

// Removes the client certificate `cert` when it is registered for the array user of the caller's
// session, and ends that session. INVALID_CERTIFICATE for a certificate that is not registered, maps
// to no user or to another user; the session's faults when there is no live session.
bool vasa_unregisterVASACertificate(Vasa_HttpCookies httpCookies, std::string cert, Vasa_VASAFault &fault);
// Installs the CA-signed provider certificate, within a live session: it must be for the key of the
// last signing request and within its validity dates; the gateway is then told to take it up. An empty
// text installs nothing and succeeds. `forceApply` is not used.
bool vasa_registerCASignedProviderCertificate(Vasa_HttpCookies httpCookies, std::string providerCert, bool forceApply,
                                              Vasa_VASAFault &fault);

#endif
