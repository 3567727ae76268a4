// The provider's one entry to everything about certificates. It owns the three certificate objects
// (provider certificate, trusted CAs with their CRLs, registered clients), answers which array user a
// client stands for, carries out the certificate operations, and tells the HTTPS gateway about a
// change through the gateway command file:
//
//   send_command(GW_REFRESH_CA)  ->  "<ssl dir>/vp_command.txt" appears holding exactly "REFRESH_CA"
//                                    (no line end); true once the gateway has deleted it
//
// The file appears whole (written beside it and renamed into place), so the gateway never reads it
// empty. A command the gateway reports as failed ("FAILED <word>: <why>" in the outcome file beside
// it) is a STORAGE_FAULT; a gateway that leaves no outcome has done its part once the file is gone. One exchange runs at a time within the provider; the gateway is given 20 looks, a second
// apart, to take the command, and an earlier command still pending is waited for first (at most 20
// times 3 seconds).
//
// A process-wide singleton created by the provider start-up; the session manager asks it for the
// credential of every session.
#ifndef VASA_CERTIFICATE_MANAGER_H
#define VASA_CERTIFICATE_MANAGER_H

#include <mutex>
#include <string>
#include <vector>

#include "common/common.h"
#include "vasa_ca_certificate.h"
#include "vasa_client_certificate.h"
#include "vasa_provider_certificate.h"
#include "vasa_singleton.h"
#include "vasa_vasafault.h"

class VasaCertificateManager : public VasaSingleton<VasaCertificateManager> {
public:
    enum GW_COMMAND : int { GW_REFRESH_CA = 0, GW_REFRESH_CLIENT = 1, GW_REFRESH_PROVIDER_CERT = 2, GW_SHUTDOWN = 3 };

    VasaCertificateManager(const VasaCertificateManager &) = delete;
    VasaCertificateManager &operator=(const VasaCertificateManager &) = delete;

    // The array user a client stands for: with client-certificate checking off the configured user,
    // whatever the thumbprints; otherwise the client side's user of `clientHash` (the client's own
    // thumbprint) when it is complete, else the CA side's user of `hash` (the issuing CA's
    // thumbprint). Without `clientHash`, for a caller that passes one thumbprint alone: the CA
    // side's user of `hash`, else the client side's. An empty user or password means the client
    // stands for no array user. `hash` of the result stays empty; `matched` (when given) is set
    // to the thumbprint whose mapping gave the user ("" for none, and with checking off).
    Credential retrieveCredential(const std::string &hash, const std::string &clientHash = std::string(),
                                  std::string *matched = nullptr);
    // One array login on a connection of its own.
    bool authenticate(const std::string &username, const std::string &password);
    // Array login, then the client certificate stored for the user, then "REFRESH_CLIENT".
    bool registerCertificate(std::string user, std::string passwd, std::string newCert, Vasa_VASAFault &fault);
    // Removes a registered client certificate that maps to `sessionUser` (the array user of the
    // caller's session), then ends the session `sessionId`: at once when idle, else when the request
    // holding it gives it back. INVALID_CERTIFICATE, with nothing changed, for a certificate that is
    // not registered, maps to no user or maps to another user. No gateway command.
    bool unregisterCertificate(std::string sessionId, std::string existingCert, std::string sessionUser,
                               Vasa_VASAFault &fault);
    // Writes the command word and waits for the gateway to take it (see above). STORAGE_FAULT when
    // the file cannot be written, the gateway does not take it in time, or the outcome it leaves
    // beside the file (vasa_gw_command.h) says it failed.
    bool send_command(GW_COMMAND cmd, Vasa_VASAFault &fault);

    bool processRegisterVASACertificate(std::string username, std::string password, std::string newCertificate,
                                        Vasa_VASAFault &fault);
    bool processUnregisterVASACertificate(std::string sessionId, std::string cert, std::string sessionUser,
                                          Vasa_VASAFault &fault);
    bool processRegisterCACertificatesAndCRLs(std::string username, std::string password,
                                              std::vector<std::string> vmcaRootCert,
                                              std::vector<std::string> vmcaCRL, Vasa_VASAFault &fault);
    // What is new for the login registered with `caHash`; "REFRESH_CA" only when something was.
    bool processRefreshCACertificatesAndCRLs(std::string caHash, std::vector<std::string> vmcaRootCert,
                                             std::vector<std::string> vmcaCRL, Vasa_VASAFault &fault);
    // A new provider key and signing request; `csr` its PEM text. Fills no fault.
    bool processRequestCSR(std::string &csr, const Credential &cred);
    // An empty text: true, nothing stored. Otherwise the certificate must be for the key of the last
    // signing request and within its validity dates; it then replaces the provider certificate and
    // the gateway is told "REFRESH_PROVIDER_CERT".
    bool processSignedProviderCertificate(std::string providerCert, Vasa_VASAFault &fault);
    // Appends every stored CRL (PEM).
    bool processQueryCRLs(std::vector<std::string> &caCRLs);
    // Appends every trusted CA certificate, then the provider's own certificate (PEM); false when the
    // latter cannot be read (the CA certificates stay appended).
    bool processQueryCACertificates(std::vector<std::string> &caCerts);

    void init_ssl();

    // The gateway command file's path.
    const std::string &commandFile() const { return vp_command_file_name; }

private:
    friend class VasaSingleton<VasaCertificateManager>;
    VasaCertificateManager();
    ~VasaCertificateManager();
    // The gateway's outcome of `word` once it has taken the command; the outcome file is removed.
    bool command_outcome(const char *word, const std::string &outcome, Vasa_VASAFault &fault);

    VasaProviderCertificate *m_ProviderCertificate;
    VasaCACertificate *m_CaCertificate;
    VasaClientCertificate *m_ClientCertificate;
    std::string vp_command_file_name;
    std::mutex m_CommandMutex;  // one gateway exchange at a time: the file lock binds processes only
};

#endif
