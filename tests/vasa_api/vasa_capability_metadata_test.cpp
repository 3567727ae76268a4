// The capability schema: the tag-path extractor, the shipped schema file, and queryCapabilityMetadata
// against the simulated array (the user's CPGs offered in the provisioning groups).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "qor_storage_info.h"
#include "sim_array_test.h"
#include "vasa_common_objs.h"
#include "vasa_paths.h"
#include "vasa_modes.h"
#include "vasa_session_manager.h"
#include "vasa_session_profile.h"
#include "vasa_spbm/vasa_query_capability_metadata.h"
#include "vasa_vvol/vasa_cache_util.h"
#include "vasa_vvol/vasa_capability_profile.h"
#include "ws2vasa_common.h"

namespace {

// Schema text is followed here from raw XML to the answer a user gets. parseSchemaXML pulls texts
// out by tag path, getCapabilityMetadataPerCategory builds categories from them, getMetadata reads
// the installed file, and vasa_queryCapabilityMetadata adds the CPGs of the session's user. Values
// are compared as short texts made by shown() and allowed(), while Categories and Schemas release
// what the calls allocated. Tests on the array call login() first, since the offered CPGs depend
// on the user's domains, and that call also empties the command log used for counting.
std::vector<std::string> strings_of(const Vasa_AnyType &value) {
    std::vector<std::string> out;
    if (value.type == ANY_TYPE_STRING && value.data) out.push_back(*static_cast<std::string *>(value.data));
    if (value.type == ANY_TYPE_SET && value.data)
        for (const Vasa_AnyType &m : static_cast<Vasa_DiscreteSet *>(value.data)->set)
            if (m.type == ANY_TYPE_STRING && m.data) out.push_back(*static_cast<std::string *>(m.data));
    return out;
}

// A value as text: "none", "s:<text>" or "set:<a>,<b>".
std::string shown(const Vasa_AnyType &value) {
    // Tested before the type, so a value without data reads "none" whatever its type says.
    if (!value.data) return "none";
    std::string out = value.type == ANY_TYPE_SET ? "set:" : value.type == ANY_TYPE_STRING ? "s:" : "other:";
    std::vector<std::string> texts = strings_of(value);
    // The comma goes before every text but the first: a set of "a" and "b" becomes "set:a,b".
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? "," : "") + texts[i];
    return out;
}

// Several allowed values are joined by a blank, as in "s:fromFile set:cpg3a,cpg5a". A property
// without any gives "-", so an expected table entry is never an empty string.
std::string allowed(const Vasa_PropertyMetadata &p) {
    std::string out;
    for (const Vasa_AnyType &v : p.allowedValue) out += (out.empty() ? "" : " ") + shown(v);
    return out.empty() ? "-" : out;
}

// The categories of a file text, released when the holder goes.
struct Categories {
    std::vector<Vasa_CapabilityMetadataPerCategory> list;
    bool ok = false;
    explicit Categories(const std::string &xml) { ok = getCapabilityMetadataPerCategory(xml, list); }
    // The values hang on raw pointers that the vector does not release. Doing it in the destructor
    // also covers a test that an ASSERT ends early.
    ~Categories() {
        for (auto &c : list) free_Vasa_CapabilityMetadataPerCategory(&c);
    }
};

// The same kind of holder for lists filled by vasa_queryCapabilityMetadata. The release function
// runs once per schema, so the sanitizers would report two schemas that shared a value.
struct Schemas {
    std::vector<Vasa_CapabilitySchema> list;
    ~Schemas() {
        for (auto &s : list) free_Vasa_CapabilitySchema(&s);
    }
};

// One capability of one property, wrapped in a whole file.
std::string file_with(const std::string &capability_inner, const std::string &category = "Other") {
    // The text holds a single category with a single capability, so tests can go straight to index
    // 0 of both lists.
    return "<capabilitySchema><capabilityMetadataPerCategory><category>" + category +
           "</category><capabilityMetadata>" + capability_inner +
           "</capabilityMetadata></capabilityMetadataPerCategory></capabilitySchema>";
}

