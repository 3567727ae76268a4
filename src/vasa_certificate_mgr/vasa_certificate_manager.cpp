/*
 * Carries out the certificate operations by combining the provider, CA and client certificate
 * objects with a file-based exchange with the gateway. Operations that change what the gateway
 * uses store the change first and then call send_command, which writes one word, waits for the
 * file to disappear and reads the outcome left beside it. Credential lookups and queries go
 * straight to the certificate objects and send no command. The command file is the state shared
 * between requests, and a mutex held for the whole exchange guards it. Failures reach the caller
 * as false, mostly with a filled fault.
 */
#include "vasa_certificate_manager.h"

#include <openssl/ssl.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "config.h"
#include "log.h"
#include "qortcl_api.h"
#include "vasa_gw_command.h"
#include "vasa_manager_link.h"
#include "vasa_modes.h"
#include "vasa_store_file.h"
#include "vasa_timing.h"
#include "vasa_util.h"

namespace {

// Looks at the command file after writing it, and after each of the first 19 sleeps.
const int kCommandLooks = 20;
// Waits for an earlier command to be taken before writing: then the gateway is not taking commands.
const int kPendingWaits = 20;

// GW_REFRESH_CA has no case of its own: it takes the default, as would a value outside the enum.
const char *command_word(VasaCertificateManager::GW_COMMAND cmd) {
    switch (cmd) {
    case VasaCertificateManager::GW_REFRESH_CLIENT:
        return "REFRESH_CLIENT";
    case VasaCertificateManager::GW_REFRESH_PROVIDER_CERT:
        return "REFRESH_PROVIDER_CERT";
    case VasaCertificateManager::GW_SHUTDOWN:
        return "SHUTDOWN";
    default:
        return "REFRESH_CA";
    }
}

// A reason from the gateway goes into a fault message: bounded.
const size_t kMaxReason = 200;

// One look's sleep: the gateway's whole time divided into its looks.
void sleep_one_look() {
    // Integer division: a configured wait of 20000 ms gives sleeps of 1000 ms, and one below 20 ms
    // gives no sleep at all.
    std::this_thread::sleep_for(std::chrono::milliseconds(vp_interval_ms(VP_IV_GW_COMMAND_WAIT) / kCommandLooks));
}

}  // namespace

// OpenSSL is initialised before the three certificate objects are fetched, so that they can use it
// from their first call.
VasaCertificateManager::VasaCertificateManager() {
    init_ssl();
    m_ProviderCertificate = VasaProviderCertificate::getInstance();
    m_CaCertificate = VasaCACertificate::getInstance();
    m_ClientCertificate = VasaClientCertificate::getInstance();
    const char *file = get_config(SSLGW_SERVER_VP_COMMAND_FILENAME);
    // A missing setting becomes an empty path, because building a std::string from a null pointer
    // is undefined.
    vp_command_file_name = file ? file : "";
}

// The three objects are singletons, so they are ended through destroyInstance and not by delete.
// The members are cleared so that no stale pointer stays behind.
VasaCertificateManager::~VasaCertificateManager() {
    VasaProviderCertificate::destroyInstance();
    m_ProviderCertificate = nullptr;
    VasaCACertificate::destroyInstance();
    m_CaCertificate = nullptr;
    VasaClientCertificate::destroyInstance();
    m_ClientCertificate = nullptr;
}

// OPENSSL_init_ssl may be called repeatedly, so making the manager a second time does no harm
// here.
void VasaCertificateManager::init_ssl() {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS |
                         OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                     nullptr);
}

