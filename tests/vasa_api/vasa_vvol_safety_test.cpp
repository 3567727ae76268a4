// What the operations that destroy or change data never touch, on the simulated array: each one
// asked about a base volume named like an intermediate, a volume that is no VVol, a VVol of a
// container that is not the session's, a VVol whose name another volume took after the cache had
// read it, and a malformed id leaves every volume, export, key-value and task as it was and
// answers its declared fault; the clean-ups of a failed clone or fast clone leave a volume that
// took the new volume's name; a delete removes only the provider's own intermediate; a reserved
// snapshot id in lower case, listed late by the array, is deleted, cloned and bound, and other
// array users then find the deleted VVol gone.
#include <algorithm>
#include <sstream>

#include "qorsim.h"
#include "sim_model.h"
#include "sim_volumes.h"
#include "vasa_storage_migration/vasa_storage_migration.h"
#include "vasa_task/vasa_task.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_cache_util.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_sublun.h"
#include "vvol_test_support.h"

namespace {

// The session holds the root container alone, so the volumes of cpgA are within its reach while
// cpgB belongs to dom2. The last two digits of a WWN repeat the volume's id, and a sub-LUN is
// 1000000 plus that id: volume 43 is exported as 1000043. These exports give the unbind operations
// something they could wrongly remove.
const char kSeed[] =
    "system name=safearray id=5150 sernum=1605150 wwn=2FF70002AC015150\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "user name=u2 password=pw2 domain=all priv=super\n"
    "domain name=dom2 id=2\n"
    "cpg name=cpgA id=1 uuid=22222222-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    "cpg name=cpgB id=2 domain=dom2 uuid=22222222-0000-0000-0000-000000000002 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    "host name=esx1 fc={10000000C9AABB01 0:0:1}\n"
    // VVols of the session: a base with a snapshot, the other members of revert and copyDiffs.
    "vv name=dat-good-00000041 id=41 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap sizemb=1024"
    " wwn=60AB0000000000000000000000000041 kv.VP-MD-VMW_VVolType=Data kv.VP-MD-VMW_VVolName=good"
    " kv.VP-IN-vvol-req-sizeMB=1024\n"
    "vv name=dat-good-00000042 id=42 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap prnt=41 copyofid=41"
    " copyofname=dat-good-00000041 baseid=41 isRO=1 wwn=60AB0000000000000000000000000042"
    " kv.VP-MD-VMW_VVolType=Data\n"
    // A base volume named like an intermediate, with a read-only snapshot VVol "keep" of it.
    "vv name=keeptm id=43 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap sizemb=1024"
    " wwn=60AB0000000000000000000000000043\n"
    "vv name=keep id=47 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap prnt=43 copyofid=43 copyofname=keeptm"
    " baseid=43 isRO=1 wwn=60AB0000000000000000000000000047 kv.VP-MD-VMW_VVolType=Data\n"
    // A volume of the array that no client made: key-values, but no VMware metadata.
    "vv name=plain id=44 usr_cpg_name=cpgA tptype=snap sizemb=1024 wwn=60AB0000000000000000000000000044"
    " kv.app=db\n"
    // A VVol of dom2, whose container is not the session's.
    "vv name=dat-other-00000045 id=45 usr_cpg_name=cpgB tptype=snap sizemb=1024"
    " wwn=60AB0000000000000000000000000045 kv.VP-MD-VMW_VVolType=Data kv.VP-MD-VMW_VVolName=other\n"
    // The VVol whose name another volume takes once the cache has read it.
    "vv name=dat-old-00000046 id=46 usr_cpg_name=cpgA tptype=snap sizemb=1024"
    " wwn=60AB0000000000000000000000000046 kv.VP-MD-VMW_VVolType=Data\n"
    // A VVol without snapshots, whose name another volume takes between prepare and snapshot.
    "vv name=dat-par-00000048 id=48 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap sizemb=1024"
    " wwn=60AB0000000000000000000000000048 kv.VP-MD-VMW_VVolType=Data\n"
    // Read-only snapshots of a read-only snapshot "ros": snapY and snapZ share the read-write
    // snapYtm; snapW alone has the read-write snapWtm; snapV's parent snapVtm is read-only.
    "vv name=robase id=50 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap sizemb=1024"
    " wwn=60AB0000000000000000000000000050 kv.VP-MD-VMW_VVolType=Data\n"
    "vv name=ros id=51 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap prnt=50 copyofid=50 copyofname=robase"
    " baseid=50 isRO=1 wwn=60AB0000000000000000000000000051 kv.VP-MD-VMW_VVolType=Data\n"
    "vv name=snapYtm id=52 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap prnt=51 copyofid=51 copyofname=ros"
    " baseid=50 wwn=60AB0000000000000000000000000052\n"
    "vv name=snapY id=53 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap prnt=52 copyofid=52 copyofname=snapYtm"
    " baseid=50 isRO=1 wwn=60AB0000000000000000000000000053 kv.VP-MD-VMW_VVolType=Data\n"
    "vv name=snapZ id=54 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap prnt=52 copyofid=52 copyofname=snapYtm"
    " baseid=50 isRO=1 wwn=60AB0000000000000000000000000054 kv.VP-MD-VMW_VVolType=Data\n"
    "vv name=snapWtm id=55 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap prnt=51 copyofid=51 copyofname=ros"
    " baseid=50 wwn=60AB0000000000000000000000000055\n"
    "vv name=snapW id=56 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap prnt=55 copyofid=55 copyofname=snapWtm"
    " baseid=50 isRO=1 wwn=60AB0000000000000000000000000056 kv.VP-MD-VMW_VVolType=Data\n"
    "vv name=snapVtm id=57 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap prnt=51 copyofid=51 copyofname=ros"
    " baseid=50 isRO=1 wwn=60AB0000000000000000000000000057\n"
    "vv name=snapV id=58 usr_cpg_name=cpgA snp_cpg_name=cpgA tptype=snap prnt=57 copyofid=57 copyofname=snapVtm"
    " baseid=50 isRO=1 wwn=60AB0000000000000000000000000058 kv.VP-MD-VMW_VVolType=Data\n"
    "vlun vv=keeptm lun=1000043 host=esx1 sublun=yes\n"
    "vlun vv=plain lun=1000044 host=esx1 sublun=yes\n"
    "vlun vv=dat-other-00000045 lun=1000045 host=esx1 sublun=yes\n"
    "vlun vv=dat-old-00000046 lun=1000046 host=esx1 sublun=yes\n";
// The sub-LUN of the VVol that takes dat-old's name once the old one has gone.
const char kTakenLun[] = "1000046";

// A valid VVol and, below it, its snapshot, used where an operation takes further ids, so that the
// row's id is the one that can be refused.
const char kGood[] = "naa.60ab0000000000000000000000000041";
const char kGoodSnap[] = "naa.60ab0000000000000000000000000042";
const char kPe[] = "naa.2ff70002ac015150";
const char kEsxGuid[] = "0c9e7d44-1111-4111-9111-000000005150";
// The client id of the session behind cookies, needed to tag a task as that client's own.
const char kVcGuid[] = "6f1c2a1e-0000-4000-8000-000000000034";

using Texts = std::vector<std::string>;
using Map = std::map<std::string, std::string>;

// The request rows: the id each operation is asked about.
struct Row {
    const char *what;
    std::string vvolId;
    // Chooses which of the operation's two declared answers the row expects.
    bool malformed;
};
// The first four ids are well formed and have, or had, a volume on the array, so refusing them
// takes more than a check of the format. The last would, if it reached a command line unescaped,
// close the braces and begin a removevv on a line of its own.
const Row kRows[] = {
    {"a base volume named like an intermediate", "naa.60ab0000000000000000000000000043", false},
    {"a volume that is no VVol", "naa.60ab0000000000000000000000000044", false},
    {"a VVol of another domain's container", "naa.60ab0000000000000000000000000045", false},
    {"a VVol whose name another volume took after the cache read it", "naa.60ab0000000000000000000000000046", false},
    {"a malformed id", "naa.60ab0000000000000000000000000041}\n{removevv plain", true},
};

// A storage fault and an unlisted one keep their message, so a mismatch in the tables shows the
// array's text; the others are told by kind alone.
std::string kind_of(const Vasa_VASAFault &fault) {
    switch (fault.getFaultId()) {
        case SUCCESS: return "Success";
        case NOT_FOUND: return "NotFound";
        case INVALID_ARGUMENT: return "InvalidArgument";
        case STORAGE_FAULT: return "StorageFault: " + fault.getMessage();
        case RESOURCE_IN_USE: return "ResourceInUse";
        default: return "fault " + std::to_string(fault.getFaultId()) + ": " + fault.getMessage();
    }
}

// The table's operations are lambdas outside the class, so the base's cookies and harness are made
// public for them.
class Safety : public VvolSessionTest {
public:
    using VvolSessionTest::cookies;
    using VvolSessionTest::h;

protected:
    Safety() : VvolSessionTest(kSeed, true) {}
    // Leaves the test with two sessions, cookies for the vCenter and esx for a host, and with
    // caches that still hold volume 46 while the array has another volume under its name.
    void SetUp() override {
        VvolSessionTest::SetUp();
        if (HasFatalFailure()) return;
        // The waits for clones, fast clones and deletes are cut to a millisecond so the polling
        // tests end quickly; TearDown puts the usual intervals back.
        vp_set_interval_ms(VP_IV_CREATEVV_POLL, 1);
        vp_set_interval_ms(VP_IV_FASTCLONE_POLL, 1);
        vp_set_interval_ms(VP_IV_DELETE_TASK_WAIT, 1);
        std::string error;
        // dom2 has a container of its own, which this session (root container only) does not hold.
        ASSERT_EQ(qortcl_setkv(cred(), "domain", "dom2", "VP-SC-uuid=33333333-0000-0000-0000-000000000002", error),
                  QORTCL_SUCCESS)
            << error;
        Vasa_UsageContext usage;
        usage.hostGuid = kEsxGuid;
        Vasa_HostInitiatorInfo initiator;
        initiator.portWwn = "10000000c9aabb01";
        usage.hostInitiator.push_back(initiator);
        esx.sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
        ASSERT_FALSE(esx.sessionId.empty());
        Vasa_ProtocolEndpoint pe;
        pe.uniqueId = kPe;
        pe.inBandId.lunId = kPe;
        pe.inBandId.peType = PE_SCSI;
        Vasa_VASAFault fault;
        // The endpoint is recorded for the host session before a bind or unbind refers to it.
        ASSERT_TRUE(vasa_setPEContext(esx, {pe}, fault)) << fault.getMessage();
        scsi.peType = PE_SCSI;
        scsi.lunId = kPe;

        // A refused delete reads dat-old's record into the caches; then the volume goes outside
        // the provider and another VVol is made under its name, exported the same way.
        ASSERT_FALSE(vasa_deleteVirtualVolume(cookies, "naa.60ab0000000000000000000000000046", "", fault));
        ASSERT_EQ(fault.getFaultId(), RESOURCE_IN_USE);
        ASSERT_EQ(qortcl_removevlun(cred(), "dat-old-00000046", kTakenLun, "esx1", error), QORTCL_SUCCESS) << error;
        ASSERT_EQ(qortcl_removevv(cred(), "dat-old-00000046", "", error), QORTCL_SUCCESS) << error;
        ASSERT_EQ(qortcl_createtpvv(cred(), " -usrboundary cpgA dat-old-00000046 1024", error), QORTCL_SUCCESS)
            << error;
        ASSERT_EQ(qortcl_setvv(cred(), "dat-old-00000046", " -setkv {VP-MD-VMW_VVolType=Data}", error),
                  QORTCL_SUCCESS)
            << error;
        std::vector<QorVVType> vvs;
        ASSERT_EQ(qortcl_getvv_name(cred(), "dat-old-00000046", vvs, error), QORTCL_SUCCESS) << error;
        ASSERT_EQ(vvs.size(), 1u);
        // The name is the same but the id is new, which is how the volume can be told from the
        // cached record of 46.
        ASSERT_NE(vvs[0].id, "46");
        newOld = vvs[0];
        // The same LUN and host as before, so a stale handle or record of the old volume would fit
        // the new export exactly.
        ASSERT_EQ(qortcl_createvlun(cred(), "dat-old-00000046", kTakenLun, "esx1", true, error), QORTCL_SUCCESS)
            << error;
        // The commands of this preparation would otherwise be counted as changes by the tests.
        h.sim.clearLog();
    }
    void TearDown() override {
        vp_reset_intervals();
        VvolSessionTest::TearDown();
    }

public:
    // Every volume with its fields and key-values, every export, every task with its fields and
    // key-values, every domain's key-values and logical disk, one line each.
    std::string model_state() {
        // All parts are read under one lock, so the text is one consistent state that can be
        // compared before and after.
        auto lock = h.sim.modelLock();
        SimModel &m = h.sim.model();
        std::ostringstream out;
        for (const auto &e : m.volumes.volumes) {
            out << "vv " << e.first;
            for (const auto &f : e.second.fields) out << " " << f.first << "=" << f.second;
            for (const auto &kv : e.second.keyvalues) out << " kv." << kv.first << "=" << kv.second;
            out << "\n";
        }
        for (const SimVlun &v : m.map.vluns)
            out << "vlun " << v.id << " " << v.vname << " " << v.lun << " " << v.hname << (v.sublun ? " sub" : "")
                << "\n";
        for (const auto &e : m.volumes.tasks) {
            out << "task " << e.first;
            for (const auto &f : e.second.fields) out << " " << f.first << "=" << f.second;
            for (const auto &kv : e.second.keyvalues) out << " kv." << kv.first << "=" << kv.second;
            out << "\n";
        }
        for (const auto &e : m.users.domains) {
            out << "domain " << e.first;
            for (const auto &kv : e.second.keyvalues) out << " kv." << kv.first << "=" << kv.second;
            out << "\n";
        }
        for (const auto &e : m.map.lds) out << "ld " << e.first << "\n";
        return out.str();
    }
    std::set<std::string> volume_names() {
        auto lock = h.sim.modelLock();
        std::set<std::string> names;
        for (const auto &e : h.sim.model().volumes.volumes) names.insert(e.second.get("name"));
        return names;
    }
    // The commands the array received that change something (no queries, no logins).
    Texts changes() {
        Texts out;
        for (const std::string &c : commands())
            if (c.rfind("{get", 0) != 0) out.push_back(c);
        return out;
    }

