// Per-operation fault dispatchers: every declared fault of the 74 operations, the kinds an
// operation does not declare, and the fault objects themselves.
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "adb_vasa.h"
#include "ws2vasa_faults.h"
#include "ws2vasa_test_support.h"
#if __has_include("axis2_svc_skel_vasaService.h")
#include "axis2_svc_skel_vasaService.h"
#endif

namespace {

using Dispatcher = std::function<void(const axutil_env_t *, void *, Vasa_VASAFault &)>;

// Turns one operation into a map entry: the short name as key and a lambda that casts the untyped
// slot to that operation's own fault type. This lets the tests call all dispatchers through one
// signature and pass the address of a plain void pointer as the slot.
#define WS2VASA_TEST_ENTRY(short_op, op)                                                                 \
    {#short_op, [](const axutil_env_t *env, void *slot, Vasa_VASAFault &fault) {                         \
         ws2cpp_create_adbFault_##short_op(env, static_cast<axis2_skel_vasaService_##op##_fault *>(slot), \
                                           fault);                                                        \
     }},
// Filled from the same operation list as all_operations, so a new operation is picked up by both.
// A map silently drops a repeated key, which is why a test below also checks its size.
const std::map<std::string, Dispatcher> kDispatchers = {WS2VASA_OPERATION_FAULT_DISPATCHERS(WS2VASA_TEST_ENTRY)};
#undef WS2VASA_TEST_ENTRY

