// The named corruptions of the exception tables, the volume records and the dedup groups.
#include <algorithm>
#include <cstring>

#include "corrupt_help.h"

namespace famgen {
namespace {

// Gives the block address where the level-3 table holding vpage begins: a table has 2048 entries
// and spans 0x10000 blocks. Page 5000 lies in table 5000 >> 11 = 2, which begins at block 0x20000.
uint64_t bva_of(uint64_t vpage) { return (vpage >> 11) << 16; }

Volume *vol_by_id(Family &f, uint32_t id) { return f.vol(id); }

// The volume whose tables a corruption changes: the base when it has tables and entries.
Volume *table_victim(Family &f)
{
    // The order of f.vols decides, so a later volume is taken when the first has no tables or no
    // entries. Null means that the family has no such volume, and callers must test for it.
    for (auto &v : f.vols)
        if (v.tables && !v.entries.empty())
            return &v;
    return nullptr;
}

// Turns a failed search into the error text and tells whether there is a volume. The error is left
// as it was when v is not null, so a corruption can go on to other tests that set it.
bool need(Volume *v, std::string &error, const char *what)
{
    if (!v)
        error = std::string("the family has no ") + what;
    return v != nullptr;
}

// Finds a record by id and returns a pointer into seed.vvols, which holds until that vector grows.
// The record hooks use the result without a test; generate() appends the records of all families
// before it runs them, so the id of a modelled volume is found.
vvol_t *record(Seed &seed, uint32_t id)
{
    for (auto &r : seed.vvols)
        if (r.v_id == id)
            return &r;
    return nullptr;
}

void add_snapshot_pre(ArrayRecipe &a, FamilyRecipe &fs)
{
    thin_pre(a, fs);
    add_snapshot(fs, 10);
}

// A DTTE planted in the model keeps the page contents in step with the data entries.
void copy_content(Volume &v, uint64_t vpage, uint64_t from_vpage)
{
    // Without a content list there is nothing to keep in step with the entries.
    if (v.content.empty())
        return;
    // Content ids belong to the nonzero data entries in page order, so counting those entries
    // below a page gives its index in the list. With data at pages 0, 3 and 7, planting page 5 as
    // a copy of page 3 gives at = 2 and src = 1, and the contents a, b, c become a, b, b, c.
    size_t at = 0, src = 0;
    for (auto &e : v.entries) {
        if (tte_type(e.raw) != VT_DTTE || tte_is_zero(e.raw))
            continue;
        if (e.vpage < vpage)
            ++at;
        if (e.vpage < from_vpage)
            ++src;
    }
    // The list may be shorter than the run of data entries. A source past its end then yields id
    // 0, and the insert position is clamped so that the iterator stays within the vector.
    uint32_t id = src < v.content.size() ? v.content[src] : 0;
    v.content.insert(v.content.begin() + static_cast<long>(std::min(at, v.content.size())), id);
}

// ---- the hatstat page and the root entry --------------------------------------------------

bool hatstat_m(Array &, Family &f, Rng &, std::string &error)
{
    // The model's tables stay as they are. This method records what a checker must report, and
    // hatstat_b later damages the written image, so both must agree on the page and on the wrong
    // checksum.
    Volume *v = table_victim(f);
    if (!need(v, error, "volume with tables"))
        return false;
    std::vector<uint8_t> page(kPageBytes);
    // The page is rendered from the model to learn the right checksum, which is its first four
    // bytes. The image need not exist yet.
    render_page(f, PageRef{v->hat_page * kPageBlocks, PageRef::kHat, 0, static_cast<uint32_t>(vol_index(f, *v)), 0},
                page.data());
    uint32_t good;
    std::memcpy(&good, page.data(), 4);
    // The cast keeps the sum in 32 bits, so it wraps as the increment in hatstat_b does: a good
    // value of 0xffffffff is reported as 0.
    vline(f, 1, vol_index(f, *v), 0,
          "vv " + v->name + " hatstat page @" + hexs(v->hat_page * kPageBlocks) + ": checksum " + hexs(uint32_t(good + 1)) +
              " should be " + hexs(good));
    record_error(f.expect.check, kStClaims, "VV '" + v->name + "' has no valid hatstat page to check and no SA/SD space usage.");
    // A fix rebuilds the page: one repair, no data lost.
    f.expect.fix.ercnt = 1;
    // Hands the page number to hatstat_b, which turns it into a block offset again.
    f.marks["hatstat"] = v->hat_page;
    return true;
}

// Runs on the image after it has been written and adds one to the first 32-bit word of the page
// that hatstat_m noted. Nothing else on the page changes, so the stored checksum is one more than
// the right value.
bool hatstat_b(Array &, Family &f, Image &img, std::string &error)
{
    return patch(img, f.marks["hatstat"] * kPageBlocks, [](uint8_t *p) { ++*reinterpret_cast<uint32_t *>(p); },
                 error);
}

// Walks the volumes backwards. elroot_m and elroot_r both choose their victim here, which keeps
// the expected messages and the changed record on the same volume; null when no volume has tables.
Volume *last_with_tables(Family &f)
{
    for (auto it = f.vols.rbegin(); it != f.vols.rend(); ++it)
        if (it->tables)
            return &*it;
    return nullptr;
}

// Sets expectations and leaves the model alone, so the image is written with good tables. The
// wrong type reaches the output through elroot_r, and check_fails_m uses this method for stores
// too.
bool elroot_m(Array &, Family &f, Rng &, std::string &error)
{
    Volume *v = last_with_tables(f);
    if (!need(v, error, "volume with tables"))
        return false;
    vline(f, 1, vol_index(f, *v), 0, "vv " + v->name + ": v_elroot type 1, should be VT_DPTP");
    unfixable(f, [&](Outcome &o) { record_error(o, kStClaims, "VV '" + v->name + "' v_elroot vt_type 1 is invalid."); });
    return true;
}

void elroot_r(Array &, Family &f, Seed &seed)
{
    Volume *v = last_with_tables(f);
    vvol_t *r = record(seed, v->id);
    uint64_t raw = tte_raw(r->v_elroot);
    // Swaps the low three bits, which hold the entry type, and keeps the others, so the root still
    // names the same page and differs from a good one in its type alone.
    r->v_elroot = tte_of((raw & ~uint64_t{7}) | VT_DTTE);
}

// ---- level-1 and level-2 entries ----------------------------------------------------------

bool l1_type_m(Array &, Family &f, Rng &, std::string &error)
{
    // Replaces the first level-1 entry of the volume by one of the wrong type. What hung below
    // that entry can no longer be reached, so its pages are expected to show as unclaimed.
    Volume *v = data_victim(f);
    if (!need(v, error, "volume with data entries"))
        return false;
    auto l2 = v->l2_pages.begin();
    // A level-1 entry spans 1 << 27 blocks, so index 2 has the address 0x10000000. The new entry
    // keeps the page number of the real level-2 table and is wrong in its type.
    uint64_t va = l2->first << 27, raw = tte_make(VT_DTTE, kSA, l2->second);
    // Planted entries above level 3 go into extra, keyed by level and address, while l2_pages
    // keeps the real table.
    v->extra[{1, va}] = raw;
    vline(f, 1, vol_index(f, *v), 0,
          "vv " + v->name + " level 1 entry va " + hexs(va) + ": type 1 bid 0, should be VT_DPTP bid 0");
    f.expect.unclaimed = subtree(*v, 1, va);
    f.expect.clearable.push_back({v->id, 1, va});
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStClaims, "Level 1 vtte should have type VT_DPTP and bid 0.");
        finding(o, kStClaims, fixable_line(1, 0, l2->first, va, raw, v->stale));
        finding(o, kStClaimsEnd, incorrect(*v, 1, 0, 0));
        o.ercnt = 1;
        // In fix mode a nonzero excp_ercnt makes outcome_rows add a second verdict that calls the
        // family inconsistent. A stale volume does not count here, so its repair gives the plain
        // verdict alone.
        o.excp_ercnt = v->stale ? 0 : 1;
    });
    return true;
}

