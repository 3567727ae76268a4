// VVol ids, volume names and the lookups that turn a VVol into its array volume.
#include <cctype>
#include <cstdlib>
#include <functional>
#include <new>
#include <set>

#include "log.h"
#include "qortcl_api.h"
#include "qortcl_task.h"
#include "vasa_uuid.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vasa_vvol/vasa_vvol_lookup.h"
#include "vasa_vvol/vasa_vvol_util.h"

using std::string;
using std::vector;

namespace {

const char kNaaPrefix[] = "naa.";

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Only five of these words can be read back: getVvolTypeEnumFromVVName turns "und" into
// VVOL_UNKNOWN just as it does "unk". A new type needs its word here and there, and the word must
// stay three characters long, because that method reads exactly three.
const char *type_word(Vasa_VVolTypeEnum type) {
    switch (type) {
    case VVOL_UNDEFINED: return "und";
    case VVOL_CONFIG: return "cfg";
    case VVOL_DATA: return "dat";
    case VVOL_SWAP: return "swp";
    case VVOL_MEMORY: return "mem";
    case VVOL_OTHER: return "oth";
    default: return "unk";
    }
}

// Without a suffix the result has at most 3 + 1 + 8 + 1 + 8 = 21 characters. vvol_is_array_name
// allows 31, so a suffix of up to 9 characters still fits after its hyphen. The random digits make
// a clash unlikely, but nothing here asks the array whether the name is free.
string volume_name(const char *word, const string &vvolName, const string &snapType) {
    string name = string(word) + "-" + genShortVvolName(vvolName) + "-" + getUidStr(8);
    if (!snapType.empty()) name += "-" + snapType;
    return name;
}

}  // namespace

bool isValidIdentifier(UUID_FORMAT format, const string &id) {
    switch (format) {
    case NAA_PREFIX_FORMAT: return isValidNaaPrefixId(id);
    case HYPHENS_ONLY_FORMAT: return isValidHypensOnlyId(id);
    default: return false;
    }
}

bool isValidNaaPrefixId(const string &vvolId) {
    // The prefix takes 4 characters, so 16 or 32 digits give 20 or 36. A hyphenated container id
    // is also 36 long; the prefix test below is what turns it away.
    if (vvolId.size() != 20 && vvolId.size() != 36) return false;
    if (vvolId.compare(0, 4, kNaaPrefix) != 0) return false;
    for (size_t i = 4; i < vvolId.size(); ++i)
        if (!is_hex(vvolId[i])) return false;
    return true;
}

bool isValidHypensOnlyId(const string &uuid) {
    if (uuid.size() != 36) return false;
    for (size_t i = 0; i < uuid.size(); ++i) {
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        // Each position has one test: a hyphen place takes nothing but "-", and elsewhere a "-"
        // fails because it is no hexadecimal digit.
        if (hyphen_place ? uuid[i] != '-' : !is_hex(uuid[i])) return false;
    }
    return true;
}

bool getVVWwn(const string &vvolId, string &vvwwn) {
    size_t at = vvolId.find(kNaaPrefix);
    if (at == string::npos) return false;
    // The 4 is the length of kNaaPrefix. The rest is cut out unchecked, so a caller that needs a
    // well-formed WWN has to test the id first, as isValidVvolId does.
    vvwwn = vvolId.substr(at + 4);
    return true;
}

string getUidStr(int length) {
    // Without its hyphens a UUID has 32 digits, so a length of 33 to 36 is accepted but yields 32;
    // substr stops at the end of the text.
    if (length < 1 || length > 36) return string();
    string digits;
    for (char c : vp_random_uuid())
        if (c != '-') digits += c;
    return digits.substr(0, static_cast<size_t>(length));
}

// Characters that do not fit are skipped, not replaced: "My VM_01-prod" becomes "MyVM_01p".
// Dropping hyphens matters, because createVVNameFromParentName takes the first hyphen after the
// type word as the end of this part. A name made up only of unsuitable characters gives an empty
// text, not "unknown".
string genShortVvolName(const string &vvolName) {
    if (vvolName.empty()) return "unknown";
    string out;
    for (char c : vvolName) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The test against 0x80 comes first so that the bytes of a multi-byte character are
        // dropped whatever the locale lets isalnum accept.
        if (u < 0x80 && (std::isalnum(u) || c == '.' || c == '_')) out += c;
        if (out.size() == 8) break;
    }
    return out;
}

