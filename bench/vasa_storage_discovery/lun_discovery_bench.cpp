// LUN discovery at scale, through the engine host with the provider's library, against the
// simulated array over TLS seeded with one "scale" record: 20,000 plain volumes (by default)
// exported to one ESX host. Figures, for that host's session: getNumberOfEntities(StorageLun),
// queryStorageLuns with 1 id and with every id, queryAssociatedCapabilityForLun without ids; p50
// and p99 and the array commands per call, each LUN call made past the volume cache's window.
// Targets: array commands per call at most 1 (the VLUNs), 2 (and one listing), 1 + the listings of
// 256 names, 4 + the listings (with getaocfg, getcpg, getrcopy), where one volume read per LUN
// would be 20,001 and more; the count the length of the list, each LUN of capability
// FullBaseFCR5NoRC; the small calls under 1 s, the whole-host ones under 2 s.
//   lun_discovery_bench [calls [luns]]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "host_process.h"
#include "sim_figures.h"
#include "sim_harness.h"
#include "soap_bench.h"
#include "vasa_paths.h"

using namespace benchsoap;

namespace {

const long kNamesPerListing = 256;

std::string seed(long luns) {
    return "system name=lun-array id=7050 sernum=1607050 systemmodel={Simulated array} wwn=2FF70002AC001B8A\n"
           "node pos=0 hname=lun-node0 nstat=ok\nnode pos=1 hname=lun-node1 nstat=ok\n"
           "ports nodes=2 fc=2 iscsi=1\n"
           "cpg name=lun-cpg id=1 uuid=7050c0de-0000-4000-8000-000000000001 sdgrow.gargs={-t r5 -devtype FC}\n"
           "user name=benchuser password={bench-pw} domain=all priv=super\n"
           "scale vvols=0 hosts=1 vluns=0 luns=" + std::to_string(luns) + " sizemb=1\n";
}

const char kContext[] =
    "<v:usageContext><d:hostGuid>7050b0a7-0002-4000-8000-000000000001</d:hostGuid>"
    "<d:hostInitiator><d:nodeWwn>10000000C95C0000</d:nodeWwn><d:portWwn>10000000C95C0000</d:portWwn>"
    "</d:hostInitiator><d:vcGuid>7050b0a7-0001-4000-8000-000000000001</d:vcGuid></v:usageContext>";

std::string ids_xml(const std::vector<std::string> &ids) {
    std::string xml;
    for (const std::string &id : ids) xml += "<v:lunUniqueId>" + id + "</v:lunUniqueId>";
    return xml;
}

// As measure, each call made once the volume cache's one-second window (counted in whole
// seconds) has passed, so that every call reads the volumes it needs from the array.
Figures cold(SimHarness &h, int times, const std::function<bool()> &call) {
    Figures f;
    for (int i = 0; i < times; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        const Figures one = measure(h, 1, call);
        f.ms.push_back(one.ms.front());
        f.failed += one.failed;
        f.commands += one.commands / times;
    }
    return f;
}

}  // namespace

