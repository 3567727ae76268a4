// VVol metadata operations within a live session against the simulated array: the exact queries
// the array receives, what it answers, and the searchable keys.
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vvol_test_support.h"

namespace {

// The two VVols share vm-1 but differ in type, so a query by VM matches both and a query by type
// matches one. The third volume has no key-values, so no constraint here can match it. It is also
// the volume that the line-feed row names in its removevv text, so it shows whether that text was
// ever run.
const char kSeed[] =
    "user name=u1 password=pw1 domain=all priv=super\n"
    "cpg name=cpgA id=1\n"
    "vv name=cfg-vm1-00000001 id=11 usr_cpg_name=cpgA sizemb=256 wwn=60AB0000000000000000000000000011"
    " kv.VP-MD-VMW_VVolType=Config kv.VP-MD-VMW_VmID=vm-1 kv.VP-MD-VMW_VVolName=vm1\n"
    "vv name=dat-vm1-00000002 id=12 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000012"
    " kv.VP-MD-VMW_VVolType=Data kv.VP-MD-VMW_VmID=vm-1\n"
    "vv name=plain id=13 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000013\n";

using Map = std::map<std::string, std::string>;
using Texts = std::vector<std::string>;

TEST(SearchableKeys, ExactlyTheFourteen) {
    for (const char *key : {"VMW_VVolName", "VMW_VVolType", "VMW_VmID", "VMW_GosType", "VMW_FdmProtected",
                            "VMW_CreateTime", "VMW_ContainerId", "VMW_VVolParentUUID", "VMW_VVolTypeHint",
                            "VMW_Reserved1", "VMW_Reserved2", "VMW_Reserved3", "VMW_Reserved4", "VMW_Reserved5"})
        EXPECT_TRUE(isSearchableKey(key)) << key;
    // Near misses: the match is exact, so a change of case, a trailing blank, the empty key, a
    // sixth reserved number and a longer key that begins like a searchable one are refused.
    for (const char *key : {"vmw_vvolname", "VMW_VVolName ", "", "VMW_Reserved6", "VMW_VVolNamespace"})
        EXPECT_FALSE(isSearchableKey(key)) << key;
}

class QueryVirtualVolume : public VvolSessionTest {
protected:
    QueryVirtualVolume() : VvolSessionTest(kSeed) {}
};

TEST_F(QueryVirtualVolume, OneVolumeQueryPerCallAndTheMatchesInReplyOrder) {
    const std::string getvv = "{getvv -showbulkvvs ";
    // Constraints with a value are joined into one -ifkv list and those with an empty value into
    // one -ifkm list, so even the three-key row costs a single getvv. In the last row '=' and the
    // line feed become \x3D and \x0A, while commas and braces get a backslash.
    struct Case {
        const char *what;
        Map constraints;
        Texts sent;
        Texts ids;
    } cases[] = {
        {"no constraint", {}, {}, {}},
        {"one constraint without a key", {{"", "x"}}, {}, {}},
        {"one value", {{"VMW_VVolType", "Config"}}, {getvv + "-ifkv {VP-MD-VMW_VVolType=Config}}\n"},
         {"naa.60AB0000000000000000000000000011"}},
        {"any value: the key alone, two blanks before -ifkm", {{"VMW_VmID", ""}},
         {getvv + " -ifkm {VP-MD-VMW_VmID=*}}\n"},
         {"naa.60AB0000000000000000000000000011", "naa.60AB0000000000000000000000000012"}},
        {"both lists, in key order", {{"VMW_VmID", "vm-1"}, {"VMW_VVolName", ""}, {"VMW_VVolType", "Config"}},
         {getvv + "-ifkv {VP-MD-VMW_VVolType=Config,VP-MD-VMW_VmID=vm-1} -ifkm {VP-MD-VMW_VVolName=*}}\n"},
         {"naa.60AB0000000000000000000000000011"}},
        {"an empty key beside another is searched", {{"", "x"}, {"VMW_VmID", "vm-1"}},
         {getvv + "-ifkv {VP-MD-=x,VP-MD-VMW_VmID=vm-1}}\n"}, {}},
        {"a key VMware does not search by is sent", {{"Custom", "1"}}, {getvv + "-ifkv {VP-MD-Custom=1}}\n"}, {}},
        {"no match", {{"VMW_VVolType", "Swap"}}, {getvv + "-ifkv {VP-MD-VMW_VVolType=Swap}}\n"}, {}},
        // Client text stays inside its braces: escaped as the volumes store it.
        {"braces, commas, '=' and a line feed", {{"k=1", "a,b} {removevv -f plain\n"}},
         {getvv + "-ifkv {VP-MD-k\\x3D1=a\\,b\\} \\{removevv -f plain\\x0A}}\n"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the check of the sent commands would also see those of the rows before.
        h.sim.clearLog();
        // This entry must still come first afterwards, because matches are appended to the
        // caller's list.
        Texts ids = {"kept"};
        Vasa_VASAFault fault;
        EXPECT_TRUE(vasa_queryVirtualVolume(cookies, c.constraints, ids, fault));
        EXPECT_EQ(fault.getFaultId(), SUCCESS);
        Texts expected = {"kept"};
        expected.insert(expected.end(), c.ids.begin(), c.ids.end());
        EXPECT_EQ(ids, expected);
        // Where a row expects no command, this proves that the call answered success without
        // asking the array.
        EXPECT_EQ(commands(), c.sent);
    }
    // Nothing was removed by the line-feed row.
    EXPECT_EQ(commands().size(), 1u);
    // The volume is looked up by name, past the provider's own query, to show that it still
    // exists.
    std::vector<QorVVType> vvs;
    std::string error;
    EXPECT_EQ(qortcl_getvv_name(cred(), "plain", vvs, error), QORTCL_SUCCESS);
    EXPECT_EQ(vvs.size(), 1u);
}

TEST_F(QueryVirtualVolume, RefusalsAndSessions) {
    // The prepared refusal is used up by the first -ifkv query, so the second one below reaches
    // the simulated volumes although it begins the same way.
    answer("getvv -showbulkvvs -ifkv", "1 {Volume listing busy}\n");
    Texts ids;
    Vasa_VASAFault fault;
    EXPECT_FALSE(vasa_queryVirtualVolume(cookies, {{"VMW_VmID", "vm-1"}}, ids, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(fault.getMessageId(), "E0003");
    EXPECT_NE(fault.getMessage().find("Volume listing busy"), std::string::npos) << fault.getMessage();
    EXPECT_TRUE(ids.empty());
    // The session was given back: the next request of it is served.
    EXPECT_TRUE(vasa_queryVirtualVolume(cookies, {{"VMW_VVolType", "Data"}}, ids, fault));
    EXPECT_EQ(ids, Texts{"naa.60AB0000000000000000000000000012"});

    // No session has this id: the call has to fail before it sends anything, which the empty log
    // shows.
    Vasa_HttpCookies stranger;
    stranger.sessionId = "not-a-session";
    h.sim.clearLog();
    EXPECT_FALSE(vasa_queryVirtualVolume(stranger, {{"VMW_VmID", "vm-1"}}, ids, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
    EXPECT_TRUE(commands().empty());
}

}  // namespace
