// Builds the array of a recipe in memory: volumes, their entries, the layout of every space, the
// page of every table and metadata page, regions, LDs and views. Nothing here touches a file.
#include <algorithm>
#include <cmath>
#include <set>

#include "corrupt.h"
#include "model.h"

namespace famgen {

// Turns an array recipe into a complete in-memory model, in which every random step draws from its
// own stream seeded by the recipe. build_array copies the recipe, lets the corruptions' pre hooks
// edit the copy, runs Builder, then applies their model hooks and calls finish_expect.
// Builder::run makes and checks all volumes, then lays out stores before the other families,
// because refer hands a store's pages to its clients' volumes and those become entries. Within a
// family the order is entries, data spaces, then the SA, whose size depends on the metadata and
// tables of the rest. Regions, views and page contents come last, from finished layouts. The steps
// share the Array and one error string, and the first failure ends the build.
int SpaceLayout::bitmap_of(uint64_t page) const { return range_index(bitmaps, page * kPageBlocks); }

Volume *Family::vol(uint32_t id)
{
    for (auto &v : vols)
        if (v.id == id)
            return &v;
    return nullptr;
}

const Volume *Family::vol(uint32_t id) const
{
    for (auto &v : vols)
        if (v.id == id)
            return &v;
    return nullptr;
}

// SD2 serves only the snapshots of a family that is not fully provisioned, and only when tp[1] is
// set; bases and fully provisioned families use SD. It reads f.tp, so lay_family must fill that in
// before asking.
int Family::data_space_of(const Volume &v) const
{
    bool thin = type != VolType::kFull;
    return thin && v.parent != NODSK && tp[1] != NODSK ? kSD2 : kSD;
}

Family *Array::fam(const std::string &base_name)
{
    for (auto &f : fams)
        if (f.name == base_name)
            return &f;
    return nullptr;
}

// Searches every family's volumes, snapshots included, and gives null when no volume has the id.
Family *Array::fam_of(uint32_t vvid)
{
    for (auto &f : fams)
        if (f.vol(vvid))
            return &f;
    return nullptr;
}

namespace {

// Mixed into the seed beside the recipe's own, so each step has a separate random stream: drawing
// more numbers for one step leaves the others' results as they were. Inserting a name before the
// end renumbers those after it and so changes their streams.
enum Purpose : uint64_t { kPlace = 1, kHoles, kAllocSD, kAllocSA, kGarbage, kContent, kViews, kCorrupt };

struct Builder {
    Array &a;
    std::string &error;

    // Returns false in every case, so a caller can record the message and give up in one
    // statement.
    bool fail(int line, const std::string &why)
    {
        error = "recipe:" + std::to_string(line) + ": " + why;
        return false;
    }

    // ---- volumes and their links ---------------------------------------------------------

    bool make_volumes(Family &f, const std::set<uint32_t> &reserved, std::set<uint32_t> &ids, uint32_t &next_id)
    {
        const FamilyRecipe &fs = *f.recipe;
        f.name = fs.name;
        f.type = fs.type;
        f.is_store = fs.kind == FamKind::kStore;
        for (const VolumeRecipe &vs : fs.volumes) {
            Volume v;
            v.recipe = &vs;
            v.name = vs.name;
            v.id = vs.id;
            // Id 0 means none was given. Automatic ids skip those already in use and those that
            // any later volume names itself, which run collects beforehand: with next_id at 100
            // and 100 claimed further down the recipe, this volume gets 101.
            if (!v.id) {
                while (ids.count(next_id) || reserved.count(next_id))
                    ++next_id;
                v.id = next_id++;
            }
            // Only an id written in the recipe can fail here, as the loop above steps over taken
            // ones.
            if (!ids.insert(v.id).second)
                return fail(vs.line, "volume id " + std::to_string(v.id) + " given twice");
            // Names must be unique over the whole array, not just in the family.
            for (auto &g : a.fams)
                for (auto &o : g.vols)
                    if (o.name == v.name)
                        return fail(vs.line, "volume name '" + v.name + "' given twice");
            for (auto &o : f.vols)
                if (o.name == v.name)
                    return fail(vs.line, "volume name '" + v.name + "' given twice");
            // A volume without a parent is never read-only, whatever the recipe says, since the
            // flag later picks the parent's child slot.
            v.readonly = vs.readonly && !vs.parent.empty();
            v.stale = vs.stale;
            v.started = vs.started;
            v.state = vs.state;
            v.mapaudit = vs.mapaudit;
            // Without a master in the recipe, volumes rotate over the nodes, starting at the
            // family's index: the third volume of family 1 on 4 nodes gets (1 + 2) % 4 = 3. The
            // size of f.vols is the position of v only because v is not pushed yet.
            v.master = vs.master >= 0 ? vs.master
                                      : static_cast<int>((static_cast<size_t>(f.index) + f.vols.size()) %
                                                         static_cast<size_t>(a.recipe.nodes));
            if (v.master >= a.recipe.nodes)
                return fail(vs.line, "master " + std::to_string(v.master) + " is not an online node");
            f.vols.push_back(v);
        }
        // The first volume is the base, so a family needs at least one; the loop below treats all
        // the others as snapshots that must name a parent. Links are made after all volumes are in
        // place, when p can point into f.vols without the vector growing under it.
        f.base_id = f.vols.front().id;
        for (size_t i = 1; i < f.vols.size(); ++i) {
            Volume &v = f.vols[i];
            Volume *p = nullptr;
            for (auto &o : f.vols)
                if (o.name == v.recipe->parent)
                    p = &o;
            if (!p || p == &v)
                return fail(v.recipe->line, "parent '" + v.recipe->parent + "' is no volume of family " + f.name);
            // A parent has one slot for a read-only child and one for a read-write child, so it
            // can have one of each but not two of a kind.
            uint32_t &slot = v.readonly ? p->rochild : p->rwchild;
            if (slot != NODSK)
                return fail(v.recipe->line, "'" + p->name + "' has a " + (v.readonly ? "read-only" : "read-write") +
                                              " child already");
            slot = v.id;
            // The order check that follows also rules out loops: if every parent stands before its
            // snapshot, each chain of parents ends at the base.
            v.parent = p->id;
        }
        // Snapshots are listed after their parents.
        for (size_t i = 1; i < f.vols.size(); ++i)
            for (size_t j = i + 1; j < f.vols.size(); ++j)
                if (f.vols[i].parent == f.vols[j].id)
                    return fail(f.vols[i].recipe->line, "a parent is listed after its snapshot");
        return true;
    }

