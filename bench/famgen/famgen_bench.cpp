// famgen_bench [volumes] [runs]: a family of a base and volumes-1 snapshots whose SA holds about
// 3,125 used pages per volume (100,000 with the default 32: 1.6 GiB) is written by famgen beside
// dd writing as many bytes, and validated beside cat reading its image (page cache warm); then the
// time to write a store of 2^38 blocks (2^33 pages). Figures are the medians of the runs.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "famgen/famgen.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs `fn` `runs` times and returns the median wall time in seconds. With an even count it takes
// the upper of the two middle times: 4 runs give index 2, the third fastest. `runs` must be at
// least 1, or there is no element to return. `ok` is only ever cleared here, so one failure sticks
// across calls that share it.
double seconds_of(const std::function<bool()> &fn, int runs, bool &ok)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        auto a = Clock::now();
        // `fn()` stands first so that it still runs after an earlier failure; the other way round,
        // && would skip it and an empty run would be timed.
        ok = fn() && ok;
        t.push_back(std::chrono::duration<double>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void result(const std::string &c, const std::string &fig, const std::string &target, bool met)
{
    std::printf("RESULT|famgen|%s|%s|%s|%s\n", c.c_str(), fig.c_str(), target.c_str(), met ? "met" : "not met");
}

} // namespace

int main(int argc, char **argv)
{
    int vols = argc > 1 ? std::atoi(argv[1]) : 32;
    int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    // atoi gives 0 for text that is no number, so such arguments end here too.
    if (vols < 1 || runs < 1) {
        std::fprintf(stderr, "usage: famgen_bench [volumes] [runs]\n");
        return 2;
    }
    char tmpl[] = "/tmp/famgen-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string dir = tmpl, root = dir + "/root", image = root + "/dev/qordev/vvsa/100", dd = dir + "/dd.out";
    std::string recipe = "family big\nsize 1T\nlayout spread\npages 3125\n";
    if (vols > 1)
        recipe += "snapshots " + std::to_string(vols - 1) + " kind=ro pages=3125\n";
    std::string err;
    bool ok = true;
    double gen = seconds_of([&] { return famgen::generate(recipe, root, err); }, runs, ok);
    if (!ok) {
        std::fprintf(stderr, "famgen: %s\n", err.c_str());
        return 1;
    }
    struct stat st;
    stat(image.c_str(), &st);
    // st_blocks counts allocated 512-byte units, so holes in the image add nothing to `bytes`. The
    // MiB count for dd rounds up: one byte over 1 MiB gives 2.
    uint64_t bytes = static_cast<uint64_t>(st.st_blocks) * 512, mib = (bytes + (1 << 20) - 1) >> 20;
    // The rm is part of the timed command, so each dd run writes a new file.
    std::string ddcmd = "rm -f '" + dd + "' && dd if=/dev/zero of='" + dd + "' bs=1M count=" + std::to_string(mib) +
                        " status=none";
    double ddt = seconds_of([&] { return std::system(ddcmd.c_str()) == 0; }, runs, ok);
    std::filesystem::remove(dd);
    std::vector<std::string> lines;
    // A run passes only if validate succeeds and `lines` holds exactly one line, which the result
    // below quotes.
    double val = seconds_of([&] { return famgen::validate(root, "big", lines, err) && lines.size() == 1; }, runs, ok);
    std::string catcmd = "cat '" + image + "' > /dev/null";
    double catt = seconds_of([&] { return std::system(catcmd.c_str()) == 0; }, runs, ok);
    uint64_t pages = bytes / 16384;
    double mb = static_cast<double>(bytes) / 1e6;
    char fig[256];
    snprintf(fig, sizeof fig, "%.0f MB/s (%llu used SA pages, %.2f s); dd %.0f MB/s: %.0f%%", mb / gen,
             static_cast<unsigned long long>(pages), gen, mb / ddt, 100 * ddt / gen);
    // Both rates cover the same bytes, so their ratio is just the times inverted: dd at 2 s and
    // famgen at 4 s give 0.5, which still meets the target.
    result("write the family", fig, ">= 50% of dd", ddt / gen >= 0.5);
    snprintf(fig, sizeof fig, "%.0f MB/s (%.2f s, %s); cat %.0f MB/s: %.0f%%", mb / val, val,
             lines.empty() ? "no output" : lines[0].c_str(), mb / catt, 100 * catt / val);
    result("validate the family", fig, ">= 50% of cat", catt / val >= 0.5 && lines.size() == 1);
    // The store's image is looked up under the same path, so the family's must be gone first.
    std::filesystem::remove_all(root);
    // A store of 2^33 pages whose tables reach past 2^32 pages.
    std::string store = "store st\nsize 0x4000000000\npages 3000\ngarbage 3000\n";
    double huge = seconds_of([&] { return famgen::generate(store, root, err); }, runs, ok);
    stat((root + "/dev/qordev/vvsa/100").c_str(), &st);
    // Allocated size beside apparent size (st_size), which differ when the image is sparse.
    snprintf(fig, sizeof fig, "%.3f s (image %.1f MiB on disk of %.1f MiB)", huge,
             static_cast<double>(st.st_blocks) * 512 / (1 << 20), static_cast<double>(st.st_size) / (1 << 20));
    result("write a store of 2^33 pages", fig, "-", ok);
    std::filesystem::remove_all(dir);
    // A missed target does not change the exit status; only a failed run does.
    return ok ? 0 : 1;
}
