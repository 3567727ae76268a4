// cloneVirtualVolume, fastCloneVirtualVolume and deleteVirtualVolume within a live session on the
// simulated array: the copy task tagged and followed to the clone's data, every failure after the
// new volume was made leaving no volume and no copy running, the delete refusals, its wait for
// space tasks, the logical disks and intermediate volumes it cleans up and the caches it keeps.
#include <cstdlib>

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "handler_call.h"
#include "log_capture.h"
#include "qorsim.h"
#include "sim_model.h"
#include "vasa_task/vasa_task.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vvol_test_support.h"
#include "ws2vasa_virtual_volume_profile.h"

namespace {

// The tests call the clone, fast clone and delete operations on one session and check the answer,
// the commands sent and the simulator's model, which starts from this seed. A clone stays a
// running task until a test finishes it in the model with sim_task_finish, so no test waits for a
// real copy. Errors are provoked by telling the simulator to refuse a command or to answer it
// falsely, and the set of volume names taken before the call shows whether anything was left
// behind. The last group repeats the main paths through the SOAP handlers and checks the collected
// response bodies against the schema.
const char kSeed[] =
    "system name=clonearray id=5150 sernum=1605150\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "cpg name=cpgA id=1 uuid=22222222-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    // A thin VVol with metadata, the source of the clones.
    "vv name=dat-src-00000021 id=21 usr_cpg_name=cpgA tptype=snap sizemb=1024"
    " wwn=60AB0000000000000000000000000021 kv.VP-MD-VMW_VVolType=Data kv.VP-MD-VMW_VVolName=src"
    " kv.VP-IN-vvol-req-sizeMB=1024\n"
    "vv name=dat-thin-00000022 id=22 usr_cpg_name=cpgA tptype=snap sizemb=1024 wwn=60AB0000000000000000000000000022"
    " kv.VP-MD-VMW_VVolType=Data\n"
    // A fully provisioned VVol on two disks, one of them shared with another volume; a third
    // disk that no region uses.
    "vv name=dat-full-00000023 id=23 usr_cpg_name=cpgA sizemb=2048 wwn=60AB0000000000000000000000000023"
    " kv.VP-MD-VMW_VVolType=Data\n"
    "vv name=other id=24 usr_cpg_name=cpgA sizemb=256 wwn=60AB0000000000000000000000000024\n"
    "ld id=1 name=ld.1 size=4096 cpg=cpgA cpgid=1\n"
    "ld id=2 name=ld.2 size=4096 cpg=cpgA cpgid=1\n"
    "ld id=3 name=ld.3 size=4096 cpg=cpgA cpgid=1\n"
    "vvregion vv=dat-full-00000023 space=usr vvoff=0 length=1024 ldid=1 ldoff=0\n"
    "vvregion vv=dat-full-00000023 space=usr vvoff=1024 length=1024 ldid=2 ldoff=0\n"
    "vvregion vv=other space=usr vvoff=0 length=256 ldid=2 ldoff=1024\n"
    // An exported VVol; a base with a snapshot child; a full base without a region map.
    "vv name=exported id=25 usr_cpg_name=cpgA tptype=snap sizemb=1024 wwn=60AB0000000000000000000000000025"
    " kv.VP-MD-VMW_VVolType=Data\n"
    "vlun vv=exported lun=5 host=esx1\n"
    "vv name=parent id=26 usr_cpg_name=cpgA tptype=snap sizemb=1024 wwn=60AB0000000000000000000000000026"
    " kv.VP-MD-VMW_VVolType=Data\n"
    "vv name=child id=27 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap prnt=26 copyofid=26 copyofname=parent"
    " baseid=26 wwn=60AB0000000000000000000000000027 kv.VP-MD-VMW_VVolType=Data\n"
    "vv name=nomap id=28 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000028"
    " kv.VP-MD-VMW_VVolType=Data\n"
    // A read-only snapshot of a read-only snapshot, through its read-write intermediate "snapXtm"
    // (the provider's own volume: no VMware metadata).
    "vv name=robase id=30 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap sizemb=1024"
    " wwn=60AB0000000000000000000000000030 kv.VP-MD-VMW_VVolType=Data\n"
    "vv name=ros id=31 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap prnt=30 copyofid=30 copyofname=robase"
    " baseid=30 isRO=1 wwn=60AB0000000000000000000000000031 kv.VP-MD-VMW_VVolType=Data\n"
    "vv name=snapXtm id=32 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap prnt=31 copyofid=31 copyofname=ros"
    " baseid=30 wwn=60AB0000000000000000000000000032\n"
    "vv name=snapX id=33 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap prnt=32 copyofid=32 copyofname=snapXtm"
    " baseid=30 isRO=1 space_unshared=3145728 wwn=60AB0000000000000000000000000033 kv.VP-MD-VMW_VVolType=Data\n";

// Written in lower case while the seed has the wwn in upper case, so the lookups have to ignore
// case.
const char kSource[] = "naa.60ab0000000000000000000000000021";
const char kSourceName[] = "dat-src-00000021";

using Map = std::map<std::string, std::string>;
using Texts = std::vector<std::string>;

// Takes the last two digits of a seeded wwn, which equal the volume's id in the seed: "25" gives
// the id of the volume `exported`, and "99" gives a well-formed id that no volume has.
std::string id_of(const char *wwnTail) { return std::string("naa.60ab00000000000000000000000000") + wwnTail; }

// Adds short forms of the three operations and readers of the simulator's model. The readers that
// take the model lock return copies, so nothing refers into the model once the lock is released.
class CloneDeleteTest : public VvolSessionTest {
protected:
    CloneDeleteTest() : VvolSessionTest(kSeed, true) {}
    void SetUp() override {
        VvolSessionTest::SetUp();
        // The operations pause between their looks at the array. At 1 ms the tests that run a wait
        // to its end, 21 looks for a fast clone and five passes for a delete, finish quickly.
        vp_set_interval_ms(VP_IV_CREATEVV_POLL, 1);
        vp_set_interval_ms(VP_IV_FASTCLONE_POLL, 1);
        vp_set_interval_ms(VP_IV_DELETE_TASK_WAIT, 1);
    }
    void TearDown() override {
        // The intervals are not part of the fixture, so they would stay at 1 ms for whatever runs
        // next in the same process.
        vp_reset_intervals();
        VvolSessionTest::TearDown();
    }
    // The name becomes part of the new volume's name: "cl" leads to dat-cl- followed by eight
    // characters, which the tests use to recognise a clone.
    static Map metadata(const std::string &name) { return {{"VMW_VVolType", "Data"}, {"VMW_VVolName", name}}; }
    bool clone(const std::string &vvolId, Vasa_TaskInfo &task, Vasa_VASAFault &fault,
               const std::string &container = "") {
        return vasa_cloneVirtualVolume(cookies, vvolId, container, Vasa_StorageProfile(), "", metadata("cl"), task,
                                       fault);
    }
    bool fast_clone(const std::string &vvolId, Vasa_TaskInfo &task, Vasa_VASAFault &fault) {
        return vasa_fastCloneVirtualVolume(cookies, vvolId, Vasa_StorageProfile(), metadata("fc"), "", task, fault);
    }
    bool remove(const std::string &vvolId, Vasa_VASAFault &fault) {
        return vasa_deleteVirtualVolume(cookies, vvolId, "", fault);
    }
    // Names of the model's volumes, sorted.
    std::set<std::string> volumes() {
        auto lock = h.sim.modelLock();
        std::set<std::string> names;
        // The model keys its volumes by something other than the name, so the names are gathered
        // from the entries. Comparing two such sets shows a volume left behind or removed by
        // mistake.
        for (const auto &entry : h.sim.model().volumes.volumes) names.insert(entry.second.get("name"));
        return names;
    }
    std::string name_of_wwn(const std::string &wwn) {
        auto lock = h.sim.modelLock();
        for (const auto &entry : h.sim.model().volumes.volumes)
            if (strcasecmp(entry.second.get("wwn").c_str(), wwn.c_str()) == 0) return entry.second.get("name");
        return "";
    }
    // Volume copies still running in the model.
    size_t running_copies() {
        auto lock = h.sim.modelLock();
        size_t n = 0;
        // The model keeps finished tasks too, so the type alone would also count copies that have
        // ended.
        for (const auto &entry : h.sim.model().volumes.tasks)
            if (entry.second.get("type") == "vv_copy" && entry.second.get("done") == "0") ++n;
        return n;
    }
    std::map<uint64_t, uint64_t> grains(const std::string &name) {
        auto lock = h.sim.modelLock();
        // Brings the model's map up to date before it is read; without it the written or copied
        // data might not be in the map yet.
        sim_map_sync(h.sim.model());
        // operator[] yields an empty map for an unknown name, so two wrong names would compare
        // equal. The clone test therefore also checks the number of grains.
        return h.sim.model().map.volumes[name].grains;
    }
    // The task's key-values as "key=value", as the array holds them.
    Texts task_tags(const std::string &number) {
        std::vector<QorKeyValuesType> pairs;
        std::string error;
        // Read through the client library and not from the model, so the check covers what a later
        // reader of the task would get.
        EXPECT_EQ(qortcl_getkeyvalues(cred(), "TASK", number, "", pairs, error), QORTCL_SUCCESS) << error;
        Texts out;
        for (const QorKeyValuesType &kv : pairs) out.push_back(kv.key + "=" + kv.value);
        return out;
    }
    Texts commands_with(const std::string &word) {
        Texts out;
        // A plain substring search: "createvv" also finds createvvcopy, and "getvv" also finds
        // getvvmap.
        for (const std::string &c : commands())
            if (c.find(word) != std::string::npos) out.push_back(c);
        return out;
    }
    // The array's task number is the part after the last colon, so an id ending in ":os:12" gives
    // "12". Without a colon rfind gives npos, npos + 1 wraps to 0 and the whole id is returned.
    static std::string number_of(const Vasa_TaskInfo &task) { return task.taskId.substr(task.taskId.rfind(':') + 1); }
    static std::string result_of(const Vasa_TaskInfo &task) {
        // The result is an untyped pointer to a std::string. It is null while the task runs, which
        // reads as "".
        return task.result ? *static_cast<std::string *>(task.result) : "";
    }
    static const std::string kUuid;
};

// Has to equal the client uuid of the session that the base fixture opens, because the operation
// tags its copy tasks with that uuid.
const std::string CloneDeleteTest::kUuid = "6f1c2a1e-0000-4000-8000-000000000034";

// ---- clone ----

TEST_F(CloneDeleteTest, CloneIsARunningTaskFollowedToTheClonesData) {
    {
        auto lock = h.sim.modelLock();
        // Three grains of 65536 bytes at the start of the source and one more at 100 MiB. The gap
        // makes sure that the copy keeps offsets and not just the amount of data.
        ASSERT_TRUE(sim_volume_write(h.sim.model(), kSourceName, 0, 3 * 65536));
        ASSERT_TRUE(sim_volume_write(h.sim.model(), kSourceName, 100 << 20, 65536));
    }
    const std::set<std::string> before = volumes();
    Vasa_TaskInfo task;
    Vasa_VASAFault fault;
    ASSERT_TRUE(clone(kSource, task, fault)) << fault.getMessage();
    EXPECT_EQ(fault.getFaultId(), SUCCESS);
    EXPECT_EQ(task.name, "cloneVirtualVolume");
    EXPECT_EQ(task.taskState, TASK_RUNNING);
    EXPECT_TRUE(task.cancelable);
    EXPECT_EQ(task.result, nullptr);
    // A copy that the array runs has ":os:" in its id and can be followed by its number. A fast
    // clone, finished when it is answered, has ":ph:" instead.
    ASSERT_NE(task.taskId.find(":os:"), std::string::npos) << task.taskId;
    const std::string number = number_of(task);

    // One new volume, named by the clone's metadata without a suffix, of the source's size,
    // filled by the offline copy of the source.
    std::set<std::string> added = volumes();
    // Taking the old names out leaves what the call created, which works although part of the new
    // name cannot be foreseen.
    for (const std::string &name : before) added.erase(name);
    ASSERT_EQ(added.size(), 1u);
    const std::string dest = *added.begin();
    EXPECT_EQ(dest.rfind("dat-cl-", 0), 0u) << dest;
    // "dat-cl-" and eight more characters, 15 in all; the "-Clone" ending of a fast clone would
    // make it longer.
    EXPECT_EQ(dest.size(), std::string("dat-cl-01234567").size()) << dest;
    EXPECT_EQ(commands_with("createvvcopy"), Texts{"{createvvcopy -p " + std::string(kSourceName) + " " + dest + "}\n"});
    // The source gets a snapshot CPG (its user CPG) when it has none, for the copy's snapshots;
    // nothing else changes it.
    Texts sourceSetters;
    for (const std::string &c : commands_with("setvv"))
        if (c.find(kSourceName) != std::string::npos) sourceSetters.push_back(c);
    // The seed gives the source no snapshot CPG, so one command sets cpgA and records the choice
    // as a key-value. The exact comparison also rules out a second change to the source.
    EXPECT_EQ(sourceSetters, Texts{"{setvv  -setkv {VP-SP-vexa-snapCpg=cpgA} -snp_cpg cpgA -n dat-src-00000021}\n"});

    // The task is the session's: the client's uuid and the clone's id on it, run as its user.
    std::vector<QorVVType> vvs;
    std::string error;
    ASSERT_EQ(qortcl_getvv_name(cred(), dest, vvs, error), QORTCL_SUCCESS);
    ASSERT_EQ(vvs.size(), 1u);
    // Built from the wwn as the array returns it, because the tag and the task result are compared
    // with it letter for letter.
    const std::string cloneId = "naa." + vvs[0].wwn;
    EXPECT_EQ(task_tags(number), (Texts{"VP-Task-ClientId=" + kUuid, "VP-Task-CloneVVid=" + cloneId}));
    EXPECT_EQ(commands_with("settask"),
              Texts{"{settask -setkv {VP-Task-ClientId=" + kUuid + ",VP-Task-CloneVVid=" + cloneId + "} " + number +
                    "}\n"});
    {
        auto lock = h.sim.modelLock();
        EXPECT_EQ(h.sim.model().volumes.tasks[std::stol(number)].get("user"), "u1");
    }

    Vasa_TaskInfo update;
    ASSERT_TRUE(vasa_getTaskUpdate(cookies, task.taskId, update, fault)) << fault.getMessage();
    EXPECT_EQ(update.taskState, TASK_RUNNING);
    // The next update writes into the same object, so what the first one allocated has to be
    // released before that.
    free_Vasa_TaskInfo(&update);
    {
        auto lock = h.sim.modelLock();
        // Ends the copy in the model. Until then the task reports running; afterwards the same
        // task id reports success.
        ASSERT_TRUE(sim_task_finish(h.sim.model(), std::stol(number)));
    }
    ASSERT_TRUE(vasa_getTaskUpdate(cookies, task.taskId, update, fault)) << fault.getMessage();
    EXPECT_EQ(update.taskState, TASK_SUCCESS);
    // The result becomes available with success and is the clone's id, the same value that was
    // stored on the task as VP-Task-CloneVVid.
    EXPECT_EQ(result_of(update), cloneId);
    free_Vasa_TaskInfo(&update);
    const auto data = grains(dest);
    // Three grains from the first write and one from the second. The count keeps the comparison
    // below from passing on two empty maps.
    EXPECT_EQ(data.size(), 4u);
    EXPECT_EQ(data, grains(kSourceName)) << "the clone holds the source's data";
}

TEST_F(CloneDeleteTest, CloneRefusalsBeforeAnyChange) {
    struct Case {
        const char *what;
        std::string vvolId, container;
        Map metadata;
        Vasa_VASAFaultEnum fault;
    } cases[] = {
        {"malformed VVol id", "naa.zz", "", metadata("cl"), INVALID_ARGUMENT},
        {"malformed container id", kSource, "not-a-container", metadata("cl"), INVALID_ARGUMENT},
        {"a container of no session", kSource, "0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22", metadata("cl"),
         INVALID_ARGUMENT},
        {"no metadata", kSource, "", {}, INVALID_ARGUMENT},
        {"an empty key", kSource, "", {{"", "x"}, {"VMW_VVolName", "cl"}}, INVALID_ARGUMENT},
        {"a key the store cannot hold", kSource, "", {{"a b", "x"}}, INVALID_ARGUMENT},
        {"unknown VVol", id_of("99"), "", metadata("cl"), NOT_FOUND},
    };
    const std::set<std::string> before = volumes();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so a command that changes something is reported under the case
        // that sent it.
        h.sim.clearLog();
        Vasa_TaskInfo task;
        Vasa_VASAFault fault;
        EXPECT_FALSE(vasa_cloneVirtualVolume(cookies, c.vvolId, c.container, Vasa_StorageProfile(), "", c.metadata,
                                             task, fault));
        EXPECT_EQ(fault.getFaultId(), c.fault) << fault.getMessage();
        EXPECT_EQ(fault.getMessageId(), "E0003");
        // A refused request still fills in the task, in the error state, so that a caller looking
        // at the task alone does not take it for started.
        EXPECT_EQ(task.taskState, TASK_ERROR);
        // "createvv" covers createvvcopy as well, so neither a destination, a copy, a change of
        // the source nor a task tag may have been attempted.
        for (const char *changing : {"createvv", "createtpvv", "setvv", "settask"})
            EXPECT_TRUE(commands_with(changing).empty()) << changing;
    }
    EXPECT_EQ(volumes(), before);
}

