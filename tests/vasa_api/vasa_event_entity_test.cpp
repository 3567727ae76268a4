// Event entity resolution and the VLUN, CPG and dedup handlers on the simulated array: the object
// id of each event, the records it brings, the commands the array received, and the session's
// caches afterwards. The events are the array's own, made by changes of the simulated array.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "host_initiator.h"
#include "qor_storage_info.h"
#include "qortcl_cpg.h"
#include "qortcl_event.h"
#include "qortcl_port.h"
#include "qortcl_system.h"
#include "qortcl_vv.h"
#include "sim_array_test.h"
#include "sim_change.h"
#include "sim_event.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_session_profile.h"
#include "vasa_spbm/vasa_query_capability_metadata.h"
#include "vasa_storage_discovery/vasa_storage_discovery_util.h"
#include "vasa_system_status/qor_event_util.h"

namespace {

const char kArray[] = "5656";
const char kWwn1[] = "60002AC0000000000000000100005656";
const char kWwn2[] = "60002AC0000000000000000200005656";
const char kWwn3[] = "60002AC0000000000000000300005656";
const char kWwn4[] = "60002AC0000000000000000400005656";
const char kWwnR[] = "60002AC0000000000000000700005656";
const char kWwnU[] = "60002AC0000000000000000A00005656";

// esx1 reaches FC port 3:1:2 and iSCSI port 1:2:3 and sees vol1 to vol3 (CPG c1 of d1) and two of
// the five exported volumes of c0 (outside every domain), volR and volU; other sees vol4, volR and
// c0's other three. u2 is a user of d1, d2 and d3.
const char kSeed[] =
    "system name=evarray id=5656 sernum=1605656 wwn=2FF70002AC015656\n"
    "node pos=0 hname=evn0\nnode pos=1 hname=evn1\nnode pos=2 hname=evn2\nnode pos=3 hname=evn3\n"
    "domain name=d1 id=1\ndomain name=d2 id=2\ndomain name=d3 id=3\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "user name=u2 password=pw2 domain=d1 priv=edit domain=d2 priv=edit domain=d3 priv=edit\n"
    "port pos=3:1:2 kind=fc\nport pos=1:2:3 kind=iscsi iscsi_name=iqn.2000-05.test:evarray.123\n"
    "port pos=0:0:1 kind=fc\n"
    "cpg name=c1 id=1 domain=d1 uuid=5e1f0000-0000-4000-8000-000000000001\n"
    "cpg name=c2 id=2 domain=d2 uuid=5e1f0000-0000-4000-8000-000000000002\n"
    "cpg name=c0 id=7 uuid=5e1f0000-0000-4000-8000-000000000007\n"
    "cpg name=c11 id=11 domain=d1 uuid=5e1f0000-0000-4000-8000-000000000011\n"
    "vv name=vol1 id=11 wwn=60002AC0000000000000000100005656 domain=d1 usr_cpg_name=c1 usrcpgid=1 tptype=tpvv\n"
    "vv name=vol2 id=12 wwn=60002AC0000000000000000200005656 domain=d1 usr_cpg_name=c1 usrcpgid=1 tptype=tpvv\n"
    "vv name=vol3 id=13 wwn=60002AC0000000000000000300005656 domain=d1 usr_cpg_name=c1 usrcpgid=1 tptype=tpvv\n"
    "vv name=vol4 id=14 wwn=60002AC0000000000000000400005656 domain=d1 usr_cpg_name=c1 usrcpgid=1 tptype=tpvv\n"
    "vv name=volR id=17 wwn=60002AC0000000000000000700005656 usr_cpg_name=c0 usrcpgid=7 tptype=tpvv\n"
    "vv name=volS id=18 wwn=60002AC0000000000000000800005656 usr_cpg_name=c0 usrcpgid=7 tptype=tpvv\n"
    "vv name=volT id=19 wwn=60002AC0000000000000000900005656 usr_cpg_name=c0 usrcpgid=7 tptype=tpvv\n"
    "vv name=volU id=20 wwn=60002AC0000000000000000A00005656 usr_cpg_name=c0 usrcpgid=7 tptype=tpvv\n"
    "vv name=volV id=21 wwn=60002AC0000000000000000B00005656 usr_cpg_name=c0 usrcpgid=7 tptype=tpvv\n"
    "host name=esx1 id=1 domain=d1 fc={10000000C9000001 3:1:2} iscsi={iqn.1998-01.test:esx1 1:2:3}\n"
    "host name=other id=2 domain=d1 fc={10000000C9000002 0:0:1}\n"
    "vlun vv=vol1 lun=1 host=esx1\nvlun vv=vol2 lun=2 host=esx1\nvlun vv=vol3 lun=3 host=esx1\n"
    "vlun vv=vol4 lun=4 host=other\nvlun vv=volR lun=5 host=esx1\nvlun vv=volR lun=5 host=other\n"
    "vlun vv=volS lun=6 host=other\nvlun vv=volT lun=7 host=other\n"
    "vlun vv=volU lun=11 host=esx1\nvlun vv=volV lun=12 host=other\n"
    "event class=evt_class_notify type=evt_notify data=start\n";

// A rebuild of the LUN cache: both listings for esx1, cached once per initiator, then the volumes.
const std::vector<std::string> kRebuild = {"getvlun", "getvlun", "getvlun", "getvlun", "getvv_sliced"};

std::string lun(const char *wwn) { return std::string(kArray) + ":vv:" + wwn; }

struct Outcome {
    bool ok = false;
    std::string objId, error;
    std::vector<VPGeneratedEvent> records;
};

// A record as "<entity>/<config>/<event kind> <object id>".
std::string text(const VPGeneratedEvent &r) {
    return std::to_string(r.entityType) + "/" + std::to_string(r.configType) + "/" + std::to_string(r.eventType) +
           " " + r.objId;
}

std::vector<std::string> texts(const std::vector<VPGeneratedEvent> &records) {
    std::vector<std::string> out;
    for (const VPGeneratedEvent &r : records) out.push_back(text(r));
    return out;
}

class EventEntityTest : public SimArrayTest {
protected:
    EventEntityTest() : SimArrayTest(kSeed, 5, 1) {}

