// storesweep's real run, phase by phase, on a generated store of 2^22 pages (64 GiB, half of them
// garbage) with 8 DDC volumes, against the array model (arrayosd's kernel and system manager in
// this process, over its socket), with 1, 2 and 4 nodes online and "-s" 1, 8 and 64. Beside each
// phase, a baseline measured in the same run:
//   DDS scan   tables/s against a plain sequential pread of the same table pages of the admin
//              image (the physical limit); target at least half with -s 8
//   DDC scan   entries/s against a loop that only issues the same VVCMD_GET_PTBL requests (on as
//              many threads as the pool has); target at least half
//   reclaim    addresses/s per node against a loop sending the same addresses to the same nodes
//              in 16384-address requests, on a fresh copy of the store; target at least half
//   the whole run in store pages/s per node, and the resident memory of the two bitmaps.
// The run's steps are those of scan_this_dds, timed one by one; each scan's figure is the best of
// the run's and three scans alone before it.
//   storesweep_bench [pages of the store, default 4194304]
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "array_launcher.h"
#include "call.h"
#include "client.h"
#include "daemon.h"
#include "famgen/famgen.h"
#include "storesweep.h"
#include "storesweep_env.h"
#include "storesweep_mcall.h"

namespace {

using Clock = std::chrono::steady_clock;
const uint32_t kStore = 10;

double since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void result(const std::string &what, const std::string &figure, const std::string &target, bool met)
{
    std::printf("RESULT|storesweep|%s|%s|%s|%s\n", what.c_str(), figure.c_str(), target.c_str(), met ? "met" : "not met");
    std::fflush(stdout);
}

void die(const std::string &why)
{
    std::fprintf(stderr, "storesweep_bench: %s\n", why.c_str());
    std::exit(1);
}

// An array model serving a copy of the generated root.
struct Array {
    std::string root;
    std::unique_ptr<aosd::Daemon> daemon;
    Array(const std::string &tmpl, const std::string &dir, uint16_t online) : root(dir)
    {
        std::string cmd = "rm -rf '" + root + "' && cp -a --sparse=always '" + tmpl + "' '" + root + "'";
        if (std::system(cmd.c_str()) != 0)
            die("cannot copy " + tmpl);
        ::setenv("QOR_ROOT", root.c_str(), 1);
        arrayos::client::drop_all();
        daemon = std::make_unique<aosd::Daemon>(root);
        std::string why;
        if (!daemon->start(why))
            die(why);
        ctl({"set", "online", std::to_string(online)});
    }
    ~Array()
    {
        arrayos::client::drop_all();
        daemon->stop();
        daemon.reset();
        std::system(("rm -rf '" + root + "'").c_str());
    }
    std::string ctl(const std::vector<std::string> &w)
    {
        std::string out;
        if (!aosd::ctl_call(daemon->model(), w, out))
            die(out);
        return out;
    }
    std::vector<std::string> journal(const std::string &grep, uint64_t from)
    {
        return daemon->model().journal.lines(from, grep, 0);
    }
    // Every line from `from` on, from the journal's file: the model keeps only the newest in
    // memory, fewer than a reclaim of the whole store writes.
    std::vector<std::string> journal_file(const std::string &grep, uint64_t from)
    {
        daemon->model().journal.flush();
        std::ifstream f(root + "/var/log/qor/arrayosd.journal");
        std::vector<std::string> out;
        for (std::string l; std::getline(f, l);)
            if (std::strtoull(l.c_str(), nullptr, 10) >= from && l.find(grep) != std::string::npos)
                out.push_back(l);
        return out;
    }
    uint64_t next() { return daemon->model().journal.next(); }
};

// The store's table pages in the order a walk meets them: the level-1 table, then each level-2
// table with its level-3 tables.
std::vector<uint64_t> store_tables(int fd, const vtte_t &l1)
{
    std::vector<uint64_t> out{tte2dblk(&l1)};
    std::vector<vtte_t> t1(SS_PTBL_ENTRIES), t2(SS_PTBL_ENTRIES);
    if (admvvio(fd, tte2dblk(&l1), t1.data(), SS_PTBL_BYTES) != 0)
        die("cannot read the store's level-1 table");
    for (const vtte_t &e1 : t1) {
        if (dds_entry_kind(&e1, 1) != SS_DDS_FOLLOW)
            continue;
        out.push_back(tte2dblk(&e1));
        if (admvvio(fd, tte2dblk(&e1), t2.data(), SS_PTBL_BYTES) != 0)
            die("cannot read a level-2 table");
        for (const vtte_t &e2 : t2)
            if (dds_entry_kind(&e2, 2) == SS_DDS_FOLLOW)
                out.push_back(tte2dblk(&e2));
    }
    return out;
}

double pread_tables(const std::vector<uint64_t> &blocks)
{
    int fd = open_dds_vvsa();
    if (fd < 0)
        die("cannot open the store's admin device");
    std::vector<uint8_t> buf(SS_PTBL_BYTES);
    auto t0 = Clock::now();
    for (uint64_t b : blocks)
        if (pread(fd, buf.data(), buf.size(), static_cast<off_t>(b * 512)) != static_cast<ssize_t>(buf.size()))
            die("short read of a table page");
    double s = since(t0);
    close(fd);
    return s;
}

// Issues the page-table requests the journal lines name, split over `threads` threads by volume.
double replay_ptbl(const std::vector<std::string> &lines, int threads)
{
    std::map<uint32_t, std::vector<const std::string *>> by_vol;
    for (const std::string &l : lines)
        by_vol[static_cast<uint32_t>(std::stoul(journal_field(l, "vid")))].push_back(&l);
    // Whole volumes to a thread, as the pool walks whole families.
    std::vector<std::vector<const std::string *>> shares(static_cast<size_t>(threads));
    size_t k = 0;
    for (auto &v : by_vol) {
        auto &share = shares[k++ % shares.size()];
        share.insert(share.end(), v.second.begin(), v.second.end());
    }
    auto t0 = Clock::now();
    std::vector<std::thread> ts;
    for (auto &share : shares)
        ts.emplace_back([&share] {
            auto *r = static_cast<vv_get_ptbl_t *>(ioctl_alloc(VVCMD_GET_PTBL, sizeof(vv_get_ptbl_t)));
            for (const std::string *l : share) {
                r->vgp_vid = static_cast<uint32_t>(std::stoul(journal_field(*l, "vid")));
                r->vgp_lvl = std::stoi(journal_field(*l, "lvl"));
                r->vgp_dbase = std::stoull(journal_field(*l, "dbase"), nullptr, 16);
                r->vgp_my_online = static_cast<uint16_t>(std::stoul(journal_field(*l, "online"), nullptr, 16));
                r->vgp_hdr.io_node = r->vgp_lvl == 3 ? IO_NODE_ANY : static_cast<uint8_t>(std::stoi(journal_field(*l, "to")));
                if (ioctl_call(r) != 0)
                    die("a replayed page-table request failed");
            }
            ioctl_free(r);
        });
    for (auto &t : ts)
        t.join();
    return since(t0);
}

// Tracks the store on every online node and sends each node its addresses in requests of 16384,
// a thread per node; the seconds it took.
double send_addresses(const std::map<int, std::vector<uint64_t>> &by_node, uint16_t online)
{
    auto *t = static_cast<vv_track_dds_t *>(ioctl_alloc(VVCMD_TRACK_DDS, sizeof(vv_track_dds_t)));
    t->vtd_vid = kStore;
    t->vtd_nid = my_node;
    t->vtd_pid = qor_getpid();
    t->vtd_set = 1;
    for (int n = 0; n < MAX_NODES; n++)
        if (online >> n & 1) {
            t->vtd_hdr.io_node = static_cast<uint8_t>(n);
            if (ioctl_call(t) != 0)
                die(std::string("tracking start: ") + t->vtd_hdr.io_ertxt);
        }
    auto t0 = Clock::now();
    std::vector<std::thread> ts;
    for (auto &bn : by_node)
        ts.emplace_back([&bn] {
            const std::vector<uint64_t> &vas = bn.second;
            auto *r = static_cast<vv_gc_dds_v2_t *>(ioctl_alloc(VVCMD_GC_DDS_V2, VV_GC_DDS_V2_SIZE(VGD_V2_MAX_ADDRS)));
            for (size_t at = 0; at < vas.size(); at += VGD_V2_MAX_ADDRS) {
                size_t n = std::min<size_t>(VGD_V2_MAX_ADDRS, vas.size() - at);
                r->vgd_hdr.io_node = static_cast<uint8_t>(bn.first);
                r->vgd_vid = kStore;
                r->vgd_cnt = static_cast<int32_t>(n);
                r->vgd_check_tracking = 1;
                std::memcpy(reinterpret_cast<uint8_t *>(r) + offsetof(vv_gc_dds_v2_t, vgd_va), &vas[at], 8 * n);
                if (ioctl_call(r) != 0)
                    die(std::string("a baseline reclaim request failed: ") + r->vgd_hdr.io_ertxt);
            }
            ioctl_free(r);
        });
    for (auto &th : ts)
        th.join();
    double s = since(t0);
    t->vtd_set = 0;
    for (int n = 0; n < MAX_NODES; n++)
        if (online >> n & 1) {
            t->vtd_hdr.io_node = static_cast<uint8_t>(n);
            ioctl_call(t);
        }
    ioctl_free(t);
    return s;
}

size_t resident(const uint8_t *p, size_t len)
{
    long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> v((len + static_cast<size_t>(page) - 1) / static_cast<size_t>(page));
    if (mincore(const_cast<uint8_t *>(p), len, v.data()) != 0)
        return 0;
    size_t n = 0;
    for (unsigned char c : v)
        n += c & 1;
    return n * static_cast<size_t>(page);
}

struct Row {
    int nodes, segs;
};

} // namespace

