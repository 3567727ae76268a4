// Capability profiles of CPGs, profile validation, the default CPG choice and its space caches
// (the array's space answers from the simulated array).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_array_test.h"
#include "vasa_common_objs.h"
#include "vasa_timing.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_capability_profile.h"
#include "ws2vasa_common.h"

namespace {

// The defaults describe an empty FC RAID 5 CPG without a growth limit in domain d1. The tables
// fill the fields by position, so changing their order changes the meaning of the rows.
struct CpgRow {
    const char *name;
    const char *domain = "d1";
    const char *gargs = "-t r5 -devtype FC";
    // In MB, as text. With "0" there is no limit to compare with, and the free space has to be
    // asked from the array.
    const char *glimit = "0";
    const char *usrusedr = "0";  // 512-byte blocks
    const char *shdvcnt = "0";
    // "-", "0" and an empty text count as no configuration; a value such as "3" or "7" keeps dedup
    // off the CPG.
    const char *aocfgid = "-";
};

// The id and the uuid are derived from the name, so a test can work out the expected profile id:
// CPG "a" gives "uuid-a".
QorCpgType cpg(const CpgRow &s) {
    QorCpgType c;
    c.name = s.name;
    c.id = std::string("id-") + s.name;
    c.uuid = std::string("uuid-") + s.name;
    c.domain = s.domain;
    c.sdgrow.gargs = s.gargs;
    c.sdgrow.glimit = s.glimit;
    c.usrusedr = s.usrusedr;
    c.shdvcnt = s.shdvcnt;
    c.aocfgid = s.aocfgid;
    return c;
}

// MB as the 512-byte blocks of usrusedr.
std::string blocks(long mb) { return std::to_string(mb * 2048); }

// Each CPG becomes one map entry under its uuid. userDomain decides which CPGs get a profile. The
// credential matters for tests that reach the array, and they pass cred().
QorStorageContainer container(const std::vector<QorCpgType> &cpgs, const std::string &userDomain = "d1",
                              const Credential &c = Credential()) {
    QorStorageContainer sc;
    sc.uniqueId = "sc-1";
    sc.name = "d1";
    std::vector<QorStorageContainerCapabilityToCpgMap> entries;
    for (const QorCpgType &p : cpgs) {
        QorStorageContainerCapabilityToCpgMap m;
        m.capabilityId = p.uuid;
        m.memberProperties = p;
        entries.push_back(m);
    }
    sc.setCapabilityCpgs(entries);
    sc.setUserDomainName(userDomain);
    sc.setCredential(c);
    return sc;
}

// Reads a single string and a set of strings alike. Members of another type are skipped, and a
// value without data gives an empty list.
std::vector<std::string> strings_of(const Vasa_AnyType &value) {
    std::vector<std::string> out;
    if (value.type == ANY_TYPE_STRING && value.data) out.push_back(*static_cast<std::string *>(value.data));
    if (value.type == ANY_TYPE_SET && value.data)
        for (const Vasa_AnyType &m : static_cast<Vasa_DiscreteSet *>(value.data)->set)
            if (m.type == ANY_TYPE_STRING) out.push_back(*static_cast<std::string *>(m.data));
    return out;
}

// The values a profile offers for a capability, e.g. "snapshotProvisioningGroup".
std::vector<std::string> offered(const Vasa_StorageProfile &p, const std::string &capability) {
    // The first capability with this id counts. An absent capability and one that offers nothing
    // both give an empty list, while a capability without constraint or property makes at() throw.
    for (const auto &cap : p.constraints.subProfiles.at(0).capability)
        if (cap.capabilityId.id == capability) return strings_of(cap.constraint.at(0).propertyInstance.at(0).value);
    return {};
}

// ---- requested profiles ------------------------------------------------------------------------

Vasa_AnyType str(const std::string &s) {
    Vasa_AnyType v;
    v.type = ANY_TYPE_STRING;
    // The data is on the heap and its type must agree with v.type, because it is later released
    // through that type. The tests hand these values to the free functions.
    v.data = new std::string(s);
    return v;
}

// The members' data pointers pass to the set. Freeing the set releases them as well, so a member
// must not be freed separately.
Vasa_AnyType set_of(std::vector<Vasa_AnyType> members) {
    Vasa_AnyType v;
    v.type = ANY_TYPE_SET;
    auto *set = new Vasa_DiscreteSet;
    set->set = std::move(members);
    v.data = set;
    return v;
}

Vasa_AnyType integer(int32_t i) {
    Vasa_AnyType v;
    v.type = ANY_TYPE_INT;
    v.data = new int32_t(i);
    return v;
}

// The properties share a single constraint. With an empty list the constraint is still there but
// has no property, which is the form the "capability without property" case needs.
Vasa_CapabilityInstance cap(const std::string &id, const std::string &ns, std::vector<Vasa_PropertyInstance> props) {
    Vasa_CapabilityInstance c;
    c.capabilityId.id = id;
    c.capabilityId.nameSpace = ns;
    Vasa_ConstraintInstance ci;
    ci.propertyInstance = std::move(props);
    c.constraint.push_back(ci);
    return c;
}

Vasa_PropertyInstance prop(const std::string &id, Vasa_AnyType value) {
    Vasa_PropertyInstance p;
    p.id = id;
    p.value = value;
    return p;
}

const std::string kSpbm = "com.vexa.kelm.spbm";
const std::string kStd = "com.vmware.storageprofile.std";

// The capabilities go into the first sub-profile and further ones stay empty. With subProfiles 0
// the profile has an id and a generation but no constraints.
Vasa_StorageProfile requested(std::vector<Vasa_CapabilityInstance> caps, int subProfiles = 1) {
    Vasa_StorageProfile p;
    p.profileId = "3f1e0d7a-1111-4222-8333-444455556666";
    p.generationId = 1;
    for (int i = 0; i < subProfiles; ++i) {
        Vasa_SubProfile sub;
        sub.name = "sub";
        sub.capability = i == 0 ? caps : std::vector<Vasa_CapabilityInstance>{};
        p.constraints.subProfiles.push_back(sub);
    }
    return p;
}

TEST(CapabilityProfileTest, OneProfilePerVisibleCpgWithTheDomainsSnapshotCpgs) {
    // Domain d1 sees a, b and c. x belongs to d2 and root has no domain, so neither may appear as
    // a profile or among the snapshot CPGs.
    std::vector<QorCpgType> cpgs = {cpg({"a"}), cpg({"b"}), cpg({"x", "d2"}), cpg({"c"}), cpg({"root", "-"})};
    std::vector<Vasa_StorageProfile> profiles;
    // Starts with a leftover text to show that success clears it.
    std::string error = "stale";
    ASSERT_TRUE(getProfiles(cpgs, "d1", profiles, error));
    EXPECT_EQ(error, "");
    ASSERT_EQ(profiles.size(), 3u);
    const char *names[] = {"a", "b", "c"};
    for (size_t i = 0; i < 3; ++i) {
        const Vasa_StorageProfile &p = profiles[i];
        EXPECT_EQ(p.name, names[i]);
        EXPECT_EQ(p.profileId, std::string("uuid-") + names[i]);
        EXPECT_EQ(p.generationId, 0);
        EXPECT_EQ(p.createdBy, "-");
        ASSERT_EQ(p.constraints.subProfiles.size(), 1u);
        EXPECT_EQ(p.constraints.subProfiles[0].name, names[i]);
        std::vector<std::string> ids, namespaces;
        for (const auto &c : p.constraints.subProfiles[0].capability) {
            ids.push_back(c.capabilityId.id + "/" + c.constraint.at(0).propertyInstance.at(0).id);
            namespaces.push_back(c.capabilityId.nameSpace);
        }
        // The order is part of the check: the default profile test further down finds the snapshot
        // capability at index 1.
        EXPECT_EQ(ids, (std::vector<std::string>{"provisioningGroup/cpg", "snapshotProvisioningGroup/snapCpg",
                                                 "zeroDetect/zeroDetect", "dedup/dedup",
                                                 "spaceEfficiency/spaceEfficiency"}));
        EXPECT_EQ(namespaces, (std::vector<std::string>{kSpbm, kSpbm, kSpbm, kSpbm, kStd}));
        EXPECT_EQ(offered(p, "provisioningGroup"), (std::vector<std::string>{names[i]}));
        EXPECT_EQ(offered(p, "snapshotProvisioningGroup"), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(offered(p, "zeroDetect"), (std::vector<std::string>{"Enabled", "Disabled"}));
        EXPECT_EQ(offered(p, "spaceEfficiency"), (std::vector<std::string>{"Thin", "Thick"}));
    }
    // The values are heap data owned by the caller, so they are released before the vector is
    // filled again.
    ws2cpp_free_storageProfileLst(profiles);

    // The user domain "all" does not select the CPGs of all domains. It selects those whose domain
    // is "-", here root.
    ASSERT_TRUE(getProfiles(cpgs, "all", profiles, error));
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].name, "root");
    EXPECT_EQ(offered(profiles[0], "snapshotProvisioningGroup"), (std::vector<std::string>{"root"}));
    ws2cpp_free_storageProfileLst(profiles);
    // Having no CPG is a success with an empty list, not an error.
    ASSERT_TRUE(getProfiles({}, "d1", profiles, error));
    EXPECT_TRUE(profiles.empty());
}

