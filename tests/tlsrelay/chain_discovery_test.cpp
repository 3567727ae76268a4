// Discovery, policy, storage DRS and statistics through the whole chain in SOAP 1.1 and 1.2: zeep
// with CA1's client certificate, tlsrelay, the engine host and the provider on the simulated
// array. Every operation answers as it should for good input, none is missing from the build, and
// every body validates against the schema.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "chain_fixture.h"

namespace gwtest {
namespace {

const char kUser[] = "discuser";
const char kPassword[] = "disc-pw";
const char kArrayUid[] = "5180:array:5180";
const char kHostWwn[] = "10000000c9d05181";

const std::string kSeed = std::string("system name=discchain id=5180 sernum=1605180 systemmodel={Sim 9000}"
                                      " wwn=2FF70002AC001B5D\n"
                                      "node pos=0 hname=disc-node0\n"
                                      "node pos=1 hname=disc-node1\n"
                                      "version name={System Manager} internal_version=4.2.1.512\n"
                                      "cpg name=vvol_disc id=1 uuid=33333333-0000-0000-0000-000000005180"
                                      " sdgrow.gargs={-t r5 -devtype FC} sdgrow.glimit=0\n"
                                      "ports nodes=2 fc=2 iscsi=1\n"
                                      "host name=disc-esx fc={10000000C9D05181 0:0:1}\n"
                                      // The host's LUN on a CPG of its own; VVols go to the one named for them.
                                      "cpg name=lun-cpg id=2 uuid=33333333-0000-0000-0000-000000005181"
                                      " sdgrow.gargs={-t r1 -devtype SSD} sdgrow.glimit=0\n"
                                      "vv name=disc-lun id=900 usr_cpg_name=lun-cpg sizemb=2048 tptype=none"
                                      " wwn=60002AC0000000000000038400005180\n"
                                      "vlun vv=disc-lun lun=1 host=disc-esx\n"
                                      "user name=") +
                          kUser + " password={" + kPassword + "} domain=all priv=super\n";

// The line of the call `label`: what followed "RESULT " or "FAULT ".
std::string answer(const std::string &out, const std::string &label) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("CALL " + label + " ", 0) != 0) continue;
        size_t at = line.find(" RESULT ");
        if (at == std::string::npos) at = line.find(" FAULT ");
        return at == std::string::npos ? line : line.substr(at + 1);
    }
    return "no call " + label;
}

TEST_F(WholeChain, DiscoveryPolicyDrsAndStatisticsInBothSoapVersions) {
    ASSERT_TRUE(start(kSeed));
    const Certs &c = Certs::get();
    const std::string bodies = h.root + "/bodies";
    std::filesystem::create_directories(bodies);
    const std::string notImplemented = "FAULT NotImplemented Not implement";
    // Each call's label and the beginning of its answer.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"arrays", "RESULT list 1"},
        {"processors", "RESULT list 2"},
        {"ports", "RESULT list 1"},
        {"processors-of-array", "RESULT list 2"},
        {"ports-of-processor", "RESULT list 2"},
        {"count", "RESULT 1"},
        {"ids", "RESULT list 2"},
        {"capabilities", "RESULT list 96"},
        {"lun-ids", "RESULT list 1"},
        {"luns", "RESULT list 1"},
        {"luns-of-port", "RESULT list 1"},
        {"capability-of-lun", "RESULT list 1"},
        {"file-systems", notImplemented},
        {"capability-of-fs", notImplemented},
        {"fs-ids", notImplemented},
        {"schema", "RESULT list 1"},
        {"profiles", "RESULT list 2"},
        {"containers", "RESULT list 1"},
        {"resources", "RESULT list 2"},
        {"defaults", "RESULT list "},
        {"create", "RESULT task createVirtualVolume Success result=naa."},
        {"compliance", "RESULT list "},
        {"update", "RESULT task updateStorageProfileForVirtualVolume Success"},
        {"drs", "RESULT True"},
        {"drs-ex", notImplemented},
        {"statistics-context", "RESULT -"},
        {"statistics-of-entity", notImplemented},
        {"statistics-manifest", notImplemented},
        {"backing-pools", notImplemented},
        {"delete", "RESULT -"},
    };
    for (const char *version : {"11", "12"}) {
        SCOPED_TRACE(std::string("SOAP ") + version);
        const std::string out = shell("/usr/bin/python3 '" DISCOVERY_ZEEP "' '" VASA_WSDL "' '" + endpoint() + "' " +
                                          version + " '" + bodies + "' '" + c.ca1 + "' '" + c.client1.cert + "' '" +
                                          c.client1.key + "' " + kUser + " " + kPassword + " " + kArrayUid + " " +
                                          kHostWwn + " 2>&1",
                                      true);
        EXPECT_EQ(out.find("not available in this build"), std::string::npos) << out;
        for (const auto &e : expected)
            EXPECT_EQ(answer(out, e.first).rfind(e.second, 0), 0u)
                << e.first << ": " << answer(out, e.first) << "\n" << out;
    }
    // Every body that came back, response or fault, against the schema.
    std::string files;
    size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(bodies)) {
        files += " '" + entry.path().string() + "'";
        ++count;
    }
    EXPECT_GE(count, 2 * expected.size());
    const std::string report = shell("xmllint --noout --schema '" VASA2_XSD "'" + files + " 2>&1; echo rc=$?", true);
    EXPECT_NE(report.find("rc=0"), std::string::npos) << report;
}

}  // namespace
}  // namespace gwtest
