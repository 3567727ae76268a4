// Fault numbers, the per-request fault slot and on_fault, the busy answer, and the StorageFault of
// the operations whose handler is not built yet, through the real library in process.
#include <gtest/gtest.h>

#include <pthread.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "skel_fixture.h"

using namespace skeltest;

namespace {

// The text on_fault puts inside a plain fault element when the error number lies outside the
// service's range.
const char kFallback[] = "vasaService|http://com.vmware.vim.vasa/2.0/ failed";

// Lets a test play the part of a failing handler: build fills the slot of the calling thread, and
// detail_name takes the fault out again through on_fault.
class Faults : public SkeletonTest {
protected:
    // What a fault builder does: own this thread's slot, store an element object, set the number.
    void build(const std::string &element_class, int number) {
        // A failed assertion here returns from build only; the calling test goes on with whatever
        // the slot and the error held before.
        const adb_sample_entry_t *e = entry_by_cname(element_class);
        ASSERT_NE(e, nullptr) << element_class;
        // Owning comes before storing: on_fault gives nothing on a thread that has not owned its
        // slot. Owning again also drops an object left from an earlier build, so the pointer below
        // may be overwritten.
        vasa_fault_slot_own(env);
        vasa_fault_slot()->element = e->sample(env, 0);
        // Sets the number and the failure status together. on_fault picks the element name from
        // this number, so it has to belong to the same kind as the stored object.
        AXIS2_ERROR_SET(env->error, number, AXIS2_FAILURE);
    }
    // Consumes the fault, so a second call does not see the same one. The name is copied before
    // the tree is freed.
    std::string detail_name() {
        axiom_node_t *n = on_fault();
        std::string name = local_name(env, n);
        if (n) axiom_node_free_tree(n, env);
        return name;
    }
};

// Rows of the numbering as the service defines it, each kind at least once.
struct NumberRow {
    // The enumerator and the literal figure are kept side by side so that an entry added or
    // removed in the enumeration, which would shift the later values, fails the comparison.
    int value;         // the enumerator
    int number;        // its figure
    const char *kind;  // the fault element on_fault writes for it
    const char *element_class;
};
// The first and last rows, 4775 and 5178, are the two ends of the valid range. The first twelve
// rows all have different kinds, and the thread test relies on that to tell its threads' faults
// apart.
const NumberRow kNumbers[] = {
    {AXIS2_SKEL_VASASERVICE_QUERYUNIQUEIDENTIFIERSFORFILESYSTEMS_FAULT_NOTIMPLEMENTED, 4775, "NotImplemented", "NotImplementedE5"},
    {AXIS2_SKEL_VASASERVICE_ACTIVATEPROVIDEREX_FAULT_ACTIVATEPROVIDERFAILED, 4781, "ActivateProviderFailed", "ActivateProviderFailedE21"},
    {AXIS2_SKEL_VASASERVICE_COPYDIFFSTOVIRTUALVOLUME_FAULT_INCOMPATIBLEVOLUME, 4802, "IncompatibleVolume", "IncompatibleVolumeE19"},
    {AXIS2_SKEL_VASASERVICE_PREPARETOSNAPSHOTVIRTUALVOLUME_FAULT_INACTIVEPROVIDER, 4815, "InactiveProvider", "InactiveProviderE11"},
    {AXIS2_SKEL_VASASERVICE_CANCELTASK_FAULT_NOTCANCELLABLE, 4857, "NotCancellable", "NotCancellableE7"},
    {AXIS2_SKEL_VASASERVICE_UNREGISTERVASACERTIFICATE_FAULT_INVALIDCERTIFICATE, 4878, "InvalidCertificate", "InvalidCertificateE10"},
    {AXIS2_SKEL_VASASERVICE_GETEVENTS_FAULT_LOSTEVENT, 4907, "LostEvent", "LostEventE15"},
    {AXIS2_SKEL_VASASERVICE_SNAPSHOTVIRTUALVOLUME_FAULT_TIMEOUT, 4954, "Timeout", "TimeoutE9"},
    {AXIS2_SKEL_VASASERVICE_CREATEVIRTUALVOLUME_FAULT_INVALIDPROFILE, 4966, "InvalidProfile", "InvalidProfileE14"},
    {AXIS2_SKEL_VASASERVICE_ALLOCATEDBITMAPVIRTUALVOLUME_FAULT_NOTSUPPORTED, 4989, "NotSupported", "NotSupportedE16"},
    {AXIS2_SKEL_VASASERVICE_REGISTERCACERTIFICATESANDCRLS_FAULT_INVALIDLOGIN, 4996, "InvalidLogin", "InvalidLoginE1"},
    {AXIS2_SKEL_VASASERVICE_CLONEVIRTUALVOLUME_FAULT_OUTOFRESOURCE, 5017, "OutOfResource", "OutOfResourceE2"},
    {AXIS2_SKEL_VASASERVICE_QUERYCATALOG_FAULT_INVALIDSESSION, 5020, "InvalidSession", "InvalidSessionE6"},
    {AXIS2_SKEL_VASASERVICE_UPDATESTORAGEPROFILEFORVIRTUALVOLUME_FAULT_NOTFOUND, 5026, "NotFound", "NotFoundE17"},
    {AXIS2_SKEL_VASASERVICE_SETCONTEXT_FAULT_INVALIDARGUMENT, 5049, "InvalidArgument", "InvalidArgumentE20"},
    {AXIS2_SKEL_VASASERVICE_FASTCLONEVIRTUALVOLUME_FAULT_SNAPSHOTTOOMANY, 5073, "SnapshotTooMany", "SnapshotTooManyE8"},
    {AXIS2_SKEL_VASASERVICE_DELETEVIRTUALVOLUME_FAULT_RESOURCEINUSE, 5107, "ResourceInUse", "ResourceInUseE3"},
    {AXIS2_SKEL_VASASERVICE_GETALARMS_FAULT_LOSTALARM, 5113, "LostAlarm", "LostAlarmE4"},
    {AXIS2_SKEL_VASASERVICE_UPDATEVIRTUALVOLUMEMETADATA_FAULT_PERMISSIONDENIED, 5003, "PermissionDenied", "PermissionDeniedE0"},
    {AXIS2_SKEL_VASASERVICE_BINDVIRTUALVOLUME_FAULT_TOOMANY, 5149, "TooMany", "TooManyE13"},
    {AXIS2_SKEL_VASASERVICE_QUERYASSOCIATEDSTATISTICSFORENTITY_FAULT_INVALIDSTATISTICSCONTEXT, 5157, "InvalidStatisticsContext", "InvalidStatisticsContextE18"},
    {AXIS2_SKEL_VASASERVICE_QUERYARRAYS_FAULT_STORAGEFAULT, 5163, "StorageFault", "StorageFaultE12"},
    {AXIS2_SKEL_VASASERVICE_GETNUMBEROFENTITIES_FAULT_INVALIDSESSION, 5171, "InvalidSession", "InvalidSessionE6"},
    {AXIS2_SKEL_VASASERVICE_GETTASKUPDATE_FAULT_INACTIVEPROVIDER, 5178, "InactiveProvider", "InactiveProviderE11"},
};

TEST_F(Faults, NumbersNameTheOperationAndKindAndOnFaultWritesThatKind) {
    // Both limits are exclusive: the smallest fault is 4774 + 1 = 4775 and the largest is 5179 - 1
    // = 5178.
    EXPECT_EQ(AXIS2_SKEL_VASASERVICE_ERROR_NONE, 4774);
    EXPECT_EQ(AXIS2_SKEL_VASASERVICE_ERROR_LAST, 5179);
    for (const NumberRow &row : kNumbers) {
        SCOPED_TRACE(row.number);
        EXPECT_EQ(row.value, row.number);
        build(row.element_class, row.number);
        EXPECT_EQ(detail_name(), row.kind);
        // Taken: a second call for the same fault gives nothing.
        EXPECT_EQ(on_fault(), nullptr);
    }
}

TEST_F(Faults, OutOfRangeNumbersGiveTheFixedDetailAndTheObjectIsFreedAnyway) {
    // The two limits themselves, then values far outside them, including a negative one and the 19
    // that an unreadable request sets.
    for (int number : {4774, 5179, 0, 19, -5}) {
        SCOPED_TRACE(number);
        build("StorageFaultE12", number);
        axiom_node_t *n = on_fault();
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(to_xml(env, n), std::string("<fault>") + kFallback + "</fault>");
        axiom_node_free_tree(n, env);
        // The slot is empty (the leak check of the sanitizer build sees that the object went).
        EXPECT_EQ(vasa_fault_slot()->element, nullptr);
        // With a valid number in place, a null result can only come from the empty slot: the
        // fallback answer above used up the object although it did not write it.
        AXIS2_ERROR_SET(env->error, AXIS2_SKEL_VASASERVICE_QUERYARRAYS_FAULT_STORAGEFAULT, AXIS2_FAILURE);
        EXPECT_EQ(on_fault(), nullptr);
    }
}

TEST_F(Faults, OnFaultGivesNothingWithoutAFaultOfThisThread) {
    // No builder ran on this thread.
    AXIS2_ERROR_SET(env->error, AXIS2_SKEL_VASASERVICE_SETCONTEXT_FAULT_INVALIDARGUMENT, AXIS2_FAILURE);
    EXPECT_EQ(on_fault(), nullptr);
    // On an owned slot holding an object this number gives the fixed detail. Here the slot is not
    // owned, and that decides first: the result is null.
    AXIS2_ERROR_SET(env->error, AXIS2_SKEL_VASASERVICE_ERROR_NONE, AXIS2_FAILURE);
    EXPECT_EQ(on_fault(), nullptr);
    // Owned but empty, number in range.
    vasa_fault_slot_own(env);
    // Owning alone is not enough. The number is valid, but without an object there is nothing to
    // write.
    AXIS2_ERROR_SET(env->error, AXIS2_SKEL_VASASERVICE_SETCONTEXT_FAULT_INVALIDARGUMENT, AXIS2_FAILURE);
    EXPECT_EQ(on_fault(), nullptr);
    // Another thread's on_fault neither sees nor takes this thread's fault.
    build("InvalidArgumentE20", AXIS2_SKEL_VASASERVICE_SETCONTEXT_FAULT_INVALIDARGUMENT);
    // The thread gets an environment with its own error, so setting the number there leaves this
    // thread's error as build set it. Number and status are the same as here; only the slot
    // differs.
    std::thread other([&] {
        axutil_env_t *renv = axutil_init_thread_env(env);
        AXIS2_ERROR_SET(renv->error, AXIS2_SKEL_VASASERVICE_SETCONTEXT_FAULT_INVALIDARGUMENT, AXIS2_FAILURE);
        EXPECT_EQ(skel->ops->on_fault(skel, renv, nullptr), nullptr);
        axutil_free_thread_env(renv);
    });
    // Joined first, so that the check below runs after the other thread's on_fault and shows that
    // the fault is still here.
    other.join();
    EXPECT_EQ(detail_name(), "InvalidArgument");
}

TEST_F(Faults, ARequestNeverStartsWithAFaultLeftOnItsThread) {
    // A fault whose on_fault never came (an engine that skipped it).
    build("NotFoundE17", AXIS2_SKEL_VASASERVICE_GETTASKUPDATE_FAULT_NOTFOUND);
    // The next request on this thread fails without building a fault: its on_fault gives nothing.
    axiom_node_t *bad = parse_xml(env, "<v:queryArrays xmlns:v=\"" ADB_NS_VASA_MSG "\"><v:zzz/></v:queryArrays>");
    // invoke has to empty the slot. If the NotFound object stayed, the number 19 set by this
    // failure is out of range and on_fault would answer with the fixed detail instead of null.
    EXPECT_EQ(invoke("queryArrays", bad), nullptr);
    EXPECT_EQ(env->error->error_number, 19);
    EXPECT_EQ(on_fault(), nullptr);
    EXPECT_EQ(vasa_fault_slot()->element, nullptr);
    axiom_node_free_tree(bad, env);
}

// The second build owns the slot again, which must release the NotFound object before the new
// pointer is stored. Both numbers belong to the same operation, so the name shows which object and
// number survived.
TEST_F(Faults, ABuilderThatBuildsTwiceLeavesOnlyItsLastObject) {
    build("NotFoundE17", AXIS2_SKEL_VASASERVICE_GETTASKUPDATE_FAULT_NOTFOUND);
    build("InvalidArgumentE20", AXIS2_SKEL_VASASERVICE_GETTASKUPDATE_FAULT_INVALIDARGUMENT);
    EXPECT_EQ(detail_name(), "InvalidArgument");
}

TEST_F(Faults, FailingRequestsOnManyThreadsEachTakeTheirOwnFault) {
    // Every thread builds, then all of them wait until each has built: with one shared slot the
    // second builder could not build before the first one's on_fault.
    const int kThreads = 12;
    std::mutex m;
    std::condition_variable cv;
    int built = 0;
    // Sized before the threads start. Each thread writes only its own element, so no lock is
    // needed, and the joins make the results visible to the reading loop.
    std::vector<std::string> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop changes it while earlier threads are
        // running; the rest is shared by reference.
        threads.emplace_back([&, i] {
            axutil_env_t *renv = axutil_init_thread_env(env);
            // The modulo keeps the index valid if the thread count ever exceeds the table. With 12
            // threads and 24 rows, thread i simply takes row i.
            const NumberRow &row = kNumbers[static_cast<size_t>(i) % (sizeof kNumbers / sizeof kNumbers[0])];
            vasa_fault_slot_own(renv);
            vasa_fault_slot()->element = entry_by_cname(row.element_class)->sample(renv, 0);
            AXIS2_ERROR_SET(renv->error, row.number, AXIS2_FAILURE);
            {
                // A barrier: eleven threads wait here, and the twelfth raises built to 12, wakes
                // them and passes without waiting because the condition already holds. Thus all
                // twelve faults exist before the first on_fault runs.
                std::unique_lock<std::mutex> lock(m);
                ++built;
                cv.notify_all();
                cv.wait(lock, [&] { return built == kThreads; });
            }
            axiom_node_t *n = skel->ops->on_fault(skel, renv, nullptr);
            got[static_cast<size_t>(i)] = local_name(renv, n);
            if (n) axiom_node_free_tree(n, renv);
            axutil_free_thread_env(renv);
        });
    }
    for (auto &th : threads) th.join();
    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(got[static_cast<size_t>(i)], kNumbers[static_cast<size_t>(i) % (sizeof kNumbers / sizeof kNumbers[0])].kind);
}

