// Task records, the provider task store and the array task mapping, without an array.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "util_fixture.h"
#include "vasa_common_objs.h"
#include "vasa_config.h"
#include "vasa_paths.h"
#include "vasa_task/vasa_task_container.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_task/vasa_task_info.h"
#include "vasa_task/vasa_task_map.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

// Fixed array id behind the expected strings in these tests: task ids start with it, as in
// "1234:os:42", and the array reference repeats it at both ends, as in "1234:array:1234".
std::string array_id() { return "1234"; }

// Base fixture for tests that need an array id or the test clock. Each test starts with the id
// source installed and leaves the clock without an offset.
class TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        vasa_task_set_array_id_source(array_id);
    }
    // A test may have moved the clock by an offset. Without the reset the offset would carry over
    // into the next test.
    void TearDown() override { vp_reset_clock(); }

    // Runs `step` with the current second until the clock did not move on meanwhile, and returns
    // that second: the test clock only moves by offsets, and a boundary second must not tick away
    // under a test.
    template <class Step>
    static time_t in_one_second(Step step) {
        // The step can run more than once, so it must cope with its own earlier pass: one caller
        // frees the record before building it again, another empties the store first.
        for (;;) {
            const time_t now = vp_now();
            step(now);
            // A step that moves the clock has to move it back by the same amount before it
            // returns. Otherwise this comparison fails on each pass and the loop does not end.
            if (vp_now() == now) return now;
        }
    }
};

// The number after the kind.
long number_of(const std::string &id) { return std::stol(id.substr(id.rfind(':') + 1)); }

// ---- ids and builders ----

TEST_F(TaskTest, ArrayTaskRecordReadsTheNumberAsAtoiAndReportsNowAsEstimate) {
    // Leading zeros vanish and reading stops at the first character that is not a digit: "0042"
    // gives 42 and "57 more" gives 57. Text without a leading number, such as "x9" or "", gives 0
    // and is still accepted.
    struct Case {
        const char *arrayTaskId;
        const char *id;
    } cases[] = {{"0042", "1234:os:42"}, {"x9", "1234:os:0"}, {"57 more", "1234:os:57"}, {"", "1234:os:0"}};
    for (const Case &c : cases) {
        Vasa_TaskInfo info;
        std::string *result = nullptr;
        const time_t now = in_one_second([&](time_t) {
            // On a repeated pass the record still holds the string of the pass before, so it is
            // released first. On the first pass the call gets a record that was never filled.
            free_Vasa_TaskInfo(&info);
            result = new std::string("naa.60002ac0000000000000000100000001");
            EXPECT_TRUE(buildArrayTaskInfo("cloneVirtualVolume", nullptr, 0, TYPE_STRING, c.arrayTaskId, result, info));
        });
        EXPECT_EQ(info.taskId, c.id);
        EXPECT_EQ(info.arrayId, "1234:array:1234");
        EXPECT_EQ(info.name, "cloneVirtualVolume");
        // The pointers are compared, not the texts: the record takes over the caller's string
        // itself, and the free at the end of the loop body ends its use.
        EXPECT_EQ(info.result, result);
        EXPECT_EQ(info.dataType, TYPE_STRING);
        EXPECT_EQ(info.startTime, now);
        // The time passed in was 0 and the current second comes out. buildVasaTaskInfo in the next
        // test keeps the now + 60 it is given.
        EXPECT_EQ(info.estimatedTimeToComplete, now);  // the writers refuse 0
        EXPECT_TRUE(info.cancelable);
        EXPECT_FALSE(info.cancelled);
        EXPECT_EQ(info.progress, 0);
        EXPECT_TRUE(info.progressUpdateAvailable);
        EXPECT_EQ(info.taskState, TASK_RUNNING);
        free_Vasa_TaskInfo(&info);
    }
}

TEST_F(TaskTest, PhantomAndProviderRecords) {
    Vasa_TaskInfo phantom, provider;
    // The parameter of the lambda hides the outer variable of the same name, which has no value
    // until in_one_second returns. The phantom record is built first, and the number check below
    // depends on that order.
    const time_t now = in_one_second([&](time_t now) {
        EXPECT_TRUE(buildPhantomTaskInfo("resizeVirtualVolume", nullptr, TYPE_NONE, nullptr, phantom));
        EXPECT_TRUE(buildVasaTaskInfo("work", nullptr, now + 60, TYPE_NONE, nullptr, provider));
    });
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with". The number itself is left open and only compared between the two ids.
    EXPECT_EQ(phantom.taskId.rfind("1234:ph:", 0), 0u) << phantom.taskId;
    EXPECT_EQ(provider.taskId.rfind("1234:vp:", 0), 0u) << provider.taskId;
    // Both kinds draw from one sequence, so a provider id made right after a phantom id has the
    // next number. A repeated pass moves both numbers but keeps the difference at 1.
    EXPECT_EQ(number_of(provider.taskId), number_of(phantom.taskId) + 1);
    // A phantom record is finished from the start: success, 100 percent, nothing to cancel, and an
    // estimate equal to its start time.
    EXPECT_EQ(phantom.taskState, TASK_SUCCESS);
    EXPECT_EQ(phantom.progress, 100);
    EXPECT_FALSE(phantom.progressUpdateAvailable);
    EXPECT_FALSE(phantom.cancelable);
    EXPECT_EQ(phantom.startTime, now);
    EXPECT_EQ(phantom.estimatedTimeToComplete, now);
    EXPECT_EQ(phantom.arrayId, "1234:array:1234");
    EXPECT_EQ(provider.taskState, TASK_RUNNING);
    EXPECT_EQ(provider.estimatedTimeToComplete, now + 60);
    EXPECT_FALSE(provider.cancelable);
    EXPECT_TRUE(provider.progressUpdateAvailable);
}