    void SetUp() override {
        SimArrayTest::SetUp();
        if (HasFatalFailure()) return;
        QorStorageInfo::resetForTest();
        std::string error;
        ASSERT_TRUE(QorStorageInfo::init(cred(), error)) << error;
    }
    void TearDown() override {
        QorStorageInfo::resetForTest();
        SimArrayTest::TearDown();
    }

    // A vCenter session of `user` naming esx1's two initiators, its caches built; the log emptied.
    std::unique_ptr<VasaSessionProfile> session(const std::string &user = "u2", const std::string &pw = "pw2") {
        std::unique_ptr<VasaSessionProfile> p(new VasaSessionProfile);
        p->setCredential(cred(user, pw));
        Vasa_UsageContext usage;
        usage.hostInitiator = {initiator("10000000c9000001"), initiator("", "", "iqn.1998-01.test:esx1")};
        p->setUsageContext(usage);
        std::string error;
        EXPECT_TRUE(QorStorageInfo::getUserDomainNames(p->mCredential, p->userDomainNames, error)) << error;
        p->userDomainName = p->userDomainNames.empty() ? "" : p->userDomainNames.front();
        EXPECT_TRUE(p->buildCachedPorts(error)) << error;
        EXPECT_TRUE(p->buildCachedVluns(error)) << error;
        EXPECT_TRUE(p->buildCapabilityProfiles(error)) << error;
        EXPECT_TRUE(p->buildStorageContainers(error)) << error;
        h.sim.clearLog();
        return p;
    }

    // The verbs of the commands the array received since the log was emptied, in order.
    std::vector<std::string> verbs() {
        std::vector<std::string> out;
        for (const std::string &c : commands()) {
            std::string verb = c.substr(1, c.find_first_of(" }") - 1);
            if (verb != "getqorinterface") out.push_back(verb);
        }
        h.sim.clearLog();
        return out;
    }

    // The array's events for `change`, read by the event-log wait as the event pass reads them.
    std::vector<EventXml> change(const std::string &what) {
        std::string position, error;
        {
            auto lock = h.sim.modelLock();
            position = sim_event_position(h.sim.model().events.log.back());
        }
        EXPECT_TRUE(sim_apply_change(h.sim, what, error)) << error;
        std::vector<QorLogWaitType> logs;
        EXPECT_EQ(qortcl_getlog_wait(cred(), "1", "all", "xml", position, logs, error), QORTCL_SUCCESS) << error;
        std::vector<EventXml> events;
        for (const QorLogWaitType &l : logs)
            for (const std::string &x : l.evlist) {
                EventXml e;
                EXPECT_TRUE(parseEventXml(x, e)) << x;
                events.push_back(e);
            }
        h.sim.clearLog();
        return events;
    }

    static Outcome resolve(VasaSessionProfile &p, const EventXml &event, int comptype, AlarmEntityType wanted) {
        QorEventLog_CompsType comp;
        comp.id = event.primaryComp.compId;
        comp.name = event.primaryComp.compName;
        Outcome o;
        o.ok = getEntityObjectIdByComp(p, event, comptype, comp, wanted, o.objId, o.records, o.error);
        return o;
    }

    static EventXml event(const std::string &cls, const std::string &type, const std::string &id,
                          const std::string &name, const std::string &data) {
        EventXml e;
        e.classs = cls;
        e.type = type;
        e.primaryComp.compId = id;
        e.primaryComp.compName = name;
        e.eventString = data;
        return e;
    }

