/*
 * Builds and takes apart the colon-separated ids of array objects. The constructor here forms the
 * array's own id, nodeNumber supplies the hexadecimal part that the header's record constructor
 * puts into node ids, and parseUid goes the other way, splitting at the first two colons and
 * checking form, kind and array in that order. Nothing is shared between calls except the constant
 * list of kinds.
 */
#include "vasa_func_helper/vasa_uid.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

namespace {

const char *const kUidKinds[] = {"vv", "fcp", "isp", "node", "cap", "array", "cpg", "vp", "ph", "os"};

bool known_kind(const std::string &kind) {
    for (const char *k : kUidKinds)
        if (kind == k) return true;
    return false;
}

}  // namespace

VasaUid::VasaUid(std::string arrayId) : mId(arrayId + ":array:" + arrayId) {}

std::string VasaUid::nodeNumber(const std::string &nodeposBitmask) {
    size_t i = 0;
    while (i < nodeposBitmask.size() && std::isspace(static_cast<unsigned char>(nodeposBitmask[i]))) ++i;
    bool negative = false;
    if (i < nodeposBitmask.size() && (nodeposBitmask[i] == '+' || nodeposBitmask[i] == '-')) {
        negative = nodeposBitmask[i] == '-';
        ++i;
    }
    // Unsigned arithmetic wraps, which is exactly "the low 32 bits" of any long digit run.
    uint32_t value = 0;
    // Digits are taken up to the first other character, so "12ab" reads as 12 and prints as "c".
    for (; i < nodeposBitmask.size() && std::isdigit(static_cast<unsigned char>(nodeposBitmask[i])); ++i)
        value = value * 10u + static_cast<uint32_t>(nodeposBitmask[i] - '0');
    // Negation wraps as well: "-1" becomes 0xffffffff and prints as "ffffffff", at most eight
    // digits, which buf holds with room to spare.
    if (negative) value = 0u - value;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", value);
    return buf;
}

bool VasaUid::parseUid(std::string uid, std::map<std::string, std::string> &parsedId, Vasa_VASAFault &fault,
                       const std::string &arrayId) {
    const size_t first = uid.find(':');
    const size_t second = first == std::string::npos ? std::string::npos : uid.find(':', first + 1);
    if (second == std::string::npos) return vasa_fail(fault, INVALID_ARGUMENT, " : Passed Uid is not valid");
    std::string kind = uid.substr(first + 1, second - first - 1);
    // An iSCSI qualified name carries colons of its own ("iqn.yyyy-mm.domain:name"); every other
    // kind's value is colon-free, so more colons there mean a malformed id.
    if (kind != "isp" && uid.find(':', second + 1) != std::string::npos)
        return vasa_fail(fault, INVALID_ARGUMENT, " : Passed Uid is not valid");
    if (!known_kind(kind)) return vasa_fail(fault, INVALID_ARGUMENT, " : Passed Uid has invalid entity type");
    // The comparison covers the whole part before the first colon, so an array id that merely
    // starts with the same characters is refused.
    if (uid.compare(0, first, arrayId) != 0)
        return vasa_fail(fault, NOT_FOUND, " : There is no array object found for the specified Id.");
    // The map is written only after the last check, which is what leaves it untouched on failure.
    parsedId["Brisen"] = uid.substr(0, first);
    parsedId["Type"] = std::move(kind);
    parsedId["Value"] = uid.substr(second + 1);
    return true;
}
