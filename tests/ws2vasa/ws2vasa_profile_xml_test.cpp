// Storage and default profile bodies: exact text, every refusal's message, the schema everywhere.
#include <ctime>
#include <functional>
#include <type_traits>

#include "vasa_common_objs.h"
#include "ws2vasa_common.h"
#include "ws2vasa_profile_xml.h"
#include "ws2vasa_test_support.h"

namespace {

// The value is 47229 seconds past midnight UTC, that is 13 h 7 min 9 s. The expected texts spell
// it out as 2024-05-01T13:07:09.000Z, so the number and those texts must change together.
const time_t kMay1 = 1714568829;  // 2024-05-01T13:07:09Z

// Turns each text into a typed string value and gathers them into one set value, which set_text
// renders on the expected side. Nothing here releases the result, so the profile that receives it
// has to end up in a Profiles list or be freed by hand.
Vasa_AnyType strings(std::vector<std::string> values) {
    std::vector<Vasa_AnyType> members;
    for (const std::string &v : values) members.push_back(wst::str(v));
    return wst::set_of(members);
}

// Builds exactly one constraint holding exactly one property. The tests reach into
// constraint[0].propertyInstance[0] without checking sizes and depend on this shape.
Vasa_CapabilityInstance capability(const char *id, const char *ns, const char *property,
                                   std::vector<std::string> values) {
    Vasa_CapabilityInstance cap;
    cap.capabilityId = {id, ns};
    cap.constraint.resize(1);
    cap.constraint[0].propertyInstance.push_back({property, strings(values)});
    return cap;
}

// A CPG's capability profile as the session builds it: one sub-profile of five string sets.
Vasa_StorageProfile cpg_profile(const std::string &uuid, const std::string &cpg) {
    Vasa_StorageProfile p;
    p.profileId = uuid;
    p.name = cpg;
    p.createdBy = p.description = p.lastUpdatedBy = "-";
    // Creation time must not be 0, because the writer treats 0 there as absent and refuses the
    // response. An update time of 0 is accepted and written as the epoch.
    p.creationTimeSecs = p.lastUpdatedTimeSecs = kMay1;
    // 0 is a real generation and is written as such; -1 is the value the writer refuses.
    p.generationId = 0;
    Vasa_SubProfile sub;
    sub.name = cpg;
    // The order counts twice: cpg_profile_text repeats it, and the refusal rows pick entries by
    // position, for instance 2 for zeroDetect and 4 for spaceEfficiency.
    sub.capability = {capability("provisioningGroup", "com.vexa.kelm.spbm", "cpg", {cpg}),
                      capability("snapshotProvisioningGroup", "com.vexa.kelm.spbm", "snapCpg", {cpg, "snaps"}),
                      capability("zeroDetect", "com.vexa.kelm.spbm", "zeroDetect", {"Enabled", "Disabled"}),
                      capability("dedup", "com.vexa.kelm.spbm", "dedup", {"Disabled"}),
                      capability("spaceEfficiency", "com.vmware.storageprofile.std", "spaceEfficiency",
                                 {"Thin", "Thick"})};
    p.constraints.subProfiles.push_back(sub);
    return p;
}

// The placeholder of an unknown profile id: name "-", no constraints.
Vasa_StorageProfile placeholder(const std::string &id) {
    // Holds no typed values, so it can be dropped without being freed. The creation time and
    // generation are still set, since the writer demands them even of a profile with no
    // constraints.
    Vasa_StorageProfile p;
    p.profileId = id;
    p.name = p.createdBy = p.description = p.lastUpdatedBy = "-";
    p.creationTimeSecs = p.lastUpdatedTimeSecs = kMay1;
    p.generationId = 0;
    return p;
}

// Profiles that own their typed values until the test ends.
template <class Profile>
struct Profiles {
    // Copying a profile shares its typed values instead of duplicating them, so each value must be
    // reachable from just one entry here. Tests change entries in place, which lets the destructor
    // see what is left to free.
    std::vector<Profile> list;
    ~Profiles() {
        for (Profile &p : list) ws2cpp_free_storageProfile(p);
    }
};

// Both write methods pass the outcome to keep, which turns the tree into strings, frees it and
// validates the body. The failure path goes through refuse, which uses its own node and fault and
// so leaves the fixture's state untouched.
class ProfileXml : public wst::SchemaTest {
protected:
    // Writes the profiles as a queryCapabilityProfile response; the body must validate.
    std::string write(const std::vector<Vasa_StorageProfile> &list) {
        // The writer runs while keep's argument is being evaluated, so node_ and fault_ are
        // already filled in when the body of keep starts.
        return keep(ws2cpp_create_adbQueryCapProfileResponseNode(env, list, &node_, fault_));
    }
    std::string write_default(const std::vector<Vasa_DefaultProfile> &list) {
        return keep(ws2cpp_create_adbQueryDefProfileForStorageContainerResNode(env, list, &node_, fault_));
    }
    // Expects the writer to fail with `message` and to leave its out node alone.
    template <class Profile>
    void refuse(const std::vector<Profile> &list, const std::string &message, const std::string &what) {
        // This address is never dereferenced. It is non-null so that a writer which cleared the
        // out node on failure would be caught as well as one which stored a half-built tree.
        axiom_node_t *const sentinel = reinterpret_cast<axiom_node_t *>(0x1);
        axiom_node_t *node = sentinel;
        Vasa_VASAFault fault;
        bool ok;
        // The choice has to be made at compile time: a vector of one profile type does not convert
        // to a vector of the other, so the call in the unused branch would not compile.
        if constexpr (std::is_same_v<Profile, Vasa_DefaultProfile>)
            ok = ws2cpp_create_adbQueryDefProfileForStorageContainerResNode(env, list, &node, fault);
        else
            ok = ws2cpp_create_adbQueryCapProfileResponseNode(env, list, &node, fault);
        EXPECT_FALSE(ok) << what;
        EXPECT_EQ(node, sentinel) << what;
        EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT) << what;
        EXPECT_EQ(fault.getMessageId(), "CE0009") << what;
        EXPECT_EQ(fault.getMessage(), message) << what;
    }
    wst::Env env;
    std::string text;  // the data-source text of the last body written

private:
    std::string keep(bool ok) {
        EXPECT_TRUE(ok) << fault_.getMessage();
        // A failed writer leaves its out node alone, so node_ is still null here and there is no
        // tree to serialise or free. The text member keeps what the previous write put there.
        if (!ok) return "";
        // Both strings are taken before the tree is freed, since they are read from its nodes.
        // Validation can wait until afterwards because it needs only the string.
        std::string xml = wst::to_xml(env, node_);
        text = wst::data_text(env, node_);
        axiom_node_free_tree(node_, env);
        // Back to null so that a second write in the same test, as in the empty list test, starts
        // without a pointer to the freed tree.
        node_ = nullptr;
        expect_valid(xml);
        return xml;
    }
    axiom_node_t *node_ = nullptr;
    Vasa_VASAFault fault_;
};

