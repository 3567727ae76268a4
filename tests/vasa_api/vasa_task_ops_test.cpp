// The task operations below the session against the simulated array over TLS: clones and reverts
// followed to their end, other clients' tasks, the current-task list and cancel, and client task
// ids that must never reach an array command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "handler_call.h"
#include "qor_storage_info.h"
#include "qortcl_api.h"
#include "sim_array_test.h"
#include "sim_model.h"
#include "vasa_common_objs.h"
#include "vasa_modes.h"
#include "vasa_provider_info.h"
#include "vasa_session_manager.h"
#include "vasa_session_profile.h"
#include "vasa_task/vasa_task.h"
#include "vasa_task/vasa_task_container.h"
#include "vasa_task/vasa_task_id.h"
#include "vasa_task/vasa_task_info.h"
#include "vasa_task/vasa_task_ops.h"
#include "vasa_vvol/vasa_cache_util.h"
#include "ws2vasa_virtual_volume_profile.h"

namespace {

// Reverts work on base2 and its snapshot snap2, clones copy base1, so the two kinds of task never
// compete for a volume. The volumes sit in cpgA of dom1, the domain the session fixture later
// assigns. WWNs are upper case here, while VVol ids carry them in lower case.
const char kSeed[] =
    "system name=simarray id=4242 sernum=1604242\n"
    "domain name=dom1 id=3\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "user name=u2 password=pw2 domain=all priv=super\n"
    "cpg name=cpgA id=1 domain=dom1\n"
    "vv name=base1 id=5 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000005\n"
    "vv name=snap1 id=7 usr_cpg_name=cpgA prnt=5 copyofid=5 copyofname=base1 baseid=5 isRO=1"
    " wwn=60AB0000000000000000000000000007\n"
    "vv name=base2 id=8 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000008\n"
    "vv name=snap2 id=9 usr_cpg_name=cpgA prnt=8 copyofid=8 copyofname=base2 baseid=8 isRO=1"
    " wwn=60AB0000000000000000000000000009\n";

// The two GUIDs differ only in their last digit, so a comparison that stops short of the full text
// would take one client for the other.
const char kHostA[] = "6f1d2a3c-0000-4000-8000-00000000000a";
const char kHostB[] = "6f1d2a3c-0000-4000-8000-00000000000b";
// Reverts promote snap2 onto base2, whose VVol id this is; clones copy base1.
const char kBaseVvolId[] = "naa.60ab0000000000000000000000000008";
// Compared in full where the fault is NOT_FOUND. The part before the colon changes with the fault
// kind, so the other-client test looks only for the text from the colon on.
const char kNoTags[] = "Not found : Could not find key-value pair for the task";

// Must agree with the system id in the seed and with the prefix os() builds: a task id that starts
// with another number counts as another array's.
std::string array_id() { return "4242"; }

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char may hold.
std::string lower(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Calls the operations without a session: caller() supplies the credential, client uuid and cache
// callback that a session would bring. clone() and revert() start real tasks on the simulated
// array, and model() then moves them on, so a test decides when a task advances, fails or ends.
class TaskOpsTest : public SimArrayTest {
protected:
    TaskOpsTest() : SimArrayTest(kSeed, 5, 2) {}
    void SetUp() override {
        SimArrayTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so this check is
        // what keeps the rest from running against an array that did not come up.
        if (HasFatalFailure()) return;
        vasa_task_set_array_id_source(array_id);
        // Some tests compare the whole command log without clearing it first, so nothing sent
        // during set-up may be left in it once this returns.
        settle(cred(), "{gettask }\n", "gettask", true);
    }

    // A session of client `uuid` running as array user `user`; dropped volumes are recorded.
    VasaTaskCaller caller(const std::string &uuid = kHostA, const std::string &user = "u1") {
        VasaTaskCaller c;
        // Every name but u1 gets u2's password, so a third user needs both a seed line and a case
        // here.
        c.credential = cred(user, user == "u1" ? "pw1" : "pw2");
        c.uuid = uuid;
        // The callback keeps a pointer to the fixture, so a caller must not be used after its
        // test. It only records the drop; the real cache is covered by the session tests.
        c.forgetVolume = [this](const Credential &credential, const std::string &wwn) {
            forgotten.emplace_back(credential.username, wwn);
        };
        return c;
    }

    // A volume copy of base1 into `dst` that `uuid` tagged, as cloneVirtualVolume does; the copy's
    // task number.
    std::string clone(const std::string &dst, const std::string &uuid = kHostA, const std::string &user = "u1") {
        // Starts the copy, looks the destination up by name to learn its WWN, then tags the task
        // with the client and the clone's VVol id. The copy and its tags are both made as `user`,
        // which the tests of another array user's tasks depend on.
        QorCreateVVCopyType copy;
        std::string error;
        const Credential c = caller(uuid, user).credential;
        EXPECT_EQ(qortcl_createvvcopy(c, "-p base1 -online -tpvv cpgA " + dst, copy, error), QORTCL_SUCCESS) << error;
        std::vector<QorVVType> vvs;
        EXPECT_EQ(qortcl_getvv_name(c, dst, vvs, error), QORTCL_SUCCESS) << error;
        EXPECT_EQ(vvs.size(), 1u);
        // The VVol id is "naa." plus the WWN in lower case, so a WWN ending in 0A gives an id
        // ending in 0a. It is kept by task number because a finished clone must report exactly
        // this text as its result.
        if (vvs.size() == 1) cloneIds[copy.task] = "naa." + lower(vvs[0].wwn);
        // The VMware metadata cloneVirtualVolume gives its destination: a VVol.
        EXPECT_EQ(qortcl_setkv(c, "vv", dst, "VP-MD-VMW_VVolType=Data", error), QORTCL_SUCCESS) << error;
        // These two tags tie the task to its owner and its volume. If the look-up above did not
        // find exactly one volume, the clone id is empty here and the test has already failed.
        tag(copy.task, "VP-Task-ClientId=" + uuid + ",VP-Task-CloneVVid=" + cloneIds[copy.task], c);
        return copy.task;
    }
    // A promote of snap2 onto base2 tagged as revertVirtualVolume does (untagged when `uuid` is empty).
    std::string revert(const std::string &uuid = kHostA) {
        // Promotes the snapshot over its parent, so no new volume appears and there is nothing for
        // a cancel to remove. The tag names base2 under the revert key instead of the clone key.
        std::string task, error;
        EXPECT_EQ(qortcl_promotesv(cred(), "", "snap2", task, error), QORTCL_SUCCESS) << error;
        if (!uuid.empty()) tag(task, "VP-Task-ClientId=" + uuid + ",VP-Task-RevertVVid=" + kBaseVvolId, cred());
        return task;
    }
    // The pairs go in one command, joined by a comma, so a value that contains a comma would be
    // split.
    void tag(const std::string &task, const std::string &pairs, const Credential &c) {
        std::string error;
        EXPECT_EQ(qortcl_settask(c, task, "setkv", pairs, error), QORTCL_SUCCESS) << error;
    }
    // Asks the array itself, not the provider, so a test sees whether an operation really cleared
    // the tags. A tagged task gives two entries; a task without tags gives an empty list and still
    // succeeds.
    std::vector<std::string> tags(const std::string &task) {
        std::vector<QorKeyValuesType> pairs;
        std::string error;
        EXPECT_EQ(qortcl_getkeyvalues(cred(), "TASK", task, "", pairs, error), QORTCL_SUCCESS) << error;
        std::vector<std::string> out;
        for (const QorKeyValuesType &kv : pairs) out.push_back(kv.key + "=" + kv.value);
        return out;
    }
    template <class Change>
    void model(Change change) {
        // The lock is held while the change runs, because the simulator answers commands from the
        // same model. A failed assertion here leaves only this helper, and the test goes on with
        // the model unchanged or half changed.
        auto lock = h.sim.modelLock();
        ASSERT_TRUE(change(h.sim.model()));
    }
    // A missing volume is a successful look-up with an empty list, so an error from the command
    // fails the test instead of passing for absence.
    bool volume_exists(const std::string &name) {
        std::vector<QorVVType> vvs;
        std::string error;
        EXPECT_EQ(qortcl_getvv_name(cred(), name, vvs, error), QORTCL_SUCCESS) << error;
        return !vvs.empty();
    }
    // Matches the word anywhere in a command, arguments included, among the commands logged since
    // the log was last cleared.
    std::vector<std::string> commands_with(const std::string &word) {
        std::vector<std::string> out;
        for (const std::string &c : commands())
            if (c.find(word) != std::string::npos) out.push_back(c);
        return out;
    }

    static std::string os(const std::string &n) { return "4242:os:" + n; }
    // The result is an untyped pointer, and reading it as a string is valid only when dataType is
    // TYPE_STRING. A null result turns into text so that a comparison fails instead of crashing.
    static std::string text_result(const Vasa_TaskInfo &info) {
        return info.result ? *static_cast<std::string *>(info.result) : "<null>";
    }
    static std::string error_text(const Vasa_TaskInfo &info) {
        if (!info.error || info.error->type != ANY_TYPE_STORAGE_FAULT) return "<none>";
        return static_cast<Vasa_StorageFault *>(info.error->data)->exception;
    }

    // Filled only by clone(). Looking up a revert's number with [] would add an empty entry
    // instead of failing.
    std::map<std::string, std::string> cloneIds;  // task number -> VVol id of the clone
    // One entry per call of the callback, with the WWN as the operations pass it: without the
    // "naa." prefix.
    std::vector<std::pair<std::string, std::string>> forgotten;  // user, WWN
};

// Follows one clone through three updates: running, where the tags stay; ended, where the result
// is reported and the tags are cleared; and once more, where the missing tags make it unknown. The
// end of a task can therefore be read only once.
TEST_F(TaskOpsTest, CloneFollowedToItsEnd) {
    const std::string task = clone("clone1");
    model([&](SimModel &m) { return sim_task_advance(m, std::stol(task), 40); });

    Vasa_TaskInfo info;
    Vasa_VASAFault fault;
    ASSERT_TRUE(vasa_task_update(caller(), os(task), info, fault)) << fault.getMessage();
    EXPECT_EQ(fault.getFaultId(), SUCCESS);
    EXPECT_EQ(info.taskId, os(task));
    EXPECT_EQ(info.name, "cloneVirtualVolume");
    EXPECT_EQ(info.taskState, TASK_RUNNING);
    EXPECT_TRUE(info.cancelable);
    EXPECT_EQ(info.progress, 39);  // step 40 of 100 counts from zero
    EXPECT_TRUE(info.progressUpdateAvailable);
    EXPECT_NE(info.estimatedTimeToComplete, 0);
    EXPECT_NE(info.startTime, 0);
    EXPECT_EQ(info.arrayId, "");
    EXPECT_EQ(info.result, nullptr);
    EXPECT_EQ(tags(task).size(), 2u);  // still on the array
    // The record is used again for the next update, so what it points to is released first.
    free_Vasa_TaskInfo(&info);

    model([&](SimModel &m) { return sim_task_finish(m, std::stol(task)); });
    // Drops the commands of the first update, so the exact list below holds the final update
    // alone.
    h.sim.clearLog();
    ASSERT_TRUE(vasa_task_update(caller(), os(task), info, fault)) << fault.getMessage();
    EXPECT_EQ(info.taskState, TASK_SUCCESS);
    EXPECT_EQ(info.progress, 100);
    EXPECT_FALSE(info.cancelable);
    EXPECT_FALSE(info.cancelled);
    EXPECT_EQ(info.dataType, TYPE_STRING);
    EXPECT_EQ(text_result(info), cloneIds[task]);
    // The order matters. The state is read first, the tags next to show whose task it is and which
    // volume it made, and the clearing comes last because the answer is built from those tags. The
    // clearing command names the same pairs that were set.
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              "{gettask -d " + task + "}\n",
                              "{getkeyvalues TASK " + task + " }\n",
                              "{settask -clrkv {VP-Task-ClientId=" + std::string(kHostA) +
                                  ",VP-Task-CloneVVid=" + cloneIds[task] + "} " + task + "}\n",
                          }));
    EXPECT_TRUE(tags(task).empty());
    EXPECT_TRUE(forgotten.empty());  // a clone's volumes stay cached
    free_Vasa_TaskInfo(&info);

    // The array still has the task, but without tags nothing ties it to this client, so the
    // message is about the missing pairs and not about an unknown task. The state is set to error
    // as well, for a reader who looks only at the record.
    EXPECT_FALSE(vasa_task_update(caller(), os(task), info, fault));
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
    EXPECT_EQ(fault.getMessage(), kNoTags);
    EXPECT_EQ(info.taskState, TASK_ERROR);
    EXPECT_EQ(info.result, nullptr);
}

