// The start tags of a document measured before libxml2 sees it: one pass over the text, resumable
// where the text was cut. Only what can begin or end a tag is looked at; a start tag is read
// attribute by attribute, a comment, CDATA section, processing instruction, end tag or other
// markup is passed over to its terminator. Text that is not well-formed stops the measure: libxml2
// refuses the document at that point, so nothing after it is ever parsed.
#include "axiom_xml.h"

#include <cstdio>
#include <cstring>

namespace {

enum ScanState {
    IN_TEXT = 0,      // before the next "<"
    IN_START_TAG,     // a start tag from `mark`, measured again from there when more text comes
    TO_COMMENT_END,   // passing over to the terminator of what begins at `mark`
    TO_CDATA_END,
    TO_PI_END,
    TO_MARKUP_END,
    LEFT_TO_PARSER,   // not well-formed: nothing more to measure
};

struct Construct {
    const char *opener;
    const char *terminator;
};

// Indexed by the states that pass over a construct.
const Construct kConstructs[] = {
    {"<!--", "-->"},      // TO_COMMENT_END
    {"<![CDATA[", "]]>"}, // TO_CDATA_END
    {"<?", "?>"},         // TO_PI_END
    {"<", ">"},           // TO_MARKUP_END: "</" and "<!" (their second byte is passed over too)
};

const Construct &construct_of(int state) { return kConstructs[state - TO_COMMENT_END]; }

struct Bounds {
    int attributes;
    int namespaces;
    size_t bytes;
};

inline bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool starts(const char *at, const char *end, const char *what) {
    const size_t n = std::strlen(what);
    return static_cast<size_t>(end - at) >= n && std::memcmp(at, what, n) == 0;
}

// True when [at, end) is shorter than `what` and begins it: the text may still become `what`.
bool may_become(const char *at, const char *end, const char *what) {
    const size_t have = static_cast<size_t>(end - at);
    return have < std::strlen(what) && std::memcmp(at, what, have) == 0;
}

// The first `what` in [from, end), or null.
const char *find_text(const char *from, const char *end, const char *what) {
    const size_t n = std::strlen(what);
    while (from < end) {
        const char *hit = static_cast<const char *>(std::memchr(from, what[0], static_cast<size_t>(end - from)));
        if (!hit || static_cast<size_t>(end - hit) < n) return nullptr;
        if (std::memcmp(hit, what, n) == 0) return hit;
        from = hit + 1;
    }
    return nullptr;
}

enum TagResult { TAG_DONE, TAG_CUT, TAG_MALFORMED, TAG_PAST_BOUND };

struct TagOutcome {
    TagResult result = TAG_CUT;
    const char *next = nullptr;   // TAG_DONE: past its ">"; TAG_PAST_BOUND: where the bound was passed
    const char *why = nullptr;    // TAG_PAST_BOUND: the reason, with %ld for the bound
    long bound = 0;
};

// One start tag from its "<" at `tag`, as far as the text goes.
TagOutcome start_tag(const char *tag, const char *end, const Bounds &bound) {
    TagOutcome out;
    int attributes = 0, namespaces = 0;
    auto past = [&](const char *at, const char *why, long value) {
        out.result = TAG_PAST_BOUND;
        out.next = at;
        out.why = why;
        out.bound = value;
        return out;
    };
    auto too_long = [&](const char *at) { return static_cast<size_t>(at - tag) > bound.bytes; };
    // Past the byte bound, the first byte beyond it already shows the fault, wherever it is seen.
    const char *beyond = static_cast<size_t>(end - tag) > bound.bytes ? tag + bound.bytes + 1 : end;
    auto cut = [&]() {
        // A tag already past the byte bound is past it whatever follows.
        if (too_long(end)) return past(beyond, "XML start tag longer than %ld bytes", static_cast<long>(bound.bytes));
        out.result = TAG_CUT;
        return out;
    };
    const char *p = tag + 1;
    while (p < end && !xml_space(*p) && *p != '>' && *p != '/' && *p != '<') ++p;
    for (;;) {
        if (too_long(p)) return past(beyond, "XML start tag longer than %ld bytes", static_cast<long>(bound.bytes));
        while (p < end && xml_space(*p)) ++p;
        if (p >= end) return cut();
        if (*p == '>' || *p == '/') {
            if (*p == '/' && p + 1 >= end) return cut();
            if (*p == '/' && p[1] != '>') break;
            p += *p == '>' ? 1 : 2;
            if (too_long(p)) return past(beyond, "XML start tag longer than %ld bytes", static_cast<long>(bound.bytes));
            out.result = TAG_DONE;
            out.next = p;
            return out;
        }
        const char *name = p;
        while (p < end && !xml_space(*p) && *p != '=' && *p != '>' && *p != '/' && *p != '<') ++p;
        const size_t name_len = static_cast<size_t>(p - name);
        while (p < end && xml_space(*p)) ++p;
        if (p >= end) return cut();
        if (name_len == 0 || *p != '=') break;
        ++p;
        while (p < end && xml_space(*p)) ++p;
        if (p >= end) return cut();
        if (*p != '"' && *p != '\'') break;
        const char *close = static_cast<const char *>(std::memchr(p + 1, *p, static_cast<size_t>(end - p - 1)));
        if (!close) return cut();
        p = close + 1;
        const bool declaration = (name_len == 5 && std::memcmp(name, "xmlns", 5) == 0) ||
                                 (name_len > 6 && std::memcmp(name, "xmlns:", 6) == 0);
        if (declaration && ++namespaces > bound.namespaces)
            return past(p, "XML start tag with more than %ld namespace declarations", bound.namespaces);
        if (!declaration && ++attributes > bound.attributes)
            return past(p, "XML start tag with more than %ld attributes", bound.attributes);
    }
    out.result = TAG_MALFORMED;
    return out;
}

}  // namespace

