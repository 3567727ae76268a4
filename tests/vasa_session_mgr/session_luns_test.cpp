// The session's LUN cache against the simulated array: the volumes of all its hosts' VLUNs read in
// one listing give the records a query per VLUN gives, with a number of commands that does not
// grow with the VLUNs.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "per_vlun_luns.h"
#include "profile_fixture.h"

namespace vptest {
namespace {

std::string host_wwn(int h) { return "10000000C90000" + std::string(1, static_cast<char>('A' + h)) + "1"; }

// Hosts h0..h3 with one FC path each; volumes v0..v<n>, v<i> exported to host h<i % 4> for i < n;
// the set s0 of v<n> and a member that is gone, exported to h0.
std::string lun_seed(int n) {
    std::string s =
        "system name=lunarray id=79 sernum=1600079\n"
        "domain name=d1 id=1\n"
        "user name=u1 password=pw1 domain=all priv=super\n"
        "ports nodes=2 fc=2 iscsi=1\n"
        "cpg name=c1 id=1 domain=d1 uuid=11111111-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}\n";
    for (int h = 0; h < 4; ++h)
        s += "host name=h" + std::to_string(h) + " id=" + std::to_string(h + 1) + " domain=d1 fc={" + host_wwn(h) +
             " 0:0:1}\n";
    for (int v = 0; v <= n; ++v) {
        s += "vv name=v" + std::to_string(v) + " id=" + std::to_string(100 + v) + " domain=d1 usr_cpg_name=c1" +
             " snp_cpg_name=c1 usrcpgid=1 tptype=" + std::to_string(1 + v % 2) + "\n";
        if (v < n) s += "vlun vv=v" + std::to_string(v) + " lun=" + std::to_string(v / 4 + 1) + " host=h" +
                        std::to_string(v % 4) + "\n";
    }
    s += "vvset name=s0 members={v" + std::to_string(n) + " gone} domain=d1\n";
    s += "vlun vv=set:s0 lun=9999 host=h0\n";
    return s;
}

struct LunCase {
    int vluns;
    size_t luns;               // LUN cache entries: h0 twice, each VLUN once per listing
    const char *volumeQuery;   // the one volume listing
};

void PrintTo(const LunCase &c, std::ostream *os) { *os << c.vluns << " VLUNs"; }

const char kFields[] = "{getvv_sliced -field id,name,usrcpgid,snp_cpg_name,usr_cpg_name,tptype,";

class LunCacheTest : public ProfileTest, public ::testing::WithParamInterface<LunCase> {
protected:
    LunCacheTest() : ProfileTest(lun_seed(GetParam().vluns)) {}
};

TEST_P(LunCacheTest, OneListingGivesTheRecordsOfAQueryPerVlun) {
    const LunCase &c = GetParam();
    // h0 twice (two initiators of one path), then the other three hosts.
    auto p = profile(cred(), {fc_initiator(host_wwn(0)), fc_initiator(host_wwn(0)), fc_initiator(host_wwn(1)),
                              fc_initiator(host_wwn(2)), fc_initiator(host_wwn(3))});
    std::string error;
    ASSERT_TRUE(p->buildCachedPorts(error)) << error;
    ASSERT_EQ(p->cachedHostPorts.size(), 5u);
    h.sim.clearLog();
    ASSERT_TRUE(p->buildCachedVluns(error)) << error;

    // Two VLUN listings per cached host, the array's volume sets and one volume listing.
    const std::vector<std::string> sent = commands();
    ASSERT_EQ(sent.size(), 12u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(sent[i].compare(0, 9, "{getvlun "), 0) << sent[i];
    EXPECT_EQ(sent[10], "{getvvset }\n");
    EXPECT_EQ(sent[11], c.volumeQuery);
    EXPECT_EQ(p->cachedVLuns.size(), c.luns);

    // The set's LUN holds its one remaining member.
    auto set = std::find_if(p->cachedVLuns.begin(), p->cachedVLuns.end(),
                            [](const LunInfo &l) { return l.lunProperty.vname == "set:s0"; });
    ASSERT_NE(set, p->cachedVLuns.end());
    ASSERT_EQ(set->vvProperties.size(), 1u);
    EXPECT_EQ(set->vvProperties[0].name, "v" + std::to_string(c.vluns));
    EXPECT_EQ(set->vvProperties[0].id, std::to_string(100 + c.vluns));

    std::vector<LunInfo> reference;
    ASSERT_TRUE(per_vlun_luns(cred(), p->cachedHostPorts, reference, error)) << error;
    EXPECT_EQ(describe_luns(p->cachedVLuns), describe_luns(reference));
}

INSTANTIATE_TEST_SUITE_P(
    Vluns, LunCacheTest,
    ::testing::Values(LunCase{1, 8, "{getvv_sliced -field id,name,usrcpgid,snp_cpg_name,usr_cpg_name,tptype, "
                                     "-filter name=gone|v0|v1,}\n"},
                      LunCase{1000, 2504, "{getvv_sliced -field id,name,usrcpgid,snp_cpg_name,usr_cpg_name,tptype,}\n"}),
    [](const ::testing::TestParamInfo<LunCase> &info) { return std::to_string(info.param.vluns); });

// Whole initialisations on arrays seeded at scale: two hosts share 1, 1,000 or 20,000 VLUNs, and
// a session naming both costs the array the same commands at each size.
class ScaleInitTest : public ProfileTest, public ::testing::WithParamInterface<int> {
protected:
    ScaleInitTest()
        : ProfileTest("system name=scalearray id=80 sernum=1600080\n"
                      "domain name=d1 id=1\n"
                      "user name=u1 password=pw1 domain=all priv=super\n"
                      "ports nodes=2 fc=2 iscsi=1\n"
                      "cpg name=c1 id=1 domain=d1 uuid=11111111-0000-0000-0000-000000000001"
                      " sdgrow.gargs={-t r5 -devtype FC}\n"
                      "scale vvols=" + std::to_string(std::max(GetParam(), 4)) +
                      " hosts=2 vluns=" + std::to_string(GetParam()) + "\n",
                      60) {}
};

TEST_P(ScaleInitTest, CommandsDoNotGrowWithTheVluns) {
    auto p = profile(cred(), {fc_initiator("10000000C95C0000"), fc_initiator("10000000C95C0001")});
    h.sim.clearLog();
    std::string error;
    ASSERT_TRUE(p->initialize(error)) << error;
    EXPECT_EQ(p->cachedHostPorts.size(), 2u);
    EXPECT_EQ(p->cachedVLuns.size(), static_cast<size_t>(2 * GetParam()));  // one row per path and one template each
    const std::vector<std::string> sent = commands();
    EXPECT_EQ(count_prefix(sent, "{getvlun "), 4u);
    EXPECT_EQ(count_prefix(sent, "{getvv_sliced "), 1u);
    EXPECT_EQ(count_prefix(sent, "{getvv "), 0u);
    EXPECT_EQ(count_prefix(sent, "{getvvset"), 0u);
    EXPECT_EQ(sent.size(), 14u) << ::testing::PrintToString(sent);
}

INSTANTIATE_TEST_SUITE_P(Vluns, ScaleInitTest, ::testing::Values(1, 1000, 20000),
                         [](const ::testing::TestParamInfo<int> &info) { return std::to_string(info.param); });

// A volume name that cannot stand in the listing's name filter is found in the whole listing.
TEST_F(ProfileTest, ANameOutsideTheFilterIsFoundInTheWholeListing) {
    std::string error;
    ASSERT_TRUE(h.sim.loadSeedText("vv name=odd|name id=40 wwn=60002AC000000000000000280000004D domain=d1"
                                   " usr_cpg_name=c1 snp_cpg_name=c1 tptype=1\n"
                                   "vlun vv=odd|name lun=7 host=esx1\n",
                                   error))
        << error;
    auto p = profile(cred(), {fc_initiator("10000000C9AAAA01")}, true);
    ASSERT_TRUE(p->buildCachedPorts(error)) << error;
    h.sim.clearLog();
    ASSERT_TRUE(p->buildCachedVluns(error)) << error;
    EXPECT_EQ(commands().back(), std::string(kFields) + "}\n");
    std::vector<LunInfo> reference;
    ASSERT_TRUE(per_vlun_luns(cred(), p->cachedHostPorts, reference, error)) << error;
    EXPECT_EQ(describe_luns(p->cachedVLuns), describe_luns(reference));
    EXPECT_TRUE(std::any_of(p->cachedVLuns.begin(), p->cachedVLuns.end(),
                            [](const LunInfo &l) { return l.lunProperty.vname == "odd|name"; }));
}

}  // namespace
}  // namespace vptest
