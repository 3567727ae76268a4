// The session manager without an array: who may open a session, revocation, set-up, look-up, expiry.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "session_fixture.h"
#include "vasa_ca_certificate.h"
#include "vasa_modes.h"
#include "vasa_timing.h"

using namespace vptest;

namespace {

class SessionManagerTest : public SessionTest {
protected:
    // The client uuid of a session id, borrowing it for a moment; "" when none.
    std::string uuid_of(const std::string &id, const std::string &hash) {
        Vasa_VASAFault fault;
        VasaSession *s = sm->getSession(id, fault, hash);
        if (!s) return "";
        std::string uuid = s->getUuid();
        sm->releaseSession(s);
        return uuid;
    }
    Vasa_VASAFaultEnum get_kind(const std::string &id, const std::string &hash, const std::string &client = "") {
        Vasa_VASAFault fault;
        VasaSession *s = sm->getSession(id, fault, hash, client);
        if (!s) return fault.getFaultId();
        sm->releaseSession(s);
        return SUCCESS;
    }
};

// Who identifies the client, and what a new session needs.
TEST_F(SessionManagerTest, CreateTable) {
    struct Case {
        const char *what;
        Vasa_UsageContext uc;
        bool off;                 // client-certificate checking off (configured user u1)
        std::string offPassword;  // its password
        std::string hash;
        std::string uuid;         // "": refused
        const char *line;         // the ERROR line of a refusal
    } cases[] = {
        {"host and vCenter GUID", usage(kVc1, kHost1), false, "", "H1", kHost1, ""},
        {"vCenter GUID only", usage(kVc1), false, "", "H1", kVc1, ""},
        {"no GUID", usage(""), false, "", "H1", "",
         "VasaSessionManager::createSession: No GUID defined for vc or host."},
        {"no thumbprint, checking on", usage(kVc1), false, "", "", "",
         "VasaSessionManager::createSession: No CA certificate hash passed in"},
        {"no thumbprint, checking off", usage(kVc1), true, "pw1", "", kVc1, ""},
        {"checking off without a password", usage(kVc1), true, "", "", "",
         "VasaSessionManager::createSession: No valid credential."},
        {"unmapped thumbprint", usage(kVc1), false, "", "U", "",
         "VasaSessionManager::createSession: No valid credential."},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.off) checking_off(c.offPassword);
        const std::string hash = c.hash == "H1" ? hash1 : c.hash == "U" ? unmapped : c.hash;
        std::string id;
        const std::string out = run([&] { id = create(c.uc, hash); });
        if (c.uuid.empty()) {
            EXPECT_EQ(id, "");
            EXPECT_TRUE(has(out, std::string(" ERROR ") + c.line + "\n")) << out;
            EXPECT_EQ(sm->sessionCount(), 0u);
        } else {
            ASSERT_EQ(id.size(), 36u);
            EXPECT_EQ(uuid_of(id, hash), c.uuid);
            EXPECT_TRUE(has(out, " INFO VasaSessionManager::createSession: session was created\n")) << out;
            sm->removeSession(id);
        }
        vp_disable_client_cert = false;
        vp_configured_user.clear();
        vp_configured_password.clear();
    }
}

// An idle older session of the same client, thumbprint and user is replaced; one of another
// thumbprint is not, and the first stays usable.
TEST_F(SessionManagerTest, RevocationOnlyForTheSameCertificate) {
    const std::string first = create(usage(kVc1), hash1);
    ASSERT_FALSE(first.empty());
    std::string refused;
    std::string out = run([&] { refused = create(usage(kVc1), hash2); });
    EXPECT_EQ(refused, "");
    EXPECT_TRUE(has(out, "Cannot revoke the session of uuid=" + std::string(kVc1))) << out;
    EXPECT_EQ(get_kind(first, hash1), SUCCESS);

    std::string second;
    out = run([&] { second = create(usage(kVc1), hash1); });
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    EXPECT_TRUE(has(out, " WARN VasaSessionManager::createSession: revoking existing session of uuid=")) << out;
    EXPECT_EQ(get_kind(first, hash1), INVALID_SESSION);
    EXPECT_EQ(get_kind(second, hash1), SUCCESS);
    EXPECT_EQ(sm->sessionCount(), 1u);
}