TEST_F(TaskTest, ErrorDefaultsChangeOnlyStateTypeResultAndError) {
    Vasa_TaskInfo info;
    ASSERT_TRUE(buildArrayTaskInfo("revertVirtualVolume", nullptr, 0, TYPE_STRING, "7", nullptr, info));
    Vasa_TaskInfo before = info;
    Vasa_AnyType error;
    info.error = &error;  // dropped, not freed: the caller still holds it
    // The record is changed in place and returned by reference, so the call can be used inside a
    // larger expression without making a copy.
    Vasa_TaskInfo &same = setTaskErrorDefaults(info);
    EXPECT_EQ(&same, &info);
    EXPECT_EQ(info.taskState, TASK_ERROR);
    EXPECT_EQ(info.dataType, TYPE_NONE);
    EXPECT_EQ(info.result, nullptr);
    EXPECT_EQ(info.error, nullptr);
    EXPECT_EQ(info.taskId, before.taskId);
    EXPECT_EQ(info.name, before.name);
    EXPECT_EQ(info.startTime, before.startTime);
    EXPECT_EQ(info.estimatedTimeToComplete, before.estimatedTimeToComplete);
    EXPECT_EQ(info.cancelable, before.cancelable);
    EXPECT_EQ(info.progress, before.progress);
    EXPECT_EQ(info.arrayId, before.arrayId);
}

// ---- VasaTaskInfo ----

TEST_F(TaskTest, StoredTaskConstructorsStateStampsAndCopies) {
    VasaTaskInfo plain("1234:vp:9", "work");
    EXPECT_EQ(plain.getState(), TASK_QUEUED);
    // The short constructor leaves progress at -1, while the five-argument one below starts it at
    // 0. Both begin as queued.
    EXPECT_EQ(plain.getProgress(), -1);
    VasaTaskInfo full("1234:vp:10", "work", 100, true, true);
    EXPECT_EQ(full.getState(), TASK_QUEUED);
    EXPECT_EQ(full.getProgress(), 0);
    EXPECT_EQ(full.getStartTime(), 100);
    EXPECT_EQ(full.getEstTimeCompletion(), 0);
    EXPECT_TRUE(full.getCancelable());
    EXPECT_EQ(full.getQueriedTime(), 0);
    EXPECT_FALSE(full.getQueryCompletion());

    // Only the move to TASK_RUNNING is seen to stamp the start time. Going to TASK_SUCCESS keeps
    // the 100 from the constructor, and the later move to running replaces it with the current
    // second.
    full.setState(TASK_SUCCESS);
    EXPECT_EQ(full.getStartTime(), 100);
    const time_t now = in_one_second([&](time_t) { full.setState(TASK_RUNNING); });
    EXPECT_EQ(full.getStartTime(), now);

    std::string result = "r";
    full.setResult(TYPE_STRING, &result);
    full.setQueriedTime(5);
    VasaTaskInfo copy(full);
    EXPECT_EQ(copy.getResult(), &result);  // shared, not duplicated
    EXPECT_EQ(copy.getQueriedTime(), 5);
    EXPECT_EQ(copy.getTaskId(), "1234:vp:10");
    // Assigning a task to itself must leave its strings intact, so the id is read again
    // afterwards.
    copy = copy;
    EXPECT_EQ(copy.getTaskId(), "1234:vp:10");

    Vasa_TaskInfo out;
    // copyToTaskStruct writes the fields of the stored task and leaves arrayId as it was. A caller
    // that needs the array reference has to fill it in separately.
    out.arrayId = "kept";
    copy.copyToTaskStruct(out);
    EXPECT_EQ(out.arrayId, "kept");
    EXPECT_EQ(out.taskId, "1234:vp:10");
    EXPECT_EQ(out.taskState, TASK_RUNNING);
    EXPECT_EQ(out.dataType, TYPE_STRING);
    EXPECT_EQ(out.result, &result);
    EXPECT_TRUE(out.cancelable);
}

// ---- the store ----

