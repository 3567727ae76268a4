// Volumes.
// Seed: "vv name=<n> [id=<n>] [wwn=<hex>] [sizemb=<MiB>] [<getvv field>=<value> ...]
// [kv.<key>=<value> ...] [<list>.<member>=<value> ...]", where <list> is one of sadmstat,
// sdatastat, susrstat, lddata_user, lddata_snp, lddata_adm. A volume in a CPG takes the CPG's
// domain unless it names its own, and its user and snapshot CPGs' layouts (their sdgrow
// arguments) unless it gives lddata_user or lddata_snp; isMultiSpace is "1" unless the seed
// clears it ("isMultiSpace=").
// Commands: "getvv -showbulkvvs [<name>...] [-wwn <wwn>] [-filter <field>=<v>[|<v>...]]
// [-ifkv {pairs}] [-ifkm {pairs}]", "getvv_sliced -field f1,f2, [-filter k=v,]".
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <set>
#include <cstdlib>
#include <ctime>

#include "sim_family.h"
#include "sim_keyvalues.h"
#include "sim_volumes.h"

namespace {

// Holds the simulated volumes and the commands that list, create, snapshot, copy, grow, rename and
// remove them. Volumes live in a map keyed by numeric id with their attributes as text fields;
// seeds, new volumes and snapshots all go through sim_volume_defaults, which settles the id, WWN
// and remaining fields before the volume is stored. Commands check their arguments and the user's
// domain before changing the model. Copies, promotions and similar long work are only recorded as
// tasks here. Lookups by name and WWN can use indexes that are valid for one model.revision.
const char *const ENTRY_LISTS[] = {"sadmstat", "sdatastat", "susrstat", "lddata_user", "lddata_snp", "lddata_adm"};

// Both the seed parser and the column builder ask this, so a list added to the array is understood
// on input and written as a nested list on output.
bool is_entry_list(const std::string &name) {
    for (const char *l : ENTRY_LISTS)
        if (name == l) return true;
    return false;
}

// The lddata lists share the fields of the "lddata" layout. The other lists take theirs from the
// getvv layout, where a field such as "sstat,x" contributes the member "x". A layout that is not
// found gives an empty result.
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

// The getvv layout as rows are written from it, worked out once per listing: every field that
// carries an item, in layout order, with the members of the entry lists, and the same fields in
// name order, so that a volume's own fields (a map by name) are matched in one merged walk.
struct VVColumns {
    struct Column {
        std::string field;
        bool list = false;
        std::vector<std::string> members;
    };
    std::vector<Column> columns;
    std::vector<size_t> byName;  // column numbers in field-name order
};

// The "getvv" layout must exist, because the result of the lookup is dereferenced without a test.
VVColumns vv_columns() {
    VVColumns out;
    for (const std::string &f : sim_find_layout("getvv")->fields) {
        if (f.compare(0, 6, "sstat,") == 0) continue;  // describes the lists, carries no item
        VVColumns::Column c;
        c.field = f;
        c.list = is_entry_list(f);
        if (c.list) c.members = members_of(f);
        out.columns.push_back(std::move(c));
    }
    for (size_t i = 0; i < out.columns.size(); ++i) out.byName.push_back(i);
    // Sorted by the same string order that the volume's field map uses; the merged walk in
    // append_vv_row depends on the two orders being equal.
    std::stable_sort(out.byName.begin(), out.byName.end(),
                     [&](size_t x, size_t y) { return out.columns[x].field < out.columns[y].field; });
    return out;
}

// One volume's row appended to `out`.
void append_vv_row(const SimVolume &vv, const VVColumns &cols, std::vector<const std::string *> &values,
                   std::string &out) {
    // The caller's vector is reused from row to row to save allocations. A null pointer marks a
    // column for which the volume has no field.
    values.assign(cols.columns.size(), nullptr);
    auto f = vv.fields.begin();
    for (size_t i : cols.byName) {
        const std::string &name = cols.columns[i].field;
        while (f != vv.fields.end() && f->first < name) ++f;
        // Both sequences move forward only. With volume fields domain, id, name and columns id,
        // name, wwn, the walk skips domain, matches id and name, and leaves wwn null. The iterator
        // is not advanced on a match, so a column name that occurs twice gets the value both
        // times.
        if (f != vv.fields.end() && f->first == name) values[i] = &f->second;
    }
    static const std::string none;
    out += '{';
    // Output runs in layout order, not name order, since readers of the row go by position.
    for (size_t i = 0; i < cols.columns.size(); ++i) {
        const VVColumns::Column &c = cols.columns[i];
        if (i) out += ' ';
        if (!c.list) {
            sim_append_word(out, values[i] ? *values[i] : none);
            continue;
        }
        auto e = vv.entries.find(c.field);
        // A list the volume does not have at all is written as one empty pair of braces, without
        // member positions.
        if (e == vv.entries.end()) {
            out += "{}";
            continue;
        }
        out += '{';
        for (size_t m = 0; m < c.members.size(); ++m) {
            // When the list exists, a member without a value still yields a word, "{}", so that
            // the members after it keep their positions.
            auto v = e->second.find(c.members[m]);
            if (m) out += ' ';
            out += sim_member_word(v == e->second.end() ? none : v->second);
        }
        out += '}';
    }
    out += '}';
}

// Sorts the record's attributes into key-values, list entries and plain fields, then fills in the
// defaults and stores the volume. The volume is built locally, so a rejected record is never
// stored.
bool seed_vv(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimVolume vv;
    for (const auto &kv : record.attrs) {
        size_t dot = kv.first.find('.');
        // Tested before the entry lists and cut only after the "kv." prefix, so a key may itself
        // contain dots: "kv.a.b" gives the key "a.b".
        if (kv.first.compare(0, 3, "kv.") == 0) {
            vv.keyvalues.emplace_back(kv.first.substr(3), kv.second);
        } else if (dot != std::string::npos && is_entry_list(kv.first.substr(0, dot))) {
            vv.entries[kv.first.substr(0, dot)][kv.first.substr(dot + 1)] = kv.second;
        } else if (kv.first == "sizemb") {
            // Sizes are kept in 512-byte blocks, 2048 to a MiB, so sizemb=100 becomes 204800.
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
    // Has to run before the id check, because a record without an id only receives one here.
    sim_volume_defaults(model, vv);
    long id = std::atol(vv.get("id").c_str());
    if (model.volumes.volumes.count(id)) {
        error = "vv id " + vv.get("id") + " twice";
        return false;
    }
    // The key is the numeric id, so walking the map lists volumes in id order whatever the order
    // of the seed records.
    model.volumes.volumes[id] = vv;
    return true;
}

// "<field>=<v>[|<v>...]", read once per listing: a filter may name thousands of volumes.
struct VVFilter {
    std::string field;
    std::set<std::string> values;
    // Stays false for a filter without "=", and such a filter then matches no volume at all.
    bool valid = false;
};

VVFilter parse_filter(const std::string &filter) {
    VVFilter f;
    size_t eq = filter.find('=');
    if (eq == std::string::npos) return f;
    f.valid = true;
    f.field = filter.substr(0, eq);
    size_t start = eq + 1;
    for (;;) {
        // Each pass takes the text up to the next bar. "name=a|b" gives the values a and b;
        // "name=" gives one empty value, which matches a volume whose field is empty.
        size_t bar = filter.find('|', start);
        f.values.insert(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return f;
        start = bar + 1;
    }
}

std::vector<VVFilter> parse_filters(const std::vector<std::string> &filters) {
    std::vector<VVFilter> out;
    for (const std::string &f : filters) out.push_back(parse_filter(f));
    return out;
}

// All filters must hold, while within one filter a single matching value is enough. An empty list
// of filters accepts every volume.
bool matches_filters(const SimVolume &vv, const std::vector<VVFilter> &filters) {
    for (const VVFilter &f : filters)
        if (!f.valid || !f.values.count(vv.get(f.field))) return false;
    return true;
}

// A name pattern with "*" standing for any run of characters.
bool glob(const std::string &pattern, const std::string &text) {
    // star remembers the latest "*" in the pattern and mark the place in the text up to which that
    // star has swallowed characters.
    size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string::npos) {
            // On a mismatch the latest star takes one more character and matching resumes after
            // it. For "a*c" against "abcc" the star first takes "b", then, because text is left
            // over after the first "c", takes "bc", and the last "c" matches. Earlier stars never
            // need to be revisited.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up here, so what remains of the pattern must have been stars only: "vv*"
    // matches "vv", but "vv*x" does not.
    return p == pattern.size();
}

// Collects the options, chooses the cheapest way to the candidate volumes, and passes each
// candidate through the one lambda that applies every condition and writes the row.
std::string cmd_getvv(SimContext &ctx, const SimCommand &cmd) {
    std::vector<std::string> names, filters;
    std::string wwn;
    SimKeyValues ifkv, ifkm;
    bool bulk = false;
    for (size_t i = 0; i < cmd.args.size(); ++i) {
        const std::string &a = cmd.args[i];
        bool takes = a == "-wwn" || a == "-filter" || a == "-ifkv" || a == "-ifkm";
        // Checked before the branches below, which advance i and read the next word without
        // testing the range again.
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
    const std::vector<VVFilter> parsed = parse_filters(filters);
    // Layout and filters are worked out once before the loop, because the work per volume is
    // repeated for the whole listing.
    const VVColumns cols = vv_columns();
    std::vector<const std::string *> values;
    // The reply is written directly as text, row by row, so the blank between rows is handled with
    // the first flag and the closing brace is added at the return.
    std::string reply = "0 {";
    bool first = true;
    // Plain names are looked up, only patterns matched one by one: a listing names many volumes.
    std::set<std::string> plain;
    std::vector<std::string> patterns;
    for (const std::string &n : names) {
        if (n.find('*') == std::string::npos) plain.insert(n);
        else patterns.push_back(n);
    }
    // Every route to a volume goes through this lambda. A lookup by WWN or name therefore obeys
    // the domain, the names, the filters and the key-value conditions just as the full walk does.
    auto list = [&](const SimVolume &vv) {
        if (!sim_user_sees_domain(ctx.user, vv.get("domain"))) return;
        bool named = names.empty() || plain.count(vv.get("name"));
        for (const std::string &n : patterns) named = named || glob(n, vv.get("name"));
        if (!named) return;
        if (!matches_filters(vv, parsed) || !sim_kv_matches(vv.keyvalues, ifkv) || !sim_kv_matches(vv.keyvalues, ifkm))
            return;
        if (!first) reply += ' ';
        first = false;
        append_vv_row(vv, cols, values, reply);
    };
    // A volume by WWN is looked up, not searched for: the provider asks so for every VVol it meets;
    // so are volumes by plain names, listed in the array's order.
    SimVolumeState &state = ctx.model.volumes;
    if (!wwn.empty()) {
        if (const SimVolume *vv = sim_find_volume_wwn(ctx.model, wwn)) list(*vv);
    } else if (!plain.empty() && patterns.empty() && !ctx.model.changing) {
        // The index is rebuilt whenever the model's revision has moved on. A change to a volume's
        // name must therefore come with a new revision, or the index would still lead from the old
        // name. While the model is changing, the index is bypassed.
        if (state.nameIndexRevision != ctx.model.revision) {
            state.nameIndex.clear();
            for (const auto &e : state.volumes) state.nameIndex.emplace(e.second.get("name"), e.first);
            state.nameIndexRevision = ctx.model.revision;
        }
        std::vector<long> ids;
        for (const std::string &n : plain) {
            auto at = state.nameIndex.find(n);
            if (at != state.nameIndex.end()) ids.push_back(at->second);
        }
        // The names come out of the set in alphabetical order, but rows belong in id order: names
        // a and b with ids 7 and 3 are listed as 3, then 7.
        std::sort(ids.begin(), ids.end());
        for (long id : ids) {
            auto it = state.volumes.find(id);
            if (it != state.volumes.end()) list(it->second);
        }
    } else {
        // Patterns, a request without names, and requests during a change need the full walk; the
        // lambda sorts out what does not match.
        for (const auto &e : ctx.model.volumes.volumes) list(e.second);
    }
    return reply + "}\n";
}

std::vector<std::string> comma_list(const std::string &text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        // Empty items are dropped, so the trailing comma of "name,id," does not produce a third,
        // nameless field.
        if (comma > start) out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

std::string cmd_getvv_sliced(SimContext &ctx, const SimCommand &cmd) {
    std::vector<std::string> fields, filters;
    for (size_t i = 0; i < cmd.args.size(); ++i) {
        const std::string &a = cmd.args[i];
        // Repeating an option replaces its earlier list rather than adding to it, and an option
        // without a value is reported as invalid.
        if ((a == "-field" || a == "-filter") && i + 1 < cmd.args.size()) {
            (a == "-field" ? fields : filters) = comma_list(cmd.args[++i]);
        } else {
            return sim_error("Invalid option " + a);
        }
    }
    if (fields.empty()) return sim_error("getvv_sliced needs -field");
    const std::vector<VVFilter> parsed = parse_filters(filters);
    std::string payload;
    // Here the columns are the requested fields in the order given, not the getvv layout, but
    // domain and filters apply as in getvv.
    for (const auto &e : ctx.model.volumes.volumes) {
        const SimVolume &vv = e.second;
        if (!sim_user_sees_domain(ctx.user, vv.get("domain")) || !matches_filters(vv, parsed)) continue;
        if (!payload.empty()) payload += ' ';
        payload += '{';
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i) payload += ' ';
            payload += vv.get(fields[i]);
        }
        payload += '}';
    }
    return sim_ok(payload);
}

// Runs during static initialization; the volume-changing commands are registered separately
// further down.
const bool registered = [] {
    sim_register_seed("vv", seed_vv);
    sim_register_command("getvv", cmd_getvv);
    sim_register_command("getvv_sliced", cmd_getvv_sliced);
    return true;
}();

}  // namespace

// ---- Volume commands ----

namespace {

// A size in MiB: digits, optionally followed by g/G (GiB) or t/T (TiB).
bool parse_mib(const std::string &text, long long &mib) {
    // Works on a copy from which the suffix is removed. "10g" becomes 10 * 1024 = 10240 and "2T"
    // becomes 2 * 1048576 = 2097152. On failure mib keeps its old value.
    std::string digits = text;
    long long unit = 1;
    if (!digits.empty() && (digits.back() == 'g' || digits.back() == 'G')) unit = 1024;
    if (!digits.empty() && (digits.back() == 't' || digits.back() == 'T')) unit = 1024 * 1024;
    // Only one suffix is taken off, so "5gt" leaves "5g", which then fails the digit check.
    if (unit != 1) digits.pop_back();
    if (!sim_digits(digits, 15)) return false;
    mib = std::atoll(digits.c_str()) * unit;
    return true;
}

// A time span in seconds: digits in hours, or with an h or d suffix.
bool parse_span(const std::string &text, long long &secs) {
    std::string digits = text;
    // A number without a suffix counts as hours: "2" gives 7200 seconds and "3d" gives 259200.
    long long unit = 3600;
    if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H')) digits.pop_back();
    else if (!digits.empty() && (digits.back() == 'd' || digits.back() == 'D')) {
        unit = 86400;
        digits.pop_back();
    }
    if (!sim_digits(digits, 15)) return false;
    secs = std::atoll(digits.c_str()) * unit;
    return true;
}

bool valid_name(const std::string &name) {
    if (name.empty() || name.size() > 31) return false;
    // The cast matters because isalnum is undefined for negative values, which a plain char may
    // have for bytes outside ASCII.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == ':'))
            return false;
    return true;
}

bool valid_wwn(const std::string &wwn) {
    // Only the two lengths of 16 and 32 hex digits are accepted, without separators.
    if (wwn.size() != 16 && wwn.size() != 32) return false;
    for (char c : wwn)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// One MiB is 2048 blocks of 512 bytes, so 10 MiB gives "20480".
std::string blocks_of(long long mib) { return std::to_string(mib * 2048); }

std::string now_secs() { return std::to_string(static_cast<long>(std::time(nullptr))); }

// Deduplicated volumes count as thin too. The test relies on sim_volume_defaults having set tdvv
// to "0", since any other text, even an empty one, reads as thin.
bool is_thin(const SimVolume &vv) { return vv.get("tptype") == "snap" || vv.get("tdvv") != "0"; }

// The value of an option that may be a double-quoted text split at its blanks.
std::string quoted_value(const std::vector<std::string> &args, size_t &i) {
    // Words are joined again until one ends in a quote: the two words "my and vol" become the text
    // my vol. On return i stands on the last word used, so the caller's loop goes on correctly.
    // Without a closing quote, all remaining words are taken.
    std::string v = args[i];
    if (!v.empty() && v[0] == '"') {
        while ((v.size() < 2 || v.back() != '"') && i + 1 < args.size()) v += " " + args[++i];
        v = v.size() >= 2 && v.back() == '"' ? v.substr(1, v.size() - 2) : v.substr(1);
    }
    return v;
}

// Returns null both for an unknown volume and for one outside the user's domains, so callers give
// one message for both. The pointer refers into the model, and changes made through it take effect
// directly.
SimVolume *visible_volume(SimContext &ctx, const std::string &name) {
    SimVolume *vv = sim_find_volume(ctx.model, name);
    return vv && sim_user_sees_domain(ctx.user, vv->get("domain")) ? vv : nullptr;
}

const SimCpg *visible_cpg(SimContext &ctx, const std::string &name) {
    auto it = ctx.model.volumes.cpgs.find(name);
    if (it == ctx.model.volumes.cpgs.end()) return nullptr;
    auto d = it->second.fields.find("domain");
    // A CPG without a domain field is checked as having an empty domain.
    return sim_user_sees_domain(ctx.user, d == it->second.fields.end() ? "" : d->second) ? &it->second : nullptr;
}

// A running physical copy reading or writing the volume.
bool in_copy(const SimModel &model, const std::string &name) {
    // Goes by the _src and _dst fields that createvvcopy puts on its tasks, and ends for a volume
    // once the task's done field is no longer "0".
    for (const auto &e : model.volumes.tasks) {
        const SimTask &t = e.second;
        if (t.get("type") == "vv_copy" && t.get("done") == "0" && (t.get("_src") == name || t.get("_dst") == name))
            return true;
    }
    return false;
}

// Returns an empty string on success and otherwise the reason, which the caller wraps in
// sim_error. All checks come before the volume is built, so a failure leaves the model as it was.
std::string new_volume(SimContext &ctx, const std::string &name, const std::string &usr_cpg, const std::string &snp_cpg,
                       long long mib, bool thin, bool dedup, bool zero_detect, const std::string &comment) {
    if (!valid_name(name)) return "Invalid volume name " + name;
    if (sim_find_volume(ctx.model, name)) return "Volume " + name + " already exists";
    const SimCpg *cpg = visible_cpg(ctx, usr_cpg);
    if (usr_cpg.empty() || !cpg) return "CPG " + (usr_cpg.empty() ? std::string("(none)") : usr_cpg) + " does not exist";
    if (!snp_cpg.empty() && !visible_cpg(ctx, snp_cpg)) return "CPG " + snp_cpg + " does not exist";
    SimVolume vv;
    auto &f = vv.fields;
    f["name"] = name;
    f["usr_cpg_name"] = usr_cpg;
    f["snp_cpg_name"] = snp_cpg;
    // Thin and deduplicated volumes both carry the type "snap"; tdvv alone tells them apart.
    f["tptype"] = thin || dedup ? "snap" : "none";
    f["tdvv"] = dedup ? "1" : "0";
    f["isPolZeroPageDetect"] = zero_detect ? "1" : "0";
    f["virtualsz"] = blocks_of(mib);
    // A thin volume starts without user space of its own, while a full one has its whole size
    // allocated at once. For 10 MiB, usrsz is "0" or "20480".
    f["usrsz"] = f["usrszr"] = thin || dedup ? "0" : blocks_of(mib);
    f["comment"] = comment;
    // Called after the CPG name is set, because the domain, the CPG ids and the space layouts are
    // derived from it. The id used as the key on the next line also comes from here.
    sim_volume_defaults(ctx.model, vv);
    ctx.model.volumes.volumes[std::atol(vv.get("id").c_str())] = vv;
    return "";
}

// Shared by createvv and createtpvv, which differ only in the thin flag. Options and positional
// words may be mixed in any order.
std::string create(SimContext &ctx, const SimCommand &cmd, bool thin) {
    std::string usr_cpg, snp_cpg, comment;
    bool dedup = false, zero_detect = false;
    std::vector<std::string> pos;
    const std::vector<std::string> &a = cmd.args;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string &o = a[i];
        bool takes = o == "-snp_cpg" || o == "-usr_cpg" || o == "-usrboundary" || o == "-pol" || o == "-comment";
        if (takes && i + 1 >= a.size()) return sim_error("Option " + o + " needs a value");
        if (o == "-bulkvv") continue;
        else if (o == "-snp_cpg") snp_cpg = a[++i];
        else if (o == "-usr_cpg" || o == "-usrboundary") usr_cpg = a[++i];
        else if (o == "-comment") comment = quoted_value(a, ++i);
        else if (o == "-pol") {
            const std::string &p = a[++i];
            if (p != "zero_detect" && p != "no_zero_detect") return sim_error("Invalid policy " + p);
            zero_detect = p == "zero_detect";
        } else if (o == "-tdvv" && thin) dedup = true;
        else if (!o.empty() && o[0] == '-') return sim_error("Invalid option " + o);
        else pos.push_back(o);
    }
    // Three positional words mean that the CPG came first, and it then overrides one given by
    // option. "cpg1 vol 10g" leaves "vol 10g" to be read below.
    if (pos.size() == 3) usr_cpg = pos[0], pos.erase(pos.begin());
    if (pos.empty() || pos.size() > 2) return sim_error("Usage: " + cmd.verb + " [options] [<cpg>] <name> <size>");
    long long mib = 0;
    // The size may be left out, in which case the volume is created with size 0.
    if (pos.size() == 2 && !parse_mib(pos[1], mib)) return sim_error("Invalid size " + pos[1]);
    std::string why = new_volume(ctx, pos[0], usr_cpg, snp_cpg, mib, thin, dedup, zero_detect, comment);
    return why.empty() ? sim_ok("") : sim_error(why);
}

std::string cmd_createvv(SimContext &ctx, const SimCommand &cmd) { return create(ctx, cmd, false); }
std::string cmd_createtpvv(SimContext &ctx, const SimCommand &cmd) { return create(ctx, cmd, true); }

std::string cmd_creategroupsv(SimContext &ctx, const SimCommand &cmd) {
    std::string comment;
    // Minus one means that the option was not given. Zero is a valid span, so it cannot serve as
    // that mark.
    long long exp = -1, retain = -1;
    bool ro = false;
    SimKeyValues kv;
    std::vector<std::pair<std::string, std::string>> pairs;  // parent, snapshot
    const std::vector<std::string> &a = cmd.args;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string &o = a[i];
        bool takes = o == "-comment" || o == "-exp" || o == "-retain" || o == "-setkv";
        if (takes && i + 1 >= a.size()) return sim_error("Option " + o + " needs a value");
        if (o == "-comment") comment = quoted_value(a, ++i);
        else if (o == "-exp" || o == "-retain") {
            if (!parse_span(a[++i], o == "-exp" ? exp : retain)) return sim_error("Invalid time " + a[i]);
        } else if (o == "-setkv") kv = sim_kv_parse(a[++i]);
        else if (o == "-ro") ro = true;
        else if (o == "-noblock" || o == "-f") continue;
        else if (!o.empty() && o[0] == '-') return sim_error("Invalid option " + o);
        else {
            // The pair is split at the first colon, and whatever follows, further colons included,
            // belongs to the snapshot's name.
            size_t colon = o.find(':');
            if (colon == std::string::npos) return sim_error("Expected <parent>:<snapshot>, got " + o);
            pairs.emplace_back(o.substr(0, colon), o.substr(colon + 1));
        }
    }
    if (pairs.empty()) return sim_error("No snapshot given");
    // All pairs are checked before the first snapshot is made, so the group is created completely
    // or not at all.
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (!visible_volume(ctx, pairs[i].first)) return sim_error("Volume " + pairs[i].first + " does not exist");
        if (!valid_name(pairs[i].second)) return sim_error("Invalid volume name " + pairs[i].second);
        if (sim_find_volume(ctx.model, pairs[i].second)) return sim_error("Volume " + pairs[i].second + " already exists");
        // Two snapshots of this command with the same name would pass the search in the model, as
        // neither is stored yet, so each name is also compared with the earlier pairs.
        for (size_t j = 0; j < i; ++j)
            if (pairs[j].second == pairs[i].second) return sim_error("Volume " + pairs[i].second + " named twice");
    }
    // Read once, so that every snapshot of the group carries the same creation time and expires by
    // the same clock.
    const std::string now = now_secs();
    for (const auto &p : pairs) {
        const SimVolume parent = *sim_find_volume(ctx.model, p.first);
        SimVolume snap;
        auto &f = snap.fields;
        f["name"] = p.second;
        // Copied before the defaults are applied, which fill only empty fields and so leave the
        // parent's CPG ids, domain and size in place.
        for (const char *copied : {"usr_cpg_name", "snp_cpg_name", "cpgid", "usrcpgid", "domain", "virtualsz",
                                   "blocksize", "tptype", "tdvv"})
            f[copied] = parent.get(copied);
        f["prnt"] = f["copyofid"] = parent.get("id");
        f["copyofname"] = parent.get("name");
        // The base id is inherited rather than set to the parent's id. With a base volume 5, its
        // snapshot 8 and a snapshot 9 of that one, prnt reads 5 and 8, but baseid is 5 for all
        // three; copydiffs recognizes a family by this.
        f["baseid"] = parent.get("baseid");
        f["isRO"] = f["ro"] = ro ? "1" : "0";
        f["usrsz"] = f["usrszr"] = "0";
        f["comment"] = comment;
        f["creatimeSecs"] = now;
        // The model keeps an absolute time: "-exp 2" is stored as the creation time plus 7200
        // seconds.
        if (exp >= 0) f["expiretimeSecs"] = std::to_string(std::atol(now.c_str()) + exp);
        if (retain >= 0) f["retentimeSecs"] = std::to_string(std::atol(now.c_str()) + retain);
        snap.keyvalues = kv;
        sim_volume_defaults(ctx.model, snap);
        // Stored before the next call, which is given the snapshot by name and not as an object.
        ctx.model.volumes.volumes[std::atol(snap.get("id").c_str())] = snap;
        sim_volume_snapshot(ctx.model, p.first, p.second, "");  // shares the parent's data
    }
    return sim_ok("");
}

std::string cmd_createvvcopy(SimContext &ctx, const SimCommand &cmd) {
    std::string src, snp_cpg;
    bool online = false, thin = false, dedup = false;
    std::vector<std::string> pos;
    const std::vector<std::string> &a = cmd.args;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string &o = a[i];
        if ((o == "-p" || o == "-snp_cpg") && i + 1 >= a.size()) return sim_error("Option " + o + " needs a value");
        if (o == "-p") src = a[++i];
        else if (o == "-snp_cpg") snp_cpg = a[++i];
        else if (o == "-online") online = true;
        else if (o == "-tpvv") thin = true;
        else if (o == "-tdvv") dedup = true;
        else if (o == "-s" || o == "-b" || o == "-en_dedup") continue;
        else if (!o.empty() && o[0] == '-') return sim_error("Invalid option " + o);
        else pos.push_back(o);
    }
    // The online form names a CPG and a destination, because the destination is created. The
    // offline form names only a destination, which must already exist.
    if (src.empty() || pos.size() != (online ? 2u : 1u))
        return sim_error("Usage: createvvcopy -p <parent> [-online [options] <cpg>] <destination>");
    SimVolume *parent = visible_volume(ctx, src);
    if (!parent) return sim_error("Volume " + src + " does not exist");
    const std::string dst_name = pos.back();
    // Converted from blocks back to MiB, the unit that new_volume and the reply use.
    const long long mib = std::atoll(parent->get("virtualsz").c_str()) / 2048;
    if (online) {
        std::string why = new_volume(ctx, dst_name, pos[0], snp_cpg, mib, thin, dedup, false, "");
        if (!why.empty()) return sim_error(why);
        parent = sim_find_volume(ctx.model, src);
    } else {
        SimVolume *dst = visible_volume(ctx, dst_name);
        if (!dst) return sim_error("Volume " + dst_name + " does not exist");
        if (dst == parent) return sim_error("Volume " + dst_name + " cannot be a copy of itself");
        // Compared in blocks, not in rounded MiB, so a destination that is smaller by a single
        // block is refused.
        if (std::atoll(dst->get("virtualsz").c_str()) < std::atoll(parent->get("virtualsz").c_str()))
            return sim_error("Volume " + dst_name + " is smaller than " + src);
        if (dst->get("isRO") == "1") return sim_error("Volume " + dst_name + " is read-only");
    }
    // Only the destination has to be free of other copies; one source may feed several at the same
    // time.
    if (in_copy(ctx.model, dst_name)) return sim_error("Volume " + dst_name + " is in use for vvcopy");
    long task = sim_start_task(ctx.model, "vv_copy", dst_name, ctx.user.name);
    SimTask &t = ctx.model.volumes.tasks[task];
    // in_copy finds busy volumes through these two fields, so they must be set together with the
    // task.
    t.fields["_src"] = src;
    t.fields["_dst"] = dst_name;
    SimVolume *dst = sim_find_volume(ctx.model, dst_name);
    // Links the destination to its source by id and to the task by number, and marks the copy as
    // unfinished. Nothing here waits for the copy to end.
    dst->fields["physprnt"] = parent->get("id");
    dst->fields["phcopyTaskId"] = std::to_string(task);
    dst->fields["physcomplete"] = "0";
    return sim_ok(src + " " + dst_name + " 0 0 0 " + std::to_string(mib) + " " + std::to_string(task));
}

// Carries out both grow commands. The thin flag states which kind of volume the command is meant
// for, and a volume of the other kind is refused.
std::string grow(SimContext &ctx, const SimCommand &cmd, bool thin) {
    const std::vector<std::string> &a = cmd.args;
    long long mib = 0;
    if (a.size() != 3 || a[0] != "-sizeinc") return sim_error("Usage: " + cmd.verb + " -sizeinc <MiB> <name>");
    if (!parse_mib(a[1], mib) || mib <= 0) return sim_error("Invalid size " + a[1]);
    SimVolume *vv = visible_volume(ctx, a[2]);
    if (!vv) return sim_error("Volume " + a[2] + " does not exist");
    // The value "-2" is what sim_volume_defaults stores for a volume that is no snapshot.
    if (vv->get("copyofid") != "-2") return sim_error("Volume " + a[2] + " is a virtual copy and cannot grow");
    if (is_thin(*vv) != thin)
        return sim_error("Volume " + a[2] + (thin ? " is not thinly provisioned" : " is thinly provisioned: use growtpvv"));
    // Fields hold block counts as text, so each is parsed, raised and written back: growing by
    // 1024 MiB adds 2097152.
    auto add = [vv, mib](const char *field) {
        vv->fields[field] = std::to_string(std::atoll(vv->get(field).c_str()) + mib * 2048);
    };
    add("virtualsz");
    // Growing a thin volume raises only the size it presents; the user space fields change for a
    // full volume alone.
    if (!thin) {
        add("usrsz");
        add("usrszr");
    }
    return sim_ok("");
}

std::string cmd_growvv(SimContext &ctx, const SimCommand &cmd) { return grow(ctx, cmd, false); }
std::string cmd_growtpvv(SimContext &ctx, const SimCommand &cmd) { return grow(ctx, cmd, true); }

std::string cmd_promotesv(SimContext &ctx, const SimCommand &cmd) {
    std::string target;
    std::vector<std::string> pos;
    const std::vector<std::string> &a = cmd.args;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == "-target" && i + 1 < a.size()) target = a[++i];
        else if (a[i] == "-standby" || a[i] == "-rcp" || a[i] == "-halt") continue;
        else if (!a[i].empty() && a[i][0] == '-') return sim_error("Invalid option " + a[i]);
        else pos.push_back(a[i]);
    }
    if (pos.size() != 1) return sim_error("Usage: promotesv [options] [-target <parent>] <snapshot>");
    SimVolume *snap = visible_volume(ctx, pos[0]);
    if (!snap) return sim_error("Volume " + pos[0] + " does not exist");
    if (snap->get("copyofid") == "-2") return sim_error("Volume " + pos[0] + " is not a virtual copy");
    // Without "-target" the snapshot is promoted onto its direct parent, found by the stored name.
    // This is why a rename in setvv also updates copyofname.
    std::string parent = snap->get("copyofname");
    if (!target.empty()) {
        // The target must be an ancestor of the snapshot.
        bool found = false;
        const SimVolume *at = snap;
        // Climbs the prnt links by id until a volume without a parent, a missing volume, or 1000
        // steps; the step limit ends the walk even if the links form a loop. From snapshot 9 with
        // parent 8 and base 5, the targets 8 and 5 are found.
        for (int hops = 0; at && at->get("prnt") != "-2" && hops < 1000; ++hops) {
            auto up = ctx.model.volumes.volumes.find(std::atol(at->get("prnt").c_str()));
            at = up == ctx.model.volumes.volumes.end() ? nullptr : &up->second;
            if (at && at->get("name") == target) found = true;
        }
        if (!found) return sim_error("Volume " + target + " is not a parent of " + pos[0]);
        parent = target;
    }
    if (in_copy(ctx.model, parent)) return sim_error("Volume " + parent + " is in use for vvcopy");
    long task = sim_start_task(ctx.model, "promote_sv", pos[0], ctx.user.name);
    // The data is not changed here. The task's own volume is the snapshot, and _dst records the
    // volume to be overwritten.
    ctx.model.volumes.tasks[task].fields["_dst"] = parent;
    return sim_ok("Task " + std::to_string(task) + " started to promote " + pos[0] + " onto " + parent);
}

