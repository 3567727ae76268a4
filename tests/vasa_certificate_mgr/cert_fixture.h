// Certificate tests: a scratch root for the fixed paths with fresh stores, and certificates, keys and
// CRLs made with the openssl program at run time.
#ifndef VP_TESTS_CERT_FIXTURE_H
#define VP_TESTS_CERT_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>

#include "log_capture.h"
#include "util_fixture.h"

namespace vptest {

// Runs a shell command quietly; true when it exits 0.
bool sh(const std::string &cmd);
// Runs a shell command; its standard output (and error), or "" when it fails.
std::string sh_out(const std::string &cmd);

// A folder of openssl-made material. Keys are EC P-256 (fast) unless a test asks for RSA.
class OpensslKit {
public:
    explicit OpensslKit(const std::string &dir);
    // A self-signed certificate "<name>.pem" with key "<name>.key"; `subj` as openssl -subj takes it.
    std::string selfSigned(const std::string &name, const std::string &subj, const std::string &extra = "");
    // A certificate "<name>.pem" valid from `start` to `end` ("YYYYMMDDhhmmssZ").
    std::string dated(const std::string &name, const std::string &subj, const std::string &start,
                      const std::string &end);
    // An empty CRL "<name>.pem" of the CA `ca` ("<ca>.pem" / "<ca>.key"), next update in `hours`.
    std::string crl(const std::string &name, const std::string &ca, int hours);
    std::string dir;
};

// The PEM text of a file.
std::string pem(const std::string &path);
// The thumbprint of a PEM certificate or CRL file, as `openssl ... -outform DER | sha1sum` gives it.
std::string cert_sha1(const std::string &path);
std::string crl_sha1(const std::string &path);
mode_t mode_of(const std::string &path);

// Each test: fixed paths under a fresh root, the configuration's defaults, no store instance left.
class CertTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string ssl(const std::string &file) const { return root->dir + "/etc/zizuru/ssl/" + file; }
    std::unique_ptr<Root> root;
    std::unique_ptr<OpensslKit> kit;
};

// Destroys every store and certificate singleton (the next getInstance loads the files again).
void destroy_stores();

}  // namespace vptest

#endif
