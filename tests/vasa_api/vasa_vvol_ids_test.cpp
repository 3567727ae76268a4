// VVol ids and volume names (pure), and the lookups that resolve a VVol to its array volume
// against the simulated array: existence, logical size, and the walk to a family's base volume,
// bounded and safe on a family that loops.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "sim_array_test.h"
#include "vasa_vvol/vasa_storage_profile.h"
#include "vasa_vvol/vasa_vvol_util.h"
#include "vvol_test_support.h"

namespace {

// Checks the text rules for VVol ids and volume names first, then the lookups that carry those ids
// to a simulated array. The name tests match patterns, because each new name holds random digits.
// The lookup tests run on small seeded families and compare the commands sent as well as the
// answers, which shows both how far a walk went and that a malformed id never reached the array. A
// last fixture builds its own long chain of copies to find the exact depth at which the walk gives
// up.
class VvolIds : public ScratchRootTest {};
class VvolNames : public ScratchRootTest {};

// The two accepted WWN lengths, 16 and 32 hex digits, one in lower case and one in upper case.
const char kWwn16[] = "60ab00000000001c";
const char kWwn32[] = "60AB000000000000000000000000001C";

// The naa prefix has to be in lower case and at the very start, while hex digits may be in either
// case. In the misplaced-hyphen row the text still has 36 characters, so length alone would not
// catch it. The last row pairs a good id with a format value of 2 and is refused for the format.
TEST_F(VvolIds, IdentifierForms) {
    struct Case {
        UUID_FORMAT format;
        std::string id;
        bool valid;
    } cases[] = {
        {NAA_PREFIX_FORMAT, std::string("naa.") + kWwn16, true},
        {NAA_PREFIX_FORMAT, std::string("naa.") + kWwn32, true},
        {NAA_PREFIX_FORMAT, "naa.60ab0000000000000000001c", false},  // 24 digits
        {NAA_PREFIX_FORMAT, std::string("NAA.") + kWwn16, false},
        {NAA_PREFIX_FORMAT, "naa.60ab00000000001g", false},
        {NAA_PREFIX_FORMAT, "", false},
        {NAA_PREFIX_FORMAT, "xyznaa.60ab0000000001", false},
        {HYPHENS_ONLY_FORMAT, "0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22", true},
        {HYPHENS_ONLY_FORMAT, "0F3C1A9E-5C1D-4D4E-9B7A-2B8E6C0D1F22", true},
        {HYPHENS_ONLY_FORMAT, "0f3c1a9e5-c1d-4d4e-9b7a-2b8e6c0d1f22", false},  // first hyphen at 9
        {HYPHENS_ONLY_FORMAT, "0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f2", false},
        {HYPHENS_ONLY_FORMAT, "0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f2z", false},
        {static_cast<UUID_FORMAT>(2), std::string("naa.") + kWwn16, false},
    };
    for (const Case &c : cases) EXPECT_EQ(isValidIdentifier(c.format, c.id), c.valid) << c.format << " " << c.id;
}

// getVVWwn merely cuts the text after the first "naa.", wherever that stands, and does not check
// that a WWN follows. Without the prefix it returns false and leaves the output as it was. A
// caller that needs a real WWN must test the form separately.
TEST_F(VvolIds, WwnAfterTheFirstNaa) {
    std::string wwn = "kept";
    EXPECT_FALSE(getVVWwn("60ab00000000001c", wwn));
    EXPECT_EQ(wwn, "kept");
    ASSERT_TRUE(getVVWwn("abcnaa.60ab00000000001c", wwn));
    EXPECT_EQ(wwn, "60ab00000000001c");
    ASSERT_TRUE(getVVWwn("naa.naa.1", wwn));
    EXPECT_EQ(wwn, "naa.1");
}

// A length of 0 or above 36 gives an empty string. Asking for 36 gives 32 digits, which is what a
// 36-character hyphenated UUID has left once its four hyphens are gone.
TEST_F(VvolIds, RandomDigits) {
    EXPECT_EQ(getUidStr(0), "");
    EXPECT_EQ(getUidStr(37), "");
    EXPECT_EQ(getUidStr(36).size(), 32u);
    EXPECT_EQ(getUidStr(32).size(), 32u);
    const std::string a = getUidStr(8), b = getUidStr(8);
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{8}"))) << a;
    // Two draws of eight hex digits are equal by chance about once in 4 billion runs.
    EXPECT_NE(a, b);
}

// Keeps ASCII letters, digits, "." and "_", then cuts to eight characters. The accented letter is
// two UTF-8 bytes and both are dropped, so the eight are v, m, ".", x, "_", y, z and 0. Only an
// empty input becomes "unknown"; a name made up entirely of dropped characters gives an empty
// string.
TEST_F(VvolNames, ShortNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "unknown"},
        {"MyVM_01", "MyVM_01"},
        {"web srv 1", "websrv1"},
        {"(my) (vm)", "myvm"},
        {"ab-cd-ef-gh-ij", "abcdefgh"},
        {"---", ""},
        {"v\xc3\xa9m.x_yz0123", "vm.x_yz0"},
        {"a{b}c,d=e\nf;g", "abcdefg"},
    };
    for (const auto &c : cases) EXPECT_EQ(genShortVvolName(c.first), c.second) << c.first;
}