bool l2_on_meta_m(Array &, Family &f, Rng &, std::string &error)
{
    // Takes the volume with the fewest entries among those that have level-2 tables, the earlier
    // one on a tie. That keeps small the part of the tree cut off by the wrong pointer.
    Volume *v = nullptr;
    for (auto &w : f.vols)
        if (w.tables && !w.l2_pages.empty() && (!v || w.entries.size() < v->entries.size()))
            v = &w;
    if (!need(v, error, "volume with tables") || !f.sp[kSD].size) {
        // Replaces whatever need() wrote, as one message covers both a missing volume and a
        // missing SD.
        error = "the family needs an SD and a volume with tables";
        return false;
    }
    auto l2 = v->l2_pages.begin();
    uint64_t va = l2->first << 27, stat = f.sp[kSD].stat_off;
    // The entry has the right type for a level-1 pointer, but its target is the SD statistics
    // page, which lies in the SA. The fault is therefore a page with two uses and not a malformed
    // entry.
    uint64_t raw = tte_make(VT_DPTP, kSA, stat / kPageBlocks);
    const SpaceLayout &sa = f.sp[kSA];
    // The checker names the bitmap that covers the page and the bit within it. A statistics page
    // five pages after b.off is reported as bit 5.
    const Bitmap &b = sa.bitmaps[static_cast<size_t>(sa.bitmap_of(stat / kPageBlocks))];
    vline(f, 1, vol_index(f, *v), 0,
          "vv " + v->name + " level 1 entry va " + hexs(va) + ": points at SD stat page @" + hexs(stat));
    f.expect.unclaimed = subtree(*v, 1, va);
    // Each page of the lost subtree gets a line of its own in the accounting group, where space
    // and page serve as the sort keys.
    for (auto &u : f.expect.unclaimed)
        vline(f, 3, static_cast<uint64_t>(u.first), u.second,
              std::string(space_label(u.first)) + " page " + hexs(u.second) + " marked used but unreferenced");
    v->extra[{1, va}] = raw;
    f.expect.clearable.push_back({v->id, 1, va});
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStClaims,
                "SA vvoff " + hexs(stat) + " L2H@" + hexs(b.off) + " is corrupted at bit " +
                    dc((stat - b.off) / kPageBlocks) + ".");
        finding(o, kStClaims, fixable_line(1, 0, l2->first, va, raw, v->stale));
        finding(o, kStClaimsEnd, incorrect(*v, 1, 0, 0));
        o.ercnt = 1;
        o.excp_ercnt = v->stale ? 0 : 1;
    });
    return true;
}

