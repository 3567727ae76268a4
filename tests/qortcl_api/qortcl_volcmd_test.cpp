// Volume, task and template commands against the simulated array over TLS: the exact command
// texts, the task ids and copy records read from the replies, and the array's state afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qortcl/qortcl.h"
#include "qortcl_api.h"
#include "sim_array_test.h"
#include "sim_model.h"

namespace {

// Runs the volume, task and template calls against a simulated array whose starting contents are
// the text below. The first test sends one sequence of commands, compares each text the array
// received, then reads the resulting state back through query calls. The others cover refusals by
// the array, the life of a task, ids parsed from canned replies, and arguments rejected before
// anything is sent. Googletest builds a new fixture for each test, so the seed is passed in
// afresh, but cases within a test share state and depend on their order.
const char kSeed[] =
    "domain name=dom1 id=3\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "cpg name=cpgA id=1 domain=dom1\n"
    "cpg name=cpgS id=2 domain=dom1\n"
    "vv name=base1 id=5 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000005\n"
    "vv name=thin1 id=6 usr_cpg_name=cpgA tptype=snap sizemb=2048 wwn=60AB0000000000000000000000000006\n"
    "vv name=snap1 id=7 usr_cpg_name=cpgA prnt=5 copyofid=5 copyofname=base1 baseid=5 isRO=1"
    " wwn=60AB0000000000000000000000000007\n"
    "vvset name=set1 domain=dom1\n"
    "template name=t0 type=vv desc={a template} prop.snp_cpg=cpgS prop.usr_cpg=cpgA\n";

// Hands the seed to the simulated array and adds two lookups that go through the client calls, so
// what they return has also passed through the reply parser.
class VolumeCommandTest : public SimArrayTest {
protected:
    VolumeCommandTest() : SimArrayTest(kSeed) {}
    // An unknown name is not an error here: the call still succeeds and the list is empty, which
    // is how the tests prove that a volume is gone. Check the size before indexing the result.
    std::vector<QorVVType> volume(const std::string &name) {
        std::vector<QorVVType> vvs;
        std::string error;
        EXPECT_EQ(qortcl_getvv_name(cred(), name, vvs, error), QORTCL_SUCCESS) << error;
        return vvs;
    }
    // Unlike a volume lookup, an empty task list makes the call fail, so pass the id of a task
    // that exists. The expectation does not stop the test, and callers may index the result
    // directly.
    std::vector<QorTaskType> task(const std::string &id) {
        std::vector<QorTaskType> tasks;
        std::string error;
        EXPECT_EQ(qortcl_gettask(cred(), id, "", tasks, error), QORTCL_SUCCESS) << error;
        return tasks;
    }
};

// One step of the sequence: the call to make, the whole request the array should log, with its
// braces and newline, and the status the caller should get. The comparison is exact, so even
// doubled or trailing spaces count.
struct TextCase {
    std::function<QortclStatus(std::string &)> call;
    const char *text;
    QortclStatus status;
};

// Every command's text as the array receives it, and what the array made of it.
TEST_F(VolumeCommandTest, CommandTexts) {
    // The lambdas capture these by reference and fill them when the loop runs, not when the table
    // is built. id is written twice, first by the promotion of snap1 and later by updatesnapspace,
    // so the last value wins.
    QorCreateVVCopyType copy;
    std::string id, id2, id3;
    const Credential c = cred();
    // Order matters: full1 and tp1 must exist before they are grown or copied, and the settask
    // entries need task 2, which the snap1 promotion starts. Empty options still leave their
    // separating space, as in "setvv  -n full1". In updatevvspace a name takes precedence over a
    // WWN, which is used with a "WWN:" prefix when the name is empty. createtemplate puts its
    // options straight after the 0, so the caller supplies the leading space.
    const TextCase cases[] = {
        {[&](std::string &e) { return qortcl_createvv(c, "-snp_cpg cpgS -pol no_zero_detect -usr_cpg cpgA full1 512", e); },
         "{createvv -bulkvv -snp_cpg cpgS -pol no_zero_detect -usr_cpg cpgA full1 512}\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_createtpvv(c, "-snp_cpg cpgS -tdvv -usrboundary cpgA tp1 1024", e); },
         "{createtpvv -bulkvv -snp_cpg cpgS -tdvv -usrboundary cpgA tp1 1024}\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_creategroupsv(c, "-ro -exp 24h -setkv {VP-MD-a=1} base1:gs1 tp1:gs2", e); },
         "{creategroupsv -ro -exp 24h -setkv {VP-MD-a=1} base1:gs1 tp1:gs2}\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_growvv(c, "full1", "256", e); }, "{growvv -sizeinc 256 full1}\n",
         QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_growtpvv(c, "tp1", "1024", e); }, "{growtpvv -sizeinc 1024 tp1}\n",
         QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_setvv(c, "full1", "-setkv {VP-IN-x=1} -comment \"two words\"", e); },
         "{setvv -setkv {VP-IN-x=1} -comment \"two words\" -n full1}\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_setvv(c, "full1", "", e); }, "{setvv  -n full1}\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_setvvset(c, "set1", "-add full1", e); }, "{setvvset -add full1 set1}\n",
         QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_createvvcopy(c, "-p full1 tp1", copy, e); },
         "{createvvcopy -p full1 tp1}\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_promotesv(c, "", "snap1", id, e); }, "{promotesv -standby snap1}\n",
         QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_promotesv(c, "base1", "gs1", id2, e); },
         "{promotesv -standby -target base1 gs1}\n", QORTCL_SUCCESS},
        {[&](std::string &e) {
             return qortcl_copydiffs(c, "WWN:60AB0000000000000000000000000007", "WWN:60AB0000000000000000000000000005",
                                     "WWN:60AB0000000000000000000000000005", id3, e);
         },
         "{copydiffs -standby WWN:60AB0000000000000000000000000007 WWN:60AB0000000000000000000000000005 "
         "WWN:60AB0000000000000000000000000005}\n",
         QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_updatevvspace(c, "base1", "ignored", e); }, "{updatevvspace base1}\n",
         QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_updatevvspace(c, "", "60AB0000000000000000000000000006", e); },
         "{updatevvspace WWN:60AB0000000000000000000000000006}\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_updatevvspace(c, "", "", e); }, "{updatevvspace }\n",
         QORTCL_STATUS_ERROR},
        {[&](std::string &e) { return qortcl_updatesnapspace(c, {"base1", "thin1"}, id, e); },
         "{updatesnapspace base1 thin1}\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_removevv(c, "thin1", "", e); }, "{removevv  thin1}\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_canceltask(c, "1", "", e); }, "{canceltask 1 }\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_settask(c, "2", "setkv", "VP-Task-ClientId=u,VP-Task-RevertVVid=7", e); },
         "{settask -setkv {VP-Task-ClientId=u,VP-Task-RevertVVid=7} 2}\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_settask(c, "2", "clrkv", "VP-Task-ClientId=u", e); },
         "{settask -clrkv {VP-Task-ClientId=u} 2}\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_settask(c, "2", "clrkey", "VP-Task-RevertVVid", e); },
         "{settask -clrkey {VP-Task-RevertVVid} 2}\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_settask(c, "2", "setkvifnotset", "k=1", e); },
         "{settask -setkvifnotset {k=1} 2}\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_settask(c, "2", "ifkv", "k=1", e); }, "{settask -ifkv {k=1} 2}\n",
         QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_settask(c, "2", "clrallkeys", "", e); }, "{settask -clrallkeys 2}\n",
         QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_createtemplate(c, "t1", "vv", " -snp_cpg cpgS", e); },
         "{createtemplate t1 vv 0 -snp_cpg cpgS}\n", QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_createtemplate(c, "t2", "k", "", e); }, "{createtemplate t2 k 0}\n",
         QORTCL_SUCCESS},
        {[&](std::string &e) { return qortcl_createtemplate(c, "t3", "k", "-x 1", e); },
         "{createtemplate t3 k 0-x 1}\n", QORTCL_STATUS_ERROR},
        {[&](std::string &e) { return qortcl_removetemplate(c, "t2", e); }, "{removetemplate t2}\n", QORTCL_SUCCESS},
    };
    // The text is compared right after its own call, because lastCommand() reports just the latest
    // request. Cases that end in an error are checked too, since their commands still reach the
    // array.
    for (const TextCase &tc : cases) {
        std::string error;
        EXPECT_EQ(tc.call(error), tc.status) << tc.text << ": " << error;
        EXPECT_EQ(lastCommand(), tc.text);
    }
    // Ids follow the order in which tasks were started: the copy is 1, the two promotions 2 and 3,
    // copydiffs 4 and updatesnapspace 5. The updatevvspace calls in between use up no number.
    // Adding a case that starts a task shifts the later ids, including the literal 1 and 2 in the
    // table.
    EXPECT_EQ(copy.parent, "full1");
    EXPECT_EQ(copy.child, "tp1");
    EXPECT_EQ(copy.task, "1");
    EXPECT_EQ(id2, "3");
    EXPECT_EQ(id3, "4");
    EXPECT_EQ(id, "5");

    // The array's state afterwards.
    std::vector<QorVVType> v = volume("full1");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].tptype, "none");
    // Sizes are given in MB but reported in units of 2048 to the MB, that is 512-byte blocks: 512
    // MB grown by 256 gives 768 * 2048 = 1572864.
    EXPECT_EQ(v[0].virtualsz, std::to_string((512 + 256) * 2048));
    EXPECT_EQ(v[0].snp_cpg_name, "cpgS");
    EXPECT_EQ(v[0].comment, "two words");
    // The create command names no domain; cpgA, where the volume was placed, belongs to dom1.
    EXPECT_EQ(v[0].domain, "dom1");
    v = volume("tp1");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].tptype, "snap");
    EXPECT_EQ(v[0].tdvv, "1");
    // Here the first 2048 is the size in MB, 1024 at creation plus 1024 from growtpvv, and the
    // second is the blocks per MB.
    EXPECT_EQ(v[0].virtualsz, std::to_string(2048 * 2048));
    v = volume("gs2");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].copyofname, "tp1");
    EXPECT_EQ(v[0].isRO, "1");
    EXPECT_EQ(volume("thin1").size(), 0u);
    {
        // The model is read directly, so its lock is held, and the enclosing block releases it
        // before the next command is sent.
        auto lock = h.sim.modelLock();
        EXPECT_EQ(h.sim.model().map.vvsets["set1"].members, (std::vector<std::string>{"full1"}));
    }
    // The updatevvspace call on base1 has stamped the volume. This result is not assigned, so v
    // still holds gs2 for the key lookup that follows.
    EXPECT_NE(volume("base1")[0].space_ts, "0");

    std::vector<QorKeyValuesType> kv;
    std::string error;
    // v[0] is gs2, whose key came from the -setkv option of creategroupsv, so the pair given there
    // reached the second snapshot of the group.
    ASSERT_EQ(qortcl_getkeyvalues(cred(), "vv", v[0].id, "", kv, error), QORTCL_SUCCESS);
    ASSERT_EQ(kv.size(), 1u);
    EXPECT_EQ(kv[0].key, "VP-MD-a");
    // Emptied so that the check after the next call cannot be met or spoiled by the key found on
    // gs2.
    kv.clear();
    ASSERT_EQ(qortcl_getkeyvalues(cred(), "TASK", "2", "", kv, error), QORTCL_SUCCESS) << error;
    EXPECT_TRUE(kv.empty());  // cleared by clrallkeys
    std::vector<std::string> ids;
    // The task started by updatesnapspace can be found by volume name, even though thin1 was
    // removed afterwards.
    ASSERT_EQ(qortcl_okv_query(cred(), "TASK", "updatesnapspace-vvname=thin1", ids, error), QORTCL_SUCCESS);
    EXPECT_EQ(ids, (std::vector<std::string>{"5"}));

    std::vector<QorTemplateType> templates;
    ASSERT_EQ(qortcl_gettemplate(cred(), "", templates, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(lastCommand(), "{gettemplate }\n");
    // t0 comes from the seed and t1 from the sequence; t2 was created and removed again, and t3
    // was refused.
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_EQ(templates[0].tname, "t0");
    EXPECT_EQ(templates[0].desc, "a template");
    EXPECT_EQ(templates[0].prop.option, "snp_cpg");  // the first of two properties
    EXPECT_EQ(templates[0].prop.value, "cpgS");
    EXPECT_EQ(templates[1].tname, "t1");
    EXPECT_EQ(templates[1].prop.option, "snp_cpg");
}

TEST_F(VolumeCommandTest, ArrayRefusals) {
    // A call the array must refuse, with the exact message the caller should receive.
    struct Case {
        std::function<QortclStatus(std::string &)> call;
        const char *message;
    };
    const Credential c = cred();
    // These calls are well formed, so it is the array's state that decides: base1 is taken as a
    // name, has the child snap1 and is not thin. The canceltask case passes its id as the third
    // argument with the second empty, and the array still reads 99.
    const Case cases[] = {
        {[&](std::string &e) { return qortcl_createvv(c, "-usr_cpg cpgA base1 10", e); }, "Volume base1 already exists"},
        {[&](std::string &e) { return qortcl_createvv(c, "-usr_cpg nocpg v9 10", e); }, "CPG nocpg does not exist"},
        {[&](std::string &e) { return qortcl_removevv(c, "base1", "", e); },
         "Volume base1 has snapshot children which must be removed first."},
        {[&](std::string &e) { return qortcl_removevv(c, "gone", "", e); }, "Volume gone does not exist"},
        {[&](std::string &e) { return qortcl_growtpvv(c, "base1", "10", e); }, "Volume base1 is not thinly provisioned"},
        {[&](std::string &e) { return qortcl_setvv(c, "base1", "-name thin1", e); }, "Volume thin1 already exists"},
        {[&](std::string &e) { return qortcl_setvv(c, "base1", "-wwn 60AB0000000000000000000000000006", e); },
         "WWN 60AB0000000000000000000000000006 is in use by thin1"},
        {[&](std::string &e) { return qortcl_canceltask(c, "", "99", e); }, "Task 99 not found"},
        {[&](std::string &e) { return qortcl_settask(c, "99", "setkv", "a=b", e); }, "Task 99 not found"},
    };
    for (const Case &tc : cases) {
        // Preset so that the comparison shows the array's message replacing the old text instead
        // of being added to it.
        std::string error = "old";
        EXPECT_EQ(tc.call(error), QORTCL_STATUS_ERROR) << tc.message;
        EXPECT_EQ(error, tc.message);
    }
    // The refused renaming and WWN change must leave the volume as it was, still found under its
    // own name and with its seeded WWN.
    std::vector<QorVVType> v = volume("base1");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].wwn, "60AB0000000000000000000000000005");
}

