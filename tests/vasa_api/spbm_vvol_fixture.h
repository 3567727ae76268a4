// What the compliance and profile-update tests share: a simulated array of two CPGs outside any
// domain (cpgS able to dedup) and a volume without profile keys, a session of a user of every
// domain, VVols made with createVirtualVolume, and the calls with their answers as text.
#ifndef VP_TESTS_SPBM_VVOL_FIXTURE_H
#define VP_TESTS_SPBM_VVOL_FIXTURE_H

#include <string>
#include <vector>

#include "vasa_spbm/vasa_query_capability_profile.h"
#include "vasa_spbm/vasa_query_compliance_result.h"
#include "vasa_spbm/vasa_update_storage_profile_vvol.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vvol_soap_support.h"
#include "vvol_test_support.h"
#include "ws2vasa_common.h"

namespace spbmt {

inline const char kSeed[] =
    "system name=spbmarray id=5153 sernum=1605153\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "cpg name=cpgA id=1 uuid=33333333-0000-0000-0000-00000000000a sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    "cpg name=cpgS id=2 uuid=33333333-0000-0000-0000-00000000000b sdgrow.gargs={-t r1 -devtype SSD}"
    " sdgrow.glimit=0 shdvcnt=3\n"
    "vv name=bare id=40 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000040\n";

inline const char kCpgA[] = "33333333-0000-0000-0000-00000000000a";
inline const char kCpgS[] = "33333333-0000-0000-0000-00000000000b";
inline const char kOther[] = "44444444-0000-0000-0000-000000000001";
inline const char kBare[] = "naa.60AB0000000000000000000000000040";
inline const char kGone[] = "naa.60AB00000000000000000000000000FF";

using Texts = std::vector<std::string>;

inline Vasa_ComplianceSubject subject(const std::string &profileId, int64_t generation, const Texts &ids) {
    Vasa_ComplianceSubject s;
    s.profileId = profileId;
    s.generationId = generation;
    s.objectId = ids;
    return s;
}

class SpbmVvolTest : public VvolSessionTest {
protected:
    SpbmVvolTest() : VvolSessionTest(kSeed, true) {}
    void SetUp() override {
        VvolSessionTest::SetUp();
        if (HasFatalFailure()) return;
        vp_set_interval_ms(VP_IV_CREATEVV_POLL, 1);
    }
    void TearDown() override {
        vvsoap::expect_valid(bodies, h.root);
        VvolSessionTest::TearDown();
    }
    // A VVol of `type` made from the capability profile of the CPG with that uuid: its id.
    std::string create(const std::string &cpgUuid, Vasa_VVolTypeEnum type = VVOL_DATA) {
        std::vector<Vasa_StorageProfile> profiles;
        Vasa_VASAFault fault;
        EXPECT_TRUE(vasa_queryCapabilityProfile(cookies, {cpgUuid}, profiles, fault)) << fault.getMessage();
        const std::string id = profiles.empty() ? "" : create_from(profiles.front(), type);
        ws2cpp_free_storageProfileLst(profiles);
        return id;
    }
    // A VVol of `type` made from `profile`: its id.
    std::string create_from(const Vasa_StorageProfile &profile, Vasa_VVolTypeEnum type) {
        Vasa_TaskInfo task;
        Vasa_VASAFault fault;
        EXPECT_TRUE(vasa_createVirtualVolume(cookies, VasaSessionProfile::rootContainerId("5153"), type, profile, 1024,
                                             {{"VMW_VVolType", type == VVOL_CONFIG ? "Config" : "Data"}}, "", task,
                                             fault))
            << fault.getMessage();
        const std::string id = task.result ? *static_cast<std::string *>(task.result) : "";
        ws2cpp_free_taskInfo(task);
        h.sim.clearLog();
        return id;
    }
    // The array's record of the VVol.
    QorVVType volume(const std::string &vvolId) {
        std::vector<QorVVType> vvs;
        std::string error;
        EXPECT_EQ(qortcl_getvv_wwn(cred(), vvolId.substr(4), vvs, error), QORTCL_SUCCESS) << error;
        return vvs.empty() ? QorVVType() : vvs.front();
    }
    // "<object>|<status>|<mismatch>|<profile id>" per result, or "fault: <kind>".
    Texts compliance(const std::vector<Vasa_ComplianceSubject> &subjects) {
        std::vector<Vasa_ComplianceResult> results = {Vasa_ComplianceResult()};
        results.clear();
        Vasa_VASAFault fault;
        if (!vasa_queryComplianceResult(cookies, subjects, results, fault)) {
            EXPECT_TRUE(results.empty());
            return {"fault: " + fault.getFaultString()};
        }
        Texts out;
        for (const Vasa_ComplianceResult &r : results) {
            EXPECT_NE(r.checkTime, 0);
            EXPECT_TRUE(r.operationalStatus.healthy);
            EXPECT_EQ(r.operationalStatus.operationETA, 0);
            EXPECT_EQ(r.operationalStatus.operationProgress, 0);
            EXPECT_TRUE(r.violatedPolicy.empty());
            const char *status = r.complianceStatus == COMPLIANT            ? "COMPLIANT"
                                 : r.complianceStatus == COMPLIANCE_UNKNOWN ? "UNKNOWN"
                                                                            : "other";
            out.push_back(r.objectId + "|" + status + "|" + (r.profileMismatch ? "mismatch" : "match") + "|" +
                          r.profileId);
        }
        return out;
    }
    // "ok", or "fault: <message>".
    std::string update(const std::string &vvolId, const Vasa_StorageProfile &profile, Vasa_TaskInfo *out = nullptr,
                       const Vasa_HttpCookies *session = nullptr) {
        Vasa_TaskInfo task;
        Vasa_VASAFault fault;
        const bool ok =
            vasa_updateStorageProfileForVirtualVolume(session ? *session : cookies, vvolId, profile, "", task, fault);
        if (out) *out = task;
        if (!ok) {
            EXPECT_EQ(task.taskState, TASK_ERROR);
        }
        return ok ? "ok" : "fault: " + fault.getMessage();
    }
    // The volume's "VP-SP-" key-values as "key=value", in the array's order.
    Texts sp_keys(const std::string &vvolId) {
        Texts out;
        for (const std::string &kv : keys(volume(vvolId).id))
            if (kv.rfind("VP-SP-", 0) == 0) out.push_back(kv);
        return out;
    }
    // The setvv commands the array received since the log was cleared.
    Texts setvvs() {
        Texts out;
        for (const std::string &c : commands())
            if (c.rfind("{setvv", 0) == 0) out.push_back(c);
        return out;
    }
    Texts bodies;  // every answer, checked against the schema at the end
};

}  // namespace spbmt

#endif
