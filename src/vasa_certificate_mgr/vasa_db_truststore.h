// The three stores of certificates and CRLs that decide whom the provider trusts:
//
//   VasaDBCATruststore      CA thumbprint -> CA certificate      "CA_root_truststore.pem"
//   VasaDBCACrl             CRL thumbprint -> CRL                 "CA.crl"
//   VasaDBClientTruststore  client thumbprint -> client certificate "client_truststore.pem"
//
// Each file is one PEM block per entry in ascending thumbprint order, nothing before, between or after;
// the gateway reads the first two as its trust anchors and revocation lists. A new CA certificate
// replaces the stored ones with the same subject, a new CRL the stored ones of the same issuer; client
// certificates with one subject stay side by side.
//
// Singletons loaded at construction and rewritten whole after a change, like the text maps
// (vasa_db_map.h): a change whose file cannot be written is not kept and answers false; a file that
// held a block that could not be read (reading stops at it) is never rewritten, every change is refused.
//
// Ownership: an object handed to setCA, setCRL or setClient with a thumbprint belongs to the store
// from then on, whatever the result; after a false result the store is as it was, so the caller has
// nothing to undo. Lookups and listings hand out references of their own (taken under the store's
// mutex), which stay valid whatever another thread deletes meanwhile; the smart pointers release them.
#ifndef VASA_DB_TRUSTSTORE_H
#define VASA_DB_TRUSTSTORE_H

#include <map>
#include <memory>
#include <mutex>
#include <openssl/x509.h>
#include <string>
#include <vector>

#include "vasa_pem.h"
#include "vasa_singleton.h"

// What one store keeps: certificates or CRLs, and its own log texts.
struct VasaPemStoreKind {
    unsigned int configKey;
    bool replaceSameName;    // subject (certificates) or issuer (CRLs)
    const char *openError;   // "Unable to open CA truststore file"
    const char *hashError;   // "Error in computing the hash value of the CA certificate"
    const char *wroteInfo;   // "CA root certificate Wrote to CA truststore file"
    const char *writeError;  // "Error while writing to CA truststore file"
};

template <typename Obj>
class VasaDBPemStore {
public:
    typedef std::unique_ptr<Obj, VasaX509Free> Ptr;
    VasaDBPemStore(const VasaDBPemStore &) = delete;
    VasaDBPemStore &operator=(const VasaDBPemStore &) = delete;

protected:
    explicit VasaDBPemStore(const VasaPemStoreKind &kind);
    ~VasaDBPemStore();

    Ptr get(const std::string &hash);
    bool list(std::vector<Ptr> &rtr);
    bool set(const char *hash, Obj *obj);
    bool remove(const char *hash, bool rewrite);
    void removeAll();
    bool check(const char *hash);

private:
    typedef std::map<std::string, Obj *> Map;

    void read_config();
    void db_read();
    bool load_PEM();
    bool write_PEM(const Map &map);
    void clean();

    std::string m_DBName;
    Map m_Map;
    std::mutex m_Mutex;
    const VasaPemStoreKind &m_Kind;
    bool m_Unread = false;  // the file held a block that is not in m_Map
};

class VasaDBCATruststore : public VasaDBPemStore<X509>, public VasaSingleton<VasaDBCATruststore> {
public:
    // The certificate of `caHash`, or none.
    X509Ptr getCA(const std::string &caHash);
    // Appends every certificate in thumbprint order; true.
    bool getCA(std::vector<X509Ptr> &rtr);
    // Stores `ca` under `caHash` after removing the certificates with its subject.
    bool setCA(const char *caHash, X509 *ca);
    bool deleteCA(const char *caHash);
    bool checkCA(const char *caHash);

private:
    friend class VasaSingleton<VasaDBCATruststore>;
    VasaDBCATruststore();
};

class VasaDBCACrl : public VasaDBPemStore<X509_CRL>, public VasaSingleton<VasaDBCACrl> {
public:
    X509CrlPtr getCRL(const std::string &cacrlHash);
    bool getCRL(std::vector<X509CrlPtr> &rtr);
    // Stores `cacrl` under `cacrlHash` after removing the CRLs of its issuer.
    bool setCRL(const char *cacrlHash, X509_CRL *cacrl);
    // Removes the CRL from memory only: the file keeps it until the next setCRL rewrites it.
    bool deleteCRL(const char *cacrlHash);
    // Every CRL, from memory only.
    bool deleteCRL();
    bool checkCRL(const char *crlHash);

private:
    friend class VasaSingleton<VasaDBCACrl>;
    VasaDBCACrl();
};

class VasaDBClientTruststore : public VasaDBPemStore<X509>, public VasaSingleton<VasaDBClientTruststore> {
public:
    X509Ptr getClient(const std::string &caHash);
    // Stores `ca` under `caHash`; certificates with the same subject stay.
    bool setClient(const char *caHash, X509 *ca);
    bool deleteClient(const char *caHash);
    bool checkCA(const char *caHash);

private:
    friend class VasaSingleton<VasaDBClientTruststore>;
    VasaDBClientTruststore();
};

#endif
