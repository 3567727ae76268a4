// famgen's output: the SA images, the seed, the data files, the recipe and the manifest of an
// array built from a recipe.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "content.h"
#include "corrupt.h"
#include "famgen/famgen.h"
#include "famgen/manifest.h"
#include "image.h"
#include "model.h"

namespace famgen {

std::string manifest_path(const std::string &root) { return seed_dir(root) + "/manifest.tsv"; }

// Replaces the content of rows. When a line is malformed the result is false, the error names its
// number, and the rows read before it remain in the vector.
bool read_manifest(const std::string &path, std::vector<ManifestRow> &rows, std::string &error)
{
    rows.clear();
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        ManifestRow r;
        // A tab that is not found carries through to the later positions, so testing c alone
        // catches each line with fewer than three tabs, an empty line included.
        size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1),
               c = b == std::string::npos ? b : line.find('\t', b + 1);
        if (c == std::string::npos) {
            error = path + ":" + std::to_string(n) + ": not four fields";
            return false;
        }
        r.family = line.substr(0, a);
        r.phase = line.substr(a + 1, b - a - 1);
        r.kind = line.substr(b + 1, c - b - 1);
        // The last field runs to the end of the line, so a text may itself contain tabs.
        r.text = line.substr(c + 1);
        rows.push_back(r);
    }
    return true;
}

std::vector<std::string> manifest_texts(const std::vector<ManifestRow> &rows, const std::string &family,
                                        const std::string &phase, const std::string &kind)
{
    // All three keys must match exactly. The texts keep the order of the manifest, and the result
    // is empty when nothing matches.
    std::vector<std::string> out;
    for (auto &r : rows)
        if (r.family == family && r.phase == phase && r.kind == kind)
            out.push_back(r.text);
    return out;
}

std::vector<CorruptionInfo> corruption_list()
{
    std::vector<CorruptionInfo> out;
    for (auto &c : corruptions())
        out.push_back({c.name, c.what});
    return out;
}

