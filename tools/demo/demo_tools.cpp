// The main job's array-tools step: the hot patch loaded into the kernel harness (hotpatch_sim),
// a page-table fetch retried through a busy I/O gate, the rollback, and the module's printk lines;
// then sharetally's dedup estimate of generated volumes beside the fixture's exact count.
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

std::string journal_field(const std::string &line, const std::string &key) {
    std::string k = " " + key + "=", l = " " + line;
    size_t at = l.find(k);
    if (at == std::string::npos) return "";
    at += k.size();
    std::string v = l.substr(at, l.find(' ', at) - at);
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    return v;
}

int run_sharetally(const DemoRun &run) {
    std::string sim = run.build + "/sim/arrayos";
    ArrayLauncher array(1000, run.root);
    array.set_arrayctl(sim + "/arrayctl");
    std::string why;
    std::printf("== sharetally: the dedup estimate of three generated volumes (famgen's fixture, arrayosd):\n");
    if (!array.ok() || !array.generate(sim + "/famgen/famgen", kTallyRecipe, why) ||
        !array.start(sim + "/arrayosd", why)) {
        std::printf("== sharetally: the simulated array did not start: %s\n", why.c_str());
        return 1;
    }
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
    return ok && tally == 0 ? 0 : 1;
}
