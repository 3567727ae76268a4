// Logical disks and the maps of volumes onto them.
// Seed: "ld id=<n> name=<ld> size=<MiB> [cpg=<cpg> cpgid=<n>] [raid=<r>] [devtype=<t>]
// [owner=<node>] [domain=<d>]" and "vvregion vv=<vv> space=usr|sa|sd vvoff=<MiB>
// length=<MiB> ldid=<n> ldoff=<MiB>". A disk's used space is the sum of the regions of existing
// volumes that lie on it; "usedblocks" reads "0.0" once none does.
// Commands: "getld [-filter id=<a>|<b>...] [-filter name=<a>|<b>...] [<ld name>...]",
// "removeld [-f] <ld name>", "getvvmap [<vv>]", "getvvcpg".
#include <algorithm>
#include <cstdio>
#include <set>

#include "sim_family.h"

namespace {

// Keeps logical disks and the regions that place volume space on them, and answers listing,
// removal and mapping commands. Disks sit in model.map.lds by id and regions inside the volumes of
// model.map.volumes; a region needs both its volume and its disk, so disks are seeded first. Used
// space is not stored: sim_ld_used_mib sums the regions each time getld or removeld asks. The
// commands call sim_map_sync before they read the map and leave out whatever lies outside the
// user's domains.
std::string mib_text(uint64_t mib) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu.0", static_cast<unsigned long long>(mib));
    return buf;
}

// Keeps empty parts: "a||b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string> split_bar(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t bar = text.find('|'); ; bar = text.find('|', start)) {
        out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        // The part after the last bar was pushed just above, so the loop may end only here.
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return out;
}

std::string cmd_getld(SimContext &ctx, const SimCommand &cmd) {
    sim_map_sync(ctx.model);
    // Ids and names widen the result together: a disk is listed if either set holds it. "-filter
    // id=1|2 ld.7" lists disks 1 and 2 and the one named ld.7.
    std::set<std::string> ids, names;
    bool filtered = false;
    const std::vector<std::string> &a = cmd.args;
    for (size_t i = 0; i < a.size(); ++i) {
        // A "-filter" at the very end has no value and falls through to the invalid option error.
        if (a[i] == "-filter" && i + 1 < a.size()) {
            const std::string &f = a[++i];
            size_t eq = f.find('=');
            // Without '=' this copies the whole text; the test that follows refuses it before eq +
            // 1 is used.
            std::string key = f.substr(0, eq);
            if (eq == std::string::npos || (key != "id" && key != "name"))
                return sim_error("Invalid filter " + f);
            for (const std::string &v : split_bar(f.substr(eq + 1))) (key == "id" ? ids : names).insert(v);
            filtered = true;
        } else if (!a[i].empty() && a[i][0] == '-') {
            return sim_error("Invalid option " + a[i]);
        } else {
            names.insert(a[i]);
            filtered = true;
        }
    }
    std::vector<SimRow> rows;
    for (const auto &entry : ctx.model.map.lds) {
        const SimLogicalDisk &ld = entry.second;
        if (!sim_user_sees_domain(ctx.user, ld.domain)) continue;
        // A filter value that fits no disk is not an error; it just adds no row.
        if (filtered && !ids.count(std::to_string(ld.id)) && !names.count(ld.name)) continue;
        SimRow row;
        // The backup node is derived from the owner: "1" for owner "0", otherwise "0". The chunk
        // count is a whole-number division, so 1000 MiB gives 3.
        row.set("id", std::to_string(ld.id))
            .set("name", ld.name)
            .set("rtype", ld.raid)
            .set("state", "normal")
            .set("owner", ld.owner)
            .set("backup", ld.owner == "0" ? "1" : "0")
            .set("blocksize", "512")
            .set("blocks", mib_text(ld.sizeMiB))
            .set("usedblocks", mib_text(sim_ld_used_mib(ctx.model, ld.id)))
            .set("chunkcount", std::to_string(ld.sizeMiB / 256))
            .set("devtype", ld.devtype)
            .set("tptype", "-")
            .set("cpgid", ld.cpgid.empty() ? "-" : ld.cpgid)
            .set("domain", ld.domain)
            .set("uuid", "ld-" + std::to_string(ld.id));
        rows.push_back(row);
    }
    return sim_ok(sim_rows("getld", rows));
}

