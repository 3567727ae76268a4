// famgen validate: reads a family's image and the seed, walks every volume's tables, accounts
// every page against the bitmaps on disk and compares the entries with what famgen wrote.
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <cstring>
#include <fstream>
#include <sstream>

#include "famgen/famgen.h"
#include "image.h"
#include "model.h"
#include "reader.h"

namespace famgen {
namespace {

std::string dec(uint64_t v) { return std::to_string(v); }

// Kept small and without text, because one is stored per referenced page; who() makes the words
// only when a line is to be reported.
struct Who {
    uint32_t vol = 0;   // index into the members, or ~0 for metadata
    uint8_t level = 0;  // 0 hatstat, 1..3 a table of that level, 4 data
    uint64_t va = 0;    // first block covered (tables) or the data's virtual block
    const std::string *meta = nullptr;
};

// Checks one family. run() picks the members, reads the disk layout and walks each volume's
// tables, which yields complaints, page references and the entries found. The references are then
// merged into one bit per page and compared with the free bitmaps, and the entries are compared
// with a fresh build of the recipe. The order is fixed, since each step uses what earlier ones
// filled in. The seed and base are held by reference and must outlive the object.
struct Validator {
    const Seed &seed;
    const vvol_t &base;
    Image img;
    DiskLayout lay;
    std::vector<std::string> out;
    std::vector<const vvol_t *> members;
    std::vector<std::string> names;
    // Who referenced each page, in walk order, with a bit per page for the lookups that matter;
    // the owner of a page is only looked for to write a line about it.
    std::vector<std::pair<uint64_t, Who>> refs[kSpaces];
    // Page pg is bit pg & 63 of word pg >> 6: page 130 is bit 2 of word 2. A set bit means refs
    // has exactly one entry for that page.
    std::vector<uint64_t> refbits[kSpaces];
    // Held back while the walks are merged, so that these lines follow the walk's own complaints.
    std::vector<std::string> dup_lines;
    // Each walk adds to its own member's list only, so no lock is needed. Entries arrive in
    // ascending page order, which generation() relies on.
    std::vector<std::vector<Entry>> found;                       // per member: level-3 entries
    // Items are ((level, va), raw entry), for entries that are not plain pointers to a lower
    // table.
    std::vector<std::vector<std::pair<std::pair<int, uint64_t>, uint64_t>>> found_extra; // level 1/2
    // Must be sorted before the walks start, as they look pages up by binary search.
    std::vector<uint64_t> store_pages;                           // a client's store: its data pages
    bool client = false;
    std::string store_name;
    uint8_t page[kPageBytes];

    // What one volume's walk finds, gathered apart so that volumes can be walked at once and
    // merged in their order.
    struct Local {
        const DiskLayout *lay = nullptr;
        std::vector<std::string> out;
        struct Ref {
            int s;
            uint64_t pg;
            Who w;
        };
        std::vector<Ref> refs;
        // A buffer per walk, so that volumes read at the same time do not overwrite each other's
        // header page.
        uint8_t page[kPageBytes];
        void ref(int s, uint64_t pg, const Who &w)
        {
            if (lay->sp[s].present)
                refs.push_back({s, pg, w});
        }
    };

    Validator(const Seed &s, const vvol_t &b) : seed(s), base(b) {}

    std::string name(uint32_t i) const { return std::string(members[i]->v_name, strnlen(members[i]->v_name, 32)); }

    // The metadata test comes first, because such an owner has no valid member index and name()
    // would read past the list.
    std::string who(const Who &w) const
    {
        if (w.meta)
            return *w.meta;
        if (w.level == 0)
            return "vv " + name(w.vol) + " hatstat page";
        if (w.level <= 3)
            return "vv " + name(w.vol) + " level-" + dec(w.level) + " table of va " + hexs(w.va);
        return "vv " + name(w.vol) + " va " + hexs(w.va);
    }

    // The first reference to a page owns it; a later one yields a line naming both and is not
    // stored. It changes shared state without a lock, so it is called only while no walk threads
    // are running.
    void ref(int s, uint64_t pg, const Who &w)
    {
        if (!lay.sp[s].present)
            return;
        std::vector<uint64_t> &bits = refbits[s];
        // A damaged entry can name a page beyond the expected size, so the bits grow, at least
        // doubling to keep repeated growth cheap.
        if ((pg >> 6) >= bits.size())
            bits.resize(std::max<size_t>((pg >> 6) + 1, 2 * bits.size()), 0);
        if ((bits[pg >> 6] >> (pg & 63)) & 1) {
            dup_lines.push_back(std::string(space_label(s)) + " page " + hexs(pg) + " referenced twice: " +
                                who(owner(s, pg)) + " and " + who(w));
            return;
        }
        bits[pg >> 6] |= uint64_t{1} << (pg & 63);
        refs[s].emplace_back(pg, w);
    }