int main(int argc, char **argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 5;
    const long luns = argc > 2 ? std::atol(argv[2]) : 20000;
    if (calls < 1 || luns < 1 || luns > 1000000) {
        std::fprintf(stderr, "usage: lun_discovery_bench [calls [luns (1 to 1000000)]]\n");
        return 2;
    }
    SimHarness h;
    std::string error;
    auto t0 = std::chrono::steady_clock::now();
    // Checking off: every session runs as the configured user, no certificate registration.
    if (!h.start(seed(luns), error, 60,
                 "vp.service_status = Enabled\nvp.disable.client.certificate.check = yes\n"
                 "vp.configured.user = benchuser\nvp.configured.password = bench-pw\n")) {
        std::fprintf(stderr, "lun_discovery_bench: %s\n", error.c_str());
        return 1;
    }
    std::printf("%ld volumes exported to one host: array seeded and up in %.0f ms\n", luns, ms_since(t0));
    std::ofstream(vp_path(VP_PATH_LOGLEVEL_FILE)) << "1\n";
    enginetest::HostProcess host(ENGINE_HOST, PROVSVC_LIB);
    if (!host.port()) {
        std::fprintf(stderr, "lun_discovery_bench: the engine host did not start\n");
        return 1;
    }
    Client client(host.port());
    std::string fault;
    t0 = std::chrono::steady_clock::now();
    if (client.send("setContext", kContext, &fault).empty()) {
        std::fprintf(stderr, "lun_discovery_bench: setContext refused: %s\n", fault.substr(0, 600).c_str());
        return 1;
    }
    std::printf("setContext of the ESX host: %.0f ms\n", ms_since(t0));
    const std::vector<std::string> ids = texts_of(
        client.send("queryUniqueIdentifiersForLuns", "<v:arrayUniqueId>7050:array:7050</v:arrayUniqueId>"), "return");
    if (static_cast<long>(ids.size()) != luns) {
        std::fprintf(stderr, "lun_discovery_bench: %zu LUN ids, not %ld\n", ids.size(), luns);
        return 1;
    }
    const long listings = (luns + kNamesPerListing - 1) / kNamesPerListing;
    // The command client fetches each reply layout once per process: not part of any call here.
    client.send("queryAssociatedCapabilityForLun", "");
    const std::string who = std::to_string(luns) + " LUNs";
    const std::string literal = " (one read per LUN: " + std::to_string(luns + 1) + ")";
    int status = 0;

    std::string counted;
    Figures count = measure(h, calls, [&] {
        counted = text_of(client.send("getNumberOfEntities", "<v:entityType>StorageLun</v:entityType>"), "return");
        return counted == std::to_string(luns);
    });
    report("lun_discovery", "getNumberOfEntities(StorageLun), " + who, count, 1000, "<= 1", count.commands <= 1.0);

    const std::string one = ids_xml({ids[luns / 2]});
    Figures single = cold(h, calls, [&] {
        return texts_of(client.send("queryStorageLuns", one), "uniqueIdentifier").size() == 1;
    });
    report("lun_discovery", "queryStorageLuns of 1 id, " + who, single, 1000, "<= 2" + literal,
           single.commands <= 2.0);

    const std::string every = ids_xml(ids);
    Figures all = cold(h, calls, [&] {
        return static_cast<long>(texts_of(client.send("queryStorageLuns", every), "uniqueIdentifier").size()) == luns;
    });
    report("lun_discovery", "queryStorageLuns of every id, " + who, all, 2000,
           "<= " + std::to_string(1 + listings) + literal, all.commands <= 1.0 + listings);

    size_t associated = 0, expected = 0;
    Figures caps = cold(h, calls, [&] {
        const std::string body = client.send("queryAssociatedCapabilityForLun", "");
        associated = texts_of(body, "entityId").size();
        expected = 0;
        for (size_t at = body.find(">FullBaseFCR5NoRC<"); at != std::string::npos;
             at = body.find(">FullBaseFCR5NoRC<", at + 1))
            ++expected;
        return static_cast<long>(associated) == luns && static_cast<long>(expected) == luns;
    });
    report("lun_discovery", "queryAssociatedCapabilityForLun, " + who, caps, 2000,
           "<= " + std::to_string(4 + listings) + literal, caps.commands <= 4.0 + listings);

    std::printf("RESULT|lun_discovery|%s: LUNs listed / counted / FullBaseFCR5NoRC|%zu / %s / %zu|%ld / %ld / %ld|%s\n",
                who.c_str(), ids.size(), counted.c_str(), expected, luns, luns, luns,
                verdict(counted == std::to_string(luns) && static_cast<long>(expected) == luns));
    if (count.failed || single.failed || all.failed || caps.failed) status = 1;
    host.stop();
    return status;
}