std::string cmd_removevv(SimContext &ctx, const SimCommand &cmd) {
    std::vector<std::string> pos;
    bool cascade = false;
    for (const std::string &o : cmd.args) {
        if (o == "-f") continue;
        if (o == "-cascade") cascade = true;
        else if (!o.empty() && o[0] == '-') return sim_error("Invalid option " + o);
        else pos.push_back(o);
    }
    if (pos.size() != 1) return sim_error("Usage: removevv [options] <name>");
    SimVolume *vv = visible_volume(ctx, pos[0]);
    if (!vv) return sim_error("Volume " + pos[0] + " does not exist");
    // The volume and, with -cascade, its descendants.
    std::vector<long> doomed = {std::atol(vv->get("id").c_str())};
    // The list grows while it is walked, so an index is used: push_back may move the elements and
    // would invalidate iterators. Starting from 5 with child 8 and grandchild 9, it becomes 5, 8,
    // 9.
    for (size_t i = 0; i < doomed.size(); ++i) {
        for (const auto &e : ctx.model.volumes.volumes) {
            if (e.second.get("prnt") != std::to_string(doomed[i])) continue;
            // Without "-cascade" the first child found ends the command, before anything has been
            // removed.
            if (!cascade)
                return sim_error("Volume " + pos[0] + " has snapshot children which must be removed first.");
            doomed.push_back(e.first);
        }
    }
    // A separate pass over all volumes comes before the erasing, so one exported or copying
    // descendant stops the whole cascade with nothing lost.
    for (long id : doomed) {
        const std::string name = ctx.model.volumes.volumes[id].get("name");
        if (in_copy(ctx.model, name)) return sim_error("Volume " + name + " cannot be removed: it is in use for vvcopy");
        for (const SimVlun &v : ctx.model.map.vluns)
            if (v.vname == name) return sim_error("Volume " + name + " is exported to host " + v.hname);
    }
    for (long id : doomed) ctx.model.volumes.volumes.erase(id);
    return sim_ok("");
}

