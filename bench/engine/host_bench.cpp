// Requests per second and latency of the engine host serving the test service, beside a bare
// HTTP handler that returns the same bytes, at 1, 8 and 64 keep-alive connections.
//   engine_host_bench [seconds-per-run]
#include "host_process.h"
#include "load_driver.h"
#include "soap_fixture.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cstdio>
#include <string>
#include <thread>

using namespace enginetest;
using namespace benchload;

int main(int argc, char **argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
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
    const std::string same_bytes = reply->body;
    const std::string reply_type = reply->get_header_value("Content-Type");

    httplib::Server bare;
    bare.new_task_queue = [] { return new httplib::ThreadPool(128); };
    bare.set_keep_alive_max_count(1000);
    bare.set_tcp_nodelay(true);
    bare.Post("/vasa", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(same_bytes, reply_type.c_str());
    });
    // The same listen backlog as the host, so that both take the 64 connections' burst alike.
    int bare_fd = -1;
    bare.set_socket_options([&bare_fd](int sock) {
        httplib::default_socket_options(sock);
        bare_fd = sock;
    });
    int bare_port = bare.bind_to_any_port("127.0.0.1");
    if (bare_fd >= 0) ::listen(bare_fd, SOMAXCONN);
    std::thread bare_thread([&] { bare.listen_after_bind(); });

    std::printf("request %zu bytes, reply %zu bytes, %.1f s per run\n", request.size(), same_bytes.size(), seconds);
    std::printf("%-12s %6s %12s %10s %10s %8s\n", "server", "conns", "req/s", "p50 us", "p99 us", "errors");
    for (int conns : {1, 8, 64}) {
        for (int which = 0; which < 2; ++which) {
            Result r = drive(which ? bare_port : host.port(), conns, seconds, request, ctype);
            std::printf("%-12s %6d %12.0f %10.1f %10.1f %8ld\n", which ? "bare httplib" : "engine host", conns, r.rps,
                        r.p50_us, r.p99_us, r.errors);
            std::fflush(stdout);
        }
    }
    bare.stop();
    bare_thread.join();
    host.stop();
    return 0;
}
