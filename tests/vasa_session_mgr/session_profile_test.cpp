// The session profile against the simulated array: what initialize builds (hosts, ports, VLUNs,
// capability profiles, containers), the container ids kept on domains, the container of a VVol.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "profile_fixture.h"
#include "ws2vasa_common.h"

namespace vptest {
namespace {

// Kept without the "naa." prefix; the lookups below add it, because a VVol id without the prefix
// finds no container.
const char kV1Wwn[] = "60002AC0000000000000000A0000004D";

std::vector<std::string> lpids(const std::vector<QorFCPortType> &ports) {
    std::vector<std::string> out;
    for (const auto &p : ports) out.push_back(p.lpid);
    return out;
}

std::vector<std::string> lpids(const std::vector<QorISCSIPortType> &ports) {
    std::vector<std::string> out;
    for (const auto &p : ports) out.push_back(p.lpid);
    return out;
}

// Flattens each container to "name:cpg cpg", for example "d2:c2 c3", so that names, CPGs and the
// order of both are compared at once. The leading space of the joined list is cut by substr(1),
// which throws on an empty string, so a container without CPGs ends the test with an exception.
std::vector<std::string> container_names(const VasaSessionProfile &p) {
    std::vector<std::string> out;
    for (const auto &c : p.storageContainers) {
        std::string cpgs;
        for (const auto &m : c.getCapabilityCpgs()) cpgs += " " + m.memberProperties.name;
        out.push_back(c.name + ":" + cpgs.substr(1));
    }
    return out;
}

// Checks the shape only: 36 characters, dashes at 8, 13, 18 and 23, and hex digits of either case
// elsewhere. Version and variant digits are not looked at.
bool is_uuid(const std::string &id) {
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast keeps the argument in the range isxdigit accepts, as a negative char would be
        // undefined behaviour.
        if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
    }
    return true;
}

class SessionProfileTest : public ProfileTest {};

TEST_F(SessionProfileTest, HostSessionOfAnUnrestrictedUserGetsItsHostPortsVlunsAndTheRootContainer) {
    // Three initiators of esx1 in other letter cases, one initiator without any name.
    auto p = profile(cred(), {fc_initiator("10000000c9aaaa01"), iscsi_initiator("IQN.1998-01.TEST:ESX1"),
                              Vasa_HostInitiatorInfo(), fc_initiator("10000000C9AAAA02")},
                     true);
    std::string error;
    // One call runs the whole chain; the checks below follow it from host and ports to VLUNs, then
    // to capability profiles and containers.
    ASSERT_TRUE(p->initialize(error)) << error;
    EXPECT_TRUE(p->mIsInit);
    EXPECT_EQ(p->userDomainName, "all");
    EXPECT_EQ(p->assignedDomain, "d1");
    EXPECT_EQ(p->esxHostName, "esx1");
    EXPECT_NE(p->cachedHostTime, 0);
    // Four initiators are given and three match. The one without a name matches nothing, and it
    // must not fail the build either.
    ASSERT_EQ(p->cachedHostPorts.size(), 3u);  // once per matching initiator
    for (const auto &h : p->cachedHostPorts) EXPECT_EQ(h.name, "esx1");
    // Unlike the host, a port is listed once, and the vector comparison also fixes the order.
    EXPECT_EQ(lpids(p->cachedFCPorts), (std::vector<std::string>{"0:0:1", "1:0:1"}));
    EXPECT_EQ(lpids(p->cachedISCSIPorts), (std::vector<std::string>{"0:2:1"}));

    // The host is cached three times and contributes its two exports each time, once per path
    // listing and once from the export listing.
    std::set<std::string> vnames;
    // A set, because the same export shows up in several rows; only the distinct names are fixed
    // here.
    for (const LunInfo &l : p->cachedVLuns) vnames.insert(l.lunProperty.vname);
    EXPECT_EQ(vnames, (std::set<std::string>{"v1", "set:vs1"}));
    for (const LunInfo &l : p->cachedVLuns) {
        EXPECT_EQ(l.lunProperty.hname, "esx1");
        std::vector<std::string> vvs;
        // An export of a volume set is expanded to its members, so the row of set:vs1 carries v2
        // and v3 while the row of v1 carries just itself.
        for (const VvProperty &v : l.vvProperties) vvs.push_back(v.name + "/" + v.usr_cpg_name);
        if (l.lunProperty.vname == "v1") {
            EXPECT_EQ(l.lunProperty.lun, "1");
            EXPECT_EQ(vvs, (std::vector<std::string>{"v1/c1"}));
            EXPECT_EQ(l.vvProperties[0].id, "10");
        } else {
            EXPECT_EQ(vvs, (std::vector<std::string>{"v2/c1", "v3/c1"}));
        }
    }
    // The three cached copies of the host must add the same number of rows, so the total divides
    // by three whatever number one copy gives.
    EXPECT_EQ(p->cachedVLuns.size() % 3, 0u);
    // The volumes of every row come in one listing, the volume sets in another.
    EXPECT_EQ(count_prefix(commands(), "{getvv_sliced"), 1u);
    // The space after getvv matters: without it the prefix would also count getvv_sliced and
    // getvvset.
    EXPECT_EQ(count_prefix(commands(), "{getvv "), 0u);
    EXPECT_EQ(count_prefix(commands(), "{getvvset"), 1u);

    // The user sees every domain: the root container alone, with the CPG outside any domain.
    EXPECT_EQ(container_names(*p), (std::vector<std::string>{"77_Root:r1"}));
    // This is the array id 77 padded to eight digits, while the container's name keeps it unpadded
    // as 77_Root.
    EXPECT_EQ(p->storageContainers[0].uniqueId, "00000077-9999-0000-0000-000000000000");
    ASSERT_EQ(p->capabilityProfiles.size(), 1u);
    EXPECT_EQ(p->capabilityProfiles[0].name, "r1");
    EXPECT_EQ(p->capabilityProfiles[0].profileId, "11111111-0000-0000-0000-000000000004");
    EXPECT_EQ(p->capabilityProfiles[0].domain, "-");
    EXPECT_EQ(p->capabilityProfiles[0].id, "4");
    EXPECT_EQ(p->capabilityProfiles[0].constraints.subProfiles.size(), 1u);

    // Once initialised, no command.
    h.sim.clearLog();
    ASSERT_TRUE(p->initialize(error));
    EXPECT_TRUE(commands().empty());
}

TEST_F(SessionProfileTest, TwoInitiatorsOfOnePathCacheTheHostTwiceAndItsPortOnce) {
    // Both entries are one WWN in different letter case. Matching ignores case, so each finds
    // esx1, but the port behind them is kept once.
    auto p = profile(cred("du", "pw2"), {fc_initiator("10000000C9AAAA01"), fc_initiator("10000000c9aaaa01")}, true);
    std::string error;
    ASSERT_TRUE(p->buildCachedPorts(error)) << error;
    EXPECT_EQ(p->cachedHostPorts.size(), 2u);
    EXPECT_EQ(lpids(p->cachedFCPorts), (std::vector<std::string>{"0:0:1"}));
    EXPECT_TRUE(p->cachedISCSIPorts.empty());
    // A later build that matches nothing keeps the host's domain and name.
    p->mUsageContext.hostInitiator = {fc_initiator("10000000C9FFFF01")};
    ASSERT_TRUE(p->buildCachedPorts(error)) << error;
    EXPECT_TRUE(p->cachedHostPorts.empty());
    EXPECT_EQ(p->assignedDomain, "d1");
    EXPECT_EQ(p->esxHostName, "esx1");
}

TEST_F(SessionProfileTest, DomainUserGetsOneContainerPerDomainWithIdsWrittenOnceAndReadBack) {
    // No id may exist beforehand, or the checks below could not tell a newly written id from an
    // old one.
    ASSERT_EQ(stored_id("d1"), "");
    auto p = profile(cred("du", "pw2"));
    std::string error;
    ASSERT_TRUE(p->initialize(error)) << error;
    EXPECT_EQ(p->userDomainName, "d1");
    EXPECT_TRUE(p->cachedHostPorts.empty());
    EXPECT_EQ(container_names(*p), (std::vector<std::string>{"d1:c1", "d2:c2 c3"}));
    // Read from the array rather than from the session, so the comparison with uniqueId shows that
    // the id in memory is the one stored.
    const std::string id1 = stored_id("d1"), id2 = stored_id("d2");
    EXPECT_TRUE(is_uuid(id1)) << id1;
    EXPECT_TRUE(is_uuid(id2)) << id2;
    EXPECT_NE(id1, id2);
    EXPECT_EQ(p->storageContainers[0].uniqueId, id1);
    EXPECT_EQ(p->storageContainers[1].uniqueId, id2);
    EXPECT_EQ(p->storageContainers[0].getUserDomainName(), "d1");
    EXPECT_EQ(p->storageContainers[0].getCredential().username, "du");
    // The user of two domains sees the CPGs of both as capability profiles, and each container
    // offers the profiles of its own CPGs.
    EXPECT_EQ(p->userDomainNames, (std::vector<std::string>{"d1", "d2"}));
    std::vector<std::string> profileNames;
    for (const auto &cp : p->capabilityProfiles) profileNames.push_back(cp.name + "@" + cp.domain);
    EXPECT_EQ(profileNames, (std::vector<std::string>{"c1@d1", "c2@d2", "c3@d2"}));
    EXPECT_EQ(p->storageContainers[1].getUserDomainName(), "d2");
    std::vector<Vasa_StorageProfile> offered;
    ASSERT_TRUE(p->storageContainers[1].getProfiles(offered, error)) << error;
    EXPECT_EQ(offered.size(), 2u);
    // The caller owns what getProfiles put into the list and has to release it.
    ws2cpp_free_storageProfileLst(offered);
    // The full command is matched, value included: d1 gets its id in a single write, and it is the
    // id the container reports.
    EXPECT_EQ(count_prefix(commands(), "{setkv -domain d1 -setkv {VP-SC-uuid=" + id1 + "}}"), 1u);

    // A second session reads the same ids and writes nothing.
    h.sim.clearLog();
    auto again = profile(cred("du", "pw2"));
    ASSERT_TRUE(again->initialize(error)) << error;
    EXPECT_EQ(again->storageContainers[0].uniqueId, id1);
    EXPECT_EQ(again->storageContainers[1].uniqueId, id2);
    EXPECT_EQ(count_prefix(commands(), "{setkv"), 0u);
    EXPECT_EQ(count_prefix(commands(), "{getkeyvalues DOM 1 VP-SC-uuid }"), 1u);

    // A host session of the same user sees the domain of its host only.
    auto host = profile(cred("du", "pw2"), {fc_initiator("10000000C9BBBB01")}, true);
    ASSERT_TRUE(host->initialize(error)) << error;
    EXPECT_EQ(host->assignedDomain, "d2");
    EXPECT_EQ(container_names(*host), (std::vector<std::string>{"d2:c2 c3"}));
    // The id belongs to the domain and not to the session, so the host session must arrive at the
    // id stored by the first one.
    EXPECT_EQ(host->storageContainers[0].uniqueId, id2);
}

TEST_F(SessionProfileTest, TwoSessionsRacingOverNewDomainsStoreOneIdEach) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Each round starts with both domains lacking an id, so that d2's id has to be created
        // again while two sessions ask for it.
        store_id("d1", nullptr);
        store_id("d2", nullptr);
        h.sim.clearLog();
        auto a = profile(cred("du", "pw2")), b = profile(cred("d2u", "pw3"));
        // buildStorageContainers is called without initialize, so the user's domain has to be
        // filled in by hand.
        a->userDomainName = "d1";
        b->userDomainName = "d2";
        // Each thread has its own error text and result flag; they are read after the joins, so
        // the test adds no data race of its own.
        std::string ea, eb;
        bool oka = false, okb = false;
        std::thread ta([&] { oka = a->buildStorageContainers(ea); });
        std::thread tb([&] { okb = b->buildStorageContainers(eb); });
        ta.join();
        tb.join();
        ASSERT_TRUE(oka) << ea;
        ASSERT_TRUE(okb) << eb;
        // d2 is the domain both users share. One write means that the session coming second takes
        // over the stored id; a second write would leave the first session with an id the array no
        // longer holds.
        EXPECT_EQ(count_prefix(commands(), "{setkv -domain d2 "), 1u);
        ASSERT_EQ(a->storageContainers.size(), 2u);
        ASSERT_EQ(b->storageContainers.size(), 1u);
        // du sees d1 and d2 in that order, so d2 is at index 1 here and at index 0 for the user of
        // d2 alone.
        EXPECT_EQ(a->storageContainers[1].uniqueId, stored_id("d2"));
        EXPECT_EQ(b->storageContainers[0].uniqueId, stored_id("d2"));
    }
}

