// The storage profile of a request as the binding reads it from XML: typed property values, nil
// and absent entries at every depth, absent members, and readings that fail part way (which keep
// no typed value of their own: the address-sanitizer build checks that nothing leaks).
#include <ctime>
#include <functional>
#include <sstream>

#include "adb_createVirtualVolume.h"
#include "adb_vasa.h"
#include "log.h"
#include "ws2vasa_common.h"
#include "ws2vasa_test_support.h"

namespace {

const char kProfileNs[] = "http://profile.policy.data.vasa.vim.vmware.com/xsd";
const char kCapNs[] = "http://capability.policy.data.vasa.vim.vmware.com/xsd";
const char kUuid[] = "0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22";
// Filler for the slots that the first test turns into nil entries. No expected text contains
// "dummy", so if the nil went to the wrong index, this property would show up in the printed
// profile and fail the comparison.
const char kDummyProperty[] = "<c:propertyInstance><c:id>dummy</c:id><c:value xsi:type=\"xs:string\">x</c:value>"
                              "</c:propertyInstance>";

// value is a ready-made element, inserted without escaping, so a test can pass a value with no
// type at all, as the "empty" property does with "<c:value/>".
std::string property(const std::string &id, const std::string &value) {
    return "<c:propertyInstance><c:id>" + id + "</c:id>" + value + "</c:propertyInstance>";
}
// type is a qualified name inside an attribute value, so its prefix has to be bound where the
// fragment ends up. read() binds xs and t for this; the fragment does not parse on its own.
std::string typed(const std::string &type, const std::string &content) {
    return "<c:value xsi:type=\"" + type + "\">" + content + "</c:value>";
}
// Every member is a string. A set with any other member type has to be spelled out with typed(),
// as the "deep" row of the failure test does.
std::string set_of(const std::vector<std::string> &members) {
    std::string inner;
    for (const std::string &m : members) inner += "<t:values xsi:type=\"xs:string\">" + m + "</t:values>";
    return typed("t:DiscreteSet", inner);
}
// A capability instance of a sub-profile: the element is SubProfile's (profile namespace), its
// content CapabilityInstance's (capability namespace).
std::string capability(const std::string &id, const std::string &constraints) {
    // constraints is any number of constraint() results joined together, or empty. The namespace
    // is fixed, so each capability built here prints with "@com.vexa.kelm.spbm" after its id.
    return "<p:capability><c:capabilityId><c:id>" + id + "</c:id><c:namespace>com.vexa.kelm.spbm</c:namespace>"
           "</c:capabilityId>" + constraints + "</p:capability>";
}
std::string constraint(const std::string &properties) {
    return "<c:constraint>" + properties + "</c:constraint>";
}
// The name stands after the capabilities. The whole profile is written in the same alphabetical
// element order: constraints first, then createdBy through to profileId. Keep to it when adding a
// member.
std::string sub(const std::string &name, const std::string &capabilities) {
    return "<p:subProfiles>" + capabilities + "<p:name>" + name + "</p:name></p:subProfiles>";
}

// What the reader made of a profile, one line per member.
std::string describe(const Vasa_StorageProfile &p) {
    // A text member with no value prints as nothing after its "=", and times print as seconds
    // since the epoch, so an unset member stays visible in the comparison.
    std::ostringstream out;
    out << "id=" << p.profileId << " gen=" << p.generationId << " name=" << p.name << " by=" << p.createdBy
        << " desc=" << p.description << " upd=" << p.lastUpdatedBy << " created=" << p.creationTimeSecs
        << " updated=" << p.lastUpdatedTimeSecs << "\n";
    for (const Vasa_SubProfile &s : p.constraints.subProfiles) {
        out << "sub " << s.name << "\n";
        for (const Vasa_CapabilityInstance &c : s.capability) {
            out << " cap " << c.capabilityId.id << "@" << c.capabilityId.nameSpace << "\n";
            for (const Vasa_ConstraintInstance &ci : c.constraint) {
                out << "  constraint";
                // The wst:: is needed: plain lookup would stop at this function, which takes a
                // whole profile and not a typed value.
                for (const Vasa_PropertyInstance &pi : ci.propertyInstance) out << " " << pi.id << "=" << wst::describe(pi.value);
                out << "\n";
            }
        }
    }
    return out.str();
}

class StorageProfileReader : public testing::Test {
protected:
    void SetUp() override { log_debug(LOG_FINEST, __FILE__, __LINE__, "test starts"); }

