/*
 * Turns a Seed into a text file and back, and reads pages from binary data files. The text has one
 * record per line: a kind word followed by key=value words. Writer and parser share one table of
 * volume fields, so the two directions agree on each key and its conversion. The writer builds the
 * whole text in memory and puts it in place with a rename; the parser is strict and names the line
 * it stops at. A data file must be opened before its pages are read, since opening loads the
 * sorted block list that the lookups search.
 */
#include "famgen/seed.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace famgen {

// Linear search; the first volume with the id wins and nullptr means none. The result points into
// vvols, so it goes stale when that vector grows.
const vvol_t *Seed::vv(uint32_t id) const
{
    for (auto &v : vvols)
        if (v.v_id == id)
            return &v;
    return nullptr;
}

// Compares up to the terminating zero of v_name, which read_seed makes sure of by refusing names
// that fill the array.
const vvol_t *Seed::vv(const std::string &name) const
{
    for (auto &v : vvols)
        if (name == v.v_name)
            return &v;
    return nullptr;
}

std::string seed_dir(const std::string &root) { return root + "/var/lib/qor/sim"; }
std::string seed_path(const std::string &root) { return seed_dir(root) + "/seed"; }
// One image per family, named by the base's id; snapshots have no file of their own.
std::string image_path(const std::string &root, uint32_t base_id)
{
    return root + "/dev/qordev/vvsa/" + std::to_string(base_id);
}