string createVVNameFromVvolTypeEnum(Vasa_VVolTypeEnum vvolTypeEnum, const string &vvolName, const string &snapType) {
    return volume_name(type_word(vvolTypeEnum), vvolName, snapType);
}

string createVVNameFromVvolTypeStr(const string &vvolTypeStr, const string &vvolName, const string &snapType,
                                   Vasa_VVolTypeEnum &vvolTypeEnum) {
    static const struct {
        const char *text;
        Vasa_VVolTypeEnum type;
    } kTypes[] = {{"Config", VVOL_CONFIG}, {"Data", VVOL_DATA}, {"Swap", VVOL_SWAP}, {"Memory", VVOL_MEMORY},
                  {"Other", VVOL_OTHER}};
    // Set before the search, so the output is defined for a text that matches no entry; type_word
    // then gives "unk".
    vvolTypeEnum = VVOL_UNKNOWN;
    for (const auto &t : kTypes)
        if (vvolTypeStr == t.text) vvolTypeEnum = t.type;
    return volume_name(type_word(vvolTypeEnum), vvolName, snapType);
}

string createVVNameFromParentName(const string &parentName, const string &snapType) {
    string prefix;
    // The search starts at 4 to pass the hyphen behind the three-letter type word. It also means
    // that a hyphen found is at 4 or later, so the subtraction below cannot wrap around.
    const size_t hyphen = parentName.find('-', 4);
    // A short name of at most 8 characters puts its closing hyphen at 12 or earlier. For
    // "dat-MyVM_01-3f9a0c1d" the hyphen is at 11, and the first 10 characters, "dat-MyVM_0",
    // remain. A parent without a hyphen in that range gives its first 12 characters.
    if (hyphen != string::npos && hyphen <= 12)
        prefix = parentName.substr(0, hyphen - 1);  // the character before the hyphen goes too
    else
        prefix = parentName.substr(0, 12);
    return prefix + "-" + getUidStr(8) + "-" + snapType;
}

// Looks at the first three characters only and does not ask for a hyphen after them, so a volume
// named "data1" counts as VVOL_DATA. Names shorter than three characters are fine and give
// VVOL_UNKNOWN.
Vasa_VVolTypeEnum getVvolTypeEnumFromVVName(const string &vvolName) {
    const string word = vvolName.substr(0, 3);
    if (word == "cfg") return VVOL_CONFIG;
    if (word == "dat") return VVOL_DATA;
    if (word == "swp") return VVOL_SWAP;
    if (word == "mem") return VVOL_MEMORY;
    if (word == "oth") return VVOL_OTHER;
    return VVOL_UNKNOWN;
}

bool vvol_is_array_name(const string &name) {
    if (name.empty() || name.size() > 31 || name[0] == '-') return false;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Spaces, quotes, commas, braces and line breaks all fail here, which is what lets a name
        // stand unquoted in a command.
        if (!(u < 0x80 && (std::isalnum(u) || c == '.' || c == '_' || c == '-' || c == ':'))) return false;
    }
    return true;
}

// Takes the bare digits, as getVVWwn leaves them; a text that still has its "naa." fails.
bool vvol_is_wwn(const string &wwn) {
    if (wwn.size() != 16 && wwn.size() != 32) return false;
    for (char c : wwn)
        if (!is_hex(c)) return false;
    return true;
}

