// The kernel and system manager model (arrayosd) over its socket, beside a bare Unix socket.
//  - VVCMD_GET_PTBL round trips (a level-3 table of a famgen family, 16,994 bytes each way) with
//    1 and 8 threads, each on its own connection, beside a bare exchange of the same 16,994
//    bytes with an echoing thread per connection. Target: p50 at most 2x the bare one's (best of
//    three rounds each, taking turns).
//  - A full MCVV_SHOW_DIRECT listing of 20,000 records (the system manager's chunks of 512), in
//    MB/s of records, beside the bare socket carrying the same chunks. Target: at least 50%.
//  - Mailbox hand-over: a node waiting in VVCMD_GET_NEXT_DDS_REQ, the master posting; the time
//    from the post to the waiter's return. Target: p99 under 5 ms.
// The daemon runs in this process on a scratch root; its clients are the library's calls.
//   arrayosd_bench [round trips per thread, default 20000]
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "arrayos_sim.h"
#include "call.h"
#include "daemon.h"
#include "famgen/famgen.h"
#include "qor/ioctl.h"
#include "qor/mcall.h"

namespace {

using Clock = std::chrono::steady_clock;

double us_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

double pct(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void result(const char *what, const std::string &figure, const char *target, bool met)
{
    std::printf("RESULT|arrayosd|%s|%s|%s|%s\n", what, figure.c_str(), target, met ? "met" : "not met");
    std::fflush(stdout);
}

bool write_all(int fd, const uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool read_all(int fd, uint8_t *p, size_t n)
{
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The bare exchange: `ask` bytes out, `answer` bytes back from a thread that reads and writes
// them whole.
struct Bare {
    int fd[2] = {-1, -1};
    std::thread peer;
    Bare(size_t ask, size_t answer, long rounds)
    {
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, fd);
        peer = std::thread([=] {
            std::vector<uint8_t> in(ask), out(answer, 1);
            for (long i = 0; i < rounds; ++i)
                if (!read_all(fd[1], in.data(), ask) || !write_all(fd[1], out.data(), answer))
                    return;
        });
    }
    ~Bare()
    {
        ::close(fd[0]);
        peer.join();
        ::close(fd[1]);
    }
};

std::vector<double> bare_round_trips(int threads, long rounds)
{
    const size_t n = sizeof(vv_get_ptbl_t);
    std::vector<std::vector<double>> each(static_cast<size_t>(threads));
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            Bare b(n, n, rounds);
            std::vector<uint8_t> req(n, 2), rep(n);
            for (long i = 0; i < rounds; ++i) {
                auto t0 = Clock::now();
                write_all(b.fd[0], req.data(), n);
                read_all(b.fd[0], rep.data(), n);
                each[static_cast<size_t>(t)].push_back(us_since(t0));
            }
        });
    for (auto &t : ts)
        t.join();
    std::vector<double> all;
    for (auto &e : each)
        all.insert(all.end(), e.begin(), e.end());
    return all;
}

std::vector<double> ptbl_round_trips(int threads, long rounds)
{
    std::vector<std::vector<double>> each(static_cast<size_t>(threads));
    std::atomic<int> failed{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            auto *r = static_cast<vv_get_ptbl_t *>(ioctl_alloc(VVCMD_GET_PTBL, sizeof(vv_get_ptbl_t)));
            for (long i = 0; i < rounds; ++i) {
                r->vgp_vid = 1;
                r->vgp_lvl = 3;
                r->vgp_dbase = 0;
                r->vgp_my_online = 1;
                auto t0 = Clock::now();
                if (ioctl_call(r) != 0)
                    ++failed;
                each[static_cast<size_t>(t)].push_back(us_since(t0));
            }
            ioctl_free(r);
        });
    for (auto &t : ts)
        t.join();
    if (failed)
        std::fprintf(stderr, "%d page-table fetches failed\n", failed.load());
    std::vector<double> all;
    for (auto &e : each)
        all.insert(all.end(), e.begin(), e.end());
    return all;
}

