// arrayosd as its own process, started by the array launcher, with the tools' side played by
// processes acting as nodes (arrayos_peer), arrayctl and showvv: four processes pass requests and
// replies by the mailboxes, the master wait ends on arrayctl's words, a named server answers
// arrayctl mcall, a dead process's tracking is dropped; without a daemon the calls give up.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "array_launcher.h"
#include "arrayos_sim.h"
#include "client.h"
#include "qor/cluster.h"
#include "qor/ioctl.h"
#include "qor/mcall.h"

namespace {

// Each test gets its own daemon and scratch root. The test process is one client of that array;
// the peers in children_ are the others, so what one side does is checked through the journal,
// arrayctl or the other side's output.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(array_.ok());
        array_.set_arrayctl(ARRAYCTL);
        std::string why;
        ASSERT_TRUE(array_.start(ARRAYOSD, why)) << why;
        // This process acts as node 0 of the same array.
        ::setenv("QOR_ROOT", array_.root().c_str(), 1);
        ::setenv("QOR_INTERVALS", "1", 1);
        ::unsetenv("QOR_NODE");
        // NamedServerAnswersArrayctl sets the node to 2 and TearDown does not set it back, so
        // without this reset a later test in the same process would start as the wrong node.
        arrayos_sim_set_node(-1);
        arrayos::client::drop();
    }
    void TearDown() override
    {
        arrayos::client::drop();
        // Peers such as "track" pause forever and have to be killed. The pid test also guards the
        // call itself: kill with 0 or a negative pid signals a whole group of processes.
        for (ArrayChild &c : children_)
            if (c.pid > 0) {
                ::kill(c.pid, SIGKILL);
                c.wait();
            }
        ::unsetenv("QOR_ROOT");
    }

    // `want` is the exit status expected of arrayctl; the refused commands in these tests give 1.
    // A mismatch is recorded without ending the test, and the output is returned either way.
    std::string ctl(const std::vector<std::string> &words, int want = 0)
    {
        std::string out;
        EXPECT_EQ(want, array_.ctl(words, &out)) << out;
        return out;
    }
    // Starts arrayos_peer as `node` and returns without waiting for it to be ready, so callers
    // wait for a journal line or for its output. The entry is added before the spawn, which fills
    // it in place, and TearDown finds it there.
    ArrayChild &peer(const std::vector<std::string> &args, int node)
    {
        std::vector<std::string> argv{PEER};
        argv.insert(argv.end(), args.begin(), args.end());
        children_.emplace_back();
        std::string why;
        EXPECT_TRUE(array_.spawn(argv, node, children_.back(), why)) << why;
        return children_.back();
    }
    // The first line a child writes.
    static std::string first_line(ArrayChild &c)
    {
        std::string line;
        char ch;
        // Reads one byte at a time so that nothing after the newline is taken from the pipe. It
        // blocks until a newline, end of file or an error; there is no time limit.
        while (::read(c.out, &ch, 1) == 1 && ch != '\n')
            line += ch;
        return line;
    }
    // Waits (bounded) for a journal line holding `grep`.
    bool journal_shows(const std::string &grep)
    {
        // 600 rounds with 50 ms of sleep give about 30 s before giving up. An arrayctl call that
        // fails counts as "not yet".
        for (int i = 0; i < 600; ++i) {
            std::string out;
            if (array_.ctl({"journal", "grep=" + grep}, &out) == 0 && !out.empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The final newline adds no empty entry, and empty text gives no lines, so size() is the
    // number of lines printed.
    std::vector<std::string> lines(const std::string &text)
    {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }

    ArrayLauncher array_;
    // A deque, because peer() hands out references to its elements: emplace_back leaves them
    // valid, where a vector could move the elements.
    std::deque<ArrayChild> children_;
};

TEST_F(ProcessTest, ArrayctlAndShowvv)
{
    // Ids are handed out from 1 in order of creation; the parent, change and show commands below
    // and the showvv table rely on 1, 2 and 3.
    EXPECT_EQ("1\n", ctl({"vv", "create", "base", "v_tptype=1", "v_virtsize=0x400000"}));
    EXPECT_EQ("2\n", ctl({"vv", "create", "base.ro", "v_parent=1"}));
    EXPECT_EQ("3\n", ctl({"vv", "create", "share", "v_dd_store=1", "v_tptype=2"}));
    // The name is already taken, so the create is refused. The table below, with three rows, shows
    // that nothing was added.
    ctl({"vv", "create", "base.ro", "v_parent=1"}, 1);
    ctl({"vv", "change", "2", "v_state=2"});
    EXPECT_NE(std::string::npos, ctl({"vv", "show", "2"}).find(" v_state=2 ")) << ctl({"vv", "show", "2"});
    ctl({"vv", "delete", "9"}, 1);
    ctl({"bogus"}, 1);
    // Mask 0x5 is binary 101, nodes 0 and 2. Node 1 is therefore offline and refused as master,
    // while node 2 is accepted.
    ctl({"set", "online", "0x5"});
    ctl({"set", "master", "1"}, 1);
    ctl({"set", "master", "2"});
    EXPECT_NE(std::string::npos, ctl({"state"}).find("cluster online=0x5 master=2 incarnations=1,1,2,1,1,1,1,1"));

    std::string out;
    ASSERT_EQ(0, array_.run({SHOWVV}, 0, &out)) << out;
    EXPECT_EQ("   Id Name                             BsId Parent Prov Type    State\n"
              "    1 base                                1      - tpvv base    normal\n"
              "    2 base.ro                             1      1 tpvv ro-snap failed\n"
              "    3 share                               3      - dds  base    normal\n"
              "3 total\n",
              out);
    out.clear();
    ASSERT_EQ(0, array_.run({SHOWVV, "share", "base.ro"}, 0, &out)) << out;
    // Four lines: the heading, the two volumes asked for and the total.
    EXPECT_EQ(4u, lines(out).size()) << out;

    // The journal: a line per call, in the documented form.
    auto journal = lines(ctl({"journal", "grep=MCVV_SHOW_DIRECT"}));
    // One line for each of the two showvv runs above. The second, journal[1], carries the names as
    // a filter joined by a bar, which the expression has to escape.
    ASSERT_EQ(2u, journal.size());
    EXPECT_TRUE(std::regex_match(journal[1], std::regex("[0-9]+ [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} node=0 pid=[0-9]+ "
                                                        "MCVV_SHOW_DIRECT op=1 field=3 filter=\"share\\|base.ro\" "
                                                        "cursor=0 count=2 next=0 status=0")))
        << journal[1];
    EXPECT_EQ(1u, lines(ctl({"journal", "grep=MCVV_SHOW_DIRECT", "last=1"})).size());
    std::ifstream file(array_.root() + "/var/log/qor/arrayosd.journal");
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The newline is part of the search, so the file must hold the entry to its very end, just as
    // arrayctl printed it.
    EXPECT_NE(std::string::npos, all.find(journal[1] + "\n"));
    // A scripted action runs on the named call.
    ctl({"script", "MCVV_SHOW_DIRECT", "do", "node", "offline", "2"});
    ASSERT_EQ(0, array_.run({SHOWVV}, 0, &out)) << out;
    // The showvv call set off the script. Taking node 2 out of 0x5 leaves 0x1, and as node 2 was
    // the master, the role passes to node 0.
    EXPECT_NE(std::string::npos, ctl({"state"}).find("cluster online=0x1 master=0"));
    EXPECT_NE(std::string::npos, ctl({"events", "grep=Cluster online mask 0x1"}).find("node 2 offline by arrayctl"));
}

TEST_F(ProcessTest, NamedServerAnswersArrayctl)
{
    ArrayChild &server = peer({"serve", "SWEEPR0"}, 0);
    // The spawn returns before the peer has registered its name. Without this wait the second
    // server could get the name first, and the calls could find no server.
    ASSERT_TRUE(journal_shows("serve name=\"SWEEPR0\""));
    // A second server of the name is refused.
    std::string out;
    // The peer turns TE_BUSY from mcall_start_server into exit status 16, which sets a taken name
    // apart from its other failures.
    EXPECT_EQ(16, array_.run({PEER, "serve", "SWEEPR0"}, 1, &out)) << out;

    // The server writes 64 bytes of text from 1148, the end of the header, so they stop at 1212.
    // The field placed there is the first thing not overwritten and must come back unchanged.
    out = ctl({"mcall", "SWEEPR0", "MC_DVA0_LIST", "size=1300", "1212:u32=0x01020304"});
    auto l = lines(out);
    ASSERT_GE(l.size(), 2u) << out;
    EXPECT_EQ("status=0 size=1300 ertxt=\"\"", l[0]);
    // The body back in bytes: the server's text at 1148, the field set at 1212.
    std::vector<uint8_t> body;
    for (size_t i = 1; i < l.size(); ++i) {
        std::istringstream in(l[i].substr(l[i].find(':') + 1));
        for (std::string hx; in >> hx;)
            body.push_back(static_cast<uint8_t>(std::stoul(hx, nullptr, 16)));
    }
    ASSERT_EQ(1300u - 1148u, body.size());
    std::string text(reinterpret_cast<const char *>(body.data()));
    EXPECT_TRUE(std::regex_match(text, std::regex("node 0 for node 0 pid [0-9]+"))) << text;
    // The u32 begins 64 bytes into the body and is stored low byte first: 0x01020304 gives 04 at
    // 64 and 01 at 67.
    EXPECT_EQ(0x04, body[64]);
    EXPECT_EQ(0x01, body[67]);

    // From this process as node 2: the server sees the caller's node.
    arrayos_sim_set_node(2);
    mcall_t *call = mcall_alloc(MC_DVA0_GET, 1300);
    ASSERT_EQ(0, mgmtipc_call("SWEEPR0", &call)) << call->mc_ertxt;
    EXPECT_EQ("node 0 for node 2 pid " + std::to_string(getpid()),
              std::string(reinterpret_cast<const char *>(call) + sizeof(mcall_t)));
    // The peer's handler returns without replying to opcode 3, so the caller gets an error instead
    // of an echo. The same buffer is used again for the calls that follow.
    call->mc_opcode = 3;
    EXPECT_EQ(TE_INVAL, mgmtipc_call("SWEEPR0", &call));
    EXPECT_STREQ("the server gave no answer", call->mc_ertxt);
    EXPECT_EQ(TE_NOENT, mgmtipc_call("SWEEPR5", &call));
    EXPECT_STREQ("no server named SWEEPR5", call->mc_ertxt);
    // arrayctl exits 0 here although the call failed: the failure is in the printed status. Exit
    // status 1 is for words it refuses, as in the next two commands.
    EXPECT_NE(std::string::npos, ctl({"mcall", "SWEEPR5", "674"}).find("status=2 size=1148"));
    ctl({"mcall", "SWEEPR0", "nosuch"}, 1);
    // A size of 1148 is the header alone, so a four-byte field at 1148 would end at 1152, past the
    // message.
    ctl({"mcall", "SWEEPR0", "1", "size=1148", "1148:u32=1"}, 1);

    // The server gone: its name is free, calls find nobody.
    server.stop();
    ASSERT_TRUE(journal_shows("serve-end name=\"SWEEPR0\""));
    EXPECT_EQ(TE_NOENT, mgmtipc_call("SWEEPR0", &call));
    mcall_free(call);
}

TEST_F(ProcessTest, DeadProcessLosesItsTracking)
{
    ctl({"vv", "create", "share", "v_dd_store=1", "v_tptype=2"});
    ArrayChild &holder = peer({"track", "1"}, 0);
    // The peer prints this after its call has succeeded, so the tracking is in place before this
    // process tries for the same store.
    ASSERT_EQ("tracking", first_line(holder));
    // Tries to start tracking store 1 for this process. The error text is copied into a string
    // before ioctl_free releases the request that holds it.
    auto start = [] {
        auto *t = static_cast<vv_track_dds_t *>(ioctl_alloc(VVCMD_TRACK_DDS, sizeof(vv_track_dds_t)));
        t->vtd_vid = 1;
        t->vtd_pid = getpid();
        t->vtd_set = 1;
        int status = ioctl_call(t);
        std::string text = t->vtd_hdr.io_ertxt;
        ioctl_free(t);
        return std::make_pair(status, text);
    };
    auto busy = start();
    EXPECT_EQ(TE_BUSY, busy.first);
    EXPECT_NE(std::string::npos, busy.second.find("by pid " + std::to_string(holder.pid) + " (arrayos_peer)"))
        << busy.second;
    EXPECT_NE(std::string::npos, ctl({"state"}).find("tracker vid=1 node=0 pid=" + std::to_string(holder.pid)));
    holder.stop();
    // The daemon notices the death in its own time; a new attempt before this line appears could
    // still be told that the store is busy.
    ASSERT_TRUE(journal_shows("left-behind"));
    EXPECT_EQ(0, start().first);
    auto left = lines(ctl({"journal", "grep=left-behind"}));
    ASSERT_EQ(1u, left.size());
    EXPECT_NE(std::string::npos, left[0].find("left-behind VVCMD_TRACK_DDS vid=1 node=0 prog=\"arrayos_peer\""))
        << left[0];
}

// Four processes as nodes 0 to 3: this one posts a store to each of the others, each takes its
// own and replies; every reply comes back to this node's reads.
TEST_F(ProcessTest, FourProcessesPassRequestsAndReplies)
{
    // 15 is binary 1111, nodes 0 to 3.
    ctl({"set", "online", "15"});
    for (int node = 1; node <= 3; ++node)
        peer({"slave"}, node);
    for (int node = 1; node <= 3; ++node) {
        auto *q = static_cast<vv_next_dds_req_t *>(ioctl_alloc(VVCMD_SET_NEXT_DDS_REQ, sizeof(vv_next_dds_req_t)));
        // In a posted request io_node names the node it is for; in the read of replies below it
        // names the node whose reply is wanted. Store ids are 11, 12 and 13, and node 2 alone gets
        // a dry run, so a mixed-up mailbox would show.
        q->vnq_hdr.io_node = static_cast<uint8_t>(node);
        q->vnq_dds_mid = static_cast<uint32_t>(10 + node);
        q->vnq_dryrun = node == 2;
        EXPECT_EQ(0, ioctl_call(q));
        ioctl_free(q);
    }
    for (int node = 1; node <= 3; ++node) {
        auto *r = static_cast<vv_next_dds_rep_t *>(ioctl_alloc(VVCMD_GET_NEXT_DDS_REP, sizeof(vv_next_dds_rep_t)));
        r->vnr_hdr.io_node = static_cast<uint8_t>(node);
        EXPECT_EQ(0, ioctl_call(r));
        EXPECT_EQ(static_cast<uint32_t>(10 + node), r->vnr_dds_mid);
        EXPECT_EQ(node == 2 ? 1 : 0, r->vnr_dryrun);
        // The slave puts 100 plus its own node number here, so 102 proves that node 2 itself
        // answered.
        EXPECT_EQ(100 + node, r->vnr_status);
        ioctl_free(r);
    }
    for (int node = 1; node <= 3; ++node) {
        std::string out;
        // The peers were started in node order, so node 1 is children_[0]. The exit status is that
        // of the slave's reply call.
        EXPECT_EQ(0, children_[static_cast<size_t>(node - 1)].wait(&out));
        EXPECT_EQ("node " + std::to_string(node) + " took " + std::to_string(10 + node) + " dryrun " +
                      (node == 2 ? "1" : "0") + "\n",
                  out);
    }
    EXPECT_EQ(3u, lines(ctl({"journal", "grep=taken"})).size());
}

TEST_F(ProcessTest, WaitsEndOnArrayctl)
{
    ArrayChild &waiter = peer({"master"}, 1);
    auto cws = std::async(std::launch::async, [] {
        auto *r = static_cast<cws_t *>(ioctl_alloc(SCCMD_CLUSTERWAITCHANGE, sizeof(cws_t)));
        // The state the caller already knows: node 0 alone online. The call returns once the mask
        // differs from it.
        r->cws_online = 1;
        int status = ioctl_call(r);
        auto got = std::make_tuple(status, r->cws_online, r->cws_master);
        ioctl_free(r);
        return got;
    });
    // Gives the thread and the peer time to enter their waits, so that the changes below arrive
    // while they are blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ctl({"set", "online", "3"});
    auto got = cws.get();
    EXPECT_EQ(0, std::get<0>(got));
    EXPECT_EQ(3u, std::get<1>(got));
    EXPECT_EQ(0u, std::get<2>(got));
    // Node 1 had to come online first: arrayctl refuses an offline node as master.
    ctl({"set", "master", "1"});
    std::string out;
    EXPECT_EQ(0, waiter.wait(&out));
    EXPECT_EQ("master 1\n", out);
    EXPECT_TRUE(lines(ctl({"journal", "grep=waited"})).empty());
}

// No array: the attach and the device open give up after their tries, each try logged.
TEST(NoArray, CallsGiveUpAfterTheirTries)
{
    char tmpl[] = "/tmp/aosd-none.XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    ::setenv("QOR_ROOT", tmpl, 1);
    ::setenv("QOR_INTERVALS", "100", 1);
    arrayos::client::drop();
    // Quiet by default: a failed attach leaves no message log.
    EXPECT_EQ(-1, qoropen_sys_retry(1, 0, 0));
    EXPECT_FALSE(std::filesystem::exists(std::string(tmpl) + "/var/log"));
    arrayos_sim_report_calls(1);
    // The least time comes from the gaps between tries: five tries have four gaps of 5 s and three
    // have two of 1 s, 22 s in all, or 220 ms once divided by 100.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, qoropen_sys_retry(5, 5, 0));
    EXPECT_EQ(-1, sc_open_try());
    EXPECT_EQ(0, check_user_domain(0, 8));
    // Five tries 5 s apart and three 1 s apart, each sleep divided by 100.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(220));
    std::ifstream in(std::string(tmpl) + "/var/log/qor/messages");
    std::vector<std::string> tries;
    for (std::string l; std::getline(in, l);)
        tries.push_back(l);
    // Five lines for the tries of qoropen_sys_retry, one for its giving up and one from
    // sc_open_try; check_user_domain adds none.
    ASSERT_EQ(7u, tries.size());
    EXPECT_NE(std::string::npos, tries[0].find("qoropen_sys_retry: try 1: cannot reach the array at ")) << tries[0];
    EXPECT_NE(std::string::npos, tries[5].find("qoropen_sys_retry: cannot attach to the system manager")) << tries[5];
    EXPECT_NE(std::string::npos, tries[6].find("sc_open_try: cannot reach the array")) << tries[6];

    auto *r = static_cast<vv_get_ptbl_t *>(ioctl_alloc(VVCMD_GET_PTBL, sizeof(vv_get_ptbl_t)));
    EXPECT_EQ(TE_IOERR, ioctl_call(r));
    // Position 0: the message has to begin with these words, not merely contain them.
    EXPECT_EQ(0, std::string(r->vgp_hdr.io_ertxt).find("array device unavailable: cannot reach the array"));
    ioctl_free(r);
    mcall_t *call = mcall_alloc(MCVV_SHOWMP, sizeof(showvvmp_t));
    EXPECT_EQ(TE_IOERR, qormcall(&call));
    mcall_free(call);
    cstate_t cs;
    EXPECT_EQ(TE_IOERR, cluster_read_node_cstate(&cs));

    ArrayLauncher none;
    none.set_arrayctl(ARRAYCTL);
    std::string out;
    // Exit status 2 means that no daemon could be reached, as distinct from 1 for a refused
    // command.
    EXPECT_EQ(2, none.ctl({"state"}, &out));
    EXPECT_NE(std::string::npos, out.find("arrayctl: cannot reach the array at ")) << out;
    // Reporting is a setting of the whole process, so it is switched off again for the tests that
    // follow.
    arrayos_sim_report_calls(0);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    ::unsetenv("QOR_ROOT");
}

// The launcher's fixture: famgen's array under the root before the daemon starts, listed by
// showvv as the seed holds it.
TEST(Launcher, StartsAnArrayOfAFixture)
{
    ArrayLauncher array(10);
    ASSERT_TRUE(array.ok());
    std::string why, out;
    // The bad size is on the recipe's second line, which the message names. The failure does not
    // spoil the launcher: the same object generates the good recipe next.
    EXPECT_FALSE(array.generate(FAMGEN, "family f0\nsize lots\n", why));
    EXPECT_NE(std::string::npos, why.find("recipe:2")) << why;
    ASSERT_TRUE(array.generate(FAMGEN, "nodes 2\nfamily f0\nid 7\nsize 1G\npages 10\nsnapshots 1 pages=2\n", why))
        << why;
    ASSERT_TRUE(array.start(ARRAYOSD, why)) << why;
    // A second start is refused while the daemon runs, and the first one goes on serving the calls
    // below.
    EXPECT_FALSE(array.start(ARRAYOSD, why));
    ASSERT_EQ(0, array.run({SHOWVV}, 1, &out)) << out;
    auto rows = std::count(out.begin(), out.end(), '\n');
    // Four lines: the heading, f0, its one snapshot and the total.
    EXPECT_EQ(4, rows) << out;
    EXPECT_NE(std::string::npos, out.find("    7 f0 ")) << out;
    array.set_arrayctl(ARRAYCTL);
    out.clear();
    ASSERT_EQ(0, array.ctl({"state"}, &out));
    // The recipe's "nodes 2" puts nodes 0 and 1 online, mask 0x3.
    EXPECT_NE(std::string::npos, out.find("cluster online=0x3 master=0")) << out;
    // The environment a node's program gets.
    bool root = false, node = false, intervals = false;
    for (const std::string &e : array.environment(3)) {
        root |= e == "QOR_ROOT=" + array.root();
        node |= e == "QOR_NODE=3";
        // The 10 given to the launcher's constructor.
        intervals |= e == "QOR_INTERVALS=10";
    }
    EXPECT_TRUE(root && node && intervals);
    EXPECT_EQ(0, array.stop());
    EXPECT_FALSE(array.running());
    EXPECT_EQ(2, array.ctl({"state"}, &out));
}

} // namespace
