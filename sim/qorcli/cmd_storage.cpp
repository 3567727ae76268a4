// Volume data chunk by chunk and the block bitmaps computed from it.
// Seed: "vvdata name=<vv> wwn=<hex> size=<MiB> [domain=<d>] [snapof=<parent>]" (a snapshot
// takes its parent's family and data), "vvwrite vv=<vv> offset=<bytes> length=<bytes>" and, for
// volumes of the volume table, "vvsnapshot vv=<snapshot> of=<parent>" (the snapshot's data
// becomes a copy of its parent's).
// Commands: "getallocmap -d <wwn> [-o <offset>] [-l <length>] [-s <block size>]" and
// "getunsharedmap -p <wwn> [-start <offset>] [-len <length>] [-size <block size>] <wwn>": one
// row, the number of blocks and the bitmap in Base64 with the first block in the most
// significant bit of the first byte.
#include <algorithm>
#include <cctype>
#include <set>

#include "sim_family.h"

namespace {

// Far beyond what one request of the provider covers (4096 blocks).
const uint64_t kMaxBlocks = uint64_t(1) << 24;

// The cast to unsigned char matters because toupper is undefined for negative char values.
std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Packs three bytes into 24 bits and emits four characters of six bits each. A short last group is
// padded with '=': the single byte 0x80 becomes "gA==".
std::string base64(const std::vector<unsigned char> &bytes) {
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? abc[v & 63] : '=';
    }
    return out;
}

// The generation of every written grain that overlaps [begin, end) of `vol`.
template <class F>
void grains_in(const SimVolumeData &vol, uint64_t begin, uint64_t end, F f) {
    // lower_bound on the grain number of `begin` also catches a grain that starts before `begin`
    // but reaches into the range. The walk stops at the first grain starting at or after `end`.
    for (auto it = vol.grains.lower_bound(begin / SimVolumeData::kGrain);
         it != vol.grains.end() && it->first * SimVolumeData::kGrain < end; ++it)
        f(it->first, it->second);
}

// Returns 0 for a grain never written, so callers can compare two volumes without treating absence
// as a special case.
uint64_t generation(const SimVolumeData &vol, uint64_t grain) {
    auto it = vol.grains.find(grain);
    return it == vol.grains.end() ? 0 : it->second;
}

// The flags tell an option given as 0 from one left out: a missing block size becomes 512, while
// an explicit 0 is an error.
struct Range {
    uint64_t offset = 0, length = 0, block = 0;
    bool haveOffset = false, haveLength = false, haveBlock = false;
};

// Options of one report; `names` are its offset, length and block-size option words.
bool read_range(const std::vector<std::string> &args, size_t from, size_t to,
                const char *const names[3], Range &r, std::string &error) {
    // Reads words in [from, to) as option and value pairs; a repeated option overwrites the
    // earlier value.
    for (size_t i = from; i < to; ++i) {
        int which = -1;
        for (int n = 0; n < 3; ++n)
            if (args[i] == names[n]) which = n;
        // The value must also lie before `to`. For getunsharedmap this stops a dangling option
        // from swallowing the final WWN.
        if (which < 0 || i + 1 >= to) {
            error = "Invalid option " + args[i];
            return false;
        }
        uint64_t v;
        if (!sim_parse_u64(args[++i], v)) {
            error = "Invalid number " + args[i] + " for " + names[which];
            return false;
        }
        (which == 0 ? r.offset : which == 1 ? r.length : r.block) = v;
        (which == 0 ? r.haveOffset : which == 1 ? r.haveLength : r.haveBlock) = true;
    }
    return true;
}

// Fills in the defaults (from the offset to the end, 512-byte blocks) and checks the range.
bool settle_range(const SimVolumeData &vol, Range &r, std::string &error) {
    const uint64_t size = vol.sizeMiB << 20;
    if (!r.haveBlock) r.block = 512;
    if (r.block == 0) {
        error = "block size must be greater than 0";
        return false;
    }
    // Has to precede the subtractions below, as size - offset would wrap for an offset past the
    // end. An offset equal to the size passes and gives an empty range.
    if (r.offset > size) {
        error = "offset " + std::to_string(r.offset) + " is beyond the end of " + vol.name;
        return false;
    }
    if (!r.haveLength) r.length = size - r.offset;
    // Compared by subtraction because offset + length could overflow for large arguments.
    if (r.length > size - r.offset) {
        error = "range passes the end of " + vol.name;
        return false;
    }
    // Limits the bitmap allocated by bitmap_reply to 2 MiB, that is 2^24 bits.
    if ((r.length + r.block - 1) / r.block > kMaxBlocks) {
        error = "too many blocks requested";
        return false;
    }
    return true;
}

