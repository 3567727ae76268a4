// Cost of one log_debug line: filtered out by the level, and written (file plus standard output),
// from one and from eight threads. Lines go under a scratch root; standard output is thrown away
// and the report goes to the terminal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "log.h"
#include "vasa_paths.h"

namespace {

void BM_LogFiltered(benchmark::State &state) {
    for (auto _ : state) log_debug(LOG_FINEST, __FILE__, __LINE__, "filtered %d %s", 42, "text");
}
BENCHMARK(BM_LogFiltered)->Threads(1)->Threads(8)->UseRealTime();

void BM_LogWritten(benchmark::State &state) {
    for (auto _ : state) log_debug(LOG_INFO, __FILE__, __LINE__, "written %d %s", 42, "a typical message text");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogWritten)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    char tmpl[] = "/tmp/vp-logbench-XXXXXX";
    std::string root = mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/etc/zizuru");
    std::filesystem::create_directories(root + "/var/log/qor");
    vp_set_path_root(root);
    std::ofstream(vp_path(VP_PATH_LOGLEVEL_FILE)) << "3\n";

    // The report keeps the terminal; the log's copy of each line goes nowhere.
    int report_fd = dup(1);
    std::FILE *report = fdopen(report_fd, "w");
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    std::string report_path = "/proc/self/fd/" + std::to_string(report_fd);
    std::ofstream report_stream(report_path);

    // The first line initialises the log (level file, watcher) before any benchmark thread runs.
    log_debug(LOG_INFO, __FILE__, __LINE__, "benchmark start");

    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&report_stream);
    reporter.SetErrorStream(&report_stream);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    report_stream.flush();
    if (report) std::fclose(report);
    std::filesystem::remove_all(root);
    return 0;
}