    std::string container(const VasaSessionProfile &p, const std::string &name) {
        for (const QorStorageContainer &c : p.storageContainers)
            if (c.name == name) return std::string(kArray) + ":domain:" + c.uniqueId;
        ADD_FAILURE() << "no container " << name;
        return "";
    }
};

// ---- the resolution table ----

// Ports, processors and nodes against the ids discovery gives the same objects.
TEST_F(EventEntityTest, PortsProcessorsAndNodes) {
    auto p = session();
    std::vector<QorFCPortType> fc;
    std::vector<QorISCSIPortType> iscsi;
    std::string error;
    ASSERT_EQ(qortcl_getfcport(cred(), fc, error), QORTCL_SUCCESS);
    ASSERT_EQ(qortcl_getiscsiport(cred(), iscsi, error), QORTCL_SUCCESS);
    auto fc_at = [&](const char *lpid) {
        for (const QorFCPortType &x : fc)
            if (x.lpid == lpid) return VasaUid(x, kArray).get();
        return std::string("?");
    };
    auto iscsi_at = [&](const char *lpid) {
        for (const QorISCSIPortType &x : iscsi)
            if (x.lpid == lpid) return VasaUid(x, kArray).get();
        return std::string("?");
    };
    std::vector<QorStoragePort> ports;
    std::vector<QorStorageProcessor> processors;
    ASSERT_TRUE(getStoragePortsFromBrisen(p.get(), ports, error)) << error;
    ASSERT_TRUE(getStorageProcessorsFromBrisen(p.get(), processors, error)) << error;
    std::set<std::string> discovered;
    for (const QorStoragePort &x : ports) discovered.insert(x.getVasaPort()->uniqueId);
    for (const QorStorageProcessor &x : processors) discovered.insert(x.getVasaProcessor()->uniqueId);
    h.sim.clearLog();

    const struct {
        int comptype;
        const char *id;
        AlarmEntityType wanted;
        bool ok;
        std::string objId;
    } cases[] = {
        {COMP_SW_PORT, "394", ENTITY_STORAGE_PORT, true, fc_at("3:1:2")},
        {COMP_SW_PORT, "1:2:3", ENTITY_STORAGE_PORT, true, iscsi_at("1:2:3")},
        {COMP_SW_PORT, "3:1:2", ENTITY_STORAGE_PORT, true, fc_at("3:1:2")},
        {COMP_SW_PORT, "0:0:1", ENTITY_STORAGE_PORT, false, ""},  // a port the session does not use
        {COMP_SW_PORT, "not a port", ENTITY_STORAGE_PORT, false, ""},
        {COMP_SW_PORT, "394", ENTITY_STORAGE_PROCESSOR, true, "5656:node:8evn3"},
        {COMP_SW_PORT, "2:1:3", ENTITY_STORAGE_PROCESSOR, true, "5656:node:4evn2"},
        {COMP_HW_NODE, "0", ENTITY_STORAGE_PROCESSOR, true, "5656:node:1evn0"},
        {COMP_HW_NODE, "1", ENTITY_STORAGE_PROCESSOR, true, "5656:node:2evn1"},
        {COMP_HW_NODE, "6", ENTITY_STORAGE_PROCESSOR, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        Outcome o = resolve(*p, event("evt_class_status_mod", "evt_comp_state_change", c.id, "", "x"), c.comptype, c.wanted);
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.objId, c.objId);
        EXPECT_EQ(o.error, "");
        EXPECT_TRUE(o.records.empty());
        if (!c.objId.empty()) {
            EXPECT_EQ(discovered.count(c.objId), 1u) << "not an id of discovery";
        }
        EXPECT_EQ(verbs(), std::vector<std::string>{});
    }
}

// A node the cached system record does not hold yet: the record is read once, then kept.
TEST_F(EventEntityTest, NodeBeforeTheSystemRecordIsCached) {
    auto p = session();
    QorStorageInfo::resetForTest();
    Outcome o = resolve(*p, event("evt_class_status_mod", "evt_comp_state_change", "1", "node1", "Normal"),
                        COMP_HW_NODE, ENTITY_STORAGE_PROCESSOR);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.objId, "5656:node:2evn1");
    EXPECT_EQ(verbs(), std::vector<std::string>{"getsys"});
    o = resolve(*p, event("evt_class_status_mod", "evt_comp_state_change", "0", "node0", "Normal"), COMP_HW_NODE,
                ENTITY_STORAGE_PROCESSOR);
    EXPECT_EQ(o.objId, "5656:node:1evn0");
    EXPECT_EQ(verbs(), std::vector<std::string>{});
}