TEST_F(CloneDeleteTest, CopyStartRefusedRemovesTheDestination) {
    const std::set<std::string> before = volumes();
    // The destination exists by the time the copy is started, so this refusal leaves a volume that
    // the call has to remove itself.
    h.sim.refuse(1, "createvvcopy", "Error: Insufficient SD space in CPG cpgA");
    Vasa_TaskInfo task;
    Vasa_VASAFault fault;
    EXPECT_FALSE(clone(kSource, task, fault));
    EXPECT_EQ(fault.getFaultId(), OUT_OF_RESOURCE);
    // The array's text comes first and the fate of the volume after it. The last characters of the
    // name cannot be foreseen, so the beginning and the word " removed" are compared separately.
    EXPECT_EQ(fault.getMessage().rfind("Out of resource : Error: Insufficient SD space in CPG cpgA : volume dat-cl-", 0),
              0u)
        << fault.getMessage();
    EXPECT_NE(fault.getMessage().find(" removed"), std::string::npos) << fault.getMessage();
    EXPECT_EQ(task.taskState, TASK_ERROR);
    EXPECT_EQ(volumes(), before) << "the destination is gone";

    // A destination that cannot be removed is named in the answer.
    h.sim.refuse(1, "createvvcopy", "Error: Insufficient SD space in CPG cpgA");
    // With the removal refused as well, the call can do no more than name the volume, so that
    // someone can find it and remove it.
    h.sim.refuse(1, "removevv", "Error: volume busy");
    EXPECT_FALSE(clone(kSource, task, fault));
    EXPECT_NE(fault.getMessage().find("could not be removed: Error: volume busy"), std::string::npos)
        << fault.getMessage();
    // The first attempt cleaned up after itself, so exactly one volume is left over, the one from
    // the second attempt.
    EXPECT_EQ(volumes().size(), before.size() + 1);
}

