// The main job's mapaudit step: famgen makes a family with two corruptions a fix repairs and one
// with a corruption it cannot, arrayosd serves them, and mapaudit checks, fixes and checks again,
// each run's report, exit status and the system manager's notifications printed; then the runs
// that name no family; last the array's root and a command line to run mapaudit on it by hand.
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "array_launcher.h"
#include "demo.h"

namespace {

// mfix: an SD L2 bitmap's bottom half and the SD statistics record wrong (both repaired);
// mbad: two data entries of one table on the same page (nothing a fix can choose between).
const char kAuditRecipe[] =
    "seed 5\nnodes 2\n"
    "family mfix\nid 100\nsa 32M\nsd 64M\nsize 1G\ntype thin\npages 60\n"
    "snap mfix.s1 parent=mfix kind=ro pages=8\n"
    "corrupt l2h-bottom-half\ncorrupt stat-content\n"
    "family mbad\nid 200\nsa 32M\nsd 64M\nsize 1G\ntype thin\npages 40\ncorrupt l3-double-claim\n";

// The report of one run without its blank lines, the status and what sysmgr heard of it.
int audit_once(const DemoRun &run, ArrayLauncher &array, const std::vector<std::string> &args, const char *what) {
    std::vector<std::string> argv{run.build + "/umod/mapaudit/mapaudit"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string before;
    array.ctl({"journal", "grep=MCVV_MAPAUDIT_NOTIFY"}, &before);
    std::string out;
    int rc = array.run(argv, 0, &out);
    std::string cmd = "mapaudit";
    for (const std::string &a : args) cmd += " " + a;
    std::printf("  -- %s: %s\n", what, cmd.c_str());
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) std::printf("  | %s\n", line.c_str());
    std::printf("  exit status %d\n", rc);
    std::string notes;
    array.ctl({"journal", "grep=MCVV_MAPAUDIT_NOTIFY"}, &notes);
    std::istringstream in(notes.size() >= before.size() ? notes.substr(before.size()) : notes);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.find("RETURN_SNAP_SPACE") != std::string::npos) continue;
        std::printf("  sysmgr: %s %s %s starting=%s fixing=%s is_valid=%s\n",
                    line.find("REQUEST_CK_START") != std::string::npos ? "REQUEST_CK_START" : "RETURN_CK_STATUS",
                    journal_field(line, "name").c_str(), journal_field(line, "sname").c_str(),
                    journal_field(line, "starting").c_str(), journal_field(line, "fixing").c_str(),
                    journal_field(line, "is_valid").c_str());
    }
    return rc;
}

bool has(const std::string &text, const std::string &what) { return text.find(what) != std::string::npos; }

}  // namespace

int run_mapaudit(const DemoRun &run) {
    ArrayLauncher array(1000, run.root);
    array.keep(true);
    std::string sim = run.build + "/sim/arrayos", why;
    array.set_arrayctl(sim + "/arrayctl");
    std::printf("== mapaudit: a family with two fixable corruptions (mfix) and one that cannot be fixed (mbad), "
                "checked, fixed and checked again (famgen, arrayosd):\n");
    if (!array.ok() || !array.generate(sim + "/famgen/famgen", kAuditRecipe, why) ||
        !array.start(sim + "/arrayosd", why)) {
        std::printf("== mapaudit: the simulated array did not start: %s\n", why.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(array.root() + "/var/log/qor", ec); // the runs' log folders
    bool ok = true;
    for (const char *fam : {"mfix", "mbad"}) {
        ok = audit_once(run, array, {"-n", fam}, "check") == 0 && ok;
        ok = audit_once(run, array, {"-y", fam}, "fix") == 0 && ok;
        ok = audit_once(run, array, {"-n", fam}, "check again") == 0 && ok;
    }
    std::string out;
    std::vector<std::string> argv{run.build + "/umod/mapaudit/mapaudit", "-n", "mfix"};
    array.run(argv, 0, &out);
    ok = ok && has(out, "Adm volume for vv family 'mfix' is consistent.\n");
    ok = audit_once(run, array, {"-n", "nosuch", "mfix"}, "an unknown name beside a known one") == 1 && ok;
    ok = audit_once(run, array, {"-n", "nosuch"}, "an unknown name alone") == 7 && ok;
    const std::string build = std::filesystem::weakly_canonical(run.build, ec).string();
    std::printf("  other fixtures: %s/sim/arrayos/famgen/famgen list names the corruptions; a recipe's "
                "\"corrupt <name>\" line plants one\n",
                build.c_str());
    std::printf("  the array's root: %s\n", array.root().c_str());
    std::printf("  by hand: QOR_ROOT=%s QOR_INTERVALS=1000 %s/arrayosd &\n"
                "           QOR_ROOT=%s QOR_INTERVALS=1000 %s/umod/mapaudit/mapaudit -n mfix\n",
                array.root().c_str(), (build + "/sim/arrayos").c_str(), array.root().c_str(), build.c_str());
    if (!ok) std::printf("== mapaudit: the runs did not end as the fixture says\n");
    return ok ? 0 : 1;
}
