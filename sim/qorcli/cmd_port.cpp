// The array's ports: Fibre Channel host ports, iSCSI ports and remote-copy ports (over FC or IP).
// Seed: "port pos=<n:s:p> kind=fc|iscsi|rcfc|rcip [ip=<addr>] [partner=<n:s:p>] [devp={<pos> <name>}]
//        [<getport field>=<v> ...]"
// and "ports nodes=<n> [fc=<k>] [iscsi=<k>] [rcfc=<k>] [rcip=<k>]": k ports of each kind on each of
// n nodes (FC on slot 0, iSCSI on slot 2, RCIP on slot 3, RCFC on slot 4; FC partners on the
// neighbouring node).
// Commands: "getport" (every port), "getiscsiport", "getrcport"; all reply in the "getport" layout.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>

#include "sim_family.h"

namespace {

// Builds the array's ports from seed records and lists them by kind. make_port fills in the usual
// values for a kind, seed_port lays the record's own fields over them, and add_port files the
// result in model.hosts.ports, sorted by position. Partner details are copied from ports already
// in that list, so a partner has to be there first. A position is node, slot and port, kept as
// text in the field "lpid" and parsed into this struct for comparing. The commands differ only in
// the kinds they ask reply for.
struct Pos {
    int node = 0, slot = 0, port = 0;
};

// The extra %c catches trailing text: "0:1:2" converts three items and is accepted, "0:1:2x"
// converts four and is refused, and "0:1" stops at two.
bool parse_pos(const std::string &text, Pos &p) {
    char tail = 0;
    return std::sscanf(text.c_str(), "%d:%d:%d%c", &p.node, &p.slot, &p.port, &tail) == 3 && p.node >= 0 &&
           p.slot >= 0 && p.port >= 0;
}

std::string pos_text(const Pos &p) {
    return std::to_string(p.node) + ":" + std::to_string(p.slot) + ":" + std::to_string(p.port);
}

// Compares numbers, not text, so 0:2:1 comes before 0:10:1. Both ports must have "lpid", as at()
// throws otherwise; make_port sets it.
bool before(const SimPort &a, const SimPort &b) {
    Pos x, y;
    parse_pos(a.fields.at("lpid"), x);
    parse_pos(b.fields.at("lpid"), y);
    return std::tie(x.node, x.slot, x.port) < std::tie(y.node, y.slot, y.port);
}

// Builds 16 hex digits from prefix, position and serial. The masks hold each part to its width:
// prefix 0x20, position 1:0:2 and serial 4660 give "2001000200AA1234".
std::string wwn(int prefix, const Pos &p, int serial) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X00AA%04X", prefix, p.node & 0xff, p.slot & 0xff,
                  p.port & 0xff, serial & 0xffff);
    return buf;
}

