// Helpers of the named corruptions: the texts of the expectations, and small changes of a built
// family (a page taken, an entry planted) that keep every other structure in step.
#ifndef FAMGEN_CORRUPT_HELP_H
#define FAMGEN_CORRUPT_HELP_H

#include <functional>
#include <string>
#include <vector>

#include "corrupt.h"
#include "image.h"

namespace famgen {

std::string dc(uint64_t v);  // %llu
// The tree prefixes of the report, as the manifest keeps them (trimmed): "--" and "\__".
constexpr const char *kTree0 = "--";
constexpr const char *kTree1 = "\\__";

// Expectations.
void finding(Outcome &o, int stage, const std::string &text);
void record_error(Outcome &o, int stage, const std::string &text);
// The same change of the outcome in the check, the fix and (when the fix cannot repair it) the
// recheck.
void unfixable(Family &f, const std::function<void(Outcome &)> &fn);
void fixable(Family &f, const std::function<void(Outcome &, bool fix)> &fn);
void vline(Family &f, int group, uint64_t a, uint64_t b, const std::string &text);
// A family check's part of a volume's cleared entries: "VV '%s' has incorrect ... %d/%d/%d".
std::string incorrect(const Volume &v, int l1, int l2, int l3);
// "Fixable lvl ..." for an entry of a table (bva: the table's first block; idx: index in it).
std::string fixable_line(int level, uint64_t bva, uint64_t idx, uint64_t va, uint64_t raw, bool stale);

// Recipe changes before a family is built: thin provisioned (when plain full), and a snapshot of
// the base when it has none.
void thin_pre(ArrayRecipe &a, FamilyRecipe &fs);
void add_snapshot(FamilyRecipe &fs, int64_t pages);

// Changes of the model.
uint64_t take_sa_page(Family &f);             // a free SA page in the SA bitmaps, now used
uint64_t take_data_page(Family &f, int space); // a free page in a live L2 bitmap, now used
void ensure_tables(Family &f, Volume &v, uint64_t vpage);
void put_entry(Volume &v, uint64_t vpage, uint64_t raw);
// A volume with private data entries (the base when it has some); null when none has.
Volume *data_victim(Family &f);
// The first private data entry of a volume (index in entries).
size_t first_data(const Volume &v);
// A virtual page without an entry in the level-3 table of key (vpage >> 11); ~0 when full.
uint64_t empty_slot(const Volume &v, uint64_t key);
// The pages below a level-1 (or level-2) entry of a volume: tables and data, as (space, page).
std::vector<std::pair<int, uint64_t>> subtree(const Volume &v, int level, uint64_t vblock);
// The volume's index in its family (its order in the seed).
uint64_t vol_index(const Family &f, const Volume &v);

// Bytes of an image page.
bool patch(Image &img, uint64_t block, const std::function<void(uint8_t *)> &fn, std::string &error);

// The findings a check makes of used pages it does not claim (freed as leaks), given the family
// as written.
void leak_findings(const Family &f, const std::vector<std::pair<int, uint64_t>> &unclaimed, Outcome &o);

// Clients of a store whose check fails: their shared entries are not verified in the group check.
void dds_failed_clients(Array &a);

// The corruption tables, by subject.
void admin_corruptions(std::vector<Corruption> &out);
void table_corruptions(std::vector<Corruption> &out);

} // namespace famgen

#endif