TEST_F(CloneDeleteTest, TaggingRefusedLeavesNoUntrackedCopyRunning) {
    const std::set<std::string> before = volumes();
    // The copy already runs when its tags are refused. Without them it could not be traced to the
    // client, so the call cancels it and removes the destination.
    h.sim.refuse(1, "settask", "Error: key-value store full");
    Vasa_TaskInfo task;
    Vasa_VASAFault fault;
    EXPECT_FALSE(clone(kSource, task, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    const std::string message = fault.getMessage();
    EXPECT_EQ(message.rfind("Error has occurred. Details: Storage fault : Error: key-value store full : the copy task ",
                            0),
              0u)
        << message;
    EXPECT_NE(message.find(" was cancelled and volume dat-cl-"), std::string::npos) << message;
    EXPECT_EQ(task.taskState, TASK_ERROR);
    EXPECT_EQ(running_copies(), 0u) << "the model shows no copy running";
    EXPECT_EQ(volumes(), before);
    // One cancel is enough; together with the empty count of running copies it shows that the copy
    // was stopped and did not simply end.
    EXPECT_EQ(commands_with("canceltask").size(), 1u);

    // An array that will not stop the copy: the client gets the running task, not a failure.
    h.sim.refuse(1, "settask", "Error: key-value store full");
    h.sim.refuse(1, "canceltask", "Error: node down");
    // The copy goes on and needs its destination, so removing the volume would be wrong here. The
    // call reports success and hands over the task, even though the tags are missing.
    ASSERT_TRUE(clone(kSource, task, fault)) << fault.getMessage();
    EXPECT_EQ(task.taskState, TASK_RUNNING);
    EXPECT_EQ(running_copies(), 1u);
}

// ---- fast clone ----

TEST_F(CloneDeleteTest, FastCloneIsFinishedAtOnce) {
    Vasa_TaskInfo task;
    Vasa_VASAFault fault;
    ASSERT_TRUE(fast_clone(kSource, task, fault)) << fault.getMessage();
    EXPECT_EQ(task.name, "fastCloneVirtualVolume");
    EXPECT_EQ(task.taskState, TASK_SUCCESS);
    EXPECT_NE(task.taskId.find(":ph:"), std::string::npos) << task.taskId;
    const std::string id = result_of(task);
    // The caller owns the result string. The id has been copied by result_of before this, so it
    // stays usable.
    delete static_cast<std::string *>(task.result);
    ASSERT_EQ(id.rfind("naa.", 0), 0u) << id;
    const std::string name = name_of_wwn(id.substr(4));
    EXPECT_EQ(name.rfind("dat-fc-", 0), 0u) << name;
    // The ending tells a fast clone from a full one, whose name stops after the eight characters.
    EXPECT_EQ(name.substr(name.size() - 6), "-Clone") << name;
    // One read-write group snapshot of the source, then its key-values; one lookup, no pause.
    const Texts groups = commands_with("creategroupsv");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].find(" -ro"), std::string::npos) << groups[0];
    // The command pairs the source with the snapshot's name as "source:snapshot", so this checks
    // both what was copied and what the result's id refers to.
    EXPECT_NE(groups[0].find(std::string(kSourceName) + ":" + name), std::string::npos) << groups[0];
    // A snapshot that is listed at the first look needs no second one; the retries are for an
    // array that lists it late.
    EXPECT_EQ(commands_with("getvv -showbulkvvs " + name).size(), 1u);
    std::vector<QorVVType> vvs;
    std::string error;
    ASSERT_EQ(qortcl_getvv_name(cred(), name, vvs, error), QORTCL_SUCCESS);
    ASSERT_EQ(vvs.size(), 1u);
    const Texts kv = keys(vvs[0].id);
    // The client's VMW_VVolName is stored with "VP-MD-" in front, which is how it has to be
    // searched for.
    EXPECT_NE(std::find(kv.begin(), kv.end(), "VP-MD-VMW_VVolName=fc"), kv.end());

    // A source without key-values is refused before anything changes: no VVol.
    h.sim.clearLog();
    // Volume 24 exists but has no key-values in the seed, so it gets the same answer as a volume
    // that does not exist.
    EXPECT_FALSE(fast_clone(id_of("24"), task, fault));
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
    EXPECT_TRUE(commands_with("setvv").empty());
    EXPECT_TRUE(commands_with("creategroupsv").empty());
}

