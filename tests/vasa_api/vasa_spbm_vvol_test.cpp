// Compliance results of VVols made with createVirtualVolume from a CPG's capability profile and
// their storage profile updates, against the simulated array over TLS; the compliance handler's
// answers against the schema; the compliance result and capability instance builders' refusals.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "spbm_vvol_fixture.h"
#include "ws2vasa_profile_based_mgmt_profile.h"

namespace {

using namespace spbmt;

// Two volumes are made from the same profile: a keeps generation 0 and b is moved to 7, so the
// rows can vary the asked id and the asked generation separately. Results are compared as
// flattened texts, a fault being one text that starts with "fault: ".
TEST_F(SpbmVvolTest, ComplianceOfEachCase) {
    const std::string a = create(kCpgA), b = create(kCpgA);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    std::string error;
    // The key is written straight on the array, past the profile update call, so b keeps the
    // profile id kCpgA and differs from a in its generation alone. The rows that ask for 7 and 8
    // depend on this write.
    ASSERT_EQ(qortcl_setvv(cred(), volume(b).name, "-setkv {VP-SP-vmw-generationId=7}", error), QORTCL_SUCCESS)
        << error;
    // For a fault, expected holds the single fault text and no results, even if an object ahead of
    // the bad one could have been answered. commandsSent separates a refusal by argument check
    // from one that needed the array.
    struct Row {
        const char *what;
        std::vector<Vasa_ComplianceSubject> subjects;
        Texts expected;
        bool commandsSent;
    };
    // The fields are object, status, profile match and profile id. The id is the stored one when
    // nothing was asked to compare, otherwise the asked one: kOther at generation 0 against a
    // gives a mismatch that names kOther, not kCpgA.
    const std::string A = a + "|COMPLIANT|match|" + kCpgA;
    // An empty id or generation -1 turns the comparison off, and the stored id is reported as a
    // match. Otherwise id and generation must both be equal: b stores (kCpgA, 7), so asking
    // (kCpgA, 8) gives UNKNOWN and asking (kCpgA, 7) gives COMPLIANT. A volume without keys is
    // left out when no id was asked and is a mismatch when one was.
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
        // Creating the volumes and the earlier rows sent commands too; without clearing here,
        // commandsSent would be true for the rows that must stop early.
        h.sim.clearLog();
        EXPECT_EQ(compliance(row.subjects), row.expected);
        // Ids are checked across the subjects before the first read: "naa.123" in the second
        // subject has to stop the call although the first subject is good. An id that is well
        // formed but gone can only be found out by asking, so that row does send commands.
        EXPECT_EQ(!commands().empty(), row.commandsSent) << commands().size();
        // Compliance only reads.
        for (const std::string &c : commands())
            EXPECT_TRUE(c.rfind("{getvv", 0) == 0 || c.rfind("{getkeyvalues", 0) == 0) << c;
    }
}