    // All volumes of a family share one size. The recipe line numbers double as "was given" flags,
    // so an explicit size of 0 is rejected here instead of being replaced by the default.
    bool check_sizes(Family &f)
    {
        const FamilyRecipe &fs = *f.recipe;
        uint64_t size = fs.size_line ? fs.size : uint64_t{1} << 21; // 1 GiB
        int sline = fs.size_line ? fs.size_line : fs.line;
        if (size == 0 || size % kPageBlocks)
            return fail(sline, "size " + hexs(size) + " blocks is not a whole number of pages");
        if (size > (uint64_t{1} << 38))
            return fail(sline, "size " + hexs(size) + " blocks is above the 2^38 blocks a level-1 table covers");
        if (f.type == VolType::kFull && size % kRegionStep)
            return fail(sline, "a fully provisioned volume's size must be a multiple of the region step 0x10000");
        for (auto &v : f.vols)
            v.size = size;
        struct {
            uint64_t v;
            int line;
            const char *name;
        } sp[] = {{fs.sa, fs.sa_line, "sa"}, {fs.sd, fs.sd_line, "sd"}, {fs.sd2, fs.sd2_line, "sd2"}};
        // A given size of 0 passes, because 0 is a multiple of the step; it means the family is to
        // have no such space, and lay_family decides whether it can do without.
        for (auto &s : sp)
            if (s.line && s.v % kRegionStep)
                return fail(s.line, std::string(s.name) + " " + hexs(s.v) +
                                        " blocks is not a multiple of the region step 0x10000");
        if (fs.sa_line && fs.sa > (uint64_t{1} << 34))
            return fail(fs.sa_line, "sa " + hexs(fs.sa) + " blocks is above the 2^34 blocks of an image file");
        return true;
    }

    // ---- entries -------------------------------------------------------------------------

    // Distinct virtual pages for k entries of a volume of v pages.
    static std::vector<uint64_t> place(uint64_t v, uint64_t k, const std::string &layout, Rng &rng)
    {
        std::vector<uint64_t> out;
        if (!k)
            return out;
        // A volume at least half full goes this way whatever layout it asks for, since clusters or
        // one page per table would hardly fit.
        if (k * 2 >= v || layout == "random") {
            std::set<uint64_t> picked;
            if (k * 2 >= v) {
                // Dense: choose the free ones when that is shorter.
                std::vector<uint64_t> all(v);
                for (uint64_t i = 0; i < v; ++i)
                    all[i] = i;
                // Only the first k steps of a shuffle are done: step i swaps in a random page from
                // those not yet chosen, so the first k are distinct. Drawing until k different
                // pages turn up would get slow as the volume fills.
                for (uint64_t i = 0; i < k; ++i)
                    std::swap(all[i], all[i + rng.below(v - i)]);
                out.assign(all.begin(), all.begin() + k);
            } else {
                // Fewer than half the pages are wanted here, so a draw hits a page already taken
                // less than half the time.
                while (picked.size() < k)
                    picked.insert(rng.below(v));
                out.assign(picked.begin(), picked.end());
            }
            std::sort(out.begin(), out.end());
            return out;
        }
        if (layout == "spread") {
            // One level-3 table maps 2048 pages, and "spread" means touching as many tables as
            // possible with few entries.
            uint64_t tables = (v + 2047) / 2048;
            std::set<uint64_t> picked;
            if (k <= tables) {
                while (picked.size() < k) {
                    uint64_t t = rng.below(tables);
                    // The last table may be partly beyond the volume: with v = 5000 there are 3
                    // tables, and table 2 offers 5000 - 4096 = 904 pages.
                    uint64_t span = std::min<uint64_t>(2048, v - t * 2048);
                    // Both bounds are equal exactly when no picked page lies in this table, so
                    // each table gets one page at most. That can only work out while k is no
                    // larger than the number of tables.
                    if (picked.lower_bound(t * 2048) == picked.lower_bound(t * 2048 + 2048))
                        picked.insert(t * 2048 + rng.below(span));
                }
            } else {
                while (picked.size() < k)
                    picked.insert(rng.below(v));
            }
            out.assign(picked.begin(), picked.end());
            return out;
        }
        // Clusters of consecutive pages at random places, one of them past 2^32 pages when the
        // volume reaches so far.
        uint64_t clusters = std::max<uint64_t>(1, (k + 511) / 512);
        // The ranges stay apart by at least one free page, so that two clusters never join into a
        // longer one.
        std::vector<std::pair<uint64_t, uint64_t>> taken; // [start, end)
        uint64_t left = k;
        for (uint64_t c = 0; c < clusters; ++c) {
            // The rest is shared evenly over the clusters still to come: k = 1025 gives 3 clusters
            // of 341, 342 and 342 pages. The last divides by 1, so nothing is left over.
            uint64_t len = left / (clusters - c);
            left -= len;
            for (int tries = 0;; ++tries) {
                uint64_t lo = 0, hi = v - len;
                if (c == clusters - 1 && v > (uint64_t{1} << 32) + len)
                    lo = uint64_t{1} << 32;
                uint64_t start = lo + rng.below(hi - lo + 1);
                bool clash = false;
                // The added 1 demands a free page between ranges. Next to [10, 20), a cluster of 5
                // may start at 4 or lower, or at 21 or higher.
                for (auto &t : taken)
                    if (start < t.second + 1 && t.first < start + len + 1)
                        clash = true;
                if (!clash || tries > 64) {
                    if (clash) {
                        // Crowded: fall back to the first gap that holds the cluster.
                        std::sort(taken.begin(), taken.end());
                        uint64_t at = 0;
                        // Walks the sorted ranges with at as the first possible start after the
                        // ranges passed so far, and stops where the next range leaves room for the
                        // cluster and a free page. With no such gap the cluster goes after the
                        // last range.
                        for (auto &t : taken) {
                            if (t.first >= at + len + 1)
                                break;
                            at = t.second + 1;
                        }
                        start = at;
                    }
                    taken.emplace_back(start, start + len);
                    break;
                }
            }
        }
        for (auto &t : taken)
            for (uint64_t p = t.first; p < t.second; ++p)
                out.push_back(p);
        // Clusters were drawn in random order, but callers need rising pages: alloc_sa takes one
        // page for each change of level-2 table, and would take a second one for the same table if
        // the order jumped back.
        std::sort(out.begin(), out.end());
        return out;
    }

