/*
 * Describes each CPG a user can see as a storage profile with five capabilities, copies such
 * profiles, and checks a client's profile against them. getProfiles collects the visible CPG names
 * and builds one profile per visible CPG, with the offered values as sets of strings on the heap.
 * isValidProfile first checks the form of the request, then has the profiles rebuilt and looks for
 * a single one that offers every requested value. Property values are typed raw pointers, so
 * copying a profile by assignment shares them; vasa_copy_profile makes an independent copy, and
 * ws2cpp_free_storageProfile releases one.
 */
#include "vasa_vvol/vasa_capability_profile.h"

#include <cstdlib>
#include <map>
#include <new>
#include <set>

#include "log.h"
#include "qortcl_api.h"
#include "vasa_common_objs.h"
#include "vasa_timing.h"
#include "vasa_vvol/qor_storage_container.h"

const char kVasaSpbmNamespace[] = "com.vexa.kelm.spbm";
const char kVasaStdNamespace[] = "com.vmware.storageprofile.std";

namespace {

// The five capabilities of a capability profile, in profile order, each with its one property.
struct CapabilityRow {
    const char *capabilityId;
    const char *nameSpace;
    const char *propertyId;
};

// The order is binding: cpg_profile pairs row i with entry i of its value list, so a row added or
// moved here needs the same change there.
const CapabilityRow kCapabilities[] = {
    {"provisioningGroup", kVasaSpbmNamespace, "cpg"},
    {"snapshotProvisioningGroup", kVasaSpbmNamespace, "snapCpg"},
    {"zeroDetect", kVasaSpbmNamespace, "zeroDetect"},
    {"dedup", kVasaSpbmNamespace, "dedup"},
    {"spaceEfficiency", kVasaStdNamespace, "spaceEfficiency"},
};

// Looks at the id only and gives null for an unknown one. The caller compares the namespace
// itself.
const CapabilityRow *capability_row(const std::string &capabilityId) {
    for (const CapabilityRow &row : kCapabilities)
        if (capabilityId == row.capabilityId) return &row;
    return nullptr;
}

// A set of new strings; the caller owns it.
Vasa_AnyType string_set(const std::vector<std::string> &values) {
    Vasa_AnyType value;
    auto *set = new Vasa_DiscreteSet;
    for (const std::string &v : values) {
        Vasa_AnyType member;
        try {
            member.data = new std::string(v);
        } catch (const std::bad_alloc &) {
            // Releases the strings added so far, then the set itself, as nothing else refers to
            // them yet when an allocation fails.
            free_Vasa_DiscreteSet(set);
            delete set;
            throw;
        }
        member.type = ANY_TYPE_STRING;
        set->set.push_back(member);
    }
    value.type = ANY_TYPE_SET;
    value.data = set;
    return value;
}

// Builds one constraint with one property, which is the place where `offers` looks for the values.
Vasa_CapabilityInstance capability(const CapabilityRow &row, const std::vector<std::string> &values) {
    Vasa_CapabilityInstance cap;
    cap.capabilityId.id = row.capabilityId;
    cap.capabilityId.nameSpace = row.nameSpace;
    Vasa_PropertyInstance property;
    property.id = row.propertyId;
    property.value = string_set(values);
    cap.constraint.resize(1);
    cap.constraint[0].propertyInstance.push_back(property);
    return cap;
}

// The CPG's uuid becomes the profile id, so a profile keeps its id when the profiles are built
// again, while both time stamps take the time of the build.
Vasa_StorageProfile cpg_profile(const QorCpgType &cpg, const std::vector<std::string> &snapCpgs) {
    Vasa_StorageProfile profile;
    profile.profileId = cpg.uuid;
    profile.name = cpg.name;
    profile.createdBy = profile.description = profile.lastUpdatedBy = "-";
    profile.creationTimeSecs = profile.lastUpdatedTimeSecs = vp_now();
    profile.generationId = 0;
    Vasa_SubProfile sub;
    sub.name = cpg.name;
    // One list per row of kCapabilities, in the same order. The CPG offers only its own name for
    // volumes but every visible CPG for snapshots, and "Enabled" for dedup only when
    // vasa_cpg_can_dedup agrees.
    std::vector<std::vector<std::string>> values = {
        {cpg.name},
        snapCpgs,
        {"Enabled", "Disabled"},
        vasa_cpg_can_dedup(cpg) ? std::vector<std::string>{"Disabled", "Enabled"} : std::vector<std::string>{"Disabled"},
        {"Thin", "Thick"},
    };
    try {
        for (size_t i = 0; i < values.size(); ++i) sub.capability.push_back(capability(kCapabilities[i], values[i]));
    } catch (const std::bad_alloc &) {
        // If the fourth capability fails, the first three already own heap sets. Wrapping the
        // sub-profile in a temporary profile lets the normal release function free them before the
        // exception goes on.
        Vasa_StorageProfile partial;
        partial.constraints.subProfiles.push_back(sub);
        ws2cpp_free_storageProfile(partial);
        throw;
    }
    // Copies the pointers and not the values, so from here on the returned profile is the owner.
    profile.constraints.subProfiles.push_back(sub);
    return profile;
}

// std::atol stops at the first character that is not part of a number and gives 0 if there is
// none, so "12 GB" reads as 12, and "-" or an empty text as 0.
long leading_long(const std::string &text) { return std::atol(text.c_str()); }

// The string members a value offers: a string, or the string members of a set. False when the
// value carries anything else (a number, a range, a set holding a non-string).
bool value_strings(const Vasa_AnyType &value, std::vector<std::string> &out) {
    // On false, `out` may already hold the strings that came before the unsuitable member, so
    // callers must discard it. An empty set gives true and adds nothing.
    if (!value.data) return false;
    if (value.type == ANY_TYPE_STRING) {
        out.push_back(*static_cast<const std::string *>(value.data));
        return true;
    }
    if (value.type != ANY_TYPE_SET) return false;
    for (const Vasa_AnyType &member : static_cast<const Vasa_DiscreteSet *>(value.data)->set) {
        if (member.type != ANY_TYPE_STRING || !member.data) return false;
        out.push_back(*static_cast<const std::string *>(member.data));
    }
    return true;
}

// What a capability profile offers for a capability: its first constraint's first property.
bool offers(const Vasa_StorageProfile &profile, const std::string &capabilityId, const std::string &value) {
    // Only the first sub-profile is read, and the first capability with the id decides: a second
    // one with the same id is not looked at.
    if (profile.constraints.subProfiles.empty()) return false;
    for (const Vasa_CapabilityInstance &cap : profile.constraints.subProfiles[0].capability) {
        if (cap.capabilityId.id != capabilityId) continue;
        if (cap.constraint.empty() || cap.constraint[0].propertyInstance.empty()) return false;
        std::vector<std::string> offered;
        if (!value_strings(cap.constraint[0].propertyInstance[0].value, offered)) return false;
        for (const std::string &o : offered)
            if (o == value) return true;
        return false;
    }
    return false;
}

}  // namespace

