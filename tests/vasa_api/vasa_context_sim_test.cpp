// setContext against the simulated array, with the session profile's own initialisation: the usage
// context the session keeps, WWNs normalised, malformed identifiers refused before any array command,
// the provider information, a failed initialisation.
#include <string>
#include <vector>

#include "host_initiator.h"
#include "log_capture.h"
#include "qor_storage_info.h"
#include "sim_array_test.h"
#include "vasa_context/vasa_context.h"
#include "vasa_modes.h"
#include "vasa_provider_info.h"
#include "vasa_session_manager.h"
#include "vasa_session_profile.h"
#include "vasa_thread/vasa_thread.h"

namespace {

// The tests rely on several of these values: u1 and pw1 are the configured login, 4242 is the
// system id read back later, and esx1 is the host found through its FC WWN 00000000000000FF or its
// iSCSI name.
const char kSeed[] =
    "system name=simarray id=4242 sernum=1604242\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "ports nodes=2 fc=2 iscsi=1\n"
    "host name=esx1 id=1 fc={00000000000000FF 0:0:1} iscsi={iqn.1998-01.test:esx1 0:2:1 10.0.0.11}\n"
    "cpg name=c1 id=1 uuid=11111111-0000-0000-0000-000000000001 sdgrow.gargs={-t r5 -devtype FC} sdgrow.glimit=0\n";

const char kVc[] = "6f1c2b3a-0000-4000-8000-0000000000a1";
const char kHost[] = "0c9e7d44-1111-4111-9111-0000000000b1";

class ContextSimTest : public SimArrayTest {
protected:
    ContextSimTest() : SimArrayTest(kSeed, 5, 2) {}
    void SetUp() override {
        // The base fixture comes up first and goes down last. The process-wide state is reset at
        // both ends, so a test starts the same whichever ran before it.
        SimArrayTest::SetUp();
        QorStorageInfo::resetForTest();
        VasaSessionProfile::resetSharedState();
        // Every session runs as u1; no cookie is needed.
        vp_disable_client_cert = true;
        vp_configured_user = "u1";
        vp_configured_password = "pw1";
        // A fatal failure here skips the test body, but googletest still calls TearDown, which
        // therefore has to cope with a partial set-up.
        ASSERT_NE(VasaProviderInfo::getInstance(), nullptr);
        sm = VasaSessionManager::getInstance();
    }
    void TearDown() override {
        // The sessions go first, then the periodic threads and the provider information, all while
        // the base fixture is still up.
        VasaSessionManager::destroyInstance();
        VasaPeriodicThread::stopAll();
        VasaProviderInfo::destroyInstance();
        VasaSessionProfile::resetSharedState();
        QorStorageInfo::resetForTest();
        vp_disable_client_cert = false;
        vp_configured_user.clear();
        vp_configured_password.clear();
        SimArrayTest::TearDown();
    }
    Vasa_UsageContext host_context(std::vector<Vasa_HostInitiatorInfo> initiators) {
        Vasa_UsageContext uc;
        uc.vcGuid = kVc;
        uc.hostGuid = kHost;
        uc.hostInitiator = std::move(initiators);
        return uc;
    }
    // setContext, whose lines never hold the new session's id.
    bool set(const Vasa_UsageContext &uc, Vasa_VASAFault &fault) {
        // Clearing the information first keeps an earlier call's session id from being mistaken
        // for the result of a call that failed.
        info = Vasa_VASAProviderInfo();
        bool ok = false;
        last_log = vptest::logged([&] { ok = vasa_setContext(Vasa_HttpCookies(), uc, info, fault); });
        // The guard is needed because searching for an empty string matches at position 0, which
        // would fail the check after each refused call.
        if (!info.sessionId.empty()) {
            EXPECT_EQ(last_log.find(info.sessionId), std::string::npos) << last_log;
        }
        return ok;
    }
    // The session's profile as the session keeps it, while borrowed.
    template <class Fn>
    void with_profile(const std::string &id, Fn fn) {
        Vasa_VASAFault fault;
        VasaSession *s = sm->getSession(id, fault, "");
        // A failed assertion leaves only this helper, so `fn` is skipped and the calling test goes
        // on.
        ASSERT_NE(s, nullptr);
        fn(*s, *s->getSessionProfile());
        // The session is given back once `fn` returns, so `fn` must not keep its references. An
        // ASSERT inside the callback returns from the callback alone, and the release still
        // happens.
        sm->releaseSession(s);
    }
    VasaSessionManager *sm = nullptr;
    Vasa_VASAProviderInfo info;
    std::string last_log;
};

// WWNs as the session keeps them: decimal to hexadecimal, colons removed with the letter case kept,
// hexadecimal letters and 16 digits kept, empty kept; the host matched through the normalised WWN.
TEST_F(ContextSimTest, WwnTable) {
    // 255 is 0xff and is written without padding. 18446744073709551615 is 2^64 - 1, the largest
    // decimal that fits, and gives sixteen f digits. 5000000000000001 could be read as decimal
    // too, but its 16 digits make it a WWN already in hexadecimal.
    struct Row {
        const char *in;
        const char *out;
    } rows[] = {
        {"255", "ff"},
        {"21:00:00:1B:32:12:34:56", "2100001B32123456"},
        {"2100001b3212345a", "2100001b3212345a"},
        {"5000000000000001", "5000000000000001"},
        {"", ""},
        {"18446744073709551615", "ffffffffffffffff"},
    };
    std::vector<Vasa_HostInitiatorInfo> list;
    for (const Row &r : rows) list.push_back(initiator(r.in, r.in));
    // Without its colons this is 00000000000000ff, the seed's WWN in the other letter case.
    list.push_back(initiator("00:00:00:00:00:00:00:ff", ""));
    Vasa_VASAFault fault;
    ASSERT_TRUE(set(host_context(list), fault)) << fault.getMessage();
    with_profile(info.sessionId, [&](VasaSession &s, VasaSessionProfile &p) {
        EXPECT_EQ(s.getUuid(), kHost);
        EXPECT_TRUE(p.isEsxHost);
        ASSERT_EQ(p.mUsageContext.hostInitiator.size(), list.size());
        // Runs over the rows and not the list, which has one more initiator with no row of its
        // own. The index pairing also requires the session to keep the initiators in the order
        // given.
        for (size_t i = 0; i < std::size(rows); ++i) {
            SCOPED_TRACE(rows[i].in);
            EXPECT_EQ(p.mUsageContext.hostInitiator[i].portWwn, rows[i].out);
            EXPECT_EQ(p.mUsageContext.hostInitiator[i].nodeWwn, rows[i].out);
        }
        // The last initiator names the host's FC path in another form.
        EXPECT_EQ(p.esxHostName, "esx1");
    });
}

TEST_F(ContextSimTest, UsageContextTable) {
    struct Case {
        const char *what;
        Vasa_UsageContext uc;
        Vasa_VASAFaultEnum kind;
        const char *uuid;
        bool esx;
    } cases[] = {
        {"vCenter only", [] { Vasa_UsageContext u; u.vcGuid = kVc; u.sessionTimeoutInSeconds = 600; return u; }(),
         SUCCESS, kVc, false},
        {"host by iSCSI name", host_context({initiator("", "", "iqn.1998-01.test:esx1")}), SUCCESS, kHost, true},
        {"host without initiators", host_context({}), INVALID_ARGUMENT, "", false},
        {"decimal WWN overflow", host_context({initiator("18446744073709551616", "")}), INVALID_ARGUMENT, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Vasa_VASAFault fault;
        const bool ok = set(c.uc, fault);
        if (c.kind != SUCCESS) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(fault.getFaultId(), c.kind);
            // Refused cases have no session to look at, so their uuid and esx columns are never
            // read.
            continue;
        }
        ASSERT_TRUE(ok) << fault.getMessage();
        with_profile(info.sessionId, [&](VasaSession &s, VasaSessionProfile &p) {
            EXPECT_EQ(s.getUuid(), c.uuid);
            EXPECT_EQ(p.isEsxHost, c.esx);
            // Compared with the case's own input: 600 for the first row, and the untouched default
            // for the host row.
            EXPECT_EQ(p.mUsageContext.sessionTimeoutInSeconds, c.uc.sessionTimeoutInSeconds);
            EXPECT_EQ(p.mCredential.username, "u1");
            EXPECT_EQ(p.esxHostName, c.esx ? "esx1" : "");
        });
    }
}

// Malformed identifiers go no further than setContext: the array receives no command at all.
TEST_F(ContextSimTest, MalformedIdentifiersSendNoCommand) {
    Vasa_UsageContext bad_vc;
    bad_vc.vcGuid = "x} {setvv -kv a=b";
    // Each case has one defect: braces and a space in the GUID, text after a complete port WWN, a
    // node WWN of 15 digits beside a valid port WWN, braces after an iSCSI name, and an eui name
    // with 15 digits where the format has 16. The third shows that a valid port WWN does not
    // excuse the node WWN.
    const Vasa_UsageContext cases[] = {
        bad_vc,
        host_context({initiator("10000000c9aabb01 -f", "")}),
        host_context({initiator("10000000c9aabb01", "20000000c9aabb0}")}),
        host_context({initiator("", "", "iqn.1998-01.test:esx1 {x}")}),
        host_context({initiator("", "", "eui.02004567A425678")}),
    };
    // Cleared after set-up, so that anything in the log afterwards was sent by the setContext
    // calls below.
    h.sim.clearLog();
    for (const Vasa_UsageContext &uc : cases) {
        Vasa_VASAFault fault;
        EXPECT_FALSE(set(uc, fault));
        EXPECT_EQ(fault.getFaultId(), INVALID_ARGUMENT);
    }
    EXPECT_TRUE(h.sim.log().empty()) << (h.sim.log().empty() ? "" : h.sim.log().front().text);
    EXPECT_EQ(sm->sessionCount(), 0u);
}

TEST_F(ContextSimTest, ProviderInformation) {
    Vasa_UsageContext uc;
    uc.vcGuid = kVc;
    Vasa_VASAFault fault;
    ASSERT_TRUE(set(uc, fault)) << fault.getMessage();
    EXPECT_EQ(info.name, "Vexa Kelm VASA Provider");
    EXPECT_EQ(info.vasaApiVersion, "2.0");
    EXPECT_EQ(info.vasaVendorProviderVersion, "2.1.8");
    ASSERT_EQ(info.supportedVendorModel.size(), 1u);
    EXPECT_EQ(info.supportedVendorModel[0].vendorId, "Kelmdata");
    EXPECT_EQ(info.supportedVendorModel[0].modelId, "VV");
    EXPECT_EQ(info.defaultNamespace, "com.vexa.kelm");
    // In seconds: 10800 is three hours.
    EXPECT_EQ(info.defaultSessionTimeoutInSeconds, 10800);
    EXPECT_EQ(info.uid, VasaProviderInfo::getInstance()->getUid());
    EXPECT_EQ(info.supportedProfile.size(), 4u);
    // The same length as the GUID text in kVc: 32 digits and four hyphens.
    EXPECT_EQ(info.sessionId.size(), 36u);
    // The id comes from the seed's system line, which shows that creating the session also loaded
    // the array's information.
    EXPECT_EQ(QorStorageInfo::getBrisenId(), "4242");
}

// An array that refuses the first query: no session, and the next setContext is accepted at once.
TEST_F(ContextSimTest, FailedInitialisationThenAccepted) {
    Vasa_UsageContext uc;
    uc.vcGuid = kVc;
    // The refusal is not withdrawn before the second attempt, so that attempt succeeds only
    // because the refusal applies once.
    h.sim.refuse(1, "getsys ", "Error: system not ready");
    Vasa_VASAFault fault;
    EXPECT_FALSE(set(uc, fault));
    EXPECT_EQ(fault.getFaultId(), STORAGE_FAULT);
    // The caller gets a general message, while the array's own words go to the log, which the next
    // check reads.
    EXPECT_EQ(fault.getMessage(), fault.getFaultString() + " : vasa_setContext:Cannot create session!");
    EXPECT_NE(last_log.find("Cannot initialize SessionProfile due to: Error: system not ready"), std::string::npos)
        << last_log;
    EXPECT_EQ(sm->sessionCount(), 0u);
    Vasa_VASAFault next;
    EXPECT_TRUE(set(uc, next)) << next.getMessage();
    // Exactly one session: the failed attempt left none behind to be counted beside the new one.
    EXPECT_EQ(sm->sessionCount(), 1u);
}

}  // namespace