TEST_F(CloneDeleteTest, AFastCloneNeverListedIsRemoved) {
    const std::set<std::string> before = volumes();
    SimFault hidden;
    hidden.match = "getvv -showbulkvvs dat-fc-";
    // Exactly as many false answers as the call makes looks. The 22nd read, by the clean-up, has
    // to get the true answer, as otherwise the call could not find out that the snapshot exists.
    hidden.count = 21;
    hidden.reply = "0 {}\n";
    h.sim.addFault(hidden);
    Vasa_TaskInfo task;
    Vasa_VASAFault fault;
    EXPECT_FALSE(fast_clone(kSource, task, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    // The message joins the reason for the failure with what became of the volume, as it does when
    // a copy cannot be started.
    EXPECT_NE(fault.getMessage().find("is not listed after it was created : volume dat-fc-"), std::string::npos)
        << fault.getMessage();
    EXPECT_NE(fault.getMessage().find("-Clone removed"), std::string::npos) << fault.getMessage();
    // 21 looks, then the clean-up's read: the name is still a snapshot of the source.
    EXPECT_EQ(commands_with("getvv -showbulkvvs dat-fc-").size(), 22u);
    EXPECT_EQ(volumes(), before) << "no clone stays that the client never got";
}

// ---- delete ----

TEST_F(CloneDeleteTest, DeleteRefusals) {
    struct Case {
        const char *what;
        std::string vvolId;
        Vasa_VASAFaultEnum fault;
        std::string message;
    } cases[] = {
        {"malformed id", "naa.60ab", INVALID_ARGUMENT, "Invalid argument"},
        {"unknown volume", id_of("99"), NOT_FOUND, "Not found"},
        {"exported to a host", id_of("25"), RESOURCE_IN_USE, "Resource in use"},
        {"snapshot children", id_of("26"), RESOURCE_IN_USE,
         "Resource in use : Volume parent has snapshot children which must be removed first."},
        {"a full volume without user regions", id_of("28"), STORAGE_FAULT,
         "Error has occurred. Details: Storage fault : No user space regions in the map of volume nomap"},
    };
    const std::set<std::string> before = volumes();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Vasa_VASAFault fault;
        // The requests stop at different points: the form of the id, the lookup, the export, the
        // children and the region map. None may get as far as removing something.
        EXPECT_FALSE(remove(c.vvolId, fault));
        EXPECT_EQ(fault.getFaultId(), c.fault);
        EXPECT_EQ(fault.getMessage(), c.message);
    }
    // Compared once after the loop; it also shows that `nomap` stayed, so the map is read before
    // the volume is removed.
    EXPECT_EQ(volumes(), before);
    EXPECT_TRUE(commands_with("removeld").empty());
}

TEST_F(CloneDeleteTest, DeleteWaitsBoundedForSpaceTasks) {
    std::string task, error;
    // Starts a space task on the volume, which the model keeps running until the test finishes it;
    // this is what the delete has to wait for.
    ASSERT_EQ(qortcl_updatesnapspace(cred(), {"dat-thin-00000022"}, task, error), QORTCL_SUCCESS) << error;
    h.sim.clearLog();
    Vasa_VASAFault fault;
    EXPECT_FALSE(remove(id_of("22"), fault));
    EXPECT_EQ(fault.getFaultId(), RESOURCE_IN_USE);
    // One look at the tasks in each pass. A task that never ends therefore gives RESOURCE_IN_USE
    // after five passes, and the removal is not tried.
    EXPECT_EQ(commands_with("gettask").size(), 5u) << "five passes";
    EXPECT_TRUE(commands_with("removevv").empty());

    // A finished task lets the delete go on at once.
    {
        auto lock = h.sim.modelLock();
        ASSERT_TRUE(sim_task_finish(h.sim.model(), std::stol(task)));
    }
    h.sim.clearLog();
    ASSERT_TRUE(remove(id_of("22"), fault)) << fault.getMessage();
    // The first look finds the task finished, so neither a pause nor another pass follows.
    EXPECT_EQ(commands_with("gettask").size(), 1u);
    EXPECT_EQ(volumes().count("dat-thin-00000022"), 0u);
}

TEST_F(CloneDeleteTest, DeleteRemovesOnlyItsOwnUnusedDisks) {
    Vasa_VASAFault fault;
    ASSERT_TRUE(remove(id_of("23"), fault)) << fault.getMessage();
    // The ids come from the volume's own regions, on disks 1 and 2. Disk 3 is unused as well, but
    // it is not this volume's and so is not asked about.
    EXPECT_EQ(commands_with("getld"), Texts{"{getld -filter id=1|2}\n"});
    EXPECT_EQ(commands_with("removeld"), Texts{"{removeld  ld.1}\n"}) << "ld.2 still holds other's data";
    {
        auto lock = h.sim.modelLock();
        // Disks 2 and 3 remain: the first holds 256 MiB of `other`, the second was never part of
        // the delete.
        EXPECT_EQ(h.sim.model().map.lds.size(), 2u);
        EXPECT_EQ(h.sim.model().map.lds.count(1), 0u);
    }
    // 512-byte blocks x 4194304 credited to the user CPG as 2048 MiB.
    const auto cpgs = VasaSessionProfile::cpgStateSnapshot();
    ASSERT_EQ(cpgs.size(), 1u);
    EXPECT_EQ(cpgs[0].cpgName, "cpgA");
    // Both user regions are 1024 MiB long, which gives the 2048 credited.
    EXPECT_EQ(cpgs[0].freedSizeMB, 2048);
    // Within 300 s the cache answers NOT_FOUND without asking the array.
    h.sim.clearLog();
    EXPECT_FALSE(remove(id_of("23"), fault));
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
    EXPECT_TRUE(commands().empty());

    // A thin volume: one removal, no disk work.
    h.sim.clearLog();
    ASSERT_TRUE(remove(kSource, fault)) << fault.getMessage();
    // The source is thin in the seed, so its space needs no clean-up disk by disk and its map is
    // not read.
    EXPECT_EQ(commands_with("removevv"), Texts{"{removevv  " + std::string(kSourceName) + "}\n"});
    EXPECT_TRUE(commands_with("getvvmap").empty());
}

TEST_F(CloneDeleteTest, AFailedCleanUpIsLoggedTheDeleteSucceedsAndTheCachesFollowTheVolume) {
    // The VVol is gone once its volume is: a logical disk that stays is logged, and the answer
    // stays success (a fault would send the client's retry into NOT_FOUND).
    h.sim.refuse(1, "removeld", "Error: LD busy");
    Vasa_VASAFault fault;
    bool removed = false;
    // The delete runs inside the log capture, and its return value is carried out through
    // `removed`, since the capture itself returns the log text.
    const std::string log = vptest::logged([&] { removed = remove(id_of("23"), fault); });
    EXPECT_TRUE(removed) << fault.getMessage();
    EXPECT_EQ(fault.getFaultId(), SUCCESS);
    EXPECT_NE(log.find("vasa_deleteVirtualVolume, volume dat-full-00000023 removed, its logical disks not: ld.1: "
                       "Error: LD busy"),
              std::string::npos)
        << log;
    EXPECT_EQ(volumes().count("dat-full-00000023"), 0u);
    {
        auto lock = h.sim.modelLock();
        EXPECT_EQ(h.sim.model().map.lds.count(1), 1u) << "the disk stays, as logged";
    }
    // The credit follows the removal of the volume, not that of its disks, so it is given although
    // ld.1 stayed.
    EXPECT_EQ(VasaSessionProfile::cpgStateSnapshot().size(), 1u) << "the freed space is credited";
    h.sim.clearLog();
    EXPECT_FALSE(remove(id_of("23"), fault));
    // The answer comes without a command to the array, so the cache was updated in spite of the
    // failed clean-up.
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND) << "the cache knows the volume is gone";
    EXPECT_TRUE(commands().empty());
}

