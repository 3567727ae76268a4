/*
 * Gives session tests a session manager with two known CA thumbprints, and checks at the end that
 * no noted secret was logged. SetUp registers the CAs for u1 and u2 before it fetches the manager;
 * hash1 and hash2 then stand for those users. Log text is scanned only if it was captured through
 * run(), so a call that should be checked must go through it.
 */
#include "session_fixture.h"

#include "log.h"
#include "vasa_ca_certificate.h"
#include "vasa_client_certificate.h"
#include "vasa_modes.h"
#include "vasa_provider_info.h"
#include "vasa_timing.h"

namespace vptest {

const char kVc1[] = "6f1c2b3a-0000-4000-8000-0000000000a1";
const char kVc2[] = "6f1c2b3a-0000-4000-8000-0000000000a2";
const char kHost1[] = "0c9e7d44-1111-4111-9111-0000000000b1";

Vasa_UsageContext usage(const std::string &vcGuid, const std::string &hostGuid, int64_t timeout) {
    Vasa_UsageContext uc;
    uc.vcGuid = vcGuid;
    uc.hostGuid = hostGuid;
    uc.sessionTimeoutInSeconds = timeout;
    // Only a host context carries an initiator, and its WWN is the same for every host GUID.
    if (!hostGuid.empty()) {
        Vasa_HostInitiatorInfo initiator;
        initiator.portWwn = "10000000c9aabb01";
        uc.hostInitiator.push_back(initiator);
    }
    return uc;
}

void SessionTest::SetUp() {
    ManagerTest::SetUp();
    const std::string ca1 = kit->selfSigned("ca1", "/CN=CA one");
    const std::string ca2 = kit->selfSigned("ca2", "/CN=CA two");
    ASSERT_TRUE(VasaCACertificate::getInstance()->registerCA("u1", "pw1", {pem(ca1)}, {}));
    ASSERT_TRUE(VasaCACertificate::getInstance()->registerCA("u2", "pw2", {pem(ca2)}, {}));
    hash1 = cert_sha1(ca1);
    hash2 = cert_sha1(ca2);
    secrets_ = {hash1, hash2};
    ASSERT_NE(VasaProviderInfo::getInstance(), nullptr);
    // Stands in for the profile's initialisation and reports success, so sessions can be created
    // with no array to ask.
    VasaSessionManager::setProfileInitForTest([](VasaSessionProfile *, std::string &) { return true; });
    sm = VasaSessionManager::getInstance();
}

void SessionTest::TearDown() {
    for (const std::string &s : secrets_) {
        // A refused create() notes an empty id, and an empty text is found in any string, so it
        // would fail every test.
        if (!s.empty()) {
            EXPECT_EQ(logged_.find(s), std::string::npos) << "logged: " << s << "\n" << logged_;
        }
    }
    VasaSessionManager::destroyInstance();
    VasaSessionManager::setProfileInitForTest(nullptr);
    VasaProviderInfo::destroyInstance();
    vp_reset_clock();
    ManagerTest::TearDown();
}

// The password is noted as a secret as well, so the log must not show it.
void SessionTest::checking_off(const std::string &password) {
    vp_disable_client_cert = true;
    vp_configured_user = "u1";
    vp_configured_password = password;
    secret(password);
}

std::string SessionTest::run(const std::function<void()> &fn) {
    std::string out = logged(fn);
    logged_ += out;
    return out;
}

std::string SessionTest::create(const Vasa_UsageContext &uc, const std::string &hash) {
    std::string id = sm->createSession(uc, hash);
    secret(id);
    return id;
}

// A failed ASSERT returns from this function only and leaves both thumbprints unset, so callers
// must check HasFatalFailure() before going on.
void SessionTest::register_own_clients(std::string &thumbprint1, std::string &thumbprint2) {
    const std::string c1 = kit->selfSigned("c1", "/CN=client one");
    const std::string c2 = kit->selfSigned("c2", "/CN=client two");
    ASSERT_TRUE(VasaClientCertificate::getInstance()->registerClient("u1", "pw1", pem(c1)));
    ASSERT_TRUE(VasaClientCertificate::getInstance()->registerClient("u2", "pw2", pem(c2)));
    thumbprint1 = cert_sha1(c1);
    thumbprint2 = cert_sha1(c2);
    secret(thumbprint1);
    secret(thumbprint2);
}

}  // namespace vptest
