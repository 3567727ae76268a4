// Typed values: the exact text the writer appends, reading it back, and the reader's refusals.
#include "ws2vasa_anytype.h"
#include "ws2vasa_test_support.h"

namespace {

using wst::Body;
using wst::Owned;

// Writes the value as the content of "<n:v" ... "</n:v>" in a fresh body.
struct Written {
    bool ok;
    // Filled after a failure too, so that a test can see how far the writer got.
    std::string text;
    // Maps each prefix to its namespace URI.
    std::map<std::string, std::string> declared;
    Vasa_VASAFault fault;
};

// Runs the writer on one value inside a body of its own, so prefix numbering starts afresh for
// each call.
Written write_value(const axutil_env_t *env, const Vasa_AnyType *value) {
    Body body(env);
    Written w;
    // The start tag is left open on purpose: the writer adds the type attribute and the closing
    // ">" itself, also for a value without content.
    body.put("<n:v");
    w.ok = ws2cpp_serialize_anyType(env, value, body.data, body.element, body.namespaces, &body.next_ns_index, w.fault);
    // After a failure no end tag is added, so the text ends exactly where the writer stopped.
    if (w.ok) body.put("</n:v>");
    w.text = body.text();
    w.declared = body.declarations();
    return w;
}

struct TextRow {
    const char *what;
    Vasa_AnyType value;
    std::string text;
};

// Shared by the exact-text test and the round trip. Zero, -1 and the empty string are values like
// any other and keep their type. An apostrophe is not escaped, while the double quote is. A fault
// without a message leaves out its Exception element, but an empty parameter value is still
// written. Fault parameters come in the order of their names: "b" precedes "param0" although it
// was given second.
std::vector<TextRow> text_rows() {
    return {
        {"string with reserved characters", wst::str("a<b & \"c\" 'd'"),
         "<n:v s0:type=\"xs:string\">a&lt;b &amp; &quot;c&quot; 'd'</n:v>"},
        {"empty string", wst::str(""), "<n:v s0:type=\"xs:string\"></n:v>"},
        {"int 0", wst::int32(0), "<n:v s0:type=\"xs:int\">0</n:v>"},
        {"int -5", wst::int32(-5), "<n:v s0:type=\"xs:int\">-5</n:v>"},
        {"int -1", wst::int32(-1), "<n:v s0:type=\"xs:int\">-1</n:v>"},
        {"long above 2^31", wst::int64(int64_t(1) << 40), "<n:v s0:type=\"xs:long\">1099511627776</n:v>"},
        {"long -1", wst::int64(-1), "<n:v s0:type=\"xs:long\">-1</n:v>"},
        {"false", wst::boolean(false), "<n:v s0:type=\"xs:boolean\">false</n:v>"},
        {"true", wst::boolean(true), "<n:v s0:type=\"xs:boolean\">true</n:v>"},
        {"set of 1", wst::set_of({wst::str("thin")}),
         "<n:v s0:type=\"n0:DiscreteSet\"><n0:values s0:type=\"xs:string\">thin</n0:values></n:v>"},
        {"set of 2", wst::set_of({wst::str("a"), wst::str("b")}),
         "<n:v s0:type=\"n0:DiscreteSet\"><n0:values s0:type=\"xs:string\">a</n0:values>"
         "<n0:values s0:type=\"xs:string\">b</n0:values></n:v>"},
        {"range", wst::range_of(wst::int32(9), wst::int32(1)),
         "<n:v s0:type=\"n0:Range\"><n0:max s0:type=\"xs:int\">9</n0:max><n0:min s0:type=\"xs:int\">1</n0:min></n:v>"},
        {"set of ranges",
         wst::set_of({wst::range_of(wst::int64(10), wst::int64(0)), wst::range_of(wst::int32(-1), wst::int32(-2))}),
         "<n:v s0:type=\"n0:DiscreteSet\"><n0:values s0:type=\"n0:Range\"><n0:max s0:type=\"xs:long\">10</n0:max>"
         "<n0:min s0:type=\"xs:long\">0</n0:min></n0:values><n0:values s0:type=\"n0:Range\">"
         "<n0:max s0:type=\"xs:int\">-1</n0:max><n0:min s0:type=\"xs:int\">-2</n0:min></n0:values></n:v>"},
        {"range of sets", wst::range_of(wst::set_of({wst::boolean(true)}), wst::set_of({wst::str("")})),
         "<n:v s0:type=\"n0:Range\"><n0:max s0:type=\"n0:DiscreteSet\"><n0:values s0:type=\"xs:boolean\">true"
         "</n0:values></n0:max><n0:min s0:type=\"n0:DiscreteSet\"><n0:values s0:type=\"xs:string\"></n0:values>"
         "</n0:min></n:v>"},
        {"invalid argument", wst::invalid_argument("Invalid VVolId"),
         "<n:v s0:type=\"n0:InvalidArgument\"><n:Exception s0:type=\"xs:string\">Invalid VVolId</n:Exception></n:v>"},
        {"invalid argument without message", wst::invalid_argument(""), "<n:v s0:type=\"n0:InvalidArgument\"></n:v>"},
        {"not found", wst::not_found("no <such> volume"),
         "<n:v s0:type=\"n0:NotFound\"><n:Exception s0:type=\"xs:string\">no &lt;such&gt; volume</n:Exception></n:v>"},
        {"storage fault", wst::storage_fault("E0003", {{"param0", "disk gone"}, {"b", ""}}, "disk gone"),
         "<n:v s0:type=\"n0:StorageFault\"><n:Exception s0:type=\"xs:string\">disk gone</n:Exception>"
         "<n0:faultMessageId>E0003</n0:faultMessageId>"
         "<n0:parameterList xsi:type=\"n1:NameValuePair\"><n1:parameterName>b</n1:parameterName>"
         "<n1:parameterValue></n1:parameterValue></n0:parameterList>"
         "<n0:parameterList xsi:type=\"n1:NameValuePair\"><n1:parameterName>param0</n1:parameterName>"
         "<n1:parameterValue>disk gone</n1:parameterValue></n0:parameterList></n:v>"},
        {"storage fault with only an id", wst::storage_fault("CE0009", {}, ""),
         "<n:v s0:type=\"n0:StorageFault\"><n0:faultMessageId>CE0009</n0:faultMessageId></n:v>"},
    };
}

TEST(AnyTypeWriter, ExactTextOfEveryKind) {
    wst::Env env;
    for (TextRow &row : text_rows()) {
        // Each call of text_rows builds new payloads, so each row is handed to an Owned.
        Owned held(row.value);
        Written w = write_value(env, &held.value);
        ASSERT_TRUE(w.ok) << row.what << ": " << w.fault.getMessage();
        EXPECT_EQ(w.text, row.text) << row.what;
        // The prefix s0 stands for the schema-instance namespace, which makes s0:type the
        // attribute that a reader knows as xsi:type. The xs prefix inside its value needs a
        // declaration of its own.
        EXPECT_EQ(w.declared.at("s0"), wst::kXsiNs) << row.what;
        EXPECT_EQ(w.declared.at("xs"), wst::kXsNs) << row.what;
    }
}

// Four ways to have nothing to write: no value at all, no type, a time span, and a type whose data
// pointer is null. None is an error; the element closes without a type attribute.
TEST(AnyTypeWriter, ValuesWithoutContentCloseTheElementEmpty) {
    wst::Env env;
    Vasa_AnyType none;
    Vasa_AnyType time_span;
    time_span.type = ANY_TYPE_TIME_SPAN;
    Vasa_AnyType string_without_data;
    string_without_data.type = ANY_TYPE_STRING;
    const Vasa_AnyType *values[] = {nullptr, &none, &time_span, &string_without_data};
    for (const Vasa_AnyType *v : values) {
        Written w = write_value(env, v);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.text, "<n:v></n:v>");
        // Without a type attribute there is no use for the prefix, so it must not be declared.
        EXPECT_EQ(w.declared.count("s0"), 0u);
        // The query has to agree with the writer, so that a caller can find out beforehand that
        // the element would be empty.
        EXPECT_FALSE(ws2cpp_anyType_has_value(v));
    }
}

