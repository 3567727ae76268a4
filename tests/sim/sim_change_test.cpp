// Changes on the simulated array with their events, and the seed's script steps on the array's
// own clock, read back through the command client.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <string>

#include "log.h"
#include "qortcl_api.h"
#include "qortcl_cpg.h"
#include "qortcl_event.h"
#include "qorsim.h"
#include "sim_change.h"
#include "sim_event.h"
#include "sim_harness.h"
#include "sim_volumes.h"

namespace {

// Drives the simulated array in two ways. The first two tests load this seed into a bare QorSim,
// hand change lines to sim_apply_change and look at the model and the tail of its event log under
// the model lock. The last two add a script line to the seed and let the array make the change by
// itself, once in process through SimHarness and once as a spawned program, while the client polls
// or waits for it. Ids and names in the expected events follow from this text: c9 has id 9, and
// the CPG created next is expected with id 10.
const char *const kSeed =
    "system name=sa id=77 sernum=1677\n"
    "node pos=0 hname=n0\nnode pos=1 hname=n1\n"
    "domain name=d1 id=1\ndomain name=d2 id=2\n"
    "user name=u password=pw domain=all priv=super\n"
    "cpg name=c1 id=1 domain=d1\ncpg name=c9 id=9\n"
    "vv name=vol1 id=11 wwn=60002AC0000000000000000B00000001 domain=d1 usr_cpg_name=c1\n"
    "host name=h1 id=3 domain=d1 fc={10000000C9000001 0:2:1} iscsi={iqn.1998-01.com.example:esx1 1:3:1}\n"
    "vlun vv=vol1 lun=5 host=h1\n";

// One logged event as the tests expect it, with the fields in the order the tables write them. It
// has room for a single component, and the comparing loop insists that the logged event carries
// exactly one.
struct Expected {
    const char *cls, *type, *compType, *compId, *compName, *data;
};

// The last `n` events of the log, oldest first.
std::vector<SimEvent> last_events(QorSim &sim, size_t n) {
    // The log is read under the model lock, and the returned vector is built before the lock is
    // released, so the caller can go through the copies without holding it.
    auto lock = sim.modelLock();
    const auto &log = sim.model().events.log;
    // The smaller of the two counts keeps the start from falling before begin(). With three events
    // wanted and one logged, one comes back, and the caller's size check reports it.
    return std::vector<SimEvent>(log.end() - std::min(n, log.size()), log.end());
}

// Each change: the model as changed, and the events the array logs for it, in order.
TEST(SimChange, ChangesAndTheirEvents) {
    // One array serves the whole table, so the cases depend on their order. c2 is created, moved,
    // changed and removed in turn, and once vol1 is renamed the later cases must say vol1b. A new
    // case has to fit the state left by those above it.
    QorSim sim;
    std::string error;
    ASSERT_TRUE(sim.loadSeedText(kSeed, error)) << error;
    // A change line as a seed script would write it, the events it must leave at the end of the
    // log, oldest first, and a check of the model that runs with the lock held.
    struct Case {
        const char *change;
        std::vector<Expected> events;
        std::function<bool(SimModel &)> changed;
    } cases[] = {
        {"cpg.create name=c2 domain=d1",
         {{"evt_class_config_add", "evt_new_obj", "comp_sw_cp", "10", "c2", "CPG c2 created"}},
         [](SimModel &m) { return m.volumes.cpgs.at("c2").fields.at("domain") == "d1" && !m.volumes.cpgs.at("c2").fields.at("uuid").empty(); }},
        {"cpg.move name=c2 domain=-",
         {{"evt_class_config_mod", "evt_changed_obj_conf", "comp_sw_cp", "10", "c2", "CPG c2 moved from domain d1 to domain -"}},
         [](SimModel &m) { return m.volumes.cpgs.at("c2").fields.at("domain") == "-"; }},
        {"cpg.change name=c2 warnp=80",
         {{"evt_class_config_mod", "evt_changed_obj_conf", "comp_sw_cp", "10", "c2", "CPG c2 changed"}},
         [](SimModel &m) { return m.volumes.cpgs.at("c2").fields.at("warnp") == "80"; }},
        {"cpg.remove name=c2",
         {{"evt_class_config_del", "evt_removed_obj", "comp_sw_cp", "10", "c2", "CPG c2 removed"}},
         [](SimModel &m) { return m.volumes.cpgs.count("c2") == 0; }},
        {"domain.add name=d3 id=30",
         {{"evt_class_config_add", "evt_new_obj", "comp_sw_domain", "30", "d3", "Domain d3 created"}},
         [](SimModel &m) { return m.users.domains.count("d3") == 1; }},
        {"domain.change name=d3 comment=later",
         {{"evt_class_config_mod", "evt_changed_obj_conf", "comp_sw_domain", "30", "d3", "Domain d3 changed"}},
         [](SimModel &m) { return m.users.domains.at("d3").comments == "later"; }},
        {"domain.remove name=d3",
         {{"evt_class_config_del", "evt_removed_obj", "comp_sw_domain", "30", "d3", "Domain d3 removed"}},
         [](SimModel &m) { return m.users.domains.count("d3") == 0; }},
        {"vlun.add vv=vol1 lun=6 host=h1",
         {{"evt_class_config_add", "evt_new_obj", "comp_sw_vlun", "2", "vol1", "VLUN vol1 6 h1 created"},
          {"evt_class_notify", "evt_notify", "comp_sw_vv", "11", "vol1",
           "Connect vv vol1 at lun 6 lun_wwn 60002AC0000000000000000B00000001 to host 10000000C9000001 target 0:2:1"},
          {"evt_class_notify", "evt_notify", "comp_sw_vv", "11", "vol1",
           "Connect vv vol1 at lun 6 lun_wwn 60002AC0000000000000000B00000001 to host "
           "iqn.1998-01.com.example:esx1 target 1:3:1"}},
         [](SimModel &m) { return m.map.vluns.size() == 2; }},
        {"vlun.remove vv=vol1 lun=6 host=h1",
         {{"evt_class_config_del", "evt_removed_obj", "comp_sw_vlun", "2", "vol1", "VLUN vol1 6 h1 removed"},
          {"evt_class_notify", "evt_notify", "comp_sw_vv", "11", "vol1",
           "Disconnect vv vol1 at lun 6 lun_wwn 60002AC0000000000000000B00000001 on host 10000000C9000001-0:2:1"},
          {"evt_class_notify", "evt_notify", "comp_sw_vv", "11", "vol1",
           "Disconnect vv vol1 at lun 6 lun_wwn 60002AC0000000000000000B00000001 on host "
           "iqn.1998-01.com.example:esx1-1:3:1"}},
         [](SimModel &m) { return m.map.vluns.size() == 1; }},
        {"host.rename name=h1 to=h1b",
         {{"evt_class_status_mod", "evt_comp_state_change", "comp_sw_host", "3", "h1", "Host h1 renamed to h1b, state Normal "}},
         [](SimModel &m) { return m.hosts.hosts.count("h1b") == 1 && m.map.vluns[0].hname == "h1b"; }},
        {"node.down pos=1",
         {{"evt_class_status_mod", "evt_comp_state_change", "comp_hw_node", "1", "node1", "Node 1 state changed to Failed"}},
         [](SimModel &m) { return m.system.nodes[1].fields.at("nstat") == "offline"; }},
        {"node.up pos=1",
         {{"evt_class_status_mod", "evt_comp_state_change", "comp_hw_node", "1", "node1", "Node 1 state changed to Normal"}},
         [](SimModel &m) { return m.system.nodes[1].fields.at("nstat") == "online"; }},
        {"vv.rename name=vol1 to=vol1b",
         {{"evt_class_config_mod", "evt_changed_obj_conf", "comp_sw_vv", "11", "vol1b", "VV vol1 renamed to vol1b"}},
         [](SimModel &m) { return sim_find_volume(m, "vol1b") && m.map.vluns[0].vname == "vol1b"; }},
        {"vv.dedup name=vol1b dedup=on",
         {{"evt_class_status_mod", "evt_vv_dedup_notification", "comp_sw_vv", "11", "vol1b", "VV vol1b enabled for DEDUP"}},
         [](SimModel &m) { return sim_find_volume(m, "vol1b")->get("tdvv") == "1"; }},
        {"vv.dedup name=vol1b dedup=off",
         {{"evt_class_status_mod", "evt_vv_dedup_notification", "comp_sw_vv", "11", "vol1b", "VV vol1b disabled for DEDUP"}},
         [](SimModel &m) { return sim_find_volume(m, "vol1b")->get("tdvv") == "0"; }},
        {"system.name name=sb",
         {{"evt_class_notify", "evt_notify", "comp_sw_sysmgr", "", "sysmgr", "MC_SETPARM SystemName sb"}},
         [](SimModel &m) { return m.system.fields.at("name") == "sb"; }},
        {"license.change feature=vvol",
         {{"evt_class_config_mod", "evt_changed_obj_conf", "comp_sw_license", "", "vvol", "License vvol changed"}},
         [](SimModel &) { return true; }},
        {"event.log class=evt_class_notify type=evt_notify data={Path lost on vol1b} comp={comp_sw_vv 11 vol1b}",
         {{"evt_class_notify", "evt_notify", "comp_sw_vv", "11", "vol1b", "Path lost on vol1b"}},
         [](SimModel &m) { return sim_find_volume(m, "vol1b") != nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        // A failed change ends the test here, because the later cases build on its result and
        // would only add misleading failures.
        ASSERT_TRUE(sim_apply_change(sim, c.change, error)) << error;
        {
            // The inner block gives the lock back before last_events takes it for itself.
            auto lock = sim.modelLock();
            EXPECT_TRUE(c.changed(sim.model()));
        }
        // The length of the expected list decides how far back to look. For vlun.add that is three
        // events: the VLUN's creation, then a connect for the Fibre Channel path at 0:2:1 and
        // another for the iSCSI path at 1:3:1.
        std::vector<SimEvent> got = last_events(sim, c.events.size());
        // Equal sizes are required before the loop, which uses one index for both lists.
        ASSERT_EQ(got.size(), c.events.size());
        for (size_t i = 0; i < got.size(); ++i) {
            const Expected &e = c.events[i];
            EXPECT_EQ(got[i].cls, e.cls);
            EXPECT_EQ(got[i].type, e.type);
            // Stops the test before comps[0] is read from an event without components.
            ASSERT_EQ(got[i].comps.size(), 1u);
            EXPECT_EQ(got[i].comps[0].type, e.compType);
            EXPECT_EQ(got[i].comps[0].id, e.compId);
            EXPECT_EQ(got[i].comps[0].name, e.compName);
            EXPECT_EQ(got[i].data, e.data);
        }
    }
}

// A change the array would refuse changes nothing and logs nothing.
TEST(SimChange, RefusedChangesLeaveTheArrayAsItWas) {
    QorSim sim;
    std::string error;
    ASSERT_TRUE(sim.loadSeedText(kSeed, error)) << error;
    // Each line fails against the seed alone: c1 exists, LUN 5 is taken on h1, the nodes are 0 and
    // 1, and d1 still holds c1. As no case may alter the array, their order does not matter,
    // unlike in the table of accepted changes.
    const struct {
        const char *change, *error;
    } cases[] = {
        {"cpg.grow name=c1", "unknown change \"cpg.grow\""},
        {"cpg.create domain=d1", "cpg.create needs name"},
        {"cpg.create name=c1", "cpg c1 twice"},
        {"cpg.create name=c3 domain=d7", "no domain d7"},
        {"cpg.remove name=c3", "no CPG c3"},
        {"cpg.change name=c1 domain=d2", "cpg.change cannot set \"domain\""},
        {"domain.remove name=d1", "domain d1 holds CPG c1"},
        {"vlun.add vv=vol1 lun=5 host=h1", "LUN 5 is in use on host h1"},
        {"vlun.remove vv=vol1 lun=7 host=h1", "no VLUN vol1 7 h1"},
        {"node.down pos=4", "no node 4"},
        {"vv.dedup name=vol1 dedup=maybe", "vv.dedup needs dedup=on or dedup=off"},
        {"host.rename name=h1", "host.rename needs to"},
    };
    // Counted after the seed is loaded, so that events from loading, if there are any, are part of
    // the baseline.
    size_t before;
    {
        auto lock = sim.modelLock();
        before = sim.model().events.log.size();
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        EXPECT_FALSE(sim_apply_change(sim, c.change, error));
        // The whole text is compared while the same string is reused for all cases, so a refusal
        // must replace the previous message and not add to it.
        EXPECT_EQ(error, c.error);
    }
    auto lock = sim.modelLock();
    EXPECT_EQ(sim.model().events.log.size(), before);
    // c3 was named in a create that failed on its unknown domain d7. Its absence shows that the
    // domain is checked before the CPG is left in the model.
    EXPECT_EQ(sim.model().volumes.cpgs.count("c3"), 0u);
    EXPECT_EQ(sim.model().map.vluns.size(), 1u);

    // A separate model, parsed without a QorSim. Bad script lines are refused while the seed is
    // loaded, with their line number, and not later when the step falls due: "soon" is no number
    // of milliseconds, and cpg.grow is no known change.
    SimModel m;
    EXPECT_FALSE(sim_load_seed(m, "script after=soon cpg.create name=c2\n", error));
    EXPECT_EQ(error, "seed line 1: script needs after=<ms> and a change");
    EXPECT_FALSE(sim_load_seed(m, "script after=5 cpg.grow name=c2\n", error));
    EXPECT_EQ(error, "seed line 1: unknown change \"cpg.grow\"");
}

// A script step happens on the array's clock: the CPG and its event are there after half a
// second, not before, and a waiting event read wakes for it.
TEST(SimChange, ScriptStepOnTheArraysClock) {
    vp_log_level = 1;
    SimHarness h;
    std::string error;
    // Taken before the array starts, so its clock cannot be ahead of this one. The time measured
    // from here is at least the step's 500 ms, however long the start takes.
    const auto t0 = std::chrono::steady_clock::now();
    // The extra event line gives the log a first entry, from which the wait below takes its
    // starting position.
    ASSERT_TRUE(h.start(std::string(kSeed) + "event class=evt_class_notify type=evt_notify data=start\n" +
                            "script after=500 cpg.create name=c2 domain=d1\n",
                        error))
        << error;
    Credential c;
    c.username = "u";
    c.password = "pw";
    std::vector<QorCpgType> cpgs;
    // Asking for a CPG that does not exist yet succeeds with an empty list, so the status alone
    // does not tell whether the step has run.
    ASSERT_EQ(qortcl_getcpg(c, "c2", cpgs, error), QORTCL_SUCCESS) << error;
    // On a slow machine the answer may arrive after the step, and then c2 is rightly there. The
    // list must be empty only if the read was over within 450 ms, 50 ms before the step is due.
    if (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(450)) {
        EXPECT_TRUE(cpgs.empty());
    }

    // From the seeded event on, so that a step made before the wait is not missed.
    std::string start;
    {
        auto lock = h.sim.modelLock();
        // front() needs a log that is not empty, which the seeded start event ensures.
        start = sim_event_position(h.sim.model().events.log.front());
    }
    std::vector<QorLogWaitType> logs;
    ASSERT_EQ(qortcl_getlog_wait(c, "5", "all", "xml", start, logs, error), QORTCL_SUCCESS) << error;
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    ASSERT_EQ(logs.size(), 1u);
    // The start event itself is not returned: the wait gives what came after that position, here
    // the one event for c2.
    ASSERT_EQ(logs[0].evlist.size(), 1u);
    // The three tags are searched as one string, so their order and the lack of space between them
    // are checked too.
    EXPECT_NE(logs[0].evlist[0].find("<CompType>comp_sw_cp</CompType><CompId>10</CompId><CompName>c2</CompName>"),
              std::string::npos)
        << logs[0].evlist[0];
    EXPECT_NE(logs[0].evlist[0].find("<Type>evt_new_obj</Type>"), std::string::npos);
    ASSERT_EQ(qortcl_getcpg(c, "c2", cpgs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(cpgs.size(), 1u);
    EXPECT_EQ(cpgs[0].domain, "d1");
    // Called while the harness, and with it the server, still exists; h is destroyed only when the
    // test returns.
    Qortcl::releaseAll();
}

// The qorsim program keeps the same clock: a separately running simulated array makes the
// seed's change half a second after it started.
TEST(SimChange, ScriptStepOfTheProgram) {
    vp_log_level = 1;
    SimHarness h;  // certificates, trust anchor and scratch root; its in-process server stays idle
    std::string addr, seed = h.root + "/script_seed.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program is spawned to read it.
    std::ofstream(seed) << kSeed << "script after=500 cpg.create name=c2 domain=d1\n";
    SimProcess program;
    std::string error;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(h.launcher->spawn(QORSIM_PROGRAM, addr, seed, "", program, error)) << error;
    // The address is known only after spawn, so the configuration is written here, and the pool is
    // restarted before the first request so that the client goes to the program and not to the
    // idle in-process server.
    h.writeConfig("qor.server = " + addr + "\nssl.read.timeout.secs = 5\n");
    Qortcl::restartPool();
    Credential c;
    c.username = "u";
    c.password = "pw";
    std::vector<QorCpgType> cpgs;
    // Polls every 20 ms until c2 appears, for at most about ten seconds. A failed request ends the
    // test at once; an empty list just means another round.
    do {
        ASSERT_EQ(qortcl_getcpg(c, "c2", cpgs, error), QORTCL_SUCCESS) << error;
        if (cpgs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (cpgs.empty() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10));
    ASSERT_EQ(cpgs.size(), 1u);
    // As t0 lies before the spawn, this fails only if the program made the change too early.
    // Process start-up can make the time longer, never shorter.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    Qortcl::releaseAll();
    // stop() returns a status in the form of waitpid, so it is decoded before comparing. A program
    // ended by a signal fails here, as does one that exits with another code than 0.
    int status = program.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
