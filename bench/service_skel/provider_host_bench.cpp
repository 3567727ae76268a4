// Requests per second and latency through the engine host with the provider's own library, beside
// the engine's test service in the same run, at 1, 8 and 64 keep-alive connections:
//   - engine test service, echo;
//   - the provider's library with a no-op handler (queryArrays answers an empty response: the
//     skeleton's name match, request read, forwarder, response written);
//   - the provider's library as built, answering an operation's not-available StorageFault (the
//     fault path through on_fault).
//   provider_host_bench [seconds-per-run]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "host_process.h"
#include "load_driver.h"
#include "soap_fixture.h"

using namespace enginetest;
using namespace benchload;

namespace {

const char kMsgNs[] = "http://com.vmware.vim.vasa/2.0/xsd";

std::string vasa_request(const std::string &op, const std::string &children) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"" + std::string(kSoap11) +
           "\"><s:Body><v:" + op + " xmlns:v=\"" + kMsgNs + "\">" + children + "</v:" + op +
           "></s:Body></s:Envelope>";
}

struct Target {
    const char *label;
    const char *service;
    std::string request;
    int status;   // what a reply must have to count
};

}  // namespace

int main(int argc, char **argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    // The provider starts up under a scratch root: its log and configuration stay there.
    std::string root = std::filesystem::temp_directory_path() / ("provider_host_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(root + "/var/log/qor");
    setenv("VASA_ROOT", root.c_str(), 1);

    const Target targets[] = {
        {"test service echo", ENGINE_TEST_SERVICE, envelope(11, "echo", "urn:uuid:6d1f2e3a-0b5c-4f7e-9a1d-2c3b4a5e6f70"), 200},
        {"provider no-op", SKEL_TEST_SERVICE, vasa_request("queryArrays", "<v:arrayUniqueId>array-1</v:arrayUniqueId>"), 200},
        {"provider fault", PROVSVC_LIB, vasa_request("getEvents", "<v:lastEventId>41</v:lastEventId>"), 500},
    };
    std::printf("%.1f s per run\n", seconds);
    std::printf("%-20s %6s %12s %10s %10s %8s\n", "service", "conns", "req/s", "p50 us", "p99 us", "errors");
    int status = 0;
    for (const Target &t : targets) {
        HostProcess host(ENGINE_HOST, t.service);
        if (!host.port()) {
            std::fprintf(stderr, "provider_host_bench: host with %s did not start\n", t.service);
            status = 1;
            continue;
        }
        for (int conns : {1, 8, 64}) {
            Result r = drive(host.port(), conns, seconds, t.request, content_type(11), t.status);
            std::printf("%-20s %6d %12.0f %10.1f %10.1f %8ld\n", t.label, conns, r.rps, r.p50_us, r.p99_us, r.errors);
            std::fflush(stdout);
        }
        host.stop();
    }
    std::filesystem::remove_all(root);
    return status;
}
