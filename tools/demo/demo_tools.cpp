// The main job's array-tools step: the hot patch loaded into the kernel harness (hotpatch_sim),
// a page-table fetch retried through a busy I/O gate, the rollback, and the module's printk lines;
// then sharetally's dedup estimate of generated volumes beside the fixture's exact count, and
// storesweep's collection of a generated dedup store with known garbage: a dry run, a real run and
// a second real run that finds nothing left to free.
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "array_launcher.h"
#include "demo.h"
#include "famgen/seed.h"

namespace {

// Three families with pages repeated within and across them, zero-filled pages, zero entries,
// VT_DCOW entries and one planted pair of different pages with one CRC32C.
const char kTallyRecipe[] =
    "seed 21\nnodes 4\n"
    "family db0\nid 100\nsize 4G\npages 800\nzero 30\ndcow 12\nstarted\ndata yes\ndup 0.35\nzeropages 4\n"
    "family db1\nid 200\nsize 4G\npages 600\nstarted\ndata yes\ndup 0.6\ncrcpairs 1\n"
    "family logs\nid 300\nsize 2G\npages 400\ndcow 5\nstarted\ndata yes\ndup 0.1\n";

// The array famgen generates from the recipe, served by an arrayosd of its own; false (said
// under the tool's name) when it does not start.
bool start_array(const DemoRun &run, ArrayLauncher &array, const char *recipe, const char *tool) {
    std::string sim = run.build + "/sim/arrayos", why;
    array.set_arrayctl(sim + "/arrayctl");
    if (array.ok() && array.generate(sim + "/famgen/famgen", recipe, why) && array.start(sim + "/arrayosd", why))
        return true;
    std::printf("== %s: the simulated array did not start: %s\n", tool, why.c_str());
    return false;
}

int run_sharetally(const DemoRun &run) {
    ArrayLauncher array(1000, run.root);
    std::string why;
    std::printf("== sharetally: the dedup estimate of three generated volumes (famgen's fixture, arrayosd):\n");
    if (!start_array(run, array, kTallyRecipe, "sharetally")) return 1;
    std::string out;
    int rc = array.run({run.build + "/umod/sharetally/sharetally", "-m", "-t", "42", "db0", "db1", "logs"}, 0, &out);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) std::printf("  | %s\n", line.c_str());
    if (rc != 0) {
        std::printf("== sharetally: failed (status %d)\n", rc);
        return 1;
    }
    // What the system manager heard: each volume's last statistics, the run's last distinct count.
    std::string notes;
    array.ctl({"journal", "grep=MCVV_MAPAUDIT_NOTIFY"}, &notes);
    std::map<std::string, long long> counted;
    long long unique = 0;
    std::string last_op;
    std::istringstream in(notes);
    for (std::string line; std::getline(in, line);) {
        if (line.find("RETURN_DEDUP_DR_STATS") != std::string::npos) {
            counted[journal_field(line, "name")] = std::atoll(journal_field(line, "dttes").c_str());
            unique = std::atoll(journal_field(line, "unique").c_str());
        }
        last_op = line.find("RETURN_DEDUP_DR_DONE") != std::string::npos ? "done" : "other";
    }
    // The exact figures from the fixture's bytes: data pages per volume and distinct contents.
    std::set<std::string> contents;
    std::vector<uint8_t> page(16384);
    long long written = 0;
    bool ok = last_op == "done";
    std::printf("  %-8s %14s %18s\n", "volume", "pages counted", "data pages (exact)");
    const std::pair<const char *, int> vols[] = {{"db0", 100}, {"db1", 200}, {"logs", 300}};
    for (const auto &v : vols) {
        famgen::DataFile df;
        if (!df.open(array.root() + "/var/lib/qor/sim/data/" + std::to_string(v.second), why)) {
            std::printf("== sharetally: %s\n", why.c_str());
            return 1;
        }
        for (size_t i = 0; i < df.blocks().size(); ++i) {
            unsigned char md[EVP_MAX_MD_SIZE];
            unsigned len = 0;
            df.page(i, page.data());
            EVP_Digest(page.data(), page.size(), md, &len, EVP_sha256(), nullptr);
            contents.insert(std::string(reinterpret_cast<char *>(md), len));
        }
        long long exact = static_cast<long long>(df.blocks().size());
        written += exact;
        ok = ok && counted[v.first] == exact;
        std::printf("  %-8s %14lld %18lld\n", v.first, counted[v.first], exact);
    }
    long long distinct = static_cast<long long>(contents.size());
    std::printf("  distinct pages: estimate %lld (distinct CRC32C), exact %lld (distinct contents, SHA-256):"
                " %lld CRC collision(s), the planted pair\n",
                unique, distinct, distinct - unique);
    std::printf("  written %lld pages, stored after deduplication about %lld: %.1f%% saved\n", written, unique,
                written > 0 ? 100.0 * static_cast<double>(written - unique) / static_cast<double>(written) : 0.0);
    ok = ok && distinct - unique == 1;
    if (!ok) std::printf("== sharetally: the estimate does not match the fixture\n");
    return ok ? 0 : 1;
}

