// Capability profiles, the profiles of resources and default profiles against the simulated array
// over TLS, for a user of one domain, of two and an unrestricted one; their handlers' answers
// against the schema and their bad input.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host_initiator.h"
#include "qor_storage_info.h"
#include "sim_array_test.h"
#include "sim_model.h"
#include "vasa_common_objs.h"
#include "vasa_modes.h"
#include "vasa_spbm/vasa_query_capability_profile.h"
#include "vasa_spbm/vasa_query_capability_profile_resource.h"
#include "vasa_spbm/vasa_query_default_profile_storage_container.h"
#include "vasa_session_manager.h"
#include "vasa_session_profile.h"
#include "vasa_thread/vasa_thread.h"
#include "vvol_soap_support.h"
#include "ws2vasa_common.h"
#include "ws2vasa_profile_based_mgmt_profile.h"

namespace {

// Seeds the simulated array whose CPGs, volumes and exports the expected rows below are worked out
// from. c1 lies in d1, c2 and c3 lie in d2, and r1 has no domain, so d1u sees c1, du sees all but
// r1, and u1 sees r1 alone. v1 draws on c1 and is exported to esx1, v4 draws on c3 and is exported
// to esx2. A test opens sessions with these users and compares the answers, as short strings, with
// rows of names and ids, so a change of a domain or CPG here changes those rows too.
const char kSeed[] =
    "system name=pbmarray id=88 sernum=1600088\n"
    "domain name=d1 id=1\n"
    "domain name=d2 id=2\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "user name=d1u password=pw4 domain=d1 priv=edit\n"
    "user name=du password=pw2 domain=d1 priv=edit domain=d2 priv=edit\n"
    "ports nodes=2 fc=2 iscsi=1\n"
    "host name=esx1 id=1 domain=d1 fc={10000000C9AAAA01 0:0:1}\n"
    "host name=esx2 id=2 domain=d2 fc={10000000C9BBBB01 0:0:2}\n"
    "cpg name=c1 id=1 domain=d1 uuid=11111111-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    "cpg name=c2 id=2 domain=d2 uuid=11111111-0000-0000-0000-000000000002 sdgrow.gargs={-t r6 -devtype NL}"
    " sdgrow.glimit=0\n"
    "cpg name=c3 id=3 domain=d2 uuid=11111111-0000-0000-0000-000000000003 sdgrow.gargs={-t r1 -devtype SSD}"
    " sdgrow.glimit=0 shdvcnt=3\n"
    "cpg name=r1 id=4 uuid=11111111-0000-0000-0000-000000000004 sdgrow.gargs={-t r5 -devtype FC}"
    " sdgrow.glimit=0\n"
    "vv name=v1 id=10 wwn=60002AC0000000000000000A00000058 domain=d1 usr_cpg_name=c1 snp_cpg_name=c1 tptype=1"
    " usrcpgid=1\n"
    "vv name=v4 id=13 wwn=60002AC0000000000000000D00000058 domain=d2 usr_cpg_name=c3 snp_cpg_name=c3 tptype=1"
    " usrcpgid=3\n"
    "vlun vv=v1 lun=1 host=esx1\n"
    "vlun vv=v4 lun=3 host=esx2\n";

const char kC1[] = "11111111-0000-0000-0000-000000000001";
const char kC2[] = "11111111-0000-0000-0000-000000000002";
const char kC3[] = "11111111-0000-0000-0000-000000000003";
const char kR1[] = "11111111-0000-0000-0000-000000000004";
// Well formed like the ids above, but no seeded CPG carries it, so it tests the lookup rather than
// the parsing of an id.
const char kUnknown[] = "11111111-0000-0000-0000-0000000000ff";
const char kWwnV1[] = "60002AC0000000000000000A00000058";
const char kWwnV4[] = "60002AC0000000000000000D00000058";

// Profiles of one answer, released once when the test is done with them.
struct Profiles {
    // The values inside hang off untyped data pointers, which the destructor releases through the
    // list. Declaring one Profiles per call also covers an ASSERT that leaves the test early.
    std::vector<Vasa_StorageProfile> list;
    ~Profiles() { ws2cpp_free_storageProfileLst(list); }
};

// "<name>" per profile, or "<name>[<snapshot CPG>,...]" with `snaps`.
std::vector<std::string> names(const std::vector<Vasa_StorageProfile> &profiles, bool snaps = false) {
    std::vector<std::string> out;
    for (const Vasa_StorageProfile &p : profiles) {
        std::string n = p.name;
        // A placeholder has no sub-profile, so it comes out as its bare name "-" even with
        // `snaps`, and the indexing below is never tried on it.
        if (snaps && !p.constraints.subProfiles.empty()) {
            // The set of snapshot CPGs is found by position: first sub-profile, second capability,
            // first constraint, first property. Neither the indexes nor the cast to
            // Vasa_DiscreteSet is checked, so reordering the capabilities where profiles are built
            // means changing this path as well.
            const Vasa_AnyType &v = p.constraints.subProfiles[0].capability[1].constraint[0].propertyInstance[0].value;
            std::string members;
            for (const Vasa_AnyType &m : static_cast<const Vasa_DiscreteSet *>(v.data)->set)
                members += (members.empty() ? "" : ",") + *static_cast<const std::string *>(m.data);
            // Members keep the order of the set: c2 with the members c2 and c3 becomes
            // "c2[c2,c3]", so the rows check that order too.
            n += "[" + members + "]";
        }
        out.push_back(n);
    }
    return out;
}

// Gives each test a fresh array, session manager and shared profile state. Tests call session()
// first, then pass its cookies to the query under test; answers pushed to `bodies` are checked
// against the schema in TearDown, so a test can pass its own checks and still fail there.
class SpbmTest : public SimArrayTest {
protected:
    SpbmTest() : SimArrayTest(kSeed, 5, 2) {}
    void SetUp() override {
        SimArrayTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested for here before anything builds on the array.
        if (HasFatalFailure()) return;
        // This state is static and outlives a test, so it is cleared before the first session as
        // well as in TearDown; otherwise a test could start from what an earlier one in the same
        // process had left.
        QorStorageInfo::resetForTest();
        VasaSessionProfile::resetSharedState();
        vp_disable_client_cert = true;
        sm = VasaSessionManager::getInstance();
    }
    void TearDown() override {
        // Comes first because it needs `h.root`, which belongs to the base fixture that is torn
        // down last.
        vvsoap::expect_valid(bodies, h.root);
        // The sessions go first and the periodic threads stop next, so that neither is still at
        // work when the shared state is reset below.
        VasaSessionManager::destroyInstance();
        VasaPeriodicThread::stopAll();
        VasaSessionProfile::resetSharedState();
        QorStorageInfo::resetForTest();
        vp_disable_client_cert = false;
        // The user and password are globals too; clearing them keeps the next test from logging in
        // as this one's last user.
        vp_configured_user.clear();
        vp_configured_password.clear();
        SimArrayTest::TearDown();
    }
    // A session of the user, the host of each initiator WWN its own.
    Vasa_HttpCookies session(const std::string &user, const std::string &password,
                             const std::vector<std::string> &wwns = {}) {
        // createSession is given no user, so the credentials travel through these globals and must
        // be set before it. They stay at the latest user's values, yet sessions opened earlier
        // keep working as their own user: ProfilesOfResources queries with du again after opening
        // u1.
        vp_configured_user = user;
        vp_configured_password = password;
        Vasa_UsageContext usage;
        // A vCenter of its own per session: one vCenter's session is never another user's.
        char guid[40];
        // The counter pads to twelve digits, so the first session's guid ends in 000000000001.
        // That makes 36 characters, which fit the buffer with the terminating null.
        std::snprintf(guid, sizeof guid, "6f1c2a1e-0000-4000-8000-%012d", ++sessions_);
        usage.vcGuid = guid;
        for (const std::string &w : wwns) {
            Vasa_HostInitiatorInfo i;
            i.portWwn = w;
            usage.hostInitiator.push_back(i);
        }
        Vasa_HttpCookies c;
        c.sessionId = sm->createSession(usage, "");
        EXPECT_FALSE(c.sessionId.empty()) << user;
        // Drops the commands that opening the session sent, so that commands() afterwards shows
        // only those of the calls under test.
        h.sim.clearLog();
        return c;
    }
    // The unique ids of the session's containers by domain name.
    std::string container_id(const Vasa_HttpCookies &c, const std::string &domain) {
        Vasa_VASAFault fault;
        // A session obtained here has to be handed back with releaseSession. The early return
        // below is the one path without it, as there is nothing to release then; the id is copied
        // into a string before the release.
        VasaSession *s = sm->getSession(c.sessionId, fault, "");
        EXPECT_NE(s, nullptr);
        std::string id;
        if (!s) return id;
        for (const QorStorageContainer &sc : s->getSessionProfile()->storageContainers)
            if (sc.name == domain) id = sc.uniqueId;
        sm->releaseSession(s);
        EXPECT_FALSE(id.empty()) << domain;
        return id;
    }
    // Forms "<array id>:vv:<wwn>"; with the seeded id 88 that is the "88:vv:" prefix which the
    // bad-id test writes out by hand.
    std::string lun_id(const std::string &wwn) { return QorStorageInfo::getBrisenId() + ":vv:" + wwn; }
    // "<profile id>@<resource id>" per association, or "fault: <kind>".
    std::vector<std::string> for_resource(const Vasa_HttpCookies &c, const std::vector<std::string> &ids) {
        // A resource that yields no profile still has an association, with an empty profile id,
        // and shows as "@<resource id>". A refused call must leave the list empty, so a fault
        // never comes with partial results.
        std::vector<Vasa_ResourceAssociation> list;
        Vasa_VASAFault fault;
        if (!vasa_queryCapabilityProfileForResource(c, ids, list, fault)) {
            EXPECT_TRUE(list.empty());
            return {"fault: " + fault.getFaultString()};
        }
        std::vector<std::string> out;
        for (const Vasa_ResourceAssociation &a : list) out.push_back(a.profileId + "@" + a.resourceId);
        return out;
    }
    // Borrowed from the singleton, which TearDown destroys through the class and not through this
    // pointer.
    VasaSessionManager *sm = nullptr;
    std::vector<std::string> bodies;  // every answer, checked against the schema at the end

private:
    int sessions_ = 0;
};

TEST_F(SpbmTest, CapabilityProfilesOfEachUser) {
    struct Row {
        const char *user, *password;
        std::vector<std::string> ids;
        std::vector<std::string> expected;  // names with snapshot CPGs, or "fault: <kind>"
    };
    // Answers follow the ids in order and number, repeats included. A fault needs every id to
    // match no CPG of the array: kUnknown with "not-a-uuid" faults, while u1 asking for kC1 alone
    // gets "-", because that CPG exists but lies outside what u1 sees. Without ids, just the
    // user's own CPGs are listed, with no placeholders.
    const Row rows[] = {
        {"d1u", "pw4", {}, {"c1[c1]"}},
        {"du", "pw2", {}, {"c1[c1]", "c2[c2,c3]", "c3[c2,c3]"}},
        {"u1", "pw1", {}, {"r1[r1]"}},
        // Another domain's CPG beside a known one: a placeholder for it.
        {"d1u", "pw4", {kC2, kC1}, {"-", "c1[c1]"}},
        // Asked for alone, a profile still names every CPG of its domain as a snapshot CPG.
        {"du", "pw2", {kC3}, {"c3[c2,c3]"}},
        {"du", "pw2", {kC1, kUnknown, kC1}, {"c1[c1]", "-", "c1[c1]"}},
        {"du", "pw2", {kUnknown, "not-a-uuid"}, {"fault: Not found"}},
        {"u1", "pw1", {kC1}, {"-"}},
    };
    for (const Row &row : rows) {
        const Vasa_HttpCookies c = session(row.user, row.password);
        Profiles p;
        Vasa_VASAFault fault;
        std::vector<std::string> got;
        if (vasa_queryCapabilityProfile(c, row.ids, p.list, fault))
            got = names(p.list, true);
        else
            got = {"fault: " + fault.getFaultString()};
        EXPECT_EQ(got, row.expected) << row.user << " " << row.ids.size();
        // Even a placeholder must echo the id asked for at its position. The double bound skips
        // the check for rows without ids, where the list is longer, and after a fault, where it is
        // empty.
        for (size_t i = 0; i < p.list.size() && i < row.ids.size(); ++i) EXPECT_EQ(p.list[i].profileId, row.ids[i]);
        // Only the CPG listing reached the array.
        for (const std::string &command : commands()) EXPECT_EQ(command.rfind("{getcpg", 0), 0u) << command;
    }
}

TEST_F(SpbmTest, ARepeatedIdIsAnIndependentCopyAndAPlaceholderHasNoSubProfile) {
    const Vasa_HttpCookies c = session("du", "pw2");
    Profiles p;
    Vasa_VASAFault fault;
    // The placeholder sits between the two copies, so a repeat has to be matched by id and not by
    // being next to its twin.
    ASSERT_TRUE(vasa_queryCapabilityProfile(c, {kC1, kUnknown, kC1}, p.list, fault)) << fault.getMessage();
    ASSERT_EQ(p.list.size(), 3u);
    const Vasa_StorageProfile &a = p.list[0], &b = p.list[1], &again = p.list[2];
    EXPECT_EQ(b.profileId, kUnknown);
    EXPECT_EQ(b.createdBy, "-");
    EXPECT_EQ(b.generationId, 0);
    EXPECT_NE(b.creationTimeSecs, 0);
    EXPECT_TRUE(b.constraints.subProfiles.empty());
    // Fatal, because the lines below index the first sub-profile of the copy.
    ASSERT_EQ(again.constraints.subProfiles.size(), 1u);
    const auto &caps = a.constraints.subProfiles[0].capability, &copies = again.constraints.subProfiles[0].capability;
    ASSERT_EQ(caps.size(), copies.size());
    for (size_t i = 0; i < caps.size(); ++i) {
        const Vasa_AnyType &v = caps[i].constraint[0].propertyInstance[0].value;
        const Vasa_AnyType &w = copies[i].constraint[0].propertyInstance[0].value;
        EXPECT_NE(v.data, w.data) << i;  // the list is released once: no value may be shared
        // Separate pointers alone would also pass for a wrong copy, so the name and the snapshot
        // CPGs are compared as well.
        EXPECT_EQ(names({a}, true), names({again}, true));
    }
}

TEST_F(SpbmTest, AnArrayWithoutCpgsHasNoProfile) {
    // The session is opened while the CPGs still exist, so the faults below come from the query's
    // own listing and not from a failed login.
    const Vasa_HttpCookies c = session("du", "pw2");
    {
        // The lock is held for this block only, so it is gone before the queries make the
        // simulator read its model.
        auto lock = h.sim.modelLock();
        h.sim.model().volumes.cpgs.clear();
    }
    // Listing everything and asking for one id end in the same fault when the array has no CPG at
    // all.
    for (const std::vector<std::string> &ids : {std::vector<std::string>{}, std::vector<std::string>{kC1}}) {
        Profiles p;
        Vasa_VASAFault fault;
        EXPECT_FALSE(vasa_queryCapabilityProfile(c, ids, p.list, fault));
        EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
        EXPECT_EQ(fault.getMessageId(), "E0003");
        EXPECT_TRUE(p.list.empty());
    }
}

TEST_F(SpbmTest, ProfilesOfResources) {
    // One initiator of each host, esx1 and esx2, so that both exported volumes, v1 and v4, belong
    // to this session.
    const Vasa_HttpCookies du = session("du", "pw2", {"10000000C9AAAA01", "10000000C9BBBB01"});
    const std::string d1 = container_id(du, "d1"), d2 = container_id(du, "d2");
    const std::string v1 = lun_id(kWwnV1), v4 = lun_id(kWwnV4);
    h.sim.clearLog();
    struct Row {
        const char *what;
        std::vector<std::string> ids;
        std::vector<std::string> expected;
    };
    const std::string c1 = kC1, c2 = kC2, c3 = kC3;
    // A container expands to one association per CPG of its domain, so d2 asked for twice gives
    // four; a LUN gives one, for the CPG it draws on. Ids that resolve to nothing get an empty
    // profile id as long as another id resolves, and turn into a fault when none does.
    const Row rows[] = {
        {"no ids: containers, then each LUN with its CPG's profile",
         {},
         {c1 + "@" + d1, c2 + "@" + d2, c3 + "@" + d2, c1 + "@" + v1, c3 + "@" + v4}},
        {"a container", {d2}, {c2 + "@" + d2, c3 + "@" + d2}},
        {"the same container twice", {d2, d2}, {c2 + "@" + d2, c3 + "@" + d2, c2 + "@" + d2, c3 + "@" + d2}},
        {"an exported LUN", {v4}, {c3 + "@" + v4}},
        {"a LUN twice beside a container", {v1, d1, v1}, {c1 + "@" + v1, c1 + "@" + d1, c1 + "@" + v1}},
        {"a known id with a malformed one", {d1, "naa.60002AC0"}, {c1 + "@" + d1, "@naa.60002AC0"}},
        {"a known id with an unknown container and LUN",
         {kUnknown, d1, lun_id("60002AC00000000000000000000000FF")},
         {"@" + std::string(kUnknown), c1 + "@" + d1, "@" + lun_id("60002AC00000000000000000000000FF")}},
        {"only malformed ids", {"naa.60002AC0", "x:vv", "88:cpg:1", ""}, {"fault: Not found"}},
        {"only unknown ids", {kUnknown, lun_id("60002AC00000000000000000000000FF")}, {"fault: Not found"}},
        {"another array's LUN", {"99:vv:" + std::string(kWwnV1)}, {"fault: Not found"}},
    };
    for (const Row &row : rows) EXPECT_EQ(for_resource(du, row.ids), row.expected) << row.what;
    // Read from the session as it stands: no array command at all.
    EXPECT_TRUE(commands().empty()) << commands().front();

    // The unrestricted user's root container holds the CPGs outside any domain.
    const Vasa_HttpCookies u1 = session("u1", "pw1");
    const std::string root = VasaSessionProfile::rootContainerId(QorStorageInfo::getBrisenId());
    EXPECT_EQ(for_resource(u1, {root}), (std::vector<std::string>{std::string(kR1) + "@" + root}));

    // A container none of whose CPGs is of the user's domain offers no profile.
    {
        Vasa_VASAFault fault;
        VasaSession *s = sm->getSession(du.sessionId, fault, "");
        ASSERT_NE(s, nullptr);
        // Changes the live session in place, so it has to stay the last step for `du`. Index 0 is
        // d1's container, the one listed first in the answer without ids.
        s->getSessionProfile()->storageContainers[0].setUserDomainName("d9");
        sm->releaseSession(s);
    }
    // c1 is still in d1, which no longer equals the container's "d9", so d1 is left with an empty
    // association; d2 is untouched and keeps both of its profiles.
    EXPECT_EQ(for_resource(du, {d1, d2}), (std::vector<std::string>{"@" + d1, c2 + "@" + d2, c3 + "@" + d2}));
}

TEST_F(SpbmTest, DefaultProfileOfAContainer) {
    const Vasa_HttpCookies u1 = session("u1", "pw1"), du = session("du", "pw2");
    const std::string root = VasaSessionProfile::rootContainerId(QorStorageInfo::getBrisenId());
    struct Row {
        std::string id;
        bool found;
    };
    const Row rows[] = {{root, true},
                        {container_id(du, "d2"), false},  // another user's container
                        {"naa.60002AC0000000000000000A00000058", false},
                        {kUnknown, false},
                        {"", false}};
    for (const Row &row : rows) {
        std::vector<Vasa_DefaultProfile> profiles;
        Vasa_VASAFault fault;
        // A known container succeeds with an empty list, as it has no default profile to offer.
        // The return value and the fault id therefore tell found from not found, and the list
        // cannot.
        EXPECT_EQ(vasa_queryDefaultProfileForStorageContainer(u1, row.id, {VVOL_DATA}, profiles, fault), row.found)
            << row.id;
        EXPECT_EQ(fault.getFaultId(), row.found ? SUCCESS : NOT_FOUND) << row.id;
        EXPECT_TRUE(profiles.empty());
    }
}

// ---- the handlers ----

class SpbmSoapTest : public SpbmTest {
protected:
    // queryCapabilityProfile over its handler: the body, or "fault: <kind>: <text>".
    std::string capability_profiles(const Vasa_HttpCookies &c, const std::vector<std::string> &ids) {
        vvsoap::Call call(c.sessionId);
        auto *request = adb_queryCapabilityProfile_create(call.env);
        for (const std::string &i : ids) adb_queryCapabilityProfile_add_profileId(request, call.env, i.c_str());
        // This handler returns null on success and on failure alike and writes its answer into the
        // call, which is why answer() looks there instead of at the return value.
        EXPECT_EQ(ws2vasa_queryCapabilityProfile(call.env, call.msg_ctx, request,
                                                 call.as<axis2_skel_vasaService_queryCapabilityProfile_fault>()),
                  nullptr);
        adb_queryCapabilityProfile_free(request, call.env);
        return answer(call);
    }
    std::string for_resource_soap(const Vasa_HttpCookies &c, const std::vector<std::string> &ids) {
        vvsoap::Call call(c.sessionId);
        auto *request = adb_queryCapabilityProfileForResource_create(call.env);
        for (const std::string &i : ids)
            adb_queryCapabilityProfileForResource_add_resourceId(request, call.env, i.c_str());
        auto *response = ws2vasa_queryCapabilityProfileForResource(
            call.env, call.msg_ctx, request, call.as<axis2_skel_vasaService_queryCapabilityProfileForResource_fault>());
        adb_queryCapabilityProfileForResource_free(request, call.env);
        // Unlike the other two handlers, this one returns its response as an object, and null
        // means a fault; a response still has to be serialized before it can be compared.
        if (!response) return "fault: " + call.fault();
        const std::string xml = vvsoap::serialized(call.env, response, adb_queryCapabilityProfileForResourceResponse_serialize,
                                                   adb_queryCapabilityProfileForResourceResponse_free);
        bodies.push_back(xml);
        return xml;
    }
    // queryDefaultProfileForStorageContainer; `session` null sends no Cookie header.
    std::string default_profile(const Vasa_HttpCookies *c, const char *containerId,
                                const std::vector<std::string> &types) {
        vvsoap::Call call(c ? c->sessionId : "");
        // An empty session id would still send a Cookie header, so a call without one has to have
        // it removed.
        if (!c) drop_cookie(call);
        auto *request = adb_queryDefaultProfileForStorageContainer_create(call.env);
        // A null id leaves the element out of the request, a different case from sending an empty
        // one.
        if (containerId) adb_queryDefaultProfileForStorageContainer_set_containerId(request, call.env, containerId);
        for (const std::string &t : types)
            adb_queryDefaultProfileForStorageContainer_add_entityType(request, call.env, t.c_str());
        EXPECT_EQ(ws2vasa_queryDefaultProfileForStorageContainer(
                      call.env, call.msg_ctx, request,
                      call.as<axis2_skel_vasaService_queryDefaultProfileForStorageContainer_fault>()),
                  nullptr);
        adb_queryDefaultProfileForStorageContainer_free(request, call.env);
        return answer(call);
    }

private:
    static void drop_cookie(vvsoap::Call &call) {
        axutil_hash_t *headers = axis2_msg_ctx_get_transport_headers(call.msg_ctx, call.env);
        auto *cookie = static_cast<axis2_http_header_t *>(axutil_hash_get(headers, "Cookie", AXIS2_HASH_KEY_STRING));
        ASSERT_NE(cookie, nullptr);
        // Setting null removes the entry. This comes before the free so that the headers never
        // hold a pointer to a freed header, which the message context could otherwise use again.
        axutil_hash_set(headers, "Cookie", AXIS2_HASH_KEY_STRING, nullptr);
        axis2_http_header_free(cookie, call.env);
    }
    std::string answer(vvsoap::Call &call) {
        const std::string body = call.body();
        // An empty body is how a fault shows. Faults are not added to `bodies`, so the schema
        // check in TearDown covers successful answers only.
        if (body.empty()) return "fault: " + call.fault();
        bodies.push_back(body);
        return body;
    }
};

TEST_F(SpbmSoapTest, CapabilityProfileBodies) {
    const Vasa_HttpCookies du = session("du", "pw2");
    const std::string all = capability_profiles(du, {});
    // The trailing space limits the count to opening tags with attributes; closing tags do not
    // match.
    EXPECT_EQ(vvsoap::count_of(all, "<n:return "), 3u) << all;
    EXPECT_NE(all.find("<n0:name>c3</n0:name><n0:profileId>" + std::string(kC3) + "</n0:profileId>"),
              std::string::npos)
        << all;
    const std::string picked = capability_profiles(du, {kC1, kUnknown, kC1});
    EXPECT_EQ(vvsoap::count_of(picked, "<n:return "), 3u);
    // The placeholder for kUnknown appears as a typed but empty constraints element. Exactly one
    // shows that both copies of c1 kept their content.
    EXPECT_EQ(vvsoap::count_of(picked, "<n0:constraints xsi:type=\"n0:CapabilityConstraints\"></n0:constraints>"), 1u)
        << picked;
    EXPECT_EQ(capability_profiles(du, {kUnknown}), "fault: NotFound: Not found");
}

TEST_F(SpbmSoapTest, ResourceAssociationsAndDefaultProfiles) {
    const Vasa_HttpCookies du = session("du", "pw2", {"10000000C9AAAA01"});
    const std::string d1 = container_id(du, "d1");
    const std::string xml = for_resource_soap(du, {d1, "x"});
    EXPECT_NE(xml.find(kC1), std::string::npos) << xml;
    // Leaving out the namespace prefix lets the text match whichever one the serializer picks. The
    // closing tag is not counted, since the id does not follow it.
    EXPECT_EQ(vvsoap::count_of(xml, "resourceId>" + d1 + "<"), 1u) << xml;
    EXPECT_EQ(vvsoap::count_of(xml, "resourceId>x<"), 1u) << xml;
    EXPECT_EQ(for_resource_soap(du, {"x"}), "fault: NotFound: Not found");

    // All five accepted entity types at once: the answer is a response element without any return
    // in it, not a fault.
    const std::string empty = default_profile(&du, d1.c_str(), {"Config", "Data", "Swap", "Memory", "Other"});
    EXPECT_EQ(empty.rfind("<n:queryDefaultProfileForStorageContainerResponse", 0), 0u) << empty;
    EXPECT_EQ(empty.find("return"), std::string::npos) << empty;
    EXPECT_EQ(default_profile(&du, "naa.60002AC0000000000000000A00000058", {}), "fault: NotFound: Not found");
    EXPECT_EQ(default_profile(&du, kUnknown, {}), "fault: NotFound: Not found");
    EXPECT_EQ(default_profile(&du, nullptr, {}), "fault: NotFound: Not found");
    // An entity type outside the five is refused before the cookies are read.
    for (const char *type : {"config", "Undefined", "Unknown"}) {
        // One bad type refuses the whole request even beside the valid "Data", and the match is
        // case-sensitive: "config" fails where "Config" passed above.
        EXPECT_EQ(default_profile(&du, d1.c_str(), {"Data", type}), "fault: InvalidArgument: Details: Invalid VVolType")
            << type;
        // Without a cookie the fault is still the one about the type, which shows that the type
        // check runs before the session lookup.
        EXPECT_EQ(default_profile(nullptr, d1.c_str(), {type}), "fault: InvalidArgument: Details: Invalid VVolType")
            << type;
    }
}

TEST_F(SpbmSoapTest, BadIdsAnswerNotFoundAndReachNoCommand) {
    const Vasa_HttpCookies du = session("du", "pw2", {"10000000C9AAAA01"});
    const std::string d1 = container_id(du, "d1");
    h.sim.clearLog();
    // Braces enclose a command to the array, so an id copied into one could close it and begin
    // another, as the removevv text would. The rest cover great length, a real CPG id with a
    // newline added, which must not be trimmed into a match, and ids with the right LUN prefix but
    // a bad WWN.
    const std::vector<std::string> bad = {"}", "abc}\n{removevv -f v1}", std::string(10240, 'a'),
                                          std::string(kC1) + "\n", "88:vv:}{", "88:vv:" + std::string(10240, 'f')};
    for (const std::string &id : bad) {
        EXPECT_EQ(capability_profiles(du, {id}).rfind("fault: NotFound", 0), 0u) << id.substr(0, 40);
        EXPECT_EQ(for_resource_soap(du, {id}), "fault: NotFound: Not found") << id.substr(0, 40);
        EXPECT_EQ(default_profile(&du, id.c_str(), {}), "fault: NotFound: Not found") << id.substr(0, 40);
    }
    // Beside a known id, a bad one gets its empty association and nothing else.
    const std::string xml = for_resource_soap(du, {bad[1], d1});
    EXPECT_EQ(vvsoap::count_of(xml, "<n0:profileId></n0:profileId>"), 1u) << xml;
    // The log has run since it was cleared above, so this covers all the calls of the test; the
    // capability queries may list CPGs, and nothing else may be sent.
    for (const std::string &command : commands()) EXPECT_EQ(command.rfind("{getcpg", 0), 0u) << command;
}

}  // namespace
