// Storage profiles on volumes.
#include "vasa_vvol/vasa_storage_profile.h"

#include "log.h"
#include "qortcl_api.h"
#include "vasa_common_objs.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vasa_vvol/vasa_vvol_lookup.h"

using std::string;
using std::vector;

namespace {

// The id and generation keys are written by profile_items and id_items and looked up again by
// checkCompliance, so both sides must share one spelling.
const char kProfileIdKey[] = "VP-SP-vmw-profileId";
const char kGenerationIdKey[] = "VP-SP-vmw-generationId";
const char kSnapCpgKey[] = "VP-SP-vexa-snapCpg";
const char kSpPrefix[] = "VP-SP-";
// Lies outside the "VP-SP-" prefix, so a copy of the parent's profile keys does not pick it up;
// storage_profile_args tests for it separately.
const char kReqSizeKey[] = "VP-IN-vvol-req-sizeMB";

// Every key a profile writes, in the order they are cleared.
const char *const kClearedKeys[] = {"VP-SP-vexa-cpg",           "VP-SP-vexa-snapCpg", "VP-SP-vexa-zeroDetect",
                                    "VP-SP-vexa-dedup",         "VP-SP-vmw-spaceEfficiency", kProfileIdKey,
                                    kGenerationIdKey};

// A text shorter than the prefix compares unequal, so no length check is needed.
bool starts_with(const string &text, const char *prefix) { return text.compare(0, string(prefix).size(), prefix) == 0; }

// Each item ends in its own comma, so items can be appended to one another without a separator.
// The value is not escaped here; that is up to the caller.
string item(const string &key, const string &value) { return key + "=" + value + ","; }

// The type tag is checked before the untyped data pointer is cast. Null means either another type
// or a string without data.
const string *string_payload(const Vasa_AnyType &value) {
    return value.type == ANY_TYPE_STRING && value.data ? static_cast<const string *>(value.data) : nullptr;
}

// Calls visit(property) for every property instance of the first sub-profile, in order, until
// it returns false.
template <class Visit>
void walk_properties(const Vasa_StorageProfile &profile, Visit visit) {
    // front() below needs at least one sub-profile. The return in the innermost loop leaves all
    // three loops at once.
    if (profile.constraints.subProfiles.empty()) return;
    for (const Vasa_CapabilityInstance &capability : profile.constraints.subProfiles.front().capability)
        for (const Vasa_ConstraintInstance &constraint : capability.constraint)
            for (const Vasa_PropertyInstance &property : constraint.propertyInstance)
                if (!visit(property)) return;
}

// A profile can have a sub-profile and still no capabilities; profile_items then yields nothing,
// not even the profile id.
bool has_capabilities(const Vasa_StorageProfile &profile) {
    return !profile.constraints.subProfiles.empty() && !profile.constraints.subProfiles.front().capability.empty();
}

// The walk passes over properties with another id, without data, or of a type that is neither
// string nor set, and ends at the first usable one. logText is the log format itself, so it must
// hold exactly one %s.
vector<string> read_values(const Vasa_StorageProfile &profile, const char *propertyId, const char *logText) {
    vector<string> values;
    walk_properties(profile, [&](const Vasa_PropertyInstance &property) {
        if (property.id != propertyId || !property.value.data) return true;
        if (const string *text = string_payload(property.value)) {
            VP_LOG(LOG_FINER, logText, log_client_text(*text).c_str());
            values.push_back(*text);
            return false;
        }
        if (property.value.type != ANY_TYPE_SET) return true;
        for (const Vasa_AnyType &member : static_cast<const Vasa_DiscreteSet *>(property.value.data)->set)
            if (const string *text = string_payload(member)) values.push_back(*text);
        // Ends the walk even when the set held no strings, so a later property with the same id is
        // not consulted.
        return false;
    });
    return values;
}

// Flattens a typed value for storage: a set of Thin and Thick becomes "Thin;Thick", a boolean
// becomes "true" or "false", and a type not handled here, or missing data, gives an empty text.
string value_text(const Vasa_AnyType &value) {
    if (const string *text = string_payload(value)) return *text;
    if (value.type == ANY_TYPE_BOOL && value.data) return *static_cast<const bool *>(value.data) ? "true" : "false";
    if (value.type != ANY_TYPE_SET || !value.data) return string();
    string out;
    const vector<Vasa_AnyType> &members = static_cast<const Vasa_DiscreteSet *>(value.data)->set;
    for (size_t i = 0; i < members.size(); ++i) {
        const string *text = string_payload(members[i]);
        if (!text) continue;
        if (i > 0) out += ";";
        out += *text;
    }
    return out;
}

// Profile key -> value text (escaped) of the first sub-profile's properties, in order.
vector<std::pair<string, string>> profile_items(const Vasa_StorageProfile &profile) {
    vector<std::pair<string, string>> items;
    if (!has_capabilities(profile)) return items;
    // The generation is stored only together with an id, since checkCompliance needs both to reach
    // a match. It is a printed integer, so it is not escaped.
    if (!profile.profileId.empty()) {
        items.emplace_back(kProfileIdKey, encodeKeyValue(profile.profileId));
        items.emplace_back(kGenerationIdKey, getGenerationId(profile));
    }
    walk_properties(profile, [&](const Vasa_PropertyInstance &property) {
        static const char *const kIds[] = {"cpg", "snapCpg", "zeroDetect", "dedup", "spaceEfficiency"};
        if (!property.value.data) return true;
        for (const char *id : kIds) {
            if (property.id != id) continue;
            const string text = value_text(property.value);
            VP_LOG(LOG_FINER, "piValue: %s\n", log_client_text(text).c_str());
            // Gives "VP-SP-vmw-spaceEfficiency" but "VP-SP-vexa-cpg". The resulting names must
            // also stand in kClearedKeys, or clearing would leave them on the volume.
            const char *owner = property.id == "spaceEfficiency" ? "vmw-" : "vexa-";
            items.emplace_back(string(kSpPrefix) + owner + property.id, encodeKeyValue(text));
        }
        // Goes on to the end, unlike read_values: a repeated property adds a further item, and the
        // order of the profile is kept.
        return true;
    });
    return items;
}

// Serves profiles that have an id but no constraints, for which profile_items returns nothing.
string id_items(const Vasa_StorageProfile &profile) {
    return item(kProfileIdKey, encodeKeyValue(profile.profileId)) + item(kGenerationIdKey, getGenerationId(profile));
}

// Whether the first two values are `a` and `b` in either order.
bool first_two_are(const vector<string> &values, const char *a, const char *b) {
    // Recognises a profile that accepts both alternatives, whichever is listed first. Values after
    // the second are ignored.
    return values.size() >= 2 && ((values[0] == a && values[1] == b) || (values[0] == b && values[1] == a));
}

// Default profiles are the caller's own: their typed values go when the resolution ends.
struct DefaultProfiles {
    vector<Vasa_DefaultProfile> list;
    // Runs on every return from storage_profile_args, the fault returns included, so no path has
    // to release the list itself.
    ~DefaultProfiles() {
        for (Vasa_DefaultProfile &profile : list) free_Vasa_StorageProfile(&profile);
    }
};

}  // namespace