// One reply row for a bitmap whose block b is set when `isSet(begin, end)` holds.
template <class IsSet>
std::string bitmap_reply(const Range &r, IsSet isSet) {
    // Rounds up so a partial last block gets its own bit: 1000 bytes in blocks of 512 make 2
    // blocks. A length of 0 makes no blocks and an empty bitmap.
    const uint64_t blocks = (r.length + r.block - 1) / r.block;
    std::vector<unsigned char> bytes((blocks + 7) / 8, 0);
    for (uint64_t b = 0; b < blocks; ++b) {
        uint64_t begin = r.offset + b * r.block;
        // Cuts the last block at the end of the range, so data beyond the requested length cannot
        // set its bit.
        uint64_t end = std::min(begin + r.block, r.offset + r.length);
        // Block 0 sets 0x80 of byte 0; block 9 sets 0x40 of byte 1. Bits left over in the last
        // byte stay 0.
        if (isSet(begin, end)) bytes[b / 8] |= static_cast<unsigned char>(0x80 >> (b % 8));
    }
    SimRow row;
    row.set("totalblocks", std::to_string(blocks));
    row.set("encodedbitmap", base64(bytes));
    return sim_ok(sim_rows("getunsharedmap", {row}));
}

// A volume in a domain hidden from the user gives the same nullptr as an unknown WWN, so both
// commands answer "not found" either way.
const SimVolumeData *visible_by_wwn(SimContext &ctx, const std::string &wwn) {
    const SimVolumeData *vol = sim_volume_by_wwn(ctx.model, wwn);
    if (vol && !sim_user_sees_domain(ctx.user, vol->domain)) return nullptr;
    return vol;
}

std::string cmd_getallocmap(SimContext &ctx, const SimCommand &cmd) {
    // Brings names, WWNs and sizes up to date with the volume table before the lookup, which does
    // not sync by itself. The pointers obtained afterwards stay valid because nothing here syncs
    // again.
    sim_map_sync(ctx.model);
    const std::vector<std::string> &a = cmd.args;
    if (a.size() < 2 || a[0] != "-d") return sim_error("Usage: getallocmap -d <VV_WWN> [-o <offset>] [-l <length>] [-s <size>]");
    const SimVolumeData *vol = visible_by_wwn(ctx, a[1]);
    if (!vol) return sim_error("VV with WWN " + a[1] + " not found");
    static const char *const names[3] = {"-o", "-l", "-s"};
    Range r;
    std::string error;
    if (!read_range(a, 2, a.size(), names, r, error) || !settle_range(*vol, r, error))
        return sim_error(error);
    // A block counts as allocated when one written grain overlaps it. With blocks smaller than a
    // grain, every block touching that grain is set, even if the write covered only part of it.
    return bitmap_reply(r, [vol](uint64_t begin, uint64_t end) {
        bool any = false;
        grains_in(*vol, begin, end, [&any](uint64_t, uint64_t) { any = true; });
        return any;
    });
}

std::string cmd_getunsharedmap(SimContext &ctx, const SimCommand &cmd) {
    sim_map_sync(ctx.model);
    const std::vector<std::string> &a = cmd.args;
    // The two WWNs are found by position, the second as the last word, so options must stand
    // between them.
    if (a.size() < 3 || a[0] != "-p")
        return sim_error("Usage: getunsharedmap -p <VV_WWN> [-start <offset>] [-len <length>] [-size <size>] <VV_WWN>");
    const SimVolumeData *base = visible_by_wwn(ctx, a[1]);
    if (!base) return sim_error("VV with WWN " + a[1] + " not found");
    const SimVolumeData *other = visible_by_wwn(ctx, a.back());
    if (!other) return sim_error("VV with WWN " + a.back() + " not found");
    if (base->family != other->family)
        return sim_error(base->name + " and " + other->name + " are not of the same VV family");
    static const char *const names[3] = {"-start", "-len", "-size"};
    Range r;
    std::string error;
    // The larger volume sets the permitted range, so a request may run past the end of the smaller
    // one. Grains the smaller volume lacks count as generation 0 there.
    if (!read_range(a, 2, a.size() - 1, names, r, error) ||
        !settle_range(base->sizeMiB >= other->sizeMiB ? *base : *other, r, error))
        return sim_error(error);
    return bitmap_reply(r, [base, other](uint64_t begin, uint64_t end) {
        bool differs = false;
        // Compares generations grain by grain: a grain at 7 in one volume and 3 in the other
        // differs, while equal numbers mean data from the same write.
        auto check = [&](const SimVolumeData &a, const SimVolumeData &b) {
            grains_in(a, begin, end, [&](uint64_t grain, uint64_t gen) {
                if (generation(b, grain) != gen) differs = true;
            });
        };
        // Each pass visits only the grains present in its first argument. The second pass is
        // needed to find grains written in `other` and absent from `base`.
        check(*base, *other);
        if (!differs) check(*other, *base);
        return differs;
    });
}

