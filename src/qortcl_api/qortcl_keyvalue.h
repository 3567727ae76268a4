// Key-value pairs kept by the array on its objects (volumes, domains, tasks): the escaping of
// keys and values for braced, comma-separated command lists, and the key-value commands.
#ifndef QORTCL_KEYVALUE_H
#define QORTCL_KEYVALUE_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"

// One pair as the array returns it (still escaped).
struct QorKeyValuesType {
    std::string key;
    std::string value;
};

// Escapes a key or value: braces and commas get a backslash, a backslash that would read as
// the start of an escape becomes "\x5C", bytes outside 0x20..0x7E become "\xHH".
std::string encodeKeyValue(const std::string &text);
// The inverse of encodeKeyValue (one enclosing brace pair, as replies carry, is removed first).
// The decoded text ends at a decoded byte 0.
std::string decodeKeyValue(const std::string &text);
std::vector<QorKeyValuesType> decodeKeyValuePairs(const std::vector<QorKeyValuesType> &pairs);
// Whether the backslash at `index` of `text` starts an escape (decode) or must itself be
// escaped (encode).
bool escapePrecedesSpecial(const std::string &text, int index, bool decode);

// Whether `text` can stand inside one brace pair of a command as a single word: its counted
// braces balance without closing the pair early and it does not end in an escaping backslash.
bool qortcl_isBraceable(const std::string &text);

// The pairs of one object ("vv" and a volume id, "DOM" and a domain id, "TASK" and a task id),
// appended to `pairs`; `option` (may be empty) narrows them, e.g. to one key.
QortclStatus qortcl_getkeyvalues(const Credential &credential, const std::string &objtype,
                                 const std::string &objid, const std::string &option,
                                 std::vector<QorKeyValuesType> &pairs, std::string &error);
// Ids of the objects of `objType` carrying `keyValuePairs` ("k=v,..."), appended to `ids`.
QortclStatus qortcl_okv_query(const Credential &credential, const std::string &objType,
                              const std::string &keyValuePairs, std::vector<std::string> &ids,
                              std::string &error);
// Sets `kvPairs` ("k=v,...", escaped by the caller) on one object, e.g. "domain" and its name.
QortclStatus qortcl_setkv(const Credential &credential, const std::string &objType,
                          const std::string &objName, const std::string &kvPairs,
                          std::string &error);

#endif
