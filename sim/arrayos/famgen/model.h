// The generated array in memory: volumes with their entries and tables, and the layout of each
// family's spaces. Built from a recipe by build_array, deterministically from the recipe's seed;
// written out by write_array; rebuilt by validate to learn what the generator wrote.
#ifndef FAMGEN_MODEL_H
#define FAMGEN_MODEL_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "expect.h"
#include "famgen/adm.h"
#include "famgen/recipe.h"
#include "rng.h"

namespace famgen {

struct Entry {
    uint64_t vpage; // virtual block / 32
    uint64_t raw;
    bool operator<(const Entry &o) const { return vpage < o.vpage; }
};

struct Volume {
    const VolumeRecipe *recipe = nullptr;
    std::string name;
    uint32_t id = 0;
    uint32_t parent = NODSK, rochild = NODSK, rwchild = NODSK;
    bool readonly = false, stale = false, started = false;
    int state = 1, mapaudit = 0, master = 0;
    int data_space = kSD;   // where its data pages live
    bool tables = false;    // has a hatstat page and a level-1 table
    uint64_t size = 0;      // blocks (user and virtual size)
    std::vector<Entry> entries;         // level 3, sorted by vpage
    std::vector<uint32_t> content;      // content id of each private data entry, in entry order
    std::vector<uint64_t> stte_pages;   // a client's references: the store pages of its VT_STTE entries
    // Table pages (SA page numbers) and extra level-1/2 entries (VT_MPG, planted ones).
    uint64_t hat_page = 0, l1_page = 0;
    std::map<uint64_t, uint64_t> l2_pages;  // level-1 index -> page
    std::map<uint64_t, uint64_t> l3_pages;  // vpage >> 11 -> page
    std::map<std::pair<int, uint64_t>, uint64_t> extra; // (level 1|2, entry's first vblock) -> raw
    uint64_t elroot_raw = 0, l1ptp_raw = 0;
};

struct Bitmap {
    uint32_t seq = 0;
    uint64_t off = 0;      // first block covered in the space
    uint32_t ntotal = 0;   // pages
    uint64_t dsk_off = 0;  // SA block of its L2H page
    uint32_t entry = 0;    // L2TOC entry index
    bool reclaimed = false;
};

struct TocEntry {
    uint32_t first_seq = 0, count = 0;
    uint64_t off = 0, covered = 0, dsk_off = 0;
    uint32_t page = 0, slot = 0; // header page index and position in it
};

struct ChainPage {
    uint64_t dsk_off = 0;
    uint32_t first = 0, count = 0; // L2 bitmaps covered
};

struct SpaceLayout {
    uint64_t size = 0;                 // blocks; 0: no such space
    std::vector<Bitmap> bitmaps;
    std::vector<TocEntry> entries;
    std::vector<uint64_t> toc_pages;   // SA blocks of the L2TOC header pages
    std::vector<ChainPage> l1h, l1xh;
    uint64_t stat_off = 0;
    std::vector<uint64_t> used;        // a bit per page of the space: in use
    uint64_t used_count = 0;

    uint64_t pages() const { return size / kPageBlocks; }
    bool is_used(uint64_t p) const { return (used[p >> 6] >> (p & 63)) & 1; }
    void set_used(uint64_t p)
    {
        used[p >> 6] |= uint64_t{1} << (p & 63);
        ++used_count;
    }
    // The bitmap that covers page p of the space, or -1.
    int bitmap_of(uint64_t page) const;
};

struct Region {
    int space = 0; // 0 SA, 1 SD, 2 SD2, 3 user
    uint32_t ldid = 0, ldoff = 0, length = 0;
    uint64_t vvoff = 0;
    bool hole = false;
};

struct View {
    uint32_t vvid = 0;
    int level = 2;
    uint64_t vblock = 0;
    uint8_t nodes = 0;
};

struct Family {
    const FamilyRecipe *recipe = nullptr;
    int index = 0;
    std::string name;
    uint32_t base_id = 0;
    VolType type = VolType::kThin;
    std::vector<Volume> vols;          // the base first, then in recipe order
    SpaceLayout sp[kSpaces];
    uint64_t sa_meta_end = 0;          // SA blocks [0, sa_meta_end) hold the SA's own metadata
    std::vector<Region> regions;
    std::vector<LdRecipe> lds;
    uint64_t downer_cycle = 0;
    std::vector<std::pair<uint64_t, int>> downer;
    std::vector<View> views;
    uint32_t tp[2] = {NODSK, NODSK};
    bool is_store = false;
    uint32_t store_id = NODSK;         // a client's store
    // Stores: the store entries nobody references (vpage, page) and the number of references of
    // each referenced store page.
    std::vector<Entry> garbage;
    std::map<uint64_t, uint32_t> refs;
    Expect expect;
    std::map<std::string, uint64_t> marks; // what a corruption chose, for its later steps

    Volume *vol(uint32_t id);
    const Volume *vol(uint32_t id) const;
    int data_space_of(const Volume &v) const;
};

struct Array {
    ArrayRecipe recipe;
    std::vector<Family> fams;
    Family *fam(const std::string &base_name);
    Family *fam_of(uint32_t vvid);
};

// Builds the array a recipe describes (corruptions included where they change the model);
// false with "recipe:<line>: <reason>".
bool build_array(const ArrayRecipe &recipe, Array &out, std::string &error);

} // namespace famgen

#endif