int main(int argc, char **argv)
{
    long pages = argc > 1 ? std::atol(argv[1]) : 4194304;
    char tmpl_dir[] = "/tmp/storesweep-bench.XXXXXX";
    if (mkdtemp(tmpl_dir) == nullptr)
        die("mkdtemp");
    std::string base = tmpl_dir, tmpl = base + "/template";
    // 8 clients share the referenced half of the store.
    std::string recipe = "seed 3\nnodes 4\nstore dds0\nid 10\nsize " + std::to_string(pages) + "p\npages " +
                         std::to_string(pages) + "\ngarbage " + std::to_string(pages / 2) + "\n";
    for (int c = 0; c < 8; c++)
        recipe += "client c" + std::to_string(c) + " store=dds0\nid " + std::to_string(20 + c) + "\nsize " +
                  std::to_string(pages) + "p\npages 1000\n";
    std::string err;
    auto g0 = Clock::now();
    if (!famgen::generate(recipe, tmpl, err))
        die(err);
    std::printf("generated a store of %ld pages (%ld garbage) with 8 clients in %.1f s\n", pages, pages / 2, since(g0));
    ::setenv("QOR_INTERVALS", "1", 1);
    loglevel = 0;
    alloc_crc_bmaps();
    storesweep_init_inj();
    storesweep_init_dvars();
    init_rcl_qs();
    launch_rcl_threads();

    std::printf("%-6s %-4s %12s %12s %12s %12s %14s %14s %12s %10s\n", "nodes", "-s", "DDS tbl/s", "pread tbl/s",
                "DDC ent/s", "replay ent/s", "rcl addr/s/n", "base addr/s/n", "run pg/s/n", "bmap KB");
    const Row rows[] = {{1, 8}, {2, 8}, {4, 1}, {4, 8}, {4, 64}};
    for (const Row &row : rows) {
        uint16_t online = static_cast<uint16_t>((1u << row.nodes) - 1);
        std::map<int, std::vector<uint64_t>> by_node;
        double dds_s, ddc_s, rcl_s, run_s, pread_s, replay_s;
        uint64_t tables, entries, freed_addrs;
        size_t bmap_bytes;
        {
            Array a(tmpl, base + "/run", online);
            init_thread_pool();
            init_cur_dds("dds0", NODSK, DVI_NAME_KNOWN, 0);
            if (init_cluster_state() != 0)
                die("no cluster state");
            max_dds_segs = row.segs;
            // The two scans alone on records of their own first, the best of three (the machine is
            // shared, and the model opens a volume's image at its first request, as the requests
            // alone find them open); then the run.
            double dds_best = 1e9, ddc_best = 1e9;
            for (int r = 0; r < 3; r++) {
                free_dds_info();
                init_cur_dds("dds0", NODSK, DVI_NAME_KNOWN, 0);
                if (get_vv_info(1) != 0)
                    die("the store lookup failed");
                dds_segment();
                auto s0 = Clock::now();
                launch_dds_scans();
                dds_best = std::min(dds_best, since(s0));
                if (get_vv_info(0) != 0)
                    die("the group lookup failed");
                auto s1 = Clock::now();
                launch_ddc_scans();
                ddc_best = std::min(ddc_best, since(s1));
            }
            free_dds_info();
            init_cur_dds("dds0", NODSK, DVI_NAME_KNOWN, 0);
            dds_vv_inst_t *d = cur_dds;
            auto t0 = Clock::now();
            if (get_vv_info(1) != 0 || get_cluster_state(&cstate, &master_node) != 0 || mark_vv_state(kStore, 1) != 0 ||
                drain_ddc_reqs() != 0)
                die("the run's start failed");
            dds_segment();
            auto t1 = Clock::now();
            launch_dds_scans();
            dds_s = std::min(dds_best, since(t1));
            if (ss_run_status(d) != 0 || get_vv_info(0) != 0)
                die("the DDS phase failed");
            uint64_t ptbl_from = a.next();
            auto t2 = Clock::now();
            launch_ddc_scans();
            ddc_s = std::min(ddc_best, since(t2));
            std::vector<std::string> ptbl = a.journal("VVCMD_GET_PTBL", ptbl_from);
            if (ss_run_status(d) != 0 || !is_cluster_unchanged())
                die("the DDC phase failed");
            if (get_dds_sd_map() != 0)
                die("the zone ownership table could not be read");
            uint64_t gc_from = a.next();
            auto t3 = Clock::now();
            dds_reclaim_launch();
            rcl_s = since(t3);
            mark_vv_state(kStore, 0);
            run_s = since(t0);
            tables = static_cast<uint64_t>(atomic_read(&d->dvi_dds_l1s) + atomic_read(&d->dvi_dds_l2s) +
                                           atomic_read(&d->dvi_dds_l3s));
            entries = 0;
            for (int i = 0; i < d->dvi_all_vvcnt; i++) {
                const per_vv_stats_t *st = vv_stats(&d->dvi_all_vvs[i]);
                entries += uint64_t{st->pvs_dttes} + st->pvs_zttes + st->pvs_sttes + st->pvs_dcows;
            }
            freed_addrs = d->dvi_blks_freed / 32;
            bmap_bytes = resident(dds_crc_bmap, SS_BMAP_BYTES) + resident(ddc_crc_bmap, SS_BMAP_BYTES);
            if (a.journal("VVCMD_GC_DDS_V2", gc_from).empty() || freed_addrs != static_cast<uint64_t>(pages / 2))
                die("the reclaim freed " + std::to_string(freed_addrs) + " pages");
            // The same addresses, routed as the run routed them, for the baseline.
            uint64_t routed = 0;
            for (const std::string &l : a.journal_file("gc-address", gc_from)) {
                uint64_t va = std::stoull(journal_field(l, "va"), nullptr, 16);
                uint32_t pg = static_cast<uint32_t>(std::stoull(journal_field(l, "page"), nullptr, 16));
                by_node[rcl_route(page_ownership(pg), cstate.cs_online, my_node)].push_back(va);
                routed++;
            }
            if (routed < freed_addrs)
                die("the journal names " + std::to_string(routed) + " of the " + std::to_string(freed_addrs) +
                    " addresses freed");
            int fd = open_dds_vvsa();
            std::vector<uint64_t> blocks = store_tables(fd, d->dvi_dds_vv->v_l1ptp);
            close(fd);
            // The best of three: the machine is shared.
            pread_s = pread_tables(blocks);
            for (int r = 0; r < 2; r++)
                pread_s = std::min(pread_s, pread_tables(blocks));
            if (blocks.size() != tables)
                std::printf("(the scan read %llu tables, the baseline %zu)\n", static_cast<unsigned long long>(tables),
                            blocks.size());
            replay_s = replay_ptbl(ptbl, global_thdpool_sz);
            for (int r = 0; r < 2; r++)
                replay_s = std::min(replay_s, replay_ptbl(ptbl, global_thdpool_sz));
            free_dds_info();
            destroy_thread_pool();
        }
        double base_s;
        {
            Array a(tmpl, base + "/base", online);
            base_s = send_addresses(by_node, online);
        }
        double n = row.nodes;
        double dds_rate = tables / dds_s, pread_rate = tables / pread_s;
        double ddc_rate = entries / ddc_s, replay_rate = entries / replay_s;
        double rcl_rate = freed_addrs / rcl_s / n, base_rate = freed_addrs / base_s / n;
        double run_rate = pages / run_s / n;
        std::printf("%-6d %-4d %12.0f %12.0f %12.0f %12.0f %14.0f %14.0f %12.0f %10.1f\n", row.nodes, row.segs, dds_rate,
                    pread_rate, ddc_rate, replay_rate, rcl_rate, base_rate, run_rate, bmap_bytes / 1024.0);
        std::fflush(stdout);
        std::string tag = std::to_string(row.nodes) + (row.nodes == 1 ? " node" : " nodes") + ", -s " +
                          std::to_string(row.segs);
        char fig[256];
        std::snprintf(fig, sizeof fig, "%.0f tables/s (pread %.0f)", dds_rate, pread_rate);
        if (row.segs == 8)
            result("DDS scan, " + tag, fig, ">= 50% of pread", dds_rate >= 0.5 * pread_rate);
        else
            result("DDS scan, " + tag, fig, "(no target)", true);
        std::snprintf(fig, sizeof fig, "%.0f entries/s (requests alone %.0f)", ddc_rate, replay_rate);
        result("DDC scan, " + tag, fig, ">= 50% of the requests alone", ddc_rate >= 0.5 * replay_rate);
        std::snprintf(fig, sizeof fig, "%.0f addresses/s per node (requests alone %.0f)", rcl_rate, base_rate);
        result("reclaim, " + tag, fig, ">= 50% of the requests alone", rcl_rate >= 0.5 * base_rate);
        std::snprintf(fig, sizeof fig, "%.0f store pages/s per node (%.1f s), bitmaps %.0f KB resident", run_rate, run_s,
                      bmap_bytes / 1024.0);
        result("whole run, " + tag, fig, "(no target)", true);
    }
    std::system(("rm -rf '" + base + "'").c_str());
    return 0;
}
