// mapaudit's page claims beside a bare loop.
//  - claim_page over every page of the SD records of a family of N pages (default 1,000,000;
//    123 L2 bitmaps of 8192 pages), from 1 and 16 threads (each a contiguous share of the pages),
//    beside a bare loop clearing the same bits in one bitmap. Targets: claims at least 30% of the
//    bare loop's bits per second on one thread; with 16 threads at least 4x one thread's claims.
// Each figure is the best of several rounds; the records are made afresh for each round.
//   mapaudit_claim_bench [pages, default 1000000] [rounds, default 5]
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "mapaudit.h"
#include "mapaudit_claim.h"
#include "mapaudit_io.h"
#include "mapaudit_l2toc.h"

namespace {

using Clock = std::chrono::steady_clock;

// The SD records the L2TOC reader would build for a space of the given pages.
void make_records(uint64_t pages)
{
    const uint32_t n = static_cast<uint32_t>((pages + ADM_SD_L2BMAP_PAGES - 1) / ADM_SD_L2BMAP_PAGES);
    l2har5[0] = static_cast<admpage_t *>(qor_alloc(sizeof(admpage_t) * (n + 1)));
    for (uint32_t k = 0; k < n; k++) {
        admpage_t &r = l2har5[0][k];
        dlist_init(&r.ap_link);
        qor_mutex_init(&r.ap_mtx);
        uint64_t left = pages - uint64_t{k} * ADM_SD_L2BMAP_PAGES;
        r.ap_mbmtoc.bmtoc_magic = BMAP_AR5_L2H_MAGIC;
        r.ap_mbmtoc.bmtoc_bid = SD_ID;
        r.ap_mbmtoc.bmtoc_seq = k;
        r.ap_mbmtoc.bmtoc_off = uint64_t{k} * ADM_SD_L2BMAP_PAGES * ADM_PAGE_BLOCKS;
        r.ap_mbmtoc.bmtoc_ntotal = r.ap_mbmtoc.bmtoc_nfree =
            static_cast<uint32_t>(std::min<uint64_t>(left, ADM_SD_L2BMAP_PAGES));
    }
    l2har5[0][n].ap_mbmtoc.bmtoc_off = ADM_END_OFF;
    l2har5cnt[0] = n;
}

void drop_records()
{
    free_admpagearray(l2har5[0], l2har5cnt[0] + 1);
    l2har5[0] = nullptr;
    l2har5cnt[0] = 0;
}

double claims_per_second(int threads, uint64_t pages, bool &ok)
{
    make_records(pages);
    std::vector<std::thread> ts;
    std::vector<int> bad(static_cast<size_t>(threads), 0);
    const uint64_t share = (pages + static_cast<uint64_t>(threads) - 1) / static_cast<uint64_t>(threads);
    auto t0 = Clock::now();
    for (int t = 0; t < threads; t++) {
        ts.emplace_back([&, t] {
            uint64_t lo = share * static_cast<uint64_t>(t), hi = std::min(pages, lo + share);
            // A result of its own: the threads' results side by side would share one cache line.
            int failed = 0;
            for (uint64_t p = lo; p < hi; p++)
                failed |= claim_page(p * ADM_PAGE_BLOCKS, p, AR_TYPE_SD, 0, nullptr, 100 + t);
            bad[static_cast<size_t>(t)] = failed;
        });
    }
    for (std::thread &t : ts)
        t.join();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    for (int b : bad)
        ok = ok && b == 0;
    drop_records();
    return static_cast<double>(pages) / s;
}

double bare_bits_per_second(uint64_t pages)
{
    std::vector<uint64_t> bits((pages + 63) / 64, ~uint64_t{0});
    auto t0 = Clock::now();
    for (uint64_t p = 0; p < pages; p++)
        bits[p / 64] &= ~(uint64_t{1} << (p % 64));
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    // Keep the loop's work.
    volatile uint64_t sink = bits[pages / 128];
    (void)sink;
    return static_cast<double>(pages) / s;
}

} // namespace

int main(int argc, char **argv)
{
    uint64_t pages = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    loglevel = 0;
    bool ok = true;
    double bare = 0, one = 0, sixteen = 0;
    for (int r = 0; r < rounds; r++) {
        bare = std::max(bare, bare_bits_per_second(pages));
        one = std::max(one, claims_per_second(1, pages, ok));
        sixteen = std::max(sixteen, claims_per_second(16, pages, ok));
    }
    if (!ok) {
        std::printf("RESULT|mapaudit|claim_page|a claim failed||not met\n");
        return 1;
    }
    double pct = 100.0 * one / bare, speedup = sixteen / one;
    std::printf("%-10s %14s\n", "case", "per second");
    std::printf("%-10s %14.0f\n", "bare loop", bare);
    std::printf("%-10s %14.0f\n", "1 thread", one);
    std::printf("%-10s %14.0f\n", "16 threads", sixteen);
    std::printf("RESULT|mapaudit|claim_page over the SD records of a %llu-page family, 1 thread|%.0f claims/s, bare "
                "loop %.0f bits/s (%.0f%%)|at least 30%% of the bare loop|%s\n",
                static_cast<unsigned long long>(pages), one, bare, pct, pct >= 30.0 ? "met" : "not met");
    std::printf("RESULT|mapaudit|claim_page over the SD records of a %llu-page family, 16 threads|%.0f claims/s "
                "(%.1fx 1 thread)|at least 4x 1 thread|%s\n",
                static_cast<unsigned long long>(pages), sixteen, speedup, speedup >= 4.0 ? "met" : "not met");
    return 0;
}