// The element object of each kind, written alone and freed.
struct ElementOps {
    const char *kind;
    // Returns a new node tree that the caller has to free; the element object itself stays alive.
    std::function<axiom_node_t *(void *, const axutil_env_t *)> serialize;
    // Releases the element object through the function of its own type. The void pointer must
    // therefore really be of the kind under which this entry is filed, since the cast checks
    // nothing.
    std::function<void(void *, const axutil_env_t *)> free;
};
// Pastes _serialize, _free and _t onto the element name, so one argument selects matching
// functions and type. The lambdas hide the differing types behind void pointers.
#define WS2VASA_TEST_ELEMENT(Enum, Kind, Element)                                                              \
    {Enum,                                                                                                     \
     {#Kind,                                                                                                   \
      [](void *e, const axutil_env_t *env) {                                                                   \
          return Element##_serialize(static_cast<Element##_t *>(e), env, nullptr, nullptr, AXIS2_TRUE, nullptr, \
                                     nullptr);                                                                 \
      },                                                                                                       \
      [](void *e, const axutil_env_t *env) { Element##_free(static_cast<Element##_t *>(e), env); }}},
// Keyed by the kind that is expected on the wire, not the kind the caller put into the fault: for
// an undeclared kind the lookup has to use STORAGE_FAULT. A kind without an entry makes at() throw
// in dispatch.
const std::map<Vasa_VASAFaultEnum, ElementOps> kElements = {
    WS2VASA_TEST_ELEMENT(INVALID_ARGUMENT, InvalidArgument, adb_InvalidArgumentE20)
    WS2VASA_TEST_ELEMENT(INVALID_CERTIFICATE, InvalidCertificate, adb_InvalidCertificateE10)
    WS2VASA_TEST_ELEMENT(INVALID_LOGIN, InvalidLogin, adb_InvalidLoginE1)
    WS2VASA_TEST_ELEMENT(LOST_ALARM, LostAlarm, adb_LostAlarmE4)
    WS2VASA_TEST_ELEMENT(LOST_EVENT, LostEvent, adb_LostEventE15)
    WS2VASA_TEST_ELEMENT(ACTIVATE_PROVIDER_FAILED, ActivateProviderFailed, adb_ActivateProviderFailedE21)
    WS2VASA_TEST_ELEMENT(INVALID_STATISTICS_CTX, InvalidStatisticsContext, adb_InvalidStatisticsContextE18)
    WS2VASA_TEST_ELEMENT(INVALID_SESSION, InvalidSession, adb_InvalidSessionE6)
    WS2VASA_TEST_ELEMENT(NOT_FOUND, NotFound, adb_NotFoundE17)
    WS2VASA_TEST_ELEMENT(NOT_IMPLEMENTED, NotImplemented, adb_NotImplementedE5)
    WS2VASA_TEST_ELEMENT(STORAGE_FAULT, StorageFault, adb_StorageFaultE12)
    WS2VASA_TEST_ELEMENT(INACTIVE_PROVIDER, InactiveProvider, adb_InactiveProviderE11)
    WS2VASA_TEST_ELEMENT(INCOMPATIBLE_VOLUME, IncompatibleVolume, adb_IncompatibleVolumeE19)
    WS2VASA_TEST_ELEMENT(INVALID_PROFILE, InvalidProfile, adb_InvalidProfileE14)
    WS2VASA_TEST_ELEMENT(NOT_CANCELLABLE, NotCancellable, adb_NotCancellableE7)
    WS2VASA_TEST_ELEMENT(NOT_SUPPORTED, NotSupported, adb_NotSupportedE16)
    WS2VASA_TEST_ELEMENT(OUT_OF_RESOURCE, OutOfResource, adb_OutOfResourceE2)
    WS2VASA_TEST_ELEMENT(PERMISSION_DENIED, PermissionDenied, adb_PermissionDeniedE0)
    WS2VASA_TEST_ELEMENT(RESOURCE_IN_USE, ResourceInUse, adb_ResourceInUseE3)
    WS2VASA_TEST_ELEMENT(SNAPSHOT_TOO_MANY, SnapshotTooMany, adb_SnapshotTooManyE8)
    WS2VASA_TEST_ELEMENT(TIMEOUT, Timeout, adb_TimeoutE9)
    WS2VASA_TEST_ELEMENT(TOO_MANY, TooMany, adb_TooManyE13)};
#undef WS2VASA_TEST_ELEMENT

// The generated row of every operation the dispatchers name.
std::vector<const Ws2cppOperationFaults *> all_operations() {
    // The rows belong to the generated table and only their addresses are collected, so the
    // pointers can be compared with later lookups.
    std::vector<const Ws2cppOperationFaults *> out;
// Each expansion is a complete if/else statement. An operation without a row is reported and left
// out, so the tests go on with the remaining rows and their totals fail as well.
#define WS2VASA_TEST_ROW(short_op, op)                                      \
    if (const Ws2cppOperationFaults *row = ws2cpp_find_operation_faults(#op)) \
        out.push_back(row);                                                   \
    else                                                                      \
        ADD_FAILURE() << #op << " has no row";
    WS2VASA_OPERATION_FAULT_DISPATCHERS(WS2VASA_TEST_ROW)
#undef WS2VASA_TEST_ROW
    return out;
}

// The texts that do not follow the rule "<Kind><joiner> by <Operation>".
const std::map<std::pair<std::string, std::string>, std::string> kTextExceptions = {
    {{"queryVirtualVolume", "InvalidSession"}, "Invalid Session fault by QueryVirtualVolume"},
    {{"queryVirtualVolumeInfo", "TooMany"}, "TooMany fault by QueryVirtualVolumeInfo"},
    {{"bindVirtualVolume", "TooMany"}, "TooMany fault by BindVirtualVolume"},
    {{"createVirtualVolume", "OutOfResource"}, "OutOfResource fault by CreateVirtualVolume"},
    {{"updateStorageProfileForVirtualVolume", "OutOfResource"},
     "OutOfResource fault by UpdateStorageProfileForVirtualVolume"},
    {{"snapshotVirtualVolume", "ResourceInUse"}, "ResourceInUse fault by SnapshotVirtualVolume"},
    {{"deleteVirtualVolume", "ResourceInUse"}, "ResourceInUse fault by DeleteVirtualVolume"},
    {{"deleteVirtualVolume", "NotImplemented"}, "NotImplemented by DeleteVirtualVolume"},
    {{"getCurrentTask", "NotImplemented"}, "NotImplemented by GetCurrentTask"},
    {{"queryProtocolEndpointForArray", "NotImplemented"}, "NotImplemented by QueryProtocolEndpointForArray"},
    {{"setStorageContainerContext", "NotImplemented"}, "NotImplemented by SetStorageContainerContext"},
    {{"spaceStatsForStorageContainer", "NotImplemented"}, "NotImplemented by SpaceStatsForStorageContainer"},
    {{"unbindVirtualVolumeFromAllHost", "NotImplemented"}, "NotImplemented by UnbindVirtualVolumeFromAllHost"},
    {{"fastCloneVirtualVolume", "NotImplemented"}, "NotImplemented by FastCloneVirtualVolume"},
    {{"revertVirtualVolume", "NotImplemented"}, "NotImplemented by RevertVirtualVolume"},
    {{"prepareToSnapshotVirtualVolume", "NotImplemented"}, "NotImplemented by PrepareToSnapshotVirtualVolume"},
    {{"fastCloneVirtualVolume", "NotSupported"}, "NotSupported by FastCloneVirtualVolume"},
    {{"revertVirtualVolume", "NotSupported"}, "NotSupported by RevertVirtualVolume"},
    {{"allocatedBitmapVirtualVolume", "NotSupported"}, "NotSupported by AllocatedBitmapVirtualVolume"},
    {{"prepareToSnapshotVirtualVolume", "NotSupported"}, "NotSupported by PrepareToSnapshotVirtualVolume"},
    {{"spaceStatsForStorageContainer", "StorageFault"}, "StorageFault by spaceStatsForStorageContainer"},
    {{"updateVirtualVolumeMetaData", "NotImplemented"}, "NotImplemented by UpdateVirtualVolumeMetadata"},
    {{"updateVirtualVolumeMetaData", "PermissionDenied"}, "PermissionDenied fault by UpdateVirtualVolumeMetadata"},
    {{"updateVirtualVolumeMetaData", "InvalidArgument"}, "InvalidArgument fault by UpdateVirtualVolumeMetadata"},
    {{"updateVirtualVolumeMetaData", "NotFound"}, "NotFound by UpdateVirtualVolumeMetadata"},
    {{"updateVirtualVolumeMetaData", "InvalidSession"}, "InvalidSession fault by UpdateVirtualVolumeMetadata"},
    {{"updateVirtualVolumeMetaData", "StorageFault"}, "StorageFault by UpdateVirtualVolumeMetadata"},
    {{"updateVirtualVolumeMetaData", "InactiveProvider"}, "InactiveProvider fault by UpdateVirtualVolumeMetadata"},
    {{"queryDrsMigrationCapabilityForPerformanceEx", "InvalidArgument"},
     "InvalidArgument by QueryDrsMigrationCapabilityForPerformanceEx"},
    {{"setStatisticsContext", "InvalidArgument"}, "InvalidArgument by SetStatisticsContext"},
    {{"queryAssociatedStatisticsForEntity", "InvalidArgument"}, "InvalidArgument by QueryAssociatedStatisticsForEntity"},
    {{"queryAssociatedStatisticsForEntity", "TooMany"}, "TooMany fault by QueryAssociatedStatisticsForEntity"},
};

// Builds the reason expected when a fault has no message. Exceptions are looked up first, then the
// rule applies. For queryArrays and InvalidSession the joiner is " fault" and the result is
// "InvalidSession fault by QueryArrays"; for getEvents and LostEvent it is empty and gives
// "LostEvent by GetEvents".
std::string expected_default(const std::string &op, const std::string &kind) {
    auto it = kTextExceptions.find({op, kind});
    if (it != kTextExceptions.end()) return it->second;
    // Kinds outside this set get no joiner, apart from OutOfResource. A new kind whose text
    // contains the word " fault" has to be added here.
    static const std::set<std::string> fault_word = {
        "InvalidArgument",  "InvalidSession",    "InactiveProvider",       "IncompatibleVolume",
        "PermissionDenied", "NotImplemented",    "NotSupported",           "InvalidCertificate",
        "InvalidLogin",     "ActivateProviderFailed", "InvalidStatisticsContext"};
    // OutOfResource is the one kind joined without a blank: "OutOfResourceFault by ...".
    std::string joiner = kind == "OutOfResource" ? "Fault" : fault_word.count(kind) ? " fault" : "";
    std::string upper = op;
    // Only the first letter changes; the rest of the operation's name keeps its case, as in
    // "QueryDRSMigrationCapabilityForPerformance".
    upper[0] = static_cast<char>(std::toupper(upper[0]));
    return kind + joiner + " by " + upper;
}

// One dispatch on a fresh request environment.
struct Dispatched {
    // Written by the dispatcher through its slot argument. By the time dispatch returns the object
    // has been freed, so this only tells whether an element was set and must not be dereferenced.
    void *element = nullptr;
    // Copied out of the environment's error record, like status and message, because the
    // environment is gone when the result is examined.
    int number = 0;
    int status = 0;
    std::string message;
    std::string detail;  // the element written alone
    std::string logged;
};

// The base class supplies expect_valid, which lets each dispatched element be checked against the
// schema in addition to the test's own expectations.
class FaultTest : public wst::SchemaTest {
protected:
    // Runs one dispatcher and gathers what it left behind: the element in the slot, the error
    // record and the log. The fault is passed by reference because the dispatcher may rewrite it,
    // and some tests look at it afterwards. expect_kind must name the kind really sent, since it
    // chooses how the element is cast, written and freed.
    Dispatched dispatch(const std::string &short_op, Vasa_VASAFault &fault, Vasa_VASAFaultEnum expect_kind) {
        Dispatched d;
        // A new environment per call keeps the error number and reason of an earlier dispatch from
        // being mistaken for this one's.
        axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR);
        d.logged = wst::logged_by([&] { kDispatchers.at(short_op)(env, &d.element, fault); });
        d.number = env->error->error_number;
        d.status = env->error->status_code;
        d.message = env->error->message ? env->error->message : "<none>";
        EXPECT_NE(d.element, nullptr) << short_op;
        if (d.element) {
            const ElementOps &ops = kElements.at(expect_kind);
            // The order matters from here on: the element is written to a tree and the tree to
            // text, then the tree and the element are freed. The environment goes last because all
            // of these calls still use it.
            axiom_node_t *node = ops.serialize(d.element, env);
            d.detail = wst::to_xml(env, node);
            axiom_node_free_tree(node, env);
            ops.free(d.element, env);
            // Checked for each dispatch, so a fault object lacking a required child fails even in
            // tests that look only at numbers.
            expect_valid(d.detail);
        }
        axutil_env_free(env);
        return d;
    }
};

TEST_F(FaultTest, EveryDeclaredFaultOfEveryOperation) {
    // Counts the operation and fault combinations visited. Without the total at the end, a row
    // that lost a fault would just make the loops shorter and still pass.
    size_t pairs = 0;
    for (const Ws2cppOperationFaults *op : all_operations()) {
        ASSERT_TRUE(kDispatchers.count(op->short_name)) << op->operation;
        for (size_t i = 0; i < op->faults.size(); ++i) {
            const Vasa_VASAFaultEnum kind = op->faults[i].kind;
            const std::string name = ws2cpp_fault_name(kind);
            const std::string where = std::string(op->operation) + "/" + name;
            ++pairs;
            // Without a message: the builder's default text.
            Vasa_VASAFault bare;
            // Assigning a kind sets no message, which is the condition for the default text.
            bare = kind;
            Dispatched d = dispatch(op->short_name, bare, kind);
            // An operation's faults are numbered consecutively in the order of its row.
            // queryCatalog's InvalidSession and StorageFault, for example, take 5020 and 5021.
            // Reordering a row therefore changes the numbers.
            EXPECT_EQ(d.number, op->first_number + static_cast<int>(i)) << where;
            EXPECT_EQ(d.status, AXIS2_FAILURE) << where;
            EXPECT_EQ(d.message, expected_default(op->operation, name)) << where;
            // Position 0 means the element is the root. The blank after the name keeps a longer
            // name with the same beginning from matching.
            EXPECT_EQ(d.detail.find("<n:" + name + " "), 0u) << where << ": " << d.detail;
            // A declared fault is normal traffic and must not produce an ERROR line; only the
            // fallback for undeclared kinds does.
            EXPECT_EQ(d.logged.find("ERROR"), std::string::npos) << where << d.logged;

            // With one: the message itself.
            Vasa_VASAFault full(kind, "E0003", "array said: no (" + name + ")");
            // The same kind again, now with a message. The number must not change, and the message
            // replaces the default text as a whole instead of being appended to it.
            d = dispatch(op->short_name, full, kind);
            EXPECT_EQ(d.number, op->first_number + static_cast<int>(i)) << where;
            EXPECT_EQ(d.message, "array said: no (" + name + ")") << where;
            // For a declared kind the dispatcher leaves the caller's fault as it was, in contrast
            // to the fallback, which turns it into a storage fault.
            EXPECT_EQ(full.getFaultId(), kind) << where;
        }
    }
    // Both totals have to be changed by hand when an operation or a declared fault is added or
    // removed, which makes such a change a deliberate one.
    EXPECT_EQ(pairs, 404u);
    EXPECT_EQ(kDispatchers.size(), 74u);
}

TEST_F(FaultTest, StorageFaultCarriesItsIdAndParameters) {
    Vasa_VASAFault fault(STORAGE_FAULT, "E0003", "");
    // setMessage also records the text as the parameter param0, which is why the message appears
    // in the detail as a parameter value.
    fault.setMessage("volume is busy");
    // The angle brackets check the escaping: the value has to arrive as naa.1&lt;2&gt; or the
    // detail would not be well-formed XML.
    fault.setKeyValuePair("vvolId", "naa.1<2>");
    Dispatched d = dispatch("queryVvol", fault, STORAGE_FAULT);
    EXPECT_EQ(d.number, 4896);
    EXPECT_EQ(d.message, "volume is busy");
    EXPECT_NE(d.detail.find(">E0003</"), std::string::npos) << d.detail;
    EXPECT_NE(d.detail.find(">param0</"), std::string::npos) << d.detail;
    EXPECT_NE(d.detail.find(">volume is busy</"), std::string::npos) << d.detail;
    EXPECT_NE(d.detail.find(">naa.1&lt;2&gt;</"), std::string::npos) << d.detail;
    // Parameters go out in name order, so param0 precedes vvolId.
    EXPECT_LT(d.detail.find(">param0</"), d.detail.find(">vvolId</")) << d.detail;
    EXPECT_EQ(d.logged.find("Invalid Fault Id"), std::string::npos);
}

// A kind the operation does not declare goes out as its StorageFault and still says what happened.
TEST_F(FaultTest, UndeclaredKindsBecomeTheStorageFault) {
    struct Row {
        const char *short_op;
        // An int, so that rows can hold -1 and 23 as well as named kinds.
        int kind;
        const char *message_id;
        const char *message;
        // The message id after the fallback: the given id if there was one, otherwise CE0009.
        const char *sent_id;
        const char *sent;
    };
    // The fallback keeps what the caller supplied and fills in the rest. An empty message becomes
    // the text of the original kind, such as "Inactive provider". SUCCESS and -1 have no such text
    // and become the conversion message about the fault id. With 23, "X1" and "odd", both id and
    // message pass through although the kind is unknown.
    const Row rows[] = {
        {"queryVvol", SUCCESS, "", "", "CE0009", "ADB conversion error. Details: Invalid Fault Id"},
        {"queryStorageContainer", INACTIVE_PROVIDER, "E0003", "", "E0003", "Inactive provider"},
        {"setPEContext", INACTIVE_PROVIDER, "E0003", "provider is not active", "E0003", "provider is not active"},
        {"queryCapMetadata", NOT_IMPLEMENTED, "E0003", "", "E0003", "Not implement"},
        {"queryComplianceResult", NOT_IMPLEMENTED, "", "no such call", "CE0009", "no such call"},
        {"createVvol", INVALID_CERTIFICATE, "E0003", "bad certificate", "E0003", "bad certificate"},
        {"cancelTask", INVALID_STATISTICS_CTX, "", "", "CE0009", "Invalid statistics context"},
        {"getTaskUpdate", -1, "", "", "CE0009", "ADB conversion error. Details: Invalid Fault Id"},
        {"bindVvol", 23, "X1", "odd", "X1", "odd"},
    };
    for (const Row &r : rows) {
        const Ws2cppOperationFaults *op = nullptr;
        // Rows are looked up by full name elsewhere, but these cases use the dispatcher's short
        // name, so the list is searched.
        for (const Ws2cppOperationFaults *o : all_operations())
            if (r.short_op == std::string(o->short_name)) op = o;
        ASSERT_NE(op, nullptr);
        // The expected number is derived from the position of StorageFault in the operation's row,
        // so these cases stay valid when the numbering moves.
        int storage_number = 0;
        for (size_t i = 0; i < op->faults.size(); ++i)
            if (op->faults[i].kind == STORAGE_FAULT) storage_number = op->first_number + static_cast<int>(i);
        Vasa_VASAFault fault(static_cast<Vasa_VASAFaultEnum>(r.kind), r.message_id, r.message);
        // An extra parameter set before the dispatch must survive the rewriting of the fault.
        fault.setKeyValuePair("kept", "yes");
        Dispatched d = dispatch(r.short_op, fault, STORAGE_FAULT);
        const std::string where = std::string(r.short_op) + "/" + std::to_string(r.kind);
        EXPECT_EQ(d.number, storage_number) << where;
        EXPECT_EQ(d.message, r.sent) << where;
        // The dispatcher changes the caller's own object: kind, message id and message are
        // replaced in place. Code that needs the original kind has to read it before dispatching.
        EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT) << where;
        EXPECT_EQ(fault.getMessageId(), r.sent_id) << where;
        EXPECT_EQ(fault.getMessage(), r.sent) << where;
        std::string param0, kept;
        // param0 follows the message even when the message was filled in by the fallback, so the
        // client sees the same text in the reason and in the parameter.
        EXPECT_TRUE(fault.getKeyValue("param0", param0));
        EXPECT_EQ(param0, r.sent) << where;
        EXPECT_TRUE(fault.getKeyValue("kept", kept)) << where;
        EXPECT_NE(d.detail.find(std::string(">") + r.sent_id + "</"), std::string::npos) << d.detail;
        // The log is where the substitution can be seen, since on the wire the answer looks like
        // an ordinary StorageFault.
        EXPECT_NE(d.logged.find(std::string("ERROR ws2cpp_create_adbFault_") + r.short_op + ": Invalid Fault Id"),
                  std::string::npos)
            << d.logged;
        EXPECT_NE(d.logged.find(std::string("ws2cpp_create_adbFault_") + r.short_op + ": Throwing StorageFault"),
                  std::string::npos);
    }
}

// This pair of operation and kind logs its message although the fault is declared. The line
// appears only when there is a message to show.
TEST_F(FaultTest, TooManyOfUnbindLogsItsMessage) {
    Vasa_VASAFault fault(TOO_MANY, "E0003", "at most 64 handles");
    Dispatched d = dispatch("unbindVvol", fault, TOO_MANY);
    EXPECT_EQ(d.number, 5036);
    EXPECT_NE(d.logged.find("ws2cpp_create_adbTooMany_unbindVvol:\n              fault msg: at most 64 handles\n\n"),
              std::string::npos)
        << d.logged;
    // Without a message the default text goes out and the log line must be absent, not merely
    // empty.
    Vasa_VASAFault bare;
    bare = TOO_MANY;
    d = dispatch("unbindVvol", bare, TOO_MANY);
    EXPECT_EQ(d.message, "TooMany by UnbindVirtualVolume");
    EXPECT_EQ(d.logged.find("fault msg"), std::string::npos);
}

// The base-profile operations: (operation, kind, message id, message) -> (fault element, number,
// reason, and for a StorageFault its message id and parameters), one row per kind of case.
TEST_F(FaultTest, BaseProfileOperationsAnswerTheirDeclaredFaults) {
    struct Row {
        // The full operation name, as the generated table knows it; the short name for the
        // dispatcher is taken from the row found.
        const char *op;
        int kind;
        const char *message_id;
        const char *message;
        // Name of the element on the wire. For an undeclared kind this is StorageFault, whatever
        // stands in kind.
        const char *element;
        int number;
        const char *reason;
        // Its presence also marks the row as one answered by a StorageFault: it selects the
        // expected element type and turns on the check of message id and parameters.
        const char *sent_id = nullptr;  // StorageFault only
        // The empty text means that no parameter may be sent, which is different from leaving the
        // field null for the other kinds.
        const char *params = nullptr;   // StorageFault only: "name=value;..." in name order
        // True for rows whose kind the operation does not declare. It is compared in both
        // directions, so a needless log line fails as well.
        bool invalid_id_logged = false;
    };
    // Shared by several columns because message, reason and parameter have to be identical for
    // this fault.
    const char *const kCookie = "ADB conversion error. Details: Http cookie header is NULL";
    // The numbers are written out instead of being computed from first_number, so a table that is
    // consistent in itself but wrongly numbered still fails here. The default texts are spelled
    // out for the same reason, independently of expected_default.
    const Row rows[] = {
        // Declared, without message: the default text of the kind and the operation.
        {"queryArrays", INVALID_SESSION, "E0003", "", "InvalidSession", 5162, "InvalidSession fault by QueryArrays"},
        {"queryUniqueIdentifiersForLuns", NOT_FOUND, "E0003", "", "NotFound", 5046,
         "NotFound by QueryUniqueIdentifiersForLuns"},
        {"getEvents", LOST_EVENT, "E0003", "", "LostEvent", 4907, "LostEvent by GetEvents"},
        {"getAlarms", LOST_ALARM, "E0003", "", "LostAlarm", 5113, "LostAlarm by GetAlarms"},
        {"setStatisticsContext", INVALID_ARGUMENT, "E0003", "", "InvalidArgument", 4837,
         "InvalidArgument by SetStatisticsContext"},
        {"setStatisticsContext", INVALID_STATISTICS_CTX, "E0003", "", "InvalidStatisticsContext", 4838,
         "InvalidStatisticsContext fault by SetStatisticsContext"},
        {"queryStorageLuns", INVALID_ARGUMENT, "E0003", "", "InvalidArgument", 4944,
         "InvalidArgument fault by QueryStorageLuns"},
        {"queryAssociatedStatisticsForEntity", INVALID_STATISTICS_CTX, "E0003", "", "InvalidStatisticsContext", 5157,
         "InvalidStatisticsContext fault by QueryAssociatedStatisticsForEntity"},
        {"queryAssociatedStatisticsForEntity", TOO_MANY, "E0003", "", "TooMany", 5155,
         "TooMany fault by QueryAssociatedStatisticsForEntity"},
        {"activateProviderEx", ACTIVATE_PROVIDER_FAILED, "E0003", "", "ActivateProviderFailed", 4781,
         "ActivateProviderFailed fault by ActivateProviderEx"},
        {"refreshCACertificatesAndCRLs", INVALID_CERTIFICATE, "E0003", "", "InvalidCertificate", 4843,
         "InvalidCertificate fault by RefreshCACertificatesAndCRLs"},
        {"registerCACertificatesAndCRLs", INVALID_LOGIN, "E0003", "", "InvalidLogin", 4996,
         "InvalidLogin fault by RegisterCACertificatesAndCRLs"},
        {"requestCSR", PERMISSION_DENIED, "E0003", "", "PermissionDenied", 4950, "PermissionDenied fault by RequestCSR"},
        {"queryDrsMigrationCapabilityForPerformanceEx", INACTIVE_PROVIDER, "E0003", "", "InactiveProvider", 5088,
         "InactiveProvider fault by QueryDrsMigrationCapabilityForPerformanceEx"},
        {"queryDrsMigrationCapabilityForPerformanceEx", INVALID_ARGUMENT, "E0003", "", "InvalidArgument", 5085,
         "InvalidArgument by QueryDrsMigrationCapabilityForPerformanceEx"},
        {"queryDRSMigrationCapabilityForPerformance", NOT_FOUND, "E0003", "", "NotFound", 4923,
         "NotFound by QueryDRSMigrationCapabilityForPerformance"},
        {"queryUniqueIdentifiersForFileSystems", NOT_IMPLEMENTED, "E0003", "", "NotImplemented", 4775,
         "NotImplemented fault by QueryUniqueIdentifiersForFileSystems"},
        {"queryBackingStoragePools", NOT_IMPLEMENTED, "E0003", "", "NotImplemented", 4898,
         "NotImplemented fault by QueryBackingStoragePools"},
        {"cancelBindingChange", NOT_FOUND, "E0003", "", "NotFound", 5166, "NotFound by CancelBindingChange"},
        {"getEvents", STORAGE_FAULT, "E0003", "", "StorageFault", 4910, "StorageFault by GetEvents", "E0003", ""},
        // Declared, with a message: the message, unchanged.
        {"setContext", INVALID_ARGUMENT, "E0003", "usage context without GUID", "InvalidArgument", 5049,
         "usage context without GUID"},
        {"queryAssociatedCapabilityForLun", INVALID_ARGUMENT, "E0003", "no LUN naa.1 <here>", "InvalidArgument",
         4891, "no LUN naa.1 <here>"},
        {"prepareForBindingChange", STORAGE_FAULT, "E0003", "array said: busy", "StorageFault", 4824,
         "array said: busy", "E0003", "param0=array said: busy;"},
        // The cookie reader's conversion fault passes unchanged, whatever the operation.
        {"setContext", STORAGE_FAULT, "CE0009", kCookie, "StorageFault", 5051, kCookie, "CE0009",
         "param0=ADB conversion error. Details: Http cookie header is NULL;"},
        {"queryCatalog", STORAGE_FAULT, "CE0009", kCookie, "StorageFault", 5021, kCookie, "CE0009",
         "param0=ADB conversion error. Details: Http cookie header is NULL;"},
        // Not declared: the operation's StorageFault, keeping message and message id.
        {"queryCatalog", INVALID_ARGUMENT, "E0003", "bad catalog", "StorageFault", 5021, "bad catalog", "E0003",
         "param0=bad catalog;", true},
        {"queryCACertificateRevocationLists", INVALID_ARGUMENT, "E0003", "", "StorageFault", 4921,
         "Invalid argument", "E0003", "param0=Invalid argument;", true},
        {"setContext", NOT_IMPLEMENTED, "", "", "StorageFault", 5051, "Not implement", "CE0009",
         "param0=Not implement;", true},
        {"queryArrays", TIMEOUT, "E0003", "array did not answer in time", "StorageFault", 5163,
         "array did not answer in time", "E0003", "param0=array did not answer in time;", true},
        {"queryStorageFileSystems", NOT_FOUND, "E0003", "", "StorageFault", 5055, "Not found", "E0003",
         "param0=Not found;", true},
        // No kind at all: nothing to keep.
        {"queryCACertificates", SUCCESS, "", "", "StorageFault", 5043,
         "ADB conversion error. Details: Invalid Fault Id", "CE0009",
         "param0=ADB conversion error. Details: Invalid Fault Id;", true},
    };
    for (const Row &r : rows) {
        const std::string where = std::string(r.op) + "/" + std::to_string(r.kind) + "/" + r.message;
        const Ws2cppOperationFaults *op = ws2cpp_find_operation_faults(r.op);
        ASSERT_NE(op, nullptr) << where;
        // The message is left empty here and set only when the row has one. setMessage would
        // otherwise create a param0, and the getEvents row with its empty parameter list expects
        // none.
        Vasa_VASAFault fault(static_cast<Vasa_VASAFaultEnum>(r.kind), r.message_id, "");
        if (*r.message) fault.setMessage(r.message);
        // Needed before the dispatch because the element can be written and freed only through
        // functions of its actual type.
        const Vasa_VASAFaultEnum sent = r.sent_id ? STORAGE_FAULT : static_cast<Vasa_VASAFaultEnum>(r.kind);
        Dispatched d = dispatch(op->short_name, fault, sent);
        EXPECT_EQ(d.detail.find(std::string("<n:") + r.element + " "), 0u) << where << ": " << d.detail;
        EXPECT_EQ(d.number, r.number) << where;
        EXPECT_EQ(d.status, AXIS2_FAILURE) << where;
        EXPECT_EQ(d.message, r.reason) << where;
        // Compares two truth values: whether the text was found and whether the row expects it.
        EXPECT_EQ(d.logged.find("Invalid Fault Id") != std::string::npos, r.invalid_id_logged) << where << d.logged;
        if (!r.sent_id) continue;
        // The detail is parsed back in an environment of its own, since the one used by dispatch
        // no longer exists. Reading the tree checks the values without depending on prefixes or
        // layout.
        axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR);
        axiom_node_t *tree = wst::parse(env, d.detail);
        axiom_node_t *id = wst::find_element(env, tree, "faultMessageId");
        ASSERT_NE(id, nullptr) << d.detail;
        const axis2_char_t *id_text =
            axiom_element_get_text(static_cast<axiom_element_t *>(axiom_node_get_data_element(id, env)), env, id);
        // An element without text can yield a null pointer, which is compared as the empty text.
        EXPECT_STREQ(id_text ? id_text : "", r.sent_id) << where;
        std::string params;
        // Goes through the direct children of the fault element in document order. A child without
        // both a name and a value, such as the message id, is skipped. A fault with param0 set to
        // "bad catalog" yields "param0=bad catalog;".
        for (axiom_node_t *n = axiom_node_get_first_child(tree, env); n; n = axiom_node_get_next_sibling(n, env)) {
            axiom_node_t *name = wst::find_element(env, n, "parameterName");
            axiom_node_t *value = wst::find_element(env, n, "parameterValue");
            if (!name || !value) continue;
            auto text = [&](axiom_node_t *e) {
                const axis2_char_t *t = axiom_element_get_text(
                    static_cast<axiom_element_t *>(axiom_node_get_data_element(e, env)), env, e);
                return std::string(t ? t : "");
            };
            params += text(name) + "=" + text(value) + ";";
        }
        // One comparison covers the names, the values, their number and their order.
        EXPECT_EQ(params, r.params) << where << ": " << d.detail;
        // The nodes were created with this environment, so the tree has to go before it.
        axiom_node_free_tree(tree, env);
        axutil_env_free(env);
    }
}

// The fault objects carry what the schema needs and no more.
TEST_F(FaultTest, FaultObjectsCarryOnlyWhatTheirKindHas) {
    struct Row {
        const char *op;
        Vasa_VASAFaultEnum kind;
        // Ends of empty elements such as "entityId></" match whatever prefix the writer chose.
        // They show that a required child is present but has no value.
        std::vector<std::string> present;  // "<n1:name>" etc. as written
        std::vector<std::string> absent;
    };
    // Each fault is sent without a message, so whatever appears comes from the builder alone.
    // InactiveProvider carries its two entity elements empty, while the optional content of
    // TooMany and InvalidCertificate is left out.
    const Row rows[] = {
        {"queryDrsMigrationCapabilityForPerformanceEx", INACTIVE_PROVIDER, {"entityId></", "entityType></"},
         {"Exception"}},
        {"queryAssociatedStatisticsForEntity", TOO_MANY, {}, {"maxBatchSize", "Exception"}},
        {"unregisterVASACertificate", INVALID_CERTIFICATE, {}, {"certificate>", "crl>", "Exception"}},
        {"queryArrays", INVALID_SESSION, {}, {"Exception"}},
        // A storage fault with neither message nor parameters: an empty message id, no list.
        {"queryArrays", STORAGE_FAULT, {"faultMessageId></"}, {"parameterList", "Exception"}},
    };
    for (const Row &r : rows) {
        Vasa_VASAFault fault;
        // Assigning only the kind leaves the message id unset, which is why the StorageFault row
        // expects an empty faultMessageId and not CE0009.
        fault = r.kind;
        Dispatched d = dispatch(ws2cpp_find_operation_faults(r.op)->short_name, fault, r.kind);
        for (const std::string &p : r.present) EXPECT_NE(d.detail.find(p), std::string::npos) << p << " " << d.detail;
        for (const std::string &a : r.absent) EXPECT_EQ(d.detail.find(a), std::string::npos) << a << " " << d.detail;
    }
}

// Parameters copied for the StorageFault: every name, in the given order, up to the first the
// fault does not have.
TEST(FaultParameters, CopiedByName) {
    Vasa_VASAFault fault(STORAGE_FAULT, "E0003", "");
    // Gives the fault its param0, the first of the names requested below.
    fault.setMessage("m");
    // An empty value still counts as present; only a name the fault does not have stops the copy.
    fault.setKeyValuePair("a", "");
    std::map<std::string, std::string> params;
    EXPECT_TRUE(ws2cpp_set_parameterList({"param0", "a"}, params, fault));
    EXPECT_EQ(params, (std::map<std::string, std::string>{{"a", ""}, {"param0", "m"}}));
    // Cleared so that what the next call copies before it stops can be seen.
    params.clear();
    // The copy runs in list order and is not undone on failure: "a" is already in the map when
    // "missing" stops it, and param0 after it is not reached. A caller that gets false holds a
    // partial map.
    EXPECT_FALSE(ws2cpp_set_parameterList({"a", "missing", "param0"}, params, fault));
    EXPECT_EQ(params, (std::map<std::string, std::string>{{"a", ""}}));
    // An empty list asks for nothing and therefore succeeds.
    EXPECT_TRUE(ws2cpp_set_parameterList({}, params, fault));
}

// Every operation of the service has its row, found by its name; no other name has one.
TEST(FaultTable, EveryOperationOfTheServiceHasItsRow) {
    std::set<std::string> names;
    for (const Ws2cppOperationFaults *op : all_operations()) {
        // insert reports false for a name already seen, which would mean two list entries lead to
        // the same row.
        EXPECT_TRUE(names.insert(op->operation).second) << op->operation << " twice";
        // Compares addresses, so the lookup has to return the table's own row and not an equal
        // copy.
        EXPECT_EQ(ws2cpp_find_operation_faults(op->operation), op);
    }
    EXPECT_EQ(names.size(), 74u);
    // The lookup is case-sensitive: "queryArrays" is an operation, "QueryArrays" is not.
    EXPECT_EQ(ws2cpp_find_operation_faults("QueryArrays"), nullptr);
    EXPECT_EQ(ws2cpp_find_operation_faults(""), nullptr);
}

// Every fault the table numbers is one the wire interface lets the operation send.
TEST(FaultTable, DeclaredByTheWireInterface) {
    // The Python code prints one line per operation, its name followed by its faults, for example
    // "getEvents LostEvent StorageFault". The script stands in single quotes for the shell, so it
    // may use only double quotes itself.
    std::string cmd = std::string(ADB_PYTHON) +
                      " -c 'import json,sys\n"
                      "for o in json.load(open(sys.argv[1]))[\"operations\"]:\n"
                      "    print(o[\"op\"], *[f[\"fault\"] for f in o[\"faults\"]])' " VASA2_SCHEMA;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::map<std::string, std::set<std::string>> wire;
    // One line has to fit into this buffer, because the first word of whatever fgets returns is
    // taken as an operation name.
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream in(line);
        std::string op, fault;
        in >> op;
        while (in >> fault) wire[op].insert(fault);
    }
    // A failing script could have printed part of its output, so the exit status is checked before
    // the map is used.
    ASSERT_EQ(pclose(p), 0);
    for (const Ws2cppOperationFaults *op : all_operations()) {
        // Also keeps the lookup with [] below from adding an empty entry for an unknown operation.
        ASSERT_TRUE(wire.count(op->operation)) << op->operation;
        bool storage = false;
        for (const Ws2cppDeclaredFault &f : op->faults) {
            // Checked in one direction: the table may declare fewer faults than the interface
            // permits, but none beyond it.
            EXPECT_TRUE(wire[op->operation].count(ws2cpp_fault_name(f.kind)))
                << op->operation << " " << ws2cpp_fault_name(f.kind);
            storage = storage || f.kind == STORAGE_FAULT;
        }
        // The fallback for undeclared kinds needs a StorageFault in each row; without one there
        // would be no number to send.
        EXPECT_TRUE(storage) << op->operation;
    }
}


