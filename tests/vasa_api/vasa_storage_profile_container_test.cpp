// getStorageProfileArgs on a real storage container (its profile check, default profile and
// default CPG), with the array's disk and space answers from the simulated array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_storage_profile.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vvol_test_support.h"

namespace {

const char kUuid[] = "0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22";

// The NL disk has more free space than the FC one, 200 against 100, yet the table below expects
// c1, the FC group, as the default. Changing these amounts can change which CPG is picked.
const char kSeed[] =
    "system name=simarray id=77\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "pd id=1 devtype=FC size=1000 free=100\n"
    "pd id=2 devtype=NL size=1000 free=200\n";

// Id and uuid are derived from the name, so "c1" gives "id-c1" and "uuid-c1" and two groups with
// different names never share either. The domain "d1" has to agree with the name and user domain
// that container() sets.
QorCpgType cpg(const char *name, const char *gargs) {
    QorCpgType c;
    c.name = name;
    c.id = std::string("id-") + name;
    c.uuid = std::string("uuid-") + name;
    c.domain = "d1";
    c.sdgrow.gargs = gargs;
    c.sdgrow.glimit = "1000";
    c.usrusedr = "0";
    c.shdvcnt = "0";
    c.aocfgid = "-";
    return c;
}

class ProfileOnContainerTest : public VvolSimTest {
protected:
    ProfileOnContainerTest() : VvolSimTest(kSeed) {}
    // Builds a container offering c1 and c2, each entry keyed by the uuid of its CPG. A profile
    // names a CPG by its name instead, as onC2 does with "c2".
    QorStorageContainer container() {
        QorStorageContainer sc;
        sc.uniqueId = "sc-1";
        sc.name = "d1";
        std::vector<QorStorageContainerCapabilityToCpgMap> entries;
        for (const QorCpgType &p : {cpg("c1", "-t r1 -devtype FC"), cpg("c2", "-t r5 -devtype NL")}) {
            QorStorageContainerCapabilityToCpgMap m;
            m.capabilityId = p.uuid;
            m.memberProperties = p;
            entries.push_back(m);
        }
        sc.setCapabilityCpgs(entries);
        sc.setUserDomainName("d1");
        sc.setCredential(cred());
        return sc;
    }
};

TEST_F(ProfileOnContainerTest, DefaultsValidationAndTheProfilesOwnCpg) {
    const QorStorageContainer sc = container();
    pbt::Profile null, idOnly, onC2, unknownCpg;
    idOnly.id(kUuid, 3);
    onC2.id(kUuid, 4).prop("cpg", pbt::str("c2"));
    unknownCpg.id(kUuid, 4).prop("cpg", pbt::str("nope"));
    const struct {
        const char *what;
        // The rows hold references, so the four profiles must be declared before the table and
        // outlive it.
        const Vasa_StorageProfile &profile;
        APIType api;
        bool ok;
        Vasa_VASAFaultEnum kind;
        std::string userCpg, kv;
    } rows[] = {
        {"create without a profile: the default CPG, no profile keys", null.p, CREATE, true, SUCCESS, "c1",
         "VP-MD-VMW_VVolName=vm1,"},
        {"clone with a profile id only: the default CPG, the id kept", idOnly.p, CLONE, true, SUCCESS, "c1",
         std::string("VP-MD-VMW_VVolName=vm1,VP-SP-vmw-profileId=") + kUuid + ",VP-SP-vmw-generationId=3,"},
        {"create on the profile's own CPG", onC2.p, CREATE, true, SUCCESS, "c2",
         std::string("VP-MD-VMW_VVolName=vm1,VP-SP-vmw-profileId=") + kUuid +
             ",VP-SP-vmw-generationId=4,VP-SP-vexa-cpg=c2,"},
        {"a CPG the container does not offer", unknownCpg.p, CREATE, false, INVALID_PROFILE, "", ""},
    };
    for (const auto &row : rows) {
        // Outputs are new for each row. The refused row therefore expects an empty CPG name, with
        // nothing carried over from the c2 row before it.
        StorageProfileArgs args;
        std::string kv;
        Vasa_VASAFault fault;
        EXPECT_EQ(getStorageProfileArgs(sc, QorVVType(), {}, row.profile, {{"VMW_VVolName", "vm1"}}, row.api,
                                        VVOL_DATA, 64, args, kv, fault),
                  row.ok)
            << row.what << ": " << fault.getMessage();
        EXPECT_EQ(fault.getFaultId(), row.kind) << row.what;
        EXPECT_EQ(args.userCpgName, row.userCpg) << row.what;
        // The metadata pair comes first, with "VP-MD-" put before its name, then the profile's id,
        // generation and capability keys. Each pair ends in a comma, the last one too.
        EXPECT_EQ(kv, row.kv) << row.what;
    }
}

}  // namespace
