// Differential check of the reply parser against the reference parser (parser_reference.h): one
// input, read by both the way the parser's fuzz target reads it, gives a text naming every result
// (parse outcome, error, rows, every attribute and array a key names, the list helpers).
#ifndef QORTCL_PARSER_DIFF_H
#define QORTCL_PARSER_DIFF_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "parser/parser.h"
#include "parser_reference.h"

namespace parser_diff {

inline const char *const IFACES[] = {"getwidget", "gethost", "getsys", "getvv", "getvvmap", "gettypesxlat",
                                     "getport", "getalert", "getkeyvalues", "getdate", "lddata"};
inline const size_t IFACE_COUNT = sizeof(IFACES) / sizeof(IFACES[0]);

// Keys worth reading: the fixed ones of the fuzz target and every word of the layout fields.
inline std::vector<std::string> keysOf(const std::string &fields) {
    std::set<std::string> keys = {"id", "name", "node", "fc", "iscsi", "sadmstat", "lddata_user", "usr", "vvstate",
                                  "key", "value", "type", "date", "wwn", "iscsi_name", "map", "sstat"};
    std::string word;
    for (char c : fields + " ") {
        if (c == ' ' || c == ',' || c == '{' || c == '}') {
            if (!word.empty() && keys.size() < 64) keys.insert(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return std::vector<std::string>(keys.begin(), keys.end());
}

template <class P>
void observeRows(const P &p, const std::vector<std::string> &keys, std::string &out) {
    out += "count " + std::to_string(p.getCount()) + "\n";
    std::vector<std::string> values;
    std::vector<std::map<std::string, std::string>> maps;
    for (int row = 0; row < p.getCount(); ++row) {
        for (const std::string &key : keys) {
            bool found = p.getAttributeValue(row, key, values);
            if (found || !values.empty()) {
                out += std::to_string(row) + " " + key + (found ? " = " : " ? ");
                for (const std::string &v : values) out += "[" + v + "]";
                out += "\n";
            }
            if (p.getFirstValue(row, key) != (values.empty() ? std::string() : values.front()))
                out += "first value differs from attribute\n";
            bool arrayOk = p.getArrayValue(row, key, maps);
            if (!arrayOk || !maps.empty()) {
                out += std::to_string(row) + " " + key + (arrayOk ? " : " : " !: ");
                for (const auto &m : maps) {
                    out += "(";
                    for (const auto &kv : m) out += kv.first + "=" + kv.second + ";";
                    out += ")";
                }
                out += "\n";
            }
        }
    }
}

template <class P>
void observeList(const std::string &text, std::string &out) {
    std::vector<std::string> items;
    bool ok = P::parseToList(text, items);
    out += std::string("list ") + (ok ? "1" : "0");
    for (const std::string &i : items) out += "[" + i + "]";
    out += std::string("\nempty ") + (P::isEmpty(text) ? "1" : "0");
    std::string message = "untouched";
    ok = P::getStatus(text, message);
    out += std::string("\nstatus ") + (ok ? "1" : "0") + " [" + message + "]\n";
}

// One fuzz-shaped input (selector byte, layout fields, NUL, reply) through parser P, as the
// parser's fuzz target runs it; the layout cache and the other process-wide state of P carry
// over from earlier inputs, as they do in the fuzz run.
template <class P>
std::string observe(const std::string &input) {
    std::string out;
    if (input.empty()) return out;
    const unsigned char selector = static_cast<unsigned char>(input[0]);
    const std::string iface = IFACES[selector % IFACE_COUNT];
    std::string rest = input.substr(1);
    size_t nul = rest.find('\0');
    std::string fields = rest.substr(0, nul);
    std::string reply = nul == std::string::npos ? std::string() : rest.substr(nul + 1);
    if (selector & 0x80) P::clearQorInterface();
    std::string error;
    bool ok = P::getQorInterface(iface, "{lddata ldname ldid raid} {" + iface + " " + fields + "} " + fields, error);
    out += "layout " + std::to_string(ok) + " [" + error + "] " + std::to_string(P::isQorIfaceInit(iface)) + "\n";
    const std::vector<std::string> keys = keysOf(fields);
    P p;
    ok = p.parse(iface, reply, error);
    out += "parse " + std::to_string(ok) + " [" + error + "]\n";
    observeRows(p, keys, out);
    ok = p.parse(iface, "0 {" + reply + "}\n", error);
    out += "parse braced " + std::to_string(ok) + " [" + error + "]\n";
    observeRows(p, keys, out);
    out += "cached " + std::to_string(P::isQorIfaceInit(iface)) + "\n";
    observeList<P>(reply, out);
    return out;
}

}  // namespace parser_diff

#endif