// "all" anywhere in the list replaces the other names, so {"eng", "all"} becomes {"all"}. An empty
// list falls back to the single domain name of the user.
std::vector<std::string> vasa_visible_domains(const std::vector<std::string> &userDomainNames,
                                              const std::string &userDomainName) {
    for (const std::string &d : userDomainNames)
        if (d == "all") return {"all"};
    if (userDomainNames.empty()) return {userDomainName};
    return userDomainNames;
}

// "all" is compared like any other name and is not a wildcard: it matches CPGs whose domain is
// "all" or "-", but not one in domain "eng".
bool vasa_user_sees_cpg(const QorCpgType &cpg, const std::string &domain) {
    return cpg.domain == domain || (domain == "all" && cpg.domain == "-");
}

// All three conditions must hold: SSD as device type in the growth arguments, a shdvcnt of at most
// 255, and no aocfgid, which may be written as an empty text, "0" or "-". An SSD CPG with 255
// passes, one with 256 does not.
bool vasa_cpg_can_dedup(const QorCpgType &cpg) {
    std::vector<std::string> args;
    Parser::parseToList(cpg.sdgrow.gargs, args);
    return getDevTypeFromSdgArgs(args) == "SSD" && leading_long(cpg.shdvcnt) <= 255 &&
           (cpg.aocfgid.empty() || cpg.aocfgid == "0" || cpg.aocfgid == "-");
}

