// Key-value pairs kept by the array on its objects (volumes, domains, tasks): the pair record and
// the key-value commands (the escaping of keys and values is in enc_dec_kv.h).
#ifndef QORTCL_KEYVALUE_H
#define QORTCL_KEYVALUE_H

#include <string>
#include <vector>

#include "common/common.h"
#include "enc_dec_kv.h"
#include "qortcl_error.h"

// One pair as the array returns it (still escaped).
struct QorKeyValuesType {
    std::string key;
    std::string value;
};

// Every key and value of `pairs` decoded (decodeKeyValue).
std::vector<QorKeyValuesType> decodeKeyValuePairs(const std::vector<QorKeyValuesType> &pairs);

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
