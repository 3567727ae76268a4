// The simulated array: its seed file, its reply rows read back by the client's parser, and the
// qorsim program run as a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "log.h"
#include "qortcl_api.h"
#include "qorsim.h"
#include "sim_family.h"
#include "sim_harness.h"
#include "sim_volumes.h"

namespace {

// Covers the seed's grammar: comments and blank lines are skipped, braces hold a value with blanks
// together, and a key may be repeated within one record.
TEST(SimSeed, RecordsAndErrors) {
    SimModel model;
    std::string error;
    ASSERT_TRUE(sim_load_seed(model,
                              "# comment\n\n"
                              "system name={array one} id=12\n"
                              "domain name=d1 id=7\n"
                              "user name=alice password={p w} domain=d1 priv=edit domain=d2 priv=browse\n",
                              error))
        << error;
    EXPECT_EQ(model.system.fields["name"], "array one");
    ASSERT_EQ(model.users.users.count("alice"), 1u);
    const SimUser &alice = model.users.users["alice"];
    EXPECT_EQ(alice.password, "p w");
    ASSERT_EQ(alice.domains.size(), 2u);
    // Each domain= opens a new entry and the priv= after it belongs to that entry, so the order of
    // the fields matters. The first entry is the default one.
    EXPECT_EQ(alice.domains[1].name, "d2");
    EXPECT_EQ(alice.domains[1].priv, "browse");
    EXPECT_TRUE(alice.domains[0].isdefault);

    struct Case {
        const char *text;
        const char *error;
    } bad[] = {
        {"system id=1\nvolume name=v1\n", "seed line 2: unknown record \"volume\""},
        {"user name=bob\n", "seed line 1: user needs name and password"},
        {"system id\n", "seed line 1: expected key=value, got \"id\""},
    };
    for (const Case &c : bad) {
        // A new model for each case keeps records loaded before an error out of the next case.
        SimModel m;
        EXPECT_FALSE(sim_load_seed(m, c.text, error));
        EXPECT_EQ(error, c.error);
    }
}

// A volume's layouts from its CPGs' growth arguments unless seeded, isMultiSpace unless cleared, and
// a CPG's own snapshot-data layout.
TEST(SimSeed, LayoutsFromGrowthArguments) {
    SimModel model;
    std::string error;
    ASSERT_TRUE(sim_load_seed(model,
                              "cpg name=r5 id=1 sdgrow.gargs={-t r5 -devtype FC}\n"
                              "cpg name=r6 id=2 sdgrow.gargs={-p -devtype SSD -t r6 -ha mag}\n"
                              "cpg name=bare id=3\n"
                              "vv name=a id=1 usr_cpg_name=r5 snp_cpg_name=r6\n"
                              "vv name=b id=2 usr_cpg_name=r6 lddata_user.raid=1 isMultiSpace=\n"
                              "vv name=c id=3 usr_cpg_name=bare\n",
                              error))
        << error;
    // The layouts are read from -t and -devtype: r5 gives raid 5 and r6 gives raid 6, with FC as 1
    // and SSD as 4. The other arguments, -p and -ha mag, leave no trace, and the order of the
    // arguments does not matter.
    const std::map<std::string, std::string> r5 = {{"raid", "5"}, {"devtypeInt", "1"}},
                                             r6 = {{"raid", "6"}, {"devtypeInt", "4"}};
    EXPECT_EQ(model.volumes.cpgs["r5"].nested["lddata_sd"].at(0), r5);
    EXPECT_EQ(model.volumes.cpgs["r6"].nested["lddata_sd"].at(0), r6);
    // Without growth arguments the layout is absent, not present and empty.
    EXPECT_FALSE(model.volumes.cpgs["bare"].nested.count("lddata_sd"));
    SimVolume &a = model.volumes.volumes[1], &b = model.volumes.volumes[2], &c = model.volumes.volumes[3];
    // The two spaces follow different CPGs: user space takes the layout of r5 and snapshot space
    // that of r6.
    EXPECT_EQ(a.entries["lddata_user"], r5);
    EXPECT_EQ(a.entries["lddata_snp"], r6);
    EXPECT_EQ(a.get("isMultiSpace"), "1");
    // One seeded field replaces the whole derived layout. Only raid=1 is left for b, and
    // devtypeInt is not filled in from r6.
    EXPECT_EQ(b.entries["lddata_user"], (std::map<std::string, std::string>{{"raid", "1"}}));
    // An empty value is kept as a field of its own, so clearing isMultiSpace differs from leaving
    // it out, which gives the 1 seen in a.
    EXPECT_EQ(b.fields.count("isMultiSpace"), 1u);
    EXPECT_EQ(b.get("isMultiSpace"), "");
    EXPECT_FALSE(c.entries.count("lddata_user"));
    EXPECT_EQ(sim_growth_layout("-t r0 -devtype NL"), (std::map<std::string, std::string>{{"raid", "0"}, {"devtypeInt", "2"}}));
    // Values that are not recognised add no field, so two of them give an empty layout.
    EXPECT_TRUE(sim_growth_layout("-t raid5 -devtype XX").empty());
}

// One scale record: VVols four to a virtual machine with their metadata, hosts with one FC path
// each unless given more, and the VLUNs dealt round the hosts.
TEST(SimSeed, ScaleRecord) {
    SimModel model;
    std::string error;
    ASSERT_TRUE(sim_load_seed(model,
                              "domain name=d1 id=1\ncpg name=c1 id=1 domain=d1\n"
                              "scale vvols=10 hosts=3 vluns_per_host=4 sizemb=2048\n",
                              error))
        << error;
    // Ten VVols at four to a machine: ids 1 to 4 belong to vm0, 5 to 8 to vm1, and 9 and 10 to
    // vm2.
    ASSERT_EQ(model.volumes.volumes.size(), 10u);
    const SimVolume &first = model.volumes.volumes.begin()->second;
    const SimVolume &fifth = std::next(model.volumes.volumes.begin(), 4)->second;
    EXPECT_EQ(first.get("name"), "cfg-vm0-00000001");
    EXPECT_EQ(first.get("usr_cpg_name"), "c1");
    EXPECT_EQ(first.get("domain"), "d1");
    // Sizes are held in 512-byte blocks: 2048 MB times 2048 blocks a MB is 4194304.
    EXPECT_EQ(first.get("virtualsz"), "4194304");
    EXPECT_EQ(first.get("wwn"), "60000000005E1F000000000000000001");
    // The fifth volume opens the second machine, so it is a cfg volume again, and the sixth
    // follows it as dat. The number at the end of the name runs on across machines.
    EXPECT_EQ(fifth.get("name"), "cfg-vm1-00000005");
    EXPECT_EQ(std::next(model.volumes.volumes.begin(), 5)->second.get("name"), "dat-vm1-00000006");
    const SimKeyValues expected = {
        {"VP-MD-VMW_VVolType", "Config"}, {"VP-MD-VMW_VmID", "vm-1"}, {"VP-MD-VMW_VVolName", "vm1"}};
    EXPECT_EQ(fifth.keyvalues, expected);

    ASSERT_EQ(model.hosts.hosts.size(), 3u);
    const SimHost &last = model.hosts.hosts["esx2"];
    EXPECT_EQ(last.domain, "d1");
    ASSERT_EQ(last.paths.size(), 1u);
    // The host's number is in the last digits of the WWN, here 2 for esx2. The path's number sits
    // further left, as the four-path hosts below show.
    EXPECT_EQ(last.paths[0].fields.at("wwn"), "10000000C95C0002");
    EXPECT_EQ(last.paths[0].fields.at("lpid"), "0:0:1");
    // 12 VLUNs: VLUN 10 exports the VVol 10 mod 10 (the first) to host 10 mod 3 at LUN 10 / 3 + 1.
    ASSERT_EQ(model.map.vluns.size(), 12u);
    EXPECT_EQ(model.map.vluns[10].hname, "esx1");
    EXPECT_EQ(model.map.vluns[10].lun, "4");
    EXPECT_EQ(model.map.vluns[10].vname, "cfg-vm0-00000001");

    // Four paths a host, one on each FC port of the two nodes.
    SimModel four;
    // Zero VVols are accepted as long as no VLUN needs one; the error cases below have the same
    // seed refused with VLUNs asked for.
    ASSERT_TRUE(sim_load_seed(four, "cpg name=c1 id=1\nscale vvols=0 hosts=2 vluns=0 paths=4\n", error)) << error;
    const SimHost &second = four.hosts.hosts["esx1"];
    ASSERT_EQ(second.paths.size(), 4u);
    const char *wwns[] = {"10000000C95C0001", "10000001C95C0001", "10000002C95C0001", "10000003C95C0001"};
    // Paths alternate between the nodes before they move to the next port: path p is on node p mod
    // 2 at port p / 2 + 1, so path 2 gives 0:0:2.
    const char *ports[] = {"0:0:1", "1:0:1", "0:0:2", "1:0:2"};
    for (size_t p = 0; p < 4; ++p) {
        EXPECT_EQ(second.paths[p].fields.at("wwn"), wwns[p]);
        EXPECT_EQ(second.paths[p].fields.at("lpid"), ports[p]);
    }

    // Plain volumes exported to esx0 at the LUNs after its VVols'.
    SimModel plain;
    ASSERT_TRUE(sim_load_seed(plain, "cpg name=c1 id=1\nscale vvols=4 hosts=2 vluns=4 luns=3 sizemb=1\n", error))
        << error;
    // The plain volumes take the ids after the VVols: 4 VVols and 3 LUNs make 7 volumes, numbered
    // 5 to 7 for the LUNs.
    ASSERT_EQ(plain.volumes.volumes.size(), 7u);
    const SimVolume &lun = std::prev(plain.volumes.volumes.end())->second;
    EXPECT_EQ(lun.get("name"), "lun-00000007");
    EXPECT_EQ(lun.get("tptype"), "none");
    EXPECT_EQ(lun.get("usrsz"), "2048");
    ASSERT_EQ(plain.map.vluns.size(), 7u);
    EXPECT_EQ(plain.map.vluns[4].vname, "lun-00000005");
    EXPECT_EQ(plain.map.vluns[4].hname, "esx0");
    // Four VVol VLUNs over two hosts leave esx0 with LUNs 1 and 2, so its plain volumes start at 3
    // and the third of them, VLUN 6, gets LUN 5.
    EXPECT_EQ(plain.map.vluns[4].lun, "3");
    EXPECT_EQ(plain.map.vluns[6].lun, "5");

    struct Case {
        const char *text;
        const char *error;
    } bad[] = {
        {"cpg name=c1 id=1\nscale vvols=0 hosts=0 vluns=0 luns=1\n", "seed line 2: scale LUNs need a host to be exported to"},
        {"scale vvols=10 hosts=1 vluns=1\n", "seed line 1: scale needs a seeded CPG"},
        {"cpg name=c1 id=1\nscale vvols=ten hosts=1 vluns=1\n",
         "seed line 2: scale needs vvols as a number up to 1000000"},
        {"cpg name=c1 id=1\nscale vvols=1 hosts=1\n", "seed line 2: scale needs one of vluns_per_host and vluns"},
        {"cpg name=c1 id=1\nscale vvols=0 hosts=2 vluns_per_host=1\n", "seed line 2: scale VLUNs need VVols to export"},
        {"cpg name=c1 id=1\nscale vvols=1 hosts=1 vluns=16384\n",
         "seed line 2: scale holds at most 65535 hosts of at most 16383 VLUNs each"},
        {"cpg name=c1 id=1\nscale vvols=1 hosts=1 vluns=1 disks=3\n", "seed line 2: unknown scale field \"disks\""},
        {"cpg name=c1 id=1\nscale vvols=1 hosts=1 vluns=1 paths=5\n", "seed line 2: scale gives each host 1 to 4 paths"},
        {"cpg name=c1 id=1\nscale vvols=1 hosts=1 vluns=1 paths=0\n", "seed line 2: scale gives each host 1 to 4 paths"},
        {"cpg name=c1 id=1\nhost name=esx0\nscale vvols=1 hosts=1 vluns=1\n",
         "seed line 3: scale host esx0 exists already"},
    };
    for (const Case &c : bad) {
        SimModel m;
        EXPECT_FALSE(sim_load_seed(m, c.text, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// What the simulator writes, the client's parser reads back field by field.
TEST(SimRows, ReadBackByTheClientParser) {
    SimModel model;
    std::string error;
    ASSERT_TRUE(sim_load_seed(model,
                              "domain name=d1\n"
                              "user name=alice password=pw domain=d1 priv=edit domain=d2 priv=browse\n"
                              "user name=root password=pw domain=all priv=super\n",
                              error));
    QorSim sim;
    // The command handlers are called directly with a context built here, so no server or
    // connection takes part.
    SimContext ctx{model, model.users.users["root"], 1, sim, nullptr};
    SimCommand listing;
    listing.verb = "getqorinterface";
    // The parser is given the reply layouts first, from the simulator's own getqorinterface reply;
    // the getuser reply is parsed after that.
    std::string layouts = (*sim_find_command("getqorinterface"))(ctx, listing);
    std::string message;
    ASSERT_TRUE(Parser::getStatus(layouts, message));
    ASSERT_TRUE(Parser::getQorInterface("getuser", message, error)) << error;

    SimCommand getuser;
    getuser.verb = "getuser";
    std::string reply = (*sim_find_command("getuser"))(ctx, getuser);
    Parser p;
    ASSERT_TRUE(p.parse("getuser", reply, error)) << error << ": " << reply;
    // Root has the domain all and therefore sees both users, itself and alice.
    ASSERT_EQ(p.getCount(), 2);
    EXPECT_EQ(p.getFirstValue(0, "username"), "alice");
    std::vector<std::map<std::string, std::string>> domains;
    p.getArrayValue(0, "domains", domains);
    ASSERT_EQ(domains.size(), 2u);
    EXPECT_EQ(domains[0]["name"], "d1");
    EXPECT_EQ(domains[0]["priv"], "edit");
    EXPECT_EQ(domains[0]["isdefault"], "1");
    EXPECT_EQ(domains[1]["name"], "d2");
    // Only d1 has a domain record, so d2 has no id to show and the row carries a dash instead.
    EXPECT_EQ(domains[1]["id"], "-");

    // A user of one domain sees only itself.
    SimContext mine{model, model.users.users["alice"], 2, sim, nullptr};
    // The command and the parser are the same as before; only the user in the context differs, and
    // that alone cuts the reply to one row.
    ASSERT_TRUE(p.parse("getuser", (*sim_find_command("getuser"))(mine, getuser), error));
    EXPECT_EQ(p.getCount(), 1);

    // Values with blanks and braces come back whole.
    for (const std::string &value : {std::string("two words"), std::string("a{b"), std::string("x}")}) {
        // The value stands between two plain words, so a blank or brace that was not quoted well
        // would change the count of three.
        std::vector<std::string> words = sim_split("first " + sim_word(value) + " last");
        ASSERT_EQ(words.size(), 3u) << value;
        std::string back = words[1];
        std::string unescaped;
        for (size_t i = 0; i < back.size(); ++i) {
            // A backslash is dropped and the character after it kept as it is. One at the very end
            // has nothing to escape and stays.
            if (back[i] == '\\' && i + 1 < back.size()) ++i;
            unescaped += back[i];
        }
        // The words come back from sim_split with their escapes still in them, so a value with a
        // brace is compared after unescaping. One without braces, such as "two words", must match
        // as it was split.
        EXPECT_EQ(value.find('{') == std::string::npos && value.find('}') == std::string::npos ? back : unescaped,
                  value);
    }
}

// A simulated array with one user, and that user's credential.
class SimErrors : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the test framework skip the test body, so the tests can rely
    // on a running server. The credential has to match the user in the seed.
    void SetUp() override {
        vp_log_level = 1;
        std::string error;
        ASSERT_TRUE(h.start("user name=u password=pw\n", error)) << error;
        c.username = "u";
        c.password = "pw";
    }
    // The framework builds a new fixture object for each test, so faults and command counts do not
    // carry over.
    SimHarness h;
    Credential c;
};

TEST_F(SimErrors, UnknownCommandAndRefusal) {
    std::string reply;
    Qortcl *conn = Qortcl::getConnection(c);
    ASSERT_NE(conn, nullptr);
    // A refused command is still a completed exchange: sendCommand returns true and the refusal is
    // in the reply, as status 1.
    ASSERT_TRUE(conn->sendCommand("{nosuchcommand -x}\n", reply));
    EXPECT_EQ(reply, "1 {Invalid command nosuchcommand}\n");
    // The fault is used up after two matching commands, so rounds 0 and 1 are refused and round 2
    // gets the model's answer.
    h.sim.refuse(2, "{getsys", "not now");
    for (int i = 0; i < 3; ++i) {
        conn = Qortcl::getConnection(c);
        ASSERT_NE(conn, nullptr);
        ASSERT_TRUE(conn->sendCommand("{getsys}\n", reply));
        EXPECT_EQ(reply.substr(0, 2), i < 2 ? "1 " : "0 ") << i;
    }
    // Refused commands are counted as well: all three were received.
    EXPECT_EQ(h.sim.count("{getsys}\n"), 3u);
}

// A fault with a share refuses about that share of the commands it matches, the same ones for
// the same seed, and leaves the others to the model; a delay drawn up to a maximum holds replies.
TEST_F(SimErrors, SeededShareOfRefusalsAndDrawnDelays) {
    // Faults are cleared at the start of each call. Otherwise the fault of the earlier seed would
    // still refuse commands and the runs could not be compared.
    const auto refused = [&](unsigned long long seed) {
        h.sim.clearFaults();
        SimFault f;
        f.match = "{getsys";
        // The fault has to stay in force through all 200 matching commands, unlike the one below,
        // which is set for 6.
        f.count = -1;
        f.share = 0.25;
        f.seed = seed;
        f.reply = "1 {refused}\n";
        h.sim.addFault(f);
        std::vector<bool> out;
        std::string reply;
        for (int i = 0; i < 400; ++i) {
            Qortcl *conn = Qortcl::getConnection(c);
            EXPECT_NE(conn, nullptr);
            // A fatal assertion cannot be used in a lambda that returns a value, so the loop is
            // left by hand before the null connection is used.
            if (!conn) break;
            // Odd rounds send the matching command and even ones another, which gives 200 of each.
            // Only the matching ones are recorded.
            EXPECT_TRUE(conn->sendCommand(i % 2 ? "{getsys}\n" : "{getport}\n", reply));
            if (i % 2 == 0) EXPECT_NE(reply, "1 {refused}\n");  // not matched
            else out.push_back(reply == "1 {refused}\n");
        }
        return out;
    };
    const std::vector<bool> a = refused(7), b = refused(7), other = refused(8);
    const long n = std::count(a.begin(), a.end(), true);
    // The spread around the expected 50 is about 6, so 25 and 75 lie some four deviations out. The
    // seeds are fixed, so the outcome does not change from run to run.
    EXPECT_GT(n, 25);  // 200 matched, a quarter expected
    EXPECT_LT(n, 75);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other);

    h.sim.clearFaults();
    SimFault slow;
    // No reply is set for this fault, so the commands are only held up and the model's own status
    // 0 must still come back.
    slow.match = "{getsys";
    slow.count = 6;
    slow.delay_max_ms = 300;
    h.sim.addFault(slow);
    std::string reply;
    auto longest = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < 6; ++i) {
        Qortcl *conn = Qortcl::getConnection(c);
        ASSERT_NE(conn, nullptr);
        // The clock starts once the connection is there, so the time to set one up does not count
        // as delay.
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(conn->sendCommand("{getsys}\n", reply));
        longest = std::max(longest, std::chrono::steady_clock::now() - t0);
        EXPECT_EQ(reply.substr(0, 2), "0 ");
    }
    // Single draws may be close to zero, so only the longest of the six is checked.
    EXPECT_GT(longest, std::chrono::milliseconds(20));
    Qortcl::releaseAll();
}

// With a task pace seeded, a task moves on with the time since its start, seen by the next
// command of any kind, and finishes once the pace has passed.
TEST(SimTasks, PacedTasksRunOnTheirOwn) {
    vp_log_level = 1;
    SimHarness h;
    std::string error;
    ASSERT_TRUE(h.start("taskpace seconds=100\nuser name=u password=pw\n", error)) << error;
    Credential c;
    c.username = "u";
    c.password = "pw";
    // Moving the start time back stands in for waiting, so a pace of 100 seconds costs the test
    // nothing. The model is shared with the running server, hence the lock.
    const auto backdate = [&](long id, long secs) {
        auto lock = h.sim.modelLock();
        h.sim.model().volumes.tasks[id].fields["start_timeSecs"] = std::to_string(std::time(nullptr) - secs);
    };
    // The lambda returns a copy made while the lock is held, so the caller can use it afterwards.
    const auto field = [&](long id, const char *name) {
        auto lock = h.sim.modelLock();
        return h.sim.model().volumes.tasks[id].get(name);
    };
    long id;
    {
        // The block releases the lock as soon as the task exists, since backdate takes the same
        // lock again.
        auto lock = h.sim.modelLock();
        id = sim_start_task(h.sim.model(), "vv_copy", "a>b", "u");
    }
    std::string reply;
    Qortcl *conn = Qortcl::getConnection(c);
    ASSERT_NE(conn, nullptr);
    backdate(id, 50);
    ASSERT_TRUE(conn->sendCommand("{getsys}\n", reply));
    const long step = std::atol(field(id, "curr_step").c_str());
    // 50 of 100 seconds make step 50. If the clock's second turns between the change and the
    // command, it is 51.
    EXPECT_TRUE(step == 50 || step == 51) << step;
    EXPECT_EQ(field(id, "done"), "0");
    backdate(id, 100);
    ASSERT_TRUE(conn->sendCommand("{gettask -d " + std::to_string(id) + "}\n", reply));
    EXPECT_EQ(field(id, "done"), "1");
    // The step stops at 100 even when a further second has passed by then.
    EXPECT_EQ(field(id, "curr_step"), "100");
    EXPECT_NE(reply.find("completed"), std::string::npos) << reply;
    Qortcl::releaseAll();

    SimModel m;
    EXPECT_FALSE(sim_load_seed(m, "taskpace seconds=soon\n", error));
    EXPECT_EQ(error, "seed line 1: taskpace: seconds must be a number");
}

// The program: serves until SIGTERM, logs every line it received to --log.
TEST(QorsimProgram, ServesUntilSignalled) {
    vp_log_level = 1;
    SimHarness h;  // certificates, trust anchor and scratch root; its in-process server stays idle
    // The address comes from the process id, so that test processes running side by side seldom
    // meet on the fixed port. Process id 1234 gives 234 for the third byte and 36 for the last,
    // which stays between 2 and 201.
    std::string addr = "127.0." + std::to_string(getpid() % 250) + "." + std::to_string(2 + getpid() % 200);
    std::string seed = h.root + "/seed.txt", log = h.root + "/program.log";
    std::ofstream(seed) << "user name=u password=pw\n";
    // This points the client at the program instead of the harness's own server, so it has to be
    // written before the connection is made.
    h.writeConfig("qor.server = " + addr + "\nssl.read.timeout.secs = 5\n");

    SimProcess program;
    std::string error;
    ASSERT_TRUE(h.launcher->spawn(QORSIM_PROGRAM, addr, seed, log, program, error)) << error;
    EXPECT_EQ(program.ready, "qorsim: listening on " + addr + ":5783\n");
    Credential c;
    c.username = "u";
    c.password = "pw";
    Qortcl *conn = Qortcl::getConnection(c);
    ASSERT_NE(conn, nullptr);
    std::string reply;
    EXPECT_TRUE(conn->sendCommand("{getsys}\n", reply));
    Qortcl::releaseAll();
    int status = program.stop();
    // WIFEXITED shows that the program ended by itself with status 0 and was not killed by the
    // signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The log is read after the program has ended, when nothing more can be added to it.
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // The login line is logged with the password masked, and the last check makes sure that the
    // password appears nowhere else in the log either.
    EXPECT_NE(text.str().find("{u ******** clear VP("), std::string::npos) << text.str();
    EXPECT_NE(text.str().find(": {getsys}\n"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("pw"), std::string::npos);

    // Bad arguments: usage and exit status 2.
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        // The usage text goes to standard error, which is discarded here to keep it out of the
        // test's output.
        dup2(devnull, 2);
        execl(QORSIM_PROGRAM, "qorsim", "--listen", addr.c_str(), (char *)nullptr);
        // Reached only if execl fails. 127 cannot be taken for the expected 2, and _exit keeps the
        // child from running the exit handlers it inherited from the test process.
        _exit(127);
    }
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

}  // namespace