// The operations the README names as not available in this build.
std::set<std::string> readme_unavailable() {
    std::ifstream in(PROJECT_README);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // If the file or this heading is not found, the result is the empty set, which matches only
    // when no operation was found unavailable.
    size_t at = text.find("### Operations not available in this build");
    std::set<std::string> out;
    if (at == std::string::npos) return out;
    // The section runs to the next line starting with a heading sign, of whatever level, or to the
    // end of the text. Searching from at + 1 keeps its own heading out, since the line break
    // before it lies earlier.
    size_t end = text.find("\n#", at + 1);
    std::string section = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Takes only names in backquotes made up of letters alone: `setContext` counts, while a quoted
    // word with a digit, dot or space does not.
    std::regex name("`([A-Za-z]+)`");
    // The iterators point into section, so it must be a named string that outlives the loop. The
    // default-constructed stop marks the end.
    for (std::sregex_iterator it(section.begin(), section.end(), name), stop; it != stop; ++it) out.insert((*it)[1]);
    return out;
}

TEST_F(Faults, OperationsWithoutAHandlerAnswerTheirStorageFaultAsTheReadmeSays) {
    std::set<std::string> unavailable;
    for (const OperationRow &row : kOperations) {
        SCOPED_TRACE(row.name);
        axiom_node_t *content = row.has_input ? request_for(env, row.name) : nullptr;
        axiom_node_t *node = invoke(row.name, content);
        if (content) axiom_node_free_tree(content, env);
        const std::string text = std::string(row.name) + " is not available in this build";
        // An operation counts as unavailable only when it gives no node, a failure status and
        // exactly this message. The null check on the message comes before the comparison, which
        // could not take a null pointer.
        if (node || env->error->status_code != AXIS2_FAILURE || !env->error->message || text != env->error->message) {
            if (node) axiom_node_free_tree(node, env);
            // A built handler's own answer (here a fault: the request has no cookies).
            if (axiom_node_t *detail = skel->ops->on_fault(skel, env, nullptr)) axiom_node_free_tree(detail, env);
            continue;
        }
        unavailable.insert(row.name);
        // Taken only after the message was compared, and before the next row's request runs on
        // this thread.
        axiom_node_t *detail = on_fault();
        ASSERT_NE(detail, nullptr);
        EXPECT_EQ(local_name(env, detail), "StorageFault");
        EXPECT_EQ(texts_of(env, detail, "faultMessageId"), std::vector<std::string>{"E0003"});
        EXPECT_EQ(texts_of(env, detail, "parameterName"), std::vector<std::string>{"param0"});
        EXPECT_EQ(texts_of(env, detail, "parameterValue"), std::vector<std::string>{text});
        axiom_node_free_tree(detail, env);
    }
    // Set equality works both ways: an operation that gains a handler must leave the README list,
    // and one that loses its handler must be added.
    EXPECT_EQ(readme_unavailable(), unavailable);
}

