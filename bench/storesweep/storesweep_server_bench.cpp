// storesweep's server mode: four "storesweep -b" processes as nodes 0 to 3 on one simulated
// array (arrayosd) with 64 small generated stores, dds_gc_req_gap 1 set on the master through
// "SWEEPR0". Waits divide by QOR_INTERVALS 100 (a master cycle lasts 10 ms), the mailboxes'
// hand-overs do not: a post wakes the node's read and a reply the master's.
//   post -> start   from the master's request post (the model's journal) to the slave's
//                   "GC: Start run" event; target p99 below 50 ms
//   end -> reply    from the slave's "GC: End run" event to the master's read of its reply;
//                   target p99 below 50 ms
//   collections per minute with max_concurrent_scans 1, then 4 (no target: one store is picked
//   per cycle, and a store is due again a second after its last collection).
//   storesweep_server_bench [seconds per phase, default 20]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/time.h>
#include <thread>
#include <vector>

#include "array_launcher.h"

namespace {

// Runs the array model with four storesweep processes for two timed phases that differ only in
// max_concurrent_scans, then works out the figures from two text logs. Posts and reply reads come
// from the journal, run starts and ends from the event log; both become Event records, paired by
// node and mid. Times are milliseconds since local midnight, so log stamps and the phase marks
// taken here share one scale. The nodes are stopped before the logs are read, and the array last,
// because reading the logs needs it.
const int kStores = 64;
const long kIntervals = 100;

void result(const std::string &what, const std::string &figure, const std::string &target, bool met)
{
    std::printf("RESULT|storesweep_server|%s|%s|%s|%s\n", what.c_str(), figure.c_str(), target.c_str(),
                met ? "met" : "not met");
    std::fflush(stdout);
}

void die(const std::string &why)
{
    std::fprintf(stderr, "storesweep_server_bench: %s\n", why.c_str());
    std::exit(1);
}

// Milliseconds since midnight of "hh:mm:ss.mmm", -1 when it is none.
long long clock_ms(const std::string &t)
{
    int h, m, s, ms;
    if (std::sscanf(t.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
        return -1;
    // The 60LL makes the sum 64-bit from the start. "01:02:03.045" gives ((1 * 60 + 2) * 60 + 3) *
    // 1000 + 45 = 3723045.
    return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

// The wall clock, not a steady one, because main compares these marks with the stamps that
// clock_ms takes out of the logs.
long long now_ms()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm t;
    localtime_r(&tv.tv_sec, &t);
    return ((t.tm_hour * 60LL + t.tm_min) * 60 + t.tm_sec) * 1000 + tv.tv_usec / 1000;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// The number right behind `key`: with "(id " a line holding "(id 104)" gives 104. A missing key
// gives -1, and a key with no digits behind it gives 0 through atoi.
int number_after(const std::string &line, const std::string &key)
{
    size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size());
}

// A node process whose output is read (and dropped) as it comes, so that it never blocks.
struct Node {
    ArrayChild child;
    std::thread reader;
    // Takes the descriptor out of `child` before the thread starts, which makes the reader its
    // owner and the one to close it. The thread ends when read returns 0 or an error, normally
    // once the process has gone.
    void drain()
    {
        int fd = child.out;
        child.out = -1;
        reader = std::thread([fd] {
            char buf[4096];
            while (::read(fd, buf, sizeof buf) > 0) {
            }
            ::close(fd);
        });
    }
    void stop()
    {
        if (child.pid > 0)
            ::kill(child.pid, SIGTERM);
        // The process must be told to end before the join: the reader sits in read until the write
        // end of the pipe closes. A node whose drain never ran has no thread, and joining that
        // would throw.
        child.wait();
        if (reader.joinable())
            reader.join();
    }
};

// One log line in the form the pairing needs. For journal lines `node` is the "to" field, for
// event lines the number after " node ", so the two compare directly.
struct Event {
    long long ms;
    int node, mid;
};

// Works on a sorted copy, so the caller's list keeps its log order. The index is p * (n - 1)
// rounded to the nearest: 11 samples at p 0.99 give 9.9, so index 10, the largest. No samples give
// -1.
double pct(std::vector<long long> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return static_cast<double>(v[std::min(i, v.size() - 1)]);
}

} // namespace

int main(int argc, char **argv)
{
    int phase_secs = argc > 1 ? std::atoi(argv[1]) : 20;
    // atoi turns text that is no number into 0, so that ends here too.
    if (phase_secs <= 0)
        die("usage: storesweep_server_bench [seconds per phase]");

    ArrayLauncher array(kIntervals);
    array.set_arrayctl(ARRAYCTL);
    std::string recipe = "nodes 4\n", why;
    for (int i = 0; i < kStores; i++) {
        // Stores take the even ids and each client the odd one after its store, so no two volumes
        // share an id: i = 63 gives store 226 and client 227.
        int id = 100 + 2 * i;
        recipe += "store ss" + std::to_string(i) + "\nid " + std::to_string(id) + "\nsize 8G\npages 16\ngarbage 2\n";
        recipe += "client sc" + std::to_string(i) + " store=ss" + std::to_string(i) + "\nid " + std::to_string(id + 1) +
                  "\nsize 1G\npages 8\n";
    }
    if (!array.ok() || !array.generate(FAMGEN, recipe, why) || !array.start(ARRAYOSD, why))
        die("the array: " + why);

    Node nodes[4];
    for (int n = 0; n < 4; n++) {
        if (!array.spawn({STORESWEEP, "-b"}, n, nodes[n].child, why))
            die("node " + std::to_string(n) + ": " + why);
        nodes[n].drain();
    }
    // True only if the control command succeeded and its output begins with "status=0 "; rfind
    // from position 0 tests the prefix alone.
    auto set = [&](const char *name, int value) {
        std::string out;
        return array.ctl({"mcall", "SWEEPR0", "667", "size=1200", std::string("1152:str=") + name,
                          "1148:u32=" + std::to_string(value)},
                         &out) == 0 &&
               out.rfind("status=0 ", 0) == 0;
    };
    // The processes have only just been spawned, so the server may not answer yet. 600 tries with
    // pauses of 50 ms give it at least 30 s.
    bool up = false;
    for (int i = 0; i < 600 && !up; i++) {
        std::string out;
        up = array.ctl({"mcall", "SWEEPR0", "668", "size=1152"}, &out) == 0 && out.rfind("status=0 ", 0) == 0;
        if (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!up || !set("max_concurrent_scans", 1) || !set("dds_gc_req_gap", 1))
        die("the master's server SWEEPR0 does not answer");
    long long t0 = now_ms();
    std::this_thread::sleep_for(std::chrono::seconds(phase_secs));
    if (!set("max_concurrent_scans", 4))
        die("max_concurrent_scans 4 refused");
    long long t1 = now_ms();
    std::this_thread::sleep_for(std::chrono::seconds(phase_secs));
    long long t2 = now_ms();
    // t2 is already taken, so a run that ends during the shutdown counts in neither phase, though
    // it can still give a hand-over sample.
    for (Node &n : nodes)
        n.stop();

    std::string journal, events;
    if (array.ctl({"journal"}, &journal) != 0 || array.ctl({"events", "grep=GC: "}, &events) != 0)
        die("the journal cannot be read");
    std::vector<Event> posts, reads, starts, ends;
    for (const std::string &l : lines_of(journal)) {
        if (journal_field(l, "node") != "0" || journal_field(l, "status") != "0")
            continue;
        bool post = l.find(" VVCMD_SET_NEXT_DDS_REQ ") != std::string::npos;
        bool read = l.find(" VVCMD_GET_NEXT_DDS_REP ") != std::string::npos;
        if (!post && !read)
            continue;
        std::istringstream in(l);
        // The first two words of a journal line are its sequence number and its time.
        std::string seq, t;
        in >> seq >> t;
        Event e{clock_ms(t), std::atoi(journal_field(l, "to").c_str()), std::atoi(journal_field(l, "mid").c_str())};
        if (e.mid != -2 && e.ms >= 0)
            (post ? posts : reads).push_back(e);
    }
    for (const std::string &l : lines_of(events)) {
        bool start = l.find("GC: Start run on DDS vv ") != std::string::npos;
        bool end = l.find("GC: End run on DDS ") != std::string::npos;
        if (!start && !end)
            continue;
        // The time of an event line follows a prefix of 11 characters, and hh:mm:ss.mmm is 12
        // long. The length test keeps substr from throwing on a shorter line.
        Event e{clock_ms(l.size() > 11 ? l.substr(11, 12) : ""), number_after(l, " node "), number_after(l, "(id ")};
        (start ? starts : ends).push_back(e);
    }

    std::vector<long long> to_start, to_reply;
    for (const Event &p : posts) {
        // The first start of the same store on the same node belongs to the post. A start may be
        // stamped 1 ms early and then counts as 0. A post without a start gives no sample.
        for (const Event &s : starts) {
            if (s.node == p.node && s.mid == p.mid && s.ms >= p.ms - 1) {
                to_start.push_back(std::max(0LL, s.ms - p.ms));
                break;
            }
        }
    }
    for (const Event &r : reads) {
        const Event *last = nullptr;
        // The mirror of the search above: there is no break, so the latest matching end up to 1 ms
        // after the read wins.
        for (const Event &e : ends)
            if (e.node == r.node && e.mid == r.mid && e.ms <= r.ms + 1)
                last = &e;
        if (last != nullptr)
            to_reply.push_back(std::max(0LL, r.ms - last->ms));
    }
    int in_phase[2] = {0, 0};
    int per_node[2][4] = {};
    for (const Event &e : ends) {
        // The phases are half-open, [t0, t1) and [t1, t2), so an end at exactly t1 counts once, in
        // the second.
        int ph = e.ms >= t0 && e.ms < t1 ? 0 : e.ms >= t1 && e.ms < t2 ? 1 : -1;
        if (ph < 0)
            continue;
        in_phase[ph]++;
        if (e.node >= 0 && e.node < 4)
            per_node[ph][e.node]++;
    }

    std::printf("%d stores, %d s per phase, QOR_INTERVALS %ld (a cycle of dds_gc_req_gap 1 lasts %ld ms)\n", kStores,
                phase_secs, kIntervals, 1000 / kIntervals);
    std::printf("%-22s %8s %8s %8s %8s\n", "hand-over", "samples", "p50 ms", "p99 ms", "max ms");
    std::printf("%-22s %8zu %8.0f %8.0f %8.0f\n", "post -> start event", to_start.size(), pct(to_start, 0.5),
                pct(to_start, 0.99), pct(to_start, 1.0));
    std::printf("%-22s %8zu %8.0f %8.0f %8.0f\n", "end event -> reply", to_reply.size(), pct(to_reply, 0.5),
                pct(to_reply, 0.99), pct(to_reply, 1.0));
    for (int ph = 0; ph < 2; ph++)
        std::printf("max_concurrent_scans %d: %d collections (nodes 0-3: %d %d %d %d)\n", ph == 0 ? 1 : 4,
                    in_phase[ph], per_node[ph][0], per_node[ph][1], per_node[ph][2], per_node[ph][3]);

    char fig[160];
    double p99 = pct(to_start, 0.99);
    std::snprintf(fig, sizeof fig, "p50 %.0f ms, p99 %.0f ms (%zu)", pct(to_start, 0.5), p99, to_start.size());
    // The empty test is needed because pct gives -1 without samples, which would pass as below 50.
    result("post -> slave start event", fig, "p99 < 50 ms", !to_start.empty() && p99 < 50);
    p99 = pct(to_reply, 0.99);
    std::snprintf(fig, sizeof fig, "p50 %.0f ms, p99 %.0f ms (%zu)", pct(to_reply, 0.5), p99, to_reply.size());
    result("slave end event -> master reply", fig, "p99 < 50 ms", !to_reply.empty() && p99 < 50);
    for (int ph = 0; ph < 2; ph++) {
        // The rate uses the measured length, since sleeps and the setting call between the phases
        // add to phase_secs. 30 ends in 20 s make 90 a minute.
        double secs = static_cast<double>(ph == 0 ? t1 - t0 : t2 - t1) / 1000.0;
        std::snprintf(fig, sizeof fig, "%.0f collections/min", secs > 0 ? in_phase[ph] * 60.0 / secs : 0.0);
        result(std::string("max_concurrent_scans ") + (ph == 0 ? "1" : "4") + ", 10 ms cycles", fig, "(no target)", true);
    }
    array.stop();
    return 0;
}