    // Call it only for a page whose bit is set; then an entry exists, and the fallback at the end
    // has an element to return.
    const Who &owner(int s, uint64_t pg) const
    {
        for (auto &r : refs[s])
            if (r.first == pg)
                return r.second;
        return refs[s].front().second;
    }

    // Matches only the first block of a metadata page. Both lists hold blocks of the SA, whatever
    // space the metadata describes.
    const std::string *meta_at(uint64_t block) const
    {
        for (auto &m : lay.sd_meta)
            if (m.first == block)
                return &m.second;
        for (auto &m : lay.sa_meta)
            if (m.first == block)
                return &m.second;
        return nullptr;
    }

    // One table and everything below it.
    void walk(Local &L, uint32_t vi, int level, uint64_t pg, uint64_t dbase)
    {
        const vvol_t &v = *members[vi];
        const std::string &vn = names[vi];
        // Recorded before the page is read, so that even an unreadable table counts as the user of
        // its page.
        L.ref(kSA, pg, Who{vi, static_cast<uint8_t>(level), dbase, nullptr});
        // The walk below recurses: a page read by a call (no mapping) needs a buffer of its own.
        std::vector<uint64_t> copy;
        // A mapped page is used in place; otherwise it is read into the copy. If both fail, src
        // stays null and the table is reported as outside the image.
        const uint8_t *src = img.at(pg * kPageBlocks);
        if (!src) {
            copy.resize(2048);
            if (img.read(pg * kPageBlocks, reinterpret_cast<uint8_t *>(copy.data())))
                src = reinterpret_cast<const uint8_t *>(copy.data());
        }
        uint64_t t_entry;
        auto entry_at = [&](uint64_t i) {
            std::memcpy(&t_entry, src + 8 * i, 8);
            return t_entry;
        };
        if (!src) {
            L.out.push_back("vv " + vn + " level-" + dec(level) + " table @" + hexs(pg * kPageBlocks) +
                          ": outside the image");
            return;
        }
        uint64_t size = v.v_usr.vvsp_sz;
        // The second data space applies only to a volume that has a parent, has v_tp[1] set and
        // whose base has v_tptype set. All others keep their data in SD.
        int data_space = v.v_tp[1].vvtp_tpid != NODSK && base.v_tptype && v.v_parent != NODSK ? kSD2 : kSD;
        for (uint64_t i = 0; i < 2048; ++i) {
            uint64_t raw = entry_at(i);
            // An all-zero entry maps nothing. It is left out of the found lists, so generation()
            // sees it as missing.
            if (!raw)
                continue;
            uint64_t va = dbase + i * kLevelSpan[level];
            // The line's start, made only when the entry has something to report.
            auto at = [&] { return "vv " + vn + " level " + dec(level) + " entry va " + hexs(va) + ": "; };
            if (va > size)
                L.out.push_back(at() + "beyond the volume size " + hexs(size));
            unsigned type = tte_type(raw), bid = tte_bid(raw);
            uint64_t p = tte_page(raw);
            if (level < 3) {
                // Kept for the comparison with the recipe, but there is no table below it to walk.
                if (type == VT_MPG) {
                    found_extra[vi].push_back({{level, va}, raw});
                    continue;
                }
                bool follow = false;
                if (type == VT_DPTP && bid == 0) {
                    follow = true;
                } else {
                    found_extra[vi].push_back({{level, va}, raw});
                    // Zero entries were skipped above, so an invalid type here must have other
                    // bits set.
                    if (type == VT_INV) {
                        L.out.push_back(at() + "VT_INV with nonzero fields");
                        continue;
                    }
                    L.out.push_back(at() + "type " + dec(type) + " bid " + dec(bid) + ", should be VT_DPTP bid 0");
                    // A wrong type with bid 0 is still followed after the complaint. Otherwise
                    // every page below it would also be reported as used but unreferenced.
                    follow = bid == 0;
                }
                if (!follow)
                    continue;
                // The whole page has to fit, not just its first block.
                if (p * kPageBlocks + kPageBlocks > lay.sp[kSA].size) {
                    L.out.push_back(at() + "points outside the SA");
                    continue;
                }
                // Stops here so that the bytes of a metadata page are not taken for table entries.
                if (const std::string *m = meta_at(p * kPageBlocks)) {
                    L.out.push_back(at() + "points at " + *m);
                    continue;
                }
                // The level rises with each call and level 3 does not recurse, so even tables that
                // point back at each other end after three levels. The repeated page then shows up
                // as referenced twice.
                walk(L, vi, level + 1, p, va);
                continue;
            }
            // Recorded before the type is judged, so a damaged entry is compared with the recipe
            // too.
            found[vi].push_back({va / kPageBlocks, raw});
            switch (type) {
            case VT_INV:
                // The one invalid entry with bits set that is accepted.
                if (raw != kPrevdataInvTte)
                    L.out.push_back(at() + "VT_INV with nonzero fields");
                break;
            case VT_DTTE:
                // The zero page has no storage behind it, so nothing is referenced.
                if (tte_is_zero(raw))
                    break;
                if (bid == 0 || bid > kSD2)
                    L.out.push_back(at() + "data entry with bid " + dec(bid));
                else {
                    // A page in the wrong data space is reported but still referenced in the space
                    // it names, so that the accounting there does not complain about it again.
                    if (static_cast<int>(bid) != data_space)
                        L.out.push_back(at() + "data entry in " + space_label(static_cast<int>(bid)) +
                                      ", the volume's data is in " + space_label(data_space));
                    L.ref(static_cast<int>(bid), p, Who{vi, 4, va, nullptr});
                }
                break;
            case VT_STTE:
                // A shared page belongs to the store's family and not to this one's bitmaps, so it
                // is looked up in the store's list and not referenced. A store may not hold such
                // entries itself, and a family outside a group has no store to ask.
                if (v.v_dd_store)
                    L.out.push_back(at() + "VT_STTE in a dedup store");
                else if (!client)
                    L.out.push_back(at() + "VT_STTE in a volume of no dedup group");
                else if (!std::binary_search(store_pages.begin(), store_pages.end(), p))
                    L.out.push_back(at() + "shared page " + hexs(p) + " not held by store " + store_name);
                break;
            case VT_DCOW:
                break;
            default:
                L.out.push_back(at() + "type " + dec(type) + " at level 3");
                break;
            }
        }
    }