// The 0x prefix lets number() recognise the base again: 255 becomes 0xff. The longest result is 18
// characters and a zero, which fits the buffer.
std::string hexs(uint64_t v)
{
    char b[24];
    snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

// Writes a sibling file and renames it over the target, so a reader that opens the path finds the
// old text or the new one, not a half-written mix. On failure the target keeps its old content.
bool replace_file(const std::string &path, const std::string &text, std::string &error)
{
    std::string tmp = path + ".new";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a write error such as a full disk shows in the stream state
    // before the rename is tried.
    out.close();
    if (!out || rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

namespace {

// The position in this array is the space number: write_seed indexes it and read_seed searches it,
// so the order must match the numbering of the spaces.
const char *kSpaceWords[] = {"sa", "sd", "sd2", "usr"};

// Copies the eight bytes of an entry into an integer, which carries all of its bits without naming
// its fields or breaking the aliasing rules.
uint64_t raw_of(const vtte_t &e)
{
    uint64_t r;
    std::memcpy(&r, &e, 8);
    return r;
}

void set_raw(vtte_t &e, uint64_t r) { std::memcpy(&e, &r, 8); }

// Every field of the record the seed carries, with its reader and writer.
struct Field {
    // The name is also the key in the text. The lambdas capture nothing, which lets them convert
    // to these plain function pointers.
    const char *name;
    uint64_t (*get)(const vvol_t &);
    void (*set)(vvol_t &, uint64_t);
    bool is_signed;
};

// The expression is pasted into both lambdas, whose parameter is called v, so an argument has to
// be written in terms of v. The setter casts to the member's own type, so a number wider than the
// member loses its high bits.
#define FIELD(n, expr)                                                                             \
    {#n, [](const vvol_t &v) -> uint64_t { return static_cast<uint64_t>(expr); },                  \
     [](vvol_t &v, uint64_t x) { expr = static_cast<decltype(expr)>(x); }, false}
// Passes through int64_t so that the sign survives: -1 is carried as 64 one bits, printed as -1
// and read back as -1.
#define SFIELD(n, expr)                                                                            \
    {#n, [](const vvol_t &v) -> uint64_t { return static_cast<uint64_t>(static_cast<int64_t>(expr)); }, \
     [](vvol_t &v, uint64_t x) { expr = static_cast<decltype(expr)>(static_cast<int64_t>(x)); }, true}
#define TFIELD(n, expr)                                                                            \
    {#n, [](const vvol_t &v) -> uint64_t { return raw_of(expr); }, [](vvol_t &v, uint64_t x) { set_raw(expr, x); }, false}

// Fields are written in this order but looked up by name on reading, so entries may be reordered
// freely, while a renamed one makes existing seeds fail as having an unknown field. v_mapaudit and
// v_visited are spelled out to keep just their low three bits and one bit: a 9 for v_mapaudit
// becomes 1. The name is text and is handled outside the table.
const Field kFields[] = {
    FIELD(v_id, v.v_id),
    FIELD(v_master, v.v_master),
    FIELD(v_state, v.v_state),
    {"v_mapaudit", [](const vvol_t &v) -> uint64_t { return v.v_mapaudit; },
     [](vvol_t &v, uint64_t x) { v.v_mapaudit = static_cast<uint32_t>(x & 7); }, false},
    {"v_visited", [](const vvol_t &v) -> uint64_t { return v.v_visited; },
     [](vvol_t &v, uint64_t x) { v.v_visited = static_cast<uint32_t>(x & 1); }, false},
    FIELD(v_parent, v.v_parent),
    FIELD(v_rochild, v.v_rochild),
    FIELD(v_rwchild, v.v_rwchild),
    FIELD(v_base, v.v_base),
    TFIELD(v_l1ptp, v.v_l1ptp),
    FIELD(v_create_time, v.v_create_time),
    FIELD(v_readonly, v.v_readonly),
    FIELD(v_started, v.v_started),
    FIELD(v_dd_store, v.v_dd_store),
    FIELD(v_stale_sv, v.v_stale_sv),
    FIELD(v_tptype, v.v_tptype),
    FIELD(v_subdiv, v.v_subdiv),
    FIELD(v_ss_tskid, v.v_ss_tskid),
    FIELD(v_virtsize, v.v_virtsize),
    FIELD(v_usr, v.v_usr.vvsp_sz),
    FIELD(v_snp0, v.v_snp[0].vvsn_space.vvsp_sz),
    FIELD(v_snp1, v.v_snp[1].vvsn_space.vvsp_sz),
    FIELD(v_snp2, v.v_snp[2].vvsn_space.vvsp_sz),
    FIELD(v_tp0, v.v_tp[0].vvtp_tpid),
    FIELD(v_tp1, v.v_tp[1].vvtp_tpid),
    TFIELD(v_elroot, v.v_elroot),
    FIELD(v_shared_vvid, v.v_shared_vvid),
    SFIELD(v_shared_cpg, v.v_shared_cpg),
    FIELD(v_kern_id, v.v_kern_id),
    SFIELD(v_last_ddscant, v.v_last_ddscant),
    FIELD(v_gc_runs, v.v_gc_runs),
};

// Base 0 takes the base from the prefix: 0x10 is 16, 10 is ten and 010 is eight. The whole string
// must be used up, so 12x fails, as do an empty string and an overflow. A negative number comes
// back as its 64-bit wrap, which the callers' range checks then see as huge.
bool number(const std::string &s, uint64_t &v)
{
    if (s.empty())
        return false;
    // The conversion sets errno on a range error but does not clear it on success, so a leftover
    // value would look like a failure.
    errno = 0;
    char *end = nullptr;
    if (s[0] == '-') {
        long long x = std::strtoll(s.c_str(), &end, 0);
        v = static_cast<uint64_t>(x);
    } else {
        v = std::strtoull(s.c_str(), &end, 0);
    }
    return !errno && !*end;
}

// "key=value" words of a record after its first word.
bool pairs(std::istringstream &in, std::map<std::string, std::string> &kv, std::vector<std::string> &rest)
{
    std::string w;
    while (in >> w) {
        // Splits at the first equals sign, so a value may hold more of them, but no blanks,
        // because words end at white space.
        size_t eq = w.find('=');
        if (eq == std::string::npos)
            rest.push_back(w);
        else if (!kv.emplace(w.substr(0, eq), w.substr(eq + 1)).second)
            return false;
    }
    return true;
}

} // namespace

bool write_seed(const std::string &path, const Seed &seed, std::string &error)
{
    std::ostringstream o;
    o << "famgen-seed 1\n";
    // The casts matter for byte-sized values, which a stream would print as characters.
    o << "cluster online=" << hexs(seed.online) << " master=" << unsigned(seed.master) << "\n";
    for (auto &ld : seed.lds)
        o << "ld id=" << ld.id << " owner=" << unsigned(ld.owner) << " backup=" << unsigned(ld.backup) << "\n";
    for (auto &v : seed.vvols) {
        // strnlen bounds the read should the array have no terminating zero.
        o << "vvol v_name=" << std::string(v.v_name, strnlen(v.v_name, sizeof v.v_name));
        for (const Field &f : kFields) {
            uint64_t x = f.get(v);
            o << ' ' << f.name << '=';
            if (f.is_signed)
                o << static_cast<int64_t>(x);
            else
                o << hexs(x);
        }
        o << "\n";
    }
    // Of vlm_next only the hole marker is kept, as 1 or 0; any other link is dropped and reads
    // back as nullptr.
    for (auto &r : seed.regions)
        o << "region base=" << r.base << " space=" << kSpaceWords[r.space] << " ldid=" << r.map.vlm_ldid
          << " ldoff=" << hexs(r.map.vlm_ldoff) << " length=" << hexs(r.map.vlm_length)
          << " vvoff=" << hexs(r.map.vlm_vvoff) << " hole=" << (r.map.vlm_next == VLM_HOLE ? 1 : 0) << "\n";
    for (auto &d : seed.downers) {
        o << "downer vv=" << d.vvid << " cycle=" << hexs(d.cycle);
        for (auto &r : d.regions)
            o << ' ' << hexs(r.first) << ':' << unsigned(r.second);
        o << "\n";
    }
    for (auto &v : seed.views)
        o << "view vv=" << v.vvid << " level=" << v.level << " vblock=" << hexs(v.vblock)
          << " nodes=" << hexs(v.nodes) << "\n";
    for (auto &d : seed.data)
        o << "data vv=" << d.first << " file=" << d.second << "\n";
    return replace_file(path, o.str(), error);
}

// Clears the output first, so after a failure it holds the records before the bad line. Unknown
// records, unknown fields, stray words and repeated fields all fail; a volume field left out keeps
// its default.
bool read_seed(const std::string &path, Seed &out, std::string &error)
{
    out = Seed{};
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    int n = 0;
    // Returns false so that callers can return its result directly. It captures n by reference and
    // so reports the current line.
    auto bad = [&](const std::string &why) {
        error = path + ":" + std::to_string(n) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++n;
        if (line.empty())
            continue;
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (n == 1) {
            if (line != "famgen-seed 1")
                return bad("not a famgen seed of version 1");
            continue;
        }
        std::map<std::string, std::string> kv;
        std::vector<std::string> rest;
        if (!pairs(ls, kv, rest))
            return bad("a field given twice");
        // Removes a key once it is read. What remains in kv at the end of the record is therefore
        // a field nobody knows.
        auto take = [&](const char *key, uint64_t &v) {
            auto it = kv.find(key);
            if (it == kv.end() || !number(it->second, v))
                return false;
            kv.erase(it);
            return true;
        };
        uint64_t a = 0, b = 0, c = 0;
        if (kind == "cluster") {
            if (!take("online", a) || !take("master", b) || a > 0xff || b > 7)
                return bad("bad cluster record");
            out.online = static_cast<uint16_t>(a);
            out.master = static_cast<uint8_t>(b);
        } else if (kind == "ld") {
            if (!take("id", a) || !take("owner", b) || !take("backup", c) || a > 0xffffffffu)
                return bad("bad ld record");
            out.lds.push_back({static_cast<uint32_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c)});
        } else if (kind == "vvol") {
            vvol_t v{};
            // Zero could be a real volume id, so absent links must start as NODSK or they would
            // read as relatives.
            v.v_parent = v.v_rochild = v.v_rwchild = NODSK;
            auto name = kv.find("v_name");
            // Strictly smaller than the array: the copy below adds no terminator and relies on the
            // zeroed last byte.
            if (name == kv.end() || name->second.size() >= sizeof v.v_name)
                return bad("a volume record without a name of at most 31 characters");
            std::memcpy(v.v_name, name->second.data(), name->second.size());
            kv.erase(name);
            for (const Field &f : kFields) {
                uint64_t x;
                auto it = kv.find(f.name);
                if (it == kv.end())
                    continue;
                if (!number(it->second, x))
                    return bad(std::string("bad value of ") + f.name);
                f.set(v, x);
                kv.erase(it);
            }
            out.vvols.push_back(v);
        } else if (kind == "region") {
            SeedRegion r;
            uint64_t ldid, ldoff, len, vvoff, hole;
            auto sp = kv.find("space");
            if (sp == kv.end())
                return bad("a region without a space");
            // Stays -1 when no word matches, which rejects the record below.
            r.space = -1;
            for (int i = 0; i < 4; ++i)
                if (sp->second == kSpaceWords[i])
                    r.space = i;
            kv.erase(sp);
            if (r.space < 0 || !take("base", a) || !take("ldid", ldid) || !take("ldoff", ldoff) ||
                !take("length", len) || !take("vvoff", vvoff) || !take("hole", hole) || ldoff > 0xffffffffu ||
                len > 0xffffffffu)
                return bad("bad region record");
            r.base = static_cast<uint32_t>(a);
            r.map.vlm_ldid = static_cast<uint32_t>(ldid);
            r.map.vlm_ldoff = static_cast<uint32_t>(ldoff);
            r.map.vlm_length = static_cast<uint32_t>(len);
            r.map.vlm_vvoff = vvoff;
            r.map.vlm_next = hole ? VLM_HOLE : nullptr;
            out.regions.push_back(r);
        } else if (kind == "downer") {
            SeedDowner d;
            if (!take("vv", a) || !take("cycle", d.cycle))
                return bad("bad downer record");
            d.vvid = static_cast<uint32_t>(a);
            // Each word is region:node, so 0x40:3 gives 64 and 3. The variable a is reused here,
            // which is why vvid is stored first.
            for (auto &w : rest) {
                size_t colon = w.find(':');
                if (colon == std::string::npos || !number(w.substr(0, colon), a) || !number(w.substr(colon + 1), b) ||
                    b > 7)
                    return bad("bad downer region '" + w + "'");
                d.regions.emplace_back(a, static_cast<uint8_t>(b));
            }
            // These words have been used, and the check for stray words below would otherwise
            // refuse them.
            rest.clear();
            out.downers.push_back(d);
        } else if (kind == "view") {
            SeedView v;
            if (!take("vv", a) || !take("level", b) || !take("vblock", v.vblock) || !take("nodes", c) ||
                (b != 1 && b != 2) || c > 0xff)
                return bad("bad view record");
            v.vvid = static_cast<uint32_t>(a);
            v.level = static_cast<int>(b);
            v.nodes = static_cast<uint8_t>(c);
            out.views.push_back(v);
        } else if (kind == "data") {
            // Erasing another key from a map leaves this iterator valid, so take() may run before
            // f is used.
            auto f = kv.find("file");
            if (!take("vv", a) || f == kv.end())
                return bad("bad data record");
            out.data.emplace_back(static_cast<uint32_t>(a), f->second);
            kv.erase(f);
        } else {
            return bad("unknown record '" + kind + "'");
        }
        if (!kv.empty())
            return bad("unknown field '" + kv.begin()->first + "'");
        if (!rest.empty())
            return bad("stray word '" + rest.front() + "'");
    }
    // A file without any line never enters the loop and so never meets the header check.
    if (n == 0)
        return bad("empty seed");
    return true;
}

// ---- data files -----------------------------------------------------------------------

DataFile::~DataFile()
{
    if (fd_ >= 0)
        close(fd_);
}

bool DataFile::open(const std::string &path, std::string &error)
{
    // Layout: eight bytes of magic, an eight-byte count, that many eight-byte block numbers, then
    // 16384-byte pages from the next 16384 boundary.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char magic[8];
    uint64_t n = 0;
    // The comparison takes in the zero after the seven letters. The cap on the count keeps n * 8
    // from overflowing and bounds the allocation below.
    if (fd_ < 0 || pread(fd_, magic, 8, 0) != 8 || std::memcmp(magic, "FGDATA1", 8) != 0 ||
        pread(fd_, &n, 8, 8) != 8 || n > (uint64_t{1} << 32)) {
        error = "not a famgen data file: " + path;
        return false;
    }
    blocks_.resize(n);
    if (n && pread(fd_, blocks_.data(), n * 8, 16) != static_cast<ssize_t>(n * 8)) {
        error = "short data file: " + path;
        return false;
    }
    // Rounds the end of the list up to a page boundary: 3 blocks end at byte 40 and give 16384;
    // 2047 end at 16392 and give 32768.
    first_ = (16 + n * 8 + 16383) / 16384 * 16384;
    return true;
}

// The buffer must hold 16384 bytes. An index past the list or a short read gives false.
bool DataFile::page(size_t index, uint8_t *page) const
{
    return index < blocks_.size() &&
           pread(fd_, page, 16384, static_cast<off_t>(first_ + index * 16384)) == 16384;
}

// Needs the block numbers in ascending order. Only an exact match counts: with 0, 32 and 96
// listed, 96 reads page 2 and 40 gives false.
bool DataFile::page_at(uint64_t vblock, uint8_t *page) const
{
    auto it = std::lower_bound(blocks_.begin(), blocks_.end(), vblock);
    if (it == blocks_.end() || *it != vblock)
        return false;
    return this->page(static_cast<size_t>(it - blocks_.begin()), page);
}

} // namespace famgen
