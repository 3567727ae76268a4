// System, version, date, type-translation, network, remote-copy, user and user-connection
// queries against the simulated array over TLS: the command texts sent, the records the
// simulator's model turns into, fixed reply texts, and the failure statuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "log.h"
#include "qortcl_api.h"
#include "sim_harness.h"

namespace {

const char kSeed[] =
    "system name=simarray id=4242 sernum=1604242 systemmodel={Sim 9000} wwn=2FF70002AC001092"
    " timezone=UTC chsizemb=1024 capacity,total=8000 capacity,allocate=5000 capacity,free=3000"
    " fan,fanID=0 fan,speedStr=Normal fan,statusStr=OK fan,hotplugLedStr=Off\n"
    "node pos=0 hname=simnode0 cbios_version=4.8.1 nstat=ok ncpus=8 cpumem=65536 momem=32768 uptime=1200\n"
    "node pos=2 hname=simnode2 cbios_version=4.8.1 nstat=ok ncpus=8\n"
    "node pos=1 hname=simnode1 cbios_version=4.8.0 nstat=ok ncpus=8 uptime=900\n"
    "capacity devtype=FC total=6000 free=2000\n"
    "capacity devtype=SSD total=2000 free=1000\n"
    "version name={System Manager} version=4.2.1 internal_version=4.2.1.512 showlevel=1 is_qor_version=1\n"
    "version name=Kernel version=4.2.1 internal_version=4.2.1.7 showlevel=2\n"
    "typesxlat table=vvstate id=1 shortDescr=normal longDescr={Volume is normal}\n"
    "typesxlat table=ldstate id=1 shortDescr=normal longDescr=normal\n"
    "net default_route=10.0.0.1 ntp_server=10.0.0.2 dns_server={10.0.0.3 10.0.0.4}\n"
    "netip ipaddr=10.0.0.10 netmask=255.255.255.0 nodes={0 1} status=Active speed=1000\n"
    "netip ipaddr=10.0.1.10 netmask=255.255.255.0 nodes=2 status=Active\n"
    "domain name=dom1 id=3\n"
    "domain name=dom2 id=4\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "user name=u2 password=pw2 domain=dom1 priv=edit domain=dom2 priv=browse domain=dom3 priv=browse\n"
    "rcopy mode=Started status=Started nodes=3 statusInt=1\n"
    "rcopytarget tarname=remote1 tarid=1 tarnodewwn=2FF70002AC00AAAA qwip=x qstatus=y rm_tgt_status=z\n"
    "rcopylink lnkname=link1 lnktarget=remote1 lnkaddr=10.1.1.1\n"
    "rcopygroup grpname=grp1 grptarget=remote1 grpdomain=dom1 grpmode=Periodic isautofailovr=yes"
    " grpsnapfreq=60\n"
    "rcopyvv group=grp1 vvname=vol1 vvid=11 asyncoutstanding=5\n"
    "rcopyvv group=grp1 vvname=vol2 vvid=12\n"
    "rcopyvv group=grp1 vvname=vol3 vvid=13\n"
    "rcopygroup grpname=grp2 grptarget=remote1 grpdomain=dom2\n"
    "rcopyvv group=grp2 vvname=vol9 vvid=19\n";

class SystemQueries : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vp_log_level = 2;
        h = new SimHarness();
        std::string error;
        ASSERT_TRUE(h->start(kSeed, error, 3)) << error;
    }
    static void TearDownTestSuite() {
        delete h;
        h = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(h, nullptr);
        u1.username = "u1";
        u1.password = "pw1";
        u2.username = "u2";
        u2.password = "pw2";
        h->sim.clearFaults();
        h->sim.clearLog();
    }
    void TearDown() override { h->sim.clearFaults(); }

    std::vector<std::string> commands() const { return h->commands(); }
    void answer(const std::string &match, const std::string &reply, int count = 1) {
        h->answer(match, reply, count);
    }
    void drop(const std::string &match) {
        SimFault f;
        f.match = match;
        f.drop = true;
        h->sim.addFault(f);
    }

    static SimHarness *h;
    Credential u1, u2;
};

SimHarness *SystemQueries::h = nullptr;