// The rule has two halves, the same CA thumbprint and the same array user: a row breaking each
// alone, and the rows that keep both.
TEST_F(SessionManagerTest, ReplacementNeedsTheSameThumbprintAndTheSameArrayUser) {
    const std::string ca3 = kit->selfSigned("ca3", "/CN=CA three");
    ASSERT_TRUE(VasaCACertificate::getInstance()->registerCA("u1", "pw1", {pem(ca3)}, {}));
    const std::string hash3 = cert_sha1(ca3);
    secret(hash3);
    // Two clients that registered themselves under one CA standing for no user.
    std::string t1, t2;
    register_own_clients(t1, t2);
    if (HasFatalFailure()) return;
    struct Case {
        const char *what;
        std::string firstCa, firstClient;    // the session there
        std::string secondCa, secondClient;  // the new one of the same client GUID
        bool replaced;
    } cases[] = {
        {"a second CA thumbprint of the same array user", hash1, "", hash3, "", false},
        {"one CA thumbprint standing for two array users", unmapped, t1, unmapped, t2, false},
        {"the same CA thumbprint and array user", hash1, "", hash1, "", true},
        {"the same CA thumbprint and self-registered client", unmapped, t1, unmapped, t1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string first;
        run([&] { first = sm->createSession(usage(kVc1), c.firstCa, c.firstClient); });
        secret(first);
        ASSERT_FALSE(first.empty());
        std::string second;
        const std::string out = run([&] { second = sm->createSession(usage(kVc1), c.secondCa, c.secondClient); });
        secret(second);
        if (c.replaced) {
            ASSERT_FALSE(second.empty()) << out;
            EXPECT_TRUE(has(out, " WARN VasaSessionManager::createSession: revoking existing session of uuid=")) << out;
            EXPECT_EQ(get_kind(first, c.firstCa, c.firstClient), INVALID_SESSION);
            EXPECT_EQ(get_kind(second, c.secondCa, c.secondClient), SUCCESS);
        } else {
            EXPECT_EQ(second, "");
            EXPECT_TRUE(has(out, " ERROR VasaSessionManager::createSession: Cannot revoke the session of uuid=" +
                                     std::string(kVc1) + " opened by another certificate or array user\n"))
                << out;
            EXPECT_EQ(get_kind(first, c.firstCa, c.firstClient), SUCCESS) << "the first session stays";
        }
        EXPECT_EQ(sm->sessionCount(), 1u);
        sm->removeSession(c.replaced ? second : first);
    }
}

// A session serving a request is not replaced, nor while a request waits for it.
TEST_F(SessionManagerTest, BusyOlderSessionIsNotRevoked) {
    const std::string first = create(usage(kVc1), hash1);
    Vasa_VASAFault fault;
    VasaSession *held = sm->getSession(first, fault, hash1);
    ASSERT_NE(held, nullptr);
    std::string refused;
    const std::string out = run([&] { refused = create(usage(kVc1), hash1); });
    EXPECT_EQ(refused, "");
    EXPECT_TRUE(has(out, " ERROR VasaSessionManager::createSession: Cannot revoke in-used session")) << out;
    sm->releaseSession(held);
    EXPECT_EQ(get_kind(first, hash1), SUCCESS);
    EXPECT_FALSE(create(usage(kVc1), hash1).empty());
}

// While a client's new session is being set up, a second one of the client is refused; a failed
// set-up leaves nothing behind, so the next attempt goes through at once.
TEST_F(SessionManagerTest, SetUpRules) {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, go = false, fail = true;
    VasaSessionManager::setProfileInitForTest([&](VasaSessionProfile *, std::string &error) {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return go; });
        error = "array unreachable";
        return !fail;
    });
    std::string first = "x";
    std::thread setup([&] { first = sm->createSession(usage(kVc1), hash1); });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    std::string second;
    std::string out = run([&] { second = create(usage(kVc1), hash1); });
    EXPECT_EQ(second, "");
    EXPECT_TRUE(has(out, std::string(" ERROR Session with uuid=") + kVc1 + " is still initializing\n")) << out;
    {
        std::lock_guard<std::mutex> lock(m);
        go = true;
    }
    cv.notify_all();
    out = run([&] { setup.join(); });
    EXPECT_EQ(first, "");
    EXPECT_EQ(sm->sessionCount(), 0u);
    fail = false;
    const std::string next = create(usage(kVc1), hash1);
    EXPECT_EQ(next.size(), 36u);
    EXPECT_EQ(sm->sessionCount(), 1u);
}

