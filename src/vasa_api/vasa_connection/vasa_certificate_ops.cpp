/*
 * Checks who is asking for a certificate operation, then hands the work to the shared certificate
 * manager and reports refusals through the fault. Two helpers open most operations:
 * logged_in_manager proves the caller by an array login before something is registered, while
 * trusted_manager looks at what the gateway reported in the cookies. Both answer with a null
 * manager and a filled fault on refusal, so their callers only have to return false. Removing a
 * certificate and installing a signed one also borrow the caller's session before the manager is
 * asked to act.
 */
#include "vasa_connection/vasa_certificate_ops.h"

#include "log.h"
#include "vasa_certificate_manager.h"
#include "vasa_modes.h"
#include "vasa_provider_info.h"
#include "vasa_session_helper.h"

namespace {

// What the gateway reports about the client, unless checking is off.
bool trusted(const Vasa_HttpCookies &cookies, const char *operation, Vasa_VASAFault &fault) {
    // Returns before the cookies are read, so later code must cope with empty hashes when checking
    // is off.
    if (vp_disable_client_cert) return true;
    if (!cookies.authenticated) {
        const std::string text = std::string("Not authenticated, ") + operation + " stopped!";
        VP_LOG(LOG_SEVERE, "%s", text.c_str());
        return vasa_fail(fault, INVALID_SESSION, " : " + text);
    }
    // One hash is enough to pass: a client with only clientHash gets through with an empty caHash.
    // An operation that depends on the CA has to look that up itself, as vasa_requestCSR does.
    if (cookies.caHash.empty() && cookies.clientHash.empty()) {
        VP_LOG(LOG_SEVERE, "CA/Client HASH is empty!");
        return vasa_fail(fault, INVALID_SESSION, " : CA/Client HASH is empty!");
    }
    return true;
}

// The pointer is also the success flag: null means the fault has been filled here. That is why the
// result of vasa_fail is dropped.
VasaCertificateManager *manager(Vasa_VASAFault &fault) {
    VasaCertificateManager *cm = VasaCertificateManager::getInstance();
    if (!cm) {
        VP_LOG(LOG_SEVERE, "Cannot obtain certificate manager!");
        vasa_fail(fault, STORAGE_FAULT, " : Cannot obtain certificate manager!");
    }
    return cm;
}

// The trust check and the manager, as every operation but the registrations begins.
VasaCertificateManager *trusted_manager(const Vasa_HttpCookies &cookies, const char *operation,
                                        Vasa_VASAFault &fault) {
    // After a refusal the manager is not fetched, so the fault set by the check is the one the
    // client gets.
    return trusted(cookies, operation, fault) ? manager(fault) : nullptr;
}

// The provider's description, with the caller's session id.
bool populate_provider_info(const std::string &ssid, Vasa_VASAProviderInfo &vpInfo, Vasa_VASAFault &fault) {
    // The whole description is assigned first and the session id afterwards; in the other order
    // the assignment would overwrite the id. Without an instance vpInfo stays as it was.
    VasaProviderInfo *info = VasaProviderInfo::getInstance();
    if (!info) {
        VP_LOG(LOG_SEVERE, "\nUnable to obtain provider info instance!\n");
        return vasa_fail(fault, STORAGE_FAULT, " : Unable to obtain provider info instance");
    }
    vpInfo = info->getProviderInfo();
    vpInfo.sessionId = ssid;
    return true;
}

// What both registrations do before storing: the manager, the provider information, the array login.
VasaCertificateManager *logged_in_manager(const std::string &username, const std::string &password,
                                          const char *failedLogin, Vasa_VASAFault &fault) {
    // The provider information is looked for before the login although it is used only after
    // storing. A missing instance thus ends the registration before the array is contacted or
    // anything is stored.
    VasaCertificateManager *cm = manager(fault);
    if (!cm) return nullptr;
    if (!VasaProviderInfo::getInstance()) {
        VP_LOG(LOG_SEVERE, "Cannot obtain provider info!");
        vasa_fail(fault, STORAGE_FAULT, " : Cannot obtain provider info!");
        return nullptr;
    }
    // The failedLogin text goes to the log only; the client gets the same INVALID_LOGIN message
    // from both registrations.
    if (!cm->authenticate(username, password)) {
        VP_LOG(LOG_SEVERE, "%s", failedLogin);
        vasa_fail(fault, INVALID_LOGIN, " : Cannot login to QOR server");
        return nullptr;
    }
    return cm;
}

// An ERROR line that also goes out as an event line.
void log_error_event(const char *text) {
    // File and line in both outputs are those of this helper, so the text itself has to name the
    // operation that failed.
    VP_LOG(LOG_SEVERE, "%s", text);
    log_event(LOG_SEVERE, __FILE__, __LINE__, "%s", text);
}

}  // namespace