namespace {

void set_name(char (&dst)[32], const std::string &s)
{
    // Zeroing the whole field first and copying at most 31 bytes leaves a terminator in place: a
    // name of 40 bytes is cut to 31.
    std::memset(dst, 0, sizeof dst);
    std::memcpy(dst, s.data(), std::min<size_t>(s.size(), 31));
}

// The volume records of a family as the system manager holds them.
void records(const Array &a, const Family &f, std::vector<vvol_t> &out)
{
    for (size_t i = 0; i < f.vols.size(); ++i) {
        const Volume &v = f.vols[i];
        vvol_t r{};
        set_name(r.v_name, v.name);
        r.v_id = v.id;
        r.v_master = static_cast<uint8_t>(v.master);
        r.v_state = static_cast<uint16_t>(v.state);
        // Keeps the low three bits, so a value of 9 would be stored as 1.
        r.v_mapaudit = static_cast<uint32_t>(v.mapaudit) & 7u;
        r.v_parent = v.parent;
        r.v_rochild = v.rochild;
        r.v_rwchild = v.rwchild;
        r.v_base = f.base_id;
        // A volume without tables gets a zero entry here and in v_elroot, whatever the model's raw
        // values are.
        r.v_l1ptp = tte_of(v.tables ? v.l1ptp_raw : 0);
        // Derived from the id and not from the clock, so the same recipe gives the same record on
        // each run.
        r.v_create_time = 0x5f000000u + v.id;
        r.v_readonly = v.readonly;
        r.v_started = v.started;
        r.v_dd_store = f.is_store;
        r.v_stale_sv = v.stale;
        r.v_tptype = f.type == VolType::kFull ? VV_TPTYPE_FULL
                                               : f.type == VolType::kThin ? VV_TPTYPE_TPVV : VV_TPTYPE_TDVV;
        r.v_subdiv = static_cast<uint32_t>(kRegionStep);
        r.v_ss_tskid = 0;
        r.v_virtsize = v.size;
        r.v_usr.vvsp_sz = v.size;
        // Each volume of the family carries the family's space sizes, not a share of its own. A
        // corruption that changes a size has to change it in all of these records, as sa_no_sd_r
        // does.
        for (int s = kSA; s <= kSD2; ++s)
            r.v_snp[s].vvsn_space.vvsp_sz = f.sp[s].size;
        r.v_tp[0].vvtp_tpid = f.tp[0];
        r.v_tp[1].vvtp_tpid = f.tp[1];
        r.v_elroot = tte_of(v.tables ? v.elroot_raw : 0);
        r.v_shared_vvid = f.store_id;
        r.v_shared_cpg = -1;
        r.v_kern_id = v.id;
        r.v_last_ddscant = 0;
        r.v_gc_runs = 0;
        (void)a;
        out.push_back(r);
    }
}

// The data file of one volume: its private data pages, and the store's pages of its shared
// references when the store has page bytes too.
bool write_data(const Array &a, const Family &f, const Volume &v, const std::string &path, std::string &error)
{
    // Collected in full before the file is opened, because the header holds the number of pages
    // and their addresses ahead of the page bytes.
    std::vector<std::pair<uint64_t, uint32_t>> pages; // (vblock, content)
    size_t ci = 0;
    std::map<uint64_t, uint32_t> store_content;
    const Family *store = nullptr;
    // Looks for the store this family refers to, and accepts it if its recipe asks for data.
    // Otherwise store stays null and shared references are left out of the file.
    for (auto &g : a.fams)
        if (g.is_store && g.base_id == f.store_id && g.recipe->data)
            store = &g;
    if (store)
        for (auto &sv : store->vols) {
            // Pairs the store's nonzero data entries with its content ids by position, giving a
            // map from page number to content that shared entries can be looked up in.
            size_t k = 0;
            for (auto &e : sv.entries)
                if (tte_type(e.raw) == VT_DTTE && !tte_is_zero(e.raw) && k < sv.content.size())
                    store_content[tte_page(e.raw)] = sv.content[k++];
        }
    for (auto &e : v.entries) {
        if (tte_type(e.raw) == VT_DTTE && !tte_is_zero(e.raw)) {
            // The index advances for each nonzero data entry, also when the content list is too
            // short to supply one, so entries and ids stay paired. copy_content keeps the same
            // pairing when it plants an entry.
            if (ci < v.content.size())
                pages.emplace_back(e.vpage * kPageBlocks, v.content[ci]);
            ++ci;
        } else if (tte_type(e.raw) == VT_STTE && store) {
            auto it = store_content.find(tte_page(e.raw));
            // A shared entry may name a page that the store does not hold, as unmarked_m plants
            // it. Such a page has no content and is skipped.
            if (it != store_content.end())
                pages.emplace_back(e.vpage * kPageBlocks, it->second);
        }
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    uint64_t n = pages.size();
    // The header is 16 bytes plus 8 for each page address, rounded up to whole pages. If kPageSize
    // were 4096, 600 pages would need 4816 bytes and the header would take 8192.
    uint64_t head = (16 + n * 8 + kPageSize - 1) / kPageSize * kPageSize;
    std::vector<uint8_t> buf(head, 0);
    // Copies eight bytes: the seven characters and the terminating zero. The page count follows at
    // offset 8 and the addresses at offset 16.
    std::memcpy(buf.data(), "FGDATA1", 8);
    std::memcpy(buf.data() + 8, &n, 8);
    for (uint64_t i = 0; i < n; ++i)
        std::memcpy(buf.data() + 16 + 8 * i, &pages[i].first, 8);
    bool ok = pwrite(fd, buf.data(), head, 0) == static_cast<ssize_t>(head);
    std::vector<uint8_t> pg(kPageSize);
    // Page i lies at head + i * kPageSize, in the same order as its address in the header. The
    // loop ends at the first failed or short write.
    for (uint64_t i = 0; ok && i < n; ++i) {
        page_bytes(a.recipe.seed, pages[i].second, pg.data());
        ok = pwrite(fd, pg.data(), kPageSize, static_cast<off_t>(head + i * kPageSize)) ==
             static_cast<ssize_t>(kPageSize);
    }
    // A write error may first show when the file is closed, so a failing close fails the whole
    // file.
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        error = "cannot write " + path + ": " + std::strerror(errno);
    return ok;
}

// ---- the manifest -----------------------------------------------------------------------

struct Rows {
    // The manifest text grows here over all families and is written out once at the end of
    // generate().
    std::ostringstream o;
    // The first column of the rows that follow; it must be set before add() is called for another
    // family.
    std::string fam;
    void add(const std::string &phase, const std::string &kind, const std::string &text)
    {
        // A message of several lines is a row per line, each trimmed.
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            // A line of blanks alone makes no row, and an empty text makes none at all.
            size_t a = line.find_first_not_of(" \t"), b = line.find_last_not_of(" \t");
            if (a == std::string::npos)
                continue;
            o << fam << '\t' << phase << '\t' << kind << '\t' << line.substr(a, b - a + 1) << '\n';
        }
    }
};

std::string notify(const char *op, const std::string &name, const std::string &sname, bool start, int fixing,
                   bool valid)
{
    return std::string(op) + " " + name + " " + sname + " starting=" + (start ? "1" : "0") +
           " fixing=" + std::to_string(fixing) + " is_valid=" + (valid ? "1" : "0");
}

// The rows of one check run (check, fix or recheck) of a family.
void outcome_rows(Rows &r, const Family &f, const std::string &phase, const Outcome &o, const vvol_t &base)
{
    // The phase decides the mode: only "fix" counts as fixing, so a recheck is reported like a
    // check.
    bool fix = phase == "fix";
    const std::string &b = f.name;
    std::vector<std::pair<int, std::string>> fnd = o.findings;
    // Findings were recorded in the order of planting, but a checker reports them by stage. The
    // sort is stable, so findings of one stage keep their recorded order, and o itself is left
    // unsorted.
    std::stable_sort(fnd.begin(), fnd.end(),
                     [](const std::pair<int, std::string> &x, const std::pair<int, std::string> &y) {
                         return x.first < y.first;
                     });
    std::string start = notify("REQUEST_CK_START", b, "NIL", true, fix ? 2 : 1, false);
    if (o.before_family) {
        // Stopped while the family's maps were built: no check, no notify.
        for (auto &x : fnd)
            r.add(phase, "finding", x.second);
        r.add(phase, "error", o.error);
        r.add(phase, "exit", "1");
        return;
    }
    // A refused fix still announces its start but has no return record, and it exits with 0. In
    // the other phases the flag has no effect here.
    if (o.started_refused && fix) {
        for (auto &x : fnd)
            r.add(phase, "finding", x.second);
        r.add(phase, "notify", start);
        r.add(phase, "exit", "0");
        return;
    }
    if (!o.layout_word.empty()) {
        // The sizes come from the seed record and not from the model, so they show what a record
        // hook has changed.
        uint64_t sd = base.v_snp[kSD].vvsn_space.vvsp_sz, sd2 = base.v_snp[kSD2].vvsn_space.vvsp_sz;
        std::string text;
        if (o.layout_word == "NO_SASD")
            text = "There is no SA/SD space for volume '" + b + "'/'" + b + "'.";
        else if (o.layout_word == "INVALID_SD")
            text = "There is valid SA, but no SD/SD2 " + hexs(sd) + "/" + hexs(sd2) + " space for volume '" + b +
                   "'/'" + b + "'.";
        else if (o.layout_word == "INVALID_SASD")
            text = "There is no SA, but valid SD/SD2 " + hexs(sd) + "/" + hexs(sd2) + " space for volume '" + b +
                   "'/'" + b + "'.";
        else
            text = "No SA/SD space accounting required for fully provisioned base volume '" + b + "'.";
        // Tests for a prefix: INVALID_SD and INVALID_SASD are failures, while the other words
        // merely say that there is nothing to examine.
        bool failed = o.layout_word.rfind("INVALID", 0) == 0;
        bool valid = fix && !failed;
        for (auto &x : fnd)
            r.add(phase, "finding", x.second);
        if (failed)
            r.add(phase, "error", text);
        r.add(phase, "verdict", text);
        r.add(phase, "notify", start);
        // The fixing value is 1 for a check. In fix mode it is 6 when the layout needs no
        // examination and 2 when it is invalid.
        r.add(phase, "notify", notify("RETURN_CK_STATUS", b, o.layout_word, false, fix ? (valid ? 6 : 2) : 1, valid));
        r.add(phase, "exit", failed ? "1" : "0");
        return;
    }
    for (auto &x : fnd)
        r.add(phase, "finding", x.second);
    bool valid = false;
    std::string verdict, verdict_m;
    // The order of the cases is a ranking. A recorded error hides any verdict, fatal corruption
    // outranks repairable errors, and those count as valid only when they are being fixed. The
    // counters and notify rows below are written in all of these cases.
    if (!o.error.empty()) {
        r.add(phase, "error", o.error);
    } else if (o.nfercnt) {
        verdict = "Adm volume for vv family '" + b + "' is inconsistent and has fatal corruption, can not be fixed.";
    } else if (o.ercnt && fix) {
        valid = true;
        verdict = "Adm volume for vv family '" + b + "' is fixed to be consistent.";
        // The repair succeeded but exceptions were counted, so a second verdict is prepared under
        // its own row kind, with matching notify rows below.
        if (o.excp_ercnt)
            verdict_m = "Adm volume for vv family '" + b + "' is inconsistent.";
    } else if (o.ercnt) {
        verdict = "Adm volume for vv family '" + b + "' is inconsistent without fixing.";
    } else {
        valid = true;
        if (o.l1x_ercnt)
            r.add(phase, "finding",
                  "L1x header for Adm volume for vv family '" + b +
                      "' has to catchup, but is not a sufficient condition to declare wrong meta.");
        verdict = "Adm volume for vv family '" + b + "' is consistent.";
    }
    if (!verdict.empty())
        r.add(phase, "verdict", verdict);
    if (!verdict_m.empty())
        r.add(phase, "verdict-m", verdict_m);
    r.add(phase, "counters", "Error counters: ercnt " + std::to_string(o.ercnt) + " nfercnt " +
                                 std::to_string(o.nfercnt) + " stat_ercnt " + std::to_string(o.stat_ercnt) +
                                 " excp_ercnt " + std::to_string(o.excp_ercnt));
    // A check gives 1. A fix gives 2 when the family stays invalid, 2 + 8 = 10 when errors were
    // repaired, and 2 + 4 = 6 when there was nothing to repair.
    int fixing = fix ? 2 + (valid ? (o.ercnt ? 8 : 4) : 0) : 1;
    r.add(phase, "notify", start);
    r.add(phase, "notify", notify("RETURN_CK_STATUS", b, "NIL", false, fixing, valid));
    if (!verdict_m.empty()) {
        r.add(phase, "notify-m", start);
        // The same fixing value as above but with is_valid=0, to go with the second verdict.
        r.add(phase, "notify-m", notify("RETURN_CK_STATUS", b, "NIL", false, fixing, false));
    }
    // Here the exit code depends on error_stays alone, so an inconsistent family whose error is
    // cleared still exits with 0.
    r.add(phase, "exit", o.error_stays ? "1" : "0");
}

// A family check's result: 0 consistent or fixed, 1 inconsistent or stopped, 8 not examined.
int result_of(const Outcome &o, bool fix)
{
    // Tested first, because a run that stopped before the family check also carries an error and
    // would otherwise count as 1 instead of 8.
    if (o.before_family || o.started_refused || !o.layout_word.empty())
        return 8;
    // Repairable errors make a check fail but not a fix, whereas an error or fatal corruption
    // fails both.
    if (!o.error.empty() || o.nfercnt || (o.ercnt && !fix))
        return 1;
    return 0;
}

// The dedup group check of a store with its clients (check or fix mode, by hand): each family's
// findings and counters under its own name, the notify records under the store's.
void group_rows(Rows &r, const Array &a, const Family &store, bool fix)
{
    std::string phase = fix ? "group-fix" : "group";
    // The store must come first: its result decides whether the clients are examined, and
    // results.front() is read as the store's further down.
    std::vector<const Family *> fams = {&store};
    for (auto &c : a.fams)
        if (c.store_id == store.base_id)
            fams.push_back(&c);
    // Notify records are held back until all families are done. The manifest then lists all starts
    // before the returns, following the findings and counters.
    std::vector<std::string> notes;
    std::vector<std::pair<const Family *, int>> results;
    for (const Family *f : fams) {
        const Outcome &o = fix ? f->expect.group_fix : f->expect.group;
        r.fam = f->name;
        std::vector<std::pair<int, std::string>> fnd = o.findings;
        std::stable_sort(fnd.begin(), fnd.end(),
                         [](const std::pair<int, std::string> &x, const std::pair<int, std::string> &y) {
                             return x.first < y.first;
                         });
        for (auto &x : fnd)
            r.add(phase, "finding", x.second);
        if (!o.error.empty())
            r.add(phase, "error", o.error);
        int res = result_of(o, fix);
        // A run stopped before the family check sends no start record, just as in outcome_rows.
        if (!o.before_family)
            notes.push_back(notify("REQUEST_CK_START", f->name, "NIL", true, fix ? 2 : 1, false));
        // A family that was not examined has no counters to report.
        if (res != 8)
            r.add(phase, "counters", "Error counters: ercnt " + std::to_string(o.ercnt) + " nfercnt " +
                                         std::to_string(o.nfercnt) + " stat_ercnt " + std::to_string(o.stat_ercnt) +
                                         " excp_ercnt " + std::to_string(o.excp_ercnt));
        results.emplace_back(f, res);
        if (f == &store && res == 8)
            break; // "Cannot check the DDS": no client is examined, nothing reported
    }
    // When the store itself could not be examined, no return record is written for anyone.
    if (results.front().second != 8)
        for (auto &x : results) {
            if (x.second == 8)
                continue;
            const Outcome &o = fix ? x.first->expect.group_fix : x.first->expect.group;
            bool valid = x.second == 0;
            // The same values as in outcome_rows: 1 for a check, and 2, 6 or 10 for a fix.
            int fixing = fix ? 2 + (valid ? (o.ercnt ? 8 : 4) : 0) : 1;
            notes.push_back(notify("RETURN_CK_STATUS", x.first->name, "NIL", false, fixing, valid));
        }
    // The loop left the name of the last family here; the notify rows belong to the store.
    r.fam = store.name;
    for (auto &n : notes)
        r.add(phase, "notify", n);
}

void store_rows(Rows &r, const Array &a, const Family &store)
{
    // Sorts a volume's entries into nonzero data, zero data, shared, VT_DCOW and
    // previous-data-invalid ones. Shared entries are also counted by distinct page: three of them
    // naming pages 5, 5 and 9 give stte=3 and distinct=2.
    auto count = [&](const Volume &v) {
        uint64_t d = 0, z = 0, s = 0, c = 0, p = 0;
        std::set<uint64_t> distinct;
        for (auto &e : v.entries) {
            unsigned t = tte_type(e.raw);
            if (t == VT_DTTE)
                (tte_is_zero(e.raw) ? z : d)++;
            else if (t == VT_STTE) {
                ++s;
                distinct.insert(tte_page(e.raw));
            } else if (t == VT_DCOW)
                ++c;
            else if (e.raw == kPrevdataInvTte)
                ++p;
        }
        struct N {
            uint64_t d, z, s, c, p, distinct;
        };
        return N{d, z, s, c, p, distinct.size()};
    };
    uint64_t twice = 0;
    // The comparison adds 1 for each item whose reference count is above one, so counts of 1, 3
    // and 2 give 2.
    for (auto &x : store.refs)
        twice += x.second > 1;
    // The garbage and twice figures are totals for the whole store, repeated in the row of each of
    // its volumes.
    for (auto &v : store.vols) {
        auto n = count(v);
        r.add("store", "dds", v.name + " dtte=" + std::to_string(n.d) + " ztte=" + std::to_string(n.z) +
                                  " dcow=" + std::to_string(n.c) + " pdi=" + std::to_string(n.p) +
                                  " garbage=" + std::to_string(store.garbage.size()) +
                                  " twice=" + std::to_string(twice));
    }
    for (auto &g : store.garbage)
        r.add("store", "garbage",
              "vv " + std::to_string(store.base_id) + " va " + hexs(g.vpage * kPageBlocks) + " page " + hexs(g.raw));
    // Volumes of the store's clients are listed too, all under the store's name, because r.fam is
    // not changed here.
    for (auto &c : a.fams) {
        if (c.store_id != store.base_id)
            continue;
        for (auto &v : c.vols) {
            auto n = count(v);
            r.add("store", "vvcount", v.name + " dtte=" + std::to_string(n.d) + " ztte=" + std::to_string(n.z) +
                                          " stte=" + std::to_string(n.s) + " dcow=" + std::to_string(n.c) +
                                          " distinct=" + std::to_string(n.distinct));
        }
    }
}

} // namespace