TEST_F(SessionManagerTest, FailedInitialisationLogsItsReason) {
    VasaSessionManager::setProfileInitForTest([](VasaSessionProfile *, std::string &error) {
        error = "Error: connection refused";
        return false;
    });
    std::string id = "x";
    const std::string out = run([&] { id = create(usage(kVc1), hash1); });
    EXPECT_EQ(id, "");
    EXPECT_TRUE(has(out, " ERROR VasaSessionManager::createSession: Cannot initialize SessionProfile due to: "
                         "Error: connection refused\n"))
        << out;
    EXPECT_EQ(sm->sessionCount(), 0u);
}

TEST_F(SessionManagerTest, LookUpTable) {
    const std::string id = create(usage(kVc1), hash1);
    struct Case {
        const char *what;
        std::string id, hash;
        Vasa_VASAFaultEnum kind;
        const char *line;
    } cases[] = {
        {"the session", id, hash1, SUCCESS, ""},
        {"empty id", "", hash1, INVALID_SESSION, " INFO Session Id passed in is empty\n"},
        {"unmapped thumbprint", id, unmapped, INVALID_LOGIN,
         " ERROR Cannot get session due to unrecognizable certificate hash!\n"},
        {"another client's thumbprint", id, hash2, INVALID_SESSION, " ERROR Session hash do not match!\n"},
        {"no such id", "00000000-0000-4000-8000-000000000000", hash1, INVALID_SESSION,
         " WARN VasaSessionManager::getSession: no session has the requested id\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Vasa_VASAFault fault;
        VasaSession *s = nullptr;
        const std::string out = run([&] { s = sm->getSession(c.id, fault, c.hash); });
        if (c.kind == SUCCESS) {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->getSessionHash(), hash1);
            EXPECT_EQ(s->getSessionUser(), "u1");
            sm->releaseSession(s);
            continue;
        }
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(fault.getFaultId(), c.kind);
        EXPECT_EQ(fault.getMessageId(), "E0003");
        EXPECT_EQ(fault.getMessage(), fault.getFaultString());
        EXPECT_TRUE(has(out, c.line)) << out;
    }
    // Checking off: thumbprints are not compared.
    checking_off();
    EXPECT_EQ(get_kind(id, hash2), SUCCESS);
    EXPECT_EQ(get_kind(id, ""), SUCCESS);
}