vector<string> getCpg(const Vasa_StorageProfile &profile) { return read_values(profile, "cpg", "piValue: %s\n"); }
vector<string> getSnapCpg(const Vasa_StorageProfile &profile) {
    return read_values(profile, "snapCpg", "piValue: %s\n");
}
vector<string> getSpaceEfficiency(const Vasa_StorageProfile &profile) {
    return read_values(profile, "spaceEfficiency", "getSpaceEfficiency: piValue: %s\n");
}
vector<string> getZeroDetect(const Vasa_StorageProfile &profile) {
    return read_values(profile, "zeroDetect", "getZeroDetect: piValue: %s\n");
}
vector<string> getDedup(const Vasa_StorageProfile &profile) {
    return read_values(profile, "dedup", "getDedup: piValue: %s\n");
}

string getProfileId(const Vasa_StorageProfile &profile) { return profile.profileId; }
string getGenerationId(const Vasa_StorageProfile &profile) { return std::to_string(profile.generationId); }

bool isEmptyConstraintsProfile(const Vasa_StorageProfile &profile) { return profile.constraints.subProfiles.empty(); }

bool isNullProfile(const Vasa_StorageProfile &profile) {
    // An absent generation is -1, not 0: a profile with generation 0 and everything else blank
    // does not count as null.
    return isEmptyConstraintsProfile(profile) && profile.createdBy.empty() && profile.description.empty() &&
           profile.lastUpdatedBy.empty() && profile.name.empty() && profile.profileId.empty() &&
           profile.creationTimeSecs == 0 && profile.lastUpdatedTimeSecs == 0 && profile.generationId == -1;
}