// A read that the array refuses must end the call with a fault, not with an UNKNOWN result, which
// would look like a real answer about the profile.
TEST_F(SpbmVvolTest, AFailedReadIsAStorageFault) {
    const std::string a = create(kCpgA);
    // The text inside the braces is the array's own message, and the test expects to find it again
    // inside the fault message.
    answer("getkeyvalues", "1 {key-value store offline}\n");
    Vasa_VASAFault fault;
    std::vector<Vasa_ComplianceResult> results;
    EXPECT_FALSE(vasa_queryComplianceResult(cookies, {subject("", -1, {a})}, results, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    EXPECT_NE(fault.getMessage().find("key-value store offline"), std::string::npos) << fault.getMessage();
    Vasa_HttpCookies stranger;
    // The subject stays the same and just the session id is bad, so INVALID_SESSION can come from
    // nothing else. The fault object is reused, so the call must also overwrite the STORAGE_FAULT
    // of the first one.
    stranger.sessionId = "not-a-session";
    EXPECT_FALSE(vasa_queryComplianceResult(stranger, {subject("", -1, {a})}, results, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
}

// ---- the handler ----

TEST_F(SpbmVvolTest, TheHandlersAnswers) {
    const std::string a = create(kCpgA);
    // Sends the subjects through the handler as a request object and gives back either the
    // response as XML or a text that starts with "fault: ". A null response is the sign of
    // failure; the fault is then read from the call.
    auto call_with = [&](const std::vector<Vasa_ComplianceSubject> &subjects, bool ownSession) {
        vvsoap::Call call(ownSession ? cookies.sessionId : "not-a-session");
        auto *request = adb_queryComplianceResult_create(call.env);
        for (const Vasa_ComplianceSubject &s : subjects) {
            adb_ComplianceSubject_t *adb = adb_ComplianceSubject_create(call.env);
            // Generation -1 and an empty id are turned into elements that are left out. This way
            // the handler has to supply the values for "do not compare" itself when a client sends
            // neither.
            if (s.generationId != -1) adb_ComplianceSubject_set_generationId(adb, call.env, s.generationId);
            if (!s.profileId.empty()) adb_ComplianceSubject_set_profileId(adb, call.env, s.profileId.c_str());
            for (const std::string &id : s.objectId) adb_ComplianceSubject_add_objectId(adb, call.env, id.c_str());
            adb_queryComplianceResult_add_compliance(request, call.env, adb);
        }
        auto *response = ws2vasa_queryComplianceResult(
            call.env, call.msg_ctx, request, call.as<axis2_skel_vasaService_queryComplianceResult_fault>());
        // Freed ahead of the null check, so both ways out are covered. The response is serialized
        // after this point and therefore must not borrow memory from the request.
        adb_queryComplianceResult_free(request, call.env);
        if (!response) return "fault: " + call.fault();
        const std::string xml = vvsoap::serialized(call.env, response, adb_queryComplianceResultResponse_serialize,
                                                   adb_queryComplianceResultResponse_free);
        // Faults have returned by now, so successful responses alone are collected.
        bodies.push_back(xml);
        return xml;
    };
    // The first subject asks for no comparison and comes out compliant; the second asks for an id
    // that a volume without keys cannot match and comes out unknown. One response thus shows both
    // statuses.
    const std::string xml = call_with({subject("", -1, {a}), subject(kOther, 2, {kBare})}, true);
    // The text matches the opening and the closing tag alike, so two results give 2 * 2 = 4 hits.
    EXPECT_EQ(vvsoap::count_of(xml, ":return>"), 2u * 2) << xml;
    EXPECT_NE(xml.find("checkTime>"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">compliant<"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">unknown<"), std::string::npos) << xml;
    EXPECT_NE(xml.find(std::string(">") + kCpgA + "<"), std::string::npos) << xml;
    EXPECT_NE(xml.find("operationProgress>0<"), std::string::npos) << xml;
    // Values that are not set must leave no element behind, not even an empty one, which is why
    // the bare name is searched without a bracket.
    EXPECT_EQ(xml.find("operationETA"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("violatedPolicy"), std::string::npos) << xml;
    // Nothing to report: a response without return elements.
    const std::string none = call_with({subject("", -1, {kBare})}, true);
    // The bare word would also catch an empty, self-closed return element, which ":return>" would
    // not.
    EXPECT_EQ(none.find("return"), std::string::npos) << none;
    // The handler's texts carry the fault's name ahead of the message: "fault: NotFound: Not
    // found" here, where the direct call in the first test gives "fault: Not found".
    EXPECT_EQ(call_with({}, true), "fault: InvalidArgument: Invalid argument");
    EXPECT_EQ(call_with({subject("", -1, {"naa.12"})}, true), "fault: NotFound: Not found");
    EXPECT_EQ(call_with({subject("", -1, {a, kGone})}, true), "fault: NotFound: Not found");
    EXPECT_EQ(call_with({subject("", -1, {a})}, false), "fault: InvalidSession: Invalid session");
}

// ---- the builders ----

struct Env {
    // Objects made with this environment have to be freed while it lives. A test declares it
    // first, so it is destroyed last.
    axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR);
    ~Env() { axutil_env_free(env); }
};

// Makes three shapes: complete, a constraint with an empty property list, and a capability with an
// empty constraint list. withConstraint is looked at first, so when it is false withProperty has
// no effect.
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

// These tests feed hand-made results to the builders, which reaches combinations that the volumes
// above do not produce.
class ComplianceBuilders : public ScratchRootTest {};

TEST_F(ComplianceBuilders, RefusalsAndTheirMessages) {
    Env e;
    Vasa_AnyType none;
    pbt::Profile values;  // owns the typed values below
    // Each prop call adds one capability, so made[0] is zeroDetect and made[1] is cpg with an
    // empty text. The latter is kept for the last check, where an empty text must be told from
    // absent data.
    values.prop("zeroDetect", pbt::str("Enabled")).prop("cpg", pbt::str(""));
    const std::vector<Vasa_CapabilityInstance> &made = values.p.constraints.subProfiles[0].capability;
    const Vasa_AnyType enabled = made[0].constraint[0].propertyInstance[0].value;
    const Vasa_AnyType empty = made[1].constraint[0].propertyInstance[0].value;
    // The profile id stays unset and the progress is -1; the written XML must contain neither. A
    // case then varies the time, the status and the policies.
    auto result = [&](time_t checkTime, Vasa_ComplianceStatusEnum status, std::vector<Vasa_PolicyStatus> policies) {
        Vasa_ComplianceResult r;
        r.checkTime = checkTime;
        r.complianceStatus = status;
        r.objectId = kBare;
        r.operationalStatus.operationProgress = -1;
        r.violatedPolicy = policies;
        return r;
    };
    // The two cases with an empty list expect this same text followed by the name of the list, so
    // the common part is kept in one place.
    const std::string nil = "ADB conversion error. Details: Nil value found in non-nillable property";
    // The bad capability stands first in one case and behind a good one in two others. A builder
    // that looked at the first of the pair alone would let those two through, and by then it has
    // already built part of the policy.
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
        // Starts as null so that the refused cases can show it was left that way.
        axutil_array_list_t *list = nullptr;
        const bool built = ws2cpp_create_adbComplianceResList(e.env, {c.result}, &list, fault);
        EXPECT_EQ(built, c.message.empty());
        if (!built) {
            // A refusal must not hand out a partly filled list: the caller would have no sign that
            // it is incomplete and nobody to free it.
            EXPECT_EQ(list, nullptr);
            EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
            EXPECT_EQ(fault.getMessageId(), "CE0009");
            EXPECT_EQ(fault.getMessage(), c.message);
            continue;
        }
        // The list becomes part of the response, and the response goes to serialized together with
        // its free function, so the test releases neither by itself.
        auto *response = adb_queryComplianceResultResponse_create_with_values(e.env, list);
        written.push_back(vvsoap::serialized(e.env, response, adb_queryComplianceResultResponse_serialize,
                                             adb_queryComplianceResultResponse_free));
    }
    // Two cases expect no message: written[0] is the violated policy and written[1] the result
    // without one. The test has to stop here if the count differs, since both are indexed below.
    ASSERT_EQ(written.size(), 2u);
    // No progress for -1, no profile id for an empty one, the violated policy's two values.
    EXPECT_EQ(written[0].find("operationProgress"), std::string::npos) << written[0];
    EXPECT_EQ(written[0].find("profileId"), std::string::npos) << written[0];
    // One currentValue element gives two hits, its opening and closing tag, while ">Enabled<" hits
    // once for each of the policy's two capabilities.
    EXPECT_EQ(vvsoap::count_of(written[0], "currentValue>"), 2u) << written[0];
    EXPECT_EQ(vvsoap::count_of(written[0], ">Enabled<"), 2u) << written[0];
    EXPECT_EQ(written[1].find("violatedPolicy"), std::string::npos) << written[1];
    // A writable array and not a literal, because mkdtemp puts the chosen name in place of the X
    // characters.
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
    // Unlike the "property without data" case, the type and the data are present here, just with
    // no characters. The build therefore succeeds, and the value is left out instead of raising
    // the nil fault.
    ASSERT_TRUE(ws2cpp_create_adbPropertyInstance(e.env, blank, &object, fault));
    EXPECT_EQ(adb_PropertyInstance_get_value(object, e.env), nullptr);
    adb_PropertyInstance_free(object, e.env);
}

// ---- the profile update ----

const char kU1[] = "55555555-0000-0000-0000-000000000001";
const char kU2[] = "55555555-0000-0000-0000-000000000002";
// The tests use this id for updates and not for creating volumes, so finding it among the stored
// keys proves that the update wrote them.
const char kU3[] = "55555555-0000-0000-0000-000000000003";

using SpbmUpdateTest = SpbmVvolTest;

// The rows run in order on three shared volumes. Each accepted row works on a different one, and
// the accepted row for the data volume comes last, so the refused rows before it still meet that
// volume as it was created.
TEST_F(SpbmUpdateTest, UpdateCases) {
    const std::string data = create(kCpgA);
    pbt::Profile dedupProfile, configProfile;
    dedupProfile.id(kU1, 1).prop("cpg", pbt::str("cpgS")).prop("dedup", pbt::str("Enabled"));
    configProfile.id(kU2, 1).prop("cpg", pbt::str("cpgS"));
    const std::string dedup = create_from(dedupProfile, VVOL_DATA), config = create_from(configProfile, VVOL_CONFIG);
    // The rows for dedup and config volumes prove nothing if creation chose another kind, so the
    // kinds are checked first.
    ASSERT_EQ(volume(dedup).tdvv, "1");
    ASSERT_EQ(volume(config).name.substr(0, 3), "cfg");

    struct Row {
        const char *what;
        std::string vvolId;
        std::function<void(pbt::Profile &)> make;
        std::string expected;
        Texts keysAfter;  // the VP-SP- keys after the row; empty: as before
    };
    const std::string id3 = std::string("VP-SP-vmw-profileId=") + kU3;
    // The fault tells the kinds of refusal apart: "Not supported" for a well-formed profile that
    // this volume cannot follow, "Invalid profile" for one that is wrong by itself, "Not found"
    // for the VVol id. In the accepted rows keysAfter is the full set, so keys of the old profile
    // that the new one does not name must be gone.
    const Row rows[] = {
        {"another cpg", data, [](pbt::Profile &p) { p.id(kU3, 1).prop("cpg", pbt::str("cpgS")); },
         "fault: Not supported", {}},
        {"another snapshot cpg", data, [](pbt::Profile &p) { p.id(kU3, 1).prop("snapCpg", pbt::str("cpgS")); },
         "fault: Not supported", {}},
        {"thick for a thin volume", data,
         [](pbt::Profile &p) { p.id(kU3, 1).prop("spaceEfficiency", pbt::str("Thick")); }, "fault: Not supported", {}},
        {"dedup for a data volume without", data,
         [](pbt::Profile &p) { p.id(kU3, 1).prop("dedup", pbt::str("Enabled")); },
         "fault: Not supported", {}},
        {"the null profile", data, [](pbt::Profile &) {}, "fault: Invalid profile", {}},
        {"zero detect Maybe", data, [](pbt::Profile &p) { p.id(kU3, 1).prop("zeroDetect", pbt::str("Maybe")); },
         "fault: Invalid profile", {}},
        {"an id that is no uuid", data, [](pbt::Profile &p) { p.id("gold}{removevv", 1); }, "fault: Invalid profile",
         {}},
        {"a malformed VVol id", "naa.12", [](pbt::Profile &p) { p.id(kU3, 1); }, "fault: Not found", {}},
        {"no such VVol", kGone, [](pbt::Profile &p) { p.id(kU3, 1); }, "fault: Not found", {}},
        {"thin dedup volume asking zero detect", dedup,
         [](pbt::Profile &p) {
             // zeroDetect is asked ahead of dedup here but ends up behind it: cpg and dedup have
             // had their keys since creation and are overwritten in place, while zeroDetect is new
             // and is appended.
             p.id(kU3, 2).prop("cpg", pbt::str("cpgS")).prop("zeroDetect", pbt::str("Enabled"));
             p.prop("dedup", pbt::str("Enabled"));
         },
         "ok",
         // Rewritten keys keep their place, a new one comes last.
         {id3, "VP-SP-vmw-generationId=2", "VP-SP-vexa-cpg=cpgS", "VP-SP-vexa-dedup=Enabled",
          "VP-SP-vexa-zeroDetect=Enabled"}},
        {"dedup on a config volume passes rule 4", config,
         [](pbt::Profile &p) { p.id(kU3, 3).prop("dedup", pbt::str("Enabled")); }, "ok",
         {id3, "VP-SP-vmw-generationId=3", "VP-SP-vexa-dedup=Enabled"}},
        {"no constraints: only the id and generation", data, [](pbt::Profile &p) { p.id(kU3, 4); }, "ok",
         {id3, "VP-SP-vmw-generationId=4"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        pbt::Profile profile;
        row.make(profile);
        // Keys can be read for an existing volume only. "naa.12" drops out by its length, but
        // kGone has the form of a good id and needs its own test.
        const bool real = row.vvolId.size() == 36 && row.vvolId != kGone;
        const Texts before = real ? sp_keys(row.vvolId) : Texts();
        h.sim.clearLog();
        EXPECT_EQ(update(row.vvolId, profile), row.expected);
        const Texts sent = setvvs();
        if (row.expected != "ok") {
            // A refusal has to come before the first write. The message part is evaluated on
            // failure alone, so front() is not called on an empty list.
            EXPECT_TRUE(sent.empty()) << sent.front();
            if (real) {
                EXPECT_EQ(sp_keys(row.vvolId), before);
            }
            continue;
        }
        EXPECT_EQ(sp_keys(row.vvolId), row.keysAfter);
        // The dedup volume asks for zero detect and still must get no policy command: there the
        // wish is recorded as a key and the volume itself is left alone.
        for (const std::string &c : sent) EXPECT_EQ(c.find("-pol"), std::string::npos) << c;
        // The new keys before any removal.
        ASSERT_FALSE(sent.empty());
        // rfind limited to position 0 is a test for a prefix. The profile id leads the keys of the
        // first command sent.
        EXPECT_EQ(sent.front().rfind("{setvv -setkv {VP-SP-vmw-profileId=", 0), 0u) << sent.front();
    }
    Vasa_VASAFault fault;
    Vasa_HttpCookies stranger;
    stranger.sessionId = "not-a-session";
    Vasa_TaskInfo task;
    pbt::Profile any;
    any.id(kU3, 1);
    // The volume exists and the profile is well formed, so the refusal can be due to the session
    // alone.
    EXPECT_FALSE(vasa_updateStorageProfileForVirtualVolume(stranger, data, any, "", task, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
}

TEST_F(SpbmUpdateTest, ASuccessfulUpdateIsCompliantAtItsGeneration) {
    const std::string data = create(kCpgA);
    // The profile asks for Disabled, so zero detect must be on beforehand; otherwise no policy
    // command would be due and the expected list below would not hold.
    ASSERT_EQ(volume(data).isPolZeroPageDetect, "1");
    const std::string name = volume(data).name;
    pbt::Profile profile;
    profile.id(kU3, 5).prop("cpg", pbt::str("cpgA")).prop("zeroDetect", pbt::str("Disabled"));
    Vasa_TaskInfo task;
    h.sim.clearLog();
    ASSERT_EQ(update(data, profile, &task), "ok");
    // The update is finished when the call returns: the task is already successful and has no
    // result object, so there is nothing to wait for.
    EXPECT_EQ(task.taskState, TASK_SUCCESS);
    EXPECT_NE(task.taskId.find(":ph:"), std::string::npos) << task.taskId;
    EXPECT_EQ(task.name, "updateStorageProfileForVirtualVolume");
    EXPECT_EQ(task.result, nullptr);
    // The policy, the new keys, then the removal of the old profile's other keys.
    EXPECT_EQ(setvvs(), (Texts{"{setvv -pol no_zero_detect -n " + name + "}\n",
                               "{setvv -setkv {VP-SP-vmw-profileId=" + std::string(kU3) +
                                   ",VP-SP-vmw-generationId=5,VP-SP-vexa-cpg=cpgA,"
                                   "VP-SP-vexa-zeroDetect=Disabled,} -n " +
                                   name + "}\n",
                               "{setvv -clrkey VP-SP-vexa-snapCpg -n " + name + "}\n",
                               "{setvv -clrkey VP-SP-vexa-dedup -n " + name + "}\n",
                               "{setvv -clrkey VP-SP-vmw-spaceEfficiency -n " + name + "}\n"}));
    EXPECT_EQ(volume(data).isPolZeroPageDetect, "0");
    EXPECT_EQ(sp_keys(data), (Texts{"VP-SP-vmw-profileId=" + std::string(kU3), "VP-SP-vmw-generationId=5",
                                    "VP-SP-vexa-cpg=cpgA", "VP-SP-vexa-zeroDetect=Disabled"}));
    // Reads back through the compliance query what the update stored. The pair (kCpgA, 0), which
    // matched this volume before the update, must now be a mismatch.
    EXPECT_EQ(compliance({subject(kU3, 5, {data})}), Texts{data + "|COMPLIANT|match|" + kU3});
    EXPECT_EQ(compliance({subject(kCpgA, 0, {data})}), Texts{data + "|UNKNOWN|mismatch|" + kCpgA});
}

// The update must judge the snapshot CPG by a fresh read. With the cached record it would still
// see the CPG from creation and refuse cpgS.
TEST_F(SpbmUpdateTest, TheRulesLookAtTheVolumeAsItIsNow) {
    const std::string data = create(kCpgA);
    // The volume is in the cache; then its snapshot CPG changes on the array.
    EXPECT_EQ(compliance({subject("", -1, {data})}).size(), 1u);
    std::string error;
    // The change goes directly to the array, so nothing tells the volume cache about it.
    ASSERT_EQ(qortcl_setvv(cred(), volume(data).name, "-snp_cpg cpgS", error), QORTCL_SUCCESS) << error;
    vp_advance_clock(2);
    pbt::Profile profile;
    profile.id(kU3, 1).prop("snapCpg", pbt::str("cpgS"));
    EXPECT_EQ(update(data, profile), "ok");
    pbt::Profile back;
    // The same rule from the other side: cpgA is refused because the volume has cpgS by now.
    back.id(kU3, 2).prop("snapCpg", pbt::str("cpgA"));
    EXPECT_EQ(update(data, back), "fault: Not supported");
    // Takes back the shift of 2, which would otherwise carry over into later tests.
    vp_reset_clock();
}

// The policy command is sent ahead of the keys. If the key write then fails, the policy has to be
// put back, or the volume would behave by the new profile while its keys still describe the old
// one.
TEST_F(SpbmUpdateTest, ARefusedKeyWriteLeavesTheOldProfileAndPolicy) {
    const std::string data = create(kCpgA);
    const std::string name = volume(data).name;
    const Texts before = sp_keys(data);
    ASSERT_EQ(volume(data).isPolZeroPageDetect, "1");
    pbt::Profile profile;
    profile.id(kU3, 1).prop("zeroDetect", pbt::str("Disabled"));

    // Makes the key write fail; the policy command before it goes through, so there is something
    // to undo.
    answer("-setkv", "1 {key-value store full}\n");
    h.sim.clearLog();
    const std::string refused = update(data, profile);
    EXPECT_EQ(refused.rfind("fault: Error has occurred. Details: Storage fault", 0), 0u) << refused;
    EXPECT_NE(refused.find("key-value store full"), std::string::npos) << refused;
    // The three are: policy off, the refused key write, policy on again. No -clrkey may follow a
    // refused write.
    EXPECT_EQ(setvvs().size(), 3u);
    EXPECT_EQ(setvvs().back(), "{setvv -pol zero_detect -n " + name + "}\n");
    EXPECT_EQ(sp_keys(data), before);
    EXPECT_EQ(volume(data).isPolZeroPageDetect, "1");

    // The policy cannot be set back either: the fault says so.
    answer("-setkv", "1 {key-value store full}\n");
    // This text does not occur in "-pol no_zero_detect", so the first policy change still succeeds
    // and the attempt to restore it is what fails.
    answer("-pol zero_detect", "1 {policy locked}\n");
    const std::string stuck = update(data, profile);
    EXPECT_NE(stuck.find("the zero-detect policy stays changed: policy locked"), std::string::npos) << stuck;
    EXPECT_EQ(sp_keys(data), before);
    // Keys and policy now disagree: the old profile is stored, but zero detect is off. The fault
    // text is how the caller learns of it.
    EXPECT_EQ(volume(data).isPolZeroPageDetect, "0");
}

// The volume stays a dedup volume, yet a profile that does not mention dedup is accepted for it,
// and the stored keys must then be exactly those of the new profile.
TEST_F(SpbmUpdateTest, AnEarlierDedupKeyGoesWithAnUpdateWithoutDedup) {
    pbt::Profile dedupProfile;
    dedupProfile.id(kU1, 1).prop("cpg", pbt::str("cpgS")).prop("dedup", pbt::str("Enabled"));
    const std::string dedup = create_from(dedupProfile, VVOL_DATA);
    const Texts made = sp_keys(dedup);
    // Without this the final comparison could pass although no dedup key had ever been there to
    // remove.
    EXPECT_NE(std::find(made.begin(), made.end(), "VP-SP-vexa-dedup=Enabled"), made.end());
    pbt::Profile plain;
    plain.id(kU2, 2).prop("cpg", pbt::str("cpgS"));
    EXPECT_EQ(update(dedup, plain), "ok");
    EXPECT_EQ(sp_keys(dedup), (Texts{"VP-SP-vmw-profileId=" + std::string(kU2), "VP-SP-vmw-generationId=2",
                                     "VP-SP-vexa-cpg=cpgS"}));
}

}  // namespace