class TaskStoreTest : public TaskTest {
protected:
    // The path root is set before limits() runs, because that call makes the store load its limits
    // again from the file under this root. The values 2000 and 1500 are far above what the other
    // tests store.
    void SetUp() override {
        TaskTest::SetUp();
        vp_set_path_root(root.dir);
        limits("2000", "1500");
    }
    // The store and the configuration are single instances that outlive a test. Both are cleared
    // here so that tasks and limits do not reach the next test, and the base fixture is torn down
    // last.
    void TearDown() override {
        store().cleanTasks();
        VasaConfig::destroyInstance();
        vp_set_path_root("");
        TaskTest::TearDown();
    }
    // Writes the limits as plain text, so a test can also pass a word instead of a number. The
    // order matters: write the file, drop the loaded configuration, then let the store read its
    // limits again.
    void limits(const std::string &active, const std::string &notQueried) {
        vptest::spit(root + "/etc/zizuru/vasa.conf",
                     "vp.max.active.task = " + active + "\nvp.max.queried.task = " + notQueried + "\n");
        VasaConfig::destroyInstance();
        store().reloadLimits();
    }
    static VasaTaskContainer &store() { return *VasaTaskContainer::getInstance(); }
    // A stored task of `uuid` in `state`, started at `start`.
    static bool add(const std::string &uuid, const std::string &id, Vasa_TaskStateEnum state = TASK_QUEUED,
                    time_t start = -1, bool cancelable = true) {
        // -1 stands for "now" and is resolved at the call, after any clock offset the test has
        // set. Tests that care about age pass a start of their own.
        if (start == -1) start = vp_now();
        // A refusal by the store is handed back as false, which is how the limit tests see a full
        // store. In that case no state is set.
        if (!store().createTaskInfo(uuid, VasaTaskInfo(id, "work", start, cancelable, true))) return false;
        if (state != TASK_QUEUED) {
            // A new task is always queued, so another state needs this second call. With
            // TASK_RUNNING the call also stamps the start time, so the `start` given to this
            // helper does not survive.
            EXPECT_TRUE(store().setTaskState(uuid, id, state));
        }
        return true;
    }
    // Looks a task up by client and id together and discards the copy. The same id under another
    // client does not count as found.
    static bool has(const std::string &uuid, const std::string &id) {
        VasaTaskInfo info;
        return store().getVasaTaskInfo(uuid, id, info);
    }
    vptest::Root root;
};

TEST_F(TaskStoreTest, EmptyStoreFindsNothing) {
    TaskVector running;
    EXPECT_FALSE(has("c1", "1234:vp:1"));
    EXPECT_FALSE(store().removeTask("c1", "1234:vp:1"));
    EXPECT_FALSE(store().cancelVasaTask("c1", "1234:vp:1", true));
    // Having no running tasks is a success with an empty list, even for a client the store does
    // not know. Only the empty client id below is refused.
    EXPECT_TRUE(store().getCurrentVasaTask("c1", running));
    EXPECT_TRUE(running.empty());
    EXPECT_FALSE(store().getCurrentVasaTask("", running));
}

TEST_F(TaskStoreTest, CurrentTasksAreTheRunningOnesOfEveryClientInUuidOrder) {
    ASSERT_TRUE(add("c2", "1234:vp:1", TASK_RUNNING));
    ASSERT_TRUE(add("c1", "1234:vp:2", TASK_RUNNING));
    ASSERT_TRUE(add("c1", "1234:vp:3"));                 // queued
    ASSERT_TRUE(add("c1", "1234:vp:4", TASK_SUCCESS));   // finished
    TaskVector running;
    // The caller c3 owns nothing and still gets both running tasks, so the client id does not
    // filter the list. c1's task comes before c2's although it was added later.
    ASSERT_TRUE(store().getCurrentVasaTask("c3", running));
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0].getTaskId(), "1234:vp:2");
    EXPECT_EQ(running[1].getTaskId(), "1234:vp:1");
}

TEST_F(TaskStoreTest, CancelRemovesOnlyTheOwnersUnfinishedCancelableTask) {
    ASSERT_TRUE(add("c1", "1234:vp:1", TASK_SUCCESS));
    ASSERT_TRUE(add("c1", "1234:vp:2", TASK_RUNNING, -1, false));
    ASSERT_TRUE(add("c1", "1234:vp:3", TASK_RUNNING));
    // Three refusals, each for one reason: the task has succeeded, it is not cancelable, or
    // another client asks. All three tasks must still be there afterwards.
    EXPECT_FALSE(store().cancelVasaTask("c1", "1234:vp:1", true));
    EXPECT_FALSE(store().cancelVasaTask("c1", "1234:vp:2", true));
    EXPECT_FALSE(store().cancelVasaTask("c2", "1234:vp:3", true));
    EXPECT_TRUE(has("c1", "1234:vp:1"));
    EXPECT_TRUE(has("c1", "1234:vp:2"));
    EXPECT_TRUE(has("c1", "1234:vp:3"));
    EXPECT_TRUE(store().cancelVasaTask("c1", "1234:vp:3", true));
    // A successful cancel takes the task out of the store; it does not stay behind with a
    // cancelled mark.
    EXPECT_FALSE(has("c1", "1234:vp:3"));
}

