// The writer core of hand-written bodies: prefixes, tags, escaping, name-value pairs, exceptions,
// and what a response-node writer leaves behind when a record writer fails.
#include <cstring>

#include "ws2vasa_anytype.h"
#include "ws2vasa_test_support.h"

namespace {

using wst::Body;

// The rows share one Body, so the namespace table and the counter carry over from row to row and
// the order of the rows is part of the test. A new namespace takes n plus the current counter and
// then moves it; a known one gives back its old prefix and leaves the counter alone.
TEST(Prefixes, DataNamespacesGetNumberedPrefixesInOrderOfFirstUse) {
    wst::Env env;
    Body body(env);
    struct Ask {
        const char *uri;
        const char *prefix;
        int counter_after;
    };
    // kMsgNs is the special case: it gets plain "n" and uses up no number. The counter stays at 3
    // there, so kDataNs, the next new namespace, becomes n3 and moves it to 4.
    const Ask asks[] = {
        {wst::kFaultNs, "n0", 1},    {wst::kVvolNs, "n1", 2}, {wst::kFaultNs, "n0", 2},
        {wst::kCapTypesNs, "n2", 3}, {wst::kMsgNs, "n", 3},   {wst::kDataNs, "n3", 4},
        {wst::kVvolNs, "n1", 4},
    };
    for (const Ask &a : asks) {
        axis2_char_t *prefix = nullptr;
        ws2cpp_set_prefix(env, body.element, body.namespaces, a.uri, &prefix, &body.next_ns_index);
        ASSERT_NE(prefix, nullptr);
        EXPECT_STREQ(prefix, a.prefix) << a.uri;
        EXPECT_EQ(body.next_ns_index, a.counter_after) << a.uri;
    }
    // Comparing the whole map also catches a prefix that was handed out but not declared, or
    // declared without being asked for.
    const std::map<std::string, std::string> declared = {{"n", wst::kMsgNs},
                                                         {"n0", wst::kFaultNs},
                                                         {"n1", wst::kVvolNs},
                                                         {"n2", wst::kCapTypesNs},
                                                         {"n3", wst::kDataNs}};
    EXPECT_EQ(body.declarations(), declared);
}

TEST(Prefixes, InstanceNamespaceIsEnteredOnceAsXsiAndMovesNoCounter) {
    wst::Env env;
    Body body(env);
    const char *first = ws2cpp_get_xsi_prefix(env, body.element, body.namespaces);
    const char *again = ws2cpp_get_xsi_prefix(env, body.element, body.namespaces);
    EXPECT_STREQ(first, "xsi");
    // This compares the two pointers, not the characters: the second call has to return the string
    // already held, not an equal copy.
    EXPECT_EQ(first, again);
    EXPECT_EQ(body.next_ns_index, 0);
    EXPECT_EQ(body.declarations().at("xsi"), wst::kXsiNs);
}

// The closed flag decides only whether the start tag gets its ">". Left open, the tag can still
// take attributes, which is how the name-value pair writer adds xsi:type. The end tag is complete
// either way, and a null and an empty prefix both drop the colon.
TEST(Tags, StartAndEndTags) {
    struct Row {
        const char *prefix;
        const char *name;
        bool closed;
        const char *start;
        const char *end;
    };
    const Row rows[] = {
        {"n0", "uniqueId", true, "<n0:uniqueId>", "</n0:uniqueId>"},
        {"n", "return", false, "<n:return", "</n:return>"},
        {nullptr, "values", false, "<values", "</values>"},
        {"", "max", true, "<max>", "</max>"},
    };
    for (const Row &r : rows) {
        std::string start, end;
        ws2cpp_set_start_end_tags(r.prefix, r.name, r.closed, start, end);
        EXPECT_EQ(start, r.start) << r.name;
        EXPECT_EQ(end, r.end) << r.name;
    }
}

// A carriage return goes out as &#13; because an XML parser turns a raw one into a line feed. Tab
// and line feed stay as they are, and so does the apostrophe, while other control characters below
// 0x20 have no legal form in XML 1.0 and are replaced.
TEST(Escaping, ReservedControlAndInvalidCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Row {
        std::string in;
        std::string out;
    };
    // Replacement works byte by byte: the three bytes ED A0 80 give three U+FFFD, and F4 90 80 80
    // gives four. The row with a zero byte passes its length, 5, since a string built from the
    // bare literal would end at "nul".
    const Row rows[] = {
        {"a<b&c\"d\"e'f'", "a&lt;b&amp;c&quot;d&quot;e'f'"},
        {"plain text", "plain text"},
        {"x>y", "x&gt;y"},
        {"line\r\nend", "line&#13;\nend"},
        {"tab\there", "tab\there"},
        {std::string("nul\0x", 5), "nul" + fffd + "x"},
        {"\x01\x1f\x7f", fffd + fffd + "\x7f"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"cut\xC3", "cut" + fffd},
        {"\xC0\xAF", fffd + fffd},                        // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
        {"\xEF\xBF\xBE", fffd + fffd + fffd},             // U+FFFE
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {"\xFF", fffd},
    };
    wst::Env env;
    for (const Row &r : rows) {
        const std::string escaped = ws2cpp_xml_escape(r.in);
        EXPECT_EQ(escaped, r.out) << r.in;
        // Whatever came in, the element parses; text that needed no replacement reads back as it was.
        axiom_node_t *doc = wst::parse(env, "<a>" + escaped + "</a>");
        ASSERT_NE(doc, nullptr) << r.in;
        auto *a = static_cast<axiom_element_t *>(axiom_node_get_data_element(doc, env));
        const char *back = axiom_element_get_text(a, env, doc);
        // A replaced character cannot be read back, so the round trip is compared only when the
        // output holds no U+FFFD, or when the input already had one of its own.
        if (r.out.find(fffd) == std::string::npos || r.in.find(fffd) != std::string::npos) {
            EXPECT_EQ(std::string(back ? back : ""), r.in);
        }
        axiom_node_free_tree(doc, env);
    }
}

// The expected text is the whole element, including the "<n:x" and "</n:x>" that the test itself
// puts around the writer's output.
struct NvpRow {
    const char *name;
    const char *value;
    const char *text;
};

// The two halves treat empty input differently: an empty name leaves parameterName out altogether,
// while an empty value still writes an empty parameterValue.
TEST(NameValuePair, Variants) {
    const NvpRow rows[] = {
        {"k", "v",
         "<n:x xsi:type=\"n0:NameValuePair\"><n0:parameterName>k</n0:parameterName>"
         "<n0:parameterValue>v</n0:parameterValue></n:x>"},
        {"", "", "<n:x xsi:type=\"n0:NameValuePair\"><n0:parameterValue></n0:parameterValue></n:x>"},
        {"", "only", "<n:x xsi:type=\"n0:NameValuePair\"><n0:parameterValue>only</n0:parameterValue></n:x>"},
        {"a&b", "",
         "<n:x xsi:type=\"n0:NameValuePair\"><n0:parameterName>a&amp;b</n0:parameterName>"
         "<n0:parameterValue></n0:parameterValue></n:x>"},
        {"VMW_VVolName", "<disk \"1\">",
         "<n:x xsi:type=\"n0:NameValuePair\"><n0:parameterName>VMW_VVolName</n0:parameterName>"
         "<n0:parameterValue>&lt;disk &quot;1&quot;&gt;</n0:parameterValue></n:x>"},
    };
    wst::Env env;
    for (const NvpRow &r : rows) {
        // A new Body for each row keeps earlier text out of the comparison and starts the
        // numbering again, so the data namespace is n0 every time.
        Body body(env);
        Vasa_VASAFault fault;
        // The start tag must be left open here: the writer first appends xsi:type to it, then the
        // ">" and the children. It does not write the end tag, which stays the caller's job.
        body.put("<n:x");
        ASSERT_TRUE(ws2cpp_serialize_nameValuePair(env, r.name, r.value, body.data, body.element, body.namespaces,
                                                   &body.next_ns_index, fault));
        body.put("</n:x>");
        EXPECT_EQ(body.text(), r.text);
        EXPECT_EQ(body.declarations().at("xsi"), wst::kXsiNs);
        EXPECT_EQ(body.declarations().at("n0"), wst::kDataNs);
    }
}

// The prefixes come in as arguments: s0 goes on the type attribute, xs into its value, and the
// last one before the element name, where null means none. Empty text counts as success, not as a
// fault.
TEST(Exception, EmptyTextWritesNothingOtherwiseTypedElement) {
    struct Row {
        const char *data;
        const char *prefix;
        const char *text;
    };
    const Row rows[] = {
        {"", "n", ""},
        {"Invalid VVolId", "n", "<n:Exception s0:type=\"xs:string\">Invalid VVolId</n:Exception>"},
        {"a<b", nullptr, "<Exception s0:type=\"xs:string\">a&lt;b</Exception>"},
    };
    wst::Env env;
    for (const Row &r : rows) {
        Body body(env);
        Vasa_VASAFault fault;
        ASSERT_TRUE(ws2cpp_serialize_exception(env, r.data, body.data, "s0", "xs", r.prefix, fault));
        EXPECT_EQ(body.text(), r.text);
    }
}

TEST(RecordWriters, NodeWithoutDataSourceIsAConversionFault) {
    wst::Env env;
    Body body(env);
    Vasa_VASAFault fault;
    // The response element itself, not its data source.
    EXPECT_FALSE(ws2cpp_serialize_nameValuePair(env, "k", "v", body.root, body.element, body.namespaces,
                                                &body.next_ns_index, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(fault.getMessageId(), "CE0009");
    EXPECT_EQ(fault.getMessage(), "ADB conversion error. Details: Cannot get data_source from parent element");
    // The real data source is still empty, so the call failed without writing any part of the
    // pair.
    EXPECT_EQ(body.text(), "");
}

// A record writer that fails after writing and declaring frees the whole response: the out node
// stays as it was, the fault is the record writer's, and LeakSanitizer finds nothing.
TEST(ResponseNode, FailingItemLeavesNothingAndKeepsItsFault) {
    wst::Env env;
    // The address is only compared, never followed. Starting from null would not tell an out node
    // left alone from one that was set to null.
    axiom_node_t *const sentinel = reinterpret_cast<axiom_node_t *>(0x1);
    axiom_node_t *node = sentinel;
    Vasa_VASAFault fault;
    std::string logged = wst::logged_by([&] {
        // Three items are announced. Item 0 succeeds, item 1 writes its pair and then fails, and
        // item 2 must not run: it would change the message to "item 2".
        EXPECT_FALSE(ws2cpp_create_response_node(
            env, "test_writer", "getCurrentTaskResponse", 3, "test_item_writer",
            [&](size_t i, axiom_node_t *parent_node, axiom_element_t *parent_element, axutil_hash_t *namespaces,
                int *next_ns_index, Vasa_VASAFault &f) {
                if (!ws2cpp_serialize_nameValuePair(env, "k", "v", parent_node, parent_element, namespaces,
                                                    next_ns_index, f))
                    return false;
                if (i < 1) return true;
                f = NOT_FOUND;
                f.setMessageId("E0003");
                f.setMessage("item " + std::to_string(i));
                return false;
            },
            &node, fault));
    });
    EXPECT_EQ(node, sentinel);
    // The id and message set by the item must arrive unchanged, not covered by a general
    // conversion fault from the response writer.
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
    EXPECT_EQ(fault.getMessage(), "item 1");
    EXPECT_NE(logged.find("ERROR test_writer: test_item_writer failed"), std::string::npos) << logged;
}

// The items share one namespace table and counter, so the second pair uses n0 again instead of
// taking n1.
TEST(ResponseNode, ItemsEachInAReturnElement) {
    wst::Env env;
    axiom_node_t *node = nullptr;
    Vasa_VASAFault fault;
    ASSERT_TRUE(ws2cpp_create_response_node(
        env, "test_writer", "testResponse", 2, "test_item_writer",
        [&](size_t i, axiom_node_t *parent_node, axiom_element_t *parent_element, axutil_hash_t *namespaces,
            int *next_ns_index, Vasa_VASAFault &f) {
            return ws2cpp_serialize_nameValuePair(env, "k" + std::to_string(i), "", parent_node, parent_element,
                                                  namespaces, next_ns_index, f);
        },
        &node, fault));
    EXPECT_EQ(wst::data_text(env, node),
              "<n:return xsi:type=\"n0:NameValuePair\"><n0:parameterName>k0</n0:parameterName>"
              "<n0:parameterValue></n0:parameterValue></n:return>"
              "<n:return xsi:type=\"n0:NameValuePair\"><n0:parameterName>k1</n0:parameterName>"
              "<n0:parameterValue></n0:parameterValue></n:return>");
    // After success the tree belongs to the caller, who has to free it.
    axiom_node_free_tree(node, env);
}

// Out of engine memory at any step, the writer fails with its fault and frees what it built.
struct FailingAllocator {
    // This must stay the first member: the engine passes back a pointer to it, and the functions
    // below cast that pointer to the whole struct.
    axutil_allocator_t base;
    axutil_allocator_t *real;
    // Allocations still allowed. With 2, two calls succeed and the third and all later ones return
    // null.
    int left;
};

void *failing_malloc(axutil_allocator_t *a, size_t size) {
    auto *f = reinterpret_cast<FailingAllocator *>(a);
    if (f->left-- <= 0) return nullptr;
    return f->real->malloc_fn(f->real, size);
}
void *failing_realloc(axutil_allocator_t *a, void *p, size_t size) {
    auto *f = reinterpret_cast<FailingAllocator *>(a);
    // Growing a block draws on the same budget as a new one. On refusal the old block is untouched
    // and still has to be freed.
    if (f->left-- <= 0) return nullptr;
    return f->real->realloc(f->real, p, size);
}
// Freeing costs nothing from the budget, so clean-up works even after allocation has begun to
// fail.
void failing_free(axutil_allocator_t *a, void *p) {
    auto *f = reinterpret_cast<FailingAllocator *>(a);
    f->real->free_fn(f->real, p);
}

TEST(ResponseNode, OutOfMemoryAtEveryStepFailsCleanly) {
    wst::Env env;
    Vasa_TaskInfo task;
    task.name = "createVirtualVolume";
    task.progress = 100;
    task.startTime = task.estimatedTimeToComplete = 1714568829;
    task.taskId = "t:ph:1";
    task.taskState = TASK_SUCCESS;
    // The task only points at this value, so it has to outlive every round of the loop. Its nested
    // set and range give the writer more to allocate.
    wst::Owned error(wst::set_of({wst::str("a"), wst::range_of(wst::int32(2), wst::int32(1))}));
    task.error = &error.value;
    bool succeeded = false;
    int failures = 0;
    // Each round allows one allocation more than the last, so the point of failure moves forward
    // step by step until a run succeeds. The limit of 2000 stops the loop if none does.
    for (int budget = 0; budget < 2000 && !succeeded; ++budget) {
        FailingAllocator alloc{{failing_malloc, failing_realloc, failing_free, nullptr}, env.env->allocator, budget};
        axutil_allocator_t *saved = env.env->allocator;
        env.env->allocator = &alloc.base;
        axiom_node_t *node = nullptr;
        Vasa_VASAFault fault;
        succeeded = ws2cpp_create_adbGetTaskUpdateResNode(env, task, &node, fault);
        if (succeeded) axiom_node_free_tree(node, env);
        // The engine's allocator is put back before this round's one goes out of scope; otherwise
        // env would keep a dangling pointer. The finished tree is freed before that, through the
        // allocator that built it.
        env.env->allocator = saved;
        if (!succeeded) {
            ++failures;
            EXPECT_EQ(node, nullptr) << budget;
            EXPECT_EQ(fault.getMessage(), "ADB conversion error. Details: Unable to allocate memory") << budget;
        }
    }
    EXPECT_TRUE(succeeded);
    EXPECT_GT(failures, 20);  // the run went through the writer's allocations
}

}  // namespace
