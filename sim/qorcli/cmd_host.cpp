// Hosts with their paths, and host sets.
// Seed: "host name=<h> [id=<n>] [domain=<d>] [persona=<p>] [uuid=<u>]
//        [location= ipaddr= os= model= contact= comment=] [chap_enabled= chap_name= target_chap_enabled=
//        target_chap_name=] [ha.<member>=<v> ...]
//        fc={<wwn> [<lpid> [<hbafirmver> <hbavendor> <hbamodel> <hbadrvver> <hostspeed>]]} ...
//        iscsi={<iscsi name> [<lpid> [<ipaddr> [<hostspeed>]]]} ..." (paths in the order given);
//       "hostset name=<s> [id=<n>] [domain=<d>] [comment=<c>] member=<host> ...".
// Commands: "gethost [<name>]", "gethostset [-name <s>]".
#include <algorithm>

#include "sim_family.h"

namespace {

// Seeds hosts and host sets into the model and answers queries about them. At start-up the seed
// and command functions are registered; the seed functions check a record and store it by name in
// model.hosts, which the commands later read. gethost writes a host by walking the "gethost"
// layout, whose "array,member" names decide nesting and order, while gethostset hands flat rows to
// sim_rows. Order matters when seeding: a domain must exist before a host that names it, and a
// host before a set that lists it.
const char *const kDescMembers[] = {"location", "ipaddr", "os", "model", "contact", "comment"};
// seed_host keeps these in h.chap under the same names, and host_row looks them up by the member
// part of "chap,<member>", so the spelling here has to match the layout for a value to show.
const char *const kChapMembers[] = {"chap_enabled", "chap_name", "target_chap_enabled", "target_chap_name"};
// Listed without the "ha." that seed_host demands in front. That prefix keeps "ha.os" apart from
// the plain "os" of kDescMembers.
const char *const kHaMembers[] = {"hostname", "os", "arch", "osver", "ospatch", "ip", "mpsw", "mpswver",
                                  "clustersw", "clusterswver", "clusterid", "clustername", "lastupdateSecs",
                                  "hostid"};

// Taking the array by reference keeps its length N, so a list can grow without a count to update.
template <size_t N>
bool among(const std::string &key, const char *const (&names)[N]) {
    return std::find(std::begin(names), std::end(names), key) != std::end(names);
}

// The members of one array of the layout, in order.
std::vector<std::string> members_of(const SimLayout &layout, const std::string &array) {
    std::vector<std::string> out;
    // The comparison includes the comma, so "fc" cannot match an array whose name merely starts
    // with those letters. For array "desc" the field "desc,os" gives "os".
    for (const std::string &f : layout.fields)
        if (f.compare(0, array.size() + 1, array + ",") == 0) out.push_back(f.substr(array.size() + 1));
    return out;
}

// Gives every member a word, empty where the host has no value, so that the words stay aligned
// with the layout. If all of them are empty the whole array shrinks to "{}".
std::string element_item(const std::vector<std::string> &members, const std::map<std::string, std::string> &values) {
    std::vector<std::string> words;
    bool any = false;
    for (const std::string &m : members) {
        auto it = values.find(m);
        words.push_back(it == values.end() ? std::string() : it->second);
        any = any || !words.back().empty();
    }
    return any ? "{" + sim_element(words) + "}" : "{}";
}

// One host's row. A path item names its kind first ("fc ..." or "iscsi ..."): the paths stand
// together, in the host's order, where the path fields begin; the layout fields "pstart" and
// "type" mark that place and carry no item of their own.
std::string host_row(const SimLayout &layout, const SimHost &h) {
    const std::map<std::string, std::string> attrs = {
        {"id", h.id}, {"name", h.name}, {"domain", h.domain}, {"persona", h.persona}, {"uuid", h.uuid}};
    std::string items;
    auto append = [&items](const std::string &item) { items += (items.empty() ? "" : " ") + item; };
    bool pathsDone = false;
    // The step is left out of the loop header because it varies: one for a plain field, the whole
    // member count for an array.
    for (size_t i = 0; i < layout.fields.size();) {
        const std::string &f = layout.fields[i];
        size_t comma = f.find(',');
        std::string array = comma == std::string::npos ? std::string() : f.substr(0, comma);
        if (f == "pstart" || f == "type") {
            ++i;
            continue;
        }
        if (array.empty()) {
            auto it = attrs.find(f);
            append(sim_word(it == attrs.end() ? std::string() : it->second));
            ++i;
            continue;
        }
        std::vector<std::string> members = members_of(layout, array);
        // Jumps over the array in one step. This counts on the layout keeping an array's members
        // side by side, since members_of collects them from the entire layout. The current field
        // is itself a match, so the index moves on by at least one.
        i += members.size();
        if (array == "desc") append(element_item(members, h.desc));
        else if (array == "chap") append(element_item(members, h.chap));
        else if (array == "ha") append(element_item(members, h.ha));
        else if ((array == "fc" || array == "iscsi") && !pathsDone) {
            // Whichever of the fc and iscsi groups stands first writes the paths of both kinds;
            // the flag makes the other group add nothing.
            pathsDone = true;
            for (const SimHostPath &p : h.paths) {
                std::vector<std::string> words = {p.type};
                // The members come from the path's own kind and not from the array being walked,
                // so an iSCSI path written at the fc place still shows its iSCSI fields.
                for (const std::string &m : members_of(layout, p.type)) {
                    auto v = p.fields.find(m);
                    words.push_back(v == p.fields.end() ? std::string() : v->second);
                    // The array writes an FC path's port position in braces.
                    if (p.type == "fc" && m == "lpid" && !words.back().empty()) words.back() = "{" + words.back() + "}";
                }
                append("{" + sim_element(words) + "}");
            }
        } else if (array != "fc" && array != "iscsi") {
            // An array with no data in the model still takes up its place, so the items after it
            // do not shift.
            append("{}");
        }
    }
    return "{" + items + "}";
}

std::string cmd_gethost(SimContext &ctx, const SimCommand &cmd) {
    if (cmd.args.size() > 1) return sim_error("Usage: gethost [<host_name>]");
    // An empty name stands for all hosts.
    const std::string only = cmd.args.empty() ? std::string() : cmd.args[0];
    const SimLayout *layout = sim_find_layout("gethost");
    std::vector<const SimHost *> hosts;
    for (const auto &entry : ctx.model.hosts.hosts)
        if ((only.empty() || entry.first == only) && sim_user_sees_domain(ctx.user, entry.second.domain))
            hosts.push_back(&entry.second);
    // Hosts outside the user's domains were already dropped above, so a hidden host gets the same
    // answer as a missing one. Without a name, an empty list is a valid reply.
    if (!only.empty() && hosts.empty()) return sim_error("Error: host " + only + " not found");
    // Ids are text but are compared as numbers, so 9 comes before 10.
    std::sort(hosts.begin(), hosts.end(),
              [](const SimHost *a, const SimHost *b) { return std::atol(a->id.c_str()) < std::atol(b->id.c_str()); });
    std::string payload;
    for (const SimHost *h : hosts) payload += (payload.empty() ? "" : " ") + host_row(*layout, *h);
    return sim_ok(payload);
}

std::string join(const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

std::string cmd_gethostset(SimContext &ctx, const SimCommand &cmd) {
    std::string only;
    // The option counts only with its value; any other arguments bring the usage error. Unlike
    // gethost, a name that matches no set gives a reply without rows instead of an error.
    if (cmd.args.size() == 2 && cmd.args[0] == "-name") only = cmd.args[1];
    else if (!cmd.args.empty()) return sim_error("Usage: gethostset [-name <set_name>]");
    std::vector<SimRow> rows;
    for (const auto &entry : ctx.model.hosts.hostsets) {
        const SimSet &s = entry.second;
        if ((!only.empty() && s.name != only) || !sim_user_sees_domain(ctx.user, s.domain)) continue;
        SimRow row;
        row.set("id", s.id).set("name", s.name).set("domain", s.domain.empty() ? "-" : s.domain);
        row.set("comment", s.comment).set("type", "hostset").set("members", join(s.members));
        rows.push_back(row);
    }
    return sim_ok(sim_rows("getset", rows));
}

// Words are positional: the n-th word goes to the n-th name of the list for its kind. "fc={W
// 0:1:2}" sets wwn and lpid and leaves the rest unset, which host_row later writes as empty words.
bool seed_path(const std::string &type, const std::string &value, SimHostPath &p, std::string &error) {
    static const char *const fcOrder[] = {"wwn", "lpid", "hbafirmver", "hbavendor", "hbamodel", "hbadrvver",
                                          "hostspeed"};
    static const char *const iscsiOrder[] = {"iscsi_name", "lpid", "ipaddr", "hostspeed"};
    std::vector<std::string> words = sim_split(value, true);
    // These limits equal the lengths of the two lists above and keep the loop below inside them,
    // so change them together.
    size_t most = type == "fc" ? 7 : 4;
    if (words.empty() || words.size() > most) {
        error = type + " path needs its " + (type == "fc" ? "WWN" : "iSCSI name") + " and at most " +
                std::to_string(most - 1) + " more words";
        return false;
    }
    p.type = type;
    for (size_t i = 0; i < words.size(); ++i) p.fields[type == "fc" ? fcOrder[i] : iscsiOrder[i]] = words[i];
    return true;
}

// Fills a local host and stores it only after all checks have passed, so a refused record leaves
// the model as it was. Each fc or iscsi attribute adds one more path.
bool seed_host(SimModel &model, const SimSeedRecord &r, std::string &error) {
    SimHost h;
    for (const auto &kv : r.attrs) {
        const std::string &k = kv.first;
        if (k == "name") h.name = kv.second;
        else if (k == "id") h.id = kv.second;
        else if (k == "domain") h.domain = kv.second;
        else if (k == "persona") h.persona = kv.second;
        else if (k == "uuid") h.uuid = kv.second;
        else if (among(k, kDescMembers)) h.desc[k] = kv.second;
        else if (among(k, kChapMembers)) h.chap[k] = kv.second;
        else if (k.compare(0, 3, "ha.") == 0 && among(k.substr(3), kHaMembers)) h.ha[k.substr(3)] = kv.second;
        else if (k == "fc" || k == "iscsi") {
            SimHostPath p;
            if (!seed_path(k, kv.second, p, error)) return false;
            h.paths.push_back(p);
        } else {
            error = "unknown host field \"" + k + "\"";
            return false;
        }
    }
    if (h.name.empty()) {
        error = "host without name";
        return false;
    }
    // The domain must have been seeded already; a host with no domain is accepted.
    if (!h.domain.empty() && !model.users.domains.count(h.domain)) {
        error = "host domain \"" + h.domain + "\" is no domain";
        return false;
    }
    if (h.id.empty()) h.id = std::to_string(model.hosts.next_host_id);
    // Keeps the counter above every id in use: with the counter at 3, id=7 moves it to 8, and a
    // later id=2 leaves it at 8.
    model.hosts.next_host_id = std::max(model.hosts.next_host_id, std::atoi(h.id.c_str()) + 1);
    if (h.persona.empty()) h.persona = "Generic-ALUA";
    if (h.uuid.empty()) h.uuid = "-";
    // The name is the key, so a later record with the same name replaces the earlier host.
    model.hosts.hosts[h.name] = h;
    return true;
}

bool seed_hostset(SimModel &model, const SimSeedRecord &r, std::string &error) {
    SimSet s;
    s.name = r.get("name");
    if (s.name.empty()) {
        error = "hostset without name";
        return false;
    }
    s.id = r.get("id", std::to_string(model.hosts.next_set_id++));
    s.domain = r.get("domain");
    s.comment = r.get("comment");
    s.members = r.all("member");
    // Members are checked before the set is stored, so a stored set names only hosts that existed
    // when it was seeded.
    for (const std::string &m : s.members) {
        if (!model.hosts.hosts.count(m)) {
            error = "hostset member \"" + m + "\" is no host";
            return false;
        }
    }
    model.hosts.hostsets[s.name] = s;
    return true;
}

// The constant exists for its initialiser: the lambda runs during static initialisation and
// registers everything without a call from elsewhere.
const bool registered = [] {
    sim_register_seed("host", seed_host);
    sim_register_seed("hostset", seed_hostset);
    sim_register_command("gethost", cmd_gethost);
    sim_register_command("gethostset", cmd_gethostset);
    return true;
}();

}  // namespace