// Failure and success both end a revert, and either way the tags go and the volume is dropped from
// the cache, since its cached record may describe the state before the promote.
TEST_F(TaskOpsTest, RevertsThatFailAndFinishDropTheVolumeFromTheCache) {
    const std::string failed = revert();
    model([&](SimModel &m) { return sim_task_fail(m, std::stol(failed), "promote failed: disk gone"); });
    Vasa_TaskInfo info;
    Vasa_VASAFault fault;
    // The call returns true although the task failed: the return value tells whether the report
    // could be made, and the task's own outcome is in the record.
    ASSERT_TRUE(vasa_task_update(caller(), os(failed), info, fault)) << fault.getMessage();
    EXPECT_EQ(info.name, "revertVirtualVolume");
    EXPECT_EQ(info.taskState, TASK_ERROR);
    EXPECT_EQ(error_text(info), "promote failed: disk gone");
    EXPECT_EQ(info.result, nullptr);
    EXPECT_EQ(info.progress, 0);
    EXPECT_TRUE(tags(failed).empty());
    // The dropped volume is the one in the revert tag, base2, with "naa." removed, and it is
    // dropped under the user of the calling session.
    EXPECT_EQ(forgotten, (std::vector<std::pair<std::string, std::string>>{{"u1", "60ab0000000000000000000000000008"}}));
    free_Vasa_TaskInfo(&info);

    // Cleared so that the count of one below belongs to the second revert and not to the failed
    // one.
    forgotten.clear();
    const std::string done = revert();
    model([&](SimModel &m) { return sim_task_finish(m, std::stol(done)); });
    ASSERT_TRUE(vasa_task_update(caller(), os(done), info, fault)) << fault.getMessage();
    EXPECT_EQ(info.taskState, TASK_SUCCESS);
    EXPECT_EQ(info.dataType, TYPE_STRING);
    EXPECT_EQ(text_result(info), kBaseVvolId);
    EXPECT_EQ(forgotten.size(), 1u);
    free_Vasa_TaskInfo(&info);
}