TEST(CapabilityProfileTest, DedupIsOfferedOnSsdCpgsThatCanTakeMore) {
    // Enabled needs an SSD device type, a shdvcnt below 256 and no aocfgid. 255 passes because one
    // more still fits, 256 does not. "ssdlast" ends right after -devtype: the scan has to treat
    // this as no type and not read past the last argument.
    struct Case {
        CpgRow row;
        bool dedup;
    } cases[] = {
        {{"ssd255", "d1", "-t r5 -devtype SSD", "0", "0", "255", "-"}, true},
        {{"ssd256", "d1", "-t r5 -devtype SSD", "0", "0", "256", "-"}, false},
        {{"fc", "d1", "-t r5 -devtype FC", "0", "0", "0", "-"}, false},
        {{"ssdao", "d1", "-t r5 -devtype SSD", "0", "0", "0", "3"}, false},
        {{"ssdao0", "d1", "-t r5 -devtype SSD", "0", "0", "0", "0"}, true},
        {{"ssdnoao", "d1", "-t r5 -devtype SSD", "0", "0", "0", ""}, true},
        {{"ssdlast", "d1", "-t r5 -devtype", "0", "0", "0", ""}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row.name);
        std::vector<Vasa_StorageProfile> profiles;
        std::string error;
        ASSERT_TRUE(getProfiles({cpg(c.row)}, "d1", profiles, error));
        // Disabled is offered in both outcomes and comes first; the CPG decides whether Enabled
        // follows.
        EXPECT_EQ(offered(profiles.at(0), "dedup"),
                  c.dedup ? (std::vector<std::string>{"Disabled", "Enabled"}) : (std::vector<std::string>{"Disabled"}));
        ws2cpp_free_storageProfileLst(profiles);
    }
}