void prevdata_pre(ArrayRecipe &a, FamilyRecipe &fs)
{
    // Makes the volume at least 0x10000000 blocks, which is two level-1 spans of 1 << 27. With
    // index 0 in use, l1_prevdata_m can then still find index 1 empty within the size.
    thin_pre(a, fs);
    if (!fs.size_line || fs.size < 0x10000000) {
        fs.size = 0x10000000;
        // A size_line of 0 means that the recipe gave no size. The family's own line stands in for
        // it so that the new size counts as given, and a line that was set is kept.
        fs.size_line = fs.size_line ? fs.size_line : fs.line;
    }
}

bool l1_prevdata_m(Array &, Family &f, Rng &, std::string &error)
{
    Volume *v = table_victim(f);
    if (!need(v, error, "volume with tables"))
        return false;
    uint64_t k = 0;
    // Looks for the lowest level-1 index without a level-2 table. With a size of 0x10000000 and
    // index 0 in use, k is 1 and the address 0x8000000 is accepted; with 0 and 1 in use, k is 2
    // and the address equals the size, so the corruption is refused.
    while (v->l2_pages.count(k))
        ++k;
    if ((k << 27) >= v->size) {
        error = "no empty level-1 entry inside the volume";
        return false;
    }
    uint64_t va = k << 27;
    // The slot was empty and had no table below it, so no page becomes unclaimed, unlike in
    // l1_type_m.
    v->extra[{1, va}] = kPrevdataInvTte;
    vline(f, 1, vol_index(f, *v), 0, "vv " + v->name + " level 1 entry va " + hexs(va) + ": VT_INV with nonzero fields");
    f.expect.clearable.push_back({v->id, 1, va});
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStClaims, "Level 1 vtte type VT_INV with  bid 0 has other entries Non Zero.");
        finding(o, kStClaims, fixable_line(1, 0, k, va, kPrevdataInvTte, v->stale));
        finding(o, kStClaimsEnd, incorrect(*v, 1, 0, 0));
        o.ercnt = 1;
        o.excp_ercnt = v->stale ? 0 : 1;
    });
    return true;
}

// ---- level-3 entries ----------------------------------------------------------------------

void beyond_pre(ArrayRecipe &a, FamilyRecipe &fs)
{
    thin_pre(a, fs);
    // Works from the given size, or from 1 << 21 blocks when the recipe has none. A size that ends
    // exactly on a region step gets one page more, because beyond_m needs a last level-3 table
    // that reaches past the end of the volume.
    uint64_t size = fs.size_line ? fs.size : uint64_t{1} << 21;
    if (size % kRegionStep == 0)
        size += kPageBlocks;
    fs.size = size;
    fs.size_line = fs.size_line ? fs.size_line : fs.line;
}

