/*
 * Registers, removes and looks up client certificates across three stores chained by keys: a
 * certificate's thumbprint leads to its user, and the user leads to the password. Certificate text
 * is parsed to a thumbprint before any store is touched, so a text that does not parse changes
 * nothing. Registration and removal hold m_ChangeMutex across their store calls, because each
 * store's own mutex covers just one call. The lookups rely on the stores' mutexes.
 */
#include "vasa_client_certificate.h"

#include "log.h"
#include "vasa_pem.h"

namespace {

const char kUnreadable[] = "Unable to convert Client certificate to X509";
const char kNoHash[] = "Error in computing the hash value of the Client certificate";

}  // namespace

VasaClientCertificate::VasaClientCertificate()
    : m_DBClientTruststore(VasaDBClientTruststore::getInstance()),
      m_DBClient2User(VasaDBClient2User::getInstance()),
      m_DBClient2PW(VasaDBClient2PW::getInstance()) {}

VasaClientCertificate::~VasaClientCertificate() {
    VasaDBClientTruststore::destroyInstance();
    VasaDBClient2User::destroyInstance();
    VasaDBClient2PW::destroyInstance();
}

bool VasaClientCertificate::registerClient(const std::string &username, const std::string &password,
                                           std::string Cert) {
    if (Cert.empty()) {
        VP_LOG(LOG_SEVERE, "Client certificate is blank!");
        return false;
    }
    std::string hash;
    X509Ptr cert = parse_certificate(Cert, hash, kUnreadable, kNoHash);
    if (!cert) return false;
    // Refused before anything is stored: undoing a failed password would take the password that the
    // user's other certificates log in with.
    if (username.empty() || password.empty()) {
        VP_LOG(LOG_SEVERE, "Unable to store the username/password to USER2PW database!");
        return false;
    }

    std::lock_guard<std::mutex> lock(m_ChangeMutex);
    // The state before the change tells undo what to put back. If a certificate stored for user A
    // is registered again for B and the password write fails, the certificate stays in the store
    // and maps to A again.
    const bool stored = m_DBClientTruststore->checkCA(hash.c_str());
    const std::string oldUser = m_DBClient2User->getUser(hash);
    auto undo = [&](const char *why) {
        VP_LOG(LOG_SEVERE, "%s", why);
        if (!stored) m_DBClientTruststore->deleteClient(hash.c_str());
        // setUser refuses an empty name, so a certificate that had no user gets its mapping erased
        // instead.
        if (oldUser.empty())
            m_DBClient2User->deleteUser(hash);
        else
            m_DBClient2User->setUser(hash.c_str(), oldUser);
        return false;
    };
    // release() hands the certificate to the store, which frees it when its write fails, so `cert`
    // must not be used after this line. The password is written last, so undo has no password to
    // take back.
    if (!m_DBClientTruststore->setClient(hash.c_str(), cert.release())) return undo("Unable to store the Client certificate!");
    if (!m_DBClient2User->setUser(hash.c_str(), username))
        return undo("Unable to store ca hash/passowrd to Client2USER database!");
    if (!m_DBClient2PW->setPassword(username, password))
        return undo("Unable to store the username/password to USER2PW database!");
    return true;
}

bool VasaClientCertificate::thumbprint_of(const std::string &text, std::string &hash) {
    return parse_certificate(text, hash, kUnreadable, kNoHash) != nullptr;
}

bool VasaClientCertificate::removeClient(std::string Cert) {
    if (Cert.empty()) {
        VP_LOG(LOG_SEVERE, "Client certificate is blank! Nothing to remove");
        return true;
    }
    std::string hash;
    if (!thumbprint_of(Cert, hash)) return false;
    // Taken before the user is read and held through remove_locked, so no registration can map the
    // thumbprint to someone else in between.
    std::lock_guard<std::mutex> lock(m_ChangeMutex);
    const std::string user = m_DBClient2User->getUser(hash);
    if (user.empty()) {
        VP_LOG(LOG_SEVERE, "No entry found in user database");
        return true;
    }
    remove_locked(hash, user);
    return true;
}

void VasaClientCertificate::remove_locked(const std::string &hash, const std::string &user) {
    // The mapping has to go first, because hasUser searches the mappings that remain. With h1 and
    // h2 both mapped to bob, removing h1 still finds h2 and keeps the password; removing h2 then
    // finds none and deletes it. Asked earlier, hasUser would find this very certificate.
    m_DBClient2User->deleteUser(hash);
    // The password belongs to the user, not to this certificate.
    if (!m_DBClient2User->hasUser(user)) m_DBClient2PW->deletePassword(user);
    m_DBClientTruststore->deleteClient(hash.c_str());
}

VasaClientCertificate::Removal VasaClientCertificate::removeClientOf(const std::string &cert, const std::string &user) {
    std::string hash;
    if (cert.empty()) {
        VP_LOG(LOG_SEVERE, "Client certificate is blank! Nothing to remove");
        return CLIENT_NOT_REGISTERED;
    }
    if (!thumbprint_of(cert, hash)) return CLIENT_NOT_REGISTERED;
    std::lock_guard<std::mutex> lock(m_ChangeMutex);
    // The order of the checks decides the answer: a certificate absent from the trust store is
    // CLIENT_NOT_REGISTERED even if a mapping for it exists.
    if (!m_DBClientTruststore->checkCA(hash.c_str())) return CLIENT_NOT_REGISTERED;
    const std::string owner = m_DBClient2User->getUser(hash);
    if (owner.empty()) {
        VP_LOG(LOG_SEVERE, "No entry found in user database");
        return CLIENT_NOT_MAPPED;
    }
    if (user.empty() || owner != user) return CLIENT_OTHER_USER;
    remove_locked(hash, owner);
    return CLIENT_REMOVED;
}

bool VasaClientCertificate::checkClientCert(std::string cert) {
    if (cert.empty()) {
        VP_LOG(LOG_SEVERE, "Client certificate is blank! Nothing to remove");
        return false;
    }
    std::string hash;
    // `hash` is filled by the left side before checkCA reads it; && guarantees that order.
    return thumbprint_of(cert, hash) && m_DBClientTruststore->checkCA(hash.c_str());
}

std::string VasaClientCertificate::userOfCert(const std::string &cert) {
    std::string hash;
    if (cert.empty() || !thumbprint_of(cert, hash)) return std::string();
    return m_DBClient2User->getUser(hash);
}

Credential VasaClientCertificate::getCredential(const std::string &clientHash) {
    Credential c;
    // An unknown thumbprint gives an empty user, for which getPassword answers empty too, so that
    // case needs no test here.
    c.username = m_DBClient2User->getUser(clientHash);
    c.password = m_DBClient2PW->getPassword(c.username);
    return c;
}