string serializeProfileToKeyValueString(const Vasa_StorageProfile &profile) {
    string text;
    for (const auto &kv : profile_items(profile)) text += item(kv.first, kv.second);
    VP_LOG(LOG_FINER, "kvString return = %s\n", log_client_text(text).c_str());
    return text;
}

std::map<string, string> serializeProfileToKeyValuePairs(const Vasa_StorageProfile &profile) {
    std::map<string, string> pairs;
    for (const auto &kv : profile_items(profile)) pairs[kv.first] = kv.second;
    return pairs;
}

void clearAllVvolSpKeys(const Credential &credential, const string &vvName, const std::set<string> &kept) {
    // One command per key, so a refusal for one key does not stop the others. The error text is
    // local to each round and is not handed to the caller.
    for (const char *key : kClearedKeys) {
        if (kept.count(key)) continue;
        string error;
        if (qortcl_setvv(credential, vvName, string("-clrkey ") + key, error) != QORTCL_SUCCESS)
            VP_LOG(LOG_WARNING, "clearAllVvolSpKeys, qortcl_setvv -clrkey failed for key: %s", key);
    }
}

// Must take the same branches as addAllVvolSpKeys. If a key written there were missing here, a
// clear that keeps this set would remove it.
std::set<string> vvolSpKeysOf(const Vasa_StorageProfile &profile) {
    std::set<string> keys;
    if (!isEmptyConstraintsProfile(profile)) {
        for (const auto &kv : profile_items(profile)) keys.insert(kv.first);
    } else if (!profile.profileId.empty()) {
        keys = {kProfileIdKey, kGenerationIdKey};
    }
    return keys;
}

bool addAllVvolSpKeys(const Credential &credential, const string &vvName, const Vasa_StorageProfile &newProfile,
                      string &error) {
    if (!newProfile.profileId.empty() && !isValidHypensOnlyId(newProfile.profileId)) {
        VP_LOG(LOG_SEVERE, "addAllVvolSpKeys, profileId is not a uuid");
        error = "Invalid profileId";
        return false;
    }
    string pairs;
    if (!isEmptyConstraintsProfile(newProfile))
        pairs = serializeProfileToKeyValueString(newProfile);
    else if (!newProfile.profileId.empty())
        pairs = id_items(newProfile);
    // All items travel in one command, so there is a single result to check instead of one per
    // key.
    if (qortcl_setvv(credential, vvName, "-setkv {" + pairs + "}", error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "addAllVvolSpKeys, qortcl_setvv -setkv failed, error = %s", error.c_str());
        return false;
    }
    return true;
}

bool checkCompliance(const Credential &credential, long generationId, const string &vvolId, string &profileId,
                     Vasa_ComplianceStatusEnum &compliance, bool &isProfileMismatch, bool &hasReturn, string &error) {
    // The stored generation is text, so the requested one is turned into text for the comparison,
    // 2 into "2".
    const string genId = std::to_string(generationId);
    string wwn;
    getVVWwn(vvolId, wwn);
    vector<QorVVType> vvs;
    if (vvol_cache_lookup(credential, wwn, vvs, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "getVVCache_failed");
        return false;
    }
    if (vvs.empty()) {
        // The lookup itself succeeded, so the error is emptied: false with an empty error is how
        // the caller tells a missing volume from a failed command.
        error.clear();
        VP_LOG(LOG_WARNING, "getVVCache return empty for vvol:%s", log_client_text(vvolId).c_str());
        return false;
    }
    vector<QorKeyValuesType> pairs;
    if (qortcl_getkeyvalues(credential, "vv", vvs.front().id, "", pairs, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "qortcl_getkeyvalues failed");
        return false;
    }
    // True when no exact match is asked for. Then whatever id and generation the volume carries
    // count as compliant, and the stored id is returned through profileId.
    const bool anyProfile = profileId.empty() || generationId == -1;
    if (pairs.empty() && profileId.empty()) {
        hasReturn = false;
        return true;
    }
    // Stored values are escaped (older volumes hold them raw, which decodes to itself).
    string storedId, storedGen;
    for (const QorKeyValuesType &kv : pairs) {
        if (kv.key == kProfileIdKey) storedId = decodeKeyValue(kv.value);
        if (kv.key == kGenerationIdKey) storedGen = decodeKeyValue(kv.value);
        // The two keys may arrive in either order, so the verdict waits until both have been read
        // and then ends the loop.
        if (storedId.empty() || storedGen.empty()) continue;
        hasReturn = true;
        if (anyProfile) {
            compliance = COMPLIANT;
            isProfileMismatch = false;
            profileId = storedId;
        } else {
            // Both must agree: with generation 2 stored and 3 requested for the same id, the
            // result is COMPLIANCE_UNKNOWN with a mismatch.
            const bool same = storedId == profileId && storedGen == genId;
            compliance = same ? COMPLIANT : COMPLIANCE_UNKNOWN;
            isProfileMismatch = !same;
        }
        return true;
    }
    // Reached when the volume lacks a usable id or generation. For a request naming an exact
    // profile that is a mismatch; otherwise there is nothing to report.
    if (anyProfile) {
        hasReturn = false;
    } else {
        compliance = COMPLIANCE_UNKNOWN;
        isProfileMismatch = true;
        hasReturn = true;
    }
    return true;
}