std::string cmd_setvv(SimContext &ctx, const SimCommand &cmd) {
    const std::vector<std::string> &a = cmd.args;
    // The name is taken from the end of the command, which leaves only option and value pairs in
    // front of it.
    if (a.size() < 2 || a[a.size() - 2] != "-n") return sim_error("Usage: setvv <options> -n <name>");
    const std::string &name = a.back();
    SimVolume *vv = visible_volume(ctx, name);
    if (!vv) return sim_error("Volume " + name + " does not exist");
    // Checked whole before anything changes.
    std::vector<std::function<void(SimVolume &)>> changes;
    const std::vector<std::string> opts(a.begin(), a.end() - 2);
    for (size_t i = 0; i < opts.size(); ++i) {
        const std::string &o = opts[i];
        if (i + 1 >= opts.size()) return sim_error("Option " + o + " needs a value");
        ++i;
        // Only a comment may span several words; quoted_value then moves i on to its last word.
        const std::string v = o == "-comment" ? quoted_value(opts, i) : opts[i];
        if (o == "-setkv" || o == "-clrkv" || o == "-clrkey") {
            SimKeyValues pairs = sim_kv_parse(v);
            if (pairs.empty()) return sim_error("No key-value pairs given to " + o);
            // Captured by value, because pairs is gone by the time the function is called.
            changes.push_back([o, pairs](SimVolume &x) {
                if (o == "-setkv") sim_kv_set(x.keyvalues, pairs);
                else sim_kv_clear(x.keyvalues, pairs, o == "-clrkv");
            });
        } else if (o == "-snp_cpg") {
            if (!visible_cpg(ctx, v)) return sim_error("CPG " + v + " does not exist");
            changes.push_back([v](SimVolume &x) { x.fields["snp_cpg_name"] = v; });
        } else if (o == "-name") {
            if (!valid_name(v)) return sim_error("Invalid volume name " + v);
            if (sim_find_volume(ctx.model, v)) return sim_error("Volume " + v + " already exists");
            // The snapshots that name this volume as their parent are updated first, while x still
            // has the old name to compare with. Done the other way round, none of them would
            // match.
            changes.push_back([v, &ctx](SimVolume &x) {
                for (auto &e : ctx.model.volumes.volumes)
                    if (e.second.get("copyofname") == x.get("name")) e.second.fields["copyofname"] = v;
                x.fields["name"] = v;
            });
        } else if (o == "-comment") {
            changes.push_back([v](SimVolume &x) { x.fields["comment"] = v; });
        } else if (o == "-exp" || o == "-retain") {
            long long secs = 0;
            if (!parse_span(v, secs)) return sim_error("Invalid time " + v);
            const char *field = o == "-exp" ? "expiretimeSecs" : "retentimeSecs";
            changes.push_back([field, secs](SimVolume &x) {
                // The span counts from the moment the change is applied, and the stored value is
                // an absolute time.
                x.fields[field] = std::to_string(static_cast<long long>(std::time(nullptr)) + secs);
            });
        } else if (o == "-wwn") {
            if (!valid_wwn(v)) return sim_error("Invalid WWN " + v);
            SimVolume *other = sim_find_volume_wwn(ctx.model, v);
            // Setting a volume to the WWN it already has is allowed, in either case of letters;
            // only another volume's WWN is refused.
            if (other && other != vv) return sim_error("WWN " + v + " is in use by " + other->get("name"));
            changes.push_back([v](SimVolume &x) { x.fields["wwn"] = v; });
        } else if (o == "-pol") {
            if (v != "zero_detect" && v != "no_zero_detect") return sim_error("Invalid policy " + v);
            changes.push_back([v](SimVolume &x) { x.fields["isPolZeroPageDetect"] = v == "zero_detect" ? "1" : "0"; });
        } else {
            return sim_error("Invalid option " + o);
        }
    }
    for (auto &change : changes) change(*vv);
    return sim_ok("");
}

