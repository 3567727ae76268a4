/*
 * Copies a byte stream to `out` with secret values replaced by a fixed mark: cookie values,
 * credential headers, certain XML elements and whatever follows the session word. feed hands bytes
 * to step, a state machine on `mode_`; in TEXT mode step copies the byte and lets text look for
 * the start of a secret, which switches `mode_`. The hiding modes bypass text, so header, tag and
 * word tracking stand still until ordinary text resumes. All progress lives in the object, so a
 * secret split between two feed calls is still caught, provided one object receives one stream's
 * bytes in order.
 */
#include "stream_redactor.h"

#include <array>
#include <cstring>

namespace {

const char kHidden[] = "***";
const char kSessionWord[] = "vasasessionid";
const int kSessionWordLen = sizeof kSessionWord - 1;

// ASCII only, whatever the locale: these run for many bytes of every chunk.
inline unsigned char ascii_lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }
inline bool ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z');
}

// The test of `c` before strchr matters: strchr also finds the terminating NUL, so a zero byte
// would otherwise count as a token character.
bool is_token_char(unsigned char c) {
    return ascii_alnum(c) || (c && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool is_name_char(unsigned char c) {
    return ascii_alnum(c) || c == '_' || c == '-' || c == '.' || c == ':' || c >= 0x80;
}

bool ends_with(const std::string &s, const char *tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The array user's name travels beside its password in the certificate registrations.
bool secret_element(const std::string &local) {
    // Names arrive lower-cased and without their namespace prefix. The suffix tests also catch
    // compound names, so "oldPassword" is hidden, while the other names must match whole.
    return ends_with(local, "password") || ends_with(local, "passwd") || local == "sessionid" ||
           local == kSessionWord || local == "username" || local == "providerusername";
}

}  // namespace

void StreamRedactor::feed(const char *buf, size_t len, std::string &out) {
    // These bytes must cover whatever text reacts to when nothing is begun: a line start, tag
    // borders and the first letter of kSessionWord in both cases. Changing that word's first
    // letter means changing this set too.
    static const std::array<bool, 256> stops = [] {
        std::array<bool, 256> t{};
        for (unsigned char c : {'\n', '<', '>', 'v', 'V'}) t[c] = true;
        return t;
    }();
    size_t i = 0;
    while (i < len) {
        // Plain text (or the rest of a tag) with nothing begun: copy up to the next byte that
        // can begin or end something.
        if (mode_ == TEXT && !hdr_ok_ && tag_ != TAG_NAME && word_ == 0) {
            size_t j = i;
            while (j < len && !stops[static_cast<unsigned char>(buf[j])]) ++j;
            if (j > i) {
                out.append(buf + i, j - i);
                // rest looks at the byte before a '>' to spot "/>", so the skipped run must leave
                // its last byte here.
                prev_ = static_cast<unsigned char>(buf[j - 1]);
                i = j;
                continue;
            }
        }
        step(static_cast<unsigned char>(buf[i]), out);
        ++i;
    }
}

void StreamRedactor::step(unsigned char c, std::string &out) {
    // Runs at most twice for a byte: a `break` from the switch falls through to TEXT, which
    // returns. The delimiter is thereby copied and can itself begin a header line or a tag.
    for (;;) {
        switch (mode_) {
        case TEXT:
            out += static_cast<char>(c);
            text(c, out);
            return;
        case COOKIE_NAME:
            if (c == '\r' || c == '\n') break;
            out += static_cast<char>(c);
            if (c == '=') {
                // The mark is written once, at the '=', and the value is then dropped byte by
                // byte: "a=1; b=2" becomes "a=***; b=***".
                out += kHidden;
                mode_ = COOKIE_VALUE;
            }
            return;
        case COOKIE_VALUE:
            if (c == '\r' || c == '\n') break;
            if (c == ';') {
                out += ';';
                mode_ = COOKIE_NAME;
            }
            return;
        case HIDE_LINE:
            if (c == '\r' || c == '\n') break;
            return;
        case WORD_SEP:
            if (c == ' ' || c == '\t') {
                out += static_cast<char>(c);
                return;
            }
            // "vasasessionid=abc;" comes out as "vasasessionid=***;". In "<vasaSessionId>" the '>'
            // is no separator, so it goes back to text, which hides the element's value instead.
            if (c == '=' || c == ':') {
                out += static_cast<char>(c);
                mode_ = WORD_LEAD;
                return;
            }
            break;
        case WORD_LEAD:
            if (c == ' ' || c == '\t') {
                out += static_cast<char>(c);
                return;
            }
            if (std::strchr(";,&\"'<>\r\n", c) && c != '\0') break;  // an empty value
            out += kHidden;
            mode_ = HIDE_WORD_VALUE;
            return;
        case HIDE_WORD_VALUE:
            if (std::strchr(";,& \t\"'<>\r\n", c) && c != '\0') break;
            return;
        case XML_VALUE:
            // The '<' is held back until the next byte shows whether it begins a closing tag; only
            // then is it written, as part of "</".
            if (c == '<') mode_ = XML_VALUE_LT;
            return;
        case XML_VALUE_LT:
            if (c == '/') {
                out += "</";
                mode_ = TEXT;
                tag_ = TAG_REST;  // a closing tag
                // Otherwise the '>' of the closing tag would start hiding the text after the
                // element.
                tag_secret_ = false;
                prev_ = c;
                return;
            }
            if (c == '!') {
                mode_ = XML_MARKUP;  // CDATA section or comment inside the value
                markup_tail_ = 0;
            } else if (c != '<') {
                mode_ = XML_VALUE;
            }
            return;
        case XML_MARKUP:
            // Hidden up to the "]]>" or "-->" that ends it.
            if (c == '>' && markup_tail_ >= 2) mode_ = XML_VALUE;
            markup_tail_ = (c == ']' || c == '-') ? markup_tail_ + 1 : 0;
            return;
        }
        // The byte ends a hidden part: handle it as ordinary text.
        mode_ = TEXT;
    }
}

// Ordinary text, already copied: follows header names, tags and the session word.
void StreamRedactor::text(unsigned char c, std::string &out) {
    // Header name at the start of a line.
    if (c == '\n') {
        // Set at each line start, in bodies as well as headers, since the end of the header block
        // is not tracked.
        hdr_ok_ = true;
        hdr_.clear();
    } else if (hdr_ok_) {
        if (c == ':') {
            hdr_ok_ = false;
            if (hdr_ == "cookie" || hdr_ == "set-cookie") {
                mode_ = COOKIE_NAME;
            } else if (hdr_ == "authorization" || hdr_ == "proxy-authorization" || hdr_ == "vp-gateway-key") {
                // The space is supplied here because HIDE_LINE drops everything after the colon,
                // the original space included.
                out += ' ';
                out += kHidden;
                mode_ = HIDE_LINE;
            }
        } else if (is_token_char(c) && hdr_.size() < 24) {
            hdr_ += static_cast<char>(ascii_lower(c));
            // Follow the name only while it can still become one of the hidden headers.
            static const char *const kHeaders[] = {"cookie", "set-cookie", "authorization", "proxy-authorization",
                                                   "vp-gateway-key"};
            bool prefix = false;
            for (const char *h : kHeaders) prefix = prefix || std::strncmp(h, hdr_.c_str(), hdr_.size()) == 0;
            hdr_ok_ = prefix;
        } else {
            hdr_ok_ = false;
        }
    }
    // XML tags.
    switch (tag_) {
    case NO_TAG:
        if (c == '<') {
            tag_ = TAG_NAME;
            tag_name_.clear();
            tag_first_ = true;
            tag_secret_ = false;
        }
        break;
    case TAG_NAME:
        if (tag_first_ && (c == '/' || c == '?' || c == '!')) {
            tag_ = TAG_REST;  // closing tag, declaration or comment
            tag_first_ = false;
            break;
        }
        tag_first_ = false;
        if (is_name_char(c)) {
            if (c == ':') {
                tag_name_.clear();  // drop the prefix
            } else if (tag_name_.size() < 40) {
                tag_name_ += static_cast<char>(ascii_lower(c));
            } else {
                // Keeps the stored name bounded. As '#' is not a name character, the exact names
                // can no longer match, while later characters are still appended for the suffix
                // tests.
                tag_name_ = "#long";
            }
            break;
        }
        tag_secret_ = secret_element(tag_name_);
        tag_ = TAG_REST;
        // The byte that ends the name may already be the '>' of a tag without attributes, so it is
        // examined at once.
        rest(c);
        break;
    case TAG_REST:
        rest(c);
        break;
    }
    // The session word anywhere in ordinary text.
    unsigned char lc = ascii_lower(c);
    while (word_ > 0 && kSessionWord[word_] != lc) word_ = word_fail(word_);
    if (kSessionWord[word_] == lc) ++word_;
    if (word_ == kSessionWordLen) {
        word_ = 0;
        // A header colon or a secret tag's '>' handled above may have changed the mode, which must
        // not be overwritten.
        if (mode_ == TEXT) mode_ = WORD_SEP;
    }
    // Comes after the '>' has been copied and does not wait for a value, so an empty element also
    // shows the mark: "<password></password>" becomes "<password>***</password>".
    if (mode_ == XML_VALUE) out += kHidden;
    prev_ = c;
}

void StreamRedactor::rest(unsigned char c) {
    if (c == '>') {
        // "<password/>" has no value and no closing tag; hiding after it would swallow the text
        // that follows.
        if (tag_secret_ && prev_ != '/' && mode_ == TEXT) mode_ = XML_VALUE;
        tag_ = NO_TAG;
    } else if (c == '<') {
        tag_ = TAG_NAME;
        tag_name_.clear();
        tag_first_ = true;
        tag_secret_ = false;
    }
}

// Knuth-Morris-Pratt fallback for the session word (matched length k > 0).
int StreamRedactor::word_fail(int k) {
    // Entry k is the length of the longest proper prefix of the word that also ends its first k
    // letters. With 'v' only at the start, each entry is 0 for the present word: in
    // "vvasasessionid" the second 'v' falls back to 0 and then matches as a new start.
    static const std::array<int, kSessionWordLen + 1> table = [] {
        std::array<int, kSessionWordLen + 1> t{};
        int j = 0;
        for (int i = 1; i < kSessionWordLen; ++i) {
            while (j > 0 && kSessionWord[i] != kSessionWord[j]) j = t[j];
            if (kSessionWord[i] == kSessionWord[j]) ++j;
            t[i + 1] = j;
        }
        return t;
    }();
    return table[k];
}
