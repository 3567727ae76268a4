// resizeVirtualVolume and revertVirtualVolume over their SOAP handlers, against the simulated array:
// the 1000/1024 MiB walk of a thin and a full volume, the size bounds and refusals, a revert followed
// by getTaskUpdate to the snapshot's data, the family walk and a task that cannot be tagged.
#include <functional>

#include "qorsim.h"
#include "qortcl_task.h"
#include "sim_model.h"
#include "vasa_vvol/vasa_vvol_lookup.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_util.h"
#include "vvol_soap_support.h"
#include "vvol_test_support.h"
#include "ws2vasa_virtual_volume_profile.h"

namespace {

// thin1 and full1 were asked for at 1000 MiB and got 1024, which leaves room for a resize that
// changes the key alone. nokey has no requested size, snapof12 is a snapshot of full1 and
// snapofother one of other. The 131072 bytes written give other some data for the revert to bring
// back.
const char kSeed[] =
    VVOL_CONTAINER_SEED
    // Asked for 1000 MiB, made 1024 MiB large.
    "vv name=thin1 id=11 usr_cpg_name=cpgA sizemb=1024 tptype=snap wwn=60AB0000000000000000000000000011"
    " kv.VP-MD-VMW_VmID=t kv.VP-IN-vvol-req-sizeMB=1000\n"
    "vv name=full1 id=12 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000012"
    " kv.VP-MD-VMW_VmID=f kv.VP-IN-vvol-req-sizeMB=1000\n"
    "vv name=nokey id=13 usr_cpg_name=cpgA sizemb=512 wwn=60AB0000000000000000000000000013 kv.VP-MD-VMW_VmID=vm\n"
    "vv name=snapof12 id=14 usr_cpg_name=cpgA prnt=12 copyofid=12 copyofname=full1 baseid=12"
    " wwn=60AB0000000000000000000000000014 kv.VP-MD-VMW_VmID=f kv.VP-IN-vvol-req-sizeMB=1000\n"
    "vv name=other id=15 usr_cpg_name=cpgA sizemb=64 wwn=60AB0000000000000000000000000015 kv.VP-MD-VMW_VmID=o\n"
    "vv name=snapofother id=16 usr_cpg_name=cpgA prnt=15 copyofid=15 copyofname=other baseid=15"
    " wwn=60AB0000000000000000000000000016 kv.VP-MD-VMW_VmID=o\n"
    // Two snapshots naming each other: a family the array would never report.
    "vv name=loopA id=17 prnt=18 copyofid=18 copyofname=loopB baseid=15 wwn=60AB0000000000000000000000000017"
    " kv.VP-MD-VMW_VmID=o\n"
    "vv name=loopB id=18 prnt=17 copyofid=17 copyofname=loopA baseid=15 wwn=60AB0000000000000000000000000018"
    " kv.VP-MD-VMW_VmID=o\n"
    "vvwrite vv=other offset=0 length=131072\n";

// The tail is the last two digits of the seeded WWN and equals the volume's id: id("15") names the
// volume other. The prefix is in lower case though the seed has capitals, so the lookups have to
// bridge the case.
std::string id(const char *tail) { return std::string("naa.60ab00000000000000000000000000") + tail; }

class ResizeRevert : public VvolSessionTest {
protected:
    ResizeRevert() : VvolSessionTest(kSeed, true) {}
    void TearDown() override {
        // The bodies are checked before the base class takes down the harness, as the check uses
        // its root.
        vvsoap::expect_valid(bodies, h.root);
        VvolSessionTest::TearDown();
    }

