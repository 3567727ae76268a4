// The provider at scale, through the engine host with the provider's library, against the
// simulated array over TLS seeded with one "scale" record: 20,000 VVols, 100 ESX hosts of 200
// VLUNs each by default. Figures: setContext of a vCenter (naming every host's initiator) and of
// an ESX host (p50, p99, array commands per call); 100 hosts' setContexts at once (all answered,
// p99); queryVirtualVolume by one metadata key; queryVirtualVolumeInfo of 1,000 ids, first with
// the volume cache cold and then warm; spaceStatsForStorageContainer; one create+delete pair; the
// resident memory of the provider after the run and its growth per VVol cached.
// Targets: every call under 1 s, the 100-host storm p99 under 5 s; array commands per call
// independent of the VVol count (where a call asks for n VVols, per VVol asked); under 1 KiB per
// VVol cached.
//   scale_bench [vvols [hosts [vluns_per_host]]]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "sim_figures.h"
#include "sim_harness.h"
#include "soap_bench.h"
#include "vasa_paths.h"

using benchsoap::Client;
using benchsoap::Figures;
using benchsoap::measure;
using benchsoap::ms_since;
using benchsoap::text_of;
using benchsoap::texts_of;
using benchsoap::verdict;

namespace {

// Carries the same 7004 that seed() gives the array as its id. queryStorageContainerForArray is
// asked with it, so the two have to change together.
const char kArrayUid[] = "7004:array:7004";

// One record per line, each ended by a newline, with the three counts spliced into the closing
// scale record. The benchuser name and password written here have to match the vp.configured lines
// that main() passes to start(), since every session runs as that user.
std::string seed(long vvols, long hosts, long perHost) {
    return "system name=scale-array id=7004 sernum=1607004 systemmodel={Simulated array} wwn=2FF70002AC001B5C\n"
           "node pos=0 hname=scale-node0 nstat=ok\nnode pos=1 hname=scale-node1 nstat=ok\n"
           "version name={System Manager} version=4.2.1 internal_version=4.2.1.512 is_qor_version=1\n"
           "ports nodes=2 fc=2 iscsi=1 rcip=1\n"
           "cpg name=scale-cpg id=1 uuid=7004c0de-0000-4000-8000-000000000001 sdgrow.gargs={-t r5 -devtype FC}"
           " sdgrow.glimit=0\n"
           "user name=benchuser password={bench-pw} domain=all priv=super\n"
           "scale vvols=" + std::to_string(vvols) + " hosts=" + std::to_string(hosts) +
           " vluns_per_host=" + std::to_string(perHost) + "\n";
}

// Twelve fixed characters and the host number as four hex digits make the 16 of a WWN: host 255
// gives 10000000C95C00FF. The width holds up to host 65535.
std::string host_wwn(long h) {
    char text[20];
    std::snprintf(text, sizeof text, "10000000C95C%04lX", h);
    return text;
}

std::string initiator(long h) {
    return "<d:hostInitiator><d:nodeWwn>" + host_wwn(h) + "</d:nodeWwn><d:portWwn>" + host_wwn(h) +
           "</d:portWwn></d:hostInitiator>";
}

// The kind keeps the number spaces apart: 1 for vCenters, 2 for hosts, so vCenter 7 and host 7
// never share a GUID. guid(2, 7) gives 7004b0a7-0002-4000-8000-000000000007. The two remainders
// keep each group at its fixed width.
std::string guid(int kind, long i) {
    char text[64];
    std::snprintf(text, sizeof text, "7004b0a7-%04d-4000-8000-%012ld", kind % 10000, i % 1000000000000L);
    return text;
}

// A vCenter's context names the initiators of all its hosts; a host's only its own.
std::string vcenter_context(long hosts, long i) {
    std::string c = "<v:usageContext>";
    for (long h = 0; h < hosts; ++h) c += initiator(h);
    // Only the GUID depends on i; the initiator list is the same for every vCenter, so repeated
    // runs ask for equal work under different identities.
    return c + "<d:vcGuid>" + guid(1, i) + "</d:vcGuid></v:usageContext>";
}

// All hosts name the one vCenter guid(1, 0). The vCenter sessions in main() count from 1, so their
// GUIDs differ from this one.
std::string host_context(long h) {
    return "<v:usageContext><d:hostGuid>" + guid(2, h) + "</d:hostGuid>" + initiator(h) + "<d:vcGuid>" + guid(1, 0) +
           "</d:vcGuid></v:usageContext>";
}

// The figures' lines, as this benchmark's.
void report(const std::string &what, const benchsoap::Figures &f, double limit_ms, const std::string &commands_target,
            bool commands_met) {
    benchsoap::report("scale", what, f, limit_ms, commands_target, commands_met);
}

}  // namespace