// A task belongs to a GUID and an array user together. Each case below gets one of the two right,
// and that must not be enough to read the task, cancel it or clear its tags.
TEST_F(TaskOpsTest, AnotherClientsTaskIsRefusedAndKeepsItsTags) {
    const std::string task = clone("clone1");
    struct Case {
        const char *uuid, *user;
    } others[] = {{kHostB, "u1"},   // another client's GUID
                  {kHostA, "u2"}};  // the right GUID sent by a session of another array user
    for (const Case &c : others) {
        Vasa_TaskInfo info;
        Vasa_VASAFault fault;
        EXPECT_FALSE(vasa_task_update(caller(c.uuid, c.user), os(task), info, fault));
        // The two operations refuse with different faults: update answers with a storage fault,
        // cancel with not found.
        EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT) << c.uuid << " " << c.user;
        EXPECT_NE(fault.getMessage().find(" : Could not find key-value pair for the task"), std::string::npos);
        EXPECT_FALSE(vasa_task_cancel(caller(c.uuid, c.user), os(task), fault));
        EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
        EXPECT_EQ(fault.getMessage(), kNoTags);
        EXPECT_EQ(tags(task).size(), 2u);
    }
    // Checked over both cases at once: the refusals must come before the array is told to change
    // anything, so the owner can still follow the clone.
    EXPECT_TRUE(commands_with("canceltask").empty());
    EXPECT_TRUE(commands_with("clrkv").empty());
    EXPECT_TRUE(volume_exists("clone1"));

    // An untagged task is nobody's.
    const std::string untagged = revert("");
    Vasa_TaskInfo info;
    Vasa_VASAFault fault;
    EXPECT_FALSE(vasa_task_update(caller(), os(untagged), info, fault));
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
    EXPECT_EQ(fault.getMessage(), kNoTags);
    // A task the array does not know.
    EXPECT_FALSE(vasa_task_update(caller(), os("77"), info, fault));
    // The state is asked for before the tags, so an unknown number fails on the first command and
    // the message names the task instead of the missing pairs.
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
    EXPECT_EQ(fault.getMessage(), "Not found : Task 77 not found");
}

