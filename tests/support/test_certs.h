// A throw-away certificate authority for tests, made with the openssl program at run time.
#ifndef TEST_CERTS_H
#define TEST_CERTS_H

#include <string>

struct TestCert {
    std::string cert;  // PEM file
    std::string key;   // PEM file, unencrypted
};

class TestCA {
public:
    // Makes "ca.pem" and "ca.key" (EC P-256) in `dir`, which must exist.
    explicit TestCA(const std::string &dir);
    bool ok() const { return ok_; }
    const std::string &certFile() const { return cert_.cert; }
    const std::string &keyFile() const { return cert_.key; }
    // A server certificate for a host name or an IPv4 address (its subjectAltName), files
    // "<name>.pem" and "<name>.key"; empty files on failure.
    TestCert issueServer(const std::string &host, const std::string &name);
    // A client certificate with common name `cn`.
    TestCert issueClient(const std::string &cn, const std::string &name);

private:
    TestCert issue(const std::string &cn, const std::string &ext, const std::string &name);
    std::string dir_;
    TestCert cert_;
    bool ok_ = false;
    int serial_ = 1;
};

#endif