// A dedup store of 2000 pages of which 120 nobody references, with two clients (one with a
// snapshot), on four nodes.
const char kSweepRecipe[] =
    "seed 9\nnodes 4\n"
    "store dds0\nid 10\nsize 40G\nlayout random\npages 2000\ngarbage 120\ntwice 20\n"
    "client vm0 store=dds0\nid 20\nsize 8G\npages 300\nzero 10\ndcow 4\n"
    "snap vm0.s1 parent=vm0 kind=ro pages=40\n"
    "client vm1 store=dds0\nid 30\nsize 8G\npages 200\n";
const long long kSweepGarbage = 120;

// One storesweep run on dds0: its statistics lines, and the blocks its freed-space line names.
int sweep_once(const DemoRun &run, ArrayLauncher &array, const std::vector<std::string> &args, const char *what,
               long long *blocks) {
    std::vector<std::string> argv{run.build + "/umod/storesweep/storesweep"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    int rc = array.run(argv, 0, &out);
    std::printf("  %s (status %d):\n", what, rc);
    static const char *const kKeep[] = {"Num DDS CRCs", "Num DDC CRCs", "Potential free space", "Total space",
                                        "Number of reclaim ioctls", "    ", "Reclaim rate"};
    std::istringstream lines(out);
    *blocks = -1;
    for (std::string line; std::getline(lines, line);) {
        for (const char *k : kKeep)
            if (line.rfind(k, 0) == 0 || line.find(std::string(": ") + k) != std::string::npos) {
                std::printf("  | %s\n", line.c_str());
                break;
            }
        long long b = 0;
        if (std::sscanf(line.c_str(), "Total space freed: %lld blocks", &b) == 1 ||
            std::sscanf(line.c_str(), "Total space to be freed: %lld blocks", &b) == 1)
            *blocks = b;
    }
    return rc;
}

int run_storesweep(const DemoRun &run) {
    ArrayLauncher array(1000, run.root);
    std::printf("== storesweep: the collection of a generated dedup store with %lld unreferenced pages (famgen, "
                "arrayosd):\n",
                kSweepGarbage);
    if (!start_array(run, array, kSweepRecipe, "storesweep")) return 1;
    long long dry = -1, real = -1, again = -1;
    int rc = sweep_once(run, array, {"-n", "-v", "dds0"}, "dry run", &dry);
    rc |= sweep_once(run, array, {"-v", "dds0"}, "real run", &real);
    rc |= sweep_once(run, array, {"-v", "dds0"}, "second real run", &again);
    std::string refs;
    array.ctl({"journal", "grep=freed-while-referenced"}, &refs);
    bool ok = rc == 0 && dry == 32 * kSweepGarbage && real == 32 * kSweepGarbage && again == 0 && refs.empty();
    std::printf("  expected: %lld blocks to be freed, %lld freed, then 0; nothing referenced freed\n",
                32 * kSweepGarbage, 32 * kSweepGarbage);
    if (!ok) std::printf("== storesweep: the collection does not match the fixture\n");
    return ok ? 0 : 1;
}

}  // namespace

int run_array_tools(const DemoRun &run) {
    std::string program = run.build + "/sim/kernel/hotpatch_sim";
    std::string module = run.build + "/tools/kernelpatch/hotpatch.so";
    std::string out = run.root + "/hotpatch_sim.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char *argv[] = {program.data(), module.data(), nullptr};
    pid_t pid = -1;
    int status = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::printf("== hot patch: hotpatch_sim loads hotpatch.so into the kernel harness:\n");
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) std::printf("  | %s\n", line.c_str());
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) std::printf("== hot patch: hotpatch_sim failed (status %d)\n", status);
    int tally = run_sharetally(run);
    int sweep = run_storesweep(run);
    int audit = run_mapaudit(run);
    return ok && tally == 0 && sweep == 0 && audit == 0 ? 0 : 1;
}
