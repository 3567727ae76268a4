/*
 * Turns the text of a recipe into an ArrayRecipe, line by line, and stops at the first line it
 * cannot take with a message that gives its number. Keys before the first family, store or client
 * line set up the array; later ones go to the section opened last, as no line closes a section. A
 * section is created with its base volume at the front of its volume list and snapshots are
 * appended behind it, so the helpers use front() and back() without a check for an empty list.
 * Parent, store and corrupt names are recorded as written, without a lookup.
 */
#include "famgen/recipe.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace famgen {
namespace {

std::vector<std::string> split_words(const std::string &line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

// Base 0 lets strtoull take decimal, 0x hex and, with a leading 0, octal: "010" is 8. On failure v
// keeps its old value.
bool parse_u64(const std::string &s, uint64_t &v)
{
    // strtoull accepts a sign and wraps "-1" to the largest value, and it reads an empty string as
    // 0 with nothing left over, so both are turned away first. Empty words do occur, as in
    // "pages=".
    if (s.empty() || s[0] == '-' || s[0] == '+')
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long x = std::strtoull(s.c_str(), &end, 0);
    // errno catches values above 64 bits, *end a tail such as the "x" of "12x". errno is cleared
    // beforehand because strtoull does not reset it on success.
    if (errno || *end)
        return false;
    v = x;
    return true;
}

// v is written even when the check fails, so callers must give up on false. NaN, which strtod
// accepts, fails both comparisons and is refused with the values out of range.
bool parse_ratio(const std::string &s, double &v)
{
    char *end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return !s.empty() && !*end && v >= 0 && v <= 1;
}

bool valid_name(const std::string &s)
{
    if (s.empty() || s.size() > 31)
        return false;
    // The cast matters: isalnum on a negative char, such as a byte of UTF-8 text, is undefined.
    for (char c : s)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

// State of one parse. It holds references to the caller's recipe and error string, so it must not
// outlive them; line is the current line, used in messages and stored in the recipe's line fields.
struct Parser {
    ArrayRecipe &recipe;
    std::string &error;
    int line = 0;

    // Returns false so that a caller can report and give up in one statement. A later call would
    // overwrite the message, so a failure must be passed up at once.
    bool fail(const std::string &why)
    {
        error = "recipe:" + std::to_string(line) + ": " + why;
        return false;
    }

    // The section that takes the current line, or null before the first one. The pointer goes into
    // a vector that grows with each new section, so fetch it anew for each line and do not keep
    // it.
    FamilyRecipe *family() { return recipe.families.empty() ? nullptr : &recipe.families.back(); }

    bool number(const std::string &key, const std::string &value, uint64_t &out)
    {
        if (!parse_u64(value, out))
            return fail("bad number '" + value + "' for " + key);
        return true;
    }

    // Reads into 64 bits and compares before narrowing, so 0x100000001 is reported as too large
    // instead of becoming 1. max itself must fit in 32 bits.
    bool small(const std::string &key, const std::string &value, uint32_t &out, uint64_t max)
    {
        uint64_t v;
        if (!number(key, value, v))
            return false;
        if (v > max)
            return fail(key + " " + value + " above " + std::to_string(max));
        out = static_cast<uint32_t>(v);
        return true;
    }

    // A node number from 0 to 7. It is not compared with the array's node count here; run() does
    // that at the end for the array's master.
    bool node(const std::string &key, const std::string &value, int &out)
    {
        uint32_t v;
        if (!small(key, value, v, 7))
            return false;
        out = static_cast<int>(v);
        return true;
    }

    // Stores the line beside the value, so that a later complaint about the size can point to it.
    bool size(const std::string &key, const std::string &value, uint64_t &out, int &where)
    {
        if (!parse_size(value, out))
            return fail("bad size '" + value + "' for " + key + " (blocks, K/M/G/T bytes or p pages)");
        where = line;
        return true;
    }

    // Keys that a volume takes, in a family section (the base) or on a snap line.
    // 1: taken, 0: not a volume key, -1: failed.
    int volume_key(VolumeRecipe &v, const std::string &key, const std::string &value, bool flag)
    {
        uint64_t n;
        if (key == "stale" || key == "started") {
            // fail() returns false, so this expression gives -1; the same form is used for fill
            // below.
            if (!flag && value != "yes" && value != "no")
                return fail(key + " takes yes or no") ? 1 : -1;
            (key == "stale" ? v.stale : v.started) = flag || value == "yes";
            return 1;
        }
        // The other volume keys need a value. A bare "pages" on a snap line thus comes back as 0
        // and is reported there as an unknown key.
        if (flag)
            return 0;
        if (key == "pages") {
            if (!number(key, value, n))
                return -1;
            v.pages = static_cast<int64_t>(n);
        } else if (key == "fill") {
            if (!parse_ratio(value, v.fill))
                return fail("fill takes a share from 0 to 1") ? 1 : -1;
        } else if (key == "zero" || key == "pdi" || key == "dcow") {
            if (!number(key, value, n))
                return -1;
            (key == "zero" ? v.zero : key == "pdi" ? v.pdi : v.dcow) = n;
        } else if (key == "state" || key == "mapaudit") {
            uint32_t s;
            if (!small(key, value, s, key == "state" ? 0xffff : 7))
                return -1;
            (key == "state" ? v.state : v.mapaudit) = static_cast<int>(s);
        } else if (key == "master") {
            if (!node(key, value, v.master))
                return -1;
        } else {
            return 0;
        }
        // One line number serves all the count keys of a volume, so the last of them to be read
        // wins.
        if (key == "pages" || key == "fill" || key == "zero" || key == "pdi" || key == "dcow")
            v.count_line = line;
        return 1;
    }

    // Handles both "snap NAME key=value..." and "snapshots COUNT key=value...". The keys are
    // collected in a prototype first, and volumes are appended only after the whole line has been
    // accepted.
    bool snap_line(FamilyRecipe &f, const std::vector<std::string> &w, bool chain)
    {
        VolumeRecipe proto;
        proto.line = line;
        // Snapshots are read-only unless the line says kind=rw.
        proto.readonly = true;
        size_t first = 2;
        uint64_t count = 1;
        if (chain) {
            // A count of 0 is accepted: the keys are still checked, but no volume is added.
            if (w.size() < 2 || !number("snapshots", w[1], count))
                return false;
            if (count > 4096)
                return fail("snapshots " + w[1] + " above 4096");
        } else {
            if (w.size() < 2 || !valid_name(w[1]))
                return fail("snap needs a name of 1 to 31 letters, digits, '.', '_' or '-'");
            proto.name = w[1];
        }
        bool parent_given = false;
        for (size_t i = first; i < w.size(); ++i) {
            std::string key = w[i], value;
            size_t eq = key.find('=');
            bool flag = eq == std::string::npos;
            // Only the first '=' splits the word, so a value may itself contain one.
            if (!flag) {
                value = key.substr(eq + 1);
                key.resize(eq);
            }
            if (key == "parent" && !flag) {
                proto.parent = value;
                parent_given = true;
                continue;
            }
            if (key == "kind" && !flag) {
                if (value != "ro" && value != "rw")
                    return fail("kind takes ro or rw");
                proto.readonly = value == "ro";
                continue;
            }
            // A chain copies its prototype to every snapshot, which would repeat the id, so for
            // snapshots this falls through and ends as an unknown key.
            if (key == "id" && !flag && !chain) {
                uint32_t id;
                if (!small(key, value, id, 0xfffffffdu))
                    return false;
                proto.id = id;
                continue;
            }
            int r = volume_key(proto, key, value, flag);
            if (r < 0)
                return false;
            if (r == 0)
                return fail("unknown key '" + key + "' on " + w[0]);
        }
        // Without parent=, a chain continues from the volume added last, while a single snap hangs
        // off the base volume. The name is copied because the push_back below may move the
        // volumes.
        std::string parent = parent_given ? proto.parent : f.volumes.back().name;
        if (!chain && !parent_given)
            parent = f.volumes.front().name;
        for (uint64_t i = 0; i < count; ++i) {
            VolumeRecipe v = proto;
            if (chain) {
                // The number is the current length of the volume list, base included. In family
                // "a" with only its base, "snapshots 3" adds a.s1, a.s2 and a.s3 with parents a,
                // a.s1 and a.s2; after one snap line the numbering starts at a.s2.
                v.name = f.name + ".s" + std::to_string(f.volumes.size());
                // A family name may already use all 31 characters, so the suffix can push the
                // result over the limit.
                if (!valid_name(v.name))
                    return fail("snapshot name '" + v.name + "' longer than 31 characters");
                v.parent = i == 0 ? parent : f.volumes.back().name;
            } else {
                v.parent = parent;
            }
            f.volumes.push_back(v);
        }
        return true;
    }

    // Keys with a variable number of words come first. What is left must be exactly "key value",
    // apart from the bare flags of the base volume, and is offered to volume_key() before the
    // family's own keys.
    bool family_line(FamilyRecipe &f, const std::vector<std::string> &w)
    {
        const std::string &key = w[0];
        std::string value = w.size() > 1 ? w[1] : "";
        bool one = w.size() == 2;
        if (key == "snap")
            return snap_line(f, w, false);
        if (key == "snapshots")
            return snap_line(f, w, true);
        if (key == "ld") {
            LdRecipe ld;
            // Two failures meet here: a missing id still needs its message, while small() has
            // already written its own, which must not be replaced.
            if (w.size() < 2 || !small("ld", w[1], ld.id, 0xfffffffdu))
                return w.size() < 2 ? fail("ld needs an id") : false;
            for (size_t i = 2; i < w.size(); ++i) {
                size_t eq = w[i].find('=');
                // A word without '=' gets an empty value, which node() then rejects as a bad
                // number.
                std::string k = w[i].substr(0, eq), v = eq == std::string::npos ? "" : w[i].substr(eq + 1);
                if (k == "owner" || k == "backup") {
                    if (!node(k, v, k == "owner" ? ld.owner : ld.backup))
                        return false;
                } else {
                    return fail("unknown key '" + k + "' on ld");
                }
            }
            f.lds.push_back(ld);
            return true;
        }
        if (key == "downer") {
            // A second downer line replaces the regions of the first instead of adding to them.
            // The cycle is kept unless the new line gives one.
            f.downer.clear();
            for (size_t i = 1; i < w.size(); ++i) {
                if (w[i].compare(0, 6, "cycle=") == 0) {
                    if (!number("cycle", w[i].substr(6), f.downer_cycle))
                        return false;
                    continue;
                }
                size_t colon = w[i].find(':');
                uint64_t start;
                int n;
                // The colon is tested first, so the substr calls run only when there is one.
                // "4096:1" gives start 4096 on node 1.
                if (colon == std::string::npos || !number("downer start", w[i].substr(0, colon), start) ||
                    !node("downer node", w[i].substr(colon + 1), n))
                    return colon == std::string::npos ? fail("downer regions are <start>:<node>") : false;
                f.downer.emplace_back(start, n);
            }
            if (f.downer.size() > 10)
                return fail("downer holds at most 10 regions");
            return true;
        }
        if (key == "partial") {
            PartialRecipe p;
            if (w.size() < 2 || !small("partial", w[1], p.count, 2048))
                return w.size() < 2 ? fail("partial needs a count") : false;
            for (size_t i = 2; i < w.size(); ++i) {
                // Only the two spelled-out levels are accepted, so the last character minus '0' is
                // 1 or 2.
                if (w[i] == "level=1" || w[i] == "level=2")
                    p.level = w[i].back() - '0';
                else if (w[i].compare(0, 5, "node=") == 0) {
                    if (!node("node", w[i].substr(5), p.node))
                        return false;
                } else
                    return fail("unknown key '" + w[i] + "' on partial");
            }
            f.partial.push_back(p);
            return true;
        }
        if (key == "corrupt") {
            if (!one)
                return fail("corrupt takes one name");
            f.corrupt.push_back({value, line});
            return true;
        }
        // From here on w[1] is the key's only value, so any other word count is settled in this
        // block.
        if (!one) {
            // A base volume's flag keys stand alone.
            if (w.size() == 1 && (key == "stale" || key == "started")) {
                int r = volume_key(f.volumes.front(), key, "", true);
                return r > 0;
            }
            if (w.size() == 1)
                return fail(key + " needs a value");
            return fail("unknown key '" + key + "' or too many words");
        }
        int r = volume_key(f.volumes.front(), key, value, false);
        // Nonzero means the base volume took the key or failed on it with the message already set.
        // Only 0 goes on to the family's keys.
        if (r != 0)
            return r > 0;
        if (key == "id") {
            if (!small(key, value, f.id, 0xfffffffdu))
                return false;
            if (f.id == 0)
                return fail("id 0 is no volume id");
            // The id is held twice, in the family and in its base volume, and the two must stay
            // equal.
            f.volumes.front().id = f.id;
        } else if (key == "type") {
            // run() has already set the type of stores and clients, so even "type dedup" is
            // refused for them.
            if (f.kind != FamKind::kFamily)
                return fail("stores and clients are always of type dedup");
            if (value == "full")
                f.type = VolType::kFull;
            else if (value == "thin")
                f.type = VolType::kThin;
            else if (value == "dedup")
                f.type = VolType::kDedup;
            else
                return fail("type takes full, thin or dedup");
        } else if (key == "sa") {
            return size(key, value, f.sa, f.sa_line);
        } else if (key == "sd") {
            return size(key, value, f.sd, f.sd_line);
        } else if (key == "sd2") {
            return size(key, value, f.sd2, f.sd2_line);
        } else if (key == "size") {
            return size(key, value, f.size, f.size_line);
        } else if (key == "holes") {
            return small(key, value, f.holes, 100000);
        } else if (key == "l1h_bitmaps") {
            if (!small(key, value, f.l1h_bitmaps, 130560))
                return false;
            if (f.l1h_bitmaps == 0)
                return fail("l1h_bitmaps 0: an L1H page covers at least one L2 bitmap");
        } else if (key == "toc_entries") {
            if (!small(key, value, f.toc_entries, 255))
                return false;
            if (f.toc_entries == 0)
                return fail("toc_entries 0: an L2TOC header page holds at least one entry");
        } else if (key == "sa_entry_bitmaps" || key == "sd_entry_bitmaps") {
            uint32_t &n = key == "sa_entry_bitmaps" ? f.sa_entry_bitmaps : f.sd_entry_bitmaps;
            if (!small(key, value, n, 1 << 20))
                return false;
            if (n == 0)
                return fail(key + " 0: an L2TOC entry covers at least one L2 bitmap");
        } else if (key == "region_blocks") {
            if (!number(key, value, f.region_blocks))
                return false;
            // Keeps whole multiples of 0x10000 that fit in 32 bits: 0x20000 passes, 0x18000 does
            // not, and 0xffff0000 is the largest.
            if (f.region_blocks == 0 || f.region_blocks % 0x10000 || f.region_blocks > 0xffff0000u)
                return fail("region_blocks must be a multiple of 0x10000 below 2^32");
        } else if (key == "sa_alloc" || key == "sd_alloc") {
            if (value != "packed" && value != "random")
                return fail(key + " takes packed or random");
            (key == "sa_alloc" ? f.sa_random : f.sd_random) = value == "random";
        } else if (key == "layout") {
            if (value != "cluster" && value != "spread" && value != "random")
                return fail("layout takes cluster, spread or random");
            f.layout = value;
        } else if (key == "data") {
            if (value != "yes" && value != "no")
                return fail("data takes yes or no");
            f.data = value == "yes";
        } else if (key == "dup") {
            if (!parse_ratio(value, f.dup))
                return fail("dup takes a share from 0 to 1");
        } else if (key == "zeropages" || key == "crcpairs") {
            return small(key, value, key == "zeropages" ? f.zeropages : f.crcpairs, 1u << 30);
        } else if (key == "garbage" || key == "twice" || key == "mpg") {
            // The kind is fixed by the section's opening line, so it can be tested here whatever
            // the order of the keys.
            if (f.kind != FamKind::kStore)
                return fail(key + " is a store's key");
            return number(key, value, key == "garbage" ? f.garbage : key == "twice" ? f.twice : f.mpg);
        } else {
            return fail("unknown key '" + key + "'");
        }
        return true;
    }

    bool run(const std::string &text)
    {
        std::istringstream in(text);
        std::string raw;
        while (std::getline(in, raw)) {
            // Counted before blank and comment lines are skipped, so the numbers match the text as
            // written.
            ++line;
            // A '#' starts a comment anywhere, even inside a word, so no name or value can contain
            // one.
            size_t hash = raw.find('#');
            if (hash != std::string::npos)
                raw.resize(hash);
            std::vector<std::string> w = split_words(raw);
            if (w.empty())
                continue;
            const std::string &key = w[0];
            if (key == "family" || key == "store" || key == "client") {
                if (w.size() < 2 || !valid_name(w[1]))
                    return fail(key + " needs a name of 1 to 31 letters, digits, '.', '_' or '-'");
                std::string store;
                if (key == "client") {
                    // rfind from position 0 is a prefix test; the 6 below is the length of
                    // "store=".
                    if (w.size() != 3 || w[2].rfind("store=", 0) != 0)
                        return fail("client needs its store: client NAME store=STORE");
                    store = w[2].substr(6);
                } else if (w.size() != 2) {
                    return fail("stray word '" + w[2] + "' after " + key + " " + w[1]);
                }
                FamilyRecipe f;
                f.store = store;
                f.kind = key == "family" ? FamKind::kFamily : key == "store" ? FamKind::kStore : FamKind::kClient;
                if (f.kind != FamKind::kFamily)
                    f.type = VolType::kDedup;
                f.name = w[1];
                f.line = line;
                VolumeRecipe base;
                base.name = w[1];
                base.line = line;
                // The base volume shares the section's name and must be in place before any
                // further line is read, since family_line() and snap_line() rely on it.
                f.volumes.push_back(base);
                recipe.families.push_back(f);
                continue;
            }
            // Once a section is open these keys lose their array meaning: "master" then sets the
            // master of that section's base volume, and "seed" is unknown.
            if (!family()) {
                uint64_t v;
                if (w.size() != 2)
                    return fail("unknown key '" + key + "' or too many words");
                if (key == "seed") {
                    if (!number(key, w[1], recipe.seed))
                        return false;
                } else if (key == "nodes") {
                    if (!number(key, w[1], v))
                        return false;
                    if (v < 1 || v > 8)
                        return fail("nodes takes 1 to 8");
                    recipe.nodes = static_cast<int>(v);
                } else if (key == "master") {
                    if (!node(key, w[1], recipe.master))
                        return false;
                } else {
                    return fail("unknown key '" + key + "' before the first family");
                }
                continue;
            }
            if (!family_line(*family(), w))
                return false;
        }
        if (recipe.families.empty()) {
            line = 0;
            return fail("no family");
        }
        // Checked only after the last line because nodes and master may come in either order. With
        // nodes 2, master may be 0 or 1.
        if (recipe.master >= recipe.nodes) {
            line = 0;
            return fail("master " + std::to_string(recipe.master) + " is not an online node");
        }
        return true;
    }
};

} // namespace

// Converts a size word to 512-byte blocks: a bare number is blocks already, K, M, G and T count
// bytes, and p counts pages of 32 blocks. "100" gives 100, "4K" gives 8 and "2p" gives 64. blocks
// is written only on success.
bool parse_size(const std::string &word, uint64_t &blocks)
{
    if (word.empty())
        return false;
    std::string num = word;
    uint64_t mult = 0;
    char last = num.back();
    // A hex number takes no byte suffix: "0x10K" keeps its K and fails in parse_u64. The p suffix
    // still works, so "0x10p" is 16 pages, or 512 blocks.
    bool hex = num.size() > 2 && num[0] == '0' && (num[1] == 'x' || num[1] == 'X');
    if (!hex || last == 'p') {
        switch (last) {
        case 'K': mult = uint64_t{1} << 10; break;
        case 'M': mult = uint64_t{1} << 20; break;
        case 'G': mult = uint64_t{1} << 30; break;
        case 'T': mult = uint64_t{1} << 40; break;
        case 'p': mult = 1; break;
        default: break;
        }
    }
    // A lone suffix such as "K" leaves an empty string, which parse_u64 refuses.
    if (mult)
        num.pop_back();
    uint64_t v;
    if (!parse_u64(num, v))
        return false;
    if (last == 'p' && mult == 1) {
        // Keeps the product with 32 inside 64 bits: 2^58 pages give 2^63 blocks.
        if (v > (uint64_t{1} << 58))
            return false;
        blocks = v * 32;
        return true;
    }
    if (!mult) {
        blocks = v;
        return true;
    }
    // Dividing the maximum by the multiplier tests for overflow before the multiplication can
    // wrap.
    if (v > (~uint64_t{0}) / mult)
        return false;
    uint64_t bytes = v * mult;
    if (bytes % 512)
        return false;
    blocks = bytes / 512;
    return true;
}

// Starts from a fresh recipe, so nothing of an earlier parse remains, and keeps the source text in
// it. On false, error holds the message and out whatever was read before the bad line, so it
// should not be used; on true, error is left untouched.
bool parse_recipe(const std::string &text, ArrayRecipe &out, std::string &error)
{
    out = ArrayRecipe{};
    out.text = text;
    Parser p{out, error};
    return p.run(text);
}

} // namespace famgen