// Starts inside a tag the caller has left open: first the type attribute, then the closing
// bracket, then one values element per member. For cpg and snaps that makes two values elements,
// in the order given.
std::string set_text(const std::vector<std::string> &values) {
    std::string s = " s0:type=\"n2:DiscreteSet\">";
    for (const std::string &v : values) s += "<n2:values s0:type=\"xs:string\">" + v + "</n2:values>";
    return s;
}

// Takes the same arguments as capability() so that a profile and its expected text can be written
// side by side. Record types are marked through the xsi prefix and typed values through s0,
// although both prefixes stand for the same namespace.
std::string capability_text(const char *id, const char *ns, const char *property,
                            const std::vector<std::string> &values) {
    return std::string("<n0:capability xsi:type=\"n1:CapabilityInstance\">") +
           "<n1:capabilityId xsi:type=\"n1:CapabilityId\"><n1:id>" + id + "</n1:id><n1:namespace>" + ns +
           "</n1:namespace></n1:capabilityId>"
           "<n1:constraint xsi:type=\"n1:ConstraintInstance\">"
           "<n1:propertyInstance xsi:type=\"n1:PropertyInstance\"><n1:id>" +
           property + "</n1:id><n1:value" + set_text(values) +
           "</n1:value></n1:propertyInstance></n1:constraint></n0:capability>";
}