bool getProfiles(const std::vector<QorCpgType> &cpgs, const std::string &userDomainName,
                 std::vector<Vasa_StorageProfile> &profiles, std::string &error) {
    profiles.clear();
    error.clear();
    if (cpgs.empty()) return true;
    VP_LOG(LOG_FINER, "myDomain = %s\n", userDomainName.c_str());
    std::vector<std::string> snapCpgs;
    // A separate pass, because every profile lists all visible CPGs as snapshot targets and the
    // full list must exist before the first profile is built.
    for (const QorCpgType &cpg : cpgs)
        if (vasa_user_sees_cpg(cpg, userDomainName)) snapCpgs.push_back(cpg.name);
    for (size_t i = 0; i < cpgs.size(); ++i) {
        const QorCpgType &cpg = cpgs[i];
        VP_LOG(LOG_FINER, "cpgs[%ld].domain = %s\n", static_cast<long>(i), cpg.domain.c_str());
        if (!vasa_user_sees_cpg(cpg, userDomainName)) continue;
        VP_LOG(LOG_FINER, "getProfiles, cpgs[%ld].name = %s\n", static_cast<long>(i), cpg.name.c_str());
        VP_LOG(LOG_FINER, "getProfiles, profileId[%ld] = %s\n", static_cast<long>(i), cpg.uuid.c_str());
        try {
            profiles.push_back(cpg_profile(cpg, snapCpgs));
        } catch (const std::bad_alloc &) {
            VP_LOG(LOG_SEVERE, "getProfiles, Unable to allocate memory");
            error = "Unable to allocate memory";
            // The profiles finished before the failure stay in `profiles` together with their heap
            // values, so the caller has to release them in this case too.
            return false;
        }
    }
    return true;
}

// A source without data counts as success and leaves the target exactly as it was, so pass a fresh
// target. On success the target owns its copy, nested values included.
bool copyAnyType(const Vasa_AnyType &fromAnyType, Vasa_AnyType &toAnyType, std::string &error) {
    if (!fromAnyType.data) return true;
    // The target stays typeless until the copy is complete, so after a failure it holds nothing
    // that would need releasing.
    toAnyType.type = ANY_TYPE_NONE;
    toAnyType.data = nullptr;
    try {
        switch (fromAnyType.type) {
        case ANY_TYPE_NONE:
            break;
        case ANY_TYPE_STRING:
            toAnyType.data = new std::string(*static_cast<const std::string *>(fromAnyType.data));
            break;
        case ANY_TYPE_INT:
            toAnyType.data = new int32_t(*static_cast<const int32_t *>(fromAnyType.data));
            break;
        case ANY_TYPE_LONG:
            toAnyType.data = new int64_t(*static_cast<const int64_t *>(fromAnyType.data));
            break;
        case ANY_TYPE_BOOL:
            toAnyType.data = new bool(*static_cast<const bool *>(fromAnyType.data));
            break;
        case ANY_TYPE_SET: {
            auto *set = new Vasa_DiscreteSet;
            for (const Vasa_AnyType &member : static_cast<const Vasa_DiscreteSet *>(fromAnyType.data)->set) {
                Vasa_AnyType copy;
                // Members can be sets or ranges themselves, hence the recursion. A member without
                // data is still added as an empty value, which keeps the member count equal.
                if (!copyAnyType(member, copy, error)) {
                    VP_LOG(LOG_SEVERE, "copyAnyType, copyAnyType failed for DiscreteSet");
                    error = "copyAnyType failed for DiscreteSet";
                    free_Vasa_DiscreteSet(set);
                    delete set;
                    return false;
                }
                set->set.push_back(copy);
            }
            toAnyType.data = set;
            break;
        }
        case ANY_TYPE_RANGE: {
            const auto *from = static_cast<const Vasa_Range *>(fromAnyType.data);
            auto *range = new Vasa_Range;
            bool ok = true;
            // Each pair joins a source bound with the address of the pointer to fill. A missing
            // bound is skipped, so a range with only a maximum is copied as such, and once the
            // maximum fails the minimum is not tried.
            for (auto bound : {std::make_pair(from->max, &range->max), std::make_pair(from->min, &range->min)}) {
                if (!bound.first || !ok) continue;
                *bound.second = new Vasa_AnyType;
                ok = copyAnyType(*bound.first, **bound.second, error);
            }
            // The failed bound was already attached to the new range, so freeing the range also
            // releases that bound and any bound copied before it.
            if (!ok) {
                VP_LOG(LOG_SEVERE, "copyAnyType, copyAnyType failed for Range");
                error = "copyAnyType failed for Range";
                free_Vasa_Range(range);
                delete range;
                return false;
            }
            toAnyType.data = range;
            break;
        }
        // A type without a case fails the whole copy. Sharing the source pointer instead would
        // leave two owners of one value.
        default:
            VP_LOG(LOG_SEVERE, "copyAnyType, Unsupported AnyType type for storageProfile");
            error = "Unsupported AnyType type for storageProfile";
            return false;
        }
    } catch (const std::bad_alloc &) {
        VP_LOG(LOG_SEVERE, "copyAnyType, Unable to allocate memory");
        error = "Unable to allocate memory";
        return false;
    }
    // Set last, since a type must be visible only together with the data it describes.
    toAnyType.type = fromAnyType.type;
    return true;
}