// A name is the type's word, the short name and eight random digits, with the suffix and its
// hyphen added if there is one. An empty short name leaves two hyphens in a row, as in the
// VVOL_MEMORY row, and that is still a valid array name.
TEST_F(VvolNames, NewVolumeNames) {
    struct Case {
        Vasa_VVolTypeEnum type;
        std::string vmName, suffix, pattern;
    } cases[] = {
        {VVOL_DATA, "MyVM_01", "", "dat-MyVM_01-[0-9a-f]{8}"},
        {VVOL_CONFIG, "web srv 1", "Clone", "cfg-websrv1-[0-9a-f]{8}-Clone"},
        {VVOL_SWAP, "", "", "swp-unknown-[0-9a-f]{8}"},
        {VVOL_MEMORY, "---", "", "mem--[0-9a-f]{8}"},
        {VVOL_OTHER, "x", "", "oth-x-[0-9a-f]{8}"},
        {VVOL_UNDEFINED, "x", "", "und-x-[0-9a-f]{8}"},
        {VVOL_UNKNOWN, "x", "", "unk-x-[0-9a-f]{8}"},
    };
    for (const Case &c : cases) {
        const std::string name = createVVNameFromVvolTypeEnum(c.type, c.vmName, c.suffix);
        EXPECT_TRUE(std::regex_match(name, std::regex(c.pattern))) << name;
        EXPECT_TRUE(vvol_is_array_name(name)) << name;
    }
    // The twelve letters are cut to eight, so the length is at most 3 + 1 + 8 + 1 + 8 = 21.
    // "Clone" and its hyphen add six, which makes 27.
    EXPECT_LE(createVVNameFromVvolTypeEnum(VVOL_DATA, "abcdefghijkl", "").size(), 21u);
    EXPECT_EQ(createVVNameFromVvolTypeEnum(VVOL_DATA, "abcdefghijkl", "Clone").size(), 27u);

    // The type words are matched with case: "data" is unknown although "Data" is not.
    const struct {
        std::string text;
        Vasa_VVolTypeEnum type;
        std::string word;
    } byText[] = {{"Config", VVOL_CONFIG, "cfg"}, {"Data", VVOL_DATA, "dat"}, {"Swap", VVOL_SWAP, "swp"},
                  {"Memory", VVOL_MEMORY, "mem"}, {"Other", VVOL_OTHER, "oth"}, {"data", VVOL_UNKNOWN, "unk"},
                  {"", VVOL_UNKNOWN, "unk"}};
    for (const auto &c : byText) {
        // Starts at a value that no row expects, so the check below proves the call has set it.
        Vasa_VVolTypeEnum type = VVOL_UNDEFINED;
        const std::string name = createVVNameFromVvolTypeStr(c.text, "vm1", "", type);
        EXPECT_EQ(type, c.type) << c.text;
        EXPECT_TRUE(std::regex_match(name, std::regex(c.word + "-vm1-[0-9a-f]{8}"))) << name;
        EXPECT_EQ(getVvolTypeEnumFromVVName(name), c.type == VVOL_UNKNOWN ? VVOL_UNKNOWN : c.type);
    }
    // "und" is written for VVOL_UNDEFINED but not read back as such, so that type does not survive
    // the trip through a name. A name shorter than the three-letter word is unknown too.
    EXPECT_EQ(getVvolTypeEnumFromVVName("und-x-12345678"), VVOL_UNKNOWN);
    EXPECT_EQ(getVvolTypeEnumFromVVName("sw"), VVOL_UNKNOWN);
}

