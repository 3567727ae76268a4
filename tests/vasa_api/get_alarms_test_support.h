// The getAlarms tests' simulated array (the getEvents tests' one) with alerts raised on it, and
// the calls and the session state the tests read.
#ifndef VP_TESTS_GET_ALARMS_TEST_SUPPORT_H
#define VP_TESTS_GET_ALARMS_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "get_events_test_support.h"
#include "vasa_system_status/vasa_get_alarms.h"

namespace get_alarms {

using namespace get_events;

// The processor of node 1 and the LUN of vol1 as esx1 sees them.
inline const char kNode1[] = "5757:node:2evn1";
inline const char kLun1[] = "5757:vv:60002AC0000000000000000100005757";
inline const char kPort[] = "5757:fcp:";  // the prefix of the FC port's id

struct AlarmCall {
    bool ok = false;
    Vasa_VASAFault fault;
    std::vector<Vasa_StorageAlarm> alarms;
    std::vector<int64_t> ids() const {
        std::vector<int64_t> out;
        for (const Vasa_StorageAlarm &a : alarms) out.push_back(a.alarmId);
        return out;
    }
    // Each alarm as "<message id> <status> <object id>".
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Vasa_StorageAlarm &a : alarms)
            out.push_back(a.messageId + " " + std::to_string(a.status) + " " + a.objectId);
        return out;
    }
};

// The component an alert names: "node", "port", "lun", "cpg" or, for any other kind, a
// component of no entity.
inline SimEventComp component(const std::string &kind) {
    if (kind == "node") return {"comp_hw_node", "26", "1", "node1", "", "", "", ""};
    if (kind == "port") return {"comp_sw_port", "3", "0:0:1", "port001", "", "", "", ""};
    if (kind == "lun") return {"comp_sw_vv", "4", "11", "vol1", "", "", "", ""};
    if (kind == "cpg") return {"comp_sw_cp", "39", "1", "c1", "", "", "", ""};
    return {"comp_sw_sysmgr", "14", "0", "sysmgr", "", "", "", ""};
}

class GetAlarmsTest : public GetEventsTest {
protected:
    static AlarmCall alarms(const Vasa_HttpCookies &c, int64_t lastAlarmId) {
        AlarmCall r;
        r.ok = vasa_getAlarms(c, lastAlarmId, r.alarms, r.fault);
        return r;
    }
    // Raises an alert of `code` on `node` whose raising event (class "Alert") names `comp` (none
    // when it has no type) and says `text`; returns its id. Each is an alert of its own: the
    // array counts a raise of the code, node and component of an alert still open on that alert,
    // and the component's type text (which the provider reads by its number) tells them apart.
    long raise(int64_t code, SimEventComp comp, const std::string &text = "trouble", const std::string &node = "1") {
        if (!comp.type.empty()) comp.type += "#" + std::to_string(++raised_);
        SimAlert a;
        a.node = node;
        a.keycode = std::to_string(code);
        a.sev = "Major";
        SimEvent raising;
        raising.node = node;
        raising.cls = "Alert";
        raising.type = "evt_comp_state_change";
        raising.data = text;
        if (!comp.type.empty()) raising.comps.push_back(comp);
        return sim_raise_alert(h.sim, a, raising);
    }
    long raise(int64_t code, const std::string &kind, const std::string &text = "trouble",
               const std::string &node = "1") {
        return raise(code, component(kind), text, node);
    }
    void fix(long id, const std::string &text) {
        SimEvent fixing;
        fixing.data = text;
        ASSERT_TRUE(sim_fix_alert(h.sim, id, fixing));
    }
    // c1 as a capability profile of the session, its volumes' LUNs as snapshots: a space alert of
    // c1 lists the CPG, then brings an alarm for each LUN.
    void snapshot_luns_of_c1(const Vasa_HttpCookies &c) {
        with_profile(c, [](VasaSessionProfile &p) {
            QorCapabilityProfile profile;
            profile.name = "c1";
            profile.id = "1";
            p.capabilityProfiles.push_back(profile);
            for (LunInfo &entry : p.cachedVLuns) entry.vvProperties.front().tptype = "snap";
        });
    }
    void alert_page(size_t n) {
        auto lock = h.sim.modelLock();
        h.sim.model().events.alert_page = n;
    }
    int getalerts() const {
        int n = 0;
        for (const std::string &cmd : commands()) n += cmd.rfind("{getalert", 0) == 0;
        return n;
    }

private:
    int raised_ = 0;
};

}  // namespace get_alarms

#endif