// A profile is refused for one bad value even if good values stand beside it, since a value that
// went unchecked could be the one used later.
TEST(CapabilityProfileTest, ValidationChecksEveryValueTheProfileCarries) {
    // c1 cannot take dedup and c2, on SSD, can. "other" exists in the list but lies in domain d2,
    // so naming it must fail although the name is known.
    const std::vector<QorCpgType> cpgs = {cpg({"c1"}), cpg({"c2", "d1", "-t r1 -devtype SSD"}), cpg({"other", "d2"})};
    // The namespace is a parameter so that one row can leave it empty.
    auto pg = [](Vasa_AnyType v, const std::string &ns = kSpbm) {
        return cap("provisioningGroup", ns, {prop("cpg", v)});
    };
    auto se = [](Vasa_AnyType v) { return cap("spaceEfficiency", kStd, {prop("spaceEfficiency", v)}); };
    // Several rows put the bad value in second place: in a set, in a second property, in a second
    // constraint or in another capability. A check that stopped at the first fitting value would
    // accept them. One CPG name begins with c1 and goes on with a brace and a line break; it must
    // not be taken for c1.
    struct Case {
        const char *what;
        Vasa_StorageProfile profile;
        bool valid;
    } cases[] = {
        {"a CPG of the container, thin", requested({pg(str("c1")), se(str("Thin"))}), true},
        {"the CPG as a one-member set", requested({pg(set_of({str("c2")}))}), true},
        {"a CPG of another domain", requested({pg(str("other"))}), false},
        {"snapshot CPGs of the container", requested({cap("snapshotProvisioningGroup", kSpbm,
                                                          {prop("snapCpg", set_of({str("c2"), str("c1")}))})}),
         true},
        {"a snapshot CPG of another domain among them",
         requested({cap("snapshotProvisioningGroup", kSpbm, {prop("snapCpg", set_of({str("c1"), str("other")}))})}),
         false},
        {"a second \"cpg\" property in another capability",
         requested({pg(str("c1")), cap("zeroDetect", kSpbm, {prop("cpg", str("other"))})}), false},
        {"a second property of the capability with a CPG of another domain",
         requested({cap("provisioningGroup", kSpbm, {prop("cpg", str("c1")), prop("cpg", str("c1}\n{removevv x"))})}),
         false},
        {"a second constraint naming another CPG", [&] {
             // Both CPGs belong to the container, so either would be valid alone. The refusal
             // comes from naming two different ones; the same one twice is accepted in a later
             // row.
             Vasa_StorageProfile p = requested({pg(str("c1"))});
             Vasa_ConstraintInstance more;
             more.propertyInstance.push_back(prop("cpg", str("c2")));
             p.constraints.subProfiles[0].capability[0].constraint.push_back(more);
             return p;
         }(),
         false},
        {"the same capability twice, both fitting", requested({pg(str("c1")), pg(str("c1"))}), true},
        {"dedup on a CPG that cannot", requested({pg(str("c1")), cap("dedup", kSpbm, {prop("dedup", str("Enabled"))})}),
         false},
        {"dedup on an SSD CPG", requested({pg(str("c2")), cap("dedup", kSpbm, {prop("dedup", str("Enabled"))})}), true},
        {"a set member that is no string", requested({pg(set_of({str("c1"), integer(4)}))}), false},
        {"a set holding only an integer", requested({pg(set_of({integer(4)}))}), false},
        {"an integer value", requested({pg(integer(4))}), false},
        {"zeroDetect in the standard namespace", requested({cap("zeroDetect", kStd, {prop("zeroDetect", str("Enabled"))})}),
         false},
        {"an unknown capability", requested({cap("colour", kSpbm, {prop("cpg", str("c1"))})}), false},
        {"a capability without namespace", requested({pg(str("c1"), "")}), false},
        {"a capability without property", requested({cap("provisioningGroup", kSpbm, {})}), false},
        {"an unknown property id", requested({cap("provisioningGroup", kSpbm, {prop("pool", str("c1"))})}), false},
        {"two sub-profiles", requested({pg(str("c1"))}, 2), false},
        {"a sub-profile without capabilities", requested({}), false},
        {"no constraints at all", requested({}, 0), true},
        {"generation -1", [&] {
             Vasa_StorageProfile p = requested({}, 0);
             // The profile without constraints is valid, as the row above shows, so the generation
             // is the one thing that can cause the refusal.
             p.generationId = -1;
             return p;
         }(),
         false},
        {"no profile id", [&] {
             Vasa_StorageProfile p = requested({}, 0);
             p.profileId.clear();
             return p;
         }(),
         false},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new container for each row keeps anything it may hold from one check out of the next.
        QorStorageContainer sc = container(cpgs);
        EXPECT_EQ(sc.isValidProfile(c.profile), c.valid);
        // The check leaves the profile to its owner, so it is freed here whatever the verdict was.
        ws2cpp_free_storageProfile(c.profile);
    }
}