// Tries the mappings in order and stops at the first complete one. With hash "A" and clientHash
// "C", the client mapping of C is tried, then the CA mapping of A; with "A" alone, the CA mapping
// of A, then the client mapping of A. When none is complete, the last one looked up is returned as
// it is and `matched` stays empty, so callers must check both user and password.
Credential VasaCertificateManager::retrieveCredential(const std::string &hash, const std::string &clientHash,
                                                     std::string *matched) {
    if (matched) matched->clear();
    // With checking off no store is consulted, and `matched` keeps the empty string set above.
    if (vp_disable_client_cert) {
        Credential c;
        c.username = vp_configured_user;
        c.password = vp_configured_password;
        return c;
    }
    // A mapping with a user but no password counts as no mapping, so the search goes on to the
    // next one.
    auto complete = [](const Credential &c) { return !c.username.empty() && !c.password.empty(); };
    // A client certificate registered on its own is known by its own mapping first, whatever
    // its CA's mapping says.
    if (!clientHash.empty()) {
        Credential own = m_ClientCertificate->getCredential(clientHash);
        if (complete(own)) {
            if (matched) *matched = clientHash;
            return own;
        }
    }
    Credential c = m_CaCertificate->getCredential(hash);
    if (complete(c)) {
        if (matched) *matched = hash;
        return c;
    }
    // Here `hash` is the issuing CA's thumbprint and the client's own mapping has already been
    // tried, so `hash` is not looked up among the clients.
    if (!clientHash.empty()) return c;
    // The client thumbprint alone, passed where the CA's would go.
    c = m_ClientCertificate->getCredential(hash);
    if (matched && complete(c)) *matched = hash;
    return c;
}

Credential vasa_mapped_credential(const std::string &hash, const std::string &clientHash, std::string *matched) {
    // Asked anew each time: the certificate manager can be made again (tests do).
    VasaCertificateManager *cm = VasaCertificateManager::getInstance();
    // Without a manager the caller gets an empty credential, which stands for no array user.
    if (!cm) return Credential();
    return cm->retrieveCredential(hash, clientHash, matched);
}

bool VasaCertificateManager::authenticate(const std::string &username, const std::string &password) {
    Credential c;
    c.username = username;
    c.password = password;
    if (Qortcl::authenticate(c)) return true;
    VP_LOG(LOG_SEVERE, "Failed to authenticated to qortcl");
    return false;
}

bool VasaCertificateManager::registerCertificate(std::string user, std::string passwd, std::string newCert,
                                                 Vasa_VASAFault &fault) {
    // The login comes first, so a wrong password changes nothing in the store. The gateway is told
    // last, once the new certificate is there to be read. A failed command does not undo the
    // registration.
    if (!authenticate(user, passwd)) return vasa_fail(fault, INVALID_LOGIN, " : Cannot login to QOR server");
    if (!m_ClientCertificate->registerClient(user, passwd, newCert))
        return vasa_fail(fault, INVALID_CERTIFICATE, " : Cannot store the new certificate along with the login");
    return send_command(GW_REFRESH_CLIENT, fault);
}

bool VasaCertificateManager::unregisterCertificate(std::string sessionId, std::string existingCert,
                                                   std::string sessionUser, Vasa_VASAFault &fault) {
    // The ownership check and the removal are one call, so this function never removes anything
    // itself. Only CLIENT_REMOVED leaves the switch; the other listed results return a fault and
    // leave the session running.
    switch (m_ClientCertificate->removeClientOf(existingCert, sessionUser)) {
    case VasaClientCertificate::CLIENT_NOT_REGISTERED:
        VP_LOG(LOG_SEVERE, "This certificate is not currently registered with VASA Provider");
        return vasa_fail(fault, INVALID_CERTIFICATE, " : This certificate is not currently registered with VASA Provider");
    case VasaClientCertificate::CLIENT_NOT_MAPPED:
        // Nothing to unregister: reporting success would tell the client its certificate is gone.
        VP_LOG(LOG_SEVERE, "This certificate is not mapped to an array user");
        return vasa_fail(fault, INVALID_CERTIFICATE, " : This certificate is not registered for an array user");
    case VasaClientCertificate::CLIENT_OTHER_USER:
        // A session may only drop certificates of its own array user.
        VP_LOG(LOG_SEVERE, "This certificate is registered for another array user");
        return vasa_fail(fault, INVALID_CERTIFICATE, " : This certificate is not registered for the session's array user");
    case VasaClientCertificate::CLIENT_REMOVED:
        break;
    }
    // Removed rather than invalidated: the caller holds the session, which goes when given back.
    vasa_end_session(sessionId);
    return true;
}

