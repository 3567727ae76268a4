// Array event texts and alerts read into EventXml, component types, the alarm map and the
// provider's own event records.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "log_capture.h"
#include "vasa_system_status/qor_event_util.h"

namespace {

// Every text member of a record, in declaration order, for whole-record comparisons.
std::vector<std::string> members(const EventXml &e) {
    // Seventeen fixed texts come first, then three for each sub-component, so the record from
    // filled() gives 20 strings. A text member added to EventXml has to be added here and in
    // filled() too, or the "untouched" comparisons would pass even when a call changed it.
    std::vector<std::string> m = {e.node,        e.seq,          e.sev,        e.type,
                                  e.time,        e.hiResTime,    e.messageCode, e.alertId,
                                  e.alertState,  e.alertCount,   e.alertLastTime, e.classs,
                                  e.primaryComp.compType, e.primaryComp.compId, e.primaryComp.compName,
                                  e.shortDesc,   e.eventString};
    for (const CompXml &c : e.subCompList) m.insert(m.end(), {c.compType, c.compId, c.compName});
    return m;
}

// A record already holding something in every member, to see what a call leaves alone.
EventXml filled() {
    // Each value differs from the others, so a member overwritten with its neighbour's text shows
    // up in a comparison. The primary component carries a real type text, which lets the component
    // tests tell a kept type from a newly written one.
    EventXml e;
    e.node = "n";
    e.seq = "s";
    e.sev = "v";
    e.type = "t";
    e.time = "tm";
    e.hiResTime = "hr";
    e.messageCode = "mc";
    e.alertId = "ai";
    e.alertState = "as";
    e.alertCount = "ac";
    e.alertLastTime = "al";
    e.classs = "c";
    e.primaryComp = {"comp_sw_vv", "old-id", "old-name"};
    e.subCompList = {{"comp_sw_ld", "3", "ld3"}};
    e.shortDesc = "sd";
    e.eventString = "es";
    return e;
}

// ---- getXmlElememt ----

TEST(EventXmlElement, Table) {
    // The tags are passed whole, brackets included, and the result is the text between the first
    // begin tag and the first close tag after it. An element that is absent, unclosed or empty
    // gives the same empty string, so a caller cannot tell these cases apart.
    struct Case {
        const char *name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain", "<Event><Seq>5</Seq></Event>", "5"},
        {"empty element", "<Seq></Seq>", ""},
        {"begin tag without its close", "<Event><Seq>5</Event>", ""},
        {"close only before the begin tag", "</Seq>x<Seq>5", ""},
        {"neither tag", "<Event></Event>", ""},
        {"first begin, first close after it", "<Seq>1</Seq><Seq>2</Seq>", "1"},
        {"blanks kept", "<Seq> 5 </Seq>", " 5 "},
    };
    for (const Case &c : cases) EXPECT_EQ(getXmlElememt(c.text, "<Seq>", "</Seq>"), c.expected) << c.name;
}

// ---- parseEventXml ----

const char kComp[] = "<PrimaryComp><CompType>comp_sw_vv</CompType><CompId>12</CompId>"
                     "<CompName>vol1</CompName></PrimaryComp>";

// An event text as the array writes it, with `part` (an element's name) replaced by `with`.
std::string event_text(const std::string &part = "", const std::string &with = "") {
    // The list follows the written order of the elements, which is not the order parseEventXml
    // reads them in: Time stands third here but is read sixth. Moving entries about therefore does
    // not change which element a failed read stops at.
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"Node", "<Node>1</Node>"},         {"Seq", "<Seq>42</Seq>"},
        {"Time", "<Time>1765879200</Time>"}, {"Sev", "<Sev>4</Sev>"},
        {"Class", "<Class>evt_class_notify</Class>"}, {"Type", "<Type>evt_notify</Type>"},
        {"PrimaryComp", kComp},             {"EventString", "<EventString>Connect vv vol1</EventString>"}};
    std::string text = "<Event>";
    // The default empty `part` matches no name, so event_text() gives the complete event. An empty
    // `with` drops the element altogether: event_text("Sev", "") runs straight from the Time
    // element to the Class element.
    for (const auto &p : parts) text += p.first == part ? with : p.second;
    return text + "</Event>";
}

// `expected` is filled in on failing cases as well, because a read that stops half way leaves the
// values it already took in the record, and the table pins down exactly which ones.
struct ParseCase {
    const char *name;
    std::string text;
    bool ok;
    // node, seq, sev, type, classs, time, compType, compId, compName, eventString
    std::vector<std::string> expected;
};

// The order must match ParseCase's `expected`. Its first six fields stand in reading order, with
// class before time, so the result of an interrupted read is simply a filled prefix followed by
// empty strings.
std::vector<std::string> parsed(const EventXml &e) {
    return {e.node,   e.seq,  e.sev, e.type, e.classs, e.time, e.primaryComp.compType, e.primaryComp.compId,
            e.primaryComp.compName, e.eventString};
}