// "setvvset [-add <vv>] [-remove <vv>] [-name <new>] [-comment <c>] <set>"
std::string cmd_setvvset(SimContext &ctx, const SimCommand &cmd) {
    const std::vector<std::string> &a = cmd.args;
    if (a.empty()) return sim_error("Usage: setvvset <options> <set>");
    auto it = ctx.model.map.vvsets.find(a.back());
    if (it == ctx.model.map.vvsets.end() || !sim_user_sees_domain(ctx.user, it->second.domain))
        return sim_error("Volume set " + a.back() + " does not exist");
    // All edits are made on this copy, so an error in a later option leaves the stored set
    // untouched.
    SimVolumeSet set = it->second;
    const std::vector<std::string> opts(a.begin(), a.end() - 1);
    for (size_t i = 0; i < opts.size(); ++i) {
        const std::string &o = opts[i];
        if (i + 1 >= opts.size()) return sim_error("Option " + o + " needs a value");
        ++i;
        const std::string v = o == "-comment" ? quoted_value(opts, i) : opts[i];
        if (o == "-add") {
            if (!visible_volume(ctx, v)) return sim_error("Volume " + v + " does not exist");
            // Adding a volume that is already a member succeeds and changes nothing, so members
            // stay free of duplicates, while removing an absent one is an error.
            if (std::find(set.members.begin(), set.members.end(), v) == set.members.end()) set.members.push_back(v);
        } else if (o == "-remove") {
            auto m = std::find(set.members.begin(), set.members.end(), v);
            if (m == set.members.end()) return sim_error("Volume " + v + " is not in set " + set.name);
            set.members.erase(m);
        } else if (o == "-name") {
            if (!valid_name(v) || ctx.model.map.vvsets.count(v)) return sim_error("Volume set " + v + " already exists");
            set.name = v;
        } else if (o == "-comment") {
            set.comment = v;
        } else {
            return sim_error("Invalid option " + o);
        }
    }
    // The name is also the map key, so a renamed set has to be entered anew. Erasing by iterator
    // removes the entry under the old key, and the copy is unaffected by it.
    ctx.model.map.vvsets.erase(it);
    ctx.model.map.vvsets[set.name] = set;
    return sim_ok("");
}