// Volumes: alerts on any member of an exported set, a disconnection, a connection of the
// session's host and of another, a renamed volume and an unchanged one.
TEST_F(EventEntityTest, Volumes) {
    auto p = session();
    // A second member of an exported volume set (as the array lists the set's members).
    LunInfo set = p->cachedVLuns.front();
    set.lunProperty.vwwn = "60002AC00000000000000000000FFFFF";
    VvProperty member = set.vvProperties.front();
    member.id = "99";
    member.name = "member2";
    set.vvProperties.push_back(member);
    p->cachedVLuns.push_back(set);
    const std::vector<std::string> rebuild = {"getvlun", "getvv_sliced"};

    const struct {
        const char *what;
        EventXml event;
        bool ok;
        std::string objId;
        std::vector<std::string> commands;
    } cases[] = {
        {"alert", event("Alert", "evt_tpvv_limit", "11", "vol1", "space"), true, lun(kWwn1), {}},
        {"alert on a set's second member", event("Alert", "x", "99", "member2", "space"), true,
         "5656:vv:60002AC00000000000000000000FFFFF", {}},
        {"alert on no LUN", event("Alert", "x", "14", "vol4", "space"), false, "", {}},
        {"disconnect", event("evt_class_notify", "evt_notify", "12", "vol2",
                             std::string("Disconnect vv vol2 at lun 2 lun_wwn ") + kWwn2 + " on host 10000000C9000001-3:1:2"),
         true, lun(kWwn2), {}},
        {"disconnect of another LUN number",
         event("evt_class_notify", "evt_notify", "12", "vol2",
               std::string("Disconnect vv vol2 at lun 9 lun_wwn ") + kWwn2 + " on host 10000000C9000001-3:1:2"),
         false, "", {}},
        {"connect to the session's host",
         event("evt_class_notify", "evt_notify", "14", "vol4",
               std::string("Connect vv vol4 at lun 8 lun_wwn ") + kWwn4 + " to host iqn.1998-01.test:esx1 target 1:2:3"),
         true, "", rebuild},
        {"connect to another host",
         event("evt_class_notify", "evt_notify", "14", "vol4",
               std::string("Connect vv vol4 at lun 4 lun_wwn ") + kWwn4 + " to host 10000000C9000002 target 0:0:1"),
         false, "", {}},
        {"renamed", event("evt_class_config_mod", "evt_changed_obj_conf", "13", "vol3b", "VV vol3 renamed to vol3b"),
         true, lun(kWwn3), rebuild},
        {"same name", event("evt_class_config_mod", "evt_changed_obj_conf", "13", "vol3", "VV vol3 changed"), false, "",
         {}},
        {"a notice on a volume of the same name", event("evt_class_notify", "evt_notify", "17", "volR", "VV volR"),
         false, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = resolve(*p, c.event, COMP_SW_VV, ENTITY_STORAGE_LUN);
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.objId, c.objId);
        EXPECT_EQ(o.error, "");
        EXPECT_TRUE(o.records.empty());
        std::vector<std::string> got = verbs();
        got.erase(std::unique(got.begin(), got.end()), got.end());
        EXPECT_EQ(got, c.commands);
    }
}

// Hosts: a known host's LUNs each get one update record and the LUN cache one rebuild; an
// unknown host has the hosts and ports read again and no record.
TEST_F(EventEntityTest, Hosts) {
    auto p = session();
    Outcome o = resolve(*p, event("evt_class_config_mod", "evt_changed_obj_conf", "1", "esx1", "Host esx1 changed"),
                        COMP_SW_HOST, ENTITY_STORAGE_LUN);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.objId, "");
    EXPECT_EQ(texts(o.records), (std::vector<std::string>{"5/7/4 " + lun(kWwn1), "5/7/4 " + lun(kWwn2),
                                                          "5/7/4 " + lun(kWwn3), "5/7/4 " + lun(kWwnR),
                                                          "5/7/4 " + lun(kWwnU)}));
    EXPECT_EQ(verbs(), kRebuild);

    // The ids discovery gives the session's LUNs.
    std::vector<QorStorageLun> luns;
    std::string error;
    ASSERT_TRUE(getStorageLunsFromBrisen(p.get(), false, luns, error)) << error;
    std::set<std::string> discovered;
    for (const QorStorageLun &l : luns) discovered.insert(l.getVasaLun()->uniqueId);
    for (const VPGeneratedEvent &r : o.records) EXPECT_EQ(discovered.count(r.objId), 1u) << r.objId;
    h.sim.clearLog();

    o = resolve(*p, event("evt_class_config_mod", "evt_changed_obj_conf", "2", "other", "Host other changed"),
                COMP_SW_HOST, ENTITY_STORAGE_LUN);
    EXPECT_TRUE(o.ok);
    EXPECT_TRUE(o.records.empty());
    EXPECT_EQ(verbs(), (std::vector<std::string>{"gethost", "getport", "getiscsiport"}));
}

// Storage containers: a domain that gets its first CPG, one removed, one changed.
TEST_F(EventEntityTest, Domains) {
    auto p = session();
    const std::string d1 = container(*p, "d1"), d2 = container(*p, "d2");
    std::string error;
    ASSERT_TRUE(sim_apply_change(h.sim, "cpg.create name=c3 domain=d3", error)) << error;
    h.sim.clearLog();
    const struct {
        const char *type, *name;
        bool hasId;
    } cases[] = {
        {"evt_new_obj", "d3", true},  // its container comes with the rebuild
        {"evt_changed_obj_conf", "d1", true},
        {"evt_removed_obj", "d2", true},
        {"evt_removed_obj", "d9", false},
        {"evt_notify", "d1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name);
        Outcome o = resolve(*p, event("evt_class_config_mod", c.type, "3", c.name, "Domain"), COMP_SW_DOMAIN,
                            ENTITY_STORAGE_CONTAINER);
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.objId, c.hasId ? container(*p, c.name) : "");
        std::vector<std::string> got = verbs();
        EXPECT_EQ(std::count(got.begin(), got.end(), "getdomain"), c.hasId ? 1 : 0);
    }
    EXPECT_EQ(d1, container(*p, "d1"));
    EXPECT_EQ(d2, container(*p, "d2"));
}

