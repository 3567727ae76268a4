// The manifest: what a checker must find in a generated array, a tab-separated line per
// expectation, written by famgen beside the seed (var/lib/qor/sim/manifest.tsv):
//
//   <family base name> TAB <phase> TAB <kind> TAB <text>
//
// Phases: "validate" (famgen validate), "check" (a family check by hand), "fix" (a check in fix
// mode on a fresh copy), "recheck" (a check after that fix), and for a dedup store "group" and
// "group-fix" (the dedup group check of the store with its clients, by hand: each family's
// finding, error and counters rows under its own name, the notify rows of the whole group under
// the store's) and "store" (what its collection must find).
// Kinds, in this order within a phase:
//   line       validate: one output line, as printed (with its "<base>: " prefix)
//   option     a command-line option the checker needs for the family (e.g. "-b 8")
//   finding    a report line of the check about what the family holds, its leading and trailing
//              blanks trimmed (a message of several lines gives a row per line), in the order the
//              check makes them; lines that print the checker's own memory addresses are left out
//   error      the recorded first error (printed "error: <text>"), trimmed
//   verdict    the family's task text ("Adm volume for vv family '...' is consistent.")
//   verdict-m  the same for a run started by the system manager, where it differs
//   counters   "Error counters: ercnt N nfercnt N stat_ercnt N excp_ercnt N"
//   notify     a notify record in send order: "<op> <name> <sname> starting=<0|1>
//              fixing=<n> is_valid=<0|1>" (op REQUEST_CK_START or RETURN_CK_STATUS)
//   notify-m   the notify records of a run started by the system manager, where they differ
//   exit       the exit status of a run over the family alone
//   clearable  fix: an entry the fix may clear with all below it: "vv <id> level <1-3> vblock 0x.."
//   garbage    store: a store page nobody references: "vv <id> va 0x<vblock> page 0x<page>"
//   vvcount    store: per volume of the group: "<name> dtte=N ztte=N stte=N dcow=N distinct=N"
//              (private data, zero, shared-reference and VT_DCOW entries; distinct shared pages)
//   dds        store: "<name> entries=N garbage=N twice=N" (store entries that are neither empty
//              nor VT_DCOW; unreferenced pages; pages referenced twice)
#ifndef FAMGEN_MANIFEST_H
#define FAMGEN_MANIFEST_H

#include <string>
#include <vector>

namespace famgen {

struct ManifestRow {
    std::string family, phase, kind, text;
};

bool read_manifest(const std::string &path, std::vector<ManifestRow> &rows, std::string &error);

// The rows of one family, phase and kind, in file order.
std::vector<std::string> manifest_texts(const std::vector<ManifestRow> &rows, const std::string &family,
                                        const std::string &phase, const std::string &kind);

std::string manifest_path(const std::string &root); // <root>/var/lib/qor/sim/manifest.tsv

} // namespace famgen

#endif