// A file that cannot be opened gives an empty string, which the caller then notices as missing
// categories.
std::string read_text(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- the extractor ---------------------------------------------------------------------------------

TEST(SchemaExtractor, TagPathsOverTextsAsTheFileHoldsThem) {
    struct Row {
        const char *what;
        std::string xml;
        std::vector<std::string> path;
        std::vector<std::string> values;
    } rows[] = {
        {"every occurrence of the last name", "<a><b>1</b><b></b><b>3</b></a>", {"a", "b"}, {"1", "", "3"}},
        {"only inside the first outer element", "<a><b>1</b></a><a><b>2</b></a>", {"a", "b"}, {"1"}},
        {"text verbatim, blanks and line feeds kept", "<a>\n x \n</a>", {"a"}, {"\n x \n"}},
        {"the five entities decoded",
         "<a>&lt;b&gt; &amp;amp; &quot;q&quot; &apos;s&apos; &#38; &x</a>",
         {"a"},
         {"<b> &amp; \"q\" 's' &#38; &x"}},
        {"a tag with an attribute is no tag", "<a x=\"1\"><b>1</b></a>", {"a", "b"}, {}},
        {"a tag with a blank is no tag", "<a ><b>1</b></a>", {"a", "b"}, {}},
        {"no such element", "<a><b>1</b></a>", {"a", "c"}, {}},
        {"no closing tag", "<a><b>1</a>", {"a", "b"}, {}},
        {"empty text", "", {"a"}, {}},
        {"an empty outer element", "<a></a>", {"a", "b"}, {}},
        {"summary reaches its last closing tag",
         "<summary><key>k</key><summary>inner</summary></summary>",
         {"summary", "summary"},
         {"inner"}},
        {"a closing tag before the opening one runs to the end", "</a>x<a>tail", {"a"}, {"tail"}},
    };
    for (Row &row : rows) {
        // The list starts with an old entry, so rows that expect no values also prove that the
        // extractor clears its output.
        std::vector<std::string> values = {"stale"};
        // The extractor uses up the path it is given, as the check for an empty path below shows.
        // The copy keeps the row itself intact.
        std::vector<std::string> path = row.path;
        parseSchemaXML(row.xml, path, values);
        EXPECT_EQ(values, row.values) << row.what;
        EXPECT_TRUE(path.empty()) << row.what;
    }
}

TEST(SchemaExtractor, CapabilitiesAndPropertiesByTheTable) {
    // The summary element contains another element called summary. The outer one has to run to its
    // last closing tag: stopping at the first would still find "S" but cut the element short.
    const std::string summary =
        "<summary><key>K</key><label>L</label><messageCatalogKeyPrefix>P</messageCatalogKeyPrefix>"
        "<summary>S</summary></summary>";
    struct Row {
        const char *what;
        std::string capability;
        bool hint;
        // Both expectations are in the notation of shown() and allowed(), where "none" means no
        // default and "-" means no allowed value.
        std::string defaultValue;
        std::string allowedValues;
    } rows[] = {
        {"hint true", "<hint>true</hint>", true, "none", "-"},
        {"hint True", "<hint>True</hint>", false, "none", "-"},
        {"hint with a blank", "<hint> true</hint>", false, "none", "-"},
        {"no hint", "", false, "none", "-"},
        {"a discrete set of two",
         "<propertyMetadata><allowedValue><type>XSD_DISCRETSET</type><value>a</value><value>b</value>"
         "</allowedValue></propertyMetadata>",
         false, "none", "set:a,b"},
        {"a string of two values takes the first",
         "<propertyMetadata><allowedValue><type>XSD_STRING</type><value>a</value><value>b</value>"
         "</allowedValue></propertyMetadata>",
         false, "none", "s:a"},
        {"another kind of allowed value, or none",
         "<propertyMetadata><allowedValue><type>XSD_INT</type><value>1</value></allowedValue></propertyMetadata>",
         false, "none", "-"},
        {"a set without values",
         "<propertyMetadata><allowedValue><type>XSD_DISCRETSET</type></allowedValue></propertyMetadata>", false, "none",
         "-"},
        {"only the first allowed value is read",
         "<propertyMetadata><allowedValue><type>XSD_STRING</type><value>a</value></allowedValue>"
         "<allowedValue><type>XSD_STRING</type><value>b</value></allowedValue></propertyMetadata>",
         false, "none", "s:a"},
        {"a string default",
         "<propertyMetadata><defaultValue><type>XSD_STRING</type><value>d</value></defaultValue></propertyMetadata>",
         false, "s:d", "-"},
        {"a default of another kind",
         "<propertyMetadata><defaultValue><type>XSD_BOOLEAN</type><value>true</value></defaultValue>"
         "</propertyMetadata>",
         false, "none", "-"},
    };
    for (const Row &row : rows) {
        // The property "p" is added after the row's own text. It is therefore property 0 only in
        // rows that bring no property, and otherwise the row's own property comes first.
        Categories c(file_with(summary + row.capability + "<propertyMetadata><id>p</id></propertyMetadata>"));
        ASSERT_TRUE(c.ok) << row.what;
        ASSERT_EQ(c.list.size(), 1u) << row.what;
        ASSERT_EQ(c.list[0].capabilityMetadata.size(), 1u) << row.what;
        const Vasa_CapabilityMetadata &cap = c.list[0].capabilityMetadata[0];
        EXPECT_EQ(cap.hint, row.hint) << row.what;
        EXPECT_EQ(cap.summary.key, "K") << row.what;
        EXPECT_EQ(cap.summary.label, "L") << row.what;
        EXPECT_EQ(cap.summary.messageCatalogKeyPrefix, "P") << row.what;
        EXPECT_EQ(cap.summary.summary, "S") << row.what;
        // An ASSERT, because the two lines below index the first property.
        ASSERT_FALSE(cap.propertyMetadata.empty()) << row.what;
        EXPECT_EQ(shown(cap.propertyMetadata[0].defaultValue), row.defaultValue) << row.what;
        EXPECT_EQ(allowed(cap.propertyMetadata[0]), row.allowedValues) << row.what;
    }
}

TEST(SchemaExtractor, PropertyFieldsAndFileOrder) {
    // The lengths differ on purpose: the first category has two capabilities and the second has
    // none, and the first capability has two properties and the second has none. An extractor that
    // read past the end of one element would pick up entries of the next.
    const std::string xml =
        "<capabilitySchema>"
        "<vendorInfo><vendorUuid>u-1</vendorUuid><info><key>vk</key><label>vl</label>"
        "<messageCatalogKeyPrefix>vp</messageCatalogKeyPrefix><summary>vs</summary></info></vendorInfo>"
        "<capabilityMetadataPerCategory><category>First</category>"
        "<capabilityMetadata><allowMultipleConstraints>true</allowMultipleConstraints>"
        "<capabilityId><namespace>ns</namespace><id>c1</id></capabilityId><keyId>k1</keyId>"
        "<mandatory>true</mandatory>"
        "<propertyMetadata><id>p1</id><requirementsTypeHint>single</requirementsTypeHint><hint>true</hint>"
        "<mandatory>true</mandatory><summary><key>pk</key><label>pl</label></summary>"
        "<type><typeName>XSD_STRING</typeName><genericTypeName>VMW_SET</genericTypeName></type>"
        "<defaultValue><type>XSD_STRING</type><value>Tom &amp; Jerry</value></defaultValue></propertyMetadata>"
        "<propertyMetadata><id>p2</id></propertyMetadata>"
        "</capabilityMetadata>"
        "<capabilityMetadata><capabilityId><id>c2</id></capabilityId></capabilityMetadata>"
        "</capabilityMetadataPerCategory>"
        "<capabilityMetadataPerCategory><category>Second</category></capabilityMetadataPerCategory>"
        "</capabilitySchema>";
    Vasa_VendorInfo vendor;
    getVendorInfo(xml, vendor);
    EXPECT_EQ(vendor.vendorUuid, "u-1");
    // Four fields are compared in one string. Since their texts differ, a swapped or missing field
    // changes the result.
    EXPECT_EQ(vendor.info.key + vendor.info.label + vendor.info.messageCatalogKeyPrefix + vendor.info.summary,
              "vkvlvpvs");

    Categories c(xml);
    ASSERT_TRUE(c.ok);
    ASSERT_EQ(c.list.size(), 2u);
    EXPECT_EQ(c.list[0].category, "First");
    EXPECT_EQ(c.list[1].category, "Second");
    EXPECT_TRUE(c.list[1].capabilityMetadata.empty());
    ASSERT_EQ(c.list[0].capabilityMetadata.size(), 2u);
    const Vasa_CapabilityMetadata &c1 = c.list[0].capabilityMetadata[0];
    EXPECT_TRUE(c1.allowMultipleConstraints);
    EXPECT_TRUE(c1.mandatory);
    // Here "id" occurs both inside capabilityId and inside propertyMetadata. The expected "c1"
    // shows that the path is followed through the enclosing element.
    EXPECT_EQ(c1.capabilityId.nameSpace + "/" + c1.capabilityId.id + "/" + c1.keyId, "ns/c1/k1");
    ASSERT_EQ(c1.propertyMetadata.size(), 2u);
    const Vasa_PropertyMetadata &p1 = c1.propertyMetadata[0];
    EXPECT_EQ(p1.id, "p1");
    EXPECT_EQ(p1.requirementsTypeHint, "single");
    EXPECT_TRUE(p1.hint);
    EXPECT_TRUE(p1.mandatory);
    EXPECT_EQ(p1.summary.key + p1.summary.label, "pkpl");
    EXPECT_EQ(p1.type.typeName + "/" + p1.type.genericTypeName, "XSD_STRING/VMW_SET");
    // The entity is decoded on the way: "Tom &amp; Jerry" in the file becomes "Tom & Jerry" in the
    // value.
    EXPECT_EQ(shown(p1.defaultValue), "s:Tom & Jerry");
    EXPECT_EQ(c1.propertyMetadata[1].id, "p2");
    EXPECT_EQ(c.list[0].capabilityMetadata[1].capabilityId.id, "c2");
    EXPECT_TRUE(c.list[0].capabilityMetadata[1].propertyMetadata.empty());

    // The same root with a namespace declaration is not recognised.
    std::string declared = xml;
    // Only the opening root tag changes. A tag with an attribute does not match the path, so
    // nothing below it is found. The extraction still reports success with an empty list, and it
    // is left to getMetadata to refuse a file without categories.
    declared.replace(0, std::string("<capabilitySchema>").size(), "<capabilitySchema xmlns=\"urn:x\">");
    Categories none(declared);
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.list.empty());
}

