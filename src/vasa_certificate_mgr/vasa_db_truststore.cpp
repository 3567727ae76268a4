/*
 * Keeps certificates or CRLs in memory by thumbprint and mirrors them to a PEM file. One template
 * holds the logic; PemOps supplies the OpenSSL calls for each object type, and VasaPemStoreKind
 * the configuration key, the replacement rule and the messages. The map owns one reference to each
 * object: set takes over the caller's, while get and list hand out additional ones. Changes that
 * rewrite the file work on a copy of the map and swap it in after the write; the CRL removals
 * touch memory alone.
 */
#include "vasa_db_truststore.h"

#include <cstdlib>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "config.h"
#include "log.h"
#include "vasa_pem.h"
#include "vasa_store_file.h"
#include "vasa_util.h"

namespace {

// Declared without a body, so a store of a type that has no specialization below does not compile.
template <typename Obj>
struct PemOps;

template <>
struct PemOps<X509> {
    // Without a callback of its own, OpenSSL would prompt on the terminal for the pass phrase of
    // an encrypted block.
    static X509 *read(BIO *bio) { return PEM_read_bio_X509(bio, nullptr, vasa_no_pass_phrase, nullptr); }
    static bool write(BIO *bio, X509 *x) { return PEM_write_bio_X509(bio, x) == 1; }
    static int thumbprint(X509 *x, char **out) { return create_thumbprint(x, out); }
    static void up_ref(X509 *x) { X509_up_ref(x); }
    static void release(X509 *x) { X509_free(x); }
    static const X509_NAME *name(X509 *x) { return X509_get_subject_name(x); }
};

template <>
struct PemOps<X509_CRL> {
    static X509_CRL *read(BIO *bio) { return PEM_read_bio_X509_CRL(bio, nullptr, vasa_no_pass_phrase, nullptr); }
    static bool write(BIO *bio, X509_CRL *x) { return PEM_write_bio_X509_CRL(bio, x) == 1; }
    static int thumbprint(X509_CRL *x, char **out) { return create_thumbprint_crl(x, out); }
    static void up_ref(X509_CRL *x) { X509_CRL_up_ref(x); }
    static void release(X509_CRL *x) { X509_CRL_free(x); }
    // A CRL has no subject. Its issuer serves instead, so that a CA's new CRL takes the place of
    // its former one.
    static const X509_NAME *name(X509_CRL *x) { return X509_CRL_get_issuer(x); }
};

// PEM blocks of any kind in `bytes`: every one of them must load, or the file is not rewritten.
size_t count_blocks(const std::string &bytes) {
    static const char kBegin[] = "-----BEGIN ";
    size_t n = 0;
    // Only a marker at the start of a line counts, so the same characters within a line do not
    // raise the number.
    for (size_t at = bytes.find(kBegin); at != std::string::npos; at = bytes.find(kBegin, at + 1))
        if (at == 0 || bytes[at - 1] == '\n') ++n;
    return n;
}

// The `true` is replaceSameName: a renewed CA certificate has a new thumbprint but the same
// subject, and replaces its predecessor instead of standing beside it.
const VasaPemStoreKind kCATruststore = {
    SSLGW_CA_TRUSTSTORE_FILENAME,
    true,
    "Unable to open CA truststore file",
    "Error in computing the hash value of the CA certificate",
    "CA root certificate Wrote to CA truststore file",
    "Error while writing to CA truststore file",
};

const VasaPemStoreKind kCACrl = {
    SSLGW_CA_CRL_FILENAME,
    true,
    "Unable to open CRL file",
    "Error in computing the hash value of the CRL certificate",
    "CRL Wrote to crl file",
    "Error while writing to CRL file",
};

// With `false`, certificates of the same subject stand side by side, and only an equal thumbprint
// is replaced.
const VasaPemStoreKind kClientTruststore = {
    SSLGW_CLIENT_TRUSTSTORE_FILENAME,
    false,
    "Unable to open Client truststore file",
    "Error in computing the hash value of the Client certificate",
    "Client root certificate Wrote to Client truststore file",
    "Error while writing to Client truststore file",
};

}  // namespace

template <typename Obj>
VasaDBPemStore<Obj>::VasaDBPemStore(const VasaPemStoreKind &kind) : m_Kind(kind) {
    read_config();
    m_Map.clear();
    db_read();
}

template <typename Obj>
VasaDBPemStore<Obj>::~VasaDBPemStore() {
    clean();
}

template <typename Obj>
void VasaDBPemStore<Obj>::read_config() {
    const char *name = get_config(m_Kind.configKey);
    m_DBName = name ? name : "";
}

