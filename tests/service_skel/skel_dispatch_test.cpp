// Every operation name through the real skeleton of libprovsvc, with conversion handlers of this
// test's own: the executable's ws2vasa_<op> come first in the lookup of the library's forwarders, so
// each call shows which operation the dispatch reached, and with what.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "skel_fixture.h"

using namespace skeltest;

namespace {

// What one recording forwarder saw. The tests compare op with the dispatched name and with_request
// with the table's has_input.
struct Call {
    std::string op;
    bool with_request;
};
// The forwarders have fixed signatures and no place for a context pointer, so they report through
// this global. It outlives a single test, hence the clearing in SetUp and before each table row.
std::vector<Call> g_calls;

// A full response object, so that it serialises (the sample of the response class).
void *response_sample(const axutil_env_t *env, const std::string &cname) {
    const adb_sample_entry_t *e = entry_by_cname(cname);
    return e ? e->sample(env, 0) : nullptr;
}

}  // namespace

// For an operation x this defines ws2vasa_x. The adjacent literals #op "Response" join into
// "xResponse", the class name whose sample becomes the reply. Whether a request arrived is
// recorded from the pointer, so a dispatch that passes null shows up as false.
#define RECORD_WITH_INPUT(op)                                                                               \
    adb_##op##Response_t *ws2vasa_##op(const axutil_env_t *env, axis2_msg_ctx_t *, adb_##op##_t *request,   \
                                       axis2_skel_vasaService_##op##_fault *) {                            \
        g_calls.push_back({#op, request != nullptr});                                                       \
        return static_cast<adb_##op##Response_t *>(response_sample(env, #op "Response"));                   \
    }
// This form returns a status and no response object. It matches the rows with reply 'S', for which
// the dispatch test expects a null node.
#define RECORD_STATUS(op)                                                                                  \
    axis2_status_t ws2vasa_##op(const axutil_env_t *, axis2_msg_ctx_t *, adb_##op##_t *request,           \
                                axis2_skel_vasaService_##op##_fault *) {                                   \
        g_calls.push_back({#op, request != nullptr});                                                      \
        return AXIS2_SUCCESS;                                                                              \
    }
// There is no request parameter to test here, so false is recorded as a constant and must agree
// with has_input being false in the row.
#define RECORD_NO_INPUT(op)                                                                                \
    adb_##op##Response_t *ws2vasa_##op(const axutil_env_t *env, axis2_msg_ctx_t *,                         \
                                       axis2_skel_vasaService_##op##_fault *) {                            \
        g_calls.push_back({#op, false});                                                                   \
        return static_cast<adb_##op##Response_t *>(response_sample(env, #op "Response"));                  \
    }
// Expanded outside the unnamed namespaces on purpose: inside one, the definitions would have
// internal linkage and the library's lookup could not find them.
AXIS2_SKEL_VASASERVICE_OPERATIONS(RECORD_WITH_INPUT, RECORD_STATUS, RECORD_NO_INPUT)

namespace {

// Compared with the whole log entry, so the closing newline counts.
const char kInvalidOm[] = "axis2_svc_skel_vasaService service ERROR: invalid OM parameters in request\n";

class Dispatch : public SkeletonTest {
protected:
    void SetUp() override {
        SkeletonTest::SetUp();
        g_calls.clear();
    }
};

TEST_F(Dispatch, EveryOperationReachesItsForwarderInItsReplyForm) {
    for (const OperationRow &row : kOperations) {
        SCOPED_TRACE(row.name);
        g_calls.clear();
        // An operation without input still gets a body, with unrelated content, to show that the
        // body does not keep the call from its forwarder.
        axiom_node_t *content = row.has_input ? request_for(env, row.name) : parse_xml(env, "<anything><at/>all</anything>");
        ASSERT_NE(content, nullptr);
        axiom_node_t *node = invoke(row.name, content);
        // A fatal check, because the next lines index element 0.
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].op, row.name);
        EXPECT_EQ(g_calls[0].with_request, row.has_input);
        if (row.reply == 'S') {
            // Its handler has installed its own envelope: nothing to send from here.
            EXPECT_EQ(node, nullptr);
        } else {
            ASSERT_NE(node, nullptr) << t.log.size();
            EXPECT_EQ(local_name(env, node), std::string(row.name) + "Response");
            axiom_node_free_tree(node, env);
        }
        EXPECT_NE(env->error->status_code, AXIS2_FAILURE);
        axiom_node_free_tree(content, env);
    }
}

TEST_F(Dispatch, NamesOutsideTheTableReachNoForwarderAndLeaveTheErrorAlone) {
    std::vector<std::string> names;
    for (const OperationRow &row : kOperations) {
        std::string flipped = row.name;
        // toupper is undefined for negative values other than EOF, so the character goes through
        // unsigned char first. A name such as setContext becomes SetContext.
        flipped[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(flipped[0])));
        names.push_back(flipped);
    }
    // Whole names only; the two DRS names differ in case inside the word.
    names.insert(names.end(), {"bogus", "queryCapabilityProfileFor", "queryDrsMigrationCapabilityForPerformance",
                               "queryDRSMigrationCapabilityForPerformanceEx", "setContextX", ""});
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        axiom_node_t *content = parse_xml(env, "<x/>");
        // The 4242 handed to invoke must still be the error number afterwards, which shows that an
        // unknown name sets no error of its own.
        EXPECT_EQ(invoke(name.c_str(), content, 4242), nullptr);
        EXPECT_EQ(env->error->error_number, 4242);
        EXPECT_NE(env->error->status_code, AXIS2_FAILURE);
        ASSERT_EQ(t.log.size(), 1u);
        EXPECT_EQ(t.log[0], kInvalidOm);
        EXPECT_TRUE(g_calls.empty());
        axiom_node_free_tree(content, env);
    }
    // No operation in the message context at all.
    EXPECT_EQ(invoke(nullptr, nullptr, 4242), nullptr);
    EXPECT_EQ(env->error->error_number, 4242);
    ASSERT_EQ(t.log.size(), 1u);
    EXPECT_EQ(t.log[0], kInvalidOm);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Dispatch, AnUnreadableRequestIsError19WithoutAForwarder) {
    for (const OperationRow &row : kOperations) {
        if (!row.has_input) continue;
        SCOPED_TRACE(row.name);
        // The operation element and its namespace are right and only the child is unknown, so the
        // name is dispatched and the failure comes from reading the request.
        const std::string text = std::string("<v:") + row.name + " xmlns:v=\"" ADB_NS_VASA_MSG "\"><v:noSuchElement/></v:" +
                                 row.name + ">";
        // The cast gives both list items the same type; a bare nullptr would stop the element type
        // from being deduced. Null stands for a request without an operation element.
        for (axiom_node_t *content : {parse_xml(env, text), static_cast<axiom_node_t *>(nullptr)}) {
            EXPECT_EQ(invoke(row.name, content), nullptr);
            EXPECT_EQ(env->error->error_number, 19);
            EXPECT_EQ(env->error->status_code, AXIS2_FAILURE);
            ASSERT_FALSE(t.log.empty());
            // Only the last entry is compared, so earlier entries do not matter here. The spelling
            // "returnted" is part of the expected text.
            EXPECT_EQ(t.log.back(), std::string("NULL returnted from the adb_") + row.name +
                                        "_deserialize: This should be due to an invalid XML");
            EXPECT_TRUE(g_calls.empty());
            // No fault object was built: on_fault has nothing to give.
            EXPECT_EQ(on_fault(), nullptr);
            if (content) axiom_node_free_tree(content, env);
        }
    }
}

// Needs no skeleton, so it does without the fixture. The expected results for null differ: 0 from
// removing, 1 from freeing.
TEST(DispatchInstance, RemovingNoInstanceAndFreeingNoSkeleton) {
    TestEnv t;
    EXPECT_EQ(axis2_remove_instance(nullptr, t.env), 0);
    EXPECT_EQ(axis2_svc_skel_vasaService_free(nullptr, t.env), 1);
}

}  // namespace
