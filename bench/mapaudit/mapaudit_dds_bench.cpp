// mapaudit's dedup group check: the bitmap passes beside bare passes over the same memory, and a
// whole group check and collection against the array model.
//  - pruning (store AND NOT client, its bits counted) over the two 512 MiB bitmaps, every word
//    of both marked, beside a bare AND-NOT and popcount pass over the same words.
//    Target: at least 50% of the bare pass's GiB/s.
//  - the collection's region walk over the 512 MiB client bitmap, every chunk marked (2^21
//    regions, handed on 512 at a time to a sender that only counts them), beside a bare popcount
//    pass over the same words. Target: at least 50% of the bare pass's GiB/s.
//  - a check (-m -n -s) of a store of 1,000,000 pages with 16 clients, and a check with the
//    collection of its 10,000 unreferenced pages (-m -y -s), each from the run's own elapsed time.
// Each bitmap figure is the best of several rounds; the check is the best of the rounds, the
// collection runs once (it frees what it finds).
//   mapaudit_dds_bench [rounds, default 3]
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "call.h"
#include "daemon.h"
#include "family_bench.h"
#include "famgen/famgen.h"
#include "mapaudit_dds.h"

namespace {

using Clock = std::chrono::steady_clock;

const double kGiB = 1024.0 * 1024 * 1024;
const int kClients = 16;
const uint64_t kStorePages = 1000000, kGarbage = 10000;

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Every word of both bitmaps marked, from a fixed sequence.
void fill_bitmaps()
{
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (uint8_t *b : {dds_crc_bmap, ddc_crc_bmap}) {
        uint64_t *w = reinterpret_cast<uint64_t *>(b);
        for (uint64_t i = 0; i < DDS_BMAP_BYTES / 8; i++) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w[i] = x | 1;
        }
    }
}

volatile uint64_t g_sink;

// The bare passes: the same words in the same 32-word chunks, nothing else done with them.
double bare_and_not()
{
    uint64_t *__restrict s = reinterpret_cast<uint64_t *>(dds_crc_bmap);
    const uint64_t *__restrict c = reinterpret_cast<const uint64_t *>(ddc_crc_bmap);
    auto t0 = Clock::now();
    uint64_t n = 0;
    for (uint64_t i = 0; i < DDS_BMAP_BYTES / 8; i += 32) {
        for (uint64_t j = i; j < i + 32; j++) {
            const uint64_t v = s[j] & ~c[j];
            s[j] = v;
            n += static_cast<uint64_t>(__builtin_popcountll(v));
        }
    }
    g_sink = n;
    return since(t0);
}

double bare_popcount()
{
    const uint64_t *__restrict c = reinterpret_cast<const uint64_t *>(ddc_crc_bmap);
    auto t0 = Clock::now();
    uint64_t n = 0;
    for (uint64_t i = 0; i < DDS_BMAP_BYTES / 8; i += 32) {
        for (uint64_t j = i; j < i + 32; j++)
            n += static_cast<uint64_t>(__builtin_popcountll(c[j]));
    }
    g_sink = n;
    return since(t0);
}

uint64_t g_regions;

bool count_regions(vv_gc_dds_t *req, uint64_t *)
{
    g_regions += static_cast<uint64_t>(req->vgd_cnt);
    req->vgd_cnt = 0;
    return true;
}

std::string recipe()
{
    std::ostringstream r;
    r << "nodes 2\nstore bs\nid 100\nsa 64M\nsd 16G\nsize 32G\npages " << kStorePages << "\ngarbage " << kGarbage
      << "\n";
    for (int i = 1; i <= kClients; i++)
        r << "client bc" << i << " store=bs\nid " << 100 + 10 * i << "\nsa 32M\nsd 64M\nsize 4G\npages 10\n";
    return r.str();
}

