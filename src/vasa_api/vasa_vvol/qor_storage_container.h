// A storage container as vCenter sees it: one array domain of a session (or the root container of
// the CPGs outside any domain), with the CPGs of that domain, the capability profiles built from
// them, the session user's domain and the session's array credential. The default CPG for a new
// VVol is chosen here, with two process-wide caches of array space:
//
//   QorStorageContainer c;                          // as buildStorageContainers fills it
//   std::string cpg = c.getDefaultCPG(10240, false); // "" when no CPG fits
//
// A container is a value: copies are independent, each with its own capability profiles.
#ifndef QOR_STORAGE_CONTAINER_H
#define QOR_STORAGE_CONTAINER_H

#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_api.h"
#include "vasa2.h"

// One CPG of a container.
struct QorStorageContainerCapabilityToCpgMap {
    std::string capabilityId;     // the CPG's uuid, also the id of its capability profile
    QorCpgType memberProperties;  // the CPG as the array listed it
    bool isAOObj = false;         // the CPG takes part in an adaptive-optimisation configuration
};

struct QorStorageContainerEsxHostMap {
    std::string IPAddress;
    std::vector<std::string> wwnIqns;
};

class VasaSessionProfile;

class QorStorageContainer : public Vasa_StorageContainer {
public:
    QorStorageContainer() = default;
    QorStorageContainer(const QorStorageContainer &other);
    QorStorageContainer &operator=(const QorStorageContainer &other);
    // Releases the typed values of the container's own profiles.
    ~QorStorageContainer();

    std::vector<QorStorageContainerCapabilityToCpgMap> getCapabilityCpgs() const { return mCapabilityCpgs; }
    void setCapabilityCpgs(const std::vector<QorStorageContainerCapabilityToCpgMap> &cpgs) { mCapabilityCpgs = cpgs; }
    std::vector<QorStorageContainerEsxHostMap> getEsxHosts() const { return mEsxHosts; }
    void setEsxHosts(const std::vector<QorStorageContainerEsxHostMap> &hosts) { mEsxHosts = hosts; }
    void setUserDomainName(const std::string &name) { mUserDomainName = name; }
    const std::string &getUserDomainName() const { return mUserDomainName; }
    void setCredential(const Credential &credential) { mCredential = credential; }
    const Credential &getCredential() const { return mCredential; }

    // The id of the first CPG whose uuid is `profileId`; empty when none.
    std::string getCpgId(const std::string &profileId) const;
    // The CPG for a new VVol of that size (deduplicated: SSD CPGs that can take one more); empty
    // when none fits or a space query failed.
    std::string getDefaultCPG(long requestedVvolSizeMB, bool dedup);
    // The container's default profile: the capability profile of the default CPG without its
    // snapshot CPG list. The caller releases the typed values (ws2cpp_free_defaultProfile...).
    bool getDefaultProfiles(long requestedVvolSizeMB, std::vector<Vasa_DefaultProfile> &defaultProfiles);
    // Rebuilds the container's capability profiles and hands out a deep copy, which the caller
    // releases with ws2cpp_free_storageProfileLst.
    bool getProfiles(std::vector<Vasa_StorageProfile> &profiles, std::string &error);
    // Whether a requested profile fits one of the container's capability profiles; every value
    // that the profile carries is checked (vasa_capability_profile.cpp).
    bool isValidProfile(const Vasa_StorageProfile &profile);

private:
    // Rebuilds mProfiles from the container's CPGs.
    bool rebuildProfiles(std::string &error);
    void freeProfiles();
    void copyProfilesFrom(const QorStorageContainer &other);

    std::vector<QorStorageContainerCapabilityToCpgMap> mCapabilityCpgs;
    std::vector<QorStorageContainerEsxHostMap> mEsxHosts;
    std::vector<Vasa_StorageProfile> mProfiles;  // owns its typed values
    std::map<std::string, std::string> mContainerCookies;
    std::string mUserDomainName;
    Credential mCredential;
};

// The session's container with that id, copied into `storageContainer`; false when there is none.
bool getStorageContainerInfo(VasaSessionProfile *sessionProfile, const std::string &containerId,
                             QorStorageContainer &storageContainer);

// Total and free MB of the valid physical disks of one device type ("FC", "NL", "SSD"), from a
// process-wide cache renewed every 600 s.
bool getPDSpace(const Credential &credential, const std::string &devtype, long &totalSizeMB, long &freeSizeMB);
// Free MB of logical-disk space for a CPG's growth arguments, cached for 300 s per argument text.
bool getFreeLDSpace(const Credential &credential, const std::string &gargs, long &sizeMB);
// The element after the first "-t" / "-devtype"; empty when none (or when it is the last element).
std::string getRaidFromSdgArgs(const std::vector<std::string> &args);
std::string getDevTypeFromSdgArgs(const std::vector<std::string> &args);

// Tests only: forget both space caches.
void vasa_reset_space_caches();

#endif