// Runs parseEventXml on a fresh record for each text and compares both the return value and the
// ten fields, so a failure is checked for what it left behind as well as for being reported.
TEST(ParseEventXml, Table) {
    const std::vector<std::string> all = {"1",          "42", "4",    "evt_notify", "evt_class_notify", "1765879200",
                                          "comp_sw_vv", "12", "vol1", "Connect vv vol1"};
    // The elements are read in this order; an empty one stops the reading there.
    auto read_until = [&all](size_t count) {
        // Keeps the first `count` values of `all` and leaves the rest empty. For an empty Sev,
        // read_until(2) gives "1", "42" and eight empty strings: node and seq were stored, then
        // the reading stopped before type, class and time, although those are present in the text.
        std::vector<std::string> v(all.size());
        for (size_t i = 0; i < count; ++i) v[i] = all[i];
        return v;
    };
    // PrimaryComp may be missing or incomplete without failing the call; the other elements must
    // hold text. EventString is read last, so when it is empty the call returns false with
    // everything else already stored. Elements are found by searching the text, not by nesting: a
    // Node placed inside an earlier Class gives node "9", while class keeps the raw text
    // "a<Node>9</Node>".
    const ParseCase cases[] = {
        {"every element", event_text(), true, all},
        {"empty Node", event_text("Node", "<Node></Node>"), false, read_until(0)},
        {"empty Seq", event_text("Seq", "<Seq></Seq>"), false, read_until(1)},
        {"empty Sev", event_text("Sev", "<Sev></Sev>"), false, read_until(2)},
        {"empty Type", event_text("Type", "<Type></Type>"), false, read_until(3)},
        {"empty Class", event_text("Class", "<Class></Class>"), false, read_until(4)},
        {"empty Time", event_text("Time", "<Time></Time>"), false, read_until(5)},
        {"no Sev at all", event_text("Sev", ""), false, read_until(2)},
        {"no PrimaryComp", event_text("PrimaryComp", ""), true,
         {"1", "42", "4", "evt_notify", "evt_class_notify", "1765879200", "", "", "", "Connect vv vol1"}},
        {"PrimaryComp without its parts", event_text("PrimaryComp", "<PrimaryComp><CompId>7</CompId></PrimaryComp>"),
         true, {"1", "42", "4", "evt_notify", "evt_class_notify", "1765879200", "", "7", "", "Connect vv vol1"}},
        {"empty EventString", event_text("EventString", "<EventString></EventString>"), false,
         {"1", "42", "4", "evt_notify", "evt_class_notify", "1765879200", "comp_sw_vv", "12", "vol1", ""}},
        {"two Node elements: the first wins", event_text("EventString", "<EventString>x</EventString><Node>2</Node>"),
         true, {"1", "42", "4", "evt_notify", "evt_class_notify", "1765879200", "comp_sw_vv", "12", "vol1", "x"}},
        {"a Node inside an earlier element wins too",
         "<Event><Class>a<Node>9</Node></Class>" + event_text().substr(7), true,
         {"9", "42", "4", "evt_notify", "a<Node>9</Node>", "1765879200", "comp_sw_vv", "12", "vol1",
          "Connect vv vol1"}},
        {"Seq begin tag without its close", event_text("Seq", "<Seq>42"), false, read_until(1)},
        {"an attribute on Sev", event_text("Sev", "<Sev level=\"major\">4</Sev>"), false, read_until(2)},
        {"blanks kept", event_text("EventString", "<EventString>  two  blanks </EventString>"), true,
         {"1", "42", "4", "evt_notify", "evt_class_notify", "1765879200", "comp_sw_vv", "12", "vol1",
          "  two  blanks "}},
        {"references in EventString",
         event_text("EventString", "<EventString>A &amp; B &#38; C &#x26; D &am; E</EventString>"), true,
         {"1", "42", "4", "evt_notify", "evt_class_notify", "1765879200", "comp_sw_vv", "12", "vol1",
          "A & B & C & D &am; E"}},
        {"references in a component's name",
         event_text("PrimaryComp", "<PrimaryComp><CompType>comp_sw_vv</CompType><CompId>12</CompId>"
                                   "<CompName>a&lt;CompId&gt;b&amp;c</CompName></PrimaryComp>"),
         true,
         {"1", "42", "4", "evt_notify", "evt_class_notify", "1765879200", "comp_sw_vv", "12", "a<CompId>b&c",
          "Connect vv vol1"}},
    };
    for (const ParseCase &c : cases) {
        EventXml e;
        EXPECT_EQ(parseEventXml(c.text, e), c.ok) << c.name;
        EXPECT_EQ(parsed(e), c.expected) << c.name;
        // An event text supplies neither of these two members; QorAlert2EventXml fills them from
        // an alert. They have to stay empty whether the parse succeeded or stopped early.
        EXPECT_EQ(e.hiResTime, "") << c.name;
        EXPECT_EQ(e.messageCode, "") << c.name;
    }
}

TEST(ParseEventXml, WithoutTheEventTagsTheRecordIsUntouched) {
    // The 15 is the 7 characters of the opening tag plus the 8 of the closing one. The body by
    // itself holds every element the parser wants, so only the missing outer tags can make the
    // call fail.
    const std::string body = event_text().substr(7, event_text().size() - 15);  // inside <Event>...</Event>
    // Covers both tags missing, one missing at either end, and an empty text. Both tags have to be
    // found before anything is stored, otherwise the Node in the body would replace the "n" that
    // filled() put there.
    for (const std::string &text : {body, "<Event>" + body, body + "</Event>", std::string()}) {
        EventXml e = filled();
        EXPECT_FALSE(parseEventXml(text, e)) << text;
        EXPECT_EQ(members(e), members(filled())) << text;
    }
}

