// activateProviderEx within a live session, against the simulated array whose id the session reads.
#include "log_capture.h"
#include "qor_storage_info.h"
#include "sim_array_test.h"
#include "vasa_control/vasa_control.h"
#include "vasa_modes.h"
#include "vasa_session_manager.h"
#include "vasa_task/vasa_task_id.h"

namespace {

// These tests send entity ids and provider URLs through activate() to vasa_activateProviderEx, and
// read the outcome from the return value, the fault and the task record. SetUp builds what a call
// rests on, in order: the array id, then the certificate and user settings, then a session whose
// id goes into the cookies that activate() passes on. The first test runs its table on that
// session and then changes the configuration. The second takes away the session and afterwards the
// array id, to see which fault each loss gives.
class ActivationExTest : public SimArrayTest {
protected:
    ActivationExTest() : SimArrayTest("system name=simarray id=4242 sernum=1604242\nuser name=u1 password=pw1 domain=all priv=super\n") {}
    void SetUp() override {
        SimArrayTest::SetUp();
        if (HasFatalFailure()) return;
        // Task ids take their array part from this source. With id=4242 in the seed the tests can
        // expect ids that begin with "4242:ph:".
        vasa_task_set_array_id_source(&QorStorageInfo::getBrisenId);
        std::string error;
        ASSERT_TRUE(QorStorageInfo::init(cred(), error)) << error;
        // Checking off: a session needs no certificate, and runs as the configured user.
        vp_disable_client_cert = true;
        vp_configured_user = "u1";
        vp_configured_password = "pw1";
        // The hook reports success and leaves the profile untouched, so these sessions exist
        // without any user or domain data. That is enough here, as the checks look only at the
        // session, the array id and the URL.
        VasaSessionManager::setProfileInitForTest([](VasaSessionProfile *, std::string &) { return true; });
        Vasa_UsageContext usage;
        usage.vcGuid = "6f1c2a1e-0000-4000-8000-000000000001";
        cookies.sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
        ASSERT_FALSE(cookies.sessionId.empty());
    }
    void TearDown() override {
        // Sessions go first, while the hook and the array id they were made with are still in
        // place. The settings below are process-wide, so each is put back for the next test.
        VasaSessionManager::destroyInstance();
        VasaSessionManager::setProfileInitForTest(nullptr);
        QorStorageInfo::resetForTest();
        vasa_task_set_array_id_source(nullptr);
        vp_disable_client_cert = false;
        vp_configured_user.clear();
        vp_configured_password.clear();
        SimArrayTest::TearDown();
    }
    bool activate(const std::string &entity, const std::string &url, Vasa_VASAFault &fault, Vasa_TaskInfo &task) {
        Vasa_ActivationSpec activation;
        activation.entityId = entity;
        activation.currActiveProviderUrl = url;
        return vasa_activateProviderEx(cookies, activation, task, fault);
    }
    Vasa_HttpCookies cookies;
};

TEST_F(ActivationExTest, TheArraysUidAndTheServedEndpoint) {
    struct Row {
        const char *entity, *url;
        bool ok;
    } rows[] = {
        {"4242:array:4242", "", true},
        {"4242:array:4242", "https://10.0.0.5:9997/vasa/services/vasaService", true},
        {"4242:array:4242", "http://10.0.0.5:9997/vasa", false},
        {"4242:array:4242", "https://10.0.0.5:9000/vasa", false},
        {"", "", false},
        {"4242", "", false},                 // the bare array id
        {"4243:array:4243", "", false},      // another array
        {"4242:array:4242 ", "", false},
    };
    // Each row twice: every path gives the session back.
    for (int pass = 0; pass < 2; ++pass)
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(r.entity) + " " + r.url);
            Vasa_VASAFault fault;
            Vasa_TaskInfo task;
            // The call runs inside the log capture, so the row can also require that a refused
            // argument leaves no "ERROR" in the log.
            std::string out = vptest::logged([&] { EXPECT_EQ(activate(r.entity, r.url, fault, task), r.ok); });
            if (r.ok) {
                EXPECT_EQ(fault.getFaultId(), SUCCESS);
                EXPECT_EQ(task.name, "activateProviderEx");
                EXPECT_EQ(task.taskState, TASK_SUCCESS);
                EXPECT_EQ(task.progress, 100);
                EXPECT_EQ(task.dataType, TYPE_NONE);
                EXPECT_EQ(task.result, nullptr);
                // rfind with position 0 can match only at the start, which makes this a prefix
                // test. The rest of the task id is left open.
                EXPECT_EQ(task.taskId.rfind("4242:ph:", 0), 0u) << task.taskId;
            } else {
                EXPECT_EQ(fault.getFaultId(), INVALID_ARGUMENT);
                EXPECT_EQ(fault.getMessageId(), "E0003");
                // A fault built with empty texts yields the plain text of its kind, so a refusal
                // must add no detail to it.
                EXPECT_EQ(fault.getMessage(), Vasa_VASAFault(INVALID_ARGUMENT, "", "").getFaultString());
                EXPECT_EQ(task.taskState, TASK_ERROR);
            }
            EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
        }

    // The key as the gateway reads it: "yes" in any letter case serves plain HTTP on vp.port minus 1.
    h.writeConfig("vp.disable.client.certificate.check = YES\nvp.port = 9997\n");
    Vasa_VASAFault fault;
    Vasa_TaskInfo task;
    // With vp.port = 9997 the plain HTTP endpoint is 9997 - 1 = 9996. The same session sees the
    // new setting, without a new login.
    EXPECT_TRUE(activate("4242:array:4242", "http://10.0.0.5:9996/vasa", fault, task)) << fault.getMessage();
    // The https scheme on port 9997 passed in the table above and is refused once plain HTTP is
    // configured.
    EXPECT_FALSE(activate("4242:array:4242", "https://10.0.0.5:9997/vasa", fault, task));
}

TEST_F(ActivationExTest, NoSessionOrNoArrayId) {
    Vasa_VASAFault fault;
    Vasa_TaskInfo task;
    cookies.sessionId = "no-such-session";
    EXPECT_FALSE(activate("4242:array:4242", "", fault, task));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
    EXPECT_EQ(task.taskState, TASK_ERROR);

    // Before the array id is known nothing is this array's uid, ":array:" least of all.
    Vasa_UsageContext usage;
    usage.vcGuid = "6f1c2a1e-0000-4000-8000-000000000002";
    // A new valid session replaces the bad cookie, so the refusal below can come only from the
    // array id.
    cookies.sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
    QorStorageInfo::resetForTest();
    Vasa_VASAFault unknown;
    // A uid has the form id:array:id, and an empty id would turn it into ":array:". Comparing
    // without first checking for an empty id would accept this entity.
    EXPECT_FALSE(activate(":array:", "", unknown, task));
    EXPECT_EQ(unknown.getFaultId(), INVALID_ARGUMENT);
}

}  // namespace