std::string cmd_copydiffs(SimContext &ctx, const SimCommand &cmd) {
    std::vector<std::string> pos;
    for (const std::string &o : cmd.args) {
        if (o == "-standby") continue;
        if (!o.empty() && o[0] == '-') return sim_error("Invalid option " + o);
        // The prefix only marks the word as a WWN and is not part of the stored value, so it is
        // removed before the lookup.
        pos.push_back(o.compare(0, 4, "WWN:") == 0 ? o.substr(4) : o);
    }
    if (pos.size() != 3) return sim_error("Usage: copydiffs [-standby] <source> <base> <destination>");
    const SimVolume *vols[3];
    for (int i = 0; i < 3; ++i) {
        SimVolume *vv = sim_find_volume_wwn(ctx.model, pos[i]);
        // A word that matches no WWN is tried as a name, so both forms may be mixed in one
        // command.
        if (!vv) vv = sim_find_volume(ctx.model, pos[i]);
        if (!vv || !sim_user_sees_domain(ctx.user, vv->get("domain")))
            return sim_error("Volume " + pos[i] + " does not exist");
        vols[i] = vv;
    }
    // Two comparisons are enough for three volumes. Snapshots inherit baseid, so equal values mean
    // that they stem from the same base volume.
    if (vols[0]->get("baseid") != vols[1]->get("baseid") || vols[1]->get("baseid") != vols[2]->get("baseid"))
        return sim_error("Volumes are not of the same VV family");
    long task = sim_start_task(ctx.model, "copy_diffs", vols[2]->get("name"), ctx.user.name);
    SimTask &t = ctx.model.volumes.tasks[task];
    t.fields["_src"] = vols[0]->get("name");
    t.fields["_base"] = vols[1]->get("name");
    t.fields["_dst"] = vols[2]->get("name");
    // The reply is the bare task number, without the sentence that promotesv and updatesnapspace
    // give.
    return sim_ok(std::to_string(task));
}

