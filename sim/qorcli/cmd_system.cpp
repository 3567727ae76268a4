// System objects: identity with capacity, fan and controller nodes; software versions; node
// dates; type translations; network settings.
// Seed records (member names as in the layouts of sim_layouts.cpp):
//   system <field>=<value> ...          getsys fields ("name", "id", "capacity,total", "fan,fanID")
//   node pos=<n> <member>=<value> ...   one controller node (getsys node members)
//   capacity devtype=<FC|SSD|NL> <member>=<value> ...   what "getsys -<devtype>" reports
//   version <field>=<value> ...         one software component (getversion fields)
//   typesxlat table=<table> id=<n> shortDescr=<s> longDescr=<l>   the entry a table replies with
//   net <field>=<value> ...             network settings (getnet fields but iplist)
//   netip <field>=<value> ...           one IP interface (getnetIP fields)
// Commands: getsys [-<devtype>], getversion, getdate, gettypesxlat, getnet.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>

#include "sim_family.h"

namespace {

// Both seed_capacity and cmd_getsys check against this list, so a device type added here is
// accepted by the seed and as an option at once. The comparison is case-sensitive: "-fc" is
// refused.
const char *const kDevtypes[] = {"FC", "SSD", "NL"};

// Field names are taken without a check against the getsys layout, unlike in the other seeds here,
// so this one has no failure path. A later record overwrites the fields it repeats and keeps the
// rest.
bool seed_system(SimModel &model, const SimSeedRecord &record, std::string &) {
    for (const auto &kv : record.attrs) model.system.fields[kv.first] = kv.second;
    return true;
}

// A second record for the same position replaces the node as a whole; members set only by the
// earlier record are gone.
bool seed_node(SimModel &model, const SimSeedRecord &record, std::string &error) {
    std::string pos = record.get("pos");
    // The upper bound keeps the shift 1ul << pos, used for the bitmasks below, within the 32 bits
    // an unsigned long has at least.
    if (!sim_digits(pos, 2) || std::atoi(pos.c_str()) > 31) {
        error = "node needs pos=<0..31>";
        return false;
    }
    SimNode node;
    node.pos = std::atoi(pos.c_str());
    // The members are read into a local node first, so a rejected record leaves the node already
    // stored at this position untouched.
    if (!sim_seed_fields(record, sim_layout_names("getsys", "node"), {"pos"}, node.fields, error)) return false;
    auto &nodes = model.system.nodes;
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [&](const SimNode &n) { return n.pos == node.pos; }),
                nodes.end());
    nodes.push_back(node);
    // The order by position matters to readers: derive_node_fields takes the front node as master,
    // and getsys and getdate list the nodes as they stand here.
    std::sort(nodes.begin(), nodes.end(), [](const SimNode &a, const SimNode &b) { return a.pos < b.pos; });
    return true;
}

bool seed_capacity(SimModel &model, const SimSeedRecord &record, std::string &error) {
    std::string devtype = record.get("devtype");
    if (std::find(std::begin(kDevtypes), std::end(kDevtypes), devtype) == std::end(kDevtypes)) {
        error = "capacity needs devtype=FC, SSD or NL";
        return false;
    }
    // The subscript creates the entry on first use, and that entry is what makes cmd_getsys report
    // seeded figures instead of its zero defaults.
    return sim_seed_fields(record, sim_layout_names("getsys", "capacity"), {"devtype"}, model.system.devtypes[devtype],
                       error);
}

bool seed_version(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimFields v;
    if (!sim_seed_fields(record, sim_layout_names("getversion", ""), {}, v, error)) return false;
    // Records are appended with no check for duplicates, so getversion lists the components in
    // seed order.
    model.system.versions.push_back(v);
    return true;
}

bool seed_typesxlat(SimModel &model, const SimSeedRecord &record, std::string &error) {
    std::string table = record.get("table");
    // The field names of the gettypesxlat layout are themselves the table names, so the set of
    // accepted tables follows the layout.
    std::set<std::string> tables = sim_layout_names("gettypesxlat", "");
    if (!tables.count(table)) {
        error = "typesxlat needs table=<a translation table>";
        return false;
    }
    SimFields entry;
    if (!sim_seed_fields(record, sim_layout_names("gettypesxlat", "type"), {"table"}, entry, error)) return false;
    // A table holds a single entry; a later record for the same table replaces it.
    model.system.typesxlat[table] = entry;
    return true;
}