bool seed_vvdata(SimModel &model, const SimSeedRecord &record, std::string &error) {
    SimVolumeData vol;
    vol.name = record.get("name");
    vol.wwn = upper(record.get("wwn"));
    std::string parent = record.get("snapof");
    if (vol.name.empty() || vol.wwn.empty()) {
        error = "vvdata needs name and wwn";
        return false;
    }
    // A snapshot record returns here, so its size and domain fields are not read; both values come
    // from the parent, which must already exist.
    if (!parent.empty()) {
        if (!sim_volume_snapshot(model, parent, vol.name, vol.wwn)) {
            error = "vvdata: no volume " + parent + " to take a snapshot of";
            return false;
        }
        return true;
    }
    if (!sim_parse_u64(record.get("size"), vol.sizeMiB)) {
        error = "vvdata needs size in MiB";
        return false;
    }
    // The volume founds its own family under its name. Snapshots copy that value, which is what
    // lets getunsharedmap compare them with it.
    vol.family = vol.name;
    vol.domain = record.get("domain", "-");
    model.map.volumes[vol.name] = vol;
    return true;
}

bool seed_vvwrite(SimModel &model, const SimSeedRecord &record, std::string &error) {
    uint64_t offset, length;
    // The checks run left to right, so the write starts only after both numbers have been parsed.
    if (!sim_parse_u64(record.get("offset"), offset) || !sim_parse_u64(record.get("length"), length) ||
        !sim_volume_write(model, record.get("vv"), offset, length)) {
        error = "vvwrite needs a known vv and an offset and length inside it";
        return false;
    }
    return true;
}

// Passes no WWN because a volume of the table keeps the one it has there; just its grains are
// replaced.
bool seed_vvsnapshot(SimModel &model, const SimSeedRecord &record, std::string &error) {
    if (!sim_volume_snapshot(model, record.get("of"), record.get("vv"), "")) {
        error = "vvsnapshot needs the volumes vv and of";
        return false;
    }
    return true;
}

const bool registered = [] {
    sim_register_seed("vvdata", seed_vvdata);
    sim_register_seed("vvsnapshot", seed_vvsnapshot);
    sim_register_seed("vvwrite", seed_vvwrite);
    sim_register_command("getallocmap", cmd_getallocmap);
    sim_register_command("getunsharedmap", cmd_getunsharedmap);
    return true;
}();

}  // namespace