bool beyond_m(Array &, Family &f, Rng &, std::string &error)
{
    Volume *v = table_victim(f);
    if (!need(v, error, "volume with tables"))
        return false;
    if (v->size % kRegionStep == 0) {
        error = "the volume size is a multiple of a level-3 table's span";
        return false;
    }
    // Picks the page after the first one beyond the end. With pages of 32 blocks and a size of
    // 0x200020, that is page 0x10002 at address 0x200040.
    uint64_t vp = v->size / kPageBlocks + 1, va = vp * kPageBlocks;
    // The tables for the page must be in the model before the entry is put there.
    ensure_tables(f, *v, vp);
    put_entry(*v, vp, kZeroTte);
    vline(f, 1, vol_index(f, *v), 0,
          "vv " + v->name + " level 3 entry va " + hexs(va) + ": beyond the volume size " + hexs(v->size));
    f.expect.clearable.push_back({v->id, 3, va});
    // Splits the address into its three table indexes, 2048 entries to a level below the first.
    // The address 0x200040 with page 0x10002 gives 0/32/2.
    uint64_t i1 = va >> 27, i2 = (va >> 16) & 2047, i3 = vp & 2047;
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStClaims,
                "Level 3 vtte type 1 bid 7 at fix_idx " + dc(i1) + "/" + dc(i2) + "/" + dc(i3) +
                    " is beyond VV size " + hexs(v->size) + ".");
        finding(o, kStClaims, fixable_line(3, bva_of(vp), i3, va, kZeroTte, v->stale));
        finding(o, kStClaimsEnd, incorrect(*v, 0, 0, 1));
        // A zero entry holds no page, so nothing is added to unclaimed, and excp_ercnt is not set
        // here whether the volume is stale or not.
        o.ercnt = 1;
    });
    return true;
}

bool bad_bid_m(Array &, Family &f, Rng &, std::string &error)
{
    Volume *v = data_victim(f);
    if (!need(v, error, "volume with data entries"))
        return false;
    Entry &e = v->entries[first_data(*v)];
    // Space and page are read before the entry is changed, because the leak must be reported under
    // the space that really holds the page.
    int s = static_cast<int>(tte_bid(e.raw));
    uint64_t p = tte_page(e.raw), va = e.vpage * kPageBlocks;
    // The space id sits in bits 9 to 11. Clearing them first matters, since setting 4 over an id
    // of 1 would give 5; here 0x200 becomes 0x800 and the page number stays.
    e.raw = (e.raw & ~(uint64_t{7} << 9)) | (uint64_t{4} << 9);
    vline(f, 1, vol_index(f, *v), 0, "vv " + v->name + " level 3 entry va " + hexs(va) + ": data entry with bid 4");
    vline(f, 3, static_cast<uint64_t>(s), p, std::string(space_label(s)) + " page " + hexs(p) + " marked used but unreferenced");
    // No entry names the page in its true space any more, while its used bit remains set.
    f.expect.unclaimed.emplace_back(s, p);
    f.expect.clearable.push_back({v->id, 3, va});
    uint64_t raw = e.raw, vp = e.vpage;
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStClaims, fixable_line(3, bva_of(vp), vp & 2047, va, raw, v->stale));
        finding(o, kStClaimsEnd, incorrect(*v, 0, 0, 1));
        o.ercnt = 1;
        o.excp_ercnt = v->stale ? 0 : 1;
    });
    return true;
}

// A level-3 entry planted in an empty slot of an existing table of the volume.
bool plant(Family &f, Volume &v, uint64_t raw, uint64_t &vp, std::string &error)
{
    // Takes the first empty slot found, going table by table, so no new table is needed. The value
    // ~0 from empty_slot means a full table. The slot is passed back in vp, which callers may use
    // after a true result and not otherwise.
    for (auto &l3 : v.l3_pages) {
        vp = empty_slot(v, l3.first);
        if (vp != ~uint64_t{0}) {
            put_entry(v, vp, raw);
            (void)f;
            return true;
        }
    }
    error = "no empty slot in the volume's level-3 tables";
    return false;
}

