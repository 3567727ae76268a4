// getEvents and getAlarms through the whole chain under load: eight zeep clients (SOAP 1.1 and
// 1.2) with CA1's client certificate poll through tlsrelay, the engine host and the provider while
// the simulated array logs 500 events on two nodes (malformed ones and changes of every recognised
// kind among them, CPGs created, changed, moved and removed) and raises and fixes 20 alerts,
// refuses a share of its CPG and VLUN listings, delays its event-log waits, drops one reply
// half-way and holds one wait for 15 s. One client pauses while the log is trimmed past its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chain_fixture.h"
#include "power_alerts.h"
#include "sim_change.h"
#include "sim_event.h"

namespace gwtest {
namespace {

using Clock = std::chrono::steady_clock;

const char kUser[] = "evuser";
const char kPassword[] = "ev-pw";
constexpr int kClients = 8, kSeconds = 20, kAlerts = 20, kEvents = 500;
constexpr int kPauser = kClients - 1;

const std::string kSeed = std::string("system name=evchain id=5190 sernum=1605190 wwn=2FF70002AC015190\n"
                                      "node pos=0 hname=evc0 nstat=ok\nnode pos=1 hname=evc1 nstat=ok\n"
                                      "ports nodes=2 fc=2 iscsi=0 rcip=0\n"
                                      "domain name=d1 id=1\ndomain name=d2 id=2\n"
                                      "cpg name=c1 id=1 domain=d1 uuid=51900000-0000-4000-8000-000000000001\n"
                                      "vv name=vol1 id=11 wwn=60002AC0000000000000000100005190 domain=d1"
                                      " usr_cpg_name=c1 usrcpgid=1 tptype=tpvv\n"
                                      "host name=esxc id=1 domain=d1 fc={10000000C9005191 0:0:1}\n"
                                      "vlun vv=vol1 lun=1 host=esxc\n"
                                      "event class=evt_class_notify type=evt_notify data=start\n"
                                      "user name=") +
                          kUser + " password={" + kPassword + "} domain=d1 priv=super domain=d2 priv=super\n";

// What a client printed: its events and alarms in order, as (id, key), and its faults.
struct Seen {
    std::vector<std::pair<long, std::string>> events, alarms;
    std::vector<std::string> faults;  // "<operation> <element> <seconds> <message>"
    std::vector<size_t> faultAt;      // events received before each fault
    size_t lostAt = 0;                // events received before the first LostEvent
    bool done = false;
};

std::map<int, Seen> read_output(const std::string &out) {
    std::map<int, Seen> seen;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        int n = -1;
        words >> kind >> n;
        if (n < 0) continue;
        std::string rest;
        std::getline(words, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        if (kind == "EVENT" || kind == "ALARM") {
            const long id = std::atol(rest.c_str());
            (kind == "EVENT" ? seen[n].events : seen[n].alarms).push_back({id, rest.substr(rest.find(' ') + 1)});
        } else if (kind == "FAULT") {
            if (rest.rfind("getEvents LostEvent ", 0) == 0 && seen[n].lostAt == 0) seen[n].lostAt = seen[n].events.size();
            seen[n].faults.push_back(rest);
            seen[n].faultAt.push_back(seen[n].events.size());
        } else if (kind == "DONE") {
            seen[n].done = true;
        }
    }
    return seen;
}

std::vector<std::string> keys(const std::vector<std::pair<long, std::string>> &items) {
    std::vector<std::string> out;
    for (const auto &i : items) out.push_back(i.second);
    return out;
}

// Ids consecutive from 0.
bool consecutive(const std::vector<std::pair<long, std::string>> &items) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].first != static_cast<long>(i)) return false;
    return true;
}

size_t count_of(const std::vector<std::string> &keys, const std::string &part) {
    size_t n = 0;
    for (const std::string &k : keys) n += k.find(part) != std::string::npos;
    return n;
}

