// Trace throughput (bytes per second) of streamtracer by chunk size, for XML chunks (indented)
// and plain ones, from one thread and from eight (each its own client file, one shared tracer).
// Files roll over at the default 3000000 bytes, as in the gateway. Beside it, the baseline: the
// same chunks written with plain fwrite to a file of each thread's own, rolled over at the same
// size. "written" counts the bytes that reach the files per second (the tracer adds direction
// headers and indentation), "bytes_per_second" the bytes handed in.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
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

// Bytes the tracer writes per byte handed in, for the chunk pattern of BM_Trace: measured once
// per case through a tracer of its own that never rolls over.
double written_per_byte(const std::string &chunk) {
    const std::string dir = g_root + "/ratio-" + std::to_string(chunk.size()) + "-" + std::to_string(chunk[0]);
    std::filesystem::create_directories(dir);
    tracer_handle_t *t = init_tracer(dir.c_str(), int64_t(1) << 40, 1, 300, 86400, 1);
    const int chunks = 256;
    for (int n = 0; n < chunks; ++n)
        streamtracer(t, "10.0.0.99", "50000", (n >> 3) & 1, chunk.data(), static_cast<int>(chunk.size()));
    close_tracer(t);
    uintmax_t total = 0;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) total += e.file_size();
    std::filesystem::remove_all(dir);
    return static_cast<double>(total) / (static_cast<double>(chunks) * static_cast<double>(chunk.size()));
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
    static std::mutex ratio_mutex;
    static std::map<std::string, double> ratios;
    double ratio;
    {
        std::lock_guard<std::mutex> lock(ratio_mutex);
        auto it = ratios.find(chunk);
        ratio = it != ratios.end() ? it->second : (ratios[chunk] = written_per_byte(chunk));
    }
    state.counters["written"] = benchmark::Counter(ratio * static_cast<double>(size) *
                                                       static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Trace)
    ->ArgsProduct({{256, 4096, 65536}, {0, 1}})
    ->ArgNames({"chunk", "xml"})
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

// The baseline: plain buffered writes of the same chunks, one file per thread, rolled over (closed,
// renamed, reopened) at the tracer's size.
void BM_PlainWrite(benchmark::State &state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string chunk = make_chunk(size, state.range(1) != 0);
    const std::string path = g_root + "/var/log/qor/plain-" + std::to_string(state.thread_index());
    std::FILE *f = std::fopen(path.c_str(), "ab");
    int64_t in_file = 0, written = 0;
    for (auto _ : state) {
        if (in_file >= 3000000) {
            std::fclose(f);
            std::rename(path.c_str(), (path + ".1").c_str());
            f = std::fopen(path.c_str(), "ab");
            in_file = 0;
        }
        written += static_cast<int64_t>(std::fwrite(chunk.data(), 1, chunk.size(), f));
        in_file += static_cast<int64_t>(chunk.size());
    }
    std::fclose(f);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    state.counters["written"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainWrite)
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
