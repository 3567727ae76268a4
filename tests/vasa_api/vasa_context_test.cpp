// setContext without an array (the profile's initialisation replaced): the gateway's trust, the usage
// context and its identifiers, the session made and the provider information returned.
#include <atomic>

#include "host_initiator.h"
#include "session_fixture.h"
#include "vasa_context/vasa_context.h"
#include "vasa_provider_info.h"
#include "vasa_session_helper.h"

using namespace vptest;

namespace {

// Drives vasa_setContext from the outside: the table tests send requests that must be refused and
// check the fault, the log line and that no session came into being; the later tests follow an
// accepted request into the session it makes. The fixture replaces the profile's initialisation
// with a hook that counts its calls and fails on demand, so inits shows how far a request got.
// set() empties info, runs the call with its log captured and leaves the answer in info. Sessions
// borrowed for inspection are released again, because a held session blocks the client's next
// setContext.
class ContextTest : public SessionTest {
protected:
    // The base fixture comes first, then the hook. The hook reads init_error at each call, so a
    // test switches between failure and success by assigning or clearing the string; empty means
    // success. It captures this, so it may only be called while the fixture is alive.
    void SetUp() override {
        SessionTest::SetUp();
        VasaSessionManager::setProfileInitForTest([this](VasaSessionProfile *, std::string &error) {
            ++inits;
            error = init_error;
            return init_error.empty();
        });
    }
    // setContext; the fault and the log lines it wrote.
    bool set(const Vasa_HttpCookies &c, const Vasa_UsageContext &uc, Vasa_VASAFault &fault, std::string &out) {
        bool ok = false;
        // info outlives a call, so it is emptied first; otherwise a refused call could seem to
        // return the id of an earlier session. SessionNotCreated relies on this when it expects an
        // empty sessionId.
        info = Vasa_VASAProviderInfo();
        // The call's result leaves the lambda through ok, because run() itself hands back the
        // captured log text.
        out = run([&] { ok = vasa_setContext(c, uc, info, fault); });
        secret(info.sessionId);
        return ok;
    }
    Vasa_VASAProviderInfo info;
    std::atomic<int> inits{0};
    std::string init_error;
};

// Refusals before any session: the trust the gateway reported, then the usage context.
TEST_F(ContextTest, RefusedRequests) {
    // Both GUIDs are well formed; the request is refused because a host GUID comes with an empty
    // initiator list. The fault then has the general text without a field name, unlike the
    // malformed identifiers of the next test.
    Vasa_UsageContext host_without_initiators = usage(kVc1);
    host_without_initiators.hostGuid = kHost1;
    struct Case {
        const char *what;
        Vasa_HttpCookies c;
        Vasa_UsageContext uc;
        Vasa_VASAFaultEnum kind;
        std::string detail;
    } cases[] = {
        {"not authenticated", cookies(false, "H1", "", ""), usage(kVc1), INVALID_SESSION,
         " : Not authenticated, vasa_setContext stopped!"},
        {"no thumbprint", cookies(true, "", "", ""), usage(kVc1), INVALID_SESSION, " : CA/Client HASH is empty!"},
        {"no GUID", cookies(true, "H1", "", ""), usage(""), INVALID_ARGUMENT, " : Invalid usageContext"},
        {"host without initiators", cookies(true, "H1", "", ""), host_without_initiators, INVALID_ARGUMENT,
         " : Invalid usageContext"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // "H1" in the table is only a marker, exchanged here for the fixture's hash1. The row
        // without a thumbprint has an empty caHash, is not matched and stays empty.
        if (c.c.caHash == "H1") c.c.caHash = hash1;
        Vasa_VASAFault fault;
        std::string out;
        EXPECT_FALSE(set(c.c, c.uc, fault, out));
        EXPECT_EQ(fault.getFaultId(), c.kind);
        EXPECT_EQ(fault.getMessageId(), "E0003");
        EXPECT_EQ(fault.getMessage(), fault.getFaultString() + c.detail);
        // The fault message is the fault string plus the detail with its leading " : ", while the
        // log line has the bare text. Dropping three characters turns " : Invalid usageContext"
        // into "Invalid usageContext".
        EXPECT_TRUE(has(out, " ERROR " + c.detail.substr(3) + "\n")) << out;
    }
    // Zero initialisations after all rows shows that both checks come before the profile is
    // touched, so a refused request costs no array login.
    EXPECT_EQ(inits.load(), 0);
    EXPECT_EQ(sm->sessionCount(), 0u);
}

// Identifiers that later reach array commands are refused unless well formed; none of them reaches
// the session's set-up.
TEST_F(ContextTest, MalformedIdentifiersRefused) {
    // Each row breaks one identifier and leaves the others valid or empty, so the field named in
    // the fault can only be the broken one. Two port WWN rows mark the decimal limits:
    // 18446744073709551616 is 2^64, one more than 64 bits hold, and 000000000000000000255 has the
    // small value 255 but is refused for its 21 digits.
    struct Case {
        const char *what;
        std::string vc, host;
        Vasa_HostInitiatorInfo i;
        const char *field;
    } cases[] = {
        {"vcGuid with a blank", "6f1c2b3a-0000-4000-8000 000000000a1", "", {}, "vcGuid"},
        {"vcGuid of key-value text", "a=b c=d", "", {}, "vcGuid"},
        {"hostGuid too long", kVc1, std::string(kHost1) + "0", initiator("10000000c9aabb01", "", ""), "hostGuid"},
        {"hostGuid with a brace", kVc1, "0c9e7d44-1111-4111-9111-0000000000b}", initiator("10000000c9aabb01", "", ""),
         "hostGuid"},
        {"port WWN of 15 hex digits", kVc1, kHost1, initiator("10000000c9aabb0", "", ""), "portWwn"},
        {"port WWN with a letter outside hex", kVc1, kHost1, initiator("10000000c9aabbzz", "", ""), "portWwn"},
        {"port WWN decimal overflow", kVc1, kHost1, initiator("18446744073709551616", "", ""), "portWwn"},
        {"port WWN of 21 digits", kVc1, kHost1, initiator("000000000000000000255", "", ""), "portWwn"},
        {"port WWN with misplaced colons", kVc1, kHost1, initiator("1000:0000:c9aa:bb01", "", ""), "portWwn"},
        {"port WWN with a blank", kVc1, kHost1, initiator("10000000 c9aabb01", "", ""), "portWwn"},
        {"node WWN with a brace", kVc1, kHost1, initiator("10000000c9aabb01", "2000000}c9aabb01", ""), "nodeWwn"},
        {"iSCSI name of another kind", kVc1, kHost1, initiator("", "", "foo.1998-01.com.example"), "iscsiIdentifier"},
        {"iqn with a blank", kVc1, kHost1, initiator("", "", "iqn.1998-01.com.example:esx 1"), "iscsiIdentifier"},
        {"iqn with a brace", kVc1, kHost1, initiator("", "", "iqn.1998-01.com.example:{x}"), "iscsiIdentifier"},
        {"iqn with an equals sign", kVc1, kHost1, initiator("", "", "iqn.1998-01.com.example:a=b"), "iscsiIdentifier"},
        {"iqn too long", kVc1, kHost1, initiator("", "", "iqn.1998-01.com.example:" + std::string(200, 'a')),
         "iscsiIdentifier"},
        {"eui of 15 hex digits", kVc1, kHost1, initiator("", "", "eui.02004567A425678"), "iscsiIdentifier"},
        {"naa of 20 hex digits", kVc1, kHost1, initiator("", "", "naa.52004567BA64678D1234"), "iscsiIdentifier"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Vasa_UsageContext uc = usage(c.vc);
        uc.hostGuid = c.host;
        // The initiator goes in only together with a host GUID. The two vcGuid rows have neither,
        // which leaves vcGuid as the sole thing to refuse.
        if (!c.host.empty()) uc.hostInitiator = {c.i};
        Vasa_VASAFault fault;
        std::string out;
        EXPECT_FALSE(set(cookies(true, hash1, "", ""), uc, fault, out));
        EXPECT_EQ(fault.getFaultId(), INVALID_ARGUMENT);
        EXPECT_EQ(fault.getMessage(),
                  fault.getFaultString() + " : Invalid usageContext: malformed " + std::string(c.field));
        EXPECT_TRUE(has(out, " ERROR Invalid usageContext: malformed " + std::string(c.field) + "\n")) << out;
    }
    EXPECT_EQ(inits.load(), 0);
    EXPECT_EQ(sm->sessionCount(), 0u);
}

// The counterpart of the refused forms: a GUID in capitals, WWNs as 16 hex digits, as
// colon-separated pairs or in decimal up to 2^64 - 1, iqn names in either letter case, an eui name
// of 16 hex digits and naa names of 16 or 32. All go into one request, so a single form wrongly
// refused fails the test; the printed fault message then names the field.
TEST_F(ContextTest, WellFormedIdentifiersAccepted) {
    const Vasa_HostInitiatorInfo initiators[] = {
        initiator("10000000C9AABB01", "20:00:00:00:c9:aa:bb:01", ""),
        initiator("255", "18446744073709551615", ""),
        initiator("", "", "iqn.1998-01.com.Example:ESX-01.a"),
        initiator("", "", "IQN.1998-01.com.example"),
        initiator("", "", "eui.02004567A425678D"),
        initiator("", "", "naa.52004567BA64678D"),
        initiator("", "", "naa.52004567BA64678D52004567BA64678D"),
        initiator("0000000000000255", "", ""),
    };
    Vasa_UsageContext uc = usage("6F1C2B3A-0000-4000-8000-0000000000A1");
    uc.hostGuid = kHost1;
    uc.hostInitiator.assign(std::begin(initiators), std::end(initiators));
    Vasa_VASAFault fault;
    std::string out;
    ASSERT_TRUE(set(cookies(true, hash1, "", ""), uc, fault, out)) << fault.getMessage() << out;
    // One initialisation serves the whole request, however many initiators it lists.
    EXPECT_EQ(inits.load(), 1);
}

// The provider's description with the new id; the id is the session's and works with the
// thumbprint it was made with.
TEST_F(ContextTest, SessionAndProviderInformation) {
    Vasa_VASAFault fault;
    std::string out;
    // Both thumbprints are sent and differ, so the test can tell which one the session takes: the
    // CA one, as the FINEST line and the later look-up with hash1 alone confirm.
    ASSERT_TRUE(set(cookies(true, hash1, hash2, ""), usage(kVc1), fault, out)) << out;
    VasaProviderInfo *pi = VasaProviderInfo::getInstance();
    EXPECT_EQ(info.name, "Vexa Kelm VASA Provider");
    EXPECT_EQ(info.vasaApiVersion, "2.0");
    EXPECT_EQ(info.vasaVendorProviderVersion, "2.1.8");
    ASSERT_EQ(info.supportedVendorModel.size(), 1u);
    EXPECT_EQ(info.supportedVendorModel[0].vendorId, "Kelmdata");
    EXPECT_EQ(info.supportedVendorModel[0].modelId, "VV");
    EXPECT_EQ(info.defaultNamespace, "com.vexa.kelm");
    // 10800 seconds are three hours.
    EXPECT_EQ(info.defaultSessionTimeoutInSeconds, 10800);
    EXPECT_EQ(info.uid, pi->getUid());
    // Vectors compare element by element, so the order of the profiles is checked too. queryArrays
    // reports the same four with the last two exchanged.
    EXPECT_EQ(info.supportedProfile, (std::vector<Vasa_ProfileEnum>{PROFILE_BLOCKDEVICE, PROFILE_CAPABILITY,
                                                                     PROFILE_PROFILE_BASED_MGMT,
                                                                     PROFILE_VIRTUAL_VOLUME}));
    EXPECT_EQ(info.maxBatchSize, 0);
    EXPECT_FALSE(info.needsExplicitActivation);
    EXPECT_FALSE(info.retainVasaProviderCertificate);
    // 36 characters is the length of a UUID in text form: 32 hex digits and four hyphens.
    ASSERT_EQ(info.sessionId.size(), 36u);
    EXPECT_TRUE(has(out, " INFO VASA session was successfully created\n")) << out;
    EXPECT_TRUE(has(out, " FINEST Using CA Hash to create session\n")) << out;

    VasaSessionManager *m = nullptr;
    VasaSession *s = nullptr;
    VasaSessionProfile *p = nullptr;
    ASSERT_TRUE(getSessionHelper(cookies(true, hash1, "", info.sessionId), m, s, p, fault));
    // getUuid() gives the vCenter GUID of the usage context, not the session id returned to the
    // client.
    EXPECT_EQ(s->getUuid(), kVc1);
    releaseSessionHelper(m, s, p);
}

// Only the client thumbprint came: the session is bound to it, and a later request with a CA
// thumbprint is compared by that one.
TEST_F(ContextTest, ClientThumbprintOnly) {
    Vasa_VASAFault fault;
    std::string out;
    ASSERT_TRUE(set(cookies(true, "", hash1, ""), usage(kVc1), fault, out)) << out;
    EXPECT_TRUE(has(out, " FINEST Using Client Hash to create session\n")) << out;
    VasaSessionManager *m = nullptr;
    VasaSession *s = nullptr;
    VasaSessionProfile *p = nullptr;
    // The client thumbprint in this request matches the session, yet the request is refused: once
    // a CA thumbprint is present, that one is compared, and hash2 is not what the session was
    // bound to. The next look-up leaves the CA thumbprint out and succeeds.
    EXPECT_FALSE(getSessionHelper(cookies(true, hash2, hash1, info.sessionId), m, s, p, fault));
    EXPECT_EQ(fault.getFaultId(), INVALID_SESSION);
    ASSERT_TRUE(getSessionHelper(cookies(true, "", hash1, info.sessionId), m, s, p, fault));
    releaseSessionHelper(m, s, p);
}

// With checking off, the request passes although the cookies say it is not authenticated and carry
// no thumbprint, the very values that RefusedRequests sees refused.
TEST_F(ContextTest, CheckingOffNeedsNoCookies) {
    checking_off();
    Vasa_VASAFault fault;
    std::string out;
    ASSERT_TRUE(set(cookies(false, "", "", ""), usage(kVc1), fault, out)) << out;
    Vasa_VASAFault f;
    VasaSession *s = sm->getSession(info.sessionId, f, "");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getSessionUser(), "u1");
    sm->releaseSession(s);
}

// A session that cannot be made: the fault, an ERROR and an event line; a failed initialisation
// leaves nothing, and the next setContext of the client is accepted at once.
TEST_F(ContextTest, SessionNotCreated) {
    Vasa_VASAFault fault;
    std::string out;
    ASSERT_TRUE(set(cookies(true, hash1, "", ""), usage(kVc1), fault, out));
    const std::string first = info.sessionId;
    // Borrowing the session keeps it in use. The next setContext of the same client cannot replace
    // it and ends in STORAGE_FAULT, until releaseSession gives it back.
    VasaSession *held = sm->getSession(first, fault, hash1);
    ASSERT_NE(held, nullptr);
    Vasa_VASAFault busy;
    EXPECT_FALSE(set(cookies(true, hash1, "", ""), usage(kVc1), busy, out));
    EXPECT_EQ(busy.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(busy.getMessage(), busy.getFaultString() + " : vasa_setContext:Cannot create session!");
    EXPECT_EQ(count_of(out, " ERROR vasa_setContext:Cannot create session!\n"), 2) << out;  // and the event copy
    EXPECT_EQ(info.sessionId, "");
    sm->releaseSession(held);

    // With the first session free again, this attempt gets as far as the hook and fails there. The
    // fault is the same kind as for the busy session, so the session count is what tells the two
    // apart.
    init_error = "Error: connection refused";
    Vasa_VASAFault failed;
    EXPECT_FALSE(set(cookies(true, hash1, "", ""), usage(kVc1), failed, out));
    EXPECT_EQ(failed.getFaultId(), STORAGE_FAULT);
    EXPECT_EQ(sm->sessionCount(), 0u);  // the older one was revoked, the new one never entered
    init_error.clear();
    Vasa_VASAFault next;
    // Success right after the failure shows that the failed attempt left neither a half-made
    // session nor a waiting time behind.
    EXPECT_TRUE(set(cookies(true, hash1, "", ""), usage(kVc1), next, out)) << out;
    EXPECT_EQ(sm->sessionCount(), 1u);
}

}  // namespace
