// mapaudit's admin page reads beside pread.
//  - admvvio: 16 KiB reads of pages spread over an admin device of N pages (default 100,000),
//    from 1, 8 and 64 threads, beside pread of the same pages from as many threads on one
//    descriptor. The image is written once and read whole before timing, so both read warm
//    pages. Target: admvvio at least 80% of pread's reads per second at each thread count.
// Each figure is the best of several rounds.
//   mapaudit_io_bench [pages, default 100000] [reads per round, default 200000] [rounds, default 3]
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "mapaudit.h"
#include "mapaudit_io.h"

namespace {

using Clock = std::chrono::steady_clock;

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

// The pages a thread reads: spread over the image by a multiplicative step.
uint64_t page_of(uint64_t thread, uint64_t i, uint64_t pages)
{
    return (thread * 7919 + i * 104729) % pages;
}

template <typename Read> double reads_per_second(int threads, uint64_t reads, uint64_t pages, Read read)
{
    uint64_t per = reads / static_cast<uint64_t>(threads);
    std::vector<std::thread> ts;
    auto t0 = Clock::now();
    for (int t = 0; t < threads; t++) {
        ts.emplace_back([&, t] {
            std::vector<uint8_t> buf(PAGE_SIZE);
            for (uint64_t i = 0; i < per; i++)
                read(page_of(static_cast<uint64_t>(t), i, pages), buf.data());
        });
    }
    for (std::thread &t : ts)
        t.join();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return static_cast<double>(per * static_cast<uint64_t>(threads)) / s;
}

} // namespace

int main(int argc, char **argv)
{
    uint64_t pages = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    uint64_t reads = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200000;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    char tmpl[] = "/tmp/mapaudit_io_bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return 1;
    std::string root = tmpl;
    std::system(("mkdir -p " + root + "/dev/qordev/vvsa").c_str());
    setenv("QOR_ROOT", root.c_str(), 1);
    std::string dev = root + "/dev/qordev/vvsa/1";
    int fd = open(dev.c_str(), O_RDWR | O_CREAT, 0600);
    std::vector<uint8_t> page(PAGE_SIZE);
    for (uint64_t p = 0; p < pages; p++) {
        for (size_t i = 0; i < page.size(); i += 8)
            page[i] = static_cast<uint8_t>(p + i);
        if (pwrite(fd, page.data(), PAGE_SIZE, static_cast<off_t>(p * PAGE_SIZE)) != PAGE_SIZE)
            return 1;
    }
    for (uint64_t p = 0; p < pages; p++) {
        if (pread(fd, page.data(), PAGE_SIZE, static_cast<off_t>(p * PAGE_SIZE)) != PAGE_SIZE)
            return 1;
    }

    vvol_t base{};
    base.v_id = 1;
    base.v_parent = NODSK;
    base.v_snp[0].vvsn_space.vvsp_sz = pages * ADM_PAGE_BLOCKS;
    init_fd_pool(&vvsa_cfpl);

    std::printf("%-8s %14s %14s %6s\n", "threads", "admvvio/s", "pread/s", "ratio");
    for (int threads : {1, 8, 64}) {
        double best_adm = 0, best_pread = 0;
        for (int r = 0; r < rounds; r++) {
            best_adm = std::max(best_adm, reads_per_second(threads, reads, pages, [&](uint64_t p, uint8_t *buf) {
                admvvio(&base, DO_READ, p * ADM_PAGE_BLOCKS, buf, PAGE_SIZE);
            }));
            best_pread = std::max(best_pread, reads_per_second(threads, reads, pages, [&](uint64_t p, uint8_t *buf) {
                if (pread(fd, buf, PAGE_SIZE, static_cast<off_t>(p * PAGE_SIZE)) != PAGE_SIZE)
                    std::exit(1);
            }));
        }
        double pct = 100.0 * best_adm / best_pread;
        std::printf("%-8d %14.0f %14.0f %5.0f%%\n", threads, best_adm, best_pread, pct);
        std::printf("RESULT|mapaudit|admvvio 16 KiB reads, %llu-page image, %d thread%s, warm|%.0f reads/s, pread "
                    "%.0f (%.0f%%)|at least 80%% of pread|%s\n",
                    static_cast<unsigned long long>(pages), threads, threads == 1 ? "" : "s", best_adm, best_pread,
                    pct, pct >= 80.0 ? "met" : "not met");
    }
    clear_fd_pool(&vvsa_cfpl);
    close(fd);
    nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
