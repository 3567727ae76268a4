// Storage profiles on volumes: capability values read from a profile, the "VP-SP-" key-value
// text, the attributes getStorageProfileArgs resolves (operation x profile x VVol type x parent
// key-values), the typed error values of batch items, and against the simulated array the
// profile keys set and cleared on a volume and the compliance of one volume.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qortcl_api.h"
#include "sim_array_test.h"
#include "vasa_vvol/vasa_storage_profile.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vvol_test_support.h"

namespace {

using pbt::Profile;

class ProfileReaders : public ScratchRootTest {};
class ProfileSerialiser : public ScratchRootTest {};
class StorageProfileArgsMatrix : public ScratchRootTest {};
class TypedErrorValues : public ScratchRootTest {};

const char kUuid[] = "0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22";

// The readers take the first property of the right name that holds a string or a set of strings,
// and return all members of that set in order. Here the number and the property without data are
// skipped, {"FC_r5", "NL_r6"} wins and "later" is not reached.
TEST_F(ProfileReaders, FirstMatchingPropertyOfTheFirstSubProfile) {
    Profile p;
    p.prop("cpg", pbt::int32(5))                 // another kind: passed over
        .prop("cpg", Vasa_AnyType())             // no data: passed over
        .prop("cpg", pbt::set({"FC_r5", "NL_r6"}))
        .prop("cpg", pbt::str("later"))
        .prop("snapCpg", pbt::str("SSD_r1"))
        .prop("zeroDetect", pbt::set({"Enabled", "Disabled"}))
        .prop("dedup", pbt::boolean(true));
    EXPECT_EQ(getCpg(p), (std::vector<std::string>{"FC_r5", "NL_r6"}));
    EXPECT_EQ(getSnapCpg(p), std::vector<std::string>{"SSD_r1"});
    EXPECT_EQ(getZeroDetect(p), (std::vector<std::string>{"Enabled", "Disabled"}));
    // The boolean is not a string value, so the reader returns nothing for it, just as for
    // spaceEfficiency, which is absent. The serialiser differs: it does write a boolean dedup.
    EXPECT_TRUE(getDedup(p).empty());
    EXPECT_TRUE(getSpaceEfficiency(p).empty());

    Profile second;
    second.emptySubProfile();
    second.p.constraints.subProfiles.emplace_back();
    second.p.constraints.subProfiles.back().capability.emplace_back();  // only in the second sub-profile
    EXPECT_TRUE(getCpg(second).empty());
    Profile none;
    EXPECT_TRUE(getCpg(none).empty());
    // A profile without a generation reads as the text "-1", not as an empty string.
    EXPECT_EQ(getGenerationId(none), "-1");
}

// Being null is stricter than having empty constraints: an id, a description or a generation is
// enough to stop a profile from being null, while only capabilities end the empty-constraints
// state. The id-only profile is the case that separates the two, and getStorageProfileArgs treats
// it differently from a null one.
TEST_F(ProfileReaders, NullAndEmptyConstraints) {
    Profile null, idOnly, constrained, named;
    idOnly.id(kUuid, 2);
    constrained.prop("cpg", pbt::str("x"));
    named.p.description = "d";
    EXPECT_TRUE(isNullProfile(null));
    EXPECT_TRUE(isEmptyConstraintsProfile(null));
    EXPECT_FALSE(isNullProfile(idOnly));
    EXPECT_TRUE(isEmptyConstraintsProfile(idOnly));
    EXPECT_FALSE(isNullProfile(constrained));
    EXPECT_FALSE(isEmptyConstraintsProfile(constrained));
    EXPECT_FALSE(isNullProfile(named));
    Profile generationOnly;
    // Zero is a real generation. A test for null that treats 0 as unset would fail here.
    generationOnly.p.generationId = 0;
    EXPECT_FALSE(isNullProfile(generationOnly));
}

// Pairs come out in the order of the properties, after the id and generation, and members of a set
// are joined with ';'. So {"Thin", "Thick"} becomes "Thin;Thick".
TEST_F(ProfileSerialiser, KeyValueText) {
    Profile p;
    p.id("abc", 2).prop("cpg", pbt::set({"FC_r5"})).prop("spaceEfficiency", pbt::set({"Thin", "Thick"}));
    EXPECT_EQ(serializeProfileToKeyValueString(p),
              "VP-SP-vmw-profileId=abc,VP-SP-vmw-generationId=2,VP-SP-vexa-cpg=FC_r5,"
              "VP-SP-vmw-spaceEfficiency=Thin;Thick,");

    Profile kinds;
    Vasa_AnyType mixed = pbt::set({"a", "b"});
    // Puts a number in front of "a" and "b". It is written as an empty member but keeps its
    // separator, which gives ";a;b" and not "a;b".
    static_cast<Vasa_DiscreteSet *>(mixed.data)->set.insert(static_cast<Vasa_DiscreteSet *>(mixed.data)->set.begin(),
                                                            pbt::int32(1));
    // Each property takes another path: a boolean becomes "false", a number an empty value, an
    // unknown name and a property without data are dropped, and a repeated name is written again.
    // In the text, comma and braces get a backslash and the newline becomes \x0A, while '=' and
    // the space stay as they are.
    kinds.prop("dedup", pbt::boolean(false))
        .prop("zeroDetect", mixed)
        .prop("snapCpg", pbt::int32(3))
        .prop("other", pbt::str("ignored"))
        .prop("cpg", pbt::str("a,b}{c=d e\nf"))
        .prop("cpg", pbt::str("twice"))
        .prop("snapCpg", Vasa_AnyType());
    EXPECT_EQ(serializeProfileToKeyValueString(kinds),
              "VP-SP-vexa-dedup=false,VP-SP-vexa-zeroDetect=;a;b,VP-SP-vexa-snapCpg=,"
              "VP-SP-vexa-cpg=a\\,b\\}\\{c=d e\\x0Af,VP-SP-vexa-cpg=twice,");
    // A map has room for one value per key, so the later cpg "twice" replaces the escaped one that
    // the text form still lists first.
    EXPECT_EQ(serializeProfileToKeyValuePairs(kinds),
              (std::map<std::string, std::string>{{"VP-SP-vexa-cpg", "twice"},
                                                  {"VP-SP-vexa-dedup", "false"},
                                                  {"VP-SP-vexa-snapCpg", ""},
                                                  {"VP-SP-vexa-zeroDetect", ";a;b"}}));

    // Without capabilities the serialiser returns an empty string, even when an id and a
    // generation are set. Callers that need the id keys must add them separately, as the ID_ONLY
    // rows of the matrix and addAllVvolSpKeys on v2 expect.
    Profile idOnly, emptySub;
    idOnly.id(kUuid, 4);
    emptySub.id(kUuid, 4).emptySubProfile();
    EXPECT_EQ(serializeProfileToKeyValueString(idOnly), "");
    EXPECT_EQ(serializeProfileToKeyValueString(emptySub), "");
}

// ---- getStorageProfileArgs ----

const std::vector<QorKeyValuesType> kParentKv = {
    {"VP-SP-vmw-profileId", "P"},  {"VP-SP-vexa-snapCpg", "pSnp"}, {"VP-SP-vexa-cpg", "pUsr"},
    {"VP-IN-vvol-req-sizeMB", "100"}, {"VP-MD-x", "y"},             {"VP-IN-numofhostbound", "1"},
};
// The expected key-value texts are put together from these pieces in the fixed order inherited
// parent keys, metadata, profile keys.
const char kMd[] = "VP-MD-VMW_VVolName=vm1,";
const char kId[] = "VP-SP-vmw-profileId=0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22,VP-SP-vmw-generationId=2,";
// The capability keys follow the order in which the matrix test adds its properties, so reordering
// those prop() calls breaks this text.
const std::string kSer = std::string(kId) +
                         "VP-SP-vexa-cpg=cpgC,VP-SP-vexa-snapCpg=cpgS,VP-SP-vmw-spaceEfficiency=Thick,"
                         "VP-SP-vexa-zeroDetect=Disabled,VP-SP-vexa-dedup=Enabled,";
// The one key of kParentKv that survives when the new volume has a profile of its own. VP-MD-x and
// VP-IN-numofhostbound are in no expected text, so they must not be inherited.
const char kSize[] = "VP-IN-vvol-req-sizeMB=100,";

// The values index the profiles array in the matrix test, so both must keep the same order.
enum ProfileKind { NULL_PROFILE, ID_ONLY, CONSTRAINED };

// Holds everything one call produced, so that a test can compare results, outputs and container
// calls after resolve() has returned.
struct Resolved {
    bool ok = false;
    Vasa_VASAFaultEnum kind = SUCCESS;
    std::string message;
    StorageProfileArgs args;
    std::string kv;
    std::vector<std::string> calls;
};

// The container is taken by value, so pointing its call log at this result leaves the caller's
// container unchanged and each call starts with an empty log.
Resolved resolve(const Vasa_StorageProfile &profile, APIType api, Vasa_VVolTypeEnum type, bool withParentKv,
                 pbt::Container container = pbt::Container()) {
    Resolved r;
    container.calls = &r.calls;
    QorVVType parent;
    // These names equal the CPG keys in kParentKv, so the parent volume and its key-values agree.
    // Change them together.
    parent.usr_cpg_name = "pUsr";
    parent.snp_cpg_name = "pSnp";
    Vasa_VASAFault fault;
    // A marker that tells a call which clears the text from one that returns before touching it.
    // Both cases occur in the Failures test.
    r.kv = "untouched";
    r.ok = getStorageProfileArgs(container, parent, withParentKv ? kParentKv : std::vector<QorKeyValuesType>(),
                                 profile, {{"VMW_VVolName", "vm1"}}, api, type, 64, r.args, r.kv, fault);
    r.kind = fault.getFaultId();
    r.message = fault.getMessage();
    return r;
}

// Folds the resolved attributes into one comparable line. A flag that is off is left out, except
// that not thin reads "thick", so a newly built StorageProfileArgs gives "thick usr= snap=".
std::string attrs(const StorageProfileArgs &a) {
    return std::string(a.isThinProvisioning ? "thin" : "thick") + (a.isZeroDetectEnabled ? " zero" : "") +
           (a.isDedupTrue ? " dedup" : "") + " usr=" + a.userCpgName + " snap=" + a.snapCpgName;
}

// CREATE ignores the parent's key-values. For the other operations a null profile needs them, and
// so does a constrained one for FASTCLONE and PREPARE_SNAPSHOT; without them the call fails. An
// id-only profile never needs them. Only CREATE and CLONE resolve CPG names; the other three leave
// both empty.
TEST_F(StorageProfileArgsMatrix, OperationByProfileByParentKeyValues) {
    Profile null, idOnly, constrained;
    idOnly.id(kUuid, 2);
    constrained.id(kUuid, 2)
        .prop("cpg", pbt::str("cpgC"))
        .prop("snapCpg", pbt::str("cpgS"))
        .prop("spaceEfficiency", pbt::str("Thick"))
        .prop("zeroDetect", pbt::str("Disabled"))
        .prop("dedup", pbt::str("Enabled"));
    const Vasa_StorageProfile *profiles[] = {&null.p, &idOnly.p, &constrained.p};
    // The same message is expected for snapshots and profile updates, although its text speaks of
    // a clone.
    const std::string noParent = "Error has occurred. Details: Storage fault : Can't find parent's key-value pair for clone";
    // With a null profile a clone inherits the parent's profile id, CPG and size but not its
    // snapCpg key. Fast clones and snapshots inherit that key as well, and an update inherits
    // nothing.
    const std::string kCloneNull = "VP-SP-vmw-profileId=P,VP-SP-vexa-cpg=pUsr,VP-IN-vvol-req-sizeMB=100,";
    const std::string kSnapNull =
        "VP-SP-vmw-profileId=P,VP-SP-vexa-snapCpg=pSnp,VP-SP-vexa-cpg=pUsr,VP-IN-vvol-req-sizeMB=100,";
    // In the third text only the CPG names are untouched. The thin and zero flags are still set,
    // since a newly built args would read "thick usr= snap=".
    const std::string dflt = "thin zero usr=cpgDef snap=", fromProfile = "thick usr=cpgC snap=cpgS",
                      untouched = "thin zero usr= snap=";
    // For example, CLONE with the constrained profile and parent keys takes cpgC, cpgS and thick
    // from the profile, and its text is the parent's size, the metadata, then the profile keys.
    // The parent's id "P" and "pUsr" are gone, because a profile replaces the inherited profile
    // keys.
    const struct {
        APIType api;
        ProfileKind profile;
        bool parentKv;
        std::string fault;  // empty: success
        std::string attrs, kv;
    } rows[] = {
        {CREATE, NULL_PROFILE, false, "", dflt, kMd},
        {CREATE, NULL_PROFILE, true, "", dflt, kMd},
        {CREATE, ID_ONLY, false, "", dflt, std::string(kMd) + kId},
        {CREATE, ID_ONLY, true, "", dflt, std::string(kMd) + kId},
        {CREATE, CONSTRAINED, false, "", fromProfile, kMd + kSer},
        {CREATE, CONSTRAINED, true, "", fromProfile, kMd + kSer},
        {CLONE, NULL_PROFILE, false, noParent, "", ""},
        {CLONE, NULL_PROFILE, true, "", "thin zero usr=pUsr snap=", kCloneNull + kMd},
        {CLONE, ID_ONLY, false, "", dflt, std::string(kMd) + kId},
        {CLONE, ID_ONLY, true, "", dflt, kSize + std::string(kMd) + kId},
        {CLONE, CONSTRAINED, false, "", fromProfile, kMd + kSer},
        {CLONE, CONSTRAINED, true, "", fromProfile, kSize + std::string(kMd) + kSer},
        {FASTCLONE, NULL_PROFILE, false, noParent, "", ""},
        {FASTCLONE, NULL_PROFILE, true, "", untouched, kSnapNull + kMd},
        {FASTCLONE, ID_ONLY, false, "", untouched, std::string(kMd) + kId},
        {FASTCLONE, ID_ONLY, true, "", untouched, kSize + std::string(kMd) + kId},
        {FASTCLONE, CONSTRAINED, false, noParent, "", ""},
        {FASTCLONE, CONSTRAINED, true, "", untouched, kSize + std::string(kMd) + kSer},
        {PREPARE_SNAPSHOT, NULL_PROFILE, false, noParent, "", ""},
        {PREPARE_SNAPSHOT, NULL_PROFILE, true, "", untouched, kSnapNull + kMd},
        {PREPARE_SNAPSHOT, ID_ONLY, false, "", untouched, std::string(kMd) + kId},
        {PREPARE_SNAPSHOT, ID_ONLY, true, "", untouched, kSize + std::string(kMd) + kId},
        {PREPARE_SNAPSHOT, CONSTRAINED, false, noParent, "", ""},
        {PREPARE_SNAPSHOT, CONSTRAINED, true, "", untouched, kSize + std::string(kMd) + kSer},
        {UPDATE_STORAGEPROFILE, NULL_PROFILE, false, noParent, "", ""},
        {UPDATE_STORAGEPROFILE, NULL_PROFILE, true, "", untouched, kMd},
        {UPDATE_STORAGEPROFILE, ID_ONLY, false, "", untouched, std::string(kMd) + kId},
        {UPDATE_STORAGEPROFILE, ID_ONLY, true, "", untouched, kSize + std::string(kMd) + kId},
        {UPDATE_STORAGEPROFILE, CONSTRAINED, false, "", untouched, kMd + kSer},
        {UPDATE_STORAGEPROFILE, CONSTRAINED, true, "", untouched, kSize + std::string(kMd) + kSer},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE("api " + std::to_string(row.api) + " profile " + std::to_string(row.profile) +
                     (row.parentKv ? " with parent key-values" : ""));
        const Resolved r = resolve(*profiles[row.profile], row.api, VVOL_DATA, row.parentKv);
        EXPECT_EQ(r.ok, row.fault.empty());
        if (!r.ok) {
            // A failed call must report a storage fault, clear the text and leave args as
            // constructed, so a caller cannot pick up half-resolved attributes.
            EXPECT_EQ(r.kind, STORAGE_FAULT);
            EXPECT_EQ(r.message, row.fault);
            EXPECT_EQ(r.kv, "");
            EXPECT_EQ(attrs(r.args), "thick usr= snap=");  // untouched
            continue;
        }
        EXPECT_EQ(attrs(r.args), row.attrs);
        EXPECT_EQ(r.kv, row.kv);
        // The container is asked to validate every profile but the null one.
        EXPECT_EQ(!r.calls.empty() && r.calls.front() == "isValidProfile", row.profile != NULL_PROFILE);
    }
}

// Each row checks the attributes and also the exact container calls. The default CPG is asked for
// only when the profile names none, and a null profile asks for default profiles without being
// validated.
TEST_F(StorageProfileArgsMatrix, VvolTypeAndCapabilityValues) {
    // Builds a profile inside the table itself. Each row owns its profile through the pointer, so
    // it lives as long as the row.
    auto with = [](std::function<void(Profile &)> fill) {
        auto p = std::make_unique<Profile>();
        fill(*p);
        return p;
    };
    const struct {
        const char *what;
        std::unique_ptr<Profile> profile;
        Vasa_VVolTypeEnum type;
        std::string attrs;
        // Compared in full and in order, so an extra query to the container fails the row. The 64
        // in the entries is the number resolve() passes in.
        std::vector<std::string> calls;
    } rows[] = {
        {"swap without a profile is thick", with([](Profile &) {}), VVOL_SWAP, "thick zero usr=cpgDef snap=",
         {"getDefaultProfiles 64"}},
        {"memory without spaceEfficiency is thick", with([](Profile &p) { p.prop("cpg", pbt::str("c1")); }),
         VVOL_MEMORY, "thick zero usr=c1 snap=", {"isValidProfile"}},
        {"swap follows the profile's spaceEfficiency",
         with([](Profile &p) { p.prop("cpg", pbt::str("c1")).prop("spaceEfficiency", pbt::str("Thin")); }),
         VVOL_SWAP, "thin zero usr=c1 snap=", {"isValidProfile"}},
        {"Thick and Thin in either order is thin",
         with([](Profile &p) { p.prop("spaceEfficiency", pbt::set({"Thick", "Thin"})); }), VVOL_DATA,
         "thin zero usr=cpgDef snap=", {"isValidProfile", "getDefaultCPG 64"}},
        {"Thick first, then anything else, is thick",
         with([](Profile &p) { p.prop("spaceEfficiency", pbt::set({"Thick", "Other"})); }), VVOL_DATA,
         "thick zero usr=cpgDef snap=", {"isValidProfile", "getDefaultCPG 64"}},
        {"zero detection Enabled and Disabled is on, Disabled alone off",
         with([](Profile &p) { p.prop("zeroDetect", pbt::set({"Enabled", "Disabled"})).prop("cpg", pbt::str("c")); }),
         VVOL_DATA, "thin zero usr=c snap=", {"isValidProfile"}},
        {"zero detection Disabled",
         with([](Profile &p) { p.prop("zeroDetect", pbt::str("Disabled")).prop("cpg", pbt::str("c")); }), VVOL_DATA,
         "thin usr=c snap=", {"isValidProfile"}},
        {"dedup on a thin data VVol, the default CPG asked with dedup",
         with([](Profile &p) { p.prop("dedup", pbt::str("Enabled")); }), VVOL_DATA,
         "thin zero dedup usr=cpgDef snap=", {"isValidProfile", "getDefaultCPG 64 dedup"}},
        {"dedup on a config VVol is off",
         with([](Profile &p) { p.prop("dedup", pbt::str("Enabled")).prop("cpg", pbt::str("c")); }), VVOL_CONFIG,
         "thin zero usr=c snap=", {"isValidProfile"}},
        {"dedup on a thick data VVol is off",
         with([](Profile &p) {
             // Dedup is kept only on a thin data VVol. Here Thick switches it off silently: the
             // call still succeeds, and the result is "thick zero usr=c snap=".
             p.prop("dedup", pbt::str("Enabled")).prop("spaceEfficiency", pbt::str("Thick")).prop("cpg", pbt::str("c"));
         }),
         VVOL_DATA, "thick zero usr=c snap=", {"isValidProfile"}},
        {"dedup Disabled", with([](Profile &p) { p.prop("dedup", pbt::str("Disabled")).prop("cpg", pbt::str("c")); }),
         VVOL_DATA, "thin zero usr=c snap=", {"isValidProfile"}},
        {"the first of two CPGs",
         with([](Profile &p) { p.prop("cpg", pbt::set({"c1", "c2"})).prop("snapCpg", pbt::set({"s1", "s2"})); }),
         VVOL_DATA, "thin zero usr=c1 snap=s1", {"isValidProfile"}},
    };
    for (const auto &row : rows) {
        // CREATE without parent key-values is used throughout, so the differences between rows
        // come from the profile and the VVol type alone.
        const Resolved r = resolve(*row.profile, CREATE, row.type, false);
        ASSERT_TRUE(r.ok) << row.what << ": " << r.message;
        EXPECT_EQ(attrs(r.args), row.attrs) << row.what;
        EXPECT_EQ(r.calls, row.calls) << row.what;
        EXPECT_EQ(r.kv.find("VP-SP-vmw-profileId"), std::string::npos) << row.what;  // no id: no id keys
    }
}

// Covers the ways a call is refused other than missing parent keys. The fault kind matters to
// callers: a bad profile gives INVALID_PROFILE, while a wrong operation or an absent default gives
// STORAGE_FAULT.
TEST_F(StorageProfileArgsMatrix, Failures) {
    Profile constrained, badId, null;
    constrained.prop("cpg", pbt::str("c"));
    // The container in this row accepts the profile, so the refusal comes from the separate check
    // of the id. The serialiser has no such check and wrote the id "abc" as it was.
    badId.id("abc}", 1).prop("cpg", pbt::str("c"));
    pbt::Container refusing;
    refusing.valid = false;
    pbt::Container noDefault;
    noDefault.hasDefault = false;
    const struct {
        const char *what;
        const Vasa_StorageProfile &profile;
        APIType api;
        pbt::Container container;
        Vasa_VASAFaultEnum kind;
        // The wrong operation is refused before the text is reset, so the marker "untouched"
        // remains. The other three failures come later and leave it empty.
        std::string message, kv;
    } rows[] = {
        {"wrong operation kind", constrained.p, static_cast<APIType>(5), pbt::Container(), STORAGE_FAULT,
         "Error has occurred. Details: Storage fault : Wrong API type", "untouched"},
        {"refused by the container", constrained.p, CREATE, refusing, INVALID_PROFILE, "Invalid profile", ""},
        {"a profile id that is no uuid", badId.p, CREATE, pbt::Container(), INVALID_PROFILE,
         "Invalid profile : Invalid profileId", ""},
        {"no default profile", null.p, CREATE, noDefault, STORAGE_FAULT,
         "Error has occurred. Details: Storage fault : no default profile", ""},
    };
    for (const auto &row : rows) {
        // Parent key-values are supplied, so their absence cannot be the cause of any failure
        // here.
        const Resolved r = resolve(row.profile, row.api, VVOL_DATA, true, row.container);
        EXPECT_FALSE(r.ok) << row.what;
        EXPECT_EQ(r.kind, row.kind) << row.what;
        EXPECT_EQ(r.message, row.message) << row.what;
        EXPECT_EQ(r.kv, row.kv) << row.what;
    }
}

TEST_F(TypedErrorValues, CreateAnyType) {
    // Runs one step past the last kind, so the final round asks for a value outside the enum and
    // must be refused.
    for (int kind = ANY_TYPE_NONE; kind <= ANY_TYPE_STORAGE_FAULT + 1; ++kind) {
        SCOPED_TRACE(kind);
        // A pointer that is not null and is never dereferenced. It makes sure that createAnyType
        // writes the output itself, and sets it to null when it fails.
        Vasa_AnyType *value = reinterpret_cast<Vasa_AnyType *>(1);
        Vasa_VASAFault fault;
        const bool ok = createAnyType(static_cast<Vasa_AnyTypeEnum>(kind), "vvolId not found", value, fault);
        if (kind > ANY_TYPE_STORAGE_FAULT) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(value, nullptr);
            EXPECT_EQ(fault.getMessage(), "Error has occurred. Details: Storage fault : Invalid ANY_TYPE type");
            EXPECT_EQ(fault.getMessageId(), "E0003");
            continue;
        }
        ASSERT_TRUE(ok);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->type, kind);
        // The type decides what data points to: a std::string for these two kinds, a
        // Vasa_StorageFault for the storage fault, and null for the rest. Casting to the wrong one
        // is undefined behaviour, so type must be checked first.
        if (kind == ANY_TYPE_INVALID_ARGUMENT || kind == ANY_TYPE_NOT_FOUND) {
            EXPECT_EQ(*static_cast<std::string *>(value->data), "vvolId not found");
        } else if (kind == ANY_TYPE_STORAGE_FAULT) {
            const auto *sf = static_cast<Vasa_StorageFault *>(value->data);
            EXPECT_EQ(sf->faultMsgId, "E0003");
            EXPECT_EQ(sf->exception, "vvolId not found");
            EXPECT_TRUE(sf->nvPairLst.empty());
        } else {
            EXPECT_EQ(value->data, nullptr);
        }
        // The caller owns the value. The first call releases what it holds and the delete releases
        // the object itself, so the order matters.
        free_Vasa_AnyType(value);
        delete value;
    }
}