bool VasaCertificateManager::send_command(GW_COMMAND cmd, Vasa_VASAFault &fault) {
    // Held through all the waiting, so a second caller blocks until this exchange is over. With
    // the intervals given in the header that can take about 80 seconds: 20 times 3 for a pending
    // command, then 20 times 1 for this one.
    std::lock_guard<std::mutex> lock(m_CommandMutex);
    const char *path = vp_command_file_name.c_str();
    VP_LOG(LOG_INFO, "[VasaCertificateManager::send_command] Entering send_command");
    // The file is looked for up to 21 times with 20 sleeps between: `waits` 0 to 19 each sleep,
    // and a file still there at 20 is a failure. Writing without this wait would replace a command
    // the gateway has not taken yet.
    for (int waits = 0; is_file_exist(path); ++waits) {
        if (waits == kPendingWaits) {
            VP_LOG(LOG_SEVERE, "[VasaCertificateManager::send_command] tlsrelay has not picked up the previous "
                               "command, returning failure");
            return vasa_fail(fault, STORAGE_FAULT, " : Previous VP command still pending");
        }
        VP_LOG(LOG_INFO, "[VasaCertificateManager::send_command] Waiting for tlsrelay to pick up command");
        vp_sleep_interval(VP_IV_GW_COMMAND_PENDING);
    }
    const char *word = command_word(cmd);
    // The outcome of an earlier command must not be read as this one's.
    const std::string outcome = command_outcome_path(vp_command_file_name);
    // This has to happen before the command is written, since the gateway may answer at once and a
    // later unlink could delete its fresh answer. ENOENT is the normal case of no old outcome;
    // other errors are logged and the command still goes out.
    if (unlink(outcome.c_str()) != 0 && errno != ENOENT)
        VP_LOG(LOG_WARNING, "Unable to remove the old VP command outcome file %s", outcome.c_str());
    VP_LOG(LOG_INFO, "[VasaCertificateManager::send_command] Writing command");
    // Renamed into place whole: the gateway never finds the file empty or half written.
    if (!vasa_store_replace(vp_command_file_name, word)) {
        VP_LOG(LOG_SEVERE, "Unable to open VP command file %s", path);
        return vasa_fail(fault, STORAGE_FAULT, " : Unable to open VP command file");
    }
    VP_LOG(LOG_INFO, "[VasaCertificateManager::send_command] Wrote command = %s to command file", word);
    VP_LOG(LOG_INFO, "[VasaCertificateManager::send_command] Waiting for tlsrelay to execute command");
    // The file's disappearance is the signal that the command was taken. After a timeout the file
    // stays in place, so the gateway may still carry out the command later, and the next
    // send_command treats it as pending.
    for (int looks = 0; looks < kCommandLooks; ++looks) {
        if (!is_file_exist(path)) return command_outcome(word, outcome, fault);
        VP_LOG(LOG_FINEST, "send_command, SLEEPING for 1 second");
        sleep_one_look();
    }
    VP_LOG(LOG_SEVERE,
           "[VasaCertificateManager::send_command] Taking too long to execute command, returning failure");
    return vasa_fail(fault, STORAGE_FAULT, " : Failed to execute VP command, taking too long");
}

// Only an explicit failure makes the command fail; any other result counts as success.
bool VasaCertificateManager::command_outcome(const char *word, const std::string &outcome, Vasa_VASAFault &fault) {
    std::string text, why;
    // `present` is kept to choose the log level below: a file without a usable outcome for this
    // word is a WARNING, while no file at all is ordinary and logged as FINER.
    const bool present = vasa_store_read(outcome, text);
    if (present) unlink(outcome.c_str());
    const VpCommandOutcome result = vp_parse_command_outcome(text, word, why);
    if (result == VP_OUTCOME_FAILED) {
        // Cuts only longer reasons: one of 250 characters keeps its first 200, one of 50 stays
        // whole. The log line and the fault message both use the shortened text.
        if (why.size() > kMaxReason) why.resize(kMaxReason);
        VP_LOG(LOG_SEVERE, "[VasaCertificateManager::send_command] tlsrelay failed to execute command %s: %s", word,
               why.c_str());
        return vasa_fail(fault, STORAGE_FAULT, " : Failed to execute VP command: " + why);
    }
    // No outcome: a gateway that writes none deletes the file after every command.
    if (result == VP_OUTCOME_NONE)
        VP_LOG(present ? LOG_WARNING : LOG_FINER,
               "[VasaCertificateManager::send_command] No outcome of command %s from tlsrelay", word);
    VP_LOG(LOG_INFO, "[VasaCertificateManager::send_command] Leaving send_command");
    return true;
}