bool inv_nonzero_m(Array &, Family &f, Rng &, std::string &error)
{
    Volume *v = table_victim(f);
    // The value 0x1000 has zeros in the type bits 0 to 2 and in the space id bits 9 to 11, and
    // sets bit 12. It therefore reads as VT_INV with bid 0 while another field is nonzero.
    uint64_t vp, raw = 0x1000;
    // The order of the two tests matters: plant() dereferences the volume, so it must not run when
    // need() has failed.
    if (!need(v, error, "volume with tables") || !plant(f, *v, raw, vp, error))
        return false;
    uint64_t va = vp * kPageBlocks;
    vline(f, 1, vol_index(f, *v), 0, "vv " + v->name + " level 3 entry va " + hexs(va) + ": VT_INV with nonzero fields");
    f.expect.clearable.push_back({v->id, 3, va});
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStClaims, "Level 3 vtte type VT_INV with  bid 0 has other entries Non Zero.");
        finding(o, kStClaims, fixable_line(3, bva_of(vp), vp & 2047, va, raw, v->stale));
        finding(o, kStClaimsEnd, incorrect(*v, 0, 0, 1));
        o.ercnt = 1;
        o.excp_ercnt = v->stale ? 0 : 1;
    });
    return true;
}

bool double_claim_m(Array &, Family &f, Rng &, std::string &error)
{
    Volume *v = data_victim(f);
    if (!need(v, error, "volume with data entries"))
        return false;
    // A copy and not a reference, because its fields are still read after put_entry has changed
    // the list.
    const Entry a = v->entries[first_data(*v)];
    uint64_t vb = ~uint64_t{0};
    // Searches from the slot after the first data entry up to the end of the same level-3 table or
    // of the volume, whichever comes first. For page 2050 the table ends before page 4096. Staying
    // in this table means that it already exists. The binary search needs the entries sorted by
    // page.
    for (uint64_t p = a.vpage + 1; p < ((a.vpage >> 11) + 1) << 11 && p < v->size / kPageBlocks; ++p)
        if (!std::binary_search(v->entries.begin(), v->entries.end(), Entry{p, 0})) {
            vb = p;
            break;
        }
    if (vb == ~uint64_t{0}) {
        error = "no empty slot after the first data entry in its table";
        return false;
    }
    // The second entry shares the page, so it must share the content id too. write_data pairs
    // entries and ids by position, and without this step the later pages would get the wrong
    // bytes.
    copy_content(*v, vb, a.vpage);
    put_entry(*v, vb, a.raw);
    int s = static_cast<int>(tte_bid(a.raw));
    uint64_t p = tte_page(a.raw);
    const SpaceLayout &sp = f.sp[s];
    const Bitmap &b = sp.bitmaps[static_cast<size_t>(sp.bitmap_of(p))];
    std::string lab = space_label(s);
    vline(f, 2, 0, 0,
          lab + " page " + hexs(p) + " referenced twice: vv " + v->name + " va " + hexs(a.vpage * kPageBlocks) + " and vv " +
              v->name + " va " + hexs(vb * kPageBlocks));
    unfixable(f, [&](Outcome &o) {
        finding(o, kStClaims,
                lab + " vvoff " + hexs(p * kPageBlocks) + " L2H@" + hexs(b.off) + " is corrupted at bit " +
                    dc(p - b.off / kPageBlocks) + ": claimed by VV '" + v->name + "' va " + hexs(a.vpage * kPageBlocks) +
                    " and VV '" + v->name + "' va " + hexs(vb * kPageBlocks) + ", cannot fix.");
        // A nonzero nfercnt leads outcome_rows to the fatal verdict, in fix mode as well.
        o.nfercnt = 1;
    });
    return true;
}

bool stte_store_m(Array &, Family &f, Rng &, std::string &error)
{
    if (!f.is_store) {
        error = "stte-in-store needs a store (store NAME)";
        return false;
    }
    Volume *v = data_victim(f);
    if (!need(v, error, "store volume with data entries"))
        return false;
    // Borrows the page number of the volume's first data entry, so the type of the planted entry
    // is what is wrong. That data entry remains, hence no page becomes unclaimed.
    uint64_t vp, raw = tte_make(VT_STTE, kSD, tte_page(v->entries[first_data(*v)].raw));
    if (!plant(f, *v, raw, vp, error))
        return false;
    uint64_t va = vp * kPageBlocks;
    vline(f, 1, vol_index(f, *v), 0, "vv " + v->name + " level 3 entry va " + hexs(va) + ": VT_STTE in a dedup store");
    f.expect.clearable.push_back({v->id, 3, va});
    fixable(f, [&](Outcome &o, bool) {
        finding(o, kStClaims, "Level 3 vtte entry in DDS has type 5, bid 1. STTE not valid in DDS.");
        finding(o, kStClaims, fixable_line(3, bva_of(vp), vp & 2047, va, raw, v->stale));
        finding(o, kStClaimsEnd, incorrect(*v, 0, 0, 1));
        o.ercnt = 1;
        o.excp_ercnt = 1;
    });
    return true;
}