std::string cmd_updatesnapspace(SimContext &ctx, const SimCommand &cmd) {
    std::vector<std::string> names;
    for (const std::string &n : cmd.args) {
        // One unknown name ends the command before a task is started.
        if (!visible_volume(ctx, n)) return sim_error("Volume " + n + " does not exist");
        names.push_back(n);
    }
    // Without names the task covers every volume the user can see, which may be none; the task is
    // then started with an empty name.
    if (names.empty())
        for (const auto &e : ctx.model.volumes.volumes)
            if (sim_user_sees_domain(ctx.user, e.second.get("domain"))) names.push_back(e.second.get("name"));
    long task = sim_start_task(ctx.model, "update_snapspace", names.empty() ? "" : names[0], ctx.user.name);
    // The same key is appended once per volume, so the volumes of a task are read back by
    // collecting all its entries.
    for (const std::string &n : names)
        ctx.model.volumes.tasks[task].keyvalues.emplace_back("updatesnapspace-vvname", n);
    return sim_ok("Task " + std::to_string(task) + " has been started to calculate actual space usage");
}

std::string cmd_updatevvspace(SimContext &ctx, const SimCommand &cmd) {
    if (cmd.args.size() != 1) return sim_error("Usage: updatevvspace <name> | WWN:<wwn>");
    const std::string &t = cmd.args[0];
    SimVolume *vv = t.compare(0, 4, "WWN:") == 0 ? sim_find_volume_wwn(ctx.model, t.substr(4)) : sim_find_volume(ctx.model, t);
    if (!vv || !sim_user_sees_domain(ctx.user, vv->get("domain"))) return sim_error("Volume " + t + " does not exist");
    const long long bs = std::atoll(vv->get("blocksize").c_str());
    const long long usr = std::atoll(vv->get("usrszr").c_str()), adm = std::atoll(vv->get("admszr").c_str());
    // Block counts times the block size give bytes. With usr 2048, adm 256 and a block size of
    // 512, committed is 2304 * 512 = 1179648 and unshared is 1048576.
    vv->fields["space_committed"] = std::to_string((usr + adm) * bs);
    vv->fields["space_unshared"] = std::to_string(usr * bs);
    vv->fields["space_ts"] = now_secs();
    return sim_ok("");
}

