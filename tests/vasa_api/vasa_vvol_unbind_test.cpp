// Unbinding against the simulated array: the exports and "VP-IN-" binding records the model keeps
// after each operation, item by item, when commands of the array fail in the middle of a batch,
// and for hosts whose initiator names begin alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "handler_call.h"
#include "qor_storage_info.h"
#include "sim_model.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_sublun.h"
#include "vvol_test_support.h"

namespace {

// The hostuuid records in kSeed repeat these three strings literally, so a change here has to be
// made there too. Otherwise an unbind by uuid would find no record for the host.
const char kEsx1[] = "0c9e7d44-1111-4111-9111-000000000001";
const char kEsx10[] = "0c9e7d44-1111-4111-9111-000000000010";
const char kEsx2[] = "0c9e7d44-1111-4111-9111-000000000002";

// Volume <n> has id <n> and WWN 60002AC00000000000000000000000<n>; its sub-LUN is 100000<n>.
// esx1 and esx10 reach the array through iSCSI names of which one begins with the other.
// dat-a is bound to esx1 and esx10, dat-b to esx10, dat-c and dat-d to esx1, dat-e to esx2;
// dat-f and dat-g are bound to nothing; foreign (no key-values) is exported as a sub-LUN to esx10, listed first, and plain (key-values but
// no VVol name) to esx1 as an ordinary LUN.
const char kSeed[] =
    "system name=ubarray id=36 sernum=1600036 wwn=2FF70002AC014124\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "cpg name=cpgA id=1 uuid=22222222-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    "host name=esx1 id=1 iscsi={iqn.1998-01.test:esx1 0:2:1 10.0.0.1}\n"
    "host name=esx10 id=2 iscsi={iqn.1998-01.test:esx10 0:2:1 10.0.0.10}\n"
    "host name=esx2 id=3 fc={10000000C9BB0002 0:0:1}\n"
    "vv name=dat-a id=1 wwn=60002AC0000000000000000000000001 kv.VP-MD-VMW_VVolName=a"
    " kv.VP-IN-numofhostbound=2 kv.VP-IN-hostuuid1=0c9e7d44-1111-4111-9111-000000000001"
    " kv.VP-IN-hostwwn1=iqn.1998-01.test:esx1 kv.VP-IN-hostuuid2=0c9e7d44-1111-4111-9111-000000000010"
    " kv.VP-IN-hostwwn2=iqn.1998-01.test:esx10\n"
    "vv name=dat-b id=2 wwn=60002AC0000000000000000000000002 kv.VP-MD-VMW_VVolName=b"
    " kv.VP-IN-numofhostbound=1 kv.VP-IN-hostuuid1=0c9e7d44-1111-4111-9111-000000000010"
    " kv.VP-IN-hostwwn1=iqn.1998-01.test:esx10\n"
    "vv name=dat-c id=3 wwn=60002AC0000000000000000000000003 kv.VP-MD-VMW_VVolName=c"
    " kv.VP-IN-numofhostbound=1 kv.VP-IN-hostuuid1=0c9e7d44-1111-4111-9111-000000000001"
    " kv.VP-IN-hostwwn1=iqn.1998-01.test:esx1\n"
    "vv name=dat-d id=6 wwn=60002AC0000000000000000000000006 kv.VP-MD-VMW_VVolName=d"
    " kv.VP-IN-numofhostbound=1 kv.VP-IN-hostuuid1=0c9e7d44-1111-4111-9111-000000000001"
    " kv.VP-IN-hostwwn1=iqn.1998-01.test:esx1\n"
    "vv name=dat-e id=7 wwn=60002AC0000000000000000000000007 kv.VP-MD-VMW_VVolName=e"
    " kv.VP-IN-numofhostbound=1 kv.VP-IN-hostuuid1=0c9e7d44-1111-4111-9111-000000000002"
    " kv.VP-IN-hostwwn1=10000000C9BB0002\n"
    "vv name=dat-f id=8 wwn=60002AC0000000000000000000000008 kv.VP-MD-VMW_VVolName=f\n"
    "vv name=dat-g id=9 wwn=60002AC0000000000000000000000009 kv.VP-MD-VMW_VVolName=g\n"
    "vv name=foreign id=4 wwn=60002AC0000000000000000000000004\n"
    "vv name=plain id=5 wwn=60002AC0000000000000000000000005 kv.VP-IN-vvol-req-sizeMB=10\n"
    "vlun vv=foreign lun=1000004 host=esx10 sublun=yes\n"
    "vlun vv=dat-a lun=1000001 host=esx1 sublun=yes\n"
    "vlun vv=dat-a lun=1000001 host=esx10 sublun=yes\n"
    "vlun vv=dat-b lun=1000002 host=esx10 sublun=yes\n"
    "vlun vv=dat-c lun=1000003 host=esx1 sublun=yes\n"
    "vlun vv=dat-d lun=1000006 host=esx1 sublun=yes\n"
    "vlun vv=dat-e lun=1000007 host=esx2 sublun=yes\n"
    "vlun vv=plain lun=5 host=esx1\n";

// The argument is the last two digits of the WWN, so naa("01") names dat-a. The result is in lower
// case while the seed writes the WWNs in upper case, so the lookups of these tests also depend on
// the conversion between the two.
std::string naa(const char *n) { return std::string("naa.60002ac00000000000000000000000") + n; }

// A handle as bind gives it for the volume of sub-LUN 100000<n>.
Vasa_VirtualVolumeHandle handle(const std::string &id, const std::string &secondary, Vasa_ProtocolEndpointInbandId *pe) {
    // The handle stores only the pointer to the in-band id and does not copy it. What pe points to
    // must outlive the handle, which is why the tests pass fixture members or a vector that is not
    // resized. A null pe is allowed and stands for a handle without an endpoint.
    Vasa_VirtualVolumeHandle h;
    h.uniqueId = id;
    h.vvolSecondaryId = secondary;
    h.peInBandId = pe;
    return h;
}

// One error value of a status, as "kind:text" ("" when the item succeeded).
std::string error_of(const Vasa_BatchReturnStatus &status) {
    // Success is recognised by the absence of error values. The later front() relies on this early
    // return.
    if (status.errorRes.error.empty()) return "";
    // The type tag decides how the untyped data pointer may be cast: a storage fault carries a
    // Vasa_StorageFault, while the other kinds are read as a std::string.
    const Vasa_AnyType &e = status.errorRes.error.front();
    std::string text;
    if (e.type == ANY_TYPE_STORAGE_FAULT) text = static_cast<Vasa_StorageFault *>(e.data)->exception;
    else if (e.data) text = *static_cast<std::string *>(e.data);
    // The kind goes into the text so that an expectation fails when the message is right but the
    // error class is wrong.
    const char *kind = e.type == ANY_TYPE_INVALID_ARGUMENT ? "invalid"
                       : e.type == ANY_TYPE_NOT_FOUND      ? "notfound"
                       : e.type == ANY_TYPE_STORAGE_FAULT  ? "storage"
                                                           : "other";
    // Only the first error is spelled out. The suffix makes an exact comparison fail if an item
    // reports more than one.
    return std::string(kind) + ":" + text + (status.errorRes.error.size() > 1 ? " (+more)" : "");
}

// Fixture for the unbind operations. Each test starts from the model described by the seed, calls
// an operation, collects the per-item results in statuses, and then compares exports(), bindings()
// and errors() with the expected state. The inherited cookies serve as the vCenter session, and
// esx() opens sessions for hosts.
class Unbind : public VvolSessionTest {
protected:
    // The seed is a parameter so that a derived fixture can run the same helpers against other
    // volumes.
    explicit Unbind(const char *seed = kSeed) : VvolSessionTest(seed, true) {}
    void SetUp() override {
        VvolSessionTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function only, so the failure has
        // to be asked for here before going on.
        if (HasFatalFailure()) return;
        // Both endpoints are set once per test because the handles point at them. The SCSI one
        // carries the system WWN of the seed in naa form; the NFS one exists to provoke the
        // endpoint type error.
        scsi.peType = PE_SCSI;
        scsi.lunId = "naa.2ff70002ac014124";
        nfs.peType = PE_NFS;
    }
    void TearDown() override {
        // The statuses own their error values, which have to be released explicitly. A test that
        // frees entries itself must also clear the vector, or they would be freed a second time
        // here.
        for (Vasa_BatchReturnStatus &s : statuses) free_Vasa_BatchReturnStatus(&s);
        VvolSessionTest::TearDown();
    }
    // An ESX host's session, its host found by its initiator.
    Vasa_HttpCookies esx(const char *uuid, const char *iscsi, const char *wwn = "") {
        // The uuid and the initiator are independent inputs. The uuid is what binding records are
        // matched against, while the initiator lets the array's host name be found, so a test can
        // pair a known uuid with an unknown initiator.
        Vasa_UsageContext usage;
        usage.vcGuid = "6f1c2a1e-0000-4000-8000-000000000036";
        usage.hostGuid = uuid;
        Vasa_HostInitiatorInfo initiator;
        initiator.iscsiIdentifier = iscsi;
        initiator.portWwn = wwn;
        usage.hostInitiator.push_back(initiator);
        Vasa_HttpCookies c;
        c.sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
        // An empty session id means that the session was not created. Reporting it here keeps a
        // later session fault from hiding the cause.
        EXPECT_FALSE(c.sessionId.empty());
        return c;
    }
    Vasa_HttpCookies esx1() { return esx(kEsx1, "iqn.1998-01.test:esx1"); }
    // The model's exports, "volume>host:lun" ("+" marks a sub-LUN), in creation order.
    std::vector<std::string> exports() {
        // The lock is held until the function returns, so the list is a consistent picture of the
        // model. Because the order is that of creation, tests can compare whole vectors without
        // sorting.
        auto lock = h.sim.modelLock();
        std::vector<std::string> out;
        for (const SimVlun &v : h.sim.model().map.vluns)
            out.push_back(v.vname + ">" + v.hname + ":" + v.lun + (v.sublun ? "+" : ""));
        return out;
    }
    // The "VP-IN-" binding keys of a volume, "key=value", sorted.
    std::vector<std::string> bindings(const std::string &vvId) {
        std::vector<std::string> out;
        // The two prefixes pick the numbered hostuuid and hostwwn keys and the host count, and
        // leave out other VP-IN- keys such as VP-IN-vvol-req-sizeMB. A volume bound to one host
        // therefore yields three entries, one bound to two hosts five, and an unbound one none.
        for (const std::string &kv : keys(vvId))
            if (kv.compare(0, 10, "VP-IN-host") == 0 || kv.compare(0, 20, "VP-IN-numofhostbound") == 0)
                out.push_back(kv);
        std::sort(out.begin(), out.end());
        return out;
    }
    // One line per item, in the order of the statuses: the id, a space, then the error. A
    // successful item ends with the bare space, which is why expectations are written as naa("01")
    // + " ".
    std::vector<std::string> errors() {
        std::vector<std::string> out;
        for (const Vasa_BatchReturnStatus &s : statuses) out.push_back(s.uniqueId + " " + error_of(s));
        return out;
    }
    // Makes the simulated array answer a command containing match with the given reply. The reply
    // is a nonzero code followed by the message in braces; the text inside the braces is what the
    // tests expect to see again in the item's error.
    void fail_next(const char *match, const char *reply = "1 {Error: simulated failure}\n") {
        SimFault f;
        f.match = match;
        f.reply = reply;
        h.sim.addFault(f);
    }
    Vasa_ProtocolEndpointInbandId scsi, nfs;
    std::vector<Vasa_BatchReturnStatus> statuses;
};

// These constants name slot 1 of a binding record. They fit a volume with a single remaining host,
// because the remaining record is expected in slot 1 whichever slot it held before.
const std::string kOwn1 = std::string("VP-IN-hostuuid1=") + kEsx1;
const std::string kOwn10 = std::string("VP-IN-hostuuid1=") + kEsx10;

// A secondary id is read as a hexadecimal number, its low 16 bits are dropped, and 0xD2000000 is
// subtracted. For 0xD20F42410000 that leaves 0xD20F4241, then 0xF4241, which is 1000001 in
// decimal. The table lists accepted spellings first and then the rejected ones. "0x-1" and "0x 1"
// are there because the strtoul family would take a sign or a leading blank.
TEST(SecondaryId, DecodeTable) {
    struct Case {
        const char *id;
        bool ok;
        const char *subLun;
    } cases[] = {
        {"0xD20F42410000", true, "1000001"},
        {"0xD20F4241FFFF", true, "1000001"},  // the low 16 bits play no part
        {"0xd20f42410000", true, "1000001"},
        {"0xD20F42790000", true, "1000057"},
        {"0xD20F47120000", true, "1001234"},  // volume id 1234
        {"0xD20F72790000", true, "1012345"},  // volume id 12345
        {"0xD210423F0000", true, "1065535"},  // volume id 65535
        {"0XD20F42410000", true, "1000001"},  // only the number counts
        {"0x00000000D20000000000", false, ""},  // more than 16 digits
        {"0xD20F4241000G", false, ""},
        {"0x-1", false, ""},
        {"0x 1", false, ""},
        {"0x", false, ""},
        {"0", false, ""},
        {"", false, ""},
    };
    for (const Case &c : cases) {
        // The marker shows that the output argument keeps its old value when decoding fails.
        std::string subLun = "untouched";
        EXPECT_EQ(vvol_sublun_of_secondary_id(c.id, subLun), c.ok) << c.id;
        EXPECT_EQ(subLun, c.ok ? c.subLun : "untouched") << c.id;
    }
    // Below the base the subtraction wraps: a number, but never a volume's sub-LUN.
    std::string small;
    ASSERT_TRUE(vvol_sublun_of_secondary_id("0x1", small));
    // More than ten digits means that the result exceeds the 32-bit range: "0x1" shifts to 0, and
    // subtracting the base wraps in a wider unsigned type. Such a value cannot equal a sub-LUN, so
    // the caller's comparison turns the handle down.
    EXPECT_GT(small.size(), 10u) << small;
}

// Each handle stops at a different check, which fixes both the order of the checks and the message
// of each. Endpoint type comes first, then the form of the two ids, then the volume lookup and the
// comparison of the sub-LUN.
TEST_F(Unbind, HandlesOfTheCallingHostItemByItem) {
    const Vasa_HttpCookies c = esx1();
    Vasa_VASAFault fault;
    const std::vector<Vasa_VirtualVolumeHandle> handles = {
        handle(naa("01"), "0xD20F42410000", &scsi),
        handle(naa("03"), "0xD20F42410000", &scsi),  // dat-c's handle is 0xD20F42430000
        handle("naa.zz", "0xD20F42410000", &nfs),    // the type is told first
        handle("naa.zz", "0xD20F42410000", &scsi),
        handle(naa("06"), "", &scsi),
        handle(naa("06"), "0xD20F4246", &scsi),      // too short for its sub-LUN
        handle(naa("06"), "0xD20F4246000Z", &scsi),
        handle(naa("06"), "0xD20F42460000", nullptr),
        handle(naa("99"), "0xD20F42630000", &scsi),
        handle(naa("06"), "0xD20F42461234", &scsi),
    };
    // The call as a whole succeeds although eight of the ten items are refused. Item errors go
    // into statuses, and the fault is kept for errors that concern the whole request.
    ASSERT_TRUE(vasa_unbindVirtualVolume(c, handles, REBIND_END, statuses, fault)) << fault.getMessage();
    EXPECT_EQ(fault.getFaultId(), SUCCESS);
    // The statuses keep the order of the request. The two similar messages differ: "Invalid
    // uniqueId" is given for a malformed volume id or an empty secondary id, and "Invalid vvolId"
    // for a secondary id that does not decode to the volume's sub-LUN.
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            naa("01") + " ",
                            naa("03") + " invalid:Invalid vvolId or vvolSecondaryId",
                            "naa.zz invalid:Invalid protocolEndpoint Type",
                            "naa.zz invalid:Invalid uniqueId or vvolSecondaryId",
                            naa("06") + " invalid:Invalid uniqueId or vvolSecondaryId",
                            naa("06") + " invalid:Invalid vvolId or vvolSecondaryId",
                            naa("06") + " invalid:Invalid vvolId or vvolSecondaryId",
                            naa("06") + " invalid:Invalid protocolEndpoint Type",
                            naa("99") + " notfound:vvolId is Not Found",
                            naa("06") + " ",
                        }));
    // Only esx1's exports of dat-a and dat-d went, and only esx1's records.
    EXPECT_EQ(exports(), (std::vector<std::string>{"foreign>esx10:1000004+", "dat-a>esx10:1000001+",
                                                   "dat-b>esx10:1000002+", "dat-c>esx1:1000003+",
                                                   "dat-e>esx2:1000007+", "plain>esx1:5"}));
    // With the first host removed, the second one moves from slot 2 to slot 1 and the count drops
    // from 2 to 1, so the numbered keys stay without a gap.
    EXPECT_EQ(bindings("1"), (std::vector<std::string>{kOwn10, "VP-IN-hostwwn1=iqn.1998-01.test:esx10",
                                                       "VP-IN-numofhostbound=1"}));
    // When the last host goes, the count key is deleted with the rest and does not stay behind as
    // zero.
    EXPECT_TRUE(bindings("6").empty());
    // dat-c was named with dat-a's secondary id, so its own record of three keys must be intact.
    EXPECT_EQ(bindings("3").size(), 3u);

    // Unbinding again finds nothing to remove: every item succeeds and nothing changes.
    for (Vasa_BatchReturnStatus &s : statuses) free_Vasa_BatchReturnStatus(&s);
    statuses.clear();
    const std::vector<std::string> before = exports();
    // Indexes 0 and 9 are the two handles that succeeded above. Their volumes are now without an
    // export to esx1, in one case with esx10 still bound.
    ASSERT_TRUE(vasa_unbindVirtualVolume(c, {handles[0], handles[9]}, NORMAL, statuses, fault));
    EXPECT_EQ(errors(), (std::vector<std::string>{naa("01") + " ", naa("06") + " "}));
    EXPECT_EQ(exports(), before);
}