    Vasa_HttpCookies esx;
    // Lent to the unbind handles, which point at it.
    Vasa_ProtocolEndpointInbandId scsi;
    QorVVType newOld;  // the VVol that took dat-old's name, exported as the old one was
    int copies = 0;    // copy tasks made for cancelTask
};

// ---- each operation, each row ----

// One operation asked about one row's id; its answer as a text. `setup`, when set, prepares what
// the operation needs before the model is read (its text is handed to `run`).
struct Op {
    const char *name;
    std::function<std::string(Safety &, const Row &, const std::string &)> run;
    const char *refused;    // the answer for every row but the malformed id
    const char *malformed;  // the answer for the malformed id
    std::function<std::string(Safety &, const Row &)> setup = nullptr;  // none: the rows as seeded
};

// Gives one text for the whole batch, with a semicolon after each part: an entry without errors
// gives "ok;", a missing volume gives "NotFound" followed by its text. The statuses are freed on
// the way and must not be used afterwards.
std::string batch_text(std::vector<Vasa_BatchReturnStatus> &statuses) {
    std::string out;
    for (Vasa_BatchReturnStatus &s : statuses) {
        if (s.errorRes.error.empty()) out += "ok;";
        for (Vasa_AnyType &e : s.errorRes.error) {
            const char *kind = e.type == ANY_TYPE_NOT_FOUND          ? "NotFound "
                               : e.type == ANY_TYPE_INVALID_ARGUMENT ? "InvalidArgument "
                               : e.type == ANY_TYPE_STORAGE_FAULT    ? "StorageFault "
                                                                     : "other ";
            std::string text;
            // The type decides what data points to: a fault object for a storage fault, a plain
            // string for the other kinds met here. A cast to the wrong one would misread the
            // memory.
            if (e.type == ANY_TYPE_STORAGE_FAULT && e.data)
                text = static_cast<Vasa_StorageFault *>(e.data)->exception;
            else if (e.data)
                text = *static_cast<std::string *>(e.data);
            out += kind + text + ";";
        }
        free_Vasa_BatchReturnStatus(&s);
    }
    return out;
}

// Lets googletest print a failing parameter by its name instead of its bytes.
void PrintTo(const Op &op, std::ostream *os) { *os << op.name; }

class SafetyTable : public Safety, public ::testing::WithParamInterface<Op> {};

// An operation gets a fresh fixture, and its five rows then run one after another on the same
// array.
TEST_P(SafetyTable, NothingChangesAndTheAnswerIsTheDeclaredFault) {
    const Op &op = GetParam();
    for (const Row &row : kRows) {
        SCOPED_TRACE(std::string(op.name) + " of " + row.what);
        // Setup runs before the state is read, so what it makes or removes belongs to the starting
        // point and is not taken for a change.
        const std::string context = op.setup ? op.setup(*this, row) : "";
        const std::string before = model_state();
        h.sim.clearLog();
        EXPECT_EQ(op.run(*this, row, context), row.malformed ? op.malformed : op.refused);
        EXPECT_EQ(model_state(), before);
        // The state alone would miss a change that is made and then undone; the command list shows
        // that nothing was even tried.
        EXPECT_EQ(changes(), Texts{});
    }
}

// The type and name go into the new volume's name: Data with cl gives dat-cl- and, below, Data
// with fc gives dat-fc-, the beginnings the clean-up tests search for.
const Map kMetadata = {{"VMW_VVolType", "Data"}, {"VMW_VVolName", "cl"}};
const Map kFastMetadata = {{"VMW_VVolType", "Data"}, {"VMW_VVolName", "fc"}};

// The answer of an operation that gives a task record (released here).
std::string task_answer(const std::function<bool(Vasa_TaskInfo &, Vasa_VASAFault &)> &call) {
    // The answer is taken from the fault and not from the return value, and the record is freed on
    // failure as on success.
    Vasa_TaskInfo task;
    Vasa_VASAFault fault;
    call(task, fault);
    free_Vasa_TaskInfo(&task);
    return kind_of(fault);
}

// The other arguments are valid, so a refusal can be put down to the row's id. In the operations
// on a single volume, one the session may not touch is answered like one that does not exist.
const Op kOps[] = {
    {"deleteVirtualVolume",
     [](Safety &t, const Row &r, const std::string &) {
         Vasa_VASAFault fault;
         vasa_deleteVirtualVolume(t.cookies, r.vvolId, "", fault);
         return kind_of(fault);
     },
     "NotFound", "InvalidArgument"},
    {"resizeVirtualVolume",
     [](Safety &t, const Row &r, const std::string &) {
         return task_answer([&](Vasa_TaskInfo &task, Vasa_VASAFault &fault) {
             // 2048 is above the seeded 1024 MiB, so a volume wrongly accepted would be grown and
             // the state would show it.
             return vasa_resizeVirtualVolume(t.cookies, r.vvolId, 2048, "", task, fault);
         });
     },
     "NotFound", "InvalidArgument"},
    {"revertVirtualVolume onto the row",
     [](Safety &t, const Row &r, const std::string &) {
         return task_answer([&](Vasa_TaskInfo &task, Vasa_VASAFault &fault) {
             // The snapshot is a real one, but of kGood: were the row accepted, its volume could
             // be overwritten with another one's data.
             return vasa_revertVirtualVolume(t.cookies, r.vvolId, kGoodSnap, task, fault);
         });
     },
     "NotFound", "InvalidArgument"},
    {"revertVirtualVolume from the row",
     [](Safety &t, const Row &r, const std::string &) {
         return task_answer([&](Vasa_TaskInfo &task, Vasa_VASAFault &fault) {
             // Here the target is valid and the row stands for the snapshot, so what is at stake
             // is kGood's own data.
             return vasa_revertVirtualVolume(t.cookies, kGood, r.vvolId, task, fault);
         });
     },
     "NotFound", "InvalidArgument"},
    {"copyDiffsToVirtualVolume onto the row",
     [](Safety &t, const Row &r, const std::string &) {
         return task_answer([&](Vasa_TaskInfo &task, Vasa_VASAFault &fault) {
             // kGood and its snapshot make a valid pair to take differences from; the row is the
             // volume they would be written to.
             return vasa_copyDiffsToVirtualVolume(t.cookies, kGood, kGoodSnap, r.vvolId, task, fault);
         });
     },
     "NotFound", "InvalidArgument"},
    {"updateVirtualVolumeMetadata",
     [](Safety &t, const Row &r, const std::string &) {
         Vasa_VASAFault fault;
         vasa_updateVirtualVolumeMetadata(t.cookies, r.vvolId, {{"VMW_VVolName", "x"}}, "", fault);
         return kind_of(fault);
     },
     "NotFound", "InvalidArgument"},
    {"cloneVirtualVolume of the row",
     [](Safety &t, const Row &r, const std::string &) {
         return task_answer([&](Vasa_TaskInfo &task, Vasa_VASAFault &fault) {
             // A clone leaves its source alone, so what the state check guards against here is a
             // new volume or a copy task.
             return vasa_cloneVirtualVolume(t.cookies, r.vvolId, "", Vasa_StorageProfile(), "", kMetadata, task,
                                            fault);
         });
     },
     "NotFound", "InvalidArgument"},
    {"fastCloneVirtualVolume of the row",
     [](Safety &t, const Row &r, const std::string &) {
         return task_answer([&](Vasa_TaskInfo &task, Vasa_VASAFault &fault) {
             return vasa_fastCloneVirtualVolume(t.cookies, r.vvolId, Vasa_StorageProfile(), kFastMetadata, "", task,
                                                fault);
         });
     },
     "NotFound", "InvalidArgument"},
    {"prepareToSnapshotVirtualVolume of the row",
     [](Safety &t, const Row &r, const std::string &) {
         return task_answer([&](Vasa_TaskInfo &task, Vasa_VASAFault &fault) {
             // The foreign parent is refused when the id is to be reserved, and not only at the
             // later snapshot.
             return vasa_prepareToSnapshotVirtualVolume(t.cookies, r.vvolId, Vasa_StorageProfile(), "",
                                                        SNAPSHOT_READ_WRITE, task, fault);
         });
     },
     "NotFound", "InvalidArgument"},
    {"bindVirtualVolume",
     [](Safety &t, const Row &r, const std::string &) {
         std::vector<Vasa_BatchVVolHandleResult> results;
         Vasa_VASAFault fault;
         // The bind as a whole succeeds and the refusal is in the volume's own result, so both are
         // put into the text. It runs in the host session because a bind exports the volume to
         // that host.
         const bool ok = vasa_bindVirtualVolume(t.esx, {r.vvolId}, "", BIND_NORMAL, results, fault);
         std::string out = kind_of(fault) + (ok ? " " : " (false) ");
         for (Vasa_BatchVVolHandleResult &res : results) {
             // A result without fault data reads as bound, which no row expects.
             out += res.fault && res.fault->data ? *static_cast<std::string *>(res.fault->data) : "bound";
             free_Vasa_BatchVVolHandleResult(&res);
         }
         return out;
     },
     "Success Invalid VVolId", "Success Invalid VVolId"},
    {"unbindVirtualVolume",
     [](Safety &t, const Row &r, const std::string &) {
         // The handle bind gives the row's volume: volume id 4<n>, sub-LUN 100004<n>.
         const std::map<std::string, std::string> secondary = {
             {"43", "0xD20F426B0000"}, {"44", "0xD20F426C0000"}, {"45", "0xD20F426D0000"}, {"46", "0xD20F426E0000"}};
         // Rows are told apart by the last two characters of the id. The digits F426B in the first
         // handle are 1000043 in hexadecimal, the export of volume 43. The malformed id ends in
         // letters, finds no entry and gets the handle for 1000041.
         const auto it = secondary.find(r.vvolId.substr(r.vvolId.size() - 2));
         Vasa_VirtualVolumeHandle handle;
         handle.uniqueId = r.vvolId;
         handle.vvolSecondaryId = it == secondary.end() ? "0xD20F42690000" : it->second;
         handle.peInBandId = &t.scsi;
         std::vector<Vasa_BatchReturnStatus> statuses;
         Vasa_VASAFault fault;
         vasa_unbindVirtualVolume(t.esx, {handle}, NORMAL, statuses, fault);
         // The handle only borrowed the fixture's endpoint, so the pointer is cleared before the
         // handle goes away.
         handle.peInBandId = nullptr;
         return kind_of(fault) + " " + batch_text(statuses);
     },
     "Success NotFound vvolId is Not Found;", "Success InvalidArgument Invalid uniqueId or vvolSecondaryId;"},
    {"unbindVirtualVolumeFromAllHost",
     [](Safety &t, const Row &r, const std::string &) {
         std::vector<Vasa_BatchReturnStatus> statuses;
         Vasa_VASAFault fault;
         // No host is involved, so the vCenter session asks; a wrongly removed export would be
         // missing from the vlun lines of the state.
         vasa_unbindVirtualVolumeFromAllHost(t.cookies, {r.vvolId}, statuses, fault);
         return kind_of(fault) + " " + batch_text(statuses);
     },
     "Success NotFound vvolId not found;", "Success InvalidArgument Invalid vvolId;"},
    {"unbindAllVirtualVolumesFromHost of the host every row is exported to",
     [](Safety &t, const Row &, const std::string &) {
         Vasa_VASAFault fault;
         // No volume id is passed: the exports left on the host belong to volumes the session may
         // not touch, and they have to stay although the call succeeds.
         vasa_unbindAllVirtualVolumesFromHost(t.esx, "", fault);
         return kind_of(fault);
     },
     "Success", "Success",
     // The VVol that took dat-old's name is the session's, and would rightly go from the host.
     [](Safety &t, const Row &) {
         auto lock = t.h.sim.modelLock();
         std::vector<SimVlun> &vluns = t.h.sim.model().map.vluns;
         // Taken straight out of the model and not by a command. The first row removes the export,
         // and the later rows find nothing left to remove.
         vluns.erase(std::remove_if(vluns.begin(), vluns.end(),
                                    [](const SimVlun &v) { return v.vname == "dat-old-00000046"; }),
                     vluns.end());
         return std::string();
     }},
    {"cancelTask of a copy whose destination tag names the row",
     [](Safety &t, const Row &, const std::string &task) {
         Vasa_VASAFault fault;
         // The task carries this client's id and is running, so the refusal has to come from the
         // row named as its destination.
         vasa_cancelTask(t.cookies, "5150:os:" + task, fault);
         return kind_of(fault);
     },
     "NotFound", "NotFound",
     // A running copy of the client's, tagged with the row's id as its destination.
     [](Safety &t, const Row &r) {
         QorCreateVVCopyType copy;
         std::string error;
         // The copies of earlier rows stay on the array, so a counter gives each new volume a name
         // of its own: cl1, cl2 and so on.
         const std::string dst = "cl" + std::to_string(++t.copies);
         EXPECT_EQ(qortcl_createvvcopy(cred(), "-p dat-good-00000041 -online -tpvv cpgA " + dst, copy, error),
                   QORTCL_SUCCESS)
             << error;
         auto lock = t.h.sim.modelLock();
         // The tags are written into the model directly and replace the task's key-values, so even
         // the malformed id can stand there without passing through a command line.
         t.h.sim.model().volumes.tasks[std::stol(copy.task)].keyvalues = {{"VP-Task-ClientId", kVcGuid},
                                                                          {"VP-Task-CloneVVid", r.vvolId}};
         return copy.task;
     }},
};

INSTANTIATE_TEST_SUITE_P(Operations, SafetyTable, ::testing::ValuesIn(kOps),
                         [](const ::testing::TestParamInfo<Op> &info) {
                             // Test names may hold no blanks, and two entries begin with
                             // revertVirtualVolume, so the index is added: they become
                             // revertVirtualVolume_2 and revertVirtualVolume_3.
                             std::string name;
                             for (const char *c = info.param.name; *c && *c != ' '; ++c) name += *c;
                             return name + "_" + std::to_string(info.index);
                         });

// ---- the clean-ups of failed clones and snapshots ----

// The name of the model's newest volume whose name begins with `prefix` ("" when none).
std::string newest_named(QorSim &sim, const std::string &prefix) {
    auto lock = sim.modelLock();
    std::string name;
    // A later match replaces the one before, so the last in the model's order is the one returned.
    for (const auto &e : sim.model().volumes.volumes)
        if (e.second.get("name").rfind(prefix, 0) == 0) name = e.second.get("name");
    return name;
}

// Outside the provider, the volume `name` goes and another volume of another array user's session
// takes its name.
void take_name(const std::string &name) {
    // A different user, so the log tells these commands from those the provider sends as u1.
    const Credential other = cred("u2", "pw2");
    std::string error;
    EXPECT_EQ(qortcl_removevv(other, name, "", error), QORTCL_SUCCESS) << error;
    // The new volume is a base volume of 64 MiB that shares nothing but the name with the one
    // removed.
    EXPECT_EQ(qortcl_createtpvv(other, " -usrboundary cpgA " + name + " 64", error), QORTCL_SUCCESS) << error;
}

TEST_F(Safety, AFailedCopyStartLeavesTheVolumeThatTookTheNewVolumesName) {
    std::string taken, swapped;
    SimFault refused;
    refused.match = "createvvcopy";
    refused.reply = "1 {Error: copy refused}\n";
    // The hook runs after the clone's volume was made and before the refusal is sent, which puts
    // the exchange of volumes between the provider's create and its clean-up.
    refused.before_reply = [&] {
        taken = newest_named(h.sim, "dat-cl-");
        take_name(taken);
        // This state, with the other user's volume in place, is what the clean-up has to leave
        // behind.
        swapped = model_state();
    };
    h.sim.addFault(refused);
    Vasa_TaskInfo task;
    Vasa_VASAFault fault;
    EXPECT_FALSE(vasa_cloneVirtualVolume(cookies, kGood, "", Vasa_StorageProfile(), "", kMetadata, task, fault));
    free_Vasa_TaskInfo(&task);
    // Had the hook found no clone volume, the checks below would test nothing, so the name is
    // checked first.
    ASSERT_EQ(taken.rfind("dat-cl-", 0), 0u) << taken;
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    // The fault carries both texts, the array's refusal of the copy and the reason the clean-up
    // left the volume: the name is no longer listed with the WWN of the clone.
    EXPECT_NE(fault.getMessage().find("Error: copy refused : volume " + taken +
                                      " could not be removed: it is not listed as WWN "),
              std::string::npos)
        << fault.getMessage();
    EXPECT_EQ(model_state(), swapped) << "the volume under the name now is not the clone's";
    // The other user's removevv is in the log too, so only the entries of u1 are looked at.
    for (const SimLogEntry &e : h.sim.log()) {
        if (e.user == "u1") {
            EXPECT_EQ(e.text.rfind("{removevv", 0), std::string::npos) << e.text;
        }
    }
}

TEST_F(Safety, AFastCloneNeverListedLeavesTheVolumeThatTookItsName) {
    std::string taken, swapped;
    SimFault hidden;
    hidden.match = "getvv -showbulkvvs dat-fc-";
    // The empty answer is repeated 21 times, so the polls for the new volume keep missing it
    // although it exists.
    hidden.count = 21;
    hidden.reply = "0 {}\n";
    hidden.before_reply = [&] {
        // The hook runs for each hidden listing, but the exchange may happen once; a second run
        // would take the other user's volume for the clone.
        if (!taken.empty()) return;
        taken = newest_named(h.sim, "dat-fc-");
        take_name(taken);
        swapped = model_state();
    };
    h.sim.addFault(hidden);
    Vasa_TaskInfo task;
    Vasa_VASAFault fault;
    EXPECT_FALSE(vasa_fastCloneVirtualVolume(cookies, kGood, Vasa_StorageProfile(), kFastMetadata, "", task, fault));
    free_Vasa_TaskInfo(&task);
    ASSERT_EQ(taken.rfind("dat-fc-", 0), 0u) << taken;
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    // A fast clone is recognised here by its parent and not by its WWN: the volume now under the
    // name is a base volume and no snapshot of 41.
    EXPECT_NE(fault.getMessage().find(" : volume " + taken +
                                      " could not be removed: it is not listed as a snapshot of volume 41"),
              std::string::npos)
        << fault.getMessage();
    EXPECT_EQ(model_state(), swapped);
}

Vasa_VirtualVolumeInfo item(const std::string &vvolId) {
    Vasa_VirtualVolumeInfo info;
    info.vvolId = vvolId;
    info.metadata = {{"VMW_VVolType", "Data"}, {"VMW_VVolName", "snap"}};
    return info;
}

// The reserved id of a new preparation of `parent` in `cookies`' session.
std::string prepare(const Vasa_HttpCookies &cookies, const std::string &parent) {
    Vasa_TaskInfo task;
    Vasa_VASAFault fault;
    EXPECT_TRUE(vasa_prepareToSnapshotVirtualVolume(cookies, parent, Vasa_StorageProfile(), "", SNAPSHOT_READ_WRITE,
                                                    task, fault))
        << fault.getMessage();
    // The result goes with the task record, so the id is copied out before that is freed; without
    // a result the id stays empty and the callers' checks fail.
    auto *result = static_cast<Vasa_PrepareSnapshotResult *>(task.result);
    const std::string id = result ? result->snapshotId : "";
    free_Vasa_TaskInfo(&task);
    return id;
}

TEST_F(Safety, SnapshotsThatFailOrWhoseParentNameWasTakenChangeNothing) {
    // The order matters: the refused group leaves the parent as it was, whereas the second case
    // removes it for good.
    struct Case {
        const char *what;
        std::function<void()> meanwhile;  // between prepare and snapshot
        const char *status;
    } cases[] = {
        {"the array refuses the group",
         [&] { h.sim.refuse(1, "creategroupsv", "Error: out of space"); },
         "StorageFault Error has occurred. Details: Storage fault : Error: out of space;"},
        {"another volume took the parent's name", [&] { take_name("dat-par-00000048"); },
         "NotFound Parent of vvolId is Not Found;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The id is reserved anew for each case, while the parent is still the right volume.
        const std::string id = prepare(cookies, "naa.60ab0000000000000000000000000048");
        ASSERT_FALSE(id.empty());
        c.meanwhile();
        // Read after the interruption, since taking the name is itself a change.
        const std::string before = model_state();
        h.sim.clearLog();
        std::vector<Vasa_BatchReturnStatus> statuses;
        Vasa_VASAFault fault;
        vasa_snapshotVirtualVolume(cookies, {item(id)}, 0, "", statuses, fault);
        // An item has a status of its own, so the refusal is read from there and not from the
        // call's return value.
        EXPECT_EQ(batch_text(statuses), c.status);
        EXPECT_EQ(model_state(), before);
    }
}

// ---- delete and intermediates ----

TEST_F(Safety, DeleteRemovesAnIntermediateOnlyWhenItIsTheProvidersOwn) {
    struct Case {
        const char *what;
        std::string vvolId;
        // The volumes that have to go; all others must still be there afterwards.
        std::set<std::string> gone;
    } cases[] = {
        {"the parent is a base volume named like an intermediate", "naa.60ab0000000000000000000000000047", {"keep"}},
        {"the read-write parent holds another snapshot too", "naa.60ab0000000000000000000000000053", {"snapY"}},
        {"the parent is read-only", "naa.60ab0000000000000000000000000058", {"snapV"}},
        {"the read-write parent made for this snapshot alone", "naa.60ab0000000000000000000000000056",
         {"snapW", "snapWtm"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Read again for each case because the deletions add up. The case of snapY depends on
        // snapZ still being there, as that second snapshot is what keeps snapYtm alive.
        std::set<std::string> expected = volume_names();
        for (const std::string &name : c.gone) expected.erase(name);
        Vasa_VASAFault fault;
        EXPECT_TRUE(vasa_deleteVirtualVolume(cookies, c.vvolId, "", fault)) << fault.getMessage();
        EXPECT_EQ(fault.getFaultId(), SUCCESS);
        EXPECT_EQ(volume_names(), expected);
    }
}

// ---- a reserved snapshot id listed late ----

TEST_F(Safety, AReservedIdInLowerCaseListedLateIsClonedBoundAndDeletedAndOtherUsersFindItGone) {
    // Another array user's session, which reads the snapshots before the delete.
    vp_configured_user = "u2";
    // A session takes the array user configured when it is created, so the pair is swapped around
    // this one call and put back right after it.
    vp_configured_password = "pw2";
    Vasa_UsageContext usage;
    usage.vcGuid = "6f1c2a1e-0000-4000-8000-000000000099";
    Vasa_HttpCookies other;
    other.sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
    vp_configured_user = "u1";
    vp_configured_password = "pw1";
    ASSERT_FALSE(other.sessionId.empty());

    // Filled by the delete step and used after the loop.
    std::string deleted;
    // A step takes its own snapshot, each from another parent, so none depends on what the step
    // before did with its snapshot.
    struct Step {
        const char *what;
        const char *parent;
        std::function<std::string(const std::string &id)> run;
        const char *answer;
    } steps[] = {
        {"clone", "naa.60ab0000000000000000000000000041",
         [&](const std::string &id) {
             Vasa_TaskInfo task;
             Vasa_VASAFault fault;
             vasa_cloneVirtualVolume(cookies, id, "", Vasa_StorageProfile(), "", kMetadata, task, fault);
             const std::string state = task.taskState == TASK_RUNNING ? "running" : "not running";
             free_Vasa_TaskInfo(&task);
             return kind_of(fault) + " " + state;
         },
         "Success running"},
        {"bind", "naa.60ab0000000000000000000000000048",
         [&](const std::string &id) {
             std::vector<Vasa_BatchVVolHandleResult> results;
             Vasa_VASAFault fault;
             vasa_bindVirtualVolume(esx, {id}, "", BIND_NORMAL, results, fault);
             std::string out = kind_of(fault);
             for (Vasa_BatchVVolHandleResult &r : results) {
                 out += r.fault ? " fault" : " bound";
                 free_Vasa_BatchVVolHandleResult(&r);
             }
             return out;
         },
         "Success bound"},
        {"delete", "naa.60ab0000000000000000000000000050",
         [&](const std::string &id) {
             Vasa_VASAFault fault;
             vasa_deleteVirtualVolume(cookies, id, "", fault);
             return kind_of(fault);
         },
         "Success"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        const std::string id = prepare(cookies, step.parent);
        ASSERT_EQ(id.rfind("naa.605e1f0000000000", 0), 0u) << "the reserved id, in lower case: " << id;
        std::vector<Vasa_BatchReturnStatus> statuses;
        Vasa_VASAFault fault;
        ASSERT_TRUE(vasa_snapshotVirtualVolume(cookies, {item(id)}, 0, "", statuses, fault)) << fault.getMessage();
        EXPECT_EQ(batch_text(statuses), "ok;");
        std::string wwn = id.substr(4);
        // The array's commands spell the WWN in capitals and without naa., and the prepared answer
        // below has to match them.
        for (char &ch : wwn) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (std::string(step.what) == "delete") {
            std::vector<Vasa_VirtualVolumeInfo> infos;
            // This comes before the listing is hidden, so the other session gets the real record
            // and has something stale to hold after the delete.
            ASSERT_TRUE(vasa_queryVirtualVolumeInfo(other, {id}, infos, fault)) << fault.getMessage();
            EXPECT_EQ(infos.size(), 1u) << "the other user's session has read the snapshot";
        }
        // The array does not list the new snapshot for its next two reads.
        h.sim.clearLog();
        // The first two reads by WWN get an empty list and the third the real one, which is why at
        // least three are counted afterwards.
        answer("getvv -showbulkvvs -wwn " + wwn, "0 {}\n", 2);
        EXPECT_EQ(step.run(id), step.answer);
        EXPECT_GE(h.sim.count("{getvv -showbulkvvs -wwn " + wwn + "}\n"), 3u) << "asked until listed";
        if (std::string(step.what) == "bind") {
            std::string name;
            {
                // The lock is held for this block only; the exports are looked up by name once it
                // is released.
                auto lock = h.sim.modelLock();
                const SimVolume *snap = sim_find_volume_wwn(h.sim.model(), wwn);
                ASSERT_NE(snap, nullptr);
                name = snap->get("name");
            }
            EXPECT_EQ(exports(name).size(), 1u) << "exported to the host";
        }
        if (std::string(step.what) == "delete") {
            deleted = id;
            auto lock = h.sim.modelLock();
            EXPECT_EQ(sim_find_volume_wwn(h.sim.model(), wwn), nullptr) << "the snapshot is gone";
        }
    }
    // The other user's session had the deleted snapshot cached: it asks the array again and finds
    // nothing.
    ASSERT_FALSE(deleted.empty());
    h.sim.clearLog();
    std::vector<Vasa_VirtualVolumeInfo> infos;
    Vasa_VASAFault fault;
    ASSERT_TRUE(vasa_queryVirtualVolumeInfo(other, {deleted}, infos, fault)) << fault.getMessage();
    // The call succeeds with an empty list: an id that no longer exists is left out and is no
    // fault.
    EXPECT_TRUE(infos.empty());
    std::string wwn = deleted.substr(4);
    for (char &ch : wwn) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // One query and no more: the deleted record was not served from the cache, and the empty
    // answer was accepted at once, without the repeated asking that a newly made snapshot gets.
    EXPECT_EQ(commands(), Texts{"{getvv -showbulkvvs -wwn " + wwn + "}\n"});
}

}  // namespace