int main(int argc, char **argv) {
    // atol gives 0 for text that is no number, so a mistyped argument falls into the usage message
    // below.
    const long vvols = argc > 1 ? std::atol(argv[1]) : 20000;
    const long hosts = argc > 2 ? std::atol(argv[2]) : 100;
    const long perHost = argc > 3 ? std::atol(argv[3]) : 200;
    // The floor of 1000 fills at least one info request of 1,000 ids and keeps vvols / 4, the
    // divisor in the metadata query below, well above zero.
    if (vvols < 1000 || hosts < 1 || perHost < 1) {
        std::fprintf(stderr, "usage: scale_bench [vvols (1000 or more) [hosts [vluns_per_host]]]\n");
        return 2;
    }
    // Declared before the host process, so on every return path the array is destroyed after the
    // process that talks to it.
    SimHarness h;
    std::string error;
    auto t0 = std::chrono::steady_clock::now();
    // Checking off: every session runs as the configured user, no certificate registration.
    if (!h.start(seed(vvols, hosts, perHost), error, 30,
                 "vp.service_status = Enabled\nvp.disable.client.certificate.check = yes\n"
                 "vp.configured.user = benchuser\nvp.configured.password = bench-pw\n")) {
        std::fprintf(stderr, "scale_bench: %s\n", error.c_str());
        return 1;
    }
    std::printf("%ld VVols, %ld hosts of %ld VLUNs: array seeded and up in %.0f ms\n", vvols, hosts, perHost,
                ms_since(t0));
    // The temporary stream is flushed and closed at the end of this statement, so the level is on
    // disk before the engine host is created.
    std::ofstream(vp_path(VP_PATH_LOGLEVEL_FILE)) << "1\n";
    enginetest::HostProcess host(ENGINE_HOST, PROVSVC_LIB);
    if (!host.port()) {
        std::fprintf(stderr, "scale_bench: the engine host did not start\n");
        return 1;
    }
    const long rssStart = host.rss_kib();
    int status = 0;

    // setContext of a vCenter: one session each time. Its commands grow with its hosts (two VLUN
    // listings each), not with the VVols.
    const std::string hostsTarget = "<= " + std::to_string(2 * hosts + 20) + " (2 per host + 20)";
    // Held for the whole run: the first of these sessions carries all the later queries. The
    // pointers keep each Client at a fixed address while the vector grows.
    std::vector<std::unique_ptr<Client>> vcenters;
    Figures vc = measure(h, 5, [&] {
        vcenters.push_back(std::make_unique<Client>(host.port()));
        // The client is pushed before the size is read, so the five runs use vCenter numbers 1 to
        // 5.
        return !vcenters.back()->send("setContext", vcenter_context(hosts, static_cast<long>(vcenters.size()))).empty();
    });
    report("setContext, vCenter of " + std::to_string(hosts) + " hosts", vc, 1000, hostsTarget,
           vc.commands <= 2 * hosts + 20);

    std::vector<std::unique_ptr<Client>> esx;
    Figures one = measure(h, 20, [&] {
        esx.push_back(std::make_unique<Client>(host.port()));
        // Host numbers start at 0 and wrap when there are fewer hosts than runs: with 8 hosts, the
        // ninth run is host 0 again.
        return !esx.back()->send("setContext", host_context(static_cast<long>(esx.size() - 1) % hosts)).empty();
    });
    // 22 is the vCenter formula for a single host: 2 * 1 + 20.
    report("setContext, ESX host of " + std::to_string(perHost) + " VLUNs", one, 1000, "<= 22", one.commands <= 22);

    // Every host at once, each on its own connection.
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (long i = 0; i < hosts; ++i) clients.push_back(std::make_unique<Client>(host.port()));
        // Sized in advance so that each thread writes only its own element and needs no lock.
        std::vector<double> ms(static_cast<size_t>(hosts));
        std::atomic<long> answered{0};
        std::atomic<bool> go{false};
        std::mutex faultMutex;
        std::string firstFault;
        std::vector<std::thread> threads;
        // Read while the threads still wait for go, so none of the storm's commands is missed.
        const size_t before = h.sim.commandCount();
        for (long i = 0; i < hosts; ++i)
            threads.emplace_back([&, i] {
                while (!go.load()) std::this_thread::yield();
                // The clock starts after the gate, which leaves thread creation and the wait for
                // the others out of the latency.
                const auto t = std::chrono::steady_clock::now();
                std::string fault;
                if (!clients[static_cast<size_t>(i)]->send("setContext", host_context(i), &fault).empty()) {
                    ++answered;
                } else {
                    std::lock_guard<std::mutex> lock(faultMutex);
                    // Only the first fault text is kept, cut to 600 characters; the mutex is
                    // needed because refusals can arrive together.
                    if (firstFault.empty()) firstFault = fault.substr(0, 600);
                }
                ms[static_cast<size_t>(i)] = ms_since(t);
            });
        go = true;
        // After the joins, the times and the fault text can be read without the lock.
        for (std::thread &t : threads) t.join();
        // Filled by hand, as the calls overlap. Commands are the storm's total shared over the
        // hosts: 1,200 commands from 100 hosts count as 12 per call.
        Figures storm;
        storm.ms = ms;
        storm.failed = hosts - answered.load();
        storm.commands = static_cast<double>(h.sim.commandCount() - before) / static_cast<double>(hosts);
        std::printf("%-44s p50 %8.1f ms  p99 %8.1f ms  max %8.1f ms  %ld of %ld answered\n", "storm of setContexts",
                    storm.pct(0.5), storm.pct(0.99), storm.pct(1.0), answered.load(), hosts);
        if (!firstFault.empty()) std::printf("first refusal: %s\n", firstFault.c_str());
        std::printf("RESULT|scale|%ld hosts' setContexts at once: answered|%ld of %ld|all|%s\n", hosts,
                    answered.load(), hosts, verdict(answered.load() == hosts));
        // Refused calls are timed too, so the verdict also asks for no failures; otherwise quick
        // refusals could pass for a good p99.
        std::printf("RESULT|scale|%ld hosts' setContexts at once: p50 / p99|%.1f / %.1f ms|p99 < 5000 ms|%s\n", hosts,
                    storm.pct(0.5), storm.pct(0.99), verdict(storm.failed == 0 && storm.pct(0.99) < 5000));
        std::printf("RESULT|scale|%ld hosts' setContexts at once: array commands per call|%.1f|<= 22|%s\n", hosts,
                    storm.commands, verdict(storm.commands <= 22));
    }

    Client &vcenter = *vcenters.front();
    const std::string container =
        text_of(vcenter.send("queryStorageContainerForArray", std::string("<v:arrayId>") + kArrayUid + "</v:arrayId>"),
                "return");
    // An empty body counts as failure. When ids is given, its old contents are replaced, not added
    // to.
    auto query = [&](const std::string &key, const std::string &value, std::vector<std::string> *ids) {
        const std::string body = vcenter.send("queryVirtualVolume", "<v:searchConstraint><w:key>" + key +
                                                                        "</w:key><w:value>" + value +
                                                                        "</w:value></v:searchConstraint>");
        if (ids) *ids = texts_of(body, "return");
        return !body.empty();
    };
    std::vector<std::string> found;
    long vm = 0;
    // The multiplier spreads the runs over the VMs: with 20,000 VVols the remainder is taken by
    // 5,000, giving vm-0, vm-37, vm-74 and so on to vm-703. A run succeeds only if exactly four
    // VVols come back.
    Figures byKey = measure(h, 20, [&] { return query("VMW_VmID", "vm-" + std::to_string(vm++ * 37 % (vvols / 4)), &found) && found.size() == 4; });
    report("queryVirtualVolume by one metadata key", byKey, 1000, "1 (one listing)", byKey.commands <= 1.0);

    std::vector<std::string> configs;
    query("VMW_VVolType", "Config", &configs);
    std::vector<std::string> all;
    Figures allData = measure(h, 1, [&] { return query("VMW_VVolType", "Data", &all); });
    // Appended after the Data query, because query() overwrites its target. The Data count printed
    // below is therefore the total less the Config ids.
    all.insert(all.end(), configs.begin(), configs.end());
    std::printf("queryVirtualVolume of the %zu Data VVols: %.1f ms; %zu VVols in all\n", all.size() - configs.size(),
                allData.pct(0.5), all.size());
    // A shortfall in either query shows up here and sets the exit status, but the run goes on with
    // the ids it has.
    if (all.size() != static_cast<size_t>(vvols)) {
        std::printf("RESULT|scale|queryVirtualVolume: every VVol found|%zu of %ld|all|not met\n", all.size(), vvols);
        status = 1;
    }

    // Info of 1,000 ids: with the volume cache cold, a lookup per VVol asked; warm, none.
    const long rssBefore = host.rss_kib();
    size_t next = 0;
    // Asks for up to 1,000 ids starting at from, clipped at the end of the list: of 20,500 ids,
    // the slice from 20,000 holds 500. The answer must carry at least as many vvolId elements as
    // were asked.
    auto info = [&](size_t from) {
        std::string ids;
        for (size_t i = from; i < from + 1000 && i < all.size(); ++i) ids += "<v:vvolId>" + all[i] + "</v:vvolId>";
        const std::string body = vcenter.send("queryVirtualVolumeInfo", ids);
        return !body.empty() && texts_of(body, "vvolId").size() >= std::min<size_t>(1000, all.size() - from);
    };
    // Each run moves on to ids not yet asked for, so no run profits from what an earlier one
    // cached.
    Figures cold = measure(h, 5, [&] {
        const bool ok = info(next);
        next += 1000;
        return ok;
    });
    report("queryVirtualVolumeInfo of 1000 ids, cold", cold, 1000, "<= 1000 (1 per id)", cold.commands <= 1000);
    // Repeats the first slice, which the first cold run has already loaded, so it has to come
    // after the cold figure.
    Figures warm = measure(h, 5, [&] { return info(0); });
    report("queryVirtualVolumeInfo of 1000 ids, warm", warm, 1000, "0", warm.commands == 0);
    // The rest of the VVols into the cache, to weigh it.
    for (; next < all.size(); next += 1000) info(next);
    const long rssCached = host.rss_kib();
    // KiB turned into bytes per VVol: growth of 5,000 KiB over 20,000 VVols is 256 bytes.
    const double perVvol = all.empty() ? 0 : 1024.0 * static_cast<double>(rssCached - rssBefore) / all.size();
    std::printf("resident memory: %ld KiB at start, %ld before the volume cache, %ld with %zu VVols cached\n",
                rssStart, rssBefore, rssCached, all.size());
    std::printf("RESULT|scale|memory per VVol cached|%.0f bytes (%ld -> %ld KiB for %zu VVols)|< 1024 bytes|%s\n",
                perVvol, rssBefore, rssCached, all.size(), verdict(perVvol < 1024));

    Figures space = measure(h, 10, [&] {
        return !vcenter.send("spaceStatsForStorageContainer", "<v:containerId>" + container + "</v:containerId>")
                    .empty();
    });
    // No command target is set here, so only the time limit is judged; the same holds for the
    // create and delete pair.
    report("spaceStatsForStorageContainer", space, 1000, "", true);

    // Each run deletes the VVol it made, so the population stays level. Without an id from the
    // create, the delete is skipped and the run fails. The limit covers both calls together.
    Figures pair = measure(h, 5, [&] {
        const std::string id = text_of(vcenter.send("createVirtualVolume",
                                                    "<v:containerId>" + container +
                                                        "</v:containerId><v:vvolType>Data</v:vvolType>"
                                                        "<v:sizeInMB>1024</v:sizeInMB><v:metadata><d:parameterName>"
                                                        "VMW_VVolName</d:parameterName><d:parameterValue>scale vm"
                                                        "</d:parameterValue></v:metadata>"),
                                       "result");
        return !id.empty() && !vcenter.send("deleteVirtualVolume", "<v:vvolId>" + id + "</v:vvolId>").empty();
    });
    report("createVirtualVolume + deleteVirtualVolume", pair, 1000, "", true);

    const long rssEnd = host.rss_kib();
    // Whole resident size over the VVols requested, including what the process needs without any,
    // so it reads higher than the per-VVol growth above and has no verdict.
    std::printf("RESULT|scale|provider resident memory after the run|%ld KiB (%.0f bytes per VVol)|%s|-\n", rssEnd,
                1024.0 * static_cast<double>(rssEnd) / static_cast<double>(vvols), "");
    // The exit status follows failed calls and missing VVols, not missed time or command targets;
    // those appear only in the printed results.
    for (const Figures *f : {&vc, &one, &byKey, &cold, &warm, &space, &pair})
        if (f->failed) status = 1;
    host.stop();
    return status;
}