TEST(AnyTypeWriter, OnePrefixPerNamespaceAcrossValuesOfOneResponse) {
    wst::Env env;
    // One body serves all three values; its namespace table and prefix counter carry over from one
    // call to the next.
    Body body(env);
    Owned a(wst::set_of({wst::range_of(wst::int32(2), wst::int32(1))}));
    Owned b(wst::not_found("x"));
    Owned c(wst::range_of(wst::int32(4), wst::int32(3)));
    for (Owned *v : {&a, &b, &c}) {
        Vasa_VASAFault fault;
        body.put("<n:v");
        // The counter is passed by address because the writer advances it when a namespace gets a
        // new prefix.
        ASSERT_TRUE(ws2cpp_serialize_anyType(env, &v->value, body.data, body.element, body.namespaces,
                                             &body.next_ns_index, fault));
        body.put("</n:v>");
    }
    EXPECT_EQ(body.prefix_of(wst::kCapTypesNs), "n0");
    EXPECT_EQ(body.prefix_of(wst::kFaultNs), "n1");
    // The set takes n0 for the capability types, the fault adds n1, and the last range finds n0 in
    // the table, so the next free number is still 2.
    EXPECT_EQ(body.next_ns_index, 2);
    const std::string text = body.text();
    // Only the third value puts a Range directly into n:v, since the range of the first sits
    // inside a set. Finding n0 here therefore shows that the prefix was reused.
    EXPECT_NE(text.find("<n:v s0:type=\"n0:Range\"><n0:max"), std::string::npos) << text;
    // The serialised body declares each prefix once and parses.
    axiom_node_t *doc = wst::parse(env, body.xml());
    axiom_node_free_tree(doc, env);
}