class ChainEvents : public WholeChain {
protected:
    // The array's faults in their order (the first that matches wins): the held wait when asked,
    // one wait's reply cut short, waits delayed up to 2 s, 5% of CPG and VLUN listings refused.
    void faults(bool hold, bool drop) {
        h.sim.clearFaults();
        if (hold) {
            SimFault f;
            f.match = "{getlog_wait";
            f.delay_ms = 15000;
            h.sim.addFault(f);
        }
        if (drop) {
            SimFault f;
            f.match = "{getlog_wait";
            f.drop_after = 30;
            h.sim.addFault(f);
        }
        SimFault delay;
        delay.match = "{getlog_wait";
        delay.count = -1;
        delay.share = 0.5;
        delay.seed = 59;
        delay.delay_max_ms = 2000;
        h.sim.addFault(delay);
        for (const char *listing : {"{getvlun", "{getcpg"}) {
            SimFault refuse;
            refuse.match = listing;
            refuse.count = -1;
            refuse.share = 0.05;
            refuse.seed = 5959;
            refuse.reply = "1 {Error: the array is busy, try again}\n";
            h.sim.addFault(refuse);
        }
    }
    void change(const std::string &what) {
        std::string error;
        EXPECT_TRUE(sim_apply_change(h.sim, what, error)) << what << ": " << error;
    }
    long last_ord() {
        auto lock = h.sim.modelLock();
        return h.sim.model().events.last_ord;
    }
};