    // A page count of 0 or more takes precedence over the fill fraction, which is rounded down:
    // fill 0.5 of 65536 pages is 32768. A negative count stands for none given.
    uint64_t data_count(const Volume &v) const
    {
        const VolumeRecipe &s = *v.recipe;
        if (s.pages >= 0)
            return static_cast<uint64_t>(s.pages);
        return static_cast<uint64_t>(std::floor(s.fill * static_cast<double>(v.size / kPageBlocks)));
    }

    // Five kinds of entry are counted, placed together and then mixed. v.tables must be set
    // already, and the STTE count comes from stte_pages, which refer has to fill before a client's
    // entries are made.
    bool make_entries(Family &f)
    {
        for (size_t i = 0; i < f.vols.size(); ++i) {
            Volume &v = f.vols[i];
            const VolumeRecipe &s = *v.recipe;
            uint64_t n = data_count(v);
            uint64_t k = n + s.zero + s.pdi + s.dcow + v.stte_pages.size();
            uint64_t vp = v.size / kPageBlocks;
            int line = s.count_line ? s.count_line : s.line;
            if (k && !v.tables)
                return fail(line, "'" + v.name + "' is fully provisioned: its data is no exception entry");
            if (k > vp)
                return fail(line, "'" + v.name + "' needs " + std::to_string(k) + " entries in " +
                                        std::to_string(vp) + " pages");
            // Family index in the upper half and volume index in the lower keep two volumes from
            // sharing a stream.
            Rng rng(a.recipe.seed, kPlace, (uint64_t{static_cast<uint32_t>(f.index)} << 32) | i);
            std::vector<uint64_t> at = place(vp, k, f.recipe->layout, rng);
            // The kinds are dealt out over the places at random.
            std::vector<uint8_t> kind(k);
            uint64_t j = 0;
            for (uint64_t c = 0; c < n; ++c)
                kind[j++] = 1;
            for (uint64_t c = 0; c < s.zero; ++c)
                kind[j++] = 2;
            for (uint64_t c = 0; c < s.pdi; ++c)
                kind[j++] = 3;
            for (uint64_t c = 0; c < s.dcow; ++c)
                kind[j++] = 4;
            for (uint64_t c = 0; c < v.stte_pages.size(); ++c)
                kind[j++] = 5;
            // Shuffling the kinds and not the places leaves the entries in rising page order while
            // their kinds are random.
            for (uint64_t c = k; c > 1; --c)
                std::swap(kind[c - 1], kind[rng.below(c)]);
            v.entries.resize(k);
            size_t st = 0;
            for (uint64_t c = 0; c < k; ++c) {
                Entry &e = v.entries[c];
                e.vpage = at[c];
                switch (kind[c]) {
                // The value 1 is a marker that lay_family counts per data space and alloc_data
                // replaces with a real DTTE. It must not survive the layout, as later steps
                // recognise data by its entry type.
                case 1: e.raw = 1; break; // a data entry; its page comes with the SD layout
                case 2: e.raw = kZeroTte; break;
                case 3: e.raw = kPrevdataInvTte; break;
                case 4: e.raw = VT_DCOW; break;
                // Each referenced store page is used up exactly once, because as many entries have
                // kind 5 as there are pages in stte_pages.
                default: e.raw = tte_make(VT_STTE, kSD, v.stte_pages[st++]); break;
                }
            }
        }
        return true;
    }

    // ---- spaces --------------------------------------------------------------------------

    // The bitmaps and L2TOC entries of a space whose L2 ranges cover [first, size).
    void lay_bitmaps(SpaceLayout &sp, int space, uint64_t first, uint32_t per_entry)
    {
        // Cuts the range into bitmaps of pages_per_bitmap pages, the last one possibly shorter,
        // then groups runs of per_entry bitmaps into L2TOC entries. An SD of 0x60000 blocks has
        // 12288 pages, so two bitmaps with 8192 and 4096 pages. Size must not be below first, or
        // the unsigned page count wraps.
        sp.bitmaps.clear();
        sp.entries.clear();
        uint32_t ppb = pages_per_bitmap(space);
        uint64_t pages = (sp.size - first) / kPageBlocks;
        uint64_t n = (pages + ppb - 1) / ppb;
        for (uint64_t i = 0; i < n; ++i) {
            Bitmap b;
            b.seq = static_cast<uint32_t>(i);
            b.off = first + i * ppb * kPageBlocks;
            b.ntotal = static_cast<uint32_t>(std::min<uint64_t>(ppb, pages - i * ppb));
            b.entry = static_cast<uint32_t>(i / per_entry);
            sp.bitmaps.push_back(b);
        }
        for (uint64_t e = 0; e * per_entry < n; ++e) {
            TocEntry t;
            t.first_seq = static_cast<uint32_t>(e * per_entry);
            t.count = static_cast<uint32_t>(std::min<uint64_t>(per_entry, n - e * per_entry));
            t.off = sp.bitmaps[t.first_seq].off;
            const Bitmap &last = sp.bitmaps[t.first_seq + t.count - 1];
            // Measured to the end of the last bitmap's real pages, so a short last bitmap makes
            // covered smaller too.
            t.covered = last.off + uint64_t{last.ntotal} * kPageBlocks - t.off;
            sp.entries.push_back(t);
        }
    }

