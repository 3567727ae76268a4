// Hostile-client probes of an engine host: slow and idle connections, many keep-alive clients,
// header floods, framing corner cases, memory over rounds of large requests, shut-down with a
// request in flight. Prints one line per probe; it measures, it does not judge.
//   engine_host_probe [HOST_BINARY [SERVICE]]   (default: this build's host and test service)
#include "host_process.h"
#include "raw_http.h"
#include "soap_fixture.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace enginetest;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

std::string echo_request(const std::string &id) { return raw_post(envelope(11, "echo", id)); }

bool answered(const RawReply &r, const std::string &id) {
    return r.status == 200 && r.body.find("<t:text>" + id + "</t:text>") != std::string::npos;
}

// Normal requests on new connections every `gap_ms` while `busy` holds: worst latency, failures.
void normal_requests(int port, const std::atomic<bool> &busy, int gap_ms, double &worst_ms, int &failed, int &count) {
    worst_ms = 0;
    failed = count = 0;
    while (busy.load()) {
        auto t0 = Clock::now();
        RawReply r = raw_exchange(port, echo_request("n"), 35000);
        double took = ms_since(t0);
        worst_ms = std::max(worst_ms, took);
        ++count;
        if (!answered(r, "n")) ++failed;
        std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    }
}

void slowloris(int port, int conns, int seconds) {
    std::atomic<bool> busy{true};
    std::vector<int> fds;
    for (int i = 0; i < conns; ++i) {
        int fd = connect_loopback(port);
        if (fd >= 0) {
            send_all(fd, "POST /vasa HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
            fds.push_back(fd);
        }
    }
    std::thread trickle([&] {
        for (int s = 0; s < seconds && busy; ++s) {
            for (int fd : fds) send_all(fd, "a");
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    double worst;
    int failed, count;
    std::thread normal([&] { normal_requests(port, busy, 500, worst, failed, count); });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    busy = false;
    trickle.join();
    normal.join();
    // How many slow connections the host had cut by the end.
    int cut = 0;
    for (int fd : fds) {
        pollfd p{fd, POLLIN, 0};
        char c;
        if (poll(&p, 1, 0) == 1 && ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0) ++cut;
        close(fd);
    }
    std::printf("slowloris %d conns %d s: normal requests %d, failed %d, worst %.0f ms; slow conns cut %d\n", conns,
                seconds, count, failed, worst, cut);
}

void idle(int port, int conns) {
    std::vector<int> fds;
    for (int i = 0; i < conns; ++i) {
        int fd = connect_loopback(port);
        if (fd >= 0) fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double worst = 0;
    int failed = 0;
    for (int i = 0; i < 5; ++i) {
        auto t0 = Clock::now();
        if (!answered(raw_exchange(port, echo_request("i"), 35000), "i")) ++failed;
        worst = std::max(worst, ms_since(t0));
    }
    for (int fd : fds) close(fd);
    std::printf("idle %d conns: 5 new requests, failed %d, worst %.0f ms\n", conns, failed, worst);
}

void keepalive(int port, int clients, int seconds) {
    std::atomic<bool> stop{false};
    std::vector<std::vector<double>> lat(static_cast<size_t>(clients));
    std::atomic<long> errors{0}, busy{0}, unanswered{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            int fd = -1;
            RawReader *reader = nullptr;
            while (!stop) {
                if (fd < 0) {
                    fd = connect_loopback(port);
                    delete reader;
                    reader = new RawReader(fd);
                }
                auto t0 = Clock::now();
                RawReply r = fd >= 0 && send_all(fd, echo_request("k")) ? reader->next(35000) : RawReply();
                if (!answered(r, "k")) {
                    ++errors;
                    if (r.body.find("service busy") != std::string::npos) ++busy;
                    if (!r.status) ++unanswered;
                } else {
                    lat[static_cast<size_t>(c)].push_back(ms_since(t0));
                }
                if (r.status == 0 || r.closed) {
                    if (fd >= 0) close(fd);
                    fd = -1;
                    if (r.status == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            delete reader;
            if (fd >= 0) close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto &t : threads) t.join();
    std::vector<double> all;
    for (auto &v : lat) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    auto pct = [&](int p) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, all.size() * p / 100)]; };
    // Requests past --max-requests are answered busy by the service, as it is meant to.
    std::printf("keep-alive %d clients %d s: %zu replies, others %ld (%ld busy, %ld unanswered), p50 %.1f ms, "
                "p90 %.1f ms, p99 %.1f ms\n",
                clients, seconds, all.size(), errors.load(), busy.load(), unanswered.load(), pct(50), pct(90), pct(99));
}

void header_flood(int port, const char *what, int count, size_t value_size, bool same_name) {
    std::string extra;
    extra.reserve(static_cast<size_t>(count) * (value_size + 16));
    const std::string value(value_size, 'h');
    for (int i = 0; i < count; ++i) extra += (same_name ? std::string("X-Rep") : "X-H" + std::to_string(i)) + ": " + value + "\r\n";
    auto t0 = Clock::now();
    RawReply r = raw_exchange(port, raw_post(envelope(11, "echo", "h"), extra), 30000);
    std::printf("%s (%d x %zu bytes): status %d in %.0f ms\n", what, count, value_size, r.status, ms_since(t0));
}

void framing(int port) {
    const std::string body = envelope(11, "echo", "f");
    auto head = [](const std::string &lines) {
        return "POST /vasa HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n" + lines + "\r\n";
    };
    RawReply r = raw_exchange(port, head("Content-Length: " + std::to_string(body.size()) + "\r\nContent-Length: " +
                                         std::to_string(body.size() + 5) + "\r\n") + body + "xxxxx", 5000);
    std::printf("differing duplicate Content-Length: status %d\n", r.status);
    r = raw_exchange(port, head("Content-Length: " + std::to_string(body.size()) + "abc\r\n") + body, 5000);
    std::printf("Content-Length \"%zuabc\": status %d\n", body.size(), r.status);
    r = raw_exchange(port, head("Content-Length: +" + std::to_string(body.size()) + "\r\n") + body, 5000);
    std::printf("Content-Length \"+%zu\": status %d\n", body.size(), r.status);

    int fd = connect_loopback(port);
    std::string five;
    for (int i = 1; i <= 5; ++i) five += echo_request("p" + std::to_string(i));
    send_all(fd, five);
    RawReader reader(fd);
    std::string order;
    for (int i = 1; i <= 5; ++i) {
        RawReply p = reader.next(5000);
        size_t at = p.body.find("<t:text>");
        order += (i > 1 ? " " : "") + (at == std::string::npos ? std::to_string(p.status)
                                                               : p.body.substr(at + 8, p.body.find('<', at + 8) - at - 8));
    }
    close(fd);
    std::printf("five pipelined requests: answers %s\n", order.c_str());

    char size[16];
    std::snprintf(size, sizeof size, "%zx", body.size());
    r = raw_exchange(port, head("Transfer-Encoding: chunked\r\n") + size + "\r\n" + body + "\r\n0\r\nX-Trailer: t\r\n\r\n",
                     5000);
    std::printf("chunked body with a trailer: status %d%s\n", r.status, answered(r, "f") ? " (answered)" : "");
    r = raw_exchange(port, echo_request("hc"), 5000, true);
    std::printf("half-closed client: status %d%s\n", r.status, answered(r, "hc") ? " (answered)" : "");
}

void memory(int port, const HostProcess &host, int rounds, int clients, size_t size) {
    const std::string request = raw_post(envelope(11, "nothing", std::string(size, 'm')));
    std::printf("memory, %d rounds of %d clients x %zu MB: rss %ld", rounds, clients, size >> 20, host.rss_kib() >> 10);
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) threads.emplace_back([&] { raw_exchange(port, request, 60000); });
        for (auto &t : threads) t.join();
        std::printf(" %ld", host.rss_kib() >> 10);
        std::fflush(stdout);
    }
    std::printf(" MB\n");
}

}  // namespace

int main(int argc, char **argv) {
    const std::string binary = argc > 1 ? argv[1] : ENGINE_HOST;
    const std::string service = argc > 2 ? argv[2] : ENGINE_TEST_SERVICE;
    signal(SIGPIPE, SIG_IGN);
    std::printf("host %s\n", binary.c_str());
    {
        HostProcess host(binary, service);
        if (!host.port()) {
            std::fprintf(stderr, "engine_host_probe: host did not start\n");
            return 1;
        }
        int port = host.port();
        framing(port);
        idle(port, 130);
        slowloris(port, 200, 12);
        keepalive(port, 500, 10);
        header_flood(port, "repeated header", 10000, 4096, true);
        header_flood(port, "many headers", 2000, 16, false);
        memory(port, host, 8, 32, 8u << 20);
        std::printf("still serving after the probes: %s\n",
                    answered(raw_exchange(port, echo_request("end"), 10000), "end") ? "yes" : "no");
    }
    {
        HostProcess host(binary, service);
        int fd = connect_loopback(host.port());
        send_all(fd, raw_post(envelope(11, "slow", "s", "<t:ms>20000</t:ms>")));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        long took = host.terminate_within(30000);
        std::printf("SIGTERM with a request in flight: %s %ld ms\n", took >= 0 ? "exited after" : "still running after",
                    took >= 0 ? took : 30000);
        close(fd);
    }
    {
        // A repeated-header flood in progress, then SIGTERM.
        HostProcess host(binary, service);
        std::string extra;
        for (int i = 0; i < 10000; ++i) extra += "X-Rep: " + std::string(4096, 'h') + "\r\n";
        std::thread flood([&] { raw_exchange(host.port(), raw_post(envelope(11, "echo", "h"), extra), 30000); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        long took = host.terminate_within(30000);
        std::printf("SIGTERM during a header flood: %s %ld ms\n", took >= 0 ? "exited after" : "still running after",
                    took >= 0 ? took : 30000);
        flood.join();
    }
    return 0;
}