// A copy starts a task that runs until a test finishes it; the copy holds its volumes.
TEST_F(VolumeCommandTest, CopyTaskRunsUntilFinishedOrFailed) {
    std::string error;
    QorCreateVVCopyType copy;
    // clone1 is not in the seed; the online copy creates it, as the lookup below confirms.
    ASSERT_EQ(qortcl_createvvcopy(cred(), "-p base1 -online -tpvv cpgA clone1", copy, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(volume("clone1").size(), 1u);
    std::vector<QorTaskType> t = task(copy.task);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].type, "vv_copy");
    EXPECT_EQ(t[0].done, "0");
    EXPECT_EQ(t[0].errid, "0");
    // The running copy holds clone1, so removal is refused now and succeeds further down, once the
    // task is finished.
    EXPECT_EQ(qortcl_removevv(cred(), "clone1", "", error), QORTCL_STATUS_ERROR);
    EXPECT_NE(error.find("in use for vvcopy"), std::string::npos) << error;
    {
        // Task progress is driven by hand on the model, under its lock. The block ends before the
        // next client call.
        auto lock = h.sim.modelLock();
        ASSERT_TRUE(sim_task_advance(h.sim.model(), std::stol(copy.task), 40));
    }
    EXPECT_EQ(task(copy.task)[0].curr_step, "40");
    std::vector<QorTaskType> active;
    ASSERT_EQ(qortcl_gettask(cred(), "", "active", active, error), QORTCL_SUCCESS);
    EXPECT_EQ(lastCommand(), "{gettask -active }\n");
    ASSERT_EQ(active.size(), 1u);
    {
        auto lock = h.sim.modelLock();
        ASSERT_TRUE(sim_task_finish(h.sim.model(), std::stol(copy.task)));
        // A finished task cannot be finished again; the second attempt returns false.
        EXPECT_FALSE(sim_task_finish(h.sim.model(), std::stol(copy.task)));
    }
    t = task(copy.task);
    EXPECT_EQ(t[0].done, "1");
    EXPECT_EQ(t[0].errid, "0");
    EXPECT_EQ(t[0].curr_step, t[0].max_step);
    // An empty task list is a failure, and the list keeps what it held.
    active.assign(1, QorTaskType());
    EXPECT_EQ(qortcl_gettask(cred(), "", "active", active, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "Empty tcllist");
    EXPECT_EQ(active.size(), 1u);
    // Cancelling needs an active task, so a finished one is refused with its own message.
    EXPECT_EQ(qortcl_canceltask(cred(), copy.task, "", error), QORTCL_STATUS_ERROR);
    EXPECT_NE(error.find("not active"), std::string::npos);
    EXPECT_EQ(qortcl_removevv(cred(), "clone1", "", error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(volume("clone1").size(), 0u);

    std::string promote;
    ASSERT_EQ(qortcl_promotesv(cred(), "", "snap1", promote, error), QORTCL_SUCCESS) << error;
    {
        auto lock = h.sim.modelLock();
        // A failed task differs from a finished one by errid 1 and by carrying the failure text in
        // detail.
        ASSERT_TRUE(sim_task_fail(h.sim.model(), std::stol(promote), "promote failed: disk gone"));
    }
    t = task(promote);
    EXPECT_EQ(t[0].type, "promote_sv");
    EXPECT_EQ(t[0].errid, "1");
    EXPECT_EQ(t[0].detail, "promote failed: disk gone");
    // The list starts with one blank record and the call appends the copy and the promotion,
    // giving three.
    std::vector<QorTaskType> all(1);
    ASSERT_EQ(qortcl_gettask(cred(), "", "", all, error), QORTCL_SUCCESS);
    EXPECT_EQ(lastCommand(), "{gettask }\n");
    EXPECT_EQ(all.size(), 3u);  // the earlier record stays in front
    // When both an id and a filter are given, the id wins: the command carries -d 7 and no
    // -active. No task 7 was started, so the call fails as it does for an empty list.
    ASSERT_EQ(qortcl_gettask(cred(), "7", "active", all, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(lastCommand(), "{gettask -d 7}\n");
}

// Replies that should carry a task id: anything but a well-formed numeric id fails, and the
// result never keeps an earlier id.
TEST_F(VolumeCommandTest, TaskIdsReadFromReplies) {
    // A canned reply, the status it should produce and the value the id should hold after the
    // call. A leading 1 is a refusal by the array and gives a status error; a leading 0 with no
    // usable id gives a parser error in the first three tables.
    struct Case {
        const char *reply;
        QortclStatus status;
        const char *id;
    };
    // The id is the word after "Task" and one space, wherever that stands in the sentence. Two
    // spaces or a mixed word such as 4x5 are rejected, not partly read.
    const Case promote[] = {
        {"0 {Task 42 started}\n", QORTCL_SUCCESS, "42"},
        {"0 {Promote started. Task 43}\n", QORTCL_SUCCESS, "43"},
        {"0 {started}\n", QORTCL_PARSER_ERROR, ""},
        {"0 {Task  44}\n", QORTCL_PARSER_ERROR, ""},
        {"0 {Task 4x5 started}\n", QORTCL_PARSER_ERROR, ""},
        {"0 {}\n", QORTCL_PARSER_ERROR, ""},
        {"1 {no such snapshot}\n", QORTCL_STATUS_ERROR, ""},
    };
    for (const Case &c : promote) {
        answer("promotesv", c.reply);
        // A stale value is put in first, so a failing call passes only if it empties the id.
        std::string id = "stale", error;
        EXPECT_EQ(qortcl_promotesv(cred(), "", "snap1", id, error), c.status) << c.reply;
        EXPECT_EQ(id, c.id) << c.reply;
    }
    // For copydiffs the whole reply must be the number. Trailing newlines are tolerated, but
    // further words are not.
    const Case diffs[] = {
        {"0 {77\n\n}\n", QORTCL_SUCCESS, "77"},
        {"0 {78}\n", QORTCL_SUCCESS, "78"},
        {"0 {}\n", QORTCL_PARSER_ERROR, ""},
        {"0 {78 started}\n", QORTCL_PARSER_ERROR, ""},
        {"1 {not of the same VV family}\n", QORTCL_STATUS_ERROR, ""},
    };
    for (const Case &c : diffs) {
        answer("copydiffs", c.reply);
        std::string id = "stale", error;
        EXPECT_EQ(qortcl_copydiffs(cred(), "a", "b", "c", id, error), c.status) << c.reply;
        EXPECT_EQ(id, c.id) << c.reply;
    }
    // The id is the seventh word. One extra level of braces and words after the seventh are
    // accepted; fewer than seven words, or a seventh that is not a number, fail.
    const Case copies[] = {
        {"0 {p c 0 1 2 3 91}\n", QORTCL_SUCCESS, "91"},
        {"0 {{p c 0 1 2 3 92}}\n", QORTCL_SUCCESS, "92"},
        {"0 {p c 0 1 2 3 93 extra}\n", QORTCL_SUCCESS, "93"},
        {"0 {p c 0}\n", QORTCL_PARSER_ERROR, ""},
        {"0 {p c 0 1 2 3 x}\n", QORTCL_PARSER_ERROR, ""},
        {"1 {refused}\n", QORTCL_STATUS_ERROR, ""},
    };
    for (const Case &c : copies) {
        answer("createvvcopy", c.reply);
        QorCreateVVCopyType r;
        r.task = "stale";
        r.parent = "stale";
        std::string error;
        EXPECT_EQ(qortcl_createvvcopy(cred(), "-p base1 x", r, error), c.status) << c.reply;
        EXPECT_EQ(r.task, c.id) << c.reply;
        EXPECT_EQ(r.parent, c.status == QORTCL_SUCCESS ? "p" : "");
        // Failure empties the whole record, including words that were readable: "p c 0 1 2 3 x"
        // must not leave p as the parent.
        if (c.status != QORTCL_SUCCESS) {
            for (const std::string *f : {&r.child, &r.offset, &r.flags, &r.copied, &r.total})
                EXPECT_EQ(*f, "") << c.reply;
        }
    }
    // Every word of the reply in its own field.
    answer("createvvcopy", "0 {base1 clone1 4096 0x3 1024 8192 94}\n");
    QorCreateVVCopyType r;
    std::string error;
    ASSERT_EQ(qortcl_createvvcopy(cred(), "-p base1 clone1", r, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(r.parent, "base1");
    EXPECT_EQ(r.child, "clone1");
    EXPECT_EQ(r.offset, "4096");
    EXPECT_EQ(r.flags, "0x3");
    EXPECT_EQ(r.copied, "1024");
    EXPECT_EQ(r.total, "8192");
    EXPECT_EQ(r.task, "94");
    // updatesnapspace follows a different rule: on failure the caller's id stays untouched, and an
    // accepted reply without the expected wording gives a status error, not a parser error. "Task
    // 56 is running" has a number but does not say the task was started, so it counts as a
    // failure.
    const Case snapspace[] = {
        {"0 {Task 55 has been started to calculate actual space usage}\n", QORTCL_SUCCESS, "55"},
        {"0 {Task has been started to calculate actual space usage}\n", QORTCL_STATUS_ERROR, "kept"},
        {"0 {Task 56 is running}\n", QORTCL_STATUS_ERROR, "kept"},
        {"1 {refused}\n", QORTCL_STATUS_ERROR, "kept"},
    };
    for (const Case &c : snapspace) {
        answer("updatesnapspace", c.reply);
        std::string id = "kept", error;
        EXPECT_EQ(qortcl_updatesnapspace(cred(), {"base1"}, id, error), c.status) << c.reply;
        EXPECT_EQ(id, c.id) << c.reply;
        // Picks the replies the array accepted but which announce no started task; these get a
        // fixed message.
        if (c.reply[0] == '0' && c.status != QORTCL_SUCCESS) {
            EXPECT_EQ(error, "updatesnapspace task is not started");
        }
    }
}

TEST_F(VolumeCommandTest, SettaskArgumentChecks) {
    struct Case {
        const char *id, *option, *args;
    };
    // Covers a missing id, an empty or unknown option, and missing arguments for options that need
    // them. Braces in the arguments are refused because the text is sent inside a braced Tcl word:
    // "a=b} {c=d" would close it early and add another word.
    const Case cases[] = {
        {"", "setkv", "a=b"}, {"1", "", "a=b"},      {"1", "setkv", ""},          {"1", "clrkv", ""},
        {"1", "bogus", "a=b"}, {"1", "bogus", ""},   {"1", "setkv", "a=b} {c=d"}, {"1", "ifkv", "a{"},
    };
    // Resets the log, so the count at the end covers just the calls in this test.
    h.sim.clearLog();
    for (const Case &c : cases) {
        std::string error = "old";
        EXPECT_EQ(qortcl_settask(cred(), c.id, c.option, c.args, error), QORTCL_ARGUMENT_ERROR)
            << c.id << " " << c.option << " " << c.args;
        // An argument error is told by the status alone; the old message is cleared and no new one
        // is set.
        EXPECT_EQ(error, "");
    }
    // Proves that the checks happen on the client side, before any command goes out.
    EXPECT_EQ(h.sim.commandCount(), 0u);
}

}  // namespace