// ---- on the simulated array ----

const char kSeed[] =
    "user name=u1 password=pw1 domain=all priv=super\n"
    "cpg name=cpgA id=1\n"
    "vv name=v1 id=1 wwn=60AB0000000000000000000000000001 kv.VP-SP-vmw-profileId=0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22"
    " kv.VP-SP-vmw-generationId=3\n"
    "vv name=v2 id=2 wwn=60AB0000000000000000000000000002\n"
    "vv name=v3 id=3 wwn=60AB0000000000000000000000000003 kv.VP-SP-vmw-profileId=0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22\n"
    "vv name=v4 id=4 wwn=60AB0000000000000000000000000004 kv.VP-SP-vexa-cpg=old kv.VP-SP-vexa-dedup=Enabled"
    " kv.VP-SP-vmw-profileId=0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22 kv.VP-SP-vmw-generationId=1 kv.VP-MD-x=y\n";

// The volumes differ in their stored profile keys: v1 has an id and generation 3, v2 has none, v3
// has an id without a generation, and v4 has old profile keys next to one metadata key.
class ProfileOnArrayTest : public VvolSimTest {
protected:
    ProfileOnArrayTest() : VvolSimTest(kSeed) {}
};

// A generation of -1 skips the comparison, so v1 is compliant even for the id "other", and the
// stored id is handed back. Otherwise generation and any given id must match the stored ones:
// asking v1 for generation 4 gives COMPLIANCE_UNKNOWN with mismatch set.
TEST_F(ProfileOnArrayTest, Compliance) {
    const std::string U = kUuid;
    const struct {
        long generation;
        std::string vvol, profileId;
        // Success and having a result are separate. For v2 with no id given, or v3 with generation
        // -1, the call succeeds but there is nothing to report, and the status stays
        // COMPLIANCE_UNDEFINED.
        bool ok, hasReturn;
        Vasa_ComplianceStatusEnum compliance;
        bool mismatch;
        std::string profileOut;
    } rows[] = {
        {-1, "01", "", true, true, COMPLIANT, false, U},
        {-1, "01", "other", true, true, COMPLIANT, false, U},
        {3, "01", "", true, true, COMPLIANT, false, U},
        {3, "01", U, true, true, COMPLIANT, false, U},
        {4, "01", U, true, true, COMPLIANCE_UNKNOWN, true, U},
        {3, "01", "other", true, true, COMPLIANCE_UNKNOWN, true, "other"},
        {4, "02", U, true, true, COMPLIANCE_UNKNOWN, true, U},
        {4, "02", "", true, false, COMPLIANCE_UNDEFINED, false, ""},
        {3, "03", U, true, true, COMPLIANCE_UNKNOWN, true, U},
        {-1, "03", U, true, false, COMPLIANCE_UNDEFINED, false, U},
        {3, "99", U, false, false, COMPLIANCE_UNDEFINED, false, U},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.vvol + " gen " + std::to_string(row.generation) + " id " + row.profileId);
        // The profile id is both input and output, so each row works on its own copy. The error
        // starts as "old" because the failing row expects it to be emptied.
        std::string profileId = row.profileId, error = "old";
        Vasa_ComplianceStatusEnum compliance = COMPLIANCE_UNDEFINED;
        bool mismatch = false, hasReturn = false;
        EXPECT_EQ(checkCompliance(cred(), row.generation, "naa.60AB00000000000000000000000000" + row.vvol, profileId,
                                  compliance, mismatch, hasReturn, error),
                  row.ok);
        EXPECT_EQ(hasReturn, row.hasReturn);
        EXPECT_EQ(compliance, row.compliance);
        EXPECT_EQ(mismatch, row.mismatch);
        EXPECT_EQ(profileId, row.profileOut);
        if (!row.ok) {
            EXPECT_EQ(error, "");  // no such volume
        }
    }
    // Replaces the array's reply to the volume query with a failure. Unlike the unknown volume,
    // which left the error empty, the array's own words must reach the caller here, without the
    // braces.
    answer("getvv -showbulkvvs -wwn", "1 {array lost its tables}\n");
    std::string profileId, error;
    Vasa_ComplianceStatusEnum compliance = COMPLIANCE_UNDEFINED;
    bool mismatch = false, hasReturn = false;
    EXPECT_FALSE(checkCompliance(cred(), 3, "naa.60AB0000000000000000000000000004", profileId, compliance, mismatch,
                                 hasReturn, error));
    EXPECT_EQ(error, "array lost its tables");
}