const char kLayoutRequest[] = "{getqorinterface}\n";

// Each query once, with what it sends; records are counted into `rows`.
struct Query {
    const char *label;
    std::string text;   // the command it sends
    bool fetchesLayout;
    std::function<QortclStatus(const Credential &, size_t &rows, std::string &error)> run;
};

// Runs one query with an output list holding one record already.
template <class Rec, class Fn>
QortclStatus prefilled(Fn fn, size_t &rows, std::string &error) {
    std::vector<Rec> out(1);
    QortclStatus s = fn(out, error);
    rows = out.size();
    return s;
}

std::vector<Query> allQueries() {
    using std::string;
    std::vector<Query> q;
    auto sys = [](const string &args) {
        return [args](const Credential &c, size_t &n, string &e) {
            return prefilled<QorSysType>(
                [&](std::vector<QorSysType> &o, string &er) { return qortcl_getsys(c, args, o, er); }, n, e);
        };
    };
    auto rcopy = [](const string &args) {
        return [args](const Credential &c, size_t &n, string &e) {
            return prefilled<QorRCopyType>(
                [&](std::vector<QorRCopyType> &o, string &er) { return qortcl_getrcopy(c, args, o, er); }, n, e);
        };
    };
#define PLAIN(Rec, fn)                                                                                    \
    [](const Credential &c, size_t &n, string &e) {                                                       \
        return prefilled<Rec>([&](std::vector<Rec> &o, string &er) { return fn(c, o, er); }, n, e); \
    }
    q.push_back({"getsys", "{getsys }\n", true, sys("")});
    q.push_back({"getsys FC", "{getsys -FC}\n", true, sys("FC")});
    q.push_back({"getsys SSD", "{getsys -SSD}\n", true, sys("SSD")});
    q.push_back({"getversion", "{getversion }\n", true, PLAIN(QorVersionType, qortcl_getversion)});
    q.push_back({"getdate", "{getdate }\n", false, PLAIN(QorDateType, qortcl_getdate)});
    q.push_back({"gettypesxlat", "{gettypesxlat }\n", true, PLAIN(QorTypesxlatType, qortcl_gettypesxlat)});
    q.push_back({"getnet", "{getnet}\n", true, PLAIN(QorNetType, qortcl_getnet)});
    q.push_back({"getrcopy", "{getrcopy }\n", true, rcopy("")});
    q.push_back({"getrcopy groups", "{getrcopy groups}\n", true, rcopy("groups")});
    q.push_back({"getrcopy links", "{getrcopy links}\n", true, rcopy("links")});
    q.push_back({"getrcopy targets", "{getrcopy targets}\n", true, rcopy("targets")});
    q.push_back({"getuser", "{getuser}\n", true, PLAIN(QorUserType, qortcl_getuser)});
    q.push_back({"getuserconn", "{getuserconn}\n", true, PLAIN(QorUserConnType, qortcl_getuserconn)});
#undef PLAIN
    return q;
}

TEST_F(SystemQueries, CommandTextsAndLayoutRequests) {
    for (const Query &q : allQueries()) {
        SCOPED_TRACE(q.label);
        Parser::resetQorInterface();
        h->sim.clearLog();
        size_t rows = 0;
        std::string error = "stale";
        EXPECT_EQ(q.run(u1, rows, error), QORTCL_SUCCESS) << error;
        EXPECT_EQ(error, "");
        EXPECT_GE(rows, 2u);  // appended to the record already there
        std::vector<std::string> expected;
        if (q.fetchesLayout) expected.push_back(kLayoutRequest);
        expected.push_back(q.text);
        EXPECT_EQ(commands(), expected);
    }
    // A second getnet finds both of its layouts cached: one command.
    h->sim.clearLog();
    std::vector<QorNetType> nets;
    std::string error;
    ASSERT_EQ(qortcl_getnet(u1, nets, error), QORTCL_SUCCESS);
    EXPECT_EQ(commands(), std::vector<std::string>{"{getnet}\n"});
}