TEST_F(TaskStoreTest, SettersNeedIdsAValueAndAMatch) {
    ASSERT_TRUE(add("c1", "1234:vp:1"));
    Vasa_AnyType error;
    std::string result;
    // The task exists and the ids match, so the null value alone causes the refusal. The two state
    // calls after it fail on the ids: one client id is empty, the other belongs to a different
    // client.
    EXPECT_FALSE(store().setTaskError("c1", "1234:vp:1", nullptr));
    EXPECT_FALSE(store().setTaskResult("c1", "1234:vp:1", TYPE_STRING, nullptr));
    EXPECT_FALSE(store().setTaskState("", "1234:vp:1", TASK_RUNNING));
    EXPECT_FALSE(store().setTaskState("c2", "1234:vp:1", TASK_RUNNING));
    EXPECT_TRUE(store().setTaskError("c1", "1234:vp:1", &error));
    EXPECT_TRUE(store().setTaskResult("c1", "1234:vp:1", TYPE_STRING, &result));
    VasaTaskInfo info;
    ASSERT_TRUE(store().getVasaTaskInfo("c1", "1234:vp:1", info));
    // The same pointers come back, so the store shares the error and the result with whoever set
    // them and makes no copies.
    EXPECT_EQ(info.getError(), &error);
    EXPECT_EQ(info.getResult(), &result);
}

TEST_F(TaskStoreTest, PruningKeepsAFinishedTaskOf7200SecondsAndDropsOneOf7201) {
    in_one_second([&](time_t now) {
        // The step may be repeated when the second changes, and the same ids are then added again,
        // so each pass starts from an empty store.
        store().cleanTasks();
        // The limit is exclusive: an age of exactly 7200 seconds is kept and 7201 is dropped. This
        // is why the whole step has to run within one second.
        ASSERT_TRUE(add("c1", "1234:vp:1", TASK_SUCCESS, now - 7200));
        ASSERT_TRUE(add("c1", "1234:vp:2", TASK_ERROR, now - 7201));
        // Age counts only for finished tasks. This one is queued and 100000 seconds old and stays,
        // as does the running task below.
        ASSERT_TRUE(add("c1", "1234:vp:3", TASK_QUEUED, now - 100000));
        // Belongs to a second client, to show that one pruning call goes through the tasks of all
        // clients.
        ASSERT_TRUE(add("c2", "1234:vp:4", TASK_SUCCESS, now - 7201));
        // setTaskState(TASK_RUNNING) stamps the start: run the clock back for it.
        ASSERT_TRUE(add("c2", "1234:vp:5"));
        vp_advance_clock(-100000);
        ASSERT_TRUE(store().setTaskState("c2", "1234:vp:5", TASK_RUNNING));
        // Moves the clock forward again before pruning, so that ages are measured from the real
        // second and in_one_second finds the clock where it left it.
        vp_advance_clock(100000);
        store().removeOldContainerTasks();
    });
    EXPECT_TRUE(has("c1", "1234:vp:1"));
    EXPECT_FALSE(has("c1", "1234:vp:2"));
    EXPECT_TRUE(has("c1", "1234:vp:3"));
    EXPECT_FALSE(has("c2", "1234:vp:4"));
    EXPECT_TRUE(has("c2", "1234:vp:5"));
}

TEST_F(TaskStoreTest, LimitsRefuseAFullStoreAndPruneWhenReached) {
    // Three queued tasks fill this store, so the fourth add has to trigger pruning before it is
    // refused.
    limits("3", "1");
    ASSERT_TRUE(add("c1", "1234:vp:1"));
    ASSERT_TRUE(add("c1", "1234:vp:2"));
    ASSERT_TRUE(add("c1", "1234:vp:3"));
    EXPECT_FALSE(add("c1", "1234:vp:4"));  // pruned, nothing old enough
    EXPECT_FALSE(has("c1", "1234:vp:4"));

    // A finished task past the age makes room when the limit is reached.
    ASSERT_TRUE(store().setTaskState("c1", "1234:vp:1", TASK_SUCCESS));
    // The finished task is now at least 7201 seconds old. The next add finds three tasks, prunes
    // this one and fits in as the third. The two queued tasks are just as old but stay.
    vp_advance_clock(7201);
    EXPECT_TRUE(add("c1", "1234:vp:5"));
    EXPECT_FALSE(has("c1", "1234:vp:1"));

    for (const char *limit : {"0", "none"}) {
        // The store is emptied first, so the refusal can come only from the limit. A limit of 0
        // and one that is not a number both mean that nothing is accepted.
        store().cleanTasks();
        limits(limit, "1500");
        EXPECT_FALSE(add("c1", "1234:vp:6")) << limit;
    }
}