bool isValidVvolId(const Credential &credential, const string &vvolId, Vasa_VASAFault &fault) {
    if (vvolId.empty()) return vasa_fail(fault, INVALID_ARGUMENT, " : Passed vvolId is empty argument");
    if (!isValidIdentifier(NAA_PREFIX_FORMAT, vvolId)) {
        // At this point the id can hold anything a client sent, so it goes through
        // log_client_text. The later messages print it directly, since by then it is known to be
        // "naa." and hexadecimal digits.
        VP_LOG(LOG_INFO, "Invalid vvolId:%s", log_client_text(vvolId).c_str());
        return vasa_fail(fault, INVALID_ARGUMENT, " : Invalid Argument vvolId");
    }
    string wwn, error;
    // The result needs no test: the format check above has already proved the prefix is there.
    getVVWwn(vvolId, wwn);
    vector<QorVVType> vvs;
    // A failed lookup and an empty list are different answers. The first is mapped from the
    // array's message, the second becomes NOT_FOUND, so a client is not told that a volume is gone
    // when the array merely could not be asked.
    if (vvol_cache_lookup(credential, wwn, vvs, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "getVVCache failed for %s; error: %s", vvolId.c_str(), error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    if (vvs.empty()) {
        VP_LOG(LOG_WARNING, "getVVCache returned empty for vvolId:%s", vvolId.c_str());
        return vasa_fail(fault, NOT_FOUND, " : no virtual volume found for the specified vvolId");
    }
    return true;
}

// Expects the WWN without "naa.", unlike isValidVvolId and getBaseVV, which take the whole id.
bool getVolumeSize(const Credential &credential, const string &vvolWwn, long &logical_size, string &error) {
    vector<QorVVType> vvs;
    if (vvol_cache_lookup(credential, vvolWwn, vvs, error, 5) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "getVVCache failed for %s with error: %s", vvolWwn.c_str(), error.c_str());
        return false;
    }
    if (vvs.empty()) {
        VP_LOG(LOG_WARNING, "getVVCache returned empty");
        return false;
    }
    const QorVVType &vv = vvs.front();
    vector<QorKeyValuesType> pairs;
    // A failed read ends the call. The array's own size is used only when the read succeeded and
    // the key is not there.
    if (qortcl_getkeyvalues(credential, "vv", vv.id, "", pairs, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "qortcl_getkeyvalues failed for %s with error:%s", vv.id.c_str(), error.c_str());
        return false;
    }
    if (vvol_requested_size_mb(decodeKeyValuePairs(pairs), logical_size)) return true;
    VP_LOG(LOG_WARNING, "Cannot find logical size in K/V for id=%s. Use logical size from array", vv.id.c_str());
    logical_size = vvol_array_size_mb(vv);
    return true;
}

long vvol_array_size_mb(const QorVVType &vv) {
    const long long blocks = std::atoll(vv.virtualsz.c_str());
    const long long block_size = std::atoll(vv.blocksize.c_str());
    // Multiplying first keeps the precision: 2097152 blocks of 512 bytes are 1073741824 bytes, or
    // 1024 MiB, while 512 / 1048576 on its own would be 0. A part of a MiB is dropped, and text
    // that is no number counts as 0.
    return static_cast<long>(blocks * block_size / 1048576);
}

bool vvol_requested_size_mb(const std::vector<QorKeyValuesType> &pairs, long &sizeMB) {
    for (const QorKeyValuesType &kv : pairs) {
        // The keys are compared as plain text, so the pairs must already be decoded, as
        // getVolumeSize does with decodeKeyValuePairs.
        if (kv.key != kVvolRequestedSizeKey) continue;
        // "10240.7" gives 10240. A value that does not start with a number gives 0 and still
        // counts as found.
        sizeMB = static_cast<long>(std::strtod(kv.value.c_str(), nullptr));
        return true;
    }
    return false;
}

VvolWalkEnd vvol_walk_copies(const Credential &credential, const string &vvolId, const QorVVType &start,
                             const std::function<bool(const QorVVType &)> &match, QorVVType &at, string &error) {
    // `at` is the record the walk stands on. Setting it first means that a start which is itself a
    // base comes back as TOP without any read. `match` is never asked about the start, only about
    // its parents.
    at = start;
    // The array keeps families acyclic and shallow; a record that says otherwise ends the walk.
    std::set<string> seen = {at.name};
    for (int hops = 0; at.copyofid != "-2" && !at.copyofname.empty(); ++hops) {
        const string parent = at.copyofname;
        // The test comes before the read, so parents 1 to 256 are read and the attempt at the
        // 257th fails.
        if (hops >= VVOL_MAX_FAMILY_DEPTH) {
            VP_LOG(LOG_SEVERE, "family of %s deeper than %d volumes", log_client_text(vvolId).c_str(),
                   VVOL_MAX_FAMILY_DEPTH);
            error = "Volume family of " + vvolId + " is deeper than " + std::to_string(VVOL_MAX_FAMILY_DEPTH) +
                    " volumes";
            return VVOL_WALK_FAILED;
        }
        // The set begins with the start's own name, so a record that names itself as parent is
        // caught on the first hop.
        if (!seen.insert(parent).second) {
            VP_LOG(LOG_SEVERE, "family of %s loops at %s", log_client_text(vvolId).c_str(),
                   log_client_text(parent).c_str());
            error = "Volume family of " + vvolId + " loops at volume " + parent;
            return VVOL_WALK_FAILED;
        }
        vector<QorVVType> vvs;
        if (qortcl_getvv_name(credential, parent, vvs, error) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "qortcl_getvv_name failed for %s", parent.c_str());
            return VVOL_WALK_FAILED;
        }
        if (vvs.empty()) {
            VP_LOG(LOG_SEVERE, "qortcl_getvv_name returned empty for %s", parent.c_str());
            // TOP is not an error, so no text may stay behind. `at` still holds the child, whose
            // copyofid is not "-2"; getBaseVV tells this end from a real base by that.
            error.clear();
            return VVOL_WALK_TOP;
        }
        at = vvs.front();
        // An empty std::function tests false, so a walk without `match` goes on to the top.
        if (match && match(at)) return VVOL_WALK_MATCHED;
    }
    return VVOL_WALK_TOP;
}

