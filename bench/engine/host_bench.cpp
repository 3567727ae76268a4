// Requests per second and latency of the engine host serving the test service, beside a bare
// cpp-httplib handler that returns the same bytes, at 1, 8 and 64 keep-alive connections. Each
// server runs as a process of its own (the bare one is this program started again with --bare);
// the two are measured in turns, in alternating order, over several rounds, and the medians of
// the rounds are compared: the engine's p50 and p99 over the bare handler's (target: at most 1.3).
// Failed requests are counted in every round and reported beside the figures.
//   engine_host_bench [seconds-per-sample, default 1] [rounds, default 5]
#include "host_process.h"
#include "load_driver.h"
#include "soap_fixture.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace enginetest;
using namespace benchload;

namespace {

// The bare server: the reply bytes and content type from `file` (type on the first line), on
// the address after --listen, announced as the engine host announces itself.
int serve_bare(const std::string &file, const std::string &listen) {
    std::ifstream in(file, std::ios::binary);
    std::string type;
    std::getline(in, type);
    std::stringstream rest;
    rest << in.rdbuf();
    const std::string body = rest.str();
    httplib::Server bare;
    bare.new_task_queue = [] { return new httplib::ThreadPool(128); };
    bare.set_keep_alive_max_count(1000);
    bare.set_tcp_nodelay(true);
    bare.Post("/vasa", [&](const httplib::Request &, httplib::Response &res) { res.set_content(body, type.c_str()); });
    // The same listen backlog as the host, so that both take the 64 connections' burst alike.
    int fd = -1;
    bare.set_socket_options([&fd](int sock) {
        httplib::default_socket_options(sock);
        fd = sock;
    });
    const std::string host = listen.substr(0, listen.rfind(':'));
    int port = bare.bind_to_any_port(host.c_str());
    if (port <= 0) return 1;
    if (fd >= 0) ::listen(fd, SOMAXCONN);
    std::printf("bare handler listening on %s:%d\n", host.c_str(), port);
    std::fflush(stdout);
    bare.listen_after_bind();
    return 0;
}

std::string fmt(const char *format, double a, double b, long c, long d) {
    char out[128];
    std::snprintf(out, sizeof out, format, a, b, c, d);
    return out;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Series {
    std::vector<double> rps, p50, p99;
    long errors = 0;
    void add(const Result &r) {
        rps.push_back(r.rps);
        p50.push_back(r.p50_us);
        p99.push_back(r.p99_us);
        errors += r.errors;
    }
};

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 6 && std::string(argv[1]) == "--service" && std::string(argv[5]) == "--bare")
        return serve_bare(argv[2], argv[4]);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    HostProcess host(ENGINE_HOST, ENGINE_TEST_SERVICE);
    if (!host.port()) {
        std::fprintf(stderr, "engine_host_bench: host did not start\n");
        return 1;
    }
    // A small request of the kind a client sends, and the reply the host gives for it.
    const std::string request = envelope(11, "echo", "urn:uuid:6d1f2e3a-0b5c-4f7e-9a1d-2c3b4a5e6f70");
    const std::string ctype = content_type(11);
    httplib::Client probe("127.0.0.1", host.port());
    auto reply = probe.Post("/vasa", request, ctype.c_str());
    if (!reply || reply->status != 200) {
        std::fprintf(stderr, "engine_host_bench: probe request failed\n");
        return 1;
    }
    char file[] = "/tmp/vp-host-bench-XXXXXX";
    int fd = mkstemp(file);
    if (fd < 0) return 1;
    close(fd);
    std::ofstream(file, std::ios::binary) << reply->get_header_value("Content-Type") << "\n" << reply->body;
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    HostProcess bare(self, file, "127.0.0.1:0", {"--bare"});
    std::remove(file);
    if (!bare.port()) {
        std::fprintf(stderr, "engine_host_bench: bare handler did not start\n");
        return 1;
    }

    std::printf("request %zu bytes, reply %zu bytes, %d rounds of %.1f s per server and connection count\n",
                request.size(), reply->body.size(), rounds, seconds);
    const int counts[] = {1, 8, 64};
    Series engine[3], plain[3];
    for (int round = 0; round < rounds; ++round) {
        for (int c = 0; c < 3; ++c) {
            // Alternate which server goes first, so that neither always meets a warmer machine.
            for (int turn = 0; turn < 2; ++turn) {
                const bool engineTurn = (turn == 0) == (round % 2 == 0);
                Result r = drive(engineTurn ? host.port() : bare.port(), counts[c], seconds, request, ctype);
                (engineTurn ? engine : plain)[c].add(r);
            }
        }
    }
    std::printf("%-12s %6s %12s %10s %10s %8s\n", "server", "conns", "req/s", "p50 us", "p99 us", "failed");
    std::string results;
    for (int c = 0; c < 3; ++c) {
        for (int which = 0; which < 2; ++which) {
            const Series &s = which ? plain[c] : engine[c];
            std::printf("%-12s %6d %12.0f %10.1f %10.1f %8ld\n", which ? "bare httplib" : "engine host", counts[c],
                        median(s.rps), median(s.p50), median(s.p99), s.errors);
        }
        const double r50 = median(plain[c].p50) > 0 ? median(engine[c].p50) / median(plain[c].p50) : 0;
        const double r99 = median(plain[c].p99) > 0 ? median(engine[c].p99) / median(plain[c].p99) : 0;
        std::printf("%-12s %6d %12s %9.2fx %9.2fx %8s  (target 1.30x: %s)\n", "engine/bare", counts[c], "", r50, r99,
                    "", r50 <= 1.3 && r99 <= 1.3 ? "met" : "not met");
        results += "RESULT|engine host|" + std::to_string(counts[c]) + " conns: p50, p99 over bare httplib|" +
                   fmt("%.2f, %.2f (%ld, %ld failed)", r50, r99, engine[c].errors, plain[c].errors) + "|<= 1.30|" +
                   (r50 <= 1.3 && r99 <= 1.3 ? "met" : "not met") + "\n";
    }
    std::fputs(results.c_str(), stdout);
    std::fflush(stdout);
    bare.stop();
    host.stop();
    return 0;
}
