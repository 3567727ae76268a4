// Hosts and host sets, ports, domains and domain sets, AO configurations: command texts, the
// records filled, and the simulated array's model behind them, over real TLS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log.h"
#include "qortcl_api.h"
#include "sim_array_test.h"

namespace {

// Values left out here are checked as defaults by the tests, such as the persona of esx1 and the
// third tier of ao1. The order matters as well: ds1 comes before ds0 and the iSCSI path stands
// between two FC paths, so that any reordering shows.
const char kSeed[] =
    "system name=simarray id=4242 sernum=1604242\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "user name=u2 password=pw2 domain=dom1 priv=edit\n"
    "domain name=dom1 id=1 comment={first domain} created_by=u1 time=1765843200\n"
    "domain name=dom2 id=2 retention=24h\n"
    "domainset name=ds1 member=dom1 member=dom2\n"
    "domainset name=ds0 comment={no members}\n"
    "host name=esx1 id=3 domain=dom1 os=ESXi location=rack4 ha.hostname=esx1.local chap_name=c1"
    " fc={10000000C9AAAA01 0:0:1 fw1 vendorA modelA drv1 16Gbps}"
    " iscsi={iqn.1998-01.test:esx1 1:2:1 10.0.0.11}"
    " fc={10000000C9AAAA02 1:0:1}\n"
    "host name=esx2 id=5 domain=dom2\n"
    "hostset name=hs1 domain=dom1 member=esx1\n"
    "hostset name=hs2 member=esx1 member=esx2\n"
    "ports nodes=2 fc=2 iscsi=1 rcip=1 rcfc=1\n"
    "port pos=2:0:1 kind=fc devp={0:0:1 cage0} partner=0:0:1\n"
    "aocfg name=ao1 t0cpg=SSD_r5 t0cpgid=3 t1cpg=FC_r5 t1cpgid=4 mode=Performance domain=dom1\n";

// Unlike in the event tests, settling here leaves the record layouts unread, so {getqorinterface}
// comes first in the command lists that are checked in full.
class QortclHostTest : public SimArrayTest {
protected:
    QortclHostTest() : SimArrayTest(kSeed, 5, 2) {}
    void SetUp() override {
        SimArrayTest::SetUp();
        if (HasFatalFailure()) return;
        settle(cred(), "{getdomain }\n");
    }

};

// One layout has to serve both FC and iSCSI paths, whose words differ in number and meaning.
// Fields that belong to the other kind must stay empty: no iscsi_name on an FC path and no wwn on
// an iSCSI one.
TEST_F(QortclHostTest, HostsWithTypedPaths) {
    std::vector<QorHostType> hosts;
    std::string error;
    ASSERT_EQ(qortcl_gethost(cred(), "", hosts, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(commands(), (std::vector<std::string>{"{getqorinterface}\n", "{gethost }\n"}));
    ASSERT_EQ(hosts.size(), 2u);
    const QorHostType &esx1 = hosts[0];
    EXPECT_EQ(esx1.id, "3");
    EXPECT_EQ(esx1.name, "esx1");
    EXPECT_EQ(esx1.domain, "dom1");
    EXPECT_EQ(esx1.persona, "Generic-ALUA");
    EXPECT_EQ(esx1.desc.os, "ESXi");
    EXPECT_EQ(esx1.desc.location, "rack4");
    EXPECT_EQ(esx1.desc.model, "");
    EXPECT_EQ(esx1.chap.chap_name, "c1");
    EXPECT_EQ(esx1.ha.hostname, "esx1.local");
    // The array lists the paths as added (FC, iSCSI, FC); each item says its kind, and the FC
    // paths come first. FC port positions arrive in braces and are stored without them.
    ASSERT_EQ(esx1.pstart.size(), 3u);
    EXPECT_EQ(esx1.pstart[0].type, "fc");
    EXPECT_EQ(esx1.pstart[0].wwn, "10000000C9AAAA01");
    EXPECT_EQ(esx1.pstart[0].lpid, "0:0:1");
    EXPECT_EQ(esx1.pstart[0].hbavendor, "vendorA");
    EXPECT_EQ(esx1.pstart[0].hostspeed, "16Gbps");
    EXPECT_EQ(esx1.pstart[0].iscsi_name, "");
    EXPECT_EQ(esx1.pstart[1].type, "fc");
    EXPECT_EQ(esx1.pstart[1].wwn, "10000000C9AAAA02");
    EXPECT_EQ(esx1.pstart[1].lpid, "1:0:1");
    EXPECT_EQ(esx1.pstart[2].type, "iscsi");
    EXPECT_EQ(esx1.pstart[2].iscsi_name, "iqn.1998-01.test:esx1");
    EXPECT_EQ(esx1.pstart[2].lpid, "1:2:1");
    EXPECT_EQ(esx1.pstart[2].ipaddr, "10.0.0.11");
    EXPECT_EQ(esx1.pstart[2].wwn, "");
    EXPECT_TRUE(hosts[1].pstart.empty());

    // By name; the list is appended to.
    ASSERT_EQ(qortcl_gethost(cred(), "esx2", hosts, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(commands().back(), "{gethost esx2}\n");
    // The two hosts of the first call plus one. Callers who want a fresh list have to clear it
    // themselves.
    ASSERT_EQ(hosts.size(), 3u);
    EXPECT_EQ(hosts[2].name, "esx2");
    EXPECT_EQ(qortcl_gethost(cred(), "nosuch", hosts, error), QORTCL_PARSER_ERROR);
    EXPECT_NE(error.find("nosuch"), std::string::npos);
    // A refused query neither adds to the list nor clears it.
    EXPECT_EQ(hosts.size(), 3u);

    // A user of one domain sees that domain's hosts.
    Credential u2{"u2", "pw2", ""};
    // Needed because the query appends; otherwise the hosts read as u1 would hide what u2 is
    // allowed to see.
    hosts.clear();
    ASSERT_EQ(qortcl_gethost(u2, "", hosts, error), QORTCL_SUCCESS) << error;
    // esx2 lies in dom2, outside u2's domain, and is left out without an error.
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].name, "esx1");

    // No host: the list is emptied.
    answer("{gethost", "0 {}\n");
    ASSERT_EQ(qortcl_gethost(cred(), "", hosts, error), QORTCL_SUCCESS);
    // An empty reply is the exception to appending: it discards the rows from earlier calls too.
    EXPECT_TRUE(hosts.empty());
}

TEST_F(QortclHostTest, PathPositionBraces) {
    // Paths as the array may write them: a braced last word, a bare position, none at all.
    answer("{gethost", "0 {{7 h7 - {} {} Generic {} - {fc AA01 {0:1:2}} {fc AA02 0:1:3 fw} {fc AA03}"
                       " {iscsi iqn.x 10.0.0.5 {1:2:3}}}}\n");
    std::vector<QorHostType> hosts;
    std::string error;
    ASSERT_EQ(qortcl_gethost(cred(), "", hosts, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(hosts.size(), 1u);
    const std::vector<QorHost_PortType> &p = hosts[0].pstart;
    // The position is the third word of an FC path and the fourth of an iSCSI path, after the
    // address. {fc AA03} ends before it, so lpid stays empty and the path is still kept.
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].lpid, "0:1:2");
    EXPECT_EQ(p[1].lpid, "0:1:3");
    EXPECT_EQ(p[1].hbafirmver, "fw");
    EXPECT_EQ(p[2].lpid, "");
    EXPECT_EQ(p[3].type, "iscsi");
    EXPECT_EQ(p[3].iscsi_name, "iqn.x");
    EXPECT_EQ(p[3].ipaddr, "10.0.0.5");
    EXPECT_EQ(p[3].lpid, "1:2:3");
}

// The three queries send different commands but share one read of the layouts, as the command list
// shows. FC ports are asked for with the general {getport }, so the other kinds have to be sorted
// out of its reply.
TEST_F(QortclHostTest, EachPortQueryReturnsItsOwnKindThroughOneLayout) {
    std::vector<QorFCPortType> fc;
    std::vector<QorISCSIPortType> iscsi;
    std::vector<QorRCPortType> rc;
    std::string error;
    ASSERT_EQ(qortcl_getfcport(cred(), fc, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(qortcl_getiscsiport(cred(), iscsi, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(qortcl_getrcport(cred(), rc, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(commands(), (std::vector<std::string>{"{getqorinterface}\n", "{getport }\n", "{getiscsiport }\n",
                                                    "{getrcport }\n"}));

    // The general listing holds every port; only the FC host ports come back from it.
    std::vector<std::string> fcPos;
    for (const QorFCPortType &p : fc) {
        fcPos.push_back(p.lpid);
        EXPECT_EQ(p.protocol, "FC");
        EXPECT_EQ(p.portwwn.size(), 16u);
        EXPECT_FALSE(p.nodewwn.empty());
        EXPECT_EQ(p.sfp_state, "OK");
        // Partner and device position are in the reply but never filled.
        EXPECT_EQ(p.partner_id.lpid, "");
        EXPECT_EQ(p.devp.pos, "");
    }
    // Two nodes with two FC ports each, plus 2:0:1, which the seed adds by a line of its own.
    EXPECT_EQ(fcPos, (std::vector<std::string>{"0:0:1", "0:0:2", "1:0:1", "1:0:2", "2:0:1"}));
    EXPECT_NE(fc[0].portwwn, fc[1].portwwn);

    ASSERT_EQ(iscsi.size(), 2u);
    EXPECT_EQ(iscsi[0].lpid, "0:2:1");
    EXPECT_EQ(iscsi[1].lpid, "1:2:1");
    EXPECT_EQ(iscsi[0].type, "iscsi");
    EXPECT_FALSE(iscsi[0].iscsi_name.empty());
    EXPECT_NE(iscsi[0].iscsi_name, iscsi[1].iscsi_name);
    // 3260 is the standard TCP port for iSCSI.
    EXPECT_EQ(iscsi[0].iscsi_tcpport, "3260");

    // Remote copy runs over IP or FC, and this query returns both kinds, one of each per node;
    // type tells them apart.
    ASSERT_EQ(rc.size(), 4u);
    std::vector<std::string> rcKinds;
    for (const QorRCPortType &p : rc) rcKinds.push_back(p.lpid + " " + p.type);
    EXPECT_EQ(rcKinds, (std::vector<std::string>{"0:3:1 rcip", "0:4:1 rcfc", "1:3:1 rcip", "1:4:1 rcfc"}));
    EXPECT_EQ(rc[0].rcip_duplex, "Full");
    EXPECT_EQ(rc[0].rcip_autoneg, "Yes");
    EXPECT_EQ(rc[0].protocol, "IP");

    // Rows are appended; an empty listing empties the list; a refusal leaves it.
    ASSERT_EQ(qortcl_getiscsiport(cred(), iscsi, error), QORTCL_SUCCESS);
    // Two rows from the first call and the same two again.
    EXPECT_EQ(iscsi.size(), 4u);
    answer("{getport ", "0 {}\n");
    ASSERT_EQ(qortcl_getfcport(cred(), fc, error), QORTCL_SUCCESS);
    EXPECT_TRUE(fc.empty());
    // The text is set although the call succeeded, so it is no sign of failure.
    EXPECT_EQ(error, "Empty tcllist");
    h.sim.refuse(1, "{getrcport", "no remote copy licence");
    EXPECT_EQ(qortcl_getrcport(cred(), rc, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "no remote copy licence");
    EXPECT_EQ(rc.size(), 4u);
}

// Changes are made through setdomain and then checked by reading domains and hosts back, which
// shows that they reached the array's model and not just the command log.
TEST_F(QortclHostTest, DomainsAndDomainChanges) {
    std::vector<QorDomainType> domains;
    std::string error;
    ASSERT_EQ(qortcl_getdomain(cred(), domains, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(domains.size(), 2u);
    EXPECT_EQ(domains[0].id, "1");
    EXPECT_EQ(domains[0].name, "dom1");
    EXPECT_EQ(domains[0].comments, "first domain");
    EXPECT_EQ(domains[0].created_by, "u1");
    EXPECT_EQ(domains[0].creation_timeSecs, "1765843200");
    // The same moment as the seconds above: 1765843200 is midnight UTC on that day.
    EXPECT_EQ(domains[0].creation_time, "2025-12-16 00:00:00 UTC");
    EXPECT_EQ(domains[1].retention_time_max, "24h");
    ASSERT_EQ(qortcl_getdomain(cred(), domains, error), QORTCL_SUCCESS);
    EXPECT_EQ(domains.size(), 4u);

    // The options are passed on as they stand, ahead of the domain's name. The braces make the two
    // words of the comment one value.
    ASSERT_EQ(qortcl_setdomain(cred(), "dom1", "-comment {new words}", error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(qortcl_setdomain(cred(), "dom2", "", error), QORTCL_SUCCESS) << error;
    // A refused change is reported as a status error, while a refused query gives a parser error.
    EXPECT_EQ(qortcl_setdomain(cred(), "nosuch", "-comment x", error), QORTCL_STATUS_ERROR);
    EXPECT_EQ(error, "Error: domain nosuch does not exist");
    Credential u2{"u2", "pw2", ""};
    // u2 has edit rights in dom1 itself and is refused all the same.
    EXPECT_EQ(qortcl_setdomain(u2, "dom1", "-comment y", error), QORTCL_STATUS_ERROR);
    EXPECT_NE(error.find("permission"), std::string::npos);
    EXPECT_EQ(h.sim.count("{setdomain -comment {new words} dom1}\n"), 1u);
    // Empty options leave two blanks before the name; the command is still accepted.
    EXPECT_EQ(h.sim.count("{setdomain  dom2}\n"), 1u);

    // A renamed domain keeps its hosts; a user of one domain sees only it.
    ASSERT_EQ(qortcl_setdomain(cred(), "dom2", "-name prod", error), QORTCL_SUCCESS) << error;
    domains.clear();
    ASSERT_EQ(qortcl_getdomain(cred(), domains, error), QORTCL_SUCCESS);
    EXPECT_EQ(domains[0].comments, "new words");
    EXPECT_EQ(domains[1].name, "prod");
    std::vector<QorHostType> hosts;
    ASSERT_EQ(qortcl_gethost(cred(), "esx2", hosts, error), QORTCL_SUCCESS);
    // The host was seeded with dom2, so the new name must be looked up or carried over when the
    // host is listed.
    EXPECT_EQ(hosts[0].domain, "prod");
    domains.clear();
    ASSERT_EQ(qortcl_getdomain(u2, domains, error), QORTCL_SUCCESS);
    ASSERT_EQ(domains.size(), 1u);
    EXPECT_EQ(domains[0].name, "dom1");
}

TEST_F(QortclHostTest, DomainSetsHostSetsAndTheSetRule) {
    std::vector<QorSetType> sets;
    std::string error;
    ASSERT_EQ(qortcl_getdomainset(cred(), "ds1", sets, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].name, "ds1");
    EXPECT_EQ(sets[0].members, (std::vector<std::string>{"dom1", "dom2"}));
    ASSERT_EQ(qortcl_getdomainset(cred(), "", sets, error), QORTCL_SUCCESS) << error;
    // One set from the query by name plus both from the full listing. ds0 comes ahead of ds1
    // although it was seeded second.
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[1].name, "ds0");
    EXPECT_EQ(sets[1].comment, "no members");
    // A set without members gives an empty list, not a list with one empty name.
    EXPECT_TRUE(sets[1].members.empty());

    sets.clear();
    ASSERT_EQ(qortcl_gethostset(cred(), "hs2", sets, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].type, "hostset");
    EXPECT_EQ(sets[0].members, (std::vector<std::string>{"esx1", "esx2"}));
    ASSERT_EQ(qortcl_gethostset(cred(), "", sets, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(sets.size(), 3u);
    // The full listing follows the one row already there, so index 1 is hs1, the set with a
    // domain.
    EXPECT_EQ(sets[1].domain, "dom1");
    EXPECT_EQ(commands(), (std::vector<std::string>{"{getqorinterface}\n", "{getdomainset -name ds1}\n",
                                                    "{getdomainset }\n", "{gethostset -name hs2}\n",
                                                    "{gethostset }\n"}));

    // Members split at every blank.
    answer("{gethostset", "0 {{1 s1 - {} hostset {a  b }} {2 s2 - {} hostset one}}\n");
    sets.clear();
    ASSERT_EQ(qortcl_gethostset(cred(), "", sets, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(sets.size(), 2u);
    // "a  b " has two blanks in the middle and one at the end, so the split yields "a", "", "b",
    // "". Code that uses the members has to expect empty names.
    EXPECT_EQ(sets[0].members, (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(sets[1].members, (std::vector<std::string>{"one"}));

    // No set at all empties the list; a failed exchange is a connection failure.
    answer("{getdomainset", "0 {}\n");
    ASSERT_EQ(qortcl_getdomainset(cred(), "", sets, error), QORTCL_SUCCESS);
    EXPECT_TRUE(sets.empty());
    SimFault drop;
    drop.match = "{getdomainset";
    // The connection ends without a reply, in contrast to a refusal, where the array does answer.
    drop.drop = true;
    h.sim.addFault(drop);
    error = "before";
    EXPECT_EQ(qortcl_getdomainset(cred(), "ds1", sets, error), QORTCL_CONN_ERROR);
}

TEST_F(QortclHostTest, AOConfigurations) {
    std::vector<QorAOCfgType> ao;
    std::string error;
    ASSERT_EQ(qortcl_getaocfg(cred(), ao, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(commands().back(), "{getaocfg }\n");
    ASSERT_EQ(ao.size(), 1u);
    // The seed gives no id, so the array numbers the configuration itself.
    EXPECT_EQ(ao[0].id, "1");
    EXPECT_EQ(ao[0].name, "ao1");
    EXPECT_EQ(ao[0].t0cpg, "SSD_r5");
    EXPECT_EQ(ao[0].t0cpgid, "3");
    EXPECT_EQ(ao[0].t1cpgid, "4");
    // A tier that is not set up arrives as "-" for both name and id, not as an empty string.
    EXPECT_EQ(ao[0].t2cpg, "-");
    EXPECT_EQ(ao[0].t2cpgid, "-");
    EXPECT_EQ(ao[0].mode, "Performance");
    EXPECT_EQ(ao[0].domain, "dom1");
    // The seed names only the domain; the id is that of dom1.
    EXPECT_EQ(ao[0].domainid, "1");
    ASSERT_EQ(qortcl_getaocfg(cred(), ao, error), QORTCL_SUCCESS);
    EXPECT_EQ(ao.size(), 2u);
    answer("{getaocfg", "0 {}\n");
    ASSERT_EQ(qortcl_getaocfg(cred(), ao, error), QORTCL_SUCCESS);
    // As with hosts and ports, an empty reply clears the two rows gathered so far, and the call
    // still counts as a success.
    EXPECT_TRUE(ao.empty());
    EXPECT_EQ(error, "Empty tcllist");
}

}  // namespace
