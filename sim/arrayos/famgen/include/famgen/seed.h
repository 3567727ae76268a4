// The model seed: what the kernel and system manager of a simulated array hold besides the SA
// images. famgen writes it; the array model loads it (and rewrites it when its records change).
//
// Files under the root of a simulated array (QOR_ROOT):
//   dev/qordev/vvsa/<base id>       the SA image of each family (its admin device), sparse
//   var/lib/qor/sim/seed            the seed below
//   var/lib/qor/sim/famgen.recipe     the recipe it was made from (famgen validate rebuilds from it)
//   var/lib/qor/sim/manifest.tsv    what a checker must find (famgen manifest format)
//   var/lib/qor/sim/changes         the writer's journal of entries set and cleared
//   var/lib/qor/sim/data/<vv id>    page bytes of a volume's data entries, when the recipe asks
//
// Seed format, version 1: text, one record a line, words separated by one space, numbers in
// decimal or with 0x in hexadecimal, page-table entries as the 64-bit value of the 8-byte entry
// (word 0 in the low half), names without blanks. Records in this order:
//   famgen-seed 1
//   cluster online=<node mask> master=<node>
//   ld id=<ld id> owner=<node> backup=<node>                  (one per LD)
//   vvol <field>=<value> ...                                   (one per volume, family by family,
//        each base before its snapshots; the fields are those of vvol_t: v_name v_id v_master
//        v_state v_mapaudit v_parent v_rochild v_rwchild v_base v_l1ptp v_create_time
//        v_readonly v_started v_dd_store v_stale_sv v_tptype v_subdiv v_ss_tskid v_virtsize
//        v_usr v_snp0 v_snp1 v_snp2 (SA, SD, SD2 sizes) v_tp0 v_tp1 v_elroot v_shared_vvid
//        v_shared_cpg v_kern_id v_last_ddscant v_gc_runs; sizes in blocks)
//   region base=<base id> space=sa|sd|sd2|usr ldid= ldoff= length= vvoff= hole=0|1
//        (a family's regions in MCVV_SHOWMP order: SA, SD, SD2, user; hole=1: vlm_next 0xfeedbeef)
//   downer vv=<base id> cycle=<blocks> <start>:<node> ...      (the data owner cycle, <= 10 regions)
//   view vv=<id> level=1|2 vblock=<entry's first block> nodes=<mask>
//        (a level-1 or level-2 entry that only the nodes of the mask see; others see every entry)
//   data vv=<id> file=<path under the root>
//
// Data file: "FGDATA1" and a zero byte, the count n (64-bit), the n virtual blocks of the
// volume's data pages in increasing order (64-bit each), zeros up to the next multiple of
// 16384 bytes, then the n pages of 16384 bytes in the same order.
#ifndef FAMGEN_SEED_H
#define FAMGEN_SEED_H

#include <cstdint>
#include <string>
#include <vector>

#include "qor/vvol.h"

namespace famgen {

struct SeedRegion {
    uint32_t base = 0;
    int space = 0; // 0 SA, 1 SD, 2 SD2, 3 user
    vlmap_t map{};  // vlm_next is VLM_HOLE for a hole, else null
};

struct SeedLd {
    uint32_t id = 0;
    uint8_t owner = 0, backup = 0;
};

struct SeedDowner {
    uint32_t vvid = 0;
    uint64_t cycle = 0;
    std::vector<std::pair<uint64_t, uint8_t>> regions; // (first block in the cycle, node)
};

struct SeedView {
    uint32_t vvid = 0;
    int level = 2;
    uint64_t vblock = 0;
    uint8_t nodes = 0;
};

struct Seed {
    uint16_t online = 1;
    uint8_t master = 0;
    std::vector<SeedLd> lds;
    std::vector<vvol_t> vvols;
    std::vector<SeedRegion> regions;
    std::vector<SeedDowner> downers;
    std::vector<SeedView> views;
    std::vector<std::pair<uint32_t, std::string>> data; // volume id, file under the root

    const vvol_t *vv(uint32_t id) const;
    const vvol_t *vv(const std::string &name) const;
};

std::string seed_dir(const std::string &root);     // <root>/var/lib/qor/sim
std::string seed_path(const std::string &root);    // .../seed
std::string image_path(const std::string &root, uint32_t base_id);

bool read_seed(const std::string &path, Seed &out, std::string &error);
bool write_seed(const std::string &path, const Seed &seed, std::string &error);

// A volume's data file: the virtual blocks of its pages, and one page by index.
class DataFile {
public:
    bool open(const std::string &path, std::string &error);
    const std::vector<uint64_t> &blocks() const { return blocks_; }
    // The page at a virtual block; false when the file holds none there.
    bool page_at(uint64_t vblock, uint8_t *page) const;
    bool page(size_t index, uint8_t *page) const;
    ~DataFile();

private:
    int fd_ = -1;
    uint64_t first_ = 0;
    std::vector<uint64_t> blocks_;
};

uint32_t crc32c(const uint8_t *data, size_t len, uint32_t crc = 0);

// "0x" and the value in lowercase hexadecimal.
std::string hexs(uint64_t v);
// Writes a file whole through a temporary beside it, so that a reader never sees half of it.
bool replace_file(const std::string &path, const std::string &text, std::string &error);

} // namespace famgen

#endif