TEST_F(TaskOpsTest, CurrentTasksAreTheCallersTaggedActiveOnes) {
    std::vector<Vasa_TaskInfo> list;
    Vasa_VASAFault fault;
    // No task at all on the array.
    ASSERT_TRUE(vasa_task_current(caller(), "4242:array:4242", list, fault)) << fault.getMessage();
    EXPECT_TRUE(list.empty());
    // One command is enough here: with no task listed there are no tags to ask for.
    EXPECT_EQ(commands(), (std::vector<std::string>{"{gettask }\n"}));

    // The array part must match too. For the list another array's id is an invalid argument,
    // whereas a task id of another array is answered with not found.
    EXPECT_FALSE(vasa_task_current(caller(), "4243:array:4243", list, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_ARGUMENT);

    const std::string mine = clone("clone1");
    ASSERT_TRUE(vasa_task_current(caller(), "4242:array:4242", list, fault)) << fault.getMessage();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].taskId, os(mine));
    EXPECT_EQ(list[0].arrayId, "");
    EXPECT_TRUE(list[0].cancelable);
    EXPECT_NE(list[0].estimatedTimeToComplete, 0);

    // Each task made from here on, except the last, must be left out for a single reason: no tags,
    // another GUID, another array user, or already finished. Together with the first clone, the
    // last revert should be what remains.
    const std::string untagged = revert("");
    const std::string theirs = clone("clone2", kHostB);
    const std::string otherUser = clone("clone3", kHostA, "u2");
    const std::string finished = clone("clone4");
    model([&](SimModel &m) { return sim_task_finish(m, std::stol(finished)); });
    const std::string revertMine = revert();

    // Cleared before each call, so the expected ids do not depend on whether the call replaces the
    // list or appends to it.
    list.clear();
    ASSERT_TRUE(vasa_task_current(caller(), "4242:array:4242", list, fault)) << fault.getMessage();
    std::vector<std::string> ids;
    for (const Vasa_TaskInfo &t : list) ids.push_back(t.taskId);
    // The order is checked too: the first clone was started before the revert and comes before it
    // in the list.
    EXPECT_EQ(ids, (std::vector<std::string>{os(mine), os(revertMine)}));
    EXPECT_TRUE(list[1].cancelable);

    list.clear();
    ASSERT_TRUE(vasa_task_current(caller(kHostB), "4242:array:4242", list, fault)) << fault.getMessage();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].taskId, os(theirs));
    list.clear();
    // The same GUID as the first caller but another array user, and the lists do not overlap: this
    // one holds only the clone that u2 started.
    ASSERT_TRUE(vasa_task_current(caller(kHostA, "u2"), "4242:array:4242", list, fault)) << fault.getMessage();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].taskId, os(otherUser));
    (void)untagged;
}

TEST_F(TaskOpsTest, CancelOfARunningCloneRemovesExactlyItsDestination) {
    // The other client's clone is started first and has the same source, so a cancel that picked
    // its volume by source or by position would take the wrong one.
    const std::string other = clone("clone2", kHostB);
    const std::string task = clone("clone1");
    h.sim.clearLog();
    Vasa_VASAFault fault;
    ASSERT_TRUE(vasa_task_cancel(caller(), os(task), fault)) << fault.getMessage();
    EXPECT_EQ(fault.getFaultId(), SUCCESS);
    // Leaves out the four characters of "naa.", giving the lower-case WWN that the look-up
    // commands carry.
    const std::string wwn = cloneIds[task].substr(4);
    // Owner, state and volume are settled before the cancel is sent, so a refusal at one of those
    // steps leaves the task running. The removal then uses the name from the second look-up.
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              "{getkeyvalues TASK " + task + " }\n",
                              "{gettask -d " + task + "}\n",
                              "{getvv -showbulkvvs -wwn " + wwn + "}\n",
                              "{canceltask " + task + " }\n",
                              "{getvv -showbulkvvs -wwn " + wwn + "}\n",
                              "{removevv  clone1}\n",
                          }))
        << "the volume is found by its tagged WWN, before the cancel and again before the removal, never by the "
           "task's name";
    EXPECT_FALSE(volume_exists("clone1"));
    EXPECT_TRUE(volume_exists("clone2"));
    EXPECT_TRUE(volume_exists("base1"));

    // Cancelled, not done: the owner's next update says so and clears the tags.
    Vasa_TaskInfo info;
    // The cancel leaves the tags in place, which is why the owner can still read the outcome. This
    // update reports it and clears them, as for a task that ended by itself.
    ASSERT_TRUE(vasa_task_update(caller(), os(task), info, fault)) << fault.getMessage();
    EXPECT_EQ(info.taskState, TASK_ERROR);
    EXPECT_TRUE(info.cancelled);
    EXPECT_NE(info.error, nullptr);
    EXPECT_EQ(info.result, nullptr);
    EXPECT_EQ(info.dataType, TYPE_STRING);
    EXPECT_TRUE(tags(task).empty());
    free_Vasa_TaskInfo(&info);

    // The other clone runs on.
    ASSERT_TRUE(vasa_task_update(caller(kHostB), os(other), info, fault)) << fault.getMessage();
    EXPECT_EQ(info.taskState, TASK_RUNNING);
    free_Vasa_TaskInfo(&info);

    // A task that already ended.
    model([&](SimModel &m) { return sim_task_finish(m, std::stol(other)); });
    // The tags still prove the ownership, so the refusal is due to the state alone. The volume
    // must stay, because a finished clone is a complete volume.
    EXPECT_FALSE(vasa_task_cancel(caller(kHostB), os(other), fault));
    EXPECT_EQ(fault.getFaultId(), NOT_CANCELLABLE);
    EXPECT_TRUE(volume_exists("clone2"));
}

TEST_F(TaskOpsTest, CancelOfACloneWithSnapshotsIsCancelledButTheDestinationStays) {
    const std::string task = clone("clone1");
    std::string error;
    // A snapshot of the destination makes the array refuse its removal, but it does not stop the
    // copy task from being cancelled.
    ASSERT_EQ(qortcl_creategroupsv(cred(), "-ro clone1:snapc1", error), QORTCL_SUCCESS) << error;
    Vasa_VASAFault fault;
    // The removal comes after the cancel, so false here does not mean that the task still runs:
    // the copy has stopped and only the volume is left.
    EXPECT_FALSE(vasa_task_cancel(caller(), os(task), fault));
    EXPECT_EQ(fault.getFaultId(), RESOURCE_IN_USE) << fault.getMessage();
    EXPECT_TRUE(volume_exists("clone1"));
    Vasa_TaskInfo info;
    ASSERT_TRUE(vasa_task_update(caller(), os(task), info, fault)) << fault.getMessage();
    EXPECT_TRUE(info.cancelled);  // the array did cancel it
    free_Vasa_TaskInfo(&info);
}

