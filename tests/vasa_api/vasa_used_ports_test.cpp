// Which array ports a host reaches through an initiator: the matching table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_initiator.h"
#include "vasa_storage_discovery/vasa_used_ports.h"

namespace {

// Builds one host path. The type decides which field receives the name: "iscsi" fills iscsi_name,
// anything else fills wwn, and the other field stays empty. The lpid is the text that ties a path
// to an array port.
QorHost_PortType path(const std::string &type, const std::string &name, const std::string &lpid) {
    QorHost_PortType p;
    p.type = type;
    (type == "iscsi" ? p.iscsi_name : p.wwn) = name;
    p.lpid = lpid;
    return p;
}

// The paths are taken by value and moved into the record, so the braced lists in the tables can be
// passed directly.
QorHostType host(const std::string &name, std::vector<QorHost_PortType> paths) {
    QorHostType h;
    h.name = name;
    h.pstart = std::move(paths);
    return h;
}

// Makes port records with nothing but lpid set, which is enough here because ports are told apart
// by that field.
template <class Port>
std::vector<Port> ports(const std::vector<std::string> &positions) {
    std::vector<Port> out;
    for (const std::string &pos : positions) {
        Port p;
        p.lpid = pos;
        out.push_back(p);
    }
    return out;
}

// Joins the lpids with commas in list order, so order and duplicates both show in a comparison.
// Two hits on "0:0:1" read "0:0:1,0:0:1", and an empty list reads "".
template <class Port>
std::string lpids(const std::vector<Port> &ports) {
    std::string out;
    for (const Port &p : ports) out += (out.empty() ? "" : ",") + p.lpid;
    return out;
}

// Runs the FC and the iSCSI lookup for every row, so each row also shows that the other protocol
// stays empty.
TEST(UsedPortsTest, MatchingTable) {
    // The paths are near misses of each other: one WWN is a prefix of another, one is in lower
    // case, one iSCSI name looks like a WWN, one path has no lpid and one has no WWN.
    const std::vector<QorHostType> hosts = {
        host("esx1", {path("fc", "10000000C9AAAA01", "0:0:1"), path("fc", "10000000C9AAAA0101", "0:0:2"),
                      path("iscsi", "iqn.1998-01.test:esx1", "0:2:1"), path("fc", "10000000C9AAAA03", "")}),
        host("{}", {path("fc", "10000000C9BBBB01", "1:0:1")}),
        host("esx2", {path("fc", "10000000c9cccc01", "1:0:2"), path("iscsi", "10000000C9DDDD01", "1:2:1"),
                      path("fc", "", "1:0:1")}),
    };
    const auto fc = ports<QorFCPortType>({"0:0:1", "0:0:2", "1:0:1", "1:0:2"});
    // "0:0:1" is also the position of an FC path, so an FC match that leaked into the iSCSI lookup
    // would show up as a port here.
    const auto iscsi = ports<QorISCSIPortType>({"0:2:1", "1:2:1", "0:0:1"});
    // The expected ports are written in the joined form that lpids gives; "" means that no port is
    // found.
    struct Case {
        const char *what;
        std::vector<Vasa_HostInitiatorInfo> initiators;
        const char *fcPorts;
        const char *iscsiPorts;
    } cases[] = {
        {"WWN in another letter case", {initiator("10000000c9aaaa01")}, "0:0:1", ""},
        {"a shorter WWN that prefixes another matches only its own path", {initiator("10000000C9AAAA01")}, "0:0:1", ""},
        {"a longer WWN whose prefix is a path matches only its own path", {initiator("10000000C9AAAA0101")}, "0:0:2", ""},
        {"a lower-case path WWN matches an upper-case initiator", {initiator("10000000C9CCCC01")}, "1:0:2", ""},
        {"iSCSI name in capitals", {initiator("", "", "IQN.1998-01.TEST:ESX1")}, "", "0:2:1"},
        {"a WWN names no iSCSI path, even when the texts are equal", {initiator("10000000C9DDDD01")}, "", ""},
        {"an iSCSI name names no FC path", {initiator("", "", "10000000C9AAAA01")}, "", ""},
        {"a path without lpid marks no port", {initiator("10000000C9AAAA03")}, "", ""},
        {"an empty WWN matches no path, not even one with an empty WWN", {initiator("")}, "", ""},
        {"the host \"{}\" is matched like any (the profile builder skips it)", {initiator("10000000C9BBBB01")},
         "1:0:1", ""},
        {"two initiators of one path give the port twice",
         {initiator("10000000C9AAAA01"), initiator("10000000c9aaaa01")}, "0:0:1,0:0:1", ""},
        {"no initiator", {}, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // New lists for each row, because the lookups append to what they are given.
        std::vector<QorFCPortType> usedFc;
        std::vector<QorISCSIPortType> usedIscsi;
        // The result must be true exactly when ports are expected. The first character of the
        // expected text tells this, as an empty text starts with its terminator.
        EXPECT_EQ(getUsedFCPorts(hosts, fc, c.initiators, usedFc), *c.fcPorts != '\0');
        EXPECT_EQ(getUsedISCSIPorts(hosts, iscsi, c.initiators, usedIscsi), *c.iscsiPorts != '\0');
        EXPECT_EQ(lpids(usedFc), c.fcPorts);
        EXPECT_EQ(lpids(usedIscsi), c.iscsiPorts);
    }
}

// Finds the host that owns an initiator. The key is the WWN when there is one, otherwise the iSCSI
// name, and the key's form decides which kind of path is searched.
TEST(UsedPortsTest, HostOfAnInitiator) {
    // The order matters: "{}" and esx2 share the WWN ending BBBB01, and the row for it expects no
    // host, so the search must end at the first owner instead of going on to esx2. The iqn text
    // stored as an FC WWN and the WWN-like iSCSI name check that the kinds are not mixed.
    const std::vector<QorHostType> hosts = {
        host("{}", {path("fc", "10000000C9BBBB01", "1:0:1")}),
        host("", {path("fc", "10000000C9BBBB02", "1:0:1")}),
        host("esx1", {path("fc", "10000000C9AAAA0101", "0:0:2"), path("iscsi", "iqn.1998-01.test:esx1", "0:2:1"),
                      path("iscsi", "10000000C9EEEE01", "0:2:1")}),
        host("esx2", {path("fc", "10000000C9AAAA01", "0:0:1"), path("fc", "iqn.1998-01.test:esx1", "0:0:1"),
                      path("fc", "10000000C9BBBB01", "1:0:2")}),
    };
    struct Case {
        const char *what;
        Vasa_HostInitiatorInfo initiator;
        const char *host;  // "" for none
    } cases[] = {
        {"a WWN names an FC path, whole and in any case", initiator("10000000c9aaaa01"), "esx2"},
        {"an iqn names an iSCSI path in any case", initiator("", "", "IQN.1998-01.TEST:ESX1"), "esx1"},
        {"with both names given, the WWN is the key", initiator("10000000C9AAAA0101", "", "iqn.x"), "esx1"},
        {"a key not beginning \"iqn\" names FC paths only", initiator("", "", "10000000C9EEEE01"), ""},
        {"the first host of that name is taken, even when it is \"{}\"", initiator("10000000C9BBBB01"), ""},
        {"a host without name gives none", initiator("10000000C9BBBB02"), ""},
        {"no name at all", initiator(""), ""},
        {"a prefix of a path's WWN is another initiator", initiator("10000000C9AAAA"), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QorHostType *h = vasa_host_for_initiator(hosts, c.initiator);
        // A null result is read as "", so a missing host can be compared with the table without
        // being dereferenced.
        EXPECT_EQ(h ? h->name : std::string(), c.host);
    }
}

// The result tells whether the list holds anything after the call, not whether this call found
// something. A caller that wants to know about one lookup has to pass an empty list.
TEST(UsedPortsTest, AppendsToTheCallersListAndAnswersByItsContents) {
    const std::vector<QorHostType> hosts = {host("esx1", {path("fc", "10000000C9AAAA01", "0:0:1")})};
    std::vector<QorFCPortType> used = ports<QorFCPortType>({"9:9:9"});
    // No path has this WWN, yet the result is true because "9:9:9" was already in the list.
    EXPECT_TRUE(getUsedFCPorts(hosts, ports<QorFCPortType>({"0:0:1"}), {initiator("10000000C9FFFF01")}, used));
    EXPECT_TRUE(getUsedFCPorts(hosts, ports<QorFCPortType>({"0:0:1"}), {initiator("10000000C9AAAA01")}, used));
    EXPECT_EQ(lpids(used), "9:9:9,0:0:1");
}

// Lengths must agree, so a prefix fails in both directions. Two empty names are not the same
// initiator either, which keeps unnamed paths from matching unnamed initiators. The key form is
// the name in capitals, so equal keys mean the same name whatever its letter case.
TEST(UsedPortsTest, SameInitiatorComparesWholeTextsIgnoringCase) {
    EXPECT_TRUE(vasa_same_initiator("abc", "ABC"));
    EXPECT_FALSE(vasa_same_initiator("abc", "abcd"));
    EXPECT_FALSE(vasa_same_initiator("abcd", "abc"));
    EXPECT_FALSE(vasa_same_initiator("", ""));
    EXPECT_EQ(vasa_initiator_key("iqn.1998-01.test:esx1"), "IQN.1998-01.TEST:ESX1");
    EXPECT_EQ(vasa_initiator_key("10000000c9aaaa01"), vasa_initiator_key("10000000C9AAAA01"));
}

}  // namespace