// The generator stops the build on a table row that declares a fault the wire interface does not
// let the operation send, or a default text for a fault it does not declare.
TEST(FaultTable, GeneratorRefusesAWrongRow) {
    // The real table is used as the starting point, so the altered row is the only difference and
    // the refusal can be traced to it.
    std::ifstream in(SKEL_OPERATIONS);
    std::stringstream table;
    table << in.rdbuf();
    const std::string good = table.str();
    const std::string row = "InvalidSession,StorageFault 5020-5021";  // queryCatalog's
    // The replacement below relies on this text being found; with npos, replace would throw.
    // Renumbering queryCatalog means updating the row here.
    ASSERT_NE(good.find(row), std::string::npos);
    // Per process: builds of other trees may run this test at the same moment.
    const std::string dir = ::testing::TempDir() + "skelgen_wrong_row_" + std::to_string(getpid());
    struct Case {
        std::string row;
        std::string refusal;
    };
    // The first case widens the range to 5020-5022 to match its three faults, so the count is
    // consistent and only TooMany is left to refuse. The second keeps faults and numbers and adds
    // a default text for an undeclared fault.
    const Case cases[] = {
        {"TooMany,InvalidSession,StorageFault 5020-5022",
         "skelgen: queryCatalog: the wire interface does not let it send TooMany"},
        {"InvalidSession,StorageFault 5020-5021 NotFound=\"NotFound by QueryCatalog\"",
         "skelgen: queryCatalog: a default text for NotFound, which it does not declare"},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case keeps one wrong row from affecting the next.
        std::string wrong = good;
        wrong.replace(wrong.find(row), row.size(), c.row);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the generator opens it.
        std::ofstream(dir + ".txt") << wrong;
        // The redirection brings error output into the pipe, where the refusal is read together
        // with anything else the generator prints.
        const std::string cmd = std::string(ADB_PYTHON) + " " SKEL_GENERATOR " " + dir + ".txt " VASA2_SCHEMA " " +
                                dir + " 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char line[4096];
        while (std::fgets(line, sizeof line, p)) out += line;
        EXPECT_NE(pclose(p), 0) << c.row;
        // The whole output is compared, so the refusal must be the only line, without a stack
        // trace or a second message.
        EXPECT_EQ(out, c.refusal + "\n") << c.row;
    }
    // The output directory may not exist after a refusal; remove_all accepts that.
    std::filesystem::remove_all(dir);
    std::filesystem::remove(dir + ".txt");
}