TEST_F(SessionProfileTest, AFailingIdReadFailsTheBuildAndLeavesTheStoredIdAlone) {
    const std::string kept = "0a0b0c0d-0000-4000-8000-000000000001";
    store_id("d1", kept.c_str());
    auto p = profile(cred("du", "pw2"));
    p->userDomainName = "d1";
    // Refuses the read of d1's key. A failed read must not pass for a missing id, or a new id
    // would overwrite the stored one and the container would change its identity.
    h.sim.refuse(-1, "{getkeyvalues DOM 1 ", "Error: key-value store unavailable");
    std::string error;
    EXPECT_FALSE(p->buildStorageContainers(error));
    EXPECT_EQ(error, "Error: key-value store unavailable");
    EXPECT_EQ(count_prefix(commands(), "{setkv"), 0u);
    EXPECT_EQ(stored_id("d1"), kept);

    // An empty stored value is no id: a new one replaces it.
    h.sim.clearFaults();
    store_id("d1", "");
    ASSERT_TRUE(p->buildStorageContainers(error)) << error;
    EXPECT_TRUE(is_uuid(stored_id("d1")));
    EXPECT_EQ(p->storageContainers[0].uniqueId, stored_id("d1"));
}

// Shorter ids are filled with zeros from the left: "7" gets seven of them, "1234567" gets one.
TEST_F(SessionProfileTest, RootContainerIdsPadTheArrayIdToEightDigits) {
    EXPECT_EQ(VasaSessionProfile::rootContainerId("7"), "00000007-9999-0000-0000-000000000000");
    EXPECT_EQ(VasaSessionProfile::rootContainerId("1234567"), "01234567-9999-0000-0000-000000000000");
    EXPECT_EQ(VasaSessionProfile::rootContainerId("12345678"), "12345678-9999-0000-0000-000000000000");
    // Nine digits are kept whole rather than cut, so distinct arrays keep distinct ids, at the
    // price of a first group longer than eight and 37 characters in all.
    EXPECT_EQ(VasaSessionProfile::rootContainerId("123456789"), "123456789-9999-0000-0000-000000000000");
    EXPECT_EQ(VasaSessionProfile::rootDomainName("7"), "7_Root");
}