bool vasa_registerVASACertificate(std::string sessionId, std::string username, std::string password,
                                  std::string newCertificate, Vasa_VASAProviderInfo &vpInfo, Vasa_VASAFault &fault) {
    // This id is only echoed in the description and plays no part in the login: an empty one
    // becomes "0", while "abc" stays "abc".
    const std::string ssid = sessionId.empty() ? "0" : sessionId;
    VasaCertificateManager *cm =
        logged_in_manager(username, password, "Failed to authenticate for registerVASACertificate", fault);
    if (!cm) return false;
    // The fault is passed along, so the reason for a failure is left to the manager and only the
    // event line is added here.
    if (!cm->processRegisterVASACertificate(username, password, newCertificate, fault)) {
        log_event(LOG_SEVERE, __FILE__, __LINE__, "Failed to process registerVASACertificate");
        return false;
    }
    // Comes last because the description is owed only for a completed registration; a false from
    // here is returned after the manager has already done its work.
    if (!populate_provider_info(ssid, vpInfo, fault)) {
        log_error_event("\nvasaRegisterVASACertificate:Failed to populate provider info!\n");
        return false;
    }
    return true;
}

// Takes the same steps as vasa_registerVASACertificate: login, storing, description. Of the
// cookies only sessionId is read, because the user and password are the proof here.
bool vasa_registerCACertificatesAndCRLs(Vasa_HttpCookies httpCookies, std::string username, std::string password,
                                        std::vector<std::string> vmcaRootCerts, std::vector<std::string> vmcaCRLs,
                                        Vasa_VASAProviderInfo &vpInfo, Vasa_VASAFault &fault) {
    const std::string ssid = httpCookies.sessionId.empty() ? "0" : httpCookies.sessionId;
    VasaCertificateManager *cm =
        logged_in_manager(username, password, "Failed to authenticate for registerCACertificatesAndCRLs", fault);
    if (!cm) return false;
    if (!cm->processRegisterCACertificatesAndCRLs(username, password, vmcaRootCerts, vmcaCRLs, fault)) {
        log_event(LOG_SEVERE, __FILE__, __LINE__, "Failed to process registerCACertificatesAndCRLs");
        return false;
    }
    if (!populate_provider_info(ssid, vpInfo, fault)) {
        log_error_event("vasaRegisterCACertificatesAndCRLs:Failed to populate provider info!");
        return false;
    }
    return true;
}

bool vasa_registerVASAWithVcenterCertificate(std::string username, std::string password,
                                             std::string newCertificate, Vasa_VASAProviderInfo &,
                                             Vasa_VASAFault &fault) {
    VasaCertificateManager *cm = VasaCertificateManager::getInstance();
    if (!cm) {
        VP_LOG(LOG_SEVERE, "\nCannot obtain certificate manager!\n");
        return false;
    }
    if (!VasaProviderInfo::getInstance()) {
        VP_LOG(LOG_SEVERE, "\nCannot obtain provider info!\n");
        return false;
    }
    // The login is the whole operation: true means that the array accepted the user and password.
    // The certificate is merely logged afterwards, through log_client_text because the client
    // supplied it.
    if (!cm->authenticate(username, password)) {
        VP_LOG(LOG_SEVERE, "Failed to authenticate for registerVASAWithVcenterCertificate");
        return vasa_fail(fault, INVALID_LOGIN, " : Cannot login to QOR server");
    }
    VP_LOG(LOG_FINEST, "vasa_registerVASAWithVcenterCertificate: certificate %s", log_client_text(newCertificate).c_str());
    return true;
}

bool vasa_queryCACertificates(Vasa_HttpCookies httpCookies, std::vector<std::string> &caCerts,
                              Vasa_VASAFault &fault) {
    VasaCertificateManager *cm = trusted_manager(httpCookies, "vasa_queryCACertificates", fault);
    // A null manager short-circuits the call, so a refused client leaves caCerts untouched and
    // keeps the fault from the check.
    return cm && cm->processQueryCACertificates(caCerts);
}

bool vasa_queryCACertificateRevocationLists(Vasa_HttpCookies httpCookies, std::vector<std::string> &caCRLs,
                                            Vasa_VASAFault &fault) {
    VasaCertificateManager *cm = trusted_manager(httpCookies, "vasa_queryCACertificateRevocationLists", fault);
    return cm && cm->processQueryCRLs(caCRLs);
}

