// Remote copy (replication) configuration.
// Seed records (member names as in the getrcopy layout of sim_layouts.cpp):
//   rcopy <sysinfo member>=<value> ...         remote copy set up, with its state
//   rcopytarget <targinfo member>=<value> ...  one target (tarname=<name>)
//   rcopylink <linkinfo member>=<value> ...    one link (lnktarget=<target name>)
//   rcopygroup <groupinfo member>=<value> ...  one group (grpname=, grptarget=, grpdomain=)
//   rcopyvv group=<group> <groupvvdata member>=<value> ...   one volume of a group
// Command: getrcopy [groups|links|targets]. Without remote copy set up the list is empty.
// Without an option there is one row per group the user may see, with its target, the
// target's first link and the group's volumes; with no group, one row per target.
#include "sim_family.h"

namespace {

bool take(const SimSeedRecord &record, const std::string &array, const std::string &skip, SimFields &out,
          std::string &error) {
    return sim_seed_fields(record, sim_layout_names("getrcopy", array), {skip}, out, error);
}

bool seed_rcopy(SimModel &model, const SimSeedRecord &record, std::string &error) {
    if (!take(record, "sysinfo", "", model.rcopy.sysinfo, error)) return false;
    // Remote copy counts as set up once a record names it, even with no member given.
    if (model.rcopy.sysinfo.empty()) model.rcopy.sysinfo["status"] = "Started";
    return true;
}

bool seed_target(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimFields t;
    if (!take(record, "targinfo", "", t, error)) return false;
    if (t["tarname"].empty()) {
        error = "rcopytarget needs tarname";
        return false;
    }
    model.rcopy.targets.push_back(t);
    return true;
}

bool seed_link(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimFields l;
    if (!take(record, "linkinfo", "", l, error)) return false;
    model.rcopy.links.push_back(l);
    return true;
}

bool seed_group(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimRCopyGroup g;
    if (!take(record, "groupinfo", "", g.info, error)) return false;
    if (g.info["grpname"].empty()) {
        error = "rcopygroup needs grpname";
        return false;
    }
    model.rcopy.groups.push_back(g);
    return true;
}

bool seed_volume(SimModel &model, const SimSeedRecord &record, std::string &error) {
    std::string group = record.get("group");
    for (SimRCopyGroup &g : model.rcopy.groups) {
        if (g.info["grpname"] != group) continue;
        SimFields v;
        if (!take(record, "groupvvdata", "group", v, error)) return false;
        g.volumes.push_back(v);
        return true;
    }
    error = "rcopyvv needs group=<a group seeded before>";
    return false;
}

void put(SimRow &row, const std::string &array, const SimFields &members) {
    for (const auto &kv : members) row.set(array + "," + kv.first, kv.second);
}

const SimFields *find(const std::vector<SimFields> &list, const std::string &key, const std::string &value) {
    for (const SimFields &f : list) {
        auto it = f.find(key);
        if (it != f.end() && it->second == value) return &f;
    }
    return nullptr;
}

// A target with its first link.
void put_target(SimRow &row, const SimRCopyState &rc, const SimFields &target) {
    put(row, "targinfo", target);
    const SimFields *link = find(rc.links, "lnktarget", target.at("tarname"));
    if (link) put(row, "linkinfo", *link);
}

std::string cmd_getrcopy(SimContext &ctx, const SimCommand &cmd) {
    const SimRCopyState &rc = ctx.model.rcopy;
    std::string option = cmd.args.empty() ? std::string() : cmd.args.front();
    if (cmd.args.size() > 1 || (!option.empty() && option != "groups" && option != "links" && option != "targets"))
        return sim_error("Invalid option " + (cmd.args.size() > 1 ? cmd.args[1] : option));
    if (rc.sysinfo.empty()) return sim_ok("");

    std::vector<SimRow> rows;
    auto start = [&rows, &rc]() -> SimRow & {
        rows.emplace_back();
        put(rows.back(), "sysinfo", rc.sysinfo);
        return rows.back();
    };
    std::vector<const SimRCopyGroup *> groups;
    for (const SimRCopyGroup &g : rc.groups) {
        auto domain = g.info.find("grpdomain");
        if (sim_user_sees_domain(ctx.user, domain == g.info.end() ? std::string() : domain->second))
            groups.push_back(&g);
    }
    if (option == "targets" || (option.empty() && groups.empty())) {
        for (const SimFields &t : rc.targets) put_target(start(), rc, t);
    } else if (option == "links") {
        for (const SimFields &l : rc.links) put(start(), "linkinfo", l);
    } else {
        for (const SimRCopyGroup *g : groups) {
            SimRow &row = start();
            if (option.empty()) {
                auto target = g->info.find("grptarget");
                const SimFields *t =
                    target == g->info.end() ? nullptr : find(rc.targets, "tarname", target->second);
                if (t) put_target(row, rc, *t);
            }
            put(row, "groupinfo", g->info);
            for (const SimFields &v : g->volumes) row.add("groupvvdata", v);
        }
    }
    if (rows.empty()) start();
    return sim_ok(sim_rows("getrcopy", rows));
}

const bool registered = [] {
    sim_register_seed("rcopy", seed_rcopy);
    sim_register_seed("rcopytarget", seed_target);
    sim_register_seed("rcopylink", seed_link);
    sim_register_seed("rcopygroup", seed_group);
    sim_register_seed("rcopyvv", seed_volume);
    sim_register_command("getrcopy", cmd_getrcopy);
    return true;
}();

}  // namespace
