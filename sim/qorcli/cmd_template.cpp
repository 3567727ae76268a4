// Templates.
// Seed: "template name=<n> type=<t> [desc=<d>] [ntro=<n>] [prop.<option>=<value> ...]".
// Commands: "createtemplate <name> <type> 0 [-<option> [<value>] ...]", "gettemplate
// [<name>...]", "removetemplate <name>".
#include "sim_family.h"
#include "sim_volumes.h"

namespace {

// Both the seed and createtemplate build their properties here, so each has the four members that
// template_row prints, with both flags at "0".
std::map<std::string, std::string> prop(const std::string &option, const std::string &value) {
    return {{"option", option}, {"value", value}, {"roflag", "0"}, {"unspec", "0"}};
}

bool seed_template(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimTemplate t;
    for (const auto &kv : record.attrs) {
        if (kv.first == "name") t.name = kv.second;
        else if (kv.first == "type") t.type = kv.second;
        else if (kv.first == "desc") t.desc = kv.second;
        else if (kv.first == "ntro") t.ntro = kv.second;
        else if (kv.first.compare(0, 5, "prop.") == 0) t.props.push_back(prop(kv.first.substr(5), kv.second));
        else {
            error = "unknown template field \"" + kv.first + "\"";
            return false;
        }
    }
    if (t.name.empty() || t.type.empty()) {
        error = "template needs name and type";
        return false;
    }
    // A seed record replaces a template of the same name, whereas createtemplate refuses it.
    model.volumes.templates[t.name] = t;
    return true;
}

// One row: the template's fields, then one item per property. The layout's "prop" field
// names the properties as a whole and carries no item of its own.
std::string template_row(const SimTemplate &t) {
    std::string row = sim_word(t.name) + " " + sim_word(t.type) + " " + sim_word(t.desc) + " " + sim_word(t.ntro);
    for (const auto &p : t.props) {
        std::string item;
        // The order of this list is the order in the reply. An absent member is written as an
        // empty word so that the ones after it keep their places.
        for (const char *m : {"option", "value", "roflag", "unspec"}) {
            auto v = p.find(m);
            item += (item.empty() ? "" : " ") + sim_member_word(v == p.end() ? "" : v->second);
        }
        row += " {" + item + "}";
    }
    return "{" + row + "}";
}

std::string cmd_createtemplate(SimContext &ctx, const SimCommand &cmd) {
    const std::vector<std::string> &a = cmd.args;
    if (a.size() < 3) return sim_error("Usage: createtemplate <name> <type> 0 [options]");
    // The third argument is positional and must be exactly "0"; options start at the fourth.
    if (a[2] != "0") return sim_error("Invalid option " + a[2]);
    if (ctx.model.volumes.templates.count(a[0])) return sim_error("Template " + a[0] + " already exists");
    SimTemplate t;
    t.name = a[0];
    t.type = a[1];
    t.ntro = "0";
    for (size_t i = 3; i < a.size(); ++i) {
        if (a[i].size() < 2 || a[i][0] != '-') return sim_error("Invalid option " + a[i]);
        const std::string option = a[i].substr(1);
        std::string value;
        // The next argument is the value unless it begins with a dash, and an empty argument
        // counts as a value. So "-a -b 5" gives "a" an empty value and "b" the value 5. Stepping i
        // here keeps the value from being read as an option.
        if (i + 1 < a.size() && (a[i + 1].empty() || a[i + 1][0] != '-')) value = a[++i];
        t.props.push_back(prop(option, value));
    }
    // Stored only after all options have parsed, so a refused command leaves no half-built
    // template.
    ctx.model.volumes.templates[t.name] = t;
    return sim_ok("");
}

std::string cmd_gettemplate(SimContext &ctx, const SimCommand &cmd) {
    std::string payload;
    // All names are checked before any row is written, so one unknown name turns the whole reply
    // into an error.
    for (const std::string &name : cmd.args)
        if (!ctx.model.volumes.templates.count(name)) return sim_error("Template " + name + " not found");
    // Walking the stored templates rather than the arguments means that a name given twice is
    // printed once, and that the order is the container's, not the caller's.
    for (const auto &e : ctx.model.volumes.templates) {
        bool wanted = cmd.args.empty();
        for (const std::string &name : cmd.args) wanted = wanted || name == e.first;
        if (wanted) payload += (payload.empty() ? "" : " ") + template_row(e.second);
    }
    return sim_ok(payload);
}

std::string cmd_removetemplate(SimContext &ctx, const SimCommand &cmd) {
    if (cmd.args.size() != 1) return sim_error("Usage: removetemplate <name>");
    // erase returns the number of entries removed, so a single call both removes the template and
    // tells whether it existed.
    if (!ctx.model.volumes.templates.erase(cmd.args[0])) return sim_error("Template " + cmd.args[0] + " not found");
    return sim_ok("");
}

// Initialising this constant is what makes the template handlers known to the simulator.
const bool registered = [] {
    sim_register_seed("template", seed_template);
    sim_register_command("createtemplate", cmd_createtemplate);
    sim_register_command("gettemplate", cmd_gettemplate);
    sim_register_command("removetemplate", cmd_removetemplate);
    return true;
}();

}  // namespace