// On failure `to` has been released and must not be used as a profile, while `from` stays intact.
bool vasa_copy_profile(const Vasa_StorageProfile &from, Vasa_StorageProfile &to, std::string &error) {
    // After this line both profiles point to the same values. The loop replaces each pointer with
    // a copy of its own.
    to = from;
    bool ok = true;
    for (Vasa_SubProfile &sub : to.constraints.subProfiles)
        for (Vasa_CapabilityInstance &cap : sub.capability)
            for (Vasa_ConstraintInstance &constraint : cap.constraint)
                for (Vasa_PropertyInstance &property : constraint.propertyInstance) {
                    Vasa_AnyType source = property.value;
                    // Done for every property, even after a copy has failed. If the loop stopped
                    // early, the remaining properties would still point into `from`, and releasing
                    // `to` would free values that `from` owns.
                    property.value = Vasa_AnyType();
                    if (ok && !copyAnyType(source, property.value, error)) ok = false;
                }
    if (!ok) ws2cpp_free_storageProfile(to);
    return ok;
}

// The form is checked first and the offered values last, so a request with a wrong id or namespace
// is refused without rebuilding the profiles.
bool QorStorageContainer::isValidProfile(const Vasa_StorageProfile &profile) {
    if (profile.generationId < 0 || profile.profileId.empty()) return false;
    const std::vector<Vasa_SubProfile> &subs = profile.constraints.subProfiles;
    // A profile without sub-profiles asks for nothing, so it is accepted with no look at the CPGs.
    if (subs.empty()) return true;
    if (subs.size() > 1 || subs[0].capability.empty() || subs[0].capability[0].capabilityId.id.empty()) return false;
    for (const Vasa_CapabilityInstance &cap : subs[0].capability) {
        const CapabilityRow *row = capability_row(cap.capabilityId.id);
        if (!row || cap.capabilityId.nameSpace != row->nameSpace) {
            VP_LOG(LOG_WARNING, "isValidProfile failed, Invalid capabilityId or namespace specified");
            return false;
        }
    }
    std::string error;
    // Must come before the search, which reads mProfiles. If the rebuild fails the profile is
    // refused, as there is no current list to compare it with.
    if (!rebuildProfiles(error)) {
        VP_LOG(LOG_SEVERE, "isValidProfile failed, error: %s", error.c_str());
        return false;
    }
    // Every value of every constraint and property is what later code may read, so every one
    // must be offered by the fitting profile, under the property that belongs to its capability.
    std::vector<std::pair<std::string, std::string>> requested;
    for (const Vasa_CapabilityInstance &cap : subs[0].capability) {
        const CapabilityRow *row = capability_row(cap.capabilityId.id);
        bool any = false;
        for (const Vasa_ConstraintInstance &constraint : cap.constraint) {
            for (const Vasa_PropertyInstance &property : constraint.propertyInstance) {
                std::vector<std::string> values;
                // `row` cannot be null, because the first loop has already refused capabilities
                // without a row.
                if (property.id != row->propertyId || !value_strings(property.value, values)) {
                    VP_LOG(LOG_WARNING, "isValidProfile failed, Invalid  propertyInstance id or value type");
                    return false;
                }
                for (const std::string &v : values) requested.emplace_back(row->capabilityId, v);
                any = true;
            }
        }
        // A capability that names no property is refused, since it would otherwise pass without
        // having been compared with anything.
        if (!any) {
            VP_LOG(LOG_WARNING, "isValidProfile failed, Invalid  propertyInstance id or value type");
            return false;
        }
    }
    // Reached when all properties hold empty sets: value_strings accepts those but yields no
    // strings. Without this test the search would have nothing to compare, and the first candidate
    // would fit.
    if (requested.empty()) {
        VP_LOG(LOG_SEVERE, "isValidProfile failed, no ANY_TYPE type matches");
        return false;
    }
    // One candidate has to offer everything; values spread over several profiles do not count. A
    // profile from cpg_profile offers a single name under provisioningGroup, so asking for {"A",
    // "B"} there fits none, while "A" with snapshot group "B" fits the profile of A if B is
    // visible too.
    for (const Vasa_StorageProfile &candidate : mProfiles) {
        bool fits = true;
        for (const auto &r : requested)
            if (!offers(candidate, r.first, r.second)) {
                fits = false;
                break;
            }
        if (fits) return true;
    }
    return false;
}
