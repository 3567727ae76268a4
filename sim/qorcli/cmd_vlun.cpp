// Exports: VLUNs, the volume sets they can export, and the SCSI reservations hosts hold.
// Seed: "vlun vv=<vv or set:<vvset>> lun=<n> host=<host> [sublun=yes]",
// "vvset name=<set> members={<vv> <vv> ...} [domain=<d>] [comment=<c>] [id=<n>]",
// "scsi2rsv vv=<vv> host=<host> hostwwn=<wwn> [lpid=<n:s:p>] [time=<t>]",
// "scsi3rsv vv=<vv> host=<host> hostwwn=<wwn> key=<key> [lpid=..] [type=<text>] [typeInt=<n>]
// reg={<wwn> <key> <lpid> <host>} ..." (one reg= per registration).
// Commands: "getvlun [-v <vv>] [-host <host>] [-t] [-filter isSublun=Yes|No]" (without "-t" one
// active row per path of the host, with its WWN or iSCSI name and port; "-t" the exports alone),
// "createvlun [-sublun] <vv> <lun> <host>", "removevlun <vv> <lun> <host>",
// "getvvset [-name <set>]", "getscsi2rsv [<vv>]", "getscsi3rsv [<vv>]".
#include <algorithm>

#include "sim_family.h"