// Components that name no VASA object, and a type outside the array's component types.
TEST_F(EventEntityTest, UnmatchedComponents) {
    auto p = session();
    const struct {
        int comptype;
        const char *id;
        bool ok;
        std::string objId;
    } cases[] = {
        {COMP_VASA_CPG_UPDATE, "404", true, ""},
        {COMP_VASA_HOST_UPDATE, "404", true, ""},
        {COMP_VASA_HOST_UPDATE, "12", true, lun(kWwn2)},
        {COMP_SW_RMM_VOLUME, "404", false, ""},
        {COMP_SW_RMM_VOLUME, "11", true, lun(kWwn1)},
        {COMP_SW_LD, "11", false, ""},
        {90, "11", false, ""},
        {COMP_SW_CP, "1", true, ""},  // neither a profile nor a LUN wanted
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.comptype);
        Outcome o = resolve(*p, event("evt_class_notify", "evt_notify", c.id, "n", "x"), c.comptype,
                            c.comptype == COMP_SW_CP ? ENTITY_STORAGE_PORT : ENTITY_STORAGE_LUN);
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.objId, c.objId);
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(verbs(), std::vector<std::string>{});
    }
}

TEST(EventTextBetween, Marks) {
    const struct {
        const char *text, *start, *end, *value;
    } cases[] = {
        {"at lun 5 lun_wwn 6000 to host H target 0:2:1", "at lun ", " lun_wwn ", "5"},
        {"to host H target 0:2:1 target x", "to host ", " target ", "H target 0:2:1"},  // the last end mark
        {"on host iqn.1998-01.a:b-1:2:3", "on host ", "-", "iqn.1998-01.a:b"},
        {" lun_wwn at lun 5", "at lun ", " lun_wwn ", ""},  // the end mark only before the start
        {"at lun 5", "at lun ", " lun_wwn ", ""},
        {"5 lun_wwn ", "at lun ", " lun_wwn ", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(getEventTextBetween(c.text, c.start, c.end), c.value) << c.text;
}

// ---- the handlers, driven by changes of the array ----

// A domain's first, second and last CPG as capability profiles and containers.
TEST_F(EventEntityTest, CpgsOfADomain) {
    auto p = session();
    const std::string schema = vasa_capability_schema_id();  // the id discovery gives the schema
    auto cp = [](const std::string &id) { return std::string(kArray) + ":cpg:" + id; };

    std::vector<EventXml> e = change("cpg.create name=c3 domain=d3");
    ASSERT_EQ(e.size(), 1u);
    const std::string id3 = e[0].primaryComp.compId;
    Outcome o = resolve(*p, e[0], COMP_SW_CP, ENTITY_CAPABILITY_PROFILE);
    ASSERT_TRUE(o.ok) << o.error;
    const std::string d3 = container(*p, "d3");
    EXPECT_EQ(texts(o.records), (std::vector<std::string>{"13/6/2 " + d3, "11/6/8 " + cp(id3), "12/6/8 " + d3}));

    e = change("cpg.create name=c4 domain=d3");
    const std::string id4 = e[0].primaryComp.compId;
    o = resolve(*p, e[0], COMP_SW_CP, ENTITY_CAPABILITY_PROFILE);
    EXPECT_EQ(texts(o.records), (std::vector<std::string>{"7/6/8 " + cp(id4), "9/7/8 " + schema, "12/6/8 " + d3}));

    e = change("cpg.change name=c4 warnp=70");
    o = resolve(*p, e[0], COMP_SW_CP, ENTITY_CAPABILITY_PROFILE);
    EXPECT_EQ(o.objId, cp(id4));
    EXPECT_EQ(texts(o.records), (std::vector<std::string>{"7/7/8 " + cp(id4), "9/7/8 " + schema}));

    e = change("cpg.remove name=c4");
    o = resolve(*p, e[0], COMP_SW_CP, ENTITY_CAPABILITY_PROFILE);
    EXPECT_EQ(texts(o.records), (std::vector<std::string>{"7/8/8 " + cp(id4), "9/7/8 " + schema, "12/8/8 " + cp(id4)}));

    e = change("cpg.remove name=c3");
    o = resolve(*p, e[0], COMP_SW_CP, ENTITY_CAPABILITY_PROFILE);
    EXPECT_EQ(o.objId, "");
    EXPECT_EQ(texts(o.records), (std::vector<std::string>{"13/8/2 " + d3, "7/8/8 " + cp(id3), "9/7/8 " + schema,
                                                          "12/8/8 " + cp(id3)}));
    for (const QorStorageContainer &c : p->storageContainers) EXPECT_NE(c.name, "d3");

    // A move between two domains of the user: the old container goes with its only CPG, the new
    // one gains a capability.
    const std::string d1 = container(*p, "d1"), d2 = container(*p, "d2");
    e = change("cpg.move name=c2 domain=d1");
    o = resolve(*p, e[0], COMP_SW_CP, ENTITY_CAPABILITY_PROFILE);
    EXPECT_EQ(o.objId, cp("2"));
    EXPECT_EQ(texts(o.records),
              (std::vector<std::string>{"13/8/2 " + d2, "11/8/8 " + cp("2"), "7/8/8 " + cp("2"), "9/7/8 " + schema,
                                        "12/8/8 " + cp("2"), "7/6/8 " + cp("2"), "9/7/8 " + schema,
                                        "12/6/8 " + cp("2")}));
}

// CPGs outside every domain: the root container, named after the array, for a user of every
// domain; moves to and from it.
TEST_F(EventEntityTest, CpgsOfTheRootContainer) {
    auto p = session("u1", "pw1");
    const std::string root = container(*p, "5656_Root");
    const std::string schema = vasa_capability_schema_id();  // the id discovery gives the schema
    auto cp = [](const std::string &id) { return std::string(kArray) + ":cpg:" + id; };

    std::vector<EventXml> e = change("cpg.create name=c5");
    const std::string id5 = e[0].primaryComp.compId;
    Outcome o = resolve(*p, e[0], COMP_SW_CP, ENTITY_CAPABILITY_PROFILE);
    EXPECT_EQ(texts(o.records), (std::vector<std::string>{"7/6/8 " + cp(id5), "9/7/8 " + schema, "12/6/8 " + root}));

    e = change("cpg.remove name=c5");
    o = resolve(*p, e[0], COMP_SW_CP, ENTITY_CAPABILITY_PROFILE);
    EXPECT_EQ(texts(o.records), (std::vector<std::string>{"7/8/8 " + cp(id5), "9/7/8 " + schema, "12/8/8 " + cp(id5)}));
    e = change("cpg.move name=c0 domain=d1");
    o = resolve(*p, e[0], COMP_SW_CP, ENTITY_CAPABILITY_PROFILE);
    EXPECT_EQ(o.objId, cp("7"));
    EXPECT_EQ(texts(o.records), (std::vector<std::string>{"13/8/2 " + root, "11/8/8 " + cp("7"), "7/8/8 " + cp("7"),
                                                          "9/7/8 " + schema, "12/8/8 " + cp("7")}));
    EXPECT_TRUE(p->storageContainers.empty());

    e = change("cpg.move name=c0 domain=-");
    o = resolve(*p, e[0], COMP_SW_CP, ENTITY_CAPABILITY_PROFILE);
    EXPECT_EQ(o.objId, "");  // not one of the session's profiles before the move
    EXPECT_EQ(texts(o.records), (std::vector<std::string>{"13/6/2 " + root, "11/6/8 " + cp("7")}));
}

// A session that reads its CPG events late, after later changes, gets the records of one that
// read each at once: the removal of a CPG whose record another event's reread already dropped,
// a container emptied and filled again, a move out of a domain whose container is gone from the
// array by then. Each change touches a CPG no later change does.
TEST_F(EventEntityTest, CpgEventsReadLateGiveTheRecordsOfEventsReadAtOnce) {
    const std::vector<std::string> changes = {
        "cpg.change name=c1 warnp=70", "cpg.remove name=c11", "cpg.create name=c3 domain=d3",
        "cpg.move name=c2 domain=d1", "cpg.create name=c4 domain=d2", "cpg.create name=c5 domain=d3"};
    auto prompt = session(), late = session();
    std::vector<EventXml> logged;
    std::vector<std::string> once;
    for (const std::string &c : changes) {
        SCOPED_TRACE(c);
        const std::vector<EventXml> e = change(c);
        ASSERT_EQ(e.size(), 1u);
        logged.push_back(e[0]);
        Outcome o = resolve(*prompt, e[0], COMP_SW_CP, ENTITY_CAPABILITY_PROFILE);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_FALSE(o.records.empty());
        for (const std::string &t : texts(o.records)) once.push_back(c + ": " + t);
    }
    std::vector<std::string> afterwards;
    for (size_t i = 0; i < logged.size(); ++i) {
        Outcome o = resolve(*late, logged[i], COMP_SW_CP, ENTITY_CAPABILITY_PROFILE);
        ASSERT_TRUE(o.ok) << o.error;
        for (const std::string &t : texts(o.records)) afterwards.push_back(changes[i] + ": " + t);
    }
    EXPECT_EQ(afterwards, once);
    // The queries of both read the array's CPGs as they are.
    EXPECT_EQ(late->capabilityProfiles.size(), prompt->capabilityProfiles.size());
    EXPECT_EQ(late->storageContainers.size(), prompt->storageContainers.size());
}

// A removal whose reread of the containers is refused is judged again in the next call, with the
// same records.
TEST_F(EventEntityTest, ACpgRemovalRefusedHalfWayGivesItsRecordsWhenJudgedAgain) {
    auto p = session();
    const std::vector<EventXml> e = change("cpg.remove name=c2");
    ASSERT_EQ(e.size(), 1u);
    // The profiles' listing passes, the containers' is refused.
    h.sim.refuse(1, "{getdomain", "Error: the array is busy");
    Outcome o = resolve(*p, e[0], COMP_SW_CP, ENTITY_CAPABILITY_PROFILE);
    EXPECT_FALSE(o.ok);
    h.sim.clearFaults();
    const std::vector<std::string> first = texts(o.records);
    o = resolve(*p, e[0], COMP_SW_CP, ENTITY_CAPABILITY_PROFILE);
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(texts(o.records), first);
    ASSERT_EQ(o.records.size(), 4u);  // d2's container went with its only CPG
    EXPECT_EQ(o.records[0].entityType, STORAGE_CONTAINER);
}

// VLUNs created and removed: known and unknown to the session, plain and sub-LUNs.
TEST_F(EventEntityTest, Vluns) {
    auto p = session();
    const std::vector<std::string> &rebuild = kRebuild;
    std::vector<EventXml> e = change("vlun.add vv=vol4 lun=8 host=esx1");
    ASSERT_EQ(e.size(), 3u);  // the VLUN, then its connection on each of esx1's two paths
    Outcome o = resolve(*p, e[0], COMP_SW_VLUN, ENTITY_STORAGE_LUN);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.objId, lun(kWwn4));
    EXPECT_EQ(verbs(), rebuild);
    // Known by now: one update record, no rebuild.
    o = resolve(*p, e[0], COMP_SW_VLUN, ENTITY_STORAGE_LUN);
    EXPECT_EQ(o.objId, "");
    EXPECT_EQ(texts(o.records), std::vector<std::string>{"5/7/4 " + lun(kWwn4)});
    EXPECT_EQ(verbs(), std::vector<std::string>{});
    for (size_t i = 1; i < 3; ++i) {
        o = resolve(*p, e[i], COMP_SW_VV, ENTITY_STORAGE_LUN);
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.objId, "");
        EXPECT_EQ(verbs(), rebuild);
    }

    e = change("vlun.remove vv=vol4 lun=8 host=esx1");
    ASSERT_EQ(e.size(), 3u);
    o = resolve(*p, e[0], COMP_SW_VLUN, ENTITY_STORAGE_LUN);
    EXPECT_EQ(o.objId, lun(kWwn4));
    EXPECT_EQ(verbs(), rebuild);
    o = resolve(*p, e[1], COMP_SW_VV, ENTITY_STORAGE_LUN);
    EXPECT_FALSE(o.ok);  // gone from the cache by now

    // A sub-LUN's removal: no LUN id, the cache rebuilt all the same.
    e = change("vlun.add vv=vol4 lun=9 host=esx1 sublun=yes");
    LunInfo sub = p->cachedVLuns.front();
    sub.lunProperty.serial = e[0].primaryComp.compId;
    sub.lunProperty.isSubLun = "Yes";
    p->cachedVLuns.push_back(sub);
    o = resolve(*p, e[0], COMP_SW_VLUN, ENTITY_STORAGE_LUN);  // cached already: no rebuild, no id
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.objId, "");
    EXPECT_EQ(verbs(), std::vector<std::string>{});
    e = change("vlun.remove vv=vol4 lun=9 host=esx1");
    o = resolve(*p, e[0], COMP_SW_VLUN, ENTITY_STORAGE_LUN);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.objId, "");
    EXPECT_EQ(verbs(), rebuild);
    // Unknown to the session: nothing to do.
    e = change("vlun.add vv=vol4 lun=10 host=other");
    o = resolve(*p, e[0], COMP_SW_VLUN, ENTITY_STORAGE_LUN);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.objId, "");
    EXPECT_EQ(verbs(), rebuild);
}

