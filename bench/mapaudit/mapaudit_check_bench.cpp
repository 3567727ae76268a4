// mapaudit's whole family check, and a fix of the same family, beside cat.
//  - a check (-n, the default pool) of a family of a base and 31 snapshots whose SA holds about
//    100,000 used pages (each volume with 3100 level-3 tables of one data page): GiB of admin
//    space per second from the run's own elapsed time, beside cat of the family's SA image to
//    /dev/null (the physical limit). Warm: cat and a first check run before anything counts.
//    Target: at least 50% of cat's GiB/s.
//  - a fix (-y) of the same family with 1% of its level-3 entries corrupt (a space id of 4: each
//    cleared, its data page freed), the image restored before each round.
//    Target: within 1.5 times the check's time.
// Each figure is the best of several rounds.
//   mapaudit_check_bench [rounds, default 3]
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "daemon.h"
#include "family_bench.h"
#include "famgen/famgen.h"
#include "famgen/seed.h"


namespace {

const int kVolumes = 32, kTables = 3100;
const size_t kPage = 16384;


// A run's elapsed time from its ending time stamp, -1 when it did not reach the verdict it should.
double run_seconds(const char *mode, const std::string &verdict, const std::string &out)
{
    mapaudit_bench::spawn({MAPAUDIT_BIN, mode, "fb"}, out);
    return mapaudit_bench::elapsed_seconds(out, "mapaudit: ending at time", verdict);
}

uint64_t entry(const std::string &img, uint64_t blk, size_t i)
{
    uint64_t raw;
    memcpy(&raw, &img[blk * 512 + i * 8], sizeof raw);
    return raw;
}

uint64_t blk_of(uint64_t raw)
{
    return (raw >> 12) * 32;
}

// Gives every hundredth level-3 data entry of the family a space id of 4; the count changed.
size_t corrupt_entries(std::string &img, const famgen::Seed &seed)
{
    size_t seen = 0, changed = 0;
    for (const vvol_t &v : seed.vvols) {
        uint64_t elroot;
        memcpy(&elroot, &v.v_elroot, sizeof elroot);
        const uint64_t l1 = blk_of(entry(img, blk_of(elroot), 2));
        for (size_t i1 = 0; i1 < 2048; i1++) {
            const uint64_t e1 = entry(img, l1, i1);
            if ((e1 & 7) != 3)
                continue;
            for (size_t i2 = 0; i2 < 2048; i2++) {
                const uint64_t e2 = entry(img, blk_of(e1), i2);
                if ((e2 & 7) != 3)
                    continue;
                const uint64_t l3 = blk_of(e2);
                for (size_t i3 = 0; i3 < 2048; i3++) {
                    uint64_t e3 = entry(img, l3, i3);
                    if ((e3 & 7) != 1 || ++seen % 100 != 0)
                        continue;
                    e3 = (e3 & ~(uint64_t{7} << 9)) | (uint64_t{4} << 9);
                    memcpy(&img[l3 * 512 + i3 * 8], &e3, sizeof e3);
                    changed++;
                }
            }
        }
    }
    return changed;
}

// The image rewritten and on disk, so that its writeback does not run under the next run.
bool put(const std::string &path, const std::string &img)
{
    FILE *f = fopen(path.c_str(), "r+b");
    if (f == nullptr)
        return false;
    bool ok = fwrite(img.data(), 1, img.size(), f) == img.size() && fflush(f) == 0 && fsync(fileno(f)) == 0;
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    if (rounds < 1)
        rounds = 1;
    const std::string root = mapaudit_bench::generate_family("mapaudit-check-bench", kVolumes, kTables);
    std::string error;
    famgen::Seed seed;
    if (root.empty())
        return 1;
    if (!famgen::read_seed(famgen::seed_path(root), seed, error)) {
        std::fprintf(stderr, "famgen: %s\n", error.c_str());
        std::filesystem::remove_all(root);
        return 1;
    }
    aosd::Daemon daemon(root);
    if (!daemon.start(error)) {
        std::fprintf(stderr, "arrayosd: %s\n", error.c_str());
        return 1;
    }
    const std::string image = root + "/dev/qordev/vvsa/100", out = root + "/run.txt";
    std::string clean;
    {
        std::ifstream in(image, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        clean = ss.str();
    }
    std::string broken = clean;
    const size_t corrupt = corrupt_entries(broken, seed);
    const double image_gib = static_cast<double>(clean.size()) / (1 << 30);
    mapaudit_bench::cat_seconds(image);
    mapaudit_bench::cat_seconds(image);
    const std::string consistent = "Adm volume for vv family 'fb' is consistent.", fixed = "is fixed to be consistent.";
    bool ok = run_seconds("-n", consistent, out) > 0;
    double cat = 1e9, check = 1e9, fix = 1e9;
    for (int r = 0; r < rounds && ok; r++) {
        cat = std::min(cat, mapaudit_bench::cat_seconds(image));
        double c = run_seconds("-n", consistent, out);
        ok = put(image, broken) && c > 0;
        mapaudit_bench::cat_seconds(image); // the restored image warm, as the checked one was
        double f = ok ? run_seconds("-y", fixed, out) : -1;
        ok = ok && f > 0 && put(image, clean);
        check = std::min(check, std::max(c, 0.001));
        fix = std::min(fix, std::max(f, 0.001));
    }
    daemon.stop();
    std::filesystem::remove_all(root);
    if (!ok) {
        std::printf("RESULT|mapaudit_check|family check over 32 volumes|the run did not reach its verdict||not met\n");
        return 1;
    }
    const double cat_rate = image_gib / cat, rate = image_gib / check, pct = 100.0 * rate / cat_rate;
    std::printf("%-14s %10s %10s\n", "case", "seconds", "GiB/s");
    std::printf("%-14s %10.3f %10.2f\n", "cat", cat, cat_rate);
    std::printf("%-14s %10.3f %10.2f\n", "check", check, rate);
    std::printf("%-14s %10.3f %10.2f  (%zu entries corrupt)\n", "fix 1%", fix, image_gib / fix, corrupt);
    std::printf("RESULT|mapaudit_check|check of a family of 32 volumes, %.2f GiB of admin space (100,000 used pages), "
                "default pool|%.2f GiB/s, cat %.2f GiB/s (%.0f%%)|at least 50%% of cat|%s\n",
                image_gib, rate, cat_rate, pct, pct >= 50.0 ? "met" : "not met");
    std::printf("RESULT|mapaudit_check|fix of the same family with 1%% of its entries corrupt (%zu)|%.2f s, check "
                "%.2f s (%.2fx)|within 1.5x the check|%s\n",
                corrupt, fix, check, fix / check, fix <= 1.5 * check ? "met" : "not met");
    return 0;
}
