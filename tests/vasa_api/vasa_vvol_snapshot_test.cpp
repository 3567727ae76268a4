// prepareToSnapshotVirtualVolume and snapshotVirtualVolume within live sessions on the simulated
// array: two VVols prepared and taken in one group with their parents' data, the batch table of
// refused items, a read-only snapshot of a read-only snapshot in its two steps, failures of the
// group, and preparations that belong to their session and go with it.
#include "qorsim.h"
#include "sim_keyvalues.h"
#include "sim_model.h"
#include "sim_volumes.h"
#include "vasa_session_helper.h"
#include "vasa_vvol/vasa_snap_prep.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vasa_vvol/vasa_vvol_lookup.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vvol_test_support.h"

namespace {

// Three parents cover the cases the tests need: dat-vmA has no snapshot CPG, dat-vmB has its own,
// and cfg-vmC is read-only. The two vvwrite lines give A and B different written ranges, so
// comparing a snapshot's data with its parent's proves something; without them both sides would be
// empty.
const char kSeed[] =
    "system name=snaparray id=5150 sernum=1605150\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "cpg name=cpgA id=1 uuid=22222222-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    "cpg name=cpgS id=2 uuid=22222222-0000-0000-0000-000000000002 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    // Without a snapshot CPG: the preparation gives it its user CPG.
    "vv name=dat-vmA-00000011 id=11 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000011"
    " kv.VP-MD-VMW_VVolType=Data kv.VP-MD-VMW_VmID=vm-1 kv.VP-IN-vvol-req-sizeMB=1024\n"
    "vv name=dat-vmB-00000012 id=12 usr_cpg_name=cpgA snp_cpg_name=cpgS sizemb=2048"
    " wwn=60AB0000000000000000000000000012 kv.VP-MD-VMW_VVolType=Data kv.VP-IN-vvol-req-sizeMB=2048\n"
    "vv name=cfg-vmC-00000013 id=13 usr_cpg_name=cpgA snp_cpg_name=cpgS sizemb=1024 isRO=1 ro=1"
    " wwn=60AB0000000000000000000000000013 kv.VP-MD-VMW_VVolType=Config kv.VP-IN-vvol-req-sizeMB=1024\n"
    "vvwrite vv=dat-vmA-00000011 offset=0 length=131072\n"
    "vvwrite vv=dat-vmB-00000012 offset=1048576 length=65536\n";

// The array ids of the seeded volumes in VASA form: "naa." followed by the seed's wwn. Dropping
// the first four characters, as the tests do with substr(4), gives back the WWN that volume()
// searches for.
const char kA[] = "naa.60AB0000000000000000000000000011";
const char kB[] = "naa.60AB0000000000000000000000000012";
const char kC[] = "naa.60AB0000000000000000000000000013";

using Map = std::map<std::string, std::string>;
using Texts = std::vector<std::string>;

// The default name contains a space and braces on purpose: the value has to come back unchanged
// from the array's key-values after passing through a command line that uses braces for grouping.
Vasa_VirtualVolumeInfo item(const std::string &vvolId, const Map &metadata = {{"VMW_VVolName", "snap {1}"}}) {
    Vasa_VirtualVolumeInfo info;
    info.vvolId = vvolId;
    info.metadata = metadata;
    return info;
}

// "<uniqueId> ok" or "<uniqueId> <kind> <text>" per status; the statuses' values are released.
Texts described(std::vector<Vasa_BatchReturnStatus> &status) {
    Texts out;
    for (Vasa_BatchReturnStatus &s : status) {
        std::string line = s.uniqueId;
        // An empty error list is what marks an item as successful; there is no separate flag to
        // read.
        if (s.errorRes.error.empty()) line += " ok";
        for (Vasa_AnyType &e : s.errorRes.error) {
            // The type goes in as its number, so the expected texts in the tests read 8 for an
            // invalid argument, 9 for not found and 10 for a storage fault. A type not decoded
            // below leaves only its number, as in "<id> 0".
            line += " " + std::to_string(e.type);
            // The payload is an untyped pointer and its type field alone says what it points to,
            // so each cast must stay paired with its own type.
            if (e.type == ANY_TYPE_INVALID_ARGUMENT || e.type == ANY_TYPE_NOT_FOUND)
                line += " " + *static_cast<std::string *>(e.data);
            else if (e.type == ANY_TYPE_STORAGE_FAULT)
                line += " " + static_cast<Vasa_StorageFault *>(e.data)->exception;
            // The text was copied into the line above, so the payload can go now. Because the
            // values are released here and the list is then cleared, a status list can be
            // described only once.
            free_Vasa_AnyType(&e);
        }
        out.push_back(line);
    }
    status.clear();
    return out;
}

// Fixture for the session tests. Its helpers call the VASA functions and turn the results into
// plain strings and maps, and they read the simulated array's model directly, so a test can
// compare what a call reports with what the array really holds. A null cookie pointer means the
// fixture's own session.
class Snapshot : public VvolSessionTest {
protected:
    Snapshot() : VvolSessionTest(kSeed, true) {}
    void TearDown() override {
        // Done here and not at the end of the test that freezes the clock, so that a failed
        // ASSERT, which leaves the test body early, cannot pass a frozen clock on to the next
        // test.
        vp_reset_clock();
        VvolSessionTest::TearDown();
    }