namespace {

// Keeps the simulated array's exports, volume sets and SCSI reservations in model.map and answers
// the commands that list or change them. Seed functions append to the same containers the commands
// read, and seeded and created VLUNs draw their ids from one counter. Each command calls
// sim_map_sync first, then parses its words, checks the user's domain and answers through sim_ok
// or sim_error. A name starting with "set:" stands for a set rather than a single volume or host,
// and that prefix decides which map is searched. The lambda at the end connects seeds and commands
// to the simulator.
const uint64_t kMaxLun = 16383;

// A name shorter than four characters is simply unequal here: compare clamps the length, and
// position 0 is valid even for an empty string.
bool is_set(const std::string &name) { return name.compare(0, 4, "set:") == 0; }

// The domain of an exported volume or volume set; false when there is none of that name.
bool export_domain(const SimModel &model, const std::string &vname, std::string &domain,
                   std::string &wwn) {
    // The prefix is cut before the lookup, so "set:db" is found under the key "db". On a failed
    // lookup neither output is written.
    if (is_set(vname)) {
        auto it = model.map.vvsets.find(vname.substr(4));
        if (it == model.map.vvsets.end()) return false;
        domain = it->second.domain;
        // A set has no single WWN, so an earlier value in the caller's string must not survive
        // into its row.
        wwn.clear();
        return true;
    }
    auto it = model.map.volumes.find(vname);
    if (it == model.map.volumes.end()) return false;
    domain = it->second.domain;
    wwn = it->second.wwn;
    return true;
}

// Whether a host, or with "set:" a host set, is known to the array.
bool host_known(const SimModel &model, const std::string &hname) {
    if (is_set(hname)) return model.hosts.hostsets.count(hname.substr(4)) != 0;
    return model.hosts.hosts.count(hname) != 0;
}

// The paths an export is active on: those of its host; none for a host set or a host without
// paths (the export is then listed once, without a path).
std::vector<const SimHostPath *> active_paths(const SimModel &model, const std::string &hname) {
    std::vector<const SimHostPath *> out;
    auto host = model.hosts.hosts.find(hname);
    if (host == model.hosts.hosts.end()) return out;
    // The pointers refer into the host's own path list, so they hold only as long as that host is
    // not changed or removed.
    for (const SimHostPath &p : host->second.paths) out.push_back(&p);
    return out;
}

std::string field(const std::map<std::string, std::string> &fields, const char *name) {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

// Each VLUN that passes the filters becomes one base row, which is then either emitted as it
// stands or multiplied by the paths of its host.
std::string cmd_getvlun(SimContext &ctx, const SimCommand &cmd) {
    sim_map_sync(ctx.model);
    std::string vv, host, sublun;
    bool templates = false;
    const std::vector<std::string> &a = cmd.args;
    for (size_t i = 0; i < a.size(); ++i) {
        // An option that lacks its value fails this test and ends in the final branch, so a
        // trailing "-v" is reported as an invalid option.
        if (a[i] == "-v" && i + 1 < a.size()) {
            vv = a[++i];
        } else if (a[i] == "-host" && i + 1 < a.size()) {
            host = a[++i];
        } else if (a[i] == "-t") {
            templates = true;
        } else if (a[i] == "-filter" && i + 1 < a.size() && a[i + 1].compare(0, 9, "isSublun=") == 0) {
            // Nine characters are the length of "isSublun=", which leaves the bare value. Only the
            // exact spellings "Yes" and "No" pass, so an empty sublun later means that no filter
            // was given.
            sublun = a[++i].substr(9);
            if (sublun != "Yes" && sublun != "No") return sim_error("Invalid filter value " + sublun);
        } else {
            return sim_error("Invalid option " + a[i]);
        }
    }
    std::vector<SimRow> rows;
    for (const SimVlun &v : ctx.model.map.vluns) {
        if ((!vv.empty() && v.vname != vv) || (!host.empty() && v.hname != host)) continue;
        // With "No" the comparison is false, so a VLUN whose sublun flag is true differs and is
        // skipped; with "Yes" the reverse holds.
        if (!sublun.empty() && (sublun == "Yes") != v.sublun) continue;
        std::string domain, wwn;
        // An export whose volume or set is no longer in the map has no domain to check and is left
        // out of the listing.
        if (!export_domain(ctx.model, v.vname, domain, wwn)) continue;
        if (!sim_user_sees_domain(ctx.user, domain)) continue;
        SimRow row;
        const bool hostSet = is_set(v.hname);
        // These are the values shared by all paths. They are set once on the base row, and the
        // path columns are added later to copies of it.
        row.set("lun", v.lun)
            .set("vname", v.vname)
            .set("hname", v.hname)
            .set("type", hostSet ? "host set" : "host")
            .set("domain", domain)
            .set("typeInt", hostSet ? "5" : "2")
            .set("overallStateInt", "1")
            .set("multipathTypeInt", "0")
            .set("failedpathTypeInt", "0")
            .set("failedpathintervalSec", "0")
            .set("vwwn", wwn)
            .set("isSubLUN", v.sublun ? "Yes" : "No")
            .set("status", templates ? "" : "active")
            .set("id", v.id)
            .set("serial", v.id);  // the VLUN's own number, which its events name
        std::vector<const SimHostPath *> paths;
        if (!templates) paths = active_paths(ctx.model, v.hname);
        // Applies with "-t", where no paths are collected, and also to an export to a host set or
        // to a host without paths. Without this branch such exports would vanish, since the loop
        // below would emit nothing.
        if (paths.empty()) {
            rows.push_back(row);
            continue;
        }
        for (const SimHostPath *p : paths) {
            // Each path starts from a fresh copy, so no column of one path leaks into the next. A
            // host with two paths gives two rows with the same lun and id but their own hwwn and
            // port.
            SimRow active = row;
            // Any type other than "iscsi" is treated as having a WWN, and gets porttypeInt 1.
            const bool iscsi = p->type == "iscsi";
            active.set("hwwn", iscsi ? field(p->fields, "iscsi_name") : field(p->fields, "wwn"));
            active.set("porttype", p->type).set("porttypeInt", iscsi ? "2" : "1");
            active.set("port", field(p->fields, "lpid"));
            rows.push_back(active);
        }
    }
    return sim_ok(sim_rows("getvlun", rows));
}

// "[-sublun] <vv> <lun> <host>" into its parts; false with the reason.
bool vlun_args(const std::vector<std::string> &a, bool allowSublun, SimVlun &v, std::string &error) {
    // The index i marks where the three positional words begin: 1 after "-sublun", otherwise 0.
    size_t i = 0;
    if (allowSublun && !a.empty() && a[0] == "-sublun") {
        v.sublun = true;
        ++i;
    }
    // The count is tested first, which is what makes reading a[i] valid. Only the first word is
    // checked for being empty or an option; createvlun itself checks the LUN and the host.
    if (a.size() - i != 3 || a[i].empty() || a[i][0] == '-') {
        error = allowSublun ? "Usage: createvlun [-sublun] <VV_name> <LUN> <host_name>"
                            : "Usage: removevlun <VV_name> <LUN> <host_name>";
        return false;
    }
    v.vname = a[i];
    v.lun = a[i + 1];
    v.hname = a[i + 2];
    return true;
}

std::string cmd_createvlun(SimContext &ctx, const SimCommand &cmd) {
    sim_map_sync(ctx.model);
    SimVlun v;
    std::string error, domain, wwn;
    if (!vlun_args(cmd.args, true, v, error)) return sim_error(error);
    // A volume in a domain the user cannot see gives the same answer as one that does not exist,
    // so the reply does not reveal it.
    if (!export_domain(ctx.model, v.vname, domain, wwn) || !sim_user_sees_domain(ctx.user, domain))
        return sim_error("VV " + v.vname + " does not exist");
    if (!host_known(ctx.model, v.hname)) return sim_error("Host " + v.hname + " does not exist");
    uint64_t lun;
    // The upper limit holds for ordinary exports only: 16383 is accepted and 16384 refused, while
    // with "-sublun" any number that parses is allowed.
    if (!sim_parse_u64(v.lun, lun) || (!v.sublun && lun > kMaxLun))
        return sim_error("Invalid LUN " + v.lun);
    // Rewritten from the parsed number, because the search for a used LUN below compares text and
    // needs one spelling per number.
    v.lun = std::to_string(lun);
    // A LUN has to be free per host name, not per array, so two hosts can both use LUN 1.
    for (const SimVlun &other : ctx.model.map.vluns)
        if (other.hname == v.hname && other.lun == v.lun)
            return sim_error("LUN " + v.lun + " is already in use on host " + v.hname);
    // The number is taken only after every check has passed, so a refused command does not use one
    // up.
    v.id = std::to_string(ctx.model.map.next_vlun_id++);
    ctx.model.map.vluns.push_back(v);
    return sim_ok("");
}

std::string cmd_removevlun(SimContext &ctx, const SimCommand &cmd) {
    sim_map_sync(ctx.model);
    SimVlun v;
    std::string error;
    if (!vlun_args(cmd.args, false, v, error)) return sim_error(error);
    auto &vl = ctx.model.map.vluns;
    // All three parts must match, and the domain check sits inside the search, so an export the
    // user cannot see is reported as not existing.
    auto it = std::find_if(vl.begin(), vl.end(), [&](const SimVlun &o) {
        std::string domain, wwn;
        return o.vname == v.vname && o.lun == v.lun && o.hname == v.hname &&
               export_domain(ctx.model, o.vname, domain, wwn) && sim_user_sees_domain(ctx.user, domain);
    });
    if (it == vl.end())
        return sim_error("VLUN " + v.vname + " " + v.lun + " " + v.hname + " does not exist");
    vl.erase(it);
    return sim_ok("");
}

// Joins with single blanks, which is the form in which getvvset shows a set's members.
std::string join(const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

std::string cmd_getvvset(SimContext &ctx, const SimCommand &cmd) {
    sim_map_sync(ctx.model);
    std::string name;
    const std::vector<std::string> &a = cmd.args;
    // Exactly two words are accepted for the name form and none for the full list. An empty name
    // afterwards means every visible set.
    if (a.size() == 2 && a[0] == "-name") name = a[1];
    else if (!a.empty()) return sim_error("Usage: getvvset [-name <set_name>]");
    std::vector<SimRow> rows;
    for (const auto &entry : ctx.model.map.vvsets) {
        const SimVolumeSet &s = entry.second;
        if (!sim_user_sees_domain(ctx.user, s.domain)) continue;
        // A VLUN's volume name for a set reads "set:<name>"; both forms are looked up.
        if (!name.empty() && name != s.name && name != "set:" + s.name) continue;
        SimRow row;
        row.set("id", s.id).set("name", s.name).set("domain", s.domain).set("comment", s.comment);
        row.set("type", "vvset").set("members", join(s.members));
        rows.push_back(row);
    }
    // The rows are written with the layout named "getset", which differs from the command's own
    // name.
    return sim_ok(sim_rows("getset", rows));
}

// "[<vv>]": the reservations held on one volume, or all.
bool rsv_filter(const SimCommand &cmd, std::string &vv, std::string &error) {
    // With several names the last one wins, and with none vv stays empty, which the callers read
    // as no restriction.
    for (const std::string &arg : cmd.args) {
        if (!arg.empty() && arg[0] == '-') {
            error = "Invalid option " + arg;
            return false;
        }
        vv = arg;
    }
    return true;
}

// Visibility follows the domain of the reserved volume. When the volume is not in the map there is
// no domain to test, and the reservation is listed.
bool rsv_visible(SimContext &ctx, const SimReservation &r) {
    auto it = ctx.model.map.volumes.find(r.vvname);
    return it == ctx.model.map.volumes.end() || sim_user_sees_domain(ctx.user, it->second.domain);
}

std::string cmd_getscsi2rsv(SimContext &ctx, const SimCommand &cmd) {
    sim_map_sync(ctx.model);
    std::string vv, error;
    if (!rsv_filter(cmd, vv, error)) return sim_error(error);
    std::vector<SimRow> rows;
    for (const SimReservation &r : ctx.model.map.reservations) {
        // Both SCSI levels share one vector, so each listing has to pick its own level out of it.
        if (r.level != 2 || (!vv.empty() && r.vvname != vv) || !rsv_visible(ctx, r)) continue;
        SimRow row;
        row.set("scsi_level", "2").set("vvname", r.vvname).set("hostname", r.hostname);
        row.set("lpid", r.lpid).set("hostwwn", r.hostwwn).set("third_wwn", "-");
        row.set("third_party", "0").set("rsv_time", r.rsvtime);
        rows.push_back(row);
    }
    return sim_ok(sim_rows("getscsi2rsv", rows));
}

std::string cmd_getscsi3rsv(SimContext &ctx, const SimCommand &cmd) {
    sim_map_sync(ctx.model);
    std::string vv, error;
    if (!rsv_filter(cmd, vv, error)) return sim_error(error);
    std::vector<SimRow> rows;
    for (const SimReservation &r : ctx.model.map.reservations) {
        if (r.level != 3 || (!vv.empty() && r.vvname != vv) || !rsv_visible(ctx, r)) continue;
        SimRow row;
        row.set("scsi_level", "3").set("vvname", r.vvname).set("hostwwn", r.hostwwn);
        row.set("rsvkey", r.rsvkey).set("hostname", r.hostname).set("lpid", r.lpid);
        // Counted from the list itself, so regcount agrees with the number of reg items added
        // below; a reservation without registrations shows 0 and no item.
        row.set("regcount", std::to_string(r.regs.size())).set("rsvtype", r.rsvtype);
        row.set("rsvvalid", "1").set("rsvaptpl", r.rsvaptpl).set("rsvgen", r.rsvgen);
        row.set("rsvtypeInt", r.rsvtypeInt);
        for (const SimReservation::Registration &g : r.regs)
            row.add("reg", {{"wwn", g.wwn}, {"key", g.key}, {"lpid", g.lpid}, {"hostname", g.hostname}});
        rows.push_back(row);
    }
    return sim_ok(sim_rows("getscsi3rsv", rows));
}

// Neither the volume nor the host is looked up here, so a seed may name a volume that another
// record defines. An export whose volume stays unknown is skipped by getvlun.
bool seed_vlun(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimVlun v;
    v.vname = record.get("vv");
    v.lun = record.get("lun");
    v.hname = record.get("host");
    // Only the exact word "yes" sets the flag; a missing value or any other spelling leaves an
    // ordinary export.
    v.sublun = record.get("sublun") == "yes";
    uint64_t lun;
    if (v.vname.empty() || v.hname.empty() || !sim_parse_u64(v.lun, lun)) {
        error = "vlun needs vv, a numeric lun and host";
        return false;
    }
    v.id = std::to_string(model.map.next_vlun_id++);
    model.map.vluns.push_back(v);
    return true;
}

bool seed_vvset(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimVolumeSet s;
    s.name = record.get("name");
    if (s.name.empty()) {
        error = "vvset needs a name";
        return false;
    }
    // The default is computed before get is called, so the counter moves on even when the record
    // gives its own id. With the counter at 4, a record with id=50 keeps 50 and the next one
    // without an id gets 5.
    s.id = record.get("id", std::to_string(model.map.next_vvset_id++));
    s.domain = record.get("domain", "-");
    s.comment = record.get("comment");
    s.members = sim_split(record.get("members"));
    // Sets are keyed by name, so a second record with the same name replaces the first.
    model.map.vvsets[s.name] = s;
    return true;
}

// Serves both reservation seeds; the level comes from the lambda that registered the record type,
// not from the record.
bool seed_rsv(SimModel &model, const SimSeedRecord &record, std::string &error, int level) {
    SimReservation r;
    r.level = level;
    r.vvname = record.get("vv");
    r.hostname = record.get("host");
    r.hostwwn = record.get("hostwwn");
    r.lpid = record.get("lpid", "0:1:1");
    r.rsvtime = record.get("time");
    r.rsvkey = record.get("key");
    // The member's own initial value is passed as the default, so a record without type or typeInt
    // keeps what SimReservation starts with.
    r.rsvtype = record.get("type", r.rsvtype);
    r.rsvtypeInt = record.get("typeInt", r.rsvtypeInt);
    if (r.vvname.empty() || r.hostname.empty()) {
        error = "reservation needs vv and host";
        return false;
    }
    for (const std::string &reg : record.all("reg")) {
        std::vector<std::string> w = sim_split(reg);
        // The words are taken by position, so a registration with one missing would shift the
        // others into the wrong members. The whole record is refused instead, before anything is
        // stored.
        if (w.size() != 4) {
            error = "reg needs {<wwn> <key> <lpid> <host>}";
            return false;
        }
        r.regs.push_back(SimReservation::Registration{w[0], w[1], w[2], w[3]});
    }
    model.map.reservations.push_back(r);
    return true;
}

// The lambda runs while static objects are initialized, so the registries it fills must be usable
// at that point regardless of the order in which source files are initialized. The constant exists
// only to trigger the call.
const bool registered = [] {
    sim_register_seed("vlun", seed_vlun);
    sim_register_seed("vvset", seed_vvset);
    sim_register_seed("scsi2rsv", [](SimModel &m, const SimSeedRecord &r, std::string &e) {
        return seed_rsv(m, r, e, 2);
    });
    sim_register_seed("scsi3rsv", [](SimModel &m, const SimSeedRecord &r, std::string &e) {
        return seed_rsv(m, r, e, 3);
    });
    sim_register_command("getvlun", cmd_getvlun);
    sim_register_command("createvlun", cmd_createvlun);
    sim_register_command("removevlun", cmd_removevlun);
    sim_register_command("getvvset", cmd_getvvset);
    sim_register_command("getscsi2rsv", cmd_getscsi2rsv);
    sim_register_command("getscsi3rsv", cmd_getscsi3rsv);
    return true;
}();

}  // namespace
