// What the provider says about itself to every client (setContext and the certificate operations
// copy it into the Vasa_VASAProviderInfo they return), and its uid, kept across restarts in
// "/etc/zizuru/vp.uid" (one token, the 36-character text of a random UUID, no line end).
//
// The uid file is read at start-up. Missing (or holding no token): a new uid is made and written,
// mode 0644. There but unreadable: the ERROR line says so and this run uses a new uid in memory
// only; the file is never written over, so an operator can repair it and keep the provider's identity.
#ifndef VASA_PROVIDER_INFO_H
#define VASA_PROVIDER_INFO_H

#include <cstdint>
#include <string>
#include <vector>

#include "vasa2.h"

// The provider's own version: also the version of its message catalogs.
extern const char kVasaVendorProviderVersion[];

class VasaProviderInfo {
public:
    // Created by the first call (start-up makes it before any request, so no lock).
    static VasaProviderInfo *getInstance();
    static void destroyInstance();

    std::string getName() const { return m_Info.name; }
    std::string getSessionId() const { return m_Info.sessionId; }
    std::string getVasaApiVersion() const { return m_Info.vasaApiVersion; }
    std::string getVasaVendorProviderVersion() const { return m_Info.vasaVendorProviderVersion; }
    std::string getDefaultNamespace() const { return m_Info.defaultNamespace; }
    std::string getUid() const { return m_Info.uid; }
    std::vector<Vasa_VendorModel> getSupportedVendorModel() const { return m_Info.supportedVendorModel; }
    std::vector<Vasa_ProfileEnum> getSupportedProfile() const { return m_Info.supportedProfile; }
    int64_t getSessionTimeoutInSeconds() const { return m_Info.defaultSessionTimeoutInSeconds; }
    bool getNeedsExplicitActivation() const { return m_Info.needsExplicitActivation; }
    int64_t getMaxBatchSize() const { return 0; }
    bool getRetainVasaProviderCertificate() const { return false; }
    // All of the above as the record setContext and the certificate operations return; the caller
    // sets the session id of its own.
    Vasa_VASAProviderInfo getProviderInfo() const { return m_Info; }

private:
    VasaProviderInfo();
    VasaProviderInfo(const VasaProviderInfo &) = delete;
    VasaProviderInfo &operator=(const VasaProviderInfo &) = delete;
    ~VasaProviderInfo() = default;

    void populate_provider_info();
    void populate_supported_profiles();
    void populate_supported_vendor_model();
    void load_uid();
    // 1: `uid` read from the file; 0: no file (or no token in it); -1: a file that cannot be read.
    int is_uid_exist();
    void generate_uid(bool replace);

    // The values the provider sends; sessionId stays "0".
    Vasa_VASAProviderInfo m_Info;

    static VasaProviderInfo *m_Instance;
};

#endif
