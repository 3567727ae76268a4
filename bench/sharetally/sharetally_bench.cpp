// sharetally over 1 and 4 generated volumes (masters 0 to 3) of 2^16 data pages each, beside a
// plain sequential read of the same pages with CRC32C in this process (the physical limit of
// the job: every page read and summed once) and the read alone. The program runs as it does on
// the array, a child process talking to the array model (arrayosd), whose kernel reads and sums
// the pages. Target: at least half the read-and-CRC rate.
//   sharetally_bench [pages per volume, default 65536] [rounds, default 3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "array_launcher.h"
#include "famgen/seed.h"

namespace {

using Clock = std::chrono::steady_clock;

double secs_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Reads every page of the volumes' data files in order; with crc, sums each. Pages a second.
double read_rate(const std::string &root, int vols, bool crc, uint64_t &pages, uint32_t &sink)
{
    std::vector<uint8_t> page(16384);
    pages = 0;
    auto t0 = Clock::now();
    for (int v = 0; v < vols; v++) {
        famgen::DataFile df;
        std::string err;
        if (!df.open(root + "/var/lib/qor/sim/data/" + std::to_string(100 + v), err)) {
            std::fprintf(stderr, "sharetally_bench: %s\n", err.c_str());
            std::exit(1);
        }
        for (size_t i = 0; i < df.blocks().size(); i++) {
            df.page(i, page.data());
            sink ^= crc ? famgen::crc32c(page.data(), page.size()) : page[i % page.size()];
            pages++;
        }
    }
    return static_cast<double>(pages) / secs_since(t0);
}

void result(const std::string &what, const std::string &figure, const std::string &target, bool met)
{
    std::printf("RESULT|sharetally|%s|%s|%s|%s\n", what.c_str(), figure.c_str(), target.c_str(), met ? "met" : "not met");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    long per = argc > 1 ? std::atol(argv[1]) : 65536;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::string recipe = "seed 5\nnodes 4\n";
    for (int v = 0; v < 4; v++)
        recipe += "family v" + std::to_string(v) + "\nid " + std::to_string(100 + v) + "\nsize " +
                  std::to_string(per) + "p\npages " + std::to_string(per) + "\nstarted\ndata yes\ndup 0.3\n";
    ArrayLauncher array(1);
    array.set_arrayctl(ARRAYCTL);
    std::string why;
    if (!array.ok() || !array.generate(FAMGEN, recipe, why) || !array.start(ARRAYOSD, why)) {
        std::fprintf(stderr, "sharetally_bench: %s\n", why.c_str());
        return 1;
    }
    std::printf("%-10s %12s %10s %14s %10s %14s %10s\n", "volumes", "pages/s", "MB/s", "read+CRC p/s", "MB/s",
                "read p/s", "MB/s");
    for (int vols : {1, 4}) {
        std::vector<std::string> args{SHARETALLY};
        for (int v = 0; v < vols; v++)
            args.push_back("v" + std::to_string(v));
        double best = 0, best_crc = 0, best_read = 0;
        uint64_t pages = 0;
        uint32_t sink = 0;
        // Rounds taking turns, the best of each: the machine is shared.
        for (int r = 0; r < rounds; r++) {
            best_crc = std::max(best_crc, read_rate(array.root(), vols, true, pages, sink));
            best_read = std::max(best_read, read_rate(array.root(), vols, false, pages, sink));
            std::string out;
            auto t0 = Clock::now();
            int rc = array.run(args, 0, &out);
            double s = secs_since(t0);
            if (rc != 0) {
                std::fprintf(stderr, "sharetally_bench: sharetally ended with %d:\n%s", rc, out.c_str());
                return 1;
            }
            best = std::max(best, static_cast<double>(pages) / s);
        }
        auto mb = [](double pps) { return pps * 16384 / 1e6; };
        std::printf("%-10d %12.0f %10.1f %14.0f %10.1f %14.0f %10.1f\n", vols, best, mb(best), best_crc, mb(best_crc),
                    best_read, mb(best_read));
        char fig[256];
        std::snprintf(fig, sizeof fig, "%.0f pages/s, %.0f MB/s (read+CRC %.0f pages/s, %.0f MB/s; read %.0f MB/s)",
                      best, mb(best), best_crc, mb(best_crc), mb(best_read));
        result(std::to_string(vols) + (vols == 1 ? " volume" : " volumes") + " of " + std::to_string(per) + " pages",
               fig, ">= 50% of read+CRC", best >= 0.5 * best_crc);
        if (sink == 1)
            std::printf("\n");
    }
    return 0;
}
