// libFuzzer target of the event-text reader and its character-reference decoding. Input: one
// selector byte, then the text:
//   0  the text as an "<Event>" element: a record read holds every required value;
//   1  the text decoded: text without "&" unchanged, never longer, and text escaped with the
//      five entities decoded back to itself;
//   2  the text as the <EventString> of a well-formed event: read back decoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "log.h"
#include "vasa_system_status/qor_event_util.h"

namespace {

std::string escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    vp_log_level = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        EventXml e;
        if (parseEventXml(text, e))
            check(!e.node.empty() && !e.seq.empty() && !e.sev.empty() && !e.type.empty() && !e.classs.empty() &&
                  !e.time.empty() && !e.eventString.empty());
        break;
    }
    case 1: {
        const std::string decoded = decodeXmlReferences(text);
        check(decoded.size() <= text.size());
        if (text.find('&') == std::string::npos) check(decoded == text);
        check(decodeXmlReferences(escape(text)) == text);
        break;
    }
    default: {
        const std::string event = "<Event><Node>0</Node><Seq>1</Seq><Time>2</Time><Sev>3</Sev><Class>c</Class>"
                                  "<Type>t</Type><EventString>" + text + "</EventString></Event>";
        if (text.find("</EventString>") != std::string::npos) break;
        EventXml e;
        check(parseEventXml(event, e) == !text.empty());
        check(e.eventString == decodeXmlReferences(text));
        check(e.node == "0" && e.seq == "1" && e.time == "2" && e.sev == "3");
    }
    }
    return 0;
}