    // One resize over its handler: "" on success (the task record checked), else the fault.
    std::string resize(const std::string &vvolId, int64_t sizeInMB) {
        vvsoap::Call call(cookies.sessionId);
        auto *request = adb_resizeVirtualVolume_create_with_values(call.env, vvolId.c_str(), sizeInMB, nullptr);
        auto *response = ws2vasa_resizeVirtualVolume(call.env, call.msg_ctx, request,
                                                     call.as<axis2_skel_vasaService_resizeVirtualVolume_fault>());
        // The request is freed before the outcome is looked at, so the early return on a fault
        // does not leave it behind.
        adb_resizeVirtualVolume_free(request, call.env);
        // A null response means a fault, whose text is then read from the call.
        if (!response) return call.fault();
        adb_TaskInfo_t *task = adb_resizeVirtualVolumeResponse_get_return(response, call.env);
        EXPECT_STREQ(adb_TaskInfo_get_name(task, call.env), "resizeVirtualVolume");
        EXPECT_STREQ(adb_TaskInfo_get_taskState(task, call.env), "Success");
        // A resize is complete when it returns, so its record says Success and its id has :ph:
        // where the id of an array task has :os:.
        EXPECT_NE(std::string(adb_TaskInfo_get_taskId(task, call.env)).find(":ph:"), std::string::npos);
        // Serialising comes last because it is also given the function that frees the response,
        // and the task read above is part of that response.
        bodies.push_back(vvsoap::serialized(call.env, response, adb_resizeVirtualVolumeResponse_serialize,
                                            adb_resizeVirtualVolumeResponse_free));
        return "";
    }
    // One revert over its handler: the array task's number on success, else "fault: " + the fault.
    std::string revert(const std::string &vvolId, const std::string &snapId) {
        vvsoap::Call call(cookies.sessionId);
        auto *request =
            adb_revertVirtualVolume_create_with_values(call.env, vvolId.c_str(), snapId.c_str(), "cookie-1");
        auto *response = ws2vasa_revertVirtualVolume(call.env, call.msg_ctx, request,
                                                     call.as<axis2_skel_vasaService_revertVirtualVolume_fault>());
        adb_revertVirtualVolume_free(request, call.env);
        if (!response) return "fault: " + call.fault();
        adb_TaskInfo_t *task = adb_revertVirtualVolumeResponse_get_return(response, call.env);
        EXPECT_STREQ(adb_TaskInfo_get_name(task, call.env), "revertVirtualVolume");
        EXPECT_STREQ(adb_TaskInfo_get_taskState(task, call.env), "Running");
        EXPECT_EQ(adb_TaskInfo_get_result(task, call.env), nullptr) << "the text result is not sent";
        // Copied into a string now, as the response it points into is freed by the next step.
        const std::string taskId = adb_TaskInfo_get_taskId(task, call.env);
        bodies.push_back(vvsoap::serialized(call.env, response, adb_revertVirtualVolumeResponse_serialize,
                                            adb_revertVirtualVolumeResponse_free));
        const size_t at = taskId.find(":os:");
        EXPECT_NE(at, std::string::npos) << taskId;
        // 5150:os:27 gives 27, since :os: is four characters long; an id without that part is
        // returned whole and has already failed the check.
        return at == std::string::npos ? taskId : taskId.substr(at + 4);
    }
    // getTaskUpdate over its handler: the body, or "fault: " + the fault.
    std::string update(const std::string &number) {
        vvsoap::Call call(cookies.sessionId);
        // revert hands out the bare number, so the prefix it cut off is put back here.
        auto *request = adb_getTaskUpdate_create_with_values(call.env, ("5150:os:" + number).c_str());
        ws2vasa_getTaskUpdate(call.env, call.msg_ctx, request, call.as<axis2_skel_vasaService_getTaskUpdate_fault>());
        adb_getTaskUpdate_free(request, call.env);
        const std::string body = call.body();
        bodies.push_back(body);
        return body.empty() ? "fault: " + call.fault() : body;
    }