TEST_F(CloneDeleteTest, DeleteOfASnapshotOfAReadOnlySnapshotRemovesItsIntermediate) {
    Vasa_VASAFault fault;
    // Volume 33 is snapX and its parent 32 is snapXtm: the snapshot's own name with "tm" added,
    // and the pair goes together. The chain stops there, so `ros`, the parent of snapXtm, stays.
    ASSERT_TRUE(remove(id_of("33"), fault)) << fault.getMessage();
    const std::set<std::string> left = volumes();
    EXPECT_EQ(left.count("snapX"), 0u);
    EXPECT_EQ(left.count("snapXtm"), 0u);
    EXPECT_EQ(left.count("ros"), 1u);
    EXPECT_EQ(left.count("robase"), 1u);
    // A snapshot's unshared bytes go to its snapshot CPG.
    const auto cpgs = VasaSessionProfile::cpgStateSnapshot();
    ASSERT_EQ(cpgs.size(), 1u);
    // 3145728 bytes are 3 MiB. The intermediate has no unshared space in the seed and adds
    // nothing.
    EXPECT_EQ(cpgs[0].freedSizeMB, 3);

    // A parent of any other name is no intermediate of ours: it stays.
    ASSERT_TRUE(remove(id_of("27"), fault)) << fault.getMessage();
    // The child's parent is called "parent" and not "childtm", so the rule for intermediates does
    // not apply to it.
    EXPECT_EQ(volumes().count("parent"), 1u);
}