// An empty PrimaryComp counts as absent and does not clear what the record held. A caller that
// reuses one record for several events would carry the previous component over, so a fresh record
// is needed wherever that matters.
TEST(ParseEventXml, AbsentPrimaryCompKeepsTheRecordsOwn) {
    EventXml e = filled();
    ASSERT_TRUE(parseEventXml(event_text("PrimaryComp", "<PrimaryComp></PrimaryComp>"), e));
    EXPECT_EQ(e.primaryComp.compType, "comp_sw_vv");
    EXPECT_EQ(e.primaryComp.compId, "old-id");
    EXPECT_EQ(e.primaryComp.compName, "old-name");
    // Members an <Event> text does not fill stay as they were.
    EXPECT_EQ(e.alertId, "ai");
    EXPECT_EQ(e.shortDesc, "sd");
}

TEST(ParseEventXml, OneMegabyteEventString) {
    // The text is 1048576 characters long. The two replacements put in as many characters as they
    // take out, so the size before decoding stays the same and the expected size can be worked out
    // from it.
    std::string text(1 << 20, 'x');
    text.replace(0, 4, "&lt;");
    text.replace(text.size() - 5, 5, "&amp;");
    EventXml e;
    ASSERT_TRUE(parseEventXml(event_text("EventString", "<EventString>" + text + "</EventString>"), e));
    // Decoding shortens "&lt;" from 4 characters to 1 and "&amp;" from 5 to 1, so 1048576 - 3 - 4
    // = 1048569 remain.
    ASSERT_EQ(e.eventString.size(), (1u << 20) - 3 - 4);
    EXPECT_EQ(e.eventString.front(), '<');
    EXPECT_EQ(e.eventString.back(), '&');
    // Starting after the leading "<", the first character that is not an x must be the very last
    // one, which shows that nothing in the middle was lost or altered.
    EXPECT_EQ(e.eventString.find_first_not_of('x', 1), e.eventString.size() - 1);
}

// ---- character references ----

TEST(DecodeXmlReferences, Table) {
    // Whatever is not a complete, known reference is copied unchanged rather than dropped or
    // reported. Names and the hexadecimal "x" must be lower case, while hexadecimal digits may be
    // either case and leading zeros are accepted. The text is decoded in one pass, so "&amp;lt;"
    // ends as "&lt;" and not "<". Numeric references come out as UTF-8: "&#x20AC;" becomes the
    // three bytes E2 82 AC.
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"", ""},
        {"no references", "no references"},
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"&#38;&#x26;&#X26;", "&&&#X26;"},
        {"&#x4a;&#x4A;&#0000065;", "JJA"},
        {"&amp;lt; decoded once", "&lt; decoded once"},
        {"&#38;#38;", "&#38;"},
        {"&am; &ampx; &amp &AMP; & x", "&am; &ampx; &amp &AMP; & x"},
        {"&#; &#x; &#38 &#3a; &#xg;", "&#; &#x; &#38 &#3a; &#xg;"},
        {"&#x20AC; &#128512;", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"&#xe9;", "\xC3\xA9"},
        {"&#9;&#10;&#13;", "\t\n\r"},
        // No XML character: the null, other controls, surrogates, beyond U+10FFFF.
        {"&#0; &#1; &#xD800; &#xFFFE; &#x110000; &#99999999999999999999;",
         "&#0; &#1; &#xD800; &#xFFFE; &#x110000; &#99999999999999999999;"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"trailing &", "trailing &"},
        {"&&amp;&", "&&&"},
    };
    for (const Case &c : cases) EXPECT_EQ(decodeXmlReferences(c.text), c.expected) << c.text;
}

// ---- QorAlert2EventXml ----

QorEventLogType event_entry(const std::string &node, const std::string &seq, const std::string &sev,
                            const std::string &secs, const std::string &data) {
    // Class, type and components are left at their defaults. node_alert() sets them on the first
    // raising event, so a conversion that took them from a later raising event would give empty
    // texts.
    QorEventLogType e;
    e.nodeid = node;
    e.seq = seq;
    e.severityInt = sev;
    e.timesecs = secs;
    e.data = data;
    return e;
}

QorAlertType node_alert(const std::string &state, bool with_fixing) {
    // The times are all different so that the source of a converted time can be recognised:
    // 1765879300 is the alert's own, 1765879200 the first raising event's and 1765879500 the first
    // fixing event's.
    QorAlertType a;
    a.id = "7";
    a.type = state;
    a.num = "3";
    a.ltime_secs = "1765879300";
    // 1703938 is 0x1a0002, whose upper half 0x1a is 26, the same component type the raising event
    // names below. The conversion is expected to pass the number on as decimal text.
    a.keycode = "1703938";
    QorEventLogType raising = event_entry("1", "77", "3", "1765879200", "Node 1 Degraded");
    raising.classs = "evt_class_status_mod";
    raising.type = "evt_comp_state_change";
    QorEventLog_CompsType comp;
    comp.typeInt = "26";
    comp.idSpecified = "1";
    comp.id = "1";
    comp.name = "node1";
    raising.comps = {comp};
    // A second raising event, and further down a second fixing one, differ from the first in
    // sequence number, time and text, so using the wrong entry of either list fails the
    // comparison.
    a.evt = {raising, event_entry("1", "78", "2", "1765879250", "second raising")};
    if (with_fixing) {
        QorEventLogType fixing = event_entry("0", "90", "6", "1765879500", "Node 1 Normal");
        fixing.classs = "evt_class_fix";
        fixing.type = "evt_fixed";
        a.fixevt = {fixing, event_entry("0", "91", "6", "1765879600", "second fixing")};
    }
    return a;
}