#if __has_include("axis2_svc_skel_vasaService.h")
// The dispatched fault is the one the skeleton's on_fault, on the same thread, sends.
TEST(FaultTable, OnFaultSendsTheDispatchedFault) {
    wst::Env env;
    Vasa_VASAFault fault(NOT_FOUND, "E0003", "no such task");
    // The element goes into the slot of this thread, under the member of the operation being
    // answered. This is the only link between the dispatcher and on_fault, so both have to run on
    // the same thread.
    ws2cpp_create_adbFault_cancelTask(env, &vasa_fault_slot()->cancelTask, fault);
    EXPECT_EQ(env.env->error->error_number, AXIS2_SKEL_VASASERVICE_CANCELTASK_FAULT_NOTFOUND);
    // No fault is passed in: on_fault finds the element in the slot and turns it into the node
    // that is sent.
    axiom_node_t *detail = axis2_svc_skel_vasaService_on_fault(nullptr, env, nullptr);
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(wst::to_xml(env, detail).find("<n:NotFound "), 0u) << wst::to_xml(env, detail);
    // The returned tree belongs to the caller.
    axiom_node_free_tree(detail, env);
    // on_fault has to empty the slot, otherwise a later request on the same thread could send this
    // fault again.
    EXPECT_EQ(vasa_fault_slot()->element, nullptr);
}
#endif

}  // namespace