    // Rounds up: 5 over 2 gives 3, and 0 gives 0, which is why counts of pages that must exist are
    // wrapped in a max with 1.
    static uint64_t div_up(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

    // SA pages the metadata of a space takes besides its L2H pages.
    static uint64_t chain_pages(const FamilyRecipe &fs, int space, uint64_t nbitmaps)
    {
        // Bitmaps are grouped into entries and entries into TOC pages: 100 bitmaps at 10 to an
        // entry and 4 entries to a page need 3 TOC pages. The final 1 is the stat page. These
        // counts must agree with what lay_family and alloc_sa really take, or the metadata would
        // outgrow the room planned for it.
        uint64_t entries = div_up(nbitmaps, space == kSA ? fs.sa_entry_bitmaps : fs.sd_entry_bitmaps);
        uint64_t toc = std::max<uint64_t>(1, div_up(entries, fs.toc_entries));
        uint64_t l1h = std::max<uint64_t>(1, div_up(nbitmaps, fs.l1h_bitmaps));
        uint64_t l1xh = space == kSA ? 0 : std::max<uint64_t>(1, div_up(nbitmaps, kL1xhMaxBytes));
        return toc + l1h + l1xh + 1;
    }

    // SA: the metadata region [0, M) holds P0 and the SA's own chains, stat and L2H pages; the
    // SA bitmaps cover [M, size). Finds n bitmaps such that the range needs exactly n.
    bool lay_sa(Family &f, uint64_t size, uint64_t &meta_end)
    {
        const FamilyRecipe &fs = *f.recipe;
        // The count is circular: each bitmap needs an L2H page, and each such page shrinks the
        // range the bitmaps cover. The search starts from the count for the whole SA, which is
        // never too low, and goes down.
        uint64_t n = div_up(size / kPageBlocks, 2048);
        for (; n > 0; --n) {
            // Page 0, the chains with the stat page, and n L2H pages. An SA of 0x10000 blocks
            // starts at n = 1 and m = 32 * (1 + 3 + 1) = 160; the other 2043 pages need one
            // bitmap, so it matches at once.
            uint64_t m = kPageBlocks * (1 + chain_pages(fs, kSA, n) + n);
            if (m >= size)
                continue;
            uint64_t need = div_up((size - m) / kPageBlocks, 2048);
            if (need == n) {
                meta_end = m;
                return true;
            }
            if (need > n) {
                // The range would need one bitmap more than there are L2H pages: leave unused
                // pages after the metadata so that n full bitmaps cover the rest.
                meta_end = size - uint64_t{n} * 0x10000;
                // This end is never below m: needing more than n bitmaps means the range was
                // longer than n full ones.
                return true;
            }
        }
        return false;
    }

    // Counts the chains plus one L2H page per bitmap for each data space that exists. The bitmaps
    // must have been laid, so it follows lay_data_space.
    uint64_t sd_meta_pages(const Family &f) const
    {
        uint64_t t = 0;
        for (int s = kSD; s <= kSD2; ++s)
            if (f.sp[s].size)
                t += chain_pages(*f.recipe, s, f.sp[s].bitmaps.size()) + f.sp[s].bitmaps.size();
        return t;
    }

    // Predicts how many pages alloc_sa will take for tables: two fixed ones for each volume with
    // tables, then one for each level-2 and level-3 table touched. Entries at pages 0, 2047 and
    // 2048 touch one level-2 and two level-3 tables, so 2 + 1 + 2 = 5.
    uint64_t table_pages(const Family &f) const
    {
        uint64_t t = 0;
        for (auto &v : f.vols) {
            if (!v.tables)
                continue;
            std::set<uint64_t> l2, l3;
            for (auto &e : v.entries) {
                l3.insert(e.vpage >> 11);
                l2.insert(e.vpage >> 22);
            }
            t += 2 + l2.size() + l3.size();
        }
        return t;
    }

    bool lay_data_space(Family &f, int s, uint64_t need_pages)
    {
        const FamilyRecipe &fs = *f.recipe;
        SpaceLayout &sp = f.sp[s];
        uint64_t holes = s == kSD ? fs.holes : 0;
        int line = s == kSD ? fs.sd_line : fs.sd2_line;
        // Without a size in the recipe, 10000 data pages and 1 hole give 2 bitmaps for the data, 1
        // for the hole and 1 spare: 4 * 8192 pages, or 0x100000 blocks.
        if (!line) {
            // Enough for the data, the holes and one free L2 bitmap beside them.
            uint64_t pages = div_up(need_pages, 8192) * 8192 + (holes + 1) * 8192;
            sp.size = pages * kPageBlocks;
        }
        if (!sp.size) {
            if (need_pages || holes)
                return fail(line ? line : fs.line, std::string(space_label(s)) + " of size 0 cannot hold " +
                                                       std::to_string(need_pages) + " data pages");
            return true;
        }
        lay_bitmaps(sp, s, 0, fs.sd_entry_bitmaps);
        // One bit per page, 64 to a word.
        sp.used.assign(div_up(sp.pages(), 64), 0);
        sp.used_count = 0;
        // Holes: whole, full-size L2 bitmaps chosen at random, none of them needed for data.
        std::vector<uint32_t> full;
        for (auto &b : sp.bitmaps)
            if (b.ntotal == 8192)
                full.push_back(b.seq);
        uint64_t capacity = sp.pages();
        // The first test guards the second: with no more holes than full bitmaps, the subtraction
        // cannot wrap below zero. Passing both also leaves enough free pages for the searches in
        // alloc_data to end.
        if (holes > full.size() || capacity - holes * 8192 < need_pages)
            return fail(line ? line : fs.line,
                        std::string(space_label(s)) + " of " + hexs(sp.size) + " blocks cannot hold " +
                            std::to_string(need_pages) + " data pages and " + std::to_string(holes) + " holes");
        Rng rng(a.recipe.seed, kHoles, static_cast<uint64_t>(f.index));
        // The first steps of a shuffle move each chosen bitmap to the front, so no bitmap is made
        // a hole twice.
        for (uint64_t h = 0; h < holes; ++h) {
            uint64_t i = h + rng.below(full.size() - h);
            std::swap(full[h], full[i]);
            sp.bitmaps[full[h]].reclaimed = true;
        }
        return true;
    }

    bool alloc_data(Family &f)
    {
        for (int s = kSD; s <= kSD2; ++s) {
            SpaceLayout &sp = f.sp[s];
            if (!sp.size)
                continue;
            // The space is part of the key, so SD and SD2 draw different pages.
            Rng rng(a.recipe.seed, kAllocSD, (uint64_t{static_cast<uint32_t>(f.index)} << 8) | s);
            uint64_t next = 0;
            // A page can be taken when a bitmap covers it, that bitmap is no hole, and no earlier
            // entry has it.
            auto free_page = [&](uint64_t p) {
                int b = sp.bitmap_of(p);
                return b >= 0 && !sp.bitmaps[b].reclaimed && !sp.is_used(p);
            };
            for (auto &v : f.vols) {
                if (v.data_space != s)
                    continue;
                for (auto &e : v.entries) {
                    if (e.raw != 1)
                        continue;
                    uint64_t p;
                    // Random placement draws until it finds a free page. Otherwise next only moves
                    // forward, across volumes too, so data is packed in volume and page order and
                    // skips the holes.
                    if (f.recipe->sd_random) {
                        do
                            p = rng.below(sp.pages());
                        while (!free_page(p));
                    } else {
                        while (!free_page(next))
                            ++next;
                        p = next;
                    }
                    sp.set_used(p);
                    e.raw = tte_make(VT_DTTE, static_cast<unsigned>(s), p);
                }
            }
        }
        return true;
    }

    // SA pages: the SD and SD2 metadata first (packed, each space's L2H pages in one run),
    // then every volume's hatstat page and tables.
    bool alloc_sa(Family &f)
    {
        const FamilyRecipe &fs = *f.recipe;
        SpaceLayout &sa = f.sp[kSA];
        // The bits cover the whole SA, but the metadata region below sa_meta_end is left unmarked;
        // nothing here takes a page from it, as both ways of allocating start after it.
        sa.used.assign(div_up(sa.pages(), 64), 0);
        sa.used_count = 0;
        uint64_t next = f.sa_meta_end / kPageBlocks;
        // Returns a block offset, while take below returns a page number; mixing them up would be
        // off by a factor of kPageBlocks.
        auto take_run = [&](uint64_t n) {
            uint64_t p = next;
            for (uint64_t i = 0; i < n; ++i)
                sa.set_used(next++);
            return p * kPageBlocks;
        };
        for (int s = kSD; s <= kSD2; ++s) {
            SpaceLayout &sp = f.sp[s];
            if (!sp.size)
                continue;
            uint64_t ntoc = std::max<uint64_t>(1, div_up(sp.entries.size(), fs.toc_entries));
            sp.toc_pages.clear();
            for (uint64_t i = 0; i < ntoc; ++i)
                sp.toc_pages.push_back(take_run(1));
            lay_chain(sp.l1h, sp.bitmaps.size(), fs.l1h_bitmaps, [&] { return take_run(1); });
            lay_chain(sp.l1xh, sp.bitmaps.size(), kL1xhMaxBytes, [&] { return take_run(1); });
            sp.stat_off = take_run(1);
            // The L2H pages have to be consecutive, because place_l2h computes each address from
            // the first one and the bitmap's number.
            uint64_t l2h = take_run(sp.bitmaps.size());
            place_l2h(sp, l2h, fs.toc_entries);
        }
        Rng rng(a.recipe.seed, kAllocSA, static_cast<uint64_t>(f.index));
        uint64_t range_end = sa.pages();
        auto take = [&]() -> uint64_t {
            uint64_t p;
            // Random mode draws from the range after the metadata and retries on used pages, which
            // include the data spaces' metadata just taken. In both modes the room was checked or
            // provided by lay_family, so a page is left for every table.
            if (fs.sa_random) {
                do
                    p = f.sa_meta_end / kPageBlocks + rng.below(range_end - f.sa_meta_end / kPageBlocks);
                while (sa.is_used(p));
            } else {
                p = next++;
            }
            sa.set_used(p);
            return p;
        };
        for (auto &v : f.vols) {
            if (!v.tables)
                continue;
            // Taken even for a volume without entries, so both root pointers below have a page to
            // name.
            v.hat_page = take();
            v.l1_page = take();
            // No table index has this value, so the first entry is sure to take a level-2 page.
            // Afterwards a new index means a new table only because the entries are sorted.
            uint64_t cur_l2 = ~uint64_t{0};
            for (auto &e : v.entries) {
                if ((e.vpage >> 22) != cur_l2) {
                    cur_l2 = e.vpage >> 22;
                    v.l2_pages[cur_l2] = take();
                }
                if (!v.l3_pages.count(e.vpage >> 11))
                    v.l3_pages[e.vpage >> 11] = take();
            }
            v.elroot_raw = tte_make(VT_DPTP, kSA, v.hat_page);
            v.l1ptp_raw = tte_make(VT_DPTP, kSA, v.l1_page);
        }
        return true;
    }

    template <class Take>
    static void lay_chain(std::vector<ChainPage> &chain, uint64_t nbitmaps, uint64_t per_page, Take take)
    {
        // The body runs at least once, so a space without bitmaps still gets one page with a count
        // of 0, as chain_pages assumes. Five bitmaps at 2 to a page give counts 2, 2 and 1. A
        // per_page of 0 would never end.
        chain.clear();
        uint64_t first = 0;
        do {
            ChainPage c;
            c.dsk_off = take();
            c.first = static_cast<uint32_t>(first);
            c.count = static_cast<uint32_t>(std::min<uint64_t>(per_page, nbitmaps - first));
            chain.push_back(c);
            first += c.count;
        } while (first < nbitmaps);
    }

    static void place_l2h(SpaceLayout &sp, uint64_t first_block, uint32_t per_page)
    {
        for (auto &b : sp.bitmaps)
            b.dsk_off = first_block + uint64_t{b.seq} * kPageBlocks;
        for (size_t i = 0; i < sp.entries.size(); ++i) {
            TocEntry &t = sp.entries[i];
            // An entry names only the L2H page of its first bitmap; the others follow on the next
            // pages. Entries then fill pages in order: with 4 to a page, entry 5 is on page 1,
            // slot 1.
            t.dsk_off = sp.bitmaps[t.first_seq].dsk_off;
            t.page = static_cast<uint32_t>(i / per_page);
            t.slot = static_cast<uint32_t>(i % per_page);
        }
    }

    bool lay_family(Family &f)
    {
        const FamilyRecipe &fs = *f.recipe;
        // Data spaces first: the SA's size depends on their metadata.
        f.sp[kSD].size = fs.sd_line ? fs.sd : 0;
        f.sp[kSD2].size = fs.sd2_line ? fs.sd2 : 0;
        bool thin = f.type != VolType::kFull;
        // Set ahead of the volume loop because data_space_of reads tp[1]. An SD2 given with size 0
        // leaves tp[1] at NODSK, which sends the snapshots' data to SD.
        f.tp[0] = thin ? 1000 + f.base_id : NODSK;
        f.tp[1] = thin && fs.sd2_line && fs.sd2 ? 2000 + f.base_id : NODSK;
        uint64_t need[kSpaces] = {0, 0, 0};
        for (auto &v : f.vols) {
            // Only a fully provisioned base goes without exception tables; make_entries rejects
            // any entry for it.
            v.tables = thin || v.parent != NODSK;
            v.data_space = f.data_space_of(v);
        }
        if (!make_entries(f))
            return false;
        // Counted while data entries still carry the marker value, since the spaces are sized from
        // these numbers and alloc_data overwrites the marker.
        for (auto &v : f.vols)
            for (auto &e : v.entries)
                if (e.raw == 1)
                    ++need[v.data_space];
        if (!fs.sd_line && !need[kSD] && !fs.holes && f.type == VolType::kFull && f.vols.size() == 1)
            f.sp[kSD].size = 0; // a lone full base needs no snapshot space
        else if (!lay_data_space(f, kSD, need[kSD]))
            return false;
        if ((fs.sd2_line || need[kSD2]) && !lay_data_space(f, kSD2, need[kSD2]))
            return false;
        if (!alloc_data(f))
            return false;
        bool any_tables = false;
        for (auto &v : f.vols)
            any_tables |= v.tables;
        // Pages the SA must hold beyond its own metadata. Both terms need the data spaces' bitmaps
        // and the entries to be final.
        uint64_t want = sd_meta_pages(f) + table_pages(f);
        SpaceLayout &sa = f.sp[kSA];
        if (fs.sa_line) {
            sa.size = fs.sa;
            // An SA of size 0 ends the layout early and is accepted only if no volume has tables.
            if (!sa.size) {
                if (any_tables)
                    return fail(fs.sa_line, "sa 0: the family's exception tables need an SA");
                return true;
            }
            if (!lay_sa(f, sa.size, f.sa_meta_end))
                return fail(fs.sa_line, "sa " + hexs(sa.size) + " blocks cannot hold its own metadata");
            lay_bitmaps(sa, kSA, f.sa_meta_end, fs.sa_entry_bitmaps);
            // Room counts only pages after the SA's own metadata, so the check holds whatever
            // lay_sa chose for it.
            uint64_t room = (sa.size - f.sa_meta_end) / kPageBlocks;
            if (room < want)
                return fail(fs.sa_line, "sa " + hexs(sa.size) + " blocks holds " + std::to_string(room) +
                                            " pages, the family needs " + std::to_string(want));
        } else if (!any_tables && !f.sp[kSD].size && !f.sp[kSD2].size) {
            sa.size = 0;
            return true;
        } else {
            // The smallest multiple of the region step that holds the pages with an eighth spare.
            uint64_t goal = want + want / 8 + 16;
            uint64_t size = kRegionStep;
            // lay_sa must come first in the condition, as it sets the sa_meta_end that the second
            // half reads. Goals below 32768 pages try every region step, while larger ones advance
            // by about an eighth of the goal at a time: 65536 pages step by 0x40000 blocks.
            while (!(lay_sa(f, size, f.sa_meta_end) && (size - f.sa_meta_end) / kPageBlocks >= goal))
                size += std::max<uint64_t>(kRegionStep, (goal * kPageBlocks / 8) & ~(kRegionStep - 1));
            sa.size = size;
            lay_bitmaps(sa, kSA, f.sa_meta_end, fs.sa_entry_bitmaps);
        }
        // The SA's own chains sit in its metadata region: header pages, L1H pages, stat, L2H.
        uint64_t blk = kPageBlocks;
        uint64_t ntoc = std::max<uint64_t>(1, div_up(sa.entries.size(), fs.toc_entries));
        sa.toc_pages.clear();
        for (uint64_t i = 0; i < ntoc; ++i, blk += kPageBlocks)
            sa.toc_pages.push_back(blk);
        lay_chain(sa.l1h, sa.bitmaps.size(), fs.l1h_bitmaps, [&] {
            uint64_t b = blk;
            blk += kPageBlocks;
            return b;
        });
        sa.stat_off = blk;
        blk += kPageBlocks;
        // The L2H pages come last in one run, so blk need not be advanced past them.
        place_l2h(sa, blk, fs.toc_entries);
        return alloc_sa(f);
    }

    void make_regions(Family &f)
    {
        const FamilyRecipe &fs = *f.recipe;
        // With no LDs in the recipe, a family gets two with neighbouring owners. Family 3 on 4
        // nodes has LD 106 with owner 3 and backup 0, and LD 107 with owner 0 and backup 1.
        if (fs.lds.empty()) {
            int n = a.recipe.nodes;
            for (int k = 0; k < 2; ++k) {
                LdRecipe ld;
                ld.id = 100 + 2 * static_cast<uint32_t>(f.index) + static_cast<uint32_t>(k);
                ld.owner = (f.index + k) % n;
                ld.backup = (f.index + k + 1) % n;
                f.lds.push_back(ld);
            }
        } else {
            f.lds = fs.lds;
        }
        std::vector<uint64_t> ldoff(f.lds.size(), 0);
        size_t turn = 0;
        // Regions go to the LDs in turn, and each LD keeps its own running offset, so regions on
        // one LD follow each other without overlap. The turn carries on from one space to the
        // next.
        auto add = [&](int space, uint64_t vvoff, uint64_t len, bool hole) {
            Region r;
            r.space = space;
            r.ldid = f.lds[turn].id;
            r.ldoff = static_cast<uint32_t>(ldoff[turn]);
            r.length = static_cast<uint32_t>(len);
            r.vvoff = vvoff;
            r.hole = hole;
            ldoff[turn] += len;
            turn = (turn + 1) % f.lds.size();
            f.regions.push_back(r);
        };
        for (int s = kSA; s <= kSD2; ++s) {
            const SpaceLayout &sp = f.sp[s];
            // Region boundaries: every region step of region_blocks, and the edges of holes.
            std::set<uint64_t> cuts;
            // With regions of 0x80000 blocks, a space of 0x100000 and a hole from 0x40000 to
            // 0x80000, the cuts give three regions: 0 to 0x40000, the hole, and 0x80000 to the
            // end.
            for (uint64_t o = 0; o < sp.size; o += fs.region_blocks)
                cuts.insert(o);
            for (auto &b : sp.bitmaps)
                if (b.reclaimed) {
                    cuts.insert(b.off);
                    cuts.insert(b.off + uint64_t{b.ntotal} * kPageBlocks);
                }
            // The end of the space must be a cut as well, so that the last region's std::next has
            // a value to read. An empty space has only the cut 0 and yields no region.
            cuts.insert(sp.size);
            for (auto it = cuts.begin(); it != cuts.end() && *it < sp.size; ++it) {
                uint64_t end = *std::next(it);
                bool hole = false;
                // Testing the start is enough: holes begin and end at cuts, so a region is all
                // hole or none.
                for (auto &b : sp.bitmaps)
                    hole |= b.reclaimed && b.off <= *it && *it < b.off + uint64_t{b.ntotal} * kPageBlocks;
                add(s, *it, end - *it, hole);
            }
        }
        // A fully provisioned base has regions for its whole size, others for one region step at
        // most. The sum below then rounds up to a whole step.
        uint64_t usr = f.type == VolType::kFull ? f.vols.front().size : std::min(f.vols.front().size, kRegionStep);
        usr = (usr + kRegionStep - 1) & ~(kRegionStep - 1);
        for (uint64_t o = 0; o < usr; o += fs.region_blocks)
            add(3, o, std::min<uint64_t>(fs.region_blocks, usr - o), false);
        f.downer_cycle = fs.downer_cycle;
        f.downer = fs.downer;
        // By default two neighbouring nodes alternate region by region: family 1 on 4 nodes has
        // node 1 at offset 0 and node 2 at region_blocks, repeating every two regions.
        if (f.downer.empty()) {
            f.downer_cycle = 2 * fs.region_blocks;
            f.downer = {{0, f.index % a.recipe.nodes}, {fs.region_blocks, (f.index + 1) % a.recipe.nodes}};
        }
    }

    void make_views(Family &f)
    {
        Rng rng(a.recipe.seed, kViews, static_cast<uint64_t>(f.index));
        for (auto &p : f.recipe->partial) {
            for (auto &v : f.vols) {
                if (!v.tables)
                    continue;
                // Start blocks of the tables the volume really has at this level. A level-2 table
                // spans 2^22 pages of 32 blocks, hence the shift by 27; a level-3 table spans 2^11
                // pages, hence 16.
                std::vector<uint64_t> at;
                if (p.level == 1)
                    for (auto &l2 : v.l2_pages)
                        at.push_back(l2.first << 27);
                else
                    for (auto &l3 : v.l3_pages)
                        at.push_back(l3.first << 16);
                for (uint32_t c = 0; c < p.count && !at.empty(); ++c) {
                    uint64_t i = rng.below(at.size());
                    // Without a node in the recipe, the views rotate over the nodes other than 0:
                    // on 4 nodes they go to 1, 2, 3, then 1 again. A single-node array has only
                    // node 0.
                    int node = p.node >= 0 ? p.node
                                           : (a.recipe.nodes > 1 ? 1 + static_cast<int>(c) % (a.recipe.nodes - 1) : 0);
                    // The node becomes one bit of an 8-bit mask, so it must lie between 0 and 7.
                    f.views.push_back({v.id, p.level, at[i], static_cast<uint8_t>(1u << node)});
                    // Removing the table stops one request from picking it twice; a request for
                    // more than exist ends when the list is empty.
                    at.erase(at.begin() + static_cast<long>(i));
                }
            }
        }
    }

    void assign_content()
    {
        Rng rng(a.recipe.seed, kContent, 0);
        // The counter runs on across families, so a repeated content may come from an earlier
        // family.
        uint32_t next = 1;
        for (auto &f : a.fams) {
            if (!f.recipe->data)
                continue;
            std::vector<std::pair<Volume *, size_t>> all;
            for (auto &v : f.vols) {
                v.content.clear();
                for (auto &e : v.entries)
                    if (tte_type(e.raw) == VT_DTTE && !tte_is_zero(e.raw)) {
                        uint32_t id = next;
                        // The test for next above 1 makes sure an earlier id exists to repeat;
                        // without it the range to draw from would be empty.
                        if (next > 1 && rng.unit() < f.recipe->dup)
                            id = 1 + static_cast<uint32_t>(rng.below(next - 1));
                        else
                            ++next;
                        v.content.push_back(id);
                        all.emplace_back(&v, v.content.size() - 1);
                    }
            }
            // Zero pages and planted pairs of different pages with one CRC32C, each on pages of
            // their own (a pair's first page keeps a content nobody else has).
            for (size_t i = all.size(); i > 1; --i)
                std::swap(all[i - 1], all[rng.below(i)]);
            // One cursor serves both loops, so zero pages and pairs never share a page. Zero pages
            // come first, and pairs are dropped when too few pages remain.
            size_t at = 0;
            for (uint32_t z = 0; z < f.recipe->zeropages && at < all.size(); ++z, ++at)
                all[at].first->content[all[at].second] = 0;
            for (uint32_t c = 0; c < f.recipe->crcpairs && at + 1 < all.size(); ++c, at += 2) {
                uint32_t id = next++;
                all[at].first->content[all[at].second] = id;
                // The top bit marks the second of a pair, so plain ids must stay below 2^31.
                all[at + 1].first->content[all[at + 1].second] = id | 0x80000000u;
            }
        }
    }

    bool run()
    {
        std::set<uint32_t> ids, reserved;
        uint32_t next_id = 100;
        // All families are created before any is worked on, because later steps keep pointers and
        // references into a.fams. Each also points into a.recipe, which must stay in place from
        // here on.
        for (size_t i = 0; i < a.recipe.families.size(); ++i) {
            a.fams.emplace_back();
            a.fams.back().recipe = &a.recipe.families[i];
            a.fams.back().index = static_cast<int>(i);
        }
        // Checked before any building; build_array later uses the lookup result for these names
        // without testing for null.
        for (auto &f : a.fams)
            for (auto &c : f.recipe->corrupt)
                if (!find_corruption(c.name))
                    return fail(c.line, "unknown corruption '" + c.name + "' (famgen list)");
        for (auto &f : a.fams)
            for (auto &v : f.recipe->volumes)
                if (v.id)
                    reserved.insert(v.id);
        for (auto &f : a.fams)
            if (!make_volumes(f, reserved, ids, next_id) || !check_sizes(f))
                return false;
        for (auto &f : a.fams) {
            if (f.recipe->kind != FamKind::kClient)
                continue;
            // The base id stored here is how refer finds a store's clients, so every store must
            // have its volumes by now, wherever it stands in the recipe.
            Family *s = a.fam(f.recipe->store);
            if (!s || s->recipe->kind != FamKind::kStore)
                return fail(f.recipe->line, "client " + f.name + " names no store '" + f.recipe->store + "'");
            f.store_id = s->base_id;
        }
        // Stores first: their pages decide the clients' references.
        for (int pass = 0; pass < 2; ++pass)
            for (auto &f : a.fams) {
                // Pass 0 takes the stores and pass 1 all other families.
                if ((f.recipe->kind == FamKind::kStore) != (pass == 0))
                    continue;
                if (!lay_family(f))
                    return false;
                // Runs right after the store's data has its pages, and adds to the clients'
                // stte_pages before pass 1 counts them as entries.
                if (f.is_store && !refer(f))
                    return false;
            }
        for (auto &f : a.fams) {
            make_regions(f);
            make_views(f);
            if (!plant_mpg(f))
                return false;
        }
        assign_content();
        return true;
    }

    // VT_MPG entries of a store's base at level 2: level-3 tables the kernel holds in memory, their
    // entries kernel addresses (never disk pages).
    bool plant_mpg(Family &f)
    {
        uint64_t n = f.recipe->mpg;
        if (!n)
            return true;
        Volume &v = f.vols.front();
        for (auto &l2 : v.l2_pages) {
            for (uint64_t i = 0; i < 2048 && n; ++i) {
                // The index of the level-3 table that slot i would point to. Slots with a real
                // table on disk, or starting past the volume's end, are skipped; key 3 stands for
                // block 0x30000.
                uint64_t key = (l2.first << 11) | i;
                if (v.l3_pages.count(key) || (key << 16) >= v.size)
                    continue;
                // Since n falls with each entry and is scaled by 0x1000, every planted value is
                // different.
                v.extra[{2, key << 16}] = 0xffff880012340000ull + (n << 12) + VT_MPG;
                --n;
            }
        }
        if (n)
            return fail(f.recipe->line, "mpg " + std::to_string(f.recipe->mpg) + ": not so many free level-2 entries");
        return true;
    }

    // A store's pages: G of them nobody references; the others are dealt out over the volumes
    // of its clients, T of them twice.
    bool refer(Family &store)
    {
        std::vector<Volume *> group;
        for (auto &c : a.fams)
            if (c.recipe->kind == FamKind::kClient && c.store_id == store.base_id)
                for (auto &v : c.vols)
                    group.push_back(&v);
        // Entry is reused here as a pair of virtual page and page number, so raw holds a plain
        // page number and no encoded entry.
        std::vector<Entry> pages;
        for (auto &v : store.vols)
            for (auto &e : v.entries)
                if (tte_type(e.raw) == VT_DTTE && !tte_is_zero(e.raw))
                    pages.push_back({e.vpage, tte_page(e.raw)});
        const FamilyRecipe &fs = *store.recipe;
        if (fs.garbage > pages.size())
            return fail(fs.line, "garbage " + std::to_string(fs.garbage) + " above the store's " +
                                     std::to_string(pages.size()) + " pages");
        // Without clients every page must be garbage. This also leaves used empty below, so the
        // remainder by the group's size is never taken with a size of 0.
        if (group.empty() && fs.garbage != pages.size() && !pages.empty())
            return fail(fs.line, "store " + store.name + " has no client to reference its pages");
        Rng rng(a.recipe.seed, kGarbage, static_cast<uint64_t>(store.index));
        // After the shuffle the first fs.garbage pages are a random choice, and the rest are
        // referenced.
        for (size_t i = pages.size(); i > 1; --i)
            std::swap(pages[i - 1], pages[rng.below(i)]);
        store.garbage.assign(pages.begin(), pages.begin() + static_cast<long>(fs.garbage));
        std::sort(store.garbage.begin(), store.garbage.end());
        std::vector<Entry> used(pages.begin() + static_cast<long>(fs.garbage), pages.end());
        if (fs.twice > used.size())
            return fail(fs.line, "twice " + std::to_string(fs.twice) + " above the " +
                                     std::to_string(used.size()) + " referenced pages");
        // With 2 volumes, 3 pages and twice at 1, page 0 goes to both volumes, page 1 to the
        // second and page 2 to the first. If the group has just one volume, it receives both
        // references of a doubled page.
        for (size_t i = 0; i < used.size(); ++i) {
            Volume *v = group[i % group.size()];
            v->stte_pages.push_back(used[i].raw);
            store.refs[used[i].raw] = 1;
            if (i < fs.twice) {
                group[(i + 1) % group.size()]->stte_pages.push_back(used[i].raw);
                store.refs[used[i].raw] = 2;
            }
        }
        return true;
    }
};

} // namespace

bool build_array(const ArrayRecipe &recipe, Array &out, std::string &error)
{
    out = Array{};
    // The pre hooks change this copy and never the caller's recipe.
    out.recipe = recipe;
    for (auto &f : out.recipe.families)
        for (auto &c : f.corrupt) {
            const Corruption *k = find_corruption(c.name);
            // Has to happen before the build, since these changes feed into the layout. An unknown
            // name is passed over here and reported by run.
            if (k && k->pre)
                k->pre(out.recipe, f);
        }
    Builder b{out, error};
    if (!b.run())
        return false;
    for (auto &f : out.fams)
        for (auto &c : f.recipe->corrupt) {
            const Corruption *k = find_corruption(c.name);
            // Family index and recipe line form the key, so two corruptions on different lines of
            // one family draw different numbers.
            Rng rng(out.recipe.seed, kCorrupt, (uint64_t{static_cast<uint32_t>(f.index)} << 16) | c.line);
            if (k->model && !k->model(out, f, rng, error)) {
                error = "recipe:" + std::to_string(c.line) + ": " + c.name + ": " + error;
                return false;
            }
        }
    // Comes after all model hooks, so it sees the array as they left it. When an earlier step
    // fails, out stays partly built.
    finish_expect(out);
    return true;
}

} // namespace famgen