    // Checks one volume from the top down: links to relatives, the root entry, the hatstat page,
    // then the table tree. It may run beside the walks of other volumes, so it writes only to L
    // and to the found lists of index vi.
    void volume(Local &L, uint32_t vi)
    {
        const vvol_t &v = *members[vi];
        std::string vn = "vv " + name(vi);
        // Searches the family alone, so a link to a volume of another family counts as broken.
        auto member = [&](uint32_t id) -> const vvol_t * {
            for (auto *m : members)
                if (m->v_id == id)
                    return m;
            return nullptr;
        };
        if (v.v_started)
            L.out.push_back(vn + ": started in the kernel");
        const char *kinds[] = {"ro", "rw"};
        uint32_t kids[] = {v.v_rochild, v.v_rwchild};
        for (int k = 0; k < 2; ++k) {
            if (kids[k] == NODSK)
                continue;
            // Links are checked from both ends: a child must name this volume as its parent, and
            // below, a parent must name it as one of its two children. If volume 5 lists 9 as rw
            // child and 9 has parent 4, the line appears under volume 5.
            const vvol_t *c = member(kids[k]);
            if (!c)
                L.out.push_back(vn + ": " + kinds[k] + " child " + dec(kids[k]) + " is no volume of the family");
            else if (c->v_parent != v.v_id)
                L.out.push_back(vn + ": " + kinds[k] + " child " + c->v_name + " has parent " + dec(c->v_parent));
        }
        if (v.v_parent != NODSK) {
            const vvol_t *p = member(v.v_parent);
            if (!p)
                L.out.push_back(vn + ": parent " + dec(v.v_parent) + " is no volume of the family");
            else if (p->v_rochild != v.v_id && p->v_rwchild != v.v_id)
                L.out.push_back(vn + ": parent " + p->v_name + " has no child link to it");
        }
        uint64_t el = tte_raw(v.v_elroot);
        // Volumes without v_tptype and without a parent may lack tables; for the others an empty
        // root is an error.
        bool needs = v.v_tptype || v.v_parent != NODSK;
        if (!el) {
            if (needs)
                L.out.push_back(vn + ": v_elroot empty, a thin volume or snapshot has tables");
            return;
        }
        // A wrong type is reported and the walk goes on, but a wrong bid ends it, because the page
        // number would then belong to another space.
        if (tte_type(el) != VT_DPTP)
            L.out.push_back(vn + ": v_elroot type " + dec(tte_type(el)) + ", should be VT_DPTP");
        if (tte_bid(el) != 0) {
            L.out.push_back(vn + ": v_elroot bid " + dec(tte_bid(el)) + ", should be 0");
            return;
        }
        uint64_t hp = tte_page(el);
        if (!lay.sp[kSA].present || hp * kPageBlocks + kPageBlocks > img.blocks()) {
            L.out.push_back(vn + ": v_elroot points outside the SA");
            return;
        }
        L.ref(kSA, hp, Who{vi, 0, 0, nullptr});
        img.read(hp * kPageBlocks, L.page);
        HatHeader h;
        std::memcpy(&h, L.page, sizeof h);
        std::string where = vn + " hatstat page @" + hexs(hp * kPageBlocks);
        if (h.checksum != page_sum(L.page))
            L.out.push_back(where + ": checksum " + hexs(h.checksum) + " should be " + hexs(page_sum(L.page)));
        if (h.version)
            L.out.push_back(where + ": version " + dec(h.version) + " should be 0");
        if (h.magic != kHatMagic)
            L.out.push_back(where + ": magic " + hexs(h.magic) + " should be 0xef1234fe");
        // The pointer in the hatstat page wins. The volume record's pointer replaces it only when
        // the first is no table pointer of bid 0, and if both are usable but differ, that is
        // reported and the one on disk is walked.
        uint64_t l1 = h.l1_dptp;
        uint64_t kl1 = tte_raw(v.v_l1ptp);
        if (tte_type(l1) != VT_DPTP || tte_bid(l1) != 0) {
            L.out.push_back(where + ": level-1 pointer " + hexs(l1) + " is no VT_DPTP of bid 0");
            l1 = kl1;
        } else if (l1 != kl1 && tte_type(kl1) == VT_DPTP) {
            L.out.push_back(where + ": level-1 pointer " + hexs(l1) + " differs from v_l1ptp " + hexs(kl1));
        }
        // Tested again because the replacement from the record may be unusable as well.
        if (tte_type(l1) == VT_DPTP && tte_bid(l1) == 0 && tte_page(l1) * kPageBlocks + kPageBlocks <= img.blocks())
            walk(L, vi, 1, tte_page(l1), 0);
    }