// ---- over SOAP: the handlers on the session ----

class CloneDeleteSoap : public CloneDeleteTest {
protected:
    void TearDown() override {
        // Runs before the base TearDown because it needs the fixture's root directory and the
        // bodies collected during the test. An empty report is not judged; any other has to
        // contain rc=0.
        const std::string report = schema_report(VASA2_XSD, h.root, bodies);
        if (!report.empty()) {
            EXPECT_NE(report.find("rc=0"), std::string::npos) << report;
        }
        CloneDeleteTest::TearDown();
    }
    // The body of a clone or fast clone of the source, or "" after a fault (its number in `number`).
    std::string soap_clone(bool fast, int *number = nullptr) {
        HandlerCall call(cookies.sessionId);
        // Both pairs are handed to whichever request is built below and are released with it, so
        // they are not freed on their own.
        adb_NameValuePair_t *pairs[] = {adb_NameValuePair_create_with_values(call.env, "VMW_VVolType", "Data"),
                                        adb_NameValuePair_create_with_values(call.env, "VMW_VVolName", "soap")};
        if (fast) {
            auto *request = adb_fastCloneVirtualVolume_create(call.env);
            adb_fastCloneVirtualVolume_set_vvolId(request, call.env, kSource);
            for (auto *pair : pairs) adb_fastCloneVirtualVolume_add_metadata(request, call.env, pair);
            // The handler returns no object even on success. The answer is written through the
            // message context and is read from the call in finish().
            EXPECT_EQ(ws2vasa_fastCloneVirtualVolume(call.env, call.msg_ctx, request,
                                                     call.as<axis2_skel_vasaService_fastCloneVirtualVolume_fault>()),
                      nullptr);
            adb_fastCloneVirtualVolume_free(request, call.env);
        } else {
            auto *request = adb_cloneVirtualVolume_create(call.env);
            adb_cloneVirtualVolume_set_vvolId(request, call.env, kSource);
            for (auto *pair : pairs) adb_cloneVirtualVolume_add_metadata(request, call.env, pair);
            EXPECT_EQ(ws2vasa_cloneVirtualVolume(call.env, call.msg_ctx, request,
                                                 call.as<axis2_skel_vasaService_cloneVirtualVolume_fault>()),
                      nullptr);
            adb_cloneVirtualVolume_free(request, call.env);
        }
        return finish(call, number);
    }
    axis2_status_t soap_delete(const std::string &vvolId, int *number) {
        HandlerCall call(cookies.sessionId);
        auto *request = adb_deleteVirtualVolume_create_with_values(call.env, vvolId.c_str(), nullptr);
        // The status tells success from a fault, and `number` then tells which fault it was. The
        // body is empty in both cases, so a delete adds nothing to the schema check.
        const axis2_status_t status = ws2vasa_deleteVirtualVolume(
            call.env, call.msg_ctx, request, call.as<axis2_skel_vasaService_deleteVirtualVolume_fault>());
        adb_deleteVirtualVolume_free(request, call.env);
        EXPECT_EQ(call.body(), "") << "an empty body or a fault";
        finish(call, number);
        return status;
    }
    std::string soap_update(const std::string &taskId) {
        HandlerCall call(cookies.sessionId);
        auto *request = adb_getTaskUpdate_create_with_values(call.env, taskId.c_str());
        ws2vasa_getTaskUpdate(call.env, call.msg_ctx, request, call.as<axis2_skel_vasaService_getTaskUpdate_fault>());
        adb_getTaskUpdate_free(request, call.env);
        return finish(call, nullptr);
    }
    axis2_status_t soap_cancel(const std::string &taskId) {
        HandlerCall call(cookies.sessionId);
        auto *request = adb_cancelTask_create_with_values(call.env, taskId.c_str());
        const axis2_status_t status =
            ws2vasa_cancelTask(call.env, call.msg_ctx, request, call.as<axis2_skel_vasaService_cancelTask_fault>());
        adb_cancelTask_free(request, call.env);
        finish(call, nullptr);
        return status;
    }
    // The body kept for the schema; a fault object freed (every fault here is an element whose
    // first member is the base fault, freed by its own kind's function through the number).
    std::string finish(HandlerCall &call, int *number) {
        // Taken before the fault object is released; 0 means that the handler reported no fault.
        if (number) *number = call.number();
        if (call.slot) {
            const int n = call.number();
            if (n == AXIS2_SKEL_VASASERVICE_DELETEVIRTUALVOLUME_FAULT_RESOURCEINUSE)
                adb_ResourceInUseE3_free(static_cast<adb_ResourceInUseE3_t *>(call.slot), call.env);
            else if (n == AXIS2_SKEL_VASASERVICE_DELETEVIRTUALVOLUME_FAULT_NOTFOUND)
                adb_NotFoundE17_free(static_cast<adb_NotFoundE17_t *>(call.slot), call.env);
            else
                adb_StorageFaultE12_free(static_cast<adb_StorageFaultE12_t *>(call.slot), call.env);
            // Cleared so that nothing can reach the freed object through the call any more.
            call.slot = nullptr;
        }
        const std::string body = call.body();
        // Only answers with content are kept, as an empty body has nothing to check against the
        // schema.
        if (!body.empty()) bodies.push_back(body);
        return body;
    }
    static std::string between(const std::string &text, const std::string &open, const std::string &close) {
        // Finds the tag by part of its name, so a namespace prefix does not matter, then skips
        // past its ">" and takes the text up to `close`. From "<n:taskId>a:os:7</n:taskId>" with
        // "taskId" and "</" it returns "a:os:7"; a missing tag gives "".
        const size_t at = text.find(open);
        if (at == std::string::npos) return "";
        const size_t from = text.find('>', at) + 1;
        return text.substr(from, text.find(close, from) - from);
    }
    std::vector<std::string> bodies;
};