// The failures are placed at two different steps. An unbind removes the export first and rewrites
// the binding record afterwards, so the step that fails decides which of the two is left.
TEST_F(Unbind, AFailureInTheMiddleOfABatchIsThatItemsAlone) {
    const Vasa_HttpCookies c = esx1();
    Vasa_VASAFault fault;
    // dat-c's export cannot be removed; dat-d's binding record cannot be written; dat-a goes on.
    fail_next("{removevlun dat-c ", "1 {Error: VLUN is busy}\n");
    // This text matches the end of the command that writes the key-values of dat-d. The closing
    // brace marks the end of the name, just as the blank after dat-c does in the pattern above.
    fail_next("-n dat-d}", "1 {Error: key-value store busy}\n");
    // The healthy item comes last on purpose: dat-a can only succeed if the batch continues after
    // both failures.
    ASSERT_TRUE(vasa_unbindVirtualVolume(c,
                                         {handle(naa("03"), "0xD20F42430000", &scsi),
                                          handle(naa("06"), "0xD20F42460000", &scsi),
                                          handle(naa("01"), "0xD20F42410000", &scsi)},
                                         NORMAL, statuses, fault))
        << fault.getMessage();
    EXPECT_EQ(errors(), (std::vector<std::string>{naa("03") + " storage:Error: VLUN is busy",
                                                  naa("06") + " storage:Error: key-value store busy",
                                                  naa("01") + " "}));
    // The model agrees: dat-c still exported and recorded; dat-d's export gone, its record kept.
    const std::vector<std::string> now = exports();
    EXPECT_NE(std::find(now.begin(), now.end(), "dat-c>esx1:1000003+"), now.end());
    EXPECT_EQ(std::find(now.begin(), now.end(), "dat-d>esx1:1000006+"), now.end());
    EXPECT_EQ(std::find(now.begin(), now.end(), "dat-a>esx1:1000001+"), now.end());
    EXPECT_EQ(bindings("3").size(), 3u);
    // The record remains although the export is gone, since it is written only after the export
    // has been removed. The model is expected to show this intermediate state and not a rollback.
    EXPECT_EQ(bindings("6").size(), 3u);
    EXPECT_EQ(bindings("1").size(), 3u) << "esx10's record only";

    // A failed volume lookup (of a volume not cached yet) is the item's storage fault too.
    for (Vasa_BatchReturnStatus &s : statuses) free_Vasa_BatchReturnStatus(&s);
    statuses.clear();
    // dat-e is used because no earlier call in this test has looked it up, so the command really
    // reaches the array. It is bound to esx2, but the lookup fails before that matters.
    fail_next("-wwn 60002AC0000000000000000000000007", "1 {Error: array busy}\n");
    ASSERT_TRUE(vasa_unbindVirtualVolume(c, {handle(naa("07"), "0xD20F42470000", &scsi)}, NORMAL, statuses, fault));
    EXPECT_EQ(errors(), std::vector<std::string>{naa("07") + " storage:Error: array busy"});
}