    // Within a bitmap each page must be either referenced or free, and not both or neither. In a
    // reclaimed bitmap no page may be referenced. References that no bitmap covers are reported as
    // well.
    void account(int s)
    {
        const DiskSpace &d = lay.sp[s];
        std::string lab = space_label(s);
        // Turns false when a space with a size has no usable layout. SA pages without an owner are
        // then not reported, as they may hold metadata of that space.
        bool complete = true;
        for (int t = kSA; t <= kSD2; ++t)
            if (base.v_snp[t].vvsn_space.vvsp_sz && !lay.sp[t].usable)
                complete = false;
        std::vector<uint64_t> &rb = refbits[s];
        // The loop below reads both arrays with the same word index, so the reference bits must be
        // at least as long.
        if (rb.size() < d.freebits.size())
            rb.resize(d.freebits.size(), 0);
        std::vector<std::pair<uint64_t, std::string>> lines;
        for (auto &b : d.bitmaps) {
            uint64_t first = b.off / kPageBlocks;
            for (uint64_t p = first; p < first + b.ntotal; ++p) {
                // Settles 64 pages at once when the word lies wholly inside the bitmap. Reference
                // bits 0x0f with free bits 0xfffffffffffffff0 do not overlap and together fill the
                // word, so it passes. A word that fails is gone through page by page to name the
                // culprits.
                if (!(p & 63) && p + 64 <= first + b.ntotal) {
                    uint64_t w = p >> 6;
                    bool ok = b.reclaimed ? !rb[w] : (rb[w] & d.freebits[w]) == 0 && (rb[w] | d.freebits[w]) == ~0ull;
                    if (ok) {
                        // The loop's own increment adds the last step, 64 in all.
                        p += 63;
                        continue;
                    }
                }
                bool r = (rb[p >> 6] >> (p & 63)) & 1, fr = d.is_free(p);
                if (b.reclaimed) {
                    if (r)
                        lines.emplace_back(p, lab + " page " + hexs(p) + " referenced by " + who(owner(s, p)) +
                                                  " inside reclaimed L2 bitmap seq " + dec(b.seq));
                } else if (r && fr) {
                    lines.emplace_back(p, lab + " page " + hexs(p) + " referenced by " + who(owner(s, p)) +
                                              " but marked free");
                } else if (!r && !fr && (complete || s != kSA)) {
                    lines.emplace_back(p, lab + " page " + hexs(p) + " marked used but unreferenced");
                }
            }
        }
        for (auto &kv : refs[s])
            if (d.bitmap_of(kv.first * kPageBlocks) < 0)
                lines.emplace_back(kv.first, lab + " page " + hexs(kv.first) + " referenced by " + who(kv.second) +
                                                 " outside the L2 bitmaps");
        // Puts the lines of both passes in page order, so the report does not depend on which pass
        // found them.
        std::sort(lines.begin(), lines.end());
        for (auto &l : lines)
            out.push_back(l.second);
    }