bool seed_net(SimModel &model, const SimSeedRecord &record, std::string &error) {
    std::set<std::string> allowed = sim_layout_names("getnet", "");
    // cmd_getnet builds iplist from the netip records, so the seed may not set it directly.
    allowed.erase("iplist");
    return sim_seed_fields(record, allowed, {}, model.system.net, error);
}

bool seed_netip(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimFields ip;
    if (!sim_seed_fields(record, sim_layout_names("getnetIP", ""), {}, ip, error)) return false;
    model.system.netips.push_back(ip);
    return true;
}

// Fields that follow from the nodes, unless the seed set them.
void derive_node_fields(const SimSystemState &sys, SimRow &row) {
    unsigned long cluster = 0, online = 0;
    for (const SimNode &n : sys.nodes) {
        // Bit n stands for the node at position n, and the mask is printed in decimal: nodes 0, 1
        // and 3 give 1 + 2 + 8 = 11.
        cluster |= 1ul << n.pos;
        auto state = n.fields.find("nstat");
        // A node without nstat counts as online; just the exact value "offline" leaves its bit
        // out. With nodes 0 and 1 and node 1 offline, cluster is 3 and online is 1.
        if (state == n.fields.end() || state->second != "offline") online |= 1ul << n.pos;
    }
    // The test is for presence, not content, so a field seeded with an empty value also wins over
    // the derived one.
    auto fallback = [&row](const std::string &field, const std::string &value) {
        if (!row.values.count(field)) row.values[field] = value;
    };
    fallback("totalnodes", std::to_string(sys.nodes.size()));
    fallback("cluster_bitmask", std::to_string(cluster));
    fallback("online_bitmask", std::to_string(online));
    // The front node has the lowest position because seed_node sorts. Without nodes there is no
    // master to name and the field is left out.
    if (!sys.nodes.empty()) fallback("master", std::to_string(sys.nodes.front().pos));
}

// Shared by the commands that take no arguments. An empty string means go on; anything else is a
// finished error reply that the caller returns as it is.
std::string refuse_options(const SimCommand &cmd) {
    return cmd.args.empty() ? std::string() : sim_error("Invalid option " + cmd.args.front());
}

// Builds a single row in steps: the seeded fields, then those derived from the nodes, then the
// capacity of one device type if asked for, then one "node" item per controller node.
std::string cmd_getsys(SimContext &ctx, const SimCommand &cmd) {
    const SimSystemState &sys = ctx.model.system;
    const SimFields *devtype = nullptr;
    // A valid device type that was never seeded reports zero total and free space rather than an
    // error. The object is static, so the pointer to it stays valid for the rest of the function.
    static const SimFields kNoDisks = {{"total", "0"}, {"free", "0"}};
    if (cmd.args.size() > 1) return sim_error("Invalid option " + cmd.args[1]);
    if (cmd.args.size() == 1) {
        const std::string &opt = cmd.args.front();
        // The length test comes first, so an empty argument or a lone dash is refused before the
        // first character and the remainder are looked at.
        bool known = opt.size() > 1 && opt[0] == '-' &&
                     std::find(std::begin(kDevtypes), std::end(kDevtypes), opt.substr(1)) != std::end(kDevtypes);
        if (!known) return sim_error("Invalid option " + opt);
        auto it = sys.devtypes.find(opt.substr(1));
        devtype = it == sys.devtypes.end() ? &kNoDisks : &it->second;
    }
    SimRow row;
    // This is a copy: the derived fields and the capacity swap below change the reply, not the
    // model.
    row.values = sys.fields;
    derive_node_fields(sys, row);
    if (devtype) {
        // The capacity of the disks of one device type in place of the whole array's.
        for (auto it = row.values.begin(); it != row.values.end();)
            it = it->first.compare(0, 9, "capacity,") == 0 ? row.values.erase(it) : std::next(it);
        // Seed members carry no prefix, so "total" becomes "capacity,total". Because the old
        // capacity fields were erased first, a member the device type lacks is absent instead of
        // showing the array's figure.
        for (const auto &kv : *devtype) row.values["capacity," + kv.first] = kv.second;
    }
    for (const SimNode &n : sys.nodes) {
        SimFields node = n.fields;
        // Derived when the seed gave none: the node at position 3 gets 8.
        if (!node.count("nodepos_bitmask")) node["nodepos_bitmask"] = std::to_string(1ul << n.pos);
        row.add("node", node);
    }
    return sim_ok(sim_rows("getsys", {row}));
}

