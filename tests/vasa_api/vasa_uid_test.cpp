/*
 * Checks the colon-separated ids that VasaUid builds and parseUid takes apart: array id, kind,
 * then value. The tests for building cover the bare array id, the hexadecimal node number and ids
 * made from array records. A table then drives the parser through accepted, malformed and foreign
 * ids, with the parts map and the fault checked after each row. The last tests feed built ids back
 * into the parser and take the array id from a type instead of an argument.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "qortcl_api.h"
#include "vasa_func_helper/vasa_uid.h"

namespace {

using Parts = std::map<std::string, std::string>;

// The array's own id carries the array id twice, as prefix and as value. An empty id still gives
// both colons, so the result keeps its three-part shape.
TEST(VasaUid, ArrayId) {
    EXPECT_EQ(VasaUid("1234").get(), "1234:array:1234");
    EXPECT_EQ(VasaUid("").get(), ":array:");
}

// The decimal text is read like strtol reads it: leading blanks and a sign are accepted, reading
// stops at the first non-digit, and text without digits gives 0. "12abc" is read as 12 and printed
// as "c".
TEST(VasaUid, NodeNumberReadsDecimalPrintsHex) {
    // Results are cut to 32 bits instead of being clamped: 4294967297 is 2^32 + 1 and prints "1",
    // and -1 prints "ffffffff". The 26 nines are 10^26 - 1, whose low 32 bits are e3ffffff, so
    // even a very long number must wrap, not saturate.
    const std::pair<const char *, const char *> table[] = {
        {"10", "a"},        {"0", "0"},          {"255", "ff"},          {"1", "1"},
        {"  42", "2a"},     {"\t+16", "10"},     {"-1", "ffffffff"},     {"12abc", "c"},
        {"abc", "0"},       {"", "0"},           {"-", "0"},             {"4294967295", "ffffffff"},
        {"4294967296", "0"}, {"4294967297", "1"}, {"99999999999999999999999999", "e3ffffff"},
    };
    for (const auto &row : table) EXPECT_EQ(VasaUid::nodeNumber(row.first), row.second) << '"' << row.first << '"';
}

// One parser input with its outcome. The value field has two uses: the parsed value when ok is
// true, the full fault message when it is false, with type then left null.
struct ParseRow {
    const char *uid;
    bool ok;
    const char *type;   // ok: the "Type" part
    const char *value;  // ok: the "Value" part; else the message
    // SUCCESS on accepted rows, because the fault object is checked after those as well.
    Vasa_VASAFaultEnum kind;
};

// The three refusals follow an order that the rows with two defects fix. The colon count comes
// first, so "1234:VV:a:b" is not valid instead of having a bad type. The kind comes next, so
// "9999:bogus:x" is a bad type although the array is foreign too. The array id is compared last.
const char kNotValid[] = "Invalid argument : Passed Uid is not valid";
const char kBadType[] = "Invalid argument : Passed Uid has invalid entity type";
const char kOther[] = "Not found : There is no array object found for the specified Id.";

// Every kind on the array 1234, the ids the provider hands out, and the malformed forms.
const ParseRow kParseTable[] = {
    {"1234:array:1234", true, "array", "1234", SUCCESS},
    {"1234:node:anode-1", true, "node", "anode-1", SUCCESS},
    {"1234:node:0nodeA", true, "node", "0nodeA", SUCCESS},
    {"1234:fcp:20210002AC001234", true, "fcp", "20210002AC001234", SUCCESS},
    {"1234:vv:ABCDEF0123456789", true, "vv", "ABCDEF0123456789", SUCCESS},
    {"1234:vv:60002AC0000000000000000000001234", true, "vv", "60002AC0000000000000000000001234", SUCCESS},
    {"1234:cap:x", true, "cap", "x", SUCCESS},
    {"1234:vp:17", true, "vp", "17", SUCCESS},
    {"1234:ph:3", true, "ph", "3", SUCCESS},
    {"1234:os:4711", true, "os", "4711", SUCCESS},
    // iSCSI names: qualified names carry colons of their own, EUI and NAA names do not.
    {"1234:isp:iqn.2000-05.com.example:array.node1", true, "isp", "iqn.2000-05.com.example:array.node1", SUCCESS},
    {"1234:isp:iqn.1998-01.com.example:esx-01:5", true, "isp", "iqn.1998-01.com.example:esx-01:5", SUCCESS},
    {"1234:isp:eui.02004567A425678D", true, "isp", "eui.02004567A425678D", SUCCESS},
    {"1234:isp:naa.52004567BA64678D", true, "isp", "naa.52004567BA64678D", SUCCESS},
    {"1234:isp:iqn.x:", true, "isp", "iqn.x:", SUCCESS},
    // Event translation: a CPG's component id, and a storage container (a kind outside the list).
    {"1234:cpg:3", true, "cpg", "3", SUCCESS},
    {"1234:domain:2f1c2a5e-6d7b-4c1e-9a0b-1c2d3e4f5a6b", false, nullptr, kBadType, INVALID_ARGUMENT},
    {"1234:domain:00001234-9999-0000-0000-000000000000", false, nullptr, kBadType, INVALID_ARGUMENT},
    {"1234:vv:", true, "vv", "", SUCCESS},
    {"1234:vv", false, nullptr, kNotValid, INVALID_ARGUMENT},
    {"1234", false, nullptr, kNotValid, INVALID_ARGUMENT},
    {"", false, nullptr, kNotValid, INVALID_ARGUMENT},
    {":", false, nullptr, kNotValid, INVALID_ARGUMENT},
    {"1234:vv:ABCD:EF", false, nullptr, kNotValid, INVALID_ARGUMENT},
    {"1234:fcp:20:21:00:02", false, nullptr, kNotValid, INVALID_ARGUMENT},
    {"1234:VV:a:b", false, nullptr, kNotValid, INVALID_ARGUMENT},
    {"1234:VV:x", false, nullptr, kBadType, INVALID_ARGUMENT},
    {"1234::x", false, nullptr, kBadType, INVALID_ARGUMENT},
    {"1234: vv:x", false, nullptr, kBadType, INVALID_ARGUMENT},
    {"9999:bogus:x", false, nullptr, kBadType, INVALID_ARGUMENT},
    {"9999:vv:x", false, nullptr, kOther, NOT_FOUND},
    {"9999:isp:iqn.2000-05.com.example:array.node1", false, nullptr, kOther, NOT_FOUND},
    {"1234 :vv:x", false, nullptr, kOther, NOT_FOUND},
    {"12345:vv:x", false, nullptr, kOther, NOT_FOUND},
    {"123:vv:x", false, nullptr, kOther, NOT_FOUND},
    {":vv:x", false, nullptr, kOther, NOT_FOUND},
};

// Each row is parsed against array id 1234, with a new map and a new fault so that no row sees
// leftovers of the one before.
TEST(VasaUid, ParseTable) {
    for (const ParseRow &row : kParseTable) {
        SCOPED_TRACE(row.uid);
        // The map starts filled on purpose: "Other" must survive a parse and the stale "Type" must
        // be overwritten by a successful one.
        Parts parts = {{"Other", "kept"}, {"Type", "stale"}};
        const Parts before = parts;
        Vasa_VASAFault fault;
        // ASSERT ends the whole test at the first row with the wrong outcome, since the checks
        // below depend on which branch applies.
        ASSERT_EQ(VasaUid::parseUid(row.uid, parts, fault, "1234"), row.ok);
        EXPECT_EQ(fault.getFaultId(), row.kind);
        if (row.ok) {
            // Three parts are written and "Other" is kept, which makes four; "Type" was replaced,
            // not added.
            EXPECT_EQ(parts.size(), 4u);
            EXPECT_EQ(parts["Brisen"], "1234");
            EXPECT_EQ(parts["Type"], row.type);
            EXPECT_EQ(parts["Value"], row.value);
            EXPECT_EQ(parts["Other"], "kept");
        } else {
            // A refused id must leave the caller's map exactly as it was, stale "Type" included,
            // so no part may be stored before all checks have passed.
            EXPECT_EQ(parts, before);
            EXPECT_EQ(fault.getMessageId(), "E0003");
            EXPECT_EQ(fault.getMessage(), row.value);
            EXPECT_TRUE(fault.getKeys().empty());
        }
    }
}

// An empty array id is compared like any other text and is no wildcard: ":vv:x" has an empty first
// part and matches, while "1234:vv:x" is refused as NOT_FOUND.
TEST(VasaUid, BeforeTheArrayIdIsKnownOnlyAnEmptyFirstPartMatches) {
    Parts parts;
    Vasa_VASAFault fault;
    EXPECT_TRUE(VasaUid::parseUid(":vv:x", parts, fault, ""));
    EXPECT_EQ(parts["Brisen"], "");
    EXPECT_FALSE(VasaUid::parseUid("1234:vv:x", parts, fault, ""));
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
}

// Ids built from the array's records, as the provider hands them out.
TEST(VasaUid, IdsFromArrayRecords) {
    // The generic lambda lets the record's type choose the VasaUid constructor, so one helper
    // serves all the record kinds below.
    auto id = [](const auto &record) { return VasaUid(record, "2FF70002").get(); };
    QorSys_NodeType node;
    // The node value is the position in hexadecimal followed directly by the name, with no
    // separator: "12" becomes "c", and with "nodeB" that gives "cnodeB".
    node.nodepos_bitmask = "12";
    node.hname = "nodeB";
    EXPECT_EQ(id(node), "2FF70002:node:cnodeB");
    node.nodepos_bitmask = "255";
    node.hname = "n-1";
    EXPECT_EQ(id(node), "2FF70002:node:ffn-1");

    // A CPG is the exception: its id is the bare uuid, without array id or kind, and the number
    // and name are not used.
    QorCpgType cpg;
    cpg.id = "3";
    cpg.name = "FC_r5";
    cpg.uuid = "5e1c0a9f-2b7d-4c3e-8f10-0a1b2c3d4e5f";
    EXPECT_EQ(id(cpg), "5e1c0a9f-2b7d-4c3e-8f10-0a1b2c3d4e5f");

    QorFCPortType fc;
    // Both names are filled with different values to show that the port name goes into the id, not
    // the node name.
    fc.portwwn = "20210002AC001B59";
    fc.nodewwn = "2FF70002AC001B59";
    EXPECT_EQ(id(fc), "2FF70002:fcp:20210002AC001B59");

    QorISCSIPortType iscsi;
    iscsi.iscsi_name = "iqn.2000-05.com.example:array.node1";
    EXPECT_EQ(id(iscsi), "2FF70002:isp:iqn.2000-05.com.example:array.node1");

    // A VLUN takes the id of the volume it exports.
    QorVLunType vlun;
    // The volume's WWN must be chosen over the host's, so the expected id equals the one built
    // from the volume record further down.
    vlun.vwwn = "60002AC0000000000000000700001B59";
    vlun.hwwn = "10000000C9D0E501";
    vlun.vname = "vol7";
    EXPECT_EQ(id(vlun), "2FF70002:vv:60002AC0000000000000000700001B59");

    QorVVType vv;
    vv.wwn = "60002AC0000000000000000700001B59";
    vv.name = "vol7";
    vv.id = "7";
    EXPECT_EQ(id(vv), "2FF70002:vv:60002AC0000000000000000700001B59");
}

// What the constructors build must be accepted by the parser for the same array. The map is
// reused, so the second parse also shows that "Value" is replaced.
TEST(VasaUid, BuiltIdsParseBack) {
    Parts parts;
    Vasa_VASAFault fault;
    ASSERT_TRUE(VasaUid::parseUid(VasaUid("2FF70002").get(), parts, fault, "2FF70002"));
    EXPECT_EQ(parts["Type"], "array");
    EXPECT_EQ(parts["Value"], "2FF70002");
    // Built by hand from nodeNumber, in the same layout that the node record gives above.
    const std::string node = "2FF70002:node:" + VasaUid::nodeNumber("12") + "nodeB";
    ASSERT_TRUE(VasaUid::parseUid(node, parts, fault, "2FF70002"));
    EXPECT_EQ(parts["Value"], "cnodeB");
}

// Stands in for the cached system information where the array id comes from.
struct CachedArray {
    // The template form of parseUid calls this static function on its type argument to learn the
    // array id, so no id is passed in.
    static std::string getBrisenId() { return "1234"; }
};

// Must give the same results as the form with an explicit id: colons inside an iSCSI name stay in
// the value, and a foreign array id is NOT_FOUND.
TEST(VasaUid, CachedArrayIdForm) {
    Parts parts;
    Vasa_VASAFault fault;
    EXPECT_TRUE(VasaUid::parseUid<CachedArray>("1234:isp:iqn.2000-05.com.example:a", parts, fault));
    EXPECT_EQ(parts["Value"], "iqn.2000-05.com.example:a");
    EXPECT_FALSE(VasaUid::parseUid<CachedArray>("4321:vv:x", parts, fault));
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
}

}  // namespace
