// Storage profiles on volumes: capability values read out of a profile, the profile kept on its
// volume as "VP-SP-" key-values, the compliance check of one volume, the attributes of a new
// volume resolved from its profile (getStorageProfileArgs). (createAnyType, defined beside them, is
// declared in vasa_vvol_util.h, where the batch operations find it.)
//
// Profile key-values of a volume (values escaped with the key-value codec, so that a profile's
// text cannot leave its "-setkv {...}" braces; a profile id must be a uuid):
//
//   VP-SP-vmw-profileId=0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22,VP-SP-vmw-generationId=2,
//   VP-SP-vexa-cpg=FC_r5,VP-SP-vmw-spaceEfficiency=Thin;Thick,
//
// Only the first sub-profile of a profile is read.
#ifndef VASA_STORAGE_PROFILE_H
#define VASA_STORAGE_PROFILE_H

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_keyvalue.h"
#include "qortcl_vv.h"
#include "vasa2.h"
#include "vasa_vasafault.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vasa_vvol/vasa_vvol_util.h"

// The kind of operation that resolves a profile.
// A fixed 32-bit type: a value outside the five is a valid input, refused as a wrong operation kind.
enum APIType : int32_t { CLONE = 0, CREATE = 1, FASTCLONE = 2, PREPARE_SNAPSHOT = 3, UPDATE_STORAGEPROFILE = 4 };

// The value of the first property "cpg" ("snapCpg", ...) that carries a string or a set of
// strings: the string, or the set's string members in order; empty when there is none.
std::vector<std::string> getCpg(const Vasa_StorageProfile &profile);
std::vector<std::string> getSnapCpg(const Vasa_StorageProfile &profile);
std::vector<std::string> getSpaceEfficiency(const Vasa_StorageProfile &profile);
std::vector<std::string> getZeroDetect(const Vasa_StorageProfile &profile);
std::vector<std::string> getDedup(const Vasa_StorageProfile &profile);
std::string getProfileId(const Vasa_StorageProfile &profile);
std::string getGenerationId(const Vasa_StorageProfile &profile);

// No sub-profiles.
bool isEmptyConstraintsProfile(const Vasa_StorageProfile &profile);
// No sub-profiles and every other member absent: a request without a profile.
bool isNullProfile(const Vasa_StorageProfile &profile);

// The profile's key-value text: the id and generation (when it has an id), then one item per
// property "cpg", "snapCpg", "zeroDetect", "dedup", "spaceEfficiency"; empty without capabilities.
std::string serializeProfileToKeyValueString(const Vasa_StorageProfile &profile);
// The same items as key -> value (escaped), a later equal key replacing an earlier one.
std::map<std::string, std::string> serializeProfileToKeyValuePairs(const Vasa_StorageProfile &profile);

// Clears the seven profile keys of the volume ("VP-SP-vexa-cpg", "-snapCpg", "-zeroDetect", "-dedup",
// "VP-SP-vmw-spaceEfficiency", "-profileId", "-generationId") one by one, but those in `kept`;
// refusals are logged.
void clearAllVvolSpKeys(const Credential &credential, const std::string &vvName,
                        const std::set<std::string> &kept = {});
// The keys addAllVvolSpKeys writes for the profile.
std::set<std::string> vvolSpKeysOf(const Vasa_StorageProfile &profile);
// Sets the new profile's keys on the volume (only its id and generation when it has no
// constraints). A profile id that is not a uuid is refused before any command.
bool addAllVvolSpKeys(const Credential &credential, const std::string &vvName, const Vasa_StorageProfile &newProfile,
                      std::string &error);

// Whether the VVol still carries profile `profileId` at `generationId` (-1: any generation; an
// empty id: whatever it carries, which `profileId` then returns). False with an empty `error`:
// no such volume; false with `error`: the lookup failed. `hasReturn` false: nothing to report.
bool checkCompliance(const Credential &credential, long generationId, const std::string &vvolId,
                     std::string &profileId, Vasa_ComplianceStatusEnum &compliance, bool &isProfileMismatch,
                     bool &hasReturn, std::string &error);

// What getStorageProfileArgs asks of (its own copy of) the storage container.
struct StorageProfileContainer {
    std::function<bool(const Vasa_StorageProfile &)> isValidProfile;
    // The default profiles are handed out as the caller's own (their typed values are released
    // after use).
    std::function<bool(long, std::vector<Vasa_DefaultProfile> &)> getDefaultProfiles;
    std::function<std::string(long, bool)> getDefaultCPG;
};

// The attributes of a new volume (`spArgs`) and the key-value text to store on it (`kvString`):
// from the request's profile when it has constraints, from the container's default profile for a
// create (or a clone with a profile id only), from the parent's key-values otherwise; then the
// VMware metadata ("VP-MD-" items) and the profile's own keys.
bool storage_profile_args(const StorageProfileContainer &container, const QorVVType &parentVv,
                          const std::vector<QorKeyValuesType> &parentKeyValues, const Vasa_StorageProfile &storageProfile,
                          const std::map<std::string, std::string> &vmwMetadata, APIType apiType,
                          Vasa_VVolTypeEnum vvolType, long requestVvolSizeMB, StorageProfileArgs &spArgs,
                          std::string &kvString, Vasa_VASAFault &fault);

// The same on a copy of `storageContainer` (a QorStorageContainer: isValidProfile,
// getDefaultProfiles, getDefaultCPG).
template <class Container>
bool getStorageProfileArgs(const Container &storageContainer, const QorVVType &parentVv,
                           const std::vector<QorKeyValuesType> &parentKeyValues,
                           const Vasa_StorageProfile &storageProfile,
                           const std::map<std::string, std::string> &vmwMetadata, APIType apiType,
                           Vasa_VVolTypeEnum vvolType, long requestVvolSizeMB, StorageProfileArgs &spArgs,
                           std::string &kvString, Vasa_VASAFault &fault) {
    auto copy = std::make_shared<Container>(storageContainer);
    StorageProfileContainer ops;
    ops.isValidProfile = [copy](const Vasa_StorageProfile &profile) { return copy->isValidProfile(profile); };
    ops.getDefaultProfiles = [copy](long size, std::vector<Vasa_DefaultProfile> &profiles) {
        return copy->getDefaultProfiles(size, profiles);
    };
    ops.getDefaultCPG = [copy](long size, bool dedup) { return copy->getDefaultCPG(size, dedup); };
    return storage_profile_args(ops, parentVv, parentKeyValues, storageProfile, vmwMetadata, apiType, vvolType,
                                requestVvolSizeMB, spArgs, kvString, fault);
}

#endif
