// Capability profiles: every CPG a session user may use, offered to vCenter as one profile with five
// capabilities (its CPG, snapshot CPG, zero detection, dedup, thin or thick), and the deep copy of a
// typed profile value.
#ifndef VASA_CAPABILITY_PROFILE_H
#define VASA_CAPABILITY_PROFILE_H

#include <string>
#include <vector>

#include "qortcl_api.h"
#include "vasa2.h"

// Namespaces and capability ids of the capability profiles.
extern const char kVasaSpbmNamespace[];  // "com.vexa.kelm.spbm"
extern const char kVasaStdNamespace[];   // "com.vmware.storageprofile.std"

// The domains whose CPGs a user may use: every domain of the user, or "all" alone when one of them
// is "all"; `userDomainName` alone when the list is empty.
std::vector<std::string> vasa_visible_domains(const std::vector<std::string> &userDomainNames,
                                              const std::string &userDomainName);
// Whether a user of `domain` sees the CPG: the CPG's own domain, or "-" (no domain) for "all".
bool vasa_user_sees_cpg(const QorCpgType &cpg, const std::string &domain);

// One profile per CPG the user may see (its domain is the user's, or "-" for the user domain
// "all"), in list order; profile id the CPG's uuid. The typed values are new and belong to
// `profiles` (ws2cpp_free_storageProfileLst). False only when memory runs out.
bool getProfiles(const std::vector<QorCpgType> &cpgs, const std::string &userDomainName,
                 std::vector<Vasa_StorageProfile> &profiles, std::string &error);

// Whether the CPG can hold deduplicated volumes: SSD disks, at most 255 deduplicated volumes and
// no adaptive-optimisation configuration.
bool vasa_cpg_can_dedup(const QorCpgType &cpg);

// A deep copy of `fromAnyType` into `toAnyType` (strings, numbers, booleans, sets, ranges). A
// value without data leaves `toAnyType` alone; on failure `toAnyType` carries no data.
bool copyAnyType(const Vasa_AnyType &fromAnyType, Vasa_AnyType &toAnyType, std::string &error);

// A deep copy of a whole profile; false (with `to` carrying no typed values) on failure.
bool vasa_copy_profile(const Vasa_StorageProfile &from, Vasa_StorageProfile &to, std::string &error);

#endif