    // Walks the volumes in parallel but merges in member order, so the report and the owner of a
    // doubly used page do not depend on thread timing.
    void walk_all()
    {
        std::vector<std::unique_ptr<Local>> locals;
        for (size_t i = 0; i < members.size(); ++i) {
            locals.push_back(std::make_unique<Local>());
            locals.back()->lay = &lay;
        }
        // Hands out member indexes; the atomic increment gives each one to a single thread.
        std::atomic<uint32_t> next{0};
        auto work = [&] {
            for (uint32_t i; (i = next++) < members.size();)
                volume(*locals[i], i);
        };
        // hardware_concurrency() may return 0, hence the lower bound. No more than eight threads
        // are used, nor more than there are volumes.
        unsigned n = std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), 8);
        n = std::min<unsigned>(n, static_cast<unsigned>(members.size()));
        std::vector<std::thread> ts;
        // Starts at 1 because the calling thread does its share too.
        for (unsigned t = 1; t < n; ++t)
            ts.emplace_back(work);
        work();
        for (auto &t : ts)
            t.join();
        // Runs after all joins, since ref() changes shared lists.
        for (auto &l : locals) {
            out.insert(out.end(), l->out.begin(), l->out.end());
            for (auto &r : l->refs)
                ref(r.s, r.pg, r.w);
        }
    }

    void run(const std::string &root)
    {
        std::string err;
        std::string bname(base.v_name, strnlen(base.v_name, 32));
        // The members are the base and every volume that names it as v_base. The pointers lead
        // into the seed, which must not change while the check runs.
        for (auto &v : seed.vvols)
            if (v.v_base == base.v_id || v.v_id == base.v_id)
                members.push_back(&v);
        for (uint32_t i = 0; i < members.size(); ++i)
            names.push_back(name(i));
        // Sized before any thread starts: growing the outer vectors during the walks would move
        // the lists under the other threads.
        found.resize(members.size());
        found_extra.resize(members.size());
        // Has to come before the walks, which test shared entries against the store's pages.
        if (base.v_shared_vvid != NODSK)
            load_store(root);
        if (base.v_snp[kSA].vvsn_space.vvsp_sz && !img.open(image_path(root, base.v_id), false, err)) {
            out.push_back("SA image: " + err);
            return;
        }
        read_layout(img, seed, base, lay, out);
        // One extra word covers the remainder: 100 pages need 100 / 64 + 1 = 2 words.
        for (int s = kSA; s <= kSD2; ++s) {
            uint64_t blocks = s == kSA ? img.blocks() : lay.sp[s].size;
            refbits[s].assign(blocks / kPageBlocks / 64 + 1, 0);
            uint64_t used = 0;
            // An estimate of the references to come. The min keeps a damaged free count larger
            // than the total from wrapping to a huge number.
            for (auto &b : lay.sp[s].bitmaps)
                used += b.ntotal - std::min(b.ntotal, b.nfree);
            refs[s].reserve(used + 64);
        }
        // Without the SA's bitmaps the tables cannot be read or accounted.
        if (base.v_snp[kSA].vvsn_space.vvsp_sz && !lay.sp[kSA].usable)
            return;
        // Metadata pages lie outside the areas that the bitmaps hand out; one inside could be
        // given to a table.
        if (lay.sp[kSA].usable)
            for (auto &m : lay.sa_meta)
                if (lay.sp[kSA].bitmap_of(m.first) >= 0)
                    out.push_back("SA " + m.second + " lies inside SA L2 bitmap seq " +
                                  dec(lay.sp[kSA].bitmaps[lay.sp[kSA].bitmap_of(m.first)].seq));
        // Entered before the walks, so that when a table uses the same page the metadata is its
        // owner. The text is held by pointer into lay, which stays unchanged from here on.
        for (auto &m : lay.sd_meta)
            ref(kSA, m.first / kPageBlocks, Who{~0u, 0, 0, &m.second});
        walk_all();
        for (auto &l : dup_lines)
            out.push_back(l);
        for (int s = kSA; s <= kSD2; ++s)
            if (lay.sp[s].usable)
                account(s);
        generation(root);
    }