TEST(CapabilityProfileTest, CopyAnyTypeCopiesDeeply) {
    Vasa_AnyType set = set_of({str("a"), str("b")}), copy;
    std::string error;
    ASSERT_TRUE(copyAnyType(set, copy, error));
    EXPECT_EQ(copy.type, ANY_TYPE_SET);
    EXPECT_NE(copy.data, set.data);
    EXPECT_EQ(strings_of(copy), (std::vector<std::string>{"a", "b"}));
    // The source is freed and the copy is read again afterwards. A copy that shared the member
    // strings would now point to released memory.
    free_Vasa_AnyType(&set);
    EXPECT_EQ(strings_of(copy), (std::vector<std::string>{"a", "b"}));
    free_Vasa_AnyType(&copy);

    Vasa_AnyType range;
    range.type = ANY_TYPE_RANGE;
    auto *r = new Vasa_Range;
    // max stays null on purpose: a range open at one end is legal input, and the copy has to keep
    // the null instead of following it.
    r->min = new Vasa_AnyType(integer(1));
    range.data = r;
    Vasa_AnyType rcopy;
    ASSERT_TRUE(copyAnyType(range, rcopy, error));
    auto *rc = static_cast<Vasa_Range *>(rcopy.data);
    EXPECT_EQ(rc->max, nullptr);
    ASSERT_NE(rc->min, nullptr);
    EXPECT_EQ(*static_cast<int32_t *>(rc->min->data), 1);
    free_Vasa_AnyType(&range);
    free_Vasa_AnyType(&rcopy);

    Vasa_AnyType span, none;
    span.type = ANY_TYPE_TIME_SPAN;
    span.data = &span;  // any data: time spans have no payload to copy
    EXPECT_FALSE(copyAnyType(span, none, error));
    EXPECT_EQ(error, "Unsupported AnyType type for storageProfile");
    // A failed copy leaves the target without data, so the caller has nothing to release.
    EXPECT_EQ(none.data, nullptr);
}

