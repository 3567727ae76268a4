// createVirtualVolume, updateVirtualVolumeMetadata and queryVirtualVolumeInfo within a live
// session whose profile holds the simulated array's storage containers: sizes made and refused,
// the volume and key-values on the array, a failure after the creation, client text in metadata.
#include "qorsim.h"
#include "sim_model.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vvol_test_support.h"

namespace {

// Runs the three calls against an array simulated in memory and judges them from both ends: the
// fault and task the client gets, and the commands and volumes the array ends up with. The fixture
// opens the session and picks the root container; the helpers then create a volume, resolve its
// WWN to a name, and count volumes. The command log keeps growing until it is cleared, so a test
// that checks what was sent clears it first. The three seeded volumes differ in their key-values:
// client and provider keys, none at all, and provider keys alone, which the query tests rely on.
const char kSeed[] =
    "system name=vvolarray id=5150 sernum=1605150\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "cpg name=cpgA id=1 uuid=22222222-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    "vv name=dat-old-00000011 id=11 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000011"
    " kv.VP-MD-VMW_VVolType=Data kv.VP-MD-VMW_VmID=vm-1 kv.VP-IN-vvol-req-sizeMB=1024\n"
    "vv name=bare id=12 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000012\n"
    "vv name=internal id=13 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000013"
    " kv.VP-IN-vvol-req-sizeMB=1024 kv.VP-SP-vmw-generationId=1\n";

using Map = std::map<std::string, std::string>;
using Texts = std::vector<std::string>;

class CreateVirtualVolume : public VvolSessionTest {
protected:
    CreateVirtualVolume() : VvolSessionTest(kSeed, true) {}
    // The id given to rootContainerId has to match the id on the system line of the seed, since
    // the container is derived from it. The poll interval of 1 ms keeps creation from slowing the
    // tests.
    void SetUp() override {
        VvolSessionTest::SetUp();
        vp_set_interval_ms(VP_IV_CREATEVV_POLL, 1);
        container = VasaSessionProfile::rootContainerId("5150");
    }
    // An empty containerId stands for the fixture's own container, so this helper cannot pass an
    // empty container id to the call under test. On success task.result holds a heap string that
    // the test has to delete.
    bool create(long size, const Map &metadata, Vasa_TaskInfo &task, Vasa_VASAFault &fault,
                Vasa_VVolTypeEnum type = VVOL_DATA, const std::string &containerId = "") {
        return vasa_createVirtualVolume(cookies, containerId.empty() ? container : containerId, type,
                                        Vasa_StorageProfile(), size, metadata, "", task, fault);
    }
    // The array's volume with that WWN: name, size in MiB; "" when none.
    std::string volume_of(const std::string &wwn, long *sizeMB = nullptr) {
        // A WWN the array does not know is expected to give success with an empty list, not an
        // error. In that case sizeMB is left as the caller set it.
        std::vector<QorVVType> vvs;
        std::string error;
        EXPECT_EQ(qortcl_getvv_wwn(cred(), wwn, vvs, error), QORTCL_SUCCESS) << error;
        if (vvs.empty()) return "";
        // Size is blocks times block size, brought down to MiB: with 512-byte blocks, 524288 * 512
        // / 1048576 = 256.
        if (sizeMB)
            *sizeMB = static_cast<long>(std::atoll(vvs[0].virtualsz.c_str()) * std::atoll(vvs[0].blocksize.c_str()) /
                                        1048576);
        return vvs[0].name;
    }
    // Counts in the model itself, under its lock, and sends no command, so it can be called
    // between clearing the log and checking that the log is empty.
    size_t volume_count() {
        auto lock = h.sim.modelLock();
        return h.sim.model().volumes.volumes.size();
    }
    // The task carries its result as an untyped pointer, which for these tasks points to a
    // std::string. This copies the text and does not free it; a task without a result gives "".
    static std::string result_of(const Vasa_TaskInfo &task) {
        return task.result ? *static_cast<std::string *>(task.result) : "";
    }
    std::string container;
};

TEST_F(CreateVirtualVolume, SizesMadeAndRefused) {
    // The rows sit on both sides of the limits. Requests up to 256 MiB give a 256 MiB volume,
    // while 257 gives 257, so sizes above the minimum are not rounded to a multiple of it. The
    // largest size is 16777216 MiB, which is 16 TiB; one more is a lack of resources and not a bad
    // argument, unlike zero and negative sizes.
    struct Case {
        long asked;
        Vasa_VASAFaultEnum fault;
        long made;  // MiB of the new volume
    } cases[] = {
        {1, SUCCESS, 256},       {255, SUCCESS, 256}, {256, SUCCESS, 256}, {16777216, SUCCESS, 16777216},
        {257, SUCCESS, 257},     {0, INVALID_ARGUMENT, 0}, {-5, INVALID_ARGUMENT, 0},
        {16777217, OUT_OF_RESOURCE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("sizeInMB " + std::to_string(c.asked));
        h.sim.clearLog();
        const size_t before = volume_count();
        Vasa_TaskInfo task;
        Vasa_VASAFault fault;
        EXPECT_EQ(create(c.asked, {{"VMW_VVolName", "vm1"}}, task, fault), c.fault == SUCCESS);
        EXPECT_EQ(fault.getFaultId(), c.fault) << fault.getMessage();
        // A refusal leaves no result to free and no trace on the array, so the checks on a new
        // volume below do not apply.
        if (c.fault != SUCCESS) {
            EXPECT_EQ(fault.getMessageId(), "E0003");
            EXPECT_EQ(fault.getMessage(), fault.getFaultString());
            EXPECT_EQ(task.taskState, TASK_ERROR);
            EXPECT_EQ(task.result, nullptr);
            EXPECT_TRUE(commands().empty()) << "refused before any command";
            EXPECT_EQ(volume_count(), before);
            continue;
        }
        // A finished phantom task naming the new volume.
        EXPECT_EQ(task.taskState, TASK_SUCCESS);
        EXPECT_EQ(task.name, "createVirtualVolume");
        EXPECT_EQ(task.dataType, TYPE_STRING);
        EXPECT_NE(task.taskId.find(":ph:"), std::string::npos) << task.taskId;
        const std::string id = result_of(task);
        // Has to stop the test on failure: substr(4) below throws on a string shorter than four
        // characters. rfind with position 0 can match only at the start, so it serves as a prefix
        // test here and further down.
        ASSERT_EQ(id.rfind("naa.", 0), 0u) << id;
        long made = 0;
        const std::string name = volume_of(id.substr(4), &made);
        EXPECT_EQ(name.rfind("dat-vm1-", 0), 0u) << name;
        EXPECT_EQ(made, c.made);
        // The key-values are looked up by the array's volume id, which the WWN helper does not
        // return, so the volume is read once more by name.
        std::vector<QorVVType> vvs;
        std::string error;
        ASSERT_EQ(qortcl_getvv_name(cred(), name, vvs, error), QORTCL_SUCCESS);
        // The client's pairs come first and the provider's record of the requested size last. For
        // a request of 1 the record says 1 although the volume has 256 MiB, so the client's figure
        // is not lost to the minimum.
        const Texts keyValues = keys(vvs[0].id);
        EXPECT_EQ(keyValues.front(), "VP-MD-VMW_VVolName=vm1");
        EXPECT_EQ(keyValues.back(), "VP-IN-vvol-req-sizeMB=" + std::to_string(c.asked)) << "the size asked for";
        delete static_cast<std::string *>(task.result);
    }
}

// The first row breaks two rules at once and expects INVALID_ARGUMENT, which fixes the order: the
// form of the container id is judged before the size. A well-formed id that the session does not
// hold is NOT_FOUND instead.
TEST_F(CreateVirtualVolume, ArgumentsAreCheckedBeforeTheContainer) {
    struct Case {
        const char *what;
        std::string container;
        long size;
        Map metadata;
        Vasa_VASAFaultEnum fault;
    } cases[] = {
        {"bad container id and too large", "not-a-uuid", 16777217, {{"k", "v"}}, INVALID_ARGUMENT},
        {"no metadata", "", 1, {}, INVALID_ARGUMENT},
        {"an empty key", "", 1, {{"", "v"}, {"k", "v"}}, INVALID_ARGUMENT},
        {"too large", "", 16777217, {{"k", "v"}}, OUT_OF_RESOURCE},
        {"a container of no session", "0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22", 1, {{"k", "v"}}, NOT_FOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        h.sim.clearLog();
        Vasa_TaskInfo task;
        Vasa_VASAFault fault;
        EXPECT_FALSE(create(c.size, c.metadata, task, fault, VVOL_DATA, c.container));
        EXPECT_EQ(fault.getFaultId(), c.fault);
        // Holds for the unknown container too, so containers are resolved without asking the
        // array.
        EXPECT_TRUE(commands().empty());
    }
    // Without a VMware name the short form is "unknown"; the types give their words.
    for (auto type : {VVOL_CONFIG, VVOL_SWAP}) {
        // Size 8 is below the minimum but accepted. VMW_VmID alone satisfies the rule that
        // metadata must not be empty, yet gives no name to build from.
        Vasa_TaskInfo task;
        Vasa_VASAFault fault;
        ASSERT_TRUE(create(8, {{"VMW_VmID", "vm-9"}}, task, fault, type)) << fault.getMessage();
        const std::string name = volume_of(result_of(task).substr(4));
        EXPECT_EQ(name.rfind(type == VVOL_CONFIG ? "cfg-unknown-" : "swp-unknown-", 0), 0u) << name;
        delete static_cast<std::string *>(task.result);
    }
}

TEST_F(CreateVirtualVolume, AFailureAfterTheVolumeWasMadeLeavesNoVolume) {
    // The refusal hits the first command that contains -setkv. The volume already exists by then,
    // so the call has to remove it again before it reports the fault.
    const size_t before = volume_count();
    h.sim.refuse(1, "-setkv", "Error: key-value store full");
    Vasa_TaskInfo task;
    Vasa_VASAFault fault;
    EXPECT_FALSE(create(1024, {{"VMW_VVolName", "vm2"}}, task, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_NE(fault.getMessage().find("key-value store full"), std::string::npos) << fault.getMessage();
    EXPECT_EQ(task.taskState, TASK_ERROR);
    EXPECT_EQ(volume_count(), before) << "the model holds no new volume";
    const Texts sent = commands();
    // Creation, refused setting and removal make three commands at least. The check also guards
    // back() below against an empty list.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.back().rfind("{removevv  dat-vm2-", 0), 0u) << sent.back();
    // The retry succeeds and leaves exactly one volume.
    EXPECT_TRUE(create(1024, {{"VMW_VVolName", "vm2"}}, task, fault)) << fault.getMessage();
    // One more than at the start, not two: the failed attempt has left nothing behind, and its
    // refusal was used up, so the same request now goes through.
    EXPECT_EQ(volume_count(), before + 1);
    delete static_cast<std::string *>(task.result);
}

// Keys outside what VMware's keys use are refused before any command; values of any text, and
// keys with "=", are stored inside their braces and read back exactly.
TEST_F(CreateVirtualVolume, MetadataTextIsStoredExactlyOrRefused) {
    // Space, braces, comma, line break, tab and backslash are refused. The sixth key is a
    // backslash followed by x41 as plain text, which is turned down as it stands and not decoded
    // to a letter.
    struct Refused {
        const char *key;
    } refused[] = {{"a b"}, {"{x}"}, {"a,b"}, {"a\nb"}, {"k}"}, {"\\x41"}, {"tab\t"}};
    for (const Refused &r : refused) {
        SCOPED_TRACE(std::string("key ") + r.key);
        h.sim.clearLog();
        Vasa_TaskInfo task;
        Vasa_VASAFault fault;
        // One bad key refuses the whole map, even beside a good one.
        EXPECT_FALSE(create(8, {{"VMW_VVolName", "vm3"}, {r.key, "1"}}, task, fault));
        EXPECT_EQ(fault.getFaultId(), INVALID_ARGUMENT);
        EXPECT_EQ(fault.getMessage(), "Invalid argument : invalid metadata key");
        EXPECT_TRUE(commands().empty());
        // The update applies the same rule to an existing volume, again before it looks anything
        // up.
        Vasa_VASAFault updateFault;
        EXPECT_FALSE(vasa_updateVirtualVolumeMetadata(cookies, "naa.60AB0000000000000000000000000011",
                                                      {{r.key, "1"}}, "", updateFault));
        EXPECT_EQ(updateFault.getFaultId(), INVALID_ARGUMENT);
        EXPECT_TRUE(commands().empty());
    }
    // The third value would close the key-value braces and start a removal of the volume "bare" if
    // it were sent unescaped. The fourth holds a literal backslash sequence that must not come
    // back as a decoded letter. The first is the volume's name: stripped of spaces and
    // punctuation, with its line break encoded, it becomes vm3xyx0Az, and the short form keeps the
    // first eight characters.
    const Map odd = {{"VMW_VVolName", "vm 3 = {x}, y\nz"},
                     {"VMW_a=b", " x = {y}, z\nw\\"},
                     {"k.-:/+@_9", "}{removevv -f bare}{"},
                     {"VMW_GosType", "tab\there \\x41 \\"}};
    h.sim.clearLog();
    Vasa_TaskInfo task;
    Vasa_VASAFault fault;
    ASSERT_TRUE(create(8, odd, task, fault)) << fault.getMessage();
    const std::string id = result_of(task);
    delete static_cast<std::string *>(task.result);
    // One creation, one key-value setting, the look: nothing else reached the array.
    const Texts sent = commands();
    // An exact count, because text that broke out of its braces would show up as a further
    // command.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].rfind("{createtpvv ", 0), 0u) << sent[0];
    EXPECT_EQ(sent[1].rfind("{setvv  -setkv {VP-MD-", 0), 0u) << sent[1];
    // The volume named inside the hostile value is still there.
    EXPECT_EQ(volume_of("60AB0000000000000000000000000012"), "bare");
    std::vector<Vasa_VirtualVolumeInfo> infos;
    ASSERT_TRUE(vasa_queryVirtualVolumeInfo(cookies, {id}, infos, fault)) << fault.getMessage();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].vvolId, id);
    // Compares with the client's map exactly: the VP-MD- prefix is taken off again, and the VP-IN-
    // size record is not handed out as metadata.
    EXPECT_EQ(infos[0].metadata, odd);
    // The short form keeps letters, digits, "." and "_" of the encoded name ("\\x0A" leaves x0A).
    EXPECT_EQ(volume_of(id.substr(4)).rfind("dat-vm3xyx0A-", 0), 0u) << volume_of(id.substr(4));
    // Found again by the same odd texts.
    Texts found;
    ASSERT_TRUE(vasa_queryVirtualVolume(cookies, {{"VMW_a=b", " x = {y}, z\nw\\"}}, found, fault));
    EXPECT_EQ(found, Texts{id});
}

class UpdateMetadata : public CreateVirtualVolume {};

// The rows run in order on one volume that is not seeded again between them, so each expected
// state builds on the row before. An empty value means removal. In the first row VMW_VVolName
// sorts before VMW_VmID, as "V" is less than "m", yet the removal is still sent first.
TEST_F(UpdateMetadata, RemovalsFirstThenOneSetting) {
    const std::string id = "naa.60AB0000000000000000000000000011";
    struct Case {
        const char *what;
        Map pairs;
        // One -setkv carries all settings, joined by commas, so a comma inside a value is sent as
        // "\\,". The first "=" parts key from value, so one inside a key goes out as "\\x3D". A
        // closing brace gets a backslash.
        Texts sent;  // after the lookups
        Texts after;
    } cases[] = {
        {"a removal and a setting, whatever the key order",
         {{"VMW_VmID", ""}, {"VMW_VVolName", "vm1"}},
         {"{setvv -clrkey {VP-MD-VMW_VmID} -n dat-old-00000011}\n",
          "{setvv -setkv {VP-MD-VMW_VVolName=vm1} -n dat-old-00000011}\n"},
         {"VP-MD-VMW_VVolType=Data", "VP-IN-vvol-req-sizeMB=1024", "VP-MD-VMW_VVolName=vm1"}},
        {"settings together, escaped inside the braces", {{"a", "1,2"}, {"b=c", "x}y"}},
         {"{setvv -setkv {VP-MD-a=1\\,2,VP-MD-b\\x3Dc=x\\}y} -n dat-old-00000011}\n"},
         {"VP-MD-VMW_VVolType=Data", "VP-IN-vvol-req-sizeMB=1024", "VP-MD-VMW_VVolName=vm1", "VP-MD-a=1,2",
          "VP-MD-b=c=x}y"}},
        {"only removals, one command each", {{"VMW_VVolName", ""}, {"VMW_VVolType", ""}},
         {"{setvv -clrkey {VP-MD-VMW_VVolName} -n dat-old-00000011}\n",
          "{setvv -clrkey {VP-MD-VMW_VVolType} -n dat-old-00000011}\n"},
         {"VP-IN-vvol-req-sizeMB=1024", "VP-MD-a=1,2", "VP-MD-b=c=x}y"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        h.sim.clearLog();
        Vasa_VASAFault fault;
        EXPECT_TRUE(vasa_updateVirtualVolumeMetadata(cookies, id, c.pairs, "", fault)) << fault.getMessage();
        EXPECT_EQ(fault.getFaultId(), SUCCESS);
        Texts setters;
        // Drops the lookups that precede the changes and leaves the setvv commands in the order
        // they were sent.
        for (const std::string &cmd : commands())
            if (cmd.rfind("{setvv", 0) == 0) setters.push_back(cmd);
        EXPECT_EQ(setters, c.sent);
        // Order matters here: the expected list has surviving keys in their old places and new
        // ones at the end.
        EXPECT_EQ(keys("11"), c.after);
    }
}

TEST_F(UpdateMetadata, Refusals) {
    // Malformed id, empty map and empty key share this one text, so a client cannot tell from the
    // message which of them it was.
    const std::string refusal = "Invalid argument : invalid vvolId / keyValuePair passed in with empty parameterName";
    struct Case {
        const char *what;
        std::string id;
        Map pairs;
        Vasa_VASAFaultEnum fault;
        std::string message;
    } cases[] = {
        {"malformed id", "naa.xyz", {{"a", "1"}}, INVALID_ARGUMENT, refusal},
        {"no pairs", "naa.60AB0000000000000000000000000011", {}, INVALID_ARGUMENT, refusal},
        {"an empty key", "naa.60AB0000000000000000000000000011", {{"", "1"}}, INVALID_ARGUMENT, refusal},
        {"no such volume", "naa.60AB00000000000000000000000000FF", {{"a", "1"}}, NOT_FOUND, "Not found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Vasa_VASAFault fault;
        EXPECT_FALSE(vasa_updateVirtualVolumeMetadata(cookies, c.id, c.pairs, "", fault));
        EXPECT_EQ(fault.getFaultId(), c.fault);
        EXPECT_EQ(fault.getMessage(), c.message);
        EXPECT_EQ(fault.getMessageId(), "E0003");
    }
    // A refused setting fails the update; the removal before it stays made.
    h.sim.refuse(1, "-setkv", "Error: key-value store full");
    // The pair with the empty value is cleared first, then the setting of "a" meets the refusal.
    // Nothing is rolled back, so the volume keeps two of its three seeded keys.
    Vasa_VASAFault fault;
    EXPECT_FALSE(vasa_updateVirtualVolumeMetadata(cookies, "naa.60AB0000000000000000000000000011",
                                                  {{"VMW_VmID", ""}, {"a", "1"}}, "", fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_NE(fault.getMessage().find("key-value store full"), std::string::npos);
    EXPECT_EQ(keys("11"), (Texts{"VP-MD-VMW_VVolType=Data", "VP-IN-vvol-req-sizeMB=1024"}));
}

class QueryVirtualVolumeInfo : public CreateVirtualVolume {};

TEST_F(QueryVirtualVolumeInfo, EveryVVolWithMetadataWhateverStandsBetween) {
    // Malformed, unknown, without key-values and with only provider keys: each skipped, and the
    // scan goes on to the last id.
    const Texts ids = {"naa.60AB0000000000000000000000000011", "naa.nothex", "naa.60AB00000000000000000000000000FF",
                       "naa.60AB0000000000000000000000000012", "naa.60AB0000000000000000000000000013",
                       "naa.60AB0000000000000000000000000011"};
    std::vector<Vasa_VirtualVolumeInfo> infos;
    Vasa_VASAFault fault;
    ASSERT_TRUE(vasa_queryVirtualVolumeInfo(cookies, ids, infos, fault)) << fault.getMessage();
    // The first and the last id are the same volume, and it is answered twice: duplicates in the
    // request are kept.
    ASSERT_EQ(infos.size(), 2u);
    for (const auto &info : infos) {
        EXPECT_EQ(info.vvolId, ids[0]);
        EXPECT_EQ(info.uniqueId, "");
        EXPECT_EQ(info.metadata, (Map{{"VMW_VVolType", "Data"}, {"VMW_VmID", "vm-1"}}));
    }
    // An empty list of ids is a valid question with an empty answer, not a bad argument.
    infos.clear();
    EXPECT_TRUE(vasa_queryVirtualVolumeInfo(cookies, {}, infos, fault));
    EXPECT_TRUE(infos.empty());
    // A failed read fails the whole answer and returns nothing.
    h.sim.refuse(1, "getkeyvalues", "Error: key-value store offline");
    // The single refusal is enough to fail the call, in contrast to the unusable ids above, which
    // are skipped.
    EXPECT_FALSE(vasa_queryVirtualVolumeInfo(cookies, ids, infos, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_TRUE(infos.empty());
}

}  // namespace
