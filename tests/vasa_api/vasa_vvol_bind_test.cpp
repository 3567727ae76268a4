// bindVirtualVolume on the simulated array: the per-VVol results of a batch, the exports and host
// bindings the array's model then holds, an export refused in the middle of a batch, and the
// refusals of the whole request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vasa_session_helper.h"
#include "vasa_session_manager.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_sublun.h"
#include "vvol_test_support.h"

namespace {

// The tests send batches of volume ids through vasa_bindVirtualVolume and compare the returned
// list with the exports, key-values and command log read back from a simulated array that starts
// from this seed. SetUp makes a session for host esx1, announces the array's endpoint on it and
// then clears the log, because a bind without an announced endpoint is refused and the log checks
// must not see the set-up. In the seed vvC is exported to esx1 beforehand, which gives the tests
// an older export that has to survive, and vvB carries no requested size, which must come back as
// 0.
const char kSeed[] =
    "system name=bdarray id=35 sernum=1600035 wwn=2FF70002AC01411E\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "host name=esx1 fc={10000000C9AABB01 0:0:1}\n"
    "host name=esx2 fc={10000000C9AABB02 0:0:2}\n"
    "cpg name=cpgA id=1 uuid=22222222-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    "vv name=vvA id=1 usr_cpg_name=cpgA sizemb=2048 wwn=60002AC0000000000000000100000001"
    " kv.VP-MD-VMW_VVolType=Data kv.VP-IN-vvol-req-sizeMB=10240\n"
    "vv name=vvB id=2 usr_cpg_name=cpgA sizemb=4096 wwn=60002AC0000000000000000200000002 kv.VP-MD-VMW_VVolType=Data\n"
    "vv name=vvC id=3 usr_cpg_name=cpgA sizemb=1024 wwn=60002AC0000000000000000300000003"
    " kv.VP-MD-VMW_VVolType=Data kv.VP-IN-vvol-req-sizeMB=1000\n"
    "vv name=vvD id=4 usr_cpg_name=cpgA sizemb=1024 wwn=60002AC0000000000000000400000004 kv.VP-MD-VMW_VVolType=Data\n"
    "vlun vv=vvC lun=1000003 host=esx1 sublun=yes\n";

// The seeded system's wwn in lower case behind "naa."; a bound volume's in-band id must carry
// exactly this string.
const char kPe[] = "naa.2ff70002ac01411e";
const char kA[] = "naa.60002AC0000000000000000100000001";
const char kB[] = "naa.60002AC0000000000000000200000002";
const char kC[] = "naa.60002AC0000000000000000300000003";
const char kD[] = "naa.60002AC0000000000000000400000004";
// Well formed, but with a wwn that no seeded volume has, so its rejection comes from the lookup
// and not from the form of the id.
const char kUnknown[] = "naa.60002AC0000000000000000900000009";
const char kHostGuid[] = "0c9e7d44-1111-4111-9111-000000000035";

// The results of one call, released when it goes.
struct Results {
    std::vector<Vasa_BatchVVolHandleResult> list;
    ~Results() {
        // The entries hold pointers that are released here, so a copy of Results would release
        // them a second time; the helpers take it by reference.
        for (Vasa_BatchVVolHandleResult &r : list) free_Vasa_BatchVVolHandleResult(&r);
    }
    // "<secondary id> <lunId> <size>" or "fault <text> <size>".
    std::string at(size_t i) const {
        // at() throws for an index past the end, so a list that is too short fails the test
        // instead of reading stray memory.
        const Vasa_BatchVVolHandleResult &r = list.at(i);
        const std::string size = std::to_string(r.vvolLogicalSize);
        // The fault's data is untyped and is read as a std::string, with "-" for a fault without
        // text. A rejected id reads "fault Invalid VVolId -1", where -1 is the logical size.
        if (r.fault)
            return "fault " + (r.fault->data ? *static_cast<std::string *>(r.fault->data) : "-") + " " + size;
        // Neither a fault nor a handle: the text matches no expected result, so the caller's
        // comparison fails and shows what came back.
        if (!r.vvolHandle) return "nothing " + size;
        const Vasa_VirtualVolumeHandle &h = *r.vvolHandle;
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns a string. A mismatch is recorded and the text is still built.
        EXPECT_EQ(h.uniqueId, r.vvolId);
        EXPECT_FALSE(r.vvolInfo);
        if (!h.peInBandId) return "no in-band id";
        EXPECT_EQ(h.peInBandId->peType, PE_SCSI);
        return h.vvolSecondaryId + " " + h.peInBandId->lunId + " " + size;
    }
};

// Keeps one host session ready to bind in `esx`; the inherited `cookies` belong to a vCenter
// session, which is refused with PERMISSION_DENIED.
class Bind : public VvolSessionTest {
protected:
    Bind() : VvolSessionTest(kSeed, true) {}
    void SetUp() override {
        VvolSessionTest::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so without this check the
        // set-up would go on without a working array.
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(QorStorageInfo::init(cred(), error)) << error;
        esx = esx_session("10000000c9aabb01");
        Vasa_VASAFault f;
        ASSERT_TRUE(vasa_setPEContext(esx, {array_pe()}, f)) << f.getMessage();
        h.sim.clearLog();
    }
    static Vasa_ProtocolEndpoint array_pe() {
        Vasa_ProtocolEndpoint pe;
        pe.uniqueId = kPe;
        pe.inBandId.lunId = kPe;
        pe.inBandId.peType = PE_SCSI;
        return pe;
    }
    // Makes a session directly in the session manager. The port wwn is what later leads to a host
    // of the array, whatever its letter case: 10000000c9aabb01 finds esx1, seeded in upper case. A
    // port of no seeded host still gives a session, and the bind is what fails.
    Vasa_HttpCookies esx_session(const std::string &portWwn, const std::string &hostGuid = kHostGuid) {
        Vasa_UsageContext usage;
        usage.hostGuid = hostGuid;
        Vasa_HostInitiatorInfo initiator;
        initiator.portWwn = portWwn;
        usage.hostInitiator.push_back(initiator);
        Vasa_HttpCookies c;
        c.sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
        EXPECT_FALSE(c.sessionId.empty());
        return c;
    }
    bool bind(const Vasa_HttpCookies &c, const std::vector<std::string> &ids, Results &r, Vasa_VASAFault &f,
              Vasa_BindContextEnum context = BIND_NORMAL) {
        return vasa_bindVirtualVolume(c, ids, "cookie", context, r.list, f);
    }
    // The volume's host-binding keys.
    std::vector<std::string> bindings(const std::string &vvId) {
        std::vector<std::string> out;
        // rfind at position 0 is a prefix test. "VP-IN-host" takes in the uuid and wwn keys, the
        // count has a prefix of its own, and VP-IN-vvol-req-sizeMB matches neither.
        for (const std::string &kv : keys(vvId))
            if (kv.rfind("VP-IN-host", 0) == 0 || kv.rfind("VP-IN-numofhostbound", 0) == 0) out.push_back(kv);
        return out;
    }
    using Strings = std::vector<std::string>;
    Vasa_HttpCookies esx;
};

TEST_F(Bind, BatchResultsInRequestOrder) {
    Results r;
    Vasa_VASAFault f;
    // Bad ids stand between good ones on purpose: each gets a fault in its own place while the
    // call as a whole succeeds and the later ids are still bound.
    ASSERT_TRUE(bind(esx, {"naa.xyz", kUnknown, kA, kC, "", kB, kA}, r, f)) << f.getMessage();
    EXPECT_EQ(f.getFaultId(), SUCCESS);
    ASSERT_EQ(r.list.size(), 7u);
    const std::string pe = std::string(" ") + kPe + " ";
    // The secondary id holds the LUN number in hex. Volume 1 is exported as LUN 1000001, which is
    // 0xF4241, and appears as 0xD2, 0F4241 and 0000 joined together; volume 3 has 1000003, or
    // 0xF4243.
    const Strings expected = {
        "fault Invalid VVolId -1",                   // malformed
        "fault Invalid VVolId -1",                   // no such volume
        "0xD20F42410000" + pe + "10240",             // new export of volume 1
        "0xD20F42430000" + pe + "1000",              // already exported to this host
        "fault Invalid VVolId -1",                   // empty
        "0xD20F42420000" + pe + "0",                 // no requested size on the volume
        "0xD20F42410000" + pe + "10240",             // named twice: the export just made
    };
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(r.at(i), expected[i]) << i;
    EXPECT_EQ(r.list[0].vvolId, "naa.xyz");
    // The LUN number is 1000000 plus the volume's id, and naming kA twice left one export, not
    // two.
    EXPECT_EQ(exports("vvA"), Strings{"1000001@esx1+sub"});
    EXPECT_EQ(exports("vvB"), Strings{"1000002@esx1+sub"});
    EXPECT_EQ(exports("vvC"), Strings{"1000003@esx1+sub"});
    // A binding is recorded once, for the exports this call made.
    const Strings recorded = {"VP-IN-numofhostbound=1", std::string("VP-IN-hostuuid1=") + kHostGuid,
                              "VP-IN-hostwwn1=10000000c9aabb01"};
    EXPECT_EQ(bindings("1"), recorded);
    EXPECT_EQ(bindings("2"), recorded);
    EXPECT_TRUE(bindings("3").empty()) << "its export was there before";

    // Bound again: the same secondary ids, nothing new on the array.
    h.sim.clearLog();
    Results again;
    // The ids come in the opposite order of the volumes' numbers, so results sorted by volume
    // would show up here.
    ASSERT_TRUE(bind(esx, {kB, kA}, again, f, BIND_REBIND_START));
    EXPECT_EQ(again.at(0), "0xD20F42420000" + pe + "0");
    EXPECT_EQ(again.at(1), "0xD20F42410000" + pe + "10240");
    for (const std::string &c : commands()) EXPECT_EQ(c.find("createvlun"), std::string::npos) << c;
    EXPECT_EQ(bindings("1"), recorded);

    // Another host gets exports of its own.
    const Vasa_HttpCookies other = esx_session("10000000C9AABB02", "0c9e7d44-2222-4222-9222-000000000035");
    ASSERT_TRUE(vasa_setPEContext(other, {array_pe()}, f));
    Results theirs;
    ASSERT_TRUE(bind(other, {kA}, theirs, f)) << f.getMessage();
    EXPECT_EQ(theirs.at(0), "0xD20F42410000" + pe + "10240");
    // Both hosts see the volume under the same LUN number, which is why the secondary id above did
    // not change with the host.
    EXPECT_EQ(exports("vvA"), (Strings{"1000001@esx1+sub", "1000001@esx2+sub"}));
    // One count, plus a uuid and a wwn for each of the two hosts: 1 + 2 + 2.
    EXPECT_EQ(bindings("1").size(), 5u);
}

TEST_F(Bind, OnlyRejectedIdsSendNothing) {
    Results r;
    Vasa_VASAFault f;
    // The third id has the digits of vvA but lacks the "naa." prefix, so it is rejected although
    // the volume exists.
    ASSERT_TRUE(bind(esx, {"naa.xyz", "", "60002AC0000000000000000100000001"}, r, f));
    ASSERT_EQ(r.list.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(r.at(i), "fault Invalid VVolId -1");
    // Only the session's first look at the array's hosts and ports, for its host name.
    for (const std::string &c : commands())
        EXPECT_TRUE(c.find("getvv") == std::string::npos && c.find("vlun") == std::string::npos &&
                    c.find("keyvalues") == std::string::npos)
            << c;
    h.sim.clearLog();
    Results none;
    // An empty request succeeds with an empty list. It follows the first bind because that one
    // made the session learn its host name; run first, it could not expect an empty log.
    ASSERT_TRUE(bind(esx, {}, none, f));
    EXPECT_TRUE(none.list.empty());
    EXPECT_EQ(f.getFaultId(), SUCCESS);
    EXPECT_TRUE(commands().empty()) << "the host name is known now";
}

TEST_F(Bind, AFailedExportRemovesOnlyWhatTheCallMade) {
    h.sim.refuse(1, "createvlun -sublun vvD", "LUN 1000004 is already in use on host esx1");
    Results r;
    Vasa_VASAFault f;
    // The order covers four situations in one batch: kC has an older export, kA gets a new one, kD
    // is refused and kB comes after the refusal.
    EXPECT_FALSE(bind(esx, {kC, kA, kD, kB}, r, f));
    EXPECT_EQ(f.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(f.getMessageId(), "E0003");
    EXPECT_EQ(f.getMessage(), "Error has occurred. Details: Storage fault : LUN 1000004 is already in use on host esx1");
    EXPECT_EQ(exports("vvC"), Strings{"1000003@esx1+sub"}) << "an earlier bind's export stays";
    EXPECT_TRUE(exports("vvA").empty()) << "this call's export is removed";
    EXPECT_TRUE(exports("vvD").empty());
    EXPECT_TRUE(exports("vvB").empty()) << "nothing after the failure";
    EXPECT_TRUE(bindings("1").empty());
    size_t removals = 0;
    // The comparison adds 0 or 1. One removal in total means that vvA's export was undone and no
    // removal was sent for vvC or vvD.
    for (const std::string &c : commands()) removals += c.rfind("{removevlun ", 0) == 0;
    EXPECT_EQ(removals, 1u);
}

TEST_F(Bind, AVolumeWhoseKeyValuesCannotBeReadIsNotExported) {
    // Without its key-values the volume cannot be told for a VVol: nothing is exported, as when
    // the volume itself cannot be read.
    h.sim.refuse(1, "getkeyvalues vv 1 ", "key-value store busy");
    Results r;
    Vasa_VASAFault f;
    EXPECT_FALSE(bind(esx, {kA, kC}, r, f));
    EXPECT_EQ(f.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(f.getMessage(), "Error has occurred. Details: Storage fault : key-value store busy");
    EXPECT_TRUE(exports("vvA").empty());
    EXPECT_EQ(exports("vvC"), Strings{"1000003@esx1+sub"});
    for (const std::string &c : commands()) EXPECT_EQ(c.find("createvlun"), std::string::npos) << c;

    // Read again: bound, its logical size the requested one.
    Results again;
    // The refusal was good for one command, so the same request now goes through. A volume
    // remembered from the failed attempt without its key-values would report size 0 here, as vvB
    // does, and not 10240.
    ASSERT_TRUE(bind(esx, {kA, kC}, again, f)) << f.getMessage();
    EXPECT_EQ(again.at(0), std::string("0xD20F42410000 ") + kPe + " 10240");
    EXPECT_EQ(again.at(1), std::string("0xD20F42430000 ") + kPe + " 1000");
    EXPECT_EQ(exports("vvA"), Strings{"1000001@esx1+sub"});
}

TEST_F(Bind, RefusalsOfTheWholeRequest) {
    Vasa_VASAFault f;
    // The context is judged first, even for a session that may not bind.
    for (Vasa_BindContextEnum bad : {BIND_UNDEFINED, BIND_UNKNOWN, static_cast<Vasa_BindContextEnum>(7)}) {
        Results r;
        EXPECT_FALSE(bind(cookies, {kA}, r, f, bad));
        EXPECT_EQ(f.getFaultId(), INVALID_ARGUMENT);
        EXPECT_EQ(f.getMessage(), "Invalid argument");
    }
    struct Case {
        const char *what;
        Vasa_HttpCookies session;
        Vasa_VASAFaultEnum kind;
        // nullptr leaves the text unchecked and compares the fault kind alone.
        const char *message;
    };
    Vasa_HttpCookies gone;
    gone.sessionId = "not-a-session";
    // Uses the known port of esx2, so the endpoint list that was never announced is the one thing
    // missing.
    const Vasa_HttpCookies no_pe = esx_session("10000000C9AABB02", "0c9e7d44-3333-4333-9333-000000000035");
    // A port of no seeded host. Its endpoints are announced below, so that the request gets past
    // that check and fails on the host name.
    const Vasa_HttpCookies no_host = esx_session("10000000C9FFFF01", "0c9e7d44-4444-4444-9444-000000000035");
    ASSERT_TRUE(vasa_setPEContext(no_host, {array_pe()}, f));
    const Case cases[] = {
        {"a vCenter session", cookies, PERMISSION_DENIED, "Permission denied"},
        {"no endpoints announced", no_pe, STORAGE_FAULT,
         "Error has occurred. Details: Storage fault : listOfHostPE is empty"},
        {"a host the array does not know", no_host, STORAGE_FAULT,
         "Error has occurred. Details: Storage fault : ESX host name is empty"},
        {"no session", gone, INVALID_SESSION, nullptr},
    };
    h.sim.clearLog();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Results r;
        EXPECT_FALSE(bind(c.session, {kA}, r, f));
        EXPECT_EQ(f.getFaultId(), c.kind);
        if (c.message) {
            EXPECT_EQ(f.getMessage(), c.message);
        }
        EXPECT_TRUE(r.list.empty());
    }
    // "vlun" is part of both createvlun and removevlun, so a refused request may neither make an
    // export nor undo one.
    for (const std::string &c : commands()) EXPECT_EQ(c.find("vlun"), std::string::npos) << c;

    // The volume lookup fails: a storage fault before any export.
    VasaCacheUtil::destroyInstance();
    // The refusal takes effect only if the lookup really sends getvv, which is why the cache
    // instance is dropped first.
    h.sim.refuse(1, "getvv", "array busy");
    Results r;
    EXPECT_FALSE(bind(esx, {kA}, r, f));
    EXPECT_EQ(f.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(f.getMessage(), "Error has occurred. Details: Storage fault : array busy");
    EXPECT_TRUE(exports("vvA").empty());
}

}  // namespace
