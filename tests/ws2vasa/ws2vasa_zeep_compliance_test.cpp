// Compliance results and the profile update of a VVol through zeep, built from the project's
// vasaService.wsdl, against the engine host running the provider's library on the simulated array
// (plain HTTP, client certificates unchecked), in SOAP 1.1 and 1.2. Every response and fault body
// validates against vasa.xsd.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "qorsim.h"
#include "sim_model.h"
#include "vasa_paths.h"
#include "zeep_host.h"
#include "zeep_output.h"

namespace {

// Serves both as the CPG's uuid and as the profile id stored on the first volume.
const char kCpg[] = "77777777-0000-0000-0000-000000000001";
const char kNew[] = "66666666-0000-0000-0000-000000000001";
const char kVvol[] = "naa.60AB0000000000000000000000000051";
const char kBare[] = "naa.60AB0000000000000000000000000052";

// The first volume carries a profile, a generation and a CPG in its key values, the second only
// its type. That is why the bare volume's compliance comes back as unknown. The first also starts
// with isPolZeroPageDetect=1, which the update has to change.
const std::string kSeed = std::string(
                              "system name=zcarray id=5154 sernum=1605154\n"
                              "user name=u1 password=pw1 domain=all priv=super\n"
                              "cpg name=zcpg id=1 uuid=") +
                          kCpg +
                          " sdgrow.gargs={-t r5 -devtype FC} sdgrow.glimit=0\n"
                          "vv name=dat-zeep-00000051 id=51 usr_cpg_name=zcpg snp_cpg_name=zcpg sizemb=1024"
                          " wwn=60AB0000000000000000000000000051 tptype=snap isPolZeroPageDetect=1"
                          " kv.VP-MD-VMW_VVolType=Data kv.VP-SP-vmw-profileId=" +
                          kCpg +
                          " kv.VP-SP-vmw-generationId=0 kv.VP-SP-vexa-cpg=zcpg\n"
                          "vv name=dat-bare-00000052 id=52 usr_cpg_name=zcpg sizemb=1024"
                          " wwn=60AB0000000000000000000000000052 kv.VP-MD-VMW_VVolType=Data\n";

using zeepout::call;
using zeepout::lines;

// One host and one simulated array serve both passes, so what the SOAP 1.1 pass stores is still
// there for SOAP 1.2. The order of the versions matters.
TEST(ZeepCompliance, ResultsAndAnUpdateInBothSoapVersions) {
    ZeepHost zh;
    ASSERT_EQ(zh.start(kSeed), "");
    SimHarness &h = zh.h;
    const std::string update = "updateStorageProfileForVirtualVolume", query = "queryComplianceResult";
    for (int version : {11, 12}) {
        SCOPED_TRACE("SOAP " + std::to_string(version));
        const std::string out = zh.run(ZEEP_COMPLIANCE, version, std::string(kVvol) + " " + kBare);
        // The first run finds the profile the volume was made with, the second the one it gave it.
        const std::string stored = version == 11 ? kCpg : kNew;
        const std::string fine = " True True None 0 False 0";  // checkTime, healthy, no ETA, progress 0
        EXPECT_EQ(lines(out, "RESULT stored"),
                  std::vector<std::string>{std::string(kVvol) + " compliant " + stored + " False" + fine})
            << out;
        EXPECT_EQ(lines(out, "RESULT bare"),
                  std::vector<std::string>{std::string(kBare) + " unknown " + kNew + " True" + fine});
        EXPECT_TRUE(lines(out, "RESULT none").empty());
        // An answer with no results is still a success: there are no result lines, yet the call's
        // own entry begins with RESULT, not FAULT.
        EXPECT_EQ(call(out, "none", query).rfind("RESULT", 0), 0u) << out;
        EXPECT_EQ(call(out, "malformed", query), "FAULT NotFound Not found");
        EXPECT_EQ(call(out, "update-no-cookie", update),
                  "FAULT StorageFault ADB conversion error. Details: Http cookie header is NULL");
        // The task is already finished in the reply, at Success and 100, so the checks below need
        // no polling.
        EXPECT_EQ(lines(out, "TASK update"),
                  std::vector<std::string>{"updateStorageProfileForVirtualVolume Success True 100"})
            << out;
        EXPECT_EQ(call(out, "update-maybe", update), "FAULT InvalidProfile Invalid profile");
        EXPECT_EQ(call(out, "update-gone", update), "FAULT NotFound Not found");
        // Both results are for the same volume and carry the new profile, one compliant and one
        // unknown with its flag True. The outer parentheses keep the macro from splitting the list
        // at its comma.
        EXPECT_EQ(lines(out, "RESULT after"),
                  (std::vector<std::string>{std::string(kVvol) + " compliant " + kNew + " False" + fine,
                                            std::string(kVvol) + " unknown " + kNew + " True" + fine}));
        // Held while the model is read and released at the end of the pass, before the next client
        // run needs the array.
        auto lock = h.sim.modelLock();
        for (const auto &entry : h.sim.model().volumes.volumes)
            if (entry.second.get("name") == "dat-zeep-00000051") {
                // Seeded as 1, so the first pass shows the change; the second shows that it stays
                // 0.
                EXPECT_EQ(entry.second.get("isPolZeroPageDetect"), "0");
            }
    }
    size_t count = 0;
    EXPECT_EQ(zh.invalid_bodies(&count), "");
    // At least ten bodies for each SOAP version, so the empty list of invalid ones cannot come
    // from having checked nothing.
    EXPECT_GE(count, 2u * 10);
}

}  // namespace