// ---- the volume tree ----------------------------------------------------------------------

uint32_t foreign_id(const Array &a, const Family &f)
{
    // Gives the last volume of the first other family that has volumes, or 99999 when there is
    // none. foreign_m and foreign_r both ask here, so the message and the record carry the same
    // id.
    for (auto &g : a.fams)
        if (&g != &f && !g.vols.empty())
            return g.vols.back().id;
    return 99999;
}

bool foreign_m(Array &a, Family &f, Rng &, std::string &)
{
    Volume &leaf = f.vols.back();
    uint32_t id = foreign_id(a, f);
    vline(f, 1, vol_index(f, leaf), 0, "vv " + leaf.name + ": rw child " + dc(id) + " is no volume of the family");
    unfixable(f, [&](Outcome &o) { record_error(o, kStClaims, "Inconsistent VV tree for VV '" + leaf.name + "'."); });
    return true;
}

// The wrong child link is made in the seed record and not in the model, which still describes a
// sound tree.
void foreign_r(Array &a, Family &f, Seed &seed) { record(seed, f.vols.back().id)->v_rwchild = foreign_id(a, f); }

bool orphan_m(Array &, Family &f, Rng &, std::string &)
{
    Volume &o_ = f.vols.back();
    // The parent is used without a test, so the last volume must be a child of a volume in this
    // family.
    Volume *p = vol_by_id(f, o_.parent);
    vline(f, 1, vol_index(f, o_), 0, "vv " + o_.name + ": parent " + p->name + " has no child link to it");
    unfixable(f, [&](Outcome &o) { record_error(o, kStClaims, "Inconsistent VV tree for VV '" + o_.name + "'."); });
    return true;
}

void orphan_r(Array &, Family &f, Seed &seed)
{
    Volume &o = f.vols.back();
    // Cuts the link from the parent's side, whichever of the two child fields holds it. The
    // child's own v_parent stays, and that one-sided link is the inconsistency.
    vvol_t *p = record(seed, o.parent);
    if (p->v_rochild == o.id)
        p->v_rochild = NODSK;
    if (p->v_rwchild == o.id)
        p->v_rwchild = NODSK;
}

// ---- the family's records -----------------------------------------------------------------

bool sa_no_sd_m(Array &, Family &f, Rng &, std::string &)
{
    vline(f, 0, 0, 0, "family has an SA but no SD or SD2");
    unfixable(f, [](Outcome &o) {
        // With this word set, outcome_rows composes the message itself from the sizes in the
        // base's record. sa_no_sd_r has set them to 0 by then.
        o.layout_word = "INVALID_SD";
        o.error_stays = true;
    });
    return true;
}

void sa_no_sd_r(Array &, Family &f, Seed &seed)
{
    // Changes each record of the family, as they all carry the same space sizes.
    for (auto &v : seed.vvols)
        if (v.v_base == f.base_id)
            v.v_snp[kSD].vvsn_space.vvsp_sz = v.v_snp[kSD2].vvsn_space.vvsp_sz = 0;
    // The regions of both spaces must go as well, or the region list would still describe space
    // that the records deny.
    seed.regions.erase(std::remove_if(seed.regions.begin(), seed.regions.end(),
                                      [&](const SeedRegion &r) {
                                          return r.base == f.base_id && (r.space == kSD || r.space == kSD2);
                                      }),
                       seed.regions.end());
}

