/*
 * Stores the CA root certificates and CRLs of array users and turns a root's thumbprint into a
 * login. A thumbprint leads to a user name in one store and the user name to a password in
 * another, so a user's roots share one password. A registration parses everything, checks that no
 * other user is affected, records the old state in Undo and only then writes; a refused write
 * brings the old state back. refreshCA goes the same way for a caller known by an existing root
 * and removes that root last. registerCA and refreshCA hold m_ChangeMutex throughout, and
 * register_locked relies on it being held.
 */
#include "vasa_ca_certificate.h"

#include <algorithm>
#include <map>
#include <utility>

#include <openssl/err.h>

#include "log.h"
#include "vasa_pem.h"

// Each entry pairs a thumbprint with an object it owns. What is not released to a store is freed
// together with this struct, so an early return needs no cleanup.
struct VasaCACertificate::Parsed {
    std::vector<std::pair<std::string, X509Ptr>> roots;
    std::vector<std::pair<std::string, X509CrlPtr>> crls;
};

namespace {

const char kRootUnreadable[] = "Unable to convert CA root certificate to X509";
const char kRootNoHash[] = "Error in computing the hash value of the CA certificate";
const char kCrlUnreadable[] = "Unable to convert CRL to X509-CRL";
const char kCrlNoHash[] = "Error in computing the hash value of the CRL certificate";

template <typename Ptr>
bool listed(const std::vector<std::pair<std::string, Ptr>> &entries, const std::string &hash) {
    return std::any_of(entries.begin(), entries.end(), [&](const auto &e) { return e.first == hash; });
}

// What a registration may change, taken before it changes anything, so that a registration a store
// refuses half-way can be undone.
class Undo {
public:
    // Has to be built before the first write, since it reads the old state from the stores
    // themselves. Only the password of this one user is kept, as a registration sets no other.
    Undo(VasaDBCATruststore *cas, VasaDBCA2User *users, VasaDBUser2PW *passwords, VasaDBCACrl *crls,
         const std::string &user)
        : m_Cas(cas), m_Users(users), m_Passwords(passwords), m_Crls(crls), m_User(user) {
        std::vector<X509Ptr> certs;
        m_Cas->getCA(certs);
        for (X509Ptr &cert : certs) {
            std::string hash;
            // The stores are addressed by thumbprint, so a certificate that yields none could not
            // be put back and is left out.
            if (vasa_thumbprint(cert.get(), hash)) m_OldCas.emplace_back(hash, std::move(cert));
        }
        std::vector<X509CrlPtr> lists;
        m_Crls->getCRL(lists);
        for (X509CrlPtr &crl : lists) {
            std::string hash;
            if (vasa_thumbprint(crl.get(), hash)) m_OldCrls.emplace_back(hash, std::move(crl));
        }
        m_OldPassword = m_Passwords->getPassword(user);
    }

    void noteRoot(const std::string &hash) {
        // Only the first note of a thumbprint counts. If a registration lists the same root twice,
        // the second call would find the new user already stored and record it as the old one.
        if (!m_OldUsers.count(hash)) m_OldUsers[hash] = m_Users->getUser(hash);
    }
    void noteCrl(const std::string &hash) { m_NewCrls.push_back(hash); }

    // New roots are removed before old ones return, because storing a root replaces one of the
    // same subject. If B took the place of A, B is deleted as not listed in m_OldCas, then A is
    // found missing and stored again. The CRLs follow the same order.
    void restore() {
        for (const auto &entry : m_OldUsers)
            if (!listed(m_OldCas, entry.first)) m_Cas->deleteCA(entry.first.c_str());
        for (auto &old : m_OldCas)
            if (!m_Cas->checkCA(old.first.c_str())) {
                // The store takes over the reference it is given, and m_OldCas frees its own when
                // Undo ends. Without the extra reference the certificate would be freed twice.
                X509_up_ref(old.second.get());
                m_Cas->setCA(old.first.c_str(), old.second.get());
            }
        for (const auto &entry : m_OldUsers) {
            // An empty name means the root had no user before, so the entry is deleted rather than
            // set to an empty text. The password below follows the same rule.
            if (entry.second.empty())
                m_Users->deleteUser(entry.first);
            else
                m_Users->setUser(entry.first.c_str(), entry.second);
        }
        if (m_OldPassword.empty())
            m_Passwords->deletePassword(m_User);
        else
            m_Passwords->setPassword(m_User, m_OldPassword);
        // The CRL store forgets a CRL in memory only; the file loses it with the next rewrite.
        for (const std::string &hash : m_NewCrls)
            if (!listed(m_OldCrls, hash)) m_Crls->deleteCRL(hash.c_str());
        for (auto &old : m_OldCrls)
            if (!m_Crls->checkCRL(old.first.c_str())) {
                // Needed for the same reason as with the certificates: the store and m_OldCrls
                // each need a reference of their own.
                X509_CRL_up_ref(old.second.get());
                m_Crls->setCRL(old.first.c_str(), old.second.get());
            }
    }

private:
    VasaDBCATruststore *m_Cas;
    VasaDBCA2User *m_Users;
    VasaDBUser2PW *m_Passwords;
    VasaDBCACrl *m_Crls;
    std::string m_User;
    std::vector<std::pair<std::string, X509Ptr>> m_OldCas;
    std::vector<std::pair<std::string, X509CrlPtr>> m_OldCrls;
    std::map<std::string, std::string> m_OldUsers;  // root thumbprint -> its user before ("" none)
    // May also name CRLs that were stored before the registration; restore leaves those alone by
    // looking them up in m_OldCrls.
    std::vector<std::string> m_NewCrls;
    std::string m_OldPassword;
};

}  // namespace

