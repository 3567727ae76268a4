// VVol operations per second through the engine host with the provider's library, against the
// simulated array over TLS: createVirtualVolume + deleteVirtualVolume pairs and
// bindVirtualVolume + unbindVirtualVolume pairs, with 1, 8 and 32 sessions at once (one keep-alive
// connection and one client each), and the array commands each pair sent. An operation this
// build does not have yet is reported as such. Target: bind+unbind pairs per second at 32
// sessions not below those at 8.
//   vvol_ops_bench [seconds-per-run]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "soap_bench.h"
#include "sim_harness.h"
#include "vasa_paths.h"

using benchsoap::Client;
using benchsoap::text_of;

namespace {

// Measures how many create+delete and bind+unbind pairs per second the engine host completes when
// 1, 8 and 32 clients work at once, with the simulator behind it. main starts the simulator, then
// the host, and for each pair and session count opens one Worker per session, tries a single pair,
// then lets one thread per Worker repeat the pair until the time is up. The setup and the trial
// pair leave their reason in one string, which main searches to tell a missing operation from a
// failure. The calls of a Worker depend on what open_session stored in it.
const char kArrayUid[] = "7003:array:7003";
const char kPeId[] = "naa.2ff70002ac001b5b";
const char kHostWwn[] = "10000000C9B70301";
const char kUnavailable[] = "is not available in this build";

// The user named here has to match the configured user that main passes to h.start, and the fc
// entry of bench-esx carries kHostWwn, the initiator that open_session sends for an ESX session.
std::string seed() {
    return "system name=bench-array id=7003 sernum=1607003 systemmodel={Simulated array} wwn=2FF70002AC001B5B\n"
           "node pos=0 hname=bench-node0 nstat=ok\nnode pos=1 hname=bench-node1 nstat=ok\n"
           "version name={System Manager} version=4.2.1 internal_version=4.2.1.512 is_qor_version=1\n"
           "ports nodes=2 fc=2 iscsi=1 rcip=1\n"
           "cpg name=bench-cpg id=1 uuid=7003c0de-0000-4000-8000-000000000001 sdgrow.gargs={-t r5 -devtype FC}"
           " sdgrow.glimit=0\n"
           "host name=bench-esx fc={" + std::string(kHostWwn) + " 0:0:1}\n"
           "user name=benchuser password={bench-pw} domain=all priv=super\n";
}

std::string metadata() {
    return "<v:metadata><d:parameterName>VMW_VVolName</d:parameterName><d:parameterValue>bench vm</d:parameterValue>"
           "</v:metadata><v:metadata><d:parameterName>VMW_VVolType</d:parameterName><d:parameterValue>Data"
           "</d:parameterValue></v:metadata>";
}

// A session's state between pairs: its client, the container and the VVol it binds.
struct Worker {
    explicit Worker(int port) : client(port) {}
    Client client;
    // Both are filled by open_session; vvol stays empty in a create+delete session, which makes
    // and removes its own VVol in each pair.
    std::string container, vvol;
};

// A new VVol of the worker's container, its id ("" on failure).
std::string create(Worker &w, std::string *fault) {
    return text_of(w.client.send("createVirtualVolume", "<v:containerId>" + w.container +
                                                            "</v:containerId><v:vvolType>Data</v:vvolType>"
                                                            "<v:sizeInMB>1024</v:sizeInMB>" + metadata(),
                                 fault),
                   "result");
}

// A pair counts only when both calls answer: an empty id stops it before the delete, and send
// gives an empty string for an answer other than 200.
bool create_delete(Worker &w, std::string *fault) {
    const std::string id = create(w, fault);
    return !id.empty() && !w.client.send("deleteVirtualVolume", "<v:vvolId>" + id + "</v:vvolId>", fault).empty();
}

bool bind_unbind(Worker &w, std::string *fault) {
    const std::string bound =
        w.client.send("bindVirtualVolume", "<v:vvolId>" + w.vvol + "</v:vvolId><v:bindContext>Normal</v:bindContext>",
                      fault);
    // The secondary id is taken from this bind's answer because the handle for the unbind is built
    // with it.
    const std::string secondary = text_of(bound, "vvolSecondaryId");
    if (secondary.empty()) {
        // send fills fault only when the status is not 200, so a 200 answer without a secondary id
        // is passed on here as the reason.
        if (fault && !bound.empty()) *fault = bound;
        return false;
    }
    const std::string handle = "<v:vvolHandle><d:uniqueIdentifier>" + w.vvol + "</d:uniqueIdentifier><w:peInBandId><w:lunId>" + kPeId +
                               "</w:lunId><w:protocolEndpointType>SCSI</w:protocolEndpointType></w:peInBandId>"
                               "<w:vvolSecondaryId>" + secondary + "</w:vvolSecondaryId></v:vvolHandle>";
    const std::string unbound =
        w.client.send("unbindVirtualVolume", handle + "<v:unbindContext>Normal</v:unbindContext>", fault);
    // An unbind can come back with status 200 and still carry an error result, so the body is
    // searched too.
    if (unbound.find("errorResult>") != std::string::npos) {
        if (fault) *fault = unbound;
        return false;
    }
    return !unbound.empty();
}

// The session of worker `i`: a vCenter client for create+delete, an ESX host of the array (its
// own host GUID, the array's host initiator, the protocol endpoint and a VVol to bind) for
// bind+unbind. False with the reason.
bool open_session(Worker &w, int i, bool esx, std::string &why) {
    char guid[40];
    // The worker number makes the GUID distinct per session: i = 31 ends in 000000000031, and the
    // 36 characters plus terminator fit in guid.
    std::snprintf(guid, sizeof guid, "7003b0a7-0000-4000-8000-%012d", i);
    std::string context = std::string("<d:vcGuid>") + guid + "</d:vcGuid>";
    if (esx)
        context = std::string("<d:hostGuid>") + guid + "</d:hostGuid><d:hostInitiator><d:nodeWwn>" + kHostWwn +
                  "</d:nodeWwn><d:portWwn>" + kHostWwn + "</d:portWwn></d:hostInitiator>" +
                  "<d:vcGuid>7003b0a7-ffff-4000-8000-000000000000</d:vcGuid>";
    // setContext has to come first, since the client takes its session id from that answer and
    // sends it as a cookie with the calls that follow.
    if (w.client.send("setContext", "<v:usageContext>" + context + "</v:usageContext>", &why).empty()) return false;
    w.container = text_of(w.client.send("queryStorageContainerForArray",
                                        std::string("<v:arrayId>") + kArrayUid + "</v:arrayId>", &why),
                          "return");
    if (w.container.empty()) return false;
    if (!esx) return true;
    const std::string pe = std::string("<v:listOfHostPE><d:uniqueIdentifier>") + kPeId +
                           "</d:uniqueIdentifier><w:inBandBindCapability>None</w:inBandBindCapability><w:inBandId><w:lunId>" +
                           kPeId + "</w:lunId><w:protocolEndpointType>SCSI</w:protocolEndpointType></w:inBandId>"
                           "</v:listOfHostPE>";
    if (w.client.send("setPEContext", pe, &why).empty()) return false;
    // Created once per session and kept, so the timed loop of this kind measures bind and unbind
    // alone.
    w.vvol = create(w, &why);
    return !w.vvol.empty();
}

struct Pair {
    const char *label;
    bool esx;
    std::function<bool(Worker &, std::string *)> run;
};

}  // namespace