TEST_F(CloneDeleteSoap, CloneFollowedToSuccessAndFastCloneAtOnce) {
    {
        auto lock = h.sim.modelLock();
        // One grain that does not start at offset 0, so the comparison at the end of the copy has
        // something to find.
        ASSERT_TRUE(sim_volume_write(h.sim.model(), kSourceName, 65536, 65536));
    }
    const std::string started = soap_clone(false);
    EXPECT_NE(started.find("cloneVirtualVolumeResponse"), std::string::npos) << started;
    EXPECT_NE(started.find(">Running<"), std::string::npos) << started;
    const std::string taskId = between(started, "taskId", "</");
    ASSERT_NE(taskId.find(":os:"), std::string::npos) << started;
    EXPECT_NE(soap_update(taskId).find(">Running<"), std::string::npos);
    {
        auto lock = h.sim.modelLock();
        // The number behind the last colon of the id in the response is the array's own, so the
        // text sent to a client is enough to find the task.
        ASSERT_TRUE(sim_task_finish(h.sim.model(), std::stol(taskId.substr(taskId.rfind(':') + 1))));
    }
    const std::string done = soap_update(taskId);
    EXPECT_NE(done.find(">Success<"), std::string::npos) << done;
    const std::string cloneId = between(done, "result", "</");
    ASSERT_EQ(cloneId.rfind("naa.", 0), 0u) << done;
    // substr(4) drops "naa.", since the model stores the bare wwn. The name "soap" from the
    // metadata shows that it came through the handler.
    const std::string dest = name_of_wwn(cloneId.substr(4));
    EXPECT_EQ(dest.rfind("dat-soap-", 0), 0u) << dest;
    EXPECT_EQ(grains(dest), grains(kSourceName));

    const std::string fast = soap_clone(true);
    EXPECT_NE(fast.find("fastCloneVirtualVolumeResponse"), std::string::npos) << fast;
    EXPECT_NE(fast.find(">Success<"), std::string::npos) << fast;
    const std::string fastId = between(fast, "result", "</");
    EXPECT_NE(name_of_wwn(fastId.substr(4)).find("-Clone"), std::string::npos) << fast;
}

