// libFuzzer target of the reply parser: a layout entry and a reply, both from the input, read
// under one of the interfaces that have rules of their own.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "log.h"
#include "parser/parser.h"

namespace {

const char *const IFACES[] = {"getwidget", "gethost", "getsys", "getvv", "getvvmap",
                              "gettypesxlat", "getport", "getalert", "getkeyvalues", "getdate",
                              "lddata"};
const size_t IFACE_COUNT = sizeof(IFACES) / sizeof(IFACES[0]);

void readAll(const Parser &p) {
    std::vector<std::string> values;
    std::vector<std::map<std::string, std::string>> maps;
    for (int row = 0; row < p.getCount(); ++row) {
        for (const char *key : {"id", "name", "node", "fc", "iscsi", "sadmstat", "lddata_user",
                                "usr", "vvstate", "key", "value"}) {
            p.getAttributeValue(row, key, values);
            p.getArrayValue(row, key, maps);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    vp_log_level = 0;  // the parser's log lines would only slow the run down
    return 0;
}

// Input: one selector byte, the layout fields, a NUL byte, the reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const std::string iface = IFACES[data[0] % IFACE_COUNT];
    std::string rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    size_t nul = rest.find('\0');
    std::string fields = rest.substr(0, nul);
    std::string reply = nul == std::string::npos ? std::string() : rest.substr(nul + 1);

    if (data[0] & 0x80) Parser::resetQorInterface();
    std::string error;
    Parser::getQorInterface(iface, "{lddata ldname ldid raid} {" + iface + " " + fields + "} " + fields,
                            error);
    Parser p;
    p.parse(iface, reply, error);
    readAll(p);
    p.parse(iface, "0 {" + reply + "}\n", error);
    readAll(p);

    std::vector<std::string> items;
    Parser::parseToList(reply, items);
    Parser::isEmpty(reply);
    std::string message;
    Parser::getStatus(reply, message);
    tcl_normalize(reply);
    return 0;
}