VasaCACertificate::VasaCACertificate()
    : m_DBCATruststore(VasaDBCATruststore::getInstance()),
      m_DBCA2User(VasaDBCA2User::getInstance()),
      m_DBUser2PW(VasaDBUser2PW::getInstance()),
      m_DBCACrl(VasaDBCACrl::getInstance()) {}

VasaCACertificate::~VasaCACertificate() {
    VasaDBCATruststore::destroyInstance();
    VasaDBCA2User::destroyInstance();
    VasaDBUser2PW::destroyInstance();
    VasaDBCACrl::destroyInstance();
}

// Stops at the first text that cannot be read or hashed. `parsed` then holds only the entries
// before it and must not be used. An empty CRL list is fine; whether roots may be empty is for the
// callers to decide.
bool VasaCACertificate::parse_all(const std::vector<std::string> &roots, const std::vector<std::string> &crls,
                                  Parsed &parsed) {
    for (const std::string &text : roots) {
        std::string hash;
        X509Ptr cert = parse_certificate(text, hash, kRootUnreadable, kRootNoHash);
        if (!cert) return false;
        parsed.roots.emplace_back(hash, std::move(cert));
    }
    for (const std::string &text : crls) {
        std::string hash;
        X509CrlPtr crl = parse_crl(text, hash, kCrlUnreadable, kCrlNoHash);
        if (!crl) return false;
        parsed.crls.emplace_back(hash, std::move(crl));
    }
    return true;
}

// Only reads the stores, so a refusal leaves nothing to undo. It must run before the first write:
// once a root is mapped to the new user, its former owner can no longer be seen.
bool VasaCACertificate::leaves_others_alone(const std::string &username, const Parsed &parsed) {
    // This user's roots: those stored for the user and those of this registration.
    std::vector<X509Ptr> stored;
    m_DBCATruststore->getCA(stored);
    // Borrowed pointers into `parsed` and `stored`; both must outlive this list.
    std::vector<const X509 *> own;
    for (const auto &root : parsed.roots) own.push_back(root.second.get());
    for (const X509Ptr &cert : stored) {
        std::string hash;
        if (!vasa_thumbprint(cert.get(), hash)) continue;
        const std::string user = m_DBCA2User->getUser(hash);
        if (user == username) {
            own.push_back(cert.get());
            continue;
        }
        // A stored root without a user belongs to nobody: it does not block the registration, nor
        // can it vouch for a CRL.
        if (user.empty()) continue;
        for (const auto &root : parsed.roots) {
            // Storing a root maps it to this user, and replaces a stored root of the same subject.
            if (root.first == hash || X509_NAME_cmp(X509_get_subject_name(root.second.get()),
                                                    X509_get_subject_name(cert.get())) == 0) {
                VP_LOG(LOG_SEVERE, "The CA root certificate %s is registered for another array user", hash.c_str());
                return false;
            }
        }
    }
    // A CRL replaces the stored one of its issuer: it must be a list of one of this user's CAs,
    // signed by it.
    for (const auto &crl : parsed.crls) {
        // The issuer name alone proves nothing, since it is plain text in the list; the signature
        // must also verify with that root's key. All roots are tried because two may have the same
        // subject and different keys.
        const bool ours = std::any_of(own.begin(), own.end(), [&](const X509 *root) {
            // The key stays owned by the certificate and must not be freed here. It is null when
            // the key cannot be decoded, hence the test before verifying.
            EVP_PKEY *key = X509_get0_pubkey(root);
            return X509_NAME_cmp(X509_CRL_get_issuer(crl.second.get()), X509_get_subject_name(root)) == 0 && key &&
                   X509_CRL_verify(crl.second.get(), key) == 1;
        });
        if (!ours) {
            VP_LOG(LOG_SEVERE, "The CRL %s is not signed by a CA root certificate of the array user", crl.first.c_str());
            // Failed signature checks leave entries in OpenSSL's error queue for this thread,
            // where a later, unrelated call could take them for its own.
            ERR_clear_error();
            return false;
        }
    }
    return true;
}