    // The volume's size in MiB and requested-size key ("" when none), read from the array.
    std::string state(const std::string &name) {
        // Asks by name with an array command and not through the provider's cache lookup, so the
        // answer is what the array really holds.
        std::vector<QorVVType> vvs;
        std::string error;
        EXPECT_EQ(qortcl_getvv_name(cred(), name, vvs, error), QORTCL_SUCCESS) << error;
        if (vvs.empty()) return "gone";
        std::string key;
        // The prefix with its equals sign is 22 characters long, so substr(22) leaves the number
        // alone.
        for (const std::string &kv : keys(vvs[0].id))
            if (kv.rfind("VP-IN-vvol-req-sizeMB=", 0) == 0) key = kv.substr(22);
        return std::to_string(vvol_array_size_mb(vvs[0])) + " MiB, key " + (key.empty() ? "-" : key);
    }
    // The commands that changed something (no queries), in order.
    std::vector<std::string> changes() {
        std::vector<std::string> out;
        for (const std::string &c : commands())
            if (c.rfind("{get", 0) != 0) out.push_back(c);
        return out;
    }
    template <class F>
    auto model(F f) {
        // The model is locked while f runs, and the plain auto return type makes the result a copy
        // that stays valid after the lock is gone.
        auto lock = h.sim.modelLock();
        return f(h.sim.model());
    }
    std::vector<std::string> bodies;
};

TEST_F(ResizeRevert, TheThousandMiBVolumeThatTheArrayMadeLarger) {
    struct Step {
        int64_t size;
        const char *fault;   // "" for success
        const char *change;  // the one changing command, "" for none
        const char *after;
    };
    for (const char *name : {"thin1", "full1"}) {
        const bool thin = std::string(name) == "thin1";
        const std::string vvol = id(thin ? "11" : "12");
        // Growth is given as an increment: the 2048 MiB wanted less the 1024 already there makes
        // 1024. A thin volume is grown by growtpvv, a full one by growvv.
        const std::string grow = std::string(thin ? "{growtpvv" : "{growvv") + " -sizeinc 1024 " + name + "}\n";
        const std::string setkv = std::string("{setvv  -setkv {VP-IN-vvol-req-sizeMB=%s} -n ") + name + "}\n";
        auto key = [&](const char *n) {
            char buf[128];
            std::snprintf(buf, sizeof buf, setkv.c_str(), n);
            return std::string(buf);
        };
        // The steps build on each other. 1000 equals the stored request and sends nothing; 1010
        // still fits in the 1024 MiB made, so only the key changes; 999 is below the 1010 now
        // stored and is refused; 1024 again changes the key alone; 2048 is the first size that
        // needs growth.
        const Step steps[] = {
            {1000, "", "", "1024 MiB, key 1000"},
            {1010, "", "1010", "1024 MiB, key 1010"},
            {999, "NotSupported: Not supported : Unable to shrink the volume", "", "1024 MiB, key 1010"},
            {1024, "", "1024", "1024 MiB, key 1024"},
            {2048, "", "2048", "2048 MiB, key 2048"},
        };
        for (const Step &s : steps) {
            SCOPED_TRACE(std::string(name) + " to " + std::to_string(s.size));
            h.sim.clearLog();
            EXPECT_EQ(resize(vvol, s.size), s.fault);
            std::vector<std::string> expected;
            // The growth comes before the key, so the key is not raised for a size the array has
            // yet to make.
            if (s.size == 2048) expected.push_back(grow);
            if (*s.change) expected.push_back(key(s.change));
            EXPECT_EQ(changes(), expected);
            EXPECT_EQ(state(name), s.after);
        }
    }
}

TEST_F(ResizeRevert, SizeBoundsSnapshotsAndVolumesWithoutARequestedSize) {
    // The largest size is 16777216 MiB, so 16777217 is out of resource while the last row is
    // accepted. The order matters for nokey: it stays at 512 MiB through the refusals, 511 is then
    // too small, 512 is stored as its first key, and the last row grows it.
    const struct {
        std::string vvol;
        int64_t size;
        const char *fault;
    } cases[] = {
        {id("13"), 0, "InvalidArgument: Invalid argument"},
        {id("13"), -4, "InvalidArgument: Invalid argument"},
        {id("13"), 16777217, "OutOfResource: Out of resource"},
        {"naa.60ab}{removevv nokey", 600, "InvalidArgument: Invalid argument"},
        {id("99"), 600, "NotFound: Not found"},
        {id("14"), 2048, "NotSupported: Not supported : resize is not supported on a snapshot volume"},
        // Without the key the volume's own size is the request: only it or more.
        {id("13"), 511, "NotSupported: Not supported : Unable to shrink the volume"},
        {id("13"), 512, ""},
        {id("13"), 16777216, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.vvol + " to " + std::to_string(c.size));
        h.sim.clearLog();
        EXPECT_EQ(resize(c.vvol, c.size), c.fault);
        // An accepted row may send commands; a refused one may change nothing on the array.
        if (*c.fault) {
            EXPECT_TRUE(changes().empty());
        }
    }
    EXPECT_EQ(state("nokey"), "16777216 MiB, key 16777216");
    // The refused snapshot still has its seeded key. It was seeded without a size of its own,
    // hence the 0 MiB.
    EXPECT_EQ(state("snapof12"), "0 MiB, key 1000");
}

TEST_F(ResizeRevert, RevertFollowedToSuccessHoldsTheSnapshotsData) {
    std::string error;
    // The order makes the data differ: snapA is taken first, then other is written again, and
    // snapAA is taken from snapA, so snapAA holds the data other had before that write.
    ASSERT_EQ(qortcl_creategroupsv(cred(), " other:snapA", error), QORTCL_SUCCESS) << error;
    model([](SimModel &m) { return sim_volume_write(m, "other", 65536, 3 * 65536); });
    ASSERT_EQ(qortcl_creategroupsv(cred(), " snapA:snapAA", error), QORTCL_SUCCESS) << error;
    const auto data = [&](const char *name) {
        return model([name](SimModel &m) {
            // The map is synchronised first, under the same lock, so the grains copied out belong
            // to the volumes as they now stand.
            sim_map_sync(m);
            return m.map.volumes[name].grains;
        });
    };
    // Without this difference the equality after the revert would prove nothing.
    ASSERT_NE(data("other"), data("snapA"));
    std::vector<QorVVType> vvs;
    ASSERT_EQ(qortcl_getvv_name(cred(), "snapAA", vvs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(vvs.size(), 1u);
    const std::string snapAA = "naa." + vvs[0].wwn;
    // The VMware metadata a snapshot VVol carries.
    ASSERT_EQ(qortcl_setkv(cred(), "vv", "snapAA", "VP-MD-VMW_VmID=o", error), QORTCL_SUCCESS) << error;

    // A snapshot of a snapshot of the VVol: the chain is walked through every level.
    h.sim.clearLog();
    const std::string task = revert(id("15"), snapAA);
    ASSERT_EQ(task.find("fault"), std::string::npos) << task;
    // snapAA is promoted straight onto other, past the snapshot in between. The tag stores the
    // client that asked and the VVol being reverted, and that VVol id is what the finished task
    // later reports as its result.
    EXPECT_EQ(changes(), (std::vector<std::string>{
                             "{promotesv -standby -target other snapAA}\n",
                             "{settask -setkv {VP-Task-ClientId=6f1c2a1e-0000-4000-8000-000000000034,"
                             "VP-Task-RevertVVid=" + id("15") + "} " + task + "}\n"}));
    const std::string running = update(task);
    EXPECT_NE(running.find(">Running<"), std::string::npos) << running;

    // The simulated promote stays running until it is finished by hand, which is what lets the
    // update before it see Running.
    model([&](SimModel &m) { return sim_task_finish(m, std::stol(task)); });
    const std::string done = update(task);
    EXPECT_NE(done.find(">Success<"), std::string::npos) << done;
    EXPECT_NE(done.find(id("15")), std::string::npos) << "the reverted VVol as result: " << done;
    EXPECT_EQ(data("other"), data("snapAA"));
    // The first update after the end used the task up, so a second one no longer finds it.
    EXPECT_EQ(update(task).rfind("fault: NotFound", 0), 0u) << "reported once";
}

TEST_F(ResizeRevert, RevertRefusals) {
    // The first three snapshot ids exist but do not descend from volume 12. In the last row the
    // walk goes from loopA to loopB and back to loopA, where it ends in a fault instead of going
    // round without end.
    const struct {
        std::string vvol, snap;
        std::string fault;
    } cases[] = {
        {id("12"), id("16"), "IncompatibleVolume: Incompatible volume"},  // another VVol's snapshot
        {id("12"), id("15"), "IncompatibleVolume: Incompatible volume"},  // a base volume
        {id("12"), id("12"), "IncompatibleVolume: Incompatible volume"},
        {id("12"), "naa.12", "InvalidArgument: Invalid argument"},
        {"", id("14"), "InvalidArgument: Invalid argument"},
        {id("99"), id("14"), "NotFound: Not found"},
        {id("12"), id("99"), "NotFound: Not found"},
        {id("15"), id("17"),
         "StorageFault: Error has occurred. Details: Storage fault : Volume family of " + std::string(id("17")) +
             " loops at volume loopA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.vvol + " to " + c.snap);
        h.sim.clearLog();
        EXPECT_EQ(revert(c.vvol, c.snap), "fault: " + c.fault);
        EXPECT_TRUE(changes().empty());
    }
    // A promote whose reply names no task starts nothing the provider could follow.
    h.sim.addFault([] {
        SimFault f;
        f.match = "promotesv";
        f.reply = "0 {promoted}\n";
        return f;
    }());
    // Volumes 12 and 14 are a valid pair, as the next test shows, so the fault comes from the
    // reply without a task.
    EXPECT_EQ(revert(id("12"), id("14")).rfind("fault: StorageFault", 0), 0u);
}

TEST_F(ResizeRevert, AnUntaggedPromoteIsCancelledOrAnsweredAsRunning) {
    const auto active = [&] {
        return model([](SimModel &m) {
            std::vector<std::string> out;
            for (const auto &t : m.volumes.tasks)
                out.push_back(t.second.get("type") + (t.second.get("done") == "0" ? " running" : " ended"));
            return out;
        });
    };
    // The refusal holds for one settask. The promote has started by then but carries neither
    // client nor VVol, so the provider cancels it and returns the array's text together with the
    // cancellation.
    h.sim.refuse(1, "settask", "Task busy");
    const std::string cancelled = revert(id("12"), id("14"));
    EXPECT_EQ(cancelled.rfind("fault: StorageFault: Error has occurred. Details: Storage fault : Task busy : the task ", 0),
              0u) << cancelled;
    EXPECT_NE(cancelled.find(" was cancelled"), std::string::npos) << cancelled;
    EXPECT_EQ(active(), std::vector<std::string>{"promote_sv ended"}) << "cancelled: the VVol no longer changes";

    h.sim.refuse(1, "settask", "Task busy");
    // With the cancel refused as well, the promote goes on changing the VVol, and a fault would
    // hide that; the answer is therefore the running task.
    h.sim.refuse(1, "canceltask", "Task cannot be cancelled");
    const std::string task = revert(id("12"), id("14"));
    EXPECT_EQ(task.find("fault"), std::string::npos) << "the answer names the running task: " << task;
    EXPECT_EQ(active(), (std::vector<std::string>{"promote_sv ended", "promote_sv running"}));
}

TEST_F(ResizeRevert, AGrowthWhoseSizeKeyIsRefusedIsReadFromTheArrayNextTime) {
    // The cache holds thin1 at 1024 MiB.
    std::vector<QorVVType> vvs;
    std::string error;
    ASSERT_EQ(vvol_cache_lookup(cred(), "60AB0000000000000000000000000011", vvs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(vvs.size(), 1u);
    EXPECT_EQ(vvol_array_size_mb(vvs[0]), 1024);

    // The match names the key and the size, so the growth before it goes through and only the
    // storing of the key fails.
    h.sim.refuse(1, "setvv  -setkv {VP-IN-vvol-req-sizeMB=2048}", "Error: key-value store busy");
    h.sim.clearLog();
    EXPECT_EQ(resize(id("11"), 2048),
              "StorageFault: Error has occurred. Details: Storage fault : Error: key-value store busy");
    EXPECT_EQ(changes(), (std::vector<std::string>{"{growtpvv -sizeinc 1024 thin1}\n",
                                                   "{setvv  -setkv {VP-IN-vvol-req-sizeMB=2048} -n thin1}\n"}));
    EXPECT_EQ(state("thin1"), "2048 MiB, key 1000") << "grown on the array, the key as it was";

    // The next lookup asks the array and reads the grown size.
    h.sim.clearLog();
    vvs.clear();
    ASSERT_EQ(vvol_cache_lookup(cred(), "60AB0000000000000000000000000011", vvs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(vvs.size(), 1u);
    EXPECT_EQ(vvol_array_size_mb(vvs[0]), 2048);
    // Exactly one getvv shows that the failed resize dropped the cached record; had it been kept,
    // no command would be sent and 1024 would still be read.
    EXPECT_EQ(commands(), (std::vector<std::string>{"{getvv -showbulkvvs -wwn 60AB0000000000000000000000000011}\n"}));
}

}  // namespace