bool vasa_requestCSR(Vasa_HttpCookies httpCookies, std::string &vpCsr, Vasa_VASAFault &fault) {
    VasaCertificateManager *cm = trusted_manager(httpCookies, "vasa_requestCSR", fault);
    if (!cm) return false;
    // Only a client certified by a registered CA may have the provider's identity renewed.
    Credential cred = cm->retrieveCredential(httpCookies.caHash);
    // The trust check also accepts a client hash alone, so caHash may be empty at this point. The
    // lookup decides: a credential lacking either its user or its password counts as no
    // registration.
    if (cred.username.empty() || cred.password.empty()) {
        VP_LOG(LOG_SEVERE, "No CA hash!");
        return vasa_fail(fault, STORAGE_FAULT, " : No CA hash!");
    }
    // processRequestCSR takes no fault, so the reason for a failure has to be set here.
    if (!cm->processRequestCSR(vpCsr, cred)) {
        VP_LOG(LOG_SEVERE, "Unable to generate Certificate Signing Request");
        return vasa_fail(fault, STORAGE_FAULT, " : Unable to generate Certificate Signing Request");
    }
    return true;
}

bool vasa_refreshCACertificatesAndCRLs(Vasa_HttpCookies httpCookies, std::vector<std::string> caRootcerts,
                                       std::vector<std::string> caCRLs, Vasa_VASAFault &fault) {
    VasaCertificateManager *cm = trusted_manager(httpCookies, "vasa_refreshCACertificatesAndCRLs", fault);
    if (!cm) return false;
    // The CA's registration is its user's: a client registered on its own for another user is
    // that user, and does not change it.
    if (!vp_disable_client_cert && !httpCookies.clientHash.empty()) {
        // The lookup reports in matched which hash it found the credential under. Only a match on
        // the client's own hash is compared with the CA's user: with the CA registered for user
        // "a" and the client for "b", the refresh is refused; with "a" for both, it goes on. The
        // outer test for an empty clientHash matters, since an untouched, empty matched would
        // equal it.
        std::string matched;
        const Credential own = cm->retrieveCredential(httpCookies.caHash, httpCookies.clientHash, &matched);
        if (matched == httpCookies.clientHash && own.username != cm->retrieveCredential(httpCookies.caHash).username) {
            VP_LOG(LOG_SEVERE, "The client certificate is registered for another array user than its CA");
            return vasa_fail(fault, INVALID_SESSION, " : The client certificate is registered for another array user");
        }
    }
    // The new roots and lists are filed under caHash alone; the client hash served only for the
    // comparison above.
    return cm->processRefreshCACertificatesAndCRLs(httpCookies.caHash, caRootcerts, caCRLs, fault);
}

bool vasa_unregisterVASACertificate(Vasa_HttpCookies httpCookies, std::string cert, Vasa_VASAFault &fault) {
    VP_LOG(LOG_FINEST, "=== vasa_unregisterVASACertificate ===\n\n");
    VP_LOG(LOG_FINEST, "vasa_unregisterVASACertificate: cert: %s\n", log_client_text(cert).c_str());
    // Tests the gateway's flag directly instead of calling trusted_manager, so the hashes are not
    // looked at in this function itself.
    if (!vp_disable_client_cert && !httpCookies.authenticated) {
        VP_LOG(LOG_SEVERE, "Not authenticated, vasa_unregisterVASACertificate stopped!");
        return vasa_fail(fault, INVALID_SESSION, " : Not authenticated, vasa_unregisterVASACertificatestopped!");
    }
    // Required even when certificate checking is off, because the id is needed below both to
    // borrow the session and to tell the manager which session is asking.
    if (httpCookies.sessionId.empty()) {
        VP_LOG(LOG_SEVERE, "No session id!");
        return vasa_fail(fault, INVALID_SESSION, " : No session id!");
    }
    VasaCertificateManager *cm = manager(fault);
    if (!cm) return false;
    // The session proves who asks: without it any trusted client could drop any registration.
    VasaSessionGuard session;
    // The borrow must succeed before session.session() is used; on failure it has been given the
    // fault to fill.
    if (!session.borrow(httpCookies, fault)) return false;
    // The user is taken from the session and not from the request, so a client cannot name someone
    // else as the owner of the certificate.
    return cm->processUnregisterVASACertificate(httpCookies.sessionId, cert, session.session()->getSessionUser(),
                                                fault);
}

bool vasa_registerCASignedProviderCertificate(Vasa_HttpCookies httpCookies, std::string providerCert, bool,
                                              Vasa_VASAFault &fault) {
    VasaCertificateManager *cm =
        trusted_manager(httpCookies, "vasa_registerCASignedProviderCertificate", fault);
    if (!cm) return false;
    // The provider's own identity is replaced only for a client with a live session.
    VasaSessionGuard session;
    // The session is only a gate here: neither its user nor its id is passed on, and the manager
    // judges the certificate by its text.
    if (!session.borrow(httpCookies, fault)) return false;
    return cm->processSignedProviderCertificate(providerCert, fault);
}
