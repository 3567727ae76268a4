// Adaptive optimisation configurations.
// Seed: "aocfg name=<n> [id=<n>] [t0cpg=<cpg> t0cpgid=<id>] [t1cpg=.. t1cpgid=..] [t2cpg=.. t2cpgid=..]
//        [mode=Performance|Balanced|Cost] [domain=<d>]"; a tier not given reads "-".
// Command: "getaocfg".
#include "sim_family.h"

namespace {

// Checks the name, mode and domain as it fills a local map, which joins the model only at the end,
// so a refused record leaves no entry behind.
bool seed_aocfg(SimModel &model, const SimSeedRecord &r, std::string &error) {
    std::map<std::string, std::string> ao;
    ao["name"] = r.get("name");
    if (ao["name"].empty()) {
        error = "aocfg without name";
        return false;
    }
    // The default is worked out before get runs, so the counter moves on even when the record
    // brings its own id.
    ao["id"] = r.get("id", std::to_string(model.hosts.next_aocfg_id++));
    for (const char *tier : {"t0", "t1", "t2"}) {
        ao[std::string(tier) + "cpg"] = r.get(std::string(tier) + "cpg", "-");
        ao[std::string(tier) + "cpgid"] = r.get(std::string(tier) + "cpgid", "-");
    }
    ao["mode"] = r.get("mode", "Balanced");
    if (ao["mode"] != "Performance" && ao["mode"] != "Balanced" && ao["mode"] != "Cost") {
        error = "unknown aocfg mode \"" + ao["mode"] + "\"";
        return false;
    }
    ao["domain"] = r.get("domain", "-");
    ao["domainid"] = "-";
    // "-" means no domain and keeps "-" as the id too; any other name must already be in the model
    // when this record is read, since its id is copied here.
    if (ao["domain"] != "-") {
        auto d = model.users.domains.find(ao["domain"]);
        if (d == model.users.domains.end()) {
            error = "aocfg domain \"" + ao["domain"] + "\" is no domain";
            return false;
        }
        ao["domainid"] = d->second.id;
    }
    model.hosts.aocfgs.push_back(ao);
    return true;
}

// Takes no arguments. Entries in a domain the user does not see are left out without an error, so
// the list may come back empty.
std::string cmd_getaocfg(SimContext &ctx, const SimCommand &cmd) {
    if (!cmd.args.empty()) return sim_error("Error: invalid option " + cmd.args.front() + " for getaocfg");
    std::vector<SimRow> rows;
    for (const auto &ao : ctx.model.hosts.aocfgs) {
        auto d = ao.find("domain");
        if (d != ao.end() && !sim_user_sees_domain(ctx.user, d->second)) continue;
        SimRow row;
        row.values = ao;
        rows.push_back(row);
    }
    return sim_ok(sim_rows("getaocfg", rows));
}

// Initialising this constant registers both handlers as a side effect; nothing reads its value.
const bool registered = [] {
    sim_register_seed("aocfg", seed_aocfg);
    sim_register_command("getaocfg", cmd_getaocfg);
    return true;
}();

}  // namespace