// The container's profiles hold heap data, so copying and assigning must duplicate them. Shared
// pointers would be freed more than once when the containers are destroyed.
TEST(CapabilityProfileTest, ContainerCopiesOwnTheirProfiles) {
    QorStorageContainer a = container({cpg({"c1"}), cpg({"c2"})});
    std::vector<Vasa_StorageProfile> out;
    std::string error;
    ASSERT_TRUE(a.getProfiles(out, error)) << error;
    ASSERT_EQ(out.size(), 2u);
    QorStorageContainer b = a;
    {
        QorStorageContainer c = b;
        // Assigns over a container that has already given out profiles, from a copy that is
        // destroyed at the closing brace. a and b have to stay usable after that.
        a = c;
    }
    std::vector<Vasa_StorageProfile> again;
    ASSERT_TRUE(b.getProfiles(again, error));
    EXPECT_EQ(offered(again[1], "provisioningGroup"), (std::vector<std::string>{"c2"}));
    // out came from a before a was assigned over, and it can still be read: returned profiles
    // belong to the caller and do not depend on the container.
    EXPECT_EQ(offered(out[0], "snapshotProvisioningGroup"), (std::vector<std::string>{"c1", "c2"}));
    ws2cpp_free_storageProfileLst(out);
    ws2cpp_free_storageProfileLst(again);
}

// ---- default CPG ----------------------------------------------------------------------------