struct FaultRow {
    const char *what;
    Vasa_AnyType value;
    std::string message;
    std::string text;  // what the stream holds after the failure
};

TEST(AnyTypeWriter, Faults) {
    Vasa_AnyType tag11;
    tag11.type = static_cast<Vasa_AnyTypeEnum>(11);
    // A non-null payload is set because a value without data may count as empty; the refusal must
    // come from the tag.
    tag11.data = &tag11;  // never read
    // Only min is filled, which makes the range incomplete.
    Vasa_Range no_max;
    no_max.min = new Vasa_AnyType(wst::int32(1));
    Vasa_AnyType range_without_max;
    range_without_max.type = ANY_TYPE_RANGE;
    // On the heap, since the loop below releases the payload of this row.
    range_without_max.data = new Vasa_Range(no_max);
    const std::string nil = "ADB conversion error. Details: Nil value found in non-nillable property";
    // The expected texts show where each check happens. An empty set, a range lacking max and an
    // unknown tag are refused before the type attribute, so "<n:v" is all there is. When a nested
    // value fails, the parts before it stay: the set of "a" and an empty set ends in a second
    // "<n0:values". Nothing is rolled back, so after a failure the body is unusable.
    FaultRow rows[] = {
        {"empty set", wst::set_of({}), nil + ", values list is empty", "<n:v"},
        {"empty set inside a set", wst::set_of({wst::str("a"), wst::set_of({})}), nil + ", values list is empty",
         "<n:v s0:type=\"n0:DiscreteSet\"><n0:values s0:type=\"xs:string\">a</n0:values><n0:values"},
        {"range without max", range_without_max, nil, "<n:v"},
        {"range whose max fails", wst::range_of(wst::set_of({}), wst::int32(1)), nil + ", values list is empty",
         "<n:v s0:type=\"n0:Range\"><n0:max"},
        {"tag 11", tag11, "ADB conversion error. Details: Invalid type for anyType", "<n:v"},
    };
    wst::Env env;
    for (FaultRow &row : rows) {
        Written w = write_value(env, &row.value);
        EXPECT_FALSE(w.ok) << row.what;
        EXPECT_EQ(w.fault.getFaultId(), STORAGE_FAULT) << row.what;
        EXPECT_EQ(w.fault.getMessageId(), "CE0009") << row.what;
        EXPECT_EQ(w.fault.getMessage(), row.message) << row.what;
        EXPECT_EQ(w.text, row.text) << row.what;
        // The payload of tag 11 is the local variable itself and must not be released.
        if (row.value.type != 11) free_Vasa_AnyType(&row.value);
    }
}

