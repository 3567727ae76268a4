// The raw command, the layout fetch and the setter and getter shapes against the simulated
// array over real TLS: what is sent, in which order, and what each reply turns into.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log.h"
#include "qortcl/qortcl.h"
#include "qortcl_api.h"
#include "sim_array_test.h"

namespace {

const char kSeed[] =
    "system name=simarray id=4242 sernum=1604242 capacity,total=1000 capacity,free=400\n"
    "user name=u1 password=pw1 domain=all priv=super\n";

// A query written the way every command function is: its record, the record's field table,
// and the getter shape with the interfaces it reads.
struct TestCapacity {
    std::string total;
    std::string free;
};
struct TestSys {
    std::string name;
    std::string id;
    std::string sernum;
    std::string nosuchfield;
    TestCapacity capacity;
};
const QorField<TestSys> kSysFields[] = {
    {"name", &TestSys::name}, {"id", &TestSys::id}, {"sernum", &TestSys::sernum},
    {"nosuchfield", &TestSys::nosuchfield}};
const QorField<TestCapacity> kCapacityFields[] = {{"total", &TestCapacity::total},
                                                  {"free", &TestCapacity::free}};

QortclStatus test_getsys(const Credential &credential, std::vector<TestSys> &out, std::string &error) {
    return qortcl_getter(credential, "{getsys }\n", "getsys", {"getsys"}, out, error,
                         [](const Parser &p, int row, TestSys &rec, std::string &) {
                             qortcl_fill(p, row, rec, kSysFields);
                             qortcl_fill_first(p, row, "capacity", rec.capacity, kCapacityFields);
                             return QORTCL_SUCCESS;
                         });
}

class QortclApiTest : public SimArrayTest {
protected:
    QortclApiTest() : SimArrayTest(kSeed, 2, 2) {}
    void SetUp() override {
        SimArrayTest::SetUp();
        if (HasFatalFailure()) return;
        // Each test starts from an empty pool, with what earlier tests left absorbed, and an
        // empty layout cache.
        settle(cred(), "{getsys }\n", "getsys");
    }

};

TEST_F(QortclApiTest, QueryFetchesTheLayoutOnceThenSendsItsCommand) {
    std::vector<TestSys> sys;
    std::string error = "stale";
    ASSERT_EQ(test_getsys(cred(), sys, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(error, "");
    ASSERT_EQ(sys.size(), 1u);
    EXPECT_EQ(sys[0].name, "simarray");
    EXPECT_EQ(sys[0].id, "4242");
    EXPECT_EQ(sys[0].sernum, "1604242");
    EXPECT_EQ(sys[0].nosuchfield, "");
    EXPECT_EQ(sys[0].capacity.total, "1000");
    EXPECT_EQ(sys[0].capacity.free, "400");
    // The first fetch cached every pre-loaded interface the server lists.
    EXPECT_TRUE(Parser::isQorIfaceInit("getuser"));

    // Cached: exactly one command; the list is appended to.
    ASSERT_EQ(test_getsys(cred(), sys, error), QORTCL_SUCCESS);
    EXPECT_EQ(sys.size(), 2u);
    EXPECT_EQ(commands(), (std::vector<std::string>{"{getqorinterface}\n", "{getsys }\n", "{getsys }\n"}));
}

TEST_F(QortclApiTest, LayoutFetchOutcomes) {
    std::string error = "stale";
    h.sim.refuse(1, "getqorinterface", "layouts unavailable");
    EXPECT_EQ(qortcl_getInterface(cred(), "getsys", error), QORTCL_STATUS_ERROR);
    EXPECT_EQ(error, "layouts unavailable");

    // Refused inside a query: the query reports a connection failure, with the array's message,
    // and never sends its own command.
    std::vector<TestSys> sys;
    error = "stale";
    h.sim.refuse(1, "getqorinterface", "layouts unavailable");
    EXPECT_EQ(test_getsys(cred(), sys, error), QORTCL_CONN_ERROR);
    EXPECT_EQ(error, "layouts unavailable");
    EXPECT_EQ(h.sim.count("{getsys }\n"), 0u);

    answer("getqorinterface", "0 {}\n");
    EXPECT_EQ(qortcl_getInterface(cred(), "getsys", error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "qorinterface is empty");

    // Listed without the interface: the fetch succeeds, the parse says why it cannot read.
    answer("getqorinterface", "0 {{getuser username}}\n");
    EXPECT_EQ(qortcl_getInterface(cred(), "getsys", error), QORTCL_SUCCESS);
    answer("getqorinterface", "0 {{getuser username}}\n");
    EXPECT_EQ(test_getsys(cred(), sys, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "Wrong format of tcl list, interface is not defined");

    ASSERT_EQ(qortcl_getInterface(cred(), "getuser", error), QORTCL_SUCCESS);
    h.sim.clearLog();
    error = "untouched";
    EXPECT_EQ(qortcl_getInterface(cred(), "getuser", error), QORTCL_SUCCESS);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(h.sim.commandCount(), 0u);
}

TEST_F(QortclApiTest, QueryReplies) {
    std::vector<TestSys> sys(1);
    std::string error;
    answer("getsys ", "0 {}\n");
    EXPECT_EQ(test_getsys(cred(), sys, error), QORTCL_SUCCESS);
    EXPECT_TRUE(sys.empty());
    EXPECT_EQ(error, "Empty tcllist");

    h.sim.refuse(1, "getsys ", "no such system");
    EXPECT_EQ(test_getsys(cred(), sys, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "no such system");

    answer("getsys ", "0 done\n");
    EXPECT_EQ(test_getsys(cred(), sys, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "Wrong format of tcl list, missing start or end braces");
    EXPECT_TRUE(sys.empty());

    // Under the empty-is-failure rule an empty list is a parse failure.
    Parser p;
    answer("getsys ", "0 {}\n");
    EXPECT_EQ(qortcl_query(cred(), "{getsys }\n", "getsys", {"getsys"}, p, error, QORTCL_EMPTY_IS_FAILURE),
              QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "Empty tcllist");
}

// A row that has more items than its layout has fields means the layout is stale: the query
// fails rather than shifting values into the wrong members, and the next one fetches it anew.
TEST_F(QortclApiTest, RowThatDoesNotFitItsLayout) {
    std::vector<TestSys> sys;
    std::string error;
    ASSERT_EQ(test_getsys(cred(), sys, error), QORTCL_SUCCESS);
    std::string reply;
    ASSERT_EQ(qortcl_execute(cred(), "{getsys }\n", reply), QORTCL_SUCCESS);
    answer("getsys ", reply.substr(0, reply.size() - 3) + " extra}}\n");
    EXPECT_EQ(test_getsys(cred(), sys, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "Wrong format of tcl list");
    h.sim.clearLog();
    ASSERT_EQ(test_getsys(cred(), sys, error), QORTCL_SUCCESS);
    EXPECT_EQ(commands(), (std::vector<std::string>{"{getqorinterface}\n", "{getsys }\n"}));
}

// Layouts learnt before the array went away may not hold after it comes back: once sessions
// are re-established after a failure, the layouts are fetched again before they are used.
TEST_F(QortclApiTest, LayoutsFetchedAgainAfterReconnect) {
    std::vector<TestSys> sys;
    std::string error;
    ASSERT_EQ(test_getsys(cred(), sys, error), QORTCL_SUCCESS);

    // A command during an outage fails; the next session is a new one.
    h.sim.stop();
    EXPECT_EQ(test_getsys(cred(), sys, error), QORTCL_CONN_ERROR);
    ASSERT_TRUE(h.sim.start(h.config, error)) << error;
    h.sim.clearLog();
    ASSERT_EQ(test_getsys(cred(), sys, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(test_getsys(cred(), sys, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(commands(), (std::vector<std::string>{"{getqorinterface}\n", "{getsys }\n", "{getsys }\n"}));

    // A full pool whose sessions broke while idle: the first command logs in again on the
    // way, the next query fetches the layouts first.
    std::string reply;
    for (int i = 0; i < Qortcl::POOL_CAPACITY; ++i) ASSERT_EQ(qortcl_execute(cred(), "{getsys }\n", reply), QORTCL_SUCCESS);
    ASSERT_EQ(test_getsys(cred(), sys, error), QORTCL_SUCCESS) << error;
    h.sim.stop();
    ASSERT_TRUE(h.sim.start(h.config, error)) << error;
    h.sim.clearLog();
    ASSERT_EQ(test_getsys(cred(), sys, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(test_getsys(cred(), sys, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(commands(), (std::vector<std::string>{"{getsys }\n", "{getqorinterface}\n", "{getsys }\n"}));
    EXPECT_EQ(sys.size(), 6u);
}

TEST_F(QortclApiTest, SetterShapes) {
    std::string error = "stale";
    answer("setthing", "0 {}\n");
    EXPECT_EQ(qortcl_setter(cred(), "{setthing -x a}\n", error), QORTCL_SUCCESS);
    EXPECT_EQ(error, "");
    answer("setthing", "1 {some message}\n");
    EXPECT_EQ(qortcl_setter(cred(), "{setthing -x a}\n", error), QORTCL_STATUS_ERROR);
    EXPECT_EQ(error, "some message");
    answer("setthing", "0 {done}\n");
    EXPECT_EQ(qortcl_setter(cred(), "{setthing -x a}\n", error), QORTCL_SUCCESS);
    EXPECT_EQ(error, "done");

    // A setter that reads a value keeps `error` on success.
    std::string message;
    error = "kept";
    answer("startthing", "0 {Task 17 started}\n");
    EXPECT_EQ(qortcl_setter_msg(cred(), "{startthing}\n", message, error), QORTCL_SUCCESS);
    EXPECT_EQ(message, "Task 17 started");
    EXPECT_EQ(error, "kept");
    answer("startthing", "1 {not allowed}\n");
    EXPECT_EQ(qortcl_setter_msg(cred(), "{startthing}\n", message, error), QORTCL_STATUS_ERROR);
    EXPECT_EQ(error, "not allowed");
    EXPECT_EQ(commands(), (std::vector<std::string>{"{setthing -x a}\n", "{setthing -x a}\n", "{setthing -x a}\n",
                                                    "{startthing}\n", "{startthing}\n"}));
}

TEST_F(QortclApiTest, RawCommand) {
    std::string reply;
    answer("anything", "1 {refused}\n");
    EXPECT_EQ(qortcl_execute(cred(), "{anything}\n", reply), QORTCL_SUCCESS);  // status not looked at
    EXPECT_EQ(reply, "1 {refused}\n");
    std::string message;
    EXPECT_FALSE(Parser::getStatus(reply, message));
    EXPECT_EQ(message, "refused");

    // An argument that would close the command and start another is never sent.
    h.sim.clearLog();
    EXPECT_EQ(qortcl_execute(cred(), "{getsys }\n{removevv -f vv1}\n", reply), QORTCL_ARGUMENT_ERROR);
    std::string error = "kept";
    EXPECT_EQ(qortcl_setter(cred(), "{setvv -comment x} {removevv vv1}\n", error), QORTCL_ARGUMENT_ERROR);
    EXPECT_EQ(error, "kept");
    for (const char *bad : {"pw\n{removevv -f vv1}", "pw}", "p\rw"}) {
        Credential injected = cred();
        injected.password = bad;
        EXPECT_EQ(qortcl_execute(injected, "{getsys }\n", reply), QORTCL_ARGUMENT_ERROR) << bad;
        injected = cred();
        injected.username = std::string(bad) + "{";
        EXPECT_EQ(qortcl_execute(injected, "{getsys }\n", reply), QORTCL_ARGUMENT_ERROR) << bad;
    }
    EXPECT_EQ(h.sim.commandCount(), 0u);
    EXPECT_EQ(h.sim.loginCount(), 0u);
}

TEST_F(QortclApiTest, NoArray) {
    h.sim.stop();
    std::string reply, error = "kept";
    EXPECT_EQ(qortcl_execute(cred(), "{getsys }\n", reply), QORTCL_CONN_ERROR);
    EXPECT_EQ(qortcl_getInterface(cred(), "getsys", error), QORTCL_CONN_ERROR);
    EXPECT_EQ(error, "kept");
    std::vector<TestSys> sys;
    EXPECT_EQ(test_getsys(cred(), sys, error), QORTCL_CONN_ERROR);
    EXPECT_EQ(qortcl_setter(cred(), "{setthing}\n", error), QORTCL_CONN_ERROR);
    EXPECT_EQ(error, "kept");
}

}  // namespace