std::string cmd_removeld(SimContext &ctx, const SimCommand &cmd) {
    sim_map_sync(ctx.model);
    const std::vector<std::string> &a = cmd.args;
    if (a.empty()) return sim_error("Usage: removeld [-f] <LD_name>");
    // The last argument is taken as the name, so only those before it are checked as options. "-f"
    // is accepted but does not lift the in-use check.
    for (size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i] != "-f") return sim_error("Invalid option " + a[i]);
    const std::string &name = a.back();
    // Disks are keyed by id, so a name has to be searched for.
    for (auto it = ctx.model.map.lds.begin(); it != ctx.model.map.lds.end(); ++it) {
        if (it->second.name != name || !sim_user_sees_domain(ctx.user, it->second.domain)) continue;
        // Regions refer to a disk by id, so one that still holds volume space has to stay.
        if (sim_ld_used_mib(ctx.model, it->first) != 0)
            return sim_error("LD " + name + " is in use by a volume");
        // Erasing ends the life of the iterator, so the function returns without advancing the
        // loop.
        ctx.model.map.lds.erase(it);
        return sim_ok("");
    }
    return sim_error("LD " + name + " not found");
}

// Returns null both for an unknown volume and for one outside the user's domains, so the caller
// gives one answer for the two.
const SimVolumeData *visible_volume(SimContext &ctx, const std::string &name) {
    auto it = ctx.model.map.volumes.find(name);
    if (it == ctx.model.map.volumes.end() || !sim_user_sees_domain(ctx.user, it->second.domain))
        return nullptr;
    return &it->second;
}

std::string cmd_getvvmap(SimContext &ctx, const SimCommand &cmd) {
    sim_map_sync(ctx.model);
    // Points into map.volumes, which must not change until the rows are built.
    std::vector<const SimVolumeData *> vols;
    if (cmd.args.size() > 1) return sim_error("Usage: getvvmap [<VV_name>]");
    if (!cmd.args.empty()) {
        const SimVolumeData *vol = visible_volume(ctx, cmd.args[0]);
        if (!vol) return sim_error("VV " + cmd.args[0] + " not found");
        vols.push_back(vol);
    } else {
        for (const auto &entry : ctx.model.map.volumes)
            if (sim_user_sees_domain(ctx.user, entry.second.domain)) vols.push_back(&entry.second);
    }
    std::vector<SimRow> rows;
    for (const SimVolumeData *vol : vols) {
        SimRow row;
        row.set("name", vol->name);
        for (const SimVolumeRegion &r : vol->regions) {
            // The region's space (usr, sa or sd) is the name of the row field. The entry is
            // created empty at first use and then grows in region order; a region at 0 of length
            // 1024 on disk 3 at 512 adds "{0 1024 3 512}".
            std::string &list = row.values[r.space];
            if (!list.empty()) list += ' ';
            list += "{" + std::to_string(r.vvoff) + " " + std::to_string(r.length) + " " +
                    std::to_string(r.ldid) + " " + std::to_string(r.ldoff) + "}";
        }
        rows.push_back(row);
    }
    return sim_ok(sim_rows("getvvmap", rows));
}

// Adds up each volume's region lengths per CPG. With 100 usr and 10 sa on disks of CPG A and 50
// usr on B, the row shows A with usr 100 and adm 10, and B with usr 50.
std::string cmd_getvvcpg(SimContext &ctx, const SimCommand &) {
    sim_map_sync(ctx.model);
    std::vector<SimRow> rows;
    for (const auto &entry : ctx.model.map.volumes) {
        const SimVolumeData &vol = entry.second;
        if (!sim_user_sees_domain(ctx.user, vol.domain)) continue;
        // Space per CPG, in the order the regions first name them.
        struct Share {
            std::string cpg, cpgid;
            uint64_t adm = 0, snp = 0, usr = 0;
        };
        std::vector<Share> shares;
        for (const SimVolumeRegion &r : vol.regions) {
            auto ld = ctx.model.map.lds.find(r.ldid);
            // A region whose disk is not in the map is counted under the CPG "-", together with
            // disks seeded without a CPG.
            const bool known = ld != ctx.model.map.lds.end();
            std::string cpg = known ? ld->second.cpg : "-";
            auto it = std::find_if(shares.begin(), shares.end(),
                                   [&cpg](const Share &s) { return s.cpg == cpg; });
            if (it == shares.end()) {
                // The CPG id comes from the disk of the first region that names this CPG; later
                // regions only add to the sums.
                shares.push_back(Share{cpg, known && !ld->second.cpgid.empty() ? ld->second.cpgid : "-"});
                // push_back may move the vector's storage, so the iterator is taken afresh.
                it = shares.end() - 1;
            }
            (r.space == "sa" ? it->adm : r.space == "sd" ? it->snp : it->usr) += r.length;
        }
        SimRow row;
        row.set("vvname", vol.name);
        // A volume without regions has no shares and gets a row with only its name.
        for (const Share &sh : shares) {
            row.add("vvcpginfo", {{"cpgname", sh.cpg},
                                  {"cpgid", sh.cpgid},
                                  {"adm", std::to_string(sh.adm)},
                                  {"snp", std::to_string(sh.snp)},
                                  {"usr", std::to_string(sh.usr)},
                                  {"new_adm", "0"},
                                  {"new_snp", "0"},
                                  {"new_usr", "0"}});
        }
        rows.push_back(row);
    }
    return sim_ok(sim_rows("getvvcpg", rows));
}