// A port of `kind` at `p` with the values the array shows for such a port.
SimPort make_port(const SimModel &model, const std::string &kind, const Pos &p) {
    SimPort port;
    port.kind = kind;
    auto &f = port.fields;
    // A missing or non-numeric serial number counts as 0. The temporary string lives until atoi
    // has returned, so its c_str() stays valid.
    const int serial = std::atoi([&] {
        auto it = model.system.fields.find("sernum");
        return it == model.system.fields.end() ? std::string("0") : it->second;
    }().c_str());
    f["lpid"] = pos_text(p);
    f["failover_state"] = "none";
    f["mode"] = kind == "iscsi" || kind == "fc" ? "target" : "peer";
    f["modeInt"] = kind == "iscsi" || kind == "fc" ? "2" : "4";
    f["state"] = "ready";
    f["compState"] = "1";
    f["devconnInt"] = "0";
    f["portlabel"] = "-";
    f["serial"] = "SN" + pos_text(p);
    f["hwtype"] = kind == "fc" || kind == "rcfc" ? "FC" : "Eth";
    f["vcn"] = "disabled";
    if (kind == "fc" || kind == "rcfc") {
        f["type"] = kind == "fc" ? "host" : "rcfc";
        f["protocol"] = "FC";
        f["top"] = "point";
        f["rate"] = "16Gbps";
        f["rateInt"] = "16";
        f["maxrate"] = "16Gbps";
        f["cfgrate"] = "auto";
        // Slot and port are set to zero, so all FC ports of a node share one node WWN; the port
        // WWN below uses the full position.
        f["nodewwn"] = wwn(0x2F, Pos{p.node, 0, 0}, serial);
        f["portwwn"] = wwn(kind == "fc" ? 0x20 : 0x21, p, serial);
        f["sfp_valid"] = "Yes";
        f["sfp_state"] = "OK";
        f["sfp_speed"] = "16";
        f["sfp_stateInt"] = "1";
    } else if (kind == "iscsi") {
        f["type"] = "iscsi";
        f["protocol"] = "iSCSI";
        f["rate"] = "10Gbps";
        f["rateInt"] = "10";
        f["nodewwn"] = "-";
        f["portwwn"] = "-";
        f["iscsi_name"] = "iqn.2026-01.test.qorsim:sn." + std::to_string(serial) + "." + std::to_string(p.node) +
                          std::to_string(p.slot) + std::to_string(p.port);
        f["iscsi_ipaddr"] = "0.0.0.0";
        f["iscsi_netmask"] = "255.255.255.0";
        f["iscsi_gw"] = "0.0.0.0";
        // Position 1:2:1 gives 121.
        f["iscsi_tpgt"] = std::to_string(p.node * 100 + p.slot * 10 + p.port);
        f["iscsi_mtu"] = "1500";
        f["iscsi_tcpport"] = "3260";
        f["iscsi_dhcp"] = "0";
        f["iscsi_isnsport"] = "3205";
    } else {
        f["type"] = "rcip";
        f["protocol"] = "IP";
        f["rate"] = "1Gbps";
        f["nodewwn"] = "-";
        f["portwwn"] = "-";
        f["ipaddr"] = "0.0.0.0";
        f["netmask"] = "255.255.255.0";
        f["gw"] = "0.0.0.0";
        f["mtu"] = "1500";
        f["rcip_duplex"] = "Full";
        f["rcip_autoneg"] = "Yes";
    }
    return port;
}

// Refuses a position already taken and an iSCSI name already in use; ports without an iSCSI name,
// or with an empty one, skip the second check.
bool add_port(SimModel &model, const SimPort &port, std::string &error) {
    std::vector<SimPort> &ports = model.hosts.ports;
    for (const SimPort &other : ports) {
        if (other.fields.at("lpid") == port.fields.at("lpid")) {
            error = "port " + port.fields.at("lpid") + " declared twice";
            return false;
        }
        auto a = other.fields.find("iscsi_name"), b = port.fields.find("iscsi_name");
        if (a != other.fields.end() && b != port.fields.end() && !b->second.empty() && a->second == b->second) {
            error = "ports " + other.fields.at("lpid") + " and " + port.fields.at("lpid") + " share iSCSI name " +
                    a->second;
            return false;
        }
    }
    // upper_bound needs the list sorted by the same comparison, so ports should enter the list
    // only through here.
    ports.insert(std::upper_bound(ports.begin(), ports.end(), port, before), port);
    return true;
}

// Notes the partner's position in any case, but its addresses only if that port is already in the
// model. The two address fields hold IP and iSCSI name for an iSCSI port, and port and node WWN
// for the other kinds.
void set_partner(SimPort &port, const SimModel &model, const std::string &partner) {
    port.partner["lpid"] = partner;
    for (const SimPort &other : model.hosts.ports) {
        if (other.fields.at("lpid") != partner) continue;
        const bool iscsi = port.kind == "iscsi";
        auto get = [&other](const char *k) {
            auto it = other.fields.find(k);
            return it == other.fields.end() ? std::string() : it->second;
        };
        port.partner["portWwn_issciIp"] = iscsi ? get("iscsi_ipaddr") : get("portwwn");
        port.partner["nodeWwn_iscsiName"] = iscsi ? get("iscsi_name") : get("nodewwn");
    }
}