TEST_F(SystemQueries, RemoteCopyOptionWordsOutsideTheFourSendNothing) {
    for (const char *word : {"Groups", "volumes", "links ", "-groups"}) {
        SCOPED_TRACE(word);
        std::vector<QorRCopyType> out(1);
        std::string error = "kept";
        EXPECT_EQ(qortcl_getrcopy(u1, word, out, error), QORTCL_API_ERROR);
        EXPECT_EQ(out.size(), 1u);
        EXPECT_EQ(error, "kept");
    }
    EXPECT_TRUE(commands().empty());
}

TEST_F(SystemQueries, SystemRecordFromTheModel) {
    std::vector<QorSysType> sys;
    std::string error;
    ASSERT_EQ(qortcl_getsys(u1, "", sys, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(sys.size(), 1u);
    const QorSysType &s = sys[0];
    EXPECT_EQ(s.name, "simarray");
    EXPECT_EQ(s.id, "4242");
    EXPECT_EQ(s.sernum, "1604242");
    EXPECT_EQ(s.systemmodel, "Sim 9000");
    EXPECT_EQ(s.wwn, "2FF70002AC001092");
    EXPECT_EQ(s.chsizemb, "1024");
    EXPECT_EQ(s.totalnodes, "3");
    EXPECT_EQ(s.cluster_bitmask, "7");
    EXPECT_EQ(s.master, "0");
    EXPECT_EQ(s.location, "");
    EXPECT_EQ(s.capacity.total, "8000");
    EXPECT_EQ(s.capacity.allocate, "5000");
    EXPECT_EQ(s.capacity.free, "3000");
    EXPECT_EQ(s.capacity.cpgs_tdvvwrtsz, "");
    EXPECT_EQ(s.fan.fanID, "0");
    EXPECT_EQ(s.fan.speedStr, "Normal");
    EXPECT_EQ(s.fan.hotplugLedStr, "Off");
    // Three nodes, in node order, each with its own members.
    ASSERT_EQ(s.node0.size(), 3u);
    const char *names[] = {"simnode0", "simnode1", "simnode2"};
    const char *masks[] = {"1", "2", "4"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.node0[i].hname, names[i]);
        EXPECT_EQ(s.node0[i].nodepos_bitmask, masks[i]);
        EXPECT_EQ(s.node0[i].ncpus, "8");
    }
    EXPECT_EQ(s.node0[0].momem, "32768");
    EXPECT_EQ(s.node0[0].uptime, "1200");
    EXPECT_EQ(s.node0[1].cbios_version, "4.8.0");
    EXPECT_EQ(s.node0[2].uptime, "");

    // Per device type: that type's capacity; a type without disks reports none.
    struct {
        const char *devtype, *total, *free;
    } cases[] = {{"FC", "6000", "2000"}, {"SSD", "2000", "1000"}, {"NL", "0", "0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.devtype);
        std::vector<QorSysType> one;
        ASSERT_EQ(qortcl_getsys(u1, c.devtype, one, error), QORTCL_SUCCESS) << error;
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].capacity.total, c.total);
        EXPECT_EQ(one[0].capacity.free, c.free);
        EXPECT_EQ(one[0].capacity.allocate, "");
        EXPECT_EQ(one[0].id, "4242");
        EXPECT_EQ(one[0].node0.size(), 3u);
    }
    // An option the array does not know is refused: a parse failure with its message.
    std::vector<QorSysType> none;
    EXPECT_EQ(qortcl_getsys(u1, "XYZ", none, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "Invalid option -XYZ");
    EXPECT_TRUE(none.empty());
}

// 22 members, `hname` seventh.
std::string nodeItem(const std::string &hname, const std::string &bitmask) {
    std::string item = "{4.8.1 " + bitmask + " 4 8 1 2400 " + hname;
    for (int i = 7; i < 22; ++i) item += " m" + std::to_string(i);
    return item + "}";
}

// A getsys row in the simulator's layout: the attributes, the nodes, then capacity and fan.
std::string sysRow(const std::string &name, const std::vector<std::string> &nodes, const std::string &capacity,
                   const std::string &fan = "{0 1 7}") {
    std::string row = "{" + name + " 77 0 3 3 99";
    for (int i = 6; i < 27; ++i) row += " a" + std::to_string(i);
    for (const std::string &n : nodes) row += " " + n;
    if (nodes.empty()) row += " {}";
    return row + " " + capacity + " " + fan + " 512 {}}";
}

TEST_F(SystemQueries, SystemReplyFixtures) {
    std::vector<QorSysType> sys;
    std::string error;
    ASSERT_EQ(qortcl_getsys(u1, "", sys, error), QORTCL_SUCCESS);  // layouts cached
    sys.clear();

    // Two rows: the first with three nodes and a capacity group lacking "free"; the second
    // without nodes and without a capacity group. Both rows are kept.
    std::string capacity = "{8000 5000";
    for (int i = 2; i < 35; ++i) capacity += i == 20 ? " {}" : " c" + std::to_string(i);
    capacity += "}";
    answer("getsys", "0 {" + sysRow("one", {nodeItem("n0", "1"), nodeItem("n1", "2"), nodeItem("n3", "8")}, capacity) +
                         " " + sysRow("two", {}, "{}") + "}\n");
    ASSERT_EQ(qortcl_getsys(u1, "", sys, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(sys.size(), 2u);
    EXPECT_EQ(sys[0].name, "one");
    EXPECT_EQ(sys[0].id, "77");
    EXPECT_EQ(sys[0].sernum, "99");
    EXPECT_EQ(sys[0].sysparms, "a26");
    EXPECT_EQ(sys[0].chsizemb, "512");
    ASSERT_EQ(sys[0].node0.size(), 3u);
    EXPECT_EQ(sys[0].node0[0].hname, "n0");
    EXPECT_EQ(sys[0].node0[1].hname, "n1");
    EXPECT_EQ(sys[0].node0[2].hname, "n3");
    EXPECT_EQ(sys[0].node0[2].nodepos_bitmask, "8");
    EXPECT_EQ(sys[0].node0[2].uptime, "m21");
    EXPECT_EQ(sys[0].capacity.total, "8000");
    EXPECT_EQ(sys[0].capacity.allocate, "5000");
    EXPECT_EQ(sys[0].capacity.free, "");
    EXPECT_EQ(sys[0].capacity.free_init, "c21");
    EXPECT_EQ(sys[0].capacity.cpgs_tdvvwrtsz, "c34");
    EXPECT_EQ(sys[0].fan.priNodeID, "0");
    EXPECT_EQ(sys[0].fan.secNodeID, "1");
    EXPECT_EQ(sys[0].fan.fanID, "7");
    EXPECT_EQ(sys[0].fan.speedInt, "");
    EXPECT_EQ(sys[1].name, "two");
    EXPECT_TRUE(sys[1].node0.empty());
    EXPECT_EQ(sys[1].capacity.total, "");
    EXPECT_EQ(sys[1].capacity.free, "");
    EXPECT_EQ(sys[1].fan.fanID, "7");
    EXPECT_EQ(sys[1].chsizemb, "512");

    // The second call appends; an empty reply then empties the list.
    answer("getsys", "0 {" + sysRow("three", {nodeItem("x", "1")}, "{1 2}") + "}\n");
    ASSERT_EQ(qortcl_getsys(u1, "", sys, error), QORTCL_SUCCESS);
    EXPECT_EQ(sys.size(), 3u);
    answer("getsys", "0 {}\n");
    EXPECT_EQ(qortcl_getsys(u1, "", sys, error), QORTCL_SUCCESS);
    EXPECT_TRUE(sys.empty());
    EXPECT_EQ(error, "Empty tcllist");
}

// The first getsys row that carries a node fixes, for the process, how many members a node
// item has; in every later row an item of that size where another group is due is one more
// node, and an item of another size is that group.
TEST_F(SystemQueries, FirstRowFixesTheNodeItemSize) {
    Parser::resetQorInterface();
    std::vector<QorSysType> sys;
    std::string error;
    answer("getsys", "0 {" + sysRow("first", {nodeItem("a", "1")}, "{10 5}") + "}\n");
    ASSERT_EQ(qortcl_getsys(u1, "", sys, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(sys.size(), 1u);
    ASSERT_EQ(sys[0].node0.size(), 1u);
    EXPECT_EQ(sys[0].capacity.total, "10");

    // Later replies: further items of 22 members are nodes, in reply order.
    sys.clear();
    answer("getsys", "0 {" + sysRow("later", {nodeItem("b", "1"), nodeItem("c", "2"), nodeItem("d", "4")}, "{20 6}") +
                         "}\n");
    ASSERT_EQ(qortcl_getsys(u1, "", sys, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(sys[0].node0.size(), 3u);
    EXPECT_EQ(sys[0].node0[2].hname, "d");
    EXPECT_EQ(sys[0].capacity.total, "20");
    EXPECT_EQ(sys[0].fan.fanID, "7");

    // A second node item of another size is not a node: it takes the place of capacity,
    // the groups after it shift and the row no longer fits its layout.
    sys.clear();
    std::string shortNode = "{4.8.1 2 4 8 1 2400 e}";
    answer("getsys", "0 {" + sysRow("odd", {nodeItem("b", "1"), shortNode}, "{30 7}") + "}\n");
    EXPECT_EQ(qortcl_getsys(u1, "", sys, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "Wrong format of tcl list");
    EXPECT_TRUE(sys.empty());

    // The size counts from the first row with a node even when the process saw rows without.
    Parser::resetQorInterface();
    sys.clear();
    answer("getsys", "0 {" + sysRow("bare", {}, "{1 1}") + " " +
                         sysRow("full", {nodeItem("p", "1"), nodeItem("q", "2")}, "{2 2}") + "}\n");
    ASSERT_EQ(qortcl_getsys(u1, "", sys, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(sys.size(), 2u);
    EXPECT_TRUE(sys[0].node0.empty());
    ASSERT_EQ(sys[1].node0.size(), 2u);
    EXPECT_EQ(sys[1].node0[1].hname, "q");
    EXPECT_EQ(sys[1].capacity.total, "2");
    Parser::resetQorInterface();
}

TEST_F(SystemQueries, VersionsDatesAndTranslations) {
    std::vector<QorVersionType> versions;
    std::string error;
    ASSERT_EQ(qortcl_getversion(u1, versions, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].name, "System Manager");
    EXPECT_EQ(versions[0].internal_version, "4.2.1.512");
    EXPECT_EQ(versions[0].is_qor_version, "1");
    EXPECT_EQ(versions[1].name, "Kernel");
    EXPECT_EQ(versions[1].showlevel, "2");
    EXPECT_EQ(versions[1].is_qor_version, "");

    // The date needs no layout: none is asked for even with an empty cache.
    Parser::resetQorInterface();
    h->sim.clearLog();
    std::vector<QorDateType> dates;
    ASSERT_EQ(qortcl_getdate(u1, dates, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(commands(), std::vector<std::string>{"{getdate }\n"});
    ASSERT_EQ(dates.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dates[i].node, std::to_string(i));
        EXPECT_NE(dates[i].date.find(" UTC"), std::string::npos) << dates[i].date;
    }
    answer("getdate", "0 {{0 {2026-01-02 03:04:05 UTC}} {1}}\n");
    dates.clear();
    ASSERT_EQ(qortcl_getdate(u1, dates, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_EQ(dates[0].date, "2026-01-02 03:04:05 UTC");
    EXPECT_EQ(dates[1].node, "1");
    EXPECT_EQ(dates[1].date, "");

    // Only the volume-state table is read.
    std::vector<QorTypesxlatType> types;
    ASSERT_EQ(qortcl_gettypesxlat(u1, types, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].vvstate.id, "1");
    EXPECT_EQ(types[0].vvstate.shortDescr, "normal");
    EXPECT_EQ(types[0].vvstate.longDescr, "{Volume is normal}");
    EXPECT_EQ(types[0].ldstate.id, "");
    // A row without the volume-state table is still a record.
    answer("gettypesxlat", "0 {{{} {2 degraded {LD degraded}}}}\n");
    ASSERT_EQ(qortcl_gettypesxlat(u1, types, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[1].vvstate.id, "");
    EXPECT_EQ(types[1].ldstate.id, "");
}

TEST_F(SystemQueries, NetworkWithItsIpList) {
    std::vector<QorNetType> nets;
    std::string error = "stale";
    ASSERT_EQ(qortcl_getnet(u1, nets, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(error, "");
    ASSERT_EQ(nets.size(), 1u);
    EXPECT_EQ(nets[0].default_route, "10.0.0.1");
    EXPECT_EQ(nets[0].ntp_server, "10.0.0.2");
    EXPECT_EQ(nets[0].dns_server, "10.0.0.3 10.0.0.4");
    EXPECT_EQ(nets[0].snmpstats, "");
    ASSERT_EQ(nets[0].iplist.size(), 2u);
    EXPECT_EQ(nets[0].iplist[0].ipaddr, "10.0.0.10");
    EXPECT_EQ(nets[0].iplist[0].nodes, "0 1");
    EXPECT_EQ(nets[0].iplist[0].speed, "1000");
    EXPECT_EQ(nets[0].iplist[1].ipaddr, "10.0.1.10");
    EXPECT_EQ(nets[0].iplist[1].nodes, "2");
    EXPECT_EQ(nets[0].iplist[1].speed, "");

    // Rows with an IP list of one, without one, and with an empty one: each row is kept
    // with its own settings.
    nets.clear();
    answer("getnet", "0 {{{{10.9.9.9 255.0.0.0}} gw1} {{} gw2 x ntp2} {{{}} gw3}}\n");
    ASSERT_EQ(qortcl_getnet(u1, nets, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(error, "");
    ASSERT_EQ(nets.size(), 3u);
    ASSERT_EQ(nets[0].iplist.size(), 1u);
    EXPECT_EQ(nets[0].iplist[0].netmask, "255.0.0.0");
    EXPECT_EQ(nets[0].iplist[0].nodes, "");
    EXPECT_EQ(nets[0].default_route, "gw1");
    EXPECT_TRUE(nets[1].iplist.empty());
    EXPECT_EQ(nets[1].default_route, "gw2");
    EXPECT_EQ(nets[1].ntp_server, "ntp2");
    EXPECT_TRUE(nets[2].iplist.empty());
    EXPECT_EQ(nets[2].default_route, "gw3");

    // An IP list that does not read (more items than its layout has fields) ends the query;
    // the rows before it stay.
    nets.clear();
    answer("getnet", "0 {{{{10.1.1.1}} gwA} {{{1 2 3 4 5 6 7 8 9 10}} gwB} {{} gwC}}\n");
    EXPECT_EQ(qortcl_getnet(u1, nets, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "Wrong format of tcl list");
    ASSERT_EQ(nets.size(), 1u);
    EXPECT_EQ(nets[0].default_route, "gwA");
    // The layout it forgot is fetched again by the next query.
    nets.clear();
    ASSERT_EQ(qortcl_getnet(u1, nets, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(nets.at(0).iplist.size(), 2u);
}

TEST_F(SystemQueries, RemoteCopyFromTheModel) {
    std::vector<QorRCopyType> rc;
    std::string error;
    ASSERT_EQ(qortcl_getrcopy(u1, "", rc, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(rc.size(), 2u);
    const QorRCopyType &g1 = rc[0];
    EXPECT_EQ(g1.sysinfo.mode, "Started");
    EXPECT_EQ(g1.sysinfo.nodes, "3");
    EXPECT_EQ(g1.targinfo.tarname, "remote1");
    EXPECT_EQ(g1.targinfo.tarnodewwn, "2FF70002AC00AAAA");
    EXPECT_EQ(g1.linkinfo.lnkname, "link1");
    EXPECT_EQ(g1.linkinfo.lnkaddr, "10.1.1.1");
    EXPECT_EQ(g1.groupdata.groupinfo.grpname, "grp1");
    EXPECT_EQ(g1.groupdata.groupinfo.grpmode, "Periodic");
    // The first of the group's three volumes.
    EXPECT_EQ(g1.groupdata.groupvvdata.vvname, "vol1");
    EXPECT_EQ(g1.groupdata.groupvvdata.vvid, "11");
    // Members the query never reads stay empty though the reply carries them.
    EXPECT_EQ(g1.targinfo.qwip, "");
    EXPECT_EQ(g1.targinfo.qstatus, "");
    EXPECT_EQ(g1.targinfo.rm_tgt_status, "");
    EXPECT_EQ(g1.groupdata.groupinfo.isautofailovr, "");
    EXPECT_EQ(g1.groupdata.groupinfo.grpsnapfreq, "");
    EXPECT_EQ(g1.groupdata.groupvvdata.asyncoutstanding, "");
    EXPECT_EQ(rc[1].groupdata.groupinfo.grpname, "grp2");
    EXPECT_EQ(rc[1].groupdata.groupvvdata.vvname, "vol9");

    // A user of one domain sees the groups of that domain.
    std::vector<QorRCopyType> mine;
    ASSERT_EQ(qortcl_getrcopy(u2, "", mine, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].groupdata.groupinfo.grpname, "grp1");
    EXPECT_EQ(mine[1].groupdata.groupinfo.grpname, "grp2");  // dom2 is u2's as well

    // Groups alone: no target part, the other parts filled.
    std::vector<QorRCopyType> groups;
    ASSERT_EQ(qortcl_getrcopy(u1, "groups", groups, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].targinfo.tarname, "");
    EXPECT_EQ(groups[0].targinfo.tarid, "");
    EXPECT_EQ(groups[0].sysinfo.status, "Started");
    EXPECT_EQ(groups[0].groupdata.groupvvdata.vvname, "vol1");

    std::vector<QorRCopyType> targets;
    ASSERT_EQ(qortcl_getrcopy(u1, "targets", targets, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].targinfo.tarname, "remote1");
    EXPECT_EQ(targets[0].groupdata.groupinfo.grpname, "");

    std::vector<QorRCopyType> links;
    ASSERT_EQ(qortcl_getrcopy(u1, "links", links, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].linkinfo.lnktarget, "remote1");
    EXPECT_EQ(links[0].targinfo.tarname, "");
}

TEST_F(SystemQueries, UsersAndTheirConnections) {
    std::vector<QorUserType> users;
    std::string error;
    ASSERT_EQ(qortcl_getuser(u1, users, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].username, "u1");
    EXPECT_EQ(users[0].domains.name, "all");
    EXPECT_EQ(users[0].domains.priv, "super");
    // Three domains listed: the first one is kept.
    EXPECT_EQ(users[1].username, "u2");
    EXPECT_EQ(users[1].domains.name, "dom1");
    EXPECT_EQ(users[1].domains.priv, "edit");
    EXPECT_EQ(users[1].domains.isdefault, "1");
    EXPECT_EQ(users[1].domains.id, "3");
    EXPECT_NE(users[1].domains.privInt, "");
    // Any other user sees itself.
    users.clear();
    ASSERT_EQ(qortcl_getuser(u2, users, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].username, "u2");

    // Connections: u2 lists its own, exactly one of them the current one, with its domains.
    std::vector<QorUserConnType> conns;
    ASSERT_EQ(qortcl_getuserconn(u2, conns, error), QORTCL_SUCCESS) << error;
    ASSERT_FALSE(conns.empty());
    int current = 0;
    for (const QorUserConnType &c : conns) {
        EXPECT_EQ(c.name, "u2");
        EXPECT_EQ(c.domains, "dom1 dom2 dom3");
        EXPECT_EQ(c.level, "edit");
        EXPECT_EQ(c.addr.compare(0, 4, "127."), 0) << c.addr;
        EXPECT_NE(c.ctimeSecs, "");
        if (c.isCurrent == "1") {
            ++current;
            EXPECT_EQ(c.current, "current");
        }
    }
    EXPECT_EQ(current, 1);
    // u1 sees every connection, u2's among them, and again one current: its own.
    std::vector<QorUserConnType> all;
    ASSERT_EQ(qortcl_getuserconn(u1, all, error), QORTCL_SUCCESS) << error;
    int currentAll = 0;
    bool seesU2 = false;
    for (const QorUserConnType &c : all) {
        if (c.isCurrent == "1") {
            ++currentAll;
            EXPECT_EQ(c.name, "u1");
            EXPECT_EQ(c.domains, "all");
        }
        seesU2 = seesU2 || c.name == "u2";
    }
    EXPECT_EQ(currentAll, 1);
    EXPECT_TRUE(seesU2);

    // A row cut short: the fields it lacks are empty, the others filled; rows append.
    size_t before = all.size();
    answer("getuserconn", "0 {{101 u9 10.0.0.9 cli super 6 all t 1700000000 current 1 vp 1.0}}\n");
    ASSERT_EQ(qortcl_getuserconn(u1, all, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back().pid, "101");
    EXPECT_EQ(all.back().clientversion, "1.0");
    EXPECT_EQ(all.back().clienthost, "");
    EXPECT_EQ(all.back().encrypted, "");
    answer("getuserconn", "0 {}\n");
    ASSERT_EQ(qortcl_getuserconn(u1, all, error), QORTCL_SUCCESS);
    EXPECT_TRUE(all.empty());
    EXPECT_EQ(error, "Empty tcllist");
}

// Every query: an empty list, a refusal, a malformed reply, a refused or lost layout request,
// and a lost command exchange.
TEST_F(SystemQueries, FailureStatuses) {
    for (const Query &q : allQueries()) {
        SCOPED_TRACE(q.label);
        const std::string verb = q.text.substr(1, q.text.find_first_of(" }") - 1);
        size_t rows = 0;
        std::string error;

        answer(verb, "0 {}\n");
        EXPECT_EQ(q.run(u1, rows, error), QORTCL_SUCCESS);
        EXPECT_EQ(rows, 0u);
        EXPECT_EQ(error, "Empty tcllist");

        answer(verb, "1 {not permitted for this user}\n");
        EXPECT_EQ(q.run(u1, rows, error), QORTCL_PARSER_ERROR);
        EXPECT_EQ(rows, 1u);
        EXPECT_EQ(error, "not permitted for this user");

        answer(verb, "0 abc\n");
        EXPECT_EQ(q.run(u1, rows, error), QORTCL_PARSER_ERROR);
        EXPECT_EQ(rows, 1u);
        EXPECT_EQ(error, "Wrong format of tcl list, missing start or end braces");

        drop(verb);
        error = "kept";
        EXPECT_EQ(q.run(u1, rows, error), QORTCL_CONN_ERROR);
        EXPECT_EQ(rows, 1u);
        EXPECT_EQ(error, q.text == "{getnet}\n" ? "" : "kept");

        // The layout request refused, then lost: the command itself is not sent.
        Parser::resetQorInterface();
        h->sim.clearLog();
        h->sim.refuse(1, "getqorinterface", "layouts unavailable");
        QortclStatus s = q.run(u1, rows, error);
        if (q.fetchesLayout) {
            EXPECT_EQ(s, QORTCL_CONN_ERROR);
            EXPECT_EQ(rows, 1u);
            EXPECT_EQ(error, "layouts unavailable");
            EXPECT_EQ(commands(), std::vector<std::string>{kLayoutRequest});

            h->sim.clearLog();
            drop("getqorinterface");
            error = "kept";
            EXPECT_EQ(q.run(u1, rows, error), QORTCL_CONN_ERROR);
            EXPECT_EQ(error, q.text == "{getnet}\n" ? "" : "kept");
            EXPECT_EQ(commands(), std::vector<std::string>{kLayoutRequest});
        } else {
            EXPECT_EQ(s, QORTCL_SUCCESS) << error;
            EXPECT_EQ(commands(), std::vector<std::string>{q.text});
        }
        h->sim.clearFaults();
    }
}

// A layout list the client cannot use: the query ends before its command.
TEST_F(SystemQueries, UnusableLayoutList) {
    Parser::resetQorInterface();
    answer("getqorinterface", "0 {{getsys}}\n");
    std::vector<QorSysType> sys;
    std::string error;
    EXPECT_EQ(qortcl_getsys(u1, "", sys, error), QORTCL_CONN_ERROR);
    EXPECT_EQ(error, "parseToList failed");
    EXPECT_EQ(commands(), std::vector<std::string>{kLayoutRequest});
    // A layout list without the interface: the fetch passes, the reply cannot be read.
    Parser::resetQorInterface();
    h->sim.clearLog();
    answer("getqorinterface", "0 {{getother a b}}\n");
    std::vector<QorUserType> users;
    EXPECT_EQ(qortcl_getuser(u1, users, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "Wrong format of tcl list, interface is not defined");
    Parser::resetQorInterface();
}

}  // namespace
