// The getEvents tests' simulated array and esx1's sessions on it, subscribed as a test asks,
// with the calls and the session state the tests read.
#ifndef VP_TESTS_GET_EVENTS_TEST_SUPPORT_H
#define VP_TESTS_GET_EVENTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_initiator.h"
#include "qor_storage_info.h"
#include "sim_change.h"
#include "sim_event.h"
#include "vasa_session_helper.h"
#include "vasa_session_manager.h"
#include "vasa_system_status/vasa_get_events.h"
#include "vvol_test_support.h"

namespace get_events {

// Builds a simulated array with two volumes exported to esx1 and gives tests the steps of an event
// poll: open a subscribed session, change the array, call with the last event id seen, inspect
// what comes back. SetUp prepares the storage info and the profile hook before a test opens its
// first session. Sessions and changes act on the one simulator in `h.sim`, while the caller keeps
// the last id and passes it to each call. session() makes the initial call with -1 itself, so
// events a test later sees come from its own changes.
inline const char kArrayUid[] = "5757:array:5757";

// The host's initiator 10000000C9005701 is the one session() presents in lower case; change both
// together, or the session no longer matches esx1 and its two vluns.
inline const char kSeed[] =
    "system name=evarray id=5757 sernum=1605757 wwn=2FF70002AC015757\n"
    "node pos=0 hname=evn0\nnode pos=1 hname=evn1\n"
    "domain name=d1 id=1\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "port pos=0:0:1 kind=fc\n"
    "cpg name=c1 id=1 domain=d1 uuid=5e1f0000-0000-4000-8000-000000005701\n"
    "vv name=vol1 id=11 wwn=60002AC0000000000000000100005757 domain=d1 usr_cpg_name=c1 usrcpgid=1 tptype=tpvv\n"
    "vv name=vol2 id=12 wwn=60002AC0000000000000000200005757 domain=d1 usr_cpg_name=c1 usrcpgid=1 tptype=tpvv\n"
    "host name=esx1 id=1 domain=d1 fc={10000000C9005701 0:0:1}\n"
    "vlun vv=vol1 lun=1 host=esx1\nvlun vv=vol2 lun=2 host=esx1\n"
    "event class=evt_class_notify type=evt_notify data=start\n";

inline const std::vector<Vasa_EventTypeEnum> kAll = {SYSTEM, CONFIG, POLICY};

struct Call {
    bool ok = false;
    Vasa_VASAFault fault;
    std::vector<Vasa_StorageEvent> events;
    std::vector<int64_t> ids() const {
        std::vector<int64_t> out;
        for (const Vasa_StorageEvent &e : events) out.push_back(e.eventId);
        return out;
    }
};

// Both ends are included: range(3, 5) gives 3, 4, 5, and range(5, 4) gives an empty list.
inline std::vector<int64_t> range(int64_t from, int64_t to) {
    std::vector<int64_t> out;
    for (int64_t i = from; i <= to; ++i) out.push_back(i);
    return out;
}

class GetEventsTest : public VvolSessionTest {
protected:
    explicit GetEventsTest(const std::string &seed = kSeed) : VvolSessionTest(seed) {}
    void SetUp() override {
        VvolSessionTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so without this check the
        // steps below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(QorStorageInfo::init(cred(), error)) << error;
        VasaSessionManager::setProfileInitForTest([](VasaSessionProfile *p, std::string &e) {
            p->userDomainName = "all";
            p->userDomainNames = {"all"};
            // The builds run left to right and stop at the first failure, whose text is left in
            // `e`.
            return p->buildCachedPorts(e) && p->buildCachedVluns(e) && p->buildCapabilityProfiles(e) &&
                   p->buildStorageContainers(e);
        });
    }
    void TearDown() override {
        vp_reset_clock();
        VvolSessionTest::TearDown();
    }

    // A session of esx1 subscribed to `kinds`; its first call made, so that the array's position
    // stands at the end of its log.
    Vasa_HttpCookies session(const std::vector<Vasa_EventTypeEnum> &kinds = kAll) {
        Vasa_UsageContext usage;
        usage.vcGuid = "6f1c2a1e-0000-4000-8000-000000005757";
        // The counter gives each session its own host GUID: 5700, then 5701, completing the last
        // group to twelve digits.
        usage.hostGuid = "0c9e7d44-1111-4111-9111-00000000" + std::to_string(5700 + next_++);
        usage.hostInitiator = {initiator("10000000c9005701")};
        usage.subscribeEvent = kinds;
        Vasa_HttpCookies c;
        c.sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
        EXPECT_FALSE(c.sessionId.empty());
        Call first = call(c, -1);
        EXPECT_TRUE(first.ok) << first.fault.getMessage();
        EXPECT_TRUE(first.events.empty());
        h.sim.clearLog();
        return c;
    }
    static Call call(const Vasa_HttpCookies &c, int64_t lastEventId) {
        Call r;
        r.ok = vasa_getEvents(c, lastEventId, r.events, r.fault);
        return r;
    }
    void change(const std::string &what, int times = 1) {
        std::string error;
        // ASSERT leaves only change(), so after a failure the remaining repeats are skipped but
        // the calling test carries on.
        for (int i = 0; i < times; ++i) ASSERT_TRUE(sim_apply_change(h.sim, what, error)) << error;
    }
    template <class F>
    void with_profile(const Vasa_HttpCookies &c, F f) {
        VasaSessionGuard s;
        Vasa_VASAFault fault;
        // When the session cannot be borrowed, `f` is not run and the test is marked failed.
        ASSERT_TRUE(s.borrow(c, fault));
        f(*s.profile());
    }
    // Calls from `last` on until a call hands out nothing: every event handed out, `last` moved.
    std::vector<Vasa_StorageEvent> drain(const Vasa_HttpCookies &c, int64_t &last) {
        std::vector<Vasa_StorageEvent> all;
        // The bound keeps a log that never runs dry from hanging the test; reaching 200 calls ends
        // the loop without a failure.
        for (int guard = 0; guard < 200; ++guard) {
            Call r = call(c, last);
            EXPECT_TRUE(r.ok) << r.fault.getMessage();
            if (!r.ok || r.events.empty()) break;
            last = r.events.back().eventId;
            all.insert(all.end(), r.events.begin(), r.events.end());
        }
        return all;
    }
    int waits() const {
        int n = 0;
        // The comparison adds 0 or 1, so a command counts once however often the text occurs in
        // it.
        for (const std::string &cmd : commands()) n += cmd.find("getlog_wait") != std::string::npos;
        return n;
    }

private:
    int next_ = 0;
};

}  // namespace get_events

#endif
