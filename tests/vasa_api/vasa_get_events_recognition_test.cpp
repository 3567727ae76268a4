// The kinds of array events getEvents recognises, one array change per line: the events the
// session receives for it and the alarms it queues, on the simulated array.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "get_events_test_support.h"

namespace {

using namespace get_events;

// Object ids as events and alarms carry them. The last part of kLun1 is the lun_wwn that the path
// notices below give for vol1, so the two must change together; kLun2 is the id expected for vol2.
const char kLun1[] = "5757:vv:60002AC0000000000000000100005757";
const char kLun2[] = "5757:vv:60002AC0000000000000000200005757";
const char kNode1[] = "5757:node:2evn1";
const char kProfile1[] = "5757:cpg:1";
const char kProfile2[] = "5757:cpg:2";
const char kSchema[] = "5757:schema:com.vexa.kelm.spbm.cap.schema.v1";

// An event as "<event type>/<entity>/<configuration> <message id> <object id>".
std::string text(const Vasa_StorageEvent &e) {
    // The enums are printed as numbers, and only these five fields take part in a comparison. The
    // event id and the parameter list are left out, so a test that cares about them checks them
    // separately.
    return std::to_string(e.eventType) + "/" + std::to_string(e.eventObjType) + "/" +
           std::to_string(e.eventConfigType) + " " + e.messageId + " " + e.objectId;
}

// Builds a real event and formats it with text(), so expected and received events cannot differ in
// layout. The code is given without its prefix: "10000002" becomes "BrisenEvent10000002".
std::string ev(Vasa_EventTypeEnum type, Vasa_EntityTypeEnum entity, Vasa_EventConfigTypeEnum config, const char *code,
               const std::string &objectId) {
    Vasa_StorageEvent e;
    e.eventType = type;
    e.eventObjType = entity;
    e.eventConfigType = config;
    e.messageId = std::string("BrisenEvent") + code;
    e.objectId = objectId;
    return text(e);
}

// An alarm as "<alarm type>/<entity>/<status> <message id> <object id>".
std::string al(int type, int entity, int status, const char *code, const std::string &objectId) {
    // This layout must match the one alarms_since() builds by hand. Unlike in ev(), the code is
    // the whole message id, so callers write it with its "0x".
    return std::to_string(type) + "/" + std::to_string(entity) + "/" + std::to_string(status) + " " + code + " " +
           objectId;
}

// A notice of a volume on esx1's path 0:0:1, the way the array words a path lost or back.
std::string notice(const std::string &text) {
    return "event.log class=evt_class_notify type=evt_notify data={" + text + "} comp={comp_sw_vv 11 vol1}";
}

const std::string kDisconnect1 =
    "Disconnect vv vol1 at lun 1 lun_wwn 60002AC0000000000000000100005757 on host 10000000C9005701-0:0:1";
const std::string kConnect1 =
    "Connect vv vol1 at lun 1 lun_wwn 60002AC0000000000000000100005757 to host 10000000C9005701 target 0:0:1";

// esx1's session as a user of d1 and d2 whose containers are those of every domain the user sees.
class GetEventsRecognitionTest : public GetEventsTest {
protected:
    // The profile hook is installed here because the tests open their sessions in their own
    // bodies, after SetUp. d2 is listed for the user although no such domain exists until a row of
    // the first test adds it.
    void SetUp() override {
        GetEventsTest::SetUp();
        VasaSessionManager::setProfileInitForTest([](VasaSessionProfile *p, std::string &e) {
            p->userDomainName = "d1";
            p->userDomainNames = {"d1", "d2"};
            p->isEsxHost = false;
            // The builders run from left to right and the first one to return false ends the
            // chain, which makes the hook return false too.
            return p->buildCachedPorts(e) && p->buildCachedVluns(e) && p->buildCapabilityProfiles(e) &&
                   p->buildStorageContainers(e);
        });
    }
    // Returns the alarms queued since the last call without removing them, by moving `seen` to the
    // end of the queue. With seen = 2 and three alarms queued, it returns the third and sets seen
    // to 3. The caller keeps one counter per session.
    std::vector<std::string> alarms_since(const Vasa_HttpCookies &c, size_t &seen) {
        std::vector<std::string> out;
        with_profile(c, [&](VasaSessionProfile &p) {
            for (size_t i = seen; i < p.alarmQueue.size(); ++i) {
                const Vasa_StorageAlarm &a = p.alarmQueue[i].vasaAlarm;
                out.push_back(std::to_string(a.alarmType) + "/" + std::to_string(a.objType) + "/" +
                              std::to_string(a.status) + " " + a.messageId + " " + a.objectId);
            }
            seen = p.alarmQueue.size();
        });
        return out;
    }
    // Looks the name up in the session's own containers and gives the object id events use for it.
    // The result is empty when the session has no such container, which callers use as the sign
    // that it is not known yet.
    std::string container(const Vasa_HttpCookies &c, const std::string &name) {
        std::string id;
        with_profile(c, [&](VasaSessionProfile &p) {
            for (const QorStorageContainer &s : p.storageContainers)
                if (s.name == name) id = "5757:domain:" + s.uniqueId;
        });
        return id;
    }
    // `text` with a learnt container id in place of its name.
    static std::string learnt(std::string text, const std::string &name, const std::string &id) {
        // For the name "d2" the mark is "<d2>". Text without the mark comes back unchanged, and so
        // does all text while the id is empty, so a failed comparison then shows the mark itself.
        const std::string mark = "<" + name + ">";
        const size_t at = text.find(mark);
        if (at != std::string::npos && !id.empty()) text.replace(at, mark.size(), id);
        return text;
    }
};

// The rows share one array and one session and run in order, so each starts from the state the
// previous ones left: vol1 is renamed and renamed back, LUN 7 is added and then removed, and d2
// exists only between its rows. A row that is moved or dropped can change what later rows should
// expect.
TEST_F(GetEventsRecognitionTest, EachKindOfArrayEvent) {
    Vasa_HttpCookies c = session();
    // Read before the table is built, because the row that changes d1 holds this id directly. d1
    // already has a container at this point, unlike d2.
    const std::string d1 = container(c, "d1");
    ASSERT_FALSE(d1.empty());
    const std::string d2Mark = "<d2>";  // d2's container id, random, learnt once the container is made
    const struct {
        std::string change;
        std::vector<std::string> events, alarms;
    } rows[] = {
        // notices of a volume's paths
        {notice(kDisconnect1), {ev(CONFIG, STORAGE_LUN, DELETE, "10000002", kLun1)}, {}},
        {notice(kConnect1), {}, {}},  // a LUN new to the session comes with its VLUN's event
        {notice(kDisconnect1 + ", Fixed"), {ev(CONFIG, STORAGE_LUN, NEW, "10000002", kLun1)}, {}},
        // configuration changes
        {"vv.rename name=vol1 to=vol1b", {ev(CONFIG, STORAGE_LUN, UPDATE, "10000005", kLun1)}, {}},
        {"vv.rename name=vol1b to=vol1", {ev(CONFIG, STORAGE_LUN, UPDATE, "10000005", kLun1)}, {}},
        {"event.log class=evt_class_config_mod type=evt_changed_obj_conf data={VLUN vol2 2 esx1 changed} "
         "comp={comp_sw_vlun 2 vol2}",
         {ev(CONFIG, STORAGE_LUN, UPDATE, "10000005", kLun2)}, {}},
        {"event.log class=evt_class_config_mod type=evt_changed_obj_conf data={Host esx1 changed} "
         "comp={comp_sw_host 1 esx1}",
         {ev(CONFIG, STORAGE_LUN, UPDATE, "10000006", kLun1), ev(CONFIG, STORAGE_LUN, UPDATE, "10000006", kLun2)},
         {}},
        {"cpg.change name=c1 warnp=70",
         {ev(POLICY, CAPABILITY_PROFILE, UPDATE, "10000012", kProfile1),
          ev(POLICY, STORAGE_CAPABILITY, UPDATE, "10000012", kProfile1),
          ev(POLICY, CAPABILITY_SCHEMA, UPDATE, "10000012", kSchema)},
         {}},
        {"license.change feature=thin", {ev(SYSTEM, STORAGE_ARRAY, UPDATE, "10000008", kArrayUid)}, {}},
        {"domain.change name=d1 comment=later", {ev(SYSTEM, STORAGE_CONTAINER, UPDATE, "1000000f", d1)}, {}},
        {"system.name name=evarray2", {ev(CONFIG, STORAGE_ARRAY, UPDATE, "10000009", kArrayUid)}, {}},
        // additions and removals
        {"vlun.add vv=vol2 lun=7 host=esx1", {ev(CONFIG, STORAGE_LUN, NEW, "10000001", kLun2)}, {}},
        {"vlun.remove vv=vol2 lun=7 host=esx1", {ev(CONFIG, STORAGE_LUN, DELETE, "10000002", kLun2)}, {}},
        // A domain is a container from its first CPG to its last one.
        {"domain.add name=d2 id=2", {}, {}},
        {"cpg.create name=c2 domain=d2 uuid=5e1f0000-0000-4000-8000-000000005702",
         {ev(SYSTEM, STORAGE_CONTAINER, NEW, "10000010", d2Mark), ev(POLICY, DEFAULT_PROFILE, NEW, "10000010", kProfile2),
          ev(POLICY, RESOURCE_ASSOCIATION, NEW, "10000010", d2Mark)},
         {}},
        {"cpg.remove name=c2",
         {ev(SYSTEM, STORAGE_CONTAINER, DELETE, "10000011", d2Mark),
          ev(POLICY, STORAGE_CAPABILITY, DELETE, "10000011", kProfile2),
          ev(POLICY, CAPABILITY_SCHEMA, UPDATE, "10000011", kSchema),
          ev(POLICY, RESOURCE_ASSOCIATION, DELETE, "10000011", kProfile2)},
         {}},
        {"domain.remove name=d2", {}, {}},
        {"event.log class=evt_class_config_add type=evt_new_obj data={Remote copy volume vol2 added} "
         "comp={comp_sw_rmm_volume 12 vol2}",
         {}, {al(ALARM_CAPABILITY, STORAGE_LUN, RED, "0x10000003", kLun2)}},
        {"event.log class=evt_class_config_del type=evt_removed_obj data={Remote copy volume vol2 removed} "
         "comp={comp_sw_rmm_volume 12 vol2}",
         {}, {al(ALARM_CAPABILITY, STORAGE_LUN, RED, "0x10000004", kLun2)}},
        {"event.log class=evt_class_config_add type=evt_new_obj data={Remote copy volume volX added} "
         "comp={comp_sw_rmm_volume 99 volX}",
         {}, {}},
        // status changes
        {"vv.dedup name=vol2 dedup=on", {ev(POLICY, CAPABILITY_PROFILE, UPDATE, "10000012", kProfile1)}, {}},
        {"vv.dedup name=vol2 dedup=off", {ev(POLICY, CAPABILITY_PROFILE, UPDATE, "10000012", kProfile1)}, {}},
        {"event.log class=evt_class_status_mod type=evt_comp_state_change data={Alert 7 fixed} "
         "comp={comp_sw_alert 7 alert7}",
         {}, {al(ALARM_OBJECT, STORAGE_ARRAY, GREEN, "0x1000000b", kArrayUid)}},
        {"event.log class=evt_class_status_mod type=evt_comp_state_change data={Alert 8 fixed} "
         "comp={sw_alert:19 8 alert8}",
         {}, {al(ALARM_OBJECT, STORAGE_ARRAY, GREEN, "0x1000000b", kArrayUid)}},
        {"node.down pos=1", {}, {}},
        {"node.up pos=1", {ev(CONFIG, STORAGE_PROCESSOR, NEW, "1000000b", kNode1)},
         {al(ALARM_OBJECT, STORAGE_PROCESSOR, GREEN, "0x1000000b", kNode1)}},
        {"event.log class=evt_class_status_mod type=evt_comp_state_change "
         "data={Node 1 state changed to Normal, Resolved by System} comp={comp_hw_node 1 node1}",
         {ev(CONFIG, STORAGE_PROCESSOR, UPDATE, "1000000b", kNode1)},
         {al(ALARM_OBJECT, STORAGE_PROCESSOR, GREEN, "0x1000000b", kNode1)}},
        {"event.log class=evt_class_status_mod type=evt_comp_state_change data={Node 6 state changed to Normal} "
         "comp={comp_hw_node 6 node6}",
         {}, {al(ALARM_OBJECT, STORAGE_ARRAY, GREEN, "0x1000000b", kArrayUid)}},
        {"event.log class=evt_class_notify type=evt_notify data={Port 0:0:1 state Normal} comp={comp_sw_port 1 port}",
         {}, {}},
    };
    // Carried from row to row, so that each call asks only for what followed the previous row's
    // events. There is one call per row, so all of a row's events have to come in that single
    // reply.
    int64_t last = -1;
    size_t seenAlarms = 0;
    std::string d2;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.change);
        change(row.change);
        Call r = call(c, last);
        ASSERT_TRUE(r.ok) << r.fault.getMessage();
        // The id can be learnt only after the row that creates c2, and is then kept: the row that
        // removes c2 still expects it in its DELETE event.
        if (d2.empty()) d2 = container(c, "d2");
        std::vector<std::string> got, expected;
        for (const Vasa_StorageEvent &e : r.events) {
            got.push_back(text(e));
            last = e.eventId;
            // The license event is the one kind here expected to have no parameters at all.
            if (e.messageId == "BrisenEvent10000008") {
                EXPECT_TRUE(e.parameterList.empty());
            } else {
                ASSERT_EQ(e.parameterList.count("BrisenEventMsg"), 1u) << text(e);
                // The message must name the same object as the event, closed by "}-"; for kNode1
                // it has to contain ":5757:node:2evn1}-".
                EXPECT_NE(e.parameterList.at("BrisenEventMsg").find(":" + e.objectId + "}-"), std::string::npos);
            }
        }
        // The marks are filled in here and not in the table, since the table is built before d2
        // has an id.
        for (const std::string &e : row.events) expected.push_back(learnt(e, "d2", d2));
        // Vectors are compared, so the order and the number of events count as well as their
        // content.
        EXPECT_EQ(got, expected);
        // Checked on every row, so a row with an empty alarm list also proves that its change
        // queued none.
        EXPECT_EQ(alarms_since(c, seenAlarms), row.alarms);
    }
}