TEST_F(ProfileOnArrayTest, ProfileUpdateClearsThenAdds) {
    // One command goes out per known profile key, whether or not the volume has it: v4 has no
    // snapCpg, yet that key is cleared too. Keys outside the list, such as VP-MD-x, survive.
    clearAllVvolSpKeys(cred(), "v4");
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              "{setvv -clrkey VP-SP-vexa-cpg -n v4}\n", "{setvv -clrkey VP-SP-vexa-snapCpg -n v4}\n",
                              "{setvv -clrkey VP-SP-vexa-zeroDetect -n v4}\n",
                              "{setvv -clrkey VP-SP-vexa-dedup -n v4}\n",
                              "{setvv -clrkey VP-SP-vmw-spaceEfficiency -n v4}\n",
                              "{setvv -clrkey VP-SP-vmw-profileId -n v4}\n",
                              "{setvv -clrkey VP-SP-vmw-generationId -n v4}\n"}));
    EXPECT_EQ(keys("4"), (std::vector<std::string>{"VP-MD-x=y"}));

    Profile next, idOnly, neither;
    // This profile names no dedup. If the clear did not come first, the old dedup=Enabled on v4
    // would remain next to the new keys, as setting keys removes none.
    next.id(kUuid, 5).prop("cpg", pbt::str("cpgA")).prop("zeroDetect", pbt::str("Disabled"));
    idOnly.id(kUuid, 6);
    std::string error;
    // Drops the seven clear commands from the log, so the next comparison sees only the commands
    // that set keys.
    h.sim.clearLog();
    // All pairs travel in a single command, id and generation first. The id-only profile for v2
    // still sends those two keys, although the serialiser alone returns an empty text for it.
    ASSERT_TRUE(addAllVvolSpKeys(cred(), "v4", next, error)) << error;
    ASSERT_TRUE(addAllVvolSpKeys(cred(), "v2", idOnly, error)) << error;
    EXPECT_FALSE(addAllVvolSpKeys(cred(), "v2", neither, error));  // "-setkv {}" is the array's to refuse
    EXPECT_EQ(commands(),
              (std::vector<std::string>{
                  "{setvv -setkv {VP-SP-vmw-profileId=" + std::string(kUuid) +
                      ",VP-SP-vmw-generationId=5,VP-SP-vexa-cpg=cpgA,VP-SP-vexa-zeroDetect=Disabled,} -n v4}\n",
                  "{setvv -setkv {VP-SP-vmw-profileId=" + std::string(kUuid) + ",VP-SP-vmw-generationId=6,} -n v2}\n",
                  "{setvv -setkv {} -n v2}\n"}));
    EXPECT_EQ(keys("4"), (std::vector<std::string>{"VP-MD-x=y", "VP-SP-vmw-profileId=" + std::string(kUuid),
                                                   "VP-SP-vmw-generationId=5", "VP-SP-vexa-cpg=cpgA",
                                                   "VP-SP-vexa-zeroDetect=Disabled"}));

    // A volume the array does not have: every clear refused and logged, nothing reported.
    h.sim.clearLog();
    clearAllVvolSpKeys(cred(), "gone");
    // The count equals the number of keys listed at the top of this test: a refused clear does not
    // stop the ones after it. Adding a profile key to the clear list means changing both.
    EXPECT_EQ(commands().size(), 7u);
}

}  // namespace
