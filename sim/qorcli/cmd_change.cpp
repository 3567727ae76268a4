// Changes with their events (sim_change.h), and the seed's script steps.
// Seed: "script after=<ms> <change>".
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "sim_change.h"
#include "sim_event.h"
#include "sim_volumes.h"

namespace {

// What a change has to say about its event; log turns it into a SimEvent with one component. Node
// "0" stands unless the caller sets another.
struct Logged {
    std::string cls, type, data;
    SimEventComp comp;
    std::string node = "0";
};

SimEventComp comp(const std::string &type, const std::string &id, const std::string &name) {
    SimEventComp c;
    c.type = type;
    c.id = id;
    c.name = name;
    return c;
}

// The change functions call this after they have altered the model, so a refused change logs
// nothing here.
void log(SimModel &model, const Logged &l) {
    SimEvent e;
    e.node = l.node;
    e.cls = l.cls;
    e.type = l.type;
    e.data = l.data;
    e.comps.push_back(l.comp);
    sim_model_log_event(model, e);
}

// An attribute that is present but empty counts as missing. The error names the first such key in
// the order given, e.g. "cpg.move needs domain".
bool need(const SimSeedRecord &r, std::initializer_list<const char *> keys, std::string &error) {
    for (const char *k : keys) {
        if (r.get(k).empty()) {
            error = r.keyword + " needs " + k;
            return false;
        }
    }
    return true;
}

// The pointer leads into the model's map, so it must not be used after that CPG is erased.
SimCpg *find_cpg(SimModel &model, const std::string &name, std::string &error) {
    auto it = model.volumes.cpgs.find(name);
    if (it == model.volumes.cpgs.end()) {
        error = "no CPG " + name;
        return nullptr;
    }
    return &it->second;
}

// "-" stands for no domain and is accepted without a lookup.
bool domain_known(const SimModel &model, const std::string &domain) {
    return domain == "-" || model.users.domains.count(domain) != 0;
}

// ---- CPGs ----

bool cpg_create(SimModel &model, const SimSeedRecord &r, std::string &error) {
    // Retags a copy of the record as "cpg" and passes it to the seed code, so a CPG made at run
    // time gets the same defaults and the same refusal of duplicates as a seeded one. The domain
    // is checked first because the cpg seed handler stores whatever domain it is given.
    if (!need(r, {"name"}, error)) return false;
    if (!domain_known(model, r.get("domain", "-"))) {
        error = "no domain " + r.get("domain");
        return false;
    }
    SimSeedRecord seed = r;
    seed.keyword = "cpg";
    if (!sim_seed_record(model, seed, error)) return false;
    SimCpg &cpg = model.volumes.cpgs[r.get("name")];
    // Every CPG carries the id of its capability profile.
    if (cpg.fields["uuid"].empty()) {
        char uuid[40];
        // The id fills the last group, padded with zeros to 12 digits: id 7 gives
        // 5e1f0000-0000-4000-8000-000000000007. That is 36 characters and the terminator, within
        // the buffer of 40.
        std::snprintf(uuid, sizeof uuid, "5e1f0000-0000-4000-8000-%012ld", std::atol(cpg.fields["id"].c_str()));
        cpg.fields["uuid"] = uuid;
    }
    log(model, {"evt_class_config_add", "evt_new_obj", "CPG " + r.get("name") + " created",
                comp("comp_sw_cp", cpg.fields["id"], r.get("name"))});
    return true;
}

bool cpg_remove(SimModel &model, const SimSeedRecord &r, std::string &error) {
    if (!need(r, {"name"}, error)) return false;
    SimCpg *cpg = find_cpg(model, r.get("name"), error);
    if (!cpg) return false;
    // Copied before the erase, which destroys the entry cpg points to; the event still needs both.
    const std::string id = cpg->fields["id"], name = r.get("name");
    model.volumes.cpgs.erase(name);
    log(model, {"evt_class_config_del", "evt_removed_obj", "CPG " + name + " removed", comp("comp_sw_cp", id, name)});
    return true;
}

// Moving to "-" takes the CPG out of its domain. The move is logged even when the CPG is already
// in the target domain.
bool cpg_move(SimModel &model, const SimSeedRecord &r, std::string &error) {
    if (!need(r, {"name", "domain"}, error)) return false;
    SimCpg *cpg = find_cpg(model, r.get("name"), error);
    if (!cpg) return false;
    const std::string to = r.get("domain");
    if (!domain_known(model, to)) {
        error = "no domain " + to;
        return false;
    }
    // Read before it is overwritten, because the event text names both the old and the new domain.
    const std::string from = cpg->fields["domain"];
    cpg->fields["domain"] = to;
    log(model, {"evt_class_config_mod", "evt_changed_obj_conf",
                "CPG " + r.get("name") + " moved from domain " + from + " to domain " + to,
                comp("comp_sw_cp", cpg->fields["id"], r.get("name"))});
    return true;
}

// Sets plain getcpg fields by name. The id stays fixed, and the domain is left to cpg.move, which
// checks that the domain exists and logs the move as such.
bool cpg_change(SimModel &model, const SimSeedRecord &r, std::string &error) {
    if (!need(r, {"name"}, error)) return false;
    SimCpg *cpg = find_cpg(model, r.get("name"), error);
    if (!cpg) return false;
    const std::set<std::string> fields = sim_layout_names("getcpg");
    // All keys are checked before the loop below writes any, so one bad key leaves the CPG as it
    // was.
    for (const auto &kv : r.attrs) {
        if (kv.first == "name") continue;
        if (kv.first == "id" || kv.first == "domain" || !fields.count(kv.first)) {
            error = "cpg.change cannot set \"" + kv.first + "\"";
            return false;
        }
    }
    for (const auto &kv : r.attrs)
        if (kv.first != "name") cpg->fields[kv.first] = kv.second;
    log(model, {"evt_class_config_mod", "evt_changed_obj_conf", "CPG " + r.get("name") + " changed",
                comp("comp_sw_cp", cpg->fields["id"], r.get("name"))});
    return true;
}

// ---- domains ----

bool domain_add(SimModel &model, const SimSeedRecord &r, std::string &error) {
    // Refuses a name already taken, then lets the seed's "domain" record build the entry. The
    // entry is read back from the model afterwards because the event needs the id it ended up
    // with.
    if (!need(r, {"name"}, error)) return false;
    if (model.users.domains.count(r.get("name"))) {
        error = "domain " + r.get("name") + " exists";
        return false;
    }
    SimSeedRecord seed = r;
    seed.keyword = "domain";
    if (!sim_seed_record(model, seed, error)) return false;
    const SimDomain &d = model.users.domains[r.get("name")];
    log(model, {"evt_class_config_add", "evt_new_obj", "Domain " + d.name + " created", comp("comp_sw_domain", d.id, d.name)});
    return true;
}

// Shared lookup of the domain changes. On success d points into the model's map and is valid until
// that domain is erased; on failure d is left as it was.
bool domain_find(SimModel &model, const SimSeedRecord &r, SimDomain *&d, std::string &error) {
    if (!need(r, {"name"}, error)) return false;
    auto it = model.users.domains.find(r.get("name"));
    if (it == model.users.domains.end()) {
        error = "no domain " + r.get("name");
        return false;
    }
    d = &it->second;
    return true;
}

// A CPG in the domain blocks the removal, and the error names the first one found in map order.
// Move or remove such CPGs first.
bool domain_remove(SimModel &model, const SimSeedRecord &r, std::string &error) {
    SimDomain *d = nullptr;
    if (!domain_find(model, r, d, error)) return false;
    // The array refuses to remove a domain that still holds objects.
    for (const auto &c : model.volumes.cpgs) {
        auto f = c.second.fields.find("domain");
        if (f != c.second.fields.end() && f->second == d->name) {
            error = "domain " + d->name + " holds CPG " + c.first;
            return false;
        }
    }
    // A full copy, since d points to the entry about to be erased and the event is logged after
    // that.
    const SimDomain gone = *d;
    model.users.domains.erase(gone.name);
    log(model, {"evt_class_config_del", "evt_removed_obj", "Domain " + gone.name + " removed",
                comp("comp_sw_domain", gone.id, gone.name)});
    return true;
}

// Without a comment attribute the old text stays, yet the change still succeeds and logs its
// event.
bool domain_change(SimModel &model, const SimSeedRecord &r, std::string &error) {
    SimDomain *d = nullptr;
    if (!domain_find(model, r, d, error)) return false;
    d->comments = r.get("comment", d->comments);
    log(model, {"evt_class_config_mod", "evt_changed_obj_conf", "Domain " + d->name + " changed",
                comp("comp_sw_domain", d->id, d->name)});
    return true;
}

// ---- hosts and VLUNs ----

bool host_rename(SimModel &model, const SimSeedRecord &r, std::string &error) {
    // Hosts are keyed by name, so a rename takes the entry out and puts it back under the new key,
    // then rewrites the name where VLUNs and host sets refer to it. A new place that stores host
    // names has to be added here as well. Renaming a host to its own name is refused as "exists".
    if (!need(r, {"name", "to"}, error)) return false;
    auto &hosts = model.hosts.hosts;
    const std::string from = r.get("name"), to = r.get("to");
    auto it = hosts.find(from);
    if (it == hosts.end() || hosts.count(to)) {
        error = it == hosts.end() ? "no host " + from : "host " + to + " exists";
        return false;
    }
    // Taken before the erase, which invalidates the iterator; id and paths carry over with the
    // copy.
    SimHost h = it->second;
    hosts.erase(it);
    h.name = to;
    hosts[to] = h;
    for (SimVlun &v : model.map.vluns)
        if (v.hname == from) v.hname = to;
    for (auto &s : model.hosts.hostsets)
        std::replace(s.second.members.begin(), s.second.members.end(), from, to);
    // The array names the host as it was known until now.
    log(model, {"evt_class_status_mod", "evt_comp_state_change", "Host " + from + " renamed to " + to + ", state Normal ",
                comp("comp_sw_host", h.id, from)});
    return true;
}

// An iSCSI path is known by its iscsi_name, any other type by its wwn; a path without that field
// gives an empty string.
std::string path_id(const SimHostPath &p) {
    auto f = p.fields.find(p.type == "iscsi" ? "iscsi_name" : "wwn");
    return f == p.fields.end() ? std::string() : f->second;
}

// The array port of the path, from its lpid field, or an empty string when the field is absent.
std::string path_port(const SimHostPath &p) {
    auto f = p.fields.find("lpid");
    return f == p.fields.end() ? std::string() : f->second;
}

// The VLUN's own event, then one notice per path of the host that the volume is connected on or
// disconnected from (none for a volume set, which has no volume of its own).
void log_vlun(SimModel &model, const SimVlun &v, bool added) {
    // Works from the VLUN passed in and does not look for it in the model, so vlun_remove can call
    // it with a copy after the erase.
    log(model, {added ? "evt_class_config_add" : "evt_class_config_del", added ? "evt_new_obj" : "evt_removed_obj",
                "VLUN " + v.vname + " " + v.lun + " " + v.hname + (added ? " created" : " removed"),
                comp("comp_sw_vlun", v.id, v.vname)});
    // The volume and the host are looked up by name and must still be in the model for the path
    // notices; if either is not found, the VLUN's own event is the only one.
    SimVolume *vv = sim_find_volume(model, v.vname);
    auto host = model.hosts.hosts.find(v.hname);
    if (!vv || host == model.hosts.hosts.end()) return;
    for (const SimHostPath &p : host->second.paths) {
        // The two wordings differ in their tail: a connect ends "to host <id> target <port>", a
        // disconnect "on host <id>-<port>".
        std::string text = (added ? "Connect vv " : "Disconnect vv ") + v.vname + " at lun " + v.lun + " lun_wwn " +
                           vv->get("wwn") +
                           (added ? " to host " + path_id(p) + " target " + path_port(p)
                                  : " on host " + path_id(p) + "-" + path_port(p));
        log(model, {"evt_class_notify", "evt_notify", text, comp("comp_sw_vv", vv->get("id"), v.vname)});
    }
}

// Checks that the volume or volume set, the host and the LUN fit together before the seed code
// adds the record, so a refusal at these checks leaves the model unchanged and logs nothing.
bool vlun_add(SimModel &model, const SimSeedRecord &r, std::string &error) {
    if (!need(r, {"vv", "lun", "host"}, error)) return false;
    // For a name with a prefix the part after the colon is looked up as a volume set, "set:db" as
    // "db". Without a colon, find gives npos, and npos + 1 wraps to 0, so the whole name is looked
    // up.
    if (!sim_find_volume(model, r.get("vv")) && !model.map.vvsets.count(r.get("vv").substr(r.get("vv").find(':') + 1))) {
        error = "no volume " + r.get("vv");
        return false;
    }
    if (!model.hosts.hosts.count(r.get("host"))) {
        error = "no host " + r.get("host");
        return false;
    }
    // A LUN may be used once per host, while the same number on another host is fine. LUNs are
    // compared as text.
    for (const SimVlun &o : model.map.vluns) {
        if (o.hname == r.get("host") && o.lun == r.get("lun")) {
            error = "LUN " + o.lun + " is in use on host " + o.hname;
            return false;
        }
    }
    SimSeedRecord seed = r;
    seed.keyword = "vlun";
    if (!sim_seed_record(model, seed, error)) return false;
    // Relies on the seed's "vlun" handler appending to the end of the list; an insertion anywhere
    // else would log the wrong VLUN.
    log_vlun(model, model.map.vluns.back(), true);
    return true;
}

// Volume, LUN and host must all match as text, and the first match alone is removed.
bool vlun_remove(SimModel &model, const SimSeedRecord &r, std::string &error) {
    if (!need(r, {"vv", "lun", "host"}, error)) return false;
    auto &vl = model.map.vluns;
    auto it = std::find_if(vl.begin(), vl.end(), [&r](const SimVlun &v) {
        return v.vname == r.get("vv") && v.lun == r.get("lun") && v.hname == r.get("host");
    });
    if (it == vl.end()) {
        error = "no VLUN " + r.get("vv") + " " + r.get("lun") + " " + r.get("host");
        return false;
    }
    // Copied first, because erase invalidates the iterator and log_vlun needs the names, LUN and
    // id.
    const SimVlun gone = *it;
    vl.erase(it);
    log_vlun(model, gone, false);
    return true;
}

// ---- nodes, volumes, system ----

bool node_state(SimModel &model, const SimSeedRecord &r, std::string &error, bool up) {
    // Serves both node.down and node.up. The state is set whatever it was before, so repeating a
    // change logs the event again.
    if (!need(r, {"pos"}, error)) return false;
    const int pos = std::atoi(r.get("pos").c_str());
    for (SimNode &n : model.system.nodes) {
        // atoi turns text that is no number into 0, which would pick node 0; the digit check on
        // the raw text keeps that from matching.
        if (n.pos != pos || !sim_digits(r.get("pos"), 2)) continue;
        n.fields["nstat"] = up ? "online" : "offline";
        // The event names the node by its number.
        log(model, {"evt_class_status_mod", "evt_comp_state_change",
                    "Node " + std::to_string(pos) + (up ? " state changed to Normal" : " state changed to Failed"),
                    comp("comp_hw_node", std::to_string(pos), "node" + std::to_string(pos))});
        return true;
    }
    error = "no node " + r.get("pos");
    return false;
}

// The volume keeps its place in the map and only its name field changes, unlike a host, which
// moves to a new key. Everything that refers to it by name follows: copies through copyofname,
// VLUNs and volume sets. The event carries the new name as its component, where host.rename gives
// the old one.
bool vv_rename(SimModel &model, const SimSeedRecord &r, std::string &error) {
    if (!need(r, {"name", "to"}, error)) return false;
    const std::string from = r.get("name"), to = r.get("to");
    SimVolume *vv = sim_find_volume(model, from);
    // A target name in use is refused, as two volumes of one name could not be told apart by
    // sim_find_volume.
    if (!vv || sim_find_volume(model, to)) {
        error = !vv ? "no volume " + from : "volume " + to + " exists";
        return false;
    }
    for (auto &e : model.volumes.volumes)
        if (e.second.get("copyofname") == from) e.second.fields["copyofname"] = to;
    vv->fields["name"] = to;
    for (SimVlun &v : model.map.vluns)
        if (v.vname == from) v.vname = to;
    for (auto &s : model.map.vvsets) std::replace(s.second.members.begin(), s.second.members.end(), from, to);
    log(model, {"evt_class_config_mod", "evt_changed_obj_conf", "VV " + from + " renamed to " + to,
                comp("comp_sw_vv", vv->get("id"), to)});
    return true;
}

// Keeps the state in the volume's tdvv field as "1" or "0". Any value other than on or off is
// refused before the volume is touched.
bool vv_dedup(SimModel &model, const SimSeedRecord &r, std::string &error) {
    if (!need(r, {"name", "dedup"}, error)) return false;
    const std::string state = r.get("dedup");
    SimVolume *vv = sim_find_volume(model, r.get("name"));
    if (!vv || (state != "on" && state != "off")) {
        error = !vv ? "no volume " + r.get("name") : "vv.dedup needs dedup=on or dedup=off";
        return false;
    }
    vv->fields["tdvv"] = state == "on" ? "1" : "0";
    log(model, {"evt_class_status_mod", "evt_vv_dedup_notification",
                "VV " + r.get("name") + (state == "on" ? " enabled for DEDUP" : " disabled for DEDUP"),
                comp("comp_sw_vv", vv->get("id"), r.get("name"))});
    return true;
}

// The event's component is the system manager with an empty id, since the system name belongs to
// no numbered object.
bool system_name(SimModel &model, const SimSeedRecord &r, std::string &error) {
    if (!need(r, {"name"}, error)) return false;
    model.system.fields["name"] = r.get("name");
    log(model, {"evt_class_notify", "evt_notify", "MC_SETPARM SystemName " + r.get("name"),
                comp("comp_sw_sysmgr", "", "sysmgr")});
    return true;
}

// Logs the event and alters nothing else in the model, so it cannot fail and leaves the error
// parameter unnamed. Without a feature attribute the word "license" takes its place.
bool license_change(SimModel &model, const SimSeedRecord &r, std::string &) {
    const std::string feature = r.get("feature", "license");
    log(model, {"evt_class_config_mod", "evt_changed_obj_conf", "License " + feature + " changed",
                comp("comp_sw_license", "", feature)});
    return true;
}

// A notice of the array's own that changes no object, as the seed's "event" record logs it.
bool event_log(SimModel &model, const SimSeedRecord &r, std::string &error) {
    SimSeedRecord seed = r;
    seed.keyword = "event";
    return sim_seed_record(model, seed, error);
}

// The common shape of a change: true when done, or false with the reason in the string. The
// functions take no lock themselves.
typedef std::function<bool(SimModel &, const SimSeedRecord &, std::string &)> Change;

// The table is built on the first call, so it does not depend on the order in which static objects
// are initialised. A new change needs an entry here to be accepted both in script steps and in
// sim_apply_change.
const std::map<std::string, Change> &changes() {
    static const std::map<std::string, Change> table = {
        {"cpg.create", cpg_create},
        {"cpg.remove", cpg_remove},
        {"cpg.move", cpg_move},
        {"cpg.change", cpg_change},
        {"domain.add", domain_add},
        {"domain.remove", domain_remove},
        {"domain.change", domain_change},
        {"host.rename", host_rename},
        {"vlun.add", vlun_add},
        {"vlun.remove", vlun_remove},
        {"node.down", [](SimModel &m, const SimSeedRecord &r, std::string &e) { return node_state(m, r, e, false); }},
        {"node.up", [](SimModel &m, const SimSeedRecord &r, std::string &e) { return node_state(m, r, e, true); }},
        {"vv.rename", vv_rename},
        {"vv.dedup", vv_dedup},
        {"system.name", system_name},
        {"license.change", license_change},
        {"event.log", event_log},
    };
    return table;
}

// Checks the syntax and that the keyword is in the table. Missing attributes or unknown objects
// come to light when the change runs, which suits a script step whose object an earlier step
// creates.
bool read_change(const std::string &text, SimSeedRecord &record, std::string &error) {
    if (!sim_parse_record(text, record, error)) return false;
    if (!changes().count(record.keyword)) {
        error = "unknown change \"" + record.keyword + "\"";
        return false;
    }
    return true;
}

// The change is parsed here just to reject a malformed or unknown one while the seed is being
// read. The parsed record is then dropped, and the step keeps the text with its seed line and
// delay.
bool seed_script(SimModel &model, const SimSeedRecord &r, std::string &error) {
    SimScriptStep step;
    step.line = r.line;
    step.change = r.get("change");
    SimSeedRecord change;
    // Covers a missing or non-numeric delay as well as a missing change, so atol below gets plain
    // digits.
    if (!sim_digits(r.get("after"), 9) || step.change.empty()) {
        error = "script needs after=<ms> and a change";
        return false;
    }
    if (!read_change(step.change, change, error)) return false;
    step.after_ms = std::atol(r.get("after").c_str());
    model.script.push_back(step);
    return true;
}

const bool registered = [] {
    sim_register_seed("script", seed_script);
    return true;
}();

}  // namespace

// Runs a parsed change on the model without taking a lock or notifying anyone. The keyword is
// checked again because a caller may pass a record that did not come through read_change.
bool sim_change_model(SimModel &model, const SimSeedRecord &change, std::string &error) {
    auto it = changes().find(change.keyword);
    if (it == changes().end()) {
        error = "unknown change \"" + change.keyword + "\"";
        return false;
    }
    return it->second(model, change, error);
}

// The way to apply a change to a running simulator: parse, change the model under its lock, then
// notify. Parsing comes first so that bad text is refused without taking the lock.
bool sim_apply_change(QorSim &sim, const std::string &change, std::string &error) {
    SimSeedRecord record;
    if (!read_change(change, record, error)) return false;
    bool ok;
    {
        // Held to the end of this block, so it is released before notifyModelChanged is called. A
        // refused change notifies nobody.
        auto lock = sim.modelLock();
        ok = sim_change_model(sim.model(), record, error);
    }
    if (ok) sim.notifyModelChanged();
    return ok;
}
