// The storage DRS and statistics operations against the simulated array, and their handlers in
// process: the answers valid against vasa.xsd, the refusals made before the cookies are read.
#include <gtest/gtest.h>

#include "discovery_test_support.h"
#include "log_capture.h"
#include "sim_volumes.h"
#include "vasa_statistics/vasa_statistics.h"
#include "vasa_storage_drs/vasa_storage_drs.h"
#include "vvol_soap_support.h"
#include "ws2vasa_base_profile.h"
#include "ws2vasa_statistics_profile.h"

namespace {

using vvsoap::Call;
using vvsoap::drop_cookie_header;
using vvsoap::serialized;

// Two CPGs; two volumes on cpgA, one on cpgB, and a copy of va1 whose snapshot space is on cpgB.
#define DRS_SEED                                                                                   \
    "system name=drsarray id=4949 sernum=1604949 wwn=2FF70002AC01355B\n"                           \
    "node pos=0 hname=drsnode0\n"                                                                  \
    "node pos=1 hname=drsnode1\n"                                                                  \
    "version name=OS internal_version=4.9.0.1\n"                                                   \
    "version name={System Manager} internal_version=4.9.1.49\n"                                    \
    "user name=u1 password=pw1 domain=all priv=super\n"                                            \
    "cpg name=cpgA id=1 uuid=22222222-0000-0000-0000-000000000001\n"                               \
    "cpg name=cpgB id=2 uuid=22222222-0000-0000-0000-000000000002\n"                               \
    "vv name=va1 id=10 usr_cpg_name=cpgA snp_cpg_name=cpgA wwn=60002AC0000000000000000A00004949\n" \
    "vv name=va2 id=11 usr_cpg_name=cpgA snp_cpg_name=cpgA wwn=60002AC0000000000000000B00004949\n" \
    "vv name=vb id=12 usr_cpg_name=cpgB snp_cpg_name=cpgB wwn=60002AC0000000000000000C00004949\n"  \
    "vv name=va1.copy id=13 usr_cpg_name=cpgA snp_cpg_name=cpgB copyofid=10 copyofname=va1"        \
    " wwn=60002AC0000000000000000D00004949\n"

// Each id is the seed's system id 4949, the kind vv and the volume's WWN from DRS_SEED. The WWN
// carries the volume's id in hexadecimal: va1 is 10, hence 0A, and the copy is 13, hence 0D.
// Change the seed and these together.
const std::string kVa1 = "4949:vv:60002AC0000000000000000A00004949";
const std::string kVa2 = "4949:vv:60002AC0000000000000000B00004949";
const std::string kVb = "4949:vv:60002AC0000000000000000C00004949";
const std::string kCopy = "4949:vv:60002AC0000000000000000D00004949";

class Drs : public discovery::DiscoveryTest {
protected:
    // The seed goes to the base fixture, so each test here starts from the same two CPGs and four
    // volumes, whatever an earlier test moved.
    Drs() : DiscoveryTest(DRS_SEED) {}
    // "" and the result, or "<kind>: <message>".
    std::string ask(const std::string &src, const std::string &dst, Vasa_EntityTypeEnum type = STORAGE_LUN,
                    bool *result = nullptr) {
        // Holds a defined value even when the operation refuses without writing it, since it is
        // copied to *result on both paths.
        bool value = false;
        Vasa_VASAFault fault;
        const bool ok = vasa_queryDrsMigrationCapabilityForPerformance(cookies, src, dst, type, value, fault);
        if (result) *result = value;
        if (ok) return value ? "true" : "false";
        // Number, message id and text are joined so that a single comparison checks all three. A
        // refusal begins with a number, so it can't be mistaken for "true" or "false".
        return std::to_string(fault.getFaultId()) + " " + fault.getMessageId() + ": " + fault.getMessage();
    }
    // Counts the commands that mention getvv, one per command however often the text occurs in it.
    // The count runs from the last clearLog(), so a test that needs an exact number clears the log
    // first.
    size_t getvvs() {
        size_t n = 0;
        for (const std::string &c : commands()) n += c.find("getvv") != std::string::npos;
        return n;
    }
};

// The full text of the plain refusal as ask() prints it. Rows refused for their entity type append
// " : Invalid entity type" to it.
const std::string kInvalid = std::to_string(INVALID_ARGUMENT) + " E0003: Invalid argument";

TEST_F(Drs, TheQuestionAndItsRefusals) {
    struct Case {
        const char *what;
        std::string src, dst;
        Vasa_EntityTypeEnum type;
        std::string answer;
        // Only false is asserted: such a row must be refused without a getvv command. For true the
        // count is left unchecked.
        bool reaches_array;
    };
    const std::string notFound = std::to_string(NOT_FOUND) + " E0003: Not found";
    // The answer is "true" when the two CPGs differ. The copy shows which CPG is compared: it has
    // user CPG cpgA and snapshot CPG cpgB, and it gives "true" against va2 on cpgA but "false"
    // against vb on cpgB. So a copy counts by its snapshot CPG.
    const Case cases[] = {
        {"two volumes of one CPG", kVa1, kVa2, STORAGE_LUN, "false", true},
        {"volumes of two CPGs", kVa1, kVb, STORAGE_LUN, "true", true},
        {"the other way round", kVb, kVa2, STORAGE_LUN, "true", true},
        {"a copy by its snapshot CPG", kCopy, kVa2, STORAGE_LUN, "true", true},
        {"a copy against its snapshot CPG's volume", kCopy, kVb, STORAGE_LUN, "false", true},
        {"the same id twice", kVa1, kVa1, STORAGE_LUN, kInvalid, false},
        {"a port id", "4949:fcp:20010002AC01355B", kVa1, STORAGE_LUN, kInvalid, false},
        {"a node id as destination", kVa1, "4949:node:1drsnode0", STORAGE_LUN, kInvalid, false},
        {"another array's id", "5050:vv:60002AC0000000000000000A00004949", kVa1, STORAGE_LUN,
         std::to_string(NOT_FOUND) + " E0003: Not found : There is no array object found for the specified Id.", false},
        {"no id at all", "", kVa1, STORAGE_LUN,
         std::to_string(INVALID_ARGUMENT) + " E0003: Invalid argument : Passed Uid is not valid", false},
        {"a file system", kVa1, kVb, STORAGE_FILESYSTEM, kInvalid + " : Invalid entity type", false},
        {"an array", kVa1, kVb, STORAGE_ARRAY, kInvalid + " : Invalid entity type", false},
        {"a missing volume", "4949:vv:60002AC0000000000000000F00004949", kVa1, STORAGE_LUN, notFound, true},
        {"a missing destination", kVa1, "4949:vv:60002AC0000000000000000F00004949", STORAGE_LUN, notFound, true},
        // Values that would reach the array's command line other than as one WWN.
        {"a brace", "4949:vv:x}{removevv y", kVa1, STORAGE_LUN, kInvalid, false},
        {"a brace in the destination", kVa1, "4949:vv:60002AC0000000000000000B00004949}", STORAGE_LUN, kInvalid, false},
        {"a blank", "4949:vv:60002AC0000000000000000A 00004949", kVa1, STORAGE_LUN, kInvalid, false},
        {"a line feed", kVa1, "4949:vv:60002AC00000000000\n00000B00004949", STORAGE_LUN, kInvalid, false},
        {"40 hexadecimal digits", "4949:vv:60002AC0000000000000000A000049490000000A", kVa1, STORAGE_LUN, kInvalid,
         false},
        {"an empty value", "4949:vv:", kVa1, STORAGE_LUN, kInvalid, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the getvv commands of earlier rows would be counted against a row that must
        // send none.
        h.sim.clearLog();
        EXPECT_EQ(ask(c.src, c.dst, c.type), c.answer);
        if (!c.reaches_array) {
            EXPECT_EQ(getvvs(), 0u) << "no volume read";
        }
    }
}

TEST_F(Drs, BothVolumesAreReadFreshFromTheArray) {
    // With the clock held, time passes only through vp_advance_clock() below, so the outcome
    // doesn't depend on how fast the test runs.
    vp_freeze_clock();
    // These two questions make sure that all three volumes have been looked up on their old CPGs,
    // so anything remembered from here would give the wrong answers after the move.
    ASSERT_EQ(ask(kVa1, kVb), "true");
    ASSERT_EQ(ask(kVa2, kVb), "true");
    // va1 moves to cpgB: the next question, a moment later, judges it by its new CPG.
    {
        // The lock lives only in this block, so it is released before the next ask() sends
        // commands to the simulator.
        auto lock = h.sim.modelLock();
        // Only the user CPGs are swapped; the snapshot CPGs stay as seeded. The next answers
        // therefore also show that a volume that is no copy is judged by its user CPG: va2 and vb
        // now share cpgA there, though vb's snapshot CPG is still cpgB.
        sim_find_volume(h.sim.model(), "va1")->fields["usr_cpg_name"] = "cpgB";
        sim_find_volume(h.sim.model(), "vb")->fields["usr_cpg_name"] = "cpgA";
    }
    vp_advance_clock(2);
    h.sim.clearLog();
    EXPECT_EQ(ask(kVa2, kVb), "false") << "the destination by its new CPG";
    EXPECT_EQ(ask(kVb, kVa1), "true") << "vb now on cpgA, va1 on cpgB";
    // The two questions name four volumes in all (va2, vb, vb, va1), yet three getvv commands are
    // expected. The count is exact, so a change in what is cached or read together shows up here
    // even if the answers stay right.
    EXPECT_EQ(getvvs(), 3u);
    // The clock functions take no fixture object, so their state outlives this test and has to be
    // put back for the tests that follow.
    vp_reset_clock();
}

TEST_F(Drs, ARefusedReadIsAStorageFault) {
    // The refusal is matched by text in the command, here the first volume read. The array's own
    // error text must come back inside the fault's message.
    h.sim.refuse(1, "getvv", "Error: the system is not ready");
    EXPECT_EQ(ask(kVa1, kVb), std::to_string(STORAGE_FAULT) +
                                  " E0003: Error has occurred. Details: Storage fault : "
                                  "Error: the system is not ready");
    h.sim.clearFaults();
    // Drops what the first half may have cached, so the second question has to go to the array
    // again.
    VasaCacheUtil::destroyInstance();
    // Matching on vb's WWN instead of on getvv lets the read of va1 succeed and refuses the one
    // for the destination.
    h.sim.refuse(1, "60002AC0000000000000000C00004949", "Error: the system is not ready");
    // Only the fault number is compared. Two characters are one digit and the blank, so this holds
    // while STORAGE_FAULT is a single-digit value.
    EXPECT_EQ(ask(kVa1, kVb).substr(0, 2), std::to_string(STORAGE_FAULT) + " ") << "the destination's read";
}

TEST_F(Drs, TheExStubAndTheSession) {
    Vasa_StorageDrsMigCapResult result;
    Vasa_VASAFault fault;
    // The cookies are empty, yet the answer is NOT_IMPLEMENTED and not INVALID_SESSION: the stub
    // answers without looking at the session. The same empty cookies given to the real operation
    // below do end in INVALID_SESSION.
    EXPECT_FALSE(vasa_queryDrsMigrationCapabilityForPerformanceEx(Vasa_HttpCookies(), {kVa1, kVb}, result, fault));
    EXPECT_EQ(fault.getFaultId(), NOT_IMPLEMENTED);
    EXPECT_EQ(fault.getMessage(), "Not implement");
    EXPECT_TRUE(result.nonRecommendedEntitySet.empty());
    bool value = true;
    EXPECT_FALSE(
        vasa_queryDrsMigrationCapabilityForPerformance(Vasa_HttpCookies(), kVa1, kVb, STORAGE_LUN, value, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
    // Covers both calls: neither the stub nor the refused session may send the array a command of
    // any kind, not just no getvv.
    EXPECT_EQ(h.sim.commandCount(), 0u);
}

// ---- the handlers --------------------------------------------------------------------------------

class DrsSoap : public Drs {
protected:
    // The bodies gathered during the test are checked together against the schema at its end. This
    // comes before the base TearDown() because it still uses h.root. A test that gathered none,
    // such as one that bypasses run(), skips the check.
    void TearDown() override {
        if (!bodies.empty()) vvsoap::expect_valid(bodies, h.root);
        Drs::TearDown();
    }
    // vvsoap::answer with the fixture's bodies.
    template <class... Args>
    std::string run(const std::string &sessionId, Args... args) {
        // Returns "" on success and otherwise the fault as "<name>: <message>", which is the form
        // the tests below compare. An empty sessionId stands for a request without a Cookie
        // header.
        return vvsoap::answer(bodies, sessionId, args...);
    }
    // A null argument leaves its element out of the request, which is not the same as sending an
    // empty one. The request isn't freed here: its free function is handed to run() along with it.
    std::string drs(const std::string &sessionId, const char *src, const char *dst, const char *type,
                    std::string *body = nullptr) {
        adb_queryDRSMigrationCapabilityForPerformance_t *r = adb_queryDRSMigrationCapabilityForPerformance_create(env);
        if (src) adb_queryDRSMigrationCapabilityForPerformance_set_srcUniqueId(r, env, src);
        if (dst) adb_queryDRSMigrationCapabilityForPerformance_set_dstUniqueId(r, env, dst);
        if (type) adb_queryDRSMigrationCapabilityForPerformance_set_entityType(r, env, type);
        return run(sessionId, r, ws2vasa_queryDRSMigrationCapabilityForPerformance,
                   adb_queryDRSMigrationCapabilityForPerformanceResponse_serialize,
                   adb_queryDRSMigrationCapabilityForPerformanceResponse_free,
                   adb_queryDRSMigrationCapabilityForPerformance_free, body);
    }
    // One environment serves all requests of a test. It is made with the fixture object and freed
    // in its destructor, which googletest runs after TearDown(), so it outlives everything built
    // with it.
    axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR);
    std::vector<std::string> bodies;

public:
    ~DrsSoap() override { axutil_env_free(env); }
};

TEST_F(DrsSoap, DrsHandler) {
    std::string body;
    EXPECT_EQ(drs(cookies.sessionId, kVa1.c_str(), kVb.c_str(), "StorageLun", &body), "");
    // Looks for the element's text between its tags, so the check doesn't depend on the element's
    // name or namespace prefix.
    EXPECT_NE(body.find(">true<"), std::string::npos) << body;
    EXPECT_EQ(drs(cookies.sessionId, kVa1.c_str(), kVa2.c_str(), "StorageLun", &body), "");
    EXPECT_NE(body.find(">false<"), std::string::npos) << body;
    const std::string refused = "InvalidArgument: Invalid argument";
    // Refused in the handler, before the cookies.
    for (const std::string &session : {std::string(), cookies.sessionId}) {
        SCOPED_TRACE(session.empty() ? "no Cookie header" : "a session");
        EXPECT_EQ(drs(session, kVa1.c_str(), kVb.c_str(), "StorageArray"), refused);
        EXPECT_EQ(drs(session, kVa1.c_str(), kVb.c_str(), nullptr), refused);
        // Type names are case-sensitive: only the first letter differs from the accepted
        // "StorageLun".
        EXPECT_EQ(drs(session, kVa1.c_str(), kVb.c_str(), "storageLun"), refused);
    }
    // The suffix tells who refused. "StorageFileSystem" passes the handler and is turned down by
    // the operation, which adds it, while "StorageArray" above is stopped in the handler with the
    // bare message.
    EXPECT_EQ(drs(cookies.sessionId, kVa1.c_str(), kVb.c_str(), "StorageFileSystem"),
              refused + " : Invalid entity type");
    EXPECT_EQ(drs(cookies.sessionId, nullptr, kVb.c_str(), "StorageLun"),
              "InvalidArgument: Invalid argument : Passed Uid is not valid")
        << "an absent source reaches the operation empty";
    EXPECT_EQ(drs(cookies.sessionId, "5050:vv:60002AC0000000000000000A00004949", kVb.c_str(), "StorageLun"),
              "NotFound: Not found : There is no array object found for the specified Id.");
    // A missing header and an unknown session are different faults: the first is a StorageFault
    // from reading the request, the second, below, an InvalidSession from the session check.
    EXPECT_EQ(drs("", kVa1.c_str(), kVb.c_str(), "StorageLun"),
              "StorageFault: ADB conversion error. Details: Http cookie header is NULL");
    // 15 is the length of "InvalidSession:", so the rest of the message is left open.
    EXPECT_EQ(drs("no-such-session", kVa1.c_str(), kVb.c_str(), "StorageLun").substr(0, 15), "InvalidSession:");

    adb_queryDrsMigrationCapabilityForPerformanceEx_t *ex = adb_queryDrsMigrationCapabilityForPerformanceEx_create(env);
    adb_queryDrsMigrationCapabilityForPerformanceEx_add_entityId(ex, env, kVa1.c_str());
    EXPECT_EQ(run(cookies.sessionId, ex, ws2vasa_queryDrsMigrationCapabilityForPerformanceEx,
                  adb_queryDrsMigrationCapabilityForPerformanceExResponse_serialize,
                  adb_queryDrsMigrationCapabilityForPerformanceExResponse_free,
                  adb_queryDrsMigrationCapabilityForPerformanceEx_free),
              "NotImplemented: Not implement");
}

// ---- statistics ----------------------------------------------------------------------------------

// One manifest: `entities` entity manifests of `type` (null: no entityTypeName), each with one
// counter holding the pairs.
adb_ArrayStatisticsManifest_t *manifest(const axutil_env_t *env, const char *type, int entities = 1,
                                        const std::vector<std::pair<const char *, const char *>> &pairs = {}) {
    // The caller owns the result. Adding it to a request hands it over, to be freed with that
    // request, so a manifest can be used in one request only; otherwise the caller frees it.
    adb_ArrayStatisticsManifest_t *m = adb_ArrayStatisticsManifest_create(env);
    adb_ArrayStatisticsManifest_set_arrayId(m, env, "4949:array:4949");
    for (int i = 0; i < entities; ++i) {
        adb_EntityStatisticsManifest_t *e = adb_EntityStatisticsManifest_create(env);
        // Leaving the name unset, not empty, is what lets a test send a manifest whose entity type
        // is absent.
        if (type) adb_EntityStatisticsManifest_set_entityTypeName(e, env, type);
        adb_EntityStatisticsManifest_set_pollingInterval(e, env, 60);
        adb_EntityStatisticsManifest_set_maxRetrievalSize(e, env, 10);
        adb_CounterInfo_t *c = adb_CounterInfo_create(env);
        // Counter ids run from 7, so two entities get 7 and 8 and can be told apart.
        adb_CounterInfo_set_counterId(c, env, 7 + i);
        // Pairs go in as listed, and a repeated name stays twice in the request.
        // TwoPairsOfOneNameKeepTheSecond depends on this order.
        for (const auto &p : pairs)
            adb_CounterInfo_add_nameValue(c, env, adb_NameValuePair_create_with_values(env, p.first, p.second));
        adb_EntityStatisticsManifest_add_counterInfo(e, env, c);
        adb_ArrayStatisticsManifest_add_entityStatisticsManifest(m, env, e);
    }
    return m;
}

TEST_F(DrsSoap, SetStatisticsContext) {
    // Calls the handler directly and not through run(), because this one returns a status and no
    // response object to serialize. It returns the fault text, "" on success, and consumes the
    // manifests, so each call needs new ones.
    auto set = [&](const std::string &session, std::vector<adb_ArrayStatisticsManifest_t *> manifests,
                   std::string *body = nullptr) {
        adb_setStatisticsContext_t *r = adb_setStatisticsContext_create(env);
        for (adb_ArrayStatisticsManifest_t *m : manifests)
            adb_setStatisticsContext_add_arrayStatisticsManifest(r, env, m);
        Call call(session);
        if (session.empty()) drop_cookie_header(call);
        const axis2_status_t status = ws2vasa_setStatisticsContext(
            call.env, call.msg_ctx, r, call.as<axis2_skel_vasaService_setStatisticsContext_fault>());
        // Tells an envelope with an empty body ("envelope:") from no envelope at all ("none"); a
        // plain body string would be empty in both cases.
        if (body) *body = call.has_envelope() ? "envelope:" + call.body() : "none";
        adb_setStatisticsContext_free(r, env);
        const std::string fault = call.fault();
        // Status and fault must agree: success exactly when no fault was set. This is checked on
        // each call, whatever the caller then compares.
        EXPECT_EQ(status == AXIS2_SUCCESS, fault.empty()) << fault;
        return fault;
    };
    std::string body;
    EXPECT_EQ(set(cookies.sessionId, {manifest(env, "StorageLun"), manifest(env, "StoragePort", 2)}, &body), "");
    EXPECT_EQ(body, "envelope:") << "an empty body";
    // A request without manifests is accepted, not treated as a missing argument.
    EXPECT_EQ(set(cookies.sessionId, {}, &body), "");
    EXPECT_EQ(set("no-such-session", {manifest(env, "StorageLun")}).substr(0, 15), "InvalidSession:");
    EXPECT_EQ(set("", {manifest(env, "StorageLun")}),
              "StorageFault: ADB conversion error. Details: Http cookie header is NULL");
    // The entity types are judged before the cookies.
    for (const std::string &session : {std::string(), cookies.sessionId}) {
        SCOPED_TRACE(session.empty() ? "no Cookie header" : "a session");
        EXPECT_EQ(set(session, {manifest(env, "storageLun")}), "InvalidArgument: Invalid argument");
        // The first manifest is valid, so the refusal shows that later manifests are judged too
        // and that one bad type refuses the whole request.
        EXPECT_EQ(set(session, {manifest(env, "StorageLun"), manifest(env, nullptr)}),
                  "InvalidArgument: Invalid argument");
    }
}

TEST_F(DrsSoap, TheStatisticsContextLogIsBounded) {
    Vasa_ArrayStatisticsManifest one;
    // The line feed would start a log line of the sender's choosing if the id were written as it
    // came.
    one.arrayId = "4949:array:4949\nforged line";
    Vasa_EntityStatisticsManifest entity;
    entity.entityTypeName = STORAGE_LUN;
    entity.counterInfo.resize(3);
    one.entityStatsManifest.push_back(entity);
    // One manifest has to fit in the log completely; ten thousand have to run into the limit.
    for (size_t manifests : {size_t(1), size_t(10000)}) {
        SCOPED_TRACE(manifests);
        const std::vector<Vasa_ArrayStatisticsManifest> all(manifests, one);
        Vasa_VASAFault fault;
        std::string out;
        const std::string log = vptest::logged([&] { EXPECT_TRUE(vasa_setStatisticsContext(cookies, all, fault)); });
        EXPECT_EQ(fault.getFaultId(), SUCCESS);
        size_t lines = 0;
        // Each log line of the operation names its source file, so counting that name counts the
        // lines and ignores those from other files.
        for (size_t at = log.find("vasa_statistics.cpp"); at != std::string::npos;
             at = log.find("vasa_statistics.cpp", at + 1))
            ++lines;
        EXPECT_LE(lines, size_t(kStatisticsContextLogLines));
        EXPECT_EQ(log.find("\nforged line"), std::string::npos);
        // The line feed must appear as the four characters \x0A, which keeps the id readable and
        // on one line.
        EXPECT_NE(log.find("4949:array:4949\\x0Aforged line"), std::string::npos) << log.substr(0, 2000);
        // One manifest with one entity and three counters takes 2 + 3 + 3 + 2 * 3 = 14 lines. As
        // the limit is checked above for this size too, kStatisticsContextLogLines can't go below
        // 14. The large request must instead say that lines were left out.
        if (manifests == 1)
            EXPECT_EQ(lines, 2u + 3u + 3u + 2u * 3u) << log;
        else
            EXPECT_NE(log.find("more lines left out"), std::string::npos);
    }
    // Without a session nothing of the request is logged.
    Vasa_VASAFault fault;
    const std::string log =
        vptest::logged([&] { EXPECT_FALSE(vasa_setStatisticsContext(Vasa_HttpCookies(), {one}, fault)); });
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
    EXPECT_EQ(log.find("forged"), std::string::npos);
}

TEST_F(DrsSoap, TwoPairsOfOneNameKeepTheSecond) {
    adb_ArrayStatisticsManifest_t *m =
        manifest(env, "StorageLun", 1, {{"unit", "ms"}, {"scope", "lun"}, {"unit", "us"}});
    Vasa_ArrayStatisticsManifest read;
    Vasa_VASAFault fault;
    // Calls the conversion by itself, without handler or session, to see the C++ structure it
    // fills.
    ASSERT_TRUE(ws2cpp_set_arrayStatsManifest(env, m, read, fault));
    ASSERT_EQ(read.entityStatsManifest.size(), 1u);
    const Vasa_EntityStatisticsManifest &e = read.entityStatsManifest[0];
    EXPECT_EQ(e.entityTypeName, STORAGE_LUN);
    EXPECT_EQ(e.pollingInterval, 60);
    EXPECT_EQ(e.maxRetrievalSize, 10);
    ASSERT_EQ(e.counterInfo.size(), 1u);
    EXPECT_EQ(e.counterInfo[0].counterId, 7);
    // Traced: unit=ms is stored, then scope=lun, then unit=us replaces ms. A plain std::map
    // insert() would keep the first value and fail here.
    EXPECT_EQ(e.counterInfo[0].nameValue, (std::map<std::string, std::string>{{"scope", "lun"}, {"unit", "us"}}));
    // This manifest was never added to a request, so nothing else frees it.
    adb_ArrayStatisticsManifest_free(m, env);
}

TEST_F(DrsSoap, TheThreeQueriesAreNotImplementedOnceTheCookiesRead) {
    const std::string cookieFault = "StorageFault: ADB conversion error. Details: Http cookie header is NULL";
    for (const std::string &session : {std::string("no-such-session"), cookies.sessionId, std::string()}) {
        SCOPED_TRACE(session.empty() ? "no Cookie header" : session);
        // "no-such-session" gets the same answer as a real session: the cookies must be readable,
        // but the session they name isn't checked before the refusal.
        const std::string expected = session.empty() ? cookieFault : "NotImplemented: Not implement";
        // Requests are built anew in each round because run() is given their free functions.
        adb_queryAssociatedStatisticsForEntity_t *entity = adb_queryAssociatedStatisticsForEntity_create(env);
        adb_queryAssociatedStatisticsForEntity_set_entityTypeName(entity, env, "StorageLun");
        adb_queryAssociatedStatisticsForEntity_add_entityId(entity, env, kVa1.c_str());
        EXPECT_EQ(run(session, entity, ws2vasa_queryAssociatedStatisticsForEntity,
                      adb_queryAssociatedStatisticsForEntityResponse_serialize,
                      adb_queryAssociatedStatisticsForEntityResponse_free, adb_queryAssociatedStatisticsForEntity_free),
                  expected);
        adb_queryAssociatedStatisticsManifestForArray_t *array =
            adb_queryAssociatedStatisticsManifestForArray_create(env);
        adb_queryAssociatedStatisticsManifestForArray_add_arrayStatisticsManifest(array, env,
                                                                                  manifest(env, "StorageLun"));
        EXPECT_EQ(run(session, array, ws2vasa_queryAssociatedStatisticsManifestForArray,
                      adb_queryAssociatedStatisticsManifestForArrayResponse_serialize,
                      adb_queryAssociatedStatisticsManifestForArrayResponse_free,
                      adb_queryAssociatedStatisticsManifestForArray_free),
                  expected);
        adb_queryBackingStoragePools_t *pools = adb_queryBackingStoragePools_create(env);
        adb_queryBackingStoragePools_add_storagePoolUniqueId(pools, env, "22222222-0000-0000-0000-000000000001");
        EXPECT_EQ(run(session, pools, ws2vasa_queryBackingStoragePools, adb_queryBackingStoragePoolsResponse_serialize,
                      adb_queryBackingStoragePoolsResponse_free, adb_queryBackingStoragePools_free),
                  expected);
        // A bad manifest is refused before the cookies.
        adb_queryAssociatedStatisticsManifestForArray_t *bad =
            adb_queryAssociatedStatisticsManifestForArray_create(env);
        // "Lun" is no entity type name. The expected fault is the same for all three sessions, so
        // even the request without a Cookie header gets this one and not cookieFault.
        adb_queryAssociatedStatisticsManifestForArray_add_arrayStatisticsManifest(bad, env, manifest(env, "Lun"));
        EXPECT_EQ(run(session, bad, ws2vasa_queryAssociatedStatisticsManifestForArray,
                      adb_queryAssociatedStatisticsManifestForArrayResponse_serialize,
                      adb_queryAssociatedStatisticsManifestForArrayResponse_free,
                      adb_queryAssociatedStatisticsManifestForArray_free),
                  "InvalidArgument: Invalid argument");
    }
    // Holds over all rounds: none of the three queries contacts the array, with a valid session or
    // without.
    EXPECT_EQ(h.sim.commandCount(), 0u);
}

}  // namespace