// A run's elapsed time from its ending time stamp, -1 when its output lacks the line it must hold.
double run_seconds(const std::vector<std::string> &args, const std::string &must, const std::string &out)
{
    std::vector<std::string> argv = {MAPAUDIT_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    mapaudit_bench::spawn(argv, out);
    return mapaudit_bench::elapsed_seconds(out, "mapaudit: ending at time", must);
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    if (rounds < 1)
        rounds = 1;

    // The bitmap passes, in process.
    dd_bmap_init();
    fill_bitmaps();
    mapaudit_gc_limit = 0xFFFFFFFFu;
    double bare = 1e9, prune = 1e9, pop = 1e9, walk = 1e9;
    bool walked = true;
    for (int r = 0; r < rounds; r++) {
        // AND-NOT of a word twice is the word once: every round works on the same picture.
        bare = std::min(bare, bare_and_not());
        auto t0 = Clock::now();
        g_sink = mapaudit_dds_bmap_prune();
        prune = std::min(prune, since(t0));
        pop = std::min(pop, bare_popcount());
        vv_gc_dds_t *req = static_cast<vv_gc_dds_t *>(calloc(1, sizeof(vv_gc_dds_t)));
        g_regions = 0;
        t0 = Clock::now();
        dds_gc_walk(req, count_regions);
        walk = std::min(walk, since(t0));
        walked = walked && g_regions == DDS_BMAP_BYTES / 256;
        free(req);
    }
    dd_bmap_release();
    const double two = 2.0 * DDS_BMAP_BYTES / kGiB, one = DDS_BMAP_BYTES / kGiB;
    const double prune_pct = 100.0 * bare / prune, walk_pct = 100.0 * pop / walk;

    // The whole group against the model.
    std::string tmpl = "/tmp/mapaudit-dds-bench.XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr)
        return 1;
    const std::string root = tmpl;
    ::setenv("QOR_ROOT", root.c_str(), 1);
    ::setenv("QOR_INTERVALS", "1000", 1);
    std::string error;
    if (!famgen::generate(recipe(), root, error)) {
        std::fprintf(stderr, "famgen: %s\n", error.c_str());
        std::filesystem::remove_all(root);
        return 1;
    }
    std::filesystem::create_directories(root + "/var/log/qor");
    aosd::Daemon daemon(root);
    if (!daemon.start(error)) {
        std::fprintf(stderr, "arrayosd: %s\n", error.c_str());
        std::filesystem::remove_all(root);
        return 1;
    }
    const std::string out = root + "/run.txt";
    double check = 1e9;
    bool ok = true;
    for (int r = 0; r < rounds && ok; r++) {
        double s = run_seconds({"-m", "-n", "-s", "bs"}, "Adm volume for vv family 'bc16' is consistent.", out);
        ok = s > 0;
        check = std::min(check, s);
    }
    // sysmgr starts the store once asked (after the two listings of the name and the group's).
    std::string said;
    aosd::ctl_call(daemon.model(), {"script", "MCVV_SHOW_SLICED_DIRECT", "nth=4", "times=always", "do", "vv", "change",
                                    "100", "v_started=1"},
                   said);
    char freed[64];
    std::snprintf(freed, sizeof freed, "DDS GC freed 0x%llx blocks", static_cast<unsigned long long>(kGarbage * 32));
    const double collect = ok ? run_seconds({"-m", "-y", "-s", "bs"}, freed, out) : -1;
    daemon.stop();
    std::filesystem::remove_all(root);

    std::printf("%-28s %10s %10s\n", "case", "seconds", "GiB/s");
    std::printf("%-28s %10.3f %10.2f\n", "bare AND-NOT and popcount", bare, two / bare);
    std::printf("%-28s %10.3f %10.2f\n", "pruning", prune, two / prune);
    std::printf("%-28s %10.3f %10.2f\n", "bare popcount", pop, one / pop);
    std::printf("%-28s %10.3f %10.2f\n", "region walk", walk, one / walk);
    std::printf("%-28s %10.3f\n", "group check", check);
    std::printf("%-28s %10.3f\n", "group check and collection", collect);
    std::printf("RESULT|mapaudit_dds|pruning of the two 512 MiB bitmaps, every word marked|%.2f GiB/s, bare AND-NOT and "
                "popcount %.2f GiB/s (%.0f%%)|at least 50%% of the bare pass|%s\n",
                two / prune, two / bare, prune_pct, prune_pct >= 50.0 ? "met" : "not met");
    std::printf("RESULT|mapaudit_dds|region walk of the 512 MiB client bitmap, every chunk marked|%.2f GiB/s, bare "
                "popcount %.2f GiB/s (%.0f%%)%s|at least 50%% of the bare pass|%s\n",
                one / walk, one / pop, walk_pct, walked ? "" : ", regions miscounted",
                walk_pct >= 50.0 && walked ? "met" : "not met");
    if (!ok || collect < 0) {
        std::printf("RESULT|mapaudit_dds|group check of a store of 1,000,000 pages with 16 clients|the run did not "
                    "reach its verdict||not met\n");
        return 1;
    }
    std::printf("RESULT|mapaudit_dds|group check of a store of 1,000,000 pages with 16 clients (-m -n -s)|%.2f s||-\n",
                check);
    std::printf("RESULT|mapaudit_dds|the same check and the collection of its 10,000 unreferenced pages (-m -y -s)|"
                "%.2f s||-\n",
                collect);
    return 0;
}