// Accepts plain decimal digits only, with no sign, space or prefix. On a bad character `value`
// holds the digits read so far ("12x" leaves 12), while empty or overlong text leaves it
// untouched.
bool sim_parse_u64(const std::string &text, uint64_t &value) {
    // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so the loop needs
    // no overflow check. Longer text is refused, even with leading zeros.
    if (text.empty() || text.size() > 19) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// Mirrors the volume table into the data map in two passes: stale entries are dropped, then each
// named volume is added or refreshed. Grains of surviving entries are kept, since the table knows
// nothing of them.
void sim_map_sync(SimModel &model) {
    // An unchanged revision skips the work, but while model.changing is set the sync runs every
    // time.
    if (!model.changing && model.map.syncedRevision == model.revision) return;
    model.map.syncedRevision = model.revision;
    const auto &table = model.volumes.volumes;
    for (auto it = model.map.volumes.begin(); it != model.map.volumes.end();) {
        const SimVolumeData &d = it->second;
        auto v = table.find(d.tableId);
        // Entries with tableId 0 have no counterpart in the table and are left alone. A table
        // volume that was renamed loses its old entry here, grains included.
        const bool gone = d.tableId != 0 && (v == table.end() || v->second.get("name") != d.name);
        it = gone ? model.map.volumes.erase(it) : std::next(it);
    }
    for (const auto &entry : table) {
        const SimVolume &v = entry.second;
        const std::string name = v.get("name");
        if (name.empty()) continue;
        SimVolumeData &d = model.map.volumes[name];
        // When the name belonged to data with another table id, such as a vvdata volume, that data
        // is discarded rather than inherited.
        if (d.tableId != entry.first) d = SimVolumeData();
        d.tableId = entry.first;
        d.name = name;
        d.wwn = upper(v.get("wwn"));
        d.domain = v.get("domain").empty() ? "-" : v.get("domain");
        // Volumes with the same baseid form one family. The "id:" prefix marks it as coming from
        // the table, unlike the plain names seed_vvdata uses.
        d.family = "id:" + v.get("baseid");
        // Empty size fields leave these defaults in place, because the parser does not touch its
        // output for empty text.
        uint64_t blocks = 0, blocksize = 512;
        sim_parse_u64(v.get("virtualsz"), blocks);
        sim_parse_u64(v.get("blocksize"), blocksize);
        // The product is taken before the shift, giving whole MiB rounded down: 2097152 blocks of
        // 512 bytes make 1024.
        d.sizeMiB = blocks * blocksize >> 20;
    }
}

// Stores no bytes, only which write last touched each grain. Returns false for an unknown volume
// or a range outside it.
bool sim_volume_write(SimModel &model, const std::string &name, uint64_t offset, uint64_t length) {
    sim_map_sync(model);
    auto it = model.map.volumes.find(name);
    if (it == model.map.volumes.end()) return false;
    SimVolumeData &vol = it->second;
    const uint64_t size = vol.sizeMiB << 20;
    if (offset > size || length > size - offset) return false;
    // An empty write succeeds without using up a generation number.
    if (length == 0) return true;
    // All grains of one write share a fresh number, so they differ from whatever snapshots hold. A
    // grain touched by a single byte is marked whole.
    const uint64_t gen = model.map.next_generation++;
    for (uint64_t g = offset / SimVolumeData::kGrain; g * SimVolumeData::kGrain < offset + length; ++g)
        vol.grains[g] = gen;
    return true;
}

// Copies the parent's grains with their generations, so the two show no difference until one of
// them is written.
bool sim_volume_snapshot(SimModel &model, const std::string &parent, const std::string &snapshot,
                         const std::string &wwn) {
    sim_map_sync(model);
    auto it = model.map.volumes.find(parent);
    if (it == model.map.volumes.end() || snapshot.empty()) return false;
    auto mirrored = model.map.volumes.find(snapshot);
    // A snapshot already in the volume table keeps its identity and size from there and takes over
    // the grains alone; `wwn` is ignored in this case.
    if (mirrored != model.map.volumes.end() && mirrored->second.tableId != 0) {
        mirrored->second.grains = it->second.grains;
        return true;
    }
    // Copying the whole entry carries over size, domain and family. An existing entry of that name
    // outside the table is replaced.
    SimVolumeData snap = it->second;
    snap.tableId = 0;
    snap.name = snapshot;
    snap.wwn = upper(wwn);
    snap.regions.clear();  // snapshot data lives in the family's snapshot space
    model.map.volumes[snapshot] = snap;
    return true;
}

// Applies to `dst` what changed between `base` and `src`, leaving its other grains as they are.
// All three volumes must exist, or nothing is changed.
bool sim_volume_copy_diffs(SimModel &model, const std::string &src, const std::string &base, const std::string &dst) {
    sim_map_sync(model);
    auto s = model.map.volumes.find(src), b = model.map.volumes.find(base), d = model.map.volumes.find(dst);
    if (s == model.map.volumes.end() || b == model.map.volumes.end() || d == model.map.volumes.end()) return false;
    // Grains of both volumes are gathered first, because one present only in `base` is a change
    // too. The separate set also keeps the loop valid when `dst` is `base` and grains are erased.
    std::set<uint64_t> touched;
    for (const auto &g : s->second.grains) touched.insert(g.first);
    for (const auto &g : b->second.grains) touched.insert(g.first);
    for (uint64_t grain : touched) {
        const uint64_t gen = generation(s->second, grain);
        if (gen == generation(b->second, grain)) continue;
        // With `src` at 9 and `base` at 4, `dst` gets 9 and so counts as sharing that grain with
        // `src`. With `src` at 0 the grain is removed, matching its unwritten state.
        if (gen) d->second.grains[grain] = gen;
        else d->second.grains.erase(grain);
    }
    return true;
}

// Matches regardless of letter case, as stored WWNs are uppercased too. The pointer leads into the
// map, so a later sync that drops the volume invalidates it.
SimVolumeData *sim_volume_by_wwn(SimModel &model, const std::string &wwn) {
    const std::string want = upper(wwn);
    for (auto &entry : model.map.volumes)
        if (!want.empty() && entry.second.wwn == want) return &entry.second;
    return nullptr;
}