// Dedup on or off: the profile of the volume's own CPG, whatever CPG shares the volume's id.
TEST_F(EventEntityTest, Dedup) {
    auto p = session();
    std::vector<EventXml> e = change("vv.dedup name=vol1 dedup=on");
    ASSERT_EQ(e.size(), 1u);
    Outcome o = resolve(*p, e[0], COMP_SW_VV, ENTITY_CAPABILITY_PROFILE);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.objId, "5656:cpg:1");  // vol1 (id 11) lies in c1, not in c11
    EXPECT_EQ(texts(o.records), std::vector<std::string>{"10/7/8 5656:cpg:1"});
    e = change("vv.dedup name=volR dedup=off");  // c0 is no profile of this session
    o = resolve(*p, e[0], COMP_SW_VV, ENTITY_CAPABILITY_PROFILE);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.objId, "");
    EXPECT_TRUE(o.records.empty());
    e = change("vv.rename name=vol1 to=vol1b");
    o = resolve(*p, e[0], COMP_SW_VV, ENTITY_CAPABILITY_PROFILE);
    EXPECT_FALSE(o.ok);  // not a dedup notice
    EXPECT_EQ(verbs(), std::vector<std::string>{});
}

// CPG alerts on LUNs: snapshot space of a profile's CPG, one alarm per LUN however many of its
// volumes are snapshots; a thin volume's limit on a CPG of no profile.
TEST_F(EventEntityTest, CpgAlertsOnLuns) {
    auto p = session();
    LunInfo two = p->cachedVLuns.front();
    two.lunProperty.vwwn = "60002AC00000000000000000000EEEEE";
    two.vvProperties.front().tptype = "snap";
    VvProperty second = two.vvProperties.front();
    second.id = "98";
    two.vvProperties.push_back(second);
    p->cachedVLuns.push_back(two);
    Outcome o = resolve(*p, event("Alert", "evt_cpg_sd_limit", "1", "c1", "Snapshot space has reached allocation limit"),
                        COMP_SW_CP, ENTITY_STORAGE_LUN);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.objId, "");
    EXPECT_EQ(texts(o.records), std::vector<std::string>{"5/-1/-1 5656:vv:60002AC00000000000000000000EEEEE"});
    EXPECT_EQ(verbs(), std::vector<std::string>{"getcpg"});

    o = resolve(*p, event("Alert", "evt_tpvv_limit", "7", "c0", "Thin provisioned VV volR has reached its limit"),
                COMP_SW_CP, ENTITY_STORAGE_LUN);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.objId, lun(kWwnR));
    EXPECT_EQ(verbs(), std::vector<std::string>{});
}

