// libFuzzer target of the event elements cut out of a reply's event text: every element cut is
// a piece of the text from "<Event>" through its first "</Event>", in order and not overlapping.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qortcl_event.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<std::string> events;
    bool whole = qortcl_cut_event_list(text, events);
    size_t at = 0;
    for (const std::string &e : events) {
        size_t found = text.find(e, at);
        if (found == std::string::npos || e.compare(0, 7, "<Event>") != 0 || e.size() < 15 ||
            e.compare(e.size() - 8, 8, "</Event>") != 0 || e.find("</Event>") != e.size() - 8)
            std::abort();
        at = found + e.size();
    }
    // Cut off only when an "<Event>" is left without its closing tag.
    size_t open = text.find("<Event>", at);
    if (whole != (open == std::string::npos || text.find("</Event>", open + 7) != std::string::npos)) std::abort();
    return 0;
}