// Builds the model first, then writes images and data files, applies the corruptions of records
// and bytes, and finally writes the seed, the recipe and the manifest. A failure returns at once
// and leaves the files written so far in place.
bool generate(const std::string &recipe_text, const std::string &root, std::string &error)
{
    ArrayRecipe recipe;
    if (!parse_recipe(recipe_text, recipe, error))
        return false;
    Array a;
    if (!build_array(recipe, a, error))
        return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string vvsa = root + "/dev/qordev/vvsa", dir = seed_dir(root), data = dir + "/data";
    for (const std::string &d : {vvsa, dir, data}) {
        fs::create_directories(d, ec);
        if (ec) {
            error = "cannot make " + d + ": " + ec.message();
            return false;
        }
    }
    // Images and data files of an earlier run must go, since the new array may have fewer families
    // or volumes and would not overwrite them all.
    for (const std::string &d : {vvsa, data})
        for (auto &e : fs::directory_iterator(d, ec))
            fs::remove(e.path(), ec);
    fs::remove(dir + "/changes", ec);

    Seed seed;
    // Sets one bit for each node, so 4 nodes give 0xf.
    seed.online = static_cast<uint16_t>((1u << a.recipe.nodes) - 1);
    seed.master = static_cast<uint8_t>(a.recipe.master);
    for (auto &f : a.fams) {
        for (auto &ld : f.lds)
            seed.lds.push_back({ld.id, static_cast<uint8_t>(ld.owner), static_cast<uint8_t>(ld.backup)});
        // Records are appended for all families before any record hook runs, which lets foreign_r
        // and the others find the volumes they change.
        records(a, f, seed.vvols);
        for (auto &r : f.regions) {
            SeedRegion sr;
            sr.base = f.base_id;
            sr.space = r.space;
            sr.map.vlm_ldid = r.ldid;
            sr.map.vlm_ldoff = r.ldoff;
            sr.map.vlm_length = r.length;
            sr.map.vlm_vvoff = r.vvoff;
            // A hole is told from a mapped region by this pointer alone; the other fields are
            // copied in both cases.
            sr.map.vlm_next = r.hole ? VLM_HOLE : nullptr;
            seed.regions.push_back(sr);
        }
        SeedDowner d;
        d.vvid = f.base_id;
        d.cycle = f.downer_cycle;
        for (auto &x : f.downer)
            d.regions.emplace_back(x.first, static_cast<uint8_t>(x.second));
        seed.downers.push_back(d);
        for (auto &v : f.views)
            seed.views.push_back({v.vvid, v.level, v.vblock, v.nodes});
    }
    for (auto &f : a.fams) {
        // A family without an SA has no image. Its records still go into the seed.
        if (f.sp[kSA].size && !write_image(f, image_path(root, f.base_id), error))
            return false;
        if (!f.recipe->data)
            continue;
        for (auto &v : f.vols) {
            // The seed stores this path without the root, while the file itself is written below
            // the root.
            std::string rel = "var/lib/qor/sim/data/" + std::to_string(v.id);
            if (!write_data(a, f, v, root + "/" + rel, error))
                return false;
            seed.data.emplace_back(v.id, rel);
        }
    }
    // Corruptions of the records and of the written bytes.
    for (auto &f : a.fams)
        for (auto &c : f.recipe->corrupt) {
            const Corruption *k = find_corruption(c.name);
            // Changes the seed in memory, so it has to happen before write_seed below.
            if (k->records)
                k->records(a, f, seed);
            if (!k->bytes)
                continue;
            Image img;
            // The byte hook needs the finished image, as it edits single pages in place. A failure
            // is reported with the recipe line that asked for the corruption.
            if (!img.open(image_path(root, f.base_id), true, error) || !k->bytes(a, f, img, error)) {
                error = "recipe:" + std::to_string(c.line) + ": " + c.name + ": " + error;
                return false;
            }
        }
    // Written after the record hooks, so the seed on disk includes their changes. The recipe is
    // stored beside it as it was given.
    if (!write_seed(seed_path(root), seed, error) || !replace_file(dir + "/famgen.recipe", recipe_text, error))
        return false;
    // The manifest: validate's own output is the first part of it.
    Rows r;
    for (auto &f : a.fams) {
        r.fam = f.name;
        // A sorted copy puts the lines in the order in which validate prints them: by group, then
        // by the two keys, with equal keys in the order of planting.
        std::vector<Expect::Line> lines = f.expect.validate;
        std::stable_sort(lines.begin(), lines.end());
        for (auto &l : lines)
            r.add("validate", "line", f.name + ": " + l.text);
        if (lines.empty())
            r.add("validate", "line", f.name + ": consistent");
        // Looked up after the record hooks have run, so that the layout messages quote the sizes a
        // checker will read.
        const vvol_t *base = seed.vv(f.base_id);
        for (auto &o : f.expect.options)
            r.add("check", "option", o);
        outcome_rows(r, f, "check", f.expect.check, *base);
        outcome_rows(r, f, "fix", f.expect.fix, *base);
        for (auto &c : f.expect.clearable)
            r.add("fix", "clearable",
                  "vv " + std::to_string(c.vvid) + " level " + std::to_string(c.level) + " vblock " + hexs(c.vblock));
        outcome_rows(r, f, "recheck", f.expect.recheck, *base);
        // Group rows are made once for each store and take in its clients, so a client has none
        // from its own turn in this loop.
        if (f.is_store) {
            store_rows(r, a, f);
            group_rows(r, a, f, false);
            group_rows(r, a, f, true);
        }
    }
    return replace_file(manifest_path(root), r.o.str(), error);
}

} // namespace famgen