TEST_F(TaskOpsTest, CancelOfARevertCancelsOnlyTheTaskAndABadCloneTagRemovesNothing) {
    const std::string task = revert();
    Vasa_VASAFault fault;
    ASSERT_TRUE(vasa_task_cancel(caller(), os(task), fault)) << fault.getMessage();
    // The volume in a revert's tag is the client's own and existed before the task, so it must
    // survive the cancel.
    EXPECT_TRUE(commands_with("removevv").empty());
    EXPECT_TRUE(volume_exists("base2"));

    // A clone whose tag names no volume of the array, or is no VVol id, or whose WWN the array
    // answers with another volume: nothing changes, the task runs on and no volume is removed.
    std::string otherReply;
    // Takes the array's genuine record of base1, to be played back in the last case as the answer
    // for a different WWN.
    ASSERT_EQ(qortcl_execute(cred(), "{getvv -showbulkvvs -wwn 60AB0000000000000000000000000005}\n", otherReply),
              QORTCL_SUCCESS);
    // Without this check an empty reply would turn the last case into a plain missing volume, and
    // the comparison of WWNs would go untested.
    ASSERT_NE(otherReply.find("60AB0000000000000000000000000005"), std::string::npos) << otherReply;
    // The second tag is the real name of a volume, so a look-up by name would find and remove it.
    // The third starts as a valid id and goes on with a second command, which must not reach the
    // array.
    struct Case {
        const char *dst;
        std::string cloneVVid;
        bool otherVolumeListed;  // the array answers the tag's WWN with base1's record
    } cases[] = {{"clone1", "naa.60ab00000000000000000000000000ff", false},
                 {"clone2", "clone2", false},
                 {"clone3", "naa.60ab0000000000000000000000000007}\n{removevv base1", false},
                 {"clone4", "naa.60ab00000000000000000000000000fe", true}};
    for (const Case &c : cases) {
        // The copy is made directly, because clone() would tag it with its true VVol id.
        QorCreateVVCopyType copy;
        std::string error;
        ASSERT_EQ(qortcl_createvvcopy(cred(), std::string("-p base1 -online -tpvv cpgA ") + c.dst, copy, error),
                  QORTCL_SUCCESS);
        std::string pairs = "VP-Task-ClientId=" + std::string(kHostA) + ",VP-Task-CloneVVid=" + c.cloneVVid;
        std::vector<QorKeyValuesType> kv;
        if (qortcl_settask(cred(), copy.task, "setkv", pairs, error) != QORTCL_SUCCESS) {
            // Not even settable: tag the task in the model, as a broken writer might have.
            model([&](SimModel &m) {
                // Written straight into the model, so a value that the command refuses, such as
                // one with braces and a line break, can still come back when the tags are read.
                m.volumes.tasks[std::stol(copy.task)].keyvalues = {{"VP-Task-ClientId", kHostA},
                                                                   {"VP-Task-CloneVVid", c.cloneVVid}};
                return true;
            });
        }
        // The reply is tied to the command's text, so the WWN must be in lower case here, as the
        // tag has it.
        if (c.otherVolumeListed) answer("getvv -showbulkvvs -wwn 60ab00000000000000000000000000fe", otherReply);
        h.sim.clearLog();
        // The cases share one fault and message: from outside, a malformed id, a missing volume
        // and a wrong record look the same.
        EXPECT_FALSE(vasa_task_cancel(caller(), os(copy.task), fault)) << c.dst;
        EXPECT_EQ(fault.getFaultId(), NOT_FOUND) << c.dst;
        EXPECT_EQ(fault.getMessage(), "Not found : Could not find destination volume") << c.dst;
        EXPECT_TRUE(commands_with("canceltask").empty()) << c.dst;
        EXPECT_TRUE(commands_with("removevv").empty()) << c.dst;
        EXPECT_TRUE(volume_exists(c.dst));
        EXPECT_TRUE(volume_exists("base1"));
        Vasa_TaskInfo info;
        // An update of a running task does not need the volume from the tag, so it still works
        // with a broken one and shows that the task was left alone.
        ASSERT_TRUE(vasa_task_update(caller(), os(copy.task), info, fault)) << fault.getMessage();
        EXPECT_EQ(info.taskState, TASK_RUNNING) << c.dst;
        EXPECT_FALSE(info.cancelled) << c.dst;
        free_Vasa_TaskInfo(&info);
    }
}

// An array task id needs this array's number, the os part and one to ten digits with nothing after
// them. The length counts as well as the value: eleven digits that amount to 1 are refused. The
// two fault columns differ for ph and vp ids, where update and cancel have different reasons.
TEST_F(TaskOpsTest, MalformedTaskIdsAreRefusedBeforeAnyCommand) {
    struct Case {
        std::string taskId;
        Vasa_VASAFaultEnum update, cancel;
    } cases[] = {
        {"4242:os:1}", INVALID_ARGUMENT, INVALID_ARGUMENT},
        {"4242:os:1 }\n{removevv base1", INVALID_ARGUMENT, INVALID_ARGUMENT},
        {"4242:os:1\n", INVALID_ARGUMENT, INVALID_ARGUMENT},
        {"4242:os:00000000001", INVALID_ARGUMENT, INVALID_ARGUMENT},  // eleven digits
        {"4242:os:12345678901", INVALID_ARGUMENT, INVALID_ARGUMENT},
        {"4242:os:abc", INVALID_ARGUMENT, INVALID_ARGUMENT},
        {"4242:os:", INVALID_ARGUMENT, INVALID_ARGUMENT},
        {"4242:os:-1", INVALID_ARGUMENT, INVALID_ARGUMENT},
        {"4242:os:1:2", INVALID_ARGUMENT, INVALID_ARGUMENT},
        {"4242:vv:1", INVALID_ARGUMENT, INVALID_ARGUMENT},
        {"4242", INVALID_ARGUMENT, INVALID_ARGUMENT},
        {"4243:os:1", NOT_FOUND, NOT_FOUND},                  // another array
        {"4242:ph:1", INVALID_ARGUMENT, NOT_FOUND},           // finished when returned
        {"4242:vp:1", NOT_FOUND, NOT_CANCELLABLE},            // the store holds none
    };
    for (const Case &c : cases) {
        Vasa_TaskInfo info;
        Vasa_VASAFault fault;
        EXPECT_FALSE(vasa_task_update(caller(), c.taskId, info, fault));
        EXPECT_EQ(fault.getFaultId(), c.update) << c.taskId;
        // The message id is the same for each row, so only the fault id tells the reasons apart.
        EXPECT_EQ(fault.getMessageId(), "E0003") << c.taskId;
        EXPECT_EQ(info.taskState, TASK_ERROR);
        EXPECT_FALSE(vasa_task_cancel(caller(), c.taskId, fault));
        EXPECT_EQ(fault.getFaultId(), c.cancel) << c.taskId;
    }
    // The streamed text is evaluated only when the check fails, so the empty log is never indexed.
    EXPECT_TRUE(commands().empty()) << commands()[0];
    // Ten digits with leading zeros are the number itself.
    Vasa_TaskInfo info;
    Vasa_VASAFault fault;
    EXPECT_FALSE(vasa_task_update(caller(), "4242:os:0000000077", info, fault));
    // The command is built from the parsed number, not from the client's text: 0000000077 becomes
    // 77. The array does not know that task, so the update ends after this one command.
    EXPECT_EQ(commands(), (std::vector<std::string>{"{gettask -d 77}\n"}));
}