    // A client's store: the data pages its volumes hold.
    void load_store(const std::string &root)
    {
        // Set before the lookups that may fail. Shared entries are then reported as not held by
        // the store, instead of as belonging to no group.
        client = true;
        const vvol_t *st = seed.vv(base.v_shared_vvid);
        if (!st) {
            out.push_back("store " + dec(base.v_shared_vvid) + " of the group is not in the seed");
            return;
        }
        store_name = std::string(st->v_name, strnlen(st->v_name, 32));
        Image simg;
        std::string err;
        if (!simg.open(image_path(root, st->v_id), false, err))
            return;
        std::vector<uint64_t> stack;
        // Packs page and level into one number: page 5 at level 1 is 21, and 21 >> 2 is 5 while 21
        // & 3 is 1. The roots are the level-1 tables of the volumes based on the store.
        for (auto &v : seed.vvols)
            if (v.v_base == st->v_id && tte_type(tte_raw(v.v_l1ptp)) == VT_DPTP)
                stack.push_back(tte_page(tte_raw(v.v_l1ptp)) * 4 + 1);
        // One buffer is enough, because lower tables wait on the stack until the current one has
        // been scanned.
        std::vector<uint64_t> t(2048);
        while (!stack.empty()) {
            uint64_t x = stack.back();
            stack.pop_back();
            int level = static_cast<int>(x & 3);
            if (!simg.read((x >> 2) * kPageBlocks, reinterpret_cast<uint8_t *>(t.data())))
                continue;
            for (uint64_t raw : t) {
                if (level < 3 && tte_type(raw) == VT_DPTP && tte_bid(raw) == 0)
                    stack.push_back(tte_page(raw) * 4 + static_cast<uint64_t>(level + 1));
                else if (level == 3 && tte_type(raw) == VT_DTTE && !tte_is_zero(raw))
                    store_pages.push_back(tte_page(raw));
            }
        }
        // The walks search this list by halving it. A page held by several store volumes may
        // appear more than once, which does no harm.
        std::sort(store_pages.begin(), store_pages.end());
    }

