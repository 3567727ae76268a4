// The volume command helpers against the simulated array over TLS: the exact command texts the
// array receives for a table of inputs, what stays on the array, and client text that would
// change a command (braces, commas, "=", blanks, line feeds) either encoded intact or refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qortcl_api.h"
#include "sim_array_test.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_storage_profile.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vasa_vvol/vasa_vvol_util.h"
#include "vvol_test_support.h"

namespace {

// Calls the volume helpers with real credentials against an array seeded from kSeed, then compares
// the array's command log and its resulting volumes with what is expected. Most tests describe
// their calls as CommandCase rows, and run_cases clears the log, makes the call and compares the
// result, the commands and the error text. An empty log is the proof that bad input was refused
// before reaching the array. Rows of one test share one array, so an earlier row's volumes are
// there for later ones. Because looking up a volume is itself a logged command, the log has to be
// compared or cleared before volumes are read back.
const char kSeed[] =
    "user name=u1 password=pw1 domain=all priv=super\n"
    "cpg name=cpgA id=1\n"
    "cpg name=cpgS id=2\n"
    "vv name=base1 id=5 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000005\n"
    "vv name=base2 id=6 usr_cpg_name=cpgA snp_cpg_name=cpgS sizemb=1024 wwn=60AB0000000000000000000000000006\n"
    "vv name=snap1 id=7 usr_cpg_name=cpgA prnt=5 copyofid=5 copyofname=base1 baseid=5 isRO=1"
    " wwn=60AB0000000000000000000000000007\n"
    "vv name=dest1 id=8 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000008\n"
    "vv name=nocpg id=9 sizemb=1024 wwn=60AB0000000000000000000000000009\n";

using Commands = std::vector<std::string>;

class VvolCommandTest : public VvolSimTest {
protected:
    VvolCommandTest() : VvolSimTest(kSeed) {}
    void SetUp() override {
        VvolSimTest::SetUp();
        // Polling for a new volume every millisecond keeps the test that waits through 20
        // unsuccessful looks short.
        vp_set_interval_ms(VP_IV_CREATEVV_POLL, 1);
    }
    // A name the array does not list gives a default QorVVType, not a failure, so an empty `name`
    // in the result is how tests check that a volume is gone. The lookup adds a getvv command to
    // the log.
    QorVVType volume(const std::string &name) {
        std::vector<QorVVType> vvs;
        std::string error;
        EXPECT_EQ(qortcl_getvv_name(cred(), name, vvs, error), QORTCL_SUCCESS) << error;
        return vvs.empty() ? QorVVType() : vvs.front();
    }
    // The key-values of the volume `name`.
    std::vector<std::string> keysOf(const std::string &name) { return keys(volume(name).id); }
    // The same text serves for the looks createVV takes after a creation and for the lookup made
    // by volume(), so a count of it includes both.
    static std::string getvv(const std::string &name) { return "{getvv -showbulkvvs " + name + "}\n"; }
};

// One row of a table. `call` has its arguments bound already and takes only the error text to fill
// in.
struct CommandCase {
    const char *what;
    std::function<bool(std::string &error)> call;
    // The complete log in order, including follow-up commands such as a removal. Empty means the
    // array must not be contacted at all.
    Commands sent;
    bool ok;
    std::string error;  // part of the error text on failure ("" when none is expected)
};

// `commands` is passed as a function so that the log is read after each call has run.
void run_cases(const std::vector<CommandCase> &cases, const std::function<Commands()> &commands, SimHarness &h) {
    for (const CommandCase &c : cases) {
        h.sim.clearLog();
        // A helper that succeeds has to clear this text, as the check below wants an empty error,
        // not merely an untouched one.
        std::string error = "left over";
        EXPECT_EQ(c.call(error), c.ok) << c.what << ": " << error;
        EXPECT_EQ(commands(), c.sent) << c.what;
        // Success, or a failure with no text given in the row, needs the error to be exactly
        // empty. Other failures only need to contain the given part, since the array's own wording
        // surrounds it.
        if (c.ok || c.error.empty())
            EXPECT_EQ(error, c.ok ? "" : c.error) << c.what;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(VvolCommandTest, CreateVV) {
    const Credential c = cred();
    std::string wwn;
    auto create = [&](const char *usr, const char *snp, const char *name, long size, bool tp, bool zero, bool dedup,
                      const char *kv) {
        // The arguments are copied because the returned function runs after `create` has returned.
        // Only `wwn` is shared by reference, as the output all rows write to.
        return [=, &wwn](std::string &e) { return createVV(c, usr, snp, name, size, tp, zero, dedup, kv, wwn, e); };
    };
    // The double blanks belong to the expected texts. Dedup selects createtpvv even with `tp`
    // false and drops the -pol option even with `zero` true. Key-values go in a second command
    // after the creation, which is why the "," row, accepted by the helper but refused by the
    // array, ends with removevv instead of the final getvv look.
    const std::vector<CommandCase> cases = {
        {"thin with zero detection, snapshot CPG and key-values",
         create("cpgA", "cpgS", "tp1", 1024, true, true, false, "VP-MD-a=b,VP-IN-vvol-req-sizeMB=1000,"),
         {"{createtpvv -bulkvv  -snp_cpg cpgS -pol zero_detect  -usrboundary cpgA tp1 1024}\n",
          "{setvv  -setkv {VP-MD-a=b,VP-IN-vvol-req-sizeMB=1000,} -n tp1}\n", getvv("tp1")},
         true, ""},
        {"full volume: zero detection needs thin provisioning",
         create("cpgA", "", "full1", 512, false, true, false, ""),
         {"{createvv -bulkvv  -pol no_zero_detect  -usr_cpg cpgA full1 512}\n", getvv("full1")}, true, ""},
        {"dedup: no policy at all, size 0 leaves the name last",
         create("cpgA", "", "dd1", 0, false, true, true, ""),
         {"{createtpvv -bulkvv  -tdvv  -usrboundary cpgA dd1}\n", getvv("dd1")}, true, ""},
        {"thin without zero detection", create("cpgA", "", "tp2", 2048, true, false, false, ""),
         {"{createtpvv -bulkvv  -pol no_zero_detect  -usrboundary cpgA tp2 2048}\n", getvv("tp2")}, true, ""},
        {"no name", create("cpgA", "", "", 1, true, false, false, ""), {}, false, "Invalid name"},
        {"no user CPG", create("", "", "v", 1, true, false, false, ""), {}, false, "Invalid usr cpg"},
        {"array refuses the CPG", create("nope", "", "v1", 1, true, false, false, ""),
         {"{createtpvv -bulkvv  -pol no_zero_detect  -usrboundary nope v1 1}\n"}, false, "CPG nope does not exist"},
        {"array refuses the key-values: the volume is removed again",
         create("cpgA", "", "tp3", 16, true, false, false, ","),
         {"{createtpvv -bulkvv  -pol no_zero_detect  -usrboundary cpgA tp3 16}\n", "{setvv  -setkv {,} -n tp3}\n",
          "{removevv  tp3}\n"},
         false, "No key-value pairs given"},
    };
    run_cases(cases, [this] { return commands(); }, h);
    EXPECT_EQ(volume("tp1").wwn.empty(), false);
    // The comma that ends the key-value text closes the last pair and adds no empty third one.
    EXPECT_EQ(keysOf("tp1"), (std::vector<std::string>{"VP-MD-a=b", "VP-IN-vvol-req-sizeMB=1000"}));
    EXPECT_EQ(volume("tp1").snp_cpg_name, "cpgS");
    EXPECT_EQ(volume("dd1").tdvv, "1");
    // The removal sent after the refused key-values took effect, so no half-configured volume
    // stays.
    EXPECT_EQ(volume("tp3").name, "");
}

TEST_F(VvolCommandTest, CreateVVWaitsUntilTheVolumeIsListed) {
    std::string wwn, error;
    // The first four looks get an empty list although the volume exists. The fifth reaches the
    // simulated array's real answer, and createVV then returns the WWN found there.
    answer("getvv -showbulkvvs late1", "0 {}\n", 4);
    ASSERT_TRUE(createVV(cred(), "cpgA", "", "late1", 8, true, false, false, "", wwn, error)) << error;
    EXPECT_EQ(wwn, volume("late1").wwn);
    Commands looks;
    for (const std::string &cmd : commands())
        if (cmd == getvv("late1")) looks.push_back(cmd);
    EXPECT_EQ(looks.size(), 6u);  // five looks, then the test's own

    h.sim.clearLog();
    // Twenty empty answers use up all the looks createVV takes, so it gives up, removes the volume
    // and clears the WWN left from late1.
    answer("getvv -showbulkvvs late2", "0 {}\n", 20);
    EXPECT_FALSE(createVV(cred(), "cpgA", "", "late2", 8, true, false, false, "", wwn, error));
    EXPECT_EQ(wwn, "");
    EXPECT_EQ(commands().size(), 22u);  // the creation, 20 looks and the removal
    EXPECT_EQ(commands().back(), "{removevv  late2}\n");
    EXPECT_EQ(volume("late2").name, "");

    // An error during a look ends the waiting at once, unlike an empty list, and the volume is
    // removed here too.
    answer("getvv -showbulkvvs late3", "1 {array busy elsewhere}\n", 1);
    EXPECT_FALSE(createVV(cred(), "cpgA", "", "late3", 8, true, false, false, "", wwn, error));
    EXPECT_EQ(error, "array busy elsewhere");
    EXPECT_EQ(volume("late3").name, "");
    // A removal the array refuses keeps the creation's own error first and names the volume that stays.
    answer("setvv", "1 {key-value store full}\n", 1);
    answer("removevv", "1 {removal refused}\n", 1);
    EXPECT_FALSE(createVV(cred(), "cpgA", "", "late4", 8, true, false, false, "VP-MD-a=b,", wwn, error));
    EXPECT_EQ(error, "key-value store full : volume late4 could not be removed: removal refused");
}

TEST_F(VvolCommandTest, CreateVVCopy) {
    const Credential c = cred();
    std::string task;
    auto copy = [&](const char *src, const char *dst, const char *usr, const char *snp, bool tp, bool td, bool online) {
        // The array's task id comes back through `task`, shared by all rows.
        return [=, &task](std::string &e) { return createVVCopy(c, src, dst, usr, snp, tp, td, online, task, e); };
    };
    // An offline copy writes into an existing volume, so CPGs and provisioning flags are left out
    // of the command, yet an empty user CPG is still refused. Online copies create the
    // destination: with both `tp` and `td` set, -tdvv wins and -tpvv is not sent.
    const std::vector<CommandCase> cases = {
        {"offline: source and destination only", copy("base1", "dest1", "cpgA", "cpgS", true, true, false),
         {"{createvvcopy -p base1 dest1}\n"}, true, ""},
        {"online dedup with a snapshot CPG", copy("base1", "new1", "cpgA", "cpgS", true, true, true),
         {"{createvvcopy -p base1 -online -tdvv  -snp_cpg  cpgS cpgA new1}\n"}, true, ""},
        {"online thin", copy("base1", "new2", "cpgA", "", true, false, true),
         {"{createvvcopy -p base1 -online  -tpvv  cpgA new2}\n"}, true, ""},
        {"online full", copy("base2", "new3", "cpgA", "", false, false, true),
         {"{createvvcopy -p base2 -online  cpgA new3}\n"}, true, ""},
        {"no source", copy("", "dest1", "cpgA", "", false, false, false), {}, false, ""},
        {"no destination CPG", copy("base1", "dest1", "", "", false, false, false), {}, false, ""},
        {"array refuses", copy("base1", "missing", "cpgA", "", false, false, false),
         {"{createvvcopy -p base1 missing}\n"}, false, "Volume missing does not exist"},
    };
    // This loop stands in for run_cases because the task id needs checking as well: the stale
    // "old" must become digits only on success and empty on failure. An empty expected error
    // matches any text here.
    for (const CommandCase &cc : cases) {
        task = "old";
        h.sim.clearLog();
        std::string error;
        EXPECT_EQ(cc.call(error), cc.ok) << cc.what << ": " << error;
        EXPECT_EQ(commands(), cc.sent) << cc.what;
        if (cc.ok) {
            EXPECT_FALSE(task.empty()) << cc.what;
            EXPECT_EQ(task.find_first_not_of("0123456789"), std::string::npos) << task;
        } else {
            EXPECT_EQ(task, "") << cc.what;
            EXPECT_NE(error.find(cc.error), std::string::npos) << cc.what << ": " << error;
        }
    }
    EXPECT_EQ(volume("new1").tdvv, "1");
    EXPECT_EQ(volume("new1").snp_cpg_name, "cpgS");
}

TEST_F(VvolCommandTest, CreateVC) {
    const Credential c = cred();
    auto vc = [&](VCInfo info, const char *kv) {
        // `info` is taken by value, so each row keeps its own copy and later changes to the
        // original would not reach it.
        return [=](std::string &e) { return createVC(c, info, kv, e); };
    };
    VCInfo everything;
    everything.comment = "nightly";
    everything.expireTimeSec = 24;
    everything.retainTimeSec = 12;
    everything.vcType = SNAPSHOT_READ_ONLY;
    everything.noblocking = true;
    // vcGroup maps a parent to its snapshot name and is walked in key order, so base1:s1 comes
    // before base2:s2 in the command whatever the order of insertion.
    everything.vcGroup["base2"] = "s2";  // added first, listed second
    everything.vcGroup["base1"] = "s1";
    VCInfo blocking;
    blocking.vcType = SNAPSHOT_READ_ONLY;
    blocking.vcGroup["base1"] = "s3";
    VCInfo readWrite;
    readWrite.vcType = SNAPSHOT_READ_WRITE;
    // Set on purpose although the snapshot is read-write: -noblock goes out only together with
    // -ro.
    readWrite.noblocking = true;
    readWrite.vcGroup["snap1"] = "s4";
    // The order of rows matters: the last one repeats the read-only request for s3, which the
    // second row has already created, and so makes the array refuse it.
    const std::vector<CommandCase> cases = {
        {"every option, parents in name order", vc(everything, "VP-MD-k=v,"),
         {"{creategroupsv  -comment \"nightly\" -exp 24 -retain 12 -ro  -noblock  -setkv {VP-MD-k=v,} base1:s1 "
          "base2:s2}\n"},
         true, ""},
        {"read-only without no-block", vc(blocking, ""), {"{creategroupsv  -ro  base1:s3}\n"}, true, ""},
        {"read-write: no -ro, no -noblock", vc(readWrite, ""), {"{creategroupsv  snap1:s4}\n"}, true, ""},
        {"empty group", vc(VCInfo(), "k=v,"), {}, false, ""},
        {"array refuses", vc(blocking, ""), {"{creategroupsv  -ro  base1:s3}\n"}, false, "already exists"},
    };
    run_cases(cases, [this] { return commands(); }, h);
    EXPECT_EQ(volume("s1").isRO, "1");
    EXPECT_EQ(volume("s1").comment, "nightly");
    // The key-values of a group command reach its snapshots beyond the first one, which is why s2
    // is looked at.
    EXPECT_EQ(keysOf("s2"), std::vector<std::string>{"VP-MD-k=v"});
    EXPECT_EQ(volume("s4").isRO, "0");
}

TEST_F(VvolCommandTest, CreateGroupSnapshot) {
    auto prep = [](const char *parent, const char *snap, SnapParentTypeEnum pt, Vasa_SnapTypeEnum st,
                   const char *vvolId) {
        SnapPreparation p;
        p.parentName = parent;
        p.snapName = snap;
        p.parentType = pt;
        p.snapType = st;
        p.vvolId = vvolId;
        return p;
    };
    std::string error;
    // Read-only snapshot of a read-only parent, through an intermediate volume.
    ASSERT_TRUE(createGroupSnapshot(cred(),
                                    {prep("snap1", "S", RO, SNAPSHOT_READ_ONLY, "naa.60ab00000000000000000000000000aa")},
                                    {"VP-MD-x=1,"}, error))
        << error;
    EXPECT_EQ(commands(), (Commands{"{creategroupsv  snap1:Stm}\n", "{creategroupsv  -ro  -noblock  Stm:S}\n",
                                    "{setvv  -wwn 60AB00000000000000000000000000AA -setkv {VP-MD-x=1,} -n S}\n"}));
    // The final snapshot hangs on the intermediate volume and not on snap1, so Stm has to stay on
    // the array.
    EXPECT_EQ(volume("S").copyofname, "Stm");
    EXPECT_EQ(volume("S").wwn, "60AB00000000000000000000000000AA");

    // Read-only snapshots of read-write parents in one step; nothing to change on the snapshots.
    h.sim.clearLog();
    // With no vvolId and empty key-value texts there is nothing for a setvv to do, so one command
    // is the whole exchange. The parents are again listed by name, not in the order given.
    ASSERT_TRUE(createGroupSnapshot(cred(),
                                    {prep("base2", "T2", RW, SNAPSHOT_READ_ONLY, ""),
                                     prep("base1", "T1", RW, SNAPSHOT_READ_ONLY, "")},
                                    {"", ""}, error))
        << error;
    EXPECT_EQ(commands(), Commands{"{creategroupsv  -ro  -noblock  base1:T1 base2:T2}\n"});

    h.sim.clearLog();
    // The refused inputs are a mix of read-write and read-only parents, one parent named twice, an
    // empty list, fewer key-value texts than snapshots, and an id that would close its braces. The
    // id is used only after the snapshots exist, so it has to be checked up front for the log to
    // stay empty.
    EXPECT_FALSE(createGroupSnapshot(
        cred(), {prep("base1", "U1", RW, SNAPSHOT_READ_ONLY, ""), prep("base2", "U2", RO, SNAPSHOT_READ_ONLY, "")},
        {"", ""}, error));
    EXPECT_FALSE(createGroupSnapshot(
        cred(), {prep("base1", "U1", RW, SNAPSHOT_READ_ONLY, ""), prep("base1", "U2", RW, SNAPSHOT_READ_ONLY, "")},
        {"", ""}, error));
    EXPECT_EQ(error, "createGroupSnapshot failed, parent base1 named twice");
    EXPECT_FALSE(createGroupSnapshot(cred(), {}, {}, error));
    EXPECT_FALSE(createGroupSnapshot(cred(), {prep("base1", "U1", RW, SNAPSHOT_READ_WRITE, "")}, {}, error));
    EXPECT_FALSE(
        createGroupSnapshot(cred(), {prep("base1", "U1", RW, SNAPSHOT_READ_WRITE, "naa.60ab} -n base2")}, {""}, error));
    EXPECT_TRUE(commands().empty());
}

TEST_F(VvolCommandTest, UpdateVV) {
    const Credential c = cred();
    // `info` is copied into the returned function, so the rows do not depend on the later life of
    // the variables.
    auto update = [&](UpdateVVInfo info) { return [=](std::string &e) { return updateVV(c, info, e); }; };
    UpdateVVInfo all;
    all.vvName = "dest1";
    // The rename and the other changes travel in one command addressed by the old name, "-n
    // dest1". Afterwards the volume answers only to dest1b.
    all.newVvName = "dest1b";
    all.comment = "moved here";
    all.expireTimeSec = 48;
    all.retainTimeSec = 24;
    all.newWwn = "60AB00000000000000000000000000BB";
    all.kvString = "VP-MD-k=v,";
    UpdateVVInfo nameOnly;
    nameOnly.vvName = "dest1b";
    UpdateVVInfo noName;
    // Key-values without a volume name count as nothing to do: the call succeeds and sends
    // nothing.
    noName.kvString = "k=v,";
    UpdateVVInfo missing;
    missing.vvName = "missing";
    missing.comment = "c";
    const std::vector<CommandCase> cases = {
        {"every option, the new name first", update(all),
         {"{setvv  -name dest1b -comment \"moved here\" -exp 48 -retain 24 -wwn 60AB00000000000000000000000000BB "
          "-setkv {VP-MD-k=v,} -n dest1}\n"},
         true, ""},
        {"nothing to change", update(nameOnly), {}, true, ""},
        {"no volume", update(noName), {}, true, ""},
        {"array refuses", update(missing), {"{setvv  -comment \"c\" -n missing}\n"}, false, "does not exist"},
    };
    run_cases(cases, [this] { return commands(); }, h);
    EXPECT_EQ(volume("dest1b").comment, "moved here");
    EXPECT_EQ(volume("dest1b").wwn, "60AB00000000000000000000000000BB");
}

TEST_F(VvolCommandTest, SetSnapCpg) {
    // snapAndUser names cpgA as user CPG and also as the second snapshot CPG, so a result of cpgS
    // shows that snapCpg is preferred over cpg and which of its two members is used. The hostile
    // value would end its command and add a removal of base2 if it were pasted in.
    pbt::Profile none, snapAndUser, userOnly, hostile;
    snapAndUser.prop("cpg", pbt::str("cpgA")).prop("snapCpg", pbt::set({"cpgS", "cpgA"}));
    userOnly.prop("cpg", pbt::str("cpgS"));
    hostile.prop("snapCpg", pbt::str("cpgS} -n base2}\n{removevv base2"));
    const struct {
        const char *what;
        const char *volume;
        // A reference, so the profiles above have to outlive the table.
        const Vasa_StorageProfile &profile;
        bool ok;
        std::string snpcpg;
        Commands sent;
        Vasa_VASAFaultEnum kind;
    } cases[] = {
        {"a snapshot is left alone", "snap1", snapAndUser.p, true, "", {}, SUCCESS},
        {"a volume with a snapshot CPG keeps it", "base2", snapAndUser.p, true, "cpgS", {}, SUCCESS},
        {"the profile's snapshot CPG", "base1", snapAndUser.p, true, "cpgS",
         {"{setvv  -setkv {VP-SP-vexa-snapCpg=cpgS} -snp_cpg cpgS -n base1}\n"}, SUCCESS},
        {"the profile's user CPG", "dest1", userOnly.p, true, "cpgS",
         {"{setvv  -setkv {VP-SP-vexa-snapCpg=cpgS} -snp_cpg cpgS -n dest1}\n"}, SUCCESS},
        {"no CPG anywhere", "nocpg", none.p, false, "", {}, STORAGE_FAULT},
        {"client text is no CPG name", "nocpg", hostile.p, false, "", {}, STORAGE_FAULT},
    };
    for (const auto &c : cases) {
        // Read before the log is cleared, so that the lookup is not counted among the helper's
        // commands.
        const QorVVType vv = volume(c.volume);
        h.sim.clearLog();
        // The stale value shows that the output is written in every row, including the snapshot,
        // which succeeds with an empty CPG.
        std::string snpcpg = "old";
        Vasa_VASAFault fault;
        EXPECT_EQ(vasa_vvol_util_setSnapCpg(cred(), vv, c.profile, snpcpg, fault), c.ok) << c.what;
        EXPECT_EQ(snpcpg, c.snpcpg) << c.what;
        EXPECT_EQ(commands(), c.sent) << c.what;
        EXPECT_EQ(fault.getFaultId(), c.kind) << c.what;
    }
    EXPECT_EQ(volume("base1").snp_cpg_name, "cpgS");
    // The chosen CPG is stored as a key-value in the same command that sets it, so the two cannot
    // drift apart through a failure between two commands.
    EXPECT_EQ(keysOf("base1"), std::vector<std::string>{"VP-SP-vexa-snapCpg=cpgS"});

    // Without any CPG in the profile the volume's user CPG serves.
    QorVVType own = volume("dest1");
    // The loop has already given dest1 the snapshot CPG cpgS on the array. Clearing the field in
    // this local copy is enough to start over, because the helper goes by the record it is handed
    // and does not ask the array again.
    own.snp_cpg_name.clear();
    h.sim.clearLog();
    std::string snpcpg;
    Vasa_VASAFault fault;
    ASSERT_TRUE(vasa_vvol_util_setSnapCpg(cred(), own, none.p, snpcpg, fault)) << fault.getMessage();
    EXPECT_EQ(snpcpg, "cpgA");
    EXPECT_EQ(commands(), Commands{"{setvv  -setkv {VP-SP-vexa-snapCpg=cpgA} -snp_cpg cpgA -n dest1}\n"});

    // The array's refusal is a mapped fault.
    own.name = "missing";
    EXPECT_FALSE(vasa_vvol_util_setSnapCpg(cred(), own, none.p, snpcpg, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_NE(fault.getMessage().find("Volume missing does not exist"), std::string::npos) << fault.getMessage();
    // No CPG anywhere.
    own.usr_cpg_name.clear();
    EXPECT_FALSE(vasa_vvol_util_setSnapCpg(cred(), own, none.p, snpcpg, fault));
    EXPECT_EQ(fault.getMessage(), "Error has occurred. Details: Storage fault : Can't find a snap cpg to use");
}

// Encoding works on text alone, so these checks send no commands and use no seeded volumes.
class VvolMetadata : public ScratchRootTest {};

TEST_F(VvolMetadata, EncodedKeysAndValues) {
    EXPECT_TRUE(encodeMetadata({}).empty());
    // Braces and commas get a backslash, and a line feed becomes \x0A. "=" becomes \x3D only in a
    // key, since the first "=" of a pair ends the key and later ones belong to the value. A
    // backslash is normally kept, but the value \x41 becomes \x5Cx41, as it would otherwise read
    // back as "A".
    const std::map<std::string, std::string> encoded =
        encodeMetadata({{"a{b", "x"}, {"k=1", "v=2"}, {"plain", "a,b}\n"}, {"back\\slash", "\\x41"}});
    EXPECT_EQ(encoded, (std::map<std::string, std::string>{{"a\\{b", "x"},
                                                           {"k\\x3D1", "v=2"},
                                                           {"plain", "a\\,b\\}\\x0A"},
                                                           {"back\\slash", "\\x5Cx41"}}));
    // The pair is joined as it is inside -setkv {...}, so the whole text has to keep its braces
    // balanced and not only its two halves.
    for (const auto &e : encoded) EXPECT_TRUE(qortcl_isBraceable(e.first + "=" + e.second + ","));
}

// Client text in every place it can reach a command: each either travels encoded inside one
// command and reads back as it was sent, or is refused before anything is sent.
TEST_F(VvolCommandTest, InjectionTable) {
    // The seventh text closes the open braces, carries a complete removal of base1 and opens a new
    // brace for what follows. The last one is a brace that already has a backslash, which must not
    // be mistaken for one the encoder escaped.
    const std::string nasty[] = {"x}", "{x", "a,b", "k=v", "a b", "line\nfeed", "}\n{removevv base1}\n{", "\\}"};
    int n = 0;
    for (const std::string &text : nasty) {
        ++n;
        // The number identifies the text in a failure message without printing its line feeds and
        // braces.
        SCOPED_TRACE("text #" + std::to_string(n));
        // Metadata key and value, and a set member of the profile.
        pbt::Profile profile;
        profile.id("0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22", 3)
            .prop("cpg", pbt::str("cpgA"))
            .prop("spaceEfficiency", pbt::set({"Thin", text}));
        pbt::Container container;
        StorageProfileArgs args;
        std::string kv, error, wwn;
        Vasa_VASAFault fault;
        // The same text goes in as part of a metadata key, of its value and as a member of a
        // profile set, and all of them come out encoded in `kv`.
        ASSERT_TRUE(getStorageProfileArgs(container, QorVVType(), {}, profile.p, {{"key" + text, "value" + text}},
                                          CREATE, VVOL_DATA, 64, args, kv, fault))
            << fault.getMessage();
        const std::string name = "inj" + std::to_string(n);
        h.sim.clearLog();
        ASSERT_TRUE(createVV(cred(), args.userCpgName, "", name, 64, args.isThinProvisioning,
                             args.isZeroDetectEnabled, args.isDedupTrue, kv, wwn, error))
            << error;
        const Commands sent = commands();
        // Creation, key-values and one look. A text that broke out of its braces would show up as
        // a further command or a different one.
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[1], "{setvv  -setkv {" + kv + "} -n " + name + "}\n");
        // The array gives back the original characters, so encoding loses nothing. Set members are
        // joined with ";", giving "Thin;" followed by the text.
        EXPECT_EQ(keysOf(name), (std::vector<std::string>{"VP-MD-key" + text + "=value" + text,
                                                        "VP-SP-vmw-profileId=0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d1f22",
                                                        "VP-SP-vmw-generationId=3", "VP-SP-vexa-cpg=cpgA",
                                                        "VP-SP-vmw-spaceEfficiency=Thin;" + text}));

        // As a profile id: refused.
        pbt::Profile badId;
        // The text takes the place of the last four digits of an otherwise well-formed id.
        badId.id("0f3c1a9e-5c1d-4d4e-9b7a-2b8e6c0d" + text, 1).prop("cpg", pbt::str("cpgA"));
        EXPECT_FALSE(getStorageProfileArgs(container, QorVVType(), {}, badId.p, {}, CREATE, VVOL_DATA, 64, args, kv,
                                           fault));
        EXPECT_EQ(fault.getFaultId(), INVALID_PROFILE);
        // The log stays uncleared from here to the check at the end of the loop, so a single
        // command from any of the calls between would fail it.
        h.sim.clearLog();
        // `name` is a volume created above, so only the profile id can be the reason for the
        // refusal.
        EXPECT_FALSE(addAllVvolSpKeys(cred(), name, badId.p, error));

        // As a name, a CPG, a comment, a WWN, a reserved id or raw key-value text: refused, nothing sent.
        EXPECT_FALSE(createVV(cred(), "cpgA", "", "v" + text, 64, true, true, false, "", wwn, error));
        EXPECT_FALSE(createVV(cred(), "cpgA" + text, "", "v", 64, true, true, false, "", wwn, error));
        EXPECT_FALSE(createVV(cred(), "cpgA", "cpgS" + text, "v", 64, true, true, false, "", wwn, error));
        std::string task;
        EXPECT_FALSE(createVVCopy(cred(), "base1", "d" + text, "cpgA", "", true, false, true, task, error));
        VCInfo vc;
        vc.vcGroup["base1"] = "s" + text;
        EXPECT_FALSE(createVC(cred(), vc, "", error));
        // A good snapshot name is put back so that only the comment is at fault. The added quote
        // matters: a comment travels between double quotes, where a plain blank is allowed, as
        // "moved here" shows in UpdateVV.
        vc.vcGroup = {{"base1", "sx"}};
        vc.comment = "c\"" + text;
        EXPECT_FALSE(createVC(cred(), vc, "", error));
        UpdateVVInfo up;
        up.vvName = "base1";
        up.newVvName = "n" + text;
        EXPECT_FALSE(updateVV(cred(), up, error));
        // With the new name cleared, the refusal has to come from the WWN.
        up.newVvName.clear();
        up.newWwn = "60AB" + text;
        EXPECT_FALSE(updateVV(cred(), up, error));
        EXPECT_TRUE(commands().empty());
    }
    // Raw key-value text that would leave its braces.
    std::string wwn, error;
    // The second text has as many opening as closing braces but closes first, so counting them is
    // not enough. A trailing backslash, as in the last text, would escape the brace that ends the
    // list. Since createVV sends key-values after the creation, it has to check them before it
    // creates anything.
    for (const char *raw : {"k=v}", "k=v} -n base2 {", "k=v\n,", "k=\\"}) {
        EXPECT_FALSE(createVV(cred(), "cpgA", "", "raw1", 64, true, true, false, raw, wwn, error)) << raw;
        UpdateVVInfo up;
        up.vvName = "base1";
        up.kvString = raw;
        EXPECT_FALSE(updateVV(cred(), up, error)) << raw;
    }
    // The log was last cleared inside the final round of the loop above and found empty there, so
    // this covers the raw texts alone.
    EXPECT_TRUE(commands().empty());
}

}  // namespace
