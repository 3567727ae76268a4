// Physical disks and the space estimate computed from their free space.
// Seed: "pd id=<n> devtype=FC|NL|SSD size=<MiB> free=<MiB> [state=<s>] [wwn=<hex>]".
// Commands: "getpd" and "getspace [-t r0|r1|r5|r6] [-p] [-devtype <type>] [-ha ...] ...": the
// free space of the valid disks (of the device type when given), less the RAID overhead.
#include <algorithm>

#include "sim_family.h"

namespace {

// Usable share of raw space per RAID type, in eighths.
int raid_eighths(const std::string &raid) {
    // Each type is accepted as "r5" or as bare "5". Anything else yields -1, which cmd_getspace
    // turns into an error before the share is used in arithmetic.
    if (raid == "r0" || raid == "0") return 8;
    if (raid == "r1" || raid == "1") return 4;
    if (raid == "r5" || raid == "5") return 6;  // 3 data + 1 parity
    if (raid == "r6" || raid == "6") return 6;  // 6 data + 2 parity
    return -1;
}

// Parses the options first, then sums free space over the matching disks and scales it once. RAID
// 1 applies when -t is absent; an empty devtype means disks of every type count.
std::string cmd_getspace(SimContext &ctx, const SimCommand &cmd) {
    std::string raid = "r1", devtype;
    const std::vector<std::string> &a = cmd.args;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string &o = a[i];
        // These options consume the next word, but just -t and -devtype affect the estimate. The
        // others are accepted and their values dropped.
        bool takesValue = o == "-t" || o == "-devtype" || o == "-ha" || o == "-ssz" || o == "-rs" ||
                          o == "-ss" || o == "-ch" || o == "-nd" || o == "-sdgs" || o == "-sdgl" ||
                          o == "-sdgw" || o == "-saga" || o == "-sags";
        if (o == "-p") continue;
        // An option that needs a value but stands last is rejected like an unknown one, which also
        // keeps a[++i] inside the vector.
        if (!takesValue || i + 1 >= a.size()) return sim_error("Invalid option " + o);
        const std::string &v = a[++i];
        if (o == "-t") raid = v;
        if (o == "-devtype") devtype = v;
    }
    int eighths = raid_eighths(raid);
    if (eighths < 0) return sim_error("Invalid RAID type " + raid);
    if (!devtype.empty() && devtype != "FC" && devtype != "NL" && devtype != "SSD")
        return sim_error("Invalid device type " + devtype);
    uint64_t raw = 0;
    for (const SimPhysicalDisk &d : ctx.model.map.disks)
        if (d.state == "valid" && (devtype.empty() || d.devtype == devtype)) raw += d.freeMiB;
    // Multiplying before dividing keeps the rounding loss below one MiB: 1001 MiB raw under r5
    // gives 6006 / 8 = 750. Dividing first would give 125 * 6 = 750 here, but 1007 would give 750
    // instead of 755.
    const uint64_t usable = raw * static_cast<uint64_t>(eighths) / 8;
    SimRow row;
    row.set("rawmb", std::to_string(raw)).set("usemb", std::to_string(usable));
    row.set("cleanmb", std::to_string(usable)).set("cpginfo", "-");
    return sim_ok(sim_rows("getspace", {row}));
}

// Lists disks in any state, whereas cmd_getspace counts the valid ones alone.
std::string cmd_getpd(SimContext &ctx, const SimCommand &cmd) {
    if (!cmd.args.empty()) return sim_error("Invalid option " + cmd.args[0]);
    std::vector<SimRow> rows;
    for (const SimPhysicalDisk &d : ctx.model.map.disks) {
        // Whole chunks, rounded down; a chunk size of 0 reports 0 chunks instead of dividing by
        // zero.
        const uint64_t chunks = d.chunkMiB ? d.sizeMiB / d.chunkMiB : 0;
        const uint64_t freeChunks = d.chunkMiB ? d.freeMiB / d.chunkMiB : 0;
        SimRow row;
        row.set("id", d.id).set("devtype", d.devtype).set("size", std::to_string(d.sizeMiB));
        row.set("totalchunks", std::to_string(chunks)).set("freechunks", std::to_string(freeChunks));
        row.set("sparechunks", "0").set("wwn", d.wwn).set("state", d.state);
        row.set("capacity,total", std::to_string(d.sizeMiB));
        // Cannot wrap below zero for seeded disks, because seed_pd refuses free above size.
        row.set("capacity,volumes", std::to_string(d.sizeMiB - d.freeMiB));
        row.set("capacity,spare", "0").set("capacity,free", std::to_string(d.freeMiB));
        row.set("capacity,failed", d.state == "failed" ? std::to_string(d.sizeMiB) : "0");
        row.set("capacity,unavailable", "0");
        row.set("chunkSize", std::to_string(d.chunkMiB));
        rows.push_back(row);
    }
    return sim_ok(sim_rows("getpd", rows));
}

bool seed_pd(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimPhysicalDisk d;
    // Without an id the disk takes the number of disks seeded so far, so the first gets "0".
    d.id = record.get("id", std::to_string(model.map.disks.size()));
    d.devtype = record.get("devtype", d.devtype);
    d.state = record.get("state", d.state);
    // The default WWN pads the id with zeros to eight characters: id "12" gives 5000C50000000012.
    // The min keeps the unsigned subtraction from wrapping for longer ids, which go in unpadded.
    d.wwn = record.get("wwn", "5000C500" + std::string(8 - std::min<size_t>(8, d.id.size()), '0') + d.id);
    // A missing free falls back to size, making the disk entirely free. The comparison comes last
    // since it needs both parsed numbers.
    if (!sim_parse_u64(record.get("size"), d.sizeMiB) ||
        !sim_parse_u64(record.get("free", record.get("size")), d.freeMiB) || d.freeMiB > d.sizeMiB) {
        error = "pd needs size and free (MiB, free at most size)";
        return false;
    }
    model.map.disks.push_back(d);
    return true;
}

const bool registered = [] {
    sim_register_seed("pd", seed_pd);
    sim_register_command("getspace", cmd_getspace);
    sim_register_command("getpd", cmd_getpd);
    return true;
}();

}  // namespace