// ---- the shipped file ------------------------------------------------------------------------------

TEST(ShippedSchema, WellFormedWithTheCategoriesAndEveryProfileCapability) {
    // A separate tool checks that the file is well formed, because the extractor does not: it
    // accepts, for example, an element that is never closed. xmllint has to be installed, since a
    // command that cannot run also gives a non-zero status.
    ASSERT_EQ(std::system(("xmllint --noout '" + std::string(VP_SCHEMA_FILE) + "'").c_str()), 0);
    Categories c(read_text(VP_SCHEMA_FILE));
    ASSERT_TRUE(c.ok);
    // The pointer leads into c.list and stays valid as long as c lives and its list is unchanged.
    // An unknown name gives null, so the loop below asserts on it before use.
    auto category = [&c](const std::string &name) -> const Vasa_CapabilityMetadataPerCategory * {
        for (const auto &cat : c.list)
            if (cat.category == name) return &cat;
        return nullptr;
    };
    for (const char *name : {"Provisioning Group", "Snapshot Provisioning Group"}) {
        const Vasa_CapabilityMetadataPerCategory *cat = category(name);
        ASSERT_NE(cat, nullptr) << name;
        ASSERT_FALSE(cat->capabilityMetadata.empty()) << name;
        EXPECT_FALSE(cat->capabilityMetadata[0].propertyMetadata.empty()) << name;
    }
    EXPECT_EQ(category("Provisioning Group")->capabilityMetadata[0].capabilityId.id, "provisioningGroup");
    EXPECT_EQ(category("Snapshot Provisioning Group")->capabilityMetadata[0].capabilityId.id,
              "snapshotProvisioningGroup");

    // Every capability and property of a capability profile (one of an SSD CPG, which offers all
    // values) stands in the schema under the same namespace, with the values the profile offers.
    QorCpgType cpg;
    cpg.name = "cpgS";
    cpg.uuid = "uuid-cpgS";
    cpg.domain = "d1";
    cpg.sdgrow.gargs = "-t r5 -devtype SSD";
    cpg.shdvcnt = "0";
    cpg.aocfgid = "-";
    std::vector<Vasa_StorageProfile> profiles;
    std::string error;
    // The profile is built by the program's own code, so a capability added there without a schema
    // entry fails the lookup below.
    ASSERT_TRUE(getProfiles({cpg}, "d1", profiles, error)) << error;
    ASSERT_EQ(profiles.size(), 1u);
    int checked = 0;
    for (const Vasa_CapabilityInstance &ci : profiles[0].constraints.subProfiles.at(0).capability) {
        const Vasa_PropertyInstance &pi = ci.constraint.at(0).propertyInstance.at(0);
        // The search covers all categories and needs three matches: capability id, namespace and
        // property id. It stays null when one of them differs.
        const Vasa_PropertyMetadata *found = nullptr;
        for (const auto &cat : c.list)
            for (const auto &cap : cat.capabilityMetadata)
                if (cap.capabilityId.id == ci.capabilityId.id &&
                    cap.capabilityId.nameSpace == ci.capabilityId.nameSpace)
                    for (const auto &p : cap.propertyMetadata)
                        if (p.id == pi.id) found = &p;
        ASSERT_NE(found, nullptr) << ci.capabilityId.nameSpace << "/" << ci.capabilityId.id << "/" << pi.id;
        ++checked;
        // The values of these two are CPG names, which depend on the array and the user and are
        // added at query time. For them only the presence in the schema is checked.
        if (ci.capabilityId.id == "provisioningGroup" || ci.capabilityId.id == "snapshotProvisioningGroup") continue;
        ASSERT_EQ(found->allowedValue.size(), 1u) << pi.id;
        std::vector<std::string> offered = strings_of(pi.value), schema = strings_of(found->allowedValue[0]);
        // Profile and file may list the same values in a different order, so both sides are sorted
        // and compared as sets.
        std::sort(offered.begin(), offered.end());
        std::sort(schema.begin(), schema.end());
        EXPECT_EQ(offered, schema) << pi.id;
    }
    // Counted before the provisioning groups are skipped, so the five include those two. A profile
    // with no capabilities would otherwise pass the loop without a single check.
    EXPECT_EQ(checked, 5);
    ws2cpp_free_storageProfileLst(profiles);
}

