// Task and batch result bodies: exact text where it matters, the schema everywhere.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ws2vasa_anytype.h"
#include "ws2vasa_test_support.h"

namespace {

using wst::Owned;

// Serves as both start and estimated completion, so the two elements in the expected texts carry
// the same time.
const time_t kMay1 = 1714568829;  // 2024-05-01T13:07:09Z

// Leaves error and result unset. A test that needs them points the task at objects of its own,
// which must outlive the write.
Vasa_TaskInfo finished_task(const std::string &name) {
    Vasa_TaskInfo t;
    t.arrayId = "array:00000000C0000001";
    t.name = name;
    t.progress = 100;
    t.startTime = kMay1;
    t.estimatedTimeToComplete = kMay1;
    t.taskId = "00000000C0000001:ph:17";
    t.taskState = TASK_SUCCESS;
    return t;
}

// A task refers to its error and result by pointer and does not own them, so the tests keep those
// values in local variables declared outside the write calls.
class TaskXml : public wst::SchemaTest {
protected:
    // Writes the task as a getTaskUpdate response; the body must validate.
    std::string write(const Vasa_TaskInfo &task) {
        axiom_node_t *node = nullptr;
        Vasa_VASAFault fault;
        EXPECT_TRUE(ws2cpp_create_adbGetTaskUpdateResNode(env, task, &node, fault)) << fault.getMessage();
        // Goes by the node and not the return value, so that later steps never touch a missing
        // tree. The expectation above has already recorded the failure, and text keeps its
        // previous content.
        if (!node) return "";
        std::string xml = wst::to_xml(env, node);
        // Has to be read before the tree is freed on the next line.
        text = wst::data_text(env, node);
        axiom_node_free_tree(node, env);
        expect_valid(xml);
        return xml;
    }
    // Expects the writer to fail with `message` and to leave its out node alone.
    void refuse(const Vasa_TaskInfo &task, const std::string &message) {
        // A marker that is compared but never followed. Being non-null, it also exposes a writer
        // that resets the out node to null when it fails.
        axiom_node_t *const sentinel = reinterpret_cast<axiom_node_t *>(0x1);
        axiom_node_t *node = sentinel;
        Vasa_VASAFault fault;
        EXPECT_FALSE(ws2cpp_create_adbGetTaskUpdateResNode(env, task, &node, fault));
        EXPECT_EQ(node, sentinel);
        EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
        EXPECT_EQ(fault.getMessageId(), "CE0009");
        EXPECT_EQ(fault.getMessage(), message);
    }
    wst::Env env;
    std::string text;  // the data-source text of the last body written
};

// The whole serialised body, declarations included, so the comparison also depends on the order of
// the namespace declarations. The task's children come in alphabetical order, with no error
// element because the task has none.
const char kCreateGolden[] =
    "<n:createVirtualVolumeResponse xmlns:s0=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:n=\"http://com.vmware.vim.vasa/2.0/xsd\" xmlns:n0=\"http://vvol.data.vasa.vim.vmware.com/xsd\">"
    "<n:return xsi:type=\"n0:TaskInfo\">"
    "<n0:arrayId>array:00000000C0000001</n0:arrayId>"
    "<n0:cancelable>false</n0:cancelable>"
    "<n0:cancelled>false</n0:cancelled>"
    "<n0:estimatedTimeToComplete>2024-05-01T13:07:09.000Z</n0:estimatedTimeToComplete>"
    "<n0:name>createVirtualVolume</n0:name>"
    "<n0:progress>100</n0:progress>"
    "<n0:progressUpdateAvailable>false</n0:progressUpdateAvailable>"
    "<n0:result s0:type=\"xs:string\">naa.6000000000000000000000000000002a</n0:result>"
    "<n0:startTime>2024-05-01T13:07:09.000Z</n0:startTime>"
    "<n0:taskId>00000000C0000001:ph:17</n0:taskId>"
    "<n0:taskState>Success</n0:taskState>"
    "</n:return></n:createVirtualVolumeResponse>";

// The createVirtualVolume answer: a finished task whose result is the new VVol id.
TEST_F(TaskXml, CreateVirtualVolumeGoldenBody) {
    Vasa_TaskInfo task = finished_task("createVirtualVolume");
    // The result pointer carries no type of its own, so dataType tells the writer how to read it.
    // The two must be set together: TYPE_STRING means that result points to a std::string.
    task.dataType = TYPE_STRING;
    std::string vvol_id = "naa.6000000000000000000000000000002a";
    task.result = &vvol_id;
    axiom_node_t *node = nullptr;
    Vasa_VASAFault fault;
    // An assertion and not an expectation, because the following lines serialise and free the node
    // and must not run without one.
    ASSERT_TRUE(ws2cpp_create_adbCreateVVResNode(env, task, &node, fault));
    const std::string xml = wst::to_xml(env, node);
    axiom_node_free_tree(node, env);
    EXPECT_EQ(xml, kCreateGolden);
    expect_valid(xml);
}


TEST_F(TaskXml, AbsentValuesOfARecordTheOperationsProduceAreStillWritten) {
    // An array task whose status fields were empty: state unknown, no progress, no start time.
    Vasa_TaskInfo task;
    task.name = "cloneVirtualVolume";
    task.taskId = "00000000C0000001:os:57";
    task.taskState = TASK_UNKNOWN;
    write(task);
    // Empty and unset fields fall into two groups. The array id, error and result are left out,
    // while progress is written as 0, both times as the epoch and the unknown state as Running.
    EXPECT_EQ(text,
              "<n:return xsi:type=\"n0:TaskInfo\"><n0:cancelable>false</n0:cancelable><n0:cancelled>false"
              "</n0:cancelled><n0:estimatedTimeToComplete>1970-01-01T00:00:00.000Z</n0:estimatedTimeToComplete>"
              "<n0:name>cloneVirtualVolume</n0:name><n0:progress>0</n0:progress><n0:progressUpdateAvailable>false"
              "</n0:progressUpdateAvailable><n0:startTime>1970-01-01T00:00:00.000Z</n0:startTime>"
              "<n0:taskId>00000000C0000001:os:57</n0:taskId><n0:taskState>Running</n0:taskState></n:return>");
}

TEST_F(TaskXml, ChildrenByTheirRules) {
    struct Row {
        const char *what;
        // A plain function pointer is enough because no row's lambda captures anything.
        void (*change)(Vasa_TaskInfo &);
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Row rows[] = {
        {"empty array id and name",
         [](Vasa_TaskInfo &t) {
             // Two empty texts with different outcomes: the array id disappears, whereas the name
             // remains as an empty element.
             t.arrayId.clear();
             t.name.clear();
         },
         {"<n0:name></n0:name>"},
         {"arrayId"}},
        {"queued", [](Vasa_TaskInfo &t) { t.taskState = TASK_QUEUED; }, {"<n0:taskState>Queued</n0:taskState>"}, {}},
        {"error state",
         [](Vasa_TaskInfo &t) {
             t.taskState = TASK_ERROR;
             t.progress = 0;
         },
         {"<n0:taskState>Error</n0:taskState>", "<n0:progress>0</n0:progress>"},
         {}},
        {"negative progress other than absent",
         [](Vasa_TaskInfo &t) { t.progress = -2; },
         {"<n0:progress>-2</n0:progress>"},
         {}},
        {"neither error nor result", [](Vasa_TaskInfo &) {}, {}, {"error", "result", "s0:type"}},
        {"cancelled and cancelable",
         [](Vasa_TaskInfo &t) { t.cancelled = t.cancelable = t.progressUpdateAvailable = true; },
         {"<n0:cancelable>true</n0:cancelable><n0:cancelled>true</n0:cancelled>",
          "<n0:progressUpdateAvailable>true</n0:progressUpdateAvailable>"},
         {}},
    };
    // Every row starts from a new finished task, so a change made by one row cannot reach the
    // next.
    for (const Row &row : rows) {
        Vasa_TaskInfo task = finished_task("resizeVirtualVolume");
        row.change(task);
        const std::string xml = write(task);
        for (const std::string &p : row.present) EXPECT_NE(text.find(p), std::string::npos) << row.what << "\n" << text;
        for (const std::string &a : row.absent) EXPECT_EQ(text.find(a), std::string::npos) << row.what << "\n" << text;
        // s0 marks the types of error and result values, and no row sets either, so the prefix
        // must not be declared. This looks at the full body, since declarations are not part of
        // text.
        EXPECT_EQ(xml.find("xmlns:s0"), std::string::npos) << row.what;
    }
}

TEST_F(TaskXml, ErrorAndResultValues) {
    Vasa_TaskInfo task = finished_task("revertVirtualVolume");
    task.taskState = TASK_ERROR;
    Owned error(wst::storage_fault("E0003", {{"param0", "volume busy"}}, "volume busy"));
    // The task only borrows the value. The error variable stays its owner and lives until the test
    // ends, after the last write that may read it.
    task.error = &error.value;
    std::string id = "naa.6000000000000000000000000000002b";
    task.dataType = TYPE_STRING;
    task.result = &id;
    write(task);
    // An error in the task is written as a typed value, with its fault type in the n1 namespace.
    // The message text goes into the Exception element and E0003 into the message id.
    EXPECT_NE(text.find("<n0:error s0:type=\"n1:StorageFault\"><n:Exception s0:type=\"xs:string\">volume busy"
                        "</n:Exception><n1:faultMessageId>E0003</n1:faultMessageId>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<n0:result s0:type=\"xs:string\">naa.6000000000000000000000000000002b</n0:result>"),
              std::string::npos);

    // Values that carry nothing leave their elements out; an empty text is the empty string.
    Vasa_AnyType none;
    // The pointer is set but the value behind it is empty, and the writer treats that like no
    // error at all. Testing the pointer alone would not be enough.
    task.error = &none;
    std::string empty;
    // An empty string is still a value, so its element is written with the type and no content.
    // This is where it differs from the empty error above.
    task.result = &empty;
    write(task);
    EXPECT_EQ(text.find("n0:error"), std::string::npos) << text;
    EXPECT_NE(text.find("<n0:result s0:type=\"xs:string\"></n0:result>"), std::string::npos) << text;

    // The result pointer is still set from before. TYPE_NONE alone makes the writer leave the
    // element out.
    task.dataType = TYPE_NONE;
    write(task);
    EXPECT_EQ(text.find("result"), std::string::npos) << text;
}

TEST_F(TaskXml, PrepareSnapshotAndBatchArrayResults) {
    Vasa_TaskInfo task = finished_task("prepareToSnapshotVirtualVolume");
    Vasa_PrepareSnapshotResult prepared;
    prepared.parentInfo.uniqueId = "naa.6000000000000000000000000000002a";
    prepared.parentInfo.vvolId = "naa.6000000000000000000000000000002a";
    // Given with VMW_VmID first but expected with VMW_ContainerId first: metadata is written in
    // key order, not in the order it was filled.
    prepared.parentInfo.metadata = {{"VMW_VmID", "5021"}, {"VMW_ContainerId", "c-1"}};
    // The order is object id, logical, committed, unshared and the validity flag. The three sizes
    // all differ, so a swap shows: the body must give committed as 512, logical as 1024 and
    // unshared as 256.
    prepared.parentStats = {"naa.6000000000000000000000000000002a", 1024, 512, 256, true};
    prepared.snapshotId = "naa.6000000000000000000000000000002c";
    task.dataType = TYPE_PREPARE_SNAPSHOT_RESULT;
    task.result = &prepared;
    write(task);
    // The result carries its type through s0, while the records inside it use xsi. Mixing up the
    // two prefixes would break this match.
    EXPECT_NE(
        text.find("<n0:result s0:type=\"n0:PrepareSnapshotResult\"><n0:parentInfo xsi:type=\"n0:VirtualVolumeInfo\">"
                  "<n1:uniqueIdentifier>naa.6000000000000000000000000000002a</n1:uniqueIdentifier>"
                  "<n0:metadata xsi:type=\"n1:NameValuePair\"><n1:parameterName>VMW_ContainerId</n1:parameterName>"
                  "<n1:parameterValue>c-1</n1:parameterValue></n0:metadata>"
                  "<n0:metadata xsi:type=\"n1:NameValuePair\"><n1:parameterName>VMW_VmID</n1:parameterName>"
                  "<n1:parameterValue>5021</n1:parameterValue></n0:metadata>"
                  "<n0:vvolId>naa.6000000000000000000000000000002a</n0:vvolId></n0:parentInfo>"
                  "<n0:parentStats xsi:type=\"n0:SpaceStats\"><n0:committed>512</n0:committed>"
                  "<n0:logical>1024</n0:logical><n0:objectId>naa.6000000000000000000000000000002a</n0:objectId>"
                  "<n0:unshared>256</n0:unshared><n0:unsharedValid>true</n0:unsharedValid></n0:parentStats>"
                  "<n0:snapshotId>naa.6000000000000000000000000000002c</n0:snapshotId></n0:result>"),
        std::string::npos)
        << text;

    Vasa_BatchReturnStatusArray array;
    array.brsArray.resize(2);
    array.brsArray[0].uniqueId = "naa.1";
    array.brsArray[1].uniqueId = "naa.2";
    Owned refused(wst::invalid_argument("Invalid VVolId"));
    // The list gets another handle to the same error while refused keeps ownership. Clearing the
    // array later on therefore releases nothing that belongs to the test.
    array.brsArray[1].errorRes.error.push_back(refused.value);
    // Starting over with a new task drops the snapshot result and its type before the array is
    // attached.
    task = finished_task("prepareForBindingChange");
    task.dataType = TYPE_BATCH_RETURN_STATUS_ARRAY;
    task.result = &array;
    axiom_node_t *node = nullptr;
    Vasa_VASAFault fault;
    // Calls the writer directly because the fixture's write is tied to getTaskUpdate. The strings
    // are again taken before the tree is freed, here by hand.
    ASSERT_TRUE(ws2cpp_create_adbPrepareForBindingChangeResNode(env, task, &node, fault));
    const std::string body = wst::data_text(env, node);
    expect_valid(wst::to_xml(env, node));
    axiom_node_free_tree(node, env);
    // The entry without errors has no errorResult element, and the entry with one does. The array
    // result is marked with xsi and not with s0 as the snapshot result is, while the error inside
    // it does use s0.
    EXPECT_NE(body.find("<n0:result xsi:type=\"n0:BatchReturnStatusArray\"><n0:batchReturnStatusArray "
                        "xsi:type=\"n0:BatchReturnStatus\"><n0:uniqueId>naa.1</n0:uniqueId></n0:batchReturnStatusArray>"
                        "<n0:batchReturnStatusArray xsi:type=\"n0:BatchReturnStatus\"><n0:errorResult "
                        "xsi:type=\"n0:BatchErrorResult\"><n0:error s0:type=\"n1:InvalidArgument\">"),
              std::string::npos)
        << body;

    // Nothing to report leaves the result out instead of refusing the task.
    array.brsArray.clear();
    // dataType and result still point at the array, which is now empty. The task writer skips it,
    // although the array's own writer refuses an empty array when called directly.
    write(task);
    EXPECT_EQ(text.find("result"), std::string::npos) << text;
}

TEST_F(TaskXml, RecordsNoOperationProducesAreRefused) {
    Vasa_TaskInfo task = finished_task("createVirtualVolume");
    task.taskState = TASK_UNDEFINED;
    // Runs the refusal inside the log capture, so that one call checks the fault, the out node and
    // the log lines of both the task writer and the response writer.
    std::string logged = wst::logged_by(
        [&] { refuse(task, "ADB conversion error. Details: Invalid TaskState enum"); });
    EXPECT_NE(logged.find("ERROR ws2cpp_serialize_taskInfo: ws2cpp_get_taskStateEnumStr failed"), std::string::npos);
    EXPECT_NE(logged.find("ERROR ws2cpp_create_responseNode_with_taskInfo: ws2cpp_serialize_taskInfo failed"),
              std::string::npos);
    // A number cast into the enum takes the same path as TASK_UNDEFINED: it is refused and not
    // mapped to some default state.
    task.taskState = static_cast<Vasa_TaskStateEnum>(6);
    refuse(task, "ADB conversion error. Details: Invalid TaskState enum");

    task = finished_task("createVirtualVolume");
    Vasa_BatchReturnStatusArray unused;
    // The pointer is valid and the array exists, so the refusal comes from the kind alone: a batch
    // status list is not accepted as the result of a task.
    task.dataType = TYPE_BATCH_RETURN_STATUS_LIST;
    task.result = &unused;
    refuse(task, "ADB conversion error. Details: Invalid TaskInfo result dataType");

    // A malformed record inside the result fails the task, after its start was written.
    Vasa_PrepareSnapshotResult prepared;
    prepared.parentInfo.metadata = {{"k", "v"}};
    // Metadata is filled in and unshared keeps its default, which leaves the missing size as the
    // cause of this refusal.
    prepared.parentStats.logical = prepared.parentStats.committed = 1;  // unshared absent
    task.dataType = TYPE_PREPARE_SNAPSHOT_RESULT;
    task.result = &prepared;
    refuse(task, "ADB conversion error. Details: Nil value found in non-nillable property");
    // Now the other way round: 0 is an acceptable unshared size, and the cleared metadata makes
    // the same message come back for a different reason.
    prepared.parentStats.unshared = 0;
    prepared.parentInfo.metadata.clear();
    refuse(task, "ADB conversion error. Details: Nil value found in non-nillable property");

    // A set without members is a value with a type but nothing to write, so it is refused. An
    // entirely empty error value would simply have been left out.
    Owned empty_set(wst::set_of({}));
    task = finished_task("createVirtualVolume");
    task.error = &empty_set.value;
    refuse(task, "ADB conversion error. Details: Nil value found in non-nillable property, values list is empty");
}

TEST_F(TaskXml, TimesAreUtcWhateverTheZone) {
    // The pointer is kept only to tell an unset TZ from an empty one. The text is copied because
    // the string that getenv returns may change once setenv runs.
    const char *saved = std::getenv("TZ");
    std::string old = saved ? saved : "";
    // In May this zone is four hours behind UTC, so a writer using local time would give 09:07:09
    // instead of 13:07:09.
    setenv("TZ", "EST5EDT", 1);
    // Makes the C library take up the changed variable before the times are formatted.
    tzset();
    write(finished_task("createVirtualVolume"));
    // The old setting is put back before the result is checked, and an unset variable is unset
    // again and not left empty. Without this, later tests in the same process would run in the
    // wrong zone.
    if (saved) setenv("TZ", old.c_str(), 1); else unsetenv("TZ");
    tzset();
    EXPECT_NE(text.find("<n0:startTime>2024-05-01T13:07:09.000Z</n0:startTime>"), std::string::npos) << text;
}

TEST_F(TaskXml, CurrentTaskList) {
    axiom_node_t *node = nullptr;
    Vasa_VASAFault fault;
    ASSERT_TRUE(ws2cpp_create_adbGetCurrentTaskResNode(env, {}, &node, fault));
    std::string xml = wst::to_xml(env, node);
    axiom_node_free_tree(node, env);
    // With no tasks only the message namespace is declared, so the exact text also shows that
    // unused prefixes are left out. An empty list is a normal answer here, while the batch writers
    // refuse one.
    EXPECT_EQ(xml,
              "<n:getCurrentTaskResponse xmlns:n=\"http://com.vmware.vim.vasa/2.0/xsd\"></n:getCurrentTaskResponse>");
    expect_valid(xml);

    Vasa_TaskInfo first = finished_task("cloneVirtualVolume");
    Vasa_TaskInfo second = finished_task("revertVirtualVolume");
    first.taskId = "a:os:1";
    second.taskId = "a:os:2";
    second.taskState = TASK_RUNNING;
    // One task gets an error and the other a string result, so that both kinds of typed value
    // appear in one body and need the shared prefixes.
    Owned error(wst::not_found("gone"));
    std::string id = "naa.3";
    first.error = &error.value;
    second.dataType = TYPE_STRING;
    second.result = &id;
    // The tasks are copied into the list, but their pointers still lead to error and id above,
    // which outlive the call.
    ASSERT_TRUE(ws2cpp_create_adbGetCurrentTaskResNode(env, {first, second}, &node, fault));
    xml = wst::to_xml(env, node);
    const std::string body = wst::data_text(env, node);
    axiom_node_free_tree(node, env);
    expect_valid(xml);
    // The tasks must appear in list order, so the id ending in 1 has to come first.
    EXPECT_LT(body.find("a:os:1"), body.find("a:os:2"));
    for (const char *decl : {"xmlns:n0=", "xmlns:n1=", "xmlns:s0=", "xmlns:xs=", "xmlns:xsi="}) {
        size_t at = xml.find(decl);
        EXPECT_NE(at, std::string::npos) << decl;
        // Looks for the same declaration again from one character after the first match. Two tasks
        // that use the same namespaces must share a single declaration on the response element.
        EXPECT_EQ(xml.find(decl, at + 1), std::string::npos) << decl << " declared twice";
    }
}

TEST_F(TaskXml, NamedWritersNameTheirResponses) {
    using Writer = bool (*)(const axutil_env_t *, const Vasa_TaskInfo &, axiom_node_t **, Vasa_VASAFault &);
    // The named writers have one signature in common, so a single loop can call each of them with
    // an equal task and compare only the name of the response.
    const std::pair<Writer, const char *> writers[] = {
        {ws2cpp_create_adbCreateVVResNode, "createVirtualVolumeResponse"},
        {ws2cpp_create_adbCloneVVResNode, "cloneVirtualVolumeResponse"},
        {ws2cpp_create_adbFastCloneVVResNode, "fastCloneVirtualVolumeResponse"},
        {ws2cpp_create_adbPrepareSnapshotVVResNode, "prepareToSnapshotVirtualVolumeResponse"},
        {ws2cpp_create_adbGetTaskUpdateResNode, "getTaskUpdateResponse"},
        {ws2cpp_create_adbPrepareForBindingChangeResNode, "prepareForBindingChangeResponse"},
    };
    for (const auto &w : writers) {
        axiom_node_t *node = nullptr;
        Vasa_VASAFault fault;
        ASSERT_TRUE(w.first(env, finished_task("x"), &node, fault)) << w.second;
        const std::string xml = wst::to_xml(env, node);
        axiom_node_free_tree(node, env);
        // An ends-with test: the closing tag is the name plus 5 more characters, 4 before it and 1
        // after. For getTaskUpdateResponse, with 21 letters, it must begin 26 characters before
        // the end.
        EXPECT_EQ(xml.rfind(std::string("</n:") + w.second + ">"), xml.size() - std::strlen(w.second) - 5) << xml;
        expect_valid(xml);
    }
}

// ---- batch results ----

class BatchXml : public wst::SchemaTest {
protected:
    using Writer = bool (*)(const axutil_env_t *, const std::vector<Vasa_BatchReturnStatus> &, axiom_node_t **,
                            Vasa_VASAFault &);
    // The writer is passed in because the batch operations differ only in the response they name.
    // The data text is returned and the full body stays in the xml member, for checks on the
    // response element.
    std::string write(Writer writer, const std::vector<Vasa_BatchReturnStatus> &list) {
        axiom_node_t *node = nullptr;
        Vasa_VASAFault fault;
        EXPECT_TRUE(writer(env, list, &node, fault)) << fault.getMessage();
        if (!node) return "";
        xml = wst::to_xml(env, node);
        std::string text = wst::data_text(env, node);
        axiom_node_free_tree(node, env);
        expect_valid(xml);
        return text;
    }
    // Without errors the list stays empty and no errorResult element is written. The errors passed
    // in remain the property of the caller's Owned variables, so those must outlive the write.
    static Vasa_BatchReturnStatus status(const std::string &id, std::vector<Vasa_AnyType> errors = {}) {
        Vasa_BatchReturnStatus s;
        s.uniqueId = id;
        s.errorRes.error = std::move(errors);
        return s;
    }
    wst::Env env;
    std::string xml;
};

TEST_F(BatchXml, SnapshotAnswerWithOneInvalidArgument) {
    Owned error(wst::invalid_argument("Invalid VVolId"));
    const std::string text =
        write(ws2cpp_create_adbSnapshotVVResponseNode, {status("naa.6000000000000000000000000000002a", {error.value})});
    // The status has its errorResult before its uniqueId. The error is typed through s0, and its
    // message is a typed string as well.
    EXPECT_EQ(text,
              "<n:return xsi:type=\"n0:BatchReturnStatus\"><n0:errorResult xsi:type=\"n0:BatchErrorResult\">"
              "<n0:error s0:type=\"n1:InvalidArgument\"><n:Exception s0:type=\"xs:string\">Invalid VVolId"
              "</n:Exception></n0:error></n0:errorResult>"
              "<n0:uniqueId>naa.6000000000000000000000000000002a</n0:uniqueId></n:return>");
}

TEST_F(BatchXml, StatusesInListOrder) {
    EXPECT_EQ(write(ws2cpp_create_adbUnbindVVResponseNode, {status("naa.1")}),
              "<n:return xsi:type=\"n0:BatchReturnStatus\"><n0:uniqueId>naa.1</n0:uniqueId></n:return>");
    Owned a(wst::not_found("no such volume"));
    // With an empty message the fault has no Exception element, only its message id, as the
    // expected text below shows.
    Owned b(wst::storage_fault("E0003", {}, ""));
    const std::string text = write(ws2cpp_create_adbUnbindVVFromAllHostResponseNode,
                                   {status("naa.3"), status("", {a.value, b.value}), status("naa.1")});
    EXPECT_LT(text.find("naa.3"), text.find("naa.1"));
    EXPECT_NE(text.find("<n0:uniqueId></n0:uniqueId>"), std::string::npos) << text;
    EXPECT_NE(text.find("<n0:error s0:type=\"n1:NotFound\">"), std::string::npos) << text;
    EXPECT_NE(
        text.find("<n0:error s0:type=\"n1:StorageFault\"><n1:faultMessageId>E0003</n1:faultMessageId></n0:error>"),
        std::string::npos)
        << text;
    size_t returns = 0;
    // Each match is followed by a step of one so that the next search moves on. Closing tags do
    // not count, because the pattern includes the opening bracket and the space before the
    // attributes.
    for (size_t at = 0; (at = text.find("<n:return ", at)) != std::string::npos; ++at) ++returns;
    EXPECT_EQ(returns, 3u);
    // No attribute of a data namespace on the response element, and xsi means the instance namespace.
    EXPECT_EQ(xml.find("n0:type"), std::string::npos) << xml;
    EXPECT_NE(xml.find("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""), std::string::npos);
}

TEST_F(BatchXml, ErrorWithoutContentIsAnEmptyElement) {
    // In a batch status an empty error keeps its place as an element without type or content. In a
    // task the same value would make the element disappear.
    Vasa_AnyType none;
    EXPECT_EQ(write(ws2cpp_create_adbBindingChangeCompleteResponseNode, {status("naa.1", {none})}),
              "<n:return xsi:type=\"n0:BatchReturnStatus\"><n0:errorResult xsi:type=\"n0:BatchErrorResult\">"
              "<n0:error></n0:error></n0:errorResult><n0:uniqueId>naa.1</n0:uniqueId></n:return>");
}

TEST_F(BatchXml, EveryWriterNamesItsResponse) {
    const std::pair<Writer, const char *> writers[] = {
        {ws2cpp_create_adbUnbindVVResponseNode, "unbindVirtualVolumeResponse"},
        {ws2cpp_create_adbUnbindVVFromAllHostResponseNode, "unbindVirtualVolumeFromAllHostResponse"},
        {ws2cpp_create_adbBindingChangeCompleteResponseNode, "bindingChangeCompleteResponse"},
        {ws2cpp_create_adbCancelBindingChangeResponseNode, "cancelBindingChangeResponse"},
        {ws2cpp_create_adbSnapshotVVResponseNode, "snapshotVirtualVolumeResponse"},
    };
    for (const auto &w : writers) {
        write(w.first, {status("naa.1")});
        // Position 0 together with the trailing space pins the complete name. Without the space,
        // unbindVirtualVolumeResponse would also match a longer name that starts the same way.
        EXPECT_EQ(xml.find(std::string("<n:") + w.second + " "), 0u) << xml;

        axiom_node_t *const sentinel = reinterpret_cast<axiom_node_t *>(0x1);
        axiom_node_t *node = sentinel;
        Vasa_VASAFault fault;
        // A batch answer needs at least one status, so an empty list is refused with a message of
        // its own and the out node is left alone.
        EXPECT_FALSE(w.first(env, {}, &node, fault));
        EXPECT_EQ(node, sentinel);
        EXPECT_EQ(fault.getMessageId(), "CE0009");
        EXPECT_EQ(fault.getMessage(),
                  "ADB conversion error. Details: Nil value found in non-nillable property, return list is empty");
    }
}

TEST_F(BatchXml, RecordWritersOnTheirOwn) {
    // Stands in for the state a response writer would normally pass down: the output buffer, the
    // element, the declared namespaces and the next free prefix number. This lets the record
    // writers be called alone.
    wst::Body body(env);
    Vasa_VASAFault fault;
    Vasa_VirtualVolumeInfo info;
    info.vvolId = "naa.9";
    info.metadata = {{"b", "2"}, {"a", "1"}};
    // The tag is left open on purpose: the record writer adds its type attribute, closes the
    // bracket and writes the children. Only the end tag is added afterwards.
    body.put("<n:v");
    ASSERT_TRUE(
        ws2cpp_serialize_vvolInfo(env, info, body.data, body.element, body.namespaces, &body.next_ns_index, fault));
    body.put("</n:v>");
    // The metadata was given as b then a and comes out as a then b. The unique identifier was
    // never set and leaves no element.
    EXPECT_EQ(body.text(),
              "<n:v xsi:type=\"n0:VirtualVolumeInfo\"><n0:metadata xsi:type=\"n1:NameValuePair\"><n1:parameterName>a"
              "</n1:parameterName><n1:parameterValue>1</n1:parameterValue></n0:metadata><n0:metadata "
              "xsi:type=\"n1:NameValuePair\"><n1:parameterName>b</n1:parameterName><n1:parameterValue>2"
              "</n1:parameterValue></n0:metadata><n0:vvolId>naa.9</n0:vvolId></n:v>");

    Vasa_BatchReturnStatusArray empty;
    // Called directly, the array writer refuses an empty array, so the task writer has to check
    // for that case before calling it. The expected message ends in a space, which the exact
    // comparison includes.
    EXPECT_FALSE(ws2cpp_serialize_batchReturnStatusArray(env, empty, body.data, body.element, body.namespaces,
                                                         &body.next_ns_index, fault));
    EXPECT_EQ(
        fault.getMessage(),
        "ADB conversion error. Details: Nil value found in non-nillable property, batchReturnStatusArray is empty ");

    // An unshared size of -1 counts as absent and is refused even though the flag already says the
    // size is not valid. Both other sizes are set, so they are not the cause.
    Vasa_SpaceStats stats{"naa.9", 1, 1, -1, false};
    // The body still holds what the earlier calls wrote, but it is not read again. The fault is
    // overwritten by the failing call, so the message checked next belongs to this one.
    EXPECT_FALSE(ws2cpp_serialize_spaceStats(env, stats, body.data, body.element, body.namespaces, &body.next_ns_index,
                                             fault));
    EXPECT_EQ(fault.getMessage(), "ADB conversion error. Details: Nil value found in non-nillable property");
}

}  // namespace