// n sets around an int: the int sits at nesting level n + 1.
Vasa_AnyType nested_sets(int n) {
    Vasa_AnyType v = wst::int32(7);
    // Each pass puts the value so far into a new set, so the int moves one level deeper.
    for (int i = 0; i < n; ++i) v = wst::set_of({v});
    return v;
}

// Pins the limit from both sides. With one set fewer than the limit, the int sits exactly at the
// deepest allowed level and is written; one more set pushes it past.
TEST(AnyTypeWriter, NestingBeyondTheLimitIsRefused) {
    wst::Env env;
    Owned deepest(nested_sets(WS2VASA_ANYTYPE_MAX_DEPTH - 1));
    EXPECT_TRUE(write_value(env, &deepest.value).ok);
    Owned too_deep(nested_sets(WS2VASA_ANYTYPE_MAX_DEPTH));
    Written w = write_value(env, &too_deep.value);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.fault.getMessage(), "ADB conversion error. Details: Typed value nested too deeply");
}

// ---- reading ----

// Reads the typed element of `xml` (its document element).
struct Read {
    // Kept apart from the texts, since a value that reads as untyped is a success as well.
    bool ok;
    std::string value;  // describe() of what was read
    std::string message;
};

Read read_xml(const axutil_env_t *env, const std::string &xml) {
    Read r{};
    axiom_node_t *doc = axiom_xml_parse(env, xml.data(), xml.size(), nullptr);
    // A marker instead of a crash: a row whose XML does not parse fails its comparison with a text
    // that tells why.
    if (!doc) return {false, "", "<not parsed>"};
    Vasa_AnyType value;
    Vasa_VASAFault fault;
    r.ok = ws2cpp_deserialize_anyType(env, doc, value, fault);
    // Taken before the value is released, because the description follows its payload.
    r.value = wst::describe(value);
    r.message = fault.getMessage();
    if (!r.ok) {
        // The rule callers rely on: after a refusal the value holds no payload, even when some
        // members of a set had already been read.
        EXPECT_EQ(value.data, nullptr) << xml;
    }
    // Called after a refusal as well, where there is no payload left to release.
    free_Vasa_AnyType(&value);
    axiom_node_free_tree(doc, env);
    return r;
}

// Everything the writer writes reads back as the same value, wherever the schema puts it: here
// the error of a task record in a getTaskUpdate response, which must validate. The reader takes
// no fault values (a request has no use for them) and says so.
class RoundTrip : public wst::SchemaTest {};

TEST_F(RoundTrip, WriteThenReadGivesTheSameValue) {
    wst::Env env;
    for (TextRow &row : text_rows()) {
        Owned held(row.value);
        Vasa_TaskInfo task;
        task.name = "getTaskUpdate";
        task.progress = 50;
        task.startTime = task.estimatedTimeToComplete = 1714568829;
        task.taskId = "t:vp:1";
        task.taskState = TASK_ERROR;
        // The task only points at the value; its payload stays with held, which has to outlive the
        // writing.
        task.error = &held.value;
        axiom_node_t *node = nullptr;
        Vasa_VASAFault fault;
        ASSERT_TRUE(ws2cpp_create_adbGetTaskUpdateResNode(env, task, &node, fault)) << row.what;
        // Goes through text and a second parse, so the reader meets the prefixes and declarations
        // as a receiver would, not the tree the writer built.
        const std::string xml = wst::to_xml(env, node);
        axiom_node_free_tree(node, env);
        expect_valid(xml);

        axiom_node_t *doc = wst::parse(env, xml);
        ASSERT_NE(doc, nullptr);
        axiom_node_t *error = wst::find_element(env, doc, "error");
        ASSERT_NE(error, nullptr) << xml;
        Vasa_AnyType back;
        Vasa_VASAFault read_fault;
        const bool ok = ws2cpp_deserialize_anyType(env, error, back, read_fault);
        const Vasa_AnyTypeEnum tag = held.value.type;
        // These three kinds are written in responses but refused on reading, so a refusal with the
        // right message is the pass condition for them.
        if (tag == ANY_TYPE_INVALID_ARGUMENT || tag == ANY_TYPE_NOT_FOUND || tag == ANY_TYPE_STORAGE_FAULT) {
            EXPECT_FALSE(ok) << row.what;
            EXPECT_EQ(read_fault.getMessage(), "ADB conversion error. Details: Invalid type for anyType");
        } else {
            EXPECT_TRUE(ok) << row.what << ": " << read_fault.getMessage();
            // The descriptions are compared because the two values hold separate payloads.
            EXPECT_EQ(wst::describe(back), wst::describe(held.value)) << row.what;
        }
        free_Vasa_AnyType(&back);
        axiom_node_free_tree(doc, env);
    }
}