// The state and the presence of fixing events decide the source together. A fixed or resolved
// alert with fixing events takes node, seq, severity, time and text from the first of them.
// Without any, it uses the first raising event, the alert's own time and a prefix on the text. In
// any other state the raising event's text stays plain, even if fixing events exist.
TEST(QorAlert2EventXml, ThreeCases) {
    struct Case {
        const char *name;
        QorAlertType alert;
        // node, seq, sev, time, text
        std::vector<std::string> used;
    } cases[] = {
        {"fixed, with fixing events", node_alert("Fixed", true), {"0", "90", "6", "1765879500", "Node 1 Normal"}},
        {"resolved by the system, with fixing events", node_alert("Resolved by System", true),
         {"0", "90", "6", "1765879500", "Node 1 Normal"}},
        {"fixed, without fixing events", node_alert("Fixed", false),
         {"1", "77", "3", "1765879300", "The following issue has been fixed: Node 1 Degraded"}},
        {"resolved by the system, without fixing events", node_alert("Resolved by System", false),
         {"1", "77", "3", "1765879300", "The following issue has been fixed: Node 1 Degraded"}},
        {"not fixed", node_alert("New", false), {"1", "77", "3", "1765879300", "Node 1 Degraded"}},
        {"not fixed, fixing events ignored", node_alert("Acknowledged", true),
         {"1", "77", "3", "1765879300", "Node 1 Degraded"}},
    };
    for (const Case &c : cases) {
        EventXml e;
        ASSERT_TRUE(QorAlert2EventXml(c.alert, e)) << c.name;
        EXPECT_EQ((std::vector<std::string>{e.node, e.seq, e.sev, e.time, e.eventString}), c.used) << c.name;
        // The conversion writes the chosen time and text twice: hiResTime repeats time and
        // shortDesc repeats eventString, with the prefix included where there is one.
        EXPECT_EQ(e.hiResTime, c.used[3]) << c.name;
        EXPECT_EQ(e.shortDesc, c.used[4]) << c.name;
        // The same in every case: the alert's own fields and the first raising event's kind.
        EXPECT_EQ(e.messageCode, "1703938") << c.name;
        EXPECT_EQ(e.alertId, "7") << c.name;
        EXPECT_EQ(e.alertState, c.alert.type) << c.name;
        EXPECT_EQ(e.alertCount, "3") << c.name;
        EXPECT_EQ(e.alertLastTime, "1765879300") << c.name;
        EXPECT_EQ(e.type, "evt_comp_state_change") << c.name;
        EXPECT_EQ(e.classs, "evt_class_status_mod") << c.name;
        EXPECT_EQ(e.primaryComp.compType, "comp_hw_node") << c.name;
        EXPECT_EQ(e.primaryComp.compId, "1") << c.name;
        EXPECT_EQ(e.primaryComp.compName, "node1") << c.name;
        EXPECT_TRUE(e.subCompList.empty()) << c.name;
    }
}

// Type and id are handled separately. A number outside the component types leaves the old type in
// place but still replaces id and name, while an idSpecified other than "1" keeps the old id and
// name but still sets the type. The number is read from the leading digits, so "39xyz" counts as
// 39, and a text with no digits counts as 0, which is comp_undefined.
TEST(QorAlert2EventXml, PrimaryComponentTable) {
    struct Case {
        const char *name;
        std::string typeInt, idSpecified;
        // compType, compId, compName, starting from filled()'s "comp_sw_vv", "old-id", "old-name"
        std::vector<std::string> expected;
    } cases[] = {
        {"typed, with id", "26", "1", {"comp_hw_node", "1", "node1"}},
        {"idSpecified 0", "26", "0", {"comp_hw_node", "old-id", "old-name"}},
        {"idSpecified empty", "26", "", {"comp_hw_node", "old-id", "old-name"}},
        {"idSpecified 2", "26", "2", {"comp_hw_node", "old-id", "old-name"}},
        {"typeInt abc reads as 0", "abc", "1", {"comp_undefined", "1", "node1"}},
        {"typeInt empty reads as 0", "", "1", {"comp_undefined", "1", "node1"}},
        {"leading digits", "39xyz", "1", {"comp_sw_cp", "1", "node1"}},
        {"90 is no CompType", "90", "1", {"comp_sw_vv", "1", "node1"}},
        {"255 is no CompType", "255", "1", {"comp_sw_vv", "1", "node1"}},
        {"256", "256", "1", {"comp_vasa_cpg_update", "1", "node1"}},
        {"negative", "-4", "1", {"comp_sw_vv", "1", "node1"}},
        {"out of int's range", "4294967300", "1", {"comp_sw_vv", "1", "node1"}},
        {"out of long long's range", "99999999999999999999999", "1", {"comp_sw_vv", "1", "node1"}},
    };
    for (const Case &c : cases) {
        QorAlertType a = node_alert("New", false);
        a.evt[0].comps[0].typeInt = c.typeInt;
        a.evt[0].comps[0].idSpecified = c.idSpecified;
        // Starting from a filled record makes "left alone" visible. With an empty one, a skipped
        // member and a cleared member would look the same.
        EventXml e = filled();
        ASSERT_TRUE(QorAlert2EventXml(a, e)) << c.name;
        EXPECT_EQ((std::vector<std::string>{e.primaryComp.compType, e.primaryComp.compId, e.primaryComp.compName}),
                  c.expected)
            << c.name;
    }
}

