// Reading a bulk volume listing of 10,000 volumes in the simulated array's "getvv" layout, stage by
// stage, in MB/s (decimal, reply bytes per second), beside Tcl 8.6's own list parser and a bare
// brace scan over the same bytes in the same run:
//   brace scan        one pass counting rows and items, nothing stored (the floor of any reader)
//   tclsh             the payload as a list, every row as a list, every item fetched
//   parseToList       Parser::parseToList of the payload, then of every row
//   parse             Parser::parse: rows and items matched to the layout
//   parse+records     Parser::parse and one filled QorVVType per row
//   qortcl_getvv      the whole query from the simulator over TLS (reply read, parsed, filled)
//   transport         qortcl_execute of the same command alone
// and the peak heap of parsing above what was in use before, as a multiple of the reply's size.
// Usage: cmdlink_parser_bench [rounds, default 7] [volumes, default 10000]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "log.h"
#include "parser/parser.h"
#include "qortcl/qortcl.h"
#include "qortcl_blocks.h"
#include "qortcl_vv.h"
#include "sim_harness.h"

// ---- Heap accounting of this thread (the stages run on the main thread) ----
namespace {
thread_local long long tHeapNow = 0;
thread_local long long tHeapPeak = 0;

void *counted_alloc(size_t n) {
    void *p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    tHeapNow += static_cast<long long>(malloc_usable_size(p));
    if (tHeapNow > tHeapPeak) tHeapPeak = tHeapNow;
    return p;
}
void counted_free(void *p) {
    if (!p) return;
    tHeapNow -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void *operator new(size_t n) { return counted_alloc(n); }
void *operator new[](size_t n) { return counted_alloc(n); }
void operator delete(void *p) noexcept { counted_free(p); }
void operator delete[](void *p) noexcept { counted_free(p); }
void operator delete(void *p, size_t) noexcept { counted_free(p); }
void operator delete[](void *p, size_t) noexcept { counted_free(p); }

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A value of the kind the array gives for a field of that name, so that rows have the size and
// mix of words, braced texts and numbers of a real listing.
std::string field_value(const std::string &f, long id) {
    const std::string n = std::to_string(id);
    if (f == "id" || f == "baseid") return n;
    if (f == "name") return "vvol-" + n + "-data";
    if (f == "wwn") return "60002AC0000000000000" + std::to_string(100000 + id) + "0001C5";
    if (f == "uuid" || f == "udid")
        return "5a1f0c2e-" + std::to_string(1000 + id % 9000) + "-4c1b-9d3e-00" + std::to_string(1000000000 + id);
    if (f == "comment") return "created by the provider for vm-" + n;
    if (f == "usr_cpg_name" || f == "snp_cpg_name") return "cpg_fc_r6";
    if (f == "domain") return "vvol_domain";
    if (f.find("Secs") != std::string::npos) return std::to_string(1765000000 + id);
    if (f == "creatime" || f == "expiretime" || f == "retentime" || f == "postwarn" || f == "postlimit")
        return "2026-12-17 06:00:" + std::to_string(10 + id % 50) + " UTC";
    if (f.compare(0, 2, "is") == 0 || f == "ro" || f == "hidden" || f == "tdvv") return std::to_string(id % 2);
    if (f.find("sz") != std::string::npos || f.find("size") != std::string::npos)
        return std::to_string(1048576 + id * 512);
    if (f == "pol_str") return "stale_ss,system,tpzero";
    if (f == "tptype") return "tpvv";
    if (f.find("TaskId") != std::string::npos) return "-";
    return std::to_string(100000000000 + (id * 7919 + f.size() * 104729) % 10000000000);
}

std::string volume_seed(const std::vector<std::string> &fields, int volumes) {
    std::string seed = "system name=bench id=1\nuser name=bench password=pw\n";
    for (long v = 0; v < volumes; ++v) {
        std::string line = "vv";
        for (const std::string &f : fields) {
            if (f.find(',') != std::string::npos || f.compare(0, 6, "lddata") == 0 ||
                f.compare(f.size() > 4 ? f.size() - 4 : 0, 4, "stat") == 0)
                continue;
            std::string value = field_value(f, v);
            if (value.find(' ') != std::string::npos) value = "{" + value + "}";
            line += " " + f + "=" + value;
        }
        for (const char *list : {"sadmstat", "sdatastat", "susrstat"})
            for (const char *m : {"l2total", "l2free", "dbtotal", "dbnow"})
                line += std::string(" ") + list + "." + m + "=" + std::to_string(1000 + v % 977);
        for (const char *list : {"lddata_user", "lddata_snp", "lddata_adm"})
            for (const char *m : {"raid", "avail", "setsize", "rowsize", "devtypeInt"})
                line += std::string(" ") + list + "." + m + "=" + std::to_string(1 + v % 7);
        seed += line + "\n";
    }
    return seed;
}

// Fields of the simulator's "getvv" layout, from its layout reply.
std::vector<std::string> layout_fields(const std::string &layoutReply) {
    std::string key = "{getvv ";
    size_t at = layoutReply.find(key);
    std::vector<std::string> out;
    if (at == std::string::npos) return out;
    size_t end = layoutReply.find('}', at);
    std::string text = layoutReply.substr(at + key.size(), end - at - key.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t blank = text.find(' ', start);
        if (blank == std::string::npos) blank = text.size();
        if (blank > start) out.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    return out;
}

// The floor: one pass over the bytes with a depth counter and backslash escapes, counting rows
// (groups closed at depth 1) and their items (blank-separated at depth 2), nothing stored.
long brace_scan(const std::string &s, long &items) {
    long depth = 0, rows = 0;
    items = 0;
    bool word = false;  // an item of a row is under way
    const char *p = s.data(), *end = p + s.size();
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '{') {
            word = word || depth == 2;
            ++depth;
        } else if (c == '}') {
            --depth;
            if (depth == 2 || (depth == 1 && word)) ++items;
            if (depth == 1) ++rows;
            if (depth <= 2) word = false;
        } else if (c == ' ') {
            if (depth == 2 && word) ++items;
            if (depth == 2) word = false;
        } else {
            word = word || depth == 2;
            if (c == '\\' && p + 1 < end) ++p;
        }
    }
    return rows;
}

struct Stage {
    std::string name;
    std::vector<double> secs;
    double bytes = 0;
    std::string note;
    double median() const {
        std::vector<double> s = secs;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[s.size() / 2];
    }
    double mbps() const { return median() > 0 ? bytes / median() / 1e6 : 0; }
};

// tclsh's own list parser over the payload: rows and items, as a query reading every field does.
// Each pass starts from a fresh string so that no list form is kept from the last pass; the time
// is taken inside tclsh, so that starting it is not counted.
bool tcl_pass(const std::string &reply, int rounds, Stage &stage) {
    char path[] = "/tmp/vp-parser-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    std::ofstream(path, std::ios::binary) << reply;
    const std::string script =
        "set f [open [lindex $argv 0] rb]; set data [read $f]; close $f\n"
        "puts [info patchlevel]\n"
        "for {set p 0} {$p < [lindex $argv 1]} {incr p} {\n"
        "  set copy [string range \" $data\" 1 end]\n"
        "  set t0 [clock microseconds]\n"
        "  set payload [lindex $copy 1]\n"
        "  set rows [llength $payload]\n"
        "  for {set i 0} {$i < $rows} {incr i} {\n"
        "    set row [lindex $payload $i]\n"
        "    set n [llength $row]\n"
        "    for {set j 0} {$j < $n} {incr j} { lindex $row $j }\n"
        "  }\n"
        "  puts \"[expr {[clock microseconds] - $t0}] $rows\"\n"
        "}\n";
    char spath[] = "/tmp/vp-parser-bench-tcl-XXXXXX";
    int sfd = mkstemp(spath);
    if (sfd < 0) {
        std::remove(path);
        return false;
    }
    close(sfd);
    std::ofstream(spath) << script;
    std::string cmd = std::string("tclsh ") + spath + " " + path + " " + std::to_string(rounds);
    FILE *out = popen(cmd.c_str(), "r");
    char version[32] = "?";
    if (out && std::fscanf(out, "%31s", version) != 1) std::snprintf(version, sizeof version, "?");
    long micros, rows = 0;
    while (out && std::fscanf(out, "%ld %ld", &micros, &rows) == 2) stage.secs.push_back(micros / 1e6);
    if (out) pclose(out);
    std::remove(path);
    std::remove(spath);
    stage.note = "Tcl " + std::string(version) + ", " + std::to_string(rows) + " rows";
    return !stage.secs.empty();
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int volumes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    vp_log_level = 1;
    Credential cred;
    cred.username = "bench";
    cred.password = "pw";

    // The layout first, from a simulator without volumes, to make the seed of its fields.
    std::vector<std::string> fields;
    {
        SimHarness probe;
        std::string error, reply;
        if (!probe.start("system name=bench id=1\nuser name=bench password=pw\n", error, 60)) {
            std::fprintf(stderr, "cannot start the simulated array: %s\n", error.c_str());
            return 1;
        }
        qortcl_execute(cred, "{getqorinterface}\n", reply);
        fields = layout_fields(reply);
        Qortcl::restartPool();
    }
    if (fields.empty()) {
        std::fprintf(stderr, "the simulated array lists no getvv layout\n");
        return 1;
    }
    Parser::resetQorInterface();

    SimHarness h;
    std::string error;
    if (!h.start(volume_seed(fields, volumes), error, 120, "ssl.read.max.reply.bytes = 1073741824\n")) {
        std::fprintf(stderr, "cannot start the simulated array: %s\n", error.c_str());
        return 1;
    }
    vp_log_level = 1;
    if (qortcl_getInterface(cred, "getvv", error) != QORTCL_SUCCESS) {
        std::fprintf(stderr, "no getvv layout: %s\n", error.c_str());
        return 1;
    }
    const std::string command = "{getvv -showbulkvvs}\n";
    std::string reply;
    Stage transport;
    transport.name = "transport (qortcl_execute)";
    for (int r = 0; r < std::min(rounds, 3); ++r) {
        auto t0 = Clock::now();
        if (qortcl_execute(cred, command, reply) != QORTCL_SUCCESS) {
            std::fprintf(stderr, "getvv failed\n");
            return 1;
        }
        transport.secs.push_back(seconds_since(t0));
    }
    const double bytes = static_cast<double>(reply.size());
    transport.bytes = bytes;

    std::vector<Stage> stages;
    {
        Stage s;
        s.name = "brace scan";
        long rows = 0, items = 0;
        for (int r = 0; r < rounds; ++r) {
            auto t0 = Clock::now();
            rows = brace_scan(reply, items);
            s.secs.push_back(seconds_since(t0));
        }
        s.note = std::to_string(rows) + " rows, " + std::to_string(items) + " items";
        stages.push_back(s);
    }
    {
        Stage s;
        s.name = "tclsh";
        if (!tcl_pass(reply, rounds, s)) s.note = "tclsh did not run";
        stages.push_back(s);
    }
    {
        Stage s;
        s.name = "Parser::parseToList rows+items";
        size_t last = reply.rfind('}');
        const std::string payload = reply.substr(3, last - 3);
        long items = 0;
        std::vector<std::string> rows, row;
        for (int r = 0; r < rounds; ++r) {
            auto t0 = Clock::now();
            Parser::parseToList(payload, rows);
            items = 0;
            for (const std::string &text : rows) {
                Parser::parseToList(text, row);
                items += static_cast<long>(row.size());
            }
            s.secs.push_back(seconds_since(t0));
        }
        s.note = std::to_string(rows.size()) + " rows, " + std::to_string(items) + " items";
        stages.push_back(s);
    }
    double parsePeak = 0, parseHeld = 0, recordsPeak = 0;
    {
        Stage s;
        s.name = "Parser::parse";
        int count = 0;
        for (int r = 0; r < rounds; ++r) {
            Parser p;
            const long long before = tHeapNow;
            tHeapPeak = tHeapNow;
            auto t0 = Clock::now();
            if (!p.parse("getvv", reply, error)) {
                std::fprintf(stderr, "parse failed: %s\n", error.c_str());
                return 1;
            }
            s.secs.push_back(seconds_since(t0));
            parsePeak = static_cast<double>(tHeapPeak - before) / bytes;
            parseHeld = static_cast<double>(tHeapNow - before) / bytes;
            count = p.getCount();
        }
        s.note = std::to_string(count) + " rows";
        stages.push_back(s);
    }
    {
        Stage s;
        s.name = "Parser::parse + QorVVType records";
        size_t count = 0;
        for (int r = 0; r < rounds; ++r) {
            std::vector<QorVVType> vvs;
            const long long before = tHeapNow;
            tHeapPeak = tHeapNow;
            auto t0 = Clock::now();
            {
                Parser p;
                p.parse("getvv", reply, error);
                qortcl_vv_records(p, vvs);
            }
            s.secs.push_back(seconds_since(t0));
            recordsPeak = static_cast<double>(tHeapPeak - before) / bytes;
            count = vvs.size();
        }
        s.note = std::to_string(count) + " records";
        stages.push_back(s);
    }
    {
        Stage s;
        s.name = "qortcl_getvv over TLS";
        size_t count = 0;
        for (int r = 0; r < std::min(rounds, 3); ++r) {
            std::vector<QorVVType> vvs;
            auto t0 = Clock::now();
            if (qortcl_getvv(cred, "", "", vvs, error) != QORTCL_SUCCESS) {
                std::fprintf(stderr, "qortcl_getvv failed: %s\n", error.c_str());
                return 1;
            }
            s.secs.push_back(seconds_since(t0));
            count = vvs.size();
        }
        s.note = std::to_string(count) + " records";
        stages.push_back(s);
    }
    stages.push_back(transport);

    std::printf("getvv reply: %d volumes, %zu fields a row in the layout, %.1f MB\n", volumes, fields.size(),
                bytes / 1e6);
    std::printf("%-36s %10s %10s  %s\n", "stage", "median ms", "MB/s", "");
    for (Stage &s : stages) {
        s.bytes = bytes;
        std::printf("%-36s %10.1f %10.1f  %s\n", s.name.c_str(), s.median() * 1e3, s.mbps(), s.note.c_str());
    }
    std::printf("%-36s %10.2f x reply\n", "peak heap of Parser::parse", parsePeak);
    std::printf("%-36s %10.2f x reply\n", "heap a parsed reply holds", parseHeld);
    std::printf("%-36s %10.2f x reply\n", "peak heap of parse + records", recordsPeak);
    // One line per figure for scripts/bench.sh: benchmark|case|figure|target|verdict.
    auto result = [](const std::string &what, double value, const char *unit, double target, bool atLeast) {
        char figure[64], goal[64];
        std::snprintf(figure, sizeof figure, "%.1f %s", value, unit);
        if (target > 0) std::snprintf(goal, sizeof goal, "%s %.1f %s", atLeast ? ">=" : "<=", target, unit);
        else goal[0] = '\0';
        const char *verdict = target <= 0 ? "-" : (atLeast ? value >= target : value <= target) ? "met" : "not met";
        std::printf("RESULT|parser|%s|%s|%s|%s\n", what.c_str(), figure, goal, verdict);
    };
    result("brace scan (same bytes)", stages[0].mbps(), "MB/s", 0, true);
    result("tclsh list parse (same bytes)", stages[1].mbps(), "MB/s", 0, true);
    result("parseToList rows+items", stages[2].mbps(), "MB/s", 0, true);
    result("Parser::parse rows+items", stages[3].mbps(), "MB/s", 250, true);
    result("reply to QorVVType records", stages[4].mbps(), "MB/s", 100, true);
    result("qortcl_getvv over TLS", stages[5].mbps(), "MB/s", 60, true);
    result("transport alone", stages[6].mbps(), "MB/s", 0, true);
    result("peak heap of parsing", parsePeak, "x reply", 2, false);
    result("peak heap, parse + records", recordsPeak, "x reply", 0, false);
    Qortcl::releaseAll();
    return 0;
}
