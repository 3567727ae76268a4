// Compliance results of VVols made with createVirtualVolume from a CPG's capability profile,
// against the simulated array over TLS; the compliance handler's answers against the schema; the
// compliance result and capability instance builders' refusals.
#include <string>
#include <vector>

#include "vasa_spbm/vasa_query_capability_profile.h"
#include "vasa_spbm/vasa_query_compliance_result.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vvol_soap_support.h"
#include "vvol_test_support.h"
#include "ws2vasa_common.h"
#include "ws2vasa_profile_based_mgmt_profile.h"

namespace {

const char kSeed[] =
    "system name=spbmarray id=5153 sernum=1605153\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "cpg name=cpgA id=1 uuid=33333333-0000-0000-0000-00000000000a sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    "cpg name=cpgS id=2 uuid=33333333-0000-0000-0000-00000000000b sdgrow.gargs={-t r1 -devtype SSD}"
    " sdgrow.glimit=0 shdvcnt=3\n"
    "vv name=bare id=40 usr_cpg_name=cpgA sizemb=1024 wwn=60AB0000000000000000000000000040\n";

const char kCpgA[] = "33333333-0000-0000-0000-00000000000a";
const char kCpgS[] = "33333333-0000-0000-0000-00000000000b";
const char kOther[] = "44444444-0000-0000-0000-000000000001";
const char kBare[] = "naa.60AB0000000000000000000000000040";
const char kGone[] = "naa.60AB00000000000000000000000000FF";

using Texts = std::vector<std::string>;

Vasa_ComplianceSubject subject(const std::string &profileId, int64_t generation, const Texts &ids) {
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
        Vasa_TaskInfo task;
        const bool made = !profiles.empty() &&
                          vasa_createVirtualVolume(cookies, VasaSessionProfile::rootContainerId("5153"), type,
                                                   profiles.front(), 1024, {{"VMW_VVolType", "Data"}}, "", task, fault);
        ws2cpp_free_storageProfileLst(profiles);
        EXPECT_TRUE(made) << fault.getMessage();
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
    Texts bodies;  // every answer, checked against the schema at the end
};

TEST_F(SpbmVvolTest, ComplianceOfEachCase) {
    const std::string a = create(kCpgA), b = create(kCpgA);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    std::string error;
    ASSERT_EQ(qortcl_setvv(cred(), volume(b).name, "-setkv {VP-SP-vmw-generationId=7}", error), QORTCL_SUCCESS)
        << error;
    struct Row {
        const char *what;
        std::vector<Vasa_ComplianceSubject> subjects;
        Texts expected;
        bool commandsSent;
    };
    const std::string A = a + "|COMPLIANT|match|" + kCpgA;
    const Row rows[] = {
        {"empty profile id: the stored id", {subject("", 0, {a})}, {A}, true},
        {"generation -1 and another id: the stored id", {subject(kOther, -1, {a})}, {A}, true},
        {"the stored generation 0", {subject(kCpgA, 0, {a})}, {A}, true},
        {"stored 7, asked 8", {subject(kCpgA, 8, {b})}, {b + "|UNKNOWN|mismatch|" + kCpgA}, true},
        {"stored 7, asked 7", {subject(kCpgA, 7, {b})}, {b + "|COMPLIANT|match|" + kCpgA}, true},
        {"another id at the stored generation", {subject(kOther, 0, {a})}, {a + "|UNKNOWN|mismatch|" + kOther}, true},
        {"no keys and no id: nothing to report", {subject("", 3, {kBare})}, {}, true},
        {"no keys and an id", {subject(kCpgA, 3, {kBare})}, {std::string(kBare) + "|UNKNOWN|mismatch|" + kCpgA}, true},
        {"two subjects, objects in order",
         {subject("", -1, {b, a}), subject(kCpgA, 0, {kBare})},
         {b + "|COMPLIANT|match|" + kCpgA, A, std::string(kBare) + "|UNKNOWN|mismatch|" + kCpgA},
         true},
        {"one malformed id among good ones: before any command",
         {subject("", -1, {a}), subject("", -1, {b, "naa.123"})},
         {"fault: Not found"},
         false},
        {"the second object gone: no result at all", {subject("", -1, {a, kGone})}, {"fault: Not found"}, true},
        {"no subject", {}, {"fault: Invalid argument"}, false},
        {"a subject without ids", {subject("", -1, {a}), subject("", -1, {})}, {"fault: Invalid argument"}, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        h.sim.clearLog();
        EXPECT_EQ(compliance(row.subjects), row.expected);
        EXPECT_EQ(!commands().empty(), row.commandsSent) << commands().size();
        // Compliance only reads.
        for (const std::string &c : commands())
            EXPECT_TRUE(c.rfind("{getvv", 0) == 0 || c.rfind("{getkeyvalues", 0) == 0) << c;
    }
}

TEST_F(SpbmVvolTest, AFailedReadIsAStorageFault) {
    const std::string a = create(kCpgA);
    answer("getkeyvalues", "1 {key-value store offline}\n");
    Vasa_VASAFault fault;
    std::vector<Vasa_ComplianceResult> results;
    EXPECT_FALSE(vasa_queryComplianceResult(cookies, {subject("", -1, {a})}, results, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_NE(fault.getMessage().find("key-value store offline"), std::string::npos) << fault.getMessage();
    Vasa_HttpCookies stranger;
    stranger.sessionId = "not-a-session";
    EXPECT_FALSE(vasa_queryComplianceResult(stranger, {subject("", -1, {a})}, results, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
}

// ---- the handler ----

TEST_F(SpbmVvolTest, TheHandlersAnswers) {
    const std::string a = create(kCpgA);
    auto call_with = [&](const std::vector<Vasa_ComplianceSubject> &subjects, bool ownSession) {
        vvsoap::Call call(ownSession ? cookies.sessionId : "not-a-session");
        auto *request = adb_queryComplianceResult_create(call.env);
        for (const Vasa_ComplianceSubject &s : subjects) {
            adb_ComplianceSubject_t *adb = adb_ComplianceSubject_create(call.env);
            if (s.generationId != -1) adb_ComplianceSubject_set_generationId(adb, call.env, s.generationId);
            if (!s.profileId.empty()) adb_ComplianceSubject_set_profileId(adb, call.env, s.profileId.c_str());
            for (const std::string &id : s.objectId) adb_ComplianceSubject_add_objectId(adb, call.env, id.c_str());
            adb_queryComplianceResult_add_compliance(request, call.env, adb);
        }
        auto *response = ws2vasa_queryComplianceResult(
            call.env, call.msg_ctx, request, call.as<axis2_skel_vasaService_queryComplianceResult_fault>());
        adb_queryComplianceResult_free(request, call.env);
        if (!response) return "fault: " + call.fault();
        const std::string xml = vvsoap::serialized(call.env, response, adb_queryComplianceResultResponse_serialize,
                                                   adb_queryComplianceResultResponse_free);
        bodies.push_back(xml);
        return xml;
    };
    const std::string xml = call_with({subject("", -1, {a}), subject(kOther, 2, {kBare})}, true);
    EXPECT_EQ(vvsoap::count_of(xml, ":return>"), 2u * 2) << xml;
    EXPECT_NE(xml.find("checkTime>"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">compliant<"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">unknown<"), std::string::npos) << xml;
    EXPECT_NE(xml.find(std::string(">") + kCpgA + "<"), std::string::npos) << xml;
    EXPECT_NE(xml.find("operationProgress>0<"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("operationETA"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("violatedPolicy"), std::string::npos) << xml;
    // Nothing to report: a response without return elements.
    const std::string none = call_with({subject("", -1, {kBare})}, true);
    EXPECT_EQ(none.find("return"), std::string::npos) << none;
    EXPECT_EQ(call_with({}, true), "fault: InvalidArgument: Invalid argument");
    EXPECT_EQ(call_with({subject("", -1, {"naa.12"})}, true), "fault: NotFound: Not found");
    EXPECT_EQ(call_with({subject("", -1, {a, kGone})}, true), "fault: NotFound: Not found");
    EXPECT_EQ(call_with({subject("", -1, {a})}, false), "fault: InvalidSession: Invalid session");
}

// ---- the builders ----

struct Env {
    axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR);
    ~Env() { axutil_env_free(env); }
};

Vasa_CapabilityInstance capability(Vasa_AnyType value, bool withProperty = true, bool withConstraint = true) {
    Vasa_CapabilityInstance c;
    c.capabilityId.id = "zeroDetect";
    c.capabilityId.nameSpace = "com.vexa.kelm.spbm";
    if (!withConstraint) return c;
    c.constraint.emplace_back();
    if (!withProperty) return c;
    Vasa_PropertyInstance p;
    p.id = "zeroDetect";
    p.value = value;
    c.constraint.back().propertyInstance.push_back(p);
    return c;
}

class ComplianceBuilders : public ScratchRootTest {};

TEST_F(ComplianceBuilders, RefusalsAndTheirMessages) {
    Env e;
    Vasa_AnyType none;
    pbt::Profile values;  // owns the typed values below
    values.prop("zeroDetect", pbt::str("Enabled")).prop("cpg", pbt::str(""));
    const std::vector<Vasa_CapabilityInstance> &made = values.p.constraints.subProfiles[0].capability;
    const Vasa_AnyType enabled = made[0].constraint[0].propertyInstance[0].value;
    const Vasa_AnyType empty = made[1].constraint[0].propertyInstance[0].value;
    auto result = [&](time_t checkTime, Vasa_ComplianceStatusEnum status, std::vector<Vasa_PolicyStatus> policies) {
        Vasa_ComplianceResult r;
        r.checkTime = checkTime;
        r.complianceStatus = status;
        r.objectId = kBare;
        r.operationalStatus.operationProgress = -1;
        r.violatedPolicy = policies;
        return r;
    };
    const std::string nil = "ADB conversion error. Details: Nil value found in non-nillable property";
    struct Case {
        const char *what;
        Vasa_ComplianceResult result;
        std::string message;  // "" when built
    } cases[] = {
        {"checkTime 0", result(0, COMPLIANT, {}), nil},
        {"COMPLIANCE_UNDEFINED", result(5, COMPLIANCE_UNDEFINED, {}),
         "ADB conversion error. Details: Invalid ComplianceStatus Enum"},
        {"a capability without constraints",
         result(5, NON_COMPLIANT, {{capability(enabled, true, false), capability(enabled)}}),
         nil + ", constraint list is empty"},
        {"a constraint without properties",
         result(5, NON_COMPLIANT, {{capability(enabled), capability(enabled, false)}}),
         nil + ", propertyInstance list is empty"},
        {"a property without data", result(5, NON_COMPLIANT, {{capability(enabled), capability(none)}}), nil},
        {"a violated policy", result(5, NON_COMPLIANT, {{capability(enabled), capability(enabled)}}), ""},
        {"no policy", result(5, COMPLIANCE_UNKNOWN, {}), ""},
    };
    Texts written;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Vasa_VASAFault fault;
        axutil_array_list_t *list = nullptr;
        const bool built = ws2cpp_create_adbComplianceResList(e.env, {c.result}, &list, fault);
        EXPECT_EQ(built, c.message.empty());
        if (!built) {
            EXPECT_EQ(list, nullptr);
            EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
            EXPECT_EQ(fault.getMessageId(), "CE0009");
            EXPECT_EQ(fault.getMessage(), c.message);
            continue;
        }
        auto *response = adb_queryComplianceResultResponse_create_with_values(e.env, list);
        written.push_back(vvsoap::serialized(e.env, response, adb_queryComplianceResultResponse_serialize,
                                             adb_queryComplianceResultResponse_free));
    }
    ASSERT_EQ(written.size(), 2u);
    // No progress for -1, no profile id for an empty one, the violated policy's two values.
    EXPECT_EQ(written[0].find("operationProgress"), std::string::npos) << written[0];
    EXPECT_EQ(written[0].find("profileId"), std::string::npos) << written[0];
    EXPECT_EQ(vvsoap::count_of(written[0], "currentValue>"), 2u) << written[0];
    EXPECT_EQ(vvsoap::count_of(written[0], ">Enabled<"), 2u) << written[0];
    EXPECT_EQ(written[1].find("violatedPolicy"), std::string::npos) << written[1];
    char dir[] = "/tmp/vp-compliance-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    vvsoap::expect_valid(written, dir);
    std::system((std::string("rm -rf '") + dir + "'").c_str());

    // An empty text: a property without value.
    Vasa_PropertyInstance blank;
    blank.id = "cpg";
    blank.value = empty;
    adb_PropertyInstance_t *object = nullptr;
    Vasa_VASAFault fault;
    ASSERT_TRUE(ws2cpp_create_adbPropertyInstance(e.env, blank, &object, fault));
    EXPECT_EQ(adb_PropertyInstance_get_value(object, e.env), nullptr);
    adb_PropertyInstance_free(object, e.env);
}

}  // namespace
