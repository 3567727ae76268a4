// Session tests: a certificate manager over fresh stores with two CAs standing for the array users
// u1 and u2, the session manager made anew, the profile's initialisation replaced (no array), and
// everything logged kept so that each test can be checked for ids and thumbprints in its lines.
#ifndef VP_TESTS_SESSION_FIXTURE_H
#define VP_TESTS_SESSION_FIXTURE_H

#include <functional>
#include <string>
#include <vector>

#include "cert_fixture.h"
#include "vasa2.h"
#include "vasa_session_manager.h"

namespace vptest {

inline bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
inline int count_of(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

Vasa_UsageContext usage(const std::string &vcGuid, const std::string &hostGuid = "", int64_t timeout = 0);

extern const char kVc1[];
extern const char kVc2[];
extern const char kHost1[];

class SessionTest : public ManagerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Client-certificate checking off, every session as u1 (or the password given).
    void checking_off(const std::string &password = "pw1");
    // Runs `fn` and gives what it logged (every level); the text is also kept for the scan for
    // secrets after the test.
    std::string run(const std::function<void()> &fn);
    // A text that must never reach the log (ids, thumbprints).
    void secret(const std::string &text) { secrets_.push_back(text); }
    // createSession, with the id noted as a secret.
    std::string create(const Vasa_UsageContext &uc, const std::string &hash);
    // Two clients that registered themselves, as u1 and u2, under a CA standing for no user
    // (`unmapped`); their own thumbprints, noted as secrets.
    void register_own_clients(std::string &thumbprint1, std::string &thumbprint2);

    VasaSessionManager *sm = nullptr;
    std::string hash1, hash2;   // thumbprints of the CAs of u1 and u2
    const std::string unmapped = "0123456789abcdef0123456789abcdef01234567";

private:
    std::vector<std::string> secrets_;
    std::string logged_;
};

}  // namespace vptest

#endif