// ---- the schema file read -------------------------------------------------------------------------

class SchemaFileTest : public ::testing::Test {
protected:
    // The scratch root of the harness, with the shipped file installed; no array started.
    SimHarness h;
    // The same path that getMetadata reads from, below the scratch root, so tests can replace the
    // file without touching the shipped one.
    std::string file() const { return std::string(vp_path(VP_PATH_SCHEMA_DIR)) + kVasaSchemaFileName; }
    void TearDown() override { QorStorageInfo::resetForTest(); }
};

TEST_F(SchemaFileTest, ShippedFileReadsWithTheFixedValues) {
    Vasa_CapabilitySchema schema;
    // The text of the first argument has no bearing on the outcome: this call passes "ignored" and
    // the refusal test passes an empty string.
    ASSERT_TRUE(getMetadata("ignored", schema));
    EXPECT_EQ(schema.schemaId, vasa_capability_schema_id());
    EXPECT_EQ(schema.namespaceInfo.nameSpace, "com.vexa.kelm.spbm");
    EXPECT_EQ(schema.namespaceInfo.version, "1");
    EXPECT_FALSE(schema.vendorInfo.vendorUuid.empty());
    EXPECT_EQ(schema.capMetadataPerCategory.size(), 4u);
    // No Schemas holder is used for this single schema, so it is released by hand.
    free_Vasa_CapabilitySchema(&schema);
}