bool VasaCACertificate::registerCA(const std::string &username, const std::string &password,
                                   std::vector<std::string> caRootCert, std::vector<std::string> caCRLs) {
    // The mutex is not recursive. refreshCA holds it already and therefore calls register_locked;
    // calling registerCA from there would block on itself.
    std::lock_guard<std::mutex> lock(m_ChangeMutex);
    return register_locked(username, password, caRootCert, caCRLs, nullptr);
}

// Everything up to the ownership check leaves the stores alone, so those failures simply return.
// From the first write on, every failure has to go through `fail`. `rootHashes` may be null and is
// filled only on success.
bool VasaCACertificate::register_locked(const std::string &username, const std::string &password,
                                        const std::vector<std::string> &roots, const std::vector<std::string> &crls,
                                        std::vector<std::string> *rootHashes) {
    if (roots.empty()) {
        VP_LOG(LOG_SEVERE, "No CA root certificate!");
        return false;
    }
    Parsed parsed;
    if (!parse_all(roots, crls, parsed)) return false;
    // A root stored for a user without password would be trusted and still give no credential.
    if (username.empty() || password.empty()) {
        VP_LOG(LOG_SEVERE, "Unable to store the username/password to USER2PW database!");
        return false;
    }
    if (!leaves_others_alone(username, parsed)) return false;

    Undo undo(m_DBCATruststore, m_DBCA2User, m_DBUser2PW, m_DBCACrl, username);
    auto fail = [&undo](const char *why) {
        VP_LOG(LOG_SEVERE, "%s", why);
        undo.restore();
        return false;
    };
    for (auto &root : parsed.roots) {
        const char *hash = root.first.c_str();
        // The note must come before the writes, because it records the user that setUser is about
        // to replace.
        undo.noteRoot(root.first);
        // After release() the store is responsible for the certificate. The entry keeps its
        // thumbprint with a null pointer, which is why the thumbprints can still be listed at the
        // end.
        if (!m_DBCATruststore->setCA(hash, root.second.release())) return fail("Unable to store the CA certificate!");
        if (!m_DBCA2User->setUser(hash, username))
            return fail("Unable to store ca hash/passowrd to CA2USER database!");
    }
    // The password belongs to the user, not to a root, so a new one also applies to the roots this
    // user registered earlier.
    if (!m_DBUser2PW->setPassword(username, password))
        return fail("Unable to store the username/password to USER2PW database!");
    if (parsed.crls.empty()) {
        VP_LOG(LOG_INFO, "No reported CRLs");
    } else {
        for (auto &crl : parsed.crls) {
            // Noted before the attempt, so that restore also covers a CRL the store refused.
            undo.noteCrl(crl.first);
            if (!m_DBCACrl->setCRL(crl.first.c_str(), crl.second.release())) {
                VP_LOG(LOG_SEVERE, "Unable to store the CRL !!");
                return fail("Failed to update CRLs");
            }
        }
    }
    if (rootHashes)
        for (const auto &root : parsed.roots) rootHashes->push_back(root.first);
    return true;
}

// Each CRL is stored as soon as it is parsed. If the third of three cannot be read, the first two
// stay stored.
bool VasaCACertificate::updateCRLs(std::vector<std::string> crls) {
    for (const std::string &text : crls) {
        std::string hash;
        X509CrlPtr crl = parse_crl(text, hash, kCrlUnreadable, kCrlNoHash);
        if (!crl) return false;
        if (!m_DBCACrl->setCRL(hash.c_str(), crl.release())) {
            VP_LOG(LOG_SEVERE, "Unable to store the CRL !!");
            return false;
        }
    }
    return true;
}

