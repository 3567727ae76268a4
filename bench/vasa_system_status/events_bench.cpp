// Events and alarms as vCenter clients poll them, through the engine host with the provider's
// library over HTTP, against the simulated array over TLS: 64 clients, each with its own
// keep-alive connection and a session subscribed to System, Config and Policy.
//   paced:    every client polls getEvents and getAlarms every interval (10 s) for 10 rounds, while
//             the array logs 1,000 events of CPG, domain, VLUN, host, licence and node changes and
//             raises and fixes 100 alerts (each cleared from its list two intervals after its fix);
//             a further client asks queryStorageContainer each second;
//   flat out: the same clients poll back to back while the array logs changes as fast as it can;
//   memory:   10,000 events over 10 rounds, each round drained by every client.
// Figures: deliveries expected, received, repeated and lost (per session, in total), events/s
// translated, latency from the array's event time to the client's receipt (p50, p99), the engine
// host's RSS after each round, array commands per poll and per event, the command pool's wait
// (p99, from the pool's own record of each lending) and queryStorageContainer's p99.
// Targets: 0 lost and 0 repeated; paced p99 latency at most 12 s; RSS after the last round within
// 10% of the paced run's middle round and of the memory run's round 1; queryStorageContainer's p99 at
// most 2 s; no line of the provider's logs saying a reply named an interface its command did not
// fetch ("interface is not defined"). The array's event log starts empty.
// Diagnostics to standard error: EVENTS_BENCH_KEYS set, the deliveries the sessions disagree on;
// EVENTS_BENCH_SLOW set, each delivery that came more than 4 s after its time.
//   events_bench [interval_secs [rounds [clients]]]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_process.h"
#include "power_alerts.h"
#include "sim_change.h"
#include "sim_event.h"
#include "sim_harness.h"
#include "soap_bench.h"
#include "vasa_paths.h"

using benchsoap::Client;
using benchsoap::text_of;
using benchsoap::texts_of;

