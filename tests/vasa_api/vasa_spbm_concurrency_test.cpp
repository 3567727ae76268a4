// Two sessions updating the storage profile of one VVol at the same time, each with a profile of
// its own: the updates of one volume run one at a time, so its keys and policy at the end are
// exactly one profile's.
#include <algorithm>
#include <atomic>
#include <thread>

#include "spbm_vvol_fixture.h"

namespace {

using namespace spbmt;

const char kU1[] = "55555555-0000-0000-0000-0000000000c1";
const char kU2[] = "55555555-0000-0000-0000-0000000000c2";
constexpr int kRounds = 16;  // rounds of two updates at once

TEST_F(SpbmVvolTest, TwoSessionsUpdatingOneVVolLeaveOneProfile) {
    const std::string vvol = create(kCpgA);
    ASSERT_FALSE(vvol.empty());
    Vasa_UsageContext usage;
    usage.vcGuid = "6f1c2a1e-0000-4000-8000-0000000000c2";
    Vasa_HttpCookies other;
    other.sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
    ASSERT_FALSE(other.sessionId.empty());

    // Key sets that differ both ways, so that an interleaving leaves a mixture.
    auto first = [](pbt::Profile &p, int round) {
        p.id(kU1, round).prop("cpg", pbt::str("cpgA")).prop("zeroDetect", pbt::str("Enabled"));
        p.prop("spaceEfficiency", pbt::str("Thin"));
    };
    auto second = [](pbt::Profile &p, int round) {
        p.id(kU2, round).prop("snapCpg", pbt::str("cpgA")).prop("zeroDetect", pbt::str("Disabled"));
    };
    auto keysOf = [](const char *id, int round, Texts rest) {
        rest.push_back("VP-SP-vmw-profileId=" + std::string(id));
        rest.push_back("VP-SP-vmw-generationId=" + std::to_string(round));
        std::sort(rest.begin(), rest.end());
        return rest;
    };
    // Each round starts both updates at once, then looks at what they left.
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::atomic<int> ready{0};
        std::string results[2];
        auto one = [&](int which, const Vasa_HttpCookies *session) {
            pbt::Profile p;
            (which == 0 ? first : second)(p, round);
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            results[which] = update(vvol, p, nullptr, session);
        };
        std::thread a(one, 0, &cookies), b(one, 1, &other);
        a.join();
        b.join();
        EXPECT_EQ(results[0], "ok");
        EXPECT_EQ(results[1], "ok");
        Texts end = sp_keys(vvol);
        std::sort(end.begin(), end.end());
        const Texts one1 = keysOf(kU1, round, {"VP-SP-vexa-cpg=cpgA", "VP-SP-vexa-zeroDetect=Enabled",
                                                "VP-SP-vmw-spaceEfficiency=Thin"});
        const Texts two = keysOf(kU2, round, {"VP-SP-vexa-snapCpg=cpgA", "VP-SP-vexa-zeroDetect=Disabled"});
        ASSERT_TRUE(end == one1 || end == two) << ::testing::PrintToString(end);
        // The policy is that of the profile whose keys stand.
        EXPECT_EQ(volume(vvol).isPolZeroPageDetect, end == one1 ? "1" : "0");
    }
}

}  // namespace