// Tasks leaving by every path (removed while queued, cancelled after an error, set finished twice)
// leave the store refusing exactly at its limit.
TEST_F(TaskStoreTest, CountsFollowWhatTheStoreHolds) {
    limits("2", "100");
    ASSERT_TRUE(add("c1", "1234:vp:1"));
    ASSERT_TRUE(add("c1", "1234:vp:2"));
    ASSERT_TRUE(store().removeTask("c1", "1234:vp:1"));  // queued: an active task leaves
    ASSERT_TRUE(add("c1", "1234:vp:3", TASK_ERROR));
    ASSERT_TRUE(store().cancelVasaTask("c1", "1234:vp:3", true));  // finished, not successful
    // Fits only if both departures were counted: the store held one task after the removal and
    // again after the cancel. With this one it holds vp:2 and vp:4, which is the limit of 2.
    ASSERT_TRUE(add("c1", "1234:vp:4"));
    EXPECT_FALSE(add("c1", "1234:vp:5"));
    ASSERT_TRUE(store().setTaskState("c1", "1234:vp:4", TASK_SUCCESS));
    ASSERT_TRUE(store().setTaskState("c1", "1234:vp:4", TASK_SUCCESS));  // no second move
    // A finished task keeps its place until it is pruned or removed. vp:2 is queued and vp:4 is
    // finished, which still makes two, and vp:4 is too young to be pruned.
    EXPECT_FALSE(add("c1", "1234:vp:5"));
}

// ---- array task mapping ----

TEST_F(TaskTest, TaskIdHelpers) {
    std::string n;
    getOSTaskId("1234:os:57", n);
    EXPECT_EQ(n, "57");
    getOSTaskId("nocolon", n);
    // Without a colon the whole text is handed back unchanged, so the helper also accepts a bare
    // number.
    EXPECT_EQ(n, "nocolon");
    EXPECT_TRUE(isOSTask("x:os:1"));
    // The ":os:" marker counts with nothing in front of it and with ":vp:" later in the same text.
    EXPECT_TRUE(isOSTask(":os:1234:vp:1"));
    EXPECT_FALSE(isVasaTask("1234:ph:1"));
    EXPECT_TRUE(isPhantomTask("1234:ph:1"));
    EXPECT_TRUE(isVasaTask("1234:vp:1"));
}

TEST(TaskNumber, OnlyOneToTenDigitsWrittenBackFromTheNumber) {
    // The length limit counts characters, not value: "0000000042" passes as 42, while one more
    // leading zero fails. The largest accepted value, 9999999999, does not fit in 32 bits. Unlike
    // the record builder, this check wants digits from the first character to the last, so signs,
    // spaces and line ends are refused.
    struct Case {
        std::string value;
        bool ok;
        const char *number;
    } cases[] = {
        {"42", true, "42"},
        {"0042", true, "42"},
        {"0000000042", true, "42"},
        {"9999999999", true, "9999999999"},
        {"0", true, "0"},
        {"00000000042", false, ""},   // leading zeros beyond ten digits
        {"12345678901", false, ""},
        {"", false, ""},
        {"4}", false, ""},
        {"4 }\n{removevv x", false, ""},
        {"4\n", false, ""},
        {"abc", false, ""},
        {"12a", false, ""},
        {"-4", false, ""},
        {"+4", false, ""},
        {" 4", false, ""},
    };
    for (const Case &c : cases) {
        std::string number = "untouched";
        EXPECT_EQ(vasa_task_number(c.value, number), c.ok) << c.value;
        // On a refusal the output keeps its old content, so a caller has to check the return value
        // before using it.
        EXPECT_EQ(number, c.ok ? c.number : "untouched") << c.value;
    }
}

TEST(TaskNames, TypeAndNameTables) {
    struct Case {
        const char *type;
        const char *name;
        Tasks_ResultDataTypeEnum data;
    } cases[] = {
        {"vv_copy", "cloneVirtualVolume", TYPE_STRING},
        {"move_region", "updateStorageProfileForVirtualVolume", TYPE_NONE},
        {"convert_vv", "updateStorageProfileForVirtualVolume", TYPE_NONE},
        {"promote_sv", "revertVirtualVolume", TYPE_NONE},
        {"copy_diffs", "kept", TYPE_NONE},
    };
    for (const Case &c : cases) {
        // "kept" shows whether a mapping wrote anything. A task type outside the table, here
        // copy_diffs, leaves the caller's name alone.
        std::string name = "kept";
        mapOSTaskTypeToVPName(c.type, name);
        EXPECT_EQ(name, c.name) << c.type;
        std::string other = "kept";
        mapOSNameToVPName(c.type, other);
        EXPECT_EQ(other, c.name);
        // Starts from a type that no row expects, so a call that wrote nothing would be noticed.
        // The unmapped name "kept" must give TYPE_NONE.
        Tasks_ResultDataTypeEnum type = TYPE_BATCH_RETURN_STATUS_LIST;
        setResultDataType(name, type);
        EXPECT_EQ(type, c.data) << c.type;
    }
    // The way back is not a full inverse: convert_vv and move_region share one operation name, and
    // that name leads back to move_region only.
    struct Back {
        const char *name;
        const char *type;
    } back[] = {{"cloneVirtualVolume", "vv_copy"},
                {"updateStorageProfileForVirtualVolume", "move_region"},
                {"revertVirtualVolume", "promote_sv"},
                {"createVirtualVolume", "kept"}};
    for (const Back &b : back) {
        std::string type = "kept", other = "kept";
        mapVPNameToOSTaskType(b.name, type);
        mapVPNameToOSName(b.name, other);
        EXPECT_EQ(type, b.type);
        EXPECT_EQ(other, b.type);
    }
    struct Result {
        const char *name;
        Tasks_ResultDataTypeEnum type;
    } results[] = {{"createVirtualVolume", TYPE_STRING},
                   {"fastCloneVirtualVolume", TYPE_STRING},
                   {"prepareToSnapshotVirtualVolume", TYPE_PREPARE_SNAPSHOT_RESULT},
                   {"prepareForBindingChange", TYPE_BATCH_RETURN_STATUS_ARRAY},
                   {"", TYPE_NONE}};
    for (const Result &r : results) {
        Tasks_ResultDataTypeEnum type = TYPE_STRING;
        setResultDataType(r.name, type);
        EXPECT_EQ(type, r.type) << r.name;
    }
}