// Holds the fields that follow the constraints, in the order the writer emits them, which is
// alphabetical. Both times are kMay1 and the other texts are a dash, so it fits only profiles that
// keep those defaults.
std::string fields_text(const std::string &name, const std::string &id) {
    return "<n0:createdBy>-</n0:createdBy><n0:creationTime>2024-05-01T13:07:09.000Z</n0:creationTime>"
           "<n0:description>-</n0:description><n0:generationId>0</n0:generationId>"
           "<n0:lastUpdatedBy>-</n0:lastUpdatedBy><n0:lastUpdatedTime>2024-05-01T13:07:09.000Z</n0:lastUpdatedTime>"
           "<n0:name>" +
           name + "</n0:name><n0:profileId>" + id + "</n0:profileId>";
}

const char kUuidA[] = "3f2a1c7e-5b4d-4e8f-9a01-6c2d7e8f9a0b";
const char kUuidB[] = "9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a";

// Must mirror cpg_profile entry for entry. The cpg name shows up four times: in the cpg set, as
// the first member of the snapCpg set, as the sub-profile's name and as the profile's own name.
std::string cpg_profile_text(const std::string &uuid, const std::string &cpg) {
    return "<n:return xsi:type=\"n0:StorageProfile\"><n0:constraints xsi:type=\"n0:CapabilityConstraints\">"
           "<n0:subProfiles xsi:type=\"n0:SubProfile\">" +
           capability_text("provisioningGroup", "com.vexa.kelm.spbm", "cpg", {cpg}) +
           capability_text("snapshotProvisioningGroup", "com.vexa.kelm.spbm", "snapCpg", {cpg, "snaps"}) +
           capability_text("zeroDetect", "com.vexa.kelm.spbm", "zeroDetect", {"Enabled", "Disabled"}) +
           capability_text("dedup", "com.vexa.kelm.spbm", "dedup", {"Disabled"}) +
           capability_text("spaceEfficiency", "com.vmware.storageprofile.std", "spaceEfficiency", {"Thin", "Thick"}) +
           "<n0:name>" + cpg + "</n0:name></n0:subProfiles></n0:constraints>" + fields_text(cpg, uuid) +
           "</n:return>";
}

TEST_F(ProfileXml, CapabilityProfileGoldenBody) {
    Profiles<Vasa_StorageProfile> profiles;
    profiles.list.push_back(cpg_profile(kUuidA, "ssd_r6"));
    const std::string xml = write(profiles.list);
    // The compared text begins at the return element. Namespace declarations sit on the response
    // element outside it, which is why they are looked for in xml instead.
    EXPECT_EQ(text, cpg_profile_text(kUuidA, "ssd_r6"));
    // The response element declares the message namespace, both profile namespaces and the typed values'
    // (a set's type lives in the capability types namespace).
    for (const char *declaration :
         {"xmlns:n=\"http://com.vmware.vim.vasa/2.0/xsd\"", "xmlns:n0=\"http://profile.policy.data.vasa.vim.vmware.com/xsd\"",
          "xmlns:n1=\"http://capability.policy.data.vasa.vim.vmware.com/xsd\"",
          "xmlns:n2=\"http://types.capability.policy.data.vasa.vim.vmware.com/xsd\"",
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
          "xmlns:s0=\"http://www.w3.org/2001/XMLSchema-instance\"", "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\""})
        EXPECT_NE(xml.find(declaration), std::string::npos) << declaration << "\n" << xml;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The trailing space makes sure the element name ends there.
    EXPECT_EQ(xml.rfind("<n:queryCapabilityProfileResponse ", 0), 0u) << xml;
    // No record type attribute on the response element: its only attributes are the declarations.
    const std::string start = xml.substr(0, xml.find('>'));
    // The search leaves out the prefix so that a type attribute under any prefix is found. The
    // declared namespaces contain "types." but never "type=", so they do not trip it.
    EXPECT_EQ(start.find("type="), std::string::npos) << start;
}