    // The reserved id of a new preparation in the session of `c` ("" on failure, `fault` says why).
    std::string prepare(const std::string &vvolId, Vasa_SnapTypeEnum type, Vasa_VASAFault &fault,
                        const Vasa_HttpCookies *c = nullptr, Vasa_PrepareSnapshotResult *out = nullptr) {
        // A refused preparation returns before the task is looked at, so the checks below apply to
        // successful calls only.
        Vasa_TaskInfo task;
        if (!vasa_prepareToSnapshotVirtualVolume(c ? *c : cookies, vvolId, Vasa_StorageProfile(), "", type, task,
                                                 fault))
            return "";
        EXPECT_EQ(task.taskState, TASK_SUCCESS);
        EXPECT_EQ(task.dataType, TYPE_PREPARE_SNAPSHOT_RESULT);
        // The result pointer is untyped; the data type checked just above is what justifies this
        // cast.
        auto *result = static_cast<Vasa_PrepareSnapshotResult *>(task.result);
        const std::string id = result ? result->snapshotId : "";
        // The id and the whole result are copied out before free_Vasa_TaskInfo, since nothing may
        // point into the task after that.
        if (out && result) *out = *result;
        free_Vasa_TaskInfo(&task);
        return id;
    }
    // Shorthand for preparations that should succeed. A failure is recorded with the fault's
    // message but does not stop the test, which then goes on with an empty id.
    std::string prepare(const std::string &vvolId, Vasa_SnapTypeEnum type = SNAPSHOT_READ_ONLY) {
        Vasa_VASAFault fault;
        const std::string id = prepare(vvolId, type, fault);
        EXPECT_FALSE(id.empty()) << fault.getMessage();
        return id;
    }
    bool snapshot(const std::vector<Vasa_VirtualVolumeInfo> &items, Texts &status, Vasa_VASAFault &fault,
                  const Vasa_HttpCookies *c = nullptr) {
        // A fresh list for each call, so no status of an earlier call can be mistaken for one of
        // this call. It is described whether or not the call succeeds, because a failed group
        // still reports on its items.
        std::vector<Vasa_BatchReturnStatus> out;
        const bool ok = vasa_snapshotVirtualVolume(c ? *c : cookies, items, 0, "", out, fault);
        status = described(out);
        return ok;
    }
    // Counts the preparations held in one session's profile. SnapPrepStore::parkedInProcess()
    // differs in that it counts across all stores and needs no session.
    size_t parked(const Vasa_HttpCookies *c = nullptr) {
        VasaSessionGuard session;
        Vasa_VASAFault fault;
        EXPECT_TRUE(session.borrow(c ? *c : cookies, fault));
        return session.profile() ? session.profile()->snapPrep.size() : 0;
    }
    // A new session of another client of the same array user.
    Vasa_HttpCookies other_session(const char *vcGuid, int64_t timeout = 0) {
        // The session is made directly at the session manager. Preparations hang on the session,
        // so two sessions of the same user still do not share them.
        Vasa_UsageContext usage;
        usage.vcGuid = vcGuid;
        usage.sessionTimeoutInSeconds = timeout;
        Vasa_HttpCookies c;
        c.sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
        EXPECT_FALSE(c.sessionId.empty());
        return c;
    }
    // The model's volume with this WWN (fields; empty when none) and its data grains.
    Map volume(const std::string &wwn, std::map<uint64_t, uint64_t> *grains = nullptr) {
        // The model is read under its lock, and the fields and grains are returned as copies, so
        // callers can use them after the lock is released.
        auto lock = h.sim.modelLock();
        SimModel &m = h.sim.model();
        for (const auto &e : m.volumes.volumes) {
            // The comparison ignores case because reserved ids carry lower-case hex digits while
            // the model keeps the WWN in upper case.
            if (!sim_iequals(e.second.get("wwn"), wwn)) continue;
            if (grains) {
                // The data map is brought up to date before the grains are read; otherwise they
                // might not yet reflect the latest commands. When no volume matches, the caller's
                // grains stay as they were.
                sim_map_sync(m);
                *grains = m.map.volumes[e.second.get("name")].grains;
            }
            return Map(e.second.fields.begin(), e.second.fields.end());
        }
        return Map();
    }
    Map volume_named(const std::string &name) {
        auto lock = h.sim.modelLock();
        const SimVolume *v = sim_find_volume(h.sim.model(), name);
        return v ? Map(v->fields.begin(), v->fields.end()) : Map();
    }
    static std::string upper_of(std::string text) {
        // The cast to unsigned char is needed because std::toupper is undefined for negative
        // values, which a plain char can hold.
        for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    }
    // Filters the command log down to the commands that create snapshots. Searching backwards from
    // position 0 can match only at the start, so this is a "starts with" test.
    Texts group_commands() {
        Texts out;
        for (const std::string &c : commands())
            if (c.rfind("{creategroupsv ", 0) == 0) out.push_back(c);
        return out;
    }
};

// Follows the normal path from end to end: prepare two parents, take both in one call, then check
// the command, the new volumes, their key-values and the emptied store.
TEST_F(Snapshot, TwoVVolsPreparedThenTakenInOneGroupWithTheirParentsData) {
    Vasa_VASAFault fault;
    Vasa_PrepareSnapshotResult result;
    const std::string idA = prepare(kA, SNAPSHOT_READ_WRITE, fault, nullptr, &result);
    ASSERT_FALSE(idA.empty()) << fault.getMessage();
    // The reserved id: "naa.", the fixed prefix and 16 random digits; the parent as it stands.
    EXPECT_EQ(idA.size(), 36u);
    // The 36 characters are 4 for "naa.", 16 for the fixed part and 16 for the random part.
    EXPECT_EQ(idA.rfind("naa.605e1f0000000000", 0), 0u) << idA;
    EXPECT_TRUE(isValidNaaPrefixId(idA));
    EXPECT_EQ(result.parentInfo.vvolId, kA);
    EXPECT_EQ(result.parentInfo.uniqueId, kA);
    // Only the keys stored under VP-MD- come back, with that prefix removed; the VP-IN- size key
    // of the same volume is not reported as metadata.
    EXPECT_EQ(result.parentInfo.metadata, (Map{{"VMW_VVolType", "Data"}, {"VMW_VmID", "vm-1"}}));
    EXPECT_EQ(result.parentStats.objectId, kA);
    EXPECT_EQ(result.parentStats.logical, 1024);
    EXPECT_TRUE(result.parentStats.unsharedValid);
    // A base without a snapshot CPG got its user CPG, recorded as a key-value.
    EXPECT_EQ(volume("60AB0000000000000000000000000011")["snp_cpg_name"], "cpgA");
    const std::string idB = prepare(kB, SNAPSHOT_READ_WRITE);
    EXPECT_NE(idA, idB);
    EXPECT_EQ(parked(), 2u);
    EXPECT_TRUE(group_commands().empty()) << "a preparation makes no snapshot";

    h.sim.clearLog();
    Texts status;
    // B is named before A to show that the statuses follow the order of the request, whatever
    // order the command uses.
    ASSERT_TRUE(snapshot({item(idB), item(idA, {{"VMW_VVolName", "snap {A}"}, {"VMW_VmID", "vm-1"}})}, status, fault))
        << fault.getMessage();
    EXPECT_EQ(fault.getFaultId(), SUCCESS);
    EXPECT_EQ(status, (Texts{idB + " ok", idA + " ok"}));
    // One group command for both: one instant.
    const Texts groups = group_commands();
    ASSERT_EQ(groups.size(), 1u) << testing::PrintToString(commands());
    // The character after each pair fixes its place: a space follows A's pair and the closing
    // brace follows B's, so A comes first in the command although the request named B first.
    EXPECT_NE(groups[0].find(" dat-vmA-00000011:" + volume(idA.substr(4))["name"] + " "), std::string::npos)
        << groups[0];
    EXPECT_NE(groups[0].find(" dat-vmB-00000012:" + volume(idB.substr(4))["name"] + "}"), std::string::npos)
        << groups[0];
    EXPECT_EQ(groups[0].find(" -ro "), std::string::npos) << groups[0];

    std::map<uint64_t, uint64_t> parentData, snapData;
    // Each snapshot is looked up by the WWN from its reserved id, which proves that the id handed
    // out at preparation became the volume's real WWN.
    for (const std::string &id : {idA, idB}) {
        const std::string wwn = id.substr(4);
        const Map snap = volume(wwn, &snapData);
        ASSERT_FALSE(snap.empty()) << "no volume under the reserved WWN " << wwn;
        const std::string parent = id == idA ? "60AB0000000000000000000000000011" : "60AB0000000000000000000000000012";
        const Map base = volume(parent, &parentData);
        EXPECT_EQ(snap.at("wwn"), upper_of(wwn));
        EXPECT_EQ(snap.at("copyofid"), base.at("id"));
        EXPECT_EQ(snap.at("name").rfind("dat-vm-", 0), 0u) << snap.at("name");
        EXPECT_EQ(snap.at("name").substr(snap.at("name").size() - 5), "-Snap");
        EXPECT_EQ(snap.at("isRO"), "0");
        // Without this check, two empty maps would pass the comparison below.
        EXPECT_FALSE(parentData.empty());
        EXPECT_EQ(snapData, parentData) << "the snapshot holds its parent's data";
    }
    // The item's metadata, then what the preparation worked out from the parent.
    EXPECT_EQ(keys(volume(idA.substr(4)).at("id")),
              (Texts{"VP-MD-VMW_VVolName=snap {A}", "VP-MD-VMW_VmID=vm-1", "VP-IN-vvol-req-sizeMB=1024",
                     "VP-SP-vexa-snapCpg=cpgA"}));
    // B has no snapCpg key because it already had a snapshot CPG; only A's was filled in by the
    // preparation. The size is B's own 2048, not A's 1024.
    EXPECT_EQ(keys(volume(idB.substr(4)).at("id")),
              (Texts{"VP-MD-VMW_VVolName=snap {1}", "VP-IN-vvol-req-sizeMB=2048"}));
    EXPECT_EQ(parked(), 0u) << "claimed preparations are gone";

    // The new VVols are found through the volume cache, and can be snapshotted in turn.
    std::vector<QorVVType> vvs;
    std::string error;
    ASSERT_EQ(vvol_cache_lookup(cred(), upper_of(idA.substr(4)), vvs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(vvs.size(), 1u);
    EXPECT_FALSE(prepare(idA).empty());
    // Taken once: the same ids again are unknown.
    ASSERT_TRUE(snapshot({item(idB)}, status, fault));
    EXPECT_EQ(status, (Texts{idB + " 9 vvolId is Not Found"}));
}

// Covers the checks made per item. One bad item neither fails the call nor holds back the good
// ones: of seven items here, only the first mention of idA is taken.
TEST_F(Snapshot, BatchItemsAreRefusedBeforeAnyCommand) {
    const std::string idA = prepare(kA), idA2 = prepare(kA), idB = prepare(kB);
    EXPECT_NE(idA, idA2) << "two preparations of one VVol: two ids";
    const std::string unknown = "naa.605e1f00000000000123456789abcdef";
    h.sim.clearLog();
    Texts status;
    Vasa_VASAFault fault;
    // The repeated idA is refused as a duplicate id, and idA2 because its parent A is already in
    // this batch through idA. The last two fail on a metadata key with a space and on an empty id.
    ASSERT_TRUE(snapshot({item("naa.xyz"), item(unknown), item(idA), item(idA), item(idA2), item(idB, {{"a b", "1"}}),
                          item("")},
                         status, fault))
        << fault.getMessage();
    EXPECT_EQ(fault.getFaultId(), SUCCESS);
    EXPECT_EQ(status, (Texts{"naa.xyz 8 Invalid vvolId", unknown + " 9 vvolId is Not Found", idA + " ok",
                             idA + " 8 vvolId is named twice", idA2 + " 8 Parent of vvolId is named twice",
                             idB + " 8 Invalid metadata key", " 8 Invalid vvolId"}));
    EXPECT_EQ(group_commands().size(), 1u);
    // The refused preparations stay parked and are taken by a later call.
    EXPECT_EQ(parked(), 2u);
    ASSERT_TRUE(snapshot({item(idA2), item(idB)}, status, fault));
    EXPECT_EQ(status, (Texts{idA2 + " ok", idB + " ok"}));

    // Nothing usable: true, nothing sent; no item at all: the status list untouched.
    h.sim.clearLog();
    ASSERT_TRUE(snapshot({item("naa.1"), item(unknown)}, status, fault));
    EXPECT_EQ(status, (Texts{"naa.1 8 Invalid vvolId", unknown + " 9 vvolId is Not Found"}));
    // Calls the function directly because the snapshot() helper passes its own empty list and so
    // could not show that an existing entry survives.
    std::vector<Vasa_BatchReturnStatus> untouched(1);
    untouched[0].uniqueId = "kept";
    ASSERT_TRUE(vasa_snapshotVirtualVolume(cookies, {}, 0, "", untouched, fault));
    ASSERT_EQ(untouched.size(), 1u);
    EXPECT_EQ(untouched[0].uniqueId, "kept");
    // The log was cleared before the batch of unusable items, so this covers both that call and
    // the empty one.
    EXPECT_TRUE(commands().empty()) << testing::PrintToString(commands());
}

TEST_F(Snapshot, PreparationRefusalsAndKinds) {
    // The first id has too few digits and the second lacks "naa.", so both are invalid arguments;
    // the third is well formed but belongs to no volume, so it is not found. All three carry the
    // same message id.
    struct Case {
        const char *vvolId;
        Vasa_VASAFaultEnum kind;
    } cases[] = {{"naa.60AB00000000000000000000000000", INVALID_ARGUMENT}, {"60AB0000000000000000000000000011", INVALID_ARGUMENT},
                 {"naa.60AB0000000000000000000000000099", NOT_FOUND}};
    for (const Case &c : cases) {
        Vasa_VASAFault fault;
        EXPECT_EQ(prepare(c.vvolId, SNAPSHOT_READ_ONLY, fault), "") << c.vvolId;
        EXPECT_EQ(fault.getFaultId(), c.kind) << c.vvolId;
        EXPECT_EQ(fault.getMessageId(), "E0003");
    }
    EXPECT_EQ(parked(), 0u);
    // An undefined kind is a read-only snapshot.
    const std::string id = prepare(kB, SNAPSHOT_UNDEFINED);
    h.sim.clearLog();
    Texts status;
    Vasa_VASAFault fault;
    ASSERT_TRUE(snapshot({item(id)}, status, fault));
    const Texts groups = group_commands();
    ASSERT_EQ(groups.size(), 1u);
    // The two spaces between the options are part of the command text as it is built, so the match
    // must keep them.
    EXPECT_NE(groups[0].find(" -ro  -noblock "), std::string::npos) << groups[0];
    EXPECT_EQ(volume(id.substr(4))["isRO"], "1");
}

// When parent and snapshot are both read-only, the snapshot is made through a read-write
// intermediate named like the snapshot plus "tm". The resulting chain is A, first snapshot,
// intermediate, second snapshot.
TEST_F(Snapshot, ReadOnlySnapshotOfAReadOnlySnapshotInTwoSteps) {
    const std::string first = prepare(kA, SNAPSHOT_READ_ONLY);
    Texts status;
    Vasa_VASAFault fault;
    ASSERT_TRUE(snapshot({item(first)}, status, fault)) << fault.getMessage();
    const Map s1 = volume(first.substr(4));
    ASSERT_EQ(s1.at("isRO"), "1");

    const std::string second = prepare(first, SNAPSHOT_READ_ONLY);
    // Cleared after the first snapshot, so the two group commands counted below both come from the
    // second.
    h.sim.clearLog();
    ASSERT_TRUE(snapshot({item(second)}, status, fault)) << fault.getMessage();
    EXPECT_EQ(status, (Texts{second + " ok"}));
    std::map<uint64_t, uint64_t> baseData, data;
    const Map s2 = volume(second.substr(4), &data);
    ASSERT_FALSE(s2.empty());
    const std::string name = s2.at("name");
    // Read-write intermediate first, then the read-only snapshot of it.
    const Texts groups = group_commands();
    ASSERT_EQ(groups.size(), 2u) << testing::PrintToString(commands());
    EXPECT_NE(groups[0].find(" " + s1.at("name") + ":" + name + "tm}"), std::string::npos) << groups[0];
    EXPECT_EQ(groups[0].find(" -ro "), std::string::npos) << groups[0];
    EXPECT_NE(groups[1].find(" -ro  -noblock  " + name + "tm:" + name + "}"), std::string::npos) << groups[1];
    EXPECT_EQ(s2.at("isRO"), "1");
    const Map middle = volume_named(name + "tm");
    ASSERT_FALSE(middle.empty()) << "the intermediate stays as the snapshot's parent";
    EXPECT_EQ(middle.at("isRO"), "0");
    // The array's parent of the second snapshot is the intermediate, not the first snapshot that
    // the caller named. Deleting the intermediate as a leftover would therefore take away the
    // snapshot's parent.
    EXPECT_EQ(s2.at("copyofid"), middle.at("id"));
    volume("60AB0000000000000000000000000011", &baseData);
    // The data must equal that of the base A at the far end of the chain, since nothing was
    // written in between.
    EXPECT_EQ(data, baseData);
}

// Covers failures of the group as a whole. Unlike an item refused on its own, which stays parked,
// the items of a failed group have already been claimed, so a retry needs new preparations.
TEST_F(Snapshot, AFailedGroupSpendsItsPreparationsAndCachesNothingPending) {
    // Read-only and read-write parents in one group: refused as a whole before any command.
    const std::string ro = prepare(kC, SNAPSHOT_READ_ONLY), rw = prepare(kB, SNAPSHOT_READ_ONLY);
    h.sim.clearLog();
    Texts status;
    Vasa_VASAFault fault;
    EXPECT_FALSE(snapshot({item(ro), item(rw)}, status, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_ARGUMENT);
    EXPECT_EQ(status, (Texts{ro + " 8 Invalid argument", rw + " 8 Invalid argument"}));
    EXPECT_TRUE(group_commands().empty());
    // Both preparations are spent even though no group command was sent.
    EXPECT_EQ(parked(), 0u);

    // Out of space: OUT_OF_RESOURCE, and each item an error value without payload.
    const std::string id = prepare(kA, SNAPSHOT_READ_WRITE);
    // The refusal is set after the preparation and names only the group command. The wording
    // matters: a message about missing space becomes OUT_OF_RESOURCE, while the general failure
    // further down becomes STORAGE_FAULT.
    h.sim.refuse(1, "creategroupsv", "Error: no SA/SD space left in the CPG");
    EXPECT_FALSE(snapshot({item(id)}, status, fault));
    EXPECT_EQ(fault.getFaultId(), OUT_OF_RESOURCE);
    EXPECT_EQ(status, (Texts{id + " 0"}));
    EXPECT_EQ(parked(), 0u);
    // No pending entry: a lookup of the id asks the array once, not for a pending volume's while.
    h.sim.clearLog();
    std::vector<QorVVType> vvs;
    std::string error;
    ASSERT_EQ(vvol_cache_lookup(cred(), upper_of(id.substr(4)), vvs, error), QORTCL_SUCCESS) << error;
    EXPECT_TRUE(vvs.empty());
    // Exactly one command shows that the lookup took the first empty answer as final and did not
    // keep asking.
    EXPECT_EQ(commands().size(), 1u) << testing::PrintToString(commands());

    // Any other refusal of the array: a storage fault carried by each item.
    const std::string again = prepare(kA, SNAPSHOT_READ_WRITE);
    h.sim.refuse(1, "creategroupsv", "Error: simulated failure");
    EXPECT_FALSE(snapshot({item(again)}, status, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(status, (Texts{again + " 10 " + fault.getMessage()}));
}

TEST_F(Snapshot, APreparationBelongsToItsSessionAndGoesWithIt) {
    const Vasa_HttpCookies other = other_session("6f1c2a1e-0000-4000-8000-0000000000a1");
    const std::string mine = prepare(kA);
    Texts status;
    Vasa_VASAFault fault;
    h.sim.clearLog();
    // For the other session the id simply does not exist: the call succeeds, the item is not
    // found, and the owner's preparation is not consumed by the attempt.
    ASSERT_TRUE(snapshot({item(mine)}, status, fault, &other));
    EXPECT_EQ(status, (Texts{mine + " 9 vvolId is Not Found"}));
    EXPECT_TRUE(group_commands().empty());
    EXPECT_EQ(parked(), 1u) << "still the owner's";
    ASSERT_TRUE(snapshot({item(mine)}, status, fault));
    EXPECT_EQ(status, (Texts{mine + " ok"}));

    // An unclaimed preparation expires with its idle session.
    vp_freeze_clock();
    const Vasa_HttpCookies brief = other_session("6f1c2a1e-0000-4000-8000-0000000000a2", 60);
    const std::string left = prepare(kB, SNAPSHOT_READ_ONLY, fault, &brief);
    ASSERT_FALSE(left.empty()) << fault.getMessage();
    // The process-wide count is used because parked() would borrow the session, and this test
    // needs it left idle.
    const size_t before = SnapPrepStore::parkedInProcess();
    // Guards the subtraction below: the counts are unsigned, so 0 - 1 would wrap round to a huge
    // number.
    ASSERT_GE(before, 1u);
    vp_advance_clock(60);
    VasaSessionManager::getInstance()->doHouseKeeping();
    EXPECT_EQ(SnapPrepStore::parkedInProcess(), before) << "60 s idle is not yet expired";
    // This brings the idle time to 61 s against a timeout of 60, so a session expires only once
    // the limit has been exceeded, not when it is reached.
    vp_advance_clock(1);
    VasaSessionManager::getInstance()->doHouseKeeping();
    EXPECT_EQ(SnapPrepStore::parkedInProcess(), before - 1);
    // With the session gone the whole call fails, in contrast to an unknown id in a live session,
    // which is reported on the item.
    EXPECT_FALSE(snapshot({item(left)}, status, fault, &brief));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
}

// Deleting a reserved id that was never taken cancels the preparation within its own session,
// without any command to the array.
TEST_F(Snapshot, DeletingAParkedIdDropsOnlyThePreparation) {
    const std::string id = prepare(kA), kept = prepare(kB);
    const Vasa_HttpCookies other = other_session("6f1c2a1e-0000-4000-8000-0000000000a3");
    Vasa_VASAFault fault;
    // Another session's delete does not reach the preparation: no volume has the id yet.
    EXPECT_FALSE(vasa_deleteVirtualVolume(other, id, "", fault));
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
    EXPECT_EQ(parked(), 2u);
    // Cleared after the other session's refused delete, so the empty log below speaks for the
    // owner's delete alone.
    h.sim.clearLog();
    ASSERT_TRUE(vasa_deleteVirtualVolume(cookies, id, "", fault)) << fault.getMessage();
    EXPECT_EQ(fault.getFaultId(), SUCCESS);
    EXPECT_TRUE(commands().empty()) << testing::PrintToString(commands());
    EXPECT_EQ(parked(), 1u);
    Texts status;
    ASSERT_TRUE(snapshot({item(id), item(kept)}, status, fault));
    EXPECT_EQ(status, (Texts{id + " 9 vvolId is Not Found", kept + " ok"}));
}

// Tests the store by itself, without sessions. An entry is keyed by user and id together: find
// leaves it in place, while claim and drop remove it and fail when it is absent.
TEST(SnapPrepStore, EntriesAreTheUsersAndTakenOnce) {
    // Counts are checked relative to this value, since other stores in the process may still hold
    // entries.
    const size_t before = SnapPrepStore::parkedInProcess();
    {
        SnapPrepStore store;
        SnapPreparation prep;
        prep.vvolId = "naa.605e1f00000000000000000000000001";
        prep.snapName = "first";
        store.park("u1", prep);
        prep.snapName = "second";
        store.park("u1", prep);  // replaces
        store.park("u2", prep);
        // Three calls to park leave two entries, because the second for u1 replaced the first;
        // u2's entry with the same id is separate.
        EXPECT_EQ(store.size(), 2u);
        EXPECT_EQ(SnapPrepStore::parkedInProcess(), before + 2);
        SnapPreparation got;
        EXPECT_FALSE(store.find("u3", prep.vvolId, got));
        ASSERT_TRUE(store.find("u1", prep.vvolId, got));
        EXPECT_EQ(got.snapName, "second");
        ASSERT_TRUE(store.claim("u1", prep.vvolId, got));
        EXPECT_FALSE(store.claim("u1", prep.vvolId, got));
        EXPECT_TRUE(store.find("u2", prep.vvolId, got)) << "another user's entry stays";
        EXPECT_FALSE(store.drop("u1", prep.vvolId));
        store.park("u1", prep);
        EXPECT_TRUE(store.drop("u1", prep.vvolId));
        // The count goes from 2 to 1 with the claim, back to 2 with the new park and to 1 with the
        // drop. Only u2's entry is left, and the store's destructor removes it at the end of this
        // block.
        EXPECT_EQ(SnapPrepStore::parkedInProcess(), before + 1);
    }
    EXPECT_EQ(SnapPrepStore::parkedInProcess(), before) << "a store takes its entries along";
}

}  // namespace