bool seed_port(SimModel &model, const SimSeedRecord &r, std::string &error) {
    Pos p;
    if (!parse_pos(r.get("pos"), p)) {
        error = "port needs pos=<node>:<slot>:<port>";
        return false;
    }
    const std::string kind = r.get("kind", "fc");
    if (kind != "fc" && kind != "iscsi" && kind != "rcfc" && kind != "rcip") {
        error = "unknown port kind \"" + kind + "\"";
        return false;
    }
    SimPort port = make_port(model, kind, p);
    const SimLayout *layout = sim_find_layout("getport");
    for (const auto &kv : r.attrs) {
        const std::string &k = kv.first;
        if (k == "pos" || k == "kind" || k == "partner") continue;
        if (k == "devp") {
            std::vector<std::string> w = sim_split(kv.second, true);
            // Missing words are stored as empty text, so both entries exist once devp is given.
            port.devp["pos"] = w.empty() ? std::string() : w[0];
            port.devp["name"] = w.size() > 1 ? w[1] : std::string();
            continue;
        }
        if (k == "ip") {
            // The short key "ip" lands in a different field for each kind; for iSCSI it also fills
            // the configured address.
            port.fields[kind == "iscsi" ? "iscsi_ipaddr" : "ipaddr"] = kv.second;
            if (kind == "iscsi") port.fields["iscsi_cfg_ipaddr"] = kv.second;
            continue;
        }
        // "lpid" may come only from pos, because the sorting and the duplicate check rely on it.
        // Other names must be in the "getport" layout, so a default such as state can be
        // overridden.
        if (k == "lpid" || std::find(layout->fields.begin(), layout->fields.end(), k) == layout->fields.end()) {
            error = "unknown port field \"" + k + "\"";
            return false;
        }
        port.fields[k] = kv.second;
    }
    // This port is not in the list yet. If two records name each other, the first gets only the
    // position of the second, while the second also gets the first one's addresses.
    if (!r.get("partner").empty()) set_partner(port, model, r.get("partner"));
    return add_port(model, port, error);
}

bool seed_ports(SimModel &model, const SimSeedRecord &r, std::string &error) {
    const int nodes = std::atoi(r.get("nodes", "2").c_str());
    const std::pair<const char *, int> slots[] = {{"fc", 0}, {"iscsi", 2}, {"rcip", 3}, {"rcfc", 4}};
    for (int n = 0; n < nodes; ++n) {
        for (const auto &kind : slots) {
            const int count = std::atoi(r.get(kind.first, "0").c_str());
            // Port numbers start at 1: nodes=2 fc=2 creates 0:0:1, 0:0:2, 1:0:1 and 1:0:2.
            for (int k = 1; k <= count; ++k) {
                SimPort port = make_port(model, kind.first, Pos{n, kind.second, k});
                if (!add_port(model, port, error)) return false;
            }
        }
    }
    // Failover partners: the same position on the neighbouring node.
    for (SimPort &port : model.hosts.ports) {
        Pos p;
        parse_pos(port.fields.at("lpid"), p);
        if (port.kind != "fc" || nodes < 2) continue;
        // Flipping the lowest bit pairs node 0 with 1 and 2 with 3, in both directions.
        set_partner(port, model, pos_text(Pos{p.node ^ 1, p.slot, p.port}));
    }
    return true;
}

// Shared by the three commands, none of which takes arguments. Rows come out in position order
// because the list is kept sorted.
std::string reply(SimContext &ctx, const SimCommand &cmd, const std::set<std::string> &kinds) {
    if (!cmd.args.empty()) return sim_error("Error: invalid option " + cmd.args.front() + " for " + cmd.verb);
    std::vector<SimRow> rows;
    for (const SimPort &port : ctx.model.hosts.ports) {
        if (!kinds.count(port.kind)) continue;
        SimRow row;
        row.values = port.fields;
        // The nested arrays are added only when there is something in them.
        if (!port.partner.empty()) row.add("partner_id", port.partner);
        if (!port.devp.empty()) row.add("devp", port.devp);
        rows.push_back(row);
    }
    return sim_ok(sim_rows("getport", rows));
}

std::string cmd_getport(SimContext &ctx, const SimCommand &cmd) {
    // Names all the kinds seed_port accepts; a new kind has to be added here too, or getport will
    // not list it.
    return reply(ctx, cmd, {"fc", "iscsi", "rcfc", "rcip"});
}
std::string cmd_getiscsiport(SimContext &ctx, const SimCommand &cmd) { return reply(ctx, cmd, {"iscsi"}); }
std::string cmd_getrcport(SimContext &ctx, const SimCommand &cmd) { return reply(ctx, cmd, {"rcfc", "rcip"}); }

// Registration happens while this constant is initialised, so the value itself is of no interest.
const bool registered = [] {
    sim_register_seed("port", seed_port);
    sim_register_seed("ports", seed_ports);
    sim_register_command("getport", cmd_getport);
    sim_register_command("getiscsiport", cmd_getiscsiport);
    sim_register_command("getrcport", cmd_getrcport);
    return true;
}();

}  // namespace