bool vlmap_sa_m(Array &, Family &f, Rng &, std::string &)
{
    // Lengthens the SA in the region list by one step and leaves sp[kSA].size alone. The records
    // take their size from the latter, so the two sources disagree by kRegionStep.
    uint64_t s = f.sp[kSA].size, s2 = s + kRegionStep;
    Region r = f.regions.front();
    uint64_t ldend = 0;
    // Places the new region behind the furthest end that this family uses on the same ldid, so it
    // overlaps none of the family's regions there. The sum is made in 64 bits so that it cannot
    // wrap.
    for (auto &x : f.regions)
        if (x.ldid == r.ldid)
            ldend = std::max<uint64_t>(ldend, uint64_t{x.ldoff} + x.length);
    r.vvoff = s;
    r.length = static_cast<uint32_t>(kRegionStep);
    r.ldoff = static_cast<uint32_t>(ldend);
    r.hole = false;
    // Inserts behind the leading SA regions, which keeps them together and in order of vvoff.
    size_t at = 0;
    while (at < f.regions.size() && f.regions[at].space == kSA)
        ++at;
    f.regions.insert(f.regions.begin() + static_cast<long>(at), r);
    vline(f, 0, 0, 0, "SA regions cover " + hexs(s2) + " blocks, the record says " + hexs(s));
    // The fix stops before it changes anything, so the recheck must find the same as the check and
    // cannot be clean.
    for (Outcome *o : {&f.expect.check, &f.expect.recheck}) {
        finding(*o, kStSaToc, std::string(kTree1) + "SA L2TOC_H Bad  l2h_mapoff " + hexs(s) + " mismatch vszblk " + hexs(s2));
        record_error(*o, kStSaToc, std::string(kTree1) + "SA L2TOC_H Inconsistent, l2h_mapoff " + hexs(s) + " < vszblk " + hexs(s2) + ".");
    }
    f.expect.recheck_clean = false;
    // Makes outcome_rows write the findings, the error and exit 1, with no notify rows.
    f.expect.fix.before_family = true;
    f.expect.fix.error_stays = true;
    record_error(f.expect.fix, kStStart,
          "Cannot fix vv '" + f.name + "' since SA size mismtaches between vlmap (" + hexs(s2) + " blocks) and SA size (" +
              hexs(s) + " blocks).");
    return true;
}

bool started_m(Array &, Family &f, Rng &, std::string &)
{
    Volume &v = f.vols.back();
    // records() copies this flag into v_started, so no record hook is needed.
    v.started = true;
    vline(f, 1, vol_index(f, v), 0, "vv " + v.name + ": started in the kernel");
    return true;
}

// ---- dedup groups -------------------------------------------------------------------------

void garbage_pre(ArrayRecipe &, FamilyRecipe &fs)
{
    // Raises the count for stores to at least 3 and respects a higher number from the recipe.
    // Other kinds of family pass unchanged, and unreferenced_m rejects them later.
    if (fs.kind == FamKind::kStore && fs.garbage < 3)
        fs.garbage = 3;
}

bool unreferenced_m(Array &, Family &f, Rng &, std::string &error)
{
    // Nothing is planted here, since garbage_pre has already asked for the pages in the recipe.
    // What remains is to refuse a family that is no store.
    if (!f.is_store) {
        error = "dds-unreferenced needs a store (store NAME)";
        return false;
    }
    return true;
}

bool unmarked_m(Array &a, Family &f, Rng &, std::string &error)
{
    // Finds the client's store by its base id. It stays null for a family that is no client, and
    // that case gets the same message as a client without tables.
    Family *st = nullptr;
    for (auto &g : a.fams)
        if (g.is_store && g.base_id == f.store_id)
            st = &g;
    Volume *v = table_victim(f);
    if (!st || !v) {
        error = "ddc-stte-unmarked needs a client (client NAME store=STORE) with tables";
        return false;
    }
    uint64_t sp = 0;
    // Takes the first SD page that the store does not use. When all are in use, sp ends at the
    // page count, one past the last page, which the store does not hold either.
    while (sp < st->sp[kSD].pages() && st->sp[kSD].is_used(sp))
        ++sp;
    uint64_t vp, raw = tte_make(VT_STTE, kSD, sp);
    if (!plant(f, *v, raw, vp, error))
        return false;
    uint64_t va = vp * kPageBlocks;
    vline(f, 1, vol_index(f, *v), 0,
          "vv " + v->name + " level 3 entry va " + hexs(va) + ": shared page " + hexs(sp) + " not held by store " + st->name);
    f.expect.clearable.push_back({v->id, 3, va});
    // The plain check and fix know nothing of the store, so the finding goes into the group
    // outcomes alone. They start as copies of the plain ones, and group_set marks them as changed
    // by a corruption.
    f.expect.group = f.expect.check;
    f.expect.group_fix = f.expect.fix;
    f.expect.group_set = true;
    for (int fix = 0; fix < 2; ++fix) {
        Outcome &o = fix ? f.expect.group_fix : f.expect.group;
        finding(o, kStClaims, "SD off not in use in DDS " + hexs(sp));
        finding(o, kStClaims, fixable_line(3, bva_of(vp), vp & 2047, va, raw, v->stale));
        finding(o, kStClaimsEnd, incorrect(*v, 0, 0, 1));
        o.ercnt = 1;
        o.excp_ercnt = v->stale ? 0 : 1;
    }
    return true;
}