    // Reads `inner` as the content of the storageProfile element of a createVirtualVolume request.
    // `edit` may change the request's profile first (the wire cannot carry nil list entries, the
    // binding's lists can).
    bool read(const std::string &inner, Vasa_StorageProfile &profile, Vasa_VASAFault &fault,
              const std::function<void(adb_StorageProfile_t *)> &edit = nullptr) {
        // This envelope binds every prefix the fragment builders use: p, c, t, xsi and xs. The
        // container id, type and size are fixed filler around the profile under test.
        const std::string xml = std::string("<m:createVirtualVolume xmlns:m=\"") + wst::kMsgNs + "\" xmlns:p=\"" +
                                kProfileNs + "\" xmlns:c=\"" + kCapNs + "\" xmlns:t=\"" + wst::kCapTypesNs +
                                "\" xmlns:xsi=\"" + wst::kXsiNs + "\" xmlns:xs=\"" + wst::kXsNs +
                                "\"><m:containerId>c</m:containerId><m:vvolType>Data</m:vvolType>"
                                "<m:storageProfile>" + inner + "</m:storageProfile><m:sizeInMB>1</m:sizeInMB>"
                                "</m:createVirtualVolume>";
        axiom_node_t *node = wst::parse(env, xml);
        adb_createVirtualVolume_t *request = adb_createVirtualVolume_create(env);
        // The deserializer gets the address of a node pointer and may move it. Handing it a copy
        // keeps node at the root of the tree, which the free below needs.
        axiom_node_t *at = node;
        EXPECT_EQ(adb_createVirtualVolume_deserialize(request, env, &at, nullptr, AXIS2_TRUE), AXIS2_SUCCESS) << xml;
        adb_StorageProfile_t *adbProfile = adb_createVirtualVolume_get_storageProfile(request, env);
        EXPECT_NE(adbProfile, nullptr);
        // The edit has to fall between deserializing and converting: the lists exist by then, and
        // the reader under test has not seen them yet.
        if (adbProfile && edit) edit(adbProfile);
        // A request without a profile gives false without calling the reader, so fault is then
        // left as the caller passed it.
        const bool ok = adbProfile && ws2cpp_set_vasa_storageProfile(env, adbProfile, profile, fault);
        // Tests look at profile only after the request and the tree are gone. Whatever the reader
        // puts into the record must therefore be its own copy; a pointer into either would dangle
        // here.
        adb_createVirtualVolume_free(request, env);
        axiom_node_free_tree(node, env);
        return ok;
    }
    // Description and lastUpdatedBy are never written, so they show what the reader does with
    // absent members. An empty lastUpdated drops the element altogether instead of writing an
    // empty one.
    static std::string scalars(const std::string &lastUpdated = "") {
        return std::string("<p:createdBy>admin</p:createdBy><p:creationTime>2026-12-17T06:00:00Z</p:creationTime>"
                           "<p:generationId>7</p:generationId>") +
               (lastUpdated.empty() ? "" : "<p:lastUpdatedTime>" + lastUpdated + "</p:lastUpdatedTime>") +
               "<p:name>gold</p:name><p:profileId>" + kUuid + "</p:profileId>";
    }