template <typename Obj>
void VasaDBPemStore<Obj>::db_read() {
    if (!vasa_store_loadable(m_DBName, m_Unread)) return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    clean();
    load_PEM();
}

template <typename Obj>
bool VasaDBPemStore<Obj>::load_PEM() {
    std::string bytes;
    if (!vasa_store_read(m_DBName, bytes)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s", m_Kind.openError);
        // An unreadable file must not pass for an empty store, or the next set would overwrite it
        // with a single object.
        m_Unread = true;
        return false;
    }
    // The BIO reads from `bytes` without copying, so `bytes` has to outlive it.
    BIO *bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    if (!bio) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s", m_Kind.openError);
        m_Unread = true;
        return false;
    }
    size_t read = 0;
    while (Obj *obj = PemOps<Obj>::read(bio)) {
        // Counted before the thumbprint and the map are tried: a duplicate block was read all the
        // same and must not make the total look short below.
        ++read;
        char *digest = nullptr;
        if (!PemOps<Obj>::thumbprint(obj, &digest)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s", m_Kind.hashError);
            PemOps<Obj>::release(obj);
            m_Unread = true;
            continue;
        }
        // The first of two objects with one thumbprint stays. The map did not take the second, so
        // its reference is released here.
        if (!m_Map.emplace(digest, obj).second) PemOps<Obj>::release(obj);
        // The map key is a std::string copy, so the C string is no longer needed.
        std::free(digest);
    }
    // Reaching the end of the data leaves a "no start line" error in OpenSSL's queue, which a
    // later call on this thread could take for its own.
    ERR_clear_error();
    BIO_free(bio);
    // The reader answers null both at the end of the data and at a damaged block, so only the
    // count tells them apart. Of three blocks with the second damaged, `read` is 1 against 3. A
    // block of another kind, which the reader skips, also leaves `read` short.
    if (read < count_blocks(bytes)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "%s holds a block that cannot be read: the blocks from there on are not loaded and the file "
                  "will not be rewritten",
                  m_DBName.c_str());
        m_Unread = true;
    }
    return true;
}

template <typename Obj>
bool VasaDBPemStore<Obj>::write_PEM(const Map &map) {
    // An empty map yields no blocks either, so the text alone could not show that a block failed;
    // the flag does.
    bool written = true;
    std::string bytes = vasa_bio_text([&](BIO *bio) {
        for (const auto &entry : map) {
            if (!PemOps<Obj>::write(bio, entry.second)) return written = false;
            log_debug(LOG_INFO, __FILE__, __LINE__, "%s", m_Kind.wroteInfo);
        }
        return true;
    });
    if (!written) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s", m_Kind.writeError);
        return false;
    }
    if (!vasa_store_write(m_DBName, bytes)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s", m_Kind.openError);
        return false;
    }
    return true;
}

template <typename Obj>
void VasaDBPemStore<Obj>::clean() {
    // Takes no lock itself: db_read and removeAll already hold m_Mutex, and a std::mutex must not
    // be locked twice by one thread.
    for (auto &entry : m_Map) PemOps<Obj>::release(entry.second);
    m_Map.clear();
}

template <typename Obj>
typename VasaDBPemStore<Obj>::Ptr VasaDBPemStore<Obj>::get(const std::string &hash) {
    if (hash.empty()) return Ptr();
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Map.find(hash);
    if (it == m_Map.end()) return Ptr();
    // The reference is added while the lock is held; otherwise a removal on another thread could
    // free the object first. The returned Ptr takes over this reference, so the object outlives
    // its removal from the store.
    PemOps<Obj>::up_ref(it->second);
    return Ptr(it->second);
}

template <typename Obj>
bool VasaDBPemStore<Obj>::list(std::vector<Ptr> &rtr) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // With the room reserved, emplace_back does not have to grow the vector, so it cannot throw
    // and lose the reference just added. Entries already in `rtr` are kept.
    rtr.reserve(rtr.size() + m_Map.size());
    for (auto &entry : m_Map) {
        PemOps<Obj>::up_ref(entry.second);
        rtr.emplace_back(entry.second);
    }
    return true;
}