// Declares xsi alone. Prefixes inside a type value, such as xsd or abc, stay undeclared, which the
// parser accepts because they are plain attribute text.
const char kXsi[] = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// Type and content go in unescaped, so the content may be child elements or entities, and has to
// be well-formed by itself.
std::string typed(const std::string &type, const std::string &content) {
    return std::string("<v") + kXsi + " xsi:type=\"" + type + "\">" + content + "</v>";
}

struct ReadRow {
    std::string xml;
    bool ok;
    std::string expected;  // describe() on success, the fault message on failure
};

// The part of a type after the colon decides, and its letter case counts: abc:string reads,
// xsd:String does not. An empty type, or a prefix with nothing behind it, succeeds as an untyped
// value. Members are matched by local name whatever their namespace, and stray text between them
// is refused. A set needs at least one member. A range needs max first, then min; elements after
// min are ignored.
TEST(AnyTypeReader, ValuesAndRefusals) {
    // The rows spell out the detail after this prefix exactly. Names the reader does not know end
    // in "AnyType", while known kinds it does not take, such as StorageFault, end in "anyType".
    const std::string e = "ADB conversion error. Details: ";
    // White space around numbers and booleans is dropped, but strings keep theirs. Booleans are
    // "1", "0", "true" or "false" in any case. Numbers are decimal: "010" is 10 and not 8, and
    // "0x1F" is refused. One sign is allowed, so "+7" reads and "+-3" does not. Both ends of the
    // int range are tried: -2147483648 reads, 2147483648 is out of range. Empty text is an error
    // for an int, yet a valid string.
    const ReadRow rows[] = {
        {typed("xsd:boolean", "TRUE"), true, "bool(true)"},
        {typed("xsd:boolean", "1"), true, "bool(true)"},
        {typed("xs:boolean", " 0 "), true, "bool(false)"},
        {typed("xs:boolean", "False"), true, "bool(false)"},
        {typed("xs:boolean", "yes"), false, e + "Invalid boolean value"},
        {typed("xsd:long", "0x1F"), false, e + "Invalid long value"},
        {typed("xsd:long", "010"), true, "long(10)"},
        {typed("xsd:long", "\n 42\t"), true, "long(42)"},
        {typed("xsd:long", "9223372036854775807"), true, "long(9223372036854775807)"},
        {typed("xsd:long", "-9223372036854775809"), false, e + "long value out of range"},
        {typed("xsd:int", "12abc"), false, e + "Invalid int value"},
        {typed("xsd:int", "abc"), false, e + "Invalid int value"},
        {typed("xsd:int", "+-3"), false, e + "Invalid int value"},
        {typed("xsd:int", ""), false, e + "ws2cpp_get_elementTextValue failed"},
        {typed("xsd:int", "+7"), true, "int(7)"},
        {typed("xsd:int", "-2147483648"), true, "int(-2147483648)"},
        {typed("xsd:int", "2147483648"), false, e + "int value out of range"},
        {typed("string", "plain"), true, "str(plain)"},
        {typed("abc:string", " kept as sent "), true, "str( kept as sent )"},
        {"<v type=\"xs:string\">no namespace</v>", true, "str(no namespace)"},
        {typed("xs:string", ""), true, "str()"},
        {typed("xs:string", "a &lt; b"), true, "str(a < b)"},
        {typed("xsd:String", "x"), false, e + "Invalid type for AnyType"},
        {typed("xsd:none", "x"), false, e + "Invalid type for AnyType"},
        {typed("", "ignored"), true, "tag0()"},
        {typed("xs:", "ignored"), true, "tag0()"},
        {typed("xsd:TimeSpan", "<unit>DAYS</unit><value>1</value>"), false,
         e + "TimeSpan is not supported for anyType"},
        {typed("xsd:StorageFault", ""), false, e + "Invalid type for anyType"},
        {typed("f:InvalidArgument", ""), false, e + "Invalid type for anyType"},
        {"<v>5</v>", false, e + "axiom_element_get_all_attributes failed"},
        {"<v kind=\"int\">5</v>", false, e + "Could not get attribute value"},
        // Sets: white space and comments between members are not content.
        {typed("c:DiscreteSet",
               "\n  <values xsi:type=\"xs:int\">1</values> <!-- second -->\n"
               "  <c:values xmlns:c=\"urn:any\" xsi:type=\"xs:int\">2</c:values>\n"),
         true, "set[int(1),int(2)]"},
        {typed("DiscreteSet", "<values xsi:type=\"\"/>"), true, "set[tag0()]"},
        {typed("DiscreteSet", "<value xsi:type=\"xs:int\">1</value>"), false,
         e + "localName is NULL or localName does not match with values"},
        {typed("DiscreteSet", "<values xsi:type=\"xs:int\">1</values>stray"), false,
         e + "localName is NULL or localName does not match with values"},
        {typed("DiscreteSet", ""), false, e + "axiom_node_get_first_child failed"},
        {typed("DiscreteSet", "  \n "), false, e + "axiom_node_get_first_child failed"},
        {typed("DiscreteSet", "<values xsi:type=\"xs:int\">1</values><values xsi:type=\"TimeSpan\"/>"), false,
         e + "TimeSpan is not supported for anyType"},
        {typed("DiscreteSet", "<values xsi:type=\"xs:int\">1</values><values xsi:type=\"none\"/>"), false,
         e + "Invalid type for AnyType"},
        {typed("DiscreteSet", "<values xsi:type=\"xs:string\">a</values><values xsi:type=\"xs:int\">z</values>"), false,
         e + "Invalid int value"},
        // Ranges.
        {typed("c:Range", "<max xsi:type=\"xs:int\">9</max> \n <min xsi:type=\"xs:int\">1</min><extra/>"), true,
         "range(int(9)..int(1))"},
        {typed("c:Range", "<min xsi:type=\"xs:int\">1</min><max xsi:type=\"xs:int\">9</max>"), false,
         e + "localName is NULL or localName does not match with max"},
        {typed("c:Range", "<max xsi:type=\"xs:int\">9</max>"), false, e + "axiom_node_get_next_sibling failed"},
        {typed("c:Range", "<max xsi:type=\"xs:int\">9</max><low xsi:type=\"xs:int\">1</low>"), false,
         e + "localName is NULL or localName does not match with min"},
        {typed("c:Range", "<max xsi:type=\"xs:int\">9</max><min xsi:type=\"xs:int\"></min>"), false,
         e + "ws2cpp_get_elementTextValue failed"},
        {typed("c:Range", ""), false, e + "axiom_node_get_first_child failed"},
        {typed("c:Range",
               "<max xsi:type=\"c:DiscreteSet\"><values xsi:type=\"c:Range\"><max xsi:type=\"xs:long\">2"
               "</max><min xsi:type=\"xs:long\">1</min></values></max><min xsi:type=\"xs:string\"/>"),
         true, "range(set[range(long(2)..long(1))]..str())"},
    };
    wst::Env env;
    for (const ReadRow &row : rows) {
        Read r = read_xml(env, row.xml);
        EXPECT_EQ(r.ok, row.ok) << row.xml << "\n" << r.message;
        // Choosing by the actual result means that a row with the wrong outcome prints the value
        // or the message it really got.
        EXPECT_EQ(r.ok ? r.value : r.message, row.expected) << row.xml;
    }
}