// A second constant with its own name is needed, because both unnamed namespaces of a source file
// are the same scope.
const bool registered_commands = [] {
    sim_register_command("createvv", cmd_createvv);
    sim_register_command("createtpvv", cmd_createtpvv);
    sim_register_command("creategroupsv", cmd_creategroupsv);
    sim_register_command("createvvcopy", cmd_createvvcopy);
    sim_register_command("growvv", cmd_growvv);
    sim_register_command("growtpvv", cmd_growtpvv);
    sim_register_command("promotesv", cmd_promotesv);
    sim_register_command("removevv", cmd_removevv);
    sim_register_command("setvv", cmd_setvv);
    sim_register_command("setvvset", cmd_setvvset);
    sim_register_command("copydiffs", cmd_copydiffs);
    sim_register_command("updatesnapspace", cmd_updatesnapspace);
    sim_register_command("updatevvspace", cmd_updatevvspace);
    return true;
}();

}  // namespace

// An empty value must still occupy a place in the list, and one with blanks must count as a single
// word; everything else is written bare.
std::string sim_member_word(const std::string &value) {
    if (value.empty()) return "{}";
    if (value.find(' ') != std::string::npos) return "{" + value + "}";
    return value;
}

// Walks all volumes and compares names exactly, including case. The pointer stays valid while
// other volumes are added, but not after this one is erased.
SimVolume *sim_find_volume(SimModel &model, const std::string &name) {
    for (auto &e : model.volumes.volumes)
        if (e.second.get("name") == name) return &e.second;
    return nullptr;
}