    // Made anew for each test. It converts to the plain environment pointer, which is why it can
    // be passed straight to the C functions.
    wst::Env env;
};

// Takes the calendar year and a month counted from 1, while struct tm counts years from 1900 and
// months from 0: December 2026 becomes 126 and 11. timegm reads the fields as UTC, so the expected
// times do not depend on the machine's time zone.
time_t utc(int y, int mo, int d, int h, int mi, int s) {
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return timegm(&t);
}

TEST_F(StorageProfileReader, TypedValuesAndNilEntries) {
    // The indexes matter to nil_entries below. Sub-profiles are first, dummy, second; the
    // capabilities of "first" are provisioningGroup, dummy, zeroDetect; the constraint of
    // provisioningGroup holds cpg, dummy, snapCpg. The values cover each type the reader is
    // expected to keep apart: "big" is 2 to the power 40 and does not fit in 32 bits, "text" looks
    // like a number but must stay a string, and "empty" has no type and must come out as a value
    // without data, printed "tag0()".
    const std::string constraints =
        "<p:constraints>" + sub("first",
            capability("provisioningGroup",
                       constraint(property("cpg", set_of({"FC_r5", "NL_r6"})) +
                                  kDummyProperty +
                                  property("snapCpg", typed("xs:string", "SSD_r1")))) +
            capability("dummy", constraint(kDummyProperty)) +
            capability("zeroDetect", constraint(kDummyProperty) +
                                     constraint(property("count", typed("xs:int", "-5")) +
                                                property("big", typed("xs:long", "1099511627776")) +
                                                property("on", typed("xs:boolean", "true")) +
                                                property("span", typed("t:Range",
                                                                       "<t:max xsi:type=\"xs:int\">9</t:max>"
                                                                       "<t:min xsi:type=\"xs:int\">1</t:min>")) +
                                                property("empty", "<c:value/>") +
                                                property("text", typed("xs:string", "12"))))) +
        sub("dummy", capability("dummy", constraint(kDummyProperty))) + sub("second", capability("dedup", constraint(property("dedup",
                                                                                  typed("xs:string", "Enabled"))))) +
        "</p:constraints>";
    Vasa_StorageProfile profile;
    Vasa_VASAFault fault;
    // Entries 1 of each list become nil: a sub-profile, a capability, a constraint, a property.
    auto nil_entries = [this](adb_StorageProfile_t *p) {
        adb_CapabilityConstraints_t *cc = adb_StorageProfile_get_constraints(p, env);
        adb_SubProfile_t *first = adb_CapabilityConstraints_get_subProfiles_at(cc, env, 0);
        adb_CapabilityInstance_t *pg = adb_SubProfile_get_capability_at(first, env, 0);
        adb_CapabilityInstance_t *zd = adb_SubProfile_get_capability_at(first, env, 2);
        // An ASSERT in a lambda leaves only the lambda. The test is marked as failed, but read()
        // still goes on to convert the partly edited profile.
        ASSERT_EQ(adb_ConstraintInstance_set_propertyInstance_nil_at(adb_CapabilityInstance_get_constraint_at(pg, env, 0),
                                                                      env, 1),
                  AXIS2_SUCCESS);
        // Here the nil entry is at index 0, ahead of the constraint that holds the values. The
        // other three lists have theirs in the middle, so both a leading nil and one between real
        // entries are covered.
        ASSERT_EQ(adb_CapabilityInstance_set_constraint_nil_at(zd, env, 0), AXIS2_SUCCESS);
        ASSERT_EQ(adb_SubProfile_set_capability_nil_at(first, env, 1), AXIS2_SUCCESS);
        ASSERT_EQ(adb_CapabilityConstraints_set_subProfiles_nil_at(cc, env, 1), AXIS2_SUCCESS);
    };
    ASSERT_TRUE(read(constraints + scalars("2026-12-17T07:30:05Z"),
                     profile, fault, nil_entries))
        << fault.getMessage();
    std::ostringstream want;
    // Nil entries leave no trace: no blank line and no placeholder, and the entries around them
    // keep their order. The update time is 1 h 30 min 5 s after creation, so the two numbers
    // differ by 5405. A range prints its maximum first.
    want << "id=" << kUuid << " gen=7 name=gold by=admin desc= upd= created=" << utc(2026, 12, 17, 6, 0, 0)
         << " updated=" << utc(2026, 12, 17, 7, 30, 5) << "\n"
         << "sub first\n"
            " cap provisioningGroup@com.vexa.kelm.spbm\n"
            "  constraint cpg=set[str(FC_r5),str(NL_r6)] snapCpg=str(SSD_r1)\n"
            " cap zeroDetect@com.vexa.kelm.spbm\n"
            "  constraint count=int(-5) big=long(1099511627776) on=bool(true) span=range(int(9)..int(1)) "
            "empty=tag0() text=str(12)\n"
            "sub second\n"
            " cap dedup@com.vexa.kelm.spbm\n"
            "  constraint dedup=str(Enabled)\n";
    EXPECT_EQ(describe(profile), want.str());
    // The typed values hang off raw pointers in the profile, so a test that read any has to
    // release them explicitly or the leak check reports them.
    ws2cpp_free_storageProfile(profile);
}

TEST_F(StorageProfileReader, AbsentMembers) {
    Vasa_StorageProfile profile;
    // Set beforehand to tell a member that the reader leaves alone from one that it clears: both
    // would print as empty otherwise.
    profile.description = "kept";
    Vasa_VASAFault fault;
    // No constraints: the scalars only.
    ASSERT_TRUE(read(scalars(), profile, fault));
    // Without a lastUpdatedTime element the update time stays 0. This record holds no typed
    // values, so there is nothing to release.
    EXPECT_EQ(describe(profile), std::string("id=") + kUuid + " gen=7 name=gold by=admin desc=kept upd= created=" +
                                     std::to_string(utc(2026, 12, 17, 6, 0, 0)) + " updated=0\n");

    // A capability without its id keeps its constraints; an empty constraints element has no sub-profiles.
    Vasa_StorageProfile noId;
    ASSERT_TRUE(read("<p:constraints>" + sub("s", "<p:capability>" + constraint(property("x", typed("xs:string", "1"))) +
                                                      "</p:capability>") +
                         "</p:constraints>" + scalars(),
                     noId, fault));
    // Id and namespace are both empty, which leaves a bare "@" in the capability line. Only this
    // part is searched for, since the scalars are checked above.
    EXPECT_NE(describe(noId).find(" cap @\n  constraint x=str(1)\n"), std::string::npos) << describe(noId);
    ws2cpp_free_storageProfile(noId);
    // Only a name: every other member keeps the record's value, an absent generation reads 0.
    Vasa_StorageProfile nameOnly;
    ASSERT_TRUE(read("<p:name>n</p:name>", nameOnly, fault));
    EXPECT_EQ(describe(nameOnly), "id= gen=0 name=n by= desc= upd= created=0 updated=0\n");
    Vasa_StorageProfile emptyConstraints;
    ASSERT_TRUE(read("<p:constraints/>" + scalars(), emptyConstraints, fault));
    // No sub-profiles means no typed values, so this record needs no release either.
    EXPECT_TRUE(emptyConstraints.constraints.subProfiles.empty());
}

// A value that cannot be read, at several depths after values that were read: the reading fails
// with the value reader's fault and holds no typed value (under LSan nothing read before leaks).
TEST_F(StorageProfileReader, FailingValueKeepsNothing) {
    // The element is well formed and gets through the deserializer, which read() expects to
    // succeed. The failure comes later, when the type is converted.
    const std::string bad = property("bad", typed("xs:duration", "P1D"));
    // Leaves both a nested value, a set with two strings, and a plain one allocated by the time
    // the bad value is reached.
    const std::string good = property("cpg", set_of({"a", "b"})) + property("n", typed("xs:long", "5"));
    // The rows move the failure point: first value of all, later in the same constraint, in a
    // second constraint, in a second capability, in a second sub-profile, and inside a set whose
    // first member was already read. Each needs a different level of the reader to drop what it
    // has gathered.
    const std::string rows[] = {
        sub("s", capability("c", constraint(bad))),
        sub("s", capability("c", constraint(good + bad))),
        sub("s", capability("c", constraint(good) + constraint(good + bad))),
        sub("s", capability("c1", constraint(good)) + capability("c2", constraint(bad))),
        sub("s1", capability("c1", constraint(good))) + sub("s2", capability("c2", constraint(good + bad))),
        sub("s", capability("c", constraint(property("deep", typed("t:DiscreteSet",
                                                                  "<t:values xsi:type=\"xs:string\">a</t:values>"
                                                                  "<t:values xsi:type=\"xs:duration\">P1D</t:values>"))))),
    };
    int n = 0;
    for (const std::string &row : rows) {
        SCOPED_TRACE("row " + std::to_string(++n));
        Vasa_StorageProfile profile;
        Vasa_VASAFault fault;
        EXPECT_FALSE(read("<p:constraints>" + row + "</p:constraints>" + scalars(), profile, fault));
        // The same fault is expected for every row, so no level on the way up may replace or
        // reword it.
        EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
        EXPECT_EQ(fault.getMessageId(), "CE0009");
        EXPECT_EQ(fault.getMessage(), "ADB conversion error. Details: Invalid type for AnyType");
        // Sub-profiles finished before the failure must go too, as "s1" in row 5. The loop never
        // calls ws2cpp_free_storageProfile, so any payload left behind shows up as a leak.
        EXPECT_TRUE(profile.constraints.subProfiles.empty());
        EXPECT_EQ(profile.profileId, kUuid);  // scalars read before stay
    }

    // The same shape without the bad value reads whole.
    Vasa_StorageProfile profile;
    Vasa_VASAFault fault;
    // The counterpart of the rows: it shows that they fail because of the bad value and not
    // because of the shape or the other values.
    ASSERT_TRUE(read("<p:constraints>" + sub("s", capability("c", constraint(good))) + "</p:constraints>" + scalars(),
                     profile, fault));
    // Stops the test on a wrong size, because the next line indexes the list and an empty one
    // would make that undefined.
    ASSERT_EQ(profile.constraints.subProfiles.size(), 1u);
    EXPECT_EQ(profile.constraints.subProfiles[0].capability[0].constraint[0].propertyInstance.size(), 2u);
    ws2cpp_free_storageProfile(profile);
}

}  // namespace