extern "C" axis2_status_t axiom_xml_scan_start_tags(axiom_xml_tag_scan_t *scan, const char *text, size_t len,
                                                    const axiom_xml_limits_t *limits) {
    if (!scan || (!text && len)) return AXIS2_FAILURE;
    const Bounds bound{limits && limits->max_attributes > 0 ? limits->max_attributes : AXIOM_XML_DEFAULT_MAX_ATTRIBUTES,
                       limits && limits->max_namespaces > 0 ? limits->max_namespaces : AXIOM_XML_DEFAULT_MAX_NAMESPACES,
                       limits && limits->max_tag_bytes ? limits->max_tag_bytes : AXIOM_XML_DEFAULT_MAX_TAG_BYTES};
    const char *end = text + len;
    const char *p = text + (scan->at < len ? scan->at : len);
    for (;;) {
        if (scan->state == LEFT_TO_PARSER) return AXIS2_SUCCESS;
        if (scan->state == IN_START_TAG) {
            TagOutcome tag = start_tag(text + scan->mark, end, bound);
            if (tag.result == TAG_PAST_BOUND) {
                scan->failed_at = static_cast<size_t>(tag.next - text);
                std::snprintf(scan->why, sizeof scan->why, tag.why, tag.bound);
                return AXIS2_FAILURE;
            }
            if (tag.result == TAG_MALFORMED) {
                scan->state = LEFT_TO_PARSER;
                return AXIS2_SUCCESS;
            }
            if (tag.result == TAG_CUT) {
                scan->at = len;
                return AXIS2_SUCCESS;
            }
            p = tag.next;
            scan->state = IN_TEXT;
        } else if (scan->state != IN_TEXT) {
            const Construct &c = construct_of(scan->state);
            // The terminator may have begun before the cut, but never inside the opener.
            const char *body = text + scan->mark + std::strlen(c.opener);
            const size_t back = std::strlen(c.terminator) - 1;
            const char *from = p - body >= static_cast<long>(back) ? p - back : body;
            const char *hit = find_text(from, end, c.terminator);
            if (!hit) {
                scan->at = len;
                return AXIS2_SUCCESS;
            }
            p = hit + std::strlen(c.terminator);
            scan->state = IN_TEXT;
        }
        p = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (!p) {
            scan->at = len;
            return AXIS2_SUCCESS;
        }
        // What begins here is told by its first bytes: wait for enough of them.
        if (end - p < 2 || may_become(p, end, "<!--") || may_become(p, end, "<![CDATA[")) {
            scan->at = static_cast<size_t>(p - text);
            return AXIS2_SUCCESS;
        }
        scan->mark = static_cast<size_t>(p - text);
        if (starts(p, end, "<!--")) {
            scan->state = TO_COMMENT_END;
            p += 4;
        } else if (starts(p, end, "<![CDATA[")) {
            scan->state = TO_CDATA_END;
            p += 9;
        } else if (starts(p, end, "<?")) {
            scan->state = TO_PI_END;
            p += 2;
        } else if (starts(p, end, "</") || starts(p, end, "<!")) {
            scan->state = TO_MARKUP_END;
            p += 2;
        } else {
            scan->state = IN_START_TAG;
        }
        scan->at = static_cast<size_t>(p - text);
    }
}