// With no component on the first raising event the call still succeeds, and the record keeps
// whatever component it had.
TEST(QorAlert2EventXml, RaisingEventWithoutComponentsLeavesPrimaryComp) {
    QorAlertType a = node_alert("New", false);
    a.evt[0].comps.clear();
    EventXml e = filled();
    ASSERT_TRUE(QorAlert2EventXml(a, e));
    EXPECT_EQ(e.primaryComp.compType, "comp_sw_vv");
    EXPECT_EQ(e.primaryComp.compId, "old-id");
    // Components of later raising events are not looked at.
    QorEventLog_CompsType other;
    // Type 4 would show as comp_sw_vv if the second raising event were consulted, so the empty
    // type in the fresh record below proves that it was not.
    other.typeInt = "4";
    other.idSpecified = "1";
    other.id = "9";
    a.evt[1].comps = {other};
    EventXml f;
    ASSERT_TRUE(QorAlert2EventXml(a, f));
    EXPECT_EQ(f.primaryComp.compType, "");
}

// The event's kind and component come from the first raising event, so without one the conversion
// refuses before writing anything. Fixing events do not make up for it, even when the state is
// "Fixed".
TEST(QorAlert2EventXml, NoRaisingEventsLeavesTheRecordUntouched) {
    for (bool with_fixing : {false, true}) {
        QorAlertType a = node_alert("Fixed", with_fixing);
        a.evt.clear();
        EventXml e = filled();
        EXPECT_FALSE(QorAlert2EventXml(a, e));
        EXPECT_EQ(members(e), members(filled()));
    }
}

// ---- component types ----

// Every CompType value, written out.
std::vector<int> all_comp_types() {
    // The 90 values from 0 to 89 and the two at 256 and 257 make 92, with a gap from 90 to 255.
    // The numbers are listed independently of the enumeration, so that a value added or renumbered
    // there has to be matched here.
    std::vector<int> v;
    for (int n = 0; n <= 89; ++n) v.push_back(n);
    v.push_back(256);
    v.push_back(257);
    return v;
}