int main(int argc, char **argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    SimHarness h;
    std::string error;
    // Checking off: every session runs as the configured user, no certificate registration.
    if (!h.start(seed(), error, 5,
                 "vp.service_status = Enabled\nvp.disable.client.certificate.check = yes\n"
                 "vp.configured.user = benchuser\nvp.configured.password = bench-pw\n")) {
        std::fprintf(stderr, "vvol_ops_bench: %s\n", error.c_str());
        return 1;
    }
    std::ofstream(vp_path(VP_PATH_LOGLEVEL_FILE)) << "1\n";
    enginetest::HostProcess host(ENGINE_HOST, PROVSVC_LIB);
    if (!host.port()) {
        std::fprintf(stderr, "vvol_ops_bench: the engine host did not start\n");
        return 1;
    }
    const Pair pairs[] = {{"create+delete", false, create_delete}, {"bind+unbind", true, bind_unbind}};
    std::printf("%.1f s per run, one keep-alive connection per session\n", seconds);
    std::printf("%-14s %8s %10s %16s %8s\n", "pair", "sessions", "pairs/s", "commands/pair", "errors");
    int status = 0;
    // Kept outside the session loop so that the 32-session run can be compared with the 8-session
    // one, which therefore has to run before it.
    double rateAt8 = 0;
    for (const Pair &pair : pairs) {
        for (int sessions : {1, 8, 32}) {
            // Held by pointer so each Worker keeps its address while the vector grows; the threads
            // below use that raw pointer.
            std::vector<std::unique_ptr<Worker>> workers;
            std::string why;
            for (int i = 0; i < sessions; ++i) {
                workers.push_back(std::make_unique<Worker>(host.port()));
                if (!open_session(*workers.back(), i, pair.esx, why)) break;
            }
            // One pair first, so that an operation this build lacks is told apart from a failure.
            if (workers.size() == static_cast<size_t>(sessions) && !pair.run(*workers[0], &why)) workers.clear();
            if (workers.size() != static_cast<size_t>(sessions)) {
                const bool missing = why.find(kUnavailable) != std::string::npos;
                std::printf("%-14s %8d %s\n", pair.label, sessions,
                            missing ? "not available in this build" : ("failed: " + why.substr(0, 400)).c_str());
                std::printf("RESULT|vvol ops|%s, %d sessions|%s||-\n", pair.label, sessions,
                            missing ? "not available in this build" : "failed");
                // An operation that is not available is no failure of the benchmark, so it leaves
                // the exit status as it was.
                if (!missing) status = 1;
                break;
            }
            std::atomic<long> done{0}, errors{0};
            std::atomic<bool> stop{false};
            // Read after the sessions are open and the trial pair has run, so their commands are
            // not counted.
            const size_t before = h.sim.commandCount();
            const auto t0 = std::chrono::steady_clock::now();
            std::vector<std::thread> threads;
            // wp is taken by value because w names another Worker in the next pass; the rest is
            // captured by reference and outlives the threads, which are joined below.
            for (auto &w : workers)
                threads.emplace_back([&, wp = w.get()] {
                    while (!stop.load()) {
                        if (pair.run(*wp, nullptr)) ++done;
                        else ++errors;
                    }
                });
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            // Threads look at this only between pairs, so a pair under way is finished and
            // counted; elapsed is taken after the joins to cover that tail, for example 3.1 s for
            // a 3.0 s run.
            stop = true;
            for (auto &t : threads) t.join();
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // Failed pairs may have sent commands as well, so they belong in the divisor: 3000
            // commands over 590 good and 10 failed pairs give 5.0.
            const long total = done.load() + errors.load();
            const double rate = static_cast<double>(done.load()) / elapsed;
            const double commands = total ? static_cast<double>(h.sim.commandCount() - before) / total : 0;
            std::printf("%-14s %8d %10.1f %16.1f %8ld\n", pair.label, sessions, rate, commands, errors.load());
            // More sessions must not serve fewer pairs: bind+unbind at 32 sessions judged against 8.
            const bool judged = pair.esx && sessions == 32;
            // The printed target drops the fraction while the comparison keeps it: with 412.7 here
            // the line says >= 412, and 412.5 pairs/s at 32 sessions is not met.
            if (pair.esx && sessions == 8) rateAt8 = rate;
            std::printf("RESULT|vvol ops|%s, %d sessions|%.1f pairs/s, %.1f array commands per pair|%s|%s\n",
                        pair.label, sessions, rate, commands,
                        judged ? (">= " + std::to_string(static_cast<long>(rateAt8)) + " (8 sessions)").c_str() : "",
                        judged ? (rate >= rateAt8 ? "met" : "not met") : "-");
            std::fflush(stdout);
            // Failed pairs set the exit status; a verdict of "not met" does not.
            if (errors.load()) status = 1;
        }
    }
    host.stop();
    return status;
}