bool check_fails_m(Array &a, Family &f, Rng &r, std::string &error)
{
    if (!f.is_store) {
        error = "dds-check-fails needs a store (store NAME)";
        return false;
    }
    if (!elroot_m(a, f, r, error))
        return false;
    // Read by dds_failed_clients, which adds the consequences for the store's clients. The change
    // to the record comes from elroot_r, listed with this corruption in the table.
    f.marks["dds-check-fails"] = 1;
    return true;
}

} // namespace

// Clients of a store whose check fails keep their shared entries unverified.
void dds_failed_clients(Array &a)
{
    // The marks of the stores must be set before this runs, because the clients' findings depend
    // on them. A store may stand before or after its clients in the list.
    for (auto &c : a.fams) {
        if (c.store_id == NODSK)
            continue;
        for (auto &s : a.fams)
            if (s.base_id == c.store_id && s.marks.count("dds-check-fails"))
                for (Outcome *o : {&c.expect.group, &c.expect.group_fix})
                    finding(*o, kStClaims,
                            "DDS '" + s.name + "' was not checked consistent, shared entries of VV family '" + c.name +
                                "' not verified.");
    }
}

void table_corruptions(std::vector<Corruption> &out)
{
    // Each row gives the name, a description and up to four hooks: on the recipe, the model, the
    // seed records and the image bytes. A null hook, or one left out at the end, means that the
    // step is not needed. The model hook and a later hook must pick the same victim, since one
    // states what the other does.
    std::vector<Corruption> t = {
        {"hatstat-checksum", "the base's hatstat page checksum off by one", thin_pre, hatstat_m, nullptr, hatstat_b},
        {"elroot-type", "the last volume's v_elroot of type VT_DTTE", add_snapshot_pre, elroot_m, elroot_r, nullptr},
        {"l1-entry-type", "a level-1 entry of type VT_DTTE in place of the pointer to its level-2 table", thin_pre,
         l1_type_m, nullptr, nullptr},
        {"l2-table-on-metadata", "a level-1 entry pointing at the SD statistics page", thin_pre, l2_on_meta_m,
         nullptr, nullptr},
        {"l3-beyond-size", "a zero entry one page past the base's size in its last level-3 table", beyond_pre,
         beyond_m, nullptr, nullptr},
        {"l3-bad-bid", "a data entry with space id 4", thin_pre, bad_bid_m, nullptr, nullptr},
        {"l3-inv-nonzero", "a level-3 VT_INV entry with other fields set", thin_pre, inv_nonzero_m, nullptr, nullptr},
        {"l1-prevdata-inv", "a level-1 entry equal to the previous-data-invalid value", prevdata_pre, l1_prevdata_m,
         nullptr, nullptr},
        {"l3-double-claim", "two data entries of one table with the same page", thin_pre, double_claim_m, nullptr,
         nullptr},
        {"stte-in-store", "a VT_STTE entry in a dedup store volume", nullptr, stte_store_m, nullptr, nullptr},
        {"tree-foreign-child", "the last volume's rw child a volume of another family", nullptr, foreign_m,
         foreign_r, nullptr},
        {"tree-orphan", "the last snapshot's parent without a child link to it", add_snapshot_pre, orphan_m,
         orphan_r, nullptr},
        {"sa-without-sd", "the records with an SA but SD and SD2 sizes 0", thin_pre, sa_no_sd_m, sa_no_sd_r,
         nullptr},
        {"vlmap-sa-size", "an SA region more in the region list than the record's SA size", thin_pre, vlmap_sa_m,
         nullptr, nullptr},
        {"started-snapshot", "the last snapshot started in the kernel", add_snapshot_pre, started_m, nullptr,
         nullptr},
        {"dds-unreferenced", "store pages no client references (at least 3)", garbage_pre, unreferenced_m, nullptr,
         nullptr},
        {"ddc-stte-unmarked", "a client's VT_STTE entry to a store page the store does not hold", nullptr, unmarked_m,
         nullptr, nullptr},
        {"dds-check-fails", "the store's base v_elroot of type VT_DTTE, so that the store's check fails", nullptr,
         check_fails_m, elroot_r, nullptr},
    };
    // Appends, so corruptions already in the list stay there.
    out.insert(out.end(), t.begin(), t.end());
}

} // namespace famgen
