// The discovery builders against the simulated array, and the two position readers.
#include <gtest/gtest.h>

#include "discovery_test_support.h"
#include "log_capture.h"
#include "vasa_storage_discovery/vasa_storage_discovery_util.h"

namespace {

using namespace discovery;

// A power of two gives the index of its bit: 128 is 2 to the 7th, so position 7. The fallback
// takes the leading decimal number and drops the rest, so "x" and "" give 0 and "-4" keeps its
// sign. "2x" shows how the two readings rank: trailing text rules out the bit index, which would
// be 1, and leaves the number 2.
TEST(Positions, NodePositionIsTheIndexOfItsBit) {
    const struct {
        const char *mask;
        int position;
    } rows[] = {{"1", 0}, {"2", 1}, {"4", 2}, {"128", 7}, {"1073741824", 30},
                // Not one bit: read as the node number.
                {"10", 10}, {"3", 3}, {"0", 0}, {"", 0}, {"x", 0}, {"2x", 2}, {"-4", -4}};
    for (const auto &row : rows) EXPECT_EQ(vasa_node_position(row.mask), row.position) << row.mask;
}

// Three numbers pass with colons or blanks between them, and the whole text must be used up.
// Braces, an outer blank, a minus sign, an empty field, a fourth field or a number too large for
// an int make the reader return false.
TEST(Positions, PortPositionAsNumbers) {
    const struct {
        const char *text;
        bool ok;
        int node, slot, port;
    } rows[] = {{"1:2:3", true, 1, 2, 3},   {"0:0:1", true, 0, 0, 1},  {"1 2 3", true, 1, 2, 3},
                {"3  1 2", true, 3, 1, 2},  {"10:15:7", true, 10, 15, 7},
                {"1:2", false, 0, 0, 0},    {"1:2:3:4", false, 0, 0, 0}, {"1::3", false, 0, 0, 0},
                {"a:b:c", false, 0, 0, 0},  {"", false, 0, 0, 0},      {"{1:2:3}", false, 0, 0, 0},
                {" 1:2:3", false, 0, 0, 0}, {"1:2:3 ", false, 0, 0, 0}, {"1:-2:3", false, 0, 0, 0},
                {"99999999999:0:0", false, 0, 0, 0}};
    for (const auto &row : rows) {
        // A new position per row: its node starts at -1, so the -1 expected after a refused text
        // shows that a partial result, such as the 1 of "1:2", does not leak into it.
        VasaPortPosition p;
        EXPECT_EQ(vasa_port_position(row.text, p), row.ok) << row.text;
        if (row.ok) EXPECT_TRUE(p == (VasaPortPosition{row.node, row.slot, row.port})) << row.text;
        else EXPECT_EQ(p.node, -1) << "untouched: " << row.text;
    }
    EXPECT_TRUE(vasa_same_port_position("1:2:3", "1 2 3"));
    EXPECT_FALSE(vasa_same_port_position("1:2:3", "1:2:4"));
    // Texts that are not positions match when they are the same text. That is why "{1:2:3}"
    // differs from "1:2:3" although the numbers agree: the braces keep it from being read as a
    // position.
    EXPECT_TRUE(vasa_same_port_position("odd", "odd"));
    EXPECT_FALSE(vasa_same_port_position("1:2:3", "{1:2:3}"));
}

class Builders : public DiscoveryTest {
protected:
    // Runs `build` on the profile of a session naming `initiators`.
    template <class Build>
    bool with_profile(const std::vector<Vasa_HostInitiatorInfo> &initiators, Build build) {
        Vasa_HttpCookies c = session(initiators);
        VasaSessionGuard s;
        Vasa_VASAFault f;
        // `build` has not run when this returns false, so callers must check the result before
        // they use what the callback fills in.
        if (!s.borrow(c, f)) return false;
        // Drops whatever opening and borrowing the session sent, which leaves commands() with the
        // commands of `build` alone.
        h.sim.clearLog();
        build(s.profile());
        return true;
    }
    // "<uniqueId> <alternateName> node<parent>" per port.
    std::vector<std::string> ports_of(const std::vector<Vasa_HostInitiatorInfo> &initiators, bool &ok,
                                      std::string &error) {
        std::vector<std::string> out;
        // EXPECT, because the fatal ASSERT macros return without a value and do not compile in a
        // function returning a vector. If the borrow fails, `ok` and `error` keep what the caller
        // put in them.
        EXPECT_TRUE(with_profile(initiators, [&](VasaSessionProfile *p) {
            std::vector<QorStoragePort> ports;
            ok = getStoragePortsFromBrisen(p, ports, error);
            for (const QorStoragePort &port : ports)
                out.push_back(port.getVasaPort()->uniqueId + " " + port.getVasaPort()->alternateName.at(0) + " node" +
                              std::to_string(port.getParentNodeId()));
        }));
        return out;
    }
};

TEST_F(Builders, ProcessorsOneCommandNodePositions) {
    ASSERT_TRUE(with_profile(esxa(), [&](VasaSessionProfile *p) {
        std::vector<QorStorageProcessor> processors;
        std::string error = "stale";
        // A failed ASSERT in the lambda leaves only the lambda: with_profile still returns true
        // and the test goes on to the command check at its end.
        ASSERT_TRUE(getStorageProcessorsFromBrisen(p, processors, error)) << error;
        ASSERT_EQ(processors.size(), 2u);
        EXPECT_EQ(processors[0].getVasaProcessor()->uniqueId, kNode0);
        EXPECT_EQ(processors[1].getVasaProcessor()->uniqueId, kNode1);
        EXPECT_EQ(processors[0].getVasaProcessor()->spIdentifiers, (std::vector<std::string>{"node 0", "discnode0"}));
        EXPECT_EQ(processors[1].getVasaProcessor()->spIdentifiers, (std::vector<std::string>{"node 1", "discnode1"}));
        EXPECT_EQ(processors[0].getNodeId(), 0);
        EXPECT_EQ(processors[1].getNodeId(), 1);
    }));
    // Both processors come out of a single getsys reply; a command per node would show up here.
    EXPECT_EQ(commands(), std::vector<std::string>{"{getsys }\n"});
}

TEST_F(Builders, PortsOfTheSessionsInitiatorsEachOnce) {
    bool ok = false;
    std::string error = "stale";
    const std::string fc = "4949:fcp:";
    // The simulated array's WWN of the FC port at n:0:p.
    auto wwn = [](int node, int port) {
        char buf[32];
        // For 0:0:1 this gives 2000000100AA7D55: 20, node 00, 00, port 01, 00AA, then 7D55, the
        // low 16 bits of 1604949 (0x187D55).
        std::snprintf(buf, sizeof buf, "20%02X00%02X00AA%04X", node, port, 1604949 & 0xffff);
        return std::string(buf);
    };
    std::vector<std::string> host = ports_of(esxa(), ok, error);
    EXPECT_TRUE(ok);
    // `error` went in as "stale", so the builder has to clear it on success; a caller that logs it
    // would otherwise show an old message.
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(host, (std::vector<std::string>{fc + wwn(0, 1) + " {0:0:1} node0", fc + wwn(1, 1) + " {1:0:1} node1"}));
    EXPECT_EQ(commands(), (std::vector<std::string>{"{getport }\n", "{getiscsiport }\n", "{gethost }\n"}));

    // esxa and esxb share 0:0:1: listed once; the iSCSI port of a lower-case name is found.
    std::vector<std::string> all = ports_of(every_host(), ok, error);
    EXPECT_TRUE(ok);
    // The iSCSI port has no WWN, so its unique id carries the iSCSI name instead. The parent node
    // agrees with the first number of the position: {1:2:1} is on node 1.
    EXPECT_EQ(all, (std::vector<std::string>{fc + wwn(0, 1) + " {0:0:1} node0", fc + wwn(0, 2) + " {0:0:2} node0",
                                             fc + wwn(1, 1) + " {1:0:1} node1",
                                             "4949:isp:iqn.2026-01.test.qorsim:sn.1604949.121 {1:2:1} node1"}));

    // An empty result is a success here, unlike an array that lists no ports or no hosts, for
    // which the builder returns false.
    EXPECT_TRUE(ports_of({}, ok, error).empty());
    EXPECT_TRUE(ok) << "no initiator reaches no port";
}

TEST_F(Builders, PortRecordFields) {
    ASSERT_TRUE(with_profile(every_host(), [&](VasaSessionProfile *p) {
        std::vector<QorStoragePort> ports;
        std::string error;
        ASSERT_TRUE(getStoragePortsFromBrisen(p, ports, error));
        // Fatal, because the checks below index ports 0 and 3.
        ASSERT_EQ(ports.size(), 4u);
        const Vasa_StoragePort &fc = *ports[0].getVasaPort();
        EXPECT_EQ(fc.portType, BLOCK_FC);
        EXPECT_EQ(fc.uniqueId, "4949:fcp:" + fc.portWwn);
        EXPECT_FALSE(fc.nodeWwn.empty());
        EXPECT_TRUE(fc.iscsiIdentifier.empty());
        // The position without braces, though alternateName of the same port holds {0:0:1}.
        EXPECT_EQ(ports[0].getLpId(), "0:0:1");
        const Vasa_StoragePort &iscsi = *ports[3].getVasaPort();
        EXPECT_EQ(iscsi.portType, BLOCK_ISCSI);
        EXPECT_EQ(iscsi.iscsiIdentifier, "iqn.2026-01.test.qorsim:sn.1604949.121");
        EXPECT_TRUE(iscsi.portWwn.empty() && iscsi.nodeWwn.empty());
        EXPECT_EQ(ports[3].getLpId(), "1:2:1");
        EXPECT_EQ(ports[3].getParentNodeId(), 1);
    }));
}

TEST_F(Builders, PortsRefusedOrNothingToBuildFrom) {
    for (const char *cmd : {"getport", "getiscsiport", "gethost"}) {
        // Status 1 makes the reply a failure and the braces hold its text. A canned reply serves
        // once: the second round expects the getiscsiport text, so the getport refusal of the
        // first must be used up by then.
        answer(std::string("{") + cmd + " ", "1 {refused by the array: " + std::string(cmd) + "}");
        bool ok = true;
        std::string error;
        EXPECT_TRUE(ports_of(esxa(), ok, error).empty());
        EXPECT_FALSE(ok) << cmd;
        EXPECT_EQ(error, "refused by the array: " + std::string(cmd)) << cmd;
    }
    // No ports at all, then ports without a host: false with no error text.
    answer("{getport ", "0 {}");
    answer("{getiscsiport ", "0 {}");
    bool ok = true;
    std::string error = "stale";
    EXPECT_TRUE(ports_of(esxa(), ok, error).empty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "");
    answer("{gethost ", "0 {}");
    // Set back to true so that the false below comes from this call and not from the one before.
    ok = true;
    EXPECT_TRUE(ports_of(esxa(), ok, error).empty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "");
}

TEST_F(Builders, VlunsOfTheSessionsInitiators) {
    auto vluns_of = [&](const std::vector<Vasa_HostInitiatorInfo> &initiators) {
        std::vector<std::string> out;
        EXPECT_TRUE(with_profile(initiators, [&](VasaSessionProfile *p) {
            std::vector<QorVLunType> vluns;
            std::string error;
            EXPECT_TRUE(getVlunsUsedByArray(p, vluns, error)) << error;
            for (const QorVLunType &v : vluns) out.push_back(v.vname + "@" + v.port);
        }));
        return out;
    };
    // One row per path of esxa, each once although two initiators are named; no sub-LUN.
    EXPECT_EQ(vluns_of(esxa()), (std::vector<std::string>{"va@0:0:1", "va@1:0:1"}));
    // One listing serves all the initiators: the array's filter drops the sub-LUNs, and the choice
    // by initiator is made on the reply.
    EXPECT_EQ(commands(), std::vector<std::string>{"{getvlun  -filter isSublun=No}\n"});
    EXPECT_EQ(vluns_of({initiator("", "", "iqn.1998-01.TEST:esxi")}), std::vector<std::string>{"vi@1:2:1"});
    // vb shares port 0:0:1 with va, so a row stands for a volume and a port together; merging by
    // port alone would lose one of them.
    EXPECT_EQ(vluns_of(every_host()),
              (std::vector<std::string>{"va@0:0:1", "va@1:0:1", "vb@0:0:1", "vi@1:2:1", "vo@0:0:2"}));
    EXPECT_TRUE(vluns_of({}).empty());
    // A prefix of a name is another initiator.
    EXPECT_TRUE(vluns_of({initiator("10000000c9aa000")}).empty());

    answer("{getvlun ", "1 {no vluns today}");
    ASSERT_TRUE(with_profile(esxa(), [&](VasaSessionProfile *p) {
        std::vector<QorVLunType> vluns;
        std::string error;
        EXPECT_FALSE(getVlunsUsedByArray(p, vluns, error));
        EXPECT_EQ(error, "no vluns today");
    }));
}

// 10 is binary 1010, two bits, so it is taken as node number 10; 32 is a single bit and gives node
// 5. Neither agrees with the pos values 0 and 1, which shows that the node comes from the mask.
class OddNodes : public DiscoveryTest {
protected:
    OddNodes()
        : DiscoveryTest("system name=discarray id=4949 sernum=1604949\n"
                        "node pos=0 hname=n0 nodepos_bitmask=10\n"
                        "node pos=1 hname=n1 nodepos_bitmask=32\n"
                        "user name=u1 password=pw1 domain=all priv=super\n") {}
};

TEST_F(OddNodes, AMaskOfSeveralBitsIsReadAsTheNodeNumber) {
    Vasa_HttpCookies c = session({});
    VasaSessionGuard s;
    Vasa_VASAFault f;
    ASSERT_TRUE(s.borrow(c, f));
    std::vector<QorStorageProcessor> processors;
    std::string error;
    const std::string log = vptest::logged([&] {
        ASSERT_TRUE(getStorageProcessorsFromBrisen(s.profile(), processors, error)) << error;
    });
    ASSERT_EQ(processors.size(), 2u);
    // The unique id holds the mask in hex followed by the node's name: 10 is a, giving an0, and 32
    // is 20, giving 20n1. The identifiers hold the node number in hex instead, "node a" and "node
    // 5".
    EXPECT_EQ(processors[0].getVasaProcessor()->uniqueId, "4949:node:an0");
    EXPECT_EQ(processors[0].getVasaProcessor()->spIdentifiers, (std::vector<std::string>{"node a", "n0"}));
    EXPECT_EQ(processors[0].getNodeId(), 10);
    EXPECT_EQ(processors[1].getVasaProcessor()->uniqueId, "4949:node:20n1");
    EXPECT_EQ(processors[1].getVasaProcessor()->spIdentifiers, (std::vector<std::string>{"node 5", "n1"}));
    EXPECT_EQ(processors[1].getNodeId(), 5);
    EXPECT_NE(log.find("WARN"), std::string::npos) << log;
    EXPECT_NE(log.find("nodepos_bitmask 10 is not one position bit"), std::string::npos) << log;
    // A mask of one bit needs no fallback and must not be warned about.
    EXPECT_EQ(log.find("nodepos_bitmask 32"), std::string::npos) << log;

    answer("{getsys ", "0 {}");
    // Emptied so that the last check can show that neither failed call adds a processor.
    processors.clear();
    EXPECT_FALSE(getStorageProcessorsFromBrisen(s.profile(), processors, error)) << "no system record";
    answer("{getsys ", "1 {getsys refused}");
    EXPECT_FALSE(getStorageProcessorsFromBrisen(s.profile(), processors, error));
    EXPECT_EQ(error, "getsys refused");
    EXPECT_TRUE(processors.empty());
}

}  // namespace
