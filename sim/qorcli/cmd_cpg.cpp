// CPGs.
// Seed: "cpg name=<n> [id=<n>] [domain=<d>] [<getcpg field>=<value> ...]
// [<list>.<member>=<value> ...]", where <list> is one of sagrow, sdgrow, saalert, sdalert,
// lddata_sa, lddata_sd and sets the list's one row (e.g. sdgrow.gargs={-t r5 -devtype FC}); a CPG
// without lddata_sd has the layout of its sdgrow arguments (raid "5", devtypeInt "1").
// Commands: "getcpg [<name>]" (an unknown name lists nothing), "compactcpg [options] <name>".
#include <algorithm>
#include <cstdlib>

#include "sim_family.h"
#include "sim_volumes.h"

namespace {

// The getcpg fields that hold a list of rows, each with the layout that gives the members of a
// row. seed_cpg and cpg_row both go by this table.
const char *const NESTED[][2] = {{"sagrow", "getcpgrow"}, {"sdgrow", "getcpgrow"},
                                 {"saalert", "getcpgalert"}, {"sdalert", "getcpgalert"},
                                 {"lddata_sa", "lddata"}, {"lddata_sd", "lddata"}};

// A null result means the field is a plain value, and callers use it as that test.
const char *nested_layout(const std::string &name) {
    for (const auto &n : NESTED)
        if (name == n[0]) return n[1];
    return nullptr;
}

// Builds the CPG in a local object and refuses a missing or repeated name before it touches the
// model or the id counter.
bool seed_cpg(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimCpg cpg;
    for (const auto &kv : record.attrs) {
        size_t dot = kv.first.find('.');
        // sdgrow.gargs=X becomes member gargs in the single row of sdgrow. A dotted key whose
        // prefix is not in NESTED stays a plain field under its full name.
        if (dot != std::string::npos && nested_layout(kv.first.substr(0, dot))) {
            auto &rows = cpg.nested[kv.first.substr(0, dot)];
            if (rows.empty()) rows.emplace_back();
            rows[0][kv.first.substr(dot + 1)] = kv.second;
        } else {
            cpg.fields[kv.first] = kv.second;
        }
    }
    const std::string name = cpg.fields["name"];
    if (name.empty()) {
        error = "cpg without name";
        return false;
    }
    if (model.volumes.cpgs.count(name)) {
        error = "cpg " + name + " twice";
        return false;
    }
    long &next = model.volumes.next_cpg_id;
    if (cpg.fields["id"].empty()) cpg.fields["id"] = std::to_string(next);
    // Keeps the counter above the highest id seen: after id=10 the next automatic id is 11, and a
    // later id=3 leaves it at 11.
    next = std::max(next, std::atol(cpg.fields["id"].c_str()) + 1);
    if (cpg.fields["domain"].empty()) cpg.fields["domain"] = "-";
    // Its snapshot-data layout as it grows, unless the seed gives its own.
    if (!cpg.nested.count("lddata_sd")) {
        std::map<std::string, std::string> layout = sim_cpg_layout(cpg);
        if (!layout.empty()) cpg.nested["lddata_sd"].push_back(layout);
    }
    model.volumes.cpgs[name] = cpg;
    return true;
}

// Members follow the layout's order, and a missing one is written as an empty word so that later
// values keep their position. Two rows give "{{a b} {c d}}", no rows "{}". The layout name must be
// known, since the lookup is not checked.
std::string nested_item(const std::string &layout_name, const std::vector<std::map<std::string, std::string>> &rows) {
    const SimLayout *layout = sim_find_layout(layout_name);
    std::string item;
    for (const auto &row : rows) {
        std::string words;
        for (const std::string &f : layout->fields) {
            auto v = row.find(f);
            words += (words.empty() ? "" : " ") + sim_word(v == row.end() ? "" : v->second);
        }
        item += (item.empty() ? "" : " ") + ("{" + words + "}");
    }
    return "{" + item + "}";
}

// One CPG as a brace group in the field order of the getcpg layout. A list the CPG does not have
// is written "{}", a missing plain value as an empty word.
std::string cpg_row(const SimCpg &cpg) {
    std::string items;
    for (const std::string &f : sim_find_layout("getcpg")->fields) {
        std::string item;
        if (const char *layout = nested_layout(f)) {
            auto rows = cpg.nested.find(f);
            item = rows == cpg.nested.end() ? "{}" : nested_item(layout, rows->second);
        } else {
            auto v = cpg.fields.find(f);
            item = sim_word(v == cpg.fields.end() ? "" : v->second);
        }
        items += (items.empty() ? "" : " ") + item;
    }
    return "{" + items + "}";
}

// A CPG in a domain the user does not see is skipped just like an unknown name, so the reply does
// not tell the two apart.
std::string cmd_getcpg(SimContext &ctx, const SimCommand &cmd) {
    if (cmd.args.size() > 1) return sim_error("Usage: getcpg [<name>]");
    std::string payload;
    for (const auto &e : ctx.model.volumes.cpgs) {
        if (!cmd.args.empty() && e.first != cmd.args[0]) continue;
        auto d = e.second.fields.find("domain");
        if (!sim_user_sees_domain(ctx.user, d == e.second.fields.end() ? "" : d->second)) continue;
        payload += (payload.empty() ? "" : " ") + cpg_row(e.second);
    }
    return sim_ok(payload);
}

std::string cmd_compactcpg(SimContext &ctx, const SimCommand &cmd) {
    if (cmd.args.empty()) return sim_error("Usage: compactcpg [options] <name>");
    // The last argument is the name and is left out of this check, so "compactcpg -f" alone looks
    // for a CPG called "-f".
    for (size_t i = 0; i + 1 < cmd.args.size(); ++i)
        if (cmd.args[i] != "-trimonly" && cmd.args[i] != "-f") return sim_error("Invalid option " + cmd.args[i]);
    auto it = ctx.model.volumes.cpgs.find(cmd.args.back());
    // A CPG hidden by its domain gets the same error as one that does not exist.
    if (it == ctx.model.volumes.cpgs.end() || !sim_user_sees_domain(ctx.user, it->second.fields["domain"]))
        return sim_error("CPG " + cmd.args.back() + " does not exist");
    // Compaction is simulated by a count; the sizes stay as they are and the options change
    // nothing.
    ++it->second.compactions;
    return sim_ok("");
}

const bool registered = [] {
    sim_register_seed("cpg", seed_cpg);
    sim_register_command("getcpg", cmd_getcpg);
    sim_register_command("compactcpg", cmd_compactcpg);
    return true;
}();

}  // namespace
