#include "vasa_func_helper/vasa_wwn.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of a 64-bit WWN in hexadecimal. A decimal WWN is never this long: every WWN of a
// valid NAA kind is at least 2^60, which has 19 decimal digits.
const size_t kHexWwnDigits = 16;

bool all_decimal_digits(const std::string &text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

void format_wwn(std::string &wwn) {
    if (wwn.empty()) return;
    if (all_decimal_digits(wwn)) {
        if (wwn.size() == kHexWwnDigits) return;
        uint64_t value = 0;
        for (char c : wwn) {
            const uint64_t digit = static_cast<uint64_t>(c - '0');
            if (value > (UINT64_MAX - digit) / 10) return;
            value = value * 10 + digit;
        }
        char buf[24];
        std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(value));
        wwn = buf;
        return;
    }
    std::string out;
    out.reserve(wwn.size());
    for (char c : wwn)
        if (c != ':') out += c;
    wwn.swap(out);
}

void format_host_initiator(std::vector<Vasa_HostInitiatorInfo> &hostInitiators) {
    for (Vasa_HostInitiatorInfo &initiator : hostInitiators) {
        format_wwn(initiator.portWwn);
        format_wwn(initiator.nodeWwn);
    }
}
