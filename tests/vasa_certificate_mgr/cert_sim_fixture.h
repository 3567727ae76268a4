// Certificate tests against a simulated array (its logins over TLS): fresh stores under the
// simulator's scratch root, openssl-made material in "<root>/kit", a certificate manager.
#ifndef VP_TESTS_CERT_SIM_FIXTURE_H
#define VP_TESTS_CERT_SIM_FIXTURE_H

#include <memory>
#include <string>

#include "cert_fixture.h"
#include "sim_array_test.h"
#include "vasa_certificate_manager.h"

namespace vptest {

// The array's users: "u1" / "pw1" and "u2" / "pw2".
inline constexpr char kCertSimSeed[] =
    "system name=simarray id=4242 sernum=1604242 systemmodel={Sim 9000}\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "user name=u2 password=pw2 domain=all priv=edit\n";

class CertSimTest : public SimArrayTest {
protected:
    CertSimTest() : SimArrayTest(kCertSimSeed, 5, 2) {}
    void SetUp() override {
        SimArrayTest::SetUp();
        destroy_stores();
        kit = std::make_unique<OpensslKit>(h.root + "/kit");
        cm = VasaCertificateManager::getInstance();
    }
    void TearDown() override {
        destroy_stores();
        SimArrayTest::TearDown();
    }
    std::string ssl(const std::string &f) const { return h.root + "/etc/zizuru/ssl/" + f; }
    std::unique_ptr<OpensslKit> kit;
    VasaCertificateManager *cm = nullptr;
};

}  // namespace vptest

#endif
