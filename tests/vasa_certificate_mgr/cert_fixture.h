// Certificate tests: a scratch root for the fixed paths with fresh stores, and certificates, keys and
// CRLs made with the openssl program at run time.
#ifndef VP_TESTS_CERT_FIXTURE_H
#define VP_TESTS_CERT_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "util_fixture.h"
#include "vasa2.h"
#include "vasa_certificate_manager.h"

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
    // The request `csr` signed by the CA `ca` into "<name>.pem", valid from `start` to `end`
    // ("YYYYMMDDhhmmssZ"; empty: from now for a day).
    std::string signRequest(const std::string &name, const std::string &csr, const std::string &ca,
                            const std::string &start = "", const std::string &end = "");
    // A request "<name>.csr" for a fresh key "<name>.key".
    std::string request(const std::string &name, const std::string &subj);
    std::string dir;
};

// The PEM text of a file.
std::string pem(const std::string &path);
// The thumbprint of a PEM certificate or CRL file, as `openssl ... -outform DER | sha1sum` gives it.
std::string cert_sha1(const std::string &path);
std::string crl_sha1(const std::string &path);
mode_t mode_of(const std::string &path);
// The cookies of a request as the conversion layer reads them.
Vasa_HttpCookies cookies(bool authenticated, const std::string &caHash, const std::string &clientHash,
                         const std::string &sessionId = "");

// Each test: fixed paths under a fresh root, the configuration's defaults, no store instance left.
class CertTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string ssl(const std::string &file) const { return root->dir + "/etc/zizuru/ssl/" + file; }
    std::unique_ptr<Root> root;
    std::unique_ptr<OpensslKit> kit;
};

// A certificate manager over fresh stores, `file` its gateway command file; client-certificate checking
// on again and the intervals reset after each test.
class ManagerTest : public CertTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A server certificate with common name `cn` in place, as the provider is installed.
    void install_server(const std::string &cn);
    VasaCertificateManager *cm = nullptr;
    std::string file;
};

// Destroys the certificate manager and every certificate and store singleton (the next getInstance
// loads the files again).
void destroy_stores();

// Stands in for the gateway's side of the command file: a thread that looks at the file without pause,
// reads it as the gateway does (a read lock it does not wait for, skipped while refused, the size
// first) and deletes it, `delay_ms` after first seeing it (-1: never). Whatever it read is kept, and
// every time it found the file empty. With `outcome`, the line it gives for the word read is put in
// the outcome file (renamed in) before the file is deleted, as the gateway does; "" writes none.
class GatewayStandIn {
public:
    typedef std::function<std::string(const std::string &word)> Outcome;
    GatewayStandIn(const std::string &file, int delay_ms, Outcome outcome = Outcome());
    ~GatewayStandIn();
    std::vector<std::string> words();
    int emptyReads() const { return m_Empty.load(); }

private:
    void run();
    std::string m_File;
    int m_Delay;
    Outcome m_Outcome;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Empty{0};
    std::mutex m_Mutex;
    std::vector<std::string> m_Words;
    std::thread m_Thread;
};

}  // namespace vptest

#endif