static std::string upper_text(std::string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

SimVolume *sim_find_volume_wwn(SimModel &model, const std::string &wwn) {
    SimVolumeState &v = model.volumes;
    // During a change the index may lag behind the volumes, so they are searched directly.
    if (model.changing) {
        for (auto &e : v.volumes)
            if (sim_iequals(e.second.get("wwn"), wwn)) return &e.second;
        return nullptr;
    }
    if (v.wwnIndexRevision != model.revision) {
        v.wwnIndex.clear();
        // Keys are stored in upper case to match the case-blind comparison of the direct search.
        // emplace keeps the first entry for a WWN, the one with the lowest id, which is also what
        // the search returns.
        for (const auto &e : v.volumes) v.wwnIndex.emplace(upper_text(e.second.get("wwn")), e.first);
        v.wwnIndexRevision = model.revision;
    }
    auto at = v.wwnIndex.find(upper_text(wwn));
    if (at == v.wwnIndex.end()) return nullptr;
    auto it = v.volumes.find(at->second);
    // The id is looked up again, so an index entry whose volume has been erased gives null instead
    // of a stale pointer.
    return it == v.volumes.end() ? nullptr : &it->second;
}

std::map<std::string, std::string> sim_growth_layout(const std::string &gargs) {
    std::map<std::string, std::string> layout;
    std::vector<std::string> words;
    size_t at = 0;
    while (at < gargs.size()) {
        // Braces separate words just as blanks do, so nested argument lists are flattened into one
        // sequence.
        size_t end = gargs.find_first_of(" {}", at);
        if (end == std::string::npos) end = gargs.size();
        if (end > at) words.push_back(gargs.substr(at, end - at));
        at = end + 1;
    }
    // Every neighbouring pair is tried as option and value, so unknown options need no handling.
    // "{-t r5 -devtype FC}" gives raid "5" and devtypeInt "1"; a device type not listed here
    // leaves devtypeInt out.
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string &value = words[i + 1];
        if (words[i] == "-t" && value.size() == 2 && (value[0] == 'r' || value[0] == 'R')) layout["raid"] = value.substr(1);
        if (words[i] == "-devtype") {
            if (value == "FC") layout["devtypeInt"] = "1";
            if (value == "NL") layout["devtypeInt"] = "2";
            if (value == "SSD") layout["devtypeInt"] = "4";
        }
    }
    return layout;
}

// Only the first sdgrow row counts. A CPG without such a row or without gargs gives an empty
// layout, which sim_volume_defaults then does not store.
std::map<std::string, std::string> sim_cpg_layout(const SimCpg &cpg) {
    auto rows = cpg.nested.find("sdgrow");
    if (rows == cpg.nested.end() || rows->second.empty()) return {};
    auto gargs = rows->second.front().find("gargs");
    return gargs == rows->second.front().end() ? std::map<std::string, std::string>() : sim_growth_layout(gargs->second);
}

// Fills what the caller left empty and keeps what it set. The user and snapshot CPGs must already
// be in the model when this runs, or the domain, CPG ids and layouts cannot be taken from them.
// isMultiSpace is tested for presence instead of emptiness, so a cleared value stays cleared.
void sim_volume_defaults(SimModel &model, SimVolume &vv) {
    auto &f = vv.fields;
    // Every volume carries it unless its seed clears it (isMultiSpace=).
    if (!f.count("isMultiSpace")) f["isMultiSpace"] = "1";
    // A given id is kept, and the counter moves past it: with the counter at 10, id 25 is stored
    // and the next volume without an id gets 26.
    long id = f["id"].empty() ? model.volumes.next_volume_id : std::atol(f["id"].c_str());
    if (id >= model.volumes.next_volume_id) model.volumes.next_volume_id = id + 1;
    f["id"] = std::to_string(id);
    if (f["wwn"].empty()) {
        // The text has 1 + 15 + 16 = 32 hex digits plus the terminator, which fits the buffer. The
        // last sixteen digits are the id, so id 26 ends in 1A and generated WWNs differ from
        // volume to volume.
        char wwn[40];
        std::snprintf(wwn, sizeof wwn, "6%015lX%016lX", 0x5E1F00ul, static_cast<unsigned long>(id));
        f["wwn"] = wwn;
    }
    // A field that is present but empty is treated like a missing one.
    auto dflt = [&f](const char *field, const std::string &value) {
        if (f[field].empty()) f[field] = value;
    };
    dflt("prnt", "-2");
    dflt("physprnt", "-2");
    dflt("copyofid", "-2");
    // A volume that is no snapshot is the base of its own family; snapshots arrive here with the
    // inherited value already set.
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
        // The domain comes from the user CPG, and "-" stands in when that CPG is unknown or has no
        // domain.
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
    // The user and snapshot spaces laid out as their CPGs grow, unless the seed gives its own.
    const std::pair<const char *, const char *> spaces[] = {{"lddata_user", "usr_cpg_name"},
                                                            {"lddata_snp", "snp_cpg_name"}};
    for (const auto &space : spaces) {
        auto from = model.volumes.cpgs.find(f[space.second]);
        // An entry list that came with the seed wins as a whole; it is not merged with the layout
        // of the CPG.
        if (vv.entries.count(space.first) || from == model.volumes.cpgs.end()) continue;
        std::map<std::string, std::string> layout = sim_cpg_layout(from->second);
        if (!layout.empty()) vv.entries[space.first] = layout;
    }
}
