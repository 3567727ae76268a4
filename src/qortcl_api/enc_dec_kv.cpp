/*
 * Turns key-value text into its escaped form and back. Each direction makes one pass and, at a
 * backslash, asks escapePrecedesSpecial what follows in its own input; the decode flag selects the
 * direction. Both must agree on what reads as an escape, so a change to one side needs its
 * counterpart in the other.
 */
#include "enc_dec_kv.h"

#include "parser/brace_scan.h"

using std::string;

namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Call only for a character isHex accepts; anything else falls through to the uppercase
// arithmetic.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool isPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

const char HEX_DIGITS[] = "0123456789ABCDEF";

// Unsigned, so the shift gives an index of 0 to 15 even for bytes from 0x80 up.
void appendHexEscape(string &out, unsigned char c) {
    out += "\\x";
    out += HEX_DIGITS[c >> 4];
    out += HEX_DIGITS[c & 0x0F];
}

}  // namespace

bool escapePrecedesSpecial(const string &text, int index, bool decode) {
    if (index < 0) return false;
    size_t i = static_cast<size_t>(index);
    size_t end = i;
    while (end < text.size() && text[end] == '\\') ++end;
    // Counted from `index` on, so the run shrinks as a caller advances. Decoding two backslashes
    // and a brace keeps the first (run 2), then lets the second escape the brace (run 1).
    const size_t run = end - i;
    if (end >= text.size()) return true;
    if (decode && run % 2 == 0) return false;
    const char c1 = text[end];
    // A comma is escaped by the encoder, so the decoder resolves it too: decoding stays the
    // exact inverse of encoding.
    if (c1 == '{' || c1 == '}' || c1 == ',') return true;
    // A plain backslash must not be followed by an escape of the encoder's own making, or the
    // decoder would read the two as one.
    if (!decode && !isPrintable(static_cast<unsigned char>(c1))) return true;
    // Literal \x41 must encode as \x5Cx41, or it would decode to "A".
    return (c1 == 'x' || c1 == '0') && end + 2 < text.size() && isHex(text[end + 1]) &&
           isHex(text[end + 2]);
}

string encodeKeyValue(const string &text) {
    string out;
    out.reserve(text.size() + text.size() / 4);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            if (escapePrecedesSpecial(text, static_cast<int>(i), false))
                appendHexEscape(out, c);
            else
                out += '\\';
        } else if (c == '{' || c == '}' || c == ',') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (isPrintable(c)) {
            out += static_cast<char>(c);
        } else {
            appendHexEscape(out, c);
        }
    }
    return out;
}

string decodeKeyValue(const string &input) {
    if (input.empty()) return string();
    string text = input;
    // Encoded text never starts with a bare brace, so its own braces are not taken for the
    // enclosing pair.
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, text.size() - 2);
    string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\\' || !escapePrecedesSpecial(text, static_cast<int>(i), true)) {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) break;  // a final backslash is dropped
        const char next = text[i + 1];
        if (next == 'x' && i + 3 < text.size() && isHex(text[i + 2]) && isHex(text[i + 3])) {
            out += static_cast<char>(hexValue(text[i + 2]) * 16 + hexValue(text[i + 3]));
            i += 4;
        } else if (next == '0' && i + 3 < text.size() && isHex(text[i + 2]) && isHex(text[i + 3])) {
            // The digits are read as octal: \041 gives 4 * 8 + 1 = 33, "!".
            int value = 0;
            for (size_t k = i + 1; k < i + 4 && text[k] >= '0' && text[k] <= '7'; ++k)
                value = value * 8 + (text[k] - '0');
            out += static_cast<char>(value);
            i += 4;
        } else {
            out += next;
            i += 2;
        }
    }
    size_t nul = out.find('\0');
    if (nul != string::npos) out.resize(nul);
    return out;
}

// Output of encodeKeyValue passes: its braces each follow a single backslash and go uncounted, and
// a final backslash has become \x5C.
bool qortcl_isBraceable(const string &text) { return braces_balanced(text); }