std::string cmd_getversion(SimContext &ctx, const SimCommand &cmd) {
    std::string refused = refuse_options(cmd);
    if (!refused.empty()) return refused;
    std::vector<SimRow> rows;
    for (const SimFields &v : ctx.model.system.versions) {
        SimRow row;
        row.values = v;
        rows.push_back(row);
    }
    return sim_ok(sim_rows("getversion", rows));
}

// The array publishes no layout for this reply: it is "node date" per controller node.
// The simulator's own test command: its words come back as the reply, so that a test can tell
// whose reply a caller read.
std::string cmd_echo(SimContext &, const SimCommand &cmd) {
    std::string words;
    for (const std::string &a : cmd.args) words += (words.empty() ? "" : " ") + a;
    return sim_ok(words);
}

std::string cmd_getdate(SimContext &ctx, const SimCommand &cmd) {
    std::string refused = refuse_options(cmd);
    if (!refused.empty()) return refused;
    // The clock is read once, before the loop, so every node reports the same time.
    std::string date = sim_time_text(static_cast<long>(std::time(nullptr)));
    std::string payload;
    for (const SimNode &n : ctx.model.system.nodes) {
        if (!payload.empty()) payload += ' ';
        payload += "{" + std::to_string(n.pos) + " " + sim_word(date) + "}";
    }
    return sim_ok(payload);
}

std::string cmd_gettypesxlat(SimContext &ctx, const SimCommand &cmd) {
    std::string refused = refuse_options(cmd);
    if (!refused.empty()) return refused;
    SimRow row;
    // The whole reply is one row with one field per seeded table.
    for (const auto &table : ctx.model.system.typesxlat) {
        std::string item;
        // The members are placed by position, so a missing one is still written, as an empty
        // member, to keep the later ones in place.
        for (const char *member : {"id", "shortDescr", "longDescr"}) {
            auto v = table.second.find(member);
            item += (item.empty() ? "" : " ") + sim_member(v == table.second.end() ? "" : v->second);
        }
        row.set(table.first, item);
    }
    return sim_ok(sim_rows("gettypesxlat", {row}));
}

std::string cmd_getnet(SimContext &ctx, const SimCommand &cmd) {
    std::string refused = refuse_options(cmd);
    if (!refused.empty()) return refused;
    std::vector<SimRow> ips;
    for (const SimFields &ip : ctx.model.system.netips) {
        SimRow r;
        r.values = ip;
        ips.push_back(r);
    }
    SimRow row;
    row.values = ctx.model.system.net;
    // The interfaces are first rendered with their own layout, and the resulting text becomes one
    // field of the outer row.
    row.set("iplist", sim_rows("getnetIP", ips));
    return sim_ok(sim_rows("getnet", {row}));
}

// Initialising this constant runs the lambda, which enters the handlers during static
// initialisation. Nothing else in this namespace calls them, so a new seed or command has to be
// added here to be reachable.
const bool registered = [] {
    sim_register_seed("system", seed_system);
    sim_register_seed("node", seed_node);
    sim_register_seed("capacity", seed_capacity);
    sim_register_seed("version", seed_version);
    sim_register_seed("typesxlat", seed_typesxlat);
    sim_register_seed("net", seed_net);
    sim_register_seed("netip", seed_netip);
    sim_register_command("getsys", cmd_getsys);
    sim_register_command("getversion", cmd_getversion);
    sim_register_command("getdate", cmd_getdate);
    sim_register_command("echo", cmd_echo);
    sim_register_command("gettypesxlat", cmd_gettypesxlat);
    sim_register_command("getnet", cmd_getnet);
    return true;
}();

}  // namespace