TEST_F(SchemaFileTest, FilesTheResponseCannotCarryAreRefused) {
    const std::string property = "<propertyMetadata><id>p</id></propertyMetadata>";
    struct Row {
        const char *what;
        const char *text;  // null: no file
        // getMetadata returns only true or false, so the reason is looked for in the captured log.
        std::string reason;
    } rows[] = {
        {"missing", nullptr, "cannot open"},
        {"empty", "", "holds no category"},
        {"a root with an attribute",
         "<capabilitySchema a=\"1\"><capabilityMetadataPerCategory><category>c"
         "</category></capabilityMetadataPerCategory></capabilitySchema>",
         "holds no category"},
        {"a category without capability",
         "<capabilitySchema><capabilityMetadataPerCategory><category>Lone</category>"
         "</capabilityMetadataPerCategory></capabilitySchema>",
         "the category \"Lone\" holds no capability"},
        {"a capability without property",
         "<capabilitySchema><capabilityMetadataPerCategory><category>c</category><capabilityMetadata>"
         "<capabilityId><id>bare</id></capabilityId></capabilityMetadata></capabilityMetadataPerCategory>"
         "</capabilitySchema>",
         "the capability \"bare\" holds no property"},
    };
    for (const Row &row : rows) {
        // Clears what the previous row wrote, so that a row with null text really meets a missing
        // file.
        std::remove(file().c_str());
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before getMetadata opens the file.
        if (row.text) std::ofstream(file()) << row.text;
        Vasa_CapabilitySchema schema;
        // Starts as true, so the check below fails if the call never sets it.
        bool ok = true;
        std::string log = vptest::logged([&] { ok = getMetadata("", schema); });
        EXPECT_FALSE(ok) << row.what;
        EXPECT_NE(log.find(row.reason), std::string::npos) << row.what << "\n" << log;
        // A refusal must leave nothing half filled, and so there is nothing to release in these
        // rows either.
        EXPECT_TRUE(schema.capMetadataPerCategory.empty()) << row.what;
    }
}

// ---- the operation on the simulated array ---------------------------------------------------------