bool seed_ld(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimLogicalDisk ld;
    uint64_t id = 0;
    std::string idText = record.get("id");
    if (!idText.empty() && !sim_parse_u64(idText, id)) {
        error = "ld id must be a number";
        return false;
    }
    ld.id = idText.empty() ? model.map.next_ld_id : static_cast<int>(id);
    // Moves the counter past any explicit id, so a later record without an id cannot get a number
    // already taken.
    model.map.next_ld_id = std::max(model.map.next_ld_id, ld.id + 1);
    // The default name needs the id, which is why the id is settled first: disk 5 becomes "ld.5".
    ld.name = record.get("name", "ld." + std::to_string(ld.id));
    if (!sim_parse_u64(record.get("size", "0"), ld.sizeMiB)) {
        error = "ld size must be a number of MiB";
        return false;
    }
    ld.cpg = record.get("cpg", "-");
    ld.cpgid = record.get("cpgid");
    // For this and the next three fields the default is the value a new SimLogicalDisk starts
    // with.
    ld.raid = record.get("raid", ld.raid);
    ld.devtype = record.get("devtype", ld.devtype);
    ld.owner = record.get("owner", ld.owner);
    ld.domain = record.get("domain", ld.domain);
    // Stored by id, so a second record with the same id replaces the first.
    model.map.lds[ld.id] = ld;
    return true;
}

bool seed_vvregion(SimModel &model, const SimSeedRecord &record, std::string &error) {
    sim_map_sync(model);
    auto vol = model.map.volumes.find(record.get("vv"));
    SimVolumeRegion r;
    r.space = record.get("space", "usr");
    uint64_t ldid = 0;
    // The tests run from left to right, so the disk is looked up only after ldid has been parsed.
    // Offsets default to 0 and space to usr; length and ldid have no default.
    if (vol == model.map.volumes.end() || (r.space != "usr" && r.space != "sa" && r.space != "sd") ||
        !sim_parse_u64(record.get("vvoff", "0"), r.vvoff) ||
        !sim_parse_u64(record.get("length"), r.length) || !sim_parse_u64(record.get("ldid"), ldid) ||
        !sim_parse_u64(record.get("ldoff", "0"), r.ldoff) || !model.map.lds.count(static_cast<int>(ldid))) {
        error = "vvregion needs a known vv and ld, space usr, sa or sd, and numeric vvoff, length, ldoff";
        return false;
    }
    r.ldid = static_cast<int>(ldid);
    // Appending keeps the seed order, which getvvmap prints and which sets the order of CPGs in
    // getvvcpg.
    vol->second.regions.push_back(r);
    return true;
}

// The lambda runs as this constant is initialised and registers two seed kinds and four commands.
const bool registered = [] {
    sim_register_seed("ld", seed_ld);
    sim_register_seed("vvregion", seed_vvregion);
    sim_register_command("getld", cmd_getld);
    sim_register_command("removeld", cmd_removeld);
    sim_register_command("getvvmap", cmd_getvvmap);
    sim_register_command("getvvcpg", cmd_getvvcpg);
    return true;
}();

}  // namespace

// Counts regions of all volumes whatever their domain, so space taken by a volume the user cannot
// see still blocks removeld. A disk without regions gives 0.
uint64_t sim_ld_used_mib(const SimModel &model, int ldid) {
    uint64_t used = 0;
    for (const auto &entry : model.map.volumes)
        for (const SimVolumeRegion &r : entry.second.regions)
            if (r.ldid == ldid) used += r.length;
    return used;
}