// vCenter's session follows a renamed host it holds: its LUNs stay, under the new name, and a
// VLUN made for the host under that name is the session's.
TEST_F(GetEventsRecognitionTest, ARenamedHostKeepsItsLunsInVcentersSession) {
    Vasa_HttpCookies c = session();
    int64_t last = -1;
    std::vector<std::string> got;
    // The second step names the host esx1b, so it depends on the rename before it.
    for (const char *step : {"host.rename name=esx1 to=esx1b", "vlun.add vv=vol2 lun=9 host=esx1b"}) {
        change(step);
        Call r = call(c, last);
        ASSERT_TRUE(r.ok) << r.fault.getMessage();
        for (const Vasa_StorageEvent &e : r.events) {
            got.push_back(text(e));
            last = e.eventId;
        }
    }
    // Events of both steps are collected together, so this single entry also shows that the rename
    // itself sends the session nothing.
    EXPECT_EQ(got, std::vector<std::string>{ev(CONFIG, STORAGE_LUN, NEW, "10000001", kLun2)});
    with_profile(c, [](VasaSessionProfile &p) {
        // A failure here leaves only the lambda, which is enough to keep the next line from
        // indexing an empty list.
        ASSERT_EQ(p.cachedHostPorts.size(), 1u);
        EXPECT_EQ(p.cachedHostPorts[0].name, "esx1b");
        // A set, so several cached entries for the same volume and LUN count once. vol1:1 and
        // vol2:2 were there before the rename and vol2:9 comes from the second step.
        std::set<std::string> luns;
        for (const LunInfo &entry : p.cachedVLuns) {
            EXPECT_EQ(entry.lunProperty.hname, "esx1b");
            luns.insert(entry.lunProperty.vname + ":" + entry.lunProperty.lun);
        }
        EXPECT_EQ(luns, (std::set<std::string>{"vol1:1", "vol2:2", "vol2:9"}));
    });
}

