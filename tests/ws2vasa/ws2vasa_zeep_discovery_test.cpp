// Discovery through zeep, built from the project's vasaService.wsdl, against the engine host running
// the provider's library on the simulated array (plain HTTP, client certificates unchecked), in
// SOAP 1.1 and 1.2: an ESX host's session, a session naming every host's initiators and one naming
// none. Every response and fault body validates against vasa.xsd.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vasa_paths.h"
#include "zeep_host.h"
#include "zeep_output.h"

namespace {

// Two nodes, four FC and two iSCSI ports; esxa and esxb share the FC port 0:0:1, esxi's iSCSI name
// is lower case, "other" is named by one session only.
const char kSeed[] =
    "system name=discarray id=4949 sernum=1604949 wwn=2FF70002AC01355B\n"
    "node pos=0 hname=discnode0\n"
    "node pos=1 hname=discnode1\n"
    "version name={System Manager} internal_version=4.9.1.49\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "ports nodes=2 fc=2 iscsi=1\n"
    "host name=esxa id=1 fc={10000000C9AA0001 0:0:1} fc={10000000C9AA0002 1:0:1}\n"
    "host name=esxb id=2 fc={10000000C9BB0001 0:0:1}\n"
    "host name=esxi id=3 iscsi={iqn.1998-01.test:esxi 1:2:1 10.0.0.13}\n"
    "host name=other id=4 fc={10000000C9CC0001 0:0:2}\n"
    "vv name=va id=10 wwn=60002AC0000000000000000A00004949\n"
    "vv name=vb id=11 wwn=60002AC0000000000000000B00004949\n"
    "vv name=vi id=12 wwn=60002AC0000000000000000C00004949\n"
    "vlun vv=va lun=1 host=esxa\n"
    "vlun vv=vb lun=2 host=esxb\n"
    "vlun vv=vi lun=3 host=esxi\n";

using zeepout::call;
using zeepout::lines;

// Builds the id the provider should give an FC port, from its node and the last part of its n:s:p
// position. The tail is the low 16 bits of the seed's serial number: 1604949 & 0xffff is 0x7D55,
// so fc(0, 1) gives 4949:fcp:2000000100AA7D55 and fc(1, 1) gives 4949:fcp:2001000100AA7D55. A seed
// with another id or sernum needs the same change here.
std::string fc(int node, int port) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "4949:fcp:20%02X00%02X00AA%04X", node, port, 1604949 & 0xffff);
    return buf;
}

