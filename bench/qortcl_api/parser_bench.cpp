// Parsing a bulk volume listing of 10,000 volumes: rows/s and MB/s of the reply parser, beside
// Tcl's own list parser (tclsh, llength/lindex over the same reply) in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "log.h"
#include "parser.h"

namespace {

const int VOLUMES = 10000;

// A volume layout of the size the array publishes: plain fields, three statistic lists and
// three logical-disk lists laid out by the stats array and the "lddata" interface.
std::string volumeLayout() {
    std::string f = "getvv id name master replicant replicant2 ro prnt roch rwch physprnt";
    for (int i = 0; i < 30; ++i) f += " attr" + std::to_string(i);
    f += " wwn tptype usr_cpg_name snp_cpg_name sadmstat sdatastat susrstat domain usrcpgid isRO";
    for (int i = 30; i < 90; ++i) f += " attr" + std::to_string(i);
    f += " lddata_user lddata_snp lddata_adm comment";
    for (const char *m : {"iops", "rdiops", "wriops", "kbps", "rdkbps", "wrkbps", "svct", "qlen"})
        f += std::string(" sstat,") + m;
    return "{" + f + "} {lddata ldname ldid raid devtypeInt setsize rowsize}";
}

std::string volumeReply() {
    std::string r = "0 {";
    r.reserve(VOLUMES * 640);
    for (int v = 0; v < VOLUMES; ++v) {
        std::string id = std::to_string(v);
        r += v ? " {" : "{";
        r += id + " vvol-" + id + " 1 - - 0 -2 0 0 -2";
        for (int i = 0; i < 30; ++i) r += " " + std::to_string(i * 7 + v % 13);
        r += " 60002AC00000000000000" + id + " snap cpg_fc cpg_fc {10 5 5 100 50 50 1.2 0}"
             " {20 10 10 200 100 100 2.5 1} {30 15 15 300 150 150 3.1 2} domain1 3 0";
        for (int i = 30; i < 90; ++i) r += " " + std::to_string(i * 3);
        r += " {vvol-" + id + ".usr.0 " + id + " 6 1 8 1} {vvol-" + id + ".snp.0 " + id +
             " 1 1 2 1} {vvol-" + id + ".adm.0 " + id + " 1 1 2 1} {created by provider}}";
    }
    r += "}\n";
    return r;
}

const std::string &reply() {
    static const std::string r = volumeReply();
    return r;
}

void loadLayout() {
    static bool done = false;
    if (done) return;
    vp_log_level = 0;
    std::string error;
    Parser::getQorInterface("getvv", volumeLayout(), error);
    done = true;
}

void report(benchmark::State &state, long rows) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * reply().size());
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_ParserParse(benchmark::State &state) {
    loadLayout();
    const std::string &r = reply();
    long rows = 0;
    for (auto _ : state) {
        Parser p;
        std::string error;
        if (!p.parse("getvv", r, error)) state.SkipWithError(error.c_str());
        rows = p.getCount();
        benchmark::DoNotOptimize(rows);
    }
    report(state, rows);
}
BENCHMARK(BM_ParserParse)->Unit(benchmark::kMillisecond);

// The parse plus what a query does next: reading every field of every row by name.
void BM_ParserParseAndRead(benchmark::State &state) {
    loadLayout();
    const std::string &r = reply();
    std::vector<std::string> names = {"id", "name", "wwn", "domain", "tptype", "isRO", "comment"};
    for (int i = 0; i < 90; ++i) names.push_back("attr" + std::to_string(i));
    long rows = 0;
    for (auto _ : state) {
        Parser p;
        std::string error;
        p.parse("getvv", r, error);
        rows = p.getCount();
        std::vector<std::map<std::string, std::string>> maps;
        size_t total = 0;
        for (int row = 0; row < rows; ++row) {
            for (const std::string &n : names) total += p.getFirstValue(row, n).size();
            p.getArrayValue(row, "lddata_user", maps);
            total += maps.size();
        }
        benchmark::DoNotOptimize(total);
    }
    report(state, rows);
}
BENCHMARK(BM_ParserParseAndRead)->Unit(benchmark::kMillisecond);

// tclsh over the same reply: the reply as a list, its payload as rows, every row as items.
// Each pass starts from a fresh string so that no list form is cached from the last pass.
void BM_TclshList(benchmark::State &state) {
    char path[] = "/tmp/vp-parser-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    close(fd);
    std::ofstream(path, std::ios::binary) << " " << reply();
    const std::string script =
        "set f [open [lindex $argv 0] rb]; set data [read $f]; close $f\n"
        "set passes [lindex $argv 1]; set total 0; set rows 0\n"
        "for {set p 0} {$p < $passes} {incr p} {\n"
        "  set copy [string range $data 1 end]\n"
        "  set t0 [clock microseconds]\n"
        "  set payload [lindex $copy 1]\n"
        "  set rows [llength $payload]\n"
        "  for {set i 0} {$i < $rows} {incr i} {\n"
        "    set row [lindex $payload $i]\n"
        "    set n [llength $row]\n"
        "    for {set j 0} {$j < $n} {incr j} { lindex $row $j }\n"
        "  }\n"
        "  incr total [expr {[clock microseconds] - $t0}]\n"
        "}\n"
        "puts \"$total $rows\"\n";
    char spath[] = "/tmp/vp-parser-bench-tcl-XXXXXX";
    int sfd = mkstemp(spath);
    if (sfd < 0) {
        std::remove(path);
        state.SkipWithError("no temporary file");
        return;
    }
    close(sfd);
    std::ofstream(spath) << script;
    long rows = 0;
    for (auto _ : state) {
        std::string cmd = std::string("tclsh ") + spath + " " + path + " 1";
        FILE *out = popen(cmd.c_str(), "r");
        long micros = -1;
        if (out == nullptr || std::fscanf(out, "%ld %ld", &micros, &rows) != 2 || micros < 0) {
            if (out) pclose(out);
            state.SkipWithError("tclsh did not run");
            break;
        }
        pclose(out);
        state.SetIterationTime(static_cast<double>(micros) / 1e6);
    }
    std::remove(path);
    std::remove(spath);
    report(state, rows);
}
BENCHMARK(BM_TclshList)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
