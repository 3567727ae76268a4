// Users and domains.
// Seed: "domain name=<d> [id=<n>] [comment=<c>] [created_by=<u>] [time=<secs>] [retention=<t>]" and "user name=<u> password=<pw> domain=<d> priv=<p> ...",
// where each domain= starts one more domain of the user (the first is its default) and the
// priv= after it is that domain's privilege; domain=all gives every domain.
// Command: "getuser" (a user of every domain lists all users, any other user only itself) and
// "getuserconn" (below).
#include <algorithm>
#include <cstdlib>

#include "qorsim.h"
#include "sim_family.h"

namespace {

bool seed_domain(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimDomain d;
    d.name = record.get("name");
    if (d.name.empty()) {
        error = "domain without name";
        return false;
    }
    // Without an id the domain takes the next free number, which the line that updates
    // next_domain_id then moves past.
    d.id = record.get("id", std::to_string(model.users.next_domain_id));
    d.comments = record.get("comment");
    d.created_by = record.get("created_by", "admin");
    d.creation_secs = std::atol(record.get("time", "1765843200").c_str());
    d.retention_time_max = record.get("retention");
    // The counter ends up above both its old value and this id: with the counter at 5, id 10 moves
    // it to 11 and id 2 moves it to 6. Later default ids therefore stay clear of those given
    // explicitly.
    model.users.next_domain_id = std::max(model.users.next_domain_id, std::atoi(d.id.c_str())) + 1;
    model.users.domains[d.name] = d;
    return true;
}

bool seed_user(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimUser u;
    // The order of the attributes matters, because a priv= belongs to the domain= before it.
    // "domain=a priv=edit domain=b" gives edit in a and browse in b.
    for (const auto &kv : record.attrs) {
        if (kv.first == "name") {
            u.name = kv.second;
        } else if (kv.first == "password") {
            u.password = kv.second;
        } else if (kv.first == "domain") {
            SimUserDomain d;
            d.name = kv.second;
            d.priv = "browse";
            // True just for the first domain, while the list is still empty.
            d.isdefault = u.domains.empty();
            u.domains.push_back(d);
        } else if (kv.first == "priv") {
            // A privilege with no domain before it applies to every domain: an entry for "all" is
            // made to carry it and becomes the default.
            if (u.domains.empty()) u.domains.push_back(SimUserDomain{"all", "", true});
            u.domains.back().priv = kv.second;
        } else {
            error = "unknown user field \"" + kv.first + "\"";
            return false;
        }
    }
    if (u.name.empty() || u.password.empty()) {
        error = "user needs name and password";
        return false;
    }
    // A user seeded with neither domain nor privilege gets super in every domain, so a restricted
    // user must be spelled out in the seed.
    if (u.domains.empty()) u.domains.push_back(SimUserDomain{"all", "super", true});
    model.users.users[u.name] = u;
    return true;
}

// The position in the list, counted from 1, is the number: browse is 1 and super is 6. An unknown
// or empty privilege gives 0. The loop bound has to match the length of the list.
int priv_number(const std::string &priv) {
    static const char *const order[] = {"browse", "basic_edit", "edit", "service", "create", "super"};
    for (int i = 0; i < 6; ++i)
        if (priv == order[i]) return i + 1;
    return 0;
}

std::string cmd_getuser(SimContext &ctx, const SimCommand &) {
    // Membership of "all" in any place of the list is enough, whatever the privilege held there.
    bool all = std::any_of(ctx.user.domains.begin(), ctx.user.domains.end(),
                           [](const SimUserDomain &d) { return d.name == "all"; });
    std::vector<SimRow> rows;
    for (const auto &entry : ctx.model.users.users) {
        const SimUser &u = entry.second;
        if (!all && u.name != ctx.user.name) continue;
        SimRow row;
        row.set("username", u.name);
        for (const SimUserDomain &d : u.domains) {
            // A user may name a domain that was never seeded, and "all" need not be one; the id is
            // then reported as "-".
            auto known = ctx.model.users.domains.find(d.name);
            row.add("domains", {{"name", d.name},
                                {"priv", d.priv},
                                {"isdefault", d.isdefault ? "1" : "0"},
                                {"id", known == ctx.model.users.domains.end() ? "-" : known->second.id},
                                {"privInt", std::to_string(priv_number(d.priv))}});
        }
        rows.push_back(row);
    }
    return sim_ok(sim_rows("getuser", rows));
}

// ---- Connections to the command-line server ----
// Command: "getuserconn": the logged-in sessions, each with its user's privilege and domains;
// a user of every domain sees all of them, any other user only its own.
std::string cmd_getuserconn(SimContext &ctx, const SimCommand &cmd) {
    if (!cmd.args.empty()) return sim_error("Invalid option " + cmd.args.front());
    bool all = std::any_of(ctx.user.domains.begin(), ctx.user.domains.end(),
                           [](const SimUserDomain &d) { return d.name == "all"; });
    std::vector<SimRow> rows;
    for (const SimSessionInfo &s : ctx.sim.sessions()) {
        if (!all && s.user != ctx.user.name) continue;
        // A session's user may not be found among the users. Domains and privilege then stay
        // empty, and levelInt comes out as 0.
        auto u = ctx.model.users.users.find(s.user);
        std::string domains, priv;
        if (u != ctx.model.users.users.end()) {
            for (const SimUserDomain &d : u->second.domains) domains += (domains.empty() ? "" : " ") + d.name;
            // The level shown is that of the first domain, which is the user's default, even if
            // another domain grants more.
            if (!u->second.domains.empty()) priv = u->second.domains.front().priv;
        }
        // Marks the session through which the command itself was sent, by comparing connection
        // numbers.
        bool current = s.conn == ctx.conn;
        SimRow row;
        // The process id is made up from the connection number, so it is distinct per connection:
        // connection 3 shows 20003.
        row.set("pid", std::to_string(20000 + s.conn))
            .set("name", s.user)
            .set("addr", s.peer)
            .set("client", "CLI")
            .set("level", priv)
            .set("levelInt", std::to_string(priv_number(priv)))
            .set("domains", domains)
            .set("ctime", sim_time_text(s.start_secs))
            .set("ctimeSecs", std::to_string(s.start_secs))
            .set("current", current ? "current" : "")
            .set("isCurrent", current ? "1" : "0")
            .set("clientname", "-")
            .set("clientversion", "-")
            .set("clienthost", "-")
            .set("encrypted", "yes");
        rows.push_back(row);
    }
    return sim_ok(sim_rows("getuserconn", rows));
}

// Initialising this constant enters the seeds and commands; the handlers are local to this
// namespace and are reached through these registrations.
const bool registered = [] {
    sim_register_seed("domain", seed_domain);
    sim_register_seed("user", seed_user);
    sim_register_command("getuser", cmd_getuser);
    sim_register_command("getuserconn", cmd_getuserconn);
    return true;
}();

}  // namespace