TEST_F(CloneDeleteSoap, CancelOfARunningCloneRemovesExactlyItsDestination) {
    const std::set<std::string> before = volumes();
    const std::string started = soap_clone(false);
    const std::string taskId = between(started, "taskId", "</");
    // The destination is there as soon as the clone is answered; without this check the comparison
    // after the cancel could pass with nothing created.
    ASSERT_EQ(volumes().size(), before.size() + 1);
    EXPECT_EQ(soap_cancel(taskId), AXIS2_SUCCESS);
    // Comparing the whole set also catches a cancel that takes the source or another volume with
    // it.
    EXPECT_EQ(volumes(), before) << "the destination and nothing else";
    EXPECT_EQ(running_copies(), 0u);
}

TEST_F(CloneDeleteSoap, DeleteAnswersAnEmptyBodyOrTheDeclaredFault) {
    // Starts at a value that stands for no outcome here, so the 0 below has to come from the call.
    int number = -1;
    EXPECT_EQ(soap_delete(id_of("27"), &number), AXIS2_SUCCESS);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(volumes().count("child"), 0u);
    EXPECT_EQ(soap_delete(id_of("25"), &number), AXIS2_FAILURE);
    EXPECT_EQ(number, AXIS2_SKEL_VASASERVICE_DELETEVIRTUALVOLUME_FAULT_RESOURCEINUSE);
    // The same id as in the first delete. The volume is gone by now, so the repeat gets the
    // not-found fault and not a second success.
    EXPECT_EQ(soap_delete(id_of("27"), &number), AXIS2_FAILURE);
    EXPECT_EQ(number, AXIS2_SKEL_VASASERVICE_DELETEVIRTUALVOLUME_FAULT_NOTFOUND);
}

}  // namespace
