// Discovery at scale, through the engine host with the provider's library, against the simulated
// array over TLS seeded with one "scale" record: 500 ESX hosts of 4 FC paths each (one on each FC
// port of the two nodes) by default, 4 VLUNs a host. Figures, for a vCenter's session naming every
// host's initiators and for one ESX host's session: queryStoragePorts of every port and
// getNumberOfEntities(StoragePort), p50 and p99 and the array commands per call.
// Targets: every call under 1 s; 3 array commands per call (the FC ports, the hosts' paths, the
// iSCSI ports), whatever the number of hosts; the count the length of the list, 4 FC ports.
//   discovery_bench [calls [hosts]]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host_process.h"
#include "sim_figures.h"
#include "sim_harness.h"
#include "soap_bench.h"
#include "vasa_paths.h"

using namespace benchsoap;

namespace {

const int kPaths = 4;

std::string seed(long hosts) {
    return "system name=disc-array id=7049 sernum=1607049 systemmodel={Simulated array} wwn=2FF70002AC001B89\n"
           "node pos=0 hname=disc-node0 nstat=ok\nnode pos=1 hname=disc-node1 nstat=ok\n"
           "version name={System Manager} version=4.2.1 internal_version=4.2.1.512 is_qor_version=1\n"
           "ports nodes=2 fc=2 iscsi=1 rcip=1\n"
           "cpg name=disc-cpg id=1 uuid=7049c0de-0000-4000-8000-000000000001\n"
           "user name=benchuser password={bench-pw} domain=all priv=super\n"
           "scale vvols=" + std::to_string(hosts * 4) + " hosts=" + std::to_string(hosts) +
           " vluns_per_host=4 paths=" + std::to_string(kPaths) + "\n";
}

// Path p of host h, as the scale record names it.
std::string initiator(long h, int p) {
    char wwn[40];
    std::snprintf(wwn, sizeof wwn, "1000000%XC95C%04lX", p, h);
    return std::string("<d:hostInitiator><d:nodeWwn>") + wwn + "</d:nodeWwn><d:portWwn>" + wwn +
           "</d:portWwn></d:hostInitiator>";
}

std::string context(long from, long to, bool esx) {
    std::string c = "<v:usageContext>";
    if (esx) c += "<d:hostGuid>7049b0a7-0002-4000-8000-000000000001</d:hostGuid>";
    for (long h = from; h < to; ++h)
        for (int p = 0; p < kPaths; ++p) c += initiator(h, p);
    return c + "<d:vcGuid>7049b0a7-0001-4000-8000-000000000001</d:vcGuid></v:usageContext>";
}

}  // namespace

int main(int argc, char **argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 100;
    const long hosts = argc > 2 ? std::atol(argv[2]) : 500;
    if (calls < 1 || hosts < 1 || hosts > 0xFFFF) {
        std::fprintf(stderr, "usage: discovery_bench [calls [hosts (1 to 65535)]]\n");
        return 2;
    }
    SimHarness h;
    std::string error;
    auto t0 = std::chrono::steady_clock::now();
    // Checking off: every session runs as the configured user, no certificate registration.
    if (!h.start(seed(hosts), error, 30,
                 "vp.service_status = Enabled\nvp.disable.client.certificate.check = yes\n"
                 "vp.configured.user = benchuser\nvp.configured.password = bench-pw\n")) {
        std::fprintf(stderr, "discovery_bench: %s\n", error.c_str());
        return 1;
    }
    std::printf("%ld hosts of %d paths: array seeded and up in %.0f ms\n", hosts, kPaths, ms_since(t0));
    std::ofstream(vp_path(VP_PATH_LOGLEVEL_FILE)) << "1\n";
    enginetest::HostProcess host(ENGINE_HOST, PROVSVC_LIB);
    if (!host.port()) {
        std::fprintf(stderr, "discovery_bench: the engine host did not start\n");
        return 1;
    }
    int status = 0;
    struct Session {
        const char *name;
        std::string context;
    } sessions[] = {{"vCenter", context(0, hosts, false)}, {"ESX host", context(hosts / 2, hosts / 2 + 1, true)}};
    for (const Session &s : sessions) {
        Client client(host.port());
        std::string fault;
        t0 = std::chrono::steady_clock::now();
        if (client.send("setContext", s.context, &fault).empty()) {
            std::fprintf(stderr, "discovery_bench: setContext of the %s refused: %s\n", s.name,
                         fault.substr(0, 600).c_str());
            return 1;
        }
        std::printf("setContext of the %s (%zu initiators): %.0f ms\n", s.name, texts_of(s.context, "portWwn").size(),
                    ms_since(t0));
        const std::string who = std::string(s.name) + " of " + std::to_string(hosts) + " hosts";
        size_t listed = 0;
        Figures ports = measure(h, calls, [&] {
            listed = texts_of(client.send("queryStoragePorts", ""), "portType").size();
            return listed == kPaths;
        });
        report("discovery", "queryStoragePorts, " + who, ports, 1000, "3", ports.commands <= 3.0);
        std::string counted;
        Figures count = measure(h, calls, [&] {
            counted = text_of(client.send("getNumberOfEntities", "<v:entityType>StoragePort</v:entityType>"), "return");
            return counted == std::to_string(listed);
        });
        report("discovery", "getNumberOfEntities(StoragePort), " + who, count, 1000, "3",
                          count.commands <= 3.0);
        std::printf("RESULT|discovery|%s: ports listed / counted|%zu / %s|%d / %d|%s\n", who.c_str(), listed,
                    counted.c_str(), kPaths, kPaths, verdict(listed == kPaths && counted == std::to_string(kPaths)));
        if (ports.failed || count.failed) status = 1;
    }
    host.stop();
    return status;
}
