// The LUN operations through zeep, built from the project's vasaService.wsdl, against the engine
// host running the provider's library on the simulated array (plain HTTP, client certificates
// unchecked), in SOAP 1.1 and 1.2, for one ESX host's session. Every response and fault body
// validates against vasa.xsd, and the array heard only fixed commands and its own volume names.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "zeep_host.h"
#include "zeep_output.h"

namespace {

// esxa reaches two FC ports; base is exported through both twice over, thin and snap once; a
// sub-LUN and another host's volume are no LUNs of esxa.
const char kSeed[] =
    "system name=lunarray id=5050 sernum=1605050 wwn=2FF70002AC0013BA\n"
    "node pos=0 hname=n0\nnode pos=1 hname=n1\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "ports nodes=2 fc=2 iscsi=1\n"
    "host name=esxa id=1 fc={10000000C9AA0001 0:0:1} fc={10000000C9AA0002 1:0:1}\n"
    "host name=other id=2 fc={10000000C9CC0001 0:0:2}\n"
    "cpg name=fcr5 id=1 sdgrow.gargs={-t r5 -devtype FC}\n"
    "cpg name=ssdr6 id=2 sdgrow.gargs={-t r6 -devtype SSD}\n"
    "cpg name=nlr1 id=3 sdgrow.gargs={-t r1 -devtype NL}\n"
    "rcopy\nrcopytarget tarname=remote1\nrcopygroup grpname=g1 grptarget=remote1\n"
    "rcopyvv group=g1 vvname=thin vvid=21\n"
    "vv name=base id=20 usr_cpg_name=fcr5 tptype=none sizemb=1024\n"
    "vv name=thin id=21 usr_cpg_name=ssdr6 tptype=snap sizemb=2\n"
    "vv name=snap id=22 usr_cpg_name=fcr5 snp_cpg_name=nlr1 prnt=20 copyofid=20\n"
    "vv name=bound id=23 usr_cpg_name=fcr5\n"
    "vv name=hidden id=24 usr_cpg_name=fcr5\n"
    "vlun vv=base lun=1 host=esxa\nvlun vv=thin lun=2 host=esxa\nvlun vv=snap lun=3 host=esxa\n"
    "vlun vv=base lun=4 host=esxa\nvlun vv=bound lun=5 host=esxa sublun=yes\nvlun vv=hidden lun=6 host=other\n";

using zeepout::call;
using zeepout::lines;

std::string wwn(int id) {
    char text[40];
    std::snprintf(text, sizeof text, "6%015lX%016lX", 0x5E1F00ul, static_cast<unsigned long>(id));
    return text;
}

TEST(ZeepLuns, OneHostInBothSoapVersions) {
    ZeepHost zh;
    ASSERT_EQ(zh.start(kSeed), "");
    SimHarness &h = zh.h;
    const std::string base = "5050:vv:" + wwn(20), thin = "5050:vv:" + wwn(21), snap = "5050:vv:" + wwn(22);
    const std::string refused = "FAULT InvalidArgument Invalid argument";
    for (int version : {11, 12}) {
        SCOPED_TRACE("SOAP " + std::to_string(version));
        const std::string out = zh.run(ZEEP_LUNS, version, "5050:array:5050 10000000c9aa0001 10000000c9aa0002");
        EXPECT_EQ(lines(out, "IDS"), std::vector<std::string>{"3 " + base + "," + thin + "," + snap}) << out;
        EXPECT_EQ(lines(out, "COUNT"), std::vector<std::string>{"3"});
        EXPECT_EQ(call(out, "ids-no-array", "queryUniqueIdentifiersForLuns"), refused);
        // Asked in reverse, answered in the host's order; no backing configuration.
        EXPECT_EQ(lines(out, "LUN"),
                  (std::vector<std::string>{
                      base + " naa." + wwn(20) + " base False Green 1024 1024 " + wwn(20) + ",20,base -",
                      thin + " naa." + wwn(21) + " thin True Green 2 2 " + wwn(21) + ",21,thin -",
                      snap + " naa." + wwn(22) + " snap True Green None 0 " + wwn(22) + ",22,snap -"}))
            << out;
        EXPECT_EQ(call(out, "luns-none", "queryStorageLuns"), refused);
        for (const char *odd : {"luns-odd-0", "luns-odd-1", "luns-odd-2"}) {
            const std::string answer = call(out, odd, "queryStorageLuns");
            EXPECT_TRUE(answer == "RESULT -" || answer == "RESULT list 0" || answer == refused) << odd << " " << answer;
        }
        EXPECT_EQ(lines(out, "ASSOC caps"), (std::vector<std::string>{base + " FullBaseFCR5NoRC",
                                                                      thin + " ThinBaseSSDR6RC",
                                                                      snap + " ThinVCpyNLR1NoRC"}));
        EXPECT_EQ(call(out, "caps-twice", "queryAssociatedCapabilityForLun"), refused);
        const std::vector<std::string> ports = lines(out, "ASSOC ports");
        ASSERT_EQ(ports.size(), 2u) << out;
        for (const std::string &p : ports) EXPECT_EQ(p.substr(p.find(' ') + 1), base + "," + thin + "," + snap);
        EXPECT_EQ(call(out, "ports-node", "queryAssociatedLunsForPort"), refused);
    }
    // Every body that came back, response or fault, against the schema.
    EXPECT_EQ(zh.invalid_bodies(), "");
    // The array heard fixed commands and its own volume names, nothing a client wrote.
    for (const std::string &c : h.commands()) {
        const bool volumes = c.rfind("{getvv -showbulkvvs ", 0) == 0;
        EXPECT_TRUE(c.find('\n') == c.size() - 1) << c;
        if (volumes) {
            EXPECT_EQ(c.find_first_not_of("{}getv -showbulkvsnapthinbase\n"), std::string::npos) << c;
        }
    }
}

}  // namespace
