// A large array from one seed record, built in memory without a seed line per object.
// Seed: "scale vvols=<n> hosts=<n> (vluns_per_host=<n> | vluns=<n>) [paths=<1-4>] [cpg=<cpg>]
// [sizemb=<MiB>]":
// in the CPG named (by default the first seeded one), VVols of 1 GiB unless sized, four per
// virtual machine (a Config one, "cfg-vm<m>-<id>", then three Data ones, "dat-vm<m>-<id>", with
// the VMware metadata keys VMW_VVolType, VMW_VmID "vm-<m>" and VMW_VVolName "vm<m>"), thin, ids
// and WWNs as a created volume gets them; hosts "esx<h>" in the CPG's domain, each with `paths`
// FC paths (one unless given): path <p> of WWN "1000000<p>C95C" and <h> in four hex digits, on
// port 0:0:1, 1:0:1, 0:0:2, 1:0:2 for p = 0, 1, 2, 3; VLUNs (vluns_per_host
// for each host, or vluns in all) dealt round the hosts: VLUN <k> exports VVol <k> (wrapping round)
// to host <k> mod hosts at LUN <k> / hosts + 1. With "luns=<n>", n plain volumes more ("lun-<id>",
// fully provisioned, of the same size) exported to host esx0 at the LUNs after its VVols' (the
// model lets the numbers go past 16383).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "sim_family.h"
#include "sim_map_model.h"
#include "sim_volumes.h"

namespace {

const uint64_t kMaxObjects = 1000000;
const uint64_t kMaxLun = 16383;

bool count_field(const SimSeedRecord &record, const char *key, bool required, uint64_t &value, std::string &error) {
    const std::string text = record.get(key);
    if (text.empty() && !required) return true;
    if (!sim_parse_u64(text, value) || value > kMaxObjects) {
        error = std::string("scale needs ") + key + " as a number up to " + std::to_string(kMaxObjects);
        return false;
    }
    return true;
}

std::string hex(unsigned long value, int width) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*lX", width, value);
    return text;
}