// Domains d1, d2 and d3 (without CPG); the array lists CPGs by name: cpg1x of d2 first, then CPGs of
// no domain (cpg2n, cpg4n) and of d1 (cpg3a, cpg5a) in turn.
const char kSeed[] =
    "system name=schemaarray id=5252 sernum=1605252\n"
    "domain name=d1\n"
    "domain name=d2\n"
    "domain name=d3\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "user name=ud1 password=pw1 domain=d1 priv=edit\n"
    "user name=ud12 password=pw1 domain=d1 priv=edit domain=d2 priv=edit\n"
    "user name=ud3 password=pw1 domain=d3 priv=edit\n"
    "cpg name=cpg1x id=1 uuid=33333333-0000-0000-0000-000000000001 domain=d2\n"
    "cpg name=cpg2n id=2 uuid=33333333-0000-0000-0000-000000000002\n"
    "cpg name=cpg3a id=3 uuid=33333333-0000-0000-0000-000000000003 domain=d1\n"
    "cpg name=cpg4n id=4 uuid=33333333-0000-0000-0000-000000000004\n"
    "cpg name=cpg5a id=5 uuid=33333333-0000-0000-0000-000000000005 domain=d1\n";

// A fixture for whole requests: SetUp installs the profile hook, login() opens a session for one
// of the seeded users, and the tests query through the cookies it fills. The command log tells how
// often the array was asked.
class SchemaSimTest : public SimArrayTest {
protected:
    SchemaSimTest() : SimArrayTest(kSeed, 5, 2) {}
    void SetUp() override {
        SimArrayTest::SetUp();
        if (HasFatalFailure()) return;
        // The caches cleared here are static and outlive a test. Without this, data from an
        // earlier test in the same process could answer in place of this array.
        reset();
        vp_disable_client_cert = true;
        // This hook really asks the array for the user's domains, because the query chooses the
        // CPGs by them. Storage info has to be initialised first, and if either step fails no
        // session is made.
        VasaSessionManager::setProfileInitForTest([](VasaSessionProfile *p, std::string &e) {
            if (!QorStorageInfo::init(p->mCredential, e) ||
                !QorStorageInfo::getUserDomainNames(p->mCredential, p->userDomainNames, e))
                return false;
            // A user may have no domain names, and front() on an empty list is undefined, hence
            // the test.
            p->userDomainName = p->userDomainNames.empty() ? std::string() : p->userDomainNames.front();
            return true;
        });
    }
    void TearDown() override {
        // The session manager goes while the hook and the shared state are still there. The static
        // state is then reset before the base class ends its part.
        VasaSessionManager::destroyInstance();
        VasaSessionManager::setProfileInitForTest(nullptr);
        reset();
        vp_disable_client_cert = false;
        vp_configured_user.clear();
        vp_configured_password.clear();
        SimArrayTest::TearDown();
    }
    // Three separate static stores are involved: the volume cache, the state shared by session
    // profiles, and the array information.
    static void reset() {
        VasaCacheUtil::destroyInstance();
        VasaSessionProfile::resetSharedState();
        QorStorageInfo::resetForTest();
    }
    // A new session of `user`; the array's log emptied.
    void login(const std::string &user) {
        // Dropping the manager ends the session of the previous user, so a test can log in several
        // users in turn and each gets a profile of its own.
        VasaSessionManager::destroyInstance();
        // With certificate checking off the session runs as the configured user, so the name has
        // to be set before createSession.
        vp_configured_user = user;
        vp_configured_password = "pw1";
        Vasa_UsageContext usage;
        usage.vcGuid = "6f1c2a1e-0000-4000-8000-000000000052";
        cookies.sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
        ASSERT_FALSE(cookies.sessionId.empty());
        // The login itself sends commands. Emptying the log here lets count() and commands() see
        // only what the tested call sends.
        h.sim.clearLog();
    }
    std::string file() const { return std::string(vp_path(VP_PATH_SCHEMA_DIR)) + kVasaSchemaFileName; }
    // Gives the first property of the first capability in a category, as a reference into the
    // schema, which must outlive it. at() throws on an empty list instead of reading past its end.
    const Vasa_PropertyMetadata &first_property(const Vasa_CapabilitySchema &s, const std::string &category) {
        for (const auto &cat : s.capMetadataPerCategory)
            if (cat.category == category) return cat.capabilityMetadata.at(0).propertyMetadata.at(0);
        ADD_FAILURE() << "no category " << category;
        // Static, so the returned reference stays valid after the failure has been recorded and
        // the test goes on.
        static Vasa_PropertyMetadata none;
        return none;
    }
    // Adds one for each command that contains the word, however often it occurs in it.
    size_t count(const std::string &word) {
        size_t n = 0;
        for (const std::string &c : commands()) n += c.find(word) != std::string::npos;
        return n;
    }
    Vasa_HttpCookies cookies;
};

