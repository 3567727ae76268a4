/*
 * Walks the header fields once, adding up their size and gathering length, transfer coding and
 * SOAP version into one verdict, then judges total size and framing. The first failure returns at
 * once with status and reason set, so the verdict's other members then reflect only the fields
 * read so far. The server calls this before any body arrives and relies on the verdict to reserve
 * the buffer and pick the fault's format.
 */
#include "request_head.h"

#include <strings.h>

namespace vphost {

namespace {

bool named(const HeaderField &f, const char *name) { return ::strcasecmp(f.name.c_str(), name) == 0; }

std::string trimmed(const std::string &s) {
    size_t b = s.find_first_not_of(" \t");
    // An all-blank value must stop here: substr from npos would throw.
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// 1*DIGIT and no more than fits: "10abc", "+10", "-1", "" and "1, 1" are not lengths.
bool parse_length(const std::string &text, uint64_t &out) {
    std::string t = trimmed(text);
    // Nineteen digits reach at most 9999999999999999999, below 2^64, so the loop cannot overflow;
    // leading zeros count too.
    if (t.empty() || t.size() > 19) return false;
    uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    out = v;
    return true;
}

}  // namespace

HeadVerdict check_request_head(const HeaderField *fields, size_t count) {
    HeadVerdict v;
    if (count > kMaxHeaderFields) {
        v.status = 431;
        v.why = "too many header fields";
        return v;
    }
    size_t bytes = 0;
    bool has_te = false;
    std::string te;
    for (size_t i = 0; i < count; ++i) {
        const HeaderField &f = fields[i];
        bytes += f.name.size() + f.value.size() + 4;
        if (named(f, "Content-Length")) {
            uint64_t n = 0;
            if (!parse_length(f.value, n)) {
                v.status = 400;
                v.why = "Content-Length is not a number";
                return v;
            }
            // Repeats are compared as numbers: "5" and "05" agree and pass.
            if (v.has_length && n != v.length) {
                v.status = 400;
                v.why = "Content-Length given twice with different values";
                return v;
            }
            v.has_length = true;
            v.length = n;
        } else if (named(f, "Transfer-Encoding")) {
            // Repeated fields join into one list, so "gzip" then "chunked" becomes "gzip,chunked"
            // and gets 501.
            te += (has_te ? "," : "") + f.value;
            has_te = true;
        } else if (named(f, "Content-Type")) {
            // The last one, as the engine reads it.
            v.soap12 = false;
            const std::string &ct = f.value;
            static const char kSoap12[] = "application/soap+xml";
            // Matches anywhere in the value; adding on the left avoids unsigned wrap-around when
            // it is shorter than the pattern.
            for (size_t at = 0; at + sizeof kSoap12 - 1 <= ct.size() && !v.soap12; ++at)
                v.soap12 = ::strncasecmp(ct.c_str() + at, kSoap12, sizeof kSoap12 - 1) == 0;
        }
    }
    if (bytes > kMaxHeaderBytes) {
        v.status = 431;
        v.why = "header fields too large";
        return v;
    }
    if (has_te) {
        if (v.has_length) {
            // Either framing could be the one a proxy in between used: refuse both.
            v.status = 400;
            v.why = "both Transfer-Encoding and Content-Length";
            return v;
        }
        if (::strcasecmp(trimmed(te).c_str(), "chunked") != 0) {
            v.status = 501;
            v.why = "transfer coding other than chunked";
            return v;
        }
        v.chunked = true;
    }
    return v;
}

}  // namespace vphost