TEST(DefaultCpgTest, ChoicesWithoutSpaceQueries) {
    // The rows follow the choice in stages. A single candidate wins without a look at its room,
    // and so does a single "vvol_" CPG. Then CPGs without room drop out; if none is left, the
    // roomiest wins provided it has some: 100 - 20 = 80 MB beats 100 - 50 = 50, while 0 and -20
    // give no CPG. Next go those at 90 % or more: 900 of 1000 is dropped, 899 stays. Device and
    // RAID type break the remaining tie.
    struct Case {
        const char *what;
        std::vector<QorCpgType> cpgs;
        long sizeMB;
        // Dedup narrows the candidates first. If it leaves one CPG, that one counts as a single
        // candidate; if it leaves none, the answer is empty and does not fall back to other CPGs.
        bool dedup;
        // An empty text means that no CPG can be chosen, as when neither of two candidates names
        // both a device type and a RAID type to rank by.
        const char *chosen;
    } cases[] = {
        {"no CPG", {}, 1, false, ""},
        {"a single candidate, even without room", {cpg({"full", "d1", "-t r5 -devtype FC", "10", blocks(10).c_str()})},
         100, false, "full"},
        {"dedup without an SSD CPG", {cpg({"fc1"}), cpg({"fc2"})}, 1, true, ""},
        {"dedup: SSD CPGs that cannot take one more",
         {cpg({"s1", "d1", "-t r5 -devtype SSD", "0", "0", "256"}), cpg({"s2", "d1", "-t r5 -devtype SSD", "0", "0", "0", "7"})},
         1, true, ""},
        {"dedup: the one SSD CPG that can",
         {cpg({"fc"}), cpg({"s1", "d1", "-t r5 -devtype SSD", "0", "0", "255"})}, 1, true, "s1"},
        {"one \"vvol_\" CPG among others", {cpg({"plain"}), cpg({"vvol_a"})}, 1, false, "vvol_a"},
        {"limited CPGs: the only one with room",
         {cpg({"small", "d1", "-t r5 -devtype FC", "100", "0"}), cpg({"big", "d1", "-t r5 -devtype FC", "1000", "0"})}, 500,
         false, "big"},
        {"no room anywhere: the roomiest",
         {cpg({"a", "d1", "-t r5 -devtype FC", "100", blocks(50).c_str()}),
          cpg({"b", "d1", "-t r5 -devtype FC", "100", blocks(20).c_str()})},
         1000, false, "b"},
        {"no room and none with any", {cpg({"a", "d1", "-t r5 -devtype FC", "100", blocks(100).c_str()}),
                                       cpg({"b", "d1", "-t r5 -devtype FC", "100", blocks(120).c_str()})},
         1000, false, ""},
        {"exactly 90 % used is dropped in the second pass",
         {cpg({"ninety", "d1", "-t r5 -devtype FC", "1000", blocks(900).c_str()}),
          cpg({"eighty", "d1", "-t r1 -devtype NL", "1000", blocks(899).c_str()})},
         10, false, "eighty"},
        {"tie-break: FC RAID 1 before NL RAID 6",
         {cpg({"nl6", "d1", "-t r6 -devtype NL", "1000", "0"}), cpg({"fc1", "d1", "-t r1 -devtype FC", "1000", "0"})}, 10,
         false, "fc1"},
        {"tie-break: FC RAID 5 first",
         {cpg({"ssd5", "d1", "-t r5 -devtype SSD", "1000", "0"}), cpg({"fc5", "d1", "-t r5 -devtype FC", "1000", "0"}),
          cpg({"fc6", "d1", "-t r6 -devtype FC", "1000", "0"})},
         10, false, "fc5"},
        {"no device or RAID type to rank", {cpg({"x", "d1", "-t r5", "1000", "0"}), cpg({"y", "d1", "-devtype FC", "1000", "0"})},
         10, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // No credential is given: these rows are settled by the number of candidates, the name or
        // the growth limits, so the array is not asked.
        QorStorageContainer sc = container(c.cpgs);
        EXPECT_EQ(sc.getDefaultCPG(c.sizeMB, c.dedup), c.chosen);
    }
}

TEST(DefaultCpgTest, ArgumentScanners) {
    // The first -t counts, so r6 wins over the later r1. An option that is the last argument has
    // no value and gives an empty text, as does an empty list.
    EXPECT_EQ(getRaidFromSdgArgs({"-p", "-t", "r6", "-t", "r1"}), "r6");
    EXPECT_EQ(getRaidFromSdgArgs({"-devtype", "FC", "-t"}), "");
    EXPECT_EQ(getDevTypeFromSdgArgs({"-t", "r5", "-devtype", "SSD"}), "SSD");
    EXPECT_EQ(getDevTypeFromSdgArgs({}), "");
}

// Disks: FC 1000 MB with 100 free (90 % in use), NL 1000 with 200 free; getspace answers the
// free space less the RAID overhead.
const char kSpaceSeed[] =
    "system name=simarray id=77\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "pd id=1 devtype=FC size=1000 free=100\n"
    "pd id=2 devtype=NL size=1000 free=200\n"
    "pd id=3 devtype=NL size=1000 free=0 state=failed\n";

// The space caches belong to the process and not to a container. They are emptied before and after
// each test, so that one test's entries cannot answer another's questions.
class DefaultCpgSpaceTest : public SimArrayTest {
protected:
    DefaultCpgSpaceTest() : SimArrayTest(kSpaceSeed, 5, 2) {}
    void SetUp() override {
        SimArrayTest::SetUp();
        // With the clock standing still, an entry ages only when a test advances the time, which
        // makes the counts of commands exact.
        vp_freeze_clock();
        vasa_reset_space_caches();
    }
    void TearDown() override {
        vasa_reset_space_caches();
        vp_reset_clock();
        SimArrayTest::TearDown();
    }
    // Counts the commands that begin with the prefix; a comparison that holds adds 1. The longer
    // the prefix, the narrower the count: "{getspace " covers both growth arguments, the full
    // command just one.
    size_t count(const std::string &prefix) {
        size_t n = 0;
        for (const std::string &c : commands()) n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
};

TEST_F(DefaultCpgSpaceTest, UnlimitedCpgsAskTheArrayOncePerGrowthArguments) {
    // r1 on FC: 50 MB usable; r1 on NL: 100 MB.
    QorStorageContainer sc = container({cpg({"fcA", "d1", "-t r1 -devtype FC"}), cpg({"fcB", "d1", "-t r1 -devtype FC"}),
                                        cpg({"nl", "d1", "-t r1 -devtype NL"})},
                                       "d1", cred());
    // Only NL has room for 80 MB.
    EXPECT_EQ(sc.getDefaultCPG(80, false), "nl");
    EXPECT_EQ(count("{getspace "), 2u);  // the two FC CPGs share one entry
    // fcA and fcB have the same growth arguments, and these are the cache key. The second of them
    // is answered without a command.
    EXPECT_EQ(count("{getspace -t r1 -devtype FC}"), 1u);
    // Both FC CPGs have room for 40 MB; FC is 90 % in use (allowed), NL 80 %: FCr1 ranks first.
    h.sim.clearLog();
    // fcA and fcB are equal in space and rank, so the earlier one in the list wins.
    EXPECT_EQ(sc.getDefaultCPG(40, false), "fcA");
    EXPECT_EQ(count("{getspace "), 0u);
    // The 80 MB call left one CPG with room and needed no ranking. Had it asked for the disk
    // totals, they would come from the cache now and this count would be 0.
    EXPECT_EQ(count("{getpd"), 1u);
    // 300 s later the space is asked again; the disk totals live 600 s.
    vp_advance_clock(300);
    h.sim.clearLog();
    EXPECT_EQ(sc.getDefaultCPG(40, false), "fcA");
    // One question for each of the two distinct growth arguments, as in the first call.
    EXPECT_EQ(count("{getspace "), 2u);
    // The totals are 300 s old at this point, half of their lifetime, so they are still used.
    EXPECT_EQ(count("{getpd"), 0u);
}

// A failed query is remembered as 0 MB free. This spares an array in trouble from being asked the
// same thing again at once, and the entry expires like a good one.
TEST_F(DefaultCpgSpaceTest, AFailedSpaceQueryGivesNoCpgAndZeroFreeUntilItExpires) {
    QorStorageContainer sc = container({cpg({"a", "d1", "-t r1 -devtype FC"}), cpg({"b", "d1", "-t r5 -devtype NL"})},
                                       "d1", cred());
    h.sim.refuse(1, "{getspace", "Error: space estimate unavailable");
    EXPECT_EQ(sc.getDefaultCPG(10, false), "");
    // Starts at -1, so the 0 below is known to have been written by the call.
    long mb = -1;
    h.sim.clearLog();
    // The call succeeds although the array refused earlier, because the stored 0 counts as an
    // answer. The empty command log below confirms that it came from the cache.
    ASSERT_TRUE(getFreeLDSpace(cred(), "-t r1 -devtype FC", mb));
    EXPECT_EQ(mb, 0);
    EXPECT_TRUE(commands().empty());
    vp_advance_clock(300);
    ASSERT_TRUE(getFreeLDSpace(cred(), "-t r1 -devtype FC", mb));
    // Asked again after 300 s: 100 MB free on FC, halved by RAID 1, gives 50.
    EXPECT_EQ(mb, 50);
}

TEST_F(DefaultCpgSpaceTest, DiskTotalsCountValidDisksOfEachType) {
    long total = -1, free = -1;
    ASSERT_TRUE(getPDSpace(cred(), "NL", total, free));
    // The failed third disk is NL too; had it been counted, the total would be 2000.
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(free, 200);
    // A known type without disks is a success with zeros. It is answered from the totals that the
    // NL question brought in, so no further command is sent.
    ASSERT_TRUE(getPDSpace(cred(), "SSD", total, free));
    EXPECT_EQ(total, 0);
    EXPECT_FALSE(getPDSpace(cred(), "SAS", total, free));
    EXPECT_EQ(count("{getpd"), 2u);  // an unknown type asks again, then fails
}

TEST_F(DefaultCpgSpaceTest, DefaultProfileIsTheChosenCpgsProfileWithoutSnapshotCpgs) {
    // Both CPGs have a growth limit and are empty, so the choice goes to the ranking, where FC
    // RAID 1 comes ahead of NL RAID 5. The limits also make a space query needless.
    QorStorageContainer sc = container({cpg({"c1", "d1", "-t r1 -devtype FC", "1000", "0"}),
                                        cpg({"c2", "d1", "-t r5 -devtype NL", "1000", "0"})},
                                       "d1", cred());
    std::vector<Vasa_DefaultProfile> defaults;
    ASSERT_TRUE(sc.getDefaultProfiles(10, defaults));
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults[0].name, "c1");
    EXPECT_EQ(defaults[0].entityType, (std::vector<Vasa_VVolTypeEnum>{VVOL_CONFIG, VVOL_DATA, VVOL_SWAP, VVOL_MEMORY}));
    const auto &snap = defaults[0].constraints.subProfiles[0].capability[1];
    EXPECT_EQ(snap.capabilityId.id, "snapshotProvisioningGroup");
    // The capability stays in place with the type of a set but carries no data. Code that reads it
    // has to test the pointer before it uses the set.
    EXPECT_EQ(snap.constraint[0].propertyInstance[0].value.type, ANY_TYPE_SET);
    EXPECT_EQ(snap.constraint[0].propertyInstance[0].value.data, nullptr);
    std::vector<Vasa_StorageProfile> own;
    std::string error;
    ASSERT_TRUE(sc.getProfiles(own, error));
    // Taking the snapshot CPGs out of the default profile must not touch the container's own
    // profiles, which still offer both.
    EXPECT_EQ(offered(own[0], "snapshotProvisioningGroup"), (std::vector<std::string>{"c1", "c2"}));
    ws2cpp_free_storageProfile(defaults[0]);
    ws2cpp_free_storageProfileLst(own);

    // The chosen CPG lies outside the user's domain: no profile carries its name.
    QorStorageContainer foreign = container({cpg({"c9", "d9", "-t r1 -devtype FC", "1000", "0"})}, "d1", cred());
    EXPECT_FALSE(foreign.getDefaultProfiles(10, defaults));
    // The vector still held the profile freed above, so a failing call has to empty it as well.
    EXPECT_TRUE(defaults.empty());
}

}  // namespace