// These are the refusals of the whole request. In contrast to item errors they make the call
// return false and leave statuses empty.
TEST_F(Unbind, WhoMayUnbindHandles) {
    Vasa_VASAFault fault;
    // The handle is a valid one for esx1, so a refusal below can only come from the session, the
    // host or the context.
    const std::vector<Vasa_VirtualVolumeHandle> one = {handle(naa("01"), "0xD20F42410000", &scsi)};
    // A vCenter session: the operation is a host's.
    EXPECT_FALSE(vasa_unbindVirtualVolume(cookies, one, NORMAL, statuses, fault));
    EXPECT_EQ(fault.getFaultId(), NOT_IMPLEMENTED);
    EXPECT_EQ(fault.getMessage(), "Not implement");
    // A host whose initiator the array does not know has no host name.
    const Vasa_HttpCookies stranger = esx(kEsx2, "iqn.1998-01.test:nobody");
    EXPECT_FALSE(vasa_unbindVirtualVolume(stranger, one, NORMAL, statuses, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(fault.getMessage(), "Error has occurred. Details: Storage fault : ESX host name is empty");
    // The context is checked after the host, before any handle.
    const Vasa_HttpCookies c = esx1();
    for (Vasa_UnbindContextEnum bad : {UNBIND_CONTEXT_UNDEFINED, UNBIND_CONTEXT_UNKNOWN}) {
        Vasa_VASAFault f;
        EXPECT_FALSE(vasa_unbindVirtualVolume(c, one, bad, statuses, f));
        EXPECT_EQ(f.getFaultId(), INVALID_ARGUMENT);
        EXPECT_EQ(f.getMessage(), "Invalid argument");
    }
    EXPECT_TRUE(statuses.empty());
    // An empty list is a valid request with an empty result, provided that the session and the
    // context are accepted.
    ASSERT_TRUE(vasa_unbindVirtualVolume(c, {}, REBIND_START, statuses, fault));
    EXPECT_TRUE(statuses.empty());
    // The seed has eight exports, so none of the refused calls removed one before giving up.
    EXPECT_EQ(exports().size(), 8u);
    Vasa_HttpCookies gone;
    gone.sessionId = "no-such-session";
    EXPECT_FALSE(vasa_unbindVirtualVolume(gone, one, NORMAL, statuses, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
}

// The first pass does the actual work. The second pass starts from an array where esx1 has no
// sub-LUN left, so it shows that the explicit uuid is accepted and that repeating the operation
// changes nothing.
TEST_F(Unbind, AllVolumesOfTheCallingHost) {
    const Vasa_HttpCookies c = esx1();
    Vasa_VASAFault fault;
    // The empty uuid and the host's own uuid both name the caller.
    for (const char *uuid : {"", kEsx1}) {
        SCOPED_TRACE(uuid);
        ASSERT_TRUE(vasa_unbindAllVirtualVolumesFromHost(c, uuid, fault)) << fault.getMessage();
        EXPECT_EQ(fault.getFaultId(), SUCCESS);
        // esx10, whose iSCSI name begins with esx1's, keeps every export and record; the ordinary
        // LUN of "plain" stays.
        EXPECT_EQ(exports(), (std::vector<std::string>{"foreign>esx10:1000004+", "dat-a>esx10:1000001+",
                                                       "dat-b>esx10:1000002+", "dat-e>esx2:1000007+",
                                                       "plain>esx1:5"}));
        EXPECT_EQ(bindings("1"), (std::vector<std::string>{kOwn10, "VP-IN-hostwwn1=iqn.1998-01.test:esx10",
                                                           "VP-IN-numofhostbound=1"}));
        EXPECT_TRUE(bindings("3").empty());
        EXPECT_TRUE(bindings("6").empty());
        // dat-b belongs to esx10 alone. Its three keys would be lost if hosts were matched by the
        // beginning of their initiator name.
        EXPECT_EQ(bindings("2").size(), 3u);
    }
}

// As above, the first pass removes the bindings and the second finds none left, so from esx1's
// session the call must succeed without touching that session's own exports.
TEST_F(Unbind, AllVolumesOfAnotherHost) {
    // From a vCenter session and from another host's session alike.
    for (int from = 0; from < 2; ++from) {
        SCOPED_TRACE(from == 0 ? "vCenter" : "esx1");
        const Vasa_HttpCookies c = from == 0 ? cookies : esx1();
        Vasa_VASAFault fault;
        ASSERT_TRUE(vasa_unbindAllVirtualVolumesFromHost(c, kEsx10, fault)) << fault.getMessage();
        // esx10's name comes from dat-a's record; foreign, which carries no key-values, stays.
        EXPECT_EQ(exports(), (std::vector<std::string>{"foreign>esx10:1000004+", "dat-a>esx1:1000001+",
                                                       "dat-c>esx1:1000003+", "dat-d>esx1:1000006+",
                                                       "dat-e>esx2:1000007+", "plain>esx1:5"}));
        // The remaining host already held slot 1, so only the second slot disappears and the count
        // falls to 1.
        EXPECT_EQ(bindings("1"), (std::vector<std::string>{kOwn1, "VP-IN-hostwwn1=iqn.1998-01.test:esx1",
                                                           "VP-IN-numofhostbound=1"}));
        EXPECT_TRUE(bindings("2").empty());
    }
    // A host bound to nothing: nothing to do.
    Vasa_VASAFault fault;
    // The uuid is well formed but occurs in no record. That counts as success, in contrast to a
    // malformed uuid, which is refused as an invalid argument.
    ASSERT_TRUE(vasa_unbindAllVirtualVolumesFromHost(cookies, "0c9e7d44-1111-4111-9111-0000000000ff", fault));
    EXPECT_EQ(exports().size(), 6u);
}

// This operation has no list of item results, so a partial failure has to be told through the
// fault. The call tries the remaining volumes first and returns false at the end.
TEST_F(Unbind, AllVolumesOfAHostGoOnPastAFailure) {
    Vasa_VASAFault fault;
    // dat-a's export to esx1 cannot be removed: dat-c and dat-d are still unbound, and the fault
    // names what is left.
    fail_next("{removevlun dat-a ", "1 {Error: VLUN is busy}\n");
    EXPECT_FALSE(vasa_unbindAllVirtualVolumesFromHost(cookies, kEsx1, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(fault.getMessage(),
              "Error has occurred. Details: Storage fault : Error: VLUN is busy (left bound: dat-a)");
    EXPECT_EQ(exports(), (std::vector<std::string>{"foreign>esx10:1000004+", "dat-a>esx1:1000001+",
                                                   "dat-a>esx10:1000001+", "dat-b>esx10:1000002+",
                                                   "dat-e>esx2:1000007+", "plain>esx1:5"}));
    // Neither host's part of dat-a's record was changed: two uuids, two initiators and the count
    // make five keys.
    EXPECT_EQ(bindings("1").size(), 5u);
    EXPECT_TRUE(bindings("3").empty());

    struct Case {
        const Vasa_HttpCookies *from;
        const char *uuid;
        Vasa_VASAFaultEnum kind;
    } cases[] = {
        {&cookies, "", NOT_FOUND},                 // a vCenter session names no host of its own
        {&cookies, "esx1", INVALID_ARGUMENT},
        {&cookies, "0C9E7D44-1111-4111-9111-00000000001", INVALID_ARGUMENT},
    };
    for (const Case &c : cases) {
        Vasa_VASAFault f;
        EXPECT_FALSE(vasa_unbindAllVirtualVolumesFromHost(*c.from, c.uuid, f)) << c.uuid;
        EXPECT_EQ(f.getFaultId(), c.kind) << c.uuid;
        EXPECT_EQ(f.getMessageId(), "E0003");
    }
    // Here the listing of the exports itself fails. No volume has been tried yet, so the message
    // carries no "left bound" part.
    fail_next("{getvlun");
    EXPECT_FALSE(vasa_unbindAllVirtualVolumesFromHost(cookies, kEsx10, fault));
    EXPECT_EQ(fault.getMessage(), "Error has occurred. Details: Storage fault : Error: simulated failure");
}

// No host is named and no secondary id is needed, so a vCenter session may call this. Each volume
// loses its exports to every host it is bound to, and ids that do not name a VVol get an error of
// their own.
TEST_F(Unbind, VolumesFromEveryHost) {
    Vasa_VASAFault fault;
    // The refused ids lie between dat-a and dat-b, so dat-b's success shows that they do not end
    // the batch. "naa.zz" and the empty string fail on their form; 99, 04 and 05 are well formed
    // and fail at the lookup.
    ASSERT_TRUE(vasa_unbindVirtualVolumeFromAllHost(
        cookies, {naa("01"), "naa.zz", naa("99"), naa("04"), naa("05"), "", naa("02")}, statuses, fault))
        << fault.getMessage();
    EXPECT_EQ(fault.getFaultId(), SUCCESS);
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            naa("01") + " ",
                            "naa.zz invalid:Invalid vvolId",
                            naa("99") + " notfound:vvolId not found",
                            naa("04") + " notfound:vvolId not found",  // no key-values: no VVol
                            naa("05") + " notfound:vvolId not found",  // key-values, but no VMware metadata
                            " invalid:Invalid vvolId",
                            naa("02") + " ",
                        }));
    // dat-a is exported to neither host any more and carries no binding key; what is not a VVol stays.
    EXPECT_EQ(exports(), (std::vector<std::string>{"foreign>esx10:1000004+", "dat-c>esx1:1000003+",
                                                   "dat-d>esx1:1000006+", "dat-e>esx2:1000007+", "plain>esx1:5"}));
    EXPECT_TRUE(bindings("1").empty());
    EXPECT_TRUE(bindings("2").empty());
    // Only the binding keys are removed. The metadata key has to survive, because without it the
    // volume would no longer be recognised as a VVol.
    EXPECT_EQ(keys("1"), std::vector<std::string>{"VP-MD-VMW_VVolName=a"});

    // Again: nothing left to remove, each item succeeds.
    for (Vasa_BatchReturnStatus &s : statuses) free_Vasa_BatchReturnStatus(&s);
    statuses.clear();
    ASSERT_TRUE(vasa_unbindVirtualVolumeFromAllHost(cookies, {naa("01")}, statuses, fault));
    EXPECT_EQ(errors(), std::vector<std::string>{naa("01") + " "});

    statuses.clear();
    ASSERT_TRUE(vasa_unbindVirtualVolumeFromAllHost(cookies, {}, statuses, fault));
    EXPECT_TRUE(statuses.empty());
}

// Three faults hit three successive steps: reading the key-values (dat-e), removing the export
// (dat-c) and writing the record (dat-d). dat-b follows them and must still be unbound.
TEST_F(Unbind, VolumesFromEveryHostAFailureInTheMiddle) {
    Vasa_VASAFault fault;
    fail_next("{removevlun dat-c ", "1 {Error: VLUN is busy}\n");
    fail_next("-n dat-d}", "1 {Error: key-value store busy}\n");
    // The key-values are read by volume id, here 7 for dat-e. As the read comes before any
    // removal, both the export and the record of dat-e must be unchanged afterwards.
    fail_next("{getkeyvalues vv 7 ", "1 {Error: array busy}\n");
    ASSERT_TRUE(vasa_unbindVirtualVolumeFromAllHost(cookies, {naa("03"), naa("06"), naa("07"), naa("02")}, statuses,
                                                    fault))
        << fault.getMessage();
    EXPECT_EQ(errors(), (std::vector<std::string>{naa("03") + " storage:Error: VLUN is busy",
                                                  naa("06") + " storage:Error: key-value store busy",
                                                  naa("07") + " storage:Error: array busy", naa("02") + " "}));
    const std::vector<std::string> now = exports();
    EXPECT_NE(std::find(now.begin(), now.end(), "dat-c>esx1:1000003+"), now.end());
    EXPECT_EQ(std::find(now.begin(), now.end(), "dat-d>esx1:1000006+"), now.end()) << "removed before the record failed";
    EXPECT_NE(std::find(now.begin(), now.end(), "dat-e>esx2:1000007+"), now.end());
    EXPECT_EQ(std::find(now.begin(), now.end(), "dat-b>esx10:1000002+"), now.end());
    EXPECT_EQ(bindings("3").size(), 3u);
    EXPECT_EQ(bindings("6").size(), 3u);
    EXPECT_EQ(bindings("7").size(), 3u);
    EXPECT_TRUE(bindings("2").empty());
}

// The other tests start from seeded bindings; this one uses handles made by bind itself, so that
// the two operations are checked against each other.
TEST_F(Unbind, BindThenUnbindLeavesNoExportAndNoBindingKey) {
    std::string error;
    // The tests that bind run this initialisation and give each session its endpoint context
    // before binding. The tests that only unbind do neither.
    ASSERT_TRUE(QorStorageInfo::init(cred(), error)) << error;
    Vasa_ProtocolEndpoint pe;
    pe.uniqueId = pe.inBandId.lunId = "naa.2ff70002ac014124";
    pe.inBandId.peType = PE_SCSI;
    const Vasa_HttpCookies one = esx1(), ten = esx(kEsx10, "iqn.1998-01.test:esx10");
    std::vector<Vasa_VirtualVolumeHandle> handles;  // esx1's, copied from the bind results
    // Sized in advance for the two volumes, because the handles keep pointers to its elements.
    // Growing it inside the loop could move the elements and leave those pointers dangling.
    std::vector<Vasa_ProtocolEndpointInbandId> inband(2);
    Vasa_VASAFault fault;
    for (const Vasa_HttpCookies *c : {&one, &ten}) {
        ASSERT_TRUE(vasa_setPEContext(*c, {pe}, fault)) << fault.getMessage();
        std::vector<Vasa_BatchVVolHandleResult> results;
        ASSERT_TRUE(vasa_bindVirtualVolume(*c, {naa("08"), naa("09")}, "", BIND_NORMAL, results, fault))
            << fault.getMessage();
        for (size_t i = 0; i < results.size(); ++i) {
            // The loop dereferences both pointers right after this, so a missing handle has to end
            // the test here.
            ASSERT_TRUE(results[i].vvolHandle && results[i].vvolHandle->peInBandId) << i;
            if (c == &one) {
                // The in-band id belongs to the bind result and is released with it at the end of
                // the iteration, hence a copy of the object and not of its pointer.
                inband[i] = *results[i].vvolHandle->peInBandId;
                handles.push_back(handle(results[i].vvolId, results[i].vvolHandle->vvolSecondaryId, &inband[i]));
            }
            free_Vasa_BatchVVolHandleResult(&results[i]);
        }
    }
    EXPECT_EQ(bindings("8").size(), 5u) << "two hosts recorded";
    // The size is asserted before the two elements are indexed.
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_EQ(handles[0].vvolSecondaryId, "0xD20F42480000");  // sub-LUN 1000008
    EXPECT_EQ(handles[1].vvolSecondaryId, "0xD20F42490000");  // sub-LUN 1000009

    // esx1 unbinds its handles: esx10's exports and records stay.
    ASSERT_TRUE(vasa_unbindVirtualVolume(one, handles, NORMAL, statuses, fault)) << fault.getMessage();
    EXPECT_EQ(errors(), (std::vector<std::string>{naa("08") + " ", naa("09") + " "}));
    std::vector<std::string> now = exports();
    for (const char *gone : {"dat-f>esx1:1000008+", "dat-g>esx1:1000009+"})
        EXPECT_EQ(std::find(now.begin(), now.end(), gone), now.end()) << gone;
    for (const char *kept : {"dat-f>esx10:1000008+", "dat-g>esx10:1000009+"})
        EXPECT_NE(std::find(now.begin(), now.end(), kept), now.end()) << kept;
    EXPECT_EQ(bindings("8"), (std::vector<std::string>{kOwn10, "VP-IN-hostwwn1=iqn.1998-01.test:esx10",
                                                       "VP-IN-numofhostbound=1"}));

    // And from every host: nothing of either binding is left on the array.
    for (Vasa_BatchReturnStatus &s : statuses) free_Vasa_BatchReturnStatus(&s);
    statuses.clear();
    ASSERT_TRUE(vasa_unbindVirtualVolumeFromAllHost(cookies, {naa("08"), naa("09")}, statuses, fault));
    EXPECT_EQ(errors(), (std::vector<std::string>{naa("08") + " ", naa("09") + " "}));
    // rfind with position 0 tests for a prefix: it gives 0 when the text begins with the word and
    // a nonzero value otherwise. The condition is therefore true for an export of neither volume.
    for (const std::string &e : exports()) EXPECT_TRUE(e.rfind("dat-f>", 0) && e.rfind("dat-g>", 0)) << e;
    // The check covers the whole VP-IN- prefix and is wider than bindings(), so any other internal
    // key left behind by a bind would be noticed too.
    for (const char *id : {"8", "9"})
        for (const std::string &kv : keys(id)) EXPECT_EQ(kv.rfind("VP-IN-", 0), std::string::npos) << kv;
}

// ---- over the SOAP handlers, in process on a request's message context ----

size_t count_of(const std::string &text, const std::string &word) {
    size_t n = 0;
    // The search resumes behind each hit, so overlapping hits are not counted. The word must not
    // be empty, or the position would never advance.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
    return n;
}

// Volumes whose array ids have four and five digits: their sub-LUNs and secondary ids.
const char kLongIdSeed[] =
    "system name=ubarray id=36 sernum=1600036 wwn=2FF70002AC014124\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "cpg name=cpgA id=1 uuid=22222222-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    "host name=esx1 id=1 iscsi={iqn.1998-01.test:esx1 0:2:1 10.0.0.1}\n"
    "vv name=dat-k id=1234 wwn=60002AC0000000000000000000001234 kv.VP-MD-VMW_VVolName=k\n"
    "vv name=dat-l id=12345 wwn=60002AC0000000000000000000012345 kv.VP-MD-VMW_VVolName=l\n";

// Runs the same fixture on two volumes that start without any export, so what exports() shows
// comes from the test's own bind.
class UnbindLongIds : public Unbind {
protected:
    UnbindLongIds() : Unbind(kLongIdSeed) {}
};

// The sub-LUN is 1000000 plus the volume id. For id 1234 that is 1001234, or 0xF4712; added to
// 0xD2000000 and followed by 16 zero bits it gives 0xD20F47120000. For id 12345 it is 1012345, or
// 0xF7279, and so 0xD20F72790000.
TEST_F(UnbindLongIds, BoundAndUnboundUnderTheSecondaryIdsOfTheirSubLuns) {
    const std::string k = "naa.60002ac0000000000000000000001234", l = "naa.60002ac0000000000000000000012345";
    std::string error;
    ASSERT_TRUE(QorStorageInfo::init(cred(), error)) << error;
    Vasa_ProtocolEndpoint pe;
    pe.uniqueId = pe.inBandId.lunId = "naa.2ff70002ac014124";
    pe.inBandId.peType = PE_SCSI;
    const Vasa_HttpCookies c = esx1();
    Vasa_VASAFault fault;
    ASSERT_TRUE(vasa_setPEContext(c, {pe}, fault)) << fault.getMessage();
    std::vector<Vasa_BatchVVolHandleResult> results;
    ASSERT_TRUE(vasa_bindVirtualVolume(c, {k, l}, "", BIND_NORMAL, results, fault)) << fault.getMessage();
    ASSERT_EQ(results.size(), 2u);
    std::vector<std::string> secondary;
    for (Vasa_BatchVVolHandleResult &r : results) {
        // The string is copied before the result is freed. "none" stands for a missing handle, so
        // that the comparison below reports it without dereferencing a null pointer.
        secondary.push_back(r.vvolHandle ? r.vvolHandle->vvolSecondaryId : "none");
        free_Vasa_BatchVVolHandleResult(&r);
    }
    EXPECT_EQ(secondary, (std::vector<std::string>{"0xD20F47120000", "0xD20F72790000"}));
    EXPECT_EQ(exports(), (std::vector<std::string>{"dat-k>esx1:1001234+", "dat-l>esx1:1012345+"}));

    // Each other's handle, or the id of another sub-LUN, unbinds nothing.
    ASSERT_TRUE(vasa_unbindVirtualVolume(c,
                                         {handle(k, "0xD20F72790000", &scsi), handle(l, "0xD20F47120000", &scsi),
                                          handle(l, "0xD20F72780000", &scsi)},
                                         NORMAL, statuses, fault))
        << fault.getMessage();
    EXPECT_EQ(errors(), (std::vector<std::string>{k + " invalid:Invalid vvolId or vvolSecondaryId",
                                                  l + " invalid:Invalid vvolId or vvolSecondaryId",
                                                  l + " invalid:Invalid vvolId or vvolSecondaryId"}));
    EXPECT_EQ(exports().size(), 2u);

    for (Vasa_BatchReturnStatus &s : statuses) free_Vasa_BatchReturnStatus(&s);
    statuses.clear();
    ASSERT_TRUE(vasa_unbindVirtualVolume(c, {handle(k, "0xD20F47120000", &scsi), handle(l, "0xD20F72790000", &scsi)},
                                         NORMAL, statuses, fault))
        << fault.getMessage();
    EXPECT_EQ(errors(), (std::vector<std::string>{k + " ", l + " "}));
    EXPECT_TRUE(exports().empty());
}

// Calls the same operations through the SOAP handlers. Each helper builds the request object, runs
// the handler on a fresh message context and returns the reply's body or the fault kind. The
// non-empty bodies are collected and checked against the schema at the end of the test.
class UnbindSoap : public Unbind {
protected:
    void TearDown() override {
        // Without a collected body the schema check would prove nothing, so a test on this fixture
        // has to produce at least one reply with a body.
        EXPECT_FALSE(bodies.empty());
        const std::string report = schema_report(VASA2_XSD, h.root, bodies);
        EXPECT_NE(report.find("rc=0"), std::string::npos) << report;
        Unbind::TearDown();
    }
    // unbindVirtualVolume of (VVol id, secondary id) pairs with SCSI in-band ids; the reply's body.
    std::string unbind(const Vasa_HttpCookies &c, const std::vector<std::pair<std::string, std::string>> &items,
                       std::string *fault = nullptr) {
        HandlerCall call(c.sessionId);
        // The capacity of 2 is only the initial one; the list grows as elements are added.
        auto *list = axutil_array_list_create(call.env, 2);
        for (const auto &item : items)
            axutil_array_list_add(
                list, call.env,
                adb_VirtualVolumeHandle_create_with_values(
                    call.env, item.first.c_str(),
                    adb_ProtocolEndpointInbandId_create_with_values(call.env, nullptr, "naa.2ff70002ac014124", "SCSI",
                                                                    nullptr, nullptr, nullptr, nullptr),
                    item.second.c_str()));
        auto *request = adb_unbindVirtualVolume_create_with_values(call.env, list, "Normal");
        // The handler is expected to return null for an accepted and for a refused request alike.
        // The outcome has to be read from the message context, either as a body or as a fault.
        EXPECT_EQ(ws2vasa_unbindVirtualVolume(call.env, call.msg_ctx, request,
                                              call.as<axis2_skel_vasaService_unbindVirtualVolume_fault>()),
                  nullptr);
        adb_unbindVirtualVolume_free(request, call.env);
        // Callers that expect a refusal pass a pointer to receive the fault kind. For the others,
        // a refusal shows as an empty body.
        if (fault) *fault = call.fault();
        return keep(call.body());
    }
    // unbindAllVirtualVolumesFromHost (null uuid: none sent); the fault kind, "" on success with an
    // empty body.
    std::string unbind_all(const Vasa_HttpCookies &c, const char *uuid) {
        HandlerCall call(c.sessionId);
        auto *request = adb_unbindAllVirtualVolumesFromHost_create_with_values(call.env, uuid);
        // This operation has no reply element, so the handler returns a status. Success means an
        // envelope with an empty body, and failure means a fault and no envelope at all.
        const axis2_status_t status = ws2vasa_unbindAllVirtualVolumesFromHost(
            call.env, call.msg_ctx, request, call.as<axis2_skel_vasaService_unbindAllVirtualVolumesFromHost_fault>());
        adb_unbindAllVirtualVolumesFromHost_free(request, call.env);
        if (status == AXIS2_SUCCESS) {
            EXPECT_TRUE(call.has_envelope() && call.body().empty());
            return "";
        }
        EXPECT_FALSE(call.has_envelope());
        return call.fault();
    }
    std::string unbind_everywhere(const std::vector<std::string> &ids) {
        HandlerCall call(cookies.sessionId);
        auto *list = axutil_array_list_create(call.env, 2);
        // The list gets copies made with the environment's allocator, because the strings behind
        // c_str() still belong to ids.
        for (const std::string &id : ids) axutil_array_list_add(list, call.env, axutil_strdup(call.env, id.c_str()));
        auto *request = adb_unbindVirtualVolumeFromAllHost_create_with_values(call.env, list);
        EXPECT_EQ(ws2vasa_unbindVirtualVolumeFromAllHost(
                      call.env, call.msg_ctx, request,
                      call.as<axis2_skel_vasaService_unbindVirtualVolumeFromAllHost_fault>()),
                  nullptr);
        adb_unbindVirtualVolumeFromAllHost_free(request, call.env);
        return keep(call.body());
    }
    std::string keep(const std::string &body) {
        // A refused call has no body, and an empty string is not a document that could be
        // validated.
        if (!body.empty()) bodies.push_back(body);
        return body;
    }
    std::vector<std::string> bodies;
};

TEST_F(UnbindSoap, HandlesTwiceThenEveryVolumeOfEachHost) {
    const Vasa_HttpCookies c = esx1();
    const std::string first = unbind(c, {{naa("01"), "0xD20F42410000"}, {naa("03"), "0xD20F42410000"}});
    EXPECT_NE(first.find("unbindVirtualVolumeResponse"), std::string::npos) << first;
    // The text matches start tags only, since an end tag has a slash after the bracket. One hit
    // therefore equals one item.
    EXPECT_EQ(count_of(first, "<n:return"), 2u) << first;
    EXPECT_EQ(count_of(first, "errorResult"), 2u) << "the second item's, start and end: " << first;
    EXPECT_NE(first.find("Invalid vvolId or vvolSecondaryId"), std::string::npos) << first;
    std::vector<std::string> now = exports();
    EXPECT_EQ(std::find(now.begin(), now.end(), "dat-a>esx1:1000001+"), now.end());
    EXPECT_NE(std::find(now.begin(), now.end(), "dat-a>esx10:1000001+"), now.end());
    // Twice: the item succeeds again, with nothing left to remove.
    const std::string again = unbind(c, {{naa("01"), "0xD20F42410000"}});
    EXPECT_EQ(count_of(again, "<n:return"), 1u) << again;
    EXPECT_EQ(count_of(again, "errorResult"), 0u) << again;
    // Comparing with the list taken before the repeated call shows that it removed nothing,
    // esx10's export of dat-a included.
    EXPECT_EQ(exports(), now);

    // The session's own host (no uuid sent), then another host's uuid.
    EXPECT_EQ(unbind_all(c, nullptr), "");
    now = exports();
    // The colon after the name keeps exports to esx10 out of the count.
    EXPECT_EQ(std::count_if(now.begin(), now.end(), [](const std::string &e) { return e.find(">esx1:") != e.npos; }), 1)
        << "only plain's ordinary LUN";
    EXPECT_TRUE(bindings("3").empty() && bindings("6").empty());
    // esx1's session unbinds another host here. esx10 still has dat-a and dat-b at this point, and
    // dat-a's record holds only esx10 after the first request.
    EXPECT_EQ(unbind_all(c, kEsx10), "");
    EXPECT_EQ(exports(), (std::vector<std::string>{"foreign>esx10:1000004+", "dat-e>esx2:1000007+", "plain>esx1:5"}));
    for (const char *id : {"1", "2", "3", "6"}) EXPECT_TRUE(bindings(id).empty()) << id;

    // A vCenter session has no host to fall back on when no uuid is sent, so the result is the
    // same as for the empty uuid in the direct call.
    EXPECT_EQ(unbind_all(cookies, nullptr), "NotFound");
    EXPECT_EQ(unbind_all(cookies, "esx2"), "InvalidArgument");
    std::string fault;
    // The handle is a valid one for dat-e, so the refusal is due to the vCenter session. It
    // arrives as a fault with an empty body, which adds nothing to the schema check.
    EXPECT_EQ(unbind(cookies, {{naa("07"), "0xD20F42470000"}}, &fault), "");
    EXPECT_EQ(fault, "NotImplemented");
}

TEST_F(UnbindSoap, AVolumeFromBothHostsItIsBoundTo) {
    // The second id names the ordinary volume plain, so the reply holds one success and one error
    // item.
    const std::string body = unbind_everywhere({naa("01"), naa("05")});
    EXPECT_NE(body.find("unbindVirtualVolumeFromAllHostResponse"), std::string::npos) << body;
    EXPECT_EQ(count_of(body, "<n:return"), 2u) << body;
    EXPECT_NE(body.find("vvolId not found"), std::string::npos) << body;
    // A result of 0 would mean that the text begins with "dat-a>", so this demands that dat-a is
    // exported to no host.
    for (const std::string &e : exports()) EXPECT_NE(e.rfind("dat-a>", 0), 0u) << e;
    EXPECT_TRUE(bindings("1").empty());
    for (const std::string &kv : keys("1")) EXPECT_NE(kv.rfind("VP-IN-", 0), 0u) << kv;
}

}  // namespace
