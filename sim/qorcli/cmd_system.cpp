// System identity: seed record "system <field>=<value> ..." (fields as in the getsys layout),
// command "getsys".
#include "sim_family.h"

namespace {

bool seed_system(SimModel &model, const SimSeedRecord &record, std::string &) {
    for (const auto &kv : record.attrs) model.system.fields[kv.first] = kv.second;
    return true;
}

std::string cmd_getsys(SimContext &ctx, const SimCommand &) {
    SimRow row;
    row.values = ctx.model.system.fields;
    return sim_ok(sim_rows("getsys", {row}));
}

const bool registered = [] {
    sim_register_seed("system", seed_system);
    sim_register_command("getsys", cmd_getsys);
    return true;
}();

}  // namespace
