// Sub-LUN exports against the simulated array (the exact commands it receives and the exports its
// model then holds), the secondary id encoding, and the release of bind results.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "vasa_vvol/vasa_vvol_sublun.h"
#include "vvol_test_support.h"

namespace {

// Each volume sets up one situation: vv57 has no export, vv1 a plain export to h1 and a sub-LUN to
// h2, vv2 three exports over two hosts, vv3 one export to the host set and one to its member h1,
// and vv4 the same export listed twice. Sub-LUN numbers are 1000000 plus the volume id.
const char kSeed[] =
    "system name=slarray id=36 sernum=1600036 wwn=2FF70002AC01411F\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "host name=h1 fc={10000000C9AABB01 0:0:1}\n"
    "host name=h2 iscsi={iqn.1998-01.test:esx2 1:2:1 10.0.0.12}\n"
    "hostset name=hs member=h1 member=h2\n"
    "vv name=vv57 id=57\n"
    "vv name=vv1 id=1\n"
    "vv name=vv2 id=2\n"
    "vv name=vv3 id=3\n"
    "vv name=vv4 id=4\n"
    "vlun vv=vv1 lun=5 host=h1\n"
    "vlun vv=vv1 lun=1000001 host=h2 sublun=yes\n"
    "vlun vv=vv2 lun=1000002 host=h1 sublun=yes\n"
    "vlun vv=vv2 lun=7 host=h1\n"
    "vlun vv=vv2 lun=1000002 host=h2 sublun=yes\n"
    "vlun vv=vv3 lun=9 host=set:hs\n"
    "vlun vv=vv3 lun=10 host=h1\n"
    "vlun vv=vv4 lun=1000004 host=h1 sublun=yes\n"
    "vlun vv=vv4 lun=1000004 host=h1 sublun=yes\n";

class SubLun : public VvolSimTest {
protected:
    SubLun() : VvolSimTest(kSeed) {}
    using Strings = std::vector<std::string>;
};

// The number is shifted left by 16 bits and added to 0xD20000000000: 1000001 is 0xF4241, giving
// 0xD20F42410000. The last case shows that it is an addition, as 0xFFFFFFFF0000 carries into a
// thirteenth digit where a bitwise OR would not. Parsing stops at the first non-digit, and no
// digits count as 0.
TEST(SecondaryId, Encoding) {
    const struct {
        const char *subLun, *expected;
    } cases[] = {
        {"1000001", "0xD20F42410000"},
        {"1000057", "0xD20F42790000"},
        {"1001234", "0xD20F47120000"},  // volume id 1234
        {"1012345", "0xD20F72790000"},  // volume id 12345
        {"1000000", "0xD20F42400000"},
        {"12x", "0xD200000C0000"},  // the leading digits
        {"", "0xD20000000000"},
        {"x1", "0xD20000000000"},
        {"4294967295", "0x1D1FFFFFF0000"},  // past 32 bits, still exact in 64
    };
    for (const auto &c : cases) EXPECT_EQ(vvol_secondary_id(c.subLun), c.expected) << c.subLun;
}

// Creation lists the volume's exports first and sends createvlun only if this host has no sub-LUN
// yet. unExposed reports whether a new export was made, so it is true on the first call and false
// on the repeat.
TEST_F(SubLun, CreateMakesOrReusesTheHostsSubLun) {
    std::string lun, error;
    bool unExposed = false;
    ASSERT_TRUE(createSubLun(cred(), "vv57", "57", "h1", lun, unExposed, error)) << error;
    EXPECT_EQ(commands(), (Strings{"{getvlun -v vv57  -t}\n", "{createvlun -sublun vv57 1000057 h1}\n"}));
    EXPECT_EQ(lun, "1000057");
    EXPECT_TRUE(unExposed);
    // The model prints an export as lun@host, with +sub appended for a sub-LUN.
    EXPECT_EQ(exports("vv57"), Strings{"1000057@h1+sub"});

    h.sim.clearLog();
    // Preset to the opposite of the expected value, so the check below fails unless the call
    // writes the flag itself.
    unExposed = true;
    ASSERT_TRUE(createSubLun(cred(), "vv57", "57", "h1", lun, unExposed, error)) << error;
    EXPECT_EQ(commands(), Strings{"{getvlun -v vv57  -t}\n"}) << "found, nothing more sent";
    EXPECT_EQ(lun, "1000057");
    EXPECT_FALSE(unExposed);

    // A sub-LUN to another host and a plain export to this one are not this host's sub-LUN.
    h.sim.clearLog();
    ASSERT_TRUE(createSubLun(cred(), "vv1", "1", "h1", lun, unExposed, error)) << error;
    EXPECT_EQ(lastCommand(), "{createvlun -sublun vv1 1000001 h1}\n");
    EXPECT_TRUE(unExposed);
    // The new sub-LUN shares number 1000001 with h2's, since the number depends on the volume
    // alone; the host is what tells them apart.
    EXPECT_EQ(exports("vv1"), (Strings{"5@h1", "1000001@h2+sub", "1000001@h1+sub"}));
}

TEST_F(SubLun, CreateRefusals) {
    // Starts non-empty to show that the call clears the output even when it has nothing to do.
    std::string lun = "stale", error;
    bool unExposed = true;
    // A name missing: success with nothing sent, unExposed untouched.
    for (const auto &names : {std::make_pair("", "h1"), std::make_pair("vv57", "")}) {
        ASSERT_TRUE(createSubLun(cred(), names.first, "57", names.second, lun, unExposed, error));
        EXPECT_TRUE(lun.empty());
    }
    // Starting from false, a call that set the flag despite the missing name would be noticed.
    unExposed = false;
    ASSERT_TRUE(createSubLun(cred(), "", "57", "h1", lun, unExposed, error));
    EXPECT_FALSE(unExposed);
    EXPECT_TRUE(commands().empty());

    // A name that would not stay one word of the raw command.
    EXPECT_FALSE(createSubLun(cred(), "vv57", "57", "h1 -x}", lun, unExposed, error));
    EXPECT_FALSE(createSubLun(cred(), "vv57}{removevv", "57", "h1", lun, unExposed, error));
    EXPECT_TRUE(commands().empty());

    // The array refuses the export, or the listing.
    h.sim.refuse(1, "createvlun", "Host h1 is not in the domain");
    // The listing goes through and only the creation is refused; the array's own text becomes the
    // error, and lun stays empty so that no unusable number is handed out.
    EXPECT_FALSE(createSubLun(cred(), "vv57", "57", "h1", lun, unExposed, error));
    EXPECT_EQ(error, "Host h1 is not in the domain");
    EXPECT_TRUE(lun.empty());
    h.sim.refuse(1, "getvlun", "busy listing");
    EXPECT_FALSE(createSubLun(cred(), "vv57", "57", "h1", lun, unExposed, error));
    EXPECT_EQ(error, "busy listing");
    EXPECT_TRUE(exports("vv57").empty());
}

// Deletion lists the exports first, then removes those that match; an empty LUN widens the match
// to every LUN. The steps build on each other: vv2 loses its sub-LUN to h1 first, then the
// remaining 7@h1.
TEST_F(SubLun, DeleteRemovesTheMatchingExports) {
    std::string error;
    // One LUN to one host: only that export.
    ASSERT_TRUE(deleteVlun(cred(), "vv2", "1000002", "h1", error)) << error;
    EXPECT_EQ(commands(), (Strings{"{getvlun -v vv2 -host h1  -t}\n", "{removevlun vv2 1000002 h1}\n"}));
    EXPECT_EQ(exports("vv2"), (Strings{"7@h1", "1000002@h2+sub"}));
    // No LUN: every export of the volume to that host.
    ASSERT_TRUE(deleteVlun(cred(), "vv2", "", "h1", error)) << error;
    EXPECT_EQ(exports("vv2"), Strings{"1000002@h2+sub"});
    // A host set: the listing on every host, then the set's exports only.
    h.sim.clearLog();
    // For a set the listing carries no -host filter, and the match is on the set's name. The
    // separate export to h1 survives although h1 is a member of hs.
    ASSERT_TRUE(deleteVlun(cred(), "vv3", "", "set:hs", error)) << error;
    EXPECT_EQ(commands(), (Strings{"{getvlun -v vv3  -t}\n", "{removevlun vv3 9 set:hs}\n"}));
    EXPECT_EQ(exports("vv3"), Strings{"10@h1"});
    // No export: true, no removal.
    h.sim.clearLog();
    // A stale text must be cleared, because finding nothing to remove counts as success.
    error = "stale";
    ASSERT_TRUE(deleteVlun(cred(), "vv57", "1000057", "h1", error));
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(commands(), Strings{"{getvlun -v vv57 -host h1  -t}\n"});
    // An empty volume name is a failure here, whereas createSubLun treats it as success with
    // nothing to do.
    EXPECT_FALSE(deleteVlun(cred(), "", "1", "h1", error));
}

TEST_F(SubLun, DeleteStopsAtTheFirstRefusalAndRemovesARepeatedExportOnce) {
    std::string error;
    h.sim.refuse(1, "removevlun", "VLUN is busy");
    // With neither LUN nor host given, all three exports of vv2 match; the refusal of the first
    // removal ends the loop, so all three are still there.
    EXPECT_FALSE(deleteVlun(cred(), "vv2", "", "", error));
    EXPECT_EQ(error, "VLUN is busy");
    EXPECT_EQ(exports("vv2").size(), 3u) << "nothing after the refusal";

    // The array listing one export twice: one removal.
    h.sim.clearLog();
    ASSERT_TRUE(deleteVlun(cred(), "vv4", "", "h1", error)) << error;
    // Two identical rows yield one removevlun; a second would name an export that is already gone.
    EXPECT_EQ(commands(), (Strings{"{getvlun -v vv4 -host h1  -t}\n", "{removevlun vv4 1000004 h1}\n"}));
}

// isVVBound has three results: 0 for no export, 1 for exported with the list filled, and 2 when
// the listing itself fails. A caller testing only for non-zero would take a failed listing for a
// bound volume.
TEST_F(SubLun, BoundAndHostNames) {
    std::vector<vvHostLun> luns;
    EXPECT_EQ(isVVBound(cred(), "vv57", luns), 0);
    EXPECT_EQ(isVVBound(cred(), "vv1", luns), 1);
    ASSERT_EQ(luns.size(), 2u);
    EXPECT_EQ(luns[0].hname + "/" + luns[0].lunid, "h1/5");
    EXPECT_EQ(luns[1].hname + "/" + luns[1].lunid, "h2/1000001");
    h.sim.refuse(1, "getvlun", "no");
    EXPECT_EQ(isVVBound(cred(), "vv1", luns), 2);

    // Keys are port names and values receive the host name. The first two differ from the seed in
    // letter case and must still match; a shorter or longer string must not, and an unmatched
    // entry keeps the value it came with.
    std::map<std::string, std::string> names = {{"10000000c9aabb01", ""},
                                                {"IQN.1998-01.test:esx2", ""},
                                                {"10000000C9AABB", "kept"},
                                                {"10000000C9AABB0102", ""},
                                                {"unknown", "kept"}};
    std::string error;
    ASSERT_TRUE(getHostNamebyWwnOrIscsiName(cred(), names, error)) << error;
    EXPECT_EQ(names["10000000c9aabb01"], "h1");
    EXPECT_EQ(names["IQN.1998-01.test:esx2"], "h2");
    EXPECT_EQ(names["10000000C9AABB"], "kept") << "a prefix is another port";
    EXPECT_EQ(names["10000000C9AABB0102"], "");
    EXPECT_EQ(names["unknown"], "kept");
    h.sim.refuse(1, "gethost", "no hosts for you");
    EXPECT_FALSE(getHostNamebyWwnOrIscsiName(cred(), names, error));
    EXPECT_EQ(error, "no hosts for you");
}

// The release functions free the parts a structure points to and set those pointers to null, but
// not the structure itself, which is why objects on the stack can be passed.
TEST(BindResultRelease, EachPartOnce) {
    free_Vasa_BatchVVolHandleResult(nullptr);
    free_Vasa_VirtualVolumeHandle(nullptr);

    // With one part set and the others null, the release has to cope with each pointer
    // independently.
    Vasa_BatchVVolHandleResult info_only;
    info_only.vvolInfo = new Vasa_VirtualVolumeInfo();
    free_Vasa_BatchVVolHandleResult(&info_only);
    EXPECT_EQ(info_only.vvolInfo, nullptr);
    EXPECT_EQ(info_only.vvolHandle, nullptr);
    EXPECT_EQ(info_only.fault, nullptr);

    // Everything set (the leak checker sees what would be left).
    Vasa_BatchVVolHandleResult all;
    all.vvolHandle = new Vasa_VirtualVolumeHandle();
    // The handle and the fault each own a further allocation, so freeing only the outer objects
    // would leak the in-band id and the string.
    all.vvolHandle->peInBandId = new Vasa_ProtocolEndpointInbandId();
    all.fault = new Vasa_AnyType();
    all.fault->type = ANY_TYPE_INVALID_ARGUMENT;
    all.fault->data = new std::string("Invalid VVolId");
    all.vvolInfo = new Vasa_VirtualVolumeInfo();
    free_Vasa_BatchVVolHandleResult(&all);
    EXPECT_TRUE(!all.vvolHandle && !all.fault && !all.vvolInfo);
    // This works because the first call nulled the pointers; had they been left dangling, each
    // part would be freed twice.
    free_Vasa_BatchVVolHandleResult(&all);  // a second time does nothing

    Vasa_VirtualVolumeHandle handle;
    // Releasing a handle without an in-band id leaves it usable: the same object is then given one
    // and released again.
    free_Vasa_VirtualVolumeHandle(&handle);
    handle.peInBandId = new Vasa_ProtocolEndpointInbandId();
    free_Vasa_VirtualVolumeHandle(&handle);
    EXPECT_EQ(handle.peInBandId, nullptr);
}

}  // namespace