TEST_F(SchemaSimTest, OneSchemaWithoutIdsAndOneReadForRepeatedIds) {
    login("u1");
    Schemas none;
    Vasa_VASAFault fault;
    // An empty id list asks for the schema of this array and gives exactly one, not an empty
    // answer.
    ASSERT_TRUE(vasa_queryCapabilityMetadata(cookies, {}, none.list, fault)) << fault.getMessage();
    ASSERT_EQ(none.list.size(), 1u);
    EXPECT_EQ(none.list[0].schemaId, QorStorageInfo::getBrisenId() + ":schema:com.vexa.kelm.spbm.cap.schema.v1");
    EXPECT_FALSE(QorStorageInfo::getBrisenId().empty());

    const std::string id = vasa_capability_schema_id();
    Schemas three;
    h.sim.clearLog();
    bool ok = false;
    // The log is captured around the call, as the number of file reads can be seen only there.
    std::string log = vptest::logged([&] {
        ok = vasa_queryCapabilityMetadata(cookies, {id, id, id}, three.list, fault);
    });
    ASSERT_TRUE(ok) << fault.getMessage();
    ASSERT_EQ(three.list.size(), 3u);
    EXPECT_EQ(count("getcpg"), 1u);
    size_t reads = 0;
    for (size_t at = log.find("getMetadata, read "); at != std::string::npos;
         at = log.find("getMetadata, read ", at + 1))
        ++reads;
    // Three ids bring three schemas from one file read and one CPG listing. The work is done once
    // and the result is copied for each repeated id.
    EXPECT_EQ(reads, 1u);
    for (const Vasa_CapabilitySchema &s : three.list) {
        EXPECT_EQ(s.schemaId, id);
        EXPECT_EQ(s.capMetadataPerCategory.size(), none.list[0].capMetadataPerCategory.size());
        // u1 is not limited to a domain and is offered the CPGs without one, so cpg1x, cpg3a and
        // cpg5a are left out.
        EXPECT_EQ(allowed(first_property(s, "Provisioning Group")), "set:cpg2n,cpg4n");
        EXPECT_EQ(shown(first_property(s, "Space Efficiency").defaultValue), "s:Thin");
    }
    // Each schema owns its values (the lists are released one by one under the sanitizers).
    EXPECT_NE(first_property(three.list[0], "Provisioning Group").allowedValue[0].data,
              first_property(three.list[1], "Provisioning Group").allowedValue[0].data);

    // Ten thousand copies of the id: still one listing, ten thousand schemas of their own.
    Schemas many;
    h.sim.clearLog();
    // The request repeats the id far more often, to show that the load on the array does not grow
    // with the length of the list.
    ASSERT_TRUE(vasa_queryCapabilityMetadata(cookies, std::vector<std::string>(10000, id), many.list, fault));
    ASSERT_EQ(many.list.size(), 10000u);
    EXPECT_EQ(count("getcpg"), 1u);
    // The listing is the only command sent: the array id and the user's domains are already known
    // from the login.
    EXPECT_EQ(commands().size(), 1u);
    EXPECT_EQ(allowed(first_property(many.list.back(), "Provisioning Group")), "set:cpg2n,cpg4n");
}

TEST_F(SchemaSimTest, OnlyThisArraysIdInItsOwnLetterCase) {
    login("u1");
    std::string id = vasa_capability_schema_id();
    std::string upper = id;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can have.
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Three requests: the right id in upper case, the right id followed by a wrong one, and an
    // empty id. The second shows that one unknown id refuses the whole request, and the third that
    // an empty id differs from an empty list.
    for (const std::vector<std::string> &ids : {std::vector<std::string>{upper}, {id, id + "x"}, {""}}) {
        Schemas s;
        Vasa_VASAFault fault;
        h.sim.clearLog();
        EXPECT_FALSE(vasa_queryCapabilityMetadata(cookies, ids, s.list, fault));
        EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
        EXPECT_EQ(fault.getMessageId(), "E0003");
        EXPECT_EQ(fault.getMessage(), "Not found");
        EXPECT_TRUE(s.list.empty());
        // The ids are checked before the CPGs are listed, so a refused request costs the array no
        // listing.
        EXPECT_EQ(count("getcpg"), 0u);
    }
}