TEST(AnyTypeReader, EntryTakesTheValueNodeOfTheTypedElement) {
    wst::Env env;
    Vasa_VASAFault fault;
    Vasa_AnyType value;
    // A null node means that no value was sent: the call succeeds and leaves the value untyped.
    EXPECT_TRUE(ws2cpp_set_vasa_anyType(env, nullptr, value, fault));
    EXPECT_EQ(value.type, ANY_TYPE_NONE);

    axiom_node_t *doc = wst::parse(env, typed("xs:long", "-1"));
    // This entry is given the content of the typed element, here the text "-1", and climbs to the
    // parent to find the type attribute.
    ASSERT_TRUE(ws2cpp_set_vasa_anyType(env, axiom_node_get_first_child(doc, env), value, fault));
    EXPECT_EQ(wst::describe(value), "long(-1)");
    free_Vasa_AnyType(&value);
    axiom_node_free_tree(doc, env);

    // A text node without a parent has no element to take the type from, so it must be refused
    // instead of following a null parent.
    axiom_node_t *orphan = nullptr;
    axiom_text_create(env, nullptr, "5", &orphan);
    EXPECT_FALSE(ws2cpp_set_vasa_anyType(env, orphan, value, fault));
    EXPECT_EQ(fault.getMessage(), "ADB conversion error. Details: axiom_node_get_parent failed");
    axiom_node_free_tree(orphan, env);
}

