// mapaudit's claim pass over the exception tables beside cat.
//  - the claim pass (check mode, as the program runs it) over a family of a base and 31
//    snapshots, each with 3100 level-3 tables of one data page (about 100,000 table pages of
//    16 KiB in the SA, 1.5 GiB), with -i 1, 8, 16 and 64: GiB of table pages per second from the
//    pass's own elapsed time, beside cat of the family's SA image to /dev/null. Warm: cat runs and
//    a first pass runs before anything counts.
//    Target: with 16 threads at least 50% of cat's GiB/s. A check runs on one CPU (its process
//    set-up), so more threads overlap the page reads rather than compute side by side.
// Each figure is the best of several rounds.
//   mapaudit_excp_bench [rounds, default 3]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "daemon.h"
#include "family_bench.h"
#include "famgen/famgen.h"


namespace {

const int kVolumes = 32, kTables = 3100;


// The pass's elapsed time from its ending time stamp, -1 when the run did not reach it.
double pass_seconds(int threads, const std::string &out)
{
    mapaudit_bench::spawn({MAPAUDIT_BIN, "-n", "-i", std::to_string(threads), "fb"}, out);
    return mapaudit_bench::elapsed_seconds(out, "claim_excp_pages: ending at time");
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    if (rounds < 1)
        rounds = 1;
    const std::string root = mapaudit_bench::generate_family("mapaudit-excp-bench", kVolumes, kTables);
    if (root.empty())
        return 1;
    std::string error;
    aosd::Daemon daemon(root);
    if (!daemon.start(error)) {
        std::fprintf(stderr, "arrayosd: %s\n", error.c_str());
        return 1;
    }
    const std::string image = root + "/dev/qordev/vvsa/100", out = root + "/run.txt";
    // Every volume: its level-1 table, two level-2 tables and the level-3 tables.
    const double table_gib = kVolumes * (1.0 + 2.0 + kTables) * 16384.0 / (1 << 30);
    const double image_gib = static_cast<double>(std::filesystem::file_size(image)) / (1 << 30);
    mapaudit_bench::cat_seconds(image);
    mapaudit_bench::cat_seconds(image);
    bool ok = pass_seconds(1, out) > 0;
    double cat = 1e9;
    const int threads[] = {1, 8, 16, 64};
    double best[4] = {1e9, 1e9, 1e9, 1e9};
    for (int r = 0; r < rounds && ok; r++) {
        cat = std::min(cat, mapaudit_bench::cat_seconds(image));
        for (int k = 0; k < 4; k++) {
            double s = pass_seconds(threads[k], out);
            ok = ok && s > 0;
            best[k] = std::min(best[k], std::max(s, 0.001));
        }
    }
    daemon.stop();
    std::filesystem::remove_all(root);
    if (!ok) {
        std::printf("RESULT|mapaudit_excp|claim pass over 32 volumes|the run did not end its pass||not met\n");
        return 1;
    }
    const double cat_rate = image_gib / cat;
    std::printf("%-12s %10s %10s\n", "case", "seconds", "GiB/s");
    std::printf("%-12s %10.3f %10.2f\n", "cat", cat, cat_rate);
    for (int k = 0; k < 4; k++) {
        const double rate = table_gib / best[k], pct = 100.0 * rate / cat_rate;
        std::printf("%-12s %10.3f %10.2f\n", ("-i " + std::to_string(threads[k])).c_str(), best[k], rate);
        std::printf("RESULT|mapaudit_excp|claim pass over %.2f GiB of tables (32 volumes), %d thread%s|%.2f GiB/s, cat "
                    "%.2f GiB/s (%.0f%%)|%s|%s\n",
                    table_gib, threads[k], threads[k] > 1 ? "s" : "", rate, cat_rate, pct,
                    threads[k] == 16 ? "at least 50% of cat" : "(for scale)",
                    threads[k] != 16 ? "-" : pct >= 50.0 ? "met" : "not met");
    }
    return 0;
}
