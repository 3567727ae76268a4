// The text recipe of a generated array: its cluster, its volume families, dedup stores and their
// clients, and the named corruptions to plant. One statement a line; "#" starts a comment.
//
//   seed 7                      array-wide: the generator's seed (default 1)
//   nodes 4                     online nodes 0..n-1 (default 2); master 0 (default 0)
//   family fam0                 a volume family named after its base; also "store NAME" (a dedup
//                               store) and "client NAME store=STORE" (a family of its group)
//   id 100                      the base's volume id
//   type thin                   full, thin (v_tptype 1) or dedup (2); stores and clients are dedup
//   sa 256M   sd 1G   sd2 0     space sizes: blocks, or with K/M/G/T bytes, or with p pages
//   size 16G                    the base's user (virtual) size
//   pages 1000  | fill 0.01     the base's data entries: a count, or a share of its virtual pages
//   zero 10  pdi 4  dcow 2      zero entries, level-3 previous-data-invalid entries, VT_DCOW entries
//   snap s1 parent=fam0 kind=ro pages=50 stale    a snapshot (keys as for the base, key=value)
//   snapshots 31 kind=ro pages=20                 a chain of snapshots <base>.s1 .. <base>.s31
//   holes 2                     reclaimed SD L2 bitmaps, their regions holes in the region list
//   ld 300 owner=0 backup=1     an LD of the family's regions (default: two LDs per family)
//   downer cycle=0x80000 0:0 0x40000:1            the data owner cycle (default: two halves)
//   l1h_bitmaps 8  toc_entries 4  sa_entry_bitmaps 4  sd_entry_bitmaps 4  region_blocks 0x40000
//   sa_alloc packed|random  sd_alloc packed|random  layout cluster|spread|random
//   partial 3 level=2 node=1    level-2 (or 1) entries seen by one node only
//   data yes  dup 0.2  zeropages 3  crcpairs 1    data files of page bytes for the estimator
//   garbage 40  twice 5  mpg 1  (store)   store pages nobody references, referenced twice, VT_MPG entries
//   corrupt l2h-leak            a named corruption (famgen list)
#ifndef FAMGEN_RECIPE_H
#define FAMGEN_RECIPE_H

#include <cstdint>
#include <string>
#include <vector>

namespace famgen {

enum class VolType { kFull, kThin, kDedup };
enum class FamKind { kFamily, kStore, kClient };

struct VolumeRecipe {
    std::string name;
    uint32_t id = 0;          // 0: the next free id
    std::string parent;       // empty for the base
    bool readonly = false;
    bool stale = false;
    bool started = false;
    int state = 1;
    int mapaudit = 0;
    int master = -1;          // -1: round robin over the online nodes
    int64_t pages = -1;       // -1: from fill
    double fill = 0;
    uint64_t zero = 0, pdi = 0, dcow = 0;
    int line = 0;
    int count_line = 0; // the line of its last entry count (pages, fill, zero, pdi, dcow)
};

struct LdRecipe {
    uint32_t id = 0;
    int owner = 0, backup = 1;
};

struct PartialRecipe {
    uint32_t count = 0;
    int level = 2;
    int node = -1; // -1: spread over the online nodes
};

struct CorruptionRecipe {
    std::string name;
    int line = 0;
};

struct FamilyRecipe {
    FamKind kind = FamKind::kFamily;
    VolType type = VolType::kThin;
    std::string name;
    uint32_t id = 0;
    uint64_t sa = 0, sd = 0, sd2 = 0; // blocks
    uint64_t size = 0;                // blocks
    int line = 0, sa_line = 0, sd_line = 0, sd2_line = 0, size_line = 0;
    std::vector<VolumeRecipe> volumes;  // the base first
    uint32_t holes = 0;
    std::vector<LdRecipe> lds;
    uint64_t downer_cycle = 0;
    std::vector<std::pair<uint64_t, int>> downer;
    uint32_t l1h_bitmaps = 130560, toc_entries = 255, sa_entry_bitmaps = 4, sd_entry_bitmaps = 4;
    uint64_t region_blocks = 0x40000;
    bool sa_random = false, sd_random = false;
    std::string layout = "cluster"; // where entries sit: cluster (runs), spread (a level-3 table each), random
    std::vector<PartialRecipe> partial;
    bool data = false;
    double dup = 0;
    uint32_t zeropages = 0, crcpairs = 0;
    uint64_t garbage = 0, twice = 0, mpg = 0; // stores
    std::string store;                        // clients
    std::vector<CorruptionRecipe> corrupt;
};

struct ArrayRecipe {
    uint64_t seed = 1;
    int nodes = 2;
    int master = 0;
    std::vector<FamilyRecipe> families;
    std::string text; // the recipe as given, kept in the root so that validate can rebuild it
};

// Parses a recipe; false with "recipe:<line>: <reason>" for a bad line or an impossible value.
bool parse_recipe(const std::string &text, ArrayRecipe &out, std::string &error);

// "4G", "0x10000", "128p" -> blocks; false when the value is not a whole number of blocks.
bool parse_size(const std::string &word, uint64_t &blocks);

} // namespace famgen

#endif