namespace {

using Clock = std::chrono::steady_clock;

const char kSeed[] =
    "system name=evbench id=7100 sernum=1607100 wwn=2FF70002AC017100\n"
    "node pos=0 hname=evb0 nstat=ok\nnode pos=1 hname=evb1 nstat=ok\n"
    "ports nodes=2 fc=2 iscsi=0 rcip=0\n"
    "domain name=d1 id=1\n"
    "user name=benchuser password={bench-pw} domain=all priv=super\n"
    "cpg name=c1 id=1 domain=d1 uuid=7100c0de-0000-4000-8000-000000000001\n"
    "vv name=vol1 id=11 wwn=60002AC0000000000000000100007100 domain=d1 usr_cpg_name=c1 usrcpgid=1 tptype=tpvv\n"
    "host name=esx1 id=1 domain=d1 fc={10000000C9007101 0:0:1}\n"
    "vlun vv=vol1 lun=1 host=esx1\n"
    "eventlog capacity=100000 batch=500\n";

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double pct(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

const char *verdict(bool met) { return met ? "met" : "not met"; }

// The engine host's RSS after each round, and the last round's against round `base` (from 1).
void rss_lines(const std::string &run, const std::vector<long> &kib, size_t base) {
    std::string line;
    for (size_t r = 0; r < kib.size(); ++r) line += (r ? ", " : "") + std::to_string(kib[r] / 1024);
    std::printf("RESULT|events|%s: engine host RSS after each round|%s MiB|-|-\n", run.c_str(), line.c_str());
    const long from = kib[base - 1];
    const double growth = 100.0 * static_cast<double>(kib.back() - from) / static_cast<double>(std::max(1L, from));
    std::printf("RESULT|events|%s: RSS after round %zu against round %zu|%+.1f%% (%ld / %ld KiB)|within 10%%|%s\n",
                run.c_str(), kib.size(), base, growth, kib.back(), from, verdict(growth <= 10 && growth >= -10));
}

// The lines of the provider's logs, and of the ones they rolled over to, that hold `text`.
long log_lines_with(const std::string &text) {
    long n = 0;
    for (VpPathId which : {VP_PATH_LOG_FILE, VP_PATH_QOR_API_LOG_FILE})
        for (const char *suffix : {".1", ""}) {
            std::ifstream in(std::string(vp_path(which)) + suffix);
            std::string line;
            while (std::getline(in, line))
                if (line.find(text) != std::string::npos) ++n;
        }
    return n;
}

// "YYYY-MM-DDThh:mm:ss..." in UTC, as seconds; 0 when absent.
double epoch_of(const std::string &stamp) {
    if (stamp.size() < 19) return 0;
    struct tm t = {};
    t.tm_year = std::atoi(stamp.substr(0, 4).c_str()) - 1900;
    t.tm_mon = std::atoi(stamp.substr(5, 2).c_str()) - 1;
    t.tm_mday = std::atoi(stamp.substr(8, 2).c_str());
    t.tm_hour = std::atoi(stamp.substr(11, 2).c_str());
    t.tm_min = std::atoi(stamp.substr(14, 2).c_str());
    t.tm_sec = std::atoi(stamp.substr(17, 2).c_str());
    return static_cast<double>(timegm(&t));
}

double wall_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The "return" elements of a body, whole (they do not nest).
std::vector<std::string> returns(const std::string &xml) {
    std::vector<std::string> out;
    const std::string name = "return";
    size_t at = 0;
    while ((at = xml.find(name, at)) != std::string::npos) {
        const size_t open = xml.rfind('<', at), end = at + name.size();
        const bool opening = open != std::string::npos && xml[open + 1] != '/' &&
                             (at == open + 1 || xml[at - 1] == ':') && end < xml.size() &&
                             (xml[end] == '>' || xml[end] == ' ');
        if (!opening) {
            at = end;
            continue;
        }
        size_t close = xml.find(name + ">", end);
        while (close != std::string::npos && xml[xml.rfind('<', close) + 1] != '/') close = xml.find(name + ">", close + 1);
        if (close == std::string::npos) break;
        out.push_back(xml.substr(open, close - open));
        at = close + name.size();
    }
    return out;
}

// When the bench raised or fixed each alert, by its text: an alarm's own time is the alert's, which
// for a fixed alert can be the time it was raised.
std::mutex gActionsMutex;
std::map<std::string, double> gActions;

void acted(const std::string &text) {
    std::lock_guard<std::mutex> guard(gActionsMutex);
    gActions[text] = wall_now();
}

// The time of the action an alarm's text names, else `fallback`.
double action_time(const std::string &value, double fallback) {
    const size_t at = value.find("Node 1 power supply ");
    if (at == std::string::npos) return fallback;
    size_t end = value.find_first_of("\n", at);
    std::lock_guard<std::mutex> guard(gActionsMutex);
    auto it = gActions.find(value.substr(at, end == std::string::npos ? std::string::npos : end - at));
    return it == gActions.end() ? fallback : it->second;
}

// One client's session and what it received in the current run.
struct Session {
    std::unique_ptr<Client> client;
    long lastEvent = -1, lastAlarm = -1;
    long polls = 0, failures = 0, gaps = 0, items = 0;
    std::map<std::string, int> events, alarms;  // delivery key -> times received
    std::vector<double> latency_ms[2];  // events, alarms
    std::string lastFault;

    void clear() {
        polls = failures = gaps = items = 0;
        events.clear();
        alarms.clear();
        latency_ms[0].clear();
        latency_ms[1].clear();
    }

    // getEvents, then getAlarms, each again while a full batch came.
    void poll() {
        for (int kind = 0; kind < 2; ++kind) {
            const bool ev = kind == 0;
            for (;;) {
                std::string fault;
                const std::string body =
                    client->send(ev ? "getEvents" : "getAlarms",
                                 ev ? "<v:lastEventId>" + std::to_string(lastEvent) + "</v:lastEventId>"
                                    : "<v:lastAlarmId>" + std::to_string(lastAlarm) + "</v:lastAlarmId>",
                                 &fault);
                ++polls;
                const double received = wall_now();
                if (body.empty()) {
                    ++failures;
                    lastFault = fault.substr(0, 300);
                    // Lost: start again from -1, as vCenter does.
                    if (fault.find("LostEvent") != std::string::npos) lastEvent = -1;
                    if (fault.find("LostAlarm") != std::string::npos) lastAlarm = -1;
                    break;
                }
                const std::vector<std::string> got = returns(body);
                items += static_cast<long>(got.size());
                for (const std::string &item : got) {
                    const long id = std::atol(text_of(item, ev ? "eventId" : "alarmId").c_str());
                    long &last = ev ? lastEvent : lastAlarm;
                    if (last >= 0 && id != last + 1) ++gaps;
                    last = id;
                    const std::vector<std::string> values = texts_of(item, "parameterValue");
                    const std::string stamp = text_of(item, ev ? "eventTimeStamp" : "alarmTimeStamp");
                    std::string key = text_of(item, "messageId") + "|" + text_of(item, "objectId") + "|" +
                                      text_of(item, ev ? "eventConfigType" : "status") + "|" +
                                      (values.empty() ? stamp : values[0]);
                    ++(ev ? events : alarms)[key];
                    const double at = ev || values.empty() ? epoch_of(stamp) : action_time(values[0], epoch_of(stamp));
                    if (at > 0) latency_ms[kind].push_back((received - at) * 1000);
                    if (std::getenv("EVENTS_BENCH_SLOW") && at > 0 && received - at > 4)
                        std::fprintf(stderr, "slow %.1f s: %s\n", received - at, key.c_str());
                }
                if (got.size() < 100) break;
            }
        }
    }
};

// The alert alarms of a run: a red one may be missed (the alert was fixed before a poll saw it),
// a green one must come once. The rest: each key as many times as most sessions got it.
struct Tally {
    long expected = 0, received = 0, repeated = 0, lost = 0;
};

Tally tally(const std::vector<std::unique_ptr<Session>> &sessions, bool alarms, std::vector<Tally> &each) {
    // Sessions are alike: what one got, each should have got, as many times as most that got it.
    std::map<std::string, std::map<int, int>> counts;  // key -> times received -> sessions
    for (const auto &s : sessions)
        for (const auto &kv : alarms ? s->alarms : s->events) ++counts[kv.first][kv.second];
    std::map<std::string, int> expect;  // -1: at most once
    for (const auto &kc : counts) {
        int mode = 1, best = 0;
        for (const auto &c : kc.second)
            if (c.second > best) best = c.second, mode = c.first;
        const bool unfixed = kc.first.find("|Green|") == std::string::npos;
        expect[kc.first] = alarms && unfixed && kc.first.rfind("BrisenAlert", 0) == 0 ? -1 : mode;
    }
    if (std::getenv("EVENTS_BENCH_KEYS"))
        for (const auto &kc : counts) {
            std::string line;
            for (const auto &c : kc.second) line += " " + std::to_string(c.first) + "x" + std::to_string(c.second);
            if (kc.second.size() > 1 || kc.second.begin()->second != static_cast<int>(sessions.size()))
                std::fprintf(stderr, "key %s:%s\n", kc.first.c_str(), line.c_str());
        }
    Tally total;
    each.clear();
    for (const auto &s : sessions) {
        const auto &got = alarms ? s->alarms : s->events;
        Tally t;
        for (const auto &ke : expect) {
            auto it = got.find(ke.first);
            const long n = it == got.end() ? 0 : it->second;
            const long e = ke.second < 0 ? std::min(n, 1L) : ke.second;
            t.expected += e;
            t.received += n;
            t.repeated += std::max(0L, n - std::max(e, 1L));
            t.lost += std::max(0L, e - n);
        }
        t.lost += s->gaps;
        each.push_back(t);
        total.expected += t.expected, total.received += t.received, total.repeated += t.repeated, total.lost += t.lost;
    }
    return total;
}

// The pool's waits recorded since `from` (bytes into the record), in ms; `from` moves to the end.
std::vector<double> pool_waits(const std::string &path, std::streamoff &from) {
    std::ifstream in(path);
    std::vector<double> out;
    if (!in) return out;
    in.seekg(from);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(std::atof(line.c_str()) / 1000.0);
    in.clear();
    in.seekg(0, std::ios::end);
    from = in.tellg();
    return out;
}

class Bench {
public:
    Bench(SimHarness &h, enginetest::HostProcess &host, const std::string &waits, int clients)
        : h_(h), host_(host), waits_(waits) {
        for (int i = 0; i < clients; ++i) {
            auto s = std::make_unique<Session>();
            s->client = std::make_unique<Client>(host.port());
            char guid[64];
            std::snprintf(guid, sizeof guid, "7100b0a7-0000-4000-8000-%012d", i);
            const std::string ctx = "<v:usageContext><d:subscribeEvent>System</d:subscribeEvent><d:subscribeEvent>"
                                    "Config</d:subscribeEvent><d:subscribeEvent>Policy</d:subscribeEvent><d:vcGuid>" +
                                    std::string(guid) + "</d:vcGuid></v:usageContext>";
            std::string fault;
            if (s->client->send("setContext", ctx, &fault).empty()) {
                std::fprintf(stderr, "events_bench: setContext %d: %s\n", i, fault.substr(0, 300).c_str());
                std::exit(1);
            }
            s->poll();  // the session's place in the array's log
            sessions_.push_back(std::move(s));
        }
        pool_waits(waits_, waitsFrom_);
    }

    // The run's deliveries and their lines; true when nothing was lost or repeated.
    bool deliveries(const std::string &run) {
        bool met = true;
        for (bool alarms : {false, true}) {
            std::vector<Tally> each;
            const Tally t = tally(sessions_, alarms, each);
            const char *what = alarms ? "alarms" : "events";
            long worstLost = 0, worstRepeated = 0, fewest = -1, most = 0;
            for (const Tally &e : each) {
                worstLost = std::max(worstLost, e.lost);
                worstRepeated = std::max(worstRepeated, e.repeated);
                fewest = fewest < 0 ? e.received : std::min(fewest, e.received);
                most = std::max(most, e.received);
            }
            std::printf("RESULT|events|%s: %s per session (received fewest / most; worst lost, repeated)|"
                        "%ld / %ld; %ld, %ld|0 lost, 0 repeated|%s\n",
                        run.c_str(), what, fewest, most, worstLost, worstRepeated,
                        verdict(worstLost == 0 && worstRepeated == 0));
            std::printf("RESULT|events|%s: %s in total (expected, received, repeated, lost)|%ld, %ld, %ld, %ld|"
                        "0 lost, 0 repeated|%s\n",
                        run.c_str(), what, t.expected, t.received, t.repeated, t.lost,
                        verdict(t.lost == 0 && t.repeated == 0));
            met = met && t.lost == 0 && t.repeated == 0;
        }
        long failures = 0;
        std::string fault;
        for (const auto &s : sessions_) {
            failures += s->failures;
            if (!s->lastFault.empty()) fault = s->lastFault;
        }
        if (failures) std::printf("%s: %ld calls failed, the last: %s\n", run.c_str(), failures, fault.c_str());
        return met;
    }

    void latency(const std::string &run, double limit_s) {
        for (int kind = 0; kind < 2; ++kind) {
            std::vector<double> all;
            for (const auto &s : sessions_) all.insert(all.end(), s->latency_ms[kind].begin(), s->latency_ms[kind].end());
            const double p99 = pct(all, 0.99) / 1000;
            std::printf("RESULT|events|%s: %s, from the array's time to receipt, p50 / p99|%.1f / %.1f s|%s|%s\n",
                        run.c_str(), kind ? "alarms" : "events", pct(all, 0.5) / 1000, p99,
                        limit_s > 0 ? ("<= " + fmt(limit_s) + " s").c_str() : "-",
                        limit_s > 0 ? verdict(p99 <= limit_s) : "-");
        }
    }

    void pool(const std::string &run) {
        const std::vector<double> w = pool_waits(waits_, waitsFrom_);
        std::printf("RESULT|events|%s: command pool's wait for a connection, p50 / p99 / longest (%zu lendings)|"
                    "%.1f / %.1f / %.1f ms|-|-\n",
                    run.c_str(), w.size(), pct(w, 0.5), pct(w, 0.99), pct(w, 1.0));
    }

    void commands(const std::string &run, size_t commands, long events) {
        long polls = 0;
        for (const auto &s : sessions_) polls += s->polls;
        std::printf("RESULT|events|%s: array commands per poll / per array event (%ld polls, %ld events)|"
                    "%.2f / %.2f|-|-\n",
                    run.c_str(), polls, events, polls ? static_cast<double>(commands) / polls : 0.0,
                    events ? static_cast<double>(commands) / events : 0.0);
    }

    long rss() const { return host_.rss_kib(); }
    std::vector<std::unique_ptr<Session>> &sessions() { return sessions_; }

    void clear() {
        for (auto &s : sessions_) s->clear();
    }

    // Every client polls until a poll brings nothing.
    void drain() {
        std::vector<std::thread> t;
        for (auto &s : sessions_)
            t.emplace_back([&s] {
                for (int i = 0; i < 1000; ++i) {
                    const long before = s->items;
                    s->poll();
                    if (s->items == before) break;
                }
            });
        for (auto &x : t) x.join();
    }

    static std::string fmt(double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }

private:
    SimHarness &h_;
    enginetest::HostProcess &host_;
    std::string waits_;
    std::streamoff waitsFrom_ = 0;
    std::vector<std::unique_ptr<Session>> sessions_;
};

// The array's changes, one kind after the other; `n` numbers them so that names stay unique.
class Changes {
public:
    explicit Changes(SimHarness &h) : h_(h) {}
    // Applies one change; the count of array events it logged goes to `events`.
    void next(long &events) {
        std::string error;
        const long n = n_++;
        std::vector<std::string> todo;
        switch (n % 8) {
        // A CPG and a domain are added, and removed eight changes later: the array's size stays
        // the same over the rounds, so the host's memory should too.
        case 0:
            todo = {n % 16 == 0 ? "cpg.create name=bc" + std::to_string(n) + " domain=d1"
                                : "cpg.remove name=bc" + std::to_string(n - 8)};
            break;
        case 1: todo = {"cpg.change name=c1 warnp=" + std::to_string(n % 90 + 1)}; break;
        case 2:
            todo = {n % 16 == 2 ? "domain.add name=bd" + std::to_string(n) : "domain.remove name=bd" + std::to_string(n - 8)};
            break;
        case 3: todo = {"vlun.add vv=vol1 lun=" + std::to_string(n % 200 + 10) + " host=" + host_}; break;
        case 4: todo = {"vlun.remove vv=vol1 lun=" + std::to_string((n - 1) % 200 + 10) + " host=" + host_}; break;
        case 5:
            todo = {"host.rename name=" + host_ + " to=esxr" + std::to_string(n)};
            host_ = "esxr" + std::to_string(n);
            break;
        case 6: todo = {"license.change feature=f" + std::to_string(n)}; break;
        case 7: todo = {"node.down pos=1", "node.up pos=1"}; break;
        }
        for (const std::string &c : todo) {
            if (!sim_apply_change(h_.sim, c, error)) {
                std::fprintf(stderr, "events_bench: %s: %s\n", c.c_str(), error.c_str());
                continue;
            }
            ++events;
        }
    }

private:
    SimHarness &h_;
    long n_ = 0;
    std::string host_ = "esx1";
};

long raise_alert(SimHarness &h, long n) {
    acted(power_alert_text(n, "degraded"));
    return raise_power_alert(h.sim, n);
}

void remove_alert(SimHarness &h, long id) {
    if (!sim_remove_alert(h.sim, id)) std::fprintf(stderr, "events_bench: alert %ld could not be removed\n", id);
}

void fix_alert(SimHarness &h, long id, long n) {
    acted(power_alert_text(n, "replaced"));
    fix_power_alert(h.sim, id, n);
}

}  // namespace

int main(int argc, char **argv) {
    const double interval = argc > 1 ? std::atof(argv[1]) : 10;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int clients = argc > 3 ? std::atoi(argv[3]) : 64;
    if (interval <= 0 || rounds < 2 || clients < 1) {
        std::fprintf(stderr, "usage: events_bench [interval_secs [rounds (2 or more) [clients]]]\n");
        return 2;
    }
    SimHarness h;
    std::string error;
    if (!h.start(kSeed, error, 30,
                 "vp.service_status = Enabled\nvp.disable.client.certificate.check = yes\n"
                 "vp.configured.user = benchuser\nvp.configured.password = bench-pw\n")) {
        std::fprintf(stderr, "events_bench: %s\n", error.c_str());
        return 1;
    }
    std::ofstream(vp_path(VP_PATH_LOGLEVEL_FILE)) << "1\n";
    const std::string waits = h.root + "/pool_waits.txt";
    setenv("VASA_POOL_WAITS", waits.c_str(), 1);
    enginetest::HostProcess host(ENGINE_HOST, PROVSVC_LIB, "127.0.0.1:0", {"--max-requests", "256"});
    if (!host.port()) {
        std::fprintf(stderr, "events_bench: the engine host did not start\n");
        return 1;
    }
    Bench bench(h, host, waits, clients);
    Changes changes(h);
    std::printf("%d clients, %d rounds, a poll every %g s\n", clients, rounds, interval);

    // ---- paced ----
    {
        bench.clear();
        const size_t commands0 = h.sim.commandCount();
        // 72 changes a round log 81 events (a node goes down and up in one), the 10 alerts 20:
        // 1,010 events over 10 rounds.
        const long changeTarget = 72L * rounds, alertTarget = 10L * rounds;
        std::atomic<bool> stop{false};
        long events = 0;
        std::vector<double> query_ms;
        long queryFailed = 0;
        std::thread query([&] {
            Client c(host.port());
            const std::string ctx = "<v:usageContext><d:vcGuid>7100b0a7-0000-4000-8000-999999999999</d:vcGuid>"
                                    "</v:usageContext>";
            if (c.send("setContext", ctx).empty()) ++queryFailed;
            while (!stop.load()) {
                const auto t = Clock::now();
                if (c.send("queryStorageContainer", "").empty()) ++queryFailed;
                query_ms.push_back(ms_between(t, Clock::now()));
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
        const auto t0 = Clock::now();
        std::vector<std::thread> pollers;
        std::vector<long> rssAfter(static_cast<size_t>(rounds), 0);
        for (size_t i = 0; i < bench.sessions().size(); ++i)
            pollers.emplace_back([&, i] {
                Session &s = *bench.sessions()[i];
                // Spread over the interval, as independent clients are.
                const double offset = interval * static_cast<double>(i) / static_cast<double>(clients);
                for (int r = 0; r < rounds; ++r) {
                    std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(
                                                           std::chrono::duration<double>(interval * r + offset)));
                    s.poll();
                }
            });
        std::thread roundRss([&] {
            for (int r = 0; r < rounds; ++r) {
                std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(interval * (r + 1))));
                rssAfter[static_cast<size_t>(r)] = bench.rss();
            }
        });
        // The array's side: changes and alerts spread over the rounds.
        const double span = interval * rounds;
        std::vector<std::pair<long, long>> open;  // alert id, its number
        // Fixed alerts, cleared from the array's list two intervals on, once every client has
        // seen them fixed: the list stays as long over the rounds.
        std::vector<std::pair<long, Clock::time_point>> fixed;
        long alerts = 0;
        for (long k = 0; k < changeTarget; ++k) {
            std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                                   span * static_cast<double>(k) / static_cast<double>(changeTarget))));
            changes.next(events);
            const long every = changeTarget / alertTarget;
            if (k % every == 0 && alerts < alertTarget) {
                open.push_back({raise_alert(h, alerts), alerts});
                ++events;
                ++alerts;
            }
            // Each alert is fixed a few changes after it was raised.
            if (!open.empty() && k % every == every / 2) {
                fix_alert(h, open.front().first, open.front().second);
                fixed.push_back({open.front().first, Clock::now()});
                ++events;
                open.erase(open.begin());
            }
            while (!fixed.empty() && ms_between(fixed.front().second, Clock::now()) > 2000 * interval) {
                remove_alert(h, fixed.front().first);
                fixed.erase(fixed.begin());
            }
        }
        for (auto &a : open) fix_alert(h, a.first, a.second), ++events;
        for (auto &t : pollers) t.join();
        roundRss.join();
        stop = true;
        query.join();
        bench.drain();
        std::printf("paced: %ld array events (%ld alerts raised and fixed) in %.0f s\n", events, alerts,
                    ms_between(t0, Clock::now()) / 1000);
        bench.deliveries("paced");

        bench.latency("paced", interval + 2);
        bench.pool("paced");
        bench.commands("paced", h.sim.commandCount() - commands0, events);
        // The first rounds fill what the sessions keep (queues, the last batches, the threads'
        // heaps); a leak shows as growth from the middle of the run to its end.
        rss_lines("paced", rssAfter, static_cast<size_t>(rounds) / 2);
        std::printf("RESULT|events|paced: queryStorageContainer during the run, p50 / p99 (%zu calls, %ld failed)|"
                    "%.0f / %.0f ms|<= 2000 ms|%s\n",
                    query_ms.size(), queryFailed, pct(query_ms, 0.5), pct(query_ms, 0.99),
                    verdict(queryFailed == 0 && pct(query_ms, 0.99) <= 2000));
        std::fflush(stdout);
    }

    // ---- flat out ----
    {
        bench.clear();
        const size_t commands0 = h.sim.commandCount();
        const double seconds = interval * 2;
        std::atomic<bool> stop{false};
        std::vector<std::thread> pollers;
        for (auto &s : bench.sessions())
            pollers.emplace_back([&stop, &s] {
                while (!stop.load()) s->poll();
            });
        long events = 0;
        const auto t0 = Clock::now();
        while (ms_between(t0, Clock::now()) < seconds * 1000) {
            changes.next(events);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop = true;
        for (auto &t : pollers) t.join();
        const double took = ms_between(t0, Clock::now()) / 1000;
        bench.drain();
        long delivered = 0;
        for (auto &s : bench.sessions())
            for (const auto &kv : s->events) delivered += kv.second;
        std::printf("flat out: %ld array events in %.1f s\n", events, took);
        bench.deliveries("flat out");
        std::printf("RESULT|events|flat out: events translated per second, all sessions|%.0f/s|-|-\n",
                    static_cast<double>(delivered) / took);
        bench.latency("flat out", 0);
        bench.pool("flat out");
        bench.commands("flat out", h.sim.commandCount() - commands0, events);
        std::fflush(stdout);
    }

    // ---- memory ----
    {
        bench.clear();
        std::vector<long> rssAfter;
        long events = 0;
        for (int r = 0; r < rounds; ++r) {
            for (int k = 0; k < 1000; ++k) {
                std::string e;
                if (sim_apply_change(h.sim, "system.name name=evb" + std::to_string(r * 1000 + k), e)) ++events;
            }
            bench.drain();
            rssAfter.push_back(bench.rss());
        }
        bench.deliveries("memory");
        std::printf("memory: %ld array events over %d rounds\n", events, rounds);
        rss_lines("memory", rssAfter, 1);
    }
    const long mismatched = log_lines_with("interface is not defined");
    std::printf("RESULT|events|all runs: provider's log lines \"interface is not defined\"|%ld|0|%s\n", mismatched,
                verdict(mismatched == 0));
    return 0;
}