// n sets around an int, built as a tree (the parser would stop such a document first).
axiom_node_t *nested_tree(const axutil_env_t *env, int n) {
    axiom_namespace_t *xsi = axiom_namespace_create(env, wst::kXsiNs, "xsi");
    axiom_node_t *root = nullptr;
    axiom_element_t *e = axiom_element_create(env, nullptr, "v", nullptr, &root);
    // Declared once on the root; the type attributes of the elements below use the same namespace
    // object.
    axiom_element_declare_namespace(e, env, root, xsi);
    axiom_node_t *node = root;
    for (int i = 0; i < n; ++i) {
        // The type is set on the current element before going one level down, so n elements become
        // sets and the innermost is left for the int. With n of 0 the root itself is the int.
        axiom_element_add_attribute(e, env, axiom_attribute_create(env, "type", "DiscreteSet", xsi), node);
        axiom_node_t *child = nullptr;
        e = axiom_element_create(env, node, "values", nullptr, &child);
        node = child;
    }
    axiom_element_add_attribute(e, env, axiom_attribute_create(env, "type", "xs:int", xsi), node);
    axiom_element_set_text(e, env, "7", node);
    // The caller owns the tree and frees it from the root.
    return root;
}

// The reader keeps the same limit as the writer, so nesting the writer accepts is not refused on
// reading.
TEST(AnyTypeReader, DeepNestingIsRefusedWithoutACrash) {
    wst::Env env;
    struct Row {
        int sets;
        bool ok;
    };
    // The first two rows sit on either side of the limit. With 10000 sets the reader has to stop
    // at the limit rather than recurse to the bottom, where it could exhaust the stack.
    for (Row row :
         {Row{WS2VASA_ANYTYPE_MAX_DEPTH - 1, true}, Row{WS2VASA_ANYTYPE_MAX_DEPTH, false}, Row{10000, false}}) {
        axiom_node_t *tree = nested_tree(env, row.sets);
        Vasa_AnyType value;
        Vasa_VASAFault fault;
        EXPECT_EQ(ws2cpp_deserialize_anyType(env, tree, value, fault), row.ok) << row.sets;
        if (!row.ok) {
            EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
            EXPECT_EQ(fault.getMessageId(), "CE0009");
            EXPECT_EQ(fault.getMessage(), "ADB conversion error. Details: Typed value nested too deeply");
            // The sets opened on the way down to the limit have to be released again, and the
            // value must not point to them.
            EXPECT_EQ(value.data, nullptr);
        }
        free_Vasa_AnyType(&value);
        axiom_node_free_tree(tree, env);
    }
}

}  // namespace
