// What the skeleton tests share: the operations as the service defines them (written out here, not
// taken from the code under test), an environment whose log a test reads, message contexts naming
// an operation, and request elements made from the binding's samples.
#ifndef VP_TESTS_SKEL_FIXTURE_H
#define VP_TESTS_SKEL_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adb_test_support.h"
#include "axis2_svc_skel_vasaService.h"

namespace skeltest {

struct OperationRow {
    const char *name;
    bool has_input;
    char reply;   // 'R', 'B' or 'S'
};

// The 74 operations in dispatch order, with input and reply form.
extern const OperationRow kOperations[74];

// A message context naming `op` (nullptr: no operation).
axis2_msg_ctx_t *context_for(const axutil_env_t *env, const char *op);

// A request element of `op` that reads back as its input message (the binding's sample); the
// caller frees the tree.
axiom_node_t *request_for(const axutil_env_t *env, const std::string &op);

// The text of every element child of `node` with local name `name`, in document order.
std::vector<std::string> texts_of(const axutil_env_t *env, axiom_node_t *node, const std::string &name);

// The local name of an element node ("" for anything else).
std::string local_name(const axutil_env_t *env, axiom_node_t *node);

// The real skeleton of libprovsvc, made as the engine makes it, and requests through it.
class SkeletonTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // invoke as the engine calls it, on a context naming `op` (marked busy when asked); the error
    // starts as `number` with status success.
    axiom_node_t *invoke(const char *op, axiom_node_t *content, int number = 0, bool busy = false);
    axiom_node_t *on_fault();

    TestEnv t;
    const axutil_env_t *env = t.env;
    axis2_svc_skeleton_t *skel = nullptr;
};

}  // namespace skeltest

#endif