TEST(TaskTimes, LocalTimeWithATrailingZoneNameAndUnreadableTexts) {
    struct tm want;
    std::memset(&want, 0, sizeof want);
    // tm_year counts from 1900 and tm_mon from 0, so month 5 is June.
    want.tm_year = 2015 - 1900;
    want.tm_mon = 5;
    want.tm_mday = 9;
    want.tm_hour = 10;
    want.tm_min = 23;
    want.tm_sec = 45;
    // -1 lets mktime decide whether daylight saving applies, so the expected value is right in
    // whatever zone the test runs.
    want.tm_isdst = -1;
    const time_t expected = std::mktime(&want);
    // The zone name is ignored and the time is read as local: with or without "PDT" the same
    // second results.
    for (const char *text : {"2015-06-09 10:23:45 PDT", "2015-06-09 10:23:45", "2015-06-09 10:23:45 Pacific Standard"}) {
        time_t t = 1;
        convertStringToTime_t(text, t);
        EXPECT_EQ(t, expected) << text;
    }
    for (const char *text : {"", "yesterday", "2015-06-09", "10:23:45 2015-06-09", "2015/06/09 10:23:45"}) {
        // The 1 must survive: a date alone, the wrong order or other separators write nothing, so
        // the caller's earlier time stays in place.
        time_t t = 1;
        convertStringToTime_t(text, t);
        EXPECT_EQ(t, 1) << text;
    }
}

TEST(TaskStates, WordsAndFlags) {
    struct Case {
        const char *word;
        Vasa_TaskStateEnum state;
    } cases[] = {{"active", TASK_RUNNING}, {"done", TASK_SUCCESS}, {"failed", TASK_ERROR}, {"", TASK_QUEUED},
                 {"Active", TASK_QUEUED}};
    // The words are matched with their case, so "Active" is not "active". Unknown words and the
    // empty text end as TASK_QUEUED, the value each round starts with.
    for (const Case &c : cases) {
        Vasa_TaskStateEnum state = TASK_QUEUED;
        convertOSTaskState(c.word, state);
        EXPECT_EQ(state, c.state) << c.word;
    }
    // The order of the calls carries the proof: value is true before the empty text, "0" then
    // turns it false, and "1x" must really write true to bring it back.
    bool value = true;
    convertTaskStringToBool("", value);
    EXPECT_TRUE(value);
    convertTaskStringToBool("0", value);
    EXPECT_FALSE(value);
    convertTaskStringToBool("1x", value);
    EXPECT_TRUE(value);
}

// A row in the form the array reports it, with all fields as text. Phase 1 of 1 and step 0 of 5
// give progress 0, and the detail text is what an error value later carries.
QorTaskType row(const char *type, const char *errid, const char *done, const char *err = "") {
    QorTaskType t;
    t.taskid = "57";
    t.type = type;
    t.errid = errid;
    t.done = done;
    t.err = err;
    t.curr_phase = "1";
    t.max_phase = "1";
    t.curr_step = "0";
    t.max_step = "5";
    t.start_time = "2015-06-09 10:23:45 PDT";
    t.detail = "disk gone";
    return t;
}

