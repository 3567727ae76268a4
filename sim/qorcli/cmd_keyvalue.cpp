// Key-values of volumes, domains and tasks.
// Commands: "getkeyvalues <type> <id> [<key>]" (types vv, DOM, TASK), "okv_query <type> -ifkv
// {pairs}" (ids of the objects carrying every pair), "setkv -<type> <name> -setkv {pairs}"
// (types vv, domain, task).
#include <cctype>
#include <cstdlib>

#include "sim_family.h"
#include "sim_keyvalues.h"

// Parses, changes, matches and prints key-value lists, and offers commands that read, search and
// set them on volumes, domains and tasks. The sim_kv_ functions work on a list passed in;
// getkeyvalues and setkv get the stored list from find_object, while okv_query walks the objects
// itself. Parsing splits at commas, drops empty items and ends a key at its first '=', so
// "a=1,b=x=y,c" gives a with "1", b with "x=y" and c with an empty value.
SimKeyValues sim_kv_parse(const std::string &text) {
    SimKeyValues out;
    std::string item;
    // Length of the run of backslashes just before the current character. An odd run keeps the
    // comma inside the item, an even one lets it split: "a\,b" is one item, "a\\,b" is two. The
    // backslashes themselves stay in the text.
    size_t backslashes = 0;
    auto flush = [&out, &item] {
        if (item.empty()) return;
        size_t eq = item.find('=');
        if (eq == std::string::npos)
            out.emplace_back(item, std::string());
        else
            out.emplace_back(item.substr(0, eq), item.substr(eq + 1));
        item.clear();
    };
    for (char c : text) {
        if (c == ',' && backslashes % 2 == 0) {
            flush();
        } else {
            item += c;
        }
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
    // The last item has no comma behind it, so it is stored here.
    flush();
    return out;
}

// Updates matching entries where they stand and appends new keys at the end. Appended pairs are
// seen by later ones, so for a new key given twice the last value wins, or the first one if
// only_new is set.
void sim_kv_set(SimKeyValues &kv, const SimKeyValues &pairs, bool only_new) {
    for (const auto &p : pairs) {
        bool found = false;
        for (auto &e : kv) {
            if (e.first != p.first) continue;
            found = true;
            if (!only_new) e.second = p.second;
        }
        if (!found) kv.push_back(p);
    }
}

// Removes every entry with a listed key; with match_value the value has to be equal too.
void sim_kv_clear(SimKeyValues &kv, const SimKeyValues &keys, bool match_value) {
    for (const auto &k : keys) {
        // The index stands still after an erase because the next entry has moved into the freed
        // slot.
        for (size_t i = 0; i < kv.size();) {
            if (kv[i].first == k.first && (!match_value || kv[i].second == k.second))
                kv.erase(kv.begin() + static_cast<long>(i));
            else
                ++i;
        }
    }
}

// All pairs must be met. The value "*" accepts any value, but the key still has to be present. An
// empty list of pairs matches everything.
bool sim_kv_matches(const SimKeyValues &kv, const SimKeyValues &pairs) {
    for (const auto &p : pairs) {
        bool found = false;
        for (const auto &e : kv)
            if (e.first == p.first && (p.second == "*" || e.second == p.second)) found = true;
        if (!found) return false;
    }
    return true;
}

// An empty key selects all entries; a key that is not there yields an empty text.
std::string sim_kv_rows(const SimKeyValues &kv, const std::string &key) {
    std::string payload;
    for (const auto &e : kv) {
        if (!key.empty() && e.first != key) continue;
        if (!payload.empty()) payload += ' ';
        payload += "{" + sim_word(e.first) + " " + sim_word(e.second) + "}";
    }
    return payload;
}

bool sim_iequals(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace {

enum ObjType { OBJ_NONE, OBJ_VV, OBJ_DOMAIN, OBJ_TASK };

// "dom" and "domain" mean the same in every command here, in upper or lower case.
ObjType obj_type(const std::string &word) {
    if (sim_iequals(word, "vv")) return OBJ_VV;
    if (sim_iequals(word, "dom") || sim_iequals(word, "domain")) return OBJ_DOMAIN;
    if (sim_iequals(word, "task")) return OBJ_TASK;
    return OBJ_NONE;
}

// The key-values of one object named by id (getkeyvalues) or by name (setkv); null when the
// object does not exist or lies outside the user's domains.
SimKeyValues *find_object(SimContext &ctx, ObjType type, const std::string &ident, bool by_name) {
    SimModel &m = ctx.model;
    if (type == OBJ_VV) {
        // Volumes are kept by id: an id finds its volume at once.
        if (!by_name && sim_digits(ident, 18)) {
            auto it = m.volumes.volumes.find(std::atol(ident.c_str()));
            // The stored id must also equal the text: "007" converts to 7 but does not name the
            // volume whose id reads "7".
            if (it != m.volumes.volumes.end() && it->second.get("id") == ident)
                return sim_user_sees_domain(ctx.user, it->second.get("domain")) ? &it->second.keyvalues : nullptr;
        }
        for (auto &e : m.volumes.volumes) {
            SimVolume &v = e.second;
            if ((by_name ? v.get("name") : v.get("id")) != ident) continue;
            // The first match decides, even when it is hidden from the user. The pointer leads to
            // the list inside the model, so a change made through it lasts.
            return sim_user_sees_domain(ctx.user, v.get("domain")) ? &v.keyvalues : nullptr;
        }
        return nullptr;
    }
    if (type == OBJ_DOMAIN) {
        for (auto &e : m.users.domains) {
            SimDomain &d = e.second;
            if ((by_name ? d.name : d.id) != ident) continue;
            return sim_user_sees_domain(ctx.user, d.name) ? &d.keyvalues : nullptr;
        }
        return nullptr;
    }
    // Tasks are found by number only, so by_name plays no part here.
    if (type == OBJ_TASK && sim_digits(ident, 18)) {
        auto it = m.volumes.tasks.find(std::atol(ident.c_str()));
        return it == m.volumes.tasks.end() ? nullptr : &it->second.keyvalues;
    }
    return nullptr;
}

std::string cmd_getkeyvalues(SimContext &ctx, const SimCommand &cmd) {
    if (cmd.args.size() < 2 || cmd.args.size() > 3) return sim_error("Usage: getkeyvalues <type> <id> [<key>]");
    ObjType type = obj_type(cmd.args[0]);
    if (type == OBJ_NONE) return sim_error("Invalid object type " + cmd.args[0]);
    SimKeyValues *kv = find_object(ctx, type, cmd.args[1], false);
    // A hidden object is reported in the same words as one that does not exist.
    if (!kv) return sim_error("Object " + cmd.args[0] + " " + cmd.args[1] + " not found");
    return sim_ok(sim_kv_rows(*kv, cmd.args.size() == 3 ? cmd.args[2] : std::string()));
}

std::string cmd_okv_query(SimContext &ctx, const SimCommand &cmd) {
    if (cmd.args.size() != 3 || cmd.args[1] != "-ifkv") return sim_error("Usage: okv_query <type> -ifkv {pairs}");
    ObjType type = obj_type(cmd.args[0]);
    if (type == OBJ_NONE) return sim_error("Invalid object type " + cmd.args[0]);
    SimKeyValues pairs = sim_kv_parse(cmd.args[2]);
    // Needed because sim_kv_matches accepts any object for an empty list, which would return every
    // id.
    if (pairs.empty()) return sim_error("No key-value pairs given");
    std::string ids;
    auto add = [&ids](const std::string &id) { ids += (ids.empty() ? "" : " ") + id; };
    SimModel &m = ctx.model;
    if (type == OBJ_VV) {
        for (const auto &e : m.volumes.volumes)
            if (sim_user_sees_domain(ctx.user, e.second.get("domain")) && sim_kv_matches(e.second.keyvalues, pairs))
                add(e.second.get("id"));
    } else if (type == OBJ_DOMAIN) {
        for (const auto &e : m.users.domains)
            if (sim_user_sees_domain(ctx.user, e.second.name) && sim_kv_matches(e.second.keyvalues, pairs))
                add(e.second.id);
    } else {
        for (const auto &e : m.volumes.tasks)
            if (sim_kv_matches(e.second.keyvalues, pairs)) add(std::to_string(e.first));
    }
    return sim_ok(ids);
}

std::string cmd_setkv(SimContext &ctx, const SimCommand &cmd) {
    // The length test comes before the look at the first character and ensures that a type word
    // remains once the dash is cut off.
    if (cmd.args.size() != 4 || cmd.args[0].size() < 2 || cmd.args[0][0] != '-' || cmd.args[2] != "-setkv")
        return sim_error("Usage: setkv -<type> <name> -setkv {pairs}");
    ObjType type = obj_type(cmd.args[0].substr(1));
    if (type == OBJ_NONE) return sim_error("Invalid object type " + cmd.args[0].substr(1));
    // Volumes and domains are looked up by name, tasks by id, as find_object knows no other way
    // for them.
    SimKeyValues *kv = find_object(ctx, type, cmd.args[1], type != OBJ_TASK);
    if (!kv) return sim_error("Object " + cmd.args[0].substr(1) + " " + cmd.args[1] + " not found");
    SimKeyValues pairs = sim_kv_parse(cmd.args[3]);
    if (pairs.empty()) return sim_error("No key-value pairs given");
    sim_kv_set(*kv, pairs);
    return sim_ok("");
}

// Initialising this constant adds the three commands to the simulator's table.
const bool registered = [] {
    sim_register_command("getkeyvalues", cmd_getkeyvalues);
    sim_register_command("okv_query", cmd_okv_query);
    sim_register_command("setkv", cmd_setkv);
    return true;
}();

}  // namespace