TEST_F(SessionManagerTest, RemoveAndInvalidate) {
    const std::string a = create(usage(kVc1), hash1);
    const std::string b = create(usage(kVc2), hash1);
    sm->removeSession("00000000-0000-4000-8000-000000000000");
    sm->invalidateSession("00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(sm->sessionCount(), 2u);
    Vasa_VASAFault fault;
    VasaSession *held = sm->getSession(a, fault, hash1);
    ASSERT_NE(held, nullptr);
    std::string out = run([&] { sm->invalidateSession(a); });
    EXPECT_TRUE(has(out, " ERROR Cannot invalidate session as it is in use or being waited\n")) << out;
    sm->releaseSession(held);
    out = run([&] { sm->invalidateSession(a); });
    EXPECT_TRUE(has(out, " ERROR VasaSessionManager::invalidateSession: invalidated existing session\n")) << out;
    EXPECT_EQ(get_kind(a, hash1), INVALID_SESSION);
    sm->removeSession(b);
    EXPECT_EQ(sm->sessionCount(), 0u);
}

// Expiry on the clock of the timer seam: idle exactly as long as the timeout is not yet expired.
TEST_F(SessionManagerTest, ExpiryBoundaryAndDefault) {
    struct Case {
        int64_t timeout;
        long effective;
    } cases[] = {{0, 10800}, {60, 60}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timeout);
        std::string id;
        // The wall clock may tick between the last use and the pass: then the second is not exact.
        for (int attempt = 0;; ++attempt) {
            const time_t before = vp_now();
            id = create(usage(kVc1, "", c.timeout), hash1);
            vp_advance_clock(c.effective);
            sm->doHouseKeeping();
            if (vp_now() == before + c.effective || attempt == 5) break;
            sm->removeSession(id);
            vp_reset_clock();
        }
        EXPECT_EQ(sm->sessionCount(), 1u);
        vp_advance_clock(1);
        sm->doHouseKeeping();
        EXPECT_EQ(sm->sessionCount(), 0u);
        EXPECT_EQ(get_kind(id, hash1), INVALID_SESSION);
        vp_reset_clock();
    }
}

// A look-up finds an expired session gone without waiting for the housekeeping pass: one second
// past its timeout it neither serves a request nor keeps another certificate from the GUID.
TEST_F(SessionManagerTest, ExpiredSessionGoneAtLookup) {
    vp_freeze_clock();
    const std::string id = create(usage(kVc1, "", 5), hash1);
    vp_advance_clock(5);
    EXPECT_EQ(get_kind(id, hash1), SUCCESS);  // idle exactly 5 s: still valid, and now used again
    vp_advance_clock(6);
    EXPECT_EQ(get_kind(id, hash1), INVALID_SESSION);
    EXPECT_EQ(sm->sessionCount(), 0u);

    const std::string old = create(usage(kVc2, "", 5), hash1);
    vp_advance_clock(6);
    // Another CA's client takes the GUID over: the older session no longer stands in the way.
    const std::string taken = create(usage(kVc2, "", 5), hash2);
    EXPECT_EQ(taken.size(), 36u);
    EXPECT_EQ(get_kind(old, hash1), INVALID_SESSION);
    EXPECT_EQ(uuid_of(taken, hash2), kVc2);
    vp_reset_clock();
}

// Housekeeping removes idle expired sessions only: never one in use, nor a fresh one.
TEST_F(SessionManagerTest, HousekeepingKeepsBusyAndFreshSessions) {
    const std::string busy = create(usage(kVc1, "", 60), hash1);
    const std::string idle = create(usage(kVc2, "", 60), hash1);
    const std::string fresh = create(usage(kVc1, kHost1, 600), hash1);
    Vasa_VASAFault fault;
    VasaSession *held = sm->getSession(busy, fault, hash1);
    ASSERT_NE(held, nullptr);
    vp_advance_clock(61);
    sm->doHouseKeeping();
    EXPECT_EQ(sm->sessionCount(), 2u);
    EXPECT_EQ(get_kind(idle, hash1), INVALID_SESSION);
    // Giving it back counts as a use.
    sm->releaseSession(held);
    sm->doHouseKeeping();
    EXPECT_EQ(get_kind(busy, hash1), SUCCESS);
    EXPECT_EQ(get_kind(fresh, hash1), SUCCESS);
}

// The housekeeping thread runs on the seam's interval and stops promptly.
TEST_F(SessionManagerTest, HousekeepingThread) {
    vp_set_interval_ms(VP_IV_SESSION_HOUSEKEEPING, 5);
    create(usage(kVc1, "", 30), hash1);
    ASSERT_TRUE(sm->startHouseKeepingThread());
    vp_advance_clock(31);
    while (sm->sessionCount() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    vp_set_interval_ms(VP_IV_SESSION_HOUSEKEEPING, 30000);
    create(usage(kVc1, "", 30), hash1);
    const auto start = std::chrono::steady_clock::now();
    sm->joinHouseKeepingThread();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(sm->isStop());
    EXPECT_EQ(sm->sessionCount(), 1u);
}

}  // namespace