// The return value says whether all texts could be read, caOrCrlUpdate whether at least one of
// them is not stored yet. With two known roots and one new CRL both are true. On false the flag is
// not touched.
bool VasaCACertificate::checkCARootCertAndCRL(const std::string &, std::vector<std::string> caRootCert,
                                              bool &caOrCrlUpdate, std::vector<std::string> caCRLs) {
    if (caRootCert.empty()) {
        VP_LOG(LOG_SEVERE, "No CA root certificate!");
        return false;
    }
    Parsed parsed;
    if (!parse_all(caRootCert, caCRLs, parsed)) return false;
    bool fresh = false;
    for (const auto &root : parsed.roots)
        if (!m_DBCATruststore->checkCA(root.first.c_str())) {
            VP_LOG(LOG_INFO, " CARootCert does not exist!");
            fresh = true;
        }
    for (const auto &crl : parsed.crls)
        if (!m_DBCACrl->checkCRL(crl.first.c_str())) {
            VP_LOG(LOG_INFO, "CRL does not exist");
            fresh = true;
        }
    caOrCrlUpdate = fresh;
    return true;
}

bool VasaCACertificate::refreshCA(const std::string &caHash, std::vector<std::string> caRootCert,
                                  bool &caOrCrlUpdate, Vasa_VASAFault &vFault, std::vector<std::string> caCRLs) {
    std::lock_guard<std::mutex> lock(m_ChangeMutex);
    // The user comes from the root the caller is known by, not from the request, so a refresh
    // cannot switch to another user.
    Credential login = getCredential(caHash);
    if (login.username.empty() || login.password.empty()) {
        VP_LOG(LOG_SEVERE, "Invalid session. Please check username or passowrd.");
        return vasa_fail(vFault, INVALID_SESSION, " : Invalid session. Please check username and password");
    }
    if (!checkCARootCertAndCRL(caHash, caRootCert, caOrCrlUpdate, caCRLs)) {
        VP_LOG(LOG_SEVERE, "Not a valid CA Root Cert or CRL");
        return vasa_fail(vFault, INVALID_CERTIFICATE, " : Not a valid CA root certificate or CRL");
    }
    // With nothing new the call succeeds without a write, and the old root stays even if the
    // request did not list it.
    if (!caOrCrlUpdate) return true;
    Parsed parsed;
    // register_locked repeats this check, but its failure is answered as STORAGE_FAULT. Checking
    // here first lets a conflict over ownership come back as INVALID_CERTIFICATE.
    if (!parse_all(caRootCert, caCRLs, parsed) || !leaves_others_alone(login.username, parsed))
        return vasa_fail(vFault, INVALID_CERTIFICATE,
                         " : A CA root certificate or CRL belongs to another array user");
    // The new roots go in first: until they are stored the old one stays in force.
    std::vector<std::string> stored;
    if (!register_locked(login.username, login.password, caRootCert, caCRLs, &stored)) {
        VP_LOG(LOG_SEVERE, "Unable to register CA root certificate and CRL");
        return vasa_fail(vFault, STORAGE_FAULT, " : Cannot update the new CA root certificate and CRL");
    }
    // The old root goes only when the request did not include it: a request with old and new keeps
    // both, one with just the new drops the old. The password stays, as the new roots need it.
    if (std::find(stored.begin(), stored.end(), caHash) == stored.end()) {
        m_DBCATruststore->deleteCA(caHash.c_str());
        m_DBCA2User->deleteUser(caHash);
    }
    return true;
}

// Adds to the caller's list without clearing it, as getCRLs does, and returns true even when
// nothing is stored.
bool VasaCACertificate::getCA(std::vector<std::string> &caCerts) {
    std::vector<X509Ptr> certs;
    m_DBCATruststore->getCA(certs);
    for (const X509Ptr &cert : certs) caCerts.push_back(x509_to_string(cert.get()));
    return true;
}

bool VasaCACertificate::getCRLs(std::vector<std::string> &crls) {
    std::vector<X509CrlPtr> lists;
    m_DBCACrl->getCRL(lists);
    for (const X509CrlPtr &crl : lists) crls.push_back(x509_CRL_to_string(crl.get()));
    return true;
}

// An empty user name or password means that the thumbprint gives no login; callers must test both,
// as refreshCA does.
Credential VasaCACertificate::getCredential(const std::string &caHash) {
    Credential c;
    c.username = m_DBCA2User->getUser(caHash);
    c.password = m_DBUser2PW->getPassword(c.username);
    return c;
}
