// Commands of the protocol itself.
#include "sim_family.h"

namespace {

// Lists the layouts as brace groups, name first and then its fields, such as "{name field1 field2}
// {name2 field1}". Clients can learn the position of each field in a row from it.
std::string cmd_getqorinterface(SimContext &, const SimCommand &) {
    std::string payload;
    for (const SimLayout &layout : sim_layouts()) {
        if (!payload.empty()) payload += ' ';
        payload += "{" + layout.iface;
        for (const std::string &field : layout.fields) payload += " " + field;
        payload += "}";
    }
    return sim_ok(payload);
}

const bool registered = [] {
    sim_register_command("getqorinterface", cmd_getqorinterface);
    return true;
}();

}  // namespace
