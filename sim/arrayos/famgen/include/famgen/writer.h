// The writer: changes a generated family the way the array kernel would, keeping every
// bitmap, summary and statistics page in step, and journals each entry it sets or clears so
// that famgen validate still knows what the family should hold. The array model frees store
// pages, adds references and moves a deleted snapshot's entries through it.
//
//   std::string err;
//   auto fam = famgen::FamilyWriter::open(root, 300, err);   // the family of base volume 300
//   vtte_t e;
//   fam->entry(300, 0x1000, e);                               // level-3 entry at virtual block 0x1000
//   fam->clear_entry(300, 0x1000, true, err);                 // cleared, its data page freed
//   uint64_t p;
//   fam->alloc_page(famgen::kSD, p, err);                     // a free SD page, now marked used
//   fam->set_entry(401, 0x20, tte, err);                      // tables made as needed
//
// All calls are safe from several threads; each takes the family's lock. Pages go to the image
// at once (pwrite), so a tool that opens the admin device sees them. The journal
// (var/lib/qor/sim/changes) gets a line per change: "set <vv id> 0x<vblock> 0x<entry>",
// "clear <vv id> 0x<vblock>", "drop <vv id>"; page frees and allocations need none.
#ifndef FAMGEN_WRITER_H
#define FAMGEN_WRITER_H

#include <cstdint>
#include <memory>
#include <string>

#include "famgen/adm.h"
#include "famgen/seed.h"

namespace famgen {

class FamilyWriter {
public:
    // Opens the family of a base volume under a root: its SA image and its records from the seed.
    static std::unique_ptr<FamilyWriter> open(const std::string &root, uint32_t base_id, std::string &error);
    ~FamilyWriter();

    uint32_t base_id() const;
    // The table of a volume at a level (1 to 3) whose first entry covers block dbase, as the
    // kernel reads it from disk; all empty when the volume has no such table. False for a volume
    // that is not in the family or a level out of range.
    bool table(uint32_t vvid, int level, uint64_t dbase, vtte_t out[2048]) const;
    // The level-3 entry of a volume at a virtual block (empty when none).
    bool entry(uint32_t vvid, uint64_t vblock, vtte_t &out) const;
    // Sets a level-3 entry, making the level-2 and level-3 tables it needs from free SA pages.
    // The page of a data entry must be in use already (alloc_page).
    bool set_entry(uint32_t vvid, uint64_t vblock, const vtte_t &e, std::string &error);
    // Clears a level-3 entry; with free_data a data entry's page is freed too.
    bool clear_entry(uint32_t vvid, uint64_t vblock, bool free_data, std::string &error);
    // Frees every table page of a volume, its hatstat page and, with free_data, its data pages
    // (its records stay in the seed: the model removes them).
    bool drop_volume(uint32_t vvid, bool free_data, std::string &error);
    // A free page of a space, marked used; and back.
    bool alloc_page(int space, uint64_t &page, std::string &error);
    bool free_page(int space, uint64_t page, std::string &error);
    bool page_used(int space, uint64_t page) const;

    struct Impl;

private:
    explicit FamilyWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace famgen

#endif