// The parent's own random digits are dropped and the start is kept to at most twelve characters.
// In the first row the hyphen before the digits is at index 11, and one character more goes with
// it, leaving the ten of "dat-MyVM_0". A snapshot of that snapshot loses one more. A hyphen beyond
// the first twelve characters has no effect.
TEST_F(VvolNames, SnapshotNamesFromTheParent) {
    const struct {
        std::string parent, suffix, prefix;
    } cases[] = {
        {"dat-MyVM_01-3f9a0c1d", "Snap", "dat-MyVM_0"},
        {"dat-abcdefg-3f9a0c1d", "Snap", "dat-abcdef"},  // 7-character short name: 6 kept
        {"abcdefghijklmnopqrst", "Snap", "abcdefghijkl"},
        {"abcd", "", "abcd"},
        {"dat--3f9a0c1d", "Snap", "dat"},
        {"dat-MyVM_0-0c9e11aa-Snap", "Snap", "dat-MyVM_"},  // a snapshot of a snapshot
        {"abcdefghijklmn-x", "Snap", "abcdefghijkl"},  // hyphen past 12
    };
    for (const auto &c : cases) {
        const std::string name = createVVNameFromParentName(c.parent, c.suffix);
        // The hyphen before the suffix is there even when the suffix is empty, so "abcd" gives a
        // name that ends in a hyphen, unlike the names made from a type.
        EXPECT_TRUE(std::regex_match(name, std::regex(c.prefix + "-[0-9a-f]{8}-" + c.suffix))) << c.parent << " " << name;
        // Twelve kept characters, a hyphen, eight digits, a hyphen and "Snap" make 26.
        EXPECT_LE(name.size(), 26u);
    }
}

TEST_F(VvolNames, ArrayNames) {
    for (const char *good : {"cpgA", "FC_r5", "dat-MyVM_01-3f9a0c1d", "a.b:c", "x"})
        EXPECT_TRUE(vvol_is_array_name(good)) << good;
    // A hyphen is fine inside a name but not in front, where a command would read it as an option.
    // The others hold characters with a meaning in command or list text, except the last, which
    // has harmless characters but is too long.
    for (const char *bad : {"", "-tdvv", "a b", "a}", "a{", "a,b", "a=b", "a\nb", "a\"b", "a\\b", "a;b",
                            "0123456789012345678901234567890123"})
        EXPECT_FALSE(vvol_is_array_name(bad)) << bad;
}

// ---- lookups against the simulated array ----

const char kSeed[] =
    "user name=u1 password=pw1 domain=all priv=super\n"
    "cpg name=cpgA id=1\n"
    "vv name=base1 id=5 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000005"
    " kv.VP-IN-vvol-req-sizeMB=300\n"
    "vv name=plain id=6 usr_cpg_name=cpgA sizemb=2048 wwn=60AB0000000000000000000000000006\n"
    "vv name=snap1 id=7 usr_cpg_name=cpgA prnt=5 copyofid=5 copyofname=base1 baseid=5 isRO=1"
    " wwn=60AB0000000000000000000000000007\n"
    "vv name=snap2 id=8 usr_cpg_name=cpgA prnt=7 copyofid=7 copyofname=snap1 baseid=5"
    " wwn=60AB0000000000000000000000000008\n"
    // A family whose records point at each other, and one whose parent is gone.
    "vv name=loopA id=20 copyofid=21 copyofname=loopB wwn=60AB0000000000000000000000000020\n"
    "vv name=loopB id=21 copyofid=22 copyofname=loopC wwn=60AB0000000000000000000000000021\n"
    "vv name=loopC id=22 copyofid=20 copyofname=loopA wwn=60AB0000000000000000000000000022\n"
    "vv name=orphan id=30 copyofid=99 copyofname=gone wwn=60AB0000000000000000000000000030\n";

// The seed holds a family of three, snap2 copied from snap1 copied from base1, next to a plain
// volume, a ring of three and a copy whose parent does not exist.
class VvolLookupTest : public VvolSimTest {
protected:
    VvolLookupTest() : VvolSimTest(kSeed) {}
    // Takes the last two digits of the WWN. The ids come out in lower case while the seed has
    // upper case, so lookups made through this helper also show that case does not matter.
    static std::string id(const std::string &n) { return "naa.60ab00000000000000000000000000" + n; }
};