TEST_F(SchemaSimTest, UnreadableFilesAndARefusedListingAreStorageFaults) {
    login("u1");
    // The cast gives the list a single element type; a bare nullptr among string literals would
    // not compile. The three entries stand for no file, an empty file and a root without
    // categories.
    for (const char *text : {static_cast<const char *>(nullptr), "", "<capabilitySchema></capabilitySchema>"}) {
        std::remove(file().c_str());
        if (text) std::ofstream(file()) << text;
        Schemas s;
        Vasa_VASAFault fault;
        EXPECT_FALSE(vasa_queryCapabilityMetadata(cookies, {}, s.list, fault));
        EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
        // The fault is the same for all three files. The exact reason does not reach the caller
        // through it.
        EXPECT_EQ(fault.getMessage(), "Error has occurred. Details: Storage fault : Parse schema XML failed");
        EXPECT_TRUE(s.list.empty());
    }
    // A readable file is put back first, so the fault that follows can come only from the refused
    // listing.
    std::filesystem::copy_file(VP_SCHEMA_FILE, file(), std::filesystem::copy_options::overwrite_existing);
    answer("getcpg", "1 {Error: CPG table locked}\n");
    Schemas s;
    Vasa_VASAFault fault;
    EXPECT_FALSE(vasa_queryCapabilityMetadata(cookies, {}, s.list, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    // Unlike the file errors above, this fault carries the array's own words after " : ".
    EXPECT_NE(fault.getMessage().find(" : Error: CPG table locked"), std::string::npos) << fault.getMessage();
    EXPECT_TRUE(s.list.empty());
}

TEST_F(SchemaSimTest, TheUsersCpgsAreOfferedInBothProvisioningGroups) {
    // One row per seeded user. The expected set and default apply to both provisioning groups, and
    // the default is the first CPG of the set.
    struct Row {
        const char *user;
        const char *offered;       // the set appended, "-" for none
        const char *defaultValue;  // of both provisioning properties
    } rows[] = {
        {"u1", "set:cpg2n,cpg4n", "s:cpg2n"},          // unrestricted: the CPGs of no domain
        {"ud1", "set:cpg3a,cpg5a", "s:cpg3a"},         // d1's, the first of them the default
        {"ud12", "set:cpg1x,cpg3a,cpg5a", "s:cpg1x"},  // every domain of the user, in the array's order
        {"ud3", "-", "none"},                          // a domain without CPG: the file's values unchanged
    };
    for (const Row &row : rows) {
        // A new login for each row, since the domains are read when the session is made. The order
        // of the result follows the array's listing: ud12 has d1 before d2, yet cpg1x of d2 comes
        // first.
        login(row.user);
        Schemas s;
        Vasa_VASAFault fault;
        ASSERT_TRUE(vasa_queryCapabilityMetadata(cookies, {}, s.list, fault)) << row.user << fault.getMessage();
        ASSERT_EQ(s.list.size(), 1u);
        for (const char *category : {"Provisioning Group", "Snapshot Provisioning Group"}) {
            EXPECT_EQ(allowed(first_property(s.list[0], category)), row.offered) << row.user << " " << category;
            EXPECT_EQ(shown(first_property(s.list[0], category).defaultValue), row.defaultValue)
                << row.user << " " << category;
        }
        // A category that has nothing to do with CPGs keeps the values of the file for every user
        // in the table.
        EXPECT_EQ(allowed(first_property(s.list[0], "Data Reduction")), "set:Enabled,Disabled") << row.user;
    }
}

TEST_F(SchemaSimTest, TheFilesOwnAllowedValueComesFirst) {
    // Writing truncates the installed file, so this short schema replaces it. It has no snapshot
    // category, and the query has to succeed without one.
    std::ofstream(file()) << file_with(
        "<capabilityId><id>provisioningGroup</id></capabilityId><propertyMetadata><id>cpg</id>"
        "<defaultValue><type>XSD_STRING</type><value>fromFile</value></defaultValue>"
        "<allowedValue><type>XSD_STRING</type><value>fromFile</value></allowedValue></propertyMetadata>",
        "Provisioning Group");
    login("ud1");
    Schemas s;
    Vasa_VASAFault fault;
    ASSERT_TRUE(vasa_queryCapabilityMetadata(cookies, {}, s.list, fault)) << fault.getMessage();
    // The file's value stays in front and the user's CPGs follow as a second allowed value, so the
    // list grows from one entry to two.
    EXPECT_EQ(allowed(first_property(s.list[0], "Provisioning Group")), "s:fromFile set:cpg3a,cpg5a");
    // The default is treated differently from the allowed values: "fromFile" is replaced by cpg3a,
    // the first CPG of ud1.
    EXPECT_EQ(shown(first_property(s.list[0], "Provisioning Group").defaultValue), "s:cpg3a");
}

TEST_F(SchemaSimTest, NoSessionNoSchema) {
    Schemas s;
    Vasa_VASAFault fault;
    // The cookies are fresh and login() is not called, so the session id is empty.
    Vasa_HttpCookies none;
    EXPECT_FALSE(vasa_queryCapabilityMetadata(none, {}, s.list, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
    // The session is checked before anything is sent, so a caller without one causes no work on
    // the array.
    EXPECT_TRUE(commands().empty());
}

}  // namespace
