// The binding-change hints over the metro-cluster handlers, against the simulated array: one status
// per VVol in request order with its typed error, the declared faults, and nothing changed.
#include "qorsim.h"
#include "sim_model.h"
#include "vasa_common_objs.h"
#include "vasa_vmotion_hint/vasa_vmotion_hint.h"
#include "vvol_soap_support.h"
#include "vvol_test_support.h"
#include "ws2vasa_virtual_metro_storage_cluster_profile.h"

namespace {

const char kSeed[] =
    VVOL_CONTAINER_SEED
    "vv name=known id=31 usr_cpg_name=cpgA sizemb=64 wwn=60AB0000000000000000000000000031"
    " kv.VP-IN-vvol-req-sizeMB=64\n"
    // A volume that is no VVol of any container (no key-values).
    "vv name=plain id=32 usr_cpg_name=cpgA sizemb=64 wwn=60AB0000000000000000000000000032\n";

const std::string kKnown = "naa.60ab0000000000000000000000000031";
const std::string kPlain = "naa.60ab0000000000000000000000000032";
const char kHost[] = "11111111-2222-3333-4444-555555555555";

class BindingHints : public VvolSessionTest {
protected:
    BindingHints() : VvolSessionTest(kSeed, true) {}
    void TearDown() override {
        vvsoap::expect_valid(bodies, h.root);
        VvolSessionTest::TearDown();
    }
    // One hint over its handler: the body, or "fault: " + the fault. `op` 0 complete, 1 cancel,
    // 2 prepare.
    std::string hint(int op, const std::vector<std::string> &ids, const char *destHostId = kHost,
                     const char *cookieSession = nullptr) {
        vvsoap::Call call(cookieSession ? cookieSession : cookies.sessionId);
        if (op == 0) {
            auto *request = adb_bindingChangeComplete_create(call.env);
            for (const std::string &i : ids) adb_bindingChangeComplete_add_vvolId(request, call.env, i.c_str());
            EXPECT_EQ(ws2vasa_bindingChangeComplete(call.env, call.msg_ctx, request,
                                                    call.as<axis2_skel_vasaService_bindingChangeComplete_fault>()),
                      nullptr);
            adb_bindingChangeComplete_free(request, call.env);
        } else if (op == 1) {
            auto *request = adb_cancelBindingChange_create(call.env);
            for (const std::string &i : ids) adb_cancelBindingChange_add_vvolId(request, call.env, i.c_str());
            EXPECT_EQ(ws2vasa_cancelBindingChange(call.env, call.msg_ctx, request,
                                                  call.as<axis2_skel_vasaService_cancelBindingChange_fault>()),
                      nullptr);
            adb_cancelBindingChange_free(request, call.env);
        } else {
            auto *request = adb_prepareForBindingChange_create(call.env);
            for (const std::string &i : ids) adb_prepareForBindingChange_add_vvolId(request, call.env, i.c_str());
            adb_prepareForBindingChange_set_destHostId(request, call.env, destHostId);
            EXPECT_EQ(ws2vasa_prepareForBindingChange(call.env, call.msg_ctx, request,
                                                      call.as<axis2_skel_vasaService_prepareForBindingChange_fault>()),
                      nullptr);
            adb_prepareForBindingChange_free(request, call.env);
        }
        const std::string body = call.body();
        if (body.empty()) return "fault: " + call.fault();
        bodies.push_back(body);
        return body;
    }
    // The commands that changed something on the array.
    std::vector<std::string> changes() {
        std::vector<std::string> out;
        for (const std::string &c : commands())
            if (c.rfind("{get", 0) != 0) out.push_back(c);
        return out;
    }
    std::vector<std::string> bodies;
};

// The VVol ids and error texts of the statuses of a body, in order: "<id>" or "<id> <error text>".
std::vector<std::string> statuses(const std::string &body) {
    std::vector<std::string> out;
    for (size_t at = body.find("uniqueId>"); at != std::string::npos; at = body.find("uniqueId>", at + 1)) {
        const size_t end = body.find('<', at);
        const std::string id = body.substr(at + 9, end - at - 9);
        if (id.empty()) continue;  // a closing tag
        // The error of this status stands between the previous status and its uniqueId.
        const size_t from = out.empty() ? 0 : body.rfind("uniqueId>", at - 1);
        const std::string before = body.substr(from, at - from);
        std::string text = id;
        for (const char *e : {"Invalid vvolId", "vvolId is Not Found"})
            if (before.find(e) != std::string::npos) text += std::string(" ") + e;
        out.push_back(text);
    }
    return out;
}

TEST_F(BindingHints, OneStatusPerVVolInRequestOrder) {
    const std::vector<std::string> ids = {kKnown, kPlain, "abc", "", kKnown};
    const std::vector<std::string> expected = {kKnown, kPlain + " vvolId is Not Found", "abc Invalid vvolId",
                                               kKnown};
    for (int op : {0, 1, 2}) {
        SCOPED_TRACE(op);
        h.sim.clearLog();
        const std::string body = hint(op, ids);
        ASSERT_EQ(body.rfind("fault", 0), std::string::npos) << body;
        const char *element = op == 0   ? "bindingChangeCompleteResponse"
                              : op == 1 ? "cancelBindingChangeResponse"
                                        : "prepareForBindingChangeResponse";
        EXPECT_NE(body.find(element), std::string::npos) << body;
        // The empty id gives a status with an empty uniqueId, which the reading above skips.
        EXPECT_EQ(statuses(body), expected) << body;
        EXPECT_EQ(vvsoap::count_of(body, "Invalid vvolId"), 2u) << body;
        EXPECT_TRUE(changes().empty()) << "a hint changes nothing";
        if (op == 2) {
            EXPECT_NE(body.find(">Success<"), std::string::npos) << body;
            EXPECT_NE(body.find(":ph:"), std::string::npos) << body;
        }
    }
}

TEST_F(BindingHints, DeclaredFaults) {
    // No status to write: the writer's fault.
    EXPECT_EQ(hint(0, {}), "fault: StorageFault: ADB conversion error. Details: Nil value found in non-nillable "
                           "property, return list is empty");
    EXPECT_EQ(hint(1, {}), "fault: StorageFault: ADB conversion error. Details: Nil value found in non-nillable "
                           "property, return list is empty");
    // A destination host that is no uuid; one the array does not know is accepted.
    EXPECT_EQ(hint(2, {kKnown}, "naa.60ab0000000000000000000000000031"), "fault: NotFound: Not found");
    EXPECT_EQ(hint(2, {kKnown}, ""), "fault: NotFound: Not found");
    EXPECT_EQ(hint(2, {kKnown}, "99999999-aaaa-bbbb-cccc-dddddddddddd").rfind("fault", 0), std::string::npos);
    // A session the provider never gave.
    for (int op : {0, 1, 2}) EXPECT_EQ(hint(op, {kKnown}, kHost, "nope").rfind("fault: InvalidSession", 0), 0u) << op;
    // An array read that fails ends the whole request.
    for (int op : {0, 1, 2}) {
        SCOPED_TRACE(op);
        VasaCacheUtil::destroyInstance();
        VasaSessionProfile::resetSharedState();
        h.sim.refuse(1, "getdomain", "server busy");
        EXPECT_EQ(hint(op, {kKnown}), "fault: StorageFault: Error has occurred. Details: Storage fault : server busy");
    }
}

TEST_F(BindingHints, AnEmptyPreparationIsAFinishedTask) {
    Vasa_TaskInfo task;
    Vasa_VASAFault fault;
    ASSERT_TRUE(vasa_prepareForBindingChange(cookies, {}, kHost, task, fault)) << fault.getMessage();
    EXPECT_EQ(task.taskState, TASK_SUCCESS);
    EXPECT_EQ(task.dataType, TYPE_BATCH_RETURN_STATUS_ARRAY);
    ASSERT_NE(task.result, nullptr);
    EXPECT_TRUE(static_cast<Vasa_BatchReturnStatusArray *>(task.result)->brsArray.empty());
    free_Vasa_TaskInfo(&task);
    std::vector<Vasa_BatchReturnStatus> none;
    ASSERT_TRUE(vasa_cancelBindingChange(cookies, {}, none, fault));
    EXPECT_TRUE(none.empty());
}

}  // namespace
