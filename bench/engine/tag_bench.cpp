// Hostile start tags against the engine host: one request whose body element carries 25,000,
// 100,000 and 200,000 attributes (about 0.25, 1 and 2 MB), each timed from its first byte to the
// host's answer, the median of five (target: the client fault in under 50 ms), then the host's resident memory after
// 16 such requests of 200,000 attributes at once beside its memory before them (target: within
// 10%). No session is needed for any of it, as for any client of the plain endpoint. Before the
// start tags had their bounds, libxml2 read them all: 272.6 ms, 3.8 s and 13.7 s, and the 16 at
// once took 88 s and left the host 22.7% larger (8616 to 10576 KiB).
//   engine_tag_bench [HOST_BINARY [SERVICE]]   (default: this build's host and test service)
#include "host_process.h"
#include "raw_http.h"
#include "soap_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace enginetest;

namespace {

using Clock = std::chrono::steady_clock;

// An echo request whose operation element carries `n` attributes a0="v" .. a<n-1>="v".
std::string many_attributes(int n) {
    std::string attrs;
    attrs.reserve(static_cast<size_t>(n) * 12);
    for (int i = 0; i < n; ++i) attrs += " a" + std::to_string(i) + "=\"v\"";
    std::string body = envelope(11, "echo", "x");
    size_t at = body.find("<t:echo") + 7;
    body.insert(at, attrs);
    return raw_post(body);
}

struct Timed {
    double ms = 0;
    int status = 0;
    bool client_fault = false;
};

Timed timed(int port, const std::string &request) {
    auto t0 = Clock::now();
    RawReply r = raw_exchange(port, request, 120000);
    Timed t;
    t.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t.status = r.status;
    t.client_fault = r.body.find("Client") != std::string::npos || r.body.find("Sender") != std::string::npos;
    return t;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string binary = argc > 1 ? argv[1] : ENGINE_HOST;
    const std::string service = argc > 2 ? argv[2] : ENGINE_TEST_SERVICE;
    HostProcess host(binary, service);
    if (!host.port()) {
        std::fprintf(stderr, "engine_tag_bench: host did not start\n");
        return 1;
    }
    // Warm up: the host's threads and buffers of ordinary requests are in place before measuring.
    for (int i = 0; i < 50; ++i) raw_exchange(host.port(), raw_post(envelope(11, "echo", "w")), 5000);
    std::string results;
    for (int n : {25000, 100000, 200000}) {
        const std::string request = many_attributes(n);
        // The median of five, so that one scheduling delay on a shared machine is not the figure.
        std::vector<Timed> tries;
        for (int k = 0; k < 5; ++k) tries.push_back(timed(host.port(), request));
        std::sort(tries.begin(), tries.end(), [](const Timed &a, const Timed &b) { return a.ms < b.ms; });
        Timed t = tries[2];
        for (const Timed &k : tries) t.client_fault = t.client_fault && k.client_fault;
        const bool met = t.ms < 50 && t.client_fault;
        std::printf("%6d attributes (%zu bytes): status %d, %s, %.1f ms\n", n, request.size(), t.status,
                    t.client_fault ? "client fault" : "no client fault", t.ms);
        char fig[96];
        std::snprintf(fig, sizeof fig, "%.1f ms, status %d%s", t.ms, t.status, t.client_fault ? ", client fault" : "");
        results += "RESULT|engine start tag|one request, " + std::to_string(n) + " attributes|" + fig +
                   "|client fault < 50 ms|" + (met ? "met" : "not met") + "\n";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long before = host.rss_kib();
    const std::string request = many_attributes(200000);
    std::vector<std::thread> burst;
    std::vector<Timed> took(16);
    auto t0 = Clock::now();
    for (int i = 0; i < 16; ++i) burst.emplace_back([&, i] { took[static_cast<size_t>(i)] = timed(host.port(), request); });
    for (auto &t : burst) t.join();
    const double burst_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long after = host.rss_kib();
    int faults = 0;
    for (const Timed &t : took) faults += t.client_fault ? 1 : 0;
    const double growth = before > 0 ? 100.0 * static_cast<double>(after - before) / static_cast<double>(before) : 0;
    std::printf("16 at once of 200000 attributes: %d client faults in %.0f ms; resident %ld KiB before, %ld KiB after "
                "(%+.1f%%)\n",
                faults, burst_ms, before, after, growth);
    char fig[128];
    std::snprintf(fig, sizeof fig, "%ld KiB before, %ld KiB after (%+.1f%%), %d/16 client faults in %.0f ms", before,
                  after, growth, faults, burst_ms);
    results += std::string("RESULT|engine start tag|16 at once, 200000 attributes: host resident memory|") + fig +
               "|within 10% of before|" + (growth <= 10.0 && faults == 16 ? "met" : "not met") + "\n";
    std::fputs(results.c_str(), stdout);
    std::fflush(stdout);
    host.stop();
    return 0;
}