bool getBaseVV(const Credential &credential, const string &vvolId, QorVVType &baseVV, string &error) {
    string wwn;
    getVVWwn(vvolId, wwn);
    vector<QorVVType> vvs;
    if (vvol_cache_lookup(credential, wwn, vvs, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "getVVCache failed");
        return false;
    }
    if (vvs.empty()) {
        VP_LOG(LOG_SEVERE, "getVVCache returned empty");
        // False with an empty `error` tells the caller that the volume is not there, as opposed to
        // a lookup that failed.
        error.clear();
        return false;
    }
    // The walk writes to a local record, so baseVV keeps its old content unless a base was found.
    QorVVType at;
    if (vvol_walk_copies(credential, vvolId, vvs.front(), nullptr, at, error) == VVOL_WALK_FAILED) return false;
    // A chain that breaks off below its base names no family.
    if (at.copyofid != "-2") return false;
    baseVV = at;
    return true;
}

bool createAnyType(Vasa_AnyTypeEnum type, const std::string &msg, Vasa_AnyType *&anyType,
                   Vasa_VASAFault &fault) {
    // Cleared first, so the caller has a null pointer after every failure; it is set again only
    // once the value is complete.
    anyType = nullptr;
    if (type < ANY_TYPE_NONE || type > ANY_TYPE_STORAGE_FAULT) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Invalid ANY_TYPE type");
        return vasa_fail(fault, STORAGE_FAULT, " : Invalid ANY_TYPE type");
    }
    // This allocation reports failure by a null pointer, those below by bad_alloc. The handler
    // deletes the value and sets it to null, so both kinds end in the one test after the block.
    Vasa_AnyType *value = new (std::nothrow) Vasa_AnyType();
    void *payload = nullptr;
    if (value) {
        try {
            if (type == ANY_TYPE_INVALID_ARGUMENT || type == ANY_TYPE_NOT_FOUND) {
                payload = new std::string(msg);
            } else if (type == ANY_TYPE_STORAGE_FAULT) {
                Vasa_StorageFault *storageFault = new Vasa_StorageFault();
                storageFault->faultMsgId = "E0003";
                storageFault->exception = msg;
                payload = storageFault;
            }
        } catch (const std::bad_alloc &) {
            delete value;
            value = nullptr;
        }
    }
    if (!value) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to allocate memory");
        return vasa_fail(fault, STORAGE_FAULT, " : Unable to allocate memory");
    }
    value->type = type;
    // The pointer carries no type of its own: whoever reads or frees it must choose the cast by
    // `type`, so the two have to be set together.
    value->data = payload;
    anyType = value;
    return true;
}

bool vvol_tag_task_or_cancel(const Credential &credential, const char *op, const string &taskId,
                             const string &clientUuid, const string &key, const string &vvolId,
                             Vasa_VASAFault &fault) {
    string error;
    if (vvol_tag_task(credential, taskId, clientUuid, key, vvolId, error)) return true;
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s, qortcl_settask failed, error: %s", op, error.c_str());
    // Built from the tagging error but kept aside, because `fault` may be filled only if the task
    // really stops. On both paths that return true it stays untouched.
    const Vasa_VASAFault tagFault = generateFaultForOSError(VASA_UNDEFINED, error);
    string cancelError;
    // A task no longer active has ended on its own: nothing changes any more either.
    if (qortcl_canceltask(credential, "-f", taskId, cancelError) != QORTCL_SUCCESS &&
        cancelError.find("not active") == string::npos) {
        // Untagged, but running: the answer names it rather than claim that nothing happens.
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s, task %s runs on untagged; qortcl_canceltask failed, error: %s",
                  op, taskId.c_str(), cancelError.c_str());
        return true;
    }
    log_debug(LOG_WARNING, __FILE__, __LINE__, "%s, untagged task %s cancelled", op, taskId.c_str());
    fault = tagFault;
    fault.appendMessage(" : the task " + taskId + " was cancelled");
    return false;
}
