// Domain details and domain sets (domains themselves are seeded with the users).
// Seed: "domainset name=<s> [id=<n>] [comment=<c>] member=<domain> ...".
// Commands: "getdomain", "setdomain [-name <new>] [-comment <c>] [-vvretentiontimemax <t>] <domain>",
// "getdomainset [-name <s>]".
#include <algorithm>

#include "sim_family.h"

namespace {

// Collects pointers into the model's domain map instead of copies, which holds because nothing
// here changes the map before the rows are built. Domains hidden from the calling user are left
// out silently, so a user who sees none gets a reply built from an empty row list.
std::string cmd_getdomain(SimContext &ctx, const SimCommand &cmd) {
    if (!cmd.args.empty()) return sim_error("Error: invalid option " + cmd.args.front() + " for getdomain");
    std::vector<const SimDomain *> domains;
    for (const auto &entry : ctx.model.users.domains)
        if (sim_user_sees_domain(ctx.user, entry.first)) domains.push_back(&entry.second);
    // The map is walked in key order, so the rows need their own sort. Ids are text and are
    // compared as numbers: "9" comes before "10", where a text comparison would put "10" first.
    std::sort(domains.begin(), domains.end(),
              [](const SimDomain *a, const SimDomain *b) { return std::atol(a->id.c_str()) < std::atol(b->id.c_str()); });
    std::vector<SimRow> rows;
    for (const SimDomain *d : domains) {
        SimRow row;
        row.set("id", d->id)
            .set("name", d->name)
            .set("creation_time", sim_time_text(d->creation_secs))
            .set("created_by", d->created_by)
            .set("comments", d->comments)
            .set("creation_timeSecs", std::to_string(d->creation_secs))
            .set("retention_time_max", d->retention_time_max);
        rows.push_back(row);
    }
    return sim_ok(sim_rows("getdomain", rows));
}

// An entry for the domain "all" counts for whichever domain is asked about, and only the privilege
// "super" is enough. Seeing a domain is a separate test, made by the caller.
bool may_change_domain(const SimUser &user, const std::string &domain) {
    for (const SimUserDomain &d : user.domains)
        if ((d.name == "all" || d.name == domain) && d.priv == "super") return true;
    return false;
}

// Reads the whole command line first, then checks that the domain exists and may be changed, and
// only then touches the model, so a malformed command alters nothing.
std::string cmd_setdomain(SimContext &ctx, const SimCommand &cmd) {
    std::string rename, comment, retention, name;
    // These flags tell an option given with an empty value from one not given, so an empty
    // -comment clears the stored comment. The new name has no such flag: an empty one means no
    // rename.
    bool hasComment = false, hasRetention = false;
    for (size_t i = 0; i < cmd.args.size(); ++i) {
        const std::string &a = cmd.args[i];
        // An option standing last has no value to take. It then misses its own branch and, because
        // it starts with '-', is answered as an invalid option.
        bool more = i + 1 < cmd.args.size();
        if (a == "-name" && more) {
            rename = cmd.args[++i];
        } else if (a == "-comment" && more) {
            comment = cmd.args[++i];
            hasComment = true;
        } else if (a == "-vvretentiontimemax" && more) {
            retention = cmd.args[++i];
            hasRetention = true;
        } else if (!a.empty() && a[0] == '-') {
            return sim_error("Error: invalid option " + a + " for setdomain");
        } else if (name.empty() && i + 1 == cmd.args.size()) {
            // The domain name is accepted only as the last word: "setdomain dom1 -comment x" ends
            // in the usage reply.
            name = a;
        } else {
            return sim_error("Usage: setdomain [options] <domain_name>");
        }
    }
    if (name.empty()) return sim_error("Usage: setdomain [options] <domain_name>");
    auto &domains = ctx.model.users.domains;
    auto it = domains.find(name);
    // A domain the user can't see gets the same answer as one that doesn't exist.
    if (it == domains.end() || !sim_user_sees_domain(ctx.user, name))
        return sim_error("Error: domain " + name + " does not exist");
    if (!may_change_domain(ctx.user, name)) return sim_error("Error: permission denied for domain " + name);
    if (hasComment) it->second.comments = comment;
    if (hasRetention) it->second.retention_time_max = retention;
    if (!rename.empty() && rename != name) {
        if (domains.count(rename)) return sim_error("Error: domain " + rename + " already exists");
        // The name is the map key, so a rename has to take the entry out and put it back. The copy
        // comes first because erasing ends the life of what the iterator points to.
        SimDomain d = it->second;
        d.name = rename;
        domains.erase(it);
        domains[rename] = d;
        // Everything that names the domain follows it.
        for (auto &u : ctx.model.users.users)
            for (SimUserDomain &ud : u.second.domains)
                if (ud.name == name) ud.name = rename;
        for (auto &h : ctx.model.hosts.hosts)
            if (h.second.domain == name) h.second.domain = rename;
        for (auto &s : ctx.model.hosts.hostsets)
            if (s.second.domain == name) s.second.domain = rename;
        // Sets hold their members by name, so the new name takes the old one's place and the
        // member order stays.
        for (auto &s : ctx.model.hosts.domainsets)
            std::replace(s.second.members.begin(), s.second.members.end(), name, rename);
        for (auto &ao : ctx.model.hosts.aocfgs)
            if (ao["domain"] == name) ao["domain"] = rename;
    }
    return sim_ok("");
}

std::string join(const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

std::string cmd_getdomainset(SimContext &ctx, const SimCommand &cmd) {
    std::string only;
    if (cmd.args.size() == 2 && cmd.args[0] == "-name") only = cmd.args[1];
    else if (!cmd.args.empty()) return sim_error("Usage: getdomainset [-name <set_name>]");
    std::vector<SimRow> rows;
    for (const auto &entry : ctx.model.hosts.domainsets) {
        const SimSet &s = entry.second;
        // Without -name the filter is empty and lets each set through.
        if (!only.empty() && s.name != only) continue;
        std::vector<std::string> members;
        // Members are filtered by what the user sees, but the set is not: one with no visible
        // member still gets a row, with an empty member list.
        for (const std::string &m : s.members)
            if (sim_user_sees_domain(ctx.user, m)) members.push_back(m);
        SimRow row;
        row.set("id", s.id).set("name", s.name).set("domain", "-").set("comment", s.comment);
        row.set("type", "domainset").set("members", join(members));
        rows.push_back(row);
    }
    return sim_ok(sim_rows("getset", rows));
}

// Domains named as members must already be in the model, so their seed records have to come before
// this one. The set is stored only after the checks pass, and a later record of the same name
// replaces it.
bool seed_domainset(SimModel &model, const SimSeedRecord &r, std::string &error) {
    SimSet s;
    s.name = r.get("name");
    if (s.name.empty()) {
        error = "domainset without name";
        return false;
    }
    // The default is worked out even when the record gives an id, so the counter moves on either
    // way: with the counter at 5 and id=9, the set gets 9 and the next set without an id gets 6.
    s.id = r.get("id", std::to_string(model.hosts.next_set_id++));
    s.comment = r.get("comment");
    s.members = r.all("member");
    for (const std::string &m : s.members) {
        if (!model.users.domains.count(m)) {
            error = "domainset member \"" + m + "\" is no domain";
            return false;
        }
    }
    model.hosts.domainsets[s.name] = s;
    return true;
}

// Initialising this constant is what registers the handlers; its value carries no information.
const bool registered = [] {
    sim_register_seed("domainset", seed_domainset);
    sim_register_command("getdomain", cmd_getdomain);
    sim_register_command("setdomain", cmd_setdomain);
    sim_register_command("getdomainset", cmd_getdomainset);
    return true;
}();

}  // namespace