TEST_F(ChainEvents, EveryClientGetsEveryEventAndAlarmOnceUnderFaultsAndAPausedOneResynchronises) {
    ASSERT_TRUE(start(kSeed));
    const Certs &c = Certs::get();
    const std::string bodies = h.root + "/bodies", control = h.root + "/control";
    std::filesystem::create_directories(bodies);
    std::filesystem::create_directories(control);
    std::string out;
    std::thread script([&] {
        out = shell("/usr/bin/python3 '" EVENTS_ZEEP "' '" VASA_WSDL "' '" + endpoint() + "' '" + bodies + "' '" +
                        c.ca1 + "' '" + c.client1.cert + "' '" + c.client1.key + "' " + kUser + " " + kPassword + " '" +
                        control + "' " + std::to_string(kClients) + " " + std::to_string(kSeconds) + " 2>&1",
                    true);
    });
    struct Join {
        std::thread &t;
        ~Join() {
            if (t.joinable()) t.join();
        }
    } join{script};
    const auto exists = [&](const char *name) { return std::filesystem::exists(control + "/" + name); };
    ASSERT_TRUE(eventually([&] { return exists("ready"); }, 60000)) << out;

    faults(false, true);
    const auto t0 = Clock::now();
    const auto at = [&](int ms) { std::this_thread::sleep_until(t0 + std::chrono::milliseconds(ms)); };
    const long before = last_ord();
    int licences = 0, names = 0, step = 0;
    std::vector<long> alerts;
    std::vector<std::string> malformed;
    long pausedAt = -1;
    bool held = false, resumed = false;
    // The changes of every recognised kind; their removals and the CPG's move come late, when every
    // client has long translated what made the objects (a CPG's creation is judged by where the
    // CPG stands when the event is read).
    const std::vector<std::string> early = {
        "cpg.create name=cc1 domain=d1 uuid=51900000-0000-4000-8000-000000000011",
        "cpg.create name=cc2 domain=d2 uuid=51900000-0000-4000-8000-000000000012", "domain.add name=dd1",
        "vlun.add vv=vol1 lun=7 host=esxc", "vv.dedup name=vol1 dedup=on", "cpg.change name=c1 warnp=70",
        "domain.change name=d1 comment=later", "node.down pos=1", "node.up pos=1"};
    // d2's container goes with cc2 and comes back with cc1.
    const std::vector<std::string> late = {"domain.remove name=dd1", "cpg.remove name=cc2",
                                           "vlun.remove vv=vol1 lun=7 host=esxc", "cpg.move name=cc1 domain=d2",
                                           "vv.dedup name=vol1 dedup=off", "host.rename name=esxc to=esxd",
                                           "vv.rename name=vol1 to=vol1r", "node.down pos=0", "node.up pos=0"};
    size_t earlyNext = 0, lateNext = 0;
    size_t fixed = 0;
    const auto fix = [&](size_t n) {
        EXPECT_TRUE(fix_power_alert(h.sim, alerts[n], static_cast<long>(n)));
        ++fixed;
    };
    // About 36 ms a step, an event or two each: 500 events in some 18 s. The late changes wait for
    // the paused client's fresh start (the changes around it are lost to it by design).
    bool resynced = false;
    while ((last_ord() - before < kEvents || lateNext < late.size()) && step * 36 < kSeconds * 1000) {
        const int ms = step * 36;
        at(ms);
        ++step;
        if (!held && ms >= 3000) {
            faults(true, false);  // the next wait is held
            held = true;
        }
        if (pausedAt < 0 && ms >= 8000) {
            std::ofstream(control + "/pause").close();
            pausedAt = 0;
        }
        if (pausedAt == 0 && exists("paused")) pausedAt = last_ord();
        if (pausedAt > 0 && !resumed && ms >= 13000) {
            // Everything the paused client had is gone; the others are far past it.
            sim_trim_events(h.sim, static_cast<size_t>(last_ord() - pausedAt));
            std::ofstream(control + "/resume").close();
            resumed = true;
        }
        if (step % 20 == 1 && alerts.size() < static_cast<size_t>(kAlerts)) {
            alerts.push_back(raise_power_alert(h.sim, static_cast<long>(alerts.size())));
            continue;
        }
        if (step % 20 == 11 && fixed < alerts.size()) {
            fix(fixed);
            continue;
        }
        if (step % 50 == 7) {
            SimEvent bad;
            bad.node = std::to_string(step % 2);
            bad.raw = "<Event><Node>" + bad.node + "</Node><Seq>bad" + std::to_string(step) + "</Seq></Event>";
            malformed.push_back(bad.raw);
            sim_log_event(h.sim, bad);
            continue;
        }
        if (step % 10 == 3 && earlyNext < early.size() && ms >= 500) {
            change(early[earlyNext++]);
            continue;
        }
        resynced = resynced || exists("resynced");
        if (step % 5 == 3 && lateNext < late.size() && ms >= 14000 && resynced) {
            change(late[lateNext++]);
            continue;
        }
        if (step % 2) {
            change("license.change feature=f" + std::to_string(step));
            ++licences;
        } else {
            change("system.name name=evc" + std::to_string(step));
            ++names;
        }
    }
    while (fixed < alerts.size()) fix(fixed);
    EXPECT_EQ(earlyNext, early.size());
    EXPECT_EQ(lateNext, late.size());
    EXPECT_TRUE(resumed);
    script.join();
    h.sim.clearFaults();

    std::map<int, Seen> seen = read_output(out);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kClients)) << out;
    const std::vector<std::string> reference = keys(seen[0].events);
    for (int n = 0; n < kClients; ++n) {
        SCOPED_TRACE("client " + std::to_string(n));
        const Seen &s = seen[n];
        EXPECT_TRUE(s.done);
        EXPECT_TRUE(consecutive(s.events));
        EXPECT_TRUE(consecutive(s.alarms));
        const std::vector<std::string> ev = keys(s.events), al = keys(s.alarms);
        size_t lost = 0;
        for (const std::string &f : s.faults) lost += f.rfind("getEvents LostEvent ", 0) == 0;
        if (n == kPauser) {
            // One LostEvent, a fresh start, and every event after it still in order.
            EXPECT_EQ(lost, 1u);
            // What it got before the trim and after its fresh start: the others' events, the
            // first ones and the last ones.
            ASSERT_LT(ev.size(), reference.size());
            ASSERT_LE(s.lostAt, ev.size());
            EXPECT_TRUE(std::equal(ev.begin(), ev.begin() + static_cast<long>(s.lostAt), reference.begin()));
            EXPECT_TRUE(std::equal(ev.begin() + static_cast<long>(s.lostAt), ev.end(),
                                   reference.end() - static_cast<long>(ev.size() - s.lostAt)));
            EXPECT_GT(s.lostAt, 0u);
        } else {
            EXPECT_EQ(lost, 0u);
            // The same events in the same order, each once.
            size_t differ = 0;
            while (differ < ev.size() && differ < reference.size() && ev[differ] == reference[differ]) ++differ;
            EXPECT_EQ(differ, reference.size())
                << "from " << differ << ": "
                << ::testing::PrintToString(std::vector<std::string>(
                       ev.begin() + static_cast<long>(std::min(differ, ev.size())),
                       ev.begin() + static_cast<long>(std::min(differ + 4, ev.size()))))
                << " against "
                << ::testing::PrintToString(std::vector<std::string>(
                       reference.begin() + static_cast<long>(std::min(differ, reference.size())),
                       reference.begin() + static_cast<long>(std::min(differ + 4, reference.size()))))
                << "\nits faults: " << ::testing::PrintToString(s.faults) << " after "
                << ::testing::PrintToString(s.faultAt);
            EXPECT_EQ(ev.size(), reference.size());
            EXPECT_EQ(count_of(ev, "BrisenEvent10000008|"), static_cast<size_t>(licences));
            EXPECT_EQ(count_of(ev, "BrisenEvent10000009|"), static_cast<size_t>(names));
        }
        // Each alert's green alarm once; nothing twice.
        EXPECT_EQ(std::set<std::string>(al.begin(), al.end()).size(), al.size());
        for (size_t a = 0; a < alerts.size(); ++a)
            EXPECT_EQ(count_of(al, power_alert_text(static_cast<long>(a), "replaced")), 1u) << a;
        for (const std::string &f : s.faults) EXPECT_EQ(f.find("getAlarms LostAlarm"), std::string::npos) << f;
    }
    // Every recognised kind reached the clients.
    std::map<std::string, int> codes;
    for (const std::string &k : reference) ++codes[k.substr(0, k.find('|'))];
    for (const char *code : {"BrisenEvent10000010", "BrisenEvent10000012",
                             "BrisenEvent1000000f", "BrisenEvent1000000b", "BrisenEvent10000008",
                             "BrisenEvent10000009"})
        EXPECT_GT(codes[code], 0) << code << " among " << ::testing::PrintToString(codes);

    // A CPG's container removed and made again, as the removal and the move into it give it.
    const auto container_record = [&](const char *config, size_t from) {
        for (size_t i = from; i < reference.size(); ++i)
            if (reference[i].find(":domain:") != std::string::npos &&
                reference[i].find(std::string("|") + config + "|") != std::string::npos)
                return i;
        return reference.size();
    };
    const size_t gone = container_record("Delete", 0);
    ASSERT_LT(gone, reference.size()) << ::testing::PrintToString(reference);
    const auto object = [](const std::string &key) {
        const size_t from = key.find('|') + 1;
        return key.substr(from, key.find('|', from) - from);
    };
    const size_t back = container_record("New", gone);
    ASSERT_LT(back, reference.size());
    EXPECT_EQ(object(reference[back]), object(reference[gone]));

    // The held wait failed at its own deadline, long before the hold ended; the others quickly.
    std::vector<std::string> slow;
    for (auto &s : seen)
        for (const std::string &f : s.second.faults) {
            std::istringstream words(f);
            std::string op, element;
            double secs = 0;
            words >> op >> element >> secs;
            if (secs >= 5) slow.push_back(f);
            if (op == "getEvents" && element == "StorageFault" && secs >= 5) {
                EXPECT_LT(secs, 12) << f;
            }
        }
    ASSERT_EQ(slow.size(), 1u) << ::testing::PrintToString(slow);
    EXPECT_EQ(slow[0].rfind("getEvents StorageFault ", 0), 0u) << slow[0];

    // The malformed events are named in the provider's log, rolled over or not.
    const std::string log = (std::filesystem::exists(h.root + "/var/log/qor/vasa.log.1")
                                 ? slurp(h.root + "/var/log/qor/vasa.log.1")
                                 : std::string()) +
                            slurp(h.root + "/var/log/qor/vasa.log");
    for (const std::string &raw : malformed)
        EXPECT_NE(log.find("unreadable event skipped: " + raw), std::string::npos) << raw;

    std::string files;
    size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(bodies)) {
        files += " '" + entry.path().string() + "'";
        ++count;
    }
    EXPECT_GT(count, static_cast<size_t>(kClients * 20));
    const std::string listing = h.root + "/xmllint.txt";
    const std::string report = shell("xmllint --noout --schema '" VASA2_XSD "'" + files + " >'" + listing +
                                         "' 2>&1; echo rc=$?; grep -v ' validates$' '" + listing + "' | head -40",
                                     true);
    EXPECT_NE(report.find("rc=0"), std::string::npos) << report.substr(0, 3000);
}

}  // namespace
}  // namespace gwtest