TEST_F(TaskTest, ProgressFromPhasesAndSteps) {
    // The expected numbers count only what lies before the current phase and step. In the first
    // row (2-1)/4 gives 25, (3-1)/10 gives 20 percent of a phase that is a quarter of the task, so
    // 5 more, 30 in all. Step 5 of 5 therefore shows 80, not 100. Results below zero, as for step
    // 0, are reported as 0, and a maximum of 0 makes progress unavailable.
    struct Case {
        const char *cp, *mp, *cs, *ms;
        int progress;
        bool available;
    } cases[] = {
        {"2", "4", "3", "10", 30, true},  // a = 25, b = 0.25 * 20
        {"1", "1", "0", "5", 0, true},
        {"1", "1", "5", "5", 80, true},
        {"1", "1", "3", "0", 0, false},   // max_step 0
        {"1", "0", "3", "5", 0, false},
        {"x", "2", "", "4", 0, true},
        {"3", "3", "11", "11", 96, true},
    };
    for (const Case &c : cases) {
        QorTaskType t = row("vv_copy", "0", "0");
        t.curr_phase = c.cp;
        t.max_phase = c.mp;
        t.curr_step = c.cs;
        t.max_step = c.ms;
        Vasa_TaskInfo info;
        info.estimatedTimeToComplete = 5;
        copyQorTaskInfoToVasaTaskInfo(t, info);
        EXPECT_EQ(info.taskState, TASK_RUNNING);
        EXPECT_EQ(info.progress, c.progress) << c.cp << "/" << c.mp << " " << c.cs << "/" << c.ms;
        EXPECT_EQ(info.progressUpdateAvailable, c.available) << c.cp << "/" << c.mp << " " << c.cs << "/" << c.ms;
        EXPECT_TRUE(info.cancelable);
        EXPECT_EQ(info.estimatedTimeToComplete, 5);  // not touched while running
        EXPECT_EQ(info.error, nullptr);
    }
}

TEST_F(TaskTest, StateFromErridDoneAndErr) {
    struct Case {
        const char *type, *errid, *done, *err;
        Vasa_TaskStateEnum state;
        // Follows the err text alone. It is set for running and unknown rows too, and turns a row
        // into an error only once the task is done.
        bool cancelled;
        // -1 goes with TASK_UNKNOWN, which results when errid or done is empty.
        int progress;
        bool error;
        // True only for running vv_copy and promote_sv rows. The other types cannot be cancelled
        // even while running.
        bool cancelable;
    } cases[] = {
        {"vv_copy", "0", "0", "", TASK_RUNNING, false, 0, false, true},
        {"promote_sv", "0", "0", "", TASK_RUNNING, false, 0, false, true},
        {"move_region", "0", "0", "", TASK_RUNNING, false, 0, false, false},
        {"convert_vv", "0", "0", "", TASK_RUNNING, false, 0, false, false},
        {"vv_copy", "0", "1", "", TASK_SUCCESS, false, 100, false, false},
        {"vv_copy", "0", "yes", "", TASK_SUCCESS, false, 100, false, false},
        {"vv_copy", "1", "1", "", TASK_ERROR, false, 0, true, false},
        // Cancelled: an error state with an error value, never done.
        {"vv_copy", "1", "1", "cancelled", TASK_ERROR, true, 0, true, false},
        {"promote_sv", "0", "1", "cancelled", TASK_ERROR, true, 0, true, false},
        {"promote_sv", "0", "0", "cancelled", TASK_RUNNING, true, 0, false, true},
        // Neither rule: the caller's state (setTaskErrorDefaults leaves TASK_ERROR).
        {"vv_copy", "2", "1", "", TASK_ERROR, false, 0, true, false},
        {"vv_copy", "", "1", "", TASK_UNKNOWN, false, -1, false, false},
        {"vv_copy", "0", "", "", TASK_UNKNOWN, false, -1, false, false},
        {"vv_copy", "", "", "cancelled", TASK_UNKNOWN, true, -1, false, false},
    };
    for (const Case &c : cases) {
        Vasa_TaskInfo info;
        setTaskErrorDefaults(info);
        // The finish time is taken from the clock during the copy, so it is checked against a
        // reading before and one after it and may fall on either side of a second change.
        const time_t before = vp_now();
        copyQorTaskInfoToVasaTaskInfo(row(c.type, c.errid, c.done, c.err), info);
        const time_t after = vp_now();
        std::string what = std::string(c.type) + " errid=" + c.errid + " done=" + c.done + " err=" + c.err;
        EXPECT_EQ(info.taskId, "1234:os:57") << what;
        EXPECT_EQ(info.taskState, c.state) << what;
        EXPECT_EQ(info.cancelled, c.cancelled) << what;
        EXPECT_EQ(info.progress, c.progress) << what;
        EXPECT_EQ(info.cancelable, c.cancelable) << what;
        // The copy leaves the array reference empty; it fills the task id but not this field.
        EXPECT_EQ(info.arrayId, "") << what;
        ASSERT_EQ(info.error != nullptr, c.error) << what;
        if (c.state == TASK_SUCCESS || c.state == TASK_ERROR) {
            EXPECT_GE(info.estimatedTimeToComplete, before) << what;
            EXPECT_LE(info.estimatedTimeToComplete, after) << what;
            EXPECT_FALSE(info.progressUpdateAvailable) << what;
        }
        if (info.error) {
            EXPECT_EQ(info.error->type, ANY_TYPE_STORAGE_FAULT);
            // The type tag says what data points to, so it is checked before this cast. The
            // message id is a fixed one, and the text comes from the detail field of the row.
            auto *fault = static_cast<Vasa_StorageFault *>(info.error->data);
            EXPECT_EQ(fault->faultMsgId, "E0003");
            EXPECT_EQ(fault->exception, "disk gone");
        }
        free_Vasa_TaskInfo(&info);
    }
}