TEST_F(Faults, PastTheRequestLimitTheAnswerIsVasaProviderBusyWhereDeclaredElseStorageFault) {
    struct Case {
        const char *op;
        int number;
        const char *kind;
    } cases[] = {
        {"deleteVirtualVolume", AXIS2_SKEL_VASASERVICE_FAULT_VASAPROVIDERBUSY, "VasaProviderBusy"},
        {"queryCatalog", 5021, "StorageFault"},   // declares no VasaProviderBusy
        {"setContext", 5051, "StorageFault"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.op);
        // Answered before the request is read: even an unreadable one.
        axiom_node_t *content = parse_xml(env, "<not-even-the-operation/>");
        // The last argument makes invoke run the request as one past the limit.
        EXPECT_EQ(invoke(c.op, content, 0, true), nullptr);
        // The number depends on the operation even for the same kind: StorageFault is 5021 for
        // queryCatalog but 5051 for setContext.
        EXPECT_EQ(env->error->error_number, c.number);
        EXPECT_EQ(env->error->status_code, AXIS2_FAILURE);
        // Checked for each case, so a client that gets the general StorageFault can still learn
        // the cause from the message.
        EXPECT_NE(std::string(env->error->message).find("busy"), std::string::npos);
        EXPECT_EQ(detail_name(), c.kind);
        axiom_node_free_tree(content, env);
    }
}

}  // namespace