bool storage_profile_args(const StorageProfileContainer &container, const QorVVType &parentVv,
                          const vector<QorKeyValuesType> &parentKeyValues, const Vasa_StorageProfile &storageProfile,
                          const std::map<string, string> &vmwMetadata, APIType apiType, Vasa_VVolTypeEnum vvolType,
                          long requestVvolSizeMB, StorageProfileArgs &spArgs, string &kvString,
                          Vasa_VASAFault &fault) {
    VP_LOG(LOG_FINEST, "getStorageProfileArgs, Entering ==========");
    // The range test relies on CLONE being the lowest and UPDATE_STORAGEPROFILE the highest value,
    // so a new kind must keep the values contiguous and the bounds current.
    if (apiType < CLONE || apiType > UPDATE_STORAGEPROFILE) {
        VP_LOG(LOG_SEVERE, "getStorageProfileArgs, Wrong API type");
        return vasa_fail(fault, STORAGE_FAULT, " : Wrong API type");
    }
    kvString.clear();
    // These two flags separate three kinds of request: no profile at all, a profile with
    // constraints, and one in between that is neither, such as an id and generation alone.
    const bool nullProfile = isNullProfile(storageProfile);
    const bool constrained = !isEmptyConstraintsProfile(storageProfile);
    // The id goes onto the volume and into later commands: only a uuid is taken.
    if (!storageProfile.profileId.empty() && !isValidHypensOnlyId(storageProfile.profileId)) {
        VP_LOG(LOG_SEVERE, "getStorageProfileArgs, profileId is not a uuid");
        return vasa_fail(fault, INVALID_PROFILE, " : Invalid profileId");
    }
    // A null profile skips the container's check, because it means that the request named no
    // profile.
    if (!nullProfile && !container.isValidProfile(storageProfile)) {
        VP_LOG(LOG_SEVERE, "getStorageProfileArgs, invalid profile");
        return vasa_fail(fault, INVALID_PROFILE, "");
    }

    Vasa_StorageProfile working;
    // Stays in scope until the function returns, so the typed values of a default profile are
    // released only after the last read of working.
    DefaultProfiles defaults;
    // Picks the profile that supplies the attributes. A null-profile clone, and the other kinds
    // without constraints, leave working empty and are served from the parent's key-values below.
    if (constrained) {
        working = storageProfile;
    } else if (apiType == CREATE || (apiType == CLONE && !nullProfile)) {
        if (!container.getDefaultProfiles(requestVvolSizeMB, defaults.list) || defaults.list.empty()) {
            VP_LOG(LOG_SEVERE, "getStorageProfileArgs, storage fault, no default profile");
            return vasa_fail(fault, STORAGE_FAULT, " : no default profile");
        }
        working = defaults.list.front();
    }

    // These values hold wherever the profile is silent: thin, zero detection on, no deduplication.
    bool thin = true, zeroDetect = true, dedup = false;
    string userCpg, snapCpg, text;
    const bool workingConstrained = !isEmptyConstraintsProfile(working);
    if (workingConstrained && (apiType == CREATE || apiType == CLONE)) {
        const vector<string> efficiency = getSpaceEfficiency(working);
        // Thick is chosen only when it is the first value and Thin is not the second: "Thick"
        // alone gives thick, while "Thick", "Thin" in either order gives thin. Zero detection
        // below follows the same pattern with "Disabled" and "Enabled".
        if (!efficiency.empty()) thin = first_two_are(efficiency, "Thick", "Thin") || efficiency[0] != "Thick";
        const vector<string> zero = getZeroDetect(working);
        if (!zero.empty()) zeroDetect = first_two_are(zero, "Disabled", "Enabled") || zero[0] != "Disabled";
        const vector<string> dd = getDedup(working);
        // Needs the final value of thin, so it comes after space efficiency. A thick data volume
        // gets no deduplication even when the profile says "Enabled", and neither does a volume of
        // another type.
        if (!dd.empty()) dedup = vvolType == VVOL_DATA && thin && dd[0] != "Disabled";
        const vector<string> cpgs = getCpg(working);
        if (!cpgs.empty()) userCpg = cpgs.front();
        // Comes after the dedup decision, because the container's choice of default CPG takes it
        // as an argument.
        if (userCpg.empty()) {
            userCpg = container.getDefaultCPG(requestVvolSizeMB, dedup);
            VP_LOG(LOG_FINER, "Using default CPG %s as the requested profile does not specify a cpg.",
                   log_client_text(userCpg).c_str());
        }
        const vector<string> snaps = getSnapCpg(working);
        if (!snaps.empty()) snapCpg = snaps.front();
        // The clone takes only the requested-size item from its parent; its profile keys come from
        // this request and are appended at the end.
        if (apiType == CLONE)
            for (const QorKeyValuesType &kv : parentKeyValues)
                if (kv.key == kReqSizeKey) text += item(kv.key, kv.value);
    } else if (nullProfile || (constrained && (apiType == FASTCLONE || apiType == PREPARE_SNAPSHOT))) {
        // From here on the parent's key-values are the source, so an empty list is a fault rather
        // than a volume stored without them.
        if (parentKeyValues.empty()) {
            VP_LOG(LOG_SEVERE, "getStorageProfileArgs, Can't find parent's key-value pair for clone or fastclone");
            return vasa_fail(fault, STORAGE_FAULT, " : Can't find parent's key-value pair for clone");
        }
        if (apiType == CLONE) {
            // Without a profile the clone inherits the parent's profile keys except the snapshot
            // CPG, and snapCpg stays empty to match. Values are copied as stored, with no second
            // escaping.
            for (const QorKeyValuesType &kv : parentKeyValues)
                if ((starts_with(kv.key, kSpPrefix) && kv.key != kSnapCpgKey) || kv.key == kReqSizeKey)
                    text += item(kv.key, kv.value);
            // The clone goes to the parent's user CPG, or to its snapshot CPG when the parent has
            // no user CPG.
            userCpg = parentVv.usr_cpg_name.empty() ? parentVv.snp_cpg_name : parentVv.usr_cpg_name;
        } else if (apiType == FASTCLONE || apiType == PREPARE_SNAPSHOT) {
            // Without a profile all of the parent's profile keys are inherited, the snapshot CPG
            // included. With a constrained profile only the size item is, since copying the old
            // profile keys would duplicate those appended at the end.
            for (const QorKeyValuesType &kv : parentKeyValues)
                if ((nullProfile && starts_with(kv.key, kSpPrefix)) || starts_with(kv.key, kReqSizeKey))
                    text += item(kv.key, kv.value);
        }
    } else {
        // Taken, for example, by an update that carries a profile or a fast clone with only a
        // profile id. Just the first size item is carried over.
        for (const QorKeyValuesType &kv : parentKeyValues) {
            if (!starts_with(kv.key, kReqSizeKey)) continue;
            text += item(kv.key, kv.value);
            break;
        }
    }

    // Swap and memory volumes are thick unless the request's own constraints state a space
    // efficiency. "Thin" from a default profile is overridden here, while "Thin" in the request
    // stands. Deduplication needs no change, being already off for these types.
    if ((vvolType == VVOL_SWAP || vvolType == VVOL_MEMORY) && !(constrained && !getSpaceEfficiency(working).empty()))
        thin = false;

    // Written only here, after the last fault return, so a refused request leaves spArgs as it
    // was.
    spArgs.isZeroDetectEnabled = zeroDetect;
    spArgs.isThinProvisioning = thin;
    spArgs.isDedupTrue = dedup;
    spArgs.userCpgName = userCpg;
    spArgs.snapCpgName = snapCpg;

    // The prefix keeps metadata names apart from the profile keys, so neither can replace the
    // other on the volume.
    for (const auto &entry : encodeMetadata(vmwMetadata)) text += item("VP-MD-" + entry.first, entry.second);
    // With constraints, working is the request's own profile and is recorded in full. When a
    // default profile supplied the attributes, its capabilities are not recorded: only the id and
    // generation from the request are, and only if it has an id.
    if (constrained)
        text += serializeProfileToKeyValueString(working);
    else if (!nullProfile && !storageProfile.profileId.empty())
        text += id_items(storageProfile);
    kvString = text;
    return true;
}