bool VasaCertificateManager::processRegisterVASACertificate(std::string username, std::string password,
                                                            std::string newCertificate, Vasa_VASAFault &fault) {
    return registerCertificate(username, password, newCertificate, fault);
}

bool VasaCertificateManager::processUnregisterVASACertificate(std::string sessionId, std::string cert,
                                                              std::string sessionUser, Vasa_VASAFault &fault) {
    return unregisterCertificate(sessionId, cert, sessionUser, fault);
}

bool VasaCertificateManager::processRegisterCACertificatesAndCRLs(std::string username, std::string password,
                                                                  std::vector<std::string> vmcaRootCert,
                                                                  std::vector<std::string> vmcaCRL,
                                                                  Vasa_VASAFault &fault) {
    // registerCA reports just true or false, so every kind of refusal becomes INVALID_CERTIFICATE
    // here. The gateway is not contacted in that case, as the stores are unchanged.
    if (!m_CaCertificate->registerCA(username, password, vmcaRootCert, vmcaCRL)) {
        VP_LOG(LOG_SEVERE, "Failed to process registerCACertificatesAndCRLs");
        return vasa_fail(fault, INVALID_CERTIFICATE, " : Cannot store the new CA root certificate along with the login");
    }
    return send_command(GW_REFRESH_CA, fault);
}

bool VasaCertificateManager::processRefreshCACertificatesAndCRLs(std::string caHash,
                                                                 std::vector<std::string> vmcaRootCert,
                                                                 std::vector<std::string> vmcaCRL,
                                                                 Vasa_VASAFault &fault) {
    bool caOrCrlUpdate = false;
    // refreshCA fills `fault` itself, so its failure is passed on without overwriting the more
    // precise reason.
    if (!m_CaCertificate->refreshCA(caHash, vmcaRootCert, caOrCrlUpdate, fault, vmcaCRL)) return false;
    // With nothing new stored the gateway has nothing to reload, and the caller is spared the
    // command exchange and its waits.
    if (!caOrCrlUpdate) {
        VP_LOG(LOG_FINER, "Certificate already exists no need to update");
        return true;
    }
    VP_LOG(LOG_INFO, "Update certificate");
    return send_command(GW_REFRESH_CA, fault);
}

bool VasaCertificateManager::processRequestCSR(std::string &csr, const Credential &cred) {
    if (m_ProviderCertificate->generate_server_CSR(csr, cred)) return true;
    VP_LOG(LOG_SEVERE, "Error in generating provider Certificate Signing Request");
    return false;
}

bool VasaCertificateManager::processSignedProviderCertificate(std::string providerCert, Vasa_VASAFault &fault) {
    // An absent certificate is not an error: it succeeds without touching the store or the
    // gateway.
    if (providerCert.empty()) return true;
    // The certificate is installed before the command goes out, so the gateway finds the new one
    // when it refreshes. Both steps fill `fault` themselves. If the command fails, the result is
    // false although the new certificate stays installed.
    if (!m_ProviderCertificate->install_VMCASigned_server_cert(providerCert, fault)) {
        VP_LOG(LOG_SEVERE, "Unable to store the VMCA signed provider certificate");
        return false;
    }
    if (!send_command(GW_REFRESH_PROVIDER_CERT, fault)) {
        VP_LOG(LOG_SEVERE, "Unable to send command to tlsrelay for refreshing signed provider certificate!");
        return false;
    }
    return true;
}

bool VasaCertificateManager::processQueryCRLs(std::vector<std::string> &caCRLs) {
    if (m_CaCertificate->getCRLs(caCRLs)) return true;
    VP_LOG(LOG_SEVERE, "Error in querying CA CRLs");
    return false;
}

bool VasaCertificateManager::processQueryCACertificates(std::vector<std::string> &caCerts) {
    // A failure here is only logged; the return value depends on the provider's own certificate
    // alone.
    if (!m_CaCertificate->getCA(caCerts)) VP_LOG(LOG_SEVERE, "Error in querying CA certificates truststore");
    std::string own;
    if (!m_ProviderCertificate->get_VMCASigned_server_cert(own)) {
        VP_LOG(LOG_SEVERE, "Error in querying signed server certificate");
        return false;
    }
    // The provider's certificate goes behind the CA certificates, so on success it is the last
    // element of the list.
    caCerts.push_back(own);
    return true;
}