    // Entries against what famgen wrote, the journal applied and the clearable ones left out.
    void generation(const std::string &root)
    {
        // Without a recipe beside the seed there is nothing to compare with, and this check is
        // left out.
        std::ifstream in(seed_dir(root) + "/famgen.recipe");
        if (!in)
            return;
        std::stringstream ss;
        ss << in.rdbuf();
        ArrayRecipe recipe;
        std::string err;
        Array a;
        // Builds the whole array again from the recipe in memory; the same recipe gives the same
        // entries, which are what the disk should hold.
        if (!parse_recipe(ss.str(), recipe, err) || !build_array(recipe, a, err)) {
            out.push_back("famgen.recipe: " + err);
            return;
        }
        Family *f = a.fam(std::string(base.v_name, strnlen(base.v_name, 32)));
        if (!f)
            return;
        std::map<uint32_t, std::map<uint64_t, uint64_t>> changed; // vvid -> vpage -> raw (0: cleared)
        std::set<uint32_t> dropped;
        // A line is "drop 7", or an operation with volume, block and raw entry such as "set 7 40
        // 1f". Any operation other than set and drop clears the entry. Later lines override
        // earlier ones for the same page, and a missing journal means no changes.
        std::ifstream j(seed_dir(root) + "/changes");
        std::string line;
        while (std::getline(j, line)) {
            std::istringstream ls(line);
            std::string op;
            uint64_t vv = 0, vb = 0, raw = 0;
            ls >> op >> vv;
            if (op == "drop") {
                dropped.insert(static_cast<uint32_t>(vv));
                continue;
            }
            // The volume id was read as decimal above; from here the numbers are hexadecimal, so
            // 40 is block 64.
            ls >> std::hex >> vb >> raw;
            changed[static_cast<uint32_t>(vv)][vb / kPageBlocks] = op == "set" ? raw : 0;
        }
        // An entry may differ or be absent if a clearable item at its own level or above covers
        // its block. A level-2 item thus excuses the level-3 entries in its span, but not the
        // level-1 entry over it.
        auto clearable = [&](uint32_t vvid, int level, uint64_t vblock) {
            for (auto &c : f->expect.clearable) {
                if (c.vvid != vvid)
                    continue;
                uint64_t span = c.level == 3 ? kPageBlocks : kLevelSpan[c.level];
                if (c.level <= level && vblock >= c.vblock && vblock < c.vblock + span)
                    return true;
            }
            return false;
        };
        for (uint32_t i = 0; i < members.size(); ++i) {
            // Volumes that the recipe does not know, or that were dropped since, have no expected
            // entries.
            const Volume *mv = f->vol(members[i]->v_id);
            if (!mv || dropped.count(mv->id))
                continue;
            std::vector<Entry> want = mv->entries;
            auto ch = changed.find(mv->id);
            if (ch != changed.end()) {
                // Going through a map lets a change replace or add an entry and gives the list
                // back in page order. Those with raw value 0 were cleared and are no longer
                // expected.
                std::map<uint64_t, uint64_t> m;
                for (auto &e : want)
                    m[e.vpage] = e.raw;
                for (auto &c : ch->second)
                    m[c.first] = c.second;
                want.clear();
                for (auto &e : m)
                    if (e.second)
                        want.push_back({e.first, e.second});
            }
            const std::vector<Entry> &got = found[i];
            std::string vn = "vv " + mv->name + " va ";
            // Steps through both lists together, so each must be in ascending page order. Wanted
            // pages 1 and 4 against found 1, 2 and 4 match at indexes 0 and 2; page 2 is passed
            // over without a line.
            size_t g = 0;
            for (auto &e : want) {
                while (g < got.size() && got[g].vpage < e.vpage)
                    ++g;
                uint64_t vb = e.vpage * kPageBlocks;
                if (g < got.size() && got[g].vpage == e.vpage) {
                    if (got[g].raw != e.raw && !clearable(mv->id, 3, vb))
                        out.push_back(vn + hexs(vb) + ": entry " + hexs(got[g].raw) + " should be " + hexs(e.raw));
                } else if (!clearable(mv->id, 3, vb)) {
                    out.push_back(vn + hexs(vb) + ": entry " + hexs(e.raw) + " missing");
                }
            }
            for (auto &x : mv->extra) {
                bool ok = false;
                // Level, address and raw value must all agree, so a changed entry is reported as
                // missing.
                for (auto &y : found_extra[i])
                    ok |= y.first == x.first && y.second == x.second;
                if (!ok && !clearable(mv->id, x.first.first, x.first.second))
                    out.push_back("vv " + mv->name + " level " + dec(x.first.first) + " va " + hexs(x.first.second) +
                                  ": entry " + hexs(x.second) + " missing");
            }
        }
    }
};

} // namespace

// The return value tells whether the check could be run, not whether the family passed: findings
// come back in lines with true. False means that the seed was unreadable or the name is no base,
// with the reason in error.
bool validate(const std::string &root, const std::string &base, std::vector<std::string> &lines, std::string &error)
{
    lines.clear();
    Seed seed;
    if (!read_seed(seed_path(root), seed, error))
        return false;
    const vvol_t *b = seed.vv(base);
    // A snapshot is refused, because the image and its bitmaps belong to the family as a whole and
    // are found through the base.
    if (!b || b->v_parent != NODSK) {
        error = "no base volume '" + base + "' in " + seed_path(root);
        return false;
    }
    Validator v(seed, *b);
    v.run(root);
    for (auto &l : v.out)
        lines.push_back(base + ": " + l);
    // Gives the caller at least one line for each family checked.
    if (lines.empty())
        lines.push_back(base + ": consistent");
    return true;
}

} // namespace famgen