// One host and one array serve both SOAP versions, so the second pass must give the same answers
// as the first; nothing here may change the array between passes. The client prints one line per
// call or result, and the checks pick lines by their leading words, with s0, s1 and s2 standing
// for the three sessions in the order they are passed to the client.
TEST(ZeepDiscovery, ThreeSessionsInBothSoapVersions) {
    ZeepHost zh;
    ASSERT_EQ(zh.start(kSeed), "");
    SimHarness &h = zh.h;
    // One message catalog for queryCatalog.
    const std::string locale = h.root + "/opt/zizuru/http_doc/locale/en";
    std::filesystem::create_directories(locale);
    // The temporary stream closes at the end of this statement, so the catalog is on disk before
    // the client asks for it.
    std::ofstream(locale + "/alarm.vmsg") << "catalog";
    // The trailing 121 corresponds to the port's position 1:2:1 in the seed.
    const std::string isp = "4949:isp:iqn.2026-01.test.qorsim:sn.1604949.121";
    // The number in a node's id is its position plus one: pos 0 gives node:1, though the same node
    // is described as "node 0" below.
    const std::string n0 = "4949:node:1discnode0", n1 = "4949:node:2discnode1";
    for (int version : {11, 12}) {
        SCOPED_TRACE("SOAP " + std::to_string(version));
        const std::string out = zh.run(
            ZEEP_DISCOVERY, version,
            "4949:array:4949 host:10000000c9aa0001,10000000c9aa0002"
            " vc:10000000c9aa0001,10000000c9aa0002,10000000C9BB0001,IQN.1998-01.TEST:ESXI,10000000c9cc0001 vc:");
        // Refused before the cookies: there are none.
        EXPECT_EQ(call(out, "bad-type", "getNumberOfEntities"), "FAULT InvalidArgument Invalid argument") << out;
        EXPECT_EQ(call(out, "lun-ids", "queryUniqueIdentifiersForEntity"), "FAULT InvalidArgument Invalid argument");
        // One setContext per session; without all three the checks below would compare missing
        // output, so the test stops here.
        ASSERT_EQ(lines(out, "CALL open setContext RESULT").size(), 3u) << out;

        // The array's record, whoever asks; the transports the session's ports carry.
        const std::string record = "4949:array:4949 discarray Kelmdata VV 4.9.1.49 1604949 ";
        const std::string rest = " BlockDeviceProfile,CapabilityProfile,VirtualVolumeProfile,"
                                 "ProfileBasedManagementProfile 255";
        EXPECT_EQ(lines(out, "ARRAY s0"), std::vector<std::string>{record + "FC" + rest}) << out;
        EXPECT_EQ(lines(out, "ARRAY s1"), std::vector<std::string>{record + "FC,ISCSI" + rest});
        // A session without initiators still gets the array's record, with "-" where the
        // transports would stand.
        EXPECT_EQ(lines(out, "ARRAY s2"), std::vector<std::string>{record + "-" + rest});
        for (const char *s : {"s0", "s1", "s2"}) {
            EXPECT_EQ(call(out, std::string(s) + "-other-array", "queryArrays"), "FAULT InvalidArgument Invalid argument");
            EXPECT_EQ(call(out, std::string(s) + "-node-as-port", "queryStoragePorts"),
                      "FAULT InvalidArgument Invalid argument");
            EXPECT_EQ(call(out, std::string(s) + "-empty-processor", "queryStorageProcessors"),
                      "FAULT InvalidArgument Invalid argument : Specified identifiers are not valid");
            EXPECT_EQ(call(out, std::string(s) + "-caps-unknown", "queryStorageCapabilities"),
                      "FAULT InvalidArgument Invalid argument");
            // s is a plain char pointer, so one side of the concatenation below has to be made a
            // std::string.
            for (const auto &fs :
                 {std::make_pair("-fs", "queryStorageFileSystems"),
                  std::make_pair("-fs-cap", "queryAssociatedCapabilityForFileSystem"),
                  std::make_pair("-fs-ids", "queryUniqueIdentifiersForFileSystems")})
                EXPECT_EQ(call(out, s + std::string(fs.first), fs.second), "FAULT NotImplemented Not implement");
            // Every processor, in node order, with its position.
            EXPECT_EQ(lines(out, std::string("PROC ") + s),
                      (std::vector<std::string>{n0 + " node 0|discnode0", n1 + " node 1|discnode1"}));
            // One line per pair of array and processor. Like the processor list itself, this does
            // not depend on the session's initiators: s2 sees both nodes too.
            EXPECT_EQ(lines(out, std::string("ASSOC ") + s + "-procs"),
                      (std::vector<std::string>{"4949:array:4949 " + n0, "4949:array:4949 " + n1}));
            const std::vector<std::string> catalogs = lines(out, std::string("CATALOG ") + s);
            ASSERT_EQ(catalogs.size(), 1u) << out;
            // If the path and locale are not found, find returns npos and the whole line is
            // compared with "Alarm", so this checks the module name and the presence of the path
            // together.
            EXPECT_EQ(catalogs[0].substr(0, catalogs[0].find(" /locale/en/alarm.vmsg en ")), "Alarm") << catalogs[0];
            EXPECT_EQ(catalogs[0].substr(catalogs[0].size() - 5), " True") << catalogs[0];
            const std::vector<std::string> caps = lines(out, std::string("CAP ") + s);
            // The line holds the number of capabilities, the first one with its detail, and the
            // last one's id. Of the two spaces after "RAID6," one belongs to the detail and the
            // other separates the fields.
            EXPECT_EQ(caps, std::vector<std::string>{"96 ThinVCpyMxR6NoRC|Thin Provisioned, Virtual Copy, Mixed "
                                                     "Drive, RAID6,  FullBaseFCR0RC"})
                << "zeep strips nothing: the detail ends with \", \"";
        }
        // Ports: each once, the FC ones before the iSCSI one, with their positions.
        const std::vector<std::string> hostPorts = lines(out, "PORT s0");
        // esxa's two initiators sit on 0:0:1 and 1:0:1, hence two ports. The size is asserted
        // because the elements are indexed next.
        ASSERT_EQ(hostPorts.size(), 2u) << out;
        EXPECT_EQ(hostPorts[0].substr(0, hostPorts[0].find(' ')), fc(0, 1));
        EXPECT_NE(hostPorts[0].find(" FC "), std::string::npos) << hostPorts[0];
        EXPECT_NE(hostPorts[0].find(" {0:0:1}"), std::string::npos) << hostPorts[0];
        EXPECT_EQ(hostPorts[1].substr(0, hostPorts[1].find(' ')), fc(1, 1));
        const std::vector<std::string> allPorts = lines(out, "PORT s1");
        // Five initiators give four ports, as esxa and esxb share 0:0:1. The iSCSI port is found
        // although the session spells esxi's name in upper case and the seed in lower case.
        ASSERT_EQ(allPorts.size(), 4u) << out;
        EXPECT_EQ(allPorts[3], isp + " ISCSI None None iqn.2026-01.test.qorsim:sn.1604949.121 {1:2:1}");
        EXPECT_TRUE(lines(out, "PORT s2").empty());
        EXPECT_EQ(lines(out, "ASSOC s0-ports"), (std::vector<std::string>{n0 + " " + fc(0, 1), n1 + " " + fc(1, 1)}));
        // Ports are grouped under the node of their position, so the iSCSI port at 1:2:1 follows
        // node 1's FC port.
        EXPECT_EQ(lines(out, "ASSOC s1-ports"),
                  (std::vector<std::string>{n0 + " " + fc(0, 1) + "," + fc(0, 2), n1 + " " + fc(1, 1) + "," + isp}));
        // Processors without a port for the session are left out rather than listed with nothing
        // behind them.
        EXPECT_TRUE(lines(out, "ASSOC s2-ports").empty());
        // Counts and id lists agree.
        EXPECT_EQ(lines(out, "COUNT s0"), (std::vector<std::string>{"StorageArray 1", "StorageProcessor 2",
                                                                    "StoragePort 2", "StorageLun 1",
                                                                    "StorageCapability 96"}));
        EXPECT_EQ(lines(out, "COUNT s1"), (std::vector<std::string>{"StorageArray 1", "StorageProcessor 2",
                                                                    "StoragePort 4", "StorageLun 3",
                                                                    "StorageCapability 96"}));
        EXPECT_EQ(lines(out, "COUNT s2"), (std::vector<std::string>{"StorageArray 1", "StorageProcessor 2",
                                                                    "StoragePort 0", "StorageLun 0",
                                                                    "StorageCapability 96"}));
        // The sixth count, StorageContainer, is no entity of this profile.
        const std::vector<std::string> s0Counts = lines(out, "CALL s0-count getNumberOfEntities");
        ASSERT_EQ(s0Counts.size(), 6u) << out;
        EXPECT_EQ(s0Counts.back(), "FAULT InvalidArgument Invalid argument");
        // Each line gives the type, the number of ids, then the first and last id; a single array
        // therefore shows the same id twice.
        EXPECT_EQ(lines(out, "IDS s1"),
                  (std::vector<std::string>{"StorageArray 1 4949:array:4949 4949:array:4949",
                                            "StorageProcessor 2 " + n0 + " " + n1, "StoragePort 4 " + fc(0, 1) + " " + isp,
                                            "StorageCapability 96 ThinVCpyMxR6NoRC FullBaseFCR0RC"}));
        // Index 2 is the StoragePort line, in the order listed for s1; an empty list prints "-"
        // for both ids.
        EXPECT_EQ(lines(out, "IDS s2")[2], "StoragePort 0 - -");
    }
    // Every body that came back, response or fault, against the schema.
    size_t count = 0;
    EXPECT_EQ(zh.invalid_bodies(&count), "");
    // An empty set of bodies would also yield no invalid ones, so this lower bound, over both SOAP
    // versions together, shows that the schema check had real input.
    EXPECT_GE(count, 100u);
}

}  // namespace
