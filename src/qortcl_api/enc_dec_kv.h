// Key-value escaping: keys and values of the array's key-value pairs travel in braced,
// comma-separated command lists and come back escaped the same way.
#ifndef QORTCL_ENC_DEC_KV_H
#define QORTCL_ENC_DEC_KV_H

#include <string>

// Escapes a key or value: braces and commas get a backslash, a backslash that would read as
// the start of an escape becomes "\x5C", bytes outside 0x20..0x7E become "\xHH".
std::string encodeKeyValue(const std::string &text);
// The inverse of encodeKeyValue (one enclosing brace pair, as replies carry, is removed first).
// The decoded text ends at a decoded byte 0.
std::string decodeKeyValue(const std::string &text);
// Whether the backslash at `index` of `text` starts an escape (decode) or must itself be
// escaped (encode).
bool escapePrecedesSpecial(const std::string &text, int index, bool decode);

// Whether `text` can stand inside one brace pair of a command as a single word: its counted
// braces balance without closing the pair early and it does not end in an escaping backslash.
bool qortcl_isBraceable(const std::string &text);

#endif