// A CPG of no profile changed: its LUNs are read again through the session's own host only,
// keeping the LUNs the host sees and never adding another host's.
TEST_F(EventEntityTest, CpgRereadKeepsTheHostsLuns) {
    auto p = session();
    auto of_c0 = [&p] {
        std::multiset<std::string> out;
        for (const LunInfo &e : p->cachedVLuns)
            if (e.vvProperties.front().usrcpgid == "7") out.insert(e.lunProperty.vname + "@" + e.lunProperty.hname);
        return out;
    };
    const std::multiset<std::string> before = of_c0();
    ASSERT_EQ(std::set<std::string>(before.begin(), before.end()),
              (std::set<std::string>{"volR@esx1", "volU@esx1"}));
    const size_t size = p->cachedVLuns.size();
    std::vector<EventXml> e = change("cpg.change name=c0 warnp=60");
    Outcome o = resolve(*p, e[0], COMP_SW_CP, ENTITY_STORAGE_LUN);
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.objId, "");
    EXPECT_EQ(of_c0(), before);  // volR on other, volS, volT and volV are not the session's
    EXPECT_EQ(p->cachedVLuns.size(), size);
    for (const std::string &c : commands()) {
        if (c.compare(0, 8, "{getvlun") == 0) {
            EXPECT_NE(c.find("-host esx1"), std::string::npos) << c;
        }
    }
}