TEST_F(SessionProfileTest, TheContainerOfAVvolComesFromItsDomainsKey) {
    std::string error;
    auto du = profile(cred("du", "pw2"));
    ASSERT_TRUE(du->initialize(error)) << error;
    QorStorageContainer c;
    std::vector<QorKeyValuesType> kv;
    ASSERT_TRUE(du->getStorageContainerByVvolId(std::string("naa.") + kV1Wwn, c, kv, error)) << error;
    EXPECT_EQ(c.name, "d1");
    EXPECT_EQ(c.uniqueId, stored_id("d1"));

    // This user has the root container alone, so a volume outside any domain resolves to it, while
    // the volume of d1 further down resolves to nothing.
    auto all = profile(cred());
    ASSERT_TRUE(all->initialize(error)) << error;
    ASSERT_TRUE(all->getStorageContainerByVvolId("naa.60002AC0000000000000000E0000004D", c, kv, error)) << error;
    EXPECT_EQ(c.uniqueId, "00000077-9999-0000-0000-000000000000");
    ASSERT_EQ(kv.size(), 1u);
    EXPECT_EQ(kv[0].key, "VP-MD-VMW_VVolName");
    EXPECT_EQ(kv[0].value, "vm1.vmdk");
    // A VVol of a domain this session has no container for.
    error = "x";
    EXPECT_FALSE(all->getStorageContainerByVvolId(std::string("naa.") + kV1Wwn, c, kv, error));
    EXPECT_FALSE(all->getStorageContainerByVvolId("", c, kv, error));
    EXPECT_EQ(error, "");
    // The same volume was found above with the "naa." prefix, so the missing prefix is the one
    // reason for the refusal.
    EXPECT_FALSE(all->getStorageContainerByVvolId("60002AC0000000000000000E0000004D", c, kv, error));
}