template <typename Obj>
bool VasaDBPemStore<Obj>::set(const char *hash, Obj *obj) {
    if (!hash || !*hash || !obj) return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Unread) {
        // The caller has given up its reference, so a refusal has to release it, as the failed
        // write below does.
        PemOps<Obj>::release(obj);
        return vasa_store_refused(m_DBName);
    }
    // This copies pointers without adding references, so both maps name the same objects. Those
    // replaced are therefore only set aside: m_Map still needs them if the write fails.
    Map next = m_Map;
    std::vector<Obj *> replaced;
    if (m_Kind.replaceSameName) {
        for (auto it = next.begin(); it != next.end();) {
            if (X509_NAME_cmp(PemOps<Obj>::name(it->second), PemOps<Obj>::name(obj)) == 0) {
                replaced.push_back(it->second);
                it = next.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Runs after the search by name, so an object that matches in both name and thumbprint has
    // already left `next` and is not listed, and later released, twice.
    auto same = next.find(hash);
    if (same != next.end()) {
        replaced.push_back(same->second);
        next.erase(same);
    }
    next.emplace(hash, obj);
    if (!write_PEM(next)) {
        PemOps<Obj>::release(obj);
        return vasa_store_not_kept(m_DBName);
    }
    m_Map.swap(next);
    // Only after the swap does m_Map no longer point to these objects.
    for (Obj *old : replaced) PemOps<Obj>::release(old);
    return true;
}

template <typename Obj>
bool VasaDBPemStore<Obj>::remove(const char *hash, bool rewrite) {
    if (!hash || !*hash) return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Map.find(hash);
    // Without a rewrite only memory changes, so m_Unread has no say. The file keeps the object
    // until a later successful set writes the map.
    if (!rewrite) {
        if (it != m_Map.end()) {
            PemOps<Obj>::release(it->second);
            m_Map.erase(it);
        }
        return true;
    }
    if (m_Unread) return vasa_store_refused(m_DBName);
    Map next = m_Map;
    // Stays null for an unknown hash, which is no error: the file is then rewritten with the same
    // objects.
    Obj *removed = nullptr;
    if (it != m_Map.end()) {
        removed = it->second;
        next.erase(hash);
    }
    if (!write_PEM(next)) return vasa_store_not_kept(m_DBName);
    m_Map.swap(next);
    if (removed) PemOps<Obj>::release(removed);
    return true;
}

template <typename Obj>
void VasaDBPemStore<Obj>::removeAll() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    clean();
}

template <typename Obj>
bool VasaDBPemStore<Obj>::check(const char *hash) {
    if (!hash || !*hash) return false;
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Map.count(hash) != 0;
}

// The template bodies stand in this .cpp file, so both object types have to be instantiated here
// for other files to link against them.
template class VasaDBPemStore<X509>;
template class VasaDBPemStore<X509_CRL>;

VasaDBCATruststore::VasaDBCATruststore() : VasaDBPemStore<X509>(kCATruststore) {}
X509Ptr VasaDBCATruststore::getCA(const std::string &caHash) { return get(caHash); }
bool VasaDBCATruststore::getCA(std::vector<X509Ptr> &rtr) { return list(rtr); }
bool VasaDBCATruststore::setCA(const char *caHash, X509 *ca) { return set(caHash, ca); }
bool VasaDBCATruststore::deleteCA(const char *caHash) { return remove(caHash, true); }
bool VasaDBCATruststore::checkCA(const char *caHash) { return check(caHash); }

VasaDBCACrl::VasaDBCACrl() : VasaDBPemStore<X509_CRL>(kCACrl) {}
X509CrlPtr VasaDBCACrl::getCRL(const std::string &cacrlHash) { return get(cacrlHash); }
bool VasaDBCACrl::getCRL(std::vector<X509CrlPtr> &rtr) { return list(rtr); }
bool VasaDBCACrl::setCRL(const char *cacrlHash, X509_CRL *cacrl) { return set(cacrlHash, cacrl); }
bool VasaDBCACrl::deleteCRL(const char *cacrlHash) { return remove(cacrlHash, false); }
// The file is left alone; the next successful setCRL writes the emptied map plus the new CRL, and
// the former ones leave the file then.
bool VasaDBCACrl::deleteCRL() {
    removeAll();
    return true;
}
bool VasaDBCACrl::checkCRL(const char *crlHash) { return check(crlHash); }

VasaDBClientTruststore::VasaDBClientTruststore() : VasaDBPemStore<X509>(kClientTruststore) {}
X509Ptr VasaDBClientTruststore::getClient(const std::string &caHash) { return get(caHash); }
bool VasaDBClientTruststore::setClient(const char *caHash, X509 *ca) { return set(caHash, ca); }
bool VasaDBClientTruststore::deleteClient(const char *caHash) { return remove(caHash, true); }
// Despite its name this asks the client store, by the thumbprint of a client certificate.
bool VasaDBClientTruststore::checkCA(const char *caHash) { return check(caHash); }