TEST_F(VvolLookupTest, IsValidVvolId) {
    const struct {
        std::string vvolId;
        bool valid;
        Vasa_VASAFaultEnum kind;
        std::string message;
    } cases[] = {
        {id("05"), true, SUCCESS, ""},
        {"naa.60AB0000000000000000000000000005", true, SUCCESS, ""},
        {"", false, INVALID_ARGUMENT, "Invalid argument : Passed vvolId is empty argument"},
        {"naa.60ab0000000005", false, INVALID_ARGUMENT, "Invalid argument : Invalid Argument vvolId"},
        {"naa.60ab0000000000000000000000000005}{removevv base1", false, INVALID_ARGUMENT,
         "Invalid argument : Invalid Argument vvolId"},
        {id("99"), false, NOT_FOUND, "Not found : no virtual volume found for the specified vvolId"},
    };
    // A malformed id and an unknown one differ in cost as well as in fault: the first is turned
    // down without a command, the second takes a question to the array. The row with the closing
    // brace would otherwise end the command and begin a removal.
    for (const auto &c : cases) {
        h.sim.clearLog();
        Vasa_VASAFault fault;
        EXPECT_EQ(isValidVvolId(cred(), c.vvolId, fault), c.valid) << c.vvolId;
        EXPECT_EQ(fault.getFaultId(), c.kind) << c.vvolId;
        EXPECT_EQ(fault.getMessage(), c.message) << c.vvolId;
        if (c.kind == INVALID_ARGUMENT) {
            EXPECT_TRUE(commands().empty()) << c.vvolId;
        } else {
            EXPECT_EQ(fault.getMessageId(), c.valid ? "" : "E0003");
        }
    }
}

// The size the client once asked for wins over the real one: base1 has 1024 MiB on the array but
// answers 300 from its key-value. The plain volume has no such record and answers with its array
// size.
TEST_F(VvolLookupTest, VolumeSizeFromTheClientsRequestElseTheArray) {
    long size = -1;
    std::string error;
    ASSERT_TRUE(getVolumeSize(cred(), "60AB0000000000000000000000000005", size, error)) << error;
    EXPECT_EQ(size, 300);
    ASSERT_TRUE(getVolumeSize(cred(), "60AB0000000000000000000000000006", size, error)) << error;
    EXPECT_EQ(size, 2048);
    // Reset so that the last check can show that neither the unknown nor the empty WWN wrote to
    // the output.
    size = -1;
    EXPECT_FALSE(getVolumeSize(cred(), "60AB0000000000000000000000000099", size, error));
    h.sim.clearLog();
    EXPECT_FALSE(getVolumeSize(cred(), "", size, error));
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(size, -1);
}

TEST_F(VvolLookupTest, BaseVolumeOfAFamily) {
    QorVVType base;
    std::string error;
    // A volume that is no copy is its own base, found with one command. The WWN goes out in upper
    // case although the id was in lower case.
    ASSERT_TRUE(getBaseVV(cred(), id("05"), base, error)) << error;
    EXPECT_EQ(base.name, "base1");
    EXPECT_EQ(commands(), std::vector<std::string>{"{getvv -showbulkvvs -wwn 60AB0000000000000000000000000005}\n"});

    h.sim.clearLog();
    // The walk reads the start by WWN and then each parent by the name in its copy record: snap2,
    // snap1, base1. It takes every step, although snap2 also records the id of its base.
    ASSERT_TRUE(getBaseVV(cred(), id("08"), base, error)) << error;
    EXPECT_EQ(base.name, "base1");
    EXPECT_EQ(commands(), (std::vector<std::string>{"{getvv -showbulkvvs -wwn 60AB0000000000000000000000000008}\n",
                                                    "{getvv -showbulkvvs snap1}\n", "{getvv -showbulkvvs base1}\n"}));

    // A missing parent fails the lookup instead of passing the orphan off as the base, and the
    // output is not touched.
    QorVVType untouched;
    untouched.name = "untouched";
    EXPECT_FALSE(getBaseVV(cred(), id("30"), untouched, error));
    EXPECT_EQ(untouched.name, "untouched");
    EXPECT_FALSE(getBaseVV(cred(), id("99"), untouched, error));
    // An id that names no volume fails with an empty error, so a caller has to look at the return
    // value as well as the text.
    EXPECT_EQ(error, "");
}

// The ring runs loopA, loopB, loopC and back to loopA. The walk recognises loopA from the names it
// has passed, so it ends without reading it a second time, and the error names the volume where
// the ring closed.
TEST_F(VvolLookupTest, FamilyThatLoopsEndsWithAClearError) {
    QorVVType base;
    base.name = "untouched";
    std::string error;
    h.sim.clearLog();
    EXPECT_FALSE(getBaseVV(cred(), id("20"), base, error));
    EXPECT_EQ(error, "Volume family of " + id("20") + " loops at volume loopA");
    EXPECT_EQ(base.name, "untouched");
    EXPECT_EQ(commands().size(), 3u);  // the volume, loopB, loopC
}