class NoCpgProfileTest : public ProfileTest {
protected:
    // Replaces the array's setup with one that has a domain and two users but no CPG.
    NoCpgProfileTest()
        : ProfileTest("system name=simarray id=1234567\n"
                      "domain name=d1 id=1\n"
                      "user name=u1 password=pw1 domain=all priv=super\n"
                      "user name=du password=pw2 domain=d1 priv=edit\n") {}
};

TEST_F(NoCpgProfileTest, AnArrayWithoutCpgsStillOpensSessions) {
    // One user sees all domains and the other just d1. For both, the lack of CPGs gives empty
    // lists and no error; even the root container is left out.
    for (const Credential &c : {cred(), cred("du", "pw2")}) {
        SCOPED_TRACE(c.username);
        auto p = profile(c);
        std::string error;
        ASSERT_TRUE(p->initialize(error)) << error;
        EXPECT_TRUE(p->capabilityProfiles.empty());
        EXPECT_TRUE(p->storageContainers.empty());
    }
}

TEST_F(SessionProfileTest, AFailingQueryEndsInitializeWithTheArraysMessage) {
    // The start of each command that initialize depends on; a refusal of any one has to end it.
    struct Case {
        const char *match;
    } cases[] = {{"{gethost"}, {"{getport"}, {"{getiscsiport"}, {"{getvlun"}, {"{getvvset"}, {"{getvv_sliced"}, {"{getcpg"}, {"{getdomain"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.match);
        // Drops the refusal of the previous case, which would otherwise stop initialize before it
        // reaches the command under test.
        h.sim.clearFaults();
        h.sim.refuse(-1, c.match, "Error: refused for the test");
        // It has to be a host session with a matching initiator, so that the host, port and VLUN
        // queries are sent at all.
        auto p = profile(cred(), {fc_initiator("10000000C9AAAA01")}, true);
        std::string error;
        EXPECT_FALSE(p->initialize(error));
        EXPECT_EQ(error, "Error: refused for the test");
        // The flag must stay down, because an initialised session returns success without sending
        // a command, and a later call would then report a half-built profile as complete.
        EXPECT_FALSE(p->mIsInit);
    }
}

}  // namespace
}  // namespace vptest