TEST_F(TaskTest, NamesResultTypesAndTimesOfARow) {
    Vasa_TaskInfo info;
    std::string *kept = new std::string("kept");
    info.result = kept;
    info.name = "before";
    info.startTime = 3;
    copyQorTaskInfoToVasaTaskInfo(row("convert_vv", "0", "0"), info);
    EXPECT_EQ(info.name, "updateStorageProfileForVirtualVolume");
    EXPECT_EQ(info.dataType, TYPE_NONE);
    EXPECT_EQ(info.result, nullptr);  // TYPE_NONE drops it
    EXPECT_NE(info.startTime, 3);
    // The record only let go of the pointer and did not free the string, so the test still owns
    // it.
    delete kept;

    Vasa_TaskInfo clone;
    std::string result = "naa.x";
    clone.result = &result;
    QorTaskType r = row("vv_copy", "0", "1");
    // A start time that cannot be read leaves the 3 set below in place, while the rest of the row
    // is still taken over.
    r.start_time = "never";
    clone.startTime = 3;
    copyQorTaskInfoToVasaTaskInfo(r, clone);
    EXPECT_EQ(clone.dataType, TYPE_STRING);
    EXPECT_EQ(clone.result, &result);  // stays for the caller to fill
    EXPECT_EQ(clone.startTime, 3);

    Vasa_TaskInfo other;
    other.name = "before";
    copyQorTaskInfoToVasaTaskInfo(row("copy_diffs", "0", "0"), other);
    // A type without an operation name keeps the name the caller had set, and it is not cancelable
    // even though the task is running.
    EXPECT_EQ(other.name, "before");
    EXPECT_FALSE(other.cancelable);
}

// ---- VVol ids and typed error values ----

TEST(VvolUtil, NaaIdsAndWwns) {
    // Accepted are the lower-case prefix "naa." and then exactly 16 or 32 hex digits in either
    // case. The two last refused ids have 16 characters after the prefix, so they fail on their
    // characters and not on their length.
    EXPECT_TRUE(isValidNaaPrefixId("naa.60002ac000000000"));
    EXPECT_TRUE(isValidNaaPrefixId("naa.60002AC0000000000000000100000001"));
    EXPECT_FALSE(isValidNaaPrefixId("naa.60002ac0000000000000"));   // 20 digits
    EXPECT_FALSE(isValidNaaPrefixId("NAA.60002ac000000000"));
    EXPECT_FALSE(isValidNaaPrefixId("naa.60002ac00000000g"));
    EXPECT_FALSE(isValidNaaPrefixId("naa.60002ac0000000}\n"));
    std::string wwn = "kept";
    EXPECT_FALSE(getVVWwn("60002ac000000000", wwn));
    EXPECT_EQ(wwn, "kept");
    // The text after "naa." is taken wherever the prefix stands, and its upper case is kept.
    // Without the prefix the call above fails and leaves wwn unchanged.
    EXPECT_TRUE(getVVWwn("abcnaa.60002AC000000000", wwn));
    EXPECT_EQ(wwn, "60002AC000000000");
}

TEST(VvolUtil, TypedErrorValues) {
    Vasa_VASAFault fault;
    // An address that must not be followed, used only because it is not null: finding null
    // afterwards proves that the failing call cleared the pointer.
    Vasa_AnyType *value = reinterpret_cast<Vasa_AnyType *>(1);
    EXPECT_FALSE(createAnyType(static_cast<Vasa_AnyTypeEnum>(11), "m", value, fault));
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(fault.getMessageId(), "E0003");
    EXPECT_NE(fault.getMessage().find(" : Invalid ANY_TYPE type"), std::string::npos) << fault.getMessage();

    ASSERT_TRUE(createAnyType(ANY_TYPE_NOT_FOUND, "vvolId not found", value, fault));
    EXPECT_EQ(value->type, ANY_TYPE_NOT_FOUND);
    EXPECT_EQ(*static_cast<std::string *>(value->data), "vvolId not found");
    // Releases what the value points to, but not the value itself, so the delete has to follow, in
    // this order.
    free_Vasa_AnyType(value);
    delete value;

    ASSERT_TRUE(createAnyType(ANY_TYPE_STRING, "m", value, fault));
    // For this type the message is not stored and data stays null, so deleting the value is
    // enough.
    EXPECT_EQ(value->data, nullptr);
    delete value;

    ASSERT_TRUE(createAnyType(ANY_TYPE_STORAGE_FAULT, "array said no", value, fault));
    auto *storageFault = static_cast<Vasa_StorageFault *>(value->data);
    EXPECT_EQ(storageFault->faultMsgId, "E0003");
    EXPECT_EQ(storageFault->exception, "array said no");
    EXPECT_TRUE(storageFault->nvPairLst.empty());
    free_Vasa_AnyType(value);
    delete value;
}

}  // namespace