TEST_F(ProfileXml, PlaceholderAndTwoProfilesReusingPrefixes) {
    Profiles<Vasa_StorageProfile> profiles;
    profiles.list.push_back(cpg_profile(kUuidA, "ssd_r6"));
    profiles.list.push_back(placeholder(kUuidB));
    // Built afresh instead of copied from the first entry, so that the two hold separate typed
    // values and the destructor frees each set once.
    profiles.list.push_back(cpg_profile(kUuidA, "ssd_r6"));
    const std::string xml = write(profiles.list);
    const std::string placeholder_text =
        "<n:return xsi:type=\"n0:StorageProfile\"><n0:constraints xsi:type=\"n0:CapabilityConstraints\">"
        "</n0:constraints>" +
        fields_text("-", kUuidB) + "</n:return>";
    EXPECT_EQ(text, cpg_profile_text(kUuidA, "ssd_r6") + placeholder_text + cpg_profile_text(kUuidA, "ssd_r6"));
    size_t declarations = 0;
    // Resuming at at + 1 steps off the match just counted. The expected 7 are n, n0, n1, n2, xsi,
    // s0 and xs: the third profile reuses the prefixes of the first and adds none.
    for (size_t at = xml.find("xmlns:"); at != std::string::npos; at = xml.find("xmlns:", at + 1)) ++declarations;
    EXPECT_EQ(declarations, 7u) << xml;

    // Only the placeholder: no capability, so no capability namespace either.
    Profiles<Vasa_StorageProfile> alone;
    // A separate list, because the outer one still holds profiles whose capabilities would bring
    // the n1 declaration in.
    alone.list.push_back(placeholder(kUuidB));
    const std::string alone_xml = write(alone.list);
    EXPECT_EQ(text, placeholder_text);
    EXPECT_EQ(alone_xml.find("xmlns:n1"), std::string::npos) << alone_xml;
}

TEST_F(ProfileXml, EmptyListsGiveTheBareElement) {
    // An empty list counts as success here, since keep expects the writer to return true. A
    // profile without its required parts is refused, but a response without profiles is not.
    std::string xml = write({});
    EXPECT_EQ(text, "");
    EXPECT_EQ(xml.rfind("<n:queryCapabilityProfileResponse", 0), 0u) << xml;
    xml = write_default({});
    EXPECT_EQ(text, "");
    EXPECT_EQ(xml.rfind("<n:queryDefaultProfileForStorageContainerResponse", 0), 0u) << xml;
}