// A session that reads the log late, after later changes, gets what one reading after each change
// gets: the removal of a LUN it knew still reaches it after a VLUN's creation made it read the
// array's VLUNs again. Each change touches an object no later change does.
TEST_F(GetEventsRecognitionTest, ALateReaderGetsWhatAPromptOneGets) {
    // Both sessions are opened before the first change, so they start from the same array and
    // differ only in when they read.
    Vasa_HttpCookies prompt = session(), late = session();
    const std::vector<std::string> changes = {"vlun.add vv=vol2 lun=7 host=esx1", "vlun.remove vv=vol1 lun=1 host=esx1",
                                              "cpg.change name=c1 warnp=70", "node.down pos=1", "node.up pos=1"};
    // Reads until a reply comes back empty, so the result does not depend on how many events one
    // reply holds. The position is passed by reference and survives between calls, which lets the
    // prompt session resume after each change.
    const auto read = [](const Vasa_HttpCookies &c, int64_t &last, std::vector<std::string> &out) {
        for (;;) {
            Call r = call(c, last);
            ASSERT_TRUE(r.ok) << r.fault.getMessage();
            if (r.events.empty()) return;
            for (const Vasa_StorageEvent &e : r.events) {
                out.push_back(text(e));
                last = e.eventId;
            }
        }
    };
    int64_t promptLast = -1, lateLast = -1;
    std::vector<std::string> once, afterwards;
    for (const std::string &c : changes) {
        change(c);
        read(prompt, promptLast, once);
    }
    read(late, lateLast, afterwards);
    // Equal vectors mean the same events in the same order, with none merged or dropped for the
    // late session.
    EXPECT_EQ(afterwards, once);
    // Equality alone would also hold if both sessions had missed the removal of vol1's LUN, so its
    // presence is checked on its own.
    EXPECT_NE(std::find(once.begin(), once.end(), ev(CONFIG, STORAGE_LUN, DELETE, "10000002", kLun1)), once.end());
}

}  // namespace
