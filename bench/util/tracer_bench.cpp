// Trace throughput (bytes per second) of streamtracer by chunk size, for XML chunks (indented)
// and plain ones, from one thread and from eight (each its own client file, one shared tracer).
// Files roll over at the default 3000000 bytes, as in the gateway.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "log.h"
#include "streamtracer.h"
#include "vasa_paths.h"

namespace {

tracer_handle_t *g_tracer = nullptr;
std::string g_root;

// A SOAP-like chunk of `size` bytes.
std::string make_chunk(size_t size, bool xml) {
    static const std::string xml_unit =
        "<vvol:virtualVolumeInfo><vvol:vvolId>naa.60002ac0000000000000001a00012345</vvol:vvolId>"
        "<vvol:containerId>vvol:4a5e8c1f2b3d4e5f</vvol:containerId><vvol:size>10737418240</vvol:size>"
        "</vvol:virtualVolumeInfo>";
    static const std::string plain_unit =
        "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=UTF-8\r\nContent-Length: 4096\r\n";
    const std::string &unit = xml ? xml_unit : plain_unit;
    std::string out;
    while (out.size() < size) out += unit;
    out.resize(size);
    return out;
}

void BM_Trace(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const bool xml = state.range(1) != 0;
    const std::string chunk = make_chunk(size, xml);
    const std::string client = "10.0.0." + std::to_string(state.thread_index() + 1);
    // A message of eight chunks one way, then the answer.
    unsigned n = 0;
    for (auto _ : state) {
        int direction = (n++ >> 3) & 1;
        streamtracer(g_tracer, client.c_str(), "50000", direction, chunk.data(), static_cast<int>(chunk.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_Trace)
    ->ArgsProduct({{256, 4096, 65536}, {0, 1}})
    ->ArgNames({"chunk", "xml"})
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    char tmpl[] = "/tmp/vp-tracebench-XXXXXX";
    g_root = mkdtemp(tmpl);
    std::filesystem::create_directories(g_root + "/etc/zizuru");
    std::filesystem::create_directories(g_root + "/var/log/qor");
    vp_set_path_root(g_root);
    log_debug(LOG_INFO, __FILE__, __LINE__, "trace benchmark start");
    std::string dir = g_root + "/var/log/qor/vasa_net_traces";
    g_tracer = init_tracer(dir.c_str(), 3000000, 1, 300, 86400, 1);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    close_tracer(g_tracer);
    std::filesystem::remove_all(g_root);
    return 0;
}