TEST_F(ProfileXml, EmptyTextsAreEmptyElementsAndAbsentUpdateIsTheEpoch) {
    Profiles<Vasa_StorageProfile> profiles;
    // The empty cpg name also becomes the single member of the first set. That member is kept, so
    // the expected text has one empty values element and not an empty set.
    Vasa_StorageProfile p = cpg_profile("", "");
    p.createdBy = p.description = p.lastUpdatedBy = "";
    p.lastUpdatedTimeSecs = 0;
    std::vector<Vasa_CapabilityInstance> &caps = p.constraints.subProfiles[0].capability;
    // Entries 1 to 4 are about to be cut off by the resize, after which the Profiles destructor
    // could no longer reach their sets. Entry 0 stays and is freed with the list.
    for (size_t i = 1; i < caps.size(); ++i) free_Vasa_AnyType(&caps[i].constraint[0].propertyInstance[0].value);
    caps.resize(1);
    Vasa_CapabilityInstance &cap = p.constraints.subProfiles[0].capability[0];
    cap.capabilityId = {"", ""};
    cap.constraint[0].propertyInstance[0].id = "";
    // The list's copy shares its set with the local p. Only the list frees it, and p is not used
    // again.
    profiles.list.push_back(p);
    const std::string log = wst::logged_by([&] { write(profiles.list); });
    EXPECT_EQ(text,
              "<n:return xsi:type=\"n0:StorageProfile\"><n0:constraints xsi:type=\"n0:CapabilityConstraints\">"
              "<n0:subProfiles xsi:type=\"n0:SubProfile\"><n0:capability xsi:type=\"n1:CapabilityInstance\">"
              "<n1:capabilityId xsi:type=\"n1:CapabilityId\"><n1:id></n1:id><n1:namespace></n1:namespace>"
              "</n1:capabilityId><n1:constraint xsi:type=\"n1:ConstraintInstance\">"
              "<n1:propertyInstance xsi:type=\"n1:PropertyInstance\"><n1:id></n1:id><n1:value" +
                  set_text({""}) +
                  "</n1:value></n1:propertyInstance></n1:constraint></n0:capability><n0:name></n0:name>"
                  "</n0:subProfiles></n0:constraints><n0:createdBy></n0:createdBy>"
                  "<n0:creationTime>2024-05-01T13:07:09.000Z</n0:creationTime><n0:description></n0:description>"
                  "<n0:generationId>0</n0:generationId><n0:lastUpdatedBy></n0:lastUpdatedBy>"
                  "<n0:lastUpdatedTime>1970-01-01T00:00:00.000Z</n0:lastUpdatedTime><n0:name></n0:name>"
                  "<n0:profileId></n0:profileId></n:return>");
    // Empty texts are logged but do not stop the writer: the same call produced the body checked
    // above. The profile's own lines are worded differently from those of the nested records.
    for (const char *line : {"ws2cpp_serialize_storageProfile: Got empty string for createdBy",
                             "ws2cpp_serialize_storageProfile: Got empty string for profileId",
                             "ws2cpp_serialize_subProfile: Got empty string value for non-nillable property, name",
                             "ws2cpp_serialize_capabilityId: Got empty string value for non-nillable property, id",
                             "ws2cpp_serialize_capabilityId: Got empty string value for non-nillable property, nameSpace",
                             "ws2cpp_serialize_propertyInstance: Got empty string value for non-nillable property, id"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(ProfileXml, EachPresenceTestFailsTheWholeResponse) {
    const std::string nil = "ADB conversion error. Details: Nil value found in non-nillable property";
    struct Row {
        const char *what;
        // Each change must leave every typed value with one owner: either still inside the
        // profile, for the destructor to free, or freed here and unlinked.
        std::function<void(Vasa_StorageProfile &)> change;
        std::string message;
        const char *line;  // the failing writer's own log line
    };
    const Row rows[] = {
        {"generation -1", [](Vasa_StorageProfile &p) { p.generationId = -1; }, nil,
         "ws2cpp_serialize_storageProfile: Nil value found in non-nillable property"},
        {"creation time 0", [](Vasa_StorageProfile &p) { p.creationTimeSecs = 0; }, nil,
         "ws2cpp_serialize_storageProfile: Nil value found in non-nillable property"},
        {"sub-profile without capability",
         [](Vasa_StorageProfile &p) {
             // Copying the constraints lets the ordinary free function release all five sets
             // through the copy. Clearing the list afterwards removes the entries that still refer
             // to them, so the destructor does not free them again.
             Vasa_StorageProfile cut;
             cut.constraints = p.constraints;
             ws2cpp_free_storageProfile(cut);
             p.constraints.subProfiles[0].capability.clear();
         },
         nil, "ws2cpp_serialize_subProfile: Nil value found in non-nillable property"},
        {"capability without constraint",
         [](Vasa_StorageProfile &p) {
             Vasa_StorageProfile cut;
             // Wraps just the spaceEfficiency entry in a throwaway profile, so that its set alone
             // is released. The other four sets remain with p and are freed when the row ends.
             cut.constraints.subProfiles.push_back({{p.constraints.subProfiles[0].capability[4]}, ""});
             ws2cpp_free_storageProfile(cut);
             p.constraints.subProfiles[0].capability[4].constraint.clear();
         },
         nil, "ws2cpp_serialize_capabilityInstance: Nil value found in non-nillable property"},
        {"constraint without property",
         [](Vasa_StorageProfile &p) {
             Vasa_ConstraintInstance &c = p.constraints.subProfiles[0].capability[2].constraint[0];
             free_Vasa_AnyType(&c.propertyInstance[0].value);
             c.propertyInstance.clear();
         },
         nil + ", propertyInstance list is empty",
         "ws2cpp_serialize_constraintInstance: Nil value found in non-nillable property, propertyInstance list is "
         "empty"},
        {"value without data",
         [](Vasa_StorageProfile &p) {
             // The property stays in place after its value is freed. The row relies on the free
             // leaving the value empty, both for the writer's check and for the destructor, which
             // visits it once more.
             free_Vasa_AnyType(&p.constraints.subProfiles[0].capability[1].constraint[0].propertyInstance[0].value);
         },
         nil + ", propertyInstance.value is empty",
         "ws2cpp_serialize_propertyInstance: Nil value found in non-nillable property, propertyInstance.value is "
         "empty"},
    };
    for (const Row &row : rows) {
        Profiles<Vasa_StorageProfile> profiles;
        // A valid profile goes first, so the failure comes when one record has already been
        // written. The untouched out node then shows that no partial response is handed over.
        profiles.list.push_back(placeholder(kUuidB));
        profiles.list.push_back(cpg_profile(kUuidA, "ssd_r6"));
        row.change(profiles.list[1]);
        const std::string log = wst::logged_by([&] { refuse(profiles.list, row.message, row.what); });
        // Two log lines are expected for each row: one from the writer that found the gap, perhaps
        // several levels down, and one from the response writer that gave up because of it.
        EXPECT_NE(log.find(row.line), std::string::npos) << row.what << "\n" << log;
        EXPECT_NE(log.find("ws2cpp_create_adbQueryCapProfileResponseNode: ws2cpp_serialize_storageProfile failed"),
                  std::string::npos)
            << row.what;
    }
}

Vasa_DefaultProfile default_profile(std::vector<Vasa_VVolTypeEnum> types) {
    Vasa_DefaultProfile d;
    // Assigns only the base part of d. The sets pass to d with that copy, as the temporary profile
    // frees nothing when it goes away.
    static_cast<Vasa_StorageProfile &>(d) = cpg_profile(kUuidA, "ssd_r6");
    d.entityType = std::move(types);
    return d;
}

TEST_F(ProfileXml, DefaultProfiles) {
    Profiles<Vasa_DefaultProfile> profiles;
    profiles.list.push_back(default_profile({VVOL_CONFIG, VVOL_DATA, VVOL_SWAP, VVOL_MEMORY, VVOL_OTHER}));
    profiles.list.push_back(default_profile({}));
    profiles.list[1].lastUpdatedTimeSecs = 0;
    profiles.list[1].name = "";
    const std::string log = wst::logged_by([&] { write_default(profiles.list); });
    std::string first = cpg_profile_text(kUuidA, "ssd_r6");
    // 17 is the length of n0:StorageProfile, and n0:DefaultProfile is just as long. The first
    // match is the type of the return element itself, so nothing deeper is altered.
    first.replace(first.find("n0:StorageProfile"), 17, "n0:DefaultProfile");
    // Places the entity types just before the closing return tag, after profileId: the inherited
    // fields are written first and the derived type's own field last.
    first.insert(first.size() - std::string("</n:return>").size(),
                 "<n0:entityType>Config</n0:entityType><n0:entityType>Data</n0:entityType>"
                 "<n0:entityType>Swap</n0:entityType><n0:entityType>Memory</n0:entityType>"
                 "<n0:entityType>Other</n0:entityType>");
    // The text holds both profiles, so only its leading part is compared in full. What remains is
    // the second profile, checked for its epoch time, its empty name and the lack of entity types.
    EXPECT_EQ(text.substr(0, first.size()), first);
    const std::string second = text.substr(first.size());
    EXPECT_NE(second.find("<n0:lastUpdatedTime>1970-01-01T00:00:00.000Z</n0:lastUpdatedTime><n0:name></n0:name>"),
              std::string::npos)
        << second;
    EXPECT_EQ(second.find("entityType"), std::string::npos) << second;
    EXPECT_NE(log.find("ws2cpp_serialize_defaultProfile: entityTypeStr: Memory"), std::string::npos);
    EXPECT_NE(log.find("ws2cpp_serialize_defaultProfile: Got empty string value for non-nillable property, name"),
              std::string::npos);

    for (Vasa_VVolTypeEnum bad : {VVOL_UNDEFINED, static_cast<Vasa_VVolTypeEnum>(7)}) {
        Profiles<Vasa_DefaultProfile> refused;
        // The bad type follows a good one, so the writer has to check each entry and not just the
        // first.
        refused.list.push_back(default_profile({VVOL_DATA, bad}));
        refuse(refused.list, "ADB conversion error. Details: Invalid VirtualVolumeType enum", "entity type");
    }
    Profiles<Vasa_DefaultProfile> unborn;
    unborn.list.push_back(default_profile({VVOL_DATA}));
    // Shows that the required fields inherited from the storage profile are enforced by the
    // default profile writer too.
    unborn.list[0].generationId = -1;
    refuse(unborn.list, "ADB conversion error. Details: Nil value found in non-nillable property", "generation");
}

}  // namespace