// One full listing through the cursor; the record bytes it brought.
size_t show_all(uint32_t &chunks)
{
    size_t bytes = 0;
    uint32_t cursor = 0;
    chunks = 0;
    do {
        mcall_t *call = mcall_alloc(MCVV_SHOW_DIRECT, sizeof(showvv_t));
        auto *s = reinterpret_cast<showvv_t *>(call);
        s->showvv_tree_chunk = 1;
        s->showvv_chunking_count = 0xFFFF;
        s->showvv_cursor_id = cursor;
        if (qormcall(&call) != 0) {
            std::fprintf(stderr, "listing failed: %s\n", call->mc_ertxt);
            std::exit(1);
        }
        s = reinterpret_cast<showvv_t *>(call);
        bytes += size_t{s->showvv_count} * sizeof(vvol_t);
        cursor = s->showvv_cursor_id;
        mcall_free(call);
        ++chunks;
    } while (cursor != 0);
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    long rounds = argc > 1 ? std::atol(argv[1]) : 20000;
    if (rounds < 100)
        rounds = 100;
    char tmpl[] = "/tmp/arrayosd-bench.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
        return 1;
    std::string root = tmpl, error;
    ::setenv("QOR_ROOT", tmpl, 1);
    ::setenv("QOR_NODE", "0", 1);
    if (!famgen::generate("nodes 1\nfamily f0\nid 1\nsize 1G\npages 2000\n", root, error)) {
        std::fprintf(stderr, "famgen: %s\n", error.c_str());
        return 1;
    }
    aosd::Daemon daemon(root);
    if (!daemon.start(error)) {
        std::fprintf(stderr, "arrayosd: %s\n", error.c_str());
        return 1;
    }
    aosd::Model &m = daemon.model();

    // Best of three rounds for each side, the two taking turns.
    for (int threads : {1, 8}) {
        long n = threads == 1 ? rounds : rounds / 4;
        double b50 = 1e18, b99 = 1e18, m50 = 1e18, m99 = 1e18;
        for (int round = 0; round < 3; ++round) {
            std::vector<double> bare = bare_round_trips(threads, n), model = ptbl_round_trips(threads, n);
            b50 = std::min(b50, pct(bare, 0.5));
            b99 = std::min(b99, pct(bare, 0.99));
            m50 = std::min(m50, pct(model, 0.5));
            m99 = std::min(m99, pct(model, 0.99));
        }
        char fig[160], what[64];
        std::snprintf(what, sizeof what, "VVCMD_GET_PTBL, %d thread%s", threads, threads > 1 ? "s" : "");
        std::snprintf(fig, sizeof fig, "p50 %.1f us, p99 %.1f us; bare p50 %.1f us, p99 %.1f us (%.2fx)", m50, m99,
                      b50, b99, m50 / b50);
        result(what, fig, "p50 <= 2x bare", m50 <= 2 * b50);
    }

    // 20,000 records: families of a base and four snapshots, as the system manager keeps them.
    {
        std::lock_guard<std::mutex> g(m.mu);
        m.vvols.clear();
        for (uint32_t i = 0; i < 20000; ++i) {
            vvol_t v{};
            v.v_id = 1000 + i;
            v.v_base = 1000 + i - i % 5;
            v.v_parent = i % 5 == 0 ? NODSK : v.v_id - 1;
            v.v_state = 1;
            std::snprintf(v.v_name, sizeof v.v_name, "vv%u", v.v_id);
            m.vvols.push_back(v);
        }
        m.reindex();
    }
    uint32_t chunks = 0;
    show_all(chunks); // warm
    double best_model = 0, best_bare = 0;
    size_t total = 0;
    for (int round = 0; round < 5; ++round) {
        auto t0 = Clock::now();
        total = show_all(chunks);
        best_model = std::max(best_model, static_cast<double>(total) / us_since(t0));
        // The same chunks over the bare socket: a call header out, the records back.
        size_t per = (total + chunks - 1) / chunks;
        Bare b(sizeof(showvv_t), sizeof(showvv_t) + per, chunks);
        std::vector<uint8_t> req(sizeof(showvv_t), 3), rep(sizeof(showvv_t) + per);
        t0 = Clock::now();
        for (uint32_t c = 0; c < chunks; ++c) {
            write_all(b.fd[0], req.data(), req.size());
            read_all(b.fd[0], rep.data(), rep.size());
        }
        best_bare = std::max(best_bare, static_cast<double>(per * chunks) / us_since(t0));
    }
    {
        char fig[160];
        std::snprintf(fig, sizeof fig, "%.0f MB/s (%zu records in %u replies); bare %.0f MB/s (%.0f%%)", best_model,
                      total / sizeof(vvol_t), chunks, best_bare, 100 * best_model / best_bare);
        result("full show of 20,000 records", fig, ">= 50% of bare", best_model >= 0.5 * best_bare);
    }

    // Mailbox hand-over: node 1 waits, the master posts.
    {
        std::lock_guard<std::mutex> g(m.mu);
        m.set_online(3, "bench");
    }
    long n = std::max(200L, rounds / 20);
    std::vector<double> wake;
    std::atomic<int64_t> posted_ns{0};
    std::atomic<bool> stop{false};
    std::thread slave([&] {
        arrayos_sim_set_node(1);
        auto *q = static_cast<vv_next_dds_req_t *>(ioctl_alloc(VVCMD_GET_NEXT_DDS_REQ, sizeof(vv_next_dds_req_t)));
        auto *r = static_cast<vv_next_dds_rep_t *>(ioctl_alloc(VVCMD_SET_NEXT_DDS_REP, sizeof(vv_next_dds_rep_t)));
        while (!stop) {
            q->vnq_nowait = 0;
            if (ioctl_call(q) != 0 || q->vnq_dds_mid == NODSK)
                continue;
            int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
            wake.push_back(static_cast<double>(now - posted_ns.load()) / 1000.0);
            r->vnr_dds_mid = q->vnq_dds_mid;
            ioctl_call(r);
        }
        ioctl_free(q);
        ioctl_free(r);
    });
    auto *p = static_cast<vv_next_dds_req_t *>(ioctl_alloc(VVCMD_SET_NEXT_DDS_REQ, sizeof(vv_next_dds_req_t)));
    auto *g = static_cast<vv_next_dds_rep_t *>(ioctl_alloc(VVCMD_GET_NEXT_DDS_REP, sizeof(vv_next_dds_rep_t)));
    for (long i = 0; i < n; ++i) {
        // The waiter is in the kernel before the post.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        p->vnq_hdr.io_node = 1;
        p->vnq_dds_mid = 7;
        posted_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
        ioctl_call(p);
        g->vnr_hdr.io_node = 1;
        ioctl_call(g); // the reply, before the next post
    }
    stop = true;
    p->vnq_dds_mid = 8; // wakes the waiter a last time
    ioctl_call(p);
    slave.join();
    ioctl_free(p);
    ioctl_free(g);
    wake.resize(static_cast<size_t>(n));
    {
        char fig[120];
        std::snprintf(fig, sizeof fig, "p50 %.0f us, p99 %.0f us over %ld posts", pct(wake, 0.5), pct(wake, 0.99), n);
        result("mailbox post to wake", fig, "p99 < 5 ms", pct(wake, 0.99) < 5000);
    }
    daemon.stop();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
