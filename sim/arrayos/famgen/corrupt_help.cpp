// Helpers of the named corruptions and the expectations every family gets.
#include <algorithm>
#include <cstring>
#include <map>

#include "corrupt_help.h"

namespace famgen {

// Builds the small parts that corruptions are made of: expected report lines, pages claimed and
// entries planted in a modelled family, and page edits in a written image. Text helpers fill the
// Outcome of a check, fix or recheck, while the model helpers keep entries sorted by vpage and
// mark each page they take as used. finish_expect runs after the corruptions, once per array,
// because it appends and inserts findings. It derives the leak lines from the bitmaps, rewrites
// the outcome of started families, and copies the result to the group part.
std::string dc(uint64_t v) { return std::to_string(v); }

void finding(Outcome &o, int stage, const std::string &text) { o.findings.push_back({stage, text}); }

// The first error wins: later calls change neither text nor stage, so the order in which
// corruptions record errors matters.
void record_error(Outcome &o, int stage, const std::string &text)
{
    if (!o.error.empty())
        return;
    o.error = text;
    o.error_stage = stage;
}

// fn runs three times, once per outcome, so it must add the same lines each time and keep no state
// between calls.
void unfixable(Family &f, const std::function<void(Outcome &)> &fn)
{
    fn(f.expect.check);
    fn(f.expect.fix);
    fn(f.expect.recheck);
    f.expect.recheck_clean = false;
}

// The recheck is left untouched, since the fix repairs the damage; the flag lets fn word the fix
// differently from the check.
void fixable(Family &f, const std::function<void(Outcome &, bool)> &fn)
{
    fn(f.expect.check, false);
    fn(f.expect.fix, true);
}

void vline(Family &f, int group, uint64_t a, uint64_t b, const std::string &text)
{
    f.expect.validate.push_back({group, a, b, text});
}

std::string incorrect(const Volume &v, int l1, int l2, int l3)
{
    return "VV '" + v.name + "' has incorrect L1/L2/L3 excp entries " + dc(l1) + "/" + dc(l2) + "/" + dc(l3);
}

// Type, bid and page are decoded from raw itself; the page is scaled to blocks because the offset
// is printed in blocks.
std::string fixable_line(int level, uint64_t bva, uint64_t idx, uint64_t va, uint64_t raw, bool stale)
{
    return "Fixable lvl " + dc(level) + " (bva " + hexs(bva) + ") excp entry idx " + dc(idx) + " at va " + hexs(va) +
           ", dsk vtte type " + hexs(tte_type(raw)) + ", bid " + hexs(tte_bid(raw)) + ", off " +
           hexs(tte_page(raw) * kPageBlocks) + (stale ? " (stale snap)" : "");
}

void thin_pre(ArrayRecipe &, FamilyRecipe &fs)
{
    if (fs.type == VolType::kFull && fs.kind == FamKind::kFamily)
        fs.type = VolType::kThin;
}

// Any second volume counts, snapshot or not, so a family that already has one is left as it is.
void add_snapshot(FamilyRecipe &fs, int64_t pages)
{
    if (fs.volumes.size() >= 2)
        return;
    VolumeRecipe s;
    s.name = fs.name + ".s1";
    s.parent = fs.name;
    s.readonly = true;
    s.pages = pages;
    s.line = fs.line;
    fs.volumes.push_back(s);
}

// Searching starts past the SA metadata, so a planted table never lands on it. Returns 0 when no
// page is left.
uint64_t take_sa_page(Family &f)
{
    SpaceLayout &sa = f.sp[kSA];
    for (uint64_t p = f.sa_meta_end / kPageBlocks; p < sa.pages(); ++p)
        if (!sa.is_used(p)) {
            sa.set_used(p);
            return p;
        }
    return 0;
}

uint64_t take_data_page(Family &f, int space)
{
    SpaceLayout &sp = f.sp[space];
    for (uint64_t p = 0; p < sp.pages(); ++p) {
        int b = sp.bitmap_of(p);
        // Pages outside every bitmap (negative index) or under a reclaimed one are passed over, as
        // no live bitmap could record their use.
        if (b >= 0 && !sp.bitmaps[static_cast<size_t>(b)].reclaimed && !sp.is_used(p)) {
            sp.set_used(p);
            return p;
        }
    }
    return 0;
}

// One level-3 table spans 2048 pages and one level-2 table 2048 of those: vpage 5000 gives level-3
// key 2 (pages 4096 to 6143) and level-2 key 0. Existing tables are kept.
void ensure_tables(Family &f, Volume &v, uint64_t vpage)
{
    if (!v.l2_pages.count(vpage >> 22))
        v.l2_pages[vpage >> 22] = take_sa_page(f);
    if (!v.l3_pages.count(vpage >> 11))
        v.l3_pages[vpage >> 11] = take_sa_page(f);
}

// Inserting at the lower bound keeps entries sorted, which the binary searches here depend on. An
// existing entry is overwritten, and no bitmap is touched: the page it named stays used.
void put_entry(Volume &v, uint64_t vpage, uint64_t raw)
{
    auto it = std::lower_bound(v.entries.begin(), v.entries.end(), Entry{vpage, 0});
    if (it != v.entries.end() && it->vpage == vpage)
        it->raw = raw;
    else
        v.entries.insert(it, Entry{vpage, raw});
}

// Returns entries.size() when nothing matches, so compare against that before indexing.
size_t first_data(const Volume &v)
{
    for (size_t i = 0; i < v.entries.size(); ++i)
        if (tte_type(v.entries[i].raw) == VT_DTTE && !tte_is_zero(v.entries[i].raw))
            return i;
    return v.entries.size();
}

Volume *data_victim(Family &f)
{
    for (auto &v : f.vols)
        if (v.tables && first_data(v) < v.entries.size())
            return &v;
    return nullptr;
}

uint64_t empty_slot(const Volume &v, uint64_t key)
{
    // The volume may end inside its last table: with 3000 pages, key 1 is searched from 2048 to
    // 2999, not to 4095.
    uint64_t limit = v.size / kPageBlocks;
    for (uint64_t p = key << 11; p < (key + 1) << 11 && p < limit; ++p)
        if (!std::binary_search(v.entries.begin(), v.entries.end(), Entry{p, 0}))
            return p;
    return ~uint64_t{0};
}

// vblock is expected at the start of the entry's span; the range is half open, so the next entry's
// first page stays out.
std::vector<std::pair<int, uint64_t>> subtree(const Volume &v, int level, uint64_t vblock)
{
    std::vector<std::pair<int, uint64_t>> out;
    uint64_t span = kLevelSpan[level], lo = vblock / kPageBlocks, hi = (vblock + span) / kPageBlocks;
    if (level == 1) {
        // Shifting blocks by 27 matches the page shift of 22 in ensure_tables, given 32 blocks to
        // a page.
        auto it = v.l2_pages.find(vblock >> 27);
        if (it != v.l2_pages.end())
            out.emplace_back(kSA, it->second);
    }
    for (auto it = v.l3_pages.lower_bound(lo >> 11); it != v.l3_pages.end() && (it->first << 11) < hi; ++it)
        out.emplace_back(kSA, it->second);
    for (auto it = std::lower_bound(v.entries.begin(), v.entries.end(), Entry{lo, 0});
         it != v.entries.end() && it->vpage < hi; ++it)
        if (tte_type(it->raw) == VT_DTTE && !tte_is_zero(it->raw))
            out.emplace_back(static_cast<int>(tte_bid(it->raw)), tte_page(it->raw));
    return out;
}

// Pointer arithmetic: v must be an element of f.vols itself, since a copy would give a meaningless
// index.
uint64_t vol_index(const Family &f, const Volume &v) { return static_cast<uint64_t>(&v - f.vols.data()); }

// Reads the whole page, lets fn edit it in place and writes it back, so bytes fn leaves alone
// survive. If the read fails, fn is not run.
bool patch(Image &img, uint64_t block, const std::function<void(uint8_t *)> &fn, std::string &error)
{
    std::vector<uint8_t> page(kPageBytes);
    if (!img.read(block, page.data())) {
        error = "cannot read SA block " + hexs(block);
        return false;
    }
    fn(page.data());
    if (!img.write(block, page.data())) {
        error = "cannot write SA block " + hexs(block);
        return false;
    }
    return true;
}

// Pages are grouped by bitmap, then rolled up to chain pages and space totals. Each page should be
// listed once, as a repeat would be counted again.
void leak_findings(const Family &f, const std::vector<std::pair<int, uint64_t>> &unclaimed, Outcome &o)
{
    for (int s = kSA; s <= kSD2; ++s) {
        const SpaceLayout &sp = f.sp[s];
        // The ordered map yields findings in bitmap order, whatever the order of unclaimed.
        std::map<uint32_t, uint32_t> per; // bitmap -> leaked pages
        for (auto &u : unclaimed)
            if (u.first == s) {
                int b = sp.bitmap_of(u.second);
                // A page not marked used cannot be freed, so it adds nothing to the counts.
                if (b >= 0 && sp.is_used(u.second))
                    ++per[static_cast<uint32_t>(b)];
            }
        if (per.empty())
            continue;
        std::string lab = space_label(s);
        uint64_t freed = 0, full_freed = 0;
        std::map<size_t, uint32_t> l1h; // chain page -> L2 bitmaps that gain free pages
        for (auto &x : per) {
            const Bitmap &b = sp.bitmaps[x.first];
            uint32_t disk = bitmap_free(sp, b);
            finding(o, kStL2 + s,
                    dc(b.seq) + "-th " + lab + "  L2H@" + dc(b.dsk_off) + " - extra free pages - nfree " +
                        hexs(disk + x.second) + " <" + hexs(disk) + ">.");
            freed += x.second;
            // Only a bitmap with no free page on disk changes its chain page. With 3 leaks, 0 free
            // becomes 3 and the chain page gains one; 10 free becomes 13 and the chain page gets
            // no line.
            if (disk == 0) {
                ++full_freed;
                // Matching seq against the chain page's range relies on seq being the bitmap's
                // index, as the lookup by c.first + i below does.
                for (size_t c = 0; c < sp.l1h.size(); ++c)
                    if (b.seq >= sp.l1h[c].first && b.seq < sp.l1h[c].first + sp.l1h[c].count)
                        ++l1h[c];
            }
        }
        for (auto &x : l1h) {
            const ChainPage &c = sp.l1h[x.first];
            uint32_t disk = 0;
            for (uint32_t i = 0; i < c.count; ++i) {
                const Bitmap &b = sp.bitmaps[c.first + i];
                disk += !b.reclaimed && bitmap_free(sp, b) > 0;
            }
            finding(o, kStL1h + s,
                    "L1H@" + hexs(c.dsk_off) + " " + lab + " - mapaudit freed pages - nfree " + hexs(disk + x.second) +
                        " <" + hexs(disk) + ">.");
        }
        uint64_t disk_free = 0, disk_l2free = 0;
        // Free pages are summed over all bitmaps, but reclaimed ones are left out of the count of
        // bitmaps with free pages.
        for (auto &b : sp.bitmaps) {
            uint32_t fr = bitmap_free(sp, b);
            disk_free += fr;
            disk_l2free += !b.reclaimed && fr > 0;
        }
        finding(o, kStStat + s, lab + " stat page - mapaudit freed pages.");
        finding(o, kStStat + s,
                "L2 bmap total in memory " + dc(disk_free + freed) + " on disk " + dc(disk_free) + " mapaudit freed " +
                    dc(freed));
        if (full_freed) {
            finding(o, kStStat + s, lab + " stat page mapaudit freed L2 bmaps.");
            finding(o, kStStat + s,
                    "total in memory " + dc(disk_l2free + full_freed) + " on disk " + dc(disk_l2free) +
                        " mapaudit freed " + dc(full_freed));
        }
    }
}

void finish_expect(Array &a)
{
    for (auto &f : a.fams) {
        Expect &e = f.expect;
        bool any_space = f.sp[kSA].size || f.sp[kSD].size || f.sp[kSD2].size;
        // Done before the leak step, which skips outcomes that have a layout word.
        if (!any_space)
            for (Outcome *o : {&e.check, &e.fix, &e.recheck})
                if (o->layout_word.empty())
                    o->layout_word = "NO_SASD";
        // The recheck gets no leak lines because the fix has already freed those pages.
        for (Outcome *o : {&e.check, &e.fix})
            if (o->error.empty() && o->layout_word.empty() && !e.unclaimed.empty())
                leak_findings(f, e.unclaimed, *o);
        for (auto &v : f.vols)
            if (v.started && e.check.layout_word.empty()) {
                e.check.findings.insert(e.check.findings.begin(),
                                        {kStStart, "***** Warning: VV '" + v.name +
                                                       "' and its children have been started. *****"});
                e.check.findings.insert(e.check.findings.begin() + 1,
                                        {kStStart, "Since metadata is already cached in the kernel, mapaudit may "
                                                   "report spurious errors."});
                // A started family is refused by the fix, so all earlier fix expectations are
                // dropped and the recheck sees what the check saw.
                e.fix = Outcome{};
                e.fix.started_refused = true;
                e.fix.findings.push_back(
                    {kStStart, "***** Error: VV '" + v.name + "' and its children have been started. *****"});
                e.recheck = e.check;
                // Two findings are the warnings just inserted; anything beyond them, such as a
                // leak, makes the recheck unclean.
                e.recheck_clean = e.check.findings.size() <= 2 && !e.check.ercnt && e.check.error.empty();
                // One started volume is enough; going on would insert the warnings again.
                break;
            }
        // Copied last so the group part includes the leak and started changes, unless a corruption
        // has set its own.
        if (!e.group_set) {
            e.group = e.check;
            e.group_fix = e.fix;
        }
    }
    // Needs the whole array, so it waits until every family's group part is settled.
    dds_failed_clients(a);
}

} // namespace famgen
