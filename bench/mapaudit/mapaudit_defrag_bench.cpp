// mapaudit's defragmentation marking and choice.
//  - mark_defrag_range over N candidate pages (default 1,000,000) of 16 volumes, one volume a
//    thread, in runs of 16 adjacent pages one page apart, the owner cycle giving each half of
//    0x80000 blocks to one of two nodes; the requests go to the kernel model in this process,
//    which answers at once; the workers persist over the rounds, as the claim pass's pool does.
//    Beside it one thread builds the same regions in a plain loop, sending nothing. Target: 16
//    threads mark at least 25% of the plain loop's pages per second.
//  - generate_defrag_pgs over 100,000 SD L2 bitmaps of random free counts: milliseconds.
// Each figure is the best of several rounds.
//   mapaudit_defrag_bench [pages, default 1000000] [rounds, default 3]
#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon.h"
#include "famgen/famgen.h"
#include "famgen/seed.h"
#include "mapaudit.h"
#include "mapaudit_defrag.h"
#include "mapaudit_family.h"
#include "mapaudit_l2toc.h"
#include "mapaudit_sysmgr.h"

namespace {

using Clock = std::chrono::steady_clock;
const int kVolumes = 16;

// The i-th page of a volume: runs of 16 adjacent pages, a page left out between runs.
uint64_t page_va(uint64_t i)
{
    return ((i / 16) * 17 + i % 16) * 32;
}

int owner(uint64_t va)
{
    return va % 0x80000 < 0x40000 ? 0 : 1;
}

// The run's statistics and requests forgotten, the owner cycle kept.
void reset_run()
{
    const vvreclaim_t cycle = data_owner_cycles;
    defrag_reset_run();
    data_owner_cycles = cycle;
}

// The 16 workers, kept over the rounds as the claim pass's pool keeps its threads (and with
// them their connections to the kernel).
class Markers {
public:
    explicit Markers(uint64_t share) : share_(share)
    {
        for (int t = 0; t < kVolumes; t++)
            ts_.emplace_back([this, t] { work(t); });
    }
    ~Markers()
    {
        {
            std::lock_guard<std::mutex> g(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        for (std::thread &t : ts_)
            t.join();
    }
    // One round: every worker marks its volume's pages and flushes; the seconds it took.
    double round(bool &ok)
    {
        std::unique_lock<std::mutex> g(mu_);
        done_ = 0;
        failed_ = 0;
        auto t0 = Clock::now();
        gen_++;
        cv_.notify_all();
        cv_.wait(g, [this] { return done_ == kVolumes; });
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        ok = ok && failed_ == 0;
        return s;
    }

private:
    void work(int t)
    {
        const uint32_t id = 100 + static_cast<uint32_t>(t);
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> g(mu_);
                cv_.wait(g, [&] { return stop_ || gen_ != seen; });
                if (stop_)
                    return;
                seen = gen_;
            }
            int failed = 0;
            for (uint64_t i = 0; i < share_; i++)
                failed |= mark_defrag_range(id, page_va(i), AR_TYPE_SD);
            flush_defrag_ioctls(mvid2vvol[id]);
            std::lock_guard<std::mutex> g(mu_);
            failed_ |= failed;
            if (++done_ == kVolumes)
                cv_.notify_all();
        }
    }
    const uint64_t share_;
    std::vector<std::thread> ts_;
    std::mutex mu_;
    std::condition_variable cv_;
    uint64_t gen_ = 0;
    int done_ = 0, failed_ = 0;
    bool stop_ = false;
};

double marked_per_second(Markers &markers, uint64_t pages, bool &ok, uint64_t &requests)
{
    reset_run();
    const double s = markers.round(ok);
    ok = ok && atomic_read(&failed_defrag_ioctl[SD_ID]) == 0;
    requests = static_cast<uint64_t>(atomic_read(&total_defrag_ioctl[SD_ID]));
    return static_cast<double>(pages / kVolumes * kVolumes) / s;
}

// The same regions in one thread: a region grows while the next page follows it, 256 regions
// make a request (counted, not sent).
double plain_per_second(uint64_t pages, uint64_t &requests)
{
    const uint64_t share = pages / kVolumes;
    struct Pending {
        vvregion_t r[VR_MAX_REGIONS];
        unsigned n = 0;
    };
    std::vector<Pending> pend(kVolumes * 2);
    requests = 0;
    auto t0 = Clock::now();
    for (int v = 0; v < kVolumes; v++) {
        for (uint64_t i = 0; i < share; i++) {
            const uint64_t va = page_va(i);
            Pending &p = pend[static_cast<size_t>(v * 2 + owner(va))];
            if (p.n != 0 && p.r[p.n - 1].sr_start_block + p.r[p.n - 1].sr_num_blks == va) {
                p.r[p.n - 1].sr_num_blks += 32;
                continue;
            }
            if (p.n == VR_MAX_REGIONS) {
                requests++;
                p.n = 0;
            }
            p.r[p.n++] = {va, 32};
        }
    }
    for (Pending &p : pend)
        requests += p.n != 0;
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    volatile uint64_t sink = pend[0].r[0].sr_num_blks;
    (void)sink;
    return static_cast<double>(share * kVolumes) / s;
}

double choice_ms(uint32_t bitmaps, unsigned seed)
{
    reset_run();
    l2har5[0] = static_cast<admpage_t *>(qor_alloc(sizeof(admpage_t) * (bitmaps + 1)));
    std::mt19937 rng(seed);
    for (uint32_t k = 0; k < bitmaps; k++) {
        admpage_t &r = l2har5[0][k];
        r.ap_mbmtoc.bmtoc_seq = k;
        r.ap_free_cnt = static_cast<uint16_t>(rng() % 8193);
        r.ap_use_cnt = static_cast<uint16_t>(8192 - r.ap_free_cnt);
    }
    l2har5cnt[0] = bitmaps;
    auto t0 = Clock::now();
    generate_defrag_pgs(AR_TYPE_SD);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    qor_free(l2har5[0]);
    l2har5[0] = nullptr;
    l2har5cnt[0] = 0;
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    const uint64_t pages = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (rounds < 1)
        rounds = 1;
    std::string root = "/tmp/mapaudit-defrag-bench.XXXXXX";
    if (::mkdtemp(root.data()) == nullptr)
        return 1;
    ::setenv("QOR_ROOT", root.c_str(), 1);
    ::setenv("QOR_INTERVALS", "1000", 1);
    std::ostringstream recipe;
    recipe << "nodes 2\n";
    for (int v = 0; v < kVolumes; v++)
        recipe << "family f" << v << "\nid " << 100 + v << "\nsa 32M\nsd 64M\nsize 4G\npages 1\n";
    std::string error;
    famgen::Seed seed;
    if (!famgen::generate(recipe.str(), root, error) || !famgen::read_seed(famgen::seed_path(root), seed, error)) {
        std::fprintf(stderr, "famgen: %s\n", error.c_str());
        return 1;
    }
    aosd::Daemon daemon(root);
    if (!daemon.start(error)) {
        std::fprintf(stderr, "arrayosd: %s\n", error.c_str());
        return 1;
    }
    vvs = static_cast<vvol_t *>(qor_alloc(sizeof(vvol_t) * seed.vvols.size()));
    std::copy(seed.vvols.begin(), seed.vvols.end(), vvs);
    vvcnt = static_cast<uint16_t>(seed.vvols.size());
    init_mvid_lookup(vvs, vvcnt);
    loglevel = -1;
    l2defrag = 1;
    dfg_var_max_defrag_ioctl_gb = 64; // every page of the run within the nodes' limits
    data_owner_cycles.vr_op_sz = 0x80000;
    data_owner_cycles.vr_sregion[1] = {0x40000, 1};
    data_owner_cycles.vr_sregion_num = 2;
    init_defrag_config();

    bool ok = true;
    double marked = 0, plain = 0, choice = 1e9;
    uint64_t sent = 0, built = 0;
    Markers markers(pages / kVolumes);
    for (int r = 0; r < rounds; r++) {
        plain = std::max(plain, plain_per_second(pages, built));
        marked = std::max(marked, marked_per_second(markers, pages, ok, sent));
        choice = std::min(choice, choice_ms(100000, static_cast<unsigned>(r + 1)));
    }
    daemon.stop();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    if (!ok || sent != built) {
        std::printf("RESULT|mapaudit_defrag|mark_defrag_range|a mark or a request failed, or %llu requests against "
                    "the plain loop's %llu||not met\n",
                    static_cast<unsigned long long>(sent), static_cast<unsigned long long>(built));
        return 1;
    }
    const double pct = 100.0 * marked / plain;
    std::printf("%-22s %14s\n", "case", "pages/s");
    std::printf("%-22s %14.0f\n", "plain loop, 1 thread", plain);
    std::printf("%-22s %14.0f\n", "mark_defrag_range x16", marked);
    std::printf("requests %llu, generate_defrag_pgs %.2f ms\n", static_cast<unsigned long long>(sent), choice);
    std::printf("RESULT|mapaudit_defrag|mark_defrag_range, %llu candidate pages, 16 threads, %llu requests|%.0f "
                "pages/s, plain loop %.0f (%.0f%%)|at least 25%% of the plain loop|%s\n",
                static_cast<unsigned long long>(pages), static_cast<unsigned long long>(sent), marked, plain, pct,
                pct >= 25.0 ? "met" : "not met");
    std::printf("RESULT|mapaudit_defrag|generate_defrag_pgs over 100,000 SD L2 bitmaps|%.2f ms|-|-\n", choice);
    return 0;
}
