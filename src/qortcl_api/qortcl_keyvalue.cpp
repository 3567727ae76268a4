/*
 * Reads, searches and sets key-value pairs on the array's objects. Arguments are checked before
 * anything is sent, and pairs placed in a command must pass the brace check because they travel as
 * one braced word. Fetched pairs stay escaped until the caller passes them to the decoding
 * function.
 */
#include "qortcl_keyvalue.h"

#include "enc_dec_kv.h"
#include "qortcl_blocks.h"

using std::string;
using std::vector;

// Builds a new list in the same order and leaves the input untouched; repeated keys are kept as
// separate pairs.
vector<QorKeyValuesType> decodeKeyValuePairs(const vector<QorKeyValuesType> &pairs) {
    vector<QorKeyValuesType> out;
    out.reserve(pairs.size());
    for (const QorKeyValuesType &p : pairs)
        out.push_back(QorKeyValuesType{decodeKeyValue(p.key), decodeKeyValue(p.value)});
    return out;
}

namespace {

const QorField<QorKeyValuesType> KEYVALUE_FIELDS[] = {
    {"key", &QorKeyValuesType::key},
    {"value", &QorKeyValuesType::value},
};

}  // namespace

QortclStatus qortcl_getkeyvalues(const Credential &credential, const string &objtype,
                                 const string &objid, const string &option,
                                 vector<QorKeyValuesType> &pairs, string &error) {
    if (objtype.empty() || objid.empty()) return QORTCL_ARGUMENT_ERROR;
    // Each word brings its own trailing blank, so without an option the command reads
    // "{getkeyvalues vv 12 }".
    string cmd = "{getkeyvalues " + objtype + " " + objid + " ";
    if (!option.empty()) cmd += option + " ";
    cmd += "}\n";
    // The parser has this layout built in: nothing to fetch.
    return qortcl_getter(credential, cmd, "getkeyvalues", {}, pairs, error, KEYVALUE_FIELDS);
}

QortclStatus qortcl_okv_query(const Credential &credential, const string &objType,
                              const string &keyValuePairs, vector<string> &ids, string &error) {
    if (objType.empty() || keyValuePairs.empty()) return QORTCL_ARGUMENT_ERROR;
    if (!qortcl_isBraceable(keyValuePairs)) return QORTCL_ARGUMENT_ERROR;
    string message;
    QortclStatus status = qortcl_setter_msg(
        credential, "{okv_query " + objType + " -ifkv {" + keyValuePairs + "}}\n", message, error);
    if (status != QORTCL_SUCCESS) return status;
    // The final newline would otherwise become part of the last id.
    if (!message.empty() && message.back() == '\n') message.pop_back();
    size_t start = 0;
    // For "12 7" the first blank is at 2, giving "12"; the next search starts at 3, finds none and
    // takes the end, 4, giving "7"; start is then 5 and the loop ends. Repeated blanks and an
    // empty message add no id.
    while (start <= message.size()) {
        size_t blank = message.find(' ', start);
        if (blank == string::npos) blank = message.size();
        if (blank > start) ids.push_back(message.substr(start, blank - start));
        start = blank + 1;
    }
    return QORTCL_SUCCESS;
}

QortclStatus qortcl_setkv(const Credential &credential, const string &objType,
                          const string &objName, const string &kvPairs, string &error) {
    if (objType.empty() || objName.empty() || kvPairs.empty()) return QORTCL_ARGUMENT_ERROR;
    // The pairs travel as one braced word, so that a blank in a value cannot make them
    // further arguments of the command.
    if (!qortcl_isBraceable(kvPairs)) return QORTCL_ARGUMENT_ERROR;
    // The setter needs somewhere to put the reply text, which is not passed on to the caller.
    string message;
    return qortcl_setter_msg(
        credential, "{setkv -" + objType + " " + objName + " -setkv {" + kvPairs + "}}\n", message,
        error);
}