// The task and array ids are well formed here, so the missing uuid alone causes the refusal, and
// it comes before the array is asked.
TEST_F(TaskOpsTest, SessionWithoutClientUuidIsAStorageFault) {
    Vasa_TaskInfo info;
    Vasa_VASAFault fault;
    EXPECT_FALSE(vasa_task_update(caller(""), os("1"), info, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(fault.getMessage(), "Error has occurred. Details: Storage fault : Session UUID is NULL");
    EXPECT_FALSE(vasa_task_cancel(caller(""), os("1"), fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    std::vector<Vasa_TaskInfo> list;
    EXPECT_FALSE(vasa_task_current(caller(""), "4242:array:4242", list, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_TRUE(commands().empty());
}


// The operations through a real session: client-certificate checking off, every session as u1.
class TaskSessionTest : public TaskOpsTest {
protected:
    // Puts a real session on top of the base fixture. The process-wide settings come first, then
    // the profile hook and the array information, and the session last.
    void SetUp() override {
        TaskOpsTest::SetUp();
        if (HasFatalFailure()) return;
        vp_disable_client_cert = true;
        vp_configured_user = "u1";
        vp_configured_password = "pw1";
        ASSERT_NE(VasaProviderInfo::getInstance(), nullptr);
        // The session's container is that of dom1, where the clones are made (the host's domain).
        VasaSessionManager::setProfileInitForTest([](VasaSessionProfile *p, std::string &e) {
            // The domains are set before the containers are built, as the hook takes the place of
            // the profile's normal initialisation.
            p->assignedDomain = "dom1";
            p->userDomainName = "dom1";
            p->userDomainNames = {"dom1"};
            return p->buildStorageContainers(e);
        });
        std::string error;
        ASSERT_TRUE(QorStorageInfo::init(cred(), error)) << error;
        // Replaces the fixed source the base class installed. Both must give 4242, because the
        // tests go on building their task ids with os().
        vasa_task_set_array_id_source(&QorStorageInfo::getBrisenId);
        Vasa_UsageContext uc;
        // The same GUID that clone() and revert() use by default, so tasks they start belong to
        // this session.
        uc.hostGuid = kHostA;
        uc.vcGuid = kHostB;
        Vasa_HostInitiatorInfo initiator;
        initiator.portWwn = "10000000c9aabb01";
        uc.hostInitiator.push_back(initiator);
        session.sessionId = VasaSessionManager::getInstance()->createSession(uc, "");
        ASSERT_FALSE(session.sessionId.empty());
        // Drops what the set-up sent, so a test's log begins with its own first operation.
        h.sim.clearLog();
    }
    void TearDown() override {
        // These objects and settings belong to the process, so whatever stays behind would be seen
        // by the next test. Sessions go first, while the provider and array information they were
        // made with still exist, and the base fixture goes last.
        VasaSessionManager::destroyInstance();
        VasaSessionManager::setProfileInitForTest(nullptr);
        VasaProviderInfo::destroyInstance();
        QorStorageInfo::resetForTest();
        vp_disable_client_cert = false;
        vp_configured_user.clear();
        vp_configured_password.clear();
        TaskOpsTest::TearDown();
    }
    Vasa_HttpCookies session;
};

TEST_F(TaskSessionTest, EachOperationRunsInTheSessionAndGivesItBack) {
    const std::string task = clone("clone1");
    Vasa_TaskInfo info;
    Vasa_VASAFault fault;
    // Twice on this thread: a session kept after the first would never be had again.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(vasa_getTaskUpdate(session, os(task), info, fault)) << fault.getMessage();
        EXPECT_EQ(info.taskState, TASK_RUNNING);
        free_Vasa_TaskInfo(&info);
        std::vector<Vasa_TaskInfo> list;
        ASSERT_TRUE(vasa_getCurrentTask(session, "4242:array:4242", list, fault)) << fault.getMessage();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].taskId, os(task));
    }
    std::vector<Vasa_TaskInfo> list;
    // The bare number of the right array is not enough: the whole array id is required.
    EXPECT_FALSE(vasa_getCurrentTask(session, "4242", list, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_ARGUMENT);
    EXPECT_FALSE(vasa_cancelTask(session, "4242:ph:1", fault));
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
    // The clone is cancelled through the same session that reported it twice, which works only if
    // each earlier call gave the session back.
    ASSERT_TRUE(vasa_cancelTask(session, os(task), fault)) << fault.getMessage();
    EXPECT_FALSE(volume_exists("clone1"));
    ASSERT_TRUE(vasa_getTaskUpdate(session, os(task), info, fault)) << fault.getMessage();
    EXPECT_TRUE(info.cancelled);
    EXPECT_EQ(info.taskState, TASK_ERROR);
    free_Vasa_TaskInfo(&info);

    // Without a session nothing reaches the array, and the record reads as failed.
    Vasa_HttpCookies none;
    h.sim.clearLog();
    // Set to running beforehand, so the error state checked below must have been written by the
    // refused call and is not left over from the last update.
    info.taskState = TASK_RUNNING;
    EXPECT_FALSE(vasa_getTaskUpdate(none, os(task), info, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
    EXPECT_EQ(info.taskState, TASK_ERROR);
    EXPECT_FALSE(vasa_getCurrentTask(none, "4242:array:4242", list, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
    EXPECT_FALSE(vasa_cancelTask(none, os(task), fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
    EXPECT_TRUE(commands().empty());
}

// A revert's end drops the reverted volume's record from the session user's cache: the next look-up
// asks the array again.
TEST_F(TaskSessionTest, AFinishedRevertDropsTheVolumeFromTheUsersCache) {
    const std::string wwn = std::string(kBaseVvolId).substr(4);
    std::vector<QorVVType> vvs;
    std::string error;
    VasaCacheUtil *cache = VasaCacheUtil::getInstance();
    // The first look-up fills the cache. The second, on a cleared log, must send no getvv, which
    // shows that a record was there to be dropped.
    ASSERT_EQ(cache->getVVCache(cred(), wwn, vvs, error, -1), QORTCL_SUCCESS) << error;
    ASSERT_EQ(vvs.size(), 1u);
    h.sim.clearLog();
    ASSERT_EQ(cache->getVVCache(cred(), wwn, vvs, error, -1), QORTCL_SUCCESS) << error;
    EXPECT_TRUE(commands_with("getvv").empty()) << "served from the cache";

    const std::string task = revert();
    // The revert ends in failure here, which drops the record just as success does.
    model([&](SimModel &m) { return sim_task_fail(m, std::stol(task), "promote failed: disk gone"); });
    Vasa_TaskInfo info;
    Vasa_VASAFault fault;
    ASSERT_TRUE(vasa_getTaskUpdate(session, os(task), info, fault)) << fault.getMessage();
    EXPECT_EQ(info.taskState, TASK_ERROR);
    free_Vasa_TaskInfo(&info);
    // Leaves out the commands of the revert and its update, so the single getvv counted below is
    // the look-up's own.
    h.sim.clearLog();
    ASSERT_EQ(cache->getVVCache(cred(), wwn, vvs, error, -1), QORTCL_SUCCESS) << error;
    EXPECT_EQ(vvs.size(), 1u);
    EXPECT_EQ(commands_with("getvv").size(), 1u) << "read from the array again";
    // The cache outlives the test, so its records are thrown away before another test starts a
    // fresh array.
    VasaCacheUtil::destroyInstance();
}

// ---- the SOAP handlers of the task operations, in process on a request's message context ----

size_t count_of(const std::string &text, const std::string &word) {
    size_t n = 0;
    // Continues behind each match, so matches do not overlap, and the word must not be empty or
    // the search would never move on. Searching for "<n:return" counts each element once, because
    // its closing tag begins with "</".
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
    return n;
}

// Each helper makes a message context for the session, calls one handler, frees the request and
// any fault object, and hands back what the handler wrote. The bodies are collected along the way
// and checked against the schema when the test ends.
class TaskHandlerTest : public TaskSessionTest {
protected:
    std::string current(const char *arrayId, int *number = nullptr) {
        HandlerCall call(session.sessionId);
        auto *request = adb_getCurrentTask_create_with_values(call.env, arrayId);
        // The handler returns null even on success, because it writes its answer into the message
        // context; the body is therefore read from the call and not from the return value.
        EXPECT_EQ(ws2vasa_getCurrentTask(call.env, call.msg_ctx, request,
                                         call.as<axis2_skel_vasaService_getCurrentTask_fault>()),
                  nullptr);
        adb_getCurrentTask_free(request, call.env);
        if (number) *number = call.number();
        release(call);
        return keep(call.body());
    }
    std::string update(const std::string &taskId, int *number = nullptr) {
        HandlerCall call(session.sessionId);
        auto *request = adb_getTaskUpdate_create_with_values(call.env, taskId.c_str());
        EXPECT_EQ(ws2vasa_getTaskUpdate(call.env, call.msg_ctx, request,
                                        call.as<axis2_skel_vasaService_getTaskUpdate_fault>()),
                  nullptr);
        adb_getTaskUpdate_free(request, call.env);
        if (number) *number = call.number();
        release(call);
        return keep(call.body());
    }
    // Returns the status, since a successful cancel has no content to compare. The fault number is
    // always written, so `number` must not be null, while `envelope` is optional.
    axis2_status_t cancel(const std::string &taskId, int *number, bool *envelope = nullptr) {
        HandlerCall call(session.sessionId);
        auto *request = adb_cancelTask_create_with_values(call.env, taskId.c_str());
        axis2_status_t status = ws2vasa_cancelTask(call.env, call.msg_ctx, request,
                                                   call.as<axis2_skel_vasaService_cancelTask_fault>());
        adb_cancelTask_free(request, call.env);
        *number = call.number();
        // An empty body alone could also mean that nothing was written, so an envelope must be
        // present too.
        if (envelope) *envelope = call.has_envelope() && call.body().empty();
        release(call);
        return status;
    }
    // The fault object a handler left in the slot, by the kind its number names.
    static void release(HandlerCall &call) {
        // Without a fault the slot is empty and there is nothing to free.
        if (!call.slot) return;
        const int n = call.number();
        // The slot has no type of its own, so the number decides which free function fits. A kind
        // not named here is freed as a storage fault, so a test that provokes a new kind needs its
        // own branch.
        if (n == AXIS2_SKEL_VASASERVICE_GETTASKUPDATE_FAULT_INVALIDARGUMENT ||
            n == AXIS2_SKEL_VASASERVICE_CANCELTASK_FAULT_INVALIDARGUMENT ||
            n == AXIS2_SKEL_VASASERVICE_GETCURRENTTASK_FAULT_INVALIDARGUMENT)
            adb_InvalidArgumentE20_free(static_cast<adb_InvalidArgumentE20_t *>(call.slot), call.env);
        else if (n == AXIS2_SKEL_VASASERVICE_CANCELTASK_FAULT_NOTCANCELLABLE)
            adb_NotCancellableE7_free(static_cast<adb_NotCancellableE7_t *>(call.slot), call.env);
        else if (n == AXIS2_SKEL_VASASERVICE_GETTASKUPDATE_FAULT_NOTFOUND ||
                 n == AXIS2_SKEL_VASASERVICE_CANCELTASK_FAULT_NOTFOUND)
            adb_NotFoundE17_free(static_cast<adb_NotFoundE17_t *>(call.slot), call.env);
        else
            adb_StorageFaultE12_free(static_cast<adb_StorageFaultE12_t *>(call.slot), call.env);
        // Emptied so that a second release of the same call does nothing.
        call.slot = nullptr;
    }
    std::string keep(const std::string &body) {
        // Faults and cancels leave an empty body, which is no document the schema could check.
        if (!body.empty()) bodies.push_back(body);
        return body;
    }
    // Every body a handler wrote, against the schema.
    void TearDown() override {
        // The check runs once for the bodies of the whole test. An empty report is let through; a
        // report with content must contain rc=0.
        const std::string report = schema_report(VASA2_XSD, h.root, bodies);
        if (!report.empty()) {
            EXPECT_NE(report.find("rc=0"), std::string::npos) << report;
        }
        TaskSessionTest::TearDown();
    }
    std::vector<std::string> bodies;
};

TEST_F(TaskHandlerTest, CurrentTasksAndUpdatesAnswerTheirBodies) {
    const char kArray[] = "4242:array:4242";
    std::string none = current(kArray);
    // No task is still a proper answer: the response element is written, with no return element
    // inside.
    EXPECT_NE(none.find("getCurrentTaskResponse"), std::string::npos) << none;
    EXPECT_EQ(count_of(none, "<n:return"), 0u) << none;

    const std::string first = clone("clone1"), second = clone("clone2");
    const std::string two = current(kArray);
    EXPECT_EQ(count_of(two, "<n:return"), 2u) << two;
    EXPECT_NE(two.find(os(first)), std::string::npos) << two;
    EXPECT_NE(two.find(os(second)), std::string::npos) << two;
    int number = 0;
    // A refused request writes no body; the fault number is the only answer.
    EXPECT_EQ(current("4242", &number), "");
    EXPECT_EQ(number, AXIS2_SKEL_VASASERVICE_GETCURRENTTASK_FAULT_INVALIDARGUMENT);

    model([&](SimModel &m) { return sim_task_finish(m, std::stol(first)); });
    const std::string done = update(os(first));
    EXPECT_NE(done.find("getTaskUpdateResponse"), std::string::npos) << done;
    EXPECT_NE(done.find(">Success<"), std::string::npos) << done;
    EXPECT_NE(done.find(cloneIds[first]), std::string::npos) << "the clone's id as result: " << done;
    // Reading the end through the handler uses up the tags just as the direct call does.
    EXPECT_TRUE(tags(first).empty());

    // A finished provider task without progress, start or estimate is still written.
    VasaTaskInfo bare("4242:vp:900", "createVirtualVolume");
    // The state is final, so the next update has to report the task and drop it even though the
    // other values are unset.
    bare.setState(TASK_SUCCESS);
    bare.setProgress(-1);
    bare.setStartTime(0);
    bare.setEstTimeCompletion(0);
    // Stored under the session's own GUID, because provider tasks are kept per client.
    ASSERT_TRUE(VasaTaskContainer::getInstance()->createTaskInfo(kHostA, bare));
    const std::string written = update("4242:vp:900");
    EXPECT_NE(written.find(">Success<"), std::string::npos) << written;
    EXPECT_NE(written.find("4242:vp:900"), std::string::npos) << written;
    // A provider task's end can also be read only once; here the store drops it, where an array
    // task loses its tags.
    EXPECT_EQ(update("4242:vp:900", &number), "") << "dropped once reported";
    EXPECT_EQ(number, AXIS2_SKEL_VASASERVICE_GETTASKUPDATE_FAULT_NOTFOUND);
}

TEST_F(TaskHandlerTest, CancelAnswersAnEmptyBodyOrTheDeclaredFault) {
    const std::string task = clone("clone1");
    int number = 0;
    bool empty_body = false;
    EXPECT_EQ(cancel(os(task), &number, &empty_body), AXIS2_SUCCESS);
    EXPECT_TRUE(empty_body);
    EXPECT_FALSE(volume_exists("clone1"));

    // A provider task that cannot be cancelled.
    VasaTaskInfo fixed("4242:vp:901", "createVirtualVolume", 1000, false, false);
    // This task is still in the store, so the refusal comes from the task itself and not from a
    // failed look-up.
    ASSERT_TRUE(VasaTaskContainer::getInstance()->createTaskInfo(kHostA, fixed));
    EXPECT_EQ(cancel("4242:vp:901", &number), AXIS2_FAILURE);
    EXPECT_EQ(number, AXIS2_SKEL_VASASERVICE_CANCELTASK_FAULT_NOTCANCELLABLE);

    // Malformed ids reach no array command.
    h.sim.clearLog();
    // An empty id, a stray brace, an id followed by a second command, and an unknown kind. Cancel
    // and update must both refuse each of them as an invalid argument.
    for (const char *bad : {"", "4242:os:}", "4242:os:1\n{removevv clone2}", "4242:xx:1"}) {
        SCOPED_TRACE(std::string("task id '") + bad + "'");
        EXPECT_EQ(cancel(bad, &number), AXIS2_FAILURE);
        EXPECT_EQ(number, AXIS2_SKEL_VASASERVICE_CANCELTASK_FAULT_INVALIDARGUMENT);
        EXPECT_EQ(update(bad, &number), "");
        EXPECT_EQ(number, AXIS2_SKEL_VASASERVICE_GETTASKUPDATE_FAULT_INVALIDARGUMENT);
    }
    // Covers both operations for each id, since the log was cleared before the loop.
    EXPECT_TRUE(commands().empty());
}

}  // namespace