bool seed_scale(SimModel &model, const SimSeedRecord &record, std::string &error) {
    for (const auto &kv : record.attrs) {
        static const std::set<std::string> known = {"vvols", "hosts", "vluns_per_host", "vluns", "paths", "cpg", "sizemb", "luns"};
        if (!known.count(kv.first)) {
            error = "unknown scale field \"" + kv.first + "\"";
            return false;
        }
    }
    uint64_t vvols = 0, hosts = 0, perHost = 0, vluns = 0, paths = 1, sizemb = 1024, luns = 0;
    const bool total = !record.get("vluns").empty();
    if (total == !record.get("vluns_per_host").empty()) {
        error = "scale needs one of vluns_per_host and vluns";
        return false;
    }
    if (!count_field(record, "vvols", true, vvols, error) || !count_field(record, "hosts", true, hosts, error) ||
        !count_field(record, total ? "vluns" : "vluns_per_host", true, total ? vluns : perHost, error) ||
        !count_field(record, "paths", false, paths, error) || !count_field(record, "sizemb", false, sizemb, error) ||
        !count_field(record, "luns", false, luns, error))
        return false;
    if (luns && !hosts) {
        error = "scale LUNs need a host to be exported to";
        return false;
    }
    if (paths < 1 || paths > 4) {
        error = "scale gives each host 1 to 4 paths";
        return false;
    }
    if (!total) vluns = hosts * perHost;
    if (hosts > 0xFFFF || (vluns && (!hosts || (vluns + hosts - 1) / hosts > kMaxLun))) {
        error = "scale holds at most 65535 hosts of at most 16383 VLUNs each";
        return false;
    }
    if (vluns && !vvols) {
        error = "scale VLUNs need VVols to export";
        return false;
    }
    const std::string cpgName =
        record.get("cpg", model.volumes.cpgs.empty() ? std::string() : model.volumes.cpgs.begin()->first);
    auto cpg = model.volumes.cpgs.find(cpgName);
    if (cpg == model.volumes.cpgs.end()) {
        error = "scale needs a seeded CPG" + (cpgName.empty() ? std::string() : " named " + cpgName);
        return false;
    }
    const std::string domain = cpg->second.fields["domain"];

    std::set<std::string> names;
    for (const auto &e : model.volumes.volumes) names.insert(e.second.get("name"));
    const std::string blocks = std::to_string(sizemb * 2048);
    std::vector<std::string> created;
    created.reserve(vvols);
    for (uint64_t i = 0; i < vvols; ++i) {
        const long id = model.volumes.next_volume_id;
        if (model.volumes.volumes.count(id)) {
            error = "scale volume id " + std::to_string(id) + " is taken";
            return false;
        }
        const std::string vm = std::to_string(i / 4);
        const bool config = i % 4 == 0;
        SimVolume vv;
        auto &f = vv.fields;
        f["name"] = (config ? "cfg-vm" : "dat-vm") + vm + "-" + hex(static_cast<unsigned long>(id), 8);
        if (!names.insert(f["name"]).second) {
            error = "scale volume " + f["name"] + " exists already";
            return false;
        }
        f["usr_cpg_name"] = f["snp_cpg_name"] = cpgName;
        f["virtualsz"] = blocks;
        f["tptype"] = "snap";
        vv.keyvalues = {{"VP-MD-VMW_VVolType", config ? "Config" : "Data"},
                        {"VP-MD-VMW_VmID", "vm-" + vm},
                        {"VP-MD-VMW_VVolName", "vm" + vm}};
        sim_volume_defaults(model, vv);
        created.push_back(f["name"]);
        model.volumes.volumes[id] = std::move(vv);
    }

    for (uint64_t h = 0; h < hosts; ++h) {
        SimSeedRecord host;
        host.keyword = "host";
        host.attrs = {{"name", "esx" + std::to_string(h)}};
        for (uint64_t p = 0; p < paths; ++p)
            host.attrs.emplace_back("fc", "1000000" + hex(p, 1) + "C95C" + hex(h, 4) + " " + std::to_string(p % 2) +
                                              ":0:" + std::to_string(p / 2 + 1));
        if (domain != "-") host.attrs.emplace_back("domain", domain);
        if (model.hosts.hosts.count(host.get("name"))) {
            error = "scale host " + host.get("name") + " exists already";
            return false;
        }
        if (!sim_seed_record(model, host, error)) return false;
    }
    for (uint64_t k = 0; k < vluns; ++k) {
        SimVlun v;
        v.vname = created[k % vvols];
        v.lun = std::to_string(k / hosts + 1);
        v.hname = "esx" + std::to_string(k % hosts);
        v.id = std::to_string(model.map.next_vlun_id++);
        model.map.vluns.push_back(std::move(v));
    }
    const uint64_t firstLun = (vluns + hosts - 1) / std::max<uint64_t>(hosts, 1) + 1;
    for (uint64_t k = 0; k < luns; ++k) {
        const long id = model.volumes.next_volume_id;
        SimVolume vv;
        auto &f = vv.fields;
        f["id"] = std::to_string(id);
        f["name"] = "lun-" + hex(static_cast<unsigned long>(id), 8);
        if (model.volumes.volumes.count(id) || !names.insert(f["name"]).second) {
            error = "scale volume " + f["name"] + " exists already";
            return false;
        }
        f["usr_cpg_name"] = f["snp_cpg_name"] = cpgName;
        f["virtualsz"] = f["usrsz"] = blocks;
        sim_volume_defaults(model, vv);
        SimVlun v;
        v.vname = f["name"];
        v.lun = std::to_string(firstLun + k);
        v.hname = "esx0";
        v.id = std::to_string(model.map.next_vlun_id++);
        model.volumes.volumes[id] = std::move(vv);
        model.map.vluns.push_back(std::move(v));
    }
    return true;
}

const bool registered = [] {
    sim_register_seed("scale", seed_scale);
    return true;
}();

}  // namespace
