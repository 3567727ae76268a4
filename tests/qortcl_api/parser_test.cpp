/*
 * Exercises the reply parser through its public calls: a layout list is cached per interface, a
 * reply is parsed against that layout, and rows are read back as attributes or as arrays of
 * name-value maps. The layout cache is process-wide, so what one fetch stores decides how later
 * parses read their rows; the fixture empties it around each test. Many tests are tables of
 * literal replies with the expected error, row count or values. Later ones cover interfaces whose
 * rows depart from their published layout, the text normaliser, and use from several threads.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "parser/parser.h"

namespace {

using Strings = std::vector<std::string>;
using Maps = std::vector<std::map<std::string, std::string>>;

// Every test starts from a process that has fetched no layout yet.
class ParserTest : public ::testing::Test {
protected:
    // Clears instead of resetting, because a reset leaves old layouts usable by parse until the
    // next fetch, and a test could then read rows with the layout of the one before.
    void SetUp() override { Parser::clearQorInterface(); }
    void TearDown() override { Parser::clearQorInterface(); }

    // Caches `iface` from a layout list, as qortcl_getInterface does with a reply's message.
    static void layout(const std::string &iface, const std::string &list) {
        std::string error;
        ASSERT_TRUE(Parser::getQorInterface(iface, list, error)) << error;
        ASSERT_TRUE(Parser::isQorIfaceInit(iface)) << iface;
    }
    // An absent attribute gives an empty list, while one that is present without text gives a list
    // holding one empty string. The tests depend on that difference.
    static Strings attr(const Parser &p, int row, const std::string &key) {
        Strings v;
        p.getAttributeValue(row, key, v);
        return v;
    }
    // The call is expected to succeed also for an array without elements and for a name the layout
    // does not hold as an array, so callers judge by the size of the result.
    static Maps arr(const Parser &p, int row, const std::string &key) {
        Maps m;
        EXPECT_TRUE(p.getArrayValue(row, key, m));
        return m;
    }
};

// The status is compared as text, so "00" is no success. A braced message loses its braces, an
// unbraced one keeps its newline. In "0 }x{y" the message starts after the opening brace, though
// nothing closes it.
TEST_F(ParserTest, StatusAndMessage) {
    struct Case {
        const char *reply;
        bool ok;
        const char *message;
    } cases[] = {
        {"0 {}\n", true, ""},
        {"0 {a b}\n", true, "a b"},
        {"1 {no such widget}\n", false, "no such widget"},
        {"1 busy\n", false, "busy\n"},
        {"0\n", false, ""},
        {"0 done\n", true, "done\n"},
        {"00 {x}\n", false, "x"},
        {"0 }x{y", true, "y"},
        {"7", false, ""},
    };
    for (const Case &c : cases) {
        std::string message = "untouched";
        EXPECT_EQ(Parser::getStatus(c.reply, message), c.ok) << c.reply;
        EXPECT_EQ(message, c.message) << c.reply;
    }
    std::string message = "untouched";
    EXPECT_FALSE(Parser::getStatus("", message));
    EXPECT_EQ(message, "untouched");
}

TEST_F(ParserTest, EmptyLists) {
    for (const char *t : {"", "{}", "{{}}", "{ }", "   ", "{{ }}"}) EXPECT_TRUE(Parser::isEmpty(t)) << t;
    for (const char *t : {"{} {}", "{a}", "{}{}", "a"}) EXPECT_FALSE(Parser::isEmpty(t)) << t;
}

// Words split at the blank alone, so tab and newline stay inside one, and a run of blanks makes no
// empty item. Groups keep their braces, but a pair around the whole text is taken off: "{{a b}}"
// gives one item, "{a b}". A backslash hides the brace after it unless it is escaped itself.
TEST_F(ParserTest, ListWords) {
    struct Case {
        const char *text;
        Strings items;
    } cases[] = {
        {"a {b c} d", {"a", "{b c}", "d"}},
        {"{x y}", {"x", "y"}},
        {"a\\{ b", {"a\\{", "b"}},
        {"a\\\\{b c} d", {"a\\\\{b c}", "d"}},
        {"{a}b c", {"{a}", "b", "c"}},
        {"a  b", {"a", "b"}},
        {"a\tb\nc d", {"a\tb\nc", "d"}},
        {"{a b} {c d}", {"{a b}", "{c d}"}},
        {"{{a b}}", {"{a b}"}},
        {"-t r6 -p -devtype FC", {"-t", "r6", "-p", "-devtype", "FC"}},
        {"a {b", {"a", "{b"}},
    };
    for (const Case &c : cases) {
        Strings v{"stale"};
        EXPECT_TRUE(Parser::parseToList(c.text, v)) << c.text;
        EXPECT_EQ(v, c.items) << c.text;
    }
    Strings v{"stale"};
    EXPECT_FALSE(Parser::parseToList("{ }", v));
    EXPECT_TRUE(v.empty());
}

TEST_F(ParserTest, WorkedLayoutAndRows) {
    std::string error;
    const std::string reply = "0 {{getwidget id name size,total size,used state} {getgizmoInd id label}}\n";
    std::string message;
    ASSERT_TRUE(Parser::getStatus(reply, message));
    EXPECT_EQ(message, "{getwidget id name size,total size,used state} {getgizmoInd id label}");
    layout("getwidget", message);
    // The first pass also read the other entry, with "Ind" taken out of its name; only
    // pre-loaded names are kept from it.
    EXPECT_FALSE(Parser::isQorIfaceInit("getgizmo"));
    layout("getgizmo", message);

    Parser p;
    // Items meet the fields in order, and total and used share one item: {100 40} gives total 100
    // and used 40. In the second row {} is an array without elements, not one with empty members,
    // and it still takes its place, so state reads failed.
    ASSERT_TRUE(p.parse("getwidget", "0 {{7 alpha {100 40} ok} {8 {beta two} {} failed}}\n", error))
        << error;
    EXPECT_EQ(error, "");
    ASSERT_EQ(p.getCount(), 2);
    EXPECT_EQ(attr(p, 0, "id"), Strings{"7"});
    EXPECT_EQ(attr(p, 0, "name"), Strings{"alpha"});
    EXPECT_EQ(attr(p, 0, "state"), Strings{"ok"});
    Maps size = arr(p, 0, "size");
    ASSERT_EQ(size.size(), 1u);
    EXPECT_EQ(size[0]["total"], "100");
    EXPECT_EQ(size[0]["used"], "40");
    EXPECT_EQ(attr(p, 1, "name"), Strings{"beta two"});
    EXPECT_TRUE(arr(p, 1, "size").empty());
    EXPECT_EQ(attr(p, 1, "state"), Strings{"failed"});
    Strings v{"stale"};
    EXPECT_FALSE(p.getAttributeValue(0, "size", v));  // an array is not an attribute
    EXPECT_TRUE(v.empty());

    // A lone row may come without braces of its own, its items standing directly in the list.
    ASSERT_TRUE(p.parse("getwidget", "0 {9 gamma {5 1} ok}\n", error));
    ASSERT_EQ(p.getCount(), 1);
    EXPECT_EQ(attr(p, 0, "id"), Strings{"9"});
    EXPECT_EQ(arr(p, 0, "size")[0]["used"], "1");

    ASSERT_TRUE(p.parse("getgizmo", "0 {{3 p}}\n", error));
    ASSERT_EQ(p.getCount(), 1);
    EXPECT_EQ(attr(p, 0, "label"), Strings{"p"});
    // A row shorter than its layout is accepted. The missing last field reads as absent: false
    // from getAttributeValue, an empty text from getFirstValue.
    ASSERT_TRUE(p.parse("getgizmo", "0 {3}\n", error));
    ASSERT_EQ(p.getCount(), 1);
    EXPECT_EQ(attr(p, 0, "id"), Strings{"3"});
    EXPECT_FALSE(p.getAttributeValue(0, "label", v));
    EXPECT_EQ(p.getFirstValue(0, "label"), "");
}

TEST_F(ParserTest, ReplyFailures) {
    layout("getgizmo", "{getgizmo id label}");
    struct Case {
        const char *reply;
        const char *error;
    } cases[] = {
        {"0 {}\n", "Empty tcllist"},
        {"0 {{}}\n", "Empty tcllist"},
        {"0 { }\n", "Empty tcllist"},
        {"1 {no such widget}\n", "no such widget"},
        {"", ""},
        {"0 done\n", "Wrong format of tcl list, missing start or end braces"},
        {"0 {{1 a} {2 b}\n", "Wrong format of tcl list"},
    };
    for (const Case &c : cases) {
        Parser p;
        std::string error = "stale";
        // A good reply goes into the same Parser first, so the count of 0 afterwards proves that a
        // failed parse drops earlier rows. The empty reply fails with an empty error text, so the
        // return value has to be checked, not the text.
        ASSERT_TRUE(p.parse("getgizmo", "0 {{1 x}}\n", error));
        EXPECT_FALSE(p.parse("getgizmo", c.reply, error)) << c.reply;
        EXPECT_EQ(error, c.error) << c.reply;
        EXPECT_EQ(p.getCount(), 0) << c.reply;
    }
    Parser p;
    std::string error;
    EXPECT_FALSE(p.parse("getnothing", "0 {{1 a}}\n", error));
    EXPECT_EQ(error, "Wrong format of tcl list, interface is not defined");
}

// "{a b} {c d}" is two rows, yet "{a b} {}" is one row whose second item is empty, and in "{a} {}
// {b}" the empty group is dropped. An attribute loses one pair of braces, so {{a b}} reads as {a
// b}. An escaped brace does not close a group, and its backslash stays in the value.
TEST_F(ParserTest, RowsAndItems) {
    layout("getgizmo", "{getgizmo id label}");
    struct Case {
        const char *payload;
        std::vector<Strings> rows;  // id, label ("-" for an absent label)
    } cases[] = {
        {"{a b} {c d}", {{"a", "b"}, {"c", "d"}}},
        {"a b", {{"a", "b"}}},
        {"{a} {} {b}", {{"a", "-"}, {"b", "-"}}},
        {"{a b} {}", {{"a b", ""}}},
        {"{x {}}", {{"x", ""}}},
        {"{{{a b}} y}", {{"{a b}", "y"}}},
        {"{a\\} b} {c d}", {{"a\\}", "b"}, {"c", "d"}}},
    };
    for (const Case &c : cases) {
        Parser p;
        std::string error;
        ASSERT_TRUE(p.parse("getgizmo", std::string("0 {") + c.payload + "}\n", error)) << c.payload << error;
        ASSERT_EQ(p.getCount(), static_cast<int>(c.rows.size())) << c.payload;
        for (size_t r = 0; r < c.rows.size(); ++r) {
            EXPECT_EQ(attr(p, r, "id"), Strings{c.rows[r][0]}) << c.payload;
            Strings label = attr(p, r, "label");
            if (c.rows[r][1] == "-") EXPECT_TRUE(label.empty()) << c.payload;
            else EXPECT_EQ(label, Strings{c.rows[r][1]}) << c.payload;
        }
    }
}

TEST_F(ParserTest, NestedListReadAgain) {
    layout("getouter", "{getouter name inner}");
    layout("getinner", "{getinner a b}");
    Parser outer;
    std::string error;
    ASSERT_TRUE(outer.parse("getouter", "0 {{o1 {{1 2} {3 4}}} {o2 {{5 6}}} {o3 {}}}\n", error));
    ASSERT_EQ(outer.getCount(), 3);
    struct Want {
        int rows;
        const char *firstB;
    } want[] = {{2, "2"}, {1, "6"}, {0, ""}};
    for (int r = 0; r < 3; ++r) {
        Parser inner;
        // An attribute comes back without its outer braces, so it can be wrapped as a new reply.
        // The first row gives "{1 2} {3 4}", read as two rows; the third gives an empty text, and
        // "0 {}" fails as an empty list.
        bool ok = inner.parse("getinner", "0 {" + outer.getFirstValue(r, "inner") + "}", error);
        EXPECT_EQ(inner.getCount(), want[r].rows);
        if (want[r].rows == 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, "Empty tcllist");
        } else {
            EXPECT_EQ(inner.getFirstValue(0, "b"), want[r].firstB);
        }
    }
}

// Array members keep their braces, unlike attributes. Short items are filled up with empty members
// and long ones lose the excess: {a b c d e} gives a, b, c. Two blanks in a row do make an empty
// member here, where parseToList skips them. An empty group or an unbraced word gives no element.
TEST_F(ParserTest, ArrayItems) {
    layout("getthing", "{getthing id v,x v,y v,z tail}");
    struct Case {
        const char *item;
        Strings xyz;  // empty: no element
    } cases[] = {
        {"{a {b c} d}", {"a", "{b c}", "d"}},
        {"{a {b c}}", {"a", "{b c}", ""}},
        {"{a}", {"a", "", ""}},
        {"{}", {}},
        {"{{a b c}}", {"a", "b", "c"}},
        {"{a  c}", {"a", "", "c"}},
        {"{a {b} c}", {"a", "{b}", "c"}},
        {"{a {} c}", {"a", "", "c"}},
        {"{a b {}}", {"a", "b", ""}},
        {"{{} {} {}}", {"", "", ""}},
        {"{a b c d e}", {"a", "b", "c"}},
        {"{{1 2} {3 4} z}", {"{1 2}", "{3 4}", "z"}},
        {"plain", {}},
    };
    for (const Case &c : cases) {
        Parser p;
        std::string error;
        ASSERT_TRUE(p.parse("getthing", std::string("0 {{1 ") + c.item + " t}}\n", error)) << c.item;
        Maps m = arr(p, 0, "v");
        if (c.xyz.empty()) {
            EXPECT_TRUE(m.empty()) << c.item;
        } else {
            ASSERT_EQ(m.size(), 1u) << c.item;
            EXPECT_EQ(m[0]["x"], c.xyz[0]) << c.item;
            EXPECT_EQ(m[0]["y"], c.xyz[1]) << c.item;
            EXPECT_EQ(m[0]["z"], c.xyz[2]) << c.item;
        }
        // Whatever the array item holds, it takes one place in the row, so the field after it must
        // still read t.
        EXPECT_EQ(p.getFirstValue(0, "tail"), "t") << c.item;
    }
}

TEST_F(ParserTest, LastArrayTakesRemainingItems) {
    layout("getpaths", "{getpaths id path,kind path,addr}");
    Parser p;
    std::string error;
    // The array is the last field, so the items left in a row become one element each: three in
    // the first row, none in the second. In the third the empty group adds none, which leaves just
    // {z 1}.
    ASSERT_TRUE(p.parse("getpaths", "0 {{4 {x 10} {x 11} {y 12}} {5} {6 {} {z 1}}}\n", error));
    ASSERT_EQ(p.getCount(), 3);
    Maps paths = arr(p, 0, "path");
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0]["addr"], "10");
    EXPECT_EQ(paths[1]["addr"], "11");
    EXPECT_EQ(paths[2]["kind"], "y");
    EXPECT_TRUE(arr(p, 1, "path").empty());
    paths = arr(p, 2, "path");
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0]["kind"], "z");
}

// A row with more items than its layout has places is read as a stale layout: an error, not
// fields shifted into the wrong members, and the layout is fetched again next time.
TEST_F(ParserTest, RowLongerThanLayoutFails) {
    layout("getgizmo", "{getgizmo id label}");
    Parser p;
    std::string error;
    // The second row has three items for two fields. One such row fails the whole reply, so the
    // good first row is not kept either.
    EXPECT_FALSE(p.parse("getgizmo", "0 {{1 a} {2 b extra}}\n", error));
    EXPECT_EQ(error, "Wrong format of tcl list");
    EXPECT_EQ(p.getCount(), 0);
    EXPECT_FALSE(Parser::isQorIfaceInit("getgizmo"));

    // Layout fields that the parser drops may have items of their own.
    layout("getvvcpg", "{getvvcpg name vvcpglist}");
    // The dropped vvcpglist still counts as a place: two items are accepted for the one field that
    // is kept, a third is not.
    EXPECT_TRUE(p.parse("getvvcpg", "0 {{v1 {a b}}}\n", error)) << error;
    EXPECT_FALSE(p.parse("getvvcpg", "0 {{v1 {a b} c}}\n", error));
}

TEST_F(ParserTest, FirstFetchLoadsPreloadedLaterFetchesOnlyTheAskedOne) {
    const std::string list =
        "{getvv id name} {gettask taskid name} {getfoo a b} {getbarInd c} {getvlun lun vname}";
    std::string error;
    // The first pass keeps getvv, gettask and getvlun unasked because they are pre-loaded names.
    // getbar is neither pre-loaded nor asked for, so it is left out.
    ASSERT_TRUE(Parser::getQorInterface("getfoo", list, error));
    for (const char *i : {"getvv", "gettask", "getfoo", "getvlun"}) EXPECT_TRUE(Parser::isQorIfaceInit(i)) << i;
    EXPECT_FALSE(Parser::isQorIfaceInit("getbar"));

    // Later passes store the one asked for; cached entries stay as first stored.
    ASSERT_TRUE(Parser::getQorInterface("getbar", "{getvv changed} {getbarInd c d} {getsys x}", error));
    EXPECT_TRUE(Parser::isQorIfaceInit("getbar"));
    EXPECT_FALSE(Parser::isQorIfaceInit("getsys"));
    Parser p;
    // Two items parse because the first entry, with id and name, is still in use. The later entry
    // has the single field "changed" and would have rejected this row.
    ASSERT_TRUE(p.parse("getvv", "0 {{1 v}}\n", error));
    EXPECT_EQ(p.getFirstValue(0, "name"), "v");
    ASSERT_TRUE(p.parse("getbar", "0 {{1 2}}\n", error));
    EXPECT_EQ(p.getFirstValue(0, "d"), "2");

    // Not listed: the fetch succeeds and the parse says why it cannot read the reply.
    ASSERT_TRUE(Parser::getQorInterface("getmissing", list, error));
    EXPECT_FALSE(p.parse("getmissing", "0 {{1}}\n", error));
    EXPECT_EQ(error, "Wrong format of tcl list, interface is not defined");

    EXPECT_FALSE(Parser::getQorInterface("getother", "{ }", error));
    EXPECT_EQ(error, "qorinterface is empty");
    EXPECT_FALSE(Parser::getQorInterface("", list, error));
}

TEST_F(ParserTest, UnusableEntries) {
    std::string error;
    // A pre-loaded entry without fields is skipped; the rest of the first pass is kept.
    ASSERT_TRUE(Parser::getQorInterface("getfoo", "{getvv} {gettask {}} {getfoo a} {getvlun lun}", error));
    EXPECT_FALSE(Parser::isQorIfaceInit("getvv"));
    EXPECT_FALSE(Parser::isQorIfaceInit("gettask"));
    EXPECT_TRUE(Parser::isQorIfaceInit("getfoo"));
    EXPECT_TRUE(Parser::isQorIfaceInit("getvlun"));
    // ...and fetched on its own later.
    ASSERT_TRUE(Parser::getQorInterface("getvv", "{getvv id}", error));
    EXPECT_TRUE(Parser::isQorIfaceInit("getvv"));

    // The asked-for entry unusable: the reason, and the cache is kept.
    EXPECT_FALSE(Parser::getQorInterface("getbar", "{getbar {}}", error));
    EXPECT_EQ(error, "parseToList failed");
    EXPECT_FALSE(Parser::isQorIfaceInit("getbar"));
    EXPECT_TRUE(Parser::isQorIfaceInit("getvlun"));
}

// A reset makes every layout stale: each is fetched again, all pre-loaded ones at the next fetch,
// while a query that fetched its layout before the reset still parses with it.
TEST_F(ParserTest, ResetReloadsAllNextTimeAndKeepsStaleLayoutsReadableTillThen) {
    std::string error;
    ASSERT_TRUE(Parser::getQorInterface("getvv", "{getvv id} {gettask taskid} {getvlun lun}", error));
    Parser::resetQorInterface();
    // isQorIfaceInit tells whether a layout is current, not whether parse can use one: it is false
    // for getvv here, while the parse below still succeeds with the old layout.
    EXPECT_FALSE(Parser::isQorIfaceInit("getvv"));
    EXPECT_FALSE(Parser::isQorIfaceInit("gettask"));
    Parser p;
    ASSERT_TRUE(p.parse("getvv", "0 {{1}}\n", error)) << error;
    EXPECT_EQ(p.getFirstValue(0, "id"), "1");
    // Asking for getfoo alone reloads getvv and gettask as well, as the first fetch after a reset
    // does. getvv gains a name field, which the two-item row below needs.
    ASSERT_TRUE(Parser::getQorInterface("getfoo", "{getvv id name} {gettask taskid} {getfoo a}", error));
    EXPECT_TRUE(Parser::isQorIfaceInit("gettask"));
    ASSERT_TRUE(p.parse("getvv", "0 {{1 v}}\n", error));
    EXPECT_EQ(p.getFirstValue(0, "name"), "v");
    // Asked for and no longer listed: the stale layout goes with it.
    ASSERT_TRUE(Parser::getQorInterface("getvlun", "{getfoo a}", error));
    EXPECT_FALSE(p.parse("getvlun", "0 {{7}}\n", error));
    EXPECT_EQ(error, "Wrong format of tcl list, interface is not defined");
}

// Some published fields have no item in the rows, so they must be left out before items are
// matched by position: for getrcopy the fields a, groupdata, b and the row {1 2} give a = 1 and b
// = 2. The rule belongs to the interface, as the last case shows: getother keeps its groupdata.
TEST_F(ParserTest, DroppedFields) {
    struct Case {
        const char *iface;
        const char *fields;
        const char *row;
        Strings present, absent;
    } cases[] = {
        {"getrcopy", "a groupdata b", "{1 2}", {"a", "b"}, {"groupdata"}},
        {"getvvcpg", "vvcpglist name", "{x}", {"name"}, {"vvcpglist"}},
        {"gettemplate", "name prop type", "{t1 tpvv}", {"name", "type"}, {"prop"}},
        {"getscsi3rsv", "reginfo vv", "{v}", {"vv"}, {"reginfo"}},
        {"getalert", "id catkey els msg", "{1 m}", {"id", "msg"}, {"catkey", "els"}},
        {"getport", "pos vportl,a vportl,b state", "{1:2:3 ready}", {"pos", "state"}, {"vportl"}},
        {"getother", "a groupdata b", "{1 2 3}", {"a", "groupdata", "b"}, {}},
    };
    for (const Case &c : cases) {
        Parser::resetQorInterface();
        layout(c.iface, std::string("{") + c.iface + " " + c.fields + "}");
        Parser p;
        std::string error;
        ASSERT_TRUE(p.parse(c.iface, std::string("0 {") + c.row + "}\n", error)) << c.iface << error;
        for (const std::string &f : c.present) EXPECT_FALSE(attr(p, 0, f).empty()) << c.iface << f;
        for (const std::string &f : c.absent) {
            EXPECT_TRUE(attr(p, 0, f).empty()) << c.iface << f;
            EXPECT_TRUE(arr(p, 0, f).empty()) << c.iface << f;
        }
    }
}

// The first word of a path item picks its array, fc or iscsi, and becomes the type member there:
// {fc 5002 0:1:1} gives type fc, wwn 5002, lpid 0:1:1. The layout's pstart and type take no item
// of the row, so the paths follow desc directly.
TEST_F(ParserTest, HostPathsTypedByFirstWord) {
    layout("gethost",
           "{gethost id name desc,os desc,model pstart type fc,wwn fc,lpid iscsi,iscsi_name iscsi,ipaddr}");
    Parser p;
    std::string error;
    for (int pass = 0; pass < 2; ++pass) {  // saved path definitions serve the later parses
        ASSERT_TRUE(p.parse("gethost",
                            "0 {{1 h1 {esx m} {fc 5001 {1:2:3}} {fc 5002 0:1:1} {iscsi iqn.x 10.0.0.1}}"
                            " {2 h2 {} {iscsi iqn.y 10.0.0.2}} {3 h3}}\n",
                            error))
            << error;
        ASSERT_EQ(p.getCount(), 3);
        EXPECT_EQ(arr(p, 0, "desc")[0]["model"], "m");
        Maps fc = arr(p, 0, "fc");
        ASSERT_EQ(fc.size(), 2u);
        EXPECT_EQ(fc[0]["type"], "fc");
        EXPECT_EQ(fc[0]["wwn"], "5001");
        EXPECT_EQ(fc[0]["lpid"], "{1:2:3}");
        EXPECT_EQ(fc[1]["lpid"], "0:1:1");
        Maps iscsi = arr(p, 0, "iscsi");
        ASSERT_EQ(iscsi.size(), 1u);
        EXPECT_EQ(iscsi[0]["iscsi_name"], "iqn.x");
        EXPECT_EQ(iscsi[0]["ipaddr"], "10.0.0.1");
        // A host with only an iSCSI path: the item in the FC place is an iSCSI path.
        EXPECT_TRUE(arr(p, 1, "fc").empty());
        iscsi = arr(p, 1, "iscsi");
        ASSERT_EQ(iscsi.size(), 1u);
        EXPECT_EQ(iscsi[0]["type"], "iscsi");
        EXPECT_EQ(iscsi[0]["ipaddr"], "10.0.0.2");
        EXPECT_TRUE(arr(p, 2, "fc").empty());
        EXPECT_TRUE(attr(p, 0, "type").empty());
    }
}

// node0 takes no item, and node may repeat: three items go to it, then {fa fb} is the fan and 1024
// fills chsizemb. A wrong split between node and fan would shift the fields after them.
TEST_F(ParserTest, SystemNodes) {
    layout("getsys", "{getsys name id node0 node,id node,name node,state fan,a fan,b chsizemb}");
    Parser p;
    std::string error;
    ASSERT_TRUE(p.parse("getsys", "0 {{s1 42 {0 n0 ok} {1 n1 ok} {2 n2 degraded} {fa fb} 1024}}\n", error))
        << error;
    ASSERT_EQ(p.getCount(), 1);
    Maps nodes = arr(p, 0, "node");
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]["name"], "n0");
    EXPECT_EQ(nodes[2]["state"], "degraded");
    Maps fan = arr(p, 0, "fan");
    ASSERT_EQ(fan.size(), 1u);
    EXPECT_EQ(fan[0]["b"], "fb");
    EXPECT_EQ(p.getFirstValue(0, "chsizemb"), "1024");
    EXPECT_TRUE(attr(p, 0, "node0").empty());

    // The node size is fixed by the first row of the process.
    ASSERT_TRUE(p.parse("getsys", "0 {{s1 42 {0 n0 ok} {fa fb} 8}}\n", error));
    // One node instead of three: {fa fb} must still be read as the fan and not as a second node.
    EXPECT_EQ(arr(p, 0, "node").size(), 1u);
    EXPECT_EQ(arr(p, 0, "fan").size(), 1u);
}

// sadmstat takes its member names from sstat, the lddata_ lists take theirs from the separate
// lddata entry. sstat has no item of its own, so {1 2} gives sadmstat rd 1 and wr 2, {ld1 11}
// gives ldname ld1 and ldid 11, and v7 still lands in name.
TEST_F(ParserTest, VolumeStatsAndLddata) {
    layout("lddata", "{lddata ldname ldid}");
    layout("getvv", "{getvv id sadmstat lddata_user lddata_snp sstat,rd sstat,wr susrstat name}");
    Parser p;
    std::string error;
    ASSERT_TRUE(p.parse("getvv", "0 {{7 {1 2} {ld1 11} {ld2 12} {9 8} v7}}\n", error)) << error;
    Maps adm = arr(p, 0, "sadmstat");
    ASSERT_EQ(adm.size(), 1u);
    EXPECT_EQ(adm[0]["wr"], "2");
    Maps user = arr(p, 0, "lddata_user");
    ASSERT_EQ(user.size(), 1u);
    EXPECT_EQ(user[0]["ldid"], "11");
    EXPECT_EQ(arr(p, 0, "lddata_snp")[0]["ldname"], "ld2");
    // Declared after the stats array: stays an attribute.
    EXPECT_EQ(p.getFirstValue(0, "susrstat"), "9 8");
    EXPECT_TRUE(arr(p, 0, "sstat").empty());
    EXPECT_EQ(p.getFirstValue(0, "name"), "v7");
}

// sa, usr and new_usr borrow the members of map, which has no item itself. Each of their items is
// a list of groups, one element per group: the second group of usr, {512 512 6 0}, gives vvoff
// 512, length 512, ldid 6.
TEST_F(ParserTest, VolumeMapEntries) {
    layout("getvvmap", "{getvvmap vvname sa usr new_usr map,vvoff map,length map,ldid map,ldoff}");
    Parser p;
    std::string error;
    ASSERT_TRUE(p.parse("getvvmap", "0 {{v1 {{0 64 1 0}} {{0 512 5 0} {512 512 6 0}} {}}}\n", error)) << error;
    EXPECT_EQ(arr(p, 0, "sa").size(), 1u);
    Maps usr = arr(p, 0, "usr");
    ASSERT_EQ(usr.size(), 2u);
    EXPECT_EQ(usr[0]["ldid"], "5");
    EXPECT_EQ(usr[1]["vvoff"], "512");
    EXPECT_TRUE(arr(p, 0, "new_usr").empty());
    EXPECT_TRUE(arr(p, 0, "map").empty());
    EXPECT_EQ(p.getFirstValue(0, "vvname"), "v1");
}

// The type array just describes the members of the tables before it: the item {2 bad x} becomes
// the single ldstate element with id 2, shortDescr bad and longDescr x.
TEST_F(ParserTest, TypeTables) {
    layout("gettypesxlat", "{gettypesxlat vvstate ldstate type,id type,shortDescr type,longDescr}");
    Parser p;
    std::string error;
    ASSERT_TRUE(p.parse("gettypesxlat", "0 {{{1 normal {Normal state}} {2 bad x}}}\n", error)) << error;
    Maps vv = arr(p, 0, "vvstate");
    ASSERT_EQ(vv.size(), 1u);
    EXPECT_EQ(vv[0]["id"], "1");
    EXPECT_EQ(vv[0]["shortDescr"], "normal");
    EXPECT_EQ(vv[0]["longDescr"], "{Normal state}");
    EXPECT_EQ(arr(p, 0, "ldstate")[0]["shortDescr"], "bad");
    EXPECT_TRUE(arr(p, 0, "type").empty());
}

TEST_F(ParserTest, BuiltInLayouts) {
    Parser p;
    std::string error;
    // No layout has been fetched, yet this parses, because the parser brings its own for getdate
    // and getkeyvalues. Those do not count as cached, so isQorIfaceInit stays false.
    ASSERT_TRUE(p.parse("getdate", "0 {{0 {2026-12-16 10:00:00}} {1 x}}\n", error));
    ASSERT_EQ(p.getCount(), 2);
    EXPECT_EQ(p.getFirstValue(0, "date"), "2026-12-16 10:00:00");
    EXPECT_EQ(p.getFirstValue(1, "node"), "1");
    // Values come back normalised: bare braces are escaped and a quoted word loses its quotes,
    // while a braced value keeps its braces.
    ASSERT_TRUE(p.parse("getkeyvalues", "0 {{VP-MD-a {x y}} {k a{b}} {k2 \"q\\\"d\"}}\n", error)) << error;
    ASSERT_EQ(p.getCount(), 3);
    EXPECT_EQ(p.getFirstValue(0, "value"), "{x y}");
    EXPECT_EQ(p.getFirstValue(1, "value"), "a\\{b\\}");
    EXPECT_EQ(p.getFirstValue(2, "value"), "q\"d");
    EXPECT_FALSE(Parser::isQorIfaceInit("getdate"));
}

// Outside quotes an escaped blank or bracket loses its backslash, while \x keeps it; inside quotes
// the escaped blank keeps it too. A bare brace gains one, so a{b becomes a\{b. A backslash at the
// very end is dropped.
TEST_F(ParserTest, Normalize) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"", ""},
        {"{a b}", "{a b}"},
        {"a{b", "a\\{b"},
        {"a\\ b", "a b"},
        {"a\\x", "a\\x"},
        {"a\\[b\\]", "a[b]"},
        {"\"q\\\"d\"", "q\"d"},
        {"\"a\\ b\"", "a\\ b"},
        {"\"x{y\"", "x\\{y"},
        {"ab\\", "ab"},
        {"\"ab\\\"", "ab"},
    };
    for (const Case &c : cases) EXPECT_EQ(tcl_normalize(c.in), c.out) << c.in;
    // The index is that of the backslash, and the character after it is looked up in the set. Here
    // nothing follows, and the end of the text counts as special.
    EXPECT_TRUE(escapeIsSpecial("a\\", 1, "x"));
    EXPECT_TRUE(escapeIsSpecial("a\\]", 1, "[]"));
    EXPECT_FALSE(escapeIsSpecial("a\\q", 1, "[]"));
}

// Layout fetches, resets and parses from several threads at once (meant for the TSan build).
TEST_F(ParserTest, ConcurrentUse) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                std::string error;
                Parser::getQorInterface("getsys", "{getsys name node,id node,name} {gethost id fc,wwn fc,x}", error);
                Parser p;
                // Results are left unchecked, since a reset by thread 0 may fall between this
                // thread's fetch and its parse. Each thread has its own Parser; what they share is
                // the static layout cache.
                p.parse("getsys", "0 {{s {0 a} {1 b}}}\n", error);
                p.parse("gethost", "0 {{1 {fc w x}}}\n", error);
                if (t == 0 && i % 50 == 0) Parser::resetQorInterface();
            }
        });
    }
    // Joining keeps TearDown from clearing the cache under running threads, and destroying a
    // thread that is still joinable would end the program.
    for (std::thread &th : threads) th.join();
}

}  // namespace