// Refused commands: false with the array's message, and the caches as they were.
TEST_F(EventEntityTest, RefusalsKeepTheCaches) {
    auto p = session();
    const size_t hosts = p->cachedHostPorts.size(), luns = p->cachedVLuns.size(),
                 profiles = p->capabilityProfiles.size(), containers = p->storageContainers.size();
    ASSERT_GT(hosts * luns * profiles * containers, 0u);
    const struct {
        const char *match;
        int comptype;
        EventXml event;
        AlarmEntityType wanted;
    } cases[] = {
        {"{gethost", COMP_SW_HOST, event("evt_class_config_mod", "evt_changed_obj_conf", "2", "other", "x"),
         ENTITY_STORAGE_LUN},
        {"{getvlun", COMP_SW_VLUN, event("evt_class_config_add", "evt_new_obj", "404", "vol9", "x"), ENTITY_STORAGE_LUN},
        {"{getcpg", COMP_SW_CP, event("Alert", "x", "1", "c1", "space has reached allocation"), ENTITY_STORAGE_LUN},
        {"{getcpg", COMP_SW_CP, event("evt_class_config_add", "evt_new_obj", "1", "c1", "x"),
         ENTITY_CAPABILITY_PROFILE},
        {"{getdomain", COMP_SW_DOMAIN, event("evt_class_config_mod", "evt_changed_obj_conf", "1", "d1", "x"),
         ENTITY_STORAGE_CONTAINER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.match);
        h.sim.refuse(1, c.match, "Error: the array is busy");
        Outcome o = resolve(*p, c.event, c.comptype, c.wanted);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, "Error: the array is busy");
        EXPECT_EQ(o.objId, "");
        EXPECT_EQ(p->cachedHostPorts.size(), hosts);
        EXPECT_EQ(p->cachedVLuns.size(), luns);
        EXPECT_EQ(p->capabilityProfiles.size(), profiles);
        EXPECT_EQ(p->storageContainers.size(), containers);
        h.sim.clearFaults();
    }
}

}  // namespace
