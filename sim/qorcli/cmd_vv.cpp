// Volumes.
// Seed: "vv name=<n> [id=<n>] [wwn=<hex>] [sizemb=<MiB>] [<getvv field>=<value> ...]
// [kv.<key>=<value> ...] [<list>.<member>=<value> ...]", where <list> is one of sadmstat,
// sdatastat, susrstat, lddata_user, lddata_snp, lddata_adm. A volume in a CPG takes the CPG's
// domain unless it names its own.
// Commands: "getvv -showbulkvvs [<name>...] [-wwn <wwn>] [-filter <field>=<v>[|<v>...]]
// [-ifkv {pairs}] [-ifkm {pairs}]", "getvv_sliced -field f1,f2, [-filter k=v,]".
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "sim_family.h"
#include "sim_keyvalues.h"
#include "sim_volumes.h"

namespace {

const char *const ENTRY_LISTS[] = {"sadmstat", "sdatastat", "susrstat", "lddata_user", "lddata_snp", "lddata_adm"};

bool is_entry_list(const std::string &name) {
    for (const char *l : ENTRY_LISTS)
        if (name == l) return true;
    return false;
}

// An array member word as the client's array reader splits it: braced only with blanks.
std::string member_word(const std::string &value) {
    if (value.empty()) return "{}";
    if (value.find(' ') != std::string::npos) return "{" + value + "}";
    return value;
}

std::vector<std::string> members_of(const std::string &list) {
    std::vector<std::string> out;
    if (list.compare(0, 7, "lddata_") == 0) {
        if (const SimLayout *l = sim_find_layout("lddata")) out = l->fields;
        return out;
    }
    if (const SimLayout *l = sim_find_layout("getvv"))
        for (const std::string &f : l->fields)
            if (f.compare(0, 6, "sstat,") == 0) out.push_back(f.substr(6));
    return out;
}

std::string vv_row(const SimVolume &vv) {
    const SimLayout *layout = sim_find_layout("getvv");
    std::string items;
    for (const std::string &f : layout->fields) {
        if (f.compare(0, 6, "sstat,") == 0) continue;  // describes the lists, carries no item
        std::string item;
        if (is_entry_list(f)) {
            auto e = vv.entries.find(f);
            if (e == vv.entries.end()) {
                item = "{}";
            } else {
                for (const std::string &m : members_of(f)) {
                    auto v = e->second.find(m);
                    item += (item.empty() ? "" : " ") + member_word(v == e->second.end() ? "" : v->second);
                }
                item = "{" + item + "}";
            }
        } else {
            item = sim_word(vv.get(f));
        }
        items += (items.empty() ? "" : " ") + item;
    }
    return "{" + items + "}";
}

bool seed_vv(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimVolume vv;
    for (const auto &kv : record.attrs) {
        size_t dot = kv.first.find('.');
        if (kv.first.compare(0, 3, "kv.") == 0) {
            vv.keyvalues.emplace_back(kv.first.substr(3), kv.second);
        } else if (dot != std::string::npos && is_entry_list(kv.first.substr(0, dot))) {
            vv.entries[kv.first.substr(0, dot)][kv.first.substr(dot + 1)] = kv.second;
        } else if (kv.first == "sizemb") {
            long long blocks = std::atoll(kv.second.c_str()) * 2048;
            vv.fields["virtualsz"] = vv.fields["usrsz"] = vv.fields["usrszr"] = std::to_string(blocks);
        } else {
            vv.fields[kv.first] = kv.second;
        }
    }
    if (vv.get("name").empty()) {
        error = "vv without name";
        return false;
    }
    if (sim_find_volume(model, vv.get("name"))) {
        error = "vv " + vv.get("name") + " twice";
        return false;
    }
    sim_volume_defaults(model, vv);
    long id = std::atol(vv.get("id").c_str());
    if (model.volumes.volumes.count(id)) {
        error = "vv id " + vv.get("id") + " twice";
        return false;
    }
    model.volumes.volumes[id] = vv;
    return true;
}

bool matches_filter(const SimVolume &vv, const std::string &filter) {
    size_t eq = filter.find('=');
    if (eq == std::string::npos) return false;
    const std::string value = vv.get(filter.substr(0, eq));
    std::string alternatives = filter.substr(eq + 1);
    size_t start = 0;
    for (;;) {
        size_t bar = alternatives.find('|', start);
        if (alternatives.substr(start, bar == std::string::npos ? std::string::npos : bar - start) == value)
            return true;
        if (bar == std::string::npos) return false;
        start = bar + 1;
    }
}

// A name pattern with "*" standing for any run of characters.
bool glob(const std::string &pattern, const std::string &text) {
    size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string cmd_getvv(SimContext &ctx, const SimCommand &cmd) {
    std::vector<std::string> names, filters;
    std::string wwn;
    SimKeyValues ifkv, ifkm;
    bool bulk = false;
    for (size_t i = 0; i < cmd.args.size(); ++i) {
        const std::string &a = cmd.args[i];
        bool takes = a == "-wwn" || a == "-filter" || a == "-ifkv" || a == "-ifkm";
        if (takes && i + 1 >= cmd.args.size()) return sim_error("Option " + a + " needs a value");
        if (a == "-showbulkvvs") bulk = true;
        else if (a == "-wwn") wwn = cmd.args[++i];
        else if (a == "-filter") filters.push_back(cmd.args[++i]);
        else if (a == "-ifkv") ifkv = sim_kv_parse(cmd.args[++i]);
        else if (a == "-ifkm") ifkm = sim_kv_parse(cmd.args[++i]);
        else if (!a.empty() && a[0] == '-') return sim_error("Invalid option " + a);
        else names.push_back(a);
    }
    if (!bulk) return sim_error("getvv without -showbulkvvs is not supported");
    std::string payload;
    for (const auto &e : ctx.model.volumes.volumes) {
        const SimVolume &vv = e.second;
        if (!sim_user_sees_domain(ctx.user, vv.get("domain"))) continue;
        if (!wwn.empty() && !sim_iequals(wwn, vv.get("wwn"))) continue;
        bool named = names.empty();
        for (const std::string &n : names) named = named || glob(n, vv.get("name"));
        if (!named) continue;
        bool pass = true;
        for (const std::string &f : filters) pass = pass && matches_filter(vv, f);
        if (!pass || !sim_kv_matches(vv.keyvalues, ifkv) || !sim_kv_matches(vv.keyvalues, ifkm)) continue;
        payload += (payload.empty() ? "" : " ") + vv_row(vv);
    }
    return sim_ok(payload);
}

std::vector<std::string> comma_list(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

std::string cmd_getvv_sliced(SimContext &ctx, const SimCommand &cmd) {
    std::vector<std::string> fields, filters;
    for (size_t i = 0; i < cmd.args.size(); ++i) {
        const std::string &a = cmd.args[i];
        if ((a == "-field" || a == "-filter") && i + 1 < cmd.args.size()) {
            (a == "-field" ? fields : filters) = comma_list(cmd.args[++i]);
        } else {
            return sim_error("Invalid option " + a);
        }
    }
    if (fields.empty()) return sim_error("getvv_sliced needs -field");
    std::string payload;
    for (const auto &e : ctx.model.volumes.volumes) {
        const SimVolume &vv = e.second;
        if (!sim_user_sees_domain(ctx.user, vv.get("domain"))) continue;
        bool pass = true;
        for (const std::string &f : filters) pass = pass && matches_filter(vv, f);
        if (!pass) continue;
        std::string row;
        for (size_t i = 0; i < fields.size(); ++i) row += (i ? " " : "") + vv.get(fields[i]);
        payload += (payload.empty() ? "" : " ") + ("{" + row + "}");
    }
    return sim_ok(payload);
}

const bool registered = [] {
    sim_register_seed("vv", seed_vv);
    sim_register_command("getvv", cmd_getvv);
    sim_register_command("getvv_sliced", cmd_getvv_sliced);
    return true;
}();

}  // namespace

SimVolume *sim_find_volume(SimModel &model, const std::string &name) {
    for (auto &e : model.volumes.volumes)
        if (e.second.get("name") == name) return &e.second;
    return nullptr;
}

SimVolume *sim_find_volume_wwn(SimModel &model, const std::string &wwn) {
    for (auto &e : model.volumes.volumes)
        if (sim_iequals(e.second.get("wwn"), wwn)) return &e.second;
    return nullptr;
}

void sim_volume_defaults(SimModel &model, SimVolume &vv) {
    auto &f = vv.fields;
    long id = f["id"].empty() ? model.volumes.next_volume_id : std::atol(f["id"].c_str());
    if (id >= model.volumes.next_volume_id) model.volumes.next_volume_id = id + 1;
    f["id"] = std::to_string(id);
    if (f["wwn"].empty()) {
        char wwn[40];
        std::snprintf(wwn, sizeof wwn, "6%015lX%016lX", 0x5E1F00ul, static_cast<unsigned long>(id));
        f["wwn"] = wwn;
    }
    auto dflt = [&f](const char *field, const std::string &value) {
        if (f[field].empty()) f[field] = value;
    };
    dflt("prnt", "-2");
    dflt("physprnt", "-2");
    dflt("copyofid", "-2");
    dflt("baseid", f["id"]);
    dflt("blocksize", "512");
    dflt("tptype", "none");
    dflt("isRO", "0");
    dflt("tdvv", "0");
    dflt("ro", "0");
    dflt("virtualsz", "0");
    dflt("usrsz", "0");
    dflt("usrszr", "0");
    dflt("admszr", "0");
    dflt("space_committed", "0");
    dflt("space_unshared", "0");
    dflt("space_ts", "0");
    dflt("creatimeSecs", std::to_string(static_cast<long>(std::time(nullptr))));
    if (f["domain"].empty()) {
        auto cpg = model.volumes.cpgs.find(f["usr_cpg_name"]);
        f["domain"] = cpg != model.volumes.cpgs.end() && !cpg->second.fields["domain"].empty()
                          ? cpg->second.fields["domain"]
                          : "-";
    }
    auto cpg = model.volumes.cpgs.find(f["usr_cpg_name"]);
    if (cpg != model.volumes.cpgs.end()) {
        dflt("usrcpgid", cpg->second.fields["id"]);
        dflt("cpgid", cpg->second.fields["id"]);
    }
}