TEST(CompType, EveryTextFoundBackOnARecordThatCarriesIt) {
    const std::vector<int> values = all_comp_types();
    ASSERT_EQ(values.size(), 92u);
    // No two values may share a text, because getComponentInfoByType finds a component by
    // comparing texts and a shared one would match two types.
    std::set<std::string> texts;
    for (int v : values) {
        // The stale content must be replaced and not appended to, which the check on the "comp_"
        // start would reveal.
        std::string text = "stale";
        ASSERT_TRUE(getCompTypeString(v, text)) << v;
        EXPECT_EQ(text.compare(0, 5, "comp_"), 0) << v << " " << text;
        EXPECT_EQ(text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << text;
        EXPECT_TRUE(texts.insert(text).second) << "text given twice: " << text;

        EventXml e;
        e.primaryComp = {text, "17", "name17"};
        QorEventLog_CompsType comp;
        comp.idSpecified = "kept";
        comp.containers.id = "kept too";
        ASSERT_TRUE(getComponentInfoByType(e, v, comp)) << text;
        // On a match typeInt receives the type's text, not its number, unlike the alerts read from
        // the array, where the same member holds digits. Id and name are copied along with it, and
        // the remaining members of the component keep their contents.
        EXPECT_EQ(comp.typeInt, text);
        EXPECT_EQ(comp.id, "17");
        EXPECT_EQ(comp.name, "name17");
        EXPECT_EQ(comp.idSpecified, "kept");
        EXPECT_EQ(comp.containers.id, "kept too");
    }
}

// Some types are given by name and others by plain number, COMP_SW_VV and 4 being the same one.
// The plain numbers tie each text to its value, so renumbering the enumeration would fail here
// even if the names still fitted.
TEST(CompType, TextsByTheRuleAndItsExceptions) {
    struct Case {
        int value;
        const char *text;
    } cases[] = {
        {COMP_UNDEFINED, "comp_undefined"},
        {COMP_SW_VV, "comp_sw_vv"},
        {4, "comp_sw_vv"},
        {COMP_HW_CAGE_PS_FAN, "comp_hw_cage_ps_fan"},
        {39, "comp_sw_cp"},
        {55, "comp_sw_rmm_volume"},
        {75, "comp_sw_license"},
        {80, "comp_sw_scheduler"},
        {17, "comp_sw_qor_krn"},
        {32, "comp_sw_gui_svr"},
        {66, "comp_sw_cimserver"},
        {256, "comp_vasa_cpg_update"},
        {257, "comp_vasa_host_update"},
    };
    for (const Case &c : cases) {
        std::string text;
        EXPECT_TRUE(getCompTypeString(c.value, text)) << c.value;
        EXPECT_EQ(text, c.text) << c.value;
    }
}

TEST(CompType, ValuesOutsideTheEnumeration) {
    for (int v : {90, 255, -1, 258, 1 << 20}) {
        // A failed lookup empties the string rather than leaving the old text, so a caller that
        // ignores the return value gets no type instead of the previous one.
        std::string text = "stale";
        EXPECT_FALSE(getCompTypeString(v, text)) << v;
        EXPECT_EQ(text, "") << v;
        // Not even an event whose primary component has no type matches such a value.
        EventXml e;
        // The failed text lookup gives "" and the default record's type is "" as well, so
        // comparing the two alone would report a match. The value itself has to be rejected first.
        QorEventLog_CompsType comp;
        comp.id = "untouched";
        EXPECT_FALSE(getComponentInfoByType(e, v, comp)) << v;
        EXPECT_EQ(comp.id, "untouched");
        EXPECT_EQ(comp.typeInt, "");
    }
}

// The comparison is exact: a trailing blank or a different case is enough to miss. When it misses,
// the component passed in keeps its former contents.
TEST(CompType, AnotherTypeDoesNotMatch) {
    EventXml e;
    e.primaryComp = {"comp_sw_vlun", "3", "lun3"};
    QorEventLog_CompsType comp;
    comp.id = "untouched";
    EXPECT_FALSE(getComponentInfoByType(e, COMP_SW_VV, comp));
    EXPECT_EQ(comp.id, "untouched");
    EXPECT_TRUE(getComponentInfoByType(e, COMP_SW_VLUN, comp));
    // Whole texts only.
    e.primaryComp.compType = "comp_sw_vv ";
    EXPECT_FALSE(getComponentInfoByType(e, COMP_SW_VV, comp));
    e.primaryComp.compType = "COMP_SW_VV";
    EXPECT_FALSE(getComponentInfoByType(e, COMP_SW_VV, comp));
}

TEST(CompType, LookupIsLoggedAtFinest) {
    EventXml e;
    QorEventLog_CompsType comp;
    // The record has no component type, so the lookup finds nothing, yet the line is still logged.
    // The value appears in hexadecimal: COMP_VASA_CPG_UPDATE is 256, hence 0x100.
    std::string out = vptest::logged([&] { getComponentInfoByType(e, COMP_VASA_CPG_UPDATE, comp); });
    EXPECT_NE(out.find("FINEST"), std::string::npos) << out;
    EXPECT_NE(out.find("getComponentInfoByType, comptype = 0x100"), std::string::npos) << out;
}

// ---- the alarm map ----

std::vector<std::vector<int>> rows_of(int64_t code) {
    // The return value is dropped because a code without rows simply gives an empty list. The four
    // numbers follow columns 1 to 4 of ALARM_MAP, which lets a whole answer be compared in one
    // step, order included.
    std::vector<AlarmMsg> msgs;
    getAlarmMessage(code, msgs);
    std::vector<std::vector<int>> out;
    for (const AlarmMsg &m : msgs) out.push_back({m.entityType, m.action, m.alarmType, m.alarmStatus});
    return out;
}

// A code may own several rows and they need not be adjacent, so the lookup has to go on past the
// first match and past rows of other codes. The messages must come back in the order of the map.
TEST(AlarmMap, CodesWithSeveralRowsInTheirOrder) {
    // entity, action, kind, status; written as numbers.
    EXPECT_EQ(rows_of(0x1000000b), (std::vector<std::vector<int>>{{3, 4, 6, 4}, {3, 1, 2, 2}}));
    EXPECT_EQ(rows_of(0x001a00de), (std::vector<std::vector<int>>{{3, 4, 7, 4}, {3, 1, 2, 3}}));
    // Rows 0 and 3, with others between them.
    EXPECT_EQ(rows_of(0x000300de), (std::vector<std::vector<int>>{{4, 1, 2, 3}, {4, 4, 7, 4}}));
    EXPECT_EQ(rows_of(0x0027000e), (std::vector<std::vector<int>>{{2, 1, 2, 3}}));
    EXPECT_EQ(rows_of(0x10000012), (std::vector<std::vector<int>>{{10, 8, 7, 4}}));
}

TEST(AlarmMap, CodesWithoutRows) {
    // 0x10000000 and 0x10000014 lie just outside the provider's range of codes. The last value has
    // the same lower 32 bits as the mapped 0x1000000b, so it would be found if the code were
    // narrowed to 32 bits before comparing.
    for (int64_t code : {int64_t(0), int64_t(0x10000000), int64_t(0x10000014), int64_t(0x001a0001), int64_t(-1),
                         int64_t(0x1000000b) + (int64_t(1) << 32)}) {
        // The list starts with a message in it to show that a lookup without a result empties it,
        // so a reused list cannot hand on the rows of an earlier code.
        std::vector<AlarmMsg> msgs = {{ENTITY_STORAGE_LUN, ALARM, OBJECT, STATUS_RED}};
        EXPECT_FALSE(getAlarmMessage(code, msgs)) << code;
        EXPECT_TRUE(msgs.empty()) << code;
    }
}

// Checks each row of the map for consistent columns: code, entity type, action, kind and status.
// The action in column 2 decides how the two after it are read, so a new row has to satisfy the
// branch for its action.
TEST(AlarmMap, RowInvariants) {
    std::set<int64_t> provider_codes;
    for (size_t i = 0; i < ALARM_MAP_ROWS; ++i) {
        const int64_t *row = ALARM_MAP[i];
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_GE(row[1], 2);
        EXPECT_LE(row[1], 16);
        // An alarm needs a kind from the alarm range and one of three colours. Every other action
        // takes a configuration kind in column 3 instead and must carry no status.
        if (row[2] == ALARM) {
            EXPECT_GE(row[3], SPACE_CAPACITY);
            EXPECT_LE(row[3], MANAGEABILITY);
            EXPECT_TRUE(row[4] == STATUS_RED || row[4] == STATUS_GREEN || row[4] == STATUS_YELLOW);
        } else {
            EXPECT_TRUE(row[2] == SYSTEM_EVENT || row[2] == CONFIG_EVENT || row[2] == POLICY_EVENT ||
                        row[2] == CONFIG_PE_EVENT || row[2] == REBIND_EVENT)
                << row[2];
            EXPECT_GE(row[3], EVENT_CONFIG_NONE);
            EXPECT_LE(row[3], EVENT_CONFIG_DELETE);
            EXPECT_EQ(row[4], STATUS_NONE);
        }
        if (row[0] >= 0x10000000) {
            EXPECT_GE(row[0], 0x10000001);
            EXPECT_LE(row[0], 0x10000013);
            provider_codes.insert(row[0]);
            // The array's codes all stand before the provider's.
            EXPECT_GE(i, 57u);
        } else {
            // 57 is the number of rows for array codes, at indices 0 to 56. Adding or removing
            // such a row means changing both bounds here.
            EXPECT_LT(i, 57u);
            // An array code's upper half is the component family it belongs to.
            std::string family;
            // Shifting by 16 bits leaves the family: 0x001a00de gives 0x1a, which is 26 or
            // comp_hw_node. A family without a text would mean a mistyped code.
            EXPECT_TRUE(getCompTypeString(static_cast<int>(row[0] >> 16), family)) << std::hex << row[0];
        }
        // The lookup gives this row among its code's.
        std::vector<AlarmMsg> msgs;
        ASSERT_TRUE(getAlarmMessage(row[0], msgs));
        bool found = false;
        for (const AlarmMsg &m : msgs)
            found |= m.entityType == row[1] && m.action == row[2] && m.alarmType == row[3] && m.alarmStatus == row[4];
        EXPECT_TRUE(found);
    }
    // The provider codes are limited to 0x10000001 through 0x10000013 above, which is 19 values,
    // so 19 distinct codes mean that none in the range lacks a row.
    EXPECT_EQ(provider_codes.size(), 19u);
}

// ---- provider-generated events and alarms ----

struct VpCase {
    // The three kinds are plain integers so that the tables can hold values outside the
    // enumerations, such as entity type 17 or configuration -1. run_vp_cases() casts them for the
    // call.
    const char *name;
    int entity, config, event;
    std::string typeId, entityId, arrayId;
    bool added;
};

// Both functions take the same arguments and append to the same list, so one runner serves both
// tables and `alarm` selects which is called.
void run_vp_cases(const std::vector<VpCase> &cases, bool alarm) {
    for (const VpCase &c : cases) {
        std::vector<VPGeneratedEvent> out(1);  // a record already there stays first
        out[0].objId = "earlier";
        auto fn = alarm ? addVPAlarm : addVPEvent;
        fn(static_cast<Vasa_EntityTypeEnum>(c.entity), static_cast<Vasa_EventConfigTypeEnum>(c.config),
           static_cast<Vasa_EventTypeEnum>(c.event), c.typeId, c.entityId, c.arrayId, "", out);
        // This check has to stop the run on a mismatch, because the lines below read out[1], which
        // exists only if a record was added. A refused call must leave the list at its one earlier
        // record.
        ASSERT_EQ(out.size(), c.added ? 2u : 1u) << c.name;
        EXPECT_EQ(out[0].objId, "earlier") << c.name;
        if (!c.added) continue;
        EXPECT_EQ(out[1].entityType, c.entity) << c.name;
        EXPECT_EQ(out[1].configType, c.config) << c.name;
        EXPECT_EQ(out[1].eventType, c.event) << c.name;
        // The object id is the array id, type id and entity id joined without separators. The
        // colons belong to the type id: "1234567", ":vv:" and the entity id give "1234567:vv:"
        // followed by that id.
        EXPECT_EQ(out[1].objId, c.arrayId + c.typeId + c.entityId) << c.name;
        EXPECT_EQ(out[1].messageId, "") << c.name;
    }
}

const char kWwn[] = "60002AC0000000000000000A00001234";

// Each refused row breaks one rule and is otherwise valid. All three ids must be non-empty, the
// entity type must lie from 2 to 16 and the configuration from 6 to 8. The event type must be
// exactly one of 2, 4, 8, 16 or 32; their combinations are refused, as with 6, which is 2 and 4
// together.
TEST(VPGeneratedEvents, AddVPEventTable) {
    run_vp_cases(
        {
            {"LUN update", STORAGE_LUN, UPDATE, CONFIG, ":vv:", kWwn, "1234567", true},
            {"empty entity id", STORAGE_LUN, UPDATE, CONFIG, ":vv:", "", "1234567", false},
            {"empty type id", STORAGE_LUN, UPDATE, CONFIG, "", kWwn, "1234567", false},
            {"empty array id", STORAGE_LUN, UPDATE, CONFIG, ":vv:", kWwn, "", false},
            {"entity type 1", 1, UPDATE, CONFIG, ":vv:", kWwn, "1234567", false},
            {"entity type 17", 17, UPDATE, CONFIG, ":vv:", kWwn, "1234567", false},
            {"entity type 0", 0, UPDATE, CONFIG, ":vv:", kWwn, "1234567", false},
            {"entity type 2", STORAGE_ARRAY, UPDATE, SYSTEM, ":array:", "1234567", "1234567", true},
            {"entity type 16", VVOL_INFO, DELETE, CONFIG, ":vv:", kWwn, "1234567", true},
            {"configuration 5", CAPABILITY_PROFILE, 5, POLICY, ":cpg:", "uuid-1", "1234567", false},
            {"configuration 9", CAPABILITY_PROFILE, 9, POLICY, ":cpg:", "uuid-1", "1234567", false},
            {"configuration -1", CAPABILITY_PROFILE, -1, POLICY, ":cpg:", "uuid-1", "1234567", false},
            {"configuration 6", CAPABILITY_PROFILE, NEW, POLICY, ":cpg:", "uuid-1", "1234567", true},
            {"configuration 8", CAPABILITY_PROFILE, DELETE, POLICY, ":cpg:", "uuid-1", "1234567", true},
            {"event type 3", STORAGE_LUN, UPDATE, 3, ":vv:", kWwn, "1234567", false},
            {"event type 64", STORAGE_LUN, UPDATE, 64, ":vv:", kWwn, "1234567", false},
            {"event type 6", STORAGE_LUN, UPDATE, 6, ":vv:", kWwn, "1234567", false},
            {"event type 0", STORAGE_LUN, UPDATE, 0, ":vv:", kWwn, "1234567", false},
            {"event type -1", STORAGE_LUN, UPDATE, -1, ":vv:", kWwn, "1234567", false},
            {"event type 2", STORAGE_CONTAINER, NEW, SYSTEM, ":domain:", "d1", "1234567", true},
            {"event type 4", STORAGE_LUN, UPDATE, CONFIG, ":vv:", kWwn, "1234567", true},
            {"event type 8", CAPABILITY_PROFILE, UPDATE, POLICY, ":cpg:", "uuid-1", "1234567", true},
            {"event type 16", PROTOCOL_ENDPOINT, UPDATE, CONFIG_PROTOCOL_ENDPOINT, ":vv:", kWwn, "1234567", true},
            {"event type 32", VVOL_INFO, UPDATE, REBIND, ":vv:", kWwn, "1234567", true},
        },
        false);
}

// An alarm is marked by -1 for both configuration and event type, and one of them alone is
// refused. addVPEvent refuses -1 in either place, so neither function accepts what is meant for
// the other. The rules for ids and entity types are the same in both tables.
TEST(VPGeneratedEvents, AddVPAlarmTable) {
    run_vp_cases(
        {
            {"-1/-1", STORAGE_LUN, -1, -1, ":vv:", kWwn, "1234567", true},
            {"-1 with event type 4", STORAGE_LUN, -1, CONFIG, ":vv:", kWwn, "1234567", false},
            {"configuration 7 with -1", STORAGE_LUN, UPDATE, -1, ":vv:", kWwn, "1234567", false},
            {"empty entity id", STORAGE_LUN, -1, -1, ":vv:", "", "1234567", false},
            {"empty type id", STORAGE_LUN, -1, -1, "", kWwn, "1234567", false},
            {"empty array id", STORAGE_LUN, -1, -1, ":vv:", kWwn, "", false},
            {"entity type 1", 1, -1, -1, ":vv:", kWwn, "1234567", false},
            {"entity type 17", 17, -1, -1, ":vv:", kWwn, "1234567", false},
            {"processor", STORAGE_PROCESSOR, -1, -1, ":node:", "2node1", "1234567", true},
        },
        true);
}

TEST(VPGeneratedEvents, GenerateChecksNothingAndKeepsOrder) {
    std::vector<VPGeneratedEvent> out;
    // This call would be refused by addVPEvent and addVPAlarm alike, but generateVPEventAlarm
    // appends a record regardless. Code that calls it directly has to check its arguments
    // beforehand.
    generateVPEventAlarm(static_cast<Vasa_EntityTypeEnum>(1), static_cast<Vasa_EventConfigTypeEnum>(5),
                         static_cast<Vasa_EventTypeEnum>(3), "", "", "", "", out);
    generateVPEventAlarm(STORAGE_LUN, UPDATE, CONFIG, ":vv:", kWwn, "1234567", "BrisenEvent10000005", out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].entityType, 1);
    EXPECT_EQ(out[0].configType, 5);
    EXPECT_EQ(out[0].eventType, 3);
    EXPECT_EQ(out[0].objId, "");
    EXPECT_EQ(out[1].objId, std::string("1234567:vv:") + kWwn);
    // The message id is stored as passed in and plays no part in the object id.
    EXPECT_EQ(out[1].messageId, "BrisenEvent10000005");
    // A default record holds no kind.
    VPGeneratedEvent none;
    EXPECT_EQ(none.entityType, ENTITY_UNDEFINED);
    EXPECT_EQ(none.configType, EVENT_CONFIG_UNDEFINED);
    EXPECT_EQ(none.eventType, EVENT_TYPE_UNDEFINED);
    EXPECT_EQ(none.objId, "");
    EXPECT_EQ(none.messageId, "");
}

}  // namespace
