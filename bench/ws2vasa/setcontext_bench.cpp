// setContext latency through the engine host with the provider's library, against the simulated
// array holding 1, 10 and 100 hosts: p50 and p99 of one client's back-to-back calls (each replaces
// the client's session of the call before), and the array commands each setContext sent.
//   setcontext_bench [calls-per-run]
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host_process.h"
#include "sim_harness.h"
#include "vasa_paths.h"

namespace {

// Times repeated setContext calls against an engine host whose simulated array holds 1, 10 and
// then 100 hosts, once as a vCenter client and once as an ESX host. For each host count main
// starts a fresh simulator and host process, builds both request bodies ahead of the timing, posts
// them over one connection per client kind, and prints percentiles, array commands per call and
// errors. Only calls that succeeded enter the percentiles.
const char kSoap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kMsgNs[] = "http://com.vmware.vim.vasa/2.0/xsd";
const char kDataNs[] = "http://data.vasa.vim.vmware.com/xsd";

// Host and port number become the last six hex digits, so each combination has its own WWN: host
// 9, port 1 gives 10000000C9000901. The masks keep the text at 16 characters, within the buffer.
std::string wwn(int host, int port) {
    char text[24];
    std::snprintf(text, sizeof text, "10000000C9%04X%02X", host & 0xffff, port & 0xff);
    return text;
}

// An array with two nodes, FC and iSCSI ports, a domain with a CPG, and `hosts` hosts of two FC
// initiators each; the configured user the provider runs every session as.
std::string seed(int hosts) {
    std::string s = "system name=bench-array id=7002 sernum=1607002 systemmodel={Simulated array} wwn=2FF70002AC001B5A\n"
                    "node pos=0 hname=bench-node0 nstat=ok\nnode pos=1 hname=bench-node1 nstat=ok\n"
                    "version name={System Manager} version=4.2.1 internal_version=4.2.1.512 is_qor_version=1\n"
                    "ports nodes=2 fc=2 iscsi=1 rcip=1\n"
                    "domain name=bench-dom id=1\n"
                    "cpg name=bench-cpg domain=bench-dom\n"
                    "user name=benchuser password={bench-pw} domain=all priv=super\n";
    // Ports 1 and 2 of each host are registered; port number 0 is used in main only, for the node
    // WWN of the request.
    for (int i = 0; i < hosts; ++i)
        s += "host name=esx" + std::to_string(i) + " domain=bench-dom fc={" + wwn(i, 1) + " 0:0:1} fc={" + wwn(i, 2) +
             " 1:0:1}\n";
    return s;
}

std::string set_context(const std::string &context) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"") + kSoap11 +
           "\"><s:Body><v:setContext xmlns:v=\"" + kMsgNs + "\" xmlns:d=\"" + kDataNs + "\"><v:usageContext>" +
           context + "</v:usageContext></v:setContext></s:Body></s:Envelope>";
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // The index is the rank rounded down and held to the last element: 200 samples give index 198
    // for 0.99 and 100 for 0.5, and a single sample gives index 0.
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char **argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    std::printf("%d setContext calls per run, one client, keep-alive\n", calls);
    std::printf("%6s %-10s %10s %10s %14s %8s\n", "hosts", "client", "p50 us", "p99 us", "commands/call", "errors");
    int status = 0;
    for (int hosts : {1, 10, 100}) {
        // Simulator and host process are made anew for each host count, so no session of one count
        // is carried into the next.
        SimHarness h;
        std::string error;
        // Checking off: every session runs as the configured user, no certificate registration.
        if (!h.start(seed(hosts), error, 5,
                     "vp.service_status = Enabled\nvp.disable.client.certificate.check = yes\n"
                     "vp.configured.user = benchuser\nvp.configured.password = bench-pw\n")) {
            std::fprintf(stderr, "setcontext_bench: %s\n", error.c_str());
            return 1;
        }
        std::ofstream(vp_path(VP_PATH_LOGLEVEL_FILE)) << "1\n";
        enginetest::HostProcess host(ENGINE_HOST, PROVSVC_LIB);
        if (!host.port()) {
            std::fprintf(stderr, "setcontext_bench: the engine host did not start\n");
            return 1;
        }
        const struct {
            const char *label;
            std::string body;
        } clients[] = {
            {"vCenter", set_context("<d:vcGuid>0b7e3f52-1c4d-4e9a-8f21-6a5b4c3d2e1f</d:vcGuid>")},
            // The host that matches last in the array's list.
            {"ESX host", set_context("<d:hostGuid>7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f</d:hostGuid>"
                                     "<d:hostInitiator><d:nodeWwn>" + wwn(hosts - 1, 0) + "</d:nodeWwn><d:portWwn>" +
                                     wwn(hosts - 1, 1) + "</d:portWwn></d:hostInitiator>")},
        };
        for (const auto &client : clients) {
            httplib::Client cli("127.0.0.1", host.port());
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);
            cli.set_read_timeout(60, 0);
            // Sent unchanged with each call; the cookie names no session, so a call never
            // continues the one before.
            const httplib::Headers headers{{"SOAPAction", "\"urn:setContext\""},
                                           {"Cookie", "vpClientAuthenticated=False"}};
            std::vector<double> lat;
            long errors = 0;
            const size_t before = h.sim.log().size();
            for (int i = 0; i < calls; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                auto r = cli.Post("/vasa", headers, client.body, "text/xml; charset=UTF-8");
                const auto t1 = std::chrono::steady_clock::now();
                // Status 200 alone is not enough: a setContext that opened a session also has to
                // set a cookie.
                if (!r || r->status != 200 || r->get_header_value("Set-Cookie").empty()) {
                    // At most one body per run is printed, that of the first error if it had an
                    // answer.
                    if (errors++ == 0 && r) std::fprintf(stderr, "setcontext_bench: %s\n", r->body.c_str());
                    continue;
                }
                lat.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
            // Divided by the calls made, failed ones included, since the log holds their commands
            // too.
            const double commands = static_cast<double>(h.sim.log().size() - before) / calls;
            std::printf("%6d %-10s %10.0f %10.0f %14.1f %8ld\n", hosts, client.label, percentile(lat, 0.5),
                        percentile(lat, 0.99), commands, errors);
            std::fflush(stdout);
            if (errors) status = 1;
        }
        // Stopped before h goes out of scope at the end of this pass, so the host does not outlive
        // the array it talks to.
        host.stop();
    }
    return status;
}