// The lookups that take a VVol id as the client sent it: the text after "naa." reaches a command
// only when it is a WWN; anything else names no volume.
TEST_F(VvolLookupTest, MalformedIdsNameNoVolumeAndSendNothing) {
    // The first id tries to close the braces and add a command, the second has nothing after the
    // prefix, the third appends an option to a good WWN, and the fourth ends in a line break.
    for (const std::string &vvolId : {std::string("naa.60ab} {removevv base1"), std::string("naa."),
                                      std::string("naa.60AB0000000000000000000000000005 -showbulkvvs"),
                                      std::string("naa.60AB000000000000000000000000000\n")}) {
        h.sim.clearLog();
        QorVVType base;
        // Starts with old text to show that the lookup clears it, so a malformed id reads the same
        // as one that names no volume.
        std::string error = "old", wwn;
        EXPECT_FALSE(getBaseVV(cred(), vvolId, base, error)) << vvolId;
        EXPECT_EQ(error, "") << vvolId;
        // A well-formed profile id, so that the VVol id is the one thing wrong with the request.
        std::string profileId = "0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22";
        Vasa_ComplianceStatusEnum compliance = COMPLIANCE_UNDEFINED;
        bool mismatch = false, hasReturn = false;
        error = "old";
        EXPECT_FALSE(checkCompliance(cred(), 1, vvolId, profileId, compliance, mismatch, hasReturn, error)) << vvolId;
        EXPECT_EQ(error, "") << vvolId;
        long size = -1;
        // Succeeds even on these ids, since it just cuts off the prefix. The refusal therefore has
        // to come from getVolumeSize itself.
        ASSERT_TRUE(getVVWwn(vvolId, wwn));
        EXPECT_FALSE(getVolumeSize(cred(), wwn, size, error)) << vvolId;
        EXPECT_TRUE(commands().empty()) << vvolId;
    }
    std::vector<QorVVType> vvs;
    std::string error;
    // The volume named in the first id has to be there still.
    ASSERT_EQ(qortcl_getvv_name(cred(), "base1", vvs, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(vvs.size(), 1u);
}

// A family deeper than any the array makes: the walk stops at the bound.
class VvolDeepFamilyTest : public SimArrayTest {
protected:
    // Builds a single chain, each volume a copy of the one before. With a bound of 256 it runs
    // from v1 to v258, one volume more than the walk can manage. It is static because the
    // constructor needs the text before the object exists.
    static std::string seed() {
        std::string s = "user name=u1 password=pw1 domain=all priv=super\n";
        for (int i = 1; i <= VVOL_MAX_FAMILY_DEPTH + 2; ++i) {
            s += "vv name=v" + std::to_string(i) + " id=" + std::to_string(i);
            // v1 gets no parent, which makes it the base that the walk has to reach.
            if (i > 1) s += " copyofid=" + std::to_string(i - 1) + " copyofname=v" + std::to_string(i - 1);
            s += "\n";
        }
        return s;
    }
    VvolDeepFamilyTest() : SimArrayTest(seed(), 5, 2) {}
    // The seed gives these volumes no WWN, so it has to be asked from the array.
    std::string wwnOf(const std::string &name) {
        std::vector<QorVVType> vvs;
        std::string error;
        EXPECT_EQ(qortcl_getvv_name(cred(), name, vvs, error), QORTCL_SUCCESS) << error;
        return vvs.empty() ? "" : vvs.front().wwn;
    }
};

// From v257 there are 256 parents up to v1, which is just allowed. From v258 there are 257, so the
// walk gives up before it reaches v1.
TEST_F(VvolDeepFamilyTest, WalkIsBounded) {
    QorVVType base;
    std::string error;
    const int at_bound = VVOL_MAX_FAMILY_DEPTH + 1;  // exactly VVOL_MAX_FAMILY_DEPTH parents above it
    ASSERT_TRUE(getBaseVV(cred(), "naa." + wwnOf("v" + std::to_string(at_bound)), base, error)) << error;
    EXPECT_EQ(base.name, "v1");
    const std::string deepest = "naa." + wwnOf("v" + std::to_string(at_bound + 1));
    // Comes after the WWN lookup, which sends a command of its own and would spoil the count
    // below.
    h.sim.clearLog();
    EXPECT_FALSE(getBaseVV(cred(), deepest, base, error));
    // The bound is written out as 256 here, so a change of the constant needs a change of this
    // text too.
    EXPECT_EQ(error, "Volume family of " + deepest + " is deeper than 256 volumes");
    // The volume itself and 256 parents are read, down to v2. It still has a parent, and that one
    // is no longer asked for.
    EXPECT_EQ(commands().size(), 1u + VVOL_MAX_FAMILY_DEPTH);
}

}  // namespace
